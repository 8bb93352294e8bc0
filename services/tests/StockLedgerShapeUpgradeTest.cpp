// Books of earlier versions, with postings in them, upgraded to the ledger
// that keeps no running balance in its rows: every count's difference and
// book quantity, each row's balance as every reader reads it, the period
// sums and the stock on hand say what the documents say, whatever walks the
// old book still owed, on both engines, and the upgrade leaves what working
// the quantities out afresh (TStockService::RebuildLedgerQuantities) leaves.
#include "ServerBooksTest.h"
#include "StockTestRows.h"
#include "qmBookGuard.h"
#include "qmDataBaseService.h"
#include "qmStockService.h"

#include <QStringList>
#include <functional>
#include <map>
#include <tuple>

namespace {

QDateTime dayOf(int d)
{
    return QDateTime(QDate(2026, 2, d), QTime(0, 0));
}

// The tables the quantities live in, as text, in one order: what two books
// hold alike reads alike.
QStringList quantities(TqmSession& book)
{
    QStringList out;
    const auto add = [&](const QString& sql) {
        auto ds = book.ExecQuery(sql);
        for (ds->First(); !ds->Eof(); ds->Next()) {
            QStringList cells;
            for (int c = 0; c < ds->FieldCount(); ++c) {
                const QVariant v = ds->Value(c);
                cells << (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float
                              ? QString::number(RoundToEx(v.toDouble(), -6))
                              : VarToString(v));
            }
            out << cells.join('|');
        }
    };
    add("SELECT LineFlowID, Qty, UnitQty, InOutFlag FROM BillLineFlow ORDER BY LineFlowID");
    add("SELECT CheckLineID, BookQuantity FROM StockCheckLine ORDER BY CheckLineID");
    add("SELECT ProductID, StockID, FromDay, ToDay, ParentToDay, Moved FROM StockPeriodMove"
        " WHERE Moved <> 0 ORDER BY ProductID, StockID, FromDay, ToDay");
    add("SELECT ProductID, StockID, Quantity FROM InventoryItem ORDER BY ProductID, StockID");
    return out;
}

} // namespace

class StockLedgerShapeUpgradeTest : public OldBookTest {
protected:
    void SetUp() override { SetUpAt(QDateTime(QDate(2026, 3, 1), QTime(12, 0))); }

    // Each row's balance in its room and over every room, as the readers
    // read it, in the ledger's order: "entry@room=room balance/every room".
    static QStringList balances(TqmSession& book)
    {
        auto ds = book.ExecQuery(
            "SELECT F.EntryID, F.StockID, " + TStockService::LedgerBalanceSql("F", "BalStockQty") +
            " AS BS, " + TStockService::LedgerBalanceSql("F", "BalQty") +
            " AS B FROM BillLineFlow F JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
            " ORDER BY F.DocDate, F.DayPhase, E.CostCalcOrder, F.DocNo, F.EntryLineID,"
            " F.LineFlowID");
        QStringList out;
        for (ds->First(); !ds->Eof(); ds->Next())
            out << QStringLiteral("%1@%2=%3/%4")
                       .arg(ds->AsString("EntryID"), ds->AsString("StockID"))
                       .arg(RoundToEx(ds->AsFloat("BS"), -6))
                       .arg(RoundToEx(ds->AsFloat("B"), -6));
        return out;
    }

    static double onHand(TqmSession& book, const QString& room)
    {
        return VarToDouble(book.ExecQueryScale(
            "SELECT Quantity FROM InventoryItem WHERE ProductID = 'P1' AND StockID = :S",
            TqmParameters().Add("S", room)));
    }

    // Runs the program's own work on the book (name) as its default book.
    void onBook(const QString& name, const std::function<void()>& work)
    {
        static TqmDatabaseInfo upgraded;
        static TqmDatabaseInfo saved;
        upgraded = bookInfo(name);
        saved = TqmSession::DefaultDatabaseInfo();
        TqmSession::FreeCurrentThreadSession();
        TqmSession::SetDefaultDatabaseInfoSource([] { return upgraded; });
        work();
        TqmSession::FreeCurrentThreadSession();
        TqmSession::SetDefaultDatabaseInfoSource([] { return saved; });
    }

