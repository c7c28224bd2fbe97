// The grids' columns are wide enough for the texts they show: a date and a time are never cut.

#include "dialogs/dbcontrols.h"
#include "db/ttablemodel.h"
#include "tests/app/harness.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <QTabWidget>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

class GridColumns : public ScenarioTest
{
protected:
    // The room a text needs in a cell of the grid's font, without the cell's margins.
    static int room(DBGrid* grid, const QString& field)
    {
        TTableModel* model = grid->tableModel();
        return grid->columnWidth(model->columnOf(field));
    }
    static int textWidth(DBGrid* grid, const QString& text) { return QFontMetrics(grid->font()).horizontalAdvance(text); }
};

TEST_F(GridColumns, DatesAndTimesOfMailAndChatFitTheirColumns)
{
    addUser(u"Петров"_s, u"pw"_s, 0);
    TForm1& f = startAs(u"Петров"_s, u"pw"_s);
    struct Case
    {
        const char* what;
        DBGrid* grid;
        QString field;
        QString text;
    };
    const Case cases[] = {
        {"mail date", f.DBGrid7, u"DATEIN"_s, u"22.12.2026"_s},
        {"mail time", f.DBGrid7, u"TIMEIN"_s, u"11:56:32"_s},
        {"chat date and time", f.DBGrid9, u"DATEIN"_s, u"22.12.2026 11:29:40"_s},
        {"present since", f.DBGrid8, u"DATEIN"_s, u"22.12.2026 11:29:40"_s},
    };
    for (const Case& c : cases) {
        ASSERT_GE(c.grid->tableModel()->columnOf(c.field), 0) << c.what;
        EXPECT_GE(room(c.grid, c.field), textWidth(c.grid, c.text) + 8) << c.what;
    }
}

// The password column shows a mask, not the stored text: sized by the column's length it pushed
// the level and the date out of the administrator's sight.
TEST_F(GridColumns, TheUserListShowsItsFourColumnsSideBySide)
{
    writeIni("[SELF]\r\nNameComp=BUH1\r\n[ADMIN]\r\nIAmAdmin=1\r\n");
    addUser(u"Петров"_s, u"pw"_s, 0);
    TForm1& f = startAs(u"SYSDBA"_s, kAdminPassword);
    f.resize(1024, 768);
    f.show();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first shown" : "shown again after a page change");
        f.TN1->setCurrentIndex(round == 0 ? 2 : 0);
        f.TN1->setCurrentIndex(2);
        f.SpeedButton2->click();
        ASSERT_TRUE(f.TableListUser->active());
        QApplication::processEvents();
        int total = 0;
        for (const QString& field : {u"NAME"_s, u"PSW"_s, u"MODEACCESS"_s, u"DATEIN"_s})
            total += room(f.DBGrid5, field);
        EXPECT_LE(total, f.DBGrid5->viewport()->width());
        EXPECT_GE(room(f.DBGrid5, u"PSW"_s), textWidth(f.DBGrid5, u"********"_s) + 8);
        EXPECT_GE(room(f.DBGrid5, u"PSW"_s), textWidth(f.DBGrid5, u"Пароль"_s) + 8);
    }
}

// A column as wide as its title keeps fitting it when the grid's font grows.
TEST_F(GridColumns, AColumnAsWideAsItsTitleFollowsTheGridsFont)
{
    writeIni("[SELF]\r\nNameComp=BUH1\r\n[ADMIN]\r\nIAmAdmin=1\r\n");
    addUser(u"Петров"_s, u"pw"_s, 0);
    TForm1& f = startAs(u"SYSDBA"_s, kAdminPassword);
    f.TN1->setCurrentIndex(2);
    f.SpeedButton2->click();
    ASSERT_TRUE(f.TableListUser->active());
    DBGrid* grid = f.DBGrid5;
    const auto title = [&](int column) {
        return grid->tableModel()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    };
    int titled = -1;
    for (int column = 0; column < grid->tableModel()->columnCount() && titled < 0; ++column)
        if (grid->columnWidth(column) == textWidth(grid, title(column)) + 12)
            titled = column;
    ASSERT_GE(titled, 0) << "no column of the user list is as wide as its title";
    QFont larger = grid->font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    grid->setFont(larger);
    f.TableListUser->close();
    f.TableListUser->open();
    EXPECT_GE(grid->columnWidth(titled), textWidth(grid, title(titled)) + 12) << qPrintable(title(titled));
}

} // namespace
} // namespace velt_test
