// The boxes of the platform routines (a program that cannot be started, a share that cannot be
// connected) hold the database events back as the window's own boxes do: a chat message that
// arrives while one is shown is announced after the command, never inside it.

#include "app/eventdeferral.h"
#include "db/eventalerter.h"
#include "tests/app/files_fixture.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

const QString kArrived = u"Пришло сообщение"_s;
const QString kBadName = u"СЕТЕВАЯ ОШИБКА : НЕ КОРРЕКТНОЕ СЕТЕВОЕ ИМЯ КОМПЬЮТЕРА"_s;
const QString kNoShare = u"Error : \\\\NOSUCH\\VELTREG -> Z"_s;

class EventsDuringPlatformBoxes : public FileCommandsScenario
{
};

TEST_F(EventsDuringPlatformBoxes, AChatArrivingInsideTheBoxIsAnnouncedOnlyAfterTheCommand)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    addFileDocument(2, u"far.doc"_s, u"NOSUCH"_s);
    startOn(u"BUH1"_s);
    put(registrationFolder() + u"plan.doc"_s, "own original");
    put(workFolder() + u"plan.doc"_s, "my copy");
    put(workFolder() + u"far.doc"_s, "my far copy");
    triggerAction(u"N4"_s);
    ASSERT_TRUE(form().IBEventAlerter1->registered());
    const QString launch = u"ОШИБКА ЗАПУСКА : START \"%1\"  (КодОшибки=2)"_s.arg(workFolder() + u"plan.doc"_s);

    struct Case
    {
        const char* command;
        int document;
        QString central; // the central computer's name as the window holds it
        bool launchFails;
        QString platformBox; // the box of the platform routine, inside which the chat arrives
        QStringList boxes;   // every box of the command: "error:", "confirm:" or "message:" and the text
    };
    const Case cases[] = {
        {"N23", 1, u"GLAV"_s, true, launch, {u"error:"_s + launch}},
        {"N16",
         2,
         u"GLAV"_s,
         false,
         kBadName,
         {u"confirm:У Вас уже есть копия этого документа. Заменить ?"_s, u"error:"_s + kBadName,
          u"message:"_s + kNoShare}},
        {"N36",
         1,
         u"NOSUCH"_s,
         false,
         kBadName,
         {u"confirm:Вы желаете перенести документ в ОБЩУЮ Папку ?"_s, u"error:"_s + kBadName,
          u"message:"_s + kNoShare}},
        {"N19", 2, u"NOSUCH"_s, false, kBadName, {u"error:"_s + kBadName, u"message:"_s + kNoShare}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        select(c.document);
        form().EditNameGlobalCOMP->setText(c.central);
        m_opener->outcome = {!c.launchFails, c.launchFails ? 2 : 0};
        for (const QString& box : c.boxes) {
            const QString kind = box.section(u':', 0, 0);
            const QString text = box.section(u':', 1);
            if (kind == u"error"_s)
                prompter.expectError(text);
            else if (kind == u"confirm"_s)
                prompter.expectConfirm(text, true);
            else
                prompter.expectMessage(text);
        }
        bool delivered = false;
        prompter.clearRecord();
        prompter.whileShown = [&] {
            if (delivered || prompter.boxes().last().text != c.platformBox)
                return;
            delivered = true;
            emit form().IBEventAlerter1->eventAlert(u"insert_chat"_s);
        };
        const int beeps = reporter.defaultBeeps;
        triggerAction(QString::fromLatin1(c.command));
        prompter.whileShown = nullptr;
        prompter.verifyAllAnswered();
        ASSERT_TRUE(delivered);
        EXPECT_EQ(prompter.boxes().size(), c.boxes.size()) << "nothing was announced inside the command";
        EXPECT_EQ(reporter.defaultBeeps, beeps) << "nor its beep";
        EXPECT_EQ(form().eventDeferral().waiting(), QStringList{u"insert_chat"_s});

        prompter.expectMessage(kArrived);
        QCoreApplication::sendPostedEvents();
        prompter.verifyAllAnswered();
        ASSERT_EQ(prompter.boxes().size(), c.boxes.size() + 1);
        EXPECT_EQ(prompter.boxes().last().text, kArrived);
        EXPECT_EQ(reporter.defaultBeeps, beeps + 1);
        EXPECT_TRUE(noLetterConnected());
    }
    EXPECT_EQ(contentOf(registrationFolder() + u"plan.doc"_s), "own original") << "nothing was moved";
}

} // namespace
} // namespace velt_test
