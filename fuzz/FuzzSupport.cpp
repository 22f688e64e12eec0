#include "FuzzSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace kpfuzz {

const QString& ScratchFolder()
{
    static QTemporaryDir* dir = [] {
        const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm")
                                 : QDir::tempPath();
        auto* d = new QTemporaryDir(base + QStringLiteral("/kp-fuzz-XXXXXX"));
        if (!d->isValid()) {
            std::fprintf(stderr, "fuzz: cannot make a scratch folder under %s\n", qPrintable(base));
            std::abort();
        }
        return d;
    }();
    // Removed at normal exit; a fuzzer that stops on a finding leaves it behind
    // in the temporary folder, which is the place for it.
    static const struct Cleanup {
        ~Cleanup() { delete dir; }
    } cleanup;
    static const QString path = dir->path();
    return path;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void EmptyFolder(const QString& folder)
{
    QDir dir(folder);
    if (dir.exists())
        dir.removeRecursively();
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
