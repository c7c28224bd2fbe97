// Start-up and login of the real velt executable of the build, as an office installation starts
// it: no arguments, its own home with velt.conf and VELT.INI in ~/.local/share/velt pointing at a
// generated register, its own XDG_RUNTIME_DIR for the single-instance lock, off screen. The probe
// library (bench_startup_probe.cpp), loaded with LD_PRELOAD, notes when the login dialog is painted,
// types the user's name and password into it and presses Enter, and notes when the main window's
// document grid is painted with rows and the process's peak memory at that moment. Timed from just
// before the process is started, medians over several runs:
//   start to the login dialog    velt beside a one-dialog Qt program (velt_bench_startup_dialog)
//                                started the same way through the same probe
//   login to the working window  Enter to the painted document grid (no baseline)
//   peak memory through login    the process's peak resident memory (VmHWM) at the painted grid
//
//   velt_bench_startup [--backend sqlite|postgres] --db FILE_OR_NAME [--repeat N] [--keep-home]
//                      [--hash-memory-mib M]
// --hash-memory-mib stores the user's password hashed with M MiB of Argon2id memory (an older
// installation's setting) in place of the cost every new password gets.
// The register must exist (scripts/bench generates velt_bench_N through velt_bench_documents); the
// bench adds its user to LISTUSER with a password hashed as velt-admin hashes it. PostgreSQL:
// VELT_TEST_PG_HOST, VELT_TEST_PG_PORT, VELT_TEST_PG_USER (scripts/pg-test-server).

#include "bench/benchrow.h"
#include "db/connection.h"
#include "db/schema.h"
#include "util/installsettings.h"
#include "util/secrets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace Qt::StringLiterals;

namespace {

const QString kUser = u"bench"_s;
const QString kPassword = u"Bench-2026"_s;

[[noreturn]] void fail(const QString& text)
{
    std::fprintf(stderr, "velt_bench_startup: %s\n", text.toUtf8().constData());
    std::exit(1);
}

long long nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

struct Options
{
    InstallationSettings::Backend backend = InstallationSettings::Backend::SQLite;
    QString database;
    int repeat = 10;
    int hashMemoryMiB = 0; // 0: the cost every new password gets; else a hash stored by an older setting
    bool keepHome = false; // leave the home in place and print how to start velt in it by hand
};

Options parse(const QStringList& args)
{
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const QString next = i + 1 < args.size() ? args.at(i + 1) : QString();
        if (a == u"--backend"_s) {
            if (next == u"sqlite"_s)
                o.backend = InstallationSettings::Backend::SQLite;
            else if (next == u"postgres"_s)
                o.backend = InstallationSettings::Backend::PostgreSQL;
            else
                fail(u"--backend is sqlite or postgres"_s);
            ++i;
        } else if (a == u"--db"_s) {
            o.database = next;
            ++i;
        } else if (a == u"--hash-memory-mib"_s) {
            o.hashMemoryMiB = next.toInt();
            ++i;
        } else if (a == u"--keep-home"_s) {
            o.keepHome = true;
        } else if (a == u"--repeat"_s) {
            o.repeat = std::max(1, next.toInt());
            ++i;
        } else {
            fail(u"unknown argument "_s + a);
        }
    }
    if (o.database.isEmpty())
        fail(u"--db names the register (a SQLite file or a PostgreSQL database)"_s);
    return o;
}

InstallationSettings settingsFor(const Options& o)
{
    InstallationSettings s;
    s.backend = o.backend;
    if (o.backend == InstallationSettings::Backend::SQLite) {
        s.sqlitePath = QFileInfo(o.database).absoluteFilePath();
        if (!QFileInfo::exists(s.sqlitePath))
            fail(u"no register at "_s + s.sqlitePath);
    } else {
        s.pgHost = qEnvironmentVariable("VELT_TEST_PG_HOST");
        if (s.pgHost.isEmpty())
            fail(u"VELT_TEST_PG_HOST is not set (start a server with scripts/pg-test-server)"_s);
        s.pgPort = qEnvironmentVariableIntValue("VELT_TEST_PG_PORT");
        s.dbUser = qEnvironmentVariable("VELT_TEST_PG_USER");
        s.pgDatabase = o.database;
    }
    s.adminPasswordHash = HashPassword(u"BENCHADMIN"_s, CheapHashCost());
    s.secretKey = NewSecretKey();
    s.initialSharePassword = u"share"_s;
    return s;
}

