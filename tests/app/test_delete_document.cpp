// Deleting one document: its row and its original, on this computer or through the drive letter on
// another one, with the checks and refusals in their order.

#include "tests/app/delete_fixture.h"
#include "util/drivetable.h"

#include <QComboBox>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

// Each test builds its rows first, opens the window on one of them, queues the boxes it expects in
// the order they must appear, and only then presses Delete. Afterwards it checks the three things
// a deletion can touch: the document rows, the original on disk and the connected drive letter.
// Sections, groups and subgroups stay fixed here, so the tests differ only in the document, the
// computer and the rights.
class DeleteDocument : public DeleteScenario
{
protected:
    // Creates only the classifier path 1, 1, 1. Documents are added by each test, and must be
    // there before startOn, which opens the window on one of them.
    void addRegister()
    {
        addSection(1, u"Общий"_s);
        addGroup(1, 1, u"Приказы"_s);
        addSubgroup(1, 1, 1, u"Входящие"_s);
    }
    // The register, the window on document `code` of the one subgroup.
    void startOn(int code, bool administrator, const QString& computer = u"BUH1"_s)
    {
        start(administrator, 1, u"0001:0001:"_s, u"0001:0001:0001:"_s, MakeDocumentId(1, 1, 1, code), computer);
        // A fatal assertion leaves only this helper, not the calling test, so a wrong starting
        // document shows as a failure here while the test body still goes on.
        ASSERT_EQ(currentDocument(), MakeDocumentId(1, 1, 1, code));
    }
    // The grid's own question, answered OK, comes before every deletion.
    void askDelete() { prompter.expectDeleteRecord(true); }
    // The refusal after the boxes already expected.
    void expectRefusal(const QString& text, const QString& sound = QString())
    {
        // The refusal is queued last, so a caller must queue the grid's question, and the
        // confirmation if one is due, before calling this.
        prompter.expectError(text);
        pressDelete(form().DBNavigator4);
        // With the default argument the last box must carry no sound; refusals for lack of rights
        // pass the sound they expect.
        EXPECT_EQ(prompter.boxes().last().sound, sound);
        // A refusal must leave the switch on. Left off, the next deletion would take the row with
        // neither a question nor its file.
        EXPECT_TRUE(form().ConfirmDocumentDelete);
    }
    // Looks at Z only; a test that picks another letter has to check that letter itself.
    bool driveConnected() { return drives()->folderOf(u"Z:"_s).has_value(); }
};

TEST_F(DeleteDocument, AnOrdinaryComputerDeletesItsOwnDocumentWithItsOriginal)
{
    addRegister();
    addDocumentWithFile(1, 1, 1, 1);
    addDocumentWithFile(1, 1, 1, 2);
    startOn(1, false);
    // Counted after the window is open, so only beeps of the deletion itself are compared.
    const int beeps = reporter.defaultBeeps;
    askDelete();
    prompter.expectConfirm(deletetexts::kConfirmDocument, true);
    pressDelete(form().DBNavigator4);
    EXPECT_EQ(reporter.defaultBeeps, beeps + 1) << "the default beep comes before the question";
    EXPECT_EQ(documents(), QStringList{MakeDocumentId(1, 1, 1, 2)});
    EXPECT_FALSE(QFile::exists(ownFolder() + fileOf(1, 1, 1, 1)));
    EXPECT_TRUE(QFile::exists(ownFolder() + fileOf(1, 1, 1, 2)));
    EXPECT_EQ(currentDocument(), MakeDocumentId(1, 1, 1, 2)) << "the list moves to the next document";
    EXPECT_FALSE(driveConnected());
}

