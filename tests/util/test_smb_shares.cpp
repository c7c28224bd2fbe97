/*
 * Tests work with SMB shares, from building addresses and reading the host map to copying and
 * deleting files on real servers. The fixture takes two Samba servers from the environment and
 * gives an SmbShareResolver to a DriveTable, which is installed as a platform service.
 * ConnectNetworkDrive then ties a letter to a share, and the file routines accept paths such as
 * Z:plan.doc from there on. Tests may run side by side on the same shares, so names are made
 * unique, and what is placed there is removed through the servers' folders on disk.
 */
#include "platform_fixture.h"
#include "tests/smb_test_servers.h"
#include "util/__Files.h"
#include "util/__Net.h"
#include "util/drivetable.h"
#include "util/installsettings.h"
#include "util/platform.h"
#include "util/shareaccess.h"
#include "util/smbshareresolver.h"
#include "util/smburl.h"

#include <QRandomGenerator>
#include <algorithm>
#include <QTimeZone>
#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <sys/socket.h>
#include <netinet/in.h>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

// smbUrl returns an empty string for parts it refuses, so a caller must check the result before
// using it. Port 0 in an endpoint means that none was given, and the address then has none.
TEST(SmbUrl, EveryPartIsEncodedAndNoNameChangesTheAddress)
{
    const SmbEndpoint local{u"127.0.0.1"_s, 44139};
    const SmbEndpoint buh2{u"BUH2"_s, 0};
    struct Case
    {
        SmbEndpoint endpoint;
        QString share;
        QString path;
        QString url;
    };
    // Names are encoded byte by byte in UTF-8, so "a b#1" becomes a%20b%231; a bare # or ? would
    // end the path early. A slash in the path stays a separator, while one in the share name is
    // refused. An IPv6 host is put in brackets, as its colons could otherwise be read as the start
    // of a port.
    const Case cases[] = {
        {buh2, u"VELTREG"_s, u""_s, u"smb://BUH2/VELTREG/"_s},
        {local, u"VELTREG"_s, u"plan.doc"_s, u"smb://127.0.0.1:44139/VELTREG/plan.doc"_s},
        {buh2, u"VELTREG"_s, u"sub/plan.doc"_s, u"smb://BUH2/VELTREG/sub/plan.doc"_s},
        {buh2, u"VELTREG"_s, u"a b#1?x=y;z@w%.doc"_s, u"smb://BUH2/VELTREG/a%20b%231%3Fx%3Dy%3Bz%40w%25.doc"_s},
        {buh2, u"VELTREG"_s, u"Отчёт.doc"_s, u"smb://BUH2/VELTREG/%D0%9E%D1%82%D1%87%D1%91%D1%82.doc"_s},
        {buh2, u"VELT REG"_s, u""_s, u"smb://BUH2/VELT%20REG/"_s},
        {SmbEndpoint{u"БУХ2"_s, 0}, u"VELTREG"_s, u""_s, u"smb://%D0%91%D0%A3%D0%A52/VELTREG/"_s},
        {SmbEndpoint{u"fe80::1"_s, 445}, u"VELTREG"_s, u"x"_s, u"smb://[fe80::1]:445/VELTREG/x"_s},
        // Refused: nothing that could climb out of the share or name another server.
        {buh2, u"VELTREG"_s, u"../x"_s, QString()},
        {buh2, u"VELTREG"_s, u"a//b"_s, QString()},
        {buh2, u"VELTREG"_s, u"a\\b"_s, QString()},
        {buh2, u"VEL/TREG"_s, u""_s, QString()},
        {buh2, u""_s, u""_s, QString()},
        {SmbEndpoint{u"user:pw@evil"_s, 0}, u"VELTREG"_s, u""_s, QString()},
        {SmbEndpoint{u"evil/x"_s, 0}, u"VELTREG"_s, u""_s, QString()},
        {SmbEndpoint{u""_s, 0}, u"VELTREG"_s, u""_s, QString()},
        {SmbEndpoint{u"BUH2"_s, 70000}, u"VELTREG"_s, u""_s, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(smbUrl(c.endpoint, c.share, c.path), c.url) << c.endpoint.host.toStdString() << " "
                                                                 << c.path.toStdString();
}

TEST(SmbUrl, HostMapEntries)
{
    struct Case
    {
        QString text;
        std::optional<SmbEndpoint> endpoint;
    };
    // A text without a port gives port 0. A written port must be plain digits from 1 to 65535, so
    // host:0, host:65536 and host:+44 are refused. Blanks around the text are dropped, but one
    // inside is an error. Without brackets fe80::1 is taken whole as the address, and brackets
    // must hold an IPv6 address, so [host]:445 is refused.
    const Case cases[] = {
        {u"192.168.1.12"_s, SmbEndpoint{u"192.168.1.12"_s, 0}},
        {u" 127.0.0.1:44139 "_s, SmbEndpoint{u"127.0.0.1"_s, 44139}},
        {u"buh2.office.lan"_s, SmbEndpoint{u"buh2.office.lan"_s, 0}},
        {u"[fe80::1]:445"_s, SmbEndpoint{u"fe80::1"_s, 445}},
        {u"fe80::1"_s, SmbEndpoint{u"fe80::1"_s, 0}},
        {u""_s, std::nullopt},
        {u"host:"_s, std::nullopt},
        {u"host:0"_s, std::nullopt},
        {u"host:65536"_s, std::nullopt},
        {u"host:+44"_s, std::nullopt},
        {u"user@host"_s, std::nullopt},
        {u"host/share"_s, std::nullopt},
        {u"host name"_s, std::nullopt},
        {u"host?x"_s, std::nullopt},
        {u"[fe80::1"_s, std::nullopt},
        {u"[host]:445"_s, std::nullopt},
        {u"fe80::zz"_s, std::nullopt},
        // Found by fuzzing: the address check read the text only up to a NUL, so whatever
        // followed it (a "@", another server) passed as part of an IPv6 address.
        {u"[fe::"_s + QChar(0) + u"@evil]"_s, std::nullopt},
        {u"fe::"_s + QChar(0) + u"x"_s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseSmbEndpoint(c.text), c.endpoint) << c.text.toStdString();
}

TEST(SmbUrl, ErrnoBecomesTheWindowsCodeTheUserIsToldOf)
{
    struct Case
    {
        int error;
        SmbStage stage;
        SystemErrorCode code;
    };
    // The stage decides what the same errno means. EACCES is a wrong password while connecting but
    // a denied file later, and ENOENT is an unknown share name first and a missing file later. A
    // lost or refused connection reads the same at both stages.
    const Case cases[] = {
        {0, SmbStage::Connect, kErrorSuccess},
        {EACCES, SmbStage::Connect, kErrorInvalidPassword},
        {EPERM, SmbStage::Connect, kErrorInvalidPassword},
        {ENOENT, SmbStage::Connect, kErrorBadNetName},
        {EINVAL, SmbStage::Connect, kErrorBadNetName},
        {ECONNREFUSED, SmbStage::Connect, kErrorNotConnected},
        {EHOSTUNREACH, SmbStage::Connect, kErrorNotConnected},
        {ETIMEDOUT, SmbStage::Connect, kErrorNotConnected},
        {ENOMEM, SmbStage::Connect, kErrorNotEnoughMemory},
        {EIO, SmbStage::Connect, kErrorUnexpNetErr},
        {EACCES, SmbStage::File, kErrorAccessDenied},
        {EROFS, SmbStage::File, kErrorAccessDenied},
        {ENOENT, SmbStage::File, kErrorFileNotFound},
        {ECONNRESET, SmbStage::File, kErrorNotConnected},
        {EIO, SmbStage::File, kErrorUnexpNetErr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(windowsCodeOfSmbErrno(c.error, c.stage), c.code) << c.error;
}

TEST(SmbSettings, UserAndHostMapAreReadAndWrittenBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"velt.conf"_s);
    writeFile(path, "[shares]\nresolver = smb\nuser = OFFICE\\buh\n[hosts]\nbuh2 = 127.0.0.1:44139\nГЛАВ = 192.168.1.12\n");
    // The loader refuses a settings file that is open to group or others, so the mode is narrowed
    // before the load.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    const SettingsLoad load = loadInstallationSettings(path, dir.path());
    ASSERT_TRUE(load.ok) << load.error.toStdString();
    EXPECT_EQ(load.settings.shareResolver, u"smb"_s);
    EXPECT_EQ(load.settings.shareUser, u"OFFICE\\buh"_s);
    EXPECT_EQ(load.settings.dbUser, QString()) << "[shares] user is not the database's user";
    // Computer names are upper-cased on reading, so buh2 is found as BUH2. The entry without a
    // port gets port 0.
    const std::map<QString, SmbEndpoint> hosts{{u"BUH2"_s, {u"127.0.0.1"_s, 44139}},
                                               {u"ГЛАВ"_s, {u"192.168.1.12"_s, 0}}};
    EXPECT_EQ(load.settings.shareHosts, hosts);

    QString error;
    ASSERT_TRUE(saveInstallationSettings(path, load.settings, &error)) << error.toStdString();
    const SettingsLoad again = loadInstallationSettings(path, dir.path());
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_EQ(again.settings.shareUser, load.settings.shareUser);
    EXPECT_EQ(again.settings.shareHosts, hosts);

    // The third text gives one computer twice, since a and b belong to names that differ in case
    // alone. The fourth has a slash in the computer name.
    for (const QByteArray& bad : {QByteArray("[hosts]\nBUH2 = user@host\n"), QByteArray("[hosts]\nBUH2 = host:0\n"),
                                  QByteArray("[hosts]\nBUH2 = a\nbuh2 = b\n"), QByteArray("[hosts]\nA/B = host\n")}) {
        writeFile(path, bad);
        const SettingsLoad refused = loadInstallationSettings(path, dir.path());
        EXPECT_FALSE(refused.ok) << bad.toStdString();
        // The section in the error shows that the host entry was the cause, and not the mode of
        // the file.
        EXPECT_TRUE(refused.error.contains(u"[hosts]"_s)) << refused.error.toStdString();
    }
}

int refusedPort()
{
    // A port that was free a moment ago: nothing listens there.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 in the zeroed address, which asks the system to pick a free one;
    // getsockname then tells which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    // If either call fails the result is 0, which an endpoint understands as no port given.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The two Samba servers as computers BUH1 and BUH2 of the host map, behind the drive table.
class SmbSharesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_servers = smbServersFromEnvironment();
        // The lines below use m_servers without a further check, so SetUp must not go on past this
        // point when there are no servers.
        VELT_REQUIRE_SMB_SERVERS(m_servers);
        ASSERT_TRUE(m_local.isValid());
        std::map<QString, SmbEndpoint> hosts;
        // Both computers have the same host address and differ by port, so the host map alone
        // tells them apart.
        hosts[u"BUH1"_s] = SmbEndpoint{m_servers->host, m_servers->buh1.port};
        hosts[u"BUH2"_s] = SmbEndpoint{m_servers->host, m_servers->buh2.port};
        hosts[u"DOWN"_s] = SmbEndpoint{m_servers->host, refusedPort()};
        auto resolver = std::make_unique<SmbShareResolver>(m_servers->user, hosts);
        // The pointer is taken before ownership moves into the drive table on the next line;
        // afterwards the unique_ptr is empty.
        m_resolver = resolver.get();
        m_drives = std::make_unique<DriveTable>(std::move(resolver));
        m_install =
            std::make_unique<PlatformInstallation>(PlatformServices{&m_reporter, m_drives.get(), nullptr, nullptr});
    }

    // This runs even after a test stopped at a failed ASSERT. The files are removed on the
    // servers' disk and not over SMB, so no connected letter is needed, and a path that was never
    // created does no harm.
    void TearDown() override
    {
        for (const QString& path : m_cleanup)
            QFile::remove(path);
        for (const QString& path : m_cleanupFolders)
            QDir(path).removeRecursively();
    }

    SystemErrorCode connect(const QString& computer, const QString& password)
    {
        // The share is given as \\BUH1\VELTREG and the letter without a colon. The user name is
        // not passed here: the resolver got it in SetUp.
        return ConnectNetworkDrive(u"\\\\"_s + computer + u"\\VELTREG"_s, password, u"Z"_s);
    }
    SystemErrorCode connect(const QString& computer) { return connect(computer, m_servers->password); }

    // A name of BUH1's share that this test alone uses, removed from the disk afterwards.
    QString shareName(const QString& stem, const QString& suffix = u".doc"_s)
    {
        const QString name = uniqueShareName(stem, suffix);
        // The name is queued before a file exists under it, so a test that stops half-way is
        // cleaned up too.
        m_cleanup << m_servers->buh1.folder + u'/' + name;
        return name;
    }
    QString localPath(const QString& name) const { return m_local.filePath(name); }

    std::optional<SmbTestServers> m_servers;
    QTemporaryDir m_local;
    RecordingReporter m_reporter;
    // Does not own the resolver, which belongs to m_drives. It lets tests count sessions and set
    // the idle limit.
    SmbShareResolver* m_resolver = nullptr;
    std::unique_ptr<DriveTable> m_drives;
    // Declared after the reporter and the drive table it points to: members are destroyed in
    // reverse order, so the installation goes first.
    std::unique_ptr<PlatformInstallation> m_install;
    QStringList m_cleanup;
    QStringList m_cleanupFolders;
};

TEST_F(SmbSharesTest, ConnectionFailuresComeBackAsTheWindowsCodes)
{
    EXPECT_EQ(connect(u"BUH1"_s, u"wrong"_s), kErrorInvalidPassword);
    // A refused connection leaves the letter unassigned.
    EXPECT_FALSE(m_drives->isConnected(u"Z"_s));
    EXPECT_EQ(ConnectNetworkDrive(u"\\\\BUH1\\NOSHARE"_s, m_servers->password, u"Z"_s), kErrorBadNetName);
    // DOWN leads to a port where nothing listens, so the connection is refused at once.
    EXPECT_EQ(connect(u"DOWN"_s), kErrorNotConnected);
    // This computer is not in the host map, and names under .invalid are reserved so that they do
    // not resolve. The user is told that the network name is bad, not that the server is down.
    EXPECT_EQ(connect(u"NOSUCHCOMPUTER.INVALID"_s), kErrorBadNetName);
    EXPECT_FALSE(m_drives->isConnected(u"Z"_s));

    // A wrong password stays wrong after a good one: the kept session does not let it in.
    ASSERT_EQ(connect(u"BUH1"_s), kErrorSuccess);
    // This frees the letter, while the session with the server is kept behind it.
    EXPECT_EQ(DisconnectNetworkDrive(u"Z"_s), kErrorSuccess);
    EXPECT_EQ(connect(u"BUH1"_s, m_servers->password + u"x"_s), kErrorInvalidPassword);
    // Z is not connected after the refusal, so a path on it counts as a missing file and not as an
    // error.
    EXPECT_FALSE(fileExistsAt(u"Z:"_s + shareName(u"any"_s)));

    // The worded box of the system, and no password in it.
    m_reporter.events.clear();
    EXPECT_FALSE(ConnectNetworkDriveReporting(true, u"\\\\BUH1\\VELTREG"_s, u"wrong-secret"_s, u"Z"_s));
    // The whole list is compared, so neither a further event nor the password could slip in.
    EXPECT_EQ(m_reporter.events, (QStringList{u"errorBeep"_s, u"box:СЕТЕВАЯ ОШИБКА : НЕ КОРРЕКТНЫЙ ПАРОЛЬ"_s}));
}

TEST_F(SmbSharesTest, TheServerSessionOutlivesADisconnectOfTheLetter)
{
    // Even rounds connect BUH1 and odd ones BUH2. If disconnecting the letter closed the session,
    // the count below would be 10 and not 2.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(connect(i % 2 == 0 ? u"BUH1"_s : u"BUH2"_s), kErrorSuccess) << i;
        DisconnectNetworkDrive(u"Z"_s);
    }
    EXPECT_EQ(m_resolver->sessionsOpened(), 2) << "one session per server";

    // Each server is its own: BUH2's share is not BUH1's, though both are 127.0.0.1.
    const QString name = uniqueShareName(u"which"_s, u".txt"_s);
    // shareName would queue the file in BUH1's folder, so the path on BUH2 is queued by hand.
    m_cleanup << m_servers->buh2.folder + u'/' + name;
    ASSERT_TRUE(placeOnShare(m_servers->buh2, name, "on BUH2"));
    // If sessions were kept by host address without the port, this letter would lead to BUH2 and
    // the file would be found.
    ASSERT_EQ(connect(u"BUH1"_s), kErrorSuccess);
    EXPECT_FALSE(fileExistsAt(u"Z:"_s + name));
    // Z still leads to BUH1 here; connecting it again moves it to the other share without a
    // disconnect in between.
    ASSERT_EQ(connect(u"BUH2"_s), kErrorSuccess);
    EXPECT_TRUE(fileExistsAt(u"Z:"_s + name));
    EXPECT_EQ(m_resolver->sessionsOpened(), 2);
}

TEST_F(SmbSharesTest, AnIdleSessionClosesWhenAnotherServerIsConnected)
{
    // With a limit of zero a session is past it as soon as a little time has gone by, and the
    // sleeps below provide that time.
    m_resolver->setIdleLimit(std::chrono::seconds(0));
    ASSERT_EQ(connect(u"BUH1"_s), kErrorSuccess);
    ASSERT_EQ(connect(u"BUH1"_s), kErrorSuccess);
    EXPECT_EQ(m_resolver->sessionsOpened(), 1) << "the same server again, however idle";
    DisconnectNetworkDrive(u"Z"_s);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The count goes 1 for BUH1, 2 for BUH2, whose connection also closes BUH1's unused session,
    // and 3 when Y needs BUH1 again.
    ASSERT_EQ(connect(u"BUH2"_s), kErrorSuccess);
    ASSERT_EQ(ConnectNetworkDrive(u"\\\\BUH1\\VELTREG"_s, m_servers->password, u"Y"_s), kErrorSuccess);
    EXPECT_EQ(m_resolver->sessionsOpened(), 3) << "BUH1's idle session was closed and is opened anew";
    // A session that a connected letter uses stays, idle or not.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Z still uses BUH2's session and Y uses BUH1's, so X and W find both open although the limit
    // has passed.
    ASSERT_EQ(ConnectNetworkDrive(u"\\\\BUH2\\VELTREG"_s, m_servers->password, u"X"_s), kErrorSuccess);
    ASSERT_EQ(ConnectNetworkDrive(u"\\\\BUH1\\VELTREG"_s, m_servers->password, u"W"_s), kErrorSuccess);
    EXPECT_EQ(m_resolver->sessionsOpened(), 3) << "Y: kept BUH1's session";
    for (const char* letter : {"W", "X", "Y"})
        DisconnectNetworkDrive(QString::fromLatin1(letter));
}

TEST_F(SmbSharesTest, FileRoutinesWorkOnDrivePathsOfTheShare)
{
    // A folder of its own, so that the look for leftover unnamed copies below sees this test's
    // copies only, not those of tests running beside it on the same share.
    const QString folder = uniqueShareName(u"routines"_s);
    const QString onDisk = m_servers->buh1.folder + u'/' + folder;
    m_cleanupFolders << onDisk;
    ASSERT_TRUE(QDir().mkpath(onDisk));
    // The folder was made by the test's own process, so it has to be handed to the server before
    // anything can be written there over SMB.
    ASSERT_TRUE(handToServer(m_servers->buh1, onDisk, 0770));
    ASSERT_EQ(connect(u"BUH1"_s), kErrorSuccess);
    const QString name = folder + u"/plan.doc"_s;
    const QString remote = u"Z:"_s + name;
    writeFile(localPath(u"plan.doc"_s), "first version");
    // A date in the past cannot be mistaken for the time of the copying, and whole seconds survive
    // a file system that keeps no fractions.
    const QDateTime written = QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30), QTimeZone::utc());
    {
        QFile file(localPath(u"plan.doc"_s));
        // setFileTime works on an open file. The inner block closes it before the copy starts.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    }

    EXPECT_FALSE(fileExistsAt(remote));
    // The last argument true means that an existing destination makes the copy fail; here there is
    // none yet.
    ASSERT_TRUE(CopyFileChecked(localPath(u"plan.doc"_s), remote, true));
    EXPECT_TRUE(fileExistsAt(remote));
    // The content is read from the server's disk, so a fault shared by velt's own reading and
    // writing would not go unnoticed.
    EXPECT_EQ(contentOnShare(m_servers->buh1, name), "first version");
    EXPECT_EQ(QFileInfo(m_servers->buh1.folder + u'/' + name).lastModified().toUTC(), written)
        << "the time of last writing is kept";

    writeFile(localPath(u"other.doc"_s), "second version");
    EXPECT_FALSE(CopyFileChecked(localPath(u"other.doc"_s), remote, true)) << "fail if exists";
    EXPECT_EQ(contentOnShare(m_servers->buh1, name), "first version");
    ASSERT_TRUE(CopyFileChecked(localPath(u"other.doc"_s), remote, false));
    EXPECT_EQ(contentOnShare(m_servers->buh1, name), "second version");

    ASSERT_TRUE(CopyFileChecked(remote, localPath(u"fetched.doc"_s), false));
    EXPECT_EQ(readFile(localPath(u"fetched.doc"_s)), "second version");
    EXPECT_FALSE(CopyFileChecked(remote, localPath(u"fetched.doc"_s), true));
    // The letter z and the upper-cased name still mean the same file, as names on the share are
    // compared without regard to case. The copy has to notice this before it opens the destination
    // for writing.
    EXPECT_FALSE(CopyFileChecked(remote, u"z:"_s + name.toUpper(), false)) << "onto itself";
    EXPECT_FALSE(CopyFileChecked(u"Z:"_s + shareName(u"missing"_s), localPath(u"x.doc"_s), false));
    // A failed copy must not leave an empty destination behind.
    EXPECT_FALSE(QFile::exists(localPath(u"x.doc"_s)));

    EXPECT_FALSE(DeleteFileChecked(u"Z:"_s + shareName(u"missing"_s)));
    // A bare letter names the top of the share, which is not a file to delete.
    EXPECT_FALSE(DeleteFileChecked(u"Z:"_s));
    ASSERT_TRUE(DeleteFileChecked(remote));
    EXPECT_FALSE(fileExistsAt(remote));
    EXPECT_FALSE(QFile::exists(m_servers->buh1.folder + u'/' + name));

    // plan.doc has just been deleted, so whatever is still listed would come from a copy.
    EXPECT_EQ(entriesOf(onDisk), QStringList()) << "no unnamed copy is left behind";
}

TEST_F(SmbSharesTest, ReadOnlyFilesAreNeitherReplacedNorDeleted)
{
    SmbClientTool smbclient(*m_servers, m_servers->buh1);
    const QString name = shareName(u"readonly"_s);
    ASSERT_TRUE(placeOnShare(m_servers->buh1, name, "kept"));
    // smbclient sets the DOS read-only attribute, which the server keeps for its clients, and not
    // a Unix file mode.
    ASSERT_TRUE(smbclient.run(u"setmode \"%1\" +r"_s.arg(name)));
    ASSERT_EQ(connect(u"BUH1"_s), kErrorSuccess);

    EXPECT_TRUE(isReadOnlyFile(u"Z:"_s + name));
    writeFile(localPath(u"new.doc"_s), "new");
    // Allowing an existing file to be replaced does not extend to a read-only one.
    EXPECT_FALSE(CopyFileChecked(localPath(u"new.doc"_s), u"Z:"_s + name, false));
    EXPECT_FALSE(DeleteFileChecked(u"Z:"_s + name));
    EXPECT_EQ(contentOnShare(m_servers->buh1, name), "kept");
    // Taking the attribute off again shows that it is asked for anew and not remembered from the
    // first call.
    ASSERT_TRUE(smbclient.run(u"setmode \"%1\" -r"_s.arg(name)));
    EXPECT_FALSE(isReadOnlyFile(u"Z:"_s + name));
}

TEST_F(SmbSharesTest, DeleteFilesByMaskOnAFolderOfTheShare)
{
    const QString folder = uniqueShareName(u"work"_s);
    const QString onDisk = m_servers->buh1.folder + u'/' + folder;
    m_cleanupFolders << onDisk;
    ASSERT_TRUE(QDir().mkpath(onDisk));
    ASSERT_TRUE(handToServer(m_servers->buh1, onDisk, 0770));
    for (const char* name : {"a.doc", "b.DOC", "c.txt", "ro.doc"})
        ASSERT_TRUE(placeOnShare(m_servers->buh1, folder + u'/' + QString::fromLatin1(name), "x"));
    SmbClientTool smbclient(*m_servers, m_servers->buh1);
    ASSERT_TRUE(smbclient.run(u"setmode \"%1/ro.doc\" +r"_s.arg(folder)));
    ASSERT_EQ(connect(u"BUH1"_s), kErrorSuccess);

    // The mask matches a.doc and b.DOC alike, as case does not count. ro.doc matches too but is
    // read-only, so it stays and is not counted: 2.
    EXPECT_EQ(DeleteFilesByMask(u"Z:"_s + folder + u"/*.doc"_s), 2);
    EXPECT_EQ(entriesOf(onDisk), (QStringList{u"c.txt"_s, u"ro.doc"_s}));
    // c.txt and ro.doc are left and both match. One goes, so the result is 1, and the next call
    // finds nothing it can delete and gives 0.
    EXPECT_EQ(DeleteFilesByMask(u"Z:"_s + folder + u"/*.*"_s), 1);
    EXPECT_EQ(DeleteFilesByMask(u"Z:"_s + folder + u"/*.*"_s), 0);
}

TEST_F(SmbSharesTest, AFileTheServerDeniesGivesAccessDenied)
{
    const QString name = shareName(u"denied"_s);
    // With 0 as the last argument the server cannot open the file for its user, so connecting
    // works and the failure comes from the reading.
    ASSERT_TRUE(placeOnShare(m_servers->buh1, name, "secret", 0));
    ASSERT_EQ(connect(u"BUH1"_s), kErrorSuccess);
    EXPECT_FALSE(CopyFileChecked(u"Z:"_s + name, localPath(u"copy.doc"_s), false));
    // CopyFileChecked tells that the copy failed; the reason is kept by the access object of the
    // letter.
    EXPECT_EQ(m_drives->accessOf(u"Z"_s)->lastError(), kErrorAccessDenied);
    EXPECT_FALSE(QFile::exists(localPath(u"copy.doc"_s)));
}

TEST_F(SmbSharesTest, WhatVeltWritesSmbclientReadsAndTheOtherWayRound)
{
    // The 17 bytes over 3 MiB make the last piece a short one. The fixed seed gives the same
    // content on each run.
    QByteArray content(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    QRandomGenerator generator(13);
    for (char& c : content)
        c = char(generator.bounded(256));
    // Names that an address must carry as they are: blanks, Cyrillic, "#", "%".
    const QString written = shareName(u"Отчёт №1 #a%b"_s);
    writeFile(localPath(u"report.doc"_s), content);
    ASSERT_EQ(connect(u"BUH1"_s), kErrorSuccess);
    ASSERT_TRUE(CopyFileChecked(localPath(u"report.doc"_s), u"Z:"_s + written, false));

    SmbClientTool smbclient(*m_servers, m_servers->buh1);
    const std::optional<QByteArray> got = smbclient.get(written);
    ASSERT_TRUE(got.has_value());
    // Comparing inside EXPECT_TRUE keeps megabytes of binary content out of the output when it
    // fails; EXPECT_EQ would print both sides.
    EXPECT_TRUE(*got == content) << "smbclient reads back byte for byte what velt wrote";

    const QString put = shareName(u"от smbclient"_s);
    // One changed byte sets this content apart from the file written before, so fetching that one
    // by mistake would show.
    content[0] = 'X';
    ASSERT_TRUE(smbclient.put(content, put));
    ASSERT_TRUE(CopyFileChecked(u"Z:"_s + put, localPath(u"fetched.doc"_s), false));
    EXPECT_TRUE(readFile(localPath(u"fetched.doc"_s)) == content) << "velt fetches what smbclient put";
}

// A file of many pieces is fetched with the next piece read while the last is written: it comes
// out whole, and a write that fails half-way (the disk full) leaves the old copy as it was.
TEST_F(SmbSharesTest, ALargeFileIsFetchedWholeAndAFailedWriteLeavesTheOldCopy)
{
    QByteArray content(36 * 1024 * 1024 + 17, Qt::Uninitialized);
    QRandomGenerator generator(29);
    // Whole 32-bit numbers are filled in: the size divided by 4 rounds down, so the one byte over
    // keeps the value it had. That does no harm, as the same buffer is both sent and compared.
    generator.fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
    const QString name = shareName(u"large"_s, u".bin"_s);
    ASSERT_TRUE(placeOnShare(m_servers->buh1, name, content));
    ASSERT_EQ(connect(u"BUH1"_s), kErrorSuccess);

    // The old file is there so that this copy has to replace something, as the failing one below
    // must not.
    writeFile(localPath(u"copy.bin"_s), "old copy");
    ASSERT_TRUE(CopyFileChecked(u"Z:"_s + name, localPath(u"copy.bin"_s), false));
    EXPECT_TRUE(readFile(localPath(u"copy.bin"_s)) == content);

    writeFile(localPath(u"copy.bin"_s), "old copy");
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error, as it would on a full disk.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 10 MiB is less than the 36 MiB of the file, so the write fails after a good part has gone
    // through. Just the soft limit is lowered, which lets it be raised again afterwards.
    small.rlim_cur = 10 * 1024 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The result is kept and checked later, because the limit holds for the whole process and must
    // be lifted before anything else writes.
    const bool copied = CopyFileChecked(u"Z:"_s + name, localPath(u"copy.bin"_s), false);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(copied);
    EXPECT_EQ(readFile(localPath(u"copy.bin"_s)), "old copy");
    // The part written before the failure must be gone too, whatever name it had.
    EXPECT_EQ(entriesOf(m_local.path()), QStringList{u"copy.bin"_s});
}

// A long copy to or from a share tells its progress up to the whole size, and a stop asked for
// half-way leaves the destination as it was, on the share as on this computer.
TEST_F(SmbSharesTest, ALongCopyWithAShareIsReportedAndStopsWhenAsked)
{
    QByteArray content(20 * 1024 * 1024 + 41, Qt::Uninitialized);
    QRandomGenerator generator(31);
    generator.fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
    const QString folder = uniqueShareName(u"progress"_s);
    const QString onDisk = m_servers->buh1.folder + u'/' + folder;
    m_cleanupFolders << onDisk;
    ASSERT_TRUE(QDir().mkpath(onDisk));
    ASSERT_TRUE(handToServer(m_servers->buh1, onDisk, 0770));
    const QString remote = folder + u"/large.bin"_s;
    ASSERT_TRUE(placeOnShare(m_servers->buh1, remote, content));
    writeFile(localPath(u"large.bin"_s), content);
    ASSERT_EQ(connect(u"BUH1"_s), kErrorSuccess);

    struct Case
    {
        const char* what;
        QString source;
        QString destination;
        QString destinationOnDisk;
        QString folderOnDisk;
    };
    // The same copy is tried in both directions. The paths on disk let the result be read without
    // SMB, also where the destination is the share.
    const Case cases[] = {
        {"fetched", u"Z:"_s + remote, localPath(u"copy.bin"_s), localPath(u"copy.bin"_s), m_local.path()},
        {"written", localPath(u"large.bin"_s), u"Z:"_s + folder + u"/written.bin"_s, onDisk + u"/written.bin"_s,
         onDisk},
    };
    for (const Case& c : cases) {
        QList<qint64> done;
        // Returning true lets the copy go on; returning false asks it to stop.
        const auto follow = [&done](qint64 d, qint64 total) {
            EXPECT_EQ(total, 20 * 1024 * 1024 + 41);
            done << d;
            return true;
        };
        ASSERT_EQ(CopyFileChecked(c.source, c.destination, false, follow), CopyResult::Done) << c.what;
        EXPECT_TRUE(readFile(c.destinationOnDisk) == content) << c.what;
        // The stop below is asked for on the second report, so a copy with fewer than two would
        // finish instead.
        ASSERT_GE(done.size(), 2) << c.what;
        // A figure may be reported twice but must not go back.
        EXPECT_TRUE(std::is_sorted(done.begin(), done.end())) << c.what;
        EXPECT_EQ(done.last(), content.size()) << c.what;

        // A stopped copy must leave an existing destination unchanged and must not create one that
        // was missing.
        for (const bool hadOld : {true, false}) {
            // The full copy above or the round before has left a file here, so it is removed on
            // disk before the starting state is set up.
            QFile::remove(c.destinationOnDisk);
            if (hadOld) {
                ASSERT_TRUE(CopyFileChecked(c.source, c.destination, false));
            }
            const QStringList before = entriesOf(c.folderOnDisk);
            const QByteArray old = readFile(c.destinationOnDisk);
            int calls = 0;
            // The first call makes calls 1 and returns true; the second makes it 2 and returns
            // false.
            const auto stopSecond = [&calls](qint64, qint64) { return ++calls < 2; };
            EXPECT_EQ(CopyFileChecked(c.source, c.destination, false, stopSecond), CopyResult::Cancelled) << c.what;
            // Exactly two calls: after the request to stop, no further progress is reported.
            EXPECT_EQ(calls, 2) << c.what;
            EXPECT_TRUE(readFile(c.destinationOnDisk) == old) << c.what << (hadOld ? ", old copy" : ", no copy");
            EXPECT_EQ(entriesOf(c.folderOnDisk), before) << c.what << ": no temporary is left";
        }
    }
}

} // namespace
