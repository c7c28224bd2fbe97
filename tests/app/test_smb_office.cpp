// An office whose registration folders are shared over SMB: the program reaches the two private
// Samba servers standing for BUH1 and BUH2 through the "smb" share resolver, nothing mounted.

#include "app/deleterules.h"
#include "db/ttable.h"
#include "dialogs/dbcontrols.h"
#include "tests/app/docs_fixture.h"
#include "tests/smb_test_servers.h"
#include "util/__Files.h"
#include "util/__Str.h"
#include "util/drivetable.h"
#include "util/platform.h"
#include "util/smbshareresolver.h"

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

// Takes documents through an office of several computers whose registration folders are SMB
// shares, with fetching, locking, writing back, moving and deleting. The fixture prepares the
// classifier, two users and the server addresses; a test then chooses its computer name, starts
// the program and calls useSmb, after which the commands go through one drive table and one
// resolver. A second program on the same database can play another computer. Outcomes are checked
// in the servers' folders, in the database and in the recorded boxes, and a drive letter left
// connected counts as a failure.
const QString kFirstQuestion = u"Вы желаете ОРИГИНАЛ  уничтожить, а вместо него копию записать ? "_s;
const QString kLastQuestion = u"Последний раз спрашиваю. Заменим ОРИГИНАЛ на КОПИЮ ? "_s;

// The marker for an unreadable file keeps it distinct from one that exists but is empty.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void put(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

// Unlike a fixture that starts the program in SetUp, this one leaves the start to the test,
// because the computer name, the administrator's rights and the central computer differ between
// tests.
class SmbOffice : public DocumentsScenario
{
protected:
    void SetUp() override
    {
        m_servers = smbServersFromEnvironment();
        VELT_REQUIRE_SMB_SERVERS(m_servers);
        DocumentsScenario::SetUp();
        // The base SetUp can skip or fail without stopping this function, so its outcome is
        // checked before the database is filled.
        if (IsSkipped() || HasFatalFailure())
            return;
        addSection(1, u"Общий"_s);
        addGroup(1, 1, u"Приказы"_s);
        addSubgroup(1, 1, 1, u"Входящие"_s);
        addUser(u"Петров"_s, u"pw"_s, 0);
        addUser(u"Сидоров"_s, u"pw"_s, 0);
        // Both servers run on one host and differ only by port; the resolver tells them apart by
        // computer name.
        m_hosts[u"BUH1"_s] = SmbEndpoint{m_servers->host, m_servers->buh1.port};
        m_hosts[u"BUH2"_s] = SmbEndpoint{m_servers->host, m_servers->buh2.port};
        // The share password of the office is the servers' one.
        settings().initialSharePassword = m_servers->password;
    }

    void TearDown() override
    {
        // Order matters: the installation points at m_drives, and the second program works on this
        // fixture's database, so both go before the base is torn down.
        m_network.reset();
        m_other.reset();
        // The folders of BUH1 and BUH2 belong to servers that outlive the test, so files left
        // there are removed by hand. A path whose file was already moved or deleted is harmless,
        // since the result of remove is ignored.
        for (const QString& path : m_cleanup)
            QFile::remove(path);
        if (m_servers)
            DocumentsScenario::TearDown();
    }

    // The start ids match the section, group and subgroup added in SetUp, so the program opens
    // where the documents are. The ADMIN section appears only for the administrator's computer.
    static QByteArray ini(const QString& computer, bool administrator)
    {
        return "[SELF]\r\nNameComp=" + computer.toUtf8() + "\r\n" + (administrator ? "[ADMIN]\r\nIAmAdmin=1\r\n" : "") +
               "[WORK]\r\nCodeTopStart=1\r\nidGrpStart=0001:0001:\r\nidSGrpStart=0001:0001:0001:\r\n";
    }

    // The registration folder of `fixture` is the share of a test server: what it registers, the
    // other computers reach over SMB.
    static void shareRegistrationFolder(AppFixture& fixture, const SmbTestServer& server)
    {
        // VELTREG in the program folder becomes a link into the server's folder. QFile::link does
        // not overwrite, so nothing of that name may exist yet.
        ASSERT_TRUE(QFile::link(server.folder, fixture.programFolder() + u"VELTREG"_s));
    }

