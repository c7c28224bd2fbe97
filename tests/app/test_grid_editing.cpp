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
    const Case cases[] = {{"editor open, to the group grid", false, f.DBGrid2},
                          {"editor open, to the search box", false, f.EditFind},
                          {"editor closed by Shift+Tab, to the subgroup grid", true, f.DBGrid3}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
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
    EXPECT_EQ(rowsOf(u"LISTTOPIC"_s).size(), 3);
}

// Another computer deleted the section meanwhile: the post on the way to another row fails. One
// error box; the row stays in editing with the typed name, and the grid's cursor stays on it.
TEST_F(GridEditing, AFailedPostOnAMoveKeepsTheCursorOnTheEditedRowWithOneBox)
{
    TForm1& f = form();
    TTableModel* model = f.DBGrid1->tableModel();
    struct Case
    {
        const char* how;
        bool closeEditorFirst;
        bool byMouse;
    };
    const Case cases[] = {{"Down in the editor", false, false}, {"a click on another row after Shift+Tab", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        typeName(f.DBGrid1, u"Lost"_s);
        if (c.closeEditorFirst)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        checkDatabase().exec(u"DELETE FROM LISTTOPIC WHERE CODE = 1"_s);
        prompter.clearRecord();
        prompter.expectError(u"Запись удалена другим пользователем"_s);
        if (c.byMouse) {
            const QRect cell = f.DBGrid1->visualRect(model->index(2, 0));
            QTest::mouseClick(f.DBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
        } else {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        }
        QApplication::processEvents();
        EXPECT_EQ(prompter.boxes().size(), 1);
        EXPECT_EQ(f.TableTop->state(), TableState::Edit);
        EXPECT_EQ(f.TableTop->fieldByName(u"NAME"_s).asString(), u"Lost"_s);
        EXPECT_EQ(model->currentRow(), 0);
        EXPECT_EQ(f.DBGrid1->currentIndex().row(), 0);
        const QModelIndexList selected = f.DBGrid1->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.first().row(), 0);

        // Cancelling the edit lets the user go on; a refresh shows the section gone.
        f.DBNavigator1->click(DBNavigator::Cancel);
        f.DBNavigator1->click(DBNavigator::Refresh);
        EXPECT_EQ(f.TableTop->state(), TableState::Browse);
        EXPECT_EQ(columnOf(f.DBGrid1, u"NAME"_s), (QStringList{u"Beta"_s, u"Gamma"_s}));
        f.DBGrid1->setCurrentIndex(model->index(1, 1));
        EXPECT_EQ(code(f.TableTop), 3);
        addSection(1, u"Alpha"_s);
        f.DBNavigator1->click(DBNavigator::Refresh);
        f.DBNavigator1->click(DBNavigator::First);
        ASSERT_EQ(code(f.TableTop), 1);
    }
    prompter.verifyAllAnswered();
}

// A document row saved is stamped with the user's name and the moment; an editor opened and closed
// on an unchanged name is no save.
TEST_F(GridEditing, ACellEditorClosedOnItsOwnTextWritesNothing)
{
    TForm1& f = form();
    addDocument(1, 1, 1, 1, u"Report"_s);
    triggerAction(u"N28"_s);
    const QList<QVariantMap> before = rowsOf(u"LISTDOC"_s);
    DBGrid* grid = f.DBGrid4;
    TTableModel* model = grid->tableModel();
    for (const bool byEnter : {true, false}) {
        SCOPED_TRACE(byEnter ? "Enter" : "the focus to the section grid");
        grid->setFocus();
        grid->setCurrentIndex(model->index(0, model->columnOf(u"NAMEDOC"_s)));
        QTest::keyClick(grid, Qt::Key_F2);
        ASSERT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);
        if (byEnter)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        else
            f.DBGrid1->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(f.TableDoc->state(), TableState::Browse);
        EXPECT_EQ(rowsOf(u"LISTDOC"_s), before);
    }
}

