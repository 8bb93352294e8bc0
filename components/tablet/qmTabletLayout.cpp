/*
 * Measures and places the captions, caption groups and images of a tablet page, converts between
 * pixels and dips, and draws pictures cropped to a rectangle or polygon. A page calculation first
 * runs the binding callback, then hands its fonts to each group and image caption before measuring
 * them. An image measures its caption, takes its region, derives the pins from it and finally
 * places the caption, so each step relies on the one before. The location style of a caption also
 * influences its text style and therefore its size, so it has to be set before measuring.
 */
#include "qmTabletLayout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

using namespace qmGeo;

namespace {

QSize measure(const QString& text, const TCaptionFont& font, bool bold, int maxWidth)
{
    return MeasureTextSize(text, TabletFont(font.Size, bold), maxWidth);
}

} // namespace

// ---------------------------------------------------------------------------
// unit routines

bool PageScale(const TqmRect& oldBounds, const TqmRect& newBounds, double& sx, double& sy)
{
    // On false sx and sy are left untouched, so the caller's own starting values stay in force.
    if (oldBounds.Width() == 0 || oldBounds.Height() == 0)
        return false;
    // The cast avoids integer division: going from 800 to 1200 gives 1.5 instead of 1.
    sx = double(newBounds.Width()) / oldBounds.Width();
    sy = double(newBounds.Height()) / oldBounds.Height();
    return true;
}

TPolygon2D RectangleCorners(const TRectangle& r)
{
    // The corners run clockwise on screen from the top left, and the first one is not repeated at
    // the end.
    return {{r.p1.x, r.p1.y}, {r.p2.x, r.p1.y}, {r.p2.x, r.p2.y}, {r.p1.x, r.p2.y}};
}

TRectangle RectToRectangle(const TqmRect& r)
{
    return {{double(r.Left), double(r.Top)}, {double(r.Right), double(r.Bottom)}};
}

// The width and height are rounded from the differences, not from the rounded edges. With x from
// 0.4 to 1.6 the left is 0 and the width is 1, although 1.6 alone would round to 2.
QRect RectangleToRectGP(const TRectangle& r)
{
    return QRect(RoundHalfEven(r.p1.x), RoundHalfEven(r.p1.y), RoundHalfEven(r.p2.x - r.p1.x),
                 RoundHalfEven(r.p2.y - r.p1.y));
}

// size is half the side: a size of 3 gives a square 6 wide, centred on p.
TRectangle EquatePointRectangle(const TPoint2D& p, double size)
{
    return {{p.x - size, p.y - size}, {p.x + size, p.y + size}};
}

QRectF EquatePointRectF(const TPoint2D& p, double size)
{
    return QRectF(p.x - size, p.y - size, 2 * size, 2 * size);
}

// Tries the edges in the order top, right, bottom, left and stops at the second distinct crossing.
// On false p1 may already have been overwritten, so use the points only when the result is true.
bool IntersectionPointInRectangle(const TSegment2D& line, const TRectangle& r, TPoint2D& p1,
                                  TPoint2D& p2)
{
    bool haveFirst = false;
    for (int i = 1; i <= 4; ++i) {
        const TSegment2D edge = RectangleEdge(r, i);
        if (!IntersectSegmentLine(edge, line))
            continue;
        const TPoint2D x = IntersectionPoint(edge, line);
        if (!haveFirst) {
            p1 = x;
            // A line through a corner meets two neighbouring edges at the same point, so the
            // second crossing must differ from the first.
            haveFirst = true;
        } else if (!IsEqual(x, p1)) {
            p2 = x;
            return true;
        }
    }
    return false;
}

