#include "archive/CoreOnly.h"

#include "archive/SqliteStatement.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

namespace kp::archive {

sqlite3* SqliteHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(handle.data());
    return nullptr;
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

bool SqliteStatement::Prepare(sqlite3* db, const QString& sql)
{
    sqlite3_finalize(m_statement);
    m_statement = nullptr;
    m_db = db;
    m_failed = false;
    if (!db) {
        m_failed = true;
        return false;
    }
    const QByteArray text = sql.toUtf8();
    m_failed = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_statement, nullptr) != SQLITE_OK;
    return !m_failed;
}

void SqliteStatement::Bind(int place, qint64 value)
{
    if (m_statement && sqlite3_bind_int64(m_statement, place, value) != SQLITE_OK)
        m_failed = true;
}

void SqliteStatement::Bind(int place, QByteArrayView utf8)
{
    // Copied by SQLite: the bytes may go before the statement runs.
    if (m_statement &&
        sqlite3_bind_text(m_statement, place, utf8.data() ? utf8.data() : "", int(utf8.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK)
        m_failed = true;
}

bool SqliteStatement::Next()
{
    if (!m_statement || m_failed)
        return false;
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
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
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    m_failed = m_statement == nullptr;
}

qint64 SqliteStatement::Int(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QString SqliteStatement::Text(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column)) : QStringLiteral("");
}

int SqliteStatement::Changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

QString SqliteStatement::Error() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("not an SQLite database");
}

} // namespace kp::archive
