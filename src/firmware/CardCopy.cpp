#include "firmware/CardCopy.h"

#include "Common/LogFile.h"
#include "platform/SafePath.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace kp {
namespace {

constexpr qint64 kChunk = 1 << 20;

bool copyFileWhole(const QString& source, const QString& destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        LOG_TRACE("Cannot read %s: %s", source, in.errorString());
        return false;
    }
    std::vector<char> buffer(kChunk);
    QString error;
    const bool copied = WriteFileAtomically(
        destination,
        [&](QIODevice& out) {
            for (;;) {
                const qint64 got = in.read(buffer.data(), kChunk);
                if (got < 0)
                    return false;
                if (got == 0)
                    return true;
                if (out.write(buffer.data(), got) != got)
                    return false;
            }
        },
        &error);
    if (!copied)
        LOG_TRACE("Cannot copy %s to %s: %s", source, destination, error);
    return copied;
}

} // namespace

int CopyFolderOntoCard(const QString& sourceFolder, const QString& driveRoot)
{
    if (driveRoot.isEmpty() || !QFileInfo(driveRoot).isDir()) {
        LOG_TRACE("No card folder at %s: nothing copied", driveRoot);
        return 0;
    }
    const QDir source(sourceFolder);
    int copied = 0;
    QDirIterator it(sourceFolder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            continue; // never made by the extraction; not followed either
        const QString relative = source.relativeFilePath(path);
        const QString destination = ResolveUnderRoot(driveRoot, relative);
        if (destination.isEmpty()) {
            LOG_TRACE("Card path %s passes through a link: skipped", relative);
            continue;
        }
        if (info.isDir()) {
            QDir().mkpath(destination);
            continue;
        }
        QDir().mkpath(QFileInfo(destination).path());
        if (copyFileWhole(path, destination))
            ++copied;
    }
    return copied;
}

} // namespace kp
