#pragma once

#include <QList>
#include <QString>
#include <QVariant>

class VeltDatabase;

// Rows of one table picked by the value of one column, whatever a table component's range
// shows: for passes that must reach exactly those rows (the documents of one subgroup by their
// IDSUBGROUP, say). Table and column names must be the schema's (EDatabaseError otherwise);
// the bounds are bound values, both inclusive, compared in the column's order.
struct KeyRows
{
    QString table;
    QString column;
    QVariant low;
    QVariant high;
};

// The row ids, in the order of orderColumn (null values first) and then of the row id.
QList<qint64> rowIdsOf(VeltDatabase& database, const KeyRows& rows, const QString& orderColumn);
qint64 countOf(VeltDatabase& database, const KeyRows& rows);
