// The archive's page over a real archive built in a temporary folder: the
// filters against a small known archive, the model's pages and order, the
// page's keys and count, notes that outlive the page, the zip export
// byte for byte, and deleting calls that share a recording.
#include "support/ArchiveTestSupport.h"

#include "archive/ArchiveDeletion.h"
#include "archive/ArchiveExport.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveStats.h"
#include "archive/ArchiveTableModel.h"
#include "archive/CallsCsv.h"
#include "archive/page/ArchivePage.h"
#include "archive/page/RecordingPlayer.h"
#include "archive/ZipWriter.h"
#include "calllog/CallList.h"
#include "platform/Resources.h"
#include "settings/Settings.h"
#include "ui/Seams.h"

#include "ui/DayField.h"
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <zip.h>

#include <map>
#include <set>

using namespace archivetest;
using kp::archive::ArchiveFilter;

namespace {

// The known archive: four calls whose every field tells them apart.
struct KnownCall {
    // Key of the call in m_ids and in the expected sets of the filter test; it is not written to
    // the archive.
    const char* name;
    int type;
    int year, month, day, hour, minute;
    // Different for each call: ArchiveKnownCalls finds the archive's id of a call by it. The
    // memo's is empty, which no other call shares.
    const char* caller;
    const char* file; // "" : no recording
    bool important;
    const char* note;
};
// Not in order of time: d, the last, is the earliest. The filter fields split them differently: a
// and d are important, a, b and d are recorded, and each has a direction of its own.
const KnownCall kKnown[] = {
    {"a", CallRecord::Incoming, 2024, 3, 5, 10, 0, "02071234567", "rec001.wav", true, "Ärger mit der Lieferung"},
    {"b", CallRecord::Outgoing, 2024, 3, 20, 9, 0, "5550142", "rec002.wav", false, "Straße 5, zweiter Stock"},
    {"c", CallRecord::Unanswered, 2024, 4, 1, 8, 0, "01614960000", "", false, ""},
    {"d", CallRecord::Memo, 2024, 2, 28, 23, 59, "", "memo001.wav", true, "100%_done"},
};

class ArchivePageTest : public ::testing::Test {
protected:
    // Points the settings and data folders into the temporary folder before a test touches
    // CSettings, so that what a test saves lands there. m_archive is just a path at this point;
    // its folder comes into being when a card is archived.
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_archive = m_temp.filePath(QStringLiteral("archive")) + QLatin1Char('/');
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_temp.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_temp.filePath(QStringLiteral("data"))));
    }
    // The seams are locals of a test's body and gone by now, so the pointer to them is taken back.
    // Deleting the settings makes the next test start with its own instead of inheriting these.
    void TearDown() override
    {
        kp::SetSeamsForTests(nullptr);
        delete CSettings::GetInstance();
    }

    // Archives the known calls and writes their notes; remembers their ids.
    void ArchiveKnownCalls()
    {
        Card card(m_temp.filePath(QStringLiteral("card")));
        int n = 0;
        for (const KnownCall& k : kKnown) {
            CallRecord r;
            r.setUsed(true);
            r.setCallType(k.type);
            r.setDateTime(k.year, k.month, k.day, k.hour, k.minute);
            r.setCallerNumber(QByteArray(k.caller));
            r.setCallDuration(0, 1, n);
            r.setImportant(k.important);
            // Call c takes the other branch and is archived with no file, which is why four calls
            // make three recordings.
            if (*k.file) {
                r.setRecorded(true);
                r.setRecDuration(0, 0, 5 + n);
                r.setStoredFileName(QByteArray(k.file));
                card.Add(r, Content(n));
            } else {
                card.Add(r);
            }
            ++n;
        }
        // The order counts: the card is written to disk, then archived, and the reader is opened
        // last, once there is a database to open.
        ASSERT_TRUE(card.Write());
        ASSERT_EQ(card.ArchiveInto(m_archive).added, 4);
        ASSERT_TRUE(m_reader.Open(m_archive));
        // The archive gives out the ids, so each call is recognised by its caller. Notes go in
        // through the same database the reader has open.
        for (const auto& call : m_reader.Fetch(m_reader.OrderedIds(3, false))) {
            for (const KnownCall& k : kKnown) {
                if (call.callerId == QLatin1String(k.caller)) {
                    m_ids[k.name] = call.id;
                    ASSERT_TRUE(kp::archive::SetNote(m_reader.Database(), call.id, QString::fromUtf8(k.note)));
                }
            }
        }
        ASSERT_EQ(m_ids.size(), 4u);
    }

    // The names of the known calls that `filter` lets through.
    std::set<std::string> Passing(const ArchiveFilter& filter)
    {
        // A failed query could also give an empty list, so the error is checked apart; otherwise a
        // case that expects no calls could pass by failing.
        QString error;
        const QList<qint64> ids = m_reader.OrderedIds(filter, 3, true, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        std::set<std::string> names;
        // Turns ids back into names. The result is a set, so the cases test which calls pass and
        // not their order.
        for (const qint64 id : ids) {
            for (const auto& [name, known] : m_ids) {
                if (known == id)
                    names.insert(name);
            }
        }
        return names;
    }

    // Shows `page` over the test's archive, active, as a user sees it.
    void Open(kp::ArchivePage& page, const QString& modules = QStringLiteral(KP_MODULES_DIR))
    {
        // Both folders are given before OnInitDialog, and the page is shown after it. By default
        // the built modules are used; the test of a missing player module passes a folder that
        // does not exist.
        page.SetArchiveFolder(m_archive);
        page.SetModulesFolder(modules);
        page.OnInitDialog();
        page.resize(900, 500);
        page.show();
        // Key tests need an active window: without one hasFocus() is false and shortcuts do not
        // fire.
        QApplication::setActiveWindow(&page);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    }

    // Declared first, so destroyed last: the reader is gone before the folder is removed.
    QTemporaryDir m_temp;
    QString m_archive;
    kp::archive::ArchiveReader m_reader;
    std::map<std::string, qint64> m_ids;
};

