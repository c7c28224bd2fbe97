#include "rules/registrationstaging.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString kStagingRoot = u".velt-staging"_s;

QByteArray local(const QString& path)
{
    return QFile::encodeName(path);
}

// The staging folder at path, locked for this program; -1 when another program holds it (or it is
// gone).
int lockFolder(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The folder open as fd is still the one at path: a program that cleared it may have removed it
// between its creation and its lock.
bool stillAt(int fd, const QByteArray& path)
{
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Moves the copy onto the name only while nothing holds that name, in one step.
bool renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: link() fails as well when the name exists.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

QList<QByteArray> entriesOf(const QByteArray& folder)
{
    QList<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    return names;
}

} // namespace

RegistrationStaging::RegistrationStaging(QString registrationFolder)
    : m_registrationFolder(std::move(registrationFolder))
{}

RegistrationStaging::~RegistrationStaging()
{
    if (m_lock < 0)
        return;
    for (const QString& name : std::as_const(m_staged))
        ::unlink(local(m_folder + name).constData());
    ::rmdir(local(m_folder).constData());
    ::close(m_lock);
    // The common folder goes when no other program stages in it.
    ::rmdir(local(m_registrationFolder + kStagingRoot).constData());
}

bool RegistrationStaging::open()
{
    const QByteArray root = local(m_registrationFolder + kStagingRoot);
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (::mkdir(root.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        QByteArray folder = root + "/run-XXXXXX";
        if (!::mkdtemp(folder.data())) {
            // Another program removed the common folder meanwhile.
            if (errno == ENOENT)
                continue;
            return false;
        }
        const int fd = lockFolder(folder);
        if (fd >= 0 && stillAt(fd, folder)) {
            m_lock = fd;
            m_folder = QFile::decodeName(folder) + u'/';
            return true;
        }
        if (fd >= 0)
            ::close(fd);
    }
    return false;
}

QString RegistrationStaging::stagedPath(const QString& name)
{
    if (m_lock < 0 && !open())
        return QString();
    m_staged.insert(name);
    return m_folder + name;
}

bool RegistrationStaging::name(const QString& name, bool replace)
{
    if (!m_staged.remove(name))
        return false;
    const QByteArray from = local(m_folder + name);
    const QByteArray to = local(m_registrationFolder + name);
    const bool named = replace ? ::rename(from.constData(), to.constData()) == 0 : renameNoReplace(from, to);
    if (!named)
        ::unlink(from.constData());
    return named;
}

void RegistrationStaging::discard(const QString& name)
{
    if (m_staged.remove(name))
        ::unlink(local(m_folder + name).constData());
}

bool RegistrationNameAvailable(const QString& registrationFolder, const QString& name, bool replace)
{
    struct stat st;
    if (::lstat(local(registrationFolder + name).constData(), &st) != 0)
        return errno == ENOENT;
    // A read-only original counts as protected, as the copy routines have it.
    return replace && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) != 0;
}

int RecoverRegistrationStaging(const QString& registrationFolder,
                               const std::function<std::optional<QSet<QString>>()>& registeredNames)
{
    const QByteArray root = local(registrationFolder + kStagingRoot);
    std::optional<std::optional<QSet<QString>>> registered;
    int named = 0;
    for (const QByteArray& run : entriesOf(root)) {
        const QByteArray folder = root + '/' + run;
        const int fd = lockFolder(folder);
        if (fd < 0)
            continue;
        for (const QByteArray& entry : entriesOf(folder)) {
            const QByteArray from = folder + '/' + entry;
            const QString name = QFile::decodeName(entry);
            if (!registered)
                registered = registeredNames();
            if (!*registered) {
                // Which rows were committed is not known now: the copies wait for the next start.
                ::close(fd);
                return named;
            }
            if ((*registered)->contains(name) && renameNoReplace(from, local(registrationFolder + name)))
                ++named;
            else
                ::unlink(from.constData());
        }
        ::rmdir(folder.constData());
        ::close(fd);
    }
    ::rmdir(root.constData());
    return named;
}
