#include "qmStockConsumeService.h"

#include "qmAppEnv.h"
#include "qmCommonService.h"
#include "qmFunc.h"
#include "qmLogService.h"
#include "qmProductService.h"
#include "qmServiceSession.h"
#include "qmSession.h"
#include "qmStockDocService.h"
#include "qmStockService.h"
#include "qmUserLogin.h"

#include <QHash>
#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

namespace {

const QString kTakeEntry = QStringLiteral("TAKE");
const QString kCheckedOut = QStringLiteral("B.StatusID = 'CHECKOUT_STATUS'");

// When a dish's materials left the shelf: when the dish line L was ordered
// (a side dish L with its dish line D), whatever day its bill was settled
// on; a line without its time when its bill was settled. A day's sales are
// the dishes ordered on it.
const QString kDishOrdered = QStringLiteral("COALESCE(L.DiningTime, B.CheckOutDate, B.DocDate)");
const QString kSideDishOrdered =
    QStringLiteral("COALESCE(D.DiningTime, B.CheckOutDate, B.DocDate)");
const QString kSideDishLine =
    QStringLiteral(" LEFT JOIN DiningBillLine D ON D.BillLineID = L.BillLineID");

// The settled bills that may hold a dish ordered on the day (:Day to
// :DayAfter): settled on or after it and opened before it ended. Read on
// the index of the bills' days; the lines' own times decide.
const QString kBillsOfTheDay = QStringLiteral("B.StatusID = 'CHECKOUT_STATUS' AND B.DocDate >= :Day"
                                              " AND COALESCE(B.DiningDate, B.DocDate) < :DayAfter");

// " AND <dayExpr> IN (...)" for the listed days, bound into p under the
// name given; nothing for no days.
QString daysFilter(TqmParameters& p, const QString& dayExpr, const QStringList& days,
                   const QString& name = QStringLiteral("Day"))
{
    const QStringList list = [&] {
        QStringList l;
        for (const QString& d : days)
            if (!d.trimmed().isEmpty())
                l.append(d.trimmed());
        return l;
    }();
    if (list.isEmpty())
        return QString();
    return QStringLiteral(" AND %1 IN (%2)").arg(dayExpr, p.AddList(name, list));
}

struct Consumption {
    QString dish;
    QString material;
    // How many of the material's counts of the day were counted before the
    // dishes were ordered (or at that moment); the lines of one segment go
    // out together.
    int segment = 0;
    double quantity = 0;
};

// What the recipe dishes ordered on the day consumed per (dish, material,
// segment) in the material's minimum units: dish lines less their returns
// after checkout, then side dishes, each group in its own list so a pair may
// appear twice. A dish consumed its materials when it was ordered (a side
// dish with its dish; a line without its time when its bill was settled):
// a dish ordered before midnight and paid after it is the day's before.
// counts is made for the day's materials.
QList<Consumption> dayConsumption(TqmSession& s, const QDateTime& day,
                                  std::optional<TStockDayCounts>& counts)
{
    const QString select =
        QStringLiteral("SELECT L.ProductID AS BillProductID, BOM.BOMProductID AS ProductID,"
                       " %3 AS OrderedAt,"
                       " SUM(%1 * LU.Factor * BOM.Quantity * BU.Factor) AS Qty"
                       " FROM DiningBill B JOIN %2 L ON L.BillID = B.BillID%4"
                       " JOIN Product P ON P.ProductID = L.ProductID"
                       " JOIN Unit LU ON LU.UnitID = L.UnitID"
                       " JOIN ProductBOM BOM ON BOM.ProductID = L.ProductID"
                       " JOIN Unit BU ON BU.UnitID = BOM.UnitID"
                       " WHERE %5 AND %3 >= :Day AND %3 < :DayAfter"
                       " AND P.IsBom = 1 AND P.IsPackage = 0"
                       " GROUP BY L.ProductID, BOM.BOMProductID, %3");
    const TqmParameters p = TqmParameters()
                                .Add(QStringLiteral("Day"), day)
                                .Add(QStringLiteral("DayAfter"), day.addDays(1));
    struct Ordered {
        QString dish;
        QString material;
        QDateTime at;
        double quantity = 0;
    };
    std::vector<std::vector<Ordered>> groups;
    QStringList materials;
    for (const QString& sql :
         {select.arg(QStringLiteral("(L.Quantity - L.CheckReturnQty)"),
                     QStringLiteral("DiningBillLine"), kDishOrdered, QString(), kBillsOfTheDay),
          select.arg(QStringLiteral("L.Quantity"), QStringLiteral("DiningBillLineAssemble"),
                     kSideDishOrdered, kSideDishLine, kBillsOfTheDay)}) {
        std::vector<Ordered>& group = groups.emplace_back();
        s.ForEachRow(sql, p, [&](const QVariantList& v) {
            group.push_back(
                {VarToString(v[0]), VarToString(v[1]), VarToDateTime1(v[2]), VarToDouble(v[3])});
            materials.append(VarToString(v[1]));
        });
    }
    counts.emplace(day, materials);
    QList<Consumption> result;
    for (const std::vector<Ordered>& group : groups) {
        std::map<std::tuple<QString, QString, int>, double> summed;
        for (const Ordered& o : group)
            summed[{o.dish, o.material, counts->CountsBefore(o.material, o.at)}] += o.quantity;
        for (const auto& [key, quantity] : summed)
            // Quantities are kept to four decimals: 3 x 2 x 0.05 x 1000 is 300,
            // not the 300.00000000000006 of the binary product.
            result.append(
                {std::get<0>(key), std::get<1>(key), std::get<2>(key), RoundToEx(quantity, -4)});
    }
    return result;
}

// What the day's checked-out bills are now (those holding a dish ordered on
// the day): their highest row version and their number. A sale settled or
// changed since an issue was calculated raises the first or the second.
std::pair<qint64, int> daySales(TqmSession& s, const QDateTime& day)
{
    TqmDataSetPtr ds = s.ExecQuery(
        QStringLiteral("SELECT COALESCE(MAX(B.DataVersion), 0), COUNT(*) FROM DiningBill B"
                       " WHERE %1 AND EXISTS (SELECT 1 FROM DiningBillLine L"
                       " WHERE L.BillID = B.BillID AND %2 >= :Day AND %2 < :DayAfter)")
            .arg(kBillsOfTheDay, kDishOrdered),
        TqmParameters()
            .Add(QStringLiteral("Day"), day)
            .Add(QStringLiteral("DayAfter"), day.addDays(1)),
        true);
    return {ds->ValueAt(0, 0).toLongLong(), VarToInt(ds->ValueAt(0, 1))};
}

} // namespace

