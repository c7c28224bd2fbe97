#pragma once

// The private Samba servers of scripts/smb-test-server, standing for the computers BUH1 and BUH2,
// as the environment names them. Without them the SMB tests skip; VELT_REQUIRE_SMB=1 (set by
// scripts/test) makes them fail instead.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QThread>
#include <QUuid>
#include <csignal>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velt_test {

struct SmbTestServer
{
    QString computer;
    int port = 0;
    QString folder; // the share's folder on disk
    QString config; // its smb.conf
};

struct SmbTestServers
{
    QString host;
    QString user;
    QString password;
    SmbTestServer buh1;
    SmbTestServer buh2;

    const SmbTestServer& server(const QString& computer) const { return computer == QStringLiteral("BUH2") ? buh2 : buh1; }
    QString endpoint(const SmbTestServer& server) const { return host + u':' + QString::number(server.port); }
};

inline bool smbServersRequired()
{
    return qEnvironmentVariable("VELT_REQUIRE_SMB") == QLatin1StringView("1");
}

inline std::optional<SmbTestServers> smbServersFromEnvironment()
{
    SmbTestServers s;
    s.host = qEnvironmentVariable("VELT_TEST_SMB_HOST");
    s.user = qEnvironmentVariable("VELT_TEST_SMB_USER");
    s.password = qEnvironmentVariable("VELT_TEST_SMB_PASSWORD");
    const auto read = [](const char* computer, SmbTestServer& server) {
        server.computer = QString::fromLatin1(computer);
        server.port = qEnvironmentVariableIntValue((QByteArray("VELT_TEST_SMB_PORT_") + computer).constData());
        server.folder = qEnvironmentVariable((QByteArray("VELT_TEST_SMB_DIR_") + computer).constData());
        server.config = qEnvironmentVariable((QByteArray("VELT_TEST_SMB_CONF_") + computer).constData());
        return server.port > 0 && QDir(server.folder).exists();
    };
    if (s.host.isEmpty() || s.user.isEmpty() || s.password.isEmpty() || !read("BUH1", s.buh1) ||
        !read("BUH2", s.buh2))
        return std::nullopt;
    return s;
}

// A name no other test on the shared servers uses at the same time.
inline QString uniqueShareName(const QString& stem, const QString& suffix = QString())
{
    return stem + u'-' + QUuid::createUuid().toString(QUuid::Id128).left(12) + suffix;
}

// Gives a file or folder made on the share's disk to the user smbd serves the share as.
inline bool handToServer(const SmbTestServer& server, const QString& path, mode_t mode)
{
    const QFileInfo share(server.folder);
    return ::chown(QFile::encodeName(path).constData(), share.ownerId(), share.groupId()) == 0 &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// A file of the share written on its disk, as a user of that computer would leave it there.
inline bool placeOnShare(const SmbTestServer& server, const QString& name, const QByteArray& content,
                         mode_t mode = 0660)
{
    const QString path = server.folder + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return handToServer(server, path, mode);
}

inline QByteArray contentOnShare(const SmbTestServer& server, const QString& name)
{
    QFile file(server.folder + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// In SetUp or a test body (gtest included before this header): skips, or fails under VELT_REQUIRE_SMB=1, when the servers are not there.
#define VELT_REQUIRE_SMB_SERVERS(servers)                                                                               \
    do {                                                                                                               \
        if (!(servers)) {                                                                                              \
            if (::velt_test::smbServersRequired())                                                                     \
                FAIL() << "VELT_REQUIRE_SMB=1 but VELT_TEST_SMB_HOST/PORT/DIR/USER/PASSWORD are not set";              \
            GTEST_SKIP() << "no Samba test servers (scripts/smb-test-server)";                                          \
        }                                                                                                              \
    } while (false)

// The smbclient command-line client on a share of a test server, given the password through an
// authentication file, never on its command line.
class SmbClientTool
{
public:
    SmbClientTool(const SmbTestServers& servers, const SmbTestServer& server) : m_servers(servers), m_server(server)
    {
        m_authFile = m_dir.filePath(QStringLiteral("auth"));
        QFile file(m_authFile);
        if (file.open(QIODevice::WriteOnly)) {
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            file.write("username = " + servers.user.toUtf8() + "\npassword = " + servers.password.toUtf8() + "\n");
        }
    }

    // Runs one smbclient command line ("get a.doc /tmp/x"); true when it succeeded.
    bool run(const QString& command, QString* output = nullptr)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("smbclient"),
                      {QStringLiteral("//") + m_servers.host + QStringLiteral("/VELTREG"), QStringLiteral("-p"), QString::number(m_server.port),
                       QStringLiteral("-A"), m_authFile, QStringLiteral("-m"), QStringLiteral("SMB3"),
                       QStringLiteral("-c"), command});
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return false;
        }
        const QString text = QString::fromLocal8Bit(process.readAll());
        if (output)
            *output = text;
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
               !text.contains(QStringLiteral("NT_STATUS_"));
    }
    // The bytes of a file of the share as smbclient reads them; nullopt when it cannot.
    std::optional<QByteArray> get(const QString& name)
    {
        const QString local = m_dir.filePath(QStringLiteral("got"));
        QFile::remove(local);
        if (!run(QStringLiteral("get \"%1\" \"%2\"").arg(name, local)))
            return std::nullopt;
        QFile file(local);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }
    bool put(const QByteArray& content, const QString& name)
    {
        const QString local = m_dir.filePath(QStringLiteral("put"));
        QFile file(local);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            return false;
        file.close();
        return run(QStringLiteral("put \"%1\" \"%2\"").arg(local, name));
    }

private:
    const SmbTestServers& m_servers;
    const SmbTestServer& m_server;
    QTemporaryDir m_dir;
    QString m_authFile;
};

