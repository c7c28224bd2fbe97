// An office on one PostgreSQL server: N computers, each a real main window in a process of its own
// (bench/office_worker.cpp) with its own program folder, computer name and user, all working a
// scripted day at a quick human pace at once (classifier moves, searches, files dropped and
// registered, working copies fetched from the others' folders, the edit lock taken and released,
// chat and mail to others present, a refresh now and then), with the same seeds from run to run.
// First one computer works alone (two minutes, four times as fast), then all N together; each
// step's median and 99th percentile are printed beside the same step alone. Also: the events sent
// and received by each window, every chat row checked in its addressee's list, the boxes of "Пришло сообщение", the
// boxes nobody expected, the server's CPU and connections, and each window's peak memory.
//   velt_bench_office [--computers 50] [--minutes 3] [--alone-minutes 2] [--pace-ms 1000]
//                     [--box-ms 200] [--seed 1]
// The server: VELT_TEST_PG_HOST, VELT_TEST_PG_PORT, VELT_TEST_PG_USER (scripts/pg-test-server); the
// office gets a database of its own, dropped afterwards.
#include "app/documentrules.h"
#include "bench/benchrow.h"
#include "bench/windowbench.h"
#include "db/connection.h"
#include "db/schema.h"
#include "util/__Str.h"
#include "util/installsettings.h"
#include "util/secrets.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Options
{
    int computers = 50;
    double minutes = 3;
    // Negative means not given. parse then takes --minutes but at most 2: a day of 1 minute gives
    // 1 minute alone, a day of 5 gives 2.
    double aloneMinutes = -1;
    int paceMs = 1000;
    int boxMs = 200;
    unsigned seed = 1;
};

[[noreturn]] void fail(const QString& text)
{
    std::fprintf(stderr, "velt_bench_office: %s\n", qUtf8Printable(text));
    std::exit(1);
}

// Starts at 1 to pass over the program's name. An option at the very end reads an empty value,
// which converts to 0; the number of computers is raised to at least 1.
Options parse(const QStringList& args)
{
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        const QString v = args.value(i + 1);
        if (a == u"--computers"_s)
            o.computers = std::max(1, v.toInt()), ++i;
        else if (a == u"--minutes"_s)
            o.minutes = v.toDouble(), ++i;
        else if (a == u"--alone-minutes"_s)
            o.aloneMinutes = v.toDouble(), ++i;
        else if (a == u"--pace-ms"_s)
            o.paceMs = v.toInt(), ++i;
        else if (a == u"--box-ms"_s)
            o.boxMs = v.toInt(), ++i;
        else if (a == u"--seed"_s)
            o.seed = v.toUInt(), ++i;
        else
            fail(u"unknown argument "_s + a);
    }
    if (o.aloneMinutes < 0)
        o.aloneMinutes = std::min(o.minutes, 2.0);
    return o;
}

// At least two digits: 7 gives COMP07 and 100 gives COMP100. The same name is the computer's
// folder under the root, its NameComp and the NETCOMPREG of its documents, so all uses must go
// through here.
QString computerName(int i)
{
    return u"COMP%1"_s.arg(i, 2, 10, QChar(u'0'));
}
// Also the key by which runPhase matches a chat row's addressee to that user's list, so the names
// workers write in their results must be these.
QString userName(int i)
{
    return u"Сотрудник%1"_s.arg(i, 2, 10, QChar(u'0'));
}

// 5 x 4 x 5 makes 100 subgroups and, with 10 in each, 1,000 documents.
constexpr int kSections = 5, kGroups = 4, kSubgroups = 5, kDocuments = 10;

struct Place
{
    int topic, group, subgroup;
};
// Each clerk registers into a subgroup of his own, as offices share the work out.
Place ownSubgroup(int computer)
{
    // The computer's number is split into three places, like digits: computer 27 gives i = 26, so
    // topic 26 / 20 + 1 = 2, group 5 % 4 + 1 = 2 and subgroup 26 % 5 + 1 = 2. After 100 computers
    // the places start again, and computer 101 shares that of computer 1.
    const int i = (computer - 1) % (kSections * kGroups * kSubgroups);
    return {i / (kGroups * kSubgroups) + 1, (i / kSubgroups) % kGroups + 1, i % kSubgroups + 1};
}

