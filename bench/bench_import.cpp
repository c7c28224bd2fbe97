// velt-admin import of a large folder tree, beside what the same work costs at its simplest: `cp -r`
// of the tree into the registration folder, one syncfs (velt puts its copies on disk before the rows
// that name them are committed), and the same classifier and document rows written through the
// engine's C client (bench/cclient.h), with the same reads and the same transactions: the write
// lock, 2,000 rows or one second a transaction, the subgroup's documents read again after a commit.
// The goal is within 2x.
//
//   velt_bench_import [--backend sqlite|postgres] [--files N] [--repeat N] [--admin PATH] [--keep]
// N files (default 100,000) of 1 KiB in 10 sections x 10 groups x 10 subgroups. PostgreSQL: the
// test server of VELT_TEST_PG_HOST, VELT_TEST_PG_PORT, VELT_TEST_PG_USER (scripts/pg-test-server);
// the databases velt_bench_import and velt_bench_import_base are created when missing and emptied
// before every run.

#include "bench/benchrow.h"
#include "bench/cclient.h"
#include "bench/windowbench.h"
#include "db/connection.h"
#include "db/schema.h"
#include "rules/codes.h"
#include "util/__Str.h"
#include "util/datetimetext.h"
#include "util/installsettings.h"
#include "util/win1251.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Backend = InstallationSettings::Backend;

namespace {

// The three levels multiply to 1,000 subgroups, the number makeTree divides the files by: the
// default 100,000 files put 100 in each subgroup.
constexpr int kSections = 10;
constexpr int kGroups = 10;
constexpr int kSubgroups = 10;
// Both limits are tested before a document is written, so a transaction holds at most 2,000
// document rows, while the one second can be overrun by the work in hand when it passes.
constexpr int kBatchRows = 2000;
constexpr qint64 kBatchMilliseconds = 1000;

// Ends the process from any depth. std::exit does not unwind the stack, so main's QTemporaryDir is
// not destroyed, and the tree and import.err of a failed run stay on disk.
[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "velt_bench_import: %s\n", qUtf8Printable(why));
    std::exit(1);
}

struct Options
{
    Backend backend = Backend::SQLite;
    int files = 100000;
    int repeat = 3;
    bool keep = false;
    QString admin; // velt-admin beside the bench, unless --admin names another (an older build, say)
};

// The value is read ahead for every argument and skipped only by the branches that use it. A count
// that is zero, negative or not a number fails its branch's condition and falls through to the
// last one, so `--files 0` ends the program as an unknown argument.
Options parse(const QStringList& args)
{
    Options o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const QString v = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == u"--backend"_s) {
            if (v == u"sqlite"_s)
                o.backend = Backend::SQLite;
            else if (v == u"postgres"_s)
                o.backend = Backend::PostgreSQL;
            else
                fail(u"--backend sqlite|postgres"_s);
            ++i;
        } else if (a == u"--files"_s && v.toInt() > 0) {
            o.files = v.toInt();
            ++i;
        } else if (a == u"--repeat"_s && v.toInt() > 0) {
            o.repeat = v.toInt();
            ++i;
        } else if (a == u"--admin"_s && !v.isEmpty()) {
            o.admin = v;
            ++i;
        } else if (a == u"--keep"_s) {
            o.keep = true;
        } else {
            fail(u"unknown argument %1; usage: [--backend sqlite|postgres] [--files N] [--repeat N] [--admin PATH] "
                 u"[--keep]"_s.arg(a));
        }
    }
    return o;
}

// The numbers are not padded. The codes in the rows come from a folder's place in the sorted
// listing, not from the number in its name, so the two need not agree.
QString folderOf(int t, int g, int s)
{
    return u"Раздел %1/Группа %2/Подгруппа %3"_s.arg(t).arg(g).arg(s);
}

// 100,000 files give 100 for each subgroup. For 500 files the division gives 0, which is raised to
// 1, so the first 500 subgroups (sections 1 to 5) get one file each and the other folders are not
// made.
void makeTree(const QString& root, int files)
{
    const QByteArray content(1024, 'x');
    const int perSubgroup = std::max(1, files / (kSections * kGroups * kSubgroups));
    // Counted over the whole tree and tested by all four loops, so that reaching the wanted number
    // ends every level at once.
    int made = 0;
    for (int t = 1; t <= kSections && made < files; ++t)
        for (int g = 1; g <= kGroups && made < files; ++g)
            for (int s = 1; s <= kSubgroups && made < files; ++s) {
                const QString folder = root + u'/' + folderOf(t, g, s);
                QDir().mkpath(folder);
                for (int f = 1; f <= perSubgroup && made < files; ++f, ++made) {
                    QFile file(folder + u"/документ %1-%2-%3-%4.doc"_s.arg(t).arg(g).arg(s).arg(f));
                    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
                        fail(u"cannot write %1"_s.arg(file.fileName()));
                }
            }
}

