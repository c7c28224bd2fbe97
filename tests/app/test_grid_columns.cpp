// The grids' columns are wide enough for the texts they show: a date and a time are never cut.

#include "dialogs/dbcontrols.h"
#include "db/ttablemodel.h"
#include "tests/app/harness.h"

#include <QFontMetrics>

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

} // namespace
} // namespace velt_test
