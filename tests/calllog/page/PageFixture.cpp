/*
 * Builds the input and the surroundings for tests of the call log page. Sample calls are encoded
 * into records and written to a log under a temporary folder, while SetUp redirects the
 * environment and installs the seams that answer the page's questions. A test then makes the page,
 * which shares the fixture's session, and may force a paint.
 */
#include "calllog/page/PageFixture.h"

#include "support/CallRecords.h"

#include "calllog/page/CallDetailsCtrl.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QTest>

QByteArray EncodeCall(const TestCall& call)
{
    const CallRecord record = kptest::Make({.type = call.type,
                                            .year = call.year,
                                            .month = call.month,
                                            .day = call.day,
                                            .hour = call.hour,
                                            .minute = call.minute,
                                            .number = call.caller,
                                            .file = call.fileName,
                                            .recorded = call.recorded,
                                            .important = call.important,
                                            .callH = call.call[0],
                                            .callM = call.call[1],
                                            .callS = call.call[2],
                                            .recH = call.rec[0],
                                            .recM = call.rec[1],
                                            .recS = call.rec[2]});
    return record.storedBytes().toByteArray();
}

// The first call keeps the defaults of TestCall, so it is type 2 on 2013/05/02 at 09:07. The order
// is not by date: the newest call stands second and the oldest last.
std::vector<TestCall> ThreeCalls()
{
    TestCall incoming;
    incoming.caller = "0712345678";
    incoming.fileName = "2013/05/rec001.wav";
    TestCall outgoing;
    outgoing.type = 4;
    outgoing.day = 3;
    outgoing.hour = 10;
    outgoing.minute = 0;
    outgoing.caller = "0201234567";
    outgoing.important = true;
    outgoing.fileName = "2013/05/rec002.wav";
    TestCall memo;
    memo.type = 5;
    memo.day = 1;
    memo.hour = 8;
    memo.minute = 30;
    memo.recorded = false;
    memo.caller = "";
    memo.fileName = "2013/05/memo003.wav";
    return {incoming, outgoing, memo};
}

void PageTest::SetUp()
{
    ASSERT_TRUE(m_temp.isValid());
    // Nothing of the real user's is read or written.
    const QString home = m_temp.filePath(QStringLiteral("home"));
    // The empty entry stands for the home folder itself.
    for (const char* sub : {"", "/config", "/xdg", "/data", "/state", "/Documents"})
        QDir().mkpath(home + QLatin1String(sub));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CONFIG_DIRS", (home + QStringLiteral("/xdg")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_STATE_HOME", (home + QStringLiteral("/state")).toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home + QStringLiteral("/Documents")).toUtf8());

    // Only the path is set here; the folder does not exist until something such as WriteLog
    // creates it.
    m_card = m_temp.filePath(QStringLiteral("card")) + QLatin1Char('/');
    kp::SetSeamsForTests(&m_seams);
    m_session.SetDriveRoot(QString());
}

void PageTest::TearDown()
{
    // The page goes first, while the seams and the session it was given are still in place. The
    // seams pointer must then be cleared, because m_seams dies with the fixture.
    m_page.reset();
    kp::SetSeamsForTests(nullptr);
    m_session.SetDriveRoot(QString());
}

// Each call replaces the whole log, and an empty list leaves a file of zero bytes.
QString PageTest::WriteLog(const QString& folder, const std::vector<TestCall>& calls)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("CallLog.dat"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const TestCall& call : calls)
        file.write(EncodeCall(call));
    return path;
}

void PageTest::MakePage()
{
    // A page made again starts without calls, as the program's only page
    // does; the drive root stays what the test made it.
    m_session.ForgetLog();
    // The new page is built before the assignment destroys the previous one, so both exist for a
    // moment.
    m_page = std::make_unique<CCallLogDlg>(m_session);
    m_page->OnInitDialog();
    m_page->show();
    QApplication::setActiveWindow(m_page.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_page.get()));
}

void PageTest::PaintList()
{
    // Grabbing renders the viewport at once, without waiting for a paint event; the picture itself
    // is dropped. MakePage must have run before.
    m_page->List().viewport()->grab();
}
