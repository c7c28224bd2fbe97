// What the table component sends to the database: statements prepared once and reused, and steps
// past either end of a range that ask nothing.

#include "db/components.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/ttable.h"
#include "db/ttablemodel.h"
#include "db_fixture.h"
#include "util/__Str.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;
using velt_test::Backend;

namespace {

// Measures how many statements a connection prepares and executes while table components move over
// its rows. The tests fill topics and groups, bring a component to a known state, take a counter
// reading, make the moves and compare the difference, so whatever happens before the reading is
// not counted. The counters belong to the connection, so components sharing it add to the same
// totals. Later tests attach a grid model to see which reads it adds to those of its component,
// and compare opening on a key with an open followed by a find.
class TTableStatementsTest : public velt_test::DbTest
{
protected:
    // Codes run from 1 to n without gaps, so a row's CODE is also its position in code order,
    // which the expectations below rely on. n must be at least 1: for 0 the recursive form still
    // yields its starting row, while generate_series yields none.
    void addTopics(int n)
    {
        if (isSqlite())
            exec(u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                 "INSERT INTO LISTTOPIC (CODE, NAME) SELECT x, 'Раздел ' || x FROM c"_s.arg(n));
        else
            exec(u"INSERT INTO LISTTOPIC (CODE, NAME) SELECT x, 'Раздел ' || x FROM generate_series(1, %1) x"_s.arg(n));
    }

    // CODE restarts at 1 for each topic, so groups of different topics share codes and only IDTHIS
    // tells them apart. That is why the tests select a topic's groups by a range of IDTHIS.
    void addGroups(int topic, int n)
    {
        for (int g = 1; g <= n; ++g)
            exec(u"INSERT INTO LISTGROUP (CODE, NAME, CODETOPIC, IDTHIS) VALUES (%1, 'Группа %1', %2, '%3')"_s.arg(g)
                     .arg(topic)
                     .arg(MakeGroupId(topic, g)));
    }

    // Running totals of the connection: one reading means nothing alone, only the difference
    // between two.
    quint64 prepared() { return db().statementCounts().prepared; }
    quint64 executed() { return db().statementCounts().executed; }
};

TEST_P(TTableStatementsTest, AStatementIsPreparedOnceAndThenOnlyExecuted)
{
    addTopics(30);
    for (int t = 1; t <= 3; ++t)
        addGroups(t, 4);
    TTable top(db(), components::TableTop());
    TTable grp(db(), components::TableGrp());
    top.open();
    grp.open();
    // The first round prepares what the moves need; the rounds after it prepare nothing more.
    const auto round = [&](int code) {
        // A failed ASSERT here leaves the lambda only, not the test. The code must be a topic that
        // has groups, 1 to 3, and code + 10 must not pass the 30 topics.
        ASSERT_TRUE(top.findKey(code));
        // Groups are numbered from 1, so the bounds 0 and 9999 enclose the topic's four groups and
        // the range starts on group 1.
        grp.setRange(MakeGroupId(code, 0), MakeGroupId(code, 9999));
        EXPECT_EQ(grp.fieldByName(u"IDTHIS"_s).asString(), MakeGroupId(code, 1));
        grp.next();
        EXPECT_EQ(grp.fieldByName(u"IDTHIS"_s).asString(), MakeGroupId(code, 2));
        top.findNearest(u"%1"_s.arg(code + 10));
        EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), code + 10);
    };
    round(1);
    const quint64 preparedAfterFirst = prepared();
    // The statements both components hold; an unchanged sum after more rounds shows that they
    // don't pile up with each new value.
    const int kept = top.preparedStatements() + grp.preparedStatements();
    const quint64 executedBefore = executed();
    round(2);
    round(3);
    EXPECT_EQ(prepared(), preparedAfterFirst);
    EXPECT_EQ(top.preparedStatements() + grp.preparedStatements(), kept);
    // Each find, range and nearest find is one statement; the step inside the window none.
    EXPECT_EQ(executed() - executedBefore, 6u);
    // A value bound before does not linger: a key that is not there is not found.
    EXPECT_FALSE(top.findKey(999));
    // The failed find leaves the component where round 3 put it: 3 + 10 = 13.
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 13);
}

