/*
 * Draws caption-and-control items and the framed groups that hold them, using colours and border
 * styles from a shared look object. Each option setter hands its own field to the look's
 * SetOption, whose Changed signal reaches the widgets connected through Follow. Item and group
 * then repaint, reading the options afresh in paintEvent, so they keep no copies of colours.
 * Geometry comes from the layouts: an item derives its caption area from where its control was
 * placed, while a group reserves its caption bar as the layout's top margin.
 */
#include "qmLayoutControl.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>

// ---- options

void TqmLayoutPaperLookAndFeelItemCaptionOptions::SetCaptioBackgroundColor(const QColor& value)
{
    // The field goes by reference, so SetOption can compare, store and emit Changed in one place;
    // assigning it directly would leave the widgets showing the old colour.
    m_owner->SetOption(m_captionBackgroundColor, value);
}

void TqmLayoutPaperLookAndFeelItemOptions::SetItemBorderStyle(TqmLayoutItemBorderStyle value)
{
    m_owner->SetOption(m_itemBorderStyle, value);
}

void TqmLayoutPaperLookAndFeelItemOptions::SetBorderColor(const QColor& value)
{
    m_owner->SetOption(m_borderColor, value);
}

void TqmLayoutPaperLookAndFeelItemOptions::SetItemBackgroundColor(const QColor& value)
{
    m_owner->SetOption(m_itemBackgroundColor, value);
}

void TdxLayoutPaperLookAndFeelGroupCaptionOptions::SetCaptionBorder(bool value)
{
    m_owner->SetOption(m_captionBorder, value);
}

void TdxLayoutPaperLookAndFeelGroupCaptionOptions::SetColor(const QColor& value)
{
    m_owner->SetOption(m_color, value);
}

void TdxLayoutPaperLookAndFeelGroupCaptionOptions::SetTextColor(const QColor& value)
{
    m_owner->SetOption(m_textColor, value);
}

void TdxLayoutPaperLookAndFeelGroupCaptionOptions::SetSeparatorColor(const QColor& value)
{
    m_owner->SetOption(m_separatorColor, value);
}

void TdxLayoutPaperLookAndFeelGroupCaptionOptions::SetSeparatorWidth(int value)
{
    // Negative widths become 0 before the comparison, so setting -3 on a width of 0 emits nothing.
    m_owner->SetOption(m_separatorWidth, qMax(0, value));
}

void TdxLayoutPaperLookAndFeelGroupOptions::SetBorderColor(const QColor& value)
{
    m_owner->SetOption(m_borderColor, value);
}

// Both option objects keep a pointer to this look and notify through it. Change them through the
// references from ItemOptions() and GroupOptions(): a copy would emit Changed here without
// altering what is painted.
TqmLayoutPaperLookAndFeel::TqmLayoutPaperLookAndFeel(QObject* parent)
    : QObject(parent)
    , m_itemOptions(this)
    , m_groupOptions(this)
{
}

TqmLayoutPaperLookAndFeel* TqmLayoutPaperLookAndFeel::Default()
{
    // Lives as long as the program's windows: it goes with the application.
    static QPointer<TqmLayoutPaperLookAndFeel> look;
    // The QPointer turns null when the application deletes the look, so a later call makes a new
    // one instead of returning a dangling pointer.
    if (!look)
        look = new TqmLayoutPaperLookAndFeel(QCoreApplication::instance());
    return look;
}

// ---- items

namespace {

// Repaints the widget whenever its look changes.
TqmLayoutPaperLookAndFeel* Follow(QWidget* widget, TqmLayoutPaperLookAndFeel* look)
{
    if (!look)
        look = TqmLayoutPaperLookAndFeel::Default();
    // The widget is the connection's context, so the connection ends when either side is
    // destroyed. The empty qOverload picks update() without arguments among its overloads.
    QObject::connect(look, &TqmLayoutPaperLookAndFeel::Changed, widget,
                     qOverload<>(&QWidget::update));
    return look;
}

} // namespace

TqmLayoutPaperItem::TqmLayoutPaperItem(const QString& caption, QWidget* control, QWidget* parent,
                                       TqmLayoutCaptionPosition position,
                                       TqmLayoutPaperLookAndFeel* lookAndFeel)
    : QWidget(parent)
    , m_caption(new QLabel(caption, this))
    , m_control(control)
    , m_position(position)
    , m_lookAndFeel(Follow(this, lookAndFeel))
{
    // The caption is drawn on the item's caption area.
    m_caption->setAutoFillBackground(false);
    m_caption->setContentsMargins(6, 0, 6, 0);
    m_caption->setBuddy(control);
    const bool horizontal = position == TqmLayoutCaptionPosition::clLeft ||
                            position == TqmLayoutCaptionPosition::clRight;
    auto* box =
        new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
    // Room for the one-pixel borders around and under the control.
    box->setContentsMargins(1, 1, 1, 1);
    // Without spacing the caption and control touch, leaving no strip between them for CaptionArea
    // to colour.
    box->setSpacing(0);
    const bool captionFirst =
        position == TqmLayoutCaptionPosition::clLeft || position == TqmLayoutCaptionPosition::clTop;
    if (captionFirst)
        box->addWidget(m_caption);
    // The stretch of 1 gives spare room to the control rather than to the caption.
    box->addWidget(control, 1);
    if (!captionFirst)
        box->addWidget(m_caption);
    m_caption->setAlignment(horizontal ? Qt::AlignVCenter | Qt::AlignLeft
                                       : Qt::AlignLeft | Qt::AlignVCenter);
}

