#include "archivetool/Commands.h"

namespace kp::archivetool {

const std::vector<Command>& Commands()
{
    static const std::vector<Command> commands = {
        {"list", "list [--sort COLUMN [--order asc|desc]]", "Print the archived calls as CSV, with each call's Id.",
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
         "[--direction incoming|outgoing|unanswered|memo] [--recorded] [--important]",
         "Print the figures of the calls (calls by direction, recorded seconds) per period or caller as CSV.",
         RunStats},
    };
    return commands;
}

} // namespace kp::archivetool
