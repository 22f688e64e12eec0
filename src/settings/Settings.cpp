/*
 * Keeps the program's settings in one in-memory object and moves them between it and small XML
 * files through the shared CKDXMLSettings object. That object works on one file at a time, so a
 * file is loaded, its settings section found and its keys read before the next is opened. Load
 * takes the all-users file first, because the number in it decides which config.xml is read and
 * later written. Save rebuilds this program's config.xml from memory, then patches a single key in
 * the player's file. The free functions translate between key texts and checked values, and the
 * file operations run between SETTINGS_LOCK and SETTINGS_UNLOCK.
 */
#include "settings/Settings.h"

#include "calllog/CardSession.h"
#include "Common/KDSemaphore.h"
#include "Common/KDSysUtils.h"
#include "Common/LogFile.h"
#include "platform/Resources.h"
#include "settings/XMLSettings.h"

#include <QFileInfo>

#include <tinyxml2.h>

#include <limits>
#include <new>

using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

CSettings* CSettings::s_instance = nullptr;
kp::CardSession* CSettings::s_cardSession = nullptr;

namespace {

// Product and company names come from the current resources, so a branding
// library's names choose the folders once it is loaded.
QString CompanyName()
{
    return kp::LoadResString(kp::ids::IDS_COMPANY_NAME);
}
QString ProductName()
{
    return kp::LoadResString(kp::ids::IDS_PRODUCT_NAME);
}
QString DesktopName()
{
    return kp::LoadResString(kp::ids::IDS_DESKTOP_PRODUCT);
}

QString ConfigFile(const QString& product, bool allUsers, const char* file)
{
    // Folder and file name are joined as they are, so the folder must already end in '/'. Without
    // a CKDSysUtils the result is the bare file name, which is relative to the working directory.
    CKDSysUtils* utils = CKDSysUtils::GetInstance();
    const QString folder = utils ? utils->GetConfigurationFolder(product, CompanyName(), allUsers) : QString();
    return folder + QLatin1String(file);
}

// The root's first <section> whose name is "settings", or null.
XMLNode* FindSettingsSection(CKDXMLSettings* xml)
{
    const QString sectionTag = QStringLiteral("section");
    for (XMLNode* section = xml->FindChild(xml->GetRoot(), sectionTag); section;
         section = xml->FindNextSibling(section, sectionTag)) {
        QString name;
        // A section without a name attribute reads as empty text here, so it does not match and
        // the search goes on.
        xml->GetAttribute(section, QStringLiteral("name"), QString(), name);
        if (name == QLatin1String("settings"))
            return section;
    }
    return nullptr;
}

// The text of the first element named `key`; an empty element, or one whose
// first child is not text, counts as absent.
QString ReadKey(CKDXMLSettings* xml, XMLNode* section, const char* key, const QString& fallback)
{
    QString value;
    // The result of FindChild goes straight to GetText, null included: callers count on a missing
    // key ending up as the fallback.
    xml->GetText(xml->FindChild(section, QLatin1String(key)), fallback, value);
    return value;
}

// A decimal number at the start of the text: leading white space and a sign
// allowed, the rest ignored, 0 when there is no number. Saturates.
int LeadingInteger(const QString& text)
{
    // For example " 42abc" gives 42, "-7" gives -7, and "abc", "-" or "--5" give 0, since only one
    // sign is taken before the digits. Callers cannot tell a stored 0 from unreadable text by the
    // result alone.
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // The cap is one above the largest int, because the sign is applied later and the smallest
        // int has that magnitude: "-2147483648" comes out exact, while "2147483648" ends as
        // 2147483647. Capping after each digit also keeps the next multiplication by ten far
        // inside 64 bits, however long the digits run on.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            value = qint64(std::numeric_limits<int>::max()) + 1;
    }
    if (negative)
        return int(-value);
    return int(std::min<qint64>(value, std::numeric_limits<int>::max()));
}

