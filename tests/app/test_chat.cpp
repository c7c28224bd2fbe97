/*
 * Drives the chat page as a user would and checks what reaches the chat table: a message goes to a
 * name picked among the present users, or to each of them, and its recipient alone sees and
 * deletes it. Each test logs in through the fixture, sends with the form's own edit and button,
 * and mostly reads the rows back through a separate table object, so the checks do not rest on
 * what the form has loaded.
 */
#include "db/components.h"
#include "db/ttable.h"
#include "dialogs/dbcontrols.h"
#include "tests/app/harness.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

class Chat : public ScenarioTest
{
protected:
    // Logs in (which writes the presence row), with other users present, and opens the page.
    TForm1& startOnPage(const QString& name, const QStringList& othersPresent)
    {
        // The account must exist, with the same password, before startAs logs in; the others'
        // presence rows go in first so that they are there when the form comes up.
        addUser(name, u"pw"_s, 0);
        for (const QString& other : othersPresent)
            insertRow(u"USERSNOW"_s, {{u"NAME"_s, other}});
        TForm1& f = startAs(name, u"pw"_s);
        f.TN1->setCurrentIndex(1);
        return f;
    }

    // A name that is not in the list fails the ASSERT, which returns from this helper only: the
    // test itself goes on with nothing sent.
    void sendTo(TForm1& f, const QString& present, const QString& text)
    {
        ASSERT_TRUE(f.TableUserNow->findKey(present)) << present.toStdString();
        f.EditChat->setText(text);
        f.SpeedButton9->click();
    }

    struct Stored
    {
        QString nameFrom, info, dateIn, name, idThis;
    };
    QList<Stored> storedChat()
    {
        QList<Stored> rows;
        TTable chat(checkDatabase(), components::TableChat());
        chat.open();
        for (chat.first(); !chat.eof(); chat.next())
            rows.append({chat.fieldByName(u"NAMEFROM"_s).asString(), chat.fieldByName(u"INFO"_s).asString(),
                         chat.fieldByName(u"DATEIN"_s).asString(), chat.fieldByName(u"NAME"_s).asString(),
                         chat.fieldByName(u"IDTHIS"_s).asString()});
        return rows;
    }
};

// The recipient is stored trimmed and in capitals, the sender as he logged in, and IDTHIS joins
// recipient, >, time and sender. The time is compared with a fixed text, so the form has to run on
// a set clock.
TEST_F(Chat, MessageGoesToTheSelectedPresentUserAndTheTextStays)
{
    TForm1& f = startOnPage(u"clerk"_s, {u" петров"_s});
    EXPECT_EQ(f.RadioGroup3->itemIndex(), 1);
    EXPECT_FALSE(f.RadioGroup3->isEnabled());
    prompter.clearRecord();
    sendTo(f, u" петров"_s, u"  Обед?  "_s);

    const QList<Stored> rows = storedChat();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].nameFrom, u"clerk"_s);
    EXPECT_EQ(rows[0].info, u"Обед?"_s);
    EXPECT_EQ(rows[0].dateIn, u"21.12.2026 14:05:09"_s);
    EXPECT_EQ(rows[0].name, u"ПЕТРОВ"_s);
    EXPECT_EQ(rows[0].idThis, u"ПЕТРОВ>21.12.2026 14:05:09clerk"_s);
    EXPECT_EQ(f.EditChat->text(), u"  Обед?  "_s);
    EXPECT_TRUE(prompter.boxes().isEmpty());
}

// Each send has one fault only, a blank text to a good name and then a good text to a blank name,
// so each refusal is proved by itself.
TEST_F(Chat, EmptyMessageOrAnEmptyPresentNameSendsNothing)
{
    TForm1& f = startOnPage(u"clerk"_s, {u"   "_s});
    sendTo(f, u"clerk"_s, u"   "_s);
    sendTo(f, u"   "_s, u"Привет"_s);
    EXPECT_TRUE(storedChat().isEmpty());
}

TEST_F(Chat, MessageToOneselfIsStoredAndShownLikeAnyOther)
{
    TForm1& f = startOnPage(u"clerk"_s, {});
    sendTo(f, u"clerk"_s, u"себе"_s);
    ASSERT_EQ(storedChat().size(), 1);
    EXPECT_EQ(storedChat()[0].name, u"CLERK"_s);
    f.TableChat->refresh();
    EXPECT_EQ(f.TableChat->recordCount(), 1);
    EXPECT_EQ(f.TableChat->fieldByName(u"INFO"_s).asString(), u"себе"_s);
}

