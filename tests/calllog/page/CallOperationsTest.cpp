// Import, Copy Calls, Delete Calls and Play Call on the real page, with real
// files in temporary folders; the seams answer the questions and record the
// player's start. One test starts a real player.
#include "calllog/page/PageFixture.h"
#include "common/WithoutPermissionOverride.h"
#include "support/FileSizeLimit.h"

#include "calllog/CallFileOps.h"
#include "calllog/CallLogFile.h"
#include "calllog/page/CallDetailsCtrl.h"
#include "Common/LogFile.h"
#include "settings/Settings.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file that can't be opened reads as empty, just like a file with no content, so tests that care
// whether a file is there check QFileInfo::exists, the file's size or the folder listing as well.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders and replaces any earlier content. The ASSERT needs a void function
// and on failure leaves just this helper, so the caller runs on unless it checks with
// ASSERT_NO_FATAL_FAILURE.
void Put(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(content);
}

// Lists files by path relative to `folder`, going down folder by folder: for 2013/05/rec0.wav the
// inner call returns "05/rec0.wav" and this level puts "2013/" before it. Empty folders leave no
// trace in the result, and hidden files are not listed, unlike in Snapshot.
QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    // absolutePath() drops a trailing slash, so exactly one ends the base whether or not the
    // caller passed one, and cutting base.size() characters leaves a name without a leading slash.
    const QString base = QDir(folder).absolutePath() + QLatin1Char('/');
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (info.isDir()) {
            for (const QString& inner : FilesBelow(info.filePath()))
                files << info.fileName() + QLatin1Char('/') + inner;
        } else {
            files << info.filePath().mid(base.size());
        }
    }
    // Each level sorts its own result, and the outermost sort puts the full relative paths in
    // order, so tests can compare with a literal list.
    files.sort();
    return files;
}

// Every file below `folder` with its content.
QMap<QString, QByteArray> Snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The key is the path with the folder cut off, so a card's snapshot still equals one taken
        // after the folder was renamed. For that both folders have to be passed in the same form,
        // here with a trailing slash. A folder that doesn't exist gives an empty map.
        files[path.mid(folder.size())] = ReadAll(path);
    }
    return files;
}

// Calls one minute apart; call i (from 0) records "rec<i>.wav" in `folder`
// of the card, newest last.
std::vector<TestCall> Calls(int count, const QByteArray& folder = "2013/05/")
{
    std::vector<TestCall> calls;
    for (int i = 0; i < count; ++i) {
        TestCall call;
        call.minute = i;
        // With 4 calls the callers are 104, 103, 102, 101 for i = 0 to 3. From 10 calls on, the
        // remainder wraps: with 10, call 0 gets 100 and call 1 gets 109, so the order is no longer
        // strictly falling, and beyond 10 callers repeat.
        call.caller = QByteArray::number(100 + (count - i) % 10); // reverse order of time, for sorts
        call.fileName = folder + "rec" + QByteArray::number(i) + ".wav";
        calls.push_back(call);
    }
    return calls;
}

