/*
 * Builds a sample card from a fixed table of calls. MakeDemoCard turns each row into a call record
 * and, where the row names a recording, has MakeToneWav build a tone in memory and saveFile write
 * it. The log is written last, so a recording that cannot be saved ends the run before CallLog.dat
 * is touched. Nothing depends on the clock or on chance, so each run describes the same calls.
 */
#include "DemoCard.h"

#include "calllog/CallLogFile.h"
#include "calllog/CallRecord.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace kp {
namespace {

// Shifts out the lowest byte first, whatever the machine's own byte order: 8000 (0x1F40) in four
// bytes becomes 40 1F 00 00.
void putLe(QByteArray& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

struct DemoCall {
    int type;
    int year, month, day, hour, minute;
    const char* number;
    const char* recording; // empty: not recorded
    bool important;
    int callSeconds;
    // This and the tone's frequency are read only when `recording` is not empty; rows without one
    // leave both 0.
    double recSeconds;
    double tone;
};

// Dates over three years, every call type and an unknown one, a long caller
// number, a number the recorder could not capture, recordings in folders.
const DemoCall kCalls[] = {
    {CallRecord::Incoming, 2026, 12, 3, 14, 22, "02071234567", "2026/12/rec001.wav", false, 221, 2.0, 440.0},
    {CallRecord::Outgoing, 2026, 12, 2, 9, 5, "5550142", "2026/12/rec002.wav", true, 95, 1.0, 523.25},
    {CallRecord::Unanswered, 2026, 11, 28, 18, 47, "01614960000", "", false, 0, 0, 0},
    {CallRecord::Memo, 2026, 11, 20, 8, 0, "", "2026/11/memo001.wav", false, 42, 1.0, 392.0},
    {CallRecord::Incoming, 2026, 10, 5, 11, 30, "07700900123", "", true, 3723, 0, 0},
    {CallRecord::Outgoing, 2025, 7, 14, 16, 2, "0033142685300", "2025/07/rec014.wav", false, 600, 2.0, 349.23},
    {CallRecord::Incoming, 2025, 3, 9, 10, 15, "004420712345678901234567890", "2025/03/rec003.wav", false, 1830, 1.0,
     587.33},
    {7, 2024, 12, 24, 19, 45, "112", "2024/12/rec099.wav", false, 12, 1.0, 659.25},
    {CallRecord::Unanswered, 2024, 6, 1, 7, 59, "", "", false, 0, 0, 0},
    {CallRecord::Outgoing, 2024, 2, 29, 12, 0, "08001234567", "2024/02/rec010.wav", false, 59 * 60 + 59, 2.0, 493.88},
    {CallRecord::Memo, 2024, 1, 2, 9, 7, "", "2024/01/memo002.wav", true, 75, 2.0, 440.0},
    {CallRecord::Incoming, 2024, 1, 2, 9, 7, "0123", "", false, 20, 0, 0},
};

// QSaveFile writes to a temporary file and puts it in place on commit, so an early return leaves
// an existing file at `path` as it was. The size comparison also catches a short write.
bool saveFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

} // namespace

QByteArray MakeToneWav(int sampleRate, double seconds, double frequency)
{
    // Two seconds at 8000 Hz give 16000 samples, or 32000 data bytes at two bytes each.
    const auto samples = static_cast<std::uint32_t>(std::lround(sampleRate * seconds));
    const std::uint32_t dataBytes = samples * 2;
    QByteArray wav;
    wav.reserve(static_cast<qsizetype>(44 + dataBytes));
    wav.append("RIFF");
    // The RIFF size leaves out its own first eight bytes: 44 - 8 = 36 header bytes plus the data,
    // 32036 in that example.
    putLe(wav, 36 + dataBytes, 4);
    wav.append("WAVEfmt ");
    putLe(wav, 16, 4); // format chunk size
    putLe(wav, 1, 2);  // PCM
    putLe(wav, 1, 2);  // mono
    putLe(wav, static_cast<std::uint32_t>(sampleRate), 4);
    putLe(wav, static_cast<std::uint32_t>(sampleRate) * 2, 4); // bytes per second
    putLe(wav, 2, 2);                                          // block align
    putLe(wav, 16, 2);                                         // bits per sample
    wav.append("data");
    putLe(wav, dataBytes, 4);
    // A tenth of full scale, faded in and out over 20 ms so it does not click.
    const double fade = 0.02 * sampleRate;
    // At 8000 Hz the fade lasts 160 samples: the gain is 0 at sample 0, 0.05 at sample 80 and 0.1
    // from sample 160, then falls the same way to 0.1 / 160 at the last one.
    for (std::uint32_t i = 0; i < samples; ++i) {
        double gain = 0.1;
        if (i < fade)
            gain *= i / fade;
        else if (samples - i < fade)
            gain *= (samples - i) / fade;
        const double v = gain * std::sin(2.0 * std::numbers::pi * frequency * i / sampleRate);
        // With the gain at most 0.1 the result stays within about 3277 either way, well inside 16
        // bits.
        const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
        // Going through the unsigned type keeps the two's complement bits of a negative sample: -2
        // is stored as FE FF.
        putLe(wav, static_cast<std::uint16_t>(s), 2);
    }
    return wav;
}

bool MakeDemoCard(const QString& dir, QStringList* recordings, QString* error)
{
    if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir()) {
        if (error)
            *error = dir + QStringLiteral(": cannot create the folder");
        return false;
    }
    const QDir root(dir);
    std::vector<CallRecord> records;
    QStringList written;
    for (const DemoCall& c : kCalls) {
        CallRecord r;
        r.setUsed(true);
        r.setCallType(c.type);
        r.setDateTime(c.year, c.month, c.day, c.hour, c.minute);
        r.setCallerNumber(c.number);
        r.setImportant(c.important);
        // 3723 seconds become 1 hour, 2 minutes and 3 seconds.
        r.setCallDuration(c.callSeconds / 3600, c.callSeconds / 60 % 60, c.callSeconds % 60);
        const QString recording = QString::fromLatin1(c.recording);
        if (!recording.isEmpty()) {
            r.setRecorded(true);
            const int secs = static_cast<int>(std::lround(c.recSeconds));
            // The whole length goes into the seconds part, so a row's recording must stay under a
            // minute; the longest here is 2 seconds.
            r.setRecDuration(0, 0, secs);
            r.setStoredFileName(c.recording);
            const QString full = root.filePath(recording);
            // The row's subfolder, such as 2026/12, has to exist before the file in it can be
            // opened.
            if (!QDir().mkpath(QFileInfo(full).path()) ||
                !saveFile(full, MakeToneWav(8000, c.recSeconds, c.tone), error))
                return false;
            written << recording;
        }
        // The size equals five just once, since the empty slot brings it to six at once. Twelve
        // calls thus give thirteen slots.
        records.push_back(r);
        // An empty slot, as the recorder leaves after deleting on its own.
        if (records.size() == 5)
            records.push_back(CallRecord());
    }

    // The log keeps the empty slot, so it is written as raw bytes; the writer
    // only writes calls.
    QByteArray log;
    for (const CallRecord& r : records)
        log.append(r.storedBytes());
    if (!saveFile(root.filePath(QStringLiteral("CallLog.dat")), log, error))
        return false;
    // Handed over only after the log is saved, so a failed run leaves the caller's list unchanged.
    if (recordings)
        *recordings = written;
    return true;
}

} // namespace kp
