/*
 * Writes the operation log and the reprint log, reads back the reprints of a bill, and trims or
 * empties the operation log. Log and PrintLog bind the columns that differ between them and hand
 * over to writeRow, which adds the operator, machine, address and time. These writes and the
 * clean-ups run inside quietly, which turns an exception into false and a line in the error log.
 * GetPrintLogByBillID stays outside it, so its caller has to handle database errors.
 */
#include "qmLogService.h"

#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmLog.h"
#include "qmServiceSession.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmUserLogin.h"

#include <QDate>
#include <algorithm>
#include <exception>

namespace {

// Runs a write of the log; a failure is kept in the error log and answered
// with false, so the action being logged goes on.
template <class Work>
bool quietly(const QString& what, Work&& work)
{
    // The work's own false passes through without an entry in the error log; only an exception
    // leaves one. A caller therefore cannot tell the two apart by the answer.
    try {
        return work();
    } catch (const TqmException& e) {
        TqmLog::CreateErrorLog()->Write(what + QStringLiteral(": ") + e.message());
    } catch (const std::exception& e) {
        TqmLog::CreateErrorLog()->Write(what + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    return false;
}

// Writes one row of a log for the operator (the thread's user when empty)
// with the writer's machine name and address and the time (:OperatorID,
// :MachineName, :IP, :Now), and a new ID of the entity as keyParam when one
// is named; false, writing nothing, when there is no operator.
bool writeRow(const QString& what, const QString& operatorID, const QString& insertSql,
              TqmParameters& p, const QString& keyParam = QString(),
              const QString& keyEntity = QString())
{
    return quietly(what, [&] {
        const QString who =
            operatorID.isEmpty() ? TUserLoginService::GetCurrentUserLoginID() : operatorID;
        // Tested before the key is drawn, so no ID is used up for a row that will not be written.
        if (who.isEmpty())
            return false;
        // Drawn inside quietly, so a failure of the sequence also ends as false instead of
        // reaching the action being logged. The ID comes from the sequence session, while the
        // insert below runs on session().
        if (!keyParam.isEmpty())
            p.Add(keyParam, TqmSession::GetSeqSession()->GetEntityNextID(keyEntity));
        const TqmAppEnv* env = TqmAppEnv::getAppEnv();
        p.Add(QStringLiteral("OperatorID"), who)
            .Add(QStringLiteral("MachineName"), env->MachineName)
            .Add(QStringLiteral("IP"), env->LocalIP)
            .Add(QStringLiteral("Now"), TqmClock::Now());
        return session().Execute(insertSql, p);
    });
}

} // namespace

bool TLogService::Log(const QString& windowName, const QString& actionType, const QString& notes,
                      int warnLevel, const QString& operatorID)
{
    TqmParameters p;
    p.Add(QStringLiteral("WarnLevel"), warnLevel)
        .Add(QStringLiteral("WindowName"), windowName)
        .Add(QStringLiteral("ActionType"), actionType)
        .Add(QStringLiteral("Notes"), notes);
    // Of the names in this statement, :Now, :OperatorID, :MachineName and :IP are not in p yet;
    // writeRow adds them, so renaming one here means renaming it there.
    return writeRow(QStringLiteral("写操作日志"), operatorID,
                    QStringLiteral("INSERT INTO Logs (LogTime, WarnLevel, OperatorID, WindowName,"
                                   " ActionType, MachineName, IP, Notes) VALUES (:Now, :WarnLevel,"
                                   " :OperatorID, :WindowName, :ActionType, :MachineName, :IP,"
                                   " :Notes)"),
                    p);
}

bool TLogService::PrintLog(const QString& billID, const QString& docNo, const QString& printType,
                           const QString& reason, const QString& notes, const QString& operatorID)
{
    TqmParameters p;
    p.Add(QStringLiteral("PrintType"), printType)
        .Add(QStringLiteral("BillID"), billID)
        .Add(QStringLiteral("DocNo"), docNo)
        .Add(QStringLiteral("Reason"), reason)
        .Add(QStringLiteral("Notes"), notes);
    // The last two arguments make writeRow bind a new ID as :PrintLogId; Log passes none because
    // its insert names no key column.
    return writeRow(QStringLiteral("写补打日志"), operatorID,
                    QStringLiteral("INSERT INTO PrintLog (PrintLogId, PrintTime, OperatorID,"
                                   " PrintType, BillID, DocNo, MachineName, IP, Reason, Notes)"
                                   " VALUES (:PrintLogId, :Now, :OperatorID, :PrintType, :BillID,"
                                   " :DocNo, :MachineName, :IP, :Reason, :Notes)"),
                    p, QStringLiteral("PrintLogId"), QStringLiteral("PrintLog"));
}

TqmDataSetPtr TLogService::GetPrintLogByBillID(const QString& billID)
{
    // The LEFT JOIN keeps reprints whose operator has no UserLogin row, with Operator null.
    // PrintLogId settles the order of reprints that share a PrintTime.
    return session().ExecQuery(
        QStringLiteral("SELECT L.*, UL.Name AS Operator,"
                       " CASE WHEN L.PrintType = 'BACK_PRINT' THEN '后厨补打'"
                       " ELSE '收银小票补打' END AS PrintTypeName"
                       " FROM PrintLog L LEFT JOIN UserLogin UL ON (L.OperatorID = UL.UserLoginID)"
                       " WHERE L.BillID = :BillID ORDER BY L.PrintTime, L.PrintLogId"),
        TqmParameters().Add(QStringLiteral("BillID"), billID));
}

bool TLogService::CheckLogNum()
{
    return quietly(QStringLiteral("清理操作日志"), [&] {
        // An empty setting gives 3 days, "7" gives 7, and "0", a negative number or a text that is
        // no number ends as 1 through std::max.
        const QString setting = TSettingService::GetSysSettingValue(
            QStringLiteral("LOG"), QStringLiteral("MAX_LOG_DAY"), TSettingService::SharedSite);
        // A setting that is no number reads as 0; the newest day always stays.
        const int days =
            std::max(setting.isEmpty() ? kDefaultLogDays : StringToInteger(setting), 1);
        TqmSession& s = session();
        // Both trims share one transaction. The row limit comes first, so the days are counted on
        // what it left.
        return TqmInTransaction(s, [&] {
            if (s.ExecQueryScale(QStringLiteral("SELECT COUNT(*) FROM Logs")).toLongLong() >
                kTrimLogRows) {
                // Rows that share the time of the oldest kept row stay with it.
                const QVariant oldestKept = s.ExecQueryScale(
                    QStringLiteral("SELECT LogTime FROM Logs WHERE LogTime IS NOT NULL"
                                   " ORDER BY LogTime DESC LIMIT 1 OFFSET :Skip"),
                    TqmParameters().Add(QStringLiteral("Skip"), kMaxLogRows - 1));
                // Skipping 79,999 rows from the newest lands on the 80,000th, whose time becomes
                // the limit. With fewer rows that have a LogTime there is no such row, and nothing
                // is deleted here although the total count was over the threshold.
                if (oldestKept.isValid())
                    s.Execute(QStringLiteral("DELETE FROM Logs WHERE LogTime < :OldestKept"),
                              TqmParameters().Add(QStringLiteral("OldestKept"), oldestKept));
            }
            // The day is compared as text; in the form yyyy-MM-dd, which the parsing below
            // expects, sorting the text also sorts the dates.
            const QString day = s.Dialect().DateTextSql(QStringLiteral("LogTime"));
            TqmDataSetPtr logDays = s.ExecQuery(
                QStringLiteral("SELECT %1 AS LogDate FROM Logs WHERE LogTime IS NOT NULL"
                               " GROUP BY %1 ORDER BY %1 DESC")
                    .arg(day),
                TqmParameters(), true);
            // Rows without a LogTime do not count as a day, so a log holding nothing else is
            // answered with false too.
            if (logDays->IsEmpty())
                return false;
            // Counts days that have rows, not calendar days. With 3 days to keep and rows on the
            // 20th, 19th, 12th and 5th, the third newest is the 12th, and only the rows of the 5th
            // go. With three such days or fewer nothing is deleted.
            if (logDays->RecordCount() > days) {
                logDays->SetRecNo(days);
                const QDate firstKept = QDate::fromString(
                    logDays->AsString(QStringLiteral("LogDate")), QStringLiteral("yyyy-MM-dd"));
                s.Execute(QStringLiteral("DELETE FROM Logs WHERE LogTime < :FirstKept"),
                          TqmParameters().Add(QStringLiteral("FirstKept"), firstKept));
            }
            return true;
        });
    });
}

bool TLogService::ClearLogs()
{
    // Has no condition, so rows without a LogTime go as well, which the trims by time leave in
    // place.
    return quietly(QStringLiteral("清空操作日志"),
                   [] { return session().Execute(QStringLiteral("DELETE FROM Logs")); });
}

bool TLogService::ClearLogs(int beforeDays)
{
    // The limit is a date and the comparison is strict: on the 20th, beforeDays 7 deletes what
    // lies before the 13th and keeps the 13th itself. With 0, today's rows stay.
    return quietly(QStringLiteral("清理操作日志"), [&] {
        return session().Execute(QStringLiteral("DELETE FROM Logs WHERE LogTime < :FirstKept"),
                                 TqmParameters().Add(QStringLiteral("FirstKept"),
                                                     TqmClock::Today().addDays(-beforeDays)));
    });
}
