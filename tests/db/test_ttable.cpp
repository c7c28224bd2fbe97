/*
 * Drives TTable, a cursor over one database table in the order of a chosen index, through ranges,
 * searches, edits, deletes and locks, on SQLite and on PostgreSQL. A typical case makes the table
 * writable, opens it, fills it through appendRecord, and then compares what the cursor shows with
 * what the helpers column and count find stored. Hooks such as afterScroll and beforePost are set
 * to counters or to handlers that throw, so the number and the order of events are checked as
 * well. Another program is played by secondConnection, whose changes the first cursor shows after
 * a refresh.
 */
#include "db/__DB.h"
#include "db/components.h"
#include "db/errors.h"
#include "db/ttable.h"
#include "db_fixture.h"
#include "util/__Str.h"
#include "util/datetimetext.h"
#include "util/win1251.h"

#include <QSqlDriver>
#include <algorithm>

using namespace Qt::StringLiterals;
using velt_test::Backend;

namespace {

// Adds to the database fixture a filled table of groups and a full walk in each direction. The
// walks move the cursor, so they raise scroll events and leave it at eof or at bof; a case that
// counts scrolls must not walk in between.
class TTableTest : public velt_test::DbTest
{
protected:
    // Groups of sections 1..3, inserted out of order so that the index, not the insertion, orders them.
    void fillGroups(TTable& grp)
    {
        // Has to come before open: an open table refuses the change.
        grp.setReadOnly(false);
        grp.open();
        // Each pair is section and code, while the record takes the code first and the section
        // fourth. The pair {2, 3} becomes the key 0002:0003:, and the last one appended,
        // 0001:0002:, is left as the current row.
        for (auto [topic, code] : {std::pair{2, 3}, {1, 1}, {3, 1}, {2, 1}, {2, 2}, {1, 2}})
            grp.appendRecord(
                {code, u"Группа %1.%2"_s.arg(topic).arg(code), QVariant(), topic, MakeGroupId(topic, code)});
    }

    static QStringList walk(TTable& table, const QString& field)
    {
        QStringList out;
        table.first();
        // A move past the last row sets eof and stays on that row, so the value is read before the
        // move; reading after it would take the last row twice and miss the first.
        while (!table.eof()) {
            out << table.fieldByName(field).asString();
            table.next();
        }
        return out;
    }

    static QStringList walkBack(TTable& table, const QString& field)
    {
        QStringList out;
        table.last();
        // The mirror of walk: prior on the first row sets bof and stays there, which ends the loop
        // after the first row has been taken once.
        while (!table.bof()) {
            out << table.fieldByName(field).asString();
            table.prior();
        }
        return out;
    }
};

TEST_P(TTableTest, RangeIsInclusiveInIndexOrderAndMovesToItsFirstRow)
{
    TTable grp(db(), components::TableGrp());
    fillGroups(grp);
    int scrolls = 0;
    grp.afterScroll = [&](TTable&) { ++scrolls; };

    // Neither bound is a row. The numbers are padded with zeros, so as text 0002:0000: and
    // 0002:9999: enclose the groups of section 2 and nothing else.
    grp.setRange(MakeGroupId(2, 0), MakeGroupId(2, 9999));
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(grp.fieldByName(u"IDTHIS"_s).asString(), u"0002:0001:"_s);
    EXPECT_EQ(walk(grp, u"IDTHIS"_s), (QStringList{u"0002:0001:"_s, u"0002:0002:"_s, u"0002:0003:"_s}));
    EXPECT_EQ(grp.recordCount(), 3);

    // Bounds that are keys themselves belong to the range.
    grp.setRange(MakeGroupId(1, 2), MakeGroupId(2, 1));
    // 0001:0001: lies below the lower bound and 0002:0002: above the upper one, which leaves just
    // the two bounds themselves.
    EXPECT_EQ(walk(grp, u"IDTHIS"_s), (QStringList{u"0001:0002:"_s, u"0002:0001:"_s}));
}

TEST_P(TTableTest, UnchangedRangeKeepsTheCurrentRowAndRaisesNoScroll)
{
    TTable grp(db(), components::TableGrp());
    fillGroups(grp);
    grp.setRange(MakeGroupId(2, 0), MakeGroupId(2, 9999));
    // Leaves the first row on purpose: if setting the same range again went back to its start, the
    // code read below would be 1 and not 2.
    grp.next();
    int scrolls = 0;
    grp.afterScroll = [&](TTable&) { ++scrolls; };

    grp.setRange(MakeGroupId(2, 0), MakeGroupId(2, 9999));
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(grp.fieldByName(u"CODE"_s).asInteger(), 2);

    grp.setRange(MakeGroupId(3, 0), MakeGroupId(3, 9999));
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(grp.fieldByName(u"IDTHIS"_s).asString(), u"0003:0001:"_s);
}

TEST_P(TTableTest, EmptyRangeLeavesNoRowAndStillScrolls)
{
    TTable grp(db(), components::TableGrp());
    fillGroups(grp);
    int scrolls = 0;
    grp.afterScroll = [&](TTable&) { ++scrolls; };
    grp.setRange(MakeGroupId(7, 0), MakeGroupId(7, 9999));
    EXPECT_EQ(scrolls, 1);
    EXPECT_TRUE(grp.isEmpty());
    // Both ends are reported at once on an empty range, so loops of the form used by walk and
    // walkBack end before they read anything.
    EXPECT_TRUE(grp.bof());
    EXPECT_TRUE(grp.eof());
    EXPECT_EQ(grp.fieldByName(u"CODE"_s).asInteger(), 0); // a code read from an empty list is 0
    EXPECT_EQ(grp.fieldByName(u"IDTHIS"_s).asString(), QString());
    EXPECT_FALSE(grp.findKey(MakeGroupId(1, 1))); // outside the range
}

TEST_P(TTableTest, ExactFindMovesOnlyOnSuccess)
{
    TTable grp(db(), components::TableGrp());
    fillGroups(grp);
    grp.setRange(MakeGroupId(1, 0), MakeGroupId(2, 9999));
    int scrolls = 0;
    grp.afterScroll = [&](TTable&) { ++scrolls; };

    EXPECT_TRUE(grp.findKey(MakeGroupId(2, 2)));
    EXPECT_EQ(grp.fieldByName(u"IDTHIS"_s).asString(), u"0002:0002:"_s);
    EXPECT_EQ(scrolls, 1);
    // The position counts from 1 within the range: two groups of section 1 come first, then
    // 0002:0001:, then the row found.
    EXPECT_EQ(grp.recNo(), 4);

    // Three ways to miss: a key that does not exist inside the range, one that exists but lies
    // outside it, and no text at all. None may move the cursor or raise a scroll, so the counter
    // stays at the 1 of the successful find.
    for (const QString& missing : {MakeGroupId(2, 9), MakeGroupId(3, 1), QString()}) {
        EXPECT_FALSE(grp.findKey(missing)) << missing.toStdString();
        EXPECT_EQ(grp.fieldByName(u"IDTHIS"_s).asString(), u"0002:0002:"_s);
    }
    EXPECT_EQ(scrolls, 1);
}

TEST_P(TTableTest, ExactFindOnAnIntegerIndexAndOnDuplicateKeysTakesTheFirstRow)
{
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    top.open();
    for (int code : {5, 1, 3})
        top.appendRecord({code, u"Раздел %1"_s.arg(code)});
    // Code 3 was appended last and is current already, so this find alone proves little; the next
    // one, to 5, has to move.
    EXPECT_TRUE(top.findKey(3));
    EXPECT_EQ(top.fieldByName(u"NAME"_s).asString(), u"Раздел 3"_s);
    EXPECT_TRUE(top.findKey(u"5"_s)); // a key given as text, as the settings file holds it
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 5);

