#pragma once

#include "util/__Types.h"

#include <QString>
#include <QStringList>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

// The files of one connected share that does not lie on this computer's file system (SMB). The
// file routines (__Files.h) use it for "Z:name" paths of such a drive; names are relative to the
// share's root, with "/" between levels. No member throws.
class ShareAccess
{
public:
    struct FileState
    {
        bool isFolder = false;
        bool readOnly = false; // the DOS read-only attribute
        qint64 size = 0;
        timespec modified{};
    };

    // Reads a file from its start; read returns the bytes read, 0 at the end, -1 on failure.
    class Reader
    {
    public:
        virtual ~Reader() = default;
        virtual qint64 read(char* buffer, qint64 size) = 0;
        virtual bool rewind() = 0;
    };
    // Fills buffer with the next bytes of what is written, as Reader::read.
    using Source = std::function<qint64(char* buffer, qint64 size)>;

    virtual ~ShareAccess() = default;

    // nullopt when nothing is there or the share cannot be asked.
    virtual std::optional<FileState> stat(const QString& name) = 0;
    // nullptr when the file cannot be opened; *state (if given) receives what it is.
    virtual std::unique_ptr<Reader> openForReading(const QString& name, FileState* state) = 0;
    // Writes source into a new file of the share and gives it the name only when it is whole, so a
    // failure at any point leaves an existing file of that name as it was, and the name never holds
    // an empty or partial file. With failIfExists an existing name is never replaced. One writer of
    // a name at a time: another one fails. A write cut off (the server or the network gone) may
    // leave hidden files beside the name; the next stat, read, write or removal of the name puts
    // them right, the old file back in place where it was missing. attributes gives the time of
    // last writing and read-only. With keepOldAs (a free name of the share) the file replaced is not
    // deleted but renamed to keepOldAs on the server, nothing copied; *keptOld (if given) tells
    // whether there was one. A failure of that rename puts the old file back in place.
    virtual bool writeFile(const QString& name, const Source& source, const FileState& attributes, bool failIfExists,
                           const QString& keepOldAs = QString(), bool* keptOld = nullptr) = 0;
    // Makes a folder (one level); true when it is there afterwards.
    virtual bool makeFolder(const QString& name) = 0;
    // Deletes a plain file (not a folder, not a read-only one).
    virtual bool removeFile(const QString& name) = 0;
    // The names of the plain files (no folders) directly in folder ("" for the share's root, else
    // ending in "/"), without the hidden files of writes; nullopt when it cannot be read.
    virtual std::optional<QStringList> fileNames(const QString& folder) = 0;

    // The Windows code of the last failure (0 after a success).
    virtual SystemErrorCode lastError() const = 0;
};
