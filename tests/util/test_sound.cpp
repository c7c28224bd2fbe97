/*
 * Checks how a request for a sound becomes playback: the asked name is matched to a file in its
 * folder or in a fallback folder, the length is worked out from the WAV data, and the player gets
 * the path with a time limit. Tests of that path build small WAV files in a temporary folder and
 * install a player that only records its calls, so nothing is heard. The tests of the Qt player
 * use shipped sounds and check that it returns in time and holds back its caller's events. The
 * last test reads the headers of the shipped files themselves.
 */
#include "platform_fixture.h"
#include "util/platform.h"
#include "util/sound.h"
#include "util/soundplayer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QtEndian>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Keeps the path and time limit of each request in call order and returns at once; the answer
// about the device is fixed at construction.
class RecordingSoundPlayer final : public SoundPlayer
{
public:
    explicit RecordingSoundPlayer(bool device) : m_device(device) {}
    bool hasOutputDevice() override { return m_device; }
    void playToEnd(const QString& path, std::chrono::milliseconds bound) override { played.emplace_back(path, bound); }

    // Still empty after a call means that PlaySoundFile gave up before it reached the player.
    std::vector<std::pair<QString, std::chrono::milliseconds>> played;

private:
    bool m_device;
};

// Builds a WAV image in memory. The playing time is dataBytes divided by rate * channels * bits /
// 8: 2000 bytes at 8000 Hz, 8 bits, mono last 250 ms. A non-zero claimedDataBytes goes into the
// data chunk's size field in place of the real count, which gives a header that promises more than
// the file holds.
QByteArray pcmWav(int rate, int bits, int channels, qsizetype dataBytes, quint32 claimedDataBytes = 0)
{
    QByteArray fmt(16, '\0');
    qToLittleEndian<quint16>(1, fmt.data());
    qToLittleEndian<quint16>(quint16(channels), fmt.data() + 2);
    qToLittleEndian<quint32>(quint32(rate), fmt.data() + 4);
    // Bytes per second, the divisor for the length: 22050 * 1 * 16 / 8 = 44100, so 4410 bytes last
    // 100 ms.
    qToLittleEndian<quint32>(quint32(rate * channels * bits / 8), fmt.data() + 8);
    qToLittleEndian<quint16>(quint16(channels * bits / 8), fmt.data() + 12);
    qToLittleEndian<quint16>(quint16(bits), fmt.data() + 14);
    auto u32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian<quint32>(v, b.data());
        return b;
    };
    const QByteArray data(dataBytes, '\x80');
    // Its size field says 3 but it takes 4 bytes after the header, as RIFF aligns chunks to even
    // offsets. It moves "fmt " from byte 12 to byte 24, so a reader has to walk the chunks and
    // step over the pad byte to find it.
    const QByteArray list = "LIST" + u32(3) + "abc" + '\0'; // an odd chunk with its pad byte
    QByteArray body = "WAVE" + list + "fmt " + u32(16) + fmt + "data" +
                      u32(claimedDataBytes ? claimedDataBytes : quint32(dataBytes)) + data;
    // The outer size counts from "WAVE" on and stays true to the bytes present, even when the data
    // chunk claims more.
    return "RIFF" + u32(quint32(body.size())) + body;
}

// Gives each test its own folder with three sounds. Q2.wav and q2.wav differ only in case and in
// length, so the folder must be on a case-sensitive file system; elsewhere the second write would
// replace the first.
class SoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here also keeps the test body from running without a folder.
        ASSERT_TRUE(m_dir.isValid());
        writeFile(m_dir.path() + u"/Q2.wav"_s, pcmWav(8000, 8, 1, 2000));  // 250 ms
        writeFile(m_dir.path() + u"/q2.wav"_s, pcmWav(8000, 16, 1, 8000)); // 500 ms
        writeFile(m_dir.path() + u"/hello.wav"_s, pcmWav(22050, 16, 1, 4410));
    }
    QString path(const QString& name) const { return m_dir.path() + u'/' + name; }

    QTemporaryDir m_dir;
    RecordingReporter m_reporter;
};

TEST_F(SoundTest, NoDeviceOrNoFileBeepsOnceAndReturnsFalse)
{
    struct Case
    {
        bool device;
        QString file;
    };
    // The last case asks for the folder path with a slash at its end, which names no file.
    const Case cases[] = {
        {false, u"Q2.wav"_s},         {true, u"missing.wav"_s}, {false, u"missing.wav"_s},
        {true, u"nofolder/Q2.wav"_s}, {true, QString()},
    };
    for (const Case& c : cases) {
        // A fresh reporter for each case, so that exactly one beep can be expected; the fixture's
        // reporter would add them up.
        RecordingReporter reporter;
        RecordingSoundPlayer player(c.device);
        PlatformInstallation install(PlatformServices{&reporter, nullptr, nullptr, &player});
        EXPECT_FALSE(PlaySoundFile(path(c.file))) << c.file.toStdString();
        EXPECT_EQ(reporter.events, QStringList{u"defaultBeep"_s}) << c.file.toStdString();
        EXPECT_TRUE(player.played.empty());
    }
}

