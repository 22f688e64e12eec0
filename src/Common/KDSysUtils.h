#pragma once
// The system-services object of the maker's common library: the data folders
// shared by the maker's desktop programs (created on demand), the user's
// "My Calls" folder, the product version of the running program, a one-line
// description of the system, and the start-up banner of the log.
//
// Folders come from the XDG variables, read at every call:
//   per-user application data   $XDG_CONFIG_HOME      (~/.config)
//   all-users application data  first of $XDG_CONFIG_DIRS (/etc/xdg)
//   local application data      $XDG_DATA_HOME        (~/.local/share)
//   documents                   $XDG_DOCUMENTS_DIR, the user-dirs file, ~/Documents
//   log folder                  $XDG_STATE_HOME       (~/.local/state), per user,
//                               because a user cannot write below /etc/xdg
// Every folder handed out ends with '/'.

#include <QString>

class CKDSysUtils {
public:
    // Folder kinds of GetFolderPath.
    enum FolderKind : int {
        AppData = 0,
        CommonAppData = 1,
        CommonDesktopDirectory = 2,
        CommonDocuments = 3,
        CommonStartup = 4,
        DesktopDirectory = 5,
        LocalAppData = 6,
        Personal = 7,
        ProgramFiles = 8,
        ProgramFilesX86 = 9,
        ProgramFilesCommon = 10,
        ProgramFilesCommonX86 = 11,
        Startup = 12,
        Windows = 13,
        System = 14,
        SystemX86 = 15,
    };

    // The instance, built on first use; null only when it cannot be allocated.
    static CKDSysUtils* GetInstance();
    virtual ~CKDSysUtils();
    CKDSysUtils(const CKDSysUtils&) = delete;
    CKDSysUtils& operator=(const CKDSysUtils&) = delete;

    void SetNames(const QString& company, const QString& application);
    QString Company() const { return m_company; }
    QString Application() const { return m_application; }

    // Sets `path` to the system folder of `kind` (no trailing separator),
    // creating it when missing. False, with `path` unchanged, for a kind
    // above 15, a kind this system has no folder for, or a folder that
    // cannot be created.
    bool GetFolderPath(int kind, QString& path);

    // <state home>/<company>/<application>/Log/
    QString GetLogFolder();
    // <per-user or all-users application data>/<company>/<application>/Configuration/
    QString GetConfigurationFolder(const QString& application, const QString& company, bool allUsers);
    // <documents>/My Calls/
    QString GetMyCallsFolder();

    // The product version embedded in the running program, "1.0.0.2", or "Unknown".
    QString GetModuleVersion();
    // "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0), 64-bit", or empty text.
    QString GetOSDescription();
    // Two error-level log lines: "<company> - <application> - Version <version>"
    // and "Running on: <description>".
    void LogStartupBanner();

private:
    CKDSysUtils() = default;

    static CKDSysUtils* s_instance;
    QString m_company = QStringLiteral("Keldane");
    QString m_application;
};
