/*
 * Exercises copying, deleting, mask matching and folder creation on real files, in a temporary
 * folder that the fixture makes anew for each test using it. A test arranges files there, calls
 * the function and checks its result together with what the disk then holds: content, mode, time
 * and the names in the folder. Tests with several inputs run a local table of cases through one
 * loop. Failures are provoked by process-wide means such as a file size limit or a dropped
 * capability, so the limit is put back before anything is checked, or the whole attempt runs in a
 * forked child. Tests of relative folders also move the working directory into the temporary
 * folder and back.
 */
#include "platform_fixture.h"
#include "util/__Files.h"

#include <QDateTime>
#include <QFileInfo>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// GoogleTest builds a new fixture object for each test, so m_dir is a new, empty folder each time
// and its destructor removes whatever the test left. Tests may therefore reuse names such as "src"
// and "dst" and compare the complete list of entries.
class FilesTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an
    // unusable folder path.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.path() + u'/' + name; }
    // Returns void because ASSERT_EQ needs that; when chmod fails, the assertion leaves this
    // helper and not the calling test, which goes on with the failure recorded.
    static void setMode(const QString& p, mode_t mode)
    {
        ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), mode), 0);
    }
    // No temporary of a copy is ever left behind.
    void expectNoTemporaries(const QString& folder) const
    {
        for (const QString& e : entriesOf(folder))
            EXPECT_FALSE(e.startsWith(".velt-copy-"_L1)) << e.toStdString();
    }

    // Larger than the stretches in which a large copy is put on disk (32 MiB) twice over, and no
    // multiple of a page: every part of a large copy's path is taken.
    static constexpr qsizetype kLargeFile = 2 * 32 * 1024 * 1024 + 5 * 1024 * 1024 + 123;
    // Fills 72351867 bytes (69 MiB and 123) by a 32-bit xorshift generator, keeping the low byte
    // of each state. The same seed gives the same bytes on each call, and the sequence has no
    // short period, so a stretch that is missing, doubled or out of place changes the comparison.
    // A repeated letter would hide such a mistake.
    static QByteArray largeContent()
    {
        QByteArray bytes(kLargeFile, Qt::Uninitialized);
        // The seed must not be zero: shifting and xoring zero gives zero again, and the whole
        // content would be zero bytes.
        quint32 x = 2463534242u;
        for (char& c : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = char(x);
        }
        return bytes;
    }

    QTemporaryDir m_dir;
};

// Source and destination count as the same when their texts agree after trimming and upper-casing.
// The refusal has to come before anything is opened for writing, or the source would be truncated
// by its own copy.
TEST_F(FilesTest, CopyOntoItselfIsRefusedByTrimmedUpperCasedComparison)
{
    writeFile(path(u"файл.txt"_s), "data");
    struct Case
    {
        QString source, destination;
    };
    const Case cases[] = {
        {path(u"файл.txt"_s), path(u"файл.txt"_s)},
        {u"  "_s + path(u"файл.txt"_s), path(u"файл.txt"_s) + u"   "_s},
        {path(u"файл.txt"_s), path(u"ФАЙЛ.TXT"_s)},
        {path(u"файл.txt"_s), u" "_s + path(u"ФАЙЛ.txt"_s)},
    };
    // Both flag values are tried because the name exists: with true a refusal could also come from
    // that, and with false only the comparison of the names is left to stop the copy.
    for (const Case& c : cases) {
        EXPECT_FALSE(CopyFileChecked(c.source, c.destination, false)) << c.destination.toStdString();
        EXPECT_FALSE(CopyFileChecked(c.source, c.destination, true)) << c.destination.toStdString();
    }
    // On Linux ФАЙЛ.TXT would be another file; it must not have been made.
    EXPECT_EQ(entriesOf(m_dir.path()), QStringList{u"файл.txt"_s});
    EXPECT_EQ(readFile(path(u"файл.txt"_s)), "data");
}

