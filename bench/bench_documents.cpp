// The document list on a large register, through the real main window: a generator of sections x
// groups x subgroups x documents on SQLite or PostgreSQL, and the steps the user waits for, each
// driven through the window's own way in and timed until the window has painted:
//   - a subgroup switch and a section switch: an arrow key in the subgroup or section grid (the
//     window's handlers and the cascade run, the location panel follows);
//   - entering the whole list: a click on its button;
//   - a search keystroke, and a burst of five keys before the window paints: key events typed into
//     the search box;
//   - a page down in the document grid of the whole list.
// Beside each step, in the same run, a baseline does the same work without the program: the
// statements that read the same rows (the find and the grid's window), sent through the engine's C
// client (libsqlite3, libpq), and a plain QTableView over an in-memory model painting those rows.
// The window is as large as the program opens it on a 1280x1024 screen; the two sides take turns
// going first from run to run, each run ends when the event loop is quiet, and after the steps of
// the whole list both stand on the same document.
//
//   velt_bench_documents [--backend sqlite|postgres] [--db PATH_OR_NAME] [--scale S,G,SG,D]
//                        [--repeat N] [--regenerate] [--delay-ms MS] [--trace]
//                        [--profile STEP [--profile-baseline]]
// --delay-ms puts PostgreSQL that many milliseconds of round trip away, through the delaying proxy
// (bench/delayproxy.h), for velt and for the baseline alike. --trace prints the statements velt
// sends in each step (SQLite). Every step emits a row of the common table (bench/benchrow.h).
// PostgreSQL: VELT_TEST_PG_HOST, VELT_TEST_PG_PORT, VELT_TEST_PG_USER (scripts/pg-test-server); the
// bench database (default velt_bench) is created with WIN1251 and collation C when missing.

#include "app/assembly.h"
#include "app/documentrules.h"
#include "app/prompter.h"
#include "app/services.h"
#include "app/wd1.h"
#include "bench/benchrow.h"
#include "bench/cclient.h"
#include "bench/delayproxy.h"
#include "bench/registergen.h"
#include "bench/windowbench.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/schema.h"
#include "db/ttable.h"
#include "db/ttablemodel.h"
#include "dialogs/dbcontrols.h"
#include "util/__Str.h"
#include "util/platform.h"
#include "util/secrets.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <sqlite3.h>
#include <valgrind/callgrind.h>
#include <variant>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using bench::countOf;
using bench::generate;
using bench::kComputers;
using bench::Scale;
using bench::words;

struct Options
{
    InstallationSettings::Backend backend = InstallationSettings::Backend::SQLite;
    QString database;
    Scale scale;
    int repeat = 30;
    bool regenerate = false;
    int delayMs = 0;
    bool trace = false;
    QString profile; // the step whose runs callgrind collects
    bool profileBaseline = false;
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

const QSize kScreen(1280, 1024);

// The bench's user, full access, logged in by the prompter below; the protocol and presence rows of
// earlier runs dropped so that every run starts alike.
void prepareUser(VeltDatabase& db)
{
    QSqlQuery q(db.sql());
    for (const QString& table : {u"LISTUSER"_s, u"LISTACCESS"_s, u"USERSNOW"_s})
        if (!q.exec(u"DELETE FROM "_s + table))
            fail(q.lastError().text());
    q.prepare(u"INSERT INTO LISTUSER (NAME, PSW, MODEACCESS) VALUES (?, ?, 0)"_s);
    q.addBindValue(u"Бухгалтер"_s);
    q.addBindValue(HashPassword(u"pw"_s, CheapHashCost()));
    exec(q);
}

// Logs in; any other box is a fault of the run, which stops it.
class BenchPrompter final : public bench::LoginPrompter
{
public:
    BenchPrompter() : LoginPrompter(u"Бухгалтер"_s) {}
    void unexpected(const QString& kind, const QString& text) override
    {
        fail(u"unexpected "_s + kind + u": "_s + text);
    }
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
            o.repeat = std::max(3, value().toInt());
        } else if (a == u"--delay-ms"_s) {
            o.delayMs = std::max(0, value().toInt());
        } else if (a == u"--regenerate"_s) {
            o.regenerate = true;
        } else if (a == u"--trace"_s) {
            o.trace = true;
        } else if (a == u"--profile"_s) {
            o.profile = value();
        } else if (a == u"--profile-baseline"_s) {
            o.profileBaseline = true;
        } else {
            fail(u"unknown argument "_s + a);
        }
    }
    if (o.backend == InstallationSettings::Backend::PostgreSQL) {
        if (o.database.isEmpty())
            o.database = u"velt_bench"_s;
        // The name goes into CREATE DATABASE unquoted.
        for (const QChar c : std::as_const(o.database))
            if (!(c.isLower() && c.unicode() < 128) && !c.isDigit() && c != u'_')
                fail(u"a PostgreSQL bench database is named in lower-case Latin letters, digits and _"_s);
    } else {
        if (o.database.isEmpty())
            o.database = QDir::tempPath() + u"/velt_bench.db"_s;
        o.database = QFileInfo(o.database).absoluteFilePath();
    }
    if (o.delayMs > 0 && o.backend != InstallationSettings::Backend::PostgreSQL)
        fail(u"--delay-ms needs --backend postgres"_s);
    return o;
}

