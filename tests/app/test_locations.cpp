/*
 * Checks, without a window, the rules that decide where a document's original lies, whether a
 * working copy exists, which colours show this and how file paths are joined. The first tests feed
 * tables of plain values to free functions. The later ones run reachOriginalFolder against
 * temporary folders that take the place of network shares. Their fixture installs a drive table
 * and a recording reporter, so a test calls reach and then reads back the letter's mapping, the
 * messages and the reported events.
 */
#include "app/locations.h"
#include "util/__Files.h"
#include "util/drivetable.h"
#include "util/platform.h"
#include "util/platformreporter.h"
#include "util/shareresolver.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(DocumentLocationRule, DecidesFromTheThreeNames)
{
    struct Case
    {
        const char* what;
        // Filled in the order registering computer, this computer, central computer. All three are
        // strings, so swapping two of them would still compile.
        LocationNames names;
        DocumentLocation location;
    };
    // This computer's name is compared before the central one, so GLAV, GLAV, GLAV gives Own and
    // not Common. Case and outer blanks do not count. A blank central name matches nobody, which
    // leaves a GLAV document seen from BUH1 Foreign.
    const Case cases[] = {
        {"own", {u"BUH1"_s, u"BUH1"_s, u"GLAV"_s}, DocumentLocation::Own},
        {"own despite case and blanks", {u" buh1  "_s, u"BUH1"_s, u"GLAV"_s}, DocumentLocation::Own},
        {"cyrillic case", {u"бух"_s, u"БУХ"_s, {}}, DocumentLocation::Own},
        {"common", {u"GLAV"_s, u"BUH1"_s, u"glav "_s}, DocumentLocation::Common},
        {"central seen on the central computer", {u"GLAV"_s, u"GLAV"_s, u"GLAV"_s}, DocumentLocation::Own},
        {"foreign", {u"BUH2"_s, u"BUH1"_s, u"GLAV"_s}, DocumentLocation::Foreign},
        {"no central name: foreign", {u"GLAV"_s, u"BUH1"_s, u"  "_s}, DocumentLocation::Foreign},
        {"no registering computer", {u"  "_s, u"BUH1"_s, u"GLAV"_s}, DocumentLocation::Undetermined},
        {"this computer unnamed", {u"BUH1"_s, {}, u"GLAV"_s}, DocumentLocation::Undetermined},
    };
    for (const Case& c : cases)
        EXPECT_EQ(documentLocationOf(c.names), c.location) << c.what;
}

// A working copy gives Present whatever the location. Without one, only an own document depends on
// its original: a foreign or common one is taken to be on its computer and shows Absent, and an
// undetermined one is NotFound even if the original would be there.
TEST(CopyPresenceRule, WorkingCopyFirstThenTheOwnOriginal)
{
    struct Case
    {
        const char* what;
        LocationNames names;
        bool copy;
        bool original;
        CopyPresence presence;
    };
    const LocationNames own{u"BUH1"_s, u"BUH1"_s, u"GLAV"_s};
    const LocationNames foreign{u"BUH2"_s, u"BUH1"_s, u"GLAV"_s};
    const LocationNames common{u"GLAV"_s, u"BUH1"_s, u"GLAV"_s};
    const LocationNames unnamed{u"BUH2"_s, {}, u"GLAV"_s};
    const Case cases[] = {
        {"own with copy", own, true, true, CopyPresence::Present},
        {"own, original only", own, false, true, CopyPresence::Absent},
        {"own, nothing found", own, false, false, CopyPresence::NotFound},
        {"foreign without copy: assumed there", foreign, false, false, CopyPresence::Absent},
        {"common without copy", common, false, false, CopyPresence::Absent},
        {"foreign with copy", foreign, true, false, CopyPresence::Present},
        {"undecided with copy", unnamed, true, false, CopyPresence::Present},
        {"undecided without copy", unnamed, false, true, CopyPresence::NotFound},
    };
    for (const Case& c : cases) {
        // The result alone cannot show whether the original's folder was looked at, so the second
        // callback counts its calls.
        int originalAsked = 0;
        const CopyPresence presence = copyPresenceOf(
            c.names, [&] { return c.copy; },
            [&] {
                ++originalAsked;
                return c.original;
            });
        EXPECT_EQ(presence, c.presence) << c.what;
        if (documentLocationOf(c.names) != DocumentLocation::Own) {
            EXPECT_EQ(originalAsked, 0) << c.what << ": another computer's folder is never looked at";
        }
    }
}

