/*
 * Holds one set of service pointers for the whole process, which the accessors look up at each
 * call. A PlatformInstallation saves the current set and puts its own in place, and its destructor
 * brings the saved one back, so nested installations must end in reverse order.
 */
#include "util/platform.h"

#include "util/fileopener.h"
#include "util/platformreporter.h"
#include "util/soundplayer.h"

namespace {

PlatformServices& installed()
{
    static PlatformServices services;
    return services;
}

} // namespace

PlatformInstallation::PlatformInstallation(const PlatformServices& services) : m_previous(installed())
{
    installed() = services;
}

PlatformInstallation::~PlatformInstallation()
{
    installed() = m_previous;
}

const PlatformServices& installedPlatform()
{
    return installed();
}

PlatformReporter& platformReporter()
{
    if (installed().reporter)
        return *installed().reporter;
    // Built at the first call that finds no installed reporter, then kept.
    static LoggingPlatformReporter fallback;
    return fallback;
}

DriveTable* platformDrives()
{
    return installed().drives;
}

FileOpener& platformOpener()
{
    if (installed().opener)
        return *installed().opener;
    static ProcessFileOpener fallback;
    return fallback;
}

SoundPlayer& platformSound()
{
    if (installed().sound)
        return *installed().sound;
    static QtSoundPlayer fallback;
    return fallback;
}
