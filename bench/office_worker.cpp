// One computer of the office benchmark (bench_office.cpp): the real main window built as the program
// builds it, on its own program folder and computer name, logged in as its own user through the login
// dialog, then working a scripted day at a quick human pace on the window's own commands. Each step
// is timed from the command to the window painted; what the window receives (events, chat rows,
// "Пришло сообщение") is counted. The driver speaks to it by lines:
//   worker says "ready" once logged in; the driver says "go"; the worker works SECONDS and says "done";
//   the driver says "collect" once every computer is done; the worker reads its chat list, writes its
//   results to OUT and says "bye".
//   velt_office_worker --config CONF --home DIR --user NAME --seed N --seconds S --pace-ms P
//                      --box-ms B --subgroup T:G:S --out FILE
// Results are lines of tab-separated fields: "step KIND MS", "sent chat|mail TO TEXT", "seen MS" (a
// chat row's commit to this window's list showing it), "received TEXT", "alert NAME COUNT",
// "announce COUNT", "announce-nested COUNT", "alerts-away COUNT", "box KIND TEXT", "peak KIB".
#include "app/assembly.h"
#include "app/documentrules.h"
#include "app/prompter.h"
#include "app/services.h"
#include "app/wd1.h"
#include "bench/benchrow.h"
#include "bench/windowbench.h"
#include "db/connection.h"
#include "db/eventalerter.h"
#include "db/ttable.h"
#include "db/ttablemodel.h"
#include "dialogs/dbcontrols.h"
#include "util/__Str.h"
#include "util/drivetable.h"
#include "util/installsettings.h"
#include "util/platform.h"
#include "util/platformreporter.h"
#include "util/shareresolver.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kDocumentsPage = 0;
constexpr int kMessagingPage = 1;
const QString kAnnouncement = u"Пришло сообщение"_s;

qint64 nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void say(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString clean(QString text)
{
    return text.replace(u'\t', u' ').replace(u'\n', u' ');
}

// The user's side of the boxes: the login, the answers a clerk gives (yes to replacing a working
// copy), the boxes a working day rightly shows (the drop's summary, a lock another took first, the
// announcement of a chat message, read for a moment before OK), and every other box, noted as a
// fault of the run.
class WorkerPrompter final : public bench::LoginPrompter
{
public:
    WorkerPrompter(QString user, int boxMs) : LoginPrompter(std::move(user)), m_boxMs(boxMs) {}

    void message(const QString&, const QString& text) override
    {
        if (text == kAnnouncement) {
            ++announcements;
            if (inAnnouncement)
                ++nestedAnnouncements;
            inAnnouncement = true;
            inBox = true;
            QElapsedTimer shown;
            shown.start();
            QEventLoop reading;
            QTimer::singleShot(std::chrono::milliseconds(m_boxMs), &reading, &QEventLoop::quit);
            reading.exec();
            announcementNanos += shown.nsecsElapsed();
            inBox = false;
            inAnnouncement = false;
            return;
        }
        if (text.startsWith(u"Готово! Всего было"_s))
            ++summaries;
        else if (text.startsWith(u"Вы опоздали"_s) || text.startsWith(u"Не удачная попытка отнять"_s))
            ++lockBusy;
        else
            unexpected(u"message"_s, text);
    }
    using Prompter::message;
    bool confirm(const QString& text) override
    {
        if (text.startsWith(u"У Вас уже есть копия"_s))
            return true;
        unexpected(u"question"_s, text);
        return false;
    }
    void unexpected(const QString& kind, const QString& text) override
    {
        LoginPrompter::unexpected(kind, text);
        faults << kind + u'\t' + clean(text);
    }

    int announcements = 0;
    qint64 announcementNanos = 0; // the user's reading of them
    int nestedAnnouncements = 0;
    int summaries = 0;
    int lockBusy = 0;
    bool inAnnouncement = false;
    bool inBox = false;
    QStringList faults;

private:
    int m_boxMs;
};

// The platform's own error boxes (a file routine's failure) are errors the user sees too.
class CountingReporter final : public PlatformReporter
{
public:
    void errorBeep() override {}
    void defaultBeep() override {}
    void errorBox(const QString& text) override
    {
        if (prompter)
            prompter->unexpected(u"platform error"_s, text);
    }
    WorkerPrompter* prompter = nullptr;
};

void press(QWidget* widget, int key)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &up);
}

