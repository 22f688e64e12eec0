#include "calllog/page/PageFixture.h"

#include "calllog/page/CallDetailsCtrl.h"
#include "calllog/page/CallListTableModel.h"
#include "settings/Settings.h"
#include "support/ColourSchemes.h"
#include "ui/ButtonST.h"
#include "ui/DialogUnits.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <array>

namespace {

using SortMark = CCallDetailsCtrl::SortMark;

QString cellText(CCallLogDlg& page, int row, int column)
{
    return page.TableModel().index(row, column).data().toString();
}

QPoint headerPoint(CCallDetailsCtrl& list, int column)
{
    QHeaderView* header = list.horizontalHeader();
    return QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
}

void clickHeading(CCallDetailsCtrl& list, int column)
{
    QTest::mouseClick(list.horizontalHeader()->viewport(), Qt::LeftButton, {}, headerPoint(list, column));
}

QPoint rowPoint(CCallDetailsCtrl& list, int row, int column = 3)
{
    return list.visualRect(list.model()->index(row, column)).center();
}

std::vector<SortMark> marks(CCallDetailsCtrl& list)
{
    std::vector<SortMark> all;
    for (int column = 0; column < CCallList::ColumnCount; ++column)
        all.push_back(list.HeaderMark(column));
    return all;
}

std::vector<SortMark> onlyMark(int column, SortMark mark)
{
    std::vector<SortMark> all(CCallList::ColumnCount, SortMark::None);
    all[std::size_t(column)] = mark;
    return all;
}

TEST_F(PageTest, ControlsOfTheTemplate)
{
    MakePage();
    CCallLogDlg& page = *m_page;
    struct Control {
        int id;
        QString text;
    };
    // The quoted texts, each with its mnemonic (Alt+I, Alt+C, ...).
    const Control buttons[] = {
        {CCallLogDlg::IDC_IMPORT, QStringLiteral("&Import")},
        {CCallLogDlg::IDC_COPY_CALLS, QStringLiteral("&Copy Calls")},
        {CCallLogDlg::IDC_DELETE_CALLS, QStringLiteral("&Delete Calls")},
        {CCallLogDlg::IDC_PLAY_CALL, QStringLiteral("&Play Call")},
        {CCallLogDlg::IDC_UPDATE_FIRMWARE, QStringLiteral("&Update\nFirmware")},
    };
    for (const Control& c : buttons) {
        auto* button = qobject_cast<QPushButton*>(page.GetDlgItem(c.id));
        ASSERT_NE(button, nullptr) << c.id;
        EXPECT_EQ(button->text(), c.text);
    }
    EXPECT_FALSE(page.GetDlgItem(CCallLogDlg::IDC_UPDATE_FIRMWARE)->isEnabled());
    auto* location = qobject_cast<QLineEdit*>(page.GetDlgItem(CCallLogDlg::IDC_CALL_LOCATION));
    ASSERT_NE(location, nullptr);
    EXPECT_TRUE(location->isReadOnly());
    EXPECT_FALSE(location->focusPolicy() & Qt::TabFocus);

    auto* browse = qobject_cast<CButtonST*>(page.GetDlgItem(CCallLogDlg::IDC_BROWSE));
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(browse->toolTip(), QStringLiteral("Select the location the calls are stored"));
    EXPECT_FALSE(browse->IconOut().isNull()); // the darker idle picture

    // Geometry in dialog units: every control where the template puts it
    // relative to the others (the list's left edge is the Import button's).
    const QRect list = page.GetDlgItem(CCallLogDlg::IDC_CALL_LIST)->geometry();
    const QRect import = page.GetDlgItem(CCallLogDlg::IDC_IMPORT)->geometry();
    const QRect update = page.GetDlgItem(CCallLogDlg::IDC_UPDATE_FIRMWARE)->geometry();
    EXPECT_EQ(list.left(), import.left());
    EXPECT_EQ(list.right(), update.right()); // 7 + 514 = 451 + 70
    EXPECT_LT(list.bottom(), import.top());
    EXPECT_EQ(page.palette().color(QPalette::Window), QColor(Qt::white));

    // Columns: headings, widths (in a list no wider than their sum),
    // alignment.
    const QStringList headings = {"Dir",       "Rec",           "Imp",          "Date/Time",
                                  "Caller Id", "Call Duration", "Rec Duration", "Filename"};
    // The text columns' widths grow with the font in use; the pictures'
    // columns are 32 pixels, or as wide as their headings.
    const kp::DialogUnits du(page.font());
    QList<int> widths;
    for (int column = 0; column < CCallList::ColumnCount; ++column) {
        const int width = std::array{32, 32, 32, 115, 120, 100, 100, 220}[std::size_t(column)];
        widths.append(column >= CCallList::ColDateTime
                          ? du.PixelsX(width)
                          : qMax(width, page.List().horizontalHeader()->sectionSizeHint(column)));
    }
    EXPECT_EQ(page.List().BaseColumnWidths(), widths);
    page.resize(page.width() - page.List().viewport()->width() + 600, page.height());
    for (int column = 0; column < CCallList::ColumnCount; ++column) {
        EXPECT_EQ(page.TableModel().headerData(column, Qt::Horizontal).toString(), headings[column]);
        EXPECT_EQ(page.List().horizontalHeader()->sectionSize(column), widths[column]);
        const bool centred = column == 1 || column == 7;
        EXPECT_EQ(bool(kp::CallListTableModel::ColumnAlignment(column) & Qt::AlignHCenter), centred) << column;
    }
    EXPECT_EQ(page.List().selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(page.List().selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(page.List().showGrid());
    EXPECT_EQ(marks(page.List()), onlyMark(3, SortMark::Up));
}

// The page follows the window: the list takes all the page gains (its
// bottom-right corner moves with the page's), the call location row and the
// buttons stay below it, Update Firmware and the browse button at the right.
// The text columns share the list's new width, so a long caller id is no
// longer cut while there is room for it.
TEST_F(PageTest, ThePageFollowsItsSizeAndTheTextColumnsShareTheRoom)
{
    std::vector<TestCall> calls = ThreeCalls();
    calls[1].caller = "004917612345678901234567"; // the newest call: row 0
    MakePage();
    ASSERT_TRUE(m_page->Load(WriteLog(m_card, calls)));
    CCallDetailsCtrl& list = m_page->List();
    QHeaderView* header = list.horizontalHeader();
    const int ids[] = {CCallLogDlg::IDC_CALL_LIST,    CCallLogDlg::IDC_IMPORT,         CCallLogDlg::IDC_COPY_CALLS,
                       CCallLogDlg::IDC_DELETE_CALLS, CCallLogDlg::IDC_PLAY_CALL,      CCallLogDlg::IDC_CALL_LOCATION,
                       CCallLogDlg::IDC_BROWSE,       CCallLogDlg::IDC_UPDATE_FIRMWARE};
    QHash<int, QRect> before;
    for (int id : ids)
        before[id] = m_page->GetDlgItem(id)->geometry();
    const auto callerFits = [&] {
        const QString text = cellText(*m_page, 0, CCallList::ColCallerId);
        return list.fontMetrics().horizontalAdvance(text) + 2 * kp::ListCellDelegate::TextMargin <=
            header->sectionSize(CCallList::ColCallerId);
    };
    ASSERT_EQ(cellText(*m_page, 0, CCallList::ColCallerId).size(), 24);
    EXPECT_FALSE(callerFits()) << "cut at the template size";

    const QSize grow(300, 200);
    m_page->resize(m_page->size() + grow);
    const struct {
        int id;
        QPoint topLeft;     // how far the top-left corner moves
        QPoint bottomRight; // how far the bottom-right corner moves
    } moves[] = {
        {CCallLogDlg::IDC_CALL_LIST, {0, 0}, {300, 200}},  {CCallLogDlg::IDC_IMPORT, {0, 200}, {0, 200}},
        {CCallLogDlg::IDC_COPY_CALLS, {0, 200}, {0, 200}}, {CCallLogDlg::IDC_DELETE_CALLS, {0, 200}, {0, 200}},
        {CCallLogDlg::IDC_PLAY_CALL, {0, 200}, {0, 200}},  {CCallLogDlg::IDC_CALL_LOCATION, {0, 200}, {300, 200}},
        {CCallLogDlg::IDC_BROWSE, {300, 200}, {300, 200}}, {CCallLogDlg::IDC_UPDATE_FIRMWARE, {300, 200}, {300, 200}},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.id);
        const QRect now = m_page->GetDlgItem(m.id)->geometry();
        EXPECT_EQ(now.topLeft() - before[m.id].topLeft(), m.topLeft);
        EXPECT_EQ(now.bottomRight() - before[m.id].bottomRight(), m.bottomRight);
    }

    // The pictures keep their width; the text columns fill the list in the
    // proportions of their template widths.
    int total = 0;
    for (int column = 0; column < CCallList::ColumnCount; ++column)
        total += header->sectionSize(column);
    EXPECT_EQ(total, list.viewport()->width());
    for (int column = 0; column < CCallList::ColDateTime; ++column) {
        EXPECT_EQ(header->sectionSize(column), list.BaseColumnWidths()[column]);
    }
    EXPECT_NEAR(double(header->sectionSize(CCallList::ColFilename)) / header->sectionSize(CCallList::ColCallerId),
                220.0 / 120.0, 0.05);
    EXPECT_TRUE(callerFits());

    // Back to the first size: everything where it was.
    m_page->resize(m_page->size() - grow);
    for (int id : ids) {
        EXPECT_EQ(m_page->GetDlgItem(id)->geometry(), before[id]) << id;
    }
}

// Keys, as users of Linux desktops expect them: Return on the list plays the
// call (as a double-click does), Delete asks the question of Delete Calls,
// Return presses a focused button, F5 reads the log again; Escape does
// nothing on the page.
TEST_F(PageTest, KeysRunTheCommandsOfTheMouse)
{
    MakePage();
    const QString log = WriteLog(m_card, ThreeCalls());
    m_session.SetDriveRoot(m_card);
    ASSERT_TRUE(m_page->Load(log));
    m_page->SetCommandHandler(CCallLogDlg::Command::UpdateFirmware, [](CCallLogDlg&) {});
    m_seams.answer = QMessageBox::No;
    QSignalSpy commands(m_page.get(), &CCallLogDlg::commandRequested);
    QWidget* list = &m_page->List();
    const auto item = [&](int id) { return m_page->GetDlgItem(id); };

    const struct {
        const char* what;
        QWidget* target;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int command; // 0: none
    } keys[] = {
        {"Return on the list", list, Qt::Key_Return, Qt::NoModifier, CCallLogDlg::IDC_PLAY_CALL},
        {"Enter on the list", list, Qt::Key_Enter, Qt::KeypadModifier, CCallLogDlg::IDC_PLAY_CALL},
        {"Delete on the list", list, Qt::Key_Delete, Qt::NoModifier, CCallLogDlg::IDC_DELETE_CALLS},
        {"Shift+Delete on the list", list, Qt::Key_Delete, Qt::ShiftModifier, 0},
        {"Escape on the list", list, Qt::Key_Escape, Qt::NoModifier, 0},
        {"Return on Import", item(CCallLogDlg::IDC_IMPORT), Qt::Key_Return, Qt::NoModifier, CCallLogDlg::IDC_IMPORT},
        {"Return on Copy Calls", item(CCallLogDlg::IDC_COPY_CALLS), Qt::Key_Return, Qt::NoModifier,
         CCallLogDlg::IDC_COPY_CALLS},
        {"Enter on Delete Calls", item(CCallLogDlg::IDC_DELETE_CALLS), Qt::Key_Enter, Qt::KeypadModifier,
         CCallLogDlg::IDC_DELETE_CALLS},
        {"Return on Play Call", item(CCallLogDlg::IDC_PLAY_CALL), Qt::Key_Return, Qt::NoModifier,
         CCallLogDlg::IDC_PLAY_CALL},
        {"Return on Update Firmware", item(CCallLogDlg::IDC_UPDATE_FIRMWARE), Qt::Key_Return, Qt::NoModifier,
         CCallLogDlg::IDC_UPDATE_FIRMWARE},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.what);
        commands.clear();
        k.target->setFocus();
        QTest::keyClick(k.target, k.key, k.modifiers);
        if (k.command == 0) {
            EXPECT_EQ(commands.count(), 0);
        } else {
            ASSERT_EQ(commands.count(), 1);
            EXPECT_EQ(commands.at(0).at(0).toInt(), k.command);
        }
    }
    EXPECT_EQ(m_page->Calls().Count(), 3) << "every question was answered No";

    // The key asks exactly what the button asks, and nothing while the
    // button is disabled.
    m_seams.boxes.clear();
    QTest::mouseClick(item(CCallLogDlg::IDC_DELETE_CALLS), Qt::LeftButton);
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(m_seams.boxes.size(), 2u);
    EXPECT_EQ(m_seams.boxes[1].text, m_seams.boxes[0].text);
    item(CCallLogDlg::IDC_DELETE_CALLS)->setEnabled(false);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(m_seams.boxes.size(), 2u);

    // Return on the browse button opens the chooser.
    QTest::keyClick(item(CCallLogDlg::IDC_BROWSE), Qt::Key_Return);
    EXPECT_EQ(m_seams.browseCount, 1);

    // F5 reads the card's log again.
    std::vector<TestCall> four = ThreeCalls();
    four.push_back(ThreeCalls()[0]);
    four.back().day = 9;
    WriteLog(m_card, four);
    QTest::keyClick(list, Qt::Key_F5);
    EXPECT_EQ(m_page->Calls().Count(), 4);
    EXPECT_EQ(cellText(*m_page, 0, CCallList::ColDateTime), QStringLiteral("2013/05/09 09:07"));
}

// The strongest contrast between the colour at `rect`'s top-left corner (the
// background) and any pixel inside it (the text drawn there).
double InkContrast(const QImage& image, const QRect& rect)
{
    const QColor background = image.pixelColor(rect.topLeft());
    double best = 1.0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            best = std::max(best, kptest::ContrastRatio(background, image.pixelColor(x, y)));
    return best;
}

// Colours come in pairs: in a light scheme the page is white with black
// text, in a dark one it takes both from the scheme. The list, the call
// location and its label are readable either way, also after the desktop
// switches schemes while the page shows.
TEST_F(PageTest, TextIsReadableInLightAndDarkSchemes)
{
    const auto expectReadable = [this](bool white, const QPalette& scheme) {
        const QPalette page = m_page->palette();
        EXPECT_EQ(page.color(QPalette::Window), white ? QColor(Qt::white) : scheme.color(QPalette::Window));
        const auto* location = m_page->GetDlgItem(CCallLogDlg::IDC_CALL_LOCATION);
        for (const QWidget* control : {static_cast<const QWidget*>(&m_page->List()), location}) {
            const QPalette p = control->palette();
            EXPECT_GE(kptest::ContrastRatio(p.color(QPalette::Text), p.color(QPalette::Base)), 4.5)
                << control->objectName().toStdString();
        }
        for (const QLabel* label : m_page->findChildren<QLabel*>()) {
            EXPECT_GE(kptest::ContrastRatio(label->palette().color(QPalette::WindowText), page.color(QPalette::Window)),
                      4.5);
        }
        // As drawn: the date of the second (unselected) call on its cell.
        CCallDetailsCtrl& list = m_page->List();
        const QRect cell = list.visualRect(list.model()->index(1, CCallList::ColDateTime)).adjusted(1, 1, -1, -1);
        EXPECT_GE(InkContrast(list.viewport()->grab().toImage(), cell), 4.5);
    };

    const std::vector<kptest::Scheme> schemes = kptest::LightAndDarkSchemes();
    for (const kptest::Scheme& scheme : schemes) {
        SCOPED_TRACE(scheme.name);
        const kptest::ScopedPalette desktop(scheme.palette);
        MakePage();
        ASSERT_TRUE(m_page->Load(WriteLog(m_card, ThreeCalls())));
        expectReadable(scheme.light, scheme.palette);

        // The other scheme, chosen while the program runs.
        const kptest::Scheme& other = schemes[scheme.light ? 1 : 0];
        QApplication::setPalette(other.palette);
        QCoreApplication::processEvents(); // the change reaches the windows as an event
        expectReadable(other.light, other.palette);
    }
}

TEST_F(PageTest, LoadSelectsAndFocusesTheNewestCall)
{
    MakePage();
    m_page->GetDlgItem(CCallLogDlg::IDC_IMPORT)->setFocus();
    ASSERT_TRUE(m_page->Load(WriteLog(m_card, ThreeCalls())));

    CCallDetailsCtrl& list = m_page->List();
    EXPECT_EQ(list.ItemCount(), 3);
    EXPECT_EQ(cellText(*m_page, 0, 3), QStringLiteral("2013/05/03 10:00"));
    EXPECT_EQ(cellText(*m_page, 1, 3), QStringLiteral("2013/05/02 09:07"));
    EXPECT_EQ(cellText(*m_page, 2, 3), QStringLiteral("2013/05/01 08:30"));
    EXPECT_EQ(cellText(*m_page, 0, 7), QStringLiteral("rec002.wav"));
    EXPECT_EQ(list.SelectedRows(), QList<int>{0});
    EXPECT_EQ(list.currentIndex().row(), 0);
    EXPECT_TRUE(list.hasFocus());
    EXPECT_TRUE(m_page->GetDlgItem(CCallLogDlg::IDC_UPDATE_FIRMWARE)->isEnabled());
    // Pictures in the first three columns, text in the others.
    EXPECT_FALSE(m_page->TableModel().index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(m_page->TableModel().index(0, 3).data(Qt::DecorationRole).isValid());
    EXPECT_TRUE(cellText(*m_page, 0, 0).isEmpty());
}

TEST_F(PageTest, ColumnClicksSortAndMark)
{
    MakePage();
    ASSERT_TRUE(m_page->Load(WriteLog(m_card, ThreeCalls())));
    CCallDetailsCtrl& list = m_page->List();
    QSignalSpy requests(&list, &CCallDetailsCtrl::sortColumn);

    // Date/Time starts descending: the first click sorts ascending.
    clickHeading(list, 3);
    EXPECT_EQ(cellText(*m_page, 0, 3), QStringLiteral("2013/05/01 08:30"));
    EXPECT_EQ(marks(list), onlyMark(3, SortMark::Down));
    EXPECT_EQ(list.SelectedRows(), QList<int>{0});
    // Again: descending.
    clickHeading(list, 3);
    EXPECT_EQ(cellText(*m_page, 0, 3), QStringLiteral("2013/05/03 10:00"));
    EXPECT_EQ(marks(list), onlyMark(3, SortMark::Up));
    // Once more ascending, then Caller Id: another column starts ascending.
    clickHeading(list, 3);
    clickHeading(list, 4);
    EXPECT_EQ(cellText(*m_page, 0, 4), QString()); // the memo has no number
    EXPECT_EQ(cellText(*m_page, 1, 4), QStringLiteral("0201234567"));
    EXPECT_EQ(cellText(*m_page, 2, 4), QStringLiteral("0712345678"));
    EXPECT_EQ(marks(list), onlyMark(4, SortMark::Down));
    EXPECT_EQ(m_page->RememberedSortColumn(), 4);
    EXPECT_FALSE(m_page->RememberedSortDescending());

    ASSERT_EQ(requests.count(), 4);
    EXPECT_EQ(requests.at(3).at(0).toInt(), 4);
    EXPECT_EQ(requests.at(3).at(1).toBool(), false);

    // A load orders newest first again, and the header says so.
    ASSERT_TRUE(m_page->Load(m_card + QStringLiteral("CallLog.dat")));
    EXPECT_EQ(cellText(*m_page, 0, 3), QStringLiteral("2013/05/03 10:00"));
    EXPECT_EQ(marks(list), onlyMark(3, SortMark::Up));
}

TEST_F(PageTest, OneRowListKeepsItsOrderButTheMarkMoves)
{
    MakePage();
    ASSERT_TRUE(m_page->Load(WriteLog(m_card, {ThreeCalls()[0]})));
    CCallDetailsCtrl& list = m_page->List();
    clickHeading(list, 4);
    EXPECT_EQ(marks(list), onlyMark(4, SortMark::Down));
    EXPECT_EQ(m_page->RememberedSortColumn(), 4);
    // The model was not asked to sort.
    EXPECT_EQ(m_page->Calls().SortColumn(), 3);
    EXPECT_EQ(list.ItemCount(), 1);
    EXPECT_EQ(list.SelectedRows(), QList<int>{0});
}

TEST_F(PageTest, FailedLoadKeepsTheListAndDisablesUpdateFirmware)
{
    MakePage();
    ASSERT_TRUE(m_page->Load(WriteLog(m_card, ThreeCalls())));
    QWidget* update = m_page->GetDlgItem(CCallLogDlg::IDC_UPDATE_FIRMWARE);
    ASSERT_TRUE(update->isEnabled());

    EXPECT_FALSE(m_page->Load(m_temp.filePath(QStringLiteral("nowhere/CallLog.dat"))));
    EXPECT_FALSE(update->isEnabled());
    EXPECT_EQ(m_page->List().ItemCount(), 3);
    EXPECT_EQ(cellText(*m_page, 0, 7), QStringLiteral("rec002.wav"));
    EXPECT_EQ(m_page->Calls().LoadedPath(), m_card + QStringLiteral("CallLog.dat"));

    // A good load enables it again.
    EXPECT_TRUE(m_page->Load(m_card + QStringLiteral("CallLog.dat")));
    EXPECT_TRUE(update->isEnabled());
}

TEST_F(PageTest, TooltipsOnTheLabelsOfCells)
{
    MakePage();
    ASSERT_TRUE(m_page->Load(WriteLog(m_card, ThreeCalls())));
    CCallDetailsCtrl& list = m_page->List();
    PaintList();

    // Row 1 is the incoming call: the map holds its cells under row*100+col.
    EXPECT_EQ(CToolTipListCtrl::ToolTipKey(1, 7), QStringLiteral("107"));
    EXPECT_EQ(list.GetItemToolTipText(1, 7), QStringLiteral("rec001.wav"));
    EXPECT_EQ(list.GetItemToolTipText(1, 0), QStringLiteral("Incoming Call"));
    EXPECT_EQ(list.GetItemToolTipText(1, 1), QStringLiteral("Recorded"));
    EXPECT_EQ(list.GetItemToolTipText(1, 2), QString()); // not important
    EXPECT_EQ(list.GetItemToolTipText(0, 2), QStringLiteral("Important"));

    auto labelPoint = [&](int row, int column) {
        int flags = 0;
        const QRect cell = list.visualRect(list.model()->index(row, column));
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QPoint p(x, cell.center().y());
            list.SubItemHitTest(p, &flags);
            if (flags & CToolTipListCtrl::HitOnItemLabel)
                return p + QPoint(2, 0);
        }
        return QPoint(-1, -1);
    };
    auto showTip = [&](QPoint p) {
        // Hiding takes a moment; start from no tooltip.
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        QHelpEvent help(QEvent::ToolTip, p, list.viewport()->mapToGlobal(p));
        QApplication::sendEvent(list.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };

    const QPoint name = labelPoint(1, 7);
    ASSERT_NE(name, QPoint(-1, -1));
    EXPECT_EQ(showTip(name), QStringLiteral("rec001.wav"));
    EXPECT_EQ(list.ToolTipTextAt(name), QStringLiteral("rec001.wav"));

    const QPoint dir = labelPoint(1, 0);
    ASSERT_NE(dir, QPoint(-1, -1));
    EXPECT_EQ(showTip(dir), QStringLiteral("Incoming Call"));

    // The empty space of the centred Filename cell is not its label.
    const QRect filenameCell = list.visualRect(list.model()->index(1, 7));
    const QPoint space(filenameCell.left() + 3, filenameCell.center().y());
    EXPECT_EQ(list.ToolTipTextAt(space), QString());
    EXPECT_EQ(showTip(space), QString());
    // Nor is the space below the last row.
    EXPECT_EQ(showTip(QPoint(name.x(), list.viewport()->height() - 3)), QString());
    QToolTip::hideText();
}

TEST_F(PageTest, LongTooltipsWrapAtTheMaximumWidth)
{
    TestCall call = ThreeCalls()[0];
    call.caller = QByteArray(66, '7');
    MakePage();
    ASSERT_TRUE(m_page->Load(WriteLog(m_card, {call})));
    CCallDetailsCtrl& list = m_page->List();
    PaintList();
    const QRect cell = list.visualRect(list.model()->index(0, 4));
    const QPoint p(cell.left() + 12, cell.center().y());
    // The cell shows the start of the number; the tooltip has all of it.
    ASSERT_EQ(list.ToolTipTextAt(p), QString(66, QLatin1Char('7')));

    // Stores `text` for the cell (after any repaint, which stores the cell's
    // own text again) and shows the tooltip.
    auto shownTip = [&](const QString& text) -> QWidget* {
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        list.SetItemToolTipText(0, 4, text);
        QHelpEvent help(QEvent::ToolTip, p, list.viewport()->mapToGlobal(p));
        QApplication::sendEvent(list.viewport(), &help);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible())
                return w;
        return nullptr;
    };
    // A text with places to break wraps at 320 pixels.
    const QString sentence = QStringLiteral("a tooltip text long enough to need more than one line at the "
                                            "maximum width that the list allows for its tooltips");
    QWidget* tip = shownTip(sentence);
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(QToolTip::text().contains(sentence));
    EXPECT_LE(tip->width(), CToolTipListCtrl::ToolTipMaxWidth + 30);
    EXPECT_GT(tip->height(), 2 * QFontMetrics(QToolTip::font()).height());
    // A short text stays on one plain line.
    tip = shownTip(QStringLiteral("0712"));
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("0712"));
    QToolTip::hideText();
}

