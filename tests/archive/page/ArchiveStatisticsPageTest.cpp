// The Archive page's statistics and player controls over a real archive in a
// temporary folder, with the real charts and player modules: the figures
// follow the filters, a top caller's bar filters the list, a chart is saved
// and copied, the recording's waveform appears and is kept, a click on it
// seeks, and the speed and volume keys reach the player (2x plays twice as
// fast). KP_TEST_SCREENSHOTS=DIR keeps the page's pictures, light and dark.
#include "support/ArchiveTestSupport.h"
#include "support/CallRecords.h"
#include "support/ColourSchemes.h"

#include "archive/ArchiveDeletion.h"
#include "archive/ArchiveStats.h"
#include "archive/page/ArchivePage.h"
#include "archive/page/RecordingPlayer.h"
#include "archive/page/StatisticsView.h"
#include "archive/Waveform.h"
#include "platform/Resources.h"
#include "settings/Settings.h"
#include "ui/Seams.h"

#include <QAction>
#include <QApplication>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace archivetest;

namespace {

// Answers the page's dialogs without showing any, so a test never blocks on a modal window. Only
// SaveFile carries state: it returns whatever path the test put in saveAs and notes the filter it
// was offered. The other methods give fixed answers: OK, No, an empty path or false.
class SaveSeams : public kp::UserSeams {
public:
    QMessageBox::StandardButton ShowMessage(QWidget*, const QString&, const QString&, QMessageBox::Icon,
                                            QMessageBox::StandardButtons) override
    {
        return QMessageBox::Ok;
    }
    QMessageBox::StandardButton AskQuestion(QWidget*, const QString&, const QString&, QMessageBox::Icon,
                                            QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        return QMessageBox::No;
    }
    QString BrowseForFolder(QWidget*, const QString&, const QString&) override { return {}; }
    QString OpenFile(QWidget*, const QString&, const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFile(QWidget*, const QString&, const QString& filter, const QString&) override
    {
        // One entry is appended per save, so the first save's filter stays at index 0 through
        // later ones.
        filters << filter;
        return saveAs;
    }
    bool StartProgram(const QString&, const QStringList&) override { return false; }

    QString saveAs;
    QStringList filters;
};

// A mono 16-bit PCM WAV of `ms` milliseconds, silent for its first half.
QByteArray Wav(int ms)
{
    // At 8000 samples a second, 12000 ms gives 96000 samples, or 192000 bytes of data behind a
    // 44-byte header. The product is 32-bit, so ms must stay below about 536000.
    const quint32 rate = 8000;
    const quint32 samples = rate * quint32(ms) / 1000;
    QByteArray wav;
    // The bytes go in as the host keeps them in memory, and WAV fields are little-endian, so the
    // helper relies on a little-endian host.
    const auto u32 = [&wav](quint32 v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&wav](quint16 v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    wav += "RIFF";
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk and
    // 8 of the data chunk's header make 36, plus two bytes a sample.
    u32(36 + samples * 2);
    wav += "WAVEfmt ";
    // Format chunk: 16 bytes long, PCM, one channel, the sample rate, bytes per second, bytes per
    // frame, bits per sample.
    u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    wav += "data";
    u32(samples * 2);
    // The second half is a square wave that changes sign every 10 samples, which is 400 Hz at this
    // rate. The sharp change from zeros to a constant level lets a test tell the two halves apart
    // in the waveform.
    for (quint32 i = 0; i < samples; ++i)
        u16(i < samples / 2 ? 0 : quint16((i / 10) % 2 ? 3000 : -3000));
    return wav;
}

class ArchiveStatisticsPage : public ::testing::Test {
protected:
    // The XDG folders are redirected before a test creates a page, so settings and data land in
    // the temporary folder and not in the user's own. A failed assertion here keeps the test body
    // from running.
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_archive = m_temp.filePath(QStringLiteral("archive")) + QLatin1Char('/');
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_temp.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_temp.filePath(QStringLiteral("data"))));
    }
    // Also runs after an assertion has left a test early, when the installed seams could still
    // point at a SaveSeams that went out of scope with the test body. The settings singleton is
    // dropped while the temporary folder still exists, so the next test does not inherit it.
    void TearDown() override
    {
        kp::SetSeamsForTests(nullptr);
        delete CSettings::GetInstance();
    }

