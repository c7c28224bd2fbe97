#pragma once

#include <QList>
#include <QString>
#include <QVariant>

class VeltDatabase;

// Rows of one table picked by the values of its columns, whatever a table component's range
// shows: for passes that must reach exactly those rows (the documents of one subgroup by their
// IDSUBGROUP, say). Table and column names must be the schema's (EDatabaseError otherwise); the
// bounds are bound values, both inclusive, compared in the column's order.
struct KeyRange
{
    QString column;
    QVariant low;
    QVariant high;
};

// The rows where every range holds.
struct KeyRows
{
    QString table;
    QList<KeyRange> ranges;
};

struct KeyedRow
{
    qint64 id = 0;
    QVariant key; // the row's value of the first range's column
};

// In the order of orderColumn (null values first) and then of the row id.
QList<KeyedRow> rowsOf(VeltDatabase& database, const KeyRows& rows, const QString& orderColumn);
qint64 countOf(VeltDatabase& database, const KeyRows& rows);
