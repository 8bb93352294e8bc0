#pragma once
// A list window's round as the list benchmarks measure it: the list (TqmList
// with a real grid) opened on a definition, scrolled to its end, searched by
// a keyword and scrolled to the end of what it found; and, as the baseline,
// the very statements it runs (rows and footer sums, with and without the
// keyword) read into datasets with nothing shown.
#include "BenchBook.h"
#include "qmList.h"
#include "qmSession.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <chrono>

struct TListRound {
    double ListNs = 0;
    double BareNs = 0;
    qint64 ListRows = 0; // found by the keyword
    qint64 BareRows = 0;
};

inline void ScrollListToEnd(TqmList& list)
{
    TqmListModel* model = list.ListView()->Model();
    while (model->canFetchMore(QModelIndex()))
        model->fetchMore(QModelIndex());
    list.ListGrid()->scrollToBottom();
    QApplication::processEvents();
}

inline TListRound RunListRound(const QString& definition, const QString& keyword, QSize size)
{
    TqmSession& s = *TqmSession::GetSession();
    TListRound round;
    const auto t0 = std::chrono::steady_clock::now();
    {
        TqmList list;
        list.resize(size);
        list.show();
        list.LoadFromFile(definition);
        ScrollListToEnd(list);
        list.ListView()->Search(keyword, QString(), QString());
        ScrollListToEnd(list);
        round.ListRows = list.ListView()->DataSet()->RecordCount();
    }
    const auto t1 = std::chrono::steady_clock::now();
    {
        // Building the statements is a few string joins: timed with them.
        TqmListInfo info;
        info.LoadFromXML(definition);
        TqmListView view(nullptr);
        view.CreateView(&info);
        TqmParameters all, allSums, found, foundSums;
        const QString allSql = view.BuildSelectSql(s.Dialect(), all);
        const QString allSumSql = view.BuildSummarySql(s.Dialect(), allSums);
        view.Keyword = keyword;
        const QString foundSql = view.BuildSelectSql(s.Dialect(), found);
        const QString foundSumSql = view.BuildSummarySql(s.Dialect(), foundSums);
        benchmark::DoNotOptimize(s.ExecQuery(allSql, all, true));
        // A definition without footer sums has no statement for them.
        if (!allSumSql.isEmpty())
            benchmark::DoNotOptimize(s.ExecQuery(allSumSql, allSums, true));
        if (!foundSumSql.isEmpty())
            benchmark::DoNotOptimize(s.ExecQuery(foundSumSql, foundSums, true));
        round.BareRows = s.ExecQuery(foundSql, found, true)->RecordCount();
    }
    const auto t2 = std::chrono::steady_clock::now();
    round.ListNs = std::chrono::duration<double, std::nano>(t1 - t0).count();
    round.BareNs = std::chrono::duration<double, std::nano>(t2 - t1).count();
    return round;
}

// The rounds of a benchmark, reported: the rows found, both times and their
// ratio; a round whose list and statements disagree on the rows fails it.
inline void BenchListRounds(benchmark::State& state, const QString& definition,
                            const QString& keyword, QSize size)
{
    double listNs = 0, bareNs = 0;
    qint64 listRows = 0, bareRows = 0;
    for (auto _ : state) {
        const TListRound round = RunListRound(definition, keyword, size);
        listNs += round.ListNs;
        bareNs += round.BareNs;
        listRows = round.ListRows;
        bareRows = round.BareRows;
    }
    if (listRows != bareRows || listRows == 0)
        state.SkipWithError("the list and the bare statements disagree on the rows");
    state.counters["found_rows"] = static_cast<double>(listRows);
    SetRatioCounters(state, "list_ms", listNs, "bare_ms", bareNs);
}
