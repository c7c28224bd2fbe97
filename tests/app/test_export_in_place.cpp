/*
 * Checks how ExportFile deals with a folder that takes no new files: a writable file of that name
 * is overwritten where it stands, and inPlace() tells so. The price is that a failure or a cancel
 * cannot bring the old contents back, and the tests hold the messages that say this. Preparation
 * comes first, then ClosedFolder shuts the folder, and OwnerPermissionsOnly is held just around
 * the export itself. The ExportFileInPlace tests use ExportFile directly; the ExportInPlace
 * scenarios run the program's group export through the scripted prompter.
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

// The modes are made of Owner, Group and Other flags only, so they can be compared with what
// modeOf returns.
constexpr QFile::Permissions kMode555 =
    QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
constexpr QFile::Permissions kMode444 = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
constexpr QFile::Permissions kMode666 = kMode444 | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
constexpr QFile::Permissions kMode755 = kMode555 | QFile::WriteOwner;

// The mode bits, without what they mean for the user running the test.
QFile::Permissions modeOf(const QString& path)
{
    // QFile::permissions also reports User flags for whoever runs the test. The mode constants
    // have none, so without the mask no comparison would match.
    return QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot be read>");
}

// The mode is set last, after closing: a file of mode 444 could not be opened for writing. Setting
// it explicitly also makes it independent of the umask.
void writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions mode = kMode666)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    ASSERT_TRUE(QFile::setPermissions(path, mode));
}

// A folder that refuses new files (mode 555) as long as it stands; its mode is given back after.
class ClosedFolder final
{
public:
    // A constructor cannot use ASSERT, so the outcome is kept and callers check closed() before
    // they rely on it.
    explicit ClosedFolder(const QString& path) : m_path(path) { m_closed = QFile::setPermissions(path, kMode555); }
    // Gives the fixed mode 755 and not the earlier one. It has to run before the temporary folder
    // around it is removed, because entries of a closed folder cannot be deleted; declaring this
    // object after that folder ensures it.
    ~ClosedFolder() { QFile::setPermissions(m_path, kMode755); }
    // A copy would reopen the folder at its own end, while the original is still meant to keep it
    // closed.
    ClosedFolder(const ClosedFolder&) = delete;
    ClosedFolder& operator=(const ClosedFolder&) = delete;
    bool closed() const { return m_closed; }

private:
    QString m_path;
    bool m_closed = false;
};

TEST(ExportFileInPlace, AFolderThatRefusesNewFilesGetsAWritableFileOverwrittenInPlaceAndNothingElse)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    struct Case
    {
        const char* what;
        bool folderClosed;
        std::optional<QFile::Permissions> file; // none: no file of that name
        // Whether open() is expected to succeed; inPlace below tells which of the two ways it
        // takes.
        bool written;
        bool inPlace;
    };
    // Only the closed folder with a writable file goes in place. With a read-only file or none,
    // open() fails with EACCES, and in an open folder the ordinary way is taken even though the
    // file could be overwritten.
    const Case cases[] = {
        {"folder 555, file 666", true, kMode666, true, true},
        {"folder 555, file 444", true, kMode444, false, false},
        {"folder 555, no file", true, std::nullopt, false, false},
        {"folder 755, file 666", false, kMode666, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a folder of its own, so listings and modes do not carry over.
        const QString folder = root.path() + u"/case%1"_s.arg(++n);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + u"/список.txt"_s;
        if (c.file)
            writeFile(path, "old contents\r\n", *c.file);
        // Closed only after the old file was written, and reopened at the end of each pass, also
        // when an ASSERT leaves the test early.
        std::optional<ClosedFolder> closed;
        if (c.folderClosed) {
            closed.emplace(folder);
            ASSERT_TRUE(closed->closed());
        }
        {
            const OwnerPermissionsOnly owner;
            // Declared inside the block, so the file object is gone before the contents, the
            // listing and the mode are looked at.
            ExportFile file(path);
            const bool opened = file.open();
            EXPECT_EQ(opened, c.written) << file.error().toStdString();
            EXPECT_EQ(file.inPlace(), c.inPlace);
            if (opened) {
                EXPECT_TRUE(file.writeLine(u"Раздел : 1.  Общий"_s));
                EXPECT_TRUE(file.commit()) << file.error().toStdString();
            } else {
                EXPECT_EQ(file.error(),
                          u"Файл «%1» не записан.\nОшибка ввода-вывода: "_s.arg(path) + qt_error_string(EACCES));
            }
        }
        if (c.written) {
            // The line in Windows-1251 with the \r\n that writeLine adds; nothing of the old text
            // may remain.
            EXPECT_EQ(contentsOf(path), QByteArray("\xD0\xE0\xE7\xE4\xE5\xEB : 1.  \xCE\xE1\xF9\xE8\xE9\r\n"));
        } else if (c.file) {
            EXPECT_EQ(contentsOf(path), QByteArray("old contents\r\n"));
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), c.file ? QStringList{u"список.txt"_s} : QStringList{});
        if (c.file) {
            // This also covers the open folder, where the file was not written in place: the new
            // one has to carry the old mode.
            EXPECT_EQ(modeOf(path), *c.file) << "the file keeps its mode";
        }
    }
}

// Written in place, a failure cannot give the old contents back: the error says so, and the file
// keeps what was written.
TEST(ExportFileInPlace, AFailureInPlaceSaysTheOldContentsAreGoneAndLeavesWhatWasWritten)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    SmallDisk disk(root.path() + u"/disk"_s);
    ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
    const QString folder = disk.path() + u"/out"_s;
    // A subfolder is used so that closing it leaves the disk's own root, where the filler goes,
    // alone.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + u"/список.txt"_s;
    writeFile(path, "old contents\r\n");
    // About 64 KB stay free. This and the old file come before ClosedFolder, which has to find the
    // file in place.
    ASSERT_TRUE(disk.fill(64 * 1024));
    const ClosedFolder closed(folder);
    ASSERT_TRUE(closed.closed());
    const OwnerPermissionsOnly owner;
    ExportFile file(path);
    ASSERT_TRUE(file.open()) << file.error().toStdString();
    ASSERT_TRUE(file.inPlace());
    const QString line = u"Документ номер %1, записанный на почти полный диск"_s;
    bool written = true;
    for (int n = 0; n < 20000 && written; ++n)
        written = file.writeLine(line.arg(n, 5, 10, QLatin1Char('0')));
    EXPECT_FALSE(written && file.commit());
    EXPECT_EQ(file.error(),
              u"Файл «%1» записан не полностью: в его папке нельзя создать временный файл, поэтому он записывался на "
              u"месте; прежнего содержимого в нём уже нет.\nОшибка ввода-вывода: "_s.arg(path) +
                  qt_error_string(ENOSPC));
    // For a file written in place, discard() must not remove it: what follows reads the part that
    // was written.
    file.discard();
    const QByteArray left = contentsOf(path);
    // The free room was used up before the refusal, so at least that much must be in the file.
    EXPECT_GE(left.size(), 64 * 1024);
    EXPECT_TRUE(left.startsWith("\xC4\xEE\xEA\xF3\xEC\xE5\xED\xF2 \xED\xEE\xEC\xE5\xF0 00000,"))
        << "the lines written, from the first";
}

class ExportInPlace : public ScenarioTest
{
protected:
    void SetUp() override
    {
        ScenarioTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        addSection(1, u"Общий"_s);
        addGroup(1, 1, u"Приказы"_s);
        // Two subgroups with one document each, so the group export has more than one block to
        // write.
        addSubgroup(1, 1, 1, u"Входящие"_s);
        addSubgroup(1, 1, 2, u"Исходящие"_s);
        addDocument(1, 1, 1, 1, u"Приказ о премии"_s, u"prikaz.doc"_s, u"BUH1"_s);
        addDocument(1, 1, 2, 2, u"Акт сверки"_s, u"akt.xls"_s, u"BUH2"_s);
        writeIni(QByteArray("[SELF]\r\nNameComp=BUH1\r\n[WORK]\r\nCodeTopStart=1\r\nidGrpStart=") +
                 MakeGroupId(1, 1).toLatin1() + "\r\nidSGrpStart=" + MakeSubgroupId(1, 1, 1).toLatin1() + "\r\n");
        addUser(u"Петров"_s, u"pw"_s, 0);
        startAs(u"Петров"_s, u"pw"_s);
        prompter.clearRecord();
    }

    QString folder(const QString& name)
    {
        const QString path = programFolder() + name;
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    // Despite its name, after() runs before the action: it queues what is expected once the column
    // dialog is accepted, a closing message or a cancel notice.
    void exportGroup(const QString& path, const std::function<void()>& after)
    {
        prompter.expectSaveFile(path);
        prompter.expectDialog(u"DlgSelForExp1"_s, [](QDialog&) { return int(QDialog::Accepted); });
        after();
        triggerAction(u"N44"_s);
        prompter.verifyAllAnswered();
    }
};

TEST_F(ExportInPlace, AFileInAFolderThatRefusesNewFilesIsOverwrittenWithWhatAnExportBesideWrites)
{
    // An ordinary export into an open folder serves as the reference; the one in place must give
    // the same bytes.
    const QString beside = folder(u"open"_s) + u"/список.txt"_s;
    exportGroup(beside, [this] { prompter.expectMessage(u"Готово !!!"_s); });

    const QString shared = folder(u"shared"_s);
    const QString path = shared + u"/список.txt"_s;
    // Written while the folder still accepts new files; the export then finds it there.
    writeFile(path, "old contents, longer than the export would be if it were only cut at its end\r\n");
    const ClosedFolder closed(shared);
    ASSERT_TRUE(closed.closed());
    {
        const OwnerPermissionsOnly owner;
        exportGroup(path, [this] { prompter.expectMessage(u"Готово !!!"_s); });
    }
    EXPECT_EQ(contentsOf(path), contentsOf(beside));
    EXPECT_EQ(QDir(shared).entryList(QDir::Files), QStringList{u"список.txt"_s});
    EXPECT_EQ(modeOf(path), kMode666);
}

TEST_F(ExportInPlace, ACancelInPlaceSaysTheOldContentsAreGone)
{
    const QString shared = folder(u"shared"_s);
    const QString path = shared + u"/список.txt"_s;
    writeFile(path, "old contents\r\n");
    const ClosedFolder closed(shared);
    ASSERT_TRUE(closed.closed());
    // Set before the action starts, because the progress appears while it runs.
    prompter.cancelProgressAtStep(1);
    {
        const OwnerPermissionsOnly owner;
        exportGroup(path, [&] {
            // The cancel notice comes in place of the closing message and carries the same warning
            // as a failed write, without an input-output reason.
            prompter.expectMessage(u"Экспорт прерван.\nФайл «%1» записан не полностью: в его папке нельзя создать "
                                   u"временный файл, поэтому он записывался на месте; прежнего содержимого в нём уже "
                                   u"нет."_s.arg(path));
        });
    }
    // Even a cancel at the first step comes too late for the old text.
    EXPECT_FALSE(contentsOf(path).contains("old contents"));
    EXPECT_EQ(QDir(shared).entryList(QDir::Files), QStringList{u"список.txt"_s});
}

} // namespace