TEST_F(FilesTest, CopyOntoTheSameFileUnderAnotherSpellingIsRefused)
{
    writeFile(path(u"a.txt"_s), "data");
    // The link's target is relative and is resolved from the link's own folder, so link.txt leads
    // to a.txt whatever the working directory is.
    ASSERT_EQ(::symlink("a.txt", QFile::encodeName(path(u"link.txt"_s)).constData()), 0);
    EXPECT_FALSE(CopyFileChecked(path(u"a.txt"_s), path(u"link.txt"_s), false));
    // Neither this spelling nor the link's name equals the source as text, so the refusal has to
    // rest on both paths leading to one file.
    EXPECT_FALSE(CopyFileChecked(path(u"a.txt"_s), m_dir.path() + u"/./a.txt"_s, false));
    EXPECT_EQ(readFile(path(u"a.txt"_s)), "data");
}

TEST_F(FilesTest, CopyToNewDestinationKeepsContentModeAndTime)
{
    QByteArray big(300 * 1024, '\0');
    // The bytes step by 7 modulo 256, so neighbours differ and the pattern repeats after 256
    // bytes; data shifted by a few bytes would not compare equal.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    writeFile(path(u"src.bin"_s), big);
    setMode(path(u"src.bin"_s), 0640);
    // Three days back, so that the time a newly written file gets by itself cannot pass for one
    // carried over from the source.
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    {
        // The block closes the file before the copy begins. The time is set after the content,
        // since writing would move it to the present again.
        QFile f(path(u"src.bin"_s));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }

    ASSERT_TRUE(CopyFileChecked(path(u"src.bin"_s), path(u"dst.bin"_s), true));
    EXPECT_EQ(readFile(path(u"dst.bin"_s)), big);
    const QFileInfo copy(path(u"dst.bin"_s));
    // Whole seconds are compared, because a file system may keep a coarser fraction of a second
    // than QDateTime does.
    EXPECT_EQ(copy.lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    // Qt keeps permissions as four hexadecimal digits (owner, user, group, other) of three bits
    // each, hence the mask 0x7777 in hexadecimal and not in octal. Mode 0640 differs from the
    // usual 0644, so a copy made with default rights would show.
    EXPECT_EQ(copy.permissions() & 0x7777, QFileInfo(path(u"src.bin"_s)).permissions() & 0x7777);
    expectNoTemporaries(m_dir.path());
}

// A large file takes other roads than a small one (copied by the kernel within one file system,
// read and written between two, put on disk stretch by stretch or left for later): each gives the
// same bytes, mode and time.
TEST_F(FilesTest, LargeCopyIsWholeOnEveryRoad)
{
    const QByteArray large = largeContent();
    // Another file system for the road between two: tmpfs, when it has the room.
    QTemporaryDir other(u"/dev/shm/velt-files-XXXXXX"_s);
    struct stat here{}, there{};
    struct statvfs room{};
    // The order of the conditions matters: both stat calls must have filled their structures
    // before the device numbers are compared, and && stops at the first failure. Different st_dev
    // values show two file systems. Room for twice the large file, about 138 MiB, is asked for,
    // counted in blocks open to ordinary users (f_bavail).
    const bool haveOther = other.isValid() && ::stat(QFile::encodeName(m_dir.path()).constData(), &here) == 0 &&
                           ::stat(QFile::encodeName(other.path()).constData(), &there) == 0 &&
                           here.st_dev != there.st_dev &&
                           ::statvfs(QFile::encodeName(other.path()).constData(), &room) == 0 &&
                           qint64(room.f_bavail) * qint64(room.f_frsize) > 2 * kLargeFile;
    // An empty path marks the second file system as absent; the loops below skip it instead of
    // failing on machines without one.
    const QString otherSource = haveOther ? other.filePath(u"src.bin"_s) : QString();
    writeFile(path(u"src.bin"_s), large);
    if (haveOther)
        writeFile(otherSource, large);
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    for (const QString& source : {path(u"src.bin"_s), otherSource}) {
        if (source.isEmpty())
            continue;
        // Mode and time are set once the content is written. The QFile belongs to one turn of the
        // loop, so it is closed before any copy starts.
        setMode(source, 0640);
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    struct Case
    {
        const char* what;
        QString source;
        CopySync sync;
    };
    const Case cases[] = {
        {"within one file system", path(u"src.bin"_s), CopySync::EachFile},
        {"within one file system, on disk later", path(u"src.bin"_s), CopySync::Later},
        {"from another file system", otherSource, CopySync::EachFile},
    };
    for (const Case& c : cases) {
        if (c.source.isEmpty()) {
            std::printf("skipped: %s (no other file system with room)\n", c.what);
            continue;
        }
        // Puts a short file in place of the previous case's result; otherwise a copy that did
        // nothing would still find the right 69 MiB there and pass.
        writeFile(path(u"dst.bin"_s), "old");
        ASSERT_TRUE(CopyFileChecked(c.source, path(u"dst.bin"_s), false, c.sync)) << c.what;
        // Compared inside EXPECT_TRUE and not by EXPECT_EQ, which would print both contents of 69
        // MiB on a mismatch.
        EXPECT_TRUE(readFile(path(u"dst.bin"_s)) == large) << c.what;
        const QFileInfo copy(path(u"dst.bin"_s));
        EXPECT_EQ(copy.lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch()) << c.what;
        EXPECT_EQ(copy.permissions() & 0x7777, QFileInfo(c.source).permissions() & 0x7777) << c.what;
        // The copy has taken over 0640 from its source. Another mode is set so that one left
        // behind cannot pass for the one the next copy has to carry over.
        setMode(path(u"dst.bin"_s), 0644);
        expectNoTemporaries(m_dir.path());
    }
}

// Small files are read in one piece of their own size; the sizes around the pieces' edges come out whole.
TEST_F(FilesTest, CopiesOfEverySizeAroundTheReadPiecesAreWhole)
{
    // Zero, then one byte below, at and above 4096 and 65536, and last 196613 bytes: three full
    // pieces of 65536 and a rest of 5. An empty source must succeed as well and give an empty
    // file.
    for (const int size : {0, 1, 4095, 4096, 4097, 65535, 65536, 65537, 3 * 65536 + 5}) {
        QByteArray content(size, Qt::Uninitialized);
        // The size is part of the pattern, so contents of different sizes begin with different
        // bytes: size 4096 starts with 0, size 4097 with 1.
        for (int i = 0; i < size; ++i)
            content[i] = char(i * 31 + size);
        writeFile(path(u"src"_s), content);
        // The copy below is asked to fail on an existing name, so the last turn's result has to go
        // first. On the first turn there is nothing to remove, and the result is ignored.
        QFile::remove(path(u"dst"_s));
        ASSERT_TRUE(CopyFileChecked(path(u"src"_s), path(u"dst"_s), true)) << size;
        EXPECT_EQ(readFile(path(u"dst"_s)), content) << size;
    }
}

// The refused copy comes first: "old" must still be there after it, and the same pair of files
// then succeeds with the flag cleared, which shows that the flag alone made the difference.
TEST_F(FilesTest, ExistingDestinationIsKeptOrReplacedByTheFlag)
{
    writeFile(path(u"src"_s), "new");
    writeFile(path(u"dst"_s), "old");
    EXPECT_FALSE(CopyFileChecked(path(u"src"_s), path(u"dst"_s), true));
    EXPECT_EQ(readFile(path(u"dst"_s)), "old");
    EXPECT_TRUE(CopyFileChecked(path(u"src"_s), path(u"dst"_s), false));
    EXPECT_EQ(readFile(path(u"dst"_s)), "new");
    expectNoTemporaries(m_dir.path());
}

// With failIfExists nothing that holds the name is replaced or followed, for a small source (named
// without a look first) and a large one (looked at first) alike.
TEST_F(FilesTest, FailIfExistsRefusesEveryKindOfExistingName)
{
    writeFile(path(u"small"_s), "new");
    writeFile(path(u"large"_s), QByteArray(256 * 1024, 'n'));
    writeFile(path(u"file"_s), "old");
    writeFile(path(u"readonly"_s), "old");
    setMode(path(u"readonly"_s), 0444);
    QDir(m_dir.path()).mkdir(u"folder"_s);
    ASSERT_EQ(::symlink("file", QFile::encodeName(path(u"link"_s)).constData()), 0);
    // A dangling link holds its name although an ordinary existence check, which follows links,
    // reports nothing there. A copy relying on such a check would take the name for free.
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(path(u"dangling"_s)).constData()), 0);
    const QStringList names{u"file"_s, u"readonly"_s, u"folder"_s, u"link"_s, u"dangling"_s};
    for (const QString& source : {u"small"_s, u"large"_s}) {
        for (const QString& name : names)
            EXPECT_FALSE(CopyFileChecked(path(source), path(name), true))
                << source.toStdString() << " onto " << name.toStdString();
        EXPECT_EQ(readFile(path(u"file"_s)), "old");
        EXPECT_EQ(readFile(path(u"readonly"_s)), "old");
        EXPECT_TRUE(QFileInfo(path(u"folder"_s)).isDir());
        EXPECT_TRUE(QDir(path(u"folder"_s)).isEmpty());
        // The link must still be a link with its old target, and "nowhere" must not exist: writing
        // through the link would have created it.
        EXPECT_EQ(QFileInfo(path(u"dangling"_s)).symLinkTarget(), path(u"nowhere"_s));
        EXPECT_FALSE(QFileInfo::exists(path(u"nowhere"_s)));
        expectNoTemporaries(m_dir.path());
    }
}

