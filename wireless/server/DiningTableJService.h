#pragma once
// The dining tables as handhelds show them ("DiningJService.TDiningTableJService"):
// table types, the tables of a type with their state and display lines, the
// free and the occupied tables of a type, and the current business period.
// Reads only. An occupied table's bill and amount go to the callers that may
// read them (CallerReadsBillOf): a self-ordering tablet sees its own table's.
#include "CommonJService.h"
#include "qmDataSet.h"

#include <QJsonObject>
#include <QString>

namespace DiningJService {

// A table of TDiningTableService::GetDiningTableInfoByTypeID as a device's
// table object: its state, the reservation of a free table, and of an
// occupied one its guests and, where withBill, its bill and what it comes to.
QJsonObject TableToSO(const TqmDataSet& row, bool withBill = true);

} // namespace DiningJService

class TDiningTableJService : public TJService {
public:
    static inline const QString kPackageName =
        QStringLiteral("DiningJService.TDiningTableJService");
    static inline const QString kReadFailedMessage = QStringLiteral("获取数据错误");

    // "GetTableTypeAll": TableTypeID, Code, Name of every live table type.
    QJsonObject GetTableTypeAll(const QJsonObject& request);
    // "GetTableByTypeID": the table objects of "TableTypeID", or the one of
    // "TableID".
    QJsonObject GetTableByTypeID(const QJsonObject& request);
    // "GetBizTimeInfo": the business period of now and the server's time.
    QJsonObject GetBizTimeInfo(const QJsonObject& request);
    // "GetWaitingTable": the free tables of "TableTypeID" but "ExcludeTableID".
    QJsonObject GetWaitingTable(const QJsonObject& request);
    // "GetDiningTable": the occupied tables of "TableTypeID".
    QJsonObject GetDiningTable(const QJsonObject& request);

    static void Register();
};
