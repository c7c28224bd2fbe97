// velt-admin's transfers of the whole register on a large register, run as an installation runs
// them (the real executable, a process of its own), each beside a baseline doing the same work:
//   - migrate of the SQLite register into an empty PostgreSQL database, beside the same rows read
//     from the file through libsqlite3 and sent through libpq's COPY FROM STDIN into the same schema
//     in one transaction, the row ids' sequences moved past them, committed, then read back (COPY TO
//     STDOUT) and both sides' rows hashed with SHA-256 in the same pieces velt hashes, compared;
//   - backup of the SQLite register, beside `sqlite3 FILE ".backup OUT"` and then the same check of
//     the copy velt makes (PRAGMA integrity_check, every table read and hashed); the tool alone is
//     shown too;
//   - backup of the PostgreSQL register (the one velt migrated), beside `pg_dump` of the same
//     tables to a plain file, read back and hashed. velt writes an indexed SQLite file and checks it;
//     pg_dump writes text and checks nothing: the ratio says what the checked file costs.
// velt-admin's peak memory is its own process's maximum resident size (wait4).
//
//   velt_bench_transfer [--db PATH] [--scale S,G,SG,D] [--repeat N] [--admin PATH] [--work DIR]
// The register (default 100 x 20 x 20 x 25 = 1,000,000 documents) is the SQLite file PATH (default
// <temp>/velt_bench_transfer.db), generated as the other benchmarks generate it (bench/registergen.h)
// unless it holds that many documents already. PostgreSQL: the test server of VELT_TEST_PG_HOST,
// VELT_TEST_PG_PORT, VELT_TEST_PG_USER (scripts/pg-test-server); the databases velt_bench_transfer
// and velt_bench_transfer_base are made anew for every run.

#include "admin/sha256.h"
#include "admin/win1251text.h"
#include "bench/benchrow.h"
#include "bench/cclient.h"
#include "bench/registergen.h"
#include "bench/windowbench.h"
#include "db/connection.h"
#include "db/schema.h"
#include "util/installsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace Qt::StringLiterals;
using Backend = InstallationSettings::Backend;

namespace {

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "velt_bench_transfer: %s\n", qUtf8Printable(why));
    std::exit(1);
}

struct Options
{
    QString database;
    bench::Scale scale;
    int repeat = 3;
    QString admin;
    QString work;
};

Options parse(const QStringList& args)
{
    Options o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const QString v = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == u"--db"_s && !v.isEmpty()) {
            o.database = v;
            ++i;
        } else if (a == u"--scale"_s && v.split(u',').size() == 4) {
            const QStringList p = v.split(u',');
            o.scale = {p[0].toInt(), p[1].toInt(), p[2].toInt(), p[3].toInt()};
            ++i;
        } else if (a == u"--repeat"_s && v.toInt() > 0) {
            o.repeat = v.toInt();
            ++i;
        } else if (a == u"--admin"_s && !v.isEmpty()) {
            o.admin = v;
            ++i;
        } else if (a == u"--work"_s && !v.isEmpty()) {
            o.work = v;
            ++i;
        } else {
            fail(u"unknown argument %1; usage: [--db PATH] [--scale S,G,SG,D] [--repeat N] [--admin PATH] "
                 u"[--work DIR]"_s.arg(a));
        }
    }
    if (o.database.isEmpty())
        o.database = QDir::tempPath() + u"/velt_bench_transfer.db"_s;
    o.database = QFileInfo(o.database).absoluteFilePath();
    return o;
}

// 1000000 -> "1,000,000", whatever the locale.
QString grouped(long long n)
{
    QString digits = QString::number(n);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u',');
    return digits;
}

// ---- Processes, each timed and measured on its own.

struct Child
{
    double ms = 0;
    long peakKiB = 0;
};

// Runs argv to its end, standard output and error into files; a failure ends the bench with its error.
Child runChild(const QStringList& argv, const QString& outFile, const QString& errFile)
{
    std::vector<std::string> storage;
    for (const QString& a : argv)
        storage.push_back(QFile::encodeName(a).toStdString());
    std::vector<char*> pointers;
    for (std::string& s : storage)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    const QByteArray outPath = QFile::encodeName(outFile), errPath = QFile::encodeName(errFile);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        fail(u"cannot start %1: %2"_s.arg(argv.first(), QString::fromLocal8Bit(std::strerror(spawned))));
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        fail(u"lost %1"_s.arg(argv.first()));
    Child child;
    child.ms = double(timer.nsecsElapsed()) / 1e6;
    child.peakKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        QFile err(errFile);
        err.open(QIODevice::ReadOnly);
        fail(u"%1 failed (%2): %3"_s.arg(argv.join(u' ')).arg(status).arg(QString::fromUtf8(err.readAll().right(2000))));
    }
    return child;
}

