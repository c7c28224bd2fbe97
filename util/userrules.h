#pragma once

#include <QString>

// What makes a user name or a password one that nobody could use or that would break the listings.
// The callers (the user grid, velt-admin) word the refusal in their own language.

enum class UserNameProblem
{
    None,
    ControlCharacter,    // a tab, a line end or another control byte
    SystemAdministrator, // SYSDBA in any letter case would shadow the system administrator's login
};

// name as it is stored: already trimmed of blanks.
UserNameProblem CheckUserName(const QString& name);

// A C0 control character (NUL, tab, line ends ...) or DEL.
bool HasControlCharacter(const QString& text);

// The text with every control character written as \xNN, so that a name stays on one line of a
// listing whatever an old row holds.
QString VisibleControlCharacters(const QString& text);
