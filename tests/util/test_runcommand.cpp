/*
 * Runs START command lines through RunCommand against a small shell script that takes the place of
 * the desktop's opener. The fixture tests hand a ProcessFileOpener to PlatformInstallation, call
 * RunCommand, and then look at the arguments the script recorded or at the events in m_reporter.
 * The opener is declared before the installation, which holds its address, so it is destroyed
 * after it. Two tests outside the fixture call the opener and the command-line parser directly.
 */
#include "platform_fixture.h"
#include "util/fileopener.h"
#include "util/platform.h"
#include "util/runcommand.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A stand-in for xdg-open that writes its arguments, NUL-terminated, to a file and exits with a
// fixed code, after an optional pause.
class RunCommandTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // A NUL ends an argument in the record because it is the one byte no argument can contain:
    // blanks, quotes and line breaks inside a name come back unchanged.
    QString makeOpener(int exitCode, int sleepSeconds = 0)
    {
        const QString script = m_dir.path() + u"/opener.sh"_s;
        // The arg() calls fill the lowest-numbered marker left, so their order must be that of %1,
        // %2 and %3. The '%s' of printf is no marker, as it has no digit.
        writeFile(script, QStringLiteral("#!/bin/sh\n"
                                         "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '%1'\n"
                                         "sleep %2\n"
                                         "exit %3\n")
                              .arg(argvFile())
                              .arg(sleepSeconds)
                              .arg(exitCode)
                              .toUtf8());
        // Without the execute bit the script could not be started as a program.
        QFile(script).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return script;
    }
    QString argvFile() const { return m_dir.path() + u"/argv"_s; }
    QStringList recordedArguments() const
    {
        QByteArray bytes = readFile(argvFile());
        // This text is taken as the sign that the script left no file, which is kept apart from a
        // run without arguments.
        if (bytes == "<missing>")
            return {u"<not run>"_s};
        QStringList args;
        for (const QByteArray& a : bytes.split('\0'))
            args << QString::fromUtf8(a);
        // The last argument ends in a NUL too, so split leaves one empty piece at the end:
        // "a\0b\0" gives a, b and an empty string.
        args.removeLast();
        return args;
    }

    QTemporaryDir m_dir;
    RecordingReporter m_reporter;
};

TEST_F(RunCommandTest, PathWithQuotesAndShellCharactersIsOneArgument)
{
    ProcessFileOpener opener(makeOpener(0));
    PlatformInstallation install(PlatformServices{&m_reporter, nullptr, &opener, nullptr});
    const QStringList names = {
        u"a \"b\" c.doc"_s,
        u"$(touch pwned); `touch pwned2` & | > x.txt"_s,
        u"-n --help.doc"_s,
        u"отчёт за 'май'.xls"_s,
    };
    // The script truncates its record when it starts, so the comparison sees the arguments of this
    // name and not those of the name before.
    for (const QString& name : names) {
        const QString file = m_dir.path() + u'/' + name;
        writeFile(file, "x");
        EXPECT_TRUE(RunCommand(true, u"START \""_s + file + u'"', kShowMaximized)) << name.toStdString();
        EXPECT_EQ(recordedArguments(), QStringList{file}) << name.toStdString();
    }
    // Had a shell read the command line, touch would have run and left its file in one of these
    // places.
    EXPECT_FALSE(QFileInfo::exists(m_dir.path() + u"/pwned"_s));
    EXPECT_FALSE(QFileInfo::exists(m_dir.path() + u"/pwned2"_s));
    EXPECT_FALSE(QFileInfo::exists(u"pwned"_s));
    EXPECT_TRUE(m_reporter.events.isEmpty());
}

TEST_F(RunCommandTest, FailureIsReportedWithTheCommandAndCode)
{
    ProcessFileOpener opener(makeOpener(4));
    PlatformInstallation install(PlatformServices{&m_reporter, nullptr, &opener, nullptr});
    // The %2 in the name would be swallowed if the message were put together with chained arg()
    // calls; the expected box shows it unchanged.
    const QString command = u"START \""_s + m_dir.path() + u"/plan %2.doc\""_s;
    EXPECT_FALSE(RunCommand(true, command, kShowMaximized));
    EXPECT_EQ(m_reporter.events,
              (QStringList{u"errorBeep"_s, u"box:ОШИБКА ЗАПУСКА : "_s + command + u"  (КодОшибки=4)"_s}));

    // With false as the first argument the failure is still returned, but neither the beep nor the
    // box reaches the reporter.
    m_reporter.events.clear();
    EXPECT_FALSE(RunCommand(false, command, kShowMaximized));
    EXPECT_TRUE(m_reporter.events.isEmpty());
}

