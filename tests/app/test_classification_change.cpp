// Changing a document's classification: the pending state that freezes the document list and the
// menus, the move into the subgroup chosen meanwhile, and the refusals.

#include "tests/app/docs_fixture.h"
#include "util/__Str.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

// Asked when N18 is triggered with no change pending; Yes leads to the instruction below.
const QString kStart = u"Вы желаете изменить классификацию документа ? "_s;
const QString kInstruction =
    u"Теперь будьте внимательны! Сейчас Вы должны будете выбрать новые РАЗДЕЛ, ГРУППУ и ПОДГРУППУ классификатора. "
    "Как только Вы это сделаете, еще раз выберите этот же пункт меню : \"Изменить классификацию документа\", только "
    "теперь он будет отмечен галочкой. Ежели готовы, то нажмите Ок и приступайте !"_s;
// Asked when N18 is triggered again during a change: Yes moves the document, No goes on with the
// change, Cancel gives it up.
const QString kSure = u"Вы уверены ? Yes-да, No-продолжить, Cancel-отказ(ничего не меняя)"_s;

// Section 1 "Общий" / group 1 / subgroups 1 and 2, both public; section 2 / group 1 / subgroup 1,
// private to group 7; section 3 with a group and no subgroups.
class ClassificationChange : public DocumentsScenario
{
protected:
    void SetUp() override
    {
        DocumentsScenario::SetUp();
        // The base SetUp() may have skipped or failed, which does not by itself stop this
        // function.
        if (IsSkipped() || HasFatalFailure())
            return;
        addSection(1, u"Общий"_s);
        addGroup(1, 1, u"Приказы"_s);
        addSubgroup(1, 1, 1, u"Входящие"_s);
        addSubgroup(1, 1, 2, u"Исходящие"_s);
        addSection(2, u"Кадры"_s);
        addGroup(2, 1, u"Личные дела"_s);
        addSubgroup(2, 1, 1, u"Сотрудники"_s);
        // The subgroup is made private directly in the table; documents moved into it can take
        // over group 7.
        checkDatabase().exec(u"UPDATE LISTSUBGROUP SET CODEGRPPRIVATE = 7 WHERE IDTHIS = '0002:0001:0001:'"_s);
        addSection(3, u"Пустой"_s);
        addGroup(3, 1, u"Без подгрупп"_s);
        // The codes matter: "Приказ" and "Ответ" both have code 1 in different subgroups, so the
        // first cannot move to the second's, while "Письмо" with code 2 can go anywhere.
        addDocument(1, 1, 1, 1, u"Приказ"_s, u"prikaz.doc"_s, u"BUH1"_s);
        addDocument(1, 1, 1, 2, u"Письмо"_s, u"pismo.doc"_s, u"BUH1"_s);
        addDocument(1, 1, 2, 1, u"Ответ"_s, u"otvet.doc"_s, u"BUH1"_s);
    }

    // On the given document of subgroup 1/1/1, editing switched on.
    TForm1& startOn(int code)
    {
        startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, MakeDocumentId(1, 1, 1, code));
        triggerAction(u"N4"_s);
        EXPECT_EQ(currentDocument(), MakeDocumentId(1, 1, 1, code));
        // Drops the boxes of the start, so that the boxes of a change are counted from 0.
        prompter.clearRecord();
        return form();
    }

    // Brings the form into the pending state. The question becomes box 0 of the record and the
    // instruction box 1, when nothing else was shown since the record was cleared.
    void beginChange()
    {
        prompter.expectConfirm(kStart, true);
        prompter.expectMessage(kInstruction);
        triggerAction(u"N18"_s);
        ASSERT_TRUE(form().ClassificationChangePending);
    }

    // Answers the closing question and expects no further box. A test in which a refusal follows
    // the question queues both boxes itself.
    void finishWith(Prompter::Answer answer)
    {
        prompter.expectYesNoCancel(kSure, answer);
        triggerAction(u"N18"_s);
    }

    // Finds the row by its title because the identifiers change with a move. A missing document is
    // reported as a failure and gives an empty map, so the caller's checks can still run.
    QVariantMap documentRow(const QString& name)
    {
        for (const QVariantMap& row : rowsOf(u"LISTDOC"_s))
            if (row.value(u"NAMEDOC"_s).toString() == name)
                return row;
        ADD_FAILURE() << "no document " << name.toStdString();
        return {};
    }

    // The nine commands that a pending change disables, and the context-menu items that follow them.
    QList<QAction*> frozenItems()
    {
        TForm1& f = form();
        QList<QAction*> items{f.N1, f.N6, f.N23, f.N16, f.N35, f.N14, f.N29, f.N36, f.N19, f.N4, f.N5, f.N28, f.N7};
        // These items are looked up by object name among the children of the form.
        for (const char* popup : {"N32", "N31", "N21", "N30", "N37", "N38"})
            items.append(f.findChild<QAction*>(QString::fromLatin1(popup)));
        return items;
    }

    // Checks every sign of the pending state together, in either direction: with false the same
    // items must be enabled again, so a change that ends without restoring one of them is found.
    void expectFrozen(bool frozen)
    {
        TForm1& f = form();
        for (QAction* item : frozenItems())
            EXPECT_EQ(item->isEnabled(), !frozen) << item->objectName().toStdString();
        EXPECT_EQ(f.GroupBox3->isEnabled(), !frozen);
        EXPECT_EQ(f.acceptDrops(), !frozen) << "files dropped on the window";
        EXPECT_EQ(f.N18->isChecked(), frozen);
        EXPECT_EQ(f.ClassificationChangePending, frozen);
        // With the filter off the list of documents keeps its rows while another subgroup is
        // chosen in the classifier.
        EXPECT_EQ(f.DocumentFilterEnabled, !frozen);
        // The lock commands and the command itself stay.
        for (QAction* item : {f.N18, f.N48, f.N49})
            EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();
    }
};

