// The operation log list ("操作日志列表") at 85,000 rows, the most the log
// holds before the start-up check trims it: the window opened on the
// shipped list definition and scrolled to its end, then searched by a
// keyword and scrolled again, through TfmLogsList (its list page, the
// statement building, the dataset, the model and the grid).
//
// Baseline ("bare"): the same statements (all rows, then the keyword
// search), run through the session into datasets, nothing shown. Both count
// their rows, which must agree.
#include "BenchBook.h"
#include "BenchList.h"
#include "ListPage.h"
#include "LogsList.h"
#include "qmAppPaths.h"
#include "qmList.h"
#include "qmListInfo.h"
#include "qmSession.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

constexpr int kRows = 85000;
const QString kKeyword = QStringLiteral("单号 1234");

void fillLogs(TqmSession& s)
{
    s.BeginTrans();
    s.Execute(QStringLiteral(
                  "INSERT INTO Logs (LogTime, WarnLevel, OperatorID, WindowName, ActionType, "
                  "MachineName, IP, Notes) "
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                  "SELECT :Time, i % 3, '10000', CASE WHEN i % 2 = 0 THEN '结帐' ELSE '点菜' END, "
                  "'保存', 'POS-' || CAST(i % 5 AS VARCHAR(10)), '192.168.1.10', "
                  "'单号 ' || CAST(i AS VARCHAR(10)) || ' 保存成功' FROM n")
                  .arg(kRows),
              TqmParameters().Add("Time", QDateTime(QDate(2024, 5, 1), QTime(12, 0))));
    s.CommitTrans();
    if (s.Dialect().Engine() == TqmDbEngine::PostgreSQL)
        s.Execute("VACUUM ANALYZE");
}

void BM_LogsListOpenSearch(benchmark::State& state)
{
    if (!UseBenchBook(state, fillLogs))
        return;
    // The shipped definition, in a program folder of its own.
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Setting/List");
    QDir(dir.path()).mkpath("bin");
    const QString shipped = QCoreApplication::applicationDirPath() + "/../Setting/List/";
    for (const char* name : {"LogsList.xml", "ListSetting.xml"})
        QFile::copy(shipped + name, dir.filePath(QStringLiteral("Setting/List/") + name));
    TqmAppPaths::SetOverride({dir.filePath("bin"), QString(), false});
    const QString path = dir.filePath("Setting/List/LogsList.xml");
    TqmSession& s = *TqmSession::GetSession();

    double listNs = 0, bareNs = 0;
    qint64 allRows = 0, listRows = 0, bareRows = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        {
            TfmLogsList window;
            window.resize(1000, 700);
            window.CreateList();
            window.show();
            TqmList& list = *window.qmList();
            ScrollListToEnd(list);
            allRows = list.ListView()->DataSet()->RecordCount();
            list.ListView()->Search(kKeyword, QString(), QString());
            ScrollListToEnd(list);
            listRows = list.ListView()->DataSet()->RecordCount();
        }
        const auto t1 = std::chrono::steady_clock::now();
        {
            TqmListInfo info;
            info.LoadFromXML(path);
            TqmListView view(nullptr);
            view.CreateView(&info);
            TqmParameters all, found;
            const QString allSql = view.BuildSelectSql(s.Dialect(), all);
            view.Keyword = kKeyword;
            const QString foundSql = view.BuildSelectSql(s.Dialect(), found);
            benchmark::DoNotOptimize(s.ExecQuery(allSql, all, true));
            bareRows = s.ExecQuery(foundSql, found, true)->RecordCount();
        }
        const auto t2 = std::chrono::steady_clock::now();
        listNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        bareNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    TqmAppPaths::ClearOverride();
    if (allRows != kRows || listRows != bareRows || listRows == 0)
        state.SkipWithError("the list and the bare statements disagree on the rows");
    state.counters["found_rows"] = static_cast<double>(listRows);
    SetRatioCounters(state, "list_ms", listNs, "bare_ms", bareNs);
}
QM_BENCHMARK_ON_BOTH_ENGINES(BM_LogsListOpenSearch);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return RunBenchBooks<QApplication>(argc, argv);
}
