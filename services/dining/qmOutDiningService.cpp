/*
 * Keeps the daily sell-out limits and posts orders against them. The reads share one day filter,
 * built by dayOf, and differ in what they join and whether void rows are included. Saving a list
 * clears out older days first and then writes the rows, or a void mark when there are none.
 * Posting locks the live limit rows, counts the sales in a second statement and stores each new
 * remainder, or throws; that order of lock, count and update is what keeps two simultaneous orders
 * from both taking the last portion.
 */
#include "qmOutDiningService.h"

#include "qmClock.h"
#include "qmFunc.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"

namespace {

const QString kOutDiningID = QStringLiteral("OutDiningID");
const QString kOutDining = QStringLiteral("OutDining");

// A remainder at or below this refuses the order; exactly 0 is the last
// portion sold.
constexpr double kRefuseBelow = -0.0000001;

// A date-time of one day: from the day's midnight up to the next one (the
// bounds :Day and :NextDay are bound by dayOf).
QString onDay(const QString& column)
{
    // The upper bound is exclusive, so a row stamped exactly at the next midnight belongs to the
    // next day alone.
    return QStringLiteral("%1 >= :Day AND %1 < :NextDay").arg(column);
}

// The limits of one day.
QString dayOf(TqmParameters& p, const QDate& day)
{
    // The bounds go into the caller's parameters while the matching condition is returned as text,
    // so both must reach the same statement. That text uses the alias O for OutDining. For 31 May
    // it binds 31 May and 1 June.
    p.Add(QStringLiteral("Day"), day);
    p.Add(QStringLiteral("NextDay"), day.addDays(1));
    return onDay(QStringLiteral("O.OutDate"));
}

// The latest day before today that has rows; invalid when there is none.
QDate lastDayBeforeToday(TqmSession& s)
{
    // Void rows count here as well, so a day that holds just the empty-list mark is still found.
    const QVariant last =
        s.ExecQueryScale(QStringLiteral("SELECT O.OutDate FROM OutDining O WHERE O.OutDate < :Today"
                                        " ORDER BY O.OutDate DESC LIMIT 1"),
                         TqmParameters().Add(QStringLiteral("Today"), TqmClock::Today()));
    // OutDate can carry a time of day; the time is cut off because callers work with whole days.
    return VarIsNullEmpty(last) ? QDate() : VarToDateTime1(last).date();
}

} // namespace

TqmDataSetPtr TOutDiningService::GetOutDining(const QDate& outDate)
{
    TqmParameters p;
    const QString where = dayOf(p, outDate);
    return session().ExecQuery(
        QStringLiteral("SELECT O.* FROM OutDining O WHERE %1 ORDER BY O.OutDate, O.OutDiningID")
            .arg(where),
        p);
}

TqmDataSetPtr TOutDiningService::GetOutDiningView(const QDate& outDate, bool isOnlyUnOut)
{
    TqmParameters p;
    // The inner join on Product drops rows whose dish is gone, while the left joins keep a dish
    // without category or unit. NULLIF turns a zero factor into NULL, so RestQty becomes NULL
    // instead of a division by zero. A RestQtyMin of 24 with a factor of 12 shows as 2.
    QString sql = QStringLiteral("SELECT O.*, P.Code AS ProductCode, P.Name AS ProductName,"
                                 " C.Code AS CategoryCode, C.Name AS CategoryName,"
                                 " U.Name AS UnitName,"
                                 " O.RestQtyMin / NULLIF(U.Factor, 0) AS RestQty"
                                 " FROM OutDining O"
                                 " JOIN Product P ON P.ProductID = O.ProductID"
                                 " LEFT JOIN ProductCategory C ON C.CategoryID = P.CategoryID"
                                 " LEFT JOIN Unit U ON U.UnitID = O.UnitID WHERE ") +
                  dayOf(p, outDate);
    if (isOnlyUnOut)
        sql += QStringLiteral(" AND O.RestQtyMin > 0");
    sql += QStringLiteral(" ORDER BY C.Code, P.Code, O.OutDate");
    return session().ExecQuery(sql, p);
}

TqmDataSetPtr TOutDiningService::GetLastOutDiningView(bool isOnlyUnOut)
{
    const QDate last = lastDayBeforeToday(session());
    // A null pointer means no earlier day has rows; an earlier day that was saved empty gives a
    // data set without rows instead.
    if (!last.isValid())
        return nullptr;
    return GetOutDiningView(last, isOnlyUnOut);
}

