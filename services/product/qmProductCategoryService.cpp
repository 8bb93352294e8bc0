/*
 * Answers questions about the ProductCategory table and saves or deletes its rows. Plain lookups
 * and lists are SQL statements, while questions of ancestry load the parent links of the whole
 * table into a CategoryTree and follow them in memory. That tree is built anew for each call and
 * not kept, so it shows the table as it stands at that moment. Saving climbs the tree to refuse a
 * parent from the category's own branch, and deleting walks down it to collect the branch; both do
 * their checks and writes within one transaction.
 */
#include "qmProductCategoryService.h"

#include "qmCommonService.h"
#include "qmDeleteService.h"
#include "qmFunc.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"

#include <QHash>
#include <QSet>
#include <vector>

namespace {

// Serves as column name, key field and parameter name, so its text has to match the :CategoryID
// placeholder in the statements.
const QString kCategoryID = QStringLiteral("CategoryID");

// Every category's parent and children, read once per walk.
struct CategoryTree {
    // Holds an entry for each category read, with an empty parent for a root; a missing key
    // therefore means that the category was not in the table.
    QHash<QString, QString> parentOf;
    // A category without children has no entry here, and neither does the empty parent ID, so
    // roots cannot be listed from this map.
    QHash<QString, QStringList> childrenOf; // in code order

    static CategoryTree Load()
    {
        // Recycled categories are read too, as there is no filter on IsDelete. CategoryID breaks
        // ties between equal codes, so siblings keep the same order from one load to the next.
        auto ds = session().ExecQuery(QStringLiteral("SELECT C.CategoryID, C.ParentID"
                                                     " FROM ProductCategory C"
                                                     " ORDER BY C.Code, C.CategoryID"),
                                      {}, true);
        CategoryTree tree;
        for (int r = 0; r < ds->RecordCount(); ++r) {
            const QString id = VarToString(ds->ValueAt(r, 0));
            const QString parent = VarToString(ds->ValueAt(r, 1));
            tree.parentOf.insert(id, parent);
            if (!parent.isEmpty())
                tree.childrenOf[parent].append(id);
        }
        return tree;
    }

    // Depth-first below root. A category met a second time ends the walk of
    // the level where it was met, so a circle ends where it closes.
    QStringList Descendants(const QString& root) const
    {
        // Static because the lambda hands out its address for a category without children. The
        // other pointers lead into childrenOf, which does not change during this const walk.
        static const QStringList none;
        auto childrenOfNode = [this](const QString& id) -> const QStringList* {
            const auto it = childrenOf.constFind(id);
            return it == childrenOf.constEnd() ? &none : &*it;
        };
        // A place in the walk: a list of siblings and the index of the one to visit next. A vector
        // of these replaces recursion, so the depth of the tree does not weigh on the call stack.
        struct Level {
            const QStringList* children;
            qsizetype next;
        };
        QStringList out;
        // With the root marked from the start, it never gets into its own result. For A above B
        // and B above A, the walk from A adds B, meets A again, drops that level and returns just
        // B.
        QSet<QString> visited{root};
        std::vector<Level> levels{{childrenOfNode(root), 0}};
        while (!levels.empty()) {
            Level& level = levels.back();
            if (level.next >= level.children->size()) {
                levels.pop_back();
                continue;
            }
            // The ID is copied and the index moved on before the push_back below, which may
            // reallocate the vector and leave the level reference dangling.
            const QString child = level.children->at(level.next++);
            if (visited.contains(child)) {
                levels.pop_back();
                continue;
            }
            visited.insert(child);
            out.append(child);
            levels.push_back({childrenOfNode(child), 0});
        }
        return out;
    }
};

// CASE texts of BackPrintType.
const QString kBackPrintName =
    QStringLiteral("CASE C.BackPrintType WHEN 'PRINT' THEN '默认打印设置'"
                   " WHEN 'PRINT_SPEC' THEN '指定后台打印机'"
                   " ELSE '不打印' END");

// The braces in {C.Name} are not SQL: SqlRecycleNameReplace has to rewrite them before the session
// gets the text, so a statement that uses them must go through this helper.
TqmDataSetPtr query(const QString& sql, const TqmParameters& p = {})
{
    return session().ExecQuery(SqlRecycleNameReplace(sql), p);
}

} // namespace

