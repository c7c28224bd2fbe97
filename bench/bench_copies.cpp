// A working copy of a large file (1 GiB by default) fetched by the real main window's
// FetchWorkingCopy, beside the system's tools doing the same work in the same run:
//   local: a document of this computer, copied from its registration folder into the work folder,
//          beside `cp` of the same file followed by `sync` of the copy (velt puts every copy on disk
//          before it names it, so the tool's copy is put on disk too; `cp` alone is printed as well);
//   SMB:   a document of BUH2, fetched over SMB from the Samba test server (scripts/smb-test-server,
//          its env file sourced), beside `smbclient get` followed by `sync` of the copy.
// Beside them, the copy routine alone (CopyFileChecked) on the same original, leaving the disk
// writing for later as the tools do, against the tool alone: what the routine costs apart from
// putting the copy on disk before it is named.
// The source file is made once with random bytes (no holes) in the data folder and reused; the
// copies are made in a folder beside it, after the free space was checked. Before every timed copy
// the source's pages are dropped from the page cache and the copies of earlier rounds are on disk
// and gone, for velt and the tools alike: every copy reads a cold source. Velt and the tool take
// turns going first. Medians of the rounds, in MiB/s.
//
//   velt_bench_copies [--data DIR] [--megabytes N] [--repeat R] [--no-smb] [--no-local]

#include "app/assembly.h"
#include "app/prompter.h"
#include "app/services.h"
#include "app/wd1.h"
#include "bench/benchrow.h"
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
#include "util/secrets.h"
#include "util/smbshareresolver.h"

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
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using bench::FirstRandom;
using bench::FixedClock;
using bench::QuietReporter;
using bench::Silence;
using namespace velt_test;

