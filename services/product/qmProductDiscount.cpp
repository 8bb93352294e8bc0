// The member-rank discounts and waiter bonuses of the dishes, and the spread
// of one discount over a whole category.
#include "qmCommonService.h"
#include "qmFunc.h"
#include "qmProductCategoryService.h"
#include "qmProductService.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"

namespace {

// Names both the table written by UpdateBatch and the subject passed to UpdataDataSyn.
const QString kProduct = QStringLiteral("Product");
const QString kProductID = QStringLiteral("ProductID");
const QString kRankID = QStringLiteral("RankID");
// Used for the Discount table as well as for the Discount column and parameter, so it cannot be
// changed for one of them alone.
const QString kDiscount = QStringLiteral("Discount");
const QString kCategoryID = QStringLiteral("CategoryID");

// The category followed by its descendants, or the category alone.
QStringList categoryAndChildren(const QString& categoryID, bool withChildren)
{
    QStringList ids{categoryID};
    if (withChildren)
        ids.append(TProductCategoryService::GetChildCategory(categoryID));
    return ids;
}

// Every product of the category gets the switch (0/1) and the rate, and
// loses its rank discounts, keepProductID's excepted.
void setCategoryDiscount(TqmSession& s, const QString& categoryID, bool isDiscount, double discount,
                         const QString& keepProductID)
{
    // Both statements start from a copy of this parameter set, so the values added for the first
    // do not turn up in the second.
    const TqmParameters category = TqmParameters().Add(kCategoryID, categoryID);
    // There is no filter on IsDelete: recycled products take over the switch and rate too,
    // although the callers write new rank discounts for live products only.
    s.Execute(QStringLiteral("UPDATE Product SET IsDiscount = :IsDiscount, Discount = :Discount"
                             " WHERE CategoryID = :CategoryID"),
              TqmParameters(category)
                  .Add(QStringLiteral("IsDiscount"), isDiscount ? 1 : 0)
                  .Add(kDiscount, discount));
    s.Execute(QStringLiteral("DELETE FROM Discount WHERE ProductID <> :Keep AND ProductID IN"
                             " (SELECT P.ProductID FROM Product P"
                             " WHERE P.CategoryID = :CategoryID)"),
              TqmParameters(category).Add(QStringLiteral("Keep"), keepProductID));
}

// Both kinds of bonus share the Bonus table and are told apart by BonusType, which is set here on
// the rows whatever the caller put there. A null data set means there is nothing to save for that
// kind.
void writeBonus(TqmSession& s, TqmDataSet* ds, const QString& productID, const QString& type)
{
    if (!ds)
        return;
    // Rows without a BonusID must get one before UpdateBatch, which uses it as the key.
    qmServiceSave::FillEmptyKeys(s, *ds, QStringLiteral("BonusID"), QStringLiteral("Bonus"));
    // Without a product ID the rows keep the ProductID they came with.
    if (!productID.isEmpty())
        qmServiceSave::SetMasterKey(*ds, kProductID, productID);
    qmServiceSave::SetMasterKey(*ds, QStringLiteral("BonusType"), type);
    ds->UpdateBatch(s, QStringLiteral("Bonus"), {QStringLiteral("BonusID")});
}

} // namespace

TqmDataSetPtr TProductService::GetProductDiscount(const QString& productID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT D.* FROM Discount D WHERE D.ProductID = :ProductID"
                       " ORDER BY D.RankID"),
        TqmParameters().Add(kProductID, productID));
}

// Lists each rank, with or without a discount for this product: the product condition is part of
// the join, so a rank without a row stays, with ProductRankDiscount null. GetPinyin is not
// standard SQL, so the database connection has to provide it.
TqmDataSetPtr TProductService::GetProductMemberDiscountView(const QString& productID)
{
    // The rank's own columns first, so RankID and Discount are the rank's
    // even for a rank without a row.
    return session().ExecQuery(
        QStringLiteral("SELECT MR.*, D.ProductID, D.DiscountType, D.DiscountPrice,"
                       " MR.Discount AS RankDiscount, D.Discount AS ProductRankDiscount,"
                       " MR.Code || '- ' || MR.Name AS CodeName,"
                       " MR.Code || ' ' || GetPinyin(MR.Name) || ' ' || MR.Name AS PinyinColumn"
                       " FROM MemberRank MR"
                       " LEFT JOIN Discount D ON (D.RankID = MR.RankID"
                       " AND D.ProductID = :ProductID)"
                       " ORDER BY MR.Code"),
        TqmParameters().Add(kProductID, productID));
}

