// The export of the whole register on a large register: the real main window, logged in, runs
// "ВСЕ" (every section, group and subgroup walked through its own lists, each block with its title
// lines) writing the default columns (the row number, the document's name in 60 characters, the
// computer in 12, each followed by "|") to a file. Beside it, in the same run, the engine's own
// tool writes the same columns of the same rows in the same order to a file: `sqlite3 -batch` with
// printf('%6d|%!60s|%!12s|') (widths in characters; UTF-8, as the file stores text) or `psql -At`
// with format('%6s|%60s|%12s|') (Windows-1251, as the program writes). Both pad on the left as
// the program does; the program alone also cuts a longer name to its width, ends lines with CR LF
// and writes the title lines of each block (8 lines per subgroup). On the generated registers the
// program's document lines, read as text with LF endings, are the tool's lines byte for byte.
// A bare query through the program's own connection with the program's cell formatting is shown
// too, for the cost of the driver alone. The files are written to /dev/shm where there is one.
//
//   velt_bench_export [--backend sqlite|postgres] [--db PATH_OR_NAME] [--scale S,G,SG,D] [--repeat N]
//                     [--regenerate] [--keep]
// The register (default 100 x 20 x 20 x 25 = 1,000,000 documents) is kept in PATH (SQLite, default
// <temp>/velt_bench_export.db) or the PostgreSQL database NAME (default velt_bench_export; server
// from VELT_TEST_PG_HOST, VELT_TEST_PG_PORT, VELT_TEST_PG_USER) and reused while it holds the same
// number of documents.

#include "bench/benchrow.h"
#include "bench/windowbench.h"
#include "app/assembly.h"
#include "app/exportformat.h"
#include "app/prompter.h"
#include "app/services.h"
#include "app/wd1.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/schema.h"
#include "db/ttable.h"
#include "util/__Str.h"
#include "util/installsettings.h"
#include "util/platform.h"
#include "util/platformreporter.h"
#include "util/secrets.h"
#include "util/soundplayer.h"
#include "util/win1251.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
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
    qint64 blocks() const { return qint64(sections) * groups * subgroups; }
};

struct Options
{
    InstallationSettings::Backend backend = InstallationSettings::Backend::SQLite;
    QString database;
    Scale scale;
    int repeat = 3;
    bool regenerate = false;
    bool keep = false;
};

[[noreturn]] void fail(const QString& text)
{
    std::fprintf(stderr, "velt_bench_export: %s\n", text.toUtf8().constData());
    std::exit(1);
}

using bench::median;
using bench::peakRssKiB;

