/*
 * Serves the calls, notes and recordings of one archive folder on this computer. Queries and note
 * saves share one ArchiveReader, opened when first needed, while list pages for use elsewhere get
 * a reader of their own. Deleting and archiving do not use that reader: they are given the folder.
 * An archiving run and its cancellation meet through two atomics.
 */
#include "archive/CoreOnly.h"

#include "archive/LocalCallStore.h"

#include "archive/ArchiveFolder.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

namespace kp::archive {
LocalCallStore::LocalCallStore(QString archiveFolder)
    : m_folder(archiveFolder.isEmpty() ? DefaultArchiveFolder() : std::move(archiveFolder))
{ }

// An open database is kept as it is, so the methods that need it can ask for it each time through
// EnsureOpen.
bool LocalCallStore::Open(QString* error)
{
    if (m_reader.Database().IsOpen())
        return true;
    return m_reader.Open(m_folder, error);
}

bool LocalCallStore::EnsureOpen(QString* error)
{
    return Open(error);
}

int LocalCallStore::Count(QString* error)
{
    // -1 when the archive cannot be opened, so that this is not taken for an empty one.
    return EnsureOpen(error) ? m_reader.Count(error) : -1;
}

QList<qint64> LocalCallStore::OrderedIds(const ArchiveFilter& filter, int column, bool descending, QString* error)
{
    return EnsureOpen(error) ? m_reader.OrderedIds(filter, column, descending, error) : QList<qint64>();
}

std::vector<ArchivedCall> LocalCallStore::Fetch(const QList<qint64>& ids, QString* error)
{
    return EnsureOpen(error) ? m_reader.Fetch(ids, error) : std::vector<ArchivedCall>();
}

namespace {

// The pages and the reader whose connection they use, together.
class OwnLocalListSource final : public ListSource {
public:
    // Must succeed before the other methods are called: they use m_source unchecked, and it is
    // null until then. OpenLocalListSource therefore hands out a source only after this returned
    // true.
    bool Open(const QString& folder, QString* error)
    {
        if (!m_reader.Open(folder, error))
            return false;
        m_source = std::make_unique<SqlListSource>(m_reader.Database().Connection());
        return true;
    }
    qint64 Count(const ArchiveFilter& filter, QString* error) override { return m_source->Count(filter, error); }
    bool Page(const ListQuery& query, const std::optional<ListKey>& after, qint64 skip, int limit, ListPage* page,
              QString* error) override
    {
        return m_source->Page(query, after, skip, limit, page, error);
    }
    qint64 Position(const ListQuery& query, qint64 id, QString* error) override
    {
        return m_source->Position(query, id, error);
    }
    void Interrupt() override { m_source->Interrupt(); }
    void Changed() override { m_source->Changed(); }

private:
    // Declared before m_source and so destroyed after it: the source works on this reader's
    // connection.
    ArchiveReader m_reader;
    std::unique_ptr<SqlListSource> m_source;
};

} // namespace

std::unique_ptr<ListSource> OpenLocalListSource(const QString& archiveFolder, QString* error)
{
    auto source = std::make_unique<OwnLocalListSource>();
    if (!source->Open(archiveFolder, error))
        return nullptr;
    return source;
}

std::unique_ptr<ListSource> LocalCallStore::ListSourceHere(QString* error)
{
    if (!EnsureOpen(error))
        return nullptr;
    // This source uses the store's own connection, and Qt allows a connection only on the thread
    // that made it. Another thread needs ListSourceElsewhere.
    return std::make_unique<SqlListSource>(m_reader.Database().Connection());
}

CallStore::ListSourceMaker LocalCallStore::ListSourceElsewhere()
{
    // Captures a copy of the folder instead of the store, so the maker does not depend on the
    // store's lifetime, and the connection is opened on the thread that calls it.
    return [folder = m_folder](QString* error) { return OpenLocalListSource(folder, error); };
}

std::unique_ptr<QIODevice> LocalCallStore::OpenRecording(const ArchivedCall& call, RecordingUse, QString* error)
{
    const QString path = m_reader.RecordingPath(call);
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("the call has no recording");
        return {};
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file->errorString());
        return {};
    }
    return file;
}

NoteSave LocalCallStore::SaveNote(qint64 id, const QString& readNote, const QString& note, QString* error)
{
    if (!EnsureOpen(error))
        return NoteSave::Failed;
    QSqlQuery current(m_reader.Database().Connection());
    current.prepare(QStringLiteral("SELECT note FROM calls WHERE id = ?"));
    current.addBindValue(id);
    if (!current.exec()) {
        if (error)
            *error = current.lastError().text();
        return NoteSave::Failed;
    }
    if (!current.next())
        return NoteSave::Gone;
    // If the caller read "a" and the row now holds "b", the answer is Changed and nothing is
    // written. A NULL note reads as empty text and so matches an empty readNote.
    if (current.value(0).toString() != readNote)
        return NoteSave::Changed;
    // Ends the SELECT, so that it is not still reading on the connection SetNote writes with.
    current.finish();
    return SetNote(m_reader.Database(), id, note, error) ? NoteSave::Saved : NoteSave::Failed;
}

QSqlDatabase* LocalCallStore::Database(QString* error)
{
    return EnsureOpen(error) ? &m_reader.Database().Connection() : nullptr;
}

DeletionResult LocalCallStore::Delete(const QList<qint64>& ids, int lockTimeoutMs, const DeletionOptions& options)
{
    return DeleteArchivedCalls(m_folder, ids, lockTimeoutMs, options);
}

ArchiveSummary LocalCallStore::Archive(const ArchiveRequest& request, Progress* progress)
{
    ArchiveRequest here = request;
    // Replaces whatever folder the request names: a store archives only into its own.
    here.archiveFolder = m_folder;
    Archiver archiver(progress);
    // The pointer is stored before the flag is read, while CancelArchiving sets the flag before it
    // reads the pointer. Whichever thread comes first, at least one of them sees the other's
    // store, so a cancel arriving just as the run starts is not lost.
    m_running.store(&archiver);
    if (m_cancelled.load())
        archiver.Cancel();
    ArchiveSummary summary = archiver.Run(here);
    m_running.store(nullptr);
    return summary;
}

void LocalCallStore::CancelArchiving()
{
    m_cancelled.store(true);
    if (Archiver* archiver = m_running.load())
        archiver->Cancel();
}

} // namespace kp::archive
