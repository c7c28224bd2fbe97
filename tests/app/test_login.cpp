/*
 * Logs users into the application's main window and checks who gets in, what the login writes to
 * LISTACCESS and USERSNOW, which controls it opens, and what a refusal leaves behind. A test
 * prepares the INI file and the user rows first, because the login reads them. It then calls
 * startAs for a login that should succeed, or createForm, queued prompter answers and tick, in
 * that order, since the dialogs are answered while tick runs. Results are read from the window,
 * from state(), from the recorded sounds and from the tables.
 */
#include "db/eventalerter.h"
#include "db/ttable.h"
#include "dialogs/DlgPsw3.h"
#include "dialogs/dbcontrols.h"
#include "dialogs/wd2.h"
#include "tests/app/harness.h"
#include "util/secrets.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

// A wrong password, an unknown name, a negative level and a cancelled dialog all have to give this
// same text, so the box does not tell which check failed.
const QString kRefusal = u"В упор Вас не знаю. Да и знать, пожалуй, не желаю !"_s;

QByteArray iniBytes(const char* text)
{
    return QByteArray(text);
}

class Login : public ScenarioTest
{
};

class LoginOnBoth : public ScenarioTestOnBoth
{
};

TEST_P(LoginOnBoth, UserLogsInWritesProtocolAndPresenceAndLeavesThemAtShutdown)
{
    // The name is in lower case so that the check for BUH1 in EditNameComp shows the window
    // turning it into capitals.
    writeIni(iniBytes("[SELF]\r\nNameComp=buh1\r\n"));
    addUser(u"clerk"_s, u"Secret1"_s, 0);
    // The blanks around the name must be dropped before the lookup: the row is stored as "clerk",
    // and CurrentUserName is expected without them.
    TForm1& form = startAs(u"  clerk "_s, u"Secret1"_s);

    EXPECT_FALSE(form.closed());
    EXPECT_EQ(state().AccessLevel, 0);
    EXPECT_EQ(state().CurrentUserName, u"clerk"_s);
    EXPECT_EQ(state().CurrentUserPassword, QString()) << "the password is not kept after the check";
    EXPECT_TRUE(form.dialogs().PswDlg3->Password->text().isEmpty());
    EXPECT_EQ(state().IsSystemAdministrator, 0);
    EXPECT_EQ(sound.played, QStringList{u"Hello.wav"_s});

    const QList<QVariantMap> protocol = rowsOf(u"LISTACCESS"_s);
    ASSERT_EQ(protocol.size(), 1);
    EXPECT_EQ(protocol[0].value(u"NAME"_s).toString().trimmed(), u"clerk"_s);
    // An absent value and an empty text both pass here; what matters is that the typed password
    // never reaches the protocol.
    EXPECT_EQ(protocol[0].value(u"PSW"_s).toString(), QString());
    EXPECT_EQ(protocol[0].value(u"MODEACCESS"_s).toInt(), 0);
    // An exact time can be expected only because the tests run at a set time; the mail tests rely
    // on the same 14:05:09.
    EXPECT_EQ(protocol[0].value(u"TIMEIN"_s).toString(), u"14:05:09"_s);
    EXPECT_FALSE(protocol[0].value(u"DTIN"_s).isNull());
    EXPECT_FALSE(protocol[0].value(u"DATEIN"_s).isNull());

    const QList<QVariantMap> present = rowsOf(u"USERSNOW"_s);
    ASSERT_EQ(present.size(), 1);
    EXPECT_EQ(present[0].value(u"NAME"_s).toString(), u"clerk"_s);

    // The working state: read-only tables, viewing mode, greeting shown, events registered.
    EXPECT_TRUE(form.TableTop->active() && form.TableGrp->active() && form.TableSGrp->active() &&
                form.TableDoc->active());
    EXPECT_TRUE(form.TableTop->readOnly() && form.TableDoc->readOnly());
    EXPECT_TRUE(form.N5->isChecked());
    EXPECT_FALSE(form.N4->isChecked());
    EXPECT_TRUE(form.N40->isVisible());
    EXPECT_FALSE(form.N10->isEnabled());
    EXPECT_TRUE(form.IBEventAlerter1->registered());
    EXPECT_TRUE(form.TableChat->active());
    EXPECT_TRUE(form.dialogs().DlgGrpUser->TableUserInGrp->active()) << "the privacy check reads it";
    EXPECT_EQ(form.EditNameComp->text(), u"BUH1"_s);

    // The presence row of an earlier run under the same name is reused, not duplicated.
    sound.played.clear();
    // The sound list was emptied just before, so GoodBy.wav can only come from closing. Closing
    // also has to undo two things the login did: the USERSNOW row and the event registration.
    EXPECT_TRUE(closeForm());
    EXPECT_TRUE(rowsOf(u"USERSNOW"_s).isEmpty());
    EXPECT_EQ(sound.played, QStringList{u"GoodBy.wav"_s});
    EXPECT_FALSE(form.IBEventAlerter1->registered());
}

