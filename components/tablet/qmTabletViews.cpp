/*
 * Paints picture cells, captions and caption groups in page dip, reading texts, fonts, colours and
 * regions from the layout object each view is bound to. CalculateLayout binds a view and passes
 * the inner layouts down to the views it holds: a cell to its one caption view, a group to a list
 * kept as long as its captions. Draw then follows the same tree, the owner painting its own parts
 * before its captions. Bindings are plain pointers, so CalculateLayout has to run again before the
 * next Draw once layout objects are replaced.
 */
#include "qmTabletViews.h"

#include "TouchImages.h"

#include <QPainterPath>
#include <algorithm>

namespace {

// Goes through fromRgba because the QColor constructor taking a QRgb ignores the alpha byte:
// 0x3EFFFFFF would turn from a faint veil (62 of 255) into solid white.
QColor argb(quint32 c)
{
    return QColor::fromRgba(c);
}

// Leaves its font and pen set on the painter, so callers wrap it in save and restore. The font
// comes from TabletFont, as in the measuring calls, so measured widths match the drawn text.
void drawText(QPainter& painter, const QRectF& box, int flags, const QString& text,
              const TCaptionFont& font, bool bold)
{
    painter.setFont(TabletFont(font.Size, bold));
    painter.setPen(argb(font.Color));
    painter.drawText(box, flags, text);
}

} // namespace

// ---------------------------------------------------------------------------
// TqmCaptionView

