// Two processes race for the exclusive edit lock of one document, round after round:
//   velt_bench_lock_race [ROUNDS]   (1,000 by default)
// Each round the lock is made free (alternately NULL and empty, as rows written by other tools and by
// the program hold it), both processes read the row and see it free, and then both take it at the same
// moment of the system clock through the program's own conditional write. Exactly one must win every round, and the row
// must name the winner. SQLite in a temporary folder always; PostgreSQL as well when VELT_TEST_PG_HOST/PORT/DB/USER
// name a server (scripts/pg-test-server), in a database of its own that is dropped afterwards. Exit status 0 only when
// every round had exactly one winner.
#include "app/lockrules.h"
#include "db/components.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/schema.h"
#include "db/ttable.h"
#include "util/__Str.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// Must stay the same text as the IDTHISFULL of the row that raceRounds inserts, or every "read"
// answers that there is no document.
const QString kDocument = u"0001:0001:0001:00001:"_s;

// The counterpart of settingsFrom: a racer gets its settings only through its command line, so the
// words and their order here must match what is read there.
QStringList settingsArguments(const InstallationSettings& s)
{
    if (s.backend == InstallationSettings::Backend::SQLite)
        return {u"--sqlite"_s, s.sqlitePath};
    return {u"--pg"_s, s.pgHost, QString::number(s.pgPort), s.pgDatabase, s.dbUser};
}

// `at` is the place of the backend word. SQLite needs one value after it and PostgreSQL four; with
// fewer, or another word, the result is empty and the child exits with status 2. For SQLite the
// backend stays at the default of InstallationSettings, as in main.
std::optional<InstallationSettings> settingsFrom(const QStringList& args, qsizetype at)
{
    InstallationSettings s;
    if (args.value(at) == u"--sqlite"_s && args.size() > at + 1) {
        s.sqlitePath = args.at(at + 1);
        return s;
    }
    if (args.value(at) == u"--pg"_s && args.size() > at + 4) {
        s.backend = InstallationSettings::Backend::PostgreSQL;
        s.pgHost = args.at(at + 1);
        s.pgPort = args.at(at + 2).toInt();
        s.pgDatabase = args.at(at + 3);
        s.dbUser = args.at(at + 4);
        return s;
    }
    return std::nullopt;
}

// The other process waits for each line, so it is flushed at once; left in the buffer of a pipe it
// would hold up the round until the reader's time limit.
void reply(const std::string& line)
{
    std::cout << line << '\n' << std::flush;
}

// One racer: "read" re-reads the row and answers what it holds, "go" takes the lock.
int runChild(const QString& user, const InstallationSettings& settings)
{
    VeltDatabase db(settings);
    QString error;
    if (!db.open(&error)) {
        reply("error " + error.toStdString());
        return 1;
    }
    TTable doc(db, components::TableDoc());
    // Set before the table is opened, as the racer is going to write through it.
    doc.setReadOnly(false);
    std::string command;
    try {
        doc.open();
        reply("ready");
        while (std::getline(std::cin, command)) {
            if (command == "read") {
                // Refreshed every round, since the parent has just changed the row over another
                // connection. findKey then puts the table on the document that the following "go"
                // writes, so "read" has to come before "go".
                doc.refresh();
                if (!doc.findKey(kDocument)) {
                    reply("error no document");
                    continue;
                }
                // NULL, an empty string and blanks all come out empty here and are answered as
                // "free".
                const QString holder = TrimmedBlanks(doc.fieldByName(u"NAMEUSEREDIT"_s).asString());
                reply(holder.isEmpty() ? "free" : "held " + holder.toStdString());
            } else if (command.rfind("go ", 0) == 0) {
                // Both racers wait for the same moment of the system's monotonic clock, so that
                // their writes really meet.
                const auto start =
                    std::chrono::steady_clock::time_point(std::chrono::nanoseconds(std::stoll(command.substr(3))));
                // Spins instead of sleeping, because a sleep can wake late by more than the gap
                // the race needs. If the moment has already passed, the write follows at once.
                while (std::chrono::steady_clock::now() < start) {
                }
                reply(writeLockHolder(doc, user) == LockWrite::Written ? "won" : "lost");
            } else {
                // Any other word, such as the parent's "quit", ends the loop; so does the end of
                // the input, which leaves no racer behind if the parent goes away.
                break;
            }
        }
    } catch (const EDatabaseError& e) {
        reply("error " + e.message().toStdString());
        return 1;
    } catch (const EMyInvalid& e) {
        reply("error " + e.message().toStdString());
        return 1;
    }
    return 0;
}

