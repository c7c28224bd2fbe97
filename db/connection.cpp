#include "db/connection.h"

#include "db/errors.h"
#include "db/schema.h"
#include "util/win1251.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <sqlite3.h>
#include <sys/vfs.h>

using namespace Qt::StringLiterals;

namespace {

QAtomicInt connectionCounter;

QString errorText(const QSqlError& error)
{
    const QString server = error.databaseText().trimmed();
    return server.isEmpty() ? error.text().trimmed() : server;
}

// Reads UTF-8 as SQLite hands it over, one UTF-16 unit at a time, so that the order is exactly the
// codec's (which compares UTF-16 units) without building strings on every comparison.
class Utf16Units
{
public:
    Utf16Units(const void* data, int length) : m_p(static_cast<const unsigned char*>(data)), m_end(m_p + length) {}
    bool atEnd() const { return m_low == 0 && m_p == m_end; }
    char16_t next()
    {
        if (m_low != 0) {
            const char16_t low = m_low;
            m_low = 0;
            return low;
        }
        char32_t cp = *m_p++;
        int extra = 0;
        if (cp >= 0xF0 && cp < 0xF8) {
            extra = 3;
            cp &= 0x07;
        } else if (cp >= 0xE0 && cp < 0xF0) {
            extra = 2;
            cp &= 0x0F;
        } else if (cp >= 0xC0 && cp < 0xE0) {
            extra = 1;
            cp &= 0x1F;
        } else if (cp >= 0x80) {
            return 0xFFFD;
        }
        for (; extra > 0; --extra) {
            if (m_p == m_end || (*m_p & 0xC0) != 0x80)
                return 0xFFFD;
            cp = (cp << 6) | (*m_p++ & 0x3F);
        }
        if (cp > 0x10FFFF)
            return 0xFFFD;
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            m_low = char16_t(0xDC00 + (cp & 0x3FF));
            return char16_t(0xD800 + (cp >> 10));
        }
        return char16_t(cp);
    }

private:
    const unsigned char* m_p;
    const unsigned char* m_end;
    char16_t m_low = 0;
};

int sortKey(char16_t unit)
{
    const int byte = win1251::byteOf(QChar(unit));
    return byte >= 0 ? byte : 0x100 + unit;
}

// The order of win1251::compare: by Windows-1251 byte, characters outside the code page after every
// byte by code unit, a prefix before the longer text.
int win1251Collation(void*, int lengthA, const void* a, int lengthB, const void* b)
{
    // Equal bytes are equal characters: skip the common prefix, back to the start of a character.
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    int same = 0;
    const int shorter = std::min(lengthA, lengthB);
    while (same < shorter && pa[same] == pb[same])
        ++same;
    while (same > 0 && same < shorter && (pa[same] & 0xC0) == 0x80)
        --same;
    Utf16Units ua(pa + same, lengthA - same);
    Utf16Units ub(pb + same, lengthB - same);
    while (!ua.atEnd() && !ub.atEnd()) {
        const char16_t ca = ua.next();
        const char16_t cb = ub.next();
        if (ca == cb)
            continue;
        const int ka = sortKey(ca);
        const int kb = sortKey(cb);
        if (ka != kb)
            return ka < kb ? -1 : 1;
    }
    if (ua.atEnd() && ub.atEnd())
        return 0;
    return ua.atEnd() ? -1 : 1;
}

// WAL and SQLite's locks do not work over network file systems.
bool onNetworkFileSystem(const QString& path)
{
    struct statfs info
    {
    };
    const QByteArray folder = QFileInfo(path).absolutePath().toLocal8Bit();
    if (statfs(folder.constData(), &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
        return true;
    default:
        return false;
    }
}

bool execOn(QSqlDatabase& db, const QString& statement, QString* error)
{
    QSqlQuery query(db);
    if (query.exec(statement))
        return true;
    if (error)
        *error = errorText(query.lastError());
    return false;
}

} // namespace

VeltDatabase::VeltDatabase(const InstallationSettings& settings)
    : m_settings(settings), m_connectionName(u"velt-%1"_s.arg(connectionCounter.fetchAndAddRelaxed(1)))
{}

VeltDatabase::~VeltDatabase()
{
    close();
}

