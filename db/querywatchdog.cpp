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
    {
        std::lock_guard lock(m_mutex);
        m_socket = socket;
        m_deadline = std::chrono::steady_clock::now() + timeout;
        m_armed = socket >= 0;
        m_fired = false;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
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
        if (!m_armed) {
            m_wake.wait(lock);
            continue;
        }
        if (m_wake.wait_until(lock, m_deadline) == std::cv_status::timeout && m_armed &&
            std::chrono::steady_clock::now() >= m_deadline) {
            // The blocked read returns at once; the connection is dead from here on and reopened.
            ::shutdown(m_socket, SHUT_RDWR);
            m_fired = true;
            m_armed = false;
        }
    }
}
