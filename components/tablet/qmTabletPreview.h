#pragma once
// TqmTabletPreview: the control on which the back office designs one page of
// the tablet picture menu and previews it. It shows a simulated tablet screen
// at a chosen size and zoom (the page on the left, the menu's navigation
// panel on the right 150 dip), rulers along its top and left edges, and the
// page, which the user edits with the mouse through the page view of its
// kind (TqmPageView for a free page, TqmSplitPageView for a split page).
//
// Three pictures are drawn ahead and only copied when painting: the canvas
// at the current zoom, the rulers, and, while an object is dragged, the
// overlay that shows the object in motion. The control owns the page and its
// view. Geometry is in dip; device pixels are the viewport's.
#include "qmTabletLayout.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QStringList>
#include <functional>
#include <memory>

class TqmItemView;
class TqmPageView;
class TqmView;

enum class TShowType { stNormal = 0, stDemo, stLock };
enum class TOperatorType { otAddImage = 0, otAddGroupCaption, otAddSplitSegment };
enum class TqmZoomType { ztFitWindowSize, ztAutualSize };
enum class TqmAlignment {
    haHorizLeft = 0,
    haHoriCenter,
    haHoriRight,
    haVeritTop,
    haVeritCenter,
    haVeritBottom,
    haHoriArrange,
    haVeritArrange,
    haSizeSame,
};

// What the simulated navigation panel shows.
struct TqmNavPanelValue {
    QString StoreName = QStringLiteral("美味餐厅");
    QStringList Categorys;
    int SelectedCategoryIndex = 0;
    QImage LogoImage; // a slot for the caller; the panel does not show it
};

class TqmTabletPreview : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kNavPanelWidth = 150;
    static constexpr double kMinZoom = 0.02;
    static constexpr double kMaxZoom = 5;

    // The default screen (1024 x 768 pixels, 7.9 inches) with an empty split
    // page.
    explicit TqmTabletPreview(QWidget* parent = nullptr);
    ~TqmTabletPreview() override;

    // ---- screen and zoom

    // The screen model; leaves the page alone (set it before a page).
    void SetTabletScreen(double screenInch, int screenPixWidth, int screenPixHeight);
    // SetTabletScreen, then the page rescaled to the new page rectangle.
    void ChangeTabletScreen(double screenInch, int screenPixWidth, int screenPixHeight);
    // A zoom outside [0.02, 5] is ignored.
    void SetZoom(double zoom) { SetZoomScale(zoom, true); }
    void SetZoomScale(double zoom, bool redraw);
    void SetFixZoom(TqmZoomType zoomType);
    double Zoom() const { return FZoomScale; }
    // Demo mode (a preview to pan) and lock mode (select, no dragging) or
    // normal design; the margins follow at the next screen change.
    void SetShowType(TShowType showType);
    TShowType ShowType() const { return FShowType; }

    double ScreenInch() const { return FScreenInch; }
    QSize ScreenPixSize() const { return FScreenPixSize; }
    QSize TabletDipSize() const { return FTabletDipSize; }
    double DPI() const { return FDPI; }
    const QRect& TabletBoundsDip() const { return FTabletBoundsDip; }
    const QRect& PageBoundsDip() const { return FPageBoundsDip; }
    const QRect& BoundsDip() const { return FBoundsDip; }
    // X, Y: the scroll offsets; width and height: the zoomed canvas.
    const QRect& ZoomView() const { return FZoomView; }
    int ScrollLengthX() const { return FScrollLengthX; }
    int ScrollLengthY() const { return FScrollLengthY; }
    int RulerBgWidth() const { return FTabletRulerBgWidth; }

    // The ruler's tick step in dip at a pixels per dip: round(5 / a) raised
    // to 5, 10, 50 or 100, the first not below it; above 100 as computed.
    static int RulerStep(double pixelsPerDip);
    // The last tick index k of a ruler over lengthDip: the horizontal ruler
    // draws k = 0 to floor(length / step), the vertical one stops one short.
    static int RulerLastTick(int lengthDip, int step, bool horizontal);

    // ---- the page

    // Takes the page (the control owns it from now on) and makes its view.
    void SetPageLayout(std::unique_ptr<TqmPageLayout> pageLayout, bool isUpdateDraw = true);
    TqmPageLayout* PageLayout() const { return FPageLayout.get(); }
    TqmPageView* PageView() const { return FPageView.get(); }
    void SetOnBindingData(TBindingDataEvent handler);
    // No page; a split page without segments; a free page without both a
    // cell and a caption group.
    bool IsPageLayoutEmpty() const;
    bool IsLayoutChanged() const { return FIsLayoutChanged; }
    void SetIsLayoutChanged(bool value) { FIsLayoutChanged = value; }
    TqmNavPanelValue& NavPanelValue() { return FNavPanelValue; }

    // ---- operations of the page view (nothing on the other kind of page)

    void AddImageOperator();
    void AddCaptionGroupOperator();
    void DeletePageObjectOperator();
    void MultiSelectedAlignment(TqmAlignment alignment);
    void SetCaptionGroup(bool isDisplayCaption, const QString& groupCaption, quint32 fontColor,
                         int fontSize, bool isGroupWidth, int groupWidth, int captionNum);
    void SetCaptionGroupID(const QStringList& captionIDs);
    void AddSegmentOperator(TSplitSegmentType splitSegmentType);
    void DeleteSegmentOperator();
    void SetSelectedSegmentAngle(double angle, bool isAddup);

    // The selected segment of a split page, else -1.
    int GetSelectedSegment() const;
    // The selected cell (or the cell of the selected caption) or group.
    TqmItemView* GetSelectedView() const;
    // The multi-selection of a free page, else empty.
    QList<TqmItemView*> GetMutilSelectedViews() const;

    // ---- drawing

    // Redraws the canvas and the rulers, then repaints.
    void UpdateDraw();
    // The canvas with the page as it is now (the dragged object left out).
    void DrawTabletContent();
    // A fresh overlay on which draw paints in page dip.
    void CreateMemontGraphic(const std::function<void(QPainter&)>& draw);
    void ClearMemontGraphic();
    const QImage& CanvasImage() const { return FBitmapDrawTablet; }
    const QImage& MemontImage() const { return FBitmapMemont; }
    const QImage& HorizRulerImage() const { return FBitmapDrawHorizRuler; }

    // ---- coordinates

    // A viewport point to page dip.
    QPointF DeviceToPage(const QPointF& device) const;
    // A page dip point to the viewport (the inverse, for the caller that
    // wants to point at an object).
    QPointF PageToDevice(const QPointF& page) const;
    // The mouse in device pixels while it is over the screen, else (-1, -1).
    QPoint RulerHotPoint() const { return FRulerHotPoint; }

