#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Gives up a statement that the server does not answer: a server that is stopped (SIGSTOP, a hung
// machine behind a live network) still has its kernel acknowledge every packet, so neither TCP
// keepalives nor tcp_user_timeout end the wait. While a statement runs, the watchdog's thread waits
// for its deadline and then shuts the connection's socket down, which makes the blocked read fail
// as a lost connection. One statement at a time: arm and disarm come from the thread that runs it.
class QueryWatchdog final
{
public:
    QueryWatchdog() = default;
    ~QueryWatchdog();
    QueryWatchdog(const QueryWatchdog&) = delete;
    QueryWatchdog& operator=(const QueryWatchdog&) = delete;

    void arm(int socket, std::chrono::milliseconds timeout);
    // True when the deadline passed and the socket was shut down.
    bool disarm();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_stop = false;
    bool m_armed = false;
    bool m_fired = false;
    int m_socket = -1;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_timing = false;   // the thread keeps to m_deadline (armed, or disarmed before it came)
    bool m_sleeping = false; // the thread waits until m_sleepUntil
    std::chrono::steady_clock::time_point m_sleepUntil;
};
