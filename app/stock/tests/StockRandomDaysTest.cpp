// Random days of a kitchen's stock, on a book of each engine, in manual and
// in automatic costing. Three goods in two units each (chicken by the jin
// and the case of ten, beer by the bottle and the case of 24, potatoes by
// the jin and the bag of 50), three rooms, fractions everywhere: receipts
// and purchase returns at prices of four decimals, receipts typed again,
// take-outs and take-backs, transfers, counts of several lines (one
// product in both of its units), counts typed again, documents dated days
// or weeks back and some of them erased, guests' bills ordered and paid at
// the till through the front desk's services (some paid the next day), the
// day's consumption of recipe dishes run and run again, and cost runs.
//
// A model written apart from the ledger keeps every movement where the
// ledger's rules place it (the day, its place among the day's counts, the
// entry type's cost order, the number, the line) and works the shelves and
// a moving average out of them. At random moments between the steps
// (while the cost thread still works, now and then with another session
// holding a product's costing lock, before the costs are run) every figure the stock
// windows and reports show is read as they read it and compared with the
// model: 库存货品分布表's quantities (and its amounts to the cent once the
// costs are run), every row of 库存货品流水明细帐 with its 结存数量, the
// counts' 账面数量, 盘点数量 and differences in 盘点报盈 and 盘点报损 and on
// the counts themselves, the book quantity a count window shows for a new
// count, and the costed amounts of the issues and transfers.
//
// A failure names its seed: QM_STOCK_SEED=<seed> draws those days again
// (a seed of any size up to 64 bits). QM_STOCK_SEEDS and QM_STOCK_DAYS draw
// more seeds and longer runs than the few CI runs.
#include "StockBook.h"
#include "StockTestRows.h"
#include "TestSeed.h"
#include "qmAppPaths.h"
#include "qmClock.h"
#include "qmCostCalcTaskThread.h"
#include "qmDeleteService.h"
#include "qmDiningService.h"
#include "qmFunc.h"
#include "qmReportEngine.h"
#include "qmReportInfo.h"
#include "qmReportProcessor.h"
#include "qmStockConsumeService.h"
#include "qmStockDocService.h"
#include "qmStockService.h"
#include <QRandomGenerator>

#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

// ---- figures: quantities exact, in ten-thousandths of a smallest unit

using Qty = qint64;
constexpr Qty kUnit = 10000;

Qty qtyOf(double d)
{
    return std::llround(d * kUnit);
}

double asDouble(Qty q)
{
    return double(q) / kUnit;
}

bool sameQty(double read, double expected)
{
    return std::abs(read - expected) < 1e-6;
}

// Whether a stored amount is the exact one rounded to the cent, halves away
// from zero; right at a half cent either neighbour is taken (the ledger's
// binary figures fall on either side of it).
bool sameCents(const TqmCurrency& stored, long double exact)
{
    const long double cents = exact * 100;
    const qint64 storedCents = std::llround(stored.ToDouble() * 100);
    const long double nearest = std::round(cents);
    if (std::abs(std::abs(cents - std::trunc(cents)) - 0.5L) < 1e-6L)
        return storedCents == qint64(std::floor(cents)) || storedCents == qint64(std::ceil(cents));
    return storedCents == qint64(nearest);
}

std::string text(const QString& s)
{
    return s.toStdString();
}

// The month the reports open on.
bool thisMonth(const QDate& day)
{
    const QDate today = TqmClock::Today();
    return day.year() == today.year() && day.month() == today.month();
}

// ---- the kitchen

struct Goods {
    QString id;
    QString name;
    QString piece; // the smallest unit
    QString box;
    int factor; // pieces in a box
};
const Goods kChicken{"M1", "鸡肉", "M1J", "M1B", 10};
const Goods kBeer{"M2", "啤酒", "M2P", "M2C", 24};
const Goods kPotato{"M3", "土豆", "M3J", "M3B", 50};
const Goods* const kGoods[] = {&kChicken, &kBeer, &kPotato};

const Goods& goodsOf(const QString& id)
{
    for (const Goods* g : kGoods)
        if (g->id == id)
            return *g;
    return kChicken;
}

int factorOf(const QString& unit)
{
    for (const Goods* g : kGoods)
        if (unit == g->box)
            return g->factor;
    return 1;
}

// The recipes, in the smallest units of their materials a portion.
struct Recipe {
    QString dish;
    QString material;
    Qty quantity;
};
const Recipe kRecipes[] = {
    {"D1", "M1", 3000}, // 宫保鸡丁: 0.3 jin of chicken
    {"D1", "M3", 4000}, // and 0.4 jin of potatoes
    {"D2", "M3", 4500}, // 酸辣土豆丝: 0.45 jin of potatoes
};

// The rooms: the store, the kitchen (the day's consumption goes out of it)
// and the bar (the till sells from it).
const QString kStore = QStringLiteral("A");
const QString kKitchen = QStringLiteral("K");
const QString kBar = QStringLiteral("C");
const QString kRooms[] = {kStore, kKitchen, kBar};

QString roomName(const QString& room)
{
    return room == kStore     ? QStringLiteral("主仓")
           : room == kKitchen ? QStringLiteral("厨房")
                              : QStringLiteral("吧台");
}

// The goods a room keeps, and is counted for.
bool keeps(const QString& room, const Goods& g)
{
    return room == kStore || (room == kKitchen) == (&g != &kBeer);
}

// ---- the model of the ledger, apart from it

// One row the ledger should hold, and the moment of its day it stands at:
// a movement where its goods were first typed on the day (a document typed
// again keeps its place), a count where its goods were counted, a sale
// where its dish was ordered, a line of the day's issue where the last of
// its dishes was ordered.
struct MRow {
    QString entry;
    QString type;
    QString line;
    QString docNo;
    QString product;
    QString room;
    QDate day;
    QDateTime at; // invalid: the moment the document is posted at
    int seq = 0;  // a line's rows in the order they are made (a transfer: out, in)
    bool out = false;
    Qty qty = 0;          // signed; a count line: what it counted
    double ownPrice = -1; // per smallest unit: receipts and purchase returns
    bool count = false;
};

// What the ledger says at a row.
struct MResult {
    Qty qty = 0;  // the movement (a count: the difference it found)
    Qty room = 0; // the room's balance after it
    Qty book = 0; // the room's balance before it
    long double price = 0;
    bool firstOfCount = false;
};

struct Walked {
    std::vector<std::pair<MRow, MResult>> rows; // in the ledger's order
    std::map<QString, Qty> rooms;
    long double average = 0;
};

// How many of the moments lie at or before the moment: a count saved at the
// very moment a dish was ordered was saved before it.
int countedBy(const std::vector<QDateTime>& counted, const QDateTime& at)
{
    return int(std::upper_bound(counted.begin(), counted.end(), at) - counted.begin());
}

// The ledger as the documents say it runs, from what a count, a sale and a
// movement mean: on each day a count states the shelf at the moment it was
// counted, so a product's movements typed (a sale: ordered) before a count
// of that product, in any room, stand before it and the others after it;
// the movements between two counts of their goods stand in the cost order
// of their kinds, then by number, line and row, as a day without counts
// does.
class LedgerModel {
public:
    explicit LedgerModel(QHash<QString, int> costOrders)
        : m_costOrders(std::move(costOrders))
    {
    }

    // A document's movements posted at the moment given: a goods the
    // document already holds on a day keeps its moment there.
    void post(const QString& entry, const QString& type, std::vector<MRow> flows,
              const QDateTime& now)
    {
        for (MRow& f : flows) {
            if (!f.at.isValid()) {
                f.at = now;
                for (const MRow& r : m_rows)
                    if (r.entry == entry && r.type == type && r.product == f.product &&
                        r.day == f.day)
                        f.at = std::min(f.at, r.at);
            }
            f.entry = entry;
            f.type = type;
        }
        remove(entry, type);
        m_rows.insert(m_rows.end(), flows.begin(), flows.end());
    }
    void remove(const QString& entry, const QString& type)
    {
        std::erase_if(m_rows, [&](const MRow& r) { return r.entry == entry && r.type == type; });
    }
    std::vector<MRow> rowsOf(const QString& entry, const QString& type) const
    {
        std::vector<MRow> found;
        for (const MRow& r : m_rows)
            if (r.entry == entry && r.type == type)
                found.push_back(r);
        return found;
    }

    // When the product was counted on the day, in any room, in order.
    std::vector<QDateTime> counted(const QDate& day, const QString& product) const
    {
        std::set<std::tuple<QDateTime, QString, QString>> counts;
        for (const MRow& r : m_rows)
            if (r.count && r.day == day && r.product == product)
                counts.insert({r.at, r.entry, r.room});
        std::vector<QDateTime> at;
        for (const auto& c : counts)
            at.push_back(std::get<0>(c));
        return at;
    }

