/*
 * Answers a handheld's questions about the dining tables by turning dataset rows into JSON
 * objects. Each table request reads its filters from the request's data, runs one query in
 * TDiningTableService and passes the rows through listReply, which calls a per-row builder. The
 * full table object comes from TableToSO, while the free and occupied lists share the smaller
 * statusItem and add their own display lines. Bill number and amount are put in row by row, after
 * CallerReadsBillOf has been asked about that row's table. No state is kept between calls, so the
 * methods can be called in any order.
 */
#include "DiningTableJService.h"

#include "DeviceJService.h"
#include "ServerBase.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmDiningTableService.h"
#include "qmFunc.h"
#include "qmSettingService.h"

#include <QJsonArray>

namespace {

// These two words serve both as the status compared with or queried from the book and as the
// "DiningStatus" sent to the device, so changing one changes both sides.
const QString kWaiting = QStringLiteral("WAITING");
const QString kDining = QStringLiteral("DINING");

// The name with the marks of a merged bill: "(主)" on the master's table,
// "(子)" on the tables merged under it.
QString nameWithMarks(const TqmDataSet& row)
{
    // The two marks are tested independently, so a row with both the master flag and a master bill
    // gets "(主)(子)" after its name.
    QString name = row.AsString(QStringLiteral("Name"));
    if (row.AsBoolean(QStringLiteral("IsMasterBill")))
        name += QStringLiteral("(主)");
    if (!row.AsString(QStringLiteral("MasterBillID")).isEmpty())
        name += QStringLiteral("(子)");
    return name;
}

QString seatsInfo(const TqmDataSet& row)
{
    return QStringLiteral("可供%1人").arg(row.AsString(QStringLiteral("IFCapability")));
}

// The two display lines of an occupied table: the guests and since when, and
// what the bill comes to.
QString diningInfo(const TqmDataSet& row)
{
    // Four guests seated at 18:30 give "就餐4人 18:30". Only the time of day is shown, so a bill
    // opened on an earlier day looks the same as one from today.
    return QStringLiteral("就餐") + row.AsString(QStringLiteral("Persons")) +
           QStringLiteral("人 ") +
           row.AsDateTime(QStringLiteral("DiningDate")).toString(QStringLiteral("HH:mm"));
}

QString amountInfo(const TqmDataSet& row)
{
    // An amount of 1234.5 reads "1,234.50" after _CRY, inside the brackets. The conversion to
    // double is for display only.
    return QStringLiteral("(") + _CRY +
           FormatFloat(QStringLiteral("#,##0.00"),
                       row.AsCurrency(QStringLiteral("PayableAmount")).ToDouble()) +
           QStringLiteral(")");
}

// The keys both status lists share.
QJsonObject statusItem(const TqmDataSet& row, const QString& name, const QString& status)
{
    // "Capability" goes out as an integer here but as text in TableToSO, although both read
    // IFCapability. A device may depend on either form, so keep them apart.
    QJsonObject item = RowToSO(
        row, {{QStringLiteral("DataVersion"), TJField::Version},
              {QStringLiteral("TableID")},
              {QStringLiteral("Code")},
              {QStringLiteral("Capability"), TJField::Integer, QStringLiteral("IFCapability")}});
    // The name is handed in because the two lists differ: occupied tables carry the merge marks,
    // free ones the plain name.
    item.insert(QStringLiteral("Name"), name);
    item.insert(QStringLiteral("ReserveStatus"), QStringLiteral("N"));
    item.insert(QStringLiteral("DiningStatus"), status);
    return item;
}

// The rows as an array, each made by toItem; "获取数据错误" when nothing was
// read.
template <class ToItem>
QJsonObject listReply(TqmDataSet* ds, ToItem toItem)
{
    QJsonObject reply = NewResponseSO();
    // A null set is answered as a refusal, while a set without rows is a success with an empty
    // array. The device can so tell a failed read from a type that has no matching tables.
    if (!ds) {
        RefuseSO(reply, TDiningTableJService::kReadFailedMessage);
        return reply;
    }
    QJsonArray items;
    // toItem gets the dataset itself, standing on the current row, so it must copy what it needs
    // before Next moves on and must not move the cursor.
    for (ds->First(); !ds->Eof(); ds->Next())
        items.append(toItem(*ds));
    reply[QLatin1String("DataValue")] = items;
    return reply;
}

} // namespace

