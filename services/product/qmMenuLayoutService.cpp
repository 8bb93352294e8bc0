/*
 * Keeps the menu pages of product categories: rows of MenuLayout whose geometry and fonts are JSON
 * text, converted here to and from TqmPageLayout objects. PageNo tells two sets of pages apart, -1
 * for a category's one whole page and 0 upwards for its free pages, and the category's MenuTypeSet
 * decides which set is in force. The database writes run in a transaction, and saving a free page
 * or deleting a page ends with AdjustPageNo, which closes gaps in the numbering. The tablet screen
 * sizes, kept as text keys in the Enum table, and the page templates, read from JSON files in the
 * setting folder, are handled here too.
 */
#include "qmMenuLayoutService.h"

#include "qmAppPaths.h"
#include "qmCommonService.h"
#include "qmFunc.h"
#include "qmLog.h"
#include "qmServiceSession.h"
#include "qmSession.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>

namespace {

const QString kMenuLayout = QStringLiteral("MenuLayout");
const QString kCategoryID = QStringLiteral("CategoryID");
const QString kLayoutID = QStringLiteral("LayoutID");
const QString kPageNo = QStringLiteral("PageNo");

// The layout writes that use this call it inside their own transaction, next to the change it
// reports.
void markChanged()
{
    TCommonService::UpdataDataSyn(kMenuLayout);
}

// Points keep fourteen decimals.
double fixed14(double v)
{
    // The rounding goes through decimal text, so 1.0/3 becomes 0.33333333333333 and the stored
    // number carries no digits beyond that.
    return QString::number(v, 'f', 14).toDouble();
}

QJsonObject pointObject(const TPoint2D& p)
{
    return QJsonObject{{QStringLiteral("x"), fixed14(p.x)}, {QStringLiteral("y"), fixed14(p.y)}};
}

// A missing or non-numeric coordinate reads as 0, and a value that is no object gives the point
// (0, 0).
TPoint2D readPoint(const QJsonValue& v)
{
    const QJsonObject o = v.toObject();
    return {o.value(QStringLiteral("x")).toDouble(), o.value(QStringLiteral("y")).toDouble()};
}

QJsonArray pointArray(const TPolygon2D& points)
{
    QJsonArray a;
    for (const TPoint2D& p : points)
        a.append(pointObject(p));
    return a;
}

// Anything but an array gives an empty polygon; the points keep their order, which is what defines
// the outline.
TPolygon2D readPoints(const QJsonValue& v)
{
    TPolygon2D points;
    for (const QJsonValue& p : v.toArray())
        points.append(readPoint(p));
    return points;
}

// Colours as upper-case hexadecimal ARGB without leading zeros.
QString colorText(quint32 color)
{
    // Opaque white gives "FFFFFFFF"; a colour with zero alpha loses its leading digits, so
    // 0x00FF0000 gives "FF0000" and 0 gives "0". readColor takes such short texts back to the same
    // value.
    return QString::number(color, 16).toUpper();
}

quint32 readColor(const QJsonValue& v)
{
    // At most eight digits, so a match fits 32 bits and toUInt cannot overflow. Other text, such
    // as "#FF0000", and a value that is no string give 0.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,8}$"));
    const QString text = v.toString();
    return hex.match(text).hasMatch() ? text.toUInt(nullptr, 16) : 0;
}

QJsonObject fontObject(const TCaptionFont& font)
{
    return QJsonObject{{QStringLiteral("Color"), colorText(font.Color)},
                       {QStringLiteral("Size"), font.Size}};
}

// The fallback is used as a whole when there is no font object. Inside an object a missing Size
// still takes the fallback's, but a missing or malformed Color becomes 0.
TCaptionFont readFont(const QJsonValue& v, const TCaptionFont& fallback)
{
    if (!v.isObject())
        return fallback;
    const QJsonObject o = v.toObject();
    return {readColor(o.value(QStringLiteral("Color"))),
            o.value(QStringLiteral("Size")).toInt(fallback.Size)};
}

// Needs an image whose CaptionLayout is set, as it is dereferenced unchecked. There are two
// product IDs, the image's own and that of its caption, and both are stored.
QJsonObject imageObject(const TqmImageLayout& image)
{
    const TqmCaptionLayout& caption = *image.CaptionLayout;
    // CenterPoint is computed by the caption at the time of writing. readImages reads back neither
    // it nor CaptionStyle; the caption's place comes from the location style and LayoutPoint.
    QJsonObject captionObject{
        {QStringLiteral("ProductID"), caption.CaptionValue.ID},
        {QStringLiteral("CaptionLocationStyle"),
         FromCaptionLocationStyle(caption.CaptionLocationStyle)},
        {QStringLiteral("CaptionStyle"), FromCaptionStyle(caption.CaptionStyle)},
        {QStringLiteral("LayoutPoint"), pointObject(caption.LayoutPoint)},
        {QStringLiteral("CenterPoint"), pointObject(caption.GetCenterPoint())}};
    return QJsonObject{{QStringLiteral("ProductID"), image.ID},
                       {QStringLiteral("CaptionLayout"), captionObject},
                       {QStringLiteral("LayoutRegion"), pointArray(image.LayoutRegion)},
                       {QStringLiteral("ImageRegion"), pointArray(image.ImageLayoutRegion)}};
}

// Appends to the page's images, so it expects a freshly made page. A missing list adds nothing,
// and an entry that is no object still adds an image, with empty IDs and regions.
void readImages(const QJsonObject& layout, TqmPageLayout& page)
{
    for (const QJsonValue& v : layout.value(QStringLiteral("ImageLayouts")).toArray()) {
        const QJsonObject o = v.toObject();
        const QJsonObject c = o.value(QStringLiteral("CaptionLayout")).toObject();
        page.ImageLayouts.push_back(std::make_unique<TqmImageLayout>());
        // The image is owned by the page from here on; the reference stays good through this pass
        // because the vector holds pointers. Its constructor has to supply CaptionLayout, which is
        // used below without a check.
        TqmImageLayout& image = *page.ImageLayouts.back();
        image.ID = o.value(QStringLiteral("ProductID")).toString();
        image.CaptionLayout->CaptionValue.ID = c.value(QStringLiteral("ProductID")).toString();
        image.CaptionLayout->SetCaptionLocationStyle(
            ToCaptionLocationStyle(c.value(QStringLiteral("CaptionLocationStyle")).toString()));
        // Without a stored point the caption keeps the one it was made with, where readPoint would
        // have put it at (0, 0).
        if (c.contains(QStringLiteral("LayoutPoint")))
            image.CaptionLayout->LayoutPoint = readPoint(c.value(QStringLiteral("LayoutPoint")));
        image.LayoutRegion = readPoints(o.value(QStringLiteral("LayoutRegion")));
        image.ImageLayoutRegion = readPoints(o.value(QStringLiteral("ImageRegion")));
    }
}

// The page's present values serve as the fallbacks, so keys missing from the JSON leave the
// defaults of a new page standing.
void readFonts(const QJsonObject& font, TqmPageLayout& page)
{
    page.CaptionFont = readFont(font.value(QStringLiteral("CaptionFont")), page.CaptionFont);
    page.PriceFont = readFont(font.value(QStringLiteral("PriceFont")), page.PriceFont);
    page.DescriptionFont =
        readFont(font.value(QStringLiteral("DescriptionFont")), page.DescriptionFont);
    page.IsDisplayDesc = font.value(QStringLiteral("IsDisplayDesc")).toBool(page.IsDisplayDesc);
}

// Empty text, broken JSON and JSON whose top level is an array all give nullopt, so callers need
// one check for every kind of unusable text.
std::optional<QJsonObject> parseObject(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// An empty result can mean a category without a typeset or no such category; callers that must
// tell them apart pass exists.
QString typesetOf(TqmSession& s, const QString& categoryID, bool* exists = nullptr)
{
    TqmDataSetPtr ds = s.ExecQuery(
        QStringLiteral("SELECT MenuTypeSet FROM ProductCategory WHERE CategoryID = :CategoryID"),
        TqmParameters().Add(kCategoryID, categoryID), true);
    if (exists)
        *exists = !ds->IsEmpty();
    return ds->IsEmpty() ? QString() : ds->AsString(QStringLiteral("MenuTypeSet"));
}

// Writes the text as it is given, and an unknown category simply updates no row, which is why
// SaveLayout and CreateDefaultLayout check for the category first.
void setTypeset(TqmSession& s, const QString& categoryID, const QString& typeset)
{
    s.Execute(QStringLiteral("UPDATE ProductCategory SET MenuTypeSet = :Typeset"
                             " WHERE CategoryID = :CategoryID"),
              TqmParameters().Add(QStringLiteral("Typeset"), typeset).Add(kCategoryID, categoryID));
}

// Ends inside the WHERE clause, so that callers append further " AND ..." conditions and the ORDER
// BY. The LEFT JOIN keeps pages whose category row is gone, with a null MenuTypeSet.
const QString kLayoutSelect =
    QStringLiteral("SELECT M.*, P.MenuTypeSet FROM MenuLayout M"
                   " LEFT JOIN ProductCategory P ON P.CategoryID = M.CategoryID"
                   " WHERE M.CategoryID = :CategoryID");

} // namespace

// ---------------------------------------------------------------------------
// reads

TqmDataSetPtr TMenuLayoutService::GetLayoutByID(const QString& layoutID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT M.* FROM MenuLayout M WHERE M.LayoutID = :LayoutID"),
        TqmParameters().Add(kLayoutID, layoutID));
}

