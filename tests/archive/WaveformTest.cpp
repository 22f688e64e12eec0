// The player's waveform from real WAV files in a temporary folder: every
// sample format the reader knows gives the same outline of the same sound,
// a file that is not such a WAV is refused with a reason, and the kept
// outline is used while it is sound and made again when it is damaged.
#include "archive/Waveform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using kp::archive::Waveform;

namespace {

// Appends the low `bytes` bytes of `value`, lowest first, as RIFF wants: 8000 is 0x1F40, so two
// bytes come out as 40 1F. `bytes` may be at most 4, because a shift by 32 is undefined for a
// 32-bit value.
void PutLe(QByteArray& out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// A WAV file of `frames` frames; `sample(frame, channel)` gives each
// sample's bytes. `extensible` writes the format as WAVE_FORMAT_EXTENSIBLE.
QByteArray MakeWav(int tag, int channels, int bits, int rate, int frames,
                   const std::function<QByteArray(int, int)>& sample, bool extensible = false)
{
    QByteArray data;
    // Samples are interleaved: all channels of frame 0, then all of frame 1.
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            data += sample(f, c);
    QByteArray fmt;
    PutLe(fmt, extensible ? 0xFFFE : quint32(tag), 2);
    PutLe(fmt, quint32(channels), 2);
    PutLe(fmt, quint32(rate), 4);
    PutLe(fmt, quint32(rate * channels * bits / 8), 4);
    PutLe(fmt, quint32(channels * bits / 8), 2);
    PutLe(fmt, quint32(bits), 2);
    if (extensible) {
        // The extension's length: 2 bytes of valid bits, 4 of channel mask and a 16-byte
        // sub-format, 22 in all.
        PutLe(fmt, 22, 2);
        PutLe(fmt, quint32(bits), 2);
        PutLe(fmt, 0, 4);
        // The real tag opens the sub-format and the 14 fixed bytes after it complete the GUID, so
        // a reader has to look here when the first tag is 0xFFFE.
        PutLe(fmt, quint32(tag), 2);
        fmt += QByteArray::fromHex("000000001000800000aa00389b71");
    }
    QByteArray wav("RIFF");
    // Counts what follows this field: "WAVE", the empty LIST header, the fmt body, the headers of
    // fmt and data, and the samples. For 8000 mono 16-bit frames that is 4 + 8 + 16 + 8 + 8 +
    // 16000 = 16044.
    PutLe(wav, quint32(4 + 8 + fmt.size() + 8 + 8 + data.size()), 4);
    wav += "WAVE";
    // A chunk the reader must step over.
    wav += "LIST";
    PutLe(wav, 0, 4);
    wav += "fmt ";
    PutLe(wav, quint32(fmt.size()), 4);
    wav += fmt;
    wav += "data";
    PutLe(wav, quint32(data.size()), 4);
    wav += data;
    return wav;
}

// One sample from a value in -1 to 1, scaled to the largest positive number of `bits` bits. At 16
// bits 1.0 gives 32767 and 0.5 gives 16383.5, rounded to 16384. The 64-bit shift keeps 32 bits
// from overflowing, and a negative number passes its two's complement bytes on to PutLe.
QByteArray Signed(double value, int bits)
{
    QByteArray out;
    PutLe(out, quint32(qint32(std::lround(value * double((1LL << (bits - 1)) - 1)))), bits / 8);
    return out;
}

// G.711 encodings of half of full scale (16-bit 16384), found with the
// standard's tables.
constexpr char kMuLawHalf = char(0x8F);
constexpr char kALawHalf = char(0xA5);

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    // WriteOnly empties a file that exists, so shorter contents leave no old tail behind.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TEST(Waveform, EverySampleFormatGivesTheSameOutline)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // 1 s at 8 kHz: silence for the first half, then half of full scale.
    constexpr int rate = 8000;
    // The sign changes on each frame, so a stretch of the second half meets both +0.5 and -0.5.
    auto level = [](int frame) { return frame < rate / 2 ? 0.0 : (frame % 2 ? 0.5 : -0.5); };
    struct Case {
        const char* name;
        QByteArray wav;
    };
    // PCM samples of 8 bits are unsigned around 128, so silence is 128 and half scale 192 or 64.
    // The stereo case needs the louder channel to count: an average of both would give about 64
    // where 128 is expected.
    const Case cases[] = {
        {"pcm16 mono", MakeWav(1, 1, 16, rate, rate, [&](int f, int) { return Signed(level(f), 16); })},
        {"pcm8",
         MakeWav(1, 1, 8, rate, rate,
                 [&](int f, int) { return QByteArray(1, char(128 + std::lround(level(f) * 127))); })},
        {"pcm16 stereo, sound on the right only",
         MakeWav(1, 2, 16, rate, rate, [&](int f, int c) { return Signed(c == 1 ? level(f) : 0.0, 16); })},
        {"pcm24 extensible",
         MakeWav(
             1, 1, 24, rate, rate, [&](int f, int) { return Signed(level(f), 24); }, true)},
        {"pcm32", MakeWav(1, 1, 32, rate, rate, [&](int f, int) { return Signed(level(f), 32); })},
        {"float32",
         MakeWav(3, 1, 32, rate, rate,
                 [&](int f, int) {
                     const float v = float(level(f));
                     return QByteArray(reinterpret_cast<const char*>(&v), 4);
                 })},
        {"mu-law",
         MakeWav(7, 1, 8, rate, rate,
                 [&](int f, int) { return QByteArray(1, f < rate / 2 ? char(0xFF) : kMuLawHalf); })},
        {"a-law",
         MakeWav(6, 1, 8, rate, rate,
                 [&](int f, int) { return QByteArray(1, f < rate / 2 ? char(0xD5) : kALawHalf); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = temp.filePath(QString::fromLatin1(c.name) + QStringLiteral(".wav"));
        ASSERT_TRUE(WriteFile(path, c.wav));
        Waveform w;
        QString error;
        // 100 stretches of 8000 frames are 80 frames each, so stretch 50 starts exactly at frame
        // 4000, where the sound starts.
        ASSERT_TRUE(kp::archive::ComputeWaveform(path, 100, &w, &error)) << error.toStdString();
        EXPECT_EQ(w.durationMs, 1000);
        ASSERT_EQ(w.peaks.size(), 100);
        for (int i = 0; i < 50; ++i)
            EXPECT_LE(int(uchar(w.peaks[i])), 1) << "stretch " << i;
        // Peaks are bytes up to 255, read through uchar because a signed char would turn 128 into
        // -128. Half of full scale is about 128; the margin of 4 leaves room for the coarser steps
        // of the 8-bit formats.
        for (int i = 50; i < 100; ++i)
            EXPECT_NEAR(int(uchar(w.peaks[i])), 128, 4) << "stretch " << i;
    }

    // Fewer frames than stretches: one stretch per frame.
    const QString shortPath = temp.filePath(QStringLiteral("short.wav"));
    ASSERT_TRUE(WriteFile(shortPath, MakeWav(1, 1, 16, rate, 10, [](int, int) { return Signed(1.0, 16); })));
    Waveform w;
    ASSERT_TRUE(kp::archive::ComputeWaveform(shortPath, 2048, &w));
    EXPECT_EQ(w.peaks, QByteArray(10, char(255)));
}

TEST(Waveform, WhatIsNotAReadableWavIsRefusedWithAReason)
{
    QTemporaryDir temp;
    const QByteArray good = MakeWav(1, 1, 16, 8000, 800, [](int, int) { return Signed(0.25, 16); });
    QByteArray noData = good;
    // The samples are the bytes 00 20, so the text "data" occurs just once, as the chunk's name.
    noData.replace("data", "junk");
    // 1600 bytes are announced and 800 are there; such a recording must still be readable.
    QByteArray cutShort = good.left(good.size() - 800); // the data chunk says more than is there
    const struct {
        const char* name;
        QByteArray bytes;
        bool readable;
    } cases[] = {
        {"empty", QByteArray(), false},
        {"text", QByteArray("not a recording at all"), false},
        {"no data chunk", noData, false},
        {"ADPCM", MakeWav(2, 1, 4, 8000, 800, [](int, int) { return QByteArray(1, 0); }), false},
        {"no channels", MakeWav(1, 0, 16, 8000, 800, [](int, int) { return QByteArray(); }), false},
        {"cut short", cutShort, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = temp.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(WriteFile(path, c.bytes));
        Waveform w;
        QString error;
        EXPECT_EQ(kp::archive::ComputeWaveform(path, 64, &w, &error), c.readable);
        if (!c.readable) {
            EXPECT_FALSE(error.isEmpty());
        }
    }
    Waveform w;
    QString error;
    EXPECT_FALSE(kp::archive::ComputeWaveform(temp.filePath(QStringLiteral("missing")), 64, &w, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(Waveform, TheKeptOutlineIsUsedAndADamagedOneMadeAgain)
{
    QTemporaryDir temp;
    const QString recording = temp.filePath(QStringLiteral("rec.wav"));
    ASSERT_TRUE(
        WriteFile(recording, MakeWav(1, 1, 16, 8000, 8000, [](int f, int) { return Signed(f % 2 ? 1.0 : -1.0, 16); })));
    // Nothing in the test creates this folder, so the first WaveformOf has to leave it in place
    // for the kept file to exist.
    const QString kept =
        kp::archive::WaveformFolder(temp.filePath(QStringLiteral("archive"))) + QStringLiteral("/0123abcd");

    Waveform first;
    ASSERT_TRUE(kp::archive::WaveformOf(recording, kept, &first));
    ASSERT_TRUE(QFile::exists(kept));
    EXPECT_LT(QFile(kept).size(), 4096);

    // The kept outline answers even when the recording is gone.
    ASSERT_TRUE(QFile::rename(recording, recording + QStringLiteral(".away")));
    Waveform again;
    ASSERT_TRUE(kp::archive::WaveformOf(recording, kept, &again));
    EXPECT_EQ(again.peaks, first.peaks);
    EXPECT_EQ(again.durationMs, first.durationMs);

    // A damaged one is not believed: computed from the recording again.
    ASSERT_TRUE(QFile::rename(recording + QStringLiteral(".away"), recording));
    QFile keptFile(kept);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    // The good bytes are read once before the loop, which overwrites the file on each turn.
    const QByteArray sound = keptFile.readAll();
    keptFile.close();
    // Four bytes, one byte short, one byte over and empty: a kept outline must have exactly its
    // own length.
    for (const QByteArray& damage : {QByteArray("KPWF"), sound.left(sound.size() - 1), sound + "x", QByteArray()}) {
        ASSERT_TRUE(WriteFile(kept, damage));
        Waveform w;
        // Checked before WaveformOf, which replaces the damaged file with a new one.
        EXPECT_FALSE(kp::archive::ReadKeptWaveform(kept, &w));
        ASSERT_TRUE(kp::archive::WaveformOf(recording, kept, &w));
        EXPECT_EQ(w.peaks, first.peaks);
        EXPECT_TRUE(kp::archive::ReadKeptWaveform(kept, &w)) << "kept again";
    }
}

} // namespace
