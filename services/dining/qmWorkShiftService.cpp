// Work shifts: the site's open shift, the hand-over, and the figures the
// hand-over window shows and stores; the refunds after checkout, which
// count in the shift and on the day they were given.
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDiningService.h"
#include "qmFunc.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"
#include "qmUserLogin.h"

#include <algorithm>

namespace {

const QString kWorkShift = QStringLiteral("WorkShift");
const QString kShiftID = QStringLiteral("ShiftID");
const QString kRefund = QStringLiteral("DiningBillRefund");

// The starting set for statements filtered by :ShiftID; callers chain further values onto the
// returned copy.
TqmParameters shiftParam(const QString& shiftID)
{
    return TqmParameters().Add(kShiftID, shiftID);
}

// One column summed over the shift's bills of the statuses; 0 when nothing
// matches.
TqmCurrency billSum(const QString& column, const QStringList& statuses, const QString& shiftID)
{
    // The column name is spliced into the SQL text, so it must be a fixed name from the code,
    // while the shift and the statuses are bound as parameters.
    TqmParameters p = shiftParam(shiftID);
    const QString in = p.AddList(QStringLiteral("Status"), statuses);
    return VarToCurrency(session().ExecQueryScale(
        QStringLiteral("SELECT SUM(B.%1) FROM DiningBill B"
                       " WHERE B.ShiftID = :ShiftID AND B.StatusID IN (%2)")
            .arg(column, in),
        p));
}

} // namespace

// Returns the site's open shift and opens one when there is none, so a mere question can write.
// The lock comes before the read: two callers that both read first could each find nothing and
// open two shifts. The variable own records whether this call began the transaction, and the
// commit and rollbacks here depend on it, which leaves a caller's transaction for the caller to
// end.
QString TDiningService::GetCurrentWorkShiftID(const QString& posSiteID)
{
    TqmSession& s = session();
    const QString site = posSiteID.isEmpty() ? TqmAppEnv::getAppEnv()->LocalPosSiteID : posSiteID;
    const QString user = TUserLoginService::GetCurrentUserLoginID();

    const bool own = s.BeginTrans();
    try {
        // Two programs of one site asking at once: the second waits here
        // until the first has committed its new shift, then finds it. On
        // SQLite the writing transaction already serialises them.
        s.LockForWrite(QStringLiteral("WorkShift:") + site);
        const TqmDataSetPtr open =
            s.ExecQuery(QStringLiteral("SELECT W.ShiftID, W.AcceptID FROM WorkShift W"
                                       " WHERE W.Status = :Status AND W.PosSiteID = :PosSiteID"),
                        TqmParameters()
                            .Add(QStringLiteral("Status"), ShiftOpen)
                            .Add(QStringLiteral("PosSiteID"), site),
                        true);
        QString shiftID;
        if (!open->IsEmpty()) {
            shiftID = open->AsString(kShiftID);
            // The first logged-in user to ask becomes the one who accepted the shift. The UPDATE
            // repeats the test for an empty AcceptID, so a name entered in the meantime is not
            // overwritten.
            if (open->AsString(QStringLiteral("AcceptID")).isEmpty() && !user.isEmpty()) {
                try {
                    s.Execute(QStringLiteral("UPDATE WorkShift SET AcceptID = :AcceptID"
                                             " WHERE ShiftID = :ShiftID AND AcceptID = ''"),
                              shiftParam(shiftID).Add(QStringLiteral("AcceptID"), user));
                } catch (const TqmException&) {
                    // Who took the shift over is a note on it; the shift is
                    // still the answer. Inside a caller's transaction the
                    // failure is the caller's to handle.
                    if (!own)
                        throw;
                    // Nothing but the failed note was written on this path and the shift row
                    // existed before, so its ID stays valid after the rollback.
                    s.RollbackTrans();
                    return shiftID;
                }
            }
        } else {
            // One clock reading serves both DocNo and DocDate, so the number and the date agree
            // even around midnight. AcceptID starts empty and is filled by a later call that finds
            // this shift open with a user logged in.
            const QDateTime now = TqmClock::Now();
            shiftID = s.GetEntityNextID(kWorkShift);
            s.Execute(QStringLiteral("INSERT INTO WorkShift (ShiftID, DocNo, DocDate, EntryTypeID,"
                                     " PosSiteID, OperatorID, AcceptID, Status)"
                                     " VALUES (:ShiftID, :DocNo, :DocDate, :EntryTypeID,"
                                     " :PosSiteID, :OperatorID, '', :Status)"),
                      shiftParam(shiftID)
                          .Add(QStringLiteral("DocNo"),
                               TCommonService::NewEntryNo(WorkShiftEntry, now.date()))
                          .Add(QStringLiteral("DocDate"), now)
                          .Add(QStringLiteral("EntryTypeID"), WorkShiftEntry)
                          .Add(QStringLiteral("PosSiteID"), site)
                          .Add(QStringLiteral("OperatorID"), user)
                          .Add(QStringLiteral("Status"), ShiftOpen));
        }
        if (own)
            s.CommitTrans();
        return shiftID;
    } catch (...) {
        // The transaction may already have ended when the error arrives, for example from the
        // rollback further up, so its state is checked before rolling back.
        if (own && s.InTransaction())
            s.RollbackTrans();
        throw;
    }
}