// Puts what is written on disk, untimed, so that a timed step does not flush what came before it.
void settle(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || ::syncfs(fd) != 0)
        fail(u"syncfs failed"_s);
    ::close(fd);
}

// ---- The checksum velt computes, in the same pieces: per row its id, then each value with its kind
// and length (n null, i integer, t text, d moment as stored text).

// The same SHA-256 as velt's (libcrypto, input gathered into blocks), so that the baselines hash as
// fast as velt does.
class PieceHash
{
public:
    void piece(char kind, const char* bytes, size_t size)
    {
        char head[32];
        head[0] = kind;
        char* end = std::to_chars(head + 1, head + sizeof head - 1, size).ptr;
        *end++ = ':';
        m_hash.add(head, size_t(end - head));
        m_hash.add(bytes, size);
    }
    void row() { ++m_rows; }
    std::pair<qint64, QByteArray> result() { return {m_rows, m_hash.hexResult()}; }

private:
    Sha256 m_hash;
    qint64 m_rows = 0;
};

char kindOf(schema::ColumnType type)
{
    switch (type) {
    case schema::ColumnType::Integer:
        return 'i';
    case schema::ColumnType::Text:
        return 't';
    case schema::ColumnType::DateTime:
        return 'd';
    }
    return 't';
}

QList<const schema::TableDef*> carriedTables()
{
    QList<const schema::TableDef*> out;
    for (const schema::TableDef& table : schema::tables())
        if (table.name != u"USERSNOW"_s)
            out.append(&table);
    return out;
}

QStringList columnsOf(const schema::TableDef& table)
{
    QStringList columns{schema::kRowIdColumn.toString()};
    for (const schema::ColumnDef& column : table.columns)
        columns << column.name;
    return columns;
}

// A value into COPY's text form.
void appendCopyText(std::string& line, const char* bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
}

void pgOk(PGresult* r, ExecStatusType expected, const char* what, PGconn* conn)
{
    const bool ok = PQresultStatus(r) == expected;
    const std::string why = ok ? std::string() : std::string(PQresultErrorMessage(r)) + PQerrorMessage(conn);
    PQclear(r);
    if (!ok)
        fail(u"%1: %2"_s.arg(QString::fromUtf8(what), QString::fromStdString(why)));
}

using Sums = std::map<QString, std::pair<qint64, QByteArray>>;

