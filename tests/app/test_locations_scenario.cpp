/*
 * Runs the main form over a test database and temporary folders, and checks that its location
 * panel and its commands agree with the files and computer names behind them. A test adds its
 * documents, starts the form through the fixture, and moves the grid with choose. Each move
 * refreshes the panel and drops the drive letter, while ReachOriginalFolder connects the letter
 * for the current document. The fixture's drive table maps shares to local folders, so tests can
 * see which connections exist at each step.
 */
#include "tests/app/docs_fixture.h"
#include "util/__Files.h"
#include "util/__Str.h"
#include "util/drivetable.h"
#include "util/platform.h"
#include "util/shareresolver.h"

#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QDir>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

class Locations : public DocumentsScenario
{
protected:
    void TearDown() override
    {
        // The window's own installation comes back before the harness removes it.
        m_network.reset();
        DocumentsScenario::TearDown();
    }

    // Puts every document into the one subgroup that the form opens. The tests number the codes
    // from 1 and choose rows from 0, so code 3 is row 2.
    void addDocumentOn(int code, const QString& name, const QString& file, const QString& computer)
    {
        addDocument(1, 1, 1, code, name, file, computer);
    }

    // Other computers' registration folders, as the folder resolver finds them.
    void startWithShares(const QString& thisComputer = u"BUH1"_s)
    {
        addSection(1, u"Общий"_s);
        addGroup(1, 1, u"Приказы"_s);
        addSubgroup(1, 1, 1, u"Входящие"_s);
        setCentralComputer(u"GLAV"_s);
        // No document is named for the start position, so tests that need a certain row choose it
        // themselves.
        startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, {}, thisComputer);
        ASSERT_TRUE(m_shares.isValid());
        ASSERT_TRUE(QDir().mkpath(m_shares.path() + u"/BUH2/VELTREG"_s));
        // Only BUH2 gets a folder under this template, so a connection to another computer, such
        // as NOSUCH, finds nothing and fails.
        m_drives = std::make_unique<DriveTable>(
            std::make_unique<FolderShareResolver>(m_shares.path() + u"/{COMPUTER}/{SHARE}"_s));
        // Installed after startAt because the window brings an installation of its own; this one
        // has to come on top of it for the form to use the test's drive table.
        m_network =
            std::make_unique<PlatformInstallation>(PlatformServices{&reporter, m_drives.get(), nullptr, &sound});
        // Drops what was recorded during the start, so that later checks see only the boxes of the
        // test itself.
        prompter.clearRecord();
    }

    QString registrationFolder() { return programFolder() + u"VELTREG/"_s; }
    QString workFolder() { return programFolder() + u"VELTWORK/"_s; }

    QTemporaryDir m_shares;
    std::unique_ptr<DriveTable> m_drives;
    // Points to m_drives, which is declared before it and so outlives it; TearDown ends it earlier
    // still.
    std::unique_ptr<PlatformInstallation> m_network;
};