qint64 countOf(VeltDatabase& db, const QString& table)
{
    QSqlQuery query(db.sql());
    if (!query.exec(u"SELECT COUNT(*) FROM "_s + table) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

// Multi-row inserts through one prepared statement, all in one transaction.
class BulkInserter final
{
public:
    BulkInserter(VeltDatabase& db, QString table, QStringList columns, int rowsPerStatement)
        : m_db(db), m_table(std::move(table)), m_columns(std::move(columns)), m_perStatement(rowsPerStatement),
          m_full(db.sql())
    {
        if (!m_full.prepare(statement(m_perStatement)))
            fail(m_full.lastError().text());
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
        if (&query == &partial && !partial.prepare(statement(int(m_rows.size()))))
            fail(partial.lastError().text());
        int position = 0;
        for (const QVariantList& row : std::as_const(m_rows))
            for (const QVariant& value : row)
                query.bindValue(position++, value);
        if (!query.exec())
            fail(query.lastError().text());
        m_rows.clear();
    }

private:
    QString statement(int rows) const
    {
        const QString one = u'(' + QStringList(m_columns.size(), u"?"_s).join(u',') + u')';
        return u"INSERT INTO %1 (%2) VALUES %3"_s.arg(m_table, m_columns.join(u','), QStringList(rows, one).join(u','));
    }

    VeltDatabase& m_db;
    QString m_table;
    QStringList m_columns;
    int m_perStatement;
    QSqlQuery m_full;
    QList<QVariantList> m_rows;
};

void generate(VeltDatabase& db, const Scale& scale)
{
    QString error;
    if (!dropSchema(db, &error) || !createOrCheckSchema(db, &error))
        fail(error);
    QElapsedTimer timer;
    timer.start();
    std::mt19937 random(20261222);
    const QStringList words{u"Акт"_s,      u"Договор"_s, u"Смета"_s,  u"Отчет"_s,    u"План"_s,
                            u"Приказ"_s,   u"Счет"_s,    u"Письмо"_s, u"Протокол"_s, u"квартал"_s,
                            u"поставки"_s, u"ремонта"_s, u"работ"_s,  u"склада"_s,   u"Invoice"_s};
    const QStringList computers{u"BUH1"_s, u"BUH2"_s, u"GLAV"_s, u"SKLAD"_s, u"OTDEL3"_s};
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
                      {u"CODE"_s, u"NAMEDOC"_s, u"DATEREG"_s, u"CREATOR"_s, u"NAMEFILE"_s, u"NETCOMPREG"_s,
                       u"CODEGRPPRIVATE"_s, u"NAMEDOCFIND"_s, u"CODETOPIC"_s, u"CODEGROUP"_s, u"CODESUBGROUP"_s,
                       u"IDTHISFULL"_s, u"IDSUBGROUP"_s, u"IDGROUP"_s, u"LABELSPEC"_s},
                      200);
    const QString stored = moment.toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s);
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
                    const QString name = u"%1 %2 %3 N%4"_s.arg(pick(words), pick(words), pick(words)).arg(serial);
                    const QString user = u"user%1"_s.arg(int(random() % 40));
                    docs.add({d, name, stored, user, u"doc%1.doc"_s.arg(serial), pick(computers), 0,
                              UpperCasedCyr(name.left(44) + u'>' + user), t, g, s, MakeDocumentId(t, g, s, d),
                              idSubgroup, idGroup, 0});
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
    std::printf("generated %lld documents in %.1f s\n", static_cast<long long>(serial), timer.elapsed() / 1000.0);
}

// Answers the program's boxes as a user would for these runs: logs in, picks the file, accepts
// the options as they stand; any other box ends the bench. The progress is the program's real one.
class BenchPrompter final : public Prompter
{
public:
    QString savePath;
    QStringList messages;
    qint64 progressSteps = 0;

    void message(const QString&, const QString& text) override { messages << text; }
    using Prompter::message;
    void errorBox(const QString& text) override { fail(u"error box: "_s + text); }
    bool confirm(const QString& text) override { fail(u"unexpected question: "_s + text); }
    Answer yesNoCancel(const QString& text) override { fail(u"unexpected question: "_s + text); }
    std::optional<QString> inputBox(const QString&, const QString& prompt, const QString&, bool) override
    {
        fail(u"unexpected input box: "_s + prompt);
    }
    std::optional<QString> openFileDialog(const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    std::optional<QString> saveFileDialog(const QString&, const QString&, const QString&) override { return savePath; }
    bool confirmDeleteRecord() override { return false; }
    int runModal(QDialog& dialog) override
    {
        if (dialog.objectName() == u"PswDlg3"_s) {
            dialog.findChild<QLineEdit*>(u"User"_s)->setText(u"Бухгалтер"_s);
            dialog.findChild<QLineEdit*>(u"Password"_s)->setText(u"pw"_s);
            return QDialog::Accepted;
        }
        if (dialog.objectName() == u"DlgSelForExp1"_s)
            return QDialog::Accepted;
        return QDialog::Rejected;
    }
    // The program's own progress dialog, shown off screen, counting the steps it is told.
    std::unique_ptr<Progress> startProgress(const QString& caption, int maximum, bool cancellable) override
    {
        class Counting final : public Progress
        {
        public:
            Counting(std::unique_ptr<Progress> shown, qint64& steps) : m_shown(std::move(shown)), m_steps(steps)
            {
                m_clock.start();
            }
            bool step(int done, const QString& text) override
            {
                ++m_steps;
                m_times.push_back(m_clock.nsecsElapsed());
                return m_shown->step(done, text);
            }
            ~Counting() override
            {
                // Whether the work slows down as it goes: the first and the last tenth of its steps.
                const size_t tenth = m_times.size() / 10;
                if (tenth < 2)
                    return;
                const double first = (m_times[tenth] - m_times[0]) / 1e6;
                const double last = (m_times.back() - m_times[m_times.size() - 1 - tenth]) / 1e6;
                std::printf("  first tenth of the steps %.0f ms, last tenth %.0f ms\n", first, last);
            }

        private:
            std::unique_ptr<Progress> m_shown;
            qint64& m_steps;
            QElapsedTimer m_clock;
            std::vector<qint64> m_times;
        };
        return std::make_unique<Counting>(m_dialogs.startProgress(caption, maximum, cancellable), progressSteps);
    }
    void setBusyCursor(bool) override {}

private:
    QtPrompter m_dialogs;
};

class Silence final : public SoundPlayer, public PlatformReporter
{
public:
    bool hasOutputDevice() override { return true; }
    void playToEnd(const QString&, std::chrono::milliseconds) override {}
    void errorBeep() override {}
    void defaultBeep() override {}
    void errorBox(const QString& text) override { fail(u"platform error: "_s + text); }
};

class FixedRandom final : public RandomSource
{
public:
    int between(int lo, int) override { return lo; }
};

struct FileFacts
{
    qint64 bytes = 0;
    qint64 lines = 0;
};

FileFacts factsOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(u"cannot read "_s + path);
    FileFacts facts;
    facts.bytes = file.size();
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 20);
        facts.lines += chunk.count('\n');
    }
    return facts;
}