TqmDataSetPtr TMenuLayoutService::GetLayoutByPageNo(const QString& categoryID, int pageNo)
{
    // The typeset does not matter here: a page is found by its number even when its set is not in
    // force, and -1 asks for the whole page.
    return session().ExecQuery(kLayoutSelect +
                                   QStringLiteral(" AND M.PageNo = :PageNo ORDER BY M.PageNo"),
                               TqmParameters().Add(kCategoryID, categoryID).Add(kPageNo, pageNo));
}

// Returns the pages in force: the whole page under TypesetAll, the numbered pages under
// TypesetFree. Pages of the other set may well be stored, as switching the typeset does not delete
// them.
TqmDataSetPtr TMenuLayoutService::GetLayouts(const QString& categoryID)
{
    TqmSession& s = session();
    const QString typeset = typesetOf(s, categoryID);
    QString where;
    if (typeset == TypesetAll)
        where = QStringLiteral(" AND M.PageNo = -1");
    else if (typeset == TypesetFree)
        where = QStringLiteral(" AND M.PageNo >= 0");
    else // no typeset yet: no page is in force
        where = QStringLiteral(" AND 1 = 0");
    return s.ExecQuery(kLayoutSelect + where + QStringLiteral(" ORDER BY M.PageNo, M.LayoutID"),
                       TqmParameters().Add(kCategoryID, categoryID));
}

