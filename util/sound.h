#pragma once

#include <QString>

// sndPlaySound, synchronous, through the installed sound player (platform.h): no output device or
// no file (name matched ignoring case) gives the default beep and false; otherwise the sound plays
// to its end, bounded by its own length, and the result is true.
bool PlaySoundFile(const QString& path);