TqmDataSetPtr TOutDiningService::GetProductOutDining(const QDate& outDate, bool includeIsVoid)
{
    TqmParameters p;
    // Two units are joined: U is the unit the limit was entered in, DU the dish's default unit,
    // and they may differ. A limit of 5 in a unit of factor 12 gives an OutQtyMin of 60. The left
    // joins keep the empty-list mark, which has no real product, when void rows are asked for.
    QString sql = QStringLiteral("SELECT O.*, O.Quantity * U.Factor AS OutQtyMin,"
                                 " DU.Factor AS UNFactor"
                                 " FROM OutDining O"
                                 " LEFT JOIN Unit U ON U.UnitID = O.UnitID"
                                 " LEFT JOIN Product P ON P.ProductID = O.ProductID"
                                 " LEFT JOIN Unit DU ON DU.UnitID = P.DefaultUnitID WHERE ") +
                  dayOf(p, outDate);
    if (!includeIsVoid)
        sql += QStringLiteral(" AND O.IsVoid = 0");
    sql += QStringLiteral(" ORDER BY O.OutDate, O.OutDiningID");
    return session().ExecQuery(sql, p, true);
}

TOutDiningItems TOutDiningService::GetProductOutDiningItems(const QDate& outDate)
{
    TOutDiningItems items;
    const TqmDataSetPtr ds = GetProductOutDining(outDate, false);
    for (int r = 0; r < ds->RecordCount(); ++r) {
        const QString productID = VarToString(ds->ValueAt(r, QStringLiteral("ProductID")));
        // Rows arrive ordered by OutDate and then OutDiningID, so the first one met is the
        // earliest limit and later ones of the same dish are skipped.
        if (items.contains(productID))
            continue;
        TOutDiningItem item;
        item.ProductID = productID;
        item.OutQtyMin = VarToDouble(ds->ValueAt(r, QStringLiteral("OutQtyMin")));
        // PostingOutDining accepts remainders a hair below zero as rounding noise and stores them,
        // so they are lifted to 0 for display and comparison.
        item.RestQtyMin = qMax(0.0, VarToDouble(ds->ValueAt(r, QStringLiteral("RestQtyMin"))));
        item.UNFactor = VarToInt(ds->ValueAt(r, QStringLiteral("UNFactor")));
        items.insert(productID, item);
    }
    return items;
}

double TOutDiningService::GetOutDiningByProductID(const QString& productID)
{
    TqmParameters p;
    p.Add(QStringLiteral("ProductID"), productID);
    const QString where = dayOf(p, TqmClock::Today());
    // The same order as in GetProductOutDining, so that both settle on the same row when a dish
    // has two live limits.
    const QVariant rest = session().ExecQueryScale(
        QStringLiteral("SELECT O.RestQtyMin FROM OutDining O"
                       " WHERE O.ProductID = :ProductID AND O.IsVoid = 0 AND %1"
                       " ORDER BY O.OutDate, O.OutDiningID LIMIT 1")
            .arg(where),
        p);
    // A result of 0 means sold out, while -1 means not limited; callers must keep the two apart.
    return VarIsNullEmpty(rest) ? -1 : VarToDouble(rest);
}

bool TOutDiningService::SaveOutDining(TqmDataSet& outDiningDs, const QDate& outDate)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // Only today and the latest earlier day (yesterday's list, which the
        // window offers to copy forward) are kept.
        const QDate last = lastDayBeforeToday(s);
        // With rows on 7 and 9 June and today being 10 June, last is 9 June and the rows of the
        // 7th go. The bound is the day's midnight, so limits set later on that day stay.
        if (last.isValid())
            s.Execute(QStringLiteral("DELETE FROM OutDining WHERE OutDate < :Last"),
                      TqmParameters().Add(QStringLiteral("Last"), last));

        outDiningDs.Post();
        // Storing nothing would make the day look as if its list had never been saved. The mark is
        // void, which keeps it out of the live limits and out of PostingOutDining.
        if (outDiningDs.IsEmpty()) {
            outDiningDs.Append();
            outDiningDs.SetValue(kOutDiningID, s.GetEntityNextID(kOutDining));
            outDiningDs.SetValue(QStringLiteral("OutDate"), QDateTime(outDate, QTime(0, 0)));
            outDiningDs.SetValue(QStringLiteral("ProductID"), EmptyListProductID);
            outDiningDs.SetValue(QStringLiteral("IsVoid"), 1);
            outDiningDs.Post();
        } else {
            qmServiceSave::FillEmptyKeys(s, outDiningDs, kOutDiningID, kOutDining);
        }
        outDiningDs.UpdateBatch(s, kOutDining, {kOutDiningID});
        return true;
    });
}

