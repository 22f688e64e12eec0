#pragma once
// Where the program reaches the call archive: the Archive Calls command and
// the "archive new calls when the card is attached" setting in the call
// list's context menu, and the archiving of an attached card's calls in the
// background when that setting is on. The Call Log page knows nothing of the
// archive; this object attaches to it from outside.
//
// The retention rule runs from here once a day (RetentionSchedule).
//
// Nothing here touches the database before it is used: the menu is built
// from settings, and the first archiving of a card present at start waits
// until the main window has painted.

#include "archive/Archiver.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class CCallLogDlg;
class QAction;
class QMenu;
class QPoint;
class QWidget;

namespace kp {
class ArchivePage;
class BackgroundArchiving;
class RetentionSchedule;
class CardLocator;
namespace archive {
struct ArchiveSummary;
}

class ArchiveHooks : public QObject {
    Q_OBJECT
public:
    // Attaches to `page`'s list and to the locator's card reports (after the
    // main window's own, so the page has loaded the card when they arrive).
    ArchiveHooks(CCallLogDlg& page, kp::CardLocator& locator, QWidget& mainWindow);
    ~ArchiveHooks() override;

    // The Archive page's Archive Calls button: the Call Log page's calls,
    // then the page shows the archive again.
    void AttachArchivePage(kp::ArchivePage& page);

    QAction* ArchiveCallsAction() const { return m_archiveCalls; }
    QAction* ArchiveNewCallsAction() const { return m_archiveNewCalls; }
    QAction* BackUpAction() const { return m_backUp; }
    // The menu the list shows, with its commands' states brought up to date.
    QMenu* ContextMenu();
    // The background runs; null until the first one.
    kp::BackgroundArchiving* Background() const { return m_background; }

    // Archive Calls: the selected calls of the page (all when none is
    // selected) under the progress window.
    void OnArchiveCalls();
    // The setting, saved at once.
    void OnArchiveNewCallsToggled(bool archive);
    // Turned on: asks for the backup's folder (off again when none is given).
    void OnBackUpToggled(bool backUp);
    // The page's calls in the background, when the setting is on and the
    // page shows a card's log.
    void ArchiveCardInBackground();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A card's log is shown: there are calls to archive.
    bool CanArchive() const;
    QList<int> AllRows() const;
    void ArchiveRows(const QList<int>& rows);
    // `request` with the backup folder, when backing up after each run is on.
    static kp::archive::ArchiveRequest WithBackup(kp::archive::ArchiveRequest request);
    void OnContextMenuRequested(const QPoint& position);
    void OnCardRemoved();
    void OnBackgroundFinished(const kp::archive::ArchiveSummary& summary);
    // The run's outcome on the Archive page's status line (kept for a page
    // made later).
    void ShowOutcome(const kp::archive::ArchiveSummary& summary);

    CCallLogDlg& m_page;
    QWidget& m_mainWindow;
    QPointer<kp::ArchivePage> m_archivePage; // made when its tab is first clicked
    QMenu* m_menu = nullptr;
    QAction* m_archiveCalls = nullptr;
    QAction* m_archiveNewCalls = nullptr;
    QAction* m_backUp = nullptr;
    kp::BackgroundArchiving* m_background = nullptr;
    QString m_lastOutcome;
    kp::RetentionSchedule* m_retention = nullptr;
};

} // namespace kp
