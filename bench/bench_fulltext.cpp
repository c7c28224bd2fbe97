// The full-text search on registers of 10,000 and 100,000 documents of about 2 KB of text each:
// velt's query (the words stemmed, the FTS5 or tsvector query, the privacy check, the order)
// beside the very same SQL statement with the same bound expression sent through the engine's C
// client (bench/cclient.h). Goal: within 1.3x, and flat from 10,000 to 100,000 (each query finds
// the same 20 documents at every size). Then the indexing of RTF originals: velt's extraction
// (catdoc through QProcess), stemming and inserts beside catdoc run alone (posix_spawn) plus the same
// inserts through the C client, in the same transactions. Goal: within 1.5x.
//
//   velt_bench_fulltext [--backend sqlite|postgres] [--sizes 10000,100000] [--repeat 30] [--files 300]
// PostgreSQL: the test server of VELT_TEST_PG_HOST, VELT_TEST_PG_PORT, VELT_TEST_PG_USER; the
// database velt_bench_fulltext is created when missing and emptied before each size.

#include "bench/benchrow.h"
#include "bench/cclient.h"
#include "bench/windowbench.h"
#include "db/connection.h"
#include "db/schema.h"
#include "search/fulltext.h"
#include "util/__Str.h"
#include "util/installsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawnp takes the child's environment as an argument, so catdoc gets this process's
// variables through the C library's own array.
extern char** environ;

using namespace Qt::StringLiterals;
using Backend = InstallationSettings::Backend;

namespace {

constexpr int kBatch = 100; // documents a transaction, as velt-admin index writes them
constexpr int kMarked = 20; // documents that each timed query finds, at every size

// Being noreturn, it lets callers write a bare check and then use the value: after "if (!settings)
// fail(error);" the optional is known to be filled.
[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "velt_bench_fulltext: %s\n", qUtf8Printable(why));
    std::exit(1);
}

struct Options
{
    Backend backend = Backend::SQLite;
    QList<int> sizes{10000, 100000};
    int repeat = 30;
    int files = 300;
};

Options parse(const QStringList& args)
{
    Options o;
    // Options come in pairs of name and value: the body reads args[i] and args[i + 1], and the
    // extra ++i at its end steps over the value. A name at the very end gets an empty value.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const QString v = i + 1 < args.size() ? args[i + 1] : QString();
        // The value is tested together with the name, so an unknown backend falls through every
        // branch and ends in the usage message.
        if (a == u"--backend"_s && (v == u"sqlite"_s || v == u"postgres"_s)) {
            o.backend = v == u"sqlite"_s ? Backend::SQLite : Backend::PostgreSQL;
        } else if (a == u"--sizes"_s) {
            // The defaults are dropped first, so the given list replaces 10,000 and 100,000 and is
            // not added to them.
            o.sizes.clear();
            for (const QString& s : v.split(u','))
                o.sizes << s.toInt();
        } else if (a == u"--repeat"_s) {
            o.repeat = v.toInt();
        } else if (a == u"--files"_s) {
            o.files = v.toInt();
        } else {
            fail(u"usage: velt_bench_fulltext [--backend sqlite|postgres] [--sizes N,N] [--repeat N] [--files N]"_s);
        }
        ++i;
    }
    return o;
}

// Several forms of one word stand side by side, so the stemmer has forms to bring together, and
// short function words and numbers are mixed in as in real letters. None of the words in kQueries
// may be added here: the timed queries must match the marked documents alone, or the count check
// in main stops the run.
const QStringList kWords{u"договор"_s,    u"договора"_s,
                         u"договору"_s,   u"договорам"_s,
                         u"поставка"_s,   u"поставки"_s,
                         u"поставщик"_s,  u"покупатель"_s,
                         u"покупателя"_s, u"оплата"_s,
                         u"оплаты"_s,     u"счёт"_s,
                         u"счета"_s,      u"товар"_s,
                         u"товара"_s,     u"товаров"_s,
                         u"срок"_s,       u"сроки"_s,
                         u"стороны"_s,    u"сторон"_s,
                         u"обязуется"_s,  u"обязательства"_s,
                         u"приложение"_s, u"настоящий"_s,
                         u"условия"_s,    u"условиям"_s,
                         u"качество"_s,   u"количество"_s,
                         u"цена"_s,       u"цены"_s,
                         u"рублей"_s,     u"копеек"_s,
                         u"года"_s,       u"месяца"_s,
                         u"директор"_s,   u"бухгалтер"_s,
                         u"склад"_s,      u"склада"_s,
                         u"письмо"_s,     u"письма"_s,
                         u"приказ"_s,     u"приказа"_s,
                         u"и"_s,          u"в"_s,
                         u"на"_s,         u"по"_s,
                         u"с"_s,          u"от"_s,
                         u"не"_s,         u"за"_s,
                         u"к"_s,          u"о"_s,
                         u"contract"_s,   u"contracts"_s,
                         u"supply"_s,     u"supplier"_s,
                         u"delivery"_s,   u"payment"_s,
                         u"invoice"_s,    u"terms"_s,
                         u"goods"_s,      u"party"_s,
                         u"parties"_s,    u"agreement"_s,
                         u"the"_s,        u"of"_s,
                         u"and"_s,        u"2024"_s,
                         u"15"_s,         u"№"_s};