// The kernel lets root write to a file of mode 0444, and replacing a file by rename asks for
// rights on the folder, not on the file. The refusal therefore has to come from looking at the
// destination's mode.
TEST_F(FilesTest, ReadOnlyDestinationIsNotReplacedEvenByRoot)
{
    writeFile(path(u"src"_s), "new");
    writeFile(path(u"dst"_s), "old");
    setMode(path(u"dst"_s), 0444);
    EXPECT_FALSE(CopyFileChecked(path(u"src"_s), path(u"dst"_s), false));
    EXPECT_EQ(readFile(path(u"dst"_s)), "old");
}

// Whatever goes wrong during a copy, a destination that was there keeps its content and no
// temporary remains.
TEST_F(FilesTest, FailedCopyLeavesTheDestinationUnchanged)
{
    QDir(m_dir.path()).mkdir(u"folder"_s);
    // Opening a FIFO for reading normally blocks until a writer appears. None ever does here, so a
    // copy that opened it in the plain way would hang the test instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(u"fifo"_s)).constData(), 0644), 0);
    writeFile(path(u"big"_s), QByteArray(256 * 1024, 'x'));

    // One way for a copy to fail: arrange brings the condition about just before the copy and
    // restore takes it back right after. Either may be an empty std::function, which the loop
    // tests before calling, since calling an empty one throws.
    struct Case
    {
        const char* what;
        QString source;
        std::function<void()> arrange, restore;
    };
    // Saved once before any case lowers the limit; both restoring steps put back this value.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const Case cases[] = {
        {"missing source", path(u"none"_s), {}, {}},
        {"source is a folder", path(u"folder"_s), {}, {}},
        {"source is a FIFO without a writer", path(u"fifo"_s), {}, {}},
        // Opens, then every read fails with EIO: an unreadable source met in the middle of a copy.
        {"read fails", u"/proc/self/mem"_s, {}, {}},
        // The disk fills up in the middle of writing.
        {"write fails", path(u"big"_s),
         [&] {
             // Exceeding the size limit raises SIGXFSZ, which ends the process by default.
             // Ignored, it lets the write fail with EFBIG instead, so the copy gets an error to
             // handle, 64 KiB into a file of 256 KiB.
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit small = saved;
             // Only the soft limit goes down. An unprivileged process may raise it again up to the
             // hard limit, but could not raise a lowered hard limit.
             small.rlim_cur = 64 * 1024;
             ::setrlimit(RLIMIT_FSIZE, &small);
         },
         [&] { ::setrlimit(RLIMIT_FSIZE, &saved); }},
        // A large file, copied by the kernel and put on disk as it goes, fails after its first stretches.
        {"write of a large file fails", path(u"large"_s),
         [&] {
             // The source is written before the limit drops, since the limit would stop this write
             // too.
             writeFile(path(u"large"_s), largeContent());
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit small = saved;
             // The limit lies at 61 MiB and 123 bytes: the first stretch of 32 MiB fits under it
             // and the second, ending at 64 MiB, does not. The failure thus comes after part of
             // the copy has already been put on disk.
             small.rlim_cur = kLargeFile - 8 * 1024 * 1024;
             ::setrlimit(RLIMIT_FSIZE, &small);
         },
         [&] {
             ::setrlimit(RLIMIT_FSIZE, &saved);
             QFile::remove(path(u"large"_s));
         }},
    };
    for (const Case& c : cases) {
        writeFile(path(u"dst"_s), "original");
        if (c.arrange)
            c.arrange();
        const bool copied = CopyFileChecked(c.source, path(u"dst"_s), false);
        // Restored before the checks, because the limit holds for the whole process and would also
        // hit the next case's files and any report written to a file.
        if (c.restore)
            c.restore();
        EXPECT_FALSE(copied) << c.what;
        EXPECT_EQ(readFile(path(u"dst"_s)), "original") << c.what;
        expectNoTemporaries(m_dir.path());
    }
}

