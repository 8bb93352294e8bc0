// Checkout and payments: the save of a bill in its final state, of a master
// bill with the bills merged under it, the pay lines with their stored-value
// card charges, the stock the sold dishes take, and the prices the checkout
// and order windows give dishes.
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDiningService.h"
#include "qmFunc.h"
#include "qmICCardService.h"
#include "qmMemberService.h"
#include "qmOutDiningService.h"
#include "qmPosSiteService.h"
#include "qmProductService.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmStockService.h"

#include <QHash>
#include <functional>

namespace {

const QString kBillID = QStringLiteral("BillID");
const QString kBillLineID = QStringLiteral("BillLineID");
const QString kLineAssembleID = QStringLiteral("LineAssembleID");
const QString kBillPayLineID = QStringLiteral("BillPayLineID");
// What the ledger's line ID of a side dish's movement starts with.
const QString kSideDishMark = QStringLiteral("A");
const QString kStatusID = QStringLiteral("StatusID");
const QString kEntryTypeID = QStringLiteral("EntryTypeID");
const QString kTableID = QStringLiteral("TableID");
const QString kMemberID = QStringLiteral("MemberID");
const QString kProductID = QStringLiteral("ProductID");
const QString kPayMethodID = QStringLiteral("PayMethodID");
const QString kAmount = QStringLiteral("Amount");
const QString kDiningBill = QStringLiteral("DiningBill");
const QString kDiningBillLine = QStringLiteral("DiningBillLine");
const QString kDiningBillLineAssemble = QStringLiteral("DiningBillLineAssemble");
const QString kDiningBillPayLine = QStringLiteral("DiningBillPayLine");

const QString kNoPosSite =
    QStringLiteral("没有设置收银站点，请到\"系统设置->收银设置\"设置本机收银站点");
const QString kNoTable = QStringLiteral("DiningBill没有发现 TableID");
const QString kCardNeedsMember = QStringLiteral("会员卡付款必须指定会员和会员卡！");
const QString kSettledMeanwhile =
    QStringLiteral("该账单已被结账或取消，不能再次结账，请刷新后重试！");

// Ends a checkout whose table is gone: the checkout's own transaction rolls
// back and the save answers false.
struct TableMissing {};

// Runs a checkout in a transaction (the caller's when open); false when a
// table to free does not exist.
template <class Work>
bool inCheckout(TqmSession& s, Work&& work)
{
    try {
        return TqmInTransaction(s, std::forward<Work>(work));
    } catch (const TableMissing&) {
        return false;
    }
}

// The bill's status as stored, read under the bill's write lock: a second
// station settling the same bill waits here until the first has committed.
// Empty for a bill not yet in the book.
QString lockedStatus(TqmSession& s, const QString& billID)
{
    return VarToString(s.ExecQueryScale(
        QStringLiteral("SELECT B.StatusID FROM DiningBill B WHERE B.BillID = :BillID") +
            s.Dialect().RowLockSuffix(),
        TqmParameters().Add(kBillID, billID)));
}

// Settling twice would post the stock and charge the card twice: a bill may
// be settled while it is open, settled from account when it was put on
// account, and given returns once checked out or on account.
void refuseSettled(const QString& stored, bool isReturnBill, bool isSignCheckOut)
{
    if (stored.isEmpty() || stored == TDiningService::BillStatus)
        return;
    if (isReturnBill &&
        (stored == TDiningService::CheckoutStatus || stored == TDiningService::SignCheckoutStatus))
        return;
    if (isSignCheckOut && stored == TDiningService::SignCheckoutStatus)
        return;
    throw TqmConcurrencyException(kSettledMeanwhile);
}

// Whether the bill posts its stock now: when checked out (unless it posted
// when put on account) and when put on account.
bool postsStock(const QString& stored, const QString& status)
{
    return (status == TDiningService::CheckoutStatus &&
            stored != TDiningService::SignCheckoutStatus) ||
           status == TDiningService::SignCheckoutStatus;
}

// The current row of the bill, in edit, stamped with the station's POS site,
// its stock room and department, and the shift. A bill the hand-over counts
// (settled, free, on account) goes to no shift handed over already.
void stampStation(TqmDataSet& bill)
{
    const TqmAppEnv* env = TqmAppEnv::getAppEnv();
    const QString status = bill.AsString(kStatusID);
    if (status == TDiningService::CheckoutStatus || status == TDiningService::SignCheckoutStatus ||
        status == TDiningService::FreeCheckoutStatus)
        TDiningService::RefuseClosedShift(env->WorkShiftID);
    const QString siteID = env->LocalPosSiteID;
    const TqmDataSetPtr site = siteID.isEmpty() ? nullptr : TPosSiteService::GetPosSiteByID(siteID);
    if (!site || site->IsEmpty())
        throw EServiceException(kNoPosSite);
    bill.Edit();
    bill.SetValue(QStringLiteral("PosSiteID"), siteID);
    bill.SetValue(QStringLiteral("StockID"), site->Value(QStringLiteral("StockID")));
    bill.SetValue(QStringLiteral("DepartmentID"), site->Value(QStringLiteral("DepartmentID")));
    bill.SetValue(QStringLiteral("ShiftID"), env->WorkShiftID);
}

// Frees the table of a settled bill; TableMissing when there is no such
// table. A table where another party sat down meanwhile keeps its bill.
void freeTable(TqmSession& s, const QString& tableID, const QString& billID)
{
    const TqmParameters p = TqmParameters().Add(kTableID, tableID);
    const TqmDataSetPtr table =
        s.ExecQuery(QStringLiteral("SELECT T.TableID, T.DiningBillID FROM DiningTable T"
                                   " WHERE T.TableID = :TableID") +
                        s.Dialect().RowLockSuffix(),
                    p, true);
    if (table->IsEmpty())
        throw TableMissing{};
    const QString open = table->AsString(QStringLiteral("DiningBillID"));
    if (!open.isEmpty() && open != billID)
        return;
    s.Execute(QStringLiteral("UPDATE DiningTable SET DiningStatus = 'WAITING', DiningBillID = ''"
                             " WHERE TableID = :TableID"),
              p);
}

// Writes the lines and side dishes of the bill: new rows get IDs, every row
// the bill's key. The dishes of the lines, each once.
QStringList writeLines(TqmSession& s, const QString& billID, TqmDataSet& lines,
                       TqmDataSet* assembles)
{
    qmServiceSave::FillEmptyKeys(s, lines, kBillLineID, kDiningBillLine);
    if (!billID.isEmpty())
        qmServiceSave::SetMasterKey(lines, kBillID, billID);
    QStringList products;
    const int product = lines.FieldIndex(kProductID);
    for (int row = 0; row < lines.RecordCount(); ++row)
        products.append(VarToString(lines.ValueAt(row, product)));
    products.sort();
    products.removeDuplicates();
    lines.UpdateBatch(s, kDiningBillLine, {kBillLineID});
    if (assembles) {
        qmServiceSave::FillEmptyKeys(s, *assembles, kLineAssembleID, kDiningBillLineAssemble);
        if (!billID.isEmpty())
            qmServiceSave::SetMasterKey(*assembles, kBillID, billID);
        assembles->UpdateBatch(s, kDiningBillLineAssemble, {kLineAssembleID});
    }
    return products;
}

// Stamps the time a bill is settled, which decides the fixing of the
// member's points it falls after. The member's row is locked first: a
// points exchange committed before the stamp is older than it, and one
// waiting for the lock sees the bill counted. A bill settled from account,
// or given returns, keeps the time it was first settled: its points were
// counted then, and a fixing since holds them already.
void stampSettled(TqmSession& s, TqmDataSet& bill, const QString& stored)
{
    const QString status = bill.AsString(kStatusID);
    if (status != TDiningService::CheckoutStatus && status != TDiningService::SignCheckoutStatus)
        return;
    const QString memberID = bill.AsString(kMemberID);
    if (!memberID.isEmpty())
        s.ExecQuery(QStringLiteral("SELECT M.MemberID FROM Member M WHERE M.MemberID = :MemberID") +
                        s.Dialect().RowLockSuffix(),
                    TqmParameters().Add(kMemberID, memberID), true);
    QDateTime settledAt;
    if (stored == TDiningService::CheckoutStatus || stored == TDiningService::SignCheckoutStatus)
        settledAt = s.ExecQuery(QStringLiteral("SELECT B.CheckOutDate FROM DiningBill B"
                                               " WHERE B.BillID = :BillID"),
                                TqmParameters().Add(kBillID, bill.AsString(kBillID)), true)
                        ->AsDateTime(QStringLiteral("CheckOutDate"));
    bill.Edit();
    bill.SetValue(QStringLiteral("CheckOutDate"),
                  settledAt.isValid() ? settledAt : TqmClock::Now());
}

// Allowances and discounts together may take off more than the bill holds;
// such a bill would pay the guest and lower the day's takings.
void refuseNegativePayable(const TqmDataSet& bill)
{
    if (bill.AsCurrency(QStringLiteral("PayableAmount")) < TqmCurrency())
        throw EServiceException(TDiningService::NegativePayableMessage());
}

// Counts the member's points again inside the checkout's transaction, so a
// checkout is committed with its points or not at all.
void countPoints(const TqmDataSet& bill)
{
    const QString memberID = bill.AsString(kMemberID);
    if (!memberID.isEmpty())
        TMemberService::MemberCount(memberID);
}

// What the card pays of the pay lines: the sum of every "_SAVE_CARD" line;
// hasCard tells whether there is one.
TqmCurrency cardPayment(const TqmDataSet& payLines, bool& hasCard)
{
    hasCard = false;
    TqmCurrency sum;
    const int method = payLines.FieldIndex(kPayMethodID);
    const int amount = payLines.FieldIndex(kAmount);
    for (int row = 0; row < payLines.RecordCount(); ++row)
        if (VarToString(payLines.ValueAt(row, method)) == TDiningService::CardPayMethod) {
            hasCard = true;
            sum += VarToCurrency(payLines.ValueAt(row, amount));
        }
    return sum;
}

// What the bill's card bills charged the cards, oldest first: ICCardID,
// MemberID, Amount; the refunds credited back after checkout are apart.
TqmDataSetPtr cardPayments(TqmSession& s, const QString& billID)
{
    return s.ExecQuery(QStringLiteral("SELECT C.ICCardID, C.MemberID, C.Amount FROM ICCardBill C"
                                      " WHERE C.BillID = :BillID AND C.EntryTypeID = :Entry"
                                      " AND C.Notes <> :RefundNote"
                                      " ORDER BY C.DocDate, C.ICBillID"),
                       TqmParameters()
                           .Add(kBillID, billID)
                           .Add(QStringLiteral("Entry"), TICCardService::BillEntry)
                           .Add(QStringLiteral("RefundNote"), TDiningService::CardRefundNote()),
                       true);
}

// Makes what the member's card paid for the bill what its card pay lines
// say, inside the checkout's transaction. A bill saved again (settled from
// account) was charged before: only the difference is taken, or given back
// to the card that paid. The card-bill save reads the member under its write
// lock and refuses a payment beyond the balance.
void chargeCard(TqmSession& s, const TqmDataSet& bill, const TqmDataSet& payLines)
{
    bool hasCard = false;
    const TqmCurrency payment = cardPayment(payLines, hasCard);
    const QString billID = bill.AsString(kBillID);
    QString memberID = bill.AsString(kMemberID);
    QString cardID = bill.AsString(QStringLiteral("ICCardID"));
    if (hasCard && (memberID.isEmpty() || cardID.isEmpty()))
        throw EServiceException(kCardNeedsMember);
    const TqmDataSetPtr booked = cardPayments(s, billID);
    TqmCurrency charge = payment;
    for (int row = 0; row < booked->RecordCount(); ++row)
        charge -= VarToCurrency(booked->ValueAt(row, kAmount));
    if (charge.IsZero())
        return;
    if (charge < TqmCurrency()) {
        booked->Last();
        memberID = booked->AsString(kMemberID);
        cardID = booked->AsString(QStringLiteral("ICCardID"));
    } else {
        if (TICCardService::GetMemberIDByICCardID(cardID) != memberID)
            throw EServiceException(QStringLiteral("会员卡不是本账单会员的卡，不能付款！"));
        const int validity = TICCardService::CheckICCardValidate(cardID);
        if (validity == TICCardService::CardVoid)
            throw EServiceException(QStringLiteral("此卡已作废"));
        if (validity != TICCardService::CardUsable)
            throw EServiceException(QStringLiteral("此卡已过期"));
    }
    const QDateTime settledAt = bill.AsDateTime(QStringLiteral("CheckOutDate"));
    const TqmDataSetPtr cardBill = TICCardService::GetICCardBillByID(QString());
    cardBill->Append();
    cardBill->SetValue(QStringLiteral("DocNo"), bill.Value(QStringLiteral("DocNo")));
    cardBill->SetValue(QStringLiteral("ICCardID"), cardID);
    cardBill->SetValue(kMemberID, memberID);
    cardBill->SetValue(kBillID, billID);
    cardBill->SetValue(kEntryTypeID, TICCardService::BillEntry);
    cardBill->SetValue(QStringLiteral("DocDate"),
                       settledAt.isValid() ? settledAt : TqmClock::Now());
    cardBill->SetValue(kAmount, QVariant::fromValue(charge));
    cardBill->SetValue(QStringLiteral("IncomeAmount"), QVariant::fromValue(TqmCurrency()));
    cardBill->SetValue(QStringLiteral("Notes"), QString());
    cardBill->Post();
    TICCardService::SaveICCardBill(*cardBill);
}

} // namespace

