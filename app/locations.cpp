/*
 * Compares computer names to tell whether a document belongs to this computer, the central one or
 * another, and derives from that the colours to show and the way to its original. Names are
 * compared only after normalized(), so case and outer blanks do not matter. reachOriginalFolder()
 * makes the own-or-elsewhere decision again for itself and may connect the drive letter; it leaves
 * the disconnecting to a DriveLetterSession held around the call.
 */
#include "app/locations.h"

#include "util/__Net.h"
#include "util/__Str.h"

using namespace Qt::StringLiterals;

namespace {

QString normalized(QString name)
{
    TrimBlanks(name);
    UpperCaseCyr(name);
    return name;
}

const QColor kRed(255, 0, 0);
const QColor kGrey(128, 128, 128);
const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);

} // namespace

DocumentLocation documentLocationOf(const LocationNames& names)
{
    const QString registering = normalized(names.registering);
    const QString self = normalized(names.thisComputer);
    if (registering.isEmpty() || self.isEmpty())
        return DocumentLocation::Undetermined;
    // Tested before the central name, so on the central computer its own documents count as Own,
    // not Common.
    if (registering == self)
        return DocumentLocation::Own;
    const QString central = normalized(names.central);
    // With "srv1" registering, "PC2" here and "SRV1" central the answer is Common; with an empty
    // central name it is Foreign.
    return !central.isEmpty() && central == registering ? DocumentLocation::Common : DocumentLocation::Foreign;
}

CopyPresence copyPresenceOf(const LocationNames& names, const std::function<bool()>& workingCopyExists,
                            const std::function<bool()>& ownOriginalExists)
{
    // A working copy settles the answer even when the location cannot be determined.
    if (workingCopyExists())
        return CopyPresence::Present;
    switch (documentLocationOf(names)) {
    case DocumentLocation::Undetermined:
        return CopyPresence::NotFound;
    case DocumentLocation::Own:
        // Only an own original is looked for. For another computer's document a missing working
        // copy gives Absent, with no word on whether the original exists.
        return ownOriginalExists() ? CopyPresence::Absent : CopyPresence::NotFound;
    case DocumentLocation::Common:
    case DocumentLocation::Foreign:
        break;
    }
    return CopyPresence::Absent;
}

RadioLook locationLook(DocumentLocation location, const QColor& buttonFace)
{
    switch (location) {
    case DocumentLocation::Undetermined:
        return {kRed, kWhite};
    case DocumentLocation::Own:
        return {buttonFace, kBlack};
    case DocumentLocation::Common:
        return {buttonFace, kGrey};
    case DocumentLocation::Foreign:
        break;
    }
    // Standing after the switch, this also answers for a value outside the enum.
    return {kGrey, kWhite};
}

RadioLook copyPresenceLook(CopyPresence presence, const QColor& buttonFace)
{
    switch (presence) {
    case CopyPresence::NotFound:
        return {kRed, kWhite};
    case CopyPresence::Present:
        return {buttonFace, kBlack};
    case CopyPresence::Absent:
        break;
    }
    return {buttonFace, kGrey};
}

bool isUsableComputerName(const QString& name)
{
    return isBareFileName(name);
}

QString badFileNameMessage(const QString& name)
{
    return u"Имя файла документа недопустимо (нужно имя файла без папок) : \"%1\""_s.arg(name);
}

QString badComputerNameMessage(const QString& name)
{
    return u"Имя компьютера документа недопустимо : \"%1\""_s.arg(name);
}

QString registrationFolder(const QString& programFolder)
{
    return programFolder + u"VELTREG/"_s;
}

QString workFolder(const QString& programFolder)
{
    return programFolder + u"VELTWORK/"_s;
}

std::optional<QString> workingCopyPath(const QString& programFolder, const QString& nameFile)
{
    return originalPath(workFolder(programFolder), nameFile);
}

std::optional<QString> originalPath(const QString& folderPrefix, const QString& nameFile)
{
    if (!isBareFileName(nameFile))
        return std::nullopt;
    return folderPrefix + nameFile;
}

QString registrationShareOf(const QString& computer)
{
    QString remote = u"\\\\"_s + computer + u"\\VELTREG\\"_s;
    // Takes off the closing backslash, so "SRV1" gives \\SRV1\VELTREG.
    remote.chop(1);
    return remote;
}

QString drivePrefix(const QString& drive)
{
    // No slash is added: "Z" and "A.TXT" later join to "Z:A.TXT", a path relative to the drive's
    // current folder.
    return drive.endsWith(u':') ? drive : drive + u':';
}

DriveLetterSession::DriveLetterSession(QString drive) : m_drive(std::move(drive))
{
    DisconnectNetworkDrive(m_drive);
}

DriveLetterSession::~DriveLetterSession()
{
    DisconnectNetworkDrive(m_drive);
}

OriginalFolder reachOriginalFolder(const QString& programFolder, const LocationNames& names, const QString& drive,
                                   const QString& sharePassword, const std::function<void(const QString&)>& message)
{
    OriginalFolder result;
    // Filled in before the checks, so after a failure prefix still names this computer's own
    // folder. Callers must test ok() before they use it.
    result.prefix = registrationFolder(programFolder);
    const QString registering = normalized(names.registering);
    if (registering.isEmpty()) {
        result.failure = OriginalFolder::Failure::LocationUnknown;
        return result;
    }
    const QString self = normalized(names.thisComputer);
    if (self.isEmpty()) {
        result.failure = OriginalFolder::Failure::ComputerNameUnknown;
        return result;
    }
    // An own document needs no share, so its computer name is not checked and the drive letter
    // stays untouched.
    if (registering == self)
        return result;
    // Checked before the name goes into the share path, because registrationShareOf() joins it in
    // as it stands.
    if (!isUsableComputerName(registering)) {
        message(badComputerNameMessage(registering));
        result.failure = OriginalFolder::Failure::BadComputerName;
        return result;
    }
    result.remote = registrationShareOf(registering);
    if (!ConnectNetworkDriveReporting(true, result.remote, sharePassword, drive)) {
        // Follows the network error's own box and adds which share and which letter were meant.
        message(u"Error : %1 -> %2"_s.arg(result.remote, drive));
        result.failure = OriginalFolder::Failure::ConnectionFailed;
        return result;
    }
    result.prefix = drivePrefix(drive);
    return result;
}