// A copy killed in the middle of writing (here by the file size limit, whose signal ends the
// process) leaves a destination that was there whole, and nothing beside it.
TEST_F(FilesTest, CopyKilledHalfWayLeavesTheDestinationWholeAndNothingBesideIt)
{
    writeFile(path(u"big"_s), QByteArray(1024 * 1024, 'x'));
    writeFile(path(u"large"_s), largeContent());
    writeFile(path(u"dst"_s), "original");
    // limit is the size at which the copying child is killed; failIfExists is true for the new
    // name and false where "dst" is to be replaced.
    struct Case
    {
        const char* what;
        QString source;
        QString destination;
        bool failIfExists;
        rlim_t limit;
    };
    const Case cases[] = {
        {"replacing a file", path(u"big"_s), path(u"dst"_s), false, 64 * 1024},
        {"a new file", path(u"big"_s), path(u"new"_s), true, 64 * 1024},
        {"replacing a file by a large one", path(u"large"_s), path(u"dst"_s), false, kLargeFile - 8 * 1024 * 1024},
    };
    for (const Case& c : cases) {
        // The signal ends the whole process, so the copy runs in a child and the parent looks at
        // what is left. No cleanup code of the child gets to run, so the temporary has to vanish
        // by itself.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A forked child inherits ignored signals, and an earlier test in the same process may
            // have left SIGXFSZ ignored. Without the default action the copy would merely fail and
            // the child would not be killed.
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit small{c.limit, c.limit};
            ::setrlimit(RLIMIT_FSIZE, &small);
            // Reaching the _exit below means the copy was not killed, which the parent's check of
            // the signal reports. _exit also skips destructors, among them that of the temporary
            // folder, which would delete the files the parent still has to look at.
            CopyFileChecked(c.source, c.destination, c.failIfExists);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << c.what << ": the copy was not killed";
        EXPECT_EQ(readFile(path(u"dst"_s)), "original") << c.what;
        // The complete list is compared, so both a leftover temporary and a half-written "new"
        // would show.
        EXPECT_EQ(entriesOf(m_dir.path()).join(u' ').toStdString(), "big dst large") << c.what;
    }
}