TEST_F(DeleteDocument, TheDeleteKeyOfTheGridDeletesAsTheNavigatorDoes)
{
    addRegister();
    addDocumentWithFile(1, 1, 1, 1);
    startOn(1, false);
    prompter.expectDeleteRecord(true);
    prompter.expectConfirm(deletetexts::kConfirmDocument, true);
    QTest::keyClick(form().DBGrid4, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(documents().isEmpty());
    EXPECT_FALSE(QFile::exists(ownFolder() + fileOf(1, 1, 1, 1)));
}

TEST_F(DeleteDocument, AnOrdinaryComputerIsRefusedEveryOtherComputersDocumentBeforeAnyQuestion)
{
    addRegister();
    addDocumentWithFile(1, 1, 1, 1, u"BUH2"_s);
    // NETCOMPREG is compared as it stands: another spelling of this computer's name is another's.
    addDocument(1, 1, 1, 2, u"Свой строчными"_s, u"x.txt"_s, u"buh1"_s);
    // No computer is recorded here, which for an ordinary computer counts as belonging to someone
    // else.
    addDocument(1, 1, 1, 3, u"Ничей"_s, u"y.txt"_s, QString());
    startOn(1, false);
    // Nothing is deleted in this loop, so rows 0 to 2 stay documents 1 to 3. Only the grid's
    // question is queued before the refusal: the document's own confirmation must not appear.
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        choose(form().DBGrid4, row);
        askDelete();
        expectRefusal(deletetexts::kNotAdministrator, u"badusr.wav"_s);
    }
    EXPECT_EQ(documents().size(), 3);
    EXPECT_TRUE(QFile::exists(otherFolder() + fileOf(1, 1, 1, 1)));
}

TEST_F(DeleteDocument, TheAdministratorsComputerDeletesAnotherComputersOriginalThroughTheDrive)
{
    addRegister();
    addDocumentWithFile(1, 1, 1, 1, u"BUH2"_s);
    startOn(1, true);
    // A letter other than Z, so the test fails if the deletion ignores the one chosen in the box.
    form().CBVDisk->setCurrentText(u"Y"_s);
    askDelete();
    prompter.expectConfirm(deletetexts::kConfirmDocument, true);
    pressDelete(form().DBNavigator4);
    EXPECT_TRUE(documents().isEmpty());
    EXPECT_FALSE(QFile::exists(otherFolder() + fileOf(1, 1, 1, 1)));
    EXPECT_FALSE(drives()->folderOf(u"Y:"_s).has_value()) << "the letter is released after the deletion";
}

TEST_F(DeleteDocument, AnOriginalAlreadyMissingIsNoObstacle)
{
    addRegister();
    addDocument(1, 1, 1, 1, u"Пропавший"_s, u"lost.txt"_s, u"BUH1"_s);
    addDocument(1, 1, 1, 2, u"Чужой пропавший"_s, u"lost2.txt"_s, u"BUH2"_s);
    addDocument(1, 1, 1, 3, u"Без файла"_s, QString(), u"BUH1"_s);
    // The administrator's computer is needed because the second document belongs to BUH2.
    startOn(1, true);
    // No row is chosen between rounds: after each deletion the list already stands on the next
    // document, so the three go in turn.
    for (int i = 0; i < 3; ++i) {
        askDelete();
        prompter.expectConfirm(deletetexts::kConfirmDocument, true);
        pressDelete(form().DBNavigator4);
    }
    EXPECT_TRUE(documents().isEmpty());
}

