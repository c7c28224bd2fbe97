#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

// Tells, through the kernel's inotify, that the files of an SQLite database were written: the
// database itself or its write-ahead log, whichever connection or program wrote them. The folder is
// watched rather than the files, as the log appears when the first connection opens and the file
// may be replaced whole by a restore. Notices arrive on the thread that owns the watch, through its
// event loop; nothing is read of the database itself.
class DatabaseFileWatch final : public QObject
{
    Q_OBJECT

public:
    explicit DatabaseFileWatch(QObject* parent = nullptr);
    ~DatabaseFileWatch() override;

    // False, watching nothing, when the system gives no notices for that folder (no inotify
    // instance or watch left, a folder that cannot be watched).
    bool start(const QString& databasePath);
    void stop();
    bool active() const { return m_fd >= 0; }

signals:
    void written();

private:
    void readNotices();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_databaseName;
    QByteArray m_logName;
};
