#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

class QSqlQuery;
class VeltDatabase;

// The prepared statements of one table component, kept for reuse: a statement is prepared once (on
// PostgreSQL a round trip of its own, and one more to free it) and then only executed with new
// values. The least recently used one is dropped when the cache is full. The connection empties
// every cache before it closes or reconnects, since a statement lives only as long as the session
// that prepared it.
class StatementCache final
{
public:
    explicit StatementCache(VeltDatabase& database, int capacity = 24);
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The query prepared for this text (forward only), its earlier values still bound: the caller
    // binds every placeholder by position. Throws EDatabaseError when the statement cannot be
    // prepared; nothing is kept then.
    QSqlQuery& prepared(const QString& statement);
    // Frees every statement kept; on a server that does not answer it waits at most the
    // connection's statement bound, as dropping the least recently used one does.
    void clear();
    int size() const { return int(m_entries.size()); }

private:
    friend class VeltDatabase;
    struct Entry
    {
        QString statement;
        std::unique_ptr<QSqlQuery> query;
        quint64 used = 0;
    };

    VeltDatabase* m_database;
    int m_capacity;
    quint64 m_clock = 0;
    std::vector<Entry> m_entries;
};
