#include "Common/KDSysUtils.h"

#include "Common/LogFile.h"
#include "Common/SystemInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <new>

CKDSysUtils* CKDSysUtils::s_instance = nullptr;

namespace {

// An XDG base folder: the variable when it holds an absolute path (relative
// ones are invalid and ignored), else the fallback.
QString XdgFolder(const char* variable, const QString& fallback)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(fallback);
}

QString Home()
{
    return QDir::homePath();
}

QString FirstConfigDir()
{
    const QStringList dirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':', Qt::SkipEmptyParts);
    for (const QString& dir : dirs) {
        if (QDir::isAbsolutePath(dir))
            return QDir::cleanPath(dir);
    }
    return QStringLiteral("/etc/xdg");
}

// A user folder of the user-dirs kind: its own variable, the user-dirs file
// (through Qt), else the home-relative default.
QString UserDir(const char* variable, QStandardPaths::StandardLocation location, const char* fallback)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    const QString qt = QStandardPaths::writableLocation(location);
    if (!qt.isEmpty())
        return QDir::cleanPath(qt);
    return QDir::cleanPath(Home() + u'/' + QLatin1String(fallback));
}

// Creates `path` with every missing folder above it unless it is already a
// directory. A file of that name is left alone; the outcome is not reported.
void EnsureFolder(const QString& path)
{
    if (!QFileInfo(path).isDir())
        QDir().mkpath(path);
}

QString DataFolder(const QString& base, const QString& company, const QString& application, const QString& leaf)
{
    QString path = base;
    if (!application.isEmpty())
        path += u'/' + company + u'/' + application + u'/' + leaf;
    else
        path += u'/' + company + u'/' + leaf;
    EnsureFolder(path);
    return path + u'/';
}

} // namespace

CKDSysUtils* CKDSysUtils::GetInstance()
{
    if (!s_instance)
        s_instance = new (std::nothrow) CKDSysUtils;
    return s_instance;
}

CKDSysUtils::~CKDSysUtils()
{
    if (s_instance == this)
        s_instance = nullptr;
}

void CKDSysUtils::SetNames(const QString& company, const QString& application)
{
    m_company = company;
    m_application = application;
}

bool CKDSysUtils::GetFolderPath(int kind, QString& path)
{
    QString folder;
    switch (kind) {
    case AppData:
        folder = XdgFolder("XDG_CONFIG_HOME", Home() + QStringLiteral("/.config"));
        break;
    case CommonAppData:
        folder = FirstConfigDir();
        break;
    case CommonStartup:
        folder = FirstConfigDir() + QStringLiteral("/autostart");
        break;
    case DesktopDirectory:
        folder = UserDir("XDG_DESKTOP_DIR", QStandardPaths::DesktopLocation, "Desktop");
        break;
    case LocalAppData:
        folder = XdgFolder("XDG_DATA_HOME", Home() + QStringLiteral("/.local/share"));
        break;
    case Personal:
        folder = UserDir("XDG_DOCUMENTS_DIR", QStandardPaths::DocumentsLocation, "Documents");
        break;
    case ProgramFiles:
        folder = QStringLiteral("/opt");
        break;
    case Startup:
        folder = XdgFolder("XDG_CONFIG_HOME", Home() + QStringLiteral("/.config")) + QStringLiteral("/autostart");
        break;
    default:
        // Above 15, or a folder this system does not have (all-users desktop
        // and documents, the 32-bit program folders, the system folders).
        return false;
    }
    // The system folder is created when missing; only a folder that exists counts.
    EnsureFolder(folder);
    if (!QFileInfo(folder).isDir())
        return false;
    path = folder;
    return true;
}

QString CKDSysUtils::GetLogFolder()
{
    const QString state = XdgFolder("XDG_STATE_HOME", Home() + QStringLiteral("/.local/state"));
    return DataFolder(state, m_company, m_application, QStringLiteral("Log"));
}

QString CKDSysUtils::GetConfigurationFolder(const QString& application, const QString& company, bool allUsers)
{
    QString base; // stays empty when the system folder is unavailable
    GetFolderPath(allUsers ? CommonAppData : AppData, base);
    return DataFolder(base, company, application, QStringLiteral("Configuration"));
}

QString CKDSysUtils::GetMyCallsFolder()
{
    QString path;
    GetFolderPath(Personal, path);
    path += QStringLiteral("/My Calls");
    EnsureFolder(path);
    return path + u'/';
}

QString CKDSysUtils::GetModuleVersion()
{
    return kp::sysinfo::ModuleVersion(QStringLiteral("/proc/self/exe"));
}

QString CKDSysUtils::GetOSDescription()
{
    return kp::sysinfo::DescribeThisSystem();
}

void CKDSysUtils::LogStartupBanner()
{
    const QString version = GetModuleVersion();
    const QString description = GetOSDescription();
    // The texts are the messages; they are never read as formats.
    LOG_ERROR("%s", m_company + QStringLiteral(" - ") + m_application + QStringLiteral(" - Version ") + version);
    LOG_ERROR("%s", QStringLiteral("Running on: ") + description);
}
