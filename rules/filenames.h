#pragma once

#include <QString>

// Which file names the register can hold. NAMEFILE is joined to a folder only as a bare file name:
// not empty, not "." or "..", no "/", "\\" or NUL.
bool isBareFileName(const QString& name);

// Why a file cannot be registered under its own name.
enum class FileNameFault
{
    None,
    NotBare,          // empty, "." or "..", or holds a separator: no bare name that every computer can join
    ControlCharacter, // a line end, a tab or another control byte, which would break the lines of an export
    Unencodable,      // Windows-1251 cannot hold it, so the register could not store it as it is
    Blanks,           // blanks around it, which the post rule would trim off the stored name
    TooLong           // longer than NAMEFILE holds, so the stored name would be cut
};

inline constexpr int kMaxFileNameLength = 250; // the size of NAMEFILE

FileNameFault fileNameFault(const QString& name);

// The file name of a path, without its folder.
QString fileNameOf(const QString& path);