void TDiningService::CreditCardRefund(const QString& billID, const TqmCurrency& amount)
{
    if (amount <= TqmCurrency())
        return;
    TqmSession& s = session();
    const TqmDataSetPtr bill = GetDiningBillByID(billID);
    if (bill->IsEmpty())
        throw EServiceException(QStringLiteral("消费单已经不存在，不能退款！"));
    bill->First();
    // The card that paid the bill, else the bill's own card.
    const TqmDataSetPtr booked = cardPayments(s, billID);
    QString memberID = bill->AsString(kMemberID);
    QString cardID = bill->AsString(QStringLiteral("ICCardID"));
    if (!booked->IsEmpty()) {
        booked->Last();
        memberID = booked->AsString(kMemberID);
        cardID = booked->AsString(QStringLiteral("ICCardID"));
    }
    if (memberID.isEmpty() || cardID.isEmpty())
        throw EServiceException(
            QStringLiteral("找不到这张单付款的会员卡，会员卡付的款不能退回卡内，不能保存退单！"));
    const TqmDataSetPtr cardBill = TICCardService::GetICCardBillByID(QString());
    cardBill->Append();
    cardBill->SetValue(QStringLiteral("DocNo"), bill->Value(QStringLiteral("DocNo")));
    cardBill->SetValue(QStringLiteral("ICCardID"), cardID);
    cardBill->SetValue(kMemberID, memberID);
    cardBill->SetValue(kBillID, billID);
    cardBill->SetValue(kEntryTypeID, TICCardService::BillEntry);
    cardBill->SetValue(QStringLiteral("DocDate"), TqmClock::Now());
    // A card payment of less than nothing: the card holds that much more.
    cardBill->SetValue(kAmount, QVariant::fromValue(TqmCurrency() - amount));
    cardBill->SetValue(QStringLiteral("IncomeAmount"), QVariant::fromValue(TqmCurrency()));
    cardBill->SetValue(QStringLiteral("Notes"), CardRefundNote());
    cardBill->Post();
    TICCardService::SaveICCardBill(*cardBill);
}

