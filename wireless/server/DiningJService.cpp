#include "DiningJService.h"

#include "DeviceJService.h"
#include "DeviceLogin.h"
#include "DeviceText.h"
#include "OrderInput.h"
#include "ServerBase.h"
#include "WirelessServer.h"
#include "qmAppEnv.h"
#include "qmBackPrinter.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDiningService.h"
#include "qmDiningTableService.h"
#include "qmException.h"
#include "qmFunc.h"
#include "qmLogService.h"
#include "qmOutDiningService.h"
#include "qmPinyin.h"
#include "qmPosPrinter.h"
#include "qmPrintTaskClient.h"
#include "qmProductCategoryService.h"
#include "qmProductService.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmUserLogin.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

namespace {

const QString kSuccess = QStringLiteral("Success");
const QString kErrMessage = QStringLiteral("ErrMessage");
const QString kErrCode = QStringLiteral("ErrCode");
const QString kDataValue = QStringLiteral("DataValue");
const QString kBillID = QStringLiteral("BillID");
const QString kBillLineID = QStringLiteral("BillLineID");
const QString kTableID = QStringLiteral("TableID");
const QString kDataVersion = QStringLiteral("DataVersion");
const QString kDataVersionBill = QStringLiteral("DataVersionBill");
const QString kBillLines = QStringLiteral("BillLines");
const QString kProductID = QStringLiteral("ProductID");
const QString kUnitID = QStringLiteral("UnitID");
const QString kQuantity = QStringLiteral("Quantity");
const QString kPrice = QStringLiteral("Price");
const QString kDiscount = QStringLiteral("Discount");
const QString kWaiting = QStringLiteral("WAITING");
const QString kDining = QStringLiteral("DINING");
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

TqmSession& session()
{
    return *TqmSession::GetSession();
}

void refuse(QJsonObject& reply, const QString& message, const QString& code = QString())
{
    RefuseSO(reply, message);
    if (!code.isEmpty())
        reply[kErrCode] = code;
}

// A device's number as money: four decimals.
TqmCurrency money(double value)
{
    return TqmCurrency::FromDouble(value);
}

// A refusal inside a save's transaction, thrown so that the transaction
// rolls back: the reply's code and text. An error of the system's own like
// any other, so that a handler that misses it still answers it in words.
class TOrderRefusal : public TqmException {
public:
    TOrderRefusal(QString code, QString message)
        : TqmException(message.isEmpty() ? QStringLiteral("保存失败，请重新操作！") : message)
        , Code(std::move(code))
        , Message(std::move(message))
    {
    }
    QString Code;
    QString Message;
};

[[noreturn]] void refuseInside(const QString& code, const QString& message)
{
    throw TOrderRefusal(code, message);
}

const QString kOrderID = QStringLiteral("OrderID");

// The answer to an order saved: its bill, and "W" with what was corrected on
// the way and what did not reach the print program.
QJsonObject savedReply(const QString& billID, const QString& corrections, const QString& notPrinted)
{
    QJsonObject reply = NewResponseSO();
    reply[kDataValue] = QJsonObject{{kBillID, billID}};
    QString message = corrections;
    if (!notPrinted.isEmpty())
        message = message.isEmpty() ? notPrinted : message + QLatin1Char('\n') + notPrinted;
    if (!message.isEmpty()) {
        reply[kErrCode] = QStringLiteral("W");
        reply[kErrMessage] = message;
    }
    return reply;
}

// An order a device numbered itself ("OrderID") and the book saved: what the
// device is answered when the same order comes again.
struct TSavedOrder {
    QString BillID;
    QString TableID;
    QString UserLoginID;
    // What the first answer said of lines corrected on the way.
    QString Notes;
};

using TOrderNumber = TDiningJService::TOrderNumber;

TOrderNumber orderNumberOf(const QJsonObject& request)
{
    const QJsonObject data = DataValueOf(request);
    TOrderNumber number;
    number.OrderID = JsonStr(data, kOrderID);
    if (number.OrderID.isEmpty())
        return number;
    number.DeviceID = JsonStr(request, QStringLiteral("DeviceID")).left(kMaxDeviceIDLength);
    number.Digest = QString::fromLatin1(
        QCryptographicHash::hash(QJsonDocument(data).toJson(QJsonDocument::Compact),
                                 QCryptographicHash::Sha256)
            .toHex());
    return number;
}

struct TSavedOrderRow {
    TSavedOrder Order;
    QString Digest;
};
// The row of the order saved under the device's number, if any.
std::optional<TSavedOrderRow> readSavedOrder(TqmSession& s, const TOrderNumber& number)
{
    TqmDataSetPtr row = s.ExecQuery(
        QStringLiteral("SELECT O.BillID, O.TableID, O.UserLoginID, O.Notes, O.RequestDigest"
                       " FROM DeviceOrder O WHERE O.DeviceID = :Device AND O.OrderID = :ID"),
        TqmParameters()
            .Add(QStringLiteral("Device"), number.DeviceID)
            .Add(QStringLiteral("ID"), number.OrderID));
    if (!row || row->IsEmpty())
        return std::nullopt;
    row->First();
    return TSavedOrderRow{TSavedOrder{row->AsString(kBillID), row->AsString(kTableID),
                                      row->AsString(QStringLiteral("UserLoginID")),
                                      row->AsString(QStringLiteral("Notes"))},
                          row->AsString(QStringLiteral("RequestDigest"))};
}

// Thrown out of an order's transaction when its number was saved before:
// nothing of the order is written again.
class TOrderSavedBefore : public std::exception {
public:
    explicit TOrderSavedBefore(TSavedOrder order)
        : Order(std::move(order))
    {
    }
    const char* what() const noexcept override { return "order saved before"; }
    TSavedOrder Order;
};

// How long the numbers of saved orders are kept: far beyond any device's
// retry, and the table stays small.
constexpr int kSavedOrderDays = 3;

// Takes the request's number for this order, first thing in the order's
// transaction, by writing its row: the book's key on the device and the
// number decides, so the same order sent again on another connection waits
// for the first one's transaction (SQLite's writer turn, PostgreSQL's key)
// and then finds its row. A number saved before throws that order out of the
// transaction: the same order sent again, unchanged, by the same user. A
// number the device used for another order (another table or bill, other
// dishes, a new guest's opening) or another user's is refused, and nothing
// is saved. The row is written with the bill the order names; keepOrderNumber
// completes it. Now and then drops the numbers past kSavedOrderDays. Nothing
// for an order without a number, or one whose row its opening wrote.
void claimOrderNumber(TqmSession& s, const QJsonObject& data, const TOrderNumber& number,
                      const QDateTime& now)
{
    if (number.IsEmpty() || number.Claimed)
        return;
    static std::atomic<qint64> lastPruned{0};
    const qint64 hour = now.toSecsSinceEpoch() / 3600;
    if (lastPruned.exchange(hour) != hour)
        s.Execute(QStringLiteral("DELETE FROM DeviceOrder WHERE SavedAt < :Before"),
                  TqmParameters().Add(QStringLiteral("Before"), now.addDays(-kSavedOrderDays)));
    const QString billID = JsonStr(data, kBillID);
    // Twice at most: a row found taken but gone before it was read was
    // dropped as too old meanwhile, and the number is free again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int written = s.ExecuteRowsAffected(
            QStringLiteral("INSERT INTO DeviceOrder (OrderID, BillID, TableID, UserLoginID,"
                           " DeviceID, Notes, SavedAt, RequestDigest) VALUES (:ID, :Bill,"
                           " :Table, :User, :Device, '', :At, :Digest)"
                           " ON CONFLICT (DeviceID, OrderID) DO NOTHING"),
            TqmParameters()
                .Add(QStringLiteral("ID"), number.OrderID)
                .Add(QStringLiteral("Bill"), billID)
                .Add(QStringLiteral("Table"), JsonStr(data, kTableID))
                .Add(QStringLiteral("User"), TUserLoginService::GetCurrentUserLoginID())
                .Add(QStringLiteral("Device"), number.DeviceID)
                .Add(QStringLiteral("At"), now)
                .Add(QStringLiteral("Digest"), number.Digest));
        if (written > 0)
            return;
        const std::optional<TSavedOrderRow> saved = readSavedOrder(s, number);
        if (!saved)
            continue;
        if (saved->Order.UserLoginID != TUserLoginService::GetCurrentUserLoginID() ||
            saved->Order.TableID != JsonStr(data, kTableID) ||
            (!billID.isEmpty() && billID != saved->Order.BillID) ||
            (!saved->Digest.isEmpty() && saved->Digest != number.Digest)) {
            refuseInside(QStringLiteral("N"), TDiningJService::kOrderIDTakenMessage);
        }
        throw TOrderSavedBefore(saved->Order);
    }
    refuseInside(QStringLiteral("N"), QStringLiteral("保存失败，请重新操作！"));
}

// Completes the number's row with what the order was saved as, in the
// order's transaction: the bill, when the row was written by the opening
// that came with the order, and what the answer says of lines corrected on
// the way.
void keepOrderNumber(TqmSession& s, const TOrderNumber& number, const QString& billID,
                     const QString& notes)
{
    if (number.IsEmpty() || (!number.Claimed && notes.isEmpty()))
        return;
    s.Execute(QStringLiteral("UPDATE DeviceOrder SET BillID = :Bill, Notes = :Notes"
                             " WHERE DeviceID = :Device AND OrderID = :ID"),
              TqmParameters()
                  .Add(QStringLiteral("Bill"), billID)
                  .Add(QStringLiteral("Notes"), notes)
                  .Add(QStringLiteral("Device"), number.DeviceID)
                  .Add(QStringLiteral("ID"), number.OrderID));
}

// The product items of the menu: "OutQty" is what is left today in the
// dish's default unit, -1 for a dish without a limit.
QJsonObject productItemsReply(TqmDataSet* products)
{
    QJsonObject reply = NewResponseSO();
    if (!products) {
        RefuseSO(reply, TDiningJService::kReadFailedMessage);
        return reply;
    }
    const TOutDiningItems limits = TOutDiningService::GetProductOutDiningItems(TqmClock::Today());
    QJsonArray items;
    for (products->First(); !products->Eof(); products->Next()) {
        QJsonObject item = RowToSO(*products, {{QStringLiteral("CategoryID")},
                                               {kProductID},
                                               {QStringLiteral("Code")},
                                               {QStringLiteral("ShortCode")},
                                               {QStringLiteral("Name")},
                                               {QStringLiteral("RetailPrice"), TJField::Number},
                                               {QStringLiteral("IsCurrentPrice"), TJField::Boolean},
                                               {QStringLiteral("UnitName")}});
        double outQty = -1;
        const auto limit = limits.constFind(products->AsString(kProductID));
        if (limit != limits.constEnd())
            outQty = limit->UNFactor > 0 ? limit->RestQtyMin / limit->UNFactor : limit->RestQtyMin;
        item.insert(QStringLiteral("OutQty"), outQty);
        items.append(item);
    }
    reply[kDataValue] = items;
    return reply;
}

