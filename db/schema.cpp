/*
 * Keeps the table definitions as data and builds from them the SQL that creates, upgrades, probes
 * and drops a database, in a SQLite or a PostgreSQL form. createOrCheckSchema reads the version
 * table to choose between building the schema afresh and upgrading it step by step, and commits
 * only after its checks pass. openForProgram takes the read-only way through checkSchema and
 * closes the connection again when the schema does not fit. The same lists feed creation, checks
 * and dropping, so a table added to makeTables reaches all three, while existing databases get it
 * only through a step in upgradeStatements.
 */
#include "db/schema.h"

#include "db/connection.h"
#include "db/errors.h"
#include "db/fulltextschema.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace schema {

// The pointer leads into this table's own column list, so it lasts only while that list is
// unchanged. It is null for an unknown name.
const ColumnDef* TableDef::column(QStringView name) const
{
    const int i = columnIndex(name);
    return i < 0 ? nullptr : &columns.at(i);
}

const IndexDef* TableDef::index(QStringView name) const
{
    for (const IndexDef& index : indexes)
        if (index.name == name)
            return &index;
    return nullptr;
}

// Compares names exactly, so "code" does not find CODE.
int TableDef::columnIndex(QStringView name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).name == name)
            return i;
    return -1;
}

namespace {

// Size stays 0 here and in the other helpers for non-text columns, because columnSql reads it for
// text alone.
ColumnDef integer(const QString& name, bool required = false)
{
    return {name, ColumnType::Integer, 0, required};
}

ColumnDef text(const QString& name, int size, bool required = false)
{
    return {name, ColumnType::Text, size, required};
}

ColumnDef dateTime(const QString& name)
{
    return {name, ColumnType::DateTime, 0, false};
}

// The last flag makes columnSql write BIGINT on PostgreSQL.
ColumnDef wideInteger(const QString& name)
{
    return {name, ColumnType::Integer, 0, false, true};
}

// Each entry gives a table's name, its columns and its indexes; an index is its name, its column
// and whether it is unique. An edit here changes what a new database gets and what the checks
// demand of an old one, so it needs a higher kVersion and a matching step in upgradeStatements.
// Without them a database already at kVersion fails the column probe.
QList<TableDef> makeTables()
{
    return {
        {u"LISTTOPIC"_s,
         {integer(u"CODE"_s, true), text(u"NAME"_s, 96), integer(u"CODEGRPPRIVATE"_s)},
         {{u"LISTTOPIC_CODE"_s, u"CODE"_s, true}}},
        {u"LISTGROUP"_s,
         {integer(u"CODE"_s, true), text(u"NAME"_s, 96), integer(u"CODEGRPPRIVATE"_s), integer(u"CODETOPIC"_s),
          text(u"IDTHIS"_s, 32)},
         {{u"LISTGROUP_IDTHIS"_s, u"IDTHIS"_s, true}}},
        {u"LISTSUBGROUP"_s,
         {integer(u"CODE"_s, true), text(u"NAME"_s, 96), integer(u"CODEGRPPRIVATE"_s), integer(u"CODETOPIC"_s),
          integer(u"CODEGROUP"_s), text(u"IDGROUP"_s, 32), text(u"IDTHIS"_s, 32)},
         {{u"LISTSUBGROUP_IDTHIS"_s, u"IDTHIS"_s, true}}},
        {u"LISTDOC"_s,
         {integer(u"CODE"_s, true), text(u"NAMEDOC"_s, 250), dateTime(u"DATEREG"_s), text(u"CREATOR"_s, 64),
          text(u"NAMEFILE"_s, 250), text(u"NETCOMPREG"_s, 32), integer(u"CODEGRPPRIVATE"_s), text(u"NAMEDOCFIND"_s, 96),
          integer(u"CODETOPIC"_s), integer(u"CODEGROUP"_s), integer(u"CODESUBGROUP"_s), text(u"IDTHISFULL"_s, 32),
          text(u"IDSUBGROUP"_s, 32), text(u"IDGROUP"_s, 32), integer(u"LABELSPEC"_s), text(u"NAMEUSEREDIT"_s, 48)},
         {{u"LISTDOC_IDTHISFULL"_s, u"IDTHISFULL"_s, true}, {u"LISTDOC_NAMEDOCFIND"_s, u"NAMEDOCFIND"_s, false}}},
        // VALUE0 holds the share password sealed: 64 characters of up to three UTF-8 bytes with nonce
        // and tag take 317 characters of base64 and prefix.
        {u"MYSYSINFO"_s,
         {text(u"NAMEITEM0"_s, 32, true), text(u"VALUE0"_s, 320)},
         {{u"MYSYSINFO_NAMEITEM0"_s, u"NAMEITEM0"_s, true}}},
        {u"LISTUSER"_s,
         {text(u"NAME"_s, 48, true), text(u"PSW"_s, 255), integer(u"MODEACCESS"_s), dateTime(u"DATEIN"_s)},
         {{u"LISTUSER_NAME"_s, u"NAME"_s, true}}},
        {u"LISTACCESS"_s,
         {text(u"NAME"_s, 48), text(u"PSW"_s, 255), integer(u"MODEACCESS"_s), dateTime(u"DATEIN"_s),
          text(u"TIMEIN"_s, 8), dateTime(u"DTIN"_s)},
         {{u"LISTACCESS_DTIN"_s, u"DTIN"_s, false}}},
        {u"USERMAIL"_s,
         {text(u"NAMEFROM"_s, 48), text(u"INFO"_s, 128), dateTime(u"DATEIN"_s), text(u"TIMEIN"_s, 8),
          text(u"NAME"_s, 48, true), text(u"IDTHIS"_s, 68)},
         {{u"USERMAIL_IDTHIS"_s, u"IDTHIS"_s, false}}},
        {u"USERSNOW"_s,
         {text(u"NAME"_s, 48, true), dateTime(u"DATEIN"_s), dateTime(u"HEARTBEAT"_s)},
         {{u"USERSNOW_NAME"_s, u"NAME"_s, true}}},
        {u"CHAT"_s,
         {text(u"NAMEFROM"_s, 48), text(u"INFO"_s, 128), dateTime(u"DATEIN"_s), text(u"NAME"_s, 48),
          text(u"IDTHIS"_s, 68)},
         {{u"CHAT_IDTHIS"_s, u"IDTHIS"_s, false}}},
        {u"GRPPRIVATE"_s, {integer(u"CODE"_s, true), text(u"NAME"_s, 48)}, {{u"GRPPRIVATE_CODE"_s, u"CODE"_s, true}}},
        {u"UGRPPRIVATE"_s,
         {text(u"NAME"_s, 48, true), integer(u"CODEGRP"_s), text(u"IDTHIS"_s, 64)},
         {{u"UGRPPRIVATE_IDTHIS"_s, u"IDTHIS"_s, true}}},
        // Appended to only: IDDOC is the document's row id (VELT_ID of LISTDOC), which a change of
        // classification keeps; NAMEDOC the document's name then, so that a deleted one is found.
        {u"DOCHISTORY"_s,
         {wideInteger(u"IDDOC"_s), integer(u"ACTION"_s), text(u"NAMEDOC"_s, 250), text(u"NAMEUSER"_s, 48),
          text(u"NETCOMP"_s, 32), dateTime(u"DATEIN"_s), text(u"INFO"_s, 250)},
         {{u"DOCHISTORY_IDDOC"_s, u"IDDOC"_s, false}}},
        {u"DOCVERSION"_s,
         {wideInteger(u"IDDOC"_s), integer(u"NUMVERSION"_s), text(u"NAMEFILE"_s, 250), wideInteger(u"SIZEFILE"_s),
          text(u"SHA256"_s, 64), text(u"NAMEUSER"_s, 48), text(u"NETCOMP"_s, 32), dateTime(u"DATEIN"_s)},
         {{u"DOCVERSION_IDDOC"_s, u"IDDOC"_s, false}}},
    };
}

// A change of a table that others are told about. The name becomes the NAME of a row in the event
// table on SQLite and the notification channel on PostgreSQL.
struct Event
{
    QString table;
    QString timing; // INSERT or DELETE
    QString name;
};

const QList<Event>& events()
{
    static const QList<Event> list{{u"USERMAIL"_s, u"INSERT"_s, u"insert_mail"_s},
                                   {u"CHAT"_s, u"INSERT"_s, u"insert_chat"_s},
                                   {u"USERSNOW"_s, u"INSERT"_s, u"insert_usersnow"_s},
                                   {u"USERSNOW"_s, u"DELETE"_s, u"delete_usersnow"_s}};
    return list;
}

// An insert into USERMAIL gives USERMAIL_INSERT_EVENT. Table and timing together keep the two
// USERSNOW triggers apart.
QString triggerName(const Event& event)
{
    return event.table + u'_' + event.timing + u"_EVENT"_s;
}

// One column's definition, used both inside CREATE TABLE and after ADD COLUMN. NAMEDOC of 250
// characters becomes VARCHAR(250) with the "C" collation on PostgreSQL, and on SQLite TEXT with a
// check that length(NAMEDOC) <= 250.
QString columnSql(const ColumnDef& column, bool sqlite)
{
    QString sql = column.name + u' ';
    switch (column.type) {
    case ColumnType::Integer:
        // SQLite's INTEGER already holds 64 bits, while PostgreSQL's holds 32, so the wide flag
        // matters only there.
        sql += column.wide && !sqlite ? u"BIGINT"_s : u"INTEGER"_s;
        break;
    case ColumnType::Text:
        // A STRICT table does not accept VARCHAR(n) as a type, so the length limit has to be a
        // CHECK. A null still passes it, since length(NULL) is null and a CHECK fails only on
        // false.
        if (sqlite)
            sql += u"TEXT COLLATE %1 CHECK (length(%2) <= %3)"_s.arg(kCollation, column.name).arg(column.size);
        else
            sql += u"VARCHAR(%1) COLLATE \"C\""_s.arg(column.size);
        break;
    case ColumnType::DateTime:
        // SQLite keeps ISO text, which orders as the moments do.
        sql += sqlite ? u"TEXT"_s : u"TIMESTAMP(3) WITHOUT TIME ZONE"_s;
        break;
    }
    if (column.required)
        sql += u" NOT NULL"_s;
    return sql;
}

// The table comes first, since its indexes refer to it. LISTDOC gives three statements: the table
// and its two indexes.
QStringList tableStatements(const TableDef& table, bool sqlite)
{
    QStringList out;
    // On SQLite an INTEGER PRIMARY KEY is the rowid itself, so it is filled in when an insert
    // leaves it out. BY DEFAULT gives the same on PostgreSQL and still lets an insert name its own
    // id.
    const QString rowId = sqlite ? kRowIdColumn.toString() + u" INTEGER PRIMARY KEY"_s
                                 : kRowIdColumn.toString() + u" BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"_s;
    QStringList columns{rowId};
    for (const ColumnDef& column : table.columns)
        columns << columnSql(column, sqlite);
    // STRICT makes SQLite refuse values that do not fit the column's type, as PostgreSQL does by
    // itself.
    out << u"CREATE TABLE %1 (%2)%3"_s.arg(table.name, columns.join(u", "_s), sqlite ? u" STRICT"_s : QString());
    for (const IndexDef& index : table.indexes) {
        // A non-unique key is read in (key, row id) order; PostgreSQL needs the row id in the index
        // for that, SQLite keeps it in every index anyway.
        const QString key = index.unique || sqlite ? index.column : index.column + u", "_s + kRowIdColumn.toString();
        // On PostgreSQL LISTDOC_NAMEDOCFIND covers (NAMEDOCFIND, VELT_ID), but LISTDOC_IDTHISFULL
        // covers IDTHISFULL alone. With the row id added, a unique index would hold back no
        // duplicates, because every pair would differ.
        out << u"CREATE %1INDEX %2 ON %3 (%4)"_s.arg(index.unique ? u"UNIQUE "_s : QString(), index.name, table.name,
                                                     key);
    }
    return out;
}

// The order matters: a trigger needs its table, and on PostgreSQL also the function it calls. The
// version row comes last, and the caller runs the whole list in one transaction.
QStringList createStatements(bool sqlite)
{
    QStringList out;
    for (const TableDef& table : tables())
        out << tableStatements(table, sqlite);
    if (sqlite) {
        // AUTOINCREMENT keeps the ID of a deleted row from being given out again, so later events
        // have higher IDs even after the table is emptied.
        out << u"CREATE TABLE %1 (ID INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT NOT NULL)"_s.arg(kEventTable);
        for (const Event& event : events())
            out << u"CREATE TRIGGER %1 AFTER %2 ON %3 BEGIN INSERT INTO %4 (NAME) VALUES ('%5'); END"_s.arg(
                triggerName(event), event.timing, event.table, kEventTable, event.name);
    } else {
        // One function serves all the triggers, since each passes its channel as the first
        // argument. PostgreSQL delivers the notifications at commit and merges equal ones of a
        // transaction, so three mails inserted together notify once, where SQLite adds three rows.
        // An AFTER trigger's result is ignored, hence the NULL.
        out << u"CREATE FUNCTION VELT_POST_EVENT() RETURNS trigger LANGUAGE plpgsql AS "
               "$$ BEGIN PERFORM pg_notify(TG_ARGV[0], ''); RETURN NULL; END $$"_s;
        for (const Event& event : events())
            out << u"CREATE TRIGGER %1 AFTER %2 ON %3 FOR EACH ROW EXECUTE FUNCTION VELT_POST_EVENT('%4')"_s.arg(
                triggerName(event), event.timing, event.table, event.name);
    }
    out << fullTextStatements(sqlite);
    out << u"CREATE TABLE %1 (VERSION INTEGER NOT NULL)"_s.arg(kVersionTable);
    out << u"INSERT INTO %1 (VERSION) VALUES (%2)"_s.arg(kVersionTable).arg(kVersion);
    return out;
}

// What takes a database of version `from` to `from + 1`.
QStringList upgradeStatements(int from, bool sqlite)
{
    QStringList out;
    if (from == 1) {
        // Both lookups are dereferenced unchecked, so USERSNOW and its HEARTBEAT must stay in
        // makeTables. HEARTBEAT must also stay nullable: a NOT NULL column without a default
        // cannot be added to a table that has rows.
        const TableDef* usersNow = findTable(u"USERSNOW");
        out << u"ALTER TABLE USERSNOW ADD COLUMN %1"_s.arg(columnSql(*usersNow->column(u"HEARTBEAT"), sqlite));
    }
    // The tables are made from today's definitions, not from those of version 3. A later step that
    // adds a column to either must allow for a database that came through here and has it already.
    if (from == 2) {
        out << tableStatements(*findTable(u"DOCHISTORY"), sqlite);
        out << tableStatements(*findTable(u"DOCVERSION"), sqlite);
    }
    if (from == 3)
        out << fullTextStatements(sqlite);
    // Each step records its own result, so going from 1 to 4 writes 2, 3 and 4 in turn.
    out << u"UPDATE %1 SET VERSION = %2"_s.arg(kVersionTable).arg(from + 1);
    return out;
}

bool tableExists(VeltDatabase& database, QStringView name)
{
    QSqlQuery query(database.sql());
    // SQLite keeps a table's name as CREATE TABLE spelled it and compares it here by case, so the
    // name is passed unchanged.
    if (database.backend() == InstallationSettings::Backend::SQLite) {
        query.prepare(u"SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"_s);
        query.addBindValue(name.toString());
    } else {
        query.prepare(u"SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() "
                      "AND table_name = ?"_s);
        // PostgreSQL folds unquoted names to lower case: LISTDOC is listed as listdoc. The search
        // stays within the current schema, so a table of the same name in another one does not
        // count.
        query.addBindValue(name.toString().toLower());
    }
    database.execute(query);
    return query.next();
}

} // namespace

