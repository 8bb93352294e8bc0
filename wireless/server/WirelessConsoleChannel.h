#pragma once
// The console's socket: the stations on this machine find the running server
// by it and ask it to drop its printer caches after they saved printer,
// product or category settings. It is there for as long as the server program
// runs, with or without a window.
#include "qmLocalChannel.h"

#include <QLockFile>
#include <memory>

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
    QString ErrorString() const { return m_error; }

    // What the console answers: WM_CLEARBACKPRINTERCACHE empties this
    // process's printer caches and answers 0; any other message answers 0
    // and does nothing.
    static qint32 Handle(quint32 message, const QByteArray& data);

private:
    std::unique_ptr<QLockFile> m_lock;
    TqmLocalListener m_listener;
    QString m_error;
};
