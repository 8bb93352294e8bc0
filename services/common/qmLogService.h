#pragma once
// The operation log (Logs: who did what in which window, from which machine)
// and the reprint log (PrintLog: every extra print of a receipt or kitchen
// ticket, with its reason).
//
// Logging never interrupts the action it records: the writes and the
// clean-ups answer false on any failure instead of raising, and leave the
// reason in the error log. Every text is bound as it stands, quotes included.
#include "qmDataSet.h"

#include <QString>

class TLogService {
public:
    // PrintLog.PrintType: a receipt reprinted, a kitchen ticket reprinted.
    static inline const QString DiningPrint = QStringLiteral("DINING_PRINT");
    static inline const QString BackPrint = QStringLiteral("BACK_PRINT");

    // How many rows the log keeps at most (slightly more when rows share
    // the time of the oldest kept row), and from how many the start-up check
    // trims it.
    static constexpr int kMaxLogRows = 80000;
    static constexpr int kTrimLogRows = 85000;
    // The days with rows the log keeps when the setting "LOG"/"MAX_LOG_DAY"
    // of the shared site is empty.
    static constexpr int kDefaultLogDays = 3;

    // One Logs row at the program's clock, with this machine's name and
    // address. An empty operatorID stands for the user logged in on the
    // calling thread; without one nothing is written and the answer is false.
    static bool Log(const QString& windowName, const QString& actionType,
                    const QString& notes = QString(), int warnLevel = 0,
                    const QString& operatorID = QString());
    // One PrintLog row (printType DiningPrint or BackPrint), its ID from the
    // sequence "PrintLog"; the operator as for Log.
    static bool PrintLog(const QString& billID, const QString& docNo, const QString& printType,
                         const QString& reason, const QString& notes = QString(),
                         const QString& operatorID = QString());
    // The reprints of a bill with Operator (the user's name) and
    // PrintTypeName ("后厨补打" for a kitchen reprint, "收银小票补打" for any
    // other), oldest first. Database errors are raised.
    static TqmDataSetPtr GetPrintLogByBillID(const QString& billID);

    // Keeps the log small, once at start-up: beyond kTrimLogRows rows only
    // the kMaxLogRows newest stay; then only the newest days that have rows,
    // as many as "MAX_LOG_DAY" says (kDefaultLogDays when empty, at least
    // one), however far apart they lie. False when the log is empty or on a
    // failure.
    static bool CheckLogNum();
    // Empties the log.
    static bool ClearLogs();
    // Deletes the rows of the days before today minus beforeDays.
    static bool ClearLogs(int beforeDays);
};