// Built on the first call and not changed afterwards, so pointers from findTable and
// TableDef::column stay good while the program runs.
const QList<TableDef>& tables()
{
    static const QList<TableDef> list = makeTables();
    return list;
}

const TableDef* findTable(QStringView name)
{
    for (const TableDef& table : tables())
        if (table.name == name)
            return &table;
    return nullptr;
}

} // namespace schema

// With a version table present it upgrades if needed and then probes every table. Without one it
// creates everything, but only if none of the known tables is there.
bool createOrCheckSchema(VeltDatabase& database, QString* error)
{
    using namespace schema;
    // Callers may pass a null error pointer; they then learn only that it failed.
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    if (!database.isOpen())
        return fail(u"The database is not open"_s);
    try {
        // Testing and changing share this transaction, and every failing return below leaves
        // before the commit. An upgrade whose result fails the probes is therefore not committed.
        VeltDatabase::WriteTransaction transaction(database);
        if (tableExists(database, kVersionTable)) {
            QSqlQuery query(database.sql());
            if (!query.exec(u"SELECT VERSION FROM %1"_s.arg(kVersionTable)) || !query.next())
                return fail(u"The schema version cannot be read: %1"_s.arg(query.lastError().text()));
            int version = query.value(0).toInt();
            // Ends the read before the upgrade alters tables and updates this very row.
            query.finish();
            // A value that is no number reads as 0 and is refused here too, so the upgrade loop
            // starts from 1 to 3 or is not entered.
            if (version > kVersion || version < 1)
                return fail(u"The database holds schema version %1; this program needs version %2"_s.arg(version).arg(
                    kVersion));
            // Taken before the loop, which raises version to kVersion and so hides whether
            // anything was changed.
            const bool upgrading = version < kVersion;
            // A database of version 2 runs the steps for 2 and 3 and ends at 4.
            for (; version < kVersion; ++version)
                for (const QString& statement :
                     upgradeStatements(version, database.backend() == InstallationSettings::Backend::SQLite))
                    database.exec(statement);
            for (const TableDef& table : tables()) {
                if (!tableExists(database, table.name))
                    return fail(u"The database lacks the table %1"_s.arg(table.name));
                QStringList columns{kRowIdColumn.toString()};
                for (const ColumnDef& column : table.columns)
                    columns << column.name;
                // The condition lets no row through, yet the database must still resolve each
                // column name. This finds missing columns, but not differing types or lengths, nor
                // columns too many.
                QSqlQuery probe(database.sql());
                if (!probe.exec(u"SELECT %1 FROM %2 WHERE 1 = 0"_s.arg(columns.join(u", "_s), table.name)))
                    return fail(u"The table %1 does not have the columns of this program: %2"_s.arg(
                        table.name, probe.lastError().databaseText().trimmed()));
            }
            // The documents' text table comes from the full-text statements, so it is asked for
            // apart from the loop over tables().
            if (!tableExists(database, kDocTextTable))
                return fail(u"The database lacks the table %1"_s.arg(kDocTextTable));
            // Without an upgrade nothing was written, so the transaction is simply given up.
            if (upgrading)
                transaction.commit();
            else
                transaction.rollback();
            return true;
        }
        // One known table without a version table means a partial or foreign database, and
        // creating the rest around it would mix the two.
        for (const TableDef& table : tables())
            if (tableExists(database, table.name))
                return fail(
                    u"The database holds the table %1 but no schema version; it was not made by velt-admin"_s.arg(
                        table.name));
        for (const QString& statement : createStatements(database.backend() == InstallationSettings::Backend::SQLite))
            database.exec(statement);
        transaction.commit();
        return true;
    } catch (const EDatabaseError& e) {
        // Statements that throw end up here, before any commit, and become an ordinary false with
        // the message.
        return fail(e.message());
    }
}

