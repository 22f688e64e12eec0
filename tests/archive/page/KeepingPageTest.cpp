// Keeping calls on the Archive page as a user does it: tags set on several
// calls at once from the list's menu and keys, shown as chips and found by
// the tag filter and the search; protection with a reason, its lock and
// filter, and Delete leaving protected calls alone; and the retention rule
// of one year over calls of three years: the preview, the confirmation, the
// report, and the daily run.
#include "support/ArchiveTestSupport.h"

#include "archive/ArchiveReader.h"
#include "archive/ArchiveTags.h"
#include "archive/page/ArchiveKeeping.h"
#include "archive/page/ArchivePage.h"
#include "archive/page/RetentionDialog.h"
#include "archive/page/RetentionRun.h"
#include "archive/page/TagRulesDialog.h"
#include "settings/Settings.h"
#include "ui/Seams.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace archivetest;
using kp::archive::ArchiveColProtected;
using kp::archive::ArchiveColTags;
using kp::archive::ArchiveTableModel;

namespace {

// Stands in for the user: the code under test asks through these methods and gets a prepared reply
// at once, with no window waiting. The defaults refuse (No, Rejected, no folder), so a test must
// ask for a deletion explicitly. The string lists grow through a whole test, so indexes and sizes
// checked later count from its start.
class KeepingSeams : public kp::UserSeams {
public:
    QMessageBox::StandardButton ShowMessage(QWidget*, const QString&, const QString& text, QMessageBox::Icon,
                                            QMessageBox::StandardButtons) override
    {
        messages << text;
        return QMessageBox::Ok;
    }
    // Returns the prepared answer whatever buttons were offered and whichever was the default;
    // only the text is kept for checking.
    QMessageBox::StandardButton AskQuestion(QWidget*, const QString&, const QString& text, QMessageBox::Icon,
                                            QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        questions << text;
        return answer;
    }
    QString BrowseForFolder(QWidget*, const QString&, const QString&) override { return {}; }
    QString OpenFile(QWidget*, const QString&, const QString&, const QString&, const QString&) override { return {}; }
    bool StartProgram(const QString&, const QStringList&) override { return false; }
    // Plays a user who fills in the field and confirms. It overwrites any suggested text and
    // returns true even when typed is empty, so an empty entry is not a cancel.
    bool AskText(QWidget*, const QString&, const QString& label, QString* text) override
    {
        labels << label;
        *text = typed;
        return true;
    }
    // The dialog is not executed: the handler works its widgets directly and its return value
    // counts as the dialog's result. Without a handler the dialog is rejected, since calling an
    // empty std::function would throw.
    int RunDialog(QDialog& dialog) override { return dialogs ? dialogs(dialog) : QDialog::Rejected; }

