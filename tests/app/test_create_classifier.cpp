/*
 * Checks how the menu actions N7, N8 and N9 add sections, groups and subgroups to a three-level
 * classifier, and what happens when the typed code, the edit mode, a parent or the database stands
 * in the way. The first test takes the reading of typed codes alone; the others queue the answers
 * and messages they expect, trigger an action, and compare the stored rows and often the form's
 * current rows. Expectations must be queued before the action, and N4 must have switched editing
 * on. Identifiers chain four-digit codes, each closed by a colon: subgroup 4 of group 8 in section
 * 1 is 0001:0008:0004:.
 */
#include "app/createrules.h"
#include "tests/app/docs_fixture.h"

#include <QApplication>
#include <QSqlQuery>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

const QString kEditingOff = u"Вначале нужно разрешить редактирование (Ctrl+F2)."_s;

// A code that does not fit an int, such as 99999999999, counts as no number, while 10000 is read
// and then found out of range. Zero is allowed although proposals begin at 1. The text handed back
// is the trimmed one, also for refused input, and a typed plus sign stays in it.
TEST(CreateRules, TypedCodesAreTrimmedAndReadAsWholeNumbersInRange)
{
    struct Case
    {
        QString typed;
        TypedCode::Verdict verdict;
        QString text;
        int value;
    };
    using V = TypedCode::Verdict;
    const Case cases[] = {
        {u"12"_s, V::Accepted, u"12"_s, 12},
        {u"  12 "_s, V::Accepted, u"12"_s, 12},
        {u"+7"_s, V::Accepted, u"+7"_s, 7},
        {u"9999"_s, V::Accepted, u"9999"_s, 9999},
        {u""_s, V::NotANumber, u""_s, 0},
        {u"   "_s, V::NotANumber, u""_s, 0},
        {u"1 2"_s, V::NotANumber, u"1 2"_s, 0},
        {u"12a"_s, V::NotANumber, u"12a"_s, 0},
        {u"-"_s, V::NotANumber, u"-"_s, 0},
        {u"\t12"_s, V::NotANumber, u"\t12"_s, 0}, // only blanks are trimmed
        {u"١٢"_s, V::NotANumber, u"١٢"_s, 0},     // other digits than 0-9
        {u"99999999999"_s, V::NotANumber, u"99999999999"_s, 0},
        {u"0"_s, V::Accepted, u"0"_s, 0},
        {u"-3"_s, V::OutOfRange, u"-3"_s, -3},
        {u"10000"_s, V::OutOfRange, u"10000"_s, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const TypedCode code = readTypedCode(c.typed, kMaxClassifierCode);
        EXPECT_EQ(code.verdict, c.verdict);
        EXPECT_EQ(code.text, c.text);
        // For text that is no number the 0 in the cases is only a filler, so the value is not
        // compared.
        if (c.verdict != V::NotANumber) {
            EXPECT_EQ(code.value, c.value);
        }
    }
    // The upper bound belongs to the caller: 99999 passes as a document code, though a classifier
    // code ends at 9999.
    EXPECT_EQ(readTypedCode(u"99999"_s, kMaxDocumentCode).verdict, V::Accepted);
    EXPECT_EQ(readTypedCode(u"100000"_s, kMaxDocumentCode).verdict, V::OutOfRange);
    EXPECT_EQ(proposedCode(std::nullopt), u"1"_s);
    EXPECT_EQ(proposedCode(7), u"8"_s);
}

class CreateClassifier : public DocumentsScenario
{
protected:
    // The identifiers name section 1, group 1 and subgroup 1 even for tests that leave the lists
    // empty; nothing is added here, so a test inserts its rows before it starts.
    void start() { startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, {}); }
    void startEditing()
    {
        // Editing can be switched on only once the form is up. The record is cleared last, so that
        // box 0 is the first one shown by the action under test.
        start();
        triggerAction(u"N4"_s);
        prompter.clearRecord();
    }
    // Gives the first match, or an empty map if there is none; a column read from that gives 0 or
    // an empty text, so a missing row fails the comparisons with real codes and identifiers.
    QVariantMap rowWhere(const QString& table, const QString& column, const QVariant& value)
    {
        for (const QVariantMap& row : rowsOf(table))
            if (row.value(column) == value)
                return row;
        return {};
    }
    // An index past the last box gives a default box, and so an empty sound, instead of reading
    // outside the list.
    QString soundBefore(int box) { return prompter.boxes().value(box).sound; }
};