TEST(RadioGroupColours, FollowTheirValues)
{
    // The button colour is passed in and not read from a palette, so the expected values hold
    // under any desktop theme.
    const QColor face(212, 208, 200);
    const QColor red(255, 0, 0), grey(128, 128, 128), white(255, 255, 255), black(0, 0, 0);
    EXPECT_EQ(locationLook(DocumentLocation::Undetermined, face).background, red);
    EXPECT_EQ(locationLook(DocumentLocation::Undetermined, face).text, white);
    EXPECT_EQ(locationLook(DocumentLocation::Own, face).background, face);
    EXPECT_EQ(locationLook(DocumentLocation::Own, face).text, black);
    EXPECT_EQ(locationLook(DocumentLocation::Common, face).text, grey);
    EXPECT_EQ(locationLook(DocumentLocation::Foreign, face).background, grey);
    EXPECT_EQ(locationLook(DocumentLocation::Foreign, face).text, white);
    EXPECT_EQ(copyPresenceLook(CopyPresence::NotFound, face).background, red);
    EXPECT_EQ(copyPresenceLook(CopyPresence::Present, face).text, black);
    EXPECT_EQ(copyPresenceLook(CopyPresence::Absent, face).background, face);
    EXPECT_EQ(copyPresenceLook(CopyPresence::Absent, face).text, grey);
}

TEST(DocumentPaths, JoinOnlyBareFileNames)
{
    EXPECT_EQ(workingCopyPath(u"/opt/velt/"_s, u"plan.doc"_s), u"/opt/velt/VELTWORK/plan.doc"_s);
    EXPECT_EQ(originalPath(u"/opt/velt/VELTREG/"_s, u"План.doc"_s), u"/opt/velt/VELTREG/План.doc"_s);
    // The name is put straight after the prefix, with no separator added: a folder has to bring
    // its own trailing slash, while Z: and plan.doc give Z:plan.doc.
    EXPECT_EQ(originalPath(u"Z:"_s, u"plan.doc"_s), u"Z:plan.doc"_s);
    // Backslashes and drive prefixes must be refused even on a system that would take ..\x.doc for
    // an ordinary file name.
    const QString bad[] = {u""_s,
                           u"."_s,
                           u".."_s,
                           u"../etc/passwd"_s,
                           u"sub/plan.doc"_s,
                           u"/etc/passwd"_s,
                           u"..\\x.doc"_s,
                           u"C:\\x.doc"_s,
                           u"a"_s + QChar(0) + u"b"_s};
    for (const QString& name : bad) {
        EXPECT_FALSE(isBareFileName(name)) << name.toStdString();
        EXPECT_EQ(workingCopyPath(u"/opt/velt/"_s, name), std::nullopt) << name.toStdString();
    }
    // Two leading dots do not make a path. A rule that refused every name containing them would
    // lose this document.
    EXPECT_TRUE(isBareFileName(u"..plan.doc"_s));
    EXPECT_TRUE(isBareFileName(u"отчёт 2026 (1).xls"_s));
}

// Gives each test a program folder of its own and one reachable computer, BUH2. GoogleTest builds
// a new fixture for every test, so mappings and messages do not carry over.
class ReachOriginalFolderTest : public ::testing::Test
{
protected:
    // Keeps beeps and boxes in one list so that their order can be checked; the net: prefix marks
    // a box.
    class Reporter final : public PlatformReporter
    {
    public:
        void errorBeep() override { events << u"beep"_s; }
        void defaultBeep() override {}
        void errorBox(const QString& text) override { events << u"net:"_s + text; }
        QStringList events;
    };

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Ends in a slash because folder names are appended to it directly.
        m_program = m_dir.path() + u"/home/"_s;
        ASSERT_TRUE(QDir().mkpath(m_program + u"VELTREG"_s));
        ASSERT_TRUE(QDir().mkpath(m_dir.path() + u"/shares/BUH2/VELTREG"_s));
        // The resolver fills the template from the remote name: \\BUH2\VELTREG becomes
        // shares/BUH2/VELTREG in the temporary folder. NOSUCH has no folder there, so connecting
        // to it fails.
        m_drives = std::make_unique<DriveTable>(
            std::make_unique<FolderShareResolver>(m_dir.path() + u"/shares/{COMPUTER}/{SHARE}"_s));
        m_installation = std::make_unique<PlatformInstallation>(PlatformServices{&m_reporter, m_drives.get()});
    }

    // The central computer is always GLAV here. Text for the user goes through the callback into
    // m_messages, apart from what the reporter records.
    OriginalFolder reach(const QString& registering, const QString& self, const QString& drive = u"Z"_s)
    {
        return reachOriginalFolder(m_program, {registering, self, u"GLAV"_s}, drive, u"secret"_s,
                                   [this](const QString& text) { m_messages << text; });
    }

    QTemporaryDir m_dir;
    QString m_program;
    Reporter m_reporter;
    std::unique_ptr<DriveTable> m_drives;
    // Declared after the reporter and the drive table it is given pointers to: members are
    // destroyed in reverse order, so the installation ends before either of them.
    std::unique_ptr<PlatformInstallation> m_installation;
    QStringList m_messages;
};

