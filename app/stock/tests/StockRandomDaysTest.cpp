// Random days of a kitchen's stock, on a book of each engine, in manual and
// in automatic costing: receipts in cases and in pieces, returns, take-outs,
// transfers, bills whose dishes were ordered before a count and settled
// after it, counts of one product on several lines, counts typed again,
// documents dated back before a day's counts, the day's material issue run
// and run again, cost runs. A small model of the shelves, written apart from
// the ledger, says what each room holds: after every day each room's stock
// on hand is the model's, each count's book quantity is what the model held
// just before it and the room right after it holds what was counted, what
// was typed is as it was typed, and the stock balance report equals the
// ledger to the cent. A failure names the seed: QM_STOCK_SEED=<seed> runs
// that day again.
#include "StockBook.h"
#include "TillCheckout.h"
#include "qmAppPaths.h"
#include "qmClock.h"
#include "qmCostCalcTaskThread.h"
#include "qmDiningService.h"
#include "qmReportEngine.h"
#include "qmReportInfo.h"
#include "qmReportProcessor.h"
#include "qmStockConsumeService.h"
#include "qmStockDocService.h"
#include "qmStockService.h"

#include <QDir>
#include <QElapsedTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>
#include <vector>

namespace {

// ---- the model of the shelves, apart from the ledger

// One place of a day's goods: a movement by room, or a count of one room
// (what its lines counted together), in the order they were typed; a sale
// and what its dishes consumed stand before the first count of their room
// counted after the dishes were ordered.
struct Entry {
    QString key;
    std::map<QString, double> moved; // room -> minimum units
    QString countRoom;               // a count when not empty
    double counted = 0;
    QDateTime countedAt;
};

class ShelfModel {
public:
    // A movement typed now: a new one at the end of its day; one typed
    // again on its day keeps its place, on another day it goes to that
    // day's end.
    void move(const QString& goods, const QDate& day, const QString& key,
              const std::map<QString, double>& moved)
    {
        for (auto& [d, entries] : m_days[goods])
            for (Entry& e : entries)
                if (e.key == key && d == day) {
                    e.moved = moved;
                    return;
                }
        drop(goods, key);
        m_days[goods][day].push_back(Entry{key, moved, QString(), 0, QDateTime()});
    }
    // A movement that happened when the dish was ordered: before the first
    // count of its room counted at or after that moment.
    void moveAt(const QString& goods, const QDate& day, const QString& key, const QString& room,
                double quantity, const QDateTime& at)
    {
        std::vector<Entry>& entries = m_days[goods][day];
        auto it = entries.begin();
        while (it != entries.end() && !(it->countRoom == room && it->countedAt >= at))
            ++it;
        entries.insert(it, Entry{key, {{room, quantity}}, QString(), 0, QDateTime()});
    }
    void drop(const QString& goods, const QString& key)
    {
        for (auto& [d, entries] : m_days[goods])
            std::erase_if(entries, [&](const Entry& e) { return e.key == key; });
    }
    void dropStartingWith(const QString& goods, const QString& prefix)
    {
        for (auto& [d, entries] : m_days[goods])
            std::erase_if(entries, [&](const Entry& e) { return e.key.startsWith(prefix); });
    }
    // A count typed now (or its goods counted again): at its day's end.
    void count(const QString& goods, const QDate& day, const QString& key, const QString& room,
               double counted, const QDateTime& at)
    {
        drop(goods, key);
        m_days[goods][day].push_back(Entry{key, {}, room, counted, at});
    }
    // What the room holds after the days.
    double holds(const QString& goods, const QString& room) const
    {
        std::map<QString, double> rooms;
        walk(goods, [&](const Entry&, const std::map<QString, double>&,
                        const std::map<QString, double>& after) { rooms = after; });
        return rooms[room];
    }
    // What the count's room held just before it.
    double before(const QString& goods, const QString& key) const
    {
        double held = 0;
        walk(goods, [&](const Entry& e, const std::map<QString, double>& before,
                        const std::map<QString, double>&) {
            if (e.key == key)
                held = before.contains(e.countRoom) ? before.at(e.countRoom) : 0.0;
        });
        return held;
    }
    std::vector<Entry> counts(const QString& goods) const
    {
        std::vector<Entry> found;
        if (auto g = m_days.find(goods); g != m_days.end())
            for (const auto& [d, entries] : g->second)
                for (const Entry& e : entries)
                    if (!e.countRoom.isEmpty())
                        found.push_back(e);
        return found;
    }

private:
    // Visits every entry in order with the rooms before and after it: a
    // count sets its room, a movement adds to its rooms.
    template <class Visit>
    void walk(const QString& goods, Visit&& visit) const
    {
        auto g = m_days.find(goods);
        if (g == m_days.end())
            return;
        std::map<QString, double> rooms;
        for (const auto& [day, entries] : g->second)
            for (const Entry& e : entries) {
                const std::map<QString, double> before = rooms;
                if (!e.countRoom.isEmpty())
                    rooms[e.countRoom] = e.counted;
                for (const auto& [room, q] : e.moved)
                    rooms[room] += q;
                visit(e, before, rooms);
            }
    }

