// Postings and the cost thread work on the rows of one product at the same
// moments, many times over, on both engines: two stations save, save again
// and remove documents of 鸡肉 that stand a year back and today (receipts,
// take-outs, transfers, counts typed again, sales), while the cost thread
// costs every one of them as it commits, restating the documents' lines
// the postings write. No save, and no cost run, ever waits for the other
// until a time-out cancels it; the stock the documents say is on hand at the
// end, and every cost is worked out.
#include "StockKitchenBook.h"
#include "StockTestRows.h"
#include "qmClock.h"
#include "qmCostCalcTaskThread.h"
#include "qmSession.h"
#include "qmStockDocService.h"
#include "qmStockService.h"

#include <QRandomGenerator>
#include <atomic>
#include <mutex>
#include <thread>

namespace {

using BookStatements::exec;
using BookStatements::s;
using BookStatements::scalar;

// A statement that waits this long is taken for one that would wait for
// ever: far above what any statement here takes, far below a station's
// time-out.
constexpr int kRaceStatementSeconds = 8;

TqmDatabaseInfo g_raceBook;
TqmDatabaseInfo raceBook()
{
    return g_raceBook;
}

} // namespace

class StockCostBesidePostingsTest : public StockKitchenBook {
protected:
    void SetUp() override
    {
        StockKitchenBook::SetUp();
        if (IsSkipped())
            return;
        // Every session of the test, the cost thread's among them, gives up
        // a statement long before a station would.
        g_raceBook = book().info();
        g_raceBook.CommandTimeout = kRaceStatementSeconds;
        TqmSession::SetDefaultDatabaseInfoSource(raceBook);
        TqmSession::FreeAllSession();
        AddChickenAndBeer();
    }

    // What every server connection of the book is doing: for a failure's
    // message when a statement waited too long (PostgreSQL).
    std::string whoWaits()
    {
        if (engine() != TestEngine::PostgreSQL)
            return {};
        QStringList lines;
        try {
            auto other = TqmSession::NewSession(book().info());
            other->ForEachRow(
                "SELECT pid, state, COALESCE(wait_event_type, ''), COALESCE(wait_event, ''),"
                " LEFT(query, 300) FROM pg_stat_activity WHERE datname = current_database()"
                " AND pid <> pg_backend_pid()",
                TqmParameters(), [&](const QVariantList& v) {
                    lines << QStringLiteral("%1 %2 %3/%4: %5")
                                 .arg(v[0].toString(), v[1].toString(), v[2].toString(),
                                      v[3].toString(), v[4].toString());
                });
        } catch (const std::exception& e) {
            lines << QString::fromUtf8(e.what());
        }
        return lines.join('\n').toStdString();
    }

    QString receipt(const QString& room, const QDate& day, double jin)
    {
        return save(
            &TReceiveService::GetReceiveByID, &TReceiveService::GetReceiveLinesByID,
            &TReceiveService::SaveReceive, "RECEIVE", "ReceiveID",
            {{"DocNo", number("CG")}, {"DocDate", QDateTime(day, QTime(0, 0))}, {"StockID", room}},
            {{"M1", "M1J", jin}});
    }
    // A take-out, or (id given) the same typed again with other figures.
    QString takeOut(const QString& room, const QDate& day, double liang,
                    const QString& id = QString())
    {
        return save(&TStockTakeService::GetStockTakeByID, &TStockTakeService::GetStockTakeLinesByID,
                    &TStockTakeService::SaveStockTake, "TAKE", "TakeID",
                    {{"DocNo", id.isEmpty() ? number("LL") : takeNumbers.value(id)},
                     {"DocDate", QDateTime(day, QTime(0, 0))},
                     {"StockID", room}},
                    {{"M1", "M1L", liang}, {"M1", "M1J", 0.5}}, id);
    }
    QString transfer(const QDate& day, double jin)
    {
        return save(&TStockTransferService::GetStockTransferByID,
                    &TStockTransferService::GetStockTransferLinesByID,
                    &TStockTransferService::SaveStockTransfer, "TRANSFER", "TransferID",
                    {{"DocNo", number("DB")},
                     {"DocDate", QDateTime(day, QTime(0, 0))},
                     {"StockFromID", "K"},
                     {"StockToID", "C"}},
                    {{"M1", "M1J", jin}});
    }
    // A count of the kitchen, or (id given) the same counted again.
    QString count(const QDate& day, double jin, const QString& id = QString())
    {
        return save(
            &TStockCheckService::GetStockCheckByID, &TStockCheckService::GetStockCheckLinesByID,
            [](TqmDataSet* h, TqmDataSet* l, const QString& type, const TStockDocKept* kept) {
                return TStockCheckService::SaveStockCheck(h, l, type, kept);
            },
            "CHECK", "CheckID",
            {{"DocNo", id.isEmpty() ? number("PD") : checkNumbers.value(id)},
             {"DocDate", QDateTime(day, QTime(0, 0))},
             {"StockID", "K"}},
            {{"M1", "M1J", jin}}, id);
    }
    // A sale of the bar, its dish ordered a moment ago.
    static void sale(const QString& id, double liang)
    {
        TBillLineFlow f;
        f.EntryID = id;
        f.EntryLineID = id + "-1";
        f.EntryTypeID = "DINING_BILL";
        f.DocDate = TqmClock::Now();
        f.DocNo = id;
        f.ProductID = "M1";
        f.UnitID = "M1L";
        f.UnitPrice = TqmCurrency::FromDouble(18);
        f.UnitQty = -liang;
        f.StockID = "C";
        f.InOutFlag = true;
        f.OrderedAt = TqmClock::Now().addSecs(-120);
        TStockService::PostBillLileFlows(id, "DINING_BILL", {f});
    }

