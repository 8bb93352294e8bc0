// Every reader of the stock balances sees what the saved documents say, at
// every moment, on both engines: the stock on hand, the stock balance and
// ledger reports, each ledger row's running balance, a count's book quantity
// and difference (as the count window reads them too), and the last balance
// the documents' windows read. Checked against a shelf model written apart
// here (what each document moved, in the order its day's events came: a
// movement where it was typed, a sale where its dish was ordered, a count
// where it was counted): after a fractional receipt dated a year back and
// its removal, at random moments of seeded days of every kind of document
// while a cost run goes on beside them, while another station holds a
// product's costing lock, and after a station was killed in the middle of
// its postings. A sweep over the shipped stock reports fails naming any that
// reads what the postings keep without a check here.
#include "ChildProcess.h"
#include "ShippedReport.h"
#include "StockKitchenBook.h"
#include "StockTestRows.h"
#include "qmAppPaths.h"
#include "qmClock.h"
#include "qmCostCalcTaskThread.h"
#include "qmFunc.h"
#include "qmReportData.h"
#include "qmSession.h"
#include "qmStockDocService.h"
#include "qmStockService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <map>
#include <set>
#include <thread>

namespace {

using BookStatements::exec;
using BookStatements::s;
using BookStatements::scalar;

// The end of the year the seeded days run in: every document lies within
// a year before it, some in the year before.
const QDateTime kNow(QDate(2026, 12, 28), QTime(20, 0));

QDateTime dayAt(const QDate& d, int minutes = 0)
{
    return QDateTime(d, QTime(9, 0)).addSecs(minutes * 60);
}

// ---- the shelf model

// One thing a document did to a room: moved some goods (minimum units) or,
// a count, found what all its lines of the goods counted.
struct ModelMove {
    QString doc;
    QString product;
    QString room;
    QDate day;
    QDateTime moment; // typed, counted, or (a sale) ordered
    double qty = 0;
    bool count = false;
    int seq = 0;
};

// What the shelves hold as the documents say, worked out in the order a
// kitchen lives its days: on each day, each room's goods move in the order
// their events came; a count sets the room to what it found.
class ShelfModel {
public:
    void put(const QString& doc, std::vector<ModelMove> moves)
    {
        for (ModelMove& m : moves) {
            m.doc = doc;
            m.seq = m_seq++;
        }
        m_docs[doc] = std::move(moves);
    }
    void drop(const QString& doc) { m_docs.erase(doc); }
    std::vector<ModelMove> moves() const
    {
        std::vector<ModelMove> all;
        for (const auto& [doc, list] : m_docs)
            all.insert(all.end(), list.begin(), list.end());
        return all;
    }
    bool has(const QString& doc) const { return m_docs.count(doc) != 0; }

    struct Result {
        std::map<std::pair<QString, QString>, double> rooms;           // (product, room)
        std::map<std::tuple<QString, QString, QString>, double> books; // (doc, product, room)
        std::map<std::tuple<QString, QString, QString>, double> counted;
    };
    // The room's moves in the model's order, one a line: for a failure's
    // message.
    QString describe(const QString& product, const QString& room) const
    {
        std::vector<ModelMove> moves;
        for (const auto& [doc, list] : m_docs)
            for (const ModelMove& m : list)
                if (m.product == product && m.room == room)
                    moves.push_back(m);
        std::stable_sort(moves.begin(), moves.end(), [](const ModelMove& a, const ModelMove& b) {
            return std::tie(a.day, a.moment, a.seq) < std::tie(b.day, b.moment, b.seq);
        });
        QStringList lines;
        for (const ModelMove& m : moves)
            lines << QStringLiteral("%1 %2 %3 %4%5")
                         .arg(m.day.toString(Qt::ISODate), m.moment.toString("MM-dd HH:mm"), m.doc,
                              m.count ? QStringLiteral("counted ") : QString())
                         .arg(m.qty);
        return lines.join('\n');
    }

    Result work() const
    {
        std::map<std::pair<QString, QString>, std::vector<ModelMove>> byRoom;
        for (const auto& [doc, moves] : m_docs)
            for (const ModelMove& m : moves)
                byRoom[{m.product, m.room}].push_back(m);
        Result r;
        for (auto& [key, moves] : byRoom) {
            std::stable_sort(
                moves.begin(), moves.end(), [](const ModelMove& a, const ModelMove& b) {
                    return std::tie(a.day, a.moment, a.seq) < std::tie(b.day, b.moment, b.seq);
                });
            double held = 0;
            for (const ModelMove& m : moves) {
                if (m.count) {
                    r.books[{m.doc, m.product, m.room}] = held;
                    r.counted[{m.doc, m.product, m.room}] = m.qty;
                    held = m.qty;
                } else {
                    held += m.qty;
                }
            }
            r.rooms[key] = held;
        }
        return r;
    }

private:
    std::map<QString, std::vector<ModelMove>> m_docs;
    int m_seq = 0;
};

// The goods: 鸡肉 in 两 (its smallest unit) and 斤 of ten; 啤酒 in bottles
// and crates of twelve.
struct Goods {
    const char* product;
    const char* unit;
    int factor;
};
const Goods kGoods[] = {{"M1", "M1L", 1}, {"M1", "M1J", 10}, {"M2", "M2P", 1}, {"M2", "M2X", 12}};
const QStringList kRooms{"K", "C", "A"};

int factorOf(const QString& unit)
{
    for (const Goods& g : kGoods)
        if (unit == QLatin1String(g.unit))
            return g.factor;
    return 1;
}

// A document's line: goods, unit, quantity in that unit.
struct Line {
    QString product;
    QString unit;
    double quantity = 0;
};

} // namespace

class StockReadersTest : public StockKitchenBook {
protected:
    void SetUp() override
    {
        StockKitchenBook::SetUp();
        if (IsSkipped())
            return;
        AddChickenAndBeer();
        TqmClock::SetFixedNow(kNow.addDays(-400));
    }

    // The clock moves on a minute with every document typed: each is typed
    // at a moment of its own.
    static QDateTime tick()
    {
        TqmClock::SetFixedNow(TqmClock::Now().addSecs(60));
        return TqmClock::Now();
    }

    // ---- the documents, as their windows save them

    static QList<std::tuple<QString, QString, double>> goodsOf(const std::vector<Line>& lines)
    {
        QList<std::tuple<QString, QString, double>> goods;
        for (const Line& l : lines)
            goods.append({l.product, l.unit, l.quantity});
        return goods;
    }

    // A receipt (or a return to the supplier) of the room dated the day.
    QString receipt(const QString& room, const QDate& day, const std::vector<Line>& goods,
                    bool giveBack = false)
    {
        const QDateTime at = tick();
        const QString id = save(
            &TReceiveService::GetReceiveByID, &TReceiveService::GetReceiveLinesByID,
            &TReceiveService::SaveReceive, giveBack ? "RECEIVE_RETURN" : "RECEIVE", "ReceiveID",
            {{"DocNo", QStringLiteral("CG%1").arg(++m_numbers)},
             {"DocDate", QDateTime(day, QTime(0, 0))},
             {"StockID", room}},
            goodsOf(goods));
        std::vector<ModelMove> moves;
        for (const Line& g : goods)
            moves.push_back({QString(), g.product, room, day, at,
                             (giveBack ? -1 : 1) * g.quantity * factorOf(g.unit), false, 0});
        // Each kind numbers its documents apart: the model keeps them apart.
        m_model.put("R:" + id, moves);
        if (!giveBack)
            m_receipts.append(id);
        return id;
    }

