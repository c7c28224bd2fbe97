/*
 * Runs one thread per file to be hashed and hands each result to its callback once, through
 * deliver, whether the finished signal or waitForAll gets there first.
 */
#include "app/versionhasher.h"

#include "util/__Files.h"

#include <QThread>

VersionHasher::VersionHasher(QObject* parent) : QObject(parent) {}

VersionHasher::~VersionHasher()
{
    for (const std::shared_ptr<Job>& job : m_jobs) {
        job->thread->wait();
        delete job->thread;
    }
}

void VersionHasher::hash(const QString& localPath, Done done)
{
    auto job = std::make_shared<Job>();
    job->done = std::move(done);
    Job* raw = job.get();
    // The raw pointer stays valid: m_jobs holds the job until deliver or the destructor, and both
    // wait for the thread.
    job->thread = QThread::create([raw, localPath] { raw->sha256 = Sha256OfFile(localPath, &raw->size); });
    connect(job->thread, &QThread::finished, this, [this, job] { deliver(job); });
    m_jobs.push_back(job);
    job->thread->start(QThread::LowPriority);
}

void VersionHasher::waitForAll()
{
    while (!m_jobs.empty()) {
        const std::shared_ptr<Job> job = m_jobs.front();
        job->thread->wait();
        deliver(job);
    }
}

void VersionHasher::deliver(const std::shared_ptr<Job>& job)
{
    // After waitForAll the queued finished signal may still arrive.
    if (job->delivered)
        return;
    job->delivered = true;
    m_jobs.remove(job);
    job->thread->wait();
    job->thread->deleteLater();
    if (job->done)
        job->done(job->sha256, job->size);
}