// The archive page's keys: "ArchivePageColumns" (widths separated by
// commas), "ArchivePageSort" (column, then "desc" or "asc"), the search text,
// the days as yyyy-MM-dd, the direction as the stored call type, 1 for the
// check boxes, the statistics' period by name, the player's speed ("1.5")
// and volume (percent). A value that cannot be read keeps the default.
ArchivePageSettings ReadArchivePage(CKDXMLSettings* xml, XMLNode* section)
{
    ArchivePageSettings page;
    for (const QString& width :
         ReadKey(xml, section, "ArchivePageColumns", QString()).split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int pixels = width.trimmed().toInt(&ok);
        // All or nothing: "120,x,80" clears the 120 already taken and gives an empty list, which
        // means the page's default widths. Widths belong to columns by position, so a list with a
        // hole in it would be of no use.
        if (!ok || pixels < 0 || pixels > 10000) {
            page.columnWidths.clear();
            break;
        }
        page.columnWidths.append(pixels);
    }
    const QStringList sort = ReadKey(xml, section, "ArchivePageSort", QString()).split(u' ', Qt::SkipEmptyParts);
    // Column and direction are taken together or not at all: "3 asc" sorts column 3 upwards, while
    // "3" alone or "11 asc" leaves both defaults. With a valid column, a second word other than
    // "asc" means descending.
    if (sort.size() == 2) {
        bool ok = false;
        const int column = sort[0].toInt(&ok);
        if (ok && column >= 0 && column < 11) {
            page.sortColumn = column;
            page.sortDescending = sort[1] != QLatin1String("asc");
        }
    }
    page.search = ReadKey(xml, section, "ArchivePageSearch", QString());
    // Missing or malformed text gives an invalid QDate, the same as the default, and
    // WriteArchivePage leaves an invalid date out of the file.
    page.from = QDate::fromString(ReadKey(xml, section, "ArchivePageFrom", QString()), Qt::ISODate);
    page.to = QDate::fromString(ReadKey(xml, section, "ArchivePageTo", QString()), Qt::ISODate);
    const int direction = LeadingInteger(ReadKey(xml, section, "ArchivePageDirection", QString()));
    // Stored types outside 2 to 5 fall back to 0, which shows all calls; a missing key reads as 0
    // and ends there too.
    page.direction = direction >= 2 && direction <= 5 ? direction : 0;
    page.recordedOnly = LeadingInteger(ReadKey(xml, section, "ArchivePageRecordedOnly", QString())) == 1;
    page.importantOnly = LeadingInteger(ReadKey(xml, section, "ArchivePageImportantOnly", QString())) == 1;
    page.tag = ReadKey(xml, section, "ArchivePageTag", QString());
    page.protectedOnly = LeadingInteger(ReadKey(xml, section, "ArchivePageProtectedOnly", QString())) == 1;
    const QString period = ReadKey(xml, section, "ArchivePagePeriod", QString());
    if (period == QLatin1String("day") || period == QLatin1String("week") || period == QLatin1String("month"))
        page.period = period;
    bool ok = false;
    const double speed = ReadKey(xml, section, "ArchivePageSpeed", QString()).toDouble(&ok);
    // Out-of-range speeds are refused, not clamped: "1.5" is taken, "3" leaves 1.0. The test is
    // written so that a NaN fails it as well.
    if (ok && speed >= 0.5 && speed <= 2.0)
        page.speed = speed;
    const QString volume = ReadKey(xml, section, "ArchivePageVolume", QString());
    // The test for empty text matters because LeadingInteger gives 0 for it: without the test a
    // missing key would set the volume to 0 instead of leaving it at 100.
    if (const int percent = LeadingInteger(volume); !volume.isEmpty() && percent >= 0 && percent <= 100)
        page.volume = percent;
    return page;
}