    // A take-out of the room dated the day.
    QString takeOut(const QString& room, const QDate& day, const std::vector<Line>& goods)
    {
        const QDateTime at = tick();
        const QString id =
            save(&TStockTakeService::GetStockTakeByID, &TStockTakeService::GetStockTakeLinesByID,
                 &TStockTakeService::SaveStockTake, "TAKE", "TakeID",
                 {{"DocNo", QStringLiteral("LL%1").arg(++m_numbers)},
                  {"DocDate", QDateTime(day, QTime(0, 0))},
                  {"StockID", room}},
                 goodsOf(goods));
        std::vector<ModelMove> moves;
        for (const Line& g : goods)
            moves.push_back(
                {QString(), g.product, room, day, at, -g.quantity * factorOf(g.unit), false, 0});
        m_model.put("T:" + id, moves);
        return id;
    }

    // A transfer dated the day.
    QString transfer(const QString& from, const QString& to, const QDate& day,
                     const std::vector<Line>& goods)
    {
        const QDateTime at = tick();
        const QString id = save(&TStockTransferService::GetStockTransferByID,
                                &TStockTransferService::GetStockTransferLinesByID,
                                &TStockTransferService::SaveStockTransfer, "TRANSFER", "TransferID",
                                {{"DocNo", QStringLiteral("DB%1").arg(++m_numbers)},
                                 {"DocDate", QDateTime(day, QTime(0, 0))},
                                 {"StockFromID", from},
                                 {"StockToID", to}},
                                goodsOf(goods));
        std::vector<ModelMove> moves;
        for (const Line& g : goods) {
            const double q = g.quantity * factorOf(g.unit);
            moves.push_back({QString(), g.product, from, day, at, -q, false, 0});
            moves.push_back({QString(), g.product, to, day, at, q, false, 0});
        }
        m_model.put("D:" + id, moves);
        return id;
    }

    // A count of the room dated the day, typed now (or at the moment given):
    // each line what it found (a product on several lines counted once, all
    // of them together).
    QString count(const QString& room, const QDate& day, const std::vector<Line>& goods,
                  const QDateTime& typedAt = QDateTime())
    {
        const QDateTime at = typedAt.isValid() ? typedAt : tick();
        TqmClock::SetFixedNow(at);
        const QString id = save(
            &TStockCheckService::GetStockCheckByID, &TStockCheckService::GetStockCheckLinesByID,
            [](TqmDataSet* h, TqmDataSet* l, const QString& type, const TStockDocKept* kept) {
                return TStockCheckService::SaveStockCheck(h, l, type, kept);
            },
            "CHECK", "CheckID",
            {{"DocNo", QStringLiteral("PD%1").arg(++m_numbers)},
             {"DocDate", QDateTime(day, QTime(0, 0))},
             {"StockID", room}},
            goodsOf(goods));
        std::map<QString, double> found;
        for (const Line& g : goods)
            found[g.product] += g.quantity * factorOf(g.unit);
        std::vector<ModelMove> moves;
        for (const auto& [product, quantity] : found)
            moves.push_back({QString(), product, room, day, at, quantity, true, 0});
        m_model.put(id, moves);
        m_counts.append(id);
        return id;
    }

    // A sale at the till: its dishes ordered at one moment, the bill settled
    // at another (a later one, maybe the next day).
    QString sale(const QString& room, const QDateTime& ordered, const QDateTime& paid,
                 const std::vector<Line>& goods)
    {
        tick();
        const QString id = QStringLiteral("XS%1").arg(++m_numbers);
        QList<TBillLineFlow> flows;
        std::vector<ModelMove> moves;
        int n = 0;
        for (const Line& g : goods) {
            TBillLineFlow f;
            f.EntryID = id;
            f.EntryLineID = QStringLiteral("%1-%2").arg(id).arg(++n);
            f.EntryTypeID = "DINING_BILL";
            f.DocDate = paid;
            f.DocNo = id;
            f.ProductID = g.product;
            f.UnitID = g.unit;
            f.UnitPrice = TqmCurrency::FromDouble(18);
            f.UnitQty = -g.quantity;
            f.StockID = room;
            f.InOutFlag = true;
            f.OrderedAt = ordered;
            flows.append(f);
            moves.push_back({QString(), g.product, room, ordered.date(), ordered,
                             -g.quantity * factorOf(g.unit), false, 0});
        }
        EXPECT_TRUE(TStockService::PostBillLileFlows(id, "DINING_BILL", flows));
        m_model.put("X:" + id, moves);
        return id;
    }

    // Bottles of beer ordered at the bar's table at one moment and paid at
    // the till at another, as the till makes them; the bill.
    QString tillSale(const QDateTime& ordered, const QDateTime& paid, double bottles)
    {
        TqmClock::SetFixedNow(ordered);
        const QString bill = order("T1", {{"M2", bottles}});
        TqmClock::SetFixedNow(paid);
        pay(bill);
        m_model.put("B:" + bill,
                    {{QString(), "M2", "C", ordered.date(), ordered, -bottles, false, 0}});
        return bill;
    }

    // A receipt removed, as its window removes it.
    void removeReceipt(const QString& id)
    {
        tick();
        TqmInTransaction(s(), [&] {
            TStockService::DeleteBillLileFlows(id, "RECEIVE");
            exec("DELETE FROM ReceiveLine WHERE ReceiveID = :ID", TqmParameters().Add("ID", id));
            exec("DELETE FROM Receive WHERE ReceiveID = :ID", TqmParameters().Add("ID", id));
        });
        m_model.drop("R:" + id);
        m_receipts.removeAll(id);
    }

    // ---- the readers

