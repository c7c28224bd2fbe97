// velt-admin's user commands on the installation of a scenario, each checked through list-users and
// a login of the program.

#include "tests/app/harness.h"
#include "util/installsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

// What one run of velt-admin left behind.
struct AdminRun
{
    // Stays -1 when the program did not start or did not finish in time, a value that no test here
    // expects, so such a run fails the check of the code.
    int code = -1;
    QString out;
    QString err;
};

class AdminUserCommands : public ScenarioTest
{
protected:
    // Writes the scenario's settings to velt.conf in the program folder, the same folder that
    // admin() passes as --home. Without that file the commands would not be given the database of
    // this scenario.
    void SetUp() override
    {
        ScenarioTest::SetUp();
        // A skip or a fatal failure in the base SetUp() returns only from that function, so it has
        // to be asked for here before its results are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        QString error;
        ASSERT_TRUE(saveInstallationSettings(programFolder() + u"velt.conf"_s, settings(), &error))
            << error.toStdString();
    }

    // Runs velt-admin, found beside the test program, to its end and collects its exit code and
    // both outputs. The arguments are taken by value because --home is appended to them; `input`
    // is what the command reads as a typed password.
    AdminRun admin(QStringList arguments, const QByteArray& input = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A VELT_HOME set on the tester's machine is kept from the command, so that --home alone
        // names the installation.
        env.remove(u"VELT_HOME"_s);
        process.setProcessEnvironment(env);
        arguments << u"--home"_s << programFolder();
        process.start(QDir(QCoreApplication::applicationDirPath()).filePath(u"velt-admin"_s), arguments);
        AdminRun run;
        if (!process.waitForStarted(10000)) {
            run.err = process.errorString();
            return run;
        }
        process.write(input);
        // Ends the command's standard input. A command that reads on after `input`, or that was
        // given none, meets the end of the input instead of waiting until the time runs out.
        process.closeWriteChannel();
        // After 60 seconds the run is returned with code -1 and no text; the destructor of
        // QProcess then kills the process.
        if (!process.waitForFinished(60000))
            return run;
        run.code = process.exitCode();
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // One entry for each user, as "name, tab, level". Empty parts are skipped, so the last line
    // end adds no entry and an installation without users gives an empty list.
    QStringList listUsers()
    {
        const AdminRun run = admin({u"list-users"_s});
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        return run.out.split(u'\n', Qt::SkipEmptyParts);
    }

    // The access level the program gives this login, -1 when it refuses it; the refusal box is
    // expected when `expected` is -1.
    int loginLevel(const QString& name, const QString& password, int expected)
    {
        // Each login needs a fresh form: the old one goes, the ini file is written, and the new
        // one is created. The login and the refusal are queued before tick(), which runs into
        // them; afterwards a closed form means refused.
        destroyForm();
        writeIni("[SELF]\r\nNameComp=BUH1\r\n");
        createForm();
        prompter.expectLogin(name, password);
        if (expected < 0)
            prompter.expectMessage(u"В упор Вас не знаю. Да и знать, пожалуй, не желаю !"_s);
        tick();
        return form().closed() ? -1 : state().AccessLevel;
    }
};

// The cases run in order on one installation, so each starts from what the earlier ones left. Ivan
// is added with level 1, raised to 2 by "another level" and then removed; a case put in between or
// moved changes the `users` that later cases must expect.
TEST_F(AdminUserCommands, EachCommandDoesItsWorkOrRefusesAndChangesNothing)
{
    struct Case
    {
        const char* what;
        QStringList arguments;
        QByteArray input;
        // In the table 0 is a command done, 1 a refused name, level or argument list, and 2 a
        // refused password or a user not found.
        int code;
        QString said; // a part of the output or of the error
        // The whole list after the command, not just the user it names, so a change to somebody
        // else is noticed too.
        QStringList users;
        // Empty when no login is to be tried; password and level are then not looked at.
        QString login;
        QString password;
        int level; // of that login, -1 refused
    };
    const QString levelOne = u"Ivan\t1"_s;
    // The name " Ivan " is given with blanks and expected without them. The literals with \x01 are
    // split because a following "b" would be read as another hex digit, and the password with NUL
    // gives its length of 4 because the bytes would otherwise end at the NUL.
    const QList<Case> cases{
        {"a new user",
         {u"add-user"_s, u" Ivan "_s, u"--level"_s, u"1"_s},
         "pw one\n",
         0,
         u"added user \"Ivan\""_s,
         {levelOne},
         u"Ivan"_s,
         u"pw one"_s,
         1},
        {"a Cyrillic name",
         {u"add-user"_s, u"Пётр"_s, u"--level"_s, u"0"_s},
         "пароль\n",
         0,
         u"Пётр"_s,
         {levelOne, u"Пётр\t0"_s},
         u"Пётр"_s,
         u"пароль"_s,
         0},
        {"a name with a tab",
         {u"add-user"_s, u"Iv\tan"_s, u"--level"_s, u"1"_s},
         "pw\n",
         1,
         u"control character"_s,
         {levelOne, u"Пётр\t0"_s},
         u"Iv\tan"_s,
         u"pw"_s,
         -1},
        {"a name with a line end",
         {u"add-user"_s, u"Iv\nan"_s, u"--level"_s, u"1"_s},
         "pw\n",
         1,
         u"control character"_s,
         {levelOne, u"Пётр\t0"_s},
         QString(),
         QString(),
         -1},
        {"the system administrator's name",
         {u"add-user"_s, u"SysDBA"_s, u"--level"_s, u"0"_s},
         "pw\n",
         1,
         u"system administrator"_s,
         {levelOne, u"Пётр\t0"_s},
         u"SysDBA"_s,
         u"pw"_s,
         -1},
        {"a password with a control character",
         {u"add-user"_s, u"Olga"_s, u"--level"_s, u"2"_s},
         QByteArray("a\x01"
                    "b\n"),
         2,
         u"control character"_s,
         {levelOne, u"Пётр\t0"_s},
         u"Olga"_s,
         u"a\x01"
         "b"_s,
         -1},
        {"a password with NUL",
         {u"add-user"_s, u"Olga"_s, u"--level"_s, u"2"_s},
         QByteArray("a\0b\n", 4),
         2,
         u"control character"_s,
         {levelOne, u"Пётр\t0"_s},
         QString(),
         QString(),
         -1},
        {"a forgotten password",
         {u"set-password"_s, u"Ivan"_s},
         "pw two\n",
         0,
         u"password of \"Ivan\" is changed"_s,
         {levelOne, u"Пётр\t0"_s},
         u"Ivan"_s,
         u"pw two"_s,
         1},
        {"the old password no longer",
         {u"list-users"_s},
         {},
         0,
         levelOne,
         {levelOne, u"Пётр\t0"_s},
         u"Ivan"_s,
         u"pw one"_s,
         -1},
        {"a password for a name in another case",
         {u"set-password"_s, u"ivan"_s},
         "pw three\n",
         2,
         u"no user named \"ivan\""_s,
         {levelOne, u"Пётр\t0"_s},
         u"Ivan"_s,
         u"pw two"_s,
         1},
        {"a password with a control character for a user",
         {u"set-password"_s, u"Ivan"_s},
         QByteArray("x\ty\n"),
         2,
         u"control character"_s,
         {levelOne, u"Пётр\t0"_s},
         u"Ivan"_s,
         u"pw two"_s,
         1},
        {"another level",
         {u"set-level"_s, u"Ivan"_s, u"2"_s},
         {},
         0,
         u"access level 2"_s,
         {u"Ivan\t2"_s, u"Пётр\t0"_s},
         u"Ivan"_s,
         u"pw two"_s,
         2},
        {"a level out of range",
         {u"set-level"_s, u"Ivan"_s, u"3"_s},
         {},
         1,
         u"level must be"_s,
         {u"Ivan\t2"_s, u"Пётр\t0"_s},
         u"Ivan"_s,
         u"pw two"_s,
         2},
        {"a level for nobody",
         {u"set-level"_s, u"Nobody"_s, u"0"_s},
         {},
         2,
         u"no user named \"Nobody\""_s,
         {u"Ivan\t2"_s, u"Пётр\t0"_s},
         QString(),
         QString(),
         -1},
        {"removing nobody",
         {u"remove-user"_s, u"Nobody"_s},
         {},
         2,
         u"nothing was changed"_s,
         {u"Ivan\t2"_s, u"Пётр\t0"_s},
         QString(),
         QString(),
         -1},
        {"removing a user",
         {u"remove-user"_s, u"Ivan"_s},
         {},
         0,
         u"removed user \"Ivan\""_s,
         {u"Пётр\t0"_s},
         u"Ivan"_s,
         u"pw two"_s,
         -1},
        {"removing takes one name",
         {u"remove-user"_s},
         {},
         1,
         u"needs one NAME"_s,
         {u"Пётр\t0"_s},
         QString(),
         QString(),
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AdminRun run = admin(c.arguments, c.input);
        EXPECT_EQ(run.code, c.code) << (run.out + run.err).toStdString();
        // Both outputs are joined, so a case need not say on which of them the text appears.
        EXPECT_TRUE((run.out + run.err).contains(c.said)) << (run.out + run.err).toStdString();
        // Asks a second run of velt-admin, so the result is read back from the installation and
        // not taken from the command's own message.
        EXPECT_EQ(listUsers(), c.users);
        if (!c.login.isEmpty()) {
            EXPECT_EQ(loginLevel(c.login, c.password, c.level), c.level);
        }
    }
}

// The name goes in through addUser() because add-user refuses control characters. The tab
// separates name from level and a line end separates users, so each control character is listed as
// \x and two hex digits: tab as \x09, CR as \x0d, LF as \x0a.
TEST_F(AdminUserCommands, ListUsersKeepsAnOldNameWithControlCharactersOnOneLine)
{
    addUser(u"Old\tName\r\nX"_s, u"p"_s, 0);
    addUser(u"Plain"_s, u"p"_s, 2);
    EXPECT_EQ(listUsers(), (QStringList{u"Old\\x09Name\\x0d\\x0aX\t0"_s, u"Plain\t2"_s}));
}

// Removing the user succeeds with code 0 although his group row is left in place; the output names
// group 7 so that the administrator knows of it.
TEST_F(AdminUserCommands, RemovingAMemberOfPrivateGroupsSaysTheMembershipsStay)
{
    addUser(u"Ivan"_s, u"p"_s, 0);
    insertRow(u"UGRPPRIVATE"_s, {{u"NAME"_s, u"Ivan"_s}, {u"CODEGRP"_s, 7}, {u"IDTHIS"_s, u"0007:Ivan"_s}});
    const AdminRun run = admin({u"remove-user"_s, u"Ivan"_s});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(u"still a member of the private group(s) 7"_s)) << run.out.toStdString();
    EXPECT_TRUE(listUsers().isEmpty());
    // The membership row is still there after the user is gone.
    EXPECT_EQ(rowsOf(u"UGRPPRIVATE"_s).size(), 1u);
}

} // namespace
} // namespace velt_test
