#pragma once

#include "db/statementcache.h"
#include "search/stemming.h"
#include "search/textextract.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

class VeltDatabase;

// The full-text index over the documents' texts (db/fulltextschema.h), the same on both engines:
// velt computes the terms, SQLite keeps them in FTS5 and PostgreSQL in a tsvector with a GIN
// index, and a query is turned into the same terms for either.
namespace fulltext {

// One condition of a query: a word, a quoted phrase (terms in order) or a prefix (the last term
// ends with "*"). Every item of a query must hold.
struct QueryItem
{
    QStringList terms;
    bool prefix = false;
    // A one-word prefix that reaches into an ending ("договора*") also finds its stem ("договор").
    QString stemAlternative;
};

struct Query
{
    QList<QueryItem> items;
    bool isEmpty() const { return items.isEmpty(); }
};

// "договор поставки", "\"акт сверки\"", "догов*". A prefix is looked for as typed, and a word
// prefix also as its own stem.
Query parseQuery(QStringView text, Stemmer& stemmer);
QString fts5Expression(const Query& query);
QString tsqueryExpression(const Query& query);

struct Hit
{
    qint64 docId = 0; // LISTDOC.VELT_ID
    QString idThisFull;
    QString nameDoc;
    QDateTime dateReg;
    int codeGrpPrivate = 0;
    QString idGroup;
    QString idSubGroup;
    int codeTopic = 0;
    QString topicName;
    QString groupName;
    QString subGroupName;
};

// A piece of the text around the first words found; marks are (start, length) in text.
struct Snippet
{
    QString text;
    QList<std::pair<qsizetype, qsizetype>> marks;
};
Snippet makeSnippet(QStringView body, const Query& query, Stemmer& stemmer, int wordsAround = 8);

struct Pending
{
    qint64 docId = 0;
    QString idThisFull;
    QString nameDoc;
    QString nameFile;
    QString netCompReg;
};

class Index final
{
public:
    explicit Index(VeltDatabase& database);
    ~Index();

    // Keeps what was read of a document's original (or that it could not be read) in place of
    // what the index held for it. Throws EDatabaseError.
    void store(qint64 docId, const QString& idThisFull, const textextract::Result& text);
    void remove(qint64 docId);

    // The documents the user may see, as the window's privacy check decides: a private one only
    // for a member of its group. Newest registration first, then by IDTHISFULL.
    QList<Hit> search(const Query& query, const QString& userName, int limit = -1);
    QString body(qint64 docId);

    // Documents without an entry (all of them when everything), in IDTHISFULL order.
    QList<Pending> pending(bool everything);
    // The state of one document's entry: -1 when there is none.
    int state(qint64 docId, QString* note = nullptr);

private:
    bool accessible(int group, const QString& userName, QHash<int, bool>& cache);

    VeltDatabase& m_database;
    Stemmer m_stemmer;
    // PostgreSQL's statements, prepared once and reused (SQLite's are the connection's own).
    StatementCache m_statements;
};

// Text that the database can keep: characters Windows-1251 has no byte for become "?" on both
// engines, so that the snippets agree.
QString storableText(QStringView text);

} // namespace fulltext