// Follows one move from start to end: the document has no private group of its own and takes group
// 7 from the subgroup it enters.
TEST_F(ClassificationChange, APublicDocumentMovedIntoAPrivateSubgroupBecomesPrivate)
{
    TForm1& f = startOn(2);
    // The sound before the instruction plays even with the sound switched off.
    triggerAction(u"N15"_s);
    beginChange();
    // The second box is the instruction. value() gives an empty box when there are fewer, so the
    // check fails instead of reading past the end.
    EXPECT_EQ(prompter.boxes().value(1).sound, u"q2.wav"_s);
    expectFrozen(true);

    // The classifier moves; the document list stays on the document.
    choose(f.DBGrid1, 1);
    // Row 1 of the sections is section 2, and choosing it carries the group and subgroup along to
    // their first rows.
    EXPECT_EQ(text(f.TableSGrp, u"IDTHIS"_s), u"0002:0001:0001:"_s);
    EXPECT_EQ(currentDocument(), MakeDocumentId(1, 1, 1, 2));
    EXPECT_EQ(columnOf(f.DBGrid4, u"NAMEDOC"_s), (QStringList{u"Приказ"_s, u"Письмо"_s}));

    clock.set(QDateTime(QDate(2026, 12, 22), QTime(9, 30, 0)));
    finishWith(Prompter::Answer::Yes);
    const QVariantMap row = documentRow(u"Письмо"_s);
    // The document keeps its own number and only the place in front of it changes: section 2,
    // group 1, subgroup 1 and document 2 give "0002:0001:0001:00002:", with four digits for each
    // part of the place and five for the document.
    EXPECT_EQ(row.value(u"CODE"_s).toInt(), 2);
    EXPECT_EQ(row.value(u"CODETOPIC"_s).toInt(), 2);
    EXPECT_EQ(row.value(u"CODEGROUP"_s).toInt(), 1);
    EXPECT_EQ(row.value(u"CODESUBGROUP"_s).toInt(), 1);
    EXPECT_EQ(row.value(u"IDGROUP"_s).toString(), u"0002:0001:"_s);
    EXPECT_EQ(row.value(u"IDSUBGROUP"_s).toString(), u"0002:0001:0001:"_s);
    EXPECT_EQ(row.value(u"IDTHISFULL"_s).toString(), u"0002:0001:0001:00002:"_s);
    EXPECT_EQ(row.value(u"CODEGRPPRIVATE"_s).toInt(), 7);
    // The file and the computer that registered the document are not touched by the move.
    EXPECT_EQ(row.value(u"NAMEFILE"_s).toString(), u"pismo.doc"_s);
    EXPECT_EQ(row.value(u"NETCOMPREG"_s).toString(), u"BUH1"_s);
    // The search text now holds the user's name in capitals, and so is more than the title alone.
    EXPECT_TRUE(row.value(u"NAMEDOCFIND"_s).toString().contains(u"ПЕТРОВ"_s));
    EXPECT_NE(row.value(u"NAMEDOCFIND"_s).toString(), u"ПИСЬМО"_s);

    // The list shows the new subgroup with the moved document; the other documents stayed.
    EXPECT_EQ(columnOf(f.DBGrid4, u"NAMEDOC"_s), QStringList{u"Письмо"_s});
    EXPECT_EQ(documentRow(u"Приказ"_s).value(u"IDTHISFULL"_s).toString(), MakeDocumentId(1, 1, 1, 1));
    expectFrozen(false);
}

