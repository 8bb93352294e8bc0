#pragma once
// The materials that dishes with a recipe consume: such dishes are not taken
// out of stock by the bill that sells them; once per business day an
// automatic material issue ("TAKE", TakeType "A") takes their raw materials
// out, computed from the day's checked-out bills through the recipes, then
// posted and costed like any other issue. The materials of a dish left the
// shelf when the dish was ordered, whenever its bill was settled.
//
// Every operation uses the calling thread's session; a returned dataset
// belongs to the caller.
#include "qmDataSet.h"

#include <QString>
#include <QStringList>

class TStockConsumeService {
public:
    // One row per day with a checked-out bill, latest first: DocDate
    // ("yyyy-mm-dd"), IsCalc (1 when the day has its automatic issue and no
    // bill of the day was settled, changed or taken back since it was
    // calculated), IsHadProduct (1 when it sold a recipe dish, as a dish or a
    // side dish) and IsCalcName ("无计算菜品", "待计算" or "已计算"). With isAll
    // false only the days still to calculate.
    static TqmDataSetPtr GetCalcDate(bool isAll);
    // The recipe dishes sold per day (returns after checkout deducted; side
    // dishes count no returns): ProductID, Amount, Qty (minimum units),
    // UnitName (the minimum unit), DocNo (the lowest bill number), DocDate,
    // ProductName and CategoryName; by day and category. An empty list of
    // days means all days.
    static TqmDataSetPtr GetDiningBill(const QStringList& selectDates = QStringList());
    // The materials issued per day, by every issue and return: ProductID,
    // Amount, Qty (minimum units), Price (Amount / Qty; NULL when the
    // quantities sum to 0), UnitName, DocNo (lowest), DocDate, ProductName
    // and CategoryName; by day and category.
    static TqmDataSetPtr GetStockTake(const QStringList& selectDates = QStringList());
    // Replaces the automatic issue of the day ("yyyy-mm-dd"; bad text raises)
    // with one out of the stock room, in one transaction joining the
    // caller's: the old issues of the day go with their ledger rows, and a
    // new one under the old one's number (a new number for the day's first),
    // audited by the operator (the calling thread's user when empty, else the
    // program's), takes out what the day's recipe dishes consumed at each
    // material's cost price of that day, and notes the day's sales it
    // consumed (see GetCalcDate). Each line stands in the ledger before the
    // first count of its material that was counted after its dishes were
    // ordered (TStockDayCounts), or after the day's last count: a
    // count keeps what was counted either way. Every run is written to the
    // operation log with the operator, the issue it replaced named; a run
    // whose log cannot be written is refused. Two stations calculating one
    // day at once leave one issue. Returns the new TakeID; an error changes
    // nothing.
    static QString CalculateConsume(const QString& docDate, const QString& stockID,
                                    const QString& operatorID = QString());
};
