#include "qmProductService.h"

#include "qmClock.h"

#include "qmCommonService.h"
#include "qmFunc.h"
#include "qmProductCategoryService.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>

namespace {

const QString kProductID = QStringLiteral("ProductID");
const QString kUnitID = QStringLiteral("UnitID");

// The list columns beside the product's own, of the products in source
// (Product P, or a page of them read beforehand under that alias). A list
// that holds recycled products marks their names ({P.Name} is rewritten by
// SqlRecycleNameReplace).
QString listSelect(bool markRecycled, bool withDefaultPrice,
                   const QString& source = QStringLiteral("Product P"))
{
    QString sql = QStringLiteral("SELECT P.*, P.Code || '- ' || %1 AS CodeName,"
                                 " U.Name AS UnitName, C.Name AS CategoryName,"
                                 " C.Code AS CategoryCode,"
                                 " P.Code || ' ' || P.NamePinyin || ' ' || P.Name"
                                 " AS PinyinColumn")
                      .arg(markRecycled ? QStringLiteral("{P.Name}") : QStringLiteral("P.Name"));
    if (withDefaultPrice)
        sql += QStringLiteral(", CASE WHEN P.IsMultilUnit = 1 THEN COALESCE(U.RetailPrice, 0)"
                              " ELSE P.RetailPrice END AS DefaultRetailPrice");
    sql += QStringLiteral(" FROM ") + source +
           QStringLiteral(" LEFT JOIN Unit U ON U.UnitID = P.DefaultUnitID"
                          " LEFT JOIN ProductCategory C ON C.CategoryID = P.CategoryID"
                          " WHERE 1 = 1");
    return sql;
}

// The two-character pieces of a typed text that the search index is asked
// for. Four spread over the text narrow the dishes as far as more would.
QStringList searchGrams(const QString& search)
{
    // Pieces of characters, not of UTF-16 units: the engines cut the stored
    // texts by character.
    const QList<uint> chars = search.toUcs4();
    // The index lists every single character too: the first key a cashier
    // types is looked up like the others.
    if (chars.size() == 1)
        return {search};
    QStringList grams;
    for (qsizetype i = 0; i + 1 < chars.size(); ++i) {
        const QString gram = QString::fromUcs4(reinterpret_cast<const char32_t*>(&chars[i]), 2);
        if (!grams.contains(gram))
            grams.append(gram);
    }
    constexpr int kMost = 4;
    if (grams.size() <= kMost)
        return grams;
    QStringList spread;
    for (int i = 0; i < kMost; ++i)
        spread.append(grams.at(i * (grams.size() - 1) / (kMost - 1)));
    return spread;
}

// The pieces of a search, those the search index lists under the fewest
// dishes first: a page is read by walking the dishes of the first. How many
// dishes a piece is listed under is counted up to most (beyond, a page of
// matches lies among its first dishes whichever it is), the pieces not known
// yet in one statement, and kept a few minutes for the book: the next
// keystrokes repeat most of the pieces. The answer only chooses the way the
// page is read, never the dishes it holds.
struct SearchPiece {
    QString gram;
    int dishes; // how many dishes the index lists it under, at most most
};
QList<SearchPiece> rarestFirst(const QStringList& grams, int most)
{
    struct Known {
        int count;
        qint64 at;
    };
    static QMutex lock;
    static QHash<QString, Known> known;
    constexpr qint64 kKeepMs = 5 * 60 * 1000;
    if (grams.size() < 2)
        return {SearchPiece{grams.value(0), most}};
    const qint64 now = TqmClock::SteadyMs();
    // The book as connected (its file, or the server and database): the
    // settings' books folder would be resolved on the disk at every keystroke.
    const QSqlDatabase& book = session().Database();
    const QString bookKey =
        QStringList{book.driverName(), book.hostName(), QString::number(book.port()),
                    book.databaseName(), QString::number(most)}
            .join(QChar(0x1e)) +
        QChar(0x1f);
    QHash<QString, int> counts;
    QStringList unknown;
    {
        QMutexLocker locked(&lock);
        for (const QString& gram : grams) {
            const auto found = known.constFind(bookKey + gram);
            if (found != known.constEnd() && now - found->at < kKeepMs)
                counts.insert(gram, found->count);
            else
                unknown.append(gram);
        }
    }
    if (!unknown.isEmpty()) {
        TqmParameters p;
        p.AddParameter(QStringLiteral("Most"), TqmFieldType::Integer, most);
        QStringList selects;
        for (int i = 0; i < unknown.size(); ++i) {
            const QString name = QStringLiteral("Gram%1").arg(i);
            p.AddParameter(name, TqmFieldType::String, unknown.at(i));
            selects.append(QStringLiteral("(SELECT COUNT(*) FROM (SELECT 1 FROM ProductSearchGram G"
                                          " WHERE G.Gram = lower(:%1) LIMIT :Most) L%2)")
                               .arg(name)
                               .arg(i));
        }
        const TqmDataSetPtr listed =
            session().ExecQuery(QStringLiteral("SELECT ") + selects.join(QStringLiteral(", ")), p);
        QMutexLocker locked(&lock);
        if (known.size() > 10000)
            known.clear(); // a bound, not a policy: the answers come back at once
        for (int i = 0; i < unknown.size(); ++i) {
            const int count = listed->IsEmpty() ? most : VarToInt(listed->ValueAt(0, i));
            counts.insert(unknown.at(i), count);
            known.insert(bookKey + unknown.at(i), Known{count, now});
        }
    }
    QList<SearchPiece> ordered;
    for (const QString& gram : grams)
        ordered.append(SearchPiece{gram, counts.value(gram)});
    std::stable_sort(
        ordered.begin(), ordered.end(),
        [](const SearchPiece& a, const SearchPiece& b) { return a.dishes < b.dishes; });
    return ordered;
}

// The condition of a typed search: the text searched contains it, letter
// case aside, every character of it taken literally.
void addLike(QString& sql, TqmParameters& p, const QString& searched, const QString& search)
{
    sql += QStringLiteral(" AND %1 %2 :Search ESCAPE '\\'")
               .arg(searched, session().Dialect().CaseInsensitiveLike());
    p.Add(QStringLiteral("Search"), SqlLikeContains(search));
}

// A typed search (addLike). Only the products that the search index lists
// under every piece of the text (the character itself for a one-character
// text) are checked (ProductSearchGram, kept by triggers from the code,
// initials and name), instead of every product.
void addSearch(QString& sql, TqmParameters& p, const QString& searched, const QString& search)
{
    if (search.isEmpty())
        return;
    addLike(sql, p, searched, search);
    const QStringList grams = searchGrams(search);
    QStringList lookups;
    for (int i = 0; i < grams.size(); ++i) {
        const QString name = QStringLiteral("SearchGram%1").arg(i);
        lookups.append(QStringLiteral("SELECT G.ProductID FROM ProductSearchGram G"
                                      " WHERE G.Gram = lower(:%1)")
                           .arg(name));
        p.AddParameter(name, TqmFieldType::String, grams.at(i));
    }
    sql += QStringLiteral(" AND ") +
           session().Dialect().InSubquery(QStringLiteral("P.ProductID"),
                                          lookups.join(QStringLiteral(" INTERSECT ")));
}

// The texts the dish lists search: code, pinyin initials and name, blank
// separated.
const QString kDishSearched = QStringLiteral("(P.Code || ' ' || P.NamePinyin || ' ' || P.Name)");

// The search of the dish lists.
void addDishSearch(QString& sql, TqmParameters& p, const QString& search)
{
    addSearch(sql, p, kDishSearched, search);
}

// The first page of a typed dish search, with the conditions on the dish
// (conditions, after "AND"): the search index lists every piece with the
// dish's code, so the dishes of the rarest piece are walked in code order,
// each checked against the other pieces and then looked up and checked
// itself, until the page is full. How many dishes the index lists under a
// piece or holds in all never makes it read more than the dishes up to the
// page's last: before, the statement read every dish holding a rare piece and
// sorted them, and left the way to the engine's guesses (6.5 to 14 ms at
// 50,000 dishes on PostgreSQL).
//
// A piece listed under about as many dishes as the rarest is joined by code
// and dish on PostgreSQL, which then merges the two lists, each already in
// that order: an index lookup per dish walked costs as much as reading some
// seven entries of a list ("123" at 50,000 dishes: 2.4 ms of its 3.9 ms
// went to 805 lookups under "23", both pieces listed under 2,475 dishes). A
// piece listed under many times more dishes than the rarest ("gb" beside
// "bj" in "gbjd") is still looked up for each dish walked, as on SQLite,
// which has no merge.
QString dishSearchPage(TqmParameters& p, const QString& search, const QString& conditions, int page)
{
    const int most = 20 * page;
    const QList<SearchPiece> pieces = rarestFirst(searchGrams(search), most);
    p.AddParameter(QStringLiteral("SearchGram0"), TqmFieldType::String, pieces.first().gram);
    const SearchPiece& rarest = pieces.first();
    const bool merges = session().Dialect().Engine() == TqmDbEngine::PostgreSQL;
    constexpr int kMergedRatio = 4;
    QString joined;
    QString lookUp = QStringLiteral("P.ProductID = G.ProductID");
    for (int i = 1; i < pieces.size(); ++i) {
        const QString name = QStringLiteral("SearchGram%1").arg(i);
        p.AddParameter(name, TqmFieldType::String, pieces.at(i).gram);
        // Counts stop at most: two pieces beyond it are both common.
        const int dishes = pieces.at(i).dishes;
        if (merges &&
            (rarest.dishes >= most || (dishes < most && dishes < kMergedRatio * rarest.dishes))) {
            joined += QStringLiteral(" JOIN ProductSearchGram H%1 ON H%1.Gram = lower(:%2)"
                                     " AND H%1.LowerCode = G.LowerCode"
                                     " AND H%1.ProductID = G.ProductID")
                          .arg(i)
                          .arg(name);
            continue;
        }
        lookUp += QStringLiteral(" AND EXISTS (SELECT 1 FROM ProductSearchGram H%1"
                                 " WHERE H%1.Gram = lower(:%2) AND H%1.LowerCode = G.LowerCode"
                                 " AND H%1.ProductID = G.ProductID)")
                      .arg(i)
                      .arg(name);
    }
    QString sql =
        QStringLiteral("SELECT P.* FROM ProductSearchGram G") + joined +
        session().Dialect().JoinRowByRow(QStringLiteral("Product"), QStringLiteral("P"), lookUp) +
        QStringLiteral(" WHERE G.Gram = lower(:SearchGram0)") + conditions;
    addLike(sql, p, kDishSearched, search);
    // Codes may repeat: the key makes the page the same on every run.
    sql += QStringLiteral(" ORDER BY G.LowerCode, G.ProductID LIMIT :PageSize");
    p.AddParameter(QStringLiteral("PageSize"), TqmFieldType::Integer, page);
    return sql;
}

// The search of the full product list: code, name and pinyin initials run
// together.
void addProductSearch(QString& sql, TqmParameters& p, const QString& search)
{
    addSearch(sql, p, QStringLiteral("(P.Code || P.Name || P.NamePinyin)"), search);
}

// One column of the row with that key; invalid when there is no such row.
// Table and column names are fixed in this file.
QVariant columnOf(const QString& table, const QString& column, const QString& keyField,
                  const QString& key)
{
    return session().ExecQueryScale(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :Key").arg(column, table, keyField),
        TqmParameters().Add(QStringLiteral("Key"), key));
}

TqmDataSetPtr query(const QString& sql, const TqmParameters& p = {})
{
    return session().ExecQuery(SqlRecycleNameReplace(sql), p);
}

TqmDataSetPtr byCategories(const QStringList& categoryIDs, const QString& search)
{
    TqmParameters p;
    QString sql = listSelect(false, true) +
                  QStringLiteral(" AND P.ProductType = 'DISH_PRODUCT' AND P.IsDelete = 0"
                                 " AND P.CategoryID IN (%1)")
                      .arg(p.AddList(QStringLiteral("Category"), categoryIDs));
    addDishSearch(sql, p, search);
    sql += QStringLiteral(" ORDER BY P.Code");
    return query(sql, p);
}

TqmCurrency productPrice(const QString& productID, const QString& unitID, const QString& column)
{
    TqmParameters p;
    p.Add(kProductID, productID);
    if (unitID.isEmpty())
        return VarToCurrency(session().ExecQueryScale(
            QStringLiteral("SELECT P.%1 FROM Product P WHERE P.ProductID = :ProductID").arg(column),
            p));
    p.Add(kUnitID, unitID);
    return VarToCurrency(session().ExecQueryScale(
        QStringLiteral("SELECT CASE WHEN P.IsMultilUnit = 1 THEN U.%1 ELSE P.%1 END"
                       " FROM Unit U JOIN Product P ON P.ProductID = U.ProductID"
                       " WHERE U.UnitID = :UnitID AND U.ProductID = :ProductID")
            .arg(column),
        p));
}

// Draws a key for every row of a detail dataset that has none, gives every
// row the product's ID and writes the rows back.
void saveLines(TqmSession& s, TqmDataSet* ds, const QString& table, const QString& keyField,
               const QString& productID)
{
    if (!ds)
        return;
    qmServiceSave::FillEmptyKeys(s, *ds, keyField, table);
    if (!productID.isEmpty())
        qmServiceSave::SetMasterKey(*ds, kProductID, productID);
    ds->UpdateBatch(s, table, {keyField});
}

// Refuses new unit rows that would change an existing unit's factor or the
// minimum unit of a product whose stock was already posted in minimum units.
void checkUnitChange(TqmSession& s, const QString& productID, TqmDataSet& unitDs,
                     const QString& newMinUnitID)
{
    if (productID.isEmpty())
        return;
    const QString storedMin =
        VarToString(s.ExecQueryScale(QStringLiteral("SELECT P.MinUnitID FROM Product P"
                                                    " WHERE P.ProductID = :ProductID"),
                                     TqmParameters().Add(kProductID, productID)));
    bool changed = !storedMin.isEmpty() && storedMin != newMinUnitID;
    if (!changed) {
        auto stored = s.ExecQuery(
            QStringLiteral("SELECT U.UnitID, U.Factor FROM Unit U WHERE U.ProductID = :ProductID"),
            TqmParameters().Add(kProductID, productID), true);
        QHash<QString, int> factors;
        for (int r = 0; r < stored->RecordCount(); ++r)
            factors.insert(VarToString(stored->ValueAt(r, 0)), VarToInt(stored->ValueAt(r, 1)));
        const int idColumn = unitDs.FieldIndex(kUnitID);
        const int factorColumn = unitDs.FieldIndex(QStringLiteral("Factor"));
        for (int r = 0; r < unitDs.RecordCount() && !changed; ++r) {
            const auto found = factors.constFind(VarToString(unitDs.ValueAt(r, idColumn)));
            changed =
                found != factors.constEnd() && *found != VarToInt(unitDs.ValueAt(r, factorColumn));
        }
    }
    if (changed && TProductService::HasStockPosted(productID))
        throw EServiceException(
            QStringLiteral("货品[%1]已有库存业务,不能修改计量单位的换算比例或最小计量单位!")
                .arg(TProductService::GetProductNameByID(productID, true)));
}

} // namespace