void type(QLineEdit* edit, QChar c)
{
    QKeyEvent down(QEvent::KeyPress, int(c.toUpper().unicode()), Qt::NoModifier, QString(c));
    QApplication::sendEvent(edit, &down);
    QKeyEvent up(QEvent::KeyRelease, int(c.toUpper().unicode()), Qt::NoModifier, QString(c));
    QApplication::sendEvent(edit, &up);
}

struct Options
{
    QString config, home, user, out, subgroup;
    unsigned seed = 1;
    int seconds = 60;
    int paceMs = 1000;
    int boxMs = 200;
};

class Worker final : public QObject
{
public:
    Worker(const Options& o, TForm1& form, WorkerPrompter& prompter)
        : m_o(o), m_form(form), m_prompter(prompter), m_random(o.seed)
    {
        connect(m_form.IBEventAlerter1, &TEventAlerter::eventAlert, this, [this](const QString& name) {
            ++m_alerts[name.toLower()];
            if (name.compare(u"insert_chat"_s, Qt::CaseInsensitive) == 0 &&
                m_form.TN1->currentIndex() != kMessagingPage)
                ++m_alertsAway;
        });
        m_seenTimer.setInterval(10);
        connect(&m_seenTimer, &QTimer::timeout, this, [this] { lookAtChatList(); });
        m_seenTimer.start();
        const QStringList place = o.subgroup.split(u':');
        m_home = {place.value(0).toInt(), place.value(1).toInt(), place.value(2).toInt()};
        m_scans = QDir(o.home).filePath(u"scans"_s);
        QDir().mkpath(m_scans);
    }

    void start()
    {
        m_statementsAtStart = sentStatements();
        m_day.start();
        scheduleNext();
    }

    // The end of the day: on the chat page, the rows of the list read whole.
    void collect()
    {
        if (m_form.TN1->currentIndex() != kMessagingPage)
            m_form.TN1->setCurrentIndex(kMessagingPage);
        settle();
        QStringList received;
        TTable& chat = *m_form.TableChat;
        if (chat.active()) {
            chat.refresh();
            chat.first();
            while (!chat.eof()) {
                received << chat.fieldByName(u"INFO"_s).asString();
                chat.next();
            }
        }
        QFile out(m_o.out);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        QStringList lines = m_lines;
        for (const QString& text : std::as_const(received))
            lines << u"received\t"_s + clean(text);
        for (const auto& [name, count] : m_alerts)
            lines << u"alert\t%1\t%2"_s.arg(name).arg(count);
        lines << u"announce\t%1"_s.arg(m_prompter.announcements)
              << u"announce-nested\t%1"_s.arg(m_prompter.nestedAnnouncements) << u"alerts-away\t%1"_s.arg(m_alertsAway)
              << u"announce-ms\t%1"_s.arg(double(m_prompter.announcementNanos) / 1e6, 0, 'f', 0)
              << u"lock-busy\t%1"_s.arg(m_prompter.lockBusy);
        for (const QString& fault : std::as_const(m_prompter.faults))
            lines << u"box\t"_s + fault;
        lines << u"peak\t%1"_s.arg(bench::peakRssKiB());
        out.write((lines.join(u'\n') + u'\n').toUtf8());
    }

private:
    using Action = void (Worker::*)();

    quint64 sentStatements() const
    {
        const VeltDatabase::StatementCounts counts = m_form.Database1().statementCounts();
        return counts.executed + counts.prepared;
    }

