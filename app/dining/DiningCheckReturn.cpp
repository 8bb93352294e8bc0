#include "DiningCheckReturn.h"

#include "DiningBillCalc.h"
#include "DiningBillLineModel.h"
#include "qmCommonService.h"
#include "qmDiningService.h"
#include "qmFunc.h"
#include "qmLogService.h"
#include "qmProductService.h"
#include "qmSession.h"

#include <QHash>
#include <QSet>

namespace {

QVariant moneyValue(const TqmCurrency& value)
{
    return QVariant::fromValue(value);
}

// The caption of the bill view: the dish as "code - name" (a temporary
// dish by its typed name), then its returns and gifts before checkout the
// way the order and checkout windows show them.
QString captionOf(const TqmDataSet& view)
{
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
// stored, whatever the window holds: each line within its quantity and its
// share of what was received, the whole within what was received.
void refuseBeyondReceived(const QList<TCheckReturnLine>& lines, const TqmDataSet& stored,
                          const TqmCurrency& paid, const TqmCurrency& refunds)
{
    QList<TqmCurrency> amounts;
    QHash<QString, int> rowOf;
    for (int r = 0; r < stored.RecordCount(); ++r) {
        amounts.append(VarToCurrency(stored.ValueAt(r, QStringLiteral("Amount"))));
        rowOf.insert(VarToString(stored.ValueAt(r, QStringLiteral("BillLineID"))), r);
    }
    const QList<TqmCurrency> shares = DiningBillCalc::ShareOut(amounts, paid);
    for (const TCheckReturnLine& line : lines) {
        const int row = rowOf.value(line.BillLineID, -1);
        if (row < 0)
            continue;
        const double quantity = stored.ValueAt(row, QStringLiteral("Quantity")).toDouble();
        if (FloatLT(line.CheckReturnQty, 0) || FloatGT(line.CheckReturnQty, quantity) ||
            line.CheckReturnAmount < TqmCurrency())
            throw EServiceException(TDiningCheckReturn::QuantityOutOfLineMessage(line.Caption));
        if (line.CheckReturnAmount > shares[row])
            throw EServiceException(TDiningCheckReturn::LineBeyondReceivedMessage(
                line.Caption, line.CheckReturnAmount, shares[row]));
    }
    if (refunds > paid)
        throw EServiceException(TDiningCheckReturn::BillBeyondPaidMessage(refunds, paid));
}

} // namespace

TqmCurrency TCheckReturnLine::LineAmount() const
{
    return DiscountPrice * Quantity;
}

TqmCurrency TCheckReturnLine::RefundFor(double quantity) const
{
    if (!FloatGT(Quantity, 0))
        return TqmCurrency();
    if (!FloatLT(quantity, Quantity))
        return Received;
    return Received * (quantity / Quantity);
}

QString TDiningCheckReturn::LineBeyondReceivedMessage(const QString& caption,
                                                      const TqmCurrency& refund,
                                                      const TqmCurrency& received)
{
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

QString TDiningCheckReturn::QuantityOutOfLineMessage(const QString& caption)
{
    return QStringLiteral("“%1”的退菜数量或退菜金额不在它的消费数量和实收金额之内，不能保存退单！")
        .arg(caption);
}

void TDiningCheckReturn::ShareReceived(QList<TCheckReturnLine>& lines, const TqmCurrency& received)
{
    QList<TqmCurrency> amounts;
    for (const TCheckReturnLine& line : lines)
        amounts.append(line.Amount);
    const QList<TqmCurrency> shares = DiningBillCalc::ShareOut(amounts, received);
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
        line.UnitFactor = qMax(1, view->AsInteger(QStringLiteral("Factor")));
        line.CheckReturnQty = view->AsFloat(QStringLiteral("CheckReturnQty"));
        line.CheckReturnAmount = view->AsCurrency(QStringLiteral("CheckReturnAmount"));
        line.CheckReturnNote = view->AsString(QStringLiteral("CheckReturnNote"));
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
                part.IsNeeded = TProductService::GetProductAssembleIsNeededByProductID(
                    line.ProductID, part.ProductID);
                line.Parts.append(part);
            }
        }
        lines.append(line);
    }
    const TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
    if (!bill->IsEmpty()) {
        bill->First();
        ShareReceived(lines, bill->AsCurrency(QStringLiteral("PayableAmount")));
    }
    return lines;
}

void TDiningCheckReturn::ApplyReturn(TCheckReturnLine& line, double quantity,
                                     const TqmCurrency& amount, const QString& note)
{
    line.CheckReturnQty = quantity;
    line.CheckReturnAmount = amount;
    line.CheckReturnNote = note;
    if (!line.IsPackage)
        return;
    const int factor = qMax(1, TProductService::GetUnitFactor(line.UnitID));
    for (TCheckReturnPart& part : line.Parts) {
        part.Quantity =
            line.RemainQty() *
            TProductService::GetProductAssembleQtyByProductID(line.ProductID, part.ProductID) *
            factor;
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

QString TDiningCheckReturn::Save(const QString& billID, const QByteArray& keptVersion,
                                 const QList<TCheckReturnLine>& lines, const QString& windowName,
                                 const QString& operatorID)
{
    const TqmCurrency refunds = RefundTotal(lines);
    QString docNo;
    TqmInTransaction(*TqmSession::GetSession(), [&] {
        // The bill as the lines were read, under its write lock until the
        // commit: of two return windows the second is refused here.
        TDiningService::CheckDiningBillDataVersion(billID, keptVersion, ConflictMessage());
        const TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
        if (bill->IsEmpty())
            throw TqmConcurrencyException(ConflictMessage());
        bill->First();
        if (bill->AsString(QStringLiteral("StatusID")) != TDiningService::CheckoutStatus)
            throw EServiceException(NotPaidMessage());
        docNo = bill->AsString(QStringLiteral("DocNo"));
        const TqmCurrency paid = bill->AsCurrency(QStringLiteral("PayableAmount"));
        const TqmDataSetPtr rows = TDiningService::GetDiningBillLineByID(billID);
        refuseBeyondReceived(lines, *rows, paid, refunds);
        bill->Edit();
        bill->SetValue(QStringLiteral("PayAmount"), moneyValue(paid - refunds));
        bill->SetValue(QStringLiteral("ReturnAmount"), moneyValue(refunds));
        bill->Post();

        const TqmDataSetPtr parts = TDiningService::GetDiningBillLineAssembleByID(billID);
        QSet<QString> shownParts;
        for (const TCheckReturnLine& line : lines) {
            if (line.BillLineID.isEmpty() ||
                !rows->Locate({QStringLiteral("BillLineID")}, {line.BillLineID}))
                continue;
            rows->Edit();
            rows->SetValue(QStringLiteral("CheckReturnQty"), line.CheckReturnQty);
            rows->SetValue(QStringLiteral("CheckReturnAmount"), moneyValue(line.CheckReturnAmount));
            rows->SetValue(QStringLiteral("CheckReturnNote"), line.CheckReturnNote);
            rows->Post();
            for (const TCheckReturnPart& part : line.Parts) {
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
            parts->SetRecNo(row);
            if (!shownParts.contains(parts->AsString(QStringLiteral("LineAssembleID"))))
                parts->Delete();
        }
        TDiningService::SaveDiningBill(bill.get(), rows.get(), nullptr, parts.get(), true, false);
    });
    // Money went out again: the log says who, for which bill and how much.
    TLogService::Log(windowName, LogAction(),
                     QStringLiteral("单号:") + docNo + QStringLiteral(",退单金额:") +
                         DiningBillCalc::MoneyText(refunds),
                     1, operatorID);
    return docNo;
}
