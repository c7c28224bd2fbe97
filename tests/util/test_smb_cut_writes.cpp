// Writes to a share whose server is killed at random moments of the copy and started again: the
// file written over is never lost, nothing is ever seen half-written under its name, and what a
// cut write leaves beside the file is put right at the next access.

#include "platform_fixture.h"
#include "tests/smb_test_servers.h"
#include "util/__Files.h"
#include "util/__Net.h"
#include "util/drivetable.h"
#include "util/platform.h"
#include "util/shareaccess.h"
#include "util/smbshareresolver.h"

#include <QRandomGenerator>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Cuts the server off (kills or freezes it) from a thread of its own when it is told to, after a
// delay: the cut lands wherever the copy then is, inside a call of libsmbclient as well as between two.
class Cutter final
{
public:
    explicit Cutter(std::function<void()> cut) : m_cut(std::move(cut)), m_thread([this] { run(); }) {}
    ~Cutter()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    Cutter(const Cutter&) = delete;
    Cutter& operator=(const Cutter&) = delete;

    void arm(std::chrono::microseconds delay)
    {
        std::lock_guard lock(m_mutex);
        m_delay = delay;
        m_fired = false;
        m_armed = true;
    }
    // The delay starts now; only the first call after arm() counts.
    void pull()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_armed)
                return;
            m_armed = false;
            m_pulled = true;
        }
        m_changed.notify_all();
    }
    // Waits until the pulled cut has happened (bounded), then stops a cut that was not pulled.
    bool settle()
    {
        std::unique_lock lock(m_mutex);
        m_armed = false;
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return !m_pulled; });
    }
    bool fired() const { return m_fired; }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_pulled || m_quit; });
            if (m_quit)
                return;
            const auto delay = m_delay;
            lock.unlock();
            std::this_thread::sleep_for(delay);
            m_cut();
            lock.lock();
            m_fired = true;
            m_pulled = false;
            m_changed.notify_all();
        }
    }

    const std::function<void()> m_cut;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::chrono::microseconds m_delay{0};
    bool m_armed = false;
    bool m_pulled = false;
    bool m_quit = false;
    std::atomic<bool> m_fired = false;
    std::thread m_thread;
};