// ---------------------------------------------------------------------------
// Product rows

TqmDataSetPtr TProductService::GetProductByID(const QString& productID)
{
    return query(QStringLiteral("SELECT P.* FROM Product P WHERE P.ProductID = :ProductID"),
                 TqmParameters().Add(kProductID, productID));
}

TqmDataSetPtr TProductService::GetProductViewByID(const QString& productID)
{
    return query(QStringLiteral("SELECT P.*, P.Code || '-' || P.Name AS CodeName,"
                                " U.Name AS UnitName, C.Code AS CategoryCode,"
                                " C.Name AS CategoryName"
                                " FROM Product P"
                                " LEFT JOIN Unit U ON U.UnitID = P.DefaultUnitID"
                                " LEFT JOIN ProductCategory C ON C.CategoryID = P.CategoryID"
                                " WHERE P.ProductID = :ProductID"),
                 TqmParameters().Add(kProductID, productID));
}

namespace {
TqmDataSetPtr productsWhere(const QString& column, const QString& value)
{
    return query(QStringLiteral("SELECT P.*, P.Code || ' - ' || P.Name AS CodeName,"
                                " U.Name AS UnitName, C.Name AS CategoryName"
                                " FROM Product P"
                                " LEFT JOIN Unit U ON U.UnitID = P.DefaultUnitID"
                                " LEFT JOIN ProductCategory C ON C.CategoryID = P.CategoryID"
                                " WHERE P.%1 = :Value ORDER BY P.Code")
                     .arg(column),
                 TqmParameters().Add(QStringLiteral("Value"), value));
}
} // namespace

