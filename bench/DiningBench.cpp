// What the order save costs: an order of 10 dish lines, one of them a set
// meal with 2 side dishes, placed on an open bill the way the order windows
// place it (the transaction begun, the bill's version checked under its
// lock, TDiningService::SaveDiningAddBill writing the bill's new total, the
// lines with their new IDs and the side dishes, and posting the ten dishes
// against their sell-out limits, committed), on a day of 5,000 bill lines
// over 200 limited dishes.
//
// The baseline, timed in the same loop on the same connection, runs the same
// statements raw through QtSql, prepared once (begin and commit as text): begin, the version read,
// the bill's update, the ten line inserts, the two side-dish inserts, the limits locked, the day's
// sales counted, the ten limits updated, commit. Both sides draw their IDs from the same sequence
// blocks.
#include "BenchBook.h"
#include "BenchDishes.h"
#include "qmClock.h"
#include "qmDiningService.h"

#include <QSqlError>
#include <QSqlQuery>
#include <chrono>

namespace {

// Spread evenly, the day's 5,000 lines give each dish 25 lines, since 5000 / 200 = 25.
constexpr int kDishes = 200;
constexpr int kLinesOfTheDay = 5000;
// Sets the number of marks in the raw limit statements too. The bill totals multiply the price by
// a literal 10, so the two have to change together.
constexpr int kLinesPerOrder = 10;
constexpr int kSideDishes = 2;
// The evening of the day whose limits start at 10:00 and whose lines start at 11:00, so a new
// order falls after all of them and inside the same day.
const QDateTime kNow(QDate(2026, 12, 13), QTime(19, 0));
const QString kBillID = QStringLiteral("B1");

// Wraps round the dishes, so an ever growing number stays valid: dish(205) is dish(5). Ten numbers
// in a row are ten different dishes.
QString dish(int i)
{
    return BenchDishID(i % kDishes);
}

// The dishes with one limit each that no order here reaches, the day's lines,
// and the open bill the orders go to.
void fillDay(TqmSession& s)
{
    // One transaction for the whole fill, so the thousands of inserts do not each pay for a
    // commit.
    s.BeginTrans();
    AddLimitedBenchDishes(s, kDishes, QDateTime(kNow.date(), QTime(10, 0)));
    // One line a second from 11:00, the last at 12:23:19. They hang on bill B0, so the open bill
    // B1 starts without lines of its own.
    for (int i = 0; i < kLinesOfTheDay; ++i)
        s.Execute("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, DiningTime,"
                  " Quantity) VALUES (:ID, 'B0', :P, :U, :T, 1)",
                  TqmParameters()
                      .Add("ID", QString("L%1").arg(i))
                      .Add("P", dish(i))
                      .Add("U", dish(i) + "U")
                      .Add("T", QDateTime(kNow.date(), QTime(11, 0)).addSecs(i)));
    // The table and the bill name each other: the table holds the bill's ID here, the bill holds
    // the table's ID below.
    s.Execute("INSERT INTO DiningTable (TableID, Code, Name, DiningStatus, DiningBillID)"
              " VALUES ('T1', 'A01', '一号桌', 'DINING', :B)",
              TqmParameters().Add("B", kBillID));
    s.Execute("INSERT INTO DiningBill (BillID, DocNo, DocDate, TableID, StatusID)"
              " VALUES (:B, 'XS202612130001', :D, 'T1', 'BILL_STATUS')",
              TqmParameters().Add("B", kBillID).Add("D", kNow));
    s.CommitTrans();
}

// Raw units are ten-thousandths, so this is 18.80, and an order of ten adds 188.00 to the bill.
const TqmCurrency kPrice = TqmCurrency::FromRaw(188000);

// ---- the order through the service

struct ServiceOrder {
    TqmDataSetPtr bill, lines, sides;
    // The bill's version as it was when the bill was read. The save compares it with the stored
    // one before it writes.
    QByteArray kept;
};

// Does the order window's part, outside the timed stretch. It has to run again for each order,
// because the orders of both sides change the bill's amounts and an older reading would carry old
// totals.
ServiceOrder prepareServiceOrder(int first)
{
    ServiceOrder o;
    o.bill = TDiningService::GetDiningBillByID(kBillID);
    o.kept = TDiningService::DataVersionBytes(o.bill->Value("DataVersion"));
    o.bill->SetValue("ExpendAmount",
                     QVariant::fromValue(o.bill->AsCurrency("ExpendAmount") + kPrice * 10));
    o.bill->SetValue("PayableAmount",
                     QVariant::fromValue(o.bill->AsCurrency("PayableAmount") + kPrice * 10));
    // The save takes the first row as the set meal, so the set has to start empty and the rows
    // below have to be its only ones.
    o.lines = TDiningService::GetDiningBillLineByID("<>");
    o.sides = TDiningService::GetDiningBillLineAssembleByID("<>");
    for (int i = 0; i < kLinesPerOrder; ++i) {
        const QString p = dish(first + i);
        o.lines->Append();
        o.lines->SetValue("BillID", kBillID);
        o.lines->SetValue("ProductID", p);
        o.lines->SetValue("UnitID", p + "U");
        o.lines->SetValue("StatusID", "JI_QI");
        o.lines->SetValue("DiningTime", kNow);
        o.lines->SetValue("Price", QVariant::fromValue(kPrice));
        // A discount of 10 means full price here: the discounted price below equals the price.
        o.lines->SetValue("Discount", 10.0);
        o.lines->SetValue("DiscountPrice", QVariant::fromValue(kPrice));
        o.lines->SetValue("Quantity", 1.0);
        o.lines->SetValue("Amount", QVariant::fromValue(kPrice));
        o.lines->SetValue("DiningTableID", "T1");
        o.lines->SetValue("OperatorID", "U1");
        // Only the first line is a set meal. No line has an ID yet; that is left to the timed
        // part, as drawing IDs belongs to the cost of the save.
        o.lines->SetValue("IsPackage", i == 0 ? 1 : 0);
    }
    o.lines->Post();
    return o;
}

// The timed side of the service. The datasets in the order are changed on the way, so an order can
// be run only once.
void runServiceOrder(TqmSession& s, ServiceOrder& o)
{
    s.BeginTrans();
    // Stands inside the transaction and ahead of the writes, so the lock it takes holds until the
    // commit and no other order can slip in between the check and the new total.
    TDiningService::CheckDiningBillDataVersion(kBillID, o.kept);
    // The set meal's line gets its ID first, so its side dishes can name it.
    o.lines->First();
    const QString setLine = s.GetEntityNextID("DiningBillLine");
    o.lines->SetValue("BillLineID", setLine);
    o.lines->Post();
    // The side dishes are dishes 0 and 1 in every order, whichever dishes the lines hold.
    for (int k = 0; k < kSideDishes; ++k) {
        o.sides->Append();
        o.sides->SetValue("BillID", kBillID);
        o.sides->SetValue("BillLineID", setLine);
        o.sides->SetValue("ProductID", dish(k));
        o.sides->SetValue("UnitID", dish(k) + "U");
        o.sides->SetValue("Quantity", 1.0);
    }
    o.sides->Post();
    TDiningService::SaveDiningAddBill(o.bill.get(), o.lines.get(), o.sides.get());
    s.CommitTrans();
}

// ---- the same statements, raw

struct RawOrder {
    // Prepares each statement once for the whole run on the session's own connection, so the loop
    // pays only for binding and running. The session has to outlive this object, which keeps a
    // reference to its dialect.
    explicit RawOrder(TqmSession& s)
        : dialect(s.Dialect())
        , tx(s.Database())
        , version(s.Database())
        , bill(s.Database())
        , line(s.Database())
        , side(s.Database())
        , lock(s.Database())
        , sales(s.Database())
        , post(s.Database())
    {
        // Builds the list for an IN clause: marks(3) gives "?,?,?".
        const auto marks = [](int n) { return QStringList(n, QStringLiteral("?")).join(u','); };
        version.prepare(
            QStringLiteral("SELECT T.DataVersion FROM DiningBill T WHERE T.BillID = ?") +
            dialect.RowLockSuffix());
        // The old amounts in the condition let the update match only while the bill still stands
        // as prepare() read it. That is why prepare() goes before every run().
        bill.prepare(
            QStringLiteral("UPDATE DiningBill SET ExpendAmount = ?, PayableAmount = ?"
                           " WHERE BillID = ? AND ExpendAmount = ? AND PayableAmount = ?"));
        line.prepare(QStringLiteral(
            "INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID,"
            " DiningTime, Price, Discount, DiscountPrice, Quantity, Amount, DiningTableID,"
            " OperatorID, IsPackage) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        side.prepare(QStringLiteral("INSERT INTO DiningBillLineAssemble (LineAssembleID, BillID,"
                                    " BillLineID, ProductID, UnitID, Quantity)"
                                    " VALUES (?, ?, ?, ?, ?, ?)"));
        // Sorting by ID makes orders that share dishes lock their limits in the same sequence, so
        // they wait for each other rather than deadlock.
        lock.prepare(QStringLiteral("SELECT O.OutDiningID FROM OutDining O"
                                    " WHERE O.OutDate >= ? AND O.OutDate < ? AND O.IsVoid = 0"
                                    " AND O.ProductID IN (%1) ORDER BY O.OutDiningID")
                         .arg(marks(kLinesPerOrder)) +
                     dialect.RowLockSuffix());
        // Sums what was sold since the limit began, turned into the smallest unit by each line's
        // factor. The two dates come before the IDs in the text and so have to be bound first.
        sales.prepare(
            QStringLiteral("SELECT O.OutDiningID, O.Quantity, U.Factor, P.Name AS ProductName,"
                           " (SELECT SUM(DL.Quantity * LU.Factor) FROM DiningBillLine DL"
                           " LEFT JOIN Unit LU ON LU.UnitID = DL.UnitID"
                           " WHERE DL.ProductID = O.ProductID AND DL.DiningTime >= O.OutDate"
                           " AND DL.DiningTime >= ? AND DL.DiningTime < ?) AS SaleQtyMin"
                           " FROM OutDining O JOIN Product P ON P.ProductID = O.ProductID"
                           " LEFT JOIN Unit U ON U.UnitID = O.UnitID"
                           " WHERE O.OutDiningID IN (%1) ORDER BY O.OutDiningID")
                .arg(marks(kLinesPerOrder)));
        post.prepare(QStringLiteral("UPDATE OutDining SET RestQtyMin = ? WHERE OutDiningID = ?"));
    }

    // The bill's amounts as the order window read them, before the order.
    void prepare(TqmSession& s)
    {
        QSqlQuery read(s.Database());
        // Fetches the amounts as text instead of doubles, so the values bound again in the
        // update's condition are exactly those stored.
        read.setNumericalPrecisionPolicy(QSql::HighPrecision);
        read.exec(QStringLiteral("SELECT ExpendAmount, PayableAmount FROM DiningBill"
                                 " WHERE BillID = 'B1'"));
        read.next();
        oldExpend = read.value(0);
        oldPayable = read.value(1);
    }

    // Statements go out in a fixed order: the lines before the limits are counted, so the count
    // sees them, and the limits locked before the count, so it cannot change before it is written
    // back.
    void run(TqmSession& s, int first)
    {
        // The day as a half-open range, from midnight on the 13th up to but not including midnight
        // on the 14th.
        const QVariant day = dialect.ToDb(QDateTime(kNow.date(), QTime(0, 0)));
        const QVariant nextDay = dialect.ToDb(QDateTime(kNow.date().addDays(1), QTime(0, 0)));
        // PostgreSQL prepares no transaction statements: they run as text.
        if (!tx.exec(dialect.BeginTransactionSql()))
            qFatal("raw begin failed: %s", qPrintable(tx.lastError().text()));
        // Positional binding starts from the first mark again after each exec, so one prepared
        // query serves every order, as long as the values come in the order of the marks.
        version.addBindValue(kBillID);
        exec(version);
        version.next();
        benchmark::DoNotOptimize(version.value(0).toLongLong());
        // Closes the result but keeps the statement prepared, so no open read hangs over the
        // writes and the commit.
        version.finish();

        const TqmCurrency expend = VarToCurrency(oldExpend) + kPrice * 10;
        const TqmCurrency payable = VarToCurrency(oldPayable) + kPrice * 10;
        bill.addBindValue(dialect.ToDb(QVariant::fromValue(expend)));
        bill.addBindValue(dialect.ToDb(QVariant::fromValue(payable)));
        bill.addBindValue(kBillID);
        // Bound just as they were read, with no conversion, to match the stored amounts.
        bill.addBindValue(oldExpend);
        bill.addBindValue(oldPayable);
        exec(bill);

        QString setLine;
        for (int i = 0; i < kLinesPerOrder; ++i) {
            const QString p = dish(first + i);
            const QString id = s.GetEntityNextID("DiningBillLine");
            // The set meal's line is the first; its ID is kept for the side dishes.
            if (i == 0)
                setLine = id;
            for (const QVariant& v :
                 {QVariant(id), QVariant(kBillID), QVariant(p), QVariant(p + "U"),
                  QVariant(QStringLiteral("JI_QI")), dialect.ToDb(kNow),
                  dialect.ToDb(QVariant::fromValue(kPrice)), QVariant(10.0),
                  dialect.ToDb(QVariant::fromValue(kPrice)), QVariant(1.0),
                  dialect.ToDb(QVariant::fromValue(kPrice)), QVariant(QStringLiteral("T1")),
                  QVariant(QStringLiteral("U1")), QVariant(i == 0 ? 1 : 0)})
                line.addBindValue(v);
            exec(line);
        }

        lock.addBindValue(day);
        lock.addBindValue(nextDay);
        for (int i = 0; i < kLinesPerOrder; ++i)
            lock.addBindValue(dish(first + i));
        exec(lock);
        QStringList limits;
        while (lock.next())
            limits << lock.value(0).toString();
        lock.finish();
        sales.addBindValue(day);
        sales.addBindValue(nextDay);
        // The statement has ten marks, so ten limits have to come back. They do because each dish
        // has one limit and the ten dishes differ.
        for (const QString& id : limits)
            sales.addBindValue(id);
        exec(sales);
        // The rests are gathered first and the result closed before the updates begin. With
        // factors of 1, a limit of 1000 and 25 lines sold earlier, the new line makes it 1000 - 26
        // = 974. A dish without sales gives a null sum, which reads as 0.
        QList<std::pair<double, QString>> rests;
        while (sales.next())
            rests.append(
                {sales.value(1).toDouble() * sales.value(2).toDouble() - sales.value(4).toDouble(),
                 sales.value(0).toString()});
        sales.finish();
        for (const auto& [rest, id] : rests) {
            post.addBindValue(rest);
            post.addBindValue(id);
            exec(post);
        }

        // Needs the set meal's line ID, so it can only follow the loop over the lines.
        for (int k = 0; k < kSideDishes; ++k) {
            for (const QVariant& v :
                 {QVariant(s.GetEntityNextID("DiningBillLineAssemble")), QVariant(kBillID),
                  QVariant(setLine), QVariant(dish(k)), QVariant(dish(k) + "U"), QVariant(1.0)})
                side.addBindValue(v);
            exec(side);
        }
        if (!tx.exec(QStringLiteral("COMMIT")))
            qFatal("raw commit failed: %s", qPrintable(tx.lastError().text()));
    }

    // Ends the whole program on a failed statement, so a half-done order never enters the figures.
    static void exec(QSqlQuery& q)
    {
        if (!q.exec())
            qFatal("raw order failed: %s", qPrintable(q.lastError().text()));
    }

    const TqmSqlDialect& dialect;
    QVariant oldExpend, oldPayable;
    QSqlQuery tx, version, bill, line, side, lock, sales, post;
};

// Keeps its own two sums with a steady clock, because each iteration holds both sides as well as
// preparation that belongs to neither.
void BM_OrderSave(benchmark::State& state)
{
    TqmClock::SetFixedNow(kNow);
    if (!UseBenchBook(state, fillDay))
        return;
    TqmSession& s = *TqmSession::GetSession();
    // Built before the loop, so preparing the statements is in neither sum.
    RawOrder raw(s);
    double serviceNs = 0, rawNs = 0;
    int first = 0;
    for (auto _ : state) {
        ServiceOrder order = prepareServiceOrder(first);
        const auto t0 = std::chrono::steady_clock::now();
        runServiceOrder(s, order);
        const auto t1 = std::chrono::steady_clock::now();
        // Has to come after the service's order, which has just changed the amounts, and stays
        // outside both sums.
        raw.prepare(s);
        const auto t2 = std::chrono::steady_clock::now();
        raw.run(s, first + kLinesPerOrder);
        const auto t3 = std::chrono::steady_clock::now();
        serviceNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        rawNs += std::chrono::duration<double, std::nano>(t3 - t2).count();
        // The sides never share a dish: the service takes 0 to 9 and the raw side 10 to 19, then
        // 20 to 29 and 30 to 39. After ten iterations both are back at their first dishes.
        first += 2 * kLinesPerOrder;
    }
    SetRatioCounters(state, "service_ms", serviceNs, "raw_ms", rawNs);
}
QM_BENCHMARK_ON_BOTH_ENGINES(BM_OrderSave);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchBooks(argc, argv);
}
