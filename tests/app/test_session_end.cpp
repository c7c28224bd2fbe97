// The desktop session ends (a logout, a shutdown, a kill without -9): the program closes as its
// window's close box closes it, so that its settings, its pending edits and its presence row are
// dealt with as they are at every close.
#include "tests/app/harness.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

class SessionEnd : public ScenarioTest
{
protected:
    QStringList presentNames()
    {
        QStringList names;
        for (const QVariantMap& row : rowsOf(u"USERSNOW"_s))
            names << row.value(u"NAME"_s).toString();
        return names;
    }
};

TEST_F(SessionEnd, ASignalToEndClosesTheProgramAsItsWindowCloses)
{
    addUser(u"peer"_s, u"pw"_s, 2);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        QTemporaryDir peerHome;
        ASSERT_TRUE(peerHome.isValid());
        const QString conf = peerHome.filePath(u"velt.conf"_s);
        QString error;
        ASSERT_TRUE(saveInstallationSettings(conf, settings(), &error)) << error.toStdString();

        QProcess peer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        peer.setProcessEnvironment(environment);
        peer.start(QCoreApplication::applicationDirPath() + u"/velt_window_peer"_s,
                   {conf, peerHome.path(), u"peer"_s, u"pw"_s, u"1000"_s, u"10000"_s});
        ASSERT_TRUE(peer.waitForStarted(10000));
        ASSERT_TRUE(peer.waitForReadyRead(20000));
        ASSERT_EQ(peer.readLine().trimmed(), QByteArray("ready")) << peer.readAllStandardError().toStdString();
        ASSERT_EQ(presentNames(), QStringList{u"peer"_s});

        ::kill(pid_t(peer.processId()), signal);
        ASSERT_TRUE(peer.waitForFinished(10000));
        EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
        EXPECT_EQ(presentNames(), QStringList{}) << "the presence row goes with the program";
        QFile ini(peerHome.filePath(u"VELT.INI"_s));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly)) << "the local settings are written";
        EXPECT_TRUE(ini.readAll().contains("[WORK]"));
    }
}

} // namespace