// 100000 -> "100,000", whatever the locale.
QString grouped(long long n)
{
    // Commas go in from the right, so an insertion does not move the places still to come: 1234567
    // becomes 1234,567 and then 1,234,567. For 100 the first place is 0 and the loop does not run.
    QString digits = QString::number(n);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u',');
    return digits;
}

// Takes a copy, so the caller's values keep the order of the runs. An even count gives the mean of
// the two middle values: 1, 2, 3, 10 gives 2.5. The list must not be empty, which holds here
// because parse accepts only a positive --repeat.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void sqlOrFail(VeltDatabase& db, const QString& statement)
{
    QSqlQuery query(db.sql());
    if (!query.exec(statement))
        fail(query.lastError().text());
}

// An empty register in `home`: velt.conf, and velt.db or the PostgreSQL database emptied.
InstallationSettings freshInstallation(const QString& home, Backend backend, const QString& pgDatabase)
{
    // The folder goes as a whole, with the settings and files of the run before. The PostgreSQL
    // database lies outside it and has to be emptied by a statement further down.
    QDir(home).removeRecursively();
    if (!QDir().mkpath(home))
        fail(u"cannot make %1"_s.arg(home));
    QString error;
    // The empty optional is tested first in the condition below, so *settings is read only when
    // there is something in it; both failures leave their text in the same error string.
    const std::optional<InstallationSettings> settings = bench::benchSettings(backend, home + u'/', pgDatabase, &error);
    if (!settings || !saveInstallationSettings(home + u"/velt.conf"_s, *settings, &error))
        fail(error);
    VeltDatabase db(*settings);
    // The schema comes before the TRUNCATE, because in a database just created the tables would
    // not be there to empty.
    if (!db.open(&error) || !createOrCheckSchema(db, &error))
        fail(error);
    // One statement for the four tables: either all of them are emptied or none is.
    if (backend == Backend::PostgreSQL)
        sqlOrFail(db, u"TRUNCATE LISTDOC, LISTSUBGROUP, LISTGROUP, LISTTOPIC"_s);
    return *settings;
}

// The rows both sides wrote, as (identifier, file, name) lines, to check that they wrote the same.
QStringList documentRows(const InstallationSettings& settings)
{
    VeltDatabase db(settings);
    QString error;
    if (!db.open(&error))
        fail(error);
    QSqlQuery query(db.sql());
    if (!query.exec(u"SELECT IDTHISFULL, NAMEFILE, NAMEDOC, CREATOR, NETCOMPREG FROM LISTDOC"_s))
        fail(query.lastError().text());
    QStringList rows;
    while (query.next())
        rows << QStringList{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                            query.value(3).toString(), query.value(4).toString()}
                    .join(u'|');
    // The query has no ORDER BY, so the engine may return the rows in any order. Sorting the
    // joined lines here makes the lists of the two registers comparable with a plain !=.
    rows.sort();
    return rows;
}

QStringList sortedEntries(const QString& folder, QDir::Filters filter)
{
    // Codes are given by position in this list, so the order decides every identifier. If it
    // differed from the order velt-admin numbers in, the same file would get another IDTHISFULL
    // and the comparison in runOnce would fail.
    QStringList names = QDir(folder).entryList(filter | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return win1251::compare(a, b) < 0; });
    return names;
}