// Recycled categories are found as well; an unknown ID gives a data set without rows.
TqmDataSetPtr TProductCategoryService::GetProductCategoryByID(const QString& categoryID)
{
    return query(
        QStringLiteral("SELECT C.* FROM ProductCategory C WHERE C.CategoryID = :CategoryID"),
        TqmParameters().Add(kCategoryID, categoryID));
}

TqmDataSetPtr TProductCategoryService::GetProductCategoryByProductID(const QString& productID)
{
    return query(QStringLiteral("SELECT C.* FROM ProductCategory C"
                                " JOIN Product P ON P.CategoryID = C.CategoryID"
                                " WHERE P.ProductID = :ProductID"),
                 TqmParameters().Add(QStringLiteral("ProductID"), productID));
}

QString TProductCategoryService::GetCategoryNameByID(const QString& categoryID)
{
    return VarToString(session().ExecQueryScale(
        QStringLiteral("SELECT C.Code || '-' || C.Name FROM ProductCategory C"
                       " WHERE C.CategoryID = :CategoryID"),
        TqmParameters().Add(kCategoryID, categoryID)));
}

TqmDataSetPtr TProductCategoryService::GetProductCategorys(const QString& excludeCategoryID)
{
    return query(QStringLiteral("SELECT C.* FROM ProductCategory C"
                                " WHERE C.CategoryID <> :CategoryID ORDER BY C.Code"),
                 TqmParameters().Add(kCategoryID, excludeCategoryID));
}

TqmDataSetPtr TProductCategoryService::GetProductCategorysView(const QString& search,
                                                               const QString& excludeCategoryID,
                                                               const QString& productType,
                                                               bool isExcludeDelete)
{
    return ReadOrNothing([&] {
        TqmParameters p;
        p.Add(kCategoryID, excludeCategoryID);
        // The fixed WHERE condition lets each optional filter below simply append its own AND.
        // Roots have no match in PC, and the left join keeps them with a null ParentName.
        QString sql = QStringLiteral("SELECT C.*, %1 AS BackPrintName,"
                                     " C.Code || ' - ' || {C.Name} AS CodeName,"
                                     " PC.Name AS ParentName"
                                     " FROM ProductCategory C"
                                     " LEFT JOIN ProductCategory PC ON PC.CategoryID = C.ParentID"
                                     " WHERE C.CategoryID <> :CategoryID")
                          .arg(kBackPrintName);
        if (!search.isEmpty()) {
            // The operator comes from the dialect because databases differ in how they compare
            // without regard to case. Both %1 take the same operator, and the C++ '\\' reaches the
            // database as a single backslash, the escape character of the pattern.
            const QString like = session().Dialect().CaseInsensitiveLike();
            sql += QStringLiteral(" AND (C.Code %1 :Search ESCAPE '\\'"
                                  " OR C.Name %1 :Search ESCAPE '\\')")
                       .arg(like);
            // The user's text is bound as a value and does not pass through arg(), so a percent
            // sign and digit typed into the search cannot be taken for a placeholder.
            p.Add(QStringLiteral("Search"), SqlLikeContains(search));
        }
        if (!productType.isEmpty()) {
            sql += QStringLiteral(" AND C.ProductType = :ProductType");
            p.Add(QStringLiteral("ProductType"), productType);
        }
        if (isExcludeDelete)
            sql += QStringLiteral(" AND C.IsDelete = 0");
        sql += QStringLiteral(" ORDER BY C.Code");
        return query(sql, p);
    });
}

