#pragma once
// The outline of a recording that the player draws in place of a bare
// position slider: the loudest sample of each of a fixed number of equal
// stretches. Computed once per recording, off the user-interface thread,
// and kept in a small file beside the archive named after the stored
// recording (whose name is its content's hash, so a kept outline never goes
// stale). Losing the file only costs computing it again.

#include <QByteArray>
#include <QString>

namespace kp::archive {

struct Waveform {
    qint64 durationMs = 0;
    // One byte per stretch: its loudest sample, 0 silence .. 255 full scale.
    QByteArray peaks;
};

// Stretches per recording: finer than any player bar is wide.
inline constexpr int kWaveformPoints = 2048;

// Where the outlines of the archive in `archiveFolder` are kept.
QString WaveformFolder(const QString& archiveFolder);

// The outline of the WAV file at `path` (PCM of 8 to 32 bits, 32-bit float,
// A-law or mu-law; any number of channels) in at most `points` stretches.
// False with *error for a file that is not such a WAV file.
bool ComputeWaveform(const QString& path, int points, Waveform* waveform, QString* error = nullptr);

// A kept outline; false when there is none or it is damaged.
bool ReadKeptWaveform(const QString& file, Waveform* waveform);
bool KeepWaveform(const QString& file, const Waveform& waveform, QString* error = nullptr);

// The kept outline of `recordingPath` in `keptFile` when there is one,
// else computed and kept there (a failure to keep it is not an error).
bool WaveformOf(const QString& recordingPath, const QString& keptFile, Waveform* waveform, QString* error = nullptr);

} // namespace kp::archive