class CreateClassifierOnBoth : public CreateClassifier, public ::testing::WithParamInterface<Backend>
{
protected:
    void SetUp() override { setUpBackend(GetParam()); }
};

// Section 1 is made first and 12 second, so the proposal goes from 1 to 2. Each new section brings
// its own group 1 and subgroup 1, which makes two subgroups in all, while the group grid shows
// just the one under section 12. Afterwards the insert guard is closed and CODE is read-only
// again.
TEST_P(CreateClassifierOnBoth, ANewSectionComesWithGroupOneAndSubgroupOneAndIsCurrent)
{
    startEditing();
    TForm1& f = form();
    f.show();
    // QApplication::focusWidget() is null while no window of the program is active, so the check
    // of the focus at the end needs this.
    QApplication::setActiveWindow(&f);
    prompter.expectInput(u"Введите N п/п"_s, u"1"_s);
    triggerAction(u"N7"_s);
    EXPECT_EQ(prompter.lastInputCaption(), u"Новый раздел"_s);
    EXPECT_EQ(prompter.lastInputInitial(), u"1"_s) << "an empty list proposes 1";
    EXPECT_EQ(soundBefore(0), u"Yes.wav"_s);

    // The proposal follows the last section; blanks around the answer are dropped.
    prompter.expectInput(u"Введите N п/п"_s, u"  12 "_s);
    triggerAction(u"N7"_s);
    EXPECT_EQ(prompter.lastInputInitial(), u"2"_s);

    const QList<QVariantMap> sections = rowsOf(u"LISTTOPIC"_s);
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[1].value(u"CODE"_s).toInt(), 12);
    EXPECT_EQ(sections[1].value(u"NAME"_s).toString().trimmed(), u"???"_s);
    const QVariantMap group = rowWhere(u"LISTGROUP"_s, u"IDTHIS"_s, u"0012:0001:"_s);
    ASSERT_FALSE(group.isEmpty());
    EXPECT_EQ(group.value(u"CODE"_s).toInt(), 1);
    EXPECT_EQ(group.value(u"CODETOPIC"_s).toInt(), 12);
    EXPECT_EQ(group.value(u"NAME"_s).toString().trimmed(), u"???"_s);
    // No private group was given to the new section, so its group has null here and not 0.
    EXPECT_TRUE(group.value(u"CODEGRPPRIVATE"_s).isNull());
    const QVariantMap subgroup = rowWhere(u"LISTSUBGROUP"_s, u"IDTHIS"_s, u"0012:0001:0001:"_s);
    ASSERT_FALSE(subgroup.isEmpty());
    EXPECT_EQ(subgroup.value(u"CODETOPIC"_s).toInt(), 12);
    EXPECT_EQ(subgroup.value(u"CODEGROUP"_s).toInt(), 1);
    EXPECT_EQ(subgroup.value(u"IDGROUP"_s).toString(), u"0012:0001:"_s);
    EXPECT_EQ(subgroup.value(u"NAME"_s).toString().trimmed(), u"???"_s);
    EXPECT_EQ(rowsOf(u"LISTSUBGROUP"_s).size(), 2);

    EXPECT_EQ(code(f.TableTop), 12);
    EXPECT_EQ(text(f.TableGrp, u"IDTHIS"_s), u"0012:0001:"_s);
    EXPECT_EQ(text(f.TableSGrp, u"IDTHIS"_s), u"0012:0001:0001:"_s);
    EXPECT_EQ(f.DBGrid2->tableModel()->rowCount(), 1);
    EXPECT_EQ(f.DBGrid4->tableModel()->rowCount(), 0);
    EXPECT_EQ(QApplication::focusWidget(), f.DBGrid1);
    EXPECT_FALSE(f.MenuInsertAllowed);
    EXPECT_TRUE(f.TableTop->fieldByName(u"CODE"_s).readOnly());
}

INSTANTIATE_TEST_SUITE_P(Backends, CreateClassifierOnBoth, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         backendName);

