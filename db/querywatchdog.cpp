#include "db/querywatchdog.h"

#include <sys/socket.h>
#include <utility>

QueryWatchdog::~QueryWatchdog()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void QueryWatchdog::arm(int socket, std::chrono::milliseconds timeout)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        m_socket = socket;
        m_deadline = std::chrono::steady_clock::now() + timeout;
        m_armed = socket >= 0;
        m_fired = false;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        // A thread asleep until an earlier deadline looks at the new one when it wakes; waking it for
        // every statement would cost two thread switches a statement.
        wake = !m_sleeping || m_deadline < m_sleepUntil;
    }
    if (wake)
        m_wake.notify_all();
}

bool QueryWatchdog::disarm()
{
    std::lock_guard lock(m_mutex);
    m_armed = false;
    m_socket = -1;
    return std::exchange(m_fired, false);
}

void QueryWatchdog::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (!m_armed && !m_timing) {
            m_wake.wait(lock);
            continue;
        }
        // Armed, or disarmed since: sleep until the deadline of the last arming either way, so that
        // the next statement, armed before then with a later deadline, need not wake this thread.
        m_timing = true;
        m_sleeping = true;
        m_sleepUntil = m_deadline;
        m_wake.wait_until(lock, m_sleepUntil);
        m_sleeping = false;
        const auto now = std::chrono::steady_clock::now();
        if (m_armed && now >= m_deadline) {
            // The blocked read returns at once; the connection is dead from here on and reopened.
            ::shutdown(m_socket, SHUT_RDWR);
            m_fired = true;
            m_armed = false;
        }
        if (!m_armed && now >= m_sleepUntil)
            m_timing = false;
    }
}
