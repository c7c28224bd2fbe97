// A section deleted with everything under it through the real main window: the administrator's
// computer presses the delete button of the section list, answers the grid's question and the three
// questions, and the cascade deletes every group, subgroup, document row and original file. Beside
// it, in the same round on a register generated alike, the baseline does the same deletes through
// the engine's C client: it reads the section's documents once, as the cascade does, deletes each
// document's row by itself (each committed by itself, as the cascade commits each), then each
// subgroup, group and the section, and `rm` takes the files.
//
//   velt_bench_delete [--backend sqlite|postgres] [--scale G,SG,D] [--others N] [--repeat N]
// The default scale is 10 groups x 10 subgroups x 100 documents: 10,000 documents, each with its
// file in the registration folder, beside a second section of N documents (1 by default, in
// subgroups of 100) that must stay whole: a larger register around the section deleted. PostgreSQL:
// VELT_TEST_PG_HOST, VELT_TEST_PG_PORT, VELT_TEST_PG_USER (scripts/pg-test-server); the bench
// database velt_bench_delete is created with WIN1251 and collation C when missing.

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
#include "util/__Files.h"
#include "util/__Str.h"
#include "util/installsettings.h"
#include "util/platform.h"
#include "util/platformreporter.h"
#include "util/secrets.h"
#include "util/soundplayer.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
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

// Ends the process at the first fault, so a bench run that went wrong never prints a median.
// Callers rely on it not returning: settingsFor dereferences its optional right after the check,
// for instance. std::exit doesn't unwind the stack, so the QTemporaryDir of a failed round isn't
// destroyed and its folder stays on disk.
[[noreturn]] void fail(const QString& text)
{
    std::fprintf(stderr, "velt_bench_delete: %s\n", text.toUtf8().constData());
    std::exit(1);
}

using bench::peakRssKiB;

// The defaults multiply to 10 x 10 x 100 = 10,000 documents in section 1. Parsing keeps each
// number at 1 or more, so no level of the section is ever empty and the division by the document
// total in main is defined.
struct Options
{
    InstallationSettings::Backend backend = InstallationSettings::Backend::SQLite;
    int groups = 10;
    int subgroups = 10;
    int documents = 100;
    int repeat = 3;
    int others = 1; // documents of the second section, which stays
};

// Starts at index 1 to skip the program's name. An argument it doesn't know ends the run, so a
// mistyped option can't quietly measure the defaults.
Options parse(const QStringList& args)
{
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // Takes the argument after the current one and moves the loop's own index onto it, so the
        // loop doesn't read the value again as an option. It must be called just once per option.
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
        } else if (a == u"--scale"_s) {
            const QStringList parts = value().split(u',');
            if (parts.size() != 3)
                fail(u"--scale wants G,SG,D"_s);
            // toInt gives 0 for text that isn't a number, and the lower bound turns that into 1:
            // "5,0,x" becomes 5 groups, 1 subgroup and 1 document.
            o.groups = std::max(1, parts[0].toInt());
            o.subgroups = std::max(1, parts[1].toInt());
            o.documents = std::max(1, parts[2].toInt());
        } else if (a == u"--others"_s) {
            o.others = std::max(1, value().toInt());
        } else if (a == u"--repeat"_s) {
            o.repeat = std::max(1, value().toInt());
        } else {
            fail(u"unknown argument "_s + a);
        }
    }
    return o;
}

// Logs in as the administrator and says yes to the deletion's questions; any other box is a fault.
class BenchPrompter final : public bench::LoginPrompter
{
public:
    BenchPrompter() : LoginPrompter(u"Админ"_s) {}
    // Counted, because runOnce expects exactly three of these per deletion. The grid's own
    // question comes through confirmDeleteRecord and isn't part of that count.
    bool confirm(const QString&) override
    {
        ++confirmations;
        return true;
    }
    bool confirmDeleteRecord() override { return true; }

    int confirmations = 0;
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
        bench::benchSettings(o.backend, folder, u"velt_bench_delete"_s, &error);
    if (!settings)
        fail(error);
    return *settings;
}

// For queries that give one number, such as COUNT(*). A failing query and one without a row both
// end the bench, so a returned 0 really is a count of zero.
qint64 count(VeltDatabase& db, const QString& sql)
{
    QSqlQuery query(db.sql());
    if (!query.exec(sql) || !query.next())
        fail(query.lastError().text());
    return query.value(0).toLongLong();
}