// Group 9 lies in section 2 and is there to mislead: a proposal made from the highest group of the
// whole table would be 10, not 8.
TEST_F(CreateClassifier, NewGroupsAndSubgroupsFollowTheLastInKeyOrderAndTakeThePrivateGroup)
{
    insertRow(u"LISTTOPIC"_s, {{u"CODE"_s, 1}, {u"NAME"_s, u"Общий"_s}, {u"CODEGRPPRIVATE"_s, 3}});
    addGroup(1, 1, u"Приказы"_s);
    addGroup(1, 7, u"Отчеты"_s);
    addGroup(2, 9, u"Чужая"_s);
    addSubgroup(1, 1, 1, u"Входящие"_s);
    startEditing();
    TForm1& f = form();
    f.show();
    QApplication::setActiveWindow(&f);

    prompter.expectInput(u"Введите N п/п"_s, u"8"_s);
    triggerAction(u"N8"_s);
    EXPECT_EQ(prompter.lastInputCaption(), u"Новая Группа"_s);
    EXPECT_EQ(prompter.lastInputInitial(), u"8"_s) << "the highest group of the section is 7";
    const QVariantMap group = rowWhere(u"LISTGROUP"_s, u"IDTHIS"_s, u"0001:0008:"_s);
    EXPECT_EQ(group.value(u"CODETOPIC"_s).toInt(), 1);
    EXPECT_EQ(group.value(u"CODEGRPPRIVATE"_s).toInt(), 3) << "the section's private group";
    const QVariantMap first = rowWhere(u"LISTSUBGROUP"_s, u"IDTHIS"_s, u"0001:0008:0001:"_s);
    EXPECT_EQ(first.value(u"CODEGRPPRIVATE"_s).toInt(), 3) << "the new group's";
    EXPECT_EQ(first.value(u"IDGROUP"_s).toString(), u"0001:0008:"_s);
    EXPECT_EQ(text(f.TableGrp, u"IDTHIS"_s), u"0001:0008:"_s);
    EXPECT_EQ(text(f.TableSGrp, u"IDTHIS"_s), u"0001:0008:0001:"_s);
    EXPECT_EQ(QApplication::focusWidget(), f.DBGrid2);

    // A subgroup takes the private group of the group it is made in.
    ASSERT_TRUE(f.Guarded([&] {
        // 5 differs from the section's 3, so the 5 found later in the new subgroup can only have
        // come from its group.
        f.TableGrp->edit();
        f.TableGrp->fieldByName(u"CODEGRPPRIVATE"_s).setAsInteger(5);
        f.TableGrp->post();
    }));
    // Group 8 got subgroup 1 when it was made, hence the proposal 2. The answer 4 shows that codes
    // may leave gaps.
    prompter.expectInput(u"Введите N п/п"_s, u"4"_s);
    triggerAction(u"N9"_s);
    EXPECT_EQ(prompter.lastInputCaption(), u"Новая ПодГруппа"_s);
    EXPECT_EQ(prompter.lastInputInitial(), u"2"_s);
    const QVariantMap sub = rowWhere(u"LISTSUBGROUP"_s, u"IDTHIS"_s, u"0001:0008:0004:"_s);
    EXPECT_EQ(sub.value(u"CODETOPIC"_s).toInt(), 1);
    EXPECT_EQ(sub.value(u"CODEGROUP"_s).toInt(), 8);
    EXPECT_EQ(sub.value(u"CODEGRPPRIVATE"_s).toInt(), 5);
    EXPECT_EQ(text(f.TableSGrp, u"IDTHIS"_s), u"0001:0008:0004:"_s);
    EXPECT_EQ(QApplication::focusWidget(), f.DBGrid3);
    EXPECT_EQ(rowsOf(u"LISTGROUP"_s).size(), 4);
    EXPECT_EQ(rowsOf(u"LISTSUBGROUP"_s).size(), 3);
}

