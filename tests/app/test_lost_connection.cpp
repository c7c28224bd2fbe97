// A database server that goes away while the window is open: stopped and started again, or frozen.
// The window says so once, a command in between fails with a clear message and loses nothing, and
// the window recovers by itself: connection, event registration and lists. These tests run a
// PostgreSQL server of their own (scripts/pg-test-server in a temporary folder), since they stop it.
#include "db/connection.h"
#include "db/errors.h"
#include "db/eventalerter.h"
#include "db/ttable.h"
#include "tests/app/harness.h"
#include "tests/frozen_processes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

// VELT_TEST_DATA is a string literal set at build time and joined to the rest at compile time, so
// the script is looked for two folders above the test data.
const QString kScript = QStringLiteral(VELT_TEST_DATA "/../../scripts/pg-test-server");

// Runs the event loop until `done` holds or `bound` has passed; how long it took.
template <typename Done> qint64 waitUntil(Done done, std::chrono::milliseconds bound)
{
    // The condition is tested before the first sleep, so one that already holds gives about 0 ms.
    // The result is only the time taken: a run that hit the bound and one that succeeded late look
    // alike, which is why callers test the condition again afterwards.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < bound.count()) {
        // Timers, socket notifications and the window's own reconnecting need the event loop, so a
        // plain sleep here would keep the awaited state from ever coming. The short sleep after it
        // keeps the loop from using a whole processor while nothing happens.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return timer.elapsed();
}

// True only for a normal exit with code 0. On a finished run `output` gets both streams of the
// script, also when it succeeded, so callers may put it straight into a failure text.
bool runScript(const QString& command, const QString& folder, QString* output)
{
    QProcess script;
    script.start(kScript, {command, folder});
    // False also when the script could not be started at all, so the same text covers a missing
    // script and one that ran past two minutes.
    if (!script.waitForFinished(120000)) {
        *output = u"pg-test-server did not finish"_s;
        return false;
    }
    *output = QString::fromLocal8Bit(script.readAllStandardOutput() + script.readAllStandardError());
    return script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}

// The private server of this suite, and the shared one's variables put back afterwards.
class PrivateServer
{
public:
    bool start(QString* error)
    {
        if (!m_dir.isValid())
            return false;
        if (!runScript(u"start"_s, m_dir.path(), error))
            return false;
        m_running = true;
        QFile env(m_dir.filePath(u"env"_s));
        if (!env.open(QIODevice::ReadOnly))
            return false;
        while (!env.atEnd()) {
            const QByteArray line = env.readLine().trimmed();
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                m_env.insert(QString::fromLatin1(line.left(eq)), QString::fromLatin1(line.mid(eq + 1)));
        }
        return m_env.contains(u"VELT_TEST_PG_PORT"_s);
    }
    bool stop(QString* error)
    {
        m_running = false;
        return runScript(u"stop"_s, m_dir.path(), error);
    }
    bool restart(QString* error)
    {
        if (!runScript(u"start"_s, m_dir.path(), error))
            return false;
        m_running = true;
        QFile env(m_dir.filePath(u"env"_s));
        return env.open(QIODevice::ReadOnly) &&
               env.readAll().contains((u"VELT_TEST_PG_PORT="_s + m_env.value(u"VELT_TEST_PG_PORT"_s)).toLatin1());
    }
    ~PrivateServer()
    {
        if (m_running) {
            QString ignored;
            runScript(u"stop"_s, m_dir.path(), &ignored);
        }
    }
    // The server's data folder (where its postmaster.pid lies).
    QString dataFolder() const { return m_dir.filePath(u"data"_s); }
    // Points the fixture at this server for the length of one setUp.
    class Use
    {
    public:
        explicit Use(const PrivateServer& server)
        {
            for (auto it = server.m_env.cbegin(); it != server.m_env.cend(); ++it) {
                const QByteArray name = it.key().toLatin1();
                m_saved.insert(it.key(), qgetenv(name.constData()));
                qputenv(name.constData(), it.value().toLatin1());
            }
        }
        ~Use()
        {
            for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it)
                qputenv(it.key().toLatin1().constData(), it.value());
        }

    private:
        QHash<QString, QByteArray> m_saved;
    };

private:
    QTemporaryDir m_dir;
    QHash<QString, QString> m_env;
    bool m_running = false;
};