// Binds by position, so the list must follow the order of the question marks. Any error ends the
// whole run.
void exec(QSqlQuery& query, const QVariantList& values)
{
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec())
        fail(query.lastError().text());
}

// The users, the classifier and its documents, each document's file in the folder of the computer
// that registered it.
void fillOffice(const QSqlDatabase& db, const QString& root, int computers)
{
    QSqlQuery begin(db);
    // Everything is filled in one transaction: no commit per row, and if a statement fails the
    // program exits with nothing committed.
    begin.exec(u"BEGIN"_s);
    QSqlQuery user(db), topic(db), group(db), subgroup(db), doc(db);
    user.prepare(u"INSERT INTO LISTUSER (NAME, PSW, MODEACCESS) VALUES (?, ?, 0)"_s);
    // Hashed once and stored for every user, so the cost of hashing does not grow with the number
    // of computers.
    const QString hash = HashPassword(u"pw"_s, CheapHashCost());
    for (int c = 1; c <= computers; ++c)
        exec(user, {userName(c), hash});
    topic.prepare(u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (?, ?)"_s);
    group.prepare(u"INSERT INTO LISTGROUP (CODE, NAME, CODETOPIC, IDTHIS) VALUES (?, ?, ?, ?)"_s);
    subgroup.prepare(u"INSERT INTO LISTSUBGROUP (CODE, NAME, CODETOPIC, CODEGROUP, IDGROUP, IDTHIS) "
                     "VALUES (?, ?, ?, ?, ?, ?)"_s);
    doc.prepare(u"INSERT INTO LISTDOC (CODE, NAMEDOC, NAMEFILE, NETCOMPREG, NAMEDOCFIND, CODETOPIC, CODEGROUP, "
                "CODESUBGROUP, IDTHISFULL, IDSUBGROUP, IDGROUP) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    static const QStringList words{u"Акт"_s,    u"Договор"_s, u"Смета"_s,     u"Отчет"_s,  u"План"_s,
                                   u"Приказ"_s, u"Счет"_s,    u"Накладная"_s, u"Письмо"_s, u"Протокол"_s};
    // Runs on through the whole classifier and sets the word, the file's number and the computer.
    // With 50 computers, documents 0, 50, 100 and so on go to COMP01, which makes 20 for each
    // computer.
    int n = 0;
    for (int t = 1; t <= kSections; ++t) {
        exec(topic, {t, u"Раздел %1"_s.arg(t)});
        for (int g = 1; g <= kGroups; ++g) {
            exec(group, {g, u"Группа %1"_s.arg(g), t, MakeGroupId(t, g)});
            for (int s = 1; s <= kSubgroups; ++s) {
                exec(subgroup, {s, u"ПодГруппа %1"_s.arg(s), t, g, MakeGroupId(t, g), MakeSubgroupId(t, g, s)});
                for (int d = 1; d <= kDocuments; ++d, ++n) {
                    const QString name = u"%1 %2"_s.arg(words.at(n % words.size())).arg(n);
                    const QString file = u"Документ %1.txt"_s.arg(n);
                    const QString computer = computerName(n % computers + 1);
                    exec(doc, {d, name, file, computer, UpperCasedCyr(name), t, g, s, MakeDocumentId(t, g, s, d),
                               MakeSubgroupId(t, g, s), MakeGroupId(t, g)});
                    // The VELTREG folder must exist already: main makes it for every computer
                    // before calling this, and opening a file does not create folders.
                    QFile f(root + u'/' + computer + u"/VELTREG/"_s + file);
                    if (!f.open(QIODevice::WriteOnly))
                        fail(u"cannot write "_s + f.fileName());
                    f.write(QByteArray(8192, 'd'));
                }
            }
        }
    }
    QSqlQuery commit(db);
    if (!commit.exec(u"COMMIT"_s))
        fail(commit.lastError().text());
}

// What one phase of the run gathered.
struct Phase
{
    // The vectors ending in By hold one value a window. announceWithoutEvent is added up window by
    // window: 5 boxes against 3 events add 2, and a window with events to spare does not offset
    // another's surplus.
    int computers = 0;
    std::map<QString, std::vector<double>> steps;
    std::vector<double> seen;
    int chatSent = 0, mailSent = 0, chatMissing = 0;
    std::vector<double> announceSecondsBy;
    std::vector<long long> statementsBy;
    std::vector<int> chatSentBy, chatReceivedBy, alertsBy, announceBy, alertsAwayBy;
    int nested = 0, lockBusy = 0, announceWithoutEvent = 0;
    QStringList faults;
    std::vector<long> peakKiB;
    // NAN until measured, so that a missing figure is not taken for an idle server.
    double serverCpuPercent = NAN, serverCpuPeakPercent = NAN;
    int connectionsPeak = 0;
    double seconds = 0;
};

// The CPU time of the server: the postmaster and its children, in clock ticks, summed over every
// process seen (a backend that ends keeps what it had used when last seen).
class ServerCpu
{
public:
    explicit ServerCpu(long postmaster) : m_postmaster(postmaster) {}
    // Returns a running total that does not fall, because ended processes stay in the map. Callers
    // take the difference of two samples, so what the server used before the first one drops out.
    long long sample()
    {
        const QDir proc(u"/proc"_s);
        for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // In /proc, the entries whose names are numbers are the processes.
            bool number = false;
            const long pid = entry.toLong(&number);
            if (!number)
                continue;
            QFile stat(u"/proc/%1/stat"_s.arg(pid));
            // A process may end between the listing and this open; it is passed over and keeps its
            // last known ticks.
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // The command name stands in parentheses and may itself hold spaces or parentheses, so
            // the fields are counted from the last closing one; +2 skips it and the blank after
            // it.
            const qsizetype close = line.lastIndexOf(')');
            if (close < 0)
                continue;
            const QList<QByteArray> f = line.mid(close + 2).split(' ');
            // After the name: state(0) ppid(1) ... utime(11) stime(12).
            if (f.size() < 13)
                continue;
            // Takes the postmaster and its direct children. With -1 as the postmaster nothing
            // matches and the total stays 0.
            if (pid != m_postmaster && f.at(1).toLong() != m_postmaster)
                continue;
            // User and system time together. The maximum keeps a process's figure from going down,
            // should its number be given to a newer process.
            m_ticks[pid] = std::max(m_ticks[pid], f.at(11).toLongLong() + f.at(12).toLongLong());
        }
        long long total = 0;
        for (const auto& [pid, ticks] : m_ticks)
            total += ticks;
        return total;
    }

private:
    long m_postmaster;
    std::map<long, long long> m_ticks;
};

