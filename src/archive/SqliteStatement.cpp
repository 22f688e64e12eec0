/*
 * Runs prepared statements on SQLite's C interface over a connection that Qt's driver opened.
 * SqliteHandle takes the raw connection out of the QSqlDatabase, Prepare compiles the text on it,
 * and each execution then goes through Bind, Next or Run, the column readers and Reset. The SQLite
 * calls go through one process-wide table of function pointers. The first error is held in
 * m_failed, which keeps Next from stepping until Reset or another Prepare.
 */
#include "archive/CoreOnly.h"

#include "archive/SqliteStatement.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <dlfcn.h>
#include <sqlite3.h>

#include <atomic>
#include <mutex>

namespace kp::archive {
namespace {

// SQLite's functions, from the library Qt's driver loaded (never a second
// copy, and none at start-up: the program maps libsqlite3 with the driver,
// on the archive's first use). Looked up once that library is there.
struct Api {
    decltype(&sqlite3_prepare_v2) prepare = nullptr;
    decltype(&sqlite3_finalize) finalize = nullptr;
    decltype(&sqlite3_bind_int64) bindInt64 = nullptr;
    decltype(&sqlite3_bind_text) bindText = nullptr;
    decltype(&sqlite3_step) step = nullptr;
    decltype(&sqlite3_reset) reset = nullptr;
    decltype(&sqlite3_clear_bindings) clearBindings = nullptr;
    decltype(&sqlite3_column_int64) columnInt64 = nullptr;
    decltype(&sqlite3_column_text) columnText = nullptr;
    decltype(&sqlite3_column_bytes) columnBytes = nullptr;
    decltype(&sqlite3_changes) changes = nullptr;
    decltype(&sqlite3_errmsg) errmsg = nullptr;
    decltype(&sqlite3_interrupt) interrupt = nullptr;
    bool ready = false;
};

template<typename Function> bool Resolve(void* library, const char* name, Function* function)
{
    *function = reinterpret_cast<Function>(::dlsym(library, name));
    return *function != nullptr;
}

// The release store on `ready` pairs with this function's acquire load, so a thread that sees true
// also sees the filled table and skips the mutex. A failed lookup is not remembered: a call made
// before the driver has loaded the library leaves later calls free to try again.
const Api& Sqlite()
{
    static Api api;
    static std::atomic<bool> ready{false};
    if (ready.load(std::memory_order_acquire))
        return api;
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    if (api.ready)
        return api;
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so null means that
    // the driver has not loaded it yet.
    void* library = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return api;
    Api found;
    found.ready = Resolve(library, "sqlite3_prepare_v2", &found.prepare) &&
        Resolve(library, "sqlite3_finalize", &found.finalize) &&
        Resolve(library, "sqlite3_bind_int64", &found.bindInt64) &&
        Resolve(library, "sqlite3_bind_text", &found.bindText) && Resolve(library, "sqlite3_step", &found.step) &&
        Resolve(library, "sqlite3_reset", &found.reset) &&
        Resolve(library, "sqlite3_clear_bindings", &found.clearBindings) &&
        Resolve(library, "sqlite3_column_int64", &found.columnInt64) &&
        Resolve(library, "sqlite3_column_text", &found.columnText) &&
        Resolve(library, "sqlite3_column_bytes", &found.columnBytes) &&
        Resolve(library, "sqlite3_changes", &found.changes) && Resolve(library, "sqlite3_errmsg", &found.errmsg) &&
        Resolve(library, "sqlite3_interrupt", &found.interrupt);
    // The driver keeps the library loaded for the program's life.
    ::dlclose(library);
    if (found.ready) {
        api = found;
        ready.store(true, std::memory_order_release);
    }
    return api;
}

} // namespace

// The caller must keep the connection open until this returns.
void SqliteInterrupt(sqlite3* db)
{
    if (db && Sqlite().ready)
        Sqlite().interrupt(db);
}

sqlite3* SqliteHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The type name is checked before the cast because each driver puts its own kind of handle in
    // the variant. data() points at the stored pointer, hence the extra dereference.
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0 && Sqlite().ready)
        return *static_cast<sqlite3* const*>(handle.data());
    return nullptr;
}

SqliteStatement::~SqliteStatement()
{
    if (m_statement)
        Sqlite().finalize(m_statement);
}

bool SqliteStatement::Prepare(sqlite3* db, const QString& sql)
{
    if (m_statement)
        Sqlite().finalize(m_statement);
    m_statement = nullptr;
    m_db = db;
    m_failed = false;
    if (!db || !Sqlite().ready) {
        m_failed = true;
        return false;
    }
    const QByteArray text = sql.toUtf8();
    // The length is in bytes of UTF-8, not in characters. With no tail pointer asked for, only the
    // first statement in `sql` is compiled and the rest goes unnoticed.
    m_failed = Sqlite().prepare(db, text.constData(), int(text.size()), &m_statement, nullptr) != SQLITE_OK;
    return !m_failed;
}

void SqliteStatement::Bind(int place, qint64 value)
{
    // A failed bind is remembered, so that Next does not run the statement with a value missing.
    if (m_statement && Sqlite().bindInt64(m_statement, place, value) != SQLITE_OK)
        m_failed = true;
}

// SQLite binds NULL when it is given a null pointer, so a view without data gets a non-null one
// along with its size of 0.
void SqliteStatement::Bind(int place, QByteArrayView utf8)
{
    // Copied by SQLite: the bytes may go before the statement runs.
    if (m_statement &&
        Sqlite().bindText(m_statement, place, utf8.data() ? utf8.data() : "", int(utf8.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK)
        m_failed = true;
}

bool SqliteStatement::Next()
{
    if (!m_statement || m_failed)
        return false;
    const int result = Sqlite().step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    // SQLITE_DONE is the normal end; every other code, such as busy or interrupted, is a failure.
    // After the end, call Reset before Next, since SQLite would otherwise start the statement
    // over.
    m_failed = result != SQLITE_DONE;
    return false;
}

bool SqliteStatement::Run()
{
    while (Next()) { }
    return !m_failed;
}

void SqliteStatement::Reset()
{
    if (m_statement) {
        Sqlite().reset(m_statement);
        // sqlite3_reset keeps the bound values, so they are cleared separately: a place not bound
        // again holds NULL, not the previous run's value.
        Sqlite().clearBindings(m_statement);
    }
    // A reset clears an earlier error but does not make an unprepared statement usable.
    m_failed = m_statement == nullptr;
}

// Columns count from 0, unlike the places of Bind. Valid only while the last Next returned true.
qint64 SqliteStatement::Int(int column) const
{
    return Sqlite().columnInt64(m_statement, column);
}

QString SqliteStatement::Text(int column) const
{
    // The text is fetched before its size: columnText may convert the value to UTF-8, and
    // columnBytes then counts the converted bytes.
    const auto* text = reinterpret_cast<const char*>(Sqlite().columnText(m_statement, column));
    return text ? QString::fromUtf8(text, Sqlite().columnBytes(m_statement, column)) : QStringLiteral("");
}

int SqliteStatement::Changes() const
{
    // SQLite counts changes per connection, so read this before another statement writes on the
    // same one.
    return m_db ? Sqlite().changes(m_db) : 0;
}

QString SqliteStatement::Error() const
{
    return m_db ? QString::fromUtf8(Sqlite().errmsg(m_db)) : QStringLiteral("not an SQLite database");
}

} // namespace kp::archive