    // Every reader against the model; failures name what was read and when.
    void expectReadersRight(const QString& when)
    {
        SCOPED_TRACE(when.toStdString());
        const ShelfModel::Result model = m_model.work();
        std::map<QString, double> products;
        for (const auto& [key, held] : model.rooms)
            products[key.first] += held;

        // The stock on hand, in the smallest unit and in the default one,
        // and the last balance every document window reads.
        const QDateTime end(QDate(2040, 1, 1), QTime(0, 0));
        for (const auto& [key, held] : model.rooms) {
            const auto& [product, room] = key;
            const QString what = product + "@" + room;
            const double onHand =
                VarToDouble(scalar("SELECT Quantity FROM InventoryItem WHERE ProductID = :P"
                                   " AND StockID = :S",
                                   TqmParameters().Add("P", product).Add("S", room)));
            EXPECT_NEAR(onHand, held, 1e-6)
                << "stock on hand " << what.toStdString() << "; the documents' moves:\n"
                << m_model.describe(product, room).toStdString() << "\nthe ledger:\n"
                << (std::abs(onHand - held) > 1e-6 ? ledgerOf(product, room) : QString())
                       .toStdString();
            EXPECT_NEAR(TStockService::GetInventoryItemQuantityByID(room, product) *
                            TStockService::GetProductFactor(product),
                        held, 1e-6)
                << "stock on hand in its unit " << what.toStdString();
            TqmDataSetPtr last =
                TStockService::GetLastBalStockItem(room, product, QString(), end, "TAKE");
            EXPECT_NEAR(last->IsEmpty() ? 0.0 : last->AsFloat("BalStockQty"), held, 1e-6)
                << "the last balance of the room " << what.toStdString();
            EXPECT_NEAR(TStockService::GetLastBalStockQty(product, room, end, 0, QString(), 0),
                        held, 1e-6)
                << "the room's balance before a place " << what.toStdString();
        }
        // Each product keeps its average as its ledger stands: the cost price
        // of its last row.
        const QStringList amiss = StockTestRows::KeptAveragesAmiss(*TqmSession::GetSession());
        EXPECT_TRUE(amiss.isEmpty()) << "kept averages:\n" << amiss.join('\n').toStdString();
        // The stock on hand is stored to the four decimals of its column, on
        // both engines (a sum on SQLite would keep its binary remainder).
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM InventoryItem"
                         " WHERE Quantity <> ROUND(CAST(Quantity AS NUMERIC), 4)")
                      .toInt(),
                  0)
            << "stock on hand beyond four decimals";
        // Its amount (库存金额) is its quantity at its cost price (成本单价).
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM InventoryItem"
                         " WHERE ABS(Amount - Quantity * Price) > 0.005 + ABS(Quantity) * 0.00005")
                      .toInt(),
                  0)
            << "库存金额 not at its 成本单价";
        for (const auto& [product, held] : products) {
            TqmDataSetPtr last = TStockService::GetLastBalItem(product, QString(), end, "TRANSFER");
            EXPECT_NEAR(last->IsEmpty() ? 0.0 : last->AsFloat("BalQty"), held, 1e-6)
                << "the last balance of every room " << product.toStdString();
        }

        // Each ledger row's running balance as every statement reads it: its
        // room's and every room's, the sums of the rows before it in the
        // ledger's order; a count's first row the room at what was counted,
        // its difference what was counted less the books before it.
        // By number, room and goods: a document's lines of the same goods in
        // a room are rows of their own.
        // This year's rows, as 库存货品流水明细帐 opens on them.
        std::map<std::tuple<QString, QString, QString>, std::vector<double>> ledgerAfter;
        for (const QString& product : {QStringLiteral("M1"), QStringLiteral("M2")}) {
            TqmDataSetPtr rows = s().ExecQuery(
                "SELECT F.EntryID, F.EntryTypeID, F.DocNo, F.DocDate, F.StockID, F.Qty,"
                " ST.Name AS Room, " +
                    TStockService::LedgerBalanceSql("F", "BalQty") + " AS B, " +
                    TStockService::LedgerBalanceSql("F", "BalStockQty") +
                    " AS BS FROM BillLineFlow F JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                    " JOIN Stock ST ON ST.StockID = F.StockID WHERE F.ProductID = :P"
                    " ORDER BY F.DocDate, F.DayPhase, E.CostCalcOrder, F.DocNo, F.EntryLineID,"
                    " F.LineFlowID",
                TqmParameters().Add("P", product));
            std::map<QString, double> rooms;
            double all = 0;
            QSet<QString> countsSeen;
            for (rows->First(); !rows->Eof(); rows->Next()) {
                const QString room = rows->AsString("StockID");
                const QString doc = rows->AsString("EntryID");
                const double qty = rows->AsFloat("Qty");
                if (rows->AsString("EntryTypeID") == "CHECK" && !countsSeen.contains(doc + room)) {
                    countsSeen.insert(doc + room);
                    const std::tuple<QString, QString, QString> key{doc, product, room};
                    EXPECT_NEAR(qty, model.counted.at(key) - model.books.at(key), 1e-6)
                        << "a count's difference " << rows->AsString("DocNo").toStdString();
                }
                rooms[room] += qty;
                all += qty;
                EXPECT_NEAR(rows->AsFloat("BS"), rooms[room], 1e-6)
                    << "the room's balance after " << rows->AsString("DocNo").toStdString();
                EXPECT_NEAR(rows->AsFloat("B"), all, 1e-6)
                    << "every room's balance after " << rows->AsString("DocNo").toStdString();
                if (rows->AsDateTime("DocDate").date().year() == TqmClock::Today().year())
                    ledgerAfter[{rows->AsString("DocNo"), rows->AsString("Room"), product}]
                        .push_back(rooms[room]);
            }
            for (const auto& [room, held] : rooms)
                EXPECT_NEAR(held,
                            model.rooms.count({product, room}) ? model.rooms.at({product, room})
                                                               : 0.0,
                            1e-6)
                    << "the ledger's end " << product.toStdString() << "@" << room.toStdString();
        }

        // A count's lines: the book quantity on its first line of the goods
        // (in that line's unit, to four decimals), as the count window shows
        // it, and the books before it as the window reads them for a new line.
        for (const QString& checkID : m_counts) {
            TqmDataSetPtr head = TStockCheckService::GetStockCheckByID(checkID);
            TqmDataSetPtr lines = TStockCheckService::GetStockCheckLinesViewByID(checkID);
            const QString room = head->AsString("StockID");
            QSet<QString> seen;
            for (lines->First(); !lines->Eof(); lines->Next()) {
                const QString product = lines->AsString("ProductID");
                const std::tuple<QString, QString, QString> key{checkID, product, room};
                const int factor = factorOf(lines->AsString("UnitID"));
                const bool first = !seen.contains(product);
                seen.insert(product);
                EXPECT_NEAR(lines->AsFloat("BookQuantity"),
                            first ? RoundToEx(model.books.at(key) / factor, -4) : 0.0, 1e-9)
                    << "a count's book quantity " << head->AsString("DocNo").toStdString();
                EXPECT_NEAR(lines->AsFloat("BalStockQty"), model.counted.at(key), 1e-6)
                    << "the room after a count " << head->AsString("DocNo").toStdString();
                TqmDataSetPtr books = TStockService::GetLastBalStockItem(
                    room, product, head->AsString("DocNo"), head->AsDateTime("DocDate"), "CHECK",
                    checkID);
                EXPECT_NEAR(books->IsEmpty() ? 0.0 : books->AsFloat("BalStockQty"),
                            model.books.at(key), 1e-6)
                    << "the count window's books " << head->AsString("DocNo").toStdString();
            }
        }

        // The stock balance report and the stock ledger report.
        const auto balance = runReport("StockBalanceRpt.xml", "StockBanlanceDetail");
        ASSERT_TRUE(balance);
        std::map<std::pair<QString, QString>, double> shown;
        for (const auto& row : balance->ReportData()->Rows)
            if (row->RowType == TqmRptDataRowType::rptrtData)
                shown[{row->GetValueByID("ProductName").toString(),
                       row->GetValueByID("StockName").toString()}] +=
                    row->GetValueByID("Quantity").toDouble();
        for (const auto& [key, held] : model.rooms) {
            const QString product = key.first == "M1" ? "鸡肉" : "啤酒";
            const QString room = VarToString(scalar("SELECT Name FROM Stock WHERE StockID = :S",
                                                    TqmParameters().Add("S", key.second)));
            EXPECT_NEAR(shown[std::make_pair(product, room)], held, 1e-6)
                << "库存货品分布表 " << product.toStdString() << "@" << room.toStdString();
        }
        // The stock ledger report: every row of this year, with the room's
        // balance after it.
        const auto flow = runReport("StockFlowDetailRpt.xml", "StockFlowDetail");
        ASSERT_TRUE(flow);
        std::map<std::tuple<QString, QString, QString>, std::vector<double>> flowShown;
        for (const auto& row : flow->ReportData()->Rows)
            if (row->RowType == TqmRptDataRowType::rptrtData)
                flowShown[{row->GetValueByID("DocNo").toString(),
                           row->GetValueByID("StockName").toString(),
                           row->GetValueByID("ProductName").toString() == "鸡肉"
                               ? QStringLiteral("M1")
                               : QStringLiteral("M2")}]
                    .push_back(row->GetValueByID("BalStockQty").toDouble());
        // Rows to read whenever the documents give some this year: a report
        // that shows none then fails below.
        bool thisYear = false;
        for (const ModelMove& m : m_model.moves())
            thisYear = thisYear || m.day.year() == TqmClock::Today().year();
        EXPECT_EQ(!ledgerAfter.empty(), thisYear)
            << "the ledger's rows of this year, where the documents give "
            << (thisYear ? "some" : "none");
        for (auto& [key, balances] : ledgerAfter) {
            std::vector<double> read = flowShown[key];
            std::sort(balances.begin(), balances.end());
            std::sort(read.begin(), read.end());
            bool same = read.size() == balances.size();
            for (size_t i = 0; same && i < read.size(); ++i)
                same = std::abs(read[i] - balances[i]) < 1e-6;
            EXPECT_TRUE(same) << "库存货品流水明细帐 结存数量 of " << std::get<0>(key).toStdString()
                              << " in " << std::get<1>(key).toStdString() << ": shows "
                              << read.size() << " rows, the ledger holds " << balances.size();
            flowShown.erase(key);
        }
        for (const auto& [key, balances] : flowShown)
            ADD_FAILURE() << "库存货品流水明细帐 shows a row of no document: "
                          << std::get<0>(key).toStdString();
    }

    // A shipped report's view run over this year as the report window runs
    // it, its rows however few; a view that is missing or cannot run fails
    // the test.
    static std::unique_ptr<TqmNormalReportProcessor> runReport(const QString& file,
                                                               const QString& viewID)
    {
        auto processor = TqmReportEngine::LoadReport(
            QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Report/") + file));
        TqmReportInfo& info = *processor->ReportInfo();
        info.CurrentReportView = info.GetReportViewByID(viewID);
        if (!info.CurrentReportView) {
            ADD_FAILURE() << file.toStdString() << " has no view " << viewID.toStdString();
            return nullptr;
        }
        if (TqmRptCondition* date = info.CurrentReportView->GetConditionByID("DocDate"))
            date->Operator = TqmFilterOperatorKind::ThisYear;
        try {
            processor->PrepareReport();
        } catch (const TqmException& e) {
            ADD_FAILURE() << file.toStdString() << "/" << viewID.toStdString()
                          << " did not run: " << e.message().toStdString();
            return nullptr;
        }
        return processor;
    }

    // The room's ledger rows in their order: for a failure's message.
    static QString ledgerOf(const QString& product, const QString& room)
    {
        TqmDataSetPtr rows =
            s().ExecQuery("SELECT F.DocDate, F.DayPhase, F.EntryTypeID, F.EntryID, F.DocNo, F.Qty"
                          " FROM BillLineFlow F JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                          " WHERE F.ProductID = :P AND F.StockID = :S"
                          " ORDER BY F.DocDate, F.DayPhase, E.CostCalcOrder, F.DocNo, "
                          "F.EntryLineID, F.LineFlowID",
                          TqmParameters().Add("P", product).Add("S", room));
        QStringList lines;
        for (rows->First(); !rows->Eof(); rows->Next())
            lines << QStringLiteral("%1 %2 %3 %4 %5 %6")
                         .arg(rows->AsDateTime("DocDate").date().toString(Qt::ISODate))
                         .arg(rows->AsInteger("DayPhase"))
                         .arg(rows->AsString("EntryTypeID"), rows->AsString("EntryID"),
                              rows->AsString("DocNo"))
                         .arg(rows->AsFloat("Qty"));
        return lines.join('\n');
    }

    void readSeededDays(quint64 seed);

    ShelfModel m_model;
    QStringList m_counts;
    QStringList m_receipts;
    int m_numbers = 0;
};

