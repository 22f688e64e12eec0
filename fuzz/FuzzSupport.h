#pragma once
// Helpers shared by the fuzz targets: a scratch folder that lives as long as
// the process, files written from the fuzzer's bytes, and a check that stops
// the run with a message the fuzzer keeps beside the input.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace kpfuzz {

// A private folder made once per process, in memory where the system offers
// it (/dev/shm), so that the crash-safe writer's syncs cost nothing.
const QString& ScratchFolder();

// Replaces `path` with `bytes` (plainly, not crash-safe: the input is not
// what is being tried).
void WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);

// Removes everything inside `folder` and makes sure it exists, empty.
void EmptyFolder(const QString& folder);

// Every file below `folder`, as paths relative to it, sorted.
QStringList FilesBelow(const QString& folder);

inline QByteArray Bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Prints the failed condition and aborts, so that the fuzzer records the
// input as a finding (and the replay test fails).
[[noreturn]] void Fail(const char* file, int line, const char* condition);

} // namespace kpfuzz

#define KP_FUZZ_CHECK(condition) ((condition) ? static_cast<void>(0) : ::kpfuzz::Fail(__FILE__, __LINE__, #condition))