TEST_F(RunCommandTest, OpenerThatCannotStartGivesFileNotFound)
{
    // Nothing exists at this path, so there is no exit code to pass on, and the box shows code 2.
    ProcessFileOpener opener(m_dir.path() + u"/no-such-opener"_s);
    PlatformInstallation install(PlatformServices{&m_reporter, nullptr, &opener, nullptr});
    EXPECT_FALSE(RunCommand(true, u"START \"/tmp/x.doc\""_s, kShowMaximized));
    EXPECT_EQ(m_reporter.events,
              (QStringList{u"errorBeep"_s, u"box:ОШИБКА ЗАПУСКА : START \"/tmp/x.doc\"  (КодОшибки=2)"_s}));
}

TEST_F(RunCommandTest, TooLongCommandIsRefusedWithoutStarting)
{
    ProcessFileOpener opener(makeOpener(0));
    PlatformInstallation install(PlatformServices{&m_reporter, nullptr, &opener, nullptr});
    // The command is 259 characters long: 8 up to and including the slash, 250 for the name and 1
    // for the closing quote.
    const QString command = u"START \"/"_s + QString(250, u'x') + u'"';
    EXPECT_FALSE(RunCommand(false, command, kShowMaximized));
    EXPECT_EQ(recordedArguments(), QStringList{u"<not run>"_s});
}

// Without a desktop environment xdg-open runs the program in the foreground: the window must not
// wait for it, and the program must not be killed.
TEST_F(RunCommandTest, OpenerStillRunningCountsAsStarted)
{
    // QTimer and QEventLoop need a QCoreApplication to work.
    ensureCoreApplication();
    // The script sleeps for 1 s, well past the 200 ms given to the opener.
    ProcessFileOpener opener(makeOpener(0, 1), {}, 200ms);
    PlatformInstallation install(PlatformServices{&m_reporter, nullptr, &opener, nullptr});
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(RunCommand(true, u"START \"/tmp/x.doc\""_s, kShowMaximized));
    EXPECT_LT(clock.elapsed(), 1500);
    // The script records its arguments before it sleeps, so they can be read while it is still
    // running.
    EXPECT_EQ(recordedArguments(), QStringList{u"/tmp/x.doc"_s});

    // The window's event loop goes on; the opener's process object goes once the program ends.
    QEventLoop loop;
    // 1500 ms outlasts the script's sleep of 1 s, so its end is handled while this loop runs.
    QTimer::singleShot(1500ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Scenario tests of the program point the opener elsewhere through the environment.
TEST_F(RunCommandTest, DefaultOpenerCanBeReplacedByTheEnvironment)
{
    const QString script = makeOpener(0);
    qputenv("VELT_OPENER", QFile::encodeName(script));
    ProcessFileOpener opener;
    // The variable is gone before RunCommand is called and the script still runs, so the program
    // is settled when the opener is constructed.
    qunsetenv("VELT_OPENER");
    PlatformInstallation install(PlatformServices{&m_reporter, nullptr, &opener, nullptr});
    EXPECT_TRUE(RunCommand(true, u"START \"/tmp/x.doc\""_s, kShowMaximized));
    EXPECT_EQ(recordedArguments(), QStringList{u"/tmp/x.doc"_s});
    EXPECT_EQ(ProcessFileOpener::defaultProgram(), u"xdg-open"_s);
}

TEST(RunCommand, XdgOpenReportsAMissingFile)
{
    if (QStandardPaths::findExecutable(u"xdg-open"_s).isEmpty())
        GTEST_SKIP() << "xdg-open is not installed";
    ProcessFileOpener opener(u"xdg-open"_s);
    const FileOpener::Outcome outcome = opener.open(u"/nonexistent/velt/plan.doc"_s);
    EXPECT_FALSE(outcome.started);
    // Exit code 2 is how xdg-open says that a file it was given does not exist.
    EXPECT_EQ(outcome.code, 2);
}

TEST(RunCommand, fileOfCommandLine)
{
    struct Case
    {
        QString line, file;
    };
    // The file is what stands between the quote after START and a quote at the very end, so inner
    // quotes stay in the name. A line that lacks either part is returned whole: START "/w/open has
    // no closing quote and counts as a file name itself.
    const Case cases[] = {
        {u"START \"/w/plan.doc\""_s, u"/w/plan.doc"_s},
        {u"start \"/w/a\"b\".doc\""_s, u"/w/a\"b\".doc"_s},
        {u"START \"\""_s, QString()},
        {u"/w/plan.doc"_s, u"/w/plan.doc"_s},
        {u"START \"/w/open"_s, u"START \"/w/open"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileOfCommandLine(c.line), c.file) << c.line.toStdString();
}

} // namespace
