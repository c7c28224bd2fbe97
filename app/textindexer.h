#pragma once

#include "search/textextract.h"

#include <QObject>
#include <QString>
#include <deque>
#include <memory>

class QTemporaryDir;
class QThread;
class VeltDatabase;

// Keeps the full-text index current from the window's commands. The text of a file is read on a
// thread of its own (a large PDF takes seconds), one file at a time, and written on the window's
// thread through the window's connection. A text that cannot be written now is left to
// `velt-admin index`, which finds every document without an entry.
class TextIndexer final : public QObject
{
    Q_OBJECT
public:
    explicit TextIndexer(VeltDatabase& database, QObject* parent = nullptr);
    ~TextIndexer() override; // waits for the file being read (bounded by the tools' time limit)

    // path: a local file with the document's contents (the chosen file, the working copy).
    void indexDocument(const QString& idThisFull, const QString& path);
    // A document whose file is about to go from here (moved to the common folder): its contents
    // are copied now, and read only when the index holds nothing for it yet.
    void indexMovedDocument(const QString& idThisFull, const QString& path);

    bool idle() const { return !m_thread && m_queue.empty() && m_waiting == 0; }
    // Tests: runs the event loop until every queued text is written, at most timeoutMs.
    bool waitUntilIdle(int timeoutMs);

private:
    struct Job
    {
        QString idThisFull;
        QString path;
        bool onlyIfMissing = false;
        std::shared_ptr<QTemporaryDir> snapshot; // holds the copy read, when there is one
    };
    void startNext();
    void store(const Job& job, const textextract::Result& text);

    VeltDatabase& m_database;
    textextract::Limits m_limits;
    std::deque<Job> m_queue;
    QThread* m_thread = nullptr;
    int m_waiting = 0; // texts read, waiting for a transaction to end
};