    // Every window from now on reaches the shares over SMB.
    void useSmb()
    {
        // A server that a test adds itself, such as GLAV, has to be in m_hosts before this call.
        auto resolver = std::make_unique<SmbShareResolver>(m_servers->user, m_hosts);
        // Kept for the session count and the write observer; the drive table owns the resolver.
        m_resolver = resolver.get();
        m_drives = std::make_unique<DriveTable>(std::move(resolver));
        m_network = std::make_unique<PlatformInstallation>(PlatformServices{&reporter, m_drives.get(), &opener, &sound});
    }

    // Starts a second program on this fixture's database, as another computer and user. In the
    // road test it is called before useSmb, whose resolver then serves both programs.
    AppFixture& startOther(const QString& computer, const QString& user, bool administrator)
    {
        m_other = std::make_unique<AppFixture>();
        // ASSERT macros cannot be used in a function that returns a value, so a failure is only
        // recorded here.
        EXPECT_TRUE(m_other->joinDatabaseOf(*this));
        m_other->writeIni(ini(computer, administrator));
        m_other->startAs(user, u"pw"_s);
        m_other->triggerAction(u"N4"_s);
        // Drops the boxes of the start, so a later count covers just the commands under test.
        m_other->prompter.clearRecord();
        return *m_other;
    }

    QString fileOnShare(const SmbTestServer& server, const QString& stem)
    {
        const QString name = uniqueShareName(stem, u".doc"_s);
        // Noted for removal before the file exists, so a test that breaks off halfway still cleans
        // up.
        m_cleanup << server.folder + u'/' + name;
        return name;
    }

    // A share is connected under a drive letter while a command uses it. Walking A to Z shows that
    // the command has released it again, whichever letter it took.
    bool noLetterConnected() const
    {
        for (char16_t c = u'A'; c <= u'Z'; ++c)
            if (m_drives->isConnected(QString(QChar(c))))
                return false;
        return true;
    }

    static bool select(AppFixture& fixture, int code)
    {
        // The other program may have changed the row in the shared database, so the table is read
        // again before the cursor is placed. A missing document gives false.
        fixture.form().TableDoc->refresh();
        return fixture.form().TableDoc->findKey(MakeDocumentId(1, 1, 1, code));
    }

    std::optional<SmbTestServers> m_servers;
    std::map<QString, SmbEndpoint> m_hosts;
    SmbShareResolver* m_resolver = nullptr;
    std::unique_ptr<DriveTable> m_drives;
    std::unique_ptr<PlatformInstallation> m_network;
    std::unique_ptr<AppFixture> m_other;
    QStringList m_cleanup;
    QTemporaryDir m_userFiles;
};

