// The store-wide settings row, business periods and pay methods of
// TSettingService.
#include "qmFunc.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmSqlFunctions.h"

#include <QBuffer>
#include <algorithm>

namespace {

// The key column by which UpdateBatch matches the settings row, both when the logo is stored and
// when the whole row is saved.
const QString kBusinessSettingKey = QStringLiteral("BusinessSettingID");
// The key of the single settings row (the table's default).
const QString kBusinessSettingRow = QStringLiteral("1");

// ---------------------------------------------------------------------------
// Rounding on the fixed-point value, so that every amount with four decimals
// rounds as its decimal digits say.

qint64 truncTo(qint64 raw, qint64 unit)
{
    // Integer division drops the remainder, so the result moves toward zero on both sides: with
    // unit 1000, 1299 becomes 1000 and -1299 becomes -1000.
    return raw / unit * unit;
}

// Rounds toward positive infinity. Division already moves a negative value up, so only a positive
// one with a remainder needs the extra step: with unit 1000, 1201 becomes 2000, -1201 becomes
// -1000 and 3000 stays.
qint64 ceilTo(qint64 raw, qint64 unit)
{
    qint64 q = raw / unit;
    if (raw % unit != 0 && raw > 0)
        ++q;
    return q * unit;
}

// Rounds to the nearest multiple, an exact half going to the even one. With unit 1000, 2500 has q
// = 2 and stays at 2000, while 3500 has q = 3 and becomes 4000; -3500 likewise becomes -4000.
qint64 halfEvenTo(qint64 raw, qint64 unit)
{
    qint64 q = raw / unit;
    const qint64 rest = raw % unit; // carries the sign of raw
    // The remainder is doubled rather than the unit halved, so the test for an exact half stays in
    // whole numbers.
    const qint64 twice = (rest < 0 ? -rest : rest) * 2;
    // The direction comes from raw because q may be zero and then has no sign: -700 with unit 1000
    // gives q = 0 and must step to -1.
    const qint64 step = raw < 0 ? -1 : 1;
    if (twice > unit || (twice == unit && q % 2 != 0))
        q += step;
    return q * unit;
}

// Both units are counted in raw steps of TqmCurrency, a jiao being a tenth of a yuan, so they can
// be passed straight to the rounding helpers along with Raw().
constexpr qint64 kJiao = TqmCurrency::kScale / 10;
constexpr qint64 kYuan = TqmCurrency::kScale;

// ---------------------------------------------------------------------------
// Business periods

struct PeriodRow {
    QString TimeID;
    QString Name;
    // Time of day alone; the date stored with it is dropped when the row is read.
    QTime Start;
};

// The live periods (and the one asked for by ID, even from the recycle bin)
// in the order of their time of day: only that part counts, whatever day the
// stored start carries.
QList<PeriodRow> readPeriods(const QString& withTimeID)
{
    TqmDataSetPtr ds = session().ExecQuery(
        QStringLiteral("SELECT T.TimeID, T.Name, T.StartTime FROM BusinessTime T"
                       " WHERE T.IsDelete = 0 OR T.TimeID = :TimeID ORDER BY T.StartTime"),
        TqmParameters().Add(QStringLiteral("TimeID"), withTimeID), true);
    QList<PeriodRow> periods;
    for (ds->First(); !ds->Eof(); ds->Next())
        periods.append({ds->AsString(QStringLiteral("TimeID")),
                        ds->AsString(QStringLiteral("Name")),
                        ds->AsDateTime(QStringLiteral("StartTime")).time()});
    // The query orders by the whole stored value, date included, so the rows are sorted again by
    // time alone. A period stored as 08:00 on a later date must still come before one stored as
    // 20:00 on an earlier date. Equal times keep the order of the query.
    std::stable_sort(periods.begin(), periods.end(),
                     [](const PeriodRow& a, const PeriodRow& b) { return a.Start < b.Start; });
    return periods;
}

// Finds the period that a time of day falls in and describes it. The start times go to BizPeriodOf
// as a plain list, and the index it returns is used on the period rows, so both lists must keep
// the same order and length. A negative index means that no period was found and gives a
// default-constructed result.
TqmBizTimeInfo periodInfoAt(const QTime& time, const QString& withTimeID = QString())
{
    const QList<PeriodRow> periods = readPeriods(withTimeID);
    QList<QTime> starts;
    for (const PeriodRow& p : periods)
        starts.append(p.Start);
    const TqmSqlFunctions::TqmBizPeriod found = TqmSqlFunctions::BizPeriodOf(starts, time);
    TqmBizTimeInfo info;
    if (found.Index < 0)
        return info;
    const PeriodRow& period = periods.at(found.Index);
    info.TimeID = period.TimeID;
    info.Name = period.Name;
    // The start is placed on the date of ZeroDateTime, whatever date was stored with the period.
    // The end is taken as BizPeriodOf worked it out.
    info.StartTime = QDateTime(ZeroDateTime().date(), period.Start);
    info.EndTime = found.EndTime;
    const QString format = QStringLiteral("HH:mm");
    // Gives for example "09:00 - 14:00", or "22:00 - 第二天06:00" when BizPeriodOf reports that the
    // end lies on the next day.
    info.DisplayTimeInfo = period.Start.toString(format) + QStringLiteral(" - ") +
                           (found.NextDay ? QStringLiteral("第二天") : QString()) +
                           found.EndTime.time().toString(format);
    return info;
}

// A row holds only its start, so its end has to be worked out among the other periods. The row's
// start time is looked up like any other time, and its own ID is passed along so that a period in
// the recycle bin takes part as well. An empty dataset gives a default-constructed result.
TqmBizTimeInfo periodInfoOfRow(TqmDataSetPtr ds)
{
    if (ds->IsEmpty())
        return TqmBizTimeInfo();
    return periodInfoAt(ds->AsDateTime(QStringLiteral("StartTime")).time(),
                        ds->AsString(QStringLiteral("TimeID")));
}

// Shared save of the tables whose keys come from a sequence. Key filling and writing run in one
// transaction on the calling thread's session. A null dataset writes nothing and still counts as
// success.
bool saveWithKeys(TqmDataSet* ds, const QString& table, const QString& keyField,
                  const QString& sequence)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        if (ds) {
            // Must come before UpdateBatch, which identifies rows by this key field.
            qmServiceSave::FillEmptyKeys(s, *ds, keyField, sequence);
            ds->UpdateBatch(s, table, {keyField});
        }
        return true;
    });
}

