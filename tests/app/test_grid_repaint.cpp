// After the current row moves, what the screen shows of the document grid and of the names over the
// lists is what they would draw now. The grid repaints the rows whose look changed (the row left,
// the row reached, the marks beside them); the coloured names paint their whole box; nothing left
// unpainted is stale.

#include "dialogs/dbcontrols.h"
#include "tests/app/docs_fixture.h"
#include "util/__Str.h"

#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QWindow>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

class GridRepaint : public DocumentsScenario
{
protected:
    void addRegister()
    {
        addSection(1, u"Общий"_s);
        addGroup(1, 1, u"Приказы"_s);
        addSubgroup(1, 1, 1, u"Входящие"_s);
        for (int code = 1; code <= 80; ++code) {
            const QString name = u"Документ %1"_s.arg((code * 37) % 81, 2, 10, QChar(u'0'));
            addDocument(1, 1, 1, code, name, QString(), code % 3 == 0 ? u"BUH1"_s : u"GLAV"_s);
        }
        startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, MakeDocumentId(1, 1, 1, 5));
        form().setGeometry(TForm1::initialGeometry(QRect(0, 0, 1280, 1024)));
        form().show();
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }

    // The grid's rows and marks as the window's backing store holds them, beside the same area drawn
    // anew; empty when they are the same.
    std::string staleness()
    {
        DBGrid* grid = form().DBGrid4;
        return staleness({grid->viewport(), grid->verticalHeader()->viewport()});
    }
    std::string staleness(const QList<QWidget*>& parts)
    {
        settle();
        QWindow* window = form().windowHandle();
        if (!window)
            return "no window";
        const qreal ratio = window->devicePixelRatio();
        std::string out;
        for (QWidget* part : parts) {
            const QPoint at = part->mapTo(&form(), QPoint());
            const QImage shown = window->screen()
                                     ->grabWindow(window->winId(), at.x(), at.y(), part->width(), part->height())
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            // The window drawn anew over the part's area: the part with whatever shows through it.
            const QImage drawn = form().grab(QRect(at, part->size())).toImage().convertToFormat(QImage::Format_RGB32);
            if (shown.size() != drawn.size() * ratio)
                return "sizes differ";
            if (shown != drawn)
                out += "stale pixels in " + part->objectName().toStdString() + " of " +
                       part->parentWidget()->objectName().toStdString() + "; ";
        }
        return out;
    }
};

TEST_F(GridRepaint, MovesOfTheCurrentRowLeaveNothingStaleOnScreen)
{
    addRegister();
    TForm1& f = form();
    ASSERT_EQ(staleness(), "");

    // The component's own moves, one row and a jump.
    ASSERT_TRUE(f.Guarded([&] { f.TableDoc->next(); }));
    EXPECT_EQ(staleness(), "") << "after next";
    ASSERT_TRUE(f.Guarded([&] { f.TableDoc->last(); }));
    EXPECT_EQ(staleness(), "") << "after last";
    ASSERT_TRUE(f.Guarded([&] { f.TableDoc->first(); }));
    EXPECT_EQ(staleness(), "") << "after first";

    // The user's: a click on a row, the arrow keys, a page down.
    choose(f.DBGrid4, 3);
    EXPECT_EQ(staleness(), "") << "after a click";
    f.DBGrid4->setFocus();
    for (const int key : {int(Qt::Key_Down), int(Qt::Key_Down), int(Qt::Key_Up), int(Qt::Key_PageDown)}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(f.DBGrid4, &press);
        EXPECT_EQ(staleness(), "") << "after key " << key;
    }

    // The whole list and its search, within the window and beyond it.
    f.BitBtn1->click();
    EXPECT_EQ(staleness(), "") << "after entering the whole list";
    f.EditFind->clear();
    for (const QChar c : u"документ 7"_s) {
        f.EditFind->insert(QString(c));
        EXPECT_EQ(staleness(), "") << "after typing " << QString(c).toStdString();
    }
    f.BitBtn2->click();
    EXPECT_EQ(staleness(), "") << "after leaving the whole list";
}

