#pragma once
// What every save of the services shares: the transaction rule and the keys
// drawn from the sequences.
#include "qmDataSet.h"
#include "qmSession.h"

#include <QString>
#include <QStringList>
#include <type_traits>

namespace qmServiceSave {

// Runs work in a transaction of its own when none is open and commits it;
// inside a caller's transaction it joins and leaves the end to the caller.
// An error rolls back only a transaction begun here and is passed on.
template <class Work>
auto InTransaction(TqmSession& session, Work&& work) -> decltype(work())
{
    const bool own = session.BeginTrans();
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            if (own)
                session.CommitTrans();
        } else {
            auto result = work();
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

// Gives every row whose keyField is empty a new ID from the entity's
// sequence; the current row stays where it was.
void FillEmptyKeys(TqmSession& session, TqmDataSet& ds, const QString& keyField,
                   const QString& entity);

// Gives every row of a detail dataset its master's key.
void SetMasterKey(TqmDataSet& ds, const QString& keyField, const QString& masterID);

// The values of an ID list that are not empty: callers pass "no list" as an
// empty list or a list holding one empty text.
QStringList NonEmptyIds(const QStringList& ids);

} // namespace qmServiceSave
