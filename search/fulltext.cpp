/*
 * Keeps a searchable copy of document texts in the database and answers queries on it, with SQLite
 * FTS5 or PostgreSQL tsvector behind the same interface. store() makes a text storable, reduces it
 * to terms with the stemmer and writes body and terms; parseQuery() reduces a query with the same
 * stemmer, so both sides meet on equal terms. search() turns the parsed query into the engine's
 * own syntax, drops private documents the user may not see, then sorts and cuts the list.
 * makeSnippet() matches the query again, on the stored body, to find the words to mark.
 */
#include "search/fulltext.h"

#include "db/connection.h"
#include "db/fulltextschema.h"
#include "db/sqlitequery.h"
#include "util/__Str.h"
#include "util/win1251.h"

#include <QMap>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace fulltext {

namespace {

// PostgreSQL keeps word positions up to this one and at most this many positions a term.
constexpr int kMaxPosition = 16383;
constexpr int kMaxPositionsPerTerm = 256;
// A tsvector holds less than 1 MB: its lexemes' bytes, 4 bytes an entry and 2 a position.
constexpr qsizetype kMaxTsvectorBytes = 1000000;

// The terms of a text as far as a tsvector can hold them, on both engines alike, so that they find
// the same documents; true when some were left out.
bool fitTerms(QStringList& terms)
{
    // Counts the stored positions of each term met so far; bytes is the running estimate of the
    // vector's size. "акт" twice costs 6 bytes of UTF-8 and 4 for the entry, then 2 for each
    // position: 14.
    QHash<QString, int> positions;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < terms.size(); ++i) {
        const QString& term = terms.at(i);
        auto it = positions.find(term);
        if (it == positions.end()) {
            bytes += term.toUtf8().size() + 4;
            it = positions.insert(term, 0);
        }
        // The same limits as in tsvectorLiteral(), with positions counted from 1: an occurrence
        // beyond them is not written out and so costs nothing.
        if (i + 1 <= kMaxPosition && *it < kMaxPositionsPerTerm) {
            ++*it;
            bytes += 2;
        }
        // The term that crosses the limit goes together with all after it, so what remains is an
        // unbroken beginning of the text and phrases in it still match.
        if (bytes > kMaxTsvectorBytes) {
            terms.resize(i);
            return true;
        }
    }
    return false;
}

bool isSqlite(const VeltDatabase& database)
{
    return database.backend() == InstallationSettings::Backend::SQLite;
}

QString quoted(const QString& term, QChar quote)
{
    return quote + term + quote; // terms are letters and digits only (Stemmer::words)
}

// The tsvector of the terms written out, so that no parser of the server splits or changes them.
QString tsvectorLiteral(const QStringList& terms)
{
    // Each term is written once with all its positions: the terms a, b, a become 'a':1,3 'b':2. A
    // term that occurs only beyond the last position is still written, without positions, so a
    // query for that word alone can find it.
    QMap<QString, QList<int>> positions;
    for (int i = 0; i < terms.size(); ++i) {
        QList<int>& list = positions[terms.at(i)];
        if (i + 1 <= kMaxPosition && list.size() < kMaxPositionsPerTerm)
            list << i + 1;
    }
    QString out;
    out.reserve(terms.size() * 10);
    for (auto it = positions.cbegin(); it != positions.cend(); ++it) {
        if (!out.isEmpty())
            out += u' ';
        out += quoted(it.key(), u'\'');
        for (int p = 0; p < it.value().size(); ++p)
            out += (p == 0 ? u':' : u',') + QString::number(it.value().at(p));
    }
    return out;
}