    // The quantities worked out afresh on the book by the program itself.
    QStringList rebuiltOn(const QString& name)
    {
        QStringList out;
        onBook(name, [&] {
            EXPECT_TRUE(TStockService::RebuildLedgerQuantities());
            out = quantities(*TqmSession::GetSession());
        });
        return out;
    }
};

// A book whose last postings still owed their walks (a receipt dated back,
// its day marked to be walked, the rows after it and the counts ahead of it
// not yet told): upgraded, each count's difference is what it counted less
// what the movements before it leave, its lines' book quantities follow,
// and the rooms hold what their rows add up to.
TEST_P(StockLedgerShapeUpgradeTest, WalksABookStillOwedAreWholeAfterTheUpgrade)
{
    const QString name = dbName("owed");
    TqmSession& book = newBookBefore("V5.0.2015.07.25", name);
    ASSERT_EQ(TqmSchema::BookVersion(book), "V5.0.2015.07.24");
    book.Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('A', '01', '主仓'),"
                 " ('B', '02', '厨房')");
    book.Execute("INSERT INTO Product (ProductID, Code, Name, DefaultUnitID, MinUnitID,"
                 " IsStockControl) VALUES ('P1', '01', '鸡肉', 'P1U', 'P1U', 1)");
    book.Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault) VALUES"
                 " ('P1U', 'P1', '两', 1, 1, 1), ('P1X', 'P1', '斤', 10, 0, 0)");
    // Two counts of room A: the first found 9 两, the second 5 两 and 0.4
    // 斤 on two lines; their rows and books as the walks had left them
    // before the receipt and the take-out dated back came.
    book.Execute("INSERT INTO StockCheck (CheckID, DocNo, DocDate, StockID, EntryTypeID)"
                 " VALUES ('K1', 'PD1', :D3, 'A', 'CHECK'), ('K2', 'PD2', :D5, 'A', 'CHECK')",
                 TqmParameters().Add("D3", dayOf(3)).Add("D5", dayOf(5)));
    book.Execute("INSERT INTO StockCheckLine (CheckLineID, CheckID, ProductID, UnitID, Quantity,"
                 " BookQuantity, StockID) VALUES ('K1L', 'K1', 'P1', 'P1U', 9, 12, 'A'),"
                 " ('K2L1', 'K2', 'P1', 'P1U', 5, 9, 'A'), ('K2L2', 'K2', 'P1', 'P1X', 0.4, 0,"
                 " 'A')");
    book.Execute(
        "INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryLineID, EntryTypeID, DocNo, DocDate,"
        " DayPhase, StockID, ProductID, UnitID, UnitQty, Qty, InOutFlag, BalQty, BalStockQty)"
        " VALUES ('F1', 'R1', 'R1L', 'RECEIVE', 'CG1', :D1, 0, 'A', 'P1', 'P1X', 1.2, 12, 0, 12,"
        " 12),"
        " ('F2', 'T1', 'T1L', 'TAKE', 'LL1', :D2, 0, 'A', 'P1', 'P1U', -2.5, -2.5, 1, 12, 12),"
        " ('F3', 'K1', 'K1L', 'CHECK', 'PD1', :D3, 1, 'A', 'P1', 'P1U', -3, -3, 1, 9, 9),"
        " ('F4', 'R2', 'R2L', 'RECEIVE', 'CG2', :D4, 0, 'B', 'P1', 'P1X', 0.15, 1.5, 0, 10.5,"
        " 1.5),"
        " ('F5', 'K2', 'K2L1', 'CHECK', 'PD2', :D5, 1, 'A', 'P1', 'P1U', 0, 0, 1, 10.5, 9),"
        " ('F6', 'K2', 'K2L2', 'CHECK', 'PD2', :D5, 1, 'A', 'P1', 'P1X', 0, 0, 1, 10.5, 9),"
        " ('F7', 'T2', 'T2L', 'TAKE', 'LL2', :D6, 0, 'A', 'P1', 'P1U', -1.5, -1.5, 1, 9, 7.5)",
        TqmParameters()
            .Add("D1", dayOf(1))
            .Add("D2", dayOf(2))
            .Add("D3", dayOf(3))
            .Add("D4", dayOf(4))
            .Add("D5", dayOf(5))
            .Add("D6", dayOf(6)));
    book.Execute("INSERT INTO StockWalk (WalkID, ProductID, DocDate, DayPhase, EntryCalcOrder,"
                 " DocNo) VALUES ('W1', 'P1', :D2, 0, 70, 'LL1')",
                 TqmParameters().Add("D2", dayOf(2)));
    book.Execute("INSERT INTO InventoryItem (StockID, ProductID, Quantity, Price) VALUES"
                 " ('A', 'P1', 7.5, 0), ('B', 'P1', 0, 0)");

    TqmSchema::Upgrade(book);
    EXPECT_EQ(TqmSchema::BookVersion(book), TqmSchema::ProgramVersion());
    // 12 received, 2.5 taken: the first count found 9, 0.5 short; the second
    // found 9 again; 1.5 taken after it.
    const auto qtyOf = [&](const char* row) {
        return VarToDouble(book.ExecQueryScale("SELECT Qty FROM BillLineFlow WHERE LineFlowID = :F",
                                               TqmParameters().Add("F", row)));
    };
    const auto bookOf = [&](const char* line) {
        return VarToDouble(
            book.ExecQueryScale("SELECT BookQuantity FROM StockCheckLine WHERE CheckLineID = :L",
                                TqmParameters().Add("L", line)));
    };
    EXPECT_DOUBLE_EQ(qtyOf("F3"), -0.5);
    EXPECT_DOUBLE_EQ(bookOf("K1L"), 9.5);
    EXPECT_DOUBLE_EQ(qtyOf("F5"), 0);
    EXPECT_DOUBLE_EQ(qtyOf("F6"), 0);
    EXPECT_DOUBLE_EQ(bookOf("K2L1"), 9);
    EXPECT_DOUBLE_EQ(bookOf("K2L2"), 0);
    EXPECT_DOUBLE_EQ(onHand(book, "A"), 7.5);
    EXPECT_DOUBLE_EQ(onHand(book, "B"), 1.5);
    EXPECT_EQ(balances(book),
              (QStringList{"R1@A=12/12", "T1@A=9.5/9.5", "K1@A=9/9", "R2@B=1.5/10.5", "K2@A=9/10.5",
                           "K2@A=9/10.5", "T2@A=7.5/9"}));
    // Nothing is left to walk; the old marks went with their tables.
    EXPECT_ANY_THROW(book.ExecQueryScale("SELECT COUNT(*) FROM StockWalk"));
    // The program itself works out the same.
    const QStringList upgraded = quantities(book);
    EXPECT_EQ(rebuiltOn(name), upgraded);
}

