// The document list on a large register: a generator of sections x groups x subgroups x documents
// on SQLite or PostgreSQL, and the steps the user waits for (a move in the classifier with the
// cascade and the location panel, entering the whole list, a keystroke of the search, scrolling the
// grid), each timed with the grid's model painting its visible rows, beside the raw engine running
// the same query in the same run.
//
//   velt_bench_documents [--backend sqlite|postgres] [--db PATH_OR_NAME] [--scale S,G,SG,D]
//                        [--repeat N] [--regenerate] [--delay-ms MS]
// --delay-ms puts PostgreSQL that many milliseconds of round trip away, through the delaying proxy
// (bench/delayproxy.h), for the timed steps of velt and of the baseline alike. The baseline of each
// step reads the same rows that velt reads (the component's and the grid's window) with prepared
// statements and paints them in a plain QTableView over an in-memory model of the same size.
// PostgreSQL: VELT_TEST_PG_HOST, VELT_TEST_PG_PORT, VELT_TEST_PG_USER (scripts/pg-test-server); the
// bench database (default velt_bench) is created with WIN1251 and collation C when missing.

#include "app/documentrules.h"
#include "bench/delayproxy.h"
#include "app/locations.h"
#include "db/components.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/schema.h"
#include "db/ttable.h"
#include "db/ttablemodel.h"
#include "dialogs/dbcontrols.h"
#include "util/__Files.h"
#include "util/__Str.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTableView>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Scale
{
    int sections = 100;
    int groups = 20;
    int subgroups = 20;
    int documents = 25;
    qint64 total() const { return qint64(sections) * groups * subgroups * documents; }
};

struct Options
{
    InstallationSettings::Backend backend = InstallationSettings::Backend::SQLite;
    QString database;
    Scale scale;
    int repeat = 40;
    bool regenerate = false;
    int delayMs = 0;
};

[[noreturn]] void fail(const QString& text)
{
    std::fprintf(stderr, "velt_bench_documents: %s\n", text.toUtf8().constData());
    std::exit(1);
}

void exec(QSqlQuery& query)
{
    if (!query.exec())
        fail(query.lastError().text());
}

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

const QStringList& words()
{
    static const QStringList list{
        u"Акт"_s,       u"Договор"_s,  u"Смета"_s,    u"Отчет"_s,    u"План"_s,   u"Приказ"_s,    u"Счет"_s,
        u"Накладная"_s, u"Письмо"_s,   u"Протокол"_s, u"Справка"_s,  u"Заявка"_s, u"Ведомость"_s, u"Баланс"_s,
        u"квартал"_s,   u"поставки"_s, u"ремонта"_s,  u"работ"_s,    u"склада"_s, u"отдела"_s,    u"бухгалтерии"_s,
        u"Invoice"_s,   u"Report"_s,   u"Budget"_s,   u"итоговый"_s, u"проект"_s, u"годовой"_s,   u"сверки"_s};
    return list;
}

const QStringList kComputers{u"BUH1"_s, u"BUH2"_s, u"GLAV"_s, u"SKLAD"_s, u"OTDEL3"_s};

// Multi-row prepared inserts in one transaction: the fastest bulk path both engines share.
class BulkInserter final
{
public:
    BulkInserter(VeltDatabase& db, QString table, QStringList columns, int rowsPerStatement)
        : m_db(db), m_table(std::move(table)), m_columns(std::move(columns)), m_perStatement(rowsPerStatement),
          m_full(db.sql())
    {
        m_full.prepare(statement(m_perStatement));
    }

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
        QSqlQuery& query = m_rows.size() == m_perStatement ? m_full : partial;
        if (&query == &partial)
            partial.prepare(statement(int(m_rows.size())));
        int position = 0;
        for (const QVariantList& row : std::as_const(m_rows))
            for (const QVariant& value : row)
                query.bindValue(position++, value);
        exec(query);
        m_rows.clear();
    }

