/*
 * Offers two clients of the same shape, one for each engine. A client owns its connection, and
 * prepare hands the caller a Statement, whose run returns rows as strings and whose exec returns a
 * count of changed rows. Statements borrow the connection and raise the client's counter through a
 * pointer, so they must not be run once their client is gone. A failed prepare, run or execute
 * ends the process, so callers have no errors to check.
 */
#pragma once

// The baselines' way to the database: the engines' own C clients, libsqlite3 and libpq, with
// statements prepared once and run with bound text parameters. No Qt SQL driver stands between a
// baseline and the engine, so the ratio against velt measures what velt adds. Rows come back as
// text (UTF-8 on both engines), which is what a baseline then paints.

#include "util/win1251.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace bench {

using TextRows = QList<QStringList>;

// exit does not unwind the stack, so the destructors of clients and statements held in local
// variables do not run after a failure.
[[noreturn]] inline void clientFail(const char* what, const std::string& why)
{
    std::fprintf(stderr, "baseline client: %s: %s\n", what, why.c_str());
    std::exit(1);
}

// Bound parameters as the engines take them: UTF-8 text.
inline std::vector<std::string> utf8(const QStringList& values)
{
    std::vector<std::string> out;
    out.reserve(size_t(values.size()));
    for (const QString& v : values)
        out.push_back(v.toStdString());
    return out;
}

class SqliteClient final
{
public:
    class Statement final
    {
    public:
        Statement(sqlite3* db, const std::string& sql, long* counter) : m_db(db), m_counter(counter)
        {
            // The persistent flag tells SQLite that the statement will be kept and reused. Only
            // the first statement in the text is compiled, as the pointer to the rest is not asked
            // for.
            if (sqlite3_prepare_v3(db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) !=
                SQLITE_OK)
                clientFail("prepare", sqlite3_errmsg(db) + (": " + sql));
        }
        ~Statement() { sqlite3_finalize(m_stmt); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        TextRows run(const QStringList& params = {})
        {
            bind(params);
            TextRows rows;
            const int columns = sqlite3_column_count(m_stmt);
            int rc;
            while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
                QStringList row;
                row.reserve(columns);
                for (int c = 0; c < columns; ++c) {
                    // The text is fetched before its byte count, because fetching may convert the
                    // value and so change its length. An SQL NULL gives a null pointer with length
                    // 0 and ends as a null QString.
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, c));
                    row << QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, c));
                }
                rows << row;
            }
            finish(rc);
            return rows;
        }
        // A statement that returns nothing (an insert, a delete); the rows it changed.
        long exec(const QStringList& params = {})
        {
            bind(params);
            int rc;
            // Rows that the statement yields are stepped over and dropped, since it has taken full
            // effect only at SQLITE_DONE.
            while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
            }
            finish(rc);
            // SQLite keeps this count from the latest insert, update or delete on the connection;
            // after another kind of statement it is still the older figure.
            return sqlite3_changes(m_db);
        }

    private:
        // The reset has to come first, since SQLite refuses to bind to a statement in mid-run.
        // Clearing then makes a parameter left out of this call NULL instead of its value from the
        // last one.
        void bind(const QStringList& params)
        {
            ++*m_counter;
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
            for (int i = 0; i < params.size(); ++i) {
                const QByteArray text = params.at(i).toUtf8();
                // SQLite numbers parameters from 1. It must take its own copy, because text is
                // destroyed at the end of each turn of the loop. A null QString is bound as empty
                // text, not as NULL.
                sqlite3_bind_text(m_stmt, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            }
        }
        void finish(int rc)
        {
            if (rc != SQLITE_DONE)
                clientFail("step", sqlite3_errmsg(m_db));
            // Ends the statement's run, so that it does not hold a read transaction open until it
            // is used again.
            sqlite3_reset(m_stmt);
        }
        sqlite3* m_db;
        sqlite3_stmt* m_stmt = nullptr;
        // Points at the client's m_statements; the client cannot be copied, so the two stay tied
        // together.
        long* m_counter;
    };

    // The register's file, with the collation its key columns are declared with and the journal
    // velt opens it with.
    explicit SqliteClient(const QString& path)
    {
        // Without the create flag a missing file is an error instead of a new, empty database. A
        // failed open can still leave a handle, which then carries the message.
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            clientFail("open", m_db ? sqlite3_errmsg(m_db) : "out of memory");
        // A collation belongs to the connection, not to the file, so it must be registered before
        // any statement that needs it is prepared.
        sqlite3_create_collation_v2(m_db, "WIN1251", SQLITE_UTF8, nullptr, &compare, nullptr);
        execute("PRAGMA journal_mode=WAL");
        execute("PRAGMA synchronous=NORMAL");
    }
    ~SqliteClient() { sqlite3_close_v2(m_db); }
    SqliteClient(const SqliteClient&) = delete;
    SqliteClient& operator=(const SqliteClient&) = delete;

    // Preparing is not counted here, unlike in PgClient, where it costs a round trip.
    std::unique_ptr<Statement> prepare(const QString& sql)
    {
        return std::make_unique<Statement>(m_db, sql.toStdString(), &m_statements);
    }
    void execute(const char* sql)
    {
        char* message = nullptr;
        ++m_statements;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            // The message is SQLite's own allocation, so it is copied before being released with
            // sqlite3_free.
            const std::string why = message ? message : "?";
            sqlite3_free(message);
            clientFail(sql, why);
        }
    }
    // Statements sent since the client was made.
    long statements() const { return m_statements; }
    sqlite3* handle() const { return m_db; }