TEST_F(CreateClassifier, AnswersThatAreNoUsableNumberCreateNothing)
{
    addSection(1, u"Общий"_s);
    addSection(5, u"Склад"_s);
    addGroup(1, 1, u"Приказы"_s);
    addSubgroup(1, 1, 1, u"Входящие"_s);
    startEditing();
    TForm1& f = form();
    struct Case
    {
        const char* action;
        // An empty string is an answer with nothing typed, which is refused as no number; Cancel
        // is std::nullopt and is tried after the loop.
        QString answer;
        QString message;
        QString sound;
    };
    // The N7 cases come last because N7 can leave the list on section 5, which has no groups:
    // there code 1 would be free for N8, and N9 would have no parent. The messages quote the
    // trimmed answer, so " -2" appears as "-2".
    const Case cases[] = {
        {"N8", u" -2"_s, u"Такой код=\"-2\" НЕ допустим ! Номер должен быть от 0 до 9999 !"_s, u"Q2.wav"_s},
        {"N9", u"10000"_s, u"Такой код=\"10000\" НЕ допустим ! Номер должен быть от 0 до 9999 !"_s, u"Q2.wav"_s},
        {"N8", u"1"_s, u"Такой код=\"1\" уже есть в Списке Групп !"_s, u"roar.wav"_s},
        {"N9", u"1"_s, u"Такой код=\"1\" уже есть в Списке ПодГрупп !"_s, u"roar.wav"_s},
        {"N7", QString(), u"Бестолочь! Это=\"\"  НЕ число !"_s, u"Q2.wav"_s},
        {"N7", u" 1x "_s, u"Бестолочь! Это=\"1x\"  НЕ число !"_s, u"Q2.wav"_s},
        {"N7", u" 5 "_s, u"Такой код=\"5\" уже есть в Списке Разделов !"_s, u"roar.wav"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.answer.toStdString());
        // With the record emptied for each case, box 0 is the question and box 1 the refusal whose
        // sound is checked.
        prompter.clearRecord();
        prompter.expectInput(u"Введите N п/п"_s, c.answer);
        prompter.expectMessage(c.message);
        triggerAction(QString::fromLatin1(c.action));
        EXPECT_EQ(soundBefore(1), c.sound);
        prompter.verifyAllAnswered();
    }
    EXPECT_EQ(rowsOf(u"LISTTOPIC"_s).size(), 2);
    EXPECT_EQ(rowsOf(u"LISTGROUP"_s).size(), 1);
    EXPECT_EQ(rowsOf(u"LISTSUBGROUP"_s).size(), 1);
    EXPECT_FALSE(f.MenuInsertAllowed);

    // Cancel leaves the list on its last row.
    prompter.expectInput(u"Введите N п/п"_s, std::nullopt);
    triggerAction(u"N7"_s);
    EXPECT_EQ(code(f.TableTop), 5);
    EXPECT_EQ(rowsOf(u"LISTTOPIC"_s).size(), 2);
}

// The duplicate is neither the first section nor the last, so standing on section 2 can only come
// from finding the code there. Its group 4 and subgroup 6 show that the lower lists followed.
TEST_F(CreateClassifier, ACodeAlreadyUsedLeavesTheListOnThatEntryWithItsChildren)
{
    addSection(1, u"Общий"_s);
    addSection(2, u"Склад"_s);
    addSection(3, u"Касса"_s);
    addGroup(1, 1, u"Приказы"_s);
    addGroup(2, 4, u"Накладные"_s);
    addSubgroup(2, 4, 6, u"Март"_s);
    startEditing();
    TForm1& f = form();
    prompter.expectInput(u"Введите N п/п"_s, u"2"_s);
    prompter.expectMessage(u"Такой код=\"2\" уже есть в Списке Разделов !"_s);
    triggerAction(u"N7"_s);
    EXPECT_EQ(code(f.TableTop), 2);
    EXPECT_EQ(columnOf(f.DBGrid2, u"NAME"_s), QStringList{u"Накладные"_s});
    EXPECT_EQ(columnOf(f.DBGrid3, u"NAME"_s), QStringList{u"Март"_s});
}

