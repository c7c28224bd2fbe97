// How the document grid looks on screen: the marks of a row stay readable in the selected row.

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

} // namespace
} // namespace velt_test