// SQLite keeps the fixed form yyyy-MM-ddTHH:mm:ss[.zzz]; read by hand, as its bytes, it costs a
// search of twenty documents nothing.
QDateTime dateOfText(QByteArrayView text)
{
    // Reads n digits from at as a number, or gives -1 when one of them is no digit or lies past
    // the end.
    auto digits = [&text](qsizetype at, qsizetype n) {
        int v = 0;
        for (qsizetype i = at; i < at + n; ++i) {
            if (i >= text.size() || text.at(i) < '0' || text.at(i) > '9')
                return -1;
            v = v * 10 + (text.at(i) - '0');
        }
        return v;
    };
    if (text.size() >= 19 && text.at(4) == '-' && text.at(10) == 'T') {
        const QDate date(digits(0, 4), digits(5, 2), digits(8, 2));
        // Milliseconds count only when all three digits are there, as in
        // "2024-05-17T09:30:00.250", which is 23 characters long.
        const QTime time(digits(11, 2), digits(14, 2), digits(17, 2),
                         text.size() >= 23 && text.at(19) == '.' ? digits(20, 3) : 0);
        if (date.isValid() && time.isValid())
            return QDateTime(date, time);
    }
    // Text in another form, such as a date alone, goes through Qt's slower ISO parser; what that
    // cannot read either comes back as an invalid moment.
    const QString whole = QString::fromUtf8(text);
    QDateTime moment = QDateTime::fromString(whole, Qt::ISODateWithMs);
    if (!moment.isValid())
        moment = QDateTime::fromString(whole, Qt::ISODate);
    return moment;
}

// Takes a driver's value whether it arrives as text or as a date; null gives an invalid moment.
QDateTime dateOf(const QVariant& value)
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QString)
        return dateOfText(value.toString().toUtf8());
    return value.toDateTime();
}

bool termMatches(const QString& term, const QString& wanted, bool prefix)
{
    return prefix ? term.startsWith(wanted) : term == wanted;
}

} // namespace

// Replaces what the register's Windows-1251 cannot hold with "?", and NUL with a space. A
// surrogate pair is one character to the reader and becomes a single "?", so the result can be
// shorter than the input and offsets into the original text do not apply to it.
QString storableText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += u'?';
            ++i;
        } else if (c == QChar(u'\0')) {
            out += u' ';
        } else if (win1251::byteOf(c) < 0) {
            out += u'?';
        } else {
            out += c;
        }
    }
    return out;
}

// Splits a query into items that must all match: a quoted phrase, or a run of characters up to a
// blank or a quote. For example, договор "акт сверки"* gives two items, the word and a phrase of
// two terms whose last term is a prefix.
Query parseQuery(QStringView text, Stemmer& stemmer)
{
    Query query;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (text.at(i) == u'"') {
            const qsizetype close = text.indexOf(u'"', i + 1);
            // A quote that is never closed reaches to the end of the query. i then becomes n + 1,
            // which is why the test for the star checks i < n first.
            const qsizetype end = close < 0 ? n : close;
            QueryItem item;
            item.terms = stemmer.terms(text.sliced(i + 1, end - i - 1));
            i = end + 1;
            if (i < n && text.at(i) == u'*') {
                item.prefix = true;
                ++i;
            }
            // Quotes with no word between them add no item; a query made only of such parts stays
            // empty, and search() finds nothing for it.
            if (!item.terms.isEmpty())
                query.items << item;
            continue;
        }
        if (text.at(i).isSpace()) {
            ++i;
            continue;
        }
        // A quote ends the run even without a blank before it, so a word typed right against a
        // phrase becomes an item of its own.
        qsizetype end = i;
        while (end < n && !text.at(end).isSpace() && text.at(end) != u'"')
            ++end;
        const QStringView chunk = text.sliced(i, end - i);
        i = end;
        const bool prefix = chunk.endsWith(u'*');
        const QList<Word> words = stemmer.words(chunk);
        if (words.isEmpty())
            continue;
        // "акт-сверки" is the phrase the index holds for it.
        QueryItem item;
        for (const Word& word : words)
            item.terms << word.term;
        if (prefix) {
            // A star means the word may be unfinished, so its last word is taken as typed, only
            // normalized, and not stemmed. The index holds stems, though: if "договоры" is indexed
            // as "договор", the prefix "договоры" is longer than the stem and would miss it. The
            // stem is therefore kept as an alternative, for an item of one word only.
            const Word& last = words.last();
            const QString whole = normalizedWord(chunk.sliced(last.start, last.length));
            if (words.size() == 1 && last.term != whole)
                item.stemAlternative = last.term;
            item.terms.last() = whole;
            item.prefix = true;
        }
        query.items << item;
    }
    return query;
}

// Writes the query for FTS5 MATCH. The terms of an item share one pair of quotes and so form a
// phrase, and a star after it makes its last term a prefix: "a b" * matches a followed by a word
// that begins with b. A stem alternative gives ("договоры" * OR "договор").
QString fts5Expression(const Query& query)
{
    QStringList parts;
    for (const QueryItem& item : query.items) {
        QString part = quoted(item.terms.join(u' '), u'"') + (item.prefix ? u" *"_s : QString());
        if (!item.stemAlternative.isEmpty())
            part = u'(' + part + u" OR "_s + quoted(item.stemAlternative, u'"') + u')';
        parts << part;
    }
    return parts.join(u" AND "_s);
}

