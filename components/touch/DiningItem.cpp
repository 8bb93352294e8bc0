/*
 * Holds the data of one table and converts its status between three forms: stored English text, a
 * code and the word shown in the cell. SetStatusName turns text into a code, and StatusName uses
 * that code as an index into C_StatusNames, so the words there must stay in the order of codes 0
 * to 3. The second constructor goes through SetStatusName, so both ways of reading text follow the
 * same rules.
 */
#include "DiningItem.h"

const QString C_StatusNames[4] = {
    QStringLiteral("可供"),
    QStringLiteral("脏台"),
    QStringLiteral("预订"),
    QStringLiteral("就餐"),
};

TDiningItem::TDiningItem(QString tableID, QString tableCode, QString tableName,
                         TDiningStatus status, QString note)
    : TableID(std::move(tableID))
    , TableCode(std::move(tableCode))
    , TableName(std::move(tableName))
    , Note(std::move(note))
    , Status(status)
{
}

TDiningItem::TDiningItem(QString tableID, QString tableCode, QString tableName,
                         const QString& statusString, QString note)
    : TableID(std::move(tableID))
    , TableCode(std::move(tableCode))
    , TableName(std::move(tableName))
    , Note(std::move(note))
{
    SetStatusName(statusString);
}

void TDiningItem::Assign(const TDiningItem& source)
{
    if (&source == this)
        return;
    TableID = source.TableID;
    TableCode = source.TableCode;
    TableName = source.TableName;
    Status = source.Status;
    Note = source.Note;
    SubStatus = source.SubStatus;
}

QString TDiningItem::StatusName() const
{
    // Only codes 0 to 3 are statuses; a stray code must not read past the
    // table of words.
    return Status <= tsDining ? C_StatusNames[Status] : QString();
}

void TDiningItem::SetStatusName(const QString& value)
{
    // The whole text must match: "dining" gives tsDining, but " DINING" with a leading space, or
    // an empty text, falls through to tsWaiting.
    if (value.compare(QLatin1String("WAITING"), Qt::CaseInsensitive) == 0)
        Status = tsWaiting;
    else if (value.compare(QLatin1String("RESERVE"), Qt::CaseInsensitive) == 0)
        Status = tsReserve;
    else if (value.compare(QLatin1String("DINING"), Qt::CaseInsensitive) == 0)
        Status = tsDining;
    else if (value.compare(QLatin1String("DIRTY"), Qt::CaseInsensitive) == 0)
        Status = tsDirty;
    else
        Status = tsWaiting;
}