// Cuts the polygon at its first two distinct crossings with the infinite line and returns the
// piece holding the topmost vertex. The part list is cleared before the polygon is copied, so the
// two arguments must be different lists. On false the part is empty.
bool LineSplitPolygon(const TSegment2D& line, const TPolygon2D& polygon, TPolygon2D& part)
{
    part.clear();
    TPolygon2D points = polygon;
    // A repeated closing point would form an edge of zero length between last and first, so it is
    // dropped.
    if (points.size() > 1 && IsEqual(points.first(), points.last()))
        points.removeLast();
    const int n = static_cast<int>(points.size());
    if (n < 2)
        return false;
    int top = 0;
    for (int i = 1; i < n; ++i)
        if (points.at(i).y < points.at(top).y)
            top = i;
    // With the topmost vertex at index 0, the piece to keep can be told from whether the first
    // crossing lies on edge 0.
    std::rotate(points.begin(), points.begin() + top, points.end());

    int k1 = -1;
    int k2 = -1;
    TPoint2D x1;
    TPoint2D x2;
    for (int k = 0; k < n; ++k) {
        // Edge k ends at vertex k, so edge 0 is the closing edge from the last vertex to the
        // first.
        const TSegment2D edge{points.at((k + n - 1) % n), points.at(k)};
        if (!IntersectSegmentLine(edge, line))
            continue;
        const TPoint2D x = IntersectionPoint(edge, line);
        if (k1 < 0) {
            k1 = k;
            x1 = x;
        } else if (!IsEqual(x, x1)) {
            k2 = k;
            x2 = x;
            break;
        }
    }
    if (k1 < 0 || k2 < 0)
        return false;
    // The first insertion shifts later vertices by one, hence k2 + 1 for the second. If k1 is
    // above 0, the vertices between the crossings are erased; otherwise those after the second go.
    // Cutting (0,0), (10,0), (10,10), (0,10) at y = 4 gives k1 = 0 and k2 = 2, and leaves (0,4),
    // (0,0), (10,0), (10,4).
    points.insert(k1, x1);
    points.insert(k2 + 1, x2);
    if (k1 > 0)
        points.erase(points.begin() + k1 + 1, points.begin() + k2 + 1);
    else
        points.erase(points.begin() + k2 + 2, points.end());
    part = points;
    return true;
}

QFont TabletFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("宋体"));
    // Qt accepts only pixel sizes above zero, so smaller values are raised to 1.
    font.setPixelSize(std::max(1, pixelSize));
    font.setBold(bold);
    return font;
}

QSize MeasureTextSize(const QString& text, const QFont& font, int maxWidth)
{
    // Empty text takes no room at all, so a missing unit name or price adds neither width nor
    // height to a caption.
    if (text.isEmpty())
        return QSize(0, 0);
    const QRectF r =
        QFontMetricsF(font).boundingRect(QRectF(0, 0, maxWidth, 1000), Qt::TextWordWrap, text);
    return QSize(RoundHalfEven(r.width()), RoundHalfEven(r.height()));
}

// Divides the pixel diagonal by the diagonal in inches: 1200 x 1600 on 10 inches is 2000 / 10 =
// 200. A size of zero or less gives 0 instead of dividing by it.
double CalculateTabletDPI(double inch, int widthPix, int heightPix)
{
    if (inch <= 0)
        return 0;
    return std::sqrt(double(widthPix) * widthPix + double(heightPix) * heightPix) / inch;
}

// The bands include their lower bound and exclude the upper, so 140 gives 1.0 and not 0.75. Values
// in the gaps between bands are divided by 160: 190 gives 1.1875.
double CalculateTabletDensity(double dpi)
{
    struct Band {
        double from, to, density;
    };
    static const Band bands[] = {{100, 140, 0.75}, {140, 180, 1.0}, {200, 220, 1.33},
                                 {220, 260, 1.5},  {300, 340, 2.0}, {460, 520, 3.0}};
    for (const Band& b : bands)
        if (dpi >= b.from && dpi < b.to)
            return b.density;
    return dpi / 160;
}

int PixtoDip(int pix, double density)
{
    // Adding 0.5 and truncating rounds positive halves up, unlike RoundHalfEven: 5 pixels at
    // density 2 give 3. A density of 0 returns the pixels unchanged.
    return density > 0 ? static_cast<int>(std::trunc(pix / density + 0.5)) : pix;
}

int DiptoPix(int dip, double density)
{
    return static_cast<int>(std::trunc(dip * density + 0.5));
}

// A 1200 x 1600 screen of 10 inches has 200 dpi and density 1.33, which gives 902 x 1203 dip. With
// an inch value of zero or less the density becomes 0 and the pixel size comes back as it is.
QSize CalculateTabletSizeDip(double inch, int widthPix, int heightPix)
{
    const double density = CalculateTabletDensity(CalculateTabletDPI(inch, widthPix, heightPix));
    return QSize(PixtoDip(widthPix, density), PixtoDip(heightPix, density));
}

