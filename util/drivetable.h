#pragma once

#include "util/__Types.h"
#include "util/shareresolver.h"

#include <QChar>
#include <QString>
#include <map>
#include <memory>
#include <optional>

class ShareAccess;

// The drive letters of the process: letter -> the share connected to it, a local folder or, for a
// share that is not on the file system (SMB), its ShareAccess.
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

    // The local folder connected to the letter ("Z:" or "Z"), if any.
    std::optional<QString> folderOf(const QString& drive) const;
    // The files of a remote share connected to the letter, if any.
    std::shared_ptr<ShareAccess> accessOf(const QString& drive) const;
    bool isConnected(const QString& drive) const { return remoteOf(drive).has_value(); }
    std::optional<QString> remoteOf(const QString& drive) const;

    // "Z:name" -> folder of Z + "/name"; "Z:" -> the folder. nullopt when the letter is not
    // connected or the rest would leave the share (a ".." level). Other paths come back unchanged.
    std::optional<QString> resolvePath(const QString& path) const;

    // "Z:name" on a remote share -> its files and the name within the share ("" for the root).
    struct RemoteFile
    {
        std::shared_ptr<ShareAccess> access;
        QString name;
    };
    // nullopt when the path is no drive path of a remote share or would leave the share.
    std::optional<RemoteFile> resolveRemote(const QString& path) const;

    ShareResolver& resolver() { return *m_resolver; }

    // The upper-case letter of "Z:" / "z:", or nullopt for anything else.
    static std::optional<QChar> driveLetter(const QString& driveWithColon);

private:
    struct Connection
    {
        QString remote;
        QString folder;
        std::shared_ptr<ShareAccess> access;
    };

    // The part of "Z:rest" within the share; nullopt when it climbs out (a ".." level).
    static std::optional<QString> withinShare(const QString& path);

    std::unique_ptr<ShareResolver> m_resolver;
    std::map<char16_t, Connection> m_connections;
};