TqmDataSetPtr TProductCategoryService::GetProductCategorysTree(const QString& productType)
{
    return ReadOrNothing([&] {
        TqmParameters p;
        QString where;
        if (!productType.isEmpty()) {
            where = QStringLiteral(" WHERE C.ProductType = :ProductType");
            p.Add(QStringLiteral("ProductType"), productType);
        }
        // RowKind puts the made-up row (0) ahead of the categories (1) whatever their codes are.
        // The outer SELECT allows sorting by RowKind and Code without returning them. The kind
        // filter goes into the second SELECT only, so the "no parent" row survives it; its ID is
        // the text 'NULL', not a database null.
        return query(QStringLiteral("SELECT T.CategoryID, T.ParentID, T.CodeName FROM ("
                                    " SELECT 0 AS RowKind, 'NULL' AS CategoryID,"
                                    " '' AS ParentID, '【无】' AS CodeName, '' AS Code"
                                    " UNION ALL"
                                    " SELECT 1, C.CategoryID, C.ParentID,"
                                    " C.Code || ' - ' || {C.Name}, C.Code"
                                    " FROM ProductCategory C%1) T"
                                    " ORDER BY T.RowKind, T.Code")
                         .arg(where),
                     p);
    });
}

TqmDataSetPtr TProductCategoryService::GetCategoryEditTree(const QString& productType)
{
    TqmParameters p;
    // C.Name needs no braces here, since the filter on IsDelete leaves no recycled name to mark.
    QString sql = QStringLiteral("SELECT C.*, 0 AS ImageIndexField,"
                                 " C.Code || ' - ' || C.Name AS CodeName"
                                 " FROM ProductCategory C WHERE C.IsDelete = 0");
    if (!productType.isEmpty()) {
        sql += QStringLiteral(" AND C.ProductType = :ProductType");
        p.Add(QStringLiteral("ProductType"), productType);
    }
    sql += QStringLiteral(" ORDER BY C.Code");
    return query(sql, p);
}

TqmDataSetPtr TProductCategoryService::GetRootCategory()
{
    return ReadOrNothing([] {
        return query(QStringLiteral("SELECT C.* FROM ProductCategory C"
                                    " WHERE C.ParentID = '' AND C.IsDelete = 0"
                                    " AND C.ProductType = 'DISH_PRODUCT' ORDER BY C.Code"));
    });
}

TqmDataSetPtr TProductCategoryService::GetRootCategory(const QString& categoryID)
{
    // The return type is spelled out because the lambda returns both nullptr and a data set
    // pointer, from which the compiler could not deduce one type.
    return ReadOrNothing([&]() -> TqmDataSetPtr {
        const CategoryTree tree = CategoryTree::Load();
        QSet<QString> visited;
        QString current = categoryID;
        // Climbs one parent per round. For C under B under root A, current runs through C, B and
        // A, and the row of A is read. A root given as categoryID is its own answer.
        while (!visited.contains(current)) {
            visited.insert(current);
            const auto found = tree.parentOf.constFind(current);
            if (found == tree.parentOf.constEnd())
                return nullptr;
            if (found->isEmpty())
                return GetProductCategoryByID(current);
            current = *found;
        }
        // The way up runs in a circle: there is no root.
        return nullptr;
    });
}

TqmDataSetPtr TProductCategoryService::GetTailCategory()
{
    // Recycled categories count as children here, so a category whose children are all recycled is
    // not a tail. A root without children is one.
    return query(QStringLiteral("SELECT C.CategoryID, C.Code, C.Name FROM ProductCategory C"
                                " WHERE NOT EXISTS (SELECT 1 FROM ProductCategory S"
                                " WHERE S.ParentID = C.CategoryID)"
                                " ORDER BY C.Code"));
}

QStringList TProductCategoryService::GetChildCategory(const QString& parentID)
{
    return CategoryTree::Load().Descendants(parentID);
}

QStringList TProductCategoryService::GetChildCategoryIDList(const QString& parentID)
{
    QStringList ids = GetChildCategory(parentID);
    // The ID is added without checking that the category exists, so the list is never empty and an
    // IN list built from it always has an element.
    ids.append(parentID);
    return ids;
}