// Tests run from the coarsest to the finest and stop at the first that fails, so the message can
// name the fitting remedy. Unlike createOrCheckSchema it refuses an older version instead of
// upgrading it.
bool checkSchema(VeltDatabase& database, QString* error)
{
    using namespace schema;
    const QString place = database.placeText();
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    try {
        if (!tableExists(database, kVersionTable))
            return fail(u"В базе данных (%1) нет таблиц velt: это не база velt или она ещё не создана. Создайте "
                        "её командой velt-admin init и проверьте командой velt-admin check."_s.arg(place));
        QSqlQuery query(database.sql());
        database.execute(query, u"SELECT VERSION FROM %1"_s.arg(kVersionTable));
        // The version table exists but has no row.
        if (!query.next())
            return fail(u"В базе данных (%1) не записана версия её устройства. Проверьте её командой velt-admin "
                        "check."_s.arg(place));
        const int version = query.value(0).toInt();
        query.finish();
        // Version 3 against a kVersion of 4 ends here, and the user is sent to the command that
        // upgrades.
        if (version < kVersion)
            return fail(u"База данных (%1) устроена по версии %2, а этой программе нужна версия %3. Обновите её "
                        "командой velt-admin init (данные сохранятся)."_s.arg(place, QString::number(version),
                                                                              QString::number(kVersion)));
        if (version > kVersion)
            return fail(
                u"База данных (%1) устроена по версии %2, более новой, чем знает эта программа (%3). "
                "Установите новую версию velt."_s.arg(place, QString::number(version), QString::number(kVersion)));
        // A missing table needs no test of its own: the probe fails on it just as on a missing
        // column.
        for (const TableDef& table : tables()) {
            QStringList columns{kRowIdColumn.toString()};
            for (const ColumnDef& column : table.columns)
                columns << column.name;
            QSqlQuery probe(database.sql());
            if (!probe.exec(u"SELECT %1 FROM %2 WHERE 1 = 0"_s.arg(columns.join(u", "_s), table.name)))
                return fail(u"В базе данных (%1) таблица %2 не такая, как нужно программе. Проверьте базу "
                            "командой velt-admin check.\n\nСообщение драйвера: %3"_s.arg(place, table.name,
                                                                                         probe.lastError().text()));
        }
        return true;
    } catch (const EDatabaseError& e) {
        return fail(e.message());
    }
}

