/*
 * Reduces a WAV file to its duration and one loudness byte per stretch, and keeps that result in a
 * small binary file. WaveformOf ties the parts together: it tries the kept file first, and
 * otherwise computes the outline from the recording and stores it. The computation maps the
 * recording, walks its RIFF chunks to find the format and the samples, then takes the peak of each
 * stretch. The functions that fill a Waveform leave it untouched when they return false.
 */
#include "archive/CoreOnly.h"

#include "archive/Waveform.h"
#include "platform/Failure.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace kp::archive {
namespace {

constexpr quint32 kKeptMagic = 0x4b505746; // "KPWF"
// Raise this when the layout or the meaning of the peaks changes: files with another version are
// refused and their outlines computed again.
constexpr quint32 kKeptVersion = 1;

enum FormatTag : quint16 { Pcm = 1, Float = 3, ALaw = 6, MuLaw = 7, Extensible = 0xFFFE };

// Little-endian, read from the last byte down: the bytes 44 AC (hex) give 0xAC44, which is 44100.
// `bytes` may be 4 at most.
quint32 Le(const uchar* p, int bytes)
{
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Magnitudes of the 8-bit telephone codes (G.711), as 16-bit samples.
std::array<quint16, 256> MakeMuLawTable()
{
    std::array<quint16, 256> table{};
    for (int i = 0; i < 256; ++i) {
        // Mu-law codes are stored inverted. Code 0xFF becomes 0 and gives (0 + 0x84) - 0x84 = 0,
        // silence; code 0x80 becomes 0x7F and gives (252 << 7) - 132 = 32124, the loudest. The
        // sign bit is left out, as only magnitudes matter.
        const int u = ~i & 0xFF;
        const int exponent = (u >> 4) & 7;
        const int mantissa = u & 15;
        table[std::size_t(i)] = quint16((((mantissa << 3) + 0x84) << exponent) - 0x84);
    }
    return table;
}

std::array<quint16, 256> MakeALawTable()
{
    std::array<quint16, 256> table{};
    for (int i = 0; i < 256; ++i) {
        // A-law codes have every other bit flipped. Code 0xD5 becomes 0x80 and gives 8, the
        // quietest level; code 0xAA becomes 0xFF and gives 504 << 6 = 32256.
        const int a = i ^ 0x55;
        const int exponent = (a >> 4) & 7;
        const int mantissa = a & 15;
        const int magnitude = exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
        table[std::size_t(i)] = quint16(magnitude);
    }
    return table;
}

// The magnitude of one sample as a fraction of full scale times 65535.
struct SampleReader {
    quint16 tag = Pcm;
    int bytes = 2;

    quint32 Magnitude(const uchar* p) const
    {
        static const std::array<quint16, 256> muLaw = MakeMuLawTable();
        static const std::array<quint16, 256> aLaw = MakeALawTable();
        switch (tag) {
        case MuLaw:
            return quint32(muLaw[*p]) * 2;
        case ALaw:
            return quint32(aLaw[*p]) * 2;
        case Float: {
            float f;
            // Copied rather than cast, since a sample in the mapped file need not be aligned for a
            // float.
            std::memcpy(&f, p, 4);
            // NaN and infinity count as silence, and values beyond full scale are held at 1.0, so
            // the conversion to an integer stays in range.
            return quint32(std::min(1.0f, std::fabs(std::isfinite(f) ? f : 0.0f)) * 65535.0f);
        }
        default:
            break;
        }
        if (bytes == 1) // unsigned, 128 is silence
            return quint32(std::abs(int(*p) - 128)) * 512;
        // Signed little-endian; the top two bytes carry the magnitude.
        const auto top = qint16(quint16(p[bytes - 1]) << 8 | p[bytes - 2]);
        // Widened to int before abs, so -32768 gives 32768 and, doubled, 65536. That is one above
        // the nominal range; ComputeWaveform caps it.
        return quint32(std::abs(int(top))) * 2;
    }
};

} // namespace

QString WaveformFolder(const QString& archiveFolder)
{
    return QDir(archiveFolder).filePath(QStringLiteral("waveforms"));
}

bool ComputeWaveform(const QString& path, int points, Waveform* waveform, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(error, file.errorString());
    const qint64 size = file.size();
    // The mapping ends with `file`, so no pointer into it may leave this function.
    const uchar* data = file.map(0, size);
    if (!data)
        return Fail(error, QStringLiteral("%1 cannot be read").arg(path));
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return Fail(error, QStringLiteral("%1 is not a WAV file").arg(path));

    SampleReader reader;
    int channels = 0;
    quint32 rate = 0;
    const uchar* samples = nullptr;
    qint64 sampleBytes = 0;
    // Chunks start after the 12-byte RIFF header, each with a 4-byte name and a 4-byte length.
    for (qint64 at = 12; at + 8 <= size;) {
        const uchar* chunk = data + at;
        const qint64 length = Le(chunk + 4, 4);
        const qint64 body = std::min(length, size - at - 8); // a cut-off file keeps what it has
        if (std::memcmp(chunk, "fmt ", 4) == 0 && body >= 16) {
            reader.tag = quint16(Le(chunk + 8, 2));
            channels = int(Le(chunk + 10, 2));
            rate = Le(chunk + 12, 4);
            // Bits per sample, rounded up to whole bytes: 12 bits give (12 + 7) / 8 = 2.
            reader.bytes = int(Le(chunk + 22, 2) + 7) / 8;
            if (reader.tag == Extensible && body >= 40) // the sub-format's first two bytes
                reader.tag = quint16(Le(chunk + 32, 2));
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The walk ends at the first data chunk, so a format chunk has to come before it;
            // without one, `channels` is still 0 and the file is refused below.
            samples = chunk + 8;
            sampleBytes = body;
            break;
        }
        // Chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1);
    }
    // These sizes are what SampleReader relies on: it reads four bytes for a float and the top two
    // bytes of a wider PCM sample. They also keep frameBytes above zero.
    const bool known = (reader.tag == Pcm && reader.bytes >= 1 && reader.bytes <= 4) ||
        (reader.tag == Float && reader.bytes == 4) ||
        ((reader.tag == ALaw || reader.tag == MuLaw) && reader.bytes == 1);
    if (!samples || channels < 1 || rate == 0 || !known)
        return Fail(error, QStringLiteral("%1 holds no sound this program reads").arg(path));

    const int frameBytes = reader.bytes * channels;
    const qint64 frames = sampleBytes / frameBytes;
    // At most one stretch per frame, so that none is empty: 5 frames give 5 stretches, not 2048. A
    // data chunk without a whole frame still gives one stretch, left at 0.
    const qint64 count = std::max<qint64>(1, std::min<qint64>(points, frames));
    waveform->durationMs = frames * 1000 / rate;
    waveform->peaks = QByteArray(count, '\0');
    for (qint64 i = 0; i < count && frames > 0; ++i) {
        // Each stretch ends where the next begins, so no frame is skipped or counted twice: 10
        // frames in 3 stretches give 0-3, 3-6 and 6-10.
        const qint64 first = i * frames / count;
        const qint64 end = (i + 1) * frames / count;
        quint32 loudest = 0;
        const uchar* p = samples + first * frameBytes;
        const uchar* stop = samples + end * frameBytes;
        if (reader.tag == Pcm && reader.bytes == 2) { // the recorder's format: the quick path
            // Steps by sample, not by frame, so the peak is the loudest across all channels.
            for (; p < stop; p += 2) {
                const auto s = qint16(quint16(p[1]) << 8 | p[0]);
                loudest = std::max<quint32>(loudest, quint32(s < 0 ? -int(s) : int(s)));
            }
            loudest *= 2;
        } else {
            for (; p < stop; p += reader.bytes)
                loudest = std::max(loudest, reader.Magnitude(p));
        }
        // Brings the 16-bit scale down to a byte: a sample of 16384 is doubled to 32768 and gives
        // 128. Full negative scale gives 65536 >> 8 = 256, hence the cap at 255.
        waveform->peaks[i] = char(std::min<quint32>(255, loudest >> 8));
    }
    return true;
}

bool ReadKeptWaveform(const QString& file, Waveform* waveform)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QDataStream stream(&in);
    quint32 magic = 0;
    quint32 version = 0;
    quint32 count = 0;
    qint64 duration = 0;
    stream >> magic >> version >> count >> duration;
    // The count is limited to 2048 * 16 = 32768 before it is used as a read size, so a damaged
    // header cannot ask for a huge buffer.
    if (stream.status() != QDataStream::Ok || magic != kKeptMagic || version != kKeptVersion || count == 0 ||
        count > quint32(kWaveformPoints) * 16 || duration < 0)
        return false;
    QByteArray peaks = in.read(count);
    // The length must match exactly: a file cut short and one with extra bytes are both refused.
    if (peaks.size() != qsizetype(count) || !in.atEnd())
        return false;
    waveform->durationMs = duration;
    waveform->peaks = std::move(peaks);
    return true;
}

bool KeepWaveform(const QString& file, const Waveform& waveform, QString* error)
{
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return Fail(error, QStringLiteral("%1 cannot be made").arg(QFileInfo(file).absolutePath()));
    // QSaveFile writes to a temporary file and puts it in place on commit, so a reader never meets
    // a half-written outline. A failed write makes commit fail too, which is why the writes below
    // are not checked one by one.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return Fail(error, out.errorString());
    QDataStream stream(&out);
    stream << kKeptMagic << kKeptVersion << quint32(waveform.peaks.size()) << waveform.durationMs;
    out.write(waveform.peaks);
    if (!out.commit())
        return Fail(error, out.errorString());
    return true;
}

bool WaveformOf(const QString& recordingPath, const QString& keptFile, Waveform* waveform, QString* error)
{
    // An empty `keptFile` turns keeping off: the outline is then computed on each call.
    if (!keptFile.isEmpty() && ReadKeptWaveform(keptFile, waveform))
        return true;
    if (!ComputeWaveform(recordingPath, kWaveformPoints, waveform, error))
        return false;
    if (!keptFile.isEmpty())
        KeepWaveform(keptFile, *waveform); // a read-only archive: computed again next time
    return true;
}

} // namespace kp::archive