    TTable mail(db(), components::TableMail());
    mail.open();
    for (const QString& info : {u"первое"_s, u"второе"_s})
        mail.appendRecord({u"Петров"_s, info, QVariant(), QVariant(), u"Иванов"_s, u"Иванов>"_s});
    mail.appendRecord({u"Петров"_s, u"другому"_s, QVariant(), QVariant(), u"Сидоров"_s, u"Сидоров>"_s});
    // Puts the cursor on the letter to Сидоров, whose key sorts last, so that the search has to go
    // back to reach the first of the two equal keys.
    mail.last();
    EXPECT_TRUE(mail.findKey(u"Иванов>"_s));
    EXPECT_EQ(mail.fieldByName(u"INFO"_s).asString(), u"первое"_s);
    mail.next();
    mail.refresh(); // the position is counted afresh, among equal keys by row id
    EXPECT_EQ(mail.fieldByName(u"INFO"_s).asString(), u"второе"_s);
    // Equal keys need a second order, or the position among them would be open: the two letters to
    // Иванов> hold places 1 and 2 in the order they were added.
    EXPECT_EQ(mail.recNo(), 2);
}

TEST_P(TTableTest, NearestFindTakesTheFirstKeyAtOrAfterElseTheLastRow)
{
    TTable doc(db(), components::TableDoc());
    doc.setReadOnly(false);
    doc.open();
    int code = 1;
    for (const QString& key : {u"БЕТА>1"_s, u"АЛЬФА>1"_s, u"ГАММА>1"_s, u"АЛЬФА>2"_s})
        doc.appendRecord({code++, key, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), key});
    doc.setIndexName(u"LISTDOC_NAMEDOCFIND"_s);
    int scrolls = 0;
    // Set after the rows are in and the index is chosen, so that only the searches can count.
    doc.afterScroll = [&](TTable&) { ++scrolls; };

    // In index order the rows are АЛЬФА>1, АЛЬФА>2, БЕТА>1, ГАММА>1. The text В falls between БЕТА
    // and ГАММА and gives ГАММА>1; ЯЯЯ is past every key and gives the last row, again ГАММА>1; an
    // empty text and 0 come before every key and give the first.
    const struct
    {
        QString typed;
        QString expected;
    } cases[] = {
        {u"АЛЬФА>2"_s, u"АЛЬФА>2"_s}, {u"АЛ"_s, u"АЛЬФА>1"_s},   {u"Б"_s, u"БЕТА>1"_s},  {u"В"_s, u"ГАММА>1"_s},
        {u"ЯЯЯ"_s, u"ГАММА>1"_s},     {QString(), u"АЛЬФА>1"_s}, {u"0"_s, u"АЛЬФА>1"_s},
    };
    for (const auto& c : cases) {
        doc.findNearest(c.typed);
        EXPECT_EQ(doc.fieldByName(u"NAMEDOCFIND"_s).asString(), c.expected) << c.typed.toStdString();
    }
    EXPECT_EQ(scrolls, 0); // the search's move raises no after-scroll

    doc.findKey(u"БЕТА>1"_s);
    // Text with no form in Windows-1251 has no place in the key order, so the search throws
    // instead of taking a neighbour, and the row found just before stays current.
    EXPECT_THROW(doc.findNearest(u"日本"_s), EMyInvalid);
    EXPECT_EQ(doc.fieldByName(u"NAMEDOCFIND"_s).asString(), u"БЕТА>1"_s);
}

TEST_P(TTableTest, NearestFindWithAnEmptyTextOnAnIntegerIndexGoesToTheFirstRow)
{
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    top.open();
    for (int code : {30, 10, 20})
        top.appendRecord({code, u"Раздел"_s});
    top.last();
    // An empty text is no number, yet it must not be refused here: it stands before every key, as
    // it does on a text index. The cursor starts on 30, so reaching 10 takes a real move.
    top.findNearest(QString());
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 10);
    // No row has 15; the first code at or after it among 10, 20, 30 is 20.
    top.findNearest(15);
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 20);
}

TEST_P(TTableTest, WalksForwardAndBackAcrossReadWindows)
{
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    top.open();
    QStringList expected;
    // Added from 300 down to 1, so the order of insertion runs against the order of the keys and
    // cannot pass for it.
    for (int code = 300; code >= 1; --code)
        top.appendRecord({code, QString::number(code)});
    for (int code = 1; code <= 300; ++code)
        expected << QString::number(code);
    EXPECT_EQ(walk(top, u"CODE"_s), expected);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(walkBack(top, u"CODE"_s), expected);

    // The codes 100 to 199 are 100 rows, so the last of them is number 100 within the range
    // although it is the 199th of the table.
    top.setRange(100, 199);
    top.last();
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 199);
    EXPECT_EQ(top.recNo(), 100);
    // The first move beyond an end only raises the flag and keeps the row. The same holds at the
    // start: prior on 100 sets bof and still shows 100.
    top.next();
    EXPECT_TRUE(top.eof());
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 199);
    top.first();
    top.prior();
    EXPECT_TRUE(top.bof());
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 100);
}

