#pragma once
// The tablet menu pages of the book: one MenuLayout row per page, holding the
// page model as two JSON texts (fonts, and cells with segments or caption
// groups), the screen it was designed for and its page number in its dish
// category. A category shows either its one whole page (typeset
// "TYPESET_TYPE_ALL", page -1) or numbered pages ("TYPESET_TYPE_FREE", pages
// 0, 1, 2 ...); pages of the other kind stay stored but are not shown.
//
// Also the tablet screen sizes (Enum rows), the page templates shipped in
// Setting/Layout, and the default page a category gets when it has none.
// Writes mark "MenuLayout" changed, so tablets download the menu again.
#include "qmDataSet.h"
#include "qmSplitPageLayout.h"
#include "qmTabletLayout.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

struct TTabletScreen {
    double Inch = 0;
    int WidthPix = 0;
    int HeightPix = 0;
    bool IsCustom = false;
};

struct TLayoutTemplate {
    QString FileID; // the template's file name
    QString Name;
    bool IsQuick = false;
    QString LayoutType;
    int PageWidthDip = 0;
    int PageHeigthDip = 0;
    QString Thumbnail; // a preview picture in the same folder
    QString LayoutBGImageID;
    QString FontStyle;   // the font JSON of a page
    QString LayoutStyle; // the layout JSON of a page
};

// A dish placed on a page.
struct TProduct {
    QString ProductID;
    int PageNo = 0;
};

class TMenuLayoutService {
public:
    static inline const QString TypesetAll = QStringLiteral("TYPESET_TYPE_ALL");
    static inline const QString TypesetFree = QStringLiteral("TYPESET_TYPE_FREE");
    static inline const QString LayoutStyleSplit = QStringLiteral("LAYOUT_STYLE_SPLIT");
    static inline const QString LayoutStyleFree = QStringLiteral("LAYOUT_STYLE_FREE");
    static inline const QString DefaultTemplate = QStringLiteral("1.160.Split_6.json");
    static inline const QString ScreenCustom = QStringLiteral("TABLET_SCREEN");
    static inline const QString ScreenStandard = QStringLiteral("TABLET_SCREEN_S");

    // ---- reads

    static TqmDataSetPtr GetLayoutByID(const QString& layoutID);
    // With the category's MenuTypeSet.
    static TqmDataSetPtr GetLayoutByPageNo(const QString& categoryID, int pageNo);
    // The pages in force, in page order; none for a category without a
    // typeset.
    static TqmDataSetPtr GetLayouts(const QString& categoryID);
    static int GetLayoutNum(const QString& categoryID);
    // True unless the category has a page in force.
    static bool IsEmptyLayout(const QString& categoryID);
    // Empty when the category does not exist.
    static QString GetMenuTypesetByID(const QString& categoryID);

    // ---- the page model and its JSON

    // A new page model, not yet calculated; nothing for another layout type
    // or text that is no JSON object.
    static std::unique_ptr<TqmPageLayout> GetLayoutFromJson(const QString& layoutType,
                                                            const QString& layoutJson,
                                                            const QString& fontJson);
    static QJsonObject GetJsonSOFromFont(const TqmPageLayout& page);
    static QJsonObject GetJsonSOFromLayout(const TqmPageLayout& page);
    // The stored forms: indented JSON text.
    static QString JsonText(const QJsonObject& object);
    // "LAYOUT_STYLE_SPLIT" or "LAYOUT_STYLE_FREE" by the page's kind.
    static QString LayoutTypeOf(const TqmPageLayout& page);
    // A calculated deep copy.
    static std::unique_ptr<TqmPageLayout> CloneLayout(const TqmPageLayout& page);
    // The dishes of a page: the cells', then the caption groups' (free page),
    // empty IDs skipped, repeats kept.
    static QStringList GetLayoutObjectBindingIDs(const TqmPageLayout& page);
    // Every dish of every page in force of the category, with its page number.
    static QList<TProduct> GetLayoutBindingIDs(const QString& categoryID);

    // ---- tablet screens

    // The custom screens, or the standard and custom ones, by display order
    // and key. Rows whose key is not "inches,WIDTHxHEIGHT" are skipped.
    static QList<TTabletScreen> GetTabletScreen(bool isOnlyCustom);
    // "7.9寸,1024x768".
    static QString GetTabletScreenText(double inch, int widthPix, int heightPix);
    // "7.9,1024x768": the inches in their shortest decimal form.
    static QString TabletScreenKey(const TTabletScreen& screen);
    // Stores a custom screen; enumKeyID is the edited screen's old key, empty
    // for a new screen.
    static bool SaveTabletScreen(const TTabletScreen& screen, const QString& enumKeyID);
    static bool DeleteTabletScreen(const TTabletScreen& screen);

    // ---- templates (Setting/Layout)

    // Nothing for a missing or malformed file.
    static std::optional<TLayoutTemplate> GetLayoutTemplate(const QString& fileID);
    // One entry per "*.json" file by name; nothing for an unreadable one.
    static QList<std::optional<TLayoutTemplate>> GetLayoutTemplates();

    // ---- writes (each in one transaction, the caller's when one is open)

    // Writes one page from the designer's save object ("MenuTypeset",
    // "LayoutID", "CategoryID", "ScreenInch", "ScreenWidthPix",
    // "ScreenHeigthPix", "PageWidthDip", "PageHeigthDip", "LayoutType",
    // "FontStyleJSON", "LayoutStyleJSON", "PageNo", "LayoutBGImageID") and sets
    // the category's typeset. Afterwards "LayoutID" holds the row's ID and, on
    // numbered pages, "PageNo" the page's final number (pages are numbered
    // without gaps). False when the category does not exist.
    static bool SaveLayout(QJsonObject& menuLayoutSO);
    static bool SaveMenuTypeset(const QString& categoryID, const QString& menuTypeset);
    // Every page of every category shares the fonts.
    static bool UpdateAllFont(const QString& fontStyle);
    // Moves page source[i] to dest[i] for every i; no two pages ever hold the
    // same number on the way.
    static bool ExchangePagePosition(const QString& categoryID, const QList<int>& source,
                                     const QList<int>& dest);
    // Deletes the page and its own background picture and numbers the
    // remaining pages from 0.
    static bool DeleteLayout(const QString& categoryID, const QString& layoutID);
    static bool DeleteCategoryLayout(const QString& categoryID);
    // The category's whole page from the default template, unless it has
    // one: stations that create it at once make one page. False, writing
    // nothing, when the template cannot be read or the category is unknown.
    static bool CreateDefaultLayout(const QString& categoryID);
    // Numbers the category's numbered pages 0, 1, 2 ... in their order inside
    // the caller's transaction; the new number of currentLayoutID (0 when it
    // is none of them).
    static int AdjustPageNo(const QString& categoryID, const QString& currentLayoutID);
};
