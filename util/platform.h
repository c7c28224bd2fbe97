#pragma once

class DriveTable;
class FileOpener;
class PlatformReporter;
class SoundPlayer;

// The services behind the system's free routines (__Files.h, __Net.h, RunCommand, PlaySoundFile).
// Whoever assembles the program owns them and installs them for the life of the window; all
// routines run on the window thread. A null member falls back to: the Qt log for messages (no
// beeps), no drive table (connections give 50, "Z:" paths do not resolve), xdg-open, Qt Multimedia.
struct PlatformServices
{
    PlatformReporter* reporter = nullptr;
    DriveTable* drives = nullptr;
    FileOpener* opener = nullptr;
    SoundPlayer* sound = nullptr;
};

// Installs the services for its lifetime; the previous installation comes back when it ends.
class PlatformInstallation final
{
public:
    explicit PlatformInstallation(const PlatformServices& services);
    ~PlatformInstallation();
    PlatformInstallation(const PlatformInstallation&) = delete;
    PlatformInstallation& operator=(const PlatformInstallation&) = delete;

private:
    PlatformServices m_previous;
};

const PlatformServices& installedPlatform();

// The installed members, or their fallbacks (never null except drives()).
PlatformReporter& platformReporter();
DriveTable* platformDrives();
FileOpener& platformOpener();
SoundPlayer& platformSound();
