/*
 * Lists or counts the rows of one schema table that lie within inclusive column ranges. Both
 * public functions resolve names through the schema, build a WHERE clause of placeholders and pass
 * it to a shared helper that binds the bounds and executes. Names are spliced into the SQL as
 * text, so the schema's own spelling is used, while the bounds are bound.
 */
#include "db/keyrows.h"

#include "db/connection.h"
#include "db/errors.h"
#include "db/schema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

const schema::TableDef& checkedTable(const QString& name)
{
    const schema::TableDef* table = schema::findTable(name);
    if (!table)
        throw EDatabaseError(u"Таблица «%1» не описана в схеме базы данных"_s.arg(name));
    return *table;
}

const QString& checkedColumn(const schema::TableDef& table, const QString& name)
{
    const schema::ColumnDef* column = table.column(name);
    if (!column)
        throw EDatabaseError(u"%1: поле «%2» не найдено"_s.arg(table.name, name));
    return column->name;
}

QString whereClause(const schema::TableDef& table, const KeyRows& rows)
{
    // Without a range the WHERE would have no condition, so an empty list is refused.
    if (rows.ranges.isEmpty())
        throw EDatabaseError(u"%1: не задано, какие строки выбрать"_s.arg(table.name));
    QStringList parts;
    // Ranges on A and B give "A BETWEEN ? AND ? AND B BETWEEN ? AND ?"; a null column value never
    // matches.
    for (const KeyRange& range : rows.ranges)
        parts << checkedColumn(table, range.column) + u" BETWEEN ? AND ?"_s;
    return parts.join(u" AND "_s);
}

// Prepared and run as every statement of the connection is: bounded on a server that does not
// answer, its failure worded for the user.
QSqlQuery run(VeltDatabase& database, const QString& sql, const KeyRows& rows)
{
    QSqlQuery query(database.sql());
    query.setForwardOnly(true);
    database.prepare(query, sql);
    // Placeholders are positional: low then high, in the same range order as whereClause wrote
    // them.
    for (const KeyRange& range : rows.ranges) {
        query.addBindValue(range.low);
        query.addBindValue(range.high);
    }
    database.execute(query);
    return query;
}

} // namespace

QList<KeyedRow> rowsOf(VeltDatabase& database, const KeyRows& rows, const QString& orderColumn)
{
    const schema::TableDef& table = checkedTable(rows.table);
    const QString where = whereClause(table, rows);
    // first() needs a non-empty list, which whereClause has just ensured by throwing otherwise.
    const QString& key = checkedColumn(table, rows.ranges.first().column);
    const QString& order = checkedColumn(table, orderColumn);
    const QString id = schema::kRowIdColumn.toString();
    // Null keys first on both engines, as the components order them.
    QSqlQuery query =
        run(database,
            u"SELECT %1, %2 FROM %3 WHERE %4 ORDER BY CASE WHEN %5 IS NULL THEN 0 ELSE 1 END, %5, %1"_s.arg(
                id, key, table.name, where, order),
            rows);
    QList<KeyedRow> out;
    while (database.next(query))
        out.append({query.value(0).toLongLong(), query.value(1)});
    return out;
}

qint64 countOf(VeltDatabase& database, const KeyRows& rows)
{
    const schema::TableDef& table = checkedTable(rows.table);
    QSqlQuery query =
        run(database, u"SELECT COUNT(*) FROM %1 WHERE %2"_s.arg(table.name, whereClause(table, rows)), rows);
    // COUNT(*) yields a row even when nothing matches, so a missing row is a failure, not zero.
    if (!database.next(query))
        throw EDatabaseError(database.failureText(query.lastError()));
    return query.value(0).toLongLong();
}