// Writes the same query for PostgreSQL: a phrase becomes ('a' <-> 'b'), a prefix 'b':* and a stem
// alternative ('договоры':* | 'договор'). The <-> operator needs the positions that
// tsvectorLiteral() writes. Each item must hold at least one term, which parseQuery() sees to.
QString tsqueryExpression(const Query& query)
{
    QStringList parts;
    for (const QueryItem& item : query.items) {
        QStringList terms;
        for (int t = 0; t < item.terms.size(); ++t)
            terms << quoted(item.terms.at(t), u'\'') +
                         (item.prefix && t == item.terms.size() - 1 ? u":*"_s : QString());
        // parseQuery() sets an alternative only for an item of one term, so the first term is the
        // whole item here.
        if (!item.stemAlternative.isEmpty())
            parts << u'(' + terms.first() + u" | "_s + quoted(item.stemAlternative, u'\'') + u')';
        else
            parts << (terms.size() > 1 ? u'(' + terms.join(u" <-> "_s) + u')' : terms.first());
    }
    return parts.join(u" & "_s);
}

// Cuts a piece of the body around the first match and marks the matches in it. The marks are
// offsets into the snippet's own text, in ascending order and without overlap, as snippetHtml()
// needs them.
Snippet makeSnippet(QStringView body, const Query& query, Stemmer& stemmer, int wordsAround)
{
    Snippet snippet;
    qsizetype longest = 1;
    for (const QueryItem& item : query.items)
        longest = std::max(longest, item.terms.size());
    // Only the words up to a little past the first match are stemmed: a body may be long, and a
    // search makes snippets of many.
    qsizetype first = -1;
    // Kept between the calls of the callback below, so that a word already tested is not tested
    // again as the list grows.
    qsizetype checked = 0;
    // How many words a match at w covers, 0 for none.
    const auto matchIn = [&](const QList<Word>& list, qsizetype w) -> int {
        for (const QueryItem& item : query.items) {
            // An item that would run past the words known so far cannot match here; the callback
            // therefore waits until the longest item fits.
            if (w + item.terms.size() > list.size())
                continue;
            bool all = true;
            for (int t = 0; t < item.terms.size() && all; ++t)
                all = termMatches(list.at(w + t).term, item.terms.at(t), item.prefix && t == item.terms.size() - 1);
            // The alternative stands for the whole item, which then has one term, so the size
            // returned below is right for it too.
            if (!all && !item.stemAlternative.isEmpty())
                all = list.at(w).term == item.stemAlternative;
            if (all)
                return int(item.terms.size());
        }
        return 0;
    };
    const QList<Word> words = stemmer.words(body, [&](const QList<Word>& sofar) {
        // A match at a word is known once the longest item fits after it.
        for (; first < 0 && checked + longest <= sofar.size(); ++checked)
            if (matchIn(sofar, checked) > 0)
                first = checked;
        // Stops once the words reach past the snippet's end, with room for a match that begins on
        // its last word. With the first match at word 5, wordsAround 10 and a longest item of 2
        // terms, that takes more than 27 words, while the snippet ends at word 25.
        return first >= 0 && sofar.size() > first + 2 * wordsAround + longest;
    });
    const auto matchesAt = [&](qsizetype w) { return matchIn(words, w); };
    // The last words, too few for the longest item, are looked at now.
    for (qsizetype w = checked; w < words.size() && first < 0; ++w)
        if (matchesAt(w) > 0)
            first = w;
    if (words.isEmpty())
        return snippet;
    // Without a match the snippet shows the beginning of the body and has no marks.
    if (first < 0)
        first = 0;
    // The window is lopsided: up to wordsAround words before the match and up to twice as many
    // after it, cut at the ends of the text.
    const qsizetype from = std::max<qsizetype>(0, first - wordsAround);
    const qsizetype to = std::min<qsizetype>(words.size() - 1, first + 2 * wordsAround);
    const qsizetype start = words.at(from).start;
    const qsizetype end = words.at(to).start + words.at(to).length;
    QString text = body.sliced(start, end - start).toString();
    // The snippet is one line.
    for (QChar& c : text)
        if (c.isSpace())
            c = u' ';
    // The ellipsis in front moves the text by two characters, which each mark has to add. With the
    // window starting at offset 100 of the body and a word of 7 letters at 120, the mark is {22,
    // 7}.
    const QString lead = from > 0 ? u"… "_s : QString();
    snippet.text = lead + text + (to < words.size() - 1 ? u" …"_s : QString());
    for (qsizetype w = from; w <= to;) {
        const int covered = matchesAt(w);
        if (covered == 0) {
            ++w;
            continue;
        }
        // A phrase that runs beyond the window is marked only up to the window's last word, since
        // the text after it was not copied. The mark covers the blanks between the phrase's words
        // as well.
        const qsizetype last = std::min(w + covered - 1, to);
        snippet.marks.append({lead.size() + words.at(w).start - start,
                              words.at(last).start + words.at(last).length - words.at(w).start});
        w = last + 1;
    }
    return snippet;
}

