#pragma once

#include "util/__Types.h"

#include <QString>
#include <optional>

// Pure pieces of the SMB share resolver: where a computer is reached, the smb:// address of a
// file, and the Windows code of what libsmbclient reported.

// A server as the installation names it: a host name or address and, optionally, a port.
struct SmbEndpoint
{
    QString host; // a DNS or NetBIOS name, an IPv4 address, or an IPv6 address without brackets
    int port = 0; // 0: the client's default (445, then 139)

    bool operator==(const SmbEndpoint&) const = default;
};

// "192.168.1.12", "127.0.0.1:44139", "buh2.office.lan", "[fe80::1]:445", "fe80::1". nullopt for
// anything else: an empty host, a port outside 1..65535, characters that could change the address
// ("@", "/", "?", "#", "%", ";", "\", blanks, controls).
std::optional<SmbEndpoint> parseSmbEndpoint(const QString& text);

// smb://host[:port]/share/path with the share and every level of path percent-encoded, so that no
// name can add a user, a password, options or another server to the address. The password is
// never part of it: libsmbclient asks for it through the authentication callback. Empty when the
// host or the share is not usable or a level of path is empty, "." or "..". path may be empty
// (the share's root) and uses "/" between levels.
QString smbUrl(const SmbEndpoint& endpoint, const QString& share, const QString& path);

// What the errno of a libsmbclient call means as a Windows code. Connecting reads it as
// WNetAddConnection would report (a refused login 86, a share or computer that is not there 67,
// a server that cannot be reached 2250); a file operation as the file calls would (5, 2, ...).
enum class SmbStage
{
    Connect,
    File
};
SystemErrorCode windowsCodeOfSmbErrno(int error, SmbStage stage);