struct Racer
{
    QString name;
    std::unique_ptr<QProcess> process;
    int wins = 0;
};

// Waits up to 30 seconds each time for more output. A silent or dead racer yields a text that
// matches none of the expected replies, so callers handle it like any other error.
QString readReply(Racer& racer)
{
    while (!racer.process->canReadLine()) {
        if (!racer.process->waitForReadyRead(30000))
            return u"error no answer from "_s + racer.name;
    }
    return QString::fromUtf8(racer.process->readLine()).trimmed();
}

// False when some round had no winner or two, or a racer failed.
bool raceRounds(const InstallationSettings& settings, int rounds);

// Turns a database exception in the parent into a failed race, so that main can still go on to its
// next step.
bool race(const InstallationSettings& settings, int rounds)
{
    try {
        return raceRounds(settings, rounds);
    } catch (const EDatabaseError& e) {
        std::printf("  %s\n", qPrintable(e.message()));
        return false;
    }
}

bool raceRounds(const InstallationSettings& settings, int rounds)
{
    VeltDatabase db(settings);
    QString error;
    if (!db.open(&error) || !createOrCheckSchema(db, &error)) {
        std::printf("  cannot prepare the database: %s\n", qPrintable(error));
        return false;
    }
    // The only row of the table. The reset and the check of the holder below have no WHERE and
    // rely on that.
    db.exec(u"INSERT INTO LISTDOC (CODE, NAMEDOC, IDTHISFULL) VALUES (1, 'Приказ', '0001:0001:0001:00001:')"_s);

    Racer racers[2] = {{u"Петров"_s, std::make_unique<QProcess>(), 0}, {u"Иванов"_s, std::make_unique<QProcess>(), 0}};
    for (Racer& r : racers) {
        // Only stderr goes through to the terminal; stdout is kept for the replies.
        r.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The program starts itself. main reads the name at place 2 and the settings from place 3,
        // so this order is fixed.
        r.process->start(QCoreApplication::applicationFilePath(),
                         QStringList{u"--child"_s, r.name} + settingsArguments(settings));
        // Each racer has its connection and table open before the first round, so start-up is not
        // part of the timed rounds.
        if (const QString ready = readReply(r); ready != u"ready"_s) {
            std::printf("  %s: %s\n", qPrintable(r.name), qPrintable(ready));
            return false;
        }
    }

    bool ok = true;
    QElapsedTimer timer;
    timer.start();
    QSqlQuery reset(db.sql());
    reset.prepare(u"UPDATE LISTDOC SET NAMEUSEREDIT = ?"_s);
    for (int round = 1; round <= rounds && ok; ++round) {
        // Odd rounds bind a null string and even rounds an empty one, so both forms of a free lock
        // are raced for.
        reset.addBindValue(round % 2 ? QVariant(QMetaType(QMetaType::QString)) : QVariant(u""_s));
        if (!reset.exec()) {
            std::printf("  round %d: %s\n", round, qPrintable(reset.lastError().text()));
            return false;
        }
        // Both are asked before either answer is read, and both answers are awaited before "go":
        // each racer has then seen the lock free, and only the write can decide.
        for (Racer& r : racers) {
            r.process->write("read\n");
            r.process->waitForBytesWritten(1000);
        }
        for (Racer& r : racers) {
            if (const QString seen = readReply(r); seen != u"free"_s) {
                std::printf("  round %d: %s saw %s\n", round, qPrintable(r.name), qPrintable(seen));
                ok = false;
            }
        }
        if (!ok)
            break;
        // The 700 microseconds leave time for both lines to arrive, so that the racers wait for
        // the moment instead of starting as their line comes in.
        const auto start = std::chrono::steady_clock::now() + std::chrono::microseconds(700);
        const QByteArray go =
            "go " + QByteArray::number(qint64(std::chrono::nanoseconds(start.time_since_epoch()).count())) + "\n";
        // QProcess sends what it is given only while it waits on that process: both are sent now.
        for (Racer* r : {&racers[round % 2], &racers[1 - round % 2]}) {
            // The order alternates: in odd rounds the second racer is sent its line first, in even
            // rounds the first one, so neither has a lasting head start.
            r->process->write(go);
            r->process->waitForBytesWritten(1000);
        }
        QString winner;
        int winners = 0;
        for (Racer& r : racers) {
            const QString result = readReply(r);
            if (result == u"won"_s) {
                ++winners;
                ++r.wins;
                winner = r.name;
            } else if (result != u"lost"_s) {
                std::printf("  round %d: %s: %s\n", round, qPrintable(r.name), qPrintable(result));
                ok = false;
            }
        }
        // Read over the parent's own connection, so it shows what was committed and not what a
        // racer believes.
        QSqlQuery holder(db.sql());
        holder.exec(u"SELECT NAMEUSEREDIT FROM LISTDOC"_s);
        const QString stored = holder.next() ? holder.value(0).toString() : QString();
        // Two winners, none, or a single winner whose name is not in the row all fail the round,
        // and the loop stops there.
        if (ok && (winners != 1 || stored != winner)) {
            std::printf("  round %d: %d winners, the row names \"%s\"\n", round, winners, qPrintable(stored));
            ok = false;
        }
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    for (Racer& r : racers) {
        r.process->write("quit\n");
        // Closing the input also ends a racer's loop, through the end of the stream; each is then
        // given ten seconds to exit.
        r.process->closeWriteChannel();
        r.process->waitForFinished(10000);
    }
    std::printf("  %d rounds in %.0f ms (%.2f ms a round): %s won %d, %s won %d\n", rounds, ms, ms / rounds,
                qPrintable(racers[0].name), racers[0].wins, qPrintable(racers[1].name), racers[1].wins);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Tested before anything is printed, because a child's stdout carries nothing but replies.
    if (args.value(1) == u"--child"_s) {
        const std::optional<InstallationSettings> settings = settingsFrom(args, 3);
        return settings ? runChild(args.value(2), *settings) : 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 1000;
    bool ok = true;
    QTemporaryDir dir;
    {
        std::printf("SQLite, two processes\n");
        InstallationSettings settings;
        settings.sqlitePath = dir.filePath(u"velt.db"_s);
        // race stands on the left of &&, so it runs whatever ok holds. With the operands swapped,
        // the PostgreSQL race below would be skipped after a failure on SQLite.
        ok = race(settings, rounds) && ok;
    }
    const QString host = qEnvironmentVariable("VELT_TEST_PG_HOST");
    if (host.isEmpty()) {
        if (qEnvironmentVariable("VELT_REQUIRE_PG") == u"1"_s) {
            std::printf("VELT_REQUIRE_PG=1 but VELT_TEST_PG_HOST is not set\n");
            return 1;
        }
        return ok ? 0 : 1;
    }
    InstallationSettings admin;
    admin.backend = InstallationSettings::Backend::PostgreSQL;
    admin.pgHost = host;
    admin.pgPort = qEnvironmentVariableIntValue("VELT_TEST_PG_PORT");
    admin.pgDatabase = qEnvironmentVariable("VELT_TEST_PG_DB");
    admin.dbUser = qEnvironmentVariable("VELT_TEST_PG_USER");
    // Twelve hexadecimal digits of a random UUID, without dashes or braces, so the name needs no
    // quotes in the statements and parallel runs do not meet.
    const QString name = u"velt_lockrace_%1"_s.arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    VeltDatabase maintenance(admin);
    QString error;
    if (!maintenance.open(&error)) {
        std::printf("PostgreSQL: %s\n", qPrintable(error));
        return 1;
    }
    // template0 is needed to choose an encoding and collation of one's own; PostgreSQL refuses
    // ones that differ from those of template1.
    maintenance.exec(
        u"CREATE DATABASE %1 ENCODING 'WIN1251' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0"_s.arg(name));
    {
        std::printf("PostgreSQL, two processes\n");
        InstallationSettings settings = admin;
        settings.pgDatabase = name;
        ok = race(settings, rounds) && ok;
    }
    // Sent over the maintenance connection, since a database cannot be dropped from a connection
    // to itself. FORCE ends any session still open on it.
    maintenance.exec(u"DROP DATABASE %1 WITH (FORCE)"_s.arg(name));
    return ok ? 0 : 1;
}
