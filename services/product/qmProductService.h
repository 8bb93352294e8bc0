#pragma once
// Products: the dishes sold and the raw materials bought and stocked, with
// their units, prices and free-text properties.
//
// Quantities of goods are held in the product's minimum units; every unit
// carries the integer number of minimum units it holds (Factor). The product
// row keeps the prices of its default unit; a multi-unit product takes its
// prices from the unit rows. Every read uses the calling thread's session and
// hands the caller a dataset of its own; search texts are bound, never pasted.
#include "qmCurrency.h"
#include "qmDataSet.h"
#include "qmImageData.h"
#include "qmParameters.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

class TProductService {
public:
    // Product kinds (Product.ProductType).
    static inline const QString DishProduct = QStringLiteral("DISH_PRODUCT");
    static inline const QString RawProduct = QStringLiteral("RAW_PRODUCT");
    // Keys of the free-text properties.
    static inline const QString PropTaste = QStringLiteral("PROD_TASTE");
    static inline const QString PropMaterial = QStringLiteral("PROD_MATERIAL");
    static inline const QString PropDesc = QStringLiteral("PROD_DESC");
    // "0" (not spicy) to "3" (hottest).
    static inline const QString PropLadu = QStringLiteral("PROD_LADU");

    // ---- product rows

    static TqmDataSetPtr GetProductByID(const QString& productID);
    // The row with CodeName ("Code-Name"), UnitName (default unit),
    // CategoryCode and CategoryName.
    static TqmDataSetPtr GetProductViewByID(const QString& productID);
    // Rows with exactly that name (or short code), with CodeName
    // ("Code - Name"), UnitName and CategoryName.
    static TqmDataSetPtr GetProductByName(const QString& name);
    static TqmDataSetPtr GetProductByShortCode(const QString& shortCode);
    // The name, or "Code-Name" with haveCode; empty for an unknown product.
    static QString GetProductNameByID(const QString& productID, bool haveCode);
    // False for an unknown product.
    static bool IsStockControl(const QString& productID);
    static bool IsDisplayAssemble(const QString& productID);

    // Lists. Their rows carry the product's columns and the list columns:
    // CodeName ("Code- Name", the name marked when the list holds recycled
    // products), UnitName, CategoryName, CategoryCode and PinyinColumn (code,
    // pinyin initials of the name and name, blank-separated). The dish lists
    // add DefaultRetailPrice (the default unit's price for a multi-unit dish).
    //
    // A search text matches anywhere in the code, the pinyin initials or the
    // name, regardless of letter case, every character taken as typed.

    // Live products kept in stock, every column.
    static TqmDataSetPtr GetStockProductAll();
    static TqmDataSetPtr GetRawProductAll();
    // Dishes; recycled ones only with haveDelete; stockControl 0 or 1 filters
    // on IsStockControl, -1 does not.
    // A search box passes limit (DishSearchPage): only the first dishes by
    // code, as many as a screen shows, are read; 0 reads them all.
    static TqmDataSetPtr GetDishProductAll(const QString& search, bool haveDelete, int stockControl,
                                           int limit = 0);
    // The statement GetDishProductAll runs, with its parameters added to p
    // (the benchmark runs it raw beside the service).
    static QString DishProductAllSql(const QString& search, bool haveDelete, int stockControl,
                                     TqmParameters& p, int limit = 0);
    // The dishes one keystroke of a search box reads: more than a screen shows.
    static constexpr int DishSearchPage = 100;
    // Live dishes of one category, or of the category and all its descendants.
    static TqmDataSetPtr GetSearchCategoryProduct(const QString& categoryID, const QString& search);
    static TqmDataSetPtr GetSearchCategoryAllProduct(const QString& categoryID,
                                                     const QString& search);
    // Products of one category, recycled ones only with haveDelete.
    static TqmDataSetPtr GetProductByCategoryID(const QString& categoryID, bool haveDelete);
    // Live products of the category and all its descendants, by code.
    static TqmDataSetPtr GetProductAllByCategoryID(const QString& parentCategoryID);
    // Every product, recycled ones included (names unmarked): of the kind when
    // given, by IsStockControl unless stockControl is -1, set meals only with
    // isPackage, without excludeProductID when given.
    static TqmDataSetPtr GetProductAll(const QString& excludeProductID, const QString& productType,
                                       const QString& search, int stockControl, bool isPackage);
    // Products kept in stock, one row per product and stock room
    // (StockID, StockName, BookQuantity in default units); a product no room
    // holds gives one row with empty room columns. stockIDs narrows the rooms;
    // recycled products appear only when listed in mustIncludeIds.
    static TqmDataSetPtr GetStockProductAllView(const QStringList& mustIncludeIds,
                                                const QStringList& stockIDs,
                                                const QString& productType);