TqmDataSetPtr TStockConsumeService::GetCalcDate(bool isAll)
{
    TqmSession& s = session();
    const QString dishDay = s.Dialect().DateTextSql(kDishOrdered);
    const QString bomSold =
        QStringLiteral("SELECT %1 AS DocDate FROM DiningBill B JOIN %2 L ON L.BillID = B.BillID%3"
                       " JOIN Product P ON P.ProductID = L.ProductID WHERE %4 AND P.IsBom = 1");
    // A day is calculated while its automatic issue consumed the sales the
    // day holds now (the bills with a dish ordered on it): none settled or
    // changed since (a higher row version), no bill gone from them (fewer
    // bills).
    return s.ExecQuery(
        QStringLiteral(
            "WITH Days AS (SELECT %1 AS DocDate, MAX(B.DataVersion) AS SalesVersion,"
            " COUNT(DISTINCT B.BillID) AS SalesBills FROM DiningBill B"
            " JOIN DiningBillLine L ON L.BillID = B.BillID WHERE %2 GROUP BY %1),"
            " Calc AS (SELECT %3 AS DocDate, T.SalesVersion, T.SalesBills FROM StockTake T"
            " WHERE T.TakeType = 'A'),"
            " Had AS (%4 UNION %5),"
            " Flags AS (SELECT D.DocDate,"
            " CASE WHEN EXISTS (SELECT 1 FROM Calc C WHERE C.DocDate = D.DocDate"
            " AND C.SalesVersion >= D.SalesVersion AND C.SalesBills = D.SalesBills)"
            " THEN 1 ELSE 0 END AS IsCalc,"
            " CASE WHEN EXISTS (SELECT 1 FROM Had H WHERE H.DocDate = D.DocDate)"
            " THEN 1 ELSE 0 END AS IsHadProduct FROM Days D)"
            " SELECT F.DocDate, F.IsCalc, F.IsHadProduct,"
            " CASE WHEN F.IsHadProduct = 0 THEN '无计算菜品'"
            " WHEN F.IsCalc = 0 THEN '待计算' ELSE '已计算' END AS IsCalcName"
            " FROM Flags F%6 ORDER BY F.DocDate DESC")
            .arg(dishDay, kCheckedOut, s.Dialect().DateTextSql(QStringLiteral("T.DocDate")),
                 bomSold.arg(dishDay, QStringLiteral("DiningBillLine"), QString(), kCheckedOut),
                 bomSold.arg(s.Dialect().DateTextSql(kSideDishOrdered),
                             QStringLiteral("DiningBillLineAssemble"), kSideDishLine, kCheckedOut),
                 isAll ? QString() : QStringLiteral(" WHERE F.IsCalc = 0 AND F.IsHadProduct = 1")),
        TqmParameters(), true);
}

