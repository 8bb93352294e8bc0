// The first start of an old book puts its document numbers in the book's
// form (TqmSchema::NormaliseDocNos): here 2,000 numbers out of the form
// (full-width digits typed with a Chinese input method) among 60,000
// documents of three tables, on a ledger of 50,000 or 200,000 rows, with
// the print log and cost tasks that repeat the numbers. The time should grow
// with the ledger once, not once per number.
//
// The baseline, timed in the same loop on the same rows, is the pass as it
// was: every number rewritten in every table by a statement of its own, the
// ledger searched without an index once per number. Both run in a
// transaction rolled back after, so each iteration meets the same book.
#include "BenchBook.h"
#include "qmDocNo.h"
#include "qmSchema.h"
#include "qmSession.h"

#include <QHash>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

constexpr int kOutOfForm = 2000;

QString wide(const QString& number)
{
    QString out;
    for (const QChar c : number)
        out += c.isDigit() ? QChar(0xff10 + c.digitValue()) : c;
    return out;
}

// Documents numbered by day and serial: bills "XS...", receipts "CG...",
// issues "LL...", the ledger's rows spread over them, and 2,000 receipts
// whose numbers were typed full-width, with their ledger rows, reprints and
// cost tasks.
void fillBook(TqmSession& s, int ledger)
{
    s.BeginTrans();
    const auto series = [&](const QString& insert, int rows) {
        s.Execute(QStringLiteral("WITH RECURSIVE N(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM N"
                                 " WHERE i < :Rows) ") +
                      insert,
                  TqmParameters().Add(QStringLiteral("Rows"), rows));
    };
    series("INSERT INTO DiningBill (BillID, DocNo, DocDate, EntryTypeID)"
           " SELECT 'B' || CAST(i AS VARCHAR(20)), 'XS2015070' || CAST(100000 + i AS VARCHAR(20)),"
           " '2015-07-01 12:00:00.000', 'DINING_BILL' FROM N",
           40000);
    series("INSERT INTO Receive (ReceiveID, DocNo, DocDate, EntryTypeID)"
           " SELECT 'R' || CAST(i AS VARCHAR(20)), 'CG2015070' || CAST(100000 + i AS VARCHAR(20)),"
           " '2015-07-01 12:00:00.000', 'RECEIVE' FROM N",
           10000);
    series("INSERT INTO StockTake (TakeID, DocNo, DocDate, EntryTypeID)"
           " SELECT 'T' || CAST(i AS VARCHAR(20)), 'LL2015070' || CAST(100000 + i AS VARCHAR(20)),"
           " '2015-07-01 12:00:00.000', 'TAKE' FROM N",
           10000);
    series("INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryTypeID, DocNo, DocDate, ProductID,"
           " StockID) SELECT 'F' || CAST(i AS VARCHAR(20)),"
           " CASE i % 3 WHEN 0 THEN 'B' WHEN 1 THEN 'R' ELSE 'T' END"
           " || CAST(1 + (i % 10000) AS VARCHAR(20)),"
           " CASE i % 3 WHEN 0 THEN 'DINING_BILL' WHEN 1 THEN 'RECEIVE' ELSE 'TAKE' END,"
           " CASE i % 3 WHEN 0 THEN 'XS2015070' WHEN 1 THEN 'CG2015070' ELSE 'LL2015070' END"
           " || CAST(100001 + (i % 10000) AS VARCHAR(20)),"
           " '2015-07-01 12:00:00.000', 'P' || CAST(i % 500 AS VARCHAR(20)), 'S1' FROM N",
           ledger);
    series("INSERT INTO PrintLog (PrintLogId, BillID, DocNo, PrintType)"
           " SELECT 'PL' || CAST(i AS VARCHAR(20)), 'B' || CAST(i AS VARCHAR(20)),"
           " 'XS2015070' || CAST(100000 + i AS VARCHAR(20)), 'DINING_PRINT' FROM N",
           20000);
    // The receipts typed full-width, with every row that repeats them.
    const TqmSession::PreparedWrite receipt =
        s.PrepareWrite(QStringLiteral("UPDATE Receive SET DocNo = :Wide WHERE ReceiveID = :ID"));
    const TqmSession::PreparedWrite rows = s.PrepareWrite(QStringLiteral(
        "UPDATE BillLineFlow SET DocNo = :Wide WHERE EntryTypeID = 'RECEIVE' AND DocNo = :DocNo"));
    const TqmSession::PreparedWrite task = s.PrepareWrite(QStringLiteral(
        "INSERT INTO CostCalcTask (TaskID, ProductID, StartCalcDate, EntryCalcOrder, DocNo)"
        " VALUES (:ID, 'P1', '2015-07-01 00:00:00.000', 10, :Wide)"));
    for (int i = 1; i <= kOutOfForm; ++i) {
        const QString number = QStringLiteral("CG2015070%1").arg(100000 + i * 5);
        const QString id = QStringLiteral("R%1").arg(i * 5);
        s.ExecutePrepared(receipt, {wide(number), id});
        s.ExecutePrepared(rows, {wide(number), number});
        s.ExecutePrepared(task, {QStringLiteral("C%1").arg(i), wide(number)});
    }
    s.CommitTrans();
}