int TMenuLayoutService::GetLayoutNum(const QString& categoryID)
{
    TqmSession& s = session();
    // Any typeset other than TypesetFree, an unset one included, counts the whole page, so the
    // result is then 0 or 1.
    const bool free = typesetOf(s, categoryID) == TypesetFree;
    return VarToInt(s.ExecQueryScale(
        QStringLiteral("SELECT COUNT(*) FROM MenuLayout M WHERE M.CategoryID = :CategoryID AND ") +
            (free ? QStringLiteral("M.PageNo >= 0") : QStringLiteral("M.PageNo = -1")),
        TqmParameters().Add(kCategoryID, categoryID)));
}

// True when no page of the set in force is stored. The query asks for one LayoutID, and no row
// comes back as an invalid value. The INNER JOIN makes an unknown category, or one without a
// typeset, count as empty.
bool TMenuLayoutService::IsEmptyLayout(const QString& categoryID)
{
    // The typesets stand in the SQL as literals, so a change to TypesetAll or TypesetFree does not
    // reach this query and has to be repeated here.
    return !session()
                .ExecQueryScale(
                    QStringLiteral("SELECT M.LayoutID FROM MenuLayout M"
                                   " INNER JOIN ProductCategory P ON P.CategoryID = M.CategoryID"
                                   " WHERE M.CategoryID = :CategoryID"
                                   " AND ((P.MenuTypeSet = 'TYPESET_TYPE_ALL' AND M.PageNo = -1)"
                                   " OR (P.MenuTypeSet = 'TYPESET_TYPE_FREE' AND M.PageNo >= 0))"
                                   " LIMIT 1"),
                    TqmParameters().Add(kCategoryID, categoryID))
                .isValid();
}

QString TMenuLayoutService::GetMenuTypesetByID(const QString& categoryID)
{
    return typesetOf(session(), categoryID);
}

// ---------------------------------------------------------------------------
// JSON

QString TMenuLayoutService::JsonText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QString TMenuLayoutService::LayoutTypeOf(const TqmPageLayout& page)
{
    // Asks the page itself, while GetJsonSOFromLayout goes by the class. The two must agree: a
    // page that reports ltSplitPage without being a TqmSplitPageLayout would have its caption
    // groups written and then ignored on reading.
    return page.LayoutType() == TLayoutType::ltSplitPage ? LayoutStyleSplit : LayoutStyleFree;
}

QJsonObject TMenuLayoutService::GetJsonSOFromFont(const TqmPageLayout& page)
{
    return QJsonObject{{QStringLiteral("CaptionFont"), fontObject(page.CaptionFont)},
                       {QStringLiteral("PriceFont"), fontObject(page.PriceFont)},
                       {QStringLiteral("DescriptionFont"), fontObject(page.DescriptionFont)},
                       {QStringLiteral("IsDisplayDesc"), page.IsDisplayDesc}};
}

// Builds the object stored as LayoutStyleJSON. Both kinds of page hold ImageLayouts; a split page
// adds its SplitSegments, any other page its CaptionGroupLayouts. Bounds and background are not
// part of it.
QJsonObject TMenuLayoutService::GetJsonSOFromLayout(const TqmPageLayout& page)
{
    QJsonArray images;
    for (const auto& image : page.ImageLayouts)
        images.append(imageObject(*image));
    QJsonObject out;
    if (const auto* split = dynamic_cast<const TqmSplitPageLayout*>(&page)) {
        QJsonArray segments;
        for (const TSegment2D& s : split->SplitSegments)
            segments.append(QJsonObject{{QStringLiteral("x1"), fixed14(s.p1.x)},
                                        {QStringLiteral("y1"), fixed14(s.p1.y)},
                                        {QStringLiteral("x2"), fixed14(s.p2.x)},
                                        {QStringLiteral("y2"), fixed14(s.p2.y)}});
        out.insert(QStringLiteral("SplitSegments"), segments);
        out.insert(QStringLiteral("ImageLayouts"), images);
        return out;
    }
    QJsonArray groups;
    for (const auto& group : page.CaptionGroupLayouts) {
        QJsonArray captions;
        // Of each caption just the product ID is stored, so its other values have to be filled in
        // again after reading.
        for (const auto& caption : group->CatpionLayouts)
            captions.append(QJsonObject{{QStringLiteral("ProductID"), caption->CaptionValue.ID}});
        groups.append(
            QJsonObject{{QStringLiteral("LayoutPoint"), pointObject(group->LayoutPoint)},
                        {QStringLiteral("IsDisplayCaption"), group->IsDisplayCaption},
                        {QStringLiteral("GroupCaption"), group->GroupCaption},
                        {QStringLiteral("IsGroupWidth"), group->IsGroupWidth},
                        {QStringLiteral("GroupWidth"), group->GroupWidth},
                        {QStringLiteral("GroupCaptionFont"), fontObject(group->GroupCaptionFont)},
                        {QStringLiteral("CaptionLayouts"), captions}});
    }
    out.insert(QStringLiteral("ImageLayouts"), images);
    out.insert(QStringLiteral("CaptionGroupLayouts"), groups);
    return out;
}

