// The connection string as the program passes it on: a host elsewhere gets
// verify-full unless the string says otherwise, and a password in it is
// refused (it belongs in ~/.pgpass or a service file).
#include "archive/server/ServerConnection.h"

#include <gtest/gtest.h>

namespace {

using kp::archive::ServerConnectOptions;

// Checks the option string that ServerConnectOptions makes from a connection string: the sslmode
// and connect_timeout it adds, the quoting of values, and the strings it refuses with an empty
// result and an error. The first two tests go through tables of strings, and each first clears the
// PG environment variables that bear on its result, so that the shell running the tests cannot
// change it.
TEST(ServerConnectOptions, AddsVerifyFullOnlyForAHostElsewhereWithoutAnSslmode)
{
    qunsetenv("PGSSLMODE");
    // With PGHOST set, libpq would take its host from there, and "dbname=calls" would no longer
    // mean the local socket.
    qunsetenv("PGHOST");
    struct Case {
        const char* conninfo;
        bool verifyFull;
    };
    const Case cases[] = {
        {"host=calls.office.example dbname=calls", true},
        {"postgresql://calls.office.example/calls", true},
        {"host=localhost dbname=calls", false},
        {"host=127.0.0.1 dbname=calls", false},
        {"host=/run/postgresql dbname=calls", false},
        {"dbname=calls", false},      // the local socket
        {"service=kovparlex", false}, // the service file says
        {"host=localhost,calls.office.example dbname=calls", true},
    };
    for (const Case& c : cases) {
        QString error;
        const QString options = ServerConnectOptions(QString::fromUtf8(c.conninfo), &error);
        // An empty result contains no verify-full, so without this stop a refused string would
        // pass the five false cases.
        ASSERT_FALSE(options.isEmpty()) << c.conninfo << ": " << qPrintable(error);
        EXPECT_EQ(options.contains(QLatin1String("sslmode='verify-full'")), c.verifyFull) << c.conninfo;
    }
    // The string's own choice stands.
    const QString required = ServerConnectOptions(QStringLiteral("host=calls.office.example sslmode=require"), nullptr);
    EXPECT_TRUE(required.contains(QLatin1String("sslmode='require'"))) << qPrintable(required);
    EXPECT_FALSE(required.contains(QLatin1String("verify-full"))) << qPrintable(required);
}

// Without a time-out libpq waits for ever for a host that does not answer.
TEST(ServerConnectOptions, AddsAConnectTimeoutUnlessOneIsSet)
{
    qunsetenv("PGCONNECT_TIMEOUT");
    const QString timeout = QStringLiteral("connect_timeout='%1'").arg(kp::archive::kConnectTimeoutSeconds);
    struct Case {
        const char* conninfo;
        // Null expects the default time-out, an empty string expects no connect_timeout at all,
        // and other text must appear as it stands.
        const char* expected;
    };
    const Case cases[] = {
        {"host=calls.office.example dbname=calls", nullptr}, // the default
        {"host=calls.office.example connect_timeout=3", "connect_timeout='3'"},
        {"service=kovparlex", ""}, // the service file says
    };
    for (const Case& c : cases) {
        const QString options = ServerConnectOptions(QString::fromUtf8(c.conninfo), nullptr);
        ASSERT_FALSE(options.isEmpty()) << c.conninfo;
        if (!c.expected) {
            EXPECT_TRUE(options.contains(timeout)) << qPrintable(options);
        } else if (*c.expected) {
            EXPECT_TRUE(options.contains(QLatin1String(c.expected))) << qPrintable(options);
            // A count of 1 shows that no default was added beside the string's own 3.
            EXPECT_EQ(options.count(QLatin1String("connect_timeout")), 1) << qPrintable(options);
        } else {
            EXPECT_FALSE(options.contains(QLatin1String("connect_timeout"))) << qPrintable(options);
        }
    }
    // libpq prefers a connection option to the environment, so a default added here would override
    // the 5 seconds chosen there.
    qputenv("PGCONNECT_TIMEOUT", "5");
    EXPECT_FALSE(ServerConnectOptions(QStringLiteral("host=calls.office.example"), nullptr)
                     .contains(QLatin1String("connect_timeout")));
    // The environment belongs to the whole process, so the variable must not outlive this test.
    qunsetenv("PGCONNECT_TIMEOUT");
}

TEST(ServerConnectOptions, QuotesValuesAndRefusesPasswordsAndBadStrings)
{
    // After C++ unescaping the string holds \' inside the quotes, which libpq reads as the path /a
    // b/it's.crt. The result has to carry the same quotes and backslash.
    const QString spaced =
        ServerConnectOptions(QStringLiteral("host=localhost sslrootcert='/a b/it\\'s.crt'"), nullptr);
    EXPECT_TRUE(spaced.contains(QLatin1String("sslrootcert='/a b/it\\'s.crt'"))) << qPrintable(spaced);

    // In turn: a password as a key, one inside a URI, an unknown key, and a quote that is never
    // closed.
    for (const char* bad :
         {"host=db password=secret", "postgresql://anna:secret@db/calls", "host=db nonsense=1", "host='unterminated"}) {
        QString error;
        EXPECT_TRUE(ServerConnectOptions(QString::fromUtf8(bad), &error).isEmpty()) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
        EXPECT_FALSE(error.contains(QLatin1String("secret")))
            << "the message repeats no password: " << qPrintable(error);
    }
}

} // namespace