namespace {

// The order must follow the numeric values 1 to 9 of TCaptionLocationStyle, because both
// conversions map a value to the index one below it.
const QStringList& locationNames()
{
    static const QStringList names = {
        QStringLiteral("clsPinLeftTop"),  QStringLiteral("clsPinLeftBottom"),
        QStringLiteral("clsPinRightTop"), QStringLiteral("clsPinRightBottom"),
        QStringLiteral("clsPinCenter"),   QStringLiteral("clsFreedom"),
        QStringLiteral("clsBottom"),      QStringLiteral("clsOutRight"),
        QStringLiteral("clsOutBottom")};
    return names;
}

} // namespace

QString FromCaptionLocationStyle(TCaptionLocationStyle style)
{
    const int i = static_cast<int>(style);
    return (i >= 1 && i <= 9) ? locationNames().at(i - 1) : QStringLiteral("clsNone");
}

QString FromCaptionStyle(TqmCaptionStyle style)
{
    switch (style) {
    case TqmCaptionStyle::tcltNormalDesc:
        return QStringLiteral("tcltNormalDesc");
    case TqmCaptionStyle::tcltVertical:
        return QStringLiteral("tcltVertical");
    default:
        return QStringLiteral("tcltNormal");
    }
}

// A name that is not in the list, clsNone included, gives clsNone.
TCaptionLocationStyle ToCaptionLocationStyle(const QString& name)
{
    const int i = static_cast<int>(locationNames().indexOf(name));
    return i >= 0 ? static_cast<TCaptionLocationStyle>(i + 1) : TCaptionLocationStyle::clsNone;
}

QPolygonF Polygon2DToPointFArray(const TPolygon2D& polygon)
{
    QPolygonF out;
    out.reserve(polygon.size());
    for (const TPoint2D& p : polygon)
        out.append(p.ToQPointF());
    return out;
}

namespace {

// Draws the picture scaled to cover the target, the overflow centred; the
// caller has set the clip.
void drawCover(QPainter& painter, const QImage& image, const QRectF& target)
{
    const double iw = image.width();
    const double ih = image.height();
    // Compares the proportions to choose the side that must fit exactly; the other side overflows.
    // A 400 x 300 image in a 200 x 200 target is scaled by 200 / 300 to 267 x 200, and dx = 34
    // shifts it left so that both sides are cropped.
    const double scale =
        (ih / iw > target.height() / target.width()) ? target.width() / iw : target.height() / ih;
    const int w = RoundHalfEven(iw * scale);
    const int h = RoundHalfEven(ih * scale);
    const int dx = RoundHalfEven((w - target.width()) / 2);
    const int dy = RoundHalfEven((h - target.height()) / 2);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(target.x() - dx, target.y() - dy, w, h), image);
}

} // namespace

void DrawImageCropGP(QPainter& painter, const QImage& image, const QRectF& target)
{
    // A zero size would end up as a divisor in drawCover, so nothing is drawn for it.
    if (image.isNull() || image.width() == 0 || image.height() == 0 || target.width() <= 0 ||
        target.height() <= 0)
        return;
    painter.save();
    // The clip is intersected with the one already on the painter, so drawing stays inside the
    // caller's area; restore then brings the caller's clip back.
    painter.setClipRect(target, Qt::IntersectClip);
    drawCover(painter, image, target);
    painter.restore();
}

void DrawImagePolygonCropGP(QPainter& painter, const QImage& image, const TPolygon2D& polygon)
{
    // The picture covers the hull rounded to whole units, while the clip below follows the
    // unrounded polygon.
    const QRectF target = RectangleToRectGP(RectangularHull(polygon));
    if (image.isNull() || image.width() == 0 || image.height() == 0 || target.width() <= 0 ||
        target.height() <= 0)
        return;
    painter.save();
    QPainterPath clip;
    // With the odd-even rule, areas that a self-crossing polygon encloses twice stay unpainted,
    // matching the test in PointInPolygon.
    clip.setFillRule(Qt::OddEvenFill);
    clip.addPolygon(Polygon2DToPointFArray(polygon));
    clip.closeSubpath();
    painter.setClipPath(clip, Qt::IntersectClip);
    drawCover(painter, image, target);
    painter.restore();
}

// ---------------------------------------------------------------------------
// TqmCaptionLayout

TqmCaptionLayout::TqmCaptionLayout()
    : TqmLayout(TLayoutType::ltCaption)
{
}