    // ---- units

    // Live units by OrderNo, with PinyinColumn (initials, blank, name) and
    // NameID (the name).
    static TqmDataSetPtr GetUnitByProductID(const QString& productID);
    // All units by OrderNo, with IsDeleteName "否" or "已删除" besides.
    static TqmDataSetPtr GetUnitAllByProductID(const QString& productID);
    // Every unit; nothing when the read fails.
    static TqmDataSetPtr GetUnitAll();
    // The product's unit of that name (a live one first); empty when none.
    static QString GetUnitIDByName(const QString& productID, const QString& name);
    // 0 for an unknown unit.
    static int GetUnitFactor(const QString& unitID);
    static QString GetUnitName(const QString& unitID);
    // The live minimum unit's name.
    static QString GetMinUnitName(const QString& productID);
    // The minimum unit, recycled or not.
    static QString GetMinUnitID(const QString& productID);

    // ---- prices

    // Without a unit, the product's price; with one of its units, that unit's
    // price for a multi-unit product, else the product's; 0 for a unit that is
    // not the product's.
    static TqmCurrency GetProductRetailPrice(const QString& productID, const QString& unitID);
    static TqmCurrency GetProductPurchasePrice(const QString& productID, const QString& unitID);
    // Price (as above), Discount, IsDiscount and IsCurrentPrice of a live
    // product in one of its units.
    static TqmDataSetPtr GetProductPriceAndDiscount(const QString& productID,
                                                    const QString& unitID);
    // The same for several units in one statement, one row per unit found:
    // UnitID, UnitProductID (the unit's product) and Factor, then, where the
    // product exists, ProductID, IsDelete, Price, Discount, IsDiscount,
    // IsCurrentPrice, IsTempProduct, IsPackage and ProductType (null without
    // it), and on every row the discount over the whole menu (IsAllDiscount,
    // AllDiscount; null without the book's business settings). No units: no
    // rows.
    static TqmDataSetPtr GetUnitsPriceAndDiscount(const QStringList& unitIDs);

    // ---- properties

    static TqmDataSetPtr GetProductPropertyByProductID(const QString& productID);
    // The value of the key (letter case ignored) in the loaded rows; empty
    // when absent or without rows. The current row stays where it is.
    static QString GetProductPropertyValue(const TqmDataSet* propDs, const QString& propertyKey);
    // Sets the value of (product, key) in the loaded rows, appending the row
    // when absent; nothing is written yet. False only without a dataset.
    static bool PutProductPropertyValue(TqmDataSet* propDs, const QString& productID,
                                        const QString& propertyKey, const QString& propertyValue);
    // Writes the property rows, inside the caller's transaction when one is
    // open.
    static bool SaveProductProperty(TqmDataSet& propDs);

    // ---- side dishes and recipes
    //
    // A set meal (IsPackage) lists its side dishes in ProductAssemble
    // (AssembleProductID, UnitID, Quantity; IsNeeded 1 always comes with the
    // meal, 0 is one of the alternatives offered); a dish with a recipe (IsBom)
    // lists in ProductBOM the raw materials (BOMProductID) one minimum unit of
    // it consumes, each in its UnitID. Both lists are written by SaveProduct.

