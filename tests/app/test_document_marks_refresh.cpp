#include "tests/app/docs_fixture.h"
#include "util/__Str.h"

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

class DocumentMarksRefresh : public DocumentsScenario
{
};

// Another program takes the lock on a row that the grid has already drawn; after the refresh
// the row is drawn with the lock's colour, whichever row was read last for the marks.
TEST_F(DocumentMarksRefresh, ARefreshShowsALockTakenElsewhereOnEveryRow)
{
    addSection(1, u"Общий"_s);
    addGroup(1, 1, u"Приказы"_s);
    addSubgroup(1, 1, 1, u"Входящие"_s);
    for (int code = 1; code <= 3; ++code)
        addDocument(1, 1, 1, code, u"Документ %1"_s.arg(code), {}, u"BUH1"_s);
    startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, u"0001:0001:0001:00001:"_s);
    TForm1& f = form();
    const int codeColumn = f.DBGrid4->tableModel()->columnOf(u"CODE"_s);
    for (int row : {1, 2})
        ASSERT_FALSE(f.DBGrid4DrawDataCell(row, codeColumn, false).restyled);

    for (const QString& id : {u"0001:0001:0001:00002:"_s, u"0001:0001:0001:00003:"_s})
        checkDatabase().exec(u"UPDATE LISTDOC SET NAMEUSEREDIT = 'Иванов' WHERE IDTHISFULL = '%1'"_s.arg(id));
    triggerAction(u"N28"_s);

    // The last row read for the marks first: the reader still stands on it.
    for (int row : {2, 1})
        EXPECT_EQ(f.DBGrid4DrawDataCell(row, codeColumn, false).background, QColor(0, 255, 255)) << row;
}

} // namespace
