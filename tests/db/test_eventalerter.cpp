/*
 * Runs TEventAlerter on real SQLite and PostgreSQL databases and compares the event names it hands
 * over with the rows written. The fixture opens a database, creates its schema and connects a
 * recorder that appends each name to m_received. A test then registers events, has rows written by
 * the separate program velt_event_peer or on its own connection, and runs the event loop until the
 * names have come. Registration has to precede the writes, since earlier rows are not replayed.
 */
#include "db/components.h"
#include "db/connection.h"
#include "db/eventalerter.h"
#include "db/schema.h"
#include "db/ttable.h"
#include "test_admin_support.h"
#include "util/installsettings.h"

#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

enum class Backend
{
    SQLite,
    PostgreSQL
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw
// value.
void PrintTo(Backend backend, std::ostream* out)
{
    *out << (backend == Backend::SQLite ? "SQLite" : "PostgreSQL");
}

const QStringList kFourEvents = {u"insert_mail"_s, u"insert_chat"_s, u"insert_usersnow"_s, u"delete_usersnow"_s};

// Runs the event loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int milliseconds)
{
    // Tested before the loop starts, so a condition that already holds costs no wait.
    if (condition())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    deadline.start(milliseconds);
    ticker.start(5);
    loop.exec();
    // Asked once more after the loop, so a condition that came true between the last tick and the
    // deadline still counts.
    return condition();
}

// Waits the full time on a condition that never holds. Tests use it to give an unwanted event the
// chance to show itself before they check that none came.
void spin(int milliseconds)
{
    waitUntil([] { return false; }, milliseconds);
}

// A database in a temporary folder, or on the test server, with an alerter on it that records what
// it hands over.
class AlerterFixture : public ::testing::Test
{
protected:
    void open(Backend backend)
    {
        velt_test::ensureApplication();
        ASSERT_TRUE(m_dir.isValid());
        InstallationSettings settings;
        if (backend == Backend::SQLite) {
            settings.sqlitePath = m_dir.filePath(u"velt.db"_s);
        } else {
            // Without a server this returns from open with the test skipped or failed. As open is
            // called from SetUp, GoogleTest then leaves out the test body but still calls
            // TearDown, which finds the pointers null.
            VELT_REQUIRE_PG_SERVER(server);
            m_pg = std::make_unique<velt_test::ScratchPgDatabase>(*server);
            ASSERT_TRUE(m_pg->ok()) << m_pg->error().toStdString();
            settings = m_pg->settings();
        }
        QString error;
        // The peer program is given this file's path, so it must hold the same settings that the
        // connection below uses.
        ASSERT_TRUE(saveInstallationSettings(confPath(), settings, &error)) << error.toStdString();
        m_db = std::make_unique<VeltDatabase>(settings);
        ASSERT_TRUE(m_db->open(&error)) << error.toStdString();
        ASSERT_TRUE(createOrCheckSchema(*m_db, &error)) << error.toStdString();
        m_alerter = std::make_unique<TEventAlerter>(*m_db);
        // Connected before a test adds a handler of its own. Qt calls slots in the order of
        // connection, so a name is recorded before such a handler can start a nested loop.
        QObject::connect(m_alerter.get(), &TEventAlerter::eventAlert, m_alerter.get(),
                         [this](const QString& name) { m_received.append(name); });
    }

    void TearDown() override
    {
        // The order matters: the alerter works on the database object and goes first, then the
        // connection closes, and only then does the scratch database get dropped on the server.
        m_alerter.reset();
        if (m_db)
            m_db->close();
        m_db.reset();
        m_pg.reset();
    }

    QString confPath() const { return m_dir.filePath(u"velt.conf"_s); }