TqmDataSetPtr TStockConsumeService::GetDiningBill(const QStringList& selectDates)
{
    TqmSession& s = session();
    TqmParameters p;
    // The dishes sold on a day are those ordered on it, as the day's
    // consumption counts them.
    const QString day = s.Dialect().DateTextSql(kDishOrdered);
    const QString sideDay = s.Dialect().DateTextSql(kSideDishOrdered);
    const QString filter = daysFilter(p, day, selectDates);
    const QString sideFilter = daysFilter(p, sideDay, selectDates, QStringLiteral("SideDay"));
    return s.ExecQuery(
        QStringLiteral(
            "SELECT X.ProductID, SUM(X.Amount) AS Amount, SUM(X.Qty) AS Qty,"
            " MU.Name AS UnitName, MIN(X.DocNo) AS DocNo, X.DocDate, P.Name AS ProductName,"
            " C.Name AS CategoryName FROM ("
            "SELECT %1 AS DocDate, B.DocNo, L.ProductID, L.Amount - L.CheckReturnAmount AS Amount,"
            " (L.Quantity - L.CheckReturnQty) * U.Factor AS Qty"
            " FROM DiningBill B JOIN DiningBillLine L ON L.BillID = B.BillID"
            " JOIN Unit U ON U.UnitID = L.UnitID WHERE %2%3"
            " UNION ALL "
            "SELECT %4, B.DocNo, L.ProductID, L.Amount, L.Quantity * U.Factor"
            " FROM DiningBill B JOIN DiningBillLineAssemble L ON L.BillID = B.BillID%5"
            " JOIN Unit U ON U.UnitID = L.UnitID WHERE %2%6) X"
            " JOIN Product P ON P.ProductID = X.ProductID"
            " LEFT JOIN Unit MU ON MU.UnitID = P.MinUnitID"
            " LEFT JOIN ProductCategory C ON C.CategoryID = P.CategoryID"
            " WHERE P.IsBom = 1"
            " GROUP BY X.DocDate, C.Name, X.ProductID, P.Name, MU.Name"
            " ORDER BY X.DocDate, C.Name, X.ProductID")
            .arg(day, kCheckedOut, filter, sideDay, kSideDishLine, sideFilter),
        p, true);
}

