/*
 * Runs a firmware update to its end inside one call, with a progress window open meanwhile. The
 * two-argument function sets the re-entry flag, builds the cleanup guard, then opens the window
 * and hands the updater an adapter that forwards progress to it. The guard holds references to
 * that function's variables, so the order of their declarations matters. The other overload
 * supplies the shared updater.
 */
#include "calllog/FirmwareUpdateCommand.h"

#include "calllog/CallLogDlg.h"
#include "firmware/FirmwareUpdater.h"
#include "platform/Resources.h"
#include "settings/Settings.h"
#include "ui/ProgressWnd.h"
#include "ui/Seams.h"

#include <QPointer>

#include <memory>

namespace kp {
namespace {

// The update's progress goes to the progress window.
class ProgressWndReport final : public FirmwareProgress {
public:
    explicit ProgressWndReport(CProgressWnd& window) : m_window(window) {}
    void SetPos(int position) override { m_window.SetProgressPos(position); }
    void PumpPendingMessages() override { m_window.PumpPendingMessages(); }
    void SetStatusText(const QString& text) override { m_window.SetStatusText(text); }
    bool IsCancelled() const override { return m_window.IsCancelled(); }

private:
    CProgressWnd& m_window;
};

FirmwareServer firmwareServer()
{
    const CSettings* settings = CSettings::GetInstance();
    return {settings->GetFirmwareServer(), settings->GetFirmwareFolder(), settings->GetFirmwareUser(),
            settings->GetFirmwarePassword()};
}

// Closes the progress window and gives the button back, however the update
// ends.
struct UpdateEnd {
    std::unique_ptr<CProgressWnd>& window;
    // Becomes null if the button is destroyed while events are pumped, hence the test before it is
    // enabled.
    QPointer<QWidget> button;
    bool& running;
    ~UpdateEnd()
    {
        if (window) {
            window->DestroyWindow(); // enables the main window again
            window.reset();
        }
        if (button)
            button->setEnabled(true);
        running = false;
    }
};

} // namespace

void UpdateFirmware(CCallLogDlg& page, CFirmwareUpdater& updater)
{
    // The progress window keeps the page disabled, but its pump still
    // delivers events: never start a second update inside the first.
    static bool running = false;
    if (running)
        return;
    running = true;

    std::unique_ptr<CProgressWnd> progress;
    // Declared after progress, so it is destroyed first and still finds the pointer alive; report,
    // declared later, is gone before its window.
    const UpdateEnd end{progress, page.GetDlgItem(CCallLogDlg::IDC_UPDATE_FIRMWARE), running};
    if (end.button)
        end.button->setEnabled(false);

    const QString title = LoadResString(ids::IDS_TASK_IN_PROGRESS);
    const QString status = LoadResString(ids::IDS_SCANNING);
    progress = std::make_unique<CProgressWnd>(title);
    progress->EnableCancelButton(false);
    progress->SetProgressRange(0, 100, 1);
    progress->SetStatusText(status);
    progress->PumpPendingMessages();
    progress->BeginModal();

    // Turns null if the page is destroyed during the update, so the message gets no dangling
    // parent.
    const QPointer<CCallLogDlg> owner(&page);
    ProgressWndReport report(*progress);
    const CFirmwareUpdater::Outcome outcome =
        updater.Run(firmwareServer(), CSettings::GetInstance()->GetDrive(), &report, status);
    const QString message = CFirmwareUpdater::OutcomeMessage(outcome);
    // An empty message shows nothing. The guard has not run yet, so the button stays disabled
    // until ShowMessage returns.
    if (!message.isEmpty())
        Seams().ShowMessage(owner, QStringLiteral("KovParlex"), message, QMessageBox::NoIcon, QMessageBox::Ok);
}

void UpdateFirmware(CCallLogDlg& page)
{
    UpdateFirmware(page, CFirmwareUpdater::Instance());
}

} // namespace kp