// Without root's right to link any file by its descriptor, a copy is named as the kernel allows an
// ordinary user (by descriptor on newer kernels, through /proc on older ones) and comes out the same.
TEST_F(FilesTest, CopiesAreNamedAlsoWithoutTheRightToLinkByDescriptor)
{
    writeFile(path(u"src"_s), "new content");
    writeFile(path(u"dst"_s), "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Capabilities are dropped in a child so that the tests after this one keep theirs. The child
    // reports by exit code: 10 and 11 for a failed capget or capset, 1 for a wrong copy result, 0
    // when all three results are right.
    if (child == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 of the interface spreads the capability bits over two structures of 32 bits
        // each, so the kernel reads and writes an array of two.
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0)
            ::_exit(10);
        // The capability's number picks the structure and the bit: number 2 gives index 0 and mask
        // 1 << 2, which is 4. Clearing the effective bit is enough for the kernel's checks, and
        // for a user who does not hold it nothing changes.
        data[CAP_DAC_READ_SEARCH / 32].effective &= ~(1u << (CAP_DAC_READ_SEARCH % 32));
        if (::syscall(SYS_capset, &header, data) != 0)
            ::_exit(11);
        // Three outcomes without the capability: an existing file is replaced, a new name is
        // created, and the same name is refused the second time because it now exists.
        const bool replaced = CopyFileChecked(path(u"src"_s), path(u"dst"_s), false);
        const bool created = CopyFileChecked(path(u"src"_s), path(u"new"_s), true);
        const bool refused = !CopyFileChecked(path(u"src"_s), path(u"new"_s), true);
        ::_exit(replaced && created && refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(path(u"dst"_s)), "new content");
    EXPECT_EQ(readFile(path(u"new"_s)), "new content");
    EXPECT_EQ(entriesOf(m_dir.path()).join(u' ').toStdString(), "dst new src");
}

TEST_F(FilesTest, CopyIntoAMissingFolderFailsAndCreatesNothing)
{
    writeFile(path(u"src"_s), "data");
    EXPECT_FALSE(CopyFileChecked(path(u"src"_s), path(u"gone/dst"_s), false));
    EXPECT_EQ(entriesOf(m_dir.path()), QStringList{u"src"_s});
}

// Eight threads copy different sources to one free name with failIfExists set. Exactly one may
// win: checking for the name and then creating it in two steps would let several succeed, so
// taking the name has to be a single step.
TEST_F(FilesTest, FailIfExistsHoldsWhenCopiesRace)
{
    constexpr int kRacers = 8;
    for (int i = 0; i < kRacers; ++i)
        writeFile(path(u"src%1"_s.arg(i)), QByteArray(128 * 1024, char('a' + i)));
    for (int round = 0; round < 10; ++round) {
        QFile::remove(path(u"dst"_s));
        // The threads spin on this flag until all have been started, so that the copies begin
        // close together and not in the order of thread creation.
        std::atomic<bool> go{false};
        // A vector of char and not of bool: vector<bool> packs its elements into shared words, and
        // threads writing neighbouring elements would race.
        std::vector<char> won(kRacers, 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < kRacers; ++i)
            threads.emplace_back([&, i] {
                while (!go)
                    std::this_thread::yield();
                won[i] = CopyFileChecked(path(u"src%1"_s.arg(i)), path(u"dst"_s), true);
            });
        go = true;
        // The results are read only after every thread has been joined, which makes their writes
        // to won visible here.
        for (std::thread& t : threads)
            t.join();
        int winners = 0, winner = -1;
        for (int i = 0; i < kRacers; ++i)
            if (won[i]) {
                ++winners;
                winner = i;
            }
        ASSERT_EQ(winners, 1) << "round " << round;
        // Source i holds nothing but the letter 'a' + i, so racer 2 leaves 131072 times 'c'. A
        // file mixed from two racers, or one shorter than its source, would differ.
        EXPECT_EQ(readFile(path(u"dst"_s)), QByteArray(128 * 1024, char('a' + winner)));
        expectNoTemporaries(m_dir.path());
    }
}

TEST_F(FilesTest, TextsLongerThanAPathAreRefused)
{
    writeFile(path(u"src"_s), "data");
    // Folder, separator and filler add up to 256 characters: a folder path of 20 gives 20 + 1 +
    // 235. The last name alone stays below the 255 bytes Linux file systems commonly allow, so the
    // refusal must come from the length of the whole text.
    const QString longName = path(QString(255 - m_dir.path().size(), u'n'));
    ASSERT_GT(longName.size(), 255);
    EXPECT_FALSE(CopyFileChecked(path(u"src"_s), longName, false));
    EXPECT_FALSE(QFileInfo::exists(longName));
    EXPECT_FALSE(ForceFolder(longName));
    EXPECT_FALSE(QFileInfo::exists(longName));
    // As a pattern these 260 stars would match "src"; the count of 0 and the surviving file show
    // that the text was turned down before matching.
    EXPECT_EQ(DeleteFilesByMask(path(QString(260, u'*'))), 0);
    EXPECT_TRUE(QFileInfo::exists(path(u"src"_s)));
}

TEST_F(FilesTest, DeleteFileChecked)
{
    writeFile(path(u"plain"_s), "x");
    writeFile(path(u"readonly"_s), "x");
    setMode(path(u"readonly"_s), 0444);
    writeFile(path(u"target"_s), "x");
    setMode(path(u"target"_s), 0444);
    ASSERT_EQ(::symlink("target", QFile::encodeName(path(u"link"_s)).constData()), 0);
    QDir(m_dir.path()).mkdir(u"folder"_s);

    struct Case
    {
        QString name;
        bool deleted;
    };
    const Case cases[] = {
        {u"plain"_s, true},    {u"readonly"_s, false}, // owner write bit clear: read-only, also for root
        {u"missing"_s, false}, {u"folder"_s, false},   {u"link"_s, true}, // the link goes, its read-only target stays
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeleteFileChecked(path(c.name)), c.deleted) << c.name.toStdString();
        // exists() follows links and isSymLink() does not, so together they tell whether the name
        // itself is still taken, even by a dangling link. "missing" is the exception: not deleted,
        // yet not there either.
        EXPECT_EQ(QFileInfo(path(c.name)).exists() || QFileInfo(path(c.name)).isSymLink(),
                  !c.deleted && c.name != u"missing"_s)
            << c.name.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(path(u"target"_s)));
}