TEST_F(ClassificationChange, APrivateDocumentKeepsItsGroupWhenMoved)
{
    // Only "Письмо" has code 2, so no other document becomes private.
    checkDatabase().exec(u"UPDATE LISTDOC SET CODEGRPPRIVATE = 5 WHERE CODE = 2"_s);
    // Without this membership the change would be refused at its start, as
    // TheChecksRefuseBeforeAnything shows for group 9.
    insertRow(u"UGRPPRIVATE"_s,
              {{u"NAME"_s, u"Петров"_s}, {u"CODEGRP"_s, 5}, {u"IDTHIS"_s, MakeMemberId(5, u"Петров"_s)}});
    TForm1& f = startOn(2);
    beginChange();
    choose(f.DBGrid1, 1);
    finishWith(Prompter::Answer::Yes);
    const QVariantMap row = documentRow(u"Письмо"_s);
    EXPECT_EQ(row.value(u"IDTHISFULL"_s).toString(), u"0002:0001:0001:00002:"_s);
    // The document's own group 5 wins over group 7 of the subgroup it moved to.
    EXPECT_EQ(row.value(u"CODEGRPPRIVATE"_s).toInt(), 5);
}

// Writing the lock posts the row, and a post takes the current subgroup's classification.
TEST_F(ClassificationChange, TheLockIsNotWrittenWhilePending)
{
    TForm1& f = startOn(2);
    const QList<QVariantMap> before = rowsOf(u"LISTDOC"_s);
    beginChange();
    choose(f.DBGrid1, 1);
    // Both lock commands stay enabled during a change, so the refusal has to come from the
    // commands themselves.
    for (const char* command : {"N48", "N49"}) {
        prompter.expectMessage(u"О, сейчас это не возможно. Вы в процессе ..."_s);
        triggerAction(QString::fromLatin1(command));
        EXPECT_EQ(prompter.boxes().last().sound, u"roar.wav"_s);
    }
    // The whole table is compared: a post at this moment would have given the document the place
    // of section 2.
    EXPECT_EQ(rowsOf(u"LISTDOC"_s), before);
    expectFrozen(true);
    finishWith(Prompter::Answer::Cancel);
    // Back in section 1 with no change pending the lock is taken as usual, which shows that the
    // refusal came from the pending state. The document keeps its identifier.
    choose(f.DBGrid1, 0);
    EXPECT_TRUE(f.TakeExclusiveLock());
    EXPECT_EQ(documentRow(u"Приказ"_s).value(u"NAMEUSEREDIT"_s).toString(), u"Петров"_s);
    EXPECT_EQ(documentRow(u"Приказ"_s).value(u"IDTHISFULL"_s).toString(), MakeDocumentId(1, 1, 1, 1));
}

TEST_F(ClassificationChange, TheSameSubgroupAgainOnlyStampsTheDocument)
{
    // As the program writes them: the post rule would turn NULLs of a row added by hand into 0 and ''.
    checkDatabase().exec(u"UPDATE LISTDOC SET CODEGRPPRIVATE = 0, NAMEUSEREDIT = '', LABELSPEC = 0"_s);
    TForm1& f = startOn(2);
    const QVariantMap before = documentRow(u"Письмо"_s);
    beginChange();
    finishWith(Prompter::Answer::Yes);
    QVariantMap after = documentRow(u"Письмо"_s);
    // take() removes the search text from `after` while comparing it, and the copy below loses it
    // too, so that all the other columns can be compared at once.
    EXPECT_NE(after.take(u"NAMEDOCFIND"_s), before.value(u"NAMEDOCFIND"_s));
    QVariantMap unchanged = before;
    unchanged.remove(u"NAMEDOCFIND"_s);
    EXPECT_EQ(after, unchanged);
    EXPECT_EQ(currentDocument(), MakeDocumentId(1, 1, 1, 2)) << "the list stays on the moved document";
    EXPECT_FALSE(f.ClassificationChangePending);
}