bool TProductService::GetFirstDiscountByCategoryID(const QString& categoryID, bool& isDiscount,
                                                   double& discount)
{
    // LIMIT 1 after sorting by code picks the live product with the lowest code; ProductID decides
    // between equal codes. Without such a product both output arguments keep the caller's values
    // and the result is still true, so callers must initialise them.
    const TqmDataSetPtr ds =
        session().ExecQuery(QStringLiteral("SELECT P.IsDiscount, P.Discount FROM Product P"
                                           " WHERE P.CategoryID = :CategoryID AND P.IsDelete = 0"
                                           " ORDER BY P.Code, P.ProductID LIMIT 1"),
                            TqmParameters().Add(kCategoryID, categoryID), true);
    if (!ds->IsEmpty()) {
        isDiscount = ds->AsBoolean(QStringLiteral("IsDiscount"));
        discount = ds->AsFloat(kDiscount);
    }
    return true;
}

// Either data set may be null and is then skipped. Both are written in one transaction, so a
// product's switch and its rank rows change together.
bool TProductService::SaveProductDiscount(TqmDataSet* discountDs, TqmDataSet* rankDiscountDs)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        TCommonService::UpdataDataSyn(kProduct);
        if (discountDs)
            discountDs->UpdateBatch(s, kProduct, {kProductID});
        // A rank discount has no ID of its own; product and rank together identify it.
        if (rankDiscountDs)
            rankDiscountDs->UpdateBatch(s, kDiscount, {kProductID, kRankID});
        return true;
    });
}

// Copies one product's switch, rate and rank discounts to the other products of the category, with
// its descendants if isChild is set. Old rank rows are cleared first, then new ones are built per
// live product and written category by category.
void TProductService::CopyDiscountToCategory(const QString& productID, const QString& categoryID,
                                             bool isChild)
{
    TqmSession& s = session();
    TqmInTransaction(s, [&] {
        const TqmDataSetPtr source = s.ExecQuery(
            QStringLiteral("SELECT P.Code, P.Name, P.IsDiscount, P.Discount, P.RetailPrice"
                           " FROM Product P WHERE P.ProductID = :ProductID"),
            TqmParameters().Add(kProductID, productID), true);
        if (source->IsEmpty())
            throw EServiceException(QStringLiteral("要复制会员折扣的商品不存在"));
        const TqmDataSetPtr rows = GetProductDiscount(productID);
        const TqmCurrency sourcePrice = source->AsCurrency(QStringLiteral("RetailPrice"));
        // Checked before anything is written, because the source price is the divisor further
        // down. A source with a retail price of 0 is still accepted if none of its rows is of the
        // fixed-price type.
        for (int row = 0; row < rows->RecordCount(); ++row)
            if (VarToString(rows->ValueAt(row, QStringLiteral("DiscountType"))) ==
                    DiscountByPrice &&
                sourcePrice == TqmCurrency())
                // Fixed prices are copied in proportion to the retail prices.
                throw EServiceException(
                    QStringLiteral("商品[%1-%2]的零售价为0,不能按比例复制会员价格折扣,"
                                   "请先设置零售价")
                        .arg(source->AsString(QStringLiteral("Code")),
                             source->AsString(QStringLiteral("Name"))));

        for (const QString& category : categoryAndChildren(categoryID, isChild)) {
            // Has to come before the copies are written, or it would delete them again. Passing
            // productID keeps the source's own rank rows when it belongs to the category.
            setCategoryDiscount(s, category, source->AsBoolean(QStringLiteral("IsDiscount")),
                                source->AsFloat(kDiscount), productID);
            const TqmDataSetPtr targets = s.ExecQuery(
                QStringLiteral("SELECT P.ProductID, P.RetailPrice FROM Product P"
                               " WHERE P.CategoryID = :CategoryID AND P.IsDelete = 0"
                               " AND P.ProductID <> :ProductID ORDER BY P.ProductID"),
                TqmParameters().Add(kCategoryID, category).Add(kProductID, productID), true);
            // The ID "<>" serves to match no product, which gives an empty set that has the
            // columns of Discount and can take the new rows.
            const TqmDataSetPtr copies = GetProductDiscount(QStringLiteral("<>"));
            for (int t = 0; t < targets->RecordCount(); ++t) {
                const QVariant target = targets->ValueAt(t, kProductID);
                const double targetPrice =
                    VarToCurrency(targets->ValueAt(t, QStringLiteral("RetailPrice"))).ToDouble();
                for (int r = 0; r < rows->RecordCount(); ++r) {
                    const QString type =
                        VarToString(rows->ValueAt(r, QStringLiteral("DiscountType")));
                    copies->Append();
                    copies->SetValue(kProductID, target);
                    copies->SetValue(kRankID, rows->ValueAt(r, kRankID));
                    copies->SetValue(QStringLiteral("DiscountType"), type);
                    // A rate holds for any retail price and is copied as it is, with the price
                    // column set to zero.
                    if (type == DiscountByRate) {
                        copies->SetValue(kDiscount, rows->ValueAt(r, kDiscount));
                        copies->SetValue(QStringLiteral("DiscountPrice"),
                                         QVariant::fromValue(TqmCurrency()));
                    } else if (type == DiscountByPrice) {
                        const double price =
                            VarToCurrency(rows->ValueAt(r, QStringLiteral("DiscountPrice")))
                                .ToDouble();
                        copies->SetValue(kDiscount, 0.0);
                        // The fixed price keeps its share of the retail price: a source sold at
                        // 20.00 with a member price of 15.00 gives a target sold at 40.00 the
                        // price 40 * 15 / 20 = 30.00. A target with a retail price of 0 gets 0.
                        copies->SetValue(QStringLiteral("DiscountPrice"),
                                         QVariant::fromValue(TqmCurrency::FromDouble(RoundToEx(
                                             targetPrice * price / sourcePrice.ToDouble(), -2))));
                    }
                    copies->Post();
                }
            }
            // The appended rows reach the database here, in one batch per category.
            copies->UpdateBatch(s, kDiscount, {kProductID, kRankID});
        }
    });
}