// The table's rows from COPY TO STDOUT, hashed as velt hashes them.
std::pair<qint64, QByteArray> readBack(PGconn* conn, const schema::TableDef& table)
{
    QStringList select{schema::kRowIdColumn.toString()};
    for (const schema::ColumnDef& column : table.columns)
        select << (column.type == schema::ColumnType::DateTime
                       ? u"to_char(%1, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS')"_s.arg(column.name)
                       : column.name);
    const QByteArray sql = u"COPY (SELECT %1 FROM %2 ORDER BY %3) TO STDOUT"_s
                               .arg(select.join(u", "_s), table.name, schema::kRowIdColumn)
                               .toUtf8();
    // In the server's own encoding, turned into UTF-8 here, as velt reads it.
    if (PQsetClientEncoding(conn, "WIN1251") != 0)
        fail(QString::fromUtf8(PQerrorMessage(conn)));
    pgOk(PQexec(conn, sql.constData()), PGRES_COPY_OUT, sql.constData(), conn);
    const Win1251Text win1251;
    PieceHash hash;
    std::string value;
    std::string utf8;
    char* line = nullptr;
    int size = 0;
    while ((size = PQgetCopyData(conn, &line, 0)) > 0) {
        hash.row();
        int field = 0;
        std::string_view text(line, size_t(size)); // with the line's '\n'
        if (!win1251.toUtf8(text, utf8))
            fail(u"%1: a byte of no character"_s.arg(table.name));
        const char* p = text.data();
        const char* end = text.data() + text.size() - 1; // the line's '\n'
        while (p <= end) {
            const char* stop = static_cast<const char*>(std::memchr(p, '\t', size_t(end - p)));
            if (!stop)
                stop = end;
            const size_t length = size_t(stop - p);
            const char kind = field == 0 ? 'r' : kindOf(table.columns[size_t(field - 1)].type);
            if (length == 2 && p[0] == '\\' && p[1] == 'N') {
                hash.piece('n', nullptr, 0);
            } else if (!std::memchr(p, '\\', length)) {
                hash.piece(kind, p, length);
            } else {
                value.clear();
                for (const char* c = p; c < stop; ++c) {
                    if (*c != '\\' || c + 1 == stop) {
                        value += *c;
                        continue;
                    }
                    ++c;
                    value += *c == 't' ? '\t' : *c == 'n' ? '\n' : *c == 'r' ? '\r' : *c;
                }
                hash.piece(kind, value.data(), value.size());
            }
            ++field;
            p = stop + 1;
        }
        PQfreemem(line);
    }
    if (size == -2)
        fail(QString::fromUtf8(PQerrorMessage(conn)));
    pgOk(PQgetResult(conn), PGRES_COMMAND_OK, "COPY TO STDOUT", conn);
    if (PQsetClientEncoding(conn, "UTF8") != 0)
        fail(QString::fromUtf8(PQerrorMessage(conn)));
    return hash.result();
}

// The baseline of migrate: every carried table out of the SQLite file through libsqlite3, in row-id
// order from one read transaction, into PostgreSQL through COPY FROM STDIN in one transaction, with
// the sequences set past the ids; committed; read back and compared by the same checksum.
qint64 baselineMigrate(const QString& sqlitePath, const InstallationSettings& target)
{
    bench::SqliteClient source(sqlitePath);
    bench::PgClient pg(target.pgHost, target.pgPort, target.dbUser, target.pgDatabase);
    PGconn* conn = pg.handle();
    source.execute("BEGIN");
    pg.execute("BEGIN");
    Sums written;
    qint64 rows = 0;
    std::string buffer;
    for (const schema::TableDef* table : carriedTables()) {
        const QStringList columns = columnsOf(*table);
        const QByteArray select =
            u"SELECT %1 FROM %2 ORDER BY %3"_s.arg(columns.join(u", "_s), table->name, schema::kRowIdColumn).toUtf8();
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(source.handle(), select.constData(), -1, &statement, nullptr) != SQLITE_OK)
            fail(QString::fromUtf8(sqlite3_errmsg(source.handle())));
        const QByteArray copy = u"COPY %1 (%2) FROM STDIN"_s.arg(table->name, columns.join(u", "_s)).toUtf8();
        pgOk(PQexec(conn, copy.constData()), PGRES_COPY_IN, copy.constData(), conn);
        PieceHash hash;
        const int width = int(columns.size());
        int rc = 0;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            hash.row();
            for (int c = 0; c < width; ++c) {
                if (c > 0)
                    buffer += '\t';
                if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
                    buffer += "\\N";
                    hash.piece('n', nullptr, 0);
                    continue;
                }
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                const size_t size = size_t(sqlite3_column_bytes(statement, c));
                appendCopyText(buffer, text, size);
                hash.piece(c == 0 ? 'r' : kindOf(table->columns[size_t(c - 1)].type), text, size);
            }
            buffer += '\n';
            if (buffer.size() >= (1 << 18)) {
                if (PQputCopyData(conn, buffer.data(), int(buffer.size())) != 1)
                    fail(QString::fromUtf8(PQerrorMessage(conn)));
                buffer.clear();
            }
        }
        if (rc != SQLITE_DONE)
            fail(QString::fromUtf8(sqlite3_errmsg(source.handle())));
        sqlite3_finalize(statement);
        if (!buffer.empty() && PQputCopyData(conn, buffer.data(), int(buffer.size())) != 1)
            fail(QString::fromUtf8(PQerrorMessage(conn)));
        buffer.clear();
        if (PQputCopyEnd(conn, nullptr) != 1)
            fail(QString::fromUtf8(PQerrorMessage(conn)));
        pgOk(PQgetResult(conn), PGRES_COMMAND_OK, copy.constData(), conn);
        const QByteArray sequence =
            u"SELECT setval(pg_get_serial_sequence('%1', '%2'), COALESCE(MAX(%2), 0) + 1, false) FROM %1"_s
                .arg(table->name.toLower(), schema::kRowIdColumn.toString().toLower())
                .toUtf8();
        pg.execute(sequence.constData());
        written[table->name] = hash.result();
        rows += written[table->name].first;
    }
    pg.execute("COMMIT");
    source.execute("COMMIT");
    for (const schema::TableDef* table : carriedTables())
        if (readBack(conn, *table) != written[table->name])
            fail(u"the baseline's %1 read back differs from what it wrote"_s.arg(table->name));
    return rows;
}

