#pragma once
// Table-time fee methods with their four time bands, and the calendar that
// picks a table type's fee method for a day.
//
// Calendar types (Calendar.CalendarType): "FIX_CALENDAR" a holiday
// (CalendarDay "yyyy-mm-dd"), "WEEK1_CALENDAR" and "WEEK2_CALENDAR" the days
// of the two week-day sets (CalendarDay "1" Monday to "7" Sunday).
#include "qmDataSet.h"

#include <QDate>
#include <QString>

class TFeeService {
public:
    static TqmDataSetPtr GetFeeMethodAll();
    static TqmDataSetPtr GetFeeMethodByID(const QString& feeMethodID);
    // The method's time bands, by FeeMethodTimeNo.
    static TqmDataSetPtr GetFeeMethodTimeByID(const QString& feeMethodID);
    // The calendar rows of a type; all rows when the type is empty.
    static TqmDataSetPtr GetCalendar(const QString& calendarType);
    // The fee method of a table type on a day (today when the date is not
    // given), or nothing. The first rule that holds: the holiday method on a
    // holiday; the second week-day set's method on its days; the first set's
    // method on its days; the day method. A rule counts only when the type
    // names its method (neither empty nor "_NULL").
    static TqmDataSetPtr GetFeeMethodByTypeID(const QString& tableTypeID,
                                              const QDate& date = QDate());
    // Rows without CalendarID get one from the sequence. Joins a caller's
    // transaction.
    static bool SaveCalendar(TqmDataSet* calendarDs);
    // A method without FeeMethodID gets one from the sequence; every band
    // takes the method's ID. Joins a caller's transaction.
    static bool SaveFeeMethod(TqmDataSet* feeDs, TqmDataSet* feeTimeDs);
};
