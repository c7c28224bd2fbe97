#include "util/__Files.h"

#include "util/__Str.h"
#include "util/__Types.h"
#include "util/drivetable.h"
#include "util/platform.h"
#include "util/shareaccess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

bool isDrivePath(const QString& path)
{
    return path.size() >= 2 && DriveTable::driveLetter(path.left(2)).has_value();
}

QByteArray local8(const QString& path)
{
    return QFile::encodeName(path);
}

bool writeAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// A file of at most this size is copied in one read and one write.
constexpr off_t kSmallCopy = 64 * 1024;

// The progress of one long copy, told to the caller's callback, and his request to stop.
class CopyReport final
{
public:
    // Told every this many bytes; a file of at most this size is not reported at all.
    static constexpr qint64 kInterval = 4 * 1024 * 1024;

    explicit CopyReport(const CopyProgress& progress) : m_progress(progress) {}
    void start(qint64 total)
    {
        m_total = total;
        m_done = 0;
        m_next = kInterval;
    }
    // n more bytes are copied. False when the caller asks to stop: the copy then fails.
    bool advance(qint64 n)
    {
        m_done += n;
        if (m_cancelled)
            return false;
        if (!m_progress || m_total <= kInterval || (m_done < m_next && m_done < m_total))
            return true;
        while (m_next <= m_done)
            m_next += kInterval;
        m_cancelled = !m_progress(m_done, m_total);
        return !m_cancelled;
    }
    bool cancelled() const { return m_cancelled; }

private:
    const CopyProgress& m_progress;
    qint64 m_total = 0;
    qint64 m_done = 0;
    qint64 m_next = kInterval;
    bool m_cancelled = false;
};

// What a copy reads: a local file or a file of a remote share, with the attributes the copy keeps.
struct CopyInput
{
    std::function<ssize_t(char*, size_t)> read; // 0 at the end, -1 on failure
    std::function<bool()> rewind;
    struct stat st; // st_mode, st_atim, st_mtim; st_size where sizeKnown
    // Bytes asked for at a time: a remote share answers larger requests with several reads in flight.
    size_t piece = size_t(kSmallCopy);
    bool syncEach = true; // the copy goes on disk before it is named (CopySync::EachFile)
    int fd = -1;          // a large local source: the kernel copies it without the bytes passing through here
    // A local regular file: st_size is its length when it was opened, and a read shorter than asked
    // at or past that length is its end, which spares the read that would return 0.
    bool sizeKnown = false;
    bool overlap = false; // a remote source: the next piece is read while the last one is written
    CopyReport* report = nullptr; // told of the bytes copied, where the caller follows the copy
};

// n more bytes of in are copied; false when the caller asks to stop.
bool reported(const CopyInput& in, qint64 n)
{
    return !in.report || in.report->advance(n);
}

// A large copy that goes on disk before it is named is written to disk stretch by stretch while the
// rest is still being copied: the closing fsync then waits for the last stretch only, not for the
// whole file after it, and the copy never holds more than two stretches of unwritten pages.
constexpr off_t kWriteBehindStretch = 32 * 1024 * 1024;

class WriteBehind final
{
public:
    WriteBehind(int fd, bool on) : m_fd(fd), m_on(on) {}
    bool active() const { return m_on; }

