#pragma once

#include <QDateTime>
#include <QString>

// The platform services the main window needs besides its boxes. The program hands in the
// real ones; tests hand in recording ones.

class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    // Plays the WAV file to its end; false (after a beep) when it cannot.
    virtual bool playSoundFile(const QString& path) = 0;
    // MessageBeep(0): the default beep of the system.
    virtual void messageBeep() = 0;
};

class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class RandomSource
{
public:
    virtual ~RandomSource() = default;
    // A whole number from lo to hi, both included, every value with equal chance.
    virtual int between(int lo, int hi) = 0;
};

class FileOpener
{
public:
    virtual ~FileOpener() = default;
    // Opens the file with the program associated with its type; false when that fails.
    virtual bool open(const QString& path) = 0;
};