// ---------------------------------------------------------------------------
// Saves

QString TDiningService::NegativePayableMessage()
{
    return QStringLiteral("应付金额不能小于零，请重新调整整单优惠或菜品折扣！");
}

bool TDiningService::SaveDiningBill(TqmDataSet* billDs, TqmDataSet* lineDs, TqmDataSet* payLineDs,
                                    TqmDataSet* assembleDs, bool isReturnBill, bool isSignCheckOut)
{
    TqmSession& s = session();
    return inCheckout(s, [&] {
        QString billID;
        QString entryType;
        QString stored;
        QString status;
        if (billDs && !billDs->IsEmpty()) {
            billDs->First();
            billID = billDs->AsString(kBillID);
            entryType = billDs->AsString(kEntryTypeID);
            billDs->Edit();
            if (billID.isEmpty()) {
                billID = s.GetEntityNextID(kDiningBill);
                billDs->SetValue(kBillID, billID);
            } else {
                stored = lockedStatus(s, billID);
            }
            refuseSettled(stored, isReturnBill, isSignCheckOut);
            status = billDs->AsString(kStatusID);
            if (!isReturnBill) {
                refuseNegativePayable(*billDs);
                stampStation(*billDs);
                if (entryType == DiningBillEntry && billDs->AsString(kTableID).isEmpty())
                    throw EServiceException(kNoTable);
            }
            stampSettled(s, *billDs, stored);
            billDs->Post();
            billDs->UpdateBatch(s, kDiningBill, {kBillID});
        }
        if (lineDs) {
            const QStringList products = writeLines(s, billID, *lineDs, assembleDs);
            if (billDs && postsStock(stored, status))
                PostingBillLineFlow(lineDs, billDs, assembleDs, billID);
            if (entryType == ShortOrderEntry)
                TOutDiningService::PostingOutDining(products);
        }
        PostPayLine(payLineDs, billDs);
        if (entryType == DiningBillEntry && !isReturnBill && !isSignCheckOut)
            freeTable(s, billDs->AsString(kTableID), billID);
        if (billDs)
            countPoints(*billDs);
        return true;
    });
}