TEST_F(FilesTest, DeleteFilesByMaskOnAnEmptyOrMissingFolderDeletesNothing)
{
    EXPECT_EQ(DeleteFilesByMask(m_dir.path() + u"/*.*"_s), 0);
    EXPECT_EQ(DeleteFilesByMask(m_dir.path() + u"/missing/*.*"_s), 0);
    // A path ending in the separator has an empty mask, which must match nothing rather than the
    // whole folder.
    EXPECT_EQ(DeleteFilesByMask(m_dir.path() + u"/"_s), 0);
}

TEST_F(FilesTest, DeleteFilesByMaskSkipsFoldersAndReadOnlyFiles)
{
    // remaining is compared as a list, so its order counts too: the names stand as entriesOf
    // returns them, with upper case before lower case.
    struct Case
    {
        QString mask;
        int count;
        QStringList remaining;
    };
    // "*.*" takes a.txt, b.doc, README and .hidden, which makes 4; ro.txt is read-only and sub is
    // a folder. "?.txt" passes over ro.txt because its stem has two characters, while "*.txt"
    // matches it but may not delete it, so both count 1.
    const Case cases[] = {
        {u"*.*"_s, 4, {u"ro.txt"_s, u"sub"_s}},
        {u"*"_s, 4, {u"ro.txt"_s, u"sub"_s}},
        {u"*.DOC"_s, 1, {u".hidden"_s, u"README"_s, u"a.txt"_s, u"ro.txt"_s, u"sub"_s}},
        {u"?.txt"_s, 1, {u".hidden"_s, u"README"_s, u"b.doc"_s, u"ro.txt"_s, u"sub"_s}},
        {u"*.txt"_s, 1, {u".hidden"_s, u"README"_s, u"b.doc"_s, u"ro.txt"_s, u"sub"_s}},
        {u"none.*"_s, 0, {u".hidden"_s, u"README"_s, u"a.txt"_s, u"b.doc"_s, u"ro.txt"_s, u"sub"_s}},
    };
    for (const Case& c : cases) {
        // A folder of its own for each case, since the case before has deleted some of the files.
        QTemporaryDir dir;
        for (const char* name : {"a.txt", "b.doc", "README", ".hidden", "ro.txt"})
            writeFile(dir.path() + u'/' + QString::fromLatin1(name), "x");
        setMode(dir.path() + u"/ro.txt"_s, 0444);
        QDir(dir.path()).mkdir(u"sub"_s);
        writeFile(dir.path() + u"/sub/inner.txt"_s, "x");

        EXPECT_EQ(DeleteFilesByMask(dir.path() + u'/' + c.mask), c.count) << c.mask.toStdString();
        EXPECT_EQ(entriesOf(dir.path()), c.remaining) << c.mask.toStdString();
        // The masks apply to one folder: inner.txt in the subfolder stays even where its name
        // would match.
        EXPECT_TRUE(QFileInfo::exists(dir.path() + u"/sub/inner.txt"_s));
    }
}

