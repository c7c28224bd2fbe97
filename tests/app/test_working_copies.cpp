// Working copies: "Скопировать себе", "Запустить", "Удалить Копию" and clearing the work folder.

#include "tests/app/files_fixture.h"
#include "util/__Files.h"
#include "util/__Net.h"

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

// Adds nothing to FileCommandsScenario; the empty class only gives these tests a suite name of
// their own.
class WorkingCopies : public FileCommandsScenario
{
};

TEST_F(WorkingCopies, AnOwnDocumentIsCopiedFromTheRegistrationFolderWithoutTheNetwork)
{
    // The stored computer name differs from BUH1 in case and by a trailing space. An exact
    // comparison would take the document for another computer's and connect a share, which the
    // empty resolver list below rules out.
    addFileDocument(1, u"plan.doc"_s, u"buh1 "_s);
    put(registrationFolder() + u"plan.doc"_s, "own original");
    startOn(u"BUH1"_s);
    ASSERT_EQ(form().copyPresence(), CopyPresence::Absent);

    triggerAction(u"N16"_s);
    EXPECT_EQ(contentOf(workFolder() + u"plan.doc"_s), "own original");
    EXPECT_TRUE(m_resolver->resolved.isEmpty());
    EXPECT_EQ(form().copyPresence(), CopyPresence::Present) << "the panel shows the new copy";
    EXPECT_TRUE(prompter.boxes().isEmpty());
    EXPECT_EQ(prompter.busyDepth(), 0);
}

// The letter is taken from whatever held it, connected to the registering computer's share for
// the copy, and given back.
TEST_F(WorkingCopies, AnotherComputersDocumentIsFetchedThroughTheDriveLetterWhichIsThenDisconnected)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH2"_s);
    addFileDocument(2, u"common.doc"_s, u"GLAV"_s);
    startOn(u"BUH1"_s, "VDisk=Y\r\n");
    put(folderOf(u"BUH2"_s) + u"plan.doc"_s, "from BUH2");
    put(folderOf(u"GLAV"_s) + u"common.doc"_s, "from GLAV");
    // A leftover mapping occupies the letter before the first fetch; 0 means it was made. The list
    // is cleared next so that it holds only the connections the fetches make.
    ASSERT_EQ(ConnectNetworkDrive(u"\\\\GLAV\\VELTREG"_s, QString(), u"Y"_s), 0) << "a mapping left on the letter";
    m_resolver->resolved.clear();

    select(1);
    triggerAction(u"N16"_s);
    EXPECT_EQ(contentOf(workFolder() + u"plan.doc"_s), "from BUH2");
    EXPECT_EQ(m_resolver->resolved, QStringList{u"BUH2/VELTREG"_s});
    EXPECT_TRUE(noLetterConnected());

    select(2);
    triggerAction(u"N16"_s);
    EXPECT_EQ(contentOf(workFolder() + u"common.doc"_s), "from GLAV");
    EXPECT_EQ(m_resolver->resolved, (QStringList{u"BUH2/VELTREG"_s, u"GLAV/VELTREG"_s}));
    EXPECT_TRUE(noLetterConnected());
    EXPECT_TRUE(prompter.boxes().isEmpty());
}