// One private server serves the whole suite, since starting it is slow, while each test gets its
// own window. A test that stops the server has to start it again before it ends, because the next
// SetUp connects to it.
class LostConnection : public ::testing::Test, public AppFixture
{
protected:
    static void SetUpTestSuite()
    {
        s_server = new PrivateServer;
        QString error;
        // A failed start is only remembered here; SetUp then decides for each test whether that
        // means a skip or a failure.
        if (!s_server->start(&error))
            s_error = u"the private PostgreSQL server did not start: "_s + error;
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        if (!s_error.isEmpty()) {
            // With VELT_REQUIRE_PG set to 1 a missing server fails the test instead of skipping
            // it, so a run meant to cover PostgreSQL cannot pass without it. Both macros return
            // from SetUp, and TearDown still runs, then without a form.
            if (qEnvironmentVariable("VELT_REQUIRE_PG") == u"1"_s)
                FAIL() << s_error.toStdString();
            GTEST_SKIP() << s_error.toStdString();
        }
        // Lives until SetUp returns, also when the assertion below leaves early, so the shared
        // server's variables are back before the test body starts.
        PrivateServer::Use use(*s_server);
        ASSERT_TRUE(setUp(Backend::PostgreSQL)) << skipReason().toStdString();
    }
    void TearDown() override
    {
        destroyForm();
        prompter.verifyAllAnswered();
    }

    TForm1& startWatched()
    {
        addUser(u"clerk"_s, u"pw"_s, 0);
        TForm1& f = startAs(u"clerk"_s, u"pw"_s);
        // Short reconnect times let recovery fit into the few seconds the tests allow. The record
        // is cleared afterwards so that boxes() holds only what the test itself caused, not the
        // login.
        f.setReconnectTiming(std::chrono::milliseconds(200), std::chrono::milliseconds(800));
        prompter.clearRecord();
        return f;
    }

    static PrivateServer* s_server;
    static QString s_error;
};

PrivateServer* LostConnection::s_server = nullptr;
QString LostConnection::s_error;

// Only the beginning of the message, up to the server's name, so tests use startsWith or contains
// with it. `kBack` is the full text and is compared for equality.
const QString kLost = u"Нет связи с базой данных (сервер "_s;
const QString kBack = u"Связь с базой данных восстановлена."_s;

TEST_F(LostConnection, ServerStoppedAndStartedAgainIsRecoveredWithoutARestartAndNothingPostedIsLost)
{
    TForm1& f = startWatched();
    f.TN1->setCurrentIndex(1); // "Пообщаться": the chat list is open and follows the events
    ASSERT_TRUE(f.TableChat->active());
    ASSERT_TRUE(f.IBEventAlerter1->registered());

    QString output;
    ASSERT_TRUE(s_server->stop(&output)) << output.toStdString();
    // Waits up to 6 s though only 4 s are allowed below: a slow window then fails on the time
    // check, with its real time shown, and the later steps still run.
    const qint64 noticed = waitUntil([&] { return f.connectionStatus().startsWith(kLost); }, std::chrono::seconds(6));
    EXPECT_TRUE(f.connectionStatus().startsWith(kLost)) << f.connectionStatus().toStdString();
    EXPECT_TRUE(f.connectionStatus().contains(u"Повторная попытка"_s));
    EXPECT_LT(noticed, 4000) << "noticed within a few seconds, without a command";
    EXPECT_FALSE(f.IBEventAlerter1->registered()) << "the alerter does not claim to listen";

    // A command meanwhile fails with the Russian message and names the server.
    prompter.expectErrorContaining(kLost);
    // The expected box is queued before the command, because it is shown and answered while the
    // command runs.
    triggerAction(u"N28"_s);
    prompter.verifyAllAnswered();
    const QString said = prompter.boxes().isEmpty() ? QString() : prompter.boxes().last().text;
    EXPECT_TRUE(said.contains(u"Команда не выполнена"_s)) << said.toStdString();
    EXPECT_TRUE(said.contains(u"Сообщение драйвера:"_s)) << said.toStdString();

    ASSERT_TRUE(s_server->restart(&output)) << output.toStdString();
    const qint64 back = waitUntil([&] { return f.connectionStatus() == kBack; }, std::chrono::seconds(10));
    EXPECT_EQ(f.connectionStatus(), kBack);
    EXPECT_LT(back, 5000);
    EXPECT_TRUE(f.IBEventAlerter1->registered()) << "the events are registered again";

    // Another computer writes: the window hears it and its list shows it.
    ASSERT_TRUE(checkDatabase().reconnect(&output)) << output.toStdString();
    // The row is written past the window, so a count of 1 can come only from the event and the
    // reread it causes. NAME holds the login in upper case, since the chat list shows only rows
    // for that name. The checking connection was cut by the stop too, hence the reconnect first.
    insertRow(u"CHAT"_s, {{u"NAMEFROM"_s, u"peer"_s},
                          {u"INFO"_s, u"снова на связи"_s},
                          {u"NAME"_s, u"CLERK"_s},
                          {u"IDTHIS"_s, u"CLERK>22.12.2026 10:00:00peer"_s}});
    const auto shown = [&] { return f.TableChat->recordCount() == 1; };
    waitUntil(shown, std::chrono::seconds(5));
    EXPECT_TRUE(shown()) << "the insert reached the window's event handling";
    f.TableChat->first();
    EXPECT_EQ(f.TableChat->fieldByName(u"INFO"_s).asString(), u"снова на связи"_s);
}

