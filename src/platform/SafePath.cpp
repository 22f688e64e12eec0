/*
 * Checks relative paths by their text alone, then joins accepted ones to a root folder and looks
 * on disk for symbolic links below it. Both steps split the path with the same helper, so they
 * agree on what a component is.
 */
#include "platform/SafePath.h"

#include <QFileInfo>
#include <QStringList>

namespace kp {
namespace {

QStringList components(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Empty parts are dropped, so "a//b\c" gives a, b and c.
    return p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

bool IsSafeRelativePath(const QString& relative)
{
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')) || relative.startsWith(QLatin1Char('\\')))
        return false;
    if (relative.contains(QChar(0)))
        return false;
    if (relative.size() >= 2 && relative[1] == QLatin1Char(':') && relative[0].isLetter())
        return false;
    const QStringList parts = components(relative);
    if (parts.isEmpty())
        return false;
    for (const QString& part : parts) {
        if (part == QLatin1String(".."))
            return false;
    }
    return true;
}

QString WithTrailingSlash(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString ResolveUnderRoot(const QString& root, const QString& relative)
{
    if (root.isEmpty() || !IsSafeRelativePath(relative))
        return {};
    const QString folder = WithTrailingSlash(root);
    QString path = folder;
    const QStringList parts = components(relative);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            path += QLatin1Char('/');
        path += parts[i];
        // The link test comes before the existence test because exists() follows links: a dangling
        // link counts as missing and would otherwise end the walk unnoticed. The root itself is
        // not tested.
        const QFileInfo info(path);
        if (info.isSymLink())
            return {};
        if (!info.exists())
            break; // nothing further down can be a link yet
    }
    return folder + parts.join(QLatin1Char('/'));
}

} // namespace kp
