// The versions of originals and the history of a document, by the real main window:
//   write-back: "КОПИЯ -> ОРИГИНАЛ" (N19Click) of a large working copy (100 MiB by default) over the
//               document's original in this computer's registration folder, and over SMB into the
//               common folder of the Samba test server BUH2 (scripts/smb-test-server, its env file
//               sourced), with ten versions kept (the replaced original becomes a version) beside the
//               same write-back with none kept; the rounds take turns, every round from the same
//               working copy.
//   history:    the dialog "История документа ..." (N60Click) of a document with 10,000 history rows,
//               opened and closed, beside the one read of a page of its rows (200) that it needs, and
//               beside the read of all its rows.
// Medians of the rounds.
//
//   velt_bench_versions [--data DIR] [--megabytes N] [--repeat R] [--rows N]

#include "app/assembly.h"
#include "app/prompter.h"
#include "app/services.h"
#include "app/wd1.h"
#include "bench/benchrow.h"
#include "bench/windowbench.h"
#include "db/connection.h"
#include "db/documenthistory.h"
#include "db/errors.h"
#include "db/schema.h"
#include "db/ttable.h"
#include "util/__Files.h"
#include "util/__Str.h"
#include "util/drivetable.h"
#include "util/platform.h"
#include "util/secrets.h"
#include "util/smbshareresolver.h"
#include "tests/smb_test_servers.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Run parameters, preset here and overridden by main, which accepts numbers above zero only. The
// write-back runs repeat rounds for each of its two modes, so 7 gives 14 in all. rows must be at
// least 200, because run compares a full page of 200 with what it reads.
struct Options
{
    QString data;
    qint64 megabytes = 100;
    int repeat = 7;
    int rows = 10000;
};

// Answers the two questions of the write-back and closes the history dialog at once, noting how
// many history rows it showed.
class BenchPrompter final : public bench::LoginPrompter
{
public:
    // The name must match the LISTUSER row that makeRegister inserts, or the login in run does not
    // go through.
    BenchPrompter() : LoginPrompter(u"Петров"_s) {}
    bool confirm(const QString& text) override
    {
        // Matched by the beginning of the text, so rewording these questions in the window breaks
        // the match. Any other question goes to LoginPrompter, and run gives up when
        // unexpectedBoxes is not zero.
        if (text.startsWith(u"Вы желаете ОРИГИНАЛ"_s) || text.startsWith(u"Последний раз спрашиваю"_s))
            return true;
        return LoginPrompter::confirm(text);
    }
    int runModal(QDialog& dialog) override
    {
        // The dialog is recognised by its object name and never executed: the rows are counted as
        // the caller filled them, so the timed N60Click waits for no user and no event loop.
        if (dialog.objectName() != u"DlgDocHistory"_s)
            return LoginPrompter::runModal(dialog);
        if (auto* list = dialog.findChild<QTableWidget*>(u"ListHistory"_s))
            historyRowsShown = list->rowCount();
        return QDialog::Accepted;
    }
    // -1 until a history dialog has been seen, which can never pass for the 200 rows that run
    // expects.
    int historyRowsShown = -1;
};

