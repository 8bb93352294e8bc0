// The stock flow reports show each row's running balance (结存数量) as the
// ledger holds it, whatever a view filters, leaves out, sorts or groups, and
// however its rows are read (whole, a chunk at a time from anywhere, cut
// in the middle of a day): every balance a report reads equals the balance
// of its ledger row read on its own (TStockService::LedgerBalanceSql, which
// the readers' tests hold against the documents), on seeded days of every
// kind of document, fractions, counts and sales at moments of their days.
#include "StockKitchenBook.h"
#include "qmAppPaths.h"
#include "qmClock.h"
#include "qmReportEngine.h"
#include "qmReportProcessor.h"
#include "qmSession.h"
#include "qmStockDocService.h"
#include "qmStockService.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <map>
#include <set>

namespace {

using BookStatements::exec;
using BookStatements::s;

const QDateTime kFlowNow(QDate(2026, 12, 28), QTime(20, 0));

QDateTime flowAt(const QDate& day, int minutes)
{
    return QDateTime(day, QTime(8, 0)).addSecs(minutes * 60);
}

// A view of the flow report set up for a case.
using FlowViewSetUp = std::function<void(TqmReportInfo& info, TqmReportViewInfo& view)>;

std::unique_ptr<TqmRptCondition> flowCondition(TqmReportInfo& info, const QString& fieldID,
                                               TqmFilterOperatorKind op, const QVariantList& values)
{
    auto c = std::make_unique<TqmRptCondition>();
    c->Field = info.GetFieldByID(fieldID);
    c->ConditionType = c->Field->ConditionType;
    c->Operator = op;
    c->Values = values;
    return c;
}

} // namespace

class StockLedgerReportTest : public StockKitchenBook {
protected:
    // Seeded days of receipts (some dated back), take-outs, transfers,
    // counts of one or two lines and sales ordered at moments of the day,
    // fractions to a tenth in both units; a receipt now and then removed.
    void typeDays(quint64 seed)
    {
        AddChickenAndBeer();
        QRandomGenerator rnd(seed);
        const QStringList rooms{"K", "C", "A"};
        const QList<QPair<QString, QString>> goods{
            {"M1", "M1L"}, {"M1", "M1J"}, {"M2", "M2P"}, {"M2", "M2X"}};
        const auto room = [&] { return rooms[rnd.bounded(int(rooms.size()))]; };
        const auto lines = [&] {
            QList<std::tuple<QString, QString, double>> picked;
            for (int i = 0, n = 1 + rnd.bounded(2); i < n; ++i) {
                const auto& [product, unit] = goods[rnd.bounded(int(goods.size()))];
                picked.append({product, unit, (1 + rnd.bounded(40)) / 10.0});
            }
            return picked;
        };
        QStringList receipts;
        int numbers = 0;
        const QDate first = kFlowNow.date().addDays(-45);
        for (int d = 0; d < 45; ++d) {
            const QDate day = first.addDays(d);
            for (int step = 0, steps = 6 + rnd.bounded(6); step < steps; ++step) {
                TqmClock::SetFixedNow(flowAt(day, step * 20 + int(rnd.bounded(20))));
                const QDate back = day.addDays(-int(rnd.bounded(30)));
                const QDateTime docDay(rnd.bounded(4) == 0 ? back : day, QTime(0, 0));
                const QString no = QString::number(++numbers);
                switch (rnd.bounded(6)) {
                case 0:
                case 1:
                    receipts.append(save(
                        &TReceiveService::GetReceiveByID, &TReceiveService::GetReceiveLinesByID,
                        &TReceiveService::SaveReceive, "RECEIVE", "ReceiveID",
                        {{"DocNo", "CG" + no}, {"DocDate", docDay}, {"StockID", room()}}, lines()));
                    break;
                case 2:
                    save(&TStockTakeService::GetStockTakeByID,
                         &TStockTakeService::GetStockTakeLinesByID,
                         &TStockTakeService::SaveStockTake, "TAKE", "TakeID",
                         {{"DocNo", "LL" + no}, {"DocDate", docDay}, {"StockID", room()}}, lines());
                    break;
                case 3: {
                    const QString from = room();
                    const QString to = from == "K" ? "C" : "K";
                    save(&TStockTransferService::GetStockTransferByID,
                         &TStockTransferService::GetStockTransferLinesByID,
                         &TStockTransferService::SaveStockTransfer, "TRANSFER", "TransferID",
                         {{"DocNo", "DB" + no},
                          {"DocDate", QDateTime(day, QTime(0, 0))},
                          {"StockFromID", from},
                          {"StockToID", to}},
                         lines());
                    break;
                }
                case 4:
                    save(
                        &TStockCheckService::GetStockCheckByID,
                        &TStockCheckService::GetStockCheckLinesByID,
                        [](TqmDataSet* h, TqmDataSet* l, const QString& type,
                           const TStockDocKept* kept) {
                            return TStockCheckService::SaveStockCheck(h, l, type, kept);
                        },
                        "CHECK", "CheckID",
                        {{"DocNo", "PD" + no},
                         {"DocDate", QDateTime(day, QTime(0, 0))},
                         {"StockID", room()}},
                        lines());
                    break;
                default: {
                    // Ordered a moment ago, settled now.
                    const QString id = "XS" + no;
                    QList<TBillLineFlow> flows;
                    int n = 0;
                    for (const auto& [product, unit, quantity] : lines()) {
                        TBillLineFlow f;
                        f.EntryID = id;
                        f.EntryLineID = QStringLiteral("%1-%2").arg(id).arg(++n);
                        f.EntryTypeID = "DINING_BILL";
                        f.DocDate = TqmClock::Now();
                        f.DocNo = id;
                        f.ProductID = product;
                        f.UnitID = unit;
                        f.UnitPrice = TqmCurrency::FromDouble(18);
                        f.UnitQty = -quantity;
                        f.StockID = "C";
                        f.InOutFlag = true;
                        f.OrderedAt = TqmClock::Now().addSecs(-60 * int(rnd.bounded(90)));
                        flows.append(f);
                    }
                    EXPECT_TRUE(TStockService::PostBillLileFlows(id, "DINING_BILL", flows));
                    break;
                }
                }
                if (rnd.bounded(15) == 0 && !receipts.isEmpty()) {
                    const QString gone = receipts.takeAt(rnd.bounded(int(receipts.size())));
                    TqmInTransaction(s(), [&] {
                        TStockService::DeleteBillLileFlows(gone, "RECEIVE");
                        exec("DELETE FROM ReceiveLine WHERE ReceiveID = :ID",
                             TqmParameters().Add("ID", gone));
                        exec("DELETE FROM Receive WHERE ReceiveID = :ID",
                             TqmParameters().Add("ID", gone));
                    });
                }
            }
        }
        TqmClock::SetFixedNow(kFlowNow);
    }

