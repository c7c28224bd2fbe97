/*
 * Relays bytes between a local client and an upstream server, so that a benchmark feels distance
 * without a real network. The constructor binds the listener and starts an accept thread; for each
 * client that thread dials the server and starts two pumps, one per direction, which share a turn
 * marker for the counting. Sockets and pump threads collect in two vectors until the destructor,
 * which has to end the accept thread before it walks them.
 */
#pragma once

// A TCP proxy on the loopback that holds every chunk for half the round trip in each direction,
// standing for a database server that far away, and counts the round trips: each time the client
// speaks again after the server answered. It runs on threads of its own inside the benchmark.

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class DelayProxy final
{
public:
    DelayProxy(std::string upstreamHost, int upstreamPort, std::chrono::microseconds roundTrip)
        : m_host(std::move(upstreamHost)), m_port(upstreamPort), m_half(roundTrip / 2)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        // When a step fails, no thread is started and m_localPort stays 0, which is how a caller
        // can tell that the proxy is not listening.
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0)
            return;
        // Binding to port 0 lets the kernel pick a free port, and getsockname is what tells which
        // one it picked.
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_localPort = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~DelayProxy()
    {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        // Once the accept thread is joined nothing can add to the two lists, so the shutdowns and
        // joins below reach every pump.
        if (m_acceptor.joinable())
            m_acceptor.join();
        std::lock_guard lock(m_mutex);
        // Shutting down ends the blocked reads so that the pumps can be joined. Closing waits
        // until after the joins, since a closed descriptor's number could be reused under a
        // running pump.
        for (int fd : m_sockets)
            ::shutdown(fd, SHUT_RDWR);
        for (std::thread& t : m_workers)
            t.join();
        for (int fd : m_sockets)
            ::close(fd);
    }

    int localPort() const { return m_localPort; }
    long long roundTrips() const { return m_roundTrips.load(); }

private:
    void acceptLoop()
    {
        while (!m_stopping) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(uint16_t(m_port));
            ::inet_pton(AF_INET, m_host.c_str(), &address.sin_addr);
            if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(client);
                if (server >= 0)
                    ::close(server);
                continue;
            }
            const int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto turn = std::make_shared<std::atomic<int>>(0); // 0 nothing yet, 1 client spoke, 2 server
            std::lock_guard lock(m_mutex);
            m_sockets.push_back(client);
            m_sockets.push_back(server);
            m_workers.emplace_back([this, client, server, turn] { pump(client, server, turn, true); });
            m_workers.emplace_back([this, client, server, turn] { pump(server, client, turn, false); });
        }
    }

    void pump(int from, int to, const std::shared_ptr<std::atomic<int>>& turn, bool fromClient)
    {
        std::vector<char> buffer(1 << 16);
        while (true) {
            const ssize_t n = ::read(from, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            if (fromClient) {
                // Only the first client chunk of a turn counts. For client, client, server, client
                // the exchange returns 0, 1 and 2, which makes 2 round trips.
                if (turn->exchange(1) != 1)
                    ++m_roundTrips;
            } else {
                turn->store(2);
            }
            // The wait is per chunk: with a round trip of 1000 µs, a one-chunk request and its
            // one-chunk reply are held 500 µs each.
            std::this_thread::sleep_for(m_half);
            ssize_t sent = 0;
            while (sent < n) {
                const ssize_t w = ::send(to, buffer.data() + sent, size_t(n - sent), MSG_NOSIGNAL);
                if (w <= 0)
                    break;
                sent += w;
            }
            if (sent < n)
                break;
        }
        ::shutdown(to, SHUT_WR);
    }

    std::string m_host;
    int m_port;
    std::chrono::microseconds m_half;
    int m_listener = -1;
    int m_localPort = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<long long> m_roundTrips{0};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<int> m_sockets;
    std::vector<std::thread> m_workers;
};
