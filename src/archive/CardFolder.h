#pragma once
// The recordings on a card (or in a copy of one), reached through the path
// guard: a recording path from the card's log may not lead outside the card,
// and no symbolic link is followed on the way. The folders found safe are
// remembered, so that a card of many recordings in few folders costs one look
// per folder, and a recording already archived one look of its own.

#include <QSet>
#include <QString>

namespace kp::archive {

class CardFolder {
public:
    enum class State {
        Found,
        Missing, // not there, or not readable
        Unsafe,  // the path could lead outside the card, or is not a plain file
    };
    struct Recording {
        State state = State::Missing;
        QString path;
        qint64 size = 0;
        qint64 mtimeNs = 0;
    };

    // `root`: the folder the recording paths are relative to.
    explicit CardFolder(QString root);

    // Looks at the recording at `relativePath` without opening it.
    Recording Find(const QString& relativePath);

private:
    // Whether `folder` (relative, '/' separated, empty for the root) is a real
    // folder below the root, reached without a link.
    State CheckFolder(const QString& folder);

    QString m_root;
    QSet<QString> m_safeFolders;
};

// A recording found on the card, opened for reading: never through a link,
// only a regular file, never blocking on a device or a pipe.
class OpenRecording {
public:
    explicit OpenRecording(const CardFolder::Recording& found);
    ~OpenRecording();
    OpenRecording(const OpenRecording&) = delete;
    OpenRecording& operator=(const OpenRecording&) = delete;

    CardFolder::State state() const { return m_state; }
    int fd() const { return m_fd; }
    qint64 size() const { return m_size; }
    qint64 mtimeNs() const { return m_mtimeNs; }

private:
    CardFolder::State m_state = CardFolder::State::Missing;
    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_mtimeNs = 0;
};

} // namespace kp::archive