TEST_F(ArchivePageTest, EachFilterAndTheirCombinationsFindTheRightCalls)
{
    ArchiveKnownCalls();
    const auto day = [](int y, int m, int d) { return QDate(y, m, d); };
    struct Case {
        const char* what;
        ArchiveFilter filter;
        std::set<std::string> expected;
    };
    const auto search = [](const char* text) {
        ArchiveFilter f;
        f.search = QString::fromUtf8(text);
        return f;
    };
    const auto with = [](auto change) {
        ArchiveFilter f;
        change(f);
        return f;
    };
    // The words of a search must all hold for one call, each in its number or its note: "020 4567"
    // finds 02071234567, while "0207 strasse" finds none, since the number is a's and the note
    // b's. Separators in a number are dropped, so 555-0142 meets 5550142. Taken as LIKE wildcards,
    // % and _ would let all four through; as text they are found just in "100%_done".
    const std::vector<Case> cases = {
        {"nothing", ArchiveFilter(), {"a", "b", "c", "d"}},
        {"digits at the start", search("0207"), {"a"}},
        {"digits in the middle", search("4960"), {"c"}},
        {"a number written with separators", search("555-0142"), {"b"}},
        {"two number parts", search("020 4567"), {"a"}},
        {"a note word, other case and accents", search("ÄRGER"), {"a"}},
        {"a note word, folded sharp s", search("strasse"), {"b"}},
        {"number and note word together", search("0207 lieferung"), {"a"}},
        {"number and note of different calls", search("0207 strasse"), {}},
        {"LIKE wildcards are literal", search("%_"), {"d"}},
        {"an underscore alone", search("_"), {"d"}},
        {"digits found in a note", search("100"), {"d"}},
        {"from a day on", with([&](ArchiveFilter& f) { f.from = day(2024, 3, 5); }), {"a", "b", "c"}},
        {"up to a day, that day included", with([&](ArchiveFilter& f) { f.to = day(2024, 3, 5); }), {"a", "d"}},
        {"one day", with([&](ArchiveFilter& f) { f.from = f.to = day(2024, 3, 5); }), {"a"}},
        {"incoming", with([](ArchiveFilter& f) { f.direction = ArchiveFilter::Incoming; }), {"a"}},
        {"missed", with([](ArchiveFilter& f) { f.direction = ArchiveFilter::Unanswered; }), {"c"}},
        {"memo", with([](ArchiveFilter& f) { f.direction = ArchiveFilter::Memo; }), {"d"}},
        {"recorded only", with([](ArchiveFilter& f) { f.recordedOnly = true; }), {"a", "b", "d"}},
        {"important only", with([](ArchiveFilter& f) { f.importantOnly = true; }), {"a", "d"}},
        {"important, recorded, from March",
         with([&](ArchiveFilter& f) {
             // a and d are both important and recorded; d is from 28 February, so starting at the
             // first of March leaves a.
             f.importantOnly = f.recordedOnly = true;
             f.from = day(2024, 3, 1);
         }),
         {"a"}},
        {"outgoing in April",
         with([&](ArchiveFilter& f) {
             f.direction = ArchiveFilter::Outgoing;
             f.from = day(2024, 4, 1);
         }),
         {}},
        {"SQL in the search is text", search("' OR 1=1 --"), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Passing(c.filter), c.expected) << c.what;
}

TEST_F(ArchivePageTest, TheModelFetchesPagesByIdAndSortsOnEveryColumn)
{
    Card card(m_temp.filePath(QStringLiteral("card")));
    // Two full pages and a third of 50 rows, so that page borders and a part-filled last page are
    // both met.
    const int count = kp::archive::ArchiveTableModel::kPageSize * 2 + 50;
    card.AddRecordedCalls(count, 64);
    ASSERT_TRUE(card.Write());
    ASSERT_EQ(card.ArchiveInto(m_archive).added, count);
    ASSERT_TRUE(m_reader.Open(m_archive));

    kp::archive::ArchiveTableModel model;
    // Attached before the reader is set, so that it sees the model fill. In Fatal mode a breach of
    // the model rules ends the run at the spot.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetReader(&m_reader);
    for (int column = 0; column < kp::archive::ArchiveColumnCount; ++column) {
        for (const bool descending : {false, true}) {
            model.sort(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
            ASSERT_EQ(model.rowCount(), count) << "column " << column << ": " << qPrintable(model.LastError());
            const QList<qint64> expected = m_reader.OrderedIds(column, descending);
            // Rows from the last page first, then the first: the cache
            // lines each page up with its own ids.
            for (const int row : {count - 1, 0, kp::archive::ArchiveTableModel::kPageSize, count / 2}) {
                // With pages of P rows these are rows 2P + 49, 0, P and P + 25: one on the third
                // page, one on the first, two on the second.
                const auto* call = model.CallAt(row);
                ASSERT_NE(call, nullptr);
                EXPECT_EQ(call->id, expected[row]) << "column " << column << " row " << row;
            }
        }
    }
    // The Call Log page's texts for the same call.
    model.sort(3, Qt::DescendingOrder);
    const auto* first = model.CallAt(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(model.data(model.index(0, 4)).toString(), first->callerId);
    EXPECT_EQ(model.data(model.index(0, 1), kp::archive::ArchiveTableModel::PictureRole).toInt(),
              int(CCallList::PicRecorded));
}

// Seams that answer questions and choose the export's file.
class PageSeams : public kp::UserSeams {
public:
    // Keeps the text and answers at once; a real message box would hold the test until someone
    // closed it.
    QMessageBox::StandardButton ShowMessage(QWidget*, const QString&, const QString& text, QMessageBox::Icon,
                                            QMessageBox::StandardButtons) override
    {
        messages << text;
        return QMessageBox::Ok;
    }
    // The default button is kept beside the question, so that a test can check that No is what a
    // hasty Enter would pick.
    QMessageBox::StandardButton AskQuestion(QWidget*, const QString&, const QString& text, QMessageBox::Icon,
                                            QMessageBox::StandardButtons,
                                            QMessageBox::StandardButton defaultButton) override
    {
        questions << text;
        defaults << defaultButton;
        return answer;
    }
    QString BrowseForFolder(QWidget*, const QString&, const QString&) override { return {}; }
    QString OpenFile(QWidget*, const QString&, const QString&, const QString&, const QString&) override { return {}; }
    // `saveAs` plays the user's choice, and the path the page offered is kept for the test to
    // compare.
    QString SaveFile(QWidget*, const QString&, const QString&, const QString& suggestedPath) override
    {
        suggested = suggestedPath;
        return saveAs;
    }
    bool StartProgram(const QString&, const QStringList&) override { return false; }

    QStringList messages;
    QStringList questions;
    QList<QMessageBox::StandardButton> defaults;
    QMessageBox::StandardButton answer = QMessageBox::No;
    QString saveAs;
    QString suggested;
};

TEST_F(ArchivePageTest, ThePageFollowsTheSearchFieldAndItsKeys)
{
    ArchiveKnownCalls();
    kp::ArchivePage page;
    Open(page);
    EXPECT_EQ(page.Model().rowCount(), 4);
    EXPECT_EQ(page.CountLabel()->text(), QStringLiteral("4 call(s)"));

    page.List()->setFocus();
    QTest::keyClick(&page, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(page.SearchField()->hasFocus()) << "Ctrl+F";
    // "55" occurs in 5550142 and in no other number or note. Typing may be filtered a little
    // later, so the count is polled; Escape is checked at once, without polling.
    QTest::keyClicks(page.SearchField(), QStringLiteral("55"));
    QTRY_COMPARE_WITH_TIMEOUT(page.CountLabel()->text(), QStringLiteral("1 call(s)"), 2000);
    QTest::keyClick(page.SearchField(), Qt::Key_Escape);
    EXPECT_TRUE(page.SearchField()->text().isEmpty());
    EXPECT_EQ(page.CountLabel()->text(), QStringLiteral("4 call(s)")) << "Escape clears at once";

    page.findChild<QCheckBox*>(QStringLiteral("archiveImportantOnly"))->setChecked(true);
    EXPECT_EQ(page.Model().rowCount(), 2);
    auto* direction = page.findChild<QComboBox*>(QStringLiteral("archiveDirection"));
    direction->setCurrentIndex(direction->findData(int(ArchiveFilter::Memo)));
    EXPECT_EQ(page.Model().rowCount(), 1);

    // What the page keeps between runs comes back as it was.
    page.FromField()->SetDate(QDate(2024, 1, 2));
    page.List()->horizontalHeader()->resizeSection(4, 177);
    page.List()->sortByColumn(4, Qt::AscendingOrder);
    // ...the statistics' period, the player's speed and volume too.
    page.PeriodBox()->setCurrentIndex(page.PeriodBox()->findData(int(kp::archive::StatsGrouping::Week)));
    page.SpeedBox()->setCurrentIndex(page.SpeedBox()->findData(1.5));
    page.VolumeSlider()->setValue(40);
    // One value for what the page keeps. The settings must already equal it while the page is
    // still open, not just once it closes.
    const ArchivePageSettings state = page.State();
    EXPECT_EQ(state.period, QStringLiteral("week"));
    EXPECT_EQ(CSettings::GetInstance()->GetArchivePage(), state) << "kept in the settings as it changes";
    CSettings::GetInstance()->Save();
    // Deleting the object before Load() makes the comparison read the file that Save() wrote and
    // not what was in memory.
    delete CSettings::GetInstance();
    CSettings::GetInstance()->Load();
    EXPECT_EQ(CSettings::GetInstance()->GetArchivePage(), state) << "written and read back";
    // A second page beside the first, never shown: OnInitDialog alone has to bring the state back.
    // Some widgets are checked too, because State() could agree without them following.
    kp::ArchivePage again;
    again.SetArchiveFolder(m_archive);
    again.OnInitDialog();
    EXPECT_EQ(again.State(), state);
    EXPECT_EQ(again.List()->horizontalHeader()->sectionSize(4), 177);
    EXPECT_EQ(again.Model().SortColumn(), 4);
    EXPECT_EQ(again.SpeedBox()->currentData().toDouble(), 1.5);
    EXPECT_EQ(again.VolumeSlider()->value(), 40);
}

TEST_F(ArchivePageTest, ANoteIsSavedAtOnceSurvivesTheProgramAndIsFound)
{
    ArchiveKnownCalls();
    const QString note = QStringLiteral("Call back about the offer");
    {
        // The inner block destroys the page, so what follows reads the note from the archive and
        // not from a page's memory.
        kp::ArchivePage page;
        Open(page);
        const int row = page.Model().RowOf(m_ids["c"]);
        ASSERT_GE(row, 0);
        // Edited in place in the Note column, as a user does.
        QTableView* list = page.List();
        const QModelIndex cell = page.Model().index(row, kp::archive::ArchiveColNote);
        list->scrollTo(cell);
        // A click selects the cell and the double click then opens its editor, which the view
        // creates as a child of its viewport.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(cell).center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(cell).center());
        auto* editor = list->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr) << "the note's editor is open";
        QTest::keyClicks(editor, note);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(page.Model().data(cell).toString(), note, 2000);
        // Call c has no recording: had Return reached the list too, the page would have tried to
        // play it and the status would say there is none.
        EXPECT_TRUE(page.StatusLabel()->text().isEmpty()) << "Return ended the edit and played nothing";
    }
    // Another reader, as after a restart.
    kp::archive::ArchiveReader reader;
    ASSERT_TRUE(reader.Open(m_archive));
    const auto calls = reader.Fetch({m_ids["c"]});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].note, note);

    kp::ArchivePage page;
    Open(page);
    // ApplyFilterNow spares the wait that typing has. The capitals show that a new note is
    // searched without regard to case.
    page.SearchField()->setText(QStringLiteral("OFFER"));
    page.ApplyFilterNow();
    ASSERT_EQ(page.Model().rowCount(), 1);
    EXPECT_EQ(page.Model().IdAt(0), m_ids["c"]);
}

TEST_F(ArchivePageTest, ANoteIsKeptWholeAndOneThatCannotBeSavedStaysInItsEditor)
{
    ArchiveKnownCalls();
    const QString longNote = QString(40000, QLatin1Char('n'));
    ASSERT_TRUE(kp::archive::SetNote(m_reader.Database(), m_ids["a"], longNote));
    QString refused;
    // A high surrogate followed by a plain letter is not valid UTF-16. It must be refused with its
    // reason, and the 40,000 characters written before must stay, which the count read further
    // down confirms.
    EXPECT_FALSE(
        kp::archive::SetNote(m_reader.Database(), m_ids["a"], QString(QChar(0xD800)) + QLatin1Char('x'), &refused));
    EXPECT_TRUE(refused.contains(QLatin1String("surrogate"))) << qPrintable(refused);

    kp::ArchivePage page;
    Open(page);
    QTableView* list = page.List();
    // Looks the cell up by id on each call; an index kept from before need not survive a change of
    // the model.
    auto noteCell = [&](const std::string& name) {
        return page.Model().index(page.Model().RowOf(m_ids[name]), kp::archive::ArchiveColNote);
    };
    auto editNote = [&](const std::string& name) {
        const QModelIndex cell = noteCell(name);
        list->scrollTo(cell);
        list->setCurrentIndex(cell);
        list->edit(cell);
        return qobject_cast<QLineEdit*>(list->indexWidget(cell));
    };
    // Opened and confirmed: not cut to a line edit's 32,767 characters.
    QLineEdit* editor = editNote("a");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text().size(), 40000);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view gets rid of an editor with deleteLater, so the pending deletions are run before
    // another one is looked for.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Read with plain SQL, past the page and the reader: opening and confirming must not have
    // shortened the note.
    EXPECT_EQ(
        RawDatabase(m_archive).Value(QStringLiteral("SELECT length(note) FROM calls WHERE id = %1").arg(m_ids["a"])),
        QStringLiteral("40000"));

    // Another program holds the write lock: the save gives up soon, says why,
    // and the typed note goes back into its editor.
    RawDatabase other(m_archive);
    QSqlQuery lock(other.Db());
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without a row being written, and holds it
    // until the ROLLBACK below.
    ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
    editor = editNote("c");
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("typed while locked"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page.StatusLabel()->text().startsWith(QLatin1String("The note could not be saved")); }, 5000))
        << qPrintable(page.StatusLabel()->text());
    EXPECT_TRUE(page.StatusLabel()->text().contains(QLatin1String("busy"))) << qPrintable(page.StatusLabel()->text());
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->indexWidget(noteCell("c")) != nullptr; }, 2000));
    // EXPECT does not stop the test, so a missing editor has to be caught here before its text is
    // read.
    if (auto* reopened = qobject_cast<QLineEdit*>(list->indexWidget(noteCell("c")))) {
        EXPECT_EQ(reopened->text(), QStringLiteral("typed while locked"));
    }
    lock.exec(QStringLiteral("ROLLBACK"));
}

