// Statements written along a post or a delete of a table component land with its row or not at
// all, and belong to that one write only.

#include "db/components.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/ttable.h"
#include "db_fixture.h"
#include "util/__Str.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;
using velt_test::Backend;

namespace {

// Checks that a callback handed to writeAlong runs inside the transaction of the next post or
// delete, so its own inserts commit or roll back with the row. Each test starts from one stored
// LISTDOC row, named Акт, and uses LISTTOPIC rows as the statements written along. Results are
// read through a second connection, so uncommitted work cannot pass for stored data.
class TTableWriteAlongTest : public velt_test::DbTest
{
protected:
    void SetUp() override
    {
        velt_test::DbTest::SetUp();
        // A fatal failure or a skip in the base SetUp only returns from that function, so without
        // this check the insert below would still run.
        if (HasFatalFailure() || IsSkipped())
            return;
        TTable doc(db(), components::TableDoc());
        doc.setReadOnly(false);
        doc.open();
        doc.append();
        doc.fieldByName(u"CODE"_s).setAsInteger(1);
        doc.fieldByName(u"NAMEDOC"_s).setAsString(u"Акт"_s);
        doc.fieldByName(u"IDTHISFULL"_s).setAsString(MakeDocumentId(1, 1, 1, 1));
        doc.post();
    }

    // Read by another program: what was committed.
    QStringList committed()
    {
        std::unique_ptr<VeltDatabase> other = secondConnection();
        QSqlQuery query(other->sql());
        EXPECT_TRUE(query.exec(u"SELECT NAMEDOC FROM LISTDOC UNION ALL SELECT NAME FROM LISTTOPIC"_s));
        QStringList out;
        while (query.next())
            out << query.value(0).toString().trimmed();
        // The UNION ALL has no ORDER BY, so sorting makes the lists comparable on both backends.
        out.sort();
        return out;
    }

    // Inserts through db(), the connection the table component writes on. That puts the row in the
    // same transaction; on another connection a rollback of the post would not remove it.
    void addTopic(const QString& name)
    {
        QSqlQuery insert(db().sql());
        db().prepare(insert, u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (1, ?)"_s);
        insert.addBindValue(name);
        db().execute(insert);
    }
};

TEST_P(TTableWriteAlongTest, APostAndItsStatementsLandTogetherOrNotAtAll)
{
    TTable doc(db(), components::TableDoc());
    doc.setReadOnly(false);
    doc.open();
    ASSERT_TRUE(doc.hasCurrentRow());
    const int name = doc.fieldByName(u"NAMEDOC"_s).index();

    doc.edit();
    doc.fieldByName(u"NAMEDOC"_s).setAsString(u"Акт сверки"_s);
    // Registered here but run by post(), once the row's new values are known.
    doc.writeAlong([&](const TRow& written) {
        EXPECT_TRUE(db().inTransaction());
        EXPECT_EQ(written.values.value(name).toString().trimmed(), u"Акт сверки"_s);
        addTopic(u"с актом"_s);
        // Thrown after the topic insert, so the rollback has both the update and the insert to
        // undo.
        throw EDatabaseError(u"refused"_s);
    });
    EXPECT_THROW(doc.post(), EDatabaseError);
    EXPECT_EQ(committed(), QStringList{u"Акт"_s});
    // Still being edited, with what was typed.
    EXPECT_EQ(doc.state(), TableState::Edit);
    EXPECT_EQ(doc.fieldByName(u"NAMEDOC"_s).asString().trimmed(), u"Акт сверки"_s);

    // The statements were for that write: the next post runs none of them.
    doc.post();
    EXPECT_EQ(committed(), QStringList{u"Акт сверки"_s});

    doc.edit();
    doc.fieldByName(u"NAMEDOC"_s).setAsString(u"Акт сверки за год"_s);
    doc.writeAlong([&](const TRow&) { addTopic(u"с актом"_s); });
    doc.post();
    EXPECT_EQ(committed(), (QStringList{u"Акт сверки за год"_s, u"с актом"_s}));
    EXPECT_FALSE(db().inTransaction());
}

TEST_P(TTableWriteAlongTest, ADeleteAndItsStatementsLandTogetherOrNotAtAll)
{
    TTable doc(db(), components::TableDoc());
    doc.setReadOnly(false);
    doc.open();
    qint64 seen = 0;
    // deleteRecord() runs this handler, which registers the callback for that same delete.
    doc.beforeDelete = [&](TTable& table) {
        table.writeAlong([&](const TRow& gone) {
            seen = gone.id;
            addTopic(u"удалённый"_s);
            throw EDatabaseError(u"refused"_s);
        });
    };
    EXPECT_THROW(doc.deleteRecord(), EDatabaseError);
    // The refused delete leaves the row current, so its id can still be compared with the one the
    // callback received.
    EXPECT_EQ(seen, doc.currentRow()->id);
    EXPECT_EQ(committed(), QStringList{u"Акт"_s});

    doc.beforeDelete = [&](TTable& table) { table.writeAlong([&](const TRow&) { addTopic(u"удалённый"_s); }); };
    doc.deleteRecord();
    EXPECT_EQ(committed(), QStringList{u"удалённый"_s});
    EXPECT_FALSE(doc.hasCurrentRow());
}

// A row another program deleted first is not deleted by this one: its statements do not run.
TEST_P(TTableWriteAlongTest, ADeleteOfARowDeletedElsewhereWritesNothingAlong)
{
    TTable doc(db(), components::TableDoc());
    doc.setReadOnly(false);
    doc.open();
    // Deleted after open(), so doc still holds the row as current although the database no longer
    // has it.
    secondConnection()->exec(u"DELETE FROM LISTDOC"_s);
    bool ran = false;
    doc.beforeDelete = [&](TTable& table) { table.writeAlong([&](const TRow&) { ran = true; }); };
    doc.deleteRecord();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(doc.hasCurrentRow());
}

INSTANTIATE_TEST_SUITE_P(Backends, TTableWriteAlongTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         velt_test::backendName);

} // namespace
