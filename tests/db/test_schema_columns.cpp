/*
 * Compares the database that the schema code builds with a second description of it, written out
 * by hand, on SQLite and on PostgreSQL. The description drives three cases: one reads the column
 * names from the catalogue, one probes sizes, required columns and integers by inserting rows, and
 * one looks up the leading column of the named indexes. A change to the schema therefore has to be
 * made in both places, or these cases fail. The last case sends the longest sealed password
 * through a table component to show that its column is wide enough.
 */
#include "db/components.h"
#include "db/ttable.h"
#include "db_fixture.h"
#include "util/__Types.h"
#include "util/secrets.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;
using velt_test::Backend;

namespace {

// The tables as the office's database must hold them, written out independently of the schema code:
// kind i = integer, t = text of at most `size` characters, d = date-time.
struct Column
{
    const char16_t* name;
    char kind;
    // Characters, not bytes; 0 for kinds other than text, where it is not used.
    int size;
    // A required column must refuse NULL, and one that is not required must accept it; both
    // directions are tested.
    bool required;
    bool openSize = false; // size is only what the column must at least hold
};

struct Table
{
    const char16_t* name;
    std::vector<Column> columns;
    // The key column is the first one of the index; further columns, if an index had them, would
    // not be noticed.
    std::vector<std::pair<const char16_t*, const char16_t*>> indexes; // index, key column
};

// Built on the first call and kept for the whole run, so callers may hold references into it.
const std::vector<Table>& expectedTables()
{
    static const std::vector<Table> tables{
        {u"LISTTOPIC",
         {{u"CODE", 'i', 0, true}, {u"NAME", 't', 96, false}, {u"CODEGRPPRIVATE", 'i', 0, false}},
         {{u"LISTTOPIC_CODE", u"CODE"}}},
        {u"LISTGROUP",
         {{u"CODE", 'i', 0, true},
          {u"NAME", 't', 96, false},
          {u"CODEGRPPRIVATE", 'i', 0, false},
          {u"CODETOPIC", 'i', 0, false},
          {u"IDTHIS", 't', 32, false}},
         {{u"LISTGROUP_IDTHIS", u"IDTHIS"}}},
        {u"LISTSUBGROUP",
         {{u"CODE", 'i', 0, true},
          {u"NAME", 't', 96, false},
          {u"CODEGRPPRIVATE", 'i', 0, false},
          {u"CODETOPIC", 'i', 0, false},
          {u"CODEGROUP", 'i', 0, false},
          {u"IDGROUP", 't', 32, false},
          {u"IDTHIS", 't', 32, false}},
         {{u"LISTSUBGROUP_IDTHIS", u"IDTHIS"}}},
        {u"LISTDOC",
         {{u"CODE", 'i', 0, true},
          {u"NAMEDOC", 't', 250, false},
          {u"DATEREG", 'd', 0, false},
          {u"CREATOR", 't', 64, false},
          {u"NAMEFILE", 't', 250, false},
          {u"NETCOMPREG", 't', 32, false},
          {u"CODEGRPPRIVATE", 'i', 0, false},
          {u"NAMEDOCFIND", 't', 96, false},
          {u"CODETOPIC", 'i', 0, false},
          {u"CODEGROUP", 'i', 0, false},
          {u"CODESUBGROUP", 'i', 0, false},
          {u"IDTHISFULL", 't', 32, false},
          {u"IDSUBGROUP", 't', 32, false},
          {u"IDGROUP", 't', 32, false},
          {u"LABELSPEC", 'i', 0, false},
          {u"NAMEUSEREDIT", 't', 48, false}},
         {{u"LISTDOC_IDTHISFULL", u"IDTHISFULL"}, {u"LISTDOC_NAMEDOCFIND", u"NAMEDOCFIND"}}},
        {u"USERMAIL",
         {{u"NAMEFROM", 't', 48, false},
          {u"INFO", 't', 128, false},
          {u"DATEIN", 'd', 0, false},
          {u"TIMEIN", 't', 8, false},
          {u"NAME", 't', 48, true},
          {u"IDTHIS", 't', 68, false}},
         {{u"USERMAIL_IDTHIS", u"IDTHIS"}}},
        {u"USERSNOW",
         {{u"NAME", 't', 48, true}, {u"DATEIN", 'd', 0, false}, {u"HEARTBEAT", 'd', 0, false}},
         {{u"USERSNOW_NAME", u"NAME"}}},
        {u"CHAT",
         {{u"NAMEFROM", 't', 48, false},
          {u"INFO", 't', 128, false},
          {u"DATEIN", 'd', 0, false},
          {u"NAME", 't', 48, false},
          {u"IDTHIS", 't', 68, false}},
         {{u"CHAT_IDTHIS", u"IDTHIS"}}},
        {u"GRPPRIVATE", {{u"CODE", 'i', 0, true}, {u"NAME", 't', 48, false}}, {{u"GRPPRIVATE_CODE", u"CODE"}}},
        {u"UGRPPRIVATE",
         {{u"NAME", 't', 48, true}, {u"CODEGRP", 'i', 0, false}, {u"IDTHIS", 't', 64, false}},
         {{u"UGRPPRIVATE_IDTHIS", u"IDTHIS"}}},
        // Sizes left open; what is written into them must fit: item names, a computer name or the
        // sealed share password (64 characters of up to three UTF-8 bytes: 317 characters), user
        // names of 48 characters, password hashes, time texts.
        {u"MYSYSINFO",
         {{u"NAMEITEM0", 't', 10, true, true}, {u"VALUE0", 't', 317, false, true}},
         {{u"MYSYSINFO_NAMEITEM0", u"NAMEITEM0"}}},
        {u"LISTUSER",
         {{u"NAME", 't', 48, true, true},
          {u"PSW", 't', 127, false, true},
          {u"MODEACCESS", 'i', 0, false},
          {u"DATEIN", 'd', 0, false}},
         {{u"LISTUSER_NAME", u"NAME"}}},
        {u"LISTACCESS",
         {{u"NAME", 't', 48, false, true},
          {u"PSW", 't', 0, false, true},
          {u"MODEACCESS", 'i', 0, false},
          {u"DATEIN", 'd', 0, false},
          {u"TIMEIN", 't', 8, false, true},
          {u"DTIN", 'd', 0, false}},
         {{u"LISTACCESS_DTIN", u"DTIN"}}},
    };
    return tables;
}

class SchemaColumns : public velt_test::DbTest
{
protected:
    // Inserts one row with every required column filled and `column` set to `value`; the table is
    // emptied again so that unique keys never get in the way.
    bool insertWith(const Table& table, const QString& column, const QVariant& value, QString* error)
    {
        // The tested column goes first and is skipped in the loop, so it is named once and keeps
        // the given value even when it is required. A NULL for a required column thus reaches the
        // server.
        QStringList names{column};
        QVariantList values{value};
        for (const Column& c : table.columns) {
            if (!c.required || QString::fromUtf16(c.name) == column)
                continue;
            names << QString::fromUtf16(c.name);
            // The filler suits integers and text. No required column is a date-time; if one is
            // added to the list, it needs a filler of its own here, since "x" is not a date.
            values << (c.kind == 'i' ? QVariant(7) : QVariant(u"x"_s));
        }
        QSqlQuery query(db().sql());
        // Names cannot be bound as parameters, so they are put into the text, while the values are
        // bound. For NAME of LISTTOPIC this gives INSERT INTO LISTTOPIC (NAME, CODE) VALUES (?,
        // ?).
        query.prepare(u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(QString::fromUtf16(table.name), names.join(u", "_s),
                                                               QStringList(names.size(), u"?"_s).join(u", "_s)));
        for (const QVariant& v : values)
            query.addBindValue(v);
        const bool ok = query.exec();
        // The error text is written only on failure, so after a successful insert the caller's
        // string still holds an earlier message.
        if (!ok)
            *error = query.lastError().text();
        query.finish();
        // Runs after a refused insert too, so each probe starts from an empty table.
        exec(u"DELETE FROM %1"_s.arg(QString::fromUtf16(table.name)));
        return ok;
    }
};

TEST_P(SchemaColumns, EveryTableHoldsExactlyItsColumns)
{
    for (const Table& table : expectedTables()) {
        // VELT_ID is expected in each table although the list above leaves it out.
        QStringList expected{u"VELT_ID"_s};
        for (const Column& c : table.columns)
            expected << QString::fromUtf16(c.name);
        QSqlQuery query(db().sql());
        if (isSqlite()) {
            ASSERT_TRUE(query.exec(u"SELECT name FROM pragma_table_info('%1')"_s.arg(QString::fromUtf16(table.name))));
        } else {
            // PostgreSQL folds unquoted names to lower case, so the table is looked up in lower
            // case and the columns are raised to upper case for the comparison.
            query.prepare(u"SELECT upper(column_name) FROM information_schema.columns WHERE table_schema = "
                          "current_schema() AND table_name = ?"_s);
            query.addBindValue(QString::fromUtf16(table.name).toLower());
            ASSERT_TRUE(query.exec());
        }
        QStringList actual;
        while (query.next())
            actual << query.value(0).toString().toUpper();
        // Both lists are sorted because the order of the columns is not under test, only that none
        // is missing or extra.
        expected.sort();
        actual.sort();
        EXPECT_EQ(actual, expected) << QString::fromUtf16(table.name).toStdString();
    }
}

TEST_P(SchemaColumns, TextSizesRequiredColumnsAndIntegersAreHeldByTheServer)
{
    for (const Table& table : expectedTables()) {
        for (const Column& c : table.columns) {
            const QString name = QString::fromUtf16(c.name);
            const std::string where = QString::fromUtf16(table.name).toStdString() + "." + name.toStdString();
            QString error;
            // An insert of NULL must succeed exactly when the column is not required.
            EXPECT_EQ(insertWith(table, name, QVariant(), &error), !c.required) << where;
            if (c.kind == 't') {
                // The full size is filled with a Cyrillic letter, which takes two bytes in UTF-8,
                // so a column measured in bytes would fail here.
                EXPECT_TRUE(insertWith(table, name, QString(c.size, u'ж'), &error))
                    << where << ": " << error.toStdString();
                // For an open size the listed number is a lower bound, so a longer text may be
                // accepted and is not tried.
                if (!c.openSize) {
                    EXPECT_FALSE(insertWith(table, name, QString(c.size + 1, u'ж'), &error)) << where;
                }
            } else if (c.kind == 'i') {
                // The smallest 32-bit integer is written as a difference because 2147483648 does
                // not fit an int, and its negation would have a wider type.
                EXPECT_TRUE(insertWith(table, name, -2147483647 - 1, &error)) << where << ": " << error.toStdString();
                EXPECT_FALSE(insertWith(table, name, u"abc"_s, &error)) << where;
            }
        }
    }
}

TEST_P(SchemaColumns, EveryNamedIndexIsOnItsKeyColumn)
{
    for (const Table& table : expectedTables()) {
        for (const auto& [index, key] : table.indexes) {
            QSqlQuery query(db().sql());
            if (isSqlite()) {
                query.prepare(u"SELECT i.name FROM sqlite_master m, pragma_index_info(m.name) i WHERE m.type = "
                              "'index' AND m.name = ? AND m.tbl_name = ? AND i.seqno = 0"_s);
                query.addBindValue(QString::fromUtf16(index));
                query.addBindValue(QString::fromUtf16(table.name));
            } else {
                // indkey[0] is the number of the index's first column within its table, and
                // pg_attribute turns that number into a name.
                query.prepare(u"SELECT upper(a.attname) FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid "
                              "JOIN pg_class t ON t.oid = x.indrelid JOIN pg_attribute a ON a.attrelid = t.oid AND "
                              "a.attnum = x.indkey[0] WHERE i.relname = ? AND t.relname = ?"_s);
                query.addBindValue(QString::fromUtf16(index).toLower());
                query.addBindValue(QString::fromUtf16(table.name).toLower());
            }
            ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
            // No row means that the index does not exist or belongs to another table.
            ASSERT_TRUE(query.next()) << QString::fromUtf16(index).toStdString();
            EXPECT_EQ(query.value(0).toString().toUpper(), QString::fromUtf16(key))
                << QString::fromUtf16(index).toStdString();
        }
    }
}

// The share password goes into MYSYSINFO sealed with the installation's key. The longest password a
// connection takes must come back whole through the table component, also when its characters are
// the ones that take three bytes in UTF-8 (№, €, typographic quotes).
TEST_P(SchemaColumns, TheLongestSharePasswordSurvivesItsItemSealed)
{
    const QByteArray key = NewSecretKey();
    const QString passwords[] = {QString(kMaxPasswordLength, u'№'), QString(kMaxPasswordLength, u'ж'),
                                 u"“пароль”"_s.repeated(8)};
    for (const QString& password : passwords) {
        // Guards the hand-made third password: two quotes and six letters are 8 characters, and 8
        // repeats make 64. A new maximum length would stop the test here instead of quietly
        // testing a shorter password.
        ASSERT_EQ(password.size(), kMaxPasswordLength);
        TTable sys(db(), components::TableSys());
        sys.open();
        sys.appendRecord({u"NETPSWVELT"_s, EncryptSecret(key, password)});
        // Closing and opening again makes the component read the row from the database, so a value
        // cut by the column could not hide behind the text still in memory.
        sys.close();
        sys.open();
        ASSERT_TRUE(sys.findKey(u"NETPSWVELT"_s));
        EXPECT_EQ(DecryptSecret(key, sys.fieldByName(u"VALUE0"_s).asString()), password) << password.toStdString();
        // The next password goes under the same item name, so this row has to be gone before it is
        // appended.
        sys.deleteRecord();
        sys.close();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, SchemaColumns, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         velt_test::backendName);

} // namespace