void WriteArchivePage(CKDXMLSettings* xml, XMLElement* section, const ArchivePageSettings& page)
{
    // The counterpart of ReadArchivePage: a value left out here must be one that the reader
    // restores by itself when the key is missing. A changed default in ArchivePageSettings
    // therefore also changes what files without the key mean.
    const ArchivePageSettings defaults;
    const auto add = [&](const char* key, const QString& text) {
        xml->AddText(xml->AddElement(section, QString::fromLatin1(key)), text);
    };
    if (!page.columnWidths.isEmpty()) {
        QStringList widths;
        for (const int width : page.columnWidths)
            widths << QString::number(width);
        add("ArchivePageColumns", widths.join(u','));
    }
    // One key holds both parts, so a change to either writes both.
    if (page.sortColumn != defaults.sortColumn || page.sortDescending != defaults.sortDescending)
        add("ArchivePageSort", QStringLiteral("%1 %2").arg(page.sortColumn).arg(page.sortDescending ? "desc" : "asc"));
    if (!page.search.isEmpty())
        add("ArchivePageSearch", page.search);
    if (page.from.isValid())
        add("ArchivePageFrom", page.from.toString(Qt::ISODate));
    if (page.to.isValid())
        add("ArchivePageTo", page.to.toString(Qt::ISODate));
    if (page.direction != 0)
        add("ArchivePageDirection", QString::number(page.direction));
    if (page.recordedOnly)
        add("ArchivePageRecordedOnly", QStringLiteral("1"));
    if (page.importantOnly)
        add("ArchivePageImportantOnly", QStringLiteral("1"));
    if (!page.tag.isEmpty())
        add("ArchivePageTag", page.tag);
    if (page.protectedOnly)
        add("ArchivePageProtectedOnly", QStringLiteral("1"));
    if (!page.period.isEmpty())
        add("ArchivePagePeriod", page.period);
    if (page.speed != defaults.speed)
        add("ArchivePageSpeed", QString::number(page.speed));
    if (page.volume != defaults.volume)
        add("ArchivePageVolume", QString::number(page.volume));
}

// The retention rule's keys: "ArchiveRetention" (its age, "1y"), the kept
// tag, 0 when important calls are not kept, the rule as confirmed, and the
// last run as yyyy-MM-ddTHH:mm:ss.zzz (local time).
ArchiveRetentionSettings ReadArchiveRetention(CKDXMLSettings* xml, XMLNode* section)
{
    ArchiveRetentionSettings retention;
    retention.olderThan = ReadKey(xml, section, "ArchiveRetention", QString()).trimmed();
    retention.keepTag = ReadKey(xml, section, "ArchiveRetentionKeepTag", QString());
    // This flag is on by default, so the test is for "0" and not for "1": a missing key keeps
    // important calls, and only an explicit 0 lets the rule delete them.
    retention.keepImportant =
        ReadKey(xml, section, "ArchiveRetentionKeepImportant", QString()).trimmed() != QLatin1String("0");
    retention.confirmedRule = ReadKey(xml, section, "ArchiveRetentionConfirmed", QString());
    retention.lastRun =
        QDateTime::fromString(ReadKey(xml, section, "ArchiveRetentionLastRun", QString()), Qt::ISODateWithMs);
    return retention;
}

void WriteArchiveRetention(CKDXMLSettings* xml, XMLElement* section, const ArchiveRetentionSettings& retention)
{
    // Empty texts are skipped, since ReadArchiveRetention gives empty text for a missing key
    // anyway.
    const auto add = [&](const char* key, const QString& text) {
        if (!text.isEmpty())
            xml->AddText(xml->AddElement(section, QString::fromLatin1(key)), text);
    };
    add("ArchiveRetention", retention.olderThan);
    add("ArchiveRetentionKeepTag", retention.keepTag);
    if (!retention.keepImportant)
        add("ArchiveRetentionKeepImportant", QStringLiteral("0"));
    add("ArchiveRetentionConfirmed", retention.confirmedRule);
    if (retention.lastRun.isValid())
        add("ArchiveRetentionLastRun", retention.lastRun.toString(Qt::ISODateWithMs));
}

} // namespace

// Makes the object on first use. The result can be null when memory runs out, and a later call
// then tries again. After the object is deleted the next call makes a fresh one, which holds the
// defaults until Load is called.
CSettings* CSettings::GetInstance()
{
    if (!s_instance)
        s_instance = new (std::nothrow) CSettings;
    return s_instance;
}

CSettings::CSettings()
{
    m_pSemaphore = new (std::nothrow) CKDLoggedSemaphore(QStringLiteral("SETTINGS"));
    if (!m_pSemaphore)
        LOG_TRACE("Failed to allocate memory for file list semaphore.");
}

CSettings::~CSettings()
{
    delete m_pSemaphore;
    // Clearing the pointer lets GetInstance build a new object instead of handing out the deleted
    // one.
    if (s_instance == this)
        s_instance = nullptr;
}

// Without a semaphore (it could not be allocated) the file operations run
// unguarded: they all happen on the main thread.
#define SETTINGS_LOCK()                                                                                                \
    do {                                                                                                               \
        if (m_pSemaphore)                                                                                              \
            KDSEM_LOCK(*m_pSemaphore);                                                                                 \
    } while (false)