// On every failure the caller gets false and no open connection to use. The file test has to come
// before open, and the schema check after it.
bool openForProgram(VeltDatabase& database, QString* error)
{
    const InstallationSettings& settings = database.settings();
    // The program creates no database; opening a missing SQLite file would make an empty one.
    if (settings.backend == InstallationSettings::Backend::SQLite) {
        if (!QFileInfo::exists(settings.sqlitePath)) {
            if (error)
                *error = u"Нет базы данных %1. Создайте её командой velt-admin init."_s.arg(settings.sqlitePath);
            return false;
        }
    }
    if (!database.open(error))
        return false;
    // The schema check has filled in the error before the connection is closed.
    if (!checkSchema(database, error)) {
        database.close();
        return false;
    }
    return true;
}

// Does not read the version, so an older or partial set of tables can be dropped as well.
bool dropSchema(VeltDatabase& database, QString* error)
{
    using namespace schema;
    try {
        VeltDatabase::WriteTransaction transaction(database);
        // PostgreSQL sends a notice for each IF EXISTS that finds nothing; this silences them.
        // LOCAL ends the setting with the transaction, so the session keeps its own.
        if (database.backend() == InstallationSettings::Backend::PostgreSQL)
            database.exec(u"SET LOCAL client_min_messages = warning"_s);
        for (const QString& statement :
             fullTextDropStatements(database.backend() == InstallationSettings::Backend::SQLite))
            database.exec(statement);
        // These two are created outside tables() and have to be named by hand.
        QStringList names{kVersionTable.toString(), kEventTable.toString()};
        for (const TableDef& table : tables())
            names << table.name;
        // A table takes its indexes and triggers with it, so neither is dropped separately.
        for (const QString& name : std::as_const(names))
            database.exec(u"DROP TABLE IF EXISTS %1"_s.arg(name));
        // Last, because PostgreSQL refuses to drop a function that triggers still use; they went
        // with their tables.
        if (database.backend() == InstallationSettings::Backend::PostgreSQL)
            database.exec(u"DROP FUNCTION IF EXISTS VELT_POST_EVENT()"_s);
        transaction.commit();
        return true;
    } catch (const EDatabaseError& e) {
        if (error)
            *error = e.message();
        return false;
    }
}
