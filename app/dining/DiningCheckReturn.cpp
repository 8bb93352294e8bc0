/*
 * Works out, checks and stores what a checked-out bill gives back for returned dishes. LoadLines()
 * reads the lines with their earlier returns and shares the received money over them,
 * ApplyReturn() lays a new return on a line in memory, and Save() stores the lines in one
 * transaction. The CheckReturn fields are running totals, the Saved fields hold the part already
 * in the book, and the difference is the present return. Save() measures the totals against the
 * stored rows once more, then spreads the new refunds over the tenders the bill was paid with, as
 * LoadTenders() and ShareOverTenders() find them.
 */
#include "DiningCheckReturn.h"

#include "DiningBillCalc.h"
#include "DiningBillLineModel.h"
#include "qmCommonService.h"
#include "qmDiningService.h"
#include "qmFunc.h"
#include "qmLogService.h"
#include "qmProductService.h"
#include "qmSession.h"
#include "qmUserLogin.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <algorithm>

namespace {

// Wraps the amount in its own type, so a data set is given the fixed-point value with no detour
// through a double.
QVariant moneyValue(const TqmCurrency& value)
{
    return QVariant::fromValue(value);
}

// The caption of the bill view: the dish as "code - name" (a temporary
// dish by its typed name), then its returns and gifts before checkout the
// way the order and checkout windows show them.
QString captionOf(const TqmDataSet& view)
{
    // A throw-away line that carries only what the caption is built from, so that the wording
    // stays with the line model.
    TBillLine line;
    line.IsTempProduct = view.AsBoolean(QStringLiteral("IsTempProduct"));
    line.ProductNameOrig = line.IsTempProduct ? view.AsString(QStringLiteral("TempProductName"))
                                              : view.AsString(QStringLiteral("CodeName"));
    line.ReturnQty = view.AsFloat(QStringLiteral("ReturnQty"));
    line.GiveQty = view.AsFloat(QStringLiteral("GiveQty"));
    line.Quantity = view.AsFloat(QStringLiteral("Quantity"));
    return TDiningBillLineModel::CaptionOf(line);
}

// What the lines may refund, worked out from the bill and its lines as
// stored, whatever the window holds: no line below what it returned before;
// a line that hands back more, within its quantity and its share of what was
// received (to the cent), and the whole within what was received. The
// bill's refunds with the lines' new totals.
TqmCurrency refuseBeyondReceived(const QList<TCheckReturnLine>& lines, const TqmDataSet& stored,
                                 const TqmCurrency& paid)
{
    // amounts and totals are indexed by stored row, and rowOf leads from a line's ID to that
    // index. totals starts with the refunds in the book and takes over the new ones line by line.
    QList<TqmCurrency> amounts;
    QHash<QString, int> rowOf;
    QList<TqmCurrency> totals;
    for (int r = 0; r < stored.RecordCount(); ++r) {
        amounts.append(VarToCurrency(stored.ValueAt(r, QStringLiteral("Amount"))));
        totals.append(VarToCurrency(stored.ValueAt(r, QStringLiteral("CheckReturnAmount"))));
        rowOf.insert(VarToString(stored.ValueAt(r, QStringLiteral("BillLineID"))), r);
    }
    // Shares out what was received, not the listed amounts: a line of 60.00 whose share is 54.00
    // can hand back 54.00 at most.
    const QList<TqmCurrency> shares = DiningBillCalc::ShareOutCents(amounts, paid);
    bool handsBack = false;
    for (const TCheckReturnLine& line : lines) {
        // A line with no stored row is passed over here just as Save() passes over it, so it
        // counts in no total.
        const int row = rowOf.value(line.BillLineID, -1);
        if (row < 0)
            continue;
        const double quantity = stored.ValueAt(row, QStringLiteral("Quantity")).toDouble();
        const double savedQty = stored.ValueAt(row, QStringLiteral("CheckReturnQty")).toDouble();
        // Returned money has already been paid out, so a total may only stay or grow. Quantities
        // are doubles and go through FloatLT, while amounts are fixed-point and compare directly.
        if (FloatLT(line.CheckReturnQty, savedQty) || line.CheckReturnAmount < totals[row])
            throw EServiceException(TDiningCheckReturn::LoweredMessage(line.Caption));
        // Measures the running total, not the increase: of a quantity of 3 with 2 returned before,
        // a total of 3 passes and 4 is refused.
        if (FloatGT(line.CheckReturnQty, quantity))
            throw EServiceException(TDiningCheckReturn::QuantityOutOfLineMessage(line.Caption));
        // A line left as it was stays, whatever an older program handed
        // back for it.
        if (line.CheckReturnAmount > totals[row]) {
            handsBack = true;
            // The share also limits the running total. With a share of 54.00 and 20.00 already
            // refunded, a new total of 54.00 passes and 54.01 does not.
            if (line.CheckReturnAmount > shares[row])
                throw EServiceException(TDiningCheckReturn::LineBeyondReceivedMessage(
                    line.Caption, line.CheckReturnAmount, shares[row]));
        }
        // Rows that no line touches keep their stored refund, so the sum below covers the whole
        // bill even if the caller passes only some of its lines.
        totals[row] = line.CheckReturnAmount;
    }
    TqmCurrency refunds;
    for (const TqmCurrency& total : totals)
        refunds += total;
    // Tested only when some line hands back more, so a bill whose old refunds already exceed the
    // limit can still be saved with, say, a changed note.
    if (handsBack && refunds > paid.RoundTo(-2))
        throw EServiceException(TDiningCheckReturn::BillBeyondPaidMessage(refunds, paid));
    return refunds;
}

// This return's refunds of the lines as rows per tender: the tenders'
// shares laid over the lines in order, each line's quantity on its first
// row, so the rows of a line add up to what it hands back and the rows of a
// tender to its share.
QList<TDiningService::TRefund> refundRows(const QList<TDiningService::TRefund>& lines,
                                          const QList<TRefundTender>& tenders,
                                          QList<TqmCurrency> shares)
{
    QList<TDiningService::TRefund> rows;
    // t is not reset between lines, so each line goes on with the tender where the last one
    // stopped. Lines of 30.00 and 20.00 over shares of cash 40.00 and card 10.00 give three rows:
    // 30.00 cash for the first, then 10.00 cash and 10.00 card for the second.
    int t = 0;
    const auto firstPaid = [&tenders] {
        for (const TRefundTender& tender : tenders)
            if (tender.Paid > TqmCurrency())
                return tender.PayMethodID;
        return TDiningService::CashPayMethod;
    };
    for (const TDiningService::TRefund& line : lines) {
        TqmCurrency left = line.Amount;
        bool first = true;
        while (left > TqmCurrency() && t < shares.size()) {
            if (shares[t] <= TqmCurrency()) {
                ++t;
                continue;
            }
            TDiningService::TRefund row = line;
            row.Amount = std::min(left, shares[t]);
            row.Quantity = first ? line.Quantity : 0;
            row.PayMethodID = tenders[t].PayMethodID;
            // shares is the function's own copy and is used up here; the caller's list stays as it
            // was.
            shares[t] -= row.Amount;
            left -= row.Amount;
            first = false;
            rows.append(row);
        }
        // Still true when the line has no money to hand back, such as a free dish, or when the
        // shares are used up. It then gets a single row with its full quantity and amount, under
        // the first tender that took money, or cash if none did. A line with nothing new comes out
        // as a row of zeros.
        if (first) {
            TDiningService::TRefund row = line;
            row.PayMethodID = firstPaid();
            rows.append(row);
        }
    }
    return rows;
}

} // namespace