private:
    QString statement(int rows) const
    {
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

qint64 countOf(VeltDatabase& db, const QString& table)
{
    QSqlQuery query(db.sql());
    query.prepare(u"SELECT COUNT(*) FROM "_s + table);
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

void generate(VeltDatabase& db, const Scale& scale)
{
    QString error;
    if (!dropSchema(db, &error) || !createOrCheckSchema(db, &error))
        fail(error);
    QElapsedTimer timer;
    timer.start();
    std::mt19937 random(20261222);
    const QStringList& w = words();
    auto pick = [&](const QStringList& list) { return list.at(int(random() % list.size())); };
    const QDateTime moment(QDate(2026, 12, 21), QTime(14, 5, 9));

    db.sql().transaction();
    BulkInserter topics(db, u"LISTTOPIC"_s, {u"CODE"_s, u"NAME"_s, u"CODEGRPPRIVATE"_s}, 200);
    BulkInserter groups(db, u"LISTGROUP"_s, {u"CODE"_s, u"NAME"_s, u"CODEGRPPRIVATE"_s, u"CODETOPIC"_s, u"IDTHIS"_s},
                        200);
    BulkInserter subgroups(
        db, u"LISTSUBGROUP"_s,
        {u"CODE"_s, u"NAME"_s, u"CODEGRPPRIVATE"_s, u"CODETOPIC"_s, u"CODEGROUP"_s, u"IDGROUP"_s, u"IDTHIS"_s}, 200);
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
                    ++serial;
                    const QString name = u"%1 %2 %3 N%4"_s.arg(pick(w), pick(w), pick(w)).arg(serial);
                    const QString user = u"user%1"_s.arg(int(random() % 40));
                    docs.add({d, name, user, u"doc%1.doc"_s.arg(serial), pick(kComputers), 0,
                              composeSearchKey(name, moment, user), t, g, s, MakeDocumentId(t, g, s, d), idSubgroup,
                              idGroup, serial % 97 == 0 ? 1 : 0, QString()});
                }
            }
        }
    }
    topics.flush();
    groups.flush();
    subgroups.flush();
    docs.flush();
    if (!db.sql().commit())
        fail(db.sql().lastError().text());
    if (db.backend() == InstallationSettings::Backend::PostgreSQL) {
        QSqlQuery analyze(db.sql());
        if (!analyze.exec(u"ANALYZE"_s))
            fail(analyze.lastError().text());
    }
    std::printf("generated %lld documents in %.1f s\n", static_cast<long long>(serial), timer.elapsed() / 1000.0);
}

// The classifier and document components wired as the main window wires them: after-scroll of a
// list restricts the one below it, and every move of the document list refreshes the location panel.
class Register final
{
public:
    Register(VeltDatabase& db, QString programFolder)
        : top(db, components::TableTop()), grp(db, components::TableGrp()), sgrp(db, components::TableSGrp()),
          doc(db, components::TableDoc()), m_programFolder(std::move(programFolder))
    {
        top.afterScroll = [this](TTable&) { applyGroupFilter(); };
        grp.afterScroll = [this](TTable&) { applySubgroupFilter(); };
        sgrp.afterScroll = [this](TTable&) {
            if (documentFilterEnabled)
                applyDocumentFilter();
        };
        doc.afterScroll = [this](TTable&) { displayLocation(); };
        top.open();
        grp.open();
        sgrp.open();
        doc.open();
    }

    static int code(TTable& t) { return t.active() && t.hasCurrentRow() ? t.fieldByName(u"CODE"_s).asInteger() : 0; }

    void applyGroupFilter()
    {
        if (grp.active())
            grp.setRange(MakeGroupId(code(top), 0), MakeGroupId(code(top), 9999));
        applySubgroupFilter();
    }
    void applySubgroupFilter()
    {
        if (sgrp.active())
            sgrp.setRange(MakeSubgroupId(code(top), code(grp), 0), MakeSubgroupId(code(top), code(grp), 9999));
        if (documentFilterEnabled)
            applyDocumentFilter();
    }
    void applyDocumentFilter()
    {
        if (!doc.active())
            return;
        doc.setRange(MakeDocumentId(code(top), code(grp), code(sgrp), 0),
                     MakeDocumentId(code(top), code(grp), code(sgrp), 99999));
        displayLocation();
    }

    void displayLocation()
    {
        const bool open = doc.active() && doc.hasCurrentRow();
        const QString nameFile = open ? doc.fieldByName(u"NAMEFILE"_s).asString() : QString();
        const LocationNames names{open ? doc.fieldByName(u"NETCOMPREG"_s).asString() : QString(), u"BUH1"_s, u"GLAV"_s};
        const auto copy = workingCopyPath(m_programFolder, nameFile);
        const auto original = originalPath(registrationFolder(m_programFolder), nameFile);
        lastPresence = copyPresenceOf(
            names, [&] { return copy && fileExistsAt(*copy); }, [&] { return original && fileExistsAt(*original); });
        lastLocation = documentLocationOf(names);
    }

