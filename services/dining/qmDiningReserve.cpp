// Reservations: the reads of the reservation windows, the conflict check of
// a booked table, the save, the guests' arrival that opens their bills, and
// cancel and resume.
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDiningService.h"
#include "qmDiningTableService.h"
#include "qmFunc.h"
#include "qmProductService.h"
#include "qmServiceRead.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"
#include "qmSettingService.h"

#include <QSet>
#include <cmath>

namespace {

const QString kReserveID = QStringLiteral("ReserveID");
const QString kTableID = QStringLiteral("TableID");
const QString kProductID = QStringLiteral("ProductID");
const QString kQuantity = QStringLiteral("Quantity");
const QString kBillID = QStringLiteral("BillID");
const QString kBillLineID = QStringLiteral("BillLineID");
const QString kReserve = QStringLiteral("Reserve");
const QString kReserveTable = QStringLiteral("ReserveTable");
const QString kReserveProduct = QStringLiteral("ReserveProduct");
// DiningReserveArrive opens a table in the WAITING or RESERVE state and moves it to DINING. A
// table in another state counts as taken.
const QString kWaiting = QStringLiteral("WAITING");
const QString kReserved = QStringLiteral("RESERVE");
const QString kDining = QStringLiteral("DINING");

// Describes the detail rows for DetailRows: the table, its alias, the column that links to the
// reservation, and the sort order. The extra columns and joins passed along by the view reads have
// to use the same alias, RT here and RP below.
const qmServiceRead::TDetail kReserveTables{kReserveTable, QStringLiteral("RT"), kReserveID,
                                            QStringLiteral("RT.ReserveTableID")};
const qmServiceRead::TDetail kReserveProducts{kReserveProduct, QStringLiteral("RP"), kReserveID,
                                              QStringLiteral("RP.ReserveProductID")};

// Returned by value so that callers can chain further values onto it, as setStatus does with
// Status.
TqmParameters reserveParam(const QString& reserveID)
{
    return TqmParameters().Add(kReserveID, reserveID);
}

// The condition on R.ReserveTime of the days first to last (null: open),
// as a half-open range of whole days.
QString dayRange(TqmParameters& p, const QDate& first, const QDate& last)
{
    // Starting from a condition that is true for every row lets each bound be appended with AND,
    // whether or not the other one is present. With two null days the text stays at this and
    // nothing is bound.
    QString where = QStringLiteral("1 = 1");
    if (first.isValid()) {
        where += QStringLiteral(" AND R.ReserveTime >= :FirstDay");
        // Each parameter is bound in the same branch that adds its placeholder, so the text and
        // the parameters agree for all four combinations of null and valid days.
        p.Add(QStringLiteral("FirstDay"), first);
    }
    if (last.isValid()) {
        where += QStringLiteral(" AND R.ReserveTime < :DayAfterLast");
        // The upper bound is the day after the last one and is exclusive. A last day of the 14th
        // binds the 15th, so a reservation at 23:30 on the 14th is still inside, which a
        // comparison with the 14th itself would lose.
        p.Add(QStringLiteral("DayAfterLast"), last.addDays(1));
    }
    return where;
}

// Persons shared out over the tables, to the nearest whole number and
// halves to the even one (5 on 2 tables gives 2 each).
int personsPerTable(int persons, int tables)
{
    // An arrival without tables passes 0 here; dividing by 1 instead keeps the division defined,
    // and the result then goes unused because no bill is opened.
    const double share = static_cast<double>(persons) / (tables > 0 ? tables : 1);
    const double whole = std::floor(share);
    const double rest = share - whole;
    if (rest > 0.5)
        return static_cast<int>(whole) + 1;
    if (rest < 0.5)
        return static_cast<int>(whole);
    // What is left is a rest of exactly one half, which a double holds without error. 7 persons on
    // 2 tables give 3.5: the whole part 3 is odd, so the result is 4. 5 on 2 give 2.5: 2 is even
    // and stays 2.
    return static_cast<int>(whole) + (static_cast<long long>(whole) % 2 == 0 ? 0 : 1);
}

// Writes the status without looking at the old one. A caller that depends on the old status has to
// test it first under the row's lock, as DiningReserveArrive does. It opens no transaction itself;
// the callers here wrap it in theirs.
void setStatus(const QString& reserveID, const QString& status)
{
    session().Execute(
        QStringLiteral("UPDATE Reserve SET ReserveStatus = :Status WHERE ReserveID = :ReserveID"),
        reserveParam(reserveID).Add(QStringLiteral("Status"), status));
}

// The tables, each read once, under their write locks until the transaction
// ends; in TableID order, so two stations locking the same tables never
// wait for each other in turn.
TqmDataSetPtr lockTables(TqmSession& s, const QStringList& tableIDs)
{
    // The list must not be empty: IN () without a value is not standard SQL. Both callers test for
    // that before they come here, and both run inside a transaction, without which the locks would
    // not outlast the read.
    TqmParameters p;
    QStringList marks;
    // The IDs are bound, not written into the text: two tables give "IN (:T0, :T1)" with T0 and T1
    // holding the IDs.
    for (int i = 0; i < tableIDs.size(); ++i) {
        const QString name = QStringLiteral("T%1").arg(i);
        marks.append(QLatin1Char(':') + name);
        p.Add(name, tableIDs.at(i));
    }
    return s.ExecQuery(QStringLiteral("SELECT T.* FROM DiningTable T WHERE T.TableID IN (%1)"
                                      " ORDER BY T.TableID")
                               .arg(marks.join(QStringLiteral(", "))) +
                           s.Dialect().RowLockSuffix(),
                       p);
}

// The table IDs of the rows of a dataset, each once, in row order.
QStringList distinctTables(const QStringList& ids)
{
    // The list keeps the order of first appearance and the set only answers whether an ID was
    // seen. B, an empty ID, A, B comes out as B, A. The order matters to DiningReserveArrive,
    // where the first table gets the master bill.
    QStringList out;
    QSet<QString> seen;
    for (const QString& id : ids)
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            out.append(id);
        }
    return out;
}

