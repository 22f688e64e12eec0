/*
 * Builds the archive list's context menu and the two keys that work in the list, and carries out
 * their commands on the selected rows. The commands on calls share one path: collect the
 * selection's ids, ask CanWrite, write through the page's connection, report a failure in a
 * message box, then have the model reload its calls. What the menu offers is worked out afresh in
 * ContextMenu from the selection, the connection and the store's rights, and Ctrl+L relies on that
 * same state. A change to the set of tags is also announced through tagsChanged, so that the page
 * can refill its tag filter.
 */
#include "archive/page/ArchiveKeeping.h"

#include "archive/ArchiveProtection.h"
#include "archive/ArchiveTags.h"
#include "archive/page/ArchivePage.h"
#include "archive/page/TagRulesDialog.h"
#include "platform/ResourceFormat.h"
#include "platform/Resources.h"
#include "ui/Seams.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPixmap>
#include <QSet>
#include <QTableView>

#include <algorithm>

namespace kp {
namespace {

QString Res(int id)
{
    return LoadResString(id);
}

QString Format(int id, const QStringList& args)
{
    return FormatResString(LoadResString(id), args);
}

QIcon Swatch(const QString& colour)
{
    QPixmap swatch(12, 12);
    swatch.fill(QColor(colour));
    return QIcon(swatch);
}

} // namespace

ArchiveKeeping::ArchiveKeeping(ArchivePage& page) : QObject(&page), m_page(page)
{
    m_menu = new QMenu(&page);
    m_menu->setObjectName(QStringLiteral("archiveListMenu"));
    m_menu->setToolTipsVisible(true); // why a command is off on a server
    m_tagsMenu = m_menu->addMenu(Res(ids::IDS_ARCHIVE_TAGS_MENU));
    m_tagsMenu->setObjectName(QStringLiteral("archiveTagsMenu"));
    m_protect = m_menu->addAction(Res(ids::IDS_ARCHIVE_PROTECT));
    m_protect->setObjectName(QStringLiteral("archiveProtect"));
    m_unprotect = m_menu->addAction(Res(ids::IDS_ARCHIVE_UNPROTECT));
    m_unprotect->setObjectName(QStringLiteral("archiveUnprotect"));
    m_tagRules = m_menu->addAction(Res(ids::IDS_ARCHIVE_TAG_RULES));
    m_tagRules->setObjectName(QStringLiteral("archiveTagRules"));
    m_menu->addSeparator();
    m_delete = m_menu->addAction(Res(ids::IDS_ARCHIVE_DELETE_MENU));
    m_delete->setObjectName(QStringLiteral("archiveDeleteMenu"));
    m_delete->setShortcut(QKeySequence::Delete); // shown only: the list's own key deletes
    connect(m_protect, &QAction::triggered, this, &ArchiveKeeping::OnProtect);
    connect(m_unprotect, &QAction::triggered, this, &ArchiveKeeping::OnUnprotect);
    connect(m_tagRules, &QAction::triggered, this, &ArchiveKeeping::OnTagRules);
    connect(m_delete, &QAction::triggered, &page, &ArchivePage::OnDelete);

    QTableView* list = page.List();
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, &ArchiveKeeping::OnContextMenuRequested);

    // The keys work in the list without its menu open.
    m_tagsKey = new QAction(list);
    m_tagsKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    // The shortcut holds while the list itself has the focus, so typing in the note's editor or in
    // another field does not set it off.
    m_tagsKey->setShortcutContext(Qt::WidgetShortcut);
    list->addAction(m_tagsKey);
    connect(m_tagsKey, &QAction::triggered, this, [this, list] {
        if (SelectedIds().isEmpty())
            return;
        // This popup does not go through ContextMenu, so the tags and their ticks have to be
        // filled here.
        FillTagsMenu();
        const QModelIndex current = list->currentIndex();
        // The menu opens under the current cell. Without a current cell the rectangle is empty,
        // and the viewport's top left corner is used.
        const QRect cell = current.isValid() ? list->visualRect(current) : QRect();
        m_tagsMenu->popup(list->viewport()->mapToGlobal(cell.isValid() ? cell.bottomLeft() : QPoint(0, 0)));
    });
    m_protectKey = new QAction(list);
    m_protectKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    m_protectKey->setShortcutContext(Qt::WidgetShortcut);
    list->addAction(m_protectKey);
    // ContextMenu is run for its effect on the two actions, whose enabled state would otherwise
    // date from the last time the menu was opened. In a mixed selection both are enabled and
    // protecting comes first. With neither enabled the key does nothing.
    connect(m_protectKey, &QAction::triggered, this, [this] {
        // Protect unless every selected call is protected already.
        ContextMenu();
        if (m_protect->isEnabled())
            OnProtect();
        else if (m_unprotect->isEnabled())
            OnUnprotect();
    });
    m_protect->setShortcut(m_protectKey->shortcut());
    m_tagsMenu->menuAction()->setShortcut(m_tagsKey->shortcut());
}

