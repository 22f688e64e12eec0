#pragma once
// A real FTP server (pyftpdlib) on 127.0.0.1 and an ephemeral port, serving a
// folder to one user, for as long as the object lives; or one that lets its
// clients down in a chosen way.

#include <QProcess>
#include <QString>

#include <csignal>

#include <sys/prctl.h>

namespace kptest {

class FtpServer {
public:
    struct Options {
        QString root;
        QString user = QStringLiteral("tester");
        QString password = QStringLiteral("s3cret-Passw0rd");
        int bytesPerSecond = 0; // 0: as fast as it can
        // "normal", or how it misbehaves: "trickle" (downloads a byte at a
        // time at bytesPerSecond, 2 when 0), "endless-listing",
        // "endless-data" (downloads never end, SIZE unanswered).
        QString behaviour = QStringLiteral("normal");
        // A PEM file with certificate and key: the server offers AUTH TLS;
        // tlsRequired refuses the login and data without it.
        QString tlsCertificate = {};
        bool tlsRequired = false;
        // Where the server notes each command as it arrives, with "tls" or
        // "clear" for its control channel: what went over the wire how.
        QString commandLog = {};
    };

    // Writes a self-signed certificate for 127.0.0.1 into `folder`:
    // server.pem (with the key, for the server) and ca.pem (to trust).
    static bool MakeCertificate(const QString& folder)
    {
        QProcess make;
        make.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(KP_FTP_SERVER_SCRIPT), QStringLiteral("--make-certificate"), folder});
        return make.waitForFinished(30000) && make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0;
    }

    explicit FtpServer(const Options& options) : m_options(options)
    {
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        QStringList args{QStringLiteral(KP_FTP_SERVER_SCRIPT), QStringLiteral("--root"), options.root,
                         QStringLiteral("--user"), options.user};
        if (options.bytesPerSecond > 0)
            args << QStringLiteral("--rate") << QString::number(options.bytesPerSecond);
        args << QStringLiteral("--behaviour") << options.behaviour;
        if (!options.tlsCertificate.isEmpty())
            args << QStringLiteral("--tls") << options.tlsCertificate;
        if (options.tlsRequired)
            args << QStringLiteral("--tls-required");
        if (!options.commandLog.isEmpty())
            args << QStringLiteral("--command-log") << options.commandLog;
        m_process.setArguments(args);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KP_FTP_PASSWORD"), options.password);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A test that dies takes its server with it.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return;
        QByteArray line;
        while (!line.endsWith('\n') && m_process.waitForReadyRead(10000))
            line += m_process.readAll();
        if (line.startsWith("port "))
            m_port = line.mid(5).trimmed().toInt();
    }

    ~FtpServer() { Stop(); }
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    bool IsRunning() const { return m_port > 0 && m_process.state() == QProcess::Running; }
    int Port() const { return m_port; }
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    const Options& Settings() const { return m_options; }

    // The server freezes: connections stay open, nothing is answered or sent.
    void Pause() { Signal(SIGSTOP); }
    void Resume() { Signal(SIGCONT); }
    // The server dies at once, in the middle of whatever it does.
    void Kill()
    {
        Resume();
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    void Stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        Resume();
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    void Signal(int signal)
    {
        if (m_process.state() == QProcess::Running)
            ::kill(static_cast<pid_t>(m_process.processId()), signal);
    }

    Options m_options;
    QProcess m_process;
    int m_port = 0;
};

} // namespace kptest