    void enterWholeList()
    {
        documentFilterEnabled = false;
        const QString key = doc.hasCurrentRow() ? doc.fieldByName(u"NAMEDOCFIND"_s).asString() : QString();
        sgrp.close();
        grp.close();
        top.close();
        doc.close();
        doc.setReadOnly(true);
        // As the main window does: the order switched before the open, so the open reads it once.
        doc.setIndexName(u"LISTDOC_NAMEDOCFIND"_s);
        doc.open();
        doc.findKey(key);
        displayLocation();
    }

    void search(const QString& typed)
    {
        doc.findNearest(UpperCasedCyr(TrimmedBlanks(typed)));
        displayLocation();
    }

    void leaveWholeList()
    {
        doc.close();
        doc.setIndexName(u"LISTDOC_IDTHISFULL"_s);
        top.open();
        grp.open();
        sgrp.open();
        doc.open();
        documentFilterEnabled = true;
        applyGroupFilter();
    }

    TTable top, grp, sgrp, doc;
    bool documentFilterEnabled = true;
    DocumentLocation lastLocation = DocumentLocation::Undetermined;
    CopyPresence lastPresence = CopyPresence::NotFound;

private:
    QString m_programFolder;
};

struct Timing
{
    double median = 0;
    double worst = 0;
};

Timing timeRuns(int repeat, const std::function<void(int)>& step)
{
    std::vector<double> ms;
    for (int i = 0; i < repeat; ++i) {
        QElapsedTimer timer;
        timer.start();
        step(i);
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

// Statements of the baseline, counted as the connection counts velt's.
quint64 g_rawStatements = 0;

// What one connection sent over a run of steps, per step.
struct Traffic
{
    double statements = 0;
    double roundTrips = 0;
};

class TrafficMeter final
{
public:
    TrafficMeter(VeltDatabase& db, const DelayProxy* proxy) : m_db(db), m_proxy(proxy) {}
    void start()
    {
        m_statements = sent();
        m_roundTrips = m_proxy ? m_proxy->roundTrips() : 0;
    }
    Traffic per(int steps) const
    {
        return {double(sent() - m_statements) / steps,
                m_proxy ? double(m_proxy->roundTrips() - m_roundTrips) / steps : -1};
    }

private:
    quint64 sent() const
    {
        return m_db.statementCounts().executed + m_db.statementCounts().prepared + g_rawStatements;
    }
    VeltDatabase& m_db;
    const DelayProxy* m_proxy;
    quint64 m_statements = 0;
    long long m_roundTrips = 0;
};

void header()
{
    std::printf("%-40s %10s %10s %7s %11s %11s %12s %12s\n", "step", "velt ms", "base ms", "ratio", "velt stmts",
                "base stmts", "velt trips", "base trips");
}

void report(const char* what, const Timing& component, const Timing& raw, Traffic velt = {-1, -1},
            Traffic base = {-1, -1})
{
    const auto cell = [](double v) {
        static char buffers[4][16];
        static int next = 0;
        char* b = buffers[next++ % 4];
        if (v < 0)
            std::snprintf(b, 16, "%s", "-");
        else
            std::snprintf(b, 16, "%.1f", v);
        return b;
    };
    const char* a = cell(velt.statements);
    const char* b = cell(base.statements);
    const char* c = cell(velt.roundTrips);
    const char* d = cell(base.roundTrips);
    std::printf("%-40s %10.3f %10.3f %7.2f %11s %11s %12s %12s\n", what, component.median, raw.median,
                raw.median > 0 ? component.median / raw.median : 0.0, a, b, c, d);
}

// The baseline's painting: a plain QTableView over an in-memory model holding the same rows.
class PlainGrid final
{
public:
    PlainGrid()
    {
        m_view.setModel(&m_model);
        m_view.resize(900, 500);
        m_view.show();
    }
    void show(const QList<QVariantList>& rows)
    {
        m_model.clear();
        m_model.setRowCount(int(rows.size()));
        m_model.setColumnCount(7);
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < 7 && c < rows[r].size(); ++c)
                m_model.setItem(r, c, new QStandardItem(rows[r][c].toString()));
        QApplication::processEvents();
        m_view.viewport()->grab();
    }

private:
    QStandardItemModel m_model;
    QTableView m_view;
};

// The grid as the user has it: its delayed layout and the reads it asks for done, and its rows on
// screen painted.
void paint(DBGrid& grid)
{
    QApplication::processEvents();
    grid.viewport()->grab();
}

// The raw engine: one prepared statement, the first row only, as the component's query needs.
class RawQuery final
{
public:
    RawQuery(VeltDatabase& db, const QString& sql) : m_query(db.sql())
    {
        m_query.setForwardOnly(true);
        if (!m_query.prepare(sql))
            fail(m_query.lastError().text());
    }
    QList<QVariantList> run(const QVariantList& binds)
    {
        for (int i = 0; i < binds.size(); ++i)
            m_query.bindValue(i, binds.at(i));
        ++g_rawStatements;
        exec(m_query);
        QList<QVariantList> rows;
        const int columns = m_query.record().count();
        while (m_query.next()) {
            QVariantList row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c)
                row << m_query.value(c);
            rows << row;
        }
        m_query.finish();
        return rows;
    }

private:
    QSqlQuery m_query;
};

