#pragma once
// The console's socket: the stations on this machine find the running server
// by it and ask it to drop its printer caches after they saved printer,
// product or category settings. It is there for as long as the server program
// runs, with or without a window.
#include "qmLocalChannel.h"

#include <QLockFile>
#include <functional>
#include <memory>

// A second start of the server program sends it to the running one, whose
// console then shows itself; the second one ends.
constexpr quint32 WM_ServerActiveMessageID = 51229;

class TWirelessConsoleChannel {
public:
    TWirelessConsoleChannel();
    ~TWirelessConsoleChannel();

    // Listens under the console's name. False when another server of this
    // user already holds it, or the socket cannot be made (ErrorString says
    // why); the server itself runs on either way.
    bool Open();
    void Close();
    bool IsOpen() const { return m_listener.IsListening(); }
    // After a failed Open: whether another server program holds the lock,
    // that is, runs already.
    bool HeldByAnother() const { return m_heldByAnother; }
    QString ErrorString() const { return m_error; }
    // What WM_ServerActiveMessageID does: run after the answer went out, on
    // the channel's thread. Without one the message is answered and ignored.
    void SetOnActivate(std::function<void()> onActivate) { m_onActivate = std::move(onActivate); }
    // Asks the running server program to show its console; false when none
    // answered.
    static bool ActivateRunning();

    // What the console answers: WM_CLEARBACKPRINTERCACHE empties this
    // process's printer caches and answers 0; any other message answers 0
    // and does nothing.
    static qint32 Handle(quint32 message, const QByteArray& data);

private:
    qint32 handle(quint32 message, const QByteArray& data);

    std::unique_ptr<QLockFile> m_lock;
    TqmLocalListener m_listener;
    QString m_error;
    bool m_heldByAnother = false;
    std::function<void()> m_onActivate;
};