// The import's rows through the C client: what velt-admin reads and writes, in its order.
template <class Client> long baselineRows(Client& client, Backend backend, const QString& tree)
{
    // BEGIN IMMEDIATE takes SQLite's write lock at once instead of at the first write. On
    // PostgreSQL the advisory lock does that part; it belongs to the transaction, so each COMMIT
    // releases it and it has to be taken again after every BEGIN.
    const auto begin = [&] {
        if (backend == Backend::SQLite) {
            client.execute("BEGIN IMMEDIATE");
        } else {
            client.execute("BEGIN");
            client.execute("SELECT pg_advisory_xact_lock(1447382100)");
        }
    };
    // Taken once for the whole import, so every document's search key carries the same moment.
    // DATEREG below is the current day with its time set to 00:00:00.000.
    const QString now = DateTimeText(QDateTime::currentDateTime());
    const QString dateReg = QDateTime(QDate::currentDate(), QTime(0, 0)).toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s);
    // Each statement is prepared once, before the first transaction, and run again with new values
    // for every row.
    auto here = client.prepare(u"SELECT NAMEFILE FROM LISTDOC WHERE NETCOMPREG = ?"_s);
    auto readSections = client.prepare(u"SELECT CODE, NAME, CODEGRPPRIVATE FROM LISTTOPIC ORDER BY CODE"_s);
    auto readGroups = client.prepare(
        u"SELECT CODE, NAME, CODEGRPPRIVATE FROM LISTGROUP WHERE IDTHIS >= ? AND IDTHIS <= ? ORDER BY IDTHIS"_s);
    auto readSubgroups = client.prepare(
        u"SELECT CODE, NAME, CODEGRPPRIVATE FROM LISTSUBGROUP WHERE IDTHIS >= ? AND IDTHIS <= ? ORDER BY IDTHIS"_s);
    auto readDocuments =
        client.prepare(u"SELECT CODE, NAMEFILE FROM LISTDOC WHERE IDTHISFULL >= ? AND IDTHISFULL <= ?"_s);
    auto insertSection = client.prepare(u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (?, ?)"_s);
    auto insertGroup = client.prepare(
        u"INSERT INTO LISTGROUP (CODE, NAME, CODEGRPPRIVATE, CODETOPIC, IDTHIS) VALUES (?, ?, ?, ?, ?)"_s);
    auto insertSubgroup = client.prepare(u"INSERT INTO LISTSUBGROUP (CODE, NAME, CODEGRPPRIVATE, CODETOPIC, CODEGROUP, "
                                         u"IDGROUP, IDTHIS) VALUES (?, ?, ?, ?, ?, ?, ?)"_s);
    auto insertDocument = client.prepare(
        u"INSERT INTO LISTDOC (CODE, NAMEDOC, DATEREG, CREATOR, NAMEFILE, NETCOMPREG, CODEGRPPRIVATE, NAMEDOCFIND, "
        u"CODETOPIC, CODEGROUP, CODESUBGROUP, IDTHISFULL, IDSUBGROUP, IDGROUP, NAMEUSEREDIT) "
        u"VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    // Each document's first history entry, as velt-admin writes it.
    const QString moment = backend == Backend::SQLite ? u"strftime('%Y-%m-%dT%H:%M:%f', 'now')"_s
                                                      : u"(clock_timestamp() AT TIME ZONE 'UTC')"_s;
    // The document's VELT_ID and name are selected from the row just written, so this must run
    // after insertDocument; without that row the SELECT is empty and no history is added. The
    // values follow the question marks: action, user, computer, info, identifier.
    auto insertHistory = client.prepare(
        u"INSERT INTO DOCHISTORY (IDDOC, ACTION, NAMEDOC, NAMEUSER, NETCOMP, DATEIN, INFO) SELECT VELT_ID, ?, "
        u"NAMEDOC, ?, ?, %1, ? FROM LISTDOC WHERE IDTHISFULL = ?"_s.arg(moment));

    // The rows of this and the other reads are not used here. They are run because the import
    // makes the same reads, and their cost belongs in the comparison.
    here->run({u"BENCH"_s});
    begin();
    // Counts documents only; sections, groups, subgroups and history entries do not bring the
    // commit nearer.
    int batch = 0;
    QElapsedTimer age;
    age.start();
    readSections->run();
    const QStringList sections = sortedEntries(tree, QDir::Dirs);
    for (int t = 1; t <= int(sections.size()); ++t) {
        const QString sectionFolder = tree + u'/' + sections[t - 1];
        insertSection->exec({QString::number(t), sections[t - 1]});
        // Codes 0 to the highest one span every group identifier of this section. The section was
        // inserted a moment ago, so the range is still empty.
        readGroups->run({MakeGroupId(t, 0), MakeGroupId(t, kMaxClassifierCode)});
        const QStringList groups = sortedEntries(sectionFolder, QDir::Dirs);
        for (int g = 1; g <= int(groups.size()); ++g) {
            const QString groupFolder = sectionFolder + u'/' + groups[g - 1];
            const QString idGroup = MakeGroupId(t, g);
            insertGroup->exec({QString::number(g), groups[g - 1], u"0"_s, QString::number(t), idGroup});
            readSubgroups->run({MakeSubgroupId(t, g, 0), MakeSubgroupId(t, g, kMaxClassifierCode)});
            const QStringList subgroups = sortedEntries(groupFolder, QDir::Dirs);
            for (int s = 1; s <= int(subgroups.size()); ++s) {
                const QString idSubgroup = MakeSubgroupId(t, g, s);
                insertSubgroup->exec({QString::number(s), subgroups[s - 1], u"0"_s, QString::number(t),
                                      QString::number(g), idGroup, idSubgroup});
                // Kept in a variable because the same range is read again whenever a commit falls
                // inside this subgroup.
                const QStringList range{MakeDocumentId(t, g, s, 0), MakeDocumentId(t, g, s, kMaxDocumentCode)};
                readDocuments->run(range);
                const QStringList files = sortedEntries(groupFolder + u'/' + subgroups[s - 1], QDir::Files);
                // Document codes start again at 1 in each subgroup; the subgroup's own codes in
                // the identifier keep the whole unique.
                int code = 0;
                for (const QString& file : files) {
                    // With 100 files a subgroup and no transaction reaching one second, 20
                    // subgroups fill a batch. The commit then comes at the first file of the 21st,
                    // whose documents have just been read and are read a second time.
                    if (batch >= kBatchRows || age.elapsed() >= kBatchMilliseconds) {
                        client.execute("COMMIT");
                        begin();
                        batch = 0;
                        age.start();
                        readDocuments->run(range);
                    }
                    ++code;
                    // Only the last extension is cut: "документ 1-2-3-4.doc" becomes "документ
                    // 1-2-3-4". A name without a dot gives -1, for which left() returns the whole
                    // string.
                    const QString name = file.left(file.lastIndexOf(u'.'));
                    // Cutting the name to 44 characters first leaves 52 of the 96 for the moment,
                    // the user and the two separators, so a long name cannot push them out. The
                    // case is folded last, over the whole key.
                    QString key = (name.left(44) + u'>' + now + u">SYSDBA"_s).left(96);
                    UpperCaseCyr(key);
                    insertDocument->exec({QString::number(code), name, dateReg, u"SYSDBA"_s, file, u"BENCH"_s, u"0"_s,
                                          key, QString::number(t), QString::number(g), QString::number(s),
                                          MakeDocumentId(t, g, s, code), idSubgroup, idGroup, QString()});
                    // Needs the document row of the statement above, in the same transaction, so a
                    // document and its first history entry are committed together.
                    insertHistory->exec({u"1"_s, u"SYSDBA"_s, u"BENCH"_s, u"velt-admin import"_s,
                                         MakeDocumentId(t, g, s, code)});
                    ++batch;
                }
            }
        }
    }
    // Closes the last, usually partial, batch; for an empty tree it ends the transaction opened
    // before the loops.
    client.execute("COMMIT");
    return client.statements();
}

// baseMs includes copyMs, because one timer runs through the copy and the rows. The time of the
// rows alone is the difference of the two.
struct Run
{
    double veltMs = 0;
    double baseMs = 0;
    double copyMs = 0;
    long baseStatements = 0;
};

// Puts what is written to the file system of folder on disk, untimed, so that a timed step does not
// flush what came before it (the last run's deleted files, say).
void settle(const QString& folder)
{
    // syncfs needs an open descriptor and flushes the whole file system that holds the folder, not
    // the folder alone.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || ::syncfs(fd) != 0)
        fail(u"syncfs failed"_s);
    ::close(fd);
}

// Both registers are made first, then velt's import is timed, then the baseline, with a settle
// before each. The rows and copies are checked after the timing, so the checks cost neither side
// anything.
Run runOnce(const Options& o, const QString& work, const QString& tree, const QString& admin)
{
    Run run;
    const bool pg = o.backend == Backend::PostgreSQL;
    const QString home = work + u"/home"_s;
    const QString base = work + u"/base"_s;
    const InstallationSettings veltSettings = freshInstallation(home, o.backend, u"velt_bench_import"_s);
    const InstallationSettings baseSettings = freshInstallation(base, o.backend, u"velt_bench_import_base"_s);
    settle(work);
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(work + u"/import.err"_s);
    QElapsedTimer timer;
    // Started before the process, so velt-admin's start-up and its connection count as part of the
    // import.
    timer.start();
    // The baseline writes the register's rows only; the full-text index has a benchmark of its own.
    process.start(admin, {u"import"_s, tree, u"--home"_s, home, u"--computer"_s, u"BENCH"_s, u"--no-index"_s});
    // -1 waits without a limit. A program that could not be started, a crash and a non-zero exit
    // code all end the benchmark, with what velt-admin wrote to stderr in the message.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        QFile err(work + u"/import.err"_s);
        err.open(QIODevice::ReadOnly);
        fail(u"velt-admin import failed (%1): %2"_s.arg(process.exitCode()).arg(QString::fromUtf8(err.readAll())));
    }
    run.veltMs = double(timer.nsecsElapsed()) / 1e6;

    // Without this the copy's syncfs would also pay for whatever the import left unwritten.
    settle(work);
    timer.start();
    QProcess copy;
    copy.start(u"cp"_s, {u"-r"_s, tree, base + u"/VELTREG"_s});
    if (!copy.waitForFinished(-1) || copy.exitCode() != 0)
        fail(u"cp -r failed"_s);
    // Inside the timed part this time: it is the baseline's one flush, and it comes before the
    // first row is written.
    settle(base + u"/VELTREG"_s);
    // The timer is read but not restarted, so baseMs below goes on from the start of the copy and
    // includes opening the client's connection.
    run.copyMs = double(timer.nsecsElapsed()) / 1e6;
    if (pg) {
        bench::PgClient client(baseSettings.pgHost, baseSettings.pgPort, baseSettings.dbUser, baseSettings.pgDatabase);
        run.baseStatements = baselineRows(client, o.backend, tree);
    } else {
        bench::SqliteClient client(baseSettings.sqlitePath);
        run.baseStatements = baselineRows(client, o.backend, tree);
    }
    run.baseMs = double(timer.nsecsElapsed()) / 1e6;

    // A wrong count fails before the baseline's rows are read. With the count right, every line
    // must match, which covers identifiers, names, creator and computer.
    const QStringList veltRows = documentRows(veltSettings);
    if (veltRows.size() != o.files || veltRows != documentRows(baseSettings))
        fail(u"velt wrote %1 rows, not the %2 of the baseline"_s.arg(veltRows.size()).arg(o.files));
    // Only files directly in the folder are counted: velt's copies lie side by side there, while
    // the baseline's copy keeps the tree's subfolders.
    const int copies = int(QDir(home + u"/VELTREG"_s).entryList(QDir::Files).size());
    if (copies != o.files)
        fail(u"velt copied %1 files of %2"_s.arg(copies).arg(o.files));
    // Done after every run, also with --keep, so what --keep leaves is the tree and the last
    // import.err.
    QDir(home).removeRecursively();
    QDir(base).removeRecursively();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Options o = parse(app.arguments().mid(1));
    QTemporaryDir dir;
    if (!dir.isValid())
        fail(u"no temporary folder"_s);
    dir.setAutoRemove(!o.keep);
    const QString tree = dir.path() + u"/tree"_s;
    const char* engine = o.backend == Backend::SQLite ? "SQLite" : "PostgreSQL";
    std::printf("%s: making %d files of 1 KiB in %s ...\n", engine, o.files, qUtf8Printable(dir.path()));
    // Output to a pipe or a file is buffered in blocks; without the flush this line would not be
    // seen while the tree is being made.
    std::fflush(stdout);
    makeTree(tree, o.files);
    const QString admin = o.admin.isEmpty() ? QDir(app.applicationDirPath()).filePath(u"velt-admin"_s) : o.admin;

    std::vector<double> velt, base, copy;
    long statements = 0;
    for (int i = 0; i < o.repeat; ++i) {
        const Run run = runOnce(o, dir.path(), tree, admin);
        velt.push_back(run.veltMs);
        base.push_back(run.baseMs);
        copy.push_back(run.copyMs);
        // The last run's count is kept, not a median.
        statements = run.baseStatements;
        std::printf("  run %d: velt-admin import %.0f ms; baseline %.0f ms (cp -r + syncfs %.0f ms, rows %.0f ms)\n",
                    i + 1, run.veltMs, run.baseMs, run.copyMs, run.baseMs - run.copyMs);
        std::fflush(stdout);
    }
    // Covers the children waited for in all the runs, so the peak is the highest of any run. Linux
    // gives it in KiB, the unit of the row's field.
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);

    bench::Row row;
    row.step = u"import of %1 files"_s.arg(grouped(o.files));
    row.engine = QString::fromLatin1(engine);
    row.documents = o.files;
    // Each side's median is taken on its own, so the printed ratio is one median by the other and
    // may pair two different runs.
    row.veltMs = median(velt);
    row.baseMs = median(base);
    row.baseStatements = double(statements);
    row.peakKiB = children.ru_maxrss; // the largest child: velt-admin (cp is small)
    row.note = o.backend == Backend::SQLite ? u"cp -r, syncfs, the same rows through libsqlite3"_s
                                            : u"cp -r, syncfs, the same rows through libpq"_s;
    bench::emitRow(row);
    std::printf("%s, %d files, median of %d: velt-admin import %.0f ms, baseline %.0f ms (cp -r + syncfs %.0f ms): "
                "ratio %.2f (goal: within 2)\n",
                engine, o.files, o.repeat, row.veltMs, row.baseMs, median(copy), row.veltMs / row.baseMs);
    return 0;
}
