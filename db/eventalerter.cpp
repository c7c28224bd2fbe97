#include "db/eventalerter.h"

#include "db/connection.h"
#include "db/databasefilewatch.h"
#include "db/querywatchdog.h"
#include "db/schema.h"

#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

constexpr int kDefaultPollMs = 150;
// A writer puts its pages in the log before it publishes the commit in the shared index, so a look
// at the very notice may still find the old version: bursts of notices are taken together a moment
// later, and looked at twice more shortly after the last one.
constexpr int kNoticeDelayMs = 1;
constexpr int kRecheckMs = 5;
constexpr int kRechecks = 2;
// Every few hundred polls that saw a change, rows far behind are dropped so that the event table
// stays small; other programs read well within the rows that are kept.
constexpr int kPollsPerPrune = 400;
constexpr qint64 kRowsKept = 1000;

} // namespace

TEventAlerter::TEventAlerter(VeltDatabase& database, QObject* parent)
    : QObject(parent), m_database(database),
      m_connectionName(u"velt_events_%1"_s.arg(reinterpret_cast<quintptr>(this), 0, 16)), m_pollTimer(new QTimer(this)),
      m_noticeTimer(new QTimer(this)), m_fileWatch(new DatabaseFileWatch(this)),
      m_watchdog(std::make_unique<QueryWatchdog>())
{
    m_pollTimer->setInterval(kDefaultPollMs);
    connect(m_pollTimer, &QTimer::timeout, this, &TEventAlerter::pollSqlite);
    m_noticeTimer->setSingleShot(true);
    m_noticeTimer->setTimerType(Qt::PreciseTimer);
    connect(m_noticeTimer, &QTimer::timeout, this, &TEventAlerter::onNoticeTimer);
    connect(m_fileWatch, &DatabaseFileWatch::written, this, &TEventAlerter::onFilesWritten);
}

TEventAlerter::~TEventAlerter()
{
    unregisterEvents();
}

// Has no effect while registered: the PostgreSQL subscriptions were made from the old list.
void TEventAlerter::setEvents(const QStringList& names)
{
    if (!m_registered)
        m_events = names;
}

// Matters on SQLite only; the timer is not started for PostgreSQL.
void TEventAlerter::setPollInterval(int milliseconds)
{
    m_pollTimer->setInterval(milliseconds);
}

void TEventAlerter::setFileNotices(bool enabled)
{
    if (!m_registered)
        m_fileNotices = enabled;
}

bool TEventAlerter::watchingFiles() const
{
    return m_fileWatch->active();
}

// Reports failure through m_lastError and leaves m_registered false. The SQLite timer is already
// started when the flag is set, but its first tick needs the event loop and so comes later.
void TEventAlerter::registerEvents()
{
    if (m_registered)
        return;
    m_lastError.clear();
    if (m_events.isEmpty()) {
        m_lastError = u"no events to register"_s;
        return;
    }
    if (!m_database.isOpen()) {
        m_lastError = u"the database is not connected"_s;
        return;
    }
    if (!openListener())
        return;
    const bool ok =
        m_database.backend() == InstallationSettings::Backend::SQLite ? registerSqlite() : registerPostgres();
    if (!ok) {
        closeListener();
        return;
    }
    m_registered = true;
}

void TEventAlerter::unregisterEvents()
{
    m_pollTimer->stop();
    m_fileWatch->stop();
    m_noticeTimer->stop();
    m_pending.clear();
    if (!m_registered)
        return;
    m_registered = false;
    closeListener();
}

// True also when nothing is registered, so it does not prove that events are being received.
bool TEventAlerter::checkAlive()
{
    if (!m_registered || m_database.backend() != InstallationSettings::Backend::PostgreSQL)
        return true;
    // The false argument keeps Qt from reopening a closed connection, which would hide the loss.
    if (VeltDatabase::connectionAlive(QSqlDatabase::database(m_connectionName, false)))
        return true;
    m_lastError = u"the listening connection to the server is lost"_s;
    m_registered = false;
    m_pending.clear();
    closeListener();
    // Emitted after the state is reset and the connection removed, so a handler can call
    // registerEvents() again at once.
    emit listenerLost();
    return false;
}

bool TEventAlerter::openListener()
{
    QString error;
    if (!m_database.openSibling(m_connectionName, &error)) {
        m_lastError = error;
        // A connection that failed to open still occupies its name; removing it frees the name for
        // the next attempt.
        if (QSqlDatabase::contains(m_connectionName))
            QSqlDatabase::removeDatabase(m_connectionName);
        return false;
    }
    return true;
}

void TEventAlerter::closeListener()
{
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (QSqlDriver* driver = db.driver())
            disconnect(driver, &QSqlDriver::notification, this, &TEventAlerter::onNotification);
        // The session's LISTENs end with it, so no UNLISTEN is sent: that would be a round trip,
        // and the listener is closed most often because its server stopped answering.
        VeltDatabase::closeWithoutWaiting(db);
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool TEventAlerter::registerSqlite()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery query(db);
    // A poll that finds the database busy simply tries again at the next tick, so the window
    // thread never waits here.
    query.exec(u"PRAGMA busy_timeout = 0"_s);
    // The version first: a commit between the two reads is then seen by the first poll.
    if (!query.exec(u"PRAGMA data_version"_s) || !query.next()) {
        m_lastError = query.lastError().text();
        return false;
    }
    m_dataVersion = query.value(0).toLongLong();
    if (!query.exec(u"SELECT COALESCE(MAX(ID), 0) FROM %1"_s.arg(schema::kEventTable)) || !query.next()) {
        m_lastError = query.lastError().text();
        return false;
    }
    m_lastSeenId = query.value(0).toLongLong();
    query.finish();
    m_pollsSincePrune = 0;
    m_pollTimer->start();
    // Where the system gives no notices the poll finds everything, only later.
    if (m_fileNotices)
        m_fileWatch->start(m_database.settings().sqlitePath);
    return true;
}

