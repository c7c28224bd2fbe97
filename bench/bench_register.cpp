// Files dropped on the real main window and registered into one subgroup: the window takes the
// drop from the document grid, copies every file into the registration folder and appends its row,
// with the per-file question switched off, as an office registers a folder of scans at once.
// Beside it, in the same round on the same register, the baseline does the same work without the
// program: `cp -p` of the same files into the registration folder and `sync -f` of its file system
// (the program puts the copies on disk before their rows name them), then for each file, through the
// engine's C client, the last code of the subgroup, the check that the next code is free, and the
// insert of the very row the program wrote (the same columns and values), each committed by
// itself as the program commits each post.
//
//   velt_bench_register [--backend sqlite|postgres] [--files N] [--existing N] [--subgroups N] [--repeat N]
// Default: 1,000 files of 4 KiB dropped into a subgroup that already holds 10,000 documents, in a
// register of 10 such subgroups, 5 rounds. PostgreSQL: VELT_TEST_PG_HOST, VELT_TEST_PG_PORT,
// VELT_TEST_PG_USER (scripts/pg-test-server); the bench database velt_bench_register is created
// with WIN1251 and collation C when missing.

#include "app/assembly.h"
#include "app/prompter.h"
#include "app/services.h"
#include "app/wd1.h"
#include "bench/benchrow.h"
#include "bench/cclient.h"
#include "bench/windowbench.h"
#include "db/connection.h"
#include "db/schema.h"
#include "db/ttable.h"
#include "dialogs/dbcontrols.h"
#include "util/__Str.h"
#include "util/installsettings.h"
#include "util/platform.h"
#include "util/platformreporter.h"
#include "util/secrets.h"
#include "util/soundplayer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

using namespace Qt::StringLiterals;
using bench::median;
using bench::FirstRandom;
using bench::FixedClock;
using bench::QuietReporter;
using bench::Silence;

namespace {

// Ends the process, so callers need no return after it; settingsFor(), for one, dereferences its
// optional right after the check.
[[noreturn]] void fail(const QString& text)
{
    std::fprintf(stderr, "velt_bench_register: %s\n", text.toUtf8().constData());
    std::exit(1);
}

using bench::peakRssKiB;

struct Options
{
    InstallationSettings::Backend backend = InstallationSettings::Backend::SQLite;
    int files = 1000;
    int existing = 10000;
    int subgroups = 10;
    int repeat = 5;
};

// Reads the command line into Options. Numbers that do not parse become 0 and are then raised to
// the lower limit of their option, so "--files abc" means 2 files; an unknown name or a missing
// value ends the run.
Options parse(const QStringList& args)
{
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // Moves i on to the value it returns, so the loop's own step then passes both. For
        // "--files 50" at index 1 it reads index 2, and the loop goes on at 3.
        const auto value = [&] {
            if (i + 1 >= args.size())
                fail(u"missing value after "_s + a);
            return args.at(++i);
        };
        if (a == u"--backend"_s) {
            const QString v = value();
            if (v == u"sqlite"_s)
                o.backend = InstallationSettings::Backend::SQLite;
            else if (v == u"postgres"_s)
                o.backend = InstallationSettings::Backend::PostgreSQL;
            else
                fail(u"unknown backend "_s + v);
        } else if (a == u"--files"_s) {
            o.files = std::max(2, value().toInt());
        } else if (a == u"--existing"_s) {
            o.existing = std::max(0, value().toInt());
        } else if (a == u"--subgroups"_s) {
            o.subgroups = std::max(1, value().toInt());
        } else if (a == u"--repeat"_s) {
            o.repeat = std::max(1, value().toInt());
        } else {
            fail(u"unknown argument "_s + a);
        }
    }
    // The dropped files are numbered on from the existing documents, so the highest code is the
    // sum: 11,000 with the defaults. The baseline's id range also ends at 99999.
    if (o.existing + o.files > 99999)
        fail(u"a subgroup holds at most 99,999 documents"_s);
    return o;
}

