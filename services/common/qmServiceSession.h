#pragma once
// The connection of the calling thread, as every service reads and writes
// the book through it. Only the services' own sources include this.
#include "qmSession.h"

namespace {

inline TqmSession& session()
{
    return *TqmSession::GetSession();
}

} // namespace