// Section 1 of the given size with a file per document, section 2 with one document; the user and
// VELT.INI of the administrator's computer BUH1 standing on section 1.
void generate(VeltDatabase& db, const Options& o, const QString& programFolder)
{
    QString error;
    // Dropping first matters for PostgreSQL, where the same bench database serves every round and
    // still holds the rows of the last one. With the drop, the program and the baseline both start
    // from freshly made tables.
    if (!dropSchema(db, &error) || !createOrCheckSchema(db, &error))
        fail(error);
    const QString folder = programFolder + u"VELTREG/"_s;
    QDir().mkpath(folder);
    // All rows go in under one transaction, so generating doesn't pay for a commit per row.
    // Nothing of it is visible to another connection until the commit below, which therefore has
    // to come before the window or the baseline client opens.
    db.sql().transaction();
    QSqlQuery topic(db.sql()), group(db.sql()), subgroup(db.sql()), doc(db.sql()), user(db.sql());
    topic.prepare(u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (?, ?)"_s);
    group.prepare(u"INSERT INTO LISTGROUP (CODE, NAME, CODETOPIC, IDTHIS) VALUES (?, ?, ?, ?)"_s);
    subgroup.prepare(u"INSERT INTO LISTSUBGROUP (CODE, NAME, CODETOPIC, CODEGROUP, IDGROUP, IDTHIS) "
                     "VALUES (?, ?, ?, ?, ?, ?)"_s);
    doc.prepare(u"INSERT INTO LISTDOC (CODE, NAMEDOC, NAMEFILE, NETCOMPREG, NAMEDOCFIND, CODETOPIC, CODEGROUP, "
                "CODESUBGROUP, IDTHISFULL, IDSUBGROUP, IDGROUP) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    // Reruns a prepared statement with values bound by position, so the list must follow the order
    // of the question marks and match their number. QSqlQuery keeps earlier bindings, so a value
    // left out would silently repeat that of the previous row.
    const auto run = [](QSqlQuery& q, const QVariantList& values) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        exec(q);
    };
    // Runs on across both sections and so keeps file names apart in the one shared folder: by
    // default section 1 takes doc1.txt to doc10000.txt and section 2 starts at doc10001.txt.
    qint64 serial = 0;
    const qint64 total = qint64(o.groups) * o.subgroups * o.documents;
    for (int t = 1; t <= 2; ++t) {
        run(topic, {t, u"Раздел %1"_s.arg(t)});
        // The second section: its documents in subgroups of 100, only the first with a file.
        const int groups = t == 1 ? o.groups : 1;
        // Rounds up to whole subgroups, each of the size set on the next line: 1 document gives 1
        // subgroup of 1, and 250 give 3 subgroups of 100, which is 300 rows. checkDeleted uses the
        // same arithmetic for the rows it expects to be kept, so the two must change together.
        const int subgroups = t == 1 ? o.subgroups : (o.others + 99) / 100;
        const int documents = t == 1 ? o.documents : std::min(o.others, 100);
        for (int g = 1; g <= groups; ++g) {
            run(group, {g, u"Группа %1"_s.arg(g), t, MakeGroupId(t, g)});
            for (int s = 1; s <= subgroups; ++s) {
                run(subgroup, {s, u"ПодГруппа %1"_s.arg(s), t, g, MakeGroupId(t, g), MakeSubgroupId(t, g, s)});
                for (int d = 1; d <= documents; ++d) {
                    ++serial;
                    const QString name = u"Документ %1"_s.arg(serial);
                    const QString file = u"doc%1.txt"_s.arg(serial);
                    // The computer name BUH1 is the one VELT.INI gives as NameComp below. The
                    // three ids are built from the same numbers as the code columns; the baseline
                    // selects by IDSUBGROUP and sorts by IDTHISFULL, so they must agree with the
                    // codes.
                    run(doc, {d, name, file, u"BUH1"_s, UpperCasedCyr(name), t, g, s, MakeDocumentId(t, g, s, d),
                              MakeSubgroupId(t, g, s), MakeGroupId(t, g)});
                    // By default total is 10,000, so serial 10,001, the first document of section
                    // 2, still gets its file and those from 10,002 on are skipped. That single
                    // file is the one checkDeleted expects to find.
                    if (t == 2 && serial > total + 1)
                        continue;
                    QFile f(folder + file);
                    if (!f.open(QIODevice::WriteOnly) || f.write("x") != 1)
                        fail(u"cannot write "_s + f.fileName());
                }
            }
        }
    }
    user.prepare(u"INSERT INTO LISTUSER (NAME, PSW, MODEACCESS) VALUES (?, ?, 0)"_s);
    // The login in the window needs this user. The cheap hash cost keeps the password work small,
    // and neither hashing nor login falls inside the timed part.
    run(user, {u"Админ"_s, HashPassword(u"pw"_s, CheapHashCost())});
    if (!db.sql().commit())
        fail(db.sql().lastError().text());

    QFile ini(programFolder + u"VELT.INI"_s);
    if (!ini.open(QIODevice::WriteOnly))
        fail(u"cannot write VELT.INI"_s);
    ini.write("[SELF]\r\nNameComp=BUH1\r\n[WORK]\r\nCodeTopStart=1\r\nidGrpStart=0001:0001:\r\n"
              "idSGrpStart=0001:0001:0001:\r\n[ADMIN]\r\nIAmAdmin=1\r\n");
}

// What a deletion of section 1 must leave: nothing of the section, its files gone but the other
// section's one, the other section whole.
void checkDeleted(VeltDatabase& db, const Options& o, const QString& programFolder, const char* who, int round)
{
    // Counts through the connection that generated the register, not the one that deleted, so only
    // committed deletions are seen here.
    const qint64 left = count(db, u"SELECT COUNT(*) FROM LISTDOC WHERE CODETOPIC = 1"_s);
    const qint64 entries = count(db, u"SELECT COUNT(*) FROM LISTGROUP WHERE CODETOPIC = 1"_s) +
                           count(db, u"SELECT COUNT(*) FROM LISTSUBGROUP WHERE CODETOPIC = 1"_s) +
                           count(db, u"SELECT COUNT(*) FROM LISTTOPIC WHERE CODE = 1"_s);
    const qint64 files = QDir(programFolder + u"VELTREG/"_s).entryList(QDir::Files).size();
    const qint64 kept = count(db, u"SELECT COUNT(*) FROM LISTDOC WHERE CODETOPIC = 2"_s);
    // One file must remain, that of the first document of section 2. Zero would mean the deletion
    // reached into the other section, and more than one that originals of section 1 were left
    // behind.
    if (left != 0 || entries != 0 || files != 1 || kept != (o.others + 99) / 100 * std::min(o.others, 100))
        fail(u"round %1, %2: documents left %3, entries left %4, files left %5 (1 expected), other section %6"_s
                 .arg(round)
                 .arg(QString::fromLatin1(who))
                 .arg(left)
                 .arg(entries)
                 .arg(files)
                 .arg(kept));
}

// Result of one timed deletion. The statement count is a double so that it can go through the same
// median as the times.
struct Timed
{
    double ms = 0;
    double statements = 0;
};

// Generates a register, brings the real window to section 1 in editing mode, times only the press
// of the delete button and then checks the outcome. The helper objects are declared before the
// inner block and so outlive the window that uses them.
Timed runOnce(const Options& o, int round)
{
    QTemporaryDir home;
    if (!home.isValid())
        fail(u"no temporary folder"_s);
    const QString programFolder = home.path() + u'/';
    const InstallationSettings settings = settingsFor(o, programFolder);
    VeltDatabase db(settings);
    QString error;
    if (!db.open(&error))
        fail(error);
    generate(db, o, programFolder);
    const qint64 total = qint64(o.groups) * o.subgroups * o.documents;

    BenchPrompter prompter;
    Silence silence;
    QuietReporter reporter;
    PlatformServices services;
    services.reporter = &reporter;
    services.sound = &silence;
    const PlatformInstallation platform(services);
    FixedClock clock;
    FirstRandom random;
    AppState state;
    state.ProgramFolder = programFolder;
    Timed t;
    {
        // The window gets its own connection, so its statement counter holds nothing of generate.
        // It is declared before the form and is therefore destroyed after it.
        VeltDatabase formDb(settings);
        if (!formDb.open(&error))
            fail(error);
        std::unique_ptr<TForm1> form =
            createWindows(state, settings, formDb, {prompter, clock, random, QSize(1024, 768)});
        // The handler is called by hand with the timer stopped, so the start-up work happens at a
        // known point and doesn't wait for the event loop. The second stop covers a timer started
        // again by the handler, whose tick could otherwise fall into the measured time.
        form->Timer1->stop();
        form->Timer1Timer();
        form->Timer1->stop();
        form->N4->trigger();
        // The delete button acts on the current record, so the window must stand on section 1
        // before it is pressed. The position comes from CodeTopStart=1 in VELT.INI; on another
        // section the bench would time the wrong deletion.
        if (!form->editingMode() || form->TableTop->fieldByName(u"CODE"_s).asInteger() != 1)
            fail(u"the window did not start editing on section 1"_s);
        // Showing the window and handling its first events here keeps the initial painting out of
        // the measurement.
        form->show();
        QApplication::processEvents();

        // Login and start-up have already run statements on this connection, so only the
        // difference from this value belongs to the deletion.
        const quint64 before = formDb.statementCounts().executed;
        QElapsedTimer timer;
        timer.start();
        form->DBNavigator1->click(DBNavigator::Delete);
        // Events queued by the deletion, such as repaints, are handled before the clock is read
        // and so count as part of its cost.
        QApplication::processEvents();
        t.ms = timer.nsecsElapsed() / 1e6;
        t.statements = double(formDb.statementCounts().executed - before);

        // Guards against timing a deletion that took another path: no unforeseen box, exactly
        // three questions, the busy state entered and left equally often, and one progress step
        // per document, 10,000 of 10,000 by default.
        if (prompter.unexpectedBoxes != 0 || prompter.confirmations != 3 || prompter.busyDepth != 0 ||
            prompter.progressMaximum != total || prompter.progressSteps != total)
            fail(u"round %1: unexpected boxes %2, questions %3, busy %4, progress %5 of %6"_s.arg(round)
                     .arg(prompter.unexpectedBoxes)
                     .arg(prompter.confirmations)
                     .arg(prompter.busyDepth)
                     .arg(prompter.progressSteps)
                     .arg(prompter.progressMaximum));
    }
    checkDeleted(db, o, programFolder, "program", round);
    return t;
}

// The same deletes without the program: the section's documents read once in list order, each
// row deleted by itself, then the subgroups, the groups and the section; `rm` of the files.
template <typename Client> void deleteSection(Client& client, const QString& folder)
{
    // The bounds of a text range over the subgroup ids of section 1: group and subgroup numbers
    // start at 1, so 0 lies below them, and 9999 is the highest pair the range covers. This reads
    // the documents of the whole section with one query.
    const QString low = MakeSubgroupId(1, 0, 0), high = MakeSubgroupId(1, 9999, 9999);
    auto documents = client.prepare(
        u"SELECT VELT_ID, NAMEFILE FROM LISTDOC WHERE IDSUBGROUP >= ? AND IDSUBGROUP <= ? ORDER BY IDTHISFULL"_s);
    auto deleteDocument = client.prepare(u"DELETE FROM LISTDOC WHERE VELT_ID = ?"_s);
    auto subgroups = client.prepare(u"SELECT VELT_ID FROM LISTSUBGROUP WHERE CODETOPIC = 1 ORDER BY IDTHIS"_s);
    auto deleteSubgroup = client.prepare(u"DELETE FROM LISTSUBGROUP WHERE VELT_ID = ?"_s);
    auto groups = client.prepare(u"SELECT VELT_ID FROM LISTGROUP WHERE CODETOPIC = 1 ORDER BY IDTHIS"_s);
    auto deleteGroup = client.prepare(u"DELETE FROM LISTGROUP WHERE VELT_ID = ?"_s);
    // This local name hides the function's own inside the body, so the call further down runs the
    // statement and doesn't recurse.
    auto deleteSection = client.prepare(u"DELETE FROM LISTTOPIC WHERE CODE = 1"_s);
    // With -f rm neither asks nor complains about a missing file, and -- ends its options, so no
    // path can be taken for one.
    QStringList files{u"-f"_s, u"--"_s};
    for (const QStringList& row : documents->run({low, high})) {
        // exec gives the number of rows deleted. Anything but one means the baseline did less work
        // than the program, and its time would be no fair comparison. No transaction is opened
        // around the loop, so each row is committed by itself.
        if (deleteDocument->exec({row.at(0)}) != 1)
            fail(u"the baseline did not delete document "_s + row.at(0));
        files << folder + row.at(1).trimmed();
    }
    for (const QStringList& row : subgroups->run())
        deleteSubgroup->exec({row.at(0)});
    for (const QStringList& row : groups->run())
        deleteGroup->exec({row.at(0)});
    deleteSection->exec();
    QProcess rm;
    rm.start(u"rm"_s, files);
    // The -1 removes the default limit of 30 seconds, which a large section could exceed. A
    // process that couldn't be started also makes the wait return false and ends the bench here.
    if (!rm.waitForFinished(-1) || rm.exitCode() != 0)
        fail(u"rm failed: "_s + QString::fromLocal8Bit(rm.readAllStandardError()));
}

// The counterpart of runOnce, with its own folder and a newly generated register of the same size,
// so neither measurement works on what the other left.
Timed baselineOnce(const Options& o, int round)
{
    QTemporaryDir home;
    if (!home.isValid())
        fail(u"no temporary folder"_s);
    const QString programFolder = home.path() + u'/';
    const InstallationSettings settings = settingsFor(o, programFolder);
    VeltDatabase db(settings);
    QString error;
    if (!db.open(&error))
        fail(error);
    generate(db, o, programFolder);
    const QString folder = programFolder + u"VELTREG/"_s;
    Timed t;
    QElapsedTimer timer;
    if (settings.backend == InstallationSettings::Backend::SQLite) {
        // Connecting happens before the timer starts, as it does for the window. Preparing the
        // statements and running rm lie inside deleteSection and are timed.
        bench::SqliteClient client(settings.sqlitePath);
        const long before = client.statements();
        timer.start();
        deleteSection(client, folder);
        t.ms = timer.nsecsElapsed() / 1e6;
        t.statements = double(client.statements() - before);
    } else {
        bench::PgClient client(settings.pgHost, settings.pgPort, settings.dbUser, settings.pgDatabase);
        const long before = client.statements();
        timer.start();
        deleteSection(client, folder);
        t.ms = timer.nsecsElapsed() / 1e6;
        t.statements = double(client.statements() - before);
    }
    checkDeleted(db, o, programFolder, "baseline", round);
    return t;
}

} // namespace