// About 2 KB of text; the marked documents also hold the words the timed queries look for.
QString documentText(QRandomGenerator& random, bool marked)
{
    QString text;
    // size() counts UTF-16 units, so the length is in characters; in UTF-8 the Cyrillic letters
    // take two bytes each. The marking sentence comes after this loop and draws no random numbers,
    // so marking a document leaves the texts of those after it unchanged.
    while (text.size() < 1900) {
        text += kWords.at(int(random.bounded(qint64(kWords.size()))));
        text += random.bounded(12) == 0 ? u". "_s : u" "_s;
    }
    if (marked)
        text += u" Акт сверки взаиморасчётов и квитанции об оплате, рекламация поставщику."_s;
    return text;
}

// The step is the label in the printed line and the result row; the text goes to
// fulltext::parseQuery just as a user would type it.
struct Query
{
    QString step;
    QString text;
};

// Each text reaches the marked sentence by another way: "квитанциями" stands there as "квитанции"
// and needs stemming, the quoted words stand there side by side, and "рекламац*" is the beginning
// of "рекламация". A change to that sentence in documentText must keep all three matching.
const QList<Query> kQueries{{u"full-text: word forms"_s, u"квитанциями"_s},
                            {u"full-text: phrase"_s, u"\"акт сверки\""_s},
                            {u"full-text: prefix"_s, u"рекламац*"_s}};

// The columns are part of the measured work, since both sides carry them from the engine for every
// hit. The three names at the end come from the joins in kSearchNames.
const QString kSearchColumns =
    u"d.VELT_ID, d.IDTHISFULL, d.NAMEDOC, d.DATEREG, d.CODEGRPPRIVATE, d.IDGROUP, d.IDSUBGROUP, d.CODETOPIC, "
    "lt.NAME, lg.NAME, ls.NAME"_s;
// fillRegister writes no topics, groups or subgroups. The joins are LEFT JOINs, so a document
// without a matching name still comes back, with NULL in its place; inner joins would drop it and
// break the expected count.
const QString kSearchNames = u" LEFT JOIN LISTTOPIC lt ON lt.CODE = d.CODETOPIC LEFT JOIN LISTGROUP lg ON lg.IDTHIS = "
                             "d.IDGROUP LEFT JOIN LISTSUBGROUP ls ON ls.IDTHIS = d.IDSUBGROUP"_s;

// The statement velt's search sends (search/fulltext.cpp), for the baseline.
QString searchSql(bool pg)
{
    // Both texts are filled by one arg() call with two values, which replaces %1 and %2 in a
    // single pass. The one bound parameter is the finished expression: a tsquery for PostgreSQL, a
    // MATCH string for FTS5. There is no privacy condition and no ORDER BY here, so those costs
    // fall on velt's side of the ratio.
    return pg ? u"SELECT %1 FROM DOCTEXT t JOIN LISTDOC d ON d.VELT_ID = t.DOCID%2 WHERE t.TERMS @@ CAST(? AS tsquery)"_s
                    .arg(kSearchColumns, kSearchNames)
              : u"SELECT %1 FROM DOCTEXT_FTS f JOIN LISTDOC d ON d.VELT_ID = f.rowid%2 WHERE DOCTEXT_FTS MATCH ?"_s.arg(
                    kSearchColumns, kSearchNames);
}

// For statements without parameters or results; any error ends the run with the SQL text in the
// message.
void exec(VeltDatabase& db, const QString& sql)
{
    QSqlQuery query(db.sql());
    if (!query.exec(sql))
        fail(sql + u": "_s + query.lastError().text());
}