bool TDiningService::SaveWorkShift(TqmDataSet* workShiftDs)
{
    return qmServiceSave::SaveRows(session(), workShiftDs, kWorkShift, kShiftID);
}

TqmDataSetPtr TDiningService::GetWorkShiftByID(const QString& shiftID)
{
    return GetWorkShiftByID(shiftID, TqmRowLock::None);
}

TqmDataSetPtr TDiningService::GetWorkShiftByID(const QString& shiftID, TqmRowLock lock)
{
    QString sql = QStringLiteral("SELECT W.* FROM WorkShift W WHERE W.ShiftID = :ShiftID");
    // The lock lasts until the surrounding transaction ends, so asking for it makes sense just
    // inside one, as RefuseClosedShift enforces.
    if (lock == TqmRowLock::ForUpdate)
        sql += session().Dialect().RowLockSuffix();
    return session().ExecQuery(sql, shiftParam(shiftID));
}

// Gives an empty data set when the site has not closed a shift yet. Sorting by the text alone
// would place "9" after "10"; comparing the length first makes "10" the newer one.
TqmDataSetPtr TDiningService::GetLastHandOver(const QString& posSiteID)
{
    // IDs are decimal texts of growing length: the longest is the newest.
    return session().ExecQuery(
        QStringLiteral("SELECT W.* FROM WorkShift W"
                       " WHERE W.PosSiteID = :PosSiteID AND W.Status = :Status"
                       " ORDER BY LENGTH(W.ShiftID) DESC, W.ShiftID DESC LIMIT 1"),
        TqmParameters()
            .Add(QStringLiteral("PosSiteID"), posSiteID)
            .Add(QStringLiteral("Status"), ShiftClosed));
}

// Guards a save against booking into a shift that has been handed over. The row stays locked after
// the check, so the shift cannot be closed between this test and the caller's commit. An empty ID
// and an ID without a row both pass; a shift is refused when its row says closed.
void TDiningService::RefuseClosedShift(const QString& shiftID)
{
    if (shiftID.isEmpty())
        return;
    TqmSession& s = session();
    // Outside a transaction the row lock would be gone as soon as the statement finished, and the
    // check would prove nothing for the save that follows.
    if (!s.InTransaction())
        throw TqmException(QStringLiteral("班次的检查须在保存的事务中进行"));
    const TqmDataSetPtr shift = GetWorkShiftByID(shiftID, TqmRowLock::ForUpdate);
    if (!shift->IsEmpty() && shift->AsString(QStringLiteral("Status")) == ShiftClosed)
        throw EServiceException(ClosedShiftMessage());
}

// Refunds are taken off in the shift that paid them out, even when the bill belongs to an earlier
// one. With 500 payable and 80 refunded the income is 420; a shift with refunds and no paid bills
// comes out negative.
TqmCurrency TDiningService::GetIncomeAmountShift(const QString& shiftID)
{
    return billSum(QStringLiteral("PayableAmount"), {CheckoutStatus}, shiftID) -
           GetRefundAmountShift(shiftID);
}

