// The program as a keyboard and a screen reader see it, on the offscreen
// platform: every control of every page named in the accessible tree (Qt's
// own, in-process), the list pictures named by their tooltips, links that
// can be activated, the position slider in seconds, and every action of the
// pages reached by keys alone.
#include "app/AppTestSupport.h"
#include "app/TestCardSources.h"
#include "support/QStringPrinter.h"

#include "about/AboutDlg.h"
#include "app/ArchiveHooks.h"
#include "app/KovSDRecorderDlg.h"
#include "app/KovTabCtrl.h"
#include "archive/page/ArchivePage.h"
#include "calllog/page/CallDetailsCtrl.h"
#include "calllog/page/CallLogDlg.h"
#include "DemoCard.h"
#include "settings/Settings.h"
#include "ui/AppMainWindow.h"
#include "ui/DayField.h"
#include "ui/HyperLink.h"
#include "ui/ProgressWnd.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <QUrl>

#include <algorithm>

using apptest::WaitFor;

namespace {

// Answers every question with its default and remembers what was opened.
class AnsweringSeams final : public kp::UserSeams {
public:
    // The object installs itself for as long as it lives. The fixture holds it as a member, so it
    // is in place before SetUp builds the window, and the destructor withdraws the pointer before
    // the storage goes.
    AnsweringSeams() { kp::SetSeamsForTests(this); }
    ~AnsweringSeams() override { kp::SetSeamsForTests(nullptr); }

    QMessageBox::StandardButton ShowMessage(QWidget*, const QString&, const QString& text, QMessageBox::Icon,
                                            QMessageBox::StandardButtons) override
    {
        // Messages and questions go into the same list, so a count of exactly one, as
        // ArchiveTheCard checks, also fails when a question was asked on the way.
        messages << text;
        return QMessageBox::Ok;
    }
    QMessageBox::StandardButton AskQuestion(QWidget*, const QString&, const QString& text, QMessageBox::Icon,
                                            QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        messages << text;
        // EveryArchiveActionHasItsKey relies on this No: it presses Delete with a row selected and
        // afterwards still expects as many archived rows as the card has calls.
        return QMessageBox::No;
    }
    QString BrowseForFolder(QWidget*, const QString&, const QString&) override { return {}; }
    QString OpenFile(QWidget*, const QString&, const QString&, const QString&, const QString&) override { return {}; }
    bool StartProgram(const QString&, const QStringList& arguments) override
    {
        // Appending a QStringList adds its elements one by one, so the size counts arguments, not
        // programs: one start with one argument gives 1, one start with two gives 2.
        started << arguments;
        return true;
    }
    bool OpenUrl(const QUrl& url) override
    {
        urls << url.toString();
        return true;
    }

    QStringList messages;
    QStringList started;
    QStringList urls;
};

// The roles a user acts on, each of which a screen reader must be able to name.
bool IsInteractive(QAccessible::Role role)
{
    // Graphic is in the list although nobody presses a picture, because one without a name would
    // be silent. Plain text and table cells fall to the default and are not checked by role.
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Link:
    case QAccessible::PageTab:
    case QAccessible::Table:
    case QAccessible::List:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Graphic:
        return true;
    default:
        return false;
    }
}

// Every shown element of the tree below `node` that a screen reader could
// not name, described for the failure message. Cells are looked at by the
// picture test; their rows would only repeat the headings here.
void CollectUnnamed(QAccessibleInterface* node, QStringList* unnamed, int depth = 0)
{
    // A hidden element ends the walk with all that lies below it, so the controls of a page are
    // examined only while that page is shown; callers must switch to it first. child() may return
    // null, which is caught here too, and the depth limit of 40 ends the recursion in a tree that
    // loops.
    if (!node || !node->isValid() || depth > 40 || node->state().invisible)
        return;
    // A name made of blanks counts as no name, since nothing would be spoken for it.
    if (IsInteractive(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty()) {
        // Some accessible elements, such as the single tabs of a tab bar, have no QObject behind
        // them. They are reported with "?" for the class and an empty object name.
        QObject* object = node->object();
        *unnamed << QStringLiteral("%1 %2 \"%3\"")
                        .arg(int(node->role()))
                        .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("?"))
                        .arg(object ? object->objectName() : QString());
    }
    // This stands after the name check on purpose: the table itself must have a name, and just its
    // contents are passed over.
    if (node->role() == QAccessible::Table)
        return;
    for (int i = 0; i < node->childCount(); ++i)
        CollectUnnamed(node->child(i), unnamed, depth + 1);
}