// 鸡肉 1.5 斤 received a year back on a ledger of the year in two rooms,
// with a count between: the rooms after it, the count and every balance
// read it at once, to the 两; removed, every reader reads the ledger as it
// was before.
TEST_P(StockReadersTest, AFractionalReceiptDatedAYearBackAndItsRemoval)
{
    const QDate first = kNow.date().addDays(-370);
    for (int d = 0; d < 360; d += 3) {
        TqmClock::SetFixedNow(dayAt(first.addDays(d)));
        const QDate day = first.addDays(d);
        receipt(d % 2 ? "K" : "A", day, {{"M1", "M1J", 2.5}, {"M2", "M2X", 1}});
        takeOut(d % 2 ? "K" : "A", day, {{"M1", "M1L", 7}});
        sale("C", dayAt(day, 30), dayAt(day, 90), {{"M2", "M2P", 3}});
        if (d % 60 == 30)
            count("K", day, {{"M1", "M1J", 4.3}});
        if (d % 90 == 45)
            transfer("A", "C", day, {{"M2", "M2P", 2}});
    }
    TqmClock::SetFixedNow(kNow);
    expectReadersRight("the year as typed");

    const QString late = receipt("K", kNow.date().addDays(-365), {{"M1", "M1J", 1.5}});
    receipt("A", kNow.date().addDays(-365), {{"M1", "M1J", 1.5}});
    expectReadersRight("1.5 斤 dated a year back");
    removeReceipt(late);
    expectReadersRight("the receipt of the kitchen removed");
    ASSERT_TRUE(TStockService::CalculateAllProductCost(false));
    expectReadersRight("costed");
}

