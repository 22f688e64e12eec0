#include "app/KovSDRecorderApp.h"

#include "Common/KDSysUtils.h"
#include "Common/LogFile.h"
#include "platform/InstanceChecker.h"
#include "platform/Resources.h"
#include "settings/Settings.h"
#include "settings/XMLSettings.h"
#include "ui/AppMainWindow.h"
#include "ui/Seams.h"

#include <QCoreApplication>

namespace {

constexpr int kLogLevel = 1; // error lines only
constexpr int kLogSizeLimit = 5242880;

} // namespace

CKovSDRecorderApp::CKovSDRecorderApp() : m_runModal([](CKovSDRecorderDlg& dialog) { return dialog.DoModal(); })
{
    // The single-instance check sits below the log; its trace lines come here.
    kp::CInstanceChecker::SetTraceSink([](const char* file, int line, const QString& text) {
        theLogFile.Trace(CLogFile::Site{file, line}, "%s", text);
    });
}

CKovSDRecorderApp::~CKovSDRecorderApp()
{
    kp::CInstanceChecker::SetTraceSink(nullptr);
}

QString CKovSDRecorderApp::StartupErrorText(const QString& resourceFile)
{
    QString text =
        QStringLiteral("Unable to locate the resources file\n\n(%s)\n\nin the system path. Unable to continue.");
    return text.replace(QLatin1String("%s"), resourceFile);
}

bool CKovSDRecorderApp::InitInstance()
{
    m_startupFailed = false;
    m_configurationLoaded = false;
    m_configurationHandedOver = false;

    // The resource library named by the branding file, if any: every later
    // string and picture is asked of it first.
    const QString resourceFile = CSettings::GetInstance()->LoadBranding();
    if (!resourceFile.isEmpty() && !kp::ResourceModule::Load(resourceFile)) {
        kp::Seams().ShowMessage(nullptr, QStringLiteral("Initialization error"), StartupErrorText(resourceFile),
                                QMessageBox::Critical, QMessageBox::Ok);
        m_startupFailed = true;
        return false;
    }

    // The company name stands in for the registry key: it is the
    // application's organisation name. Both names come from the (possibly
    // branded) resources.
    const QString company = kp::LoadResString(kp::ids::IDS_COMPANY_NAME);
    QCoreApplication::setOrganizationName(company);
    const QString product = kp::LoadResString(kp::ids::IDS_PRODUCT_NAME);
    CKDSysUtils* sysUtils = CKDSysUtils::GetInstance();
    sysUtils->SetNames(company, product);

    theLogFile.SetFolder(sysUtils->GetLogFolder());
    theLogFile.SetLevel(kLogLevel);
    theLogFile.SetSizeLimit(kLogSizeLimit);
    sysUtils->LogStartupBanner();

    CSettings::GetInstance()->Load();
    m_configurationLoaded = true;

    auto* dialog = new CKovSDRecorderDlg(m_cardSources);
    m_pMainWnd = dialog;
    kp::SetAppMainWindow(dialog);

    // A newer copy replaces the running one: wait until the running copy's
    // window exists (it then releases the lock), and close it.
    kp::CInstanceChecker& checker = dialog->InstanceChecker();
    checker.LockStartup();
    if (checker.FindPreviousInstance())
        checker.ClosePreviousInstance();

    m_runModal(*dialog);
    m_configurationHandedOver = dialog->ConfigurationHandedOver();
    m_pMainWnd = nullptr;
    kp::SetAppMainWindow(nullptr);
    delete dialog;
    return false;
}

int CKovSDRecorderApp::ExitInstance()
{
    // A copy that a newer one replaced saved before the newer one went on.
    if (m_configurationLoaded && !m_configurationHandedOver)
        CSettings::GetInstance()->Save();
    delete CSettings::GetInstance();
    CKDXMLSettings::DestroyInstance();
    delete CKDSysUtils::GetInstance();
    return 0;
}

int CKovSDRecorderApp::Run()
{
    InitInstance();
    const int exitCode = ExitInstance();
    return m_startupFailed ? 1 : exitCode;
}