// The user bound to the call, read from the book the first time a right is
// asked (a right taken away at a station holds at once); a call without a
// user holds no right, and neither does the self-ordering customer, whatever
// it was granted: a guest gives no gift or discount.
class TCallUser {
public:
    bool Has(const QString& right)
    {
        const TUserLogin* u = user();
        return u && u->UserLoginID != TUserLoginService::kDiningCustomerID &&
               TUserLoginService::HasPermission(*u, right);
    }
    // The lowest discount rate the user may give, as at a station.
    double MinDiscount()
    {
        const TUserLogin* u = user();
        return u ? u->MinDiscount : 10;
    }

private:
    const TUserLogin* user()
    {
        if (!m_read) {
            m_read = true;
            const QString id = TUserLoginService::GetCurrentUserLoginID();
            if (!id.isEmpty())
                m_user = TUserLoginService::ReadUserLogin(id);
        }
        return m_user.get();
    }
    bool m_read = false;
    std::unique_ptr<TUserLogin> m_user;
};

// Whether the user bound to this call may order, or open tables: the
// self-ordering customer does so at the table its tablet serves, which the
// services hold it to.
bool mayAct(const QString& right)
{
    return TUserLoginService::GetCurrentUserLoginID() == TUserLoginService::kDiningCustomerID ||
           TCallUser().Has(right);
}

// Whether the user bound to this call may order ad-hoc dishes.
bool mayOrderTempProduct()
{
    return TCallUser().Has(TDiningJService::kTempProductRight);
}

QString plainNumber(double value)
{
    return QString::number(value, 'g', 12);
}

// An entry of the operation log an order writes for a change a right
// allowed.
struct TLineChangeLog {
    QString Action;
    QString Notes;
};

// The changes of an order's lines that need a right at a station, checked
// against the device's user: a gift given or taken back needs
// "_DINING_BILL_GIVE"; a saved line's discount, and a new market-priced
// line's other than the station's, need "_DINING_ITEM_DISC" and no rate
// below the user's lowest; a saved line's price changes only on a
// market-priced dish, as in the station's order window (no right sets
// another dish's price). The refusal, or empty with what each change writes
// to the log in *logged.
QString refusedLineChange(const QList<TOrderInput::TLineChange>& changes, TCallUser& user,
                          QList<TLineChangeLog>* logged)
{
    using Change = TOrderInput::TLineChange;
    for (const Change& c : changes) {
        const QString from = plainNumber(c.Stored);
        const QString to = plainNumber(c.Sent);
        switch (c.What) {
        case Change::Gift:
            if (!user.Has(TDiningJService::kGiveRight))
                return QStringLiteral("抱歉，您没有赠送菜品的权限，") + c.LineName +
                       QStringLiteral("不能赠送或取消赠送！");
            logged->append(
                {c.Sent > c.Stored ? QStringLiteral("赠送菜品") : QStringLiteral("取消赠送"),
                 c.LineName + QStringLiteral("赠送数量 ") + from + QStringLiteral(" 改为 ") + to});
            break;
        case Change::Discount:
            if (!user.Has(TDiningJService::kItemDiscountRight))
                return QStringLiteral("抱歉，您没有菜品打折的权限，") + c.LineName +
                       QStringLiteral("的折扣不能修改！");
            if (c.Sent < user.MinDiscount() - kFloatTolerance)
                return c.LineName + QStringLiteral("的折扣超过了您的优惠权限，您的优惠权限为 ") +
                       plainNumber(user.MinDiscount()) + QStringLiteral(" 折！");
            logged->append({QStringLiteral("菜品打折"), c.LineName + QStringLiteral("折扣 ") +
                                                            from + QStringLiteral(" 改为 ") + to});
            break;
        case Change::Price: {
            TqmDataSetPtr product = TProductService::GetProductViewByID(c.ProductID);
            if (!product || product->IsEmpty() ||
                !product->AsBoolean(QStringLiteral("IsCurrentPrice")))
                return c.LineName + QStringLiteral("已经下单，不是时价菜品，不能修改单价！");
            logged->append({QStringLiteral("修改时价"), c.LineName + QStringLiteral("单价 ") +
                                                            from + QStringLiteral(" 改为 ") + to});
            break;
        }
        }
    }
    return QString();
}

// The text after which a device's row version is compared: the stored
// version under the row's write lock.
QString lockedVersionText(const QString& table, const QString& key, const QString& id)
{
    TqmSession& s = session();
    const QVariant version = s.ExecQueryScale(
        QStringLiteral("SELECT T.DataVersion FROM %1 T WHERE T.%2 = :ID").arg(table, key) +
            s.Dialect().RowLockSuffix(),
        TqmParameters().Add(QStringLiteral("ID"), id));
    return VersionText(version);
}

bool sameVersion(const QString& stored, const QString& kept)
{
    return !stored.isEmpty() && stored.compare(kept, Qt::CaseInsensitive) == 0;
}

// The bill's status and table, read under its write lock.
struct TLockedBill {
    QString StatusID;
    QString TableID;
    QString Version;
};

// The same from the bill's row read under the lock; empty for no row.
TLockedBill lockedBillOf(TqmDataSet* row)
{
    TLockedBill bill;
    if (row && !row->IsEmpty()) {
        row->First();
        bill.StatusID = row->AsString(QStringLiteral("StatusID"));
        bill.TableID = row->AsString(kTableID);
        bill.Version = VersionText(row->Value(kDataVersion));
    }
    return bill;
}

TLockedBill lockBill(const QString& billID)
{
    TqmSession& s = session();
    TqmDataSetPtr row =
        s.ExecQuery(QStringLiteral("SELECT B.StatusID, B.TableID, B.DataVersion FROM DiningBill B"
                                   " WHERE B.BillID = :ID") +
                        s.Dialect().RowLockSuffix(),
                    TqmParameters().Add(QStringLiteral("ID"), billID));
    return lockedBillOf(row.get());
}

// The header of a bill as the order window computes it from all its lines:
// what the dishes cost at their prices, less what their discounts took off.
void recomputeTotals(TqmDataSet& billDs, const TqmDataSet& lineDs)
{
    TqmCurrency expend;
    TqmCurrency amount;
    for (int row = 0; row < lineDs.RecordCount(); ++row) {
        const double quantity = VarToDouble(lineDs.ValueAt(row, kQuantity));
        expend += VarToCurrency(lineDs.ValueAt(row, kPrice)) * quantity;
        amount += VarToCurrency(lineDs.ValueAt(row, QStringLiteral("Amount")));
    }
    billDs.SetValue(QStringLiteral("ExpendAmount"), QVariant::fromValue(expend));
    billDs.SetValue(QStringLiteral("DiscountAmount"), QVariant::fromValue(expend - amount));
    billDs.SetValue(QStringLiteral("PayableAmount"), QVariant::fromValue(amount));
}

// The row of an order's line in lineDs: the bill's line with its ID, or a
// new line with a new ID (written back into the line).
void packageBillLine(TqmSession& s, TqmDataSet& lineDs, TOrderInput::TLine& line,
                     const QString& billID, const QString& tableID, const QDateTime& now)
{
    if (!line.IsNew() && lineDs.Locate({kBillLineID}, {line.BillLineID})) {
        lineDs.Edit();
        // A line keeps its time when the device sends none it can read, or
        // sends back the second it was given: a device writes times to the
        // second, the book keeps the millisecond the dish was ordered at (its
        // goods leave the shelf then, before or after a count of that
        // second).
        const QDateTime time = StringToDateTime(line.DiningTime);
        const QDateTime kept = VarToDateTime1(lineDs.Value(QStringLiteral("DiningTime")));
        const auto toTheSecond = [](const QDateTime& t) { return t.addMSecs(-t.time().msec()); };
        if (!line.DiningTime.isEmpty() && time.isValid() &&
            time != QDateTime(QDate(1900, 1, 1), QTime(0, 0)) &&
            !(kept.isValid() && toTheSecond(kept) == time))
            lineDs.SetValue(QStringLiteral("DiningTime"), time);
    } else {
        lineDs.Append();
        line.BillLineID = s.GetEntityNextID(QStringLiteral("DiningBillLine"));
        line.DiningTime = now.toString(kTimeFormat);
        lineDs.SetValue(kBillLineID, line.BillLineID);
        lineDs.SetValue(QStringLiteral("OperatorID"), TUserLoginService::GetCurrentUserLoginID());
        lineDs.SetValue(QStringLiteral("DiningTime"), now);
        for (const char* zero : {"ReturnQty", "CheckReturnQty", "CheckReturnAmount", "BackPrintQty",
                                 "GiveBackPrintQty", "ReturnBackPrintQty"})
            lineDs.SetValue(QLatin1String(zero), 0);
        lineDs.SetValue(QStringLiteral("ReturnNotes"), QString());
        lineDs.SetValue(QStringLiteral("CheckReturnNote"), QString());
    }
    lineDs.SetValue(kProductID, line.ProductID);
    lineDs.SetValue(kUnitID, line.UnitID);
    lineDs.SetValue(QStringLiteral("DiningNotes"), line.DiningNotes);
    lineDs.SetValue(QStringLiteral("StatusID"), line.StatusID);
    lineDs.SetValue(QStringLiteral("TempProductName"), line.TempProductName);
    lineDs.SetValue(QStringLiteral("IsPackage"), line.IsPackage ? 1 : 0);
    const TqmCurrency price = money(line.Price);
    const TqmCurrency discountPrice = price * line.Discount / 10.0;
    lineDs.SetValue(kPrice, QVariant::fromValue(price));
    lineDs.SetValue(kDiscount, line.Discount);
    lineDs.SetValue(QStringLiteral("DiscountPrice"), QVariant::fromValue(discountPrice));
    lineDs.SetValue(kQuantity, line.Quantity);
    lineDs.SetValue(QStringLiteral("GiveQty"), line.GiveQty);
    lineDs.SetValue(QStringLiteral("Amount"), QVariant::fromValue(discountPrice * line.Quantity));
    lineDs.SetValue(kBillID, billID);
    lineDs.SetValue(QStringLiteral("DiningTableID"), tableID);
    lineDs.Post();
}

