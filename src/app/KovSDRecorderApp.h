#pragma once
// The program's life: start-up in a fixed order (branding, names, log,
// configuration, main window, single-instance check, modal run) and shut-down
// (save the configuration, destroy the process-wide objects).

#include "app/KovSDRecorderDlg.h"

#include <QString>

#include <functional>

class CKovSDRecorderApp {
public:
    // Runs the main window and returns its result. The default is the modal
    // run; tests put their own step here so that start-up does not block.
    using RunModal = std::function<int(CKovSDRecorderDlg& dialog)>;

    CKovSDRecorderApp();
    ~CKovSDRecorderApp();

    CKovSDRecorderApp(const CKovSDRecorderApp&) = delete;
    CKovSDRecorderApp& operator=(const CKovSDRecorderApp&) = delete;

    // Start-up, up to and including the modal run. Always returns false, so
    // that the caller goes straight on to ExitInstance.
    bool InitInstance();
    // Shut-down: saves the configuration when start-up had loaded it and
    // destroys the settings, the XML store and the system services, in that
    // order. Returns the exit code.
    int ExitInstance();
    // InitInstance, then ExitInstance; returns the process's exit code (1 when
    // start-up stopped for a missing resource library, else 0).
    int Run();

    void SetRunModal(RunModal runModal) { m_runModal = std::move(runModal); }
    void SetCardSources(CKovSDRecorderDlg::CardSources sources) { m_cardSources = std::move(sources); }

    static QString StartupErrorText(const QString& resourceFile);

private:
    RunModal m_runModal;
    CKovSDRecorderDlg::CardSources m_cardSources;
    CKovSDRecorderDlg* m_pMainWnd = nullptr;
    bool m_configurationLoaded = false;
    bool m_configurationHandedOver = false;
    bool m_startupFailed = false;
};
