#pragma once
// The calls' columns as the archive's SQL reads and writes them: one list for
// reading and one for writing, each value's place derived from its column's
// name, so that a change of the table's layout cannot shift a value into
// another column unnoticed (a name that is not in the list does not compile).

#include "archive/ArchivedCall.h"

#include <QString>
#include <QVariant>

#include <array>
#include <string_view>

namespace kp::archive {

// A column an ArchivedCall is read from, and the SQL over `calls` giving it.
// Where the call was archived from lies in the table of archiving runs (its
// `run_id` unqualified, so that the calls' table may have another name in
// the query).
struct ReadColumn {
    std::string_view name;
    std::string_view expression;
};

inline constexpr std::array kReadCallColumns = {
    ReadColumn{"id", "id"},
    ReadColumn{"call_type", "call_type"},
    ReadColumn{"recorded", "recorded"},
    ReadColumn{"important", "important"},
    ReadColumn{"call_time", "call_time"},
    ReadColumn{"call_time_key", "call_time_key"},
    ReadColumn{"caller_id", "caller_id"},
    ReadColumn{"call_duration", "call_duration"},
    ReadColumn{"rec_duration", "rec_duration"},
    ReadColumn{"file_name", "file_name"},
    ReadColumn{"recording_sha256", "recording_sha256"},
    ReadColumn{"recording_size", "recording_size"},
    ReadColumn{"recording_mtime_ns", "recording_mtime_ns"},
    ReadColumn{"card_label", "(SELECT r.card_label FROM archive_runs r WHERE r.id = run_id)"},
    ReadColumn{"card_root", "(SELECT r.card_root FROM archive_runs r WHERE r.id = run_id)"},
    ReadColumn{"archived_at", "(SELECT r.archived_at FROM archive_runs r WHERE r.id = run_id)"},
    ReadColumn{"note", "note"},
    ReadColumn{"protected", "protected"},
    ReadColumn{"protect_reason", "protect_reason"},
};

// The columns an insert of a call writes (the id is numbered, tags and
// protection are given later).
inline constexpr std::array<std::string_view, 15> kWrittenCallColumns = {
    "call_type",      "recorded",           "important",    "call_time", "call_time_key",
    "caller_id",      "call_duration",      "rec_duration", "file_name", "recording_sha256",
    "recording_size", "recording_mtime_ns", "run_id",       "note",      "note_folded",
};

// The columns an archived call is recognised by when its card is archived
// again (its identity, and where its recording came from).
inline constexpr std::array<std::string_view, 9> kSeenCallColumns = {
    "call_time", "caller_id",      "call_type",          "call_duration",    "rec_duration",
    "file_name", "recording_size", "recording_mtime_ns", "recording_sha256",
};

// The place of `name` in `columns`, from 0; a name not there does not compile.
template<std::size_t N> consteval int PlaceIn(const std::array<std::string_view, N>& columns, std::string_view name)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (columns[i] == name)
            return int(i);
    }
    throw "not a column of the list";
}

consteval int SeenPlace(std::string_view name)
{
    return PlaceIn(kSeenCallColumns, name);
}

// The place of column `name` in kReadCallColumns, from 0.
consteval int ReadPlace(std::string_view name)
{
    for (std::size_t i = 0; i < kReadCallColumns.size(); ++i) {
        if (kReadCallColumns[i].name == name)
            return int(i);
    }
    throw "not a column the calls are read from";
}

// The place of column `name` in kWrittenCallColumns, from 0.
consteval int WrittenPlace(std::string_view name)
{
    return PlaceIn(kWrittenCallColumns, name);
}

inline constexpr int kWrittenCallColumnCount = int(kWrittenCallColumns.size());

// "id, call_type, ..., (SELECT ...) AS card_label, ..." for a SELECT over
// `calls`.
QString ReadCallColumnsSql();
// "call_time, caller_id, ..." (kSeenCallColumns) for a SELECT.
QString SeenCallColumnsSql();
// "INSERT INTO calls (call_type, ...) VALUES (?, ...), ... ON CONFLICT DO
// NOTHING" for `rows` calls.
QString InsertCallsSql(int rows);
// The values of `call`, archived in run `runId`, in kWrittenCallColumns'
// order (texts never null: Qt binds a null QString as NULL).
std::array<QVariant, kWrittenCallColumnCount> WrittenValues(const ArchivedCall& call, qint64 runId);

} // namespace kp::archive