// Fills a file with SplitMix64 output, 4 MiB at a time. The same seed gives the same bytes; state
// runs on from block to block, so the content does not repeat and hardly compresses. False on a
// failed open, a short write or a failed sync.
bool writeRandom(const QString& path, qint64 bytes, quint64 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::vector<quint64> block(512 * 1024);
    quint64 state = seed;
    for (qint64 done = 0; done < bytes;) {
        for (quint64& word : block) {
            quint64 z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
        // The last block is cut to what remains: 100 MiB takes 25 full blocks, while 1 MiB writes
        // a quarter of one.
        const qint64 size = std::min<qint64>(bytes - done, qint64(block.size() * sizeof(quint64)));
        if (file.write(reinterpret_cast<const char*>(block.data()), size) != size)
            return false;
        done += size;
    }
    // flush hands Qt's buffer to the system first, then fsync forces it to disk; otherwise the
    // writing of these files could still be going on during the timed rounds.
    return file.flush() && ::fsync(file.handle()) == 0;
}

// Builds the database and VELT.INI that the window starts from: one topic, one group, one
// subgroup, three documents and one user. programFolder must end with a slash, since file names
// are appended directly. shareName becomes the file name of document 3.
bool makeRegister(const InstallationSettings& settings, const QString& programFolder, const QString& shareName)
{
    VeltDatabase db(settings);
    QString error;
    if (!db.open(&error) || !createOrCheckSchema(db, &error)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
        return false;
    }
    try {
        db.exec(u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (1, 'Раздел')"_s);
        db.exec(u"INSERT INTO LISTGROUP (CODE, NAME, CODETOPIC, IDTHIS) VALUES (1, 'Группа', 1, '%1')"_s.arg(
            MakeGroupId(1, 1)));
        db.exec(u"INSERT INTO LISTSUBGROUP (CODE, NAME, CODETOPIC, CODEGROUP, IDGROUP, IDTHIS) VALUES "
                "(1, 'ПодГруппа', 1, 1, '%1', '%2')"_s.arg(MakeGroupId(1, 1), MakeSubgroupId(1, 1, 1)));
        // 1: a large original here, 2: a long history, 3: a large original in the common folder on BUH2.
        for (int d = 1; d <= 3; ++d)
            db.exec(u"INSERT INTO LISTDOC (CODE, NAMEDOC, NAMEFILE, NETCOMPREG, NAMEDOCFIND, CODETOPIC, CODEGROUP, "
                    "CODESUBGROUP, IDTHISFULL, IDSUBGROUP, IDGROUP) VALUES (%1, 'Документ %1', '%5', "
                    "'%6', 'ДОКУМЕНТ %1', 1, 1, 1, '%2', '%3', '%4')"_s.arg(d)
                        .arg(MakeDocumentId(1, 1, 1, d), MakeSubgroupId(1, 1, 1), MakeGroupId(1, 1),
                             d == 3 ? shareName : u"large%1.bin"_s.arg(d), d == 3 ? u"BUH2"_s : u"BUH1"_s));
        // The same computer as in NETCOMPREG of document 3. Documents 1 and 2 carry BUH1, the
        // NameComp written to VELT.INI below, which makes their originals local.
        db.exec(u"INSERT INTO MYSYSINFO (NAMEITEM0, VALUE0) VALUES ('GLOBALCOMP', 'BUH2')"_s);
        QSqlQuery user(db.sql());
        user.prepare(u"INSERT INTO LISTUSER (NAME, PSW, MODEACCESS) VALUES (?, ?, 0)"_s);
        user.addBindValue(u"Петров"_s);
        user.addBindValue(HashPassword(u"pw"_s, CheapHashCost()));
        // QSqlQuery reports failure by its return value, not by EDatabaseError, so the catch below
        // would not notice it.
        if (!user.exec())
            return false;
    } catch (const EDatabaseError& e) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(e.message()));
        return false;
    }
    QFile ini(programFolder + u"VELT.INI"_s);
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    // The start codes point at the topic, group and subgroup inserted above, all with code 1. The
    // file is opened without text mode, so the line ends are spelled out.
    ini.write("[SELF]\r\nNameComp=BUH1\r\n[WORK]\r\nCodeTopStart=1\r\nidGrpStart=0001:0001:\r\n"
              "idSGrpStart=0001:0001:0001:\r\n");
    return true;
}

// Turns a document's CODE into its VELT_ID, the key that the history and version functions take.
// Gives -1 when the query fails or finds no row.
qint64 idOf(VeltDatabase& db, int code)
{
    QSqlQuery query(db.sql());
    return query.exec(u"SELECT VELT_ID FROM LISTDOC WHERE CODE = %1"_s.arg(code)) && query.next()
               ? query.value(0).toLongLong()
               : -1;
}