// The set-meal parts of a set-meal line: a part already on the line keeps its
// row, its quantities follow the line's.
void packageBillLineAssemble(TqmSession& s, TqmDataSet& assembleDs, const TOrderInput::TLine& line,
                             const QString& billID)
{
    const QString& lineID = line.BillLineID;
    const double quantity = line.Quantity;
    const double discount = line.Discount;
    const int factor = TProductService::GetUnitFactor(line.UnitID);
    TqmDataSetPtr parts = TProductService::GetProductAssembleViewByProductID(line.ProductID);
    if (!parts)
        return;
    const int priceField = parts->FindField(kPrice);
    for (parts->First(); !parts->Eof(); parts->Next()) {
        if (parts->AsBoolean(QStringLiteral("ProductIsDelete")))
            continue;
        const QString product = parts->AsString(QStringLiteral("AssembleProductID"));
        if (assembleDs.Locate({kBillLineID, kProductID}, {lineID, product})) {
            assembleDs.Edit();
        } else {
            assembleDs.Append();
            assembleDs.SetValue(QStringLiteral("LineAssembleID"),
                                s.GetEntityNextID(QStringLiteral("DiningBillLineAssemble")) +
                                    QLatin1Char('T'));
            assembleDs.SetValue(QStringLiteral("GiveQty"), 0);
            assembleDs.SetValue(QStringLiteral("BackPrintQty"), 0);
            assembleDs.SetValue(QStringLiteral("GiveBackPrintQty"), 0);
        }
        // The parts of this book carry no price of their own: the set meal's
        // line holds it.
        const TqmCurrency price =
            priceField < 0 ? TqmCurrency() : VarToCurrency(parts->Value(priceField));
        const double partQty = parts->AsFloat(kQuantity) * quantity * factor;
        assembleDs.SetValue(kProductID, product);
        assembleDs.SetValue(kBillID, billID);
        assembleDs.SetValue(kBillLineID, lineID);
        assembleDs.SetValue(kUnitID, parts->AsString(kUnitID));
        assembleDs.SetValue(kQuantity, partQty);
        assembleDs.SetValue(kPrice, QVariant::fromValue(price));
        assembleDs.SetValue(kDiscount, discount);
        assembleDs.SetValue(QStringLiteral("Amount"),
                            QVariant::fromValue(price * partQty * discount / 10.0));
        assembleDs.SetValue(QStringLiteral("DiscountPrice"),
                            QVariant::fromValue(price * discount / 10.0));
        assembleDs.Post();
    }
}

// The units of an order's new lines, read in one statement: the factor the
// day's limits count with, and the station's price and discount of the
// unit's product (see TProductService::GetUnitsPriceAndDiscount).
class TOrderUnits {
public:
    explicit TOrderUnits(const QStringList& unitIDs)
        : m_asked(unitIDs.cbegin(), unitIDs.cend())
    {
        if (unitIDs.isEmpty())
            return;
        m_rows = TProductService::GetUnitsPriceAndDiscount(unitIDs);
        for (int row = 0; row < m_rows->RecordCount(); ++row)
            m_byUnit.insert(VarToString(m_rows->ValueAt(row, kUnitID)), row);
    }
    // Whether every one of unitIDs was read.
    bool Covers(const QStringList& unitIDs) const
    {
        for (const QString& id : unitIDs)
            if (!m_asked.contains(id))
                return false;
        return true;
    }
    // 0 for a unit that does not exist.
    int Factor(const QString& unitID) const
    {
        const int row = m_byUnit.value(unitID, -1);
        return row < 0 ? 0 : VarToInt(m_rows->ValueAt(row, QStringLiteral("Factor")));
    }
    // The row of a live product in one of its units; -1 for none.
    int PriceRow(const QString& productID, const QString& unitID) const
    {
        const int row = m_byUnit.value(unitID, -1);
        if (row < 0)
            return -1;
        const QVariant product = m_rows->ValueAt(row, kProductID);
        if (VarIsNullEmpty(product) || VarToString(product) != productID ||
            VarToInt(m_rows->ValueAt(row, QStringLiteral("IsDelete"))) != 0)
            return -1;
        return row;
    }
    QVariant Value(int row, const QString& field) const { return m_rows->ValueAt(row, field); }
    // The discount over the whole menu, -1 when off (as
    // TSettingServiceHelper::GetAllDiscount); read with the units.
    double AllDiscount() const
    {
        if (!m_rows || m_rows->IsEmpty() ||
            !VarToBoolean(m_rows->ValueAt(0, QStringLiteral("IsAllDiscount"))))
            return -1;
        return VarToDouble(m_rows->ValueAt(0, QStringLiteral("AllDiscount")));
    }

private:
    QSet<QString> m_asked;
    TqmDataSetPtr m_rows;
    QHash<QString, int> m_byUnit;
};

// What an order's checks read before its transaction: the units of its
// lines without an ID (new for certain) and the day's limits. The lines are
// checked inside the transaction, against the bill's lines as held there.
struct TOrderReads {
    explicit TOrderReads(const QJsonArray& lines)
        : Units(unitsWithoutID(lines))
        , Limits(TOutDiningService::GetProductOutDiningItems(TqmClock::Today()))
    {
    }
    TOrderUnits Units;
    TOutDiningItems Limits;

private:
    static QStringList unitsWithoutID(const QJsonArray& lines)
    {
        QStringList unitIDs;
        for (const QJsonValue& v : lines) {
            const QJsonObject line = v.toObject();
            const QString unit = JsonStr(line, kUnitID);
            if (JsonStr(line, kBillLineID).isEmpty() && !unitIDs.contains(unit))
                unitIDs.append(unit);
        }
        return unitIDs;
    }
};

// The units of the new lines, each once.
QStringList newUnitIDs(const TOrderInput::TLines& lines)
{
    QStringList unitIDs;
    QSet<QString> seen;
    for (const TOrderInput::TLine& line : lines)
        if (line.IsNew() && !seen.contains(line.UnitID)) {
            seen.insert(line.UnitID);
            unitIDs.append(line.UnitID);
        }
    return unitIDs;
}

// The new lines against the station's menu: the day's limits, each line's
// dish and unit, its kind, and for a dish sold at the menu's price that
// price and the station's discount. A market-priced dish keeps the price
// typed; where its discount differs from the station's, that is a change
// for the user's rights (*discounts). False refuses with message; true with
// a message means that lines were corrected.
bool checkNewLines(QString& message, TOrderReads& reads, TOrderInput::TLines& lines,
                   QList<TOrderInput::TLineChange>* discounts, bool guest)
{
    message.clear();
    // A line with an ID the bill does not hold was not among those read.
    const QStringList unitIDs = newUnitIDs(lines);
    if (!reads.Units.Covers(unitIDs))
        reads.Units = TOrderUnits(unitIDs);
    const TOrderUnits& units = reads.Units;

    const TOutDiningItems& limits = reads.Limits;
    if (!limits.isEmpty()) {
        QHash<QString, double> wanted;
        for (const TOrderInput::TLine& line : std::as_const(lines)) {
            if (!line.IsNew())
                continue;
            int factor = units.Factor(line.UnitID);
            if (factor <= 0)
                factor = line.UnitFactor;
            wanted[line.ProductID] += line.Quantity * factor - line.QtyOrigMin;
            const auto limit = limits.constFind(line.ProductID);
            if (limit != limits.constEnd() &&
                wanted[line.ProductID] - limit->RestQtyMin > 0.000001) {
                message = QStringLiteral("菜品") +
                          TProductService::GetProductNameByID(line.ProductID, false) +
                          QStringLiteral("已超卖，目前剩余可卖数为\"") +
                          QString::number(limit->RestQtyMin) +
                          TProductService::GetMinUnitName(line.ProductID) + QLatin1Char('"');
                return false;
            }
        }
    }

    const double allDiscount = units.AllDiscount();
    for (TOrderInput::TLine& line : lines) {
        if (!line.IsNew())
            continue;
        // The dish as the book names it: a device's name for it may be any.
        // Read only for a message: the order holds the writer's turn here.
        const auto name = [&] {
            const QString bookName = TProductService::GetProductNameByID(line.ProductID, false);
            return QLatin1Char('"') + (bookName.isEmpty() ? line.ProductID.left(40) : bookName) +
                   QLatin1Char('"');
        };
        const int row = units.PriceRow(line.ProductID, line.UnitID);
        if (row < 0) {
            message =
                name() +
                QStringLiteral(" 已下架，或者计量单位已经调整，请重新更新无线点菜端的菜品数据！");
            return false;
        }
        // Raw materials are bought and used up in the kitchen, never sold.
        if (VarToString(units.Value(row, QStringLiteral("ProductType")))
                .compare(QLatin1String("DISH_PRODUCT"), Qt::CaseInsensitive) != 0) {
            message = name() + TDiningJService::kRawMaterialMessage;
            return false;
        }
        // What kind of dish a line is, is the menu's word, not the device's:
        // an ad-hoc dish called a plain one would pass without the right to
        // order it, and a set meal called a plain dish would lose its parts.
        line.IsTempProduct = VarToBoolean(units.Value(row, QStringLiteral("IsTempProduct")));
        line.IsPackage = VarToBoolean(units.Value(row, QStringLiteral("IsPackage")));
        const double discount = TDiningJService::EffectiveDiscount(
            VarToBoolean(units.Value(row, QStringLiteral("IsDiscount"))),
            VarToDouble(units.Value(row, kDiscount)), allDiscount);
        const TqmCurrency price = VarToCurrency(units.Value(row, QStringLiteral("Price")));
        if (VarToBoolean(units.Value(row, QStringLiteral("IsCurrentPrice")))) {
            // A guest at a self-ordering tablet names no price: the dish
            // costs what the restaurant keeps for it, and one it keeps none
            // for is ordered through a waiter.
            if (guest) {
                if (price <= TqmCurrency()) {
                    message = name() + TDiningJService::kGuestMarketPriceMessage;
                    return false;
                }
                if (!FloatEQ(line.Price, price.ToDouble())) {
                    line.Price = price.ToDouble();
                    message = name() + QStringLiteral("是时价菜品，已按店内的价格下单");
                }
            }
            if (!FloatEQ(line.Discount, discount))
                discounts->append({line.Name(), line.ProductID, TOrderInput::TLineChange::Discount,
                                   true, discount, line.Discount});
            continue;
        }
        if (!FloatEQ(line.Price, price.ToDouble())) {
            line.Price = price.ToDouble();
            message =
                name() + QStringLiteral("菜品与电脑端的价格不一致，已修正，最好重新更新一下无线端的"
                                        "菜品数据 ");
        }
        if (!FloatEQ(line.Discount, discount)) {
            line.Discount = discount;
            message = name() +
                      QStringLiteral("菜品与电脑端的折扣不一致 ，已修正，最好重新更新一下无线端的"
                                     "菜品数据");
        }
    }
    return true;
}