// Asks the server for the process behind this very connection and reads that process's parent from
// /proc. This needs the server on the same machine; -1 means it could not be found.
long postmasterPid(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(u"SELECT pg_backend_pid()"_s) || !q.next())
        return -1;
    const long backend = q.value(0).toLongLong();
    QFile stat(u"/proc/%1/stat"_s.arg(backend));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ').value(1).toLong();
}

// Leaves out the asking connection itself. A failed query gives -1, which has no effect on a
// maximum that starts at 0.
int connections(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(
            u"SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid()"_s) ||
        !q.next())
        return -1;
    return q.value(0).toInt();
}

struct Worker
{
    std::unique_ptr<QProcess> process;
    QString out;
    // Grows through the whole phase and is not cleared, so a word once said stays said; each stage
    // therefore waits for a word of its own.
    QByteArray said;
    bool has(const char* word) const { return said.contains(QByteArray(word) + '\n'); }
};

// Reads from every worker at each turn, whichever is being waited for, so no output piles up.
// Events are processed first because QProcess takes in data and notices exits through them; the
// short sleep keeps the waiting loop from using a whole core.
void pump(std::vector<Worker>& workers)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (Worker& w : workers)
        w.said += w.process->readAllStandardOutput();
    QThread::msleep(10);
}

// False when the time runs out or when a worker has ended without the word. A worker that said the
// word and then exited still counts as having answered. `meanwhile` is called at every turn and
// has to limit its own rate.
bool waitAll(std::vector<Worker>& workers, const char* word, int seconds, const std::function<void()>& meanwhile = {})
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < qint64(seconds) * 1000) {
        pump(workers);
        if (meanwhile)
            meanwhile();
        const bool all = std::all_of(workers.begin(), workers.end(), [&](const Worker& w) { return w.has(word); });
        if (all)
            return true;
        for (const Worker& w : workers)
            if (w.process->state() == QProcess::NotRunning && !w.has(word))
                return false;
    }
    return false;
}