// Each document fails at a different step, and the table states how far its fetch got: documents
// 3, 5 and 6 are refused before a share is connected, documents 1, 2 and 4 only after the
// connection was tried.
TEST_F(WorkingCopies, AFetchThatFailsShowsItsBoxMakesNoCopyAndLeavesTheLetterFree)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH2"_s);
    addFileDocument(2, u"gone.doc"_s, u"BUH2"_s);
    addFileDocument(3, u"nowhere.doc"_s, QString());
    addFileDocument(4, u"far.doc"_s, u"NOSUCH"_s);
    addFileDocument(5, u"secret.doc"_s, u"BUH2"_s, 7);
    addFileDocument(6, u"../velt.db"_s, u"BUH1"_s);
    startOn(u"BUH1"_s, "VDisk=Y\r\n");
    put(folderOf(u"BUH2"_s) + u"plan.doc"_s, "from BUH2");
    put(folderOf(u"BUH2"_s) + u"secret.doc"_s, "secret");
    // The copy cannot be written: a folder stands where it would go.
    ASSERT_TRUE(QDir().mkpath(workFolder() + u"plan.doc"_s));

    struct Case
    {
        int code;
        QStringList boxes; // "error:" or "message:" and the text
        QStringList connected;
    };
    // Case 4 expects an entry although the connection fails, because the resolver records the
    // request itself: \\NOSUCH\VELTREG appears as NOSUCH/VELTREG.
    const Case cases[] = {
        {1, {u"error:НЕ удачное копирование файла : \"Y:plan.doc\"  !"_s}, {u"BUH2/VELTREG"_s}},
        {2, {u"error:Файл : \"Y:gone.doc\"  НЕ найден !"_s}, {u"BUH2/VELTREG"_s}},
        {3, {u"error:Местоположение НЕИЗВЕСТНО"_s}, {}},
        {4,
         {u"error:СЕТЕВАЯ ОШИБКА : НЕ КОРРЕКТНОЕ СЕТЕВОЕ ИМЯ КОМПЬЮТЕРА"_s,
          u"message:Error : \\\\NOSUCH\\VELTREG -> Y"_s},
         {u"NOSUCH/VELTREG"_s}},
        {5, {u"message:Это приватизировано - у Вас нет допуска !"_s}, {}},
        {6, {u"message:"_s + badFileNameMessage(u"../velt.db"_s)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        select(c.code);
        m_resolver->resolved.clear();
        // The prefix picks the kind of box and is cut off before the text is queued: "error:" is 6
        // characters long, "message:" 8. The answers must be queued before the fetch, which runs
        // into the boxes at once.
        for (const QString& box : c.boxes) {
            if (box.startsWith(u"error:"_s))
                prompter.expectError(box.mid(6));
            else
                prompter.expectMessage(box.mid(8));
        }
        EXPECT_FALSE(form().FetchWorkingCopy());
        // Verified inside the loop, so a box that did not appear is charged to its own case and
        // cannot answer for the next.
        prompter.verifyAllAnswered();
        EXPECT_EQ(m_resolver->resolved, c.connected);
        EXPECT_TRUE(noLetterConnected());
    }
    EXPECT_EQ(filesIn(workFolder()), QStringList{u"plan.doc"_s}) << "no copy was made";
    EXPECT_EQ(prompter.busyDepth(), 0);
}

TEST_F(WorkingCopies, WithoutThisComputersNameNothingIsFetched)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH2"_s);
    startOn(QString());
    put(folderOf(u"BUH2"_s) + u"plan.doc"_s, "from BUH2");
    prompter.expectError(u"Имя Вашего компьютера не определенно !!!"_s);
    triggerAction(u"N16"_s);
    EXPECT_FALSE(QFileInfo::exists(workFolder() + u"plan.doc"_s));
    EXPECT_TRUE(m_resolver->resolved.isEmpty());
}

TEST_F(WorkingCopies, AnExistingCopyIsReplacedOnlyAfterTheUserAgrees)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH2"_s);
    startOn(u"BUH1"_s);
    put(folderOf(u"BUH2"_s) + u"plan.doc"_s, "original");
    put(workFolder() + u"plan.doc"_s, "my edits");

    prompter.expectConfirm(u"У Вас уже есть копия этого документа. Заменить ?"_s, false);
    triggerAction(u"N16"_s);
    EXPECT_EQ(contentOf(workFolder() + u"plan.doc"_s), "my edits");
    EXPECT_TRUE(m_resolver->resolved.isEmpty()) << "a refused replacement connects nothing";

    prompter.expectConfirm(u"У Вас уже есть копия этого документа. Заменить ?"_s, true);
    triggerAction(u"N16"_s);
    EXPECT_EQ(contentOf(workFolder() + u"plan.doc"_s), "original");
    EXPECT_TRUE(noLetterConnected());
}