namespace {

struct Options
{
    QString data;
    qint64 megabytes = 1024;
    int repeat = 5;
    bool smb = true;
    bool local = true;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    if (values.empty())
        return NAN;
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class BenchPrompter final : public bench::LoginPrompter
{
public:
    BenchPrompter() : LoginPrompter(u"Петров"_s) {}
};

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Puts what is written of the file on disk and drops its pages from the page cache, so that the
// next read of it comes from the disk. Only this file's pages: the machine's other work keeps its cache.
bool dropFromCache(const QString& path)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return ok;
}

// Drops a copy made by a round: on disk first (its writing must not run into the next round), then gone.
void discard(const QString& path)
{
    if (QFileInfo::exists(path)) {
        dropFromCache(path);
        QFile::remove(path);
    }
}

// The source file: `bytes` of random data, every block allocated (no holes). Made once, through a
// temporary name, and reused by later runs while its size and allocation are right.
bool ensureSource(const QString& path, qint64 bytes)
{
    struct stat st;
    if (::stat(encoded(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == bytes &&
        qint64(st.st_blocks) * 512 >= bytes) {
        std::printf("source %s: %lld bytes, reused\n", qUtf8Printable(path), static_cast<long long>(bytes));
        return true;
    }
    std::printf("making the source %s: %lld bytes of random data\n", qUtf8Printable(path),
                static_cast<long long>(bytes));
    const QString part = path + u".part"_s;
    const int fd = ::open(encoded(part).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::vector<quint64> block(512 * 1024); // 4 MiB
    quint64 state = 0x9E3779B97F4A7C15ull;
    bool ok = true;
    for (qint64 done = 0; ok && done < bytes;) {
        for (quint64& word : block) { // splitmix64: fast, and nothing a disk or a link could compress
            quint64 z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
        const qint64 size = std::min<qint64>(bytes - done, qint64(block.size() * sizeof(quint64)));
        ok = ::write(fd, block.data(), size_t(size)) == size;
        done += size;
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::chmod(encoded(part).constData(), 0644) == 0 &&
         ::rename(encoded(part).constData(), encoded(path).constData()) == 0;
    if (!ok)
        QFile::remove(part);
    return ok;
}

// A hard link of the source (the same blocks, nothing copied); a copy where no link can be made.
bool placeSource(const QString& source, const QString& at)
{
    QFile::remove(at);
    if (::link(encoded(source).constData(), encoded(at).constData()) == 0)
        return true;
    std::printf("  (no hard link possible at %s: copying the source there)\n", qUtf8Printable(at));
    return QProcess::execute(u"cp"_s, {source, at}) == 0;
}

// The copy has the source's size and the same bytes at its start, middle and end.
bool sameSampled(const QString& source, const QString& copy, qint64 bytes)
{
    QFile a(source), b(copy);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || b.size() != bytes)
        return false;
    const qint64 piece = std::min<qint64>(bytes, 1 << 20);
    for (const qint64 at : {qint64(0), bytes / 2 - piece / 2, bytes - piece}) {
        if (!a.seek(std::max<qint64>(0, at)) || !b.seek(std::max<qint64>(0, at)) || a.read(piece) != b.read(piece))
            return false;
    }
    return true;
}

// Free bytes of the file system of the folder (what df shows as available).
qint64 freeBytes(const QString& folder)
{
    struct statvfs fs;
    if (::statvfs(encoded(folder).constData(), &fs) != 0)
        return -1;
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok)
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(program), process.readAll().constData());
    return ok;
}

bool exec(QSqlQuery& query, const QVariantList& values)
{
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (query.exec())
        return true;
    std::fprintf(stderr, "%s\n", qUtf8Printable(query.lastError().text()));
    return false;
}

// A register of BUH1 in programFolder with one subgroup of two documents: code 1 lies in this
// computer's registration folder, code 2 on BUH2.
bool makeRegister(const InstallationSettings& settings, const QString& programFolder, const QString& ownName,
                  const QString& foreignName)
{
    VeltDatabase db(settings);
    QString error;
    if (!db.open(&error) || !createOrCheckSchema(db, &error)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
        return false;
    }
    QSqlQuery topic(db.sql()), group(db.sql()), subgroup(db.sql()), doc(db.sql()), user(db.sql());
    topic.prepare(u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (?, ?)"_s);
    group.prepare(u"INSERT INTO LISTGROUP (CODE, NAME, CODETOPIC, IDTHIS) VALUES (?, ?, ?, ?)"_s);
    subgroup.prepare(u"INSERT INTO LISTSUBGROUP (CODE, NAME, CODETOPIC, CODEGROUP, IDGROUP, IDTHIS) "
                     "VALUES (?, ?, ?, ?, ?, ?)"_s);
    doc.prepare(u"INSERT INTO LISTDOC (CODE, NAMEDOC, NAMEFILE, NETCOMPREG, NAMEDOCFIND, CODETOPIC, CODEGROUP, "
                "CODESUBGROUP, IDTHISFULL, IDSUBGROUP, IDGROUP) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    user.prepare(u"INSERT INTO LISTUSER (NAME, PSW, MODEACCESS) VALUES (?, ?, 0)"_s);
    bool ok = exec(topic, {1, u"Раздел"_s}) && exec(group, {1, u"Группа"_s, 1, MakeGroupId(1, 1)}) &&
              exec(subgroup, {1, u"ПодГруппа"_s, 1, 1, MakeGroupId(1, 1), MakeSubgroupId(1, 1, 1)}) &&
              exec(user, {u"Петров"_s, HashPassword(u"pw"_s, CheapHashCost())});
    const QStringList files{ownName, foreignName};
    const QStringList computers{u"BUH1"_s, u"BUH2"_s};
    for (int d = 1; ok && d <= 2; ++d) {
        const QString name = u"Документ %1"_s.arg(d);
        ok = exec(doc, {d, name, files.at(d - 1), computers.at(d - 1), UpperCasedCyr(name), 1, 1, 1,
                        MakeDocumentId(1, 1, 1, d), MakeSubgroupId(1, 1, 1), MakeGroupId(1, 1)});
    }
    if (!ok)
        return false;
    QFile ini(programFolder + u"VELT.INI"_s);
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write("[SELF]\r\nNameComp=BUH1\r\n[WORK]\r\nCodeTopStart=1\r\nidGrpStart=0001:0001:\r\n"
              "idSGrpStart=0001:0001:0001:\r\n");
    return true;
}

struct Figures
{
    std::vector<double> velt, routine, tool, toolSynced;
};

// One kind of fetch, `repeat` rounds, each from a cold source: velt's fetch of the current document;
// the copy routine alone on the same original, the copy left for the system to put on disk later as
// the tool leaves its copy; the tool, and its copy then put on disk. The three take turns going
// first. Milliseconds; nullopt on a failure.
std::optional<Figures> measure(TForm1& form, BenchPrompter& prompter, const QString& source, const QString& copy,
                               const QString& routineCopy, const QString& toolCopy, qint64 bytes, int repeat,
                               const std::function<bool(const QString& to)>& routine,
                               const std::function<bool(const QString& to)>& tool)
{
    Figures figures;
    const auto timeVelt = [&]() {
        discard(copy);
        dropFromCache(source);
        QElapsedTimer timer;
        timer.start();
        const bool ok = form.FetchWorkingCopy();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!ok || prompter.unexpectedBoxes != 0 || !sameSampled(source, copy, bytes)) {
            std::fprintf(stderr, "the working copy was not made right\n");
            return false;
        }
        figures.velt.push_back(ms);
        return true;
    };
    const auto timeRoutine = [&]() {
        discard(routineCopy);
        dropFromCache(source);
        QElapsedTimer timer;
        timer.start();
        const bool ok = routine(routineCopy);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!ok || !sameSampled(source, routineCopy, bytes)) {
            std::fprintf(stderr, "the copy routine's copy was not made right\n");
            return false;
        }
        figures.routine.push_back(ms);
        discard(routineCopy);
        return true;
    };
    const auto timeTool = [&]() {
        discard(toolCopy);
        dropFromCache(source);
        QElapsedTimer timer;
        timer.start();
        if (!tool(toolCopy))
            return false;
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!runTool(u"sync"_s, {toolCopy}))
            return false;
        const double synced = double(timer.nsecsElapsed()) / 1e6;
        if (!sameSampled(source, toolCopy, bytes)) {
            std::fprintf(stderr, "the tool's copy is not the source\n");
            return false;
        }
        figures.tool.push_back(ms);
        figures.toolSynced.push_back(synced);
        return true;
    };
    const std::function<bool()> steps[] = {timeVelt, timeRoutine, timeTool};
    for (int r = 0; r < repeat; ++r) {
        for (int i = 0; i < 3; ++i)
            if (!steps[(r + i) % 3]())
                return std::nullopt;
        std::printf("  round %d: velt %8.1f ms (the copy routine alone, on disk later: %8.1f ms), tool %8.1f ms "
                    "(%8.1f ms with its sync)\n",
                    r + 1, figures.velt.back(), figures.routine.back(), figures.tool.back(), figures.toolSynced.back());
    }
    discard(copy);
    discard(toolCopy);
    return figures;
}

double mibPerSecond(qint64 bytes, double ms)
{
    return double(bytes) / (1024.0 * 1024.0) / (ms / 1000.0);
}

void report(const QString& engine, const QString& toolName, qint64 bytes, int repeat, const Figures& f)
{
    const double velt = median(f.velt), routine = median(f.routine), tool = median(f.tool),
                 synced = median(f.toolSynced);
    std::printf("%s, median of %d:\n"
                "  velt FetchWorkingCopy (on disk before it is named) %8.1f ms (%5.0f MiB/s); %s + sync %8.1f ms "
                "(%5.0f MiB/s): %3.0f %% of its throughput\n"
                "  the copy routine alone, on disk later              %8.1f ms (%5.0f MiB/s); %s alone %8.1f ms "
                "(%5.0f MiB/s): %3.0f %% of its throughput\n",
                qUtf8Printable(engine), repeat, velt, mibPerSecond(bytes, velt), qUtf8Printable(toolName), synced,
                mibPerSecond(bytes, synced), 100 * synced / velt, routine, mibPerSecond(bytes, routine),
                qUtf8Printable(toolName), tool, mibPerSecond(bytes, tool), 100 * tool / routine);
    const QString size = u"%1 MiB"_s.arg(bytes / (1024 * 1024));
    bench::Row row;
    row.step = u"working copy of "_s + size;
    row.engine = engine;
    row.veltMs = velt;
    row.baseMs = synced;
    row.peakKiB = bench::peakRssKiB();
    row.note = u"%1 then sync of the copy, cold source; velt %2 MiB/s, baseline %3 MiB/s"_s.arg(toolName)
                   .arg(mibPerSecond(bytes, velt), 0, 'f', 0)
                   .arg(mibPerSecond(bytes, synced), 0, 'f', 0);
    bench::emitRow(row);
    row.step = u"copy of %1, on disk later"_s.arg(size);
    row.veltMs = routine;
    row.baseMs = tool;
    row.note = u"CopyFileChecked leaving the disk writing for later, beside %1 alone; %2 MiB/s, baseline %3 MiB/s"_s
                   .arg(toolName)
                   .arg(mibPerSecond(bytes, routine), 0, 'f', 0)
                   .arg(mibPerSecond(bytes, tool), 0, 'f', 0);
    bench::emitRow(row);
}

std::map<QString, SmbEndpoint> hostsOf(const SmbTestServers& servers)
{
    return {{u"BUH1"_s, {servers.host, servers.buh1.port}}, {u"BUH2"_s, {servers.host, servers.buh2.port}}};
}

int run(const Options& options)
{
    const qint64 bytes = options.megabytes * 1024 * 1024;
    if (!QDir().mkpath(options.data)) {
        std::fprintf(stderr, "cannot make the data folder %s\n", qUtf8Printable(options.data));
        return 2;
    }
    const QString data = QDir(options.data).absolutePath();
    const QString sourcePath = data + u"/working-copy-%1m.bin"_s.arg(options.megabytes);

    const std::optional<SmbTestServers> servers = options.smb ? smbServersFromEnvironment() : std::nullopt;
    if (options.smb && !servers)
        std::printf("no Samba test servers (run scripts/smb-test-server start DIR and source DIR/env): "
                    "local copies only\n");

    // Room for the source (unless it is there) and, at any moment, velt's copy, the routine's and the tool's.
    const qint64 margin = 256ll * 1024 * 1024;
    const qint64 needed = (QFileInfo(sourcePath).size() == bytes ? 0 : bytes) + 3 * bytes + margin;
    const qint64 available = freeBytes(data);
    std::printf("free space in %s: %.1f GiB, needed %.1f GiB\n", qUtf8Printable(data), double(available) / (1 << 30),
                double(needed) / (1 << 30));
    if (available < needed) {
        std::fprintf(stderr, "not enough free space in %s\n", qUtf8Printable(data));
        return 2;
    }
    if (!ensureSource(sourcePath, bytes)) {
        std::fprintf(stderr, "cannot make the source file %s\n", qUtf8Printable(sourcePath));
        return 2;
    }

    // The program folder lies beside the source, on the same file system: the original is a link.
    QTemporaryDir home(data + u"/copies-XXXXXX"_s);
    if (!home.isValid())
        return 2;
    const QString programFolder = home.path() + u'/';
    const QString ownName = u"large-own.bin"_s;
    const QString foreignName = servers ? uniqueShareName(u"large-foreign"_s, u".bin"_s) : u"large-foreign.bin"_s;
    QDir().mkpath(programFolder + u"VELTREG"_s);
    QDir().mkpath(programFolder + u"VELTWORK"_s);
    QDir().mkpath(programFolder + u"tool"_s);
    QDir().mkpath(programFolder + u"routine"_s);
    if (!placeSource(sourcePath, programFolder + u"VELTREG/"_s + ownName))
        return 2;
    const QString shareCopy = servers ? servers->buh2.folder + u'/' + foreignName : QString();
    if (servers && !placeSource(sourcePath, shareCopy))
        return 2;

    InstallationSettings settings;
    settings.sqlitePath = programFolder + u"velt.db"_s;
    settings.adminPasswordHash = HashPassword(u"BENCH"_s, CheapHashCost());
    settings.secretKey = NewSecretKey();
    settings.initialSharePassword = servers ? servers->password : u"share"_s;
    if (!makeRegister(settings, programFolder, ownName, foreignName))
        return 2;

    std::unique_ptr<ShareResolver> resolver;
    if (servers)
        resolver = std::make_unique<SmbShareResolver>(servers->user, hostsOf(*servers));
    else
        resolver = std::make_unique<FolderShareResolver>(data + u"/no-such-office/{COMPUTER}/{SHARE}"_s);
    DriveTable drives(std::move(resolver));
    BenchPrompter prompter;
    Silence silence;
    QuietReporter reporter;
    const PlatformInstallation platform(PlatformServices{&reporter, &drives, nullptr, &silence});
    FixedClock clock;
    FirstRandom random;
    AppState state;
    state.ProgramFolder = programFolder;
    VeltDatabase formDb(settings);
    QString error;
    if (!formDb.open(&error)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
        return 2;
    }
    int status = 0;
    {
        std::unique_ptr<TForm1> form =
            createWindows(state, settings, formDb, {prompter, clock, random, QSize(1024, 768)});
        form->Timer1->stop();
        form->Timer1Timer();
        form->Timer1->stop();
        form->show();
        QApplication::processEvents();
        if (state.AccessLevel != 0 || prompter.unexpectedBoxes != 0) {
            std::fprintf(stderr, "the login failed\n");
            return 2;
        }

        form->TableDoc->first();
        if (options.local) {
            std::printf("local: %s from the registration folder into the work folder, %d rounds\n",
                        qUtf8Printable(ownName), options.repeat);
            const QString ownOriginal = programFolder + u"VELTREG/"_s + ownName;
            const std::optional<Figures> local = measure(
                *form, prompter, sourcePath, programFolder + u"VELTWORK/"_s + ownName,
                programFolder + u"routine/"_s + ownName, programFolder + u"tool/"_s + ownName, bytes, options.repeat,
                [&](const QString& to) { return CopyFileChecked(ownOriginal, to, false, CopySync::Later); },
                [&](const QString& to) {
                    return runTool(u"cp"_s, {ownOriginal, to});
                });
            if (local)
                report(u"local"_s, u"cp"_s, bytes, options.repeat, *local);
            else
                status = 1;
        }

        if (servers && status == 0) {
            std::printf("SMB: %s from \\\\BUH2\\VELTREG into the work folder, %d rounds\n", qUtf8Printable(foreignName),
                        options.repeat);
            form->TableDoc->next();
            SmbClientTool smbclient(*servers, servers->buh2);
            const std::optional<Figures> smb = measure(
                *form, prompter, sourcePath, programFolder + u"VELTWORK/"_s + foreignName,
                programFolder + u"routine/"_s + foreignName, programFolder + u"tool/"_s + foreignName, bytes,
                options.repeat,
                [&](const QString& to) {
                    const bool ok = ConnectNetworkDrive(u"\\\\BUH2\\VELTREG"_s, servers->password, u"Z"_s) == 0 &&
                                    CopyFileChecked(u"Z:"_s + foreignName, to, false, CopySync::Later);
                    DisconnectNetworkDrive(u"Z"_s);
                    return ok;
                },
                [&](const QString& to) { return smbclient.run(u"get \"%1\" \"%2\""_s.arg(foreignName, to)); });
            if (smb)
                report(u"SMB"_s, u"smbclient get"_s, bytes, options.repeat, *smb);
            else
                status = 1;
        }
        form->close();
    }
    if (servers)
        QFile::remove(shareCopy);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    options.data = qEnvironmentVariable("VELT_BENCH_DIR", u"build-bench/data"_s);
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--data"_L1 && hasValue)
            options.data = args[++i];
        else if (args[i] == "--megabytes"_L1 && hasValue)
            options.megabytes = std::max(1, args[++i].toInt());
        else if (args[i] == "--repeat"_L1 && hasValue)
            options.repeat = std::max(1, args[++i].toInt());
        else if (args[i] == "--no-smb"_L1)
            options.smb = false;
        else if (args[i] == "--no-local"_L1)
            options.local = false;
        else {
            std::fprintf(
                stderr, "usage: velt_bench_copies [--data DIR] [--megabytes N] [--repeat R] [--no-smb] [--no-local]\n");
            return 2;
        }
    }
    return run(options);
}