// A book from before the postings kept their running quantities (every
// posting then waited for a cost run, and a count sorted before the other
// kinds of its day), upgraded: every row reads its running quantities in the
// new order of its day, the rooms their stock, and the products with a count
// are to be costed from their first count on.
TEST_P(StockLedgerShapeUpgradeTest, ABookWhosePostingsWaitedForACostRun)
{
    const QString name = dbName("waited");
    TqmSession& book = newBookBefore("V5.0.2015.07.15", name);
    ASSERT_EQ(TqmSchema::BookVersion(book), "V5.0.2015.07.14");
    book.Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('A', '01', '主仓'),"
                 " ('B', '02', '厨房')");
    book.Execute("INSERT INTO Product (ProductID, Code, Name, DefaultUnitID, MinUnitID,"
                 " IsStockControl) VALUES ('P1', '01', '鸡肉', 'P1U', 'P1U', 1)");
    book.Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault) VALUES"
                 " ('P1U', 'P1', '斤', 1, 1, 1)");
    book.Execute(
        "INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryLineID, EntryTypeID, DocNo, DocDate,"
        " StockID, ProductID, UnitID, UnitPrice, UnitQty, Price, Qty, InOutFlag) VALUES"
        " ('F1', 'R1', 'R1L', 'RECEIVE', 'CG1', :D1, 'A', 'P1', 'P1U', 5, 10, 5, 10, 0),"
        " ('F2', 'K1', 'K1L', 'CHECK', 'AAA', :D2, 'A', 'P1', 'P1U', 0, 1, 0, 1, 0),"
        " ('F3', 'T1', 'T1L', 'TAKE', 'LL1', :D2, 'A', 'P1', 'P1U', 0, -3, 0, -3, 1),"
        " ('F4', 'D1', 'D1L', 'TRANSFER', 'DB1', :D3, 'A', 'P1', 'P1U', 0, -2, 0, -2, 1),"
        " ('F5', 'D1', 'D1L', 'TRANSFER', 'DB1', :D3, 'B', 'P1', 'P1U', 0, 2, 0, 2, 0)",
        TqmParameters().Add("D1", dayOf(1)).Add("D2", dayOf(2)).Add("D3", dayOf(3)));

    TqmSchema::Upgrade(book);
    EXPECT_EQ(TqmSchema::BookVersion(book), TqmSchema::ProgramVersion());
    EXPECT_EQ(balances(book),
              (QStringList{"R1@A=10/10", "T1@A=7/7", "K1@A=8/8", "D1@A=6/6", "D1@B=2/8"}));
    EXPECT_DOUBLE_EQ(onHand(book, "A"), 6);
    EXPECT_DOUBLE_EQ(onHand(book, "B"), 2);
    EXPECT_GE(VarToInt(book.ExecQueryScale("SELECT COUNT(*) FROM CostCalcTask"
                                           " WHERE ProductID = 'P1'")),
              1);
    const QStringList upgraded = quantities(book);
    EXPECT_EQ(rebuiltOn(name), upgraded);
}

