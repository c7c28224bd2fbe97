// The program's style draws what Fusion draws, pixel for pixel, on the screen as the window's
// backing store holds it: group-box frames around grids (a paint region with holes), tall and wide
// scroll bars, after a whole repaint and after a repaint of a few strips. And it draws tall frames
// and scroll bars without waiting on Qt's painting threads.

#include "app/appstyle.h"

#include <QApplication>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QProxyStyle>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <QTableView>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// A page like the documents page: a tall box with a title around a grid and a radio button, a box
// without a title holding a low box with a title, and scroll bars of their own.
struct Page
{
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QStandardItemModel model{40, 3};
    QGroupBox* documents = nullptr;
    QGroupBox* untitled = nullptr;
    QScrollBar* tall = nullptr;
    QScrollBar* wide = nullptr;

    explicit Page(QStyle* style)
    {
        auto* outer = new QHBoxLayout(window.get());
        documents = new QGroupBox(u"Документы"_s);
        auto* inside = new QVBoxLayout(documents);
        auto* grid = new QTableView;
        for (int row = 0; row < model.rowCount(); ++row)
            model.setData(model.index(row, 0), u"Документ %1"_s.arg(row));
        grid->setModel(&model);
        inside->addWidget(new QRadioButton(u"Наименование"_s));
        inside->addWidget(grid);
        outer->addWidget(documents, 3);
        untitled = new QGroupBox;
        auto* side = new QVBoxLayout(untitled);
        side->addWidget(new QLabel(u"Место"_s));
        // A box too low to be drawn in bands.
        auto* low = new QGroupBox(u"Вид"_s);
        (new QVBoxLayout(low))->addWidget(new QRadioButton(u"Все"_s));
        side->addWidget(low);
        tall = new QScrollBar(Qt::Vertical);
        tall->setRange(0, 1000000);
        tall->setValue(250000);
        side->addWidget(tall, 1);
        wide = new QScrollBar(Qt::Horizontal);
        wide->setRange(0, 500);
        wide->setValue(40);
        side->addWidget(wide);
        outer->addWidget(untitled, 1);
        window->resize(760, 620);
        if (style) {
            window->setStyle(style);
            for (QWidget* child : window->findChildren<QWidget*>())
                child->setStyle(style);
        }
        window->show();
        settle();
    }

    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }

    // What the screen shows of the window: the backing store as it was painted.
    QImage shown() const
    {
        settle();
        QWindow* handle = window->windowHandle();
        return handle->screen()->grabWindow(handle->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }
};

class ApplicationStyle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallApplicationStyle();
        fusion.reset(QStyleFactory::create(u"Fusion"_s));
        ASSERT_TRUE(fusion);
        // The program's proxy stands over this same style.
        auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
        ASSERT_TRUE(proxy);
        ASSERT_EQ(proxy->baseStyle()->name().toLower(), u"fusion"_s);
    }

    std::unique_ptr<QStyle> fusion;
};

// Where two pictures differ, or empty.
std::string difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return "sizes differ";
    QRect where;
    long count = 0;
    QString first;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (!count)
                    first = u"%1,%2: %3 against %4"_s.arg(x).arg(y).arg(a.pixel(x, y), 8, 16).arg(b.pixel(x, y), 8, 16);
                ++count;
                where |= QRect(x, y, 1, 1);
            }
    if (!count)
        return {};
    return (u"%1 pixels within %2,%3 %4x%5, the first at "_s.arg(count).arg(where.x()).arg(where.y()).arg(where.width()).arg(where.height()) + first).toStdString();
}