// The workers go through fixed stages together: ready, go, done, collect, bye. Each word is
// awaited from all of them before the next is sent, so the measured time begins with every window
// logged in and ends with the last one finished.
Phase runPhase(const Options& o, const QString& root, const QString& conf, const QSqlDatabase& watch, int computers,
               double minutes, int paceMs)
{
    Phase phase;
    phase.computers = computers;
    std::vector<Worker> workers(static_cast<size_t>(computers));
    const QString exe = QCoreApplication::applicationDirPath() + u"/velt_office_worker"_s;
    for (int c = 1; c <= computers; ++c) {
        Worker& w = workers[size_t(c - 1)];
        const Place own = ownSubgroup(c);
        // The number of computers is in the name, so the phase alone (results-1-1) and the office
        // (results-50-1) do not overwrite each other's files.
        w.out = root + u"/results-%1-%2.tsv"_s.arg(computers).arg(c);
        w.process = std::make_unique<QProcess>();
        w.process->setStandardErrorFile(root + u"/worker-%1-%2.log"_s.arg(computers).arg(c));
        // The seed is the run's seed times 1,000 plus the computer's number: seed 1 gives 1001 to
        // 1050 for 50 computers. Every window has a sequence of its own, and the same options
        // repeat it.
        w.process->start(exe, {u"--config"_s, conf, u"--home"_s, root + u'/' + computerName(c), u"--user"_s,
                               userName(c), u"--seed"_s, QString::number(o.seed * 1000 + unsigned(c)), u"--seconds"_s,
                               QString::number(qRound(minutes * 60)), u"--pace-ms"_s, QString::number(paceMs),
                               u"--box-ms"_s, QString::number(o.boxMs), u"--subgroup"_s,
                               u"%1:%2:%3"_s.arg(own.topic).arg(own.group).arg(own.subgroup), u"--out"_s, w.out});
    }
    if (!waitAll(workers, "ready", 180))
        fail(u"not every computer logged in (see %1/worker-*.log)"_s.arg(root));
    const long postmaster = postmasterPid(watch);
    ServerCpu cpu(postmaster);
    // Taken just before "go", so logging in does not count as the day's CPU time.
    const long long cpuStart = cpu.sample();
    const long tick = sysconf(_SC_CLK_TCK);
    QElapsedTimer clock;
    clock.start();
    for (Worker& w : workers)
        w.process->write("go\n");
    qint64 lastSample = 0;
    long long lastTicks = cpuStart;
    double peak = 0;
    // Called at every turn of the wait but does its work at most once a second. The ticks are
    // divided by ticks a second and by the seconds passed: 150 more ticks in 1 second, at 100
    // ticks a second, is 150%, one and a half cores.
    const auto sampleServer = [&] {
        const qint64 at = clock.elapsed();
        if (at - lastSample < 1000)
            return;
        const long long ticks = cpu.sample();
        peak = std::max(peak, 100.0 * double(ticks - lastTicks) / double(tick) / (double(at - lastSample) / 1000.0));
        lastTicks = ticks;
        lastSample = at;
        phase.connectionsPeak = std::max(phase.connectionsPeak, connections(watch));
    };
    // Five minutes beyond the scripted day: a day of 3 minutes is waited for at most 480 seconds.
    if (!waitAll(workers, "done", qRound(minutes * 60) + 300, sampleServer))
        fail(u"not every computer ended its day (see %1/worker-*.log)"_s.arg(root));
    phase.seconds = double(clock.elapsed()) / 1000.0;
    // Uses the seconds set on the line above. The average runs from "go" to the last "done", so it
    // includes the wait for the slowest window.
    phase.serverCpuPercent = 100.0 * double(cpu.sample() - cpuStart) / double(tick) / phase.seconds;
    phase.serverCpuPeakPercent = peak;
    // The last rows and events settle before the lists are read.
    QElapsedTimer settle;
    settle.start();
    // Keeps pumping instead of sleeping, so the workers' output is still read during these three
    // seconds.
    while (settle.elapsed() < 3000)
        pump(workers);
    for (Worker& w : workers)
        w.process->write("collect\n");
    if (!waitAll(workers, "bye", 120))
        fail(u"not every computer said goodbye (see %1/worker-*.log)"_s.arg(root));
    // The result files are opened next, so each worker is first given time to exit and close its
    // own.
    for (Worker& w : workers)
        w.process->waitForFinished(30000);

    // Every chat row sent must be in its addressee's list.
    std::map<QString, std::set<QString>> received;
    // Only gathered while the files are read: the addressee's file may come after the sender's, so
    // the comparison waits until every list is known.
    std::vector<std::pair<QString, QString>> chats; // addressee, text
    for (int c = 1; c <= computers; ++c) {
        QFile f(workers[size_t(c - 1)].out);
        if (!f.open(QIODevice::ReadOnly))
            fail(u"no results from "_s + computerName(c));
        const QString me = userName(c);
        int sent = 0, got = 0, alerts = 0, announce = 0, away = 0;
        // Each line is a kind followed by its values, with tabs between. A missing value reads as
        // empty and converts to 0. The order of the tests matters for "sent": chat is picked out
        // first and every other "sent" line counts as mail.
        for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split(u'\t');
            const QString kind = f.value(0);
            if (kind == u"step"_s)
                phase.steps[f.value(1)].push_back(f.value(2).toDouble());
            else if (kind == u"seen"_s)
                phase.seen.push_back(f.value(1).toDouble());
            else if (kind == u"sent"_s && f.value(1) == u"chat"_s) {
                ++sent;
                chats.emplace_back(f.value(2), f.value(3));
            } else if (kind == u"sent"_s)
                ++phase.mailSent;
            else if (kind == u"received"_s) {
                // Kept as a set for the look-up, so equal texts to one user fall together, while
                // `got` counts every line.
                received[me].insert(f.value(1));
                ++got;
            } else if (kind == u"alert"_s)
                alerts += f.value(2).toInt();
            else if (kind == u"announce"_s)
                announce = f.value(1).toInt();
            else if (kind == u"announce-nested"_s)
                phase.nested += f.value(1).toInt();
            else if (kind == u"statements"_s)
                phase.statementsBy.push_back(f.value(1).toLongLong());
            else if (kind == u"announce-ms"_s)
                phase.announceSecondsBy.push_back(f.value(1).toDouble() / 1000.0);
            else if (kind == u"alerts-away"_s)
                away = f.value(1).toInt();
            else if (kind == u"lock-busy"_s)
                phase.lockBusy += f.value(1).toInt();
            else if (kind == u"box"_s)
                phase.faults << computerName(c) + u": "_s + f.value(1) + u": "_s + f.value(2);
            else if (kind == u"peak"_s)
                phase.peakKiB.push_back(f.value(1).toLong());
        }
        phase.chatSent += sent;
        phase.chatSentBy.push_back(sent);
        phase.chatReceivedBy.push_back(got);
        phase.alertsBy.push_back(alerts);
        phase.announceBy.push_back(announce);
        phase.alertsAwayBy.push_back(away);
        // Each box answers at least one event that came while the documents were shown.
        if (announce > away)
            phase.announceWithoutEvent += announce - away;
    }
    // The look-up makes an empty set for an addressee without results, so all rows sent to him
    // count as missing.
    for (const auto& [to, text] : chats)
        if (!received[to].count(text))
            ++phase.chatMissing;
    return phase;
}

