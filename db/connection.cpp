/*
 * Holds one connection to the installation's database, SQLite or PostgreSQL, and turns what goes
 * wrong on it into Russian advice for the user. open() checks the SQLite file beforehand and
 * configure() sets up the session afterwards; exec(), execute() and tryExec() then go through
 * run(), where a watchdog bounds the wait on a PostgreSQL socket. failureText() classifies an
 * error and, when the connection is gone, sets m_lost and calls onConnectionLost before the
 * exception is thrown. reconnect() later opens the same named connection again. Prepared
 * statements belong to one session, so they are dropped before it is closed or replaced.
 */
#include "db/connection.h"

#include "db/errors.h"
#include "db/querywatchdog.h"
#include "db/schema.h"
#include "db/statementcache.h"
#include "db/win1251collation.h"
#include "util/win1251.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Qt registers connections by name for the whole process, and adding a name twice replaces the
// first connection. The counter gives each VeltDatabase a name of its own: velt-0, velt-1 and so
// on.
QAtomicInt connectionCounter;

// The server's or SQLite's own message is preferred; Qt's combined text stands in when the driver
// passed none on.
QString errorText(const QSqlError& error)
{
    const QString server = error.databaseText().trimmed();
    return server.isEmpty() ? error.text().trimmed() : server;
}

// Null for SQLite and for a connection without a driver, so callers also use it to ask whether
// this is PostgreSQL. The pointer belongs to the Qt driver: it must not be finished here, nor kept
// past a close or a new open.
PGconn* pgConnection(const QSqlDatabase& db)
{
    if (!db.isValid() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // The driver registers the handle under libpq's struct name.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    // The variant holds the pointer itself, so constData() is the address of a pointer and is read
    // through once.
    return *static_cast<PGconn* const*>(handle.constData());
}

// The driver's own words, kept under the Russian text for whoever has to look into it.
QString withDetail(const QString& text, const QString& detail)
{
    if (detail.isEmpty())
        return text;
    return text + u"\n\nСообщение драйвера: "_s + detail;
}

// The kinds of failure that get advice of their own. sqliteFailure() never answers Lost, and for
// PostgreSQL failureText() tells only Lost from Other.
enum class Failure
{
    Lost,
    Busy,
    Damaged,
    ReadOnly,
    Full,
    Io,
    Other
};

// Goes by the numeric code first and searches the message only when the code is missing or not one
// of those listed.
Failure sqliteFailure(const QSqlError& error)
{
    bool ok = false;
    // SQLite may report an extended code, whose low byte is the primary one: 517
    // (SQLITE_BUSY_SNAPSHOT) & 0xFF is 5, SQLITE_BUSY. An empty code leaves ok false and sends the
    // decision to the message text.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xFF;
    const QString text = errorText(error);
    if (ok) {
        switch (code) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return Failure::Busy;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return Failure::Damaged;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return Failure::ReadOnly;
        case SQLITE_FULL:
            return Failure::Full;
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
            return Failure::Io;
        default:
            break;
        }
    }
    if (text.contains(u"database is locked"_s) || text.contains(u"database table is locked"_s))
        return Failure::Busy;
    if (text.contains(u"not a database"_s) || text.contains(u"malformed"_s))
        return Failure::Damaged;
    return Failure::Other;
}

bool pgLostState(const QString& sqlState)
{
    // Class 08 is the connection's, 57P01-57P03 the server going down or not yet up.
    return sqlState.startsWith(u"08"_s) || sqlState == u"57P01"_s || sqlState == u"57P02"_s || sqlState == u"57P03"_s;
}

// WAL and SQLite's locks do not work over network file systems.
bool onNetworkFileSystem(const QString& path)
{
    struct statfs info
    {
    };
    // The folder is asked, not the file, because open() calls this before a new database file
    // exists.
    const QByteArray folder = QFileInfo(path).absolutePath().toLocal8Bit();
    // A folder that cannot be examined counts as local; the opening that follows then reports what
    // is wrong with it.
    if (statfs(folder.constData(), &info) != 0)
        return false;
    // The CIFS and SMB2 numbers have the top bit of 32 set, so where f_type is a signed 32-bit
    // type they would compare as negative without the cast.
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
        return true;
    default:
        return false;
    }
}

// SQLite files that connections of this process hold open, with how many. POSIX drops every lock
// that a process holds on a file when it closes any descriptor of it; SQLite guards its own
// descriptors against that, but reading such a file's header anew would leave the open connections
// without their locks, and another program could then checkpoint and delete the write-ahead log
// under them. The file was checked when its first connection opened.
QMutex openSqliteMutex;
// Guarded by openSqliteMutex and keyed by sqliteKey(). A file that nobody holds has no entry,
// which reads as 0.
QHash<QString, int> openSqliteFiles;

