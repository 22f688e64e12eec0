// The call operations of the Call Log page: Import, Copy Calls, Delete Calls
// and Play Call. The file work is CallFileOps'; here are the questions, the
// answers and the list.
#include "calllog/CallLogDlg.h"

#include "calllog/CallDetailsCtrl.h"
#include "calllog/CallFileOps.h"
#include "calllog/CallLogFile.h"
#include "platform/ResourceFormat.h"
#include "platform/Resources.h"
#include "settings/Settings.h"
#include "ui/Seams.h"

#include <QDir>
#include <QGuiApplication>

#include <algorithm>
#include <numeric>

namespace {

// Copies and deletes block the window while they work; the pointer says so.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QString productName()
{
    return kp::LoadResString(kp::ids::IDS_PRODUCT_NAME);
}

} // namespace

QString CCallLogDlg::RecordingsRoot() const
{
    // No drive root: the card was removed, and names without their folder
    // must not be acted on. Otherwise the recordings lie beside the log that
    // was loaded (after an Import that could not be read, the list still
    // shows the previous log's calls, whose recordings are not in the new
    // folder).
    if (CSettings::GetInstance()->GetDrive().isEmpty())
        return {};
    return CallFileOps::LogFolder(m_calls.LoadedPath());
}

QList<int> CCallLogDlg::TargetRows() const
{
    QList<int> rows = SelectedRows();
    if (rows.isEmpty()) {
        rows.resize(m_calls.Count());
        std::iota(rows.begin(), rows.end(), 0);
    }
    return rows;
}

void CCallLogDlg::OnImport()
{
    emit commandRequested(IDC_IMPORT);
    CSettings* settings = CSettings::GetInstance();
    const QString drive = settings->GetDrive();
    const QString startFolder = drive.isEmpty() ? CallFileOps::RemovableMediaFolder() : drive;
    const QString chosen =
        kp::Seams().OpenFile(this, kp::LoadResString(kp::ids::IDS_OPEN_PARLEX), QStringLiteral("Parlex Call Log"),
                             QString::fromUtf16(CallLogFile::kFileName), startFolder);
    if (chosen.isEmpty())
        return;

    Load(chosen);
    // Whatever the load did, the chosen folder is where calls are looked for
    // from now on.
    const qsizetype slash = chosen.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return;
    settings->SetDrive(chosen.left(slash + 1));
    emit driveRootChanged(settings->GetDrive());
}

void CCallLogDlg::OnCopyCalls()
{
    emit commandRequested(IDC_COPY_CALLS);
    const QString root = RecordingsRoot();
    if (root.isEmpty())
        return;
    CallFileOps::CopyOutcome outcome;
    {
        const WaitCursor busy;
        outcome = CallFileOps::CopyRecordings(m_calls, TargetRows(), root, CSettings::GetInstance()->GetCallLocation());
    }
    const QString text = kp::FormatResString(kp::LoadResString(kp::ids::IDS_COPIED_N_OF_M),
                                             {QString::number(outcome.copied), QString::number(outcome.attempted)});
    kp::Seams().ShowMessage(this, productName(), text, QMessageBox::Information, QMessageBox::Ok);
}

void CCallLogDlg::OnDeleteCalls()
{
    emit commandRequested(IDC_DELETE_CALLS);
    const QString root = RecordingsRoot();
    if (root.isEmpty())
        return;
    const QList<int> rows = TargetRows();
    const QString question =
        kp::FormatResString(kp::LoadResString(kp::ids::IDS_CONFIRM_DELETE), {QString::number(rows.size())});
    if (kp::Seams().ShowMessage(this, productName(), question, QMessageBox::Warning,
                                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;

    QString error;
    bool deleted = false;
    {
        const WaitCursor busy;
        deleted = CallFileOps::DeleteCalls(m_calls, rows, root, &error);
    }
    if (!deleted) {
        // Nothing was deleted; the list is as it was.
        const QString text = kp::FormatResString(kp::LoadResString(kp::ids::IDS_CALL_LOG_NOT_REWRITTEN),
                                                 {QDir::toNativeSeparators(m_calls.LoadedPath()), error});
        kp::Seams().ShowMessage(this, productName(), text, QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    RefreshList();
}

void CCallLogDlg::OnPlayCall()
{
    emit commandRequested(IDC_PLAY_CALL);
    const QList<int> selected = SelectedRows();
    const auto recorded =
        std::find_if(selected.cbegin(), selected.cend(), [this](int row) { return m_calls.Record(row).recorded(); });
    if (recorded == selected.cend())
        return;
    const QString recording = CallFileOps::RecordingFullPath(m_calls, *recorded, RecordingsRoot());
    if (recording.isEmpty())
        return; // no card, or a path that could lead outside it: never handed on
    // The path is the player's one argument; no shell sees it.
    if (!kp::Seams().StartProgram(CSettings::GetInstance()->GetInstallLocation(), {recording}))
        kp::Seams().ShowMessage(this, productName(), kp::LoadResString(kp::ids::IDS_UNABLE_TO_LAUNCH_PLAYER),
                                QMessageBox::Warning, QMessageBox::Ok);
}