// Pins the rules in which these masks differ from shell patterns: "*.*" also takes names without a
// dot, a trailing dot stands for no extension, and letter case is ignored beyond ASCII too.
TEST(FileMask, WindowsWildcards)
{
    struct Case
    {
        const char16_t* name;
        const char16_t* pattern;
        bool matches;
    };
    // "plan." matches "plan" but not "plan.doc", and "plan.*" also matches "plan". A question mark
    // takes exactly one character, so "Q?.wav" leaves out Q22.wav. A star may take nothing, as the
    // last one in "a*b*c*" does on "abc", and the pattern must reach the end of the name: "a*c"
    // fails on "abd".
    const Case cases[] = {
        {u"plan.doc", u"*.*", true},     {u"README", u"*.*", true},
        {u".hidden", u"*.*", true},      {u"a.b.c", u"*.*", true},
        {u"plan.doc", u"*.doc", true},   {u"plan.DOC", u"*.doc", true},
        {u"ПЛАН.txt", u"план.*", true},  {u"plan", u"plan.*", true},
        {u"plan.doc", u"plan.", false},  {u"plan", u"plan.", true},
        {u"Q2.wav", u"Q?.wav", true},    {u"Q22.wav", u"Q?.wav", false},
        {u"plan.docx", u"*.doc", false}, {u"xplan.doc", u"plan*", false},
        {u"plan.doc", u"p*n*c", true},   {u"abc", u"*", true},
        {u"abc", u"a*b*c*", true},       {u"abd", u"a*c", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchesFileMask(QString::fromUtf16(c.name), QString::fromUtf16(c.pattern)), c.matches)
            << QString::fromUtf16(c.name).toStdString() << " ~ " << QString::fromUtf16(c.pattern).toStdString();
}

// Runs with the temporary folder as working directory, so that relative paths start at an empty
// place. The working directory belongs to the whole process, so TearDown returns to the old one;
// it does so before the fixture's destructor removes the folder.
class ForceFolderTest : public FilesTest
{
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        // Taken before the change of folder, as TearDown has nothing else to return to.
        m_oldCwd = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    }
    void TearDown() override { QDir::setCurrent(m_oldCwd); }

    QString m_oldCwd;
};