TEST_F(LostConnection, AListenerCutOffAloneIsOpenedAgainAndTheEventsComeThrough)
{
    TForm1& f = startWatched();
    f.TN1->setCurrentIndex(1);
    ASSERT_TRUE(f.IBEventAlerter1->registered());
    QSqlQuery cut(checkDatabase().sql());
    // Ends the server processes whose latest statement begins with LISTEN, which is how an idle
    // listener appears in pg_stat_activity. This query begins with SELECT and so does not match
    // itself. The server keeps running, so only the listener has to be recovered.
    ASSERT_TRUE(cut.exec(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                         "current_database() AND query ILIKE 'LISTEN%'"_s));
    ASSERT_TRUE(cut.next() && cut.value(0).toBool()) << "the listener's server process was found";
    cut.finish();

    waitUntil([&] { return f.connectionStatus() == kBack; }, std::chrono::seconds(8));
    EXPECT_EQ(f.connectionStatus(), kBack);
    EXPECT_TRUE(f.IBEventAlerter1->registered());
    insertRow(u"CHAT"_s, {{u"NAMEFROM"_s, u"peer"_s},
                          {u"INFO"_s, u"слышно?"_s},
                          {u"NAME"_s, u"CLERK"_s},
                          {u"IDTHIS"_s, u"CLERK>22.12.2026 10:00:01peer"_s}});
    const auto shown = [&] { return f.TableChat->recordCount() == 1; };
    waitUntil(shown, std::chrono::seconds(5));
    EXPECT_TRUE(shown());
}

TEST_F(LostConnection, ARowBeingEditedWhenTheServerGoesIsKeptAndPostsOnceItIsBack)
{
    addSection(1, u"Приказы"_s);
    TForm1& f = startWatched();
    f.TableTop->close();
    // Reopened without read-only mode so that edit() can put the row into the edit state.
    f.TableTop->setReadOnly(false);
    f.TableTop->open();
    f.TableTop->edit();
    f.TableTop->fieldByName(u"NAME"_s).setAsString(u"Приказы 2026"_s);

    QString output;
    ASSERT_TRUE(s_server->stop(&output)) << output.toStdString();
    try {
        // post() has to throw. Returning normally reaches ADD_FAILURE, so a silent success against
        // a stopped server is reported too.
        f.TableTop->post();
        ADD_FAILURE() << "posted to a stopped server";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.message().startsWith(kLost)) << e.message().toStdString();
    }
    EXPECT_EQ(f.TableTop->state(), TableState::Edit) << "the typed name stays";

    ASSERT_TRUE(s_server->restart(&output)) << output.toStdString();
    waitUntil([&] { return f.connectionStatus() == kBack; }, std::chrono::seconds(10));
    ASSERT_EQ(f.connectionStatus(), kBack);
    // Posted again without edit() or retyping: this works only because the failed post left the
    // table in the edit state with its typed value. The stored name is then read over the checking
    // connection, not from the window's buffer.
    f.TableTop->post();
    ASSERT_TRUE(checkDatabase().reconnect(&output)) << output.toStdString();
    EXPECT_EQ(valueOf(u"LISTTOPIC"_s, u"CODE"_s, 1, u"NAME"_s).toString(), u"Приказы 2026"_s);
}

