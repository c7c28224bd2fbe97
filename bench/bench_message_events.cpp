// Another computer's chat message reaching the main window. The real TForm1, logged in and on the
// page "Пообщаться", off screen; a second process (this program with --peer, standing for another
// computer) appends chat rows for the logged-in user one at a time, and for each row the time from
// its commit to the chat list showing it is taken: event alerter, deferral, refresh of the
// restricted chat table and its model. SQLite in a temporary folder always; PostgreSQL as well when
// VELT_TEST_PG_HOST/PORT/DB/USER name a server (scripts/pg-test-server), in a database of its own
// that is dropped afterwards.
//   velt_bench_message_events [ROWS]   (100 by default)
#include "bench/benchrow.h"
#include "app/assembly.h"
#include "app/messagingrules.h"
#include "app/prompter.h"
#include "app/services.h"
#include "app/wd1.h"
#include "db/components.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/schema.h"
#include "db/ttable.h"
#include "dialogs/DlgPsw3.h"
#include "util/installsettings.h"
#include "util/platform.h"
#include "util/secrets.h"
#include "util/soundplayer.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Both processes use this name: the peer addresses its chat rows to it, and the window logs in
// with it. The chat table is restricted to the logged-in user, so two different names would leave
// the rows unseen.
const QString kUser = u"clerk"_s;
const QString kPassword = u"bench"_s;

// Wall-clock time, not a steady clock, because moments taken in two processes are subtracted from
// one another. A change of the system clock during a run would distort the latencies.
qint64 nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The other computer: on every "go" line it appends one chat row for the user and answers with
// the moment after the commit.
int runPeer(const QString& conf, const QString& home)
{
    // The settings come from the file that measure() saved, so both processes open the same
    // database. Failures go to stdout as "error ..." lines, since that pipe is what the parent
    // reads.
    const SettingsLoad load = loadInstallationSettings(conf, home);
    if (!load.ok) {
        std::printf("error %s\n", qPrintable(load.error));
        return 2;
    }
    VeltDatabase db(load.settings);
    QString error;
    if (!db.open(&error)) {
        std::printf("error %s\n", qPrintable(error));
        return 2;
    }
    TTable chat(db, components::TableChat());
    chat.open();
    std::string line;
    int n = 0;
    // End of input stops the loop as well, and that is how measure() ends the peer: it closes the
    // write channel.
    while (std::getline(std::cin, line) && line == "go") {
        try {
            const ChatRow row = composeChat(u"петров"_s, kUser, u"Сообщение %1"_s.arg(++n), QDateTime::currentDateTime());
            chat.appendRecord({row.nameFrom, row.info, row.dateIn, row.name, row.idThis});
            std::printf("%lld\n", static_cast<long long>(nowMicros()));
        } catch (const EDatabaseError& e) {
            std::printf("error %s\n", qPrintable(e.message()));
        }
        // Stdout is a pipe here and would be buffered in blocks; without the flush the parent
        // would wait for a line still held in this process.
        std::fflush(stdout);
    }
    return 0;
}

// Answers the login dialog; any other box is a failure of the run.
class BenchPrompter final : public Prompter
{
public:
    void message(const QString&, const QString& text) override { unexpected(text); }
    using Prompter::message;
    void errorBox(const QString& text) override { unexpected(text); }
    // The comma expression counts the box first and then gives the refusing answer, so the run
    // goes on to its end and fails through the count.
    bool confirm(const QString& text) override { return unexpected(text), false; }
    Answer yesNoCancel(const QString& text) override { return unexpected(text), Answer::Cancel; }
    std::optional<QString> inputBox(const QString&, const QString& prompt, const QString&, bool) override
    {
        return unexpected(prompt), std::nullopt;
    }
    std::optional<QString> openFileDialog(const QString& caption, const QString&, const QString&) override
    {
        return unexpected(caption), std::nullopt;
    }
    std::optional<QString> saveFileDialog(const QString& caption, const QString&, const QString&) override
    {
        return unexpected(caption), std::nullopt;
    }
    bool confirmDeleteRecord() override { return unexpected(u"delete record"_s), false; }
    // Nothing is shown and no nested event loop runs: the fields are filled and the dialog counts
    // as accepted at once. The name and password must be those measure() stored for the user.
    int runModal(QDialog& dialog) override
    {
        auto* login = qobject_cast<TPswDlg3*>(&dialog);
        if (!login) {
            unexpected(dialog.objectName());
            return QDialog::Rejected;
        }
        login->User->setText(kUser);
        login->Password->setText(kPassword);
        return QDialog::Accepted;
    }
    std::unique_ptr<Progress> startProgress(const QString&, int, bool) override { return nullptr; }
    void setBusyCursor(bool) override {}