// Stops at zero: a tender that took 50.00 and gave back 60.00 has nothing left, rather than a
// negative amount that would distort the sharing.
TqmCurrency TRefundTender::Left() const
{
    const TqmCurrency left = Paid - Refunded;
    return left > TqmCurrency() ? left : TqmCurrency();
}

QList<TRefundTender> TDiningCheckReturn::LoadTenders(const QString& billID,
                                                     const TqmCurrency& payable)
{
    QMap<QString, TRefundTender> byMethod;
    TqmCurrency paid;
    const TqmDataSetPtr pays = TDiningService::GetDiningBillPayLineViewByID(billID);
    for (pays->First(); !pays->Eof(); pays->Next()) {
        // The map makes an empty entry at the first payment of a method, so several payments by
        // one method add up in a single tender.
        TRefundTender& tender = byMethod[pays->AsString(QStringLiteral("PayMethodID"))];
        tender.PayMethodID = pays->AsString(QStringLiteral("PayMethodID"));
        tender.Name = pays->AsString(QStringLiteral("PayName"));
        tender.Paid += pays->AsCurrency(QStringLiteral("Amount"));
        paid += pays->AsCurrency(QStringLiteral("Amount"));
    }
    // What the payment rows do not cover counts as cash. A payable amount of 100.00 with one card
    // payment of 60.00 gives 40.00 cash, and a bill without payment rows is all cash.
    if (paid < payable) {
        TRefundTender& cash = byMethod[TDiningService::CashPayMethod];
        cash.PayMethodID = TDiningService::CashPayMethod;
        cash.Paid += payable - paid;
    }
    const TqmDataSetPtr refunds = TDiningService::GetDiningBillRefundByID(billID);
    for (refunds->First(); !refunds->Eof(); refunds->Next()) {
        // A refund by a method that took no payment still gets an entry; its Paid stays zero, so
        // Left() offers nothing from it.
        TRefundTender& tender = byMethod[refunds->AsString(QStringLiteral("PayMethodID"))];
        tender.PayMethodID = refunds->AsString(QStringLiteral("PayMethodID"));
        tender.Refunded += refunds->AsCurrency(QStringLiteral("Amount"));
    }
    // The values come out in the order of their PayMethodID. Shares are matched to tenders by
    // position, so the list must not be reordered between ShareOverTenders() and the use of its
    // result.
    QList<TRefundTender> tenders = byMethod.values();
    // Names come with the payment rows only, so an entry made by the cash remainder or by a refund
    // alone is still without one here.
    for (TRefundTender& tender : tenders)
        if (tender.Name.isEmpty())
            tender.Name = tender.PayMethodID == TDiningService::CashPayMethod
                              ? QStringLiteral("现金")
                              : tender.PayMethodID;
    return tenders;
}

