#include "archive/CoreOnly.h"

#include "archive/NoteSaver.h"

#include "archive/ArchiveDatabase.h"
#include "archive/ArchiveFolder.h"
#include "archive/ArchiveReader.h"

#include <QThread>

namespace kp::archive {

// Lives on the saver's thread, with the connection it opens there.
class NoteSaver::Worker : public QObject {
public:
    ArchiveDatabase db;
};

NoteSaver::NoteSaver(QString archiveFolder, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(archiveFolder))
    , m_thread(new QThread)
    , m_worker(new Worker)
{
    m_thread->setObjectName(QStringLiteral("kp-notes"));
    m_worker->moveToThread(m_thread);
    // The connection is the thread's: closed there, at its end.
    connect(
        m_thread, &QThread::finished, m_worker, [worker = m_worker] { worker->db.Close(); }, Qt::DirectConnection);
    m_thread->start();
}

NoteSaver::~NoteSaver()
{
    // After the saves queued before it.
    QMetaObject::invokeMethod(
        m_worker, [thread = m_thread] { thread->quit(); }, Qt::QueuedConnection);
    m_thread->wait();
    delete m_worker;
    delete m_thread;
}

void NoteSaver::Save(qint64 id, const QString& note)
{
    // The saver outlives every save handed to its thread (its end waits for
    // them), and an answer posted to it is dropped if it is gone by then.
    QMetaObject::invokeMethod(
        m_worker,
        [this, worker = m_worker, folder = m_folder, id, note] {
            QString error;
            bool ok = worker->db.IsOpen() || worker->db.Open(DatabasePath(folder), ArchiveDatabase::Mode::Read, &error);
            ok = ok && SetNote(worker->db, id, note, &error);
            QMetaObject::invokeMethod(
                this,
                [this, id, note, ok, error] {
                    if (ok)
                        emit saved(id, note);
                    else
                        emit notSaved(id, note, error);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

} // namespace kp::archive