// ---- The baseline: the engine's C client and plain grids.

// One prepared statement on either client.
class BaseStatement final
{
public:
    explicit BaseStatement(std::unique_ptr<bench::SqliteClient::Statement> s) : m_s(std::move(s)) {}
    explicit BaseStatement(std::unique_ptr<bench::PgClient::Statement> s) : m_s(std::move(s)) {}
    bench::TextRows run(const QStringList& params)
    {
        return std::visit([&](auto& s) { return s->run(params); }, m_s);
    }

private:
    std::variant<std::unique_ptr<bench::SqliteClient::Statement>, std::unique_ptr<bench::PgClient::Statement>> m_s;
};

class BaseClient final
{
public:
    BaseClient(const InstallationSettings& s)
    {
        if (s.backend == InstallationSettings::Backend::SQLite)
            m_sqlite = std::make_unique<bench::SqliteClient>(s.sqlitePath);
        else
            m_pg = std::make_unique<bench::PgClient>(s.pgHost, s.pgPort, s.dbUser, s.pgDatabase);
    }
    BaseStatement prepare(const QString& sql)
    {
        return m_sqlite ? BaseStatement(m_sqlite->prepare(sql)) : BaseStatement(m_pg->prepare(sql));
    }
    long statements() const { return m_sqlite ? m_sqlite->statements() : m_pg->statements(); }

private:
    std::unique_ptr<bench::SqliteClient> m_sqlite;
    std::unique_ptr<bench::PgClient> m_pg;
};

// The rows a baseline has read, as a table model holds them in memory: the shown columns of each.
// With a reader it grows at its end as the view scrolls down, a page at a time, and drops rows at
// its start beyond the same cap, as the program's grid window does.
class TextRowsModel final : public QAbstractTableModel
{
public:
    // The page after a row of the window (its key and id), up to `count` rows.
    using PageReader = std::function<bench::TextRows(const QStringList& row, int count)>;

    explicit TextRowsModel(QList<int> columns) : m_columns(std::move(columns)) {}

    void setPageReader(PageReader reader, int keyColumn)
    {
        m_reader = std::move(reader);
        m_keyColumn = keyColumn;
    }
    bool canFetchMore(const QModelIndex& parent) const override
    {
        return !parent.isValid() && m_reader && !m_atEnd && !m_rows.isEmpty();
    }
    void fetchMore(const QModelIndex& parent) override
    {
        if (!canFetchMore(parent))
            return;
        const QStringList& last = m_rows.last();
        const bench::TextRows rows = m_reader({last.value(m_keyColumn), last.value(0)}, TTableModel::kPageSize);
        m_atEnd = rows.size() < TTableModel::kPageSize;
        append(rows);
        if (m_rows.size() > TTableModel::kMaxRows)
            dropFirst(int(m_rows.size()) - TTableModel::kMaxRows);
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_columns.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        return m_rows[index.row()].value(m_columns[index.column()]);
    }
    void setRows(const bench::TextRows& rows)
    {
        beginResetModel();
        m_rows = rows;
        m_atEnd = false;
        endResetModel();
    }
    void append(const bench::TextRows& rows)
    {
        if (rows.isEmpty())
            return;
        beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size()) - 1);
        m_rows += rows;
        endInsertRows();
    }
    void dropFirst(int n)
    {
        n = std::min(n, int(m_rows.size()));
        if (n <= 0)
            return;
        beginRemoveRows({}, 0, n - 1);
        m_rows.remove(0, n);
        endRemoveRows();
    }
    const bench::TextRows& rows() const { return m_rows; }

private:
    QList<int> m_columns;
    bench::TextRows m_rows;
    PageReader m_reader;
    int m_keyColumn = 0;
    bool m_atEnd = false;
};

// Counts the events delivered to any object, so that settle() knows when a pass delivered none.
class EventCounter final : public QObject
{
public:
    bool eventFilter(QObject*, QEvent*) override
    {
        ++delivered;
        return false;
    }
    quint64 delivered = 0;
};
EventCounter* g_events = nullptr;

// The event loop run until a pass delivers nothing: an event handled in a pass may post another
// (a layout request, a zero timer, a repaint), which one processEvents() leaves for the next pass,
// and so for whatever is timed next. Either side's step ends when its own work is done.
void settle()
{
    for (int pass = 0; pass < 16; ++pass) {
        const quint64 before = g_events ? g_events->delivered : 0;
        QApplication::processEvents();
        if (!g_events || g_events->delivered == before)
            return;
    }
}

