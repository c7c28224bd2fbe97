#include "db/keyrows.h"

#include "db/connection.h"
#include "db/errors.h"
#include "db/schema.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

QString errorText(const QSqlError& error)
{
    const QString server = error.databaseText().trimmed();
    return server.isEmpty() ? error.text().trimmed() : server;
}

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

QSqlQuery run(VeltDatabase& database, const QString& sql, const KeyRows& rows)
{
    if (!database.isOpen())
        throw EDatabaseError(u"Нет соединения с базой данных"_s);
    QSqlQuery query(database.sql());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw EDatabaseError(errorText(query.lastError()));
    query.addBindValue(rows.low);
    query.addBindValue(rows.high);
    if (!query.exec())
        throw EDatabaseError(errorText(query.lastError()));
    return query;
}

} // namespace

QList<qint64> rowIdsOf(VeltDatabase& database, const KeyRows& rows, const QString& orderColumn)
{
    const schema::TableDef& table = checkedTable(rows.table);
    const QString& column = checkedColumn(table, rows.column);
    const QString& order = checkedColumn(table, orderColumn);
    const QString id = schema::kRowIdColumn.toString();
    // Null keys first on both engines, as the components order them.
    QSqlQuery query = run(database,
                          u"SELECT %1 FROM %2 WHERE %3 BETWEEN ? AND ? ORDER BY CASE WHEN %4 IS NULL THEN 0 ELSE 1 END, "
                          "%4, %1"_s.arg(id, table.name, column, order),
                          rows);
    QList<qint64> ids;
    while (query.next())
        ids << query.value(0).toLongLong();
    return ids;
}

qint64 countOf(VeltDatabase& database, const KeyRows& rows)
{
    const schema::TableDef& table = checkedTable(rows.table);
    const QString& column = checkedColumn(table, rows.column);
    QSqlQuery query =
        run(database, u"SELECT COUNT(*) FROM %1 WHERE %2 BETWEEN ? AND ?"_s.arg(table.name, column), rows);
    if (!query.next())
        throw EDatabaseError(errorText(query.lastError()));
    return query.value(0).toLongLong();
}