// Each test gets its own demo card, fake mount table and window, all under paths from m_env. m_env
// and m_seams are declared before m_window and so outlive it, even if TearDown did not reset it
// first.
class AccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_card = m_env.Path("card");
        // A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown,
        // which therefore has to cope with m_window being null.
        ASSERT_TRUE(kp::MakeDemoCard(m_card));
        // The text has the form of Linux's /proc/self/mountinfo: a root file system, then a tmpfs
        // whose mount point is the card folder. That line is what ties the fake sources to m_card.
        // The path is written as it is, while the kernel would write a space as \040, so it is
        // expected to hold no blanks.
        apptest::WriteFile(m_env.Path("mountinfo"),
                           "20 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n100 20 0:100 / " +
                               QFile::encodeName(m_card) + " rw,relatime shared:2 - tmpfs tmpfs rw\n");
        m_window = std::make_unique<CKovSDRecorderDlg>(apptest::FakeCardSources(m_env.Path("mountinfo")));
        kp::SetAppMainWindow(m_window.get());
        m_window->OnInitDialog();
        m_window->activateWindow();
        // Without an active window QApplication::focusWidget() is null, and PressKey would have no
        // widget to send its keys to.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        // Update Firmware is a key like any other here, not a download.
        CallLog().SetCommandHandler(CCallLogDlg::Command::UpdateFirmware, [this](CCallLogDlg&) { ++m_updates; });
    }
    void TearDown() override
    {
        // The global pointer is cleared while the window still exists, then the window is
        // destroyed, and the settings object goes last, so nothing is left pointing at a window
        // that has gone.
        kp::SetAppMainWindow(nullptr);
        m_window.reset();
        delete CSettings::GetInstance();
    }

    CKovTabCtrl& Tabs() const { return *m_window->TabCtrl(); }
    CCallLogDlg& CallLog() const { return *Tabs().CallLogPageObject(); }
    kp::ArchivePage& Archive() const { return *Tabs().ArchivePageObject(); }

    void ShowPage(int index)
    {
        // The page changes through the tab strip, as a click would do it, so the page constants
        // have to equal the tab indices. Events are processed before returning so that the caller
        // sees the new page laid out and shown.
        Tabs().TabStrip()->setCurrentIndex(index);
        QCoreApplication::processEvents();
    }

    // Archives the card's calls, so that the Archive page lists them.
    void ArchiveTheCard()
    {
        CArchiveHooks* hooks = m_window->findChild<CArchiveHooks*>();
        ASSERT_NE(hooks, nullptr);
        // With nothing selected the action takes the whole card; tests that call this helper then
        // wait for as many archive rows as there are calls.
        CallLog().List().clearSelection();
        hooks->ArchiveCallsAction()->trigger();
        // The message list is not emptied, so this works once per test and before anything else
        // has reported a message. The assertion leaves just this helper; the calling test runs on
        // after a failure.
        ASSERT_EQ(m_seams.messages.size(), 1);
    }

    static void PressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The key goes to whichever widget has the focus, as from a real keyboard, so a test has
        // to set the focus before its first key. Sending it to a fixed widget would hide a
        // shortcut that does not work from where the user is.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(key), modifiers);
        // This handles what the key has already queued. A mnemonic's click is finished by a timer
        // a little later, which is why tests of buttons wait for the clicked signal as well.
        QCoreApplication::processEvents();
    }

    apptest::XdgEnvironment m_env;
    AnsweringSeams m_seams;
    QString m_card;
    std::unique_ptr<CKovSDRecorderDlg> m_window;
    int m_updates = 0;
};