TEST_F(ArchivePageTest, VerifyChecksEveryRecordingUnderTheProgressWindowAndSaysWhatIsDamaged)
{
    ArchiveKnownCalls();
    PageSeams seams;
    kp::SetSeamsForTests(&seams);
    kp::ArchivePage page;
    Open(page);
    // The click returns when the check is over and the seams have answered its message, so the
    // count can be read straight after.
    QTest::mouseClick(page.VerifyButton(), Qt::LeftButton);
    ASSERT_EQ(seams.messages.size(), 1);
    EXPECT_TRUE(seams.messages[0].contains(QLatin1String("is whole: 4 calls, 3 recordings checked")))
        << qPrintable(seams.messages[0]);

    // The same size, other bytes: only reading them finds it.
    const auto calls = m_reader.Fetch(m_reader.OrderedIds(3, false));
    QString damaged;
    for (const auto& call : calls) {
        if (call.HasRecording())
            damaged = m_reader.RecordingPath(call);
    }
    // ReadWrite does not empty the file, so the three bytes replace the first three and the size
    // stays.
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write("XYZ");
    file.close();
    QTest::mouseClick(page.VerifyButton(), Qt::LeftButton);
    ASSERT_EQ(seams.messages.size(), 2);
    EXPECT_TRUE(seams.messages[1].contains(QLatin1String("is damaged: 1 problem")));
    EXPECT_TRUE(seams.messages[1].contains(damaged + QStringLiteral(" is damaged"))) << qPrintable(seams.messages[1]);
    EXPECT_TRUE(page.isEnabled()) << "the progress window gave the page back";
}