// Shares by what each tender has left after earlier refunds, not by what it first took. The result
// has one amount per tender, in the same order.
QList<TqmCurrency> TDiningCheckReturn::ShareOverTenders(const QList<TRefundTender>& tenders,
                                                        const TqmCurrency& amount)
{
    QList<TqmCurrency> left;
    for (const TRefundTender& tender : tenders)
        left.append(tender.Left());
    return DiningBillCalc::ShareOutCents(left, amount);
}

QString TDiningCheckReturn::TendersText(const QList<TRefundTender>& tenders,
                                        const QList<TqmCurrency>& shares)
{
    QStringList parts;
    for (int i = 0; i < tenders.size() && i < shares.size(); ++i) {
        if (shares[i].IsZero())
            continue;
        QString part = tenders[i].Name + DiningBillCalc::MoneyText(shares[i]);
        // Only cash stands without a remark: a card share is marked as going back onto the card,
        // and any other tender as not paid out in cash.
        if (tenders[i].PayMethodID == TDiningService::CardPayMethod)
            part += QStringLiteral("（退回卡内）");
        else if (tenders[i].PayMethodID != TDiningService::CashPayMethod)
            part += QStringLiteral("（不退现金）");
        parts << part;
    }
    return parts.join(QStringLiteral("，"));
}

TqmCurrency TCheckReturnLine::LineAmount() const
{
    return DiscountPrice * Quantity;
}

