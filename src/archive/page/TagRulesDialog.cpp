/*
 * Builds the dialog that edits tags and their rules, and passes each change straight to the
 * archive functions on the shared m_db. The constructor makes the widgets and ends with Fill,
 * which reads both lists from the database and rebuilds the rows. Adding, removing, recolouring
 * and deleting finish with Fill again, so the rows show what the database holds rather than what
 * was asked for. Failures go through Report to the status label. m_changed only ever goes from
 * false to true, and the caller reads it through Changed.
 */
#include "archive/page/TagRulesDialog.h"

#include "archive/ArchiveTags.h"
#include "platform/ResourceFormat.h"
#include "platform/Resources.h"
#include "ui/Seams.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace kp {
namespace {

QString Res(int id)
{
    return LoadResString(id);
}

// A 12 by 12 square filled with the colour, used as the icon of tag rows, rule rows and the
// entries of the tag box. The text is parsed by QColor, so it takes "#rrggbb" as well as colour
// names.
QIcon Swatch(const QString& colour)
{
    QPixmap swatch(12, 12);
    swatch.fill(QColor(colour));
    return QIcon(swatch);
}

// IdRole holds a tag's id in m_tags but a rule's id in m_rules, so an id read from one list must
// not be passed to a function for the other. ColourRole is set on tag rows only.
constexpr int IdRole = Qt::UserRole;
constexpr int ColourRole = Qt::UserRole + 1;

} // namespace

TagRulesDialog::TagRulesDialog(QSqlDatabase& db, QWidget* parent) : QDialog(parent), m_db(db)
{
    setObjectName(QStringLiteral("tagRulesDialog"));
    setWindowTitle(Res(ids::IDS_TAG_RULES_TITLE));

    auto* tagsLabel = new QLabel(Res(ids::IDS_TAG_RULES_TAGS), this);
    m_tags = new QListWidget(this);
    m_tags->setObjectName(QStringLiteral("tagList"));
    // A buddy takes the focus when the label's mnemonic is pressed, so the labels here double as
    // keyboard access to their fields.
    tagsLabel->setBuddy(m_tags);
    auto* colour = new QPushButton(Res(ids::IDS_TAG_RULES_COLOUR), this);
    colour->setObjectName(QStringLiteral("tagColour"));
    auto* deleteTag = new QPushButton(Res(ids::IDS_TAG_RULES_DELETE_TAG), this);
    deleteTag->setObjectName(QStringLiteral("tagDelete"));
    m_deleteTag = deleteTag;

    auto* rulesLabel = new QLabel(Res(ids::IDS_TAG_RULES_RULES), this);
    m_rules = new QListWidget(this);
    m_rules->setObjectName(QStringLiteral("tagRuleList"));
    rulesLabel->setBuddy(m_rules);
    auto* numberLabel = new QLabel(Res(ids::IDS_TAG_RULES_NUMBER), this);
    m_number = new QLineEdit(this);
    m_number->setObjectName(QStringLiteral("tagRuleNumber"));
    numberLabel->setBuddy(m_number);
    auto* getsLabel = new QLabel(Res(ids::IDS_TAG_RULES_GETS), this);
    m_ruleTag = new QComboBox(this);
    m_ruleTag->setObjectName(QStringLiteral("tagRuleTag"));
    m_ruleTag->setEditable(true); // a new name makes a new tag
    getsLabel->setBuddy(m_ruleTag);
    m_addRule = new QPushButton(Res(ids::IDS_TAG_RULES_ADD), this);
    m_addRule->setObjectName(QStringLiteral("tagRuleAdd"));
    auto* removeRule = new QPushButton(Res(ids::IDS_TAG_RULES_REMOVE), this);
    removeRule->setObjectName(QStringLiteral("tagRuleRemove"));
    m_applyNow = new QPushButton(Res(ids::IDS_TAG_RULES_APPLY), this);
    m_applyNow->setObjectName(QStringLiteral("tagRuleApply"));
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // A Close button has the reject role, so it emits rejected; linking that to accept makes the
    // button end the dialog as Accepted. The changes are already written by then, so there is
    // nothing to cancel.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);

    auto* tagButtons = new QVBoxLayout;
    tagButtons->addWidget(colour);
    tagButtons->addWidget(deleteTag);
    tagButtons->addStretch(1);
    auto* tagRow = new QHBoxLayout;
    tagRow->addWidget(m_tags, 1);
    tagRow->addLayout(tagButtons);
    auto* newRule = new QHBoxLayout;
    newRule->addWidget(numberLabel);
    newRule->addWidget(m_number, 1);
    newRule->addWidget(getsLabel);
    newRule->addWidget(m_ruleTag, 1);
    newRule->addWidget(m_addRule);
    auto* ruleButtons = new QHBoxLayout;
    ruleButtons->addWidget(removeRule);
    ruleButtons->addWidget(m_applyNow);
    ruleButtons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tagsLabel);
    layout->addLayout(tagRow);
    layout->addWidget(rulesLabel);
    layout->addWidget(m_rules);
    layout->addLayout(newRule);
    layout->addLayout(ruleButtons);
    layout->addWidget(m_status);
    layout->addWidget(buttons);

    connect(colour, &QPushButton::clicked, this, &TagRulesDialog::OnTagColour);
    connect(deleteTag, &QPushButton::clicked, this, &TagRulesDialog::OnDeleteTag);
    connect(m_addRule, &QPushButton::clicked, this, &TagRulesDialog::OnAddRule);
    connect(m_number, &QLineEdit::returnPressed, this, &TagRulesDialog::OnAddRule);
    connect(removeRule, &QPushButton::clicked, this, &TagRulesDialog::OnRemoveRule);
    connect(m_applyNow, &QPushButton::clicked, this, &TagRulesDialog::OnApplyNow);
    // This has to come last: Fill uses both lists and the tag box, and on a failed read writes to
    // m_status.
    Fill();
}