    // n more bytes were written at the end of the copy. False when an earlier stretch could not be
    // written to disk: the copy has failed (that error would not reach the closing fsync any more).
    bool wrote(ssize_t n)
    {
        m_end += n;
        if (!m_on || m_end - m_started < kWriteBehindStretch)
            return true;
        if (::sync_file_range(m_fd, m_started, m_end - m_started, SYNC_FILE_RANGE_WRITE) != 0)
            return leaveToFsync();
        if (m_started > m_waited &&
            ::sync_file_range(m_fd, m_waited, m_started - m_waited,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
            return leaveToFsync();
        m_waited = m_started;
        m_started = m_end;
        return true;
    }

private:
    // A file system that cannot start its writing early leaves it all to the closing fsync.
    bool leaveToFsync()
    {
        m_on = false;
        return errno == ENOSYS || errno == EINVAL || errno == ESPIPE || errno == EOPNOTSUPP;
    }

    int m_fd;
    bool m_on;
    off_t m_end = 0;     // bytes written so far
    off_t m_started = 0; // written up to here, the disk writing started
    off_t m_waited = 0;  // on disk up to here
};

enum class KernelCopy
{
    Done,
    Failed,
    Unsupported // the ordinary reading and writing goes on from where the kernel stopped
};

// Local file to local file inside the kernel (copy_file_range), page cache to page cache.
KernelCopy copyInKernel(int in, int out, WriteBehind& behind, CopyReport* report)
{
    bool copied = false;
    for (;;) {
        // A stretch at a time while the disk writing or the caller follows it; else as much as the
        // kernel takes in one call.
        const size_t ask = behind.active() || report ? size_t(kWriteBehindStretch) : size_t(1) << 30;
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, ask, 0);
        if (n > 0) {
            copied = true;
            if (!behind.wrote(n) || (report && !report->advance(n)))
                return KernelCopy::Failed;
            continue;
        }
        // Nothing at all from the first call: a file whose size the system does not know (/proc)
        // may still have contents, which reading finds.
        if (n == 0)
            return copied ? KernelCopy::Done : KernelCopy::Unsupported;
        if (errno == EINTR)
            continue;
        // Between file systems, or where the system has no such call, the bytes are read and written.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)
            return KernelCopy::Unsupported;
        return KernelCopy::Failed;
    }
}

// Reading a share and writing the local file would otherwise take turns: the network idle while a
// piece is written, the disk while the next one is read. Here a thread writes each piece while the
// next one is read into the other buffer. The first piece, of `size` bytes, is in first.
bool copyOverlapped(const CopyInput& in, int out, WriteBehind& behind, std::unique_ptr<char[]> first, size_t size)
{
    std::unique_ptr<char[]> buffers[2] = {std::move(first), nullptr};
    std::mutex mutex;
    std::condition_variable changed;
    const char* handed = nullptr; // the piece the writer is to write; nullptr when it is free
    ssize_t handedSize = 0;
    bool finished = false, writeFailed = false;
    const auto writePieces = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return handed || finished; });
            if (!handed)
                return;
            const char* data = handed;
            const ssize_t n = handedSize;
            lock.unlock();
            const bool ok = writeAll(out, data, n) && behind.wrote(n);
            lock.lock();
            handed = nullptr;
            writeFailed = !ok;
            changed.notify_all();
            if (!ok)
                return;
        }
    };
    std::optional<std::thread> writer;
    try {
        buffers[1].reset(new char[in.piece]);
        writer.emplace(writePieces);
    } catch (const std::exception&) {
        // No thread or no second buffer to be had: the pieces are written in turn.
        for (ssize_t n = ssize_t(size);;) {
            if (!writeAll(out, buffers[0].get(), n) || !behind.wrote(n) || !reported(in, n))
                return false;
            do
                n = in.read(buffers[0].get(), in.piece);
            while (n < 0 && errno == EINTR);
            if (n <= 0)
                return n == 0;
        }
    }
    bool ok = true;
    ssize_t n = ssize_t(size);
    ssize_t lastHanded = 0; // written once the writer is free again
    for (int k = 0;;) {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !handed || writeFailed; });
            if (writeFailed) {
                ok = false;
                break;
            }
        }
        // The caller is told here, on his own thread, never on the writer's.
        if (!reported(in, std::exchange(lastHanded, 0))) {
            ok = false;
            break;
        }
        {
            std::unique_lock lock(mutex);
            handed = buffers[k].get();
            handedSize = n;
            lastHanded = n;
            changed.notify_all();
        }
        k ^= 1;
        do
            n = in.read(buffers[k].get(), in.piece);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
    }
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !handed || writeFailed; });
        ok = ok && !writeFailed;
        finished = true;
        changed.notify_all();
    }
    writer->join();
    return ok && reported(in, lastHanded);
}