TqmCurrency TCheckReturnLine::ReturnableAmount() const
{
    // Cuts down to whole cents and stops at zero: 10.345 left gives 10.34. Rounding up instead
    // could offer a cent more than the line received, which Save() would refuse.
    const qint64 left = (Received - SavedAmount).Raw();
    constexpr qint64 cent = TqmCurrency::kScale / 100;
    return TqmCurrency::FromRaw(left > 0 ? left - left % cent : 0);
}

TqmCurrency TCheckReturnLine::RefundFor(double quantity) const
{
    const TqmCurrency left = ReturnableAmount();
    // A line without quantity would divide by zero below, and a return of nothing refunds nothing.
    if (!FloatGT(Quantity, 0) || !FloatGT(quantity, 0))
        return TqmCurrency();
    // The last of the quantity takes all that is left, so rounding loses no cent. For 3 pieces
    // with 10.00 received, returned one at a time, the refunds are 3.33, 3.33 and then 3.34.
    if (!FloatLT(quantity, ReturnableQty()))
        return left;
    // The proportional part is rounded to the cent and may thus come out above what is left; the
    // minimum keeps it within that.
    return std::min(left, (Received * (quantity / Quantity)).RoundTo(-2));
}

QString TDiningCheckReturn::LineBeyondReceivedMessage(const QString& caption,
                                                      const TqmCurrency& refund,
                                                      const TqmCurrency& received)
{
    // All three texts go into one arg() call, which fills the places in a single pass; a dish name
    // with "%2" in it would be filled again by chained calls.
    return QStringLiteral("“%1”的退菜金额%2超过了它的实收金额%3（整单优惠和折扣已分摊到各菜品），"
                          "不能保存退单！")
        .arg(caption, DiningBillCalc::MoneyText(refund), DiningBillCalc::MoneyText(received));
}

QString TDiningCheckReturn::BillBeyondPaidMessage(const TqmCurrency& refunds,
                                                  const TqmCurrency& paid)
{
    return QStringLiteral("退单合计%1超过了本单实收金额%2，不能保存退单！")
        .arg(DiningBillCalc::MoneyText(refunds), DiningBillCalc::MoneyText(paid));
}

QString TDiningCheckReturn::LoweredMessage(const QString& caption)
{
    return QStringLiteral("“%1”已经保存的退单已退过款，不能减少；再退只能在它上面增加，"
                          "请重新打开后再退单！")
        .arg(caption);
}

QString TDiningCheckReturn::QuantityOutOfLineMessage(const QString& caption)
{
    return QStringLiteral("“%1”的退菜数量或退菜金额不在它的消费数量和实收金额之内，不能保存退单！")
        .arg(caption);
}

// Needs the complete list, since each line's share depends on the amounts of all the others. The
// Received set here is what ReturnableAmount() and RefundFor() count from.
void TDiningCheckReturn::ShareReceived(QList<TCheckReturnLine>& lines, const TqmCurrency& received)
{
    QList<TqmCurrency> amounts;
    for (const TCheckReturnLine& line : lines)
        amounts.append(line.Amount);
    const QList<TqmCurrency> shares = DiningBillCalc::ShareOutCents(amounts, received);
    for (int i = 0; i < lines.size(); ++i)
        lines[i].Received = shares[i];
}