INSTANTIATE_TEST_SUITE_P(Backends, LoginOnBoth, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

TEST_F(Login, EarlierPresenceRowIsReused)
{
    addUser(u"clerk"_s, u"pw"_s, 0);
    // Only NAME is filled in, so a DATEIN found afterwards must have been written by the login,
    // and a login that simply added its own row would leave two.
    insertRow(u"USERSNOW"_s, {{u"NAME"_s, u"clerk"_s}});
    startAs(u"clerk"_s, u"pw"_s);
    const QList<QVariantMap> present = rowsOf(u"USERSNOW"_s);
    ASSERT_EQ(present.size(), 1);
    EXPECT_FALSE(present[0].value(u"DATEIN"_s).isNull());
}

TEST_F(Login, RefusedLoginsPlayBadUserShowTheRefusalAndCloseWithoutRows)
{
    addUser(u"clerk"_s, u"Secret1"_s, 0);
    // The password given for this user below is the right one, so the level of -1 alone must cause
    // the refusal.
    addUser(u"ghost"_s, u"boo"_s, -1);
    struct Case
    {
        const char* what;
        QString name;
        QString password;
    };
    const Case cases[] = {
        {"password differs in case", u"clerk"_s, u"secret1"_s},
        {"name differs in case", u"Clerk"_s, u"Secret1"_s},
        {"unknown user", u"nobody"_s, u"Secret1"_s},
        {"negative access level", u"ghost"_s, u"boo"_s},
        {"empty name and password", QString(), QString()},
        {"SYSDBA with a wrong password", u"SYSDBA"_s, u"masterkey"_s},
    };
    // All cases share one database and nothing is deleted between them, so a row left by one
    // refused login would also fail the cases after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sound.played.clear();
        TForm1& form = createForm();
        // Both answers have to be queued before tick, in the order in which the boxes appear:
        // first the login, then the refusal.
        prompter.expectLogin(c.name, c.password);
        prompter.expectMessage(kRefusal);
        tick();
        EXPECT_TRUE(form.closed());
        EXPECT_EQ(prompter.boxes().last().sound, u"badusr.wav"_s);
        EXPECT_EQ(sound.played, (QStringList{u"badusr.wav"_s, u"GoodBy.wav"_s}));
        // AccessLevel starts at 0 for a user with full rights, so a refused login must leave it
        // negative rather than at zero.
        EXPECT_LT(state().AccessLevel, 0);
        EXPECT_TRUE(rowsOf(u"LISTACCESS"_s).isEmpty());
        EXPECT_TRUE(rowsOf(u"USERSNOW"_s).isEmpty());
        prompter.verifyAllAnswered();
        destroyForm();
    }
}

