#pragma once

#include "util/installsettings.h"

#include <QSqlDatabase>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QSqlError;
class QSqlQuery;
class QueryWatchdog;
class StatementCache;
struct sqlite3;
struct sqlite3_stmt;

// The connection of one process (Database1). SQLite is opened in WAL mode with a busy timeout and
// the WIN1251 collation registered; PostgreSQL expects a WIN1251 database with collation C.
class VeltDatabase final
{
public:
    explicit VeltDatabase(const InstallationSettings& settings);
    ~VeltDatabase();
    VeltDatabase(const VeltDatabase&) = delete;
    VeltDatabase& operator=(const VeltDatabase&) = delete;

    // *error is worded for the user (what, which file or server, what to do) with the driver's text.
    bool open(QString* error);
    void close();
    bool isOpen() const;

    QSqlDatabase& sql() { return m_db; }
    InstallationSettings::Backend backend() const { return m_settings.backend; }
    const InstallationSettings& settings() const { return m_settings; }
    QString connectionName() const { return m_connectionName; }

    // Opens another connection to the same database under connectionName (for example for the
    // event alerter): same driver options, the collation registered on SQLite. The caller removes it
    // with QSqlDatabase::removeDatabase after dropping every handle to it.
    bool openSibling(const QString& connectionName, QString* error) const;

    // Runs one statement without a result; throws EDatabaseError with the server's text.
    void exec(const QString& statement);

    // A write transaction that is taken before the reads that decide a write, so that two programs
    // cannot both decide on the same state: BEGIN IMMEDIATE on SQLite; on PostgreSQL a transaction
    // holding the installation's advisory write lock. Rolled back unless committed. Not nestable.
    class WriteTransaction final
    {
    public:
        explicit WriteTransaction(VeltDatabase& database); // throws EDatabaseError
        ~WriteTransaction();
        WriteTransaction(const WriteTransaction&) = delete;
        WriteTransaction& operator=(const WriteTransaction&) = delete;

        void commit(); // throws EDatabaseError; the transaction is over either way
        void rollback();

    private:
        VeltDatabase& m_database;
        bool m_active = false;
    };

    bool inTransaction() const { return m_inTransaction; }

    // ---- Dependability: wording of failures, lost connections, bounded waits.

    // The database as the user knows it: "файл /srv/velt/velt.db" or "сервер host:5432, база velt".
    QString placeText() const;
    // What the user is told about a failed statement: in Russian, naming the database, with what to
    // do and the driver's own text as detail. A lost connection is noted (see connectionLost).
    QString failureText(const QSqlError& error);
    // The same for a statement that finds the connection closed (between a loss and its recovery).
    QString notConnectedText();
    // prepare and exec that wait at most the statement bound on a server that does not answer; both
    // throw EDatabaseError with failureText.
    void prepare(QSqlQuery& query, const QString& statement);
    void execute(QSqlQuery& query);
    // The next row of a query that ran; false after the last. A forward-only query's rows come from
    // PostgreSQL one by one as they are taken, so each wait for one is bounded as a statement's is,
    // and a failure on the way (a lost connection, a row the server cannot send) throws
    // EDatabaseError rather than passing for the end of the rows.
    bool next(QSqlQuery& query);
    void execute(QSqlQuery& query, const QString& statement);

    // The connection was found lost (a statement failed on it, or checkAlive saw it closed); cleared
    // by reconnect. onConnectionLost is called once for each loss.
    bool connectionLost() const { return m_lost; }
    std::function<void()> onConnectionLost;
    // Looks at the connection without waiting: on PostgreSQL reads what its socket holds, so a server
    // that closed it or a keepalive that failed shows at once. False (and noted) when it is lost.
    bool checkAlive();
    // The same for another connection (the event alerter's), reading nothing from it; it is not
    // noted here.
    static bool connectionAlive(const QSqlDatabase& db);
    // Opens the connection anew after a loss; statements prepared before are gone with it.
    bool reconnect(QString* error);
    // Closes a connection without waiting on its server, which may be frozen: on PostgreSQL the
    // session's farewell goes out only if the socket takes it at once, and no reply is awaited.
    static void closeWithoutWaiting(QSqlDatabase& db);
    // The socket of a PostgreSQL connection, -1 for any other.
    static int socketOf(const QSqlDatabase& db);