QList<TCheckReturnLine> TDiningCheckReturn::LoadLines(const QString& billID)
{
    QList<TCheckReturnLine> lines;
    const TqmDataSetPtr view = TDiningService::GetDiningBillLineViewByID(billID);
    for (view->First(); !view->Eof(); view->Next()) {
        TCheckReturnLine line;
        line.BillLineID = view->AsString(QStringLiteral("BillLineID"));
        line.ProductID = view->AsString(QStringLiteral("ProductID"));
        line.UnitID = view->AsString(QStringLiteral("UnitID"));
        line.UnitName = view->AsString(QStringLiteral("UnitName"));
        line.StatusID = view->AsString(QStringLiteral("StatusID"));
        line.Caption = captionOf(*view);
        const QDateTime time = view->AsDateTime(QStringLiteral("DiningTime"));
        line.DiningTime =
            time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
        line.Operator = view->AsString(QStringLiteral("Operator"));
        line.DiningTableCodeName = view->AsString(QStringLiteral("DiningTableCodeName"));
        line.ReturnNotes = view->AsString(QStringLiteral("ReturnNotes"));
        line.Quantity = view->AsFloat(QStringLiteral("Quantity"));
        line.ReturnQty = view->AsFloat(QStringLiteral("ReturnQty"));
        line.GiveQty = view->AsFloat(QStringLiteral("GiveQty"));
        line.BackPrintQty = view->AsFloat(QStringLiteral("BackPrintQty"));
        line.ReturnBackPrintQty = view->AsFloat(QStringLiteral("ReturnBackPrintQty"));
        line.Price = view->AsCurrency(QStringLiteral("Price"));
        line.Discount = view->AsFloat(QStringLiteral("Discount"));
        line.DiscountPrice = view->AsCurrency(QStringLiteral("DiscountPrice"));
        line.Amount = view->AsCurrency(QStringLiteral("Amount"));
        line.IsPackage = view->AsBoolean(QStringLiteral("IsPackage"));
        // A missing or zero factor counts as 1.
        line.UnitFactor = qMax(1, view->AsInteger(QStringLiteral("Factor")));
        line.CheckReturnQty = view->AsFloat(QStringLiteral("CheckReturnQty"));
        line.CheckReturnAmount = view->AsCurrency(QStringLiteral("CheckReturnAmount"));
        line.CheckReturnNote = view->AsString(QStringLiteral("CheckReturnNote"));
        // The state in the book, kept apart from the running totals. ApplyReturn() starts from it,
        // so these fields must stay untouched while returns are being entered.
        line.SavedQty = line.CheckReturnQty;
        line.SavedAmount = line.CheckReturnAmount;
        line.SavedNote = line.CheckReturnNote;
        if (line.IsPackage) {
            const TqmDataSetPtr parts =
                TDiningService::GetDiningBillLineAssembleViewByLineID(line.BillLineID);
            for (parts->First(); !parts->Eof(); parts->Next()) {
                TCheckReturnPart part;
                part.LineAssembleID = parts->AsString(QStringLiteral("LineAssembleID"));
                part.ProductID = parts->AsString(QStringLiteral("ProductID"));
                part.ProductName = parts->AsString(QStringLiteral("ProductName"));
                part.UnitID = parts->AsString(QStringLiteral("UnitID"));
                part.UnitName = parts->AsString(QStringLiteral("UnitName"));
                part.Quantity = parts->AsFloat(QStringLiteral("Quantity"));
                part.Price = parts->AsCurrency(QStringLiteral("Price"));
                part.Discount = parts->AsFloat(QStringLiteral("Discount"));
                part.Amount = parts->AsCurrency(QStringLiteral("Amount"));
                // Comes from the set meal's product definition, not from the stored component row.
                part.IsNeeded = TProductService::GetProductAssembleIsNeededByProductID(
                    line.ProductID, part.ProductID);
                line.Parts.append(part);
            }
        }
        lines.append(line);
    }
    // Done after the loop because the sharing needs every line. Without a bill row the lines keep
    // the Received they were created with.
    const TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
    if (!bill->IsEmpty()) {
        bill->First();
        // PayableAmount stays as it is when Save() lowers PayAmount by the refunds. Sharing out
        // PayAmount would take earlier returns off twice, as ReturnableAmount() subtracts
        // SavedAmount itself.
        ShareReceived(lines, bill->AsCurrency(QStringLiteral("PayableAmount")));
    }
    return lines;
}

