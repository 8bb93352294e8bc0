// Fee methods, their bands and the calendar that picks one for a day, on both
// engines.
#include "TestBook.h"
#include "qmClock.h"
#include "qmFeeService.h"
#include "qmSession.h"

// Checks which fee method a table type gets on a given date, and that a method is saved and read
// back together with its bands. Table types are inserted by SQL, while calendar days go through
// the service. The lookup is reduced to a method name, so a plain list of cases can cover the
// order of precedence: holiday, second week set, first week set, day method. Without a date the
// lookup takes the day from TqmClock, which the test fixes and has to release.
class FeeServiceTest : public TestBookFixture {
protected:
    TqmSession& s() { return *TqmSession::GetSession(); }
    void addType(const QString& id, const QString& day, const QString& week1, const QString& week2,
                 const QString& holiday)
    {
        // One ID parameter fills three columns. A method that is not wanted is passed as empty
        // text, not as SQL NULL.
        s().Execute("INSERT INTO DiningTableType (TableTypeID, Code, Name, DayFeeMethodID,"
                    " Week1FeeMethodID, Week2FeeMethodID, HolidayFeeMethodID)"
                    " VALUES (:ID, :ID, :ID, :Day, :W1, :W2, :Hol)",
                    TqmParameters()
                        .Add("ID", id)
                        .Add("Day", day)
                        .Add("W1", week1)
                        .Add("W2", week2)
                        .Add("Hol", holiday));
    }
    void addCalendar(const QString& type, const QString& day)
    {
        // No calendar type is called NONE, so this gives an empty dataset with the right columns
        // to append to. A failing ASSERT below leaves this helper alone, and the calling test runs
        // on.
        auto ds = TFeeService::GetCalendar("NONE");
        ds->Append();
        ds->SetValue("CalendarType", type);
        ds->SetValue("CalendarDay", day);
        ds->Post();
        ASSERT_TRUE(TFeeService::SaveCalendar(ds.get()));
    }
    QString methodOn(const QString& typeID, const QDate& date)
    {
        // A null dataset means that no method applies; "nil" makes that visible in a comparison of
        // names.
        TqmDataSetPtr ds = TFeeService::GetFeeMethodByTypeID(typeID, date);
        return ds ? ds->AsString("FeeName") : QString("nil");
    }
};

