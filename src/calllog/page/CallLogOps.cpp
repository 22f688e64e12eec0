// The call operations of the Call Log page: Import, Copy Calls, Delete Calls
// and Play Call. The file work is CallFileOps'; here are the questions, the
// answers and the list.
#include "calllog/page/CallLogDlg.h"

#include "calllog/CallFileOps.h"
#include "calllog/CallLogFile.h"
#include "calllog/page/CallDetailsCtrl.h"
#include "Common/LogFile.h"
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

void warn(QWidget* owner, const QString& text)
{
    kp::Seams().ShowMessage(owner, productName(), text, QMessageBox::Warning, QMessageBox::Ok);
}

} // namespace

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
    const QString drive = m_session.DriveRoot();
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
    m_session.SetDriveRoot(chosen.left(slash + 1));
}

void CCallLogDlg::OnCopyCalls()
{
    emit commandRequested(IDC_COPY_CALLS);
    const QString root = RecordingsRoot();
    if (root.isEmpty() || m_list->ItemCount() == 0)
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
    if (root.isEmpty() || m_list->ItemCount() == 0)
        return;
    const QList<int> rows = TargetRows();
    const CallFileOps::CallsSeen asked = CallFileOps::See(m_calls, rows, root, m_session.DriveRoot());
    const QString question =
        kp::FormatResString(kp::LoadResString(kp::ids::IDS_CONFIRM_DELETE), {QString::number(rows.size())});
    if (kp::Seams().AskQuestion(this, productName(), question, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) != QMessageBox::Yes)
        return;
    // The question let events through: a card may have come or gone, or the
    // log been loaded again, while it was open. The answer was about what
    // the user saw then.
    const QString changed = kp::LoadResString(kp::ids::IDS_CARD_CHANGED_DURING_QUESTION);
    if (CallFileOps::See(m_calls, rows, RecordingsRoot(), m_session.DriveRoot()) != asked) {
        LOG_TRACE("Delete Calls: the card or call log changed during the question; nothing deleted");
        warn(this, changed);
        return;
    }

    CallFileOps::DeleteResult result;
    {
        const WaitCursor busy;
        result = CallFileOps::DeleteCalls(m_calls, rows, root);
    }
    switch (result.status) {
    case CallFileOps::DeleteResult::Status::LogChanged:
        LOG_TRACE("Delete Calls: %s; nothing deleted", result.error);
        warn(this, changed);
        return;
    case CallFileOps::DeleteResult::Status::LogNotRewritten:
        // Nothing was deleted; the list is as it was.
        warn(this,
             kp::FormatResString(kp::LoadResString(kp::ids::IDS_CALL_LOG_NOT_REWRITTEN),
                                 {QDir::toNativeSeparators(m_calls.LoadedPath()), result.error}));
        return;
    case CallFileOps::DeleteResult::Status::Deleted:
        break;
    }
    RefreshList();
    if (result.recordingsLeft > 0)
        warn(this,
             kp::FormatResString(kp::LoadResString(kp::ids::IDS_RECORDINGS_LEFT_ON_CARD),
                                 {QString::number(result.recordingsLeft), result.leftReason}));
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
        warn(this, kp::LoadResString(kp::ids::IDS_UNABLE_TO_LAUNCH_PLAYER));
}
