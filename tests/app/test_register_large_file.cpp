// "Новый документ" or a drop of one large file: its copy into the registration folder shows its
// progress and can be cancelled, as the other commands' copies do.

#include "app/copyprogress.h"
#include "tests/app/docs_fixture.h"

#include <QCheckBox>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

const QString kPrompt = u"Введите N п/п"_s;

// Starts the form on a prepared section, group and subgroup and makes a file above the progress
// threshold in a temporary folder of its own. The tests register that file by the N14 action or as
// a drop.
class RegisterLargeFile : public DocumentsScenario
{
protected:
    void SetUp() override
    {
        DocumentsScenario::SetUp();
        // A fatal failure or skip in the base SetUp returns from that function alone, so it is
        // checked here before rows are added and the form is used.
        if (HasFatalFailure() || IsSkipped())
            return;
        addSection(1, u"Общий"_s);
        addGroup(1, 1, u"Приказы"_s);
        addSubgroup(1, 1, 1, u"Входящие"_s);
        startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, {}, u"buh1"_s);
        triggerAction(u"N4"_s);
        // Drops what was recorded during the start, so that the count of progresses belongs to the
        // test's own copy.
        prompter.clearRecord();
        m_source = m_outside.path() + u"/видео.mp4"_s;
        QFile file(m_source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The size is 4194307 bytes above kCopyProgressMinimum. The first byte differs from the
        // rest, so a copy that put a later block in place of the first would have the right length
        // and still compare unequal.
        m_content = QByteArray(kCopyProgressMinimum + 4 * 1024 * 1024 + 3, 'v');
        m_content[0] = 'V';
        file.write(m_content);
    }
    QString registered() { return programFolder() + u"VELTREG/видео.mp4"_s; }
    // A file that can't be opened gives a marker text, which keeps it apart from an empty file.
    QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // One cancellable progress, closed at its last step, and the document names the whole copy.
    void expectTheCopyShownWholeAndRegistered()
    {
        ASSERT_EQ(prompter.progresses().size(), 1);
        const RecordedProgress& shown = *prompter.progresses().first();
        EXPECT_EQ(shown.caption, u"Копирование файла видео.mp4..."_s);
        EXPECT_TRUE(shown.cancellable);
        EXPECT_TRUE(shown.closed);
        ASSERT_FALSE(shown.steps.isEmpty());
        // The steps end at 1000 although the file has over four million bytes: they measure a
        // share of the copy, not bytes.
        EXPECT_EQ(shown.steps.last().first, 1000);
        EXPECT_TRUE(contentOf(registered()) == m_content);
        EXPECT_EQ(storedFile(), u"видео.mp4"_s);
        EXPECT_EQ(prompter.busyDepth(), 0);
    }
    // Any row count but one comes back as text, such as "<rows: 0>", so a comparison with a name
    // or with an empty string fails and shows the count.
    QString storedFile()
    {
        const QList<QVariantMap> rows = rowsOf(u"LISTDOC"_s);
        return rows.size() == 1 ? rows[0].value(u"NAMEFILE"_s).toString().trimmed() : u"<rows: %1>"_s.arg(rows.size());
    }

    QTemporaryDir m_outside;
    QString m_source;
    QByteArray m_content;
};

TEST_F(RegisterLargeFile, TheCopyShowsItsProgressAndTheDocumentNamesTheFile)
{
    prompter.expectInput(kPrompt, u"1"_s);
    prompter.expectOpenFile(m_source);
    triggerAction(u"N14"_s);
    prompter.verifyAllAnswered();
    expectTheCopyShownWholeAndRegistered();
}

TEST_F(RegisterLargeFile, ACancelledCopyLeavesNoFileAndTheRowWithoutOne)
{
    prompter.expectInput(kPrompt, u"1"_s);
    prompter.expectOpenFile(m_source);
    prompter.cancelProgressAtStep(2);
    prompter.expectMessage(kCopyCancelledMessage);
    triggerAction(u"N14"_s);
    prompter.verifyAllAnswered();
    EXPECT_FALSE(QFile::exists(registered()));
    // Hidden files are listed too, so a temporary copy with a dot name would be found.
    EXPECT_TRUE(QDir(programFolder() + u"VELTREG"_s).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << "no temporary copy is left";
    EXPECT_EQ(storedFile(), QString()) << "the row made before the file was chosen stays without a file";
    EXPECT_EQ(prompter.boxes().last().sound, QString()) << "no error sound";
    EXPECT_EQ(prompter.busyDepth(), 0);
}

TEST_F(RegisterLargeFile, ALargeFileDroppedAloneShowsItsCopyAndIsRegistered)
{
    form().CheckBox1->setChecked(false); // no question for each file
    form().RegisterDroppedFiles({m_source});
    prompter.verifyAllAnswered();
    expectTheCopyShownWholeAndRegistered();
}

TEST_F(RegisterLargeFile, ACancelledCopyOfADroppedFileRegistersNothing)
{
    form().CheckBox1->setChecked(false);
    prompter.cancelProgressAtStep(2);
    prompter.expectMessage(kCopyCancelledMessage);
    form().RegisterDroppedFiles({m_source});
    prompter.verifyAllAnswered();
    EXPECT_FALSE(QFile::exists(registered()));
    EXPECT_TRUE(QDir(programFolder() + u"VELTREG"_s).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << "no temporary copy is left";
    // Unlike the cancelled N14 action, which keeps its row, a cancelled drop leaves no row at all.
    EXPECT_TRUE(rowsOf(u"LISTDOC"_s).isEmpty());
    EXPECT_EQ(prompter.busyDepth(), 0);
}

} // namespace
} // namespace velt_test