// The original server ordered keys by their Windows-1251 bytes: Ё (A8) < ё (B8) < А (C0) < ... < я (FF).
TEST_P(TTableTest, KeysOrderAndRangeInWindows1251ByteOrder)
{
    TTable doc(db(), components::TableDoc());
    doc.setReadOnly(false);
    doc.open();
    // Chosen to sit close to the bounds used below: = and ? are the characters on either side of
    // >, and two keys go on after яяя. Capital and small letters, №, Ё and the no-break space are
    // mixed in because locale or Unicode order would place them differently.
    const QStringList keys{u"N>я"_s, u"N>А"_s, u"N>ё"_s,   u"N>Ё"_s, u"N>яяя"_s,  u"N>яяяя"_s,
                           u"N>Z"_s, u"N="_s,  u"N?"_s,    u"N>"_s,  u"N>ЯЯ"_s,   u"O"_s,
                           u"N>№"_s, u"N>ж"_s, u"N>Жук"_s, u"n>"_s,  u"N>яяяa"_s, u"N>\u00A0"_s};
    int code = 1;
    for (const QString& key : keys)
        doc.appendRecord({code++, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), key});
    doc.setIndexName(u"LISTDOC_NAMEDOCFIND"_s);

    QStringList sorted = keys;
    // The expected order comes from the codec itself and not from a list typed by hand. Every key
    // added here must therefore be one that the codec can encode.
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return win1251::encode(a).value() < win1251::encode(b).value();
    });
    EXPECT_EQ(walk(doc, u"NAMEDOCFIND"_s), sorted);

    // The upper bound is a whole key, not a prefix: N>яяя is in, while N>яяяa and N>яяяя are
    // longer, sort after it and stay out. N= ends just before the lower bound, and N?, O and n>
    // come after the upper one.
    doc.setRange(u"N>"_s, u"N>яяя"_s);
    EXPECT_EQ(walk(doc, u"NAMEDOCFIND"_s),
              (QStringList{u"N>"_s, u"N>Z"_s, u"N>\u00A0"_s, u"N>Ё"_s, u"N>ё"_s, u"N>№"_s, u"N>А"_s, u"N>Жук"_s,
                           u"N>ЯЯ"_s, u"N>ж"_s, u"N>я"_s, u"N>яяя"_s}));
}

TEST_P(TTableTest, RefusedInsertPostAndDeleteLeaveDataAndStateUnchanged)
{
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    top.open();
    top.appendRecord({1, u"Раздел"_s});
    // A handler refuses an operation by throwing; the exception passes through the table to the
    // caller with its message intact, the double space included.
    const auto refuse = [](TTable&) { throw EMyInvalid(u"Вносите новые строки  через МЕНЮ !"_s); };

    top.beforeInsert = refuse;
    try {
        top.append();
        FAIL() << "append was not refused";
    } catch (const EMyInvalid& e) {
        EXPECT_EQ(e.message(), u"Вносите новые строки  через МЕНЮ !"_s);
    }
    // The hook runs before the table enters Insert, so a refusal leaves it in Browse on the row it
    // had.
    EXPECT_EQ(top.state(), TableState::Browse);
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 1);
    top.beforeInsert = nullptr;

    top.beforePost = refuse;
    top.edit();
    top.fieldByName(u"NAME"_s).setAsString(u"Новое имя"_s);
    EXPECT_THROW(top.post(), EMyInvalid);
    // A refused post is not a cancelled one: the table stays in Edit with the typed text, so the
    // user can correct it and post again.
    EXPECT_EQ(top.state(), TableState::Edit);
    EXPECT_EQ(top.fieldByName(u"NAME"_s).asString(), u"Новое имя"_s);
    EXPECT_THROW(PostIfEditing(top), EMyInvalid);
    EXPECT_THROW(top.next(), EMyInvalid); // a move posts the modified row first
    // The refused edit is still pending at this point. Cancelling it gives the append below a
    // clean start from Browse.
    top.cancel();
    top.append();
    top.fieldByName(u"CODE"_s).setAsInteger(2);
    EXPECT_THROW(top.post(), EMyInvalid);
    EXPECT_EQ(top.state(), TableState::Insert);
    top.cancel();
    top.beforePost = nullptr;
    // Read from the database, not from the cursor: neither the edited name nor the new row with
    // code 2 got through.
    EXPECT_EQ(column(u"LISTTOPIC"_s, u"NAME"_s), QStringList{u"Раздел"_s});

    top.beforeDelete = refuse;
    EXPECT_THROW(top.deleteRecord(), EMyInvalid);
    EXPECT_EQ(count(u"LISTTOPIC"_s), 1);
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 1);
}

TEST_P(TTableTest, DuplicateKeyIsRefusedByTheServerAndTheRowStaysInInsert)
{
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    top.open();
    top.appendRecord({1, u"Первый"_s});
    top.append();
    top.fieldByName(u"CODE"_s).setAsInteger(1);
    top.fieldByName(u"NAME"_s).setAsString(u"Второй"_s);
    try {
        top.post();
        FAIL() << "duplicate code was posted";
    } catch (const EDatabaseError& e) {
        // The engines word the same refusal differently, SQLite with UNIQUE and PostgreSQL with
        // duplicate, so either word is accepted in any case of letters.
        EXPECT_TRUE(e.message().contains(u"UNIQUE"_s, Qt::CaseInsensitive) ||
                    e.message().contains(u"duplicate"_s, Qt::CaseInsensitive))
            << e.message().toStdString();
    }
    EXPECT_EQ(top.state(), TableState::Insert);
    EXPECT_EQ(top.fieldByName(u"NAME"_s).asString(), u"Второй"_s);
    // The refused row is still in Insert with its values, so correcting the code is enough and the
    // name need not be typed again.
    top.fieldByName(u"CODE"_s).setAsInteger(2);
    top.post();
    EXPECT_EQ(column(u"LISTTOPIC"_s, u"NAME"_s), (QStringList{u"Первый"_s, u"Второй"_s}));
}

