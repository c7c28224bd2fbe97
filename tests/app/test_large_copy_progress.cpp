// The progress of a large file's copy in the document commands, and its Cancel.

#include "app/copyprogress.h"
#include "tests/app/files_fixture.h"

#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

// The seed fixes the random words. The size is 20971525 bytes, so fillRange gets 5242881 whole
// words, which do not reach the last byte. Keep the returned array to compare with, instead of
// making it a second time.
QByteArray largeContent(char seed)
{
    QByteArray bytes(20 * 1024 * 1024 + 5, Qt::Uninitialized);
    QRandomGenerator generator{quint32(seed)};
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    // Contents made from different seeds differ in their first byte at least.
    bytes[0] = seed;
    return bytes;
}

// Adds one shared check over the progresses that prompter has recorded. The record grows over the
// whole test, so expectOneProgress fits only while a single large copy has run, and tests with
// several copies look at last() or count for themselves.
class LargeCopyProgress : public FileCommandsScenario
{
protected:
    // The one progress shown: named for the file, in per mille, cancellable, risen step by step and closed.
    void expectOneProgress(const QString& name, int lastStep)
    {
        // Must come before first(), which needs a list that is not empty. The ASSERT leaves only
        // this helper, so the calling test continues with its own checks.
        ASSERT_EQ(prompter.progresses().size(), 1);
        const RecordedProgress& shown = *prompter.progresses().first();
        EXPECT_EQ(shown.caption, u"Копирование файла %1..."_s.arg(name));
        EXPECT_EQ(shown.maximum, 1000);
        EXPECT_TRUE(shown.cancellable);
        EXPECT_TRUE(shown.closed);
        ASSERT_GE(shown.steps.size(), 2);
        // Starting at -1 lets the first step be 0. After that each step must be greater than the
        // one before, so a repeated value fails as well.
        int before = -1;
        for (const auto& [done, text] : shown.steps) {
            EXPECT_GT(done, before);
            EXPECT_EQ(text, shown.caption);
            before = done;
        }
        EXPECT_EQ(shown.steps.last().first, lastStep);
    }
};

TEST_F(LargeCopyProgress, FetchingALargeOriginalShowsItsProgressAndASmallOneDoesNot)
{
    // Both documents are registered on BUH2 while the session runs on BUH1, so the originals lie
    // in another computer's folder and have to be fetched into the work folder.
    addFileDocument(1, u"plan.doc"_s, u"BUH2"_s);
    addFileDocument(2, u"note.doc"_s, u"BUH2"_s);
    startOn(u"BUH1"_s, "VDisk=Y\r\n");
    const QByteArray content = largeContent('p');
    put(folderOf(u"BUH2"_s) + u"plan.doc"_s, content);
    // Below the size that shows a progress, though large enough for the copy to report on it.
    put(folderOf(u"BUH2"_s) + u"note.doc"_s, QByteArray(kCopyProgressMinimum / 2, 'n'));

    select(1);
    triggerAction(u"N16"_s);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 20 MB arrays on a failure.
    EXPECT_TRUE(contentOf(workFolder() + u"plan.doc"_s) == content);
    expectOneProgress(u"plan.doc"_s, 1000);
    EXPECT_TRUE(prompter.boxes().isEmpty());
    EXPECT_TRUE(noLetterConnected());
    EXPECT_EQ(prompter.busyDepth(), 0);

    select(2);
    triggerAction(u"N16"_s);
    EXPECT_EQ(contentOf(workFolder() + u"note.doc"_s).size(), kCopyProgressMinimum / 2);
    // The record was not cleared after the first fetch, so a count that is still 1 means that the
    // small file added no progress.
    EXPECT_EQ(prompter.progresses().size(), 1) << "no progress for a small file";
    EXPECT_TRUE(prompter.boxes().isEmpty());
}

// Cancel leaves the work folder as it was: no copy, or the old copy whole, and nothing beside it.
TEST_F(LargeCopyProgress, ACancelledFetchLeavesNoCopyOrTheOldOne)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH2"_s);
    startOn(u"BUH1"_s, "VDisk=Y\r\n");
    put(folderOf(u"BUH2"_s) + u"plan.doc"_s, largeContent('p'));
    select(1);

    // Both rounds use the same form and document. The second can start from an empty work folder
    // because the first has just checked that nothing was left there.
    for (const bool hadCopy : {false, true}) {
        SCOPED_TRACE(hadCopy ? "old copy" : "no copy");
        if (hadCopy) {
            put(workFolder() + u"plan.doc"_s, "old copy");
            // This question is expected only when a copy already exists. It is answered with yes,
            // so the fetch gets as far as the copying and the old file is at stake.
            prompter.expectConfirm(u"У Вас уже есть копия этого документа. Заменить ?"_s, true);
        }
        // The answers are set up before the fetch, because the call returns only when the copy has
        // ended and the message has been answered.
        prompter.cancelProgressAtStep(2);
        prompter.expectMessage(kCopyCancelledMessage);
        // Called directly instead of through its action, so that the result can be checked: a
        // cancelled fetch returns false.
        EXPECT_FALSE(form().FetchWorkingCopy());
        prompter.verifyAllAnswered();
        EXPECT_EQ(contentOf(workFolder() + u"plan.doc"_s), hadCopy ? QByteArray("old copy") : QByteArray("<missing>"));
        // Listing the folder also finds a partial or temporary file under another name, which the
        // content check above would miss.
        EXPECT_EQ(filesIn(workFolder()), hadCopy ? QStringList{u"plan.doc"_s} : QStringList{});
        ASSERT_FALSE(prompter.progresses().isEmpty());
        EXPECT_TRUE(prompter.progresses().last()->closed);
        // Cancel was set for step 2, so a third step would mean that the copying went on after it.
        EXPECT_EQ(prompter.progresses().last()->steps.size(), 2) << "the copy stops at the Cancel";
        EXPECT_TRUE(noLetterConnected());
        EXPECT_EQ(prompter.busyDepth(), 0);
    }
    EXPECT_EQ(prompter.boxes().last().sound, QString()) << "no error sound";
}

