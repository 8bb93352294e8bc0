#pragma once
// The base of the system's errors. The message is the user's text, shown as it
// stands in a message box titled "提示".
#include <QString>
#include <exception>

class TqmException : public std::exception {
public:
    explicit TqmException(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
    {
    }
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