TEST_P(TTableTest, UniqueAndNonUniqueIndexesAsTheSchemaDeclares)
{
    // Goes over whatever the schema declares, so an index added there is checked here without a
    // change to this test.
    for (const schema::TableDef& table : schema::tables()) {
        for (const schema::IndexDef& index : table.indexes) {
            TTable t(db(), ComponentDef{u"T"_s, table.name, index.name, false, {}});
            t.open();
            // Writes the same values on each call, and only into the required columns and the
            // indexed one. The second call thus collides exactly where an index is unique. If a
            // required column had a unique index of its own, the checks of the other, non-unique
            // indexes of that table would fail too.
            const auto fill = [&] {
                t.append();
                for (const schema::ColumnDef& c : table.columns)
                    if (c.required || c.name == index.column)
                        t.fieldByName(c.name).setAsString(c.type == schema::ColumnType::Integer    ? u"7"_s
                                                          : c.type == schema::ColumnType::DateTime ? u"01.02.2003"_s
                                                                                                   : u"ключ"_s);
                t.post();
            };
            fill();
            if (index.unique) {
                EXPECT_THROW(fill(), EDatabaseError) << index.name.toStdString();
                // The refused row is still in Insert; it is dropped here so that nothing is
                // pending when the table is closed.
                t.cancel();
                EXPECT_EQ(count(table.name), 1) << index.name.toStdString();
            } else {
                EXPECT_NO_THROW(fill()) << index.name.toStdString();
                EXPECT_EQ(count(table.name), 2) << index.name.toStdString();
            }
            t.close();
            // The next index of the same table starts from no rows, as the counts of 1 and 2 above
            // expect.
            exec(u"DELETE FROM %1"_s.arg(table.name));
        }
    }
}

TEST_P(TTableTest, RequiredColumnWithoutValueIsRefused)
{
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    top.open();
    top.append();
    top.fieldByName(u"NAME"_s).setAsString(u"без кода"_s);
    // The missing CODE is noticed when the row is posted, not while the fields are filled, and the
    // row stays in Insert for the value to be added.
    EXPECT_THROW(top.post(), EDatabaseError);
    EXPECT_EQ(top.state(), TableState::Insert);
    EXPECT_EQ(count(u"LISTTOPIC"_s), 0);
}

TEST_P(TTableTest, TextIsCutAtTheColumnSizeAndForeignCharactersAreRefused)
{
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    top.open();
    top.append();
    top.fieldByName(u"CODE"_s).setAsInteger(1);
    // The text is cut on assignment, before any post: of 100 letters the field holds 96 at once.
    // The count is in characters, which matters for Cyrillic, where UTF-8 takes two bytes each.
    top.fieldByName(u"NAME"_s).setAsString(QString(100, u'Ж'));
    EXPECT_EQ(top.fieldByName(u"NAME"_s).asString(), QString(96, u'Ж'));
    // Foreign characters are refused whole, not replaced or skipped, and the earlier value of the
    // field stays.
    EXPECT_THROW(top.fieldByName(u"NAME"_s).setAsString(u"смайл \U0001F600"_s), EMyInvalid);
    EXPECT_THROW(top.fieldByName(u"NAME"_s).setAsString(u"日本"_s), EMyInvalid);
    EXPECT_EQ(top.fieldByName(u"NAME"_s).asString(), QString(96, u'Ж'));
    top.post();
    EXPECT_EQ(column(u"LISTTOPIC"_s, u"NAME"_s), QStringList{QString(96, u'Ж')});
    EXPECT_THROW(top.fieldByName(u"CODE"_s).setAsString(u"x"_s), EDatabaseError); // not editing
}

TEST_P(TTableTest, IntegerFieldsReadAndWriteText)
{
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    top.open();
    top.append();
    TField& code = top.fieldByName(u"CODE"_s);
    // Spaces around a number are dropped, but 4x is refused rather than read as 4, and the field
    // keeps 42.
    code.setAsString(u" 42 "_s);
    EXPECT_EQ(code.asInteger(), 42);
    EXPECT_THROW(code.setAsString(u"4x"_s), EDatabaseError);
    EXPECT_EQ(code.asInteger(), 42);
    // An empty text makes an integer field NULL, not zero; asInteger then reads that NULL as 0, so
    // only isNull tells the two apart.
    top.fieldByName(u"CODEGRPPRIVATE"_s).setAsString(QString());
    EXPECT_TRUE(top.fieldByName(u"CODEGRPPRIVATE"_s).isNull());
    top.post();
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asString(), u"42"_s);
    EXPECT_EQ(top.fieldByName(u"CODEGRPPRIVATE"_s).asInteger(), 0);
}

TEST_P(TTableTest, DateTimeColumnsTakeThePlatformsText)
{
    TTable user(db(), components::TableListUser());
    // The same component serves two tables. Both names are changed while it is closed, and the
    // index must belong to the new table.
    user.setTableName(u"LISTACCESS"_s);
    user.setIndexName(u"LISTACCESS_DTIN"_s);
    user.open();
    const QDateTime moment(QDate(2024, 3, 9), QTime(7, 5, 4));
    user.append();
    user.fieldByName(u"NAME"_s).setAsString(u"Петров"_s);
    user.fieldByName(u"DATEIN"_s).setAsString(DateText(moment));
    user.fieldByName(u"TIMEIN"_s).setAsString(TimeText(moment));
    user.fieldByName(u"DTIN"_s).setAsString(DateTimeText(moment));
    // The refused text leaves the moment set on the line before, which is what the post then
    // stores.
    EXPECT_THROW(user.fieldByName(u"DTIN"_s).setAsString(u"вчера"_s), EDatabaseError);
    user.post();

    EXPECT_EQ(user.fieldByName(u"DTIN"_s).asDateTime(), moment);
    EXPECT_EQ(user.fieldByName(u"DTIN"_s).asString(), DateTimeText(moment));
    EXPECT_EQ(user.fieldByName(u"DATEIN"_s).asDateTime(), QDateTime(moment.date(), QTime(0, 0)));
    EXPECT_EQ(user.fieldByName(u"DATEIN"_s).asString(), DateText(moment)); // midnight reads as a date alone
    EXPECT_EQ(user.fieldByName(u"TIMEIN"_s).asString(), u"07:05:04"_s);

    // The protocol's index orders by the moment, not by the text.
    for (const QDateTime& m :
         {QDateTime(QDate(2023, 12, 31), QTime(23, 0)), QDateTime(QDate(2024, 3, 9), QTime(7, 5, 3))})
        user.appendRecord({u"x"_s, QVariant(), QVariant(), QVariant(), QVariant(), DateTimeText(m)});
    // As text 31.12.2023 would sort after 09.03.2024; ordered by moment it comes first.
    user.first();
    EXPECT_EQ(user.fieldByName(u"DTIN"_s).asDateTime().date(), QDate(2023, 12, 31));
    user.last();
    EXPECT_EQ(user.fieldByName(u"DTIN"_s).asDateTime(), moment);
    // A bound may be given as text or as a date and time. From the start of 2024 up to the moment
    // itself lie the rows of 07:05:03 and 07:05:04; the one of December is left out.
    user.setRange(DateTimeText(QDateTime(QDate(2024, 1, 1), QTime(0, 0))), moment);
    EXPECT_EQ(user.recordCount(), 2);
}