void exec(QSqlQuery& query)
{
    if (!query.exec())
        fail(query.lastError().text());
}

// The bench's user, level 0, with a password hashed at the cost every new password gets; no
// presence row left by an earlier run. Returns the documents of the register.
qint64 prepareRegister(const InstallationSettings& settings, int hashMemoryMiB)
{
    qint64 documents = -1;
    {
        VeltDatabase db(settings);
        QString error;
        if (!openForProgram(db, &error))
            fail(error);
        QSqlQuery count(db.sql());
        count.prepare(u"SELECT COUNT(*) FROM LISTDOC"_s);
        exec(count);
        if (count.next())
            documents = count.value(0).toLongLong();
        PasswordHashCost cost = InteractiveHashCost();
        if (hashMemoryMiB > 0)
            cost.memLimit = std::size_t(hashMemoryMiB) << 20;
        const QString hash = HashPassword(kPassword, cost);
        if (hash.isEmpty())
            fail(u"libsodium could not hash the password"_s);
        for (const QString& table : {u"LISTUSER"_s, u"USERSNOW"_s}) {
            QSqlQuery remove(db.sql());
            remove.prepare(u"DELETE FROM %1 WHERE NAME = ?"_s.arg(table));
            remove.addBindValue(kUser);
            exec(remove);
        }
        QSqlQuery insert(db.sql());
        insert.prepare(u"INSERT INTO LISTUSER (NAME, PSW, MODEACCESS) VALUES (?, ?, 0)"_s);
        insert.addBindValue(kUser);
        insert.addBindValue(hash);
        exec(insert);
        db.close();
    }
    return documents;
}

// A home as an office installation has it after its first day: velt.conf (mode 0600) and VELT.INI
// naming this computer in ~/.local/share/velt.
struct Installation
{
    QTemporaryDir root;
    QString home;
    QString runtime;
    QString log;

    explicit Installation(const InstallationSettings& base)
    {
        if (!root.isValid())
            fail(u"no temporary folder"_s);
        home = root.path() + u"/home"_s;
        runtime = root.path() + u"/run"_s;
        log = root.path() + u"/output.log"_s;
        const QString program = home + u"/.local/share/velt"_s;
        if (!QDir().mkpath(program) || !QDir().mkpath(runtime) || !QDir().mkpath(root.path() + u"/shares"_s))
            fail(u"cannot make the bench home in "_s + root.path());
        // Qt accepts a runtime folder only when it is its owner's alone.
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        InstallationSettings settings = base;
        settings.shareFolderTemplate = root.path() + u"/shares/{COMPUTER}/{SHARE}"_s;
        QString error;
        if (!saveInstallationSettings(program + u"/velt.conf"_s, settings, &error))
            fail(error);
        QFile ini(program + u"/VELT.INI"_s);
        if (!ini.open(QIODevice::WriteOnly) ||
            ini.write("[SELF]\r\nNameComp=BENCH1\r\nVDisk=Z\r\n[ADMIN]\r\nIAmAdmin=0\r\n") < 0)
            fail(u"cannot write "_s + ini.fileName());
    }
};

struct Run
{
    double startMs = NAN; // process start to the login dialog painted
    double loginMs = NAN; // Enter to the document grid painted
    long peakKiB = -1;
    long dialogPeakKiB = -1; // the peak memory when the login dialog was painted
    double appMs = NAN;      // process start to the application object made
    double windowMs = NAN;   // process start to the first window painted
    QString box;
};

std::string envEntry(const char* name, const QString& value)
{
    return std::string(name) + '=' + value.toStdString();
}

