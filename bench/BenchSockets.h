#pragma once
// Plain blocking sockets on loopback for the benchmarks of the ordering
// server: the clients of every side of a comparison are the same code.
#include "ServerBase.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace benchsockets {

inline int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// A listening socket on 127.0.0.1; *port: the port to take (0: any), set to
// the port taken. sharePort: more sockets may listen on the same port, the
// kernel spreading new connections over them. Non-blocking when shared.
inline int listenOnLoopback(quint16* port, bool sharePort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | (sharePort ? SOCK_NONBLOCK : 0), 0);
    const int one = 1;
    if (sharePort)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(*port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 256);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

inline bool sendAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Reads up to and without the next end mark; buffer keeps what follows.
inline std::optional<QByteArray> readFrame(int fd, QByteArray& buffer)
{
    char chunk[4096];
    while (true) {
        const qsizetype end = buffer.indexOf(kFrameEnd);
        if (end >= 0) {
            QByteArray frame = buffer.left(end);
            buffer.remove(0, end + 1);
            return frame;
        }
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return std::nullopt;
        buffer.append(chunk, n);
    }
}

// One request on the connection and the reply object (empty when none
// came); the connection stays the caller's.
inline QJsonObject exchangeOn(int fd, const QJsonObject& request)
{
    if (fd < 0)
        return {};
    QByteArray buffer;
    std::optional<QByteArray> reply;
    if (sendAll(fd, JsonToReplyText(request) + kFrameEnd))
        reply = readFrame(fd, buffer);
    return reply ? QJsonDocument::fromJson(*reply).object() : QJsonObject();
}

// The load of many handhelds each making one call on a new connection:
// `Concurrent` calls are always in flight, spread over a few client threads
// that each drive their share of the connections with epoll (non-blocking
// connect, send the frame, read the reply until the server closes, then the
// next call). Every side of a comparison gets the same load, and the load
// itself costs little CPU, so it measures the server rather than the clients.
class ConnectionLoad {
public:
    ConnectionLoad(int concurrent, int threads)
        : m_concurrent(concurrent)
        , m_threads(threads)
    {
    }

    // Makes `calls` calls; the wall time in seconds. Failed calls are counted.
    double Run(quint16 port, const QByteArray& frame, int calls)
    {
        m_toStart = calls;
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int t = 0; t < m_threads; ++t) {
            const int share = m_concurrent / m_threads + (t < m_concurrent % m_threads ? 1 : 0);
            threads.emplace_back([this, port, &frame, share] { drive(port, frame, share); });
        }
        for (auto& t : threads)
            t.join();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    int Failures() const { return m_failures; }

private:
    struct Slot {
        int fd = -1;
        bool sent = false;
        bool replied = false;
    };

    bool start(int ep, Slot& s, quint16 port)
    {
        if (m_toStart.fetch_sub(1) <= 0)
            return false;
        s = Slot();
        s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const int one = 1;
        ::setsockopt(s.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
            errno != EINPROGRESS) {
            ::close(s.fd);
            s.fd = -1;
            ++m_failures;
            return true;
        }
        epoll_event ev{};
        ev.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
        ev.data.ptr = &s;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, s.fd, &ev);
        return true;
    }

    // Whether the call ended (its connection closed).
    bool step(int ep, Slot& s, const QByteArray& frame, uint32_t events)
    {
        if (!s.sent && (events & EPOLLOUT)) {
            int error = 0;
            socklen_t len = sizeof error;
            ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &len);
            if (error != 0 ||
                ::send(s.fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) != frame.size())
                return finish(s, false);
            s.sent = true;
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLRDHUP;
            ev.data.ptr = &s;
            ::epoll_ctl(ep, EPOLL_CTL_MOD, s.fd, &ev);
        }
        if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
            char chunk[4096];
            while (true) {
                const ssize_t n = ::recv(s.fd, chunk, sizeof chunk, 0);
                if (n > 0) {
                    s.replied = true;
                    continue;
                }
                if (n == 0)
                    return finish(s, s.sent && s.replied);
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return false;
                return finish(s, false);
            }
        }
        return false;
    }

    bool finish(Slot& s, bool ok)
    {
        ::close(s.fd);
        s.fd = -1;
        if (!ok)
            ++m_failures;
        return true;
    }

    void drive(quint16 port, const QByteArray& frame, int share)
    {
        // Named apart from the servers' threads, for profiles.
        ::pthread_setname_np(::pthread_self(), "BenchLoad");
        const int ep = ::epoll_create1(0);
        std::vector<Slot> calls(static_cast<size_t>(share));
        int open = 0;
        for (Slot& s : calls)
            if (start(ep, s, port) && s.fd >= 0)
                ++open;
        std::vector<epoll_event> events(static_cast<size_t>(share));
        while (open > 0) {
            const int n = ::epoll_wait(ep, events.data(), share, 10000);
            if (n <= 0) {
                // Nothing for ten seconds: the server stopped answering.
                for (Slot& s : calls)
                    if (s.fd >= 0)
                        finish(s, false);
                break;
            }
            for (int i = 0; i < n; ++i) {
                Slot& s = *static_cast<Slot*>(events[size_t(i)].data.ptr);
                if (s.fd < 0 || !step(ep, s, frame, events[size_t(i)].events))
                    continue;
                --open;
                while (start(ep, s, port)) {
                    if (s.fd >= 0) {
                        ++open;
                        break;
                    }
                }
            }
        }
        ::close(ep);
    }

    int m_concurrent;
    int m_threads;
    std::atomic<int> m_toStart{0};
    std::atomic<int> m_failures{0};
};

} // namespace benchsockets
