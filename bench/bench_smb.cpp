// Documents of another computer reached over SMB, against the private Samba servers of
// scripts/smb-test-server (source its env file first):
//   0. The real main window scrolling through 100 rows of BUH2's documents (the location panel
//      releases the letter on every row), with the SMB resolver and with the folder resolver.
//   1. Stepping through 100 rows of another computer's documents as the location panel and the
//      commands on originals do: the letter disconnected, connected to \\BUH2\VELTREG, the original
//      looked for, the letter disconnected again; over SMB and over local folders of the folder
//      resolver, and over SMB with a new libsmbclient context for every row (what keeping the
//      sessions across a disconnect saves).
//   2. Fetching a large file (200 MB by default) with CopyFileChecked beside `smbclient get`, and
//      writing it back beside `smbclient put`.
//
//   velt_bench_smb [--rows N] [--megabytes M] [--repeat R]

#include "app/assembly.h"
#include "app/prompter.h"
#include "app/services.h"
#include "app/wd1.h"
#include "bench/windowbench.h"
#include "db/connection.h"
#include "db/schema.h"
#include "db/ttable.h"
#include "tests/smb_test_servers.h"
#include "util/__Files.h"
#include "util/__Net.h"
#include "util/__Str.h"
#include "util/drivetable.h"
#include "util/platform.h"
#include "util/platformreporter.h"
#include "util/secrets.h"
#include "util/shareresolver.h"
#include "util/smbshareresolver.h"
#include "util/soundplayer.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using bench::FirstRandom;
using bench::FixedClock;
using bench::QuietReporter;
using bench::Silence;
using namespace velt_test;