    // The longest a statement waits for a server that does not answer (15 s) and for a SQLite
    // database that another program holds (5 s). Set before open; tests shorten them.
    void setStatementBound(std::chrono::milliseconds bound) { m_statementBound = bound; }
    std::chrono::milliseconds statementBound() const { return m_statementBound; }
    void setBusyTimeout(std::chrono::milliseconds timeout) { m_busyTimeout = timeout; }
    std::chrono::milliseconds busyTimeout() const { return m_busyTimeout; }

    // The libpq connection options of every PostgreSQL connection: a dead server or a broken
    // network is an error within seconds.
    static QString postgresOptions();

    // Can the embedded database file be opened? A missing, empty, truncated or foreign file is
    // refused with the file named, before SQLite is let near it (SQLite would take an empty file
    // for a new database and write to it). Empty when the file looks sound.
    static QString checkSqliteFile(const QString& path);

    // What this connection sent, for the benchmarks and the tests of statement reuse: statements
    // prepared (on PostgreSQL each is a round trip) and statements executed through prepare/execute
    // and exec.
    struct StatementCounts
    {
        quint64 prepared = 0;
        quint64 executed = 0;
    };
    StatementCounts statementCounts() const { return m_counts; }

    // The SQLite connection's own handle, for the bulk reads that go past the driver (nullptr on
    // another backend or a closed connection); such a read counts itself with countExecuted.
    sqlite3* sqliteHandle() const;
    void countExecuted() { ++m_counts.executed; }
    // A statement of the SQLite connection prepared once and kept until the connection closes or
    // reconnects, for the reads and writes that go past the driver again and again; db/sqlitequery.h
    // takes and gives it back. While one is taken, the same text gets a statement of its own
    // (*kept false), finalized when given back. Throws EDatabaseError.
    sqlite3_stmt* takeSqliteStatement(const QString& statement, bool* kept);
    // Resets the statement and unbinds its values, so that it holds no snapshot between uses.
    void giveBackSqliteStatement(sqlite3_stmt* statement, bool kept);
    QString sqliteFailureText(int code);

private:
    friend class StatementCache;
    void attachCache(StatementCache* cache);
    void detachCache(StatementCache* cache);
    void clearCaches();
    // Frees prepared statements: on PostgreSQL each is a round trip, and together they wait at
    // most the statement bound on a server that does not answer.
    void freeStatements(const std::function<void()>& free);
    // Empties every cache that way, before the connection closes or reconnects.
    void dropStatements();

    static bool configure(QSqlDatabase& db, const InstallationSettings& settings, QString* error);
    QSqlDatabase makeConnection(const QString& name) const;
    int socket() const;
    void markLost();
    QString connectFailureText(const QSqlError& error) const;
    QString lostText() const;
    // Runs the statement (or the prepared query when statement is null) under the watchdog.
    bool run(QSqlQuery& query, const QString* statement);
    void tryExec(const QString& statement);

    InstallationSettings m_settings;
    QString m_connectionName;
    QSqlDatabase m_db;
    bool m_inTransaction = false;
    bool m_lost = false;
    QString m_heldFile; // the SQLite file this connection holds open, as the process-wide count knows it
    bool m_watchdogFired = false;
    std::chrono::milliseconds m_statementBound{15000};
    std::chrono::milliseconds m_busyTimeout{5000};
    std::unique_ptr<QueryWatchdog> m_watchdog;
    StatementCounts m_counts;
    std::vector<StatementCache*> m_caches;
    struct KeptStatement
    {
        QString statement;
        sqlite3_stmt* prepared = nullptr;
        bool taken = false;
    };
    std::vector<KeptStatement> m_kept;
    sqlite3* m_keptOn = nullptr; // the handle the kept statements belong to
    void finalizeKept();
};
