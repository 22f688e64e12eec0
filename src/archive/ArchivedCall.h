#pragma once
// One call as the archive keeps it: the details the Call Log page shows, the
// recording stored with it, where it came from, and the user's note.

#include "archive/Tag.h"
#include "calllog/CallPresentation.h"
#include "calllog/CallRecord.h"

#include <QList>
#include <QString>

namespace kp::archive {

struct ArchivedCall {
    qint64 id = 0;
    int callType = 0;        // as stored: 2 incoming, 3 unanswered, 4 outgoing, 5 memo
    int recorded = 0;        // the card's byte
    int important = 0;       // the card's byte
    QString callTime;        // "2013/05/02 09:07", the stored fields as the list shows them
    qint64 callTimeKey = 0;  // the Date/Time order (CallTimeKey): -1 when out of range
    QString callerId;        // digits only, empty when the recorder had none
    int callDuration = 0;    // seconds
    int recDuration = 0;     // seconds
    QString fileName;        // the recording's path on the card, '/' separated
    QString recordingSha256; // the stored recording, lower-case hex; empty: none
    qint64 recordingSize = 0;
    qint64 recordingMtimeNs = 0; // the card file's modification time when archived
    QString cardLabel;
    QString cardRoot;
    QString archivedAt; // UTC, ISO 8601
    QString note;
    bool isProtected = false; // never deleted until unprotected
    QString protectReason;
    QList<Tag> tags; // by name

    bool HasRecording() const { return !recordingSha256.isEmpty(); }
};

// The call fields of a card's record (no recording, no card, no note yet).
ArchivedCall FromRecord(const CallRecord& record);

// The cell of an archived call in the list's `column` (0..7): the texts,
// pictures and tooltips the Call Log page shows for the same call
// (kp::CallCellOf).
CallCell CellOf(const ArchivedCall& call, int column);

// A note as the search compares it: compatibility-normalised, without
// accents, case-folded, the sharp s as "ss" (SQL's lower() and LIKE know only
// ASCII letters).
QString FoldForSearch(const QString& text);

} // namespace kp::archive
