/*
 * Draws a picture button whose look follows from a few flags: enabled, toggled down, being pressed
 * and under the pointer. The mouse handlers set the flags and emit the signals, and paintEvent
 * picks the pictures from them in a fixed order of priority. A tied label joins in through an
 * event filter: its hover runs through the same two functions as the button's own, and a click on
 * it emits the same signal.
 */
#include "qmGraphicBtn.h"

#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

TGraphicButton::TGraphicButton(QWidget* parent)
    : QWidget(parent)
{
    m_sharedHover = TTouchPicture::Load(QStringLiteral("GRAPHIC_BTN_HOVER"));
    m_sharedPress = TTouchPicture::Load(QStringLiteral("GRAPHIC_BTN_PRESS"));
}

TGraphicButton::~TGraphicButton()
{
    // The label may be destroyed before the button; the QPointer is null by then and there is no
    // filter to remove.
    if (m_label)
        m_label->removeEventFilter(this);
}

void TGraphicButton::SetGlyph(const QImage& image)
{
    m_glyph = image;
    update();
}

void TGraphicButton::SetHoverGlyph(const QImage& image)
{
    m_hoverGlyph = image;
    // A null image turns the host's picture off again, and hovering falls back to the shared frame
    // with the glyph over it.
    m_hoverOwn = !image.isNull();
    update();
}

void TGraphicButton::SetPressGlyph(const QImage& image)
{
    m_pressGlyph = image;
    m_pressOwn = !image.isNull();
    update();
}

void TGraphicButton::SetIsDown(bool value)
{
    if (value == m_isDown)
        return;
    m_isDown = value;
    update();
}

QLabel* TGraphicButton::LabelControl() const
{
    return m_label;
}

void TGraphicButton::SetLabelControl(QLabel* label)
{
    if (m_label == label)
        return;
    // The old label gets its own look back while m_label still points at it, because setLabelHot
    // works on m_label.
    if (m_label) {
        m_label->removeEventFilter(this);
        setLabelHot(false);
    }
    m_label = label;
    if (!m_label)
        return;
    // Both looks of the label are built from this copy, so a font or palette set on it later lasts
    // only until the next hover change.
    m_labelFont = m_label->font();
    m_labelPalette = m_label->palette();
    m_label->installEventFilter(this);
    m_label->setEnabled(isEnabled());
}

void TGraphicButton::setLabelHot(bool hot)
{
    if (!m_label)
        return;
    if (hot) {
        QFont font = m_labelFont;
        font.setUnderline(true);
        m_label->setFont(font);
        QPalette palette = m_labelPalette;
        palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
        m_label->setPalette(palette);
    } else {
        m_label->setFont(m_labelFont);
        m_label->setPalette(m_labelPalette);
    }
}

void TGraphicButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect all = rect();
    // One host picture is enough to give the glyph the whole button. With none, a 40 by 40 button
    // draws its glyph in the middle 36 by 36.
    const bool hostFrames = m_hoverOwn || m_pressOwn;
    // The shared frames leave a border around the glyph.
    const QRect glyphRect = hostFrames ? all : all.adjusted(2, 2, -2, -2);
    auto drawGlyph = [&] {
        if (!m_glyph.isNull())
            p.drawImage(glyphRect, m_glyph);
    };
    auto drawPressed = [&] {
        if (m_pressOwn)
            p.drawImage(all, m_pressGlyph);
        else
            m_sharedPress.Draw(p, all);
    };

    // The first state that applies wins: disabled, toggled down, pressed, hovered, then plain.
    if (!isEnabled()) {
        if (!m_glyph.isNull())
            p.drawImage(glyphRect, m_glyph.convertToFormat(QImage::Format_Grayscale8));
        return;
    }
    if (isDownToggle()) {
        drawPressed();
    } else if (m_pressing) {
        drawPressed();
        // The host's picture stands in for the glyph, while the shared frame is only a background
        // and needs the glyph on top.
        if (!m_pressOwn)
            drawGlyph();
    } else if (m_mouseInControl) {
        if (m_hoverOwn)
            p.drawImage(all, m_hoverGlyph);
        else
            m_sharedHover.Draw(p, all);
        if (!m_hoverOwn)
            drawGlyph();
    } else {
        drawGlyph();
    }
}

void TGraphicButton::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled())
        return;
    const QPoint pos = event->position().toPoint();
    emit OnMouseDown(event->button(), event->modifiers(), pos);
    if (rect().contains(pos)) {
        m_pressing = true;
        // A toggle that is down already shows its pressed look, so there is nothing to repaint.
        if (!isDownToggle())
            update();
    }
}

void TGraphicButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isEnabled())
        return;
    const QPoint pos = event->position().toPoint();
    const bool inside = rect().contains(pos);
    const bool pressed = m_pressing;
    if (m_canDown && inside)
        m_isDown = !m_isDown;
    m_pressing = false;
    if (!isDownToggle())
        update();
    // The click handler may delete the button, for instance by closing its window, so members are
    // out of bounds after OnClick until this pointer has been checked.
    QPointer<TGraphicButton> self(this);
    // The toggle has already changed, so a click handler reads the new state.
    if (inside && pressed && event->button() == Qt::LeftButton)
        emit OnClick();
    if (self && inside)
        emit OnMouseUp(event->button(), event->modifiers(), pos);
}

void TGraphicButton::pointerEntered()
{
    if (!isEnabled())
        return;
    // The signal goes out before the flag changes, so a handler asking MouseInControl still reads
    // the old value.
    emit OnMouseEnter();
    m_mouseInControl = true;
    if (!isDownToggle())
        update();
    setLabelHot(true);
}

void TGraphicButton::pointerLeft()
{
    if (!isEnabled())
        return;
    emit OnMouseExit();
    m_mouseInControl = false;
    if (!isDownToggle())
        update();
    setLabelHot(false);
}

void TGraphicButton::enterEvent(QEnterEvent*)
{
    pointerEntered();
}

void TGraphicButton::leaveEvent(QEvent*)
{
    pointerLeft();
}

void TGraphicButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled()) {
            // The mouse handlers return early while disabled, so a release or leave would no
            // longer reset these. Left set, they would show the button pressed or hovered once it
            // is enabled again.
            m_pressing = false;
            m_mouseInControl = false;
            setLabelHot(false);
        }
        if (m_label)
            m_label->setEnabled(isEnabled());
        update();
    }
    QWidget::changeEvent(event);
}

bool TGraphicButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_label) {
        switch (event->type()) {
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The release has to fall inside the label, so dragging off it before letting go does
            // not click.
            if (isEnabled() && mouse->button() == Qt::LeftButton &&
                m_label->rect().contains(mouse->position().toPoint()))
                emit OnClick();
            break;
        }
        case QEvent::Enter:
            pointerEntered();
            break;
        case QEvent::Leave:
            pointerLeft();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