TEST_F(ClassificationChange, NoKeepsTheChangePendingAndCancelChangesNothing)
{
    TForm1& f = startOn(2);
    const QList<QVariantMap> before = rowsOf(u"LISTDOC"_s);
    beginChange();
    // Row 1 of the subgroups is subgroup 2 of the same group, the one that holds "Ответ".
    choose(f.DBGrid3, 1);
    finishWith(Prompter::Answer::No);
    expectFrozen(true);
    // After No the list is still on the document to be moved, although the classifier stands on
    // another subgroup.
    EXPECT_EQ(currentDocument(), MakeDocumentId(1, 1, 1, 2));
    finishWith(Prompter::Answer::Cancel);
    expectFrozen(false);
    // Neither answer wrote anything; Cancel only lifts the freeze and leaves the classifier where
    // the user took it.
    EXPECT_EQ(rowsOf(u"LISTDOC"_s), before);
    // The list shows the subgroup now current in the classifier.
    EXPECT_EQ(columnOf(f.DBGrid4, u"NAMEDOC"_s), QStringList{u"Ответ"_s});
}

// Two documents of one subgroup with one code would share an identifier.
TEST_F(ClassificationChange, AMoveOntoADocumentWithTheSameCodeIsRefusedAndStaysPending)
{
    // Document 1 moved to subgroup 2 would get 0001:0001:0002:00001:, which "Ответ" already has.
    TForm1& f = startOn(1);
    const QList<QVariantMap> before = rowsOf(u"LISTDOC"_s);
    beginChange();
    choose(f.DBGrid3, 1);
    ASSERT_EQ(text(f.TableSGrp, u"IDTHIS"_s), u"0001:0001:0002:"_s);
    // Queued here and not through finishWith(), because the refusal comes as a second box after
    // the question.
    prompter.expectYesNoCancel(kSure, Prompter::Answer::Yes);
    prompter.expectMessage(u"В выбранной подгруппе уже есть документ с номером 1 : перенос невозможен. Выберите "
                           "другую подгруппу или откажитесь от изменения (Cancel)."_s);
    triggerAction(u"N18"_s);
    EXPECT_EQ(prompter.boxes().last().sound, u"roar.wav"_s);
    EXPECT_EQ(rowsOf(u"LISTDOC"_s), before);
    expectFrozen(true);
    // The refused move leaves no edit open on the table, which a later post could write.
    EXPECT_EQ(f.TableDoc->state(), TableState::Browse);

    // Another subgroup takes it.
    choose(f.DBGrid1, 1);
    // Section 2 holds no documents, so number 1 is free there and the change that stayed pending
    // can be finished.
    finishWith(Prompter::Answer::Yes);
    EXPECT_EQ(documentRow(u"Приказ"_s).value(u"IDTHISFULL"_s).toString(), u"0002:0001:0001:00001:"_s);
    expectFrozen(false);
}

TEST_F(ClassificationChange, AGroupWithoutSubgroupsIsNoPlaceToMoveTo)
{
    TForm1& f = startOn(2);
    const QList<QVariantMap> before = rowsOf(u"LISTDOC"_s);
    beginChange();
    // Row 2 is section 3, whose only group has no subgroups, so the table of subgroups has no
    // current row.
    choose(f.DBGrid1, 2);
    ASSERT_FALSE(f.TableSGrp->hasCurrentRow());
    prompter.expectYesNoCancel(kSure, Prompter::Answer::Yes);
    prompter.expectMessage(u"Подгруппа не выбрана : документ некуда переносить. Выберите подгруппу или откажитесь от "
                           "изменения (Cancel)."_s);
    triggerAction(u"N18"_s);
    EXPECT_EQ(rowsOf(u"LISTDOC"_s), before);
    expectFrozen(true);
    finishWith(Prompter::Answer::Cancel);
    expectFrozen(false);
}

// A change can be started with no document in the list; the refusal comes only at Yes, when there
// is no row to move.
TEST_F(ClassificationChange, AnEmptyListMeetsTheInsertGuardAndStaysPending)
{
    checkDatabase().exec(u"DELETE FROM LISTDOC"_s);
    // startOn() cannot be used, since it expects a current document. The table is emptied before
    // the form starts.
    startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, {});
    triggerAction(u"N4"_s);
    prompter.clearRecord();
    beginChange();
    prompter.expectYesNoCancel(kSure, Prompter::Answer::Yes);
    prompter.expectError(u"Вносите новые строки  через МЕНЮ !"_s);
    triggerAction(u"N18"_s);
    EXPECT_EQ(prompter.boxes().last().sound, u"Q2.wav"_s);
    expectFrozen(true);
    EXPECT_TRUE(rowsOf(u"LISTDOC"_s).isEmpty());
    finishWith(Prompter::Answer::Cancel);
    expectFrozen(false);
}

