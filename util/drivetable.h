#pragma once

#include "util/__Types.h"
#include "util/shareresolver.h"

#include <QChar>
#include <QString>
#include <map>
#include <memory>
#include <optional>

// The drive letters of the process: letter -> the local folder of the share connected to it.
// The program owns one, built with the installation's resolver, and installs it (platform.h) for
// the system's free routines (__Net.h) and for paths of the form "Z:name" (__Files.h).
class DriveTable final
{
public:
    explicit DriveTable(std::unique_ptr<ShareResolver> resolver);

    // WNetAddConnection: drive is "Z:" (one letter and a colon, either case), remote is
    // \\COMPUTER\SHARE. A letter that is already connected gives 85, as on Windows.
    SystemErrorCode addConnection(const QString& remote, const QString& password, const QString& drive);
    // WNetCancelConnection, forced: 2250 when the letter was not connected.
    SystemErrorCode cancelConnection(const QString& drive);

    // The folder connected to the letter ("Z:" or "Z"), if any.
    std::optional<QString> folderOf(const QString& drive) const;
    std::optional<QString> remoteOf(const QString& drive) const;

    // "Z:name" -> folder of Z + "/name"; "Z:" -> the folder. nullopt when the letter is not
    // connected or the rest would leave the share (a ".." level). Other paths come back unchanged.
    std::optional<QString> resolvePath(const QString& path) const;

    ShareResolver& resolver() { return *m_resolver; }

    // The upper-case letter of "Z:" / "z:", or nullopt for anything else.
    static std::optional<QChar> driveLetter(const QString& driveWithColon);

private:
    struct Connection
    {
        QString remote;
        QString folder;
    };

    std::unique_ptr<ShareResolver> m_resolver;
    std::map<char16_t, Connection> m_connections;
};
