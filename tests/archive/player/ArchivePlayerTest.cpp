// The player module's code on real WAV files. Headless: GStreamer's
// automatic audio sink falls back to a sink that discards the sound when the
// machine has no sound server or device, so a file still plays in real time
// to its end, as on a desktop. The pitch is measured on what the player
// writes to a file sink instead of the sound device.
#include "archive/player/GStreamerPlayer.h"

#include "DemoCard.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A mono 16-bit PCM WAV of `ms` milliseconds of a quiet tone.
QByteArray Wav(int ms)
{
    const int rate = 8000;
    const int samples = rate * ms / 1000;
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    for (int i = 0; i < samples; ++i)
        out << qint16((i / 10) % 2 ? 300 : -300);
    return data;
}

class ArchivePlayerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }

    QString Write(const QString& name, const QByteArray& bytes)
    {
        QFile file(m_temp.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QTemporaryDir m_temp;
};

TEST_F(ArchivePlayerTest, AShortRecordingPlaysToItsEnd)
{
    kp::GStreamerPlayer player;
    bool ended = false;
    bool sawPlaying = false;
    qint64 duration = 0;
    qint64 lastPosition = 0;
    QString failure;
    kp::RecordingPlayer::Events events;
    events.ended = [&] { ended = true; };
    events.playing = [&](bool playing) { sawPlaying = sawPlaying || playing; };
    events.duration = [&](qint64 ms) { duration = ms; };
    events.position = [&](qint64 ms) { lastPosition = ms; };
    events.failed = [&](const QString& why) { failure = why; };
    player.SetEvents(events);

    const QString path = Write(QStringLiteral("call.wav"), Wav(600));
    player.Play(path);
    EXPECT_EQ(player.Source(), path);
    QTRY_VERIFY_WITH_TIMEOUT(ended || !failure.isEmpty(), 15000);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(sawPlaying);
    EXPECT_NEAR(double(duration), 600.0, 50.0);
    EXPECT_GE(lastPosition, 400);
    EXPECT_FALSE(player.IsPlaying());
}

TEST_F(ArchivePlayerTest, AFileThatIsNoRecordingSaysWhy)
{
    kp::GStreamerPlayer player;
    QString failure;
    bool ended = false;
    kp::RecordingPlayer::Events events;
    events.failed = [&](const QString& why) { failure = why; };
    events.ended = [&] { ended = true; };
    player.SetEvents(events);
    player.Play(Write(QStringLiteral("broken.wav"), QByteArray("RIFF....WAVEjunk") + QByteArray(2000, '\x7f')));
    QTRY_VERIFY_WITH_TIMEOUT(!failure.isEmpty() || ended, 15000);
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_FALSE(ended);
}

// A recording cut short plays what it has and ends; a missing one says why.
TEST_F(ArchivePlayerTest, ACutOrMissingRecordingEndsOrSaysWhy)
{
    const QByteArray whole = Wav(400);
    const struct {
        const char* name;
        QString path;
        bool ends;
    } cases[] = {
        {"cut", Write(QStringLiteral("cut.wav"), whole.left(whole.size() / 2)), true},
        {"missing", m_temp.filePath(QStringLiteral("gone.wav")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kp::GStreamerPlayer player(QStringLiteral("fakesink"));
        QString failure;
        bool ended = false;
        kp::RecordingPlayer::Events events;
        events.failed = [&](const QString& why) { failure = why; };
        events.ended = [&] { ended = true; };
        player.SetEvents(events);
        player.Play(c.path);
        QTRY_VERIFY_WITH_TIMEOUT(!failure.isEmpty() || ended, 15000);
        EXPECT_EQ(ended, c.ends) << failure.toStdString();
        EXPECT_EQ(failure.isEmpty(), c.ends);
        EXPECT_FALSE(player.IsPlaying());
    }
}

// Rising edges per second in mono 16-bit samples: the tone's frequency.
double ZeroCrossingFrequency(const QByteArray& pcm, int sampleRate)
{
    const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
    const qsizetype count = pcm.size() / 2;
    int rises = 0;
    for (qsizetype i = 1; i < count; ++i)
        rises += samples[i - 1] < 0 && samples[i] >= 0;
    return count ? rises * double(sampleRate) / double(count) : 0.0;
}

// A 440 Hz tone played at each speed into a file (as fast as it can be
// written): the output is shorter or longer by the speed, its pitch is the
// tone's. Without a tempo filter the sink would get every sample unchanged
// (2 s at each speed), which a sound device then plays at a higher or lower
// pitch; with it there are a rate's fraction of them, at 440 Hz.
TEST_F(ArchivePlayerTest, EverySpeedKeepsThePitch)
{
    const int sampleRate = 8000;
    const double tone = 440.0;
    const double seconds = 2.0;
    const QString wav = Write(QStringLiteral("tone.wav"), kp::MakeToneWav(sampleRate, seconds, tone));
    for (const double rate : {0.5, 1.0, 1.5, 2.0}) {
        SCOPED_TRACE(rate);
        const QString out = m_temp.filePath(QStringLiteral("out-%1.raw").arg(rate));
        kp::GStreamerPlayer player(QStringLiteral("audioconvert ! audioresample ! "
                                                  "audio/x-raw,format=S16LE,channels=1,rate=%1 ! "
                                                  "filesink sync=false location=\"%2\"")
                                       .arg(sampleRate)
                                       .arg(out));
        bool ended = false;
        QString failure;
        kp::RecordingPlayer::Events events;
        events.ended = [&] { ended = true; };
        events.failed = [&](const QString& why) { failure = why; };
        player.SetEvents(events);
        player.SetRate(rate);
        player.Play(wav);
        QTRY_VERIFY_WITH_TIMEOUT(ended || !failure.isEmpty(), 15000);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray pcm = file.readAll();
        const double heard = double(pcm.size() / 2) / sampleRate;
        EXPECT_NEAR(heard, seconds / rate, 0.1 * seconds / rate);
        EXPECT_NEAR(ZeroCrossingFrequency(pcm, sampleRate), tone, tone * 0.05);
    }
}

// The speed changed while playing, and a seek after it, keep the new speed
// (the file sink here keeps time as the sound device would).
TEST_F(ArchivePlayerTest, ASpeedChangedWhilePlayingHolds)
{
    const int sampleRate = 8000;
    const QString out = m_temp.filePath(QStringLiteral("out.raw"));
    kp::GStreamerPlayer player(QStringLiteral("audioconvert ! audioresample ! "
                                              "audio/x-raw,format=S16LE,channels=1,rate=%1 ! "
                                              "filesink sync=true location=\"%2\"")
                                   .arg(sampleRate)
                                   .arg(out));
    bool ended = false;
    QString failure;
    qint64 duration = 0;
    kp::RecordingPlayer::Events events;
    events.ended = [&] { ended = true; };
    events.failed = [&](const QString& why) { failure = why; };
    events.duration = [&](qint64 ms) { duration = ms; };
    player.SetEvents(events);
    player.Play(Write(QStringLiteral("tone.wav"), kp::MakeToneWav(sampleRate, 3.0, 440.0)));
    QTRY_VERIFY_WITH_TIMEOUT(player.IsPlaying() || !failure.isEmpty(), 5000);
    player.SetRate(2.0);
    player.Seek(1000);
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(ended || !failure.isEmpty(), 15000);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_NEAR(double(duration), 3000.0, 50.0);
    // Two seconds of recording left, played at 2x in real time.
    EXPECT_NEAR(double(clock.elapsed()), 1000.0, 400.0);
    EXPECT_EQ(player.Position(), duration);
    EXPECT_DOUBLE_EQ(player.Rate(), 2.0);
}

} // namespace
