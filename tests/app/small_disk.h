#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velt_test {

// A file system of its own of a few pages, mounted for one test (a tmpfs): a full disk without
// filling the real one. Mounting needs root, as the tests run; where it cannot be mounted, error()
// says why and the test is to fail with it.
class SmallDisk final
{
public:
    explicit SmallDisk(const QString& mountPoint, qint64 bytes = 1 << 20) : m_path(mountPoint)
    {
        if (!QDir().mkpath(m_path)) {
            m_error = QStringLiteral("cannot create the mount point ") + m_path;
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
        if (::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, options.constData()) != 0) {
            m_error = QStringLiteral("cannot mount a tmpfs of %1 bytes at %2: %3 (the full-disk tests need root)")
                          .arg(bytes)
                          .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    QString path() const { return m_path; }

    // Takes all the room left with a file of its own, then gives `spare` bytes of it back (whole
    // pages). False when that fails.
    bool fill(qint64 spare = 0)
    {
        const QByteArray name = QFile::encodeName(m_path + QStringLiteral("/filler"));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const QByteArray page(4096, 'f');
        while (::write(fd, page.constData(), size_t(page.size())) > 0) {
        }
        const bool full = errno == ENOSPC;
        const off_t size = ::lseek(fd, 0, SEEK_END);
        const off_t pages = (spare + page.size() - 1) / page.size();
        const bool given = size >= pages * page.size() && ::ftruncate(fd, size - pages * page.size()) == 0;
        return ::close(fd) == 0 && full && given;
    }

private:
    QString m_path;
    QString m_error;
    bool m_mounted = false;
};

// Root passes every permission check of the files; while this stands, the calling thread keeps to
// the permission bits as the owner of its files does, so that a folder of mode 555 refuses it a new
// file. The capabilities stay permitted and come back at the end.
class OwnerPermissionsOnly final
{
public:
    OwnerPermissionsOnly()
    {
        if (::syscall(SYS_capget, &m_header, m_was) != 0)
            return;
        __user_cap_data_struct without[2] = {m_was[0], m_was[1]};
        without[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = ::syscall(SYS_capset, &m_header, without) == 0;
    }
    ~OwnerPermissionsOnly()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_was);
    }
    OwnerPermissionsOnly(const OwnerPermissionsOnly&) = delete;
    OwnerPermissionsOnly& operator=(const OwnerPermissionsOnly&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_was[2]{};
    bool m_dropped = false;
};

} // namespace velt_test
