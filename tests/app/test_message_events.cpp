/*
 * Checks how the main window reacts to database events about chat, mail and logged-in users: with
 * a box and a beep, by reading a list again, or not at all. The first group of tests emits the
 * alerter's signal directly, which gives exact control over the moment, such as during a box, a
 * sound, a dialog or the shutdown. Events that arrive then wait in the window's deferral until
 * posted events are delivered. The second group lets a separate process write to the same database
 * and waits in a running event loop for the effect, on SQLite and on PostgreSQL.
 */
#include "app/eventdeferral.h"
#include "app/messagingrules.h"
#include "db/components.h"
#include "db/eventalerter.h"
#include "db/ttable.h"
#include "tests/app/harness.h"
#include "util/installsettings.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QEventLoop>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

const QString kArrived = u"Пришло сообщение"_s;

// Runs the event loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int milliseconds = 5000)
{
    // Returns without running the loop when the condition already holds, so events still queued
    // stay undelivered in that case.
    if (condition())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer ticker;
    // Looks again every 5 ms, so a wait ends soon after the condition is met and the full time is
    // spent only on failure.
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    deadline.start(milliseconds);
    ticker.start(5);
    loop.exec();
    // Asked once more, so that a condition met just as the deadline fired still counts.
    return condition();
}

// Runs the loop for the whole time, as its condition is never met. Used to show that something
// does not happen, where there is nothing to wait for.
void spin(int milliseconds)
{
    waitUntil([] { return false; }, milliseconds);
}

// Compares the whole text, so boxes with other messages, such as the login greeting, are left out
// of the count.
int countBoxes(const ScriptedPrompter& prompter, const QString& text)
{
    int n = 0;
    for (const RecordedBox& box : prompter.boxes())
        n += box.text == text ? 1 : 0;
    return n;
}

// Tests on one window with the events emitted by hand. The handling runs inside fire() unless it
// is deferred, so the results can be checked right after the call.
class MessageEvents : public ScenarioTest
{
protected:
    void fire(TForm1& f, const QString& name) { emit f.IBEventAlerter1->eventAlert(name); }
    int boxesWith(const QString& text) const { return countBoxes(prompter, text); }

    // "roar.wav", then a box.
    void refusePageChange(TForm1& f)
    {
        // With this flag set the window refuses to change the page: it plays a sound, shows the
        // box and goes back to page 0. The flag is cleared again so that later page changes work.
        // This gives the tests one command with both a sound and a box to interrupt.
        f.ClassificationChangePending = true;
        prompter.expectMessage(u"О, сейчас это не возможно. Вы в процессе ..."_s);
        f.TN1->setCurrentIndex(2);
        f.ClassificationChangePending = false;
        EXPECT_EQ(f.TN1->currentIndex(), 0);
    }
};

TEST_F(MessageEvents, ChatOnAnotherPageIsAnnouncedWithTheDefaultBeep)
{
    addUser(u"clerk"_s, u"pw"_s, 0);
    TForm1& f = startAs(u"clerk"_s, u"pw"_s);
    prompter.expectMessage(kArrived);
    // Written in capitals here and in small letters in the other tests; both spellings must lead
    // to the announcement.
    fire(f, u"INSERT_CHAT"_s);
    EXPECT_EQ(boxesWith(kArrived), 1);
    EXPECT_EQ(reporter.defaultBeeps, 1);

    // Mail and presence on another page change nothing and say nothing.
    fire(f, u"insert_mail"_s);
    fire(f, u"insert_usersnow"_s);
    fire(f, u"delete_usersnow"_s);
    EXPECT_EQ(prompter.boxes().size(), 2) << "the greeting's login box and the announcement";
}