// Resolves links and relative parts, so that two spellings of one file share one count.
// canonicalFilePath() is empty for a file that does not exist; the absolute path serves then.
QString sqliteKey(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}

bool sqliteFileHeldOpen(const QString& key)
{
    const QMutexLocker lock(&openSqliteMutex);
    return openSqliteFiles.value(key) > 0;
}

// change is +1 after an opening and -1 at the close. With two databases on one file the count goes
// 1, 2 and, after the first close, 1: the file still counts as held until the second one closes.
void holdSqliteFile(const QString& key, int change)
{
    const QMutexLocker lock(&openSqliteMutex);
    const int count = openSqliteFiles.value(key) + change;
    if (count > 0)
        openSqliteFiles.insert(key, count);
    else
        openSqliteFiles.remove(key);
}

// For the setup of a connection that may not be m_db: it goes past run(), so there is no watchdog,
// no counting and no note of a loss.
bool execOn(QSqlDatabase& db, const QString& statement, QString* error)
{
    QSqlQuery query(db);
    if (query.exec(statement))
        return true;
    if (error)
        *error = errorText(query.lastError());
    return false;
}

} // namespace

VeltDatabase::VeltDatabase(const InstallationSettings& settings)
    : m_settings(settings), m_connectionName(u"velt-%1"_s.arg(connectionCounter.fetchAndAddRelaxed(1)))
{}

// close() comes first because it still empties the attached caches. A cache may outlive the
// database, so its back pointer is then set to null.
VeltDatabase::~VeltDatabase()
{
    close();
    for (StatementCache* cache : m_caches)
        cache->m_database = nullptr;
}

// The list does not own the caches. One that goes away before the database must detach itself, or
// clearCaches() and the destructor would write through a dangling pointer.
void VeltDatabase::attachCache(StatementCache* cache)
{
    m_caches.push_back(cache);
}

void VeltDatabase::detachCache(StatementCache* cache)
{
    std::erase(m_caches, cache);
}

// Empties the caches but leaves them attached, so they can serve the next session after a
// reconnect().
void VeltDatabase::clearCaches()
{
    for (StatementCache* cache : m_caches)
        cache->m_entries.clear();
}

// Registers and describes the connection under `name` without opening it. Whoever asked for the
// name has to remove it from Qt's registry again.
QSqlDatabase VeltDatabase::makeConnection(const QString& name) const
{
    if (m_settings.backend == InstallationSettings::Backend::SQLite) {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(m_settings.sqlitePath);
        // SQLite itself keeps trying for this many milliseconds before it reports a busy database;
        // failureText() names the same span in seconds.
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(m_busyTimeout.count()) +
                             (m_settings.sqliteReadOnly ? u";QSQLITE_OPEN_READONLY"_s : QString()));
        return db;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
    db.setHostName(m_settings.pgHost);
    db.setPort(m_settings.pgPort);
    db.setDatabaseName(m_settings.pgDatabase);
    db.setUserName(m_settings.dbUser);
    db.setPassword(m_settings.dbPassword);
    db.setConnectOptions(postgresOptions());
    return db;
}

// A peer that vanishes from an idle connection is thus noticed after about 5 + 3 × 2 = 11 s.
// connect_timeout matters because opening a connection runs without the watchdog.
QString VeltDatabase::postgresOptions()
{
    // Keepalives find a dead peer on an idle connection (5 s idle, then 3 probes 2 s apart);
    // tcp_user_timeout ends a send that nobody acknowledges after 10 s.
    return u"connect_timeout=10;keepalives=1;keepalives_idle=5;keepalives_interval=2;keepalives_count=3;"
           "tcp_user_timeout=10000"_s;
}