QJsonObject DiningJService::TableToSO(const TqmDataSet& row, bool withBill)
{
    QJsonObject table =
        RowToSO(row, {{QStringLiteral("TableID")},
                      {QStringLiteral("TableTypeID")},
                      {QStringLiteral("Code")},
                      {QStringLiteral("Capability"), TJField::Text, QStringLiteral("IFCapability")},
                      {QStringLiteral("DataVersion"), TJField::Version},
                      {QStringLiteral("WaiterID"), TJField::Text, QStringLiteral("DBWaiterID")},
                      {QStringLiteral("WaiterName"), TJField::Text, QStringLiteral("Waiter")},
                      {QStringLiteral("CheckOutNotes")}});
    // From here the object is filled with the values of a free, unreserved table. The branches
    // below overwrite them, since insert replaces the value of a key already there.
    table.insert(QStringLiteral("Name"), nameWithMarks(row));
    table.insert(QStringLiteral("ReserveStatus"), QStringLiteral("N"));
    // Any other state (a table waiting to be cleared) shows as free.
    table.insert(QStringLiteral("DiningStatus"), kWaiting);
    table.insert(QStringLiteral("Info"), seatsInfo(row));
    const QString status = row.AsString(QStringLiteral("DiningStatus"));
    // A reservation shows only while the table is free. An occupied table that also has one keeps
    // "ReserveStatus" "N" and shows its present guests.
    if (!row.AsString(QStringLiteral("ReserveTableID")).isEmpty() && status == kWaiting) {
        table.insert(QStringLiteral("ReserveStatus"), QStringLiteral("R"));
        // The two-argument arg fills both places in one pass, so a customer name that itself
        // contains "%2" is left as it is. Chained arg calls would put the guest count into the
        // name.
        table.insert(QStringLiteral("Info"),
                     QStringLiteral("订:%1 %2人")
                         .arg(row.AsString(QStringLiteral("CustomerName")),
                              row.AsString(QStringLiteral("ReservePersons"))));
        // A reservation for 20 May at 18:30 reads "05.20号 18:30". "Info1" holds this time or, for
        // an occupied table, the bill's amount; the two branches exclude each other.
        table.insert(QStringLiteral("Info1"), row.AsDateTime(QStringLiteral("ReserveTime"))
                                                  .toString(QStringLiteral("MM.dd号 HH:mm")));
    }
    if (status == kDining) {
        table.insert(QStringLiteral("DiningStatus"), kDining);
        table.insert(QStringLiteral("Info"), diningInfo(row));
        table.insert(QStringLiteral("Persons"), row.AsInteger(QStringLiteral("Persons")));
        // Without the right to the bill, the caller still gets the state, guests and seating time,
        // but the "Info1" and "BillID" keys are absent rather than empty.
        if (withBill) {
            table.insert(QStringLiteral("Info1"), amountInfo(row));
            table.insert(QStringLiteral("BillID"), row.AsString(QStringLiteral("DiningBillID")));
        }
    }
    return table;
}

QJsonObject TDiningTableJService::GetTableTypeAll(const QJsonObject& /*request*/)
{
    TqmDataSetPtr types = TDiningTableService::GetDiningTableTypeAll();
    return ListReplySO(
        types.get(),
        {{QStringLiteral("TableTypeID")}, {QStringLiteral("Code")}, {QStringLiteral("Name")}},
        kReadFailedMessage);
}

