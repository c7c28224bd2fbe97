/*
 * Checks that the moving buttons of the navigators match the position of the current row in each
 * list. The tests fill the tables first, start the program at a stored position, then add, click
 * or move rows and compare the buttons with a four-character pattern. They cover single rows, both
 * ends, the middle, and a list that grew from outside.
 */
#include "tests/app/docs_fixture.h"

#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

// Which of the four moving buttons of a navigator can be pressed: first, prior, next, last.
QString movesOf(DBNavigator* navigator)
{
    // Reads the buttons themselves, not the row position. The first of several rows gives "--++",
    // a middle one "++++", the last "++--", and a lone row or an empty list "----".
    QString out;
    for (const DBNavigator::Button button :
         {DBNavigator::First, DBNavigator::Prior, DBNavigator::Next, DBNavigator::Last})
        out += navigator->button(button)->isEnabled() ? u'+' : u'-';
    return out;
}

class NavigatorButtons : public DocumentsScenario
{
protected:
    void startEditing()
    {
        // Rows a test needs at the start must be added before this call. The position names no
        // document, and its section need not exist: the first test starts with empty lists.
        startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, {});
        triggerAction(u"N4"_s);
        prompter.clearRecord();
    }
    void newSection(const QString& number)
    {
        // The answer is scripted before the command that asks for it; the check afterwards fails
        // if the question never came.
        prompter.expectInput(u"Введите N п/п"_s, number);
        triggerAction(u"N7"_s);
        prompter.verifyAllAnswered();
    }
};

TEST_F(NavigatorButtons, ANewSectionAloneInItsListOffersNoMove)
{
    startEditing();
    newSection(u"1"_s);
    TForm1& f = form();
    EXPECT_EQ(movesOf(f.DBNavigator1), u"----"_s) << "one section";
    EXPECT_EQ(movesOf(f.DBNavigator2), u"----"_s) << "its group 1";
    EXPECT_EQ(movesOf(f.DBNavigator3), u"----"_s) << "its subgroup 1";
    EXPECT_EQ(movesOf(f.DBNavigator4), u"----"_s) << "no document";

    // The user names it in the grid: still the only row.
    TTableModel* model = f.DBGrid1->tableModel();
    ASSERT_TRUE(model->setData(model->index(0, model->columnOf(u"NAME"_s)), u"Договоры"_s, Qt::EditRole));
    ASSERT_TRUE(f.Guarded([&] { f.TableTop->post(); }));
    EXPECT_EQ(text(f.TableTop, u"NAME"_s).trimmed(), u"Договоры"_s);
    EXPECT_EQ(movesOf(f.DBNavigator1), u"----"_s) << "after its name is saved";

    // Back from another page, the lists are read afresh.
    f.TN1->setCurrentIndex(2);
    f.TN1->setCurrentIndex(0);
    EXPECT_EQ(movesOf(f.DBNavigator1), u"----"_s) << "after a refresh";
    EXPECT_EQ(movesOf(f.DBNavigator2), u"----"_s) << "after a refresh";
    EXPECT_EQ(movesOf(f.DBNavigator3), u"----"_s) << "after a refresh";
}

