#include "util/sound.h"

#include "util/__Files.h"
#include "util/platform.h"
#include "util/platformreporter.h"
#include "util/soundplayer.h"

using namespace std::chrono_literals;

namespace {

// Loading and starting take a moment on top of the sound's own length.
constexpr std::chrono::milliseconds kStartMargin = 500ms;
// A header may claim any length; no sound of the system holds the window longer than this.
constexpr std::chrono::milliseconds kLongestSound = 30s;

} // namespace

bool PlaySoundFile(const QString& path)
{
    SoundPlayer& player = platformSound();
    const std::optional<QString> local = resolveDrivePath(path);
    const QString file = local && !local->isEmpty() ? findSoundFile(*local) : QString();
    if (!player.hasOutputDevice() || file.isEmpty()) {
        platformReporter().defaultBeep();
        return false;
    }
    // A file that is not a WAV file does not play, and the result is true as before.
    if (const std::optional<std::chrono::milliseconds> length = wavDuration(file))
        player.playToEnd(file, std::min(*length, kLongestSound) + kStartMargin);
    return true;
}