TEST_F(DeleteDocument, AnOriginalThatCannotBeDeletedKeepsItsRow)
{
    addRegister();
    addDocumentWithFile(1, 1, 1, 1);
    addDocumentWithFile(1, 1, 1, 2, u"BUH2"_s);
    makeReadOnly(ownFolder() + fileOf(1, 1, 1, 1));
    makeReadOnly(otherFolder() + fileOf(1, 1, 1, 2));
    startOn(1, true);
    askDelete();
    prompter.expectConfirm(deletetexts::kConfirmDocument, true);
    // The argument is false for a file in this computer's own folder and true, as below, for one
    // reached through the drive letter.
    expectRefusal(undeletedOriginalRefusal(false));
    // The refused document still holds row 0, so the second one is at row 1.
    choose(form().DBGrid4, 1);
    askDelete();
    prompter.expectConfirm(deletetexts::kConfirmDocument, true);
    expectRefusal(undeletedOriginalRefusal(true));
    EXPECT_FALSE(driveConnected()) << "the letter is released before the refusal shows";
    EXPECT_EQ(documents().size(), 2);
    EXPECT_TRUE(QFile::exists(ownFolder() + fileOf(1, 1, 1, 1)));
    EXPECT_TRUE(QFile::exists(otherFolder() + fileOf(1, 1, 1, 2)));

    // Once the file may be deleted the same document goes.
    makeWritable(ownFolder() + fileOf(1, 1, 1, 1));
    choose(form().DBGrid4, 0);
    askDelete();
    prompter.expectConfirm(deletetexts::kConfirmDocument, true);
    pressDelete(form().DBNavigator4);
    EXPECT_EQ(documents(), QStringList{MakeDocumentId(1, 1, 1, 2)});
}

TEST_F(DeleteDocument, CancelOnTheQuestionKeepsRowAndFile)
{
    addRegister();
    addDocumentWithFile(1, 1, 1, 1);
    startOn(1, false);
    askDelete();
    prompter.expectConfirm(deletetexts::kConfirmDocument, false);
    expectRefusal(deletetexts::kUserRefused);
    // Cancel on the grid's own question ends the matter there: neither a confirmation nor a
    // refusal is queued after it.
    prompter.expectDeleteRecord(false);
    form().DBNavigator4->click(DBNavigator::Delete);
    EXPECT_EQ(documents().size(), 1);
    EXPECT_TRUE(QFile::exists(ownFolder() + fileOf(1, 1, 1, 1)));
}

TEST_F(DeleteDocument, APrivateDocumentIsRefusedToWhoIsNoMemberOfItsGroup)
{
    addRegister();
    addDocumentWithFile(1, 1, 1, 1);
    addDocumentWithFile(1, 1, 1, 2);
    checkDatabase().exec(u"UPDATE LISTDOC SET CODEGRPPRIVATE = 7 WHERE CODE = 1"_s);
    checkDatabase().exec(u"UPDATE LISTDOC SET CODEGRPPRIVATE = 8 WHERE CODE = 2"_s);
    // Group 8 gets a member and group 7 has none, so document 1 is refused and document 2 can go.
    insertRow(u"UGRPPRIVATE"_s,
              {{u"NAME"_s, u"Петров"_s}, {u"CODEGRP"_s, 8}, {u"IDTHIS"_s, MakeMemberId(8, u"Петров"_s)}});
    // The administrator's computer too: only membership opens a private document.
    startOn(1, true);
    askDelete();
    // No confirmation is queued: membership is checked before the document's own question.
    expectRefusal(deletetexts::kPrivate, u"badusr.wav"_s);
    EXPECT_EQ(documents().size(), 2);
    choose(form().DBGrid4, 1);
    askDelete();
    prompter.expectConfirm(deletetexts::kConfirmDocument, true);
    pressDelete(form().DBNavigator4);
    EXPECT_EQ(documents(), QStringList{MakeDocumentId(1, 1, 1, 1)});
}

