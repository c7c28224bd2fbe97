/*
 * Reads the count, highest row id and highest key of a key range in one aggregate query, so all
 * three describe the same state.
 */
#include "db/messagemark.h"

#include "db/connection.h"

#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

MessageMark messageMarkOf(VeltDatabase& database, MessageTable table, const QString& low, const QString& high)
{
    QSqlQuery query(database.sql());
    database.prepare(
        query,
        u"SELECT COUNT(*), COALESCE(MAX(VELT_ID), 0), MAX(IDTHIS) FROM %1 WHERE IDTHIS >= ? AND IDTHIS <= ?"_s.arg(
            table == MessageTable::Chat ? u"CHAT"_s : u"USERMAIL"_s));
    query.addBindValue(low);
    query.addBindValue(high);
    database.execute(query);
    MessageMark mark;
    // An empty range still returns a row: 0, 0 and a null key, equal to a default mark.
    if (query.next()) {
        mark.rows = query.value(0).toLongLong();
        mark.lastId = query.value(1).toLongLong();
        mark.lastKey = query.value(2).toString();
    }
    return mark;
}
