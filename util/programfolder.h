#pragma once

#include <QString>

// The program folder when neither --home nor VELT_HOME names one: the user's data folder
// ($XDG_DATA_HOME/velt, by default ~/.local/share/velt), so that the register outlives any
// build or installation folder.
QString defaultProgramFolder();

// The installed data folder beside the executables (<prefix>/share/velt for <prefix>/bin),
// where the shipped sounds lie when the program folder holds none.
QString installedDataFolder(const QString& executableFolder);

// The folder named by --home (when given), else VELT_HOME, else the default.
QString chooseProgramFolder(const QString& homeOption);
