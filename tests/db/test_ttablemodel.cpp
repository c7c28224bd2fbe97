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
    void addTopics(int n)
    {
        if (isSqlite())
            exec(u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                 "INSERT INTO LISTTOPIC (CODE, NAME) SELECT x, 'Раздел ' || x FROM c"_s.arg(n));
        else
            exec(u"INSERT INTO LISTTOPIC (CODE, NAME) SELECT x, 'Раздел ' || x FROM generate_series(1, %1) x"_s.arg(n));
    }

    static QString cell(const TTableModel& model, int row, const QString& field)
    {
        return model.data(model.index(row, model.columnOf(field))).toString();
    }
};

TEST_P(TTableModelTest, ShowsTheVisibleFieldsWithTheirLabels)
{
    TTable doc(db(), components::TableDoc());
    TTableModel model(doc);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    doc.open();
    QStringList labels;
    for (int c = 0; c < model.columnCount(); ++c)
        labels << model.headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(labels, (QStringList{u"Nп/п"_s, u"Имя документа"_s, u"ДатаРегистрации"_s, u"Имя Создателя документа"_s,
                                   u"Имя Файла"_s, u"Где находится(имя компьютера)"_s, u"NAMEDOCFIND"_s}));
    doc.fieldByName(u"NAMEUSEREDIT"_s).setVisible(true);
    EXPECT_EQ(model.columnCount(), 8);
    EXPECT_EQ(model.headerData(7, Qt::Horizontal).toString(), u"Монопольный захват(редактир.)"_s);
    QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);
    doc.fieldByName(u"NAMEDOC"_s).setDisplayLabel(u"Документ"_s);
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
    top.afterScroll = [&](TTable& t) { scrolled << t.fieldByName(u"CODE"_s).asString(); };
    model.setCurrentRow(4);
    EXPECT_EQ(scrolled, QStringList{u"5"_s});
    EXPECT_EQ(model.currentRow(), 4);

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
    EXPECT_FALSE(model.flags(model.index(1, model.columnOf(u"CODE"_s))) & Qt::ItemIsEditable);
    ASSERT_TRUE(model.flags(name) & Qt::ItemIsEditable);

    ASSERT_TRUE(model.setData(name, u"Правка"_s));
    EXPECT_EQ(top.state(), TableState::Edit);
    EXPECT_EQ(model.currentRow(), 1);
    EXPECT_EQ(model.data(name).toString(), u"Правка"_s);
    EXPECT_EQ(column(u"LISTTOPIC"_s, u"NAME"_s).at(1), u"Раздел 2"_s); // pending, not yet written

    model.setCurrentRow(2);
    EXPECT_EQ(top.state(), TableState::Browse);
    EXPECT_EQ(column(u"LISTTOPIC"_s, u"NAME"_s).at(1), u"Правка"_s);
    EXPECT_EQ(cell(model, 1, u"NAME"_s), u"Правка"_s);

    model.setData(model.index(0, model.columnOf(u"NAME"_s)), u"Вторая"_s);
    EXPECT_TRUE(model.submit());
    EXPECT_EQ(column(u"LISTTOPIC"_s, u"NAME"_s).at(0), u"Вторая"_s);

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
    top.beforePost = [](TTable&) { throw EMyInvalid(u"нельзя"_s); };
    TTableModel model(top);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy errors(&model, &TTableModel::errorRaised);
    top.open();
    model.setData(model.index(0, model.columnOf(u"NAME"_s)), u"Правка"_s);
    model.setCurrentRow(1);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), u"нельзя"_s);
    EXPECT_EQ(top.state(), TableState::Edit);
    EXPECT_EQ(model.currentRow(), 0);

    QStringList guarded;
    model.setGuard([&](const std::function<void()>& action) {
        try {
            action();
        } catch (const EMyInvalid& e) {
            guarded << e.message();
        }
    });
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
    top.fieldByName(u"CODE"_s).setAsInteger(0);
    EXPECT_EQ(cell(model, 2, u"NAME"_s), u"Новый"_s);
    top.post();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.currentRow(), 0); // code 0 sorts first
    EXPECT_EQ(cell(model, 0, u"NAME"_s), u"Новый"_s);
    top.append();
    top.cancel();
    EXPECT_EQ(model.rowCount(), 3);
}

// A grid over a big table reads the rows it shows and the rows around the current one, nothing more.
TEST_P(TTableModelTest, ABigTableIsReadInPagesOnly)
{
    const int n = 200000;
    addTopics(n);
    TTable top(db(), components::TableTop());
    TTableModel model(top);
    top.open();
    ASSERT_EQ(model.rowCount(), n);
    for (int row = 0; row < 60; ++row)
        ASSERT_EQ(cell(model, row, u"CODE"_s), QString::number(row + 1));

    top.last();
    EXPECT_EQ(model.currentRow(), n - 1);
    EXPECT_EQ(cell(model, n - 1, u"NAME"_s), u"Раздел %1"_s.arg(n));
    EXPECT_EQ(cell(model, n - 130, u"CODE"_s), QString::number(n - 129)); // the page before, by key

    top.findKey(123457);
    EXPECT_EQ(model.currentRow(), 123456);
    EXPECT_EQ(cell(model, 123456, u"CODE"_s), u"123457"_s);
    for (int row = 123400; row < 123500; ++row)
        ASSERT_EQ(cell(model, row, u"CODE"_s), QString::number(row + 1));

    for (int i = 0; i < 50; ++i)
        top.next();
    EXPECT_EQ(model.currentRow(), 123506);

    EXPECT_LT(top.rowsFetched(), 2000);
    EXPECT_LE(model.cachedRows(), 64 * 128);
}

INSTANTIATE_TEST_SUITE_P(Backends, TTableModelTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         velt_test::backendName);

} // namespace
