#include "admin/transfer.h"

#include "admin/interruption.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/schema.h"
#include "util/datetimetext.h"
#include "util/secrets.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <QScopeGuard>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kOk = 0;
constexpr int kFailure = 2;
// Rows read from the source in one statement, and rows written to the target in one statement.
constexpr int kReadBatch = 5000;
constexpr int kWriteBatch = 250;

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

// A failure that ends the command; what was begun on the target is rolled back by its owner.
struct TransferStop
{
    QString message;
};

[[noreturn]] void stop(const QString& message)
{
    throw TransferStop{message};
}

void checkInterrupted()
{
    if (InterruptionWatch::interrupted())
        stop(u"interrupted"_s);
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

// A stored value in the one form both engines are read into: integers as 64-bit numbers, texts as
// text (an empty text is not a null), moments as dates and times without a zone. A moment that is no
// moment (text an older program wrote) stays the text it is.
QVariant normalised(const QVariant& value, schema::ColumnType type)
{
    if (value.isNull())
        return {};
    switch (type) {
    case schema::ColumnType::Integer:
        return value.toLongLong();
    case schema::ColumnType::Text:
        return value.toString();
    case schema::ColumnType::DateTime: {
        if (value.metaType().id() == QMetaType::QDateTime) {
            const QDateTime moment = value.toDateTime();
            return QDateTime(moment.date(), moment.time());
        }
        const QDateTime moment = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (moment.isValid())
            return QDateTime(moment.date(), moment.time());
        return value.toString();
    }
    }
    return {};
}

QVariant bindable(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QDateTime)
        return StoredDateTimeText(value.toDateTime());
    if (value.isNull())
        return QVariant(QMetaType(QMetaType::QString));
    return value;
}

// The rows of a table, read the same way whatever the engine, hashed the same way.
struct TableSum
{
    qint64 rows = 0;
    QByteArray sha256; // hex
    bool operator==(const TableSum&) const = default;
};

class RowHash
{
public:
    RowHash() : m_hash(QCryptographicHash::Sha256) {}
    void add(qint64 id, const QVariantList& values)
    {
        ++m_rows;
        piece('r', QByteArray::number(id));
        for (const QVariant& value : values) {
            if (value.isNull())
                piece('n', {});
            else if (value.metaType().id() == QMetaType::LongLong)
                piece('i', QByteArray::number(value.toLongLong()));
            else if (value.metaType().id() == QMetaType::QDateTime)
                piece('d', StoredDateTimeText(value.toDateTime()).toUtf8());
            else
                piece('t', value.toString().toUtf8());
        }
    }
    TableSum result() { return {m_rows, m_hash.result().toHex()}; }

private:
    // Each piece with its kind and length, so that no two rows hash alike by a shifted boundary.
    void piece(char kind, const QByteArray& bytes)
    {
        const QByteArray head = kind + QByteArray::number(bytes.size()) + ':';
        m_hash.addData(head);
        m_hash.addData(bytes);
    }
    QCryptographicHash m_hash;
    qint64 m_rows = 0;
};

using Sums = std::map<QString, TableSum>;

// Reads a table in row-id order, a batch a statement, so that a register of any size takes little
// memory on either engine.
class TableReader
{
public:
    TableReader(VeltDatabase& db, const schema::TableDef& table) : m_db(db), m_table(table)
    {
        QStringList columns{schema::kRowIdColumn.toString()};
        for (const schema::ColumnDef& column : table.columns)
            columns << column.name;
        m_sql = u"SELECT %1 FROM %2 WHERE %3 > ? ORDER BY %3 LIMIT %4"_s.arg(columns.join(u", "_s), table.name,
                                                                           schema::kRowIdColumn)
                    .arg(kReadBatch);
    }

    // The next batch: ids and values in column order; empty at the end.
    bool next(std::vector<std::pair<qint64, QVariantList>>& rows)
    {
        rows.clear();
        if (m_done)
            return false;
        QSqlQuery query(m_db.sql());
        query.setForwardOnly(true);
        exec(query, m_sql, {m_last});
        const int width = int(m_table.columns.size());
        while (query.next()) {
            QVariantList values;
            values.reserve(width);
            for (int i = 0; i < width; ++i)
                values << normalised(query.value(i + 1), m_table.columns[i].type);
            rows.emplace_back(query.value(0).toLongLong(), std::move(values));
        }
        if (rows.size() < size_t(kReadBatch))
            m_done = true;
        if (!rows.empty())
            m_last = rows.back().first;
        return !rows.empty();
    }

private:
    VeltDatabase& m_db;
    const schema::TableDef& m_table;
    QString m_sql;
    qint64 m_last = -1;
    bool m_done = false;
};