bool TDiningService::SaveMergeDiningBill(TqmDataSet* masterBillDs, TqmDataSet* subBillDs,
                                         TqmDataSet* lineDs, TqmDataSet* payLineDs,
                                         TqmDataSet* assembleDs, bool isSignCheckOut)
{
    if (!masterBillDs || !subBillDs || masterBillDs->IsEmpty())
        return false;
    TqmSession& s = session();
    return inCheckout(s, [&] {
        masterBillDs->First();
        const QString masterID = masterBillDs->AsString(kBillID);
        const bool isTableBill = masterBillDs->AsString(kEntryTypeID) == DiningBillEntry;
        const QString stored = lockedStatus(s, masterID);
        refuseSettled(stored, false, isSignCheckOut);
        const QString status = masterBillDs->AsString(kStatusID);
        refuseNegativePayable(*masterBillDs);

        // The merged bills are deleted below: one settled meanwhile on its
        // own would lose its bill.
        QStringList subIDs;
        for (int row = 0; row < subBillDs->RecordCount(); ++row) {
            const QString subID = VarToString(subBillDs->ValueAt(row, kBillID));
            if (lockedStatus(s, subID) != BillStatus)
                throw TqmConcurrencyException(kSettledMeanwhile);
            subIDs.append(subID);
        }

        if (isTableBill) {
            stampStation(*masterBillDs);
            if (!isSignCheckOut) {
                freeTable(s, masterBillDs->AsString(kTableID), masterID);
                for (int row = 0; row < subBillDs->RecordCount(); ++row)
                    freeTable(s, VarToString(subBillDs->ValueAt(row, kTableID)), subIDs[row]);
            }
        }
        int persons = 0;
        while (!subBillDs->IsEmpty()) {
            subBillDs->First();
            persons += subBillDs->AsInteger(QStringLiteral("Persons"));
            subBillDs->Delete();
        }
        stampSettled(s, *masterBillDs, stored);
        masterBillDs->SetValue(QStringLiteral("Persons"),
                               masterBillDs->AsInteger(QStringLiteral("Persons")) + persons);
        masterBillDs->Post();
        masterBillDs->UpdateBatch(s, kDiningBill, {kBillID});
        subBillDs->UpdateBatch(s, kDiningBill, {kBillID});

        if (lineDs) {
            writeLines(s, masterID, *lineDs, assembleDs);
            if (isTableBill && postsStock(stored, status))
                PostingBillLineFlow(lineDs, masterBillDs, assembleDs, masterID);
        }
        PostPayLine(payLineDs, masterBillDs);
        // What the merged tables paid ahead stays with the bill that is
        // settled, not with bills that no longer exist.
        if (!subIDs.isEmpty()) {
            TqmParameters p = TqmParameters().Add(QStringLiteral("Master"), masterID);
            const QString in = p.AddList(QStringLiteral("Sub"), subIDs);
            s.Execute(QStringLiteral("UPDATE DiningBillPayLine SET BillID = :Master"
                                     " WHERE BillID IN (%1)")
                          .arg(in),
                      p);
        }
        countPoints(*masterBillDs);
        return true;
    });
}

