#include "app/ArchiveHooks.h"

#include "archive/page/ArchiveCommand.h"
#include "archive/page/ArchivePage.h"
#include "archive/page/RetentionRun.h"
#include "archive/server/ServerCallStore.h"
#include "calllog/page/CallDetailsCtrl.h"
#include "calllog/page/CallLogDlg.h"
#include "card/CardLocator.h"
#include "Common/LogFile.h"
#include "platform/Resources.h"
#include "settings/Settings.h"
#include "ui/DesktopNotification.h"
#include "ui/Seams.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <numeric>

namespace kp {

ArchiveHooks::ArchiveHooks(CCallLogDlg& page, kp::CardLocator& locator, QWidget& mainWindow)
    : QObject(&mainWindow)
    , m_page(page)
    , m_mainWindow(mainWindow)
{
    m_menu = new QMenu(&page);
    m_archiveCalls = m_menu->addAction(kp::LoadResString(kp::ids::IDS_ARCHIVE_CALLS));
    m_archiveCalls->setObjectName(QStringLiteral("archiveCalls"));
    m_menu->addSeparator();
    m_archiveNewCalls = m_menu->addAction(kp::LoadResString(kp::ids::IDS_ARCHIVE_ON_ATTACH));
    m_archiveNewCalls->setObjectName(QStringLiteral("archiveNewCalls"));
    m_archiveNewCalls->setCheckable(true);
    m_backUp = m_menu->addAction(kp::LoadResString(kp::ids::IDS_ARCHIVE_BACKUP_AFTER));
    m_backUp->setObjectName(QStringLiteral("archiveBackUp"));
    m_backUp->setCheckable(true);
    connect(m_backUp, &QAction::toggled, this, &ArchiveHooks::OnBackUpToggled);
    connect(m_archiveCalls, &QAction::triggered, this, &ArchiveHooks::OnArchiveCalls);
    connect(m_archiveNewCalls, &QAction::toggled, this, &ArchiveHooks::OnArchiveNewCallsToggled);

    CCallDetailsCtrl& list = page.List();
    list.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&list, &QWidget::customContextMenuRequested, this, &ArchiveHooks::OnContextMenuRequested);

    connect(&locator, &kp::CardLocator::cardFound, this, &ArchiveHooks::ArchiveCardInBackground);
    connect(&locator, &kp::CardLocator::cardInUseRemoved, this, &ArchiveHooks::OnCardRemoved);
    // Archiving into a shared archive, when the settings name a server.
    kp::archive::InstallServerArchiving();
    // A card present at start is archived once the window has painted.
    mainWindow.installEventFilter(this);

    // The retention rule once a day; its first look comes minutes after
    // start, so start-up opens no database for it.
    m_retention = new kp::RetentionSchedule(&mainWindow, this);
    connect(m_retention, &kp::RetentionSchedule::ran, this, [this](const kp::RetentionReport& report) {
        if (m_archivePage && report.deleted > 0) {
            m_archivePage->ShowStatus(report.text);
            if (m_archivePage->isVisible())
                m_archivePage->Reload();
        }
    });
}

ArchiveHooks::~ArchiveHooks() = default;

void ArchiveHooks::AttachArchivePage(kp::ArchivePage& page)
{
    m_archivePage = &page;
    // A run that ended before the page was made is its last outcome.
    if (!m_lastOutcome.isEmpty())
        page.ShowStatus(m_lastOutcome);
    QPushButton* button = page.ArchiveCallsButton();
    connect(&page, &kp::ArchivePage::aboutToShow, this, [this, button] { button->setEnabled(CanArchive()); });
    connect(&page, &kp::ArchivePage::archiveCallsRequested, this, [this, button] {
        // The Call Log page's selection is out of sight here: the whole card.
        ArchiveRows(AllRows());
        button->setEnabled(CanArchive());
        if (m_archivePage)
            m_archivePage->Reload();
    });
}

bool ArchiveHooks::CanArchive() const
{
    // A server role without the right archives nothing (the page knows, once opened).
    return m_page.Calls().Count() > 0 && !m_page.RecordingsRoot().isEmpty() &&
        (!m_archivePage || m_archivePage->MayArchive());
}

QMenu* ArchiveHooks::ContextMenu()
{
    m_archiveCalls->setEnabled(CanArchive());
    const QSignalBlocker quiet(m_archiveNewCalls);
    m_archiveNewCalls->setChecked(CSettings::GetInstance()->GetArchiveNewCalls());
    const QSignalBlocker quietBackUp(m_backUp);
    m_backUp->setChecked(CSettings::GetInstance()->GetArchiveBackup());
    return m_menu;
}

void ArchiveHooks::OnContextMenuRequested(const QPoint& position)
{
    ContextMenu()->popup(m_page.List().viewport()->mapToGlobal(position));
}

void ArchiveHooks::OnArchiveCalls()
{
    ArchiveRows(m_page.TargetRows());
}