    // The product's ledger in its order, the rooms it holds and its moving
    // average: receipts and purchase returns at their own price, every
    // other row at the average before it; a count moves its room to what
    // all its lines of the goods counted. Nothing is rounded.
    Walked walk(const QString& product) const
    {
        std::vector<MRow> rows;
        std::map<QDate, std::vector<QDateTime>> counts;
        for (const MRow& r : m_rows)
            if (r.product == product) {
                rows.push_back(r);
                if (r.count)
                    counts[r.day].push_back(r.at);
            }
        for (auto& [day, at] : counts)
            std::sort(at.begin(), at.end());
        // A movement stands just before the first count of its goods counted
        // after it; a count at its moment.
        const QDateTime never(QDate(9999, 12, 31), QTime(0, 0));
        const auto placeOf = [&](const MRow& r) {
            if (r.count)
                return r.at;
            const auto found = counts.find(r.day);
            if (found == counts.end())
                return never;
            const auto next = std::upper_bound(found->second.begin(), found->second.end(), r.at);
            return next == found->second.end() ? never : *next;
        };
        std::stable_sort(rows.begin(), rows.end(), [&](const MRow& a, const MRow& b) {
            if (a.day != b.day)
                return a.day < b.day;
            const QDateTime pa = placeOf(a), pb = placeOf(b);
            if (pa != pb)
                return pa < pb;
            if (a.count != b.count)
                return b.count;
            const int ca = m_costOrders.value(a.type), cb = m_costOrders.value(b.type);
            if (ca != cb)
                return ca < cb;
            if (const int c = a.docNo.compare(b.docNo, Qt::CaseInsensitive))
                return c < 0;
            if (a.line != b.line)
                return a.line < b.line;
            return a.seq < b.seq;
        });
        std::map<QString, Qty> counted;
        const auto countKey = [](const MRow& r) {
            return r.entry + QChar(0x1f) + r.at.toString(Qt::ISODateWithMs) + QChar(0x1f) + r.room;
        };
        for (const MRow& r : rows)
            if (r.count)
                counted[countKey(r)] += r.qty;
        Walked w;
        std::map<QString, QString> inCount; // room -> the count its rows are in
        Qty all = 0;
        long double amount = 0;
        for (const MRow& r : rows) {
            MResult res;
            Qty& room = w.rooms[r.room];
            res.book = room;
            if (r.count) {
                if (inCount[r.room] == countKey(r)) {
                    res.qty = 0;
                } else {
                    res.firstOfCount = true;
                    res.qty = counted[countKey(r)] - room;
                }
                inCount[r.room] = countKey(r);
            } else {
                inCount[r.room].clear();
                res.qty = r.qty;
            }
            const long double q = (long double)res.qty / kUnit;
            res.price = r.ownPrice >= 0 ? (long double)r.ownPrice : w.average;
            // No quantity holds no value: the average starts again at the
            // row's own price.
            if (all + res.qty != 0) {
                w.average = (q * res.price + amount) / ((long double)(all + res.qty) / kUnit);
                amount += q * res.price;
            } else {
                w.average = res.price;
                amount = 0;
            }
            all += res.qty;
            room += res.qty;
            res.room = room;
            w.rows.emplace_back(r, res);
        }
        return w;
    }

private:
    QHash<QString, int> m_costOrders;
    std::vector<MRow> m_rows;
};

// A guest's bill: when it was ordered, its lines (line key, product,
// portions).
struct Bill {
    QString id;
    QString table;
    QDateTime ordered;
    std::vector<std::tuple<QString, QString, int>> lines;
};

// A document of goods kept by the test, to type it again or erase it.
struct Doc {
    QString id;
    QString type;
    QString docNo;
    QDate day;
    QString room;
    QString toRoom;
    std::vector<std::tuple<QString, QString, double, TqmCurrency>> lines;
};

// A count: its lines (line key, product, unit, counted).
struct Count {
    QString id;
    QString docNo;
    QDate day;
    QString room;
    std::vector<std::tuple<QString, QString, QString, double>> lines;
};

// Another session holding a product's costing lock until it goes.
class HeldCostLock {
public:
    explicit HeldCostLock(const QString& product)
    {
        std::promise<void> held;
        std::future<void> taken = held.get_future();
        m_thread = std::thread([this, product, held = std::move(held)]() mutable {
            try {
                TqmSession* s = TqmSession::GetSession();
                s->BeginTrans();
                TStockService::LockProductCost(*s, product);
                held.set_value();
                m_release.get_future().wait();
                s->RollbackTrans();
            } catch (...) {
                held.set_exception(std::current_exception());
            }
            TqmSession::FreeCurrentThreadSession();
        });
        try {
            taken.get();
        } catch (...) {
            m_release.set_value();
            m_thread.join();
            throw;
        }
    }
    ~HeldCostLock()
    {
        m_release.set_value();
        m_thread.join();
    }
    HeldCostLock(const HeldCostLock&) = delete;
    HeldCostLock& operator=(const HeldCostLock&) = delete;

private:
    std::promise<void> m_release;
    std::thread m_thread;
};

class StockRandomDaysTest : public StockBookFixture {
protected:
    void SetUp() override
    {
        StockBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmAppEnv* env = TqmAppEnv::getAppEnv();
        m_site = {env->LocalPosSiteID, env->WorkShiftID};
        kitchen();
    }

    void TearDown() override
    {
        if (TqmAppEnv* env = TqmAppEnv::getAppEnv()) {
            env->LocalPosSiteID = m_site.first;
            env->WorkShiftID = m_site.second;
        }
        StockBookFixture::TearDown();
    }

    // The kitchen's rooms, goods, dishes, tables and till.
    void kitchen()
    {
        TqmAppEnv* env = TqmAppEnv::getAppEnv();
        env->LocalPosSiteID = QStringLiteral("PS1");
        env->WorkShiftID = QStringLiteral("SH1");
        for (const char* sql :
             {"INSERT INTO Stock (StockID, Code, Name) VALUES ('K', '02', '厨房'),"
              " ('C', '03', '吧台')",
              "INSERT INTO PosSite (PosSiteID, Code, Name, StockID) VALUES ('PS1', '01', '吧台',"
              " 'C')",
              "INSERT INTO DiningTableType (TableTypeID, Code, Name, Capability)"
              " VALUES ('TT1', '01', '大厅', 4)",
              "INSERT INTO Product (ProductID, Code, Name, DefaultUnitID, MinUnitID,"
              " IsStockControl, ProductType) VALUES ('M1', '11', '鸡肉', 'M1J', 'M1J', 1,"
              " 'RAW_PRODUCT'), ('M2', '12', '啤酒', 'M2P', 'M2P', 1, 'RAW_PRODUCT'),"
              " ('M3', '13', '土豆', 'M3J', 'M3J', 1, 'RAW_PRODUCT')",
              "INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault) VALUES"
              " ('M1J', 'M1', '斤', 1, 1, 1), ('M1B', 'M1', '件', 10, 0, 0),"
              " ('M2P', 'M2', '瓶', 1, 1, 1), ('M2C', 'M2', '箱', 24, 0, 0),"
              " ('M3J', 'M3', '斤', 1, 1, 1), ('M3B', 'M3', '袋', 50, 0, 0)",
              "INSERT INTO Product (ProductID, Code, Name, DefaultUnitID, MinUnitID, IsBom,"
              " ProductType) VALUES ('D1', 'D01', '宫保鸡丁', 'D1U', 'D1U', 1, 'DISH_PRODUCT'),"
              " ('D2', 'D02', '酸辣土豆丝', 'D2U', 'D2U', 1, 'DISH_PRODUCT')",
              "INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
              " VALUES ('D1U', 'D1', '份', 1, 1, 1), ('D2U', 'D2', '份', 1, 1, 1)",
              "INSERT INTO ProductBOM (BOMID, ProductID, BOMProductID, UnitID, Quantity)"
              " VALUES ('BM1', 'D1', 'M1', 'M1J', 0.3), ('BM2', 'D1', 'M3', 'M3J', 0.4),"
              " ('BM3', 'D2', 'M3', 'M3J', 0.45)"})
            session().Execute(QString::fromUtf8(sql));
        for (int t = 1; t <= kTables; ++t)
            session().Execute("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID)"
                              " VALUES (:ID, :ID, :ID, 'TT1')",
                              TqmParameters().Add("ID", QStringLiteral("T%1").arg(t)));
    }

    QHash<QString, int> costOrders()
    {
        QHash<QString, int> orders;
        TqmDataSetPtr ds = session().ExecQuery("SELECT EntryTypeID, CostCalcOrder FROM EntryType");
        for (ds->First(); !ds->Eof(); ds->Next())
            orders.insert(ds->AsString("EntryTypeID").toUpper(), ds->AsInteger("CostCalcOrder"));
        return orders;
    }

