// What the window shows as the user enters the whole list and leaves it: the document grid on the
// document the user stood on, the classifier and the splitter handle under it gone and back, the
// search line silver only in the normal list.

#include "dialogs/dbcontrols.h"
#include "tests/app/docs_fixture.h"
#include "util/__Str.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSplitter>
#include <QSplitterHandle>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

const QColor kSilver(0xc0, 0xc0, 0xc0);

class WholeListWindow : public DocumentsScenario
{
protected:
    // Two subgroups; names out of the codes' order, so that the whole list's order is another.
    void addRegister()
    {
        addSection(1, u"Общий"_s);
        addGroup(1, 1, u"Приказы"_s);
        addSubgroup(1, 1, 1, u"Входящие"_s);
        addSubgroup(1, 1, 2, u"Исходящие"_s);
        for (int code = 1; code <= 60; ++code) {
            const int subgroup = code <= 40 ? 1 : 2;
            addDocument(1, 1, subgroup, code, nameOf(code), QString(), u"BUH1"_s);
        }
    }
    static QString nameOf(int code) { return u"Документ %1"_s.arg((code * 37) % 61, 2, 10, QChar(u'0')); }

    // The window on screen at the size it opens at, its layout and paints done.
    void showWindow()
    {
        form().setGeometry(TForm1::initialGeometry(QRect(0, 0, 1280, 1024)));
        form().show();
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }

    // The row the document grid shows selected, by its name; empty when none is.
    QString selectedName()
    {
        DBGrid* grid = form().DBGrid4;
        const QModelIndex current = grid->currentIndex();
        if (!current.isValid())
            return {};
        return grid->tableModel()->index(current.row(), grid->tableModel()->columnOf(u"NAMEDOC"_s)).data().toString();
    }
    // The selected row lies within what the grid shows.
    bool selectedOnScreen()
    {
        DBGrid* grid = form().DBGrid4;
        return grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex()));
    }
    QSplitterHandle* classifierHandle()
    {
        return form().Splitter1->handle(form().Splitter1->indexOf(form().GroupBox2) + 1);
    }
};

TEST_F(WholeListWindow, TheGridShowsTheDocumentEnteredOnAndTheOneLeftFrom)
{
    addRegister();
    startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, MakeDocumentId(1, 1, 1, 17));
    TForm1& f = form();
    showWindow();
    ASSERT_EQ(selectedName(), nameOf(17));

    f.BitBtn1->click();
    settle();
    ASSERT_TRUE(f.WholeListMode);
    EXPECT_EQ(selectedName(), nameOf(17));
    EXPECT_EQ(f.DBGrid4->currentIndex().row(), f.DBGrid4->tableModel()->currentRow());
    EXPECT_TRUE(selectedOnScreen());

    // A document of the other subgroup, found by typing, then back to the normal list.
    f.EditFind->setText(nameOf(52));
    settle();
    ASSERT_EQ(f.TableDoc->fieldByName(u"NAMEDOC"_s).asString(), nameOf(52));
    f.BitBtn2->click();
    settle();
    EXPECT_FALSE(f.WholeListMode);
    EXPECT_EQ(currentDocument(), MakeDocumentId(1, 1, 2, 52));
    EXPECT_EQ(selectedName(), nameOf(52));
    EXPECT_EQ(f.DBGrid4->currentIndex().row(), f.DBGrid4->tableModel()->currentRow());
    EXPECT_TRUE(selectedOnScreen());
    EXPECT_EQ(code(f.TableSGrp), 2);
    EXPECT_EQ(f.DBGrid3->currentIndex().row(), f.DBGrid3->tableModel()->currentRow());
}

TEST_F(WholeListWindow, TheClassifierAndTheHandleUnderItGoAndComeBackAndTheGridTakesTheirRoom)
{
    addRegister();
    startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, MakeDocumentId(1, 1, 1, 1));
    TForm1& f = form();
    showWindow();
    const int normalHeight = f.DBGrid4->height();
    ASSERT_TRUE(classifierHandle()->isVisible());

    int wholeHeight = 0;
    for (int round = 0; round < 2; ++round) {
        f.BitBtn1->click();
        settle();
        EXPECT_FALSE(f.GroupBox2->isVisible());
        EXPECT_FALSE(classifierHandle()->isVisible());
        EXPECT_GT(f.DBGrid4->height(), normalHeight + f.GroupBox2->minimumSizeHint().height() / 2);
        if (round == 0)
            wholeHeight = f.DBGrid4->height();
        else
            EXPECT_EQ(f.DBGrid4->height(), wholeHeight) << "the second entry lays the grid out as the first";

        f.BitBtn2->click();
        settle();
        EXPECT_TRUE(f.GroupBox2->isVisible());
        EXPECT_TRUE(classifierHandle()->isVisible());
        EXPECT_EQ(f.DBGrid4->height(), normalHeight);
    }
}

// Hidden, the classifier gets no height from the splitter; its grids are not laid out for that, even
// when the window is drawn into a picture, which delivers what hidden widgets have pending. Shown
// again, they have the places they had.
TEST_F(WholeListWindow, TheHiddenClassifierIsNotLaidOutAndComesBackAsItWas)
{
    addRegister();
    startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, MakeDocumentId(1, 1, 1, 1));
    TForm1& f = form();
    showWindow();
    const QList<QWidget*> grids{f.DBGrid1, f.DBGrid2, f.DBGrid3};
    QList<QRect> places;
    for (QWidget* grid : grids)
        places.append(QRect(grid->mapTo(&f, QPoint()), grid->size()));

    struct Resizes : QObject
    {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == QEvent::Resize;
            return false;
        }
    } resizes;
    for (QWidget* grid : grids)
        grid->installEventFilter(&resizes);

    f.BitBtn1->click();
    settle();
    (void)f.grab();
    EXPECT_EQ(resizes.count, 0);

    f.BitBtn2->click();
    settle();
    for (int i = 0; i < grids.size(); ++i)
        EXPECT_EQ(QRect(grids[i]->mapTo(&f, QPoint()), grids[i]->size()), places[i]) << i;
}

TEST_F(WholeListWindow, TheSearchLineIsSilverOnlyInTheNormalList)
{
    addRegister();
    startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, MakeDocumentId(1, 1, 1, 1));
    TForm1& f = form();
    showWindow();
    const auto base = [&] { return f.EditFind->palette().color(QPalette::Base); };
    EXPECT_EQ(base(), kSilver);
    EXPECT_TRUE(f.EditFind->isReadOnly());

    f.BitBtn1->click();
    settle();
    EXPECT_NE(base(), kSilver);
    EXPECT_EQ(base(), f.GroupBox3->palette().color(QPalette::Base)) << "the line looks as the window's others";
    EXPECT_FALSE(f.EditFind->isReadOnly());

    f.BitBtn2->click();
    settle();
    EXPECT_EQ(base(), kSilver);
    EXPECT_TRUE(f.EditFind->isReadOnly());
}

} // namespace