qint64 countRows(VeltDatabase& db, const QString& table)
{
    QSqlQuery query(db.sql());
    exec(query, u"SELECT COUNT(*) FROM %1"_s.arg(table));
    return query.next() ? query.value(0).toLongLong() : 0;
}

TableSum sumOf(VeltDatabase& db, const schema::TableDef& table)
{
    RowHash hash;
    TableReader reader(db, table);
    std::vector<std::pair<qint64, QVariantList>> rows;
    while (reader.next(rows)) {
        checkInterrupted();
        for (const auto& [id, values] : rows)
            hash.add(id, values);
    }
    return hash.result();
}

Sums sumsOf(VeltDatabase& db)
{
    Sums sums;
    for (const schema::TableDef* table : carriedTables())
        sums[table->name] = sumOf(db, *table);
    return sums;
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

void resealRow(const schema::TableDef& table, QVariantList& values, const Reseal& reseal, bool* unreadable)
{
    if (table.name != u"MYSYSINFO"_s || !reseal.needed())
        return;
    if (values.value(0).toString().trimmed() != kSharePasswordItem)
        return;
    const QString stored = values.value(1).toString();
    if (!LooksLikeEncryptedSecret(stored))
        return;
    const std::optional<QString> plain = DecryptSecret(reseal.from, stored);
    if (!plain) {
        *unreadable = true;
        return;
    }
    values[1] = EncryptSecret(reseal.to, *plain);
}

// Copies every carried table, row ids and all, in one transaction on the target, and hands back the
// sums of what it wrote.
Sums copyRegister(VeltDatabase& source, VeltDatabase& target, bool replace, const Reseal& reseal)
{
    const bool pgTarget = target.backend() == InstallationSettings::Backend::PostgreSQL;
    const Snapshot snapshot(source);
    TargetTransaction transaction(target);
    QSqlQuery query(target.sql());
    qint64 eventsBefore = 0;
    if (!pgTarget) {
        exec(query, u"SELECT COALESCE(MAX(ID), 0) FROM %1"_s.arg(schema::kEventTable));
        eventsBefore = query.next() ? query.value(0).toLongLong() : 0;
    }
    if (replace) {
        for (const schema::TableDef* table : carriedTables())
            exec(query, u"DELETE FROM %1"_s.arg(table->name));
    }
    Progress progress;
    Sums sums;
    bool unreadableSecret = false;
    for (const schema::TableDef* table : carriedTables()) {
        const qint64 total = countRows(source, table->name);
        QStringList columns{schema::kRowIdColumn.toString()};
        for (const schema::ColumnDef& column : table->columns)
            columns << column.name;
        const QString marks = u"("_s + QStringList(columns.size(), u"?"_s).join(u", "_s) + u")"_s;
        const QString head = u"INSERT INTO %1 (%2) VALUES "_s.arg(table->name, columns.join(u", "_s));
        QSqlQuery full(target.sql());
        if (!full.prepare(head + QStringList(kWriteBatch, marks).join(u", "_s)))
            stop(u"%1: %2"_s.arg(table->name, full.lastError().text()));
        RowHash hash;
        TableReader reader(source, *table);
        std::vector<std::pair<qint64, QVariantList>> rows;
        qint64 done = 0;
        while (reader.next(rows)) {
            checkInterrupted();
            for (auto& [id, values] : rows)
                resealRow(*table, values, reseal, &unreadableSecret);
            size_t at = 0;
            while (at < rows.size()) {
                const size_t n = std::min(rows.size() - at, size_t(kWriteBatch));
                QSqlQuery partial(target.sql());
                QSqlQuery& insert = n == size_t(kWriteBatch) ? full : partial;
                if (&insert == &partial && !partial.prepare(head + QStringList(qsizetype(n), marks).join(u", "_s)))
                    stop(u"%1: %2"_s.arg(table->name, partial.lastError().text()));
                for (size_t i = at; i < at + n; ++i) {
                    insert.addBindValue(rows[i].first);
                    for (const QVariant& value : rows[i].second)
                        insert.addBindValue(bindable(value));
                    hash.add(rows[i].first, rows[i].second);
                }
                if (!insert.exec())
                    stop(u"%1: %2"_s.arg(table->name, insert.lastError().text()));
                at += n;
            }
            done += qint64(rows.size());
            progress.step(table->name, done, total);
        }
        progress.step(table->name, done, total, true);
        sums[table->name] = hash.result();
        if (pgTarget)
            // The row ids were written, not drawn: the next one drawn must come after them.
            exec(query, u"SELECT setval(pg_get_serial_sequence('%1', '%2'), COALESCE(MAX(%2), 0) + 1, false) FROM %1"_s
                            .arg(table->name.toLower(), schema::kRowIdColumn.toString().toLower()));
    }
    if (!pgTarget)
        // The mail and chat copied are no news to anybody.
        exec(query, u"DELETE FROM %1 WHERE ID > ?"_s.arg(schema::kEventTable), {eventsBefore});
    checkInterrupted();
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

sqlite3* sqliteHandle(VeltDatabase& db)
{
    const QVariant handle = db.sql().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        stop(u"the SQLite driver gives no connection handle"_s);
    return *static_cast<sqlite3* const*>(handle.constData());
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

void writeManifest(VeltDatabase& backup, const Sums& sums, const QString& sourceText)
{
    QSqlQuery query(backup.sql());
    exec(query, u"CREATE TABLE %1 (NAME TEXT NOT NULL, ROWS INTEGER NOT NULL, SHA256 TEXT NOT NULL)"_s.arg(kSumsTable));
    exec(query, u"CREATE TABLE %1 (NAME TEXT NOT NULL, VALUE TEXT)"_s.arg(kInfoTable));
    for (const auto& [name, sum] : sums)
        exec(query, u"INSERT INTO %1 (NAME, ROWS, SHA256) VALUES (?, ?, ?)"_s.arg(kSumsTable),
             {name, sum.rows, QString::fromLatin1(sum.sha256)});
    const QList<std::pair<QString, QString>> info{
        {u"made"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {u"source"_s, sourceText},
        {u"schema"_s, QString::number(schema::kVersion)}};
    for (const auto& [name, value] : info)
        exec(query, u"INSERT INTO %1 (NAME, VALUE) VALUES (?, ?)"_s.arg(kInfoTable), {name, value});
    exec(query, u"PRAGMA journal_mode=DELETE"_s);
}

// A backup file as a backup: a sound SQLite file of velt's schema with its sums, which the rows it
// holds still give. Hands back the sums; any fault ends the command with what is wrong.
Sums checkBackup(const QString& file)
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
    QSqlQuery query(backup.sql());
    if (!query.exec(u"PRAGMA integrity_check"_s) || !query.next())
        stop(u"%1 is damaged: %2"_s.arg(file, query.lastError().text()));
    if (query.value(0).toString() != u"ok"_s)
        stop(u"%1 is damaged: %2"_s.arg(file, query.value(0).toString()));
    query.finish();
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
    Sums found;
    try {
        found = sumsOf(backup);
    } catch (const TransferStop& failure) {
        stop(u"%1 is damaged: %2"_s.arg(file, failure.message));
    }
    verifyAgainst(stored, found, file);
    return found;
}

QByteArray fileHash(const QString& path, qint64* size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        stop(u"cannot read %1: %2"_s.arg(path, file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        stop(u"cannot read %1: %2"_s.arg(path, file.errorString()));
    *size = file.size();
    return hash.result().toHex();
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
    QDirIterator it(registrationFolder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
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
        const Sums written = copyRegister(from, to, replace, {source.secretKey, target.secretKey});
        verifyAgainst(written, sumsOf(to), describe(target));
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
        {
            std::optional<VeltDatabase> copy;
            if (source.backend == InstallationSettings::Backend::SQLite) {
                say(u"backing up %1 through SQLite's online backup"_s.arg(describe(source)));
                onlineBackup(from, partial);
                copy.emplace(fileSettings(partial, false));
                if (!copy->open(&error))
                    stop(u"cannot open %1: %2"_s.arg(partial, error));
                written = sumsOf(*copy);
            } else {
                say(u"backing up %1 from one snapshot"_s.arg(describe(source)));
                copy.emplace(fileSettings(partial, false));
                if (!copy->open(&error))
                    stop(u"cannot create %1: %2"_s.arg(partial, error));
                if (!createOrCheckSchema(*copy, &error))
                    stop(u"%1: %2"_s.arg(partial, error));
                written = copyRegister(from, *copy, false, {});
                verifyAgainst(written, sumsOf(*copy), partial);
            }
            checkInterrupted();
            writeManifest(*copy, written, describe(source));
        }
        {
            QFile done(partial);
            if (!done.open(QIODevice::ReadWrite) || ::fsync(done.handle()) != 0)
                stop(u"cannot write %1: %2"_s.arg(partial, done.errorString()));
        }
        checkBackup(partial);
        if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0)
            stop(u"cannot name the backup %1: %2"_s.arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        QFile::remove(partial + u"-journal"_s);
        if (!filesFolder.isEmpty())
            backupFiles(registrationFolder, filesFolder);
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
        const Sums written = copyRegister(from, to, replace, {});
        verifyAgainst(stored, written, file);
        verifyAgainst(written, sumsOf(to), describe(target));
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