    // A fresh book for the next seed.
    void freshBook()
    {
        TearDown();
        SetUp();
    }

    void run(bool automatic);
    void runSeed(quint64 seed, bool automatic, int days);
    void drawDays(std::mt19937_64& random, bool automatic, int days);

    // ---- what the kitchen does, through the services its windows use

    // A goods document saved by its service; its key and its lines' keys by
    // product.
    std::pair<QString, QHash<QString, QString>> saveDoc(const Doc& d)
    {
        const bool receipt = d.type.startsWith(QLatin1String("RECEIVE"));
        const bool take = d.type.startsWith(QLatin1String("TAKE"));
        TqmDataSetPtr h = receipt ? TReceiveService::GetReceiveByID(d.id)
                          : take  ? TStockTakeService::GetStockTakeByID(d.id)
                                  : TStockTransferService::GetStockTransferByID(d.id);
        TqmDataSetPtr l = receipt ? TReceiveService::GetReceiveLinesByID(d.id)
                          : take  ? TStockTakeService::GetStockTakeLinesByID(d.id)
                                  : TStockTransferService::GetStockTransferLinesByID(d.id);
        if (h->IsEmpty())
            h->Append();
        else
            h->Edit();
        h->SetValue("DocNo", d.docNo);
        h->SetValue("DocDate", QDateTime(d.day, QTime(0, 0)));
        if (receipt) {
            h->SetValue("StockID", d.room);
            h->SetValue("SupplierID", "S1");
        } else if (take) {
            h->SetValue("StockID", d.room);
            h->SetValue("TakeType", "N");
        } else {
            h->SetValue("StockFromID", d.room);
            h->SetValue("StockToID", d.toRoom);
        }
        h->Post();
        for (l->First(); !l->Eof();)
            l->Delete();
        for (const auto& [product, unit, quantity, price] : d.lines)
            StockTestRows::AppendGoodsLine(*l, product, unit, quantity, price);
        const bool saved =
            receipt ? TReceiveService::SaveReceive(h.get(), l.get(), d.type, nullptr)
            : take  ? TStockTakeService::SaveStockTake(h.get(), l.get(), d.type, nullptr)
                    : TStockTransferService::SaveStockTransfer(h.get(), l.get(), d.type, nullptr);
        EXPECT_TRUE(saved) << "not saved: " << text(d.type);
        h->First();
        const QString id = h->AsString(receipt ? "ReceiveID" : take ? "TakeID" : "TransferID");
        TqmDataSetPtr stored = receipt ? TReceiveService::GetReceiveLinesByID(id)
                               : take  ? TStockTakeService::GetStockTakeLinesByID(id)
                                       : TStockTransferService::GetStockTransferLinesByID(id);
        QHash<QString, QString> lineOf;
        for (stored->First(); !stored->Eof(); stored->Next())
            lineOf.insert(stored->AsString("ProductID"),
                          stored->AsString(receipt ? "ReceiveLineID"
                                           : take  ? "TakeLineID"
                                                   : "TransferLineID"));
        return {id, lineOf};
    }

    // The movements the document stands for, as the model places them.
    static std::vector<MRow> flowsOf(const Doc& d, const QHash<QString, QString>& lineOf)
    {
        std::vector<MRow> flows;
        const bool ownPriced = d.type.startsWith(QLatin1String("RECEIVE"));
        const bool out =
            d.type == QLatin1String("RECEIVE_RETURN") || d.type == QLatin1String("TAKE");
        for (const auto& [product, unit, quantity, price] : d.lines) {
            MRow f;
            f.line = lineOf.value(product);
            f.docNo = d.docNo;
            f.product = product;
            f.day = d.day;
            const Qty q = qtyOf(quantity) * factorOf(unit);
            if (ownPriced)
                f.ownPrice = price.ToDouble() / factorOf(unit);
            if (d.type == QLatin1String("TRANSFER")) {
                f.room = d.room;
                f.out = true;
                f.qty = -q;
                flows.push_back(f);
                f.room = d.toRoom;
                f.out = false;
                f.qty = q;
                f.seq = 1;
                flows.push_back(f);
                continue;
            }
            f.room = d.room;
            f.out = out;
            f.qty = out ? -q : q;
            flows.push_back(f);
        }
        return flows;
    }

    // A table opened and its dishes ordered now, through the front desk's
    // services; the bill.
    Bill order(const QString& table, const QList<QPair<QString, int>>& dishes)
    {
        Bill bill{QString(), table, TqmClock::Now(), {}};
        TqmInTransaction(session(), [&] {
            TqmDataSetPtr tableDs = session().ExecQuery(
                "SELECT * FROM DiningTable WHERE TableID = :T", TqmParameters().Add("T", table));
            tableDs->SetValue("DiningStatus", "DINING");
            TqmDataSetPtr b = TDiningService::GetDiningBillByID(QString());
            b->Append();
            b->SetValue("DocNo", QStringLiteral("XS%1").arg(++m_numbers, 4, 10, QLatin1Char('0')));
            b->SetValue("DocDate", TqmClock::Now());
            b->SetValue("DiningDate", TqmClock::Now());
            b->SetValue("TableID", table);
            b->SetValue("Persons", 2);
            b->SetValue("StatusID", TDiningService::BillStatus);
            b->SetValue("EntryTypeID", TDiningService::DiningBillEntry);
            b->SetValue("OperatorID", "U1");
            EXPECT_TRUE(TDiningService::SaveDiningOpen(tableDs.get(), b.get(), true));
            bill.id = b->AsString("BillID");
        });
        TqmInTransaction(session(), [&] {
            TqmDataSetPtr b = TDiningService::GetDiningBillByID(bill.id);
            TqmDataSetPtr lines = TDiningService::GetDiningBillLineByID("<>");
            TqmCurrency total;
            for (const auto& [product, portions] : dishes) {
                const QString lineID = session().GetEntityNextID("DiningBillLine");
                const TqmCurrency price =
                    TqmCurrency::FromRaw(product == kBeer.id ? 85000 : 388000);
                lines->Append();
                lines->SetValue("BillLineID", lineID);
                lines->SetValue("BillID", bill.id);
                lines->SetValue("ProductID", product);
                lines->SetValue("UnitID", product == kBeer.id ? kBeer.piece : product + "U");
                lines->SetValue("StatusID", TDiningService::LineServeNow);
                lines->SetValue("DiningTime", TqmClock::Now());
                lines->SetValue("Price", QVariant::fromValue(price));
                lines->SetValue("DiscountPrice", QVariant::fromValue(price));
                lines->SetValue("Discount", 10);
                lines->SetValue("Quantity", double(portions));
                lines->SetValue("GiveQty", 0.0);
                lines->SetValue("Amount", QVariant::fromValue(price * portions));
                lines->SetValue("DiningTableID", table);
                lines->Post();
                total = total + price * portions;
                bill.lines.emplace_back(lineID, product, portions);
            }
            b->SetValue("ExpendAmount", QVariant::fromValue(total));
            b->SetValue("PayableAmount", QVariant::fromValue(total));
            EXPECT_TRUE(TDiningService::SaveDiningAddBill(b.get(), lines.get(), nullptr));
        });
        return bill;
    }

    // The bill settled at the till now, in cash, as the checkout window
    // writes it (the settling dates the bill); its number.
    QString checkout(const Bill& bill)
    {
        QString docNo;
        try {
            TqmInTransaction(session(), [&] {
                TqmDataSetPtr b = TDiningService::GetDiningBillByID(bill.id);
                b->First();
                b->Edit();
                b->SetValue("StatusID", TDiningService::CheckoutStatus);
                b->SetValue("CheckOutDate", TqmClock::Now());
                b->SetValue("DocDate", TqmClock::Now());
                b->SetValue("PayAmount", b->Value("PayableAmount"));
                b->Post();
                TqmDataSetPtr lines = TDiningService::GetDiningBillLineByID(bill.id);
                TqmDataSetPtr sides = TDiningService::GetDiningBillLineAssembleByID(bill.id);
                TqmDataSetPtr pays = TDiningService::GetDiningBillPayLineByID(bill.id);
                pays->Append();
                pays->SetValue("PayMethodID", TDiningService::CashPayMethod);
                pays->SetValue("Amount", b->Value("PayableAmount"));
                pays->Post();
                EXPECT_TRUE(TDiningService::SaveDiningBill(b.get(), lines.get(), pays.get(),
                                                           sides.get(), false, false));
                docNo = b->AsString("DocNo");
            });
        } catch (const TqmException& e) {
            ADD_FAILURE() << "bill " << text(bill.id) << " not settled: " << text(e.message());
        }
        return docNo;
    }