    std::map<QString, std::map<QDate, std::vector<Entry>>> m_days;
};

// ---- the kitchen

// The goods: pork by the jin (a pack of 10) and beer by the bottle (a case
// of 24); the dish 红烧肉 takes half a jin of pork a portion.
struct Goods {
    const char* id;
    const char* piece;
    const char* box;
    int boxFactor;
};
const Goods kPork{"M1", "M1J", "M1B", 10};
const Goods kBeer{"M2", "M2P", "M2C", 24};
constexpr double kPorkPerPortion = 0.5;

// The rooms: the main store, the kitchen (the day's issue comes out of it)
// and the bar (the till sells from it).
const QString kStore = QStringLiteral("A");
const QString kKitchen = QStringLiteral("B");
const QString kBar = QStringLiteral("C");

class StockRandomDaysTest : public StockBookFixture {
protected:
    void SetUp() override
    {
        StockBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmAppEnv* env = TqmAppEnv::getAppEnv();
        m_site = {env->LocalPosSiteID, env->WorkShiftID};
        env->LocalPosSiteID = QStringLiteral("PS1");
        env->WorkShiftID = QStringLiteral("SH1");
        for (const char* sql :
             {"INSERT INTO Stock (StockID, Code, Name) VALUES ('B', '02', '厨房'),"
              " ('C', '03', '吧台')",
              "INSERT INTO PosSite (PosSiteID, Code, Name, StockID) VALUES ('PS1', '01', '吧台',"
              " 'C')",
              "INSERT INTO DiningTableType (TableTypeID, Code, Name, Capability)"
              " VALUES ('TT1', '01', '大厅', 4)",
              "INSERT INTO Product (ProductID, Code, Name, DefaultUnitID, MinUnitID,"
              " IsStockControl, ProductType) VALUES ('M1', '11', '猪肉', 'M1J', 'M1J', 1,"
              " 'RAW_PRODUCT'), ('M2', '12', '啤酒', 'M2P', 'M2P', 1, 'RAW_PRODUCT')",
              "INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault) VALUES"
              " ('M1J', 'M1', '斤', 1, 1, 1), ('M1B', 'M1', '件', 10, 0, 0),"
              " ('M2P', 'M2', '瓶', 1, 1, 1), ('M2C', 'M2', '箱', 24, 0, 0)",
              "INSERT INTO Product (ProductID, Code, Name, DefaultUnitID, MinUnitID, IsBom,"
              " ProductType) VALUES ('D1', 'D01', '红烧肉', 'D1U', 'D1U', 1, 'DISH_PRODUCT')",
              "INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
              " VALUES ('D1U', 'D1', '份', 1, 1, 1)",
              "INSERT INTO ProductBOM (BOMID, ProductID, BOMProductID, UnitID, Quantity)"
              " VALUES ('BM1', 'D1', 'M1', 'M1J', 0.5)"})
            session().Execute(QString::fromUtf8(sql));
        for (int t = 1; t <= 8; ++t)
            session().Execute("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID)"
                              " VALUES (:ID, :ID, :ID, 'TT1')",
                              TqmParameters().Add("ID", QStringLiteral("T%1").arg(t)));
    }