// A dish ordered ahead as a line of a new bill, with its set meal's parts.
void addReservedDish(TqmSession& s, TqmDataSet& lineDs, TqmDataSet& assembleDs,
                     const QString& productID, double quantity, const QString& billID,
                     const QString& tableID, const QDateTime& now)
{
    // A product that the view does not find adds no line and raises no error, so the arrival goes
    // on with the other dishes.
    const TqmDataSetPtr product = TProductService::GetProductViewByID(productID);
    if (product->IsEmpty())
        return;
    // The line's ID is drawn here and not left to the save, because the parts of a set meal
    // further down refer to it.
    const QString lineID = s.GetEntityNextID(QStringLiteral("DiningBillLine"));
    const QString unitID = product->AsString(QStringLiteral("DefaultUnitID"));
    const TqmCurrency price = product->AsCurrency(QStringLiteral("RetailPrice"));
    const double discount = TDiningServiceHelper::GetProductDiscountByID(productID);
    // Discounts are on a scale of ten, where 10 is the full price: a price of 50 with a discount
    // of 8 gives 40.
    const TqmCurrency discountPrice = price * discount / 10.0;
    const bool package = product->AsBoolean(QStringLiteral("IsPackage"));
    // The row goes into the caller's dataset and not yet to the database; DiningReserveArrive
    // writes lines and parts in one batch per table once all the dishes are added.
    lineDs.Append();
    lineDs.SetValue(kBillLineID, lineID);
    lineDs.SetValue(QStringLiteral("StatusID"), TDiningService::LineServeNow);
    lineDs.SetValue(kProductID, productID);
    lineDs.SetValue(QStringLiteral("UnitID"), unitID);
    lineDs.SetValue(QStringLiteral("DiningTime"), now);
    lineDs.SetValue(QStringLiteral("Price"), QVariant::fromValue(price));
    lineDs.SetValue(QStringLiteral("Discount"), discount);
    lineDs.SetValue(QStringLiteral("DiscountPrice"), QVariant::fromValue(discountPrice));
    lineDs.SetValue(kQuantity, quantity);
    // The amount uses the discounted price: 3 portions at 40 give 120. UpdateDiningBillAmounts
    // later adds up these amounts as the payable total and takes Price times Quantity, 150 here,
    // as the undiscounted one.
    lineDs.SetValue(QStringLiteral("Amount"), QVariant::fromValue(discountPrice * quantity));
    lineDs.SetValue(kBillID, billID);
    lineDs.SetValue(QStringLiteral("DiningTableID"), tableID);
    lineDs.SetValue(QStringLiteral("IsPackage"), package ? 1 : 0);
    lineDs.Post();
    if (!package)
        return;

    // The factor belongs to the unit the set meal is sold in, not to the units of its parts, so it
    // is read once for all of them.
    const int factor = TProductService::GetUnitFactor(unitID);
    const TqmDataSetPtr parts = TProductService::GetProductAssembleViewByProductID(productID);
    for (int row = 0; row < parts->RecordCount(); ++row) {
        // Parts whose product is marked as deleted are left out, while the set meal and its other
        // parts stay on the bill.
        if (VarToBoolean(parts->ValueAt(row, QStringLiteral("ProductIsDelete"))))
            continue;
        // A side dish is paid for by its set meal's line: the parts of this
        // book carry no price of their own.
        const TqmCurrency partPrice;
        // The quantity per set meal times the meals ordered times the unit's factor: 2 pieces in a
        // meal, 3 meals and a factor of 1 give 6.
        const double partQty = VarToDouble(parts->ValueAt(row, kQuantity)) * quantity * factor;
        assembleDs.Append();
        assembleDs.SetValue(QStringLiteral("LineAssembleID"),
                            s.GetEntityNextID(QStringLiteral("DiningBillLineAssemble")) +
                                QLatin1Char('T'));
        assembleDs.SetValue(kProductID, parts->ValueAt(row, QStringLiteral("AssembleProductID")));
        assembleDs.SetValue(kBillID, billID);
        // Links the part to the line added above. The bill's ID is stored as well, so the parts
        // can be read or deleted by bill without going through the lines.
        assembleDs.SetValue(kBillLineID, lineID);
        assembleDs.SetValue(QStringLiteral("UnitID"),
                            parts->ValueAt(row, QStringLiteral("UnitID")));
        assembleDs.SetValue(kQuantity, partQty);
        assembleDs.SetValue(QStringLiteral("GiveQty"), 0);
        assembleDs.SetValue(QStringLiteral("Price"), QVariant::fromValue(partPrice));
        assembleDs.SetValue(QStringLiteral("Discount"), discount);
        assembleDs.SetValue(QStringLiteral("DiscountPrice"),
                            QVariant::fromValue(partPrice * discount / 10.0));
        assembleDs.SetValue(QStringLiteral("Amount"),
                            QVariant::fromValue(partPrice * partQty * discount / 10.0));
        assembleDs.Post();
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Reads

TqmDataSetPtr TDiningService::GetDiningReserveByID(const QString& reserveID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT R.* FROM Reserve R WHERE R.ReserveID = :ReserveID"),
        reserveParam(reserveID));
}

QString TDiningService::GetDiningReserveStatusByID(const QString& reserveID)
{
    return VarToString(session().ExecQueryScale(
        QStringLiteral("SELECT R.ReserveStatus FROM Reserve R WHERE R.ReserveID = :ReserveID"),
        reserveParam(reserveID)));
}

TqmDataSetPtr TDiningService::GetDiningReserveTableByID(const QString& reserveID)
{
    return qmServiceRead::DetailRows(kReserveTables, reserveID);
}

// The left joins keep a booked table in the result even when its DiningTable row or its type is
// gone; the names are null then.
TqmDataSetPtr TDiningService::GetDiningReserveTableViewByID(const QString& reserveID)
{
    return qmServiceRead::DetailRows(
        kReserveTables, reserveID, QStringLiteral("T.Name AS TableName, TT.Name AS TypeName"),
        QStringLiteral("LEFT JOIN DiningTable T ON (T.TableID = RT.TableID)"
                       " LEFT JOIN DiningTableType TT ON (TT.TableTypeID = T.TableTypeID)"));
}

TqmDataSetPtr TDiningService::GetDiningReserveProductByID(const QString& reserveID)
{
    return qmServiceRead::DetailRows(kReserveProducts, reserveID);
}

// The unit shown is the product's default unit. addReservedDish puts the same unit on the bill
// line, so a quantity means the same in the reservation and on the bill.
TqmDataSetPtr TDiningService::GetDiningReserveProductViewByID(const QString& reserveID)
{
    return qmServiceRead::DetailRows(
        kReserveProducts, reserveID,
        QStringLiteral("P.Name AS ProductName, P.Code || ' - ' || P.Name AS CodeName,"
                       " U.Name AS UnitName"),
        QStringLiteral("LEFT JOIN Product P ON (P.ProductID = RP.ProductID)"
                       " LEFT JOIN Unit U ON (U.UnitID = P.DefaultUnitID)"));
}

// An empty status selects reservations of every status. ReserveID as the second sort key gives
// reservations at the same time a fixed order.
TqmDataSetPtr TDiningService::GetDiningReserve(const QDate& first, const QDate& last,
                                               const QString& status)
{
    TqmParameters p;
    QString where = dayRange(p, first, last);
    if (!status.isEmpty()) {
        where += QStringLiteral(" AND R.ReserveStatus = :Status");
        p.Add(QStringLiteral("Status"), status);
    }
    return session().ExecQuery(
        QStringLiteral("SELECT R.* FROM Reserve R WHERE %1 ORDER BY R.ReserveTime, R.ReserveID")
            .arg(where),
        p);
}

// Gives one row per booked table, so a reservation of three tables appears three times, while one
// that names no table appears once with an empty TableID. IsReserveTable puts a reservation into
// one half or the other, so UNION ALL cannot list it in both.
TqmDataSetPtr TDiningService::GetDiningReserveTimeSpan(const QDate& first, const QDate& last)
{
    TqmParameters p;
    const QString where = dayRange(p, first, last);
    // The condition appears twice in the text but is given once: arg replaces every %1, and both
    // halves share the same named day parameters.
    return session().ExecQuery(
        QStringLiteral("SELECT X.* FROM ("
                       " SELECT R.*, RT.TableID FROM Reserve R"
                       " INNER JOIN ReserveTable RT ON (R.ReserveID = RT.ReserveID)"
                       " WHERE R.IsReserveTable = 1 AND %1"
                       " UNION ALL"
                       " SELECT R.*, '' AS TableID FROM Reserve R"
                       " WHERE R.IsReserveTable = 0 AND %1"
                       ") X ORDER BY X.ReserveTime, X.ReserveID, X.TableID")
            .arg(where),
        p);
}

// Returns true when there is a conflict, not when the table is free. The message is appended to
// and not replaced, so a caller can collect the conflicts of several tables in one text.
bool TDiningService::CheckTableReserve(const QString& reserveID, const QString& tableID,
                                       const QString& timeID, const QDate& date,
                                       QString& errorMessage)
{
    // A conflict is another booked reservation of the same table on the same day with the same
    // TimeID; the time of day is not compared. Two bookings at 18:00 and 19:30 clash if both carry
    // one TimeID. The reservation's own rows are excluded, or saving it a second time would
    // conflict with itself.
    const TqmDataSetPtr other = session().ExecQuery(
        QStringLiteral("SELECT RT.TableID, R.DocNo AS DocNo, DT.Code AS TableCode"
                       " FROM ReserveTable RT"
                       " LEFT JOIN Reserve R ON (RT.ReserveID = R.ReserveID)"
                       " LEFT JOIN DiningTable DT ON (DT.TableID = RT.TableID)"
                       " WHERE RT.TableID = :TableID AND R.EntryTypeID = :EntryTypeID"
                       " AND R.TimeID = :TimeID AND R.ReserveStatus = :ReserveStatus"
                       " AND R.ReserveTime >= :Day AND R.ReserveTime < :NextDay"
                       " AND RT.ReserveID <> :ReserveID"
                       " ORDER BY R.DocNo"),
        TqmParameters()
            .Add(kTableID, tableID)
            .Add(QStringLiteral("EntryTypeID"), ReserveEntry)
            .Add(QStringLiteral("TimeID"), timeID)
            .Add(QStringLiteral("ReserveStatus"), ReserveBooked)
            .Add(QStringLiteral("Day"), date)
            .Add(QStringLiteral("NextDay"), date.addDays(1))
            .Add(kReserveID, reserveID),
        true);
    if (other->IsEmpty())
        return false;
    // Only the first conflicting reservation by DocNo is named, even if there are more.
    errorMessage += QStringLiteral("餐台:[") + other->AsString(QStringLiteral("TableCode")) +
                    QStringLiteral("]已被预订，其预订单为:[") +
                    other->AsString(QStringLiteral("DocNo")) + QLatin1Char(']');
    return true;
}

namespace {

// Refuses booking the tables for the day and period when another booked
// reservation holds one of them. The tables are read under their write locks
// first: a station that booked one since has committed by now, and one
// booking it now waits for this transaction.
void refuseBookedTables(TqmSession& s, const QString& reserveID, const QStringList& tableIDs,
                        const QString& timeID, const QDate& day)
{
    // Without this a table listed twice would be checked twice and show up twice in the message.
    const QStringList ids = distinctTables(tableIDs);
    if (ids.isEmpty())
        return;
    // The rows themselves are not needed, just their locks. They have to be taken before the
    // check: the other way round, another station could book a table between the check and the
    // lock.
    lockTables(s, ids);
    QString message;
    // All the tables are checked before refusing, so the user sees every conflict at once, one to
    // a line.
    for (const QString& tableID : ids)
        if (TDiningService::CheckTableReserve(reserveID, tableID, timeID, day, message))
            message += QLatin1Char('\n');
    // Both callers get here before they write anything. The trimming removes the line break after
    // the last conflict.
    if (!message.isEmpty())
        throw EServiceException(message.trimmed());
}

} // namespace

// ---------------------------------------------------------------------------
// Saves

bool TDiningService::SaveDiningReserve(TqmDataSet* reserveDs, TqmDataSet* reserveTableDs,
                                       TqmDataSet* reserveProductDs)
{
    // The order inside is fixed: first the reservation's key and default codes, then that key on
    // the detail rows, then the conflict check, and the writes last. Each of the three datasets
    // may be null and is skipped then.
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // Stays empty when no reservation row is passed; the detail rows then keep the ReserveID
        // they came with.
        QString reserveID;
        if (reserveDs && !reserveDs->IsEmpty()) {
            reserveDs->First();
            reserveID = reserveDs->AsString(kReserveID);
            reserveDs->Edit();
            // A new reservation gets its ID before anything is written, since its tables and
            // dishes have to carry it and the conflict check excludes the reservation by it.
            if (reserveID.isEmpty()) {
                reserveID = s.GetEntityNextID(kReserve);
                reserveDs->SetValue(kReserveID, reserveID);
            }
            // The conflict check, the table map and the sheet find booked
            // reservations by these codes.
            if (reserveDs->AsString(QStringLiteral("ReserveStatus")).isEmpty())
                reserveDs->SetValue(QStringLiteral("ReserveStatus"), ReserveBooked);
            if (reserveDs->AsString(QStringLiteral("EntryTypeID")).isEmpty())
                reserveDs->SetValue(QStringLiteral("EntryTypeID"), ReserveEntry);
            // Posted before the check below, which reads the status, TimeID and ReserveTime back
            // from the dataset.
            reserveDs->Post();
        }

        if (reserveTableDs && !reserveID.isEmpty())
            qmServiceSave::SetMasterKey(*reserveTableDs, kReserveID, reserveID);
        if (reserveProductDs && !reserveID.isEmpty())
            qmServiceSave::SetMasterKey(*reserveProductDs, kReserveID, reserveID);

        // A booked table is checked again here, under the tables' write
        // locks: a station that booked it since the window checked has
        // committed by now, and one booking it now waits for this save.
        if (reserveDs && !reserveDs->IsEmpty() && reserveTableDs &&
            reserveDs->AsString(QStringLiteral("ReserveStatus")) == ReserveBooked) {
            // Only booked reservations come here. One saved with another status holds no table,
            // and CheckTableReserve ignores it in the same way.
            QStringList ids;
            for (int row = 0; row < reserveTableDs->RecordCount(); ++row)
                ids.append(VarToString(reserveTableDs->ValueAt(row, kTableID)));
            // Only the day of ReserveTime is passed on: the check spans that whole day and tells
            // the periods apart by TimeID.
            refuseBookedTables(s, reserveID, ids, reserveDs->AsString(QStringLiteral("TimeID")),
                               reserveDs->AsDateTime(QStringLiteral("ReserveTime")).date());
        }

        // The reservation goes before its details, so no table or dish row is written ahead of the
        // reservation it refers to.
        if (reserveDs)
            reserveDs->UpdateBatch(s, kReserve, {kReserveID});
        if (reserveTableDs) {
            // New rows need their own key first, because UpdateBatch is given that column to
            // identify the rows.
            qmServiceSave::FillEmptyKeys(s, *reserveTableDs, QStringLiteral("ReserveTableID"),
                                         kReserveTable);
            reserveTableDs->UpdateBatch(s, kReserveTable, {QStringLiteral("ReserveTableID")});
        }
        if (reserveProductDs) {
            qmServiceSave::FillEmptyKeys(s, *reserveProductDs, QStringLiteral("ReserveProductID"),
                                         kReserveProduct);
            reserveProductDs->UpdateBatch(s, kReserveProduct, {QStringLiteral("ReserveProductID")});
        }
        // Refusals leave as exceptions, so whoever gets a return value gets true.
        return true;
    });
}

