#include "db/connection.h"

#include "db/errors.h"
#include "db/schema.h"
#include "util/win1251.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVarLengthArray>
#include <QVariant>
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

// UTF-8 as SQLite hands it over, to UTF-16 units, so that the comparison is the codec's own.
void decodeUtf8(const unsigned char* p, int length, QVarLengthArray<char16_t, 256>& out)
{
    const unsigned char* end = p + length;
    while (p < end) {
        char32_t cp = *p++;
        int extra = 0;
        if (cp >= 0xF0 && cp < 0xF8) {
            extra = 3;
            cp &= 0x07;
        } else if (cp >= 0xE0) {
            extra = 2;
            cp &= 0x0F;
        } else if (cp >= 0xC0) {
            extra = 1;
            cp &= 0x1F;
        } else if (cp >= 0x80) {
            cp = 0xFFFD;
        }
        for (; extra > 0; --extra) {
            if (p == end || (*p & 0xC0) != 0x80) {
                cp = 0xFFFD;
                break;
            }
            cp = (cp << 6) | (*p++ & 0x3F);
        }
        if (cp > 0xFFFF && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out.append(char16_t(0xD800 + (cp >> 10)));
            out.append(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.append(cp > 0xFFFF ? char16_t(0xFFFD) : char16_t(cp));
        }
    }
}

int win1251Collation(void*, int lengthA, const void* a, int lengthB, const void* b)
{
    QVarLengthArray<char16_t, 256> ua;
    QVarLengthArray<char16_t, 256> ub;
    decodeUtf8(static_cast<const unsigned char*>(a), lengthA, ua);
    decodeUtf8(static_cast<const unsigned char*>(b), lengthB, ub);
    return win1251::compare(QStringView(ua.constData(), ua.size()), QStringView(ub.constData(), ub.size()));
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
    case 0x65735546UL: // FUSE (sshfs and the like)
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