TEST_F(MessageEvents, AnEventDuringABoxIsHandledOnceTheBoxHasEndedNeverInsideIt)
{
    addUser(u"clerk"_s, u"pw"_s, 0);
    TForm1& f = startAs(u"clerk"_s, u"pw"_s);
    // Starts at -1, which no count can be, so the test also fails if the hook never ran.
    int boxesInside = -1;
    prompter.whileShown = [&] {
        fire(f, u"insert_chat"_s);
        fire(f, u"insert_chat"_s);
        boxesInside = int(prompter.boxes().size());
    };
    prompter.clearRecord();
    refusePageChange(f);
    // The one box is the refusal itself, recorded before the hook runs. An event handled at once
    // would have made it more.
    EXPECT_EQ(boxesInside, 1) << "nothing was handled inside the box";
    EXPECT_EQ(prompter.boxes().size(), 1) << "nor inside the command that showed it";
    // Two events were fired under one name, and one entry waits. So the user gets one announcement
    // below, not two.
    EXPECT_EQ(f.eventDeferral().waiting(), QStringList{u"insert_chat"_s}) << "once per name";

    // Removed before the announcement is shown, since that is a box too and the hook would fire
    // the events again from inside it.
    prompter.whileShown = nullptr;
    prompter.expectMessage(kArrived);
    // Delivers what the deferral posted, without running a full event loop.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(boxesWith(kArrived), 1);
    EXPECT_TRUE(f.eventDeferral().waiting().isEmpty());
}

TEST_F(MessageEvents, AnEventDuringASoundWaitsForTheSoundToEnd)
{
    addUser(u"clerk"_s, u"pw"_s, 0);
    TForm1& f = startAs(u"clerk"_s, u"pw"_s);
    int boxesDuringSound = -1;
    sound.whilePlaying = [&] {
        fire(f, u"insert_chat"_s);
        boxesDuringSound = int(prompter.boxes().size());
    };
    prompter.clearRecord();
    refusePageChange(f);
    sound.whilePlaying = nullptr;
    // The sound plays before the refusal box, so no box at all may be recorded at this point.
    EXPECT_EQ(boxesDuringSound, 0);
    ASSERT_EQ(prompter.boxes().size(), 1);

    prompter.expectMessage(kArrived);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(boxesWith(kArrived), 1);
}

TEST_F(MessageEvents, EventsWaitWhileADialogRuns)
{
    addUser(u"clerk"_s, u"pw"_s, 0);
    TForm1& f = startAs(u"clerk"_s, u"pw"_s);
    prompter.expectDialog(u"AboutBox"_s, [&](QDialog&) {
        fire(f, u"insert_chat"_s);
        EXPECT_EQ(boxesWith(kArrived), 0);
        return int(QDialog::Accepted);
    });
    triggerAction(u"N3"_s);
    // Scripted only after the dialog has closed, because the announcement belongs after it and not
    // inside it.
    prompter.expectMessage(kArrived);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(boxesWith(kArrived), 1);
}

TEST_F(MessageEvents, WhatWaitsWhenTheShutdownLeavesTheEventsIsDropped)
{
    addUser(u"clerk"_s, u"pw"_s, 0);
    TForm1& f = startAs(u"clerk"_s, u"pw"_s);
    // Fires during the sounds of the shutdown, so an event still arrives while the last of them
    // plays. No announcement is scripted, as none may appear once the window is closing.
    sound.whilePlaying = [&] { fire(f, u"insert_chat"_s); };
    prompter.clearRecord();
    ASSERT_TRUE(closeForm()); // "GoodBy.wav" plays last
    sound.whilePlaying = nullptr;
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(prompter.boxes().isEmpty());
}