TEST_F(WorkingCopies, RunWithoutACopyFetchesItFirstAndOpensItWithTheLetterFree)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH2"_s);
    startOn(u"BUH1"_s);
    put(folderOf(u"BUH2"_s) + u"plan.doc"_s, "original");

    triggerAction(u"N23"_s);
    EXPECT_EQ(contentOf(workFolder() + u"plan.doc"_s), "original");
    EXPECT_EQ(m_resolver->resolved, QStringList{u"BUH2/VELTREG"_s});
    ASSERT_EQ(m_opener->opened, QStringList{QFileInfo(workFolder() + u"plan.doc"_s).absoluteFilePath()});
    // A list with one empty string, not an empty list: the opener notes the connected letters once
    // per open, and at this one open there were none.
    EXPECT_EQ(m_opener->lettersAtOpen, QStringList{QString()}) << "the letter is free before the program starts";
    EXPECT_EQ(form().copyPresence(), CopyPresence::Present);
    EXPECT_TRUE(prompter.boxes().isEmpty());
}

TEST_F(WorkingCopies, RunWithACopyOpensItAsItIsEvenWhenTheOriginalChanged)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH2"_s);
    startOn(u"BUH1"_s);
    put(folderOf(u"BUH2"_s) + u"plan.doc"_s, "newer original");
    put(workFolder() + u"plan.doc"_s, "my copy");

    triggerAction(u"N23"_s);
    EXPECT_EQ(contentOf(workFolder() + u"plan.doc"_s), "my copy");
    EXPECT_TRUE(m_resolver->resolved.isEmpty());
    EXPECT_EQ(m_opener->opened.size(), 1);
    EXPECT_TRUE(prompter.boxes().isEmpty());
}

// The order of the selections matters: the two refused documents come first, so the opener's list
// must still be empty after each, and the document whose start fails comes last.
TEST_F(WorkingCopies, RunThatCannotFetchOrStartSaysSoAndKeepsTheCopy)
{
    addFileDocument(1, u"gone.doc"_s, u"BUH2"_s);
    addFileDocument(2, u"plan.doc"_s, u"BUH1"_s);
    addFileDocument(3, u"secret.doc"_s, u"BUH1"_s, 7);
    startOn(u"BUH1"_s);
    put(workFolder() + u"plan.doc"_s, "my copy");
    put(workFolder() + u"secret.doc"_s, "secret copy");

    select(1);
    // No VDisk was given to startOn, so the message names the letter Z; with VDisk=Y the same
    // failure reads "Y:gone.doc".
    prompter.expectError(u"Файл : \"Z:gone.doc\"  НЕ найден !"_s);
    triggerAction(u"N23"_s);
    EXPECT_TRUE(m_opener->opened.isEmpty()) << "nothing to open";

    select(3);
    // The copy of document 3 is already in the work folder, so no fetch is needed and the refusal
    // has to come from the run command itself.
    prompter.expectMessage(u"Это приватизировано - у Вас нет допуска !"_s);
    triggerAction(u"N23"_s);
    EXPECT_TRUE(m_opener->opened.isEmpty()) << "a private copy is not opened";

    select(2);
    // The opener reports a failed start with code 2, which must turn up in the box as КодОшибки=2.
    // The attempt is recorded all the same, so the list below has one entry.
    m_opener->outcome = {false, 2};
    const QString copy = QFileInfo(workFolder() + u"plan.doc"_s).absoluteFilePath();
    prompter.expectError(u"ОШИБКА ЗАПУСКА : START \"%1\"  (КодОшибки=2)"_s.arg(workFolder() + u"plan.doc"_s));
    triggerAction(u"N23"_s);
    EXPECT_EQ(m_opener->opened, QStringList{copy});
    EXPECT_EQ(contentOf(copy), "my copy");
    EXPECT_TRUE(noLetterConnected());
}