// A Samba server of one test alone, standing for the computer GLAV, which the test stops as a
// machine that is switched off would (in the middle of a copy) and starts again.
class DisposableSmbServer
{
public:
    explicit DisposableSmbServer(const SmbTestServers& servers) : m_servers(servers) {}
    ~DisposableSmbServer() { stop(); }
    DisposableSmbServer(const DisposableSmbServer&) = delete;
    DisposableSmbServer& operator=(const DisposableSmbServer&) = delete;

    bool start()
    {
        if (!m_dir.isValid())
            return false;
        // smbd serves the share as the servers' user, who must reach it.
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        const QString base = m_dir.path();
        m_share = base + QStringLiteral("/share");
        for (const char* sub : {"private", "lock", "state", "cache", "pid", "ncalrpc"})
            QDir().mkpath(base + u'/' + QString::fromLatin1(sub));
        QDir().mkpath(m_share);
        const QFileInfo shared(m_servers.buh1.folder);
        if (::chown(QFile::encodeName(m_share).constData(), shared.ownerId(), shared.groupId()) != 0)
            return false;
        ::chmod(QFile::encodeName(m_share).constData(), 0770);
        m_port = freePort();
        QFile conf(configFile());
        if (!conf.open(QIODevice::WriteOnly))
            return false;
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
        passwd.start(QStringLiteral("smbpasswd"),
                     {QStringLiteral("-c"), conf.fileName(), QStringLiteral("-s"), QStringLiteral("-a"), m_servers.user});
        passwd.write((m_servers.password + u'\n' + m_servers.password + u'\n').toUtf8());
        passwd.closeWriteChannel();
        if (!passwd.waitForFinished(30000) || passwd.exitCode() != 0)
            return false;
        return launch();
    }

    // After stop(): the same server on the same port and share, as the machine switched on again.
    bool restart()
    {
        stop();
        return launch();
    }

    // SIGKILL to the whole group: the server goes as a machine that is switched off would.
    void stop()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        kill();
        m_server.waitForFinished(10000);
        QFile pid(m_dir.path() + QStringLiteral("/pid/samba-dcerpcd.pid"));
        if (pid.open(QIODevice::ReadOnly)) {
            const pid_t dcerpcd = pid_t(pid.readAll().trimmed().toInt());
            if (dcerpcd > 0)
                ::kill(dcerpcd, SIGKILL);
        }
    }

    // The kill alone, safe from any thread while the server runs; stop() then reaps it.
    void kill() const
    {
        if (m_group > 0)
            ::kill(-m_group, SIGKILL);
    }

    // The server stops answering, as behind a network that is gone, and answers again.
    void freeze() const
    {
        if (m_group > 0)
            ::kill(-m_group, SIGSTOP);
    }
    void thaw() const
    {
        if (m_group > 0)
            ::kill(-m_group, SIGCONT);
    }

    int port() const { return m_port; }
    QString share() const { return m_share; }
    SmbTestServer server() const { return SmbTestServer{QStringLiteral("GLAV"), m_port, m_share, configFile()}; }

private:
    QString configFile() const { return m_dir.path() + QStringLiteral("/smb.conf"); }

    bool launch()
    {
        // Its own process group, so that stopping it takes the child serving the connection too.
        m_server.setProgram(QStringLiteral("setsid"));
        m_server.setArguments({QStringLiteral("smbd"), QStringLiteral("--foreground"), QStringLiteral("--debug-stdout"),
                               QStringLiteral("--no-process-group"), QStringLiteral("-s"), configFile()});
        m_server.setStandardOutputFile(m_dir.path() + QStringLiteral("/smbd.log"), QIODevice::Append);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start();
        if (!m_server.waitForStarted())
            return false;
        m_group = pid_t(m_server.processId());
        for (int i = 0; i < 400; ++i) {
            if (listening())
                return true;
            QThread::msleep(25);
        }
        return false;
    }

    static int freePort()
    {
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
    pid_t m_group = 0;
    QProcess m_server;
};

} // namespace velt_test