QString TProductCategoryService::GetChildCategoryIDS(const QString& parentID)
{
    // For category 5 with the children 6 and 7 the result is '6','7','5', in the order of
    // GetChildCategoryIDList.
    QStringList quoted;
    for (const QString& id : GetChildCategoryIDList(parentID))
        quoted.append(QuotedSqlString(id));
    return quoted.join(QLatin1Char(','));
}

bool TProductCategoryService::IsChildCategory(const QString& parentID, const QString& childID)
{
    // A root's parent is stored as an empty string, so without this test an empty parentID would
    // match at the top of the climb and pass for an ancestor.
    if (parentID.isEmpty())
        return false;
    const CategoryTree tree = CategoryTree::Load();
    // Starting with childID in the set means that a category is never its own ancestor, even in a
    // circle: for A and B above each other, asking about A and A climbs to B, meets A as visited
    // and gives false.
    QSet<QString> visited{childID};
    QString current = childID;
    for (;;) {
        const auto found = tree.parentOf.constFind(current);
        // This is also the normal end of the climb: after a root, current is the empty string,
        // which has no entry.
        if (found == tree.parentOf.constEnd())
            return false;
        const QString& parent = *found;
        if (visited.contains(parent))
            return false;
        if (parent == parentID)
            return true;
        visited.insert(parent);
        current = parent;
    }
}

QString TProductCategoryService::GetProductDrinkCategoryID()
{
    // The order by CategoryID makes the choice repeatable when several names match. Recycled
    // categories take part too.
    return VarToString(session().ExecQueryScale(
        QStringLiteral("SELECT C.CategoryID FROM ProductCategory C"
                       " WHERE C.Name LIKE '%酒水%' OR C.Name LIKE '%饮料%'"
                       " OR C.Name LIKE '%饮品%' ORDER BY C.CategoryID LIMIT 1")));
}

TqmDataSetPtr TProductCategoryService::GetCategoryPrinter(const QString& categoryID,
                                                          const QString& posSiteID)
{
    return ReadOrNothing([&] {
        return query(QStringLiteral("SELECT CP.* FROM CategoryPrinter CP"
                                    " WHERE CP.CategoryID = :CategoryID"
                                    " AND CP.PosSiteID = :PosSiteID"),
                     TqmParameters()
                         .Add(kCategoryID, categoryID)
                         .Add(QStringLiteral("PosSiteID"), posSiteID));
    });
}

TqmDataSetPtr TProductCategoryService::GetCategoryPrinter(const QString& posSiteID)
{
    return ReadOrNothing([&] {
        return query(QStringLiteral("SELECT CP.* FROM CategoryPrinter CP"
                                    " WHERE CP.PosSiteID = :PosSiteID ORDER BY CP.CategoryID"),
                     TqmParameters().Add(QStringLiteral("PosSiteID"), posSiteID));
    });
}

TqmDataSetPtr TProductCategoryService::GetCategoryPrinterAllView(const QString& posSiteID)
{
    return ReadOrNothing([&] {
        // The site condition stands in the join and not in WHERE, where it would drop the root
        // categories that have no printer row for this site. For those SiteBackPrinter is an empty
        // string, while SitePrintWidth stays null.
        return query(QStringLiteral("SELECT C.*, COALESCE(CP.BackPrinter, '') AS SiteBackPrinter,"
                                    " CP.PrintWidth AS SitePrintWidth"
                                    " FROM ProductCategory C"
                                    " LEFT JOIN CategoryPrinter CP ON CP.CategoryID = C.CategoryID"
                                    " AND CP.PosSiteID = :PosSiteID"
                                    " WHERE C.ParentID = '' AND C.ProductType = 'DISH_PRODUCT'"
                                    " ORDER BY C.Code"),
                     TqmParameters().Add(QStringLiteral("PosSiteID"), posSiteID));
    });
}

