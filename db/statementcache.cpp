/*
 * Looks statements up by their exact text and prepares those it lacks. The cache attaches itself
 * to the connection, and a null m_database means that it is closed.
 */
#include "db/statementcache.h"

#include "db/connection.h"
#include "db/errors.h"

#include <QSqlQuery>
#include <algorithm>

using namespace Qt::StringLiterals;

StatementCache::StatementCache(VeltDatabase& database, int capacity)
    : m_database(&database), m_capacity(std::max(1, capacity))
{
    m_database->attachCache(this);
}

StatementCache::~StatementCache()
{
    // Clears while still attached, so the statements are freed through the connection.
    clear();
    if (m_database)
        m_database->detachCache(this);
}

QSqlQuery& StatementCache::prepared(const QString& statement)
{
    if (!m_database)
        throw EDatabaseError(u"Соединение с базой данных уже закрыто"_s);
    ++m_clock;
    for (Entry& entry : m_entries) {
        if (entry.statement == statement) {
            entry.used = m_clock;
            return *entry.query;
        }
    }
    // Prepared before anything is dropped, so a failure leaves the cache as it was.
    auto query = std::make_unique<QSqlQuery>(m_database->sql());
    query->setForwardOnly(true);
    m_database->prepare(*query, statement);
    if (int(m_entries.size()) >= m_capacity) {
        // The lowest m_clock stamp is the longest unused. At a capacity of 24 the 25th text drops
        // it, and references to that query end.
        const auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                                             [](const Entry& a, const Entry& b) { return a.used < b.used; });
        m_database->freeStatements([&] { m_entries.erase(oldest); });
    }
    m_entries.push_back({statement, std::move(query), m_clock});
    return *m_entries.back().query;
}

void StatementCache::clear()
{
    if (m_database && !m_entries.empty())
        m_database->freeStatements([this] { m_entries.clear(); });
    else
        m_entries.clear();
}
