/*
 * Holds the one table that ties a command's name to its texts and its function. CommandNamed
 * searches it from the top, and ParseArguments builds the help from the entry it is given. The
 * command functions look up their own entry by name as well, so a name changed here must be
 * changed in its command's file too.
 */
#include "archivetool/Commands.h"

namespace kp::archivetool {

// Hands out a reference to the same table at every call, so the pointers CommandNamed takes into
// it stay valid until the program ends.
const std::vector<Command>& Commands()
{
    // Built once, at the first call. Each entry gives name, usage, summary and function in the
    // order of Command's fields. The usage repeats the name because the help puts only the
    // program's name before it: "usage: kovparlex-archive backup DIR [--wait SECONDS]". The usage
    // is fixed text: an option added to a parser shows up in the option list of the help by
    // itself, but has to be written in here by hand, and a filter option in both list and stats.
    // Names must stay plain ASCII, since CommandNamed compares them as Latin-1.
    static const std::vector<Command> commands = {
        {"list",
         "list [--search TEXT] [--from DATE] [--to DATE] [--direction incoming|outgoing|unanswered|memo] "
         "[--recorded] [--important] [--tag NAME] [--protected] [--sort COLUMN [--order asc|desc]] [--count]",
         "Print the archived calls as CSV, with each call's Id, tags and protection (only those the Archive page "
         "shows with the same search and filters); with --count only their number.",
         RunList},
        {"add", "add FOLDER [--wait SECONDS] [--repair]",
         "Archive the calls of FOLDER/CallLog.dat with their recordings.", RunAdd},
        {"verify", "verify [--data]",
         "Check the archive: the database, and every call's recording (with --data, every recording's bytes).",
         RunVerify},
        {"backup", "backup DIR [--wait SECONDS]",
         "Copy the archive into DIR, consistently; a second run copies only what was added.", RunBackup},
        {"restore", "restore SOURCE [--wait SECONDS]",
         "Merge a backup folder's (or an exported zip's) calls, notes and recordings into the archive, overwriting "
         "nothing.",
         RunRestore},
        {"stats",
         "stats [--by day|week|month|hour|weekday|caller] [--search TEXT] [--from DATE] [--to DATE] "
         "[--direction incoming|outgoing|unanswered|memo] [--recorded] [--important] [--tag NAME] [--protected]",
         "Print the figures of the calls (calls by direction, recorded seconds) per period or caller as CSV.",
         RunStats},
        {"tag", "tag ID... --add NAME | --remove NAME", "Give calls a tag (made when new), or take it off them.",
         RunTag},
        {"protect", "protect ID... [--reason TEXT] [--off]",
         "Protect calls from deletion (with a reason), or unprotect them.", RunProtect},
        {"delete", "delete ID...", "Delete calls and the recordings no other call names; refuses protected calls.",
         RunDelete},
        {"retention", "retention [--dry-run] [--older-than N{d|m|y}] [--keep-tag NAME]",
         "Delete the calls older than the retention rule allows (the Archive page's, or --older-than); "
         "print them as CSV.",
         RunRetention},
        {"audit", "audit [--since DATE]",
         "Print the server's audit trail as CSV: who played, exported, deleted, annotated and archived which calls.",
         RunAudit},
        {"server-setup", "server-setup",
         "Set up the archive on the server (--server): its schema and the roles kovparlex_listener, "
         "kovparlex_archiver and kovparlex_supervisor. Run by the database's owner.",
         RunServerSetup},
        {"copy-to-server", "copy-to-server",
         "Copy this computer's archive into the server's (--server); a second run adds nothing.", RunCopyToServer},
    };
    return commands;
}

} // namespace kp::archivetool