// Starts `program` with the probe and reads its notes until it ends (killed after 120 s).
Run runOnce(const QString& program, const QString& probe, const Installation& install)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        fail(u"pipe failed"_s);
    const int childFd = ::fcntl(fds[1], F_DUPFD, 10); // inherited: no FD_CLOEXEC
    ::close(fds[1]);
    if (childFd < 0)
        fail(u"no descriptor for the probe's pipe"_s);

    std::vector<std::string> env;
    static const char* const dropped[] = {"HOME=", "XDG_", "LD_PRELOAD=", "VELT_", "QT_QPA_PLATFORM="};
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (std::none_of(std::begin(dropped), std::end(dropped),
                         [&](const char* prefix) { return entry.rfind(prefix, 0) == 0; }))
            env.push_back(entry);
    }
    env.push_back(envEntry("HOME", install.home));
    env.push_back(envEntry("XDG_RUNTIME_DIR", install.runtime));
    env.push_back(envEntry("QT_QPA_PLATFORM", u"offscreen"_s));
    env.push_back(envEntry("LD_PRELOAD", probe));
    env.push_back("VELT_BENCH_PROBE_FD=" + std::to_string(childFd));
    env.push_back(envEntry("VELT_BENCH_PROBE_USER", kUser));
    env.push_back(envEntry("VELT_BENCH_PROBE_PASSWORD", kPassword));
    // Where the memory lies at the painted grid, for a look by hand.
    if (const QString smaps = qEnvironmentVariable("VELT_BENCH_PROBE_SMAPS"); !smaps.isEmpty())
        env.push_back(envEntry("VELT_BENCH_PROBE_SMAPS", smaps));
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program.toStdString();
    char* argv[] = {path.data(), nullptr};

    // The program's own output (Qt's warnings) goes to a log beside the home, not between the figures.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = install.log.toStdString();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const long long started = nowNs();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(childFd);
    if (spawned != 0) {
        ::close(fds[0]);
        fail(u"cannot start "_s + program);
    }

    QByteArray notes;
    const long long deadline = started + 120LL * 1000000000LL;
    for (;;) {
        const long long left = (deadline - nowNs()) / 1000000;
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        notes.append(buffer, n);
        // A message box waits for a user who is not there.
        if (notes.startsWith("box ") || notes.contains("\nbox ")) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);

    Run run;
    long long dialog = -1;
    long long accept = -1;
    for (const QByteArray& line : notes.split('\n')) {
        const qsizetype blank = line.indexOf(' ');
        if (blank < 0)
            continue;
        const QByteArray key = line.left(blank);
        const QByteArray value = line.mid(blank + 1);
        if (key == "dialog") {
            dialog = value.toLongLong();
            run.startMs = double(dialog - started) / 1e6;
        } else if (key == "app") {
            run.appMs = double(value.toLongLong() - started) / 1e6;
        } else if (key == "window") {
            run.windowMs = double(value.toLongLong() - started) / 1e6;
        } else if (key == "accept") {
            accept = value.toLongLong();
        } else if (key == "grid" && accept > 0) {
            run.loginMs = double(value.toLongLong() - accept) / 1e6;
        } else if (key == "dialogrss") {
            run.dialogPeakKiB = value.toLong();
        } else if (key == "rss") {
            run.peakKiB = value.toLong();
        } else if (key == "box" && run.box.isEmpty()) {
            run.box = QString::fromUtf8(value);
        }
    }
    return run;
}

double median(std::vector<double> values)
{
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }), values.end());
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void check(const Run& run, const QString& what, bool login, const Installation& install)
{
    if (!run.box.isEmpty() || std::isnan(run.startMs) || (login && std::isnan(run.loginMs))) {
        QFile log(install.log);
        if (log.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "%s\n", log.readAll().right(4000).constData());
    }
    if (!run.box.isEmpty())
        fail(u"%1 showed a message box: %2"_s.arg(what, run.box));
    if (std::isnan(run.startMs))
        fail(what + u" never showed its login dialog"_s);
    if (login && (std::isnan(run.loginMs) || run.peakKiB < 0))
        fail(what + u" never painted its document grid after the login"_s);
}

