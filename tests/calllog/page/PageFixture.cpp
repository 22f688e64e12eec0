#include "calllog/page/PageFixture.h"

#include "calllog/page/CallDetailsCtrl.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QTest>

QByteArray EncodeCall(const TestCall& call)
{
    QByteArray bytes(128, '\0');
    auto at = [&](int offset, int value) { bytes[offset] = char(value); };
    at(0, 1);
    at(1, call.type);
    at(2, call.recorded ? 1 : 0);
    at(3, call.important ? 1 : 0);
    at(5, call.year - 2000);
    at(6, call.month);
    at(7, call.day);
    at(8, call.hour);
    at(9, call.minute);
    at(10, int(call.caller.size()));
    for (int i = 0; i < call.caller.size(); ++i)
        at(11 + i, call.caller[i] - '0');
    for (int i = 0; i < 3; ++i) {
        at(77 + i, call.call[i]);
        at(80 + i, call.rec[i]);
    }
    for (int i = 0; i < call.fileName.size() && i < 45; ++i)
        bytes[83 + i] = call.fileName[i];
    return bytes;
}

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
    for (const char* sub : {"", "/config", "/xdg", "/data", "/state", "/Documents"})
        QDir().mkpath(home + QLatin1String(sub));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CONFIG_DIRS", (home + QStringLiteral("/xdg")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_STATE_HOME", (home + QStringLiteral("/state")).toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home + QStringLiteral("/Documents")).toUtf8());

    m_card = m_temp.filePath(QStringLiteral("card")) + QLatin1Char('/');
    kp::SetSeamsForTests(&m_seams);
    m_session.SetDriveRoot(QString());
}

void PageTest::TearDown()
{
    m_page.reset();
    kp::SetSeamsForTests(nullptr);
    m_session.SetDriveRoot(QString());
}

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
    m_page = std::make_unique<CCallLogDlg>(m_session);
    m_page->OnInitDialog();
    m_page->show();
    QApplication::setActiveWindow(m_page.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_page.get()));
}

void PageTest::PaintList()
{
    m_page->List().viewport()->grab();
}
