#include "db/components.h"
#include "db/connection.h"
#include "db/schema.h"
#include "db/ttable.h"
#include "db/ttablemodel.h"
#include "dialogs/dbcontrols.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A grid over a table of 3,000 sections: more than the grid's model holds.
class GridWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        InstallationSettings settings;
        settings.sqlitePath = m_dir.filePath(u"velt.db"_s);
        m_db = std::make_unique<VeltDatabase>(settings);
        QString error;
        ASSERT_TRUE(m_db->open(&error)) << error.toStdString();
        ASSERT_TRUE(createOrCheckSchema(*m_db, &error)) << error.toStdString();
        m_db->exec(u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000) "
                   "INSERT INTO LISTTOPIC (CODE, NAME) SELECT x, 'Раздел ' || x FROM c"_s);
        top = std::make_unique<TTable>(*m_db, components::TableTop());
        top->setReadOnly(false);
        grid = std::make_unique<DBGrid>(*top, u"DBGrid1"_s, nullptr);
        tester = std::make_unique<QAbstractItemModelTester>(grid->tableModel(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        tester->setUseFetchMore(false); // its own fetchMore trips its reset check (Qt 6.4); the view fetches
        grid->resize(400, 300);
        top->open();
        ASSERT_TRUE(top->findKey(500));
        grid->show();
        QApplication::processEvents();
    }

    void TearDown() override
    {
        tester.reset();
        grid.reset();
        top.reset();
        m_db.reset();
    }

    int code() const { return top->fieldByName(u"CODE"_s).asInteger(); }
    int codeAt(int row) const
    {
        TTableModel* model = grid->tableModel();
        return model->index(row, model->columnOf(u"CODE"_s)).data().toInt();
    }
    int topVisibleCode() const { return codeAt(grid->rowAt(0)); }

    QTemporaryDir m_dir;
    std::unique_ptr<VeltDatabase> m_db;
    std::unique_ptr<TTable> top;
    std::unique_ptr<DBGrid> grid;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(GridWindow, ScrollingToTheTopReadsTheRowsBeforeAndKeepsTheViewWhereItWas)
{
    TTableModel* model = grid->tableModel();
    ASSERT_TRUE(model->canFetchBefore());
    const int first = codeAt(0);
    ASSERT_GT(first, 1);
    grid->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    QApplication::processEvents();
    EXPECT_EQ(codeAt(0), first - TTableModel::kPageSize);
    EXPECT_EQ(topVisibleCode(), first) << "the rows on screen stay on screen";
    EXPECT_EQ(code(), 500) << "scrolling moves no row";
    EXPECT_EQ(codeAt(model->currentRow()), 500);

    // Scrolling down on and on drops rows at the top beyond the model's cap; the rows reached stay
    // on screen.
    QScrollBar* bar = grid->verticalScrollBar();
    while (model->canFetchMore({})) {
        const int reached = codeAt(model->rowCount() - 1);
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        QApplication::processEvents();
        EXPECT_LE(topVisibleCode(), reached);
        EXPECT_GE(codeAt(grid->rowAt(grid->viewport()->height() - 2)), reached);
    }
    EXPECT_EQ(codeAt(model->rowCount() - 1), 3000);
    EXPECT_EQ(model->rowCount(), TTableModel::kMaxRows);
}

TEST_F(GridWindow, KeysGoOnPastEitherEndOfTheWindow)
{
    TTableModel* model = grid->tableModel();
    model->setCurrentRow(0);
    const int first = code();
    ASSERT_TRUE(model->canFetchBefore());
    QTest::keyClick(grid.get(), Qt::Key_Up);
    EXPECT_EQ(code(), first - 1);

    // Down on the window's last row goes on to the next row of the table; only on the table's last
    // row does it begin a new row.
    model->setCurrentRow(model->rowCount() - 1);
    const int last = code();
    QTest::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_EQ(top->state(), TableState::Browse);
    EXPECT_EQ(code(), last + 1);

    QTest::keyClick(grid.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(code(), 3000);
    QTest::keyClick(grid.get(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(code(), 1);
    QTest::keyClick(grid.get(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_EQ(top->state(), TableState::Insert);
}

// A jump far away (a find, the search) reads the rows around the new current row once: a page
// either side of it and nothing more, however the grid scrolls to show it.
TEST_F(GridWindow, AJumpReadsThePageEitherSideOfTheRowAndNoMore)
{
    TTableModel* model = grid->tableModel();
    for (const int target : {2500, 1200, 2999}) {
        const quint64 before = m_db->statementCounts().executed;
        ASSERT_TRUE(top->findKey(target));
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(m_db->statementCounts().executed - before, 3u) << "the find, the page before, the page after";
        EXPECT_EQ(codeAt(model->currentRow()), target);
        EXPECT_EQ(codeAt(0), target - TTableModel::kPageSize);
        EXPECT_EQ(codeAt(model->rowCount() - 1), std::min(3000, target + TTableModel::kPageSize));
        const QRect shown = grid->visualRect(model->index(model->currentRow(), 0));
        EXPECT_TRUE(grid->viewport()->rect().intersects(shown)) << "the grid shows the row it jumped to";
    }
}

// The row indicator column is as wide as its mark and keeps its width wherever the mark goes: the
// grid's columns do not shift as the current row moves.
TEST_F(GridWindow, TheRowIndicatorFitsItsMarkAndKeepsItsWidth)
{
    TTableModel* model = grid->tableModel();
    QHeaderView* header = grid->verticalHeader();
    QFont bold = header->font();
    bold.setBold(true);
    const int width = header->width();
    EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(u"\u25B6"_s));
    for (const int target : {510, 2500, 1, 3000}) {
        ASSERT_TRUE(top->findKey(target));
        QApplication::processEvents();
        EXPECT_EQ(header->width(), width) << "on row " << target;
        EXPECT_EQ(model->headerData(model->currentRow(), Qt::Vertical).toString(), u"\u25B6"_s);
    }
}

// The column titles are measured once each, and the header is as high as a plain header over the
// same titles: at first, after the rows are read anew, and in a larger font.
TEST_F(GridWindow, TheTitlesAreAsHighAsAPlainHeaderMakesThem)
{
    QHeaderView* titles = grid->horizontalHeader();
    const auto plainHeight = [&] {
        QHeaderView plain(Qt::Horizontal);
        plain.setModel(grid->model());
        plain.setFont(titles->font());
        plain.setSortIndicatorShown(titles->isSortIndicatorShown());
        return plain.sizeHint().height();
    };
    EXPECT_EQ(titles->sizeHint().height(), plainHeight());
    top->close();
    top->open();
    QApplication::processEvents();
    EXPECT_EQ(titles->sizeHint().height(), plainHeight());
    const int before = titles->sizeHint().height();
    QFont larger = grid->font();
    larger.setPointSize(larger.pointSize() * 2);
    grid->setFont(larger);
    QApplication::processEvents();
    EXPECT_GT(titles->sizeHint().height(), before);
    EXPECT_EQ(titles->sizeHint().height(), plainHeight());
}

// The text line above a grid follows the current row and shows the new value, without laying
// out the window anew on each move.
TEST_F(GridWindow, TheTextLineShowsTheCurrentRowWithoutALayoutPass)
{
    QWidget box;
    auto* layout = new QVBoxLayout(&box);
    auto* line = new DBText(*top, u"NAME"_s, u"DBText2"_s, &box);
    layout->addWidget(line);
    box.resize(300, 60);
    box.show();
    QApplication::processEvents();
    EXPECT_EQ(line->text(), u"Раздел 500"_s);
    const QImage before = line->grab().toImage();

    struct LayoutRequests final : QObject
    {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::LayoutRequest)
                ++count;
            return false;
        }
    } requests;
    box.installEventFilter(&requests);
    ASSERT_TRUE(top->findKey(2999));
    QApplication::processEvents();
    EXPECT_EQ(line->text(), u"Раздел 2999"_s);
    EXPECT_EQ(requests.count, 0) << "a new value lays out nothing";
    EXPECT_NE(line->grab().toImage(), before) << "the new value is painted";
}

} // namespace

// A table closed and opened again on another row, in one go as the whole list does: the grid lays
// out its rows for the open and shows the row it stands on, not the emptied window of the close.
TEST_F(GridWindow, AGridClosedAndOpenedAgainShowsItsNewCurrentRow)
{
    TTableModel* model = grid->tableModel();
    for (const int target : {2600, 40, 3000}) {
        top->close();
        EXPECT_EQ(model->rowCount(), 0);
        ASSERT_TRUE(top->openOnKey(target));
        QApplication::processEvents();
        ASSERT_GE(model->currentRow(), 0);
        EXPECT_EQ(codeAt(model->currentRow()), target);
        EXPECT_EQ(grid->currentIndex().row(), model->currentRow()) << "the cursor is on the row";
        const QRect shown = grid->visualRect(model->index(model->currentRow(), 0));
        EXPECT_TRUE(grid->viewport()->rect().intersects(shown)) << "the grid shows row " << target;
    }
    // Closed and left closed: an empty grid, drawn without a row.
    top->close();
    QApplication::processEvents();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_FALSE(grid->currentIndex().isValid());
}
