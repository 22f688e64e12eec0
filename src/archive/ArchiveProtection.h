#pragma once
// Calls protected from deletion (a dispute, a legal hold): a protected call
// is never deleted, not from the page, by the retention rule or from the
// command line, until it is unprotected. The deletion itself checks it in
// its transaction (ArchiveDeletion.h); this is the switch and the look-up.

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace kp::archive {

struct ProtectedCall {
    qint64 id = 0;
    QString reason; // '' when none was given
};

// Protects `callIds` with `reason` (kept as given, trimmed), or unprotects
// them (the reason goes too), in one transaction. Returns the calls found,
// -1 on failure.
int SetProtected(QSqlDatabase& db, const QList<qint64>& callIds, bool on, const QString& reason = QString(),
                 QString* error = nullptr);

// The protected calls among `callIds`, by id.
QList<ProtectedCall> ProtectedAmong(QSqlDatabase& db, const QList<qint64>& callIds, QString* error = nullptr);

} // namespace kp::archive
