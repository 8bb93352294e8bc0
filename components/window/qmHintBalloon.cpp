#include "qmHintBalloon.h"

#include "TouchImages.h"
#include "qmBoxHint.h"
#include "qmValidateHint.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWidget>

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

// Which way a balloon turned to stay on the screen: its call-out's tip, the
// point, lies on its right half (turned left) or its lower half (turned up).
bool turnedLeft(const QWidget& balloon, QPoint tip)
{
    return tip.x() > balloon.x() + balloon.width() / 2;
}

bool turnedUp(const QWidget& balloon, QPoint tip)
{
    return tip.y() > balloon.y() + balloon.height() / 2;
}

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
    // The body beside the call-out, the call-out's tip at the corner that
    // points at the tip point: the top left unless the balloon had to turn
    // to stay on the screen.
    const bool leftward = turnedLeft(*this, m_tip), above = turnedUp(*this, m_tip);
    const qreal w = width(), h = height();
    const QRectF body(0.5, (above ? 0 : CallOutHeight) + 0.5, w - 1, h - CallOutHeight - 1);
    QPainterPath path;
    path.addRoundedRect(body, Radius, Radius);
    const auto x = [&](qreal at) { return leftward ? w - at : at; };
    const qreal tipY = above ? h - 0.5 : 0.5;
    const qreal baseY = above ? body.bottom() - 1 : body.top() + 1;
    QPainterPath callOut;
    callOut.moveTo(x(0.5), tipY);
    callOut.lineTo(x(CallOutLeft), baseY);
    callOut.lineTo(x(CallOutLeft + CallOutBase), baseY);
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
    // The balloon hangs below and to the right of the point; where the
    // screen ends first it turns to the left or above, its call-out still on
    // the point, so that no word of the hint is cut.
    QRect bounds(screenPoint, QSize(w, h));
    const QScreen* screen = QGuiApplication::screenAt(screenPoint);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->geometry();
        if (bounds.right() > area.right() && screenPoint.x() - w + 1 >= area.left()) {
            bounds.moveRight(screenPoint.x());
        }
        if (bounds.bottom() > area.bottom() && screenPoint.y() - h + 1 >= area.top()) {
            bounds.moveBottom(screenPoint.y());
        }
        // A point so near a corner that neither side has room: the body is
        // kept on the screen and the call-out points as near as it can.
        if (bounds.right() > area.right())
            bounds.moveRight(area.right());
        if (bounds.left() < area.left())
            bounds.moveLeft(area.left());
        if (bounds.bottom() > area.bottom())
            bounds.moveBottom(area.bottom());
        if (bounds.top() < area.top())
            bounds.moveTop(area.top());
    }
    setGeometry(bounds);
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

    const bool above = turnedUp(*this, m_tip);
    int y = (above ? 0 : CallOutHeight) + Padding;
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
    const int bottom = height() - (above ? CallOutHeight : 0);
    painter.drawText(QRect(Padding, y, width() - 2 * Padding, bottom - y - Padding + 2),
                     Qt::TextWordWrap, m_text);
}

// ---------------------------------------------------------------------------
// the hint under a box

TqmBoxHint::TqmBoxHint(QWidget* box)
    : QObject(box)
    , m_box(box)
{
    m_hide.setSingleShot(true);
    m_hide.setInterval(5000);
    connect(&m_hide, &QTimer::timeout, this, &TqmBoxHint::Hide);
}

TqmBoxHint::~TqmBoxHint() = default;

void TqmBoxHint::Show(const QString& text)
{
    if (!m_box)
        return;
    if (!m_balloon)
        m_balloon = std::make_unique<TqmHintBalloon>();
    m_balloon->ShowAt(m_box->mapToGlobal(QPoint(8, m_box->height())),
                      TqmValidateHint::HintCaption(), text);
    m_hide.start();
}

void TqmBoxHint::Hide()
{
    m_hide.stop();
    if (m_balloon)
        m_balloon->hide();
}

const TqmHintBalloon* TqmBoxHint::Shown() const
{
    return m_balloon && m_balloon->isVisible() ? m_balloon.get() : nullptr;
}
