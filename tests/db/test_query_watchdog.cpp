// The watchdog that gives up a statement whose server does not answer: it shuts the socket down
// once the deadline of the statement in hand has passed, and never for a statement that ended.

#include "db/querywatchdog.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A connected pair of sockets: the watchdog is given the first, the test reads the end it sees.
class SocketPair final
{
public:
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, m_fd), 0); }
    ~SocketPair()
    {
        ::close(m_fd[0]);
        ::close(m_fd[1]);
    }
    int watched() const { return m_fd[0]; }
    // The watched socket was shut down: reading it gives the end at once.
    bool shutDown() const
    {
        char c;
        return ::recv(m_fd[0], &c, 1, MSG_DONTWAIT) == 0;
    }

private:
    int m_fd[2] = {-1, -1};
};

// Waits up to `limit` for the socket to be shut down.
bool shutDownWithin(const SocketPair& pair, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pair.shutDown())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return pair.shutDown();
}

TEST(QueryWatchdog, AStatementPastItsDeadlineHasItsSocketShutDown)
{
    QueryWatchdog watchdog;
    SocketPair pair;
    watchdog.arm(pair.watched(), 50ms);
    EXPECT_TRUE(shutDownWithin(pair, 5s));
    EXPECT_TRUE(watchdog.disarm());
}

TEST(QueryWatchdog, StatementsThatEndInTimeAreLeftAlone)
{
    QueryWatchdog watchdog;
    SocketPair pair;
    // Many short statements, each armed with a deadline later than the one before.
    for (int i = 0; i < 1000; ++i) {
        watchdog.arm(pair.watched(), 200ms);
        EXPECT_FALSE(watchdog.disarm());
    }
    // The deadlines of the ended statements pass without effect.
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(pair.shutDown());
    EXPECT_FALSE(watchdog.disarm());
}

// The thread sleeps toward the deadline of the statement before; a statement with a nearer deadline
// is still given up at its own, not at the older one.
TEST(QueryWatchdog, ANearerDeadlineAfterAFartherOneIsKept)
{
    QueryWatchdog watchdog;
    SocketPair pair;
    watchdog.arm(pair.watched(), 60s);
    EXPECT_FALSE(watchdog.disarm());
    watchdog.arm(pair.watched(), 50ms);
    EXPECT_TRUE(shutDownWithin(pair, 5s));
    EXPECT_TRUE(watchdog.disarm());
}

// A statement armed while the thread still sleeps toward an ended statement's deadline is given up
// at its own deadline once that passes.
TEST(QueryWatchdog, AStatementArmedBeforeTheLastDeadlinePassedIsStillWatched)
{
    QueryWatchdog watchdog;
    SocketPair pair;
    watchdog.arm(pair.watched(), 100ms);
    EXPECT_FALSE(watchdog.disarm());
    watchdog.arm(pair.watched(), 300ms);
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(pair.shutDown()) << "given up at the ended statement's deadline";
    EXPECT_TRUE(shutDownWithin(pair, 5s));
    EXPECT_TRUE(watchdog.disarm());
}

} // namespace
