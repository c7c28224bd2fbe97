/*
 * Lays out the main form and several dialogs at fixed screen sizes and measures the real widgets.
 * Tests that need data fill the tables first, then showAt starts the form, gives it its initial
 * size and lets pending events run, since widget sizes mean little before that. squeezedControls
 * finds controls smaller than they need, and columnOf finds grid columns by field. Limits for text
 * are mostly given in average character widths, so they follow the font. A test that tries several
 * sizes closes and destroys each form before it starts the next.
 */
#include "db/ttable.h"
#include "dialogs/About.h"
#include "dialogs/DlgExp1.h"
#include "dialogs/DlgPsw3.h"
#include "dialogs/dbcontrols.h"
#include "dialogs/wd2.h"
#include "tests/app/harness.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

// The screen is only a size handed to startAs and initialGeometry, so the tests do not depend on
// the size of the real display.
class WindowLayout : public ScenarioTest
{
protected:
    // Call this before showAt, so that the form starts on these rows. The 12 sections, 9 groups
    // and 9 subgroups each exceed the 8 rows that the office layout may show, so the lists have to
    // scroll. The groups, subgroups and documents all hang under the first entry of the level
    // above.
    void fillClassifier()
    {
        writeIni("[SELF]\r\nNameComp=BUH1\r\n[ADMIN]\r\nIAmAdmin=1\r\n");
        for (int s = 1; s <= 12; ++s)
            addSection(s, u"Раздел номер %1 с длинным именем"_s.arg(s));
        for (int g = 1; g <= 9; ++g)
            addGroup(1, g, u"Группа %1"_s.arg(g));
        for (int sg = 1; sg <= 9; ++sg)
            addSubgroup(1, 1, sg, u"ПодГруппа %1"_s.arg(sg));
        for (int d = 1; d <= 30; ++d)
            addDocument(1, 1, 1, d, u"Документ %1"_s.arg(d), u"doc%1.doc"_s.arg(d), u"BUH1"_s);
    }

    // Takes the whole screen as the available area, so 1024x768 gives a form of 1024x740. The
    // reference is good until destroyForm.
    TForm1& showAt(QSize screen)
    {
        TForm1& form = startAs(u"SYSDBA"_s, kAdminPassword, screen);
        form.resize(TForm1::initialGeometry(QRect(QPoint(), screen)).size());
        form.show();
        // Runs the pending show and layout events. Without this a test could measure sizes from
        // before the layout.
        QApplication::processEvents();
        return form;
    }
};

// Parts of compound controls, which size them themselves.
bool insideCompound(const QWidget* w)
{
    // Starts at the parent, so a combo box itself is still measured, while the line edit inside it
    // is skipped.
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(p) || qobject_cast<const QTabBar*>(p) ||
            qobject_cast<const QComboBox*>(p))
            return true;
    return false;
}

// Controls whose texts or frames the layout had to cut: narrower or lower than they need.
QStringList squeezedControls(QWidget* root)
{
    QStringList found;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Pages of the tab widget that are not current are invisible and drop out here, so a
        // caller has to select each page in turn. DBText is left out because the layout may cut a
        // long document name.
        if (!w->isVisible() || insideCompound(w) || qobject_cast<DBText*>(w))
            continue;
        QSize need;
        // Has to come before QAbstractButton, which is a base class of QToolButton. A tool button
        // needs just its text and 4 pixels here, not its larger size hint. A label with word wrap
        // matches no branch and is skipped, as its width can vary.
        if (auto* tool = qobject_cast<QToolButton*>(w))
            need = QSize(tool->fontMetrics().horizontalAdvance(tool->text()) + 4, tool->fontMetrics().height());
        else if (qobject_cast<QAbstractButton*>(w))
            need = w->sizeHint();
        else if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap())
            need = label->minimumSizeHint();
        else if (qobject_cast<QGroupBox*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w))
            need = w->minimumSizeHint().expandedTo(w->minimumSize());
        else
            continue;
        // One short side is enough: a control of 90x20 that needs 100x20 is listed with "90x20 <
        // 100x20". Name and class go into the entry, so a failed comparison with the empty list
        // shows which control was cut.
        if (w->width() < need.width() || w->height() < need.height())
            found << u"%1 '%2' %3x%4 < %5x%6"_s.arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()))
                         .arg(w->width())
                         .arg(w->height())
                         .arg(need.width())
                         .arg(need.height());
    }
    return found;
}

