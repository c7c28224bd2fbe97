/*
 * Sends mail through the main window and empties the mail and chat tables, then checks the stored
 * rows, the lists the user sees and the boxes that appear. The Mail tests work as ordinary users:
 * they log in, fill the edits and click, then compare USERMAIL, read over the tests' own
 * connection, with the window's TableMail, which shows only the user's own rows. The EmptyingAll
 * tests log in with the administrator's right and use the menu commands that delete everyone's
 * messages. Expected boxes must be queued on the prompter before the click that opens them.
 */
#include "db/components.h"
#include "db/ttable.h"
#include "dialogs/dbcontrols.h"
#include "tests/app/harness.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

class Mail : public ScenarioTest
{
protected:
    // Logs in and opens the page "Пообщаться" on its tab "Отправить".
    TForm1& startOnSendTab(const QString& name, const QString& password)
    {
        TForm1& f = startAs(name, password);
        f.TN1->setCurrentIndex(1);
        f.TN2->setCurrentIndex(1);
        return f;
    }

    // The click does all its work before it returns, so a caller can check the tables at once, but
    // must have queued any box beforehand. The texts go in as given, blanks included, since
    // trimming is the program's task.
    void send(TForm1& f, const QString& text, const QString& to)
    {
        f.EditSendMail->setText(text);
        f.EditUser->setText(to);
        f.SpeedButton6->click();
    }

    // The mail rows as the program reads them back, in index order.
    struct Stored
    {
        QString nameFrom, info, dateIn, timeIn, name, idThis;
    };
    // Reads through a table of its own on the checking connection, with no range set, so it
    // returns the mail of all users, while the window's TableMail is limited to one.
    QList<Stored> storedMail()
    {
        QList<Stored> rows;
        TTable mail(checkDatabase(), components::TableMail());
        mail.open();
        for (mail.first(); !mail.eof(); mail.next())
            rows.append({mail.fieldByName(u"NAMEFROM"_s).asString(), mail.fieldByName(u"INFO"_s).asString(),
                         mail.fieldByName(u"DATEIN"_s).asString(), mail.fieldByName(u"TIMEIN"_s).asString(),
                         mail.fieldByName(u"NAME"_s).asString(), mail.fieldByName(u"IDTHIS"_s).asString()});
        return rows;
    }

    QStringList recipients()
    {
        QStringList names;
        for (const Stored& row : storedMail())
            names.append(row.name);
        return names;
    }
};

TEST_F(Mail, RecipientTypedWithBlanksIsFoundAndStoredInAddressFormWithoutAnyBox)
{
    addUser(u"Boss"_s, u"pw"_s, 0);
    addUser(u"clerk"_s, u"pw"_s, 0);
    TForm1& f = startOnSendTab(u"Boss"_s, u"pw"_s);
    // Drops whatever the login recorded, so that the check for no boxes covers the sending alone.
    prompter.clearRecord();
    send(f, u"  Зайди ко мне  "_s, u"  clerk "_s);

    const QList<Stored> rows = storedMail();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].nameFrom, u"Boss"_s);
    EXPECT_EQ(rows[0].info, u"Зайди ко мне"_s);
    EXPECT_EQ(rows[0].dateIn, u"21.12.2026"_s) << "the day alone";
    EXPECT_EQ(rows[0].timeIn, u"14:05:09"_s);
    EXPECT_EQ(rows[0].name, u"CLERK"_s);
    // The identifier is the recipient in capitals, ">", date and time, and the sender's first
    // letter: CLERK, 21.12.2026 14:05:09 and the B of Boss.
    EXPECT_EQ(rows[0].idThis, u"CLERK>21.12.2026 14:05:09B"_s);
    EXPECT_TRUE(prompter.boxes().isEmpty());
    EXPECT_TRUE(f.EditUser->text().isEmpty());
    EXPECT_EQ(f.EditSendMail->text(), u"  Зайди ко мне  "_s) << "the message stays for the next recipient";
    EXPECT_FALSE(f.TableListUser->active());
    EXPECT_EQ(f.Label7->text(), u"  Зайди ко мне  "_s);
    EXPECT_EQ(f.TableMail->recordCount(), 0) << "the sender's own list shows no mail for another user";
}