namespace {

// Rooms A (主仓) and B (厨房); goods P1 (鸡肉) and P2 (土豆), each in 斤.
void addTwoGoods(TqmSession& book)
{
    book.Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('A', '01', '主仓'),"
                 " ('B', '02', '厨房')");
    book.Execute("INSERT INTO Product (ProductID, Code, Name, DefaultUnitID, MinUnitID,"
                 " IsStockControl) VALUES ('P1', '01', '鸡肉', 'P1U', 'P1U', 1),"
                 " ('P2', '02', '土豆', 'P2U', 'P2U', 1)");
    book.Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault) VALUES"
                 " ('P1U', 'P1', '斤', 1, 1, 1), ('P2U', 'P2', '斤', 1, 1, 1)");
}

// A book filled as postings of an earlier program left it: 鸡肉 received
// into room A, taken out and moved to room B, costed at 11.657142857...
// after its last row; 土豆 received, never costed. The ledger's rows and
// period sums keep the binary remainders of a difference and a sum, room A
// its amount at the unrounded average; room B shows `roomBPrice` beside its
// amount, and room A holds `onHandA` (36.5 as the rows add up).
void fillCostedGoods(TqmSession& book, double roomBPrice, double onHandA)
{
    addTwoGoods(book);
    const double average = 81.6 / 7;
    book.Execute(
        "INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryLineID, EntryTypeID, DocNo, DocDate,"
        " DayPhase, StockID, ProductID, UnitID, UnitQty, Qty, InOutFlag, Price, BalPrice) VALUES"
        " ('F1', 'R1', 'R1L', 'RECEIVE', 'CG1', :D1, 0, 'A', 'P1', 'P1U', 38.5, 38.5, 0, 12, 12),"
        " ('F2', 'T1', 'T1L', 'TAKE', 'LL1', :D2, 0, 'A', 'P1', 'P1U', :NoisyOut, :NoisyOut, 1,"
        " :Avg, :Avg),"
        " ('F3', 'T2', 'T2L', 'TRANSFER', 'DB1', :D2, 0, 'A', 'P1', 'P1U', -0.7, -0.7, 1, :Avg,"
        " :Avg),"
        " ('F4', 'T2', 'T2L', 'TRANSFER', 'DB1', :D2, 0, 'B', 'P1', 'P1U', 0.7, 0.7, 0, :Avg,"
        " :Avg),"
        " ('F5', 'R2', 'R2L', 'RECEIVE', 'CG2', :D2, 0, 'A', 'P2', 'P2U', 5.5, 5.5, 0, 3, 0)",
        TqmParameters()
            .Add("D1", dayOf(1))
            .Add("D2", dayOf(2))
            .Add("Avg", average)
            .Add("NoisyOut", -2.2 - 3e-15 + 0.9));
    book.Execute("INSERT INTO StockPeriodMove (ProductID, StockID, FromDay, ToDay, ParentToDay,"
                 " Moved) VALUES ('P1', 'A', :D2, :D3, :D3, :Noisy)",
                 TqmParameters()
                     .Add("D2", dayOf(2))
                     .Add("D3", dayOf(3))
                     .Add("Noisy", 38.5 - 1.3 - 0.7 - 1e-13));
    book.Execute("INSERT INTO InventoryItem (StockID, ProductID, Quantity, Price, Amount) VALUES"
                 " ('A', 'P1', :OnHand, 11.6571, 425.49), ('B', 'P1', 0.7, :BPrice, 8.16),"
                 " ('A', 'P2', 5.5, 0, 0)",
                 TqmParameters().Add("OnHand", onHandA).Add("BPrice", roomBPrice));
}

