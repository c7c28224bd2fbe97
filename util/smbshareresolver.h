#pragma once

#include "util/shareresolver.h"
#include "util/smburl.h"

#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

// Shares reached over SMB through libsmbclient, with nothing mounted: \\COMPUTER\SHARE is
// smb://host/SHARE, the host found in the installation's host map or, without an entry, the
// computer's name as the system's name resolution knows it. The share password goes to the server
// only through libsmbclient's authentication callback, never into an address, a log or a message.
//
// One libsmbclient context per server, kept by the resolver: a drive letter that is disconnected
// and connected again to the same server (the location panel does that on every row) reuses the
// server session instead of connecting and logging in anew. A session idle for a while is closed
// when another server is connected.
class SmbShareResolver final : public ShareResolver
{
public:
    // user: the user name of the installation, "name" or "DOMAIN\name" (empty: this system's user).
    // hosts: upper-cased computer name -> where it is reached.
    SmbShareResolver(QString user, std::map<QString, SmbEndpoint> hosts);
    ~SmbShareResolver() override;
    SmbShareResolver(const SmbShareResolver&) = delete;
    SmbShareResolver& operator=(const SmbShareResolver&) = delete;

    Resolution resolve(const QString& computer, const QString& share, const QString& password) override;

    SmbEndpoint endpointOf(const QString& computer) const;
    // Server sessions (a TCP connection and a login) opened since the resolver was made.
    int sessionsOpened() const { return m_sessionsOpened; }
    // Called with the bytes written so far after each piece of a file written to a share: the
    // progress of long copies. Sessions already open follow it too.
    void setWriteObserver(std::function<void(qint64)> observer);
    // How long libsmbclient waits for a server's answer, and after which idle time a session closes.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    void setIdleLimit(std::chrono::seconds idle) { m_idleLimit = idle; }

    class Session;

private:
    void closeIdleSessions(const QString& except);

    QString m_user;
    std::map<QString, SmbEndpoint> m_hosts;
    std::map<QString, std::shared_ptr<Session>> m_sessions; // by endpoint
    std::function<void(qint64)> m_writeObserver;
    std::chrono::milliseconds m_timeout{10000};
    std::chrono::seconds m_idleLimit{300};
    int m_sessionsOpened = 0;
};