Index::Index(VeltDatabase& database) : m_database(database), m_statements(database, 4) {}

Index::~Index() = default;

// Writes or replaces the index entry of one document. An unreadable text gets a row too, with its
// error as the note and no terms, so pending() does not offer that document again unless asked for
// everything.
void Index::store(qint64 docId, const QString& idThisFull, const textextract::Result& text)
{
    const bool sqlite = isSqlite(m_database);
    // The terms are taken from the storable text and not from the original, so that makeSnippet(),
    // which reads the stored body, meets the same words.
    const QString body = text.ok ? storableText(text.text) : QString();
    QStringList terms = text.ok ? m_stemmer.terms(body) : QStringList();
    // Only the terms are shortened; the body is stored whole, and the note tells that a search may
    // miss words near the end.
    const bool cut = fitTerms(terms);
    const int state = text.ok ? schema::kTextIndexed : schema::kTextUnreadable;
    const QString note = text.ok ? (text.truncated || cut ? u"truncated"_s : QString()) : storableText(text.error);
    // The text row and its terms have to change together. A caller that already has a transaction
    // open, to store many documents in one, keeps it, and the commit is left to that caller.
    const bool ownTransaction = !m_database.inTransaction();
    std::optional<VeltDatabase::WriteTransaction> transaction;
    if (ownTransaction)
        transaction.emplace(m_database);
    if (sqlite) {
        // Documents are stored a hundred to a transaction: the statements are the connection's,
        // prepared once.
        {
            SqliteQuery row(m_database, u"INSERT OR REPLACE INTO DOCTEXT (DOCID, IDTHISFULL, STATE, NOTE, INDEXED, "
                                        "BODY) VALUES (?, ?, ?, ?, strftime('%Y-%m-%dT%H:%M:%f', 'now'), ?)"_s);
            row.bind(1, docId);
            row.bind(2, idThisFull);
            row.bind(3, state);
            row.bind(4, note);
            row.bind(5, body);
            row.run();
        }
        {
            // The old terms go first: left in place, they would let the document be found by words
            // it no longer has. A document without terms ends up with no row in this table.
            SqliteQuery removal(m_database, u"DELETE FROM DOCTEXT_FTS WHERE rowid = ?"_s);
            removal.bind(1, docId);
            removal.run();
        }
        if (!terms.isEmpty()) {
            SqliteQuery insert(m_database, u"INSERT INTO DOCTEXT_FTS (rowid, TERMS) VALUES (?, ?)"_s);
            insert.bind(1, docId);
            // The terms go in the order of the text, so that neighbouring words stay neighbours
            // for a phrase query.
            insert.bind(2, terms.join(u' '));
            insert.run();
        }
    } else {
        // Here the terms are a column of the same row, so one statement both adds a new document
        // and replaces an old one.
        QSqlQuery& query = m_statements.prepared(
            u"INSERT INTO DOCTEXT (DOCID, IDTHISFULL, STATE, NOTE, INDEXED, BODY, TERMS) "
            "VALUES (?, ?, ?, ?, LOCALTIMESTAMP, ?, CAST(? AS tsvector)) ON CONFLICT (DOCID) DO UPDATE SET "
            "IDTHISFULL = EXCLUDED.IDTHISFULL, STATE = EXCLUDED.STATE, NOTE = EXCLUDED.NOTE, "
            "INDEXED = EXCLUDED.INDEXED, BODY = EXCLUDED.BODY, TERMS = EXCLUDED.TERMS"_s);
        query.bindValue(0, docId);
        query.bindValue(1, idThisFull);
        query.bindValue(2, state);
        query.bindValue(3, note);
        query.bindValue(4, body);
        query.bindValue(5, tsvectorLiteral(terms));
        m_database.execute(query);
        query.finish();
    }
    if (transaction)
        transaction->commit();
}

