// The row a table component holds after its post is the row the database stored, although the
// post sends one statement and reads nothing back: an insert keeps the values it wrote, an update
// takes the whole row from its own statement.

#include "db/components.h"
#include "db/connection.h"
#include "db/schema.h"
#include "db/ttable.h"
#include "db_fixture.h"
#include "util/__Str.h"

#include <QRegularExpression>
#include <QSqlQuery>

using namespace Qt::StringLiterals;
using velt_test::Backend;

namespace {

class TTableWrittenRowsTest : public velt_test::DbTest
{
protected:
    quint64 executed() { return db().statementCounts().executed; }

    // The row as another program reads it now.
    std::optional<TRow> storedRow(const QString& id)
    {
        std::unique_ptr<VeltDatabase> other = secondConnection();
        TTable doc(*other, components::TableDoc());
        doc.open();
        if (!doc.findKey(id))
            return std::nullopt;
        return doc.currentRow();
    }

    static void expectSameRow(const TTable& shown, const TRow& stored)
    {
        const std::optional<TRow> row = shown.currentRow();
        ASSERT_TRUE(row);
        EXPECT_EQ(row->id, stored.id);
        ASSERT_EQ(row->values.size(), stored.values.size());
        for (qsizetype i = 0; i < stored.values.size(); ++i) {
            const QString name = shown.fieldAt(int(i))->name();
            EXPECT_EQ(row->values[i].isNull(), stored.values[i].isNull()) << name.toStdString();
            EXPECT_EQ(row->values[i], stored.values[i]) << name.toStdString();
        }
    }
};

TEST_P(TTableWrittenRowsTest, AnInsertedRowIsTheStoredRowWithOneStatement)
{
    TTable doc(db(), components::TableDoc());
    doc.setReadOnly(false);
    doc.open();
    const QString id = MakeDocumentId(1, 1, 1, 7);
    doc.append();
    doc.fieldByName(u"CODE"_s).setAsInteger(7);
    doc.fieldByName(u"NAMEDOC"_s).setAsString(u"  Акт сверки  "_s);
    doc.fieldByName(u"NAMEFILE"_s).setAsString(QString());           // empty text, which is not a null
    doc.fieldByName(u"NETCOMPREG"_s).setAsString(QString(40, u'Ж')); // longer than the column
    doc.fieldByName(u"CREATOR"_s).setAsString(u"Ёлкин №5"_s);
    doc.fieldByName(u"DATEREG"_s).setAsDateTime(QDateTime(QDate(2026, 12, 21), QTime(14, 5, 9, 123)));
    doc.fieldByName(u"CODEGRPPRIVATE"_s).setAsString(u" 12 "_s);
    doc.fieldByName(u"IDTHISFULL"_s).setAsString(id);
    doc.fieldByName(u"LABELSPEC"_s).setAsInteger(0);
    // NAMEUSEREDIT, NAMEDOCFIND and the classification stay unwritten: null.
    const quint64 before = executed();
    doc.post();
    EXPECT_EQ(executed() - before, 1u) << "the insert alone, no read of the row after it";

    const std::optional<TRow> stored = storedRow(id);
    ASSERT_TRUE(stored);
    expectSameRow(doc, *stored);
    EXPECT_EQ(doc.fieldByName(u"NETCOMPREG"_s).asString(), QString(32, u'Ж'));
    EXPECT_TRUE(doc.fieldByName(u"NAMEUSEREDIT"_s).isNull());
    EXPECT_FALSE(doc.fieldByName(u"NAMEFILE"_s).isNull());

    // A row of one written column and nulls is stored and shown alike too.
    doc.append();
    doc.fieldByName(u"CODE"_s).setAsInteger(8);
    doc.post();
    std::unique_ptr<VeltDatabase> other = secondConnection();
    TTable fresh(*other, components::TableDoc());
    fresh.open();
    ASSERT_TRUE(fresh.findKey(QVariant()));
    ASSERT_TRUE(fresh.currentRow());
    expectSameRow(doc, *fresh.currentRow());
}

TEST_P(TTableWrittenRowsTest, AnUpdatedRowShowsWhatAnotherProgramChangedInTheColumnsLeftAlone)
{
    TTable doc(db(), components::TableDoc());
    doc.setReadOnly(false);
    doc.open();
    const QString id = MakeDocumentId(1, 1, 1, 1);
    doc.append();
    doc.fieldByName(u"CODE"_s).setAsInteger(1);
    doc.fieldByName(u"NAMEDOC"_s).setAsString(u"Первый"_s);
    doc.fieldByName(u"NETCOMPREG"_s).setAsString(u"BUH1"_s);
    doc.fieldByName(u"IDTHISFULL"_s).setAsString(id);
    doc.post();
    {
        std::unique_ptr<VeltDatabase> other = secondConnection();
        QSqlQuery query(other->sql());
        ASSERT_TRUE(query.exec(u"UPDATE LISTDOC SET NETCOMPREG = 'BUH2', LABELSPEC = 3 WHERE CODE = 1"_s));
    }
    doc.edit();
    doc.fieldByName(u"NAMEDOC"_s).setAsString(u"Второй"_s);
    const quint64 before = executed();
    doc.post();
    EXPECT_EQ(executed() - before, 1u) << "the update hands back its row";
    EXPECT_EQ(doc.fieldByName(u"NAMEDOC"_s).asString(), u"Второй"_s);
    EXPECT_EQ(doc.fieldByName(u"NETCOMPREG"_s).asString(), u"BUH2"_s);
    EXPECT_EQ(doc.fieldByName(u"LABELSPEC"_s).asInteger(), 3);
    const std::optional<TRow> stored = storedRow(id);
    ASSERT_TRUE(stored);
    expectSameRow(doc, *stored);

    // A conditional post that finds the row changed writes nothing and leaves the row in edit.
    doc.edit();
    doc.fieldByName(u"NAMEUSEREDIT"_s).setAsString(u"Петров"_s);
    EXPECT_FALSE(doc.postIf(u"NETCOMPREG"_s, u"BUH1"_s));
    EXPECT_EQ(doc.state(), TableState::Edit);
    doc.cancel();
    EXPECT_EQ(column(u"LISTDOC"_s, u"NAMEUSEREDIT"_s), QStringList{QString()});
}

// A field set to the value it was read with is not written, and a guarded field is written only over
// the value read: what another program stored in them meanwhile stays, in the one statement of the
// post.
TEST_P(TTableWrittenRowsTest, APostKeepsWhatAnotherProgramStoredInFieldsItDidNotChange)
{
    TTable doc(db(), components::TableDoc());
    doc.setReadOnly(false);
    doc.setGuardedFields({u"NAMEUSEREDIT"_s});
    doc.open();
    doc.append();
    doc.fieldByName(u"CODE"_s).setAsInteger(1);
    doc.fieldByName(u"NAMEDOC"_s).setAsString(u"Первый"_s);
    doc.fieldByName(u"IDTHISFULL"_s).setAsString(MakeDocumentId(1, 1, 1, 1));
    doc.post();
    {
        std::unique_ptr<VeltDatabase> other = secondConnection();
        QSqlQuery query(other->sql());
        ASSERT_TRUE(query.exec(u"UPDATE LISTDOC SET NETCOMPREG = 'BUH2', NAMEUSEREDIT = 'Иванов' WHERE CODE = 1"_s));
    }
    doc.edit();
    doc.fieldByName(u"NAMEDOC"_s).setAsString(u"Второй"_s);
    doc.fieldByName(u"NETCOMPREG"_s).setAsString(QString()); // as read: not written
    doc.fieldByName(u"NAMEUSEREDIT"_s).setAsString(u"Петров"_s); // over a stale copy: kept as stored
    EXPECT_FALSE(doc.fieldModified(doc.fieldByName(u"NETCOMPREG"_s)));
    EXPECT_TRUE(doc.fieldModified(doc.fieldByName(u"NAMEUSEREDIT"_s)));
    const quint64 before = executed();
    doc.post();
    EXPECT_EQ(executed() - before, 1u);
    EXPECT_EQ(column(u"LISTDOC"_s, u"NAMEDOC"_s), QStringList{u"Второй"_s});
    EXPECT_EQ(column(u"LISTDOC"_s, u"NETCOMPREG"_s), QStringList{u"BUH2"_s});
    EXPECT_EQ(column(u"LISTDOC"_s, u"NAMEUSEREDIT"_s), QStringList{u"Иванов"_s});
    EXPECT_EQ(doc.fieldByName(u"NAMEUSEREDIT"_s).asString(), u"Иванов"_s);

    // Over the value read, the guarded field is written.
    doc.edit();
    doc.fieldByName(u"NAMEUSEREDIT"_s).setAsString(QString());
    doc.post();
    EXPECT_EQ(column(u"LISTDOC"_s, u"NAMEUSEREDIT"_s), QStringList{QString()});

    // A value typed and typed back is no change: a move cancels the edit instead of posting it.
    doc.edit();
    doc.fieldByName(u"NAMEDOC"_s).setAsString(u"Третий"_s);
    doc.fieldByName(u"NAMEDOC"_s).setAsString(u"Второй"_s);
    EXPECT_FALSE(doc.modified());
    doc.cancel();
}

// An insert keeps the values it wrote as its row, which holds only while the engine fills in
// nothing but the row id: no column has a default, and no trigger changes a row.
TEST_P(TTableWrittenRowsTest, TheEngineFillsNoColumnButTheRowId)
{
    QSqlQuery query(db().sql());
    for (const schema::TableDef& table : schema::tables()) {
        if (isSqlite()) {
            ASSERT_TRUE(query.exec(u"SELECT name, dflt_value FROM pragma_table_info('%1')"_s.arg(table.name)));
            int columns = 0;
            while (query.next()) {
                ++columns;
                EXPECT_TRUE(query.isNull(1))
                    << table.name.toStdString() << "." << query.value(0).toString().toStdString();
            }
            EXPECT_EQ(columns, table.columns.size() + 1) << table.name.toStdString();
        } else {
            ASSERT_TRUE(query.exec(u"SELECT column_name FROM information_schema.columns WHERE table_schema = "
                                   u"current_schema() AND lower(table_name) = lower('%1') AND (column_default IS NOT "
                                   u"NULL OR is_generated <> 'NEVER' OR (is_identity = 'YES' AND lower(column_name) "
                                   u"<> lower('%2')))"_s.arg(table.name, schema::kRowIdColumn)));
            while (query.next())
                ADD_FAILURE() << table.name.toStdString() << "." << query.value(0).toString().toStdString();
        }
    }
    if (isSqlite()) {
        // The event triggers only append to the event table.
        const QRegularExpression eventOnly(
            u"BEGIN INSERT INTO %1 \\(NAME\\) VALUES \\('\\w+'\\); END$"_s.arg(schema::kEventTable));
        // The full-text index's trigger drops a document's text with it, from its own tables only.
        const QRegularExpression fullTextOnly(
            u"AFTER DELETE ON LISTDOC BEGIN DELETE FROM DOCTEXT WHERE DOCID = old.VELT_ID; DELETE FROM DOCTEXT_FTS WHERE "
            u"rowid = old.VELT_ID; END$"_s);
        ASSERT_TRUE(query.exec(u"SELECT name, sql FROM sqlite_master WHERE type = 'trigger'"_s));
        int triggers = 0;
        while (query.next()) {
            ++triggers;
            EXPECT_TRUE(eventOnly.match(query.value(1).toString()).hasMatch() ||
                        (query.value(0).toString() == u"DOCTEXT_LISTDOC_DELETE"_s &&
                         fullTextOnly.match(query.value(1).toString()).hasMatch()))
                << query.value(0).toString().toStdString();
        }
        EXPECT_GT(triggers, 0);
    } else {
        // Only a trigger before the write could change the row it stores.
        ASSERT_TRUE(query.exec(u"SELECT trigger_name FROM information_schema.triggers WHERE trigger_schema = "
                               u"current_schema() AND action_timing <> 'AFTER'"_s));
        while (query.next())
            ADD_FAILURE() << query.value(0).toString().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, TTableWrittenRowsTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         velt_test::backendName);

} // namespace
