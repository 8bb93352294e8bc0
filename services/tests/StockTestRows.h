#pragma once
// Rows the stock tests write and check on the test book: the goods lines of
// a document as its window fills them, a product's long ledger written
// straight into the book, and whether every ledger row's balances run on.
#include "BookStatements.h"
#include "qmFunc.h"
#include "qmStockService.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <cmath>
#include <map>

namespace StockTestRows {

// A goods line appended to a document's lines: its amount is the
// quantity at the price, to the cent.
inline void AppendGoodsLine(TqmDataSet& lines, const QString& product, const QString& unit,
                            double quantity, const TqmCurrency& price)
{
    lines.Append();
    lines.SetValue("ProductID", product);
    lines.SetValue("UnitID", unit);
    lines.SetValue("Quantity", quantity);
    lines.SetValue("Price", QVariant::fromValue(price));
    lines.SetValue("Amount", QVariant::fromValue(TqmCurrency::FromDouble(
                                 RoundToEx(quantity * price.ToDouble(), -2))));
    lines.Post();
}

// A new document of one goods line: its head (number, day, room) and the
// line, as its window fills them.
inline void OneLineDocument(TqmDataSet& head, TqmDataSet& lines, const QString& docNo,
                            const QDate& day, const QString& room, const QString& product,
                            const QString& unit, double quantity, const TqmCurrency& price)
{
    head.Append();
    head.SetValue("DocNo", docNo);
    head.SetValue("DocDate", QDateTime(day, QTime(0, 0)));
    head.SetValue("StockID", room);
    head.Post();
    AppendGoodsLine(lines, product, unit, quantity, price);
}

// A long history of a product: a row a day from first on, the rooms taking
// turns, in each room a receipt (in) then a sale (out); a count of
// countRoom that found what the books held, on a day of its own before row
// countAt; and, after row orphanAt, a count's row in orphanRoom whose count
// is gone (as an older book may hold, and the ledger's rebuild removes).
struct LongLedger {
    QStringList rooms;
    int rows = 0;
    QDate first;
    double in = 2;
    double out = -1;
    QString countRoom;
    int countAt = -1;
    QString orphanRoom;
    int orphanAt = -1;
};

// Writes the history's rows straight into the book, and the period sums,
// the count's figures and the stock on hand they leave; whether the ledger
// was rebuilt.
inline bool WriteLongLedger(const QString& product, const QString& unit, const LongLedger& h)
{
    using BookStatements::exec;
    std::map<QString, double> held;
    bool rebuilt = false;
    TqmInTransaction(BookStatements::s(), [&] {
        for (int i = 0; i < h.rows; ++i) {
            if (i == h.countAt) {
                const QDateTime day(h.first.addDays(i), QTime(0, 0));
                exec("INSERT INTO StockCheck (CheckID, DocNo, DocDate, StockID, EntryTypeID,"
                     " CountedAt) VALUES ('KA', 'PDA', :D, :S, 'CHECK', :D)",
                     TqmParameters().Add("D", day).Add("S", h.countRoom));
                exec("INSERT INTO StockCheckLine (CheckLineID, CheckID, ProductID, UnitID,"
                     " Quantity, BookQuantity, StockID) VALUES ('KAL', 'KA', :P, :U, :Q, :Q, :S)",
                     TqmParameters()
                         .Add("P", product)
                         .Add("U", unit)
                         .Add("Q", held[h.countRoom])
                         .Add("S", h.countRoom));
                exec("INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryLineID, EntryTypeID,"
                     " DocNo, DocDate, DayPhase, StockID, ProductID, UnitID, UnitQty, Qty,"
                     " InOutFlag) VALUES ('LFKA', 'KA', 'KAL', 'CHECK', 'PDA', :D, 1, :S, :P,"
                     " :U, 0, 0, 1)",
                     TqmParameters()
                         .Add("D", day)
                         .Add("S", h.countRoom)
                         .Add("P", product)
                         .Add("U", unit));
            }
            const QString stock = h.rooms[i % h.rooms.size()];
            const bool in = (i / h.rooms.size()) % 2 == 0;
            const double qty = in ? h.in : h.out;
            held[stock] += qty;
            const QString n = QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
            const QDateTime day(h.first.addDays(i + (h.countAt >= 0 && i >= h.countAt ? 1 : 0)),
                                QTime(0, 0));
            exec("INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryLineID, EntryTypeID, DocNo,"
                 " DocDate, StockID, ProductID, UnitID, UnitQty, Qty, InOutFlag) VALUES (:F,"
                 " :E, :L, :T, :N, :D, :S, :P, :U, :Q, :Q, :IO)",
                 TqmParameters()
                     .Add("F", "LF" + product + n)
                     .Add("E", "LE" + product + n)
                     .Add("L", "LL" + product + n)
                     .Add("T", in ? "RECEIVE" : "DINING_BILL")
                     .Add("N", "N" + n)
                     .Add("D", day)
                     .Add("S", stock)
                     .Add("P", product)
                     .Add("U", unit)
                     .Add("Q", qty)
                     .Add("IO", in ? 0 : 1));
            if (i == h.orphanAt)
                exec("INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryLineID, EntryTypeID,"
                     " DocNo, DocDate, DayPhase, StockID, ProductID, UnitID, UnitQty, Qty,"
                     " InOutFlag) VALUES ('LFKO', 'KO', 'KOL', 'CHECK', 'PDO', :D, 1, :S, :P,"
                     " :U, 0, 0, 1)",
                     TqmParameters()
                         .Add("D", day)
                         .Add("S", h.orphanRoom)
                         .Add("P", product)
                         .Add("U", unit));
        }
        // The count, the period sums and the stock on hand as postings
        // leave them.
        rebuilt = TStockService::RebuildLedgerQuantities();
    });
    return rebuilt;
}

// Every row of the product's ledger in its order: whether its balances as
// the readers compute them are its room's and the whole product's running
// sums; and the stock on hand is each room's last balance.
inline bool BalancesRunOn(const QString& product, double tolerance = 1e-9)
{
    const QString bal = TStockService::LedgerBalanceSql("F", "BalQty");
    const QString balStock = TStockService::LedgerBalanceSql("F", "BalStockQty");
    TqmDataSetPtr ds = BookStatements::s().ExecQuery(
        QStringLiteral("SELECT F.StockID, F.Qty, %1 AS B, %2 AS BS FROM BillLineFlow F"
                       " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                       " WHERE F.ProductID = :P ORDER BY F.DocDate, F.DayPhase,"
                       " E.CostCalcOrder, F.DocNo, F.EntryLineID, F.LineFlowID")
            .arg(bal, balStock),
        TqmParameters().Add("P", product));
    std::map<QString, double> rooms;
    double all = 0;
    bool right = true;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        rooms[ds->AsString("StockID")] += ds->AsFloat("Qty");
        all += ds->AsFloat("Qty");
        right = right && std::abs(ds->AsFloat("B") - all) < tolerance &&
                std::abs(ds->AsFloat("BS") - rooms[ds->AsString("StockID")]) < tolerance;
    }
    for (const auto& [stock, quantity] : rooms)
        right = right && std::abs(TStockService::GetInventoryItemQuantityByID(stock, product) -
                                  quantity) < tolerance;
    return right;
}

