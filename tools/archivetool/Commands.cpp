#include "archivetool/Commands.h"

namespace kp::archivetool {

const std::vector<Command>& Commands()
{
    static const std::vector<Command> commands = {
        {"list", "list [--sort COLUMN [--order asc|desc]]", "Print the archived calls as CSV, with each call's Id.",
         RunList},
        {"add", "add FOLDER [--wait SECONDS]", "Archive the calls of FOLDER/CallLog.dat with their recordings.",
         RunAdd},
        {"stats",
         "stats [--by day|week|month|hour|weekday|caller] [--search TEXT] [--from DATE] [--to DATE] "
         "[--direction incoming|outgoing|unanswered|memo] [--recorded] [--important]",
         "Print the figures of the calls (calls by direction, recorded seconds) per period or caller as CSV.",
         RunStats},
    };
    return commands;
}

} // namespace kp::archivetool
