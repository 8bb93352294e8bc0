#pragma once
// The program's clocks. Everything that asks "what day is it" (relative date
// filters, business days) asks here, so a test can fix the day and the
// answers do not depend on when it runs. What measures a wait, a retry, a
// bound or a timeout asks the steady clock instead: the wall clock steps
// when somebody sets it or it syncs after a start without a network, and
// is only shown.
#include <QDate>
#include <QDateTime>

// A moment on both clocks: the wall clock's date and time, for what is
// shown and for the day's times; the steady clock's milliseconds, for how
// long ago it was.
struct TqmMoment {
    QDateTime Wall;
    qint64 SteadyMs = 0;
};

class TqmClock {
public:
    // Now, on both clocks.
    static TqmMoment Moment() { return {Now(), SteadyMs()}; }

    // The local date and time; the fixed time while one is set.
    static QDateTime Now();
    // Today's local date.
    static QDate Today();

    // Milliseconds on a clock that never steps (the system's monotonic
    // clock); only differences mean anything. The fixed value while one is
    // set.
    static qint64 SteadyMs();

    // Fixes the clock at that moment until Release.
    static void SetFixedNow(const QDateTime& now);
    // Fixes the steady clock at that value until Release.
    static void SetFixedSteadyMs(qint64 ms);
    // Back to the system's clocks.
    static void Release();
};