    // A document erased from its list page: its postings, then its rows.
    void erase(const QString& entity, const QString& id, const QString& entryType)
    {
        TqmInTransaction(session(), [&] {
            TStockService::DeleteBillLileFlows(id, entryType);
            QString meanwhile;
            EXPECT_TRUE(TDeleteService::DeleteUnreferencedEntityData(entity, id, meanwhile))
                << text(meanwhile);
        });
    }

    // Waits for the cost thread to work off its queue (the patience bounds
    // only a hang), or runs the costing by hand.
    void costRun(bool automatic)
    {
        m_costRun = true;
        if (!automatic) {
            EXPECT_TRUE(TStockService::CalculateAllProductCost(false));
            return;
        }
        TCostCalcTaskThread::WakeUp();
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 120000) {
            if (!TStockService::AnyCostAwaited() && !TCostCalcTaskThread::GetTask()->IsCalcing())
                return;
            QTest::qWait(20);
        }
        ADD_FAILURE() << "the cost thread left its queue";
    }

    // The report's rows of the view, as its window prepares them.
    std::vector<const TqmReportRow*> report(const QString& file, const QString& view,
                                            std::unique_ptr<TqmNormalReportProcessor>& processor)
    {
        return StockReportRows(file, view, processor);
    }

    // The ledger's rows of a document number, as a failure shows them.
    std::string ledgerRowsOf(const QString& docNo)
    {
        std::string rows;
        TqmDataSetPtr ds = session().ExecQuery(
            QStringLiteral("SELECT F.DocDate, F.DayPhase, F.EntryTypeID, F.StockID, F.ProductID,"
                           " F.Qty, %1 AS BalStockQty FROM BillLineFlow F"
                           " WHERE UPPER(F.DocNo) = :N ORDER BY F.LineFlowID")
                .arg(TStockService::LedgerBalanceSql("F", "BalStockQty")),
            TqmParameters().Add("N", docNo));
        for (ds->First(); !ds->Eof(); ds->Next())
            rows += " [" + text(ds->AsDateTime("DocDate").date().toString(Qt::ISODate)) +
                    " phase " + std::to_string(ds->AsInteger("DayPhase")) + " " +
                    text(ds->AsString("EntryTypeID")) + " " + text(ds->AsString("StockID")) + " " +
                    text(ds->AsString("ProductID")) + " " + std::to_string(ds->AsFloat("Qty")) +
                    " -> " + std::to_string(ds->AsFloat("BalStockQty")) + "]";
        return rows.empty() ? std::string(" nothing") : rows;
    }

    void checkReaders(const LedgerModel& model, const std::vector<Count>& counts,
                      const QString& moment, bool windowToo);

    QPair<QString, QString> m_site;
    int m_numbers = 0;
    // When each count's goods were counted, by count and goods.
    std::map<QString, QDateTime> m_countedAt;
    // A cost run has run on this book (before one, no stock has a cost).
    bool m_costRun = false;
    // The reports and views read while the documents gave them rows to show,
    // and how often: each must have been read so.
    std::map<QString, int> m_shown;
    static constexpr int kTables = 12;
};