TEST_F(DeleteDocument, AnOriginalThatCannotBeFoundOrReachedKeepsItsRow)
{
    addRegister();
    // The file does exist in a folder, but without a recorded computer there is no telling where
    // to look, so the row must stay.
    addDocumentWithFile(1, 1, 1, 1, QString());
    addDocumentWithFile(1, 1, 1, 2, u"BUH3"_s); // a computer without a share
    // A name that climbs out of the registration folder names no original of this program.
    addDocument(1, 1, 1, 3, u"Хитрый"_s, u"../VELT.INI"_s, u"BUH1"_s);
    startOn(1, true);
    askDelete();
    prompter.expectConfirm(deletetexts::kConfirmDocument, true);
    expectRefusal(unreachedOriginalRefusal(OriginalFolder::Failure::LocationUnknown));

    choose(form().DBGrid4, 1);
    const int errorBeeps = reporter.errorBeeps;
    askDelete();
    prompter.expectConfirm(deletetexts::kConfirmDocument, true);
    // The failed connection reports itself in two boxes of its own, and the refusal to delete
    // follows them.
    prompter.expectError(u"СЕТЕВАЯ ОШИБКА : НЕ КОРРЕКТНОЕ СЕТЕВОЕ ИМЯ КОМПЬЮТЕРА"_s);
    prompter.expectMessage(u"Error : \\\\BUH3\\VELTREG -> Z"_s);
    expectRefusal(unreachedOriginalRefusal(OriginalFolder::Failure::ConnectionFailed));
    EXPECT_EQ(reporter.errorBeeps, errorBeeps + 1);

    choose(form().DBGrid4, 2);
    askDelete();
    prompter.expectConfirm(deletetexts::kConfirmDocument, true);
    expectRefusal(badFileNameMessage(u"../VELT.INI"_s));
    // The name would lead one level up from the registration folder, so the settings file must
    // still be there.
    EXPECT_TRUE(iniExists());
    EXPECT_EQ(documents().size(), 3);
    EXPECT_FALSE(driveConnected());
}

TEST_F(DeleteDocument, WithoutThisComputersNameNothingCanBeDeleted)
{
    addRegister();
    addDocumentWithFile(1, 1, 1, 1, u"BUH2"_s);
    startOn(1, true, QString());
    askDelete();
    prompter.expectConfirm(deletetexts::kConfirmDocument, true);
    // The refusal comes after the confirmation, and holds even though this is the administrator's
    // computer.
    expectRefusal(unreachedOriginalRefusal(OriginalFolder::Failure::ComputerNameUnknown));
    EXPECT_EQ(documents().size(), 1);
    EXPECT_TRUE(QFile::exists(otherFolder() + fileOf(1, 1, 1, 1)));
}

TEST_F(DeleteDocument, WhileTheSwitchIsOffTheRowGoesWithoutQuestionOrFile)
{
    addRegister();
    addDocumentWithFile(1, 1, 1, 1);
    startOn(1, true);
    form().ConfirmDocumentDelete = false;
    // Deleting through the table instead of the navigator skips the grid's question, and with the
    // switch off no other box is queued either.
    ASSERT_TRUE(form().Guarded([this] { form().TableDoc->deleteRecord(); }));
    // Put back at once, so later deletions in this window would ask again.
    form().ConfirmDocumentDelete = true;
    EXPECT_TRUE(documents().isEmpty());
    EXPECT_TRUE(QFile::exists(ownFolder() + fileOf(1, 1, 1, 1)));
}

TEST_F(DeleteDocument, DeleteDocumentFileAsksNothingAndTellsWhetherTheOriginalIsGone)
{
    addRegister();
    addDocumentWithFile(1, 1, 1, 1);
    addDocument(1, 1, 1, 2, u"Пропавший"_s, u"lost.txt"_s, u"BUH2"_s);
    addDocumentWithFile(1, 1, 1, 3, QString());
    addDocumentWithFile(1, 1, 1, 4);
    makeReadOnly(ownFolder() + fileOf(1, 1, 1, 4));
    startOn(1, true);
    TForm1& f = form();
    // Row by row: an own file is deleted, true; a file already missing on BUH2 is gone as well,
    // true; no computer recorded, false although the file exists; a read-only file, false.
    const bool expected[] = {true, true, false, false};
    // The call removes no rows, so row 0 stays document 1 and row 3 document 4 throughout the
    // loop.
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        choose(f.DBGrid4, row);
        EXPECT_EQ(f.DeleteDocumentFile(), expected[row]);
    }
    EXPECT_FALSE(QFile::exists(ownFolder() + fileOf(1, 1, 1, 1)));
    EXPECT_TRUE(prompter.boxes().isEmpty());
    EXPECT_EQ(documents().size(), 4) << "rows are left to the caller";
}

} // namespace
