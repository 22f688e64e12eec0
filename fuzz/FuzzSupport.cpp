/*
 * Gives the fuzz targets a per-process scratch folder and the plain file operations they run on
 * it. The first call for the scratch folder clears leftovers of ended processes and makes a new
 * one, and later calls return the same path. Setup and write errors abort just as a failed check
 * does, so a run never goes on with half-made input.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace kpfuzz {

// Scratch folders of fuzzer processes that are gone: a process that stops on
// a finding cannot remove its own, and a long run in fork mode has many.
void RemoveStaleScratchFolders(const QString& base)
{
    const QStringList names = QDir(base).entryList({QStringLiteral("kp-fuzz-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool ok = false;
        // For "kp-fuzz-1234-AbCdEf" section 2 is "1234"; the folder stays while /proc/1234 exists,
        // so fuzzers running side by side keep theirs.
        const qint64 pid = name.section(u'-', 2, 2).toLongLong(&ok);
        if (ok && pid > 0 && !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)))
            QDir(base + u'/' + name).removeRecursively();
    }
}

const QString& ScratchFolder()
{
    static QTemporaryDir* dir = [] {
        const QString base =
            QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        RemoveStaleScratchFolders(base);
        auto* d =
            new QTemporaryDir(base + QStringLiteral("/kp-fuzz-%1-XXXXXX").arg(QCoreApplication::applicationPid()));
        if (!d->isValid()) {
            std::fprintf(stderr, "fuzz: cannot make a scratch folder under %s\n", qPrintable(base));
            std::abort();
        }
        return d;
    }();
    // Removed at normal exit; one left by a process that stopped on a finding
    // goes at the next start.
    static const struct Cleanup {
        ~Cleanup() { delete dir; }
    } cleanup;
    static const QString path = dir->path();
    return path;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A short write also stops the run, as the target would otherwise test other bytes than its
    // input. Parent folders are not made here.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads the same as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void EmptyFolder(const QString& folder)
{
    QDir dir(folder);
    if (dir.exists())
        dir.removeRecursively();
    // The folder itself was removed too, so it is made again, with missing parents.
    QDir().mkpath(folder);
}

QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    const QDir base(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // A link to a folder is listed but not entered; real folders are left out, so an empty one
        // leaves no trace.
        if (!it.fileInfo().isDir() || it.fileInfo().isSymLink())
            files.append(base.relativeFilePath(it.filePath()));
    }
    files.sort();
    return files;
}

void Fail(const char* file, int line, const char* condition)
{
    std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

} // namespace kpfuzz
