#include "qmHintBalloon.h"

#include "TouchImages.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

const QColor TqmHintBalloon::BalloonColor(255, 243, 219);
const QColor TqmHintBalloon::BorderColor(140, 140, 140);
const QColor TqmHintBalloon::CaptionColor(60, 60, 60);

namespace {

constexpr int CallOutHeight = 10; // the call-out above the body
constexpr int CallOutLeft = 12;   // from the body's left edge to its base
constexpr int CallOutBase = 10;
constexpr int Padding = 8;
constexpr int IconSize = 16;
constexpr qreal Radius = 2;

QFont CaptionFont()
{
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(11);
    font.setBold(true);
    return font;
}

} // namespace

TqmHintBalloon::TqmHintBalloon(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("qmHintBalloon"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

QPainterPath TqmHintBalloon::outline() const
{
    // The body below the call-out, the call-out's tip at the top left.
    const QRectF body(0.5, CallOutHeight + 0.5, width() - 1, height() - CallOutHeight - 1);
    QPainterPath path;
    path.addRoundedRect(body, Radius, Radius);
    QPainterPath callOut;
    callOut.moveTo(0.5, 0.5);
    callOut.lineTo(CallOutLeft, body.top() + 1);
    callOut.lineTo(CallOutLeft + CallOutBase, body.top() + 1);
    callOut.closeSubpath();
    return path.united(callOut);
}

void TqmHintBalloon::ShowAt(const QPoint& screenPoint, const QString& caption, const QString& text)
{
    m_caption = caption;
    m_text = text;
    m_tip = screenPoint;

    const QFontMetrics captionMetrics(CaptionFont());
    const QFontMetrics textMetrics(font());
    const QRect textBounds =
        textMetrics.boundingRect(QRect(0, 0, 360, 1000), Qt::TextWordWrap, text);
    const int captionWidth = IconSize + 6 + captionMetrics.horizontalAdvance(caption);
    const int w = qMax(qMax(captionWidth, textBounds.width()) + 2 * Padding,
                       CallOutLeft + CallOutBase + 2 * Padding);
    const int h = CallOutHeight + Padding + qMax(IconSize, captionMetrics.height()) + 4 +
                  textBounds.height() + Padding;
    setGeometry(screenPoint.x(), screenPoint.y(), w, h);
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
    show();
    raise();
    update();
}

void TqmHintBalloon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = outline();
    painter.fillPath(path, BalloonColor);
    painter.setPen(BorderColor);
    painter.drawPath(path);

    int y = CallOutHeight + Padding;
    const QFontMetrics captionMetrics(CaptionFont());
    const int lineHeight = qMax(IconSize, captionMetrics.height());
    static const TTouchPicture icon = TTouchPicture::Load(QStringLiteral("HINT_ICON_WARNING"));
    icon.Draw(painter, QRect(Padding, y + (lineHeight - IconSize) / 2, IconSize, IconSize));
    painter.setFont(CaptionFont());
    painter.setPen(CaptionColor);
    painter.drawText(QRect(Padding + IconSize + 6, y, width(), lineHeight), Qt::AlignVCenter,
                     m_caption);
    y += lineHeight + 4;
    painter.setFont(font());
    painter.setPen(Qt::black);
    painter.drawText(QRect(Padding, y, width() - 2 * Padding, height() - y - Padding + 2),
                     Qt::TextWordWrap, m_text);
}
