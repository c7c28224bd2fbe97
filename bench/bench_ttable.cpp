// Scale of the table component and its grid model on a generated register:
//   bench_ttable [ROWS]   (1,000,000 by default)
// SQLite in a temporary folder always; PostgreSQL as well when VELT_TEST_PG_HOST/PORT/DB/USER name a
// server (scripts/pg-test-server), in a database of its own that is dropped afterwards.
#include "db/components.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/schema.h"
#include "db/ttable.h"
#include "db/ttablemodel.h"
#include "util/__Str.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Gives the resident memory at this moment, not the peak, so two readings can be subtracted. From
// "VmRSS:   12345 kB" the label is cut off, the rest trimmed and the first field read as 12345. -1
// means the file or the line was not there.
long residentKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Runs the step once and prints its whole time: 50.0 ms for "10,000 x next" means 0.005 ms a call.
void measure(const char* what, const std::function<void()>& step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    std::printf("  %-46s %9.1f ms\n", what, double(timer.nsecsElapsed()) / 1e6);
}

void fill(VeltDatabase& db, int rows)
{
    // Documents of the first subgroup of each section, 10,000 to a section, named in an order unlike
    // their identifiers.
    const bool sqlite = db.backend() == InstallationSettings::Backend::SQLite;
    // x / 10000 is an integer division: x = 25007 gives section 3, padded to "0003". SQLite gets
    // there by taking the last four characters of "00003".
    const QString pad4 =
        sqlite ? u"substr('0000' || (1 + x / 10000), -4, 4)"_s : u"lpad((1 + x / 10000)::text, 4, '0')"_s;
    const QString pad5 = sqlite ? u"substr('00000' || (x %% 10000), -5, 5)"_s : u"lpad((x %% 10000)::text, 5, '0')"_s;
    // x = 25007 becomes CODE 5007 and IDTHISFULL "0003:0001:0001:05007:". The product with 7919
    // scatters the search names, and the trailing x keeps them distinct. "%%" becomes SQL's modulo
    // only after arg() has filled in the row count.
    QString select =
        u"SELECT x %% 10000, 'Документ ' || x, 'ДОКУМЕНТ ' || ((x * 7919) %% %1) || '>' || x, "_s.arg(rows) + pad4 +
        u" || ':0001:0001:' || "_s + pad5 + u" || ':'"_s;
    select.replace(u"%%"_s, u"%"_s);
    if (sqlite) {
        db.exec(u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                "INSERT INTO LISTDOC (CODE, NAMEDOC, NAMEDOCFIND, IDTHISFULL) %2 FROM c"_s.arg(rows)
                    .arg(select));
    } else {
        // The bigint start makes x * 7919 a 64-bit product; at x = 1,000,000 it is 7,919,000,000,
        // too large for a 32-bit integer. In the inserted select each "%" is followed by a space,
        // so the second arg() finds only %2.
        db.exec(
            u"INSERT INTO LISTDOC (CODE, NAMEDOC, NAMEDOCFIND, IDTHISFULL) %1 FROM generate_series(1::bigint, %2) x"_s
                .arg(select)
                .arg(rows));
        // Without fresh statistics the planner would choose its plans for the newly filled table
        // on guesses.
        db.exec(u"ANALYZE LISTDOC"_s);
    }
}