// In an office every window hears of every chat row and mail; the lists of the messaging page show
// the user's own rows only, and are read again only for those.
TEST_F(MessageEvents, OnTheMessagingPageTheOthersRowsAreNotReadAgain)
{
    addUser(u"clerk"_s, u"pw"_s, 0);
    TForm1& f = startAs(u"clerk"_s, u"pw"_s);
    f.TN1->setCurrentIndex(1);
    ASSERT_EQ(f.TN1->currentIndex(), 1);
    ASSERT_EQ(f.TN2->currentIndex(), 0) << "the incoming mail is shown";
    // Second table objects on the window's own connection. They add rows as another user's program
    // would, without touching the lists the window shows.
    TTable chat(f.Database1(), components::TableChat());
    chat.open();
    TTable mail(f.Database1(), components::TableMail());
    mail.open();
    const auto chatTo = [&](const QString& to, const QString& text) {
        const ChatRow row = composeChat(u"петров"_s, to, text, QDateTime(QDate(2026, 12, 22), QTime(10, 0)));
        // The values carry no field names, so their order has to fit the table. Mail has timeIn
        // between dateIn and name, chat has not.
        chat.appendRecord({row.nameFrom, row.info, row.dateIn, row.name, row.idThis});
    };
    const auto mailTo = [&](const QString& to, const QString& text) {
        const MailRow row = composeMail(u"петров"_s, to, text, QDateTime(QDate(2026, 12, 22), QTime(10, 0)));
        mail.appendRecord({row.nameFrom, row.info, row.dateIn, row.timeIn, row.name, row.idThis});
    };
    // Counts the statements run while one event is handled. The row has to be added before the
    // call, or its own insert would be counted too.
    const auto executedOn = [&](const QString& event) {
        const quint64 before = f.Database1().statementCounts().executed;
        fire(f, event);
        return f.Database1().statementCounts().executed - before;
    };

    chatTo(u"boss"_s, u"не тебе"_s);
    EXPECT_EQ(executedOn(u"insert_chat"_s), 1u) << "one look at the user's own rows, no reading of the list";
    EXPECT_EQ(f.TableChat->recordCount(), 0);
    chatTo(u"clerk"_s, u"Привет"_s);
    executedOn(u"insert_chat"_s);
    EXPECT_EQ(f.TableChat->recordCount(), 1);
    EXPECT_EQ(f.TableChat->fieldByName(u"INFO"_s).asString(), u"Привет"_s);

    mailTo(u"boss"_s, u"не тебе"_s);
    EXPECT_EQ(executedOn(u"insert_mail"_s), 1u);
    EXPECT_EQ(f.TableMail->recordCount(), 0);
    mailTo(u"clerk"_s, u"Письмо"_s);
    executedOn(u"insert_mail"_s);
    EXPECT_EQ(f.TableMail->recordCount(), 1);

    // The user empties his chat list; a row for him that comes after is read all the same.
    prompter.expectConfirm(u"Вы желаете УДАЛИТЬ ВСЕ Сообщения ?"_s, true);
    f.SpeedButton8->click();
    EXPECT_EQ(f.TableChat->recordCount(), 0);
    // The list goes from one row to none and back to one. A check that still compared with the
    // state before the emptying would find one row again and miss the new message.
    chatTo(u"clerk"_s, u"Ещё"_s);
    executedOn(u"insert_chat"_s);
    EXPECT_EQ(f.TableChat->recordCount(), 1);
    EXPECT_EQ(f.TableChat->fieldByName(u"INFO"_s).asString(), u"Ещё"_s);
    chat.close();
    mail.close();
}

// Another computer: a second program folder with its own velt.conf on the same database, where
// velt_message_peer writes what that computer's program writes.
class MessageEventsFromAnotherComputer : public ScenarioTestOnBoth
{
protected:
    void SetUp() override
    {
        ScenarioTestOnBoth::SetUp();
        // A skip or a fatal failure in the base SetUp() returns only from that function, so it has
        // to be asked for here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_other.isValid());
        QString error;
        ASSERT_TRUE(saveInstallationSettings(m_other.filePath(u"velt.conf"_s), settings(), &error))
            << error.toStdString();
    }