// The reverse of GetJsonSOFromLayout and GetJsonSOFromFont. Null when either text does not parse
// to an object or the layout type is neither split nor free. The page comes back without bounds or
// background and not yet calculated; CloneLayout shows the steps that follow.
std::unique_ptr<TqmPageLayout> TMenuLayoutService::GetLayoutFromJson(const QString& layoutType,
                                                                     const QString& layoutJson,
                                                                     const QString& fontJson)
{
    const std::optional<QJsonObject> layout = parseObject(layoutJson);
    const std::optional<QJsonObject> font = parseObject(fontJson);
    if (!layout || !font)
        return nullptr;
    if (layoutType == LayoutStyleSplit) {
        auto page = std::make_unique<TqmSplitPageLayout>();
        readImages(*layout, *page);
        for (const QJsonValue& v : layout->value(QStringLiteral("SplitSegments")).toArray()) {
            const QJsonObject s = v.toObject();
            page->SplitSegments.append(TSegment2D{{s.value(QStringLiteral("x1")).toDouble(),
                                                   s.value(QStringLiteral("y1")).toDouble()},
                                                  {s.value(QStringLiteral("x2")).toDouble(),
                                                   s.value(QStringLiteral("y2")).toDouble()}});
        }
        readFonts(*font, *page);
        return page;
    }
    if (layoutType == LayoutStyleFree) {
        auto page = std::make_unique<TqmPageLayout>();
        readImages(*layout, *page);
        for (const QJsonValue& v : layout->value(QStringLiteral("CaptionGroupLayouts")).toArray()) {
            const QJsonObject o = v.toObject();
            // The page creates and owns the group; the pointer is borrowed to fill it in.
            TqmCaptionGroupLayout* group =
                page->CreateCaptionGroupLayout(readPoint(o.value(QStringLiteral("LayoutPoint"))));
            group->IsDisplayCaption = o.value(QStringLiteral("IsDisplayCaption")).toBool();
            group->GroupCaption = o.value(QStringLiteral("GroupCaption")).toString();
            group->IsGroupWidth = o.value(QStringLiteral("IsGroupWidth")).toBool();
            group->GroupWidth = o.value(QStringLiteral("GroupWidth")).toInt();
            // The group's own font from its creation is the fallback, so a group stored without
            // one keeps the default.
            group->GroupCaptionFont =
                readFont(o.value(QStringLiteral("GroupCaptionFont")), group->GroupCaptionFont);
            for (const QJsonValue& c : o.value(QStringLiteral("CaptionLayouts")).toArray())
                group->AddCaption()->CaptionValue.ID =
                    c.toObject().value(QStringLiteral("ProductID")).toString();
        }
        readFonts(*font, *page);
        return page;
    }
    return nullptr;
}

// Copies by writing the page to JSON and reading it back, so a property that the JSON does not
// hold has to be copied by hand below or it is lost.
std::unique_ptr<TqmPageLayout> TMenuLayoutService::CloneLayout(const TqmPageLayout& page)
{
    const auto compact = [](const QJsonObject& o) {
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    };
    // The result is used without a null check: the type is one of the two that GetLayoutFromJson
    // knows, and both texts were just written from objects.
    std::unique_ptr<TqmPageLayout> copy = GetLayoutFromJson(
        LayoutTypeOf(page), compact(GetJsonSOFromLayout(page)), compact(GetJsonSOFromFont(page)));
    copy->Bounds = page.Bounds;
    copy->BGImageID = page.BGImageID;
    // A deep copy, so that the clone shares no pixels with the page it came from.
    copy->BGImage = page.BGImage.copy();
    // Comes last because the layout needs the bounds set above.
    copy->Calculate();
    return copy;
}

// Lists the products bound to the page, images first and then caption groups. Captions without a
// product are left out, and a product bound twice is listed twice.
QStringList TMenuLayoutService::GetLayoutObjectBindingIDs(const TqmPageLayout& page)
{
    QStringList ids;
    // The caption's ID is what counts as the binding, not the image's own ID.
    for (const auto& image : page.ImageLayouts)
        if (!image->CaptionLayout->CaptionValue.ID.isEmpty())
            ids.append(image->CaptionLayout->CaptionValue.ID);
    if (page.LayoutType() != TLayoutType::ltSplitPage)
        for (const auto& group : page.CaptionGroupLayouts)
            for (const auto& caption : group->CatpionLayouts)
                if (!caption->CaptionValue.ID.isEmpty())
                    ids.append(caption->CaptionValue.ID);
    return ids;
}