    void scheduleNext()
    {
        if (m_day.elapsed() >= qint64(m_o.seconds) * 1000) {
            m_lines << u"statements\t%1"_s.arg(sentStatements() - m_statementsAtStart);
            say("done");
            return;
        }
        // A pause around the pace, unrelated to the alerter's moments.
        std::uniform_int_distribution<int> pause(m_o.paceMs / 2, m_o.paceMs * 3 / 2);
        QTimer::singleShot(std::chrono::milliseconds(pause(m_random)), this, [this] { nextStep(); });
    }

    void nextStep()
    {
        // The user is reading a box: the next command waits for its OK.
        if (m_prompter.inBox) {
            QTimer::singleShot(std::chrono::milliseconds(20), this, [this] { nextStep(); });
            return;
        }
        static const std::vector<std::pair<int, Action>> kinds{
            {18, &Worker::subgroupSwitch}, {8, &Worker::sectionSwitch}, {12, &Worker::search},
            {7, &Worker::registerFiles},   {9, &Worker::fetch},         {6, &Worker::lockAndRelease},
            {16, &Worker::chat},           {6, &Worker::mail},          {6, &Worker::refresh}};
        int total = 0;
        for (const auto& kind : kinds)
            total += kind.first;
        int pick = std::uniform_int_distribution<int>(0, total - 1)(m_random);
        for (const auto& [weight, action] : kinds) {
            if (pick < weight) {
                (this->*action)();
                break;
            }
            pick -= weight;
        }
        scheduleNext();
    }

    // The window's pending work and paints done, as the user sees the result; database events wait
    // for the event loop between steps.
    static void settle()
    {
        for (int pass = 0; pass < 4; ++pass)
            QApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    }

    template <class F> void timed(const QString& kind, F&& step)
    {
        // An announcement the event loop shows meanwhile is the user reading it, not the command: its
        // time is counted apart.
        const qint64 reading = m_prompter.announcementNanos;
        QElapsedTimer timer;
        timer.start();
        step();
        settle();
        m_form.grab();
        const qint64 nanos = timer.nsecsElapsed() - (m_prompter.announcementNanos - reading);
        m_lines << u"step\t%1\t%2"_s.arg(kind).arg(double(nanos) / 1e6, 0, 'f', 3);
    }

    bool toPage(int page)
    {
        if (m_form.TN1->currentIndex() == page)
            return true;
        timed(page == kMessagingPage ? u"to the chat page"_s : u"to the documents page"_s,
              [&] { m_form.TN1->setCurrentIndex(page); });
        return m_form.TN1->currentIndex() == page;
    }

    // Up or down at random, but never down past the last row: there the grid's arrow key would begin
    // a new row, which the window refuses (new rows come through the menu).
    bool downward(const TTable& list)
    {
        const bool down = m_random() % 2 == 0;
        if (list.recNo() >= list.recordCount())
            return false;
        return down || list.recNo() <= 1;
    }

    void subgroupSwitch()
    {
        if (!toPage(kDocumentsPage) || m_form.WholeListMode)
            return;
        const bool down = downward(*m_form.TableSGrp);
        timed(u"subgroup switch"_s, [&] { press(m_form.DBGrid3, down ? Qt::Key_Down : Qt::Key_Up); });
    }

    void sectionSwitch()
    {
        if (!toPage(kDocumentsPage) || m_form.WholeListMode)
            return;
        const bool down = downward(*m_form.TableTop);
        timed(u"section switch"_s, [&] { press(m_form.DBGrid1, down ? Qt::Key_Down : Qt::Key_Up); });
    }