TEST_F(PageTest, EmptyListSaysSoTenPixelsBelowTheHeader)
{
    MakePage();
    CCallDetailsCtrl& list = m_page->List();
    EXPECT_EQ(list.ItemCount(), 0);
    EXPECT_EQ(list.EmptyText(), QStringLiteral("No calls to display"));
    const QImage image = list.viewport()->grab().toImage();
    const QColor base = list.palette().color(QPalette::Base);

    int firstInk = -1, left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < base.lightness() - 60) {
                if (firstInk < 0)
                    firstInk = y;
                left = qMin(left, x);
                right = qMax(right, x);
            }
    ASSERT_GE(firstInk, 0) << "no text drawn";
    // The viewport starts at the header's bottom edge; the text box starts
    // 10 pixels below it and the glyphs a little lower.
    EXPECT_GE(firstInk, CCallDetailsCtrl::EmptyTextTopGap);
    EXPECT_LE(firstInk, CCallDetailsCtrl::EmptyTextTopGap + list.fontMetrics().height());
    // Centred.
    EXPECT_NEAR((left + right) / 2.0, image.width() / 2.0, 4.0);

    // With calls there is no such text, and it comes back once the list is
    // empty again.
    ASSERT_TRUE(m_page->Load(WriteLog(m_card, ThreeCalls())));
    m_page->Reload(QString());
    EXPECT_EQ(list.ItemCount(), 0);
    EXPECT_EQ(list.viewport()->grab().toImage(), image);
}