void Index::remove(qint64 docId)
{
    QSqlQuery query(m_database.sql());
    m_database.prepare(query, u"DELETE FROM DOCTEXT WHERE DOCID = ?"_s);
    query.addBindValue(docId);
    m_database.execute(query);
    // On SQLite the terms lie in a table of their own, tied to the document by rowid, and have to
    // be removed separately; on PostgreSQL they went with the row.
    if (isSqlite(m_database)) {
        m_database.prepare(query, u"DELETE FROM DOCTEXT_FTS WHERE rowid = ?"_s);
        query.addBindValue(docId);
        m_database.execute(query);
    }
}

// Tells whether the user may see documents of a private group; a group of 0 or less is open to
// all. The cache keeps refusals as well as grants, so a group is asked for once, however many hits
// belong to it.
bool Index::accessible(int group, const QString& userName, QHash<int, bool>& cache)
{
    if (group <= 0)
        return true;
    if (auto it = cache.constFind(group); it != cache.cend())
        return *it;
    const QString statement = u"SELECT 1 FROM UGRPPRIVATE WHERE IDTHIS = ?"_s;
    bool member = false;
    if (isSqlite(m_database)) {
        SqliteQuery query(m_database, statement);
        query.bind(1, MakeMemberId(group, userName));
        member = query.next();
    } else {
        QSqlQuery& query = m_statements.prepared(statement);
        query.bindValue(0, MakeMemberId(group, userName));
        m_database.execute(query);
        member = m_database.next(query);
        query.finish();
    }
    cache.insert(group, member);
    return member;
}

namespace {

// search() reads these columns by number, in one loop for each engine: a change of their order has
// to be made in both loops. The two query texts below are built from this string and the next, so
// these must stay defined before them.
const QString kHitColumns = u"d.VELT_ID, d.IDTHISFULL, d.NAMEDOC, d.DATEREG, d.CODEGRPPRIVATE, d.IDGROUP, "
                            "d.IDSUBGROUP, d.CODETOPIC, lt.NAME, lg.NAME, ls.NAME"_s;
// Left joins keep a document in the results even when its topic, group or subgroup has no entry;
// the name is then empty.
const QString kHitNames = u" LEFT JOIN LISTTOPIC lt ON lt.CODE = d.CODETOPIC LEFT JOIN LISTGROUP lg ON lg.IDTHIS = "
                          "d.IDGROUP LEFT JOIN LISTSUBGROUP ls ON ls.IDTHIS = d.IDSUBGROUP"_s;
const QString kSqliteSearch =
    u"SELECT %1 FROM DOCTEXT_FTS f JOIN LISTDOC d ON d.VELT_ID = f.rowid%2 WHERE DOCTEXT_FTS MATCH ?"_s.arg(kHitColumns,
                                                                                                            kHitNames);
const QString kPostgresSearch =
    u"SELECT %1 FROM DOCTEXT t JOIN LISTDOC d ON d.VELT_ID = t.DOCID%2 WHERE t.TERMS @@ CAST(? AS tsquery)"_s.arg(
        kHitColumns, kHitNames);

// DATEREG as the driver's value would give it: text in the register's fixed form, anything else no
// date.
QDateTime sqliteDate(const SqliteQuery& query, int column)
{
    if (query.isNull(column) || !query.isText(column))
        return {};
    return dateOfText(query.utf8(column));
}

} // namespace