TEST_P(TTableStatementsTest, PostsOfTheSameFieldsReuseTheirStatement)
{
    addTopics(3);
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    top.open();
    // Steps on after the post, so successive calls rename topics 1, 2 and 3.
    const auto rename = [&](const QString& name) {
        top.edit();
        top.fieldByName(u"NAME"_s).setAsString(name);
        top.post();
        top.next();
    };
    rename(u"Первый"_s);
    // Read after the first rename, which has already prepared the update and the step; the two
    // that follow must add nothing.
    const quint64 before = prepared();
    rename(u"Второй"_s);
    rename(u"Третий"_s);
    EXPECT_EQ(prepared(), before);
    EXPECT_EQ(column(u"LISTTOPIC"_s, u"NAME"_s), (QStringList{u"Первый"_s, u"Второй"_s, u"Третий"_s}));
}

TEST_P(TTableStatementsTest, StepsPastEitherEndAskNothing)
{
    // 5 rows fit in the first read; 150 need the component to read on as it steps.
    for (const int rows : {5, 150}) {
        SCOPED_TRACE(rows);
        // Without this the 5 rows of the first pass would still be there in the second, which
        // expects 150 in all.
        exec(u"DELETE FROM LISTTOPIC"_s);
        addTopics(rows);
        TTable top(db(), components::TableTop());
        top.open();
        // The open already stands on the first row, hence 1. With 5 rows, four steps land on a row
        // and the fifth sets eof while the component stays on row 5.
        int seen = 1;
        while (true) {
            top.next();
            if (top.eof())
                break;
            ++seen;
        }
        EXPECT_EQ(seen, rows);
        EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), rows);
        // Taken once the end is known, so the reads made on the way there don't count.
        const quint64 atEnd = executed();
        for (int i = 0; i < 3; ++i) {
            top.next();
            EXPECT_TRUE(top.eof());
        }
        EXPECT_EQ(executed(), atEnd);
        EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), rows);

        top.first();
        // Taken after first(), whose own read may count; only the steps before the start are
        // measured.
        const quint64 atStart = executed();
        top.prior();
        top.prior();
        EXPECT_TRUE(top.bof());
        EXPECT_EQ(executed(), atStart);
        top.last();
        const quint64 atLast = executed();
        top.next();
        EXPECT_TRUE(top.eof());
        EXPECT_EQ(executed(), atLast);
    }
}

TEST_P(TTableStatementsTest, ARowAddedByAnotherProgramIsSteppedOntoAfterARefresh)
{
    addTopics(3);
    TTable top(db(), components::TableTop());
    top.open();
    // The component must have met the end before the other connection adds its row, or the step
    // would have no remembered end to rely on.
    top.last();
    top.next();
    EXPECT_TRUE(top.eof());
    auto other = secondConnection();
    other->exec(u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (4, 'Раздел 4')"_s);
    top.next();
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 3); // not re-read yet, as the tables always were
    top.refresh();
    top.next();
    EXPECT_FALSE(top.eof());
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 4);
}

TEST_P(TTableStatementsTest, StatementsAreMadeAnewAfterAReconnect)
{
    addTopics(3);
    TTable top(db(), components::TableTop());
    top.open();
    ASSERT_TRUE(top.findKey(2));
    EXPECT_GT(top.preparedStatements(), 0);
    QString error;
    ASSERT_TRUE(db().reconnect(&error)) << error.toStdString();
    EXPECT_EQ(top.preparedStatements(), 0);
    const quint64 before = prepared();
    ASSERT_TRUE(top.findKey(3));
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 3);
    // One more, for the find: the statement of the earlier open is not prepared again until
    // something needs it.
    EXPECT_EQ(prepared(), before + 1);
}

TEST_P(TTableStatementsTest, AComponentMayOutliveItsConnection)
{
    addTopics(2);
    auto other = secondConnection();
    auto top = std::make_unique<TTable>(*other, components::TableTop());
    top->open();
    ASSERT_TRUE(top->findKey(2));
    // The order matters: left to the end of the scope, the component, declared later, would be
    // destroyed before its connection.
    other.reset();
    top.reset(); // nothing left to free, and no connection to free it on
}

