// Fuzz target: what a newer copy of the program (or anything at all of the
// same user) sends to the running copy's instance record, a local socket.
// A real checker listens; each input is sent over a connection of its own,
// which is then shut down.
//
// Checks, besides the sanitizers' own: the running copy is asked to close
// once for each whole line "close", and for nothing else; each request is
// answered "closed"; the connection is let go once the other end is done.

#include "FuzzSupport.h"

#include "platform/InstanceChecker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct Server {
    kp::CInstanceChecker* checker = nullptr;
    int requests = 0;
};

Server& TheServer()
{
    static Server* server = [] {
        static int argc = 1;
        static char name[] = "fuzz_instance_request";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        const QString runtime = kpfuzz::ScratchFolder() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        auto* s = new Server;
        s->checker = new kp::CInstanceChecker(QStringLiteral("kp-fuzz-instance"));
        s->checker->SetCloseHandler([s](kp::CInstanceChecker::CloseAnswer answer) {
            ++s->requests;
            answer(false);
        });
        KP_FUZZ_CHECK(s->checker->TryLockStartup());
        KP_FUZZ_CHECK(s->checker->RegisterRunningInstance());
        return s;
    }();
    return *server;
}

int Connect(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    KP_FUZZ_CHECK(name.size() < qsizetype(sizeof address.sun_path));
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    KP_FUZZ_CHECK(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Server& server = TheServer();
    const QByteArray input = kpfuzz::Bytes(data, size);
    // Within one socket buffer the running copy reads it all at once.
    if (input.size() > 16 * 1024)
        return 0;
    int expected = 0;
    for (qsizetype start = 0, end; (end = input.indexOf('\n', start)) >= 0; start = end + 1)
        expected += input.mid(start, end - start + 1) == "close\n" ? 1 : 0;

    const int before = server.requests;
    const int fd = Connect(server.checker->RecordPath());
    KP_FUZZ_CHECK(::send(fd, input.constData(), std::size_t(input.size()), MSG_NOSIGNAL) == ssize_t(input.size()));
    ::shutdown(fd, SHUT_WR);
    // The running copy serves it and lets it go: our end then reads its end.
    QByteArray answers;
    QElapsedTimer waited;
    waited.start();
    for (bool open = true; open && waited.elapsed() < 5000;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        char buffer[256];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0)
            answers.append(buffer, got);
        else if (got == 0)
            open = false;
        else
            KP_FUZZ_CHECK(errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
    ::close(fd);
    KP_FUZZ_CHECK(waited.elapsed() < 5000);
    KP_FUZZ_CHECK(server.requests - before == expected);
    KP_FUZZ_CHECK(answers == QByteArray("closed\n").repeated(expected));
    return 0;
}