void report(const char* what, double ms, const FileFacts& facts, qint64 documents)
{
    std::printf("%-52s %9.0f ms  %8.0f documents/s  %10lld bytes %9lld lines\n", what, ms,
                ms > 0 ? documents / (ms / 1000.0) : 0.0, static_cast<long long>(facts.bytes),
                static_cast<long long>(facts.lines));
}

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
        } else if (a == u"--repeat"_s) {
            o.repeat = std::max(1, value().toInt());
        } else if (a == u"--db"_s) {
            o.database = value();
        } else if (a == u"--scale"_s) {
            const QStringList parts = value().split(u',');
            if (parts.size() != 4)
                fail(u"--scale wants S,G,SG,D"_s);
            o.scale = {parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt()};
        } else if (a == u"--regenerate"_s) {
            o.regenerate = true;
        } else if (a == u"--keep"_s) {
            o.keep = true;
        } else {
            fail(u"unknown argument "_s + a);
        }
    }
    if (o.backend == InstallationSettings::Backend::PostgreSQL) {
        if (o.database.isEmpty())
            o.database = u"velt_bench_export"_s;
        if (!isBareFileName(o.database) || o.database.contains(u'"'))
            fail(u"bad database name"_s);
        return o;
    }
    if (o.database.isEmpty())
        o.database = QDir::tempPath() + u"/velt_bench_export.db"_s;
    o.database = QFileInfo(o.database).absoluteFilePath();
    return o;
}

InstallationSettings settingsFor(const Options& o)
{
    if (o.backend == InstallationSettings::Backend::PostgreSQL) {
        QString error;
        const std::optional<InstallationSettings> s =
            bench::benchSettings(InstallationSettings::Backend::PostgreSQL, QString(), o.database, &error);
        if (!s)
            fail(error);
        return *s;
    }
    InstallationSettings settings;
    settings.backend = InstallationSettings::Backend::SQLite;
    settings.sqlitePath = o.database;
    settings.adminPasswordHash = HashPassword(u"BENCH"_s, CheapHashCost());
    settings.secretKey = NewSecretKey();
    settings.initialSharePassword = u"bench"_s;
    return settings;
}