TEST_F(Locations, ThePanelShowsWhereTheOriginalIsAndWhetherThereIsACopy)
{
    addDocumentOn(1, u"Свой"_s, u"own.doc"_s, u"BUH1"_s);
    addDocumentOn(2, u"Свой с копией"_s, u"copy.doc"_s, u" buh1 "_s);
    addDocumentOn(3, u"Свой пропавший"_s, u"lost.doc"_s, u"BUH1"_s);
    addDocumentOn(4, u"Общий"_s, u"common.doc"_s, u"GLAV"_s);
    addDocumentOn(5, u"Чужой"_s, u"far.doc"_s, u"BUH2"_s);
    // Names a file that does exist in the registration folder. The panel must still show NotFound,
    // because without a registering computer the original is not looked for.
    addDocumentOn(6, u"Без компьютера"_s, u"own.doc"_s, QString());
    addDocumentOn(7, u"Без файла"_s, QString(), u"BUH1"_s);
    // The database file lies one level above the work folder: a name that climbs out of the folder
    // must find nothing.
    addDocumentOn(8, u"Хитрый"_s, u"../velt.db"_s, u"BUH1"_s);
    writeFile(registrationFolder() + u"own.doc"_s);
    writeFile(workFolder() + u"copy.doc"_s);
    startWithShares();
    TForm1& f = form();

    const QColor red(255, 0, 0), grey(128, 128, 128), white(255, 255, 255), black(0, 0, 0);
    // Taken from the running application, since the panel's neutral background follows the current
    // palette and is no fixed colour.
    const QColor face = QApplication::palette().color(QPalette::Button);
    struct Case
    {
        const char* what;
        DocumentLocation location;
        CopyPresence copy;
        RadioLook locationLook;
        RadioLook copyLook;
    };
    // Listed in the order of the document codes above, because the loop takes one grid row for
    // each entry.
    const Case cases[] = {
        {"own original", DocumentLocation::Own, CopyPresence::Absent, {face, black}, {face, grey}},
        {"own with a copy", DocumentLocation::Own, CopyPresence::Present, {face, black}, {face, black}},
        {"own, the original gone", DocumentLocation::Own, CopyPresence::NotFound, {face, black}, {red, white}},
        {"common", DocumentLocation::Common, CopyPresence::Absent, {face, grey}, {face, grey}},
        {"foreign", DocumentLocation::Foreign, CopyPresence::Absent, {grey, white}, {face, grey}},
        {"no registering computer", DocumentLocation::Undetermined, CopyPresence::NotFound, {red, white}, {red, white}},
        {"no file name", DocumentLocation::Own, CopyPresence::NotFound, {face, black}, {red, white}},
        {"a name with a folder", DocumentLocation::Own, CopyPresence::NotFound, {face, black}, {red, white}},
    };
    int row = 0;
    for (const Case& c : cases) {
        choose(f.DBGrid4, row++);
        // The index is compared with the enum's number, so the buttons of both groups must stay in
        // the order of the enum values.
        EXPECT_EQ(f.RadioGroup1->itemIndex(), int(c.location)) << c.what;
        EXPECT_EQ(f.RadioGroup2->itemIndex(), int(c.copy)) << c.what;
        EXPECT_EQ(f.locationLookShown().background, c.locationLook.background) << c.what;
        EXPECT_EQ(f.locationLookShown().text, c.locationLook.text) << c.what;
        EXPECT_EQ(f.copyLookShown().background, c.copyLook.background) << c.what;
        EXPECT_EQ(f.copyLookShown().text, c.copyLook.text) << c.what;
    }
    // The panel shows the last look, letters and background.
    EXPECT_EQ(f.RadioGroup2->palette().color(QPalette::Window), red);
    EXPECT_EQ(f.RadioGroup2->palette().color(QPalette::WindowText), white);
    // The buttons have palettes of their own to check: the text colour must reach them as well as
    // the group around them.
    EXPECT_EQ(f.RadioGroup2->item(0)->palette().color(QPalette::WindowText), white);
}

TEST_F(Locations, WithoutThisComputersNameOnlyTheWorkFolderCounts)
{
    addDocumentOn(1, u"Свой"_s, u"own.doc"_s, u"BUH1"_s);
    addDocumentOn(2, u"С копией"_s, u"copy.doc"_s, u"BUH2"_s);
    writeFile(registrationFolder() + u"own.doc"_s);
    writeFile(workFolder() + u"copy.doc"_s);
    startWithShares(QString());
    TForm1& f = form();
    ASSERT_EQ(f.EditNameComp->text(), QString());
    choose(f.DBGrid4, 0);
    // BUH1 would be this document's own computer if the name were known. Its original is on the
    // disk, yet the panel reports NotFound, as only a working copy counts here.
    EXPECT_EQ(f.documentLocation(), DocumentLocation::Undetermined);
    EXPECT_EQ(f.copyPresence(), CopyPresence::NotFound);
    choose(f.DBGrid4, 1);
    EXPECT_EQ(f.documentLocation(), DocumentLocation::Undetermined);
    EXPECT_EQ(f.copyPresence(), CopyPresence::Present);
    // The current document is registered on BUH2, but the missing name of this computer stops the
    // call before any connection.
    EXPECT_EQ(f.ReachOriginalFolder().failure, OriginalFolder::Failure::ComputerNameUnknown);
}

TEST_F(Locations, AnotherComputersOriginalIsReachedThroughTheDriveLetterAndTheNextMoveDropsIt)
{
    addDocumentOn(1, u"Свой"_s, u"own.doc"_s, u"BUH1"_s);
    addDocumentOn(2, u"Чужой"_s, u"plan.doc"_s, u"buh2"_s);
    startWithShares();
    writeFile(m_shares.path() + u"/BUH2/VELTREG/plan.doc"_s);
    TForm1& f = form();
    // A letter other than Z, which the form uses when a test picks none, shows that the choice in
    // the box is followed.
    f.CBVDisk->setCurrentText(u"Y"_s);
    state().SharePassword = u"share"_s;

    choose(f.DBGrid4, 0);
    // An own document yields the local folder as its prefix, and the chosen letter stays unmapped.
    OriginalFolder folder = f.ReachOriginalFolder();
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(folder.prefix, registrationFolder());
    EXPECT_EQ(m_drives->folderOf(u"Y:"_s), std::nullopt);

    choose(f.DBGrid4, 1);
    folder = f.ReachOriginalFolder();
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(folder.remote, u"\\\\BUH2\\VELTREG"_s);
    EXPECT_EQ(folder.prefix, u"Y:"_s);
    // The prefix and the checked name join to Y:plan.doc, which is found only through the mapping
    // to the BUH2 folder.
    EXPECT_TRUE(fileExistsAt(*originalPath(folder.prefix, *f.CheckedDocumentFileName())));
    EXPECT_EQ(m_drives->remoteOf(u"Y:"_s), u"\\\\BUH2\\VELTREG"_s);

    // The move alone has to end the connection; no command is called in between.
    choose(f.DBGrid4, 0);
    EXPECT_EQ(m_drives->folderOf(u"Y:"_s), std::nullopt) << "the panel disconnects the letter";
    EXPECT_TRUE(prompter.boxes().isEmpty());
}

