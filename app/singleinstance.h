#pragma once

#include <QString>

// The mark that one copy of the program runs on this computer: an exclusive lock on a file in
// the user's runtime folder, named after the executable. The system releases it when the
// process ends, however it ends.
class SingleInstanceGuard final
{
public:
    enum class Result
    {
        Acquired,
        AlreadyRunning,
        Failed
    };

    explicit SingleInstanceGuard(QString executableFileName, QString folder = QString());
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    Result acquire();
    QString lockFilePath() const;

    // The message the system shows for a result other than Acquired.
    static QString messageFor(Result result, const QString& executableFileName);

private:
    QString m_name;
    QString m_folder;
    int m_fd = -1;
};