// The pass as it was: each number by itself through every table.
void passAsItWas(TqmSession& session)
{
    const QStringList documents = TqmSchema::DocumentTables(session);
    QStringList copies{QStringLiteral("BillLineFlow")};
    QHash<QString, QString> numbers;
    for (const QString& table : documents)
        session.ForEachRow(QStringLiteral("SELECT DocNo FROM %1 WHERE CAST(DocNo AS TEXT) <>"
                                          " NormalDocNo(CAST(DocNo AS TEXT)) GROUP BY DocNo")
                               .arg(table),
                           {}, [&](const QVariantList& v) {
                               numbers.insert(v.value(0).toString(),
                                              TqmNormalDocNo(v.value(0).toString()));
                           });
    for (auto it = numbers.begin(); it != numbers.end(); ++it) {
        QString number = it.value();
        for (int n = 2;; ++n) {
            bool held = false;
            for (const QString& table : documents)
                held = held || !session
                                    .ExecQuery(QStringLiteral("SELECT 1 FROM %1 WHERE DocNo ="
                                                              " :DocNo")
                                                   .arg(table),
                                               TqmParameters().Add(QStringLiteral("DocNo"), number))
                                    ->IsEmpty();
            if (!held)
                break;
            number = it.value() + QLatin1Char('-') + QString::number(n);
        }
        const TqmParameters p =
            TqmParameters().Add(QStringLiteral("Old"), it.key()).Add(QStringLiteral("New"), number);
        for (const QString& table : documents + copies)
            session.Execute(
                QStringLiteral("UPDATE %1 SET DocNo = :New WHERE DocNo = :Old").arg(table), p);
    }
}

void BM_DocNoForm(benchmark::State& state)
{
    const int ledger = static_cast<int>(state.range(1));
    if (!UseBenchBook(
            state, [ledger](TqmSession& s) { fillBook(s, ledger); }, ledger))
        return;
    TqmSession& s = *TqmSession::GetSession();
    const auto timed = [&](const std::function<void()>& pass) {
        s.BeginTrans();
        const auto t0 = std::chrono::steady_clock::now();
        pass();
        const auto t1 = std::chrono::steady_clock::now();
        // The same form both ways: every receipt's number, once.
        const int left = VarToInt(s.ExecQueryScale(
            QStringLiteral("SELECT COUNT(*) FROM Receive WHERE CAST(DocNo AS TEXT) <>"
                           " NormalDocNo(CAST(DocNo AS TEXT))")));
        s.RollbackTrans();
        if (left != 0)
            state.SkipWithError("numbers left out of the form");
        return std::chrono::duration<double, std::nano>(t1 - t0).count();
    };
    // QM_BENCH_PASS_ONLY=1 times the pass alone: a build of another version
    // of the program, timed beside this one process by process.
    const bool passOnly = qEnvironmentVariableIntValue("QM_BENCH_PASS_ONLY") == 1;
    double newNs = 0, oldNs = 0;
    for (auto _ : state) {
        newNs += timed([&] { TqmSchema::NormaliseDocNos(s); });
        if (!passOnly)
            oldNs += timed([&] { passAsItWas(s); });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["numbers"] = kOutOfForm;
    state.counters["ledger_rows"] = ledger;
    state.counters["pass_s"] = newNs / n / 1e9;
    if (!passOnly) {
        state.counters["as_it_was_s"] = oldNs / n / 1e9;
        state.counters["ratio"] = newNs / oldNs;
    }
}
// engine 0 SQLite, 1 PostgreSQL.
BENCHMARK(BM_DocNoForm)
    ->ArgNames({"engine", "ledger"})
    ->ArgsProduct({{0, 1}, {50000, 200000}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchBooks(argc, argv);
}
