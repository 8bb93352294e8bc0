#pragma once
// What the device services share: their registration, rows of the book as
// JSON objects with the keys and types devices expect, the request's
// "DataValue", and refusals.
#include "CommonJService.h"
#include "qmDataSet.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <type_traits>

// How a value travels to the devices.
enum class TJField {
    Text,
    Integer,
    Number,  // money and rates: the stored value as a JSON number
    Boolean, // flags
    Version, // a row version as hex text, each byte and a comma
    DateTime // "yyyy-MM-dd HH:mm:ss"
};

// One key of a device's object, read from the row's column of the same name
// unless another is given. A column the row lacks gives "", 0 or false.
struct TJColumn {
    QString Key;
    TJField Type = TJField::Text;
    QString Column = QString();
};

// The current row as an object.
QJsonObject RowToSO(const TqmDataSet& ds, const QList<TJColumn>& columns);
// Every row, in the dataset's order.
QJsonArray RowsToSA(TqmDataSet& ds, const QList<TJColumn>& columns);
// A value of a row as its field type says.
QJsonValue FieldToJson(const QVariant& value, TJField type);
// A row version as devices keep it.
QString VersionText(const QVariant& version);

// The request's "DataValue" object; a request without one is refused with an
// error (TqmException).
QJsonObject DataValueOf(const QJsonObject& request);

// Whether the caller may read the bill of the table and what it comes to: a
// user of the restaurant's any table, the self-ordering customer the table
// its tablet serves alone, and a tablet that proved only the download
// password none (it reads the tables, not their bills).
bool CallerReadsBillOf(const QJsonObject& request, const QString& tableID);

// Makes a reply a refusal with the message.
void RefuseSO(QJsonObject& reply, const QString& message);
// A list reply: "Success" true and the rows, or "Success" false with the
// message when there was nothing to read.
QJsonObject ListReplySO(TqmDataSet* ds, const QList<TJColumn>& columns,
                        const QString& failure = QString());

template <class Service>
void RegisterJClass(const QString& packageName)
{
    TJServiceRegistry::RegisterClass(packageName, [] { return std::make_unique<Service>(); });
}

// Registers a method of a service class by its member function: a method
// that answers bytes is a "calldataservice" method, one that answers an
// object a "callservice" method.
template <class Service, class Result>
void RegisterJMethod(const QString& packageName, const QString& serviceName,
                     Result (Service::*method)(const QJsonObject&), TJAccess access)
{
    auto call = [method](TJService& s, const QJsonObject& r) {
        return (static_cast<Service&>(s).*method)(r);
    };
    if constexpr (std::is_same_v<Result, QByteArray>)
        TJServiceRegistry::RegisterDataMethod(packageName, serviceName, call, access);
    else
        TJServiceRegistry::RegisterMethod(packageName, serviceName, call, access);
}