// N documents in 10 sections x 10 groups x 10 subgroups, their texts in the index.
double fillRegister(VeltDatabase& db, int n, double* indexMs)
{
    // The PostgreSQL database is shared by all sizes, so the rows of the size before must go
    // first. For SQLite main passes a path prefix with the size in it.
    const bool pg = db.backend() == Backend::PostgreSQL;
    if (pg)
        exec(db, u"TRUNCATE DOCTEXT, LISTDOC, LISTSUBGROUP, LISTGROUP, LISTTOPIC"_s);
    QElapsedTimer timer;
    timer.start();
    {
        // The block ends the transaction and the insert query before the rows are read back, and
        // one transaction holds all N rows, so the time is not spent on a commit for each row.
        VeltDatabase::WriteTransaction transaction(db);
        QSqlQuery insert(db.sql());
        insert.prepare(u"INSERT INTO LISTDOC (CODE, NAMEDOC, NAMEDOCFIND, IDTHISFULL, IDGROUP, IDSUBGROUP, CODETOPIC, "
                       "CODEGROUP, CODESUBGROUP, CODEGRPPRIVATE, NETCOMPREG, NAMEFILE) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, 0, 'BENCH', ?)"_s);
        for (int i = 0; i < n; ++i) {
            // The digits of i are spread over the levels, so no two documents share the same four
            // numbers. For i = 12345: t = 6, g = 5, s = 4 and code = 13. The code grows by one
            // after each 1,000 documents, when all 10 x 10 x 10 places have been used once.
            const int t = i % 10 + 1, g = i / 10 % 10 + 1, s = i / 100 % 10 + 1, code = i / 1000 + 1;
            const QString name = u"Документ %1"_s.arg(i);
            // The ten values must follow the order of the question marks; exec() starts the
            // positions over for the next row.
            insert.addBindValue(code);
            insert.addBindValue(name);
            insert.addBindValue(UpperCasedCyr(name));
            insert.addBindValue(MakeDocumentId(t, g, s, code));
            insert.addBindValue(MakeGroupId(t, g));
            insert.addBindValue(MakeSubgroupId(t, g, s));
            insert.addBindValue(t);
            insert.addBindValue(g);
            insert.addBindValue(s);
            insert.addBindValue(u"doc%1.rtf"_s.arg(i));
            if (!insert.exec())
                fail(insert.lastError().text());
        }
        transaction.commit();
    }
    const double rowsMs = double(timer.nsecsElapsed()) / 1e6;
    // VELT_ID is not among the inserted columns, so the ids must be read back before texts can be
    // stored under them.
    QSqlQuery ids(db.sql());
    ids.setForwardOnly(true);
    if (!ids.exec(u"SELECT VELT_ID, IDTHISFULL FROM LISTDOC ORDER BY VELT_ID"_s))
        fail(ids.lastError().text());
    QList<std::pair<qint64, QString>> documents;
    while (ids.next())
        documents.append({ids.value(0).toLongLong(), ids.value(1).toString()});
    // The reading statement is released here, before the write transactions on the same connection
    // begin.
    ids.finish();
    // The fixed seed gives the same texts on each run, so results of different runs can be
    // compared.
    QRandomGenerator random(20270103);
    fulltext::Index index(db);
    timer.start();
    for (int from = 0; from < documents.size(); from += kBatch) {
        VeltDatabase::WriteTransaction transaction(db);
        for (int i = from; i < std::min<int>(from + kBatch, int(documents.size())); ++i) {
            textextract::Result text;
            text.ok = true;
            // Every (n / kMarked)th document is marked: at 10,000 the step is 500 and gives 0, 500
            // ... 9,500; at 100,000 it is 5,000; both make 20. The size must be a multiple of
            // kMarked for that: 10,010 keeps the step 500 and would mark 21. The result is filled
            // by hand, so catdoc has no part in this time.
            text.text = documentText(random, i % (n / kMarked) == 0);
            index.store(documents.at(i).first, documents.at(i).second, text);
        }
        transaction.commit();
    }
    *indexMs = double(timer.nsecsElapsed()) / 1e6;
    // PostgreSQL plans from collected statistics, which are stale after such a bulk load. It runs
    // after *indexMs is taken, so it counts in neither time.
    if (pg)
        exec(db, u"ANALYZE"_s);
    return rowsMs;
}