// Compares the header text with the field's display label, so the result follows the columns as
// the grid shows them. Returns the first match, or -1 when no column has that label.
int columnOf(DBGrid* grid, const QString& field)
{
    TTable& table = grid->table();
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == table.fieldByName(field).displayLabel())
            return c;
    return -1;
}

TEST_F(WindowLayout, InitialGeometryIsTheScreenUpToAnOfficeWindow)
{
    struct Case
    {
        QRect available;
        QRect expected;
    };
    // On 1920x1080 the left edge is (1920 - 1024) / 2 = 448 and the top (1080 - 740) / 2 = 170. A
    // panel shifts the result by its offset: 30 + (994 - 740) / 2 = 157. On 1024x768 centring
    // would put the top at 14, but 0 is expected.
    const Case cases[] = {
        {QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 740)},      // the top stays on screen for a title bar
        {QRect(0, 0, 640, 480), QRect(0, 0, 640, 480)},        // the small screen is taken whole
        {QRect(0, 0, 1920, 1080), QRect(448, 170, 1024, 740)}, // centred on a large screen
        {QRect(0, 30, 1280, 994), QRect(128, 157, 1024, 740)}, // a panel above the available area
        {QRect(60, 0, 1200, 700), QRect(148, 0, 1024, 700)},   // a panel at the left, a short screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(TForm1::initialGeometry(c.available), c.expected) << c.available.x() << "," << c.available.y();
}

TEST_F(WindowLayout, OfficeScreenGivesClassifierAndDocumentsTheirRoom)
{
    fillClassifier();
    TForm1& form = showAt(QSize(1024, 768));
    // The row and width limits below hold for this size only, so the test stops here if the form
    // came out different.
    ASSERT_EQ(form.size(), QSize(1024, 740));

    for (DBGrid* grid : {form.DBGrid1, form.DBGrid2, form.DBGrid3}) {
        const std::string name = grid->objectName().toStdString();
        EXPECT_GE(grid->visibleRows(), 6) << name;
        EXPECT_LE(grid->visibleRows(), 8) << name;
        EXPECT_FALSE(grid->horizontalScrollBar()->isVisible()) << name;
        const int code = columnOf(grid, u"CODE"_s);
        const int nameColumn = columnOf(grid, u"NAME"_s);
        // Checked before use, because columnOf gives -1 for a missing column and a width asked for
        // that would say nothing.
        ASSERT_GE(code, 0) << name;
        ASSERT_GE(nameColumn, 0) << name;
        EXPECT_LT(grid->columnWidth(code), 8 * grid->fontMetrics().averageCharWidth()) << name;
        EXPECT_GT(grid->columnWidth(nameColumn), 2 * grid->columnWidth(code)) << name;
    }
    // The private-group column shown to the administrator does not take the name column's room.
    EXPECT_TRUE(form.TableTop->fieldByName(u"CODEGRPPRIVATE"_s).visible());

    EXPECT_GT(form.DBGrid4->visibleRows(), form.DBGrid1->visibleRows());
    EXPECT_GT(form.DBGrid4->width(), 2 * form.GroupBox7->width());
    // Whole-number division rounds down, so a part of a character does not count towards the 25.
    const int chars = form.EditFind->width() / form.EditFind->fontMetrics().averageCharWidth();
    EXPECT_GE(chars, 25);
    EXPECT_LE(chars, 40);
    // The document grid keeps the columns' own widths and scrolls sideways instead.
    const int nameDoc = columnOf(form.DBGrid4, u"NAMEDOC"_s);
    EXPECT_GE(form.DBGrid4->columnWidth(nameDoc), 88 * form.DBGrid4->fontMetrics().averageCharWidth());
}