// Null unless this is an open SQLite connection. The handle is the driver's, so it is asked for
// anew at each use and not closed here.
sqlite3* VeltDatabase::sqliteHandle() const
{
    if (m_settings.backend != InstallationSettings::Backend::SQLite || !isOpen())
        return nullptr;
    const QVariant handle = m_db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

// Has to run on each newly opened connection, the main one, a sibling or a reconnected one, before
// any other statement. On failure the connection is left open, and the caller closes it.
bool VeltDatabase::configure(QSqlDatabase& db, const InstallationSettings& settings, QString* error)
{
    if (settings.backend == InstallationSettings::Backend::SQLite) {
        const QVariant handle = db.driver()->handle();
        if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
            if (error)
                *error = u"The SQLite driver gives no connection handle"_s;
            return false;
        }
        sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
        // SQLite keeps a collation's name in the schema but its function only in the connection.
        // Without this call, statements that need a column or index with that collation would
        // fail, reads included, which is why it comes before the read-only exit.
        if (sqlite3_create_collation_v2(connection, kWin1251CollationName, SQLITE_UTF8, nullptr, &win1251Collation,
                                        nullptr) != SQLITE_OK) {
            if (error)
                *error = QString::fromUtf8(sqlite3_errmsg(connection));
            return false;
        }
        // Switching the journal mode writes to the database file, which a read-only connection
        // cannot do.
        if (settings.sqliteReadOnly)
            return true;
        // WAL mode is recorded in the file, while synchronous applies to this connection alone and
        // has to be set each time. With WAL, NORMAL may lose the last commits in a power cut but
        // keeps the database consistent.
        return execOn(db, u"PRAGMA journal_mode=WAL"_s, error) && execOn(db, u"PRAGMA synchronous=NORMAL"_s, error);
    }
    // Key order is Windows-1251 byte order only in such a database (the columns carry collation C).
    QSqlQuery query(db);
    if (!query.exec(u"SHOW server_encoding"_s) || !query.next()) {
        if (error)
            *error = errorText(query.lastError());
        return false;
    }
    const QString encoding = query.value(0).toString();
    if (encoding != u"WIN1251"_s) {
        if (error)
            *error = u"База данных %1 на сервере %2:%3 создана в кодировке %4, а velt нужна база в кодировке "
                     "WIN1251. Создайте базу заново (CREATE DATABASE ... ENCODING 'WIN1251') и выполните velt-admin "
                     "init."_s.arg(db.databaseName(), db.hostName(), QString::number(db.port()), encoding);
        return false;
    }
    return true;
}

