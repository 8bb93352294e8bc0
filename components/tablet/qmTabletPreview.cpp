/*
 * Shows one page of the picture menu as it would look on a chosen tablet screen, with zoom,
 * scrolling, rulers and mouse editing. Three coordinate systems meet here: page dip, canvas dip
 * (the tablet plus its margins) and viewport pixels. UpdateDraw renders canvas and rulers into
 * images at the current zoom, and paintEvent copies these to the viewport at the scroll offset
 * held in FZoomView. Mouse positions travel the other way through pagePoint to the page view,
 * which does the editing. The screen has to be set before a page, because a page takes its bounds
 * from it.
 */
#include "qmTabletPreview.h"

#include "qmPageView.h"
#include "qmSplitPageLayout.h"
#include "qmSplitPageView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

namespace {

constexpr QRgb kCanvasColor = 0xFFACACAC;
const QString kFontFamily = QStringLiteral("宋体");

QFont pointFont(double points, bool bold = false)
{
    QFont font(kFontFamily);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// The size is raised to at least 1x1 because an image without width or height is null and a
// painter cannot open on it. The fill is needed too, since a new QImage holds uninitialised
// pixels.
QImage newBitmap(const QSize& size)
{
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Render hints belong to one painter, so each newly opened bitmap painter has to be passed through
// here.
void setQuality(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// A box with a shadow offset by (2, 2), filled or not, and its centred text.
void shadowBox(QPainter& p, const QRectF& box, QRgb fill, const QString& text, const QFont& font,
               QRgb textColor, QRgb shadow)
{
    // A fill of 0 means no box; the text itself then throws the shadow.
    if (fill) {
        p.fillRect(box.translated(2, 2), QColor::fromRgba(shadow));
        p.fillRect(box, QColor::fromRgba(fill));
    } else {
        p.setPen(QColor::fromRgba(shadow));
        p.setFont(font);
        p.drawText(box.translated(2, 2), Qt::AlignCenter, text);
    }
    p.setPen(QColor::fromRgba(textColor));
    p.setFont(font);
    p.drawText(box, Qt::AlignCenter, text);
}

} // namespace

TqmTabletPreview::TqmTabletPreview(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("qmTabletPreview"));
    // Qt no longer clears the viewport before painting, so paintEvent has to cover the whole area
    // itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves must arrive with no button held as well, so that the ruler marks can follow the mouse.
    viewport()->setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    // The default screen and an empty split page.
    SetTabletScreen(7.9, 1024, 768);
    // Comes after the screen is set, because SetPageLayout copies FPageBoundsDip into the page.
    SetPageLayout(std::make_unique<TqmSplitPageLayout>(), true);
}

TqmTabletPreview::~TqmTabletPreview()
{
    // The view refers to the page; it goes first.
    FPageView.reset();
    FPageLayout.reset();
}

// ---- screen and zoom

void TqmTabletPreview::SetTabletScreen(double screenInch, int screenPixWidth, int screenPixHeight)
{
    // Derives every rectangle from the dip size of the screen. FTabletBoundsDip is the tablet on
    // the canvas, FBoundsDip the canvas with a margin on both sides, and FPageBoundsDip the page
    // in its own coordinates, starting at (0, 0).
    FScreenInch = screenInch;
    FScreenPixSize = QSize(screenPixWidth, screenPixHeight);
    FDPI = CalculateTabletDPI(screenInch, screenPixWidth, screenPixHeight);
    FScaleDensity = CalculateTabletDensity(FDPI);
    FTabletDipSize = CalculateTabletSizeDip(screenInch, screenPixWidth, screenPixHeight);
    const int w = FTabletDipSize.width();
    const int h = FTabletDipSize.height();
    FTabletBoundsDip = QRect(FTabletMarginHriz, FTabletMarginVertical, w, h);
    // The navigation panel takes the right side of the tablet, so the page is narrower than the
    // screen by its width.
    FPageBoundsDip = QRect(0, 0, w - kNavPanelWidth, h);
    FBoundsDip = QRect(0, 0, w + 2 * FTabletMarginHriz, h + 2 * FTabletMarginVertical);
    // FZoomView holds the scroll offset as its position and the zoomed canvas as its size. Here it
    // starts at zoom 1 with no offset; SetZoomScale puts the scaled size in.
    FZoomView = FBoundsDip;
}

void TqmTabletPreview::ChangeTabletScreen(double screenInch, int screenPixWidth,
                                          int screenPixHeight)
{
    SetTabletScreen(screenInch, screenPixWidth, screenPixHeight);
    if (FPageLayout) {
        // Unlike SetPageLayout, which overwrites the bounds, this scales the objects on the page
        // to the new size. QRect::right() is left + width - 1, while TqmRect wants left + width,
        // hence the + 1.
        FPageLayout->ChangePageBounds({FPageBoundsDip.left(), FPageBoundsDip.top(),
                                       FPageBoundsDip.right() + 1, FPageBoundsDip.bottom() + 1});
        FPageView->CalculateLayout(FPageLayout.get());
    }
    FIsLayoutChanged = true;
}

void TqmTabletPreview::SetZoomScale(double zoom, bool redraw)
{
    // A zoom outside the limits is ignored, not clamped, so the old zoom stays in force.
    if (zoom < kMinZoom || zoom > kMaxZoom)
        return;
    const double old = FZoomScale;
    FZoomScale = zoom;
    FZoomView.setWidth(qRound(FBoundsDip.width() * zoom));
    FZoomView.setHeight(qRound(FBoundsDip.height() * zoom));
    const QSize client = viewport()->size();
    // The offset grows with the zoom so that the same canvas point stays at the view's left edge:
    // offset 100 at zoom 1 becomes 200 at zoom 2. A canvas narrower than the viewport goes back to
    // 0 and is centred when painted.
    const int x = client.width() < FZoomView.width() ? qRound(FZoomView.x() * zoom / old) : 0;
    const int y = client.height() < FZoomView.height() ? qRound(FZoomView.y() * zoom / old) : 0;
    FZoomView.moveTo(x, y);
    // The scroll range beyond the viewport, with two ruler widths added to the canvas: a zoomed
    // width of 1000, a ruler of 32 and a viewport of 800 give 264. The result is negative when
    // everything fits, so its users clamp it at 0.
    FScrollLengthX = FZoomView.width() + 2 * FTabletRulerBgWidth - client.width();
    FScrollLengthY = FZoomView.height() + 2 * FTabletRulerBgWidth - client.height();
    updateScrollBars();
    // Without redraw the bitmaps keep their old content, which is enough when the zoom itself has
    // not changed, as in resizeEvent.
    if (redraw)
        UpdateDraw();
}

void TqmTabletPreview::SetFixZoom(TqmZoomType zoomType)
{
    if (zoomType == TqmZoomType::ztAutualSize) {
        SetZoomScale(1, true);
        return;
    }
    const QSize client = viewport()->size();
    // The smaller ratio makes both directions fit. With a 932x632 viewport, a ruler of 32 and a
    // 1000x800 canvas the ratios are 0.75 for the height and 0.9 for the width, so 0.75 is used. A
    // result outside the zoom limits leaves the zoom as it was.
    SetZoomScale(qMin(double(client.height() - FTabletRulerBgWidth) / FBoundsDip.height(),
                      double(client.width() - FTabletRulerBgWidth) / FBoundsDip.width()),
                 true);
}

void TqmTabletPreview::SetShowType(TShowType showType)
{
    // SetPageLayout calls this again for each new page, because freshly created image views have
    // to be told whether they are in demo mode.
    FShowType = showType;
    const bool demo = showType == TShowType::stDemo;
    FTabletMarginVertical = demo ? 10 : 60;
    FTabletMarginHriz = demo ? 10 : 60;
    FTabletRulerWidth = demo ? 2 : 16;
    FTabletRulerBgWidth = demo ? 2 : 32;
    viewport()->setCursor(demo ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (FPageView)
        for (const auto& view : FPageView->ImageViews())
            view->IsDemo = demo;
}

int TqmTabletPreview::RulerStep(double pixelsPerDip)
{
    // The number of dip that covers about 5 pixels, raised to the next round step so that ticks do
    // not run together. At 0.25 pixels per dip this is 20, which gives a step of 50. The smallest
    // result is 5, so callers can divide by it.
    const int step = qRound(5 / pixelsPerDip);
    for (int raised : {5, 10, 50, 100})
        if (step <= raised)
            return raised;
    return step;
}

int TqmTabletPreview::RulerLastTick(int lengthDip, int step, bool horizontal)
{
    // The last tick is the last whole step on the horizontal ruler and one step less on the
    // vertical one: for 768 dip and a step of 5 they are 153 and 152. A vertical length below one
    // step gives -1, and the drawing loop then draws nothing.
    const int n = lengthDip / step;
    return horizontal ? n : n - 1;
}

void TqmTabletPreview::updateScrollBars()
{
    // Setting ranges and values makes Qt call scrollContentsBy. Without this flag, setting the
    // vertical bar would copy the still outdated horizontal value back into FZoomView.
    m_syncingBars = true;
    const QSize client = viewport()->size();
    // Demo mode hides both bars and pans by dragging. The ranges below are set in any case, so the
    // wheel still works there through the hidden vertical bar.
    const bool demo = FShowType == TShowType::stDemo;
    const bool vertical = !demo && client.height() - FTabletRulerBgWidth < FZoomView.height();
    const bool horizontal = !demo && client.width() - FTabletRulerBgWidth < FZoomView.width();
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setRange(0, qMax(0, FScrollLengthY));
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(30);
    verticalScrollBar()->setValue(FZoomView.y());
    horizontalScrollBar()->setRange(0, qMax(0, FScrollLengthX));
    horizontalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setPageStep(30);
    horizontalScrollBar()->setValue(FZoomView.x());
    m_syncingBars = false;
}

void TqmTabletPreview::scrollContentsBy(int, int)
{
    if (m_syncingBars)
        return;
    // The pixel deltas Qt passes are ignored and the offset is read from the bars, which keeps the
    // two in step. The bitmaps hold the whole canvas, so a repaint is enough.
    FZoomView.moveTo(qBound(0, horizontalScrollBar()->value(), qMax(0, FScrollLengthX)),
                     qBound(0, verticalScrollBar()->value(), qMax(0, FScrollLengthY)));
    viewport()->update();
}

void TqmTabletPreview::wheelEvent(QWheelEvent* event)
{
    // One wheel event moves one page step, 30 pixels as set in updateScrollBars, however large its
    // delta is.
    verticalScrollBar()->triggerAction(event->angleDelta().y() > 0
                                           ? QAbstractSlider::SliderPageStepSub
                                           : QAbstractSlider::SliderPageStepAdd);
    event->accept();
}

void TqmTabletPreview::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (FPageView && FPageLayout)
        FPageView->CalculateLayout(FPageLayout.get());
    // The zoom stays the same, so this only refits the offset, the scroll ranges and the bars to
    // the new viewport size.
    SetZoomScale(FZoomScale, false);
    viewport()->update();
}

// ---- the page

void TqmTabletPreview::SetPageLayout(std::unique_ptr<TqmPageLayout> pageLayout, bool isUpdateDraw)
{
    // Takes ownership of the page. The old view has to go before the page it refers to is
    // replaced.
    FPageView.reset();
    FPageLayout = std::move(pageLayout);
    // A null page leaves the preview without page and view; the other methods test for this.
    if (!FPageLayout)
        return;
    if (FPageLayout->LayoutType() == TLayoutType::ltSplitPage)
        FPageView = std::make_unique<TqmSplitPageView>(this);
    else
        FPageView = std::make_unique<TqmPageView>(this);
    // Has to be set before CalculateLayout, so that names, prices and pictures can be filled in
    // during the first layout pass.
    FPageLayout->OnBindingData = FOnBindingData;
    // The page simply takes the size of the current screen; nothing on it is scaled.
    FPageLayout->Bounds = {FPageBoundsDip.left(), FPageBoundsDip.top(),
                           FPageBoundsDip.left() + FPageBoundsDip.width(),
                           FPageBoundsDip.top() + FPageBoundsDip.height()};
    FPageView->CalculateLayout(FPageLayout.get());
    SetShowType(FShowType);
    SetZoomScale(FZoomScale, isUpdateDraw);
    // A page just set counts as unchanged until an edit or a change of screen marks it.
    FIsLayoutChanged = false;
}

void TqmTabletPreview::SetOnBindingData(TBindingDataEvent handler)
{
    // Kept here as well as in the current page, so that pages set later receive it too. No new
    // layout pass is started.
    FOnBindingData = std::move(handler);
    if (FPageLayout)
        FPageLayout->OnBindingData = FOnBindingData;
}

bool TqmTabletPreview::IsPageLayoutEmpty() const
{
    if (!FPageLayout)
        return true;
    // A split page is judged by its cuts: without segments nothing has been designed on it yet.
    if (auto* split = dynamic_cast<TqmSplitPageLayout*>(FPageLayout.get()))
        return split->SplitSegments.isEmpty();
    return FPageLayout->ImageLayouts.empty() || FPageLayout->CaptionGroupLayouts.empty();
}

// ---- operations of the page view

void TqmTabletPreview::AddImageOperator()
{
    // Only a free page has movable pictures and caption groups, so this and the next operations do
    // nothing on a split page or without a page.
    if (FPageView && FPageView->ViewType() == TViewType::vtPage)
        FPageView->AddImageOperator();
}

void TqmTabletPreview::AddCaptionGroupOperator()
{
    if (FPageView && FPageView->ViewType() == TViewType::vtPage)
        FPageView->AddCaptionGroupOperator();
}

void TqmTabletPreview::DeletePageObjectOperator()
{
    if (FPageView && FPageView->ViewType() == TViewType::vtPage)
        FPageView->DeleteOperator();
}

void TqmTabletPreview::MultiSelectedAlignment(TqmAlignment alignment)
{
    if (FPageView && FPageView->ViewType() == TViewType::vtPage)
        FPageView->MultiSelectedAlignment(alignment);
}

void TqmTabletPreview::SetCaptionGroup(bool isDisplayCaption, const QString& groupCaption,
                                       quint32 fontColor, int fontSize, bool isGroupWidth,
                                       int groupWidth, int captionNum)
{
    // The values go to the selected caption group, so without exactly that selection the call
    // returns and the page is not marked as changed.
    if (!FPageView || FPageView->ViewType() != TViewType::vtPage ||
        FPageView->HandleValue().State != TqmPageView::hspSelectedCaptionGroup)
        return;
    FPageView->SetCaptionGroup(isDisplayCaption, groupCaption, fontColor, fontSize, isGroupWidth,
                               groupWidth, captionNum);
    // The page's typesetting window saves only a page marked changed.
    FIsLayoutChanged = true;
}

void TqmTabletPreview::SetCaptionGroupID(const QStringList& captionIDs)
{
    if (!FPageView || FPageView->ViewType() != TViewType::vtPage ||
        FPageView->HandleValue().State != TqmPageView::hspSelectedCaptionGroup)
        return;
    FPageView->SetCaptionGroupID(captionIDs);
    FIsLayoutChanged = true;
}

void TqmTabletPreview::AddSegmentOperator(TSplitSegmentType splitSegmentType)
{
    // The cast gives null both for a free page and for no page at all, so no separate test is
    // needed. The other segment operations rely on this too.
    if (auto* split = dynamic_cast<TqmSplitPageView*>(FPageView.get()))
        split->AddSegmentOperator(splitSegmentType);
}

void TqmTabletPreview::DeleteSegmentOperator()
{
    if (auto* split = dynamic_cast<TqmSplitPageView*>(FPageView.get()))
        split->DeleteSegmentOperator();
}

void TqmTabletPreview::SetSelectedSegmentAngle(double angle, bool isAddup)
{
    if (auto* split = dynamic_cast<TqmSplitPageView*>(FPageView.get()))
        split->SetSelectedSegmentAngle(angle, isAddup);
}

int TqmTabletPreview::GetSelectedSegment() const
{
    // -1 stands for no selected segment when there is no page view.
    return FPageView ? FPageView->SelectedSegment() : -1;
}

TqmItemView* TqmTabletPreview::GetSelectedView() const
{
    return FPageView ? FPageView->SelectedView() : nullptr;
}

QList<TqmItemView*> TqmTabletPreview::GetMutilSelectedViews() const
{
    if (!FPageView || FPageView->ViewType() != TViewType::vtPage ||
        FPageView->HandleValue().State != TqmPageView::hspMultiSelected)
        return {};
    return FPageView->HandleValue().MultiViews;
}

// ---- drawing

void TqmTabletPreview::UpdateDraw()
{
    // Renders into the bitmaps first and then asks for a repaint. Changes to the page become
    // visible only after this, since paintEvent does not draw the page itself.
    DrawTabletContent();
    if (FShowType != TShowType::stDemo)
        drawRulerContent();
    viewport()->update();
}

void TqmTabletPreview::DrawTabletContent()
{
    const QSize size(qRound(FBoundsDip.width() * FZoomScale),
                     qRound(FBoundsDip.height() * FZoomScale));
    FBitmapDrawTablet = newBitmap(size);
    FBitmapDrawTablet.fill(QColor::fromRgba(kCanvasColor));
    QPainter p(&FBitmapDrawTablet);
    setQuality(p);
    // From here on drawing is in canvas dip and the painter does the zooming, so text and lines
    // are rendered sharply at the zoomed size.
    p.scale(FZoomScale, FZoomScale);
    p.setPen(QPen(QColor::fromRgba(0xFF6C6C6C), 1));
    // The frame lies one dip outside the tablet, so that the panel and the page do not paint over
    // it.
    p.drawRect(FTabletBoundsDip.adjusted(-1, -1, 1, 1));
    p.save();
    p.translate(FTabletBoundsDip.x() + FTabletBoundsDip.width() - kNavPanelWidth,
                FTabletBoundsDip.y());
    drawNavPanel(p);
    p.restore();
    p.save();
    // Moves the origin to the tablet's top-left corner, which is the page's (0, 0). The saved
    // state keeps this shift from adding to that of the panel.
    p.translate(FTabletBoundsDip.x(), FTabletBoundsDip.y());
    if (FPageView)
        FPageView->Draw(p);
    p.restore();
    // The footer is placed in bitmap pixels, so its text keeps the same size at any zoom.
    p.resetTransform();
    drawFooter(p);
}

void TqmTabletPreview::drawNavPanel(QPainter& p)
{
    // Expects the origin at the panel's top-left corner, in dip.
    const int height = FTabletBoundsDip.height();
    p.fillRect(QRectF(0, 0, kNavPanelWidth, height), QColor::fromRgba(0xFF595959));
    shadowBox(p, QRectF(0, 30, kNavPanelWidth, 30), 0, FNavPanelValue.StoreName, pointFont(15),
              0xFFFBFAC5, 0xFF3C3C3C);
    shadowBox(p, QRectF(25, 80, 100, 30), 0xFF18A1E1, QStringLiteral("首页"), pointFont(11, true),
              0xFFFFFFFF, 0xFF4C4C4C);
    int y = 160;
    for (int i = 0; i < FNavPanelValue.Categorys.size(); ++i, y += 30) {
        // Stops the list where the button at the bottom begins. For a height of 768 the limit is
        // 688, so the category with index 17, at y = 670, is the last one drawn.
        if (y > height - 80)
            break;
        const QRgb color = i == FNavPanelValue.SelectedCategoryIndex ? 0xFFF09965 : 0xFFFFFFFF;
        shadowBox(p, QRectF(25, y, 100, 20), 0, FNavPanelValue.Categorys.at(i), pointFont(11, true),
                  color, 0xFF3C3C3C);
    }
    shadowBox(p, QRectF(35, height - 80, 80, 30), 0xFFFF6C00, QStringLiteral("已点菜品"),
              pointFont(11, true), 0xFFFFFFFF, 0xFF3C3C3C);
}

void TqmTabletPreview::drawFooter(QPainter& p)
{
    if (FShowType == TShowType::stDemo)
        return;
    // The last 30 dip of the canvas, which lie within the 60 dip margin below the tablet. Demo
    // mode has only 10 dip there and shows no footer.
    const int top = qRound((FBoundsDip.height() - 30) * FZoomScale);
    p.setPen(QColor::fromRgba(0xFFDCDCDC));
    p.setFont(pointFont(10));
    p.drawText(QRect(0, top, FBitmapDrawTablet.width(), qRound(30 * FZoomScale)), Qt::AlignCenter,
               QStringLiteral("平板菜谱页面设计：所见尺寸为平板上的逻辑尺寸(dip)"));
}

void TqmTabletPreview::CreateMemontGraphic(const std::function<void(QPainter&)>& draw)
{
    // A transparent overlay with the size, zoom and origin of the tablet bitmap, so that the
    // callback can draw in page coordinates and paintEvent can lay it exactly on top. It replaces
    // the previous overlay and does not ask for a repaint.
    FBitmapMemont = newBitmap(FBitmapDrawTablet.size());
    QPainter p(&FBitmapMemont);
    setQuality(p);
    p.scale(FZoomScale, FZoomScale);
    p.translate(FTabletBoundsDip.x(), FTabletBoundsDip.y());
    draw(p);
}

void TqmTabletPreview::ClearMemontGraphic()
{
    // A null image tells paintEvent that there is no overlay.
    FBitmapMemont = QImage();
}

void TqmTabletPreview::drawRulerContent()
{
    const int bg = FTabletRulerBgWidth;
    const int rw = FTabletRulerWidth;
    const QColor text = QColor::fromRgba(0xFF3C3C3C);
    const QFont label = pointFont(8);

    // Horizontal.
    FBitmapDrawHorizRuler = newBitmap(QSize(qRound(FBoundsDip.width() * FZoomScale), bg));
    {
        QPainter p(&FBitmapDrawHorizRuler);
        setQuality(p);
        // The strip starts 8 pixels from the edge. With a ruler of 16 in a band of 32 this leaves
        // 8 pixels behind it for the page width and the mouse position.
        const QRect strip(qRound(FTabletBoundsDip.x() * FZoomScale), 8,
                          qRound(FTabletBoundsDip.width() * FZoomScale), rw);
        p.fillRect(strip, Qt::white);
        p.setPen(QColor::fromRgba(kCanvasColor));
        p.drawRect(strip);
        // Pixels per dip are taken from the rounded strip, not from the zoom, so the ticks end
        // where the strip ends.
        const double a = double(strip.width()) / FTabletDipSize.width();
        const int step = RulerStep(a);
        const int last = RulerLastTick(FTabletDipSize.width(), step, true);
        p.setFont(label);
        for (int k = 0; k <= last; ++k) {
            // Each position is computed from the start of the strip, so rounding errors do not add
            // up along the ruler.
            const int x = strip.left() + qRound(k * step * a);
            // Every tenth tick is long and labelled: with a step of 5 the labels read 0, 50, 100
            // and so on.
            const bool major = k % 10 == 0;
            p.setPen(text);
            p.drawLine(x, major ? strip.top() : strip.top() + 12, x, strip.bottom());
            if (major)
                p.drawText(x + 2, strip.top() + 9, QString::number(k * step));
        }
        // Marks where the page ends and the navigation panel begins; the number under it is the
        // page width in dip.
        const int edge = strip.right() - qRound(kNavPanelWidth * a);
        p.setPen(QColor::fromRgba(0xFF5C5C5C));
        p.drawLine(edge, strip.top() + 6, edge, strip.bottom());
        p.setFont(pointFont(7));
        p.drawText(QRect(edge - 30, strip.bottom() + 1, 60, bg - strip.bottom() - 1),
                   Qt::AlignHCenter | Qt::AlignTop,
                   QString::number(FTabletDipSize.width() - kNavPanelWidth));
    }
    // Vertical.
    FBitmapDrawVeritRuler = newBitmap(QSize(bg, qRound(FBoundsDip.height() * FZoomScale)));
    {
        QPainter p(&FBitmapDrawVeritRuler);
        setQuality(p);
        const QRect strip(8, qRound(FTabletBoundsDip.y() * FZoomScale), rw,
                          qRound(FTabletBoundsDip.height() * FZoomScale));
        p.fillRect(strip, Qt::white);
        p.setPen(QColor::fromRgba(kCanvasColor));
        p.drawRect(strip);
        const double a = double(strip.height()) / FTabletDipSize.height();
        const int step = RulerStep(a);
        const int last = RulerLastTick(FTabletDipSize.height(), step, false);
        p.setFont(label);
        for (int k = 0; k <= last; ++k) {
            const int y = strip.top() + qRound(k * step * a);
            const bool major = k % 10 == 0;
            p.setPen(text);
            p.drawLine(major ? strip.left() : strip.left() + 12, y, strip.right(), y);
            if (major) {
                p.save();
                // Moves to the tick first and then turns, so that the label runs downwards along
                // the ruler.
                p.translate(strip.left() + 9, y + 2);
                p.rotate(90);
                p.drawText(0, 0, QString::number(k * step));
                p.restore();
            }
        }
    }
}

void TqmTabletPreview::drawRuler(QPainter& p)
{
    const int bg = FTabletRulerBgWidth;
    const QSize client = viewport()->size();
    const QColor band = QColor::fromRgba(0xFF9C9C9C);
    p.fillRect(QRect(0, 0, client.width(), bg), band);
    p.fillRect(QRect(0, 0, bg, client.height()), band);
    p.setPen(QColor::fromRgba(0xFF969696));
    p.drawLine(0, bg - 1, client.width(), bg - 1);
    p.drawLine(bg - 1, 0, bg - 1, client.height());
    // The same origin as that of the tablet bitmap in paintEvent, which must have refreshed
    // FZoomCenterOffset before. Each ruler scrolls only along its own axis.
    const int x0 = bg + FZoomCenterOffset.width() - FZoomView.x();
    const int y0 = bg + FZoomCenterOffset.height() - FZoomView.y();
    p.drawImage(x0, 0, FBitmapDrawHorizRuler);
    p.drawImage(0, y0, FBitmapDrawVeritRuler);
    // Covers the corner again, because scrolled rulers may have been drawn into it.
    p.fillRect(QRect(0, 0, bg, bg), band);
    p.setPen(QColor::fromRgba(0xFF7C7C7C));
    p.drawRect(QRect(0, 0, client.width() - 1, client.height() - 1));
    p.setPen(QColor::fromRgba(0xFFEFEFEF));
    p.setFont(pointFont(9));
    p.drawText(QRect(5, 8, 80, FTabletRulerWidth), Qt::AlignVCenter,
               QString::number(qRound(FDPI)) + QStringLiteral("DPI"));
    const int rulerEnd =
        x0 + qRound((FTabletBoundsDip.x() + FTabletBoundsDip.width()) * FZoomScale);
    p.drawText(QRect(rulerEnd + 8, 8, 400, FTabletRulerWidth), Qt::AlignVCenter,
               QStringLiteral("%1x%2dip(安卓逻辑尺寸)")
                   .arg(FTabletDipSize.width())
                   .arg(FTabletDipSize.height()));
    // (-1, -1) means that the mouse is not over the tablet, so no position is marked.
    if (FRulerHotPoint == QPoint(-1, -1))
        return;
    const QPointF page = pagePoint(FRulerHotPoint);
    p.setPen(QPen(QColor::fromRgba(0xFFC64A13), 1, Qt::DotLine));
    p.drawLine(FRulerHotPoint.x(), 8, FRulerHotPoint.x(), 8 + FTabletRulerWidth);
    p.drawLine(8, FRulerHotPoint.y(), 8 + FTabletRulerWidth, FRulerHotPoint.y());
    p.setPen(QColor::fromRgba(0xFFEFEFEF));
    p.drawText(
        QRect(FRulerHotPoint.x() - 50, 8 + FTabletRulerWidth, 100, bg - 8 - FTabletRulerWidth),
        Qt::AlignCenter, QString::number(qRound(page.x())));
    p.save();
    p.translate(8 + FTabletRulerWidth, FRulerHotPoint.y() - 50);
    // After the turn, x runs down and y runs left. The rectangle therefore needs a negative y to
    // land in the band right of the ruler, and its length of 100 is centred on the mouse by the
    // shift of 50.
    p.rotate(90);
    p.drawText(QRect(0, -(bg - 8 - FTabletRulerWidth), 100, bg - 8 - FTabletRulerWidth),
               Qt::AlignCenter, QString::number(qRound(page.y())));
    p.restore();
}

void TqmTabletPreview::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const QSize client = viewport()->size();
    const int bg = FTabletRulerBgWidth;
    p.fillRect(QRect(QPoint(0, 0), client), QColor::fromRgba(kCanvasColor));
    // Refreshed before anything is placed, since drawRuler uses it as well.
    FZoomCenterOffset = centreOffset();
    const QPoint at(bg + FZoomCenterOffset.width() - FZoomView.x(),
                    bg + FZoomCenterOffset.height() - FZoomView.y());
    // Painting order matters: the overlay lies on the tablet, and the rulers come last to hide
    // whatever has scrolled beneath them.
    p.drawImage(at, FBitmapDrawTablet);
    if (!FBitmapMemont.isNull())
        p.drawImage(at, FBitmapMemont);
    if (FShowType != TShowType::stDemo)
        drawRuler(p);
}

// ---- coordinates and the mouse

QPointF TqmTabletPreview::DeviceToPage(const QPointF& device) const
{
    return pagePoint(device);
}

QSize TqmTabletPreview::centreOffset() const
{
    const int bg = FTabletRulerBgWidth;
    const QSize client = viewport()->size();
    // Half of the free space beside the ruler, or 0 in a direction where the canvas does not fit:
    // a viewport of 1032 with a ruler of 32 and a canvas of 800 gives 100.
    return {
        FZoomView.width() < client.width() - bg ? (client.width() - bg - FZoomView.width()) / 2 : 0,
        FZoomView.height() < client.height() - bg ? (client.height() - bg - FZoomView.height()) / 2
                                                  : 0};
}

QPointF TqmTabletPreview::pagePoint(const QPointF& device) const
{
    const int bg = FTabletRulerBgWidth;
    // The centring offset as the next paint will compute it.
    const QSize c = centreOffset();
    // Undoes scroll, ruler and centring in pixels, then the zoom, then the margin in dip. At zoom
    // 2 with ruler 32, margin 60 and no offsets, device x 352 becomes 320 / 2 - 60 = 100.
    return {(FZoomView.x() + device.x() - bg - c.width()) / FZoomScale - FTabletMarginHriz,
            (FZoomView.y() + device.y() - bg - c.height()) / FZoomScale - FTabletMarginVertical};
}

QPointF TqmTabletPreview::PageToDevice(const QPointF& page) const
{
    const int bg = FTabletRulerBgWidth;
    const QSize c = centreOffset();
    // The exact inverse of pagePoint, so the two have to be changed together: page x 100 gives
    // (100 + 60) * 2 + 32 = 352 with the same values.
    return {(page.x() + FTabletMarginHriz) * FZoomScale - FZoomView.x() + bg + c.width(),
            (page.y() + FTabletMarginVertical) * FZoomScale - FZoomView.y() + bg + c.height()};
}

namespace {

TPoint2D rounded(const QPointF& p)
{
    // The page view receives mouse positions in whole dip, whatever the zoom.
    return {double(qRound(p.x())), double(qRound(p.y()))};
}

} // namespace

void TqmTabletPreview::routePress(QMouseEvent* event, bool doubleClick)
{
    // In demo mode a press starts panning and is not passed on to the page.
    if (FShowType == TShowType::stDemo) {
        FPanning = true;
        FPanStart = event->position().toPoint();
        return;
    }
    viewport()->update();
    if (FPageView)
        FPageView->DoMouseDown(event->modifiers(), doubleClick,
                               rounded(pagePoint(event->position())));
}

void TqmTabletPreview::mousePressEvent(QMouseEvent* event)
{
    routePress(event, false);
}

void TqmTabletPreview::mouseDoubleClickEvent(QMouseEvent* event)
{
    routePress(event, true);
}

void TqmTabletPreview::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint device = event->position().toPoint();
    if (FShowType == TShowType::stDemo) {
        if (!FPanning)
            return;
        // Moving the mouse right shows more of the left side.
        const QPoint d = device - FPanStart;
        // Dragging 15 pixels to the right lowers an offset of 40 to 25. The start point is renewed
        // after each move, so only the latest distance is applied.
        FZoomView.moveTo(qBound(0, FZoomView.x() - d.x(), qMax(0, FScrollLengthX)),
                         qBound(0, FZoomView.y() - d.y(), qMax(0, FScrollLengthY)));
        FPanStart = device;
        viewport()->update();
        return;
    }
    // A locked page gets no mouse moves, and the ruler marks do not follow the mouse either.
    if (FShowType == TShowType::stLock)
        return;
    if (FPageView)
        FPageView->DoMouseMove(event->modifiers(), rounded(pagePoint(event->position())));
    const QPointF page = pagePoint(device);
    // FTabletBoundsDip is in canvas coordinates, so the margins are added back. The navigation
    // panel belongs to the tablet, so the marks show over it too.
    const QPointF canvas(page.x() + FTabletMarginHriz, page.y() + FTabletMarginVertical);
    FRulerHotPoint = QRectF(FTabletBoundsDip).contains(canvas) ? device : QPoint(-1, -1);
    viewport()->update();
}

void TqmTabletPreview::mouseReleaseEvent(QMouseEvent* event)
{
    if (FShowType == TShowType::stDemo) {
        FPanning = false;
        return;
    }
    // The marks disappear on release and come back with the next move over the tablet.
    FRulerHotPoint = QPoint(-1, -1);
    viewport()->update();
    if (FPageView)
        FPageView->DoMouseUp(event->modifiers(), rounded(pagePoint(event->position())));
}