bool copyContents(const CopyInput& in, int out)
{
    WriteBehind behind(out, in.syncEach);
    if (in.fd >= 0) {
        switch (copyInKernel(in.fd, out, behind, in.report)) {
        case KernelCopy::Done:
            return true;
        case KernelCopy::Failed:
            return false;
        case KernelCopy::Unsupported:
            break;
        }
    }
    // A small file is read in one piece of its own size; the buffer is not cleared, since every
    // byte written out was read in first.
    size_t size = in.piece;
    if (in.sizeKnown && in.st.st_size >= 0 && size_t(in.st.st_size) < size)
        size = std::max<size_t>(size_t(in.st.st_size) + 1, 4096);
    std::unique_ptr<char[]> storage(new char[size]);
    char* buffer = storage.get();
    off_t total = 0;
    for (;;) {
        const ssize_t n = in.read(buffer, size);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A file of more than one piece goes on with the next piece read while this one is written.
        if (in.overlap && size_t(n) == size)
            return copyOverlapped(in, out, behind, std::move(storage), size);
        if (!writeAll(out, buffer, n) || !behind.wrote(n) || !reported(in, n))
            return false;
        total += n;
        if (in.sizeKnown && size_t(n) < size && total >= in.st.st_size)
            return true;
    }
}

// Moves the finished temporary onto the destination. With failIfExists the move must not replace a
// file that appeared meanwhile, so it is one atomic step, never a test followed by a rename.
bool placeCopy(const QByteArray& temp, const QByteArray& destination, bool failIfExists)
{
    if (!failIfExists)
        return ::rename(temp.constData(), destination.constData()) == 0;
    if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: link() fails as well when the name exists.
    if (::link(temp.constData(), destination.constData()) != 0)
        return false;
    ::unlink(temp.constData());
    return true;
}

class FileDescriptor final
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// The contents, attributes and time of the source into out, on disk before the copy is named.
bool fillCopy(const CopyInput& in, int out)
{
    const struct stat& srcStat = in.st;
    const timespec times[2] = {srcStat.st_atim, srcStat.st_mtim};
    bool ok = copyContents(in, out);
    // CopyFileA keeps the attributes (read-only included) and the time of last writing.
    ok = ok && ::fchmod(out, srcStat.st_mode & 0777) == 0;
    ok = ok && ::futimens(out, times) == 0;
    return ok && (!in.syncEach || ::fsync(out) == 0);
}