// Every figure the stock windows and reports show now, against the model.
void StockRandomDaysTest::checkReaders(const LedgerModel& model, const std::vector<Count>& counts,
                                       const QString& moment, bool windowToo)
{
    SCOPED_TRACE("read " + text(moment));
    std::map<QString, Walked> walked;
    for (const Goods* g : kGoods)
        walked[g->id] = model.walk(g->id);
    const bool costed = !TStockService::AnyCostAwaited();

    // 库存货品分布表: each room's quantity, and its amount once costed.
    {
        std::unique_ptr<TqmNormalReportProcessor> processor;
        std::map<std::pair<QString, QString>, const TqmReportRow*> shown;
        for (const TqmReportRow* row :
             report("StockBalanceRpt.xml", "StockBanlanceDetail", processor))
            shown[{row->GetValueByID("StockName").toString(),
                   row->GetValueByID("ProductName").toString()}] = row;
        for (const Goods* g : kGoods)
            for (const QString& room : kRooms) {
                const Walked& w = walked[g->id];
                const auto held = w.rooms.find(room);
                const Qty expected = held == w.rooms.end() ? 0 : held->second;
                const auto row = shown.find({roomName(room), g->name});
                if (row == shown.end()) {
                    EXPECT_EQ(expected, 0) << "库存货品分布表 lacks " << text(g->name) << " in "
                                           << text(roomName(room));
                    continue;
                }
                EXPECT_PRED2(sameQty, row->second->GetValueByID("Quantity").toDouble(),
                             asDouble(expected))
                    << "库存货品分布表: " << text(g->name) << " in " << text(roomName(room));
                // 成本单价 and 库存金额 say the same: the amount is the
                // quantity at the cost price, the average of the last cost
                // run (none before the first).
                const double price =
                    row->second->GetValueByID("Price").value<TqmCurrency>().ToDouble();
                const double amount =
                    row->second->GetValueByID("Amount").value<TqmCurrency>().ToDouble();
                EXPECT_NEAR(amount, asDouble(expected) * price, 0.005 + 1e-9)
                    << "库存货品分布表's 库存金额 of " << text(g->name) << " in "
                    << text(roomName(room)) << " is not its quantity at its 成本单价 " << price;
                if (!m_costRun) {
                    EXPECT_EQ(price, 0) << "成本单价 before any cost run: " << text(g->name);
                    EXPECT_EQ(amount, 0) << "库存金额 before any cost run: " << text(g->name);
                }
                if (costed) {
                    EXPECT_NEAR(price, double(w.average), 0.00005 + 1e-9)
                        << "库存货品分布表's 成本单价: " << text(g->name) << " in "
                        << text(roomName(room));
                    // 库存金额 is the quantity at the 成本单价 shown (the
                    // average to four decimals), to the cent. An average
                    // whose fifth decimal is a 5 and no more is shown at
                    // either neighbour: the model's is exact, the book's a
                    // binary figure on either side of it.
                    const long double ticks = w.average * 10000.0L;
                    std::vector<long double> shownPrices{std::round(ticks) / 10000.0L};
                    if (std::abs(std::abs(ticks - std::trunc(ticks)) - 0.5L) < 1e-6L)
                        shownPrices = {std::floor(ticks) / 10000.0L, std::ceil(ticks) / 10000.0L};
                    const TqmCurrency shownAmount =
                        row->second->GetValueByID("Amount").value<TqmCurrency>();
                    EXPECT_TRUE(std::any_of(shownPrices.begin(), shownPrices.end(),
                                            [&](long double shownPrice) {
                                                return sameCents(shownAmount,
                                                                 (long double)asDouble(expected) *
                                                                     shownPrice);
                                            }))
                        << "库存货品分布表's amount: " << text(g->name) << " in "
                        << text(roomName(room)) << " shows "
                        << text(row->second->GetValueByID("Amount").value<TqmCurrency>().ToString())
                        << " for " << asDouble(expected) << " at " << double(w.average);
                }
                if (expected != 0)
                    ++m_shown[QStringLiteral("库存货品分布表")];
            }
    }

    // 库存货品流水明细帐: every row's movement, the room's balance after it
    // and its 成本单价, by goods, room and number (a document's rows of one
    // goods in one room as a list). The cost price is a receipt's own, every
    // other row's the average before it once costed, and none before the
    // first cost run; while costs wait it is not compared.
    {
        using Key = std::tuple<QString, QString, QString>;
        using Shown = std::tuple<double, double, double>;
        const bool pricesKnown = costed || !m_costRun;
        std::map<Key, std::vector<Shown>> shown, expected;
        std::unique_ptr<TqmNormalReportProcessor> processor;
        for (const TqmReportRow* row :
             report("StockFlowDetailRpt.xml", "StockFlowDetail", processor))
            shown[{row->GetValueByID("ProductName").toString(),
                   row->GetValueByID("StockName").toString(),
                   row->GetValueByID("DocNo").toString().toUpper()}]
                .emplace_back(
                    row->GetValueByID("InQty").toDouble() - row->GetValueByID("OutQty").toDouble(),
                    row->GetValueByID("BalStockQty").toDouble(),
                    pricesKnown ? row->GetValueByID("Price").value<TqmCurrency>().ToDouble() : 0.0);
        // The report opens on this month's rows; their balances count every
        // row before them.
        for (const Goods* g : kGoods)
            for (const auto& [r, res] : walked[g->id].rows)
                if (thisMonth(r.day)) {
                    const long double price = !pricesKnown ? 0
                                              : costed
                                                  ? res.price
                                                  : (r.ownPrice >= 0 ? (long double)r.ownPrice : 0);
                    expected[{g->name, roomName(r.room), r.docNo.toUpper()}].emplace_back(
                        asDouble(res.qty), asDouble(res.room),
                        double(std::round(price * 10000.0L) / 10000.0L));
                }
        if (!expected.empty())
            ++m_shown[QStringLiteral("库存货品流水明细帐")];
        for (auto& [key, rows] : expected) {
            std::vector<Shown> found = shown[key];
            std::sort(rows.begin(), rows.end());
            std::sort(found.begin(), found.end());
            bool same = rows.size() == found.size();
            for (size_t i = 0; same && i < rows.size(); ++i)
                same = std::abs(std::get<0>(rows[i]) - std::get<0>(found[i])) < 1e-6 &&
                       std::abs(std::get<1>(rows[i]) - std::get<1>(found[i])) < 1e-6 &&
                       std::abs(std::get<2>(rows[i]) - std::get<2>(found[i])) < 0.0001 + 1e-9;
            std::string want, got;
            for (const auto& [q, b, p] : rows)
                want +=
                    " " + std::to_string(q) + "@" + std::to_string(p) + "->" + std::to_string(b);
            for (const auto& [q, b, p] : found)
                got += " " + std::to_string(q) + "@" + std::to_string(p) + "->" + std::to_string(b);
            EXPECT_TRUE(same) << "库存货品流水明细帐 of " << text(std::get<0>(key)) << " in "
                              << text(std::get<1>(key)) << ", " << text(std::get<2>(key))
                              << ": shows" << got << ", the documents give" << want
                              << "; the ledger holds" << ledgerRowsOf(std::get<2>(key));
            shown.erase(key);
        }
        for (const auto& [key, rows] : shown)
            ADD_FAILURE() << "库存货品流水明细帐 shows rows no document gives: "
                          << text(std::get<0>(key)) << " in " << text(std::get<1>(key)) << ", "
                          << text(std::get<2>(key));
    }

    // The counts: 盘点报盈 shows each count of goods that found more than
    // the books held, 盘点报损 each that found less, with its 账面数量, its
    // 盘点数量 and what it found over or short (a positive figure in either
    // report), in the goods' smallest unit, and once costed its amount at
    // the average it was costed at; and each count line's own 账面数量 as
    // the count shows it.
    {
        using Key = std::tuple<QString, QString, QString>;
        struct Figures {
            double book = 0;
            double counted = 0;
            double found = 0; // over or short: positive
            long double price = 0;
        };
        const std::pair<QString, QString> gains{QStringLiteral("StockCheckRpt.xml"),
                                                QStringLiteral("StockCheckDetail")};
        const std::pair<QString, QString> losses{QStringLiteral("StockCheckLoseRpt.xml"),
                                                 QStringLiteral("StockCheckLoseDetail")};
        std::map<QString, std::map<Key, Figures>> expected;
        std::map<QString, std::map<Key, const TqmReportRow*>> shown;
        std::vector<std::unique_ptr<TqmNormalReportProcessor>> processors;
        for (const auto& [file, view] : {gains, losses}) {
            processors.emplace_back();
            for (const TqmReportRow* row : report(file, view, processors.back()))
                shown[file][{row->GetValueByID("DocNo").toString(),
                             row->GetValueByID("StockName").toString(),
                             row->GetValueByID("ProductName").toString()}] = row;
        }
        std::map<QString, double> lineBooks; // count line -> its 账面数量
        QHash<QString, QString> unitOf;      // count line -> its unit
        for (const Count& c : counts)
            for (const auto& [line, product, unit, q] : c.lines)
                unitOf.insert(line, unit);
        for (const Goods* g : kGoods)
            for (const auto& [r, res] : walked[g->id].rows) {
                if (!r.count)
                    continue;
                lineBooks[r.line] =
                    res.firstOfCount
                        ? RoundToEx(asDouble(res.book) / factorOf(unitOf.value(r.line)), -4)
                        : 0.0;
                if (!res.firstOfCount || !thisMonth(r.day) ||
                    std::abs(asDouble(res.qty)) <= 0.00005)
                    continue;
                expected[res.qty > 0 ? gains.first : losses.first]
                        [{r.docNo, roomName(r.room), g->name}] = {
                            asDouble(res.book), asDouble(res.book + res.qty),
                            std::abs(asDouble(res.qty)), res.price};
            }
        for (const auto& [file, view] : {gains, losses}) {
            if (!expected[file].empty())
                ++m_shown[view];
            std::map<Key, const TqmReportRow*>& rows = shown[file];
            for (const auto& [key, want] : expected[file]) {
                const auto row = rows.find(key);
                if (row == rows.end()) {
                    ADD_FAILURE() << text(view) << " lacks " << text(std::get<0>(key)) << " of "
                                  << text(std::get<2>(key)) << " in " << text(std::get<1>(key))
                                  << ": 账面数量 " << want.book << ", 盘点数量 " << want.counted;
                    continue;
                }
                const double book = row->second->GetValueByID("BookQuantity").toDouble();
                const double checked = row->second->GetValueByID("CheckQuantity").toDouble();
                const double found = row->second->GetValueByID("Quantity").toDouble();
                EXPECT_TRUE(std::abs(book - want.book) < 1e-6 &&
                            std::abs(checked - want.counted) < 1e-6 &&
                            std::abs(found - want.found) < 1e-6)
                    << text(view) << " of " << text(std::get<0>(key)) << ", "
                    << text(std::get<2>(key)) << " in " << text(std::get<1>(key)) << ": 账面数量 "
                    << book << " 盘点数量 " << checked << " over or short " << found
                    << "; the documents give " << want.book << ", " << want.counted << ", "
                    << want.found;
                if (costed) {
                    const double amount =
                        row->second->GetValueByID("Amount").value<TqmCurrency>().ToDouble();
                    EXPECT_NEAR(amount, double(want.price * want.found), 0.001)
                        << text(view) << "'s amount of " << text(std::get<0>(key)) << ", "
                        << text(std::get<2>(key)) << " in " << text(std::get<1>(key));
                }
                rows.erase(row);
            }
            for (const auto& [key, row] : rows)
                ADD_FAILURE() << text(view)
                              << " shows what the documents do not give: " << text(std::get<0>(key))
                              << " of " << text(std::get<2>(key)) << " in "
                              << text(std::get<1>(key)) << " ("
                              << row->GetValueByID("Quantity").toDouble() << ")";
        }
        for (const Count& c : counts) {
            TqmDataSetPtr stored = TStockCheckService::GetStockCheckLinesByID(c.id);
            for (stored->First(); !stored->Eof(); stored->Next()) {
                const auto book = lineBooks.find(stored->AsString("CheckLineID"));
                ASSERT_NE(book, lineBooks.end())
                    << "count line " << text(stored->AsString("CheckLineID")) << " not posted";
                // Four decimals of the line's unit, from sums of the smallest.
                EXPECT_NEAR(stored->AsFloat("BookQuantity"), book->second, 1.5e-4)
                    << "账面数量 of count " << text(c.docNo) << ", line "
                    << text(stored->AsString("CheckLineID"));
            }
        }
    }

    // The count window's 账面数量 for a count typed now, read as the
    // window reads it.
    if (windowToo)
        for (const QString& room : kRooms)
            for (const Goods* g : kGoods) {
                if (!keeps(room, *g))
                    continue;
                TqmDataSetPtr last = TStockService::GetLastBalStockItem(
                    room, g->id, QString(), QDateTime(TqmClock::Now().date(), QTime(0, 0)),
                    "CHECK");
                const Walked& w = walked[g->id];
                const auto held = w.rooms.find(room);
                EXPECT_PRED2(sameQty, last->IsEmpty() ? 0.0 : last->AsFloat("BalStockQty"),
                             asDouble(held == w.rooms.end() ? 0 : held->second))
                    << "a new count's 账面数量 of " << text(g->name) << " in "
                    << text(roomName(room));
            }

    // The costed issues and transfers: each line's amount at the average
    // its row went out at.
    if (costed)
        for (const Goods* g : kGoods)
            for (const auto& [r, res] : walked[g->id].rows) {
                const bool take = r.type.startsWith(QLatin1String("TAKE"));
                if (!take && !(r.type == QLatin1String("TRANSFER") && r.out))
                    continue;
                const QVariant amount =
                    session().ExecQueryScale(take ? "SELECT Amount FROM StockTakeLine"
                                                    " WHERE TakeLineID = :L"
                                                  : "SELECT Amount FROM StockTransferLine"
                                                    " WHERE TransferLineID = :L",
                                             TqmParameters().Add("L", r.line));
                EXPECT_TRUE(sameCents(VarToCurrency(amount),
                                      res.price * std::abs((long double)asDouble(res.qty))))
                    <<
                    [&] {
                        if (!qEnvironmentVariableIsSet("QM_STOCK_DUMP"))
                            return std::string();
                        std::string out = "\nmodel:";
                        for (const auto& [mr, mres] : walked[g->id].rows)
                            out += "\n  " + text(mr.day.toString(Qt::ISODate)) + " at " +
                                   text(mr.at.toString("MM-dd HH:mm:ss.zzz")) + " " +
                                   text(mr.type) + " " + text(mr.docNo) + " " + text(mr.line) +
                                   " " + text(mr.room) + " " + std::to_string(asDouble(mres.qty)) +
                                   " @" + std::to_string(double(mres.price));
                        out += "\nledger:";
                        TqmDataSetPtr ds = session().ExecQuery(
                            "SELECT F.DocDate, F.DayPhase, F.EntryTypeID, F.DocNo, F.EntryLineID,"
                            " F.StockID, F.Qty, F.Price, F.BalPrice FROM BillLineFlow F JOIN "
                            "EntryType E"
                            " ON E.EntryTypeID = F.EntryTypeID WHERE F.ProductID = :P ORDER BY"
                            " F.DocDate, F.DayPhase, E.CostCalcOrder, F.DocNo, F.EntryLineID,"
                            " F.LineFlowID",
                            TqmParameters().Add("P", g->id));
                        for (ds->First(); !ds->Eof(); ds->Next())
                            out += "\n  " +
                                   text(ds->AsDateTime("DocDate").date().toString(Qt::ISODate)) +
                                   " p" + std::to_string(ds->AsInteger("DayPhase")) + " " +
                                   text(ds->AsString("EntryTypeID")) + " " +
                                   text(ds->AsString("DocNo")) + " " +
                                   text(ds->AsString("EntryLineID")) + " " +
                                   text(ds->AsString("StockID")) + " " +
                                   std::to_string(ds->AsFloat("Qty")) + " @" +
                                   std::to_string(ds->AsFloat("Price")) + " avg " +
                                   std::to_string(ds->AsFloat("BalPrice"));
                        return out;
                    }()
                    << "the costed amount of " << text(r.docNo) << "'s " << text(g->name) << ": "
                    << text(VarToCurrency(amount).ToString()) << " for " << asDouble(res.qty)
                    << " at " << double(res.price);
            }
}