// "Запустить" without a copy fetches one first; a cancelled fetch opens nothing.
TEST_F(LargeCopyProgress, ACancelledFetchOpensNothing)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH2"_s);
    startOn(u"BUH1"_s, "VDisk=Y\r\n");
    put(folderOf(u"BUH2"_s) + u"plan.doc"_s, largeContent('p'));
    select(1);
    prompter.cancelProgressAtStep(1);
    prompter.expectMessage(kCopyCancelledMessage);
    triggerAction(u"N23"_s);
    prompter.verifyAllAnswered();
    // The fetch is cancelled at its first step, so the command has no file to hand to the opener.
    EXPECT_TRUE(m_opener->opened.isEmpty());
    EXPECT_EQ(filesIn(workFolder()), QStringList{});
}

// A window closed while the copy runs (the session ends) stops it: nothing is left and nothing shown.
TEST_F(LargeCopyProgress, TheWindowClosedDuringAFetchStopsTheCopy)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH2"_s);
    startOn(u"BUH1"_s, "VDisk=Y\r\n");
    put(folderOf(u"BUH2"_s) + u"plan.doc"_s, largeContent('p'));
    select(1);
    // The close happens inside the progress callback, while FetchWorkingCopy is still on the
    // stack. The form object therefore has to outlive its closing: the call returns into it, and
    // closed() is read from it afterwards.
    prompter.atProgressStep(1, [this] { EXPECT_TRUE(closeForm()); });
    EXPECT_FALSE(form().FetchWorkingCopy());
    EXPECT_TRUE(form().closed());
    EXPECT_EQ(filesIn(workFolder()), QStringList{});
    ASSERT_EQ(prompter.progresses().size(), 1);
    EXPECT_EQ(prompter.progresses().first()->steps.size(), 1);
    // Unlike Cancel, which ends with a message, a copy stopped by the close must not open a box.
    EXPECT_TRUE(prompter.boxes().isEmpty());
}

// Covers the commands that replace or move an original, where a broken copy would cost the user
// the document itself. After each stop the tests look at the files in the folders, and those that
// move or exchange a file also read the LISTDOC row, because file and row must still agree.
class LargeOriginalCopies : public LargeCopyProgress
{
protected:
    // The record is cleared last, so the boxes and progresses that a test counts come from its own
    // command and not from the start or from N4.
    void startEditingOn(const QString& computer, const QByteArray& ini = {})
    {
        startOn(computer, ini);
        triggerAction(u"N4"_s);
        prompter.clearRecord();
    }
    // Reads the row through its CODE, independent of which document is selected in the form.
    QVariant column(int code, const QString& name) { return valueOf(u"LISTDOC"_s, u"CODE"_s, code, name); }
};

// The two questions come in this order for one write-back. The double space and the spaces at the
// ends belong to the expected text.
const QString kFirstQuestion = u"Вы желаете ОРИГИНАЛ  уничтожить, а вместо него копию записать ? "_s;
const QString kLastQuestion = u"Последний раз спрашиваю. Заменим ОРИГИНАЛ на КОПИЮ ? "_s;