    // A balance is kept to the ledger's four decimals: a sum of the rows'
    // quantities with no binary remainder (0.30000000000000004 for 0.3).
    static void expectFourDecimals(double balance, const std::string& what)
    {
        EXPECT_EQ(balance, RoundToEx(balance, -4))
            << what << " is " << std::setprecision(17) << balance;
    }

    // A ledger row written straight into the book (its rooms' sums worked
    // out afterwards by the rebuild): its key, document and line, kind,
    // number, day at midnight, phase, room, goods and unit, and quantity.
    struct LedgerRow {
        QString id, entry, line, type, docNo;
        QDate day;
        int phase = 0;
        QString room, product, unit;
        double qty = 0;
    };
    static void insertLedgerRow(const LedgerRow& r)
    {
        exec("INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryLineID, EntryTypeID, DocNo,"
             " DocDate, DayPhase, StockID, ProductID, UnitID, UnitQty, Qty, InOutFlag)"
             " VALUES (:F, :E, :L, :T, :N, :D, :H, :S, :P, :U, :Q, :Q, :IO)",
             TqmParameters()
                 .Add("F", r.id)
                 .Add("E", r.entry)
                 .Add("L", r.line)
                 .Add("T", r.type)
                 .Add("N", r.docNo)
                 .Add("D", QDateTime(r.day, QTime(0, 0)))
                 .Add("H", r.phase)
                 .Add("S", r.room)
                 .Add("P", r.product)
                 .Add("U", r.unit)
                 .Add("Q", r.qty)
                 .Add("IO", r.qty > 0 ? 0 : 1));
    }

    // Every ledger row's balances, in its room and over every room, each read
    // on its own.
    static std::map<QString, std::pair<double, double>> ledgerBalances()
    {
        std::map<QString, std::pair<double, double>> balances;
        s().ForEachRow("SELECT F.LineFlowID, " +
                           TStockService::LedgerBalanceSql("F", "BalStockQty") + ", " +
                           TStockService::LedgerBalanceSql("F", "BalQty") + " FROM BillLineFlow F",
                       TqmParameters(), [&](const QVariantList& v) {
                           balances[VarToString(v[0])] = {VarToDouble(v[1]), VarToDouble(v[2])};
                       });
        for (const auto& [id, held] : balances) {
            expectFourDecimals(held.first, "the room's balance of " + id.toStdString());
            expectFourDecimals(held.second, "the balance of " + id.toStdString());
        }
        return balances;
    }

