// The prices a stock document suggests for a product on a new line: the
// running average before the document's position, or the last purchase price.
#include "qmFunc.h"
#include "qmProductService.h"
#include "qmSession.h"
#include "qmStockService.h"

namespace {

// The product with its default unit and category, and the extra values
// given as columns (NULL when a value is null).
TqmDataSetPtr productView(const QString& productID, const QList<QPair<QString, QVariant>>& extra)
{
    // Each name in extra serves as both the bound parameter and the output column, so it must be a
    // plain identifier and must not be ProductID, which is bound already.
    TqmParameters p;
    p.Add(QStringLiteral("ProductID"), productID);
    QString columns;
    for (const auto& [name, value] : extra) {
        // The cast gives the column a numeric type even when the bound value is NULL, where a bare
        // parameter would have none.
        columns += QStringLiteral(", CAST(:%1 AS DOUBLE PRECISION) AS %1").arg(name);
        p.Add(name, VarIsNullEmpty(value) ? QVariant() : QVariant(VarToDouble(value)));
    }
    return TqmSession::GetSession()->ExecQuery(
        QStringLiteral("SELECT P.*, P.Code || ' - ' || P.Name AS CodeName, U.Name AS UnitName,"
                       " C.Name AS CategoryName, U.Factor%1"
                       " FROM Product P"
                       " LEFT JOIN Unit U ON U.UnitID = P.DefaultUnitID"
                       " LEFT JOIN ProductCategory C ON C.CategoryID = P.CategoryID"
                       " WHERE P.ProductID = :ProductID")
            .arg(columns),
        p);
}

} // namespace

TqmDataSetPtr TProductService::GetProductCostViewByID(const QString& productID,
                                                      const QString& docNo,
                                                      const QDateTime& docDate,
                                                      const QString& entryType,
                                                      const QString& entryID)
{
    // The document's number, day, type and key together fix the position before which the balance
    // is looked for.
    TqmDataSetPtr last =
        TStockService::GetLastBalItem(productID, docNo, docDate, entryType, entryID);
    // With no earlier balance both columns come back as NULL rather than 0, so the caller can tell
    // a product without an average from one whose average is zero.
    const bool found = !last->IsEmpty();
    return productView(productID,
                       {{QStringLiteral("BalPrice"), found ? last->Value("BalPrice") : QVariant()},
                        {QStringLiteral("BalQty"), found ? last->Value("BalQty") : QVariant()}});
}

TqmDataSetPtr TProductService::GetProductPurchasePriceViewByID(const QString& productID,
                                                               const QString& docNo,
                                                               const QDateTime& docDate)
{
    TqmSession& s = *TqmSession::GetSession();
    const QDate day = docDate.date();
    // Only receipts before the document count: any of an earlier day, or one of the same day with
    // a lower number. For a document R7 of 5 March, R9 of 4 March qualifies, while on 5 March R6
    // does and R8 does not. Numbers compare as text.
    TqmDataSetPtr last = s.ExecQuery(
        QStringLiteral("SELECT L.Price, U.Factor FROM ReceiveLine L"
                       " JOIN Receive R ON R.ReceiveID = L.ReceiveID"
                       " LEFT JOIN Unit U ON U.UnitID = L.UnitID"
                       " WHERE L.ProductID = :ProductID AND (R.DocDate < :Day"
                       " OR (R.DocDate < :DayAfter AND R.DocNo < :DocNo))"
                       " ORDER BY R.DocDate DESC, R.DocNo DESC, R.ReceiveID DESC LIMIT 1"),
        TqmParameters()
            .Add(QStringLiteral("ProductID"), productID)
            .Add(QStringLiteral("Day"), QDateTime(day, QTime(0, 0)))
            .Add(QStringLiteral("DayAfter"), QDateTime(day.addDays(1), QTime(0, 0)))
            .Add(QStringLiteral("DocNo"), docNo),
        true);
    double price = 0;
    if (!last->IsEmpty()) {
        // The price is per the line's own unit, so dividing by the factor brings it to the minimum
        // unit: 60 for a case of 12 gives 5. A missing or zero factor counts as 1, which avoids a
        // division by zero.
        const int factor = last->AsInteger("Factor");
        price = last->AsFloat("Price") / (factor > 0 ? factor : 1);
    } else {
        // A product with no earlier receipt line takes the purchase price kept on its minimum
        // unit, already on the same scale as the divided price above.
        price = VarToDouble(
            s.ExecQueryScale(QStringLiteral("SELECT U.PurchasePrice FROM Product P"
                                            " JOIN Unit U ON U.UnitID = P.MinUnitID"
                                            " WHERE P.ProductID = :ProductID"),
                             TqmParameters().Add(QStringLiteral("ProductID"), productID)));
    }
    return productView(productID, {{QStringLiteral("RLPrice"), price}});
}
