#pragma once
// Sell-out limits: how much of a dish may still be sold today.
//
// Each limit is one OutDining row per dish and day. Its OutDate is the day of
// the limit and the moment from which orders count against it (a limit set at
// 14:00 does not count what was ordered at noon); Quantity is the limit in the
// row's unit and RestQtyMin what is left, in the dish's minimum units. A void
// row (IsVoid) is switched off. The order windows and devices read the limits
// to warn early; every save that adds dishes to a bill posts them with
// PostingOutDining inside its own transaction, which is what finally refuses
// an order that would sell more than is left.
#include "qmDataSet.h"
#include "qmException.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>

// An order refused because a dish's limit would go below zero. The bill saves
// pass it on with its class, so the windows and the wireless server can tell
// it from other errors; its message is shown to the user as it stands.
class TOutDiningException : public TqmException {
public:
    using TqmException::TqmException;
};

// One live limit as the order windows hold it.
struct TOutDiningItem {
    QString ProductID;
    // The limit in minimum units.
    double OutQtyMin = 0;
    // What is left in minimum units; never negative.
    double RestQtyMin = 0;
    // The factor of the dish's default unit, to show RestQtyMin in that unit.
    int UNFactor = 0;
};

// Live limits by ProductID.
using TOutDiningItems = QMap<QString, TOutDiningItem>;

class TOutDiningService {
public:
    // ProductID of the row that marks a day whose list was saved empty.
    static inline const QString EmptyListProductID = QStringLiteral("_NULL");
    // The text of a refused order, before and after the dish's name.
    static inline const QString RefusedPrefix =
        QStringLiteral("沽清并发控制，有用户抢先下单沽清菜品:");
    static inline const QString RefusedSuffix = QStringLiteral(",本菜品不能再下单！");

    // The OutDining rows of a day, void ones and the empty-list mark included.
    static TqmDataSetPtr GetOutDining(const QDate& outDate);
    // The limits of a day with ProductCode, ProductName, CategoryCode,
    // CategoryName, UnitName and RestQty (RestQtyMin in the row's unit), by
    // category and dish code; with isOnlyUnOut only those with something left.
    // Rows of dishes that no longer exist (the empty-list mark among them) are
    // left out.
    static TqmDataSetPtr GetOutDiningView(const QDate& outDate, bool isOnlyUnOut);
    // GetOutDiningView of the latest day before today that has rows (a day
    // saved empty counts and gives no rows); nothing when there is no such day.
    static TqmDataSetPtr GetLastOutDiningView(bool isOnlyUnOut);
    // The rows of a day with OutQtyMin (the limit in minimum units) and
    // UNFactor (the factor of the dish's default unit); void rows only with
    // includeIsVoid.
    static TqmDataSetPtr GetProductOutDining(const QDate& outDate, bool includeIsVoid);
    // The live limits of a day by dish, a negative remainder given as 0. Should
    // a dish have two live rows, the one set first counts.
    static TOutDiningItems GetProductOutDiningItems(const QDate& outDate);
    // What is left today of the dish, in minimum units; -1 when it has no live
    // limit today.
    static double GetOutDiningByProductID(const QString& productID);

    // Saves the day's list (the rows of GetOutDining as the sold-out window
    // edited them). Only today and the latest earlier day are kept: older days
    // go first. A list without rows is stored as one void row with ProductID
    // "_NULL" at the day's midnight, so the day shows as saved. Rows without an
    // OutDiningID get one. Joins a caller's transaction; otherwise the list is
    // written whole or not at all.
    static bool SaveOutDining(TqmDataSet& outDiningDs, const QDate& outDate);

    // Posts today's orders of the given dishes against their live limits:
    // each limit's RestQtyMin becomes its Quantity in minimum units less
    // everything of the dish ordered today since the limit was set (the
    // caller's own lines, written before the call, included). Refuses the
    // order with TOutDiningException as soon as a remainder would go below
    // zero; the caller rolls its transaction back. False when none of the
    // dishes has a live limit today.
    //
    // Runs inside the order's transaction. The limit rows are locked first
    // and only then are the sales counted, so two stations ordering the last
    // portion are posted one after the other and the second counts the first
    // one's committed lines; lines of an order not yet committed (which may
    // still be rolled back) never count against another station.
    static bool PostingOutDining(const QStringList& productIDs);
};
