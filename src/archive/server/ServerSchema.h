#pragma once
// The shared archive's schema on the server: the archive's common chain of
// migrations (in the server's dialect), then the server's own steps
// (resources/archive/server/NNNN-*.sql: recordings in chunks, the audit
// trail and its triggers), then the three group roles and their rights
// (rights.sql), given again on every run.

#include "archive/server/ServerConnection.h"

#include <QString>

namespace kp::archive {

// Run by the database's owner (who may create roles): brings the schema up
// to this program's and gives the rights. Safe to run again; two runs at
// once take turns. False with *error saying why.
bool SetUpServerSchema(ServerConnection& connection, QString* error);

// The number of the server's last own step this program has.
int CurrentServerSchemaVersion();

// Whether the server's schema is this program's (both chains at this
// program's step). False with *error naming what is missing or newer;
// *kind NotAllowed when the user's role is none of the archive's.
bool CheckServerSchema(ServerConnection& connection, QString* error, FailureKind* kind = nullptr);

} // namespace kp::archive