signals:
    // An add operation ended, with the item added or, a press released
    // where it began, without.
    void OperatorComplete(TOperatorType operatorType);
    void ViewDoubleClick(TqmView* view);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class TqmPageView;
    void updateScrollBars();
    void drawRulerContent();
    void drawRuler(QPainter& painter);
    void drawNavPanel(QPainter& painter);
    void drawFooter(QPainter& painter);
    QPointF pagePoint(const QPointF& device) const;
    // What centres a canvas smaller than the viewport.
    QSize centreOffset() const;
    void routePress(QMouseEvent* event, bool doubleClick);

    int FTabletMarginVertical = 60;
    int FTabletMarginHriz = 60;
    int FTabletRulerWidth = 16;
    int FTabletRulerBgWidth = 32;
    TShowType FShowType = TShowType::stNormal;
    bool FPanning = false;
    QPoint FPanStart;
    double FScreenInch = 0;
    QSize FScreenPixSize;
    QSize FTabletDipSize;
    double FDPI = 0;
    double FScaleDensity = 1;
    double FZoomScale = 1;
    QRect FZoomView;
    QSize FZoomCenterOffset;
    int FScrollLengthX = 0;
    int FScrollLengthY = 0;
    QRect FBoundsDip;
    QRect FTabletBoundsDip;
    QRect FPageBoundsDip;
    QImage FBitmapDrawTablet;
    QImage FBitmapMemont;
    QImage FBitmapDrawHorizRuler;
    QImage FBitmapDrawVeritRuler;
    QPoint FRulerHotPoint{-1, -1};
    bool FIsLayoutChanged = false;
    bool m_syncingBars = false;
    TqmNavPanelValue FNavPanelValue;
    TBindingDataEvent FOnBindingData;
    std::unique_ptr<TqmPageLayout> FPageLayout;
    std::unique_ptr<TqmPageView> FPageView;
};