// Covers the pages in force, as GetLayouts gives them; each product is paired with its page's
// number, -1 for the whole page. A product on two pages appears once for each.
QList<TProduct> TMenuLayoutService::GetLayoutBindingIDs(const QString& categoryID)
{
    QList<TProduct> out;
    TqmDataSetPtr pages = GetLayouts(categoryID);
    for (int r = 0; r < pages->RecordCount(); ++r) {
        const std::unique_ptr<TqmPageLayout> page =
            GetLayoutFromJson(VarToString(pages->ValueAt(r, QStringLiteral("LayoutType"))),
                              VarToString(pages->ValueAt(r, QStringLiteral("LayoutStyleJSON"))),
                              VarToString(pages->ValueAt(r, QStringLiteral("FontStyleJSON"))));
        // A page whose JSON cannot be read is passed over, so one bad row does not hide the
        // bindings of the others.
        if (!page)
            continue;
        const int pageNo = VarToInt(pages->ValueAt(r, kPageNo));
        for (const QString& id : GetLayoutObjectBindingIDs(*page))
            out.append({id, pageNo});
    }
    return out;
}

// ---------------------------------------------------------------------------
// tablet screens

QString TMenuLayoutService::GetTabletScreenText(double inch, int widthPix, int heightPix)
{
    // The shortest form that keeps the value: 7.9, 1024 and 768 give "7.9寸,1024x768", and 10.0
    // shows as "10".
    return QStringLiteral("%1寸,%2x%3")
        .arg(QString::number(inch, 'g', QLocale::FloatingPointShortest))
        .arg(widthPix)
        .arg(heightPix);
}

// Gives the EnumKey a screen is stored under, such as "7.9,1024x768". GetTabletScreen parses this
// same form, so the two have to change together.
QString TMenuLayoutService::TabletScreenKey(const TTabletScreen& screen)
{
    return QStringLiteral("%1,%2x%3")
        .arg(QString::number(screen.Inch, 'g', QLocale::FloatingPointShortest))
        .arg(screen.WidthPix)
        .arg(screen.HeightPix);
}

QList<TTabletScreen> TMenuLayoutService::GetTabletScreen(bool isOnlyCustom)
{
    TqmParameters p;
    p.Add(QStringLiteral("EnumType1"), ScreenCustom);
    // Only the parameter names are put into the SQL text; the enum types themselves are bound as
    // values.
    QString in = QStringLiteral(":EnumType1");
    if (!isOnlyCustom) {
        p.Add(QStringLiteral("EnumType"), ScreenStandard);
        in += QStringLiteral(", :EnumType");
    }
    TqmDataSetPtr ds =
        session().ExecQuery(QStringLiteral("SELECT E.* FROM Enum E WHERE E.EnumType IN (%1)"
                                           " ORDER BY E.DisplayOrder, E.EnumKey")
                                .arg(in),
                            p, true);
    // Accepts spaces around the parts, so " 10.1 , 1280 x 800 " gives 10.1, 1280 and 800. The x
    // must be lower case and the inches need a digit before the point.
    static const QRegularExpression keyForm(
        QStringLiteral(R"(^\s*([0-9]+(?:\.[0-9]+)?)\s*,\s*([0-9]+)\s*x\s*([0-9]+)\s*$)"));
    QList<TTabletScreen> out;
    for (int r = 0; r < ds->RecordCount(); ++r) {
        const QString key = VarToString(ds->ValueAt(r, QStringLiteral("EnumKey")));
        const QRegularExpressionMatch m = keyForm.match(key);
        // An unreadable key is logged and skipped, so that one bad row does not cost the whole
        // list.
        if (!m.hasMatch()) {
            TqmLog::CreateErrorLog()->Write(QStringLiteral("平板屏幕尺寸无法识别：%1").arg(key));
            continue;
        }
        out.append({m.captured(1).toDouble(), m.captured(2).toInt(), m.captured(3).toInt(),
                    VarToString(ds->ValueAt(r, QStringLiteral("EnumType")))
                            .compare(ScreenCustom, Qt::CaseInsensitive) == 0});
    }
    return out;
}

// enumKeyID is the key the screen was stored under before editing, or empty for a new screen.
// Screens are saved under ScreenCustom; the standard ones are not touched.
bool TMenuLayoutService::SaveTabletScreen(const TTabletScreen& screen, const QString& enumKeyID)
{
    const QString key = TabletScreenKey(screen);
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        // Three cases: a new screen looks for its own key, so saving a size twice edits the one
        // row; an unchanged key finds its row again; a changed key first removes any custom row
        // that holds the new key. Changing "7.9,1024x768" to "10.1,1280x800" thus deletes an
        // existing "10.1,1280x800" before the old row takes that key.
        QString oldKey = enumKeyID;
        if (oldKey.isEmpty())
            oldKey = key;
        else if (oldKey.compare(key, Qt::CaseInsensitive) != 0)
            s.Execute(QStringLiteral("DELETE FROM Enum WHERE EnumType = :Type AND EnumKey = :Key"),
                      TqmParameters()
                          .Add(QStringLiteral("Type"), ScreenCustom)
                          .Add(QStringLiteral("Key"), key));
        TqmDataSetPtr ds = TCommonService::GetEnumValue(ScreenCustom, oldKey);
        // The old row may be missing, for instance when it was deleted meanwhile; the screen is
        // then inserted.
        if (ds->IsEmpty())
            ds->Append();
        else
            ds->Edit();
        ds->SetValue(QStringLiteral("EnumType"), ScreenCustom);
        ds->SetValue(QStringLiteral("EnumKey"), key);
        ds->SetValue(QStringLiteral("EnumValue"), key);
        // All custom screens get the same order value, so among themselves GetTabletScreen sorts
        // them by the text of their key, "10.1,..." ahead of "7.9,...".
        ds->SetValue(QStringLiteral("DisplayOrder"), 10);
        ds->Post();
        ds->UpdateBatch(s, QStringLiteral("Enum"),
                        {QStringLiteral("EnumType"), QStringLiteral("EnumKey")});
        return true;
    });
}

