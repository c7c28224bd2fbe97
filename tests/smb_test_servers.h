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
#include <QUuid>
#include <optional>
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

} // namespace velt_test
