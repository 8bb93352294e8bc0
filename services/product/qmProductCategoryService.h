#pragma once
// The category trees products are filed in, one per product kind. The root
// categories of the dish tree carry the kitchen printing of their dishes and,
// per POS site, the kitchen printer.
//
// The tree is walked in the program, not by the database: a category met a
// second time ends the walk where it was met, so a cycle in the data (a
// category made its own ancestor) never hangs a caller.
#include "qmDataSet.h"

#include <QString>
#include <QStringList>

class TProductCategoryService {
public:
    static TqmDataSetPtr GetProductCategoryByID(const QString& categoryID);
    static TqmDataSetPtr GetProductCategoryByProductID(const QString& productID);
    // "Code-Name"; empty for an unknown category.
    static QString GetCategoryNameByID(const QString& categoryID);
    // Every category but the given one, recycled ones included.
    static TqmDataSetPtr GetProductCategorys(const QString& excludeCategoryID);
    // Categories but excludeCategoryID, with BackPrintName, CodeName
    // ("Code - Name", recycled names marked) and ParentName; narrowed by a
    // search in code and name, by kind when given and to live ones with
    // isExcludeDelete. Nothing when the read fails.
    static TqmDataSetPtr GetProductCategorysView(const QString& search,
                                                 const QString& excludeCategoryID,
                                                 const QString& productType, bool isExcludeDelete);
    // For choosing a parent: the row "NULL" / "【无】" (no parent) and then
    // every category (of the kind when given): CategoryID, ParentID, CodeName.
    // Nothing when the read fails.
    static TqmDataSetPtr GetProductCategorysTree(const QString& productType);
    // Live categories of the kind with ImageIndexField 0 and CodeName.
    static TqmDataSetPtr GetCategoryEditTree(const QString& productType);
    // Live root categories of the dish tree by code; nothing when the read
    // fails.
    static TqmDataSetPtr GetRootCategory();
    // The row of the category's root; nothing when a category on the way up
    // is missing or the way up runs in a circle.
    static TqmDataSetPtr GetRootCategory(const QString& categoryID);
    // Categories no category has as parent: CategoryID, Code, Name.
    static TqmDataSetPtr GetTailCategory();
    // The IDs of all descendants, depth-first, without the category itself.
    static QStringList GetChildCategory(const QString& parentID);
    // The descendants followed by the category itself, for binding as an IN
    // list.
    static QStringList GetChildCategoryIDList(const QString& parentID);
    // The same IDs each in single quotes (inner quotes doubled), joined by
    // commas. Callers should bind GetChildCategoryIDList instead.
    static QString GetChildCategoryIDS(const QString& parentID);
    // True when parentID is a proper ancestor of childID.
    static bool IsChildCategory(const QString& parentID, const QString& childID);
    // The first category whose name holds "酒水", "饮料" or "饮品"; empty when
    // none.
    static QString GetProductDrinkCategoryID();

    // Kitchen printers by category and POS site; nothing when the read fails.
    static TqmDataSetPtr GetCategoryPrinter(const QString& categoryID, const QString& posSiteID);
    static TqmDataSetPtr GetCategoryPrinter(const QString& posSiteID);
    // Every root category of the dish tree with SiteBackPrinter and
    // SitePrintWidth of the site (empty when it has none).
    static TqmDataSetPtr GetCategoryPrinterAllView(const QString& posSiteID);

    // Writes the first row, drawing its ID when new; inside the caller's
    // transaction when one is open.
    static bool SaveProductCategory(TqmDataSet& categoryDs);
    // Deletes the category and its descendants, deepest first: a category
    // other rows refer to goes to the recycle bin and becomes a root, one
    // nothing refers to is erased. A branch that still holds a live product
    // is refused (EServiceException, HoldsProductsMessage), checked inside
    // the delete's transaction; nothing is deleted then.
    static bool DeleteCategory(const QString& categoryID);
    // The refusal of a category whose branch still holds live products.
    static QString HoldsProductsMessage(const QString& categoryName);
};