TEST_P(TTableTest, SwitchingTheUserComponentLeavesNoFieldsOfTheOtherTable)
{
    TTable user(db(), components::TableListUser());
    // Gives each field as name=label, with a minus at the end when it is hidden, so one comparison
    // covers the set of fields, their order and their display settings.
    const auto names = [&] {
        QStringList out;
        for (TField* f : user.fields())
            out << f->name() + u'=' + f->displayLabel() + (f->visible() ? QString() : u"-"_s);
        return out;
    };
    user.open();
    EXPECT_EQ(names(), (QStringList{u"NAME=NAME"_s, u"PSW=PSW"_s, u"MODEACCESS=MODEACCESS"_s, u"DATEIN=DATEIN"_s}));
    // These settings are there to be lost: this component builds its fields from the columns on
    // open and drops them on close, so after the return to LISTUSER the label is NAME again and
    // PSW is visible.
    user.fieldByName(u"NAME"_s).setDisplayLabel(u"Пользователь"_s);
    user.fieldByName(u"PSW"_s).setVisible(false);
    EXPECT_THROW(user.setTableName(u"LISTACCESS"_s), EDatabaseError); // only while closed

    user.close();
    EXPECT_EQ(user.findField(u"NAME"_s), nullptr);
    user.setTableName(u"LISTACCESS"_s);
    user.setIndexName(u"LISTACCESS_DTIN"_s);
    user.open();
    EXPECT_EQ(names(), (QStringList{u"NAME=NAME"_s, u"PSW=PSW"_s, u"MODEACCESS=MODEACCESS"_s, u"DATEIN=DATEIN"_s,
                                    u"TIMEIN=TIMEIN"_s, u"DTIN=DTIN"_s}));
    user.fieldByName(u"DTIN"_s).setDisplayLabel(u"Дата:Время"_s);

    user.close();
    user.setTableName(u"LISTUSER"_s);
    user.setIndexName(u"LISTUSER_NAME"_s);
    user.open();
    EXPECT_EQ(names(), (QStringList{u"NAME=NAME"_s, u"PSW=PSW"_s, u"MODEACCESS=MODEACCESS"_s, u"DATEIN=DATEIN"_s}));
    EXPECT_THROW(user.fieldByName(u"DTIN"_s), EDatabaseError);
}

TEST_P(TTableTest, NamesOutsideTheSchemaAreRefused)
{
    TTable t(db(), components::TableListUser());
    // A closed table takes any name; the check against the schema comes with open, before a
    // statement is built from the name.
    t.setTableName(u"LISTUSER; DROP TABLE LISTDOC"_s);
    EXPECT_THROW(t.open(), EDatabaseError);
    t.setTableName(u"LISTUSER"_s);
    // This index exists, but in another table, so a known name alone is not enough.
    t.setIndexName(u"LISTDOC_IDTHISFULL"_s);
    EXPECT_THROW(t.open(), EDatabaseError);
    EXPECT_FALSE(t.active());
    t.setIndexName(u"LISTUSER_NAME"_s);
    t.open();
    // On an open table the name of the index is checked at once, since no later open would do it.
    EXPECT_THROW(t.setIndexName(u"NAME) --"_s), EDatabaseError);
    // The count can only be read if LISTDOC still exists, which shows that the DROP inside the
    // table name was never run.
    EXPECT_EQ(count(u"LISTDOC"_s), 0);
}

TEST_P(TTableTest, ReadOnlyComponentRefusesChanges)
{
    TTable top(db(), components::TableTop());
    EXPECT_TRUE(top.readOnly());
    top.open();
    EXPECT_THROW(top.append(), EDatabaseError);
    EXPECT_THROW(top.edit(), EDatabaseError);
    // The mode is fixed while the table is open; it has to be closed first, as the lines below do.
    EXPECT_THROW(top.setReadOnly(false), EDatabaseError);
    top.close();
    top.setReadOnly(false);
    top.open();
    top.appendRecord({1, u"a"_s});
    EXPECT_EQ(count(u"LISTTOPIC"_s), 1);
}

TEST_P(TTableTest, DeleteMovesToTheNextRowOrToTheLastAndScrolls)
{
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    top.open();
    for (int code = 1; code <= 4; ++code)
        top.appendRecord({code, QString::number(code)});
    QStringList events;
    top.afterDelete = [&](TTable& t) { events << u"delete@"_s + t.fieldByName(u"CODE"_s).asString(); };
    top.afterScroll = [&](TTable& t) { events << u"scroll@"_s + t.fieldByName(u"CODE"_s).asString(); };

    top.findKey(2);
    // Drops the scroll that findKey has just raised, so the list holds only what the delete does.
    events.clear();
    top.deleteRecord();
    // By the time afterDelete runs the cursor is already on the next row, 3. A handler that needs
    // the deleted row must use beforeDelete.
    EXPECT_EQ(events, (QStringList{u"delete@3"_s, u"scroll@3"_s}));
    EXPECT_FALSE(top.eof());
    top.last();
    top.deleteRecord();
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 3);
    // No row follows the deleted 4, so the cursor falls back to 3 and reports eof; a loop that
    // deletes until eof therefore ends here and does not take row 3 as well.
    EXPECT_TRUE(top.eof());

    // The idiom of the deletion passes: delete the current row while the range is not empty.
    top.setRange(1, 3);
    // Rows 1 and 3 are left. Each delete makes another row of the range current, so the loop needs
    // no move of its own; a next here would skip rows.
    while (!top.isEmpty())
        top.deleteRecord();
    EXPECT_EQ(count(u"LISTTOPIC"_s), 0);
    EXPECT_THROW(top.deleteRecord(), EDatabaseError);
}

