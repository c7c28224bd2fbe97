// The velt executable started by scripts: a second copy off screen ends at once instead of waiting
// on a box nobody sees, and --version and --help answer where there is no display at all.

#include "app/singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The folder of the test binary is used, not the working directory or PATH, so the programs must
// be built beside the tests.
QString programBeside(const QString& name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

// finished stays false both when the program could not start and when it ran past its time. A code
// of -1 stands for a failed start, a crash or a kill, so it cannot pass for the 0 or 1 the tests
// compare with.
struct ProgramRun
{
    bool finished = false;
    int code = -1;
    QString out;
    QString err;
};

ProgramRun runProgram(const QString& name, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(programBeside(name), arguments);
    ProgramRun run;
    if (!process.waitForStarted(10000)) {
        run.err = process.errorString();
        return run;
    }
    // A program that reads its standard input meets end of file at once instead of waiting for the
    // test.
    process.closeWriteChannel();
    run.finished = process.waitForFinished(30000);
    // The second wait lets the killed child go before QProcess is destroyed. What it wrote until
    // then is still collected below and shown by the failing assertion.
    if (!run.finished) {
        process.kill();
        process.waitForFinished(10000);
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A runtime folder of the test's own, so that a velt the user has open is never the first copy.
QProcessEnvironment offScreenIn(const QString& runtimeFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A VELT_HOME set in the tester's shell must not reach the started programs.
    env.remove(u"VELT_HOME"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, runtimeFolder);
    return env;
}

struct SecondCopyCase
{
    const char* name;
    bool screenshot;
};

class SecondCopyOffScreen : public ::testing::TestWithParam<SecondCopyCase>
{
};

TEST_P(SecondCopyOffScreen, EndsAtOnceWithTheMessageOnStandardErrorAndExitOne)
{
    QTemporaryDir runtime;
    QTemporaryDir home;
    ASSERT_TRUE(runtime.isValid() && home.isValid());
    const QProcessEnvironment env = offScreenIn(runtime.path());
    const ProgramRun init = runProgram(u"velt-admin"_s, {u"init"_s, u"--home"_s, home.path()}, env);
    ASSERT_EQ(init.code, 0) << init.err.toStdString();

    const QString shot = home.filePath(u"shot.png"_s);
    QStringList arguments{u"--home"_s, home.path()};
    if (GetParam().screenshot)
        arguments << u"--screenshot"_s << shot;

    // The test process itself plays the first copy. Its guard uses the same name and runtime
    // folder as the child gets through XDG_RUNTIME_DIR, so the velt started next finds the place
    // taken.
    auto first = std::make_unique<SingleInstanceGuard>(u"velt"_s, runtime.path());
    ASSERT_EQ(first->acquire(), SingleInstanceGuard::Result::Acquired);
    const ProgramRun second = runProgram(u"velt"_s, arguments, env);
    ASSERT_TRUE(second.finished) << "the second copy waits on a box off screen";
    EXPECT_EQ(second.code, 1) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains(u"Одна копия приложения : \"velt\" - уже работает"_s)) << second.err.toStdString();
    // The refused copy must end before it writes the picture.
    EXPECT_FALSE(QFileInfo::exists(shot));

    if (!GetParam().screenshot)
        return;
    // Releasing the guard and repeating the same arguments is the control: now they give exit 0
    // and a picture, so the refusal above came from the first copy and not from the arguments.
    first.reset();
    const ProgramRun alone = runProgram(u"velt"_s, arguments, env);
    ASSERT_TRUE(alone.finished);
    EXPECT_EQ(alone.code, 0) << alone.err.toStdString();
    EXPECT_GT(QFileInfo(shot).size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SecondCopyOffScreen,
                         ::testing::Values(SecondCopyCase{"WithScreenshot", true},
                                           SecondCopyCase{"WithoutScreenshot", false}),
                         [](const ::testing::TestParamInfo<SecondCopyCase>& info) {
                             return std::string(info.param.name);
                         });

struct NoDisplayCase
{
    const char* name;
    const char* argument;
    const char* expected; // a line the answer holds
};

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase>
{
};

TEST_P(NoDisplay, VersionAndHelpAnswerWithoutOpeningOne)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QProcessEnvironment env = offScreenIn(runtime.path());
    // The offscreen platform set by offScreenIn goes too; with it left in, a program that opens a
    // display would still succeed here.
    for (const QString& name : {u"QT_QPA_PLATFORM"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s})
        env.remove(name);
    const ProgramRun run = runProgram(u"velt"_s, {QString::fromLatin1(GetParam().argument)}, env);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    // Splitting first makes this a comparison with whole lines: "velt " and the version must stand
    // alone on a line, not inside a longer one.
    EXPECT_TRUE(run.out.split(u'\n').contains(QString::fromUtf8(GetParam().expected))) << run.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, NoDisplay,
                         ::testing::Values(NoDisplayCase{"Version", "--version", "velt " VELT_VERSION},
                                           NoDisplayCase{"Help", "--help", "Реестр документов"}),
                         [](const ::testing::TestParamInfo<NoDisplayCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