// Writes the logo columns of the settings row (appended when the book has
// none yet).
bool storeLogo(const QVariant& bytes, const QString& ext)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // The row is read inside the transaction that writes it back, and only the two logo
        // columns are set on an existing row.
        TqmDataSetPtr ds = TSettingService::GetBusinessSetting();
        if (ds->IsEmpty()) {
            ds->Append();
            // An appended row gets the fixed key here, because UpdateBatch goes by it.
            ds->SetValue(kBusinessSettingKey, kBusinessSettingRow);
        } else {
            ds->Edit();
        }
        ds->SetValue(QStringLiteral("LogoImage"), bytes);
        ds->SetValue(QStringLiteral("LogoImageExt"), ext.toLower());
        ds->Post();
        ds->UpdateBatch(s, QStringLiteral("BusinessSetting"), {kBusinessSettingKey});
        return true;
    });
}

// Maps a file extension to the name of a Qt image format. The extension must be in lower case and
// include its dot, so callers lower it first. A null result makes loading detect the format from
// the bytes, while UploadLogoImage turns it into PNG.
const char* pictureFormat(const QString& ext)
{
    if (ext == QLatin1String(".bmp"))
        return "BMP";
    if (ext == QLatin1String(".png"))
        return "PNG";
    if (ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg"))
        return "JPG";
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// The settings row

TqmDataSetPtr TSettingService::GetBusinessSetting()
{
    // The dataset is empty while the book has no settings row; storeLogo and the readers below
    // each handle that case.
    return session().ExecQuery(QStringLiteral("SELECT BS.* FROM BusinessSetting BS LIMIT 1"));
}

// Saves the settings dataset in one transaction. Rows that already have a key keep it, and a null
// dataset is accepted and writes nothing.
bool TSettingService::SaveBusinessSetting(TqmDataSet* ds)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        if (ds) {
            // Completes an edit the caller may have left open, before the rows are gone through
            // and written.
            ds->Post();
            // A row the caller appended is the single settings row.
            const int key = ds->FieldIndex(kBusinessSettingKey);
            for (int row = 0; row < ds->RecordCount(); ++row)
                if (VarToString(ds->ValueAt(row, key)).isEmpty())
                    ds->SetValueAt(row, key, kBusinessSettingRow);
            ds->UpdateBatch(s, QStringLiteral("BusinessSetting"), {kBusinessSettingKey});
        }
        return true;
    });
}