// Seeded days of every kind of document, fractions in both units, several
// rooms and goods, back-dated documents, counts of several lines, sales paid
// after midnight and removals, while the cost thread costs every posting
// beside them: every reader, read at random moments between the documents,
// says what the documents say. A failure names the seed; QM_STOCK_READERS_SEED
// (any 64-bit figure) runs it again, QM_STOCK_READERS_SEED=random draws
// fresh days.
TEST_P(StockReadersTest, EveryReaderAtRandomMomentsOfSeededDays)
{
    // The same days every run unless asked for others: "random" draws
    // fresh ones, a figure replays a seed.
    const QByteArray given = qgetenv("QM_STOCK_READERS_SEED").trimmed();
    const bool fresh = given == "random";
    bool parsed = given.isEmpty() || fresh;
    const quint64 seed = given.isEmpty() ? Q_UINT64_C(20261217)
                         : fresh         ? QRandomGenerator::system()->generate64()
                                         : given.toULongLong(&parsed);
    ASSERT_TRUE(parsed) << "QM_STOCK_READERS_SEED is no figure: " << given.data();
    const std::string replay = "QM_STOCK_READERS_SEED=" + std::to_string(seed) + " runs it again";
    // Said before the days are drawn: a run that never ends names its seed
    // too.
    std::cout << "[   SEED   ] " << replay << std::endl;
    SCOPED_TRACE(replay);
    try {
        readSeededDays(seed);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the days ended in an exception: " << e.what();
    } catch (...) {
        ADD_FAILURE() << "the days ended in an exception";
    }
}

void StockReadersTest::readSeededDays(quint64 seed)
{
    QRandomGenerator rnd(seed);

    TqmAppEnv::getAppEnv()->IsAutoCalcCost = true;
    TCostCalcTaskThread::Start(std::chrono::hours(1)); // woken by each commit

    const auto any = [&](const auto& list) { return list[rnd.bounded(int(std::size(list)))]; };
    const auto lines = [&] {
        std::vector<Line> goods;
        const int n = 1 + rnd.bounded(2);
        for (int i = 0; i < n; ++i) {
            const Goods& g = any(kGoods);
            // Fractions to a tenth, as a kitchen weighs.
            goods.push_back({g.product, g.unit, (1 + rnd.bounded(40)) / 10.0});
        }
        return goods;
    };
    const QDate first = kNow.date().addDays(-40);
    for (int d = 0; d < 40; ++d) {
        const QDate day = first.addDays(d);
        TqmClock::SetFixedNow(dayAt(day));
        const int steps = 3 + rnd.bounded(6);
        for (int step = 0; step < steps; ++step) {
            const QDate back = day.addDays(-int(rnd.bounded(40)));
            switch (rnd.bounded(8)) {
            case 0:
                receipt(any(kRooms), rnd.bounded(3) == 0 ? back : day, lines());
                break;
            case 1:
                receipt(any(kRooms), day, lines(), true);
                break;
            case 2:
                takeOut(any(kRooms), rnd.bounded(3) == 0 ? back : day, lines());
                break;
            case 3: {
                const QString from = any(kRooms);
                QString to = any(kRooms);
                if (to == from)
                    to = from == "K" ? "C" : "K";
                transfer(from, to, day, lines());
                break;
            }
            case 4:
                count(any(kRooms), rnd.bounded(4) == 0 ? back : day, lines());
                break;
            case 5: {
                // Ordered before the day's counts or after them; paid maybe
                // after midnight.
                const QDateTime ordered = TqmClock::Now().addSecs(-60 * rnd.bounded(300));
                const QDateTime paid = rnd.bounded(4) == 0 ? QDateTime(day.addDays(1), QTime(0, 10))
                                                           : TqmClock::Now().addSecs(60);
                if (rnd.bounded(3) != 0) {
                    sale(any(kRooms), ordered, paid, lines());
                    break;
                }
                // A room counted, and goods of it ordered in the same second:
                // a moment before the count was saved (paid after it), or from
                // that moment on.
                const QString room = any(kRooms);
                const QDateTime second = tick();
                const int countedMs = 1 + int(rnd.bounded(998));
                const int orderedMs = rnd.bounded(2) == 0
                                          ? int(rnd.bounded(countedMs))
                                          : countedMs + int(rnd.bounded(1000 - countedMs));
                count(room, day, lines(), second.addMSecs(countedMs));
                // Paid after both.
                sale(room, second.addMSecs(orderedMs), std::max(paid, second.addSecs(1)), lines());
                break;
            }
            case 6:
                if (!m_receipts.isEmpty())
                    removeReceipt(any(m_receipts));
                break;
            default:
                receipt(any(kRooms), back, lines());
                break;
            }
            if (rnd.bounded(3) == 0)
                expectReadersRight(QStringLiteral("day %1, step %2").arg(d).arg(step));
            if (HasFailure())
                return;
        }
    }
    expectReadersRight("the last day");
}