TEST_F(WindowLayout, NoPageCutsAControlAtEitherScreenSize)
{
    fillClassifier();
    // Gives the list of present users a row before the form starts, so its page is not measured
    // empty.
    insertRow(u"USERSNOW"_s, {{u"NAME"_s, u"Иванов"_s}});
    for (const QSize screen : {QSize(1024, 768), QSize(800, 600), QSize(640, 480)}) {
        TForm1& form = showAt(screen);
        // A window cannot be made smaller than its layout's minimum, so a larger hint would push
        // the form past the edges of the screen.
        EXPECT_LE(form.minimumSizeHint().width(), screen.width());
        EXPECT_LE(form.minimumSizeHint().height(), screen.height());
        // Shows that the size asked for in showAt was really taken and not enlarged by the layout.
        EXPECT_EQ(form.size(), TForm1::initialGeometry(QRect(QPoint(), screen)).size());
        for (int page = 0; page < form.TN1->count(); ++page) {
            // Makes the controls of this page visible, which squeezedControls requires, and the
            // events below lay them out before they are measured.
            form.TN1->setCurrentIndex(page);
            QApplication::processEvents();
            EXPECT_EQ(squeezedControls(&form), QStringList())
                << screen.width() << " page " << form.TN1->tabText(page).toStdString();
            // A page may scroll down on the small screen, never sideways.
            auto* area = qobject_cast<QScrollArea*>(form.TN1->currentWidget());
            ASSERT_NE(area, nullptr);
            EXPECT_FALSE(area->horizontalScrollBar()->isVisible())
                << screen.width() << " page " << form.TN1->tabText(page).toStdString();
        }
        // The line of the current document stays on the screen below the pages.
        EXPECT_LE(form.GroupBox1->mapTo(&form, QPoint(0, form.GroupBox1->height())).y(), screen.height());
        form.TN1->setCurrentIndex(0);
        closeForm();
        // The next round starts another form, so this one has to be gone, and the reference taken
        // at the top of the loop ends with it.
        destroyForm();
    }
}

TEST_F(WindowLayout, CompactLayoutKeepsTheListsUsable)
{
    fillClassifier();
    TForm1& form = showAt(QSize(640, 480));
    EXPECT_EQ(state().ScreenClass, 1);
    // With the administrator's private-group column the names keep a readable width and the
    // narrow grids scroll sideways.
    ASSERT_TRUE(form.TableTop->fieldByName(u"CODEGRPPRIVATE"_s).visible());
    for (DBGrid* grid : {form.DBGrid1, form.DBGrid2, form.DBGrid3}) {
        EXPECT_GE(grid->visibleRows(), 2) << grid->objectName().toStdString();
        EXPECT_GE(grid->columnWidth(columnOf(grid, u"NAME"_s)), 12 * grid->fontMetrics().averageCharWidth())
            << grid->objectName().toStdString();
    }
    EXPECT_GE(form.DBGrid4->visibleRows(), 3);
    EXPECT_GE(form.EditFind->width(), 12 * form.EditFind->fontMetrics().averageCharWidth());
    EXPECT_LE(form.EditFind->width(), 329);
    // A long document name is cut in the status line instead of widening the window.
    form.DBText1->setText(QString(88, u'Ш'));
    EXPECT_LE(form.minimumSizeHint().width(), 640);

    // The mail and chat grids are on the second page and get their final size only once it is
    // shown.
    form.TN1->setCurrentIndex(1);
    QApplication::processEvents();
    for (DBGrid* grid : {form.DBGrid7, form.DBGrid9})
        EXPECT_GE(grid->visibleRows(), 2) << grid->objectName().toStdString();
    EXPECT_GE(form.EditChat->width(), 20 * form.EditChat->fontMetrics().averageCharWidth());
}

// The mail and chat lists show two messages at least on every screen, not only on the small one
// where the compact layout asks for it.
TEST_F(WindowLayout, MailAndChatListsShowTwoRowsAtEveryScreenSize)
{
    // 640x480 is left to the compact layout test, which makes the same check on both grids.
    for (const QSize screen : {QSize(800, 600), QSize(1024, 768)}) {
        TForm1& form = showAt(screen);
        form.TN1->setCurrentIndex(1);
        QApplication::processEvents();
        for (DBGrid* grid : {form.DBGrid7, form.DBGrid9})
            EXPECT_GE(grid->visibleRows(), 2) << screen.width() << " " << grid->objectName().toStdString();
        form.TN1->setCurrentIndex(0);
        closeForm();
        destroyForm();
    }
}

TEST_F(WindowLayout, DialogsShowTheirTextsWhole)
{
    TForm1& form = showAt(QSize(1024, 768));
    // The casts give the list one common element type, which a loop over a braced list needs when
    // the dialogs are of different classes.
    for (QDialog* dialog :
         {static_cast<QDialog*>(form.dialogs().PswDlg3), static_cast<QDialog*>(form.dialogs().AboutBox),
          static_cast<QDialog*>(form.dialogs().DlgSelForExp1), static_cast<QDialog*>(form.dialogs().DlgGrpUser)}) {
        // show() returns at once, while exec() would wait for the user. The dialog must be
        // visible, or squeezedControls would skip its controls and the check would pass empty.
        dialog->show();
        QApplication::processEvents();
        EXPECT_EQ(squeezedControls(dialog), QStringList()) << dialog->objectName().toStdString();
        dialog->hide();
    }
}

} // namespace
