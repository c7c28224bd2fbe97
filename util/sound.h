#pragma once

#include <QString>

// sndPlaySound, synchronous, through the installed sound player (platform.h): no output device or
// no file (name matched ignoring case) gives the default beep and false; otherwise the sound plays
// to its end, bounded by its own length, and the result is true.
bool PlaySoundFile(const QString& path);

// The installed data folder (share/velt): a sound that the given folder lacks is played from
// there, so a program folder of its own needs no copies of the sounds. Set once at start.
void SetSoundFallbackFolder(const QString& folder);