// Every line of an order held against the user's rights, in one place: an
// ad-hoc dish needs its right; a new market-priced line's discount other
// than the station's stays only for a user who may give it within his
// lowest rate, else it is the station's (said in *corrections); the changes
// of saved lines and the gifts as refusedLineChange decides. The refusal,
// or empty with the log entries in *logged.
QString holdToRights(TOrderInput::TLines& lines, const QList<TOrderInput::TLineChange>& changes,
                     TCallUser& user, QList<TLineChangeLog>* logged, QString* corrections)
{
    for (const TOrderInput::TLine& line : std::as_const(lines))
        if (line.IsNew() && line.IsTempProduct && !user.Has(TDiningJService::kTempProductRight))
            return TDiningJService::kNoTempProductMessage;
    QList<TOrderInput::TLineChange> asked;
    for (const TOrderInput::TLineChange& c : changes) {
        if (!c.NewLine || c.What != TOrderInput::TLineChange::Discount ||
            (user.Has(TDiningJService::kItemDiscountRight) &&
             c.Sent >= user.MinDiscount() - kFloatTolerance)) {
            asked.append(c);
            continue;
        }
        for (TOrderInput::TLine& line : lines)
            if (line.IsNew() && line.ProductID == c.ProductID && FloatEQ(line.Discount, c.Sent))
                line.Discount = c.Stored;
        *corrections = c.LineName + QStringLiteral("是时价菜品，您没有菜品打折的权限或折扣超过了"
                                                   "您的优惠权限，已按电脑端的折扣下单");
    }
    return refusedLineChange(asked, user, logged);
}

} // namespace

double TDiningJService::EffectiveDiscount(bool isDiscount, double discount, double allDiscount)
{
    double rate = 10;
    if (isDiscount)
        rate = discount;
    else if (allDiscount >= 0)
        rate = allDiscount;
    return FloatEQ(rate, 0) ? 10 : rate;
}

// ---------------------------------------------------------------------------
// Reads

QJsonObject TDiningJService::GetOpenTableInfoByID(const QJsonObject& request)
{
    const QJsonObject data = DataValueOf(request);
    QJsonObject reply = NewResponseSO();
    if (otherTableRefused(request, JsonStr(data, kTableID), reply))
        return reply;
    TqmDataSetPtr table = TDiningService::GetDiningOpenByID(JsonStr(data, kTableID));
    if (!table || table->IsEmpty()) {
        RefuseSO(reply, kReadFailedMessage);
        return reply;
    }
    table->First();
    QJsonObject value = RowToSO(
        *table, {{kDataVersion, TJField::Version},
                 {kTableID},
                 {QStringLiteral("Code")},
                 {QStringLiteral("Name"), TJField::Text, QStringLiteral("TableName")},
                 {QStringLiteral("TypeName")},
                 {QStringLiteral("Capability"), TJField::Integer, QStringLiteral("IFCapability")}});
    const QDateTime now = TqmClock::Now();
    const TqmBizTimeInfo period = TSettingService::GetBusinessTimeInfo(now.time());
    value.insert(QStringLiteral("TimeInfo"), period.DisplayTimeInfo);
    value.insert(QStringLiteral("TimeID"), period.TimeID);
    value.insert(QStringLiteral("ServerTime"), now.toString(kTimeFormat));
    reply[kDataValue] = value;
    return reply;
}

QJsonObject TDiningJService::GetUnitByProductID(const QJsonObject& request)
{
    TqmDataSetPtr units =
        TProductService::GetUnitByProductID(JsonStr(DataValueOf(request), kProductID));
    return ListReplySO(units.get(),
                       {{kUnitID},
                        {kProductID},
                        {QStringLiteral("Name")},
                        {QStringLiteral("RetailPrice"), TJField::Number},
                        {QStringLiteral("Factor"), TJField::Integer},
                        {QStringLiteral("IsDefault"), TJField::Boolean}},
                       kReadFailedMessage);
}

QJsonObject TDiningJService::GetRootCategory(const QJsonObject& /*request*/)
{
    TqmDataSetPtr categories = TProductCategoryService::GetRootCategory();
    return ListReplySO(
        categories.get(),
        {{QStringLiteral("CategoryID")}, {QStringLiteral("Code")}, {QStringLiteral("Name")}},
        kReadFailedMessage);
}

QJsonObject TDiningJService::GetProductAllByCategoryID(const QJsonObject& request)
{
    TqmDataSetPtr products = TProductService::GetProductAllByCategoryID(
        JsonStr(DataValueOf(request), QStringLiteral("CategoryID")));
    return productItemsReply(products.get());
}

QJsonObject TDiningJService::GetProductBySerach(const QJsonObject& request)
{
    TqmDataSetPtr products = TProductService::GetDishProductAll(
        JsonStr(DataValueOf(request), QStringLiteral("Search")), false, -1);
    return productItemsReply(products.get());
}

QJsonObject TDiningJService::GetProductOutDiningItems(const QJsonObject& /*request*/)
{
    const TOutDiningItems items = TOutDiningService::GetProductOutDiningItems(TqmClock::Today());
    QJsonArray list;
    for (const TOutDiningItem& item : items)
        list.append(QJsonObject{{kProductID, item.ProductID},
                                {QStringLiteral("OutQtyMin"), item.OutQtyMin},
                                {QStringLiteral("RestQtyMin"), item.RestQtyMin},
                                {QStringLiteral("UNFactor"), item.UNFactor}});
    QJsonObject reply = NewResponseSO();
    reply[kDataValue] = list;
    return reply;
}

QJsonObject TDiningJService::GetDiningBillByID(const QJsonObject& request)
{
    const QString billID = JsonStr(DataValueOf(request), kBillID);
    QJsonObject reply = NewResponseSO();
    TqmDataSetPtr bill = TDiningService::GetDiningBillViewByID(billID);
    if (!bill || bill->IsEmpty()) {
        // A guest learns of a bill not its own only that it is not its own,
        // not whether the book holds one under that ID.
        if (!otherTableRefused(request, QString(), reply))
            RefuseSO(reply, kUnknownBillMessage);
        return reply;
    }
    bill->First();
    if (otherTableRefused(request, bill->AsString(kTableID), reply))
        return reply;
    QJsonObject value = RowToSO(*bill, {{kDataVersion, TJField::Version},
                                        {kBillID},
                                        {QStringLiteral("DocNo")},
                                        {QStringLiteral("StatusID")},
                                        {QStringLiteral("DocDate"), TJField::DateTime},
                                        {QStringLiteral("DiningDate"), TJField::DateTime},
                                        {kTableID},
                                        {QStringLiteral("TableCode")},
                                        {QStringLiteral("TableName")},
                                        {QStringLiteral("Persons"), TJField::Integer},
                                        {QStringLiteral("CheckOutNotes")},
                                        {QStringLiteral("WaiterID")},
                                        {QStringLiteral("WaiterName")},
                                        {QStringLiteral("TimeID")},
                                        {QStringLiteral("TimeName")},
                                        {QStringLiteral("ExpendAmount"), TJField::Number},
                                        {QStringLiteral("DiscountAmount"), TJField::Number},
                                        {QStringLiteral("PayableAmount"), TJField::Number}});
    TqmDataSetPtr lines = TDiningService::GetDiningBillLineViewByID(billID);
    QJsonArray items;
    for (lines->First(); !lines->Eof(); lines->Next()) {
        QJsonObject line = RowToSO(
            *lines,
            {{kBillLineID},
             {kBillID},
             {kProductID},
             {QStringLiteral("ProductShortCode"), TJField::Text, QStringLiteral("ShortCode")},
             {QStringLiteral("ProductCode")},
             {QStringLiteral("ProductName")},
             {QStringLiteral("CategoryID")},
             {QStringLiteral("CategoryCode")},
             {QStringLiteral("CategoryName")},
             {QStringLiteral("IsPackage"), TJField::Boolean},
             {kPrice, TJField::Number},
             {kDiscount, TJField::Number},
             {kQuantity, TJField::Number},
             {QStringLiteral("GiveQty"), TJField::Number},
             {QStringLiteral("ReturnQty"), TJField::Number},
             {QStringLiteral("Amount"), TJField::Number},
             {QStringLiteral("DiningTime"), TJField::DateTime},
             {QStringLiteral("DiningNotes")},
             {QStringLiteral("IsCurrentPrice"), TJField::Boolean},
             {QStringLiteral("IsTempProduct"), TJField::Boolean},
             {QStringLiteral("IsMultilUnit"), TJField::Boolean},
             {QStringLiteral("UnitName")},
             {kUnitID, TJField::Text, QStringLiteral("BillUnitID")},
             {QStringLiteral("UnitFactor"), TJField::Integer, QStringLiteral("Factor")},
             {QStringLiteral("TempProductName")},
             {QStringLiteral("StatusID")},
             {QStringLiteral("OperatorID")}});
        line.insert(QStringLiteral("QtyOrigMin"),
                    lines->AsFloat(kQuantity) * lines->AsInteger(QStringLiteral("Factor")));
        items.append(line);
    }
    value.insert(kBillLines, items);
    reply[kDataValue] = value;
    return reply;
}

QJsonObject TDiningJService::GetDiningMethodMemos(const QJsonObject& request)
{
    TqmDataSetPtr notes = TDiningService::SearchCookNote(
        JsonStr(DataValueOf(request), QStringLiteral("Search")), QString());
    return ListReplySO(notes.get(),
                       {{QStringLiteral("Memo"), TJField::Text, QStringLiteral("Note")}},
                       kReadFailedMessage);
}

// ---------------------------------------------------------------------------
// Opening, moving, a new line, hurrying, cook notes

QJsonObject TDiningJService::DiningOpenTable(const QJsonObject& request)
{
    QJsonObject copy = request;
    QJsonObject reply = NewResponseSO();
    DiningOpenTable(copy, reply);
    return reply;
}

void TDiningJService::DiningOpenTable(QJsonObject& request, QJsonObject& reply)
{
    QString tableName;
    if (otherTableRefused(request, JsonStr(DataValueOf(request), kTableID), reply) ||
        !openTable(request, reply, &tableName))
        return;
    if (JsonStr(DataValueOf(request), QStringLiteral("EditStyle")) == QLatin1String("new"))
        notifyOpened(request, tableName);
}

namespace {

// The table's name as the book keeps it; the device's text only for a table
// the book does not hold.
QString bookTableName(const QString& tableID, const QString& sent)
{
    const QVariant name = TqmSession::GetSession()->ExecQueryScale(
        QStringLiteral("SELECT T.Name FROM DiningTable T WHERE T.TableID = :TableID"),
        TqmParameters().Add(QStringLiteral("TableID"), tableID));
    return VarIsNullEmpty(name) ? sent : VarToString(name);
}

} // namespace

void TDiningJService::notifyOpened(const QJsonObject& request, const QString& tableName)
{
    notify(request, QStringLiteral("notifyOpenTable"),
           QStringLiteral("餐台：") +
               bookTableName(JsonStr(DataValueOf(request), kTableID), tableName) +
               QStringLiteral("开台"),
           QJsonObject{{kTableID, JsonStr(DataValueOf(request), kTableID)}});
}