// The coloured lines that name the current document and the classifier's levels paint their whole
// box; the boxes around them are not repainted, and nothing is left stale.
TEST_F(GridRepaint, TheNamesOverTheListsAreRepaintedWhole)
{
    addRegister();
    TForm1& f = form();
    const QList<QWidget*> boxes{f.GroupBox1, f.GroupBox4, f.GroupBox5, f.GroupBox6};
    ASSERT_EQ(staleness(boxes), "");
    for (int move = 0; move < 3; ++move) {
        ASSERT_TRUE(f.Guarded([&] { f.TableDoc->next(); }));
        EXPECT_EQ(staleness(boxes), "") << "after move " << move;
    }
    triggerAction(u"N4"_s); // the editing mode: the document's name in other colours
    EXPECT_EQ(staleness(boxes), "") << "in the editing mode";
    triggerAction(u"N5"_s);
    EXPECT_EQ(staleness(boxes), "") << "back in the reading mode";
}

// Refilled with rows, the lists of the classifier keep their columns as they were: a column resized
// on the way (set to its own width, then fitted to the grid) repaints the whole list once more.
TEST_F(GridRepaint, ASectionSwitchResizesNoColumnOfTheListsItRefills)
{
    addSection(2, u"Бухгалтерия"_s);
    addGroup(2, 1, u"Отчеты"_s);
    addSubgroup(2, 1, 1, u"Годовые"_s);
    addRegister();
    TForm1& f = form();
    int resized = 0;
    for (DBGrid* grid : {f.DBGrid2, f.DBGrid3})
        QObject::connect(grid->horizontalHeader(), &QHeaderView::sectionResized, grid, [&] { ++resized; });
    for (const int row : {1, 0, 1}) {
        choose(f.DBGrid1, row);
        settle();
        ASSERT_EQ(code(f.TableTop), row + 1);
    }
    EXPECT_EQ(resized, 0);
}



// Counts the paints each watched widget receives.
class PaintCounter final : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        return false;
    }
    QHash<QObject*, int> paints;
};

// Entering the whole list makes the grid taller and reads another window of rows, so its scroll bars
// take a new range: they are painted once with it, not painted and then painted again when the grid
// lays them out after the range changed, and what they show is their new state.
TEST_F(GridRepaint, EnteringTheWholeListPaintsTheScrollBarsOnceWithTheirNewRange)
{
    addRegister();
    TForm1& f = form();
    DBGrid* grid = f.DBGrid4;
    const QList<QWidget*> bars{grid->verticalScrollBar(), grid->horizontalScrollBar()};
    for (QWidget* bar : bars)
        bar->setObjectName(bar == grid->verticalScrollBar() ? u"vertical"_s : u"horizontal"_s);
    ASSERT_TRUE(grid->verticalScrollBar()->isVisible());
    const int rangeBefore = grid->verticalScrollBar()->maximum();
    for (int entry = 0; entry < 2; ++entry) {
        PaintCounter counter;
        for (QWidget* bar : bars)
            bar->installEventFilter(&counter);
        f.BitBtn1->click();
        settle();
        for (QWidget* bar : bars)
            bar->removeEventFilter(&counter);
        ASSERT_TRUE(f.WholeListMode);
        EXPECT_NE(grid->verticalScrollBar()->maximum(), rangeBefore) << "entry " << entry;
        EXPECT_EQ(counter.paints.value(grid->verticalScrollBar()), 1) << "entry " << entry;
        EXPECT_LE(counter.paints.value(grid->horizontalScrollBar()), 1) << "entry " << entry;
        EXPECT_EQ(staleness(bars), "") << "entry " << entry;
        f.BitBtn2->click();
        EXPECT_EQ(staleness(bars), "") << "after leaving, entry " << entry;
        EXPECT_EQ(grid->verticalScrollBar()->maximum(), rangeBefore) << "entry " << entry;
    }
}
} // namespace