// An exact name is taken first, then one that differs only in case. The limit handed to the player
// may exceed the sound's length by up to one second but may not be shorter, or the end would be
// cut off.
TEST_F(SoundTest, PlaysTheMatchingFileBoundedByItsLength)
{
    struct Case
    {
        QString asked, played;
        std::chrono::milliseconds length;
    };
    const Case cases[] = {
        {u"Q2.wav"_s, u"Q2.wav"_s, 250ms}, // the exact name wins over its other-case twin
        {u"q2.wav"_s, u"q2.wav"_s, 500ms},
        {u"Hello.wav"_s, u"hello.wav"_s, 100ms},
        {u"HELLO.WAV"_s, u"hello.wav"_s, 100ms},
    };
    for (const Case& c : cases) {
        RecordingSoundPlayer player(true);
        PlatformInstallation install(PlatformServices{&m_reporter, nullptr, nullptr, &player});
        EXPECT_TRUE(PlaySoundFile(path(c.asked)));
        ASSERT_EQ(player.played.size(), 1u);
        EXPECT_EQ(player.played[0].first, path(c.played));
        EXPECT_GE(player.played[0].second, c.length);
        EXPECT_LE(player.played[0].second, c.length + 1s);
    }
    EXPECT_TRUE(m_reporter.events.isEmpty());
}

TEST_F(SoundTest, ASoundMissingFromTheFolderPlaysFromTheInstalledDataFolder)
{
    // The folder "home" asked for below is never created, so yes.wav can come only from here, and
    // again under a name of different case.
    const QString installed = path(u"share-velt"_s);
    ASSERT_TRUE(QDir().mkpath(installed));
    writeFile(installed + u"/Yes.wav"_s, pcmWav(8000, 8, 1, 800));
    RecordingSoundPlayer player(true);
    PlatformInstallation install(PlatformServices{&m_reporter, nullptr, nullptr, &player});
    SetSoundFallbackFolder(installed);
    EXPECT_TRUE(PlaySoundFile(path(u"home/yes.wav"_s)));
    EXPECT_TRUE(PlaySoundFile(path(u"Q2.wav"_s))) << "the program folder's own sound comes first";
    // Neither "home" nor the fallback folder holds this name; the hello.wav one level up is not
    // searched.
    EXPECT_FALSE(PlaySoundFile(path(u"home/Hello.wav"_s)));
    // The setting lives outside the fixture. It is changed before ASSERT_EQ, which leaves the test
    // on failure, so that later tests don't search this test's folder.
    SetSoundFallbackFolder(QString());
    ASSERT_EQ(player.played.size(), 2u);
    EXPECT_EQ(player.played[0].first, installed + u"/Yes.wav"_s);
    EXPECT_EQ(player.played[1].first, path(u"Q2.wav"_s));
}

// A file that exists but can't be read as WAV is told apart from a missing one: the result is true
// and there is no beep, yet the player is not called.
TEST_F(SoundTest, FileThatIsNotAWavPlaysNothingAndCountsAsPlayed)
{
    writeFile(path(u"bad.wav"_s), "not a sound");
    RecordingSoundPlayer player(true);
    PlatformInstallation install(PlatformServices{&m_reporter, nullptr, nullptr, &player});
    EXPECT_TRUE(PlaySoundFile(path(u"bad.wav"_s)));
    EXPECT_TRUE(player.played.empty());
    EXPECT_TRUE(m_reporter.events.isEmpty());
}

TEST_F(SoundTest, WavDuration)
{
    // The header claims 8000000 bytes, which would be 1000 s; the length must come from the 800
    // bytes present, 100 ms.
    writeFile(path(u"claims-more.wav"_s), pcmWav(8000, 8, 1, 800, 8000000));
    writeFile(path(u"stereo.wav"_s), pcmWav(44100, 16, 2, 44100 * 4));
    // Byte 30 falls inside the size field of "fmt ", so neither the format nor the data can be
    // read.
    writeFile(path(u"truncated.wav"_s), pcmWav(8000, 8, 1, 800).left(30));
    EXPECT_EQ(wavDuration(path(u"Q2.wav"_s)), 250ms);
    EXPECT_EQ(wavDuration(path(u"claims-more.wav"_s)), 100ms);
    EXPECT_EQ(wavDuration(path(u"stereo.wav"_s)), 1000ms);
    EXPECT_EQ(wavDuration(path(u"truncated.wav"_s)), std::nullopt);
    EXPECT_EQ(wavDuration(path(u"missing.wav"_s)), std::nullopt);
}

