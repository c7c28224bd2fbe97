// Files dropped on the real main window and registered into one subgroup: the window takes the
// drop from the document grid, copies every file into the registration folder and appends its row,
// with the per-file question switched off, as an office registers a folder of scans at once.
//
//   velt_bench_register [--backend sqlite|postgres] [--files N] [--existing N] [--repeat N]
// Default: 1,000 files of 4 KiB dropped into a subgroup that already holds 10,000 documents, in a
// register of 100 such subgroups. PostgreSQL: VELT_TEST_PG_HOST, VELT_TEST_PG_PORT,
// VELT_TEST_PG_USER (scripts/pg-test-server); the bench database velt_bench_register is created
// with WIN1251 and collation C when missing.

#include "bench/windowbench.h"
#include "app/assembly.h"
#include "app/prompter.h"
#include "app/services.h"
#include "app/wd1.h"
#include "db/connection.h"
#include "db/schema.h"
#include "db/ttable.h"
#include "dialogs/dbcontrols.h"
#include "util/__Str.h"
#include "util/installsettings.h"
#include "util/platform.h"
#include "util/platformreporter.h"
#include "util/secrets.h"
#include "util/soundplayer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

using namespace Qt::StringLiterals;
using bench::FirstRandom;
using bench::FixedClock;
using bench::QuietReporter;
using bench::Silence;

namespace {

[[noreturn]] void fail(const QString& text)
{
    std::fprintf(stderr, "velt_bench_register: %s\n", text.toUtf8().constData());
    std::exit(1);
}

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Options
{
    InstallationSettings::Backend backend = InstallationSettings::Backend::SQLite;
    int files = 1000;
    int existing = 10000;
    int subgroups = 100;
    int repeat = 3;
};

Options parse(const QStringList& args)
{
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const auto value = [&] {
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
        } else if (a == u"--files"_s) {
            o.files = std::max(2, value().toInt());
        } else if (a == u"--existing"_s) {
            o.existing = std::max(0, value().toInt());
        } else if (a == u"--repeat"_s) {
            o.repeat = std::max(1, value().toInt());
        } else {
            fail(u"unknown argument "_s + a);
        }
    }
    if (o.existing + o.files > 99999)
        fail(u"a subgroup holds at most 99,999 documents"_s);
    return o;
}

// The summary is the one box a run shows; anything else is a failure of the run.
class BenchPrompter final : public Prompter
{
public:
    void message(const QString&, const QString& text) override { summaries << text; }
    using Prompter::message;
    void errorBox(const QString& text) override { unexpected(u"error"_s, text); }
    bool confirm(const QString& text) override
    {
        unexpected(u"confirmation"_s, text);
        return false;
    }
    Answer yesNoCancel(const QString& text) override
    {
        unexpected(u"question"_s, text);
        return Answer::Cancel;
    }
    std::optional<QString> inputBox(const QString&, const QString& prompt, const QString&, bool) override
    {
        unexpected(u"input"_s, prompt);
        return std::nullopt;
    }
    std::optional<QString> openFileDialog(const QString&, const QString&, const QString&) override { return {}; }
    std::optional<QString> saveFileDialog(const QString&, const QString&, const QString&) override { return {}; }
    bool confirmDeleteRecord() override { return false; }
    int runModal(QDialog& dialog) override
    {
        auto* user = dialog.findChild<QLineEdit*>(u"User"_s);
        auto* password = dialog.findChild<QLineEdit*>(u"Password"_s);
        if (dialog.objectName() != u"PswDlg3"_s || !user || !password)
            return QDialog::Rejected;
        user->setText(u"Петров"_s);
        password->setText(u"pw"_s);
        return QDialog::Accepted;
    }

    class CountingProgress final : public Progress
    {
    public:
        explicit CountingProgress(int& steps) : m_steps(steps) {}
        bool step(int, const QString&) override
        {
            ++m_steps;
            return true;
        }

    private:
        int& m_steps;
    };
    std::unique_ptr<Progress> startProgress(const QString&, int maximum, bool) override
    {
        progressMaximum = maximum;
        return std::make_unique<CountingProgress>(progressSteps);
    }
    void setBusyCursor(bool busy) override { busyDepth += busy ? 1 : -1; }