TEST_F(WorkingCopies, DeleteCopyRemovesItSilentlyAndReportsOnlyAFailure)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH2"_s);
    addFileDocument(2, u"own.doc"_s, u"BUH1"_s);
    addFileDocument(3, u"locked.doc"_s, u"BUH1"_s, 7);
    startOn(u"BUH1"_s);
    put(workFolder() + u"plan.doc"_s, "copy");
    put(workFolder() + u"locked.doc"_s, "copy");
    // On a POSIX system removing a file asks for write permission on its folder, not on the file.
    // Mode 0444 alone would not stop the removal, so the deletion has to look at the file's own
    // permissions to refuse.
    ASSERT_EQ(::chmod(QFile::encodeName(workFolder() + u"locked.doc"_s).constData(), 0444), 0);

    select(1);
    ASSERT_EQ(form().copyPresence(), CopyPresence::Present);
    triggerAction(u"N35"_s);
    EXPECT_FALSE(QFileInfo::exists(workFolder() + u"plan.doc"_s));
    // No original was put on disk for either document. For another computer's document that gives
    // Absent, while an own document without a file in the registration folder gives NotFound
    // below.
    EXPECT_EQ(form().copyPresence(), CopyPresence::Absent) << "\"Нет\" for another computer's document";

    select(2);
    triggerAction(u"N35"_s);
    EXPECT_EQ(form().copyPresence(), CopyPresence::NotFound) << "no copy and no original";
    EXPECT_TRUE(prompter.boxes().isEmpty());

    // No privacy check: a private document's copy is this computer's file.
    select(3);
    prompter.expectError(u"НЕ удачное удаление копии : \"%1\""_s.arg(workFolder() + u"locked.doc"_s));
    triggerAction(u"N35"_s);
    EXPECT_TRUE(QFileInfo::exists(workFolder() + u"locked.doc"_s));
}

TEST_F(WorkingCopies, ClearingTheWorkFolderAsksTwiceAndCountsWhatWentAway)
{
    addFileDocument(1, u"a.doc"_s, u"BUH1"_s);
    startOn(u"BUH1"_s);
    // Only a.doc is registered; the others, one even without an extension, check that clearing
    // goes by what lies in the folder and not by the database.
    for (const QString& name : {u"a.doc"_s, u"b.xls"_s, u"noext"_s, u"kept.txt"_s})
        put(workFolder() + name, "x");
    ASSERT_EQ(::chmod(QFile::encodeName(workFolder() + u"kept.txt"_s).constData(), 0444), 0);
    const QString first = u"Вы желаете удалить все КОПИИ из своей папки ?"_s;
    const QString second = u"В последний раз спрашиваю! Удалить все КОПИИ из Вашей папки ?"_s;

    prompter.expectConfirm(first, false);
    triggerAction(u"N26"_s);
    prompter.expectConfirm(first, true);
    prompter.expectConfirm(second, false);
    triggerAction(u"N26"_s);
    EXPECT_EQ(filesIn(workFolder()).size(), 4);

    // Drops the boxes of the two refused runs, so the sounds below cover the completed run alone:
    // one for each question and one for the closing message.
    prompter.clearRecord();
    prompter.expectConfirm(first, true);
    prompter.expectConfirm(second, true);
    prompter.expectMessage(u"Готово.  Всего удалено : файлов=3"_s);
    triggerAction(u"N26"_s);
    EXPECT_EQ(filesIn(workFolder()), QStringList{u"kept.txt"_s}) << "a read-only copy stays";
    QStringList sounds;
    for (const RecordedBox& box : prompter.boxes())
        sounds << box.sound;
    EXPECT_EQ(sounds, (QStringList{u"Yes.wav"_s, u"Q2.wav"_s, u"badusr.wav"_s}));
    EXPECT_EQ(form().copyPresence(), CopyPresence::NotFound) << "the panel no longer shows the deleted copy";

    // With the last file removed by the test itself the folder is empty; both questions are still
    // asked and the closing count is 0.
    prompter.expectConfirm(first, true);
    prompter.expectConfirm(second, true);
    prompter.expectMessage(u"Готово.  Всего удалено : файлов=0"_s);
    ASSERT_TRUE(QFile::remove(workFolder() + u"kept.txt"_s));
    triggerAction(u"N26"_s);
}

} // namespace
} // namespace velt_test