// Registered on BUH2, fetched and written back under the lock by the administrator's computer ADM,
// moved by BUH2 into the common folder of the central computer BUH1, deleted by ADM.
TEST_F(SmbOffice, ADocumentsRoadThroughTheOffice)
{
    setCentralComputer(u"BUH1"_s);
    shareRegistrationFolder(*this, m_servers->buh2);
    writeIni(ini(u"BUH2"_s, false));
    startAs(u"Петров"_s, u"pw"_s);
    triggerAction(u"N4"_s);
    prompter.clearRecord();
    AppFixture& adm = startOther(u"ADM"_s, u"Сидоров"_s, true);
    useSmb();

    const QString name = fileOnShare(m_servers->buh2, u"План"_s);
    // The move will create the same name on the other server, so that path needs cleaning too.
    m_cleanup << m_servers->buh1.folder + u'/' + name;
    const QString source = m_userFiles.filePath(name);
    put(source, "first version");
    prompter.expectInput(u"Введите N п/п"_s, u"1"_s);
    prompter.expectOpenFile(source);
    triggerAction(u"N14"_s);
    ASSERT_EQ(valueOf(u"LISTDOC"_s, u"CODE"_s, 1, u"NETCOMPREG"_s).toString(), u"BUH2"_s);
    // Read from the server's own folder, not through the program, so it shows what other computers
    // will find.
    ASSERT_EQ(contentOnShare(m_servers->buh2, name), "first version");

    // Fetched on ADM from \\BUH2\VELTREG.
    ASSERT_TRUE(select(adm, 1));
    adm.triggerAction(u"N16"_s);
    const QString copy = adm.programFolder() + u"VELTWORK/"_s + name;
    EXPECT_EQ(contentOf(copy), "first version");
    EXPECT_TRUE(noLetterConnected());

    // Written back under the lock.
    adm.triggerAction(u"N48"_s);
    // The lock is the user's name in NAMEUSEREDIT: N48 sets it and N49 empties it.
    ASSERT_EQ(valueOf(u"LISTDOC"_s, u"CODE"_s, 1, u"NAMEUSEREDIT"_s).toString(), u"Сидоров"_s);
    put(copy, "edited on ADM");
    adm.prompter.expectConfirm(kFirstQuestion, true);
    adm.prompter.expectConfirm(kLastQuestion, true);
    adm.triggerAction(u"N19"_s);
    EXPECT_EQ(contentOnShare(m_servers->buh2, name), "edited on ADM");
    adm.triggerAction(u"N49"_s);
    EXPECT_TRUE(valueOf(u"LISTDOC"_s, u"CODE"_s, 1, u"NAMEUSEREDIT"_s).toString().isEmpty());
    EXPECT_TRUE(noLetterConnected());

    // Moved by BUH2 into the common folder on BUH1.
    ASSERT_TRUE(select(*this, 1));
    prompter.expectConfirm(u"Вы желаете перенести документ в ОБЩУЮ Папку ?"_s, true);
    triggerAction(u"N36"_s);
    EXPECT_EQ(contentOnShare(m_servers->buh1, name), "edited on ADM");
    // The move must leave no second original behind on BUH2.
    EXPECT_FALSE(QFile::exists(m_servers->buh2.folder + u'/' + name));
    EXPECT_EQ(valueOf(u"LISTDOC"_s, u"CODE"_s, 1, u"NETCOMPREG"_s).toString(), u"BUH1"_s);
    EXPECT_TRUE(noLetterConnected());

    // Deleted from the administrator's computer, original and row.
    ASSERT_TRUE(select(adm, 1));
    adm.prompter.expectDeleteRecord(true);
    adm.prompter.expectConfirm(deletetexts::kConfirmDocument, true);
    adm.form().DBNavigator4->click(DBNavigator::Delete);
    EXPECT_TRUE(rowsOf(u"LISTDOC"_s).isEmpty());
    EXPECT_FALSE(QFile::exists(m_servers->buh1.folder + u'/' + name));
    EXPECT_TRUE(noLetterConnected());

    // Only the questions expected: no network error on the way.
    adm.prompter.verifyAllAnswered();
    // Two confirmations for the write-back and two for the deletion make four; another box would
    // mean an unexpected message.
    EXPECT_EQ(adm.prompter.boxes().size(), 4);
    // Letters are connected and released several times along the road, but the session behind them
    // stays open: one for BUH2, one for BUH1.
    EXPECT_EQ(m_resolver->sessionsOpened(), 2) << "one session with each server for the whole road";
}

TEST_F(SmbOffice, AWrongSharePasswordIsToldAndChangesNothing)
{
    // Replaces the valid password from SetUp and has to happen before startAs.
    settings().initialSharePassword = u"not the password"_s;
    const QString name = fileOnShare(m_servers->buh2, u"plan"_s);
    ASSERT_TRUE(placeOnShare(m_servers->buh2, name, "original"));
    addDocument(1, 1, 1, 1, u"План"_s, name, u"BUH2"_s);
    setCentralComputer(u"BUH2"_s);
    // The program runs as BUH1 while the file lies on BUH2, so the fetch has to go over the
    // network.
    writeIni(ini(u"BUH1"_s, false));
    startAs(u"Петров"_s, u"pw"_s);
    triggerAction(u"N4"_s);
    prompter.clearRecord();
    useSmb();
    ASSERT_TRUE(select(*this, 1));
    const QString copy = programFolder() + u"VELTWORK/"_s + name;

    prompter.expectError(u"СЕТЕВАЯ ОШИБКА : НЕ КОРРЕКТНЫЙ ПАРОЛЬ"_s);
    // After the escapes the text reads \\BUH2\VELTREG -> Z, with Z the letter that was to be
    // connected.
    prompter.expectMessage(u"Error : \\\\BUH2\\VELTREG -> Z"_s);
    triggerAction(u"N16"_s);
    prompter.verifyAllAnswered();
    // The failed fetch must not leave an empty or partial working copy.
    EXPECT_FALSE(QFile::exists(copy));

    put(copy, "my copy");
    prompter.expectError(u"СЕТЕВАЯ ОШИБКА : НЕ КОРРЕКТНЫЙ ПАРОЛЬ"_s);
    prompter.expectMessage(u"Error : \\\\BUH2\\VELTREG -> Z"_s);
    // No replacement questions are scripted: the connection fails before the user is asked about
    // overwriting.
    triggerAction(u"N19"_s);
    prompter.verifyAllAnswered();
    EXPECT_EQ(contentOnShare(m_servers->buh2, name), "original");
    EXPECT_EQ(prompter.boxes().value(0).text, u"СЕТЕВАЯ ОШИБКА : НЕ КОРРЕКТНЫЙ ПАРОЛЬ"_s);
    // The password that was tried must not appear in a message shown to the user.
    for (const RecordedBox& box : prompter.boxes())
        EXPECT_FALSE(box.text.contains(u"not the password"_s));
    EXPECT_TRUE(noLetterConnected());
}