// Client is bench::PgClient or bench::SqliteClient. The statement is prepared once outside the
// timing, and the time covers running it and collecting its rows. The number of rows goes out
// through *rows, so main can check that both sides found the same.
template <class Client> double baselineQuery(Client& client, bool pg, const QString& expression, int repeat, int* rows)
{
    auto statement = client.prepare(searchSql(pg));
    std::vector<double> times;
    // One extra run makes up for the discarded first one, so the median is taken over exactly
    // repeat times.
    for (int r = 0; r < repeat + 1; ++r) {
        QElapsedTimer timer;
        timer.start();
        *rows = int(statement->run({expression}).size());
        if (r > 0) // the first run warms the caches of both sides alike
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return bench::median(times);
}

// catdoc alone, as a shell-less program reading its output would run it.
QByteArray runCatdoc(const QString& path)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        fail(u"pipe"_s);
    // In the child the pipe's write end becomes standard output, and the read end is closed since
    // only the parent reads.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // The encoded name must stay alive until the spawn call, as argv holds only a pointer into it.
    const QByteArray file = QFile::encodeName(path);
    const char* argv[] = {"catdoc", "-d", "utf-8", "-w", file.constData(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "catdoc", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        fail(u"catdoc could not be started"_s);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // The parent's write end is closed by now; while it stayed open, read() would never report the
    // end of the output and the loop would hang.
    QByteArray out;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, got);
    ::close(pipeFds[0]);
    // Waiting comes after the reading: a child whose output fills the pipe blocks until someone
    // reads, so waiting first could lock both. The wait also removes the ended child, which would
    // otherwise stay as a zombie for each file.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

QByteArray rtfOf(const QString& text)
{
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fcharset204 Times New Roman;}}\\f0 ";
    for (QChar c : text) {
        if (c.unicode() < 0x80)
            out += char(c.unicode());
        else
            out += "\\u" + QByteArray::number(c.unicode()) + "?";
    }
    return out + "}";
}

// The inserts velt's store makes for one document, written out for the baseline.
struct Insert
{
    // All values are strings, the number of the document too, since the C clients are given text
    // parameters. The terms are either words joined by spaces for FTS5 or a tsvector literal for
    // PostgreSQL.
    QString docId, id, body, terms;
};