TqmDataSetPtr TProductService::GetProductByName(const QString& name)
{
    return productsWhere(QStringLiteral("Name"), name);
}

TqmDataSetPtr TProductService::GetProductByShortCode(const QString& shortCode)
{
    return productsWhere(QStringLiteral("ShortCode"), shortCode);
}

QString TProductService::GetProductNameByID(const QString& productID, bool haveCode)
{
    auto ds = session().ExecQuery(
        QStringLiteral("SELECT P.Code, P.Name FROM Product P WHERE P.ProductID = :ProductID"),
        TqmParameters().Add(kProductID, productID), true);
    if (ds->IsEmpty())
        return QString();
    const QString name = ds->AsString(QStringLiteral("Name"));
    return haveCode ? ds->AsString(QStringLiteral("Code")) + QLatin1Char('-') + name : name;
}

bool TProductService::IsStockControl(const QString& productID)
{
    return VarToBoolean(columnOf(QStringLiteral("Product"), QStringLiteral("IsStockControl"),
                                 kProductID, productID));
}

bool TProductService::IsDisplayAssemble(const QString& productID)
{
    return VarToBoolean(columnOf(QStringLiteral("Product"), QStringLiteral("IsDisplayAssemble"),
                                 kProductID, productID));
}

TqmDataSetPtr TProductService::GetStockProductAll()
{
    return query(QStringLiteral("SELECT P.* FROM Product P"
                                " WHERE P.IsDelete = 0 AND P.IsStockControl = 1 ORDER BY P.Code"));
}

