// What a member's card statement costs: TfmICCardBillList filling its grid
// for a member with 20,000 card bills (10,000 top-ups, 10,000 card payments
// of dining bills) in a book where other members hold 20,000 more, and the
// service read alone (TICCardService::GetMemberICCardBills). The baseline,
// timed in the same loop on the same connection, is the statement of the
// service run bare through QtSql, prepared once, every value of every row
// read.
#include "BenchBook.h"
#include "ICCardBillList.h"
#include "qmICCardService.h"

#include <QApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <chrono>

namespace {

constexpr int kMemberBills = 20000;
constexpr int kOtherBills = 20000;
constexpr int kOtherMembers = 100;
const QDateTime kStart(QDate(2025, 1, 1), QTime(10, 0));

const QString kStatementSql = QStringLiteral(
    "SELECT B.ICBillID, B.DocDate,"
    " CASE WHEN B.EntryTypeID = 'ICCARD_BILL' THEN -B.Amount ELSE B.Amount END AS Amount,"
    " B.IncomeAmount, B.Notes, COALESCE(C.Code, '') AS ICCardCode,"
    " COALESCE(C.ICCardType, '') AS ICCardType, COALESCE(PM.Name, '') AS PayMethodName,"
    " CASE WHEN B.EntryTypeID = 'ICCARD_SAVE' THEN B.EntryTypeID"
    " ELSE COALESCE(D.EntryTypeID, '') END AS BillKind,"
    " CASE WHEN B.EntryTypeID = 'ICCARD_SAVE' THEN B.DocNo ELSE COALESCE(D.DocNo, '') END AS DocNo"
    " FROM ICCardBill B LEFT JOIN ICCard C ON (C.ICCardID = B.ICCardID)"
    " LEFT JOIN DiningBill D ON (D.BillID = B.BillID)"
    " LEFT JOIN PayMethod PM ON (PM.PayMethodID = B.IncomePayMethodID)"
    " WHERE B.MemberID = ? ORDER BY B.DocDate, B.ICBillID");

void addBill(TqmSession& s, int no, const QString& member, bool payment)
{
    const QString id = QStringLiteral("B%1").arg(no);
    if (payment)
        s.Execute("INSERT INTO DiningBill (BillID, DocNo, EntryTypeID, StatusID)"
                  " VALUES (:ID, :No, 'DINING_BILL', 'CHECKOUT_STATUS')",
                  TqmParameters().Add("ID", "D" + id).Add("No", QStringLiteral("XF%1").arg(no)));
    s.Execute("INSERT INTO ICCardBill (ICBillID, DocNo, ICCardID, MemberID, EntryTypeID, BillID,"
              " DocDate, Amount, IncomeAmount, IncomePayMethodID, Notes)"
              " VALUES (:ID, :No, :C, :M, :T, :Bill, :D, 50, :I, :P, '')",
              TqmParameters()
                  .Add("ID", id)
                  .Add("No", payment ? QString() : QStringLiteral("CZ%1").arg(no))
                  .Add("C", "C" + member)
                  .Add("M", member)
                  .Add("T", payment ? "ICCARD_BILL" : "ICCARD_SAVE")
                  .Add("Bill", payment ? "D" + id : QString())
                  .Add("D", kStart.addSecs(no * 60))
                  .Add("I", payment ? 0 : 50)
                  .Add("P", payment ? QString() : QStringLiteral("_CASE")));
}

void fillBook(TqmSession& s)
{
    s.BeginTrans();
    s.Execute("INSERT INTO MemberRank (RankID, Code, Name) VALUES ('R1', '01', '金卡')");
    for (int m = 0; m <= kOtherMembers; ++m) {
        const QString member = QStringLiteral("M%1").arg(m);
        s.Execute("INSERT INTO Member (MemberID, Code, Name, RankID) VALUES (:M, :M, :M, 'R1')",
                  TqmParameters().Add("M", member));
        s.Execute("INSERT INTO ICCard (ICCardID, Code, MemberID, ICCardType)"
                  " VALUES (:C, :C, :M, 'H')",
                  TqmParameters().Add("C", "C" + member).Add("M", member));
    }
    int no = 0;
    for (int i = 0; i < kMemberBills; ++i)
        addBill(s, ++no, QStringLiteral("M0"), i % 2 == 1);
    for (int i = 0; i < kOtherBills; ++i)
        addBill(s, ++no, QStringLiteral("M%1").arg(1 + i % kOtherMembers), i % 2 == 1);
    s.CommitTrans();
}

// The statement run bare: every value of every row read.
double bareRead(QSqlQuery& q)
{
    const auto t0 = std::chrono::steady_clock::now();
    q.addBindValue(QStringLiteral("M0"));
    if (!q.exec())
        qFatal("%s", qPrintable(q.lastError().text()));
    int rows = 0;
    while (q.next()) {
        for (int c = 0; c < 10; ++c)
            benchmark::DoNotOptimize(q.value(c));
        ++rows;
    }
    if (rows != kMemberBills)
        qFatal("the statement read %d rows", rows);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

template <class Work>
void againstBare(benchmark::State& state, const char* name, Work&& work)
{
    if (!UseBenchBook(state, fillBook))
        return;
    TqmSession& s = *TqmSession::GetSession();
    QSqlQuery bare(s.Database());
    bare.setForwardOnly(true);
    if (!bare.prepare(kStatementSql))
        qFatal("%s", qPrintable(bare.lastError().text()));
    double workNs = 0, bareNs = 0;
    for (auto _ : state) {
        bareNs += bareRead(bare);
        const auto t0 = std::chrono::steady_clock::now();
        work();
        workNs +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    SetRatioCounters(state, name, workNs, "bare_sql_ms", bareNs);
}

void BM_CardStatementService(benchmark::State& state)
{
    againstBare(state, "service_ms", [] {
        const TqmDataSetPtr bills = TICCardService::GetMemberICCardBills(QStringLiteral("M0"));
        if (bills->RecordCount() != kMemberBills)
            qFatal("the service read %d rows", bills->RecordCount());
    });
}
QM_BENCHMARK_ON_BOTH_ENGINES(BM_CardStatementService)->Apply(QmThreeRuns);

void BM_CardStatementWindow(benchmark::State& state)
{
    againstBare(state, "window_ms", [] {
        TfmICCardBillList window;
        if (!window.Load(QStringLiteral("M0")) || window.model->rowCount() != kMemberBills)
            qFatal("the window did not list the bills");
    });
}
QM_BENCHMARK_ON_BOTH_ENGINES(BM_CardStatementWindow)->Apply(QmThreeRuns);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchBooks<QApplication>(argc, argv);
}
