/*
 * Fills an empty schema with a classifier tree and its documents, by nested loops that hand
 * finished rows to one batching inserter per table. The random engine, its seed, the word lists
 * and the moment are all fixed, so a run's rows depend on the scale alone. The schema must exist
 * before the inserters are built, since they prepare their statements at once, and each must be
 * flushed before the commit. A failure in generating prints its reason and ends the process.
 */
#pragma once

// The generated register the benchmarks share: sections x groups x subgroups x documents with
// names drawn from a fixed seed, the same rows on SQLite and PostgreSQL, so that a register made by
// one benchmark in build-bench/data (or a velt_bench_N database) serves the others.

#include "db/connection.h"
#include "db/schema.h"
#include "rules/documentpost.h"
#include "util/__Str.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace bench {

using namespace Qt::StringLiterals;

struct Scale
{
    int sections = 100;
    int groups = 20;
    int subgroups = 20;
    int documents = 25;
    // The defaults give 100 * 20 * 20 * 25 = 1,000,000 documents. The first factor is widened so
    // that the whole product is computed in 64 bits.
    qint64 total() const { return qint64(sections) * groups * subgroups * documents; }
};

[[noreturn]] inline void generatorFail(const QString& text)
{
    std::fprintf(stderr, "register generator: %s\n", text.toUtf8().constData());
    std::exit(1);
}

inline void generatorExec(QSqlQuery& query)
{
    if (!query.exec())
        generatorFail(query.lastError().text());
}

// Names are drawn by index, so adding, removing or reordering a word changes the generated names
// and their search keys.
inline const QStringList& words()
{
    static const QStringList list{
        u"Акт"_s,       u"Договор"_s,  u"Смета"_s,    u"Отчет"_s,    u"План"_s,   u"Приказ"_s,    u"Счет"_s,
        u"Накладная"_s, u"Письмо"_s,   u"Протокол"_s, u"Справка"_s,  u"Заявка"_s, u"Ведомость"_s, u"Баланс"_s,
        u"квартал"_s,   u"поставки"_s, u"ремонта"_s,  u"работ"_s,    u"склада"_s, u"отдела"_s,    u"бухгалтерии"_s,
        u"Invoice"_s,   u"Report"_s,   u"Budget"_s,   u"итоговый"_s, u"проект"_s, u"годовой"_s,   u"сверки"_s};
    return list;
}

inline const QStringList kComputers{u"BUH1"_s, u"BUH2"_s, u"GLAV"_s, u"SKLAD"_s, u"OTDEL3"_s};

// Multi-row prepared inserts in one transaction: the fastest bulk path both engines share.
class BulkInserter final
{
public:
    // Prepares the full-batch statement at once, so the table must already exist.
    BulkInserter(VeltDatabase& db, QString table, QStringList columns, int rowsPerStatement)
        : m_db(db), m_table(std::move(table)), m_columns(std::move(columns)), m_perStatement(rowsPerStatement),
          m_full(db.sql())
    {
        m_full.prepare(statement(m_perStatement));
    }

    // Sends a batch as soon as it is full. The destructor sends nothing: rows still held are lost
    // unless the caller ends with flush().
    void add(const QVariantList& row)
    {
        m_rows << row;
        if (m_rows.size() == m_perStatement)
            flush();
    }

    void flush()
    {
        if (m_rows.isEmpty())
            return;
        QSqlQuery partial(m_db.sql());
        // Full batches reuse the one prepared statement; a shorter remainder needs its own, with
        // fewer placeholders. With 100 sections and batches of 200, the topics go out only this
        // way.
        QSqlQuery& query = m_rows.size() == m_perStatement ? m_full : partial;
        if (&query == &partial)
            partial.prepare(statement(int(m_rows.size())));
        // Positions run on across rows: with 5 columns, the second row starts at 5. Each row must
        // therefore hold exactly one value per column, in column order.
        int position = 0;
        for (const QVariantList& row : std::as_const(m_rows))
            for (const QVariant& value : row)
                query.bindValue(position++, value);
        generatorExec(query);
        m_rows.clear();
    }

private:
    QString statement(int rows) const
    {
        // Two columns and two rows give "(?,?),(?,?)". Table and column names go in as plain text,
        // so they must be fixed names, not data.
        QStringList marks(m_columns.size(), u"?"_s);
        const QString one = u'(' + marks.join(u',') + u')';
        QStringList all(rows, one);
        return u"INSERT INTO %1 (%2) VALUES %3"_s.arg(m_table, m_columns.join(u','), all.join(u','));
    }

    VeltDatabase& m_db;
    QString m_table;
    QStringList m_columns;
    int m_perStatement;
    QSqlQuery m_full;
    QList<QVariantList> m_rows;
};