// The header measures one heading in its own font instead of Qt's bold
// measure of all of them (a second font at start-up); the height must be
// what Qt's own measure gives, in the light and the large font alike.
TEST_F(PageTest, TheHeaderIsAsTallAsQtMeasuresIt)
{
    MakePage();
    CCallDetailsCtrl& list = m_page->List();
    QHeaderView* header = list.horizontalHeader();
    for (const int pointSize : {9, 16}) {
        QFont font = header->font();
        font.setPointSize(pointSize);
        header->setFont(font);
        EXPECT_EQ(header->sizeHint().height(), header->QHeaderView::sizeHint().height()) << pointSize;
        EXPECT_EQ(header->height(), header->sizeHint().height()) << pointSize;
    }
}

TEST_F(PageTest, LeftClicksOffTheCellsAreIgnored)
{
    MakePage();
    ASSERT_TRUE(m_page->Load(WriteLog(m_card, ThreeCalls())));
    CCallDetailsCtrl& list = m_page->List();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowPoint(list, 1));
    ASSERT_EQ(list.SelectedRows(), QList<int>{1});

    QWidget* import = m_page->GetDlgItem(CCallLogDlg::IDC_IMPORT);
    import->setFocus();
    // The columns fill the list until the user narrows one.
    list.horizontalHeader()->resizeSection(7, 60);
    const int belowLast = list.visualRect(list.model()->index(2, 0)).bottom() + 20;
    const int headerWidth = list.horizontalHeader()->length();
    const QPoint misses[] = {
        {40, belowLast},                          // below the last row
        {headerWidth + 5, rowPoint(list, 0).y()}, // right of the last column
    };
    ASSERT_LT(headerWidth + 5, list.viewport()->width());
    for (const QPoint& p : misses) {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, p);
        EXPECT_EQ(list.SelectedRows(), QList<int>{1});
        EXPECT_EQ(list.currentIndex().row(), 1);
        EXPECT_TRUE(import->hasFocus());
        // A drag started there selects nothing either.
        QTest::mousePress(list.viewport(), Qt::LeftButton, {}, p);
        QTest::mouseMove(list.viewport(), rowPoint(list, 0));
        QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, rowPoint(list, 0));
        EXPECT_EQ(list.SelectedRows(), QList<int>{1});
    }

    // Multiple selection: Ctrl adds, Shift extends from the anchor.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(list, 2));
    EXPECT_EQ(list.SelectedRows(), (QList<int>{1, 2}));
    EXPECT_TRUE(list.hasFocus()); // a click on a cell does focus the list
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowPoint(list, 0));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ShiftModifier, rowPoint(list, 2));
    EXPECT_EQ(m_page->SelectedRows(), (QList<int>{0, 1, 2}));
    EXPECT_EQ(m_page->SelectedCount(), 3);
}