// The check velt makes of a backup file: its integrity, then every table read and hashed.
// The file is opened through velt's connection for its WIN1251 collation, which the check calls
// for every key of the indexes; the statements then go through libsqlite3.
qint64 checkFile(const QString& path)
{
    InstallationSettings settings;
    settings.backend = Backend::SQLite;
    settings.sqlitePath = path;
    settings.sqliteReadOnly = true;
    VeltDatabase db(settings);
    QString error;
    if (!db.open(&error))
        fail(error);
    const QVariant handle = db.sql().driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        fail(u"no SQLite handle"_s);
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
    // The same cache as velt's check.
    sqlite3_exec(connection, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
    sqlite3_stmt* integrity = nullptr;
    if (sqlite3_prepare_v2(connection, "PRAGMA integrity_check", -1, &integrity, nullptr) != SQLITE_OK ||
        sqlite3_step(integrity) != SQLITE_ROW ||
        qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(integrity, 0)), "ok") != 0)
        fail(u"the copy of %1 is damaged"_s.arg(path));
    sqlite3_finalize(integrity);
    qint64 rows = 0;
    for (const schema::TableDef* table : carriedTables()) {
        const QByteArray select =
            u"SELECT %1 FROM %2 ORDER BY %3"_s.arg(columnsOf(*table).join(u", "_s), table->name, schema::kRowIdColumn)
                .toUtf8();
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, select.constData(), -1, &statement, nullptr) != SQLITE_OK)
            fail(QString::fromUtf8(sqlite3_errmsg(connection)));
        PieceHash hash;
        const int width = sqlite3_column_count(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            hash.row();
            for (int c = 0; c < width; ++c) {
                if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
                    hash.piece('n', nullptr, 0);
                    continue;
                }
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                hash.piece(c == 0 ? 'r' : kindOf(table->columns[size_t(c - 1)].type), text,
                           size_t(sqlite3_column_bytes(statement, c)));
            }
        }
        sqlite3_finalize(statement);
        rows += hash.result().first;
    }
    return rows;
}

QByteArray hashOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(u"cannot read %1"_s.arg(path));
    Sha256 hash;
    std::vector<char> block(1 << 20);
    qint64 got = 0;
    while ((got = file.read(block.data(), qint64(block.size()))) > 0)
        hash.add(block.data(), size_t(got));
    if (got < 0)
        fail(u"cannot read %1"_s.arg(path));
    return hash.hexResult();
}

// ---- Installations.

// The PostgreSQL database `name` made anew, empty but for velt's schema.
InstallationSettings freshPg(const InstallationSettings& like, const QString& name)
{
    if (qEnvironmentVariableIsEmpty("VELT_TEST_PG_HOST"))
        fail(u"VELT_TEST_PG_HOST is not set (start a server with scripts/pg-test-server)"_s);
    {
        bench::PgClient admin(qEnvironmentVariable("VELT_TEST_PG_HOST"), qEnvironmentVariableIntValue("VELT_TEST_PG_PORT"),
                              qEnvironmentVariable("VELT_TEST_PG_USER"), u"postgres"_s);
        admin.execute("SET client_min_messages = warning");
        admin.execute(u"DROP DATABASE IF EXISTS %1"_s.arg(name).toUtf8().constData());
    }
    QString error;
    std::optional<InstallationSettings> s = bench::benchSettings(Backend::PostgreSQL, QString(), name, &error);
    if (!s)
        fail(error);
    // The same keys as the source, as README has the administrator copy velt.conf.
    s->adminPasswordHash = like.adminPasswordHash;
    s->secretKey = like.secretKey;
    VeltDatabase db(*s);
    if (!db.open(&error) || !createOrCheckSchema(db, &error))
        fail(error);
    return *s;
}

