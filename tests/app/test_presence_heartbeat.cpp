// Presence survives crashes: a running program stamps its USERSNOW row, and a row stamped no more
// (its program killed, its computer switched off) is removed at the next login and by the others'
// heartbeat, which the present-user lists follow.
#include "db/presence.h"
#include "db/ttable.h"
#include "tests/app/harness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

constexpr std::chrono::milliseconds kBeat{150};
constexpr std::chrono::milliseconds kStale{1500};

class PresenceHeartbeat : public ScenarioTestOnBoth
{
protected:
    // A presence row as a program that was killed long ago left it.
    void addLeftBehind(const QString& name)
    {
        insertRow(u"USERSNOW"_s, {{u"NAME"_s, name}, {u"HEARTBEAT"_s, u"2000-01-01T00:00:00.000"_s}});
    }

    QStringList presentNames()
    {
        QStringList names;
        for (const QVariantMap& row : rowsOf(u"USERSNOW"_s))
            names << row.value(u"NAME"_s).toString();
        names.sort();
        return names;
    }

    // Runs the event loop until `done` holds or `bound` has passed; how long it took.
    template <typename Done> qint64 waitUntil(Done done, std::chrono::milliseconds bound)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < bound.count()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
        return timer.elapsed();
    }
};

TEST_P(PresenceHeartbeat, LoginRemovesRowsLeftBehindKeepsLiveAndUnstampedOnesAndStampsItsOwn)
{
    addUser(u"clerk"_s, u"pw"_s, 2);
    addLeftBehind(u"ghost"_s);
    insertRow(u"USERSNOW"_s, {{u"NAME"_s, u"alive"_s}});
    presence::touch(checkDatabase(), u"alive"_s);
    // Written by a program that knows no heartbeat: not judged.
    insertRow(u"USERSNOW"_s, {{u"NAME"_s, u"old program"_s}});

    startAs(u"clerk"_s, u"pw"_s);
    EXPECT_EQ(presentNames(), (QStringList{u"alive"_s, u"clerk"_s, u"old program"_s}));
    EXPECT_FALSE(valueOf(u"USERSNOW"_s, u"NAME"_s, u"clerk"_s, u"HEARTBEAT"_s).isNull());
}

TEST_P(PresenceHeartbeat, TheBeatRemovesRowsGoneStaleAndBringsBackItsOwnWhenAnotherRemovedIt)
{
    addUser(u"clerk"_s, u"pw"_s, 2);
    TForm1& f = startAs(u"clerk"_s, u"pw"_s);
    f.setPresenceTiming(kBeat, kStale);
    addLeftBehind(u"ghost"_s);
    f.PresenceHeartbeat();
    EXPECT_EQ(presentNames(), QStringList{u"clerk"_s});

    // "Обновить на экране" shows the present users without those gone.
    addLeftBehind(u"ghost"_s);
    f.TN1->setCurrentIndex(1);
    triggerAction(u"N28"_s);
    EXPECT_EQ(presentNames(), QStringList{u"clerk"_s});
    EXPECT_EQ(f.TableUserNow->recordCount(), 1);
    f.TN1->setCurrentIndex(0);

    // Another program took this one for gone while its computer slept.
    checkDatabase().exec(u"DELETE FROM USERSNOW"_s);
    f.PresenceHeartbeat();
    EXPECT_EQ(presentNames(), QStringList{u"clerk"_s});
    EXPECT_FALSE(valueOf(u"USERSNOW"_s, u"NAME"_s, u"clerk"_s, u"HEARTBEAT"_s).isNull());
    // (A box here would fail the test: the scripted prompter expects none.)

    // The orderly exit still removes the row.
    ASSERT_TRUE(closeForm());
    EXPECT_TRUE(presentNames().isEmpty());
}

TEST_P(PresenceHeartbeat, AProgramKilledWhileLoggedInLeavesTheOthersListWithinTheBound)
{
    addUser(u"clerk"_s, u"pw"_s, 2);
    addUser(u"peer"_s, u"pw"_s, 2);
    QTemporaryDir peerHome;
    ASSERT_TRUE(peerHome.isValid());
    const QString conf = peerHome.filePath(u"velt.conf"_s);
    QString error;
    ASSERT_TRUE(saveInstallationSettings(conf, settings(), &error)) << error.toStdString();

    TForm1& f = startAs(u"clerk"_s, u"pw"_s);
    f.setPresenceTiming(kBeat, kStale);
    f.TN1->setCurrentIndex(1); // "Пообщаться": the present-user list is open
    ASSERT_TRUE(f.TableUserNow->active());

    QProcess peer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    peer.setProcessEnvironment(environment);
    peer.start(
        QCoreApplication::applicationDirPath() + u"/velt_window_peer"_s,
        {conf, peerHome.path(), u"peer"_s, u"pw"_s, QString::number(kBeat.count()), QString::number(kStale.count())});
    ASSERT_TRUE(peer.waitForStarted(10000));
    waitUntil([&] { return peer.canReadLine() || peer.state() != QProcess::Running; }, std::chrono::seconds(20));
    ASSERT_EQ(peer.readLine().trimmed(), QByteArray("ready")) << peer.readAllStandardError().toStdString();
    const auto listed = [&] { return f.TableUserNow->recordCount() > 0 && f.TableUserNow->findKey(u"peer"_s); };
    waitUntil(listed, std::chrono::seconds(5));
    ASSERT_TRUE(listed()) << "the peer's login reached the list";
    ASSERT_FALSE(valueOf(u"USERSNOW"_s, u"NAME"_s, u"peer"_s, u"HEARTBEAT"_s).isNull());

    ::kill(pid_t(peer.processId()), SIGKILL);
    ASSERT_TRUE(peer.waitForFinished(5000));
    const qint64 took =
        waitUntil([&] { return !presentNames().contains(u"peer"_s) && !listed(); }, std::chrono::seconds(8));
    EXPECT_EQ(presentNames(), QStringList{u"clerk"_s});
    EXPECT_FALSE(listed()) << "the list on screen follows";
    // Stale after 1.5 s, found by the next beat, seen through the event.
    EXPECT_LT(took,
              6000); // stale after 1.5 s, found by the next beat, seen through the event; room for a loaded machine
}

INSTANTIATE_TEST_SUITE_P(Backends, PresenceHeartbeat, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         backendName);

} // namespace
