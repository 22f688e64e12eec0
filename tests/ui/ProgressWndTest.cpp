// The progress window on the offscreen platform: creation and layout,
// position and text, cancelling by Escape and by the Cancel button's area,
// the owner chain disabled while modal, input given meanwhile dropped, the
// program painting after a cancel, message boxes over it, close requests
// held while it runs, and a window that cannot be made.
//
// Keys and clicks that the pump must see are posted, so that they wait in the
// queue as real input does until PumpPendingMessages processes it.
#include "ui/ProgressWnd.h"
#include "support/ColourSchemes.h"
#include "ui/AppMainWindow.h"
#include "ui/BlockingOperation.h"
#include "ui/Seams.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

QLabel* StatusText(const CProgressWnd& progress)
{
    return qobject_cast<QLabel*>(progress.Control(CProgressWnd::IDC_TEXT));
}
QProgressBar* Bar(const CProgressWnd& progress)
{
    return qobject_cast<QProgressBar*>(progress.Control(CProgressWnd::IDC_PROGRESS));
}
QPushButton* CancelButton(const CProgressWnd& progress)
{
    return qobject_cast<QPushButton*>(progress.Control(CProgressWnd::IDC_CANCEL));
}

void PostEscape(QWidget* target)
{
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
}

// A left-button press and release at `global`, delivered to `target` (the
// widget under the pointer) as the window system would.
void PostClick(QWidget* target, const QPoint& global)
{
    const QPointF local = target->mapFromGlobal(global);
    QCoreApplication::postEvent(target,
                                new QMouseEvent(QEvent::MouseButtonPress, local, local, global, Qt::LeftButton,
                                                Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(target,
                                new QMouseEvent(QEvent::MouseButtonRelease, local, local, global, Qt::LeftButton,
                                                Qt::NoButton, Qt::NoModifier));
}

QPoint GlobalCentre(const QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A main window with a page inside it, registered as the application's main
// window, as the program has it.
class ProgressWndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_main.setWindowTitle(QStringLiteral("Main"));
        m_main.setGeometry(100, 80, 700, 500);
        m_page = new QWidget(&m_main);
        m_page->setGeometry(10, 10, 680, 480);
        m_pageButton = new QPushButton(QStringLiteral("Import"), m_page);
        m_pageButton->setGeometry(20, 20, 100, 30);
        m_main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_main));
        kp::SetAppMainWindow(&m_main);
    }
    void TearDown() override { kp::SetAppMainWindow(nullptr); }

    QDialog m_main;
    QWidget* m_page = nullptr;
    QPushButton* m_pageButton = nullptr;
};

TEST_F(ProgressWndTest, ShowsAnInactiveDialogOfTheMainWindowCentredOverIt)
{
    CProgressWnd progress(QStringLiteral("Task in progress..."));
    QWidget* window = progress.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->parentWidget(), &m_main);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Task in progress..."));
    EXPECT_EQ(progress.Title(), QStringLiteral("Task in progress..."));
    EXPECT_FALSE(window->isActiveWindow());
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));

    // A dialog of the main window (the window manager keeps it above that
    // window only), with a title but no window buttons.
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    for (const Qt::WindowType button : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
                                        Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint})
        EXPECT_FALSE(flags.testFlag(button)) << button;
    EXPECT_EQ(window->geometry().center(), m_main.geometry().center());

    // Four lines of text over the whole width, the button below its right
    // end, the bar beside the button; 10-pixel margins all round.
    QLabel* text = StatusText(progress);
    QProgressBar* bar = Bar(progress);
    QPushButton* cancel = CancelButton(progress);
    ASSERT_TRUE(text && bar && cancel);
    const QFontMetrics metrics(window->font());
    EXPECT_EQ(window->font(), QApplication::font("QMessageBoxLabel"));
    EXPECT_EQ(text->geometry().topLeft(), QPoint(10, 10));
    EXPECT_EQ(text->width(), 390);
    EXPECT_GE(text->height(), 4 * metrics.height());
    EXPECT_LT(text->height(), 5 * metrics.height());
    EXPECT_EQ(cancel->text(), QStringLiteral(" Cancel "));
    EXPECT_EQ(cancel->geometry().right(), text->geometry().right());
    EXPECT_EQ(cancel->y(), text->geometry().bottom() + 1 + 10);
    EXPECT_GT(cancel->width(), metrics.horizontalAdvance(QStringLiteral(" Cancel ")));
    EXPECT_EQ(bar->x(), 10);
    EXPECT_EQ(bar->geometry().right() + 1 + 10, cancel->x());
    EXPECT_EQ(bar->geometry().center().y(), cancel->geometry().center().y());
    EXPECT_LT(bar->height(), cancel->height());
    EXPECT_EQ(window->size(), QSize(410, text->height() + cancel->height() + 30));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());

    EXPECT_EQ(text->text(), QString());
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_FALSE(text->wordWrap());
    EXPECT_EQ(text->palette().color(text->backgroundRole()), QColor(Qt::white));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(bar->isTextVisible());
    EXPECT_TRUE(cancel->isEnabled());

    const QImage picture = window->grab().toImage();
    EXPECT_EQ(QColor(picture.pixel(text->geometry().center())), QColor(Qt::white));
}