bool TDiningJService::openTable(QJsonObject& request, QJsonObject& reply, QString* openedName)
{
    QJsonObject data = DataValueOf(request);
    if (!mayAct(kOpenRight)) {
        refuse(reply, kNoOpenRightMessage, QStringLiteral("N"));
        DoErrorLog(QStringLiteral("开台被拒绝：") + kNoOpenRightMessage);
        return false;
    }
    QString wrong;
    if (!TOrderInput::CheckOpening(data, &wrong)) {
        refuse(reply, wrong);
        DoErrorLog(QStringLiteral("开台被拒绝：") + wrong);
        return false;
    }
    request[kDataValue] = data;
    const QString tableID = JsonStr(data, kTableID);
    const bool isNew = JsonStr(data, QStringLiteral("EditStyle")) == QLatin1String("new");
    const QString requestBillID = isNew ? QString() : JsonStr(data, kBillID);
    // Neither a new opening nor a bill to edit: no conflict of anybody's, a
    // request that says too little.
    if (!isNew && requestBillID.isEmpty()) {
        refuse(reply, kOpeningWithoutBillMessage);
        DoErrorLog(QStringLiteral("开台被拒绝：") + kOpeningWithoutBillMessage);
        return false;
    }
    const QDateTime now = TqmClock::Now();
    QString billID;
    QString tableName;
    TqmCurrency fee;
    try {
        TqmInTransaction(session(), [&] {
            if (isNew) {
                // The table's row is held from here to the commit, so two
                // devices opening it at once are served one after the other,
                // and the second finds it in use.
                const QString stored =
                    lockedVersionText(QStringLiteral("DiningTable"), kTableID, tableID);
                const QString kept = JsonStr(data, kDataVersion);
                if (!kept.isEmpty() && !sameVersion(stored, kept))
                    refuseInside(QStringLiteral("CR"), kOpenConflictMessage);
                if (stored.isEmpty() ||
                    TDiningTableServiceHelper::GetDiningTableStatusByID(tableID) == kDining)
                    refuseInside(QStringLiteral("CR"), kOpenConflictMessage);
            } else {
                const TLockedBill locked = lockBill(requestBillID);
                // A bill checked out, or moved to another table, meanwhile is
                // not opened again here.
                if (!sameVersion(locked.Version, JsonStr(data, kDataVersionBill)) ||
                    locked.StatusID != TDiningService::BillStatus || locked.TableID != tableID)
                    refuseInside(QStringLiteral("CR"), kOpenEditConflictMessage);
            }
            TqmDataSetPtr table;
            if (isNew) {
                table = TDiningTableService::GetDiningTableByID(tableID);
                table->First();
                table->SetValue(QStringLiteral("DiningStatus"), kDining);
                tableName = table->AsString(QStringLiteral("Name"));
            }
            TqmDataSetPtr bill = TDiningService::GetDiningBillByID(requestBillID);
            if (bill->IsEmpty()) {
                bill->Append();
                bill->SetValue(QStringLiteral("DocNo"),
                               TCommonService::NewEntryDocNoSerial(TDiningService::DiningBillEntry,
                                                                   now.date()));
                bill->SetValue(QStringLiteral("DocDate"), now);
                bill->SetValue(QStringLiteral("DiningDate"), now);
                bill->SetValue(QStringLiteral("EntryTypeID"), TDiningService::DiningBillEntry);
                bill->SetValue(QStringLiteral("OperatorID"),
                               TUserLoginService::GetCurrentUserLoginID());
            } else {
                bill->First();
                bill->Edit();
            }
            bill->SetValue(QStringLiteral("Persons"), JsonInt(data, QStringLiteral("Persons")));
            bill->SetValue(QStringLiteral("WaiterID"), JsonStr(data, QStringLiteral("WaiterID")));
            bill->SetValue(kTableID, tableID);
            bill->SetValue(QStringLiteral("CheckOutNotes"),
                           JsonStr(data, QStringLiteral("CheckOutNotes")));
            bill->SetValue(QStringLiteral("TimeID"), JsonStr(data, QStringLiteral("TimeID")));
            bill->SetValue(QStringLiteral("StatusID"), TDiningService::BillStatus);
            bill->Post();
            if (!TDiningService::SaveDiningOpen(table.get(), bill.get(), isNew))
                refuseInside(QString(), QString());
            // The fixed fee belongs to the opening; an edit would charge it
            // again.
            if (isNew && !TDiningService::AddFixFeeBillLine(*bill, fee))
                refuseInside(QString(), QString());
            bill->First();
            billID = bill->AsString(kBillID);
        });
    } catch (const TOrderRefusal& r) {
        refuse(reply, r.Message, r.Code);
        return false;
    } catch (const std::exception& e) {
        refuse(reply, QStringLiteral("开台错误：") + DeviceErrorMessage(e));
        if (IsHiddenError(e))
            DoErrorLog(QStringLiteral("开台出错：") + QString::fromUtf8(e.what()));
        return false;
    }
    if (fee > TqmCurrency()) {
        for (const char* key : {"ExpendAmount", "PayableAmount"})
            data.insert(QLatin1String(key),
                        (money(JsonDouble(data, QLatin1String(key))) + fee).ToDouble());
        request[kDataValue] = data;
    }
    reply[kSuccess] = true;
    reply[kDataValue] = QJsonObject{{kBillID, billID}};
    *openedName = tableName;
    return true;
}

namespace {

// The tickets devices had the kitchen print on demand lately (a dish's hurry
// ticket, a moved bill's slip), with when each went out: a dish's hurry
// ticket prints once per interval however often it is asked for, and a bill
// and a device get a bounded number of such tickets per interval, so no
// device, a guest's tablet included, can keep the kitchen's printers busy.
// The times are the steady clock's milliseconds (TqmClock::SteadyMs): the
// wall clock set back or on neither lifts the bound nor prolongs it.
struct TKitchenCalls {
    QMutex lock;
    QHash<QString, qint64> lines; // bill "\n" line -> its last hurry
    QHash<QString, QList<qint64>> bills;
    QHash<QString, QList<qint64>> devices;
};

TKitchenCalls& kitchenCalls()
{
    static TKitchenCalls calls;
    return calls;
}

bool recentCall(qint64 t, qint64 now)
{
    return t <= now && now - t < qint64(TDiningJService::kHurryIntervalSeconds) * 1000;
}

// Drops what went out before the interval and the keys left with nothing.
void pruneCalls(QHash<QString, QList<qint64>>& counted, qint64 now)
{
    for (auto it = counted.begin(); it != counted.end();) {
        it->removeIf([&](qint64 t) { return !recentCall(t, now); });
        it = it->isEmpty() ? counted.erase(it) : std::next(it);
    }
}

QString lineKey(const QString& billID, const QString& lineID)
{
    return billID + QLatin1Char('\n') + lineID;
}

// Whether the kitchen may print a ticket for the bill (the dish's hurry
// ticket when lineID is given) asked for by the device now: empty when it
// may, and it counts from now; else the refusal for the device.
QString takeKitchenCall(const QString& billID, const std::optional<QString>& lineID,
                        const QString& deviceID, qint64 now)
{
    TKitchenCalls& calls = kitchenCalls();
    QMutexLocker lock(&calls.lock);
    for (auto it = calls.lines.begin(); it != calls.lines.end();)
        it = recentCall(it.value(), now) ? std::next(it) : calls.lines.erase(it);
    pruneCalls(calls.bills, now);
    pruneCalls(calls.devices, now);
    if (lineID && calls.lines.contains(lineKey(billID, *lineID)))
        return TDiningJService::kHurriedMessage;
    if (calls.bills.value(billID).size() >= TDiningJService::kMaxKitchenCallsPerBill)
        return TDiningJService::kBillCallsMessage;
    if (calls.devices.value(deviceID).size() >= TDiningJService::kMaxKitchenCallsPerDevice)
        return TDiningJService::kDeviceCallsMessage;
    if (lineID)
        calls.lines.insert(lineKey(billID, *lineID), now);
    calls.bills[billID].append(now);
    calls.devices[deviceID].append(now);
    return QString();
}

// A ticket counted by takeKitchenCall that never reached the kitchen (or a
// move that did not happen): it counts no more.
void forgetKitchenCall(const QString& billID, const std::optional<QString>& lineID,
                       const QString& deviceID, qint64 now)
{
    TKitchenCalls& calls = kitchenCalls();
    QMutexLocker lock(&calls.lock);
    if (lineID)
        calls.lines.remove(lineKey(billID, *lineID));
    for (auto* counted : {&calls.bills, &calls.devices}) {
        auto it = counted->find(counted == &calls.bills ? billID : deviceID);
        if (it == counted->end())
            continue;
        it->removeOne(now);
        if (it->isEmpty())
            counted->erase(it);
    }
}

} // namespace

QJsonObject TDiningJService::DiningChangeTable(const QJsonObject& request)
{
    const QJsonObject data = DataValueOf(request);
    const QString billID = JsonStr(data, kBillID);
    const QString source = JsonStr(data, QStringLiteral("SourceTableID"));
    const QString target = JsonStr(data, QStringLiteral("TargetTableID"));
    QJsonObject reply = NewResponseSO();
    if (otherTableRefused(request, source, reply) || otherTableRefused(request, target, reply))
        return reply;
    if (!mayAct(kOpenRight)) {
        refuse(reply, kNoOpenRightMessage, QStringLiteral("N"));
        DoErrorLog(QStringLiteral("换台被拒绝：") + kNoOpenRightMessage);
        return reply;
    }
    const QString wrong =
        DeviceTextsProblem(data,
                           {{"BillID", "消费单编号", TOrderInput::kMaxKeyLength},
                            {"SourceTableID", "原餐台编号", TOrderInput::kMaxKeyLength},
                            {"TargetTableID", "目标餐台编号", TOrderInput::kMaxKeyLength}},
                           QString(), QStringLiteral("换台"));
    if (!wrong.isEmpty()) {
        refuse(reply, wrong);
        DoErrorLog(QStringLiteral("换台被拒绝：") + wrong);
        return reply;
    }
    // A move prints its slip at every kitchen printer: it counts against
    // the bill's and the device's tickets on demand, as a hurry does.
    const QString deviceID = JsonStr(request, QStringLiteral("DeviceID"));
    const qint64 now = TqmClock::SteadyMs();
    const QString tooMany = takeKitchenCall(billID, std::nullopt, deviceID, now);
    if (!tooMany.isEmpty()) {
        refuse(reply, tooMany, QStringLiteral("N"));
        DoErrorLog(QStringLiteral("换台被拒绝：") + tooMany);
        return reply;
    }
    QString targetName;
    try {
        TqmInTransaction(session(), [&] {
            TqmDataSetPtr table = TDiningTableService::GetDiningTableByID(target);
            if (!table || table->IsEmpty() ||
                table->AsString(QStringLiteral("DiningStatus")) != kWaiting)
                refuseInside(QString(), QStringLiteral("选择的换台的餐台ID:") + target +
                                            QStringLiteral(" 不是可供状态，不能换到此餐台!"));
            targetName = table->AsString(QStringLiteral("Name"));
            // The bill checked must be the one the move takes: the bill open
            // on the source table.
            if (!sameVersion(lockedVersionText(QStringLiteral("DiningBill"), kBillID, billID),
                             JsonStr(data, kDataVersion)) ||
                TDiningServiceHelper::GetBillIDByTableID(source) != billID)
                refuseInside(QString(), QStringLiteral("换台冲突：您选择的餐单在您进入换台界面后已"
                                                       "经被其他修改或换台，为了保证一致性，请重新"
                                                       "换台！"));
            if (!TDiningService::DiningChangeTable(source, target))
                refuseInside(QString(), QString());
        });
    } catch (const TOrderRefusal& r) {
        forgetKitchenCall(billID, std::nullopt, deviceID, now);
        refuse(reply, r.Message, r.Code);
        return reply;
    } catch (const std::exception& e) {
        forgetKitchenCall(billID, std::nullopt, deviceID, now);
        refuse(reply, QStringLiteral("换台错误：") + DeviceErrorMessage(e));
        if (IsHiddenError(e))
            DoErrorLog(QStringLiteral("换台出错：") + QString::fromUtf8(e.what()));
        return reply;
    }
    // The move is committed: a slip that does not print is logged, and the
    // device and the stations still learn of the move.
    try {
        TqmBackPrinter printer;
        if (!printer.PrintChangeTable(billID, source) && printer.Undelivered() > 0) {
            forgetKitchenCall(billID, std::nullopt, deviceID, now);
            DoErrorLog(QStringLiteral("换台通知单未送达打印程序，单据 ") + billID);
        }
    } catch (const std::exception& e) {
        DoErrorLog(QStringLiteral("打印换台通知单出错：") + QString::fromUtf8(e.what()));
    }
    notify(request, QStringLiteral("notifyChangeTable"),
           QStringLiteral("换台到：") + targetName + QStringLiteral("换台"),
           QJsonObject{{kTableID, source}, {QStringLiteral("TableID1"), target}});
    return reply;
}