// Finds the documents that match all items, newest first, and returns at most limit of those the
// user may see; a negative limit returns them all.
QList<Hit> Index::search(const Query& query, const QString& userName, int limit)
{
    QList<Hit> hits;
    if (query.isEmpty())
        return hits;
    // The matches are all read before access is checked, so the search statement is finished by
    // the time accessible() runs its own.
    QList<Hit> all;
    if (isSqlite(m_database)) {
        SqliteQuery sql(m_database, kSqliteSearch);
        sql.bind(1, fts5Expression(query));
        while (sql.next()) {
            Hit& hit = all.emplace_back();
            hit.docId = sql.integer(0);
            hit.idThisFull = sql.text(1);
            hit.nameDoc = sql.text(2);
            hit.dateReg = sqliteDate(sql, 3);
            hit.codeGrpPrivate = int(sql.integer(4));
            hit.idGroup = sql.text(5);
            hit.idSubGroup = sql.text(6);
            hit.codeTopic = int(sql.integer(7));
            hit.topicName = sql.text(8);
            hit.groupName = sql.text(9);
            hit.subGroupName = sql.text(10);
        }
    } else {
        QSqlQuery& sql = m_statements.prepared(kPostgresSearch);
        sql.bindValue(0, tsqueryExpression(query));
        m_database.execute(sql);
        while (m_database.next(sql)) {
            Hit& hit = all.emplace_back();
            hit.docId = sql.value(0).toLongLong();
            hit.idThisFull = sql.value(1).toString();
            hit.nameDoc = sql.value(2).toString();
            hit.dateReg = dateOf(sql.value(3));
            hit.codeGrpPrivate = sql.value(4).toInt();
            hit.idGroup = sql.value(5).toString();
            hit.idSubGroup = sql.value(6).toString();
            hit.codeTopic = sql.value(7).toInt();
            hit.topicName = sql.value(8).toString();
            hit.groupName = sql.value(9).toString();
            hit.subGroupName = sql.value(10).toString();
        }
        sql.finish();
    }
    // Lives for one search only, so a change of membership takes effect with the next one.
    QHash<int, bool> members;
    for (Hit& hit : all)
        if (accessible(hit.codeGrpPrivate, userName, members))
            hits << std::move(hit);
    // Documents of the same moment are ordered by identifier, which keeps their order the same
    // from one search to the next.
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.dateReg != b.dateReg)
            return a.dateReg > b.dateReg;
        return a.idThisFull < b.idThisFull;
    });
    // The cut comes last, so hidden documents take up no places: of 30 matches with 8 hidden and a
    // limit of 20, 22 remain and the newest 20 are returned.
    if (limit >= 0 && hits.size() > limit)
        hits.resize(limit);
    return hits;
}

QString Index::body(qint64 docId)
{
    // Read for every document found, to make its snippet.
    const QString statement = u"SELECT BODY FROM DOCTEXT WHERE DOCID = ?"_s;
    if (isSqlite(m_database)) {
        SqliteQuery query(m_database, statement);
        query.bind(1, docId);
        return query.next() ? query.text(0) : QString();
    }
    QSqlQuery& query = m_statements.prepared(statement);
    query.bindValue(0, docId);
    m_database.execute(query);
    // Empty when the document has no row. The text is taken out before finish() gives up the
    // result.
    const QString text = m_database.next(query) ? query.value(0).toString() : QString();
    query.finish();
    return text;
}

// Lists the documents still to be indexed, those without a DOCTEXT row, or the whole register when
// everything is set, for a rebuild.
QList<Pending> Index::pending(bool everything)
{
    QList<Pending> out;
    QSqlQuery query(m_database.sql());
    // The rows are read once from first to last, so Qt need not keep them for stepping back.
    query.setForwardOnly(true);
    m_database.execute(query, u"SELECT d.VELT_ID, d.IDTHISFULL, d.NAMEDOC, d.NAMEFILE, d.NETCOMPREG FROM LISTDOC d "
                              "LEFT JOIN DOCTEXT t ON t.DOCID = d.VELT_ID%1 ORDER BY d.IDTHISFULL"_s.arg(
                                  everything ? QString() : u" WHERE t.DOCID IS NULL"_s));
    while (m_database.next(query))
        out.append({query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(),
                    query.value(3).toString(), query.value(4).toString()});
    return out;
}

// Gives the stored state, or -1 when the document was never indexed; note may be null and is left
// untouched when there is no row.
int Index::state(qint64 docId, QString* note)
{
    QSqlQuery query(m_database.sql());
    m_database.prepare(query, u"SELECT STATE, NOTE FROM DOCTEXT WHERE DOCID = ?"_s);
    query.addBindValue(docId);
    m_database.execute(query);
    if (!m_database.next(query))
        return -1;
    if (note)
        *note = query.value(1).toString();
    return query.value(0).toInt();
}

} // namespace fulltext
