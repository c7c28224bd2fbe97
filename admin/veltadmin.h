#pragma once

#include <QString>
#include <QStringList>

// velt-admin: the command-line tool of an installation. Exit codes: 0 done, 1 usage, 2 failure.
// executableFolder is the default program folder (the user's data folder, see
// defaultProgramFolder); --home DIR or VELT_HOME puts it elsewhere.
int RunVeltAdmin(const QStringList& arguments, const QString& executableFolder);
