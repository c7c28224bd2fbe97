#pragma once

#include "util/__Types.h"

#include <QString>
#include <memory>

class ShareAccess;
struct InstallationSettings;

// Where a share \\COMPUTER\SHARE lies for this computer. One implementation per kind of
// installation ("folder": shares the system has mounted under a folder template; "smb": reached
// over SMB through libsmbclient, smbshareresolver.h).
class ShareResolver
{
public:
    struct Resolution
    {
        SystemErrorCode code = kErrorBadNetName; // 0 on success
        QString folder;                          // absolute local folder of the share's root, no trailing "/"
        std::shared_ptr<ShareAccess> access;     // or, for a share that is not on the file system, its files
    };

    virtual ~ShareResolver() = default;

    // computer and share are single names (checked by isValidShareNamePart before any use).
    virtual Resolution resolve(const QString& computer, const QString& share, const QString& password) = 0;
};

// A name usable as one level of a path: not empty, not "." or "..", no "/", "\" or NUL.
bool isValidShareNamePart(const QString& name);

// Shares mounted by the system: the template's {COMPUTER} and {SHARE} are replaced by the names,
// e.g. /srv/velt/{COMPUTER}/{SHARE}. The mount itself carries the share's access rights, so the
// password is not checked here: any password is accepted.
class FolderShareResolver final : public ShareResolver
{
public:
    explicit FolderShareResolver(QString folderTemplate);

    Resolution resolve(const QString& computer, const QString& share, const QString& password) override;

    QString folderTemplate() const { return m_template; }

private:
    QString m_template;
};

// The resolver for the installation's setting shareResolver ("folder" or "smb"); nullptr for a
// kind that this build cannot serve, with the reason in *error.
std::unique_ptr<ShareResolver> makeShareResolver(const QString& kind, const QString& folderTemplate,
                                                 QString* error = nullptr);
std::unique_ptr<ShareResolver> makeShareResolver(const InstallationSettings& settings, QString* error = nullptr);