    // The flow report's definition with a column of the balance over every
    // room beside the room's, written aside.
    QString definitionWithBothBalances()
    {
        QFile shipped(QDir(TqmAppPaths::SettingDir())
                          .filePath(QStringLiteral("Report/StockFlowDetailRpt.xml")));
        EXPECT_TRUE(shipped.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(shipped.readAll());
        const QString room = QStringLiteral("  <Field ID=\"BalStockQty\"");
        EXPECT_TRUE(text.contains(room));
        text.replace(room,
                     QStringLiteral("  <Field ID=\"BalQty\" Name=\"总结存\" Width=\"80\">\n"
                                    "    <SelectField Field=\"F.BalQty\" Through=\"LedgerBalance\""
                                    " DataType=\"Float\"/>\n  </Field>\n") +
                         room);
        text.replace(
            QStringLiteral("<ViewField FieldID=\"BalStockQty\"/>"),
            QStringLiteral("<ViewField FieldID=\"BalStockQty\"/><ViewField FieldID=\"BalQty\"/>"));
        const QString path = m_dir.filePath(QStringLiteral("StockFlowBothRpt.xml"));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
        return path;
    }

    // The flow report's view of this year (the definition at path) set up
    // for a case, its source and the fills of its balances.
    struct FlowView {
        FlowView(const QString& path, const FlowViewSetUp& setUp)
            : processor(TqmReportEngine::LoadReport(path))
        {
            TqmReportInfo& info = *processor->ReportInfo();
            TqmReportViewInfo& view = *info.CurrentReportView;
            view.GetConditionByID(QStringLiteral("DocDate"))->Operator =
                TqmFilterOperatorKind::ThisYear;
            setUp(info, view);
            source = std::make_unique<TqmReportDatasource>(&info);
            fills = source->GetRowFills(view);
        }
        std::unique_ptr<TqmNormalReportProcessor> processor;
        std::unique_ptr<TqmReportDatasource> source;
        TqmReportRowFills fills;
    };

    // Every row of a read against the ledger's balances: the rows carry
    // their ledger row's key beside them. The rows read.
    static int expectRowsRight(const TqmDataSet& rows, const QString& keyColumn,
                               const std::map<QString, std::pair<double, double>>& ledger,
                               bool both, const std::string& what)
    {
        const int key = rows.FindField(keyColumn);
        EXPECT_GE(key, 0) << what << ": the rows carry no key";
        if (key < 0)
            return 0;
        for (int r = 0; r < rows.RecordCount(); ++r) {
            const QString id = VarToString(rows.ValueAt(r, key));
            const auto found = ledger.find(id);
            EXPECT_NE(found, ledger.end()) << what << ": a row of no ledger row";
            if (found == ledger.end())
                continue;
            const double room = VarToDouble(rows.ValueAt(r, QStringLiteral("BalStockQty")));
            EXPECT_NEAR(room, found->second.first, 1e-9)
                << what << ": 结存数量 of " << id.toStdString();
            expectFourDecimals(room, what + ": 结存数量 of " + id.toStdString());
            if (both) {
                EXPECT_NEAR(VarToDouble(rows.ValueAt(r, QStringLiteral("BalQty"))),
                            found->second.second, 1e-9)
                    << what << ": 总结存 of " << id.toStdString();
            }
        }
        return rows.RecordCount();
    }

    QTemporaryDir m_dir;
};

// Views of plain rows filled in after their read, whole and a chunk at a
// time, each cut of the rows where a day or a room's run is cut: a report of
// sales only, of two weeks left out, of one room, of one kind of number,
// sorted against the ledger's order.
TEST_P(StockLedgerReportTest, EveryViewOfTheFlowReportsReadsTheLedgersBalances)
{
    const QByteArray given = qgetenv("QM_STOCK_LEDGER_REPORT_SEED").trimmed();
    const quint64 seed = given.isEmpty() ? Q_UINT64_C(20261228) : given.toULongLong();
    SCOPED_TRACE("QM_STOCK_LEDGER_REPORT_SEED=" + std::to_string(seed) + " runs it again");
    ASSERT_NO_FATAL_FAILURE(typeDays(seed));
    const auto ledger = ledgerBalances();
    ASSERT_GT(ledger.size(), 300u) << "too few ledger rows to cut into chunks";

    const QDate gapFrom = kFlowNow.date().addDays(-30);
    const std::vector<std::pair<const char*, FlowViewSetUp>> cases{
        {"the year as the window opens it", [](TqmReportInfo&, TqmReportViewInfo&) {}},
        {"sales only",
         [](TqmReportInfo& info, TqmReportViewInfo& view) {
             view.AddCondition(flowCondition(info, "EntryTypeName", TqmFilterOperatorKind::InList,
                                             {QStringLiteral("DINING_BILL")}));
         }},
        {"two weeks left out",
         [&](TqmReportInfo& info, TqmReportViewInfo& view) {
             view.AddCondition(flowCondition(info, "DocDate", TqmFilterOperatorKind::NotBetween,
                                             {gapFrom, gapFrom.addDays(13)}));
         }},
        {"the kitchen alone",
         [](TqmReportInfo& info, TqmReportViewInfo& view) {
             view.AddCondition(flowCondition(info, "StockName", TqmFilterOperatorKind::InList,
                                             {QStringLiteral("K")}));
         }},
        {"take-outs by their numbers",
         [](TqmReportInfo& info, TqmReportViewInfo& view) {
             view.AddCondition(
                 flowCondition(info, "DocNo", TqmFilterOperatorKind::Like, {QStringLiteral("LL")}));
         }},
        {"by number, backwards",
         [](TqmReportInfo& info, TqmReportViewInfo& view) {
             view.DeleteSummaryGroup(QStringLiteral("ProductCode"));
             view.ClearSorts();
             view.AddSort(info.GetFieldByID(QStringLiteral("DocNo")), TqmrSort::strDESC);
         }},
        // The rows of a room in the ledger's order within each kind, the
        // kinds one after another: not the ledger's order.
        {"by kind before the day",
         [](TqmReportInfo& info, TqmReportViewInfo& view) {
             view.ClearSorts();
             for (const char* field : {"ProductCode", "StockName", "EntryTypeName", "DocDate"})
                 view.AddSort(info.GetFieldByID(QString::fromLatin1(field)), TqmrSort::strASC);
         }},
        // The rooms' rows in the ledger's order, among one another's.
        {"by day across the goods",
         [](TqmReportInfo& info, TqmReportViewInfo& view) {
             view.DeleteSummaryGroup(QStringLiteral("ProductCode"));
             view.ClearSorts();
             view.AddSort(info.GetFieldByID(QStringLiteral("DocDate")), TqmrSort::strASC);
         }},
    };
    const QString shipped =
        QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Report/StockFlowDetailRpt.xml"));
    const QString both = definitionWithBothBalances();
    for (const auto& [name, setUp] : cases)
        for (const QString& file : {shipped, both}) {
            const bool withBoth = file == both;
            const std::string what =
                std::string(name) + (withBoth ? " (both balances)" : " (the room's balance)");
            const FlowView flow(file, setUp);
            ASSERT_EQ(flow.fills.Fills.size(), 1) << what << ": the balances are not filled in";
            TqmReportDatasource& source = *flow.source;
            const TqmReportRowFills& fills = flow.fills;
            const TqmReportViewInfo& view = *flow.processor->ReportInfo()->CurrentReportView;
            // The rows' key is the fourth column they carry.
            const QString key = fills.Fills.front().Carried.at(3);

            // Whole.
            const TqmDataSet* whole = source.Open();
            const int rows = expectRowsRight(*whole, key, ledger, withBoth, what + ", whole");
            EXPECT_GT(rows, 20) << what << ": the report holds too few rows to tell";
            // Whole, in the terms the window reads its last page by.
            {
                TqmReportRowReadQuery last;
                last.Sql = source.GetKeyedReportSql(s().Dialect(), view, last.Params, true);
                last.Fills = fills;
                EXPECT_EQ(expectRowsRight(*last.Run(s()), key, ledger, withBoth,
                                          what + ", whole as the last page reads it"),
                          rows);
            }

            // A chunk at a time, the chunks of odd sizes.
            TqmReportRowReadQuery query;
            query.Sql = source.GetKeyedReportSql(s().Dialect(), view, query.Params);
            query.Fills = fills;
            int read = 0;
            for (const int size : {37, 1, 90, 211}) {
                query.From = read;
                query.Count = size;
                read += expectRowsRight(*query.Run(s()), key, ledger, withBoth,
                                        what + ", from row " + std::to_string(read));
            }
            query.From = read;
            query.Count = -1;
            read += expectRowsRight(*query.Run(s()), key, ledger, withBoth, what + ", the rest");
            EXPECT_EQ(read, rows) << what << ": the chunks read other rows than the whole";
        }
}

// A view that sorts by the balance, or groups and totals it, reads it in its
// statement: the figures agree with the ledger all the same.
TEST_P(StockLedgerReportTest, AViewSortingOrTotallingByTheBalanceReadsItInItsStatement)
{
    ASSERT_NO_FATAL_FAILURE(typeDays(Q_UINT64_C(77)));
    const auto ledger = ledgerBalances();
    auto processor = TqmReportEngine::LoadReport(
        QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Report/StockFlowDetailRpt.xml")));
    TqmReportInfo& info = *processor->ReportInfo();
    TqmReportViewInfo& view = *info.CurrentReportView;
    view.GetConditionByID(QStringLiteral("DocDate"))->Operator = TqmFilterOperatorKind::ThisYear;
    view.DeleteSummaryGroup(QStringLiteral("ProductCode"));
    view.ClearSorts();
    view.AddSort(info.GetFieldByID(QStringLiteral("BalStockQty")), TqmrSort::strDESC);
    TqmReportDatasource source(&info);
    EXPECT_TRUE(source.GetRowFills(view).IsEmpty());
    const TqmDataSet* rows = source.Open();
    ASSERT_GT(rows->RecordCount(), 20);
    // Sorted by it, highest first, and each one a balance the ledger holds.
    std::multiset<long long> held;
    for (const auto& [id, balances] : ledger)
        held.insert(std::llround(balances.first * 10000));
    double previous = std::numeric_limits<double>::max();
    for (int r = 0; r < rows->RecordCount(); ++r) {
        const double balance = VarToDouble(rows->ValueAt(r, QStringLiteral("BalStockQty")));
        EXPECT_LE(balance, previous + 1e-9) << "row " << r << " out of order";
        expectFourDecimals(balance, "row " + std::to_string(r));
        previous = std::min(previous, balance);
        EXPECT_TRUE(held.count(std::llround(balance * 10000)) > 0)
            << "row " << r << ": " << balance << " is no balance of the ledger";
    }

    // The highest balance of each product's rooms over the year, totalled
    // (the summary report: the ledger's own order names no grouped column).
    auto summary = TqmReportEngine::LoadReport(
        QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Report/StockFlowTotalRpt.xml")));
    TqmReportInfo& totalled = *summary->ReportInfo();
    TqmReportViewInfo* most = totalled.AddReportView();
    most->IsAggregate = true;
    for (const char* field : {"ProductName", "StockName", "BalStockQty"}) {
        auto vf = std::make_unique<TqmRptViewField>();
        vf->FieldID = QString::fromLatin1(field);
        vf->Field = totalled.GetFieldByID(vf->FieldID);
        most->AddViewField(std::move(vf));
    }
    most->AddSummaryGroup(QStringLiteral("ProductName"));
    most->AddSummaryValue(QStringLiteral("BalStockQty"), QStringLiteral("最大"),
                          TqmAggregate::ageMax);
    most->AddCondition(
        flowCondition(totalled, "DocDate", TqmFilterOperatorKind::ThisYear, QVariantList()));
    totalled.CurrentReportView = most;
    TqmReportDatasource totals(&totalled);
    EXPECT_TRUE(totals.GetRowFills(*most).IsEmpty());
    const TqmDataSet* highest = totals.Open();
    std::map<std::pair<QString, QString>, double> expected;
    s().ForEachRow("SELECT P.Name, ST.Name, F.LineFlowID FROM BillLineFlow F"
                   " JOIN Product P ON P.ProductID = F.ProductID"
                   " JOIN Stock ST ON ST.StockID = F.StockID"
                   " WHERE F.DocDate >= :From AND F.DocDate < :To",
                   TqmParameters()
                       .Add("From", QDateTime(QDate(kFlowNow.date().year(), 1, 1), QTime(0, 0)))
                       .Add("To", QDateTime(QDate(kFlowNow.date().year() + 1, 1, 1), QTime(0, 0))),
                   [&](const QVariantList& v) {
                       const auto key = std::make_pair(VarToString(v[0]), VarToString(v[1]));
                       const double balance = ledger.at(VarToString(v[2])).first;
                       const auto found = expected.find(key);
                       if (found == expected.end() || balance > found->second)
                           expected[key] = balance;
                   });
    ASSERT_EQ(highest->RecordCount(), int(expected.size()));
    for (int r = 0; r < highest->RecordCount(); ++r) {
        const auto key =
            std::make_pair(VarToString(highest->ValueAt(r, QStringLiteral("ProductName"))),
                           VarToString(highest->ValueAt(r, QStringLiteral("StockName"))));
        ASSERT_TRUE(expected.count(key))
            << key.first.toStdString() << "@" << key.second.toStdString();
        EXPECT_NEAR(VarToDouble(highest->ValueAt(r, QStringLiteral("BalStockQty"))), expected[key],
                    1e-9)
            << "the highest balance of " << key.first.toStdString() << "@"
            << key.second.toStdString();
    }
}

// Rows of one day whose order each of the ledger's tie-breakers decides in
// turn: the phase, the kind's cost order, the number (its letters' case
// ignored, a character some collations pass over, letters beyond ASCII),
// the line ("10" before "9": they are texts) and the row's key; in two rooms
// after a day that opens them. Every view's balances, over the room and
// over every room, are the ledger's read row by row, and those of the ASCII
// numbers a model's written from the ledger's order; a view of some numbers
// alone reads its days from the ledger again, with the same figures.
TEST_P(StockLedgerReportTest, TiesOfADayAreBrokenAsTheLedgerBreaksThem)
{
    AddChickenAndBeer();
    const QDate day1 = kFlowNow.date().addDays(-3);
    const QDate day2 = day1.addDays(1);
    struct Row {
        const char* id;
        const char* type;
        const char* docNo;
        const char* line;
        QDate day;
        int phase;
        const char* room;
        double qty;
    };
    const std::vector<Row> rows{
        {"T01", "RECEIVE", "CG-1", "1", day1, 0, "K", 20.5},
        {"T02", "RECEIVE", "CG-2", "1", day1, 0, "C", 7.25},
        // The phase: a sale after a count stands after the day's receipt.
        {"T10", "DINING_BILL", "XS-a", "1", day2, 1, "K", -1.5},
        {"T11", "RECEIVE", "CG-3", "1", day2, 0, "K", 3},
        // The cost order: a receipt before a take-out before a sale.
        {"T12", "DINING_BILL", "AA-1", "1", day2, 0, "K", -0.75},
        {"T13", "TAKE", "ZZ-1", "1", day2, 0, "K", -2},
        {"T14", "RECEIVE", "ZZ-9", "1", day2, 0, "C", 4},
        // The number, its case ignored: "xs-A" and "XS-a" tie; their lines
        // decide ("10" before "9").
        {"T20", "DINING_BILL", "XS-b", "1", day2, 0, "K", -0.1},
        {"T21", "DINING_SHORT_ORDER", "xs-A", "9", day2, 0, "K", -0.2},
        {"T22", "DINING_BILL", "XS-a", "10", day2, 0, "K", -0.3},
        {"T23", "DINING_BILL", "XS-a", "10", day2, 0, "C", -0.4},
        // One line's rows: the key decides ("T24b" before "T24c").
        {"T24c", "DINING_BILL", "XS-c", "1", day2, 0, "K", -0.05},
        {"T24b", "DINING_BILL", "XS-c", "1", day2, 0, "K", -0.15},
        // Characters a collation may pass over, and letters beyond ASCII.
        {"T30", "DINING_BILL", "XSd", "1", day2, 0, "K", -0.6},
        {"T31", "DINING_BILL", "XS-d", "1", day2, 0, "C", -0.7},
        {"T32", "DINING_BILL", "单Ä2", "1", day2, 0, "K", -0.8},
        {"T33", "DINING_BILL", "单ä1", "1", day2, 0, "K", -0.9},
        {"T34", "DINING_BILL", "单É1", "2", day2, 0, "C", -1.1},
    };
    TqmInTransaction(s(), [&] {
        for (const Row& r : rows)
            insertLedgerRow({QString::fromUtf8(r.id), QString::fromUtf8(r.id),
                             QString::fromUtf8(r.line), QString::fromUtf8(r.type),
                             QString::fromUtf8(r.docNo), r.day, r.phase, QString::fromUtf8(r.room),
                             "M2", "M2P", r.qty});
        TStockService::RebuildLedgerQuantities();
    });
    TqmClock::SetFixedNow(kFlowNow);
    const auto ledger = ledgerBalances();
    ASSERT_EQ(ledger.size(), rows.size());

    // The model, written from the ledger's order: day, phase, the kind's
    // cost order, the number with its case ignored, the line, the key (texts
    // compared as spelt). The numbers T3x stand after every other of their
    // day, phase and cost order in any collation, but among themselves as
    // the collation has them: the model holds the balances of every other.
    std::map<QString, int> costOrder;
    s().ForEachRow("SELECT EntryTypeID, CostCalcOrder FROM EntryType", TqmParameters(),
                   [&](const QVariantList& v) { costOrder[VarToString(v[0])] = VarToInt(v[1]); });
    std::vector<const Row*> ordered;
    for (const Row& r : rows)
        ordered.push_back(&r);
    const auto place = [&](const Row* r) {
        return std::make_tuple(r->day, r->phase, costOrder.at(QString::fromUtf8(r->type)),
                               QByteArray(r->docNo).toLower(), QByteArray(r->line),
                               QByteArray(r->id));
    };
    std::sort(ordered.begin(), ordered.end(),
              [&](const Row* a, const Row* b) { return place(a) < place(b); });
    std::map<QString, std::pair<double, double>> model;
    std::map<QString, double> inRoom;
    double all = 0;
    for (const Row* r : ordered) {
        inRoom[QString::fromUtf8(r->room)] += r->qty;
        all += r->qty;
        if (!QByteArray(r->id).startsWith("T3"))
            model[QString::fromUtf8(r->id)] = {RoundToEx(inRoom[QString::fromUtf8(r->room)], -4),
                                               RoundToEx(all, -4)};
    }
    ASSERT_EQ(model.size(), rows.size() - 5);
    for (const auto& [id, held] : model) {
        EXPECT_NEAR(ledger.at(id).first, held.first, 1e-9)
            << "the ledger's room balance of " << id.toStdString();
        EXPECT_NEAR(ledger.at(id).second, held.second, 1e-9)
            << "the ledger's balance of " << id.toStdString();
    }

    const QString both = definitionWithBothBalances();
    const std::vector<std::pair<const char*, FlowViewSetUp>> cases{
        {"the days whole", [](TqmReportInfo&, TqmReportViewInfo&) {}},
        {"the XS numbers alone",
         [](TqmReportInfo& info, TqmReportViewInfo& view) {
             view.AddCondition(
                 flowCondition(info, "DocNo", TqmFilterOperatorKind::Like, {QStringLiteral("XS")}));
         }},
    };
    for (const auto& [name, setUp] : cases) {
        const FlowView flow(both, setUp);
        ASSERT_EQ(flow.fills.Fills.size(), 1) << name << ": the balances are not filled in";
        const QString key = flow.fills.Fills.front().Carried.at(3);
        const TqmDataSet* read = flow.source->Open();
        const int shown = expectRowsRight(*read, key, ledger, true, name);
        if (std::string(name) == "the days whole")
            EXPECT_EQ(shown, int(rows.size())) << name;
        else
            EXPECT_TRUE(shown > 5 && shown < int(rows.size() - 5)) << name << ": " << shown;
        int modelled = 0;
        for (int r = 0; r < read->RecordCount(); ++r) {
            const auto found = model.find(VarToString(read->ValueAt(r, key)));
            if (found == model.end())
                continue;
            ++modelled;
            EXPECT_NEAR(VarToDouble(read->ValueAt(r, QStringLiteral("BalStockQty"))),
                        found->second.first, 1e-9)
                << name << ": 结存数量 of " << found->first.toStdString();
            EXPECT_NEAR(VarToDouble(read->ValueAt(r, QStringLiteral("BalQty"))),
                        found->second.second, 1e-9)
                << name << ": 总结存 of " << found->first.toStdString();
        }
        EXPECT_GT(modelled, 5) << name;
    }
}

// A report whose rows of a room begin with the room's first ledger row and
// end with its last, all of them between read, runs their balances up only
// when it reads them in the ledger's order, each once: rows sorted by their
// kind before their day, rows read once for every unit of their goods with
// the rows between left out, and rows sorted by a cost order that is not
// their kind's read the ledger's balances all the same.
TEST_P(StockLedgerReportTest, RowsOutOfTheLedgersOrderOrReadTwiceReadItsBalances)
{
    AddChickenAndBeer();
    // Two kinds, the first by its name the first and third day's.
    QStringList kinds;
    s().ForEachRow("SELECT EntryTypeID FROM EntryType WHERE EntryTypeID IN ('RECEIVE', 'TAKE')"
                   " ORDER BY Name",
                   TqmParameters(),
                   [&](const QVariantList& v) { kinds.append(VarToString(v[0])); });
    ASSERT_EQ(kinds.size(), 2);
    const QDate first = kFlowNow.date().addDays(-6);
    const double quantities[] = {12.5, 2.25, 4, 1.5};
    TqmInTransaction(s(), [&] {
        for (int d = 0; d < 4; ++d) {
            const QString kind = kinds[d % 2];
            const double qty = kind == "TAKE" ? -quantities[d] : quantities[d];
            const QString id = QStringLiteral("D%1").arg(d);
            insertLedgerRow({id, id, "1", kind, id, first.addDays(d), 0, "K", "M1", "M1L", qty});
        }
        // A day whose kinds' cost order decides, of other goods: by number
        // alone the sale would come first and the receipt last.
        const QDate day = first.addDays(1);
        for (const LedgerRow& r :
             {LedgerRow{"E1", "AA1", "1", "DINING_BILL", "AA1", day, 0, "K", "M2", "M2P", -1},
              LedgerRow{"E2", "LL1", "10", "TAKE", "LL1", day, 0, "K", "M2", "M2P", -3},
              LedgerRow{"E3", "LL1", "2", "TAKE", "LL1", day, 0, "K", "M2", "M2P", -2},
              LedgerRow{"E4", "ZZ1", "1", "RECEIVE", "ZZ1", day, 0, "K", "M2", "M2P", 10}})
            insertLedgerRow(r);
        TStockService::RebuildLedgerQuantities();
    });
    TqmClock::SetFixedNow(kFlowNow);
    const auto ledger = ledgerBalances();
    ASSERT_EQ(ledger.size(), 8u);
    ASSERT_GE(VarToInt(s().ExecQueryScale("SELECT COUNT(*) FROM Unit WHERE ProductID = 'M1'")), 2);

    const QString shipped =
        QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Report/StockFlowDetailRpt.xml"));
    const QString twice = m_dir.filePath(QStringLiteral("StockFlowTwiceRpt.xml"));
    {
        QFile in(shipped);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(in.readAll());
        const QString join = QStringLiteral("LEFT JOIN Unit MU ON MU.UnitID = P.MinUnitID");
        ASSERT_TRUE(text.contains(join));
        text.replace(join, join + QStringLiteral(" JOIN Unit EU ON EU.ProductID = F.ProductID"));
        QFile out(twice);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
    }
    // A cost order sorted by that is no row's own kind's.
    const QString otherKind = m_dir.filePath(QStringLiteral("StockFlowOtherKindRpt.xml"));
    {
        QFile in(shipped);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(in.readAll());
        const QString join = QStringLiteral("LEFT JOIN Unit MU ON MU.UnitID = P.MinUnitID");
        const QString order = QStringLiteral("ET.CostCalcOrder, F.DocNo");
        ASSERT_TRUE(text.contains(join) && text.contains(order));
        text.replace(join,
                     join + QStringLiteral(" LEFT JOIN EntryType X ON X.EntryTypeID = 'RECEIVE'"));
        text.replace(order, QStringLiteral("X.CostCalcOrder, F.DocNo"));
        QFile out(otherKind);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
    }
    const struct {
        const char* name;
        QString file;
        FlowViewSetUp setUp;
        int rows;
    } cases[] = {
        {"by kind before the day", shipped,
         [](TqmReportInfo& info, TqmReportViewInfo& view) {
             view.ClearSorts();
             for (const char* field : {"ProductCode", "StockName", "EntryTypeName", "DocDate"})
                 view.AddSort(info.GetFieldByID(QString::fromLatin1(field)), TqmrSort::strASC);
         },
         8},
        {"the first and last day, each twice", twice,
         [](TqmReportInfo& info, TqmReportViewInfo& view) {
             view.AddCondition(flowCondition(info, "DocNo", TqmFilterOperatorKind::InList,
                                             {QStringLiteral("D0"), QStringLiteral("D3")}));
         },
         4},
        {"a cost order of another kind's", otherKind, [](TqmReportInfo&, TqmReportViewInfo&) {}, 8},
    };
    for (const auto& c : cases) {
        const FlowView flow(c.file, c.setUp);
        ASSERT_EQ(flow.fills.Fills.size(), 1) << c.name << ": the balances are not filled in";
        const TqmDataSet* read = flow.source->Open();
        EXPECT_EQ(
            expectRowsRight(*read, flow.fills.Fills.front().Carried.at(3), ledger, false, c.name),
            c.rows)
            << c.name;
    }
}

QM_INSTANTIATE_BOOK_TESTS(StockLedgerReportTest);