    // Dishes that can be side dishes: every dish that is not a set meal, but
    // excludeProductID, recycled ones with their names marked, with the list
    // columns of the dish lists, by code.
    static TqmDataSetPtr GetAssembleProductList(const QString& excludeProductID);
    // The set meal's side-dish rows, to edit and hand to SaveProduct.
    static TqmDataSetPtr GetProductAssembleByProductID(const QString& productID);
    // The same rows with the side dish's ProductName, IsMultilUnit,
    // ProductIsDelete and CategoryName and the row's UnitName; rows whose dish
    // no longer exists are left out.
    static TqmDataSetPtr GetProductAssembleViewByProductID(const QString& productID);
    // The row of one side dish of the set meal.
    static TqmDataSetPtr GetProductAssembleByAssembleProductID(const QString& productID,
                                                               const QString& assembleProductID);
    // The side dish's Quantity; 0 when it is none of the meal's.
    static double GetProductAssembleQtyByProductID(const QString& productID,
                                                   const QString& assembleProductID);
    // The side dish's IsNeeded; false when it is none of the meal's.
    static bool GetProductAssembleIsNeededByProductID(const QString& productID,
                                                      const QString& assembleProductID);
    // True when every side dish of the meal always comes with it (so also for
    // a product without side dishes): nothing is left to choose.
    static bool GetProductAssembleIsNeeded(const QString& productID);
    // The dish's recipe rows, to edit and hand to SaveProduct.
    static TqmDataSetPtr GetProductBOMByProductID(const QString& productID);
    // The same rows with the material's ProductName, IsMultilUnit and
    // CategoryName, the row unit's UnitName and Factor, and CostPrice, the
    // lowest price of the material over the stock rooms that hold it (NULL
    // when none does); rows whose material no longer exists are left out.
    static TqmDataSetPtr GetProductBOMViewByProductID(const QString& productID);
    // Raw materials, recycled ones with their names marked, with the list
    // columns, by code.
    static TqmDataSetPtr GetBOMProductList();

    // ---- the product save

    // Writes the product with its side dishes, recipe lines and units in one
    // transaction (the caller's, when one is open): missing keys are drawn
    // from the sequences, the lines get the product's ID, and the product's
    // DefaultUnitID, MinUnitID and RetailPrice follow the unit rows flagged
    // IsDefault and IsMin (the last flagged row wins; none leaves them empty
    // and 0). Any dataset may be absent; without units those three columns are
    // left as the caller set them.
    //
    // A product with stock already posted keeps its units' factors and its
    // minimum unit: its quantities are held in minimum units, and changing
    // either would silently rescale them. Such a save is refused.
    static bool SaveProduct(TqmDataSet* productDs, TqmDataSet* productAssembleDs,
                            TqmDataSet* unitDs, TqmDataSet* productBOMDs);

    // ---- member-rank discounts and waiter bonuses
    //
    // A dish has its own discount switch and rate (Product.IsDiscount,
    // Discount, on the scale of 10 where 10 is the full price); each member
    // rank may have a discount of its own for it in Discount ("D" by rate,
    // "P" at a fixed DiscountPrice). Bonus rows give waiters a bonus on the
    // dish, per waiter ("WAITER_BONUS") or per employee rank ("RANK_BONUS").
    // The saves and spreads run in one transaction (the caller's when one
    // is open) and commit whole or not at all.

    static inline const QString DiscountByRate = QStringLiteral("D");
    static inline const QString DiscountByPrice = QStringLiteral("P");
    static inline const QString WaiterBonusType = QStringLiteral("WAITER_BONUS");
    static inline const QString RankBonusType = QStringLiteral("RANK_BONUS");

    static TqmDataSetPtr GetProductDiscount(const QString& productID);
    // Every member rank with the dish's Discount row for it when there is one
    // (its ProductID, DiscountType and DiscountPrice; empty for a rank
    // without one), RankDiscount (the rank's own rate), ProductRankDiscount
    // (the dish's rate for the rank), CodeName ("Code- Name") and
    // PinyinColumn, by code.
    static TqmDataSetPtr GetProductMemberDiscountView(const QString& productID);
    // The discount switch and rate of the category's first live product by
    // code; both left as they were when it has none. Always true.
    static bool GetFirstDiscountByCategoryID(const QString& categoryID, bool& isDiscount,
                                             double& discount);
    // Writes the dish's row (its IsDiscount and Discount) and its rank
    // discount rows; either may be absent. Tablets are told the dishes
    // changed.
    static bool SaveProductDiscount(TqmDataSet* discountDs, TqmDataSet* rankDiscountDs);
    // Gives every product of the category (and with isChild of all its
    // descendants) the source product's switch and rate and its rank
    // discounts in place of their own: rates as they are, fixed prices in
    // proportion to each product's retail price (rounded to cents). A source
    // with a fixed-price discount and no retail price cannot be copied in
    // proportion and is refused before anything changes.
    static void CopyDiscountToCategory(const QString& productID, const QString& categoryID,
                                       bool isChild);
    // Gives every product of the category and its descendants the switch
    // and the rate, and with the switch on, every member rank that rate;
    // with it off no product of them keeps a rank discount.
    static void SetDiscountToCategory(const QString& categoryID, bool isDiscount, double discount);
    // The dish's bonus rows (of one type when given) with RankName: the
    // employee rank of the row, or of its waiter.
    static TqmDataSetPtr GetBonusByProductID(const QString& productID,
                                             const QString& bonusType = QString());
    // Writes the dish's row (its bonus switches and amounts) and its waiter
    // and rank bonus rows, which get a BonusID when they have none, the
    // dish's ProductID and their BonusType. Any dataset may be absent.
    static bool SaveProductBonus(TqmDataSet* productDs, TqmDataSet* waiterBonusDs,
                                 TqmDataSet* rankBonusDs);

