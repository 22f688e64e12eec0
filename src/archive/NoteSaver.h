#pragma once
// Saving notes off the window's thread: each note goes to a thread of the
// saver's own, with a connection of its own to the archive, and its outcome
// comes back to the saver's thread. The window never waits for another
// program's write lock; SetNote's short waits and tries happen there. Saves
// run in the order given, and the saver's end waits for those handed to it,
// so that no note typed is lost.

#include <QObject>
#include <QString>

class QThread;

namespace kp::archive {

class NoteSaver : public QObject {
    Q_OBJECT
public:
    explicit NoteSaver(QString archiveFolder, QObject* parent = nullptr);
    // Waits for the saves handed over.
    ~NoteSaver() override;

    // Saves the note of call `id`; saved() or notSaved() follows.
    void Save(qint64 id, const QString& note);

signals:
    void saved(qint64 id, const QString& note);
    void notSaved(qint64 id, const QString& note, const QString& reason);

private:
    class Worker;
    QString m_folder;
    QThread* m_thread = nullptr;
    Worker* m_worker = nullptr;
};

} // namespace kp::archive
