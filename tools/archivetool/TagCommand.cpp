// tag: gives calls a tag (made when new) or takes it off them.
#include "archivetool/Commands.h"
#include "archivetool/KeepingTasks.h"

#include "archive/ArchiveTags.h"

namespace kp::archivetool {

// Checks the options, ids and name before opening the store, then the right and the calls, and
// then takes one of two paths: adding makes the tag when needed, removing only looks it up.
int RunTag(ToolContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption add(QStringLiteral("add"), QStringLiteral("Give the calls the tag NAME (made when new)."),
                                 QStringLiteral("NAME"));
    const QCommandLineOption remove(QStringLiteral("remove"), QStringLiteral("Take the tag NAME off the calls."),
                                    QStringLiteral("NAME"));
    parser.addOptions({add, remove});
    parser.addPositionalArgument(QStringLiteral("ID"), QStringLiteral("The calls' ids, as list prints them."),
                                 QStringLiteral("ID..."));
    const Command& command = *CommandNamed(u"tag");
    if (const int exit = ParseArguments(context, command, parser, arguments); exit >= 0)
        return exit;
    // Equal means both or neither were given; exactly one of them has to be set.
    if (parser.isSet(add) == parser.isSet(remove))
        return Fail(context, QStringLiteral("tag: give either --add NAME or --remove NAME"), ExitUsage);
    QList<qint64> ids;
    if (!ParseCallIds(context, "tag", parser.positionalArguments(), &ids))
        return ExitUsage;
    const QString name = parser.value(parser.isSet(add) ? add : remove);
    // The cleaned name is used for this test only; the functions below get the name as it was
    // typed.
    if (archive::CleanTagName(name).isEmpty())
        return Fail(context, QStringLiteral("tag: \"%1\" cannot be a tag's name").arg(name), ExitUsage);

    int exit = ExitFailed;
    const std::unique_ptr<archive::CallStore> store = OpenStoreToChange(context, &exit);
    if (!store)
        return exit;
    QSqlDatabase& db = *store->Database();
    if (const int refused = RefuseWithoutRight(context, *store, KeepingRight::Tag); refused >= 0)
        return refused;
    // Has to come before EnsureTag: otherwise a wrong id could leave a new tag behind that no call
    // has.
    if (const int missing = RefuseMissingCalls(context, db, ids); missing >= 0)
        return missing;
    QString error;
    if (parser.isSet(add)) {
        const archive::Tag tag = archive::EnsureTag(db, name, QString(), &error);
        // An id of 0 means the tag could not be made. Turning that into -1 lets the one check
        // below report both failures, with the error text of whichever call failed.
        const int changed = tag.id != 0 ? archive::AddTagToCalls(db, ids, tag.id, &error) : -1;
        if (changed < 0)
            return FailedWrite(context, error);
        // The calls that had the tag are the ids less the changed ones: 5 ids with 3 changed gives
        // "2 had it already". This relies on ParseCallIds having dropped repeated ids.
        return Fail(context,
                    QStringLiteral("tagged %1 call(s) with %2 (%3 had it already)")
                        .arg(changed)
                        .arg(tag.name)
                        .arg(ids.size() - changed),
                    ExitDone);
    }
    const archive::Tag tag = archive::FindTag(db, name, &error);
    // Tested before the id, so a failed lookup isn't reported as a tag that doesn't exist.
    if (!error.isEmpty())
        return Fail(context, error);
    if (tag.id == 0)
        return Fail(context, QStringLiteral("there is no tag %1").arg(name));
    const int changed = archive::RemoveTagFromCalls(db, ids, tag.id, &error);
    if (changed < 0)
        return FailedWrite(context, error);
    // The count is what RemoveTagFromCalls returned, not the number of ids given, and 0 is still a
    // success.
    return Fail(context, QStringLiteral("took %1 off %2 call(s)").arg(tag.name).arg(changed), ExitDone);
}

} // namespace kp::archivetool