TEST_F(PageTest, DoubleClickOnARowRunsPlayCall)
{
    MakePage();
    ASSERT_TRUE(m_page->Load(WriteLog(m_card, ThreeCalls())));
    CCallDetailsCtrl& list = m_page->List();
    QSignalSpy commands(m_page.get(), &CCallLogDlg::commandRequested);

    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowPoint(list, 2));
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, rowPoint(list, 2));
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands.at(0).at(0).toInt(), int(CCallLogDlg::IDC_PLAY_CALL));
    EXPECT_EQ(m_page->SelectedRows(), QList<int>{2});
    EXPECT_FALSE(list.IsEditing());

    // Below the rows a double-click plays nothing.
    const QPoint below(40, list.visualRect(list.model()->index(2, 0)).bottom() + 20);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, below);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(commands.count(), 1);

    // The buttons reach their handlers (Play Call with a recorded call chosen).
    for (int row = 0; row < m_page->Calls().Count(); ++row) {
        if (m_page->Calls().Record(row).recorded()) {
            list.selectRow(row);
            break;
        }
    }
    ASSERT_TRUE(m_page->GetDlgItem(CCallLogDlg::IDC_PLAY_CALL)->isEnabled());
    for (int id : {int(CCallLogDlg::IDC_IMPORT), int(CCallLogDlg::IDC_COPY_CALLS), int(CCallLogDlg::IDC_DELETE_CALLS),
                   int(CCallLogDlg::IDC_PLAY_CALL), int(CCallLogDlg::IDC_UPDATE_FIRMWARE)})
        QTest::mouseClick(m_page->GetDlgItem(id), Qt::LeftButton);
    ASSERT_EQ(commands.count(), 6);
    EXPECT_EQ(commands.at(5).at(0).toInt(), int(CCallLogDlg::IDC_UPDATE_FIRMWARE));
}