    // Both folders are set before OnInitDialog. The assertion at the end returns from this helper
    // only; the calling test carries on after a failure.
    void Open(kp::ArchivePage& page)
    {
        page.SetArchiveFolder(m_archive);
        page.SetModulesFolder(QStringLiteral(KP_MODULES_DIR));
        page.OnInitDialog();
        page.resize(1100, 700);
        page.show();
        // Focus and key shortcuts depend on an active window, which a headless run may not provide
        // by itself.
        QApplication::setActiveWindow(&page);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    }

    void Keep(QWidget& widget, const QString& name)
    {
        QTest::qWait(50); // the charts lay their axes and legend out from events
        const QString dir = qEnvironmentVariable("KP_TEST_SCREENSHOTS");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
        }
    }

    // Each test has its own fixture and so its own folder, removed with the fixture after
    // TearDown.
    QTemporaryDir m_temp;
    QString m_archive;
};

TEST_F(ArchiveStatisticsPage, TheFiguresFollowTheFiltersAndATopCallerFiltersTheList)
{
    // Six calls of one caller, three of another, one without a number, over
    // two weeks.
    Card card(m_temp.filePath(QStringLiteral("card")));
    for (int n = 0; n < 10; ++n) {
        // n = 0 to 5 get the first number, 6 to 8 the second and 9 none. Outgoing calls are n = 0,
        // 3, 6 and 9. The days run from Monday 2 March to Wednesday 11 March, which touches two
        // calendar weeks.
        card.Add(kptest::Make({.type = n % 3 == 0 ? CallRecord::Outgoing : CallRecord::Incoming,
                               .year = 2026,
                               .month = 3,
                               .day = 2 + n,
                               .hour = 9 + n,
                               .minute = 5,
                               .number = n < 6 ? "02071234567"
                                   : n < 9     ? "5550142"
                                               : "",
                               .file = "",
                               .recorded = false,
                               .callM = 2,
                               .callS = n,
                               .recM = 0}));
    }
    ASSERT_TRUE(card.Write());
    ASSERT_EQ(card.ArchiveInto(m_archive).added, 10);

    for (const kptest::Scheme& scheme : kptest::LightAndDarkSchemes()) {
        SCOPED_TRACE(scheme.name);
        // Declared before the page, so the palette is in force while the page is built and
        // outlives it.
        const kptest::ScopedPalette palette(scheme.palette);
        kp::ArchivePage page;
        Open(page);
        page.SearchField()->clear(); // the page remembers the last run's search
        page.ApplyFilterNow();
        ASSERT_FALSE(page.StatisticsShown());
        QSignalSpy drawn(&page, &kp::ArchivePage::statisticsDrawn);
        QTest::mouseClick(page.StatisticsButton(), Qt::LeftButton);
        ASSERT_TRUE(page.StatisticsShown()) << page.StatusLabel()->text().toStdString();
        // wait() counts only signals that arrive after it is called, so this relies on the drawing
        // finishing from the event loop and not inside the click.
        ASSERT_TRUE(drawn.wait(10000));
        EXPECT_EQ(page.ShownStatistics().hourly.Totals().calls, 10);
        EXPECT_TRUE(page.TotalsLabel()->text().startsWith(QStringLiteral("10 call(s)")))
            << page.TotalsLabel()->text().toStdString();
        ASSERT_NE(page.Statistics(), nullptr);
        Keep(page, QStringLiteral("page-statistics-%1").arg(QLatin1String(scheme.name)));

        // The search field's filter is the figures' filter.
        page.SearchField()->setText(QStringLiteral("555"));
        // Only "5550142" contains 555, so the calls n = 6, 7 and 8 remain.
        page.ApplyFilterNow();
        ASSERT_TRUE(drawn.wait(10000));
        EXPECT_EQ(page.ShownStatistics().hourly.Totals().calls, 3);
        page.SearchField()->clear();
        page.ApplyFilterNow();
        ASSERT_TRUE(drawn.wait(10000));
        // The calls without a number form an entry of their own: the three entries hold 6, 3 and 1
        // calls.
        ASSERT_EQ(page.ShownStatistics().topCallers.size(), 3u);
        EXPECT_EQ(page.ShownStatistics().topCallers[0].label, QStringLiteral("02071234567"));
        EXPECT_EQ(page.ShownStatistics().topCallers[0].figures.calls, 6);

        // A chart saved where the user says, and copied.
        SaveSeams seams;
        // The seams object lives for one pass of the loop, so it is uninstalled again below before
        // it is destroyed.
        kp::SetSeamsForTests(&seams);
        QWidget* periods = page.Statistics()->Charts().value(0);
        ASSERT_NE(periods, nullptr);
        ASSERT_EQ(periods->actions().size(), 2);
        // The scheme's name is part of the file name, so the second pass cannot succeed on a file
        // left by the first.
        seams.saveAs = m_temp.filePath(QStringLiteral("chart-%1.svg").arg(QLatin1String(scheme.name)));
        periods->actions()[0]->trigger();
        EXPECT_TRUE(QFileInfo(seams.saveAs).size() > 0) << page.StatusLabel()->text().toStdString();
        EXPECT_TRUE(seams.filters.value(0).contains(QLatin1String("*.svg")));
        seams.saveAs = m_temp.filePath(QStringLiteral("chart-%1").arg(QLatin1String(scheme.name)));
        periods->actions()[0]->trigger();
        EXPECT_TRUE(QImage(seams.saveAs + QStringLiteral(".png")).width() > 0) << "PNG without a suffix";
        periods->actions()[1]->trigger();
        // The copied picture is in device pixels: a 500 x 300 chart at a ratio of 2 gives 1000 x
        // 600.
        EXPECT_EQ(QApplication::clipboard()->image().size(), periods->size() * periods->devicePixelRatio());
        kp::SetSeamsForTests(nullptr);

        // The busiest caller's bar: the list of that caller's calls.
        auto* callers = qobject_cast<QChartView*>(page.Statistics()->Charts().value(2));
        ASSERT_NE(callers, nullptr);
        auto* bars = qobject_cast<QHorizontalBarSeries*>(callers->chart()->series().value(0));
        ASSERT_NE(bars, nullptr);
        QBarSet* set = bars->barSets().value(0);
        // The busiest caller is the last value in the set, index 2 of three.
        const int top = set->count() - 1;
        // In a horizontal series x is the value and y the category, so 6 calls at index 2 give the
        // point (3, 2), the middle of the bar. It is mapped from series to chart to viewport
        // coordinates, because a graphics view takes its mouse events through the viewport.
        const QPoint p = callers->mapFromScene(callers->chart()->mapToPosition({set->at(top) / 2, double(top)}, bars));
        QTest::mouseClick(callers->viewport(), Qt::LeftButton, Qt::NoModifier, p);
        EXPECT_EQ(page.SearchField()->text(), QStringLiteral("02071234567"));
        EXPECT_FALSE(page.StatisticsShown());
        EXPECT_FALSE(page.StatisticsButton()->isChecked());
        EXPECT_EQ(page.Model().rowCount(), 6);
        // The page is destroyed at the end of this pass, so its background work is finished first.
        page.WaitForBackgroundWork();
    }
}