// Starts from the saved values each time, so a second call replaces the first instead of adding to
// it: with 1 saved, entering 2 gives 3, and entering 1 after that gives 2.
void TDiningCheckReturn::ApplyReturn(TCheckReturnLine& line, double quantity,
                                     const TqmCurrency& amount, const QString& note)
{
    line.CheckReturnQty = line.SavedQty + quantity;
    line.CheckReturnAmount = line.SavedAmount + amount;
    // Nothing more returned keeps the note of what was returned before.
    line.CheckReturnNote = FloatGT(quantity, 0) || !amount.IsZero() ? note : line.SavedNote;
    if (!line.IsPackage)
        return;
    // Follows the new CheckReturnQty, because RemainQty() below has to reflect this return
    // already.
    const int factor = qMax(1, TProductService::GetUnitFactor(line.UnitID));
    for (TCheckReturnPart& part : line.Parts) {
        // Worked out anew from the product's recipe, not reduced from the old quantity, so
        // repeated calls do not add up errors. With 2 meals remaining, 3 of a part in each and a
        // factor of 1, the part has 6.
        part.Quantity =
            line.RemainQty() *
            TProductService::GetProductAssembleQtyByProductID(line.ProductID, part.ProductID) *
            factor;
        // Discount counts in tenths, with 10 as the full price: a price of 20.00, a quantity of 2
        // and a discount of 8 give 32.00.
        part.Amount = part.Price * (part.Quantity * part.Discount / 10);
    }
}

TqmCurrency TDiningCheckReturn::RefundTotal(const QList<TCheckReturnLine>& lines)
{
    TqmCurrency total;
    for (const TCheckReturnLine& line : lines)
        total += line.CheckReturnAmount;
    return total;
}

// Sums NewAmount(), whereas RefundTotal() sums the running totals with the earlier returns in
// them.
TqmCurrency TDiningCheckReturn::NewRefundTotal(const QList<TCheckReturnLine>& lines)
{
    TqmCurrency total;
    for (const TCheckReturnLine& line : lines)
        total += line.NewAmount();
    return total;
}

