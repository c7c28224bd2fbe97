#pragma once

#include "rules/filenames.h"

#include <QColor>
#include <QString>
#include <functional>
#include <optional>

// Where a document's original and working copy lie, the paths to them, and the way to another
// computer's registration folder through the program's drive letter.

// The item indexes of RadioGroup1 and RadioGroup2.
enum class DocumentLocation
{
    Undetermined = 0,
    Own = 1,
    Common = 2,
    Foreign = 3
};

enum class CopyPresence
{
    NotFound = 0,
    Present = 1,
    Absent = 2
};

// The three names that decide a location, as typed; they are trimmed and upper-cased here.
struct LocationNames
{
    QString registering; // NETCOMPREG of the document
    QString thisComputer;
    QString central;
};

DocumentLocation documentLocationOf(const LocationNames& names);

// workingCopyExists and ownOriginalExists are asked only when they decide something.
CopyPresence copyPresenceOf(const LocationNames& names, const std::function<bool()>& workingCopyExists,
                            const std::function<bool()>& ownOriginalExists);

struct RadioLook
{
    QColor background;
    QColor text;
};

RadioLook locationLook(DocumentLocation location, const QColor& buttonFace);
RadioLook copyPresenceLook(CopyPresence presence, const QColor& buttonFace);

// A computer name goes into a share name only under the rule of a bare file name.
bool isUsableComputerName(const QString& name);
QString badFileNameMessage(const QString& name);
QString badComputerNameMessage(const QString& name);

// programFolder ends with "/". nullopt when the name is not a bare file name.
QString registrationFolder(const QString& programFolder);
QString workFolder(const QString& programFolder);
std::optional<QString> workingCopyPath(const QString& programFolder, const QString& nameFile);
std::optional<QString> originalPath(const QString& folderPrefix, const QString& nameFile);

// \\COMPUTER\VELTREG for an (already trimmed and upper-cased) computer name.
QString registrationShareOf(const QString& computer);
// "Z" and "Z:" both give "Z:".
QString drivePrefix(const QString& drive);

struct OriginalFolder
{
    enum class Failure
    {
        None,
        LocationUnknown,
        ComputerNameUnknown,
        ConnectionFailed, // the boxes have been shown
        BadComputerName   // the box has been shown; nothing was touched
    };

    Failure failure = Failure::None;
    QString prefix; // the folder under which NAMEFILE is appended: ".../VELTREG/" or "Z:"
    QString remote; // the share connected, empty for an own document

    bool ok() const { return failure == Failure::None; }
};

// The drive letter belongs to the program and is connected only inside one command: a command
// that may touch an original holds one of these, which disconnects the letter when it begins and
// again when it ends, on every way out.
class DriveLetterSession final
{
public:
    explicit DriveLetterSession(QString drive);
    ~DriveLetterSession();
    DriveLetterSession(const DriveLetterSession&) = delete;
    DriveLetterSession& operator=(const DriveLetterSession&) = delete;

private:
    QString m_drive;
};

// Finds the folder of the original and, for another computer's document, connects the drive
// letter to that computer's share (reporting network errors). message shows a plain box.
OriginalFolder reachOriginalFolder(const QString& programFolder, const LocationNames& names, const QString& drive,
                                   const QString& sharePassword, const std::function<void(const QString&)>& message);