TEST_F(SmbOffice, AWriteBackCutOffByTheServerLeavesTheOriginalWhole)
{
    // The test stops its server in the middle of a write, so it uses one of its own and leaves
    // BUH1 and BUH2 running.
    DisposableSmbServer glav(*m_servers);
    ASSERT_TRUE(glav.start());
    m_hosts[u"GLAV"_s] = SmbEndpoint{m_servers->host, glav.port()};
    // Original and new copy differ in both size and letter, 3 MB of 'o' against 8 MB of 'n', so a
    // truncated or mixed file cannot pass for either.
    const QByteArray original(3 * 1024 * 1024, 'o');
    put(glav.share() + u"/plan.doc"_s, original);
    ASSERT_TRUE(handToServer(SmbTestServer{u"GLAV"_s, glav.port(), glav.share(), {}}, glav.share() + u"/plan.doc"_s,
                             0660));
    addDocument(1, 1, 1, 1, u"План"_s, u"plan.doc"_s, u"GLAV"_s);
    setCentralComputer(u"GLAV"_s);
    writeIni(ini(u"BUH1"_s, false));
    startAs(u"Петров"_s, u"pw"_s);
    triggerAction(u"N4"_s);
    prompter.clearRecord();
    useSmb();
    ASSERT_TRUE(select(*this, 1));
    put(programFolder() + u"VELTWORK/plan.doc"_s, QByteArray(8 * 1024 * 1024, 'n'));

    // The server goes after the first megabyte of the new contents has reached it.
    m_resolver->setWriteObserver([&glav](qint64 written) {
        if (written >= 1024 * 1024)
            glav.stop();
    });
    prompter.expectConfirm(kFirstQuestion, true);
    prompter.expectConfirm(kLastQuestion, true);
    prompter.expectError(u"НЕ удачное копирование файла : \"%1\"  !"_s.arg(programFolder() + u"VELTWORK/plan.doc"_s));
    triggerAction(u"N19"_s);
    prompter.verifyAllAnswered();
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes on a failure.
    EXPECT_TRUE(contentOf(glav.share() + u"/plan.doc"_s) == original) << "the original is whole";
    EXPECT_TRUE(noLetterConnected());

    // The server back, the write-back done again: the new copy takes the original's place and
    // nothing of the one cut off is left beside it.
    m_resolver->setWriteObserver({});
    ASSERT_TRUE(glav.restart());
    prompter.expectConfirm(kFirstQuestion, true);
    prompter.expectConfirm(kLastQuestion, true);
    triggerAction(u"N19"_s);
    prompter.verifyAllAnswered();
    EXPECT_TRUE(contentOf(glav.share() + u"/plan.doc"_s) == QByteArray(8 * 1024 * 1024, 'n'));
    // Hidden files are included, so a temporary file of the interrupted copy would be found.
    EXPECT_EQ(QDir(glav.share()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"plan.doc"_s});
    EXPECT_TRUE(noLetterConnected());
}

} // namespace
} // namespace velt_test
