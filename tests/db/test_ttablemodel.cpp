/*
 * Drives a table component and the item model over it against a live SQLite or PostgreSQL database
 * and checks that the two stay in step. The component owns the cursor and the edit state; the
 * model passes cell edits and row moves down to it, and shows its position, pending values and
 * errors back to a view. In each test the model and a fatal QAbstractItemModelTester are attached
 * before the component opens, so the opening itself is checked as a model change. Values on screen
 * are compared with what the component holds, and written values with what the database stores.
 */
#include "db/__DB.h"
#include "db/components.h"
#include "db/errors.h"
#include "db/ttable.h"
#include "db/ttablemodel.h"
#include "db_fixture.h"
#include "util/__Str.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using velt_test::Backend;

namespace {

class TTableModelTest : public velt_test::DbTest
{
protected:
    // Codes run from 1 to n without gaps and the name repeats the code, so in code order model row
    // i shows code i + 1: row 3 is "Раздел 4". Pass n of at least 1, because the SQLite branch
    // seeds its recursion with 1 unconditionally. One statement does the whole fill, which keeps
    // the 20000 row test quick.
    void addTopics(int n)
    {
        if (isSqlite())
            exec(u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                 "INSERT INTO LISTTOPIC (CODE, NAME) SELECT x, 'Раздел ' || x FROM c"_s.arg(n));
        else
            exec(u"INSERT INTO LISTTOPIC (CODE, NAME) SELECT x, 'Раздел ' || x FROM generate_series(1, %1) x"_s.arg(n));
    }

    // Finds the column by field name, so a test does not depend on the column order. A null and an
    // empty text both come back as an empty string here.
    static QString cell(const TTableModel& model, int row, const QString& field)
    {
        return model.data(model.index(row, model.columnOf(field))).toString();
    }
};

TEST_P(TTableModelTest, ShowsTheVisibleFieldsWithTheirLabels)
{
    TTable doc(db(), components::TableDoc());
    TTableModel model(doc);
    // In Fatal mode a breach of the item model contract aborts the run at the signal that caused
    // it, so the tests need no separate checks of the insert, remove and reset signals.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    doc.open();
    QStringList labels;
    for (int c = 0; c < model.columnCount(); ++c)
        labels << model.headerData(c, Qt::Horizontal).toString();
    // The order counts as well as the texts. NAMEUSEREDIT is absent because it starts hidden.
    EXPECT_EQ(labels, (QStringList{u"Nп/п"_s, u"Имя документа"_s, u"ДатаРегистрации"_s, u"Имя Создателя документа"_s,
                                   u"Имя Файла"_s, u"Где находится(имя компьютера)"_s, u"NAMEDOCFIND"_s}));
    doc.fieldByName(u"NAMEUSEREDIT"_s).setVisible(true);
    // The field made visible adds an eighth column, at index 7, while the model is open.
    EXPECT_EQ(model.columnCount(), 8);
    EXPECT_EQ(model.headerData(7, Qt::Horizontal).toString(), u"Монопольный захват(редактир.)"_s);
    QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);
    doc.fieldByName(u"NAMEDOC"_s).setDisplayLabel(u"Документ"_s);
    // A changed label must reach the view as one header change.
    EXPECT_EQ(header.size(), 1);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), u"Документ"_s);
    doc.close();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_P(TTableModelTest, FollowsTheComponentAndMovesIt)
{
    addTopics(5);
    TTable top(db(), components::TableTop());
    TTableModel model(top);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy moved(&model, &TTableModel::currentRowChanged);
    top.open();
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.currentRow(), 0);
    EXPECT_EQ(cell(model, 3, u"NAME"_s), u"Раздел 4"_s);

    top.next();
    top.next();
    EXPECT_EQ(model.currentRow(), 2);
    EXPECT_TRUE(model.data(model.index(2, 0), TTableModel::IsCurrentRowRole).toBool());
    EXPECT_FALSE(model.data(model.index(0, 0), TTableModel::IsCurrentRowRole).toBool());
    EXPECT_EQ(moved.last().at(0).toInt(), 2);

    QStringList scrolled;
    // Set only after the earlier moves, so the list holds nothing but the scroll caused by the
    // next call.
    top.afterScroll = [&](TTable& t) { scrolled << t.fieldByName(u"CODE"_s).asString(); };
    // Jumps from row 2 to row 4. The single entry "5" shows that the component goes there in one
    // move, without reporting code 4 on the way.
    model.setCurrentRow(4);
    EXPECT_EQ(scrolled, QStringList{u"5"_s});
    EXPECT_EQ(model.currentRow(), 4);

    // The range keeps codes 2 and 3 and puts the cursor on the first of them, so row 1 now shows
    // code 3.
    top.setRange(2, 3);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.currentRow(), 0);
    EXPECT_EQ(cell(model, 1, u"CODE"_s), u"3"_s);
}

