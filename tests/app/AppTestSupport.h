#pragma once
// What the shell's tests share: private XDG folders for every test, the
// configuration file paths the program uses, a recorder for the user seams,
// and a way to wait for a condition while the event loop runs.

#include "ui/Seams.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace apptest {

// Runs the event loop until `condition` holds or `ms` have passed.
inline bool WaitFor(const std::function<bool()>& condition, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline void WriteFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(content);
}

inline QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A settings file with one key in its settings section.
inline QByteArray SettingsXml(const QString& key, const QString& value)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profile version=\"1\">\n"
                          "    <section name=\"settings\">\n        <%1>%2</%1>\n    </section>\n</profile>\n")
        .arg(key, value.toHtmlEscaped())
        .toUtf8();
}

// Every folder the program may read or write, in a temporary folder.
class XdgEnvironment {
public:
    XdgEnvironment()
    {
        for (const char* name : kNames)
            m_saved.append(qgetenv(name));
        Set("HOME", "home");
        Set("XDG_CONFIG_HOME", "config");
        Set("XDG_CONFIG_DIRS", "etc-xdg");
        Set("XDG_DATA_HOME", "data");
        Set("XDG_STATE_HOME", "state");
        Set("XDG_DOCUMENTS_DIR", "Documents");
        Set("XDG_RUNTIME_DIR", "runtime");
        QFile::setPermissions(Path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~XdgEnvironment()
    {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (m_saved.at(static_cast<qsizetype>(i)).isNull())
                qunsetenv(kNames[i]);
            else
                qputenv(kNames[i], m_saved.at(static_cast<qsizetype>(i)));
        }
    }

    QString Path(const QString& relative) const { return m_root.filePath(relative); }
    QString Root() const { return m_root.path(); }

    // The configuration folder of a product, per user or for all users.
    QString ConfigFolder(const QString& product, bool allUsers) const
    {
        return Path(allUsers ? "etc-xdg" : "config") + QStringLiteral("/Keldane/") + product +
            QStringLiteral("/Configuration/");
    }
    QString LogFolder(const QString& product) const
    {
        return Path("state") + QStringLiteral("/Keldane/") + product + QStringLiteral("/Log/");
    }

private:
    void Set(const char* name, const QString& relative)
    {
        QDir().mkpath(Path(relative));
        qputenv(name, QFile::encodeName(Path(relative)));
    }

    static constexpr const char* kNames[] = {"HOME",           "XDG_CONFIG_HOME",   "XDG_CONFIG_DIRS", "XDG_DATA_HOME",
                                             "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR", "XDG_RUNTIME_DIR"};
    QTemporaryDir m_root;
    QList<QByteArray> m_saved;
};

// Records every message box and answers OK; the file chooser returns
// fileToOpen; refuses everything else.
class RecordingSeams : public kp::UserSeams {
public:
    struct Message {
        QWidget* owner;
        QString caption;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };

    RecordingSeams() { kp::SetSeamsForTests(this); }
    ~RecordingSeams() override { kp::SetSeamsForTests(nullptr); }

    QMessageBox::StandardButton ShowMessage(QWidget* owner, const QString& caption, const QString& text,
                                            QMessageBox::Icon icon, QMessageBox::StandardButtons buttons) override
    {
        messages.append({owner, caption, text, icon, buttons});
        if (whileShown)
            whileShown(messages.back());
        return QMessageBox::Ok;
    }
    QString BrowseForFolder(QWidget*, const QString&, const QString&) override { return folderToChoose; }
    QString OpenFile(QWidget*, const QString&, const QString&, const QString&, const QString&) override
    {
        return fileToOpen;
    }
    bool StartProgram(const QString&, const QStringList&) override { return false; }

    QList<Message> messages;
    // Runs while a message box is up, before it is answered.
    std::function<void(const Message&)> whileShown;
    QString fileToOpen;     // what the file chooser returns; empty: cancelled
    QString folderToChoose; // what the folder browser returns; empty: cancelled
};

} // namespace apptest
