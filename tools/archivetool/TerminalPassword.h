#pragma once
// The server's password asked on the terminal, when libpq's own files give
// none: the prompt names the login, the typing is not shown. Not asked when
// there is no terminal (a script gets the server's refusal).

#include "archive/server/ServerConnection.h"

namespace kp::archivetool {

class TerminalPassword : public archive::ServerPasswordSource {
public:
    std::optional<QString> Ask(const QString& user, const QString& server) override;
};

} // namespace kp::archivetool
