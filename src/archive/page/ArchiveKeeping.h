#pragma once
// The Archive list's commands for keeping calls: tags set and taken off the
// selected calls (any number at once), a new tag, protecting and
// unprotecting, from the list's context menu and its keys (Ctrl+T the tags,
// Ctrl+L protect or unprotect). The page owns it; it changes the archive
// through the page's connection and has the list show the result.

#include "archive/Tag.h"

#include <QList>
#include <QObject>

class QAction;
class QMenu;
class QPoint;

namespace kp {

class ArchivePage;

class ArchiveKeeping : public QObject {
    Q_OBJECT
public:
    explicit ArchiveKeeping(ArchivePage& page);

    // The list's context menu, its commands brought up to date for the
    // selection.
    QMenu* ContextMenu();
    QMenu* TagsMenu() const { return m_tagsMenu; }
    QAction* ProtectAction() const { return m_protect; }
    QAction* UnprotectAction() const { return m_unprotect; }
    QAction* TagRulesAction() const { return m_tagRules; }

    // The selected calls' ids, in list order.
    QList<qint64> SelectedIds() const;

    // Gives the selected calls tag `tag` (every one of them), or takes it
    // off when all of them have it.
    void ToggleTag(const archive::Tag& tag);
    // Asks for a name, makes the tag when it is new, and gives it to the
    // selected calls.
    void OnNewTag();
    // Asks for an optional reason and protects the selected calls.
    void OnProtect();
    void OnUnprotect();
    // The tags' colours and the tag rules (TagRulesDialog).
    void OnTagRules();

signals:
    // The tags of the archive changed (a new one): the filter lists them.
    void tagsChanged();

private:
    void OnContextMenuRequested(const QPoint& position);
    void FillTagsMenu();
    bool CanWrite();
    void Failed(int textId, const QString& error);

    ArchivePage& m_page;
    QMenu* m_menu = nullptr;
    QMenu* m_tagsMenu = nullptr;
    QAction* m_protect = nullptr;
    QAction* m_unprotect = nullptr;
    QAction* m_delete = nullptr;
    QAction* m_tagRules = nullptr;
    QAction* m_tagsKey = nullptr;
    QAction* m_protectKey = nullptr;
};

} // namespace kp
