#include "util/sound.h"

#include "util/__Files.h"
#include "util/platform.h"
#include "util/platformreporter.h"
#include "util/soundplayer.h"

#include <QDir>
#include <QFileInfo>

using namespace std::chrono_literals;

namespace {

// Loading and starting take a moment on top of the sound's own length.
constexpr std::chrono::milliseconds kStartMargin = 500ms;
// A header may claim any length; no sound of the system holds the window longer than this.
constexpr std::chrono::milliseconds kLongestSound = 30s;

QString& soundFallbackFolder()
{
    static QString folder;
    return folder;
}

} // namespace

void SetSoundFallbackFolder(const QString& folder)
{
    soundFallbackFolder() = folder;
}

bool PlaySoundFile(const QString& path)
{
    SoundPlayer& player = platformSound();
    const std::optional<QString> local = resolveDrivePath(path);
    QString file = local && !local->isEmpty() ? findSoundFile(*local) : QString();
    const QString& fallback = soundFallbackFolder();
    if (file.isEmpty() && local && !local->isEmpty() && !fallback.isEmpty())
        file = findSoundFile(QDir(fallback).filePath(QFileInfo(*local).fileName()));
    if (!player.hasOutputDevice() || file.isEmpty()) {
        platformReporter().defaultBeep();
        return false;
    }
    // A file that is not a WAV file does not play, and the result is true as before.
    if (const std::optional<std::chrono::milliseconds> length = wavDuration(file))
        player.playToEnd(file, std::min(*length, kLongestSound) + kStartMargin);
    return true;
}
