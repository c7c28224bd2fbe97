/*
 * Checks that a section name typed in a grid reaches the database as soon as the focus moves
 * elsewhere. The fixture shows and activates the real form, since the test works through keyboard
 * focus: typeName opens the cell editor and types, then the test moves the focus and compares the
 * table state, the stored row and the label.
 */
#include "tests/app/docs_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

class GridEditing : public DocumentsScenario
{
protected:
    void SetUp() override
    {
        DocumentsScenario::SetUp();
        addSection(1, u"Alpha"_s);
        addSection(2, u"Beta"_s);
        addSection(3, u"Gamma"_s);
        addGroup(1, 1, u"Orders"_s);
        addSubgroup(1, 1, 1, u"Inbox"_s);
        startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, {});
        TForm1& f = form();
        f.show();
        // QApplication::focusWidget() gives a widget of the active window, so typeName can't find
        // its editor unless the form is active.
        QApplication::setActiveWindow(&f);
        triggerAction(u"N4"_s);
        QApplication::processEvents();
    }

    QString storedName(int code) { return valueOf(u"LISTTOPIC"_s, u"CODE"_s, code, u"NAME"_s).toString().trimmed(); }

    // Opens the editor on the NAME cell of the current row by typing, as a user does.
    void typeName(DBGrid* grid, const QString& text)
    {
        grid->setFocus();
        QApplication::processEvents();
        TTableModel* model = grid->tableModel();
        grid->setCurrentIndex(model->index(model->currentRow(), model->columnOf(u"NAME"_s)));
        QTest::keyClick(grid, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        // The old name is selected so that the typed text replaces it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
    }
};

// Where the focus goes when the user leaves the section grid with a name typed: the name is saved
// at once, also while the cell editor still holds it.
TEST_F(GridEditing, ANameTypedInAGridIsSavedWhenTheFocusGoesToAnotherControl)
{
    TForm1& f = form();
    struct Case
    {
        const char* how;
        bool closeEditorFirst;
        QWidget* to;
    };
    // In the third case Shift+Tab closes the editor and returns the focus to the grid with the row
    // still in Edit, so the later focus change has to save it.
    const Case cases[] = {{"editor open, to the group grid", false, f.DBGrid2},
                          {"editor open, to the search box", false, f.EditFind},
                          {"editor closed by Shift+Tab, to the subgroup grid", true, f.DBGrid3}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Each case types a new name, "Name 1" to "Name 3", so a value saved by an earlier case
        // can't pass for this one.
        const QString name = u"Name %1"_s.arg(++n);
        typeName(f.DBGrid1, name);
        if (c.closeEditorFirst) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            ASSERT_EQ(QApplication::focusWidget(), f.DBGrid1);
            ASSERT_EQ(f.TableTop->state(), TableState::Edit);
        }
        c.to->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(f.TableTop->state(), TableState::Browse);
        EXPECT_EQ(storedName(1), name);
        EXPECT_EQ(f.DBText2->text(), name);
    }
    // Still the three sections of SetUp: the saves changed a row and added none.
    EXPECT_EQ(rowsOf(u"LISTTOPIC"_s).size(), 3);
}

} // namespace