TEST_F(PageTest, OnlyTheLeftButtonsDoubleClickRunsPlayCall)
{
    MakePage();
    ASSERT_TRUE(m_page->Load(WriteLog(m_card, ThreeCalls())));
    CCallDetailsCtrl& list = m_page->List();
    QSignalSpy commands(m_page.get(), &CCallLogDlg::commandRequested);
    const struct {
        Qt::MouseButton button;
        bool plays;
    } cases[] = {{Qt::RightButton, false}, {Qt::MiddleButton, false}, {Qt::LeftButton, true}};
    for (const auto& c : cases) {
        commands.clear();
        QTest::qWait(QApplication::doubleClickInterval() + 50); // no double-click across cases
        QTest::mouseDClick(list.viewport(), c.button, {}, rowPoint(list, 1));
        QTest::mouseRelease(list.viewport(), c.button, {}, rowPoint(list, 1)); // the second press ends too
        EXPECT_EQ(commands.count(), c.plays ? 1 : 0) << "button " << int(c.button);
        EXPECT_EQ(m_page->SelectedRows(), QList<int>{1}) << "button " << int(c.button);
    }
}

TEST_F(PageTest, NoCellIsEverEdited)
{
    MakePage();
    ASSERT_TRUE(m_page->Load(WriteLog(m_card, ThreeCalls())));
    CCallDetailsCtrl& list = m_page->List();
    const QPoint cell = rowPoint(list, 0, 4);
    // A slow second click on the focused, selected cell, then F2.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell);
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell);
    QTest::keyClick(&list, Qt::Key_F2);
    EXPECT_FALSE(list.IsEditing());
    EXPECT_EQ(list.findChildren<QLineEdit*>().size(), 0);
    EXPECT_FALSE(list.model()->flags(list.model()->index(0, 4)) & Qt::ItemIsEditable);
}