// Names are stored in capitals in the mail but looked up as typed, so "Clerk" does not find
// "clerk". The blank in front is dropped first, as the quoted name in the box shows.
TEST_F(Mail, RecipientIsLookedUpInTheCaseTypedAndAnUnknownOneIsRefused)
{
    addUser(u"Boss"_s, u"pw"_s, 0);
    addUser(u"clerk"_s, u"pw"_s, 0);
    TForm1& f = startOnSendTab(u"Boss"_s, u"pw"_s);
    prompter.expectMessage(u"Такого Адресата=\"Clerk\"  НЕТ !"_s);
    send(f, u"Привет"_s, u" Clerk"_s);
    EXPECT_TRUE(storedMail().isEmpty());
    EXPECT_TRUE(f.EditUser->text().isEmpty());
    EXPECT_FALSE(f.TableListUser->active());
}

// The order of the two checks shows in EditUser: a blank message stops first and leaves the
// recipient alone, while a blank recipient is reached only with a real message and clears the
// field. Neither case opens a box.
TEST_F(Mail, EmptyMessageSendsNothingAndAnEmptyRecipientOnlyClearsTheRecipient)
{
    addUser(u"Boss"_s, u"pw"_s, 0);
    TForm1& f = startOnSendTab(u"Boss"_s, u"pw"_s);
    prompter.clearRecord();
    send(f, u"   "_s, u"Boss"_s);
    EXPECT_EQ(f.EditUser->text(), u"Boss"_s) << "an empty message stops before anything changes";
    send(f, u"Привет"_s, u"   "_s);
    EXPECT_TRUE(f.EditUser->text().isEmpty());
    EXPECT_TRUE(storedMail().isEmpty());
    EXPECT_TRUE(prompter.boxes().isEmpty());
}

TEST_F(Mail, MessageOfTwoHundredCharactersKeepsItsFirst128)
{
    addUser(u"Boss"_s, u"pw"_s, 0);
    TForm1& f = startOnSendTab(u"Boss"_s, u"pw"_s);
    QString text;
    for (int i = 0; i < 200; ++i)
        text.append(QChar(u'а' + i % 32));
    send(f, text, u"Boss"_s);
    const QList<Stored> rows = storedMail();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].info, text.left(128));
}

TEST_F(Mail, BlanksAroundALongMessageAreDroppedBeforeItIsCutTo128)
{
    addUser(u"Boss"_s, u"pw"_s, 0);
    TForm1& f = startOnSendTab(u"Boss"_s, u"pw"_s);
    // The message has 90 + 1 + 90 = 181 characters, so 128 keep all of the first word, the blank
    // and 37 of the "z". Cutting before trimming would spend 40 places on the leading blanks and
    // leave only 88 letters.
    const QString message = QString(90, u'ж') + u' ' + QString(90, u'z');
    send(f, QString(40, u' ') + message + u"   "_s, u"Boss"_s);
    prompter.expectConfirm(u"Вы желаете послать Ваше жалкое сообщеньице ВСЕМ ?"_s, true);
    prompter.expectMessage(u"ГОТОВО !"_s);
    // The message is still in its edit after the first sending, so this sends the same text by the
    // other route, which must trim and cut alike.
    f.SpeedButton7->click();
    prompter.verifyAllAnswered();
    const QList<Stored> rows = storedMail();
    ASSERT_EQ(rows.size(), 2) << "to one user and to everyone";
    for (const Stored& row : rows)
        EXPECT_EQ(row.info, message.left(128));
}

