#pragma once
// The till's checkout as its window makes it, for the tests that settle
// bills on the way: the bill stamped settled now and paid with the pay
// lines the caller writes, saved in a transaction of its own.
#include "qmClock.h"
#include "qmDiningService.h"
#include "qmSession.h"

#include <functional>

// Settles the bill; the service's error, empty when it was saved.
inline QString
SettleAtTheTill(const QString& billID,
                const std::function<void(TqmDataSet& pays, const TqmDataSet& bill)>& pay)
{
    TqmSession& s = *TqmSession::GetSession();
    s.BeginTrans();
    try {
        TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
        bill->SetValue("StatusID", TDiningService::CheckoutStatus);
        bill->SetValue("CheckOutDate", TqmClock::Now());
        bill->SetValue("PayAmount", bill->Value("PayableAmount"));
        TqmDataSetPtr lines = TDiningService::GetDiningBillLineByID(billID);
        TqmDataSetPtr sides = TDiningService::GetDiningBillLineAssembleByID(billID);
        TqmDataSetPtr pays = TDiningService::GetDiningBillPayLineByID(billID);
        pay(*pays, *bill);
        if (!TDiningService::SaveDiningBill(bill.get(), lines.get(), pays.get(), sides.get(), false,
                                            false)) {
            s.RollbackTrans();
            return QStringLiteral("not saved");
        }
        s.CommitTrans();
        return QString();
    } catch (const TqmException& e) {
        s.RollbackTrans();
        return e.message();
    }
}

// Settles the bill now, all of it in cash; the service's error, empty when
// it was saved.
inline QString SettleInCash(const QString& billID)
{
    return SettleAtTheTill(billID, [](TqmDataSet& pays, const TqmDataSet& bill) {
        pays.Append();
        pays.SetValue("PayMethodID", "_CASE");
        pays.SetValue("Amount", bill.Value("PayableAmount"));
        pays.Post();
    });
}