// Matches the custom row by the key built from the size, so a standard screen of equal size stays.
// True also when there was nothing to delete.
bool TMenuLayoutService::DeleteTabletScreen(const TTabletScreen& screen)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        s.Execute(QStringLiteral("DELETE FROM Enum WHERE EnumType = :Type AND EnumKey = :Key"),
                  TqmParameters()
                      .Add(QStringLiteral("Type"), ScreenCustom)
                      .Add(QStringLiteral("Key"), TabletScreenKey(screen)));
        return true;
    });
}

// ---------------------------------------------------------------------------
// templates

std::optional<TLayoutTemplate> TMenuLayoutService::GetLayoutTemplate(const QString& fileID)
{
    // A file name only: a template never comes from outside its folder.
    if (fileID.isEmpty() || fileID.contains(QLatin1Char('/')) ||
        fileID.contains(QLatin1Char('\\')) || fileID == QLatin1String("..") ||
        fileID == QLatin1String("."))
        return std::nullopt;
    QFile file(QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Layout/") + fileID));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<QJsonObject> o = parseObject(QString::fromUtf8(file.readAll()));
    if (!o)
        return std::nullopt;
    TLayoutTemplate t;
    t.FileID = fileID;
    t.Name = o->value(QStringLiteral("Name")).toString();
    t.IsQuick = o->value(QStringLiteral("IsQuick")).toBool();
    t.LayoutType = o->value(QStringLiteral("LayoutType")).toString();
    t.PageWidthDip = o->value(QStringLiteral("PageWidthDip")).toInt();
    t.PageHeigthDip = o->value(QStringLiteral("PageHeigthDip")).toInt();
    t.Thumbnail = o->value(QStringLiteral("Thumbnail")).toString();
    t.LayoutBGImageID = o->value(QStringLiteral("LayoutBGImageID")).toString();
    // The nested objects become text again, the form in which MenuLayout stores them and
    // GetLayoutFromJson takes them. A missing one turns into an empty object, which still parses
    // and leaves the page's defaults.
    t.FontStyle = JsonText(o->value(QStringLiteral("FontStyle")).toObject());
    t.LayoutStyle = JsonText(o->value(QStringLiteral("LayoutStyle")).toObject());
    return t;
}

// One entry for each JSON file, by file name. A file that cannot be read or parsed keeps its place
// as nullopt, so callers must check every entry.
QList<std::optional<TLayoutTemplate>> TMenuLayoutService::GetLayoutTemplates()
{
    QList<std::optional<TLayoutTemplate>> out;
    const QDir dir(QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Layout")));
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        out.append(GetLayoutTemplate(name));
    return out;
}

// ---------------------------------------------------------------------------
// writes

int TMenuLayoutService::AdjustPageNo(const QString& categoryID, const QString& currentLayoutID)
{
    TqmSession& s = session();
    TqmDataSetPtr ds = s.ExecQuery(QStringLiteral("SELECT M.* FROM MenuLayout M"
                                                  " WHERE M.CategoryID = :CategoryID"
                                                  " AND M.PageNo >= 0 ORDER BY M.PageNo"),
                                   TqmParameters().Add(kCategoryID, categoryID));
    int current = 0;
    for (int r = 0; r < ds->RecordCount(); ++r) {
        // Record numbers start at 1, while page numbers and r start at 0.
        ds->SetRecNo(r + 1);
        if (ds->AsInteger(kPageNo) != r)
            ds->SetValue(kPageNo, r);
        if (ds->AsString(kLayoutID) == currentLayoutID)
            current = r;
    }
    ds->Post();
    ds->UpdateBatch(s, kMenuLayout, {kLayoutID});
    return current;
}

// Saves one page from the fields in so and sets the category's typeset along with it. On success
// so carries the LayoutID the page was stored under and, for the free typeset, its final PageNo;
// both can differ from what was passed in.
bool TMenuLayoutService::SaveLayout(QJsonObject& so)
{
    const QString layoutID = so.value(kLayoutID).toString();
    const QString categoryID = so.value(kCategoryID).toString();
    const QString typeset = so.value(QStringLiteral("MenuTypeset")).toString();
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        markChanged();
        bool exists = false;
        typesetOf(s, categoryID, &exists);
        // An unknown category ends the save before the typeset or the page is written.
        if (!exists)
            return false;
        setTypeset(s, categoryID, typeset);
        TqmDataSetPtr ds =
            s.ExecQuery(QStringLiteral("SELECT M.* FROM MenuLayout M WHERE M.LayoutID = :LayoutID"),
                        TqmParameters().Add(kLayoutID, layoutID));
        QString id = layoutID;
        // A category has one whole page: a new one saved while an old one is
        // stored takes its place. The typeset written above holds the
        // category's row, so a second station saving one waits here and then
        // finds this one.
        if (so.value(kPageNo).toInt(-1) == -1) {
            TqmDataSetPtr whole =
                s.ExecQuery(QStringLiteral("SELECT M.* FROM MenuLayout M"
                                           " WHERE M.CategoryID = :CategoryID AND M.PageNo = -1"),
                            TqmParameters().Add(kCategoryID, categoryID));
            // Read before the row set may be moved away below; whole is not usable after that.
            const QString old = whole->IsEmpty() ? QString() : whole->AsString(kLayoutID);
            if (!old.isEmpty() && old != id) {
                // The page being saved has no row of its own yet, so it overwrites the old whole
                // page's row and takes over its ID, which goes back to the caller in so.
                if (ds->IsEmpty() || id.isEmpty()) {
                    ds = std::move(whole);
                    id = old;
                } else {
                    // The page being saved already has a row, for example a free page made the
                    // whole one. It keeps its ID and the old whole page is deleted before the
                    // update, so that the category does not hold two pages at -1.
                    s.Execute(QStringLiteral("DELETE FROM MenuLayout WHERE LayoutID = :LayoutID"),
                              TqmParameters().Add(kLayoutID, old));
                }
            }
        }
        // A given ID without a row is inserted under that ID; the next one from the sequence is
        // drawn just when the ID is empty. A row taken over above goes to the edit branch.
        if (ds->IsEmpty() || id.isEmpty()) {
            ds->Append();
            if (id.isEmpty())
                id = TqmSession::GetSeqSession()->GetEntityNextID(kMenuLayout);
            ds->SetValue(kLayoutID, id);
        } else {
            ds->Edit();
        }
        ds->SetValue(kCategoryID, categoryID);
        // Passed as a variant, so a number stays a number and text stays text; a missing field
        // gives an invalid variant.
        ds->SetValue(QStringLiteral("ScreenInch"),
                     so.value(QStringLiteral("ScreenInch")).toVariant());
        // The spelling "Heigth" belongs to the column and JSON names and has to stay as it is. A
        // number that is missing or not whole is stored as 0.
        for (const char* field :
             {"ScreenWidthPix", "ScreenHeigthPix", "PageWidthDip", "PageHeigthDip"})
            ds->SetValue(QString::fromLatin1(field), so.value(QLatin1String(field)).toInt());
        for (const char* field :
             {"LayoutType", "FontStyleJSON", "LayoutStyleJSON", "LayoutBGImageID"})
            ds->SetValue(QString::fromLatin1(field), so.value(QLatin1String(field)).toString());
        // The default must equal the one tested above: a page without a number is the whole page.
        ds->SetValue(kPageNo, so.value(kPageNo).toInt(-1));
        ds->Post();
        ds->UpdateBatch(s, kMenuLayout, {kLayoutID});
        // Has to follow UpdateBatch, since AdjustPageNo reads the rows from the database. With
        // pages 0 and 1 stored, a new page saved as 5 comes back as 2.
        if (typeset == TypesetFree)
            so.insert(kPageNo, AdjustPageNo(categoryID, id));
        so.insert(kLayoutID, id);
        return true;
    });
}