    void TearDown() override
    {
        if (TqmAppEnv* env = TqmAppEnv::getAppEnv()) {
            env->LocalPosSiteID = m_site.first;
            env->WorkShiftID = m_site.second;
        }
        StockBookFixture::TearDown();
    }

    void days(bool automatic);

    // ---- what the kitchen does, through the services

    // A document of goods lines (product, unit, quantity) through its
    // service; its key.
    template <class Head, class Lines, class Save>
    QString
    save(Head head, Lines lines, Save saveIt, const QString& entryType, const QString& key,
         const QDate& day, const QString& docNo, const QList<QPair<QString, QVariant>>& fields,
         const QList<std::tuple<QString, QString, double>>& goods, const QString& id = QString())
    {
        TqmDataSetPtr h = head(id);
        TqmDataSetPtr l = lines(id);
        if (h->IsEmpty()) {
            h->Append();
            h->SetValue("DocNo", docNo);
        } else {
            h->Edit();
            while (!l->IsEmpty()) {
                l->First();
                l->Delete();
            }
        }
        h->SetValue("DocDate", QDateTime(day, QTime(0, 0)));
        for (const auto& [field, value] : fields)
            h->SetValue(field, value);
        h->Post();
        for (const auto& [product, unit, quantity] : goods) {
            l->Append();
            l->SetValue("ProductID", product);
            l->SetValue("UnitID", unit);
            l->SetValue("Quantity", quantity);
            l->SetValue("Price", QVariant::fromValue(TqmCurrency::FromDouble(6.35)));
            l->SetValue("Amount", QVariant::fromValue(TqmCurrency::FromDouble(6.35 * quantity)));
            l->Post();
        }
        if (!saveIt(h.get(), l.get(), entryType, nullptr))
            ADD_FAILURE() << "not saved: " << entryType.toStdString();
        h->First();
        return h->AsString(key);
    }

    // An open bill at the till with a line of each dish given (product,
    // portions), ordered now.
    QString openBill(const QList<QPair<QString, double>>& dishes)
    {
        const QString billID = session().GetEntityNextID("DiningBill");
        const QString table = QStringLiteral("T%1").arg(++m_tables % 8 + 1);
        const QDateTime now = TqmClock::Now();
        double total = 0;
        for (const auto& [product, portions] : dishes) {
            const QString unit = product == kBeer.id ? kBeer.piece : QStringLiteral("D1U");
            session().Execute(
                "INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID,"
                " DiningTime, Price, Discount, DiscountPrice, Quantity, GiveQty, Amount,"
                " DiningTableID) VALUES (:L, :B, :P, :U, 'JI_QI', :At, 10, 10, 10, :Q, 0, :A, :T)",
                TqmParameters()
                    .Add("L", session().GetEntityNextID("DiningBillLine"))
                    .Add("B", billID)
                    .Add("P", product)
                    .Add("U", unit)
                    .Add("At", now)
                    .Add("Q", portions)
                    .Add("A", 10 * portions)
                    .Add("T", table));
            total += 10 * portions;
        }
        session().Execute("INSERT INTO DiningBill (BillID, DocNo, DocDate, DiningDate, EntryTypeID,"
                          " StatusID, TableID, Persons, ExpendAmount, PayableAmount)"
                          " VALUES (:ID, :No, :At, :At, 'DINING_BILL', 'BILL_STATUS', :T, 2, :A,"
                          " :A)",
                          TqmParameters()
                              .Add("ID", billID)
                              .Add("No", "XS" + billID)
                              .Add("At", now)
                              .Add("T", table)
                              .Add("A", total));
        return billID;
    }

    // The bill settled at the till now, paid in cash.
    void settle(const QString& billID)
    {
        const QString error = SettleAtTheTill(billID, [](TqmDataSet& pays, const TqmDataSet& bill) {
            pays.Append();
            pays.SetValue("PayMethodID", "_CASE");
            pays.SetValue("Amount", bill.Value("PayableAmount"));
            pays.Post();
        });
        EXPECT_TRUE(error.isEmpty()) << "bill not settled: " << error.toStdString();
    }

