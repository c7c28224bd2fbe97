#pragma once

#include "util/installsettings.h"

#include <QString>

// Moving the whole register between databases, and its backups: velt-admin migrate, backup,
// restore and verify. Every command says what it does on standard error and ends with a summary on
// standard output; the result is the process's exit status (0 done, 2 failed or interrupted).

// Copies this installation's register into the database of `target` (empty unless replace), in one
// transaction there, and checks the copy table by table.
int RunMigrate(const InstallationSettings& source, const InstallationSettings& target, bool replace);

// Writes a consistent copy of the register into a new SQLite file with velt's schema; with
// filesFolder, also this computer's registration folder into that folder, checked by size and hash.
int RunBackup(const InstallationSettings& source, const QString& file, const QString& registrationFolder,
              const QString& filesFolder);

// Puts a checked backup into this installation's database (empty unless replace).
int RunRestore(const InstallationSettings& target, const QString& file, bool replace);

// Checks a backup file without changing it.
int RunVerify(const QString& file);
