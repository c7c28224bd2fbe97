/*
 * Turns the kernel's notices about a database's folder into one written signal per batch. start
 * resolves the path, remembers the two file names and ties the inotify descriptor to a socket
 * notifier; readNotices then drains the descriptor and compares names. stop releases both, and
 * runs before a new start, on destruction and when the watch itself has ended.
 */
#include "db/databasefilewatch.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

DatabaseFileWatch::DatabaseFileWatch(QObject* parent) : QObject(parent) {}

DatabaseFileWatch::~DatabaseFileWatch()
{
    stop();
}

bool DatabaseFileWatch::start(const QString& databasePath)
{
    stop();
    // SQLite keeps the log beside the file a link points to.
    const QFileInfo info(databasePath);
    // canonicalFilePath is empty for a file that does not exist; the absolute path then stands in,
    // so a database not yet created can be watched too.
    const QString canonical = info.canonicalFilePath();
    const QFileInfo file(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
    m_databaseName = QFile::encodeName(file.fileName());
    m_logName = m_databaseName + "-wal";

    // readNotices reads until nothing is left, and on a blocking descriptor that last read would
    // hold up the event loop.
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return false;
    const QByteArray folder = QFile::encodeName(file.absolutePath());
    if (inotify_add_watch(fd, folder.constData(), IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DatabaseFileWatch::readNotices);
    return true;
}

void DatabaseFileWatch::stop()
{
    if (m_notifier) {
        // Possibly from its own signal.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void DatabaseFileWatch::readNotices()
{
    bool changed = false;
    bool gone = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Records vary in length: the name after the header takes event->len bytes, padding
            // included.
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                changed = true; // which files were written is lost
            } else if (event->mask & IN_IGNORED) {
                gone = true; // the folder was removed or its file system unmounted
            } else if (event->len > 0) {
                const char* name = event->name;
                changed = changed || m_databaseName == name || m_logName == name;
            }
        }
    }
    // Done only after the loop, as stop closes the descriptor the loop reads.
    if (gone)
        stop();
    if (changed)
        emit written();
}