TEST_F(ClassificationChange, APageChangeWhilePendingIsRefusedAndTheOldPageStays)
{
    TForm1& f = startOn(2);
    beginChange();
    prompter.expectMessage(u"О, сейчас это не возможно. Вы в процессе ..."_s);
    // The page is switched from code, and the form answers by going back to page 0. After Cancel
    // the same call goes through, so only the pending change stood in the way.
    f.TN1->setCurrentIndex(2);
    EXPECT_EQ(prompter.boxes().last().sound, u"roar.wav"_s);
    EXPECT_EQ(f.TN1->currentIndex(), 0);
    expectFrozen(true);
    finishWith(Prompter::Answer::Cancel);
    f.TN1->setCurrentIndex(2);
    EXPECT_EQ(f.TN1->currentIndex(), 2);
}

// Goes through the refusals one after another on one form. Each has its own message and comes in
// place of the first question, so no change becomes pending.
TEST_F(ClassificationChange, TheChecksRefuseBeforeAnything)
{
    // Private to a group the user is not in.
    checkDatabase().exec(u"UPDATE LISTDOC SET CODEGRPPRIVATE = 9 WHERE CODE = 2"_s);
    TForm1& f = startOn(2);
    prompter.expectMessage(u"Это приватизировано - у Вас нет допуска !"_s);
    triggerAction(u"N18"_s);
    expectFrozen(false);

    // Not on the page "Документы".
    f.TN1->setCurrentIndex(2);
    prompter.expectMessage(u"Перейдите на страницу \"Документы\" !"_s);
    triggerAction(u"N18"_s);
    EXPECT_EQ(prompter.boxes().last().sound, u"ooo.wav"_s);
    f.TN1->setCurrentIndex(0);

    // Editing switched off.
    triggerAction(u"N5"_s);
    prompter.expectMessage(u"Вначале нужно разрешить редактирование (Ctrl+F2)."_s);
    triggerAction(u"N18"_s);

    // Cancel at the first question.
    triggerAction(u"N4"_s);
    // Moves to "Приказ", which is not private. On "Письмо" the check of group 9 would refuse
    // before the question is asked.
    choose(f.DBGrid4, 0);
    prompter.expectConfirm(kStart, false);
    triggerAction(u"N18"_s);
    expectFrozen(false);
}

// Here the commands are given by key presses and not by triggering actions, because a shortcut has
// to be dead as well as its menu item.
class ClassificationChangeShortcuts : public ClassificationChange
{
protected:
    TForm1& startShown()
    {
        TForm1& f = startOn(2);
        f.show();
        f.activateWindow();
        // Shortcuts work only in the active window, so the keys must wait until the window system
        // has made it so.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
        return f;
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&form(), key, modifiers);
        QApplication::processEvents();
    }

    // Ctrl+F3 switches editing off, Ctrl+F2 back on: alive when the mode follows.
    bool editShortcutsAlive()
    {
        // Expects editing to be on. With live shortcuts it goes off and on again and the result is
        // true; with dead ones it stays on, `off` is false and so is the result. Either way
        // editing is on afterwards, ready for the next call.
        press(Qt::Key_F3, Qt::ControlModifier);
        const bool off = !form().editingMode();
        press(Qt::Key_F2, Qt::ControlModifier);
        return off && form().editingMode();
    }
};

TEST_F(ClassificationChangeShortcuts, ShortcutsAreDeadWhilePendingAndAliveAfterwards)
{
    TForm1& f = startShown();
    ASSERT_TRUE(editShortcutsAlive());

    // Both endings run on one form. The classifier is not moved, so Yes leaves the document in its
    // subgroup and the second round starts from the same place.
    for (const Prompter::Answer end : {Prompter::Answer::Yes, Prompter::Answer::Cancel}) {
        SCOPED_TRACE(end == Prompter::Answer::Yes ? "Yes" : "Cancel");
        // F3 is the command's own shortcut: it starts and ends the change.
        prompter.expectConfirm(kStart, true);
        prompter.expectMessage(kInstruction);
        press(Qt::Key_F3);
        ASSERT_TRUE(f.ClassificationChangePending);
        EXPECT_FALSE(editShortcutsAlive());
        // The dead Ctrl+F3 has not switched editing off: the mode is kept through the change.
        EXPECT_TRUE(f.editingMode());

        // No must not revive the shortcuts, so they are tried once more before the change really
        // ends.
        prompter.expectYesNoCancel(kSure, Prompter::Answer::No);
        press(Qt::Key_F3);
        EXPECT_TRUE(f.ClassificationChangePending);
        EXPECT_FALSE(editShortcutsAlive());

        prompter.expectYesNoCancel(kSure, end);
        press(Qt::Key_F3);
        EXPECT_FALSE(f.ClassificationChangePending);
        EXPECT_TRUE(editShortcutsAlive());
    }
}

} // namespace
} // namespace velt_test
