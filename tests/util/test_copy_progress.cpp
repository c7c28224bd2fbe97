/*
 * Checks what CopyFileChecked reports through its progress callback and what it leaves on disk
 * when it finishes, is stopped or fails. Each test writes files into its own temporary folder and
 * runs the copy with a recorder that notes the calls and can answer false at a chosen one. It then
 * compares the result code, the recorded calls and the folder's contents. The stop test first
 * makes an unstopped copy, whose number of calls gives it the points to stop at.
 */
#include "platform_fixture.h"
#include "util/__Files.h"

#include <QRandomGenerator>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// What a copy told its caller: every (done, total) in order.
struct Told
{
    QList<std::pair<qint64, qint64>> calls;
    // Answers false from this call on (1 = the first); 0: never.
    int stopAt = 0;

    // The lambda holds this object's address, so the object must stay in place until the copy
    // returns. A call is recorded before it is answered: with stopAt 3 the sizes 1 and 2 answer
    // true and 3 answers false.
    CopyProgress callback()
    {
        return [this](qint64 done, qint64 total) {
            calls.append({done, total});
            return stopAt == 0 || calls.size() < stopAt;
        };
    }
};

QByteArray randomContent(qsizetype size)
{
    // The size is also the seed, so equal sizes give the same sequence. fillRange counts 32-bit
    // words, hence the division by 4.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator{quint32(size)};
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes;
}

class CopyProgressTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps gtest from running the test body.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.path() + u'/' + name; }

    // Nothing beside the files the test made: no temporary of a copy.
    void expectOnly(const QStringList& names) const { EXPECT_EQ(entriesOf(m_dir.path()), names); }

    QTemporaryDir m_dir;
};

// A file read and written piece by piece (20 MiB) and one the kernel copies in stretches (40 MiB).
struct Road
{
    const char* what;
    qsizetype size;
};
// The odd remainders make the totals uneven: 20 MiB + 333 is 20971853 bytes, which the last report
// must match exactly.
const Road kRoads[] = {
    {"read and written", 20 * 1024 * 1024 + 333},
    {"copied by the kernel", 40 * 1024 * 1024 + 777},
};

TEST_F(CopyProgressTest, ProgressRisesToTheTotalAndTheCopyIsWhole)
{
    for (const Road& road : kRoads) {
        const QByteArray content = randomContent(road.size);
        writeFile(path(u"src.bin"_s), content);
        writeFile(path(u"dst.bin"_s), "old");
        Told told;
        ASSERT_EQ(CopyFileChecked(path(u"src.bin"_s), path(u"dst.bin"_s), false, told.callback()), CopyResult::Done)
            << road.what;
        // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of content.
        EXPECT_TRUE(readFile(path(u"dst.bin"_s)) == content) << road.what;
        ASSERT_GE(told.calls.size(), 2) << road.what;
        // Starting at 0 with a strict comparison rules out an empty first report and a repeated
        // one.
        qint64 before = 0;
        for (const auto& [done, total] : told.calls) {
            EXPECT_GT(done, before) << road.what;
            EXPECT_EQ(total, road.size) << road.what;
            before = done;
        }
        EXPECT_EQ(told.calls.last().first, road.size) << road.what;
        // entriesOf sorts by name, so the expected names must be in that order too.
        expectOnly({u"dst.bin"_s, u"src.bin"_s});
    }
}

TEST_F(CopyProgressTest, ASmallFileIsNotReported)
{
    writeFile(path(u"src.bin"_s), randomContent(1024 * 1024));
    Told told;
    EXPECT_EQ(CopyFileChecked(path(u"src.bin"_s), path(u"dst.bin"_s), false, told.callback()), CopyResult::Done);
    EXPECT_TRUE(told.calls.isEmpty());
    EXPECT_TRUE(readFile(path(u"dst.bin"_s)) == readFile(path(u"src.bin"_s)));
}

// Stopped half-way, on the first report or on the very last one (the bytes are all copied by then):
// the destination is as it was, missing or the old file, and no temporary is left.
TEST_F(CopyProgressTest, AStoppedCopyLeavesTheDestinationAsItWas)
{
    for (const Road& road : kRoads) {
        writeFile(path(u"src.bin"_s), randomContent(road.size));
        Told all;
        ASSERT_EQ(CopyFileChecked(path(u"src.bin"_s), path(u"all.bin"_s), false, all.callback()), CopyResult::Done);
        ASSERT_TRUE(QFile::remove(path(u"all.bin"_s)));
        // At least 2 reports are needed: with 1, reports / 2 would be 0, which means never stop,
        // and the copy would end as Done.
        const int reports = int(all.calls.size());
        for (const int stopAt : {1, reports / 2, reports}) {
            for (const bool hadOld : {false, true}) {
                const std::string what = std::string(road.what) + ", stop at " + std::to_string(stopAt) + " of " +
                                         std::to_string(reports) + (hadOld ? ", old copy" : ", no copy");
                QFile::remove(path(u"dst.bin"_s));
                if (hadOld)
                    writeFile(path(u"dst.bin"_s), "old");
                Told told;
                told.stopAt = stopAt;
                EXPECT_EQ(CopyFileChecked(path(u"src.bin"_s), path(u"dst.bin"_s), false, told.callback()),
                          CopyResult::Cancelled)
                    << what;
                EXPECT_EQ(told.calls.size(), stopAt) << what << ": nothing is told after the stop";
                EXPECT_EQ(readFile(path(u"dst.bin"_s)), hadOld ? QByteArray("old") : QByteArray("<missing>")) << what;
                expectOnly(hadOld ? QStringList{u"dst.bin"_s, u"src.bin"_s} : QStringList{u"src.bin"_s});
            }
        }
        QFile::remove(path(u"dst.bin"_s));
    }
}

TEST_F(CopyProgressTest, AFailedCopyIsNotTakenForAStoppedOne)
{
    writeFile(path(u"src.bin"_s), randomContent(20 * 1024 * 1024));
    writeFile(path(u"dst.bin"_s), "old");
    Told told;
    EXPECT_EQ(CopyFileChecked(path(u"missing.bin"_s), path(u"dst.bin"_s), false, told.callback()),
              CopyResult::Failed);
    EXPECT_EQ(CopyFileChecked(path(u"src.bin"_s), path(u"dst.bin"_s), true, told.callback()), CopyResult::Failed)
        << "fail if exists";
    // One recorder serves both calls, so this shows that neither reached a first report.
    EXPECT_TRUE(told.calls.isEmpty());
    EXPECT_EQ(readFile(path(u"dst.bin"_s)), "old");
}

} // namespace
