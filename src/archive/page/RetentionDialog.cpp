/*
 * Lets the user edit a retention rule and hands the result back as a value. The constructor builds
 * the widgets and fills them from the given rule, UpdateEnabled greys out what has no meaning
 * while the rule is off, and Rule reads the widgets again on demand. Nothing here saves or runs
 * the rule: the caller learns from the dialog's result code how it was closed, and acts on that.
 */
#include "archive/page/RetentionDialog.h"

#include "platform/Resources.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kp {

using archive::RetentionRule;

RetentionDialog::RetentionDialog(const RetentionRule& rule, const QList<archive::Tag>& tags, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("retentionDialog"));
    setWindowTitle(LoadResString(ids::IDS_RETENTION_TITLE));

    m_on = new QCheckBox(LoadResString(ids::IDS_RETENTION_DELETE_OLDER), this);
    m_on->setObjectName(QStringLiteral("retentionOn"));
    m_amount = new QSpinBox(this);
    m_amount->setObjectName(QStringLiteral("retentionAmount"));
    m_amount->setRange(1, 10000);
    m_amount->setAccessibleName(LoadResString(ids::IDS_RETENTION_AMOUNT_NAME));
    m_unit = new QComboBox(this);
    m_unit->setObjectName(QStringLiteral("retentionUnit"));
    // Each entry carries its unit's enum value as data, so that Rule() and the preselection below
    // depend neither on the order nor on the translated text.
    m_unit->addItem(LoadResString(ids::IDS_RETENTION_DAYS), int(RetentionRule::Unit::Days));
    m_unit->addItem(LoadResString(ids::IDS_RETENTION_MONTHS), int(RetentionRule::Unit::Months));
    m_unit->addItem(LoadResString(ids::IDS_RETENTION_YEARS), int(RetentionRule::Unit::Years));
    m_unit->setAccessibleName(LoadResString(ids::IDS_RETENTION_UNIT_NAME));

    auto* always = new QLabel(LoadResString(ids::IDS_RETENTION_PROTECTED_KEPT), this);
    m_keepImportant = new QCheckBox(LoadResString(ids::IDS_RETENTION_KEEP_IMPORTANT), this);
    m_keepImportant->setObjectName(QStringLiteral("retentionKeepImportant"));
    auto* keepTagLabel = new QLabel(LoadResString(ids::IDS_RETENTION_KEEP_TAG), this);
    m_keepTag = new QComboBox(this);
    m_keepTag->setObjectName(QStringLiteral("retentionKeepTag"));
    keepTagLabel->setBuddy(m_keepTag);
    m_keepTag->addItem(LoadResString(ids::IDS_RETENTION_NO_TAG), QString());
    for (const archive::Tag& tag : tags) {
        QPixmap swatch(12, 12);
        swatch.fill(QColor(tag.colour));
        m_keepTag->addItem(QIcon(swatch), tag.name, tag.name);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_runNow = buttons->addButton(LoadResString(ids::IDS_RETENTION_RUN_NOW), QDialogButtonBox::ActionRole);
    m_runNow->setObjectName(QStringLiteral("retentionRunNow"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Closes with a result of its own (2), apart from QDialog's Accepted (1) and Rejected (0), so
    // that the caller can tell the three endings apart.
    connect(m_runNow, &QPushButton::clicked, this, [this] { done(RunNow); });

    auto* age = new QHBoxLayout;
    age->addWidget(m_on);
    age->addWidget(m_amount);
    age->addWidget(m_unit);
    age->addStretch(1);
    auto* tag = new QHBoxLayout;
    tag->addWidget(keepTagLabel);
    tag->addWidget(m_keepTag, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(age);
    layout->addSpacing(6);
    layout->addWidget(always);
    layout->addWidget(m_keepImportant);
    layout->addLayout(tag);
    layout->addStretch(1);
    layout->addWidget(buttons);

    m_on->setChecked(rule.IsOn());
    // A rule that is off shows 1 year as a starting point instead of its own amount and unit.
    m_amount->setValue(rule.IsOn() ? rule.amount : 1);
    m_unit->setCurrentIndex(m_unit->findData(int(rule.IsOn() ? rule.unit : RetentionRule::Unit::Years)));
    m_keepImportant->setChecked(rule.keepImportant);
    const int kept = m_keepTag->findData(rule.keepTag);
    if (kept >= 0) {
        m_keepTag->setCurrentIndex(kept);
    } else if (!rule.keepTag.isEmpty()) { // a tag gone since: shown, so the rule does not change unseen
        m_keepTag->addItem(rule.keepTag, rule.keepTag);
        m_keepTag->setCurrentIndex(m_keepTag->count() - 1);
    }
    connect(m_on, &QCheckBox::toggled, this, &RetentionDialog::UpdateEnabled);
    // The box was set before the connection was made, so no signal has reached UpdateEnabled yet:
    // the first state is set by hand.
    UpdateEnabled();
}

void RetentionDialog::UpdateEnabled()
{
    const bool on = m_on->isChecked();
    m_amount->setEnabled(on);
    m_unit->setEnabled(on);
    m_keepImportant->setEnabled(on);
    m_keepTag->setEnabled(on);
    m_runNow->setEnabled(on);
}

RetentionRule RetentionDialog::Rule() const
{
    RetentionRule rule;
    // An unticked box gives amount 0, which the spin box itself cannot (its range starts at 1).
    // The unit and the exceptions are read even then, so switching the rule off does not lose
    // them.
    rule.amount = m_on->isChecked() ? m_amount->value() : 0;
    rule.unit = RetentionRule::Unit(m_unit->currentData().toInt());
    rule.keepImportant = m_keepImportant->isChecked();
    rule.keepTag = m_keepTag->currentData().toString();
    return rule;
}

} // namespace kp