// A plain QTableView over the rows in memory, as large as the program's grid it stands beside,
// showing the same columns of the same rows.
class PlainGrid final
{
public:
    PlainGrid(const DBGrid& like, QList<int> columns) : m_model(std::move(columns))
    {
        m_view.setModel(&m_model);
        m_view.setSelectionBehavior(QAbstractItemView::SelectRows);
        m_view.verticalHeader()->setDefaultSectionSize(like.verticalHeader()->defaultSectionSize());
        m_view.horizontalHeader()->setStretchLastSection(like.horizontalHeader()->stretchLastSection());
        resizeLike(like);
        m_view.show();
    }
    // The same size, row height and column widths: the same cells on screen.
    void resizeLike(const DBGrid& like)
    {
        m_view.resize(like.size());
        for (int c = 0; c < m_model.columnCount(); ++c)
            m_view.setColumnWidth(c, like.columnWidth(c));
    }

    // The rows as the grid's window now holds them, the cursor on `current`.
    void show(const bench::TextRows& rows, int current = 0)
    {
        m_model.setRows(rows);
        moveTo(current);
    }
    void setPageReader(TextRowsModel::PageReader reader, int keyColumn)
    {
        m_model.setPageReader(std::move(reader), keyColumn);
    }
    // The row of the window with that VELT_ID (the first column read), or -1.
    int rowOf(const QString& id) const
    {
        const bench::TextRows& rows = m_model.rows();
        for (int r = 0; r < rows.size(); ++r)
            if (rows[r].value(0) == id)
                return r;
        return -1;
    }
    QString idAt(int row) const { return m_model.rows().value(row).value(0); }
    int currentRow() const { return m_view.currentIndex().row(); }
    void moveTo(int row)
    {
        if (row >= 0 && row < m_model.rowCount())
            m_view.setCurrentIndex(m_model.index(row, 0));
    }
    void key(int key)
    {
        // A page down near the window's end reads the next page first, so that the move goes a whole
        // page, as the program's grid does.
        const int page =
            std::max(1, m_view.viewport()->height() / std::max(1, m_view.verticalHeader()->defaultSectionSize()));
        if (key == Qt::Key_PageDown && currentRow() >= m_model.rowCount() - page && m_model.canFetchMore({}))
            m_model.fetchMore({});
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&m_view, &press);
    }
    int rowCount() const { return m_model.rowCount(); }
    // What the user waits for: the pending layout and paints done, the visible rows painted.
    void paint()
    {
        settle();
        m_view.viewport()->grab();
        settle();
    }

private:
    TextRowsModel m_model;
    QTableView m_view;
};

// The grid as the user has it: the window's pending reads and paints done, its rows on screen painted.
void paint(DBGrid& grid)
{
    settle();
    grid.viewport()->grab();
    settle();
}

void press(QWidget* widget, int key, const QString& text = {})
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &up);
}

// The typing of one character into a line edit, as the keyboard delivers it.
void type(QLineEdit* edit, QChar c)
{
    const int key = c.isLetter() ? int(c.toUpper().unicode()) : (c == u' ' ? int(Qt::Key_Space) : int(c.unicode()));
    press(edit, key, QString(c));
}

// The statements velt sends, printed with the step they belong to (--trace, SQLite).
QString g_traceStep;
// Under valgrind --tool=callgrind --collect-atstart=no, --profile STEP collects velt's runs of that
// step only (the baseline's with --profile-baseline).
QString g_profileStep;
bool g_profileBaseline = false;
int traceStatement(unsigned, void*, void* statement, void*)
{
    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
    std::printf("  [%s] %s\n", qUtf8Printable(g_traceStep), sql ? sql : "?");
    sqlite3_free(sql);
    return 0;
}

// ---- Measuring.

struct Traffic
{
    double statements = 0;
    double roundTrips = 0;
};

class Meter final
{
public:
    Meter(VeltDatabase& db, BaseClient& base, const DelayProxy* proxy) : m_db(db), m_base(base), m_proxy(proxy) {}

    // One timed run of a step by velt or by the baseline.
    template <class F> void velt(F&& step) { measure(m_velt, true, std::forward<F>(step)); }
    template <class F> void base(F&& step) { measure(m_baseline, false, std::forward<F>(step)); }

    void emitRow(const QString& step, const QString& engine, qint64 documents, const QString& note)
    {
        bench::Row row;
        row.step = step;
        row.engine = engine;
        row.documents = documents;
        row.veltMs = median(m_velt.ms);
        row.baseMs = median(m_baseline.ms);
        row.veltStatements = m_velt.statements / double(m_velt.ms.size());
        row.baseStatements = m_baseline.statements / double(m_baseline.ms.size());
        if (m_proxy) {
            row.veltRoundTrips = m_velt.roundTrips / double(m_velt.ms.size());
            row.baseRoundTrips = m_baseline.roundTrips / double(m_baseline.ms.size());
        }
        row.peakKiB = bench::peakRssKiB();
        row.note = note;
        if (m_proxy)
            row.note += u"; velt at most %1 round trips in one run"_s.arg(m_velt.mostRoundTrips);
        bench::emitRow(row);
        std::printf("%-26s %9.3f %9.3f %6.2f %9.1f %9.1f %9s %9s\n", qUtf8Printable(step), row.veltMs, row.baseMs,
                    row.baseMs > 0 ? row.veltMs / row.baseMs : 0.0, row.veltStatements, row.baseStatements,
                    qUtf8Printable(bench::rowField(row.veltRoundTrips, 1)),
                    qUtf8Printable(bench::rowField(row.baseRoundTrips, 1)));
        std::fflush(stdout);
        reset();
    }
    // Drops the runs so far (the warm-up's).
    void reset()
    {
        m_velt = {};
        m_baseline = {};
    }

