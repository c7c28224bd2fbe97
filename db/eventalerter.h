#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QStringList>
#include <memory>

class DatabaseFileWatch;
class QTimer;
class QueryWatchdog;
class VeltDatabase;

// The database event alerter of the main window. PostgreSQL delivers NOTIFY from the triggers;
// on SQLite the triggers append rows to VELT_EVENTS, which the alerter reads when PRAGMA data_version
// says another connection has committed: it looks as soon as the kernel tells of a write to the
// database's files, and on a steady poll besides (the only look where no such notice comes).
// Either way it listens on a connection of its own, and every delivery is made on the thread that
// owns the alerter, one at a time, in order of arrival: events that fire while a handler still
// runs are handed over after it returns, once per name.
class TEventAlerter final : public QObject
{
    Q_OBJECT

public:
    explicit TEventAlerter(VeltDatabase& database, QObject* parent = nullptr);
    ~TEventAlerter() override;

    // Only while unregistered.
    void setEvents(const QStringList& names);
    QStringList events() const { return m_events; }

    // Leaves registered() false, with lastError() telling why, when the server cannot listen.
    void registerEvents();
    void unregisterEvents();
    bool registered() const { return m_registered; }
    QString lastError() const { return m_lastError; }

    // SQLite only; the default is 150 ms.
    void setPollInterval(int milliseconds);
    // SQLite only, while unregistered; on by default. Off, the poll alone finds what was written,
    // as on a file system that gives no notice of writes.
    void setFileNotices(bool enabled);
    // Whether notices of writes to the database's files wake the alerter now.
    bool watchingFiles() const;

    // Looks at the listening connection without waiting. When the server has closed it (or its
    // keepalives failed) the alerter is unregistered, says so by listenerLost, and false comes
    // back; registerEvents starts it again.
    bool checkAlive();

signals:
    void eventAlert(const QString& name);
    void listenerLost();

private:
    bool openListener();
    void closeListener();
    bool registerSqlite();
    bool registerPostgres();
    void pollSqlite();
    void onFilesWritten();
    void onNoticeTimer();
    void pruneSqlite();
    void onNotification(const QString& name, QSqlDriver::NotificationSource source, const QVariant& payload);
    void queue(const QString& name);
    void deliver();

    VeltDatabase& m_database;
    QStringList m_events;
    QString m_connectionName;
    QTimer* m_pollTimer = nullptr;
    QTimer* m_noticeTimer = nullptr;
    DatabaseFileWatch* m_fileWatch = nullptr;
    bool m_fileNotices = true;
    int m_rechecks = 0;
    bool m_registered = false;
    bool m_delivering = false;
    QString m_lastError;
    qint64 m_lastSeenId = 0;
    qint64 m_dataVersion = -1;
    int m_pollsSincePrune = 0;
    QStringList m_pending;
    std::unique_ptr<QueryWatchdog> m_watchdog; // bounds the round trips of registering
};