TqmCurrency TDiningService::GetPayMethodAmountShift(const QString& shiftID,
                                                    const QString& payMethodID)
{
    // This is the amount taken in, before refunds. For the net figure of a tender, subtract
    // GetRefundAmountShift with the same payMethodID.
    return VarToCurrency(session().ExecQueryScale(
        QStringLiteral("SELECT SUM(PL.Amount) FROM DiningBillPayLine PL"
                       " INNER JOIN DiningBill B ON (B.BillID = PL.BillID)"
                       " WHERE B.ShiftID = :ShiftID AND B.StatusID = 'CHECKOUT_STATUS'"
                       " AND PL.PayMethodID = :PayMethodID"),
        shiftParam(shiftID).Add(QStringLiteral("PayMethodID"), payMethodID)));
}

// An empty payMethodID sums over all tenders. The filter is the refund's own ShiftID, not that of
// the bill it belongs to.
TqmCurrency TDiningService::GetRefundAmountShift(const QString& shiftID, const QString& payMethodID)
{
    TqmParameters p = shiftParam(shiftID);
    QString sql = QStringLiteral("SELECT SUM(R.Amount) FROM DiningBillRefund R"
                                 " WHERE R.ShiftID = :ShiftID");
    if (!payMethodID.isEmpty()) {
        sql += QStringLiteral(" AND R.PayMethodID = :PayMethodID");
        p.Add(QStringLiteral("PayMethodID"), payMethodID);
    }
    return VarToCurrency(session().ExecQueryScale(sql, p));
}

namespace {

// The refunds after checkout per tender of the rows whose column (ShiftID,
// BillID) holds the value.
TqmDataSetPtr refundsPerTender(const QString& column, const QString& value)
{
    // The left join keeps refunds whose tender has been deleted and gives them an empty PayName,
    // which RefundRows replaces with the key. Each group holds a single PayMethodID, so MAX merely
    // satisfies the grouping and picks that tender's one name.
    return session().ExecQuery(
        QStringLiteral("SELECT R.PayMethodID, SUM(R.Amount) AS Amount,"
                       " COALESCE(MAX(PM.Name), '') AS PayName"
                       " FROM DiningBillRefund R"
                       " LEFT JOIN PayMethod PM ON (PM.PayMethodID = R.PayMethodID)"
                       " WHERE R.%1 = :Value"
                       " GROUP BY R.PayMethodID ORDER BY R.PayMethodID")
            .arg(column),
        TqmParameters().Add(QStringLiteral("Value"), value), true);
}

} // namespace

TqmDataSetPtr TDiningService::GetRefundPayMethodShift(const QString& shiftID)
{
    return refundsPerTender(kShiftID, shiftID);
}

TqmDataSetPtr TDiningService::GetRefundPayMethodBill(const QString& billID)
{
    return refundsPerTender(QStringLiteral("BillID"), billID);
}

// Turns the per-tender sums of GetRefundPayMethodShift or GetRefundPayMethodBill into rows for
// display, arranged like the tenders in payOrder. It walks the data set with its own cursor, so
// the caller's position in it is lost.
QList<TDiningService::TRefundRow> TDiningService::RefundRows(TqmDataSet& perTender,
                                                             const QStringList& payOrder)
{
    QList<TRefundRow> rows;
    for (perTender.First(); !perTender.Eof(); perTender.Next()) {
        TRefundRow row;
        row.PayMethodID = perTender.AsString(QStringLiteral("PayMethodID"));
        // A tender deleted since is named by its key.
        QString name = perTender.AsString(QStringLiteral("PayName"));
        if (name.isEmpty())
            name = row.PayMethodID;
        row.Name = RefundRowName(name);
        // Refunds are stored as positive amounts and shown as deductions: 80 refunded becomes -80.
        row.Amount = -perTender.AsCurrency(QStringLiteral("Amount"));
        // A tender can sum to zero, since AddRefunds also stores returns that have a quantity but
        // no amount; such a row would say nothing in a list of money.
        if (!row.Amount.IsZero())
            rows.append(row);
    }
    // Tenders missing from payOrder get the position just past its end and so come after all the
    // listed ones.
    const auto place = [&payOrder](const TRefundRow& r) {
        const qsizetype at = payOrder.indexOf(r.PayMethodID);
        return at < 0 ? payOrder.size() : at;
    };
    // The stable sort keeps the incoming order among rows of equal place. With payOrder "2", "1"
    // and incoming rows "1", "2", "3", the result is "2", "1", "3".
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const TRefundRow& a, const TRefundRow& b) { return place(a) < place(b); });
    return rows;
}

