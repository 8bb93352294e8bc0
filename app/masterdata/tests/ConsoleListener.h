#pragma once
// The ordering server's console as the stations reach it: a listener on its
// local socket, in a runtime folder of the test's own, answering on a thread
// of its own as it does in its own program, and counting the requests to
// drop the printer caches.
#include "LocalPrograms.h"
#include "qmLocalChannel.h"
#include "qmPrintTaskClient.h"

#include <QTest>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

class TConsoleListener {
public:
    TConsoleListener()
    {
        QObject::connect(&m_thread, &QThread::started, [this] {
            m_listener = new TqmLocalListener([this](quint32 message, const QByteArray&) {
                if (message == kClearPrinterCaches)
                    ++m_clears;
                return 1;
            });
            m_listening = m_listener->Listen(WirelessConsoleWindowName);
            m_started = true;
        });
        m_thread.start();
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_started.load(); }, 60000));
    }
    ~TConsoleListener()
    {
        if (m_listener)
            QMetaObject::invokeMethod(
                m_listener, [this] { delete m_listener; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    TConsoleListener(const TConsoleListener&) = delete;
    TConsoleListener& operator=(const TConsoleListener&) = delete;

    bool Listening() const { return m_listening; }
    int Clears() const { return m_clears; }

    // WM_CLEARBACKPRINTERCACHE.
    static constexpr quint32 kClearPrinterCaches = 1039;

private:
    TPrivateRuntimeDir m_runtime;
    QThread m_thread;
    TqmLocalListener* m_listener = nullptr;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_listening{false};
    std::atomic<int> m_clears{0};
};