// Takes a value that was really measured, by rank and without interpolation: for 150 values and
// 0.99, ceil(148.5) - 1 gives place 148, the 149th in order. With 10 values the 99th percentile is
// simply the largest. No values give NAN.
double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t at = size_t(std::ceil(q * double(v.size()))) - 1;
    return v[std::min(at, v.size() - 1)];
}

// Least, middle and most. For an even count the middle is the upper of the two, unlike
// quantile(0.5), which takes the lower.
template <class T> QString spread(std::vector<T> v)
{
    if (v.empty())
        return u"-"_s;
    std::sort(v.begin(), v.end());
    return u"%1 / %2 / %3"_s.arg(v.front()).arg(v[v.size() / 2]).arg(v.back());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const Options o = parse(app.arguments());

    QTemporaryDir rootDir(QDir::tempPath() + u"/velt-office-XXXXXX"_s);
    const QString root = rootDir.path();
    const QString dbName = u"velt_office_%1"_s.arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    QString error;
    std::optional<InstallationSettings> settings =
        bench::benchSettings(InstallationSettings::Backend::PostgreSQL, root + u'/', dbName, &error);
    if (!settings)
        fail(error);
    // A computer's share is looked for as a folder under the same root: COMP07 and VELTREG give
    // COMP07/VELTREG there. The folders made below must keep to this pattern, or fetching another
    // computer's file finds nothing.
    settings->shareResolver = u"folder"_s;
    settings->shareFolderTemplate = root + u"/{COMPUTER}/{SHARE}"_s;
    const QString conf = root + u"/velt.conf"_s;
    if (!saveInstallationSettings(conf, *settings, &error))
        fail(error);
    // Comes before fillOffice, which writes the documents' files into these folders.
    for (int c = 1; c <= o.computers; ++c) {
        const QString home = root + u'/' + computerName(c);
        QDir().mkpath(home + u"/VELTREG"_s);
        const Place own = ownSubgroup(c);
        QFile ini(home + u"/VELT.INI"_s);
        if (!ini.open(QIODevice::WriteOnly))
            fail(u"cannot write "_s + ini.fileName());
        // The window opens at the computer's own subgroup, the one also passed to the worker as
        // --subgroup. The text is plain ASCII, so toLatin1 loses nothing.
        ini.write(u"[SELF]\r\nNameComp=%1\r\n[WORK]\r\nCodeTopStart=%2\r\nidGrpStart=%3\r\nidSGrpStart=%4\r\n"_s
                      .arg(computerName(c))
                      .arg(own.topic)
                      .arg(MakeGroupId(own.topic, own.group), MakeSubgroupId(own.topic, own.group, own.subgroup))
                      .toLatin1());
    }
    {
        // The filling connection is closed before the workers start, so it is not among the
        // connections counted in either phase.
        VeltDatabase db(*settings);
        if (!db.open(&error) || !createOrCheckSchema(db, &error))
            fail(error);
        fillOffice(db.sql(), root, o.computers);
        db.close();
    }
    // A connection apart from the office's own. It is opened on the office's database because
    // connections() counts the sessions of the current database, and it stays open over both
    // phases.
    QSqlDatabase watch = QSqlDatabase::addDatabase(u"QPSQL"_s, u"office_watch"_s);
    watch.setHostName(settings->pgHost);
    watch.setPort(settings->pgPort);
    watch.setUserName(settings->dbUser);
    watch.setDatabaseName(dbName);
    if (!watch.open())
        fail(watch.lastError().text());

    std::printf("office of %d computers on one PostgreSQL server: %.1f minutes alone (one computer, a step every %d "
                "ms or so), then %.1f minutes all together (a step every %d ms or so on each); a box read for %d ms\n",
                o.computers, o.aloneMinutes, std::max(10, o.paceMs / 4), o.minutes, o.paceMs, o.boxMs);
    // Alone, the computer works four times as fast, so that its steps are as many as a 99th
    // percentile needs; one window alone on the server meets nobody either way.
    const Phase alone = runPhase(o, root, conf, watch, 1, o.aloneMinutes, std::max(10, o.paceMs / 4));
    std::printf("alone: done\n");
    // Works on the same database, with the rows the phase alone has left in it, and COMP01 starts
    // again with the same seed.
    const Phase office = runPhase(o, root, conf, watch, o.computers, o.minutes, o.paceMs);

    std::printf("\n%-28s %7s %7s %10s %10s %10s %10s %8s\n", "step", "N runs", "1 runs", "N median", "N p99",
                "1 median", "1 p99", "p99 x");
    // Taken from the office phase, so a step that occurred only in the phase alone is not listed.
    std::set<QString> kinds;
    for (const auto& [kind, v] : office.steps)
        kinds.insert(kind);
    bool within = true;
    for (const QString& kind : kinds) {
        const std::vector<double>& n = office.steps.at(kind);
        // Looked up with find, since a step may not have occurred alone. Its figures are then NAN
        // and its count 0.
        const auto one = alone.steps.find(kind);
        const double n50 = quantile(n, 0.5), n99 = quantile(n, 0.99);
        const double a50 = one == alone.steps.end() ? NAN : quantile(one->second, 0.5);
        const double a99 = one == alone.steps.end() ? NAN : quantile(one->second, 0.99);
        const double ratio = n99 / a99;
        // Written as a negation so that NAN fails too: a step without a figure alone has nothing
        // to compare with and must not pass. `ratio > 3.0` would be false for it.
        if (!(ratio <= 3.0))
            within = false;
        std::printf("%-28s %7zu %7zu %10.2f %10.2f %10.2f %10.2f %8.2f\n", qUtf8Printable(kind), n.size(),
                    one == alone.steps.end() ? size_t(0) : one->second.size(), n50, n99, a50, a99, ratio);
        bench::Row row;
        row.step = u"office: "_s + kind;
        row.engine = u"PostgreSQL"_s;
        row.documents = kSections * kGroups * kSubgroups * kDocuments;
        // The row's two times are the 99th percentiles of the office and of one alone; the medians
        // go only into the note.
        row.veltMs = n99;
        row.baseMs = a99;
        row.note = u"99th percentile, %1 computers / one alone; medians %2 / %3 ms"_s.arg(office.computers)
                       .arg(n50, 0, 'f', 2)
                       .arg(a50, 0, 'f', 2);
        bench::emitRow(row);
    }
    const double seen50 = quantile(office.seen, 0.5), seen99 = quantile(office.seen, 0.99);
    std::printf("%-28s %7zu %7zu %10.2f %10.2f %10.2f %10.2f %8.2f\n", "chat row reaching its list", office.seen.size(),
                alone.seen.size(), seen50, seen99, quantile(alone.seen, 0.5), quantile(alone.seen, 0.99),
                seen99 / quantile(alone.seen, 0.99));
    {
        bench::Row row;
        row.step = u"office: chat row reaching its list"_s;
        row.engine = u"PostgreSQL"_s;
        row.veltMs = seen99;
        row.baseMs = quantile(alone.seen, 0.99);
        row.note =
            u"99th percentile from the sender's commit, %1 computers / one alone; median %2 ms"_s.arg(office.computers)
                .arg(seen50, 0, 'f', 2);
        bench::emitRow(row);
    }
    std::vector<double> peaks;
    for (long k : office.peakKiB)
        peaks.push_back(double(k) / 1024.0);
    std::printf("\nper window, least / median / most:\n");
    std::printf("  chat rows sent              %s\n", qUtf8Printable(spread(office.chatSentBy)));
    std::printf("  chat rows in its list       %s\n", qUtf8Printable(spread(office.chatReceivedBy)));
    std::printf("  events delivered            %s\n", qUtf8Printable(spread(office.alertsBy)));
    std::printf("  chat events while away      %s\n", qUtf8Printable(spread(office.alertsAwayBy)));
    std::printf("  \"Пришло сообщение\" boxes    %s\n", qUtf8Printable(spread(office.announceBy)));
    std::printf("  statements sent by it       %s\n", qUtf8Printable(spread(office.statementsBy)));
    std::printf("  seconds reading them        %s\n", qUtf8Printable(spread(office.announceSecondsBy)));
    std::printf("  peak memory, MiB            %s\n", qUtf8Printable(spread(peaks)));
    std::printf("office: %d chat rows sent, %d not in their addressee's list; %d mails sent; %d announcements "
                "without a new event, %d inside another; %d locks found taken by another\n",
                office.chatSent, office.chatMissing, office.mailSent, office.announceWithoutEvent, office.nested,
                office.lockBusy);
    std::printf("server: CPU %.0f%% of one core on average, %.0f%% at the busiest second (alone %.0f%%); at most %d "
                "connections (alone %d)\n",
                office.serverCpuPercent, office.serverCpuPeakPercent, alone.serverCpuPercent, office.connectionsPeak,
                alone.connectionsPeak);
    std::printf("boxes nobody expected: %lld\n", static_cast<long long>(office.faults.size() + alone.faults.size()));
    for (const QString& f : office.faults + alone.faults)
        std::printf("  %s\n", qUtf8Printable(f));
    {
        // One row serves twice: the engine stays, while step, note and peak are set again before
        // the second emitRow. The peak is that of the largest window, or -1 where there is none.
        bench::Row row;
        row.step = u"office: server CPU"_s;
        row.engine = u"PostgreSQL"_s;
        row.note = u"%1% of a core on average, %2% at the busiest second, %3 connections at most, %4 computers"_s
                       .arg(office.serverCpuPercent, 0, 'f', 0)
                       .arg(office.serverCpuPeakPercent, 0, 'f', 0)
                       .arg(office.connectionsPeak)
                       .arg(office.computers);
        row.peakKiB = office.peakKiB.empty() ? -1 : *std::max_element(office.peakKiB.begin(), office.peakKiB.end());
        bench::emitRow(row);
        row.step = u"office: events and errors"_s;
        row.peakKiB = -1;
        row.note = u"%1 chat rows, %2 missing from their lists; %3 unexpected boxes; %4 announcements without an "
                   "event, %5 nested"_s.arg(office.chatSent)
                       .arg(office.chatMissing)
                       .arg(office.faults.size() + alone.faults.size())
                       .arg(office.announceWithoutEvent)
                       .arg(office.nested);
        bench::emitRow(row);
    }
    watch.close();
    {
        // A database cannot be dropped from a connection to itself, so this one goes to
        // "postgres". FORCE ends whatever sessions are left. A failure here does not change the
        // exit status.
        QSqlDatabase admin = QSqlDatabase::addDatabase(u"QPSQL"_s, u"office_drop"_s);
        admin.setHostName(settings->pgHost);
        admin.setPort(settings->pgPort);
        admin.setUserName(settings->dbUser);
        admin.setDatabaseName(u"postgres"_s);
        if (admin.open()) {
            QSqlQuery drop(admin);
            drop.exec(u"DROP DATABASE %1 WITH (FORCE)"_s.arg(dbName));
        }
    }
    // Only correctness decides the exit status: lost chat rows, unexpected boxes in either phase,
    // nested boxes and boxes without an event. Timings depend on the machine, so `within` changes
    // just the closing line.
    const bool ok = office.chatMissing == 0 && office.faults.isEmpty() && alone.faults.isEmpty() &&
                    office.nested == 0 && office.announceWithoutEvent == 0;
    std::printf("%s\n", ok && within ? "office: every p99 within 3x of one alone, every chat row received, no error box"
                                     : "office: NOT all within bounds (see above)");
    return ok ? 0 : 1;
}