bool TDiningService::DiningReserveArrive(const QString& reserveID, const QStringList& tableIDs)
{
    // Runs in one transaction: lock and check the reservation, lock and check every table, mark
    // the reservation as arrived, then open a bill per table and add the dishes ordered ahead. No
    // write comes before the last of these checks.
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // The reservation is read under its write lock. Of two stations reporting the same
        // arrival, the second waits here, then reads the status the first one stored and is
        // refused.
        const TqmDataSetPtr reserve =
            s.ExecQuery(QStringLiteral("SELECT R.* FROM Reserve R WHERE R.ReserveID = :ReserveID") +
                            s.Dialect().RowLockSuffix(),
                        reserveParam(reserveID), true);
        if (reserve->IsEmpty())
            throw EServiceException(QStringLiteral("预订单不存在，不能开台！"));
        // A second arrival would open the party's tables twice.
        if (reserve->AsString(QStringLiteral("ReserveStatus")) != ReserveBooked)
            throw EServiceException(QStringLiteral("预订单[%1]已到达或已取消，不能再开台！")
                                        .arg(reserve->AsString(QStringLiteral("DocNo"))));

        // A table passed twice would otherwise be opened twice. An empty list is accepted: the
        // reservation is marked as arrived and no bill is opened.
        const QStringList tables = distinctTables(tableIDs);
        // Every table is read under its write lock before anything is
        // written: a table opened meanwhile by another station keeps its
        // bill, and this arrival opens none.
        if (!tables.isEmpty()) {
            const TqmDataSetPtr locked = lockTables(s, tables);
            for (const QString& tableID : tables) {
                // A table ID that the locked read did not return has no DiningTable row, so the
                // whole arrival is refused and not just this table.
                if (!locked->Locate({kTableID}, {tableID}))
                    throw EServiceException(
                        QStringLiteral("餐台[%1]不存在,你可以选择其他餐台开台。").arg(tableID));
                const QString status = locked->AsString(QStringLiteral("DiningStatus"));
                // Both the state and the bill reference have to show a free table. One in state
                // WAITING that still refers to a bill is refused, as is one without a bill in a
                // state other than WAITING or RESERVE.
                if ((status != kWaiting && status != kReserved) ||
                    !IsFKEmpty(locked->AsString(QStringLiteral("DiningBillID"))))
                    throw EServiceException(
                        QStringLiteral("餐台[%1]已被开台,你可以选择其他餐台开台。")
                            .arg(locked->AsString(QStringLiteral("Name"))));
            }
        }

        // Part of the same transaction as the bills below, so other stations see the arrival and
        // the opened tables together.
        setStatus(reserveID, ReserveArrived);

        const int persons =
            personsPerTable(reserve->AsInteger(QStringLiteral("Persons")), tables.size());
        const TqmDataSetPtr dishes = GetDiningReserveProductByID(reserveID);
        // Empty until the first bill is saved, so it also tells the loop whether it is at the
        // first table.
        QString masterBillID;
        for (const QString& tableID : tables) {
            // Taken once per table, so the document number, the date, the business period and the
            // dishes' time of one bill agree with each other.
            const QDateTime now = TqmClock::Now();
            const TqmBizTimeInfo period = TSettingService::GetBusinessTimeInfo(now.time());
            const TqmDataSetPtr bill = GetDiningBillByID(QString());
            bill->Append();
            bill->SetValue(QStringLiteral("DocNo"),
                           TCommonService::NewEntryDocNoSerial(DiningBillEntry, now.date()));
            bill->SetValue(QStringLiteral("DocDate"), now);
            bill->SetValue(QStringLiteral("EntryTypeID"), DiningBillEntry);
            bill->SetValue(kTableID, tableID);
            bill->SetValue(QStringLiteral("StatusID"), BillStatus);
            bill->SetValue(QStringLiteral("TimeID"), period.TimeID);
            bill->SetValue(kReserveID, reserveID);
            bill->SetValue(QStringLiteral("Persons"), persons);
            // Several tables of one party are tied together through the first bill. With three
            // tables the first gets IsMasterBill and the other two carry its ID in MasterBillID; a
            // single table gets neither.
            if (tables.size() > 1) {
                if (masterBillID.isEmpty())
                    bill->SetValue(QStringLiteral("IsMasterBill"), 1);
                else
                    bill->SetValue(QStringLiteral("MasterBillID"), masterBillID);
            }
            // The bill has no BillID yet. SaveDiningOpen draws one and puts it into this same
            // dataset, where it is read back below.
            bill->Post();

            const TqmDataSetPtr table = TDiningTableService::GetDiningTableByID(tableID);
            table->First();
            table->SetValue(QStringLiteral("DiningStatus"), kDining);
            table->Post();
            // Saves the bill first and then the table with the bill's ID. Its own TqmInTransaction
            // call runs inside the transaction that is already open here.
            SaveDiningOpen(table.get(), bill.get(), true);
            const QString billID = bill->AsString(kBillID);
            if (masterBillID.isEmpty())
                masterBillID = billID;

            if (dishes->IsEmpty())
                continue;
            // The text "<>" is bound as an ordinary ID that no bill has, not as an operator. The
            // reads return the columns without rows, ready for appending.
            const TqmDataSetPtr lines = GetDiningBillLineByID(QStringLiteral("<>"));
            const TqmDataSetPtr parts = GetDiningBillLineAssembleByID(QStringLiteral("<>"));
            for (int row = 0; row < dishes->RecordCount(); ++row)
                addReservedDish(s, *lines, *parts, VarToString(dishes->ValueAt(row, kProductID)),
                                VarToDouble(dishes->ValueAt(row, kQuantity)), billID, tableID, now);
            parts->UpdateBatch(s, QStringLiteral("DiningBillLineAssemble"),
                               {QStringLiteral("LineAssembleID")});
            lines->UpdateBatch(s, QStringLiteral("DiningBillLine"), {kBillLineID});
            // The map and the bill list show the stored totals.
            UpdateDiningBillAmounts(billID);
        }
        return true;
    });
}