TEST_F(Locations, AFailedConnectionShowsTheNetworkErrorAndThenRemoteAndDrive)
{
    addDocumentOn(1, u"Недоступный"_s, u"x.doc"_s, u"NOSUCH"_s);
    startWithShares();
    TForm1& f = form();
    prompter.clearRecord();
    // Both boxes are announced before the call that raises them: first the network error, then the
    // form's own line with the remote name and the letter.
    prompter.expectError(u"СЕТЕВАЯ ОШИБКА : НЕ КОРРЕКТНОЕ СЕТЕВОЕ ИМЯ КОМПЬЮТЕРА"_s);
    prompter.expectMessage(u"Error : \\\\NOSUCH\\VELTREG -> Z"_s);
    // The list holds a single document, so it is the current one without a choose.
    EXPECT_EQ(f.ReachOriginalFolder().failure, OriginalFolder::Failure::ConnectionFailed);
    EXPECT_EQ(reporter.errorBeeps, 1);
    EXPECT_EQ(m_drives->folderOf(u"Z:"_s), std::nullopt);
}

TEST_F(Locations, NamesThatWouldLeaveTheirFoldersAreRefusedBeforeAnythingIsTouched)
{
    addDocumentOn(1, u"Путь в имени"_s, u"../velt.db"_s, u"BUH1"_s);
    addDocumentOn(2, u"Компьютер с путём"_s, u"plan.doc"_s, u"BUH2\\..\\..\\ETC"_s);
    addDocumentOn(3, u"Нет места"_s, u"plan.doc"_s, QString());
    startWithShares();
    TForm1& f = form();
    // Connected by hand, so the letter is in use when the first move comes.
    ASSERT_EQ(m_drives->addConnection(u"\\\\BUH2\\VELTREG"_s, QString(), u"Z:"_s), 0);

    choose(f.DBGrid4, 0);
    prompter.expectMessage(badFileNameMessage(u"../velt.db"_s));
    EXPECT_EQ(f.CheckedDocumentFileName(), std::nullopt);

    choose(f.DBGrid4, 1);
    // Connected again because the move just before has dropped the letter. Without this the check
    // below, that the refusal leaves the mapping alone, would have nothing to look at.
    ASSERT_EQ(m_drives->addConnection(u"\\\\BUH2\\VELTREG"_s, QString(), u"Z:"_s), 0);
    prompter.expectMessage(badComputerNameMessage(u"BUH2\\..\\..\\ETC"_s));
    EXPECT_EQ(f.ReachOriginalFolder().failure, OriginalFolder::Failure::BadComputerName);
    EXPECT_EQ(m_drives->remoteOf(u"Z:"_s), u"\\\\BUH2\\VELTREG"_s) << "the letter was left alone";
    // A refused name brings a plain message and not the network error, so no error beep is heard.
    EXPECT_EQ(reporter.errorBeeps, 0);

    choose(f.DBGrid4, 2);
    EXPECT_EQ(f.ReachOriginalFolder().failure, OriginalFolder::Failure::LocationUnknown);
}

} // namespace

namespace {

// The start position is shown before the central computer is read from the system settings: the
// first document of the central computer showed as lying in a foreign folder until the list moved.
TEST_F(Locations, TheFirstDocumentShownAfterTheLoginKnowsTheCentralComputer)
{
    addSection(1, u"Общий"_s);
    addGroup(1, 1, u"Приказы"_s);
    addSubgroup(1, 1, 1, u"Входящие"_s);
    addDocumentOn(1, u"Общий"_s, u"common.doc"_s, u"GLAV"_s);
    setCentralComputer(u"GLAV"_s);
    // Starts directly, not through startWithShares, because the start position must name the
    // document. This computer is BUH2, so a GLAV document can only be Common or Foreign, depending
    // on whether the central name is known.
    startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, u"0001:0001:0001:00001:"_s, u"BUH2"_s);
    TForm1& f = form();
    // Makes sure the central name has arrived. With no choose before the next checks, they see the
    // panel as the start itself left it.
    ASSERT_EQ(f.EditNameGlobalCOMP->text(), u"GLAV"_s);
    EXPECT_EQ(f.documentLocation(), DocumentLocation::Common);
    EXPECT_EQ(f.RadioGroup1->itemIndex(), int(DocumentLocation::Common));
}

} // namespace
