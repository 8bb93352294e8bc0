#pragma once
// The statements a service test runs on its thread's session of the test
// book: s() the session, exec a command, scalar the first value of a query.
#include "qmSession.h"

namespace BookStatements {

inline TqmSession& s()
{
    return *TqmSession::GetSession();
}

inline void exec(const QString& sql, const TqmParameters& p = TqmParameters())
{
    s().Execute(sql, p);
}

inline QVariant scalar(const QString& sql, const TqmParameters& p = TqmParameters())
{
    return s().ExecQueryScale(sql, p);
}

} // namespace BookStatements