// A station costs 鸡肉 right now: its step holds the product's costing lock
// for as long as it likes. A receipt dated a year back and a sale of 鸡肉
// save meanwhile without waiting for it, and every reader sees them before
// the step ends. (SQLite has one writer at a time: a station that holds the
// book's write lock holds every save, which the cost run's short steps keep
// short.)
TEST_P(StockReadersTest, PostingsWhileAnotherStationHoldsTheCostingLock)
{
    if (engine() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "SQLite's writers take turns: no station holds a lock beside a save";
    TqmClock::SetFixedNow(dayAt(kNow.date().addDays(-400)));
    receipt("K", kNow.date().addDays(-400), {{"M1", "M1J", 10}});
    count("K", kNow.date().addDays(-200), {{"M1", "M1J", 9.5}});
    TqmClock::SetFixedNow(kNow);
    auto other = TqmSession::NewSession(book().info());
    other->BeginTrans();
    TStockService::LockProductCost(*other, "M1");
    auto saved = std::async(std::launch::async, [&] {
        receipt("K", kNow.date().addDays(-365), {{"M1", "M1J", 1.5}});
        sale("K", kNow.addSecs(-600), kNow, {{"M1", "M1L", 3}});
        TqmSession::FreeCurrentThreadSession();
    });
    const bool done = saved.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(done) << "the postings waited for the costing lock";
    if (done)
        expectReadersRight("the costing lock still held");
    other->CommitTrans();
    saved.wait();
    expectReadersRight("the costing lock given back");
}

// The child side of AStationKilledInTheMiddleOfItsPostings: saves receipts
// and take-outs dated back, fractions of both goods, one after another, each
// committed one noted beside its output, until it is killed.
TEST(StockPostingChild, SavesDocumentsDatedBackUntilKilled)
{
    static std::optional<TqmDatabaseInfo> info;
    info = ChildBook();
    if (!info)
        GTEST_SKIP() << "runs only as the child of AStationKilledInTheMiddleOfItsPostings";
    TqmSession::SetDefaultDatabaseInfoSource([] { return *info; });
    TqmAppEnv::getAppEnv()->UserLoginID = QStringLiteral("U1");
    TqmClock::SetFixedNow(kNow);
    QFile done(ChildOutputFile() + ".done");
    ASSERT_TRUE(done.open(QIODevice::WriteOnly | QIODevice::Append));
    for (int n = 0;; ++n) {
        const bool in = n % 3 != 2;
        TqmDataSetPtr h = in ? TReceiveService::GetReceiveByID(QString())
                             : TStockTakeService::GetStockTakeByID(QString());
        TqmDataSetPtr l = in ? TReceiveService::GetReceiveLinesByID(QString())
                             : TStockTakeService::GetStockTakeLinesByID(QString());
        h->Append();
        h->SetValue("DocNo", QStringLiteral("KX%1").arg(n));
        h->SetValue("DocDate", QDateTime(kNow.date().addDays(-(n * 37) % 360), QTime(0, 0)));
        h->SetValue("StockID", n % 2 ? "K" : "A");
        h->Post();
        for (const char* product : {"M1", "M2"}) {
            l->Append();
            l->SetValue("ProductID", product);
            l->SetValue("UnitID", product == QLatin1String("M1") ? "M1J" : "M2P");
            l->SetValue("Quantity", 1.5 + n % 4);
            l->SetValue("Price", QVariant::fromValue(TqmCurrency::FromDouble(6.35)));
            l->Post();
        }
        const bool saved = in ? TReceiveService::SaveReceive(h.get(), l.get(), "RECEIVE")
                              : TStockTakeService::SaveStockTake(h.get(), l.get(), "TAKE");
        ASSERT_TRUE(saved);
        done.write(QByteArray::number(n) + '\n');
        done.flush();
    }
}

// A station killed at a random moment of its postings (a save of a receipt
// dated back, or just after its commit): the book holds its documents whole
// or not at all, and every reader says what the documents it holds say,
// with nothing left to walk.
TEST_P(StockReadersTest, AStationKilledInTheMiddleOfItsPostings)
{
    TqmClock::SetFixedNow(dayAt(kNow.date().addDays(-380)));
    receipt("K", kNow.date().addDays(-380), {{"M1", "M1J", 20}, {"M2", "M2X", 2}});
    count("A", kNow.date().addDays(-100), {{"M1", "M1L", 5}, {"M1", "M1J", 0.5}});
    TqmClock::SetFixedNow(kNow);
    QTemporaryDir signs;
    ASSERT_TRUE(signs.isValid());
    const QString out = signs.filePath("station");
    QRandomGenerator rnd(QRandomGenerator::system()->generate());
    auto station = StartChildProcess(book().info(),
                                     "StockPostingChild.SavesDocumentsDatedBackUntilKilled", out);
    const auto saves = [&] {
        QFile f(out + ".done");
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    };
    const int before = 3 + int(rnd.bounded(5));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return saves() >= before || station->state() == QProcess::NotRunning; }, 300000))
        << station->readAll().toStdString();
    ASSERT_EQ(station->state(), QProcess::Running) << station->readAll().toStdString();
    // Somewhere in the next save.
    QTest::qWait(int(rnd.bounded(40)));
    station->kill(); // SIGKILL
    station->waitForFinished(60000);

    // What the book holds, as the documents it kept say.
    TqmDataSetPtr kept = s().ExecQuery(
        "SELECT H.ReceiveID AS ID, 'RECEIVE' AS Kind, H.DocDate, H.StockID, L.ProductID, L.UnitID,"
        " L.Quantity, H.DocNo FROM Receive H JOIN ReceiveLine L ON L.ReceiveID = H.ReceiveID"
        " WHERE H.DocNo LIKE 'KX%'"
        " UNION ALL SELECT H.TakeID, 'TAKE', H.DocDate, H.StockID, L.ProductID, L.UnitID,"
        " L.Quantity, H.DocNo FROM StockTake H JOIN StockTakeLine L ON L.TakeID = H.TakeID"
        " WHERE H.DocNo LIKE 'KX%' ORDER BY 8");
    std::map<QString, std::vector<ModelMove>> docs;
    for (kept->First(); !kept->Eof(); kept->Next()) {
        // Each typed after everything else of its day.
        const int n = kept->AsString("DocNo").mid(2).toInt();
        docs[kept->AsString("Kind") + ":" + kept->AsString("ID")].push_back(
            {QString(), kept->AsString("ProductID"), kept->AsString("StockID"),
             kept->AsDateTime("DocDate").date(), kNow.addSecs(n),
             (kept->AsString("Kind") == "TAKE" ? -1 : 1) * kept->AsFloat("Quantity") *
                 factorOf(kept->AsString("UnitID")),
             false, 0});
    }
    EXPECT_GE(int(docs.size()), before);
    for (auto& [key, moves] : docs) {
        EXPECT_EQ(moves.size(), 2u) << "a document kept half";
        EXPECT_EQ(
            scalar(
                "SELECT COUNT(*) FROM BillLineFlow WHERE EntryTypeID = :Kind"
                " AND EntryID = :ID",
                TqmParameters().Add("Kind", key.section(':', 0, 0)).Add("ID", key.section(':', 1)))
                .toInt(),
            2)
            << "a document's postings kept half";
        m_model.put(key, moves);
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM BillLineFlow F WHERE F.EntryTypeID IN ('RECEIVE',"
                     " 'TAKE') AND NOT EXISTS (SELECT 1 FROM Receive R WHERE R.ReceiveID ="
                     " F.EntryID) AND NOT EXISTS (SELECT 1 FROM StockTake T WHERE T.TakeID ="
                     " F.EntryID)")
                  .toInt(),
              0)
        << "postings of a document the book does not hold";
    expectReadersRight("after the station was killed");
}