QString TSettingService::GetAmountRoundMethod()
{
    return VarToString(session().ExecQueryScale(
        QStringLiteral("SELECT BS.RoundMethod FROM BusinessSetting BS LIMIT 1")));
}

TqmCurrency TSettingService::AmountRound(const QString& amountRoundMethod, const TqmCurrency& value)
{
    const qint64 raw = value.Raw();
    if (amountRoundMethod == QLatin1String("R_JIAO"))
        return value.RoundTo(-1);
    if (amountRoundMethod == QLatin1String("U_JIAO"))
        return TqmCurrency::FromRaw(ceilTo(raw, kJiao));
    if (amountRoundMethod == QLatin1String("D_JIAO"))
        return TqmCurrency::FromRaw(truncTo(raw, kJiao));
    if (amountRoundMethod == QLatin1String("R_YUAN"))
        return TqmCurrency::FromRaw(halfEvenTo(raw, kYuan));
    if (amountRoundMethod == QLatin1String("U_YUAN"))
        return TqmCurrency::FromRaw(ceilTo(raw, kYuan));
    if (amountRoundMethod == QLatin1String("D_YUAN"))
        return TqmCurrency::FromRaw(truncTo(raw, kYuan));
    return value;
}

TqmMemberCountInfo TSettingService::GetMemberCountInfo()
{
    TqmDataSetPtr ds = session().ExecQuery(
        QStringLiteral("SELECT BS.IsConsumeCount, BS.CountPerRMB, BS.IsAutoUpdateRank"
                       " FROM BusinessSetting BS LIMIT 1"),
        TqmParameters(), true);
    TqmMemberCountInfo info;
    // Without a settings row the caller gets the defaults of TqmMemberCountInfo.
    if (ds->IsEmpty())
        return info;
    info.IsConsumeCount = ds->AsBoolean(QStringLiteral("IsConsumeCount"));
    info.CountPerRMB = ds->AsFloat(QStringLiteral("CountPerRMB"));
    info.IsAutoUpdateRank = ds->AsBoolean(QStringLiteral("IsAutoUpdateRank"));
    return info;
}

// Returns the stored store-wide discount, or -1 when there is no settings row or the discount is
// switched off. Callers must test for -1 before they calculate with the result.
double TSettingServiceHelper::GetAllDiscount()
{
    TqmDataSetPtr ds = session().ExecQuery(
        QStringLiteral("SELECT BS.IsAllDiscount, BS.AllDiscount FROM BusinessSetting BS LIMIT 1"),
        TqmParameters(), true);
    if (ds->IsEmpty() || !ds->AsBoolean(QStringLiteral("IsAllDiscount")))
        return -1;
    return ds->AsFloat(QStringLiteral("AllDiscount"));
}

// ---------------------------------------------------------------------------
// The logo

QString TSettingService::GetLogoImage(QImage& picture)
{
    // Cleared first, so that each early return leaves a null image instead of the caller's
    // previous one.
    picture = QImage();
    TqmDataSetPtr ds = session().ExecQuery(
        QStringLiteral("SELECT b.LogoImageExt, b.LogoImage FROM BusinessSetting b LIMIT 1"),
        TqmParameters(), true);
    if (ds->IsEmpty())
        return QString();
    const QString ext = ds->AsString(QStringLiteral("LogoImageExt")).toLower();
    // The extension decides whether there is a logo; DeleteLogoImage clears it together with the
    // bytes. An extension without bytes is returned with a null image.
    if (ext.isEmpty())
        return QString();
    const QByteArray bytes = ds->Value(QStringLiteral("LogoImage")).toByteArray();
    // Another extension has no picture form of its own: the bytes say what
    // they are.
    if (!bytes.isEmpty() && !picture.loadFromData(bytes, pictureFormat(ext)))
        throw TqmException(QStringLiteral("店铺Logo图片[%1]无法读取").arg(ext));
    return ext;
}

bool TSettingService::UploadLogoImage(const QImage& picture, const QString& ext)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const char* format = pictureFormat(ext.toLower());
    // An extension that pictureFormat doesn't know is stored unchanged beside PNG bytes.
    // GetLogoImage then loads them without a format name, so the picture can still be read back.
    if (!picture.save(&buffer, format ? format : "PNG"))
        throw TqmException(QStringLiteral("店铺Logo图片[%1]无法保存").arg(ext));
    return storeLogo(bytes, ext);
}