// Must be reached on every path that passed SETTINGS_LOCK. The methods below keep to a single exit
// after it for this reason: a return in between would leave the semaphore held.
#define SETTINGS_UNLOCK()                                                                                              \
    do {                                                                                                               \
        if (m_pSemaphore)                                                                                              \
            KDSEM_UNLOCK(*m_pSemaphore);                                                                               \
    } while (false)

// Kept apart from Load because the branding library named here can change the product and company
// names, and with them the folders Load looks in. This file is found under the names current at
// the time of the call. The text is returned only, not stored in the object.
QString CSettings::LoadBranding()
{
    SETTINGS_LOCK();
    QString result;
    if (CKDXMLSettings* xml = CKDXMLSettings::GetInstance()) {
        QString root, version;
        if (xml->Load(ConfigFile(ProductName(), true, "branding.xml"), root, version)) {
            if (XMLNode* section = FindSettingsSection(xml))
                result = ReadKey(xml, section, "ResourceFile", QString());
        }
    }
    SETTINGS_UNLOCK();
    return result;
}

void CSettings::Load()
{
    SETTINGS_LOCK();
    if (CKDXMLSettings* xml = CKDXMLSettings::GetInstance()) {
        QString root, version;
        // Has to come before config.xml: AllUsersConfig, used for the next file's folder, depends
        // on the number read here. If the file or its section is missing, the members keep what
        // they held before.
        if (xml->Load(ConfigFile(ProductName(), true, "global.xml"), root, version)) {
            if (XMLNode* section = FindSettingsSection(xml)) {
                // Reset first, so that on a repeated Load a key that has since gone counts as 0.
                m_nGlobalSettings = 0;
                QString text;
                if (xml->GetText(xml->FindChild(section, QStringLiteral("GlobalSettings")), QString(), text))
                    m_nGlobalSettings = LeadingInteger(text);
                m_strFirmwareServer = ReadKey(xml, section, "FirmwareServer", QString());
                m_strFirmwareFolder =
                    ReadKey(xml, section, "FirmwareFolder", QString::fromLatin1(kDefaultFirmwareFolder));
                m_strFirmwareUser = ReadKey(xml, section, "FirmwareUser", QString());
                m_strFirmwarePassword = ReadKey(xml, section, "FirmwarePassword", QString());
                // Trimmed so that a text of white space only counts as empty, which stands for the
                // archive on this computer.
                m_strGlobalArchiveServer = ReadKey(xml, section, "ArchiveServer", QString()).trimmed();
                m_strFirmwareTLS = ReadKey(xml, section, "FirmwareTLS", QString());
                m_strFirmwareCACertificate = ReadKey(xml, section, "FirmwareCACertificate", QString());
            }
        }

        if (xml->Load(ConfigFile(ProductName(), AllUsersConfig(), "config.xml"), root, version)) {
            if (XMLNode* section = FindSettingsSection(xml)) {
                m_strCallLocation = ReadKey(xml, section, "Path", QString()); // unchanged: no separator added
                m_bArchiveNewCalls = LeadingInteger(ReadKey(xml, section, "ArchiveNewCalls", QString())) == 1;
                m_bArchiveBackup = LeadingInteger(ReadKey(xml, section, "ArchiveBackupAfterArchiving", QString())) == 1;
                m_strArchiveBackupFolder = ReadKey(xml, section, "ArchiveBackupFolder", QString());
                m_archivePage = ReadArchivePage(xml, section);
                // The presence of the key decides, not its text, which is why it is looked up
                // apart from ReadKey: that gives empty text for a missing key and an empty one
                // alike. With "host=db" in global.xml, an empty key here makes GetArchiveServer
                // return empty text, the local archive, while no key at all gives "host=db".
                m_bArchiveServerOverridden = xml->FindChild(section, QStringLiteral("ArchiveServer")) != nullptr;
                m_strUserArchiveServer = ReadKey(xml, section, "ArchiveServer", QString()).trimmed();
                m_archiveRetention = ReadArchiveRetention(xml, section);
            }
        }
        // Comes after config.xml so that a saved path wins, and outside its branch so that a
        // missing file gets the default folder too.
        if (m_strCallLocation.isEmpty()) {
            if (CKDSysUtils* utils = CKDSysUtils::GetInstance())
                m_strCallLocation = utils->GetMyCallsFolder();
        }

        if (xml->Load(ConfigFile(DesktopName(), true, "global.xml"), root, version)) {
            if (XMLNode* section = FindSettingsSection(xml))
                m_strInstallLocation = ReadKey(xml, section, "InstallLocation", QString());
        }
    }
    SETTINGS_UNLOCK();
}