TqmDataSetPtr TStockConsumeService::GetStockTake(const QStringList& selectDates)
{
    TqmSession& s = session();
    TqmParameters p;
    const QString day = s.Dialect().DateTextSql(QStringLiteral("T.DocDate"));
    const QString filter = daysFilter(p, day, selectDates);
    // A product whose issues and returns of a day cancel out has no price
    // rather than failing the whole list on a division by zero.
    return s.ExecQuery(
        QStringLiteral("SELECT L.ProductID, SUM(L.Amount) AS Amount,"
                       " SUM(L.Quantity * U.Factor) AS Qty,"
                       " SUM(L.Amount) / NULLIF(SUM(L.Quantity * U.Factor), 0) AS Price,"
                       " MU.Name AS UnitName, MIN(T.DocNo) AS DocNo, %1 AS DocDate,"
                       " P.Name AS ProductName, C.Name AS CategoryName"
                       " FROM StockTake T JOIN StockTakeLine L ON L.TakeID = T.TakeID"
                       " JOIN Unit U ON U.UnitID = L.UnitID"
                       " JOIN Product P ON P.ProductID = L.ProductID"
                       " LEFT JOIN Unit MU ON MU.UnitID = P.MinUnitID"
                       " LEFT JOIN ProductCategory C ON C.CategoryID = P.CategoryID"
                       " WHERE 1 = 1%2"
                       " GROUP BY %1, C.Name, L.ProductID, P.Name, MU.Name"
                       " ORDER BY %1, C.Name, L.ProductID")
            .arg(day, filter),
        p, true);
}