// The engine's own tool writing the three columns of every document, in the walk's order, to path.
double toolExport(const InstallationSettings& settings, const QString& path)
{
    QProcess process;
    process.setStandardOutputFile(path);
    QString program;
    QStringList arguments;
    if (settings.backend == InstallationSettings::Backend::SQLite) {
        program = QStandardPaths::findExecutable(u"sqlite3"_s);
        // The order of the identifiers is the order the rows were generated in: sqlite3 lacks the
        // program's collation, and a sort of its own would make it slower than it need be.
        arguments = {u"-batch"_s, u"-readonly"_s, settings.sqlitePath,
                     u"SELECT printf('%6d|%!60s|%!12s|', CODE, NAMEDOC, NETCOMPREG) FROM LISTDOC ORDER BY VELT_ID;"_s};
    } else {
        program = QStandardPaths::findExecutable(u"psql"_s);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PGCLIENTENCODING"_s, u"WIN1251"_s);
        process.setProcessEnvironment(environment);
        arguments = {u"-X"_s,
                     u"-A"_s,
                     u"-t"_s,
                     u"-q"_s,
                     u"-h"_s,
                     settings.pgHost,
                     u"-p"_s,
                     QString::number(settings.pgPort),
                     u"-U"_s,
                     settings.dbUser,
                     u"-d"_s,
                     settings.pgDatabase,
                     u"-c"_s,
                     u"SELECT format('%6s|%60s|%12s|', CODE, NAMEDOC, NETCOMPREG) FROM LISTDOC ORDER BY IDTHISFULL"_s};
    }
    if (program.isEmpty())
        fail(u"the engine's own tool (sqlite3, psql) is not installed"_s);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(program + u" failed: "_s + QString::fromLocal8Bit(process.readAllStandardError()));
    return timer.nsecsElapsed() / 1e6;
}

