// The main window on a 1024x768 screen (the offscreen platform's screen,
// configured by CTest) with the desktop's font at 8, 11 and 14 points: the
// window fits the screen, and on every page no two visible controls overlap
// and each is whole, inside the window, unless it lies in a part that
// scrolls to it.
#include "app/AppTestSupport.h"
#include "app/TestCardSources.h"
#include "support/QStringPrinter.h"

#include "app/KovSDRecorderDlg.h"
#include "app/KovTabCtrl.h"
#include "archive/page/ArchivePage.h"
#include "calllog/page/CallLogDlg.h"
#include "DemoCard.h"
#include "settings/Settings.h"
#include "ui/AppMainWindow.h"
#include "ui/DialogUnits.h"
#include "ui/HyperLink.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

namespace {

// The controls a user sees and acts on, each once: a control inside another
// (a combo box's field, a line edit's clear button, a view's header) is part
// of that one.
bool IsControl(const QWidget* w)
{
    // A scroll bar is a QAbstractSlider too, so without this early return the slider test below
    // would count it as a control.
    if (qobject_cast<const QScrollBar*>(w))
        return false;
    // An empty label shows nothing that could be covered or cut, so it is left out.
    if (auto* label = qobject_cast<const QLabel*>(w))
        return !label->text().isEmpty() || !label->pixmap().isNull();
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
        qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
        qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const CXHyperLink*>(w);
}

QList<QWidget*> ShownControls(QWidget* page)
{
    QList<QWidget*> controls;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisible() || !IsControl(w) || w->width() <= 0 || w->height() <= 0)
            continue;
        bool inside = false;
        // The walk stops below the page itself and at the first enclosing control. A label in a
        // group box is kept, because a group box is not a control here.
        for (QWidget* up = w->parentWidget(); up && up != page && !inside; up = up->parentWidget())
            inside = IsControl(up);
        if (!inside)
            controls << w;
    }
    return controls;
}

QString Describe(const QWidget* w)
{
    QString text;
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    else if (auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (auto* link = qobject_cast<const CXHyperLink*>(w))
        text = link->WindowText();
    return QStringLiteral("%1 %2 \"%3\" at %4,%5 %6x%7")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text.left(30))
        .arg(w->mapToGlobal(QPoint(0, 0)).x())
        .arg(w->mapToGlobal(QPoint(0, 0)).y())
        .arg(w->width())
        .arg(w->height());
}

// Starts at the parent, so a list view, itself a QAbstractScrollArea, does not count as scrolled
// on its own account and must still be whole.
bool InScrolledPart(const QWidget* w)
{
    for (const QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(up))
            return true;
    }
    return false;
}

// The problems of one page, described.
QStringList LayoutProblems(QWidget* page, const QRect& screen)
{
    QStringList problems;
    const QList<QWidget*> controls = ShownControls(page);
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QWidget* a = controls[i];
        // Controls may have different parents, so their rectangles are compared in global
        // coordinates.
        const QRect rectA(a->mapToGlobal(QPoint(0, 0)), a->size());
        if (!InScrolledPart(a)) {
            if (!screen.contains(rectA))
                problems << QStringLiteral("off the screen: ") + Describe(a);
            // The visible region is clipped by the widget's ancestors. A 100x20 button whose
            // parent ends 10 pixels short of it gives a bounding rectangle of 90x20, which differs
            // from its own and is reported.
            if (a->visibleRegion().boundingRect() != a->rect())
                problems << QStringLiteral("cut: ") + Describe(a);
        }
        // Starting after i takes each pair once. Controls in scrolled parts are compared too, by
        // their whole rectangles.
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            QWidget* b = controls[j];
            const QRect rectB(b->mapToGlobal(QPoint(0, 0)), b->size());
            // Rectangles that merely touch do not intersect: x 0 to 99 beside x 100 to 199 passes,
            // while one shared pixel column is an overlap.
            if (rectA.intersects(rectB))
                problems << QStringLiteral("overlap: ") + Describe(a) + QStringLiteral(" / ") + Describe(b);
        }
    }
    return problems;
}

// The parameter is the font size in points.
class LayoutTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        // The application font is shared by the whole process, so it is kept here for TearDown to
        // put back.
        m_font = QApplication::font();
        QFont font = m_font;
        font.setPointSize(GetParam());
        QApplication::setFont(font);
        const QString card = m_env.Path("card");
        ASSERT_TRUE(kp::MakeDemoCard(card));
        // The second row makes the demo card's folder a mount point of its own, below the root
        // mount with id 20.
        apptest::WriteFile(m_env.Path("mountinfo"),
                           "20 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n100 20 0:100 / " +
                               QFile::encodeName(card) + " rw,relatime shared:2 - tmpfs tmpfs rw\n");
    }
    void TearDown() override
    {
        // The window was a local of the test body and is gone by now, also when an assertion ended
        // the body early, so the pointer must not stay behind.
        kp::SetAppMainWindow(nullptr);
        QApplication::setFont(m_font);
        delete CSettings::GetInstance();
    }

    QFont m_font;
    apptest::XdgEnvironment m_env;
    apptest::RecordingSeams m_seams;
};

TEST_P(LayoutTest, TheWindowFitsTheScreenAndNoControlsOverlap)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(screen.size(), QSize(1024, 768)) << "the test's screen";

    CKovSDRecorderDlg window(apptest::FakeCardSources(m_env.Path("mountinfo")));
    kp::SetAppMainWindow(&window);
    window.OnInitDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(screen.contains(window.frameGeometry()))
        << window.frameGeometry().width() << "x" << window.frameGeometry().height();
    // A window cannot be made smaller than its minimum size, so a larger minimum could never fit
    // this screen.
    EXPECT_LE(window.minimumWidth(), screen.width());
    EXPECT_LE(window.minimumHeight(), screen.height());

    CKovTabCtrl* tabs = window.TabCtrl();
    for (const int index : {CKovTabCtrl::kCallLogPage, CKovTabCtrl::kAboutPage, CKovTabCtrl::kArchivePage}) {
        tabs->TabStrip()->setCurrentIndex(index);
        QWidget* page = tabs->Page(index);
        // Without text the status label would be left out by ShownControls, and its place on the
        // page would go unchecked.
        if (index == CKovTabCtrl::kArchivePage)
            static_cast<kp::ArchivePage*>(page)->StatusLabel()->setText(QStringLiteral("Exported 12 calls to /tmp"));
        // Lets the layout work posted by the page change and the new text finish before anything
        // is measured.
        QCoreApplication::processEvents();
        ASSERT_TRUE(page->isVisible());
        // The template size is converted with the font in use, so it differs between runs. At any
        // other window size scroll bars are allowed.
        if (index == CKovTabCtrl::kAboutPage && window.size() == kp::DialogUnits().Size(549, 333)) {
            // At its template's size the window shows the whole page.
            for (const QScrollBar* bar : page->findChildren<QScrollBar*>()) {
                EXPECT_FALSE(bar->isVisible()) << GetParam() << " pt";
            }
        }
        const QStringList problems = LayoutProblems(page, screen);
        // Comparing with an empty list, rather than testing for emptiness, puts the problems
        // themselves in the failure message.
        EXPECT_EQ(problems, QStringList()) << GetParam() << " pt, page " << index;
    }
}

// Names the runs 8pt, 11pt and 14pt instead of by index.
INSTANTIATE_TEST_SUITE_P(Fonts, LayoutTest, ::testing::Values(8, 11, 14),
                         [](const auto& info) { return std::to_string(info.param) + "pt"; });

} // namespace