bool TDiningService::PostPayLine(TqmDataSet* payLineDs, TqmDataSet* billDs)
{
    if (!payLineDs)
        return true;
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        QString billID;
        if (billDs && !billDs->IsEmpty()) {
            billDs->First();
            billID = billDs->AsString(kBillID);
        }
        if (payLineDs->IsEmpty() && !billID.isEmpty()) {
            payLineDs->Append();
            payLineDs->SetValue(kBillPayLineID, s.GetEntityNextID(kDiningBillPayLine));
            payLineDs->SetValue(kBillID, billID);
            payLineDs->SetValue(kPayMethodID, CashPayMethod);
            payLineDs->SetValue(kAmount, billDs->Value(QStringLiteral("PayableAmount")));
            payLineDs->Post();
        } else {
            qmServiceSave::FillEmptyKeys(s, *payLineDs, kBillPayLineID, kDiningBillPayLine);
            if (!billID.isEmpty())
                qmServiceSave::SetMasterKey(*payLineDs, kBillID, billID);
        }
        if (!billID.isEmpty()) {
            chargeCard(s, *billDs, *payLineDs);
        } else {
            bool hasCard = false;
            cardPayment(*payLineDs, hasCard);
            if (hasCard)
                throw EServiceException(kCardNeedsMember);
        }
        payLineDs->UpdateBatch(s, kDiningBillPayLine, {kBillPayLineID});
        return true;
    });
}

