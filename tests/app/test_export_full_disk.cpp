/*
 * Checks what an export leaves behind when the disk has no room, on a SmallDisk that the tests
 * fill themselves. The first fixture uses ExportFile alone and lets the space run out between the
 * writes; the second runs the program's export on a disk that is already full. Both expect the
 * message built by notWritten and then list the folder, so a leftover temporary file would show.
 */
#include "app/exportfile.h"
#include "dialogs/DlgExp1.h"
#include "tests/app/harness.h"
#include "tests/app/small_disk.h"
#include "util/__Str.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

// The marker text keeps a file that cannot be read apart from one that is empty.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot be read>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QString noSpace()
{
    // The system's own text is asked for, so the expectation does not depend on the language of
    // the machine.
    return u"Ошибка ввода-вывода: "_s + qt_error_string(ENOSPC);
}

QString notWritten(const QString& path)
{
    return u"Файл «%1» не записан.\n"_s.arg(QDir::toNativeSeparators(path)) + noSpace();
}

class ExportFileOnFullDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        disk = std::make_unique<SmallDisk>(folder.path() + u"/disk"_s);
        ASSERT_TRUE(disk->mounted()) << disk->error().toStdString();
    }

    // The disk lies inside this folder. Members are destroyed in reverse order, so the disk goes
    // first and the folder can then be removed.
    QTemporaryDir folder;
    std::unique_ptr<SmallDisk> disk;
};

// The disk fills up in the middle of a write: the rest of it is refused with the system's reason,
// and the file beside the name goes; the old file of that name stays as it was.
TEST_F(ExportFileOnFullDisk, ADiskThatFillsUpHalfWaySaysWhyAndKeepsTheOldFile)
{
    const QString path = disk->path() + u"/список.txt"_s;
    writeFile(path, "old contents\r\n");
    // Leaves about 100 KB of room. A line below takes at least 51 bytes with its line end, so
    // 20,000 of them need about 1 MB and cannot fit.
    ASSERT_TRUE(disk->fill(100 * 1024));
    ExportFile file(path);
    ASSERT_TRUE(file.open());
    bool written = true;
    for (int n = 0; n < 20000 && written; ++n)
        written = file.writeLine(u"Документ номер %1, записанный на почти полный диск"_s.arg(n));
    // The refusal may come from a write or only from the commit, depending on buffering; commit is
    // called only when all lines were accepted, and either way the result must be false.
    EXPECT_FALSE(written && file.commit());
    EXPECT_EQ(file.error(), notWritten(path));
    file.discard();
    EXPECT_EQ(contentsOf(path), QByteArray("old contents\r\n"));
    // The filler belongs to SmallDisk; besides it only the old file may be left.
    EXPECT_EQ(QDir(disk->path()).entryList(QDir::Files), (QStringList{u"filler"_s, u"список.txt"_s}));
}

// An export whose few documents fit in the first write: the disk's refusal reaches the commit,
// and no file (an empty one least of all) takes the name.
class ExportOnFullDisk : public ScenarioTest
{
protected:
    void SetUp() override
    {
        ScenarioTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        disk = std::make_unique<SmallDisk>(programFolder() + u"disk"_s);
        ASSERT_TRUE(disk->mounted()) << disk->error().toStdString();
        addSection(1, u"Общий"_s);
        addGroup(1, 1, u"Приказы"_s);
        addSubgroup(1, 1, 1, u"Входящие"_s);
        addDocument(1, 1, 1, 1, u"Приказ о премии"_s, u"prikaz.doc"_s, u"BUH1"_s);
        addDocument(1, 1, 1, 2, u"Акт сверки"_s, u"akt.xls"_s, u"BUH2"_s);
        writeIni(QByteArray("[SELF]\r\nNameComp=BUH1\r\n[WORK]\r\nCodeTopStart=1\r\nidGrpStart=") +
                 MakeGroupId(1, 1).toLatin1() + "\r\nidSGrpStart=" + MakeSubgroupId(1, 1, 1).toLatin1() + "\r\n");
        addUser(u"Петров"_s, u"pw"_s, 0);
        startAs(u"Петров"_s, u"pw"_s);
        prompter.clearRecord();
    }

    void TearDown() override
    {
        // The disk lies in the program folder, so it is released before the base class takes that
        // down.
        disk.reset();
        ScenarioTest::TearDown();
    }

    std::unique_ptr<SmallDisk> disk;
};

TEST_F(ExportOnFullDisk, TheErrorNamesTheFileAndTheReasonAndNothingTakesTheName)
{
    const QString folder = disk->path() + u"/out/"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder and the old file have to be there before fill(), which leaves no room for them.
    writeFile(folder + u"старый.txt"_s, "old contents\r\n");
    ASSERT_TRUE(disk->fill());
    struct Case
    {
        QString name;
        QByteArray before; // empty: no file of that name
    };
    // The same refusal is tried on a free name and on a taken one: the first must stay free, the
    // second must keep its bytes.
    for (const Case& c : {Case{u"новый.txt"_s, {}}, Case{u"старый.txt"_s, "old contents\r\n"}}) {
        const QString path = folder + c.name;
        prompter.expectSaveFile(path);
        prompter.expectDialog(u"DlgSelForExp1"_s, [](QDialog&) { return int(QDialog::Accepted); });
        // The error stands where a successful export would show its closing message.
        prompter.expectError(notWritten(path));
        triggerAction(u"N43"_s);
        prompter.verifyAllAnswered();
        if (c.before.isEmpty())
            EXPECT_FALSE(QFile::exists(path)) << c.name.toStdString();
        else
            EXPECT_EQ(contentsOf(path), c.before) << c.name.toStdString();
        // The same listing holds for both cases, since neither run may add a file.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{u"старый.txt"_s}) << c.name.toStdString();
    }
}

} // namespace