private:
    // Lengths are in bytes and the text need not end in a zero. The order must match the one the
    // indexes were built with, or lookups through them miss rows.
    static int compare(void*, int la, const void* a, int lb, const void* b)
    {
        return win1251::compare(QString::fromUtf8(static_cast<const char*>(a), la),
                                QString::fromUtf8(static_cast<const char*>(b), lb));
    }
    sqlite3* m_db = nullptr;
    long m_statements = 0;
};

class PgClient final
{
public:
    // Names a statement kept by the server. There is no destructor to release it, so it lasts
    // until the connection closes.
    class Statement final
    {
    public:
        Statement(PGconn* conn, std::string name, const std::string& sql, long* counter)
            : m_conn(conn), m_name(std::move(name)), m_counter(counter)
        {
            // No parameter types are given, so the server infers each from its place in the SQL,
            // and text values can meet numeric columns.
            PGresult* r = PQprepare(conn, m_name.c_str(), sql.c_str(), 0, nullptr);
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            if (!ok)
                clientFail("prepare", PQerrorMessage(conn) + (": " + sql));
        }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        TextRows run(const QStringList& params = {})
        {
            PGresult* r = send(params, PGRES_TUPLES_OK);
            TextRows rows;
            const int n = PQntuples(r), columns = PQnfields(r);
            rows.reserve(n);
            for (int i = 0; i < n; ++i) {
                QStringList row;
                row.reserve(columns);
                // An SQL NULL arrives as an empty string.
                for (int c = 0; c < columns; ++c)
                    row << QString::fromUtf8(PQgetvalue(r, i, c), PQgetlength(r, i, c));
                rows << row;
            }
            PQclear(r);
            return rows;
        }
        long exec(const QStringList& params = {})
        {
            // A statement that returns rows ends the process here, while SqliteClient's exec
            // accepts one.
            PGresult* r = send(params, PGRES_COMMAND_OK);
            // For a command without a row count libpq gives an empty string, which atol turns into
            // 0.
            const long changed = std::atol(PQcmdTuples(r));
            PQclear(r);
            return changed;
        }

    private:
        // The caller owns the result and must clear it. On an unexpected status the message is
        // copied first, because it is part of the result.
        PGresult* send(const QStringList& params, ExecStatusType expected)
        {
            ++*m_counter;
            // Must outlive the call below, as pointers only refers into these strings.
            const std::vector<std::string> values = utf8(params);
            std::vector<const char*> pointers;
            pointers.reserve(values.size());
            for (const std::string& v : values)
                pointers.push_back(v.c_str());
            PGresult* r = PQexecPrepared(m_conn, m_name.c_str(), int(pointers.size()), pointers.data(), nullptr,
                                         nullptr, 0);
            if (PQresultStatus(r) != expected) {
                const std::string why = PQresultErrorMessage(r);
                PQclear(r);
                clientFail(m_name.c_str(), why);
            }
            return r;
        }
        PGconn* m_conn;
        std::string m_name;
        long* m_counter;
    };

    // The bench server (scripts/pg-test-server) at host:port, database `database`, talking UTF-8.
    PgClient(const QString& host, int port, const QString& user, const QString& database)
    {
        // Named variables keep the converted strings alive until the connection call has read the
        // pointers to them.
        const std::string h = host.toStdString(), p = std::to_string(port), u = user.toStdString(),
                          d = database.toStdString();
        const char* keys[] = {"host", "port", "user", "dbname", "client_encoding", nullptr};
        const char* values[] = {h.c_str(), p.c_str(), u.c_str(), d.c_str(), "UTF8", nullptr};
        m_conn = PQconnectdbParams(keys, values, 0);
        if (PQstatus(m_conn) != CONNECTION_OK)
            clientFail("connect", PQerrorMessage(m_conn));
    }
    ~PgClient() { PQfinish(m_conn); }
    PgClient(const PgClient&) = delete;
    PgClient& operator=(const PgClient&) = delete;

    std::unique_ptr<Statement> prepare(const QString& sql)
    {
        // PostgreSQL numbers its parameters; the baselines write them as velt does, with '?'.
        QString numbered;
        int n = 0;
        // "a = ? AND b = ?" becomes "a = $1 AND b = $2". Quotes are not recognised, so a question
        // mark inside a literal would be numbered too.
        for (const QChar c : sql)
            numbered += c == u'?' ? QStringLiteral("$%1").arg(++n) : QString(c);
        ++m_statements; // the prepare is a round trip of its own
        // The names run s1, s2 and so on and are not reused, so statements on one connection do
        // not collide. One prepare and three runs add 4 to the counter.
        return std::make_unique<Statement>(m_conn, "s" + std::to_string(++m_prepared), numbered.toStdString(),
                                           &m_statements);
    }
    void execute(const char* sql)
    {
        ++m_statements;
        // Several statements in one string go out together and count as one; PQexec returns only
        // the last result.
        PGresult* r = PQexec(m_conn, sql);
        const ExecStatusType status = PQresultStatus(r);
        const std::string why = PQresultErrorMessage(r);
        PQclear(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            clientFail(sql, why);
    }
    long statements() const { return m_statements; }
    PGconn* handle() const { return m_conn; }

private:
    PGconn* m_conn = nullptr;
    int m_prepared = 0;
    long m_statements = 0;
};

} // namespace bench
