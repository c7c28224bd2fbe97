/*
 * Checks how a choice in one of four linked grids (sections, groups, subgroups, documents) narrows
 * the grids below it. A test stores its rows first, opens the form on a start position with
 * startAt, then chooses rows or calls the filter methods and reads back the grids and current
 * rows. The lists are tied together by text identifiers such as 0001:0002:, made of zero-padded
 * codes, so the rows of a parent form one range. The last tests turn editing on with N4 and check
 * what the grids may insert or save.
 */
#include "tests/app/docs_fixture.h"
#include "util/__Str.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

class Classifier : public DocumentsScenario
{
protected:
    // Arguments are the parent codes from the section down, then the row's own code and name.
    // Other tests rely on the totals, three sections and five documents, and on the row order, so
    // a row added here changes their expected lists.
    void addRegister()
    {
        addSection(1, u"Общий"_s);
        addGroup(1, 1, u"Приказы"_s);
        addSubgroup(1, 1, 1, u"Входящие"_s);
        addSubgroup(1, 1, 2, u"Исходящие"_s);
        addDocument(1, 1, 1, 1, u"Приказ 1"_s);
        addDocument(1, 1, 1, 2, u"Приказ 2"_s);
        addDocument(1, 1, 2, 1, u"Ответ"_s);
        addGroup(1, 2, u"Письма"_s);
        addSubgroup(1, 2, 1, u"Разные"_s);
        addDocument(1, 2, 1, 7, u"Письмо"_s);
        // A section without groups, but with rows stored under group code 0.
        addSection(2, u"Пустой"_s);
        addSubgroup(2, 0, 3, u"Без группы"_s);
        addDocument(2, 0, 3, 4, u"Сирота"_s);
        addSection(3, u"Совсем пустой"_s);
    }
};

TEST_F(Classifier, ChoosingASectionCascadesToItsFirstGroupSubgroupAndDocument)
{
    addRegister();
    // The start position is section 1, group 2, subgroup 1, document 7. Codes take four digits in
    // an identifier, but the document's own code takes five.
    startAt(1, u"0001:0002:"_s, u"0001:0002:0001:"_s, u"0001:0002:0001:00007:"_s);
    TForm1& f = form();
    ASSERT_EQ(currentDocument(), u"0001:0002:0001:00007:"_s);
    EXPECT_EQ(columnOf(f.DBGrid2, u"NAME"_s), (QStringList{u"Приказы"_s, u"Письма"_s}));

    choose(f.DBGrid2, 0);
    EXPECT_EQ(columnOf(f.DBGrid3, u"NAME"_s), (QStringList{u"Входящие"_s, u"Исходящие"_s}));
    EXPECT_EQ(code(f.TableSGrp), 1);
    EXPECT_EQ(columnOf(f.DBGrid4, u"NAMEDOC"_s), (QStringList{u"Приказ 1"_s, u"Приказ 2"_s}));
    EXPECT_EQ(currentDocument(), u"0001:0001:0001:00001:"_s);

    // Grid rows count from 0, so row 1 is subgroup 2, whose one document becomes current. The
    // search field then shows that document's name in capitals.
    choose(f.DBGrid3, 1);
    EXPECT_EQ(columnOf(f.DBGrid4, u"NAMEDOC"_s), QStringList{u"Ответ"_s});
    EXPECT_EQ(f.EditFind->text(), u"ОТВЕТ"_s);
}

TEST_F(Classifier, ASectionWithoutGroupsRestrictsTheListsBelowWithCodeZero)
{
    addRegister();
    startAt(1, {}, {}, {});
    TForm1& f = form();
    choose(f.DBGrid1, 1);
    ASSERT_EQ(code(f.TableTop), 2);
    EXPECT_FALSE(f.TableGrp->hasCurrentRow());
    EXPECT_EQ(columnOf(f.DBGrid3, u"NAME"_s), QStringList{u"Без группы"_s});
    EXPECT_EQ(columnOf(f.DBGrid4, u"NAMEDOC"_s), QStringList{u"Сирота"_s});

    // Section 3 has no rows under code 0 either, so the lists below end up empty instead of
    // keeping the rows of section 2.
    choose(f.DBGrid1, 2);
    EXPECT_EQ(f.TableSGrp->recordCount(), 0);
    EXPECT_EQ(f.TableDoc->recordCount(), 0);
    EXPECT_EQ(f.RadioGroup1->itemIndex(), 0);
}

TEST_F(Classifier, UnchangedBoundsKeepTheCurrentRow)
{
    addRegister();
    startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, u"0001:0001:0001:00002:"_s);
    TForm1& f = form();
    ASSERT_EQ(currentDocument(), u"0001:0001:0001:00002:"_s);
    // Document 2 is the second row of its range. A filter that reopened its list on unchanged
    // bounds would land on document 1 and fail the check below.
    f.ApplyGroupFilter();
    f.ApplySubgroupFilter();
    f.ApplyDocumentFilter();
    EXPECT_EQ(code(f.TableGrp), 1);
    EXPECT_EQ(code(f.TableSGrp), 1);
    EXPECT_EQ(currentDocument(), u"0001:0001:0001:00002:"_s);
}

