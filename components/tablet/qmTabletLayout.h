#pragma once
// The model of one page of the picture menu that ordering tablets show.
//
// A free page (TqmPageLayout, stored as "LAYOUT_STYLE_FREE") places picture
// cells anywhere and floats caption groups on them; a split page
// (TqmSplitPageLayout, "LAYOUT_STYLE_SPLIT") is cut into polygon cells by
// straight segments. Every cell shows a dish picture with a caption naming the
// dish and its price, placed inside or around the cell by its location style.
// The model measures captions but draws nothing; the item views draw it and
// the menu layout store turns it into JSON and back.
//
// Dish data is not part of the stored page: the window that shows a page
// fills names, prices and pictures in through OnBindingData before every
// layout pass. Geometry is in dip of the tablet screen, colours are ARGB.
#include "qmTabletGeometry.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

enum class TLayoutType { ltPage = 0, ltSplitPage, ltImageCaption, ltCaption, ltCaptionGroup };
enum class TqmCaptionStyle { tcltNormal = 0, tcltNormalDesc, tcltVertical };
enum class TCaptionLocationStyle {
    clsPinLeftTop = 1,
    clsPinLeftBottom,
    clsPinRightTop,
    clsPinRightBottom,
    clsPinCenter,
    clsFreedom,
    clsBottom,
    clsOutRight,
    clsOutBottom,
    clsNone,
};
// The ordinals equal those of the five pin location styles.
enum class TCaptionPinType {
    cptLeftTop = 1,
    cptLeftBottom,
    cptRightTop,
    cptRightBottom,
    cptCenter,
};
enum class TSplitSegmentType { sstFreedom = 0, sstHriz, sstVertical };

// A colour (ARGB) and a size in dip pixels.
struct TCaptionFont {
    quint32 Color = 0xFF2C2C2C;
    int Size = 22;
    friend bool operator==(const TCaptionFont&, const TCaptionFont&) = default;
};

// The page rectangle in whole dip; Right = Left + width.
struct TqmRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    friend bool operator==(const TqmRect&, const TqmRect&) = default;
};

class TqmLayout {
public:
    explicit TqmLayout(TLayoutType type)
        : m_layoutType(type)
    {
    }
    virtual ~TqmLayout() = default;
    TqmLayout(const TqmLayout&) = delete;
    TqmLayout& operator=(const TqmLayout&) = delete;

    TLayoutType LayoutType() const { return m_layoutType; }
    virtual TRectangle GetLayoutBounds() const { return {}; }
    virtual void SetLayoutBounds(const TRectangle&) {}

protected:
    TLayoutType m_layoutType;
};

// The dish a caption shows. Only the first price unit is measured and drawn.
struct TqmCaptionValue {
    struct TPriceUnit {
        QString Price;    // already formatted for display
        QString UnitName; // "元/份"
    };
    QString ID; // the dish's product ID; empty = unbound
    QString Caption = QStringLiteral("请指定菜品");
    QList<TPriceUnit> PriceUnits{{QStringLiteral("00.0"), QStringLiteral("元/份")}};
    QString Description;
};

struct TCaptionPin {
    TPoint2D PinPoint;
    TCaptionPinType PinType = TCaptionPinType::cptCenter;
};

class TqmPageLayout;

class TqmCaptionLayout : public TqmLayout {
public:
    TqmCaptionLayout();

    TPoint2D LayoutPoint{-1, -1}; // top-left; x = -1 means never placed
    QSize LayoutSize{-1, -1};
    TqmCaptionValue CaptionValue;
    std::optional<TCaptionPin> SinkCaptionPin; // the pin last attached to
    TCaptionLocationStyle CaptionLocationStyle = TCaptionLocationStyle::clsPinCenter;
    TCaptionFont CaptionFont{0xFF2C2C2C, 22};
    TCaptionFont PriceFont{0xFFD54B00, 24};
    TCaptionFont DescriptionFont{0xFF2C2C2C, 16};
    TqmCaptionStyle CaptionStyle = TqmCaptionStyle::tcltNormal;

    QSize CalculateSize();
    void Calculate(const TPoint2D& layoutPoint);
    TPoint2D GetCenterPoint() const;
    void SetCenterPoint(const TPoint2D& p);
    TRectangle GetLayoutBounds() const override;
    void SetLayoutBounds(const TRectangle& r) override;
    void SetPageLayoutFont(const TqmPageLayout& page);
    void SetCaptionLocationStyle(TCaptionLocationStyle style);
    // Five pins on the caption's own box (rounded to whole dip).
    QList<TCaptionPin> GetCanSinkPinPoints() const;
    void SinkToCaptionPin(const TCaptionPin& pin);
    // Places the caption with its corner (or centre) on the pin by its type.
    void PlaceAtPin(const TCaptionPin& pin);
    // The caption box rounded to whole dip.
    QRect BoxRect() const;
};

class TqmCaptionGroupLayout : public TqmLayout {
public:
    TqmCaptionGroupLayout();

    QSize GroupCaptionSize{0, 0};
    bool IsDisplayCaption = false;
    TCaptionFont GroupCaptionFont{0xFF2C2C2C, 22};
    QString GroupCaption;
    bool IsGroupWidth = false; // width fixed by the user
    int GroupWidth = 0;
    TPoint2D LayoutPoint;
    QSize Size{0, 0};
    std::vector<std::unique_ptr<TqmCaptionLayout>> CatpionLayouts;

