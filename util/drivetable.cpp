/*
 * Keeps the shares connected to drive letters and turns drive paths into something that can be
 * opened. Connecting checks the texts, asks the resolver for the share and stores its answer under
 * the upper-case letter. A connection with an access object is a remote share, one without is a
 * local folder, and each path resolver serves only its own kind. Both pass the rest of the path
 * through the same check against leaving the share.
 */
#include "util/drivetable.h"

#include "util/shareaccess.h"

#include <QStringList>

using namespace Qt::StringLiterals;

// The table takes over the resolver. With a null one addConnection answers kErrorNotSupported.
DriveTable::DriveTable(std::unique_ptr<ShareResolver> resolver) : m_resolver(std::move(resolver)) {}

std::optional<QChar> DriveTable::driveLetter(const QString& driveWithColon)
{
    if (driveWithColon.size() != 2 || driveWithColon.at(1) != u':')
        return std::nullopt;
    const char16_t c = driveWithColon.at(0).unicode();
    // Both cases lead to one key, so "z:" and "Z:" mean the same connection.
    if (c >= u'a' && c <= u'z')
        return QChar(char16_t(c - u'a' + u'A'));
    if (c >= u'A' && c <= u'Z')
        return QChar(c);
    return std::nullopt;
}

namespace {

// For the lookups, which also take a bare letter; addConnection and cancelConnection require the
// colon.
QString withColon(const QString& drive)
{
    return drive.endsWith(u':') ? drive : drive + u':';
}

} // namespace

SystemErrorCode DriveTable::addConnection(const QString& remote, const QString& password, const QString& drive)
{
    // Every check returns before the table is touched, so a refused call leaves the connections as
    // they were.
    if (drive.size() > kMaxDriveLength)
        return kErrorBadDevice;
    if (remote.size() > kMaxPathLength)
        return kErrorInvalidParameter;
    if (password.size() > kMaxPasswordLength)
        return kErrorInvalidPassword;
    const std::optional<QChar> letter = driveLetter(drive);
    if (!letter)
        return kErrorBadDevice;

    if (!remote.startsWith("\\\\"_L1))
        return kErrorBadNetName;
    // "\\SRV\DOCS" splits at the first backslash after the leading pair into SRV and DOCS.
    const QString path = remote.mid(2);
    const qsizetype slash = path.indexOf(u'\\');
    if (slash < 0)
        return kErrorBadNetName;
    const QString computer = path.left(slash);
    const QString share = path.mid(slash + 1);
    // A name with a separator (a sub-folder of the share, "..") is refused before it can reach a path.
    if (!isValidShareNamePart(computer) || !isValidShareNamePart(share))
        return kErrorBadNetName;

    // Tested before the resolver is asked, so a letter in use keeps its connection and no share is
    // resolved in vain.
    if (m_connections.contains(letter->unicode()))
        return kErrorAlreadyAssigned;
    if (!m_resolver)
        return kErrorNotSupported;
    ShareResolver::Resolution r = m_resolver->resolve(computer, share, password);
    if (r.code != kErrorSuccess)
        return r.code;
    // The password is not kept; it went to the resolver only.
    m_connections[letter->unicode()] = Connection{remote, std::move(r.folder), std::move(r.access)};
    return kErrorSuccess;
}

SystemErrorCode DriveTable::cancelConnection(const QString& drive)
{
    if (drive.size() > kMaxDriveLength)
        return kErrorBadDevice;
    const std::optional<QChar> letter = driveLetter(drive);
    if (!letter)
        return kErrorBadDevice;
    // This drops only the table's own hold on a remote share; pointers handed out by accessOf or
    // resolveRemote keep the access object alive.
    return m_connections.erase(letter->unicode()) > 0 ? kErrorSuccess : kErrorNotConnected;
}

std::optional<QString> DriveTable::folderOf(const QString& drive) const
{
    const std::optional<QChar> letter = driveLetter(withColon(drive));
    if (!letter)
        return std::nullopt;
    const auto it = m_connections.find(letter->unicode());
    // A remote share has no local folder, so its letter counts as unresolved here and in
    // resolvePath; such paths go through resolveRemote.
    if (it == m_connections.end() || it->second.access)
        return std::nullopt;
    return it->second.folder;
}

std::optional<QString> DriveTable::remoteOf(const QString& drive) const
{
    const std::optional<QChar> letter = driveLetter(withColon(drive));
    if (!letter)
        return std::nullopt;
    const auto it = m_connections.find(letter->unicode());
    if (it == m_connections.end())
        return std::nullopt;
    return it->second.remote;
}

std::shared_ptr<ShareAccess> DriveTable::accessOf(const QString& drive) const
{
    const std::optional<QChar> letter = driveLetter(withColon(drive));
    if (!letter)
        return nullptr;
    const auto it = m_connections.find(letter->unicode());
    return it == m_connections.end() ? nullptr : it->second.access;
}

std::optional<QString> DriveTable::withinShare(const QString& path)
{
    // Expects a path that starts with a letter and colon, which both callers check first. Leading
    // slashes go, so "Z:/a/b" and "Z:a/b" both give "a/b".
    QString rest = path.mid(2);
    while (rest.startsWith(u'/'))
        rest.remove(0, 1);
    // A share's root is as far up as its paths reach.
    for (const QString& level : rest.split(u'/'))
        if (level == ".."_L1)
            return std::nullopt;
    return rest;
}

std::optional<QString> DriveTable::resolvePath(const QString& path) const
{
    if (path.size() < 2 || !driveLetter(path.left(2)))
        return path;
    const std::optional<QString> folder = folderOf(path.left(2));
    // With an empty folder the result would be "/name", a path from the system's root.
    if (!folder || folder->isEmpty())
        return std::nullopt;
    const std::optional<QString> rest = withinShare(path);
    if (!rest)
        return std::nullopt;
    if (rest->isEmpty())
        return *folder;
    // With Z on /srv/docs, "Z:a.txt" gives "/srv/docs/a.txt".
    return *folder + u'/' + *rest;
}

std::optional<DriveTable::RemoteFile> DriveTable::resolveRemote(const QString& path) const
{
    // Unlike resolvePath, an ordinary path gives nullopt here, so the caller can tell that no
    // remote share is involved.
    if (path.size() < 2 || !driveLetter(path.left(2)))
        return std::nullopt;
    std::shared_ptr<ShareAccess> access = accessOf(path.left(2));
    if (!access)
        return std::nullopt;
    std::optional<QString> rest = withinShare(path);
    if (!rest)
        return std::nullopt;
    // Trailing or doubled separators name no file.
    while (rest->endsWith(u'/'))
        rest->chop(1);
    return RemoteFile{std::move(access), *rest};
}