    // ---- costing

    // Queues a cost recalculation of the product from a ledger position (the
    // day of date, the entry type's cost order, the document number and the
    // phase of the day, 0 lying before every count of the day), in the
    // caller's transaction: the task stands or falls with the posting that
    // made it.
    static void FlagCalculateProduct(const QString& productID, const QDateTime& date,
                                     int entryCalcOrder, const QString& docNo, int dayPhase = 0);

    // Whether stock of the product was ever posted: a stock room row or a
    // ledger line.
    static bool HasStockPosted(const QString& productID);

    // ---- pictures (the book's image store)
    //
    // Saves join the caller's transaction when one is open. A record whose
    // picture is not an image of a known format is refused with
    // ProductService::NotAPictureMessage().

    // The picture row, or nothing when there is none or its suffix names no
    // known format.
    static std::unique_ptr<TImageData> GetImageData(const QString& imageID);
    static std::unique_ptr<TImageData> GetProductImage(const QString& productID);
    // Inserts the picture, or replaces the row of its ImageID in place; a new
    // row's ID is written back into the record.
    static bool UploadImageData(TImageData& imageData);
    // Stores the record as the product's picture, replacing the product's
    // present picture row in place; false for an unknown product.
    static bool UploadProductImage(TImageData& imageData, const QString& productID);
    static bool DeleteImage(const QString& imageID);
    // Deletes the product's picture and clears Product.ImageID.
    static bool DeleteProductImage(const QString& productID);
    // Deletes product, page background and user pictures nothing refers to
    // (page backgrounds with IDs of four characters or fewer are shipped ones
    // and stay; cover pictures always stay). False when it failed.
    static bool ClearInvalidateImage();
    // The cover pictures without their bytes, with TypeName "封面" and
    // FileSizeKb (whole kilobytes).
    static TqmDataSetPtr GetOtherImageList();

    // ---- dishes of tablet pages

    // Entries start to start + count - 1 of the live dishes of the category
    // and its descendants by code, padded with empty entries to count.
    static QList<TProductData> GetPagingLayoutProduct(const QString& categoryID, int start,
                                                      int count);
    static QList<TProductData> GetLayoutProduct(const QStringList& productIDs);
    // The live dishes of the category itself, its descendants not counted.
    static int GetCategoryProductNum(const QString& categoryID);
    // The live dishes of the category and its descendants: the set
    // GetPagingLayoutProduct pages through.
    static int GetCategoryTreeProductNum(const QString& categoryID);

    // ---- price suggestions of stock document lines (services/stock)

    // The product with CodeName, UnitName, CategoryName, Factor of its
    // default unit, and BalPrice and BalQty of its last ledger row over all
    // rooms before the position (empty when none).
    static TqmDataSetPtr GetProductCostViewByID(const QString& productID, const QString& docNo,
                                                const QDateTime& docDate, const QString& entryType,
                                                const QString& entryID = QString());
    // The same columns with RLPrice: the price per minimum unit of the
    // product's last receipt or return line dated before the document (an
    // earlier day, or the same day and a lower number), else the purchase
    // price of its minimum unit.
    static TqmDataSetPtr GetProductPurchasePriceViewByID(const QString& productID,
                                                         const QString& docNo,
                                                         const QDateTime& docDate);
};
