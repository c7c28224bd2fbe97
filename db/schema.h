#pragma once

#include "db/win1251collation.h"

#include <QList>
#include <QString>
#include <QStringView>

class VeltDatabase;

// The fixed schema: every SQL statement of the program is built from these names only.
namespace schema {

enum class ColumnType
{
    Integer,
    Text,
    DateTime
};

struct ColumnDef
{
    QString name;
    ColumnType type = ColumnType::Text;
    int size = 0; // characters, text columns only
    bool required = false;
    bool wide = false; // an integer column of 64 bits (a file's size)
};

struct IndexDef
{
    QString name;
    QString column; // ascending on this one column
    bool unique = false;
};

struct TableDef
{
    QString name;
    QList<ColumnDef> columns; // in the tables' column order
    QList<IndexDef> indexes;

    const ColumnDef* column(QStringView name) const;
    const IndexDef* index(QStringView name) const;
    int columnIndex(QStringView name) const; // -1 when absent
};

// Hidden surrogate row id of every table; the table component addresses rows by it and never
// shows it.
inline constexpr QStringView kRowIdColumn = u"VELT_ID";
// Rows appended by the SQLite triggers (ID, NAME) for the event alerter.
inline constexpr QStringView kEventTable = u"VELT_EVENTS";
inline constexpr QStringView kVersionTable = u"VELT_SCHEMA";
// 2: USERSNOW.HEARTBEAT, the moment (UTC, the database's clock) a running program last said it is
// there, so that the row of a program that crashed can be dropped.
// 3: DOCHISTORY, what was done to each document, and DOCVERSION, the earlier originals kept.
// 4: the full-text index of documents' texts (db/fulltextschema.h).
inline constexpr int kVersion = 4;
// Collation registered on every SQLite connection: Windows-1251 byte order.
inline constexpr QLatin1StringView kCollation{kWin1251CollationName, qsizetype(sizeof kWin1251CollationName) - 1};

const QList<TableDef>& tables();
const TableDef* findTable(QStringView name); // exact, upper-case names

} // namespace schema

// Creates the whole schema (tables, indexes, triggers, the event table and the version row) in one
// transaction when the database holds none of it; upgrades an older version in place and checks
// the result. Safe to call again. false with *error set when the database holds a newer version or
// a partial schema.
bool createOrCheckSchema(VeltDatabase& database, QString* error);

// Checks, without changing anything, that the database holds this program's schema: the version and
// every table with its columns. *error says in Russian what is wrong and what to do.
bool checkSchema(VeltDatabase& database, QString* error);

// The program's start-up: opens the database and checks its schema. A missing, empty, damaged or
// foreign SQLite file is refused without being touched, and the file is named.
bool openForProgram(VeltDatabase& database, QString* error);

// Drops every object that createOrCheckSchema creates (tests, and velt-admin on request).
bool dropSchema(VeltDatabase& database, QString* error);
