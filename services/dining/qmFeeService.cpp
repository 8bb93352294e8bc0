/*
 * Looks up table-time fee methods, their bands and the calendar rows, and resolves which method a
 * table type uses on a given day. That resolution loads the type's row, tests its method keys in
 * order of rank against the calendar and passes the winning key to the plain read by ID. The saves
 * run inside TqmInTransaction and fill missing keys before the batch is written, because the bands
 * need the key of their method.
 */
#include "qmFeeService.h"

#include "qmClock.h"
#include "qmFunc.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"

namespace {

// Both values are compared as they are stored, so the caller must pass the day in the form its
// calendar type uses. One matching row settles the question, hence the LIMIT 1.
bool inCalendar(TqmSession& s, const QString& calendarType, const QString& calendarDay)
{
    return !s.ExecQuery(QStringLiteral("SELECT C.CalendarID FROM Calendar C"
                                       " WHERE C.CalendarType = :CalendarType"
                                       " AND C.CalendarDay = :CalendarDay LIMIT 1"),
                        TqmParameters()
                            .Add(QStringLiteral("CalendarType"), calendarType)
                            .Add(QStringLiteral("CalendarDay"), calendarDay),
                        true)
                ->IsEmpty();
}

} // namespace

TqmDataSetPtr TFeeService::GetFeeMethodAll()
{
    return session().ExecQuery(QStringLiteral("SELECT F.* FROM FeeMethod F ORDER BY F.FeeName"));
}

TqmDataSetPtr TFeeService::GetFeeMethodByID(const QString& feeMethodID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT F.* FROM FeeMethod F WHERE F.FeeMethodID = :FeeMethodID"),
        TqmParameters().Add(QStringLiteral("FeeMethodID"), feeMethodID));
}

TqmDataSetPtr TFeeService::GetFeeMethodTimeByID(const QString& feeMethodID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT F.* FROM FeeMethodTime F WHERE F.FeeMethodID = :FeeMethodID"
                       " ORDER BY F.FeeMethodTimeNo"),
        TqmParameters().Add(QStringLiteral("FeeMethodID"), feeMethodID));
}

TqmDataSetPtr TFeeService::GetCalendar(const QString& calendarType)
{
    if (calendarType.isEmpty())
        return session().ExecQuery(
            QStringLiteral("SELECT C.* FROM Calendar C ORDER BY C.CalendarType, C.CalendarDay"));
    return session().ExecQuery(
        QStringLiteral("SELECT C.* FROM Calendar C WHERE C.CalendarType = :CalendarType"
                       " ORDER BY C.CalendarDay"),
        TqmParameters().Add(QStringLiteral("CalendarType"), calendarType));
}

TqmDataSetPtr TFeeService::GetFeeMethodByTypeID(const QString& tableTypeID, const QDate& date)
{
    TqmSession& s = session();
    // A default-constructed QDate is invalid, so leaving the argument out ends up as today here.
    const QDate day = date.isValid() ? date : TqmClock::Today();
    // For 2025-01-01, a Wednesday, weekDay is "3" and dayText is "2025-01-01".
    const QString weekDay = QString::number(day.dayOfWeek()); // 1 Monday .. 7 Sunday
    const QString dayText = day.toString(QStringLiteral("yyyy-MM-dd"));
    TqmDataSetPtr type = s.ExecQuery(
        QStringLiteral("SELECT T.* FROM DiningTableType T WHERE T.TableTypeID = :TableTypeID"),
        TqmParameters().Add(QStringLiteral("TableTypeID"), tableTypeID), true);
    // An unknown type gives a null pointer rather than an empty data set, so callers must test the
    // pointer before reading.
    if (type->IsEmpty())
        return nullptr;
    const QString holiday = type->AsString(QStringLiteral("HolidayFeeMethodID"));
    const QString week2 = type->AsString(QStringLiteral("Week2FeeMethodID"));
    const QString week1 = type->AsString(QStringLiteral("Week1FeeMethodID"));
    const QString dayMethod = type->AsString(QStringLiteral("DayFeeMethodID"));
    QString chosen;
    // Each calendar branch needs both a named method and a matching day, so a holiday for which
    // the type names no method falls through to the week-day sets. Testing the key first also
    // spares the calendar query. If "6" is listed in both sets and the type names both methods, an
    // ordinary Saturday takes week2.
    if (!IsFKEmpty(holiday) && inCalendar(s, QStringLiteral("FIX_CALENDAR"), dayText))
        chosen = holiday;
    else if (!IsFKEmpty(week2) && inCalendar(s, QStringLiteral("WEEK2_CALENDAR"), weekDay))
        chosen = week2;
    else if (!IsFKEmpty(week1) && inCalendar(s, QStringLiteral("WEEK1_CALENDAR"), weekDay))
        chosen = week1;
    else if (!IsFKEmpty(dayMethod))
        chosen = dayMethod;
    if (chosen.isEmpty())
        return nullptr;
    return GetFeeMethodByID(chosen);
}

bool TFeeService::SaveCalendar(TqmDataSet* calendarDs)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        if (calendarDs) {
            const QString key = QStringLiteral("CalendarID");
            qmServiceSave::FillEmptyKeys(s, *calendarDs, key, QStringLiteral("Calendar"));
            calendarDs->UpdateBatch(s, QStringLiteral("Calendar"), {key});
        }
        return true;
    });
}

bool TFeeService::SaveFeeMethod(TqmDataSet* feeDs, TqmDataSet* feeTimeDs)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        const QString key = QStringLiteral("FeeMethodID");
        QString feeMethodID;
        if (feeDs) {
            qmServiceSave::FillEmptyKeys(s, *feeDs, key, QStringLiteral("FeeMethod"));
            feeDs->UpdateBatch(s, QStringLiteral("FeeMethod"), {key});
            // Read after FillEmptyKeys, so a new method's fresh key is picked up. Row 0 alone
            // supplies it: one call saves the bands of one method.
            if (!feeDs->IsEmpty())
                feeMethodID = VarToString(feeDs->ValueAt(0, key));
        }
        if (feeTimeDs) {
            // Without a method row the bands keep the FeeMethodID they already carry, so they can
            // be saved on their own.
            if (!feeMethodID.isEmpty())
                qmServiceSave::SetMasterKey(*feeTimeDs, key, feeMethodID);
            // A band is identified by method and number together, so the method's key has to be in
            // the rows before this write.
            feeTimeDs->UpdateBatch(s, QStringLiteral("FeeMethodTime"),
                                   {key, QStringLiteral("FeeMethodTimeNo")});
        }
        return true;
    });
}