TEST_F(Mail, SendingToEveryoneStoresOneRowPerUserTheSenderIncluded)
{
    addUser(u"Boss"_s, u"pw"_s, 0);
    addUser(u"clerk"_s, u"pw"_s, 2);
    // Stored with blanks around the name and without hashing the password; the mail for this user
    // must still be addressed to ПЕТРОВ, without blanks.
    addUser(u" петров "_s, u"pw"_s, 0, false);
    TForm1& f = startOnSendTab(u"Boss"_s, u"pw"_s);

    // Declined first: nothing may be stored, and the text must stay usable for the second click.
    prompter.expectConfirm(u"Вы желаете послать Ваше жалкое сообщеньице ВСЕМ ?"_s, false);
    f.EditSendMail->setText(u"Собрание в 15:00"_s);
    f.SpeedButton7->click();
    EXPECT_TRUE(storedMail().isEmpty());

    prompter.expectConfirm(u"Вы желаете послать Ваше жалкое сообщеньице ВСЕМ ?"_s, true);
    prompter.expectMessage(u"ГОТОВО !"_s);
    f.SpeedButton7->click();
    QStringList names = recipients();
    // Sorted because the test is about who gets a row, not about the order in which the rows are
    // written.
    names.sort();
    EXPECT_EQ(names, (QStringList{u"BOSS"_s, u"CLERK"_s, u"ПЕТРОВ"_s}));
    for (const Stored& row : storedMail()) {
        EXPECT_EQ(row.info, u"Собрание в 15:00"_s);
        EXPECT_EQ(row.nameFrom, u"Boss"_s);
        EXPECT_EQ(row.idThis, row.name + u">21.12.2026 14:05:09B"_s);
    }
    EXPECT_FALSE(f.TableListUser->active());
    // Back at zero, so the busy state begun for the sending was also ended.
    EXPECT_EQ(prompter.busyDepth(), 0);
}

// Boss and Bob write to the same user at the same set time, so both rows get the identifier
// CLERK>21.12.2026 14:05:09B. IDTHIS is therefore no unique key: storing must accept the second
// row, and deleting must not pick its row by IDTHIS alone, or both would go.
TEST_F(Mail, TwoMailsInOneSecondFromSendersWithTheSameFirstLetterAreBothKept)
{
    addUser(u"Boss"_s, u"pw"_s, 0);
    addUser(u"Bob"_s, u"pw"_s, 0);
    addUser(u"clerk"_s, u"pw"_s, 0);
    send(startOnSendTab(u"Boss"_s, u"pw"_s), u"от Босса"_s, u"clerk"_s);
    ASSERT_TRUE(closeForm());
    send(startOnSendTab(u"Bob"_s, u"pw"_s), u"от Боба"_s, u"clerk"_s);
    ASSERT_TRUE(closeForm());

    const QList<Stored> rows = storedMail();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].idThis, rows[1].idThis) << "the same identifier";

    TForm1& f = startAs(u"clerk"_s, u"pw"_s);
    f.TN1->setCurrentIndex(1);
    EXPECT_EQ(f.TableMail->recordCount(), 2);
    // One of them deleted with the navigator leaves the other.
    f.TableMail->first();
    // The text is remembered because the identifiers are equal and could not show which of the two
    // rows was deleted.
    const QString first = f.TableMail->fieldByName(u"INFO"_s).asString();
    prompter.expectDeleteRecord(true);
    f.DBNavigator7->click(DBNavigator::Delete);
    ASSERT_EQ(storedMail().size(), 1);
    EXPECT_NE(storedMail()[0].info, first);
}

// CLERK is the beginning of CLERKS, so a filter that compares only the beginning of the name would
// show three mails instead of two and delete the other user's mail as well.
TEST_F(Mail, UserWhoseNameBeginsAnothersSeesAndDeletesOnlyHisOwnMail)
{
    addUser(u"Boss"_s, u"pw"_s, 0);
    addUser(u"clerk"_s, u"pw"_s, 0);
    addUser(u"clerks"_s, u"pw"_s, 0);
    TForm1& boss = startOnSendTab(u"Boss"_s, u"pw"_s);
    send(boss, u"для clerk"_s, u"clerk"_s);
    send(boss, u"для clerks"_s, u"clerks"_s);
    send(boss, u"ещё для clerk"_s, u"clerk"_s);
    ASSERT_TRUE(closeForm());

    TForm1& f = startAs(u"clerk"_s, u"pw"_s);
    f.TN1->setCurrentIndex(1);
    ASSERT_TRUE(f.TableMail->active());
    EXPECT_EQ(f.TableMail->recordCount(), 2);
    for (f.TableMail->first(); !f.TableMail->eof(); f.TableMail->next())
        EXPECT_EQ(f.TableMail->fieldByName(u"NAME"_s).asString(), u"CLERK"_s);

    // Cancel must leave all three rows, the other user's included.
    prompter.expectConfirm(u"Вы желаете удалить ВСЮ Вашу почту ?"_s, false);
    f.SpeedButton5->click();
    EXPECT_EQ(storedMail().size(), 3);

    prompter.clearRecord();
    prompter.expectConfirm(u"Вы желаете удалить ВСЮ Вашу почту ?"_s, true);
    f.SpeedButton5->click();
    EXPECT_EQ(recipients(), QStringList{u"CLERKS"_s});
    EXPECT_EQ(f.TableMail->recordCount(), 0);
    EXPECT_EQ(prompter.boxes().size(), 1) << "no final message";
    EXPECT_TRUE(prompter.boxes()[0].sound.isEmpty()) << "and no sound";
}