TqmDataSetPtr TProductService::GetRawProductAll()
{
    return query(listSelect(false, false) +
                 QStringLiteral(" AND P.ProductType = 'RAW_PRODUCT' AND P.IsDelete = 0"
                                " ORDER BY P.Code"));
}

QString TProductService::DishProductAllSql(const QString& search, bool haveDelete, int stockControl,
                                           TqmParameters& p, int limit)
{
    QString conditions = QStringLiteral(" AND P.ProductType = 'DISH_PRODUCT'");
    if (!haveDelete)
        conditions += QStringLiteral(" AND P.IsDelete = 0");
    if (stockControl != -1) {
        conditions += QStringLiteral(" AND P.IsStockControl = :StockControl");
        p.Add(QStringLiteral("StockControl"), stockControl);
    }
    // Codes may repeat: the key makes the page the same on every run.
    const QString order = QStringLiteral(" ORDER BY P.Code, P.ProductID");
    if (limit > 0 && !search.isEmpty())
        return SqlRecycleNameReplace(listSelect(haveDelete, true,
                                                QLatin1Char('(') +
                                                    dishSearchPage(p, search, conditions, limit) +
                                                    QStringLiteral(") P")) +
                                     order);
    QString sql = listSelect(haveDelete, true) + conditions;
    addDishSearch(sql, p, search);
    sql += order;
    if (limit > 0) {
        sql += QStringLiteral(" LIMIT :PageSize");
        p.AddParameter(QStringLiteral("PageSize"), TqmFieldType::Integer, limit);
    }
    return SqlRecycleNameReplace(sql);
}

TqmDataSetPtr TProductService::GetDishProductAll(const QString& search, bool haveDelete,
                                                 int stockControl, int limit)
{
    TqmParameters p;
    const QString sql = DishProductAllSql(search, haveDelete, stockControl, p, limit);
    return session().ExecQuery(sql, p);
}

TqmDataSetPtr TProductService::GetSearchCategoryProduct(const QString& categoryID,
                                                        const QString& search)
{
    return byCategories({categoryID}, search);
}

TqmDataSetPtr TProductService::GetSearchCategoryAllProduct(const QString& categoryID,
                                                           const QString& search)
{
    return byCategories(TProductCategoryService::GetChildCategoryIDList(categoryID), search);
}

TqmDataSetPtr TProductService::GetProductByCategoryID(const QString& categoryID, bool haveDelete)
{
    QString sql = listSelect(haveDelete, false) + QStringLiteral(" AND P.CategoryID = :CategoryID");
    if (!haveDelete)
        sql += QStringLiteral(" AND P.IsDelete = 0");
    sql += QStringLiteral(" ORDER BY P.Code");
    return query(sql, TqmParameters().Add(QStringLiteral("CategoryID"), categoryID));
}

TqmDataSetPtr TProductService::GetProductAllByCategoryID(const QString& parentCategoryID)
{
    TqmParameters p;
    const QString sql =
        listSelect(false, false) +
        QStringLiteral(" AND P.IsDelete = 0 AND P.CategoryID IN (%1) ORDER BY P.Code")
            .arg(p.AddList(QStringLiteral("Category"),
                           TProductCategoryService::GetChildCategoryIDList(parentCategoryID)));
    return query(sql, p);
}