// The status text sits on white with black text in a light scheme and on the
// scheme's own colours in a dark one; the rest of the window on the button
// face with the button text colour. Readable either way.
TEST_F(ProgressWndTest, TextIsReadableInLightAndDarkSchemes)
{
    for (const kptest::Scheme& scheme : kptest::LightAndDarkSchemes()) {
        SCOPED_TRACE(scheme.name);
        const kptest::ScopedPalette desktop(scheme.palette);
        CProgressWnd progress(QStringLiteral("Work"));
        progress.SetStatusText(QStringLiteral("Scanning..."));
        QLabel* text = StatusText(progress);
        const QPalette p = text->palette();
        const QColor background = p.color(text->backgroundRole());
        if (scheme.light) {
            EXPECT_EQ(background, QColor(Qt::white));
        }
        EXPECT_GE(kptest::ContrastRatio(p.color(text->foregroundRole()), background), 4.5);
        const QPalette frame = progress.Window()->palette();
        EXPECT_EQ(frame.color(QPalette::Window), scheme.palette.color(QPalette::Button));
        EXPECT_GE(kptest::ContrastRatio(frame.color(QPalette::WindowText), frame.color(QPalette::Window)), 4.5);
    }
}

TEST_F(ProgressWndTest, WithoutAnyOwnerItIsCentredOnTheScreen)
{
    kp::SetAppMainWindow(nullptr);
    CProgressWnd progress(QStringLiteral("Alone"));
    ASSERT_NE(progress.Window(), nullptr);
    EXPECT_EQ(progress.Window()->parentWidget(), nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((progress.Window()->geometry().center() - screen.center()).manhattanLength(), 1);
}

TEST_F(ProgressWndTest, PositionReturnsThePreviousOneShowsAHiddenWindowAndStaysInRange)
{
    CProgressWnd progress(QStringLiteral("Work"));
    progress.SetProgressRange(0, 100, 1);
    EXPECT_EQ(progress.SetProgressPos(30), 0);
    EXPECT_EQ(progress.SetProgressPos(55), 30);
    EXPECT_EQ(Bar(progress)->value(), 55);

    progress.Window()->hide();
    EXPECT_EQ(progress.SetProgressPos(60), 55);
    EXPECT_TRUE(progress.Window()->isVisible());

    // Out of range shows the nearest end, as a transfer that overshoots does.
    progress.SetProgressPos(130);
    EXPECT_EQ(Bar(progress)->value(), 100);
    progress.SetProgressPos(-5);
    EXPECT_EQ(Bar(progress)->value(), 0);

    // A new range keeps the position where it fits, else its nearest end.
    progress.SetProgressPos(80);
    progress.SetProgressRange(0, 50, 1);
    EXPECT_EQ(Bar(progress)->value(), 50);
    EXPECT_EQ(progress.SetProgressPos(10), 50);
    progress.SetProgressRange(-1000000000, 1000000000, 1);
    EXPECT_EQ(progress.SetProgressPos(999999999), 10);
}

TEST_F(ProgressWndTest, StatusTextIsFormattedShownAsGivenAndCutAt511Characters)
{
    CProgressWnd progress(QStringLiteral("Work"));
    QLabel* text = StatusText(progress);

    progress.SetStatusText("Copying %s (%d of %d)", "Ünïcode.zip", 3, 7);
    EXPECT_EQ(text->text(), QStringLiteral("Copying Ünïcode.zip (3 of 7)"));
    // Texts from resources are not formats; '&' is no mnemonic.
    progress.SetStatusText(QStringLiteral("100% & more %s\nsecond line"));
    EXPECT_EQ(text->text(), QStringLiteral("100% & more %s\nsecond line"));

    const QString emoji = QStringLiteral("\U0001F4DE");
    const struct {
        const char* name;
        QString given;
        QString shown;
    } cases[] = {
        {"511 characters, whole", QString(511, u'x'), QString(511, u'x')},
        {"512 characters", QString(512, u'y'), QString(511, u'y')},
        {"very long", QString(100000, u'z'), QString(511, u'z')},
        {"pair across the limit", QString(510, u'a') + emoji, QString(510, u'a')},
        {"pair inside the limit", QString(509, u'b') + emoji + QStringLiteral("c"), QString(509, u'b') + emoji},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        progress.SetStatusText(c.given);
        EXPECT_EQ(text->text(), c.shown);
    }

    const QByteArray longArgument(2000, 'q');
    progress.SetStatusText("%s!", longArgument.constData());
    EXPECT_EQ(text->text(), QString(511, u'q'));
}

TEST_F(ProgressWndTest, EscapeWhileModalCancelsDestroysTheWindowAndLeavesTheOwnerDisabledUntilDestroyWindow)
{
    auto progress = std::make_unique<CProgressWnd>(QStringLiteral("Task in progress..."));
    progress->EnableCancelButton(false);
    progress->SetProgressRange(0, 100, 1);
    progress->SetStatusText(QStringLiteral("Scanning..."));
    progress->PumpPendingMessages();
    ASSERT_TRUE(progress->BeginModal());
    EXPECT_FALSE(m_main.isEnabled());
    EXPECT_TRUE(progress->Window()->isEnabled());
    EXPECT_FALSE(CancelButton(*progress)->isEnabled());
    progress->SetProgressPos(40);

    PostEscape(progress->Window());
    progress->PumpPendingMessages();
    EXPECT_TRUE(progress->IsCancelled());
    ASSERT_NE(progress->Window(), nullptr);
    EXPECT_FALSE(progress->Window()->isVisible());

    QCoreApplication::processEvents();
    EXPECT_EQ(progress->Window(), nullptr);
    EXPECT_TRUE(progress->IsCancelled());
    EXPECT_FALSE(m_main.isEnabled());

    // Nothing comes back: no window, no text, the last position.
    EXPECT_EQ(progress->SetProgressPos(70), 40);
    EXPECT_EQ(progress->SetProgressPos(90), 40);
    progress->SetStatusText("Downloading %d", 5);
    progress->EnableCancelButton(true);
    progress->PumpPendingMessages();
    EXPECT_EQ(progress->Window(), nullptr);
    EXPECT_EQ(progress->Control(CProgressWnd::IDC_TEXT), nullptr);
    EXPECT_FALSE(m_main.isEnabled());

    EXPECT_FALSE(progress->DestroyWindow());
    EXPECT_TRUE(m_main.isEnabled());
    EXPECT_TRUE(m_pageButton->isEnabled());
    progress.reset();
    EXPECT_TRUE(m_main.isEnabled());
}

TEST_F(ProgressWndTest, TheCancelButtonsAreaCancelsWhileModalEvenWhenDisabled)
{
    const struct {
        const char* name;
        bool modal;
        bool buttonEnabled;
        bool onButton;
        bool cancels;
    } cases[] = {
        {"modal, disabled button", true, false, true, true},
        {"modal, enabled button", true, true, true, true},
        {"not modal, disabled button", false, false, true, false},
        {"not modal, enabled button", false, true, true, true},
        {"modal, beside the button", true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CProgressWnd progress(QStringLiteral("Work"));
        progress.EnableCancelButton(c.buttonEnabled);
        if (c.modal) {
            ASSERT_TRUE(progress.BeginModal());
        }
        QPushButton* cancel = CancelButton(progress);
        QWidget* target = c.onButton ? static_cast<QWidget*>(cancel) : progress.Control(CProgressWnd::IDC_TEXT);
        PostClick(target, GlobalCentre(target));
        progress.PumpPendingMessages();
        EXPECT_EQ(progress.IsCancelled(), c.cancels);
        EXPECT_EQ(progress.Window() && progress.Window()->isVisible(), !c.cancels);
        progress.DestroyWindow();
        EXPECT_TRUE(m_main.isEnabled());
    }
}

TEST_F(ProgressWndTest, CancelledWithoutModalTheWindowHidesAndCanBeShownAgain)
{
    CProgressWnd progress(QStringLiteral("Work"));
    QTest::mouseClick(CancelButton(progress), Qt::LeftButton);
    EXPECT_TRUE(progress.IsCancelled());
    EXPECT_FALSE(progress.Window()->isVisible());
    QCoreApplication::processEvents();
    ASSERT_NE(progress.Window(), nullptr);

    progress.SetProgressPos(20);
    EXPECT_TRUE(progress.Window()->isVisible());
    EXPECT_TRUE(progress.IsCancelled());

    // Escape on the window itself, outside any pump.
    QTest::keyClick(progress.Window(), Qt::Key_Escape);
    EXPECT_FALSE(progress.Window()->isVisible());
}

TEST_F(ProgressWndTest, ModalDisablesTheTopmostEnabledOwnerAndDestroyWindowEnablesItAgain)
{
    // Main window <- dialog <- progress window, with or without the main
    // window already disabled by someone else.
    for (const bool mainAlreadyDisabled : {false, true}) {
        SCOPED_TRACE(mainAlreadyDisabled ? "main window already disabled" : "all enabled");
        m_main.setEnabled(!mainAlreadyDisabled);
        QDialog dialog(m_page);
        dialog.setEnabled(true);
        dialog.show();
        QWidget* dialogChild = new QPushButton(&dialog);

        CProgressWnd progress(QStringLiteral("Work"));
        ASSERT_TRUE(progress.CreateProgressWindow(dialogChild, QStringLiteral("Nested"), false));
        EXPECT_EQ(progress.Window()->geometry().center(), dialog.geometry().center());
        ASSERT_TRUE(progress.BeginModal());
        ASSERT_TRUE(progress.BeginModal()); // a second call changes nothing
        EXPECT_FALSE(m_main.isEnabled());
        EXPECT_FALSE(dialog.isEnabled());
        EXPECT_TRUE(progress.Window()->isEnabled());

        EXPECT_TRUE(progress.DestroyWindow());
        EXPECT_EQ(progress.Window(), nullptr);
        EXPECT_EQ(m_main.isEnabled(), !mainAlreadyDisabled);
        EXPECT_TRUE(dialog.isEnabled());
        m_main.setEnabled(true);
    }
}

TEST_F(ProgressWndTest, TheOwnerGetsItsKeyboardFocusBackAfterTheRun)
{
    // Disabling the main window drops its focus; after the run, keys and
    // shortcuts must reach the widget the user left them in.
    auto* edit = new QLineEdit(m_page);
    edit->setGeometry(20, 60, 200, 24);
    edit->show();
    m_main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_main));
    edit->setFocus();
    ASSERT_EQ(m_main.focusWidget(), edit);

    CProgressWnd progress(QStringLiteral("Work"));
    ASSERT_TRUE(progress.CreateProgressWindow(m_pageButton, QStringLiteral("Task"), false));
    ASSERT_TRUE(progress.BeginModal());
    EXPECT_NE(m_main.focusWidget(), edit) << "the disabled window holds no focus";
    EXPECT_TRUE(progress.DestroyWindow());
    EXPECT_EQ(m_main.focusWidget(), edit);
    delete edit;
}

