#pragma once

#include <QString>
#include <functional>
#include <optional>

// The system's file routines on Linux. Paths use "/"; a path "Z:name" names the file name in the
// share connected to drive letter Z (drivetable.h). None of them throws.

// CopyFileA with the system's self-copy check. The copy is written to a temporary file beside the
// destination and renamed into place, so a failure never leaves a half-written destination;
// failIfExists holds even against a racing copy. A read-only destination (no owner write bit) is
// not replaced.
bool CopyFileChecked(const QString& source, const QString& destination, bool failIfExists);
// The same for many files at once: each copy is put on disk before it takes its name (EachFile, as
// above), or left to the caller, who puts the whole lot on disk with SyncFileSystemOf before he
// relies on them (Later), which spares a disk flush per file.
enum class CopySync
{
    EachFile,
    Later
};
bool CopyFileChecked(const QString& source, const QString& destination, bool failIfExists, CopySync sync);
// The same with the progress of a long copy: `progress` is told the bytes copied so far and the
// source's size every few MiB (never for a small file) and once more at the end; it answers false to
// stop the copy, which then fails like any other failed copy (the destination as it was, no
// temporary left), and the result tells that the caller stopped it.
using CopyProgress = std::function<bool(qint64 done, qint64 total)>;
enum class CopyResult
{
    Done,
    Failed,
    Cancelled
};
CopyResult CopyFileChecked(const QString& source, const QString& destination, bool failIfExists,
                           const CopyProgress& progress);
// The same, the copy put on disk as `sync` says.
CopyResult CopyFileChecked(const QString& source, const QString& destination, bool failIfExists, CopySync sync,
                           const CopyProgress& progress);
// The copy over an existing destination that keeps the file it replaces under keepOldAs (a free name
// on the same file system or share, "Z:name" resolved) instead of dropping it: a second name of the
// same file locally, a rename on the server over SMB, never a second copy. The destination is never
// missing, and a failure leaves destination and keepOldAs as they were. *kept tells whether there
// was a file to keep.
CopyResult CopyFileKeepingOld(const QString& source, const QString& destination, const QString& keepOldAs,
                              const CopyProgress& progress, bool* kept);
// The size and time of last writing of a file, "Z:name" resolved; nullopt when it is not there.
struct FileStamp
{
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> FileStampAt(const QString& path);
// Makes one folder, "Z:name" resolved; true when it is there afterwards.
bool MakeFolderAt(const QString& path);
// The SHA-256 of a file's bytes in lower-case hex and its size, "Z:name" resolved; empty when it
// cannot be read.
QString Sha256OfFile(const QString& path, qint64* size = nullptr);
// Puts everything written to the file system of the folder on disk; false when that fails.
bool SyncFileSystemOf(const QString& folder);

// DeleteFileA: false for a missing file, a folder, or a read-only file (no owner write bit, also
// for root).
bool DeleteFileChecked(const QString& path);

// Deletes the files of the folder part of mask (up to its last "/" or drive colon) whose names
// match the rest (Windows wildcards * and ?, ignoring case; "*.*" matches every file). Returns
// how many were deleted; read-only files stay and are not counted.
int DeleteFilesByMask(const QString& mask);

// Creates the folder and its missing parents, walking from the left. The root "/" plays the part
// of "C:\": see the definition for the mapping. True when no attempted creation failed (a level
// that already exists counts as failed).
bool ForceFolder(const QString& path);

// The local path of `path`: "Z:name" through the installed drive table, other paths unchanged;
// nullopt when a drive path does not resolve or the text is longer than a path may be.
std::optional<QString> resolveDrivePath(const QString& path);

// A file (not a folder) exists at path, "Z:name" resolved.
bool fileExistsAt(const QString& path);

// Windows-style match of a file name against a mask part ("*.*", "*.doc", "Q?.wav"), ignoring case.
bool matchesFileMask(const QString& name, const QString& pattern);

// The owner write bit is clear: what the system saw as the read-only attribute.
bool isReadOnlyFile(const QString& localPath);