TqmDataSetPtr TProductService::GetProductAll(const QString& excludeProductID,
                                             const QString& productType, const QString& search,
                                             int stockControl, bool isPackage)
{
    TqmParameters p;
    QString sql = listSelect(false, false);
    addProductSearch(sql, p, search);
    if (!productType.isEmpty()) {
        sql += QStringLiteral(" AND P.ProductType = :ProductType");
        p.Add(QStringLiteral("ProductType"), productType);
    }
    if (stockControl != -1) {
        sql += QStringLiteral(" AND P.IsStockControl = :StockControl");
        p.Add(QStringLiteral("StockControl"), stockControl);
    }
    if (!isPackage)
        sql += QStringLiteral(" AND P.IsPackage = 0");
    if (!excludeProductID.isEmpty()) {
        sql += QStringLiteral(" AND P.ProductID <> :ExcludeProductID");
        p.Add(QStringLiteral("ExcludeProductID"), excludeProductID);
    }
    sql += QStringLiteral(" ORDER BY P.Code");
    return query(sql, p);
}

TqmDataSetPtr TProductService::GetStockProductAllView(const QStringList& mustIncludeIds,
                                                      const QStringList& stockIDs,
                                                      const QString& productType)
{
    const QStringList include = qmServiceSave::NonEmptyIds(mustIncludeIds);
    const QStringList rooms = qmServiceSave::NonEmptyIds(stockIDs);

    // SQLite keeps a whole quantity as an integer: "* 1.0" keeps the
    // division from dropping the fraction of a default unit.
    TqmParameters p;
    QString sql =
        QStringLiteral("SELECT P.*, P.Code || '- ' || {P.Name} AS CodeName, U.Name AS UnitName,"
                       " C.Name AS CategoryName, I.StockID AS StockID, S.Name AS StockName,"
                       " P.Code || ' ' || P.NamePinyin || ' ' || P.Name AS PinyinColumn,"
                       " CASE WHEN COALESCE(U.Factor, 0) = 0 THEN I.Quantity"
                       " ELSE I.Quantity * 1.0 / U.Factor END AS BookQuantity"
                       " FROM Product P"
                       " LEFT JOIN Unit U ON U.UnitID = P.DefaultUnitID"
                       " LEFT JOIN ProductCategory C ON C.CategoryID = P.CategoryID"
                       " LEFT JOIN InventoryItem I ON I.ProductID = P.ProductID");
    if (!rooms.isEmpty())
        sql +=
            QStringLiteral(" AND I.StockID IN (%1)").arg(p.AddList(QStringLiteral("Stock"), rooms));
    sql += QStringLiteral(" LEFT JOIN Stock S ON S.StockID = I.StockID"
                          " WHERE P.IsStockControl = 1");
    if (include.isEmpty())
        sql += QStringLiteral(" AND P.IsDelete = 0");
    else
        sql += QStringLiteral(" AND (P.IsDelete = 0 OR P.ProductID IN (%1))")
                   .arg(p.AddList(QStringLiteral("Include"), include));
    if (!productType.isEmpty()) {
        sql += QStringLiteral(" AND P.ProductType = :ProductType");
        p.Add(QStringLiteral("ProductType"), productType);
    }
    sql += QStringLiteral(" ORDER BY P.Code, S.Code");
    return query(sql, p);
}

// ---------------------------------------------------------------------------
// Units

TqmDataSetPtr TProductService::GetUnitByProductID(const QString& productID)
{
    return query(QStringLiteral("SELECT U.*, GetPinyin(U.Name) || ' ' || U.Name AS PinyinColumn,"
                                " U.Name AS NameID FROM Unit U"
                                " WHERE U.ProductID = :ProductID AND U.IsDelete = 0"
                                " ORDER BY U.OrderNo"),
                 TqmParameters().Add(kProductID, productID));
}

TqmDataSetPtr TProductService::GetUnitAllByProductID(const QString& productID)
{
    return query(QStringLiteral("SELECT U.*, GetPinyin(U.Name) || ' ' || U.Name AS PinyinColumn,"
                                " U.Name AS NameID,"
                                " CASE WHEN U.IsDelete = 0 THEN '否' ELSE '已删除' END"
                                " AS IsDeleteName"
                                " FROM Unit U WHERE U.ProductID = :ProductID ORDER BY U.OrderNo"),
                 TqmParameters().Add(kProductID, productID));
}

TqmDataSetPtr TProductService::GetUnitAll()
{
    return ReadOrNothing([] { return query(QStringLiteral("SELECT U.* FROM Unit U")); });
}

QString TProductService::GetUnitIDByName(const QString& productID, const QString& name)
{
    return VarToString(session().ExecQueryScale(
        QStringLiteral("SELECT U.UnitID FROM Unit U WHERE U.ProductID = :ProductID"
                       " AND U.Name = :Name ORDER BY U.IsDelete, U.OrderNo LIMIT 1"),
        TqmParameters().Add(kProductID, productID).Add(QStringLiteral("Name"), name)));
}

int TProductService::GetUnitFactor(const QString& unitID)
{
    return VarToInt(columnOf(QStringLiteral("Unit"), QStringLiteral("Factor"), kUnitID, unitID));
}

QString TProductService::GetUnitName(const QString& unitID)
{
    return VarToString(columnOf(QStringLiteral("Unit"), QStringLiteral("Name"), kUnitID, unitID));
}