bool TOutDiningService::PostingOutDining(const QStringList& productIDs)
{
    // An order may hold the same dish on several lines; one entry is enough, since the sales are
    // summed per dish below.
    QStringList ids = qmServiceSave::NonEmptyIds(productIDs);
    ids.removeDuplicates();
    if (ids.isEmpty())
        return false;
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        TqmParameters p;
        // The same parameter set serves both statements: the day's bounds bound here also limit
        // the DiningTime of the counted lines further down.
        const QString today = dayOf(p, TqmClock::Today());
        const QString products = p.AddList(QStringLiteral("Product"), ids);

        // The live limits first, locked until the order's transaction ends (on
        // SQLite the order's writing transaction holds the whole book). In key
        // order, so two orders of the same dishes never wait on each other.
        const TqmDataSetPtr locked =
            s.ExecQuery(QStringLiteral("SELECT O.OutDiningID FROM OutDining O"
                                       " WHERE %1 AND O.IsVoid = 0 AND O.ProductID IN (%2)"
                                       " ORDER BY O.OutDiningID")
                                .arg(today, products) +
                            s.Dialect().RowLockSuffix(),
                        p, true);
        // None of the dishes is limited today, so there is nothing to count or update.
        if (locked->IsEmpty())
            return false;
        QStringList lockedIDs;
        for (int r = 0; r < locked->RecordCount(); ++r)
            lockedIDs.append(VarToString(locked->ValueAt(r, 0)));

        // Then the sales, in a statement of their own: it sees every order
        // committed before the lock was granted, and of the uncommitted ones
        // only the caller's own lines.
        const QString lockedList = p.AddList(QStringLiteral("Limit"), lockedIDs);
        // Lines count from the limit's own OutDate up to the end of the day, each converted with
        // the factor of its own unit, so sales in different units add up in minimum units. If a
        // dish has two live limits, each row is checked with its own starting time.
        const TqmDataSetPtr limits = s.ExecQuery(
            QStringLiteral("SELECT O.OutDiningID, O.Quantity, U.Factor, P.Name AS ProductName,"
                           " (SELECT SUM(DL.Quantity * LU.Factor) FROM DiningBillLine DL"
                           " LEFT JOIN Unit LU ON LU.UnitID = DL.UnitID"
                           " WHERE DL.ProductID = O.ProductID AND DL.DiningTime >= O.OutDate"
                           " AND %1) AS SaleQtyMin"
                           " FROM OutDining O JOIN Product P ON P.ProductID = O.ProductID"
                           " LEFT JOIN Unit U ON U.UnitID = O.UnitID"
                           " WHERE O.OutDiningID IN (%2) ORDER BY O.OutDiningID")
                .arg(onDay(QStringLiteral("DL.DiningTime")), lockedList),
            p, true);
        if (limits->IsEmpty())
            return false;
        for (int r = 0; r < limits->RecordCount(); ++r) {
            // A limit of 2 with factor 12 allows 24 minimum units. With 23 sold the rest is 1,
            // with 24 it is 0 and still accepted, with 25 it is -1 and the order is refused.
            const double rest = VarToDouble(limits->ValueAt(r, QStringLiteral("Quantity"))) *
                                    VarToDouble(limits->ValueAt(r, QStringLiteral("Factor"))) -
                                VarToDouble(limits->ValueAt(r, QStringLiteral("SaleQtyMin")));
            // Comparing with 0 directly would refuse valid orders through rounding: in doubles,
            // 0.3 - 3 * 0.1 comes out slightly negative. The throw can come after earlier limits
            // in this loop were already updated, so the caller must roll back and not carry on
            // with the transaction.
            if (rest <= kRefuseBelow)
                throw TOutDiningException(
                    RefusedPrefix + VarToString(limits->ValueAt(r, QStringLiteral("ProductName"))) +
                    RefusedSuffix);
            s.Execute(QStringLiteral("UPDATE OutDining SET RestQtyMin = :Rest"
                                     " WHERE OutDiningID = :OutDiningID"),
                      TqmParameters()
                          .Add(QStringLiteral("Rest"), rest)
                          .Add(kOutDiningID, limits->ValueAt(r, kOutDiningID)));
        }
        return true;
    });
}