// Switches which set of pages is in force. The pages themselves stay stored, so switching back
// shows the earlier ones again.
bool TMenuLayoutService::SaveMenuTypeset(const QString& categoryID, const QString& menuTypeset)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        markChanged();
        setTypeset(s, categoryID, menuTypeset);
        return true;
    });
}

// Has no category condition: the font text replaces that of every stored page, whole and free
// alike. It is stored as given, without being parsed.
bool TMenuLayoutService::UpdateAllFont(const QString& fontStyle)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        markChanged();
        s.Execute(QStringLiteral("UPDATE MenuLayout SET FontStyleJSON = :Font"),
                  TqmParameters().Add(QStringLiteral("Font"), fontStyle));
        return true;
    });
}

// Gives the page numbered source[i] the number dest[i]. A source number that no free page holds is
// skipped. The dest numbers should be a rearrangement of the source numbers, since no renumbering
// follows.
bool TMenuLayoutService::ExchangePagePosition(const QString& categoryID, const QList<int>& source,
                                              const QList<int>& dest)
{
    if (source.size() != dest.size())
        throw EServiceException(QStringLiteral("页面调整的源页与目标页数目不一致。"));
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        TqmDataSetPtr ds = s.ExecQuery(QStringLiteral("SELECT M.* FROM MenuLayout M"
                                                      " WHERE M.CategoryID = :CategoryID"
                                                      " AND M.PageNo >= 0 ORDER BY M.PageNo"),
                                       TqmParameters().Add(kCategoryID, categoryID));
        // Parked at -100 and below, so that no two pages hold one number and
        // the whole page -1 is left alone.
        for (int i = 0; i < source.size(); ++i)
            if (ds->Locate({kPageNo}, {source.at(i)}))
                ds->SetValue(kPageNo, -dest.at(i) - 100);
        // To swap 0 and 1, page 0 is parked at -101 and page 1 at -100. A parked page is below 0,
        // so a later Locate for number 1 cannot pick up the page that has just been given it.
        ds->Post();
        ds->UpdateBatch(s, kMenuLayout, {kLayoutID});
        // Undoes the parking: -101 becomes 101 - 100 = 1 and -100 becomes 0. The limit of -100
        // keeps the whole page and pages that were not moved out of it.
        s.Execute(QStringLiteral("UPDATE MenuLayout SET PageNo = -1 * PageNo - 100"
                                 " WHERE CategoryID = :CategoryID AND PageNo <= -100"),
                  TqmParameters().Add(kCategoryID, categoryID));
        return true;
    });
}