// N7 is left out of the second half because a section needs no parent. With all lists empty, N8
// lacks its section and N9 its group.
TEST_F(CreateClassifier, OutsideEditModeOrWithoutAParentNothingIsAsked)
{
    start();
    TForm1& f = form();
    prompter.clearRecord();
    for (const char* action : {"N7", "N8", "N9"}) {
        prompter.expectMessage(kEditingOff);
        triggerAction(QString::fromLatin1(action));
    }
    for (const RecordedBox& box : prompter.boxes())
        EXPECT_EQ(box.sound, QString()) << "no sound before the edit-mode refusal";

    triggerAction(u"N4"_s);
    prompter.expectMessage(u"Вначале нужно создать Раздел, в котором будет эта Группа !"_s);
    triggerAction(u"N8"_s);
    prompter.expectMessage(u"Вначале нужно создать Группу, в которой будет эта ПодГруппа !"_s);
    triggerAction(u"N9"_s);
    EXPECT_TRUE(rowsOf(u"LISTGROUP"_s).isEmpty());
    EXPECT_TRUE(rowsOf(u"LISTSUBGROUP"_s).isEmpty());
    EXPECT_FALSE(f.MenuInsertAllowed);
}

// The database refuses the group of a new section: the error box shows it, the section stays as
// posted, and the grids can still not insert rows by themselves.
TEST_F(CreateClassifier, ARefusalOfTheDatabaseMidwayKeepsWhatWasPostedAndClosesTheInsertGuard)
{
    // RAISE(ABORT) is SQLite's own, so this test is not among those run on both databases. It
    // undoes only the failing insert, which is why the section posted before it remains.
    QSqlQuery query(checkDatabase().sql());
    ASSERT_TRUE(query.exec(u"CREATE TRIGGER refuse_group BEFORE INSERT ON LISTGROUP "
                           u"BEGIN SELECT RAISE(ABORT, 'групп больше нельзя'); END"_s));
    startEditing();
    TForm1& f = form();
    prompter.expectInput(u"Введите N п/п"_s, u"3"_s);
    prompter.expectErrorContaining(u"групп больше нельзя"_s);
    triggerAction(u"N7"_s);
    prompter.verifyAllAnswered();
    EXPECT_EQ(rowsOf(u"LISTTOPIC"_s).size(), 1);
    EXPECT_FALSE(f.MenuInsertAllowed);
    // Drops the refused group row first, so that the error awaited next can only come from the
    // append to the sections.
    f.TableGrp->cancel();
    prompter.expectError(u"Вносите новые строки  через МЕНЮ !"_s);
    EXPECT_FALSE(f.Guarded([&] { f.TableTop->append(); }));
}

TEST_F(CreateClassifier, RenamingAGroupOrSubgroupInItsGridKeepsItsIdentifiers)
{
    addSection(1, u"Общий"_s);
    addSection(2, u"Склад"_s);
    addGroup(2, 4, u"Накладные"_s);
    addSubgroup(2, 4, 6, u"Март"_s);
    startEditing();
    TForm1& f = form();
    // Rows count from 0, so this is section 2; the groups and subgroups to rename are under it,
    // and section 1 has none.
    choose(f.DBGrid1, 1);
    for (DBGrid* grid : {f.DBGrid2, f.DBGrid3}) {
        TTableModel* model = grid->tableModel();
        ASSERT_TRUE(model->setData(model->index(model->currentRow(), model->columnOf(u"NAME"_s)), u"Новое"_s));
        // setData only changes the row in the grid's table; the signal stands for the user leaving
        // the grid, and the change has to be posted by then, since the checks below read the
        // stored rows.
        emit grid->exited();
    }
    const QVariantMap group = rowsOf(u"LISTGROUP"_s).value(0);
    EXPECT_EQ(group.value(u"NAME"_s).toString().trimmed(), u"Новое"_s);
    EXPECT_EQ(group.value(u"CODETOPIC"_s).toInt(), 2);
    EXPECT_EQ(group.value(u"IDTHIS"_s).toString(), u"0002:0004:"_s);
    const QVariantMap sub = rowsOf(u"LISTSUBGROUP"_s).value(0);
    EXPECT_EQ(sub.value(u"NAME"_s).toString().trimmed(), u"Новое"_s);
    EXPECT_EQ(sub.value(u"IDGROUP"_s).toString(), u"0002:0004:"_s);
    EXPECT_EQ(sub.value(u"IDTHIS"_s).toString(), u"0002:0004:0006:"_s);
}

} // namespace