// Returns -1 when the query fails, as for a missing table, which keeps that apart from 0 for an
// empty one.
inline qint64 countOf(VeltDatabase& db, const QString& table)
{
    QSqlQuery query(db.sql());
    query.prepare(u"SELECT COUNT(*) FROM "_s + table);
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

// Drops the schema first, so whatever the database's register held is lost.
inline void generate(VeltDatabase& db, const Scale& scale)
{
    QString error;
    if (!dropSchema(db, &error) || !createOrCheckSchema(db, &error))
        generatorFail(error);
    QElapsedTimer timer;
    timer.start();
    std::mt19937 random(20261222);
    const QStringList& w = words();
    // A plain remainder is used because the standard fixes this engine's output but not that of
    // its distributions. Each draw advances the shared sequence, so an extra one changes all later
    // rows.
    auto pick = [&](const QStringList& list) { return list.at(int(random() % list.size())); };
    const QDateTime moment(QDate(2026, 12, 21), QTime(14, 5, 9));

    db.sql().transaction();
    BulkInserter topics(db, u"LISTTOPIC"_s, {u"CODE"_s, u"NAME"_s, u"CODEGRPPRIVATE"_s}, 200);
    BulkInserter groups(db, u"LISTGROUP"_s, {u"CODE"_s, u"NAME"_s, u"CODEGRPPRIVATE"_s, u"CODETOPIC"_s, u"IDTHIS"_s},
                        200);
    BulkInserter subgroups(
        db, u"LISTSUBGROUP"_s,
        {u"CODE"_s, u"NAME"_s, u"CODEGRPPRIVATE"_s, u"CODETOPIC"_s, u"CODEGROUP"_s, u"IDGROUP"_s, u"IDTHIS"_s}, 200);
    // A full batch binds 15 * 250 = 3750 values; engines limit how many one statement may take.
    BulkInserter docs(db, u"LISTDOC"_s,
                      {u"CODE"_s, u"NAMEDOC"_s, u"CREATOR"_s, u"NAMEFILE"_s, u"NETCOMPREG"_s, u"CODEGRPPRIVATE"_s,
                       u"NAMEDOCFIND"_s, u"CODETOPIC"_s, u"CODEGROUP"_s, u"CODESUBGROUP"_s, u"IDTHISFULL"_s,
                       u"IDSUBGROUP"_s, u"IDGROUP"_s, u"LABELSPEC"_s, u"NAMEUSEREDIT"_s},
                      250);
    qint64 serial = 0;
    for (int t = 1; t <= scale.sections; ++t) {
        topics.add({t, u"Раздел %1"_s.arg(t), 0});
        for (int g = 1; g <= scale.groups; ++g) {
            const QString idGroup = MakeGroupId(t, g);
            groups.add({g, u"Группа %1.%2"_s.arg(t).arg(g), 0, t, idGroup});
            for (int s = 1; s <= scale.subgroups; ++s) {
                const QString idSubgroup = MakeSubgroupId(t, g, s);
                subgroups.add({s, u"ПодГруппа %1.%2.%3"_s.arg(t).arg(g).arg(s), 0, t, g, idGroup, idSubgroup});
                for (int d = 1; d <= scale.documents; ++d) {
                    // Runs through the whole register, unlike d, which restarts in each subgroup,
                    // so no two documents share a name or file name.
                    ++serial;
                    const QString name = u"%1 %2 %3 N%4"_s.arg(pick(w), pick(w), pick(w)).arg(serial);
                    const QString user = u"user%1"_s.arg(int(random() % 40));
                    // Every 97th document gets the label: 97, 194 and so on, 10,309 of the default
                    // million.
                    docs.add({d, name, user, u"doc%1.doc"_s.arg(serial), pick(kComputers), 0,
                              composeSearchKey(name, moment, user), t, g, s, MakeDocumentId(t, g, s, d), idSubgroup,
                              idGroup, serial % 97 == 0 ? 1 : 0, QString()});
                }
            }
        }
    }
    // Sends the last partial batches, which must happen inside the transaction.
    topics.flush();
    groups.flush();
    subgroups.flush();
    docs.flush();
    if (!db.sql().commit())
        generatorFail(db.sql().lastError().text());
    // Gives PostgreSQL's planner statistics on the new rows, so that timings don't depend on when
    // autovacuum gets to them.
    if (db.backend() == InstallationSettings::Backend::PostgreSQL) {
        QSqlQuery analyze(db.sql());
        if (!analyze.exec(u"ANALYZE"_s))
            generatorFail(analyze.lastError().text());
    }
    std::printf("generated %lld documents in %.1f s\n", static_cast<long long>(serial), timer.elapsed() / 1000.0);
}

} // namespace bench
