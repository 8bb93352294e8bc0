/*
 * Finds a port by reading the kernel's local port range, drawing candidates outside it and probing
 * each with a short-lived listener.
 */
#include "FreePort.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QRandomGenerator>
#include <QTcpServer>

quint16 TestFreePort()
{
    // These bounds stay in force when the range cannot be read or parsed.
    int low = 32768;
    int high = 60999;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> bounds = range.readAll().simplified().split(' ');
        if (bounds.size() == 2 && bounds[0].toInt() > 0 && bounds[1].toInt() >= bounds[0].toInt()) {
            low = bounds[0].toInt();
            high = bounds[1].toInt();
        }
    }
    // Below the range when it leaves room there, else above it.
    constexpr int kRoom = 1000;
    int first = 10000;
    int last = low - 1;
    // With 32768 to 60999, ports 10000 to 32767 are drawn; with 1024 to 60999, last is 1023, so
    // 61000 to 65535 are.
    if (last - first < kRoom) {
        first = high + 1;
        last = 65535;
    }
    if (last - first >= kRoom) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            // bounded() excludes its upper limit, hence the + 1.
            const auto port =
                static_cast<quint16>(QRandomGenerator::global()->bounded(first, last + 1));
            QTcpServer probe;
            if (probe.listen(QHostAddress::Any, port))
                return port;
        }
    }
    // No room outside the range: a port as the system hands one out.
    QTcpServer probe;
    // Also reached when all 200 draws fail to bind; 0 means no port was found.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}