TEST_F(ReachOriginalFolderTest, OwnDocumentIsInTheRegistrationFolderWithoutConnecting)
{
    const OriginalFolder folder = reach(u" buh1"_s, u"BUH1"_s);
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(folder.prefix, m_program + u"VELTREG/"_s);
    EXPECT_EQ(m_drives->folderOf(u"Z:"_s), std::nullopt);
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(ReachOriginalFolderTest, AnotherComputersDocumentIsReachedThroughItsShare)
{
    QFile file(m_dir.path() + u"/shares/BUH2/VELTREG/plan.doc"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The letter may come with or without its colon. The second pass finds Z: still mapped by the
    // first and must succeed all the same.
    for (const QString& drive : {u"Z"_s, u"Z:"_s}) {
        const OriginalFolder folder = reach(u"buh2"_s, u"BUH1"_s, drive);
        ASSERT_TRUE(folder.ok()) << drive.toStdString();
        EXPECT_EQ(folder.remote, u"\\\\BUH2\\VELTREG"_s);
        EXPECT_EQ(folder.prefix, u"Z:"_s);
        EXPECT_EQ(m_drives->remoteOf(u"Z:"_s), u"\\\\BUH2\\VELTREG"_s);
        // The file exists only in the share's folder, so finding Z:plan.doc shows that the lookup
        // goes through the mapping.
        EXPECT_TRUE(fileExistsAt(*originalPath(folder.prefix, u"plan.doc"_s)));
    }
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_TRUE(m_reporter.events.isEmpty());
}

TEST_F(ReachOriginalFolderTest, FailuresBeforeConnectingTouchNothing)
{
    // A blank name ends the call with a failure code alone, without a message or a mapping.
    EXPECT_EQ(reach(u"  "_s, u"BUH1"_s).failure, OriginalFolder::Failure::LocationUnknown);
    EXPECT_EQ(reach(u"BUH2"_s, u" "_s).failure, OriginalFolder::Failure::ComputerNameUnknown);
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_EQ(m_drives->folderOf(u"Z:"_s), std::nullopt);
}

TEST_F(ReachOriginalFolderTest, AComputerNameWithASeparatorIsRefusedBeforeAnyConnection)
{
    // The letter is mapped beforehand so that a refusal which had already dropped or replaced the
    // connection would show.
    ASSERT_EQ(m_drives->addConnection(u"\\\\BUH2\\VELTREG"_s, u"secret"_s, u"Z:"_s), 0);
    for (const QString& name : {u"..\\..\\ETC"_s, u"BUH2/../X"_s, u".."_s}) {
        m_messages.clear();
        const OriginalFolder folder = reach(name, u"BUH1"_s);
        EXPECT_EQ(folder.failure, OriginalFolder::Failure::BadComputerName) << name.toStdString();
        ASSERT_EQ(m_messages.size(), 1);
        EXPECT_TRUE(m_messages.first().contains(name)) << m_messages.first().toStdString();
        EXPECT_EQ(m_drives->remoteOf(u"Z:"_s), u"\\\\BUH2\\VELTREG"_s) << "the letter was touched";
    }
    EXPECT_TRUE(m_reporter.events.isEmpty());
}

TEST_F(ReachOriginalFolderTest, AFailedConnectionShowsTheNetworkErrorAndTheRemoteAndDrive)
{
    // The drive is given in lower case: the message repeats it as y, while the drive table is
    // asked for Y:.
    const OriginalFolder folder = reach(u"NOSUCH"_s, u"BUH1"_s, u"y"_s);
    EXPECT_EQ(folder.failure, OriginalFolder::Failure::ConnectionFailed);
    ASSERT_EQ(m_reporter.events.size(), 2);
    EXPECT_TRUE(m_reporter.events.at(1).startsWith(u"net:"_s));
    EXPECT_EQ(m_messages, QStringList{u"Error : \\\\NOSUCH\\VELTREG -> y"_s});
    EXPECT_EQ(m_drives->folderOf(u"Y:"_s), std::nullopt);
}

TEST_F(ReachOriginalFolderTest, ADriveLetterSessionLeavesNoConnectionBeforeOrAfterIt)
{
    ASSERT_EQ(m_drives->addConnection(u"\\\\BUH2\\VELTREG"_s, QString(), u"Z:"_s), 0);
    {
        // Lives until the closing brace. Its start drops the mapping made above and its end drops
        // the one made by reach, so the mapped state has to be checked inside the block.
        const DriveLetterSession session(u"Z"_s);
        EXPECT_EQ(m_drives->folderOf(u"Z:"_s), std::nullopt) << "a mapping left on the letter is dropped";
        ASSERT_TRUE(reach(u"BUH2"_s, u"BUH1"_s).ok());
        EXPECT_NE(m_drives->folderOf(u"Z:"_s), std::nullopt);
    }
    EXPECT_EQ(m_drives->folderOf(u"Z:"_s), std::nullopt);
}

} // namespace
