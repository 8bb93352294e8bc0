#pragma once
// A program's window as the stations reach it: a listener on its local
// socket, in a runtime folder of the test's own, answering on a thread of its
// own as it does in its own program, and keeping what it heard. The ordering
// server's console (TConsoleListener) counts the requests to drop the
// printer caches.
#include "LocalPrograms.h"
#include "qmLocalChannel.h"
#include "qmPrintTaskClient.h"

#include <QMutex>
#include <QTest>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

class TWindowListener {
public:
    explicit TWindowListener(const QString& window)
    {
        QObject::connect(&m_thread, &QThread::started, [this, window] {
            m_listener = new TqmLocalListener([this](quint32 message, const QByteArray& data) {
                if (message == kClearPrinterCaches)
                    ++m_clears;
                QMutexLocker lock(&m_heardLock);
                m_heard.append({message, data});
                return 1;
            });
            m_listening = m_listener->Listen(window);
            m_started = true;
        });
        m_thread.start();
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_started.load(); }, 60000));
    }
    ~TWindowListener()
    {
        if (m_listener)
            QMetaObject::invokeMethod(
                m_listener, [this] { delete m_listener; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    TWindowListener(const TWindowListener&) = delete;
    TWindowListener& operator=(const TWindowListener&) = delete;

    bool Listening() const { return m_listening; }
    int Clears() const { return m_clears; }
    // The data of each message of that number heard, in order.
    QList<QByteArray> Heard(quint32 message) const
    {
        QMutexLocker lock(&m_heardLock);
        QList<QByteArray> data;
        for (const auto& [number, bytes] : m_heard)
            if (number == message)
                data << bytes;
        return data;
    }

    // WM_CLEARBACKPRINTERCACHE.
    static constexpr quint32 kClearPrinterCaches = 1039;

private:
    TPrivateRuntimeDir m_runtime;
    QThread m_thread;
    TqmLocalListener* m_listener = nullptr;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_listening{false};
    std::atomic<int> m_clears{0};
    mutable QMutex m_heardLock;
    QList<std::pair<quint32, QByteArray>> m_heard;
};

class TConsoleListener : public TWindowListener {
public:
    TConsoleListener()
        : TWindowListener(WirelessConsoleWindowName)
    {
    }
};
