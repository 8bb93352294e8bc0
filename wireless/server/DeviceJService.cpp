/*
 * Turns dataset rows into JSON replies for devices and checks what their requests carry. A list
 * passes from ListReplySO through RowsToSA and RowToSO to FieldToJson, which converts each value
 * by its column's type. Nothing is stored here, but CallerReadsBillOf depends on the current user
 * having been set before it runs.
 */
#include "DeviceJService.h"

#include "CommonJService.h"
#include "DeviceLogin.h"
#include "ServerBase.h"
#include "qmDiningService.h"
#include "qmException.h"
#include "qmFunc.h"
#include "qmUserLogin.h"

QJsonValue FieldToJson(const QVariant& value, TJField type)
{
    switch (type) {
    case TJField::Text:
        return VarToString(value);
    case TJField::Integer:
        return VarToInt(value);
    case TJField::Number:
        return VarToDouble(value);
    case TJField::Boolean:
        return VarToBoolean(value);
    case TJField::Version:
        return VersionText(value);
    case TJField::DateTime: {
        if (VarIsNullEmpty(value))
            return QString();
        return VarToDateTime1(value).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    }
    return QJsonValue();
}

QString VersionText(const QVariant& version)
{
    return ByteAToHexStr(TDiningService::DataVersionBytes(version));
}

QJsonObject RowToSO(const TqmDataSet& ds, const QList<TJColumn>& columns)
{
    QJsonObject object;
    for (const TJColumn& c : columns) {
        // A negative index means the row lacks the column; a null variant then goes through
        // FieldToJson, so the key is still sent.
        const int field = ds.FindField(c.Column.isEmpty() ? c.Key : c.Column);
        object.insert(c.Key, FieldToJson(field < 0 ? QVariant() : ds.Value(field), c.Type));
    }
    return object;
}

QJsonArray RowsToSA(TqmDataSet& ds, const QList<TJColumn>& columns)
{
    QJsonArray rows;
    // Rewinds first, so the caller's position is lost and the cursor ends past the last row.
    for (ds.First(); !ds.Eof(); ds.Next())
        rows.append(RowToSO(ds, columns));
    return rows;
}

QJsonObject DataValueOf(const QJsonObject& request)
{
    const QJsonValue value = request.value(QLatin1String("DataValue"));
    if (!value.isObject())
        throw TqmException(QStringLiteral("请求缺少数据内容(DataValue)"));
    return value.toObject();
}

bool CallerReadsBillOf(const QJsonObject& request, const QString& tableID)
{
    const QString user = TUserLoginService::GetCurrentUserLoginID();
    if (user.isEmpty())
        return false;
    if (user != TUserLoginService::kDiningCustomerID)
        return true;
    // TableOf is empty for a token that has named no table, so without the first test an empty
    // tableID would match it.
    return !tableID.isEmpty() &&
           TDeviceLogin::TableOf(JsonStr(request, TDeviceLogin::kTokenKey)) == tableID;
}

void RefuseSO(QJsonObject& reply, const QString& message)
{
    reply[QLatin1String("Success")] = false;
    reply[QLatin1String("ErrMessage")] = message;
}

QJsonObject ListReplySO(TqmDataSet* ds, const QList<TJColumn>& columns, const QString& failure)
{
    QJsonObject reply = NewResponseSO();
    // Only a null dataset is refused; one without rows succeeds with an empty array.
    if (!ds) {
        RefuseSO(reply, failure);
        return reply;
    }
    reply[QLatin1String("DataValue")] = RowsToSA(*ds, columns);
    return reply;
}