// Measures the texts for the current style and stores the result in LayoutSize, which the placing
// methods read. Of the price units the first is used, or an empty one if there are none.
QSize TqmCaptionLayout::CalculateSize()
{
    const TqmCaptionValue::TPriceUnit unit = CaptionValue.PriceUnits.isEmpty()
                                                 ? TqmCaptionValue::TPriceUnit()
                                                 : CaptionValue.PriceUnits.first();
    const QSize spacer = measure(QStringLiteral("菜"), CaptionFont, true, 2000);
    const QSize caption = measure(CaptionValue.Caption, CaptionFont, true, 2000);
    const QSize unitName = measure(unit.UnitName, CaptionFont, true, 2000);
    const QSize price = measure(unit.Price, PriceFont, true, 2000);
    QSize size;
    if (CaptionStyle == TqmCaptionStyle::tcltVertical) {
        // The vertical style stacks the caption above a line with unit name and price, so the
        // wider of the two rows sets the width.
        size.setWidth(std::max(caption.width(), unitName.width() + price.width()) + 5);
        size.setHeight(std::max(unitName.height(), price.height()) + caption.height() + 4);
    } else {
        // The horizontal style puts everything in one row with one character of space. Widths of
        // 20, 80, 20 and 40 give 160.
        size.setWidth(spacer.width() + caption.width() + unitName.width() + price.width());
        size.setHeight(std::max(caption.height(), price.height()));
        if (CaptionStyle == TqmCaptionStyle::tcltNormalDesc &&
            !CaptionValue.Description.isEmpty()) {
            // The description wraps at the width of the row above it, so that width must be known
            // first. A row 24 high and a description 36 high give 24 + 36 + 4 = 64.
            const QSize desc =
                measure(CaptionValue.Description, DescriptionFont, false, size.width());
            size.setHeight(size.height() + desc.height() + 4);
        }
    }
    LayoutSize = size;
    return size;
}

void TqmCaptionLayout::Calculate(const TPoint2D& layoutPoint)
{
    CalculateSize();
    LayoutPoint = layoutPoint;
}

TPoint2D TqmCaptionLayout::GetCenterPoint() const
{
    return {LayoutPoint.x + LayoutSize.width() / 2.0, LayoutPoint.y + LayoutSize.height() / 2.0};
}

// The halves are whole numbers here: a width of 15 moves the corner 7 to the left, so
// GetCenterPoint then returns an x half a unit larger than p.x. LayoutSize must be current before
// this is called.
void TqmCaptionLayout::SetCenterPoint(const TPoint2D& p)
{
    LayoutPoint = {p.x - LayoutSize.width() / 2, p.y - LayoutSize.height() / 2};
}

TRectangle TqmCaptionLayout::GetLayoutBounds() const
{
    return {LayoutPoint, {LayoutPoint.x + LayoutSize.width(), LayoutPoint.y + LayoutSize.height()}};
}

void TqmCaptionLayout::SetLayoutBounds(const TRectangle& r)
{
    LayoutPoint = r.p1;
    // This size lasts until the next CalculateSize, which replaces it with the measured one.
    LayoutSize =
        QSize(std::abs(RoundHalfEven(r.p2.x - r.p1.x)), std::abs(RoundHalfEven(r.p2.y - r.p1.y)));
}

// Call this before measuring, since it changes both the fonts and the style. A vertical caption
// keeps its style; any other one follows the page's description switch.
void TqmCaptionLayout::SetPageLayoutFont(const TqmPageLayout& page)
{
    CaptionFont = page.CaptionFont;
    PriceFont = page.PriceFont;
    DescriptionFont = page.DescriptionFont;
    if (CaptionStyle != TqmCaptionStyle::tcltVertical)
        CaptionStyle =
            page.IsDisplayDesc ? TqmCaptionStyle::tcltNormalDesc : TqmCaptionStyle::tcltNormal;
}

// Keeps the text style in step with the location. A caption to the right of the image becomes
// vertical, and clsBottom and clsNone force the plain row. The remaining locations only undo a
// vertical style, so a caption with a description keeps it.
void TqmCaptionLayout::SetCaptionLocationStyle(TCaptionLocationStyle style)
{
    CaptionLocationStyle = style;
    switch (style) {
    case TCaptionLocationStyle::clsOutRight:
        CaptionStyle = TqmCaptionStyle::tcltVertical;
        break;
    case TCaptionLocationStyle::clsBottom:
    case TCaptionLocationStyle::clsNone:
        CaptionStyle = TqmCaptionStyle::tcltNormal;
        break;
    default:
        if (CaptionStyle == TqmCaptionStyle::tcltVertical)
            CaptionStyle = TqmCaptionStyle::tcltNormal;
        break;
    }
}

