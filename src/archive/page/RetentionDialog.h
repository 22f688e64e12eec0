#pragma once
// The retention rule's dialog on the Archive page: "delete calls older than
// N days, months or years" (off by default) and its exceptions. Protected
// calls are always kept; calls marked important on the card and calls with
// a chosen tag may be.

#include "archive/ArchiveRetention.h"
#include "archive/Tag.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

namespace kp {

class RetentionDialog : public QDialog {
    Q_OBJECT
public:
    // Run Now: accepted, and the rule is to run at once.
    static constexpr int RunNow = 2;

    RetentionDialog(const archive::RetentionRule& rule, const QList<archive::Tag>& tags, QWidget* parent = nullptr);

    archive::RetentionRule Rule() const;

    QCheckBox* OnBox() const { return m_on; }
    QSpinBox* AmountBox() const { return m_amount; }
    QComboBox* UnitBox() const { return m_unit; }
    QCheckBox* KeepImportantBox() const { return m_keepImportant; }
    QComboBox* KeepTagBox() const { return m_keepTag; }
    QPushButton* RunNowButton() const { return m_runNow; }

private:
    void UpdateEnabled();

    QCheckBox* m_on = nullptr;
    QSpinBox* m_amount = nullptr;
    QComboBox* m_unit = nullptr;
    QCheckBox* m_keepImportant = nullptr;
    QComboBox* m_keepTag = nullptr;
    QPushButton* m_runNow = nullptr;
};

} // namespace kp