void saveConf(const QString& path, const InstallationSettings& settings)
{
    QString error;
    QDir().mkpath(QFileInfo(path).path());
    if (!saveInstallationSettings(path, settings, &error))
        fail(error);
}

void report(const QString& step, const QString& engine, qint64 documents, const std::vector<double>& velt,
          const std::vector<double>& base, long peakKiB, const QString& note)
{
    bench::Row row;
    row.step = step;
    row.engine = engine;
    row.documents = documents;
    row.veltMs = bench::median(velt);
    row.baseMs = bench::median(base);
    row.peakKiB = peakKiB;
    row.note = note;
    bench::emitRow(row);
    std::printf("%-28s %-11s median of %zu: velt-admin %8.0f ms, baseline %8.0f ms, ratio %.2f (goal 1.5), "
                "peak %ld MB\n",
                qUtf8Printable(step), qUtf8Printable(engine), velt.size(), row.veltMs, row.baseMs,
                row.veltMs / row.baseMs, peakKiB / 1024);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Options o = parse(app.arguments().mid(1));
    const QString admin = o.admin.isEmpty() ? QDir(app.applicationDirPath()).filePath(u"velt-admin"_s) : o.admin;
    const qint64 documents = o.scale.total();

    // The SQLite register, generated once and kept.
    InstallationSettings source;
    {
        QString error;
        std::optional<InstallationSettings> s = bench::benchSettings(Backend::SQLite, QString(), QString(), &error);
        if (!s)
            fail(error);
        source = *s;
        source.sqlitePath = o.database;
        VeltDatabase db(source);
        if (!db.open(&error))
            fail(error);
        const qint64 present = bench::countOf(db, u"LISTDOC"_s);
        if (present != documents) {
            std::printf("generating %lld documents into %s ...\n", static_cast<long long>(documents),
                        qUtf8Printable(o.database));
            std::fflush(stdout);
            bench::generate(db, o.scale);
        }
    }
    QTemporaryDir temporary(o.work.isEmpty() ? QDir::tempPath() + u"/velt_bench_transfer-XXXXXX"_s
                                             : o.work + u"/velt_bench_transfer-XXXXXX"_s);
    if (!temporary.isValid())
        fail(u"no temporary folder"_s);
    const QString work = temporary.path();
    const QString home = work + u"/home"_s;
    saveConf(home + u"/velt.conf"_s, source);
    const QString pgHome = work + u"/pghome"_s;
    const QString err = work + u"/err.txt"_s;
    const QString output = work + u"/out.txt"_s;
    std::printf("%s documents; register %s; work in %s\n", qUtf8Printable(grouped(documents)),
                qUtf8Printable(o.database), qUtf8Printable(work));
    std::fflush(stdout);

    std::vector<double> migrateVelt, migrateBase, sqliteVelt, sqliteBase, sqliteTool, pgVelt, pgBase, pgTool;
    long peakMigrate = 0, peakSqlite = 0, peakPg = 0;
    InstallationSettings migrated;
    for (int round = 1; round <= o.repeat; ++round) {
        // (1) migrate into an empty PostgreSQL database, beside COPY.
        migrated = freshPg(source, u"velt_bench_transfer"_s);
        saveConf(pgHome + u"/velt.conf"_s, migrated);
        const InstallationSettings base = freshPg(source, u"velt_bench_transfer_base"_s);
        const Child migrate = runChild({admin, u"migrate"_s, u"--home"_s, home, u"--to"_s, pgHome + u"/velt.conf"_s},
                                       output, err);
        migrateVelt.push_back(migrate.ms);
        peakMigrate = std::max(peakMigrate, migrate.peakKiB);
        QElapsedTimer timer;
        timer.start();
        const qint64 rows = baselineMigrate(o.database, base);
        migrateBase.push_back(double(timer.nsecsElapsed()) / 1e6);
        {
            bench::PgClient velt(migrated.pgHost, migrated.pgPort, migrated.dbUser, migrated.pgDatabase);
            auto count = velt.prepare(u"SELECT COUNT(*) FROM LISTDOC"_s);
            if (count->run().value(0).value(0).toLongLong() != documents)
                fail(u"velt-admin migrated a register of another size"_s);
        }
        std::printf("  run %d: migrate %.0f ms (peak %ld MB); COPY baseline %.0f ms, %lld rows\n", round, migrate.ms,
                    migrate.peakKiB / 1024, migrateBase.back(), static_cast<long long>(rows));
        std::fflush(stdout);

        // (2) backup of the SQLite register, beside sqlite3 .backup and the same check of the copy.
        const QString veltFile = work + u"/velt-backup.db"_s, toolFile = work + u"/sqlite3-backup.db"_s;
        QFile::remove(veltFile);
        QFile::remove(toolFile);
        settle(work);
        const Child backup = runChild({admin, u"backup"_s, veltFile, u"--home"_s, home}, output, err);
        sqliteVelt.push_back(backup.ms);
        peakSqlite = std::max(peakSqlite, backup.peakKiB);
        settle(work);
        timer.start();
        const Child tool = runChild({u"sqlite3"_s, o.database, u".backup '%1'"_s.arg(toolFile)}, output, err);
        const qint64 checked = checkFile(toolFile);
        sqliteBase.push_back(double(timer.nsecsElapsed()) / 1e6);
        sqliteTool.push_back(tool.ms);
        if (checked != rows)
            fail(u"the sqlite3 copy holds %1 rows, not %2"_s.arg(checked).arg(rows));
        std::printf("  run %d: SQLite backup %.0f ms (peak %ld MB); sqlite3 .backup %.0f ms, with the check %.0f ms\n",
                    round, backup.ms, backup.peakKiB / 1024, tool.ms, sqliteBase.back());
        std::fflush(stdout);

        // (3) backup of the PostgreSQL register velt migrated, beside pg_dump of the same tables.
        QFile::remove(veltFile);
        QFile::remove(toolFile);
        settle(work);
        const Child pgBackup = runChild({admin, u"backup"_s, veltFile, u"--home"_s, pgHome}, output, err);
        pgVelt.push_back(pgBackup.ms);
        peakPg = std::max(peakPg, pgBackup.peakKiB);
        settle(work);
        QStringList dump{u"pg_dump"_s,
                         u"-h"_s,
                         migrated.pgHost,
                         u"-p"_s,
                         QString::number(migrated.pgPort),
                         u"-U"_s,
                         migrated.dbUser,
                         u"-f"_s,
                         toolFile};
        for (const schema::TableDef* table : carriedTables())
            dump << u"-t"_s << table->name.toLower();
        dump << migrated.pgDatabase;
        timer.start();
        const Child dumped = runChild(dump, output, err);
        hashOfFile(toolFile);
        pgBase.push_back(double(timer.nsecsElapsed()) / 1e6);
        pgTool.push_back(dumped.ms);
        std::printf("  run %d: PostgreSQL backup %.0f ms (peak %ld MB); pg_dump %.0f ms, with the read back %.0f ms\n",
                    round, pgBackup.ms, pgBackup.peakKiB / 1024, dumped.ms, pgBase.back());
        std::fflush(stdout);
        QFile::remove(veltFile);
        QFile::remove(toolFile);
    }

    report(u"migrate SQLite → PostgreSQL"_s, u"PostgreSQL"_s, documents, migrateVelt, migrateBase, peakMigrate,
         u"libsqlite3 rows through libpq COPY, one transaction, read back, SHA-256"_s);
    report(u"backup"_s, u"SQLite"_s, documents, sqliteVelt, sqliteBase, peakSqlite,
         u"sqlite3 .backup (median %1 ms alone), integrity_check, every table read and hashed"_s.arg(
             bench::median(sqliteTool), 0, 'f', 0));
    report(u"backup"_s, u"PostgreSQL"_s, documents, pgVelt, pgBase, peakPg,
         u"pg_dump of the same tables to a plain file (median %1 ms alone), read back and hashed"_s.arg(
             bench::median(pgTool), 0, 'f', 0));
    // The databases are big: they go, the SQLite register stays.
    bench::PgClient admin2(migrated.pgHost, migrated.pgPort, migrated.dbUser, u"postgres"_s);
    admin2.execute("SET client_min_messages = warning");
    admin2.execute("DROP DATABASE IF EXISTS velt_bench_transfer");
    admin2.execute("DROP DATABASE IF EXISTS velt_bench_transfer_base");
    return 0;
}