// How many quantities of the stock on hand, the ledger and its period sums
// go beyond the book's four decimals.
int beyondFourDecimals(TqmSession& book)
{
    int count = 0;
    for (const char* sql : {"SELECT COUNT(*) FROM InventoryItem"
                            " WHERE Quantity <> ROUND(CAST(Quantity AS NUMERIC), 4)",
                            "SELECT COUNT(*) FROM BillLineFlow WHERE Qty <> ROUND(CAST(Qty AS"
                            " NUMERIC), 4) OR UnitQty <> ROUND(CAST(UnitQty AS NUMERIC), 4)",
                            "SELECT COUNT(*) FROM StockPeriodMove"
                            " WHERE Moved <> ROUND(CAST(Moved AS NUMERIC), 4)"})
        count += book.ExecQueryScale(sql).toInt();
    return count;
}

// The goods of fillCostedGoods upgraded: each room holds its quantity to
// four decimals, at the average of the product's last ledger row to four
// decimals as its cost price, and its amount at that cost price to the
// cent; goods never costed have neither; every quantity of the ledger has
// the book's four decimals.
void expectCostedGoodsRounded(TqmSession& book)
{
    EXPECT_EQ(TqmSchema::BookVersion(book), TqmSchema::ProgramVersion());
    EXPECT_EQ(beyondFourDecimals(book), 0);
    // Each product keeps the average of its last row.
    EXPECT_EQ(StockTestRows::KeptAveragesAmiss(book), QStringList());
    EXPECT_DOUBLE_EQ(VarToDouble(book.ExecQueryScale(
                         "SELECT BalPrice FROM StockAverage WHERE ProductID = 'P1'")),
                     81.6 / 7);
    const auto room = [&](const char* product, const char* stock) {
        TqmDataSetPtr row =
            book.ExecQuery("SELECT Quantity, Price, Amount FROM InventoryItem WHERE ProductID = :P"
                           " AND StockID = :S",
                           TqmParameters().Add("P", product).Add("S", stock));
        return std::tuple{row->AsFloat("Quantity"), row->AsFloat("Price"), row->AsFloat("Amount")};
    };
    // 36.5 at 11.6571 is 425.48 (at the unrounded average it was 425.49).
    EXPECT_EQ(room("P1", "A"), std::make_tuple(36.5, 11.6571, 425.48));
    EXPECT_EQ(room("P1", "B"), std::make_tuple(0.7, 11.6571, 8.16));
    EXPECT_EQ(room("P2", "A"), std::make_tuple(5.5, 0.0, 0.0));
    EXPECT_EQ(
        VarToDouble(book.ExecQueryScale("SELECT Qty FROM BillLineFlow WHERE LineFlowID = 'F2'")),
        -1.3);
    EXPECT_EQ(VarToDouble(book.ExecQueryScale("SELECT Moved FROM StockPeriodMove")), 36.5);
}

} // namespace