// Gives each test its own call location below the temporary folder, and helpers that drive the
// page through its widgets. A test usually builds a card, selects rows, sets the answer the seams
// will give, clicks a button, and then checks the recorded boxes, the files on disk and the list.
class CallOperationsTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        m_calls = m_temp.filePath(QStringLiteral("calls")) + QLatin1Char('/');
        QDir().mkpath(m_calls);
        CSettings::GetInstance()->SetCallLocation(m_calls);
    }

    // The card with `calls` and a recording for each (except `missing`); the
    // page made on it.
    void MakeCard(const std::vector<TestCall>& calls, const std::vector<int>& missing = {})
    {
        // The log and the recordings are on disk before the page is made, because making the page
        // is what loads them; the count checked at the end relies on that.
        WriteLog(m_card, calls);
        for (int i = 0; i < int(calls.size()); ++i) {
            // `missing` holds indexes into `calls`, not rows. The list shows the newest first, so
            // with five calls index 3 is row 1.
            if (std::find(missing.begin(), missing.end(), i) == missing.end())
                Put(m_card + QString::fromLatin1(calls[std::size_t(i)].fileName), calls[std::size_t(i)].fileName);
        }
        m_session.SetDriveRoot(m_card);
        MakePage();
        ASSERT_EQ(m_page->Calls().Count(), int(calls.size()));
    }
    // Sends a real mouse click, which a disabled button ignores. Calling the handler directly, as
    // one test below does, gets past that.
    void Click(int id) { QTest::mouseClick(m_page->GetDlgItem(id), Qt::LeftButton); }
    void Select(const QList<int>& rows)
    {
        CCallDetailsCtrl& list = m_page->List();
        // Clearing first makes the selection exactly `rows`. An empty list therefore leaves
        // nothing selected, which Copy Calls and Delete Calls take as all calls and Play Call as
        // none.
        list.selectionModel()->clearSelection();
        for (int row : rows)
            list.selectionModel()->select(list.model()->index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QPoint RowPoint(int row) const
    {
        CCallDetailsCtrl& list = m_page->List();
        // visualRect() is in viewport coordinates, so clicks at this point have to go to
        // list.viewport() and not to the list itself.
        return list.visualRect(list.model()->index(row, 3)).center();
    }
    // The player named in the player's own machine-wide settings; laid out
    // by hand, the name is on an indented line of its own.
    void SetPlayer(const QString& program, bool laidOutByHand = false)
    {
        const QString entry = laidOutByHand ? QStringLiteral("\r\n\t\t<InstallLocation>\r\n\t\t\t%1\r\n"
                                                             "\t\t</InstallLocation>\r\n\t")
                                            : QStringLiteral("<InstallLocation>%1</InstallLocation>");
        // The path is HTML-escaped before it goes into the XML, so an ampersand or angle bracket
        // in it can't break the file. The settings are read from here by the Load() below, so the
        // file has to be complete first.
        Put(m_temp.filePath(QStringLiteral("home/xdg/Keldane/Kov Desktop/Configuration/global.xml")),
            (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profile version=\"1\">\n"
                            "<section name=\"settings\">") +
             entry.arg(program.toHtmlEscaped()) + QStringLiteral("</section>\n</profile>\n"))
                .toUtf8());
        CSettings::GetInstance()->Load();
        // Set again after Load(), so that copies still go to the temporary folder whatever the
        // load brought in.
        CSettings::GetInstance()->SetCallLocation(m_calls);
        // Compares with the bare path, so in the hand-made layout the line breaks and tabs around
        // the name must have been stripped by the time the setting is read.
        ASSERT_EQ(CSettings::GetInstance()->GetInstallLocation(), program);
    }
    // Needs at least one recorded box, since back() on an empty container is undefined. Tests that
    // can't be sure of one assert the number of boxes first.
    const RecordingSeams::Box& LastBox() const { return m_seams.boxes.back(); }

    QString m_calls; // the call location
};

// Copy Calls ----------------------------------------------------------------

TEST_F(CallOperationsTest, CopyCallsSaysHowManyOfHowManyWereCopied)
{
    // Recordings 1 and 3 of the five are absent, which leaves 3 to copy. A missing recording
    // lowers the first number of the message but not the second, and brings up no box of its own.
    MakeCard(Calls(5), {1, 3});
    Select({});
    Click(CCallLogDlg::IDC_COPY_CALLS);
    ASSERT_EQ(m_seams.boxes.size(), 1u);
    EXPECT_EQ(LastBox().owner, m_page.get());
    EXPECT_EQ(LastBox().caption, QStringLiteral("Kov Parlex"));
    EXPECT_EQ(LastBox().text, QStringLiteral("Copied 3 of 5 files"));
    EXPECT_EQ(LastBox().icon, QMessageBox::Information);
    EXPECT_EQ(LastBox().buttons, QMessageBox::Ok);
    // The copies lie directly in the call location: the card's 2013/05/ is not recreated there.
    EXPECT_EQ(FilesBelow(m_calls), QStringList({"rec0.wav", "rec2.wav", "rec4.wav"}));

    // Only the selected rows, when there are any (rows 0 and 1 are rec4 and
    // rec3, the newest; rec3 is missing).
    QDir(m_calls).removeRecursively();
    // removeRecursively() takes the folder itself away too, so it is made again for the second
    // copy.
    QDir().mkpath(m_calls);
    Select({0, 1});
    Click(CCallLogDlg::IDC_COPY_CALLS);
    EXPECT_EQ(LastBox().text, QStringLiteral("Copied 1 of 2 files"));
    EXPECT_EQ(FilesBelow(m_calls), QStringList{"rec4.wav"});
    EXPECT_EQ(m_page->Calls().Count(), 5) << "Copy changes nothing in the list";
}

// Delete Calls --------------------------------------------------------------