TEST_F(AccessTest, EveryControlOnEveryPageHasANameAScreenReaderSpeaks)
{
    // The archive is filled first so that the Archive page is walked with calls in its list.
    ArchiveTheCard();
    for (const int page : {CKovTabCtrl::kCallLogPage, CKovTabCtrl::kAboutPage, CKovTabCtrl::kArchivePage}) {
        ShowPage(page);
        if (page == CKovTabCtrl::kArchivePage) {
            // The clear buttons show only with text in their fields.
            Archive().SearchField()->setText(QStringLiteral("0"));
            Archive().FromField()->SetDate(QDate(2025, 1, 1));
            QCoreApplication::processEvents();
        }
        QStringList unnamed;
        CollectUnnamed(QAccessible::queryAccessibleInterface(m_window.get()), &unnamed);
        // Comparing with an empty list, rather than testing a flag, makes a failure print the
        // role, class and object name of each element found.
        EXPECT_EQ(unnamed, QStringList()) << "page " << page;
    }

    // The progress window of long work: its bar named by the work, its
    // status beside it.
    {
        CProgressWnd progress(QStringLiteral("Task in progress..."));
        progress.SetStatusText(QStringLiteral("Scanning..."));
        QStringList unnamed;
        CollectUnnamed(QAccessible::queryAccessibleInterface(progress.Window()), &unnamed);
        EXPECT_EQ(unnamed, QStringList()) << "the progress window";
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(
            progress.Window()->findChild<QWidget*>(QStringLiteral("progressBar")));
        // The name stays the title given to the constructor, while the status text goes to the
        // description. Were both in the name, the work would seem to be renamed at each step.
        EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("Task in progress..."));
        EXPECT_EQ(bar->text(QAccessible::Description), QStringLiteral("Scanning..."));
        progress.DestroyWindow();
    }

    // Spoken as one line, without the mnemonic's marker.
    QAccessibleInterface* update =
        QAccessible::queryAccessibleInterface(CallLog().GetDlgItem(CCallLogDlg::IDC_UPDATE_FIRMWARE));
    // The button's text is "&Update\nFirmware", so the ampersand has to be dropped and the line
    // break turned into a space.
    EXPECT_EQ(update->text(QAccessible::Name), QStringLiteral("Update Firmware"));
    // Fields are named by their labels.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(CallLog().GetDlgItem(CCallLogDlg::IDC_CALL_LOCATION))
                  ->text(QAccessible::Name),
              QStringLiteral("Call Location"));
    // The inner edit is asked, not the DayField around it, because the edit is what holds the
    // focus when the user is in the field.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Archive().FromField()->Edit())->text(QAccessible::Name),
              QStringLiteral("From"));
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(CallLog().GetDlgItem(CCallLogDlg::IDC_BROWSE))->text(QAccessible::Name),
        QStringLiteral("Select the location the calls are stored"));
}