// Throws when the bill was changed since it was read, is not checked out or would hand back too
// much; otherwise returns the bill's document number. keptVersion must be the version read
// together with the lines.
QString TDiningCheckReturn::Save(const QString& billID, const QByteArray& keptVersion,
                                 const QList<TCheckReturnLine>& lines, const QString& windowName,
                                 const QString& operatorID)
{
    // Both are filled inside the transaction and used after it for the log, so a save that throws
    // writes no log entry.
    QString docNo;
    TqmCurrency handedBack;
    TqmInTransaction(*TqmSession::GetSession(), [&] {
        // The bill as the lines were read, under its write lock until the
        // commit: of two return windows the second is refused here.
        TDiningService::CheckDiningBillDataVersion(billID, keptVersion, ConflictMessage());
        const TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
        if (bill->IsEmpty())
            throw TqmConcurrencyException(ConflictMessage());
        bill->First();
        // Checked on the row read under the lock, since the status the window showed may be out of
        // date.
        if (bill->AsString(QStringLiteral("StatusID")) != TDiningService::CheckoutStatus)
            throw EServiceException(NotPaidMessage());
        docNo = bill->AsString(QStringLiteral("DocNo"));
        const TqmCurrency paid = bill->AsCurrency(QStringLiteral("PayableAmount"));
        const TqmDataSetPtr rows = TDiningService::GetDiningBillLineByID(billID);
        // Comes before the first Edit(), so a refused return has changed none of these rows.
        const TqmCurrency refunds = refuseBeyondReceived(lines, *rows, paid);
        // The refunds are the new total of the whole bill, so this return is the difference from
        // the stored one: 50.00 now against 20.00 before hands back 30.00.
        handedBack = refunds - bill->AsCurrency(QStringLiteral("ReturnAmount"));
        bill->Edit();
        // Counted from the full payable amount each time, so several returns on one bill do not
        // pile up in PayAmount.
        bill->SetValue(QStringLiteral("PayAmount"), moneyValue(paid - refunds));
        bill->SetValue(QStringLiteral("ReturnAmount"), moneyValue(refunds));
        bill->Post();

        const TqmDataSetPtr parts = TDiningService::GetDiningBillLineAssembleByID(billID);
        // Collects the component rows the lines carry; the loop further down deletes the rest.
        QSet<QString> shownParts;
        QList<TDiningService::TRefund> given;
        for (const TCheckReturnLine& line : lines) {
            if (line.BillLineID.isEmpty() ||
                !rows->Locate({QStringLiteral("BillLineID")}, {line.BillLineID}))
                continue;
            // What this return adds to what the book held of the line.
            given.append(
                {line.BillLineID,
                 line.CheckReturnQty - rows->AsFloat(QStringLiteral("CheckReturnQty")),
                 line.CheckReturnAmount - rows->AsCurrency(QStringLiteral("CheckReturnAmount")),
                 line.CheckReturnNote, QString()});
            // Edited only after the differences above are taken, as they need the old values of
            // this very row.
            rows->Edit();
            rows->SetValue(QStringLiteral("CheckReturnQty"), line.CheckReturnQty);
            rows->SetValue(QStringLiteral("CheckReturnAmount"), moneyValue(line.CheckReturnAmount));
            rows->SetValue(QStringLiteral("CheckReturnNote"), line.CheckReturnNote);
            rows->Post();
            for (const TCheckReturnPart& part : line.Parts) {
                // Only stored component rows are updated; a part without one is skipped, not
                // inserted.
                if (!parts->Locate({QStringLiteral("LineAssembleID")}, {part.LineAssembleID}))
                    continue;
                shownParts.insert(part.LineAssembleID);
                parts->Edit();
                parts->SetValue(QStringLiteral("ProductID"), part.ProductID);
                parts->SetValue(QStringLiteral("BillID"), billID);
                parts->SetValue(QStringLiteral("BillLineID"), line.BillLineID);
                parts->SetValue(QStringLiteral("UnitID"), part.UnitID);
                parts->SetValue(QStringLiteral("Quantity"), part.Quantity);
                parts->SetValue(QStringLiteral("Price"), moneyValue(part.Price));
                parts->SetValue(QStringLiteral("Discount"), part.Discount);
                parts->SetValue(QStringLiteral("Amount"), moneyValue(part.Amount));
                parts->Post();
            }
        }
        // From the end, so a deleted row moves no row still to be looked at.
        for (int row = parts->RecordCount(); row > 0; --row) {
            // Record numbers run from 1 up to RecordCount(), so row is used as it stands and the
            // loop ends before 0.
            parts->SetRecNo(row);
            if (!shownParts.contains(parts->AsString(QStringLiteral("LineAssembleID"))))
                parts->Delete();
        }
        TDiningService::SaveDiningBill(bill.get(), rows.get(), nullptr, parts.get(), true, false);
        // Back the way it was paid, as the book has the bill's tenders now.
        const QList<TRefundTender> tenders = LoadTenders(billID, paid);
        // The tenders were read before AddRefunds(), so what they have left reflects earlier
        // returns only. Read afterwards, they would count this return against itself.
        TqmCurrency givenTotal;
        for (const TDiningService::TRefund& refund : given)
            givenTotal += refund.Amount;
        // Until here the entries have no payment method; refundRows() gives each its tender and
        // splits a line that spans several.
        given = refundRows(given, tenders, ShareOverTenders(tenders, givenTotal));
        TDiningService::AddRefunds(billID, given,
                                   operatorID.isEmpty() ? TUserLoginService::GetCurrentUserLoginID()
                                                        : operatorID);
    });
    // Money went out again: the log says who, for which bill and how much
    // this return handed back.
    if (!handedBack.IsZero() ||
        std::any_of(lines.cbegin(), lines.cend(),
                    [](const TCheckReturnLine& line) { return FloatGT(line.NewQty(), 0); }))
        TLogService::Log(windowName, LogAction(),
                         QStringLiteral("单号:") + docNo + QStringLiteral(",退单金额:") +
                             DiningBillCalc::MoneyText(handedBack),
                         1, operatorID);
    // A save that changed nothing but notes writes no log entry and still returns the number.
    return docNo;
}