QJsonObject TDiningJService::GetAddDiningBillLine(const QJsonObject& request)
{
    const QString productID = JsonStr(DataValueOf(request), kProductID);
    QJsonObject reply = NewResponseSO();
    reply[kDataValue] = QJsonArray{QJsonObject()};
    TqmDataSetPtr product = TProductService::GetProductViewByID(productID);
    if (!product || product->IsEmpty()) {
        RefuseSO(reply, kUnknownProductMessage);
        return reply;
    }
    product->First();
    if (product->AsString(QStringLiteral("ProductType"))
            .compare(QLatin1String("DISH_PRODUCT"), Qt::CaseInsensitive) != 0) {
        RefuseSO(reply, QLatin1Char('"') + product->AsString(QStringLiteral("Name")) +
                            QLatin1Char('"') + kRawMaterialMessage);
        return reply;
    }
    if (product->AsBoolean(QStringLiteral("IsTempProduct")) && !mayOrderTempProduct()) {
        RefuseSO(reply, kNoTempProductMessage);
        return reply;
    }
    if (FloatEQ(TOutDiningService::GetOutDiningByProductID(productID), 0)) {
        RefuseSO(reply, QStringLiteral("抱歉，本菜品已经沽清！"));
        return reply;
    }
    QJsonObject line = RowToSO(
        *product, {{kProductID},
                   {QStringLiteral("ProductShortCode"), TJField::Text, QStringLiteral("ShortCode")},
                   {QStringLiteral("ProductCode"), TJField::Text, QStringLiteral("Code")},
                   {QStringLiteral("ProductName"), TJField::Text, QStringLiteral("Name")},
                   {QStringLiteral("CategoryID")},
                   {QStringLiteral("CategoryCode")},
                   {QStringLiteral("CategoryName")},
                   {QStringLiteral("IsPackage"), TJField::Boolean},
                   {kPrice, TJField::Number, QStringLiteral("RetailPrice")},
                   {QStringLiteral("IsCurrentPrice"), TJField::Boolean},
                   {QStringLiteral("IsTempProduct"), TJField::Boolean},
                   {QStringLiteral("IsMultilUnit"), TJField::Boolean},
                   {QStringLiteral("UnitName")},
                   {kUnitID, TJField::Text, QStringLiteral("DefaultUnitID")}});
    const double discount =
        EffectiveDiscount(product->AsBoolean(QStringLiteral("IsDiscount")),
                          product->AsFloat(kDiscount), TSettingServiceHelper::GetAllDiscount());
    const TqmCurrency price = product->AsCurrency(QStringLiteral("RetailPrice"));
    line.insert(kBillLineID, QString());
    line.insert(kDiscount, discount);
    line.insert(kQuantity, 1);
    line.insert(QStringLiteral("Amount"), (price * discount / 10.0).ToDouble());
    line.insert(QStringLiteral("DiningTime"), TqmClock::Now().toString(kTimeFormat));
    line.insert(QStringLiteral("DiningNotes"), QString());
    line.insert(QStringLiteral("UnitFactor"),
                TProductService::GetUnitFactor(product->AsString(QStringLiteral("DefaultUnitID"))));
    line.insert(QStringLiteral("QtyOrigMin"), 0);
    line.insert(QStringLiteral("TempProductName"), QString());
    line.insert(QStringLiteral("StatusID"), TDiningService::LineServeNow);
    reply[kDataValue] = QJsonArray{line};
    return reply;
}

QJsonObject TDiningJService::BillPrintCall(const QJsonObject& request)
{
    const QJsonObject data = DataValueOf(request);
    QJsonObject reply = NewResponseSO();
    if (otherBillRefused(request, JsonStr(data, kBillID), reply))
        return reply;
    // A hurry ticket is part of ordering: it needs the right to order.
    if (!mayAct(kOrderRight)) {
        refuse(reply, kNoOrderRightMessage, QStringLiteral("N"));
        DoErrorLog(QStringLiteral("催菜被拒绝：") + kNoOrderRightMessage);
        return reply;
    }
    const QString billID = JsonStr(data, kBillID);
    const QString lineID = JsonStr(data, kBillLineID);
    // A dish the bill does not hold has no ticket to hurry, nor has a bill
    // the book does not hold: the waiter is told, rather than thinking the
    // kitchen was.
    if (lineID.isEmpty()
            ? VarIsNullEmpty(TqmSession::GetSession()->ExecQueryScale(
                  QStringLiteral("SELECT 1 FROM DiningBill B WHERE B.BillID = :BillID"),
                  TqmParameters().Add(QStringLiteral("BillID"), billID)))
            : VarIsNullEmpty(TqmSession::GetSession()->ExecQueryScale(
                  QStringLiteral("SELECT 1 FROM DiningBillLine L"
                                 " WHERE L.BillID = :BillID AND L.BillLineID = :BillLineID"),
                  TqmParameters()
                      .Add(QStringLiteral("BillID"), billID)
                      .Add(QStringLiteral("BillLineID"), lineID)))) {
        RefuseSO(reply, lineID.isEmpty() ? kUnknownBillMessage : kUnknownLineMessage);
        return reply;
    }
    const QString deviceID = JsonStr(request, QStringLiteral("DeviceID"));
    const qint64 now = TqmClock::SteadyMs();
    const QString tooMany = takeKitchenCall(billID, lineID, deviceID, now);
    if (!tooMany.isEmpty()) {
        RefuseSO(reply, tooMany);
        DoErrorLog(QStringLiteral("催菜被拒绝：") + tooMany);
        return reply;
    }
    TqmBackPrinter printer;
    if (!printer.PrintCall(billID, lineID) && printer.Undelivered() > 0) {
        // Nothing reached the kitchen: the waiter may ask again at once.
        forgetKitchenCall(billID, lineID, deviceID, now);
        RefuseSO(reply,
                 QStringLiteral("催菜单未送达打印程序，厨房没有收到！请检查打印程序后再催菜。"));
    }
    return reply;
}

QJsonObject TDiningJService::SaveDiningMethodMemo(const QJsonObject& request)
{
    QJsonObject reply = NewResponseSO();
    const QString memo = JsonStr(DataValueOf(request), QStringLiteral("Memo"));
    if (memo.trimmed().isEmpty())
        return reply;
    // Without a type a note cannot be kept: the device is told, rather than
    // thinking its notes saved.
    const QString typeID = TDiningService::GetDefaultCookNoteTypeID();
    if (typeID.isEmpty()) {
        RefuseSO(reply, kNoCookNoteTypeMessage);
        DoErrorLog(QStringLiteral("保存做法被拒绝：") + kNoCookNoteTypeMessage);
        return reply;
    }
    TqmDataSetPtr notes = TDiningService::getCookNoteByID(QString());
    if (!notes)
        return reply;
    // Each note is checked before any is looked up: the notes are saved
    // together or not at all.
    const QStringList parts = SplitString(memo, QStringLiteral(";"));
    if (parts.size() > kMaxCookNotes) {
        RefuseSO(reply,
                 QStringLiteral("做法太多：一次最多保存%1个做法，请分次保存！").arg(kMaxCookNotes));
        DoErrorLog(QStringLiteral("保存做法被拒绝：做法太多"));
        return reply;
    }
    for (const QString& part : parts) {
        const QString wrong =
            DeviceTextProblem(part.trimmed(), {"Memo", "做法", kMaxCookNoteLength}, QString(),
                              QStringLiteral("保存"));
        if (!wrong.isEmpty()) {
            RefuseSO(reply, wrong);
            DoErrorLog(QStringLiteral("保存做法被拒绝：") + wrong);
            return reply;
        }
    }
    QSet<QString> added;
    for (const QString& part : parts) {
        const QString note = part.trimmed();
        if (note.isEmpty() || added.contains(note) || TDiningService::IsExistCookNote(note))
            continue;
        added.insert(note);
        notes->Append();
        notes->SetValue(QStringLiteral("Note"), note);
        notes->SetValue(QStringLiteral("ShortCode"), GetPinyin2(note));
        notes->SetValue(QStringLiteral("TypeID"), typeID);
        notes->Post();
    }
    if (!added.isEmpty())
        TDiningService::SaveCookNote(notes.get());
    return reply;
}

// ---------------------------------------------------------------------------
// Orders

bool TDiningJService::admitOrder(QJsonObject& request, QJsonObject& reply) const
{
    // The device's own listener session: another's, which a program may
    // have heard of, serves it nothing.
    if (!TListenSessionIndex::IsDevicesOwn(JsonStr(request, QStringLiteral("SessionID")),
                                           JsonStr(request, QStringLiteral("DeviceID")))) {
        RefuseSO(reply, kNoListenSessionMessage);
        DoErrorLog(QStringLiteral("下单被拒绝：设备没有有效的监听会话"));
        return false;
    }
    const QString dbID = JsonStr(request, QStringLiteral("DbID"));
    const TqmAppEnv* env = TqmAppEnv::getAppEnv();
    if (!dbID.isEmpty() && dbID != env->DbID) {
        RefuseSO(reply, QStringLiteral("您连接的服务端数据帐套与客户端下载的帐套不一致，不能下单,"
                                       "请重新下载菜谱数据！\n\r服务端帐套名为:") +
                            env->BookName);
        return false;
    }
    QJsonObject data = DataValueOf(request);
    // The order is refused on the table it names: the save holds the bill
    // to that table.
    if (otherTableRefused(request, JsonStr(data, kTableID), reply))
        return false;
    if (!mayAct(kOrderRight)) {
        refuse(reply, kNoOrderRightMessage, QStringLiteral("N"));
        DoErrorLog(QStringLiteral("下单被拒绝：") + kNoOrderRightMessage);
        return false;
    }
    QString wrong;
    if (!TOrderInput::CheckOrder(data, &wrong)) {
        refuse(reply, wrong, QStringLiteral("N"));
        DoErrorLog(QStringLiteral("下单被拒绝：") + wrong);
        return false;
    }
    request[kDataValue] = data;
    return true;
}

