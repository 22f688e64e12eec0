#pragma once
// The archiving runs: which card (its label and root, as seen) a run
// archived, and when. Every call names its run, so that these texts are kept
// once a run rather than once a call.

#include <QHash>
#include <QString>

class QSqlDatabase;
class QSqlError;

namespace kp::archive {

// The runs of one transaction, looked up or added by their texts; an id is
// asked of the database once. False results carry the reason in *error.
class ArchiveRuns {
public:
    explicit ArchiveRuns(QSqlDatabase& db) : m_db(db) { }

    // The id of the run (label, root, time), added when new; -1 on failure
    // (the database's error in *failure when given).
    qint64 IdOf(const QString& cardLabel, const QString& cardRoot, const QString& archivedAt, QString* error,
                QSqlError* failure = nullptr);

private:
    QSqlDatabase& m_db;
    QHash<QString, qint64> m_ids;
};

} // namespace kp::archive
