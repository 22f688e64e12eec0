#pragma once
// Calls dragged out of a list into a file manager or a mail program: their
// recordings as files (text/uri-list), each under the name Copy Calls gives
// it, the card file's own name ("rec001.wav"), a later one of the same name
// as "rec001 (2).wav". A file that already has its name is offered where it
// is; one that must be named otherwise (an archived recording is stored
// under its hash) is copied into a private folder of this run first.

#include <QList>
#include <QString>

class QMimeData;

namespace kp {

struct DragFile {
    QString path; // the recording as it lies
    QString name; // the name it is to arrive under
};

// The files' text/uri-list; null when none of them exists.
QMimeData* MakeFilesMimeData(const QList<DragFile>& files);

// `name`, or the first of "base (2).ext", "base (3).ext", ... that is not
// in `taken` (compared without letter case); the result is added to it.
QString FreeName(const QString& name, QStringList* taken);

} // namespace kp