namespace {

// main keeps each of these at 1 or more, because the rows are divided by when printing and an
// empty set of passes has no median to report.
struct Options
{
    int rows = 100;
    // Counted in blocks of 1024 * 1024 bytes, so 200 makes a file of 209,715,200 bytes.
    int megabytes = 200;
    // Applies in full to the window and to the stepping; the large file is moved at most three
    // times.
    int repeat = 5;
};

// Takes its own copy to sort, so the caller's passes keep their order. For an even count it picks
// the upper of the two middle values: 1, 2, 3, 4 gives 3. No values give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

class BenchPrompter final : public bench::LoginPrompter
{
public:
    // The name must be that of the user scrollTheWindow puts into LISTUSER, or the login finds
    // nobody.
    BenchPrompter() : LoginPrompter(u"Петров"_s) {}
};

// Binds by position, so the values must stand in the order of the question marks. The query stays
// prepared and can be run again with new values, as the document loop does. A failure is printed
// here; callers only have to stop.
bool exec(QSqlQuery& query, const QVariantList& values)
{
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (query.exec())
        return true;
    std::fprintf(stderr, "%s\n", qUtf8Printable(query.lastError().text()));
    return false;
}

// The main window of BUH1 on a subgroup of `rows` documents of BUH2, scrolled from the first to the
// last row `repeat` times; milliseconds of each pass.
std::vector<double> scrollTheWindow(DriveTable& drives, const QStringList& names, int repeat)
{
    // Declared first and therefore destroyed last: the folder with the database file goes only
    // after the window and both connections are gone.
    QTemporaryDir home;
    const QString programFolder = home.path() + u'/';
    InstallationSettings settings;
    settings.sqlitePath = programFolder + u"velt.db"_s;
    settings.adminPasswordHash = HashPassword(u"BENCH"_s, CheapHashCost());
    settings.secretKey = NewSecretKey();
    // The window connects to BUH2 by itself, so the password of the test servers has to reach it
    // through the settings rather than through a parameter.
    settings.initialSharePassword = qEnvironmentVariable("VELT_TEST_SMB_PASSWORD");
    {
        // This connection and the queries on it end with the block, so the register is complete
        // and released before the window's own connection opens the same file.
        VeltDatabase db(settings);
        QString error;
        if (!db.open(&error) || !createOrCheckSchema(db, &error)) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(error));
            return {};
        }
        QSqlQuery topic(db.sql()), group(db.sql()), subgroup(db.sql()), doc(db.sql()), user(db.sql());
        topic.prepare(u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (?, ?)"_s);
        group.prepare(u"INSERT INTO LISTGROUP (CODE, NAME, CODETOPIC, IDTHIS) VALUES (?, ?, ?, ?)"_s);
        subgroup.prepare(u"INSERT INTO LISTSUBGROUP (CODE, NAME, CODETOPIC, CODEGROUP, IDGROUP, IDTHIS) "
                         "VALUES (?, ?, ?, ?, ?, ?)"_s);
        doc.prepare(u"INSERT INTO LISTDOC (CODE, NAMEDOC, NAMEFILE, NETCOMPREG, NAMEDOCFIND, CODETOPIC, CODEGROUP, "
                    "CODESUBGROUP, IDTHISFULL, IDSUBGROUP, IDGROUP) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
        user.prepare(u"INSERT INTO LISTUSER (NAME, PSW, MODEACCESS) VALUES (?, ?, 0)"_s);
        // The chain stops at the first failing insert, and the document loop below then does not
        // start. Topic, group and subgroup all get code 1, which every document row refers to.
        bool ok = exec(topic, {1, u"Раздел"_s}) && exec(group, {1, u"Группа"_s, 1, MakeGroupId(1, 1)}) &&
                  exec(subgroup, {1, u"ПодГруппа"_s, 1, 1, MakeGroupId(1, 1), MakeSubgroupId(1, 1, 1)}) &&
                  exec(user, {u"Петров"_s, HashPassword(u"pw"_s, CheapHashCost())});
        // Document codes start at 1 while the list starts at 0: document 1 gets names[0]. The
        // names must already lie on BUH2's share, since NAMEFILE is what the window looks for
        // there.
        for (int d = 1; ok && d <= names.size(); ++d) {
            const QString name = u"Документ %1"_s.arg(d);
            ok = exec(doc, {d, name, names.at(d - 1), u"BUH2"_s, UpperCasedCyr(name), 1, 1, 1,
                            MakeDocumentId(1, 1, 1, d), MakeSubgroupId(1, 1, 1), MakeGroupId(1, 1)});
        }
        if (!ok)
            return {};
    }
    QFile ini(programFolder + u"VELT.INI"_s);
    if (!ini.open(QIODevice::WriteOnly))
        return {};
    // NameComp is BUH1 while the documents are registered on BUH2, which is what makes every row
    // another computer's. The start codes lead to the one subgroup inserted above, so the window
    // opens on its documents.
    ini.write("[SELF]\r\nNameComp=BUH1\r\n[WORK]\r\nCodeTopStart=1\r\nidGrpStart=0001:0001:\r\n"
              "idSGrpStart=0001:0001:0001:\r\n");
    ini.close();

    BenchPrompter prompter;
    Silence silence;
    QuietReporter reporter;
    // Puts this drive table in place for the window while the function runs; the caller chooses
    // SMB or local folders only through `drives`.
    const PlatformInstallation platform(PlatformServices{&reporter, &drives, nullptr, &silence});
    FixedClock clock;
    FirstRandom random;
    AppState state;
    state.ProgramFolder = programFolder;
    std::vector<double> passes;
    VeltDatabase formDb(settings);
    QString error;
    if (!formDb.open(&error))
        return {};
    {
        // The window lives in a block of its own, so it is destroyed while the state, the
        // connection and the platform services it uses still exist.
        std::unique_ptr<TForm1> form =
            createWindows(state, settings, formDb, {prompter, clock, random, QSize(1024, 768)});
        form->Timer1->stop();
        // The start-up with its login runs in the timer's tick. Calling it directly makes it
        // happen at once, and stopping the timer before and after keeps further ticks out of the
        // measured passes.
        form->Timer1Timer();
        form->Timer1->stop();
        form->show();
        QApplication::processEvents();
        for (int r = 0; r < repeat; ++r) {
            // Going back to the top and the painting it causes are finished before the clock
            // starts, so only the steps downwards are timed.
            form->TableDoc->first();
            QApplication::processEvents();
            QElapsedTimer timer;
            timer.start();
            // The first row is already current, so 100 documents take 99 calls of next().
            int rows = 1;
            while (rows < names.size()) {
                form->TableDoc->next();
                // Handles the events each step leaves behind, so that their cost counts for the
                // row and is not merged into one repaint at the end.
                QApplication::processEvents();
                ++rows;
            }
            // Nanoseconds to milliseconds, keeping the fraction: 12,345,678 ns becomes 12.345678.
            passes.push_back(double(timer.nsecsElapsed()) / 1e6);
            // The last row is another computer's, and the location panel says so.
            if (form->documentLocation() != DocumentLocation::Foreign) {
                std::fprintf(stderr, "the window is not on BUH2's documents\n");
                return {};
            }
        }
    }
    // Checked after the window is destroyed, so a box raised while it closes counts too. As with
    // the other failures, the result is an empty list.
    if (prompter.unexpectedBoxes != 0)
        return {};
    return passes;
}

// One pass over the rows: what a step of the list costs with this drive table. Milliseconds.
double stepThroughRows(DriveTable& drives, const QStringList& names, const QString& password, const QString& work)
{
    QuietReporter reporter;
    // The drive functions below take no drive table as an argument; they work on the one installed
    // here until the function returns.
    const PlatformInstallation install(PlatformServices{&reporter, &drives, nullptr, nullptr});
    QElapsedTimer timer;
    timer.start();
    int found = 0;
    for (const QString& name : names) {
        DisconnectNetworkDrive(u"Z"_s);
        // The work folder stays empty, so this lookup misses every time. Its result is dropped
        // because only its cost belongs to the step.
        fileExistsAt(work + name);
        if (!ConnectNetworkDriveReporting(true, u"\\\\BUH2\\VELTREG"_s, password, u"Z"_s))
            return -1;
        // Counted and compared with the number of rows after the loop, so that a pass which missed
        // originals is not reported as a quick one.
        found += fileExistsAt(u"Z:"_s + name) ? 1 : 0;
        DisconnectNetworkDrive(u"Z"_s);
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (found != names.size()) {
        std::fprintf(stderr, "only %d of %lld originals were found\n", found, static_cast<long long>(names.size()));
        return -1;
    }
    return ms;
}

// Both computers are one host with a port each; this map is what leads a name such as \\BUH2 to
// the right server.
std::map<QString, SmbEndpoint> hostsOf(const SmbTestServers& servers)
{
    return {{u"BUH1"_s, {servers.host, servers.buh1.port}}, {u"BUH2"_s, {servers.host, servers.buh2.port}}};
}

// A resolver that starts afresh for every connection: no session outlives its letter.
class FreshSmbResolver final : public ShareResolver
{
public:
    FreshSmbResolver(QString user, std::map<QString, SmbEndpoint> hosts)
        : m_user(std::move(user)), m_hosts(std::move(hosts))
    {}
    Resolution resolve(const QString& computer, const QString& share, const QString& password) override
    {
        // The new resolver is built before the assignment destroys the previous one, so each lives
        // until the next connection. The user and hosts are passed on as copies, since every later
        // call needs them again.
        m_current = std::make_unique<SmbShareResolver>(m_user, m_hosts);
        return m_current->resolve(computer, share, password);
    }

private:
    QString m_user;
    std::map<QString, SmbEndpoint> m_hosts;
    std::unique_ptr<SmbShareResolver> m_current;
};

// Returns the exit code: 0 when all figures were printed, 2 when the servers are missing or a
// checked step failed.
int run(const Options& options)
{
    const std::optional<SmbTestServers> servers = smbServersFromEnvironment();
    if (!servers) {
        std::fprintf(stderr, "no Samba test servers: run scripts/smb-test-server start DIR and source DIR/env\n");
        return 2;
    }
    QTemporaryDir local;
    const QString work = local.path() + u"/VELTWORK/"_s;
    QDir().mkpath(work);
    // The same documents on the share of BUH2 and in a local folder standing for it.
    const QString folderRoot = local.path() + u"/office"_s;
    QDir().mkpath(folderRoot + u"/BUH2/VELTREG"_s);
    QStringList names;
    for (int i = 0; i < options.rows; ++i) {
        const QString name = uniqueShareName(u"bench-%1"_s.arg(i), u".doc"_s);
        names << name;
        // The same name and content go to the share and to the local folder, so both resolvers
        // have identical originals to find.
        placeOnShare(servers->buh2, name, "document " + QByteArray::number(i));
        QFile file(folderRoot + u"/BUH2/VELTREG/"_s + name);
        if (file.open(QIODevice::WriteOnly))
            file.write("document " + QByteArray::number(i));
    }

    // With this template \\BUH2\VELTREG becomes office/BUH2/VELTREG under the temporary folder,
    // the path created above.
    DriveTable folders(std::make_unique<FolderShareResolver>(folderRoot + u"/{COMPUTER}/{SHARE}"_s));
    auto resolver = std::make_unique<SmbShareResolver>(servers->user, hostsOf(*servers));
    // Taken before the move, because the session count is read from the resolver at the end. The
    // drive table owns it, so the pointer is good only while `shares` lives.
    SmbShareResolver* smb = resolver.get();
    DriveTable shares(std::move(resolver));
    DriveTable fresh(std::make_unique<FreshSmbResolver>(servers->user, hostsOf(*servers)));

    {
        const std::vector<double> windowFolders = scrollTheWindow(folders, names, options.repeat);
        const std::vector<double> windowSmb = scrollTheWindow(shares, names, options.repeat);
        // An empty list means a failed window run; stopping here also keeps a median of 0 out of
        // the ratio below.
        if (windowFolders.empty() || windowSmb.empty())
            return 2;
        const double f = median(windowFolders), s = median(windowSmb);
        std::printf("the main window scrolling through %d rows of BUH2's documents, median of %d:\n", options.rows,
                    options.repeat);
        std::printf("  local folders (folder resolver)     %8.2f ms  %6.3f ms/row\n", f, f / options.rows);
        std::printf("  SMB                                 %8.2f ms  %6.3f ms/row  %.2fx the local folders\n", s,
                    s / options.rows, s / f);
    }

    std::vector<double> onFolders, onSmb, onFreshSmb;
    // The three variants take turns within each round, so a change in the machine's load falls on
    // all of them rather than on one.
    for (int r = 0; r < options.repeat; ++r) {
        onFolders.push_back(stepThroughRows(folders, names, servers->password, work));
        onSmb.push_back(stepThroughRows(shares, names, servers->password, work));
        onFreshSmb.push_back(stepThroughRows(fresh, names, servers->password, work));
    }
    const double f = median(onFolders), s = median(onSmb), n = median(onFreshSmb);
    std::printf("%d rows of BUH2's documents (connect, look for the original, disconnect), median of %d:\n",
                options.rows, options.repeat);
    std::printf("  local folders (folder resolver)     %8.2f ms  %6.3f ms/row\n", f, f / options.rows);
    std::printf("  SMB, sessions kept                  %8.2f ms  %6.3f ms/row  %.2fx the local folders\n", s,
                s / options.rows, s / f);
    std::printf("  SMB, a new session for every row    %8.2f ms  %6.3f ms/row  %.2fx\n", n, n / options.rows, n / f);
    // The resolver behind this number also served the scrolling window above, not only the
    // stepping passes.
    std::printf("  server sessions opened with kept sessions: %d\n", smb->sessionsOpened());

    for (const QString& name : names) {
        // Deleted straight in the server's folder, without going through SMB.
        QFile::remove(servers->buh2.folder + u'/' + name);
    }

    // A large file from BUH2 and back.
    const QString big = uniqueShareName(u"bench-large"_s, u".bin"_s);
    const QString bigBack = uniqueShareName(u"bench-large-back"_s, u".bin"_s);
    {
        QFile file(servers->buh2.folder + u'/' + big);
        if (!file.open(QIODevice::WriteOnly))
            return 2;
        // One block of random bytes from a fixed seed, written once per megabyte: the file is the
        // same in every run, and filling it costs the generator only 1 MiB of work.
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        QRandomGenerator generator(7);
        for (char& c : block)
            c = char(generator.bounded(256));
        for (int i = 0; i < options.megabytes; ++i)
            file.write(block);
        // Closed before the server gets it, so that no part of the file is still in the buffer.
        file.close();
        handToServer(servers->buh2, file.fileName(), 0660);
    }
    QuietReporter reporter;
    const PlatformInstallation install(PlatformServices{&reporter, &shares, nullptr, nullptr});
    SmbClientTool smbclient(*servers, servers->buh2);
    std::vector<double> veltGet, toolGet, veltPut, toolPut;
    const QString fetched = local.path() + u"/fetched.bin"_s;
    // Between 1 and 3 rounds: --repeat 5 gives 3, --repeat 2 gives 2. Each round moves the file
    // four times, so 200 MB over 3 rounds is already 2,400 MB.
    const int rounds = std::max(1, std::min(options.repeat, 3));
    for (int r = 0; r < rounds; ++r) {
        // Removes the copy of the round before, so each fetch creates its target anew.
        QFile::remove(fetched);
        QElapsedTimer timer;
        timer.start();
        // ConnectNetworkDrive reports success as 0, and the copy is tried only after that. Velt's
        // time covers connecting the letter, copying and releasing it again.
        if (ConnectNetworkDrive(u"\\\\BUH2\\VELTREG"_s, servers->password, u"Z"_s) != 0 ||
            !CopyFileChecked(u"Z:"_s + big, fetched, false))
            return 2;
        DisconnectNetworkDrive(u"Z"_s);
        veltGet.push_back(double(timer.nsecsElapsed()) / 1e9);

        timer.restart();
        // Both values go into one arg() call, which fills the placeholders in a single pass; a
        // percent sign in the path cannot be taken for a placeholder.
        if (!smbclient.run(u"get \"%1\" \"%2\""_s.arg(big, local.path() + u"/tool.bin"_s)))
            return 2;
        toolGet.push_back(double(timer.nsecsElapsed()) / 1e9);

        timer.restart();
        // Sends back the file fetched at the start of this round, so the write depends on that
        // fetch having succeeded.
        if (ConnectNetworkDrive(u"\\\\BUH2\\VELTREG"_s, servers->password, u"Z"_s) != 0 ||
            !CopyFileChecked(fetched, u"Z:"_s + bigBack, false))
            return 2;
        DisconnectNetworkDrive(u"Z"_s);
        veltPut.push_back(double(timer.nsecsElapsed()) / 1e9);

        timer.restart();
        // Writes to the same remote name as velt's copy just before, which leaves a single
        // written-back file to delete at the end.
        if (!smbclient.run(u"put \"%1\" \"%2\""_s.arg(fetched, bigBack)))
            return 2;
        toolPut.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    // A double, so the rates keep their fraction: 200 MB in a median of 1.6 s prints as 125.0
    // MB/s.
    const double mb = options.megabytes;
    std::printf("%d MB file, median of %d:\n", options.megabytes, rounds);
    std::printf("  fetch: velt CopyFileChecked %6.2f s (%7.1f MB/s), smbclient get %6.2f s (%7.1f MB/s)\n",
                median(veltGet), mb / median(veltGet), median(toolGet), mb / median(toolGet));
    std::printf("  write: velt CopyFileChecked %6.2f s (%7.1f MB/s), smbclient put %6.2f s (%7.1f MB/s)\n",
                median(veltPut), mb / median(veltPut), median(toolPut), mb / median(toolPut));
    QFile::remove(servers->buh2.folder + u'/' + big);
    QFile::remove(servers->buh2.folder + u'/' + bigBack);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin while it is constructed. A
    // platform set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options options;
    const QStringList args = QApplication::arguments();
    // Reads the arguments in pairs of name and value. A last name without a value is not looked
    // at, and an unknown pair is passed over. Text that is no number converts to 0 and is raised
    // to 1.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--rows"_L1)
            options.rows = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--megabytes"_L1)
            options.megabytes = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--repeat"_L1)
            options.repeat = std::max(1, args[i + 1].toInt());
    }
    return run(options);
}