bool TEventAlerter::registerPostgres()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlDriver* driver = db.driver();
    for (const QString& name : std::as_const(m_events)) {
        // The triggers notify lower-case channels; the driver quotes the name it listens to. Each
        // LISTEN is a round trip, given up as a statement is when the server does not answer.
        const int socket = VeltDatabase::socketOf(db);
        if (socket >= 0)
            m_watchdog->arm(socket, m_database.statementBound());
        const bool listening = driver->subscribeToNotification(name.toLower());
        const bool givenUp = socket >= 0 && m_watchdog->disarm();
        if (!listening || givenUp) {
            m_lastError =
                givenUp ? u"the server did not answer LISTEN %1 in time"_s.arg(name) : driver->lastError().text();
            if (m_lastError.trimmed().isEmpty())
                m_lastError = u"LISTEN %1 failed"_s.arg(name);
            return false;
        }
    }
    connect(driver, &QSqlDriver::notification, this, &TEventAlerter::onNotification);
    return true;
}

void TEventAlerter::pollSqlite()
{
    if (!m_registered)
        return;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery query(db);
    if (!query.exec(u"PRAGMA data_version"_s) || !query.next())
        return;
    const qint64 version = query.value(0).toLongLong();
    // SQLite changes this number when another connection commits, so the main connection's writes
    // are noticed but the pruning done here is not.
    if (version == m_dataVersion)
        return;
    query.prepare(u"SELECT ID, NAME FROM %1 WHERE ID > ? ORDER BY ID"_s.arg(schema::kEventTable));
    query.addBindValue(m_lastSeenId);
    if (!query.exec())
        return;
    qint64 lastSeen = m_lastSeenId;
    QStringList fired;
    while (query.next()) {
        lastSeen = query.value(0).toLongLong();
        fired.append(query.value(1).toString());
    }
    if (query.lastError().isValid())
        return;
    query.finish();
    // Both marks move only after a complete read; a failure above leaves them, and the next tick
    // reads the same rows again.
    m_dataVersion = version;
    m_lastSeenId = lastSeen;
    for (const QString& name : std::as_const(fired))
        queue(name);
    if (++m_pollsSincePrune >= kPollsPerPrune) {
        m_pollsSincePrune = 0;
        pruneSqlite();
    }
    deliver();
}

void TEventAlerter::onFilesWritten()
{
    if (!m_registered)
        return;
    m_rechecks = kRechecks;
    if (!m_noticeTimer->isActive())
        m_noticeTimer->start(kNoticeDelayMs);
}

void TEventAlerter::onNoticeTimer()
{
    QPointer<TEventAlerter> self(this);
    pollSqlite();
    if (!self || !m_registered || m_rechecks <= 0 || m_noticeTimer->isActive())
        return;
    --m_rechecks;
    m_noticeTimer->start(kRecheckMs);
}

// With 5000 as the last seen ID, rows below 4000 are deleted; with 600 the bound is -400 and no
// positive ID matches.
void TEventAlerter::pruneSqlite()
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.prepare(u"DELETE FROM %1 WHERE ID < ?"_s.arg(schema::kEventTable));
    query.addBindValue(m_lastSeenId - kRowsKept);
    query.exec(); // busy: left for a later prune
}

void TEventAlerter::onNotification(const QString& name, QSqlDriver::NotificationSource source, const QVariant& payload)
{
    Q_UNUSED(source);
    Q_UNUSED(payload);
    if (!m_registered)
        return;
    queue(name);
    // Notifications that arrive together are handed over together, as on SQLite.
    QMetaObject::invokeMethod(this, &TEventAlerter::deliver, Qt::QueuedConnection);
}

// Queues the spelling given to setEvents(): for "Orders", two notifications "orders" leave one
// waiting "Orders". Names not in the list are ignored.
void TEventAlerter::queue(const QString& name)
{
    for (const QString& event : std::as_const(m_events)) {
        if (event.compare(name, Qt::CaseInsensitive) == 0) {
            if (!m_pending.contains(event))
                m_pending.append(event);
            return;
        }
    }
}

// A handler may run an event loop and get here again; the nested call returns, and the outer loop
// picks up whatever was queued meanwhile. A handler may also delete the alerter, so self is tested
// before any member is touched.
void TEventAlerter::deliver()
{
    if (m_delivering)
        return;
    m_delivering = true;
    QPointer<TEventAlerter> self(this);
    struct Reset
    {
        QPointer<TEventAlerter>& alerter;
        // Clears the flag even when a handler throws, since a flag left set would block all later
        // deliveries.
        ~Reset()
        {
            if (alerter)
                alerter->m_delivering = false;
        }
    } reset{self};
    while (self && m_registered && !m_pending.isEmpty()) {
        // Taken off before the signal, so the same event arriving during its handler is queued
        // again and not merged away.
        const QString name = m_pending.takeFirst();
        emit eventAlert(name);
    }
}
