/*
 * Builds the end of a CSV row from a call's tags and protection: two functions make the plain
 * texts, and KeepingCsvFields passes both through CsvField and encodes them as UTF-8.
 */
#include "archive/CoreOnly.h"

#include "archive/KeepingCsv.h"

#include "archive/ArchivedCall.h"
#include "archive/CallsCsv.h"

#include <QStringList>

namespace kp {

QByteArray KeepingCsvHeader()
{
    return ",Tags,Protected";
}

QString TagNamesText(const archive::ArchivedCall& call)
{
    QStringList names;
    for (const archive::Tag& tag : call.tags)
        names << tag.name;
    return names.join(QStringLiteral(", "));
}

QString ProtectionText(const archive::ArchivedCall& call)
{
    if (!call.isProtected)
        return {};
    return call.protectReason.isEmpty() ? QStringLiteral("Protected")
                                        : QStringLiteral("Protected: ") + call.protectReason;
}

QByteArray KeepingCsvFields(const archive::ArchivedCall& call)
{
    // Tags "a" and "b" reach CsvField as "a, b", whose comma would split the column if unquoted.
    return (QLatin1Char(',') + CsvField(TagNamesText(call)) + QLatin1Char(',') + CsvField(ProtectionText(call)))
        .toUtf8();
}

} // namespace kp
