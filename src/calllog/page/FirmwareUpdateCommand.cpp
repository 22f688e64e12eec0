#include "calllog/page/FirmwareUpdateCommand.h"

#include "calllog/CardSession.h"
#include "Common/LogFile.h"
#include "firmware/api/FirmwareModule.h"
#include "platform/ProgramModule.h"
#include "platform/ResourceFormat.h"
#include "platform/Resources.h"
#include "settings/Settings.h"
#include "ui/ModalProgress.h"
#include "ui/Seams.h"

#include <QPointer>

namespace kp {
namespace {

const QString kCaption = QStringLiteral("KovParlex");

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

void tellOutcome(QWidget* owner, FirmwareUpdateService::Outcome outcome, const FirmwareVersion& version,
                 const QString& driveRoot, const QString& reason)
{
    if (outcome == FirmwareUpdateService::Outcome::Finished) {
        if (driveRoot.isEmpty())
            return; // nothing was copied, so there is nothing to tell
        const QString text =
            FormatResString(LoadResString(ids::IDS_FIRMWARE_ON_CARD),
                            {QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.build)});
        Seams().ShowMessage(owner, kCaption, text, QMessageBox::Information, QMessageBox::Ok);
        return;
    }
    QString message = FirmwareUpdateService::OutcomeMessage(outcome);
    if (!message.isEmpty() && !reason.isEmpty()) {
        LOG_ERROR("%s: %s", message, reason);
        message += QStringLiteral("\n\n") + reason;
    }
    if (!message.isEmpty())
        Seams().ShowMessage(owner, kCaption, message, QMessageBox::NoIcon, QMessageBox::Ok);
}

} // namespace

void RunFirmwareUpdateCommand(QWidget& owner, const CardSession& session, FirmwareUpdateService& updater)
{
    // The progress window keeps the page disabled, but its pump still
    // delivers events: never start a second update inside the first.
    const QString status = LoadResString(ids::IDS_SCANNING);
    ModalProgress progress(status, false);
    if (!progress.Started())
        return;
    const QPointer<QWidget> page(&owner);

    const QString driveRoot = session.DriveRoot();
    const FirmwareUpdateService::Outcome outcome = updater.Run(firmwareServer(), driveRoot, &progress, status);

    // Every message comes after the window has gone: nothing then covers it,
    // and the main window it belongs to is enabled again.
    progress.End();
    if (page)
        tellOutcome(page, outcome, updater.BestVersion(), driveRoot, updater.LastError());
}

void RunFirmwareUpdateCommand(QWidget& owner, const CardSession& session, ProgramModule& module)
{
    QString error;
    const auto entry = ResolveFunction<FirmwareModuleEntry>(module, kFirmwareModuleEntry, &error);
    FirmwareUpdateService* updater = entry ? entry(&theLogFile) : nullptr;
    if (!updater) {
        if (entry)
            LOG_ERROR("The firmware module %s has no update", module.Path());
        else
            LOG_ERROR("%s", error);
        Seams().ShowMessage(&owner, kCaption,
                            FirmwareUpdateService::OutcomeMessage(FirmwareUpdateService::Outcome::ListingFailed),
                            QMessageBox::NoIcon, QMessageBox::Ok);
        return;
    }
    RunFirmwareUpdateCommand(owner, session, *updater);
}

void RunFirmwareUpdateCommand(QWidget& owner, const CardSession& session)
{
    // Kept for the program's run, as every module: the update remembers the
    // newest version it found.
    RunFirmwareUpdateCommand(owner, session, ProgramModule::Kept(QString::fromLatin1(kFirmwareModuleFile)));
}

} // namespace kp