TEST_P(FeeServiceTest, FeeMethodRules)
{
    s().Execute("INSERT INTO FeeMethod (FeeMethodID, FeeName) VALUES ('DAY', '日常'),"
                " ('W1', '周一'), ('W2', '周二'), ('HOL', '节日')");
    // Each type leaves other gaps: ALL has the four methods, DAYONLY just the day method, NONE the
    // "_NULL" marker, NULLHOL the marker in place of a holiday method, and NODAY has nothing to
    // fall back on.
    addType("ALL", "DAY", "W1", "W2", "HOL");
    addType("DAYONLY", "DAY", "", "", "");
    addType("NONE", "", "_NULL", "", "");
    addType("NULLHOL", "DAY", "", "", "_NULL");
    addType("NODAY", "", "W1", "", "");
    // 2026-10-01 is a Thursday and a holiday; Thursdays are in both week-day
    // sets, Fridays in the first, Saturdays in the second.
    addCalendar("FIX_CALENDAR", "2026-10-01");
    // Week days are stored as text from 1 for Monday to 7 for Sunday, the numbering of
    // QDate::dayOfWeek().
    addCalendar("WEEK2_CALENDAR", "4");
    addCalendar("WEEK2_CALENDAR", "6");
    addCalendar("WEEK1_CALENDAR", "4");
    addCalendar("WEEK1_CALENDAR", "5");
    addCalendar("WEEK1_CALENDAR", "7");
    // The first week set has the days 4, 5 and 7. An empty type returns the whole calendar: 1
    // holiday, 2 days of set 2 and 3 of set 1 make 6.
    EXPECT_EQ(TFeeService::GetCalendar("WEEK1_CALENDAR")->RecordCount(), 3);
    EXPECT_EQ(TFeeService::GetCalendar("")->RecordCount(), 6);

    struct Case {
        const char* type;
        QDate date;
        const char* expected;
    };
    // On 10-08, which is no holiday, day 4 is in both sets and set 2 wins, giving W2. On 10-01
    // NULLHOL has neither a usable holiday method nor week methods, so it ends at DAY. On Monday
    // 10-12 no calendar entry matches, so NODAY has no method at all.
    const Case cases[] = {
        {"ALL", QDate(2026, 10, 1), "节日"},     // holiday that is also in week set 2
        {"ALL", QDate(2026, 10, 8), "周二"},     // Thursday: set 2 before set 1
        {"ALL", QDate(2026, 10, 9), "周一"},     // Friday
        {"ALL", QDate(2026, 10, 10), "周二"},    // Saturday
        {"ALL", QDate(2026, 10, 11), "周一"},    // Sunday is "7"
        {"ALL", QDate(2026, 10, 12), "日常"},    // Monday
        {"DAYONLY", QDate(2026, 10, 1), "日常"}, // only a day method: every date
        {"DAYONLY", QDate(2026, 10, 9), "日常"},
        {"NONE", QDate(2026, 10, 9), "nil"},     // "_NULL" is no method
        {"NULLHOL", QDate(2026, 10, 1), "日常"}, // its holiday calendar is not consulted
        {"NODAY", QDate(2026, 10, 12), "nil"},
        {"NODAY", QDate(2026, 10, 9), "周一"},
        {"UNKNOWN", QDate(2026, 10, 9), "nil"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(methodOn(c.type, c.date), c.expected)
            << c.type << " " << c.date.toString(Qt::ISODate).toStdString();
    // No date is today.
    TqmClock::SetFixedNow(QDateTime(QDate(2026, 10, 1), QTime(12, 0)));
    // A default QDate is invalid, which makes the lookup use the fixed clock: first the holiday,
    // then a plain Monday.
    EXPECT_EQ(methodOn("ALL", QDate()), "节日");
    TqmClock::SetFixedNow(QDateTime(QDate(2026, 10, 12), QTime(12, 0)));
    EXPECT_EQ(methodOn("ALL", QDate()), "日常");
    // The clock is shared by the process and this fixture does not reset it, so a later test would
    // otherwise still see the fixed day.
    TqmClock::Release();
}

TEST_P(FeeServiceTest, SavingAMethodWithItsBands)
{
    // An empty ID returns no rows but a usable dataset, the starting point for a new method.
    auto fee = TFeeService::GetFeeMethodByID("");
    EXPECT_TRUE(fee->IsEmpty());
    fee->Append();
    fee->SetValue("FeeName", "包房计时");
    fee->SetValue("CustomerMinute", 10);
    fee->SetValue("SubUnitTimeMethod", "TIME_SLICE");
    fee->Post();
    auto bands = TFeeService::GetFeeMethodTimeByID("");
    // A new method saved as it comes: four bands of 00:00 to 00:00, 0 hours.
    for (int no = 0; no < 4; ++no) {
        bands->Append();
        bands->SetValue("FeeMethodTimeNo", QString::number(no));
        // 1899-12-30 is the zero day of Delphi and OLE dates, so the value stands for a bare time
        // of day.
        bands->SetValue("StartTime", QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
        bands->SetValue("EndTime", QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
        bands->SetValue("HoursByFee", 0);
        bands->SetValue("Fee", QVariant::fromValue(TqmCurrency()));
        bands->Post();
    }
    // Neither dataset has been given a FeeMethodID. The save has to create one and write it back
    // into fee, from where it is read below.
    ASSERT_TRUE(TFeeService::SaveFeeMethod(fee.get(), bands.get()));
    fee->First();
    const QString id = fee->AsString("FeeMethodID");
    ASSERT_FALSE(id.isEmpty());
    auto stored = TFeeService::GetFeeMethodTimeByID(id);
    ASSERT_EQ(stored->RecordCount(), 4);
    // The last row being band "3" shows that the bands come back in the order of their numbers.
    stored->Last();
    EXPECT_EQ(stored->AsString("FeeMethodTimeNo"), "3");
    EXPECT_EQ(stored->AsInteger("HoursByFee"), 0);
    EXPECT_EQ(TFeeService::GetFeeMethodAll()->RecordCount(), 1);

    // Editing a band writes it back in place.
    stored->First();
    stored->SetValue("HoursByFee", 2);
    stored->SetValue("Fee", QVariant::fromValue(*TqmCurrency::Parse("30")));
    stored->Post();
    // The method itself is passed unchanged; just the first band differs from what is stored.
    auto same = TFeeService::GetFeeMethodByID(id);
    ASSERT_TRUE(TFeeService::SaveFeeMethod(same.get(), stored.get()));
    auto again = TFeeService::GetFeeMethodTimeByID(id);
    // Still four rows, so the edited band was updated and not added as a fifth. The values are
    // read without First(), as a freshly opened dataset stands on its first row.
    EXPECT_EQ(again->RecordCount(), 4);
    EXPECT_EQ(again->AsInteger("HoursByFee"), 2);
    EXPECT_EQ(again->AsCurrency("Fee"), *TqmCurrency::Parse("30"));
}

QM_INSTANTIATE_BOOK_TESTS(FeeServiceTest);