// Logs in; the summary of each drop is kept, any other box is a fault of the run.
class BenchPrompter final : public bench::LoginPrompter
{
public:
    // The name has to match the user that generate() writes to LISTUSER, or the login finds
    // nobody.
    BenchPrompter() : LoginPrompter(u"Петров"_s) {}
    // Messages are collected here and compared in runOnce() with a list of exactly one text, so a
    // second message fails the round as surely as a wrong one.
    void message(const QString&, const QString& text) override { summaries << text; }
    using Prompter::message;

    QStringList summaries;
};

void exec(QSqlQuery& query)
{
    if (!query.exec())
        fail(query.lastError().text());
}

InstallationSettings settingsFor(const Options& o, const QString& folder)
{
    QString error;
    const std::optional<InstallationSettings> settings =
        bench::benchSettings(o.backend, folder, u"velt_bench_register"_s, &error);
    if (!settings)
        fail(error);
    return *settings;
}

// Reads the first column of the first row. MAX over no rows still returns a row, holding NULL,
// which comes back as 0.
qint64 count(VeltDatabase& db, const QString& sql)
{
    QSqlQuery query(db.sql());
    if (!query.exec(sql) || !query.next())
        fail(query.lastError().text());
    return query.value(0).toLongLong();
}

// Section 1, group 1 with `subgroups` subgroups of `existing` documents each; the window will stand
// on subgroup 1. The user and VELT.INI of computer BUH1.
void generate(VeltDatabase& db, const Options& o, const QString& programFolder)
{
    QString error;
    // The tables are dropped first because the PostgreSQL bench database outlives a run and may
    // still hold an earlier register.
    if (!dropSchema(db, &error) || !createOrCheckSchema(db, &error))
        fail(error);
    QDir().mkpath(programFolder + u"VELTREG/"_s);
    // A single transaction covers all the inserts; with the defaults that is over 100,000 rows,
    // and a commit for each would make the preparation very slow.
    db.sql().transaction();
    QSqlQuery topic(db.sql()), group(db.sql()), subgroup(db.sql()), doc(db.sql()), user(db.sql());
    topic.prepare(u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (?, ?)"_s);
    group.prepare(u"INSERT INTO LISTGROUP (CODE, NAME, CODETOPIC, IDTHIS) VALUES (?, ?, ?, ?)"_s);
    subgroup.prepare(u"INSERT INTO LISTSUBGROUP (CODE, NAME, CODETOPIC, CODEGROUP, IDGROUP, IDTHIS) "
                     "VALUES (?, ?, ?, ?, ?, ?)"_s);
    doc.prepare(u"INSERT INTO LISTDOC (CODE, NAMEDOC, NAMEFILE, NETCOMPREG, NAMEDOCFIND, CODETOPIC, CODEGROUP, "
                "CODESUBGROUP, IDTHISFULL, IDSUBGROUP, IDGROUP) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    // Binds by position, so the order of the values must follow the column list of the prepared
    // statement. The statements are prepared once and bound anew for each row.
    const auto run = [](QSqlQuery& q, const QVariantList& values) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        exec(q);
    };
    run(topic, {1, u"Раздел 1"_s});
    run(group, {1, u"Группа 1"_s, 1, MakeGroupId(1, 1)});
    // Runs on across the subgroups while the code d starts again in each: with 10,000 documents
    // per subgroup, the first of subgroup 2 has code 1 but is named "Документ 10001".
    qint64 serial = 0;
    for (int s = 1; s <= o.subgroups; ++s) {
        run(subgroup, {s, u"ПодГруппа %1"_s.arg(s), 1, 1, MakeGroupId(1, 1), MakeSubgroupId(1, 1, s)});
        for (int d = 1; d <= o.existing; ++d) {
            const QString name = u"Документ %1"_s.arg(++serial);
            // Just the rows are made; no old files are put into VELTREG. That folder therefore
            // starts empty, which checkDropped() and removeDropped() count on.
            run(doc, {d, name, u"old%1.txt"_s.arg(serial), u"BUH1"_s, UpperCasedCyr(name), 1, 1, s,
                      MakeDocumentId(1, 1, s, d), MakeSubgroupId(1, 1, s), MakeGroupId(1, 1)});
        }
    }
    user.prepare(u"INSERT INTO LISTUSER (NAME, PSW, MODEACCESS) VALUES (?, ?, 0)"_s);
    run(user, {u"Петров"_s, HashPassword(u"pw"_s, CheapHashCost())});
    if (!db.sql().commit())
        fail(db.sql().lastError().text());

    QFile ini(programFolder + u"VELT.INI"_s);
    if (!ini.open(QIODevice::WriteOnly))
        fail(u"cannot write VELT.INI"_s);
    // The subgroup set here is the one whose id is written out in kDropped, removeDropped() and
    // checkDropped(), and which baseline() builds from 1, 1, 1. A change to one of them has to be
    // made in all.
    ini.write("[SELF]\r\nNameComp=BUH1\r\n[WORK]\r\nCodeTopStart=1\r\nidGrpStart=0001:0001:\r\n"
              "idSGrpStart=0001:0001:0001:\r\n");
}

// The figures of one round. The processor time and the prepared count are just printed; the times
// and the executed statements also go into the medians of the result row.
struct Round
{
    double veltMs = 0;
    double baseMs = 0;
    double veltStatements = 0;
    double veltPrepared = 0;
    double veltCpuMs = 0; // user and system time of the program's process
    double baseStatements = 0;
};

// Generated documents have the codes 1 to o.existing, so a higher code marks a dropped file.
// Ordering by code lets the baseline insert the rows in the order of their numbers.
const QString kDropped = u"SELECT * FROM LISTDOC WHERE IDSUBGROUP = '0001:0001:0001:' AND CODE > %1 ORDER BY CODE"_s;

// The rows the program wrote for the dropped files: the columns it filled and their values as text.
struct WrittenRows
{
    // The value at position k of a row belongs to columns[k]; baseline() binds the rows by that
    // position.
    QStringList columns;
    QList<QStringList> values;
};

WrittenRows writtenRows(VeltDatabase& db, const Options& o)
{
    QSqlQuery query(db.sql());
    query.setForwardOnly(true);
    if (!query.exec(kDropped.arg(o.existing)))
        fail(query.lastError().text());
    WrittenRows out;
    QList<int> filled;
    while (query.next()) {
        const QSqlRecord record = query.record();
        // The first row decides which columns count. Those that are null in it are left out of the
        // baseline's insert, and so is VELT_ID, for which the insert then names no value.
        if (filled.isEmpty()) {
            for (int c = 0; c < record.count(); ++c) {
                if (record.fieldName(c).compare(u"VELT_ID"_s, Qt::CaseInsensitive) == 0 || record.isNull(c))
                    continue;
                filled << c;
                // Upper case makes the later searches for IDTHISFULL and CODE work on both
                // engines, as PostgreSQL reports unquoted names in lower case.
                out.columns << record.fieldName(c).toUpper();
            }
        }
        QStringList row;
        for (const int c : std::as_const(filled)) {
            // One insert statement with fixed columns serves all the rows, so a null in a column
            // that the first row filled stops the run.
            if (record.isNull(c))
                fail(u"the program's rows fill different columns"_s);
            const QVariant v = record.value(c);
            // The baseline's clients are given text, so a date and time is written in ISO form
            // with its milliseconds kept.
            row << (v.metaType().id() == QMetaType::QDateTime ? v.toDateTime().toString(Qt::ISODateWithMs)
                                                              : v.toString());
        }
        out.values << row;
    }
    return out;
}

// Takes the dropped files' rows and copies away again, so that the next round starts alike.
void removeDropped(VeltDatabase& db, const Options& o, const QString& programFolder)
{
    QSqlQuery query(db.sql());
    if (!query.exec(u"DELETE FROM LISTDOC WHERE IDSUBGROUP = '0001:0001:0001:' AND CODE > %1"_s.arg(o.existing)))
        fail(query.lastError().text());
    // Empties the whole registration folder, not just the files named "Скан": nothing else was put
    // there by generate().
    QDir folder(programFolder + u"VELTREG/"_s);
    for (const QString& name : folder.entryList(QDir::Files))
        if (!folder.remove(name))
            fail(u"cannot remove "_s + name);
}

// Run after the program and again after the baseline, so that both are held to the same result.
// With the defaults it wants 1,000 rows named "Скан...", 11,000 as the highest code, which shows
// the numbering went on from the last document, and 1,000 copies in the folder.
void checkDropped(VeltDatabase& db, const Options& o, const QString& programFolder, const char* who, int round)
{
    const qint64 rows =
        count(db, u"SELECT COUNT(*) FROM LISTDOC WHERE IDSUBGROUP = '0001:0001:0001:' AND NAMEFILE LIKE 'Скан%'"_s);
    const qint64 highest = count(db, u"SELECT MAX(CODE) FROM LISTDOC WHERE IDSUBGROUP = '0001:0001:0001:'"_s);
    const qint64 files = QDir(programFolder + u"VELTREG/"_s).entryList(QDir::Files).size();
    if (rows != o.files || highest != o.existing + o.files || files != o.files)
        fail(u"round %1, %2: rows %3, highest code %4, files %5"_s.arg(round)
                 .arg(QString::fromLatin1(who))
                 .arg(rows)
                 .arg(highest)
                 .arg(files));
}

// `cp -p` of the files into the registration folder and `sync -f` of its file system, then for each file
// the last code, the check of the next one and the insert of its row, each committed by itself.
template <typename Client>
double baseline(Client& client, const WrittenRows& rows, const QStringList& sources, const QString& folder)
{
    // The ids for codes 0 and 99999 enclose the subgroup. The last-code query takes the greatest
    // id between them, which relies on ids sorting as text in the order of their codes.
    const QString low = MakeDocumentId(1, 1, 1, 0), high = MakeDocumentId(1, 1, 1, 99999);
    QElapsedTimer timer;
    // The time includes starting cp and sync and preparing the three statements; the client was
    // connected by the caller beforehand.
    timer.start();
    QProcess cp;
    cp.start(u"cp"_s, QStringList{u"-p"_s, u"-t"_s, folder} + sources);
    if (!cp.waitForFinished(-1) || cp.exitCode() != 0)
        fail(u"cp failed: "_s + QString::fromLocal8Bit(cp.readAllStandardError()));
    QProcess sync;
    sync.start(u"sync"_s, {u"-f"_s, folder});
    if (!sync.waitForFinished(-1) || sync.exitCode() != 0)
        fail(u"sync failed: "_s + QString::fromLocal8Bit(sync.readAllStandardError()));
    auto lastCode = client.prepare(
        u"SELECT CODE FROM LISTDOC WHERE IDTHISFULL >= ? AND IDTHISFULL <= ? ORDER BY IDTHISFULL DESC LIMIT 1"_s);
    auto taken = client.prepare(u"SELECT 1 FROM LISTDOC WHERE IDTHISFULL = ?"_s);
    // One question mark per column, such as "?,?,?" for three.
    const QString marks = QStringList(rows.columns.size(), u"?"_s).join(u',');
    auto insert = client.prepare(u"INSERT INTO LISTDOC (%1) VALUES (%2)"_s.arg(rows.columns.join(u','), marks));
    const int idColumn = int(rows.columns.indexOf(u"IDTHISFULL"_s));
    const int codeColumn = int(rows.columns.indexOf(u"CODE"_s));
    for (const QStringList& row : rows.values) {
        // Read anew for each file because the insert before it raised the last code: 10,000 gives
        // 10,001, then 10,002. In an empty subgroup the numbering starts at 1.
        const bench::TextRows last = lastCode->run({low, high});
        const int next = last.isEmpty() ? 1 : last.first().first().toInt() + 1;
        // The row carries the code the program gave it, so a different result here would mean the
        // baseline is not repeating the same work.
        if (next != row.at(codeColumn).toInt())
            fail(u"the baseline's next code %1 is not the program's %2"_s.arg(next).arg(row.at(codeColumn)));
        // The id is free because removeDropped() took the program's rows away before the baseline
        // began.
        if (!taken->run({row.at(idColumn)}).isEmpty())
            fail(u"the baseline found its code taken"_s);
        insert->exec(row);
    }
    return timer.nsecsElapsed() / 1e6;
}

Round runOnce(const Options& o, const InstallationSettings& settings, VeltDatabase& db, const QString& programFolder,
              const QString& scans, int round)
{
    QList<QUrl> urls;
    QStringList sources;
    const QByteArray content(4096, 'x');
    for (int i = 1; i <= o.files; ++i) {
        // The number is padded to five digits, as in "Скан 00001.pdf", and the prefix is what
        // checkDropped() looks for in NAMEFILE. The files are written again each round, since they
        // are deleted at its end.
        QFile f(scans + u"/Скан %1.pdf"_s.arg(i, 5, 10, QChar(u'0')));
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            fail(u"cannot write "_s + f.fileName());
        urls << QUrl::fromLocalFile(f.fileName());
        sources << f.fileName();
    }

    BenchPrompter prompter;
    Silence silence;
    QuietReporter reporter;
    PlatformServices services;
    services.reporter = &reporter;
    services.sound = &silence;
    // The services hold plain pointers to the reporter and the sound, so those are declared before
    // this object and the window, and outlive both.
    const PlatformInstallation platform(services);
    FixedClock clock;
    FirstRandom random;
    AppState state;
    state.ProgramFolder = programFolder;
    Round r;
    QString error;
    {
        // The window has a connection of its own, so its statement counts leave out the checks
        // made through db. The block ends before the baseline starts, so window and connection are
        // gone by then.
        VeltDatabase formDb(settings);
        if (!formDb.open(&error))
            fail(error);
        std::unique_ptr<TForm1> form =
            createWindows(state, settings, formDb, {prompter, clock, random, QSize(1024, 768)});
        // Logs in by calling the timer's handler directly; with the timer stopped before and
        // after, it cannot fire by itself during the measured drop.
        form->Timer1->stop();
        form->Timer1Timer();
        form->Timer1->stop();
        form->N4->trigger();
        form->CheckBox1->setChecked(false);
        form->show();
        // Lets the pending events of showing the window run now, before the clock starts.
        QApplication::processEvents();
        if (!form->acceptsDroppedFiles())
            fail(u"the window does not take dropped files"_s);

        // The drag and drop events take a pointer to this object without owning it, so it has to
        // live until both have been handled.
        QMimeData mime;
        mime.setUrls(urls);
        // Qt delivers the mouse and drag events of a scrolling view to its viewport, so the events
        // are sent there and not to the grid itself.
        QWidget* target = form->DBGrid4->viewport();
        const QPoint at = target->rect().center();
        // The counts and the processor time are read before and after the drop and subtracted,
        // which keeps the login and the opening of the window out of them.
        const VeltDatabase::StatementCounts before = formDb.statementCounts();
        rusage cpuBefore{};
        getrusage(RUSAGE_SELF, &cpuBefore);
        QElapsedTimer timer;
        timer.start();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // sendEvent returns after the handler has run, so the work done inside the handler falls
        // within the time; the processEvents call below adds what was posted meanwhile.
        QApplication::sendEvent(target, &drop);
        QApplication::processEvents();
        r.veltMs = timer.nsecsElapsed() / 1e6;
        rusage cpuAfter{};
        getrusage(RUSAGE_SELF, &cpuAfter);
        // Converts seconds and microseconds to milliseconds: 2 s and 500,000 us give 2,500.
        const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
        r.veltCpuMs = ms(cpuAfter.ru_utime) - ms(cpuBefore.ru_utime) + ms(cpuAfter.ru_stime) - ms(cpuBefore.ru_stime);
        r.veltStatements = double(formDb.statementCounts().executed - before.executed);
        r.veltPrepared = double(formDb.statementCounts().prepared - before.prepared);

        // One arg call fills both places of %1, so the text demands that the number registered
        // equals the number dropped.
        const QString summary = u"Готово! Всего было : %1. Зарегистрировано : %1"_s.arg(o.files);
        // Besides the summary, this wants the drag accepted, the busy cursor calls balanced back
        // to zero, a progress maximum equal to the number of files, and at least that many
        // progress steps.
        if (!enter.isAccepted() || prompter.unexpectedBoxes != 0 || prompter.summaries != QStringList{summary} ||
            prompter.busyDepth != 0 || prompter.progressMaximum != o.files || prompter.progressSteps < o.files)
            fail(u"round %1: unexpected boxes %2, summaries %3, busy %4, progress %5 of %6"_s.arg(round)
                     .arg(prompter.unexpectedBoxes)
                     .arg(prompter.summaries.join(u" | "_s))
                     .arg(prompter.busyDepth)
                     .arg(prompter.progressSteps)
                     .arg(prompter.progressMaximum));
    }
    checkDropped(db, o, programFolder, "program", round);
    // The rows have to be read before removeDropped() deletes them, as they are what the baseline
    // inserts.
    const WrittenRows rows = writtenRows(db, o);
    removeDropped(db, o, programFolder);

    const QString folder = programFolder + u"VELTREG/"_s;
    if (settings.backend == InstallationSettings::Backend::SQLite) {
        // A new client each round, so its statement count covers this round alone.
        bench::SqliteClient client(settings.sqlitePath);
        r.baseMs = baseline(client, rows, sources, folder);
        r.baseStatements = double(client.statements());
    } else {
        bench::PgClient client(settings.pgHost, settings.pgPort, settings.dbUser, settings.pgDatabase);
        r.baseMs = baseline(client, rows, sources, folder);
        r.baseStatements = double(client.statements());
    }
    checkDropped(db, o, programFolder, "baseline", round);
    removeDropped(db, o, programFolder);
    // The sources go last because the baseline's cp still needs them.
    for (const QString& source : std::as_const(sources))
        QFile::remove(source);
    return r;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Options o = parse(QApplication::arguments());
    const bool sqlite = o.backend == InstallationSettings::Backend::SQLite;
    std::printf("backend %s: %d files of 4 KiB dropped into a subgroup of %d documents (%d such subgroups)\n",
                sqlite ? "SQLite" : "PostgreSQL", o.files, o.existing, o.subgroups);
    QTemporaryDir home;
    QTemporaryDir scans;
    if (!home.isValid() || !scans.isValid())
        fail(u"no temporary folder"_s);
    const QString programFolder = home.path() + u'/';
    const InstallationSettings settings = settingsFor(o, programFolder);
    VeltDatabase db(settings);
    QString error;
    if (!db.open(&error))
        fail(error);
    // The register is generated once and shared by the rounds, so each round must leave it as it
    // found it; the two removeDropped() calls in runOnce() see to that.
    generate(db, o, programFolder);

    std::vector<double> velt, base, veltStatements, baseStatements;
    for (int round = 1; round <= o.repeat; ++round) {
        const Round r = runOnce(o, settings, db, programFolder, scans.path(), round);
        velt.push_back(r.veltMs);
        base.push_back(r.baseMs);
        veltStatements.push_back(r.veltStatements);
        baseStatements.push_back(r.baseStatements);
        std::printf("round %d: program %.0f ms (%.0f ms of processor, %.2f ms per file, %.0f statements, %.0f "
                    "prepared), baseline %.0f ms (%.0f statements)\n",
                    round, r.veltMs, r.veltCpuMs, r.veltMs / double(o.files), r.veltStatements, r.veltPrepared,
                    r.baseMs, r.baseStatements);
    }
    // The ratio below is that of the two medians, not the median of the rounds' ratios.
    const double v = median(velt), b = median(base);
    std::printf("median: program %.0f ms, baseline %.0f ms, ratio %.2f (goal 1.5), peak RSS %ld KiB\n", v, b, v / b,
                peakRssKiB());
    bench::Row row;
    row.step = u"register %1 dropped files"_s.arg(o.files);
    row.engine = sqlite ? u"SQLite"_s : u"PostgreSQL"_s;
    // The documents of all subgroups: 10,000 times 10 gives 100,000. Widening before the
    // multiplication keeps large arguments from overflowing an int.
    row.documents = qint64(o.existing) * o.subgroups;
    row.veltMs = v;
    row.baseMs = b;
    row.veltStatements = median(veltStatements);
    row.baseStatements = median(baseStatements);
    // The peak belongs to the whole process, so it includes generating the register and not just
    // the drops.
    row.peakKiB = peakRssKiB();
    row.note = u"cp -p, sync -f, then per file: last code, code check, insert (each committed)"_s;
    bench::emitRow(row);
    return 0;
}