    // Another program writes through its own connection and has committed when this returns.
    void runPeer(const QString& kind, int count = 1)
    {
        QProcess peer;
        peer.start(velt_test::program(u"velt_event_peer"_s), {confPath(), m_dir.path(), kind, QString::number(count)});
        // Waiting here does not run this thread's event loop, so what the peer's writes set off is
        // handled later, when the test itself waits.
        ASSERT_TRUE(peer.waitForFinished(30000)) << "velt_event_peer did not run: " << peer.errorString().toStdString();
        ASSERT_EQ(peer.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    }

    void registerFour()
    {
        m_alerter->setEvents(kFourEvents);
        m_alerter->registerEvents();
        ASSERT_TRUE(m_alerter->registered()) << m_alerter->lastError().toStdString();
    }

    // Writes through the connection the alerter was built on, to show that the program's own rows
    // are announced too.
    void insertChatHere()
    {
        TTable chat(*m_db, components::TableChat());
        chat.open();
        chat.append();
        chat.fieldByName(u"NAMEFROM"_s).setAsString(u"me"_s);
        chat.fieldByName(u"INFO"_s).setAsString(u"здесь"_s);
        chat.fieldByName(u"NAME"_s).setAsString(u"CLERK"_s);
        chat.fieldByName(u"IDTHIS"_s).setAsString(u"CLERK>M"_s);
        chat.post();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<velt_test::ScratchPgDatabase> m_pg;
    std::unique_ptr<VeltDatabase> m_db;
    std::unique_ptr<TEventAlerter> m_alerter;
    QStringList m_received;
};

class EventAlerter : public AlerterFixture, public ::testing::WithParamInterface<Backend>
{
protected:
    void SetUp() override { open(GetParam()); }
};

} // namespace

TEST_P(EventAlerter, ChatRowOfAnotherProgramReachesTheHandlerWithinASecond)
{
    registerFour();
    runPeer(u"chat"_s);
    // The second is counted from the end of the peer process, not from its commit.
    EXPECT_TRUE(waitUntil([&] { return !m_received.isEmpty(); }, 1000));
    EXPECT_EQ(m_received, QStringList{u"insert_chat"_s});
}

TEST_P(EventAlerter, PresenceRowAppendedAndDeletedFiresBothEventsInOrder)
{
    registerFour();
    runPeer(u"usersnow"_s);
    // One run of this kind gives two events, so the wait is for two names, not for the first.
    EXPECT_TRUE(waitUntil([&] { return m_received.size() >= 2; }, 1000));
    EXPECT_EQ(m_received, (QStringList{u"insert_usersnow"_s, u"delete_usersnow"_s}));
}

TEST_P(EventAlerter, OnlyTheListedEventsAreDelivered)
{
    m_alerter->setEvents({u"insert_mail"_s});
    m_alerter->registerEvents();
    ASSERT_TRUE(m_alerter->registered()) << m_alerter->lastError().toStdString();
    // The chat row is committed before the mail row. The further 300 ms after the first name leave
    // room for a late insert_chat, which would make the list differ.
    runPeer(u"chat"_s);
    runPeer(u"mail"_s);
    EXPECT_TRUE(waitUntil([&] { return !m_received.isEmpty(); }, 1000));
    spin(300);
    EXPECT_EQ(m_received, QStringList{u"insert_mail"_s});
}

TEST_P(EventAlerter, EventsBeforeRegistrationAreNotReplayed)
{
    // Two rows are committed before registration. Had they been replayed, insert_chat would stand
    // in the list beside the one insert_mail.
    runPeer(u"chat"_s, 2);
    registerFour();
    runPeer(u"mail"_s);
    EXPECT_TRUE(waitUntil([&] { return !m_received.isEmpty(); }, 1000));
    spin(300);
    EXPECT_EQ(m_received, QStringList{u"insert_mail"_s});
}

TEST_P(EventAlerter, NothingArrivesAfterUnregistering)
{
    registerFour();
    m_alerter->unregisterEvents();
    EXPECT_FALSE(m_alerter->registered());
    runPeer(u"chat"_s);
    spin(500);
    EXPECT_TRUE(m_received.isEmpty()) << m_received.join(u',').toStdString();

    // Registering again works and starts from now.
    registerFour();
    runPeer(u"mail"_s);
    EXPECT_TRUE(waitUntil([&] { return !m_received.isEmpty(); }, 1000));
    EXPECT_EQ(m_received, QStringList{u"insert_mail"_s});
}

TEST_P(EventAlerter, OwnRowsAreAnnouncedAndAHandlerIsNeverEnteredTwice)
{
    registerFour();
    int depth = 0;
    int deepest = 0;
    int calls = 0;
    // The first call raises depth to 1, inserts a second row and runs a nested loop for 500 ms. A
    // delivery inside that loop would raise depth to 2 and deepest with it. The second call must
    // therefore wait until the first has returned, which leaves deepest at 1 and calls at 2.
    QObject::connect(m_alerter.get(), &TEventAlerter::eventAlert, m_alerter.get(), [&](const QString&) {
        ++calls;
        deepest = std::max(deepest, ++depth);
        if (calls == 1) {
            // As a message box would: a nested event loop while another row arrives.
            insertChatHere();
            spin(500);
        }
        --depth;
    });
    insertChatHere();
    EXPECT_TRUE(waitUntil([&] { return calls >= 2; }, 2000));
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(m_received, (QStringList{u"insert_chat"_s, u"insert_chat"_s}));
}

INSTANTIATE_TEST_SUITE_P(Backends, EventAlerter, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::SQLite ? std::string("SQLite") : std::string("PostgreSQL");
                         });

namespace {

// How the SQLite alerter learns of writes: from the kernel's notices with the poll out of the way
// (an hour), or from the poll alone where no notices are taken.
struct WakeCase
{
    const char* name;
    bool fileNotices;
    int pollMs;
};

void PrintTo(const WakeCase& c, std::ostream* out)
{
    *out << c.name;
}

class EventAlerterWake : public AlerterFixture, public ::testing::WithParamInterface<WakeCase>
{
protected:
    void SetUp() override { open(Backend::SQLite); }
};

} // namespace

TEST_P(EventAlerterWake, EveryWriteIsFoundWhetherOrNotTheFilesGiveNotice)
{
    // Both settings are made before registration, which is where the watching begins.
    m_alerter->setFileNotices(GetParam().fileNotices);
    m_alerter->setPollInterval(GetParam().pollMs);
    registerFour();
    EXPECT_TRUE(m_alerter->lastError().isEmpty()) << m_alerter->lastError().toStdString();
    EXPECT_EQ(m_alerter->watchingFiles(), GetParam().fileNotices);

    // Each write is awaited before the next is made, so one wake cannot cover for a missed one.
    // With the poll at 3,600,000 ms, a name within the 5 seconds must come from a file notice.
    runPeer(u"chat"_s);
    EXPECT_TRUE(waitUntil([&] { return m_received.size() >= 1; }, 5000));
    runPeer(u"mail"_s);
    EXPECT_TRUE(waitUntil([&] { return m_received.size() >= 2; }, 5000));
    insertChatHere();
    EXPECT_TRUE(waitUntil([&] { return m_received.size() >= 3; }, 5000));
    EXPECT_EQ(m_received, (QStringList{u"insert_chat"_s, u"insert_mail"_s, u"insert_chat"_s}));

    // Unregistering ends the file watch as well, and registering again must bring it back in the
    // same mode.
    m_alerter->unregisterEvents();
    EXPECT_FALSE(m_alerter->watchingFiles());
    m_received.clear();
    registerFour();
    EXPECT_EQ(m_alerter->watchingFiles(), GetParam().fileNotices);
    runPeer(u"usersnow"_s);
    EXPECT_TRUE(waitUntil([&] { return m_received.size() >= 2; }, 5000));
    EXPECT_EQ(m_received, (QStringList{u"insert_usersnow"_s, u"delete_usersnow"_s}));
}

const WakeCase kWakes[] = {
    {"OnTheFilesNotice", true, 3600 * 1000},
    {"OnThePollAlone", false, 20},
};

INSTANTIATE_TEST_SUITE_P(SQLite, EventAlerterWake, ::testing::ValuesIn(kWakes),
                         [](const ::testing::TestParamInfo<WakeCase>& info) { return std::string(info.param.name); });

TEST(EventAlerterRegistration, FailsWithAReasonWhenTheDatabaseHoldsNoEventTable)
{
    velt_test::ensureApplication();
    QTemporaryDir dir;
    InstallationSettings settings;
    settings.sqlitePath = dir.filePath(u"empty.db"_s);
    VeltDatabase db(settings);
    QString error;
    // SQLite opens a new, empty file without complaint. No schema is created here, so it is the
    // registration that has to fail and give the reason.
    ASSERT_TRUE(db.open(&error)) << error.toStdString();
    TEventAlerter alerter(db);
    alerter.setEvents(kFourEvents);
    alerter.registerEvents();
    EXPECT_FALSE(alerter.registered());
    EXPECT_FALSE(alerter.lastError().isEmpty());
    db.close();
}

TEST(EventAlerterRegistration, FailsOnAClosedConnection)
{
    velt_test::ensureApplication();
    QTemporaryDir dir;
    InstallationSettings settings;
    settings.sqlitePath = dir.filePath(u"velt.db"_s);
    VeltDatabase db(settings);
    // The database is never opened. The alerter may still be constructed on it, and the failure is
    // reported by registerEvents through lastError.
    TEventAlerter alerter(db);
    alerter.setEvents(kFourEvents);
    alerter.registerEvents();
    EXPECT_FALSE(alerter.registered());
    EXPECT_FALSE(alerter.lastError().isEmpty());
}