TEST_F(AccessTest, ListPicturesAreNamedByTheirTooltips)
{
    ArchiveTheCard();
    ShowPage(CKovTabCtrl::kArchivePage);
    // The rows may arrive after the page is shown. Reading the cells sooner could compare an empty
    // or half-filled list.
    ASSERT_TRUE(WaitFor([&] { return Archive().Model().rowCount() == CallLog().Calls().Count(); }));

    const auto picturesSpoken = [](QTableView* list) {
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
        QAccessibleTableInterface* cells = table ? table->tableInterface() : nullptr;
        QSet<QString> spoken;
        // A list without a table interface gives an empty set, which then fails the test for the
        // wanted names instead of passing with no cell looked at.
        if (!cells)
            return spoken;
        for (int row = 0; row < cells->rowCount(); ++row) {
            for (int column = 0; column < 3; ++column) {
                QAccessibleInterface* cell = cells->cellAt(row, column);
                const QString expected = list->model()->index(row, column).data(Qt::ToolTipRole).toString();
                const QString name = cell ? cell->text(QAccessible::Name) : QString();
                // A cell without a tooltip has no picture to name and is not compared. That alone
                // would let a list with no tooltips at all pass, so the names are also gathered
                // and checked against the wanted set.
                if (!expected.isEmpty()) {
                    EXPECT_EQ(name, expected) << row << "," << column;
                }
                spoken.insert(name);
            }
        }
        return spoken;
    };
    const QSet<QString> wanted = {QStringLiteral("Incoming Call"),   QStringLiteral("Outgoing Call"),
                                  QStringLiteral("Unanswered Call"), QStringLiteral("Memo"),
                                  QStringLiteral("Recorded"),        QStringLiteral("Important")};
    const QSet<QString> onCallLog = picturesSpoken(&CallLog().List());
    const QSet<QString> onArchive = picturesSpoken(Archive().List());
    // QSet::contains with a set tests for a subset: the six wanted names must all occur, and other
    // cell names in the first three columns do no harm.
    EXPECT_TRUE(onCallLog.contains(wanted)) << qPrintable(QStringList(onCallLog.begin(), onCallLog.end()).join(','));
    EXPECT_TRUE(onArchive.contains(wanted)) << qPrintable(QStringList(onArchive.begin(), onArchive.end()).join(','));
    // The Call Log list has no tooltip role of its own: its names are the
    // model's tooltips.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&CallLog().List())->text(QAccessible::Name),
              QStringLiteral("Calls"));
}

TEST_F(AccessTest, LinksAreLinksThatOpenAndTheSliderSpeaksSeconds)
{
    ShowPage(CKovTabCtrl::kAboutPage);
    auto* about = static_cast<CAboutDlg*>(Tabs().Page(CKovTabCtrl::kAboutPage));
    for (CXHyperLink* link : about->Links()) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(link);
        EXPECT_EQ(node->role(), QAccessible::Link);
        EXPECT_TRUE(node->state().linked);
        EXPECT_EQ(node->text(QAccessible::Name), link->WindowText());
        QAccessibleActionInterface* actions = node->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_FALSE(m_seams.urls.isEmpty());
        // The link's address goes through the same parsing and printing as the one the seam
        // recorded, so a difference in spelling, such as an added slash or an escaped character,
        // does not count as a wrong address.
        EXPECT_EQ(m_seams.urls.last(), QUrl(link->GetURL(), QUrl::TolerantMode).toString());
    }
    // One address per link: an activation that opened its page twice would pass the check of the
    // last address but fail here.
    EXPECT_EQ(m_seams.urls.size(), about->Links().size());
    // The pictures are pictures, named by what they show.
    QAccessibleInterface* envelope = QAccessible::queryAccessibleInterface(about->GetDlgItem(CAboutDlg::IDC_ENVELOPE));
    EXPECT_EQ(envelope->role(), QAccessible::Graphic);
    EXPECT_EQ(envelope->text(QAccessible::Name), QStringLiteral("E-mail Support"));

    QSlider* slider = Archive().PositionSlider();
    // The slider itself counts milliseconds and its accessible value whole seconds, cut off and
    // not rounded: 9800 is spoken as 9 and 125400 as 125.
    slider->setRange(0, 125400);
    slider->setValue(9800);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(slider);
    ASSERT_NE(node->valueInterface(), nullptr);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Position"));
    EXPECT_EQ(node->valueInterface()->currentValue().toInt(), 9);
    EXPECT_EQ(node->valueInterface()->maximumValue().toInt(), 125);
    EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("9 of 125 seconds"));
    // Setting the value from outside goes the other way, 30 seconds becoming 30000 on the slider.
    // Without the conversion a screen reader's step would move the position by milliseconds.
    node->valueInterface()->setCurrentValue(30);
    EXPECT_EQ(slider->value(), 30000);
}