// A book whose stock on hand the postings left with the binary remainder of
// their sums (SQLite) and, in a room a posting added, no cost price beside
// its amount: upgraded, its goods are rounded and valued as above.
TEST_P(StockLedgerShapeUpgradeTest, TheStockOnHandKeepsFourDecimalsAndItsCostPrice)
{
    const QString name = dbName("onhand");
    TqmSession& book = newBookBefore("V5.0.2015.07.27", name);
    ASSERT_LT(TqmSchema::VersionNumber(TqmSchema::BookVersion(book)),
              TqmSchema::VersionNumber("V5.0.2015.07.27"));
    fillCostedGoods(book, 0, 38.5 - 1.3 - 0.7 + 1e-14);
    ASSERT_EQ(beyondFourDecimals(book), engine() == TestEngine::SQLite ? 3 : 2);

    TqmSchema::Upgrade(book);
    expectCostedGoodsRounded(book);
}

// A book of the version whose program kept the stock on hand to four
// decimals and priced every room, but left the ledger's differences and
// period sums with their binary remainders and valued each room at the
// unrounded average: upgraded, its ledger is rounded and each room's amount
// is its quantity at the cost price it shows.
TEST_P(StockLedgerShapeUpgradeTest, ABookOfTheRoundedStockOnHandRoundsItsLedgerAndAmounts)
{
    const QString name = dbName("ledger4");
    TqmSession& book = newBookBefore("V5.0.2015.07.30", name);
    ASSERT_EQ(TqmSchema::BookVersion(book), "V5.0.2015.07.29");
    {
        const TqmSchemaWork work(book);
        fillCostedGoods(book, 11.6571, 36.5);
    }
    ASSERT_EQ(beyondFourDecimals(book), 2);

    TqmSchema::Upgrade(book);
    expectCostedGoodsRounded(book);
}