// Paid bills count by the bill's DocDate and refunds by their own, so a bill paid on Monday and
// refunded on Tuesday lowers Tuesday's figure. With 1000 paid and 150 refunded on the same day the
// result is 850.
TqmCurrency TDiningService::GetTakenAmountDay(const QDate& day)
{
    // The end is exclusive and both statements use the same bounds, so no moment is counted in two
    // days.
    const TqmParameters p = TqmParameters()
                                .Add(QStringLiteral("Day"), day)
                                .Add(QStringLiteral("NextDay"), day.addDays(1));
    const TqmCurrency paid = VarToCurrency(session().ExecQueryScale(
        QStringLiteral("SELECT SUM(B.PayableAmount) FROM DiningBill B"
                       " WHERE B.StatusID = 'CHECKOUT_STATUS' AND B.DocDate >= :Day"
                       " AND B.DocDate < :NextDay"),
        p));
    const TqmCurrency refunded = VarToCurrency(session().ExecQueryScale(
        QStringLiteral("SELECT SUM(R.Amount) FROM DiningBillRefund R"
                       " WHERE R.DocDate >= :Day AND R.DocDate < :NextDay"),
        p));
    return paid - refunded;
}

// Books one return of a bill, possibly split over several lines and tenders, into the shift this
// program is working in. The caller must have a transaction open: RefuseClosedShift throws without
// one when a shift is set, and the rows and the card refund have to succeed or fail together.
void TDiningService::AddRefunds(const QString& billID, const QList<TRefund>& refunds,
                                const QString& operatorID)
{
    TqmSession& s = session();
    const TqmAppEnv* env = TqmAppEnv::getAppEnv();
    RefuseClosedShift(env->WorkShiftID);
    // Taken once, so all rows of the return carry the same time and fall on the same day.
    const QDateTime now = TqmClock::Now();
    TqmCurrency toCard;
    // The rows of this return share the key of its first row.
    QString returnID;
    for (const TRefund& refund : refunds) {
        // Entries with neither money nor quantity are skipped. A returned dish that cost nothing
        // still has a quantity and is stored.
        if (refund.Amount.IsZero() && FloatEQ(refund.Quantity, 0))
            continue;
        const QString refundID = s.GetEntityNextID(kRefund);
        // Set once, by the first entry that is really stored. If the new keys are 41, 42 and 43,
        // all three rows carry 41 as ReturnID, so the first row refers to itself.
        if (returnID.isEmpty())
            returnID = refundID;
        // A refund without a tender counts as cash. The resolved method is what gets stored, so
        // the per-tender sums have no group with an empty key.
        const QString method = refund.PayMethodID.isEmpty() ? CashPayMethod : refund.PayMethodID;
        if (method == CardPayMethod)
            toCard += refund.Amount;
        s.Execute(QStringLiteral("INSERT INTO DiningBillRefund (RefundID, BillID, BillLineID,"
                                 " DocDate, ShiftID, PosSiteID, PayMethodID, Quantity, Amount,"
                                 " Notes, OperatorID, ReturnID) VALUES (:RefundID, :BillID,"
                                 " :BillLineID, :DocDate, :ShiftID, :PosSiteID, :PayMethodID,"
                                 " :Quantity, :Amount, :Notes, :OperatorID, :ReturnID)"),
                  TqmParameters()
                      .Add(QStringLiteral("RefundID"), refundID)
                      .Add(QStringLiteral("BillID"), billID)
                      .Add(QStringLiteral("BillLineID"), refund.BillLineID)
                      .Add(QStringLiteral("DocDate"), now)
                      .Add(kShiftID, env->WorkShiftID)
                      .Add(QStringLiteral("PosSiteID"), env->LocalPosSiteID)
                      .Add(QStringLiteral("PayMethodID"), method)
                      .Add(QStringLiteral("Quantity"), refund.Quantity)
                      .Add(QStringLiteral("Amount"), QVariant::fromValue(refund.Amount))
                      .Add(QStringLiteral("Notes"), refund.Notes)
                      .Add(QStringLiteral("OperatorID"), operatorID)
                      .Add(QStringLiteral("ReturnID"), returnID));
    }
    // The card part is handed over once as a total, after all rows are written. The call is made
    // even when no entry used CardPayMethod.
    CreditCardRefund(billID, toCard);
}