void run(const Options& options)
{
    const InstallationSettings settings = settingsFor(options);
    const qint64 documents = prepareRegister(settings, options.hashMemoryMiB);
    const QString engine = options.backend == InstallationSettings::Backend::SQLite ? u"SQLite"_s : u"PostgreSQL"_s;
    const QString velt = QStringLiteral(VELT_BENCH_VELT);
    const QString dialog = QStringLiteral(VELT_BENCH_DIALOG);
    const QString probe = QStringLiteral(VELT_BENCH_PROBE);
    Installation install(settings);
    if (options.keepHome) {
        install.root.setAutoRemove(false);
        std::printf("kept: HOME=%s XDG_RUNTIME_DIR=%s QT_QPA_PLATFORM=offscreen %s\n", qUtf8Printable(install.home),
                    qUtf8Printable(install.runtime), qUtf8Printable(velt));
    }
    std::printf("%s, %lld documents: %s, home %s\n", qUtf8Printable(engine), static_cast<long long>(documents),
                qUtf8Printable(velt), qUtf8Printable(install.home));

    // One start of each first, so that both find the libraries and caches warm.
    const Run first = runOnce(velt, probe, install);
    check(first, u"velt"_s, true, install);
    check(runOnce(dialog, probe, install), u"the one-dialog program"_s, false, install);
    std::printf("  first start (not counted): start %6.1f ms, login %6.1f ms, peak %5.1f MiB\n", first.startMs,
                first.loginMs, double(first.peakKiB) / 1024.0);

    std::vector<double> veltStart, baseStart, login, peak, window;
    for (int i = 0; i < options.repeat; ++i) {
        const Run v = runOnce(velt, probe, install);
        check(v, u"velt"_s, true, install);
        const Run b = runOnce(dialog, probe, install);
        check(b, u"the one-dialog program"_s, false, install);
        veltStart.push_back(v.startMs);
        window.push_back(v.windowMs);
        login.push_back(v.loginMs);
        peak.push_back(double(v.peakKiB));
        baseStart.push_back(b.startMs);
        std::printf(
            "  run %2d: start %6.1f ms (application %5.1f, window %6.1f; one dialog %5.1f, its "
            "application %5.1f), login %6.1f ms, peak %5.1f MiB (%5.1f MiB at the dialog; one dialog %5.1f MiB)\n",
            i + 1, v.startMs, v.appMs, v.windowMs, b.startMs, b.appMs, v.loginMs, double(v.peakKiB) / 1024.0,
            double(v.dialogPeakKiB) / 1024.0, double(b.dialogPeakKiB) / 1024.0);
        std::fflush(stdout);
    }
    const double start = median(veltStart);
    const double base = median(baseStart);
    const double loginMs = median(login);
    const double peakKiB = *std::max_element(peak.begin(), peak.end());
    std::printf("median of %d: start to the login dialog %.1f ms (one-dialog program %.1f ms, %.2fx); login to "
                "the working window %.1f ms; peak memory %.1f MiB (largest of the runs)\n",
                options.repeat, start, base, start / base, loginMs, peakKiB / 1024.0);

    bench::Row row;
    row.engine = engine;
    row.documents = documents;
    row.step = u"start to the login dialog"_s;
    row.veltMs = start;
    row.baseMs = base;
    // The start-up runs at the first tick of the window's 100 ms timer, after the main window is shown.
    row.note =
        u"a one-dialog Qt program; velt's main window painted at %1 ms, its login at the timer's first tick"_s.arg(
            median(window), 0, 'f', 0);
    bench::emitRow(row);

    row = bench::Row{};
    row.engine = engine;
    row.documents = documents;
    row.step = u"login to the working window"_s;
    row.veltMs = loginMs;
    row.note = u"Enter to the document grid painted; no baseline"_s;
    bench::emitRow(row);

    row = bench::Row{};
    row.engine = engine;
    row.documents = documents;
    row.step = u"peak memory through login"_s;
    row.peakKiB = static_cast<long>(peakKiB);
    row.note = u"peak resident memory (VmHWM) at the painted grid; goal under 80 MB"_s;
    bench::emitRow(row);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    run(parse(app.arguments()));
    return 0;
}
