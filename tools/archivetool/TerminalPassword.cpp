/*
 * Asks for a password on the controlling terminal itself, so redirected standard input or output
 * does not matter. Echo goes off only once the whole prompt is written, and the saved settings are
 * put back before the terminal is closed. Without a terminal, or when the prompt or the echo
 * switch fails, the result is nullopt.
 */
#include "archivetool/TerminalPassword.h"

#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace kp::archivetool {

std::optional<QString> TerminalPassword::Ask(const QString& user, const QString& server)
{
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0)
        return std::nullopt;
    termios before{};
    const bool terminal = ::tcgetattr(tty, &before) == 0;
    std::optional<QString> password;
    if (terminal) {
        const QByteArray prompt =
            QStringLiteral("Password of %1 for the archive server (%2): ").arg(user, server).toLocal8Bit();
        termios hidden = before;
        hidden.c_lflag &= tcflag_t(~ECHO);
        if (::write(tty, prompt.constData(), std::size_t(prompt.size())) == prompt.size() &&
            ::tcsetattr(tty, TCSAFLUSH, &hidden) == 0) {
            QByteArray typed;
            char c = 0;
            // End of input or a read error also ends the typing, so the result can be an empty
            // password, which differs from nullopt.
            while (::read(tty, &c, 1) == 1 && c != '\n' && c != '\r')
                typed += c;
            ::tcsetattr(tty, TCSAFLUSH, &before);
            [[maybe_unused]] const ssize_t newline = ::write(tty, "\n", 1);
            password = QString::fromLocal8Bit(typed);
            typed.fill('\0');
        }
    }
    ::close(tty);
    return password;
}

} // namespace kp::archivetool