    // Runs the peer to its end, so its row is written when this returns. Waiting for the process
    // does not run the window's event loop; the caller does that with waitUntil() or spin(). A
    // failed ASSERT leaves only this helper.
    void peer(const QStringList& command)
    {
        QProcess process;
        process.start(QCoreApplication::applicationDirPath() + u"/velt_message_peer"_s,
                      QStringList{m_other.filePath(u"velt.conf"_s), m_other.path()} + command);
        ASSERT_TRUE(process.waitForFinished(30000)) << process.errorString().toStdString();
        // Checked first, because the exit code means nothing after a crash.
        ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    int boxesWith(const QString& text) const { return countBoxes(prompter, text); }

    QTemporaryDir m_other;
};

TEST_P(MessageEventsFromAnotherComputer, ReachTheWindowAndUpdateWhatIsShown)
{
    addUser(u"clerk"_s, u"pw"_s, 0);
    TForm1& f = startAs(u"clerk"_s, u"pw"_s);
    ASSERT_TRUE(f.IBEventAlerter1->registered());

    // On the documents page a chat row is announced, whoever it is addressed to.
    prompter.clearRecord();
    prompter.expectMessage(kArrived);
    peer({u"chat"_s, u"петров"_s, u"clerk"_s, u"Привет"_s});
    EXPECT_TRUE(waitUntil([&] { return prompter.boxes().size() == 1; }));
    prompter.expectMessage(kArrived);
    peer({u"chat"_s, u"петров"_s, u"boss"_s, u"не тебе"_s});
    EXPECT_TRUE(waitUntil([&] { return prompter.boxes().size() == 2; }));
    EXPECT_EQ(boxesWith(kArrived), 2);
    EXPECT_EQ(reporter.defaultBeeps, 2);
    peer({u"mail"_s, u"петров"_s, u"clerk"_s, u"Письмо"_s});
    // Nothing should happen, so there is no condition to wait for; the loop just gets 400 ms to
    // deliver the event.
    spin(400);
    EXPECT_EQ(prompter.boxes().size(), 2) << "mail is not announced";

    // On the messaging page the lists are read again instead.
    f.TN1->setCurrentIndex(1);
    ASSERT_EQ(f.TableMail->recordCount(), 1);
    // Two chat rows are in the table by now, but the one for boss is not in clerk's list. The one
    // logged-in user is clerk.
    ASSERT_EQ(f.TableChat->recordCount(), 1);
    ASSERT_EQ(f.TableUserNow->recordCount(), 1);
    peer({u"chat"_s, u"петров"_s, u"clerk"_s, u"Ещё"_s});
    EXPECT_TRUE(waitUntil([&] { return f.TableChat->recordCount() == 2; }));
    peer({u"mail"_s, u"петров"_s, u"clerk"_s, u"Второе"_s});
    EXPECT_TRUE(waitUntil([&] { return f.TableMail->recordCount() == 2; }));
    peer({u"login"_s, u"петров"_s});
    EXPECT_TRUE(waitUntil([&] { return f.TableUserNow->recordCount() == 2; }));
    peer({u"logout"_s, u"петров"_s});
    EXPECT_TRUE(waitUntil([&] { return f.TableUserNow->recordCount() == 1; }));

    // Mail is read again only while the incoming tab is shown.
    f.TN2->setCurrentIndex(1);
    peer({u"mail"_s, u"петров"_s, u"clerk"_s, u"Третье"_s});
    spin(400);
    // The third mail is stored but not yet shown. Going back to the incoming tab reads the list
    // again and brings it to 3.
    EXPECT_EQ(f.TableMail->recordCount(), 2);
    f.TN2->setCurrentIndex(0);
    EXPECT_EQ(f.TableMail->recordCount(), 3);
    EXPECT_EQ(prompter.boxes().size(), 2) << "nothing is announced on the messaging page";
}

// With the poll out of the way on SQLite, the write itself must wake the window.
TEST_P(MessageEventsFromAnotherComputer, ReachTheWindowWithoutWaitingForThePoll)
{
    addUser(u"clerk"_s, u"pw"_s, 0);
    TForm1& f = startAs(u"clerk"_s, u"pw"_s);
    ASSERT_TRUE(f.IBEventAlerter1->registered());
    // One hour, against the 5 seconds waitUntil() allows. A box that appears in that time can't
    // come from the poll.
    f.IBEventAlerter1->setPollInterval(3600 * 1000);

    prompter.clearRecord();
    prompter.expectMessage(kArrived);
    peer({u"chat"_s, u"петров"_s, u"clerk"_s, u"Привет"_s});
    EXPECT_TRUE(waitUntil([&] { return prompter.boxes().size() == 1; }));
    EXPECT_EQ(boxesWith(kArrived), 1);

    f.TN1->setCurrentIndex(1);
    ASSERT_EQ(f.TableChat->recordCount(), 1);
    peer({u"chat"_s, u"петров"_s, u"clerk"_s, u"Ещё"_s});
    EXPECT_TRUE(waitUntil([&] { return f.TableChat->recordCount() == 2; }));
}

// Runs both tests above once for each backend, which makes four runs, with backendName supplying
// the ending of their names.
INSTANTIATE_TEST_SUITE_P(Backends, MessageEventsFromAnotherComputer,
                         ::testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

} // namespace