    // Waits for the cost thread to work off its queue (the patience bounds
    // only a hang), or runs the costing by hand.
    void costRun(bool automatic)
    {
        if (!automatic) {
            EXPECT_TRUE(TStockService::CalculateAllProductCost(false));
            return;
        }
        TCostCalcTaskThread::WakeUp();
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 120000) {
            if (scalar("SELECT COUNT(*) FROM CostCalcTask").toInt() == 0 &&
                !TCostCalcTaskThread::GetTask()->IsCalcing())
                return;
            QTest::qWait(20);
        }
        ADD_FAILURE() << "the cost thread left its queue";
    }

    // The ledger's balance of the room at the end, and the product's last
    // average (with the balance shifts still waiting for their rows).
    std::pair<double, double> ledgerEnd(const QString& product, const QString& room)
    {
        TqmDataSetPtr last = TStockService::GetLastBalStockItem(
            room, product, QString(), QDateTime(QDate(9999, 1, 1), QTime(0, 0)), "RECEIVE");
        TqmDataSetPtr all = TStockService::GetLastBalItem(
            product, QString(), QDateTime(QDate(9999, 1, 1), QTime(0, 0)), "RECEIVE");
        return {last->IsEmpty() ? 0.0 : last->AsFloat("BalStockQty"),
                all->IsEmpty() ? 0.0 : all->AsFloat("BalPrice")};
    }

