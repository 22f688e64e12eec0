#pragma once
// The archive on this computer behind the store interface: the SQLite
// database and the recordings folder of one archive folder.

#include "archive/Archiver.h"
#include "archive/ArchiveReader.h"
#include "archive/CallStore.h"

namespace kp::archive {

class LocalCallStore : public CallStore {
public:
    // `archiveFolder`: empty for DefaultArchiveFolder().
    explicit LocalCallStore(QString archiveFolder = QString());

    // Opens the database for reading. False with *error when there is no
    // archive yet or it cannot be read (archiving makes one regardless).
    bool Open(QString* error = nullptr);
    bool IsOpen() { return m_reader.Database().IsOpen(); }
    ArchiveReader& Reader() { return m_reader; }
    QString Folder() const { return m_folder; }

    QString Where() const override { return m_folder; }
    bool IsServer() const override { return false; }
    int Count(QString* error = nullptr) override;
    QList<qint64> OrderedIds(const ArchiveFilter& filter, int column, bool descending,
                             QString* error = nullptr) override;
    std::vector<ArchivedCall> Fetch(const QList<qint64>& ids, QString* error = nullptr) override;
    std::unique_ptr<ListSource> ListSourceHere(QString* error = nullptr) override;
    ListSourceMaker ListSourceElsewhere() override;
    QString RecordingName(const ArchivedCall& call) const override { return m_reader.RecordingPath(call); }
    std::unique_ptr<QIODevice> OpenRecording(const ArchivedCall& call, RecordingUse use,
                                             QString* error = nullptr) override;
    NoteSave SaveNote(qint64 id, const QString& readNote, const QString& note, QString* error = nullptr) override;
    DeletionResult Delete(const QList<qint64>& ids, int lockTimeoutMs,
                          const DeletionOptions& options = DeletionOptions()) override;
    ArchiveSummary Archive(const ArchiveRequest& request, Progress* progress = nullptr) override;
    void CancelArchiving() override;
    StoreRights Rights() override { return StoreRights(); }
    QSqlDatabase* Database(QString* error = nullptr) override;

private:
    bool EnsureOpen(QString* error);

    QString m_folder;
    ArchiveReader m_reader;
    std::atomic<Archiver*> m_running{nullptr};
    std::atomic<bool> m_cancelled{false};
};

// The list's pages of the archive in `archiveFolder` on a connection of
// their own (for the list's worker thread); null with *error when it cannot
// be opened.
std::unique_ptr<ListSource> OpenLocalListSource(const QString& archiveFolder, QString* error);

} // namespace kp::archive
