/*
 * Keeps a program to one running copy per folder and file name through an exclusive flock on a
 * lock file. acquire() opens and locks that file, the descriptor it keeps holds the lock, and the
 * destructor gives the lock up by closing it, leaving the file on disk. messageFor() turns the
 * outcome into text for the user.
 */
#include "app/singleinstance.h"

#include <QDir>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

SingleInstanceGuard::SingleInstanceGuard(QString executableFileName, QString folder)
    : m_name(std::move(executableFileName)), m_folder(std::move(folder))
{
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (m_folder.isEmpty())
        m_folder = QDir::tempPath();
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString SingleInstanceGuard::lockFilePath() const
{
    return QDir(m_folder).filePath(m_name + u".lock"_s);
}

SingleInstanceGuard::Result SingleInstanceGuard::acquire()
{
    if (m_fd >= 0)
        return Result::Acquired;
    if (m_name.isEmpty() || m_name.contains(u'/'))
        return Result::Failed;
    const QByteArray path = QFile::encodeName(lockFilePath());
    // Close-on-exec keeps programs started from here from inheriting the descriptor and so holding
    // the lock after this process ends.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Result::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Result::AlreadyRunning : Result::Failed;
    }
    m_fd = fd;
    return Result::Acquired;
}

QString SingleInstanceGuard::messageFor(Result result, const QString& executableFileName)
{
    switch (result) {
    case Result::Acquired:
        return QString();
    case Result::AlreadyRunning:
        return u"Одна копия приложения : \"%1\" - уже работает"_s.arg(executableFileName);
    case Result::Failed:
        break;
    }
    return u"Ошибка выделения памяти"_s;
}
