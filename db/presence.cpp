/*
 * Builds the heartbeat statements for the engine in use and returns how many rows each one
 * affected. The current time is spliced in as an SQL expression for the engine to evaluate, while
 * the name and the age are bound.
 */
#include "db/presence.h"

#include "db/connection.h"

#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace presence {

namespace {

bool sqlite(const VeltDatabase& database)
{
    return database.backend() == InstallationSettings::Backend::SQLite;
}

// SQLite keeps date-times as ISO text, which orders as the moments do.
const QString kSqliteNow = u"strftime('%Y-%m-%dT%H:%M:%f', 'now')"_s;
// clock_timestamp() moves on within a transaction, where now() would stay at its start.
const QString kPostgresNow = u"(clock_timestamp() AT TIME ZONE 'UTC')"_s;

} // namespace

int touch(VeltDatabase& database, const QString& name)
{
    QSqlQuery query(database.sql());
    database.prepare(query, u"UPDATE USERSNOW SET HEARTBEAT = %1 WHERE NAME = ?"_s.arg(
                                sqlite(database) ? kSqliteNow : kPostgresNow));
    query.addBindValue(name);
    database.execute(query);
    return query.numRowsAffected();
}

// A null HEARTBEAT makes the comparison null, not true, so the DELETE passes over that row.
int removeStale(VeltDatabase& database, std::chrono::milliseconds staleAfter)
{
    QSqlQuery query(database.sql());
    if (sqlite(database)) {
        database.prepare(query, u"DELETE FROM USERSNOW WHERE HEARTBEAT < strftime('%Y-%m-%dT%H:%M:%f', 'now', ?)"_s);
        // The age becomes a strftime modifier: 90500 ms gives "-90.500 seconds", the three
        // decimals keeping the milliseconds.
        query.addBindValue(u"-%1 seconds"_s.arg(double(staleAfter.count()) / 1000.0, 0, 'f', 3));
    } else {
        database.prepare(
            query, u"DELETE FROM USERSNOW WHERE HEARTBEAT < %1 - ? * INTERVAL '1 millisecond'"_s.arg(kPostgresNow));
        query.addBindValue(qint64(staleAfter.count()));
    }
    database.execute(query);
    return query.numRowsAffected();
}

} // namespace presence
