#include "calllog/page/FirmwareUpdateCommand.h"

#include "calllog/CallFileOps.h"
#include "calllog/page/CallLogDlg.h"
#include "Common/LogFile.h"
#include "firmware/api/FirmwareModule.h"
#include "platform/ProgramModule.h"
#include "platform/ResourceFormat.h"
#include "platform/Resources.h"
#include "settings/Settings.h"
#include "ui/ProgressWnd.h"
#include "ui/Seams.h"

#include <QPointer>

#include <memory>

namespace kp {
namespace {

const QString kCaption = QStringLiteral("KovParlex");

// The update's progress goes to the progress window.
class ProgressWndReport final : public FirmwareProgress {
public:
    explicit ProgressWndReport(CProgressWnd& window) : m_window(window) { }
    void SetPos(int position) override { m_window.SetProgressPos(position); }
    void PumpPendingMessages() override { m_window.PumpPendingMessages(); }
    void SetStatusText(const QString& text) override { m_window.SetStatusText(text); }
    bool IsCancelled() const override { return m_window.IsCancelled(); }
    void EnableCancel(bool enabled) override { m_window.EnableCancelButton(enabled); }

private:
    CProgressWnd& m_window;
};

FirmwareServer firmwareServer()
{
    const CSettings* settings = CSettings::GetInstance();
    bool known = true;
    const FirmwareTls tls = ParseFirmwareTls(settings->GetFirmwareTLS(), &known);
    if (!known)
        LOG_ERROR("FirmwareTLS \"%s\" is not try, require or off: TLS is required", settings->GetFirmwareTLS());
    return {settings->GetFirmwareServer(),
            settings->GetFirmwareFolder(),
            settings->GetFirmwareUser(),
            settings->GetFirmwarePassword(),
            tls,
            settings->GetFirmwareCACertificate()};
}

// The page shows the call log of the drive root: a card (or an imported
// folder) is loaded. A card pulled during the update has emptied the drive
// root; a newer card whose log could not be read is not the log shown.
bool cardLogShown(CCallLogDlg& page)
{
    const QString drive = CSettings::GetInstance()->GetDrive();
    return !drive.isEmpty() && CallFileOps::LogFolder(page.Model().LoadedPath()) == drive;
}

// Closes the progress window and gives the button back, however the update
// ends.
struct UpdateEnd {
    std::unique_ptr<CProgressWnd>& window;
    QPointer<CCallLogDlg> page;
    bool& running;
    ~UpdateEnd()
    {
        if (window) {
            window->DestroyWindow(); // enables the main window again
            window.reset();
        }
        if (page) {
            if (QWidget* button = page->GetDlgItem(CCallLogDlg::IDC_UPDATE_FIRMWARE))
                button->setEnabled(cardLogShown(*page));
        }
        running = false;
    }
};

void tellOutcome(QWidget* owner, FirmwareUpdate::Outcome outcome, const FirmwareVersion& version,
                 const QString& driveRoot, const QString& reason)
{
    if (outcome == FirmwareUpdate::Outcome::Finished) {
        if (driveRoot.isEmpty())
            return; // nothing was copied, so there is nothing to tell
        const QString text =
            FormatResString(LoadResString(ids::IDS_FIRMWARE_ON_CARD),
                            {QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.build)});
        Seams().ShowMessage(owner, kCaption, text, QMessageBox::Information, QMessageBox::Ok);
        return;
    }
    QString message = FirmwareUpdate::OutcomeMessage(outcome);
    if (!message.isEmpty() && !reason.isEmpty())
        message += QStringLiteral("\n\n") + reason;
    if (!message.isEmpty())
        Seams().ShowMessage(owner, kCaption, message, QMessageBox::NoIcon, QMessageBox::Ok);
}

} // namespace

void UpdateFirmware(CCallLogDlg& page, FirmwareUpdate& updater)
{
    // The progress window keeps the page disabled, but its pump still
    // delivers events: never start a second update inside the first.
    static bool running = false;
    if (running)
        return;
    running = true;

    std::unique_ptr<CProgressWnd> progress;
    const UpdateEnd end{progress, &page, running};
    if (QWidget* button = page.GetDlgItem(CCallLogDlg::IDC_UPDATE_FIRMWARE))
        button->setEnabled(false);

    const QString title = LoadResString(ids::IDS_TASK_IN_PROGRESS);
    const QString status = LoadResString(ids::IDS_SCANNING);
    progress = std::make_unique<CProgressWnd>(title);
    progress->EnableCancelButton(false);
    progress->SetProgressRange(0, 100, 1);
    progress->SetStatusText(status);
    progress->PumpPendingMessages();
    progress->BeginModal();

    const QString driveRoot = CSettings::GetInstance()->GetDrive();
    ProgressWndReport report(*progress);
    const FirmwareUpdate::Outcome outcome = updater.Run(firmwareServer(), driveRoot, &report, status);

    // Every message comes after the window has gone: nothing then covers it,
    // and the main window it belongs to is enabled again.
    progress->DestroyWindow();
    progress.reset();
    if (end.page)
        tellOutcome(end.page, outcome, updater.BestVersion(), driveRoot, updater.FailureReason());
}

void UpdateFirmware(CCallLogDlg& page, ProgramModule& module)
{
    auto entry = reinterpret_cast<FirmwareModuleEntry>(module.Resolve(kFirmwareModuleEntry));
    FirmwareUpdate* updater = entry ? entry(&theLogFile) : nullptr;
    if (!updater) {
        if (entry)
            LOG_ERROR("The firmware module %s has no update", module.Path());
        else
            LOG_ERROR("%s", module.ErrorString());
        Seams().ShowMessage(&page, kCaption, FirmwareUpdate::OutcomeMessage(FirmwareUpdate::Outcome::ListingFailed),
                            QMessageBox::NoIcon, QMessageBox::Ok);
        return;
    }
    UpdateFirmware(page, *updater);
}

void UpdateFirmware(CCallLogDlg& page)
{
    // Loaded once, kept for the program's run: the update remembers the
    // newest version it found.
    static ProgramModule module(QString::fromLatin1(kFirmwareModuleFile));
    UpdateFirmware(page, module);
}

} // namespace kp