// Down past the last section: outside the editor it begins a new row, which the guard refuses; in
// the editor the typed name is saved first.
TEST_F(GridEditing, DownOnTheLastRowSavesTheNameAndMeetsTheInsertGuard)
{
    TForm1& f = form();
    TTableModel* model = f.DBGrid1->tableModel();
    for (const bool inEditor : {false, true}) {
        SCOPED_TRACE(inEditor ? "in the editor" : "outside the editor");
        f.DBGrid1->setFocus();
        f.DBGrid1->setCurrentIndex(model->index(2, model->columnOf(u"NAME"_s)));
        ASSERT_EQ(code(f.TableTop), 3);
        if (inEditor)
            typeName(f.DBGrid1, u"Last"_s);
        prompter.clearRecord();
        prompter.expectError(u"Вносите новые строки  через МЕНЮ !"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QApplication::processEvents();
        ASSERT_EQ(prompter.boxes().size(), 1);
        EXPECT_EQ(prompter.boxes().last().sound, u"Q2.wav"_s);
        EXPECT_EQ(f.TableTop->state(), TableState::Browse);
        EXPECT_EQ(model->rowCount(), 3);
        EXPECT_EQ(f.DBGrid1->currentIndex().row(), 2);
        EXPECT_EQ(code(f.TableTop), 3);
        EXPECT_EQ(storedName(3), inEditor ? u"Last"_s : u"Gamma"_s);
    }
    EXPECT_EQ(rowsOf(u"LISTTOPIC"_s).size(), 3);
}

// Escape in the editor drops the text typed there; Escape on the grid drops the row's pending edit,
// which a closed editor (Shift+Tab to the next cell) has left behind.
TEST_F(GridEditing, EscapeDropsTheEditAndTheGridShowsTheStoredName)
{
    TForm1& f = form();
    TTableModel* model = f.DBGrid1->tableModel();
    for (const bool closeEditorFirst : {false, true}) {
        SCOPED_TRACE(closeEditorFirst ? "on the grid" : "in the editor");
        typeName(f.DBGrid1, u"Zeta"_s);
        if (closeEditorFirst) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            ASSERT_EQ(f.TableTop->state(), TableState::Edit);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_EQ(f.TableTop->state(), TableState::Browse);
        EXPECT_EQ(model->index(0, model->columnOf(u"NAME"_s)).data().toString(), u"Alpha"_s);
        EXPECT_EQ(f.DBText2->text(), u"Alpha"_s);
        f.DBGrid2->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(storedName(1), u"Alpha"_s);
    }
}

// A navigator button clicked while the section grid holds a typed name: the buttons take no focus,
// so the grid is not left. A move takes the name of an open cell editor to its row first; Cancel
// drops the row's pending edit.
TEST_F(GridEditing, NavigatorButtonsActOnTheNameTypedInTheGrid)
{
    TForm1& f = form();
    TTableModel* model = f.DBGrid1->tableModel();
    struct Case
    {
        DBNavigator::Button button;
        QString typed;
        bool closeEditorFirst;
        int edited; // the section the name was typed on
        QString stored;
        int code; // the section current afterwards
    };
    const Case cases[] = {{DBNavigator::Next, u"One"_s, false, 1, u"One"_s, 2},
                          {DBNavigator::Cancel, u"Dropped"_s, true, 2, u"Beta"_s, 2},
                          {DBNavigator::First, u"Two"_s, false, 2, u"Two"_s, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        typeName(f.DBGrid1, c.typed);
        if (c.closeEditorFirst)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QTest::mouseClick(f.DBNavigator1->button(c.button), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), f.DBGrid1);
        EXPECT_EQ(f.TableTop->state(), TableState::Browse);
        EXPECT_EQ(code(f.TableTop), c.code);
        EXPECT_EQ(model->currentRow(), c.code - 1);
        EXPECT_EQ(f.DBGrid1->currentIndex().row(), c.code - 1);
        EXPECT_EQ(storedName(c.edited), c.stored);
    }
}

// From the first key typed into a cell, the row is being edited, as the navigator shows: its post and
// cancel buttons act on the text still in the editor. An editor opened without typing edits nothing.
TEST_F(GridEditing, TypingInACellOffersPostAndCancelAtOnce)
{
    TForm1& f = form();
    QToolButton* post = f.DBNavigator1->button(DBNavigator::Post);
    QToolButton* cancel = f.DBNavigator1->button(DBNavigator::Cancel);
    TTableModel* model = f.DBGrid1->tableModel();

    f.DBGrid1->setFocus();
    f.DBGrid1->setCurrentIndex(model->index(0, model->columnOf(u"NAME"_s)));
    QTest::keyClick(f.DBGrid1, Qt::Key_F2);
    ASSERT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);
    EXPECT_FALSE(post->isEnabled()) << "nothing typed yet";
    EXPECT_EQ(f.TableTop->state(), TableState::Browse);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

    struct Case
    {
        QToolButton* button;
        QString stored;
    };
    for (const Case& c : {Case{cancel, u"Alpha"_s}, Case{post, u"Omega"_s}}) {
        SCOPED_TRACE(c.button == post ? "post" : "cancel");
        typeName(f.DBGrid1, u"Omega"_s);
        EXPECT_TRUE(post->isEnabled());
        EXPECT_TRUE(cancel->isEnabled());
        EXPECT_FALSE(f.DBNavigator1->button(DBNavigator::Delete)->isEnabled());
        QTest::mouseClick(c.button, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(f.TableTop->state(), TableState::Browse);
        EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr) << "the editor is closed";
        EXPECT_EQ(storedName(1), c.stored);
        EXPECT_EQ(model->index(0, model->columnOf(u"NAME"_s)).data().toString(), c.stored);
        EXPECT_FALSE(post->isEnabled());
        EXPECT_FALSE(cancel->isEnabled());
    }
}

// The window closed (its close box, or the end of the session) while a cell editor holds a typed
// name: the name is saved with the other pending edits.
TEST_F(GridEditing, ANameStillInTheCellEditorIsSavedWhenTheWindowCloses)
{
    typeName(form().DBGrid1, u"Omega"_s);
    EXPECT_TRUE(closeForm());
    EXPECT_EQ(storedName(1), u"Omega"_s);
}

} // namespace

// A group name still in the cell editor when the section navigator moves: it is saved on the group it
// was typed on, under the section it was read under, before the sections move.
TEST_F(GridEditing, ANameStillInTheEditorBelowIsSavedUnderItsParentBeforeTheParentMoves)
{
    TForm1& f = form();
    typeName(f.DBGrid2, u"Orders 2027"_s);
    QTest::mouseClick(f.DBNavigator1->button(DBNavigator::Next), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(code(f.TableTop), 2);
    EXPECT_EQ(f.TableGrp->state(), TableState::Browse);
    const QList<QVariantMap> groups = rowsOf(u"LISTGROUP"_s);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups.first().value(u"NAME"_s).toString().trimmed(), u"Orders 2027"_s);
    EXPECT_EQ(groups.first().value(u"CODETOPIC"_s).toInt(), 1);
    EXPECT_EQ(groups.first().value(u"IDTHIS"_s).toString(), u"0001:0001:"_s);
}