QJsonObject TDiningJService::SaveDiningBill(const QJsonObject& request)
{
    QJsonObject reply = NewResponseSO();
    QJsonObject order = request;
    if (!admitOrder(order, reply))
        return reply;
    return saveDiningBillInner(order, orderNumberOf(order));
}

QJsonObject TDiningJService::OpenAddDiningBill(const QJsonObject& request)
{
    QJsonObject reply = NewResponseSO();
    QJsonObject order = request;
    if (!admitOrder(order, reply))
        return reply;
    // The number is the order's as the device sent it, before the opening
    // below works anything out of it.
    const TOrderNumber number = orderNumberOf(order);
    QJsonObject opening = order;
    QString tableName;
    TOrderWritten written;
    bool opened = false;
    // The opening and the order are one transaction: an order refused (a
    // dish sold out, a price changed) leaves the table as it was, so the
    // device can order again instead of finding the table taken by itself.
    struct Refused : std::exception {
        const char* what() const noexcept override { return "order refused"; }
    };
    try {
        TqmInTransaction(session(), [&] {
            QJsonObject data = DataValueOf(order);
            // Sent again after the table was opened by this very order: it
            // is answered as the first time.
            claimOrderNumber(session(), data, number, TqmClock::Now());
            const QString tableID = JsonStr(data, kTableID);
            QString billID = JsonStr(data, kBillID);
            // Devices are shown every table that is not in use as free (one
            // waiting to be cleared too), so any such table is opened here.
            const QString status = TDiningTableServiceHelper::GetDiningTableStatusByID(tableID);
            if (!status.isEmpty() && status != kDining) {
                data.insert(QStringLiteral("EditStyle"), QStringLiteral("new"));
                opening[kDataValue] = data;
                if (!openTable(opening, reply, &tableName))
                    throw Refused();
                opened = true;
                data = DataValueOf(opening);
                billID = JsonStr(reply.value(kDataValue).toObject(), kBillID);
                data.insert(kBillID, billID);
                // The device has no version of the bill just opened.
                data.insert(kDataVersionBill, QString());
            } else if (!billID.isEmpty()) {
                // The table was opened by someone else meanwhile: the device's
                // bill must be the one open on it.
                const QString open = TDiningServiceHelper::GetBillIDByTableID(tableID);
                if (open != billID)
                    billID.clear();
            }
            if (billID.isEmpty()) {
                reply = NewResponseSO();
                refuse(reply, kOpenAddConflictMessage, QStringLiteral("CR"));
                throw Refused();
            }
            data.insert(kDataVersion, JsonStr(data, kDataVersionBill));
            order[kDataValue] = data;
            reply = NewResponseSO();
            TOrderNumber claimed = number;
            claimed.Claimed = !number.IsEmpty();
            if (!writeOrder(order, reply, &written, claimed))
                throw Refused();
        });
    } catch (const Refused&) {
        return reply;
    } catch (const TOrderSavedBefore& saved) {
        return savedBefore(saved.Order.BillID, saved.Order.Notes);
    } catch (const TOrderRefusal& r) {
        // The order's number was used for another order: nothing was opened.
        reply = NewResponseSO();
        refuse(reply, r.Message, r.Code);
        DoErrorLog(QStringLiteral("开台下单被拒绝：") + r.Message);
        return reply;
    } catch (const std::exception& e) {
        // The commit itself failed: nothing was written.
        reply = NewResponseSO();
        refuse(reply, DeviceErrorMessage(e), QStringLiteral("N"));
        if (IsHiddenError(e))
            DoErrorLog(QStringLiteral("开台下单出错：") + QString::fromUtf8(e.what()));
        return reply;
    }
    if (opened)
        notifyOpened(opening, tableName);
    return orderSaved(order, written);
}

QJsonObject TDiningJService::saveDiningBillInner(const QJsonObject& request,
                                                 const TOrderNumber& number)
{
    QJsonObject reply = NewResponseSO();
    TOrderWritten written;
    try {
        if (!writeOrder(request, reply, &written, number))
            return reply;
    } catch (const TOrderSavedBefore& saved) {
        return savedBefore(saved.Order.BillID, saved.Order.Notes);
    }
    return orderSaved(request, written);
}

QJsonObject TDiningJService::savedBefore(const QString& billID, const QString& notes)
{
    // The first answer may never have come because the server stopped
    // before the tickets: what the kitchen has not had yet goes now (the
    // claim sends nothing twice).
    TOrderWritten printing = printingOfSite();
    printing.OrderLog = false;
    return savedReply(billID, notes, printTickets(billID, printing));
}

bool TDiningJService::writeOrder(const QJsonObject& request, QJsonObject& reply,
                                 TOrderWritten* written, const TOrderNumber& number)
{
    const QJsonObject data = DataValueOf(request);
    const QString billID = JsonStr(data, kBillID);
    const QString tableID = JsonStr(data, kTableID);
    QString corrections;
    // Read before the bill is locked: what the checks of the new lines want,
    // and what the site prints, which decides whether the dishes are counted
    // as sent with the order itself.
    TOrderReads reads(data.value(kBillLines).toArray());
    TOrderWritten done = printingOfSite();

    const QDateTime now = TqmClock::Now();
    TqmSession& s = session();
    try {
        TqmInTransaction(s, [&] {
            // An order sent again (its answer was lost) is answered, not
            // saved again; before any check, since the bill it changed has
            // moved on since.
            claimOrderNumber(s, data, number, now);
            // Held to the commit: a second order for the bill waits here, then
            // sees the version this one leaves; a checkout waits as well. The
            // row held is the one the order saves.
            TqmDataSetPtr bill = TDiningService::GetDiningBillByIDLocked(billID);
            const TLockedBill locked = lockedBillOf(bill.get());
            if (locked.StatusID != TDiningService::BillStatus)
                refuseInside(QStringLiteral("N"), kBillClosedMessage);
            // The bill is at another table than the device thinks (a station
            // moved it meanwhile, or the device mixed up its tables): its
            // dishes would carry the wrong table to the kitchen and the other
            // stations would refresh the wrong one. The device reads again.
            if (locked.TableID != tableID)
                refuseInside(QStringLiteral("CR"), kOrderConflictMessage);
            // The order is read once against the held bill (the new lines
            // are those it does not hold), checked and corrected line by
            // line, and written from what was checked alone.
            TqmDataSetPtr lineDs = TDiningService::GetDiningBillLineByID(billID);
            TOrderInput::TLines lines = TOrderInput::ReadLines(data, *lineDs);
            // A bill grows by orders of a few lines each: it is bounded as a
            // whole, not only each order.
            const auto added =
                std::count_if(lines.cbegin(), lines.cend(),
                              [](const TOrderInput::TLine& line) { return line.IsNew(); });
            if (added > 0 && lineDs->RecordCount() + added > TDiningService::MaxBillLines)
                refuseInside(QStringLiteral("N"), TDiningService::BillFullMessage());
            QList<TOrderInput::TLineChange> changes;
            const bool guest =
                TUserLoginService::GetCurrentUserLoginID() == TUserLoginService::kDiningCustomerID;
            if (!checkNewLines(corrections, reads, lines, &changes, guest))
                refuseInside(QStringLiteral("N"), corrections);
            const QString kept = JsonStr(data, kDataVersion);
            if (!kept.isEmpty() && !sameVersion(locked.Version, kept))
                refuseInside(QStringLiteral("CR"), kOrderConflictMessage);
            QString changed;
            if (!TOrderInput::CheckSavedLines(lines, *lineDs, &changed))
                refuseInside(QStringLiteral("N"), changed);
            // A guest adds dishes and changes none the bill holds: what it
            // sends of them is kept as stored, and a change of what they
            // cost is refused.
            if (guest && !TOrderInput::KeepSavedLines(lines, *lineDs))
                refuseInside(QStringLiteral("N"), kGuestSavedLineMessage);
            // A guest changes no dish already ordered: an order of no new
            // dish would change nothing, yet log, ring every handheld and
            // keep its number. Its claim of the number rolls back with it.
            if (guest && added == 0)
                refuseInside(QStringLiteral("N"), kGuestNothingOrderedMessage);
            // Price, discount and gift as a station lets this user change
            // them; read before the new lines get their IDs.
            changes += TOrderInput::LineChanges(lines, *lineDs);
            QList<TLineChangeLog> changeLogs;
            TCallUser user;
            const QString refused = holdToRights(lines, changes, user, &changeLogs, &corrections);
            if (!refused.isEmpty()) {
                DoErrorLog(QStringLiteral("下单被拒绝：") + refused);
                refuseInside(QStringLiteral("N"), refused);
            }
            TqmDataSetPtr assembleDs = TDiningService::GetDiningBillLineAssembleByID(billID);
            for (TOrderInput::TLine& line : lines)
                packageBillLine(s, *lineDs, line, billID, tableID, now);
            for (const TOrderInput::TLine& line : std::as_const(lines))
                if (line.IsPackage)
                    packageBillLineAssemble(s, *assembleDs, line, billID);
            bill->First();
            bill->Edit();
            // The header follows the lines as saved, corrections included,
            // not the totals the device computed.
            recomputeTotals(*bill, *lineDs);
            bill->SetValue(QStringLiteral("CheckOutDate"), now);
            bill->SetValue(QStringLiteral("DocDate"), now);
            bill->SetValue(QStringLiteral("WaiterID"), JsonStr(data, QStringLiteral("WaiterID")));
            bill->SetValue(QStringLiteral("CheckOutNotes"),
                           JsonStr(data, QStringLiteral("CheckOutNotes")));
            bill->Post();
            // At a site that prints nothing the dishes count as sent with the
            // order: the bill is held, so its datasets hold every line and
            // part, and the save writes them counted, without a statement of
            // its own.
            if (!done.Prints)
                TDiningService::MarkDiningSent(*lineDs, assembleDs.get());
            TDiningService::SaveDiningAddBill(bill.get(), lineDs.get(), assembleDs.get());
            keepOrderNumber(s, number, billID, corrections);
            // The log entry commits with the order: one writer's turn an
            // order, which 50 devices ordering at once on one book otherwise
            // queue for.
            done.DocNo = bill->AsString(QStringLiteral("DocNo"));
            TLogService::Log(QStringLiteral("无线点菜"),
                             QStringLiteral("下单") +
                                 (done.Kitchen ? QStringLiteral("(并打印后厨单)") : QString()),
                             JsonStr(data, QStringLiteral("TableName")) + QStringLiteral(",单号:") +
                                 done.DocNo);
            for (const TLineChangeLog& entry : std::as_const(changeLogs))
                TLogService::Log(QStringLiteral("无线点菜"), entry.Action,
                                 JsonStr(data, QStringLiteral("TableName")) +
                                     QStringLiteral(",单号:") + done.DocNo + QLatin1Char(',') +
                                     entry.Notes);
        });
    } catch (const TOrderSavedBefore&) {
        throw; // answered by the caller, as the first time
    } catch (const TOrderRefusal& r) {
        refuse(reply, r.Message, r.Code);
        return false;
    } catch (const TqmConcurrencyException&) {
        // A saved line another station changed meanwhile: read and order
        // again, as after a changed version.
        refuse(reply, kOrderConflictMessage, QStringLiteral("CR"));
        return false;
    } catch (const std::exception& e) {
        refuse(reply, DeviceErrorMessage(e), QStringLiteral("N"));
        if (IsHiddenError(e))
            DoErrorLog(QStringLiteral("下单出错：") + QString::fromUtf8(e.what()));
        return false;
    }
    done.Corrections = corrections;
    *written = done;
    return true;
}