TEST_F(PageTest, ScrollingGivesTheListTheFocus)
{
    std::vector<TestCall> many;
    for (int i = 0; i < 200; ++i) {
        TestCall call = ThreeCalls()[i % 3];
        call.minute = i % 60;
        call.hour = i / 60;
        many.push_back(call);
    }
    MakePage();
    ASSERT_TRUE(m_page->Load(WriteLog(m_card, many)));
    CCallDetailsCtrl& list = m_page->List();
    QWidget* import = m_page->GetDlgItem(CCallLogDlg::IDC_IMPORT);

    import->setFocus();
    list.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_TRUE(list.hasFocus());
    EXPECT_GT(list.verticalScrollBar()->value(), 0);

    import->setFocus();
    QWheelEvent wheel(QPointF(50, 50), list.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &wheel);
    EXPECT_TRUE(list.hasFocus());
}

TEST_F(PageTest, InitialisationShowsTheCallLocationAndLoadsTheCard)
{
    WriteLog(m_card, ThreeCalls());
    const QString calls = m_temp.filePath(QStringLiteral("calls"));
    QDir().mkpath(calls);
    CSettings::GetInstance()->SetCallLocation(calls);
    m_session.SetDriveRoot(m_card);
    MakePage();
    EXPECT_EQ(m_page->CallLocationText(), CSettings::GetInstance()->GetCallLocation());
    EXPECT_EQ(qobject_cast<QLineEdit*>(m_page->GetDlgItem(CCallLogDlg::IDC_CALL_LOCATION))->text(),
              CSettings::GetInstance()->GetCallLocation());
    EXPECT_EQ(m_page->List().ItemCount(), 3);
    EXPECT_EQ(m_page->List().SelectedRows(), QList<int>{0});
    EXPECT_TRUE(m_page->GetDlgItem(CCallLogDlg::IDC_UPDATE_FIRMWARE)->isEnabled());
}