// The steps depend on their order: each starts from the cursor position, index and window that the
// one before it left.
void run(VeltDatabase& db, int rows)
{
    QString error;
    if (!db.open(&error) || !createOrCheckSchema(db, &error)) {
        std::printf("  cannot open: %s\n", qPrintable(error));
        return;
    }
    measure("generate the rows (SQL, not the component)", [&] { fill(db, rows); });
    // Taken after the fill, so the growth printed at the end leaves out the generation of the
    // rows.
    const long before = residentKiB();
    TTable doc(db, components::TableDoc());
    TTableModel model(doc);
    measure("open without range (with the grid model)", [&] { doc.open(); });
    measure("grid reads its first 40 rows", [&] {
        for (int row = 0; row < 40; ++row)
            model.data(model.index(row, 1));
    });
    measure("last row", [&] { doc.last(); });
    measure("grid reads 40 rows around the last", [&] {
        for (int row = model.currentRow() - 39; row <= model.currentRow(); ++row)
            model.data(model.index(row, 1));
    });
    measure("grid scrolls 10 pages up from the last row", [&] {
        for (int i = 0; i < 10; ++i) {
            model.fetchBefore();
            for (int row = 0; row < 40; ++row)
                model.data(model.index(row, 1));
        }
    });
    // The key follows the formula in fill: for 1,000,000 rows the middle is x = 500000, which is
    // section 51, number 0.
    measure("exact find of a middle key (the grid re-reads its window)",
            [&] { doc.findKey(MakeDocumentId((rows / 2) / 10000 + 1, 1, 1, (rows / 2) % 10000)); });
    measure("10,000 x next", [&] {
        for (int i = 0; i < 10000; ++i)
            doc.next();
    });
    std::printf("  grid window %lld rows\n", static_cast<long long>(model.cachedRows()));
    doc.close();
    doc.setIndexName(u"LISTDOC_NAMEDOCFIND"_s);
    measure("open on the name index", [&] { doc.open(); });
    measure("100 nearest finds as typed", [&] {
        QString typed = u"ДОКУМЕНТ "_s;
        // The typed numbers run 0, 97, 194 up to 9603, so no search repeats the one before.
        for (int i = 0; i < 100; ++i)
            doc.findNearest(typed + QString::number(i * 97));
    });
    {
        // The same searches on a second table with no model attached; the gap to the previous
        // figure is what the grid adds.
        TTable bare(db, components::TableDoc());
        bare.setIndexName(u"LISTDOC_NAMEDOCFIND"_s);
        bare.open();
        measure("100 nearest finds without a grid (no positions)", [&] {
            QString typed = u"ДОКУМЕНТ "_s;
            for (int i = 0; i < 100; ++i)
                bare.findNearest(typed + QString::number(i * 97));
        });
    }
    measure("range of one subgroup (10,000 rows) and walk it", [&] {
        doc.close();
        doc.setIndexName(u"LISTDOC_IDTHISFULL"_s);
        doc.open();
        // Section 3 holds x = 20000 to 29999, so the walk covers 10,000 rows only if at least
        // 29,999 were generated.
        doc.setRange(MakeDocumentId(3, 1, 1, 0), MakeDocumentId(3, 1, 1, 99999));
        while (!doc.eof())
            doc.next();
    });
    std::printf("  rows read by the component: %lld of %d; memory +%ld KiB\n",
                static_cast<long long>(doc.rowsFetched()), rows, residentKiB() - before);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Line buffering shows each figure as its step ends, even when the output goes to a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    {
        std::printf("SQLite, %d documents\n", rows);
        InstallationSettings settings;
        settings.sqlitePath = dir.filePath(u"velt.db"_s);
        VeltDatabase db(settings);
        run(db, rows);
    }
    const QString host = qEnvironmentVariable("VELT_TEST_PG_HOST");
    if (host.isEmpty())
        return 0;
    InstallationSettings admin;
    admin.backend = InstallationSettings::Backend::PostgreSQL;
    admin.pgHost = host;
    admin.pgPort = qEnvironmentVariableIntValue("VELT_TEST_PG_PORT");
    admin.pgDatabase = qEnvironmentVariable("VELT_TEST_PG_DB");
    admin.dbUser = qEnvironmentVariable("VELT_TEST_PG_USER");
    // The Id128 form has no braces or hyphens, so the name can stand unquoted in the SQL.
    const QString name = u"velt_bench_%1"_s.arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    // Stays connected to the administrative database throughout, because PostgreSQL cannot drop
    // the database a session is connected to.
    VeltDatabase maintenance(admin);
    QString error;
    if (!maintenance.open(&error)) {
        std::printf("PostgreSQL: %s\n", qPrintable(error));
        return 1;
    }
    // PostgreSQL accepts an encoding and locale that differ from the template's only with
    // template0.
    maintenance.exec(
        u"CREATE DATABASE %1 ENCODING 'WIN1251' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0"_s.arg(name));
    {
        std::printf("PostgreSQL, %d documents\n", rows);
        InstallationSettings settings = admin;
        settings.pgDatabase = name;
        VeltDatabase db(settings);
        run(db, rows);
    }
    maintenance.exec(u"DROP DATABASE %1 WITH (FORCE)"_s.arg(name));
    return 0;
}