bool TDiningService::PostingBillLineFlow(TqmDataSet* lineDs, TqmDataSet* billDs,
                                         TqmDataSet* assembleDs, const QString& entryID)
{
    if (!billDs || billDs->IsEmpty())
        return true;
    billDs->First();
    TBillLineFlow head;
    head.EntryID = entryID;
    head.EntryTypeID = billDs->AsString(kEntryTypeID);
    head.DocDate = billDs->AsDateTime(QStringLiteral("DocDate"));
    head.DocNo = billDs->AsString(QStringLiteral("DocNo"));
    head.StockID = billDs->AsString(QStringLiteral("StockID"));
    head.InOutFlag = true;

    QHash<QString, bool> stockControl;
    auto isStock = [&](const QString& productID) {
        auto found = stockControl.constFind(productID);
        if (found == stockControl.constEnd())
            found = stockControl.insert(productID, TProductService::IsStockControl(productID));
        return *found;
    };
    // A dish's goods left the shelf when it was ordered: a side dish with
    // its dish.
    QHash<QString, QDateTime> ordered;
    if (lineDs)
        for (int row = 0; row < lineDs->RecordCount(); ++row)
            ordered.insert(VarToString(lineDs->ValueAt(row, kBillLineID)),
                           VarToDateTime1(lineDs->ValueAt(row, QStringLiteral("DiningTime"))));
    QList<TBillLineFlow> flows;
    // One movement per row of a stock-controlled product; quantity gives the
    // quantity that leaves the room.
    // Side dishes number their rows apart from the dish lines, so their
    // movements carry a mark of their own: a side dish and a dish line of one
    // product whose numbers meet must stay two movements. The ledger view
    // marks them the same way.
    auto add = [&](const TqmDataSet& ds, const QString& keyField, const QString& mark,
                   const std::function<double(int row)>& quantity) {
        for (int row = 0; row < ds.RecordCount(); ++row) {
            const QString productID = VarToString(ds.ValueAt(row, kProductID));
            if (!isStock(productID))
                continue;
            TBillLineFlow flow = head;
            flow.EntryLineID = mark + VarToString(ds.ValueAt(row, keyField));
            flow.ProductID = productID;
            flow.UnitID = VarToString(ds.ValueAt(row, QStringLiteral("UnitID")));
            flow.UnitPrice = VarToCurrency(ds.ValueAt(row, QStringLiteral("Price")));
            flow.UnitQty = -quantity(row);
            flow.OrderedAt = ordered.value(VarToString(ds.ValueAt(row, kBillLineID)));
            flows.append(flow);
        }
    };
    if (lineDs)
        add(*lineDs, kBillLineID, QString(), [&](int row) {
            return VarToDouble(lineDs->ValueAt(row, QStringLiteral("Quantity"))) +
                   VarToDouble(lineDs->ValueAt(row, QStringLiteral("GiveQty"))) -
                   VarToDouble(lineDs->ValueAt(row, QStringLiteral("CheckReturnQty")));
        });
    if (assembleDs)
        add(*assembleDs, kLineAssembleID, kSideDishMark, [&](int row) {
            return VarToDouble(assembleDs->ValueAt(row, QStringLiteral("Quantity")));
        });
    TStockService::PostBillLileFlows(entryID, head.EntryTypeID, flows);
    return true;
}