TEST_F(ArchivePageTest, AnArchiveWhoseDatabaseIsGoneIsShownDamagedNotEmpty)
{
    ArchiveKnownCalls();
    // The test's own connection is closed first, so that it does not hold the database open when
    // the file is removed.
    m_reader.Close();
    ASSERT_TRUE(QFile::remove(kp::archive::DatabasePath(m_archive)));
    kp::ArchivePage page;
    Open(page);
    EXPECT_EQ(page.Model().rowCount(), 0);
    const QString said = page.StatusLabel()->text();
    EXPECT_TRUE(said.contains(QLatin1String("is damaged")) && said.contains(QLatin1String("restore")))
        << qPrintable(said);
    // Opening must not create an empty database, which would pass for an archive with no calls
    // while three recordings lie beside it.
    EXPECT_FALSE(QFileInfo::exists(kp::archive::DatabasePath(m_archive))) << "no new database over the recordings";
    EXPECT_EQ(StoredFiles(m_archive).size(), 3);
}

// The entries of a zip: name to bytes.
std::map<QString, QByteArray> ZipEntries(const QString& path)
{
    // A zip that cannot be opened gives an empty map, so the caller's check of the number of
    // entries fails. Two entries of one name would become one here and fail it too.
    std::map<QString, QByteArray> entries;
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!zip)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, zip_uint64_t(i), 0, &st);
        QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t* file = zip_fopen_index(zip, zip_uint64_t(i), 0);
        zip_fread(file, bytes.data(), st.size);
        zip_fclose(file);
        entries[QString::fromUtf8(st.name)] = bytes;
    }
    zip_close(zip);
    return entries;
}