TEST_F(LostConnection, AFrozenServerIsGivenUpWithinTheBoundAndTheWindowRecovers)
{
    TForm1& f = startWatched();
    f.Database1().setStatementBound(std::chrono::milliseconds(1500));
    QSqlQuery query(f.Database1().sql());
    ASSERT_TRUE(query.exec(u"SELECT pg_backend_pid()"_s) && query.next());
    const pid_t backend = pid_t(query.value(0).toLongLong());
    query.finish();
    // kill() takes 0 and negative numbers as process groups, and an unreadable value converts to
    // 0, so the number must be a real process before any signal is sent.
    ASSERT_GT(backend, 1) << query.value(0).toString().toStdString();

    // The server process of this window's connection stops answering, as a hung machine would
    // behind a network that still acknowledges every packet.
    ASSERT_EQ(::kill(backend, SIGSTOP), 0);
    // Continues the process on every way out of the test, failed assertions included. Left
    // stopped, it could not react to a shutdown request, and stopping the server at the end of the
    // suite would be held up.
    struct Thaw
    {
        pid_t pid;
        ~Thaw() { ::kill(pid, SIGCONT); }
    } thaw{backend};

    // The message gives the bound in whole seconds: 1500 ms appears as 2.
    prompter.expectErrorContaining(u"Сервер базы данных не ответил за 2 с: нет связи с базой данных (сервер "_s);
    QElapsedTimer timer;
    timer.start();
    triggerAction(u"N28"_s);
    const qint64 took = timer.elapsed();
    prompter.verifyAllAnswered();
    // The lower limit, 100 ms under the bound, proves that the command really waited for the
    // frozen process and did not fail at once for another reason.
    EXPECT_GE(took, 1400);
    EXPECT_LT(took, 4000) << "the window waits no longer than the bound";

    const qint64 back = waitUntil([&] { return f.connectionStatus() == kBack; }, std::chrono::seconds(10));
    EXPECT_EQ(f.connectionStatus(), kBack);
    EXPECT_LT(back, 5000);
    // The new connection works.
    prompter.clearRecord();
    triggerAction(u"N28"_s);
}

// The whole server stops answering, the listener's server process with the rest: the command is
// given up within the bound, and closing the listener that shares the server's fate must not wait
// on it either. The window runs on while the server stays frozen and recovers once it runs again.
TEST_F(LostConnection, AWholeServerFrozenHoldsTheWindowNoLongerThanTheBoundAndItRecoversAfterTheThaw)
{
    TForm1& f = startWatched();
    f.TN1->setCurrentIndex(1); // the chat list follows the events: the alerter listens
    ASSERT_TRUE(f.IBEventAlerter1->registered());
    f.Database1().setStatementBound(std::chrono::milliseconds(1500));
    {
        // Thawed by its own thread well after the bound and the few seconds allowed below.
        FrozenProcesses frozen(std::chrono::seconds(20));
        ASSERT_GE(frozen.stopServer(s_server->dataFolder()), 3)
            << "the postmaster, the window's server process and the listener's";
        ASSERT_TRUE(frozen.allStopped());

        prompter.expectErrorContaining(u"Сервер базы данных не ответил за 2 с: нет связи с базой данных (сервер "_s);
        triggerAction(u"N28"_s);
        prompter.verifyAllAnswered();

        // The box is closed; the loss is dealt with from the event loop, the listener closed with
        // the connection, and the loop runs again at once.
        QElapsedTimer sinceBox;
        sinceBox.start();
        const qint64 noticed =
            waitUntil([&] { return f.connectionStatus().startsWith(kLost); }, std::chrono::seconds(3));
        EXPECT_TRUE(f.connectionStatus().startsWith(kLost)) << f.connectionStatus().toStdString();
        EXPECT_LT(sinceBox.elapsed(), 3000)
            << "the window's thread waited on the frozen server for " << noticed << " ms after the box";
        EXPECT_FALSE(frozen.thawedByDeadline()) << "the window ran again only once the server did";
        EXPECT_FALSE(f.IBEventAlerter1->registered());

        // Still frozen: the window goes on answering while it tries to reconnect.
        QElapsedTimer still;
        still.start();
        waitUntil([] { return false; }, std::chrono::milliseconds(1500));
        EXPECT_LT(still.elapsed(), 3000) << "the window hung while the server was frozen";
        EXPECT_TRUE(f.connectionStatus().startsWith(kLost)) << f.connectionStatus().toStdString();
        EXPECT_FALSE(frozen.thawedByDeadline());
        frozen.thaw();
    }

    const qint64 back = waitUntil([&] { return f.connectionStatus() == kBack; }, std::chrono::seconds(15));
    EXPECT_EQ(f.connectionStatus(), kBack) << "recovered " << back << " ms after the thaw";
    EXPECT_TRUE(f.IBEventAlerter1->registered()) << "the events are registered again";
    prompter.clearRecord();
    triggerAction(u"N28"_s);

    // Another computer writes: the window hears it on the new listener.
    QString output;
    ASSERT_TRUE(checkDatabase().reconnect(&output)) << output.toStdString();
    insertRow(u"CHAT"_s, {{u"NAMEFROM"_s, u"peer"_s},
                          {u"INFO"_s, u"оттаял"_s},
                          {u"NAME"_s, u"CLERK"_s},
                          {u"IDTHIS"_s, u"CLERK>22.12.2026 10:00:02peer"_s}});
    const auto shown = [&] { return f.TableChat->recordCount() == 1; };
    waitUntil(shown, std::chrono::seconds(5));
    EXPECT_TRUE(shown()) << "the insert reached the window's event handling";
}

} // namespace