// Each page is shown alone, so that both are drawn as the active window. The window is also drawn
// anew into a picture (QWidget::grab), which paints without the backing store.
TEST_F(ApplicationStyle, DrawsWhatFusionDrawsAfterAWholeRepaint)
{
    QImage shown[2], grabbed[2];
    for (int which = 0; which < 2; ++which) {
        Page page(which == 0 ? nullptr : fusion.get());
        shown[which] = page.shown();
        grabbed[which] = page.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    ASSERT_FALSE(shown[0].isNull());
    EXPECT_EQ(difference(shown[0], shown[1]), "");
    EXPECT_EQ(difference(grabbed[0], grabbed[1]), "");
}

// The frames are drawn from edges stretched once for each size: after the window is resized, and
// resized back, they are Fusion's at the size they have.
TEST_F(ApplicationStyle, DrawsWhatFusionDrawsAfterEachResize)
{
    Page ours(nullptr), plain(fusion.get());
    for (const QSize size : {QSize(700, 650), QSize(760, 621), QSize(760, 620)}) {
        ours.window->resize(size);
        plain.window->resize(size);
        EXPECT_EQ(difference(ours.shown(), plain.shown()), "") << size.width() << "x" << size.height();
    }
}

// A repaint of a few strips leaves the frames and bars with a region of many rectangles.
TEST_F(ApplicationStyle, DrawsWhatFusionDrawsAfterARepaintOfStrips)
{
    QImage shown[2];
    for (int which = 0; which < 2; ++which) {
        Page page(which == 0 ? nullptr : fusion.get());
        QRegion strips;
        for (int y = 3; y < 600; y += 37)
            strips += QRect(0, y, 760, 5);
        strips += QRect(2, 0, 9, 620);
        page.documents->update(strips);
        page.untitled->update(strips);
        page.tall->update(QRect(0, 100, 8, 300));
        page.wide->update(QRect(30, 0, 200, 6));
        page.tall->setValue(600000);
        shown[which] = page.shown();
    }
    EXPECT_EQ(difference(shown[0], shown[1]), "");
}

// The waits on the painting threads, as the kernel counts the window thread's voluntary switches.
long waitsWhileRepainting(Page& page)
{
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    for (int i = 0; i < 10; ++i) {
        page.window->repaint();
        Page::settle();
    }
    getrusage(RUSAGE_THREAD, &after);
    return after.ru_nvcsw - before.ru_nvcsw;
}

TEST_F(ApplicationStyle, PaintsTallFramesAndScrollBarsWithoutWaitingOnPaintingThreads)
{
    // Only the frames and the bars are the style's: the grid goes.
    Page plain(fusion.get());
    for (QTableView* grid : plain.window->findChildren<QTableView*>())
        delete grid;
    if (waitsWhileRepainting(plain) == 0)
        GTEST_SKIP() << "this Qt paints tall frames on the spot; there is no wait to avoid";
    Page ours(nullptr);
    for (QTableView* grid : ours.window->findChildren<QTableView*>())
        delete grid;
    EXPECT_EQ(waitsWhileRepainting(ours), 0);
}

} // namespace

namespace {

struct OptionedBox : QGroupBox
{
    using QGroupBox::QGroupBox;
    QStyleOptionGroupBox option() const
    {
        QStyleOptionGroupBox o;
        initStyleOption(&o);
        return o;
    }
};

// The places of a box's title and contents are Fusion's after the title, the font or the size
// change, though the style keeps the places it has found.
TEST_F(ApplicationStyle, ABoxsTitleAndContentsAreWhereFusionPutsThemAfterEachChange)
{
    OptionedBox box(u"Вид"_s);
    box.resize(300, 120);
    const auto same = [&](const char* what) {
        for (const QStyle::SubControl part :
             {QStyle::SC_GroupBoxLabel, QStyle::SC_GroupBoxContents, QStyle::SC_GroupBoxFrame}) {
            const QStyleOptionGroupBox o = box.option();
            EXPECT_EQ(QApplication::style()->subControlRect(QStyle::CC_GroupBox, &o, part, &box),
                      fusion->subControlRect(QStyle::CC_GroupBox, &o, part, &box))
                << what << ", part " << int(part);
        }
    };
    same("at first");
    same("asked again");
    box.setTitle(u"Документы подгруппы"_s);
    same("a longer title");
    QFont larger = box.font();
    larger.setPointSize(larger.pointSize() + 6);
    box.setFont(larger);
    same("a larger font");
    box.setAlignment(Qt::AlignRight);
    same("the title on the right");
    box.resize(200, 90);
    same("a smaller box");
}

} // namespace