TEST_P(TTableModelTest, EditsGoThroughTheComponentAndPostOnAMove)
{
    addTopics(3);
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    TTableModel model(top);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    top.open();
    const QModelIndex name = model.index(1, model.columnOf(u"NAME"_s));
    // CODE stays closed to editing in the grid even though the component is writable; tests that
    // need a code set it through the component.
    EXPECT_FALSE(model.flags(model.index(1, model.columnOf(u"CODE"_s))) & Qt::ItemIsEditable);
    ASSERT_TRUE(model.flags(name) & Qt::ItemIsEditable);

    // The cursor is still on row 0, so setting a cell of row 1 has to move the component there
    // before it starts the edit.
    ASSERT_TRUE(model.setData(name, u"Правка"_s));
    EXPECT_EQ(top.state(), TableState::Edit);
    EXPECT_EQ(model.currentRow(), 1);
    EXPECT_EQ(model.data(name).toString(), u"Правка"_s);
    EXPECT_EQ(column(u"LISTTOPIC"_s, u"NAME"_s).at(1), u"Раздел 2"_s); // pending, not yet written

    // Leaving a modified row posts it, which is why the database shows the new name straight after
    // the move.
    model.setCurrentRow(2);
    EXPECT_EQ(top.state(), TableState::Browse);
    EXPECT_EQ(column(u"LISTTOPIC"_s, u"NAME"_s).at(1), u"Правка"_s);
    EXPECT_EQ(cell(model, 1, u"NAME"_s), u"Правка"_s);

    // Moves from row 2 back to row 0 and edits there; this time submit does the post, with no move
    // to trigger it.
    model.setData(model.index(0, model.columnOf(u"NAME"_s)), u"Вторая"_s);
    EXPECT_TRUE(model.submit());
    EXPECT_EQ(column(u"LISTTOPIC"_s, u"NAME"_s).at(0), u"Вторая"_s);

    // The same model serves the reopened component, and must take its editability from the new
    // read-only setting.
    top.close();
    top.setReadOnly(true);
    top.open();
    EXPECT_FALSE(model.flags(model.index(0, model.columnOf(u"NAME"_s))) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(model.index(0, model.columnOf(u"NAME"_s)), u"x"_s));
}

TEST_P(TTableModelTest, RefusalsReachTheGuardAndNotTheEventLoop)
{
    addTopics(2);
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    // Throws on each post, so whatever needs a post first, a row move included, is refused.
    top.beforePost = [](TTable&) { throw EMyInvalid(u"нельзя"_s); };
    TTableModel model(top);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy errors(&model, &TTableModel::errorRaised);
    top.open();
    model.setData(model.index(0, model.columnOf(u"NAME"_s)), u"Правка"_s);
    // The move must post row 0 first. The model catches the refusal, emits errorRaised once with
    // its message, and leaves the cursor on row 0 with the edit still pending.
    model.setCurrentRow(1);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), u"нельзя"_s);
    EXPECT_EQ(top.state(), TableState::Edit);
    EXPECT_EQ(model.currentRow(), 0);

    QStringList guarded;
    // With a guard set, the model hands it the action to run and the guard deals with the
    // exception.
    model.setGuard([&](const std::function<void()>& action) {
        try {
            action();
        } catch (const EMyInvalid& e) {
            guarded << e.message();
        }
    });
    // Must report failure even though the guard swallowed the exception, or a view would take the
    // row as posted.
    EXPECT_FALSE(model.submit());
    EXPECT_EQ(guarded, QStringList{u"нельзя"_s});
    model.revert();
    EXPECT_EQ(top.state(), TableState::Browse);
    EXPECT_EQ(column(u"LISTTOPIC"_s, u"NAME"_s), (QStringList{u"Раздел 1"_s, u"Раздел 2"_s}));
}

TEST_P(TTableModelTest, ThePendingInsertIsTheLastRow)
{
    addTopics(2);
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    TTableModel model(top);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    top.open();
    top.append();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.currentRow(), 2);
    EXPECT_EQ(model.headerData(2, Qt::Vertical).toString(), u"*"_s);
    model.setData(model.index(2, model.columnOf(u"NAME"_s)), u"Новый"_s);
    // Set on the component and not through the model; the name already typed into the pending row
    // has to survive it.
    top.fieldByName(u"CODE"_s).setAsInteger(0);
    EXPECT_EQ(cell(model, 2, u"NAME"_s), u"Новый"_s);
    // The pending row sat last, at index 2. Once stored it takes its place in code order, so the
    // model has to move it and the cursor to row 0.
    top.post();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.currentRow(), 0); // code 0 sorts first
    EXPECT_EQ(cell(model, 0, u"NAME"_s), u"Новый"_s);
    // A cancelled insert must take its extra row away again, back to the three stored ones.
    top.append();
    top.cancel();
    EXPECT_EQ(model.rowCount(), 3);
}

