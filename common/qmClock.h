#pragma once
// The program's clock. Everything that asks "what day is it" (relative date
// filters, business days) asks here, so a test can fix the day and the
// answers do not depend on when it runs.
#include <QDate>
#include <QDateTime>

class TqmClock {
public:
    // The local date and time; the fixed time while one is set.
    static QDateTime Now();
    // Today's local date.
    static QDate Today();

    // Fixes the clock at that moment until Release.
    static void SetFixedNow(const QDateTime& now);
    // Back to the system clock.
    static void Release();
};