QRect TqmCaptionLayout::BoxRect() const
{
    return QRect(RoundHalfEven(LayoutPoint.x), RoundHalfEven(LayoutPoint.y), LayoutSize.width(),
                 LayoutSize.height());
}

QList<TCaptionPin> TqmCaptionLayout::GetCanSinkPinPoints() const
{
    const QRect b = BoxRect();
    const double x = b.x();
    const double y = b.y();
    const double w = b.width();
    const double h = b.height();
    // The right and bottom pins use x + w and y + h, because QRect::right() and bottom() would be
    // one less. The centre uses whole halves, as PlaceAtPin does, so a caption placed at its own
    // centre pin does not drift.
    return {{{x, y}, TCaptionPinType::cptLeftTop},
            {{x, y + h}, TCaptionPinType::cptLeftBottom},
            {{x + w, y}, TCaptionPinType::cptRightTop},
            {{x + w, y + h}, TCaptionPinType::cptRightBottom},
            {{double(b.x() + b.width() / 2), double(b.y() + b.height() / 2)},
             TCaptionPinType::cptCenter}};
}

// Puts the caption's corner of the same name on the pin, so the box extends away from it. A
// caption 60 x 20 on a right-top pin at (100, 30) gets its top left at (40, 30).
void TqmCaptionLayout::PlaceAtPin(const TCaptionPin& pin)
{
    const double w = LayoutSize.width();
    const double h = LayoutSize.height();
    const TPoint2D& p = pin.PinPoint;
    switch (pin.PinType) {
    case TCaptionPinType::cptLeftTop:
        LayoutPoint = p;
        break;
    case TCaptionPinType::cptLeftBottom:
        LayoutPoint = {p.x, p.y - h};
        break;
    case TCaptionPinType::cptRightTop:
        LayoutPoint = {p.x - w, p.y};
        break;
    case TCaptionPinType::cptRightBottom:
        LayoutPoint = {p.x - w, p.y - h};
        break;
    case TCaptionPinType::cptCenter:
        LayoutPoint = {p.x - LayoutSize.width() / 2, p.y - LayoutSize.height() / 2};
        break;
    }
}

// Remembers the pin as well as moving the caption; PlaceAtPin alone leaves SinkCaptionPin as it
// was.
void TqmCaptionLayout::SinkToCaptionPin(const TCaptionPin& pin)
{
    PlaceAtPin(pin);
    SinkCaptionPin = pin;
}

// ---------------------------------------------------------------------------
// TqmCaptionGroupLayout

TqmCaptionGroupLayout::TqmCaptionGroupLayout()
    : TqmLayout(TLayoutType::ltCaptionGroup)
{
}

void TqmCaptionGroupLayout::SetDefaultValue()
{
    // This destroys the existing captions, so pointers obtained earlier from AddCaption become
    // invalid.
    CatpionLayouts.clear();
    AddCaption();
    AddCaption();
    IsDisplayCaption = false;
    GroupCaptionFont = TCaptionFont{0xFF2C2C2C, 22};
    GroupCaption.clear();
    GroupWidth = 0;
}

// The group owns the new caption. The returned pointer stays valid while later captions are added,
// because each is allocated separately.
TqmCaptionLayout* TqmCaptionGroupLayout::AddCaption()
{
    CatpionLayouts.push_back(std::make_unique<TqmCaptionLayout>());
    TqmCaptionLayout* caption = CatpionLayouts.back().get();
    caption->SetCaptionLocationStyle(TCaptionLocationStyle::clsNone);
    return caption;
}