TEST_F(AccessTest, TabsFollowTheStripAndTheWindowsKeys)
{
    QTabBar* strip = Tabs().TabStrip();
    strip->setFocus(Qt::TabFocusReason);
    PressKey(Qt::Key_Right);
    EXPECT_EQ(Tabs().CurrentPage(), CKovTabCtrl::kAboutPage);
    EXPECT_TRUE(Tabs().Page(CKovTabCtrl::kAboutPage)->isVisible());
    EXPECT_FALSE(CallLog().isVisible());
    EXPECT_TRUE(strip->hasFocus()) << "the strip keeps the focus while the user walks the tabs";
    PressKey(Qt::Key_Right);
    EXPECT_EQ(Tabs().CurrentPage(), CKovTabCtrl::kArchivePage);
    PressKey(Qt::Key_Left);
    PressKey(Qt::Key_Left);
    EXPECT_EQ(Tabs().CurrentPage(), CKovTabCtrl::kCallLogPage);

    // From inside a page: the next page takes the focus; round the ends.
    CallLog().List().setFocus(Qt::TabFocusReason);
    // Each step starts on the page where the one before ended, so their order matters: Call Log to
    // About, About to Archive, round the end to Call Log, back round the start to Archive, then
    // back to About. Qt reports Shift+Tab as Key_Backtab, hence that key in the last step.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        int page;
    } steps[] = {
        {Qt::Key_Tab, Qt::ControlModifier, CKovTabCtrl::kAboutPage},
        {Qt::Key_PageDown, Qt::ControlModifier, CKovTabCtrl::kArchivePage},
        {Qt::Key_Tab, Qt::ControlModifier, CKovTabCtrl::kCallLogPage},
        {Qt::Key_PageUp, Qt::ControlModifier, CKovTabCtrl::kArchivePage},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, CKovTabCtrl::kAboutPage},
    };
    for (const auto& step : steps) {
        PressKey(step.key, step.modifiers);
        EXPECT_EQ(Tabs().CurrentPage(), step.page) << step.key;
        QWidget* page = Tabs().Page(step.page);
        EXPECT_TRUE(page->isVisible());
        // A page may give the focus to one of its controls or keep it itself; both count. Focus
        // left on the hidden page or on the strip does not.
        EXPECT_TRUE(page->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == page)
            << "the new page has the focus, page " << step.page;
    }
}