// Works from the control's current geometry, so it is meaningful only once the layout has run. The
// corners are inclusive: with the caption on the left and the control starting at x = 60, the area
// covers x 0 to 59, margin pixel included. Without a control the null rectangle yields an empty
// area for left and top, and the whole item for right and bottom.
QRect TqmLayoutPaperItem::CaptionArea() const
{
    const QRect item = rect();
    const QRect control = m_control ? m_control->geometry() : QRect();
    switch (m_position) {
    case TqmLayoutCaptionPosition::clLeft:
        return QRect(item.topLeft(), QPoint(control.left() - 1, item.bottom()));
    case TqmLayoutCaptionPosition::clTop:
        return QRect(item.topLeft(), QPoint(item.right(), control.top() - 1));
    case TqmLayoutCaptionPosition::clRight:
        return QRect(QPoint(control.right() + 1, item.top()), item.bottomRight());
    case TqmLayoutCaptionPosition::clBottom:
        return QRect(QPoint(item.left(), control.bottom() + 1), item.bottomRight());
    }
    return item;
}

void TqmLayoutPaperItem::paintEvent(QPaintEvent*)
{
    if (!m_lookAndFeel)
        return;
    const TqmLayoutPaperLookAndFeelItemOptions& options = m_lookAndFeel->ItemOptions();
    QPainter painter(this);
    // Background, caption area, then border: each covers part of the one before, so the border
    // must come last.
    painter.fillRect(rect(), options.ItemBackgroundColor());
    painter.fillRect(CaptionArea(), options.CaptionOptions().CaptioBackgroundColor());

    painter.setPen(QPen(options.BorderColor(), 1));
    const QRect item = rect();
    switch (options.ItemBorderStyle()) {
    case TqmLayoutItemBorderStyle::libsNone:
        break;
    case TqmLayoutItemBorderStyle::libsUnderLine: {
        const QRect control = m_control ? m_control->geometry() : item;
        // In an item 24 pixels high with its caption at the left, the control ends at row 22 and
        // the line falls on row 23, the layout's bottom margin. It spans the control only, not the
        // caption.
        painter.drawLine(control.left(), control.bottom() + 1, control.right(),
                         control.bottom() + 1);
        break;
    }
    case TqmLayoutItemBorderStyle::libsSingle:
        // A one-pixel pen draws drawRect's right and bottom edges one pixel beyond the rectangle's
        // size, so without the shrink they would be clipped.
        painter.drawRect(item.adjusted(0, 0, -1, -1));
        break;
    case TqmLayoutItemBorderStyle::libsBRSingle:
        // Only right and bottom: the group draws the left and top lines, so stacked items show
        // single lines between them.
        painter.drawLine(item.topRight(), item.bottomRight());
        painter.drawLine(item.bottomLeft(), item.bottomRight());
        break;
    }
}

// ---- groups

TqmLayoutPaperGroup::TqmLayoutPaperGroup(const QString& caption, QWidget* parent,
                                         TqmLayoutPaperLookAndFeel* lookAndFeel)
    : QWidget(parent)
    , m_caption(caption)
    , m_items(new QVBoxLayout(this))
    , m_lookAndFeel(Follow(this, lookAndFeel))
{
    m_items->setSpacing(0);
    updateBorders();
    connect(m_lookAndFeel, &TqmLayoutPaperLookAndFeel::Changed, this,
            &TqmLayoutPaperGroup::updateBorders);
}

int TqmLayoutPaperGroup::captionHeight() const
{
    if (m_caption.isEmpty())
        return 0;
    QFont bold = font();
    bold.setBold(true);
    // Measured in the same bold font paintEvent uses, plus 8 pixels of room; a 16-pixel line gives
    // a bar of 24.
    return QFontMetrics(bold).height() + 8;
}

QRect TqmLayoutPaperGroup::CaptionRect() const
{
    if (m_caption.isEmpty() || !m_lookAndFeel)
        return QRect();
    // The separator is the foot of the caption bar: the items start right
    // under the bar, the separator's width taken from the border above them.
    return QRect(1, 1, width() - 1, captionHeight());
}

void TqmLayoutPaperGroup::updateBorders()
{
    // Left 1, right and bottom none; on top the frame line, or the caption bar.
    const int top = m_caption.isEmpty() ? 1 : 1 + captionHeight();
    // Must agree with CaptionRect: a 24-pixel bar fills rows 1 to 24, and the top margin of 25
    // starts the items on the next row.
    m_items->setContentsMargins(1, top, 0, 0);
    update();
}

void TqmLayoutPaperGroup::paintEvent(QPaintEvent*)
{
    if (!m_lookAndFeel)
        return;
    const TdxLayoutPaperLookAndFeelGroupOptions& options = m_lookAndFeel->GroupOptions();
    const TdxLayoutPaperLookAndFeelGroupCaptionOptions& caption = options.CaptionOptions();
    QPainter painter(this);
    painter.setPen(options.BorderColor());
    painter.drawLine(0, 0, width() - 1, 0);
    painter.drawLine(0, 0, 0, height() - 1);
    const QRect bar = CaptionRect();
    // Without a caption only the frame lines are drawn.
    if (bar.isEmpty())
        return;
    painter.fillRect(bar, caption.Color());
    // Capped so that the separator cannot rise above the bar. With a bar ending at row 24, a width
    // of 2 fills rows 23 and 24. The text below gives up this height even when CaptionBorder is
    // off, so toggling the line does not move the caption.
    const int separator = qMin(caption.SeparatorWidth(), bar.height());
    if (caption.CaptionBorder() && separator > 0)
        painter.fillRect(QRect(bar.left(), bar.bottom() - separator + 1, bar.width(), separator),
                         caption.SeparatorColor());
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(caption.TextColor());
    painter.drawText(bar.adjusted(8, 0, -8, -separator), Qt::AlignLeft | Qt::AlignVCenter,
                     m_caption);
}