Options parse(const QStringList& args)
{
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        auto value = [&] {
            if (i + 1 >= args.size())
                fail(u"missing value after "_s + a);
            return args.at(++i);
        };
        if (a == u"--backend"_s) {
            const QString v = value();
            if (v == u"sqlite"_s)
                o.backend = InstallationSettings::Backend::SQLite;
            else if (v == u"postgres"_s)
                o.backend = InstallationSettings::Backend::PostgreSQL;
            else
                fail(u"unknown backend "_s + v);
        } else if (a == u"--db"_s) {
            o.database = value();
        } else if (a == u"--scale"_s) {
            const QStringList parts = value().split(u',');
            if (parts.size() != 4)
                fail(u"--scale wants S,G,SG,D"_s);
            o.scale = {parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt()};
        } else if (a == u"--repeat"_s) {
            o.repeat = std::max(1, value().toInt());
        } else if (a == u"--delay-ms"_s) {
            o.delayMs = std::max(0, value().toInt());
        } else if (a == u"--regenerate"_s) {
            o.regenerate = true;
        } else {
            fail(u"unknown argument "_s + a);
        }
    }
    return o;
}

InstallationSettings settingsFor(const Options& o)
{
    InstallationSettings s;
    s.backend = o.backend;
    if (o.backend == InstallationSettings::Backend::SQLite) {
        s.sqlitePath = o.database.isEmpty() ? QDir::tempPath() + u"/velt_bench.db"_s : o.database;
        return s;
    }
    const QString host = qEnvironmentVariable("VELT_TEST_PG_HOST");
    if (host.isEmpty())
        fail(u"VELT_TEST_PG_HOST is not set (start a server with scripts/pg-test-server)"_s);
    s.pgHost = host;
    s.pgPort = qEnvironmentVariableIntValue("VELT_TEST_PG_PORT");
    s.dbUser = qEnvironmentVariable("VELT_TEST_PG_USER");
    s.pgDatabase = o.database.isEmpty() ? u"velt_bench"_s : o.database;
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(u"QPSQL"_s, u"bench_admin"_s);
        admin.setHostName(s.pgHost);
        admin.setPort(s.pgPort);
        admin.setUserName(s.dbUser);
        admin.setDatabaseName(u"postgres"_s);
        if (!admin.open())
            fail(admin.lastError().text());
        {
            QSqlQuery exists(admin);
            exists.prepare(u"SELECT 1 FROM pg_database WHERE datname = ?"_s);
            exists.addBindValue(s.pgDatabase);
            exec(exists);
            if (!exists.next()) {
                if (!isBareFileName(s.pgDatabase) || s.pgDatabase.contains(u'"'))
                    fail(u"bad database name"_s);
                QSqlQuery create(admin);
                // Not preparable; the name was checked above.
                if (!create.exec(
                        u"CREATE DATABASE \"%1\" ENCODING 'WIN1251' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0"_s
                            .arg(s.pgDatabase)))
                    fail(create.lastError().text());
            }
        }
        admin.close();
    }
    QSqlDatabase::removeDatabase(u"bench_admin"_s);
    return s;
}