TEST_P(TTableStatementsTest, ABurstOfJumpsReadsTheGridWindowOnce)
{
    addTopics(1000);
    TTable top(db(), components::TableTop());
    TTableModel model(top); // no model tester: it would fetch every row
    top.open();
    ASSERT_EQ(model.currentRow(), 0);
    const quint64 before = executed();
    // Like typing 500 digit by digit: the finds land on 5, 50 and 500, and only the last position
    // deserves a window.
    for (const QString& typed : {u"5"_s, u"50"_s, u"500"_s})
        top.findNearest(typed);
    EXPECT_EQ(executed() - before, 3u) << "the finds alone, no window yet";
    EXPECT_TRUE(model.windowPending());
    // The window is read from the event loop, so several jumps made before it runs share one read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.windowPending());
    EXPECT_EQ(executed() - before, 5u) << "the rows before and after the last find, once";
    const int row = model.currentRow();
    ASSERT_GE(row, 0);
    EXPECT_EQ(model.data(model.index(row, model.columnOf(u"CODE"_s))).toString(), u"500"_s);
    // A full page on each side of the current row, plus that row; topic 500 of 1000 is far enough
    // from both ends for neither page to be cut short.
    EXPECT_EQ(model.rowCount(), 2 * TTableModel::kPageSize + 1);

    // A jump back into the window needs no read at all.
    top.findNearest(u"450"_s);
    QCoreApplication::processEvents();
    // The sixth statement is the find of 450 itself; the window around 500 already holds that row.
    EXPECT_EQ(executed() - before, 6u);
    EXPECT_EQ(model.data(model.index(model.currentRow(), model.columnOf(u"CODE"_s))).toString(), u"450"_s);
}

TEST_P(TTableStatementsTest, ANewRangeThatTheComponentReadWholeIsNotReadAgainForTheGrid)
{
    addTopics(2);
    addGroups(1, 4);
    addGroups(2, 3);
    TTable grp(db(), components::TableGrp());
    TTableModel model(grp);
    grp.open();
    const quint64 before = executed();
    grp.setRange(MakeGroupId(2, 0), MakeGroupId(2, 9999));
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.currentRow(), 0);
    // The one statement is the range's own read; the model takes its three rows from the
    // component.
    EXPECT_EQ(executed() - before, 1u);
    // Steps along it and back ask nothing either.
    grp.next();
    grp.next();
    grp.prior();
    EXPECT_EQ(model.currentRow(), 1);
    EXPECT_EQ(executed() - before, 1u);
}

TEST_P(TTableStatementsTest, OpeningOnAKeyEndsAsAnOpenAndAFindWouldInOneRead)
{
    addTopics(150);
    // Found in the middle, found on the first row, not there (the first row then).
    for (const auto& [key, found] : {std::pair{75, true}, std::pair{1, true}, std::pair{999, false}}) {
        SCOPED_TRACE(key);
        // The reference: a separate open and find, against which position, record number and later
        // steps are compared.
        TTable plain(db(), components::TableTop());
        plain.open();
        plain.findKey(key);

        TTable top(db(), components::TableTop());
        int scrolls = 0;
        int opens = 0;
        // Set before the opening, so that a second event from an open and a find done in turn
        // would be counted.
        top.afterScroll = [&](TTable&) { ++scrolls; };
        top.afterOpen = [&](TTable&) { ++opens; };
        const quint64 before = executed();
        EXPECT_EQ(top.openOnKey(key), found);
        if (found) {
            // Only a key that is found is held to one statement; for 999 the count is left
            // unchecked.
            EXPECT_EQ(executed() - before, 1u) << "the find alone";
        }
        EXPECT_EQ(opens, 1);
        EXPECT_EQ(scrolls, 1);
        EXPECT_EQ(top.currentRow()->id, plain.currentRow()->id);
        EXPECT_EQ(top.recNo(), plain.recNo());
        EXPECT_EQ(top.bof(), plain.bof());
        TTableModel model(top);
        EXPECT_EQ(model.data(model.index(model.currentRow(), model.columnOf(u"CODE"_s))).toString(),
                  QString::number(found ? key : 1));
        // The rows around it are those of the order, both ways.
        for (int i = 0; i < 3; ++i) {
            // From 75 these steps reach 72, and the six forward ones cross the starting row to 78.
            // From 1 they stay on the first row, so bof is compared too.
            top.prior();
            plain.prior();
            EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), plain.fieldByName(u"CODE"_s).asInteger());
            EXPECT_EQ(top.bof(), plain.bof());
        }
        for (int i = 0; i < 6; ++i) {
            top.next();
            plain.next();
            EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), plain.fieldByName(u"CODE"_s).asInteger());
        }
    }

    // A key the index cannot hold is refused after the open, as the find would refuse it.
    {
        TTable top(db(), components::TableTop());
        EXPECT_THROW(top.openOnKey(u"пять"_s), EDatabaseError);
        EXPECT_TRUE(top.active());
        EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 1);
    }

    // Open already, it is a find.
    TTable top(db(), components::TableTop());
    top.open();
    top.next();
    EXPECT_FALSE(top.openOnKey(999));
    // A missing key leaves an open component on its row, here 2, whereas a closed one opens on the
    // first row.
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 2);
    EXPECT_TRUE(top.openOnKey(40));
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 40);
}

INSTANTIATE_TEST_SUITE_P(Backends, TTableStatementsTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         velt_test::backendName);

} // namespace