void TqmCaptionView::Draw(QPainter& painter, bool isDrawTransparentBkg)
{
    TqmCaptionLayout* caption = GetLayout();
    if (StopDraw || !caption)
        return;
    const QRectF b = caption->BoxRect();
    painter.save();
    // The veil is shifted 2 dip up and left of the text, the same shift as the selection frame
    // below.
    if (isDrawTransparentBkg)
        painter.fillRect(b.translated(-2, -2), argb(0x3EFFFFFF));

    // One price is shown, the first; an empty list gets a default-built unit, since first() needs
    // a non-empty list.
    const TqmCaptionValue& value = caption->CaptionValue;
    const TqmCaptionValue::TPriceUnit unit =
        value.PriceUnits.isEmpty() ? TqmCaptionValue::TPriceUnit() : value.PriceUnits.first();
    // Measured with the caption's font, not the price's, because the unit name is drawn in that
    // font.
    const QSize unitSize =
        MeasureTextSize(unit.UnitName, TabletFont(caption->CaptionFont.Size, true), 2000);
    const QSize priceSize =
        MeasureTextSize(unit.Price, TabletFont(caption->PriceFont.Size, true), 2000);

    // Vertical style puts the price at the bottom left and the unit name 4 dip after it: a price
    // 30 wide puts the unit at left + 34.
    if (caption->CaptionStyle == TqmCaptionStyle::tcltVertical) {
        drawText(painter, b, Qt::AlignLeft | Qt::AlignTop, value.Caption, caption->CaptionFont,
                 true);
        drawText(painter, b, Qt::AlignLeft | Qt::AlignBottom, unit.Price, caption->PriceFont, true);
        drawText(painter, b.adjusted(priceSize.width() + 4, 0, 0, 0),
                 Qt::AlignLeft | Qt::AlignBottom, unit.UnitName, caption->CaptionFont, true);
    } else {
        drawText(painter, b, Qt::AlignLeft | Qt::AlignTop, value.Caption, caption->CaptionFont,
                 true);
        drawText(painter, b, Qt::AlignRight | Qt::AlignTop, unit.UnitName, caption->CaptionFont,
                 true);
        // The right edge is pulled in by the unit's width so that the price ends where the unit
        // starts: in a box 200 wide with a unit of 20, the price ends at 180.
        drawText(painter, b.adjusted(0, 0, -unitSize.width(), 0), Qt::AlignRight | Qt::AlignTop,
                 unit.Price, caption->PriceFont, true);
        if (caption->CaptionStyle == TqmCaptionStyle::tcltNormalDesc &&
            !value.Description.isEmpty()) {
            const QSize captionSize =
                MeasureTextSize(value.Caption, TabletFont(caption->CaptionFont.Size, true), 2000);
            // The rule lies below the taller of caption and price: heights 18 and 24 put it at top
            // + 24 and the description at top + 25.
            const int g = std::max(captionSize.height(), priceSize.height());
            painter.setPen(QPen(argb(0xFF8C8C8C), 1));
            painter.drawLine(QPointF(b.left(), b.top() + g), QPointF(b.right(), b.top() + g));
            drawText(painter, b.adjusted(0, g + 1, 0, 0),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, value.Description,
                     caption->DescriptionFont, false);
        }
    }

    if (Selected) {
        // A thin dotted frame just inside the box.
        QPen pen(argb(0xFFFFB864), 0.5, Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The inset of 0.25, half the pen width, keeps the whole stroke within the shifted box.
        painter.drawRect(b.translated(-2, -2).adjusted(0.25, 0.25, -0.25, -0.25));
    }
    painter.restore();
}

// ---------------------------------------------------------------------------
// TqmCaptionGroupView

void TqmCaptionGroupView::CalculateLayout(TqmCaptionGroupLayout* layout)
{
    SetLayout(layout);
    const size_t count = layout ? layout->CatpionLayouts.size() : 0;
    // Views are trimmed or added at the end and the rest reused, so a remaining view keeps its
    // address and its Selected flag, by position. A null layout counts as zero captions and clears
    // the list.
    if (CaptionViews.size() > count)
        CaptionViews.resize(count);
    while (CaptionViews.size() < count) {
        CaptionViews.push_back(std::make_unique<TqmCaptionView>());
        CaptionViews.back()->PageView = PageView;
    }
    for (size_t i = 0; i < count; ++i)
        CaptionViews[i]->CalculateLayout(layout->CatpionLayouts[i].get());
}

void TqmCaptionGroupView::Draw(QPainter& painter)
{
    TqmCaptionGroupLayout* group = GetLayout();
    if (StopDraw || !group)
        return;
    painter.save();
    const QRectF r(group->LayoutPoint.ToQPointF(), QSizeF(group->Size));
    // The group lays one veil for all its captions; they are drawn with false below so that it is
    // not laid twice.
    painter.fillRect(r, argb(0x3EFFFFFF));
    if (group->IsDisplayCaption) {
        const QRectF moved = r.translated(2, 2);
        drawText(painter, moved, Qt::AlignHCenter | Qt::AlignTop, group->GroupCaption,
                 group->GroupCaptionFont, true);
        const QSize captionSize = MeasureTextSize(
            group->GroupCaption, TabletFont(group->GroupCaptionFont.Size, true), 2000);
        painter.setPen(QPen(argb(group->GroupCaptionFont.Color), 1, Qt::DotLine));
        // The dotted line follows the shifted text: a group top of 100 and a text height of 20 put
        // it at 122.
        const double y = moved.top() + captionSize.height();
        painter.drawLine(QPointF(r.left(), y), QPointF(r.left() + r.width(), y));
    }
    painter.restore();
    for (auto& view : CaptionViews)
        view->Draw(painter, false);
}

// ---------------------------------------------------------------------------
// TqmImageView

TqmImageView::TqmImageView()
    : TqmItemView(TViewType::vtImageCaption)
{
}

void TqmImageView::CalculateLayout(TqmImageLayout* layout)
{
    // A null layout unbinds the caption view as well, so neither keeps a pointer to an old cell.
    SetLayout(layout);
    CaptionView.CalculateLayout(layout ? layout->CaptionLayout.get() : nullptr);
}

const QImage& TqmImageView::EmptyImage()
{
    if (!m_emptyImageLoaded) {
        // Set before loading, so a load that yields a null image is not tried again at each paint.
        m_emptyImageLoaded = true;
        m_emptyImage = TTouchPicture::Load(QStringLiteral("MENU_EMPTY_IMAGE")).ToImage();
    }
    return m_emptyImage;
}

void TqmImageView::Draw(QPainter& painter)
{
    TqmImageLayout* cell = GetLayout();
    if (StopDraw || !cell)
        return;
    TqmCaptionLayout& caption = *cell->CaptionLayout;
    painter.save();

    // Drawing stays inside the cell, except for a caption that lies outside.
    const QPolygonF polygon = Polygon2DToPointFArray(cell->LayoutRegion);
    QPainterPath clip;
    clip.setFillRule(Qt::OddEvenFill);
    clip.addPolygon(polygon);
    clip.closeSubpath();
    QPainterPath captionBox;
    captionBox.addRect(QRectF(caption.BoxRect()));
    // IntersectClip narrows whatever clip the painter already has, so a partial repaint stays
    // partial.
    painter.setClipPath(clip.united(captionBox), Qt::IntersectClip);

    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(0xFFECECEC));
    painter.drawPolygon(polygon, Qt::OddEvenFill);
    DrawImagePolygonCropGP(painter, cell->Image.isNull() ? EmptyImage() : cell->Image,
                           cell->ImageLayoutRegion);
    CaptionView.Draw(painter, caption.CaptionLocationStyle != TCaptionLocationStyle::clsBottom);
    if (IsDrawBorder) {
        painter.setPen(QPen(argb(0xFF9C9C9C), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(polygon.translated(-0.5, -0.5));
    }
    if (!IsDemo && !cell->CaptionPins.isEmpty()) {
        // The label box is centred 10 dip left of and 30 above the first pin; Postion counts from
        // 0, so the first cell reads 第1张.
        const TPoint2D pin = cell->CaptionPins.first().PinPoint;
        QFont font(QStringLiteral("宋体"));
        font.setPointSize(10);
        painter.setFont(font);
        painter.setPen(argb(0xFF2088C9));
        painter.drawText(QRectF(pin.x - 40, pin.y - 40, 60, 20), Qt::AlignCenter,
                         QStringLiteral("第%1张").arg(cell->Postion + 1));
    }
    painter.restore();
}