// What stays is 100 ж and 28 z: the limit counts characters. Counted in UTF-8 bytes, 128 would end
// after 64 ж.
TEST_F(Chat, MessageOfTwoHundredCharactersKeepsItsFirst128)
{
    TForm1& f = startOnPage(u"clerk"_s, {});
    const QString text = QString(100, u'ж') + QString(100, u'z');
    sendTo(f, u"clerk"_s, text);
    ASSERT_EQ(storedChat().size(), 1);
    EXPECT_EQ(storedChat()[0].info, text.left(128));
}

// The message has 90 + 1 + 90 = 181 characters, of which 90 ж, the blank and 37 z stay. Cut before
// trimming, the 40 leading blanks would leave room for only 88 ж.
TEST_F(Chat, BlanksAroundALongMessageAreDroppedBeforeItIsCutTo128)
{
    TForm1& f = startOnPage(u"clerk"_s, {});
    const QString message = QString(90, u'ж') + u' ' + QString(90, u'z');
    sendTo(f, u"clerk"_s, QString(40, u' ') + message + u"   "_s);
    ASSERT_EQ(storedChat().size(), 1);
    EXPECT_EQ(storedChat()[0].info, message.left(128));
}

TEST_F(Chat, ToEveryoneGoesToEachPresentNameAndLeavesTheListOnItsLastRow)
{
    TForm1& f = startOnPage(u"clerk"_s, {u"boss"_s, u"  "_s, u"петров"_s});
    f.RadioGroup3->setItemIndex(0);
    f.EditChat->setText(u"всем"_s);
    f.SpeedButton9->click();
    QStringList names;
    for (const Stored& row : storedChat())
        names.append(row.name);
    names.sort();
    EXPECT_EQ(names, (QStringList{u"BOSS"_s, u"CLERK"_s, u"ПЕТРОВ"_s}));
    EXPECT_TRUE(f.TableUserNow->eof());
    EXPECT_EQ(f.TableUserNow->fieldByName(u"NAME"_s).asString(), u"петров"_s);
}

// CLERK begins CLERKS, so choosing rows by the bare beginning would take both users' messages; in
// IDTHIS the > after the name tells them apart.
TEST_F(Chat, UserWhoseNameBeginsAnothersSeesAndDeletesOnlyHisOwnMessages)
{
    addUser(u"clerks"_s, u"pw"_s, 0);
    TForm1& f = startOnPage(u"clerk"_s, {u"clerks"_s});
    sendTo(f, u"clerk"_s, u"себе"_s);
    sendTo(f, u"clerks"_s, u"соседу"_s);
    sendTo(f, u"clerk"_s, u"ещё себе"_s);
    f.TableChat->refresh();
    EXPECT_EQ(f.TableChat->recordCount(), 2);
    for (f.TableChat->first(); !f.TableChat->eof(); f.TableChat->next())
        EXPECT_EQ(f.TableChat->fieldByName(u"NAME"_s).asString(), u"CLERK"_s);

    prompter.expectConfirm(u"Вы желаете УДАЛИТЬ ВСЕ Сообщения ?"_s, false);
    f.SpeedButton8->click();
    EXPECT_EQ(storedChat().size(), 3);

    // Forgets the refused question, so that the one box counted below is the accepted question
    // alone.
    prompter.clearRecord();
    prompter.expectConfirm(u"Вы желаете УДАЛИТЬ ВСЕ Сообщения ?"_s, true);
    f.SpeedButton8->click();
    ASSERT_EQ(storedChat().size(), 1);
    EXPECT_EQ(storedChat()[0].name, u"CLERKS"_s);
    EXPECT_EQ(f.TableChat->recordCount(), 0);
    EXPECT_EQ(prompter.boxes().size(), 1) << "no final message";
    ASSERT_TRUE(closeForm());

    // The other user still has his own.
    TForm1& other = startAs(u"clerks"_s, u"pw"_s);
    EXPECT_EQ(other.TableChat->recordCount(), 1);
}

} // namespace