    static void header()
    {
        std::printf("%-26s %9s %9s %6s %9s %9s %9s %9s\n", "step", "velt ms", "base ms", "ratio", "v stmts", "b stmts",
                    "v trips", "b trips");
    }

private:
    struct Runs
    {
        std::vector<double> ms;
        double statements = 0;
        double roundTrips = 0;
        long long mostRoundTrips = 0; // of one run
    };

    quint64 veltSent() const { return m_db.statementCounts().executed + m_db.statementCounts().prepared; }

    template <class F> void measure(Runs& runs, bool velt, F&& step)
    {
        const bool profiled = !g_profileStep.isEmpty() && g_traceStep == g_profileStep && velt != g_profileBaseline;
        if (profiled)
            CALLGRIND_TOGGLE_COLLECT;
        const quint64 sent = velt ? veltSent() : quint64(m_base.statements());
        const long long trips = m_proxy ? m_proxy->roundTrips() : 0;
        QElapsedTimer timer;
        timer.start();
        step();
        runs.ms.push_back(timer.nsecsElapsed() / 1e6);
        if (profiled)
            CALLGRIND_TOGGLE_COLLECT;
        runs.statements += double((velt ? veltSent() : quint64(m_base.statements())) - sent);
        if (m_proxy) {
            const long long these = m_proxy->roundTrips() - trips;
            runs.roundTrips += double(these);
            runs.mostRoundTrips = std::max(runs.mostRoundTrips, these);
        }
    }