// A book of the period sums kept in the order they were first written (two
// goods, two rooms, days of two years and of several months), upgraded to
// the sums kept in the order of their periods: every sum, balance and room
// reads as before, and the program's postings afterwards add to the sums a
// new day, month and year as well as those there are, as working the
// quantities out afresh does.
TEST_P(StockLedgerShapeUpgradeTest, ThePeriodSumsKeptByPeriodAreTheSumsTheBookHad)
{
    const QString name = dbName("periods");
    TqmSession& book = newBookBefore("V5.0.2015.07.32", name);
    ASSERT_EQ(TqmSchema::BookVersion(book), "V5.0.2015.07.31");
    struct Row {
        const char* id;
        const char* product;
        const char* room;
        QDate day;
        double qty;
    };
    const std::vector<Row> rows = {
        {"F1", "P1", "A", QDate(2025, 12, 30), 12.5}, {"F2", "P2", "A", QDate(2025, 12, 30), 4},
        {"F3", "P1", "B", QDate(2025, 12, 31), 3},    {"F4", "P1", "A", QDate(2026, 1, 15), -2.25},
        {"F5", "P2", "B", QDate(2026, 1, 15), 7},     {"F6", "P1", "A", QDate(2026, 2, 3), -1.5},
        {"F7", "P1", "B", QDate(2026, 2, 3), -0.75},  {"F8", "P2", "A", QDate(2026, 2, 27), -1}};
    {
        const TqmSchemaWork work(book);
        addTwoGoods(book);
        // The sums of each row's day, month and year, in its room and over
        // every room; each period's bounds as the book's notes give them.
        std::map<std::tuple<QString, QString, QDate, QDate>, std::pair<QDate, double>> sums;
        std::map<std::pair<QString, QString>, double> rooms;
        for (const Row& r : rows) {
            book.Execute(
                "INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryLineID, EntryTypeID, DocNo,"
                " DocDate, DayPhase, StockID, ProductID, UnitID, UnitQty, Qty, InOutFlag) VALUES"
                " (:F, :F, :F, 'RECEIVE', :F, :D, 0, :S, :P, :U, :Q, :Q, :O)",
                TqmParameters()
                    .Add("F", r.id)
                    .Add("D", QDateTime(r.day, QTime(0, 0)))
                    .Add("S", r.room)
                    .Add("P", r.product)
                    .Add("U", QString(r.product) + "U")
                    .Add("Q", r.qty)
                    .Add("O", r.qty < 0 ? 1 : 0));
            const QDate month(r.day.year(), r.day.month(), 1);
            const QDate year(r.day.year(), 1, 1);
            for (const QString& room : {QString(r.room), QString()}) {
                for (const auto& [from, to, parent] :
                     {std::tuple{r.day, r.day.addDays(1), month.addMonths(1)},
                      std::tuple{month, month.addMonths(1), year.addYears(1)},
                      std::tuple{year, year.addYears(1), QDate(9999, 12, 31)}}) {
                    auto& sum = sums[{r.product, room, from, to}];
                    sum.first = parent;
                    sum.second += r.qty;
                }
            }
            rooms[{r.product, r.room}] += r.qty;
        }
        for (const auto& [key, sum] : sums)
            book.Execute("INSERT INTO StockPeriodMove (ProductID, StockID, FromDay, ToDay,"
                         " ParentToDay, Moved) VALUES (:P, :S, :F, :T, :U, :M)",
                         TqmParameters()
                             .Add("P", std::get<0>(key))
                             .Add("S", std::get<1>(key))
                             .Add("F", QDateTime(std::get<2>(key), QTime(0, 0)))
                             .Add("T", QDateTime(std::get<3>(key), QTime(0, 0)))
                             .Add("U", QDateTime(sum.first, QTime(0, 0)))
                             .Add("M", sum.second));
        for (const auto& [room, quantity] : rooms)
            book.Execute(
                "INSERT INTO InventoryItem (StockID, ProductID, Quantity, Price) VALUES"
                " (:S, :P, :Q, 0)",
                TqmParameters().Add("S", room.second).Add("P", room.first).Add("Q", quantity));
    }
    const QStringList before = quantities(book);
    const QStringList balancesBefore = balances(book);
    ASSERT_EQ(balancesBefore.size(), int(rows.size()));

    TqmSchema::Upgrade(book);
    EXPECT_EQ(TqmSchema::BookVersion(book), TqmSchema::ProgramVersion());
    EXPECT_EQ(quantities(book), before);
    EXPECT_EQ(balances(book), balancesBefore);
    EXPECT_EQ(rebuiltOn(name), before);

    // Postings after the upgrade: into a day, a month and a year the sums
    // hold, a day of a month they hold, a new month and a new year.
    onBook(name, [&] {
        int n = 0;
        for (const auto& [day, room, qty] :
             {std::tuple{QDate(2026, 1, 15), "A", 2.5}, std::tuple{QDate(2026, 2, 20), "B", 1.25},
              std::tuple{QDate(2026, 3, 1), "A", -0.5}, std::tuple{QDate(2025, 12, 30), "B", 6.0},
              std::tuple{QDate(2024, 6, 1), "A", 9.0}}) {
            const QString id = QStringLiteral("R%1").arg(++n);
            QList<TBillLineFlow> flows;
            for (const char* product : {"P1", "P2"}) {
                TBillLineFlow f;
                f.EntryID = id;
                f.EntryLineID = id + product;
                f.EntryTypeID = "RECEIVE";
                f.DocDate = QDateTime(day, QTime(0, 0));
                f.DocNo = id;
                f.ProductID = product;
                f.UnitID = QString(product) + "U";
                f.UnitPrice = TqmCurrency::FromDouble(3);
                f.UnitQty = qty;
                f.StockID = room;
                f.InOutFlag = qty < 0;
                flows << f;
            }
            EXPECT_TRUE(TStockService::PostBillLileFlows(id, "RECEIVE", flows));
        }
    });
    const QStringList posted = quantities(book);
    EXPECT_GT(posted.size(), before.size());
    EXPECT_EQ(rebuiltOn(name), posted);
}

QM_INSTANTIATE_BOOK_TESTS(StockLedgerShapeUpgradeTest);