// Reads everything before clearing anything, then rebuilds the rows from scratch. Clearing deletes
// the old QListWidgetItems, so a handler must not use an item pointer after calling this, and the
// current row is lost.
void TagRulesDialog::Fill()
{
    QString error;
    const QList<archive::Tag> tags = archive::ListTags(m_db, &error);
    const QList<archive::TagRule> rules = archive::ListTagRules(m_db, &error);
    if (!error.isEmpty())
        Report(error);
    // Clearing the box empties its text, and the first item added to an empty box becomes the
    // current one. The text is therefore put back afterwards, or a half-typed name would turn into
    // the first tag's name. On the first call it is empty, so the field starts blank.
    const QString typed = m_ruleTag->currentText();
    m_tags->clear();
    m_ruleTag->clear();
    QHash<qint64, archive::Tag> byId;
    for (const archive::Tag& tag : tags) {
        auto* item = new QListWidgetItem(Swatch(tag.colour), tag.name, m_tags);
        item->setData(IdRole, tag.id);
        item->setData(ColourRole, tag.colour);
        m_ruleTag->addItem(Swatch(tag.colour), tag.name);
        byId.insert(tag.id, tag);
    }
    m_ruleTag->setCurrentText(typed);
    m_rules->clear();
    for (const archive::TagRule& rule : rules) {
        // An id that is not among the tags gives a default Tag, so the rule still gets a row and
        // can be selected and removed.
        const archive::Tag tag = byId.value(rule.tagId);
        auto* item = new QListWidgetItem(
            Swatch(tag.colour), FormatResString(Res(ids::IDS_TAG_RULES_RULE), {rule.number, tag.name}), m_rules);
        item->setData(IdRole, rule.id);
    }
}

void TagRulesDialog::Report(const QString& error)
{
    m_status->setText(FormatResString(Res(ids::IDS_ARCHIVE_TAG_FAILED), {error}));
}

// Runs for the Add button and for Return in the number field. The tag must exist before the rule
// can refer to its id, so EnsureTag comes first, and an id of 0 means that it failed.
void TagRulesDialog::OnAddRule()
{
    QString error;
    const archive::Tag tag = archive::EnsureTag(m_db, m_ruleTag->currentText(), QString(), &error);
    if (tag.id == 0 || !archive::AddTagRule(m_db, m_number->text(), tag.id, &error)) {
        Report(error);
        // The lists are read again even after a failure, since the tag may have been made before
        // its rule was refused.
        Fill();
        return;
    }
    m_changed = true;
    m_status->clear();
    m_number->clear();
    Fill();
}

void TagRulesDialog::OnRemoveRule()
{
    QListWidgetItem* item = m_rules->currentItem();
    QString error;
    if (item && !archive::DeleteTagRule(m_db, item->data(IdRole).toLongLong(), &error))
        Report(error);
    Fill();
}

// Needs no Fill, as applying rules changes calls and not the rows shown here. A negative result is
// a failure; 0 is a normal answer, shown as such, and leaves an m_changed that was already true
// standing.
void TagRulesDialog::OnApplyNow()
{
    QString error;
    const int tagged = archive::ApplyTagRules(m_db, QString(), &error);
    if (tagged < 0) {
        Report(error);
        return;
    }
    m_changed = m_changed || tagged > 0;
    m_status->setText(FormatResString(Res(ids::IDS_TAG_RULES_APPLIED), {QString::number(tagged)}));
}

void TagRulesDialog::OnTagColour()
{
    QListWidgetItem* item = m_tags->currentItem();
    if (!item)
        return;
    QColorDialog chooser(QColor(item->data(ColourRole).toString()), this);
    // Only an accepted dialog with a valid colour goes on; otherwise neither the database nor
    // m_changed is touched. name() then gives the colour as "#rrggbb", the form Swatch reads back.
    if (Seams().RunDialog(chooser) != QDialog::Accepted || !chooser.selectedColor().isValid())
        return;
    QString error;
    if (!archive::SetTagColour(m_db, item->data(IdRole).toLongLong(), chooser.selectedColor().name(), &error))
        Report(error);
    m_changed = true;
    Fill();
}

void TagRulesDialog::SetTagDeletion(bool allowed, const QString& whyNot)
{
    m_deleteTag->setEnabled(allowed);
    m_deleteTag->setToolTip(allowed ? QString() : whyNot);
}

void TagRulesDialog::OnDeleteTag()
{
    QListWidgetItem* item = m_tags->currentItem();
    if (!item)
        return;
    // No is the default button, so pressing Return at once keeps the tag.
    if (Seams().AskQuestion(
            this, Res(ids::IDS_PRODUCT_NAME), FormatResString(Res(ids::IDS_TAG_RULES_DELETE_QUESTION), {item->text()}),
            QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    QString error;
    if (!archive::DeleteTag(m_db, item->data(IdRole).toLongLong(), &error))
        Report(error);
    m_changed = true;
    Fill();
}

} // namespace kp