TEST_F(PageTest, ReloadFollowsTheCard)
{
    MakePage();
    // A root without CallLog.dat changes nothing.
    QDir().mkpath(m_card);
    m_page->Reload(m_card);
    EXPECT_EQ(m_page->List().ItemCount(), 0);
    EXPECT_FALSE(m_page->GetDlgItem(CCallLogDlg::IDC_UPDATE_FIRMWARE)->isEnabled());

    WriteLog(m_card, ThreeCalls());
    m_page->Reload(m_card);
    EXPECT_EQ(m_page->List().ItemCount(), 3);
    EXPECT_TRUE(m_page->GetDlgItem(CCallLogDlg::IDC_UPDATE_FIRMWARE)->isEnabled());

    // The card went away: no call of it is offered any more.
    m_page->Reload(QString());
    EXPECT_EQ(m_page->List().ItemCount(), 0);
    EXPECT_EQ(m_page->Calls().Count(), 0);
    EXPECT_EQ(m_page->SelectedCount(), 0);
    EXPECT_FALSE(m_page->GetDlgItem(CCallLogDlg::IDC_UPDATE_FIRMWARE)->isEnabled());
    // The card itself was not touched.
    EXPECT_EQ(QFile(m_card + QStringLiteral("CallLog.dat")).size(), 3 * 128);
}

// The list's model keeps Qt's rules through everything the page does to it:
// a load, every sort, a reload, the card going and coming back.
TEST_F(PageTest, TheListsModelKeepsTheRulesOfQtsModels)
{
    MakePage();
    QAbstractItemModelTester tester(&m_page->TableModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(m_page->Load(WriteLog(m_card, ThreeCalls())));
    for (int column = 0; column < CCallList::ColumnCount; ++column) {
        m_page->OnSortColumn(column, false);
        m_page->OnSortColumn(column, true);
    }
    PaintList();
    m_page->Reload(m_card);
    m_page->Reload(QString());
    EXPECT_EQ(m_page->TableModel().rowCount(), 0);
    m_page->Reload(m_card);
    EXPECT_EQ(m_page->TableModel().rowCount(), 3);
}

TEST_F(PageTest, BrowseSavesTheChosenFolderAtOnceAndOpensOneChooser)
{
    const QString chosen = m_temp.filePath(QStringLiteral("My Calls"));
    QDir().mkpath(chosen);
    CSettings::GetInstance()->SetCallLocation(m_temp.path());
    MakePage();
    auto* browse = m_page->GetDlgItem(CCallLogDlg::IDC_BROWSE);
    m_seams.folderToChoose = chosen;
    m_seams.duringBrowse = [&] {
        EXPECT_TRUE(m_page->IsBrowsing());
        QTest::mouseClick(browse, Qt::LeftButton); // a second click while open
    };
    QTest::mouseClick(browse, Qt::LeftButton);

    EXPECT_EQ(m_seams.browseCount, 1);
    EXPECT_EQ(m_seams.browseTitle, QStringLiteral("Browse For Folder"));
    EXPECT_EQ(m_seams.browseStart, m_temp.path() + QLatin1Char('/')) << "it opens at the call location";
    EXPECT_EQ(m_seams.browseOwner, m_page.get()) << "the chooser goes when the page's window closes";
    EXPECT_FALSE(m_page->IsBrowsing());
    EXPECT_EQ(m_page->CallLocationText(), chosen);
    EXPECT_EQ(qobject_cast<QLineEdit*>(m_page->GetDlgItem(CCallLogDlg::IDC_CALL_LOCATION))->text(), chosen);
    EXPECT_EQ(CSettings::GetInstance()->GetCallLocation(), chosen + QLatin1Char('/'));

    // Saved at once, not at exit.
    const QString config =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Keldane/Kov Parlex/Configuration/config.xml");
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << config.toStdString();
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(chosen));

    // A cancelled chooser changes nothing.
    m_seams.duringBrowse = nullptr;
    m_seams.folderToChoose.clear();
    QTest::mouseClick(browse, Qt::LeftButton);
    EXPECT_EQ(m_seams.browseCount, 2);
    EXPECT_EQ(m_page->CallLocationText(), chosen);
}

QList<QFileDialog*> OpenChoosers()
{
    QList<QFileDialog*> open;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* chooser = qobject_cast<QFileDialog*>(widget); chooser && chooser->isVisible())
            open << chooser;
    }
    return open;
}

TEST_F(PageTest, TheRealFolderChooserLeavesTheWindowUsable)
{
    // The real chooser, on the offscreen platform: not modal, one at a time,
    // opening at the call location, cancelled when the window closes.
    kp::SetSeamsForTests(nullptr);
    const QString start = m_temp.filePath(QStringLiteral("Start Here"));
    const QString chosen = m_temp.filePath(QStringLiteral("Chosen"));
    QDir().mkpath(start);
    QDir().mkpath(chosen);
    CSettings::GetInstance()->SetCallLocation(start);
    // A card's log: Update Firmware is enabled, and a click on it (here
    // a command that does nothing) asks nothing.
    TestCall memo;
    memo.recorded = false;
    memo.fileName = "memo.wav";
    WriteLog(m_card, {memo});
    m_session.SetDriveRoot(m_card);
    MakePage();
    m_page->SetCommandHandler(CCallLogDlg::Command::UpdateFirmware, [](CCallLogDlg&) {});
    QWidget* browse = m_page->GetDlgItem(CCallLogDlg::IDC_BROWSE);
    QWidget* play = m_page->GetDlgItem(CCallLogDlg::IDC_UPDATE_FIRMWARE);
    QSignalSpy commands(m_page.get(), &CCallLogDlg::commandRequested);
    // Never hang on a chooser that stays: cancel whatever is open after a while.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [] {
        for (QFileDialog* chooser : OpenChoosers())
            chooser->reject();
    });

    struct {
        int choosers = 0;
        Qt::WindowModality modality = Qt::ApplicationModal;
        bool modal = true;
        QWindow* modalWindow = nullptr;
        QWidget* parent = nullptr;
        QString directory;
        int commandsWhileOpen = 0;
        int choosersAfterSecondClick = 0;
    } seen;
    QTimer::singleShot(0, [&] {
        const QList<QFileDialog*> open = OpenChoosers();
        seen.choosers = int(open.size());
        if (open.isEmpty())
            return;
        QFileDialog* chooser = open.front();
        seen.modality = chooser->windowModality();
        seen.modal = chooser->isModal();
        seen.modalWindow = QGuiApplication::modalWindow();
        seen.parent = chooser->parentWidget();
        seen.directory = chooser->directory().absolutePath();
        // A click through the window system, which drops input to windows
        // that a modal one blocks, still reaches the page's buttons.
        QTest::mouseClick(m_page->windowHandle(), Qt::LeftButton, {}, play->mapTo(m_page.get(), play->rect().center()));
        seen.commandsWhileOpen = int(commands.count());
        QTest::mouseClick(browse, Qt::LeftButton); // a second chooser is not opened
        seen.choosersAfterSecondClick = int(OpenChoosers().size());
        chooser->setDirectory(chosen);
        static_cast<QDialog*>(chooser)->accept(); // QFileDialog hides its override
    });
    rescue.start(10000);
    QTest::mouseClick(browse, Qt::LeftButton);
    rescue.stop();

    ASSERT_EQ(seen.choosers, 1);
    EXPECT_EQ(seen.modality, Qt::NonModal);
    EXPECT_FALSE(seen.modal);
    EXPECT_EQ(seen.modalWindow, nullptr);
    EXPECT_EQ(seen.parent, m_page->window()) << "the chooser belongs to the page's window, which places it";
    EXPECT_EQ(seen.directory, start);
    EXPECT_EQ(seen.commandsWhileOpen, 1) << "the window was blocked while the chooser was open";
    EXPECT_EQ(seen.choosersAfterSecondClick, 1);
    EXPECT_EQ(m_page->CallLocationText(), chosen);
    EXPECT_EQ(CSettings::GetInstance()->GetCallLocation(), chosen + QLatin1Char('/'));
    EXPECT_TRUE(OpenChoosers().isEmpty());

    // The window closes while the chooser is open: the chooser goes with it,
    // as cancelled, and nothing changes.
    QTimer::singleShot(0, [&] { m_page->close(); });
    rescue.start(10000);
    QTest::mouseClick(browse, Qt::LeftButton);
    EXPECT_TRUE(rescue.isActive()) << "the chooser stayed after its window closed";
    rescue.stop();
    EXPECT_TRUE(OpenChoosers().isEmpty());
    EXPECT_FALSE(m_page->IsBrowsing());
    EXPECT_EQ(CSettings::GetInstance()->GetCallLocation(), chosen + QLatin1Char('/'));
}