TEST_F(Login, CancelledLoginStillWritesTheSettingsFileWithAnEmptyStartPosition)
{
    // The start positions are filled in and NameComp has blanks around it, so the comparison at
    // the end covers what closing without a login makes of existing settings, not just of an empty
    // file.
    writeIni(iniBytes("[SELF]\r\nNameComp= buh2 \r\nVDisk=Y\r\n[WORK]\r\nCodeTopStart=3\r\nidGrpStart=0003:0001:\r\n"
                      "idSGrpStart=0003:0001:0002:\r\nidDocStart=0003:0001:0002:00004:\r\n[ADMIN]\r\nIAmAdmin=1\r\n"));
    TForm1& form = createForm();
    prompter.expectLoginCancel();
    prompter.expectMessage(kRefusal);
    tick();
    EXPECT_TRUE(form.closed());
    EXPECT_EQ(prompter.boxes().last().sound, u"badusr.wav"_s);
    EXPECT_TRUE(rowsOf(u"MYSYSINFO"_s).isEmpty()) << "nothing after the login runs";
    QFile golden(QStringLiteral(VELT_TEST_DATA "/failed_login/VELT.INI"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    // Both sides are raw bytes, so line ends, encoding and the order of the keys count as well as
    // the values.
    EXPECT_EQ(readIni(), golden.readAll());
}

TEST_F(Login, SystemAdministratorInAnyCaseWritesNoRowsAndRegistersNoEvents)
{
    for (const QString& name : {u"sysdba"_s, u" SysDba "_s}) {
        SCOPED_TRACE(name.toStdString());
        // The administrator's password is accepted in lower case, unlike a user's, where "secret1"
        // is refused for "Secret1".
        TForm1& form = startAs(name, kAdminPassword.toLower());
        EXPECT_FALSE(form.closed());
        EXPECT_EQ(state().AccessLevel, 0);
        EXPECT_EQ(state().IsSystemAdministrator, 1);
        EXPECT_FALSE(form.IBEventAlerter1->registered());
        EXPECT_TRUE(rowsOf(u"LISTACCESS"_s).isEmpty());
        EXPECT_TRUE(rowsOf(u"USERSNOW"_s).isEmpty());
        // A presence row under the same name is not the administrator's: his close leaves it.
        insertRow(u"USERSNOW"_s, {{u"NAME"_s, state().CurrentUserName}});
        EXPECT_TRUE(closeForm());
        EXPECT_EQ(rowsOf(u"USERSNOW"_s).size(), 1);
        destroyForm();
        // Without this the row inserted above would still be there in the second round, and the
        // check for an empty USERSNOW would fail.
        checkDatabase().exec(u"DELETE FROM USERSNOW"_s);
    }
}

// A row in LISTUSER settles the matter by itself: the administrator's password is refused for that
// name, with no second try against the administrator's hash. The row's own password then gives the
// row's level, 2, and no administrator flag.
TEST_F(Login, UserRowNamedSysdbaTakesPrecedenceOverTheAdministrator)
{
    addUser(u"SYSDBA"_s, u"own"_s, 2);
    TForm1& form = createForm();
    prompter.expectLogin(u"SYSDBA"_s, kAdminPassword);
    prompter.expectMessage(kRefusal);
    tick();
    EXPECT_TRUE(form.closed());
    destroyForm();

    startAs(u"SYSDBA"_s, u"own"_s);
    EXPECT_EQ(state().AccessLevel, 2);
    EXPECT_EQ(state().IsSystemAdministrator, 0);
}

TEST_F(Login, WithoutAnAdministratorPasswordSysdbaCannotLogIn)
{
    // With no hash set, an empty typed password must not count as equal to it; the login has to be
    // refused instead.
    settings().adminPasswordHash.clear();
    TForm1& form = createForm();
    prompter.expectLogin(u"SYSDBA"_s, QString());
    prompter.expectMessage(kRefusal);
    tick();
    EXPECT_TRUE(form.closed());
}

TEST_F(Login, LegacyPlainPasswordLogsInOnceAndIsStoredAsHash)
{
    // The last argument false stores the password as plain text, the state that the first good
    // login has to convert.
    addUser(u"old"_s, u"Plain Pw"_s, 0, false);
    startAs(u"old"_s, u"Plain Pw"_s);
    EXPECT_EQ(state().AccessLevel, 0);
    // Read back from the table, since the login itself looks the same whether or not the row was
    // rewritten.
    const QString stored = valueOf(u"LISTUSER"_s, u"NAME"_s, u"old"_s, u"PSW"_s).toString();
    EXPECT_TRUE(LooksLikePasswordHash(stored)) << stored.toStdString();
    EXPECT_TRUE(VerifyPassword(stored, u"Plain Pw"_s));
    closeForm();
    destroyForm();

    // From now on the hash is checked: the same password works, a near one does not.
    startAs(u"old"_s, u"Plain Pw"_s);
    EXPECT_EQ(state().AccessLevel, 0);
    closeForm();
    destroyForm();
    TForm1& form = createForm();
    // Differs from the stored password only in the case of one letter pair, which shows that the
    // check stays exact after the conversion.
    prompter.expectLogin(u"old"_s, u"plain pw"_s);
    prompter.expectMessage(kRefusal);
    tick();
    EXPECT_TRUE(form.closed());
}

// IAmAdmin in the INI file is not enough: with level 2 the user still gets in, but after a warning
// and without the administrator's controls.
TEST_F(Login, WeakUserOnTheAdministratorsComputerIsWarnedAndGetsNoAdministration)
{
    writeIni(iniBytes("[SELF]\r\nNameComp=BOSS\r\n[ADMIN]\r\nIAmAdmin=1\r\n"));
    addUser(u"reader"_s, u"r"_s, 2);
    createForm();
    prompter.expectLogin(u"reader"_s, u"r"_s);
    prompter.expectMessage(u"Какой-то подозрительный у меня сегодня Администратор! Права слабоватые  у Вас"_s);
    tick();
    TForm1& f = form();
    EXPECT_EQ(prompter.boxes().last().sound, u"roar.wav"_s);
    // The order shows that the warning comes before the greeting, and the missing badusr.wav that
    // this is not a refusal.
    EXPECT_EQ(sound.played, (QStringList{u"roar.wav"_s, u"Hello.wav"_s}));
    EXPECT_FALSE(f.N10->isEnabled());
    EXPECT_FALSE(f.SpeedButton2->isEnabled());
    EXPECT_FALSE(f.SpeedButton11->isEnabled());
    EXPECT_FALSE(f.TableDoc->fieldByName(u"NAMEUSEREDIT"_s).visible());
}

TEST_F(Login, ControlsFollowTheAdministratorFlags)
{
    // The value is 5 here and 1 in the other tests; N10 must open for both when the level is 0.
    writeIni(iniBytes("[SELF]\r\nNameComp=BOSS\r\n[ADMIN]\r\nIAmAdmin=5\r\n"));
    addUser(u"chief"_s, u"c"_s, 0);
    {
        TForm1& f = startAs(u"chief"_s, u"c"_s);
        EXPECT_TRUE(f.N10->isEnabled());
        EXPECT_TRUE(f.TableDoc->fieldByName(u"NAMEUSEREDIT"_s).visible());
        EXPECT_FALSE(f.SpeedButton2->isEnabled());
        EXPECT_FALSE(f.SpeedButton3->isEnabled());
        EXPECT_FALSE(f.SpeedButton11->isEnabled());
        EXPECT_TRUE(f.Label10->isHidden());
        EXPECT_FALSE(f.TableTop->fieldByName(u"CODEGRPPRIVATE"_s).visible());
        closeForm();
    }
    {
        // Same INI file, other user: what differs from the block above, the speed buttons, Label10
        // and CODEGRPPRIVATE, depends on being SYSDBA and not on IAmAdmin.
        TForm1& f = startAs(u"SYSDBA"_s, kAdminPassword);
        EXPECT_TRUE(f.N10->isEnabled());
        EXPECT_TRUE(f.SpeedButton2->isEnabled());
        EXPECT_TRUE(f.SpeedButton3->isEnabled());
        EXPECT_TRUE(f.SpeedButton11->isEnabled());
        EXPECT_FALSE(f.Label10->isHidden());
        for (TTable* table : {f.TableTop, f.TableGrp, f.TableSGrp, f.TableDoc})
            EXPECT_TRUE(table->fieldByName(u"CODEGRPPRIVATE"_s).visible()) << table->componentName().toStdString();
    }
}

TEST_F(Login, SmallScreenGetsTheCompactLayoutBeforeTheLoginDialog)
{
    addUser(u"clerk"_s, u"pw"_s, 0);
    TForm1& form = createForm(QSize(640, 480));
    EXPECT_EQ(state().ScreenClass, 1);
    bool compactAtLogin = false;
    // The layout is measured while the dialog is open, because a check after tick could not tell
    // whether it was applied before or after the login. The result goes out through the captured
    // flag, and the returned code closes the dialog as accepted.
    prompter.expectDialog(u"PswDlg3"_s, [&](QDialog& dialog) {
        // isHidden tells whether the widget itself was hidden, so the answer does not depend on
        // its parents or on the page being shown.
        compactAtLogin =
            !form.DBText6->isHidden() && form.GroupBox17->isHidden() && form.GroupBox2->maximumHeight() == 185;
        dialog.findChild<QLineEdit*>(u"User"_s)->setText(u"clerk"_s);
        dialog.findChild<QLineEdit*>(u"Password"_s)->setText(u"pw"_s);
        return int(QDialog::Accepted);
    });
    tick();
    EXPECT_TRUE(compactAtLogin);
    destroyForm();

    TForm1& wide = startAs(u"clerk"_s, u"pw"_s, QSize(1024, 768));
    EXPECT_EQ(state().ScreenClass, 2);
    EXPECT_TRUE(wide.DBText6->isHidden());
    EXPECT_FALSE(wide.GroupBox17->isHidden());
}

} // namespace