TEST_F(LargeOriginalCopies, WritingBackALargeCopyShowsItsProgressAndCancelKeepsTheOriginal)
{
    addFileDocument(1, u"plan.doc"_s, u"GLAV"_s);
    startEditingOn(u"BUH1"_s, "VDisk=Y\r\n");
    const QByteArray edited = largeContent('e');
    put(folderOf(u"GLAV"_s) + u"plan.doc"_s, "old original");
    put(workFolder() + u"plan.doc"_s, edited);
    select(1);

    prompter.expectConfirm(kFirstQuestion, true);
    prompter.expectConfirm(kLastQuestion, true);
    prompter.cancelProgressAtStep(3);
    prompter.expectMessage(kCopyCancelledMessage);
    triggerAction(u"N19"_s);
    prompter.verifyAllAnswered();
    EXPECT_EQ(contentOf(folderOf(u"GLAV"_s) + u"plan.doc"_s), "old original");
    // No partly written file may stay beside the original in the folder.
    EXPECT_EQ(filesIn(folderOf(u"GLAV"_s)), QStringList{u"plan.doc"_s});
    EXPECT_TRUE(noLetterConnected());

    // The same write-back is run again to its end in the same session, which shows that the
    // cancelled one left nothing that blocks a retry. Both questions are asked again.
    prompter.expectConfirm(kFirstQuestion, true);
    prompter.expectConfirm(kLastQuestion, true);
    triggerAction(u"N19"_s);
    prompter.verifyAllAnswered();
    EXPECT_TRUE(contentOf(folderOf(u"GLAV"_s) + u"plan.doc"_s) == edited);
    // One progress from the cancelled run and one from the completed run, so last() below is the
    // completed one.
    ASSERT_EQ(prompter.progresses().size(), 2);
    EXPECT_EQ(prompter.progresses().last()->steps.last().first, 1000);
    EXPECT_EQ(prompter.progresses().last()->caption, u"Копирование файла plan.doc..."_s);
    EXPECT_TRUE(noLetterConnected());
    EXPECT_EQ(prompter.busyDepth(), 0);
}

TEST_F(LargeOriginalCopies, ACancelledMoveToTheCommonFolderChangesNothing)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    startEditingOn(u"BUH1"_s, "VDisk=X\r\n");
    const QByteArray content = largeContent('m');
    put(registrationFolder() + u"plan.doc"_s, content);

    prompter.expectConfirm(u"Вы желаете перенести документ в ОБЩУЮ Папку ?"_s, true);
    prompter.cancelProgressAtStep(2);
    prompter.expectMessage(kCopyCancelledMessage);
    triggerAction(u"N36"_s);
    prompter.verifyAllAnswered();
    ASSERT_EQ(prompter.progresses().size(), 1);
    EXPECT_TRUE(contentOf(registrationFolder() + u"plan.doc"_s) == content);
    EXPECT_EQ(filesIn(folderOf(u"GLAV"_s)), QStringList{});
    // NETCOMPREG must still name BUH1. If the row changed while the file stayed, the document
    // would be looked for in a folder that does not hold it.
    EXPECT_EQ(column(1, u"NETCOMPREG"_s).toString(), u"BUH1"_s);
    EXPECT_EQ(form().documentLocation(), DocumentLocation::Own);
    EXPECT_TRUE(noLetterConnected());
    EXPECT_EQ(prompter.busyDepth(), 0);
}

TEST_F(LargeOriginalCopies, ACancelledCopyOfAnotherFileKeepsTheOldOriginalAndTheRow)
{
    addFileDocument(1, u"old.doc"_s, u"BUH1"_s);
    startEditingOn(u"BUH1"_s);
    put(registrationFolder() + u"old.doc"_s, "old");
    // The source lies in a directory of its own, so the listing of the registration folder shows
    // only what the command left there.
    QTemporaryDir elsewhere;
    put(elsewhere.filePath(u"new.doc"_s), largeContent('n'));

    prompter.expectOpenFile(elsewhere.filePath(u"new.doc"_s));
    prompter.cancelProgressAtStep(2);
    prompter.expectMessage(kCopyCancelledMessage);
    triggerAction(u"N29"_s);
    prompter.verifyAllAnswered();
    ASSERT_EQ(prompter.progresses().size(), 1);
    EXPECT_EQ(filesIn(registrationFolder()), QStringList{u"old.doc"_s});
    EXPECT_EQ(contentOf(registrationFolder() + u"old.doc"_s), "old");
    // The row must keep the old name, since old.doc is still the file in the folder. CREATOR stays
    // empty, as it was before the command.
    EXPECT_EQ(column(1, u"NAMEFILE"_s).toString(), u"old.doc"_s);
    EXPECT_EQ(column(1, u"CREATOR"_s).toString(), QString());
}

TEST_F(LargeOriginalCopies, TheWindowClosedDuringAMoveLeavesTheDocumentInTheOwnFolder)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    startEditingOn(u"BUH1"_s, "VDisk=X\r\n");
    put(registrationFolder() + u"plan.doc"_s, largeContent('m'));
    prompter.expectConfirm(u"Вы желаете перенести документ в ОБЩУЮ Папку ?"_s, true);
    // Closes the form from within the first step of the move, with the question already answered,
    // so the copy into the common folder has begun but is not complete.
    prompter.atProgressStep(1, [this] { EXPECT_TRUE(closeForm()); });
    triggerAction(u"N36"_s);
    prompter.verifyAllAnswered();
    EXPECT_TRUE(form().closed());
    EXPECT_TRUE(QFileInfo::exists(registrationFolder() + u"plan.doc"_s));
    EXPECT_EQ(filesIn(folderOf(u"GLAV"_s)), QStringList{});
    EXPECT_EQ(column(1, u"NETCOMPREG"_s).toString(), u"BUH1"_s);
    // The record was emptied by startEditingOn, so the one box is the question of the move, and a
    // message about the stopped copy would make it two.
    EXPECT_EQ(prompter.boxes().size(), 1) << "only the question";
}

} // namespace
} // namespace velt_test