void CSettings::Save()
{
    SETTINGS_LOCK();
    if (CKDXMLSettings* xml = CKDXMLSettings::GetInstance()) {
        // Taken once, so that both config.xml files below come from the same kind of folder.
        const bool allUsers = AllUsersConfig();

        // This program's file is written whole.
        XMLElement* root = xml->Create(ConfigFile(ProductName(), allUsers, "config.xml"), QStringLiteral("profile"),
                                       QStringLiteral("1"));
        XMLElement* section = xml->AddElement(root, QStringLiteral("section"));
        xml->SetAttribute(section, QStringLiteral("name"), QStringLiteral("settings"));
        xml->AddText(xml->AddElement(section, QStringLiteral("Path")), m_strCallLocation);
        // Written only when on, so the file of a user who never turned it on
        // keeps the layout the player and older versions know.
        if (m_bArchiveNewCalls)
            xml->AddText(xml->AddElement(section, QStringLiteral("ArchiveNewCalls")), QStringLiteral("1"));
        if (m_bArchiveBackup)
            xml->AddText(xml->AddElement(section, QStringLiteral("ArchiveBackupAfterArchiving")), QStringLiteral("1"));
        if (!m_strArchiveBackupFolder.isEmpty())
            xml->AddText(xml->AddElement(section, QStringLiteral("ArchiveBackupFolder")), m_strArchiveBackupFolder);
        WriteArchivePage(xml, section, m_archivePage);
        // Written even when the text is empty: leaving an empty key out would send the user back
        // to the server of global.xml at the next Load.
        if (m_bArchiveServerOverridden)
            xml->AddText(xml->AddElement(section, QStringLiteral("ArchiveServer")), m_strUserArchiveServer);
        WriteArchiveRetention(xml, section, m_archiveRetention);
        // Must come before the Load below, which turns the same xml object to the player's file.
        xml->Save();

        // In the player's file only the Path changes, and only when the file
        // and its settings section are there.
        QString rootName, version;
        if (xml->Load(ConfigFile(DesktopName(), allUsers, "config.xml"), rootName, version)) {
            if (XMLNode* settings = FindSettingsSection(xml)) {
                const QString pathTag = QStringLiteral("Path");
                XMLNode* path = xml->FindChild(settings, pathTag);
                // ToElement is null for a node such as a comment, so the search moves on to the
                // next match until it finds a real element. Only when there is none is a new Path
                // added.
                while (path && !path->ToElement())
                    path = xml->FindNextSibling(path, pathTag);
                if (!path)
                    path = xml->AddElement(settings, pathTag);
                // The call location becomes the Path's only content: were a
                // comment or an element its first child, removing that alone
                // would glue the old text and the new one into one path.
                path->DeleteChildren();
                xml->AddText(path, m_strCallLocation);
                // Inside the branch, so a player's file without a settings section is left
                // untouched.
                xml->Save();
            }
        }
    }
    SETTINGS_UNLOCK();
}

QString CSettings::GetDrive() const
{
    return s_cardSession ? s_cardSession->DriveRoot() : QString();
}

void CSettings::SetDrive(const QString& drive)
{
    if (s_cardSession)
        s_cardSession->SetDriveRoot(drive);
}

// Changes only the value in memory; the files follow at the next Save. "/srv/calls" and
// "/srv/calls/" are both stored as "/srv/calls/".
bool CSettings::SetCallLocation(const QString& folder)
{
    if (folder.isEmpty()) {
        // Empty text counts as success without a look at the disk. Stored that way, it makes the
        // next Load fall back to the default calls folder.
        m_strCallLocation.clear();
        return true;
    }
    QString path = folder;
    if (path.endsWith(u'/'))
        path.chop(1);
    // The file-system root loses its only separator above; ask about "/" itself.
    const bool isFolder = QFileInfo(path.isEmpty() ? QStringLiteral("/") : path).isDir();
    // The path is stored whether or not the folder exists, so a false result is a report to the
    // caller and not a refusal. For "/" the shortened path is empty, and adding the separator
    // gives "/" again.
    m_strCallLocation = path + u'/';
    return isFolder;
}