TEST_F(ProgressWndTest, BeginModalWithoutAWindowCreatesOneOverTheMainWindow)
{
    CProgressWnd progress(QStringLiteral("Work"));
    progress.DestroyWindow();
    ASSERT_EQ(progress.Window(), nullptr);

    ASSERT_TRUE(progress.BeginModal());
    ASSERT_NE(progress.Window(), nullptr);
    EXPECT_EQ(progress.Title(), QStringLiteral("Progress"));
    EXPECT_EQ(progress.Window()->parentWidget(), &m_main);
    EXPECT_FALSE(m_main.isEnabled());
    progress.DestroyWindow();
    EXPECT_TRUE(m_main.isEnabled());
}

TEST_F(ProgressWndTest, TheOwnerIsEnabledAgainWhenTheObjectGoesWhileModal)
{
    auto progress = std::make_unique<CProgressWnd>(QStringLiteral("Work"));
    ASSERT_TRUE(progress->BeginModal());
    EXPECT_FALSE(m_main.isEnabled());
    progress.reset();
    EXPECT_TRUE(m_main.isEnabled());
}

TEST_F(ProgressWndTest, ThePumpKeepsTheProgramAliveButTheDisabledMainWindowTakesNoInput)
{
    CProgressWnd progress(QStringLiteral("Work"));
    ASSERT_TRUE(progress.BeginModal());

    bool timerRan = false;
    QTimer::singleShot(0, &m_main, [&] { timerRan = true; });
    QSignalSpy importClicked(m_pageButton, &QPushButton::clicked);
    PostClick(m_pageButton, GlobalCentre(m_pageButton));
    QCoreApplication::postEvent(m_pageButton,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
    for (int pass = 0; pass < 3; ++pass)
        progress.PumpPendingMessages();

    EXPECT_TRUE(timerRan);
    EXPECT_EQ(importClicked.count(), 0);
    EXPECT_FALSE(progress.IsCancelled());
    progress.DestroyWindow();
}

// The work holds the thread between pumps (or stops pumping after a cancel):
// clicks and keys meant for the main window wait meanwhile. They are dropped
// when the window goes, never carried out by the main window once it is
// enabled again.
TEST_F(ProgressWndTest, InputGivenWhileTheWorkBlocksIsDroppedNotCarriedOutAfterwards)
{
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "after a cancel" : "while the window shows");
        CProgressWnd progress(QStringLiteral("Work"));
        ASSERT_TRUE(progress.BeginModal());
        if (cancelled) {
            PostEscape(progress.Window());
            progress.PumpPendingMessages();
            ASSERT_TRUE(progress.IsCancelled());
        }
        QSignalSpy importClicked(m_pageButton, &QPushButton::clicked);
        PostClick(m_pageButton, GlobalCentre(m_pageButton));
        QCoreApplication::postEvent(
            m_pageButton, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
        QCoreApplication::postEvent(
            m_pageButton, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
        progress.DestroyWindow();
        EXPECT_TRUE(m_main.isEnabled());
        QCoreApplication::processEvents();
        EXPECT_EQ(importClicked.count(), 0);

        // Input given from now on works as ever.
        PostClick(m_pageButton, GlobalCentre(m_pageButton));
        QCoreApplication::processEvents();
        EXPECT_EQ(importClicked.count(), 1);
    }
}

// After a cancel the window is gone but the work may go on: the pump still
// lets the program paint (what the window covered, among the rest) and run
// its timers, while it drops the user's input.
TEST_F(ProgressWndTest, TheMainWindowKeepsPaintingAfterACancel)
{
    PaintCounter mainPaints(&m_main);
    CProgressWnd progress(QStringLiteral("Work"));
    ASSERT_TRUE(progress.BeginModal());
    progress.PumpPendingMessages();
    QTest::keyClick(progress.Window(), Qt::Key_Escape);
    ASSERT_TRUE(progress.IsCancelled());
    EXPECT_FALSE(progress.Window()->isVisible());

    QSignalSpy importClicked(m_pageButton, &QPushButton::clicked);
    bool timerRan = false;
    QTimer::singleShot(0, &m_main, [&] { timerRan = true; });
    PostClick(m_pageButton, GlobalCentre(m_pageButton));
    const int beforePump = mainPaints.paints;
    m_main.update();
    for (int pass = 0; pass < 3; ++pass)
        progress.PumpPendingMessages();
    EXPECT_EQ(progress.Window(), nullptr) << "the cancelled window is gone";
    EXPECT_TRUE(timerRan);
    EXPECT_GT(mainPaints.paints, beforePump);
    EXPECT_FALSE(m_main.isEnabled());
    progress.DestroyWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(importClicked.count(), 0);
}

// A message shown while the window is modal (a failed step of the work)
// would be disabled with the main window and could lie under the progress
// window: it goes over the progress window and takes the click.
TEST_F(ProgressWndTest, AMessageWhileModalGoesOverTheProgressWindowAndTakesTheClick)
{
    struct Seen {
        QWidget* parent = nullptr;
        bool enabled = false;
        bool answered = false;
    };
    // Presses OK on the box once it runs; a box that takes no click is ended
    // by the guard, so the test fails instead of hanging.
    const auto answerBox = [](Seen* seen) {
        QTimer::singleShot(0, [seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen->parent = box->parentWidget();
            seen->enabled = box->isEnabled();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            QTimer::singleShot(2000, box, [box] { box->done(QMessageBox::Cancel); });
        });
    };

    CProgressWnd progress(QStringLiteral("Work"));
    ASSERT_TRUE(progress.BeginModal());
    Seen whileModal;
    answerBox(&whileModal);
    EXPECT_EQ(kp::Seams().ShowMessage(m_page, QStringLiteral("KovParlex"), QStringLiteral("Firmware not found"),
                                      QMessageBox::NoIcon, QMessageBox::Ok),
              QMessageBox::Ok);
    EXPECT_EQ(whileModal.parent, progress.Window());
    EXPECT_TRUE(whileModal.enabled);
    EXPECT_EQ(CProgressWnd::ShownModalWindow(), progress.Window());

    // Once the window has gone, a box belongs to its owner again.
    progress.DestroyWindow();
    EXPECT_EQ(CProgressWnd::ShownModalWindow(), nullptr);
    Seen afterwards;
    answerBox(&afterwards);
    EXPECT_EQ(kp::Seams().ShowMessage(m_page, QStringLiteral("KovParlex"), QStringLiteral("Done"), QMessageBox::NoIcon,
                                      QMessageBox::Ok),
              QMessageBox::Ok);
    EXPECT_EQ(afterwards.parent, m_page);
}

// A request to close the main window while the work runs (inside a command
// that may still show a message) cancels the progress window and is carried
// out once the command has returned to the event loop.
TEST_F(ProgressWndTest, ACloseRequestDuringModalWorkCancelsItAndWaitsForTheEnd)
{
    int closes = 0;
    EXPECT_FALSE(kp::BlockingOperation::HoldClose([&] { ++closes; })) << "nothing runs: close now";
    {
        const kp::BlockingOperation command;
        CProgressWnd progress(QStringLiteral("Work"));
        ASSERT_TRUE(progress.BeginModal());
        progress.SetProgressPos(30);
        progress.PumpPendingMessages();

        EXPECT_TRUE(kp::BlockingOperation::HoldClose([&] { ++closes; }));
        EXPECT_TRUE(kp::BlockingOperation::IsCloseHeld());
        EXPECT_TRUE(progress.IsCancelled());
        EXPECT_FALSE(progress.Window() && progress.Window()->isVisible());
        // A second request (the program closing all its windows) changes
        // nothing but is carried out once as well.
        EXPECT_TRUE(kp::BlockingOperation::HoldClose([&] { ++closes; }));

        progress.PumpPendingMessages();
        progress.DestroyWindow();
        EXPECT_TRUE(m_main.isEnabled());
        QCoreApplication::processEvents();
        EXPECT_EQ(closes, 0) << "the command has not returned yet";
    }
    EXPECT_EQ(closes, 0) << "not while the command unwinds";
    QCoreApplication::processEvents();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(kp::BlockingOperation::IsRunning());
    EXPECT_FALSE(kp::BlockingOperation::IsCloseHeld());
}

// The program closes while the work runs (a termination signal closes all
// windows; a newer copy closes the main window): the request goes through the
// pump to the main window, whose loop ends when the work returns.
TEST_F(ProgressWndTest, AProgramCloseDuringTheWorkIsPassedOn)
{
    QDialog* main = &m_main;
    const struct {
        const char* name;
        std::function<void()> request;
        bool cancels;
    } requests[] = {
        {"all windows closed", [] { QApplication::closeAllWindows(); }, true},
        {"main window closed", [main] { main->close(); }, false},
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(r.name);
        m_main.show();
        bool workEnded = false;
        bool cancelledByClose = false;
        QTimer::singleShot(0, &m_main, [&] {
            CProgressWnd progress(QStringLiteral("Work"));
            progress.BeginModal();
            QMetaObject::invokeMethod(qApp, r.request, Qt::QueuedConnection);
            for (int step = 0; step < 20; ++step) {
                if (!progress.IsCancelled()) {
                    progress.SetProgressPos(step * 5);
                    progress.PumpPendingMessages();
                }
            }
            cancelledByClose = progress.IsCancelled();
            progress.DestroyWindow();
            workEnded = true;
        });
        // The main loop; a request that was swallowed would leave it running
        // until the guard ends it.
        QEventLoop mainLoop;
        QObject::connect(&m_main, &QDialog::finished, &mainLoop, [&] { mainLoop.exit(0); });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &mainLoop, [&] { mainLoop.exit(1); });
        guard.start(5000);
        EXPECT_EQ(mainLoop.exec(), 0);
        EXPECT_TRUE(workEnded);
        EXPECT_EQ(cancelledByClose, r.cancels);
        EXPECT_FALSE(m_main.isVisible());
        EXPECT_TRUE(m_main.isEnabled());
    }
}

TEST(ProgressWndWithoutWindow, EveryCallIsHarmlessWhenNoWindowCanBeMade)
{
    // Widgets belong to the user-interface thread: elsewhere creation fails.
    std::thread worker([] {
        CProgressWnd progress(QStringLiteral("Elsewhere"));
        EXPECT_EQ(progress.Window(), nullptr);
        EXPECT_EQ(progress.Title(), QStringLiteral("Progress"));
        progress.SetProgressRange(0, 10, 1);
        EXPECT_EQ(progress.SetProgressPos(5), 0);
        EXPECT_EQ(progress.SetProgressPos(7), 0);
        progress.SetStatusText("%s", "text");
        progress.SetStatusText(QString(5000, u'x'));
        progress.EnableCancelButton(false);
        progress.PumpPendingMessages();
        EXPECT_FALSE(progress.BeginModal());
        EXPECT_FALSE(progress.IsCancelled());
        progress.CancelProgress();
        EXPECT_TRUE(progress.IsCancelled());
        EXPECT_FALSE(progress.DestroyWindow());
    });
    worker.join();
}

} // namespace