QSqlDatabase VeltDatabase::makeConnection(const QString& name) const
{
    if (m_settings.backend == InstallationSettings::Backend::SQLite) {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(m_settings.sqlitePath);
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
        return db;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
    db.setHostName(m_settings.pgHost);
    db.setPort(m_settings.pgPort);
    db.setDatabaseName(m_settings.pgDatabase);
    db.setUserName(m_settings.dbUser);
    db.setPassword(m_settings.dbPassword);
    db.setConnectOptions(u"connect_timeout=10"_s);
    return db;
}

bool VeltDatabase::configure(QSqlDatabase& db, InstallationSettings::Backend backend, QString* error)
{
    if (backend == InstallationSettings::Backend::SQLite) {
        const QVariant handle = db.driver()->handle();
        if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
            if (error)
                *error = u"The SQLite driver gives no connection handle"_s;
            return false;
        }
        sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
        const QByteArray collation = schema::kCollation.toLatin1();
        if (sqlite3_create_collation_v2(connection, collation.constData(), SQLITE_UTF8, nullptr, &win1251Collation,
                                        nullptr) != SQLITE_OK) {
            if (error)
                *error = QString::fromUtf8(sqlite3_errmsg(connection));
            return false;
        }
        return execOn(db, u"PRAGMA journal_mode=WAL"_s, error) && execOn(db, u"PRAGMA synchronous=NORMAL"_s, error);
    }
    // Key order is Windows-1251 byte order only in such a database (the columns carry collation C).
    QSqlQuery query(db);
    if (!query.exec(u"SHOW server_encoding"_s) || !query.next()) {
        if (error)
            *error = errorText(query.lastError());
        return false;
    }
    const QString encoding = query.value(0).toString();
    if (encoding != u"WIN1251"_s) {
        if (error)
            *error = u"The database %1 has encoding %2; velt needs a database created with ENCODING 'WIN1251'"_s.arg(
                db.databaseName(), encoding);
        return false;
    }
    return true;
}

bool VeltDatabase::open(QString* error)
{
    if (isOpen())
        return true;
    if (m_settings.backend == InstallationSettings::Backend::SQLite) {
        if (m_settings.sqlitePath.isEmpty()) {
            if (error)
                *error = u"No SQLite database file is set"_s;
            return false;
        }
        if (onNetworkFileSystem(m_settings.sqlitePath)) {
            if (error)
                *error = u"The SQLite database %1 lies on a network file system; use PostgreSQL for several "
                         "computers"_s.arg(m_settings.sqlitePath);
            return false;
        }
    }
    m_db = makeConnection(m_connectionName);
    if (!m_db.open()) {
        if (error)
            *error = errorText(m_db.lastError());
        close();
        return false;
    }
    if (!configure(m_db, m_settings.backend, error)) {
        close();
        return false;
    }
    return true;
}

bool VeltDatabase::openSibling(const QString& connectionName, QString* error) const
{
    QSqlDatabase db = makeConnection(connectionName);
    if (!db.open()) {
        if (error)
            *error = errorText(db.lastError());
        return false;
    }
    if (!configure(db, m_settings.backend, error)) {
        db.close();
        return false;
    }
    return true;
}

void VeltDatabase::close()
{
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
    m_inTransaction = false;
}

bool VeltDatabase::isOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

void VeltDatabase::exec(const QString& statement)
{
    if (!isOpen())
        throw EDatabaseError(u"Нет соединения с базой данных"_s);
    QString error;
    if (!execOn(m_db, statement, &error))
        throw EDatabaseError(error);
}

VeltDatabase::WriteTransaction::WriteTransaction(VeltDatabase& database) : m_database(database)
{
    if (database.m_inTransaction)
        throw EDatabaseError(u"A write transaction is already running"_s);
    if (database.backend() == InstallationSettings::Backend::SQLite) {
        database.exec(u"BEGIN IMMEDIATE"_s);
    } else {
        database.exec(u"BEGIN"_s);
        try {
            // One lock for the whole installation, as SQLite's write lock is one per database.
            database.exec(u"SELECT pg_advisory_xact_lock(1447382100)"_s);
        } catch (...) {
            QSqlQuery(database.m_db).exec(u"ROLLBACK"_s);
            throw;
        }
    }
    database.m_inTransaction = true;
    m_active = true;
}

VeltDatabase::WriteTransaction::~WriteTransaction()
{
    rollback();
}

void VeltDatabase::WriteTransaction::commit()
{
    if (!m_active)
        throw EDatabaseError(u"The write transaction is over"_s);
    m_active = false;
    m_database.m_inTransaction = false;
    try {
        m_database.exec(u"COMMIT"_s);
    } catch (...) {
        if (m_database.isOpen())
            QSqlQuery(m_database.m_db).exec(u"ROLLBACK"_s);
        throw;
    }
}

void VeltDatabase::WriteTransaction::rollback()
{
    if (!m_active)
        return;
    m_active = false;
    m_database.m_inTransaction = false;
    if (m_database.isOpen())
        QSqlQuery(m_database.m_db).exec(u"ROLLBACK"_s);
}
