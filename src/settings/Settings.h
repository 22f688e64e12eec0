#pragma once
// The program's settings: read from small XML files at start-up, kept in
// memory, and the call location written back at exit and whenever the user
// picks a new one. The files live in the configuration folders of the
// maker's products (see CKDSysUtils):
//
//   branding.xml  "Kov Parlex", all users    ResourceFile      the branding library
//   global.xml    "Kov Parlex", all users    GlobalSettings    1: config.xml files are all users'
//                                            Firmware*         the firmware server and its login
//                                            ArchiveServer     the shared archive's server (libpq string)
//   config.xml    "Kov Parlex", per choice   Path              the call location
//                                            ArchiveNewCalls   1: archive a card's calls when it is attached
//                                            ArchiveBackupAfterArchiving  1: back up after each run
//                                            ArchiveBackupFolder          where to
//                                            ArchivePage*      the archive page's columns, sort and filters
//                                            ArchiveServer     this user's choice over global.xml's
//                                            ArchiveRetention* the retention rule, its confirmation and last run
//   global.xml    "Kov Desktop", all users   InstallLocation   the player program
//   config.xml    "Kov Desktop", per choice  Path              kept equal to the call location
//
// Each key is the text of an element of that name inside the root's first
// <section name="settings">. Missing files and keys give the defaults;
// nothing is reported. Folder paths end in '/'.

#include "calllog/CallPresentation.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

class CKDLoggedSemaphore;

namespace kp {
class CardSession;
}

// What the archive's page keeps between runs. Each key is written only when
// it differs from the default, so a file of a user who never opened the page
// keeps the layout the player and older versions know.
struct ArchivePageSettings {
    QList<int> columnWidths; // pixels per column; empty: the page's defaults
    int sortColumn = kp::CallColDateTime;
    bool sortDescending = true;
    QString search;
    QDate from;
    QDate to;
    int direction = 0; // 0 all, else the stored call type
    bool recordedOnly = false;
    bool importantOnly = false;
    QString tag; // the tag filter's tag, by name; empty: all tags
    bool protectedOnly = false;
    // The statistics' period ("day", "week", "month"; empty: chosen by the
    // calls' span), and the player's speed (0.5 to 2) and volume (percent).
    QString period;
    double speed = 1.0;
    int volume = 100;

    bool operator==(const ArchivePageSettings&) const = default;
};

// The archive's retention rule, set on the Archive page. Written only when
// it differs from the default (off).
struct ArchiveRetentionSettings {
    QString olderThan;         // "365d", "12m", "1y"; empty: off
    QString keepTag;           // calls with this tag are kept; empty: none
    bool keepImportant = true; // calls marked important on the card are kept
    // The rule as last confirmed by the user (what it would delete was shown
    // and accepted); a rule that differs asks again before it deletes.
    QString confirmedRule;
    QDateTime lastRun; // local time; invalid: never

    bool operator==(const ArchiveRetentionSettings&) const = default;
};

class CSettings {
public:
    static CSettings* GetInstance();
    virtual ~CSettings();
    CSettings(const CSettings&) = delete;
    CSettings& operator=(const CSettings&) = delete;

    // The ResourceFile of branding.xml, or empty text.
    QString LoadBranding();
    void Load();
    // Writes this program's config.xml and updates the Path of the player's
    // config.xml, if that file exists. Failures are silent.
    void Save();

    QString GetCallLocation() const { return m_strCallLocation; }
    // Stores the folder with exactly one trailing '/' (empty text stays
    // empty). True when the folder exists.
    bool SetCallLocation(const QString& folder);
    // The card's drive root is kept by the main window's card session
    // (calllog/CardSession), which pages and commands are handed; these
    // forward to the session attached (empty text and nothing kept without
    // one).
    QString GetDrive() const;
    void SetDrive(const QString& drive);
    // Kept apart from the settings object, which start-up and shut-down make
    // and delete on their own schedule (null: none).
    static void AttachCardSession(kp::CardSession* session) { s_cardSession = session; }
    QString GetInstallLocation() const { return m_strInstallLocation; }
    // Whether the calls of a card are archived as soon as it is attached
    // (off unless the user turns it on).
    bool GetArchiveNewCalls() const { return m_bArchiveNewCalls; }
    void SetArchiveNewCalls(bool archive) { m_bArchiveNewCalls = archive; }
    // Back up the archive into a folder (a second disk, a network share)
    // after each archiving run.
    bool GetArchiveBackup() const { return m_bArchiveBackup; }
    void SetArchiveBackup(bool backup) { m_bArchiveBackup = backup; }
    const QString& GetArchiveBackupFolder() const { return m_strArchiveBackupFolder; }
    void SetArchiveBackupFolder(const QString& folder) { m_strArchiveBackupFolder = folder; }
    // The archive page's state, written with the rest by Save.
    const ArchivePageSettings& GetArchivePage() const { return m_archivePage; }
    void SetArchivePage(const ArchivePageSettings& page) { m_archivePage = page; }
    // The archive's retention rule, written with the rest by Save.
    const ArchiveRetentionSettings& GetArchiveRetention() const { return m_archiveRetention; }
    void SetArchiveRetention(const ArchiveRetentionSettings& retention) { m_archiveRetention = retention; }
    int GetGlobalSettings() const { return m_nGlobalSettings; }

    // The firmware server: host, folder of the packages, and the login. The
    // password is for the transfer only: never log or show it.
    QString GetFirmwareServer() const { return m_strFirmwareServer; }
    QString GetFirmwareFolder() const { return m_strFirmwareFolder; }
    QString GetFirmwareUser() const { return m_strFirmwareUser; }
    QString GetFirmwarePassword() const { return m_strFirmwarePassword; }
    // TLS for the firmware server ("try", "require", "off"; as written) and
    // the CA file its certificate is checked against (empty: the system's).
    QString GetFirmwareTLS() const { return m_strFirmwareTLS; }
    QString GetFirmwareCACertificate() const { return m_strFirmwareCACertificate; }

    // The shared archive's server: a libpq connection string (never a
    // password: libpq's files keep those), from global.xml unless the user's
    // config.xml holds the key (an empty one: the local archive). Empty: the
    // archive on this computer.
    QString GetArchiveServer() const
    {
        return m_bArchiveServerOverridden ? m_strUserArchiveServer : m_strGlobalArchiveServer;
    }

    static constexpr const char* kDefaultFirmwareFolder = "/downloads/TK310/";

private:
    CSettings();

    bool AllUsersConfig() const { return m_nGlobalSettings == 1; }

    static CSettings* s_instance;
    static kp::CardSession* s_cardSession; // the drive root's keeper, not owned
    CKDLoggedSemaphore* m_pSemaphore = nullptr;
    QString m_strCallLocation;
    QString m_strInstallLocation;
    int m_nGlobalSettings = 0;
    bool m_bArchiveNewCalls = false;
    bool m_bArchiveBackup = false;
    QString m_strArchiveBackupFolder;
    ArchivePageSettings m_archivePage;
    ArchiveRetentionSettings m_archiveRetention;
    QString m_strFirmwareServer;
    QString m_strFirmwareFolder = QString::fromLatin1(kDefaultFirmwareFolder);
    QString m_strFirmwareUser;
    QString m_strFirmwarePassword;
    QString m_strGlobalArchiveServer;
    QString m_strUserArchiveServer; // written back by Save while overridden
    bool m_bArchiveServerOverridden = false;
    QString m_strFirmwareTLS;
    QString m_strFirmwareCACertificate;
};