TEST_F(CallOperationsTest, DeleteAsksFirstAndNoKeepsEverything)
{
    MakeCard(Calls(4));
    // The log is kept as raw bytes, so the later comparison also catches a rewrite that holds the
    // same calls in another form.
    const QByteArray log = ReadAll(m_card + QStringLiteral("CallLog.dat"));
    Select({1, 2});
    m_seams.answer = QMessageBox::No;
    Click(CCallLogDlg::IDC_DELETE_CALLS);

    ASSERT_EQ(m_seams.boxes.size(), 1u);
    EXPECT_EQ(LastBox().owner, m_page.get());
    EXPECT_EQ(LastBox().caption, QStringLiteral("Kov Parlex"));
    EXPECT_EQ(LastBox().text, QStringLiteral("This will delete 2 call(s)\n\nAre you sure?"));
    EXPECT_EQ(LastBox().icon, QMessageBox::Warning);
    EXPECT_EQ(LastBox().buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(LastBox().defaultButton, QMessageBox::No) << "Enter must not delete";

    EXPECT_EQ(ReadAll(m_card + QStringLiteral("CallLog.dat")), log);
    // Four recordings and CallLog.dat make 5.
    EXPECT_EQ(FilesBelow(m_card).size(), 5);
    EXPECT_EQ(m_page->Calls().Count(), 4);
    EXPECT_EQ(m_page->SelectedRows(), (QList<int>{1, 2}));

    // Closing the box is no Yes either.
    m_seams.answer = QMessageBox::Cancel;
    Click(CCallLogDlg::IDC_DELETE_CALLS);
    EXPECT_EQ(m_page->Calls().Count(), 4);
}

TEST_F(CallOperationsTest, DeletingAllTenCallsLeavesAnEmptyLogAndAnEmptyList)
{
    MakeCard(Calls(10));
    Select({});
    m_seams.answer = QMessageBox::Yes;
    Click(CCallLogDlg::IDC_DELETE_CALLS);

    EXPECT_EQ(LastBox().text, QStringLiteral("This will delete 10 call(s)\n\nAre you sure?"));
    // A log without calls is zero bytes long. Each record takes 128 bytes and there is no header,
    // which is also why the tests below expect 128 bytes for one call and 2 * 128 for two.
    EXPECT_EQ(QFileInfo(m_card + QStringLiteral("CallLog.dat")).size(), 0);
    EXPECT_EQ(FilesBelow(m_card), QStringList{"CallLog.dat"});
    EXPECT_EQ(m_page->Calls().Count(), 0);
    EXPECT_EQ(m_page->List().ItemCount(), 0);
    EXPECT_EQ(m_page->List().EmptyText(), QStringLiteral("No calls to display"));
}

TEST_F(CallOperationsTest, DeleteAfterACallerIdSortWritesThatOrderThenShowsNewestFirst)
{
    MakeCard(Calls(4)); // callers 104, 103, 102, 101 for rec0..rec3
    // Passing false puts the lowest caller first: 101, 102, 103, 104, that is rec3, rec2, rec1,
    // rec0. Row 1 is therefore rec2, the call deleted below.
    m_page->OnSortColumn(CCallList::ColCallerId, false);
    ASSERT_EQ(m_page->Calls().RecordingPath(0), QStringLiteral("2013/05/rec3.wav"));
    Select({1}); // rec2
    m_seams.answer = QMessageBox::Yes;
    Click(CCallLogDlg::IDC_DELETE_CALLS);

    CallRecords written;
    // Reads the log back from the disk instead of asking the page, because the page sorts its list
    // anew after the delete and would not show the order in the file.
    ASSERT_TRUE(CallLogFile::Read(m_card + QStringLiteral("CallLog.dat"), &written));
    QStringList order;
    for (const CallRecord& r : written)
        order << r.recordingPath();
    EXPECT_EQ(order, QStringList({"2013/05/rec3.wav", "2013/05/rec1.wav", "2013/05/rec0.wav"}));
    EXPECT_FALSE(QFileInfo::exists(m_card + QStringLiteral("2013/05/rec2.wav")));

    CCallDetailsCtrl& list = m_page->List();
    EXPECT_EQ(m_page->Calls().RecordingPath(0), QStringLiteral("2013/05/rec3.wav"));
    EXPECT_EQ(m_page->Calls().RecordingPath(2), QStringLiteral("2013/05/rec0.wav"));
    EXPECT_EQ(list.ItemCount(), 3);
    // The selected row is gone after the delete, so the page selects the first row and makes it
    // current, and the keyboard focus is in the list. The sort mark is back on the date column.
    EXPECT_EQ(m_page->SelectedRows(), QList<int>{0});
    EXPECT_EQ(list.currentIndex().row(), 0);
    EXPECT_TRUE(list.hasFocus());
    EXPECT_EQ(list.HeaderMark(CCallList::ColDateTime), CCallDetailsCtrl::SortMark::Up);
}

TEST_F(CallOperationsTest, ALogThatCannotBeRewrittenIsReportedAndNothingIsDeleted)
{
    // Forty calls are enough to pass the limit below: the 38 that would remain need 38 * 128 =
    // 4864 bytes, far more than 1024. With a handful of calls the rewrite would fit and the test
    // would show nothing.
    MakeCard(Calls(40));
    const QString logPath = m_card + QStringLiteral("CallLog.dat");
    const QByteArray log = ReadAll(logPath);
    Select({3, 7});
    m_seams.answer = QMessageBox::Yes;
    {
        // The limit lasts for the click alone. The block ends before the checks, so that it can't
        // affect what the test itself writes.
        const FileSizeLimit full(1024); // the card is full
        ASSERT_TRUE(full.Active());
        Click(CCallLogDlg::IDC_DELETE_CALLS);
    }
    // The question comes first, then the report of the failure.
    ASSERT_EQ(m_seams.boxes.size(), 2u);
    EXPECT_EQ(LastBox().icon, QMessageBox::Warning);
    EXPECT_EQ(LastBox().buttons, QMessageBox::Ok);
    EXPECT_TRUE(LastBox().text.contains(logPath)) << qPrintable(LastBox().text);
    EXPECT_TRUE(LastBox().text.contains(QStringLiteral("File too large"))) << qPrintable(LastBox().text);
    EXPECT_TRUE(LastBox().text.contains(QStringLiteral("No calls were deleted.")));

    EXPECT_EQ(ReadAll(logPath), log);
    // All 40 recordings and the log are still there. The log has to be rewritten before a
    // recording is removed, or a failed rewrite would leave calls that point to deleted files.
    EXPECT_EQ(FilesBelow(m_card).size(), 41);
    EXPECT_EQ(m_page->List().ItemCount(), 40);
    EXPECT_EQ(m_page->SelectedRows(), (QList<int>{3, 7}));
}

TEST_F(CallOperationsTest, ACardChangeWhileTheQuestionIsOpenDeletesNothing)
{
    const QString cardB = m_temp.filePath(QStringLiteral("cardB")) + QLatin1Char('/');
    const QString away = m_temp.filePath(QStringLiteral("away")) + QLatin1Char('/');
    // One way the card can change between the click and the answer. The last two members say where
    // to look for each card's files afterwards, because some changes rename the folders.
    struct Change {
        const char* what;
        std::function<void()> apply;    // while the question is open
        QString cardAAfter, cardBAfter; // where each card's files are afterwards
    };
    const Change changes[] = {
        {"another card arrives",
         [&] {
             m_session.SetDriveRoot(cardB);
             m_page->Reload(cardB);
         },
         m_card, cardB},
        {"the card goes away",
         [&] {
             m_session.SetDriveRoot(QString());
             m_page->Reload(QString());
         },
         m_card, cardB},
        // Unmounted, and the program not told yet: the mount point is an
        // empty folder.
        {"the card is unmounted",
         [&] {
             // An ASSERT inside the lambda leaves the lambda, not the test; a failed rename is
             // still recorded as a failure.
             ASSERT_TRUE(QDir().rename(m_card, away));
             ASSERT_TRUE(QDir().mkpath(m_card));
         },
         away, cardB},
        {"another card is mounted in its place",
         [&] {
             ASSERT_TRUE(QDir().rename(m_card, away));
             // The path is the same as before but the files are another card's, so comparing the
             // drive root alone would not notice this change.
             ASSERT_TRUE(QDir().rename(cardB, m_card));
         },
         away, m_card},
        // The same log read again (F5) puts other calls in the chosen rows.
        {"the log is loaded again", [&] { m_page->Reload(m_card); }, m_card, cardB},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // The changes before have renamed folders and left a page and boxes behind. The page goes
        // first, then the boxes, then the three folders, so each change starts from nothing and
        // finds the target names of its renames free.
        m_page.reset();
        m_seams.boxes.clear();
        QDir(m_card).removeRecursively();
        QDir(cardB).removeRecursively();
        QDir(away).removeRecursively();
        WriteLog(cardB, Calls(3, "b/"));
        for (int i = 0; i < 3; ++i)
            Put(cardB + QStringLiteral("b/rec%1.wav").arg(i), "card B");
        MakeCard(Calls(4));
        // In this order rows 0 and 1 are rec0 and rec1. After a reload the same rows are rec3 and
        // rec2, so a delete that trusted the old row numbers would remove the wrong calls.
        m_page->OnSortColumn(CCallList::ColFilename, false); // oldest first: a reload shows the newest first
        const QMap<QString, QByteArray> cardA = Snapshot(m_card), cardBFiles = Snapshot(cardB);

        Select({0, 1});
        m_seams.answer = QMessageBox::Yes;
        // The hook runs for each box, the report included. The change is applied for the first
        // one, the question, since a second rename would fail.
        m_seams.duringMessage = [&] {
            if (m_seams.boxes.size() == 1)
                change.apply();
        };
        Click(CCallLogDlg::IDC_DELETE_CALLS);
        // The lambda refers to this round's `change`, so it must not stay set after the click.
        m_seams.duringMessage = nullptr;

        EXPECT_EQ(m_seams.boxes.size(), 2u);
        EXPECT_EQ(LastBox().text,
                  QStringLiteral("The card or its call log changed while the question was open.\n\n"
                                 "No calls were deleted."));
        EXPECT_EQ(LastBox().icon, QMessageBox::Warning);
        EXPECT_EQ(Snapshot(change.cardAAfter), cardA) << "card A changed";
        EXPECT_EQ(Snapshot(change.cardBAfter), cardBFiles) << "card B changed";
        // Holds for the unmounted card alone: there the card's files are in `away` and card B is
        // where it was, so a file found below m_card must have been created by the delete.
        if (change.cardAAfter != m_card && change.cardBAfter != m_card) {
            EXPECT_TRUE(Snapshot(m_card).isEmpty()) << "something was written where the card was";
        }
    }
}

TEST_F(CallOperationsTest, CallButtonsAreEnabledOnlyWhileTheListShowsCalls)
{
    // The states come in the order Copy, Delete, Play, to be compared as one list with `none` or
    // `all`.
    const auto enabled = [this] {
        QList<bool> states;
        for (int id :
             {int(CCallLogDlg::IDC_COPY_CALLS), int(CCallLogDlg::IDC_DELETE_CALLS), int(CCallLogDlg::IDC_PLAY_CALL)})
            states << m_page->GetDlgItem(id)->isEnabled();
        return states;
    };
    const QList<bool> none{false, false, false}, all{true, true, true};

    MakePage(); // no card
    EXPECT_EQ(enabled(), none);
    EXPECT_TRUE(m_page->GetDlgItem(CCallLogDlg::IDC_IMPORT)->isEnabled());
    // A log without calls shows none either.
    EXPECT_TRUE(m_page->Load(WriteLog(m_temp.filePath(QStringLiteral("empty")), {})));
    EXPECT_EQ(enabled(), none);

    // The first page goes before MakeCard makes another one on the new card.
    m_page.reset();
    MakeCard(Calls(2));
    EXPECT_EQ(enabled(), all);
    Select({});
    m_seams.answer = QMessageBox::Yes;
    Click(CCallLogDlg::IDC_DELETE_CALLS);
    ASSERT_EQ(m_page->List().ItemCount(), 0);
    EXPECT_EQ(enabled(), none);

    // A key or a menu reaches the same handlers as the buttons: with nothing
    // shown they neither ask nor copy.
    m_seams.boxes.clear();
    // These calls go straight to the handlers, where the disabled buttons can't hold them back, so
    // each handler has to check for itself that calls are shown.
    m_page->OnDeleteCalls();
    m_page->OnCopyCalls();
    m_page->OnPlayCall();
    EXPECT_TRUE(m_seams.boxes.empty());

    // A card again, then its removal.
    ASSERT_TRUE(m_page->Load(WriteLog(m_card, Calls(1))));
    EXPECT_EQ(enabled(), all);
    m_session.SetDriveRoot(QString());
    m_page->Reload(QString());
    EXPECT_EQ(enabled(), none);
}

TEST_F(CallOperationsTest, RecordingsThatStayOnTheCardAreReportedAfterTheRewrite)
{
    std::vector<TestCall> calls = Calls(3);
    calls[1].fileName = "locked/rec1.wav";
    calls[2].fileName = "locked/rec2.wav";
    MakeCard(calls);
    const QString locked = m_card + QStringLiteral("locked");
    // Deleting a file needs write permission on its folder, not on the file. Without it on
    // `locked`, rec1 and rec2 can't be removed, while rec0 and the log lie elsewhere and can still
    // be changed.
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    Select({});
    m_seams.answer = QMessageBox::Yes;
    {
        const kptest::WithoutPermissionOverride asAUser;
        Click(CCallLogDlg::IDC_DELETE_CALLS);
    }
    // Write permission is given back before the first ASSERT can end the test, or the temporary
    // folder could not be cleaned up.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    ASSERT_EQ(m_seams.boxes.size(), 2u);
    EXPECT_EQ(LastBox().text,
              QStringLiteral("The calls were deleted from the call log, but 2 recording(s) could "
                             "not be deleted and stay on the card:\nPermission denied"));
    EXPECT_EQ(LastBox().icon, QMessageBox::Warning);
    EXPECT_EQ(QFileInfo(m_card + QStringLiteral("CallLog.dat")).size(), 0);
    // rec0 is gone although the other two failed: one recording that can't be deleted doesn't stop
    // the rest.
    EXPECT_EQ(FilesBelow(m_card), QStringList({"CallLog.dat", "locked/rec1.wav", "locked/rec2.wav"}));
    EXPECT_EQ(m_page->List().ItemCount(), 0) << "the list was refreshed before the report";
}

// Play Call -----------------------------------------------------------------

TEST_F(CallOperationsTest, PlayStartsThePlayerWithTheFirstSelectedRecordedCall)
{
    std::vector<TestCall> calls = Calls(3);
    calls[2].recorded = false; // rows 0 and 1 are unrecorded, row 2 recorded
    calls[1].recorded = false;
    MakeCard(calls);
    SetPlayer(QStringLiteral("/opt/player/kovplayer"));

    Select({});
    Click(CCallLogDlg::IDC_PLAY_CALL);
    EXPECT_TRUE(m_seams.starts.empty()) << "nothing selected";

    // The first two selected rows have no recording, so the player gets the third, rec0. It is
    // started once, not once for each selected row.
    Select({0, 1, 2});
    Click(CCallLogDlg::IDC_PLAY_CALL);
    ASSERT_EQ(m_seams.starts.size(), 1u);
    EXPECT_EQ(m_seams.starts[0].program, QStringLiteral("/opt/player/kovplayer"));
    EXPECT_EQ(m_seams.starts[0].arguments, QStringList{m_card + QStringLiteral("2013/05/rec0.wav")});
    EXPECT_TRUE(m_seams.boxes.empty());

    // A double-click on an unrecorded call plays nothing.
    CCallDetailsCtrl& list = m_page->List();
    // The plain click before the double-click selects the row, as with a real mouse.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, RowPoint(1));
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, RowPoint(1));
    EXPECT_EQ(m_seams.starts.size(), 1u);
    EXPECT_TRUE(m_seams.boxes.empty());

    // A double-click on the recorded one plays it.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, RowPoint(2));
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, RowPoint(2));
    EXPECT_EQ(m_seams.starts.size(), 2u);

    // A player that cannot be started: at the program's log level (errors
    // only) its reason reaches the log.
    QTemporaryDir logFolder;
    // The log needs a folder and a level before the start fails. Both are put back right after the
    // click, so that later tests don't write into a folder that is gone by then.
    theLogFile.SetFolder(logFolder.path() + u'/');
    theLogFile.SetLevel(CLogFile::ErrorsOnly);
    m_seams.startSucceeds = false;
    // Row 2 is still selected from the double-click, so there is a recording to play and the start
    // is really attempted.
    Click(CCallLogDlg::IDC_PLAY_CALL);
    theLogFile.SetLevel(CLogFile::Off);
    theLogFile.SetFolder(QString());
    // The log's folder has already been reset, so just the file name is taken from LogPath() and
    // looked up in the temporary folder.
    QFile log(logFolder.filePath(QFileInfo(theLogFile.LogPath()).fileName()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray bytes = log.readAll();
    // The log is UTF-16, two bytes for each code unit, hence the size divided by 2.
    const QString logText = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    ASSERT_EQ(m_seams.boxes.size(), 1u);
    // section() from field 1 on is what follows the first blank line of the box, the reason. The
    // log must give the same reason after its own prefix.
    EXPECT_TRUE(logText.contains(QStringLiteral("Unable to launch player: ") +
                                 LastBox().text.section(QStringLiteral("\n\n"), 1)))
        << qPrintable(logText);
    ASSERT_EQ(m_seams.boxes.size(), 1u);
    // The fixed message, then its reason on a line of its own.
    EXPECT_EQ(LastBox().text.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Unable to launch player"));
    EXPECT_TRUE(LastBox().text.contains(QStringLiteral("\n\n"))) << qPrintable(LastBox().text);
    EXPECT_GT(LastBox().text.section(QStringLiteral("\n\n"), 1).size(), 0);
    EXPECT_EQ(LastBox().icon, QMessageBox::Warning);
}

TEST_F(CallOperationsTest, ARecordingPathLeadingOffTheCardIsNeverPlayed)
{
    const QString outside = m_temp.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    // The file outside the card really exists, so a play that is refused is refused for where the
    // path leads and not because nothing is there.
    Put(outside + QStringLiteral("/x.wav"), "not the card's");
    std::vector<TestCall> calls = Calls(3);
    calls[0].fileName = "../outside/x.wav";
    calls[1].fileName = QFile::encodeName(outside) + "/x.wav";
    calls[2].fileName = "link/x.wav";
    // All three are marked missing so that MakeCard writes no recordings for them: for these names
    // it would write outside the card or create a real folder where the link belongs. The link is
    // made afterwards, when the card's folder exists.
    MakeCard(calls, {0, 1, 2});
    ASSERT_TRUE(QFile::link(outside, m_card + QStringLiteral("link")));
    SetPlayer(QStringLiteral("/opt/player/kovplayer"));

    for (int row = 0; row < 3; ++row) {
        Select({row});
        Click(CCallLogDlg::IDC_PLAY_CALL);
    }
    EXPECT_TRUE(m_seams.starts.empty());
    EXPECT_TRUE(m_seams.boxes.empty());
}

// A real player at `player`: it writes the number of its arguments and the
// first into `received` (whole, once done).
void WriteRealPlayer(const QString& player, const QString& received)
{
    // The script writes to a .part file and then renames it, so the waiting test can't find
    // `received` half written. The paths stand in double quotes because one player lies in a
    // folder with a space in its name.
    Put(player,
        "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + QFile::encodeName(received) + ".part\"\nmv \"" +
            QFile::encodeName(received) + ".part\" \"" + QFile::encodeName(received) + "\"\n");
    QFile::setPermissions(player, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray WaitForPlayer(const QString& received)
{
    // Looks every 20 ms for at most 10 seconds. If the player never reports, the result is empty
    // and the comparison in the test fails instead of the test hanging.
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(received) && waited.elapsed() < 10000)
        QTest::qWait(20);
    return ReadAll(received);
}

TEST_F(CallOperationsTest, PlayStartsARealPlayerWithThePathAsItsOneArgument)
{
    const struct {
        const char* what;
        QByteArray fileName;
        const char* player;
        bool laidOutByHand;
    } cases[] = {
        {"a name that a shell would split, expand and unquote", "it's a \"call\" $HOME;*.wav", "player.sh", false},
        // The player's settings written by a person or an editor: its path on
        // an indented line of its own is still the program started.
        {"the player's settings laid out by hand", "2013/05/rec.wav", "Kov Desktop/player.sh", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestCall call;
        call.fileName = c.fileName;
        MakeCard({call});
        const QString player = m_temp.filePath(QLatin1String(c.player));
        // Each case has its own player, and so its own report file. With a shared one, the report
        // of the first case would end the wait of the second at once.
        const QString received = player + QStringLiteral(".received");
        WriteRealPlayer(player, received);
        ASSERT_NO_FATAL_FAILURE(SetPlayer(player, c.laidOutByHand)); // else the real start below would fail

        // The test selects no row itself; it relies on the selection the page has after loading.
        // The recording seams are put back right after the click, before anything is checked.
        kp::SetSeamsForTests(nullptr); // the real start
        Click(CCallLogDlg::IDC_PLAY_CALL);
        kp::SetSeamsForTests(&m_seams);

        // The leading 1 is the argument count: had the path been split at its spaces, the count
        // would be higher. The second line is the whole path, byte for byte in the file system's
        // encoding.
        EXPECT_EQ(WaitForPlayer(received), "1\n" + QFile::encodeName(m_card) + call.fileName + "\n");
        EXPECT_TRUE(m_seams.boxes.empty()) << "the player could not be started";
    }
}

// Import --------------------------------------------------------------------

TEST_F(CallOperationsTest, ImportAsksForTheCallLogAndCancelChangesNothing)
{
    MakePage(); // no card
    // No file has been set for the chooser to return, which the page sees as a cancel.
    Click(CCallLogDlg::IDC_IMPORT);
    ASSERT_EQ(m_seams.openRequests.size(), 1u);
    const RecordingSeams::OpenRequest& asked = m_seams.openRequests[0];
    EXPECT_EQ(asked.title, QStringLiteral("Open Parlex"));
    EXPECT_EQ(asked.filter, QStringLiteral("Parlex Call Log"));
    EXPECT_EQ(asked.fileName, QStringLiteral("CallLog.dat"));
    EXPECT_TRUE(asked.startFolder.endsWith(QLatin1Char('/'))) << "where removable media are mounted";
    EXPECT_TRUE(m_session.DriveRoot().isEmpty());
    EXPECT_EQ(m_page->Calls().Count(), 0);

    // With a card, the chooser starts on it; a cancel keeps the card.
    m_page.reset();
    MakeCard(Calls(2));
    // The spy starts after MakeCard has set the drive root, so it counts just the changes made by
    // the import.
    QSignalSpy rootChanges(&m_session, &kp::CardSession::driveRootChanged);
    Click(CCallLogDlg::IDC_IMPORT);
    EXPECT_EQ(m_seams.openRequests.back().startFolder, m_card);
    EXPECT_EQ(m_session.DriveRoot(), m_card);
    EXPECT_EQ(m_page->Calls().Count(), 2);
    EXPECT_EQ(rootChanges.count(), 0);
}

TEST_F(CallOperationsTest, ImportFromAnotherFolderThenDeleteWorksBelowThatFolder)
{
    MakeCard(Calls(2));
    const QString backup = m_temp.filePath(QStringLiteral("Backup")) + QLatin1Char('/');
    WriteLog(backup, Calls(3, "old/"));
    for (int i = 0; i < 3; ++i)
        Put(backup + QStringLiteral("old/rec%1.wav").arg(i), "backup");
    const QByteArray cardLog = ReadAll(m_card + QStringLiteral("CallLog.dat"));

    QSignalSpy rootChanges(&m_session, &kp::CardSession::driveRootChanged);
    // The page takes the folder of the chosen log as the new drive root, which is why the root
    // expected below is `backup` and not the file's path.
    m_seams.fileToOpen = backup + QStringLiteral("CallLog.dat");
    Click(CCallLogDlg::IDC_IMPORT);
    EXPECT_EQ(m_session.DriveRoot(), backup);
    ASSERT_EQ(rootChanges.count(), 1);
    EXPECT_EQ(rootChanges.at(0).at(0).toString(), backup);
    EXPECT_EQ(m_page->Calls().Count(), 3);
    EXPECT_TRUE(m_page->GetDlgItem(CCallLogDlg::IDC_UPDATE_FIRMWARE)->isEnabled());

    Select({0}); // old/rec2.wav, the newest
    m_seams.answer = QMessageBox::Yes;
    Click(CCallLogDlg::IDC_DELETE_CALLS);
    EXPECT_EQ(FilesBelow(backup), QStringList({"CallLog.dat", "old/rec0.wav", "old/rec1.wav"}));
    EXPECT_EQ(QFileInfo(backup + QStringLiteral("CallLog.dat")).size(), 2 * 128);
    EXPECT_EQ(ReadAll(m_card + QStringLiteral("CallLog.dat")), cardLog) << "the card is not touched";
    // The card's two recordings and its log make 3.
    EXPECT_EQ(FilesBelow(m_card).size(), 3);
}

TEST_F(CallOperationsTest, AnImportThatCannotBeReadKeepsTheListAndItsRecordings)
{
    MakeCard(Calls(2));
    // Another folder with a recording of the same name, and a "log" that is
    // a folder.
    const QString other = m_temp.filePath(QStringLiteral("other")) + QLatin1Char('/');
    // mkpath() makes CallLog.dat a folder, so it exists and can be chosen but can't be read as a
    // log.
    QDir().mkpath(other + QStringLiteral("CallLog.dat"));
    Put(other + QStringLiteral("2013/05/rec1.wav"), "someone else's");

    m_seams.fileToOpen = other + QStringLiteral("CallLog.dat");
    Click(CCallLogDlg::IDC_IMPORT);
    // From here the drive root and the folder the shown calls came from differ. Delete has to go
    // by the latter.
    EXPECT_EQ(m_session.DriveRoot(), other) << "whatever the load's outcome";
    EXPECT_EQ(m_page->Calls().Count(), 2);
    EXPECT_FALSE(m_page->GetDlgItem(CCallLogDlg::IDC_UPDATE_FIRMWARE)->isEnabled());

    // The calls shown are the card's: Delete acts on the card's log and
    // recordings, never on files of the same name in the other folder.
    Select({0}); // rec1
    m_seams.answer = QMessageBox::Yes;
    Click(CCallLogDlg::IDC_DELETE_CALLS);
    EXPECT_EQ(ReadAll(other + QStringLiteral("2013/05/rec1.wav")), "someone else's");
    EXPECT_FALSE(QFileInfo::exists(m_card + QStringLiteral("2013/05/rec1.wav")));
    EXPECT_EQ(QFileInfo(m_card + QStringLiteral("CallLog.dat")).size(), 128);
}

// Without a card ------------------------------------------------------------

TEST_F(CallOperationsTest, WithoutADriveRootNothingIsCopiedDeletedOrPlayed)
{
    MakeCard(Calls(3));
    SetPlayer(QStringLiteral("/opt/player/kovplayer"));
    const QByteArray log = ReadAll(m_card + QStringLiteral("CallLog.dat"));
    // The card goes away, as the main window reports it.
    m_session.SetDriveRoot(QString());
    m_page->Reload(QString());

    // With Yes ready as the answer, a delete that did ask would go through, so the test can't pass
    // merely because the question was declined.
    m_seams.answer = QMessageBox::Yes;
    for (int id :
         {int(CCallLogDlg::IDC_COPY_CALLS), int(CCallLogDlg::IDC_DELETE_CALLS), int(CCallLogDlg::IDC_PLAY_CALL)})
        Click(id);
    EXPECT_TRUE(m_seams.boxes.empty());
    EXPECT_TRUE(m_seams.starts.empty());
    EXPECT_TRUE(FilesBelow(m_calls).isEmpty());
    // The emptied list no longer stands for the card's log: a rewrite of it
    // would drop every call.
    EXPECT_FALSE(CallFileOps::DeleteCalls(m_page->Calls(), {}, m_card));
    EXPECT_EQ(ReadAll(m_card + QStringLiteral("CallLog.dat")), log);
    // Three recordings and the log make 4.
    EXPECT_EQ(FilesBelow(m_card).size(), 4);
}

} // namespace