// Every shipped stock report that reads what the postings keep (the
// ledger's rows and balances, the stock on hand, a count's book quantity)
// shows what the documents say, rows on the days drawn and each figure
// against the model: the quantities as the documents leave them and, once
// costed, the amounts at the one price each goods was bought at. A report
// of the kind that no check here covers fails by its name, so one added
// later is looked at too.
TEST_P(StockReadersTest, EveryStockReportReadingThePostingsIsChecked)
{
    // The goods watched for low stock: 鸡肉 below 2 斤, 啤酒 below 5 bottles.
    exec("UPDATE Product SET IsMinStockControl = 1, MinQuantity = 2 WHERE ProductID = 'M1'");
    exec("UPDATE Product SET IsMinStockControl = 1, MinQuantity = 5 WHERE ProductID = 'M2'");
    const QDate first = kNow.date().addDays(-20);
    QStringList bills;
    for (int d = 0; d < 20; d += 2) {
        const QDate day = first.addDays(d);
        TqmClock::SetFixedNow(dayAt(day));
        receipt("K", day, {{"M1", "M1J", 1.5}, {"M2", "M2X", 1}});
        bills << tillSale(dayAt(day, 10), QDateTime(day.addDays(1), QTime(0, 5)), 2);
        // The counts find the shelf short, then over, then short again.
        if (d % 6 == 4)
            count("K", day, {{"M1", "M1L", d == 10 ? 80.0 : 8.0}, {"M1", "M1J", 0.3}});
    }
    TqmClock::SetFixedNow(kNow);
    receipt("K", first.addDays(1), {{"M1", "M1J", 1.5}});
    const ShelfModel::Result model = m_model.work();
    expectReadersRight("the month");
    ASSERT_TRUE(TStockService::CalculateAllProductCost(false));
    expectReadersRight("the month costed");

    // What the documents moved, row by row: (kind, goods, room, quantity),
    // a count what it found over or short.
    struct Moved {
        QString kind;
        QString product;
        QString room;
        double qty;
    };
    std::vector<Moved> moved;
    for (const ModelMove& m : m_model.moves()) {
        const std::tuple<QString, QString, QString> key{m.doc, m.product, m.room};
        moved.push_back({m.count                  ? QStringLiteral("CHECK")
                         : m.doc.startsWith("B:") ? QStringLiteral("DINING_BILL")
                                                  : QStringLiteral("RECEIVE"),
                         m.product, m.room,
                         m.count ? model.counted.at(key) - model.books.at(key) : m.qty});
    }
    // Each goods came at one price a smallest unit (12 a 斤, 12 a case of
    // twelve), so every row is costed at it.
    const std::map<QString, double> price{{"M1", 1.2}, {"M2", 1.0}};
    const auto productOf = [](const TqmReportRow* row) {
        return row->GetValueByID("ProductName").toString() == "鸡肉" ? QStringLiteral("M1")
                                                                     : QStringLiteral("M2");
    };
    const auto roomOf = [](const TqmReportRow* row) {
        return VarToString(scalar("SELECT StockID FROM Stock WHERE Name = :N",
                                  TqmParameters().Add("N", row->GetValueByID("StockName"))));
    };
    const auto money = [](const TqmReportRow* row, const char* field) {
        const QVariant v = row->GetValueByID(field);
        return v.userType() == qMetaTypeId<TqmCurrency>() ? v.value<TqmCurrency>().ToDouble()
                                                          : v.toDouble();
    };
    const auto sum = [&](const std::function<bool(const Moved&)>& which, bool valued) {
        double total = 0;
        for (const Moved& m : moved)
            if (which(m))
                total += valued ? m.qty * price.at(m.product) : m.qty;
        return total;
    };
    const auto rowsOf = [](TqmNormalReportProcessor& p) {
        std::vector<const TqmReportRow*> rows;
        for (const auto& row : p.ReportData()->Rows)
            if (row->RowType == TqmRptDataRowType::rptrtData)
                rows.push_back(row.get());
        EXPECT_FALSE(rows.empty()) << "no rows on days that give some";
        return rows;
    };

    // The checks, by report file and view.
    using Check = std::function<void(TqmNormalReportProcessor&)>;
    const auto countFigures = [&](bool gains, bool detail) {
        return [&, gains, detail](TqmNormalReportProcessor& p) {
            // Each count of the goods that found more (盘点报盈) or less
            // (盘点报损) than its books: what it found over or short (a
            // positive figure), at the goods' cost; in detail its 账面数量
            // and 盘点数量 too.
            std::map<QString, std::pair<double, double>> want; // number or goods
            for (const QString& checkID : m_counts) {
                const std::tuple<QString, QString, QString> key{checkID, "M1", "K"};
                const double found = model.counted.at(key) - model.books.at(key);
                if (gains ? found <= 0 : found >= 0)
                    continue;
                const QString docNo =
                    VarToString(scalar("SELECT DocNo FROM StockCheck WHERE CheckID = :C",
                                       TqmParameters().Add("C", checkID)));
                auto& w = want[detail ? docNo : QStringLiteral("M1")];
                w.first += std::abs(found);
                w.second += std::abs(found) * price.at("M1");
            }
            ASSERT_FALSE(want.empty());
            for (const TqmReportRow* row : rowsOf(p)) {
                const QString key = detail ? row->GetValueByID("DocNo").toString() : productOf(row);
                const auto w = want.find(key);
                if (w == want.end()) {
                    ADD_FAILURE() << "a count the documents do not give: " << key.toStdString()
                                  << " (" << row->GetValueByID("Quantity").toDouble() << ")";
                    continue;
                }
                EXPECT_NEAR(row->GetValueByID("Quantity").toDouble(), w->second.first, 1e-6)
                    << "盈亏数量 " << key.toStdString();
                EXPECT_NEAR(money(row, "Amount"), w->second.second, 0.001)
                    << "盈亏金额 " << key.toStdString();
                if (detail) {
                    QString checkID;
                    for (const QString& id : m_counts)
                        if (VarToString(scalar("SELECT DocNo FROM StockCheck WHERE CheckID = :C",
                                               TqmParameters().Add("C", id))) == key)
                            checkID = id;
                    const std::tuple<QString, QString, QString> c{checkID, "M1", "K"};
                    EXPECT_NEAR(row->GetValueByID("BookQuantity").toDouble(), model.books.at(c),
                                1e-4)
                        << "账面数量 " << key.toStdString();
                    EXPECT_NEAR(row->GetValueByID("CheckQuantity").toDouble(), model.counted.at(c),
                                1e-6)
                        << "盘点数量 " << key.toStdString();
                }
                want.erase(w);
            }
            EXPECT_TRUE(want.empty()) << "counts the report leaves out: " << want.size();
        };
    };
    const auto flowByProduct = [&](TqmNormalReportProcessor& p) {
        // What came in and went out by goods, at their costs.
        int rows = 0;
        for (const TqmReportRow* row : rowsOf(p)) {
            const QString product = productOf(row);
            ++rows;
            const auto of = [&](bool in) {
                return [&, in](const Moved& m) {
                    return m.product == product && (in ? m.qty > 0 : m.qty < 0);
                };
            };
            EXPECT_NEAR(row->GetValueByID("InQty").toDouble(), sum(of(true), false), 1e-6);
            EXPECT_NEAR(row->GetValueByID("OutQty").toDouble(), -sum(of(false), false), 1e-6);
            EXPECT_NEAR(row->GetValueByID("NetQty").toDouble(),
                        sum([&](const Moved& m) { return m.product == product; }, false), 1e-6)
                << "净增数量 " << product.toStdString();
            EXPECT_NEAR(money(row, "InAmount"), sum(of(true), true), 0.01);
            EXPECT_NEAR(money(row, "OutAmount"), -sum(of(false), true), 0.01);
            EXPECT_NEAR(money(row, "NetAmount"),
                        sum([&](const Moved& m) { return m.product == product; }, true), 0.01)
                << "净增金额 " << product.toStdString();
        }
        EXPECT_EQ(rows, 2);
    };
    const auto flowByRoom = [&](TqmNormalReportProcessor& p) {
        int rows = 0;
        for (const TqmReportRow* row : rowsOf(p)) {
            const QString product = productOf(row);
            const QString room = roomOf(row);
            ++rows;
            EXPECT_NEAR(
                row->GetValueByID("NetQty").toDouble(),
                sum([&](const Moved& m) { return m.product == product && m.room == room; }, false),
                1e-6)
                << "净增数量 " << product.toStdString() << "@" << room.toStdString();
        }
        EXPECT_EQ(rows, int(model.rooms.size()));
    };
    const auto flowAmounts = [&](bool byKind) {
        return [&, byKind](TqmNormalReportProcessor& p) {
            const std::map<QString, QString> kinds{
                {"采购入库", "RECEIVE"}, {"盘点", "CHECK"}, {"餐饮消费", "DINING_BILL"}};
            std::set<QString> seen;
            for (const TqmReportRow* row : rowsOf(p)) {
                const QString kind =
                    byKind ? kinds.at(row->GetValueByID("EntryTypeName").toString()) : QString();
                seen.insert(kind);
                const auto of = [&](int sign) {
                    return [&, sign](const Moved& m) {
                        return (kind.isEmpty() || m.kind == kind) &&
                               (sign == 0 || m.qty * sign > 0);
                    };
                };
                EXPECT_NEAR(money(row, "InAmount"), sum(of(1), true), 0.01) << kind.toStdString();
                EXPECT_NEAR(money(row, "OutAmount"), -sum(of(-1), true), 0.01)
                    << kind.toStdString();
                EXPECT_NEAR(money(row, "NetAmount"), sum(of(0), true), 0.01)
                    << "净增金额 " << kind.toStdString();
            }
            EXPECT_EQ(seen.size(), byKind ? kinds.size() : size_t(1));
        };
    };
    const auto onHand = [&](const QString& product, const QString& room) {
        return model.rooms.count({product, room}) ? model.rooms.at({product, room}) : 0.0;
    };
    const auto sold = [&](TqmNormalReportProcessor& p, bool detail) {
        // The bar's bills: 2 bottles each at 10, costed at 1 a bottle.
        int rows = 0;
        for (const TqmReportRow* row : rowsOf(p)) {
            ++rows;
            const double bottles = detail ? 2 : 2.0 * bills.size();
            EXPECT_EQ(productOf(row), "M2");
            EXPECT_NEAR(row->GetValueByID("Quantity").toDouble(), bottles, 1e-6);
            EXPECT_NEAR(money(row, "Amount"), 10 * bottles, 0.005);
            EXPECT_NEAR(money(row, "CostAmount"), bottles * price.at("M2"), 0.005);
            EXPECT_NEAR(money(row, "ProfitAmount"), (10 - price.at("M2")) * bottles, 0.005);
        }
        EXPECT_EQ(rows, detail ? int(bills.size()) : 1);
    };
    const std::map<QString, Check> checks{
        {"StockBalanceRpt.xml/StockBanlanceDetail",
         [&](TqmNormalReportProcessor& p) {
             int rows = 0;
             for (const TqmReportRow* row : rowsOf(p)) {
                 const QString product = productOf(row);
                 const QString room = roomOf(row);
                 ++rows;
                 const double held = onHand(product, room);
                 EXPECT_NEAR(row->GetValueByID("Quantity").toDouble(), held, 1e-6)
                     << "库存货品分布表 " << product.toStdString() << "@" << room.toStdString();
                 EXPECT_NEAR(money(row, "Price"), price.at(product), 0.00005)
                     << "成本单价 " << product.toStdString();
                 EXPECT_NEAR(money(row, "Amount"), RoundToEx(held * price.at(product), -2), 0.005)
                     << "库存金额 " << product.toStdString() << "@" << room.toStdString();
             }
             EXPECT_EQ(rows, int(model.rooms.size()));
         }},
        {"StockBalanceRpt.xml/StockBanlanceDetailProduct80",
         [&](TqmNormalReportProcessor& p) {
             std::map<QString, double> shown;
             for (const TqmReportRow* row : rowsOf(p))
                 shown[productOf(row)] += row->GetValueByID("Quantity").toDouble();
             for (const QString product : {"M1", "M2"})
                 EXPECT_NEAR(shown[product],
                             sum([&](const Moved& m) { return m.product == product; }, false), 1e-6)
                     << "库存数量 " << product.toStdString();
         }},
        {"StockBalanceRpt.xml/StockBanlanceCategory",
         [&](TqmNormalReportProcessor& p) {
             double shown = 0;
             for (const TqmReportRow* row : rowsOf(p))
                 shown += money(row, "Amount");
             EXPECT_NEAR(shown, sum([](const Moved&) { return true; }, true), 0.01) << "库存金额";
         }},
        // Its running balances are read with every reader, row by row.
        {"StockFlowDetailRpt.xml/StockFlowDetail", [&](TqmNormalReportProcessor& p) { rowsOf(p); }},
        {"StockFlowTotalRpt.xml/StockFlowTotal", flowByProduct},
        {"StockFlowTotalRpt.xml/StockFlowTotalStock", flowByRoom},
        {"StockFlowCategoryTotalRpt.xml/StockFlowCategoryTotalRpt", flowAmounts(false)},
        {"StockFlowCategoryTotalRpt.xml/StockFlowCategoryEntryType", flowAmounts(true)},
        {"StockCheckRpt.xml/StockCheckDetail", countFigures(true, true)},
        {"StockCheckRpt.xml/StockCheckTotal", countFigures(true, false)},
        {"StockCheckLoseRpt.xml/StockCheckLoseDetail", countFigures(false, true)},
        {"StockCheckLoseRpt.xml/StockCheckLoseTotal", countFigures(false, false)},
        {"StockSafeRpt.xml/StockSafeRptStock",
         [&](TqmNormalReportProcessor& p) {
             // Each room whose goods are at or below their watch.
             const std::map<QString, double> watch{{"M1", 20}, {"M2", 5}};
             std::set<std::pair<QString, QString>> want;
             for (const auto& [key, held] : model.rooms)
                 if (held <= watch.at(key.first) + 1e-9)
                     want.insert(key);
             for (const TqmReportRow* row : rowsOf(p)) {
                 const std::pair<QString, QString> key{productOf(row), roomOf(row)};
                 EXPECT_TRUE(want.erase(key))
                     << "安全库存预警表 warns of " << key.first.toStdString() << "@"
                     << key.second.toStdString() << " holding "
                     << row->GetValueByID("Quantity").toDouble();
                 EXPECT_NEAR(row->GetValueByID("Quantity").toDouble(),
                             onHand(key.first, key.second), 1e-6);
                 EXPECT_NEAR(row->GetValueByID("ShortQty").toDouble(),
                             watch.at(key.first) - onHand(key.first, key.second), 1e-6);
             }
             EXPECT_TRUE(want.empty()) << "安全库存预警表 leaves out " << want.size() << " rooms";
         }},
        {"StockDiningBillLineRpt.xml/StockDiningBillLineRptProduct",
         [&](TqmNormalReportProcessor& p) { sold(p, false); }},
        {"StockDiningBillLineRpt.xml/StockDiningBillLineRptDetail",
         [&](TqmNormalReportProcessor& p) { sold(p, true); }},
    };

    const QDir reports(QDir(TqmAppPaths::SettingDir()).filePath("Report"));
    QStringList unchecked;
    int checked = 0;
    for (const QString& file : reports.entryList({"*.xml"}, QDir::Files)) {
        QFile f(reports.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // What the postings keep: the ledger's rows and balances, the stock
        // on hand, a count's book quantity.
        if (!text.contains("BillLineFlow") && !text.contains("InventoryItem") &&
            !text.contains("BookQuantity"))
            continue;
        static const QRegularExpression view(QStringLiteral("<ReportView ID=\"([^\"]+)\""));
        for (auto it = view.globalMatch(text); it.hasNext();) {
            const QString id = it.next().captured(1);
            const auto check = checks.find(file + "/" + id);
            if (check == checks.end()) {
                unchecked << file + "/" + id;
                continue;
            }
            SCOPED_TRACE((file + "/" + id).toStdString());
            const auto processor = runReport(file, id);
            if (!processor)
                continue;
            check->second(*processor);
            ++checked;
        }
    }
    EXPECT_EQ(unchecked, QStringList()) << "stock reports that read the postings unchecked";
    EXPECT_EQ(checked, int(checks.size())) << "a checked report is no longer shipped";
}

QM_INSTANTIATE_BOOK_TESTS(StockReadersTest);
