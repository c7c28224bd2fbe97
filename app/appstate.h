#pragma once

#include <QString>

// The process-wide values of the running program. Owned by whoever assembles the program and
// handed to the main window; nothing reaches it through a global. Flags count as set when
// greater than 0.
struct AppState
{
    QString ProgramFolder; // ends with "/"
    int ScreenClass = 2;   // 1 below 800x600, else 2
    QString SharePassword;
    qint32 IsComputerAdministrator = 0;
    qint32 IsSystemAdministrator = 0;
    qint32 AccessLevel = -99; // -99 until a login succeeds
    QString CurrentUserName;
    QString CurrentUserPassword;
    int CodeTopStart = 0;
    QString idGrpStart;
    QString idSGrpStart;
    QString idDocStart;
};
