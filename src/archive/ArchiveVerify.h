#pragma once
// Checking an archive (the user's, or a backup of it): the database's own
// check and its schema version, every row's recording present as a plain
// file of its size, and with `data` every recording read and hashed against
// its name. Nothing is written: the database is opened read-only.

#include "platform/Progress.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace kp::archive {

struct VerifyResult {
    enum class Outcome {
        Whole,
        Damaged, // problems lists what
        Cancelled,
        Failed, // there is no archive to check (error says why)
    };
    Outcome outcome = Outcome::Whole;
    qint64 calls = 0;
    qint64 recordings = 0; // stored recordings the rows name, checked
    int schemaVersion = 0;
    QStringList problems; // one line each
    QString error;
};

// Called with each problem as it is found.
using VerifyReport = std::function<void(const QString& problem)>;
// The work done of the whole (recordings, or bytes with `data`) goes to
// `progress` (may be null) as steps; its cancel stops the check.
VerifyResult VerifyArchive(const QString& archiveFolder, bool data, const VerifyReport& report = {},
                           Progress* progress = nullptr);

// "The archive in FOLDER is whole: N calls, M recordings checked (their
// bytes read)." or "... is damaged: K problems ...".
QString VerifySummaryText(const VerifyResult& result, const QString& archiveFolder, bool data);

// Reads the file at `path` without following a link and hashes it: the
// lower-case hex SHA-256, or empty text with *error saying why.
QString HashStoredFile(const QString& path, QString* error, const std::function<bool(qint64)>& read = {});

} // namespace kp::archive