    // Two default captions, no title, the default title font.
    void SetDefaultValue();
    QSize CalculateSize();
    void Calculate(const TPoint2D& p);
    void SetPageLayoutFont(const TqmPageLayout& page);
    void SetGroupCaptionFont(const TCaptionFont& font) { GroupCaptionFont = font; }
    TqmCaptionLayout* AddCaption();
    TRectangle GetLayoutBounds() const override;
    void SetLayoutBounds(const TRectangle& r) override { Calculate(r.p1); }
};

class TqmImageLayout : public TqmLayout {
public:
    TqmImageLayout();

    int Postion = 0; // reading-order number
    QString ID;      // the dish's product ID
    QImage Image;    // the dish picture, may be empty
    TPolygon2D LayoutRegion;
    TPolygon2D ImageLayoutRegion; // the part of the cell the picture fills
    QList<TCaptionPin> CaptionPins;
    std::unique_ptr<TqmCaptionLayout> CaptionLayout;

    void SetDefaultValue();
    void Calculate(const TPolygon2D& points);
    void CalculatePin();
    // The first pin of that type, else the first pin; nothing without pins.
    const TCaptionPin* GetCaptionPin(TCaptionPinType type) const;
    TCaptionLocationStyle GetCaptionLocationStyle() const
    {
        return CaptionLayout->CaptionLocationStyle;
    }
    void SetCaptionLocationStyle(TCaptionLocationStyle style)
    {
        CaptionLayout->SetCaptionLocationStyle(style);
    }
    TRectangle GetLayoutBounds() const override;
    void SetLayoutBounds(const TRectangle& r) override;

private:
    void placeCaption();
    void placeCaptionAtBottom();
};

using TqmImageLayouts = std::vector<std::unique_ptr<TqmImageLayout>>;
using TqmCaptionGroupLayouts = std::vector<std::unique_ptr<TqmCaptionGroupLayout>>;
// Fills the dish names, prices and pictures of the bound layouts; the groups
// are absent on split pages.
using TBindingDataEvent =
    std::function<void(TqmImageLayouts& images, TqmCaptionGroupLayouts* groups)>;

class TqmPageLayout : public TqmLayout {
public:
    TqmPageLayout();

    TBindingDataEvent OnBindingData;
    TqmRect Bounds;
    TqmImageLayouts ImageLayouts;
    TqmCaptionGroupLayouts CaptionGroupLayouts;
    QImage BGImage;
    QString BGImageID;
    TCaptionFont CaptionFont{0xFF2C2C2C, 12};
    TCaptionFont PriceFont{0xFFD54B00, 13};
    TCaptionFont DescriptionFont{0xFF2C2C2C, 10};
    bool IsDisplayDesc = true;

    TqmImageLayout* CreateImageLayout(const TRectangle& r);
    TqmCaptionGroupLayout* CreateCaptionGroupLayout(const TPoint2D& p);
    // Scales every object to the new page size. A page without width or
    // height has nothing to scale from: only its bounds change.
    virtual void ChangePageBounds(const TqmRect& bounds);
    virtual void Calculate();

protected:
    explicit TqmPageLayout(TLayoutType type);
    // Takes the new bounds; false when the old page had no size to scale from.
    bool takeBounds(const TqmRect& bounds, double& sx, double& sy);
};

// ---- unit routines

// The factors that scale a page of the old bounds to the new ones; false for
// an old page without width or height, which has nothing to scale from.
bool PageScale(const TqmRect& oldBounds, const TqmRect& newBounds, double& sx, double& sy);

// The corners of a rectangle in the order cells are laid out on:
// (x1, y1), (x2, y1), (x2, y2), (x1, y2).
TPolygon2D RectangleCorners(const TRectangle& r);
TRectangle RectToRectangle(const TqmRect& r);
// Width and height of a rectangle each rounded.
QRect RectangleToRectGP(const TRectangle& r);
TRectangle EquatePointRectangle(const TPoint2D& p, double size);
QRectF EquatePointRectF(const TPoint2D& p, double size);
bool IntersectionPointInRectangle(const TSegment2D& line, const TRectangle& r, TPoint2D& p1,
                                  TPoint2D& p2);
// Cuts a polygon by a line, keeping the part that holds its top vertex; false
// and no part when the line meets fewer than two distinct edges.
bool LineSplitPolygon(const TSegment2D& line, const TPolygon2D& polygon, TPolygon2D& part);

// Fonts of the captions: the family every layout names, in pixel sizes.
QFont TabletFont(int pixelSize, bool bold);
// Text measured inside (0, 0, maxWidth, 1000), width and height rounded.
QSize MeasureTextSize(const QString& text, const QFont& font, int maxWidth);

// ---- the screen model: dip of a tablet screen

double CalculateTabletDPI(double inch, int widthPix, int heightPix);
double CalculateTabletDensity(double dpi);
QSize CalculateTabletSizeDip(double inch, int widthPix, int heightPix);
int PixtoDip(int pix, double density);
int DiptoPix(int dip, double density);

// ---- names of the enumerations as stored

QString FromCaptionLocationStyle(TCaptionLocationStyle style);
QString FromCaptionStyle(TqmCaptionStyle style);
// Case-sensitive; any other text gives clsNone.
TCaptionLocationStyle ToCaptionLocationStyle(const QString& name);

// ---- pictures: scaled to cover the area, centred and clipped to it

void DrawImageCropGP(QPainter& painter, const QImage& image, const QRectF& target);
void DrawImagePolygonCropGP(QPainter& painter, const QImage& image, const TPolygon2D& polygon);
QPolygonF Polygon2DToPointFArray(const TPolygon2D& polygon);