bool TDiningService::CancelDiningReserve(const QString& reserveID)
{
    // Only the status changes. The table and dish rows stay, which is what lets
    // ResumeDiningReserve book the same tables again, and CheckTableReserve stops counting the
    // reservation because it looks for booked ones.
    return TqmInTransaction(session(), [&] {
        setStatus(reserveID, ReserveCancelled);
        return true;
    });
}

bool TDiningService::ResumeDiningReserve(const QString& reserveID)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // Booked again, the reservation holds its tables again: another
        // reservation may have booked them while it was cancelled, and two
        // stations may resume two reservations of one table at once.
        const TqmDataSetPtr reserve =
            s.ExecQuery(QStringLiteral("SELECT R.* FROM Reserve R WHERE R.ReserveID = :ReserveID") +
                            s.Dialect().RowLockSuffix(),
                        reserveParam(reserveID), true);
        if (!reserve->IsEmpty()) {
            // The tables come from the stored rows, as the caller passes just the reservation's
            // ID.
            const TqmDataSetPtr tables =
                s.ExecQuery(QStringLiteral("SELECT RT.TableID FROM ReserveTable RT"
                                           " WHERE RT.ReserveID = :ReserveID"),
                            reserveParam(reserveID), true);
            QStringList ids;
            for (int row = 0; row < tables->RecordCount(); ++row)
                ids.append(VarToString(tables->ValueAt(row, kTableID)));
            // A conflict throws here, before the status is written, so the reservation stays as it
            // was.
            refuseBookedTables(s, reserveID, ids, reserve->AsString(QStringLiteral("TimeID")),
                               reserve->AsDateTime(QStringLiteral("ReserveTime")).date());
        }
        setStatus(reserveID, ReserveBooked);
        return true;
    });
}