    void search()
    {
        if (!toPage(kDocumentsPage))
            return;
        if (!m_form.WholeListMode)
            timed(u"enter the whole list"_s, [&] { m_form.BitBtn1->click(); });
        static const QString letters = u"АДОПСН"_s;
        const int keys = 1 + int(m_random() % 3);
        for (int i = 0; i < keys; ++i) {
            const QChar c = letters.at(int(m_random() % letters.size()));
            timed(u"search keystroke"_s, [&] { type(m_form.EditFind, c); });
        }
        m_form.EditFind->clear();
        timed(u"leave the whole list"_s, [&] { m_form.BitBtn2->click(); });
    }

    // The clerk's own subgroup, reached as the classifier's lists are walked to it.
    bool toOwnSubgroup()
    {
        if (!toPage(kDocumentsPage))
            return false;
        if (m_form.WholeListMode)
            m_form.BitBtn2->click();
        return m_form.TableTop->findKey(m_home.topic) &&
               m_form.TableGrp->findKey(MakeGroupId(m_home.topic, m_home.group)) &&
               m_form.TableSGrp->findKey(MakeSubgroupId(m_home.topic, m_home.group, m_home.subgroup));
    }

    void registerFiles()
    {
        if (!toOwnSubgroup())
            return;
        settle();
        QList<QUrl> urls;
        for (int i = 0; i < 2; ++i) {
            // Named for the moment too: a later day of the same computer drops new files.
            const QString path = m_scans + u"/Скан %1 %2 %3.txt"_s.arg(m_o.user).arg(nowMicros()).arg(++m_scanCount);
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(4096, 'x'));
            urls << QUrl::fromLocalFile(path);
        }
        QMimeData mime;
        mime.setUrls(urls);
        QWidget* target = m_form.DBGrid4->viewport();
        const QPoint at = target->rect().center();
        timed(u"register 2 dropped files"_s, [&] {
            QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
        });
    }

    // A document somewhere in the register: a subgroup moved to, a row down the list.
    bool onSomeDocument()
    {
        if (!toPage(kDocumentsPage))
            return false;
        if (m_form.WholeListMode)
            m_form.BitBtn2->click();
        press(m_form.DBGrid3, downward(*m_form.TableSGrp) ? Qt::Key_Down : Qt::Key_Up);
        settle();
        // Never past the last row: there the grid's arrow key would begin a new row.
        const int rows = int(m_random() % 4);
        for (int i = 0; i < rows && m_form.TableDoc->recNo() < m_form.TableDoc->recordCount(); ++i)
            press(m_form.DBGrid4, Qt::Key_Down);
        settle();
        return m_form.TableDoc->active() && m_form.TableDoc->hasCurrentRow();
    }

    void fetch()
    {
        if (!onSomeDocument())
            return;
        timed(u"fetch a working copy"_s, [&] { m_form.N16->trigger(); });
    }

    void lockAndRelease()
    {
        if (!onSomeDocument())
            return;
        const int busyBefore = m_prompter.lockBusy;
        timed(u"take the edit lock"_s, [&] { m_form.N48->trigger(); });
        if (m_prompter.lockBusy != busyBefore)
            return;
        timed(u"release the edit lock"_s, [&] { m_form.N49->trigger(); });
    }

    void refresh()
    {
        timed(u"refresh the screen"_s, [&] { m_form.N28->trigger(); });
    }

    // Someone else present, chosen in the present list as the user clicks a name.
    QString pickPresent()
    {
        TTable& present = *m_form.TableUserNow;
        if (!present.active())
            return {};
        const qint64 count = present.recordCount();
        // Alone in the office, the user writes to himself.
        if (count == 1) {
            present.first();
            return present.fieldByName(u"NAME"_s).asString().trimmed();
        }
        if (count < 1)
            return {};
        for (int attempt = 0; attempt < 4; ++attempt) {
            const qint64 at = qint64(m_random() % quint64(count));
            present.first();
            for (qint64 i = 0; i < at && !present.eof(); ++i)
                present.next();
            const QString name = present.fieldByName(u"NAME"_s).asString().trimmed();
            if (!name.isEmpty() && name != m_o.user)
                return name;
        }
        return {};
    }

    void chat()
    {
        if (!toPage(kMessagingPage))
            return;
        const QString to = pickPresent();
        if (to.isEmpty())
            return;
        const QString text = u"%1 №%2 t%3"_s.arg(m_o.user).arg(++m_sent).arg(nowMicros());
        m_form.RadioGroup3->setItemIndex(1);
        m_form.EditChat->setText(text);
        const int faults = m_prompter.unexpectedBoxes;
        timed(u"send a chat message"_s, [&] { m_form.SpeedButton9->click(); });
        if (m_prompter.unexpectedBoxes == faults)
            m_lines << u"sent\tchat\t%1\t%2"_s.arg(to, text);
        // Half the time the user goes back to the documents after a word.
        if (m_random() % 2 == 0)
            toPage(kDocumentsPage);
    }

    void mail()
    {
        if (!toPage(kMessagingPage))
            return;
        const QString to = pickPresent();
        if (to.isEmpty())
            return;
        m_form.EditSendMail->setText(u"Письмо %1 №%2"_s.arg(m_o.user).arg(++m_mails));
        m_form.EditUser->setText(to);
        timed(u"send mail"_s, [&] { m_form.SpeedButton6->click(); });
        m_lines << u"sent\tmail\t%1\t-"_s.arg(to);
    }

    // A chat row addressed here, from its sender's clock (text "... t<micros>") to this list showing it.
    void lookAtChatList()
    {
        if (m_form.TN1->currentIndex() != kMessagingPage || !m_form.TableChat->active())
            return;
        TTableModel* model = m_form.DBGrid9->tableModel();
        const int info = m_form.TableChat->fieldByName(u"INFO"_s).index();
        const qint64 now = nowMicros();
        for (int row = 0; row < model->rowCount(); ++row) {
            const TRow* stored = model->storedRow(row);
            if (!stored)
                continue;
            const QString text = stored->values.value(info).toString();
            if (!m_seen.insert(text).second)
                continue;
            const qsizetype at = text.lastIndexOf(u" t"_s);
            bool ok = false;
            const qint64 sentAt = at < 0 ? 0 : text.mid(at + 2).toLongLong(&ok);
            // Rows that were there before the page was shown have waited for the user, not the events.
            if (ok && sentAt > m_pageShownAt)
                m_lines << u"seen\t%1"_s.arg(double(now - sentAt) / 1000.0, 0, 'f', 3);
        }
    }

