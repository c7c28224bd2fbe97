/*
 * Runs the startup timer handler with an event alerter that has nothing to listen for, and checks
 * that the failure costs one beep and one error box while the form stays open.
 */
#include "db/eventalerter.h"
#include "tests/app/harness.h"

#include <QAction>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

class EventRegistrationAtStartup : public ScenarioTest
{
};

TEST_F(EventRegistrationAtStartup, FailedEventRegistrationBeepsShowsTheErrorAndTheProgramGoesOn)
{
    addUser(u"clerk"_s, u"pw"_s, 0);
    TForm1& form = createForm();
    // An alerter with nothing to listen for stays unregistered.
    form.IBEventAlerter1->setEvents(QStringList{});
    // Both answers are queued before the handler runs, because the login and the error box appear
    // inside that call.
    prompter.expectLogin(u"clerk"_s, u"pw"_s);
    prompter.expectError(u"ВНИМАНИЕ! Неудачная регистрация компонента IBEventAlerter на сервере InterBase (Velt)"_s);
    form.Timer1Timer();
    EXPECT_EQ(reporter.defaultBeeps, 1);
    EXPECT_EQ(sound.played, QStringList{u"Hello.wav"_s});
    EXPECT_FALSE(form.closed());
    EXPECT_TRUE(form.N40->isVisible());
    EXPECT_TRUE(form.Timer1->isActive()) << "the greeting keeps scrolling";
    form.Timer1->stop();
    ASSERT_TRUE(closeForm());
    EXPECT_EQ(reporter.defaultBeeps, 1) << "nothing to unregister at shutdown";
}

} // namespace
