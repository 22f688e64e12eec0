#pragma once
// Helpers shared by the tests of the common library and the settings: a
// private home with its own XDG folders, and reading the UTF-16 log.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <map>
#include <string>

namespace kptest {

// Points HOME and every XDG folder variable at folders inside a temporary
// directory for as long as it lives, and puts them back afterwards.
class TempHome {
public:
    TempHome()
    {
        const QString root = m_dir.path();
        Set("HOME", root + QStringLiteral("/home"));
        Set("XDG_CONFIG_HOME", root + QStringLiteral("/home/.config"));
        Set("XDG_CONFIG_DIRS", root + QStringLiteral("/etc/xdg:") + root + QStringLiteral("/etc/xdg2"));
        Set("XDG_DATA_HOME", root + QStringLiteral("/home/.local/share"));
        Set("XDG_STATE_HOME", root + QStringLiteral("/home/.local/state"));
        Set("XDG_DOCUMENTS_DIR", QString());
        Set("XDG_DESKTOP_DIR", QString());
        QDir().mkpath(root + QStringLiteral("/home"));
    }
    ~TempHome()
    {
        for (const auto& [name, value] : m_saved) {
            if (value.first)
                qputenv(name.c_str(), value.second);
            else
                qunsetenv(name.c_str());
        }
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString Root() const { return m_dir.path(); }
    QString Path(const QString& relative) const { return m_dir.path() + u'/' + relative; }

    // Sets (or, for empty text, removes) a variable; the old value comes back
    // at the end.
    void Set(const char* name, const QString& value)
    {
        if (!m_saved.count(name))
            m_saved[name] = {qEnvironmentVariableIsSet(name), qgetenv(name)};
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }

private:
    QTemporaryDir m_dir;
    std::map<std::string, std::pair<bool, QByteArray>> m_saved;
};

inline QString FromUtf16Le(const QByteArray& b)
{
    QString out;
    for (qsizetype i = 0; i + 1 < b.size(); i += 2)
        out.append(QChar(char16_t(uchar(b[i]) | (uchar(b[i + 1]) << 8))));
    return out;
}

// The lines of a UTF-16 log file, without their CR LF.
inline QStringList ReadLogLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = FromUtf16Le(f.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// The message part of a log line (after the level's tab).
inline QString Message(const QString& line)
{
    qsizetype at = line.indexOf(QStringLiteral("\tTrace:\t"));
    const qsizetype error = line.indexOf(QStringLiteral("\tError:\t"));
    if (at < 0 || (error >= 0 && error < at))
        at = error;
    return at < 0 ? QString() : line.mid(at + 8);
}

} // namespace kptest