template <class Client>
double baselineIndexing(Client& client, bool pg, const QStringList& files, const QList<Insert>& inserts)
{
    // The clock starts before the statements are prepared, so their preparation counts for the
    // baseline.
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<typename Client::Statement> row, removeTerms, terms;
    if (pg) {
        // The documents are already in the index from fillRegister and from velt's own run, so a
        // plain INSERT would meet existing DOCIDs; the conflict clause makes each one a
        // replacement.
        row = client.prepare(
            u"INSERT INTO DOCTEXT (DOCID, IDTHISFULL, STATE, NOTE, INDEXED, BODY, TERMS) VALUES (?, ?, 0, "
            "'', LOCALTIMESTAMP, ?, CAST(? AS tsvector)) ON CONFLICT (DOCID) DO UPDATE SET IDTHISFULL = "
            "EXCLUDED.IDTHISFULL, STATE = EXCLUDED.STATE, NOTE = EXCLUDED.NOTE, INDEXED = "
            "EXCLUDED.INDEXED, BODY = EXCLUDED.BODY, TERMS = EXCLUDED.TERMS"_s);
    } else {
        row =
            client.prepare(u"INSERT OR REPLACE INTO DOCTEXT (DOCID, IDTHISFULL, STATE, NOTE, INDEXED, BODY) VALUES (?, "
                           "?, 0, '', strftime('%Y-%m-%dT%H:%M:%f', 'now'), ?)"_s);
        // The full-text table is written apart from DOCTEXT, so the old terms of the rowid are
        // deleted before the new ones go in. For PostgreSQL the terms are a column of DOCTEXT, and
        // this statement and the next stay null.
        removeTerms = client.prepare(u"DELETE FROM DOCTEXT_FTS WHERE rowid = ?"_s);
        terms = client.prepare(u"INSERT INTO DOCTEXT_FTS (rowid, TERMS) VALUES (?, ?)"_s);
    }
    for (int from = 0; from < files.size(); from += kBatch) {
        // The batch is read through catdoc before BEGIN, in the order velt's side uses, so no
        // transaction stays open while programs run. The output counts only for its time: the
        // inserts below take the bodies and terms prepared beforehand.
        QList<QByteArray> texts;
        for (int i = from; i < std::min<int>(from + kBatch, int(files.size())); ++i)
            texts << runCatdoc(files.at(i));
        // BEGIN IMMEDIATE takes SQLite's write lock at once, not at the first insert.
        client.execute(pg ? "BEGIN" : "BEGIN IMMEDIATE");
        for (int i = from; i < from + texts.size(); ++i) {
            const Insert& in = inserts.at(i);
            if (pg) {
                row->exec({in.docId, in.id, in.body, in.terms});
            } else {
                row->exec({in.docId, in.id, in.body});
                removeTerms->exec({in.docId});
                terms->exec({in.docId, in.terms});
            }
        }
        client.execute("COMMIT");
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

// Writes the terms as a tsvector literal with positions counted from 1: the terms a, b, a become
// 'a':1,3 'b':2. QMap keeps the words sorted.
QString tsvectorOf(const QStringList& terms)
{
    QMap<QString, QList<int>> positions;
    for (int i = 0; i < terms.size(); ++i)
        if (positions[terms.at(i)].size() < 256 && i < 16383)
            positions[terms.at(i)] << i + 1;
    QStringList out;
    for (auto it = positions.cbegin(); it != positions.cend(); ++it) {
        QStringList p;
        for (int x : it.value())
            p << QString::number(x);
        out << u'\'' + it.key() + u'\'' + (p.isEmpty() ? QString() : u':' + p.join(u','));
    }
    return out.join(u' ');
}

// Times velt's indexing first and the baseline second, over the same files and the same document
// ids. The lists documents, files and inserts run in parallel: index i means the same document in
// all of them.
void benchIndexing(const Options& o, VeltDatabase& db, const InstallationSettings& settings, const QString& dir)
{
    const bool pg = o.backend == Backend::PostgreSQL;
    QSqlQuery ids(db.sql());
    if (!ids.exec(u"SELECT VELT_ID, IDTHISFULL FROM LISTDOC ORDER BY VELT_ID"_s))
        fail(ids.lastError().text());
    QList<std::pair<qint64, QString>> documents;
    // The number of files is the smaller of o.files and the size of the register.
    while (ids.next() && documents.size() < o.files)
        documents.append({ids.value(0).toLongLong(), ids.value(1).toString()});
    ids.finish();
    QRandomGenerator random(7);
    QStringList files;
    for (int i = 0; i < documents.size(); ++i) {
        const QString path = dir + u"/doc%1.rtf"_s.arg(i);
        // The file is closed at the end of each pass, which flushes it to disk before catdoc reads
        // it.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(rtfOf(documentText(random, false))) < 0)
            fail(u"cannot write %1"_s.arg(path));
        files << path;
    }
    fulltext::Index index(db);
    QList<Insert> inserts;
    fulltext::Stemmer stemmer;
    QElapsedTimer timer;
    timer.start();
    for (int from = 0; from < files.size(); from += kBatch) {
        // Extraction of a whole batch comes before its transaction, so the database is not held
        // for writing while catdoc works.
        QList<textextract::Result> texts;
        for (int i = from; i < std::min<int>(from + kBatch, int(files.size())); ++i)
            texts << textextract::extract(files.at(i));
        VeltDatabase::WriteTransaction transaction(db);
        for (int i = from; i < from + texts.size(); ++i) {
            // A failed extraction ends the run: its document would skip the stemming and inserts
            // and make velt look faster than it is.
            if (!texts.at(i - from).ok)
                fail(texts.at(i - from).error);
            index.store(documents.at(i).first, documents.at(i).second, texts.at(i - from));
        }
        transaction.commit();
    }
    const double veltMs = double(timer.nsecsElapsed()) / 1e6;
    // Extracts the files a second time, outside both timings, to prepare what the baseline
    // inserts. Body and terms come from velt's own storableText and stemmer, so both sides store
    // equal content, while the stemming is charged to velt alone.
    for (int i = 0; i < files.size(); ++i) {
        const QString body = fulltext::storableText(textextract::extract(files.at(i)).text);
        const QStringList terms = stemmer.terms(body);
        inserts.append({QString::number(documents.at(i).first), documents.at(i).second, body,
                        pg ? tsvectorOf(terms) : terms.join(u' ')});
    }
    // The client opens its own connection to the same database, and velt's transactions are all
    // committed by now. Connecting happens before baselineIndexing starts its clock.
    double baseMs = 0;
    if (pg) {
        bench::PgClient client(settings.pgHost, settings.pgPort, settings.dbUser, settings.pgDatabase);
        baseMs = baselineIndexing(client, true, files, inserts);
    } else {
        bench::SqliteClient client(settings.sqlitePath);
        baseMs = baselineIndexing(client, false, files, inserts);
    }
    const QString engine = pg ? u"PostgreSQL"_s : u"SQLite"_s;
    // The rate is files per second from milliseconds: 300 files in 1,500 ms give 200.
    std::printf("indexing %d RTF originals: velt %.0f ms (%.1f files/s), catdoc + the same inserts %.0f ms, ratio "
                "%.2f\n",
                int(files.size()), veltMs, files.size() * 1000.0 / veltMs, baseMs, veltMs / baseMs);
    bench::Row row;
    row.step = u"full-text: index RTF files"_s;
    row.engine = engine;
    row.documents = files.size();
    row.veltMs = veltMs;
    row.baseMs = baseMs;
    row.note = u"catdoc alone + the same inserts"_s;
    bench::emitRow(row);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt's SQL drivers are plugins and need the application object, so it must exist before the
    // first database is opened.
    QCoreApplication app(argc, argv);
    const Options o = parse(app.arguments());
    const bool pg = o.backend == Backend::PostgreSQL;
    const QString engine = pg ? u"PostgreSQL"_s : u"SQLite"_s;
    QTemporaryDir dir;
    if (!dir.isValid())
        fail(u"no temporary folder"_s);
    // Each size gets its own settings and connection, and the connection is closed at the end of
    // the pass. The queries come before benchIndexing, which needs the filled register but changes
    // it.
    for (int n : o.sizes) {
        QString error;
        const std::optional<InstallationSettings> settings =
            bench::benchSettings(o.backend, dir.path() + u"/%1-"_s.arg(n), u"velt_bench_fulltext"_s, &error);
        if (!settings)
            fail(error);
        VeltDatabase db(*settings);
        if (!db.open(&error) || !createOrCheckSchema(db, &error))
            fail(error);
        double indexMs = 0;
        const double rowsMs = fillRegister(db, n, &indexMs);
        std::printf("== %d documents, %s: rows %.0f ms, texts into the index %.0f ms (%.0f documents/s)\n", n,
                    qUtf8Printable(engine), rowsMs, indexMs, n * 1000.0 / indexMs);
        fulltext::Stemmer stemmer;
        fulltext::Index index(db);
        for (const Query& q : kQueries) {
            // Parsed once here only to build the baseline's expression; both sides thus search for
            // the same thing.
            const fulltext::Query parsed = fulltext::parseQuery(q.text, stemmer);
            std::vector<double> times;
            qsizetype found = 0;
            for (int r = 0; r < o.repeat + 1; ++r) {
                QElapsedTimer timer;
                timer.start();
                // The query text is parsed again inside the timing, because a user's search pays
                // for stemming each time, while the baseline gets its expression ready-made.
                found = index.search(fulltext::parseQuery(q.text, stemmer), u"SYSDBA"_s).size();
                if (r > 0)
                    times.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
            const double veltMs = bench::median(times);
            int baseRows = 0;
            double baseMs = 0;
            if (pg) {
                bench::PgClient client(settings->pgHost, settings->pgPort, settings->dbUser, settings->pgDatabase);
                baseMs = baselineQuery(client, true, fulltext::tsqueryExpression(parsed), o.repeat, &baseRows);
            } else {
                bench::SqliteClient client(settings->sqlitePath);
                baseMs = baselineQuery(client, false, fulltext::fts5Expression(parsed), o.repeat, &baseRows);
            }
            // A ratio means nothing if the two sides answered differently, so both must find
            // exactly the marked documents before a time is printed or a row emitted.
            if (found != kMarked || baseRows != kMarked)
                fail(u"%1: velt found %2, the baseline %3, not %4"_s.arg(q.text).arg(found).arg(baseRows).arg(kMarked));
            std::printf("%-26s %-10s %7d docs: velt %.3f ms, C client %.3f ms, ratio %.2f\n", qUtf8Printable(q.step),
                        qUtf8Printable(engine), n, veltMs, baseMs, veltMs / baseMs);
            bench::Row row;
            row.step = q.step;
            row.engine = engine;
            row.documents = n;
            row.veltMs = veltMs;
            row.baseMs = baseMs;
            row.note = u"the same statement through the C client"_s;
            bench::emitRow(row);
        }
        // Runs once, after the queries of the last size, because it overwrites the texts of the
        // first documents with unmarked ones. Document 0 is marked, so a query after it would find
        // fewer than 20.
        if (n == o.sizes.last())
            benchIndexing(o, db, *settings, dir.path());
    }
    return 0;
}