int main(int argc, char* argv[])
{
    // The platform plugin is chosen when QApplication is constructed, so this has to come first. A
    // value already set in the environment wins, which allows a run with a visible window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Options o = parse(QApplication::arguments());
    const qint64 total = qint64(o.groups) * o.subgroups * o.documents;
    const bool sqlite = o.backend == InstallationSettings::Backend::SQLite;
    std::printf("backend %s: a section of %d groups x %d subgroups x %d documents = %lld documents with files, "
                "%d other documents\n",
                sqlite ? "SQLite" : "PostgreSQL", o.groups, o.subgroups, o.documents, static_cast<long long>(total),
                o.others);
    std::vector<double> velt, base, veltStatements, baseStatements;
    for (int round = 1; round <= o.repeat; ++round) {
        // The program and the baseline take turns within each round, so a slow spell of the
        // machine tends to touch both and not just one side of the ratio.
        const Timed v = runOnce(o, round);
        const Timed b = baselineOnce(o, round);
        velt.push_back(v.ms);
        base.push_back(b.ms);
        veltStatements.push_back(v.statements);
        baseStatements.push_back(b.statements);
        std::printf("round %d: program %.0f ms (%.3f ms per document, %.0f statements), baseline %.0f ms (%.0f "
                    "statements)\n",
                    round, v.ms, v.ms / double(total), v.statements, b.ms, b.statements);
    }
    // Each median is taken over its own rounds, so the two may come from different ones. A ratio
    // above 1 means the program is slower: 3000 ms against 2000 ms prints 1.50.
    const double v = median(velt), b = median(base);
    std::printf("median: program %.0f ms, baseline %.0f ms, ratio %.2f, peak RSS %ld KiB\n", v, b, v / b, peakRssKiB());
    bench::Row row;
    row.step = u"delete a section of %1 documents"_s.arg(total);
    row.engine = sqlite ? u"SQLite"_s : u"PostgreSQL"_s;
    row.documents = total + o.others;
    row.veltMs = v;
    row.baseMs = b;
    row.veltStatements = median(veltStatements);
    row.baseStatements = median(baseStatements);
    row.peakKiB = peakRssKiB();
    row.note = u"documents read once, each row deleted (each committed), entries, rm of the files"_s;
    bench::emitRow(row);
    return 0;
}