void StockRandomDaysTest::runSeed(quint64 seed, bool automatic, int days)
{
    const std::string replay =
        "seed " + std::to_string(seed) + (automatic ? ", automatic" : ", manual") +
        " costing (QM_STOCK_SEED=" + std::to_string(seed) + " draws it again)";
    // Said before the days are drawn: a run that never ends names its seed
    // too.
    std::cout << "[   SEED   ] " << replay << std::endl;
    SCOPED_TRACE(replay);
    m_costRun = automatic;
    m_shown.clear();
    std::mt19937_64 random(seed);
    try {
        drawDays(random, automatic, days);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the days ended in an exception: " << e.what();
    } catch (...) {
        ADD_FAILURE() << "the days ended in an exception";
    }
    if (HasFailure())
        return;
    // Every report read had the drawn days' rows to show at some moment: a
    // report that shows nothing, or another's rows, cannot pass unseen.
    for (const QString& read :
         {QStringLiteral("库存货品分布表"), QStringLiteral("库存货品流水明细帐"),
          QStringLiteral("StockCheckDetail"), QStringLiteral("StockCheckLoseDetail")})
        EXPECT_GT(m_shown[read], 0)
            << "the days drawn gave " << text(read) << " nothing to show: draw others";
}

void StockRandomDaysTest::drawDays(std::mt19937_64& random, bool automatic, int days)
{
    auto chance = [&](double p) { return std::uniform_real_distribution<>(0, 1)(random) < p; };
    auto between = [&](int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(random); };
    // A figure of up to two decimals within the range, never 0.
    auto fraction = [&](double lo, double hi) {
        return std::max(0.01,
                        std::round(std::uniform_real_distribution<>(lo, hi)(random) * 100) / 100);
    };
    auto pick = [&](const auto& list) -> decltype(auto) {
        return list[size_t(between(0, int(std::size(list)) - 1))];
    };

    TqmAppEnv::getAppEnv()->IsAutoCalcCost = automatic;
    if (automatic)
        TCostCalcTaskThread::Start(std::chrono::hours(1)); // woken by each commit

    LedgerModel model(costOrders());
    const QDate first(2026, 3, 16);
    auto docNo = [&](const char* prefix) {
        return QStringLiteral("%1%2")
            .arg(QLatin1String(prefix))
            .arg(++m_numbers, 4, 10, QLatin1Char('0'));
    };
    std::vector<Doc> docs;
    std::vector<Count> counts;
    std::vector<Bill> open;
    std::set<QString> freeTables;
    for (int t = 1; t <= kTables; ++t)
        freeTables.insert(QStringLiteral("T%1").arg(t));
    // Settled bills by the day their dishes were ordered.
    std::map<QDate, std::vector<Bill>> settled;
    // The day's consumption issue the model holds, by day.
    std::map<QDate, QString> consumed;
    int moment = 0;
    QString lastStep;

    auto read = [&](bool windowToo) {
        checkReaders(model, counts, QStringLiteral("after step %1 (%2)").arg(moment).arg(lastStep),
                     windowToo);
    };

    // ---- the steps

    auto saveDoc = [&](Doc d) {
        const auto [id, lineOf] = this->saveDoc(d);
        d.id = id;
        model.post(d.id, d.type, flowsOf(d, lineOf), TqmClock::Now());
        for (Doc& known : docs)
            if (known.id == d.id && known.type == d.type) {
                known = d;
                return;
            }
        docs.push_back(d);
    };
    auto someLines = [&](const QString& room, const QStringList& only = {}) {
        std::vector<std::tuple<QString, QString, double, TqmCurrency>> lines;
        for (const Goods* g : kGoods) {
            if ((!only.isEmpty() && !only.contains(g->id)) || (room != kStore && !keeps(room, *g)))
                continue;
            if (!lines.empty() && chance(0.5))
                continue;
            const bool box = chance(0.4);
            const double q = box ? fraction(0.5, 3) : fraction(0.3, g == &kBeer ? 30 : 25);
            const qint64 raw = box ? between(400000, 1600000) : between(8000, 160000);
            lines.emplace_back(g->id, box ? g->box : g->piece, q, TqmCurrency::FromRaw(raw));
        }
        if (lines.empty())
            lines.emplace_back(kChicken.id, kChicken.piece, fraction(0.3, 5),
                               TqmCurrency::FromRaw(between(80000, 160000)));
        return lines;
    };
    // A day back now and then: this run's earlier days, or weeks back.
    auto dayOf = [&](const QDate& today, int d) {
        if (chance(0.7))
            return today;
        if (d > 0 && chance(0.7))
            return today.addDays(-between(1, d));
        return today.addDays(-between(10, 40));
    };

    auto countRoom = [&](const QDate& today, const QString& room, Count* again) {
        Count c = again ? *again : Count{QString(), docNo("PD"), today, room, {}};
        // The goods counted anew: all of a new count, one of one typed again.
        QStringList anew;
        if (again)
            anew << std::get<1>(c.lines[size_t(between(0, int(c.lines.size()) - 1))]);
        else
            for (const Goods* g : kGoods)
                if (keeps(room, *g))
                    anew << g->id;
        TqmDataSetPtr h = TStockCheckService::GetStockCheckByID(c.id);
        TqmDataSetPtr l = TStockCheckService::GetStockCheckLinesByID(c.id);
        if (h->IsEmpty()) {
            h->Append();
            h->SetValue("DocNo", c.docNo);
            h->SetValue("DocDate", QDateTime(c.day, QTime(0, 0)));
            h->SetValue("StockID", room);
            h->Post();
        }
        for (l->First(); !l->Eof();) {
            if (anew.contains(l->AsString("ProductID")))
                l->Delete();
            else
                l->Next();
        }
        std::erase_if(c.lines, [&](const auto& line) { return anew.contains(std::get<1>(line)); });
        for (const QString& product : anew) {
            const Goods& g = goodsOf(product);
            const Walked w = model.walk(product);
            const auto held = w.rooms.find(room);
            const double around = std::max(0.0, asDouble(held == w.rooms.end() ? 0 : held->second));
            const double counted = std::max(
                0.0,
                std::round((around + std::uniform_real_distribution<>(-2, 1.5)(random)) * 100) /
                    100);
            std::vector<std::pair<QString, double>> lines;
            if (chance(0.5) && counted >= g.factor) {
                const int boxes = between(1, int(counted) / g.factor);
                lines.emplace_back(g.box, boxes);
                lines.emplace_back(g.piece, std::round((counted - boxes * g.factor) * 100) / 100);
            } else {
                lines.emplace_back(g.piece, counted);
            }
            // The window's 账面数量 for the goods' first line: what the
            // room holds now, for a new count.
            TqmDataSetPtr last = TStockService::GetLastBalStockItem(
                room, product, c.docNo, QDateTime(c.day, QTime(0, 0)), "CHECK", c.id);
            const double book = last->IsEmpty() ? 0.0 : last->AsFloat("BalStockQty");
            if (!again) {
                EXPECT_PRED2(sameQty, book, asDouble(held == w.rooms.end() ? 0 : held->second))
                    << "the count window's 账面数量 of " << text(g.name) << " in "
                    << text(roomName(room)) << " after step " << moment << " (" << text(lastStep)
                    << ")";
            }
            for (size_t i = 0; i < lines.size(); ++i) {
                l->Append();
                l->SetValue("ProductID", product);
                l->SetValue("UnitID", lines[i].first);
                l->SetValue("Quantity", lines[i].second);
                l->SetValue("BookQuantity",
                            i == 0 ? RoundToEx(book / factorOf(lines[i].first), -4) : 0.0);
                l->Post();
            }
            for (const auto& [unit, q] : lines)
                c.lines.emplace_back(QString(), product, unit, q);
        }
        ASSERT_TRUE(TStockCheckService::SaveStockCheck(h.get(), l.get(), "CHECK"));
        h->First();
        c.id = h->AsString("CheckID");
        // The stored lines in their order, to know their keys.
        TqmDataSetPtr stored = TStockCheckService::GetStockCheckLinesByID(c.id);
        std::vector<std::tuple<QString, QString, QString, double>> lines;
        for (stored->First(); !stored->Eof(); stored->Next())
            lines.emplace_back(stored->AsString("CheckLineID"), stored->AsString("ProductID"),
                               stored->AsString("UnitID"), stored->AsFloat("Quantity"));
        // Each goods counted at its moment: the goods not counted anew keep
        // theirs, those counted anew are counted now.
        std::vector<MRow> flows;
        const QDateTime now = TqmClock::Now();
        for (const auto& [line, product, unit, q] : lines) {
            if (anew.contains(product) || !m_countedAt.contains(c.id + product))
                m_countedAt[c.id + product] = now;
            MRow f;
            f.line = line;
            f.docNo = c.docNo;
            f.product = product;
            f.room = room;
            f.day = c.day;
            f.at = m_countedAt[c.id + product];
            f.count = true;
            f.qty = qtyOf(q) * factorOf(unit);
            flows.push_back(f);
        }
        model.post(c.id, "CHECK", flows, now);
        c.lines = lines;
        for (Count& known : counts)
            if (known.id == c.id) {
                known = c;
                return;
            }
        counts.push_back(c);
    };

    // The day's consumption of the recipe dishes, run into the kitchen: the
    // model takes what the settled bills' dishes ordered that day consumed,
    // each where its dish was ordered among the kitchen's counts of its
    // material.
    auto consume = [&](const QDate& day) {
        const QString takeID =
            TStockConsumeService::CalculateConsume(day.toString(Qt::ISODate), kKitchen);
        ASSERT_FALSE(takeID.isEmpty());
        if (consumed.contains(day))
            model.remove(consumed[day], "TAKE");
        consumed[day] = takeID;
        // (dish, material, segment) -> quantity, as the issue's lines go: a
        // segment is how many counts of the material, in any room, were
        // counted by the moment the dish was ordered. Each line stands where
        // the last of its dishes was ordered.
        std::map<std::tuple<QString, QString, int>, Qty> lines;
        std::map<std::tuple<QString, QString, int>, QDateTime> lastOrdered;
        for (const Bill& b : settled[day])
            for (const auto& [line, dish, portions] : b.lines)
                for (const Recipe& r : kRecipes)
                    if (r.dish == dish) {
                        const std::tuple<QString, QString, int> key{
                            dish, r.material, countedBy(model.counted(day, r.material), b.ordered)};
                        lines[key] += r.quantity * portions;
                        QDateTime& last = lastOrdered[key];
                        last = std::max(last, b.ordered);
                    }
        TqmDataSetPtr stored = TStockTakeService::GetStockTakeLinesByID(takeID);
        TqmDataSetPtr head = TStockTakeService::GetStockTakeByID(takeID);
        EXPECT_EQ(stored->RecordCount(), int(lines.size()))
            << "the consumption of " << text(day.toString(Qt::ISODate));
        std::vector<MRow> flows;
        stored->First();
        for (const auto& [key, q] : lines) {
            if (stored->Eof())
                break;
            const auto& [dish, material, segment] = key;
            Q_UNUSED(segment);
            EXPECT_EQ(stored->AsString("ProductID"), material);
            EXPECT_EQ(stored->AsString("BillProductID"), dish);
            EXPECT_PRED2(sameQty, stored->AsFloat("Quantity"), asDouble(q))
                << text(dish) << "'s " << text(material) << " on "
                << text(day.toString(Qt::ISODate));
            MRow f;
            f.line = stored->AsString("TakeLineID");
            f.docNo = head->AsString("DocNo");
            f.product = material;
            f.room = kKitchen;
            f.day = day;
            f.out = true;
            f.qty = -q;
            f.at = lastOrdered[key];
            flows.push_back(f);
            stored->Next();
        }
        model.post(takeID, "TAKE", flows, TqmClock::Now());
    };

    auto settle = [&](size_t at) {
        const Bill b = open[at];
        open.erase(open.begin() + std::ptrdiff_t(at));
        const QString billNo = checkout(b);
        freeTables.insert(b.table);
        std::vector<MRow> flows;
        for (const auto& [line, product, portions] : b.lines) {
            if (product != kBeer.id)
                continue;
            MRow f;
            f.line = line;
            f.docNo = billNo;
            f.product = product;
            f.room = kBar;
            f.day = b.ordered.date();
            f.out = true;
            f.qty = -Qty(portions) * kUnit;
            f.at = b.ordered;
            flows.push_back(f);
        }
        if (!flows.empty())
            model.post(b.id, "DINING_BILL", flows, TqmClock::Now());
        settled[b.ordered.date()].push_back(b);
    };

    for (int d = 0; d < days; ++d) {
        const QDate today = first.addDays(d);
        SCOPED_TRACE("day " + text(today.toString(Qt::ISODate)));
        QDateTime now(today, QTime(8, 0));
        TqmClock::SetFixedNow(now);
        // Yesterday's last tables pay this morning, and yesterday's
        // consumption is run again with them.
        if (d > 0) {
            while (!open.empty()) {
                now = now.addSecs(60 * between(1, 5));
                TqmClock::SetFixedNow(now);
                settle(0);
                lastStep = QStringLiteral("a bill of yesterday paid");
                ++moment;
                if (chance(0.3))
                    read(true);
                if (HasFailure())
                    return;
            }
            consume(today.addDays(-1));
            lastStep = QStringLiteral("yesterday's consumption run again");
            ++moment;
            read(true);
            if (HasFailure())
                return;
        }
        const int events = between(14, 22);
        for (int e = 0; e < events; ++e) {
            now = now.addSecs(60 * between(10, 40));
            TqmClock::SetFixedNow(now);
            ++moment;
            const int kind = between(0, 99);
            std::optional<HeldCostLock> held;
            if (kind < 16) {
                // A receipt, now and then of a day past; now and then saved
                // while another session holds a product's costing lock (on
                // PostgreSQL, where that lock does not hold the book's
                // writers): the posting never waits for a cost run.
                const QString room = chance(0.75) ? kStore : pick(kRooms);
                Doc doc{QString(), "RECEIVE", docNo("CG"),    dayOf(today, d),
                        room,      {},        someLines(room)};
                if (engine() == TestEngine::PostgreSQL && chance(0.3))
                    held.emplace(std::get<0>(doc.lines.front()));
                saveDoc(doc);
                lastStep = QStringLiteral("a receipt of %1 dated %2%3")
                               .arg(doc.docNo, doc.day.toString(Qt::ISODate),
                                    held ? QStringLiteral(", a costing lock held") : QString());
            } else if (kind < 21) {
                // A receipt typed again with other quantities: its place
                // stays, on its day.
                std::vector<Doc*> receipts;
                for (Doc& known : docs)
                    if (known.type == QLatin1String("RECEIVE"))
                        receipts.push_back(&known);
                if (receipts.empty())
                    continue;
                Doc doc = *pick(receipts);
                for (auto& line : doc.lines)
                    std::get<2>(line) = fraction(0.3, 12);
                saveDoc(doc);
                lastStep = QStringLiteral("receipt %1 typed again").arg(doc.docNo);
            } else if (kind < 26) {
                // Goods sent back to the supplier from the store.
                Doc doc{QString(), "RECEIVE_RETURN", docNo("CT"), dayOf(today, d), kStore,
                        {},        someLines(kStore)};
                for (auto& line : doc.lines)
                    std::get<2>(line) = std::min(std::get<2>(line), 2.0);
                saveDoc(doc);
                lastStep = QStringLiteral("a purchase return %1").arg(doc.docNo);
            } else if (kind < 34) {
                // The kitchen takes goods out, or gives some back.
                const bool back = chance(0.3);
                Doc doc{QString(),
                        back ? "TAKE_RETURN" : "TAKE",
                        docNo(back ? "TL" : "LL"),
                        dayOf(today, d),
                        kKitchen,
                        {},
                        someLines(kKitchen)};
                for (auto& line : doc.lines)
                    std::get<2>(line) = std::min(std::get<2>(line), 4.0);
                saveDoc(doc);
                lastStep = QStringLiteral("a take-out %1").arg(doc.docNo);
            } else if (kind < 42) {
                // The store sends goods to the kitchen or the bar.
                const QString to = chance(0.5) ? kKitchen : kBar;
                Doc doc{QString(), "TRANSFER", docNo("DB"),  dayOf(today, d),
                        kStore,    to,         someLines(to)};
                saveDoc(doc);
                lastStep = QStringLiteral("a transfer %1").arg(doc.docNo);
            } else if (kind < 60) {
                // Guests order beer and dishes.
                if (freeTables.empty())
                    continue;
                QList<QPair<QString, int>> dishes;
                if (chance(0.6))
                    dishes << qMakePair(kBeer.id, between(1, 4));
                if (dishes.isEmpty() || chance(0.7))
                    dishes << qMakePair(QStringLiteral("D1"), between(1, 2));
                if (chance(0.4))
                    dishes << qMakePair(QStringLiteral("D2"), 1);
                const QString table = *freeTables.begin();
                freeTables.erase(freeTables.begin());
                open.push_back(order(table, dishes));
                lastStep = QStringLiteral("an order at %1").arg(table);
            } else if (kind < 74) {
                if (open.empty())
                    continue;
                settle(size_t(between(0, int(open.size()) - 1)));
                lastStep = QStringLiteral("a bill paid");
            } else if (kind < 84) {
                // A count of a room; or one of today typed again.
                std::vector<Count*> todays;
                for (Count& c : counts)
                    if (c.day == today)
                        todays.push_back(&c);
                if (!todays.empty() && chance(0.3)) {
                    Count* again = pick(todays);
                    countRoom(today, again->room, again);
                    lastStep = QStringLiteral("count %1 typed again").arg(again->docNo);
                } else if (!freeTables.empty() && chance(0.4)) {
                    // A dish ordered in the same second as a count of its
                    // goods is saved: a moment before the count, or from the
                    // moment it was saved on; now and then paid in that
                    // second too.
                    const bool bar = chance(0.6);
                    const bool before = chance(0.5);
                    const int countedMs = between(1, 998);
                    const int orderedMs =
                        before ? between(0, countedMs - 1) : between(countedMs, 999);
                    QList<QPair<QString, int>> dishes;
                    dishes << (bar ? qMakePair(kBeer.id, between(1, 3))
                                   : qMakePair(QStringLiteral("D1"), 1));
                    const QString table = *freeTables.begin();
                    freeTables.erase(freeTables.begin());
                    const auto orderNow = [&] {
                        TqmClock::SetFixedNow(now.addMSecs(orderedMs));
                        open.push_back(order(table, dishes));
                    };
                    if (before)
                        orderNow();
                    TqmClock::SetFixedNow(now.addMSecs(countedMs));
                    countRoom(today, bar ? kBar : kKitchen, nullptr);
                    if (!before)
                        orderNow();
                    const bool paid = chance(0.3);
                    if (paid) {
                        TqmClock::SetFixedNow(now.addMSecs(999));
                        settle(open.size() - 1);
                    }
                    lastStep = QStringLiteral("a count %1 at %2, %3 ordered at %4%5")
                                   .arg(counts.back().docNo,
                                        now.addMSecs(countedMs).toString("HH:mm:ss.zzz"),
                                        dishes.front().first,
                                        now.addMSecs(orderedMs).toString("HH:mm:ss.zzz"),
                                        paid ? QStringLiteral(" and paid") : QString());
                } else {
                    countRoom(today, pick(kRooms), nullptr);
                    lastStep = QStringLiteral("a count %1").arg(counts.back().docNo);
                }
            } else if (kind < 89) {
                // A document of a day past erased.
                std::vector<size_t> past;
                for (size_t i = 0; i < docs.size(); ++i)
                    if (docs[i].day < today)
                        past.push_back(i);
                if (past.empty())
                    continue;
                const size_t at = pick(past);
                const Doc doc = docs[at];
                const QString entity = doc.type.startsWith(QLatin1String("RECEIVE")) ? "Receive"
                                       : doc.type.startsWith(QLatin1String("TAKE"))
                                           ? "StockTake"
                                           : "StockTransfer";
                erase(entity, doc.id, doc.type);
                model.remove(doc.id, doc.type);
                docs.erase(docs.begin() + std::ptrdiff_t(at));
                lastStep =
                    QStringLiteral("%1 of %2 erased").arg(doc.docNo, doc.day.toString(Qt::ISODate));
            } else if (kind < 95) {
                consume(today);
                lastStep = QStringLiteral("the consumption run");
            } else {
                costRun(automatic);
                lastStep = QStringLiteral("a cost run");
            }
            // The first moment that went wrong tells the most: the run stops.
            if (HasFailure())
                return;
            // Read at random moments: the cost thread may still be at
            // work, and the costs of the postings are still to run.
            if (held) {
                read(true);
                held.reset();
            } else if (chance(0.15)) {
                // Another session holds a product's costing lock (on SQLite
                // its writing transaction) while every reader is read.
                {
                    HeldCostLock lock(pick(kGoods)->id);
                    checkReaders(model, counts,
                                 QStringLiteral("after step %1 (%2), a costing lock held")
                                     .arg(moment)
                                     .arg(lastStep),
                                 true);
                }
            } else if (chance(0.3)) {
                read(chance(0.5));
            }
            if (HasFailure())
                return;
        }
        // Closing: the bar and the kitchen counted while some tables still
        // eat (they pay tomorrow), the others paid, the day's consumption.
        for (const QString& room : {kBar, kKitchen}) {
            now = now.addSecs(60 * between(1, 10));
            TqmClock::SetFixedNow(now);
            countRoom(today, room, nullptr);
            ++moment;
            lastStep = QStringLiteral("the closing count of %1").arg(roomName(room));
        }
        for (size_t i = open.size(); i-- > 0;)
            if (chance(0.6)) {
                now = now.addSecs(60 * between(1, 5));
                TqmClock::SetFixedNow(now);
                settle(i);
            }
        now = now.addSecs(600);
        TqmClock::SetFixedNow(now);
        consume(today);
        ++moment;
        lastStep = QStringLiteral("the day's consumption");
        read(true);
        if (HasFailure())
            return;
        costRun(automatic);
        ++moment;
        lastStep = QStringLiteral("the day's cost run");
        read(true);
        if (HasFailure())
            return;
    }
}