QString TProductService::GetMinUnitName(const QString& productID)
{
    return VarToString(session().ExecQueryScale(
        QStringLiteral("SELECT U.Name FROM Unit U WHERE U.ProductID = :ProductID"
                       " AND U.IsMin = 1 AND U.IsDelete = 0 ORDER BY U.OrderNo LIMIT 1"),
        TqmParameters().Add(kProductID, productID)));
}

QString TProductService::GetMinUnitID(const QString& productID)
{
    return VarToString(session().ExecQueryScale(
        QStringLiteral("SELECT U.UnitID FROM Unit U WHERE U.ProductID = :ProductID"
                       " AND U.IsMin = 1 ORDER BY U.IsDelete, U.OrderNo LIMIT 1"),
        TqmParameters().Add(kProductID, productID)));
}

// ---------------------------------------------------------------------------
// Prices

TqmCurrency TProductService::GetProductRetailPrice(const QString& productID, const QString& unitID)
{
    return productPrice(productID, unitID, QStringLiteral("RetailPrice"));
}

TqmCurrency TProductService::GetProductPurchasePrice(const QString& productID,
                                                     const QString& unitID)
{
    return productPrice(productID, unitID, QStringLiteral("PurchasePrice"));
}

TqmDataSetPtr TProductService::GetProductPriceAndDiscount(const QString& productID,
                                                          const QString& unitID)
{
    return query(
        QStringLiteral("SELECT CASE WHEN P.IsMultilUnit = 1 THEN U.RetailPrice"
                       " ELSE P.RetailPrice END AS Price,"
                       " P.Discount, P.IsDiscount, P.IsCurrentPrice"
                       " FROM Product P JOIN Unit U ON U.ProductID = P.ProductID"
                       " WHERE P.ProductID = :ProductID AND U.UnitID = :UnitID AND P.IsDelete = 0"),
        TqmParameters().Add(kProductID, productID).Add(kUnitID, unitID));
}

TqmDataSetPtr TProductService::GetUnitsPriceAndDiscount(const QStringList& unitIDs)
{
    const auto read = [](const QStringList& units) {
        TqmParameters p;
        const QString marks =
            units.isEmpty() ? QStringLiteral("NULL") : p.AddList(QStringLiteral("U"), units);
        return query(QStringLiteral("SELECT U.UnitID, U.ProductID AS UnitProductID, U.Factor,"
                                    " P.ProductID, P.IsDelete,"
                                    " CASE WHEN P.IsMultilUnit = 1 THEN U.RetailPrice"
                                    " ELSE P.RetailPrice END AS Price,"
                                    " P.Discount, P.IsDiscount, P.IsCurrentPrice,"
                                    " P.IsTempProduct, P.IsPackage, P.ProductType,"
                                    " BS.IsAllDiscount, BS.AllDiscount"
                                    " FROM Unit U LEFT JOIN Product P ON P.ProductID = U.ProductID"
                                    " LEFT JOIN (SELECT B.IsAllDiscount, B.AllDiscount"
                                    " FROM BusinessSetting B LIMIT 1) BS ON 1 = 1"
                                    " WHERE U.UnitID IN (") +
                         marks + QLatin1Char(')'),
                     p);
    };
    // The list comes from a device's order. SQLite compiles an IN list in
    // time that grows with the square of its length (each value looks its
    // place up among all of them), so a long one is read in parts.
    constexpr qsizetype kPart = 500;
    if (unitIDs.size() <= kPart)
        return read(unitIDs);
    TqmDataSetPtr first = read(unitIDs.first(kPart));
    QList<QVariantList> rows;
    const auto take = [&rows](const TqmDataSet& part) {
        for (int r = 0; r < part.RecordCount(); ++r) {
            QVariantList row;
            row.reserve(part.FieldCount());
            for (int c = 0; c < part.FieldCount(); ++c)
                row.append(part.ValueAt(r, c));
            rows.append(row);
        }
    };
    take(*first);
    for (qsizetype at = kPart; at < unitIDs.size(); at += kPart)
        take(*read(unitIDs.mid(at, kPart)));
    return std::make_unique<TqmDataSet>(first->Columns(), rows, first->ReadOnly());
}

// ---------------------------------------------------------------------------
// Properties

TqmDataSetPtr TProductService::GetProductPropertyByProductID(const QString& productID)
{
    return query(QStringLiteral("SELECT PP.* FROM ProductProperty PP"
                                " WHERE PP.ProductID = :ProductID ORDER BY PP.PropertyKey"),
                 TqmParameters().Add(kProductID, productID));
}

QString TProductService::GetProductPropertyValue(const TqmDataSet* propDs,
                                                 const QString& propertyKey)
{
    if (!propDs)
        return QString();
    const int keyColumn = propDs->FindField(QStringLiteral("PropertyKey"));
    const int valueColumn = propDs->FindField(QStringLiteral("PropertyValue"));
    if (keyColumn < 0 || valueColumn < 0)
        return QString();
    for (int r = 0; r < propDs->RecordCount(); ++r)
        if (VarToString(propDs->ValueAt(r, keyColumn)).compare(propertyKey, Qt::CaseInsensitive) ==
            0)
            return VarToString(propDs->ValueAt(r, valueColumn));
    return QString();
}

