#include "ui/DragFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace kp {
namespace {

// The folder where renamed files wait for their drop, for the whole run
// (the drop target may read them after the drag has ended); removed at exit.
QString StagingFolder()
{
    static std::unique_ptr<QTemporaryDir> folder;
    if (!folder) {
        folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kovparlex-drag-XXXXXX"));
        if (!folder->isValid())
            return {};
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { folder.reset(); });
    }
    return folder->isValid() ? folder->path() : QString();
}

// A new folder per drag, so that names from an earlier drag never clash.
QString NewDragFolder()
{
    static int drags = 0;
    const QString root = StagingFolder();
    if (root.isEmpty())
        return {};
    const QString folder = root + QStringLiteral("/%1").arg(++drags);
    return QDir().mkpath(folder) ? folder : QString();
}

} // namespace

QString FreeName(const QString& name, QStringList* taken)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    QString candidate = name;
    for (int n = 2; taken->contains(candidate, Qt::CaseInsensitive); ++n)
        candidate = base + QStringLiteral(" (%1)").arg(n) + suffix;
    taken->append(candidate);
    return candidate;
}

QMimeData* MakeFilesMimeData(const QList<DragFile>& files)
{
    QList<QUrl> urls;
    QStringList taken;
    QString folder;
    for (const DragFile& file : files) {
        const QFileInfo source(file.path);
        if (!source.isFile() || file.name.isEmpty())
            continue;
        const QString name = FreeName(QFileInfo(file.name).fileName(), &taken);
        if (source.fileName() == name) {
            urls << QUrl::fromLocalFile(source.absoluteFilePath());
            continue;
        }
        if (folder.isEmpty() && (folder = NewDragFolder()).isEmpty())
            continue;
        const QString staged = folder + QLatin1Char('/') + name;
        // A copy, not a link: whatever the drop target does to its file
        // (an archived recording's above all) leaves the original as it was.
        if (QFile::copy(source.absoluteFilePath(), staged))
            urls << QUrl::fromLocalFile(staged);
    }
    if (urls.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

} // namespace kp