// Gives the unnamed file open as fd the name path; fails with EEXIST when the name exists.
bool linkUnnamed(int fd, const QByteArray& path)
{
    if (::linkat(fd, "", AT_FDCWD, path.constData(), AT_EMPTY_PATH) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    // Without CAP_DAC_READ_SEARCH the file is linked through its /proc entry.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0;
}

// What a replacing copy does with the file it replaces: drops it, or keeps it under another name.
struct KeepOld
{
    QByteArray path; // local; empty: the old file goes
    bool kept = false;
};

// Puts temp in place of destination. A kept old file gets its second name first (a link to the
// same file, so nothing is copied and the destination is never missing); a failure of the rename
// takes that name away again.
bool replaceWith(const QByteArray& temp, const QByteArray& destination, KeepOld* keep)
{
    if (!keep || keep->path.isEmpty())
        return ::rename(temp.constData(), destination.constData()) == 0;
    keep->kept = false;
    if (::link(destination.constData(), keep->path.constData()) == 0) {
        keep->kept = true;
    } else if (errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV || errno == EMLINK) {
        // A file system without second names: the old file is copied aside after all.
        if (!CopyFileChecked(QString::fromLocal8Bit(destination), QString::fromLocal8Bit(keep->path), true) &&
            errno != ENOENT && QFileInfo::exists(QString::fromLocal8Bit(destination)))
            return false;
        keep->kept = QFileInfo::exists(QString::fromLocal8Bit(keep->path));
    } else if (errno != ENOENT) {
        return false;
    }
    if (::rename(temp.constData(), destination.constData()) == 0)
        return true;
    if (keep->kept)
        ::unlink(keep->path.constData());
    keep->kept = false;
    return false;
}

enum class UnnamedCopy
{
    Done,
    Failed,
    Unsupported // no unnamed file can be made or named here: nothing is left, the caller copies anew
};

// The copy is written into an unnamed file of the destination's folder, which vanishes with the
// process if it is killed or the disk fills up, and is named only once it is whole: under the
// destination's name at once with failIfExists, else under a temporary name renamed over the
// destination, so a reader sees the old file or the new one, never a part.
UnnamedCopy copyThroughUnnamedFile(const CopyInput& in, const QByteArray& folder, const QByteArray& destination,
                                   bool failIfExists, KeepOld* keep)
{
    FileDescriptor out(::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? UnnamedCopy::Unsupported
                                                                         : UnnamedCopy::Failed;
    if (!fillCopy(in, out.get()))
        return UnnamedCopy::Failed;
    if (failIfExists) {
        if (linkUnnamed(out.get(), destination))
            return UnnamedCopy::Done;
        return errno == EEXIST ? UnnamedCopy::Failed : UnnamedCopy::Unsupported;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        QByteArray temp = folder + "/.velt-copy-XXXXXX";
        // A fresh name that nobody holds: mkstemp makes it, the unnamed file takes its place.
        FileDescriptor probe(::mkostemp(temp.data(), O_CLOEXEC));
        if (probe.get() < 0)
            return UnnamedCopy::Failed;
        ::unlink(temp.constData());
        if (!linkUnnamed(out.get(), temp)) {
            if (errno == EEXIST)
                continue;
            // No way to name an unnamed file here (no /proc): the named temporary does it.
            return UnnamedCopy::Unsupported;
        }
        if (replaceWith(temp, destination, keep))
            return UnnamedCopy::Done;
        ::unlink(temp.constData());
        return UnnamedCopy::Failed;
    }
    return UnnamedCopy::Failed;
}

// Samba's "map readonly" reads the DOS read-only attribute as a clear owner write bit. The bit, not
// access(2), so that root sees the same read-only files as everybody else. A link has no attribute
// of its own.
bool isReadOnlyMode(mode_t mode)
{
    return !S_ISLNK(mode) && (mode & S_IWUSR) == 0;
}

bool matchFrom(QStringView name, QStringView pattern)
{
    // Iterative glob with one backtrack point for the last "*": linear enough for file names.
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// "Z:name" on a drive connected to a remote share (SMB); nullopt for every other path.
std::optional<DriveTable::RemoteFile> remoteFileOf(const QString& path)
{
    if (path.size() > kMaxPathLength || !isDrivePath(path))
        return std::nullopt;
    const DriveTable* drives = platformDrives();
    if (!drives)
        return std::nullopt;
    return drives->resolveRemote(path);
}

CopyInput localInput(int fd, const struct stat& st)
{
    CopyInput in{[fd](char* buffer, size_t size) { return ::read(fd, buffer, size); },
                 [fd] { return ::lseek(fd, 0, SEEK_SET) == 0; }, st};
    in.sizeKnown = S_ISREG(st.st_mode) && st.st_size > 0;
    // A large file is read ahead further, as the system's own copy tool asks, and copied by the
    // kernel. Small files keep the plain reading and writing, the fewest system calls for them.
    if (st.st_size >= kWriteBehindStretch) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        in.fd = fd;
    }
    return in;
}

// Writes in into the local file dst (the local half of a copy from or to a share, and every local
// copy): never half-written, failIfExists atomic.
bool copyToLocal(const CopyInput& in, const QString& to, bool failIfExists, KeepOld* keep = nullptr)
{
    const QByteArray dst = local8(to);
    const QByteArray folder = local8(QFileInfo(to).absolutePath());
    switch (copyThroughUnnamedFile(in, folder, dst, failIfExists, keep)) {
    case UnnamedCopy::Done:
        return true;
    case UnnamedCopy::Failed:
        return false;
    case UnnamedCopy::Unsupported:
        break;
    }
    if (!in.rewind())
        return false;
    if (in.report)
        in.report->start(in.st.st_size);

    QByteArray temp = folder + "/.velt-copy-XXXXXX";
    FileDescriptor out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0)
        return false;
    bool ok = fillCopy(in, out.get());
    ok = out.close() && ok;
    ok = ok && (keep && !keep->path.isEmpty() ? replaceWith(temp, dst, keep) : placeCopy(temp, dst, failIfExists));
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}

// The copy into a local file, the replaced one kept under keepOldAs (a local path) when asked.
bool copyToLocalKeeping(const CopyInput& in, const QString& to, bool failIfExists,
                        const QString* keepOldAs, bool* kept)
{
    if (!keepOldAs)
        return copyToLocal(in, to, failIfExists);
    const std::optional<QString> keepPath = resolveDrivePath(*keepOldAs);
    if (!keepPath || keepPath->isEmpty() || remoteFileOf(*keepOldAs))
        return false;
    KeepOld keep{local8(*keepPath)};
    const bool ok = copyToLocal(in, to, false, &keep);
    if (kept)
        *kept = ok && keep.kept;
    return ok;
}


// A local destination may be written: not a folder, not read-only, not there with failIfExists.
// sameFile tells whether an existing destination is the source itself.
bool mayWriteLocal(const QString& to, bool failIfExists, const std::function<bool(const struct stat&)>& sameFile)
{
    struct stat dstStat;
    if (::stat(local8(to).constData(), &dstStat) != 0)
        return true;
    if (failIfExists || S_ISDIR(dstStat.st_mode) || isReadOnlyMode(dstStat.st_mode))
        return false;
    return !sameFile(dstStat);
}

// A copy of which one side or both lie on a remote share.
bool copyWithShare(const QString& source, const QString& destination, bool failIfExists,
                   const std::optional<DriveTable::RemoteFile>& remoteFrom,
                   const std::optional<DriveTable::RemoteFile>& remoteTo, CopyReport* report,
                   const QString* keepOldAs, bool* kept)
{
    if ((remoteFrom && remoteFrom->name.isEmpty()) || (remoteTo && remoteTo->name.isEmpty()))
        return false;
    // The same file of one share under two spellings of its name (letter case: shares ignore it).
    if (remoteFrom && remoteTo && remoteFrom->access == remoteTo->access &&
        remoteFrom->name.compare(remoteTo->name, Qt::CaseInsensitive) == 0)
        return false;

    std::unique_ptr<ShareAccess::Reader> reader;
    std::optional<FileDescriptor> localIn;
    CopyInput in;
    if (remoteFrom) {
        ShareAccess::FileState state;
        reader = remoteFrom->access->openForReading(remoteFrom->name, &state);
        if (!reader || state.isFolder)
            return false;
        ShareAccess::Reader* r = reader.get();
        in.read = [r](char* buffer, size_t size) { return ssize_t(r->read(buffer, qint64(size))); };
        in.rewind = [r] { return r->rewind(); };
        in.st = {};
        in.st.st_mode = S_IFREG | (state.readOnly ? 0444 : 0644);
        in.st.st_atim = state.modified;
        in.st.st_mtim = state.modified;
        in.st.st_size = off_t(state.size);
        in.piece = 4 * 1024 * 1024;
        in.overlap = true;
    } else {
        const std::optional<QString> from = resolveDrivePath(source);
        if (!from || from->isEmpty())
            return false;
        localIn.emplace(::open(local8(*from).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (localIn->get() < 0)
            return false;
        struct stat srcStat;
        if (::fstat(localIn->get(), &srcStat) != 0 || !S_ISREG(srcStat.st_mode))
            return false;
        in = localInput(localIn->get(), srcStat);
    }
    in.report = report;
    if (report)
        report->start(in.st.st_size);

    if (remoteTo) {
        ShareAccess::FileState attributes;
        attributes.readOnly = isReadOnlyMode(in.st.st_mode);
        attributes.modified = in.st.st_mtim;
        // The piece read before is written when the next one is asked for: the caller is told of
        // it then, and a stop between two pieces leaves the share as it was.
        qint64 lastRead = 0;
        const auto read = [&in, &lastRead](char* buffer, qint64 size) {
            if (!reported(in, std::exchange(lastRead, 0)))
                return qint64(-1);
            for (;;) {
                const ssize_t n = in.read(buffer, size_t(size));
                if (n < 0 && errno == EINTR)
                    continue;
                lastRead = std::max<qint64>(n, 0);
                return qint64(n);
            }
        };
        QString keepName;
        if (keepOldAs) {
            // Kept on the same share, where a rename does it.
            const std::optional<DriveTable::RemoteFile> keep = remoteFileOf(*keepOldAs);
            if (!keep || keep->access != remoteTo->access || keep->name.isEmpty())
                return false;
            keepName = keep->name;
        }
        return remoteTo->access->writeFile(remoteTo->name, read, attributes, failIfExists, keepName, kept);
    }
    const std::optional<QString> to = resolveDrivePath(destination);
    if (!to || to->isEmpty())
        return false;
    // A remote source is never the same file as a local destination.
    if (!mayWriteLocal(*to, failIfExists, [](const struct stat&) { return false; }))
        return false;
    return copyToLocalKeeping(in, *to, failIfExists, keepOldAs, kept);
}

} // namespace

std::optional<QString> resolveDrivePath(const QString& path)
{
    if (path.size() > kMaxPathLength)
        return std::nullopt;
    if (!isDrivePath(path))
        return path;
    const DriveTable* drives = platformDrives();
    if (!drives)
        return std::nullopt;
    return drives->resolvePath(path);
}

bool fileExistsAt(const QString& path)
{
    if (const std::optional<DriveTable::RemoteFile> remote = remoteFileOf(path)) {
        if (remote->name.isEmpty())
            return false;
        const std::optional<ShareAccess::FileState> state = remote->access->stat(remote->name);
        return state && !state->isFolder;
    }
    const std::optional<QString> local = resolveDrivePath(path);
    return local && !local->isEmpty() && QFileInfo(*local).isFile();
}

bool isReadOnlyFile(const QString& localPath)
{
    if (const std::optional<DriveTable::RemoteFile> remote = remoteFileOf(localPath)) {
        if (remote->name.isEmpty())
            return false;
        const std::optional<ShareAccess::FileState> state = remote->access->stat(remote->name);
        return state && !state->isFolder && state->readOnly;
    }
    struct stat st;
    return ::lstat(local8(localPath).constData(), &st) == 0 && isReadOnlyMode(st.st_mode);
}

bool matchesFileMask(const QString& name, const QString& pattern)
{
    if (name.isEmpty() || pattern.isEmpty())
        return false;
    if (matchFrom(name, pattern))
        return true;
    // Windows: "name.*" also matches a name without an extension ("*.*" matches every file), and
    // "name." matches only names without one.
    if (pattern.endsWith(".*"_L1))
        return !name.contains(u'.') && matchFrom(name, QStringView(pattern).chopped(2));
    if (pattern.endsWith(u'.') && pattern.size() > 1)
        return !name.contains(u'.') && matchFrom(name, QStringView(pattern).chopped(1));
    return false;
}

bool CopyFileChecked(const QString& source, const QString& destination, bool failIfExists)
{
    return CopyFileChecked(source, destination, failIfExists, CopySync::EachFile);
}

// Every copy; report, where given, follows it.
static bool copyFile(const QString& source, const QString& destination, bool failIfExists, CopySync sync,
                     CopyReport* report, const QString* keepOldAs = nullptr, bool* kept = nullptr)
{
    if (source.size() > kMaxPathLength || destination.size() > kMaxPathLength)
        return false;
    if (UpperCasedCyr(TrimmedBlanks(source)) == UpperCasedCyr(TrimmedBlanks(destination)))
        return false;
    const std::optional<DriveTable::RemoteFile> remoteFrom = remoteFileOf(source);
    const std::optional<DriveTable::RemoteFile> remoteTo = remoteFileOf(destination);
    if (remoteFrom || remoteTo)
        return copyWithShare(source, destination, failIfExists, remoteFrom, remoteTo, report, keepOldAs, kept);
    const std::optional<QString> from = resolveDrivePath(source);
    const std::optional<QString> to = resolveDrivePath(destination);
    if (!from || !to || from->isEmpty() || to->isEmpty())
        return false;

    // O_NONBLOCK: a FIFO in place of the source must not hang the window; regular files ignore it.
    FileDescriptor in(::open(local8(*from).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0)
        return false;
    struct stat srcStat;
    if (::fstat(in.get(), &srcStat) != 0 || !S_ISREG(srcStat.st_mode))
        return false;
    // The same file under another spelling (a link, "./"): Windows refuses a copy onto itself.
    const auto sameFile = [&srcStat](const struct stat& dstStat) {
        return dstStat.st_dev == srcStat.st_dev && dstStat.st_ino == srcStat.st_ino;
    };
    // With failIfExists the naming of the copy refuses an existing name by itself (linkat, or
    // renameat2 without replacing); for a small file, copying it costs less than looking first.
    const bool small = srcStat.st_size <= kSmallCopy;
    if (!(failIfExists && small) && !mayWriteLocal(*to, failIfExists, sameFile))
        return false;
    CopyInput input = localInput(in.get(), srcStat);
    input.syncEach = sync == CopySync::EachFile;
    input.report = report;
    if (report)
        report->start(srcStat.st_size);
    return copyToLocalKeeping(input, *to, failIfExists, keepOldAs, kept);
}

bool CopyFileChecked(const QString& source, const QString& destination, bool failIfExists, CopySync sync)
{
    return copyFile(source, destination, failIfExists, sync, nullptr);
}

CopyResult CopyFileChecked(const QString& source, const QString& destination, bool failIfExists,
                           const CopyProgress& progress)
{
    return CopyFileChecked(source, destination, failIfExists, CopySync::EachFile, progress);
}

CopyResult CopyFileChecked(const QString& source, const QString& destination, bool failIfExists, CopySync sync,
                           const CopyProgress& progress)
{
    CopyReport report(progress);
    if (copyFile(source, destination, failIfExists, sync, &report))
        return CopyResult::Done;
    return report.cancelled() ? CopyResult::Cancelled : CopyResult::Failed;
}

CopyResult CopyFileKeepingOld(const QString& source, const QString& destination, const QString& keepOldAs,
                              const CopyProgress& progress, bool* kept)
{
    if (kept)
        *kept = false;
    if (keepOldAs.size() > kMaxPathLength)
        return CopyResult::Failed;
    CopyReport report(progress);
    if (copyFile(source, destination, false, CopySync::EachFile, &report, &keepOldAs, kept))
        return CopyResult::Done;
    return report.cancelled() ? CopyResult::Cancelled : CopyResult::Failed;
}

std::optional<FileStamp> FileStampAt(const QString& path)
{
    if (const std::optional<DriveTable::RemoteFile> remote = remoteFileOf(path)) {
        if (remote->name.isEmpty())
            return std::nullopt;
        const std::optional<ShareAccess::FileState> state = remote->access->stat(remote->name);
        if (!state || state->isFolder)
            return std::nullopt;
        return FileStamp{state->size, qint64(state->modified.tv_sec) * 1000000000 + state->modified.tv_nsec};
    }
    const std::optional<QString> local = resolveDrivePath(path);
    struct stat st;
    if (!local || local->isEmpty() || ::stat(local8(*local).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileStamp{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool MakeFolderAt(const QString& path)
{
    if (const std::optional<DriveTable::RemoteFile> remote = remoteFileOf(path))
        return !remote->name.isEmpty() && remote->access->makeFolder(remote->name);
    const std::optional<QString> local = resolveDrivePath(path);
    if (!local || local->isEmpty())
        return false;
    return ::mkdir(local8(*local).constData(), 0777) == 0 || QFileInfo(*local).isDir();
}

QString Sha256OfFile(const QString& path, qint64* size)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 total = 0;
    constexpr qint64 kPiece = 4 * 1024 * 1024;
    std::unique_ptr<char[]> buffer(new char[kPiece]);
    if (const std::optional<DriveTable::RemoteFile> remote = remoteFileOf(path)) {
        if (remote->name.isEmpty())
            return {};
        ShareAccess::FileState state;
        const std::unique_ptr<ShareAccess::Reader> reader = remote->access->openForReading(remote->name, &state);
        if (!reader || state.isFolder)
            return {};
        for (;;) {
            const qint64 n = reader->read(buffer.get(), kPiece);
            if (n < 0)
                return {};
            if (n == 0)
                break;
            hash.addData(QByteArrayView(buffer.get(), n));
            total += n;
        }
    } else {
        const std::optional<QString> local = resolveDrivePath(path);
        if (!local || local->isEmpty())
            return {};
        FileDescriptor fd(::open(local8(*local).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        struct stat st;
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return {};
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer.get(), size_t(kPiece));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return {};
            if (n == 0)
                break;
            hash.addData(QByteArrayView(buffer.get(), n));
            total += n;
        }
    }
    if (size)
        *size = total;
    return QString::fromLatin1(hash.result().toHex());
}

bool SyncFileSystemOf(const QString& folder)
{
    FileDescriptor fd(::open(local8(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && ::syncfs(fd.get()) == 0;
}

bool DeleteFileChecked(const QString& path)
{
    if (const std::optional<DriveTable::RemoteFile> remote = remoteFileOf(path))
        return !remote->name.isEmpty() && remote->access->removeFile(remote->name);
    const std::optional<QString> local = resolveDrivePath(path);
    if (!local || local->isEmpty())
        return false;
    const QByteArray name = local8(*local);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    if (isReadOnlyMode(st.st_mode))
        return false;
    return ::unlink(name.constData()) == 0;
}

int DeleteFilesByMask(const QString& mask)
{
    if (mask.size() > kMaxPathLength)
        return 0;
    qsizetype cut = mask.lastIndexOf(u'/') + 1;
    if (cut == 0 && isDrivePath(mask))
        cut = 2;
    const QString folderPart = mask.left(cut);
    const QString pattern = mask.mid(cut);
    if (pattern.isEmpty())
        return 0;

    if (const std::optional<DriveTable::RemoteFile> remote = remoteFileOf(folderPart)) {
        const QString folder = remote->name.isEmpty() ? QString() : remote->name + u'/';
        const std::optional<QStringList> names = remote->access->fileNames(folder);
        int deleted = 0;
        for (const QString& name : names.value_or(QStringList()))
            if (matchesFileMask(name, pattern) && remote->access->removeFile(folder + name))
                ++deleted;
        return deleted;
    }
    QString folder;
    if (!folderPart.isEmpty()) {
        const std::optional<QString> local = resolveDrivePath(folderPart);
        if (!local)
            return 0;
        folder = *local;
    }
    const QDir dir(folder.isEmpty() ? u"."_s : folder);
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';

    int deleted = 0;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!matchesFileMask(name, pattern))
            continue;
        // Local already: an entry named like "Z:x" must not be read as a drive path.
        const QByteArray bytes = local8(folder.isEmpty() ? u"./"_s + name : folder + name);
        struct stat st;
        if (::lstat(bytes.constData(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (isReadOnlyMode(st.st_mode))
            continue;
        if (::unlink(bytes.constData()) == 0)
            ++deleted;
    }
    return deleted;
}

// The walk of the system on "/" paths. The system skipped every prefix of 3 characters or fewer,
// which are "C:" and "C:\" in its paths; here the only level that is never created is the root
// "/", which plays the part of "C:\". So "/a/b/" creates /a, then /a/b. An empty level ends the
// walk as before: a path starting "//" (like "\\server") creates nothing, "/a//b" stops after /a.
bool ForceFolder(const QString& path)
{
    if (path.size() > kMaxPathLength)
        return false;
    QStringList levels = path.split(u'/');
    if (path.endsWith(u'/'))
        levels.removeLast();

    QString prefix;
    bool ok = true;
    for (qsizetype i = 0; i < levels.size(); ++i) {
        const QString& level = levels.at(i);
        if (level.isEmpty()) {
            if (i == 0) {
                prefix = u"/"_s;
                continue;
            }
            break;
        }
        if (prefix.isEmpty())
            prefix = level;
        else if (prefix.endsWith(u'/'))
            prefix += level;
        else
            prefix += u'/' + level;
        if (::mkdir(local8(prefix).constData(), 0777) != 0)
            ok = false;
    }
    return ok;
}
