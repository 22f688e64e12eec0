#pragma once
// The archive's tags and tag rules: each tag with its colour (changed here,
// or the tag deleted from every call), and the rules "calls from NUMBER get
// TAG", which archiving applies to new calls and Apply Now to the calls
// already there. Every change is written at once.

#include <QDialog>
#include <QSqlDatabase>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kp {

class TagRulesDialog : public QDialog {
    Q_OBJECT
public:
    TagRulesDialog(QSqlDatabase& db, QWidget* parent = nullptr);

    QListWidget* Tags() const { return m_tags; }
    QListWidget* Rules() const { return m_rules; }
    QLineEdit* NumberField() const { return m_number; }
    QComboBox* RuleTag() const { return m_ruleTag; }
    QPushButton* AddRuleButton() const { return m_addRule; }
    QPushButton* ApplyNowButton() const { return m_applyNow; }
    QLabel* StatusLabel() const { return m_status; }

    // On a server only some roles may delete a tag: the button is off then,
    // its tooltip saying why.
    void SetTagDeletion(bool allowed, const QString& whyNot);

    // Whether tags were changed (the page shows them again).
    bool Changed() const { return m_changed; }

public slots:
    void OnAddRule();
    void OnRemoveRule();
    void OnApplyNow();
    void OnTagColour();
    void OnDeleteTag();

private:
    void Fill();
    void Report(const QString& error);

    QSqlDatabase& m_db;
    bool m_changed = false;
    QListWidget* m_tags = nullptr;
    QListWidget* m_rules = nullptr;
    QLineEdit* m_number = nullptr;
    QComboBox* m_ruleTag = nullptr;
    QPushButton* m_addRule = nullptr;
    QPushButton* m_applyNow = nullptr;
    QPushButton* m_deleteTag = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace kp