void ArchiveHooks::ArchiveRows(const QList<int>& rows)
{
    const QString root = m_page.RecordingsRoot();
    if (root.isEmpty() || m_page.Calls().Count() == 0)
        return;
    kp::archive::ArchiveRequest request = WithBackup(kp::archive::MakeRequest(m_page.Calls(), rows, root));
    request.server = CSettings::GetInstance()->GetArchiveServer();
    const kp::archive::ArchiveSummary summary = kp::ArchiveWithProgress(&m_page, request);
    ShowOutcome(summary);
}

kp::archive::ArchiveRequest ArchiveHooks::WithBackup(kp::archive::ArchiveRequest request)
{
    const CSettings* settings = CSettings::GetInstance();
    if (settings->GetArchiveBackup())
        request.backupFolder = settings->GetArchiveBackupFolder();
    return request;
}

void ArchiveHooks::OnBackUpToggled(bool backUp)
{
    CSettings* settings = CSettings::GetInstance();
    if (backUp) {
        // Its folder is asked for each time it is turned on.
        const QString folder = kp::Seams().BrowseForFolder(
            &m_page, kp::LoadResString(kp::ids::IDS_ARCHIVE_BACKUP_FOLDER), settings->GetArchiveBackupFolder());
        if (folder.isEmpty()) {
            const QSignalBlocker quiet(m_backUp);
            m_backUp->setChecked(false);
            return;
        }
        settings->SetArchiveBackupFolder(folder);
    }
    settings->SetArchiveBackup(backUp);
    settings->Save();
}

QList<int> ArchiveHooks::AllRows() const
{
    QList<int> rows(m_page.Calls().Count());
    std::iota(rows.begin(), rows.end(), 0);
    return rows;
}

void ArchiveHooks::OnArchiveNewCallsToggled(bool archive)
{
    CSettings* settings = CSettings::GetInstance();
    settings->SetArchiveNewCalls(archive);
    settings->Save();
    if (archive)
        ArchiveCardInBackground();
}

void ArchiveHooks::ArchiveCardInBackground()
{
    if (!CSettings::GetInstance()->GetArchiveNewCalls())
        return;
    const QString root = m_page.RecordingsRoot();
    const CCallList& calls = m_page.Calls();
    if (root.isEmpty() || calls.Count() == 0)
        return;
    const QList<int> rows = AllRows();
    if (!m_background) {
        m_background = new kp::BackgroundArchiving(this);
        connect(m_background, &kp::BackgroundArchiving::finished, this, &ArchiveHooks::OnBackgroundFinished);
    }
    kp::archive::ArchiveRequest request = WithBackup(kp::archive::MakeRequest(calls, rows, root));
    request.server = CSettings::GetInstance()->GetArchiveServer();
    m_background->Archive(request);
}

void ArchiveHooks::OnCardRemoved()
{
    // The run would go on without recordings: the next attach archives the
    // rest. Deleting the runner cancels and waits for the call in hand.
    delete m_background;
    m_background = nullptr;
}

void ArchiveHooks::OnBackgroundFinished(const kp::archive::ArchiveSummary& summary)
{
    using Outcome = kp::archive::ArchiveSummary::Outcome;
    LOG_TRACE("Archiving in the background: %s", kp::archive::SummaryText(summary));
    ShowOutcome(summary);
    // An Archive page in view shows the calls just added.
    if (m_archivePage && m_archivePage->isVisible())
        m_archivePage->Reload();
    // Only a failure is the user's business; a quiet run stays quiet, but
    // for a word to the desktop when the user looks at another window.
    if (summary.outcome == Outcome::Failed || summary.outcome == Outcome::NotAllowed ||
        summary.outcome == Outcome::TooNew)
        kp::Seams().ShowMessage(&m_mainWindow, kp::LoadResString(kp::ids::IDS_PRODUCT_NAME),
                                kp::archive::SummaryText(summary), QMessageBox::Warning, QMessageBox::Ok);
    else if (summary.outcome == Outcome::Done)
        kp::NotifyIfInactive(&m_mainWindow, kp::LoadResString(kp::ids::IDS_ARCHIVE_CALLS), m_lastOutcome);
}

void ArchiveHooks::ShowOutcome(const kp::archive::ArchiveSummary& summary)
{
    // The Archive page's status line says how the last run ended, a quiet
    // background run's too.
    m_lastOutcome = kp::archive::SummaryText(summary);
    using Outcome = kp::archive::ArchiveSummary::Outcome;
    if (summary.outcome == Outcome::Failed || summary.outcome == Outcome::NotAllowed ||
        summary.outcome == Outcome::TooNew)
        LOG_ERROR("Archive Calls: %s", m_lastOutcome);
    if (m_archivePage)
        m_archivePage->ShowStatus(m_lastOutcome);
}

bool ArchiveHooks::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_mainWindow && event->type() == QEvent::Paint) {
        m_mainWindow.removeEventFilter(this);
        QTimer::singleShot(0, this, &ArchiveHooks::ArchiveCardInBackground);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kp