TEST_F(Mail, ChoosingTheIncomingTabRereadsTheMail)
{
    addUser(u"clerk"_s, u"pw"_s, 0);
    TForm1& f = startOnSendTab(u"clerk"_s, u"pw"_s);
    EXPECT_EQ(f.TableMail->recordCount(), 0);
    // Written past the window, so its open table cannot know of the row until it reads again.
    insertRow(u"USERMAIL"_s, {{u"NAME"_s, u"CLERK"_s},
                              {u"INFO"_s, u"новое"_s},
                              {u"IDTHIS"_s, u"CLERK>21.12.2026 14:05:09B"_s}});
    // The window started on the other tab, so this is a real change of page; setting the index it
    // already has would send no signal.
    f.TN2->setCurrentIndex(0);
    EXPECT_EQ(f.TableMail->recordCount(), 1);
    EXPECT_EQ(f.TableMail->fieldByName(u"INFO"_s).asString(), u"новое"_s);
}

// Fixture for the two commands that delete everyone's messages, N11 for the mail and N12 for the
// chat. Its helpers supply the right to use them, rows of several users, and the chain of
// questions that both commands ask.
class EmptyingAll : public ScenarioTest
{
protected:
    // The right takes both halves, the IAmAdmin entry and a user of level 0, and the INI file must
    // be there before the login reads it. N10 is checked at once, so a failed setup shows here and
    // not in later checks.
    TForm1& startAsAdministrator()
    {
        writeIni("[SELF]\r\nNameComp=BOSS\r\n[ADMIN]\r\nIAmAdmin=1\r\n");
        addUser(u"Boss"_s, u"pw"_s, 0);
        TForm1& f = startAs(u"Boss"_s, u"pw"_s);
        EXPECT_TRUE(f.N10->isEnabled());
        return f;
    }

    // The recipient is stored as given, so callers must pass it in capitals, the form the program
    // uses for its own rows.
    void addMessage(const QString& table, const QString& to, const QString& info)
    {
        insertRow(table, {{u"NAME"_s, to}, {u"INFO"_s, info}, {u"IDTHIS"_s, to + u">21.12.2026 14:05:09B"_s}});
    }

    // Queues only the boxes that will really open. Cancel at the first question ends the chain, so
    // secondOk then has no effect; true and false give two questions and no final message; true
    // and true give all three boxes.
    void expectQuestions(const QString& first, bool firstOk, bool secondOk)
    {
        prompter.expectConfirm(first, firstOk);
        if (firstOk)
            prompter.expectConfirm(u"А действительно. Ну их всех к ... Последний раз спрашиваю. Удаляем ?"_s,
                                   secondOk);
        if (firstOk && secondOk)
            prompter.expectMessage(u"Ломать-не строить. Готово !"_s);
    }
};