bool TSettingService::DeleteLogoImage()
{
    // The row itself stays; only its two logo columns are emptied.
    return storeLogo(QVariant(), QString());
}

// ---------------------------------------------------------------------------
// Business periods

TqmDataSetPtr TSettingService::GetBusinessTimes()
{
    return session().ExecQuery(QStringLiteral(
        "SELECT T.* FROM BusinessTime T WHERE T.IsDelete = 0 ORDER BY T.StartTime ASC"));
}

// Has no IsDelete condition, so a period in the recycle bin is found too. GetBusinessTimeInfo by
// ID builds on this.
TqmDataSetPtr TSettingService::GetBusinessTimeByID(const QString& timeID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT T.* FROM BusinessTime T WHERE T.TimeID = :TimeID"),
        TqmParameters().Add(QStringLiteral("TimeID"), timeID));
}

TqmDataSetPtr TSettingService::GetBusinessTimeByName(const QString& name)
{
    return session().ExecQuery(
        QStringLiteral("SELECT T.* FROM BusinessTime T WHERE T.Name = :Name"),
        TqmParameters().Add(QStringLiteral("Name"), name));
}

TqmBizTimeInfo TSettingService::GetBusinessTimeInfo(const QTime& time)
{
    return periodInfoAt(time);
}

TqmBizTimeInfo TSettingService::GetBusinessTimeInfo(const QString& timeID)
{
    return periodInfoOfRow(GetBusinessTimeByID(timeID));
}

TqmBizTimeInfo TSettingService::GetBusinessTimeInfoByName(const QString& name)
{
    return periodInfoOfRow(GetBusinessTimeByName(name));
}

bool TSettingService::SaveBusinessTime(TqmDataSet* ds)
{
    return saveWithKeys(ds, QStringLiteral("BusinessTime"), QStringLiteral("TimeID"),
                        QStringLiteral("BusinessTime"));
}

// ---------------------------------------------------------------------------
// Pay methods

TqmDataSetPtr TSettingService::GetPayMethodByID(const QString& payMethodID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT T.* FROM PayMethod T WHERE T.PayMethodID = :PayMethodID"),
        TqmParameters().Add(QStringLiteral("PayMethodID"), payMethodID));
}

// Deleted pay methods are not filtered out, so their names can still be looked up.
QString TSettingService::GetPayMethodNameByID(const QString& payMethodID)
{
    return VarToString(session().ExecQueryScale(
        QStringLiteral("SELECT T.Name FROM PayMethod T WHERE T.PayMethodID = :PayMethodID"),
        TqmParameters().Add(QStringLiteral("PayMethodID"), payMethodID)));
}

// Lists pay methods by code. LiveOrListed and AddList both add their values to p while returning
// the matching SQL text, so the filter and p belong together and must go into the same query.
TqmDataSetPtr TSettingService::GetPayMethods(const QStringList& includeIds,
                                             const QStringList& excludeIds)
{
    TqmParameters p;
    const QStringList exclude = qmServiceSave::NonEmptyIds(excludeIds);
    QString filter = qmServiceSave::LiveOrListed(p, QStringLiteral("T"),
                                                 QStringLiteral("PayMethodID"), includeIds);
    // The condition is added only for a non-empty list, because NOT IN needs values to compare
    // with.
    if (!exclude.isEmpty())
        filter += QStringLiteral(" AND (T.PayMethodID NOT IN (%1))")
                      .arg(p.AddList(QStringLiteral("Exclude"), exclude));
    return session().ExecQuery(
        SqlRecycleNameReplace(
            QStringLiteral("SELECT T.*, T.Code || '- ' || {T.Name} AS CodeName,"
                           " T.Code || ' ' || GetPinyin(T.Name) || ' ' || T.Name AS PinyinColumn"
                           " FROM PayMethod T WHERE %1 ORDER BY T.Code")
                .arg(filter)),
        p);
}

bool TSettingService::SavePayMethod(TqmDataSet* ds)
{
    return saveWithKeys(ds, QStringLiteral("PayMethod"), QStringLiteral("PayMethodID"),
                        QStringLiteral("PayMethod"));
}
