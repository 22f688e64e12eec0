#pragma once
// The keeping columns of the archive's CSV listing, after the others: the
// call's tags (their names, ", " between them: a tag's name has no comma)
// and whether it is protected ("Protected", with its reason after ": " when
// it has one; empty when not).

#include <QByteArray>
#include <QString>

namespace kp::archive {
struct ArchivedCall;
}

namespace kp {

// ",Tags,Protected" (no line end).
QByteArray KeepingCsvHeader();
// ",TAGS,PROTECTED" of `call` (no line end), quoted as CSV needs.
QByteArray KeepingCsvFields(const archive::ArchivedCall& call);

// The text of the Tags column and of the Protected column, as the list shows
// them.
QString TagNamesText(const archive::ArchivedCall& call);
QString ProtectionText(const archive::ArchivedCall& call);

} // namespace kp