    QStringList messages;
    QStringList questions;
    QStringList labels;
    QMessageBox::StandardButton answer = QMessageBox::No;
    QString typed;
    std::function<int(QDialog&)> dialogs;
};

// Gives each test a temporary folder for card, archive and settings. Pages are locals of the test
// body, so they are destroyed before TearDown takes the seams and the settings away.
class KeepingPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_archive = m_temp.filePath(QStringLiteral("archive")) + QLatin1Char('/');
        // Set before the test body first uses CSettings, so that settings and data looked up
        // through these variables land in the temporary folder and not in the user's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_temp.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_temp.filePath(QStringLiteral("data"))));
        kp::SetSeamsForTests(&m_seams);
    }
    void TearDown() override
    {
        kp::SetSeamsForTests(nullptr);
        // Drops the settings so the next test starts without them. The tests use the same delete
        // to play a restart, which relies on the next GetInstance() building a new object.
        delete CSettings::GetInstance();
    }

    // Calls on the given days at 10:00, each with a recording of its own.
    void ArchiveCallsOn(const QList<QDate>& days)
    {
        Card card(m_temp.filePath(QStringLiteral("card")));
        int n = 0;
        for (const QDate& day : days) {
            // The counter gives each call its own file name and content: the first day becomes
            // rec0.wav with Content(0), the second rec1.wav with Content(1).
            CallRecord call = MakeCall(n, QByteArray("rec") + QByteArray::number(n) + ".wav");
            call.setDateTime(day.year(), day.month(), day.day(), 10, 0);
            // Cleared on each call, so importance plays no part in what the retention rule picks,
            // whatever MakeCall sets.
            call.setImportant(false);
            card.Add(call, Content(n));
            ++n;
        }
        ASSERT_TRUE(card.Write());
        // The count must match exactly: a call skipped on the way in would shift the row numbers
        // the tests rely on.
        ASSERT_EQ(card.ArchiveInto(m_archive).added, int(days.size()));
    }
    // The folder is set before OnInitDialog so that the page starts on this archive. The window is
    // then shown and made active because the tests send key presses to its list, and focus and
    // shortcuts need an active window.
    void Open(kp::ArchivePage& page)
    {
        page.SetArchiveFolder(m_archive);
        page.OnInitDialog();
        page.resize(1100, 420);
        page.show();
        QApplication::setActiveWindow(&page);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    }
    // Replaces the selection with the given rows, which are display rows, newest call first. Each
    // select() adds to the one before, so {0, 2} leaves row 1 out. NoUpdate moves the current cell
    // without touching that selection. The list must not be empty, as rows.first() is read.
    static void SelectRows(kp::ArchivePage& page, const QList<int>& rows)
    {
        page.List()->clearSelection();
        for (const int row : rows)
            page.List()->selectionModel()->select(page.Model().index(row, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
        page.List()->selectionModel()->setCurrentIndex(page.Model().index(rows.first(), 4),
                                                       QItemSelectionModel::NoUpdate);
    }
    // A cell without a value gives an invalid QVariant, which becomes an empty string; comparing
    // with QString() therefore means nothing is shown there.
    static QString Cell(kp::ArchivePage& page, int row, int column, int role = Qt::DisplayRole)
    {
        return page.Model().data(page.Model().index(row, column), role).toString();
    }
    // Calls ContextMenu() first so that the ticks belong to the present selection. Callers fetch
    // the action again after a change of selection or tags instead of keeping an old pointer.
    // Returns null when no tag has that name.
    static QAction* TagAction(kp::ArchivePage& page, const QString& name)
    {
        page.Keeping().ContextMenu();
        for (QAction* action : page.Keeping().TagsMenu()->actions()) {
            if (action->text() == name)
                return action;
        }
        return nullptr;
    }

    QTemporaryDir m_temp;
    QString m_archive;
    KeepingSeams m_seams;
};

// The steps build on each other: Urgent goes to rows 0 and 2 and ends on row 2 alone, rows 1 and 2
// become protected, and Delete then removes only row 0. Moving a step changes the row numbers and
// question counts after it.
TEST_F(KeepingPageTest, TagsAndProtectionAreSetOnTheSelectedCallsAndShown)
{
    const QDate today = QDate::currentDate();
    ArchiveCallsOn({today.addDays(-3), today.addDays(-2), today.addDays(-1)});
    kp::ArchivePage page;
    Open(page);
    ASSERT_EQ(page.Model().rowCount(), 3); // newest first: rows 0, 1, 2 are days -1, -2, -3

    // A new tag for two calls at once; the selection stays.
    SelectRows(page, {0, 2});
    // Must be set before the trigger, because the tag's name is asked for and answered inside
    // trigger().
    m_seams.typed = QStringLiteral("Urgent");
    page.Keeping().ContextMenu();
    QAction* newTag = page.Keeping().TagsMenu()->findChild<QAction*>(QStringLiteral("archiveNewTag"));
    ASSERT_TRUE(newTag);
    newTag->trigger();
    EXPECT_TRUE(m_seams.labels.value(0).contains(QStringLiteral("2 call(s)"))) << qPrintable(m_seams.labels.value(0));
    EXPECT_EQ(Cell(page, 0, ArchiveColTags), QStringLiteral("Urgent"));
    EXPECT_EQ(Cell(page, 1, ArchiveColTags), QString());
    EXPECT_EQ(Cell(page, 2, ArchiveColTags), QStringLiteral("Urgent"));
    // Tagging must not cost the user the selection, and the next check of the menu's tick still
    // works on these two rows.
    EXPECT_EQ(page.List()->selectionModel()->selectedRows().size(), 2);
    const QVariantList chips =
        page.Model().data(page.Model().index(0, ArchiveColTags), ArchiveTableModel::TagsRole).toList();
    ASSERT_EQ(chips.size(), 1);
    // Entry 1 of a chip is its colour; the first tag made gets the first default colour.
    EXPECT_EQ(chips[0].toStringList().value(1), kp::archive::DefaultTagColour(0));

    // Ticked in the menu when every selected call has it; a second tag by
    // the menu; unticking takes it off them all.
    QAction* urgent = TagAction(page, QStringLiteral("Urgent"));
    ASSERT_TRUE(urgent);
    EXPECT_TRUE(urgent->isChecked());
    SelectRows(page, {0, 1});
    urgent = TagAction(page, QStringLiteral("Urgent"));
    EXPECT_FALSE(urgent->isChecked()) << "only one of them has it";
    // With a mixed selection the action adds the tag: row 0 keeps it and row 1 gains it. Only when
    // all selected calls have it does the action take it away, as the next trigger shows.
    urgent->trigger(); // gives it to both
    EXPECT_EQ(Cell(page, 1, ArchiveColTags), QStringLiteral("Urgent"));
    TagAction(page, QStringLiteral("Urgent"))->trigger(); // now both have it: off both
    EXPECT_EQ(Cell(page, 0, ArchiveColTags), QString());
    EXPECT_EQ(Cell(page, 2, ArchiveColTags), QStringLiteral("Urgent"));

    // The tag filter beside the others, and the search.
    QComboBox* tagFilter = page.TagFilter();
    // Entry 0 lets every call through and entry 1 is Urgent, which only row 2 still has.
    ASSERT_EQ(tagFilter->count(), 2);
    tagFilter->setCurrentIndex(1);
    EXPECT_EQ(page.Model().rowCount(), 1);
    // Back to all calls first, so that the search alone accounts for the single row found next.
    tagFilter->setCurrentIndex(0);
    // Three capitals of a longer name: the search must look in the tags, match a part and ignore
    // case.
    page.SearchField()->setText(QStringLiteral("URG"));
    page.ApplyFilterNow();
    EXPECT_EQ(page.Model().rowCount(), 1);
    page.SearchField()->clear();
    page.ApplyFilterNow();
    ASSERT_EQ(page.Model().rowCount(), 3);

    // Ctrl+L protects the selection with a reason; the lock and its tooltip.
    SelectRows(page, {1, 2});
    page.List()->setFocus();
    // Replaces the tag name typed earlier, since the reason for the protection comes through the
    // same AskText.
    m_seams.typed = QStringLiteral("legal hold");
    QTest::keyClick(page.List(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(page.Model().data(page.Model().index(1, ArchiveColProtected), ArchiveTableModel::PictureRole).toInt(),
              ArchiveTableModel::kLockPicture);
    EXPECT_EQ(Cell(page, 1, ArchiveColProtected, Qt::ToolTipRole), QStringLiteral("Protected: legal hold"));
    EXPECT_FALSE(page.Model().data(page.Model().index(1, ArchiveColProtected), Qt::DecorationRole).isNull());
    EXPECT_EQ(Cell(page, 0, ArchiveColProtected, Qt::ToolTipRole), QString());
    // A look at the page (KP_KEEPING_SHOTS=folder), with the lock and chips.
    if (const QByteArray shots = qgetenv("KP_KEEPING_SHOTS"); !shots.isEmpty())
        page.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/keeping-page.png"));
    page.ProtectedFilter()->setChecked(true);
    EXPECT_EQ(page.Model().rowCount(), 2);
    // Taken off again so that rows 0 to 2 are all three calls in the steps below.
    page.ProtectedFilter()->setChecked(false);

    // Ctrl+T opens the tags of the selection.
    SelectRows(page, {0});
    page.List()->setFocus();
    QTest::keyClick(page.List(), Qt::Key_T, Qt::ControlModifier);
    // This line is reached with the menu still open, so the shortcut must show it without waiting
    // for it to close.
    EXPECT_TRUE(page.Keeping().TagsMenu()->isVisible());
    // An open popup takes the keyboard, so it is closed before the Delete key is sent.
    page.Keeping().TagsMenu()->close();

    // Delete on all three: the protected two stay, the question says so.
    SelectRows(page, {0, 1, 2});
    page.List()->setFocus();
    m_seams.answer = QMessageBox::Yes;
    QTest::keyClick(page.List(), Qt::Key_Delete);
    // The first question of the whole test: neither tagging nor protecting asked for a
    // confirmation.
    ASSERT_EQ(m_seams.questions.size(), 1);
    EXPECT_TRUE(m_seams.questions[0].startsWith(QStringLiteral("2 of the 3 selected calls are protected")))
        << qPrintable(m_seams.questions[0]);
    EXPECT_EQ(page.Model().rowCount(), 2);
    // Counted in the database as well, so a row merely hidden from the list would not pass for a
    // deleted call.
    EXPECT_EQ(RawDatabase(m_archive).Count(), 2);
    // Only protected calls left selected: nothing to ask, nothing deleted.
    SelectRows(page, {0, 1});
    page.OnDelete();
    // The answer is still Yes, so the calls survive because no question came, and the user gets a
    // message instead.
    EXPECT_EQ(m_seams.questions.size(), 1);
    EXPECT_TRUE(m_seams.messages.value(0).contains(QStringLiteral("protected")))
        << qPrintable(m_seams.messages.value(0));
    EXPECT_EQ(RawDatabase(m_archive).Count(), 2);

    // Unprotect from the menu.
    page.Keeping().ContextMenu();
    // The selection is still the two protected calls, so there is something to unprotect and
    // nothing left to protect.
    ASSERT_TRUE(page.Keeping().UnprotectAction()->isEnabled());
    EXPECT_FALSE(page.Keeping().ProtectAction()->isEnabled());
    page.Keeping().UnprotectAction()->trigger();
    EXPECT_EQ(Cell(page, 0, ArchiveColProtected, Qt::ToolTipRole), QString());
}

TEST_F(KeepingPageTest, AOneYearRuleOverThreeYearsAsksFirstThenRunsDaily)
{
    const QDate today = QDate::currentDate();
    // Three years of calls: two older than a year, one of them protected.
    ArchiveCallsOn(
        {today.addYears(-3), today.addYears(-2), today.addDays(-400), today.addMonths(-6), today.addDays(-2)});
    kp::ArchivePage page;
    Open(page);
    // Newest first, the rows are 2 days, 6 months, 400 days, 2 years and 3 years old. The last
    // three are over a year old; protecting row 3 leaves two for the rule to delete.
    ASSERT_EQ(page.Model().rowCount(), 5);
    SelectRows(page, {3}); // the two-year-old call
    // The reason may be empty: the call is protected all the same, as the preview's count of 2
    // shows.
    m_seams.typed = QString();
    page.Keeping().OnProtect();

    // The dialog: a year, Run Now; the preview is declined first.
    m_seams.dialogs = [](QDialog& dialog) {
        auto* retention = qobject_cast<kp::RetentionDialog*>(&dialog);
        if (!retention)
            return int(QDialog::Rejected);
        EXPECT_FALSE(retention->OnBox()->isChecked()) << "off by default";
        EXPECT_FALSE(retention->AmountBox()->isEnabled());
        retention->OnBox()->setChecked(true);
        retention->AmountBox()->setValue(1);
        retention->KeepImportantBox()->setChecked(false);
        // The unit is found by its data, so neither the order of the entries nor their wording
        // matters here.
        retention->UnitBox()->setCurrentIndex(
            retention->UnitBox()->findData(int(kp::archive::RetentionRule::Unit::Years)));
        if (const QByteArray shots = qgetenv("KP_KEEPING_SHOTS"); !shots.isEmpty())
            retention->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/retention-dialog.png"));
        return int(kp::RetentionDialog::RunNow);
    };
    m_seams.answer = QMessageBox::No;
    page.OnRetention();
    ASSERT_EQ(m_seams.questions.size(), 1);
    const QString preview = m_seams.questions[0];
    EXPECT_TRUE(preview.contains(QStringLiteral("older than 1 year(s)"))) << qPrintable(preview);
    EXPECT_TRUE(preview.contains(QStringLiteral("delete 2 call(s)"))) << qPrintable(preview);
    // The protected call lies between these two dates, so the dates alone would not show that it
    // is spared; the count of 2 does.
    const QDate oldest = today.addYears(-3);
    const QDate newest = today.addDays(-400);
    EXPECT_TRUE(
        preview.contains(QStringLiteral("oldest from %1 10:00").arg(oldest.toString(QStringLiteral("yyyy/MM/dd")))))
        << qPrintable(preview);
    EXPECT_TRUE(
        preview.contains(QStringLiteral("newest from %1 10:00").arg(newest.toString(QStringLiteral("yyyy/MM/dd")))))
        << qPrintable(preview);
    EXPECT_EQ(RawDatabase(m_archive).Count(), 5);
    // The rule is stored although its run was declined: amount 1 and unit Years become 1y. The
    // second round below relies on this, as its handler sets nothing in the dialog.
    EXPECT_EQ(CSettings::GetInstance()->GetArchiveRetention().olderThan, QStringLiteral("1y"));

    // Confirmed: deleted, reported on the page and in a message.
    m_seams.dialogs = [](QDialog&) { return int(kp::RetentionDialog::RunNow); };
    m_seams.answer = QMessageBox::Yes;
    page.OnRetention();
    // Asked a second time, because a declined preview does not count as a confirmation.
    ASSERT_EQ(m_seams.questions.size(), 2);
    // Five less two: the protected call, the half-year-old one and the one from two days ago
    // remain.
    EXPECT_EQ(RawDatabase(m_archive).Count(), 3);
    EXPECT_EQ(page.Model().rowCount(), 3);
    EXPECT_TRUE(page.StatusLabel()->text().startsWith(QStringLiteral("Retention: deleted 2 call(s)")))
        << qPrintable(page.StatusLabel()->text());
    EXPECT_TRUE(m_seams.messages.contains(page.StatusLabel()->text()));
    EXPECT_TRUE(ArchiveProblems(m_archive).isEmpty());
    const ArchiveRetentionSettings after = CSettings::GetInstance()->GetArchiveRetention();
    EXPECT_FALSE(after.confirmedRule.isEmpty());
    ASSERT_TRUE(after.lastRun.isValid());

    // The daily run, after a restart (the confirmation comes back from
    // config.xml): not within a day of the last; a day on it runs the
    // confirmed rule without asking.
    delete CSettings::GetInstance();
    CSettings::GetInstance()->Load();
    ASSERT_EQ(CSettings::GetInstance()->GetArchiveRetention(), after);
    QDateTime now = after.lastRun.addSecs(3600);
    kp::RetentionSchedule schedule(&page);
    schedule.SetArchiveFolder(m_archive);
    // The clock reads now by reference, so assigning to it moves the schedule's time. It is
    // declared before the schedule and so outlives it.
    schedule.SetClock([&now] { return now; });
    EXPECT_FALSE(schedule.CheckNow());
    // In 200 days the half-year-old call is over 380 days old and falls under the rule, while the
    // one from two days ago is only 202 days old and stays.
    now = QDateTime(today.addDays(200), QTime(12, 0));
    QList<kp::RetentionReport> reports;
    QObject::connect(&schedule, &kp::RetentionSchedule::ran,
                     [&reports](const kp::RetentionReport& r) { reports << r; });
    ASSERT_TRUE(schedule.CheckNow());
    // The report is there as soon as CheckNow() returns, so no event loop has to run before it is
    // checked.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(m_seams.questions.size(), 2) << "the confirmed rule does not ask again";
    EXPECT_EQ(reports[0].outcome, kp::RetentionReport::Outcome::Done);
    EXPECT_EQ(reports[0].deleted, 1) << "the half-year-old call is a year old by then";
    EXPECT_EQ(RawDatabase(m_archive).Count(), 2);

    // A changed rule asks again before it deletes.
    ArchiveRetentionSettings changed = CSettings::GetInstance()->GetArchiveRetention();
    // The unprotected call left is over 200 days old by the schedule's clock, so this rule has
    // something to delete and the No below really decides.
    changed.olderThan = QStringLiteral("1d");
    CSettings::GetInstance()->SetArchiveRetention(changed);
    // Two days clear the wait of a day since the run just made.
    now = now.addDays(2);
    m_seams.answer = QMessageBox::No;
    // True means that a run was due, not that it deleted anything; the outcome in the report tells
    // the two apart.
    ASSERT_TRUE(schedule.CheckNow());
    EXPECT_EQ(m_seams.questions.size(), 3);
    EXPECT_EQ(reports.last().outcome, kp::RetentionReport::Outcome::Declined);
    EXPECT_EQ(RawDatabase(m_archive).Count(), 2);
}

TEST_F(KeepingPageTest, TagRulesTagTheCallsFromANumberAndTagsChangeColourOrGo)
{
    const QDate today = QDate::currentDate();
    ArchiveCallsOn({today.addDays(-3), today.addDays(-2), today.addDays(-1)}); // callers 7000000..7000002
    kp::ArchivePage page;
    Open(page);
    m_seams.answer = QMessageBox::Yes;
    // Serves two dialogs, one inside the other: OnTagColour() opens the colour dialog through the
    // same seam, which calls this handler again while the rules dialog is still being worked.
    m_seams.dialogs = [](QDialog& dialog) {
        if (auto* colour = qobject_cast<QColorDialog*>(&dialog)) {
            colour->setCurrentColor(QColor(QStringLiteral("#123456")));
            // QColorDialog settles its selected colour when it is accepted, so returning Accepted
            // alone would not be enough.
            colour->accept();
            return int(QDialog::Accepted);
        }
        auto* rules = qobject_cast<kp::TagRulesDialog*>(&dialog);
        if (!rules)
            return int(QDialog::Rejected);
        // Typed with a plus and a space, yet the rule reads 7000001: the number is reduced to its
        // digits before it is kept.
        rules->NumberField()->setText(QStringLiteral("+700 0001"));
        // No tag exists yet, so adding the rule must also create Supplier.
        rules->RuleTag()->setCurrentText(QStringLiteral("Supplier"));
        rules->AddRuleButton()->click();
        EXPECT_EQ(rules->Rules()->count(), 1);
        EXPECT_EQ(rules->Rules()->item(0)->text(), QStringLiteral("Calls from 7000001 get Supplier"));
        rules->NumberField()->setText(QStringLiteral("Müller"));
        rules->AddRuleButton()->click();
        EXPECT_EQ(rules->Rules()->count(), 1) << "not a number";
        EXPECT_FALSE(rules->StatusLabel()->text().isEmpty());
        rules->ApplyNowButton()->click();
        if (const QByteArray shots = qgetenv("KP_KEEPING_SHOTS"); !shots.isEmpty())
            rules->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/tag-rules-dialog.png"));
        // The callers are 7000000 to 7000002, so the rule matches one of the three archived calls.
        EXPECT_EQ(rules->StatusLabel()->text(), QStringLiteral("The rules gave 1 archived call(s) a tag."));
        rules->Tags()->setCurrentRow(0);
        rules->OnTagColour();
        return int(QDialog::Accepted);
    };
    page.Keeping().ContextMenu();
    ASSERT_TRUE(page.Keeping().TagRulesAction()->isEnabled());
    page.Keeping().TagRulesAction()->trigger();
    // Row 1 is the call from 7000001 (newest first).
    EXPECT_EQ(Cell(page, 1, ArchiveColTags), QStringLiteral("Supplier"));
    const QVariantList chips =
        page.Model().data(page.Model().index(1, ArchiveColTags), ArchiveTableModel::TagsRole).toList();
    ASSERT_EQ(chips.size(), 1);
    EXPECT_EQ(chips[0].toStringList().value(1), QStringLiteral("#123456"));
    // The page has picked up the new tag by itself; the test has not called Reload().
    ASSERT_EQ(page.TagFilter()->count(), 2);
    EXPECT_EQ(page.TagFilter()->itemText(1), QStringLiteral("Supplier"));

    // A new call from the number gets the tag when archived.
    Card card(m_temp.filePath(QStringLiteral("card2")));
    CallRecord again = MakeCall(9, QByteArray("rec9.wav"));
    // Given the rule's number in plain digits. The page takes no part in archiving this card, so
    // the rule must be applied while the call is taken in.
    again.setCallerNumber("7000001");
    card.Add(again, Content(9));
    ASSERT_TRUE(card.Write());
    ASSERT_EQ(card.ArchiveInto(m_archive).added, 1);
    page.TagFilter()->setCurrentIndex(1);
    // The call was archived behind the page's back, so the list has to be read again before it can
    // show up.
    page.Reload();
    EXPECT_EQ(page.Model().rowCount(), 2);

    // The tag filter and the Protected box come back in the next run.
    page.ProtectedFilter()->setChecked(true);
    // The filters narrow together: two calls carry Supplier, but none of them is protected.
    EXPECT_EQ(page.Model().rowCount(), 0);
    // Unticked before saving, so the tag alone limits the list of the page opened next.
    page.ProtectedFilter()->setChecked(false);
    CSettings::GetInstance()->Save();
    delete CSettings::GetInstance();
    CSettings::GetInstance()->Load();
    EXPECT_EQ(CSettings::GetInstance()->GetArchivePage().tag, QStringLiteral("Supplier"));
    {
        kp::ArchivePage again;
        Open(again);
        EXPECT_EQ(again.TagFilter()->currentText(), QStringLiteral("Supplier"));
        // Two of the four calls: the restored filter is in force from the start, not just shown in
        // the box.
        EXPECT_EQ(again.Model().rowCount(), 2);
    }

    // Deleting the tag takes it off every call; the filter follows.
    m_seams.dialogs = [](QDialog& dialog) {
        if (auto* rules = qobject_cast<kp::TagRulesDialog*>(&dialog)) {
            rules->Tags()->setCurrentRow(0);
            rules->OnDeleteTag();
            EXPECT_EQ(rules->Tags()->count(), 0);
            EXPECT_EQ(rules->Rules()->count(), 0) << "its rules went with it";
        }
        return int(QDialog::Accepted);
    };
    page.Keeping().TagRulesAction()->trigger();
    // Only the entry that lets every call through is left.
    EXPECT_EQ(page.TagFilter()->count(), 1);
    // The page was still filtering on Supplier when the tag went, so it has to fall back to all
    // calls: the first three and the one from the second card.
    EXPECT_EQ(page.Model().rowCount(), 4) << "the filter of a deleted tag lets every call through";
}

} // namespace
