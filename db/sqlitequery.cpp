/*
 * Runs one prepared statement straight through SQLite's own interface: the statement is borrowed
 * from the database object, bound, stepped row by row and given back by the destructor. Bind
 * before the first next, and read columns only after next has returned true.
 */
#include "db/sqlitequery.h"

#include "db/connection.h"
#include "db/errors.h"

#include <sqlite3.h>

// m_kept is declared before m_statement, so its default is set before this call writes to it.
SqliteQuery::SqliteQuery(VeltDatabase& database, const QString& statement)
    : m_database(database), m_statement(database.takeSqliteStatement(statement, &m_kept))
{}

SqliteQuery::~SqliteQuery()
{
    // Runs before m_bound is destroyed, so the bound text outlives its use.
    m_database.giveBackSqliteStatement(m_statement, m_kept);
}

void SqliteQuery::check(int code)
{
    if (code != SQLITE_OK)
        throw EDatabaseError(m_database.sqliteFailureText(code));
}

void SqliteQuery::bind(int placeholder, qint64 value)
{
    check(sqlite3_bind_int64(m_statement, placeholder, value));
}

void SqliteQuery::bind(int placeholder, QStringView text)
{
    if (text.isNull()) { // as the driver binds a null string
        check(sqlite3_bind_null(m_statement, placeholder));
        return;
    }
    // Kept until the statement is reset, so that SQLite need not copy it.
    const QByteArray& utf8 = m_bound.emplace_back(text.toUtf8());
    // A growing m_bound moves the arrays but not their heap data, so earlier pointers stay good.
    check(sqlite3_bind_text(m_statement, placeholder, utf8.constData(), int(utf8.size()), SQLITE_STATIC));
}

bool SqliteQuery::next()
{
    // Counts one execution per run, however many rows follow.
    if (!m_started) {
        m_database.countExecuted();
        m_started = true;
    }
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    throw EDatabaseError(m_database.sqliteFailureText(code));
}

void SqliteQuery::run()
{
    while (next()) {
    }
}

bool SqliteQuery::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

bool SqliteQuery::isText(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_TEXT;
}

qint64 SqliteQuery::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QByteArrayView SqliteQuery::utf8(int column) const
{
    // The text must be fetched before its length, since fetching may convert the value.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return QByteArrayView(text, sqlite3_column_bytes(m_statement, column));
}

QString SqliteQuery::text(int column) const
{
    if (isNull(column))
        return {};
    return QString::fromUtf8(utf8(column));
}