class SmbCutWrites : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_servers = smbServersFromEnvironment();
        VELT_REQUIRE_SMB_SERVERS(m_servers);
        ASSERT_TRUE(m_local.isValid());
        m_glav.emplace(*m_servers);
        ASSERT_TRUE(m_glav->start());
        useResolver(std::chrono::milliseconds(10000));
    }

    // Drive Z connected to GLAV's share through a resolver that waits `timeout` for an answer.
    void useResolver(std::chrono::milliseconds timeout)
    {
        m_install.reset();
        m_drives.reset();
        std::map<QString, SmbEndpoint> hosts;
        hosts[u"GLAV"_s] = SmbEndpoint{m_servers->host, m_glav->port()};
        auto resolver = std::make_unique<SmbShareResolver>(m_servers->user, hosts);
        resolver->setTimeout(timeout);
        m_resolver = resolver.get();
        m_drives = std::make_unique<DriveTable>(std::move(resolver));
        m_install =
            std::make_unique<PlatformInstallation>(PlatformServices{&m_reporter, m_drives.get(), nullptr, nullptr});
        ASSERT_EQ(ConnectNetworkDrive(u"\\\\GLAV\\VELTREG"_s, m_servers->password, u"Z"_s), kErrorSuccess);
    }

    QString onShare(const QString& name) const { return m_glav->share() + u'/' + name; }
    void putOnShare(const QString& name, const QByteArray& content)
    {
        ASSERT_TRUE(placeOnShare(m_glav->server(), name, content));
    }

    // Writes source to Z:name with the server cut off at a random moment: during the data for some
    // cuts, around the last piece (when the copy is closed and named) for the others. The server is
    // answering again before it returns. True when the copy said it succeeded.
    bool copyCutOnce(int cut, const QString& source, const QString& name, bool failIfExists, qint64 size,
                     bool freeze = false)
    {
        QRandomGenerator* random = QRandomGenerator::global();
        const bool atTheEnd = cut % 2 == 1;
        const qint64 pullAt = atTheEnd ? size : qint64(random->bounded(double(size)));
        const auto delay = std::chrono::microseconds(atTheEnd ? random->bounded(8000) : random->bounded(2000));
        m_cutter->arm(delay);
        m_resolver->setWriteObserver([this, pullAt](qint64 written) {
            if (written >= pullAt)
                m_cutter->pull();
        });
        const bool copied = CopyFileChecked(source, u"Z:"_s + name, failIfExists);
        m_resolver->setWriteObserver({});
        EXPECT_TRUE(m_cutter->settle()) << "cut " << cut;
        m_cutMidway += copied ? 0 : 1;
        if (freeze) {
            m_glav->thaw();
            EXPECT_TRUE(waitUntilAnswering()) << "cut " << cut;
        } else
            EXPECT_TRUE(m_glav->restart()) << "cut " << cut;
        return copied;
    }

    // A server thawed on a busy machine works off what queued up first: it answers again once a
    // computer of its own reaches the share (bounded).
    bool waitUntilAnswering()
    {
        std::map<QString, SmbEndpoint> hosts;
        hosts[u"GLAV"_s] = SmbEndpoint{m_servers->host, m_glav->port()};
        for (int attempt = 0; attempt < 60; ++attempt) {
            SmbShareResolver probe(m_servers->user, hosts);
            const ShareResolver::Resolution reached = probe.resolve(u"GLAV"_s, u"VELTREG"_s, m_servers->password);
            if (reached.code == kErrorSuccess && reached.access->fileNames(QString()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    }

    std::optional<SmbTestServers> m_servers;
    std::optional<DisposableSmbServer> m_glav;
    std::optional<Cutter> m_cutter;
    QTemporaryDir m_local;
    RecordingReporter m_reporter;
    SmbShareResolver* m_resolver = nullptr;
    std::unique_ptr<DriveTable> m_drives;
    std::unique_ptr<PlatformInstallation> m_install;
    int m_cutMidway = 0;
};

// Files beside the original that are not this write's: the user's own (a Word lock file, a hidden
// file, a backup) and what a write of another file would leave. Putting right touches none of them.
const QStringList kFilesBeside = {u"~$plan.doc"_s, u".plan.doc"_s, u"plan.doc.bak"_s, u".velt-old~plan.doc.bak"_s};

TEST_F(SmbCutWrites, AWriteBackCutAtRandomMomentsNeverLosesTheOriginal)
{
    constexpr qint64 kSize = 24 * 1024 * 1024;
    const QByteArray original = randomBytes(kSize, 1);
    const QByteArray edited = randomBytes(kSize, 2);
    writeFile(m_local.filePath(u"plan.doc"_s), edited);
    for (const QString& name : kFilesBeside)
        putOnShare(name, "the user's");
    QStringList expectedEntries = QStringList{u"plan.doc"_s} + kFilesBeside;
    expectedEntries.sort();
    m_cutter.emplace([this] { m_glav->kill(); });

    for (int cut = 0; cut < 20; ++cut) {
        putOnShare(u"plan.doc"_s, original);
        const bool copied = copyCutOnce(cut, m_local.filePath(u"plan.doc"_s), u"plan.doc"_s, false, kSize);
        ASSERT_TRUE(m_cutter->fired()) << "cut " << cut;

        // The next access finds the original, old or new but whole, and nothing beside it.
        EXPECT_TRUE(fileExistsAt(u"Z:plan.doc"_s)) << "cut " << cut;
        const QByteArray now = readFile(onShare(u"plan.doc"_s));
        EXPECT_TRUE(now == original || now == edited)
            << "cut " << cut << ": the original is " << (now == "<missing>" ? "lost" : "damaged");
        if (copied) {
            EXPECT_TRUE(now == edited) << "cut " << cut;
        }
        EXPECT_EQ(entriesOf(m_glav->share()), expectedEntries) << "cut " << cut;
        if (HasFailure())
            break;
    }
    EXPECT_GT(m_cutMidway, 0) << "no cut landed before the copy was in place";

    // Written back once more with the server up: the new copy takes the original's place.
    putOnShare(u"plan.doc"_s, original);
    ASSERT_TRUE(CopyFileChecked(m_local.filePath(u"plan.doc"_s), u"Z:plan.doc"_s, false));
    EXPECT_TRUE(readFile(onShare(u"plan.doc"_s)) == edited);
    for (const QString& name : kFilesBeside)
        EXPECT_EQ(readFile(onShare(name)), "the user's") << name.toStdString();
}

// A write-back that keeps the replaced original as a version (a rename on the server), cut at
// random moments: the old original is never lost: either the write is done and the old original is
// under the version's name, or the write is undone and the version's name free.
TEST_F(SmbCutWrites, AWriteBackKeepingTheOldOriginalCutAtRandomMomentsLosesNeither)
{
    constexpr qint64 kSize = 8 * 1024 * 1024;
    const QByteArray original = randomBytes(kSize, 6);
    const QByteArray edited = randomBytes(kSize, 7);
    writeFile(m_local.filePath(u"plan.doc"_s), edited);
    ASSERT_TRUE(MakeFolderAt(u"Z:.velt-versions"_s));
    m_cutter.emplace([this] { m_glav->kill(); });

    for (int cut = 0; cut < 12; ++cut) {
        const QString keep = u".velt-versions/7-%1"_s.arg(cut + 1);
        putOnShare(u"plan.doc"_s, original);
        QRandomGenerator* random = QRandomGenerator::global();
        const bool atTheEnd = cut % 2 == 1;
        const qint64 pullAt = atTheEnd ? kSize : qint64(random->bounded(double(kSize)));
        m_cutter->arm(std::chrono::microseconds(atTheEnd ? random->bounded(8000) : random->bounded(2000)));
        m_resolver->setWriteObserver([this, pullAt](qint64 written) {
            if (written >= pullAt)
                m_cutter->pull();
        });
        bool kept = false;
        const CopyResult result =
            CopyFileKeepingOld(m_local.filePath(u"plan.doc"_s), u"Z:plan.doc"_s, u"Z:"_s + keep, {}, &kept);
        m_resolver->setWriteObserver({});
        EXPECT_TRUE(m_cutter->settle()) << "cut " << cut;
        ASSERT_TRUE(m_glav->restart()) << "cut " << cut;
        m_cutMidway += result == CopyResult::Done ? 0 : 1;

        // The next access puts right what the cut left.
        EXPECT_TRUE(fileExistsAt(u"Z:plan.doc"_s)) << "cut " << cut;
        const QByteArray now = readFile(onShare(u"plan.doc"_s));
        const QByteArray version = readFile(onShare(keep));
        const bool done = now == edited && version == original;
        const bool undone = now == original && version == "<missing>";
        if (result == CopyResult::Done) {
            EXPECT_TRUE(kept) << "cut " << cut;
            EXPECT_TRUE(done) << "cut " << cut;
        } else {
            // A server killed after its last rename and before its answer has done the whole write.
            EXPECT_TRUE(done || undone) << "cut " << cut << ": the new original without the old one kept";
        }
        EXPECT_EQ(entriesOf(m_glav->share()), (QStringList{u".velt-versions"_s, u"plan.doc"_s})) << "cut " << cut;
        if (HasFailure())
            break;
    }
    EXPECT_GT(m_cutMidway, 0) << "no cut landed before the copy was in place";
}

// The one moment no random cut is sure to meet: the new original in its place, the old one set
// aside and not yet under the version's name. The next access undoes the write.
TEST_F(SmbCutWrites, AWriteKeepingTheOldCutBeforeItWasKeptIsUndoneAtTheNextAccess)
{
    putOnShare(u"plan.doc"_s, "new original");
    putOnShare(u".velt-kept~plan.doc"_s, "old original");
    putOnShare(u".velt-lock~plan.doc"_s, "");
    EXPECT_TRUE(fileExistsAt(u"Z:plan.doc"_s));
    EXPECT_EQ(readFile(onShare(u"plan.doc"_s)), "old original");
    EXPECT_EQ(entriesOf(m_glav->share()), QStringList{u"plan.doc"_s});

    // Cut before the new copy took the old one's place: the old one goes back.
    putOnShare(u".velt-new~plan.doc"_s, "new original");
    ASSERT_EQ(::rename(QFile::encodeName(onShare(u"plan.doc"_s)).constData(),
                       QFile::encodeName(onShare(u".velt-kept~plan.doc"_s)).constData()),
              0);
    putOnShare(u".velt-lock~plan.doc"_s, "");
    EXPECT_TRUE(fileExistsAt(u"Z:plan.doc"_s));
    EXPECT_EQ(readFile(onShare(u"plan.doc"_s)), "old original");
    EXPECT_EQ(entriesOf(m_glav->share()), QStringList{u"plan.doc"_s});
}

// With fail if exists a cut never leaves the name taken by an empty or partial file: the name is
// either free or holds the whole copy, and a later copy of the same kind finds it so.
TEST_F(SmbCutWrites, ACopyThatMustNotReplaceIsNeverSeenEmptyOrPartial)
{
    constexpr qint64 kSize = 16 * 1024 * 1024;
    const QByteArray content = randomBytes(kSize, 3);
    writeFile(m_local.filePath(u"new.doc"_s), content);
    m_cutter.emplace([this] { m_glav->kill(); });

    for (int cut = 0; cut < 10; ++cut) {
        QFile::remove(onShare(u"new.doc"_s));
        const bool copied = copyCutOnce(cut, m_local.filePath(u"new.doc"_s), u"new.doc"_s, true, kSize);
        ASSERT_TRUE(m_cutter->fired()) << "cut " << cut;
        const bool there = fileExistsAt(u"Z:new.doc"_s);
        EXPECT_EQ(QFile::exists(onShare(u"new.doc"_s)), there) << "cut " << cut;
        if (there) {
            EXPECT_TRUE(readFile(onShare(u"new.doc"_s)) == content) << "cut " << cut << ": seen partial";
        }
        if (copied) {
            EXPECT_TRUE(there) << "cut " << cut;
        }
        EXPECT_EQ(entriesOf(m_glav->share()), there ? QStringList{u"new.doc"_s} : QStringList()) << "cut " << cut;
        // Fail if exists holds after the cut as before it.
        EXPECT_EQ(CopyFileChecked(m_local.filePath(u"new.doc"_s), u"Z:new.doc"_s, true), !there) << "cut " << cut;
        EXPECT_TRUE(readFile(onShare(u"new.doc"_s)) == content) << "cut " << cut;
        if (HasFailure())
            break;
    }
}

// A write under way is not taken for a cut one: another computer that looks at the file meanwhile
// sees the original, cannot write it at the same time, and leaves the write to finish.
TEST_F(SmbCutWrites, AnotherComputerLeavesAWriteUnderWayAlone)
{
    constexpr qint64 kSize = 24 * 1024 * 1024;
    const QByteArray original = randomBytes(kSize, 4);
    const QByteArray edited = randomBytes(kSize, 5);
    putOnShare(u"plan.doc"_s, original);
    writeFile(m_local.filePath(u"plan.doc"_s), edited);

    std::map<QString, SmbEndpoint> hosts;
    hosts[u"GLAV"_s] = SmbEndpoint{m_servers->host, m_glav->port()};
    SmbShareResolver otherComputer(m_servers->user, hosts);
    const ShareResolver::Resolution other = otherComputer.resolve(u"GLAV"_s, u"VELTREG"_s, m_servers->password);
    ASSERT_EQ(other.code, kErrorSuccess);

    bool looked = false;
    const auto look = [&](qint64 done, qint64) {
        if (done >= kSize || std::exchange(looked, true))
            return true;
        const std::optional<ShareAccess::FileState> state = other.access->stat(u"plan.doc"_s);
        EXPECT_TRUE(state && state->size == kSize) << "the original is there while the new copy is written";
        const QByteArray small = "the other computer's";
        qint64 given = 0;
        const ShareAccess::Source source = [&](char* buffer, qint64 size) {
            const qint64 n = std::min<qint64>(size, small.size() - given);
            std::memcpy(buffer, small.constData() + given, size_t(n));
            given += n;
            return n;
        };
        EXPECT_FALSE(other.access->writeFile(u"plan.doc"_s, source, ShareAccess::FileState{}, false))
            << "one writer of a file at a time";
        EXPECT_TRUE(readFile(onShare(u"plan.doc"_s)) == original);
        return true;
    };
    ASSERT_EQ(CopyFileChecked(m_local.filePath(u"plan.doc"_s), u"Z:plan.doc"_s, false, look), CopyResult::Done);
    EXPECT_TRUE(looked);
    EXPECT_TRUE(readFile(onShare(u"plan.doc"_s)) == edited);
    EXPECT_EQ(entriesOf(m_glav->share()), QStringList{u"plan.doc"_s});
}

// A server that stops answering (the network gone, no connection refused) leaves the original
// whole too, and once it answers again the next access puts right what the write left.
TEST_F(SmbCutWrites, AWriteBackToAServerThatStopsAnsweringLeavesTheOriginalWhole)
{
    constexpr qint64 kSize = 16 * 1024 * 1024;
    const QByteArray original = randomBytes(kSize, 6);
    const QByteArray edited = randomBytes(kSize, 7);
    writeFile(m_local.filePath(u"plan.doc"_s), edited);
    useResolver(std::chrono::milliseconds(2000));
    m_cutter.emplace([this] { m_glav->freeze(); });

    for (int cut = 0; cut < 2; ++cut) {
        putOnShare(u"plan.doc"_s, original);
        const bool copied = copyCutOnce(cut, m_local.filePath(u"plan.doc"_s), u"plan.doc"_s, false, kSize, true);
        EXPECT_TRUE(fileExistsAt(u"Z:plan.doc"_s)) << "cut " << cut;
        const QByteArray now = readFile(onShare(u"plan.doc"_s));
        // A rename the server got before it froze is carried out when it thaws, after the copy gave
        // up waiting for its answer: a copy told as failed may have taken the original's place.
        EXPECT_TRUE(copied ? now == edited : now == original || now == edited) << "cut " << cut;
        EXPECT_EQ(entriesOf(m_glav->share()), QStringList{u"plan.doc"_s}) << "cut " << cut;
    }
}

} // namespace