QString TStockConsumeService::CalculateConsume(const QString& docDate, const QString& stockID,
                                               const QString& operatorID)
{
    const QDateTime day = StringToDate(docDate);
    const QString user = !operatorID.isEmpty() ? operatorID
                         : !TUserLoginService::GetCurrentUserLoginID().isEmpty()
                             ? TUserLoginService::GetCurrentUserLoginID()
                             : TqmAppEnv::getAppEnv()->UserLoginID;
    const QString dayText = day.date().toString(Qt::ISODate);
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // The day's issue is looked for and replaced under one lock, so two
        // stations calculating the same day never leave two issues.
        s.LockForWrite(QStringLiteral("StockConsume:") + dayText);
        const TqmParameters dayRange = TqmParameters()
                                           .Add(QStringLiteral("Day"), day)
                                           .Add(QStringLiteral("DayAfter"), day.addDays(1));
        TqmDataSetPtr old = s.ExecQuery(
            QStringLiteral("SELECT T.TakeID, T.DocNo, T.IsChecked FROM StockTake T"
                           " WHERE T.TakeType = 'A' AND T.DocDate >= :Day AND T.DocDate < :DayAfter"
                           " ORDER BY T.DocNo"),
            dayRange, true);
        // The issue a run replaces keeps its number, on every engine: what
        // was printed or noted under it stays findable, and the log says it
        // was calculated again.
        QString docNo;
        QStringList replaced;
        for (old->First(); !old->Eof(); old->Next()) {
            const QString takeID = old->AsString("TakeID");
            if (docNo.isEmpty())
                docNo = old->AsString("DocNo");
            replaced.append(old->AsString("DocNo") + (old->AsBoolean("IsChecked")
                                                          ? QStringLiteral("（已审核）")
                                                          : QString()));
            TStockService::DeleteBillLileFlows(takeID, kTakeEntry);
            const TqmParameters id = TqmParameters().Add(QStringLiteral("TakeID"), takeID);
            s.Execute(QStringLiteral("DELETE FROM StockTakeLine WHERE TakeID = :TakeID"), id);
            s.Execute(QStringLiteral("DELETE FROM StockTake WHERE TakeID = :TakeID"), id);
        }
        if (docNo.isEmpty())
            docNo = TCommonService::NewEntryNo(kTakeEntry, day.date());

        TqmDataSetPtr head = TStockTakeService::GetStockTakeByID(QString());
        head->Append();
        head->SetValue(QStringLiteral("DocNo"), docNo);
        head->SetValue(QStringLiteral("DocDate"), day);
        head->SetValue(QStringLiteral("StockID"), stockID);
        head->SetValue(QStringLiteral("TakeType"), TStockTakeService::AutoTake);
        head->SetValue(QStringLiteral("Notes"), QString());
        const auto [salesVersion, salesBills] = daySales(s, day);
        head->SetValue(QStringLiteral("SalesVersion"), salesVersion);
        head->SetValue(QStringLiteral("SalesBills"), salesBills);

        // The consumption of the dishes ordered before a count of the
        // material stands before that count, the rest after it: the count
        // found the shelf without the first and with the second.
        std::optional<TStockDayCounts> counts;
        const QList<Consumption> consumed = dayConsumption(s, day, counts);
        TqmDataSetPtr lines = TStockTakeService::GetStockTakeLinesByID(QString());
        TqmCurrency total;
        for (const Consumption& c : consumed) {
            const TqmCurrency price =
                TqmCurrency::FromDouble(TStockService::GetCostPrice(c.material, day));
            // Rounded to the cent once, as every costed line is.
            const TqmCurrency amount =
                TqmCurrency::FromDouble(RoundToEx(c.quantity * price.ToDouble(), -2));
            lines->Append();
            lines->SetValue(QStringLiteral("ProductID"), c.material);
            lines->SetValue(QStringLiteral("BillProductID"), c.dish);
            lines->SetValue(QStringLiteral("UnitID"), TProductService::GetMinUnitID(c.material));
            lines->SetValue(QStringLiteral("Quantity"), c.quantity);
            lines->SetValue(QStringLiteral("Price"), QVariant::fromValue(price));
            lines->SetValue(QStringLiteral("Amount"), QVariant::fromValue(amount));
            lines->Post();
            total = total + amount;
        }
        head->SetValue(QStringLiteral("Amount"), QVariant::fromValue(total));
        head->SetValue(QStringLiteral("IsChecked"), 1);
        head->SetValue(QStringLiteral("OperatorID"), user);
        head->SetValue(QStringLiteral("CheckerID"), user);
        head->Post();
        TStockTakeService::SaveStockTake(head.get(), lines.get(), kTakeEntry);
        head->First();
        const QString takeID = head->AsString(QStringLiteral("TakeID"));
        QHash<QString, int> phases;
        int at = 0;
        for (lines->First(); !lines->Eof(); lines->Next(), ++at) {
            const Consumption& c = consumed.at(at);
            if (counts->Counted(c.material))
                phases.insert(lines->AsString(QStringLiteral("TakeLineID")),
                              counts->PhaseBefore(c.material, c.segment));
        }
        if (!phases.isEmpty())
            TStockService::SetEntryLinePhases(takeID, kTakeEntry, phases);

        // Every run is on the operation log with whoever started it, in the
        // run's own transaction: an audited issue never changes without a
        // trace.
        const QString room = TStockService::GetStockByID(stockID)->AsString("Name");
        const QString notes =
            replaced.isEmpty()
                ? QStringLiteral("%1 的自动领料单 %2 已计算（仓库：%3，%4 行，金额 %5）")
                      .arg(dayText, docNo, room)
                      .arg(lines->RecordCount())
                      .arg(total.Format(QString()))
                : QStringLiteral("%1 的自动领料单 %2 已由重新计算的领料单 %3 替换"
                                 "（仓库：%4，%5 行，金额 %6）")
                      .arg(dayText, replaced.join(QStringLiteral("、")), docNo, room)
                      .arg(lines->RecordCount())
                      .arg(total.Format(QString()));
        if (!TLogService::Log(QStringLiteral("计算原料消耗"),
                              replaced.isEmpty() ? QStringLiteral("计算")
                                                 : QStringLiteral("重新计算"),
                              notes, 0, user))
            throw EServiceException(
                QStringLiteral("计算原料消耗的操作日志没有写入，计算没有保存。"));
        return takeID;
    });
}