// Every level of a relative path is new, so the whole result shows.
TEST_F(ForceFolderTest, CreatesEachLevelAndReportsExistingOnes)
{
    EXPECT_TRUE(ForceFolder(u"a/b/"_s));
    EXPECT_TRUE(QFileInfo(path(u"a/b"_s)).isDir());
    // True means that every level was made by this call, not that the folder is there now. "a/c"
    // thus gives false although c is created, because a was already present.
    EXPECT_FALSE(ForceFolder(u"a/b/"_s));
    EXPECT_FALSE(ForceFolder(u"a/c"_s)); // "a" existed
    EXPECT_TRUE(QFileInfo(path(u"a/c"_s)).isDir());
    EXPECT_TRUE(ForceFolder(u"x"_s));
    EXPECT_TRUE(QFileInfo(path(u"x"_s)).isDir());
}

TEST_F(ForceFolderTest, Walk)
{
    writeFile(path(u"file"_s), "x");
    struct Case
    {
        QString path;
        bool result;
        QStringList created; // below the temporary folder
    };
    const QString t = m_dir.path();
    const Case cases[] = {
        // Absolute: the levels above the temporary folder exist, so the result is false.
        {t + u"/a/b/"_s, false, {u"a"_s, u"a/b"_s}},
        {t + u"/c/d"_s, false, {u"c"_s, u"c/d"_s}},
        // A doubled separator ends the walk after the level before it.
        {t + u"/e//f"_s, false, {u"e"_s}},
        // Two separators at the start, like \\server: nothing is created and nothing failed.
        {u"/"_s + t + u"/g"_s, true, {}},
        {u"/"_s, true, {}},
        {QString(), true, {}},
        {t + u"/file/h"_s, false, {}},
    };
    // The folder is not emptied between cases, so the names present before a call are subtracted
    // from those after it. For each new name one level inside is listed too: "/a/b/" adds "a" and
    // then "a/b".
    for (const Case& c : cases) {
        const QStringList before = entriesOf(t);
        EXPECT_EQ(ForceFolder(c.path), c.result) << c.path.toStdString();
        QStringList created;
        for (const QString& e : entriesOf(t))
            if (!before.contains(e)) {
                created << e;
                for (const QString& inner : entriesOf(t + u'/' + e))
                    created << e + u'/' + inner;
            }
        EXPECT_EQ(created, c.created) << c.path.toStdString();
    }
    // The path with two leading separators reported true, yet its last folder must not have
    // appeared.
    EXPECT_FALSE(QFileInfo::exists(path(u"g"_s)));
}

} // namespace
