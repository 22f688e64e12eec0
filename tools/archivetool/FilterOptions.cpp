/*
 * Turns the filter options of a command line into an ArchiveFilter, in three steps that must keep
 * their order. AddFilterOptions goes before ParseArguments, as the parser rejects options it does
 * not know. ReadFilterOptions then fills the filter from the parser alone. ReadTagOption comes
 * last, because it needs an open database and because ReadFilterOptions resets the filter, which
 * would wipe out the tag's id.
 */
#include "archivetool/FilterOptions.h"

#include "archive/ArchiveTags.h"

#include <QDate>

namespace kp::archivetool {
namespace {

// The names are shared by adding and reading: QCommandLineParser answers a name it was never given
// with a warning at run time and an empty value.
const QString kSearch = QStringLiteral("search");
const QString kFrom = QStringLiteral("from");
const QString kTo = QStringLiteral("to");
const QString kDirection = QStringLiteral("direction");
const QString kRecorded = QStringLiteral("recorded");
const QString kImportant = QStringLiteral("important");
const QString kTag = QStringLiteral("tag");
const QString kProtected = QStringLiteral("protected");

// An option that is not set leaves *date alone and counts as success, so the filter keeps its
// default for that end.
bool ReadDate(const ToolContext& context, const QCommandLineParser& parser, const QString& name, QDate* date)
{
    if (!parser.isSet(name))
        return true;
    const QString text = parser.value(name);
    // Exactly YYYY-MM-DD: Qt would also take "2024-3-5".
    *date = text.size() == 10 ? QDate::fromString(text, QStringLiteral("yyyy-MM-dd")) : QDate();
    // Catches both kinds of bad value: "2024-3-5" has 8 characters, and "2024-02-30" has 10 but is
    // no day of the calendar.
    if (!date->isValid()) {
        Fail(context, QStringLiteral("bad value for --%1: %2 (YYYY-MM-DD)").arg(name, text), ExitUsage);
        return false;
    }
    return true;
}

} // namespace

void AddFilterOptions(QCommandLineParser& parser)
{
    parser.addOptions({
        {kSearch, QStringLiteral("Only calls whose note has every word of TEXT, or whose number has its digits."),
         QStringLiteral("TEXT")},
        {kFrom, QStringLiteral("Only calls on or after DATE (YYYY-MM-DD)."), QStringLiteral("DATE")},
        {kTo, QStringLiteral("Only calls on or before DATE (YYYY-MM-DD)."), QStringLiteral("DATE")},
        {kDirection, QStringLiteral("Only incoming, outgoing, unanswered calls, or memos."),
         QStringLiteral("incoming|outgoing|unanswered|memo")},
        {kRecorded, QStringLiteral("Only calls with a stored recording.")},
        {kImportant, QStringLiteral("Only calls marked important.")},
        {kTag, QStringLiteral("Only the calls tagged NAME."), QStringLiteral("NAME")},
        {kProtected, QStringLiteral("Only the protected calls.")},
    });
}

// Stops at the first bad value and leaves the filter partly filled, so callers must not use it
// after false.
bool ReadFilterOptions(const ToolContext& context, const QCommandLineParser& parser, archive::ArchiveFilter* filter)
{
    *filter = archive::ArchiveFilter();
    filter->search = parser.value(kSearch);
    // Because of the ||, a bad --from is reported alone and --to is not read.
    if (!ReadDate(context, parser, kFrom, &filter->from) || !ReadDate(context, parser, kTo, &filter->to))
        return false;
    if (parser.isSet(kDirection)) {
        static const std::pair<const char*, int> directions[] = {
            {"incoming", archive::ArchiveFilter::Incoming},
            {"outgoing", archive::ArchiveFilter::Outgoing},
            {"unanswered", archive::ArchiveFilter::Unanswered},
            {"memo", archive::ArchiveFilter::Memo},
        };
        const QString value = parser.value(kDirection);
        // Marks "no match yet", which works as long as the directions themselves are not negative.
        // The comparison is exact, so "Memo" leaves -1 and is refused.
        filter->direction = -1;
        for (const auto& [name, direction] : directions) {
            if (value == QLatin1String(name))
                filter->direction = direction;
        }
        if (filter->direction < 0) {
            Fail(context, QStringLiteral("bad value for --direction: %1").arg(value), ExitUsage);
            return false;
        }
    }
    filter->recordedOnly = parser.isSet(kRecorded);
    filter->importantOnly = parser.isSet(kImportant);
    filter->protectedOnly = parser.isSet(kProtected);
    // Only a blank name is caught here, before a database is needed. Whether the tag exists is for
    // ReadTagOption to find out.
    if (parser.isSet(kTag) && parser.value(kTag).trimmed().isEmpty()) {
        Fail(context, QStringLiteral("bad value for --tag: it is empty"), ExitUsage);
        return false;
    }
    return true;
}

int ReadTagOption(const ToolContext& context, const QCommandLineParser& parser, QSqlDatabase& db,
                  archive::ArchiveFilter* filter)
{
    if (!parser.isSet(kTag))
        return -1;
    QString error;
    filter->tagId = archive::FindTag(db, parser.value(kTag), &error).id;
    // Tested before the id, so that a failed look-up is not reported as a missing tag.
    if (!error.isEmpty())
        return Fail(context, error);
    // An unknown tag is an error and not an empty result, so a misspelt name does not pass for a
    // tag without calls.
    if (filter->tagId == 0)
        return Fail(context, QStringLiteral("there is no tag %1").arg(parser.value(kTag)));
    return -1;
}

} // namespace kp::archivetool
