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

#include <QProcess>
#include <QThread>
#include <csignal>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

// The two confirmations that the write-back asks, in this order, before it overwrites the original
// on the share. A test has to queue both; the wrong-password test queues neither, because there
// the connection fails first.
const QString kFirstQuestion = u"Вы желаете ОРИГИНАЛ  уничтожить, а вместо него копию записать ? "_s;
const QString kLastQuestion = u"Последний раз спрашиваю. Заменим ОРИГИНАЛ на КОПИЮ ? "_s;

// Returns the marker "<missing>" when the file cannot be opened, so that a comparison can tell an
// absent file from one that exists but is empty.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Returns void because the ASSERT macros need it. A failed assertion leaves only this function,
// and the calling test goes on with the failure recorded. Truncation keeps the tail of longer,
// older contents from surviving.
void put(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

// The fixture itself plays one computer of the office and m_other, when started, a second one on
// the same database. Tests prepare the database and the ini file first, start the windows next and
// call useSmb last. Documents are then driven through menu actions and checked in three places:
// the LISTDOC row, the server's folder on disk and the local VELTWORK copy.
class SmbOffice : public DocumentsScenario
{
protected:
    void SetUp() override
    {
        m_servers = smbServersFromEnvironment();
        VELT_REQUIRE_SMB_SERVERS(m_servers);
        DocumentsScenario::SetUp();
        // A skip or a fatal failure inside the base SetUp returns only from that function, so it
        // must be asked for here before rows are added.
        if (IsSkipped() || HasFatalFailure())
            return;
        addSection(1, u"Общий"_s);
        addGroup(1, 1, u"Приказы"_s);
        addSubgroup(1, 1, 1, u"Входящие"_s);
        addUser(u"Петров"_s, u"pw"_s, 0);
        addUser(u"Сидоров"_s, u"pw"_s, 0);
        // Both computer names lead to the same host and differ only in the port, since each stands
        // for a Samba server of its own.
        m_hosts[u"BUH1"_s] = SmbEndpoint{m_servers->host, m_servers->buh1.port};
        m_hosts[u"BUH2"_s] = SmbEndpoint{m_servers->host, m_servers->buh2.port};
        // The share password of the office is the servers' one.
        settings().initialSharePassword = m_servers->password;
    }

    void TearDown() override
    {
        // The installed services hold a plain pointer to the drive table, so they go first. The
        // second computer goes before the base fixture, whose database it has joined.
        m_network.reset();
        m_other.reset();
        // Some of these files have already been moved or deleted by the test. QFile::remove then
        // returns false, which is ignored on purpose.
        for (const QString& path : m_cleanup)
            QFile::remove(path);
        // TearDown also runs after a skipped SetUp. With no servers the base SetUp was not
        // reached, so its counterpart must not run either.
        if (m_servers)
            DocumentsScenario::TearDown();
    }

    // The codes under [WORK] are those of the rows that SetUp adds: section 1, group 0001:0001:
    // and subgroup 0001:0001:0001:. Only the administrator's computer gets the [ADMIN] part.
    static QByteArray ini(const QString& computer, bool administrator)
    {
        return "[SELF]\r\nNameComp=" + computer.toUtf8() + "\r\n" + (administrator ? "[ADMIN]\r\nIAmAdmin=1\r\n" : "") +
               "[WORK]\r\nCodeTopStart=1\r\nidGrpStart=0001:0001:\r\nidSGrpStart=0001:0001:0001:\r\n";
    }

    // The registration folder of `fixture` is the share of a test server: what it registers, the
    // other computers reach over SMB.
    static void shareRegistrationFolder(AppFixture& fixture, const SmbTestServer& server)
    {
        // Makes a symbolic link, which fails if the name already exists, so it is made once per
        // program folder. The folder path is expected to end with a slash, as the name is appended
        // directly.
        ASSERT_TRUE(QFile::link(server.folder, fixture.programFolder() + u"VELTREG"_s));
    }

    // Every window from now on reaches the shares over SMB.
    void useSmb()
    {
        // The plain pointer is taken before the move, because the drive table owns the resolver
        // afterwards. It stays valid as long as m_drives does and serves for the session count and
        // the write observer.
        auto resolver = std::make_unique<SmbShareResolver>(m_servers->user, m_hosts);
        m_resolver = resolver.get();
        m_drives = std::make_unique<DriveTable>(std::move(resolver));
        m_network = std::make_unique<PlatformInstallation>(PlatformServices{&reporter, m_drives.get(), &opener, &sound});
    }

    // Starts the second computer on this fixture's database with its own ini file, program folder
    // and prompter. Clearing the record at the end means that later box counts cover only what the
    // test itself provokes. The returned object belongs to m_other, so another call would
    // invalidate the reference.
    AppFixture& startOther(const QString& computer, const QString& user, bool administrator)
    {
        m_other = std::make_unique<AppFixture>();
        EXPECT_TRUE(m_other->joinDatabaseOf(*this));
        m_other->writeIni(ini(computer, administrator));
        m_other->startAs(user, u"pw"_s);
        m_other->triggerAction(u"N4"_s);
        m_other->prompter.clearRecord();
        return *m_other;
    }

    // Only reserves a unique name and books its removal from that server's folder; the file itself
    // is created by the test. A copy that turns up on another server has to be booked separately.
    QString fileOnShare(const SmbTestServer& server, const QString& stem)
    {
        const QString name = uniqueShareName(stem, u".doc"_s);
        m_cleanup << server.folder + u'/' + name;
        return name;
    }

    // Tries A to Z, so a drive letter left connected by an operation is found whichever one it
    // took. Needs useSmb first, as m_drives is null until then.
    bool noLetterConnected() const
    {
        for (char16_t c = u'A'; c <= u'Z'; ++c)
            if (m_drives->isConnected(QString(QChar(c))))
                return false;
        return true;
    }

    // Refreshes before searching, because the other computer may have changed or moved the row
    // through the shared database since this window last read it. The key is always in section 1,
    // group 1, subgroup 1; only the document code varies.
    static bool select(AppFixture& fixture, int code)
    {
        fixture.form().TableDoc->refresh();
        return fixture.form().TableDoc->findKey(MakeDocumentId(1, 1, 1, code));
    }

    std::optional<SmbTestServers> m_servers;
    std::map<QString, SmbEndpoint> m_hosts;
    // Not owned: points into the resolver that m_drives holds.
    SmbShareResolver* m_resolver = nullptr;
    std::unique_ptr<DriveTable> m_drives;
    // Declared after m_drives so that it is destroyed before it even without TearDown.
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
    // The move later creates a file of the same name on BUH1, which fileOnShare has not booked
    // because it was asked for BUH2 only.
    m_cleanup << m_servers->buh1.folder + u'/' + name;
    const QString source = m_userFiles.filePath(name);
    put(source, "first version");
    // The number typed here becomes the document's CODE, which is why the rows below are looked up
    // with code 1.
    prompter.expectInput(u"Введите N п/п"_s, u"1"_s);
    prompter.expectOpenFile(source);
    triggerAction(u"N14"_s);
    ASSERT_EQ(valueOf(u"LISTDOC"_s, u"CODE"_s, 1, u"NETCOMPREG"_s).toString(), u"BUH2"_s);
    ASSERT_EQ(contentOnShare(m_servers->buh2, name), "first version");

    // Fetched on ADM from \\BUH2\VELTREG.
    ASSERT_TRUE(select(adm, 1));
    adm.triggerAction(u"N16"_s);
    const QString copy = adm.programFolder() + u"VELTWORK/"_s + name;
    EXPECT_EQ(contentOf(copy), "first version");
    EXPECT_TRUE(noLetterConnected());

    // Written back under the lock.
    adm.triggerAction(u"N48"_s);
    // The lock is the user's name in NAMEUSEREDIT. It is set before the copy is edited and emptied
    // only after the new contents have reached the share.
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
    // The common folder must receive the contents written back from ADM, not the first version.
    // The row now names BUH1, so the deletion that follows has to reach the other server.
    EXPECT_EQ(contentOnShare(m_servers->buh1, name), "edited on ADM");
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
    // Two confirmations for the write-back and two for the deletion make 4; fetching and locking
    // must add no box.
    EXPECT_EQ(adm.prompter.boxes().size(), 4);
    // BUH2 is needed for the fetch, the write-back and the move, BUH1 for the move and the
    // deletion, so sessions have to be reused for the count to stay at 2.
    EXPECT_EQ(m_resolver->sessionsOpened(), 2) << "one session with each server for the whole road";
}

TEST_F(SmbOffice, AWrongSharePasswordIsToldAndChangesNothing)
{
    // Overrides the right password that SetUp has put there, and must come before the program
    // starts.
    settings().initialSharePassword = u"not the password"_s;
    const QString name = fileOnShare(m_servers->buh2, u"plan"_s);
    ASSERT_TRUE(placeOnShare(m_servers->buh2, name, "original"));
    addDocument(1, 1, 1, 1, u"План"_s, name, u"BUH2"_s);
    setCentralComputer(u"BUH2"_s);
    writeIni(ini(u"BUH1"_s, false));
    startAs(u"Петров"_s, u"pw"_s);
    triggerAction(u"N4"_s);
    prompter.clearRecord();
    useSmb();
    ASSERT_TRUE(select(*this, 1));
    const QString copy = programFolder() + u"VELTWORK/"_s + name;

    // Each attempt produces a pair of boxes: the reason, then the share with the drive letter it
    // was meant for.
    prompter.expectError(u"СЕТЕВАЯ ОШИБКА : НЕ КОРРЕКТНЫЙ ПАРОЛЬ"_s);
    prompter.expectMessage(u"Error : \\\\BUH2\\VELTREG -> Z"_s);
    triggerAction(u"N16"_s);
    prompter.verifyAllAnswered();
    EXPECT_FALSE(QFile::exists(copy));

    // A local copy is laid down by hand, since the failed fetch left none. No confirmations are
    // queued: the password error has to come before the program asks about replacing the original.
    put(copy, "my copy");
    prompter.expectError(u"СЕТЕВАЯ ОШИБКА : НЕ КОРРЕКТНЫЙ ПАРОЛЬ"_s);
    prompter.expectMessage(u"Error : \\\\BUH2\\VELTREG -> Z"_s);
    triggerAction(u"N19"_s);
    prompter.verifyAllAnswered();
    EXPECT_EQ(contentOnShare(m_servers->buh2, name), "original");
    EXPECT_EQ(prompter.boxes().value(0).text, u"СЕТЕВАЯ ОШИБКА : НЕ КОРРЕКТНЫЙ ПАРОЛЬ"_s);
    for (const RecordedBox& box : prompter.boxes())
        EXPECT_FALSE(box.text.contains(u"not the password"_s));
    EXPECT_TRUE(noLetterConnected());
}

// A Samba server of this test alone, which it stops in the middle of a copy.
class DisposableSmbServer
{
public:
    // Keeps a reference only, so the servers' description must outlive this object.
    DisposableSmbServer(const SmbTestServers& servers) : m_servers(servers) {}
    ~DisposableSmbServer() { stop(); }

    bool start()
    {
        if (!m_dir.isValid())
            return false;
        // smbd serves the share as the servers' user, who must reach it.
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        const QString base = m_dir.path();
        m_share = base + u"/share"_s;
        for (const char* sub : {"private", "lock", "state", "cache", "pid", "ncalrpc"})
            QDir().mkpath(base + u'/' + QString::fromLatin1(sub));
        QDir().mkpath(m_share);
        // The new share takes the owner and group of BUH1's folder, so the same Samba user can
        // write to it. Giving a directory to another user needs privileges; without them start
        // returns false.
        const QFileInfo shared(m_servers.buh1.folder);
        if (::chown(QFile::encodeName(m_share).constData(), shared.ownerId(), shared.groupId()) != 0)
            return false;
        ::chmod(QFile::encodeName(m_share).constData(), 0770);
        m_port = freePort();
        QFile conf(base + u"/smb.conf"_s);
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        // The port replaces %1 first; the second call then fills %2, %3 and %4 with the base
        // folder, the share and the user in one pass. The %m in the log file name is not a
        // numbered place and reaches smbd as it stands.
        conf.write(QStringLiteral("[global]\n  workgroup = VELT\n  netbios name = GLAV\n  server role = standalone server\n"
                                  "  interfaces = 127.0.0.1\n  bind interfaces only = yes\n  smb ports = %1\n"
                                  "  disable netbios = yes\n  server min protocol = SMB2\n  map to guest = never\n"
                                  "  passdb backend = tdbsam:%2/private/passdb.tdb\n  private dir = %2/private\n"
                                  "  lock directory = %2/lock\n  state directory = %2/state\n"
                                  "  cache directory = %2/cache\n  pid directory = %2/pid\n  ncalrpc dir = %2/ncalrpc\n"
                                  "  log file = %2/log.%m\n  load printers = no\n  printing = bsd\n"
                                  "  printcap name = /dev/null\n  disable spoolss = yes\n"
                                  "[VELTREG]\n  path = %3\n  read only = no\n  valid users = %4\n  create mask = 0660\n")
                       .arg(m_port)
                       .arg(base, m_share, m_servers.user)
                       .toUtf8());
        conf.close();
        QProcess passwd;
        // With -s the password is read from standard input, where it is expected twice, hence the
        // two equal lines. Closing the channel marks the end of the input.
        passwd.start(u"smbpasswd"_s, {u"-c"_s, conf.fileName(), u"-s"_s, u"-a"_s, m_servers.user});
        passwd.write((m_servers.password + u'\n' + m_servers.password + u'\n').toUtf8());
        passwd.closeWriteChannel();
        if (!passwd.waitForFinished(30000) || passwd.exitCode() != 0)
            return false;
        // Its own process group, so that stopping it takes the child serving the connection too.
        m_server.setProgram(u"setsid"_s);
        m_server.setArguments({u"smbd"_s, u"--foreground"_s, u"--debug-stdout"_s, u"--no-process-group"_s, u"-s"_s,
                               conf.fileName()});
        m_server.setStandardOutputFile(base + u"/smbd.log"_s);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start();
        if (!m_server.waitForStarted())
            return false;
        // Started does not yet mean accepting connections, so the port is polled up to 200 times
        // at 25 ms, about 5 seconds in all.
        for (int i = 0; i < 200; ++i) {
            if (listening())
                return true;
            QThread::msleep(25);
        }
        return false;
    }

    // SIGKILL to the whole group: the server goes as a machine that is switched off would.
    void stop()
    {
        // Makes repeated calls harmless: the write observer may call this more than once, and the
        // destructor calls it again.
        if (m_server.state() == QProcess::NotRunning)
            return;
        // Read before waiting, because QProcess forgets the id once the process has ended. As
        // setsid made the process a group leader, its id is also the group's, and the minus sign
        // addresses the whole group.
        const pid_t group = pid_t(m_server.processId());
        ::kill(-group, SIGKILL);
        m_server.waitForFinished(10000);
        QFile pid(m_dir.path() + u"/pid/samba-dcerpcd.pid"_s);
        if (pid.open(QIODevice::ReadOnly)) {
            // Unreadable text converts to 0, and kill with 0 would signal the test's own process
            // group, so only a positive id is used.
            const pid_t dcerpcd = pid_t(pid.readAll().trimmed().toInt());
            if (dcerpcd > 0)
                ::kill(dcerpcd, SIGKILL);
        }
    }

    int port() const { return m_port; }
    QString share() const { return m_share; }

private:
    static int freePort()
    {
        // Binding to port 0 lets the system choose a free port, which getsockname then reads back.
        // The socket is closed before smbd takes the port; 0 is returned on failure.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }
    bool listening() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(m_port));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    const SmbTestServers& m_servers;
    QTemporaryDir m_dir;
    QString m_share;
    int m_port = 0;
    QProcess m_server;
};

TEST_F(SmbOffice, AWriteBackCutOffByTheServerLeavesTheOriginalWhole)
{
    DisposableSmbServer glav(*m_servers);
    ASSERT_TRUE(glav.start());
    m_hosts[u"GLAV"_s] = SmbEndpoint{m_servers->host, glav.port()};
    // The old and new contents differ in both size and byte, 3 MB of 'o' against 8 MB of 'n', so a
    // partly overwritten original could not pass for a whole one.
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
        // The cut comes at 1 MB of 8, well inside the copy. Later calls find the server stopped
        // and return at once.
        if (written >= 1024 * 1024)
            glav.stop();
    });
    prompter.expectConfirm(kFirstQuestion, true);
    prompter.expectConfirm(kLastQuestion, true);
    prompter.expectError(u"НЕ удачное копирование файла : \"%1\"  !"_s.arg(programFolder() + u"VELTWORK/plan.doc"_s));
    triggerAction(u"N19"_s);
    prompter.verifyAllAnswered();
    // Read straight from the folder, as the server is gone. Comparing inside EXPECT_TRUE keeps a
    // failure from printing megabytes.
    EXPECT_TRUE(contentOf(glav.share() + u"/plan.doc"_s) == original) << "the original is whole";
    EXPECT_TRUE(noLetterConnected());
}

} // namespace
} // namespace velt_test