void run(const Options& options)
{
    const InstallationSettings settings = settingsFor(options);
    const Scale& scale = options.scale;
    {
        VeltDatabase db(settings);
        QString error;
        if (!db.open(&error))
            fail(error);
        const qint64 present = countOf(db, u"LISTDOC"_s);
        if (options.regenerate || present != scale.total())
            generate(db, scale);
        else
            std::printf("using the register already there: %lld documents\n", static_cast<long long>(present));
        // The bench's own user; the other benchmarks' users of a shared register stay.
        QSqlQuery users(db.sql());
        users.prepare(u"DELETE FROM LISTUSER WHERE NAME = ?"_s);
        users.addBindValue(u"Бухгалтер"_s);
        if (!users.exec())
            fail(users.lastError().text());
        users.prepare(u"INSERT INTO LISTUSER (NAME, PSW, MODEACCESS) VALUES (?, ?, 0)"_s);
        users.addBindValue(u"Бухгалтер"_s);
        users.addBindValue(HashPassword(u"pw"_s, CheapHashCost()));
        if (!users.exec())
            fail(users.lastError().text());
    }

    // The files of both sides go to memory where the system has a tmpfs (/dev/shm): the disk's
    // writeback, shared with whatever else the machine does, would time the disk, not the export.
    const QString memory = u"/dev/shm"_s;
    QTemporaryDir home(QFileInfo(memory).isDir() && QFileInfo(memory).isWritable()
                           ? memory + u"/velt_bench_export-XXXXXX"_s
                           : QDir::tempPath() + u"/velt_bench_export-XXXXXX"_s);
    if (!home.isValid())
        fail(u"no temporary folder"_s);
    home.setAutoRemove(!options.keep);
    AppState state;
    state.ProgramFolder = home.path() + u'/';
    const QString out = state.ProgramFolder + u"out/"_s;
    QDir().mkpath(out);
    std::printf("%d sections x %d groups x %d subgroups x %d documents; files in %s\n", scale.sections, scale.groups,
                scale.subgroups, scale.documents, out.toUtf8().constData());

    Silence silence;
    PlatformServices services;
    services.reporter = &silence;
    services.sound = &silence;
    PlatformInstallation platform(services);
    BenchPrompter prompter;
    SystemClock clock;
    FixedRandom random;
    VeltDatabase formDatabase(settings);
    QString error;
    if (!formDatabase.open(&error))
        fail(error);
    std::unique_ptr<TForm1> form = createWindows(state, settings, formDatabase, {prompter, clock, random, {}});
    form->Timer1->stop();
    form->Timer1Timer();
    form->Timer1->stop();
    if (state.AccessLevel < 0)
        fail(u"the bench user could not log in"_s);
    const long rssBefore = peakRssKiB();

    const bool sqlite = settings.backend == InstallationSettings::Backend::SQLite;
    std::vector<double> velt, tool, statements;
    qint64 steps = 0;
    for (int round = 1; round <= options.repeat; ++round) {
        // "ВСЕ": the walk through every section, group and subgroup.
        prompter.savePath = out + u"register.txt"_s;
        prompter.messages.clear();
        prompter.progressSteps = 0;
        const quint64 before = formDatabase.statementCounts().executed;
        QElapsedTimer timer;
        timer.start();
        form->N47->trigger();
        const double walkMs = timer.nsecsElapsed() / 1e6;
        statements.push_back(double(formDatabase.statementCounts().executed - before));
        steps = prompter.progressSteps;
        if (prompter.messages != QStringList{u"Готово !!!"_s})
            fail(u"the export of the register did not finish: "_s + prompter.messages.join(u" / "_s));
        const FileFacts walkFacts = factsOf(prompter.savePath);
        if (walkFacts.lines != scale.total() + 8 * scale.blocks())
            fail(u"the register's file has %1 lines"_s.arg(walkFacts.lines));
        report("program: \"ВСЕ\" (walk of the classifier, titles)", walkMs, walkFacts, scale.total());
        velt.push_back(walkMs);

        const QString toolPath = out + (sqlite ? u"sqlite3.txt"_s : u"psql.txt"_s);
        const double toolMs = toolExport(settings, toolPath);
        const FileFacts toolFacts = factsOf(toolPath);
        if (toolFacts.lines != scale.total())
            fail(u"the tool's file has %1 lines"_s.arg(toolFacts.lines));
        report(sqlite ? "sqlite3 -batch, printf (no titles)" : "psql -At, format() (no titles)", toolMs, toolFacts,
               scale.total());
        tool.push_back(toolMs);
    }
    std::printf("  progress steps %lld, %.0f statements, peak RSS %ld KiB (before %ld KiB)\n",
                static_cast<long long>(steps), median(statements), peakRssKiB(), rssBefore);

    // A bare query on the program's connection: the same cells, the same encoding, no walk.
    {
        const QString path = out + u"query.txt"_s;
        QElapsedTimer timer;
        timer.start();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            fail(u"cannot write "_s + path);
        QSqlQuery query(formDatabase.sql());
        query.setForwardOnly(true);
        if (!query.exec(u"SELECT CODE, NAMEDOC, NETCOMPREG FROM LISTDOC ORDER BY IDTHISFULL"_s))
            fail(query.lastError().text());
        ExportLayout layout;
        layout.columns.at(size_t(ExportColumn::DocumentName)) = {true, 60};
        layout.columns.at(size_t(ExportColumn::Computer)) = {true, 12};
        ExportDocument document;
        QByteArray buffer;
        while (query.next()) {
            document.code = query.value(0).toString();
            document.values.at(size_t(ExportColumn::DocumentName)) = query.value(1).toString();
            document.values.at(size_t(ExportColumn::Computer)) = query.value(2).toString();
            buffer += *win1251::encode(ExportDocumentLine(layout, document));
            buffer += "\r\n";
            if (buffer.size() > (1 << 18)) {
                file.write(buffer);
                buffer.clear();
            }
        }
        file.write(buffer);
        file.close();
        report("bare query, program's cells (no titles)", timer.nsecsElapsed() / 1e6, factsOf(path), scale.total());
    }

    const double v = median(velt), t = median(tool);
    std::printf("median: program %.0f ms, %s %.0f ms, ratio %.2f (goal %s)\n", v, sqlite ? "sqlite3" : "psql", t,
                v / t, sqlite ? "1.5" : "3");
    bench::Row row;
    row.step = u"export the whole register"_s;
    row.engine = sqlite ? u"SQLite"_s : u"PostgreSQL"_s;
    row.documents = scale.total();
    row.veltMs = v;
    row.baseMs = t;
    row.veltStatements = median(statements);
    row.baseStatements = 1;
    row.peakKiB = peakRssKiB();
    row.note = sqlite ? u"sqlite3 printf of the same 3 columns, same order, no titles"_s
                      : u"psql -At format() of the same 3 columns, same order, no titles"_s;
    bench::emitRow(row);
    form->close();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    try {
        run(parse(app.arguments()));
    } catch (const EDatabaseError& e) {
        fail(e.message());
    } catch (const EMyInvalid& e) {
        fail(e.message());
    }
    return 0;
}