TEST_F(ArchiveStatisticsPage, WithoutTheChartsModuleThePageSaysWhyAndKeepsTheList)
{
    Card card(m_temp.filePath(QStringLiteral("card")));
    card.Add(MakeCall(1));
    ASSERT_TRUE(card.Write());
    ASSERT_EQ(card.ArchiveInto(m_archive).added, 1);
    QTemporaryDir noModules;
    kp::ArchivePage page;
    // Open() is not used here, since it would set the real modules folder; this one is empty.
    page.SetArchiveFolder(m_archive);
    page.SetModulesFolder(noModules.path());
    page.OnInitDialog();
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QTest::mouseClick(page.StatisticsButton(), Qt::LeftButton);
    EXPECT_FALSE(page.StatisticsShown());
    EXPECT_FALSE(page.StatisticsButton()->isChecked());
    EXPECT_TRUE(page.StatusLabel()->text().contains(QStringLiteral("libkovparlex-charts.so is missing")))
        << page.StatusLabel()->text().toStdString();
    EXPECT_EQ(page.Model().rowCount(), 1);
}

TEST_F(ArchiveStatisticsPage, TheWaveformIsShownAndKeptAndSpeedAndVolumeHaveKeys)
{
    // Headless: see the player's own test.
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    Card card(m_temp.filePath(QStringLiteral("card")));
    const QByteArray wav = Wav(12000);
    card.Add(MakeCall(1, "rec1.wav"), wav);
    ASSERT_TRUE(card.Write());
    ASSERT_EQ(card.ArchiveInto(m_archive).added, 1);

    kp::ArchivePage page;
    Open(page);
    // Connected before the key press, so a waveform drawn while the key is handled is counted too.
    QSignalSpy drawn(&page, &kp::ArchivePage::waveformDrawn);
    page.List()->setCurrentIndex(page.Model().index(0, 3));
    page.List()->setFocus();
    QTest::keyClick(page.List(), Qt::Key_Return);
    ASSERT_NE(page.Player(), nullptr) << page.StatusLabel()->text().toStdString();
    // The count is checked first because wait() would miss a signal that had already come.
    ASSERT_TRUE(drawn.count() > 0 || drawn.wait(10000));
    const QByteArray peaks = page.Waveform()->Peaks();
    ASSERT_EQ(peaks.size(), kp::archive::kWaveformPoints);
    // A peak is one byte, read through uchar because a plain char may be signed and would turn 200
    // into -56. Both samples lie well away from the middle, where silence meets sound.
    EXPECT_EQ(int(uchar(peaks[10])), 0) << "the silent first half";
    EXPECT_GT(int(uchar(peaks[peaks.size() - 10])), 0);
    // The kept file is named by a hash of the recording's content, not by the recording's own
    // name.
    const QString kept = QDir(kp::archive::WaveformFolder(m_archive)).filePath(Sha256(wav));
    EXPECT_TRUE(QFileInfo::exists(kept)) << "kept beside the archive";
    Keep(page, QStringLiteral("page-waveform"));

    // Speed: ']' faster, '[' slower, within 0.5x to 2x; volume: '-' and '+'.
    QTRY_VERIFY_WITH_TIMEOUT(page.Player()->IsPlaying(), 10000);
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(page.List(), Qt::Key_BracketLeft);
    // The box and the player are checked separately, as the box could show a rate the player never
    // received.
    EXPECT_DOUBLE_EQ(page.SpeedBox()->currentData().toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(page.Player()->Rate(), 0.5);
    for (int i = 0; i < 9; ++i)
        QTest::keyClick(page.List(), Qt::Key_BracketRight);
    EXPECT_DOUBLE_EQ(page.Player()->Rate(), 2.0);
    QTest::keyClick(page.List(), Qt::Key_Minus);
    QTest::keyClick(page.List(), Qt::Key_Minus);
    // Two steps down end at 80 and one step up at 90, so a key moves the volume by 10 from a start
    // of 100.
    EXPECT_EQ(page.VolumeSlider()->value(), 80);
    EXPECT_NEAR(page.Player()->Volume(), 0.8, 0.01);
    QTest::keyClick(page.List(), Qt::Key_Plus, Qt::ShiftModifier);
    EXPECT_NEAR(page.Player()->Volume(), 0.9, 0.01);

    // At 2x the position moves about twice as fast as the clock.
    QElapsedTimer clock;
    const qint64 startPosition = page.Player()->Position();
    clock.start();
    // At 2x, 2400 ms of recording pass in about 1200 ms of clock time, well within the 12-second
    // file.
    QTRY_VERIFY_WITH_TIMEOUT(page.Player()->Position() >= startPosition + 2400, 10000);
    const double ratio = double(page.Player()->Position() - startPosition) / double(clock.elapsed());
    // Normal speed would give about 1.0 and double speed about 2.0; 1.4 separates them and leaves
    // room for startup delay and coarse position updates.
    EXPECT_GT(ratio, 1.4) << "position moved " << ratio << "x the clock";

    // A click at three quarters of the waveform seeks there.
    QTest::keyClick(page.List(), Qt::Key_Space); // pause
    QTRY_VERIFY_WITH_TIMEOUT(!page.Player()->IsPlaying(), 5000);
    kp::WaveformSlider* waveform = page.Waveform();
    QTest::mouseClick(waveform, Qt::LeftButton, Qt::NoModifier,
                      QPoint(waveform->width() * 3 / 4, waveform->height() / 2));
    // Three quarters of 12000 ms is 9000; the margin of 600 ms is 5% of the length.
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(page.Player()->Position() - 9000) < 600, 5000);
    // Playback and background work end before the deletion, so the page is not still busy with the
    // files being removed.
    page.Player()->Stop();
    page.WaitForBackgroundWork();

    // Deleting the call deletes its recording and the waveform kept of it.
    const kp::archive::DeletionResult deleted = kp::archive::DeleteArchivedCalls(m_archive, page.Model().Ids(), 3000);
    EXPECT_EQ(deleted.recordingsRemoved, 1);
    EXPECT_FALSE(QFileInfo::exists(kept));
}

} // namespace