// Does nothing when already open. On failure no connection stays behind, and the reason goes to
// *error if the caller gave one. For SQLite the file is checked or made before the driver sees the
// path, as the driver would create a missing file with the default mode.
bool VeltDatabase::open(QString* error)
{
    if (isOpen())
        return true;
    if (m_settings.backend == InstallationSettings::Backend::SQLite) {
        const QString& path = m_settings.sqlitePath;
        if (path.isEmpty()) {
            if (error)
                *error = u"Не задан файл базы данных. Укажите его в velt.conf (velt-admin check)."_s;
            return false;
        }
        if (onNetworkFileSystem(path)) {
            if (error)
                *error = u"Файл базы данных %1 лежит в сетевой папке, где SQLite не может надёжно работать. "
                         "Перенесите его на локальный диск, а для нескольких компьютеров используйте "
                         "PostgreSQL."_s.arg(path);
            return false;
        }
        if (QFileInfo::exists(path)) {
            const QString problem = sqliteFileHeldOpen(sqliteKey(path)) ? QString() : checkSqliteFile(path);
            if (!problem.isEmpty()) {
                if (error)
                    *error = problem;
                return false;
            }
        } else {
            // The file holds the password hashes: it is made readable by its owner only, and SQLite
            // gives its -wal and -shm files the mode of the database file.
            const QByteArray native = QFile::encodeName(path);
            // O_EXCL makes this fail if something has appeared at the path since the exists()
            // test, or if a dangling link stands there. The new file has 0 bytes, which SQLite
            // takes for a new database; checkSqliteFile() would refuse it, but is not called on
            // this branch.
            const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) {
                if (error)
                    *error = u"Файл базы данных %1 не удаётся создать: %2. Проверьте права на папку."_s.arg(
                        path, QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
            ::close(fd);
        }
    }
    m_db = makeConnection(m_connectionName);
    if (!m_db.open()) {
        if (error)
            *error = connectFailureText(m_db.lastError());
        close();
        return false;
    }
    if (!configure(m_db, m_settings, error)) {
        close();
        return false;
    }
    if (m_settings.backend == InstallationSettings::Backend::SQLite) {
        // Counted only once the setup has succeeded, so the close() calls above find m_heldFile
        // empty and take nothing off. The key is remembered because the path may resolve
        // differently by the time of the close, and the -1 must reach the entry that got the +1.
        m_heldFile = sqliteKey(m_settings.sqlitePath);
        holdSqliteFile(m_heldFile, +1);
    }
    return true;
}

// Opens a further connection with the same settings and leaves m_db and the loss flag alone. The
// name stays registered with Qt after success and failure alike, so the caller removes it. Qt
// allows a connection to be used only in the thread that made it, so a worker thread must call
// this itself.
bool VeltDatabase::openSibling(const QString& connectionName, QString* error) const
{
    QSqlDatabase db = makeConnection(connectionName);
    if (!db.open()) {
        if (error)
            *error = connectFailureText(db.lastError());
        return false;
    }
    if (!configure(db, m_settings, error)) {
        closeWithoutWaiting(db);
        return false;
    }
    return true;
}

// Freeing a prepared statement on PostgreSQL sends a command to the server and waits for the
// answer, which a dead connection would never give; hence the watchdog. SQLite has no socket and
// runs `free` directly.
void VeltDatabase::freeStatements(const std::function<void()>& free)
{
    const int fd = m_settings.backend == InstallationSettings::Backend::PostgreSQL ? socket() : -1;
    if (fd < 0) {
        free();
        return;
    }
    if (!m_watchdog)
        m_watchdog = std::make_unique<QueryWatchdog>();
    m_watchdog->arm(fd, m_statementBound);
    free();
    if (m_watchdog->disarm())
        m_watchdogFired = true;
}

// Pointers that callers still hold become invalid here; giveBackSqliteStatement() copes, as it no
// longer finds them in m_kept.
void VeltDatabase::finalizeKept()
{
    for (KeptStatement& kept : m_kept)
        sqlite3_finalize(kept.prepared);
    m_kept.clear();
    m_keptOn = nullptr;
}

// Lends out a prepared statement for this text; it must come back through
// giveBackSqliteStatement() with the same *kept. The first request for a text prepares and keeps
// it, and a later one reuses it. A request made while the kept one is still lent out, as in a
// nested loop over the same query, gets a statement of its own with *kept false, since two users
// of one statement would reset each other's cursor.
sqlite3_stmt* VeltDatabase::takeSqliteStatement(const QString& statement, bool* kept)
{
    sqlite3* connection = sqliteHandle();
    if (!connection)
        throw EDatabaseError(notConnectedText());
    // Closing and reconnecting finalize them first; a handle that changed some other way must not
    // be given a statement of the old one.
    if (connection != m_keptOn) {
        finalizeKept();
        m_keptOn = connection;
    }
    auto found =
        std::find_if(m_kept.begin(), m_kept.end(), [&](const KeptStatement& k) { return k.statement == statement; });
    if (found != m_kept.end() && !found->taken) {
        found->taken = true;
        *kept = true;
        return found->prepared;
    }
    ++m_counts.prepared;
    const QByteArray text = statement.toUtf8();
    sqlite3_stmt* prepared = nullptr;
    // The persistent flag tells SQLite that the statement will live long, so it does not tie up
    // the small lookaside memory. A one-off second copy goes without it.
    const int code = sqlite3_prepare_v3(connection, text.constData(), int(text.size()),
                                        found == m_kept.end() ? SQLITE_PREPARE_PERSISTENT : 0, &prepared, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(prepared);
        throw EDatabaseError(sqliteFailureText(code));
    }
    *kept = found == m_kept.end();
    if (*kept)
        m_kept.push_back({statement, prepared, true});
    return prepared;
}

// Finalizes a one-off statement and makes a kept one ready for the next user.
void VeltDatabase::giveBackSqliteStatement(sqlite3_stmt* statement, bool kept)
{
    if (!kept) {
        sqlite3_finalize(statement);
        return;
    }
    // One the connection finalized meanwhile, closing, is not touched.
    for (KeptStatement& k : m_kept) {
        // Only the address is compared, so a pointer that finalizeKept() has already freed is
        // never followed.
        if (k.prepared == statement) {
            // The reset ends the read the statement may still hold open, which would otherwise
            // stop a checkpoint from completing. It leaves the bound values in place, so those are
            // cleared separately.
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
            k.taken = false;
            return;
        }
    }
}

// Wraps a result code of the direct sqlite3 calls in a QSqlError, so that it is classified and
// worded like an error of the Qt driver. Call it straight after the failure: the next call on the
// connection may overwrite its message.
QString VeltDatabase::sqliteFailureText(int code)
{
    sqlite3* connection = sqliteHandle();
    const QString message = connection ? QString::fromUtf8(sqlite3_errmsg(connection)) : QString();
    return failureText(
        QSqlError(u"Unable to execute statement"_s, message, QSqlError::StatementError, QString::number(code)));
}

// Must run while the old handle is still open, so close() and reconnect() both start with it. With
// no cache attached the watchdog is not armed.
void VeltDatabase::dropStatements()
{
    // A statement left unfinalized would keep the file open after the driver closes its handle.
    finalizeKept();
    if (!m_caches.empty())
        freeStatements([this] { clearCaches(); });
}

// For SQLite, and for a PostgreSQL connection already known to be broken, this is a plain close.
void VeltDatabase::closeWithoutWaiting(QSqlDatabase& db)
{
    // PQfinish writes its Terminate message and closes the socket; it waits for no reply, but in
    // libpq's blocking mode it would wait for room to write. Between statements a connection has
    // nothing left unsent, so the switch itself writes nothing.
    if (PGconn* connection = pgConnection(db); connection && PQstatus(connection) == CONNECTION_OK)
        PQsetnonblocking(connection, 1);
    db.close();
}

// May be called again, or on a database that never opened: each step first checks whether it has
// something to undo.
void VeltDatabase::close()
{
    if (!m_heldFile.isEmpty()) {
        holdSqliteFile(m_heldFile, -1);
        m_heldFile.clear();
    }
    dropStatements();
    if (m_db.isValid()) {
        closeWithoutWaiting(m_db);
        // removeDatabase() needs the last QSqlDatabase copy gone, or Qt warns that the connection
        // is still in use. The invalid m_db also marks a close on purpose: checkAlive() and
        // notConnectedText() take a valid but closed one for a loss.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
    m_inTransaction = false;
    m_watchdogFired = false; // a give-up while closing belongs to no later statement
}

// This is the driver's own flag. A server that died in silence still counts as open until a
// statement or one of the alive checks finds out.
bool VeltDatabase::isOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

void VeltDatabase::exec(const QString& statement)
{
    if (!isOpen())
        throw EDatabaseError(notConnectedText());
    QSqlQuery query(m_db);
    execute(query, statement);
}

// Takes the write lock at once, so a busy database is reported here and not halfway through the
// changes. m_inTransaction is set only when that has succeeded; a second transaction on the same
// database object is refused.
VeltDatabase::WriteTransaction::WriteTransaction(VeltDatabase& database) : m_database(database)
{
    if (database.m_inTransaction)
        throw EDatabaseError(u"A write transaction is already running"_s);
    if (database.backend() == InstallationSettings::Backend::SQLite) {
        database.exec(u"BEGIN IMMEDIATE"_s);
    } else {
        // A plain BEGIN locks nothing, so writers queue on an advisory lock, which PostgreSQL
        // releases at COMMIT or ROLLBACK. The destructor does not run when a constructor throws,
        // so the catch has to end the begun transaction itself.
        database.exec(u"BEGIN"_s);
        try {
            // One lock for the whole installation, as SQLite's write lock is one per database.
            database.exec(u"SELECT pg_advisory_xact_lock(1447382100)"_s);
        } catch (...) {
            database.tryExec(u"ROLLBACK"_s);
            throw;
        }
    }
    database.m_inTransaction = true;
    m_active = true;
}

// Leaving the scope without commit(), through an exception for instance, undoes the changes. After
// commit() this does nothing.
VeltDatabase::WriteTransaction::~WriteTransaction()
{
    rollback();
}

void VeltDatabase::WriteTransaction::commit()
{
    if (!m_active)
        throw EDatabaseError(u"The write transaction is over"_s);
    // Both flags fall before COMMIT is sent: whether it succeeds or throws, the object is over,
    // and the destructor will not roll back a second time.
    m_active = false;
    m_database.m_inTransaction = false;
    try {
        m_database.exec(u"COMMIT"_s);
    } catch (...) {
        // A failed COMMIT, such as a busy one in SQLite, can leave the transaction open, and the
        // next BEGIN would then be refused.
        if (m_database.isOpen())
            m_database.tryExec(u"ROLLBACK"_s);
        throw;
    }
}

// Goes through tryExec(), so an SQL error is not thrown; the destructor relies on that.
void VeltDatabase::WriteTransaction::rollback()
{
    if (!m_active)
        return;
    m_active = false;
    m_database.m_inTransaction = false;
    if (m_database.isOpen())
        m_database.tryExec(u"ROLLBACK"_s);
}

// ---- Dependability

QString VeltDatabase::placeText() const
{
    if (m_settings.backend == InstallationSettings::Backend::SQLite)
        return u"файл %1"_s.arg(m_settings.sqlitePath);
    return u"сервер %1:%2, база %3"_s.arg(m_settings.pgHost.isEmpty() ? u"localhost"_s : m_settings.pgHost,
                                          QString::number(m_settings.pgPort), m_settings.pgDatabase);
}

// -1 for SQLite or a connection without a socket, which callers read as nothing to watch. The
// descriptor stays libpq's and must not be closed.
int VeltDatabase::socketOf(const QSqlDatabase& db)
{
    PGconn* connection = pgConnection(db);
    return connection ? PQsocket(connection) : -1;
}

int VeltDatabase::socket() const
{
    return socketOf(m_db);
}

// Calls onConnectionLost once per loss, inside the call that found it and before that call throws.
// The flag is set first, so a callback that comes back through tryExec() or checkAlive() returns
// at once. reconnect() clears it.
void VeltDatabase::markLost()
{
    if (m_lost)
        return;
    m_lost = true;
    if (onConnectionLost)
        onConnectionLost();
}

// Executes the given text or, with a null `statement`, the query as prepared and bound before. It
// does not throw: the caller reads lastError(). If the watchdog gave up, m_watchdogFired stays set
// until close() or reconnect(), and failureText() then takes any failure for a loss.
bool VeltDatabase::run(QSqlQuery& query, const QString* statement)
{
    // Decided once, before the call: the driver may close a broken connection while executing, and
    // socket() would then be -1 although the armed watchdog still has to be disarmed.
    const bool watched = m_settings.backend == InstallationSettings::Backend::PostgreSQL && socket() >= 0;
    if (watched) {
        if (!m_watchdog)
            m_watchdog = std::make_unique<QueryWatchdog>();
        m_watchdog->arm(socket(), m_statementBound);
    }
    ++m_counts.executed;
    const bool ok = statement ? query.exec(*statement) : query.exec();
    if (watched && m_watchdog->disarm())
        m_watchdogFired = true;
    return ok;
}

// For clearing up after another error: it does not throw, and it sends nothing over a connection
// already known to be lost.
void VeltDatabase::tryExec(const QString& statement)
{
    if (!isOpen() || m_lost)
        return;
    QSqlQuery query(m_db);
    if (!run(query, &statement))
        failureText(query.lastError()); // notes a loss; the caller reports its own error
}

void VeltDatabase::prepare(QSqlQuery& query, const QString& statement)
{
    if (!isOpen())
        throw EDatabaseError(notConnectedText());
    // PostgreSQL prepares on the server, so this is a round trip too.
    ++m_counts.prepared;
    bool ok = false;
    // The same bound as in run(). SQLite compiles the text within the process, so there is no peer
    // to wait for.
    if (m_settings.backend == InstallationSettings::Backend::PostgreSQL && socket() >= 0) {
        if (!m_watchdog)
            m_watchdog = std::make_unique<QueryWatchdog>();
        m_watchdog->arm(socket(), m_statementBound);
        ok = query.prepare(statement);
        if (m_watchdog->disarm())
            m_watchdogFired = true;
    } else {
        ok = query.prepare(statement);
    }
    if (!ok)
        throw EDatabaseError(failureText(query.lastError()));
}

// Steps to the next row, false at the end and an exception on an error. A forward-only PostgreSQL
// query may fetch its rows from the server as it goes, so each step can wait on the network; other
// results arrived whole when the query was executed.
bool VeltDatabase::next(QSqlQuery& query)
{
    const bool watched = m_settings.backend == InstallationSettings::Backend::PostgreSQL && query.isForwardOnly() &&
                         socket() >= 0;
    if (watched) {
        if (!m_watchdog)
            m_watchdog = std::make_unique<QueryWatchdog>();
        m_watchdog->arm(socket(), m_statementBound);
    }
    const bool more = query.next();
    if (watched && m_watchdog->disarm())
        m_watchdogFired = true;
    // QSqlQuery::next() gives false both at the end and on a failure, and only lastError() tells
    // them apart. Without this test a connection lost midway would look like a shorter result.
    if (!more && query.lastError().isValid())
        throw EDatabaseError(failureText(query.lastError()));
    return more;
}

// The query must have gone through prepare() and had its values bound.
void VeltDatabase::execute(QSqlQuery& query)
{
    if (!run(query, nullptr))
        throw EDatabaseError(failureText(query.lastError()));
}

void VeltDatabase::execute(QSqlQuery& query, const QString& statement)
{
    if (!isOpen())
        throw EDatabaseError(notConnectedText());
    if (!run(query, &statement))
        throw EDatabaseError(failureText(query.lastError()));
}

namespace {

// Starts with a space because lostText() appends it to a finished sentence.
const QString kLostAdvice = u" Команда не выполнена; всё, что было сохранено раньше, осталось в базе. Повторная "
                            "попытка соединения идёт сама: повторите команду, когда связь вернётся. Если связь не "
                            "возвращается, проверьте сеть и сервер (velt-admin check)."_s;

} // namespace

QString VeltDatabase::lostText() const
{
    // Milliseconds are rounded up to whole seconds: 1500 gives (1500 + 999) / 1000 = 2, and 2000
    // stays 2.
    if (m_watchdogFired)
        return u"Сервер базы данных не ответил за %1 с: нет связи с базой данных (%2)."_s
                   .arg((m_statementBound.count() + 999) / 1000)
                   .arg(placeText()) +
               kLostAdvice;
    return u"Нет связи с базой данных (%1)."_s.arg(placeText()) + kLostAdvice;
}

QString VeltDatabase::notConnectedText()
{
    // The driver closes a connection it found broken; one that was not closed on purpose is lost.
    if (m_db.isValid())
        markLost();
    return lostText();
}

// More than a wording: a loss found here is recorded through markLost(), so tryExec() calls it for
// that effect alone. Call it once per failed statement, while the error and the connection are
// still as the failure left them.
QString VeltDatabase::failureText(const QSqlError& error)
{
    const QString detail = errorText(error);
    const QString place = placeText();
    Failure failure = Failure::Other;
    if (m_settings.backend == InstallationSettings::Backend::SQLite) {
        failure = sqliteFailure(error);
    } else {
        // The watchdog counts first, since after it gave up the driver's error may say anything.
        // Otherwise the connection's state or the SQLSTATE decides: 57P01 is a loss, while 23505,
        // a duplicate key, on a sound connection is Other.
        PGconn* connection = pgConnection(m_db);
        if (m_watchdogFired || !connection || PQstatus(connection) == CONNECTION_BAD ||
            pgLostState(error.nativeErrorCode()) || error.type() == QSqlError::ConnectionError)
            failure = Failure::Lost;
    }
    switch (failure) {
    case Failure::Lost:
        markLost();
        return withDetail(lostText(), detail);
    case Failure::Busy:
        return withDetail(u"База данных занята (%1): другая программа держит её для записи дольше %2 с. Команда "
                          "не выполнена; повторите её чуть позже. Если это повторяется, закройте зависшую копию "
                          "velt на этом компьютере и проверьте базу командой velt-admin check."_s.arg(
                              place, QString::number((m_busyTimeout.count() + 999) / 1000)),
                          detail);
    case Failure::Damaged:
        return withDetail(u"База данных повреждена или это не база данных velt (%1). Восстановите файл из "
                          "резервной копии и проверьте его командой velt-admin check."_s.arg(place),
                          detail);
    case Failure::ReadOnly:
        return withDetail(u"Нет права записи в базу данных (%1). Проверьте права на файл и его папку "
                          "(velt-admin check)."_s.arg(place),
                          detail);
    case Failure::Full:
        return withDetail(
            u"Нет места для записи в базу данных (%1). Освободите место на диске и повторите команду."_s.arg(place),
            detail);
    case Failure::Io:
        return withDetail(u"Ошибка чтения или записи базы данных (%1). Проверьте диск и файл командой "
                          "velt-admin check."_s.arg(place),
                          detail);
    case Failure::Other:
        break;
    }
    return withDetail(u"Ошибка базы данных (%1): команда не выполнена. Обновите экран (Ctrl+F1) и повторите "
                      "её; если ошибка повторяется, сообщите администратору (velt-admin check)."_s.arg(place),
                      detail);
}

// For a connection that never came up. Unlike failureText() it records no loss, so a failed
// attempt does not call onConnectionLost.
QString VeltDatabase::connectFailureText(const QSqlError& error) const
{
    const QString detail = errorText(error);
    const QString place = placeText();
    if (m_settings.backend == InstallationSettings::Backend::SQLite) {
        switch (sqliteFailure(error)) {
        case Failure::Damaged:
            return withDetail(u"База данных повреждена или это не база данных velt (%1). Восстановите файл из "
                              "резервной копии и проверьте его командой velt-admin check."_s.arg(place),
                              detail);
        case Failure::ReadOnly:
            return withDetail(u"Нет права открыть базу данных (%1). Проверьте права на файл и его папку "
                              "(velt-admin check)."_s.arg(place),
                              detail);
        default:
            return withDetail(
                u"Базу данных не удаётся открыть (%1). Проверьте файл командой velt-admin check."_s.arg(place), detail);
        }
    }
    // These refusals are told apart by words in the message. One that matches neither test gets
    // the general text about an unreachable server, with the driver's message below it.
    if (detail.contains(u"password authentication failed"_s) || detail.contains(u"no password supplied"_s))
        return withDetail(u"Сервер базы данных не принял имя или пароль пользователя базы (%1). Проверьте их в "
                          "velt.conf (velt-admin set-db-password, velt-admin check)."_s.arg(place),
                          detail);
    if (detail.contains(u"does not exist"_s))
        return withDetail(u"На сервере нет базы данных или пользователя velt (%1). Создайте базу и выполните "
                          "velt-admin init, затем velt-admin check."_s.arg(place),
                          detail);
    return withDetail(u"Нет связи с базой данных (%1): сервер не отвечает или недоступен. Проверьте, что сервер "
                      "запущен и доступен по сети, и настройки в velt.conf (velt-admin check)."_s.arg(place),
                      detail);
}

// A look at any connection, a sibling's included, that changes nothing and marks nothing. SQLite
// has no peer, so an open connection counts as alive.
bool VeltDatabase::connectionAlive(const QSqlDatabase& db)
{
    PGconn* connection = pgConnection(db);
    if (!connection)
        return db.isValid() && db.isOpen();
    if (PQstatus(connection) == CONNECTION_BAD || PQsocket(connection) < 0)
        return false;
    // Only a look: what has arrived is left for the driver, whose socket notifier hands the
    // notifications over. The end of the stream, or an error such as a failed keepalive, is a loss.
    char byte = 0;
    const ssize_t got = ::recv(PQsocket(connection), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // Zero bytes mean that the server closed its side. EAGAIN means a quiet but standing
    // connection, and EINTR proves nothing, so both count as alive; others, such as ETIMEDOUT or
    // ECONNRESET, are a loss.
    if (got == 0)
        return false;
    return got > 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// Unlike connectionAlive() it works on m_db, reads what has arrived into libpq's buffer and
// records a loss. Once a loss is known it stays false until reconnect() succeeds.
bool VeltDatabase::checkAlive()
{
    if (m_lost)
        return false;
    if (!m_db.isValid())
        return true; // closed on purpose: nothing to lose
    if (!m_db.isOpen()) {
        markLost();
        return false;
    }
    PGconn* connection = pgConnection(m_db);
    if (!connection)
        return true;
    // libpq keeps its socket non-blocking: this reads only what has arrived.
    if (PQconsumeInput(connection) == 0 || PQstatus(connection) == CONNECTION_BAD) {
        markLost();
        return false;
    }
    return true;
}

// Keeps the connection's name and, unlike close(), the m_db object: after a failed attempt m_db is
// closed but valid, so it still reads as lost and the next attempt can use it. The old session's
// statements go first, as the new session does not know them.
bool VeltDatabase::reconnect(QString* error)
{
    dropStatements();
    if (m_db.isValid())
        closeWithoutWaiting(m_db);
    m_inTransaction = false;
    m_watchdogFired = false;
    if (!m_db.isValid())
        m_db = makeConnection(m_connectionName);
    if (!m_db.open()) {
        if (error)
            *error = connectFailureText(m_db.lastError());
        return false;
    }
    if (!configure(m_db, m_settings, error)) {
        closeWithoutWaiting(m_db);
        return false;
    }
    // Cleared only after configure() as well, so a server that accepts the connection but has the
    // wrong encoding still counts as lost.
    m_lost = false;
    return true;
}

// An empty result means that nothing was found. Only the length and the 100-byte header are
// examined, so damage inside the pages goes unnoticed.
QString VeltDatabase::checkSqliteFile(const QString& path)
{
    const QString restore = u" Восстановите файл из резервной копии (или, если базы ещё нет, уберите его и создайте "
                            "базу командой velt-admin init) и проверьте её командой velt-admin check."_s;
    QFile file(path);
    if (!file.exists())
        return u"Нет базы данных %1. Создайте её командой velt-admin init."_s.arg(path);
    if (!file.open(QIODevice::ReadOnly))
        return u"Файл базы данных %1 не удаётся прочесть: %2. Проверьте права на файл (velt-admin check)."_s.arg(
            path, file.errorString());
    const qint64 size = file.size();
    if (size == 0)
        return u"Файл базы данных %1 пуст (0 байт): это не база данных."_s.arg(path) + restore;
    const QByteArray header = file.read(100);
    // The signature ends with a zero byte, so its length of 16 is given explicitly.
    if (header.size() < 100 || !header.startsWith(QByteArrayView("SQLite format 3\0", 16)))
        return u"Файл %1 не является базой данных velt: в нём нет заголовка базы SQLite."_s.arg(path) + restore;
    const auto* bytes = reinterpret_cast<const uchar*>(header.constData());
    // The page size is stored in two big-endian bytes. 65536 does not fit there, and the format
    // writes 1 for it.
    qint64 pageSize = qFromBigEndian<quint16>(bytes + 16);
    if (pageSize == 1)
        pageSize = 65536;
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0. A stored 0 fails
    // the lower limit, and the || below then skips the division by it. With pages of 4096 a file
    // of 10000 bytes leaves 1808 over and is refused.
    const bool powerOfTwo = pageSize >= 512 && (pageSize & (pageSize - 1)) == 0;
    if (!powerOfTwo || size % pageSize != 0)
        return u"Файл базы данных %1 повреждён: его длина (%2 байт) не кратна странице базы. Вероятно, он обрезан."_s
                   .arg(path, QString::number(size)) +
               restore;
    // The page count of the header holds when its two change counters agree; a file shorter than it
    // lost its end. A write-ahead log that is still there may hold pages the file has not got yet.
    const quint32 pages = qFromBigEndian<quint32>(bytes + 28);
    const bool countValid = qFromBigEndian<quint32>(bytes + 24) == qFromBigEndian<quint32>(bytes + 92);
    const QFileInfo wal(path + u"-wal"_s);
    // Ten pages of 4096 need 40960 bytes; a file of 36864 is a whole nine pages and passed the
    // test above, but is caught here. The product is taken in 64 bits, as 1048576 such pages
    // already exceed 32.
    if (countValid && pages > 0 && qint64(pages) * pageSize > size && !(wal.exists() && wal.size() > 0))
        return u"Файл базы данных %1 повреждён: он короче, чем записано в его заголовке (%2 байт из %3). Вероятно, "
               "он обрезан."_s.arg(path, QString::number(size), QString::number(qint64(pages) * pageSize)) +
               restore;
    return {};
}
