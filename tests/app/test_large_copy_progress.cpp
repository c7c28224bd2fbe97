// The progress of a large file's copy in the document commands, and its Cancel.

#include "app/copyprogress.h"
#include "tests/app/files_fixture.h"

#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

QByteArray largeContent(char seed)
{
    QByteArray bytes(20 * 1024 * 1024 + 5, Qt::Uninitialized);
    QRandomGenerator generator{quint32(seed)};
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    bytes[0] = seed;
    return bytes;
}

class LargeCopyProgress : public FileCommandsScenario
{
protected:
    // The one progress shown: named for the file, in per mille, cancellable, risen step by step and closed.
    void expectOneProgress(const QString& name, int lastStep)
    {
        ASSERT_EQ(prompter.progresses().size(), 1);
        const RecordedProgress& shown = *prompter.progresses().first();
        EXPECT_EQ(shown.caption, u"Копирование файла %1..."_s.arg(name));
        EXPECT_EQ(shown.maximum, 1000);
        EXPECT_TRUE(shown.cancellable);
        EXPECT_TRUE(shown.closed);
        ASSERT_GE(shown.steps.size(), 2);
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
    addFileDocument(1, u"plan.doc"_s, u"BUH2"_s);
    addFileDocument(2, u"note.doc"_s, u"BUH2"_s);
    startOn(u"BUH1"_s, "VDisk=Y\r\n");
    const QByteArray content = largeContent('p');
    put(folderOf(u"BUH2"_s) + u"plan.doc"_s, content);
    put(folderOf(u"BUH2"_s) + u"note.doc"_s, QByteArray(1024 * 1024, 'n'));

    select(1);
    triggerAction(u"N16"_s);
    EXPECT_TRUE(contentOf(workFolder() + u"plan.doc"_s) == content);
    expectOneProgress(u"plan.doc"_s, 1000);
    EXPECT_TRUE(prompter.boxes().isEmpty());
    EXPECT_TRUE(noLetterConnected());
    EXPECT_EQ(prompter.busyDepth(), 0);

    select(2);
    triggerAction(u"N16"_s);
    EXPECT_EQ(contentOf(workFolder() + u"note.doc"_s).size(), 1024 * 1024);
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

    for (const bool hadCopy : {false, true}) {
        SCOPED_TRACE(hadCopy ? "old copy" : "no copy");
        if (hadCopy) {
            put(workFolder() + u"plan.doc"_s, "old copy");
            prompter.expectConfirm(u"У Вас уже есть копия этого документа. Заменить ?"_s, true);
        }
        prompter.cancelProgressAtStep(2);
        prompter.expectMessage(kCopyCancelledMessage);
        EXPECT_FALSE(form().FetchWorkingCopy());
        prompter.verifyAllAnswered();
        EXPECT_EQ(contentOf(workFolder() + u"plan.doc"_s), hadCopy ? QByteArray("old copy") : QByteArray("<missing>"));
        EXPECT_EQ(filesIn(workFolder()), hadCopy ? QStringList{u"plan.doc"_s} : QStringList{});
        ASSERT_FALSE(prompter.progresses().isEmpty());
        EXPECT_TRUE(prompter.progresses().last()->closed);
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
    EXPECT_TRUE(m_opener->opened.isEmpty());
    EXPECT_EQ(filesIn(workFolder()), QStringList{});
}

} // namespace
} // namespace velt_test