    static double median(std::vector<double> v)
    {
        if (v.empty())
            return NAN;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

    VeltDatabase& m_db;
    BaseClient& m_base;
    const DelayProxy* m_proxy;
    Runs m_velt, m_baseline;
};

void run(const Options& options)
{
    g_profileStep = options.profile;
    g_profileBaseline = options.profileBaseline;
    QTemporaryDir home;
    if (!home.isValid())
        fail(u"no temporary folder"_s);
    const QString programFolder = home.path() + u'/';
    QString error;
    std::optional<InstallationSettings> maybe =
        bench::benchSettings(options.backend, programFolder, options.database, &error);
    if (!maybe)
        fail(error);
    InstallationSettings settings = *maybe;
    if (settings.backend == InstallationSettings::Backend::SQLite)
        settings.sqlitePath = options.database;
    const bool sqlite = settings.backend == InstallationSettings::Backend::SQLite;
    const Scale& sc = options.scale;
    {
        VeltDatabase db(settings);
        if (!db.open(&error))
            fail(error);
        const qint64 present = countOf(db, u"LISTDOC"_s);
        if (options.regenerate || present != sc.total())
            generate(db, sc);
        else
            std::printf("using the register already there: %lld documents\n", static_cast<long long>(present));
        prepareUser(db);
    }
    const QString engine =
        sqlite ? u"SQLite"_s : (options.delayMs > 0 ? u"PostgreSQL %1 ms"_s.arg(options.delayMs) : u"PostgreSQL"_s);
    std::printf("%s, %d sections x %d groups x %d subgroups x %d documents\n", qUtf8Printable(engine), sc.sections,
                sc.groups, sc.subgroups, sc.documents);

    // This computer BUH1 (some documents are registered here, most elsewhere), standing on the first
    // subgroup; its registration and work folders made by the start-up.
    {
        QFile ini(programFolder + u"VELT.INI"_s);
        if (!ini.open(QIODevice::WriteOnly))
            fail(u"cannot write VELT.INI"_s);
        ini.write("[SELF]\r\nNameComp=BUH1\r\n[WORK]\r\nCodeTopStart=1\r\nidGrpStart=0001:0001:\r\n"
                  "idSGrpStart=0001:0001:0001:\r\n");
    }

    // velt and the baseline both reach PostgreSQL through the proxy when it is put away.
    std::unique_ptr<DelayProxy> proxy;
    InstallationSettings timedSettings = settings;
    if (options.delayMs > 0) {
        proxy = std::make_unique<DelayProxy>(settings.pgHost.toStdString(), settings.pgPort,
                                             std::chrono::milliseconds(options.delayMs));
        if (proxy->localPort() == 0)
            fail(u"the delaying proxy did not start"_s);
        timedSettings.pgHost = u"127.0.0.1"_s;
        timedSettings.pgPort = proxy->localPort();
    }

    BenchPrompter prompter;
    bench::Silence silence;
    bench::QuietReporter reporter;
    PlatformServices services;
    services.reporter = &reporter;
    services.sound = &silence;
    const PlatformInstallation platform(services);
    bench::FixedClock clock;
    bench::FirstRandom random;
    AppState state;
    state.ProgramFolder = programFolder;
    VeltDatabase formDb(timedSettings);
    if (!formDb.open(&error))
        fail(error);
    std::unique_ptr<TForm1> form = createWindows(state, timedSettings, formDb, {prompter, clock, random, kScreen});
    form->Timer1->stop();
    form->Timer1Timer();
    form->Timer1->stop();
    if (state.AccessLevel < 0)
        fail(u"the bench user could not log in"_s);
    form->TN1->setCurrentIndex(0);
    // The window as the program's start opens it on the bench's screen.
    form->setGeometry(TForm1::initialGeometry(QRect(QPoint(), kScreen)));
    form->show();
    QApplication::processEvents();
    if (form->TableSGrp->fieldByName(u"IDTHIS"_s).asString() != MakeSubgroupId(1, 1, 1))
        fail(u"the window did not start on the first subgroup"_s);
    if (options.trace && sqlite)
        sqlite3_trace_v2(*static_cast<sqlite3* const*>(formDb.sql().driver()->handle().constData()), SQLITE_TRACE_STMT,
                         traceStatement, nullptr);

    BaseClient base(timedSettings);
    Meter meter(formDb, base, proxy.get());
    const auto visible = [](DBGrid* grid) {
        QList<int> columns;
        TTableModel* model = grid->tableModel();
        TTable& table = grid->table();
        for (int c = 0; c < model->columnCount(); ++c)
            columns << table.fieldByName(model->fieldAt(c)->name()).index() + 1; // after VELT_ID
        return columns;
    };
    // The baseline reads the component's columns, in the component's order, and shows the grid's.
    const auto selectList = [](TTable& table) {
        QStringList names{schema::kRowIdColumn.toString()};
        for (const TField* field : table.fields())
            names << field->name();
        return names.join(u", "_s);
    };
    PlainGrid plainTop(*form->DBGrid1, visible(form->DBGrid1));
    PlainGrid plainGrp(*form->DBGrid2, visible(form->DBGrid2));
    PlainGrid plainSGrp(*form->DBGrid3, visible(form->DBGrid3));
    PlainGrid plainDoc(*form->DBGrid4, visible(form->DBGrid4));
    const QString topCols = selectList(*form->TableTop), grpCols = selectList(*form->TableGrp),
                  sgrpCols = selectList(*form->TableSGrp), docCols = selectList(*form->TableDoc);
    const int page = TTableModel::kPageSize;
    const auto code = [](TTable* t) { return t->hasCurrentRow() ? t->fieldByName(u"CODE"_s).asInteger() : 0; };

    BaseStatement topsAll =
        base.prepare(u"SELECT %1 FROM LISTTOPIC ORDER BY CODE, VELT_ID LIMIT %2"_s.arg(topCols).arg(page));
    BaseStatement groupRange = base.prepare(
        u"SELECT %1 FROM LISTGROUP WHERE IDTHIS >= ? AND IDTHIS <= ? ORDER BY IDTHIS, VELT_ID LIMIT %2"_s.arg(grpCols)
            .arg(page));
    BaseStatement subgroupRange = base.prepare(
        u"SELECT %1 FROM LISTSUBGROUP WHERE IDTHIS >= ? AND IDTHIS <= ? ORDER BY IDTHIS, VELT_ID LIMIT %2"_s
            .arg(sgrpCols)
            .arg(page));
    BaseStatement docRange = base.prepare(
        u"SELECT %1 FROM LISTDOC WHERE IDTHISFULL >= ? AND IDTHISFULL <= ? ORDER BY IDTHISFULL, VELT_ID LIMIT %2"_s
            .arg(docCols)
            .arg(page));
    // The row the cursor moves to, read again as the component reads it on a move.
    BaseStatement topFind = base.prepare(u"SELECT %1 FROM LISTTOPIC WHERE VELT_ID = ? LIMIT 1"_s.arg(topCols));
    BaseStatement subgroupFind = base.prepare(
        u"SELECT %1 FROM LISTSUBGROUP WHERE IDTHIS >= ? AND IDTHIS <= ? AND VELT_ID = ? LIMIT 1"_s.arg(sgrpCols));
    BaseStatement docFind = base.prepare(u"SELECT %1 FROM LISTDOC WHERE VELT_ID = ? LIMIT 1"_s.arg(docCols));
    const auto subgroupWindow = [&](int t, int g) {
        return subgroupRange.run({MakeSubgroupId(t, g, 0), MakeSubgroupId(t, g, 9999)});
    };
    const auto documentWindow = [&](int t, int g, int s) {
        return docRange.run({MakeDocumentId(t, g, s, 0), MakeDocumentId(t, g, s, 99999)});
    };
    {
        // The baseline's grids hold what the window's do at the start.
        plainTop.show(topsAll.run({}));
        plainGrp.show(groupRange.run({MakeGroupId(1, 0), MakeGroupId(1, 9999)}));
        plainSGrp.show(subgroupWindow(1, 1));
        plainDoc.show(documentWindow(1, 1, 1));
        plainDoc.paint();
    }
    paint(*form->DBGrid4);
    Meter::header();
    const int repeat = options.repeat;
    // Each run of a step: its untimed preparation, then velt and the baseline, the one that goes
    // first alternating from run to run, so that neither side always meets the pages the other has
    // just read (or the cold ones), then the untimed checks and moves after it.
    struct Step
    {
        std::function<void(int)> prepare, velt, baseline, after;
    };
    const auto runs = [&](const Step& step, int warmUp, int count) {
        for (int i = -warmUp; i < count; ++i) {
            if (i == 0)
                meter.reset();
            if (step.prepare)
                step.prepare(i);
            if ((i & 1) == 0) {
                step.velt(i);
                step.baseline(i);
            } else {
                step.baseline(i);
                step.velt(i);
            }
            if (step.after)
                step.after(i);
        }
    };

    // A subgroup switch: the arrow key in the subgroup grid, down through the group's subgroups and
    // back up; the document list re-restricted to the new subgroup, the location panel refreshed.
    {
        g_traceStep = u"subgroup switch"_s;
        int sgRow = 0, sgStep = 1;
        Step step;
        step.prepare = [&](int) {
            if (sgRow + sgStep < 0 || sgRow + sgStep >= sc.subgroups)
                sgStep = -sgStep;
            sgRow += sgStep;
        };
        step.velt = [&](int) {
            meter.velt([&] {
                press(form->DBGrid3, sgStep > 0 ? Qt::Key_Down : Qt::Key_Up);
                paint(*form->DBGrid4);
            });
        };
        step.baseline = [&](int) {
            const int t = code(form->TableTop), g = code(form->TableGrp), s = sgRow + 1;
            meter.base([&] {
                plainSGrp.moveTo(sgRow);
                subgroupFind.run({MakeSubgroupId(t, g, 0), MakeSubgroupId(t, g, 9999), plainSGrp.idAt(sgRow)});
                plainDoc.show(documentWindow(t, g, s));
                plainDoc.paint();
            });
        };
        step.after = [&](int) {
            if (code(form->TableSGrp) != sgRow + 1)
                fail(u"the subgroup grid's arrow key moved to subgroup %1, not %2"_s.arg(code(form->TableSGrp))
                         .arg(sgRow + 1));
        };
        runs(step, 3, repeat);
        meter.emitRow(u"subgroup switch"_s, engine, sc.total(),
                      u"C client: the subgroup's document window; plain QTableView"_s);
    }

    // A section switch: the arrow key in the section grid; groups, subgroups and documents all
    // re-restricted, each list on its first row.
    {
        g_traceStep = u"section switch"_s;
        int topRow = 0, topStep = 1;
        Step step;
        step.prepare = [&](int) {
            if (topRow + topStep < 0 || topRow + topStep >= sc.sections)
                topStep = -topStep;
            topRow += topStep;
        };
        step.velt = [&](int) {
            meter.velt([&] {
                press(form->DBGrid1, topStep > 0 ? Qt::Key_Down : Qt::Key_Up);
                paint(*form->DBGrid4);
            });
        };
        step.baseline = [&](int) {
            const int t = topRow + 1;
            meter.base([&] {
                plainTop.moveTo(topRow);
                topFind.run({plainTop.idAt(topRow)});
                plainGrp.show(groupRange.run({MakeGroupId(t, 0), MakeGroupId(t, 9999)}));
                plainSGrp.show(subgroupWindow(t, 1));
                plainDoc.show(documentWindow(t, 1, 1));
                plainDoc.paint();
            });
        };
        step.after = [&](int) {
            if (code(form->TableTop) != topRow + 1 || code(form->TableSGrp) != 1)
                fail(u"the section grid's arrow key did not move to section %1"_s.arg(topRow + 1));
        };
        runs(step, 3, repeat);
        meter.emitRow(u"section switch"_s, engine, sc.total(),
                      u"C client: groups', subgroups' and documents' windows; plain QTableViews"_s);
    }

    // Entering the whole list: the click on its button; the list reopened on the search key, standing
    // on the document that was current, with the grid's window of a page either side of it. Between
    // runs the list is left by its other button and the subgroup grid moved on, untimed.
    BaseStatement findKey =
        base.prepare(u"SELECT %1 FROM LISTDOC WHERE NAMEDOCFIND = ? ORDER BY VELT_ID LIMIT 1"_s.arg(docCols));
    BaseStatement pageAfter = base.prepare(
        u"SELECT %1 FROM LISTDOC WHERE (NAMEDOCFIND, VELT_ID) > (?, ?) ORDER BY NAMEDOCFIND, VELT_ID LIMIT ?"_s.arg(
            docCols));
    BaseStatement pageBefore = base.prepare(
        u"SELECT %1 FROM LISTDOC WHERE (NAMEDOCFIND, VELT_ID) < (?, ?) ORDER BY NAMEDOCFIND DESC, VELT_ID DESC LIMIT %2"_s
            .arg(docCols)
            .arg(page));
    BaseStatement nearest = base.prepare(
        u"SELECT %1 FROM LISTDOC WHERE NAMEDOCFIND >= ? ORDER BY NAMEDOCFIND, VELT_ID LIMIT 1"_s.arg(docCols));
    BaseStatement lastKey = base.prepare(
        u"SELECT %1 FROM LISTDOC WHERE NAMEDOCFIND IS NOT NULL ORDER BY NAMEDOCFIND DESC, VELT_ID DESC LIMIT 1"_s.arg(
            docCols));
    // The first row at or after the key, or the last row when every key is before it.
    const auto nearestTo = [&](const QString& key) {
        bench::TextRows found = nearest.run({key});
        return found.isEmpty() ? lastKey.run({}) : found;
    };
    const int keyColumn = form->TableDoc->fieldByName(u"NAMEDOCFIND"_s).index() + 1;
    const int idColumn = 0;
    // The window around a found row: a page before it, the row, a page after it.
    const auto windowAround = [&](const bench::TextRows& found, int* current) {
        *current = 0;
        if (found.isEmpty())
            return found;
        const QStringList from{found.first().value(keyColumn), found.first().value(idColumn)};
        bench::TextRows before = pageBefore.run(from);
        std::reverse(before.begin(), before.end());
        *current = int(before.size());
        return before + found + pageAfter.run(from + QStringList{QString::number(page)});
    };
    {
        g_traceStep = u"enter the whole list"_s;
        // As many runs as the other steps: a step this noisy needs them for a steady median.
        const int enterRepeat = std::max(5, repeat);
        QString key;
        Step step;
        step.prepare = [&](int) { key = form->TableDoc->fieldByName(u"NAMEDOCFIND"_s).asString(); };
        step.velt = [&](int) {
            meter.velt([&] {
                form->BitBtn1->click();
                paint(*form->DBGrid4);
            });
        };
        step.baseline = [&](int) {
            meter.base([&] {
                int current = 0;
                const bench::TextRows rows = windowAround(findKey.run({key}), &current);
                plainDoc.show(rows, current);
                plainDoc.paint();
            });
        };
        step.after = [&](int) {
            if (form->TableDoc->fieldByName(u"NAMEDOCFIND"_s).asString() != key || !form->WholeListMode)
                fail(u"the whole list did not open on the current document"_s);
            const QString saved = g_traceStep;
            g_traceStep = u"untimed: leave the whole list, next subgroup"_s;
            form->BitBtn2->click();
            press(form->DBGrid3, Qt::Key_Down);
            paint(*form->DBGrid4);
            g_traceStep = saved;
        };
        {
            // The classifier is hidden in the whole list: the document grid is taller, and the
            // baseline's with it.
            form->BitBtn1->click();
            paint(*form->DBGrid4);
            plainDoc.resizeLike(*form->DBGrid4);
            plainDoc.paint();
            form->BitBtn2->click();
            paint(*form->DBGrid4);
        }
        runs(step, 2, enterRepeat);
        meter.emitRow(u"enter the whole list"_s, engine, sc.total(),
                      u"C client: the find and a page either side; plain QTableView"_s);
    }

    // In the whole list from here on.
    form->BitBtn1->click();
    paint(*form->DBGrid4);
    plainDoc.resizeLike(*form->DBGrid4);
    if (!form->WholeListMode)
        fail(u"the whole list did not open"_s);
    // The plain grid's window around a found row, its cursor on that row (read before it is shown).
    const auto showAround = [&](const bench::TextRows& found) {
        int current = 0;
        const bench::TextRows rows = windowAround(found, &current);
        plainDoc.show(rows, current);
    };
    // The baseline's cursor goes where the search puts it; its window is read anew only when the row
    // found lies outside it, as the grid's is.
    const auto baselineGo = [&](const bench::TextRows& found) {
        const int row = found.isEmpty() ? -1 : plainDoc.rowOf(found.first().value(0));
        if (row >= 0)
            plainDoc.moveTo(row);
        else
            showAround(found);
    };
    showAround(findKey.run({form->TableDoc->fieldByName(u"NAMEDOCFIND"_s).asString()}));
    plainDoc.paint();

    // What the user types: names of documents, one character a keystroke; the box cleared between
    // names, untimed.
    QStringList names;
    const QStringList& w = words();
    for (int i = 0; names.size() < 40; ++i)
        names << (w.at(i % w.size()) + u' ' + w.at((i * 7 + 3) % w.size())).toLower();
    // The box still shows the name of the document the list was entered on: the first key clears it.
    int nameIndex = -1, charIndex = 8;
    // The next character to type, and the text the box then holds.
    const auto nextKey = [&]() -> std::pair<QChar, QString> {
        if (charIndex >= names.at(nameIndex).size() || charIndex >= 8) {
            const QString saved = g_traceStep;
            g_traceStep = u"untimed: the search box cleared"_s;
            form->EditFind->clear();
            paint(*form->DBGrid4);
            baselineGo(nearestTo(QString()));
            plainDoc.paint();
            g_traceStep = saved;
            nameIndex = (nameIndex + 1) % int(names.size());
            charIndex = 0;
        }
        const QString& name = names.at(nameIndex);
        ++charIndex;
        return {name.at(charIndex - 1), name.left(charIndex)};
    };
    const auto searchKey = [](const QString& typed) { return UpperCasedCyr(TrimmedBlanks(typed)); };
    // Both sides stand on the same document after a step, or they did not do the same work.
    const auto sameCurrent = [&] {
        const QString veltId = QString::number(form->TableDoc->currentRow()->id);
        const QString baseId = plainDoc.idAt(plainDoc.currentRow());
        if (veltId != baseId)
            fail(u"after «%1» velt stands on row %2, the baseline on %3"_s.arg(g_traceStep, veltId, baseId));
    };

    // One search keystroke: the find of the nearest key, the grid's window read around it, painted.
    {
        g_traceStep = u"search keystroke"_s;
        form->EditFind->setFocus();
        QString typed;
        QChar c;
        Step step;
        step.prepare = [&](int) { std::tie(c, typed) = nextKey(); };
        step.velt = [&](int) {
            meter.velt([&] {
                type(form->EditFind, c);
                paint(*form->DBGrid4);
            });
        };
        step.baseline = [&](int) {
            meter.base([&] {
                baselineGo(nearestTo(searchKey(typed)));
                plainDoc.paint();
            });
        };
        step.after = [&](int) {
            if (form->EditFind->text() != typed)
                fail(u"the search box holds «%1», not «%2»"_s.arg(form->EditFind->text(), typed));
            sameCurrent();
        };
        runs(step, 3, repeat);
        meter.emitRow(u"search keystroke"_s, engine, sc.total(),
                      u"C client: the nearest key and a page either side; plain QTableView"_s);
    }

    // Five keys typed before the window paints: five finds, the grid's window read once.
    {
        g_traceStep = u"five keys typed at once"_s;
        QStringList burst;
        std::vector<QChar> keys;
        Step step;
        step.prepare = [&](int) {
            burst.clear();
            keys.clear();
            charIndex = 99; // the five keys begin a name of their own
            for (int k = 0; k < 5; ++k) {
                const auto [c, text] = nextKey();
                keys.push_back(c);
                burst << text;
            }
        };
        step.velt = [&](int) {
            meter.velt([&] {
                for (const QChar c : keys)
                    type(form->EditFind, c);
                paint(*form->DBGrid4);
            });
        };
        step.baseline = [&](int) {
            meter.base([&] {
                bench::TextRows found;
                for (const QString& typed : std::as_const(burst))
                    found = nearestTo(searchKey(typed));
                baselineGo(found);
                plainDoc.paint();
            });
        };
        step.after = [&](int) {
            if (form->EditFind->text() != burst.last())
                fail(u"the search box holds «%1», not «%2»"_s.arg(form->EditFind->text(), burst.last()));
            sameCurrent();
        };
        runs(step, 2, std::max(5, repeat));
        meter.emitRow(u"five keys typed at once"_s, engine, sc.total(),
                      u"C client: five nearest keys, one window; plain QTableView"_s);
    }

    // A page down in the document grid of the whole list: the cursor a page further, a page more read
    // at the bottom when the view scrolls to the window's end. The plain grid's model reads its page
    // the same way (the page after its last row, the same cap on the rows it keeps).
    {
        g_traceStep = u"a page down (grid)"_s;
        form->EditFind->clear();
        form->EditFind->setText(u"м"_s);
        paint(*form->DBGrid4);
        plainDoc.setPageReader(
            [&](const QStringList& row, int count) { return pageAfter.run(row + QStringList{QString::number(count)}); },
            keyColumn);
        showAround(nearest.run({searchKey(u"м"_s)}));
        plainDoc.paint();
        sameCurrent();
        form->DBGrid4->setFocus();
        Step step;
        step.velt = [&](int) {
            meter.velt([&] {
                press(form->DBGrid4, Qt::Key_PageDown);
                paint(*form->DBGrid4);
            });
        };
        step.baseline = [&](int) {
            meter.base([&] {
                plainDoc.key(Qt::Key_PageDown);
                docFind.run({plainDoc.idAt(plainDoc.currentRow())});
                plainDoc.paint();
            });
        };
        step.after = [&](int) { sameCurrent(); };
        runs(step, 2, repeat);
        meter.emitRow(u"a page down (grid)"_s, engine, sc.total(),
                      u"C client: the row moved to, the page read at the bottom; plain QTableView paging down"_s);
    }
    std::printf("document component: %lld rows read in all of %lld; peak RSS %ld KiB\n",
                static_cast<long long>(form->TableDoc->rowsFetched()), static_cast<long long>(sc.total()),
                bench::peakRssKiB());
    if (options.trace && sqlite)
        sqlite3_trace_v2(*static_cast<sqlite3* const*>(formDb.sql().driver()->handle().constData()), 0, nullptr,
                         nullptr);
    form->close();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    EventCounter events;
    g_events = &events;
    app.installEventFilter(&events);
    try {
        run(parse(app.arguments()));
    } catch (const EDatabaseError& e) {
        fail(e.message());
    } catch (const EMyInvalid& e) {
        fail(e.message());
    }
    return 0;
}