public:
    void pageShown()
    {
        m_pageShownAt = nowMicros();
        // What the list holds as it is opened was there before: its arrival is not an event's.
        const int info = m_form.TableChat->active() ? m_form.TableChat->fieldByName(u"INFO"_s).index() : -1;
        TTableModel* model = m_form.DBGrid9->tableModel();
        for (int row = 0; info >= 0 && row < model->rowCount(); ++row)
            if (const TRow* stored = model->storedRow(row))
                m_seen.insert(stored->values.value(info).toString());
    }

private:
    struct Place
    {
        int topic = 1, group = 1, subgroup = 1;
    };

    const Options& m_o;
    TForm1& m_form;
    WorkerPrompter& m_prompter;
    std::mt19937 m_random;
    QElapsedTimer m_day;
    QTimer m_seenTimer;
    QStringList m_lines;
    std::map<QString, int> m_alerts;
    int m_alertsAway = 0;
    quint64 m_statementsAtStart = 0;
    std::set<QString> m_seen;
    qint64 m_pageShownAt = 0;
    Place m_home;
    QString m_scans;
    int m_scanCount = 0;
    int m_sent = 0;
    int m_mails = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    QCommandLineParser parser;
    const QCommandLineOption config(u"config"_s, u"velt.conf"_s, u"file"_s);
    const QCommandLineOption home(u"home"_s, u"program folder"_s, u"dir"_s);
    const QCommandLineOption user(u"user"_s, u"user"_s, u"name"_s);
    const QCommandLineOption seed(u"seed"_s, u"seed"_s, u"n"_s, u"1"_s);
    const QCommandLineOption seconds(u"seconds"_s, u"length of the day"_s, u"s"_s, u"60"_s);
    const QCommandLineOption pace(u"pace-ms"_s, u"pause between steps"_s, u"ms"_s, u"1000"_s);
    const QCommandLineOption box(u"box-ms"_s, u"reading of a box"_s, u"ms"_s, u"200"_s);
    const QCommandLineOption subgroup(u"subgroup"_s, u"own subgroup T:G:S"_s, u"place"_s, u"1:1:1"_s);
    const QCommandLineOption out(u"out"_s, u"results"_s, u"file"_s);
    parser.addOptions({config, home, user, seed, seconds, pace, box, subgroup, out});
    parser.process(app);
    Options o;
    o.config = parser.value(config);
    o.home = parser.value(home);
    o.user = parser.value(user);
    o.seed = parser.value(seed).toUInt();
    o.seconds = parser.value(seconds).toInt();
    o.paceMs = std::max(10, parser.value(pace).toInt());
    o.boxMs = parser.value(box).toInt();
    o.subgroup = parser.value(subgroup);
    o.out = parser.value(out);

    const SettingsLoad load = loadInstallationSettings(o.config, o.home);
    if (!load.ok) {
        std::fprintf(stderr, "office worker: %s\n", qUtf8Printable(load.error));
        return 2;
    }
    QString error;
    std::unique_ptr<ShareResolver> resolver = makeShareResolver(load.settings, &error);
    if (!resolver) {
        std::fprintf(stderr, "office worker: %s\n", qUtf8Printable(error));
        return 2;
    }
    DriveTable drives(std::move(resolver));
    bench::Silence sound;
    CountingReporter reporter;
    PlatformServices services;
    services.sound = &sound;
    services.reporter = &reporter;
    services.drives = &drives;
    const PlatformInstallation platform(services);

    VeltDatabase database(load.settings);
    if (!database.open(&error)) {
        std::fprintf(stderr, "office worker: %s\n", qUtf8Printable(error));
        return 2;
    }
    AppState state;
    state.ProgramFolder = o.home.endsWith(u'/') ? o.home : o.home + u'/';
    WorkerPrompter prompter(o.user, o.boxMs);
    reporter.prompter = &prompter;
    SystemClock clock;
    bench::FirstRandom random;
    std::unique_ptr<TForm1> form =
        createWindows(state, load.settings, database, {prompter, clock, random, QSize(1280, 1024)});
    form->Timer1->stop();
    form->Timer1Timer();
    form->Timer1->stop();
    if (state.AccessLevel < 0) {
        std::fprintf(stderr, "office worker: %s could not log in\n", qUtf8Printable(o.user));
        return 3;
    }
    form->setGeometry(TForm1::initialGeometry(QRect(0, 0, 1280, 1024)));
    form->show();
    // Editing on, files dropped without a question for each, as the clerks work.
    form->N4->trigger();
    form->CheckBox1->setChecked(false);
    QApplication::processEvents();

    Worker worker(o, *form, prompter);
    QObject::connect(form->TN1, &QTabWidget::currentChanged, &worker, [&](int page) {
        if (page == kMessagingPage)
            worker.pageShown();
    });
    // Not inside a box the user is still reading.
    std::function<void()> collect = [&] {
        if (prompter.inBox) {
            QTimer::singleShot(std::chrono::milliseconds(20), &app, collect);
            return;
        }
        worker.collect();
        form->close();
        say("bye");
        QApplication::exit(0);
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[64] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            QApplication::exit(4);
            return;
        }
        const QByteArray text = QByteArray(line, int(n)).trimmed();
        if (text.startsWith("go"))
            worker.start();
        else if (text.startsWith("collect"))
            collect();
    });
    say("ready");
    return QApplication::exec();
}
