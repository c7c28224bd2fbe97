/*
 * Checks share names and finds the local folder of a share that the system has mounted, or creates
 * the resolver that an installation's settings ask for. FolderShareResolver fills the names into
 * its template and accepts the result only when it is an absolute, accessible folder. The outcome
 * is a Windows error code, with the folder set on success.
 */
#include "util/shareresolver.h"

#include "util/installsettings.h"
#include "util/smbshareresolver.h"

#include <QDir>
#include <QFileInfo>
#include <unistd.h>

using namespace Qt::StringLiterals;

bool isValidShareNamePart(const QString& name)
{
    if (name.isEmpty() || name == "."_L1 || name == ".."_L1)
        return false;
    return !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(u'\0'));
}

FolderShareResolver::FolderShareResolver(QString folderTemplate) : m_template(std::move(folderTemplate)) {}

ShareResolver::Resolution FolderShareResolver::resolve(const QString& computer, const QString& share,
                                                       const QString& /*password*/)
{
    if (m_template.isEmpty())
        return {kErrorNotSupported, {}, {}};
    // Checked before substitution, so that a name such as ".." cannot lead out of the template's
    // folder.
    if (!isValidShareNamePart(computer) || !isValidShareNamePart(share))
        return {kErrorBadNetName, {}, {}};

    // One pass, so that a name that itself reads "{SHARE}" is not substituted again.
    QString folder;
    for (qsizetype i = 0; i < m_template.size();) {
        const QStringView rest = QStringView(m_template).mid(i);
        if (rest.startsWith("{COMPUTER}"_L1)) {
            folder += computer;
            // The length of "{COMPUTER}"; the 7 below is that of "{SHARE}".
            i += 10;
        } else if (rest.startsWith("{SHARE}"_L1)) {
            folder += share;
            i += 7;
        } else {
            folder += m_template.at(i++);
        }
    }
    const QFileInfo info(folder);
    if (!info.isAbsolute() || !info.isDir())
        return {kErrorBadNetName, {}, {}};
    const QString local = QDir::cleanPath(info.absoluteFilePath());
    // Listing a folder needs read permission, reaching the files in it needs execute permission.
    if (::access(QFile::encodeName(local).constData(), R_OK | X_OK) != 0)
        return {kErrorAccessDenied, {}, {}};
    return {kErrorSuccess, local, {}};
}

std::unique_ptr<ShareResolver> makeShareResolver(const QString& kind, const QString& folderTemplate, QString* error)
{
    if (kind == "folder"_L1)
        return std::make_unique<FolderShareResolver>(folderTemplate);
    // This overload has no SMB settings to pass: the empty user becomes the system's user name,
    // and with no host table computers are contacted by the name given.
    if (kind == "smb"_L1)
        return std::make_unique<SmbShareResolver>(QString(), std::map<QString, SmbEndpoint>());
    if (error)
        *error = u"share resolver \"%1\" is not available in this build"_s.arg(kind);
    return nullptr;
}

std::unique_ptr<ShareResolver> makeShareResolver(const InstallationSettings& settings, QString* error)
{
    // SMB needs the user and hosts from the settings, which the overload by kind cannot receive;
    // other kinds go on to it.
    if (settings.shareResolver == "smb"_L1)
        return std::make_unique<SmbShareResolver>(settings.shareUser, settings.shareHosts);
    return makeShareResolver(settings.shareResolver, settings.shareFolderTemplate, error);
}