    void unexpected(const QString& kind, const QString& text)
    {
        ++unexpectedBoxes;
        std::fprintf(stderr, "unexpected %s: %s\n", qUtf8Printable(kind), qUtf8Printable(text));
    }

    QStringList summaries;
    int unexpectedBoxes = 0;
    int progressMaximum = -1;
    int progressSteps = 0;
    int busyDepth = 0;
};

void exec(QSqlQuery& query)
{
    if (!query.exec())
        fail(query.lastError().text());
}

InstallationSettings settingsFor(const Options& o, const QString& folder)
{
    QString error;
    const std::optional<InstallationSettings> settings =
        bench::benchSettings(o.backend, folder, u"velt_bench_register"_s, &error);
    if (!settings)
        fail(error);
    return *settings;
}

qint64 count(VeltDatabase& db, const QString& sql)
{
    QSqlQuery query(db.sql());
    if (!query.exec(sql) || !query.next())
        fail(query.lastError().text());
    return query.value(0).toLongLong();
}

// Section 1, group 1 with `subgroups` subgroups of `existing` documents each; the window will stand
// on subgroup 1. The user and VELT.INI of computer BUH1.
void generate(VeltDatabase& db, const Options& o, const QString& programFolder)
{
    QString error;
    if (!dropSchema(db, &error) || !createOrCheckSchema(db, &error))
        fail(error);
    QDir().mkpath(programFolder + u"VELTREG/"_s);
    db.sql().transaction();
    QSqlQuery topic(db.sql()), group(db.sql()), subgroup(db.sql()), doc(db.sql()), user(db.sql());
    topic.prepare(u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (?, ?)"_s);
    group.prepare(u"INSERT INTO LISTGROUP (CODE, NAME, CODETOPIC, IDTHIS) VALUES (?, ?, ?, ?)"_s);
    subgroup.prepare(u"INSERT INTO LISTSUBGROUP (CODE, NAME, CODETOPIC, CODEGROUP, IDGROUP, IDTHIS) "
                     "VALUES (?, ?, ?, ?, ?, ?)"_s);
    doc.prepare(u"INSERT INTO LISTDOC (CODE, NAMEDOC, NAMEFILE, NETCOMPREG, NAMEDOCFIND, CODETOPIC, CODEGROUP, "
                "CODESUBGROUP, IDTHISFULL, IDSUBGROUP, IDGROUP) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    const auto run = [](QSqlQuery& q, const QVariantList& values) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        exec(q);
    };
    run(topic, {1, u"Раздел 1"_s});
    run(group, {1, u"Группа 1"_s, 1, MakeGroupId(1, 1)});
    qint64 serial = 0;
    for (int s = 1; s <= o.subgroups; ++s) {
        run(subgroup, {s, u"ПодГруппа %1"_s.arg(s), 1, 1, MakeGroupId(1, 1), MakeSubgroupId(1, 1, s)});
        for (int d = 1; d <= o.existing; ++d) {
            const QString name = u"Документ %1"_s.arg(++serial);
            run(doc, {d, name, u"old%1.txt"_s.arg(serial), u"BUH1"_s, UpperCasedCyr(name), 1, 1, s,
                      MakeDocumentId(1, 1, s, d), MakeSubgroupId(1, 1, s), MakeGroupId(1, 1)});
        }
    }
    user.prepare(u"INSERT INTO LISTUSER (NAME, PSW, MODEACCESS) VALUES (?, ?, 0)"_s);
    run(user, {u"Петров"_s, HashPassword(u"pw"_s, CheapHashCost())});
    if (!db.sql().commit())
        fail(db.sql().lastError().text());

    QFile ini(programFolder + u"VELT.INI"_s);
    if (!ini.open(QIODevice::WriteOnly))
        fail(u"cannot write VELT.INI"_s);
    ini.write("[SELF]\r\nNameComp=BUH1\r\n[WORK]\r\nCodeTopStart=1\r\nidGrpStart=0001:0001:\r\n"
              "idSGrpStart=0001:0001:0001:\r\n");
}

double runOnce(const Options& o, int round)
{
    QTemporaryDir home;
    QTemporaryDir scans;
    if (!home.isValid() || !scans.isValid())
        fail(u"no temporary folder"_s);
    const QString programFolder = home.path() + u'/';
    const InstallationSettings settings = settingsFor(o, programFolder);
    VeltDatabase db(settings);
    QString error;
    if (!db.open(&error))
        fail(error);
    generate(db, o, programFolder);
    QList<QUrl> urls;
    const QByteArray content(4096, 'x');
    for (int i = 1; i <= o.files; ++i) {
        QFile f(scans.path() + u"/Скан %1.pdf"_s.arg(i, 5, 10, QChar(u'0')));
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            fail(u"cannot write "_s + f.fileName());
        urls << QUrl::fromLocalFile(f.fileName());
    }

    BenchPrompter prompter;
    Silence silence;
    QuietReporter reporter;
    PlatformServices services;
    services.reporter = &reporter;
    services.sound = &silence;
    const PlatformInstallation platform(services);
    FixedClock clock;
    FirstRandom random;
    AppState state;
    state.ProgramFolder = programFolder;
    double ms = 0;
    {
        VeltDatabase formDb(settings);
        if (!formDb.open(&error))
            fail(error);
        std::unique_ptr<TForm1> form =
            createWindows(state, settings, formDb, {prompter, clock, random, QSize(1024, 768)});
        form->Timer1->stop();
        form->Timer1Timer();
        form->Timer1->stop();
        form->N4->trigger();
        form->CheckBox1->setChecked(false);
        form->show();
        QApplication::processEvents();
        if (!form->acceptsDroppedFiles())
            fail(u"the window does not take dropped files"_s);

        QMimeData mime;
        mime.setUrls(urls);
        QWidget* target = form->DBGrid4->viewport();
        const QPoint at = target->rect().center();
        QElapsedTimer timer;
        timer.start();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QApplication::processEvents();
        ms = timer.nsecsElapsed() / 1e6;

        const qint64 rows =
            count(db, u"SELECT COUNT(*) FROM LISTDOC WHERE IDSUBGROUP = '0001:0001:0001:' AND NAMEFILE LIKE 'Скан%'"_s);
        const qint64 highest = count(db, u"SELECT MAX(CODE) FROM LISTDOC WHERE IDSUBGROUP = '0001:0001:0001:'"_s);
        const qint64 files = QDir(programFolder + u"VELTREG/"_s).entryList(QDir::Files).size();
        const QString summary = u"Готово! Всего было : %1. Зарегистрировано : %1"_s.arg(o.files);
        if (!enter.isAccepted() || rows != o.files || highest != o.existing + o.files || files != o.files ||
            prompter.unexpectedBoxes != 0 || prompter.summaries != QStringList{summary} || prompter.busyDepth != 0 ||
            prompter.progressMaximum != o.files || prompter.progressSteps < o.files)
            fail(u"round %1: rows %2, highest code %3, files %4, unexpected boxes %5, summaries %6, busy %7, "
                 "progress %8 of %9"_s.arg(round)
                     .arg(rows)
                     .arg(highest)
                     .arg(files)
                     .arg(prompter.unexpectedBoxes)
                     .arg(prompter.summaries.join(u" | "_s))
                     .arg(prompter.busyDepth)
                     .arg(prompter.progressSteps)
                     .arg(prompter.progressMaximum));
    }
    return ms;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Options o = parse(QApplication::arguments());
    std::printf("backend %s: %d files of 4 KiB dropped into a subgroup of %d documents (%d such subgroups)\n",
                o.backend == InstallationSettings::Backend::SQLite ? "SQLite" : "PostgreSQL", o.files, o.existing,
                o.subgroups);
    std::vector<double> times;
    for (int round = 1; round <= o.repeat; ++round) {
        const double ms = runOnce(o, round);
        times.push_back(ms);
        std::printf("round %d: %.0f ms, %.2f ms per file\n", round, ms, ms / double(o.files));
    }
    std::sort(times.begin(), times.end());
    std::printf("median %.0f ms (%.2f ms per file), worst %.0f ms, peak RSS %ld KiB\n", times[times.size() / 2],
                times[times.size() / 2] / double(o.files), times.back(), peakRssKiB());
    return 0;
}