    // The stock balance report: room and goods -> quantity and amount.
    std::map<std::pair<QString, QString>, std::pair<double, TqmCurrency>> balanceReport()
    {
        auto processor = TqmReportEngine::LoadReport(
            QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Report/StockBalanceRpt.xml")));
        TqmReportInfo& info = *processor->ReportInfo();
        info.CurrentReportView = info.GetReportViewByID(QStringLiteral("StockBanlanceDetail"));
        std::map<std::pair<QString, QString>, std::pair<double, TqmCurrency>> rows;
        if (!info.CurrentReportView || !processor->PrepareReport()) {
            ADD_FAILURE() << "the stock balance report did not run";
            return rows;
        }
        for (const auto& row : processor->ReportData()->Rows)
            if (row->RowType == TqmRptDataRowType::rptrtData)
                rows[{row->GetValueByID("StockName").toString(),
                      row->GetValueByID("ProductName").toString()}] = {
                    row->GetValueByID("Quantity").toDouble(),
                    row->GetValueByID("Amount").value<TqmCurrency>()};
        return rows;
    }

    QPair<QString, QString> m_site;
    int m_tables = 0;
};

QString roomName(const QString& room)
{
    return room == kStore     ? QStringLiteral("主仓")
           : room == kKitchen ? QStringLiteral("厨房")
                              : QStringLiteral("吧台");
}

void StockRandomDaysTest::days(bool automatic)
{
    const quint32 seed = qEnvironmentVariableIsSet("QM_STOCK_SEED")
                             ? quint32(qEnvironmentVariableIntValue("QM_STOCK_SEED"))
                             : std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed) + (automatic ? ", automatic" : ", manual") +
                 " costing (QM_STOCK_SEED=" + std::to_string(seed) + " runs it again)");
    std::mt19937 random(seed);
    auto chance = [&](double p) { return std::uniform_real_distribution<>(0, 1)(random) < p; };
    auto between = [&](int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(random); };

    TqmAppEnv::getAppEnv()->IsAutoCalcCost = automatic;
    if (automatic)
        TCostCalcTaskThread::Start(std::chrono::hours(1)); // woken by each commit

    ShelfModel model;
    const QDate first(2026, 3, 2);
    int numbers = 0;
    auto docNo = [&](const char* prefix) {
        return QStringLiteral("%1%2").arg(prefix).arg(++numbers, 4, 10, QLatin1Char('0'));
    };
    // What was typed, to see it stays as typed: count line -> counted.
    std::map<QString, double> typedCounts;
    struct Receipt {
        QString id;
        QDate day;
        QString docNo;
        std::tuple<QString, QString, double> line;
        QString room;
    };
    std::vector<Receipt> receipts;
    struct Count {
        QString id;
        QDate day;
        QString room;
        // goods -> lines (unit, counted)
        std::map<QString, QList<QPair<QString, double>>> lines;
    };
    std::vector<Count> counts;
    struct Bill {
        QString id;
        QDateTime ordered;
        QList<QPair<QString, double>> dishes;
    };
    const Goods* goods[] = {&kPork, &kBeer};
    auto unitFactor = [](const Goods& g, const QString& unit) {
        return unit == QLatin1String(g.box) ? g.boxFactor : 1;
    };
    // A count's lines of goods for a room, near what the model holds there:
    // one line, or a case or pack line and a piece line.
    auto countLines = [&](const Goods& g, const QString& room) {
        const double around = std::max(0.0, std::round(model.holds(g.id, room)));
        const double counted = std::max(0.0, around + between(-3, 2));
        QList<QPair<QString, double>> lines;
        if (chance(0.4) && counted >= g.boxFactor) {
            const int boxes = between(1, int(counted) / g.boxFactor);
            lines << qMakePair(QString::fromLatin1(g.box), double(boxes))
                  << qMakePair(QString::fromLatin1(g.piece), counted - boxes * g.boxFactor);
        } else {
            lines << qMakePair(QString::fromLatin1(g.piece), counted);
        }
        return lines;
    };
    auto countedOf = [&](const Goods& g, const QList<QPair<QString, double>>& lines) {
        double total = 0;
        for (const auto& [unit, q] : lines)
            total += q * unitFactor(g, unit);
        return total;
    };
    // A count typed in full, or its goods counted again: the lines of those
    // goods typed anew, the others left as they were.
    auto saveCount = [&](Count& c, const QString& again) {
        TqmDataSetPtr h = TStockCheckService::GetStockCheckByID(c.id);
        TqmDataSetPtr l = TStockCheckService::GetStockCheckLinesByID(c.id);
        if (h->IsEmpty()) {
            h->Append();
            h->SetValue("DocNo", docNo("PD"));
            h->SetValue("DocDate", QDateTime(c.day, QTime(0, 0)));
            h->SetValue("StockID", c.room);
            h->Post();
        }
        for (l->First(); !l->Eof();) {
            if (l->AsString("ProductID") == again)
                l->Delete();
            else
                l->Next();
        }
        for (const auto& [product, list] : c.lines) {
            if (!again.isEmpty() && product != again)
                continue;
            for (const auto& [unit, q] : list) {
                l->Append();
                l->SetValue("ProductID", product);
                l->SetValue("UnitID", unit);
                l->SetValue("Quantity", q);
                l->SetValue("BookQuantity", 0.0);
                l->Post();
            }
        }
        ASSERT_TRUE(TStockCheckService::SaveStockCheck(h.get(), l.get(), "CHECK"));
        h->First();
        c.id = h->AsString("CheckID");
    };
    // A count of a room: the goods kept there, each on one line or two.
    QDate countDay;
    auto countRoom = [&](const QString& room) {
        Count c{QString(), countDay, room, {}};
        for (const Goods* cg : goods)
            if (room == kStore || (room == kKitchen) == (cg == &kPork))
                c.lines[cg->id] = countLines(*cg, room);
        saveCount(c, QString());
        for (const auto& [product, lines] : c.lines)
            model.count(product, countDay, "count:" + c.id, room,
                        countedOf(product == kPork.id ? kPork : kBeer, lines), TqmClock::Now());
        counts.push_back(c);
    };
    // The issue of the day's recipe dishes: the model takes what the
    // settled bills' dishes consumed, each where it was ordered.
    std::map<QDate, std::vector<Bill>> settled;
    auto consume = [&](const QDate& day) {
        ASSERT_FALSE(
            TStockConsumeService::CalculateConsume(day.toString(Qt::ISODate), kKitchen).isEmpty());
        const QString prefix = QStringLiteral("consume:%1:").arg(day.toString(Qt::ISODate));
        model.dropStartingWith(kPork.id, prefix);
        int n = 0;
        for (const Bill& b : settled[day])
            for (const auto& [dish, portions] : b.dishes)
                if (dish == QLatin1String("D1"))
                    model.moveAt(kPork.id, day, prefix + QString::number(++n), kKitchen,
                                 -portions * kPorkPerPortion, b.ordered);
    };

    const int dayCount = 6;
    for (int d = 0; d < dayCount; ++d) {
        const QDate today = first.addDays(d);
        SCOPED_TRACE("day " + today.toString(Qt::ISODate).toStdString());
        QDateTime now(today, QTime(8, 0));
        countDay = today;
        std::vector<Bill> open;
        const int events = between(14, 20);
        for (int e = 0; e < events; ++e) {
            now = now.addSecs(60 * between(10, 50));
            TqmClock::SetFixedNow(now);
            const int kind = between(0, 15);
            const Goods& g = *goods[between(0, 1)];
            if (kind <= 1) {
                // A receipt in cases or in pieces, now and then of a day past.
                const QDate day = d > 0 && chance(0.3) ? today.addDays(-between(1, d)) : today;
                const QString room = chance(0.7) ? kStore : (&g == &kPork ? kKitchen : kBar);
                const bool box = chance(0.5);
                const double q = box ? between(1, 3) : between(5, 40);
                const QString unit = QString::fromLatin1(box ? g.box : g.piece);
                Receipt r{QString(), day, docNo("CG"), {g.id, unit, q}, room};
                r.id = save(&TReceiveService::GetReceiveByID, &TReceiveService::GetReceiveLinesByID,
                            &TReceiveService::SaveReceive, "RECEIVE", "ReceiveID", day, r.docNo,
                            {{"StockID", room}, {"SupplierID", "S1"}}, {r.line});
                model.move(g.id, day, "receipt:" + r.id, {{room, q * unitFactor(g, unit)}});
                receipts.push_back(r);
            } else if (kind == 2 && !receipts.empty()) {
                // A receipt typed again with another quantity: its place stays.
                Receipt& r = receipts[between(0, int(receipts.size()) - 1)];
                const auto& [product, unit, q] = r.line;
                const double again = q + between(1, 3);
                r.line = {product, unit, again};
                save(&TReceiveService::GetReceiveByID, &TReceiveService::GetReceiveLinesByID,
                     &TReceiveService::SaveReceive, "RECEIVE", "ReceiveID", r.day, r.docNo,
                     {{"StockID", r.room}, {"SupplierID", "S1"}}, {r.line}, r.id);
                const Goods& rg = product == kPork.id ? kPork : kBeer;
                model.move(product, r.day, "receipt:" + r.id,
                           {{r.room, again * unitFactor(rg, unit)}});
            } else if (kind == 3) {
                // Goods sent back to the supplier.
                const double q = between(1, 4);
                const QString id =
                    save(&TReceiveService::GetReceiveByID, &TReceiveService::GetReceiveLinesByID,
                         &TReceiveService::SaveReceive, "RECEIVE_RETURN", "ReceiveID", today,
                         docNo("CT"), {{"StockID", kStore}, {"SupplierID", "S1"}},
                         {{g.id, QString::fromLatin1(g.piece), q}});
                model.move(g.id, today, "return:" + id, {{kStore, -q}});
            } else if (kind == 4) {
                // A take-out of the kitchen, or goods taken back.
                const bool back = chance(0.3);
                const double q = between(1, 5);
                const QString id = save(
                    &TStockTakeService::GetStockTakeByID, &TStockTakeService::GetStockTakeLinesByID,
                    &TStockTakeService::SaveStockTake, back ? "TAKE_RETURN" : "TAKE", "TakeID",
                    today, docNo(back ? "TL" : "LL"), {{"StockID", kKitchen}, {"TakeType", "N"}},
                    {{kPork.id, QString::fromLatin1(kPork.piece), q}});
                model.move(kPork.id, today, "take:" + id, {{kKitchen, back ? q : -q}});
            } else if (kind == 5) {
                // A transfer from the store to the kitchen or the bar.
                const QString to = &g == &kPork ? kKitchen : kBar;
                const bool box = chance(0.3);
                const double q = box ? 1 : between(2, 12);
                const QString unit = QString::fromLatin1(box ? g.box : g.piece);
                const QString id = save(
                    &TStockTransferService::GetStockTransferByID,
                    &TStockTransferService::GetStockTransferLinesByID,
                    &TStockTransferService::SaveStockTransfer, "TRANSFER", "TransferID", today,
                    docNo("DB"), {{"StockFromID", kStore}, {"StockToID", to}}, {{g.id, unit, q}});
                const double moved = q * unitFactor(g, unit);
                model.move(g.id, today, "transfer:" + id, {{kStore, -moved}, {to, moved}});
            } else if (kind <= 8) {
                // Guests order: beer and the dish; the bill is settled later.
                QList<QPair<QString, double>> dishes;
                if (chance(0.7))
                    dishes << qMakePair(QString::fromLatin1(kBeer.id), double(between(1, 4)));
                if (dishes.isEmpty() || chance(0.6))
                    dishes << qMakePair(QStringLiteral("D1"), double(between(1, 2)));
                open.push_back(Bill{openBill(dishes), now, dishes});
            } else if (kind <= 10 && !open.empty()) {
                // A bill settled: its beer left the bar when it was ordered.
                const int at = between(0, int(open.size()) - 1);
                const Bill b = open[at];
                open.erase(open.begin() + at);
                settle(b.id);
                for (const auto& [dish, portions] : b.dishes)
                    if (dish == QLatin1String(kBeer.id))
                        model.moveAt(kBeer.id, today, "sale:" + b.id, kBar, -portions, b.ordered);
                settled[today].push_back(b);
            } else if (kind >= 11 && kind <= 13) {
                // A count of a room: the goods kept there, on one line or
                // two.
                const int which = between(0, 4);
                countRoom(which <= 1 ? kKitchen : which <= 3 ? kBar : kStore);
            } else if (kind == 14) {
                // A count of today typed again: one of its goods counted
                // anew (it moves to now), the others as they were.
                std::vector<Count*> todays;
                for (Count& c : counts)
                    if (c.day == today)
                        todays.push_back(&c);
                if (todays.empty())
                    continue;
                Count& c = *todays[between(0, int(todays.size()) - 1)];
                auto it = c.lines.begin();
                std::advance(it, between(0, int(c.lines.size()) - 1));
                const Goods& cg = it->first == kPork.id ? kPork : kBeer;
                it->second = countLines(cg, c.room);
                saveCount(c, it->first);
                model.count(it->first, today, "count:" + c.id, c.room, countedOf(cg, it->second),
                            now);
            } else {
                // The day's issue of the recipe dishes (a day past now and
                // then), run again as often as asked; or a cost run.
                if (chance(0.5)) {
                    const QDate day = d > 0 && chance(0.25) ? today.addDays(-1) : today;
                    consume(day);
                } else {
                    costRun(automatic);
                }
            }
            if (HasFatalFailure())
                return;
        }
        // Closing: the bar and the kitchen counted while tables still eat,
        // then every bill settled and the day's issue run.
        for (const QString& room : {kBar, kKitchen}) {
            now = now.addSecs(60 * between(1, 10));
            TqmClock::SetFixedNow(now);
            countRoom(room);
        }
        for (const Bill& b : open) {
            now = now.addSecs(60 * between(1, 10));
            TqmClock::SetFixedNow(now);
            settle(b.id);
            for (const auto& [dish, portions] : b.dishes)
                if (dish == QLatin1String(kBeer.id))
                    model.moveAt(kBeer.id, today, "sale:" + b.id, kBar, -portions, b.ordered);
            settled[today].push_back(b);
        }
        now = now.addSecs(600);
        TqmClock::SetFixedNow(now);
        consume(today);
        if (chance(0.5))
            costRun(automatic);
        else if (automatic)
            costRun(true);

        // Every room holds what the model says; every count holds what was
        // counted, booked against what the shelf held just before it.
        for (const Goods* g : goods) {
            for (const QString& room : {kStore, kKitchen, kBar}) {
                const double modelled = model.holds(g->id, room);
                EXPECT_NEAR(TStockService::GetInventoryItemQuantityByID(room, g->id), modelled,
                            1e-6)
                    << g->id << " in " << room.toStdString();
                EXPECT_NEAR(ledgerEnd(g->id, room).first, modelled, 1e-6)
                    << g->id << " in " << room.toStdString() << " (ledger)";
            }
            for (const Entry& e : model.counts(g->id)) {
                const QString id = e.key.mid(6);
                TqmDataSetPtr lines = session().ExecQuery(
                    "SELECT L.CheckLineID, L.UnitID, L.Quantity, L.BookQuantity"
                    " FROM StockCheckLine L WHERE L.CheckID = :ID AND L.ProductID = :P"
                    " ORDER BY L.CheckLineID",
                    TqmParameters().Add("ID", id).Add("P", QString::fromLatin1(g->id)));
                double counted = 0;
                bool firstLine = true;
                for (lines->First(); !lines->Eof(); lines->Next()) {
                    const double factor = unitFactor(*g, lines->AsString("UnitID"));
                    counted += lines->AsFloat("Quantity") * factor;
                    // The book keeps four decimals of a line's unit.
                    const double book =
                        firstLine ? std::round(model.before(g->id, e.key) / factor * 1e4) / 1e4
                                  : 0.0;
                    firstLine = false;
                    // Its last decimal may round either way from the walk's
                    // sums of the smallest unit; the rooms above are exact.
                    EXPECT_NEAR(lines->AsFloat("BookQuantity"), book, 1.5e-4)
                        << "the book of count " << id.toStdString() << " of " << g->id;
                }
                EXPECT_NEAR(counted, e.counted, 1e-9) << "count " << id.toStdString();
                // The room right after the count's lines holds what they
                // counted, with the shifts still waiting for the rows.
                const QVariant after = scalar(
                    "SELECT " + TStockService::LedgerBalanceSql("F", "BalStockQty") +
                        " FROM BillLineFlow F JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID"
                        " WHERE F.EntryID = :ID AND F.EntryTypeID = 'CHECK' AND F.ProductID = :P"
                        " ORDER BY F.DayPhase DESC, F.EntryLineID DESC, F.LineFlowID DESC LIMIT 1",
                    TqmParameters().Add("ID", id).Add("P", QString::fromLatin1(g->id)));
                EXPECT_NEAR(VarToDouble(after), e.counted, 1e-9) << "count " << id.toStdString();
            }
        }
        // What was counted is as it was typed.
        for (const Count& c : counts)
            for (const auto& [product, lines] : c.lines) {
                TqmDataSetPtr stored = session().ExecQuery(
                    "SELECT L.UnitID, L.Quantity FROM StockCheckLine L WHERE L.CheckID = :ID"
                    " AND L.ProductID = :P ORDER BY L.CheckLineID",
                    TqmParameters().Add("ID", c.id).Add("P", product));
                QList<QPair<QString, double>> found;
                for (stored->First(); !stored->Eof(); stored->Next())
                    found << qMakePair(stored->AsString("UnitID"), stored->AsFloat("Quantity"));
                EXPECT_EQ(found, lines) << "count " << c.id.toStdString();
            }
        for (const Receipt& r : receipts) {
            const auto& [product, unit, q] = r.line;
            TqmDataSetPtr stored = TReceiveService::GetReceiveLinesByID(r.id);
            ASSERT_EQ(stored->RecordCount(), 1) << "receipt " << r.id.toStdString();
            EXPECT_EQ(stored->AsString("UnitID"), unit);
            EXPECT_DOUBLE_EQ(stored->AsFloat("Quantity"), q) << "receipt " << r.id.toStdString();
        }
        // The stock balance report equals the ledger to the cent.
        if (automatic)
            costRun(true);
        const auto report = balanceReport();
        for (const Goods* g : goods)
            for (const QString& room : {kStore, kKitchen, kBar}) {
                const auto [quantity, average] = ledgerEnd(g->id, room);
                const QString name = g == &kPork ? QStringLiteral("猪肉") : QStringLiteral("啤酒");
                const auto row = report.find({roomName(room), name});
                if (row == report.end()) {
                    EXPECT_NEAR(quantity, 0, 1e-9) << g->id << " in " << room.toStdString();
                    continue;
                }
                EXPECT_NEAR(row->second.first, quantity, 1e-6)
                    << g->id << " in " << room.toStdString();
                EXPECT_EQ(row->second.second.ToString(),
                          TqmCurrency::FromDouble(RoundToEx(quantity * average, -2)).ToString())
                    << g->id << " in " << room.toStdString();
            }
        if (HasFailure())
            return;
    }
}

TEST_P(StockRandomDaysTest, ManualCosting)
{
    days(false);
}

TEST_P(StockRandomDaysTest, AutomaticCosting)
{
    days(true);
}

} // namespace

QM_INSTANTIATE_BOOK_TESTS(StockRandomDaysTest);