TEST_F(Classifier, CodesAboveTheirWidthShareIdentifiers)
{
    addSection(10000, u"Десять тысяч"_s);
    addSection(12000, u"Двенадцать тысяч"_s);
    addGroup(10000, 1, u"Первая"_s);
    addGroup(12000, 2, u"Вторая"_s);
    addSubgroup(12000, 2, 1, u"Под второй"_s);
    addDocument(12000, 2, 1, 5, u"Пятый"_s);
    addDocument(12000, 2, 1, 100000, u"Большой номер"_s);
    // A section code above 9999 is written as 9999, so sections 10000 and 12000 share one range.
    // That is why section 10000 also lists the group stored under section 12000.
    ASSERT_EQ(MakeGroupId(12000, 2), u"9999:0002:"_s);
    startAt(10000, {}, {}, {});
    TForm1& f = form();
    ASSERT_EQ(code(f.TableTop), 10000);
    EXPECT_EQ(columnOf(f.DBGrid2, u"NAME"_s), (QStringList{u"Первая"_s, u"Вторая"_s}));
    choose(f.DBGrid2, 1);
    EXPECT_EQ(columnOf(f.DBGrid4, u"NAMEDOC"_s), (QStringList{u"Пятый"_s, u"Большой номер"_s}));
}

TEST_F(Classifier, TheDocumentListStaysWhileTheFilterIsDisabled)
{
    addRegister();
    startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, u"0001:0001:0001:00002:"_s);
    TForm1& f = form();
    // With the flag off, a new subgroup still becomes current, but the document list keeps its old
    // range and row.
    f.DocumentFilterEnabled = false;
    choose(f.DBGrid3, 1);
    ASSERT_EQ(code(f.TableSGrp), 2);
    EXPECT_EQ(currentDocument(), u"0001:0001:0001:00002:"_s);
    EXPECT_EQ(columnOf(f.DBGrid4, u"NAMEDOC"_s), (QStringList{u"Приказ 1"_s, u"Приказ 2"_s}));
    choose(f.DBGrid2, 1); // another group: the subgroups follow, the documents do not
    EXPECT_EQ(columnOf(f.DBGrid3, u"NAME"_s), QStringList{u"Разные"_s});
    EXPECT_EQ(currentDocument(), u"0001:0001:0001:00002:"_s);

    f.DocumentFilterEnabled = true;
    // Applying the subgroup filter carries on to the documents, which catch up with group 2 chosen
    // above and land on its document 7.
    f.ApplySubgroupFilter();
    EXPECT_EQ(currentDocument(), u"0001:0002:0001:00007:"_s);
}

TEST_F(Classifier, AStartPositionOnMissingRowsGivesTheFirstRowsOfTheirRanges)
{
    addRegister();
    // Group 9 does not exist and the document identifier is not even well formed. Each list falls
    // back to the first row of its range, giving group 1, subgroup 1, document 1.
    startAt(1, u"0001:0009:"_s, u"0001:0009:0001:"_s, u"nonsense"_s);
    TForm1& f = form();
    EXPECT_EQ(code(f.TableGrp), 1);
    EXPECT_EQ(code(f.TableSGrp), 1);
    EXPECT_EQ(currentDocument(), u"0001:0001:0001:00001:"_s);
}

TEST_F(Classifier, AnInsertFromAnyGridIsRefusedOutsideTheMenu)
{
    addRegister();
    startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, {});
    TForm1& f = form();
    triggerAction(u"N4"_s);
    for (DBGrid* grid : {f.DBGrid1, f.DBGrid2, f.DBGrid3, f.DBGrid4}) {
        // Taken anew for each grid, as the tables differ in size. The table and the grid's model
        // must both still have this count, so a refused insert leaves no blank row on screen.
        const qint64 rows = grid->table().recordCount();
        sound.played.clear();
        prompter.expectError(u"Вносите новые строки  через МЕНЮ !"_s);
        QTest::keyClick(grid, Qt::Key_Insert);
        EXPECT_EQ(prompter.boxes().last().sound, u"Q2.wav"_s) << grid->objectName().toStdString();
        EXPECT_EQ(grid->table().state(), TableState::Browse);
        EXPECT_EQ(grid->table().recordCount(), rows);
        EXPECT_EQ(grid->tableModel()->rowCount(), rows);
    }
    EXPECT_EQ(rowsOf(u"LISTTOPIC"_s).size(), 3);
    EXPECT_EQ(rowsOf(u"LISTDOC"_s).size(), 5);
}

TEST_F(Classifier, NamesEditedInAGridAreSavedWhenTheGridIsLeft)
{
    addRegister();
    startAt(1, u"0001:0001:"_s, u"0001:0001:0002:"_s, {});
    TForm1& f = form();
    triggerAction(u"N4"_s);
    struct Case
    {
        DBGrid* grid;
        QString table;
        QString name;
    };
    const Case cases[] = {{f.DBGrid1, u"LISTTOPIC"_s, u"Общие документы"_s},
                          {f.DBGrid2, u"LISTGROUP"_s, u"Приказы директора"_s},
                          {f.DBGrid3, u"LISTSUBGROUP"_s, u"Исходящие письма"_s}};
    for (const Case& c : cases) {
        TTableModel* model = c.grid->tableModel();
        const int row = model->currentRow();
        ASSERT_TRUE(model->setData(model->index(row, model->columnOf(u"NAME"_s)), c.name));
        ASSERT_EQ(c.grid->table().state(), TableState::Edit);
        // The signal is emitted by hand in place of moving the focus away. Leaving the grid posts
        // the pending edit, so the table goes from Edit back to Browse.
        emit c.grid->exited();
        EXPECT_EQ(c.grid->table().state(), TableState::Browse);
        bool saved = false;
        for (const QVariantMap& stored : rowsOf(c.table))
            saved = saved || stored.value(u"NAME"_s).toString() == c.name;
        EXPECT_TRUE(saved) << c.table.toStdString();
    }
    // Saving the new names must not move the current row: subgroup 2 was the start position.
    EXPECT_EQ(code(f.TableSGrp), 2);
}

} // namespace