// Over a big table the grid holds a window of rows around the current one and never counts: the
// window grows at either end, is read anew around a far jump, keeps to its cap, and reads a small
// part of the table only.
TEST_P(TTableModelTest, ABigTableIsSeenThroughAWindowAroundTheCurrentRow)
{
    const int n = 20000;
    const int page = TTableModel::kPageSize;
    addTopics(n);
    TTable top(db(), components::TableTop());
    TTableModel model(top);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The tester's own fetchMore, run while it checks a reset, trips its own check of the change in
    // flight (Qt 6.4); the test grows the window itself.
    tester.setUseFetchMore(false);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    top.open();
    const auto code = [&](int row) { return cell(model, row, u"CODE"_s).toInt(); };
    // The window is contiguous in index order: row i shows the i-th code after the first one.
    const auto contiguous = [&] {
        // Relies on the gapless codes of addTopics: a skipped, doubled or misplaced row breaks
        // code(0) + row. A window of one row or none passes trivially.
        for (int row = 1; row < model.rowCount(); ++row)
            if (code(row) != code(0) + row)
                return false;
        return true;
    };

    // Opening reads the current row and one page after it, not the whole table.
    EXPECT_EQ(model.rowCount(), page + 1);
    EXPECT_EQ(model.currentRow(), 0);
    EXPECT_FALSE(model.canFetchBefore());
    ASSERT_TRUE(model.canFetchMore({}));
    model.fetchMore({});
    EXPECT_EQ(model.rowCount(), 2 * page + 1);
    EXPECT_EQ(code(2 * page), 2 * page + 1);

    top.last();
    EXPECT_EQ(code(model.currentRow()), n);
    EXPECT_EQ(model.currentRow(), model.rowCount() - 1);
    EXPECT_FALSE(model.canFetchMore({}));
    ASSERT_TRUE(model.canFetchBefore());
    const int before = model.currentRow();
    EXPECT_EQ(model.fetchBefore(), page);
    EXPECT_EQ(model.currentRow(), before + page) << "the current row keeps its record";
    // Before the fetch, row `before` held code n, so row 0 held n - before; a page put in front
    // lowers that by page. With before 200 and a page of 100, the first code would be 20000 - 200
    // - 100 = 19700.
    EXPECT_EQ(code(0), n - before - page);
    EXPECT_TRUE(contiguous());

    ASSERT_TRUE(top.findKey(12345));
    EXPECT_EQ(code(model.currentRow()), 12345);
    EXPECT_EQ(code(model.currentRow() - 1), 12344);
    EXPECT_TRUE(contiguous());

    // Steps past either end add the row and read nothing anew.
    const int resetsBefore = int(resets.size());
    // One step more than a page, so that the last step has to leave the rows read around the found
    // one.
    for (int i = 0; i < page + 1; ++i)
        top.next();
    EXPECT_EQ(code(model.currentRow()), 12345 + page + 1);
    EXPECT_EQ(model.rowCount() - 1 - model.currentRow(), page) << "a page beyond the row is read with it";
    ASSERT_TRUE(top.findKey(12345));
    const int resetsAfterFind = int(resets.size());
    // The mirror case: the last step passes the front of the window, and a page read ahead of the
    // new row puts it at index page.
    for (int i = 0; i < page + 1; ++i)
        top.prior();
    EXPECT_EQ(code(model.currentRow()), 12345 - page - 1);
    EXPECT_EQ(model.currentRow(), page);
    EXPECT_EQ(resets.size(), resetsAfterFind);
    EXPECT_EQ(resetsAfterFind, resetsBefore) << "a find inside the window reads nothing anew";
    EXPECT_TRUE(contiguous());

    // Scrolling on and on keeps to the cap; the current row, scrolled out, shows as none.
    QSignalSpy moved(&model, &TTableModel::currentRowChanged);
    // The table has far more rows to offer, so the count of 30 keeps the loop finite. At the cap,
    // rows appended at the end push others out at the front, the current one among them.
    for (int i = 0; i < 30 && model.canFetchMore({}); ++i)
        model.fetchMore({});
    EXPECT_EQ(model.rowCount(), TTableModel::kMaxRows);
    EXPECT_EQ(model.currentRow(), -1);
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_EQ(moved.last().at(0).toInt(), -1);
    EXPECT_TRUE(contiguous());
    EXPECT_TRUE(model.canFetchBefore());
    EXPECT_EQ(top.fieldByName(u"CODE"_s).asInteger(), 12345 - page - 1) << "the component did not move";

    // A move of the component brings its row back.
    top.next();
    // The component stood on 12345 - page - 1, so one step gives 12345 - page; the window has to
    // come back around that row.
    EXPECT_EQ(code(model.currentRow()), 12345 - page);
    EXPECT_TRUE(contiguous());

    EXPECT_LT(top.rowsFetched(), 8 * TTableModel::kMaxRows);
    EXPECT_LE(model.cachedRows(), TTableModel::kMaxRows);
}