// ---------------------------------------------------------------------------
// Prices

double TDiningServiceHelper::ReadDiscountRate(double stored)
{
    return FloatEQ(stored, 0) ? 10.0 : stored;
}

namespace {

TqmDataSetPtr productDiscount(const QString& productID)
{
    return session().ExecQuery(QStringLiteral("SELECT P.Discount, P.IsDiscount FROM Product P"
                                              " WHERE P.ProductID = :ProductID"),
                               TqmParameters().Add(kProductID, productID), true);
}

} // namespace

bool TDiningServiceHelper::IsSettingProductDiscountByID(const QString& productID, double& discount)
{
    discount = 10;
    const TqmDataSetPtr ds = productDiscount(productID);
    if (ds->IsEmpty() || !ds->AsBoolean(QStringLiteral("IsDiscount")))
        return false;
    discount = ReadDiscountRate(ds->AsFloat(QStringLiteral("Discount")));
    return true;
}

double TDiningServiceHelper::GetProductDiscountByID(const QString& productID)
{
    const TqmDataSetPtr ds = productDiscount(productID);
    // A product the book does not know gets no discount, the store-wide one
    // included.
    if (ds->IsEmpty())
        return 10.0;
    if (ds->AsBoolean(QStringLiteral("IsDiscount")))
        return ReadDiscountRate(ds->AsFloat(QStringLiteral("Discount")));
    const double all = TSettingServiceHelper::GetAllDiscount();
    return all < 0 ? 10.0 : ReadDiscountRate(all);
}

double TDiningServiceHelper::GetProductRankDiscountPriceByID(const QString& rankID,
                                                             const QString& productID, double price)
{
    TqmSession& s = session();
    const TqmDataSetPtr row = s.ExecQuery(
        QStringLiteral("SELECT D.Discount AS RankProductDiscount, D.DiscountType,"
                       " D.DiscountPrice FROM Discount D"
                       " WHERE D.RankID = :RankID AND D.ProductID = :ProductID"),
        TqmParameters().Add(QStringLiteral("RankID"), rankID).Add(kProductID, productID), true);
    if (!row->IsEmpty()) {
        const QString type = row->AsString(QStringLiteral("DiscountType"));
        if (type == TProductService::DiscountByRate)
            return price * ReadDiscountRate(row->AsFloat(QStringLiteral("RankProductDiscount"))) /
                   10.0;
        if (type == TProductService::DiscountByPrice)
            return row->AsCurrency(QStringLiteral("DiscountPrice")).ToDouble();
        // A row of no known kind gives no price of its own.
        return price;
    }
    const TqmDataSetPtr rank =
        s.ExecQuery(QStringLiteral("SELECT R.Discount AS RankDiscount FROM MemberRank R"
                                   " WHERE R.RankID = :RankID"),
                    TqmParameters().Add(QStringLiteral("RankID"), rankID), true);
    if (rank->IsEmpty())
        return price;
    const double all = TSettingServiceHelper::GetAllDiscount();
    const double store = all < 0 ? 10.0 : ReadDiscountRate(all);
    return price * qMin(store, ReadDiscountRate(rank->AsFloat(QStringLiteral("RankDiscount")))) /
           10.0;
}