bool TMenuLayoutService::DeleteLayout(const QString& categoryID, const QString& layoutID)
{
    TqmSession& s = session();
    // The image store's name becomes part of the SQL text, where a bound parameter cannot stand,
    // so it is checked as an identifier before the transaction starts.
    const QString store = s.GetImageDataBase().trimmed();
    TqmCheckSqlIdentifier(store);
    return TqmInTransaction(s, [&] {
        markChanged();
        const TqmParameters id = TqmParameters().Add(kLayoutID, layoutID);
        // The page's own background goes with it; a shipped background (an ID
        // of four characters or fewer) or one another page shows stays.
        s.Execute(QStringLiteral("DELETE FROM ") + store +
                      QStringLiteral(".ImageData WHERE ImageID = (SELECT ML.LayoutBGImageID"
                                     " FROM MenuLayout ML WHERE ML.LayoutID = :LayoutID)"
                                     " AND LENGTH(ImageID) > 4 AND NOT EXISTS"
                                     " (SELECT 1 FROM MenuLayout O WHERE O.LayoutBGImageID"
                                     " = ImageID AND O.LayoutID <> :LayoutID)"),
                  id);
        // Comes after the image is deleted, because that statement finds the background's ID
        // through this row.
        s.Execute(QStringLiteral("DELETE FROM MenuLayout WHERE LayoutID = :LayoutID"), id);
        // Closes the gap the page left. The returned number is not needed, so no current page is
        // named.
        AdjustPageNo(categoryID, QString());
        return true;
    });
}

// Removes the whole page and the free pages together. The category's typeset is left as it is, and
// the background pictures stay in the image store.
bool TMenuLayoutService::DeleteCategoryLayout(const QString& categoryID)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        markChanged();
        s.Execute(QStringLiteral("DELETE FROM MenuLayout WHERE CategoryID = :CategoryID"),
                  TqmParameters().Add(kCategoryID, categoryID));
        return true;
    });
}

// Gives a category a whole page from the default template and sets its typeset to TypesetAll. True
// means the category has a whole page afterwards, whether made here or already there; false means
// the template could not be read or there is no such category.
bool TMenuLayoutService::CreateDefaultLayout(const QString& categoryID)
{
    const std::optional<TLayoutTemplate> t = GetLayoutTemplate(DefaultTemplate);
    if (!t) {
        TqmLog::CreateErrorLog()->Write(
            QStringLiteral("无法读取默认菜单页模板 %1。").arg(DefaultTemplate));
        return false;
    }
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        bool exists = false;
        typesetOf(s, categoryID, &exists);
        if (!exists)
            return false;
        markChanged();
        setTypeset(s, categoryID, TypesetAll);
        // The server and the back office may both find the category without a
        // page: the first insert makes it, any other finds it there.
        TqmParameters p;
        // The screen is fixed at 7.9 inches and 1024x768, while the page size, fonts and layout
        // come from the template. The ID is drawn before it is known whether the insert will
        // happen, so it can go unused.
        p.Add(kLayoutID, TqmSession::GetSeqSession()->GetEntityNextID(kMenuLayout))
            .Add(kCategoryID, categoryID)
            .Add(QStringLiteral("ScreenInch"), QStringLiteral("7.9"))
            .Add(QStringLiteral("ScreenWidthPix"), 1024)
            .Add(QStringLiteral("ScreenHeigthPix"), 768)
            .Add(QStringLiteral("PageWidthDip"), t->PageWidthDip)
            .Add(QStringLiteral("PageHeigthDip"), t->PageHeigthDip)
            .Add(QStringLiteral("LayoutType"), t->LayoutType)
            .Add(QStringLiteral("FontStyleJSON"), t->FontStyle)
            .Add(QStringLiteral("LayoutStyleJSON"), t->LayoutStyle);
        // The conflict clause relies on a unique index over CategoryID for rows with PageNo = -1.
        // An existing whole page is kept unchanged, free pages do not conflict, and a clash on any
        // other key still raises an error.
        s.Execute(QStringLiteral(
                      "INSERT INTO MenuLayout (LayoutID, CategoryID, PageNo, LayoutType,"
                      " ScreenInch, ScreenWidthPix, ScreenHeigthPix, PageWidthDip, PageHeigthDip,"
                      " FontStyleJSON, LayoutStyleJSON, LayoutBGImageID)"
                      " VALUES (:LayoutID, :CategoryID, -1, :LayoutType, :ScreenInch,"
                      " :ScreenWidthPix, :ScreenHeigthPix, :PageWidthDip, :PageHeigthDip,"
                      " :FontStyleJSON, :LayoutStyleJSON, '')"
                      " ON CONFLICT (CategoryID) WHERE PageNo = -1 DO NOTHING"),
                  p);
        return true;
    });
}