void StockRandomDaysTest::run(bool automatic)
{
    // The suite draws the same days every run, so its result is the code's;
    // QM_STOCK_SEED draws others (any seed, or fresh ones with "random").
    const quint64 firstSeed =
        qgetenv("QM_STOCK_SEED") == "random"         ? QRandomGenerator::global()->generate64()
        : qEnvironmentVariableIsSet("QM_STOCK_SEED") ? TestSeed("QM_STOCK_SEED")
                                                     : 20261217ULL;
    const int seeds = qEnvironmentVariableIsSet("QM_STOCK_SEEDS")
                          ? std::max(1, qEnvironmentVariableIntValue("QM_STOCK_SEEDS"))
                          : 2;
    const int days = qEnvironmentVariableIsSet("QM_STOCK_DAYS")
                         ? std::max(1, qEnvironmentVariableIntValue("QM_STOCK_DAYS"))
                         : 3;
    std::mt19937_64 seedsAfter(firstSeed);
    quint64 seed = firstSeed;
    for (int i = 0; i < seeds; ++i) {
        if (i > 0) {
            freshBook();
            seed = seedsAfter();
        }
        runSeed(seed, automatic, days);
        TCostCalcTaskThread::Stop();
        if (HasFailure())
            return;
    }
}

TEST_P(StockRandomDaysTest, ManualCosting)
{
    run(false);
}

TEST_P(StockRandomDaysTest, AutomaticCosting)
{
    run(true);
}

} // namespace

QM_INSTANTIATE_BOOK_TESTS(StockRandomDaysTest);