TEST_F(AccessTest, EveryCallLogActionHasItsKey)
{
    // The full label is compared as well as the key, since the letter after the ampersand is what
    // makes the shortcut: "&Import" answers to Alt+I.
    struct {
        int id;
        const char* text;
        int key;
    } const buttons[] = {
        {CCallLogDlg::IDC_IMPORT, "&Import", Qt::Key_I},
        {CCallLogDlg::IDC_COPY_CALLS, "&Copy Calls", Qt::Key_C},
        {CCallLogDlg::IDC_DELETE_CALLS, "&Delete Calls", Qt::Key_D},
        {CCallLogDlg::IDC_PLAY_CALL, "&Play Call", Qt::Key_P},
        {CCallLogDlg::IDC_UPDATE_FIRMWARE, "&Update\nFirmware", Qt::Key_U},
    };
    for (const auto& button : buttons) {
        auto* control = static_cast<QPushButton*>(CallLog().GetDlgItem(button.id));
        EXPECT_EQ(control->text(), QString::fromUtf8(button.text));
        QSignalSpy clicked(control, &QPushButton::clicked);
        // The focus goes back to the list before each key, so the mnemonic is tried from the same
        // place whatever the previous command did with the focus.
        CallLog().List().setFocus(Qt::TabFocusReason);
        PressKey(button.key, Qt::AltModifier);
        // A mnemonic presses the button as a click would, shown briefly.
        EXPECT_TRUE(WaitFor([&] { return clicked.count() == 1; }, 2000)) << button.text;
    }
    EXPECT_EQ(m_updates, 1);
    // The seam records arguments, so this says that the player was started once with a single
    // argument, and that no other button in the loop started a program with arguments.
    EXPECT_EQ(m_seams.started.size(), 1) << "Alt+P played the newest call";

    // Shift+F10 and the menu key: the list's menu (Archive Calls).
    for (const auto& [key, modifiers] : {std::pair{int(Qt::Key_F10), Qt::KeyboardModifiers(Qt::ShiftModifier)},
                                         std::pair{int(Qt::Key_Menu), Qt::KeyboardModifiers()}}) {
        CallLog().List().setFocus(Qt::TabFocusReason);
        PressKey(key, modifiers);
        QMenu* menu = m_window->findChild<CArchiveHooks*>()->ContextMenu();
        EXPECT_TRUE(menu->isVisible()) << key;
        // The menu is closed before the next round. Left open, it would take the keyboard itself,
        // and its being visible would say nothing about the second key.
        menu->hide();
    }

    // Alt+L: the call location field, by its label.
    CallLog().List().setFocus(Qt::TabFocusReason);
    PressKey(Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), CallLog().GetDlgItem(CCallLogDlg::IDC_CALL_LOCATION));

    // Ctrl+digit sorts by that column, again the other way.
    CallLog().List().setFocus(Qt::TabFocusReason);
    PressKey(Qt::Key_5, Qt::ControlModifier);
    // The digits count columns from 1 and the model from 0, so Ctrl+5 gives column 4. The first
    // press on a new column sorts ascending, and the second turns the order round.
    EXPECT_EQ(CallLog().RememberedSortColumn(), 4);
    EXPECT_FALSE(CallLog().RememberedSortDescending());
    PressKey(Qt::Key_5, Qt::ControlModifier);
    EXPECT_TRUE(CallLog().RememberedSortDescending());

    // Play Call only where there is something to play.
    PressKey(Qt::Key_4, Qt::ControlModifier); // Date/Time, newest first
    PressKey(Qt::Key_4, Qt::ControlModifier);
    ASSERT_TRUE(CallLog().RememberedSortDescending());
    QWidget* play = CallLog().GetDlgItem(CCallLogDlg::IDC_PLAY_CALL);
    // The same row number is used for the list and for Calls(), so both must stand in the same
    // sorted order, or the button would be compared with another call's record.
    for (int row = 0; row < CallLog().Calls().Count(); ++row) {
        CallLog().List().selectionModel()->select(CallLog().List().model()->index(row, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        EXPECT_EQ(play->isEnabled(), CallLog().Calls().Record(row).recorded()) << "row " << row;
    }
}

TEST_F(AccessTest, EveryArchiveActionHasItsKey)
{
    // ArchiveTheCard is not called here: the archive gets its calls when the loop presses Archive
    // Calls by its own key.
    ShowPage(CKovTabCtrl::kArchivePage);
    kp::ArchivePage& page = Archive();
    QList<QAbstractButton*> buttons;
    QString letters;
    for (QAbstractButton* button : page.findChildren<QAbstractButton*>()) {
        // QKeySequence::mnemonic turns the letter behind the ampersand into Alt plus that letter
        // and is empty for a text without one, so buttons with no mnemonic drop out here.
        const QKeySequence keys = QKeySequence::mnemonic(button->text());
        if (button->isVisible() && !keys.isEmpty() && button != page.PlayButton()) {
            buttons << button;
            letters += button->text().at(button->text().indexOf(QLatin1Char('&')) + 1).toLower();
        }
    }
    ASSERT_GE(buttons.size(), 5) << "Archive Calls, Export, Delete, the two check boxes";
    // Two buttons sharing a letter make the set smaller than the string. Qt treats such a shortcut
    // as ambiguous and just moves the focus, so neither button would be pressed. The letters are
    // lowered first because "E" and "e" are the same key.
    EXPECT_EQ(QSet<QChar>(letters.begin(), letters.end()).size(), letters.size()) << qPrintable(letters);

    // Archive Calls first (the archive has the card's calls), then each.
    std::stable_partition(buttons.begin(), buttons.end(),
                          [&](QAbstractButton* b) { return b == page.ArchiveCallsButton(); });
    // Delete needs a row to select, so Archive Calls has to have run by the time its turn comes;
    // that is why it was moved to the front.
    for (QAbstractButton* button : buttons) {
        if (button == page.findChild<QAbstractButton*>(QStringLiteral("archiveDelete")))
            // Delete needs a selection; the question is answered No.
            page.List()->selectionModel()->select(page.List()->model()->index(0, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // A disabled button does not answer its mnemonic, so the wait for a click would run its
        // full two seconds and fail.
        if (!button->isEnabled())
            continue;
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        // The progress window and the message of a command took the window's
        // activation; a user is back in it.
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        page.List()->setFocus(Qt::TabFocusReason);
        const QKeySequence keys = QKeySequence::mnemonic(button->text());
        PressKey(keys[0].key(), keys[0].keyboardModifiers());
        EXPECT_TRUE(WaitFor([&] { return clicked.count() == 1; }, 2000)) << qPrintable(button->text());
        // Statistics took the list's place: back to the list.
        if (page.StatisticsShown())
            page.ShowStatistics(false);
    }
    // The loop pressed each check box once, so boxes that began unchecked must now be checked.
    // This shows that the key changed the state and did not merely emit a signal.
    for (QCheckBox* filter : page.findChildren<QCheckBox*>()) {
        EXPECT_TRUE(filter->isChecked()) << qPrintable(filter->text());
    }
    // The filters are switched off again because rows they hide would be missing from the count
    // that follows. That count also shows that the Delete answered No removed nothing.
    for (QCheckBox* filter : page.findChildren<QCheckBox*>())
        filter->setChecked(false);
    EXPECT_EQ(page.Model().rowCount(), CallLog().Calls().Count()) << "Alt+A archived the card";

    // Labels take their fields; Ctrl+F the search; Ctrl+digit sorts.
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    page.List()->setFocus(Qt::TabFocusReason);
    QLabel* toLabel = nullptr;
    for (QLabel* label : page.findChildren<QLabel*>()) {
        // The label is found by the field it serves, not by its wording, so the test holds if the
        // text or its letter changes.
        if (label->buddy() == page.ToField()->Edit())
            toLabel = label;
    }
    ASSERT_NE(toLabel, nullptr);
    const QKeySequence toKeys = QKeySequence::mnemonic(toLabel->text());
    ASSERT_FALSE(toKeys.isEmpty());
    PressKey(toKeys[0].key(), toKeys[0].keyboardModifiers());
    EXPECT_EQ(QApplication::focusWidget(), page.ToField()->Edit());
    PressKey(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), page.SearchField());
    page.List()->setFocus(Qt::TabFocusReason);
    PressKey(Qt::Key_5, Qt::ControlModifier);
    EXPECT_EQ(page.List()->horizontalHeader()->sortIndicatorSection(), 4);
    EXPECT_EQ(page.List()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    PressKey(Qt::Key_5, Qt::ControlModifier);
    EXPECT_EQ(page.List()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(AccessTest, DayFieldsAreTypedLeftAndClearedByKeys)
{
    ArchiveTheCard();
    ShowPage(CKovTabCtrl::kArchivePage);
    kp::DayField* from = Archive().FromField();
    EXPECT_EQ(from->OpenAt(), QDate(2026, 12, 3)) << "the calendar opens at the newest call";
    from->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), from->Edit());

    // Days are typed once with slashes and once with hyphens, and the field must read both. The
    // page's filter has to follow the typing at once, with no Enter pressed.
    QTest::keyClicks(from->Edit(), QStringLiteral("2024/06/01"));
    EXPECT_EQ(from->Date(), QDate(2024, 6, 1));
    EXPECT_EQ(Archive().FilterFromControls().from, QDate(2024, 6, 1));
    // Selecting the old text lets the typed day replace it; otherwise the new characters would be
    // added to the first date.
    from->Edit()->selectAll();
    QTest::keyClicks(from->Edit(), QStringLiteral("2025-07-14"));
    EXPECT_EQ(from->Date(), QDate(2025, 7, 14));
    PressKey(Qt::Key_Escape);
    // An invalid QDate stands for no limit, both in the field and in the filter made from it.
    EXPECT_FALSE(from->Date().isValid()) << "Escape is Any day again";
    EXPECT_FALSE(Archive().FilterFromControls().from.isValid());

    PressKey(Qt::Key_F4);
    QCalendarWidget* calendar = from->Calendar();
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->yearShown(), 2026);
    EXPECT_EQ(calendar->monthShown(), 12);
    // The keys of a QCalendarWidget are handled by a view inside it, so the press goes to its
    // inner focus widget when there is one. The field was empty, so Return takes the day the
    // calendar opened at, the one OpenAt() gave.
    QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Return);
    EXPECT_EQ(from->Date(), QDate(2026, 12, 3));
    // Calendar() is asked again because the earlier pointer may be dead once a day has been picked
    // and the calendar has closed.
    EXPECT_EQ(from->Calendar(), nullptr);

    // Tab leaves the field, whatever it shows.
    from->SetDate({});
    from->setFocus(Qt::TabFocusReason);
    PressKey(Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), from->Edit());
    // Leaving the edit is not enough: the focus must not stop at another control inside the same
    // field.
    EXPECT_FALSE(from->isAncestorOf(QApplication::focusWidget()));
}