// Returns 2 when the preparation fails, 1 when a measured operation gives a wrong result, and 0
// when all rows were printed. The local objects depend on each other, so their order of
// declaration matters.
int run(const Options& options)
{
    const qint64 bytes = options.megabytes * 1024 * 1024;
    QDir().mkpath(options.data);
    // Created inside the data folder so that the disk chosen with --data is the one measured;
    // removed with its contents when run returns.
    QTemporaryDir home(QDir(options.data).absolutePath() + u"/versions-XXXXXX"_s);
    if (!home.isValid())
        return 2;
    const QString programFolder = home.path() + u'/';
    QDir().mkpath(programFolder + u"VELTREG"_s);
    QDir().mkpath(programFolder + u"VELTWORK"_s);
    // Both names must equal NAMEFILE of document 1 in makeRegister. Document 2 gets no file at
    // all, as only its history is used.
    const QString original = programFolder + u"VELTREG/large1.bin"_s;
    const QString copy = programFolder + u"VELTWORK/large1.bin"_s;
    if (!writeRandom(original, bytes, 1) || !writeRandom(copy, bytes, 2))
        return 2;

    InstallationSettings settings;
    settings.sqlitePath = programFolder + u"velt.db"_s;
    settings.adminPasswordHash = HashPassword(u"BENCH"_s, CheapHashCost());
    settings.secretKey = NewSecretKey();
    settings.initialSharePassword = u"share"_s;
    const std::optional<velt_test::SmbTestServers> servers = velt_test::smbServersFromEnvironment();
    if (!servers)
        std::printf("no Samba test servers (run scripts/smb-test-server start DIR and source DIR/env): "
                    "the write-back here only\n");
    // Without servers the placeholder only fills the row of document 3, whose write-back is then
    // skipped.
    const QString shareName = servers ? velt_test::uniqueShareName(u"versions"_s, u".bin"_s) : u"none.bin"_s;
    const QString shareFolder = servers ? servers->buh2.folder + u'/' : QString();
    if (servers) {
        settings.initialSharePassword = servers->password;
        // Seeds 3 and 4 make the original on the share and its working copy differ, as 1 and 2 do
        // for the local pair.
        if (!writeRandom(shareFolder + shareName, bytes, 3) ||
            !velt_test::handToServer(servers->buh2, shareFolder + shareName, 0660) ||
            !writeRandom(programFolder + u"VELTWORK/"_s + shareName, bytes, 4))
            return 2;
    }
    // The share folder lies outside the temporary directory, so its file needs a removal of its
    // own on every return from here on.
    const auto removeShareFiles = qScopeGuard([&] {
        if (servers)
            QFile::remove(shareFolder + shareName);
    });
    if (!makeRegister(settings, programFolder, shareName))
        return 2;

    // With servers only BUH2 can be reached, at the port of the test server. Otherwise shares
    // resolve to a folder under the program folder that run never creates.
    std::unique_ptr<ShareResolver> resolver;
    if (servers)
        resolver = std::make_unique<SmbShareResolver>(
            servers->user, std::map<QString, SmbEndpoint>{{u"BUH2"_s, {servers->host, servers->buh2.port}}});
    else
        resolver = std::make_unique<FolderShareResolver>(programFolder + u"no-office/{COMPUTER}/{SHARE}"_s);
    DriveTable drives(std::move(resolver));
    BenchPrompter prompter;
    bench::Silence silence;
    bench::QuietReporter reporter;
    // Receives plain pointers to the objects above, so it is declared after them and destroyed
    // before them.
    const PlatformInstallation platform(PlatformServices{&reporter, &drives, nullptr, &silence});
    bench::FixedClock clock;
    bench::FirstRandom random;
    AppState state;
    state.ProgramFolder = programFolder;
    VeltDatabase formDb(settings);
    QString error;
    if (!formDb.open(&error)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
        return 2;
    }
    std::unique_ptr<TForm1> form = createWindows(state, settings, formDb, {prompter, clock, random, QSize(1024, 768)});
    // The timer's handler is called once by hand instead of waiting for the event loop. The timer
    // is stopped again afterwards so that no tick falls into a timed round.
    form->Timer1->stop();
    form->Timer1Timer();
    form->Timer1->stop();
    form->show();
    QApplication::processEvents();
    // Zero is the MODEACCESS that makeRegister gave the user.
    if (state.AccessLevel != 0 || prompter.unexpectedBoxes != 0) {
        std::fprintf(stderr, "the login failed\n");
        return 2;
    }
    form->N4Click();

    // Write-backs: ten kept against none, taking turns. The versions of the rounds are removed
    // between rounds, outside the timing, so that the disk holds the same between rounds.
    const auto writeBacks = [&](int code, const QString& folderOnDisk, const QString& where) {
        form->TableDoc->findKey(MakeDocumentId(1, 1, 1, code));
        const qint64 document = idOf(formDb, code);
        std::vector<double> kept, none, digested;
        int failures = 0;
        for (int round = 0; round < options.repeat * 2; ++round) {
            // Gives the order kept, none, none, kept, then again from the start: round 2 has true
            // against false, hence none; round 3 false against false, hence kept. Each pair holds
            // one of each, and alternating which goes first evens out a slow drift of the disk.
            const bool keeping = (round % 2 == 0) == (round / 2 % 2 == 0);
            form->setVersionsKept(keeping ? 10 : 0);
            ::sync();
            // Started only after the sync above, so that writes left over from the previous round
            // and its clean-up are not counted here.
            QElapsedTimer timer;
            timer.start();
            form->N19Click();
            (keeping ? kept : none).push_back(double(timer.nsecsElapsed()) / 1e6);
            // The digest of the version, read after the command on a thread of its own.
            form->waitForVersionDigests();
            // The timer has been running since before N19Click, so this figure includes the
            // write-back itself. Waiting in every round also keeps the digest thread out of the
            // clean-up and the next round.
            if (keeping)
                digested.push_back(double(timer.nsecsElapsed()) / 1e6);
            const QList<VersionRow> versions = documentVersions(formDb, document);
            // Exactly one version is expected because each round deletes its own; 64 is the length
            // of a SHA-256 in hex digits.
            if (keeping && (versions.size() != 1 || versions.first().sha256.size() != 64))
                ++failures;
            for (const VersionRow& v : versions) {
                // File and row go together, otherwise the next round would find more than one
                // version.
                QFile::remove(folderOnDisk + kVersionsFolder + u'/' + versionFileName(document, v.number));
                deleteVersionRow(formDb, document, v.number);
            }
        }
        if (failures || prompter.unexpectedBoxes) {
            std::fprintf(stderr, "the write-back kept no whole version (%d) or asked something unexpected\n",
                         failures);
            return false;
        }
        // Neither list is empty, since main lets no repeat below 1 through.
        const double keptMs = bench::median(kept), noneMs = bench::median(none),
                     digestedMs = bench::median(digested);
        std::printf("write-back of %lld MiB, %s: 10 versions kept %.1f ms, none kept %.1f ms: ratio %.2f "
                    "(goal 1.2); with the version's digest read to its end %.1f ms\n",
                    static_cast<long long>(options.megabytes), qUtf8Printable(where), keptMs, noneMs,
                    keptMs / noneMs, digestedMs);
        bench::emitRow({u"write-back %1 MiB, versions kept"_s.arg(options.megabytes), where, -1, keptMs, noneMs, NAN,
                        NAN, NAN, NAN, bench::peakRssKiB(), u"the same write-back with none kept"_s});
        return true;
    };
    if (!writeBacks(1, programFolder + u"VELTREG/"_s, u"local"_s))
        return 1;
    // The clean-up gets the share's folder as a local path, so it removes versions directly on
    // disk and not over SMB.
    if (servers && !writeBacks(3, shareFolder, u"SMB"_s))
        return 1;

    // The history dialog of a document with many rows.
    const qint64 other = idOf(formDb, 2);
    {
        // One transaction for all the rows, which spares SQLite a commit for each of them.
        VeltDatabase::WriteTransaction transaction(formDb);
        for (int i = 0; i < options.rows; ++i)
            appendHistory(formDb, {other, DocumentAction::Fetched, u"Документ 2"_s, u"Петров"_s, u"BUH1"_s,
                                   QString::number(i)});
        transaction.commit();
    }
    form->TableDoc->findKey(MakeDocumentId(1, 1, 1, 2));
    std::vector<double> dialog, page, all;
    for (int round = 0; round < options.repeat; ++round) {
        QElapsedTimer timer;
        timer.start();
        // Returns as soon as BenchPrompter has counted the rows, so the time covers building and
        // filling the dialog.
        form->N60Click();
        dialog.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        const QList<HistoryRow> first = documentHistory(formDb, other, 0, 200);
        page.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        int count = 0;
        for (qint64 after = 0;;) {
            // Each read continues after the last id of the one before. With 10,000 rows that is
            // ten full pages and an empty eleventh; the short page ends the loop before last()
            // could be called on an empty list.
            const QList<HistoryRow> rows = documentHistory(formDb, other, after, 1000);
            count += int(rows.size());
            if (rows.size() < 1000)
                break;
            after = rows.last().id;
        }
        all.push_back(double(timer.nsecsElapsed()) / 1e6);
        // The total must equal options.rows exactly, so nothing else may add history to document
        // 2.
        if (first.size() != 200 || count != options.rows || prompter.historyRowsShown != 200) {
            std::fprintf(stderr, "the history read %lld / %d rows, the dialog showed %d\n",
                         static_cast<long long>(first.size()), count, prompter.historyRowsShown);
            return 1;
        }
    }
    const double dialogMs = bench::median(dialog), pageMs = bench::median(page), allMs = bench::median(all);
    std::printf("history dialog of %d rows: %.2f ms (its window and one page); one page read alone %.2f ms; "
                "all rows read %.2f ms\n",
                options.rows, dialogMs, pageMs, allMs);
    bench::emitRow({u"history dialog, %1 rows"_s.arg(options.rows), u"SQLite"_s, -1, dialogMs, allMs, NAN, NAN, NAN,
                    NAN, bench::peakRssKiB(), u"reading all the rows (one page alone %1 ms)"_s.arg(pageMs, 0, 'f', 2)});
    form->close();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, which loads the platform plugin. A value
    // already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Line buffering keeps the results in step with stderr even when stdout is a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    options.data = qEnvironmentVariable("VELT_BENCH_DIR", u"build-bench/data"_s);
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // Empty after the last argument. An empty or non-numeric text converts to 0, so a missing
        // or bad value fails its branch and ends in the usage message.
        const QString next = i + 1 < args.size() ? args.at(i + 1) : QString();
        if (a == u"--data"_s && !next.isEmpty())
            options.data = args.at(++i);
        else if (a == u"--megabytes"_s && next.toLongLong() > 0)
            options.megabytes = args.at(++i).toLongLong();
        else if (a == u"--repeat"_s && next.toInt() > 0)
            options.repeat = args.at(++i).toInt();
        else if (a == u"--rows"_s && next.toInt() > 0)
            options.rows = args.at(++i).toInt();
        else {
            std::fprintf(stderr, "usage: velt_bench_versions [--data DIR] [--megabytes N] [--repeat R] [--rows N]\n");
            return 2;
        }
    }
    return run(options);
}