TEST_F(NavigatorButtons, TheButtonsFollowTheRowsOnEitherSideOfTheCurrentOne)
{
    addSection(1, u"Общий"_s);
    addSection(5, u"Склад"_s);
    addGroup(1, 1, u"Приказы"_s);
    addSubgroup(1, 1, 1, u"Входящие"_s);
    startEditing();
    TForm1& f = form();
    EXPECT_EQ(movesOf(f.DBNavigator1), u"--++"_s) << "on the first of two";

    newSection(u"3"_s);
    EXPECT_EQ(code(f.TableTop), 3);
    EXPECT_EQ(movesOf(f.DBNavigator1), u"++++"_s) << "a new section between two";

    // The list is now 1, 3, 5, 9, so grid rows 0, 1 and 3 below are sections 1, 3 and 9.
    newSection(u"9"_s);
    EXPECT_EQ(code(f.TableTop), 9);
    EXPECT_EQ(movesOf(f.DBNavigator1), u"++--"_s) << "a new last section";

    // The user clicks the last row and the first one in the grid.
    choose(f.DBGrid1, 3);
    EXPECT_EQ(code(f.TableTop), 9);
    EXPECT_EQ(movesOf(f.DBNavigator1), u"++--"_s) << "the last row clicked";
    choose(f.DBGrid1, 0);
    EXPECT_EQ(code(f.TableTop), 1);
    EXPECT_EQ(movesOf(f.DBNavigator1), u"--++"_s) << "the first row clicked";
    choose(f.DBGrid1, 1);
    EXPECT_EQ(movesOf(f.DBNavigator1), u"++++"_s);

    f.DBNavigator1->click(DBNavigator::First);
    EXPECT_EQ(code(f.TableTop), 1);
    EXPECT_EQ(movesOf(f.DBNavigator1), u"--++"_s);
    f.DBNavigator1->click(DBNavigator::Last);
    EXPECT_EQ(code(f.TableTop), 9);
    EXPECT_EQ(movesOf(f.DBNavigator1), u"++--"_s);
    f.DBNavigator1->click(DBNavigator::Prior);
    EXPECT_EQ(code(f.TableTop), 5);
    EXPECT_EQ(movesOf(f.DBNavigator1), u"++++"_s);
    f.DBNavigator1->click(DBNavigator::Next);
    EXPECT_EQ(code(f.TableTop), 9);
    EXPECT_EQ(movesOf(f.DBNavigator1), u"++--"_s) << "next onto the last row";

    // Another computer adds a section after it: a refresh offers the move again, and it goes there.
    insertRow(u"LISTTOPIC"_s, {{u"CODE"_s, 12}, {u"NAME"_s, u"Новый"_s}});
    // Section 9 stays current, but the refresh finds 12 behind it, so the pattern goes from "++--"
    // to "++++".
    f.DBNavigator1->click(DBNavigator::Refresh);
    EXPECT_EQ(movesOf(f.DBNavigator1), u"++++"_s);
    f.DBNavigator1->click(DBNavigator::Next);
    EXPECT_EQ(code(f.TableTop), 12);
    // The first Next lands on 12, where the buttons are not checked yet. This one finds no further
    // row: 12 stays current, and Next and Last must now be off.
    f.DBNavigator1->click(DBNavigator::Next);
    EXPECT_EQ(code(f.TableTop), 12);
    EXPECT_EQ(movesOf(f.DBNavigator1), u"++--"_s) << "a press past the end finds it";
}

// The first document of a subgroup is the only row of its list.
TEST_F(NavigatorButtons, TheFirstDocumentOfASubgroupOffersNoMove)
{
    addSection(1, u"Общий"_s);
    addGroup(1, 1, u"Приказы"_s);
    addSubgroup(1, 1, 1, u"Входящие"_s);
    startEditing();
    prompter.expectInput(u"Введите N п/п"_s, u"1"_s);
    // No file is chosen, yet the document row is still added, as the count of 1 below shows.
    prompter.expectOpenFile(std::nullopt);
    triggerAction(u"N14"_s);
    prompter.verifyAllAnswered();
    TForm1& f = form();
    ASSERT_EQ(rowsOf(u"LISTDOC"_s).size(), 1);
    EXPECT_EQ(movesOf(f.DBNavigator4), u"----"_s);
}

// The program starts on the position it was closed on: the last section, its last document.
TEST_F(NavigatorButtons, AStartOnTheLastRowsOffersOnlyMovesBack)
{
    for (const int section : {1, 2, 3})
        addSection(section, u"Раздел %1"_s.arg(section));
    addGroup(3, 1, u"Группа"_s);
    addSubgroup(3, 1, 1, u"Подгруппа"_s);
    for (const int document : {1, 2, 3})
        addDocument(3, 1, 1, document, u"Документ %1"_s.arg(document));
    // Position keys are zero-padded parts, each closed by a colon: four digits for section, group
    // and subgroup, five for the document.
    startAt(3, u"0003:0001:"_s, u"0003:0001:0001:"_s, u"0003:0001:0001:00003:"_s);
    TForm1& f = form();
    ASSERT_EQ(code(f.TableTop), 3);
    ASSERT_EQ(currentDocument(), u"0003:0001:0001:00003:"_s);
    EXPECT_EQ(movesOf(f.DBNavigator1), u"++--"_s);
    EXPECT_EQ(movesOf(f.DBNavigator2), u"----"_s);
    EXPECT_EQ(movesOf(f.DBNavigator4), u"++--"_s);
    f.DBNavigator4->click(DBNavigator::Prior);
    // Prior moved from document 3 to 2, which has a neighbour on both sides.
    EXPECT_EQ(movesOf(f.DBNavigator4), u"++++"_s);
}

} // namespace