// Rows read anew (a refresh, a delete, a post that moves the row) keep the current place in the grid,
// so the grid does not jump and a row number the view holds still names the row it showed.
TEST_P(TTableModelTest, ReadingAnewKeepsTheCurrentRowInItsPlace)
{
    addTopics(1000);
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    TTableModel model(top);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    tester.setUseFetchMore(false);
    top.open();
    // Two more pages bring row 250 into the window; it has to be loaded before it can be made
    // current.
    model.fetchMore({});
    model.fetchMore({});
    model.setCurrentRow(250);
    ASSERT_EQ(cell(model, 250, u"CODE"_s), u"251"_s);

    top.refresh();
    EXPECT_EQ(model.currentRow(), 250);
    EXPECT_EQ(cell(model, 250, u"CODE"_s), u"251"_s);
    EXPECT_EQ(cell(model, 0, u"CODE"_s), u"1"_s);

    // Deletes code 251. The next record, 252, moves up into index 250, and the row above still
    // shows 250.
    top.deleteRecord();
    EXPECT_EQ(model.currentRow(), 250);
    EXPECT_EQ(cell(model, 250, u"CODE"_s), u"252"_s);
    EXPECT_EQ(cell(model, 249, u"CODE"_s), u"250"_s);

    // The cursor goes to the pending row at the end, and cancel must return it to the place it
    // left.
    top.append();
    EXPECT_EQ(model.currentRow(), model.rowCount() - 1);
    top.cancel();
    EXPECT_EQ(model.currentRow(), 250);
    EXPECT_EQ(cell(model, 250, u"CODE"_s), u"252"_s);
}

// The view submits on every change of its current row: only a modified row is posted, an untouched
// new row is dropped, as a move of the component does.
TEST_P(TTableModelTest, SubmitPostsOnlyAModifiedRow)
{
    // `insert` chooses between a new row and an edit of the first one, `modify` says whether a
    // value is set before submit, and `names` is what the database must hold afterwards.
    struct Case
    {
        const char* what;
        bool insert;
        bool modify;
        QStringList names;
        TableState state;
    };
    const Case cases[] = {
        {"untouched new row", true, false, {u"Раздел 1"_s, u"Раздел 2"_s}, TableState::Browse},
        {"new row", true, true, {u"Раздел 1"_s, u"Раздел 2"_s, u"Новый"_s}, TableState::Browse},
        {"untouched edit", false, false, {u"Раздел 1"_s, u"Раздел 2"_s}, TableState::Browse},
        {"edit", false, true, {u"Новый"_s, u"Раздел 2"_s}, TableState::Browse},
    };
    addTopics(2);
    for (const Case& c : cases) {
        // The cases share one database, so each starts by undoing the last: the code 3 row left by
        // "new row" would otherwise turn up in the names of the cases after it.
        exec(u"DELETE FROM LISTTOPIC WHERE CODE > 2 OR CODE < 1"_s);
        exec(u"UPDATE LISTTOPIC SET NAME = 'Раздел ' || CODE"_s);
        TTable top(db(), components::TableTop());
        top.setReadOnly(false);
        TTableModel model(top);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy errors(&model, &TTableModel::errorRaised);
        top.open();
        if (c.insert)
            top.append();
        else
            top.edit();
        if (c.modify) {
            ASSERT_TRUE(model.setData(model.index(model.currentRow(), model.columnOf(u"NAME"_s)), u"Новый"_s));
            // Code 3 sorts the new row after the two existing ones, as `names` expects; for an
            // edit, 1 is the code the row already has.
            top.fieldByName(u"CODE"_s).setAsInteger(c.insert ? 3 : 1);
        }
        // Submit succeeds also when there was nothing to post; false is kept for a refusal.
        EXPECT_TRUE(model.submit()) << c.what;
        EXPECT_EQ(top.state(), c.state) << c.what;
        EXPECT_TRUE(errors.isEmpty()) << c.what;
        EXPECT_EQ(column(u"LISTTOPIC"_s, u"NAME"_s), c.names) << c.what;
        EXPECT_EQ(model.rowCount(), int(c.names.size())) << c.what;
    }
}

// Runs each test once per backend, with the backend's name in the test name.
INSTANTIATE_TEST_SUITE_P(Backends, TTableModelTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         velt_test::backendName);

} // namespace