void run(const Options& options)
{
    const InstallationSettings settings = settingsFor(options);
    VeltDatabase db(settings);
    QString error;
    if (!db.open(&error))
        fail(error);
    const qint64 present = countOf(db, u"LISTDOC"_s);
    if (options.regenerate || present != options.scale.total())
        generate(db, options.scale);
    else
        std::printf("using the register already there: %lld documents\n", static_cast<long long>(present));
    std::printf("backend %s, %d sections x %d groups x %d subgroups x %d documents, peak RSS after generating %ld "
                "KiB\n",
                settings.backend == InstallationSettings::Backend::SQLite ? "SQLite" : "PostgreSQL",
                options.scale.sections, options.scale.groups, options.scale.subgroups, options.scale.documents,
                peakRssKiB());

    QTemporaryDir home;
    const QString programFolder = home.path() + u'/';
    ForceFolder(registrationFolder(programFolder));
    ForceFolder(workFolder(programFolder));

    // The timed steps run on a connection of their own, through the proxy when PostgreSQL is put away.
    std::unique_ptr<DelayProxy> proxy;
    InstallationSettings timedSettings = settings;
    if (options.delayMs > 0) {
        if (settings.backend != InstallationSettings::Backend::PostgreSQL)
            fail(u"--delay-ms needs --backend postgres"_s);
        proxy = std::make_unique<DelayProxy>(settings.pgHost.toStdString(), settings.pgPort,
                                             std::chrono::milliseconds(options.delayMs));
        if (proxy->localPort() == 0)
            fail(u"the delaying proxy did not start"_s);
        timedSettings.pgHost = u"127.0.0.1"_s;
        timedSettings.pgPort = proxy->localPort();
        std::printf("PostgreSQL %d ms of round trip away (delaying proxy)\n", options.delayMs);
    }
    VeltDatabase timed(timedSettings);
    if (!timed.open(&error))
        fail(error);

    const long rssBefore = peakRssKiB();
    Register reg(timed, programFolder);
    DBGrid view(reg.doc, u"DBGrid4"_s, nullptr);
    view.resize(900, 500);
    view.show();
    const TTableModel& grid = *view.tableModel();
    reg.applyGroupFilter();
    paint(view);
    PlainGrid plain;
    TrafficMeter meter(timed, proxy.get());
    const int repeat = options.repeat;
    const Scale& sc = options.scale;
    std::mt19937 random(7);
    header();

    const QString docColumns =
        u"VELT_ID, CODE, NAMEDOC, DATEREG, CREATOR, NAMEFILE, NETCOMPREG, CODEGRPPRIVATE, NAMEDOCFIND, CODETOPIC, "
        "CODEGROUP, CODESUBGROUP, IDTHISFULL, IDSUBGROUP, IDGROUP, LABELSPEC, NAMEUSEREDIT"_s;
    const auto measured = [&](int n, const std::function<void(int)>& step, Traffic* traffic) {
        meter.start();
        const Timing t = timeRuns(n, step);
        *traffic = meter.per(n);
        return t;
    };
    // The grid's columns of a document row: what the baseline paints.
    const auto shown = [](const QList<QVariantList>& rows) {
        QList<QVariantList> out;
        for (const QVariantList& r : rows)
            out << QVariantList{r.value(1), r.value(2), r.value(3), r.value(4), r.value(5), r.value(6), r.value(8)};
        return out;
    };

    // A move in the subgroup list: the document list re-restricted and the panel refreshed.
    RawQuery rawSgFind(timed, u"SELECT VELT_ID, CODE, NAME, CODEGRPPRIVATE, CODETOPIC, CODEGROUP, IDGROUP, IDTHIS "
                              "FROM LISTSUBGROUP WHERE IDTHIS = ? ORDER BY VELT_ID LIMIT 1"_s);
    RawQuery rawRange(timed, u"SELECT %1 FROM LISTDOC WHERE IDTHISFULL >= ? AND IDTHISFULL <= ? ORDER BY IDTHISFULL, "
                             "VELT_ID LIMIT 64"_s.arg(docColumns));
    std::vector<int> sgTargets(static_cast<size_t>(repeat));
    for (int& t : sgTargets)
        t = int(random() % sc.subgroups) + 1;
    Traffic sgVelt, sgBase;
    const Timing sgSwitch = measured(
        repeat,
        [&](int i) {
            reg.sgrp.findKey(MakeSubgroupId(Register::code(reg.top), Register::code(reg.grp), sgTargets[size_t(i)]));
            paint(view);
        },
        &sgVelt);
    const Timing sgRaw = measured(
        repeat,
        [&](int i) {
            const int t = Register::code(reg.top), g = Register::code(reg.grp), s = sgTargets[size_t(i)];
            rawSgFind.run({MakeSubgroupId(t, g, s)});
            plain.show(shown(rawRange.run({MakeDocumentId(t, g, s, 0), MakeDocumentId(t, g, s, 99999)})));
        },
        &sgBase);
    report("subgroup switch", sgSwitch, sgRaw, sgVelt, sgBase);

    // A move in the section list: groups, subgroups and documents all re-restricted.
    RawQuery rawTopFind(timed, u"SELECT VELT_ID, CODE, NAME, CODEGRPPRIVATE FROM LISTTOPIC WHERE CODE = ? ORDER BY "
                               "VELT_ID LIMIT 1"_s);
    RawQuery rawGroups(timed, u"SELECT VELT_ID, CODE, NAME, CODEGRPPRIVATE, CODETOPIC, IDTHIS FROM LISTGROUP WHERE "
                              "IDTHIS >= ? AND IDTHIS <= ? ORDER BY IDTHIS, VELT_ID LIMIT 64"_s);
    RawQuery rawSubgroups(timed, u"SELECT VELT_ID, CODE, NAME, CODEGRPPRIVATE, CODETOPIC, CODEGROUP, IDGROUP, IDTHIS "
                                 "FROM LISTSUBGROUP WHERE IDTHIS >= ? AND IDTHIS <= ? ORDER BY IDTHIS, VELT_ID LIMIT 64"_s);
    std::vector<int> topTargets(static_cast<size_t>(repeat));
    for (int& t : topTargets)
        t = int(random() % sc.sections) + 1;
    Traffic topVelt, topBase;
    const Timing topSwitch = measured(
        repeat,
        [&](int i) {
            reg.top.findKey(topTargets[size_t(i)]);
            paint(view);
        },
        &topVelt);
    const Timing topRaw = measured(
        repeat,
        [&](int i) {
            const int t = topTargets[size_t(i)];
            rawTopFind.run({t});
            rawGroups.run({MakeGroupId(t, 0), MakeGroupId(t, 9999)});
            rawSubgroups.run({MakeSubgroupId(t, 1, 0), MakeSubgroupId(t, 1, 9999)});
            plain.show(shown(rawRange.run({MakeDocumentId(t, 1, 1, 0), MakeDocumentId(t, 1, 1, 99999)})));
        },
        &topBase);
    report("section switch", topSwitch, topRaw, topVelt, topBase);

    // Entering the whole list: the tables reopened on the search key, standing on the document; the
    // grid's window of a page either side read around it.
    RawQuery rawFind(timed, u"SELECT %1 FROM LISTDOC WHERE NAMEDOCFIND = ? ORDER BY VELT_ID LIMIT 1"_s.arg(docColumns));
    RawQuery rawPageAfter(timed, u"SELECT %1 FROM LISTDOC WHERE (NAMEDOCFIND, VELT_ID) > (?, ?) ORDER BY NAMEDOCFIND, "
                                 "VELT_ID LIMIT %2"_s.arg(docColumns)
                                     .arg(TTableModel::kPageSize));
    RawQuery rawPageBefore(timed, u"SELECT %1 FROM LISTDOC WHERE (NAMEDOCFIND, VELT_ID) < (?, ?) ORDER BY NAMEDOCFIND "
                                  "DESC, VELT_ID DESC LIMIT %2"_s.arg(docColumns)
                                      .arg(TTableModel::kPageSize));
    const auto windowAround = [&](const QList<QVariantList>& found) {
        if (found.isEmpty())
            return QList<QVariantList>();
        const QVariantList from{found.first().value(8), found.first().value(0)};
        QList<QVariantList> before = rawPageBefore.run(from);
        std::reverse(before.begin(), before.end());
        return before + found + rawPageAfter.run(from);
    };
    const QString startKey = reg.doc.fieldByName(u"NAMEDOCFIND"_s).asString();
    const int enterRepeat = std::max(3, repeat / 4);
    std::vector<double> enterAll;
    Traffic enterVelt{0, proxy ? 0.0 : -1.0};
    for (int i = 0; i < enterRepeat; ++i) {
        QElapsedTimer timer;
        meter.start();
        timer.start();
        reg.enterWholeList();
        paint(view);
        enterAll.push_back(timer.nsecsElapsed() / 1e6);
        const Traffic t = meter.per(1);
        enterVelt.statements += t.statements / enterRepeat;
        if (proxy)
            enterVelt.roundTrips += t.roundTrips / enterRepeat;
        if (i + 1 < enterRepeat) {
            reg.leaveWholeList();
            reg.top.findKey(1);
            paint(view);
        }
    }
    std::sort(enterAll.begin(), enterAll.end());
    Traffic enterBase;
    const Timing enterRaw =
        measured(enterRepeat, [&](int) { plain.show(shown(windowAround(rawFind.run({startKey})))); }, &enterBase);
    report("enter the whole list", {enterAll[enterAll.size() / 2], enterAll.back()}, enterRaw, enterVelt, enterBase);

    // Keystrokes of the search: each prefix of a few typed names, each painted.
    QStringList typed;
    const QStringList& w = words();
    for (int i = 0; typed.size() < repeat; ++i) {
        const QString word = w.at(i % w.size()) + u' ' + w.at((i * 7 + 3) % w.size());
        for (int n = 1; n <= word.size() && typed.size() < repeat; n += 2)
            typed << word.left(n).toLower();
    }
    RawQuery rawNearest(
        timed, u"SELECT %1 FROM LISTDOC WHERE NAMEDOCFIND >= ? ORDER BY NAMEDOCFIND, VELT_ID LIMIT 1"_s.arg(docColumns));
    Traffic keyVelt, keyBase;
    const Timing keystroke = measured(
        repeat,
        [&](int i) {
            reg.search(typed.at(i));
            paint(view);
        },
        &keyVelt);
    const Timing keystrokeRaw = measured(
        repeat,
        [&](int i) { plain.show(shown(windowAround(rawNearest.run({UpperCasedCyr(TrimmedBlanks(typed.at(i)))})))); },
        &keyBase);
    report("search keystroke", keystroke, keystrokeRaw, keyVelt, keyBase);

    // A burst of five typed keys before the grid paints: five finds, one window.
    Traffic burstVelt, burstBase;
    const int bursts = std::max(3, repeat / 5);
    const Timing burst = measured(
        bursts,
        [&](int i) {
            for (int k = 0; k < 5; ++k)
                reg.search(typed.at((i * 5 + k) % typed.size()));
            paint(view);
        },
        &burstVelt);
    const Timing burstRaw = measured(
        bursts,
        [&](int i) {
            QList<QVariantList> found;
            for (int k = 0; k < 5; ++k)
                found = rawNearest.run({UpperCasedCyr(TrimmedBlanks(typed.at((i * 5 + k) % typed.size())))});
            plain.show(shown(windowAround(found)));
        },
        &burstBase);
    report("five keys typed at once", burst, burstRaw, burstVelt, burstBase);

    // A page down in the grid of the whole list: a page more at the bottom, painted.
    reg.search(u"м"_s);
    paint(view);
    const QVariantList from{reg.doc.fieldByName(u"NAMEDOCFIND"_s).asString(), reg.doc.currentRow()->id};
    QScrollBar* bar = view.verticalScrollBar();
    Traffic downVelt, downBase;
    const Timing down = measured(
        repeat,
        [&](int) {
            bar->triggerAction(QAbstractSlider::SliderToMaximum);
            paint(view);
        },
        &downVelt);
    const Timing downRaw = measured(repeat, [&](int) { plain.show(shown(rawPageAfter.run(from))); }, &downBase);
    report("a page down (grid)", down, downRaw, downVelt, downBase);
    std::printf("grid window %d rows (cap %d); rows read by the document component in all: %lld of %lld\n",
                grid.rowCount(), TTableModel::kMaxRows, static_cast<long long>(reg.doc.rowsFetched()),
                static_cast<long long>(sc.total()));
    std::printf("peak RSS %ld KiB (before the timed steps %ld KiB)\n", peakRssKiB(), rssBefore);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        run(parse(app.arguments()));
    } catch (const EDatabaseError& e) {
        fail(e.message());
    } catch (const EMyInvalid& e) {
        fail(e.message());
    }
    return 0;
}