void TProductService::SetDiscountToCategory(const QString& categoryID, bool isDiscount,
                                            double discount)
{
    TqmSession& s = session();
    TqmInTransaction(s, [&] {
        TCommonService::UpdataDataSyn(kProduct);
        for (const QString& category : categoryAndChildren(categoryID, true)) {
            setCategoryDiscount(s, category, isDiscount, discount, QString());
            // Switching the discount off only clears the rank rows. Switching it on pairs each
            // live product with each rank: 3 products and 4 ranks give 12 rows. The deletion in
            // setCategoryDiscount must run first, or existing pairs would be inserted a second
            // time.
            if (isDiscount)
                s.Execute(
                    QStringLiteral("INSERT INTO Discount"
                                   " (ProductID, RankID, DiscountType, Discount, DiscountPrice)"
                                   " SELECT P.ProductID, R.RankID, 'D', :Discount, 0"
                                   " FROM Product P, MemberRank R"
                                   " WHERE P.CategoryID = :CategoryID AND P.IsDelete = 0"),
                    TqmParameters().Add(kDiscount, discount).Add(kCategoryID, category));
        }
    });
}

TqmDataSetPtr TProductService::GetBonusByProductID(const QString& productID,
                                                   const QString& bonusType)
{
    TqmSession& s = session();
    TqmParameters p;
    p.Add(kProductID, productID);
    // The rank name follows the bonus row's own RankID and falls back to the waiter's rank if that
    // is empty or null. The left joins keep bonus rows that have no matching waiter or rank.
    QString sql =
        QStringLiteral("SELECT B.*, E.Name AS WaiterName, ER.Name AS RankName FROM Bonus B"
                       " LEFT JOIN Employee E ON (E.EmployeeID = B.WaiterID)"
                       " LEFT JOIN EmployeeRank ER ON (ER.RankID = CASE WHEN B.RankID <> ''"
                       " THEN B.RankID ELSE E.RankID END)"
                       " WHERE B.ProductID = :ProductID");
    // With an empty bonusType the waiter and rank bonuses come back together.
    if (!bonusType.isEmpty()) {
        sql += QStringLiteral(" AND B.BonusType = :BonusType");
        p.Add(QStringLiteral("BonusType"), bonusType);
    }
    sql += QStringLiteral(" ORDER BY B.BonusID");
    return s.ExecQuery(sql, p);
}

bool TProductService::SaveProductBonus(TqmDataSet* productDs, TqmDataSet* waiterBonusDs,
                                       TqmDataSet* rankBonusDs)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        QString productID;
        if (productDs) {
            // Posted first, so an edit still open in the row is finished before the ID is read and
            // the batch is written.
            productDs->Post();
            if (!productDs->IsEmpty())
                productID = productDs->AsString(kProductID);
            productDs->UpdateBatch(s, kProduct, {kProductID});
        }
        // Runs after the product is written and in the same transaction, so a failure here does
        // not leave the product saved without its bonuses. If productDs is null or empty,
        // productID is empty and writeBonus leaves the ProductID of the rows alone.
        writeBonus(s, waiterBonusDs, productID, WaiterBonusType);
        writeBonus(s, rankBonusDs, productID, RankBonusType);
        return true;
    });
}