TEST_F(PageTest, OnlyPaintedRowsAreFormatted)
{
    // A long log: the view asks for the cells of the rows it paints, and the
    // tooltip map holds no more than those.
    const int rows = 100000;
    QDir().mkpath(m_card);
    QFile file(m_card + QStringLiteral("CallLog.dat"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    TestCall call = ThreeCalls()[0];
    for (int i = 0; i < rows; ++i) {
        call.minute = i % 60;
        call.hour = (i / 60) % 24;
        call.day = 1 + (i / 1440) % 28;
        call.month = 1 + (i / 40320) % 12;
        file.write(EncodeCall(call));
    }
    file.close();
    MakePage();
    ASSERT_TRUE(m_page->Load(file.fileName()));
    CCallDetailsCtrl& list = m_page->List();
    ASSERT_EQ(list.ItemCount(), rows);

    const int visible = list.viewport()->height() / list.verticalHeader()->defaultSectionSize() + 2;
    PaintList();
    EXPECT_GT(list.ToolTipCount(), 0);
    EXPECT_LE(list.ToolTipCount(), visible * CCallList::ColumnCount);

    list.scrollTo(list.model()->index(rows / 2, 0), QAbstractItemView::PositionAtTop);
    PaintList();
    EXPECT_FALSE(list.GetItemToolTipText(rows / 2, 3).isEmpty());
    EXPECT_LE(list.ToolTipCount(), 2 * visible * CCallList::ColumnCount);

    // A sort starts the map afresh.
    clickHeading(list, 7);
    PaintList();
    EXPECT_LE(list.ToolTipCount(), visible * CCallList::ColumnCount);
}

// With KP_SCREENSHOT_DIR set, saves the page with a sample log and empty.
TEST_F(PageTest, ScreenshotsOnRequest)
{
    const QString dir = qEnvironmentVariable("KP_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "KP_SCREENSHOT_DIR not set";
    const QString calls = m_temp.filePath(QStringLiteral("home/Documents/My Calls"));
    QDir().mkpath(calls);
    CSettings::GetInstance()->SetCallLocation(calls);
    MakePage();
    m_page->grab().save(dir + QStringLiteral("/page-empty.png"));

    std::vector<TestCall> sample;
    const int types[] = {2, 4, 3, 5, 2, 2, 4, 7};
    for (int i = 0; i < 40; ++i) {
        TestCall call;
        call.type = types[i % 8];
        call.recorded = call.type != 3 && i % 5 != 4;
        call.important = i % 6 == 1;
        call.day = 1 + i % 28;
        call.month = 1 + i / 28;
        call.hour = (7 + i * 5) % 24;
        call.minute = (i * 13) % 60;
        call.caller = call.type == 5 ? QByteArray() : QByteArray("0") + QByteArray::number(201234500 + i * 7919);
        call.call[0] = i == 3 ? 1 : 0;
        call.call[1] = (i * 7) % 60;
        call.call[2] = (i * 17) % 60;
        call.rec[0] = call.call[0];
        call.rec[1] = call.call[1];
        call.rec[2] = qMax(0, call.call[2] - 2);
        call.fileName =
            QByteArray("2013/0") + QByteArray::number(call.month) + "/rec" + QByteArray::number(1000 + i) + ".wav";
        sample.push_back(call);
    }
    // KP_DEMO_CARD names a card folder (such as the demo card tool makes) to
    // show in place of the built-in sample.
    const QString demo = qEnvironmentVariable("KP_DEMO_CARD");
    ASSERT_TRUE(m_page->Load(demo.isEmpty() ? WriteLog(m_card, sample) : QDir(demo).filePath("CallLog.dat")));
    QCoreApplication::processEvents(); // lets the list lay out its scroll bars
    QTest::mouseClick(m_page->List().viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(m_page->List(), 2));
    m_page->grab().save(dir + QStringLiteral("/page-sample.png"));
    clickHeading(m_page->List(), 4);
    m_page->grab().save(dir + QStringLiteral("/page-sorted-caller.png"));
}

} // namespace
