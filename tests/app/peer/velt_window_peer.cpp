// Another computer's velt, whole: the main window built as the program builds it, logged in through
// its login dialog, then left running in its event loop until it is killed.
//   velt_window_peer CONFIG HOME NAME PASSWORD BEAT_MS STALE_MS [DROP_FOLDER]
// Says "ready" on standard output once the login is done. Any box other than the login is written
// to standard error and answered in the negative. With DROP_FOLDER, the files of that folder are
// then dropped on the document grid in edit mode without the question for each file, and
// "dropping" is said as they are let go.
#include "app/assembly.h"
#include "app/eventdeferral.h"
#include "app/sessionend.h"
#include "app/prompter.h"
#include "app/services.h"
#include "app/wd1.h"
#include "db/connection.h"
#include "dialogs/dbcontrols.h"
#include "util/installsettings.h"
#include "util/platform.h"
#include "util/platformreporter.h"
#include "util/soundplayer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Status lines meant for whoever started the process go to standard output; everything reported
// here goes to standard error, so the two streams never mix.
void say(const char* what, const QString& text)
{
    // The temporary byte array from toLocal8Bit lives until the end of this full expression, so
    // its pointer stays valid for the whole fprintf call.
    std::fprintf(stderr, "velt_window_peer: %s: %s\n", what, text.toLocal8Bit().constData());
}

// Stands in for the person at the screen. No method waits for input, so a box can't hold up the
// event loop of a process nobody is watching.
class LoginPrompter final : public Prompter
{
public:
    LoginPrompter(QString name, QString password) : m_name(std::move(name)), m_password(std::move(password)) {}
    void message(const QString&, const QString& text) override { say("message", text); }
    using Prompter::message;
    void errorBox(const QString& text) override { say("error", text); }
    bool confirm(const QString& text) override
    {
        say("confirm", text);
        return false;
    }
    Answer yesNoCancel(const QString& text) override
    {
        say("question", text);
        return Answer::Cancel;
    }
    std::optional<QString> inputBox(const QString&, const QString& prompt, const QString&, bool) override
    {
        say("input", prompt);
        return std::nullopt;
    }
    std::optional<QString> openFileDialog(const QString&, const QString&, const QString&) override { return {}; }
    std::optional<QString> saveFileDialog(const QString&, const QString&, const QString&) override { return {}; }
    bool confirmDeleteRecord() override { return false; }
    // Fills in the dialog's fields and returns the result code itself, without showing the dialog
    // or entering a nested loop. The object name and both fields must match; any other dialog gets
    // Rejected.
    int runModal(QDialog& dialog) override
    {
        auto* user = dialog.findChild<QLineEdit*>(u"User"_s);
        auto* password = dialog.findChild<QLineEdit*>(u"Password"_s);
        if (dialog.objectName() != u"PswDlg3"_s || !user || !password)
            return QDialog::Rejected;
        user->setText(m_name);
        password->setText(m_password);
        return QDialog::Accepted;
    }
    // Gives the caller a new object for each call, never a null pointer; caption, maximum and
    // cancellability are ignored.
    std::unique_ptr<Progress> startProgress(const QString&, int, bool) override
    {
        struct Silent final : Progress
        {
            bool step(int, const QString&) override { return true; }
        };
        return std::make_unique<Silent>();
    }
    void setBusyCursor(bool) override {}

private:
    QString m_name;
    QString m_password;
};

class Silence final : public SoundPlayer
{
public:
    bool hasOutputDevice() override { return false; }
    void playToEnd(const QString&, std::chrono::milliseconds) override {}
};

class Quiet final : public PlatformReporter
{
public:
    void errorBeep() override {}
    void defaultBeep() override {}
    void errorBox(const QString& text) override { say("error", text); }
};

// Makes every draw predictable: between(1, 6) gives 1 each time.
class Random final : public RandomSource
{
public:
    int between(int lo, int) override { return lo; }
};

// The files of the folder, let go over the document grid as a file manager would.
void dropFiles(TForm1& form, const QString& folder)
{
    form.N4->trigger();
    form.CheckBox1->setChecked(false);
    form.show();
    // Handles the events queued by show() before the window is asked about drops and before the
    // viewport's size is read.
    QApplication::processEvents();
    if (!form.acceptsDroppedFiles()) {
        say("drop", u"the window does not take dropped files"_s);
        QApplication::exit(4);
        return;
    }
    QList<QUrl> urls;
    const QDir dir(folder);
    // Sorting by name keeps the order of the dropped files the same from run to run. Subfolders
    // are left out.
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        urls << QUrl::fromLocalFile(dir.filePath(name));
    QMimeData mime;
    mime.setUrls(urls);
    // The drop position is in the viewport's own coordinates, so the events go to the viewport,
    // not to the grid around it.
    QWidget* target = form.DBGrid4->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns only after the event has been handled, so the mime data and both events
    // can live on the stack.
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    std::fputs("dropping\n", stdout);
    // Standard output is usually buffered in blocks when it is a pipe; without the flush a waiting
    // parent process might not see the line.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    // The program name and six required arguments make 7 entries; an eighth, args[7], is the
    // optional drop folder. Exit code 2 means setup failed, 3 a refused login, 4 a window that
    // takes no drops.
    if (args.size() < 7) {
        say("usage", u"velt_window_peer CONFIG HOME NAME PASSWORD BEAT_MS STALE_MS"_s);
        return 2;
    }
    const SettingsLoad load = loadInstallationSettings(args[1], args[2]);
    if (!load.ok) {
        say("settings", load.error);
        return 2;
    }
    VeltDatabase database(load.settings);
    QString error;
    if (!database.open(&error)) {
        say("database", error);
        return 2;
    }
    Silence sound;
    Quiet reporter;
    PlatformServices services;
    services.sound = &sound;
    services.reporter = &reporter;
    const PlatformInstallation platform(services);

    AppState state;
    // Ensures a closing slash: "/tmp/a" becomes "/tmp/a/", while "/tmp/a/" stays as it is.
    state.ProgramFolder = args[2].endsWith(u'/') ? args[2] : args[2] + u'/';
    LoginPrompter prompter(args[3], args[4]);
    SystemClock clock;
    Random random;
    // Declared after the state, database, prompter, clock and random source, so the window is
    // destroyed before them.
    std::unique_ptr<TForm1> form =
        createWindows(state, load.settings, database, {prompter, clock, random, QSize(1024, 768)});
    form->setPresenceTiming(std::chrono::milliseconds(args[5].toInt()), std::chrono::milliseconds(args[6].toInt()));

    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, &app, [&] {
        // Startup runs inside the event loop, so its end is polled every 20 ms; AccessLevel is
        // read only once this flag has cleared.
        if (form->StartupPending)
            return;
        if (state.AccessLevel < 0) {
            say("login", u"refused"_s);
            QApplication::exit(3);
            return;
        }
        // Stopped before dropFiles, which processes events itself: another timeout there would
        // print "ready" and drop the files a second time.
        ready.stop();
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        if (args.size() > 7)
            dropFiles(*form, args[7]);
    });
    ready.start(20);
    // Both callbacks hold form by reference. As the last local declared, the watch is destroyed
    // first, while the window still exists.
    const SessionEndWatch sessionEnd([&form] { return form->close(); },
                                     [&form] { return form->eventDeferral().raised(); });
    return QApplication::exec();
}