// Stacks the heights of the heading and the captions and takes the widest caption as the width. A
// heading 24 high and two captions 20 high give 44 + 30 + 30 = 104, with the gap of 10 also
// counted after the last caption.
QSize TqmCaptionGroupLayout::CalculateSize()
{
    Size = QSize(0, 0);
    if (IsDisplayCaption) {
        GroupCaptionSize = measure(GroupCaption, GroupCaptionFont, true, 2000);
        Size.setHeight(GroupCaptionSize.height() + 20);
    }
    for (auto& caption : CatpionLayouts) {
        // clsNone selects the plain row, so captions in a group are measured without their
        // description.
        caption->SetCaptionLocationStyle(TCaptionLocationStyle::clsNone);
        const QSize s = caption->CalculateSize();
        Size.setWidth(std::max(Size.width(), s.width()));
        Size.setHeight(Size.height() + s.height() + 10);
    }
    // A fixed width wins over the measured one. Otherwise the measured width is stored, so
    // switching IsGroupWidth on later starts from the last result.
    if (IsGroupWidth)
        Size.setWidth(GroupWidth);
    else
        GroupWidth = Size.width();
    return Size;
}

// The offsets 20 and 10 must match those in CalculateSize, or the captions would not fit the
// group's bounds. With p.y = 100, a heading 24 high and a first caption 20 high, the captions
// start at 144 and 174.
void TqmCaptionGroupLayout::Calculate(const TPoint2D& p)
{
    CalculateSize();
    LayoutPoint = p;
    double y = p.y;
    if (IsDisplayCaption)
        y += GroupCaptionSize.height() + 20;
    for (auto& caption : CatpionLayouts) {
        caption->SetCaptionLocationStyle(TCaptionLocationStyle::clsNone);
        caption->LayoutPoint = {p.x, y};
        // Every caption is stretched to the group width after measuring; its own measured height
        // is kept for the stacking.
        caption->LayoutSize.setWidth(Size.width());
        y += caption->LayoutSize.height() + 10;
    }
}

void TqmCaptionGroupLayout::SetPageLayoutFont(const TqmPageLayout& page)
{
    for (auto& caption : CatpionLayouts)
        caption->SetPageLayoutFont(page);
}

TRectangle TqmCaptionGroupLayout::GetLayoutBounds() const
{
    return {LayoutPoint, {LayoutPoint.x + Size.width(), LayoutPoint.y + Size.height()}};
}

// ---------------------------------------------------------------------------
// TqmImageLayout

TqmImageLayout::TqmImageLayout()
    : TqmLayout(TLayoutType::ltImageCaption)
    , CaptionLayout(std::make_unique<TqmCaptionLayout>())
{
    CaptionLayout->SetCaptionLocationStyle(TCaptionLocationStyle::clsPinCenter);
}

// Clears the content but keeps the region, the pins and the caption's location.
void TqmImageLayout::SetDefaultValue()
{
    ID.clear();
    CaptionLayout->CaptionValue = TqmCaptionValue();
    Image = QImage();
}

// Builds the points where a caption can be attached: the centroid first, then one pin for each
// real corner of the region. GetCaptionPin and placeCaption rely on the centre pin being at index
// 0.
void TqmImageLayout::CalculatePin()
{
    CaptionPins.clear();
    const TPoint2D c = Centroid(LayoutRegion);
    CaptionPins.append({c, TCaptionPinType::cptCenter});
    const int n = static_cast<int>(LayoutRegion.size());
    if (n > 2) {
        for (int i = 0; i < n; ++i) {
            const TPoint2D& prev = LayoutRegion.at((i + n - 1) % n);
            const TPoint2D& v = LayoutRegion.at(i);
            const TPoint2D& next = LayoutRegion.at((i + 1) % n);
            // A vertex in the middle of a straight edge is no corner and gets no pin. The others
            // lie a quarter of the way to the centroid: in a 100 x 80 rectangle at the origin,
            // corner (0,0) gives (12.5, 10).
            if (!RobustCollinear(prev, v, next, Epsilon))
                CaptionPins.append({DivisionPoint(v, c, 0.25), TCaptionPinType::cptCenter});
        }
    }
    // Starts at 1 so that the centre pin keeps its type. The rest are named by their quadrant
    // around the centroid, so several may share a type; a pin level with the centroid counts as
    // right or bottom.
    for (int i = 1; i < CaptionPins.size(); ++i) {
        TCaptionPin& pin = CaptionPins[i];
        const bool left = pin.PinPoint.x < c.x;
        const bool top = pin.PinPoint.y < c.y;
        pin.PinType =
            top ? (left ? TCaptionPinType::cptLeftTop : TCaptionPinType::cptRightTop)
                : (left ? TCaptionPinType::cptLeftBottom : TCaptionPinType::cptRightBottom);
    }
}

