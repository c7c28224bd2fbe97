/*
 * Builds small WAV files byte by byte, writes them to a temporary folder and checks the length
 * read from them. One file holds empty chunks ahead of the format and must also reach the
 * installed player; the other has a chunk longer than the file and must give no duration.
 */
#include "platform_fixture.h"
#include "util/platform.h"
#include "util/sound.h"
#include "util/soundplayer.h"

#include <QtEndian>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class CountingSoundPlayer final : public SoundPlayer
{
public:
    bool hasOutputDevice() override { return true; }
    void playToEnd(const QString&, std::chrono::milliseconds) override { ++played; }
    int played = 0;
};

QByteArray le32(quint32 v)
{
    // Sized up front, so zero bytes stay in: 16 becomes 10 00 00 00.
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

// 100 ms of 8 kHz 8-bit mono, with `extra` chunks between "WAVE" and "fmt ".
QByteArray wavWithChunks(const QByteArray& extra)
{
    QByteArray fmt(16, '\0');
    qToLittleEndian<quint16>(1, fmt.data());
    qToLittleEndian<quint16>(1, fmt.data() + 2);
    qToLittleEndian<quint32>(8000, fmt.data() + 4);
    qToLittleEndian<quint32>(8000, fmt.data() + 8);
    qToLittleEndian<quint16>(1, fmt.data() + 12);
    qToLittleEndian<quint16>(8, fmt.data() + 14);
    // 800 data bytes at 8000 bytes a second give the 100 ms expected below.
    const QByteArray body = "WAVE" + extra + "fmt " + le32(16) + fmt + "data" + le32(800) + QByteArray(800, '\x80');
    // The RIFF size counts "WAVE" and all after it, not the eight bytes before.
    return "RIFF" + le32(quint32(body.size())) + body;
}

// Editors write empty chunks (an empty "JUNK" or "LIST"); such a file is still a sound to play.
TEST(WavChunks, EmptyChunkBeforeTheFormatDoesNotStopTheSound)
{
    QTemporaryDir dir;
    const QString file = dir.path() + u"/Yes.wav"_s;
    writeFile(file, wavWithChunks("JUNK" + le32(0) + "LIST" + le32(0)));
    EXPECT_EQ(wavDuration(file), 100ms);

    RecordingReporter reporter;
    CountingSoundPlayer player;
    // Declared after reporter and player, so it is destroyed before the objects it points to.
    PlatformInstallation install(PlatformServices{&reporter, nullptr, nullptr, &player});
    EXPECT_TRUE(PlaySoundFile(file));
    EXPECT_EQ(player.played, 1);
}

TEST(WavChunks, ChunkRunningPastTheEndOfTheFileIsNotASound)
{
    QTemporaryDir dir;
    const QString file = dir.path() + u"/cut.wav"_s;
    // The chunk claims 4294967295 bytes, so no "fmt " can follow it within the file.
    writeFile(file, wavWithChunks("JUNK" + le32(0xFFFFFFFFu)));
    EXPECT_EQ(wavDuration(file), std::nullopt);
}

} // namespace