bool TProductService::PutProductPropertyValue(TqmDataSet* propDs, const QString& productID,
                                              const QString& propertyKey,
                                              const QString& propertyValue)
{
    if (!propDs)
        return false;
    const QString keyField = QStringLiteral("PropertyKey");
    if (!propDs->Locate({kProductID, keyField}, {productID, propertyKey}, true)) {
        propDs->Append();
        propDs->SetValue(kProductID, productID);
        propDs->SetValue(keyField, propertyKey);
    }
    propDs->SetValue(QStringLiteral("PropertyValue"), propertyValue);
    propDs->Post();
    return true;
}

bool TProductService::SaveProductProperty(TqmDataSet& propDs)
{
    TqmSession& s = session();
    TqmInTransaction(s, [&] {
        TCommonService::UpdataDataSyn(QStringLiteral("Product"));
        propDs.UpdateBatch(s, QStringLiteral("ProductProperty"),
                           {kProductID, QStringLiteral("PropertyKey")});
    });
    return true;
}

// ---------------------------------------------------------------------------
// Side dishes and recipes

namespace {

const QString kAssembleProductID = QStringLiteral("AssembleProductID");

TqmParameters productParam(const QString& productID)
{
    return TqmParameters().Add(kProductID, productID);
}

TqmParameters assembleParams(const QString& productID, const QString& assembleProductID)
{
    return productParam(productID).Add(kAssembleProductID, assembleProductID);
}

// The side-dish or recipe lines of a product (table keyed by key).
TqmDataSetPtr linesOf(const QString& table, const QString& key, const QString& productID)
{
    return query(QStringLiteral("SELECT L.* FROM %1 L WHERE L.ProductID = :ProductID"
                                " ORDER BY L.%2")
                     .arg(table, key),
                 productParam(productID));
}

// The same lines with columns of the product each line names (P, through
// productColumn), its category (C) and the line's unit (U); lines whose product
// no longer exists are left out.
TqmDataSetPtr linesWithProducts(const QString& table, const QString& key,
                                const QString& productColumn, const QString& columns,
                                const QString& productID)
{
    return query(QStringLiteral("SELECT L.*, %1 FROM %2 L"
                                " JOIN Product P ON P.ProductID = L.%3"
                                " LEFT JOIN ProductCategory C ON C.CategoryID = P.CategoryID"
                                " LEFT JOIN Unit U ON U.UnitID = L.UnitID"
                                " WHERE L.ProductID = :ProductID ORDER BY L.%4")
                     .arg(columns, table, productColumn, key),
                 productParam(productID));
}

// One column of the row of a side dish of a set meal; invalid when the dish is
// none of the meal's.
QVariant assembleColumn(const QString& column, const QString& productID,
                        const QString& assembleProductID)
{
    return session().ExecQueryScale(
        QStringLiteral("SELECT A.%1 FROM ProductAssemble A WHERE A.ProductID = :ProductID"
                       " AND A.AssembleProductID = :AssembleProductID ORDER BY A.AssembleID"
                       " LIMIT 1")
            .arg(column),
        assembleParams(productID, assembleProductID));
}

} // namespace

TqmDataSetPtr TProductService::GetAssembleProductList(const QString& excludeProductID)
{
    TqmParameters p;
    QString sql = listSelect(true, true) +
                  QStringLiteral(" AND P.ProductType = 'DISH_PRODUCT' AND P.IsPackage = 0");
    if (!excludeProductID.isEmpty()) {
        sql += QStringLiteral(" AND P.ProductID <> :ExcludeProductID");
        p.Add(QStringLiteral("ExcludeProductID"), excludeProductID);
    }
    sql += QStringLiteral(" ORDER BY P.Code");
    return query(sql, p);
}

TqmDataSetPtr TProductService::GetProductAssembleByProductID(const QString& productID)
{
    return linesOf(QStringLiteral("ProductAssemble"), QStringLiteral("AssembleID"), productID);
}

TqmDataSetPtr TProductService::GetProductAssembleViewByProductID(const QString& productID)
{
    return linesWithProducts(QStringLiteral("ProductAssemble"), QStringLiteral("AssembleID"),
                             kAssembleProductID,
                             QStringLiteral("P.Name AS ProductName, P.IsMultilUnit,"
                                            " P.IsDelete AS ProductIsDelete,"
                                            " C.Name AS CategoryName, U.Name AS UnitName"),
                             productID);
}

TqmDataSetPtr
TProductService::GetProductAssembleByAssembleProductID(const QString& productID,
                                                       const QString& assembleProductID)
{
    return query(QStringLiteral("SELECT A.* FROM ProductAssemble A"
                                " WHERE A.ProductID = :ProductID"
                                " AND A.AssembleProductID = :AssembleProductID"
                                " ORDER BY A.AssembleID"),
                 assembleParams(productID, assembleProductID));
}

double TProductService::GetProductAssembleQtyByProductID(const QString& productID,
                                                         const QString& assembleProductID)
{
    return VarToDouble(assembleColumn(QStringLiteral("Quantity"), productID, assembleProductID));
}

bool TProductService::GetProductAssembleIsNeededByProductID(const QString& productID,
                                                            const QString& assembleProductID)
{
    return VarToBoolean(assembleColumn(QStringLiteral("IsNeeded"), productID, assembleProductID));
}

bool TProductService::GetProductAssembleIsNeeded(const QString& productID)
{
    return VarIsNullEmpty(session().ExecQueryScale(
        QStringLiteral("SELECT 1 FROM ProductAssemble A WHERE A.ProductID = :ProductID"
                       " AND A.IsNeeded = 0 LIMIT 1"),
        productParam(productID)));
}

