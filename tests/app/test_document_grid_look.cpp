// How the document grid looks on screen: the marks of a row stay readable in the selected row, and
// each cell looks the same whatever cells were drawn before it.

#include "tests/app/docs_fixture.h"

#include <QImage>
#include <QPixmap>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

class DocumentGridLook : public DocumentsScenario
{
protected:
    void SetUp() override
    {
        DocumentsScenario::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        addSection(1, u"Общий"_s);
        addGroup(1, 1, u"Приказы"_s);
        addSubgroup(1, 1, 1, u"Входящие"_s);
        addDocument(1, 1, 1, 1, u"Приказ о премии"_s, u"prikaz.doc"_s, u"BUH1"_s);
    }

    // Pixels of a cell as painted, darker than mid-grey: the letters on a light background.
    static int darkPixels(DBGrid* grid, int row, int column)
    {
        const QRect cell = grid->visualRect(grid->model()->index(row, column));
        const QImage image = grid->viewport()->grab(cell).toImage();
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 110)
                    ++dark;
        return dark;
    }
};

// The lock's aqua and the special mark's yellow are light: the selected row's white letters
// vanished on them.
TEST_F(DocumentGridLook, TheNameOfALockedOrMarkedDocumentInTheSelectedRowIsReadable)
{
    startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, u"0001:0001:0001:00001:"_s);
    TForm1& f = form();
    triggerAction(u"N4"_s); // edit mode
    ASSERT_TRUE(f.TakeExclusiveLock());
    f.DBGrid4->resize(800, 300);
    const int column = f.DBGrid4->tableModel()->columnOf(u"NAMEDOC"_s);
    f.DBGrid4->setCurrentIndex(f.DBGrid4->model()->index(0, 0));
    f.DBGrid4->selectionModel()->select(f.DBGrid4->model()->index(0, column), QItemSelectionModel::Select);
    ASSERT_TRUE(f.DBGrid4->selectionModel()->isSelected(f.DBGrid4->model()->index(0, column)));
    ASSERT_EQ(f.DBGrid4DrawDataCell(0, column, false).background, QColor(0, 255, 255));
    EXPECT_GT(darkPixels(f.DBGrid4, 0, column), 10) << "the name is drawn in dark letters on aqua";

    checkDatabase().exec(u"UPDATE LISTDOC SET LABELSPEC = 1"_s);
    f.TableDoc->refresh();
    f.DBGrid4->selectionModel()->select(f.DBGrid4->model()->index(0, column), QItemSelectionModel::Select);
    ASSERT_EQ(f.DBGrid4DrawDataCell(0, column, false).background, QColor(255, 255, 0));
    EXPECT_GT(darkPixels(f.DBGrid4, 0, column), 10) << "the name is drawn in dark letters on yellow";
}

// A marked row's letters are bold, and the painter keeps its font from cell to cell: each cell is
// drawn as it is alone, whatever was drawn before it. Here a foreign row (bold) above a row locked
// for editing (its code bold, its name marked but not bold).
TEST_F(DocumentGridLook, EachCellIsDrawnAsItIsAloneWhateverWasDrawnBeforeIt)
{
    addDocument(1, 1, 1, 2, u"Приказ о отпуске"_s, u"otpusk.doc"_s, u"BUH1"_s);
    checkDatabase().exec(u"UPDATE LISTDOC SET NAMEUSEREDIT = 'Иванов' WHERE CODE = 2"_s);
    checkDatabase().exec(u"UPDATE LISTDOC SET NETCOMPREG = 'BUH2' WHERE CODE = 1"_s);
    startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, u"0001:0001:0001:00001:"_s);
    TForm1& f = form();
    DBGrid* grid = f.DBGrid4;
    grid->resize(800, 300);
    const int name = grid->tableModel()->columnOf(u"NAMEDOC"_s);
    ASSERT_TRUE(f.DBGrid4DrawDataCell(0, name, false).bold);
    ASSERT_TRUE(f.DBGrid4DrawDataCell(1, name, false).restyled);
    ASSERT_FALSE(f.DBGrid4DrawDataCell(1, name, false).bold);
    const QImage whole = grid->viewport()->grab().toImage();
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < grid->model()->columnCount(); ++column) {
            const QRect cell = grid->visualRect(grid->model()->index(row, column)) & grid->viewport()->rect();
            if (cell.isEmpty())
                continue;
            EXPECT_EQ(whole.copy(cell), grid->viewport()->grab(cell).toImage()) << row << ", " << column;
        }
}

} // namespace
} // namespace velt_test