TqmDataSetPtr TDiningService::GetDiningBillRefundByID(const QString& billID)
{
    // Rows of one return share their DocDate, so RefundID is needed to give them a fixed order.
    return session().ExecQuery(QStringLiteral("SELECT R.* FROM DiningBillRefund R"
                                              " WHERE R.BillID = :BillID"
                                              " ORDER BY R.DocDate, R.RefundID"),
                               TqmParameters().Add(QStringLiteral("BillID"), billID), true);
}

TqmDataSetPtr TDiningService::GetIncomPayMethodShift(const QString& shiftID)
{
    // Amounts are before refunds, which GetRefundPayMethodShift lists separately. Payments with a
    // deleted tender stay in, with an empty name and IsFaceAmout 0, so the rows still add up to
    // everything paid.
    return session().ExecQuery(
        QStringLiteral("SELECT PL.PayMethodID, SUM(PL.Amount) AS PayAmount,"
                       " SUM(PL.FaceAmount) AS FaceAmount,"
                       " COALESCE(MAX(PM.IsFaceAmout), 0) AS IsFaceAmout,"
                       " COALESCE(MAX(PM.Name), '') AS PayName"
                       " FROM DiningBillPayLine PL"
                       " INNER JOIN DiningBill B ON (B.BillID = PL.BillID)"
                       " LEFT JOIN PayMethod PM ON (PM.PayMethodID = PL.PayMethodID)"
                       " WHERE B.ShiftID = :ShiftID AND B.StatusID = 'CHECKOUT_STATUS'"
                       " GROUP BY PL.PayMethodID ORDER BY PL.PayMethodID"),
        shiftParam(shiftID), true);
}

TqmCurrency TDiningService::GetDiscountAmountShift(const QString& shiftID)
{
    // Free checkouts are included because their discounts were given in the shift too, although
    // GetIncomeAmountShift leaves those bills out.
    return billSum(QStringLiteral("DiscountAmount"), {CheckoutStatus, FreeCheckoutStatus}, shiftID);
}

TqmCurrency TDiningService::GetAllDiscountAmountShift(const QString& shiftID)
{
    return billSum(QStringLiteral("AllDiscountAmount"), {CheckoutStatus, FreeCheckoutStatus},
                   shiftID);
}

TqmCurrency TDiningService::GetCheckReturnAmountShift(const QString& shiftID)
{
    // The same figure that GetIncomeAmountShift subtracts, over all tenders; both go through one
    // method so they cannot drift apart.
    return GetRefundAmountShift(shiftID);
}

TqmCurrency TDiningService::GetHangUpAmountShift(const QString& shiftID)
{
    // Signed bills are not in GetIncomeAmountShift, which counts CheckoutStatus alone, so the two
    // figures do not overlap.
    return billSum(QStringLiteral("PayableAmount"), {SignCheckoutStatus}, shiftID);
}

TqmDataSetPtr TDiningService::GetProductCategoryAmountShift(const QString& shiftID)
{
    // Lines whose product or category no longer exists are gathered under an empty name instead of
    // being lost. Grouping is by name, so two categories with the same name appear as one row.
    // Refunds after checkout are not deducted here.
    return session().ExecQuery(
        QStringLiteral("SELECT COALESCE(C.Name, '') AS Name, SUM(L.Amount) AS PayAmount"
                       " FROM DiningBillLine L"
                       " INNER JOIN DiningBill B ON (B.BillID = L.BillID)"
                       " LEFT JOIN Product P ON (P.ProductID = L.ProductID)"
                       " LEFT JOIN ProductCategory C ON (C.CategoryID = P.CategoryID)"
                       " WHERE B.ShiftID = :ShiftID AND B.StatusID = 'CHECKOUT_STATUS'"
                       " GROUP BY COALESCE(C.Name, '') ORDER BY COALESCE(C.Name, '')"),
        shiftParam(shiftID), true);
}