TqmDataSetPtr TProductService::GetProductBOMByProductID(const QString& productID)
{
    return linesOf(QStringLiteral("ProductBOM"), QStringLiteral("BOMID"), productID);
}

TqmDataSetPtr TProductService::GetProductBOMViewByProductID(const QString& productID)
{
    return linesWithProducts(QStringLiteral("ProductBOM"), QStringLiteral("BOMID"),
                             QStringLiteral("BOMProductID"),
                             QStringLiteral("P.Name AS ProductName, P.IsMultilUnit,"
                                            " C.Name AS CategoryName, U.Name AS UnitName,"
                                            " U.Factor, (SELECT MIN(I.Price) FROM InventoryItem I"
                                            " WHERE I.ProductID = L.BOMProductID) AS CostPrice"),
                             productID);
}

TqmDataSetPtr TProductService::GetBOMProductList()
{
    return query(listSelect(true, false) +
                 QStringLiteral(" AND P.ProductType = 'RAW_PRODUCT' ORDER BY P.Code"));
}

// ---------------------------------------------------------------------------
// The product save

bool TProductService::HasStockPosted(const QString& productID)
{
    TqmSession& s = session();
    const TqmParameters p = TqmParameters().Add(kProductID, productID);
    if (!VarIsNullEmpty(s.ExecQueryScale(
            QStringLiteral("SELECT 1 FROM InventoryItem I WHERE I.ProductID = :ProductID LIMIT 1"),
            p)))
        return true;
    return !VarIsNullEmpty(s.ExecQueryScale(
        QStringLiteral("SELECT 1 FROM BillLineFlow F WHERE F.ProductID = :ProductID LIMIT 1"), p));
}

void TProductService::FlagCalculateProduct(const QString& productID, const QDateTime& date,
                                           int entryCalcOrder, const QString& docNo, int dayPhase)
{
    TqmSession& s = session();
    s.Execute(QStringLiteral("INSERT INTO CostCalcTask"
                             " (TaskID, ProductID, StartCalcDate, DayPhase, EntryCalcOrder, DocNo)"
                             " VALUES (:TaskID, :ProductID, :StartCalcDate, :DayPhase,"
                             " :EntryCalcOrder, :DocNo)"),
              TqmParameters()
                  .Add(QStringLiteral("TaskID"), s.GetEntityNextID(QStringLiteral("CostCalcTask")))
                  .Add(kProductID, productID)
                  .Add(QStringLiteral("StartCalcDate"), QDateTime(date.date(), QTime(0, 0)))
                  .Add(QStringLiteral("DayPhase"), dayPhase)
                  .Add(QStringLiteral("EntryCalcOrder"), entryCalcOrder)
                  .Add(QStringLiteral("DocNo"), docNo));
}

bool TProductService::SaveProduct(TqmDataSet* productDs, TqmDataSet* productAssembleDs,
                                  TqmDataSet* unitDs, TqmDataSet* productBOMDs)
{
    TqmSession& s = session();
    TqmInTransaction(s, [&] {
        TCommonService::UpdataDataSyn(QStringLiteral("Product"));
        QString productID;
        bool hasProduct = false;
        if (productDs) {
            productDs->First();
            hasProduct = !productDs->IsEmpty();
            if (hasProduct) {
                productID = productDs->AsString(kProductID);
                productDs->Edit();
                if (productID.isEmpty()) {
                    productID =
                        TqmSession::GetSeqSession()->GetEntityNextID(QStringLiteral("Product"));
                    productDs->SetValue(kProductID, productID);
                }
            }
        }
        saveLines(s, productAssembleDs, QStringLiteral("ProductAssemble"),
                  QStringLiteral("AssembleID"), productID);
        saveLines(s, productBOMDs, QStringLiteral("ProductBOM"), QStringLiteral("BOMID"),
                  productID);
        if (unitDs) {
            QString defaultUnitID;
            QString minUnitID;
            TqmCurrency retailPrice;
            qmServiceSave::FillEmptyKeys(s, *unitDs, kUnitID, QStringLiteral("Unit"));
            if (!productID.isEmpty())
                qmServiceSave::SetMasterKey(*unitDs, kProductID, productID);
            for (int r = 0; r < unitDs->RecordCount(); ++r) {
                const QString unitID = VarToString(unitDs->ValueAt(r, kUnitID));
                if (VarToBoolean(unitDs->ValueAt(r, QStringLiteral("IsDefault")))) {
                    defaultUnitID = unitID;
                    retailPrice = VarToCurrency(unitDs->ValueAt(r, QStringLiteral("RetailPrice")));
                }
                if (VarToBoolean(unitDs->ValueAt(r, QStringLiteral("IsMin"))))
                    minUnitID = unitID;
            }
            if (hasProduct)
                checkUnitChange(s, productID, *unitDs, minUnitID);
            unitDs->UpdateBatch(s, QStringLiteral("Unit"), {kUnitID});
            if (hasProduct) {
                productDs->First();
                productDs->SetValue(QStringLiteral("DefaultUnitID"), defaultUnitID);
                productDs->SetValue(QStringLiteral("MinUnitID"), minUnitID);
                productDs->SetValue(QStringLiteral("RetailPrice"),
                                    QVariant::fromValue(retailPrice));
            }
        }
        if (hasProduct) {
            productDs->Post();
            productDs->UpdateBatch(s, QStringLiteral("Product"), {kProductID});
        }
    });
    return true;
}