// Returns the first pin of the type, or the centre pin if the region has none. The result is null
// only while no pins have been calculated. The pointer refers into CaptionPins and must not be
// kept across CalculatePin.
const TCaptionPin* TqmImageLayout::GetCaptionPin(TCaptionPinType type) const
{
    for (const TCaptionPin& pin : CaptionPins)
        if (pin.PinType == type)
            return &pin;
    return CaptionPins.isEmpty() ? nullptr : &CaptionPins.first();
}

void TqmImageLayout::Calculate(const TPolygon2D& points)
{
    CaptionLayout->CalculateSize();
    LayoutRegion = points;
    // The region is treated as a ring, so a repeated first point would give its neighbours a
    // zero-length edge.
    if (LayoutRegion.size() > 1 && IsEqual(LayoutRegion.first(), LayoutRegion.last()))
        LayoutRegion.removeLast();
    // The picture starts with the whole region on every pass. LayoutRegion itself is never
    // trimmed, so repeated calculations do not shrink the picture further.
    ImageLayoutRegion = LayoutRegion;
    CalculatePin();
    placeCaption();
}

void TqmImageLayout::placeCaption()
{
    TqmCaptionLayout& caption = *CaptionLayout;
    const TRectangle hull = RectangularHull(LayoutRegion);
    const int h = caption.LayoutSize.height();
    switch (caption.CaptionLocationStyle) {
    case TCaptionLocationStyle::clsFreedom:
        // An x of exactly -1 is taken as a position not chosen yet, and the caption goes to the
        // right-top pin. Afterwards its position is kept as long as its centre lies inside the
        // region; if not, it returns to the centre pin.
        if (caption.LayoutPoint.x == -1) {
            const TCaptionPin* pin = GetCaptionPin(TCaptionPinType::cptRightTop);
            caption.LayoutPoint = {pin->PinPoint.x - caption.LayoutSize.width(), pin->PinPoint.y};
        } else if (!PointInPolygon(caption.GetCenterPoint(), LayoutRegion)) {
            caption.SetCenterPoint(CaptionPins.first().PinPoint);
        }
        break;
    case TCaptionLocationStyle::clsBottom:
        placeCaptionAtBottom();
        break;
    case TCaptionLocationStyle::clsOutRight:
        caption.LayoutPoint = {hull.p2.x + 5, hull.p1.y + 5};
        break;
    case TCaptionLocationStyle::clsOutBottom:
        // Adding h / 2 here cancels the same half in SetCenterPoint, so the top of the caption
        // ends up exactly 5 below the hull.
        caption.SetCenterPoint(
            {double(RoundHalfEven(hull.p1.x + hull.p2.x) / 2), hull.p2.y + h / 2 + 5});
        break;
    default: {
        // The cast needs the pin location styles and the pin types to share their numeric values.
        // A style without a matching pin falls back to the centre pin.
        const TCaptionPin* pin =
            GetCaptionPin(static_cast<TCaptionPinType>(caption.CaptionLocationStyle));
        if (pin)
            caption.PlaceAtPin(*pin);
        break;
    }
    }
}

// Reserves a strip along the lowest edge for the caption and leaves the part above it to the
// picture. For a 200 x 100 rectangle at the origin and a caption 20 high, the cut is at y = 74 and
// the caption runs from 78 to 98.
void TqmImageLayout::placeCaptionAtBottom()
{
    const int n = static_cast<int>(LayoutRegion.size());
    if (n < 3)
        return;
    TqmCaptionLayout& caption = *CaptionLayout;
    int b = 0;
    for (int i = 1; i < n; ++i)
        if (LayoutRegion.at(i).y > LayoutRegion.at(b).y)
            b = i;
    const TPoint2D& bp = LayoutRegion.at(b);
    // Follows the outline from the lowest vertex in one direction until it bends, so an edge
    // divided by extra vertices counts as one. Stopping at b prevents an endless loop when all
    // points are collinear.
    auto walk = [&](int step) {
        int far = (b + step + n) % n;
        while (true) {
            const int next = (far + step + n) % n;
            if (next == b || !RobustCollinear(bp, LayoutRegion.at(far), LayoutRegion.at(next)))
                break;
            far = next;
        }
        return LayoutRegion.at(far);
    };
    const TPoint2D a = walk(-1);
    const TPoint2D f = walk(+1);
    // Of the two edges that meet at the lowest vertex, the one whose far end is lower is the
    // bottom edge; on a tie it is the one that follows in vertex order.
    const TSegment2D bottom = f.y >= a.y ? TSegment2D{bp, f} : TSegment2D{a, bp};
    const TPoint2D m = SegmentMidPoint(bottom);
    const int h = caption.LayoutSize.height();
    const TPoint2D q{m.x, m.y - (h + 6)};
    // If the strip would reach above the region, nothing changes: the picture keeps the full
    // region and the caption its previous position.
    if (q.y < RectangularHull(LayoutRegion).p1.y)
        return;
    TPolygon2D upper;
    // The second point only gives the cutting line its horizontal direction. LineSplitPolygon
    // returns the piece with the topmost vertex, which is the one for the picture.
    if (LineSplitPolygon({q, {q.x + 1, q.y}}, LayoutRegion, upper)) {
        ImageLayoutRegion = upper;
        caption.SetCenterPoint({m.x, m.y - (h / 2) - 2});
    }
}