// A refused parent is reported by EServiceException; true is the only value returned. An empty
// data set skips the checks and the new ID but still goes to UpdateBatch.
bool TProductCategoryService::SaveProductCategory(TqmDataSet& categoryDs)
{
    TqmSession& s = session();
    TqmInTransaction(s, [&] {
        categoryDs.First();
        const bool hasRow = !categoryDs.IsEmpty();
        QString id = hasRow ? categoryDs.AsString(kCategoryID) : QString();
        // Only a category that already has an ID is checked, since a new one cannot have
        // descendants yet.
        if (hasRow && !id.isEmpty()) {
            // A category under itself or one of its descendants would leave
            // its branch hanging in a circle, out of every tree.
            const QString parentID = categoryDs.AsString(QStringLiteral("ParentID"));
            // Needs a test of its own, because IsChildCategory gives false for a category and
            // itself.
            if (parentID == id)
                throw EServiceException(QStringLiteral("不能选择自己为上级部门!"));
            // The tree is read before UpdateBatch and still shows the stored links. With A above
            // B, saving A with B as its parent finds A on the way up from B and is refused.
            if (!parentID.isEmpty() && IsChildCategory(id, parentID))
                throw EServiceException(QStringLiteral("不能选择子类别为上级类别!"));
        }
        TCommonService::UpdataDataSyn(QStringLiteral("Product"));
        if (hasRow && id.isEmpty()) {
            TCommonService::UpdataDataSyn(QStringLiteral("MenuLayout"));
            // The new key must be in the row before UpdateBatch, which identifies rows by it.
            id = TqmSession::GetSeqSession()->GetEntityNextID(QStringLiteral("ProductCategory"));
            categoryDs.SetValue(kCategoryID, id);
        }
        categoryDs.UpdateBatch(s, QStringLiteral("ProductCategory"), {kCategoryID});
    });
    return true;
}

QString TProductCategoryService::HoldsProductsMessage(const QString& categoryName)
{
    return QStringLiteral("不能删除\"%1\"菜品分类，因为分类下还有菜品。\r"
                          "请删除分类下所有的菜品后，再删除分类！")
        .arg(categoryName);
}

bool TProductCategoryService::DeleteCategory(const QString& categoryID)
{
    const QString entity = QStringLiteral("ProductCategory");
    TqmSession& s = session();
    try {
        TqmInTransaction(s, [&] {
            // The descendants first, the category itself last; read and
            // checked inside the delete, so a dish saved into the branch
            // since the window looked is not left without its category.
            QStringList categories = GetChildCategory(categoryID);
            categories.append(categoryID);
            // The whole branch is checked before the first row is touched. The message names the
            // category the caller asked to delete, even when the product is found in one of its
            // descendants.
            for (const QString& id : std::as_const(categories))
                if (TDeleteService::ExistChildEntity(QStringLiteral("Product"), kCategoryID, id))
                    throw EServiceException(HoldsProductsMessage(VarToString(
                        s.ExecQueryScale(QStringLiteral("SELECT Name FROM ProductCategory"
                                                        " WHERE CategoryID = :CategoryID"),
                                         TqmParameters().Add(kCategoryID, categoryID)))));
            for (const QString& id : std::as_const(categories)) {
                QString message;
                // True means that other rows still refer to the category. The message is filled
                // for the caller of the check but is not used here, as a reference leads to
                // recycling and not to a refusal.
                if (TDeleteService::CheckEntityRef(entity, id, message)) {
                    // Still in use: to the recycle bin, and out of the branch
                    // that goes, as a root of its own.
                    TDeleteService::RecycleEntityData(entity, id);
                    s.Execute(QStringLiteral("UPDATE ProductCategory SET ParentID = ''"
                                             " WHERE CategoryID = :CategoryID"),
                              TqmParameters().Add(kCategoryID, id));
                } else {
                    TDeleteService::DeleteEntityData(entity, id);
                }
            }
            TCommonService::UpdataDataSyn(QStringLiteral("Product"));
        });
    } catch (const TqmSessionException& e) {
        // Translated outside the transaction call, so the session's exception has already passed
        // through TqmInTransaction, and callers can handle a database failure like a refusal.
        throw EServiceException(e.message());
    }
    return true;
}