// What a delete reads to find the next current row tells whether that row ends the range, so that a
// navigator can offer only the moves that go somewhere.
TEST_P(TTableTest, ADeleteKnowsWhetherTheRowItMovesToEndsTheRange)
{
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    top.open();
    for (int code = 1; code <= 4; ++code)
        top.appendRecord({code, QString::number(code)});
    ASSERT_TRUE(top.findKey(3));
    top.deleteRecord(); // 1 2 [4]
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 4);
    EXPECT_TRUE(top.atRangeEnd());
    top.deleteRecord(); // 1 [2]
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 2);
    EXPECT_TRUE(top.atRangeEnd());
    EXPECT_FALSE(top.atRangeStart());
    top.deleteRecord(); // [1]
    EXPECT_TRUE(top.atRangeEnd());
    // A single row is both ends of the range at once.
    EXPECT_TRUE(top.atRangeStart());
    // atRangeStart was true before this attempt, while bof reports an attempt already made; the
    // row stays current either way.
    top.prior();
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 1);
    EXPECT_TRUE(top.bof());
}

TEST_P(TTableTest, AppendAndCancelRestoreThePosition)
{
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    top.open();
    top.appendRecord({1, u"a"_s});
    top.appendRecord({2, u"b"_s});
    top.first();
    int scrolls = 0;
    top.afterScroll = [&](TTable&) { ++scrolls; };
    top.append();
    EXPECT_EQ(top.state(), TableState::Insert);
    EXPECT_TRUE(top.fieldByName(u"CODE"_s).isNull());
    top.cancel();
    // One scroll for going to the empty new row and one for coming back.
    EXPECT_EQ(scrolls, 2);
    EXPECT_EQ(top.state(), TableState::Browse);
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 1);

    // An unmodified insert is dropped by a move; a modified one is posted, and the posted row is current.
    top.append();
    // The dropped insert began on row 1, so next goes on from there to row 2, and the edit below
    // renames b and not a.
    top.next();
    EXPECT_EQ(count(u"LISTTOPIC"_s), 2);
    top.edit();
    top.fieldByName(u"NAME"_s).setAsString(u"bb"_s);
    top.first();
    EXPECT_EQ(column(u"LISTTOPIC"_s, u"NAME"_s), (QStringList{u"a"_s, u"bb"_s}));
    top.append();
    top.fieldByName(u"CODE"_s).setAsInteger(0);
    top.post();
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 0);
    // Code 0 sorts before 1 and 2, so the posted row is number 1: its position comes from its key,
    // not from where the append began.
    EXPECT_EQ(top.recNo(), 1);
}

// The exclusive edit lock: of two programs that saw the lock free, only the first takes it.
TEST_P(TTableTest, ConditionalPostWritesOnlyWhatIsStillAsSeen)
{
    auto other = secondConnection();
    TTable mine(db(), components::TableDoc());
    TTable theirs(*other, components::TableDoc());
    for (TTable* t : {&mine, &theirs}) {
        t->setReadOnly(false);
        t->open();
    }
    mine.appendRecord({1, u"Приказ"_s, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                       QVariant(), QVariant(), QVariant(), MakeDocumentId(1, 1, 1, 1), QVariant(), QVariant(),
                       QVariant(), u""_s});
    // This cursor was opened while the table was still empty and does not see the new row without
    // a refresh.
    theirs.refresh();
    ASSERT_EQ(theirs.fieldByName(u"NAMEDOC"_s).asString(), u"Приказ"_s);

    // Both values are taken before either edit, because the field gives the new text once it has
    // been assigned.
    const QVariant seenByMe = mine.fieldByName(u"NAMEUSEREDIT"_s).value();
    const QVariant seenByThem = theirs.fieldByName(u"NAMEUSEREDIT"_s).value();
    int posts = 0;
    theirs.beforePost = [&](TTable&) { ++posts; };
    mine.edit();
    mine.fieldByName(u"NAMEUSEREDIT"_s).setAsString(u"Иванов"_s);
    theirs.edit();
    theirs.fieldByName(u"NAMEUSEREDIT"_s).setAsString(u"Петров"_s);
    EXPECT_TRUE(mine.postIf(u"NAMEUSEREDIT"_s, seenByMe));
    // The row is written only if the stored column still equals the value seen. It was empty for
    // both, but by now it holds Иванов, so the second post changes nothing and returns false.
    EXPECT_FALSE(theirs.postIf(u"NAMEUSEREDIT"_s, seenByThem));
    // beforePost runs for a refused post too, so a handler must not take the call as proof that
    // the row was written.
    EXPECT_EQ(posts, 1);
    // A refusal leaves the edit pending, which is why it is cancelled before the refresh.
    EXPECT_EQ(theirs.state(), TableState::Edit);
    EXPECT_EQ(column(u"LISTDOC"_s, u"NAMEUSEREDIT"_s), QStringList{u"Иванов"_s});
    theirs.cancel();
    theirs.refresh();
    EXPECT_EQ(theirs.fieldByName(u"NAMEUSEREDIT"_s).asString(), u"Иванов"_s);

    // Released by its holder against what it holds; a row deleted meanwhile is an error, not a refusal.
    mine.edit();
    mine.fieldByName(u"NAMEUSEREDIT"_s).setAsString(QString());
    EXPECT_TRUE(mine.postIf(u"NAMEUSEREDIT"_s, u"Иванов"_s));
    theirs.edit();
    theirs.fieldByName(u"NAMEUSEREDIT"_s).setAsString(u"Петров"_s);
    exec(u"DELETE FROM LISTDOC"_s);
    // False means that someone else changed the value; with the row gone there is nothing left to
    // compare, and the caller gets an exception.
    EXPECT_THROW(theirs.postIf(u"NAMEUSEREDIT"_s, u"Иванов"_s), EDatabaseError);
}

