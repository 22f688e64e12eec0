#pragma once
// An environment for a program under test whose user folders (XDG and HOME)
// all lie in `root`, never the user's own.

#include <QDir>
#include <QProcessEnvironment>
#include <QString>

namespace kptest {

inline QProcessEnvironment PrivateUserFolders(const QString& root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        env.insert(QLatin1String(name), QDir(root).filePath(QLatin1String(name)));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), QDir(root).filePath(QStringLiteral("etc-xdg")));
    env.insert(QStringLiteral("HOME"), QDir(root).filePath(QStringLiteral("home")));
    return env;
}

} // namespace kptest
