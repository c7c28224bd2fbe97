// Closing a PostgreSQL connection whose server process has stopped answering (SIGSTOP, as a hung
// machine behind a network that still acknowledges every packet): the event alerter's listener
// goes at once, and the statements kept for reuse are freed within the statement bound, whether the
// connection closes or only the component that kept them goes.

#include "db/components.h"
#include "db/connection.h"
#include "db/eventalerter.h"
#include "db/ttable.h"
#include "db_fixture.h"
#include "tests/frozen_processes.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using velt_test::Backend;
using velt_test::FrozenProcesses;

namespace {

// Long enough that a close still waiting on the server shows against the bounds below.
constexpr std::chrono::seconds kThawAfter{10};

class ClosingOnAFrozenServer : public velt_test::DbTest
{
protected:
    // The server process of another connection to this test's own database.
    pid_t otherServerProcess()
    {
        QSqlQuery query(db().sql());
        if (!query.exec(u"SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
                        "pg_backend_pid()"_s) ||
            !query.next())
            return 0;
        const pid_t pid = pid_t(query.value(0).toLongLong());
        return query.next() ? 0 : pid; // exactly one
    }

    pid_t ownServerProcess()
    {
        QSqlQuery query(db().sql());
        return query.exec(u"SELECT pg_backend_pid()"_s) && query.next() ? pid_t(query.value(0).toLongLong()) : 0;
    }
};

TEST_P(ClosingOnAFrozenServer, TheListenerIsClosedWithoutARoundTrip)
{
    TEventAlerter alerter(db());
    alerter.setEvents({u"insert_mail"_s, u"insert_chat"_s});
    alerter.registerEvents();
    ASSERT_TRUE(alerter.registered()) << alerter.lastError().toStdString();
    const pid_t listener = otherServerProcess();
    ASSERT_GT(listener, 1) << "the listener's server process is the only other one on this database";

    FrozenProcesses frozen(kThawAfter);
    ASSERT_TRUE(frozen.stop(listener));
    ASSERT_TRUE(frozen.allStopped());
    QElapsedTimer timer;
    timer.start();
    alerter.unregisterEvents();
    const qint64 took = timer.elapsed();
    EXPECT_FALSE(frozen.thawedByDeadline()) << "closing the listener waited for its server";
    EXPECT_LT(took, 2000) << "closing the listener waited " << took << " ms on a server that does not answer";
    EXPECT_FALSE(alerter.registered());
    frozen.thaw();

    // Registering again after the thaw works on a new connection.
    alerter.registerEvents();
    EXPECT_TRUE(alerter.registered()) << alerter.lastError().toStdString();
}

TEST_P(ClosingOnAFrozenServer, StatementsKeptForReuseAreFreedWithinTheStatementBound)
{
    db().setStatementBound(std::chrono::milliseconds(1000));
    exec(u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (1, 'Приказы'), (2, 'Письма')"_s);
    TTable top(db(), components::TableTop());
    top.open();
    ASSERT_TRUE(top.findKey(2));
    ASSERT_GT(top.preparedStatements(), 0) << "the component keeps a statement to free at the close";
    const pid_t own = ownServerProcess();
    ASSERT_GT(own, 1);

    FrozenProcesses frozen(kThawAfter);
    ASSERT_TRUE(frozen.stop(own));
    ASSERT_TRUE(frozen.allStopped());
    QElapsedTimer timer;
    timer.start();
    db().close();
    const qint64 took = timer.elapsed();
    EXPECT_FALSE(frozen.thawedByDeadline()) << "the close waited for the server";
    EXPECT_LT(took, 3000) << "the close waited " << took << " ms on a server that does not answer";
    EXPECT_FALSE(db().isOpen());
    EXPECT_EQ(top.preparedStatements(), 0);
}

// A component that goes (a dialog closed) frees its statements on the connection that stays.
TEST_P(ClosingOnAFrozenServer, AComponentThatGoesFreesItsStatementsWithinTheStatementBound)
{
    db().setStatementBound(std::chrono::milliseconds(1000));
    exec(u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (1, 'Приказы'), (2, 'Письма')"_s);
    auto top = std::make_unique<TTable>(db(), components::TableTop());
    top->open();
    ASSERT_TRUE(top->findKey(2));
    ASSERT_GT(top->preparedStatements(), 0);
    const pid_t own = ownServerProcess();
    ASSERT_GT(own, 1);

    FrozenProcesses frozen(kThawAfter);
    ASSERT_TRUE(frozen.stop(own));
    ASSERT_TRUE(frozen.allStopped());
    QElapsedTimer timer;
    timer.start();
    top.reset();
    const qint64 took = timer.elapsed();
    EXPECT_FALSE(frozen.thawedByDeadline()) << "freeing the statements waited for the server";
    EXPECT_LT(took, 3000) << "freeing the statements waited " << took << " ms on a server that does not answer";
    // The connection given up is found lost without waiting.
    EXPECT_FALSE(db().checkAlive());
}

INSTANTIATE_TEST_SUITE_P(PostgreSQL, ClosingOnAFrozenServer, ::testing::Values(Backend::PostgreSQL),
                         velt_test::backendName);

} // namespace