// The selection model promises no order, so the rows are sorted first: rows 7, 2 and 5 give the
// ids of rows 2, 5 and 7.
QList<qint64> ArchiveKeeping::SelectedIds() const
{
    QList<int> rows;
    for (const QModelIndex& index : m_page.List()->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    QList<qint64> ids;
    for (const int row : rows)
        ids.append(m_page.Model().IdAt(row));
    return ids;
}

// Sets every command's state from one pass over the selection. Both flags can be true: of three
// calls with one protected, Protect and Unprotect are both offered. A row whose call the model
// cannot give counts for neither flag, yet still counts as selected for the tags and for Delete.
QMenu* ArchiveKeeping::ContextMenu()
{
    const QList<int> rows = [this] {
        QList<int> r;
        for (const QModelIndex& index : m_page.List()->selectionModel()->selectedRows())
            r.append(index.row());
        return r;
    }();
    bool anyProtected = false;
    bool anyUnprotected = false;
    for (const int row : rows) {
        if (const archive::ArchivedCall* call = m_page.Model().CallAt(row))
            (call->isProtected ? anyProtected : anyUnprotected) = true;
    }
    const bool open = m_page.KeepingDatabase() != nullptr;
    // On a server the roles decide; the tooltip names the one missing.
    const archive::StoreRights& rights = m_page.Rights();
    m_tagsMenu->setEnabled(open && rights.tag && !rows.isEmpty());
    m_protect->setEnabled(open && rights.protect && anyUnprotected);
    m_unprotect->setEnabled(open && rights.protect && anyProtected);
    m_delete->setEnabled(open && rights.remove && !rows.isEmpty());
    // The tag rules concern the archive and not the selection, so they need a connection and the
    // right, but no selected row.
    m_tagRules->setEnabled(open && rights.tag);
    m_tagsMenu->menuAction()->setToolTip(rights.whyNotTag);
    m_tagRules->setToolTip(rights.whyNotTag);
    m_protect->setToolTip(rights.whyNotProtect);
    m_unprotect->setToolTip(rights.whyNotProtect);
    m_delete->setToolTip(rights.whyNotRemove);
    FillTagsMenu();
    return m_menu;
}

void ArchiveKeeping::OnContextMenuRequested(const QPoint& position)
{
    // The list reports the position in its viewport's coordinates, not in those of the whole
    // widget with its header.
    ContextMenu()->popup(m_page.List()->viewport()->mapToGlobal(position));
}

void ArchiveKeeping::FillTagsMenu()
{
    // Clearing deletes the actions this menu owns, and their connections with them, so refilling
    // does not pile up old handlers.
    m_tagsMenu->clear();
    QList<archive::Tag> tags;
    if (QSqlDatabase* db = m_page.KeepingDatabase())
        tags = archive::ListTags(*db);
    // A tag is ticked when every selected call has it.
    QHash<qint64, int> holders;
    // Each selected row counts here, even one without a call to look at. With three rows selected
    // and a tag held by two, 2 is not 3, so the tag stays unticked and choosing it gives it to all
    // three.
    int selected = 0;
    for (const QModelIndex& index : m_page.List()->selectionModel()->selectedRows()) {
        ++selected;
        if (const archive::ArchivedCall* call = m_page.Model().CallAt(index.row())) {
            for (const archive::Tag& tag : call->tags)
                ++holders[tag.id];
        }
    }
    for (const archive::Tag& tag : tags) {
        // Doubled '&': a tag's name is no mnemonic.
        QAction* action =
            m_tagsMenu->addAction(Swatch(tag.colour), QString(tag.name).replace(u'&', QLatin1String("&&")));
        action->setCheckable(true);
        action->setChecked(selected > 0 && holders.value(tag.id) == selected);
        // The tag is captured by value: the list it comes from is gone when the user chooses the
        // action.
        connect(action, &QAction::triggered, this, [this, tag] { ToggleTag(tag); });
    }
    if (!tags.isEmpty())
        m_tagsMenu->addSeparator();
    QAction* newTag = m_tagsMenu->addAction(Res(ids::IDS_ARCHIVE_NEW_TAG));
    newTag->setObjectName(QStringLiteral("archiveNewTag"));
    connect(newTag, &QAction::triggered, this, &ArchiveKeeping::OnNewTag);
}

// The gate before each write. Callers dereference KeepingDatabase() straight after a true answer,
// so true has to mean that a connection is there. An archive on this computer that cannot be
// written is explained in the status line; a missing reader or connection gives a plain false.
bool ArchiveKeeping::CanWrite()
{
    if (m_page.OnServer())
        return m_page.KeepingDatabase() != nullptr; // the server checks the role's right itself
    archive::ArchiveReader* reader = m_page.Model().Reader();
    if (!reader)
        return false;
    if (!reader->Database().IsWritable()) {
        m_page.ShowStatus(Format(ids::IDS_ARCHIVE_TOO_NEW, {reader->ArchiveFolder()}));
        return false;
    }
    return true;
}

void ArchiveKeeping::Failed(int textId, const QString& error)
{
    Seams().ShowMessage(&m_page, Res(ids::IDS_PRODUCT_NAME), Format(textId, {error}), QMessageBox::Warning,
                        QMessageBox::Ok);
}

void ArchiveKeeping::ToggleTag(const archive::Tag& tag)
{
    const QList<qint64> ids = SelectedIds();
    if (ids.isEmpty() || !CanWrite())
        return;
    // The holders are counted again from the model's calls, so the choice between giving and
    // taking rests on the data and not on the menu's tick.
    int holders = 0;
    for (const QModelIndex& index : m_page.List()->selectionModel()->selectedRows()) {
        if (const archive::ArchivedCall* call = m_page.Model().CallAt(index.row()))
            holders += std::any_of(call->tags.cbegin(), call->tags.cend(),
                                   [&tag](const archive::Tag& t) { return t.id == tag.id; });
    }
    QSqlDatabase& db = *m_page.KeepingDatabase();
    QString error;
    // Two of three calls holding the tag means it is added to all three; three of three means it
    // is removed. A negative result is a failure.
    const int changed = holders == ids.size() ? archive::RemoveTagFromCalls(db, ids, tag.id, &error)
                                              : archive::AddTagToCalls(db, ids, tag.id, &error);
    if (changed < 0)
        Failed(ids::IDS_ARCHIVE_TAG_FAILED, error);
    // The calls are reloaded after a failure too, so the list shows what the database holds.
    m_page.Model().ReloadCalls();
}

void ArchiveKeeping::OnNewTag()
{
    const QList<qint64> ids = SelectedIds();
    if (ids.isEmpty() || !CanWrite())
        return;
    QString name;
    // A cancelled question and a name of nothing but blanks both end here, before anything is
    // written.
    if (!Seams().AskText(&m_page, Res(ids::IDS_ARCHIVE_NEW_TAG_TITLE),
                         Format(ids::IDS_ARCHIVE_NEW_TAG_LABEL, {QString::number(ids.size())}), &name) ||
        name.trimmed().isEmpty())
        return;
    QSqlDatabase& db = *m_page.KeepingDatabase();
    QString error;
    const archive::Tag tag = archive::EnsureTag(db, name, QString(), &error);
    // An id of 0 means the tag could be neither found nor made. The test comes first, so that no
    // call is given tag 0.
    if (tag.id == 0 || archive::AddTagToCalls(db, ids, tag.id, &error) < 0)
        Failed(ids::IDS_ARCHIVE_TAG_FAILED, error);
    m_page.Model().ReloadCalls();
    // Sent even when giving the tag to the calls failed, because the tag itself may have been made
    // by then.
    emit tagsChanged();
}

void ArchiveKeeping::OnProtect()
{
    const QList<qint64> ids = SelectedIds();
    if (ids.isEmpty() || !CanWrite())
        return;
    QString reason;
    // Only cancelling stops the command. An empty reason is accepted and passed on.
    if (!Seams().AskText(&m_page, Res(ids::IDS_ARCHIVE_PROTECT_TITLE),
                         Format(ids::IDS_ARCHIVE_PROTECT_LABEL, {QString::number(ids.size())}), &reason))
        return;
    QString error;
    if (archive::SetProtected(*m_page.KeepingDatabase(), ids, true, reason, &error) < 0)
        Failed(ids::IDS_ARCHIVE_PROTECT_FAILED, error);
    m_page.Model().ReloadCalls();
}

void ArchiveKeeping::OnUnprotect()
{
    const QList<qint64> ids = SelectedIds();
    if (ids.isEmpty() || !CanWrite())
        return;
    QString error;
    if (archive::SetProtected(*m_page.KeepingDatabase(), ids, false, QString(), &error) < 0)
        Failed(ids::IDS_ARCHIVE_PROTECT_FAILED, error);
    m_page.Model().ReloadCalls();
}

void ArchiveKeeping::OnTagRules()
{
    if (!CanWrite())
        return;
    TagRulesDialog dialog(*m_page.KeepingDatabase(), &m_page);
    // On a server deleting a tag (from every call) is a supervisor's.
    dialog.SetTagDeletion(m_page.Rights().remove, m_page.Rights().whyNotRemove);
    Seams().RunDialog(dialog);
    // The dialog writes through the connection by itself; the list and the filter are refreshed
    // only when it reports a change.
    if (dialog.Changed()) {
        m_page.Model().ReloadCalls();
        emit tagsChanged();
    }
}

} // namespace kp
