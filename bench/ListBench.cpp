// A list window's grid over 100,000 rows: the list opened, scrolled to its
// end, searched by a keyword and the result scrolled to its end, through
// TqmList (statement building, the dataset, the model and a real grid).
// And "查询" through the quick filter bar (its date item on the month of the
// rows) followed by "导出" of every row, against the same statement run bare.
//
// Baseline ("bare"): the very two statements the list runs (all rows, then
// the keyword search), run through the session into datasets, nothing shown.
// The figure is what the list and its grid add. Both count their rows, which
// must agree.
#include "BenchBook.h"
#include "BenchList.h"
#include "qmAppPaths.h"
#include "qmClock.h"
#include "qmList.h"
#include "qmListExport.h"
#include "qmQuickFilterItem.h"
#include "qmSession.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

constexpr int kRows = 100000;
const QString kKeyword = QStringLiteral("O'B 12");

void fillGuests(TqmSession& s)
{
    s.Execute("CREATE TABLE BenchGuest (GuestID VARCHAR(20) NOT NULL PRIMARY KEY, "
              "Name VARCHAR(50) NOT NULL DEFAULT '', Amount NUMERIC(19,4) NOT NULL DEFAULT 0, "
              "Visits INTEGER NOT NULL DEFAULT 0, VisitDate TIMESTAMP NULL)");
    s.BeginTrans();
    s.Execute(QStringLiteral(
                  "INSERT INTO BenchGuest (GuestID, Name, Amount, Visits, VisitDate) "
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                  "SELECT 'G' || CAST(i AS VARCHAR(10)), 'O''B ' || CAST(i AS VARCHAR(10)), "
                  "i % 1000 + 0.5, i % 7, :Visit FROM n")
                  .arg(kRows),
              TqmParameters().Add("Visit", QDateTime(QDate(2024, 5, 1), QTime(12, 0))));
    s.CommitTrans();
    if (s.Dialect().Engine() == TqmDbEngine::PostgreSQL)
        s.Execute("VACUUM ANALYZE");
}

// The list's definition and the refer lists beside it, in a folder of
// their own that plays the program folder's parent.
QString writeDefinition(const QTemporaryDir& dir)
{
    QDir(dir.path()).mkpath("Setting/List");
    QFile setting(dir.filePath("Setting/List/ListSetting.xml"));
    setting.open(QIODevice::WriteOnly);
    setting.write("<ListSetting/>");
    const QString path = dir.filePath("Setting/List/BenchGuestList.xml");
    QFile list(path);
    list.open(QIODevice::WriteOnly);
    list.write(R"xml(<L ListID="BenchGuestList" Name="客人"><ListView>
<SqlFrom>From BenchGuest G</SqlFrom>
<Field FieldID="GuestID"><SelectField DataType="String">G.GuestID</SelectField><WhereField DataType="String">G.GuestID</WhereField></Field>
<Field FieldID="Name"><SelectField DataType="String">G.Name</SelectField><WhereField DataType="String">G.Name</WhereField></Field>
<Field FieldID="Amount"><SelectField DataType="Currency">G.Amount</SelectField><WhereField DataType="Currency">G.Amount</WhereField></Field>
<Field FieldID="Visits"><SelectField DataType="Integer">G.Visits</SelectField><WhereField DataType="Integer">G.Visits</WhereField></Field>
<Field FieldID="VisitDate"><SelectField DataType="DateTime">G.VisitDate</SelectField><WhereField DataType="DateTime">G.VisitDate</WhereField></Field>
</ListView><ListUI>
<Column ColumnID="GuestID" Name="编号" FieldID="GuestID" Visible="True" Width="80" Order="0" IsPK="True" Sort="ASC"><Filter FilterType="Text" Order="0" KeyWordSearch="True"/></Column>
<Column ColumnID="Name" Name="姓名" FieldID="Name" Visible="True" Width="120" Order="1"><Filter FilterType="Text" Order="1" KeyWordSearch="True"/></Column>
<Column ColumnID="Amount" Name="金额" FieldID="Amount" Visible="True" Width="100" Order="2" Summary="Sum(G.Amount)" SummaryFormat="#,0.00"/>
<Column ColumnID="Visits" Name="次数" FieldID="Visits" Visible="True" Width="60" Order="3"/>
<Column ColumnID="VisitDate" Name="来访时间" FieldID="VisitDate" Visible="True" Width="150" Order="4"><Filter FilterType="Date" Order="4" IsQuickFilter="True"/></Column>
</ListUI></L>)xml");
    return path;
}

void BM_ListOpenSearchScroll(benchmark::State& state)
{
    if (!UseBenchBook(state, fillGuests))
        return;
    QTemporaryDir dir;
    const QString path = writeDefinition(dir);
    TqmAppPaths::SetOverride({dir.filePath("bin"), QString(), false});
    BenchListRounds(state, path, kKeyword, QSize(800, 600));
    TqmAppPaths::ClearOverride();
}
BENCHMARK(BM_ListOpenSearchScroll)
    ->ArgNames({"engine"}) // 0 SQLite, 1 PostgreSQL
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// "查询" with an untouched bar (its date item on the rows' month) and the
// export of every row it found, against the statement the search runs, run
// bare into a dataset.
void BM_QuickFilterSearchAndExport(benchmark::State& state)
{
    if (!UseBenchBook(state, fillGuests))
        return;
    QTemporaryDir dir;
    const QString path = writeDefinition(dir);
    TqmAppPaths::SetOverride({dir.filePath("bin"), QString(), false});
    TqmClock::SetFixedNow(QDateTime(QDate(2024, 5, 20), QTime(9, 0)));
    TqmSession& s = *TqmSession::GetSession();
    const QString xls = dir.filePath("out.xls");

    TqmList list;
    list.resize(800, 600);
    list.show();
    list.LoadFromFile(path);
    QWidget window;
    TqmQuickFilterContainer bar(nullptr, &window);
    BuildQuickFilter(bar, *list.ListInfo());

    double searchNs = 0, exportNs = 0, bareNs = 0;
    qint64 listRows = 0, bareRows = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const QString keyword = ApplyQuickFilterConditions(bar, *list.ListInfo());
        list.ListView()->Search(keyword, QString(), QString());
        const auto t1 = std::chrono::steady_clock::now();
        // The export reads the rows the search's first page left.
        TqmListExport::WriteXls(*list.ListView(), xls);
        const auto t2 = std::chrono::steady_clock::now();
        listRows = list.ListView()->DataSet()->RecordCount();
        {
            TqmParameters params;
            const QString sql = list.ListView()->BuildSelectSql(s.Dialect(), params);
            bareRows = s.ExecQuery(sql, params, true)->RecordCount();
        }
        const auto t3 = std::chrono::steady_clock::now();
        searchNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        exportNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        bareNs += std::chrono::duration<double, std::nano>(t3 - t2).count();
    }
    TqmClock::Release();
    TqmAppPaths::ClearOverride();
    if (listRows != bareRows || listRows != kRows)
        state.SkipWithError("the bar's search and the bare statement disagree on the rows");
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(listRows);
    state.counters["search_ms"] = searchNs / n / 1e6;
    state.counters["export_ms"] = exportNs / n / 1e6;
    state.counters["bare_ms"] = bareNs / n / 1e6;
    state.counters["search_ratio"] = searchNs / bareNs;
    state.counters["ratio"] = (searchNs + exportNs) / bareNs;
}
BENCHMARK(BM_QuickFilterSearchAndExport)
    ->ArgNames({"engine"}) // 0 SQLite, 1 PostgreSQL
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return RunBenchBooks<QApplication>(argc, argv);
}
