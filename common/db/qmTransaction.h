#pragma once
// The one shape of a save's transaction: a save opens a transaction only when
// none is open, and then commits it, or rolls it back and raises the error
// again. Inside a caller's transaction it joins that one and leaves its end,
// commit or rollback, to the caller.
#include "qmSession.h"

#include <type_traits>
#include <utility>

template <class Work>
decltype(auto) TqmRunInTransaction(TqmSession& session, Work&& work)
{
    const bool own = session.BeginTrans();
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            std::forward<Work>(work)();
            if (own)
                session.CommitTrans();
        } else {
            auto result = std::forward<Work>(work)();
            if (own)
                session.CommitTrans();
            return result;
        }
    } catch (...) {
        if (own)
            session.RollbackTrans();
        throw;
    }
}