// An empty lock is empty however it is stored: a row added without NAMEUSEREDIT holds NULL, one written
// by the program holds ''. Whichever the two programs saw, exactly one of them takes the row.
TEST_P(TTableTest, ConditionalPostCountsANullTextAsEmpty)
{
    struct Case
    {
        const char* stored;
        const char* seenAs; // what the programs pass as the value they saw
    };
    // Each way of storing an empty lock is paired with each way of having seen it. In SQL a plain
    // comparison with NULL is never true, so without special care the first and third pairs or the
    // mixed ones would let nobody take the row.
    const Case cases[] = {{"NULL", "null"}, {"NULL", "empty"}, {"''", "null"}, {"''", "empty"}};
    auto other = secondConnection();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " seen as " + c.seenAs);
        // Runs at the start of each pass, not at the end, so the row of the last pass is still
        // there after the loop, held by Иванов.
        exec(u"DELETE FROM LISTDOC"_s);
        exec(
            u"INSERT INTO LISTDOC (CODE, NAMEDOC, IDTHISFULL, NAMEUSEREDIT) VALUES (1, 'x', '0001:0001:0001:00001:', "_s +
            QString::fromLatin1(c.stored) + u")"_s);
        TTable mine(db(), components::TableDoc());
        TTable theirs(*other, components::TableDoc());
        for (TTable* t : {&mine, &theirs}) {
            t->setReadOnly(false);
            t->open();
            ASSERT_TRUE(t->hasCurrentRow());
        }
        const QVariant seen = qstrcmp(c.seenAs, "null") == 0 ? QVariant() : QVariant(u""_s);
        mine.edit();
        mine.fieldByName(u"NAMEUSEREDIT"_s).setAsString(u"Иванов"_s);
        theirs.edit();
        theirs.fieldByName(u"NAMEUSEREDIT"_s).setAsString(u"Петров"_s);
        EXPECT_TRUE(mine.postIf(u"NAMEUSEREDIT"_s, seen));
        EXPECT_FALSE(theirs.postIf(u"NAMEUSEREDIT"_s, seen));
        EXPECT_EQ(column(u"LISTDOC"_s, u"NAMEUSEREDIT"_s), QStringList{u"Иванов"_s});
        theirs.cancel();
    }

    // A holder that is set is not matched by an empty expectation.
    TTable mine(db(), components::TableDoc());
    mine.setReadOnly(false);
    mine.open();
    mine.edit();
    // The field is emptied only in the pending edit. The condition looks at the stored value,
    // Иванов, and so both forms of empty fail; the second try is possible because the first
    // refusal left the table in Edit.
    mine.fieldByName(u"NAMEUSEREDIT"_s).setAsString(QString());
    EXPECT_FALSE(mine.postIf(u"NAMEUSEREDIT"_s, QVariant()));
    EXPECT_FALSE(mine.postIf(u"NAMEUSEREDIT"_s, u""_s));
    EXPECT_EQ(column(u"LISTDOC"_s, u"NAMEUSEREDIT"_s), QStringList{u"Иванов"_s});
}

TEST_P(TTableTest, PostIfEditingPostsOnlyPendingRows)
{
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    PostIfEditing(top); // closed: nothing
    top.open();
    top.appendRecord({1, u"a"_s});
    int posts = 0;
    top.beforePost = [&](TTable&) { ++posts; };
    // appendRecord has already posted its row, so the table is in Browse and the call must not
    // raise beforePost.
    PostIfEditing(top);
    EXPECT_EQ(posts, 0);
    top.edit();
    top.fieldByName(u"NAME"_s).setAsString(u"b"_s);
    PostIfEditing(top);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(top.state(), TableState::Browse);
    EXPECT_EQ(column(u"LISTTOPIC"_s, u"NAME"_s), QStringList{u"b"_s});
}

TEST_P(TTableTest, SwitchingTheIndexWhileOpenKeepsTheRowAndDropsTheRange)
{
    TTable doc(db(), components::TableDoc());
    doc.setReadOnly(false);
    doc.open();
    // Each triple is the third part of the key, the code and the name to search by. By key the
    // first row is Я, by name it is the last, so the two indexes order the rows differently.
    for (auto [sub, code, name] : {std::tuple{1, 10, u"Я"_s}, {1, 20, u"Б"_s}, {2, 10, u"А"_s}}) {
        doc.append();
        doc.fieldByName(u"CODE"_s).setAsInteger(code);
        doc.fieldByName(u"NAMEDOCFIND"_s).setAsString(name);
        doc.fieldByName(u"IDTHISFULL"_s).setAsString(MakeDocumentId(1, 1, sub, code));
        doc.post();
    }
    doc.setRange(MakeDocumentId(1, 1, 1, 0), MakeDocumentId(1, 1, 1, 99999));
    EXPECT_EQ(doc.recordCount(), 2);
    // Takes the row that is first in the old order and last in the new one: a switch that went to
    // the first row would show А and not Я.
    doc.findKey(MakeDocumentId(1, 1, 1, 10));
    int scrolls = 0;
    doc.afterScroll = [&](TTable&) { ++scrolls; };
    doc.setIndexName(u"LISTDOC_NAMEDOCFIND"_s);
    EXPECT_EQ(scrolls, 0);
    // The bounds were keys of the old index and mean nothing in the new one, so the range goes and
    // the walk below sees all three rows, including the one that was outside.
    EXPECT_FALSE(doc.hasRange());
    EXPECT_EQ(doc.fieldByName(u"NAMEDOCFIND"_s).asString(), u"Я"_s);
    EXPECT_EQ(walk(doc, u"NAMEDOCFIND"_s), (QStringList{u"А"_s, u"Б"_s, u"Я"_s}));
    EXPECT_TRUE(doc.findKey(u"Б"_s));
}

TEST_P(TTableTest, RefreshSeesOtherProgramsAndEmptyTableClears)
{
    TTable now(db(), components::TableUserNow());
    now.open();
    now.appendRecord({u"Иванов"_s});
    auto other = secondConnection();
    {
        TTable theirs(*other, components::TableUserNow());
        theirs.open();
        theirs.appendRecord({u"Абрамов"_s});
        EXPECT_TRUE(theirs.findKey(u"Иванов"_s));
        theirs.deleteRecord();
    }
    EXPECT_EQ(now.fieldByName(u"NAME"_s).asString(), u"Иванов"_s); // not re-read yet
    now.refresh();
    // The current row was deleted by the other program, so the refresh settles on the row that is
    // left instead of showing a row that no longer exists.
    EXPECT_EQ(now.fieldByName(u"NAME"_s).asString(), u"Абрамов"_s);
    EXPECT_EQ(now.recordCount(), 1);
    // Deletes the stored rows, not just those the cursor holds, as the count below reads from the
    // database.
    now.emptyTable();
    EXPECT_TRUE(now.isEmpty());
    EXPECT_EQ(count(u"USERSNOW"_s), 0);
}

