#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <list>
#include <memory>

class QThread;

// The SHA-256 of a kept version, read on a thread of its own: a version is a file that nothing
// writes again, so its digest may come after the write-back that kept it, which then costs a rename
// and no reading of the whole file. `done` runs on the window's thread with the digest (empty when
// the file could not be read) and the size read.
class VersionHasher final : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(const QString& sha256, qint64 size)>;

    explicit VersionHasher(QObject* parent = nullptr);
    // Waits for the threads under way; their results are dropped.
    ~VersionHasher() override;

    // localPath: a path of this computer's file system.
    void hash(const QString& localPath, Done done);
    // Waits for every digest under way and hands each to its `done` (tests, the benchmark).
    void waitForAll();
    int pending() const { return int(m_jobs.size()); }

private:
    struct Job
    {
        QThread* thread = nullptr;
        QString sha256;
        qint64 size = 0;
        Done done;
        bool delivered = false;
    };
    void deliver(const std::shared_ptr<Job>& job);

    std::list<std::shared_ptr<Job>> m_jobs;
};
