#include "admin/transfer.h"

#include "admin/interruption.h"
#include "admin/sha256.h"
#include "admin/tablerows.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/schema.h"
#include "db/win1251collation.h"
#include "util/secrets.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace transfer;

namespace {

constexpr int kOk = 0;
constexpr int kFailure = 2;

const QString kPresenceTable = u"USERSNOW"_s;
const QString kSumsTable = u"VELT_BACKUP_SUMS"_s;
const QString kInfoTable = u"VELT_BACKUP_INFO"_s;
const QString kSharePasswordItem = u"NETPSWVELT"_s;

void say(const QString& text)
{
    std::fputs("velt-admin: ", stderr);
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void out(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString describe(const InstallationSettings& s)
{
    if (s.backend == InstallationSettings::Backend::SQLite)
        return u"SQLite %1"_s.arg(s.sqlitePath);
    return u"PostgreSQL %1 on %2:%3"_s.arg(s.pgDatabase, s.pgHost.isEmpty() ? u"(local socket)"_s : s.pgHost)
        .arg(s.pgPort);
}

// Every table of the register; presence rows belong to the programs running on a database.
QList<const schema::TableDef*> carriedTables()
{
    QList<const schema::TableDef*> out;
    for (const schema::TableDef& table : schema::tables())
        if (table.name != kPresenceTable)
            out.append(&table);
    return out;
}

QSqlQuery& exec(QSqlQuery& query, const QString& statement, const QVariantList& binds = {})
{
    if (binds.isEmpty()) {
        if (!query.exec(statement))
            stop(u"%1: %2"_s.arg(statement.left(80), query.lastError().text()));
        return query;
    }
    if (!query.prepare(statement))
        stop(u"%1: %2"_s.arg(statement.left(80), query.lastError().text()));
    for (const QVariant& bind : binds)
        query.addBindValue(bind);
    if (!query.exec())
        stop(u"%1: %2"_s.arg(statement.left(80), query.lastError().text()));
    return query;
}

qint64 countRows(VeltDatabase& db, const QString& table)
{
    QSqlQuery query(db.sql());
    exec(query, u"SELECT COUNT(*) FROM %1"_s.arg(table));
    return query.next() ? query.value(0).toLongLong() : 0;
}

Sums sumsOf(RowSource& rows)
{
    Sums sums;
    for (const schema::TableDef* table : carriedTables()) {
        RowHash hash;
        qint64 seen = 0;
        rows.read(*table, [&](Row& row) {
            if (++seen % kRowsBetweenLooks == 0)
                checkInterrupted();
            hash.add(row);
        });
        sums[table->name] = hash.result();
    }
    return sums;
}

Sums sumsOf(VeltDatabase& db)
{
    return sumsOf(*rowSource(db));
}

// The sums of a backup file that nobody writes meanwhile, read by several connections at once.
Sums fileSumsOf(const QString& file)
{
    FileRows rows(file);
    return sumsOf(rows);
}

// A read of the whole source as of one moment: on SQLite one read transaction, on PostgreSQL one
// repeatable-read snapshot, while other computers go on writing.
class Snapshot final
{
public:
    explicit Snapshot(VeltDatabase& db) : m_db(db)
    {
        QSqlQuery query(db.sql());
        if (db.backend() == InstallationSettings::Backend::PostgreSQL) {
            exec(query, u"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"_s);
        } else {
            exec(query, u"BEGIN"_s);
            // The snapshot is taken by the first read, made here so that it holds for every table.
            exec(query, u"SELECT COUNT(*) FROM %1"_s.arg(schema::kVersionTable));
        }
    }
    ~Snapshot()
    {
        QSqlQuery query(m_db.sql());
        query.exec(u"COMMIT"_s);
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

private:
    VeltDatabase& m_db;
};

// The one write transaction on the target; rolled back unless committed.
class TargetTransaction final
{
public:
    explicit TargetTransaction(VeltDatabase& db) : m_db(db)
    {
        if (!db.sql().transaction())
            stop(u"cannot begin a transaction on the target: %1"_s.arg(db.sql().lastError().text()));
        m_open = true;
    }
    ~TargetTransaction()
    {
        if (m_open)
            m_db.sql().rollback();
    }
    void commit()
    {
        m_open = false;
        if (!m_db.sql().commit()) {
            const QString error = m_db.sql().lastError().text();
            m_db.sql().rollback();
            stop(u"the copy could not be committed: %1"_s.arg(error));
        }
    }
    TargetTransaction(const TargetTransaction&) = delete;
    TargetTransaction& operator=(const TargetTransaction&) = delete;

private:
    VeltDatabase& m_db;
    bool m_open = false;
};

// Progress on standard error: rewritten in place on a terminal, a line per table otherwise.
class Progress final
{
public:
    Progress() : m_terminal(::isatty(STDERR_FILENO) == 1) {}
    void step(const QString& what, qint64 done, qint64 total, bool last = false)
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (!last && (!m_terminal || now - m_shown < 200))
            return;
        m_shown = now;
        const QString text = u"%1: %2 of %3 rows"_s.arg(what).arg(done).arg(total);
        if (m_terminal) {
            std::fputs("\r\033[K", stderr);
            std::fputs(text.toLocal8Bit().constData(), stderr);
            if (last)
                std::fputc('\n', stderr);
        } else {
            std::fputs(text.toLocal8Bit().constData(), stderr);
            std::fputc('\n', stderr);
        }
        std::fflush(stderr);
    }

private:
    bool m_terminal;
    qint64 m_shown = 0;
};

bool registerIsEmpty(VeltDatabase& db, QString* busy)
{
    for (const schema::TableDef* table : carriedTables()) {
        const qint64 rows = countRows(db, table->name);
        if (rows > 0) {
            *busy = u"%1 holds %2 rows"_s.arg(table->name).arg(rows);
            return false;
        }
    }
    return true;
}

// The share password is sealed with the key of an installation's velt.conf: a copy for another
// installation is sealed anew with that one's key.
struct Reseal
{
    QByteArray from;
    QByteArray to;
    bool needed() const { return !from.isEmpty() && !to.isEmpty() && from != to; }
};

// The sealed password is put in place of the row's value; `sealed` holds its text for the row.
void resealRow(const schema::TableDef& table, Row& row, const Reseal& reseal, std::string& sealed, bool* unreadable)
{
    if (table.name != u"MYSYSINFO"_s || !reseal.needed() || row.size() < 3)
        return;
    const auto text = [](const Cell& cell) {
        return QString::fromUtf8(cell.bytes.data(), qsizetype(cell.bytes.size()));
    };
    // The first two values after the row id: the item's name and its value.
    if (row[1].kind == 'n' || text(row[1]).trimmed() != kSharePasswordItem)
        return;
    const QString stored = row[2].kind == 'n' ? QString() : text(row[2]);
    if (!LooksLikeEncryptedSecret(stored))
        return;
    const std::optional<QString> plain = DecryptSecret(reseal.from, stored);
    if (!plain) {
        *unreadable = true;
        return;
    }
    sealed = EncryptSecret(reseal.to, *plain).toStdString();
    row[2] = {'t', sealed};
}

// Copies every carried table, row ids and all, in one transaction on the target, and hands back the
// sums of what it wrote.
Sums copyRegister(VeltDatabase& source, VeltDatabase& target, bool replace, const Reseal& reseal,
                  const std::function<void(const Sums&)>& beforeCommit)
{
    const bool pgTarget = target.backend() == InstallationSettings::Backend::PostgreSQL;
    const Snapshot snapshot(source);
    TargetTransaction transaction(target);
    QSqlQuery query(target.sql());
    qint64 eventsBefore = 0;
    if (!pgTarget) {
        exec(query, u"SELECT COALESCE(MAX(ID), 0) FROM %1"_s.arg(schema::kEventTable));
        eventsBefore = query.next() ? query.value(0).toLongLong() : 0;
        query.finish();
    }
    if (replace) {
        for (const schema::TableDef* table : carriedTables())
            exec(query, u"DELETE FROM %1"_s.arg(table->name));
    }
    const QList<const schema::TableDef*> tables = carriedTables();
    // Counted before the reader takes the source's connection.
    std::map<QString, qint64> totals;
    for (const schema::TableDef* table : tables)
        totals[table->name] = countRows(source, table->name);
    Progress progress;
    Sums sums;
    bool unreadableSecret = false;
    const std::unique_ptr<RowSource> rows = rowSource(source);
    std::string sealed;
    {
        TableReader reader(*rows, tables, [&](const schema::TableDef& table, Row& row) {
            resealRow(table, row, reseal, sealed, &unreadableSecret);
        });
        for (const schema::TableDef* table : tables) {
            const qint64 total = totals[table->name];
            qint64 done = 0;
            qint64 nextLook = kRowsBetweenLooks;
            const std::unique_ptr<RowSink> sink = rowSink(target);
            sink->begin(*table);
            for (;;) {
                const RowBatch& batch = reader.next();
                batch.forEach([&](const Row& row) { sink->write(row); });
                done += batch.rows();
                if (done >= nextLook) {
                    nextLook = done + kRowsBetweenLooks;
                    checkInterrupted();
                    progress.step(table->name, done, total);
                }
                const bool last = batch.last();
                if (last)
                    sums[table->name] = batch.sum();
                reader.release();
                if (last)
                    break;
            }
            sink->end();
            progress.step(table->name, done, total, true);
            if (pgTarget)
                // The row ids were written, not drawn: the next one drawn must come after them.
                exec(
                    query,
                    u"SELECT setval(pg_get_serial_sequence('%1', '%2'), COALESCE(MAX(%2), 0) + 1, false) FROM %1"_s.arg(
                        table->name.toLower(), schema::kRowIdColumn.toString().toLower()));
        }
    }
    if (!pgTarget)
        // The mail and chat copied are no news to anybody.
        exec(query, u"DELETE FROM %1 WHERE ID > ?"_s.arg(schema::kEventTable), {eventsBefore});
    checkInterrupted();
    // The copy is checked while it can still be undone: a difference leaves the target as it was.
    if (beforeCommit)
        beforeCommit(sums);
    transaction.commit();
    if (unreadableSecret)
        say(u"the share password could not be opened with this installation's secret key and was copied as "
            "it was: set it again in the system settings"_s);
    return sums;
}

// Compares what was written with what the target now holds; a difference ends the command.
void verifyAgainst(const Sums& expected, const Sums& found, const QString& where)
{
    QStringList differ;
    for (const auto& [name, sum] : expected) {
        const auto it = found.find(name);
        if (it == found.end() || !(it->second == sum))
            differ << u"%1 (%2 rows expected, %3 found)"_s.arg(name).arg(sum.rows).arg(
                it == found.end() ? 0 : it->second.rows);
    }
    if (!differ.isEmpty())
        stop(u"%1 differs from what was written: %2"_s.arg(where, differ.join(u", "_s)));
}

void printSummary(const Sums& sums, const QString& verb)
{
    qint64 rows = 0;
    for (const schema::TableDef* table : carriedTables()) {
        const auto it = sums.find(table->name);
        if (it == sums.end())
            continue;
        out(u"%1\t%2 rows"_s.arg(table->name).arg(it->second.rows));
        rows += it->second.rows;
    }
    out(u"%1: %2 tables, %3 rows, row counts and checksums equal"_s.arg(verb).arg(sums.size()).arg(rows));
}

bool open(VeltDatabase& db, const InstallationSettings& settings, QString* error)
{
    if (db.open(error))
        return true;
    *error = u"cannot open %1: %2"_s.arg(describe(settings), *error);
    return false;
}

bool sameDatabase(const InstallationSettings& a, const InstallationSettings& b)
{
    if (a.backend != b.backend)
        return false;
    if (a.backend == InstallationSettings::Backend::SQLite)
        return QFileInfo(a.sqlitePath).absoluteFilePath() == QFileInfo(b.sqlitePath).absoluteFilePath();
    return a.pgHost == b.pgHost && a.pgPort == b.pgPort && a.pgDatabase == b.pgDatabase;
}

// The target's schema in place and the target empty (or emptied by the copy, with replace).
void prepareTarget(VeltDatabase& target, const InstallationSettings& settings, bool replace)
{
    QString error;
    if (!createOrCheckSchema(target, &error))
        stop(u"%1: %2"_s.arg(describe(settings), error));
    QString busy;
    if (!replace && !registerIsEmpty(target, &busy))
        stop(u"%1 is not empty (%2): nothing was changed; give --replace to replace its register"_s.arg(
            describe(settings), busy));
}

// ---- Backup files.

InstallationSettings fileSettings(const QString& file, bool readOnly)
{
    InstallationSettings settings;
    settings.backend = InstallationSettings::Backend::SQLite;
    settings.sqlitePath = QFileInfo(file).absoluteFilePath();
    settings.sqliteReadOnly = readOnly;
    return settings;
}

// SQLite's online backup: every page of the database as of one moment, in one step, while other
// programs keep writing (they wait at most their busy timeout meanwhile).
void onlineBackup(VeltDatabase& source, const QString& file)
{
    sqlite3* destination = nullptr;
    const QByteArray path = QFile::encodeName(file);
    if (sqlite3_open_v2(path.constData(), &destination, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        const QString error = QString::fromUtf8(sqlite3_errmsg(destination));
        sqlite3_close(destination);
        stop(u"cannot create %1: %2"_s.arg(file, error));
    }
    sqlite3_backup* backup = sqlite3_backup_init(destination, "main", sqliteHandle(source), "main");
    if (!backup) {
        const QString error = QString::fromUtf8(sqlite3_errmsg(destination));
        sqlite3_close(destination);
        stop(u"cannot back up into %1: %2"_s.arg(file, error));
    }
    int rc = SQLITE_OK;
    do {
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(50);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(backup);
    const QString error = QString::fromUtf8(sqlite3_errmsg(destination));
    // A backup is one file: no write-ahead log beside it.
    char* message = nullptr;
    if (rc == SQLITE_DONE)
        rc = sqlite3_exec(destination, "PRAGMA journal_mode=DELETE", nullptr, nullptr, &message) == SQLITE_OK
                 ? SQLITE_DONE
                 : SQLITE_ERROR;
    sqlite3_free(message);
    sqlite3_close(destination);
    if (rc != SQLITE_DONE)
        stop(u"the backup into %1 failed: %2"_s.arg(file, error));
}

// Pages four times SQLite's default for a backup written from the server: the file is written and read
// whole, a page at a time, and fewer, larger pages take fewer calls and shallower trees for that.
constexpr int kBackupPageSize = 16384;

// A new, empty SQLite file with pages of `pageSize` bytes, fixed by its first write before anyone
// else opens it.
void newSqliteFile(const QString& file, int pageSize)
{
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(file);
    const QByteArray pragmas = "PRAGMA page_size=" + QByteArray::number(pageSize) + "; PRAGMA user_version=0";
    const bool made =
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, pragmas.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    const QString error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    if (!made)
        stop(u"cannot create %1: %2"_s.arg(file, error));
}

void writeManifest(VeltDatabase& backup, const Sums& sums, const QString& sourceText)
{
    QSqlQuery query(backup.sql());
    exec(query, u"CREATE TABLE %1 (NAME TEXT NOT NULL, ROWS INTEGER NOT NULL, SHA256 TEXT NOT NULL)"_s.arg(kSumsTable));
    exec(query, u"CREATE TABLE %1 (NAME TEXT NOT NULL, VALUE TEXT)"_s.arg(kInfoTable));
    for (const auto& [name, sum] : sums)
        exec(query, u"INSERT INTO %1 (NAME, ROWS, SHA256) VALUES (?, ?, ?)"_s.arg(kSumsTable),
             {name, sum.rows, QString::fromLatin1(sum.sha256)});
    const QList<std::pair<QString, QString>> info{{u"made"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
                                                  {u"source"_s, sourceText},
                                                  {u"schema"_s, QString::number(schema::kVersion)}};
    for (const auto& [name, value] : info)
        exec(query, u"INSERT INTO %1 (NAME, VALUE) VALUES (?, ?)"_s.arg(kInfoTable), {name, value});
    exec(query, u"PRAGMA journal_mode=DELETE"_s);
}

// The schema, the sums and the rows of a backup: its sums when they hold (`read` when given).
Sums checkedRows(VeltDatabase& backup, const QString& file, const Sums* read)
{
    QSqlQuery query(backup.sql());
    if (!query.exec(u"SELECT VERSION FROM %1"_s.arg(schema::kVersionTable)) || !query.next())
        stop(u"%1 is not a velt backup: it holds no velt schema"_s.arg(file));
    if (query.value(0).toInt() != schema::kVersion)
        stop(u"%1 holds schema version %2; this velt-admin restores version %3"_s.arg(file)
                 .arg(query.value(0).toInt())
                 .arg(schema::kVersion));
    query.finish();
    if (!query.exec(u"SELECT NAME, ROWS, SHA256 FROM %1"_s.arg(kSumsTable)))
        stop(u"%1 is not a velt backup: it holds no checksums (%2)"_s.arg(file, query.lastError().text()));
    Sums stored;
    while (query.next())
        stored[query.value(0).toString()] = {query.value(1).toLongLong(), query.value(2).toString().toLatin1()};
    query.finish();
    for (const schema::TableDef* table : carriedTables())
        if (!stored.count(table->name))
            stop(u"%1 is not a complete velt backup: table %2 has no checksum"_s.arg(file, table->name));
    if (read) {
        verifyAgainst(stored, *read, file);
        return *read;
    }
    Sums found;
    try {
        found = fileSumsOf(file);
    } catch (const TransferStop& failure) {
        if (InterruptionWatch::interrupted())
            throw;
        stop(u"%1 is damaged: %2"_s.arg(file, failure.message));
    }
    verifyAgainst(stored, found, file);
    return found;
}

// How much of a file's structure is checked: every page and row with each index entry sought
// (integrity_check), or every page and row without the index entries (quick_check).
enum class Structure
{
    Full,
    Pages
};

// The check of a file's structure, on a connection and a thread of its own, while the caller reads
// the rows back on another: the file is read by both at once, each as fast as one would alone.
class StructureCheck final
{
public:
    StructureCheck(const QString& file, Structure structure)
    {
        const QByteArray path = QFile::encodeName(file);
        // Used by the check's thread alone (sqlite3_interrupt may come from any): no lock a call.
        if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
                SQLITE_OK ||
            sqlite3_create_collation_v2(m_db, kWin1251CollationName, SQLITE_UTF8, nullptr, &win1251Collation,
                                        nullptr) != SQLITE_OK) {
            m_failed = QString::fromUtf8(sqlite3_errmsg(m_db));
            return;
        }
        // The check walks every index beside its table: a larger cache saves most of its reads.
        sqlite3_exec(m_db, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
        const char* pragma = structure == Structure::Full ? "PRAGMA integrity_check" : "PRAGMA quick_check";
        m_verdict = std::async(std::launch::async, [this, pragma] { return run(pragma); });
    }
    ~StructureCheck()
    {
        if (m_verdict.valid()) {
            sqlite3_interrupt(m_db);
            m_verdict.wait();
        }
        sqlite3_close(m_db);
    }
    StructureCheck(const StructureCheck&) = delete;
    StructureCheck& operator=(const StructureCheck&) = delete;

    // Waits for the check: what is wrong, or nothing when the file is sound. Ctrl+C ends the wait.
    QString damage()
    {
        if (!m_verdict.valid())
            return m_failed;
        while (m_verdict.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            if (InterruptionWatch::interrupted()) {
                sqlite3_interrupt(m_db);
                m_verdict.wait();
                stop(u"interrupted"_s);
            }
        return m_verdict.get();
    }

private:
    QString run(const char* pragma)
    {
        sqlite3_stmt* statement = nullptr;
        QString verdict;
        if (sqlite3_prepare_v2(m_db, pragma, -1, &statement, nullptr) != SQLITE_OK ||
            sqlite3_step(statement) != SQLITE_ROW)
            verdict = QString::fromUtf8(sqlite3_errmsg(m_db));
        else if (const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                 !text || std::strcmp(text, "ok") != 0)
            verdict = text ? QString::fromUtf8(text) : u"no verdict"_s;
        sqlite3_finalize(statement);
        return verdict;
    }
    sqlite3* m_db = nullptr;
    QString m_failed;
    std::future<QString> m_verdict;
};

// A backup file as a backup: a sound SQLite file of velt's schema with its sums, which the rows it
// holds still give. Hands back the sums; any fault ends the command with what is wrong. `read` is
// what the rows gave when this process has just read them all from this file. Damage found by the
// check of the structure is told before whatever else it may have caused.
Sums checkBackup(const QString& file, const Sums* read = nullptr, Structure structure = Structure::Full)
{
    if (!QFileInfo(file).isFile())
        stop(u"%1 does not exist or is no file"_s.arg(file));
    QFile head(file);
    if (!head.open(QIODevice::ReadOnly) || head.read(16) != QByteArrayLiteral("SQLite format 3\0"))
        stop(u"%1 is not a velt backup: it is no SQLite database"_s.arg(file));
    head.close();
    VeltDatabase backup(fileSettings(file, true));
    QString error;
    if (!backup.open(&error))
        stop(u"%1 cannot be opened: %2"_s.arg(file, error));
    StructureCheck check(file, structure);
    std::optional<TransferStop> failure;
    Sums found;
    try {
        found = checkedRows(backup, file, read);
    } catch (const TransferStop& stopped) {
        if (InterruptionWatch::interrupted())
            throw;
        failure = stopped;
    }
    const QString damage = check.damage();
    if (!damage.isEmpty())
        stop(u"%1 is damaged: %2"_s.arg(file, damage));
    if (failure)
        throw *failure;
    return found;
}

QByteArray fileHash(const QString& path, qint64* size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        stop(u"cannot read %1: %2"_s.arg(path, file.errorString()));
    Sha256 hash;
    std::vector<char> block(1 << 20);
    qint64 got = 0;
    while ((got = file.read(block.data(), qint64(block.size()))) > 0)
        hash.add(block.data(), size_t(got));
    if (got < 0)
        stop(u"cannot read %1: %2"_s.arg(path, file.errorString()));
    *size = file.size();
    return hash.hexResult();
}

// This computer's originals beside the backup: each file copied, then read back and compared by size
// and hash; a list in the form of sha256sum lets anybody check them again.
void backupFiles(const QString& registrationFolder, const QString& folder)
{
    const QDir from(registrationFolder);
    if (!from.exists()) {
        say(u"%1 does not exist: no originals to copy"_s.arg(registrationFolder));
        return;
    }
    if (!QDir().mkpath(folder))
        stop(u"cannot create %1"_s.arg(folder));
    const QDir to(folder);
    QFile list(to.filePath(u"VELTREG.sha256"_s));
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate))
        stop(u"cannot write %1: %2"_s.arg(list.fileName(), list.errorString()));
    QDirIterator it(registrationFolder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    qint64 files = 0;
    qint64 bytes = 0;
    while (it.hasNext()) {
        checkInterrupted();
        const QString path = it.next();
        const QString relative = from.relativeFilePath(path);
        const QString copy = to.filePath(u"VELTREG/"_s + relative);
        QDir().mkpath(QFileInfo(copy).path());
        QFile::remove(copy);
        if (!QFile::copy(path, copy))
            stop(u"cannot copy %1 to %2"_s.arg(path, copy));
        qint64 size = 0;
        qint64 copiedSize = 0;
        const QByteArray hash = fileHash(path, &size);
        if (fileHash(copy, &copiedSize) != hash || copiedSize != size)
            stop(u"the copy %1 differs from %2"_s.arg(copy, path));
        list.write(hash + "  VELTREG/" + relative.toUtf8() + '\n');
        ++files;
        bytes += size;
    }
    if (!list.flush() || ::fsync(list.handle()) != 0)
        stop(u"cannot write %1: %2"_s.arg(list.fileName(), list.errorString()));
    out(u"originals: %1 files, %2 bytes copied to %3, each checked by size and SHA-256 (%4)"_s.arg(files)
            .arg(bytes)
            .arg(to.filePath(u"VELTREG"_s), list.fileName()));
}

int failed(const QString& message)
{
    say(message);
    return kFailure;
}

} // namespace

int RunMigrate(const InstallationSettings& source, const InstallationSettings& target, bool replace)
{
    if (sameDatabase(source, target))
        return failed(u"the target is this installation's own database (%1)"_s.arg(describe(source)));
    const InterruptionWatch watch;
    try {
        VeltDatabase from(source);
        VeltDatabase to(target);
        QString error;
        if (!open(from, source, &error) || !open(to, target, &error))
            stop(error);
        prepareTarget(to, target, replace);
        say(u"copying %1 into %2"_s.arg(describe(source), describe(target)));
        const Sums written =
            copyRegister(from, to, replace, {source.secretKey, target.secretKey},
                         [&](const Sums& copied) { verifyAgainst(copied, sumsOf(to), describe(target)); });
        printSummary(written, u"migrated into %1"_s.arg(describe(target)));
        return kOk;
    } catch (const TransferStop& failure) {
        return failed(u"%1; the target is as it was"_s.arg(failure.message));
    } catch (const EDatabaseError& failure) {
        return failed(u"%1; the target is as it was"_s.arg(failure.message()));
    }
}

int RunBackup(const InstallationSettings& source, const QString& file, const QString& registrationFolder,
              const QString& filesFolder)
{
    const QString path = QFileInfo(file).absoluteFilePath();
    if (QFileInfo::exists(path))
        return failed(u"%1 exists already: name a new file"_s.arg(path));
    // Written under another name and named only when it is whole and checked.
    const QString partial = QFileInfo(path).dir().filePath(u"."_s + QFileInfo(path).fileName() + u".partial"_s);
    QFile::remove(partial);
    // The backup holds the password hashes, as the database does: every file it makes is for its
    // owner's eyes only.
    const mode_t umaskBefore = ::umask(077);
    const auto umaskBack = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
    const InterruptionWatch watch;
    try {
        VeltDatabase from(source);
        QString error;
        if (!open(from, source, &error))
            stop(error);
        Sums written;
        bool readFromCopy = false; // the sums were read out of the copy itself, not from what was sent
        {
            std::optional<VeltDatabase> copy;
            if (source.backend == InstallationSettings::Backend::SQLite) {
                say(u"backing up %1 through SQLite's online backup"_s.arg(describe(source)));
                onlineBackup(from, partial);
                copy.emplace(fileSettings(partial, false));
                if (!copy->open(&error))
                    stop(u"cannot open %1: %2"_s.arg(partial, error));
                written = fileSumsOf(partial);
                readFromCopy = true;
            } else {
                say(u"backing up %1 from one snapshot"_s.arg(describe(source)));
                newSqliteFile(partial, kBackupPageSize);
                copy.emplace(fileSettings(partial, false));
                if (!copy->open(&error))
                    stop(u"cannot create %1: %2"_s.arg(partial, error));
                if (!createOrCheckSchema(*copy, &error))
                    stop(u"%1: %2"_s.arg(partial, error));
                // A new file under a name of its own, removed on any failure and synced when whole:
                // no journal to write every page twice into. Its indexes are built once the rows are
                // in, each by one sort, rather than row by row out of a cache far smaller than they.
                QSqlQuery pragma(copy->sql());
                exec(pragma, u"PRAGMA journal_mode=OFF"_s);
                exec(pragma, u"PRAGMA synchronous=OFF"_s);
                exec(pragma, u"PRAGMA cache_size=-16384"_s);
                // The server's column types hold every text to the lengths that the file's checks
                // allow; the check of the whole file below still tests every row against them.
                exec(pragma, u"PRAGMA ignore_check_constraints=ON"_s);
                QStringList indexes;
                exec(pragma, u"SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"_s);
                QStringList names;
                while (pragma.next()) {
                    names << pragma.value(0).toString();
                    indexes << pragma.value(1).toString();
                }
                pragma.finish();
                for (const QString& name : std::as_const(names))
                    exec(pragma, u"DROP INDEX \"%1\""_s.arg(name));
                // Read back below, against the sums the file carries.
                written = copyRegister(from, *copy, false, {}, {});
                // Each index is sorted by SQLite in runs of the cache's size on helper threads, then
                // merged: small runs that stay in the processor's caches, sorted side by side, beat
                // one large sort in a large cache, and take less memory.
                exec(pragma, u"PRAGMA cache_size=-2048"_s);
                exec(pragma, u"PRAGMA threads=%1"_s.arg(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)));
                for (const QString& index : std::as_const(indexes)) {
                    checkInterrupted();
                    exec(pragma, index);
                }
            }
            checkInterrupted();
            writeManifest(*copy, written, describe(source));
        }
        {
            QFile done(partial);
            if (!done.open(QIODevice::ReadWrite) || ::fsync(done.handle()) != 0)
                stop(u"cannot write %1: %2"_s.arg(partial, done.errorString()));
        }
        // Rows read from the copy a moment ago are not read again; rows sent from PostgreSQL are
        // read back out of the file.
        // SQLite's online backup copies the pages of a database of any history, indexes and all: the
        // whole check. A file written here from the server's rows gets every page and row checked,
        // and its rows read back against the snapshot's sums; its index entries are left unsought,
        // since they were sorted out of those very rows a moment ago, and no restore reads them: it
        // checks the whole file first, as verify does.
        checkBackup(partial, readFromCopy ? &written : nullptr, readFromCopy ? Structure::Full : Structure::Pages);
        if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0)
            stop(u"cannot name the backup %1: %2"_s.arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        QFile::remove(partial + u"-journal"_s);
        if (!filesFolder.isEmpty()) {
            // The backup is whole and named by now: a failure here is the originals' alone.
            try {
                backupFiles(registrationFolder, filesFolder);
            } catch (const TransferStop& failure) {
                return failed(
                    u"%1; the backup %2 is whole, the originals were not copied"_s.arg(failure.message, path));
            }
        }
        printSummary(written, u"backed up into %1"_s.arg(path));
        return kOk;
    } catch (const TransferStop& failure) {
        QFile::remove(partial);
        QFile::remove(partial + u"-wal"_s);
        QFile::remove(partial + u"-shm"_s);
        return failed(u"%1; no backup was written"_s.arg(failure.message));
    } catch (const EDatabaseError& failure) {
        QFile::remove(partial);
        return failed(u"%1; no backup was written"_s.arg(failure.message()));
    }
}

int RunRestore(const InstallationSettings& target, const QString& file, bool replace)
{
    const InterruptionWatch watch;
    try {
        const Sums stored = checkBackup(file);
        VeltDatabase from(fileSettings(file, true));
        VeltDatabase to(target);
        QString error;
        if (!from.open(&error))
            stop(u"%1 cannot be opened: %2"_s.arg(file, error));
        if (!open(to, target, &error))
            stop(error);
        prepareTarget(to, target, replace);
        say(u"restoring %1 into %2"_s.arg(file, describe(target)));
        const Sums written = copyRegister(from, to, replace, {}, [&](const Sums& copied) {
            verifyAgainst(stored, copied, file);
            verifyAgainst(copied, sumsOf(to), describe(target));
        });
        printSummary(written, u"restored into %1"_s.arg(describe(target)));
        return kOk;
    } catch (const TransferStop& failure) {
        return failed(u"%1; the database is as it was"_s.arg(failure.message));
    } catch (const EDatabaseError& failure) {
        return failed(u"%1; the database is as it was"_s.arg(failure.message()));
    }
}

int RunVerify(const QString& file)
{
    const InterruptionWatch watch;
    try {
        printSummary(checkBackup(file), u"%1 is a sound backup"_s.arg(file));
        return kOk;
    } catch (const TransferStop& failure) {
        return failed(failure.message);
    } catch (const EDatabaseError& failure) {
        return failed(failure.message());
    }
}
