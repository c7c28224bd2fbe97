// A velt that nobody could log in to says so instead of showing the login; the program folder
// lies outside any build or installation folder.

#include "app/firstrun.h"
#include "tests/app/harness.h"
#include "util/programfolder.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

class FirstRun : public ScenarioTest
{
};

TEST_F(FirstRun, NoUserAndNoAdministratorPasswordNamesTheCommandsToRun)
{
    // The scenario starts with an administrator password, as the next test relies on; it has to go
    // before nobody can log in.
    settings().adminPasswordHash.clear();
    const std::optional<QString> text = NobodyCanLogInMessage(checkDatabase(), settings(), programFolder());
    ASSERT_TRUE(text.has_value());
    // cleanPath removes the slash at the end of the program folder, and the command in the message
    // must show the folder in that form.
    EXPECT_TRUE(text->contains(u"velt-admin add-user ИМЯ --level 0 --home "_s + QDir::cleanPath(programFolder())));
    EXPECT_TRUE(text->contains(u"velt-admin set-admin-password --home "_s));
}

TEST_F(FirstRun, EitherAUserOrTheAdministratorPasswordIsEnough)
{
    // No user has been added yet, so the administrator password alone must be enough here.
    EXPECT_FALSE(NobodyCanLogInMessage(checkDatabase(), settings(), programFolder()).has_value());
    settings().adminPasswordHash.clear();
    addUser(u"Петров"_s, u"pw"_s, 0);
    EXPECT_FALSE(NobodyCanLogInMessage(checkDatabase(), settings(), programFolder()).has_value());
}

// One choice of the program folder. An empty string means that the option or variable gives
// nothing.
struct FolderCase
{
    const char* home;
    const char* veltHome;
    const char* xdgDataHome;
    const char* expected; // "~" stands for the home folder
};

class ProgramFolderChoice : public ::testing::TestWithParam<FolderCase>
{
};

TEST_P(ProgramFolderChoice, OptionThenEnvironmentThenTheUsersDataFolder)
{
    const FolderCase c = GetParam();
    const QByteArray oldVelt = qgetenv("VELT_HOME");
    const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
    // The variables belong to the process and are set back below, which a failed EXPECT does not
    // prevent.
    qputenv("VELT_HOME", c.veltHome);
    qputenv("XDG_DATA_HOME", c.xdgDataHome);
    QString expected = QString::fromUtf8(c.expected);
    expected.replace(u"~"_s, QDir::homePath());
    EXPECT_EQ(chooseProgramFolder(QString::fromUtf8(c.home)).toStdString(), expected.toStdString());
    qputenv("VELT_HOME", oldVelt);
    qputenv("XDG_DATA_HOME", oldXdg);
}

// The option and VELT_HOME are taken as they stand, while XDG_DATA_HOME gets /velt appended. A
// relative XDG_DATA_HOME is ignored like an empty one, and the folder under the user's home is
// used.
INSTANTIATE_TEST_SUITE_P(Cases, ProgramFolderChoice,
                         ::testing::Values(FolderCase{"/srv/a", "/srv/b", "/srv/x", "/srv/a"},
                                           FolderCase{"", "/srv/b", "/srv/x", "/srv/b"},
                                           FolderCase{"", "", "/srv/x", "/srv/x/velt"},
                                           FolderCase{"", "", "", "~/.local/share/velt"},
                                           FolderCase{"", "", "relative/data", "~/.local/share/velt"}));

TEST(InstalledDataFolder, LiesInShareBesideTheExecutablesFolder)
{
    EXPECT_EQ(installedDataFolder(u"/usr/bin"_s), u"/usr/share/velt"_s);
}

} // namespace
} // namespace velt_test
