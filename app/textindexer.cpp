/*
 * Takes a file path for a document, extracts the text on a worker thread and writes it to the
 * full-text index on the thread that owns this object. Both entry points push a job, and startNext
 * takes the next one when the worker's finished signal has been handled. A job passes from the
 * queue to the thread, then to store, which may park it on a timer while the database cannot take
 * it. The queue, m_thread and m_waiting are touched on the owner's thread only, so they need no
 * lock.
 */
#include "app/textindexer.h"

#include "db/connection.h"
#include "db/errors.h"
#include "search/fulltext.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// A command's file is read while the user goes on working; a closing window waits at most this.
constexpr int kWindowToolTimeoutMs = 10000;
constexpr int kRetryMs = 200;
} // namespace

TextIndexer::TextIndexer(VeltDatabase& database, QObject* parent) : QObject(parent), m_database(database)
{
    m_limits.timeoutMs = kWindowToolTimeoutMs;
}

// Jobs still queued and a result not yet stored are dropped; only the running thread is waited
// for.
TextIndexer::~TextIndexer()
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void TextIndexer::indexDocument(const QString& idThisFull, const QString& path)
{
    m_queue.push_back({idThisFull, path, false, nullptr});
    if (!m_thread)
        startNext();
}

void TextIndexer::indexMovedDocument(const QString& idThisFull, const QString& path)
{
    try {
        QSqlQuery query(m_database.sql());
        m_database.prepare(query, u"SELECT t.DOCID FROM DOCTEXT t JOIN LISTDOC d ON d.VELT_ID = t.DOCID "
                                  "WHERE d.IDTHISFULL = ?"_s);
        query.addBindValue(idThisFull);
        m_database.execute(query);
        if (query.next())
            return; // its text is in the index already and does not change with the move
    } catch (const EDatabaseError&) {
        return;
    }
    // Each copy of the job shares the folder, so it lasts through queue, reading and retries and
    // goes with the last copy.
    auto snapshot = std::make_shared<QTemporaryDir>();
    const QString copy = snapshot->filePath(QFileInfo(path).fileName());
    if (!snapshot->isValid() || !QFile::copy(path, copy))
        return;
    m_queue.push_back({idThisFull, copy, true, snapshot});
    if (!m_thread)
        startNext();
}

void TextIndexer::startNext()
{
    if (m_queue.empty())
        return;
    const Job job = m_queue.front();
    m_queue.pop_front();
    auto result = std::make_shared<textextract::Result>();
    const textextract::Limits limits = m_limits;
    // The worker holds its own copies of job and limits; result is read here only after the thread
    // has finished.
    m_thread = QThread::create([result, job, limits] { *result = textextract::extract(job.path, limits); });
    connect(m_thread, &QThread::finished, this, [this, job, result] {
        m_thread->deleteLater();
        // Until this runs m_thread stays set, which keeps a second reader from starting.
        m_thread = nullptr;
        store(job, *result);
        startNext();
    });
    m_thread->start(QThread::LowPriority);
}

void TextIndexer::store(const Job& job, const textextract::Result& text)
{
    // Not inside a command's transaction: the text waits for it to end.
    if (m_database.inTransaction() || !m_database.isOpen()) {
        // A parked text is in neither the queue nor the thread; this count keeps idle() false
        // meanwhile.
        ++m_waiting;
        QTimer::singleShot(kRetryMs, this, [this, job, text] {
            --m_waiting;
            if (m_database.isOpen())
                store(job, text);
        });
        return;
    }
    try {
        QSqlQuery query(m_database.sql());
        m_database.prepare(query, u"SELECT VELT_ID FROM LISTDOC WHERE IDTHISFULL = ?"_s);
        query.addBindValue(job.idThisFull);
        m_database.execute(query);
        if (!query.next())
            return; // deleted meanwhile
        const qint64 docId = query.value(0).toLongLong();
        query.finish();
        fulltext::Index index(m_database);
        // Asked again because an entry may have appeared since the job was queued.
        if (job.onlyIfMissing && index.state(docId) >= 0)
            return;
        index.store(docId, job.idThisFull, text);
    } catch (const EDatabaseError&) {
        // The document stays without an entry; velt-admin index reads it.
    }
}

bool TextIndexer::waitUntilIdle(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The finished handler and the retry timers need this thread's event loop, so a plain sleep
    // would never reach idle.
    while (!idle() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return idle();
}