TRectangle TqmImageLayout::GetLayoutBounds() const
{
    return RectangularHull(LayoutRegion);
}

// Whatever shape the region had, it becomes the four corners of r, and pins and caption are
// recalculated.
void TqmImageLayout::SetLayoutBounds(const TRectangle& r)
{
    Calculate(RectangleCorners(r));
}

// ---------------------------------------------------------------------------
// TqmPageLayout

TqmPageLayout::TqmPageLayout()
    : TqmLayout(TLayoutType::ltPage)
{
}

TqmPageLayout::TqmPageLayout(TLayoutType type)
    : TqmLayout(type)
{
}

// The page owns the image. It is calculated at once with the caption's own fonts; the page's fonts
// reach it in the next Calculate.
TqmImageLayout* TqmPageLayout::CreateImageLayout(const TRectangle& r)
{
    ImageLayouts.push_back(std::make_unique<TqmImageLayout>());
    TqmImageLayout* image = ImageLayouts.back().get();
    image->Calculate(RectangleCorners(r));
    return image;
}

TqmCaptionGroupLayout* TqmPageLayout::CreateCaptionGroupLayout(const TPoint2D& p)
{
    CaptionGroupLayouts.push_back(std::make_unique<TqmCaptionGroupLayout>());
    TqmCaptionGroupLayout* group = CaptionGroupLayouts.back().get();
    // Only the position is set here; the group gets its size when it is calculated.
    group->LayoutPoint = p;
    return group;
}

bool TqmPageLayout::takeBounds(const TqmRect& bounds, double& sx, double& sy)
{
    // The scale must be taken before Bounds is overwritten. The new bounds are stored even when
    // the old ones were empty and no scale exists.
    const bool scaled = PageScale(Bounds, bounds, sx, sy);
    Bounds = bounds;
    return scaled;
}

// Moves the contents along with the page: going from 800 to 1200 wide takes a group from x = 100
// to 150. Text is measured again but its fonts are not scaled, while images stretch because both
// corners of their bounds are multiplied.
void TqmPageLayout::ChangePageBounds(const TqmRect& bounds)
{
    double sx = 1;
    double sy = 1;
    if (!takeBounds(bounds, sx, sy))
        return;
    for (auto& group : CaptionGroupLayouts)
        group->Calculate({group->LayoutPoint.x * sx, group->LayoutPoint.y * sy});
    for (auto& image : ImageLayouts) {
        const TRectangle r = image->GetLayoutBounds();
        image->SetLayoutBounds({{r.p1.x * sx, r.p1.y * sy}, {r.p2.x * sx, r.p2.y * sy}});
    }
}

void TqmPageLayout::Calculate()
{
    // Binding comes first so that texts it puts into the layouts are included in the sizes
    // measured below.
    if (OnBindingData)
        OnBindingData(ImageLayouts, &CaptionGroupLayouts);
    for (auto& group : CaptionGroupLayouts) {
        // The fonts must be in place before the group measures its captions.
        group->SetPageLayoutFont(*this);
        group->Calculate(group->LayoutPoint);
    }
    for (int i = 0; i < static_cast<int>(ImageLayouts.size()); ++i) {
        TqmImageLayout& image = *ImageLayouts[i];
        image.CaptionLayout->SetPageLayoutFont(*this);
        // The position is the index in the list and is renewed on each pass, so it follows any
        // reordering.
        image.Postion = i;
        const TPolygon2D region = image.LayoutRegion;
        image.Calculate(region);
    }
}