// Where the average each product keeps (StockAverage) is not the cost price
// of its last ledger row in ledger order, or a product of the ledger keeps
// none: a line a product, empty when every one holds.
inline QStringList KeptAveragesAmiss(TqmSession& s)
{
    std::map<QString, double> last;
    std::map<QString, double> kept;
    // Both at one moment: the cost thread may commit between two reads.
    s.ReadAtOneMoment([&] {
        s.ForEachRow("SELECT F.ProductID, F.BalPrice FROM BillLineFlow F"
                     " JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                     " ORDER BY F.ProductID, F.DocDate, F.DayPhase, E.CostCalcOrder, F.DocNo,"
                     " F.EntryLineID, F.LineFlowID",
                     TqmParameters(),
                     [&](const QVariantList& v) { last[VarToString(v[0])] = VarToDouble(v[1]); });
        s.ForEachRow("SELECT ProductID, BalPrice FROM StockAverage", TqmParameters(),
                     [&](const QVariantList& v) { kept[VarToString(v[0])] = VarToDouble(v[1]); });
    });
    QStringList amiss;
    for (const auto& [product, price] : last) {
        const auto found = kept.find(product);
        if (found == kept.end())
            amiss << QStringLiteral("%1 keeps no average (its last row's is %2)")
                         .arg(product)
                         .arg(price, 0, 'g', 17);
        else if (found->second != price)
            amiss << QStringLiteral("%1 keeps %2, its last row's is %3")
                         .arg(product)
                         .arg(found->second, 0, 'g', 17)
                         .arg(price, 0, 'g', 17);
    }
    for (const auto& [product, price] : kept)
        if (!last.count(product) && price != 0)
            amiss << QStringLiteral("%1 keeps %2 with no row").arg(product).arg(price, 0, 'g', 17);
    return amiss;
}

} // namespace StockTestRows
