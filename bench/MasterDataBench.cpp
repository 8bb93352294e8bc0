// What the member list costs: TfmMemberMasterList opened on a book of
// 100,000 members over 10 ranks (every member listed), then one rank chosen
// on the left, then a mobile number searched, against the three statements
// the list ran, run bare through QtSql with every value of every row read.
//
// What a member's card statement costs: TfmICCardBillList filling its grid
// for a member with 20,000 card bills (10,000 top-ups, 10,000 card payments
// of dining bills) in a book where other members hold 20,000 more, and the
// service read alone (TICCardService::GetMemberICCardBills). The baseline,
// timed in the same loop on the same connection, is the statement of the
// service run bare through QtSql, prepared once, every value of every row
// read.
#include "BenchBook.h"
#include "ICCardBillList.h"
#include "MemberMasterList.h"
#include "qmICCardService.h"
#include "qmList.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <chrono>

namespace {

constexpr int kMemberBills = 20000;
constexpr int kOtherBills = 20000;
constexpr int kOtherMembers = 100;
// addBill dates each bill its number in minutes after this, so no two bills share a DocDate: bill
// 1 falls at 10:01, bill 40,000 nearly 28 days later.
const QDateTime kStart(QDate(2025, 1, 1), QTime(10, 0));

// The benchmark's yardstick. Amounts are stored positive, and only a payment (ICCARD_BILL) is
// turned negative here. A top-up shows its own DocNo, a payment that of its dining bill. The left
// joins keep bills that have no dining bill or pay method. bareRead counts on exactly ten columns
// and on the single placeholder, the member.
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

// Writes one card bill, and for a payment the dining bill it settles. Number 2 as a payment gives
// card bill B2 and dining bill DB2 with DocNo XF2; number 1 as a top-up gives only B1 with DocNo
// CZ1.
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

// Builds 101 members with one card each: M0, whose statement is measured, and M1 to M100, whose
// bills the query has to pass over.
void fillBook(TqmSession& s)
{
    // One transaction around all the inserts spares a commit for each of the many thousand rows.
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
    // The number runs on through both loops, since the bill keys are made from it: M0 gets 1 to
    // 20,000, the others 20,001 to 40,000.
    int no = 0;
    // Odd i makes a payment, so M0's bills alternate between top-up and payment, 10,000 of each.
    for (int i = 0; i < kMemberBills; ++i)
        addBill(s, ++no, QStringLiteral("M0"), i % 2 == 1);
    // Each other member gets 200 bills, all of one kind, because i % 100 and i % 2 go in step: M1
    // has only top-ups, M2 only payments.
    for (int i = 0; i < kOtherBills; ++i)
        addBill(s, ++no, QStringLiteral("M%1").arg(1 + i % kOtherMembers), i % 2 == 1);
    s.CommitTrans();
}

// The statement run bare: every value of every row read.
double bareRead(QSqlQuery& q)
{
    const auto t0 = std::chrono::steady_clock::now();
    // exec() starts the positional binding over, so each call fills the same first placeholder
    // again on the prepared query.
    q.addBindValue(QStringLiteral("M0"));
    if (!q.exec())
        qFatal("%s", qPrintable(q.lastError().text()));
    int rows = 0;
    while (q.next()) {
        // Ten is the column count of kStatementSql. DoNotOptimize keeps the compiler from dropping
        // reads whose values nobody uses.
        for (int c = 0; c < 10; ++c)
            benchmark::DoNotOptimize(q.value(c));
        ++rows;
    }
    if (rows != kMemberBills)
        qFatal("the statement read %d rows", rows);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

// Times the bare statement and `work` in turn within each iteration, so that a drift of the
// machine touches both sums alike. The benchmark's own time per iteration covers both halves; the
// counters are what tell them apart.
template <class Work>
void againstBare(benchmark::State& state, const char* name, Work&& work)
{
    if (!UseBenchBook(state, fillBook))
        return;
    TqmSession& s = *TqmSession::GetSession();
    QSqlQuery bare(s.Database());
    // Has to be set before the query runs; it lets the driver skip caching rows for backward
    // moves, which the bare read never makes.
    bare.setForwardOnly(true);
    // Prepared outside the loop, so bareNs holds binding, execution and reading but no
    // preparation.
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
    // The window is built, loaded and destroyed inside the lambda, so all three count towards
    // window_ms.
    againstBare(state, "window_ms", [] {
        TfmICCardBillList window;
        if (!window.Load(QStringLiteral("M0")) || window.model->rowCount() != kMemberBills)
            qFatal("the window did not list the bills");
    });
}
QM_BENCHMARK_ON_BOTH_ENGINES(BM_CardStatementWindow)->Apply(QmThreeRuns);

constexpr int kMembers = 100000;
constexpr int kRanks = 10;
const QString kPhone = QStringLiteral("13900054323"); // M54323, of the rank R3

void fillMembers(TqmSession& s)
{
    s.BeginTrans();
    for (int r = 0; r < kRanks; ++r)
        s.Execute("INSERT INTO MemberRank (RankID, Code, Name) VALUES (:R, :C, :N)",
                  TqmParameters()
                      .Add("R", QStringLiteral("R%1").arg(r))
                      .Add("C", QStringLiteral("%1").arg(r, 2, 10, QLatin1Char('0')))
                      .Add("N", QStringLiteral("等级%1").arg(r)));
    // Member 54323 gets code 054323, rank R3 (54323 % 10) and phone 139 followed by 00054323,
    // which is kPhone. Phones are unique, and each rank holds 10,000 members.
    for (int m = 0; m < kMembers; ++m)
        s.Execute("INSERT INTO Member (MemberID, Code, Name, RankID, MobilePhone, TelePhone)"
                  " VALUES (:M, :C, :N, :R, :P, '')",
                  TqmParameters()
                      .Add("M", QStringLiteral("M%1").arg(m))
                      .Add("C", QStringLiteral("%1").arg(m, 6, 10, QLatin1Char('0')))
                      .Add("N", QStringLiteral("会员%1").arg(m))
                      .Add("R", QStringLiteral("R%1").arg(m % kRanks))
                      .Add("P", QStringLiteral("139%1").arg(m, 8, 10, QLatin1Char('0'))));
    s.CommitTrans();
}

struct BareStatement {
    QString sql;
    TqmParameters params;
};

int readBare(TqmSession& s, const BareStatement& statement)
{
    return ReadBareRows(s, statement.sql, statement.params);
}

// Opens the list, chooses the rank R3 and searches kPhone; the statements
// it ran, when asked for.
void useMemberList(TqmSession& s, QList<BareStatement>* statements)
{
    TfmMemberMasterList list;
    list.LoadMasterDetail();
    TqmListView* view = list.qmDetailList->ListView();
    // Records the select the view would run in its present state, so it must be called right after
    // each step. With a null list it does nothing, which keeps the recording out of the timed
    // runs.
    auto keep = [&] {
        if (!statements)
            return;
        BareStatement st;
        st.sql = view->BuildSelectSql(s.Dialect(), st.params);
        statements->append(st);
    };
    keep();
    // Uses the position of R3 among the master IDs as its row in navMaster, so both must keep the
    // same order.
    const int rank = static_cast<int>(list.MasterEntityIDs().indexOf(QStringLiteral("R3")));
    QListWidgetItem* item = list.navMaster->item(rank);
    // Changing the current row would not raise itemClicked, so the signal is emitted directly to
    // run what a mouse click would.
    emit list.navMaster->itemClicked(item);
    keep();
    list.cxTextSearch->setText(kPhone);
    list.btnSearch->click();
    keep();
    // Exactly one member has kPhone, and he belongs to R3, so the count is one whether or not the
    // rank still narrows the search.
    if (view->DataSet()->RecordCount() != 1)
        qFatal("the search found %d members", view->DataSet()->RecordCount());
}

void BM_MemberListRankAndPhone(benchmark::State& state)
{
    if (!UseBenchBook(state, fillMembers, 1))
        return;
    TqmSession& s = *TqmSession::GetSession();
    QList<BareStatement> statements;
    // An untimed first pass collects the three statements (opened, rank chosen, phone searched)
    // that the loop then replays bare.
    useMemberList(s, &statements);
    double listNs = 0, bareNs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const BareStatement& st : statements)
            benchmark::DoNotOptimize(readBare(s, st));
        // t1 ends the bare part and starts the list's part, so nothing between the two goes
        // uncounted.
        const auto t1 = std::chrono::steady_clock::now();
        useMemberList(s, nullptr);
        const auto t2 = std::chrono::steady_clock::now();
        bareNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        listNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    SetRatioCounters(state, "list_ms", listNs, "bare_sql_ms", bareNs);
}
QM_BENCHMARK_ON_BOTH_ENGINES(BM_MemberListRankAndPhone)->Apply(QmThreeRuns);

} // namespace

int main(int argc, char** argv)
{
    // The benchmarks create widgets, which need a QApplication rather than a plain core
    // application.
    return RunBenchBooks<QApplication>(argc, argv);
}