    // Any count above zero makes measure() return false, even when all rows were shown in time.
    int failures = 0;

private:
    void unexpected(const QString& text)
    {
        ++failures;
        std::printf("  unexpected box: %s\n", qPrintable(text));
    }
};

class SilentSound final : public SoundPlayer
{
public:
    bool hasOutputDevice() override { return true; }
    // Returns at once, so a sound the window plays adds no playing time to a latency.
    void playToEnd(const QString&, std::chrono::milliseconds) override {}
};

class FirstRandom final : public RandomSource
{
public:
    int between(int lo, int) override { return lo; }
};

// Runs the whole measurement against one engine. For PostgreSQL the database named in base must
// already exist; for SQLite the path is filled in here. Returns false when the setup, a row or the
// login fails, or when an unexpected box came up.
bool measure(const InstallationSettings& base, int rows, const QString& engine)
{
    // Declared first so that the folders are removed last, after the window and the database that
    // use them are gone. The second folder holds the settings file and serves the peer as its
    // home.
    QTemporaryDir home;
    QTemporaryDir other;
    InstallationSettings settings = base;
    if (settings.backend == InstallationSettings::Backend::SQLite)
        settings.sqlitePath = home.filePath(u"velt.db"_s);
    QString error;
    const QString conf = other.filePath(u"velt.conf"_s);
    if (!saveInstallationSettings(conf, settings, &error)) {
        std::printf("  %s\n", qPrintable(error));
        return false;
    }
    VeltDatabase database(settings);
    if (!database.open(&error) || !createOrCheckSchema(database, &error)) {
        std::printf("  %s\n", qPrintable(error));
        return false;
    }
    {
        TTable users(database, components::TableListUser());
        users.open();
        users.appendRecord({kUser, HashPassword(kPassword, CheapHashCost()), 0});
    }

    AppState state;
    state.ProgramFolder = home.path() + u'/';
    BenchPrompter prompter;
    SystemClock clock;
    FirstRandom random;
    SilentSound sound;
    PlatformServices services;
    services.sound = &sound;
    const PlatformInstallation platform(services);
    std::unique_ptr<TForm1> form = createWindows(state, settings, database, {prompter, clock, random, QSize(1024, 768)});
    // The handler is called directly, so the login is over before AccessLevel is checked below.
    // Stopping the timer on both sides keeps it from firing again in the event loops that follow.
    form->Timer1->stop();
    form->Timer1Timer();
    form->Timer1->stop();
    if (state.AccessLevel != 0) {
        std::printf("  the login failed\n");
        return false;
    }
    form->TN1->setCurrentIndex(1);
    form->show();

    QProcess peer;
    peer.start(QCoreApplication::applicationFilePath(), {u"--peer"_s, conf, other.path()});
    if (!peer.waitForStarted(10000)) {
        std::printf("  the peer did not start\n");
        return false;
    }
    std::vector<double> latencies;
    bool ok = true;
    // Rows come at moments unrelated to the alerter's polls, as a user's would.
    std::mt19937 pause(12345);
    for (int i = 1; i <= rows && ok; ++i) {
        QEventLoop idle;
        // Waits 0 to 199 ms in an event loop, so the window goes on handling its events. The fixed
        // seed gives both engines the same series of pauses.
        QTimer::singleShot(std::chrono::milliseconds(pause() % 200), &idle, &QEventLoop::quit);
        idle.exec();
        peer.write("go\n");
        peer.waitForBytesWritten(1000);
        qint64 shown = 0;
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            // The database is new, so the list starts empty and row i is on show once the count
            // reaches i. This timer shares the window's thread: a refresh under way delays it, and
            // that delay is part of the latency.
            if (form->TableChat->recordCount() >= i) {
                shown = nowMicros();
                loop.quit();
            }
        });
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        check.start(1);
        // After five seconds the loop ends with shown still 0, which the check below takes as
        // "never shown".
        deadline.start(5000);
        loop.exec();
        if (!peer.canReadLine())
            peer.waitForReadyRead(5000);
        const QByteArray reply = peer.readLine().trimmed();
        bool number = false;
        // An "error ..." line or an empty reply does not convert, so number stays false and the
        // run stops with the reply printed.
        const qint64 committed = reply.toLongLong(&number);
        if (!number || shown == 0) {
            std::printf("  row %d: %s\n", i, shown == 0 ? "never shown" : reply.constData());
            ok = false;
            break;
        }
        // The window can show the row before the peer has read its clock. With shown at 1,000 and
        // committed at 1,300 microseconds the difference is -300, which counts as 0.
        latencies.push_back(double(std::max<qint64>(0, shown - committed)) / 1000.0);
    }
    // Reached after a failed row too, so the peer gets its end of input in either case.
    peer.closeWriteChannel();
    peer.waitForFinished(10000);
    // The window works on this database, so it is destroyed before the connection closes.
    form->close();
    form.reset();
    database.close();
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        // Takes a sorted sample by its index rounded down: with 100 rows the median is index 49
        // (from 49.5) and the 90% value index 89 (from 89.1). The list must not be empty, hence
        // the check above.
        const auto at = [&](double q) { return latencies[size_t(q * double(latencies.size() - 1))]; };
        std::printf("  %zu rows: commit to the chat list showing it: median %.1f ms, 90%% %.1f ms, worst %.1f ms\n",
                    latencies.size(), at(0.5), at(0.9), latencies.back());
        // No baseline: a latency, from the other process's commit to this window's chat list.
        bench::Row row;
        row.step = u"chat message reaching a window"_s;
        row.engine = engine;
        row.veltMs = at(0.5);
        row.peakKiB = bench::peakRssKiB();
        row.note = u"median of %1 messages from another process; 9 in 10 within %2 ms"_s.arg(latencies.size()).arg(at(0.9), 0, 'f', 1);
        bench::emitRow(row);
        row.step = u"chat message, worst"_s;
        row.veltMs = latencies.back();
        row.note = u"worst of %1 messages from another process"_s.arg(latencies.size());
        bench::emitRow(row);
    }
    return ok && prompter.failures == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool peer = argc > 1 && std::string(argv[1]) == "--peer";
    if (peer) {
        QCoreApplication app(argc, argv);
        QLocale::setDefault(QLocale::c());
        const QStringList args = app.arguments();
        return runPeer(args.value(2), args.value(3));
    }
    // The platform is chosen when QApplication is constructed, so the variable has to be set
    // before that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Text that is not a number gives 0 from atoi and so becomes 1 row.
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    bool ok = true;
    std::printf("SQLite, two processes\n");
    ok = measure(InstallationSettings(), rows, u"SQLite"_s) && ok;

    const QString host = qEnvironmentVariable("VELT_TEST_PG_HOST");
    if (host.isEmpty())
        return ok ? 0 : 1;
    InstallationSettings admin;
    admin.backend = InstallationSettings::Backend::PostgreSQL;
    admin.pgHost = host;
    admin.pgPort = qEnvironmentVariableIntValue("VELT_TEST_PG_PORT");
    admin.pgDatabase = qEnvironmentVariable("VELT_TEST_PG_DB");
    admin.dbUser = qEnvironmentVariable("VELT_TEST_PG_USER");
    const QString name = u"velt_msgbench_%1"_s.arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    // This connection stays on the server's existing database, because PostgreSQL cannot drop the
    // database a session is connected to.
    VeltDatabase maintenance(admin);
    QString error;
    if (!maintenance.open(&error)) {
        std::printf("PostgreSQL: %s\n", qPrintable(error));
        return 1;
    }
    // PostgreSQL accepts an encoding or locale that differs from the template's when the template
    // is template0.
    maintenance.exec(
        u"CREATE DATABASE %1 ENCODING 'WIN1251' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0"_s.arg(name));
    std::printf("PostgreSQL, two processes\n");
    InstallationSettings settings = admin;
    settings.pgDatabase = name;
    // measure() stands left of the &&, so PostgreSQL is measured even when the SQLite run failed,
    // and the failure still reaches the exit code.
    ok = measure(settings, rows, u"PostgreSQL"_s) && ok;
    maintenance.exec(u"DROP DATABASE %1 WITH (FORCE)"_s.arg(name));
    return ok ? 0 : 1;
}
