#pragma once

// Processes of a test's PostgreSQL server stopped with SIGSTOP, as a hung machine behind a network
// that still acknowledges every packet. A thread of its own starts them again after a longest
// time whatever the test's thread is doing, so that a test whose code under test hangs on them
// still ends; thaw() starts them at once, and so does the destructor.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace velt_test {

// The state of a process from /proc/PID/stat ('T' when stopped) and its parent; false when it is
// gone. Its name, in parentheses, may hold spaces and parentheses: the fields follow the last ')'.
inline bool processStat(pid_t pid, char* state, pid_t* parent)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 2 || fields[0].isEmpty())
        return false;
    *state = fields[0].at(0);
    *parent = pid_t(fields[1].toLongLong());
    return true;
}

class FrozenProcesses final
{
public:
    explicit FrozenProcesses(std::chrono::milliseconds longest)
        : m_thread([this, longest] {
              std::unique_lock lock(m_mutex);
              if (!m_wake.wait_for(lock, longest, [this] { return m_thawNow; }))
                  m_thawedByDeadline = true;
              m_thawed = true;
              for (const pid_t pid : m_pids)
                  ::kill(pid, SIGCONT);
          })
    {}
    ~FrozenProcesses() { thaw(); }
    FrozenProcesses(const FrozenProcesses&) = delete;
    FrozenProcesses& operator=(const FrozenProcesses&) = delete;

    bool stop(pid_t pid)
    {
        std::lock_guard lock(m_mutex);
        if (m_thawed || pid <= 1 || ::kill(pid, SIGSTOP) != 0)
            return false;
        m_pids.push_back(pid);
        return true;
    }

    // Every process of the server whose data folder this is: the postmaster first, so that it
    // forks no more, then each of its children (the server processes of every connection, the
    // listener's among them, and its helpers). How many were stopped.
    int stopServer(const QString& dataFolder)
    {
        QFile pidFile(dataFolder + QStringLiteral("/postmaster.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return 0;
        const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toLongLong());
        if (!stop(postmaster))
            return 0;
        int stopped = 1;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            bool number = false;
            const pid_t pid = pid_t(entry.toLongLong(&number));
            char state = 0;
            pid_t parent = 0;
            if (number && processStat(pid, &state, &parent) && parent == postmaster && stop(pid))
                ++stopped;
        }
        return stopped;
    }

    // Each of them shows as stopped (the signal arrives asynchronously); waits a little for it.
    bool allStopped() const
    {
        std::vector<pid_t> pids;
        {
            std::lock_guard lock(m_mutex);
            pids = m_pids;
        }
        QElapsedTimer timer;
        timer.start();
        const auto stopped = [](pid_t pid) {
            char state = 0;
            pid_t parent = 0;
            return processStat(pid, &state, &parent) && (state == 'T' || state == 't');
        };
        for (const pid_t pid : pids) {
            while (!stopped(pid) && timer.elapsed() < 3000)
                QThread::msleep(5);
            if (!stopped(pid))
                return false;
        }
        return !pids.empty();
    }

    void thaw()
    {
        {
            std::lock_guard lock(m_mutex);
            m_thawNow = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // The thread had to start them: the test's own thread did not get to it in time.
    bool thawedByDeadline() const { return m_thawedByDeadline; }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<pid_t> m_pids;
    bool m_thawNow = false;
    bool m_thawed = false;
    std::atomic<bool> m_thawedByDeadline = false;
    std::thread m_thread; // last: it starts once the members it uses are there
};

} // namespace velt_test
