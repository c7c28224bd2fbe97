#pragma once

#include "util/__Types.h"

#include <QString>
#include <optional>

// Opens a file with its associated program through the installed opener (platform.h). The command
// line is the system's "START \"{path}\"" or a bare path; either way only the file path is handed
// on, as one argument. On failure with report: error beep and the box
// "ОШИБКА ЗАПУСКА : {command}  (КодОшибки={code})". The show mode is left to the window manager.
bool RunCommand(bool report, const QString& commandLine, ShowMode showMode);

// The file that a command line names: the text inside START "...", else the whole line.
QString fileOfCommandLine(const QString& commandLine);