// With no working audio device QSoundEffect may report that it plays for ever; the call must come
// back anyway, soon after the sound's own length.
TEST_F(SoundTest, QtPlayerNeverHangsWithoutAWorkingDevice)
{
    ensureCoreApplication();
    // The device query is replaced by one that says yes, so playback is tried even on a computer
    // without sound.
    QtSoundPlayer player([] { return true; });
    PlatformInstallation install(PlatformServices{&m_reporter, nullptr, nullptr, &player});
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(PlaySoundFile(shippedSoundsFolder() + u"/GoodBy.wav"_s));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(m_reporter.events.isEmpty());
}

// A synchronous sound runs nothing of its caller's thread: no timer ticks (the greeting, the
// database poll, the heartbeat) and no queued event is handled until it has ended.
TEST_F(SoundTest, NothingOfTheCallersThreadRunsWhileASoundPlays)
{
    ensureCoreApplication();
    QtSoundPlayer player([] { return true; });
    int ticks = 0;
    QTimer timer;
    // Short against the 300 ms limit below: the timer falls due many times if an event loop runs
    // on this thread meanwhile.
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&ticks] { ++ticks; });
    timer.start();
    bool queued = false;
    // Posted before the sound starts, so the first pass of this thread's event loop would run it.
    QMetaObject::invokeMethod(
        &timer, [&queued] { queued = true; }, Qt::QueuedConnection);
    QElapsedTimer clock;
    clock.start();
    player.playToEnd(shippedSoundsFolder() + u"/GoodBy.wav"_s, std::chrono::milliseconds(300));
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(ticks, 0);
    EXPECT_FALSE(queued);
    // Afterwards the thread goes on as before.
    QElapsedTimer after;
    after.start();
    // Waits for both, as they may arrive in different passes; the 2000 ms limit turns a lost event
    // into a failed check, not a hang.
    while ((ticks == 0 || !queued) && after.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(queued);
}

// The real device query: on a computer without sound (the test machines) this beeps and is false.
TEST_F(SoundTest, QtPlayerFollowsTheDeviceQuery)
{
    ensureCoreApplication();
    QtSoundPlayer player;
    PlatformInstallation install(PlatformServices{&m_reporter, nullptr, nullptr, &player});
    const bool device = player.hasOutputDevice();
    // The expected result follows the computer the test runs on, so the test holds with and
    // without a device.
    EXPECT_EQ(PlaySoundFile(shippedSoundsFolder() + u"/Yes.wav"_s), device);
    EXPECT_EQ(m_reporter.events, device ? QStringList() : QStringList{u"defaultBeep"_s});
}

TEST(Sounds, TheNineShippedSoundsAreShortDistinctPcmMono)
{
    const QStringList names = {u"Hello.wav"_s, u"GoodBy.wav"_s, u"Yes.wav"_s,  u"Q1.wav"_s,    u"Q2.wav"_s,
                               u"q2.wav"_s,    u"ooo.wav"_s,    u"roar.wav"_s, u"badusr.wav"_s};
    // Equal files give equal digests and fall together in the set, so its size drops below the
    // number of names.
    QSet<QByteArray> digests;
    for (const QString& name : names) {
        const QString file = shippedSoundsFolder() + u'/' + name;
        const QByteArray bytes = readFile(file);
        ASSERT_TRUE(bytes.startsWith("RIFF")) << name.toStdString();
        // The canonical header the generator writes: fmt at 12, data at 36.
        ASSERT_EQ(bytes.mid(12, 4), "fmt ") << name.toStdString();
        EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 20), 1) << name.toStdString(); // PCM
        EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 22), 1) << name.toStdString(); // mono
        const quint16 bits = qFromLittleEndian<quint16>(bytes.constData() + 34);
        EXPECT_TRUE(bits == 8 || bits == 16) << name.toStdString();
        const std::optional<std::chrono::milliseconds> length = wavDuration(file);
        // Has to stop the test when there is no length, since the next lines dereference it.
        ASSERT_TRUE(length) << name.toStdString();
        EXPECT_GT(*length, 50ms) << name.toStdString();
        EXPECT_LT(*length, 1000ms) << name.toStdString();
        digests.insert(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    }
    EXPECT_EQ(digests.size(), names.size());
}

} // namespace