TEST_F(EmptyingAll, MailOfEveryoneGoesAndTheAdministratorsListStaysRestricted)
{
    TForm1& f = startAsAdministrator();
    addMessage(u"USERMAIL"_s, u"BOSS"_s, u"моё"_s);
    addMessage(u"USERMAIL"_s, u"CLERK"_s, u"чужое"_s);
    // Opens the page that holds the mail list, so the command finds TableMail open and has to
    // leave it open and restricted.
    f.TN1->setCurrentIndex(1);

    expectQuestions(u"Вы желаете удалить всю почту у всех ?"_s, true, false);
    triggerAction(u"N11"_s);
    EXPECT_EQ(rowsOf(u"USERMAIL"_s).size(), 2) << "Cancel at the last question";

    prompter.clearRecord();
    sound.played.clear();
    expectQuestions(u"Вы желаете удалить всю почту у всех ?"_s, true, true);
    triggerAction(u"N11"_s);
    EXPECT_TRUE(rowsOf(u"USERMAIL"_s).isEmpty());
    EXPECT_EQ(sound.played, (QStringList{u"roar.wav"_s, u"q2.wav"_s, u"badusr.wav"_s}));
    ASSERT_EQ(prompter.boxes().size(), 3);
    EXPECT_EQ(prompter.boxes()[0].sound, u"roar.wav"_s);
    EXPECT_EQ(prompter.boxes()[1].sound, u"q2.wav"_s);
    EXPECT_EQ(prompter.boxes()[2].sound, u"badusr.wav"_s);

    ASSERT_TRUE(f.TableMail->active());
    // Deleting everyone's rows needs the whole table, so the user's range must be in force again
    // afterwards. The inserts below prove it: of the two new rows only the one for BOSS is
    // counted.
    EXPECT_TRUE(f.TableMail->hasRange());
    EXPECT_EQ(f.TableMail->recordCount(), 0);
    addMessage(u"USERMAIL"_s, u"CLERK"_s, u"новое чужое"_s);
    f.TableMail->refresh();
    EXPECT_EQ(f.TableMail->recordCount(), 0) << "new mail for another user does not appear";
    addMessage(u"USERMAIL"_s, u"BOSS"_s, u"новое моё"_s);
    f.TableMail->refresh();
    EXPECT_EQ(f.TableMail->recordCount(), 1);
}

// The mail page is never opened here, so the command has to delete the rows and still leave
// TableMail closed, as it found it.
TEST_F(EmptyingAll, MailOnAnotherPageLeavesTheMailTableClosed)
{
    TForm1& f = startAsAdministrator();
    addMessage(u"USERMAIL"_s, u"CLERK"_s, u"чужое"_s);
    expectQuestions(u"Вы желаете удалить всю почту у всех ?"_s, false, false);
    triggerAction(u"N11"_s);
    EXPECT_EQ(rowsOf(u"USERMAIL"_s).size(), 1);
    expectQuestions(u"Вы желаете удалить всю почту у всех ?"_s, true, true);
    triggerAction(u"N11"_s);
    EXPECT_TRUE(rowsOf(u"USERMAIL"_s).isEmpty());
    EXPECT_FALSE(f.TableMail->active());
}

TEST_F(EmptyingAll, ChatOfEveryoneGoesAndTheChatListIsRestrictedAgainOnAnyPage)
{
    TForm1& f = startAsAdministrator();
    addMessage(u"CHAT"_s, u"BOSS"_s, u"моё"_s);
    addMessage(u"CHAT"_s, u"CLERK"_s, u"чужое"_s);
    expectQuestions(u"Вы желаете удалить все сообщения у всех ?"_s, true, true);
    triggerAction(u"N12"_s);
    EXPECT_TRUE(rowsOf(u"CHAT"_s).isEmpty());
    // No page was chosen in this test, yet the chat table must be open: unlike the mail table, it
    // is already active right after login.
    ASSERT_TRUE(f.TableChat->active());
    EXPECT_TRUE(f.TableChat->hasRange());
    addMessage(u"CHAT"_s, u"CLERK"_s, u"новое чужое"_s);
    f.TableChat->refresh();
    EXPECT_EQ(f.TableChat->recordCount(), 0);
}

// The user has level 0 as in the other tests, and only the IAmAdmin entry is absent. Triggering
// the two commands directly must then do nothing: no question, and the row stays.
TEST_F(EmptyingAll, IsNotOpenToAUserWithoutTheRight)
{
    writeIni("[SELF]\r\nNameComp=BUH1\r\n");
    addUser(u"Boss"_s, u"pw"_s, 0);
    TForm1& f = startAs(u"Boss"_s, u"pw"_s);
    EXPECT_FALSE(f.N10->isEnabled());
    addMessage(u"USERMAIL"_s, u"CLERK"_s, u"чужое"_s);
    prompter.clearRecord();
    triggerAction(u"N11"_s);
    triggerAction(u"N12"_s);
    EXPECT_EQ(rowsOf(u"USERMAIL"_s).size(), 1);
    EXPECT_TRUE(prompter.boxes().isEmpty());
}

} // namespace
