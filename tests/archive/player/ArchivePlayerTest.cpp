// The player module's code on a real WAV file. Headless: Qt Multimedia's
// GStreamer backend is chosen (QT_MEDIA_BACKEND) and GStreamer's automatic
// audio sink falls back to a sink that discards the sound when the machine
// has no sound server or device, so the file still plays in real time to
// its end, as on a desktop.
#include "archive/player/MultimediaPlayer.h"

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
    static void SetUpTestSuite() { qputenv("QT_MEDIA_BACKEND", "gstreamer"); }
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
    kp::MultimediaPlayer player;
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
    kp::MultimediaPlayer player;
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

} // namespace
