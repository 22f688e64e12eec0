#pragma once
// Where the call archive lives: a folder holding the database, the writer's
// lock file and the recordings folder.
//
//   $XDG_DATA_HOME/<company>/<product>/Archive/
//       archive.sqlite       the calls (with -wal and -shm beside it)
//       archive.lock         held (flock) by the one process writing
//       recordings/<sha256>  each recording once, named by its content

#include <QString>

namespace kp::archive {

// The archive folder of this user, with a trailing '/': the local data
// folder, the company's and the product's names (as start-up set them,
// CKDSysUtils), and "Archive". Empty when there is no local data folder.
// Nothing below the local data folder is created.
QString DefaultArchiveFolder();

QString DatabasePath(const QString& archiveFolder);
QString LockPath(const QString& archiveFolder);
QString RecordingsFolder(const QString& archiveFolder);

} // namespace kp::archive