    QString number(const char* prefix)
    {
        std::lock_guard lock(m_numbersLock);
        return QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(++m_numbers);
    }

    QHash<QString, QString> takeNumbers;
    QHash<QString, QString> checkNumbers;
    std::mutex m_numbersLock;
    int m_numbers = 0;
};

// Rounds of a back office and a bar saving 鸡肉 at once, the cost thread
// costing each commit: every save and every cost run ends on its own.
TEST_P(StockCostBesidePostingsTest, SavesAndTheCostThreadNeverWaitForEachOtherToATimeOut)
{
    const QDate today = QDate(2026, 12, 28);
    TqmClock::SetFixedNow(QDateTime(today.addDays(-400), QTime(9, 0)));
    receipt("K", today.addDays(-400), 40);
    const QString counted = count(today.addDays(-200), 30);
    checkNumbers.insert(counted, scalar("SELECT DocNo FROM StockCheck WHERE CheckID = :C",
                                        TqmParameters().Add("C", counted))
                                     .toString());
    TqmClock::SetFixedNow(QDateTime(today, QTime(9, 0)));
    TqmAppEnv::getAppEnv()->IsAutoCalcCost = true;
    TCostCalcTaskThread::Start(std::chrono::hours(1)); // woken by each commit

    std::atomic<bool> stop{false};
    std::atomic<int> sales{0};
    std::mutex failuresLock;
    QStringList failures;
    const auto failed = [&](const char* what, const std::exception& e) {
        std::lock_guard lock(failuresLock);
        failures << QStringLiteral("%1: %2\n%3")
                        .arg(QLatin1String(what), QString::fromUtf8(e.what()),
                             QString::fromStdString(whoWaits()));
    };
    // The bar sells 鸡肉 one dish after another.
    std::thread bar([&] {
        while (!stop.load()) {
            try {
                sale(QStringLiteral("XS%1").arg(sales.fetch_add(1) + 1), 3);
            } catch (const std::exception& e) {
                failed("a sale", e);
            }
        }
        TqmSession::FreeCurrentThreadSession();
    });
    // The back office: documents a year back and today, saved again and
    // removed, each commit waking the cost thread.
    QRandomGenerator rnd(20261228);
    QStringList takes;
    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
        try {
            receipt(round % 2 ? "K" : "C", today.addDays(-int(rnd.bounded(365))), 2.5);
            const QString take = takeOut("K", today.addDays(-int(rnd.bounded(200))), 7);
            takes << take;
            takeNumbers.insert(take, scalar("SELECT DocNo FROM StockTake WHERE TakeID = :T",
                                            TqmParameters().Add("T", take))
                                         .toString());
            transfer(today.addDays(-int(rnd.bounded(30))), 1.5);
            // Typed again: its lines are rewritten while the cost thread
            // restates them.
            takeOut("K", today.addDays(-int(rnd.bounded(200))), 4 + round % 3, takes.first());
            count(today.addDays(-200), 30 + round % 4 * 0.5, counted);
            if (takes.size() > 3) {
                const QString gone = takes.takeLast();
                TqmInTransaction(s(), [&] {
                    TStockService::DeleteBillLileFlows(gone, "TAKE");
                    exec("DELETE FROM StockTakeLine WHERE TakeID = :T",
                         TqmParameters().Add("T", gone));
                    exec("DELETE FROM StockTake WHERE TakeID = :T", TqmParameters().Add("T", gone));
                });
            }
        } catch (const std::exception& e) {
            failed("a document of the back office", e);
        }
    }
    stop = true;
    bar.join();
    EXPECT_TRUE(failures.isEmpty()) << failures.join("\n\n").toStdString();
    EXPECT_GT(sales.load(), 0);

    // The cost thread works off what the saves queued, no step of it cut
    // short by a time-out (a failed run leaves its tasks queued).
    TCostCalcTaskThread* costs = TCostCalcTaskThread::GetTask();
    ASSERT_NE(costs, nullptr);
    const auto settled = [&] {
        if (costs->IsCalcing() || TStockService::AnyCostAwaited()) {
            costs->NotifyCalc();
            return false;
        }
        return true;
    };
    for (int i = 0; i < 600 && !settled(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(TStockService::AnyCostAwaited()) << "costs left waiting:\n" << whoWaits();
    TCostCalcTaskThread::Stop();
    const QStringList amiss = StockTestRows::KeptAveragesAmiss(*TqmSession::GetSession());
    EXPECT_TRUE(amiss.isEmpty()) << "kept averages:\n" << amiss.join('\n').toStdString();

    // The rooms hold what their rows move.
    for (const char* room : {"K", "C"})
        EXPECT_NEAR(TStockService::GetInventoryItemQuantityByID(room, "M1") *
                        TStockService::GetProductFactor("M1"),
                    TStockService::GetLastBalStockQty(
                        "M1", room, QDateTime(QDate(2040, 1, 1), QTime(0, 0)), 0, QString(), 0),
                    1e-6)
            << room;
}

// Two postings that share sums each wait for the other's rows only if they
// take them in opposite orders; the server cuts such a ring short only
// after a wait, and a cost step's retries or a station's time-out meet it
// first under load. So the order itself is checked, whatever the timing:
// documents of two goods in two rooms and on several days, typed, typed
// again and removed, lines listed against the order of their goods, each
// write every statement makes to the period sums logged by the server as
// it takes the row. Within a statement the rows come in the order of their
// key, in every posting.
TEST_P(StockCostBesidePostingsTest, EveryPostingTakesThePeriodSumsInTheOrderOfTheirKey)
{
    if (engine() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "an SQLite book has one writer at a time and no row locks";
    for (const char* sql :
         {"CREATE TABLE SumWrite (Seq BIGSERIAL PRIMARY KEY, Tx BIGINT, Stmt TIMESTAMPTZ,"
          " ProductID VARCHAR(32), StockID VARCHAR(32), FromDay TIMESTAMP, ToDay TIMESTAMP)",
          "CREATE FUNCTION LogSumWrite() RETURNS trigger AS $$ BEGIN"
          " INSERT INTO SumWrite (Tx, Stmt, ProductID, StockID, FromDay, ToDay) VALUES"
          " (txid_current(), statement_timestamp(), NEW.ProductID, NEW.StockID, NEW.FromDay,"
          " NEW.ToDay); RETURN NEW; END $$ LANGUAGE plpgsql",
          "CREATE TRIGGER SumWritten BEFORE INSERT OR UPDATE ON StockPeriodMove"
          " FOR EACH ROW EXECUTE FUNCTION LogSumWrite()"})
        exec(QString::fromLatin1(sql));
    const auto two = [](double beer, double chicken) {
        return QList<std::tuple<QString, QString, double>>{{"M2", "M2X", beer},
                                                           {"M1", "M1J", chicken}};
    };
    const QDate today(2026, 12, 28);
    TqmClock::SetFixedNow(QDateTime(today, QTime(9, 0)));
    QStringList receipts;
    for (int i = 0; i < 6; ++i) {
        const QDate day = today.addDays(-40 * i - i % 2);
        receipts << save(&TReceiveService::GetReceiveByID, &TReceiveService::GetReceiveLinesByID,
                         &TReceiveService::SaveReceive, "RECEIVE", "ReceiveID",
                         {{"DocNo", number("CG")},
                          {"DocDate", QDateTime(day, QTime(0, 0))},
                          {"StockID", i % 2 ? "C" : "K"}},
                         two(2 + i, 3.5 + i));
        save(&TStockTransferService::GetStockTransferByID,
             &TStockTransferService::GetStockTransferLinesByID,
             &TStockTransferService::SaveStockTransfer, "TRANSFER", "TransferID",
             {{"DocNo", number("DB")},
              {"DocDate", QDateTime(day.addDays(3), QTime(0, 0))},
              {"StockFromID", "K"},
              {"StockToID", "C"}},
             two(1, 0.5 + i));
    }
    // Typed again on another day, and removed.
    const QString again = receipts.takeFirst();
    save(&TReceiveService::GetReceiveByID, &TReceiveService::GetReceiveLinesByID,
         &TReceiveService::SaveReceive, "RECEIVE", "ReceiveID",
         {{"DocDate", QDateTime(today.addDays(-300), QTime(0, 0))}}, two(9, 1), again);
    TqmInTransaction(s(),
                     [&] { TStockService::DeleteBillLileFlows(receipts.takeLast(), "RECEIVE"); });
    sale("XS1", 3);

    const qlonglong written = scalar("SELECT COUNT(*) FROM SumWrite").toLongLong();
    ASSERT_GT(written, 100) << "the postings wrote too few sums to tell their order";
    const QVariant outOfOrder = scalar(
        "SELECT MIN(Seq) FROM (SELECT Seq, ProductID, StockID, FromDay, ToDay,"
        " LAG(ProductID) OVER W AS P, LAG(StockID) OVER W AS S, LAG(FromDay) OVER W AS F,"
        " LAG(ToDay) OVER W AS T FROM SumWrite WINDOW W AS (PARTITION BY Tx, Stmt ORDER BY Seq))"
        " X WHERE P IS NOT NULL AND (ProductID, StockID, FromDay, ToDay) < (P, S, F, T)");
    EXPECT_TRUE(outOfOrder.isNull())
        << "a statement took a sum after one of a higher key, at write " << outOfOrder.toLongLong()
        << " of " << written;
}

QM_INSTANTIATE_BOOK_TESTS(StockCostBesidePostingsTest);