TEST_P(TTableTest, FieldsOfAClosedFixedComponentReadNull)
{
    TTable top(db(), components::TableTop());
    // The fields of this component are fixed: they exist before open, with their labels and
    // visibility, and read as NULL, here 0.
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 0);
    EXPECT_EQ(top.fieldByName(u"CODE"_s).displayLabel(), u"Nп/п"_s);
    EXPECT_TRUE(top.fieldByName(u"CODE"_s).readOnly());
    EXPECT_FALSE(top.fieldByName(u"CODEGRPPRIVATE"_s).visible());
    EXPECT_THROW(top.first(), EDatabaseError);

    // Fixed fields keep what the program set on them while closed, across open and close.
    TField& priv = top.fieldByName(u"CODEGRPPRIVATE"_s);
    priv.setVisible(true);
    top.open();
    top.close();
    top.open();
    // Compares addresses: a reference to a fixed field taken while the table was closed stays good
    // across open and close, unlike the fields that ListUser builds anew.
    EXPECT_EQ(&top.fieldByName(u"CODEGRPPRIVATE"_s), &priv);
    EXPECT_TRUE(priv.visible());
    // Goes back to what the component declares, hidden and labelled Приват., not to the column's
    // bare name.
    priv.resetDisplay();
    EXPECT_FALSE(priv.visible());
    EXPECT_EQ(priv.displayLabel(), u"Приват."_s);
}

TEST_P(TTableTest, WriteTransactionExcludesOtherWritersAndRollsBack)
{
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    top.open();
    auto other = secondConnection();
    {
        // The block ends without a commit, so the destructor rolls back the row added inside it.
        VeltDatabase::WriteTransaction transaction(db());
        top.appendRecord({1, u"в транзакции"_s});
        QSqlQuery probe(other->sql());
        if (isSqlite()) {
            // Another writer is locked out (checked on a connection that does not wait).
            QSqlDatabase quick = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"quick"_s);
            quick.setDatabaseName(m_settings.sqlitePath);
            // With no waiting the refusal comes at once; otherwise the connection would wait for a
            // lock that this same thread holds and cannot release meanwhile.
            quick.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=0"_s);
            ASSERT_TRUE(quick.open());
            QSqlQuery q(quick);
            EXPECT_FALSE(q.exec(u"BEGIN IMMEDIATE"_s));
            q.finish();
            quick.close();
        } else {
            // The number has to be the one the write transaction locks. With any other the probe
            // would get its lock and return true. The try form answers without waiting.
            ASSERT_TRUE(probe.exec(u"SELECT pg_try_advisory_lock(1447382100)"_s) && probe.next());
            EXPECT_FALSE(probe.value(0).toBool());
        }
        // A second transaction on the same connection is refused rather than joined to the first.
        EXPECT_THROW(VeltDatabase::WriteTransaction nested(db()), EDatabaseError);
    }
    // Must wait until the connection object and its query are out of scope, as Qt warns about a
    // connection still in use. On PostgreSQL the name was never added and the call does nothing.
    QSqlDatabase::removeDatabase(u"quick"_s);
    // The cursor still holds the row that was rolled back, so it is read again before the next
    // append.
    top.refresh();
    EXPECT_EQ(count(u"LISTTOPIC"_s), 0);
    {
        VeltDatabase::WriteTransaction transaction(db());
        top.appendRecord({2, u"сохранено"_s});
        transaction.commit();
    }
    EXPECT_EQ(column(u"LISTTOPIC"_s, u"NAME"_s), QStringList{u"сохранено"_s});
}

// The server goes away under a pending edit: PostgreSQL loses the connection, and on SQLite another
// program takes the table away.
TEST_P(TTableTest, DatabaseFailureReachesTheCallerAndTheEditStays)
{
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    top.open();
    top.appendRecord({1, u"a"_s});
    top.edit();
    top.fieldByName(u"NAME"_s).setAsString(u"b"_s);
    {
        // On PostgreSQL this connection ends every other session of the database and spares its
        // own, so the session of db() is cut while the edit is pending.
        auto other = secondConnection();
        QSqlQuery query(other->sql());
        if (isSqlite())
            ASSERT_TRUE(query.exec(u"DROP TABLE LISTTOPIC"_s)) << query.lastError().text().toStdString();
        else
            ASSERT_TRUE(query.exec(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                   "WHERE datname = current_database() AND pid <> pg_backend_pid()"_s));
    }
    EXPECT_THROW(top.post(), EDatabaseError);
    // The failure is treated like a refusal: the table stays in Edit and the typed text is not
    // lost.
    EXPECT_EQ(top.state(), TableState::Edit);
    EXPECT_EQ(top.fieldByName(u"NAME"_s).asString(), u"b"_s);
    EXPECT_THROW(top.refresh(), EDatabaseError);
}

TEST_P(TTableTest, PostingARowThatAnotherProgramDeletedIsAnError)
{
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    top.open();
    top.appendRecord({1, u"a"_s});
    top.edit();
    top.fieldByName(u"NAME"_s).setAsString(u"b"_s);
    secondConnection()->exec(u"DELETE FROM LISTTOPIC"_s);
    // An update that finds no row is not taken for success, which would lose the typed name
    // without a word.
    EXPECT_THROW(top.post(), EDatabaseError);
    EXPECT_EQ(top.state(), TableState::Edit);
    EXPECT_EQ(count(u"LISTTOPIC"_s), 0);
    top.cancel();
    top.refresh();
    EXPECT_TRUE(top.isEmpty());
}

// A refresh that finds the current row as it was is no move: what hangs on the row is not asked
// to post its pending rows. One that finds it changed is, before the row is taken.
TEST_P(TTableTest, ARefreshIsAMoveOnlyWhenTheCurrentRowChanged)
{
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    top.open();
    top.appendRecord({1, u"a"_s});
    QStringList seen;
    // The hook notes the name that the cursor shows when it is called. It must be the old a, since
    // pending rows that hang on the current one have to be posted while that row is still in
    // place.
    top.beforeScroll = [&](TTable& table) { seen << table.fieldByName(u"NAME"_s).asString(); };
    top.refresh();
    EXPECT_TRUE(seen.isEmpty());
    secondConnection()->exec(u"UPDATE LISTTOPIC SET NAME = 'b'"_s);
    top.refresh();
    EXPECT_EQ(seen, QStringList{u"a"_s});
    EXPECT_EQ(top.fieldByName(u"NAME"_s).asString(), u"b"_s);
}

// Runs each case once on each engine, so an expectation must hold for both or branch on isSqlite.
INSTANTIATE_TEST_SUITE_P(Backends, TTableTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         velt_test::backendName);

} // namespace
