#include "archivetool/Commands.h"

namespace kp::archivetool {

const std::vector<Command>& Commands()
{
    static const std::vector<Command> commands = {
        {"list", "list [--sort COLUMN [--order asc|desc]]", "Print the archived calls as CSV, with each call's Id.",
         RunList},
        {"add", "add FOLDER [--wait SECONDS]", "Archive the calls of FOLDER/CallLog.dat with their recordings.",
         RunAdd},
    };
    return commands;
}

} // namespace kp::archivetool