TDiningJService::TOrderWritten TDiningJService::printingOfSite()
{
    const QString posSiteID = TqmAppEnv::getAppEnv()->LocalPosSiteID;
    TOrderWritten done;
    done.Kitchen = TSettingService::GetBackPrinterSettingInfoCache(posSiteID).IsPrinter;
    const TSettingService::TOrderPrinting printing = TSettingService::GetOrderPrintingInfo();
    done.OrderLog = printing.OrderLog;
    done.Prints = done.Kitchen || printing.OrderLog || printing.Transfer;
    return done;
}

QJsonObject TDiningJService::orderSaved(const QJsonObject& request, const TOrderWritten& written)
{
    const QString billID = JsonStr(DataValueOf(request), kBillID);
    return savedReply(billID, written.Corrections, afterOrderSaved(request, billID, written));
}

QString TDiningJService::afterOrderSaved(const QJsonObject& request, const QString& billID,
                                         const TOrderWritten& written)
{
    const QJsonObject data = DataValueOf(request);
    const QString tableName =
        bookTableName(JsonStr(data, kTableID), JsonStr(data, QStringLiteral("TableName")));
    const QString& docNo = written.DocNo;
    // Nothing after the commit may make the device think the order was lost:
    // each step's failure goes to the error log.
    notify(request, QStringLiteral("notifyAddBill"),
           QStringLiteral("餐台：") + tableName + QStringLiteral(" 下单,单号:") + docNo,
           QJsonObject{{kTableID, JsonStr(data, kTableID)}});
    return printTickets(billID, written);
}

QString TDiningJService::printTickets(const QString& billID, const TOrderWritten& written)
{
    // A site that prints nothing had its dishes counted as sent already.
    if (!written.Prints)
        return QString();

    QString notPrinted;
    try {
        NeedPrintProcess();
        if (written.OrderLog) {
            // The order log lists what the kitchen has not had yet, so it
            // prints before the kitchen tickets claim the lines.
            TqmPosPrinter log;
            log.SetPosPrinterType(TqmPosPrinterType::tpostDiningLog);
            if (!log.Print(billID) && log.Undelivered())
                notPrinted = TqmPosPrinter::NotDeliveredText();
        }
        // Kitchen and transfer tickets from one claim; a site that prints
        // neither counts the dishes as sent, as the stations do.
        const QString kitchenProblem = TqmBackPrinter::PrintNewDishTickets(billID);
        if (notPrinted.isEmpty())
            notPrinted = kitchenProblem;
    } catch (const std::exception& e) {
        DoErrorLog(QStringLiteral("下单后打印出错：") + QString::fromUtf8(e.what()));
        notPrinted = TqmBackPrinter::NotDeliveredText();
    }
    if (!notPrinted.isEmpty())
        DoErrorLog((written.DocNo.isEmpty() ? QStringLiteral("消费单 ") + billID
                                            : QStringLiteral("单号 ") + written.DocNo) +
                   QStringLiteral(" 的单据未全部打印：") + notPrinted);
    return notPrinted;
}

namespace {

// Whether the restaurant has a table of the ID (not one taken away).
bool isRestaurantTable(const QString& tableID)
{
    return !tableID.isEmpty() &&
           session()
               .ExecQueryScale(QStringLiteral("SELECT 1 FROM DiningTable T"
                                              " WHERE T.TableID = :ID AND T.IsDelete = 0"),
                               TqmParameters().Add(QStringLiteral("ID"), tableID))
               .isValid();
}

} // namespace

bool TDiningJService::otherTableRefused(const QJsonObject& request, const QString& tableID,
                                        QJsonObject& reply) const
{
    if (TUserLoginService::GetCurrentUserLoginID() != TUserLoginService::kDiningCustomerID)
        return false;
    const QString token = JsonStr(request, TDeviceLogin::kTokenKey);
    // The first table named binds the tablet, so it must be a table of the
    // restaurant: a name of nothing would bind it to no table at all.
    const bool binds = TDeviceLogin::TableOf(token).isEmpty();
    if ((!binds || isRestaurantTable(tableID)) && TDeviceLogin::HoldsTable(token, tableID))
        return false;
    refuse(reply, kOtherTableMessage);
    DoErrorLog(QStringLiteral("自助点餐被拒绝：餐台 \"%1\" 不是设备服务的餐台")
                   .arg(tableID.left(TOrderInput::kMaxKeyLength)));
    return true;
}

bool TDiningJService::otherBillRefused(const QJsonObject& request, const QString& billID,
                                       QJsonObject& reply) const
{
    if (TUserLoginService::GetCurrentUserLoginID() != TUserLoginService::kDiningCustomerID)
        return false;
    const QVariant table = session().ExecQueryScale(
        QStringLiteral("SELECT B.TableID FROM DiningBill B WHERE B.BillID = :ID"),
        TqmParameters().Add(QStringLiteral("ID"), billID));
    return otherTableRefused(request, VarToString(table), reply);
}

void TDiningJService::notify(const QJsonObject& request, const QString& type, const QString& text,
                             const QJsonObject& value)
{
    // The site of the device's own login, never one the request names: a
    // station leaves its own notifications off its map, so a device naming
    // the station's site would keep a table it opened off that map.
    const TDeviceSite site = TDeviceLogin::SiteOf(JsonStr(request, TDeviceLogin::kTokenKey));
    QJsonObject o = NewNotifySO(TqmClock::Now());
    o.insert(QStringLiteral("PosSiteID"), site.PosSiteID);
    o.insert(QStringLiteral("PosSiteName"), site.PosSiteName);
    if (!site.DeviceType.isEmpty())
        o.insert(QStringLiteral("DeviceType"), site.DeviceType);
    o.insert(QStringLiteral("NotifyType"), type);
    o.insert(QStringLiteral("NotifyText"), text);
    o.insert(QStringLiteral("Value"), value);
    DoNofityEvent(QString::fromLatin1(JsonToNotifyText(o)));
}

// The worker's side of an order made ready before the first one comes: the
// statements it reads with are prepared on the worker's own connection (run
// once with a key no row holds, which also has the book's server plan them),
// the columns of the tables it writes are read and IDs of the lines reserved
// ahead. Caches of the whole process (the printers) are left to the first
// order, which fills them once for every worker. Left to the first orders, fifty
// devices ordering at once after a start waited for all of it, worker by
// worker, behind each other. Nothing is written.
void TDiningJService::warmUp()
{
    TqmSession& s = session();
    const QString none = QStringLiteral("<none>");
    // The user's rights (TCallUser), the day's limits and the units of up
    // to eight new dishes, each count of units its own statement.
    TUserLoginService::ReadUserLogin(none);
    QJsonArray lines;
    for (int units = 1; units <= 8; ++units) {
        lines.append(QJsonObject{{kUnitID, none + QString::number(units)}});
        const TOrderReads reads(lines);
    }
    TSettingService::GetOrderPrintingInfo();
    // The order's transaction: its bill held, its lines and set-meal parts,
    // an order sent again.
    TDiningService::GetDiningBillByIDLocked(none);
    TDiningService::GetDiningBillLineByID(none);
    TDiningService::GetDiningBillLineAssembleByID(none);
    readSavedOrder(s, TOrderNumber{none, none, QString()});
    const QString lineTable = QStringLiteral("DiningBillLine");
    for (const QString& table :
         {QStringLiteral("DiningBill"), lineTable, QStringLiteral("DiningBillLineAssemble"),
          QStringLiteral("Logs"), QStringLiteral("DeviceOrder")})
        s.TableColumns(table);
    s.ReserveIdsAhead(lineTable);
}

void TDiningJService::Register()
{
    RegisterJClass<TDiningJService>(kPackageName);
    TJServiceRegistry::RegisterWarmUp(&TDiningJService::warmUp);
    using Method = QJsonObject (TDiningJService::*)(const QJsonObject&);
    // The menu and the tables are read by any device that logged in; what
    // changes a bill or a table runs as a user.
    const std::initializer_list<std::pair<const char*, Method>> reads = {
        {"GetOpenTableInfoByID", &TDiningJService::GetOpenTableInfoByID},
        {"GetUnitByProductID", &TDiningJService::GetUnitByProductID},
        {"GetRootCategory", &TDiningJService::GetRootCategory},
        {"GetProductAllByCategoryID", &TDiningJService::GetProductAllByCategoryID},
        {"GetProductBySerach", &TDiningJService::GetProductBySerach},
        {"GetProductOutDiningItems", &TDiningJService::GetProductOutDiningItems},
        {"GetDiningMethodMemos", &TDiningJService::GetDiningMethodMemos},
    };
    for (const auto& [name, method] : reads)
        RegisterJMethod(kPackageName, QLatin1String(name), method, TJAccess::Device);
    // A bill is read by a user's device (the self-ordering customer its own
    // table's), never by a tablet that proved the download password alone.
    const std::initializer_list<std::pair<const char*, Method>> writes = {
        {"GetDiningBillByID", &TDiningJService::GetDiningBillByID},
        {"DiningOpenTable", &TDiningJService::DiningOpenTable},
        {"DiningChangeTable", &TDiningJService::DiningChangeTable},
        {"GetAddDiningBillLine", &TDiningJService::GetAddDiningBillLine},
        {"BillPrintCall", &TDiningJService::BillPrintCall},
        {"SaveDiningMethodMemo", &TDiningJService::SaveDiningMethodMemo},
        {"SaveDiningBill", &TDiningJService::SaveDiningBill},
        {"OpenAddDiningBill", &TDiningJService::OpenAddDiningBill},
    };
    for (const auto& [name, method] : writes)
        RegisterJMethod(kPackageName, QLatin1String(name), method, TJAccess::User);
}
