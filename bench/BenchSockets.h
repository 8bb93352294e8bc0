#pragma once
// Plain blocking sockets on loopback for the benchmarks of the ordering
// server: the clients of every side of a comparison are the same code.
#include "ServerBase.h"

#include <QByteArray>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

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

} // namespace benchsockets
