#pragma once
// A sample recorder card for demonstrations and tests: a CallLog.dat with a
// dozen varied calls and short, quiet recordings for the recorded ones.

#include <QString>
#include <QStringList>

namespace kp {

// Creates `dir` (and its parents) and writes the card into it, replacing an
// earlier demo card there; other files are left alone. On success returns
// true and, when `recordings` is not null, the recording paths written,
// relative to `dir`. On failure sets *error (when not null).
bool MakeDemoCard(const QString& dir, QStringList* recordings = nullptr, QString* error = nullptr);

// A 16-bit PCM mono WAV file of a quiet sine tone.
QByteArray MakeToneWav(int sampleRate, double seconds, double frequency);

} // namespace kp