TEST_F(ArchivePageTest, ExportWritesTheCsvAndTheRecordingsByteForByte)
{
    // Two recordings with the same name from two folders, and a call
    // without one.
    Card card(m_temp.filePath(QStringLiteral("card")));
    // The two names differ only in folder and case, so they would meet in one folder of the zip,
    // and on a file system that ignores case one would overwrite the other when unpacked.
    card.Add(MakeCall(1, "2024/01/rec001.wav"), Content(1, 3000));
    card.Add(MakeCall(2, "2024/02/REC001.wav"), Content(2, 5000));
    card.Add(MakeCall(3));
    ASSERT_TRUE(card.Write());
    ASSERT_EQ(card.ArchiveInto(m_archive).added, 3);
    ASSERT_TRUE(m_reader.Open(m_archive));
    const QList<qint64> ids = m_reader.OrderedIds(3, false);
    // A quote and a comma, two characters that make a CSV field need quoting.
    ASSERT_TRUE(kp::archive::SetNote(m_reader.Database(), ids[0], QStringLiteral("says \"hi\", twice")));
    const auto calls = m_reader.Fetch(ids);

    PageSeams seams;
    kp::SetSeamsForTests(&seams);
    seams.saveAs = m_temp.filePath(QStringLiteral("out/calls.zip"));
    QDir().mkpath(m_temp.filePath(QStringLiteral("out")));
    ASSERT_TRUE(WriteBytes(seams.saveAs, "an older file"));

    kp::ArchivePage page;
    Open(page);
    const QString callLocation = m_temp.filePath(QStringLiteral("My Calls"));
    ASSERT_TRUE(QDir().mkpath(callLocation));
    // Set after the page is open and before the export, so the offered folder must come from the
    // settings at that moment.
    CSettings::GetInstance()->SetCallLocation(callLocation);
    page.OnExport(); // nothing selected: all the list shows
    ASSERT_TRUE(seams.messages.isEmpty()) << seams.messages.join(u'\n').toStdString();
    EXPECT_EQ(seams.suggested, QDir(callLocation).filePath(QStringLiteral("calls.zip")))
        << "the file dialog starts where Copy Calls puts the calls";

    const auto entries = ZipEntries(seams.saveAs);
    ASSERT_EQ(entries.size(), 3u);
    // The expected text is built with the program's own line functions. So it tests which calls
    // are written, in what order and with which names in the zip, and not the quoting itself.
    QByteArray csv = kp::ArchiveCsvHeaderLine(kp::archive::kRecordingInZipColumn);
    QStringList names;
    for (const auto& call : page.Model().Ids()) {
        const auto found = m_reader.Fetch({call});
        ASSERT_EQ(found.size(), 1u);
        QString inZip;
        if (found[0].HasRecording()) {
            // The first keeps its own name, the second (same name but for
            // case) gets a number.
            const QString own = found[0].fileName.section(u'/', -1);
            inZip =
                QStringLiteral("recordings/") + (names.isEmpty() ? own : own.chopped(4) + QStringLiteral(" (2).wav"));
            names << inZip;
            ASSERT_TRUE(entries.count(inZip)) << inZip.toStdString();
            EXPECT_EQ(entries.at(inZip), ReadBytes(m_reader.RecordingPath(found[0]))) << "byte for byte";
        }
        csv += kp::ArchiveCsvLine(found[0], inZip);
    }
    EXPECT_EQ(entries.at(QStringLiteral("calls.csv")), csv);
    EXPECT_EQ(names.size(), 2);
    // Hidden files are listed too, since a temporary file may start with a dot.
    EXPECT_EQ(QDir(m_temp.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("calls.zip")})
        << "no temporary file left";
    // A zip to hand on has the mode of any new file (the umask's), not the
    // temporary file's private one.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // umask can be read here just by setting it, hence the two calls above, the second of which
    // puts it back.
    struct stat zipStat { };
    ASSERT_EQ(::stat(QFile::encodeName(seams.saveAs).constData(), &zipStat), 0);
    // With a umask of 022 this is 0666 & ~022 = 0644.
    EXPECT_EQ(zipStat.st_mode & 0777, 0666 & ~mask);
    // So do the recordings in it when unpacked, not the store's 0600.
    {
        int error = 0;
        zip_t* zip = zip_open(QFile::encodeName(seams.saveAs).constData(), ZIP_RDONLY, &error);
        ASSERT_NE(zip, nullptr);
        for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
            if (!QByteArray(zip_get_name(zip, zip_uint64_t(i), 0)).startsWith("recordings/"))
                continue;
            zip_uint8_t system = 0;
            zip_uint32_t attributes = 0;
            ASSERT_EQ(zip_file_get_external_attributes(zip, zip_uint64_t(i), 0, &system, &attributes), 0);
            EXPECT_EQ(system, ZIP_OPSYS_UNIX);
            // For entries made on Unix the upper 16 bits hold st_mode, so the shift and 0777 leave
            // the permission bits.
            EXPECT_EQ((attributes >> 16) & 0777, 0666 & ~mask) << zip_get_name(zip, zip_uint64_t(i), 0);
        }
        zip_close(zip);
    }

    // A cancel leaves the destination as it was and nothing beside it.
    const QByteArray before = ReadBytes(seams.saveAs);
    const QString modules = QStringLiteral(KP_MODULES_DIR);
    // A progress function that returns false asks the export to stop; the outcome must be
    // Cancelled, which is kept apart from Failed.
    const auto cancelled = kp::archive::ExportArchivedCalls(
        m_reader, ids, seams.saveAs, [](double) { return false; }, modules);
    EXPECT_EQ(cancelled.outcome, kp::archive::ExportResult::Outcome::Cancelled);
    EXPECT_EQ(ReadBytes(seams.saveAs), before);
    EXPECT_EQ(QDir(m_temp.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // A folder that cannot take the zip says why.
    const auto failed = kp::archive::ExportArchivedCalls(
        m_reader, ids, m_temp.filePath(QStringLiteral("missing/calls.zip")), {}, modules);
    EXPECT_EQ(failed.outcome, kp::archive::ExportResult::Outcome::Failed);
    EXPECT_FALSE(failed.error.isEmpty());

    // Without the export module nothing is written, and the reason names it.
    const auto noModule = kp::archive::ExportArchivedCalls(m_reader, ids, seams.saveAs, {},
                                                           m_temp.filePath(QStringLiteral("no-modules")));
    EXPECT_EQ(noModule.outcome, kp::archive::ExportResult::Outcome::Failed);
    EXPECT_TRUE(noModule.error.contains(QLatin1String(kp::archive::kExportModuleFileName)))
        << noModule.error.toStdString();
    EXPECT_EQ(ReadBytes(seams.saveAs), before);
}

TEST_F(ArchivePageTest, DeleteAsksWithNoAsDefaultAndKeepsARecordingAnotherCallUses)
{
    // Calls 1 and 2 share one recording; call 3 has its own.
    Card card(m_temp.filePath(QStringLiteral("card")));
    // The store names a file by the SHA-256 of its bytes, so equal contents make one file: three
    // calls, two files.
    card.Add(MakeCall(1, "rec1.wav"), Content(7));
    card.Add(MakeCall(2, "rec2.wav"), Content(7));
    card.Add(MakeCall(3, "rec3.wav"), Content(3));
    ASSERT_TRUE(card.Write());
    ASSERT_EQ(card.ArchiveInto(m_archive).added, 3);
    ASSERT_EQ(StoredFiles(m_archive).size(), 2);
    const QString shared = Sha256(Content(7));

    PageSeams seams;
    kp::SetSeamsForTests(&seams);
    kp::ArchivePage page;
    Open(page);
    ASSERT_EQ(page.Model().rowCount(), 3);
    // Selects the row of the call that MakeCall made with number n, whose caller is 7000000 + n.
    // Earlier selections are dropped first, so the deletion gets exactly one call.
    const auto selectCaller = [&](int n) {
        page.List()->clearSelection();
        for (int row = 0; row < page.Model().rowCount(); ++row) {
            if (page.Model().CallAt(row)->callerId == QString::number(7000000 + n))
                page.List()->selectRow(row);
        }
    };

    selectCaller(1);
    page.OnDelete();
    ASSERT_EQ(seams.questions.size(), 1);
    EXPECT_EQ(seams.defaults.value(0), QMessageBox::No);
    EXPECT_EQ(page.Model().rowCount(), 3) << "answered No";

    seams.answer = QMessageBox::Yes;
    page.OnDelete();
    EXPECT_EQ(page.Model().rowCount(), 2);
    EXPECT_TRUE(StoredFiles(m_archive).contains(shared)) << "call 2 still uses it";

    selectCaller(2);
    QApplication::setActiveWindow(&page);
    page.List()->setFocus();
    // This time through the Delete key, which must delete just as OnDelete does; the seams still
    // answer Yes.
    QTest::keyClick(page.List(), Qt::Key_Delete);
    EXPECT_EQ(page.Model().rowCount(), 1);
    EXPECT_FALSE(StoredFiles(m_archive).contains(shared)) << "no call uses it any more";
    EXPECT_EQ(StoredFiles(m_archive), QStringList{Sha256(Content(3))});
    EXPECT_TRUE(ArchiveProblems(m_archive).isEmpty());
}

// A mono 16-bit PCM WAV of `ms` milliseconds.
QByteArray Wav(int ms)
{
    const quint32 rate = 8000;
    const quint32 bytes = rate * quint32(ms) / 1000 * 2;
    QByteArray wav;
    const auto u32 = [&wav](quint32 v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&wav](quint16 v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    wav += "RIFF";
    // 36 is what lies between this field and the samples: 4 for "WAVE", 24 for the fmt chunk and 8
    // for the data header.
    u32(36 + bytes);
    wav += "WAVEfmt ";
    // In order: length of the fmt body, PCM, one channel, frames a second, bytes a second, bytes a
    // frame, bits a sample.
    u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    wav += "data";
    u32(bytes);
    // A quiet square wave that changes sign after 10 samples, so 20 to a period and 400 Hz at
    // 8000.
    for (quint32 i = 0; i < bytes / 2; ++i)
        u16(quint16((i / 10) % 2 ? 300 : -300));
    return wav;
}

TEST_F(ArchivePageTest, ThePagePlaysACallThroughThePlayerModuleWithItsKeys)
{
    // Headless: see the player's own test.
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    Card card(m_temp.filePath(QStringLiteral("card")));
    // 12 s leave room to pause and then seek 5 s ahead without reaching the end; 700 ms are soon
    // played through.
    card.Add(MakeCall(1, "rec1.wav"), Wav(12000));
    card.Add(MakeCall(2, "rec2.wav"), Wav(700));
    ASSERT_TRUE(card.Write());
    ASSERT_EQ(card.ArchiveInto(m_archive).added, 2);

    kp::ArchivePage page;
    Open(page, QStringLiteral(KP_MODULES_DIR));
    const auto rowOf = [&](int n) {
        for (int row = 0; row < page.Model().rowCount(); ++row) {
            if (page.Model().CallAt(row)->callerId == QString::number(7000000 + n))
                return row;
        }
        return -1;
    };

    // The long one: Enter plays, Space pauses, Right seeks ahead 5 s.
    page.List()->setCurrentIndex(page.Model().index(rowOf(1), 3));
    page.List()->setFocus();
    QTest::keyClick(page.List(), Qt::Key_Return);
    ASSERT_NE(page.Player(), nullptr) << page.StatusLabel()->text().toStdString();
    // Playback starts some time after the key press, so the player's states are polled with
    // generous limits.
    QTRY_VERIFY_WITH_TIMEOUT(page.Player()->IsPlaying(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(page.PositionSlider()->maximum(), 12000, 5000);
    EXPECT_EQ(page.PlayButton()->text().remove(QLatin1Char('&')), kp::LoadResString(kp::ids::IDS_ARCHIVE_PAUSE));
    QTest::keyClick(page.List(), Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(!page.Player()->IsPlaying(), 5000);
    const qint64 paused = page.Player()->Position();
    QTest::keyClick(page.List(), Qt::Key_Right);
    // The starting position was taken while paused, so what is added is the seek's. Asking for
    // 4000 instead of 5000 leaves a second for a seek that lands a little early.
    QTRY_VERIFY_WITH_TIMEOUT(page.Player()->Position() >= paused + 4000, 5000);
    EXPECT_TRUE(page.TimeLabel()->text().endsWith(QStringLiteral("/ 0:12"))) << page.TimeLabel()->text().toStdString();

    // The short one plays to its end.
    page.List()->setCurrentIndex(page.Model().index(rowOf(2), 3));
    page.OnPlaySelected();
    // First seen playing, then seen stopped: the second wait alone could be met before playback
    // had begun.
    QTRY_VERIFY_WITH_TIMEOUT(page.Player()->IsPlaying(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!page.Player()->IsPlaying(), 10000);
    EXPECT_EQ(page.PlayButton()->text().remove(QLatin1Char('&')), kp::LoadResString(kp::ids::IDS_ARCHIVE_PLAY));
    EXPECT_TRUE(page.StatusLabel()->text().isEmpty()) << page.StatusLabel()->text().toStdString();
    // The position stays near the end, 700 ms, and does not go back to 0.
    EXPECT_GE(page.Player()->Position(), 500);
}

TEST_F(ArchivePageTest, WithoutThePlayerModuleThePageSaysWhy)
{
    ArchiveKnownCalls();
    kp::ArchivePage page;
    // The folder does not exist; the page has to open all the same and name the module when a
    // recording is to be played.
    Open(page, m_temp.filePath(QStringLiteral("no-modules")));
    // A call without a recording, then one with.
    page.List()->setCurrentIndex(page.Model().index(page.Model().RowOf(m_ids["c"]), 3));
    page.OnPlaySelected();
    // A call with nothing to play is answered as such, with no word of the missing module.
    EXPECT_EQ(page.StatusLabel()->text(), kp::LoadResString(kp::ids::IDS_ARCHIVE_NO_RECORDING));
    page.List()->setCurrentIndex(page.Model().index(page.Model().RowOf(m_ids["a"]), 3));
    QApplication::setActiveWindow(&page);
    page.List()->setFocus();
    QTest::keyClick(page.List(), Qt::Key_Return);
    EXPECT_TRUE(page.StatusLabel()->text().contains(QStringLiteral("libkovparlex-player.so is missing")))
        << page.StatusLabel()->text().toStdString();
    EXPECT_EQ(page.Player(), nullptr);
}

TEST_F(ArchivePageTest, WithoutAnArchiveThePageSaysHowToStartOne)
{
    kp::ArchivePage page;
    // No card has been archived, so m_archive names a folder that does not exist.
    Open(page);
    EXPECT_EQ(page.Model().rowCount(), 0);
    EXPECT_EQ(page.StatusLabel()->text(), kp::LoadResString(kp::ids::IDS_ARCHIVE_NONE_YET));
    EXPECT_FALSE(QFileInfo::exists(m_archive)) << "looking makes no archive";
}

} // namespace
