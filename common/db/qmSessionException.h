#pragma once
// The error of the database layer: a code that callers test and the user's
// message. Connection descriptions in messages never carry the password.
#include "qmException.h"

class TqmSessionException : public TqmException {
public:
    TqmSessionException(QString errorCode, QString message, QString errorTipMessage = QString())
        : TqmException(std::move(message))
        , m_errorCode(std::move(errorCode))
        , m_errorTipMessage(std::move(errorTipMessage))
    {
    }
    // "NotOpen", "ErrorQuery", "ErrorExcuete" or "ErrorSequence".
    const QString& ErrorCode() const { return m_errorCode; }
    // The driver's own message, for "NotOpen"; empty otherwise.
    const QString& ErrorTipMessage() const { return m_errorTipMessage; }

    static inline const QString NotOpen = QStringLiteral("NotOpen");
    static inline const QString ErrorQuery = QStringLiteral("ErrorQuery");
    static inline const QString ErrorExcuete = QStringLiteral("ErrorExcuete");
    static inline const QString ErrorSequence = QStringLiteral("ErrorSequence");

private:
    QString m_errorCode;
    QString m_errorTipMessage;
};