TEST_F(AccessTest, DraggedCallsCarryTheirRecordingsNamedAsCopyCallsNamesThem)
{
    ArchiveTheCard();
    ShowPage(CKovTabCtrl::kArchivePage);
    ASSERT_TRUE(WaitFor([&] { return Archive().Model().rowCount() == CallLog().Calls().Count(); }));

    const auto dragged = [](QTableView* list) {
        list->selectAll();
        // mimeData() returns a new object that the caller owns, hence the unique_ptr. The
        // selection holds an index for each cell, so a call comes in once per column, and the
        // model has to reduce these to one file per call.
        std::unique_ptr<QMimeData> data(list->model()->mimeData(list->selectionModel()->selectedIndexes()));
        QStringList names;
        if (!data)
            return names;
        EXPECT_TRUE(data->hasFormat(QStringLiteral("text/uri-list")));
        for (const QUrl& url : data->urls()) {
            EXPECT_TRUE(url.isLocalFile());
            // The files must already exist when the drag data is made, since the program that
            // receives the drop opens the paths itself.
            EXPECT_TRUE(QFileInfo(url.toLocalFile()).isFile()) << qPrintable(url.toString());
            names << QFileInfo(url.toLocalFile()).fileName();
        }
        return names;
    };
    // The card's own files, every recorded call once.
    QStringList expected;
    for (int row = 0; row < CallLog().Calls().Count(); ++row) {
        if (CallLog().Calls().Record(row).recorded())
            expected << QFileInfo(CallLog().Calls().Cell(row, CCallList::ColFilename).text).fileName();
    }
    // If no call had a recording, the comparisons below could pass on empty lists.
    ASSERT_FALSE(expected.isEmpty());
    QStringList fromCallLog = dragged(&CallLog().List());
    QStringList fromArchive = dragged(Archive().List());
    // The two lists may be sorted differently, so order is taken out before comparing. Lists are
    // used and not sets so that a recording carried twice still shows as a difference.
    expected.sort();
    fromCallLog.sort();
    fromArchive.sort();
    EXPECT_EQ(fromCallLog, expected);
    EXPECT_EQ(fromArchive, expected) << "the archive's recordings under the card's names, not their hashes";
}

} // namespace
