// Start-up stays as quick as without the archive: the SQLite driver is not
// loaded before the main window has painted, and not at all unless the
// archive is used; Qt Multimedia (the archive page's player) not before a
// call is played, Qt Charts (its statistics) not before they are shown. A program of its own, since a driver once
// loaded stays.
#include "app/AppTestSupport.h"
#include "app/TestCardSources.h"
#include "support/ArchiveTestSupport.h"

#include "app/KovSDRecorderApp.h"
#include "app/KovSDRecorderDlg.h"
#include "calllog/CallList.h"
#include "DemoCard.h"
#include "platform/MountWatcher.h"
#include "settings/Settings.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace archivetest;

namespace {

bool SqliteDriverLoaded()
{
    return ReadBytes(QStringLiteral("/proc/self/maps")).contains("libqsqlite");
}

bool MultimediaLoaded()
{
    return ReadBytes(QStringLiteral("/proc/self/maps")).contains("libQt6Multimedia");
}

bool ChartsLoaded()
{
    return ReadBytes(QStringLiteral("/proc/self/maps")).contains("libQt6Charts");
}

// Notes whether the driver was loaded when the window first painted.
class FirstPaint : public QObject {
public:
    bool painted = false;
    bool driverLoaded = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            driverLoaded = SqliteDriverLoaded();
        }
        return QObject::eventFilter(watched, event);
    }
};

int ArchivedCalls(const QString& archive)
{
    if (!QFileInfo::exists(kp::archive::DatabasePath(archive)))
        return 0;
    return RawDatabase(archive).Count();
}

TEST(ArchiveStartup, TheDatabaseWaitsForTheFirstPaintAndForUse)
{
    ASSERT_FALSE(SqliteDriverLoaded());
    apptest::XdgEnvironment env;
    apptest::RecordingSeams seams;
    const QString card = env.Path("card");
    ASSERT_TRUE(kp::MakeDemoCard(card));
    CCallList calls;
    ASSERT_TRUE(calls.Load(card + QStringLiteral("/CallLog.dat")));
    const QString mountInfo = env.Path("mountinfo");
    apptest::WriteFile(mountInfo,
                       "20 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw\n100 20 0:100 / " + QFile::encodeName(card) +
                           " rw shared:2 - tmpfs tmpfs rw\n");
    const QString archive = env.Path("data") + QStringLiteral("/Keldane/Kov Parlex/Archive/");
    const CKovSDRecorderDlg::CardSources sources = apptest::FakeCardSources(mountInfo);

    // The archive unused: a whole run with a card leaves the driver alone.
    {
        CKovSDRecorderApp app;
        app.SetCardSources(sources);
        bool loaded = true;
        bool multimedia = true;
        bool charts = true;
        app.SetRunModal([&](CKovSDRecorderDlg& dialog) {
            QTimer::singleShot(300, &dialog, [&] {
                loaded = SqliteDriverLoaded();
                multimedia = MultimediaLoaded();
                charts = ChartsLoaded();
                dialog.accept();
            });
            return dialog.DoModal();
        });
        app.Run();
        EXPECT_FALSE(loaded);
        EXPECT_FALSE(multimedia);
        EXPECT_FALSE(charts);
        EXPECT_FALSE(QFileInfo::exists(archive));
    }

    // Archiving attached cards: the window paints first, then the card
    // present at start is archived.
    apptest::WriteFile(env.ConfigFolder(QStringLiteral("Kov Parlex"), false) + QStringLiteral("config.xml"),
                       apptest::SettingsXml(QStringLiteral("ArchiveNewCalls"), QStringLiteral("1")));
    CKovSDRecorderApp app;
    app.SetCardSources(sources);
    FirstPaint firstPaint;
    app.SetRunModal([&](CKovSDRecorderDlg& dialog) {
        dialog.installEventFilter(&firstPaint);
        QTimer* poll = new QTimer(&dialog);
        QObject::connect(poll, &QTimer::timeout, &dialog, [&] {
            if (ArchivedCalls(archive) == calls.Count())
                dialog.accept();
        });
        poll->start(50);
        QTimer::singleShot(60000, &dialog, &QDialog::reject);
        return dialog.DoModal();
    });
    app.Run();
    EXPECT_TRUE(firstPaint.painted);
    EXPECT_FALSE(firstPaint.driverLoaded);
    EXPECT_EQ(ArchivedCalls(archive), calls.Count());
    EXPECT_TRUE(seams.messages.isEmpty());
}

} // namespace