QJsonObject TDiningTableJService::GetTableByTypeID(const QJsonObject& request)
{
    const QJsonObject data = DataValueOf(request);
    TqmDataSetPtr tables = TDiningTableService::GetDiningTableInfoByTypeID(
        JsonStr(data, QStringLiteral("TableTypeID")), JsonStr(data, QStringLiteral("TableID")),
        TqmClock::Now());
    // Capturing the request by reference is sound because listReply runs the lambda before it
    // returns and keeps no copy.
    return listReply(tables.get(), [&request](const TqmDataSet& row) {
        // The right is asked for each row, since one reply can mix the caller's own table with
        // others.
        return DiningJService::TableToSO(
            row, CallerReadsBillOf(request, row.AsString(QStringLiteral("TableID"))));
    });
}

QJsonObject TDiningTableJService::GetBizTimeInfo(const QJsonObject& /*request*/)
{
    // The clock is read once, so the period and "ServerTime" describe the same moment even when
    // the call falls on the boundary between two periods.
    const QDateTime now = TqmClock::Now();
    const TqmBizTimeInfo period = TSettingService::GetBusinessTimeInfo(now.time());
    QJsonObject reply = NewResponseSO();
    reply[QLatin1String("DataValue")] = QJsonObject{
        {QStringLiteral("TimeInfo"), period.DisplayTimeInfo},
        {QStringLiteral("TimeID"), period.TimeID},
        {QStringLiteral("ServerTime"), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}};
    return reply;
}

QJsonObject TDiningTableJService::GetWaitingTable(const QJsonObject& request)
{
    const QJsonObject data = DataValueOf(request);
    TqmDataSetPtr tables = TDiningTableService::GetDiningTableByStatus(
        kWaiting, JsonStr(data, QStringLiteral("ExcludeTableID")),
        JsonStr(data, QStringLiteral("TableTypeID")));
    return listReply(tables.get(), [](const TqmDataSet& row) {
        // The status is the constant the query filtered by, not a value read from the row.
        QJsonObject item = statusItem(row, row.AsString(QStringLiteral("Name")), kWaiting);
        item.insert(QStringLiteral("Info"), seatsInfo(row));
        return item;
    });
}

QJsonObject TDiningTableJService::GetDiningTable(const QJsonObject& request)
{
    const QJsonObject data = DataValueOf(request);
    TqmDataSetPtr tables = TDiningTableService::GetDiningTableByStatus(
        kDining, QString(), JsonStr(data, QStringLiteral("TableTypeID")));
    return listReply(tables.get(), [&request](const TqmDataSet& row) {
        QJsonObject item = statusItem(row, nameWithMarks(row), kDining);
        item.insert(QStringLiteral("Info"), diningInfo(row));
        // The same rule as in TableToSO, applied to this shorter object: a table whose bill the
        // caller may not read stays in the list without its bill and amount.
        if (CallerReadsBillOf(request, row.AsString(QStringLiteral("TableID")))) {
            item.insert(QStringLiteral("BillID"), row.AsString(QStringLiteral("DiningBillID")));
            item.insert(QStringLiteral("Info1"), amountInfo(row));
        }
        return item;
    });
}

void TDiningTableJService::Register()
{
    // The access level given with each method below covers the call as a whole. Which bills a
    // caller sees is decided inside the handlers, so a new method that returns bill data needs its
    // own CallerReadsBillOf check.
    RegisterJClass<TDiningTableJService>(kPackageName);
    // Whoever reads the tables has logged in: a handheld's user or a tablet.
    RegisterJMethod(kPackageName, QStringLiteral("GetTableTypeAll"),
                    &TDiningTableJService::GetTableTypeAll, TJAccess::Device);
    RegisterJMethod(kPackageName, QStringLiteral("GetTableByTypeID"),
                    &TDiningTableJService::GetTableByTypeID, TJAccess::Device);
    RegisterJMethod(kPackageName, QStringLiteral("GetBizTimeInfo"),
                    &TDiningTableJService::GetBizTimeInfo, TJAccess::Device);
    RegisterJMethod(kPackageName, QStringLiteral("GetWaitingTable"),
                    &TDiningTableJService::GetWaitingTable, TJAccess::Device);
    RegisterJMethod(kPackageName, QStringLiteral("GetDiningTable"),
                    &TDiningTableJService::GetDiningTable, TJAccess::Device);
}
