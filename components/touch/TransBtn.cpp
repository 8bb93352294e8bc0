/*
 * Draws a push button from a glyph strip and a caption, and turns mouse events into click signals.
 * A new glyph or glyph count recuts the strip into a list of images, to which a grey and a
 * disabled one are added. Mouse handlers go through one press and release pair that keeps the
 * pressing flag and the up or down state; painting picks frame and image from these and from the
 * pointer and enabled flags. A menu or a click handler may destroy the button, so a guarded
 * pointer is tested before members are used again.
 */
#include "TransBtn.h"

#include "TouchImages.h"

#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcut>

namespace {

// One ring of a 3D frame per pass, the rectangle shrinking after each.
void Frame3D(QPainter& p, QRect& r, const QColor& topLeft, const QColor& bottomRight, int width)
{
    // The rectangle is the caller's, so a further call draws inside the rings already there. The
    // top right and bottom left corners end in the bottomRight colour, which is drawn second. The
    // size test ends the loop on a button too small for its border.
    for (int i = 0; i < width && r.width() > 0 && r.height() > 0; ++i) {
        p.setPen(topLeft);
        p.drawLine(r.left(), r.bottom(), r.left(), r.top());
        p.drawLine(r.left(), r.top(), r.right(), r.top());
        p.setPen(bottomRight);
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        p.drawLine(r.right(), r.bottom(), r.left(), r.bottom());
        r.adjust(1, 1, -1, -1);
    }
}

// A copy of the shape in one colour, keeping the shape's coverage.
QImage Tinted(const QImage& shape, const QColor& colour)
{
    QImage result = shape;
    QPainter p(&result);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(result.rect(), colour);
    return result;
}

// A corner belongs to two of these four groups: ttaTopLeft is both top and left. ttaCenter belongs
// to none, which leaves the coordinates in drawGlyphAndText at their centred start values.
bool IsTopPlacement(TTextAlign a)
{
    return a == TTextAlign::ttaTopLeft || a == TTextAlign::ttaTop || a == TTextAlign::ttaTopRight;
}
bool IsBottomPlacement(TTextAlign a)
{
    return a == TTextAlign::ttaBottomLeft || a == TTextAlign::ttaBottom ||
           a == TTextAlign::ttaBottomRight;
}
bool IsLeftPlacement(TTextAlign a)
{
    return a == TTextAlign::ttaTopLeft || a == TTextAlign::ttaLeft ||
           a == TTextAlign::ttaBottomLeft;
}
bool IsRightPlacement(TTextAlign a)
{
    return a == TTextAlign::ttaTopRight || a == TTextAlign::ttaRight ||
           a == TTextAlign::ttaBottomRight;
}

} // namespace

TTransparentButton::TTransparentButton(QWidget* parent)
    : QWidget(parent)
{
    resize(40, 40);
}

TTransparentButton::~TTransparentButton() = default;

void TTransparentButton::SetGlyph(const QImage& glyph)
{
    m_glyph = glyph;
    rebuildImages();
    update();
}

void TTransparentButton::SetNumGlyphs(int value)
{
    // The upper limit matches the states CurrentImageIndex can choose from; a count of zero would
    // divide by zero in rebuildImages.
    value = qBound(1, value, 4);
    if (value == m_numGlyphs)
        return;
    m_numGlyphs = value;
    rebuildImages();
    update();
}

void TTransparentButton::SetAutoGray(bool value)
{
    m_autoGray = value;
    update();
}

void TTransparentButton::SetFrameStyle(TFrameStyle value)
{
    m_frameStyle = value;
    update();
}

void TTransparentButton::SetBorderWidth(int value)
{
    m_borderWidth = qMax(0, value);
    update();
}

void TTransparentButton::SetCaption(const QString& value)
{
    m_caption = value;
    updateShortcut();
    update();
}

void TTransparentButton::SetTextAlign(TTextAlign value)
{
    m_textAlign = value;
    update();
}

void TTransparentButton::SetSpacing(int value)
{
    m_spacing = value;
    update();
}

void TTransparentButton::SetWordWrap(bool value)
{
    m_wordWrap = value;
    update();
}

void TTransparentButton::SetTransparent(bool value)
{
    m_transparent = value;
    update();
}

void TTransparentButton::SetShowPressed(bool value)
{
    m_showPressed = value;
    update();
}

// Latches the button without a click signal. While m_down is set, mouseMoveEvent and handleRelease
// leave m_state alone, so the button stays down until SetDown(false).
void TTransparentButton::SetDown(bool value)
{
    m_down = value;
    m_state = value ? TButtonState::bsDown : TButtonState::bsUp;
    update();
}

// Defined here because converting the QPointer needs the complete QMenu type, which the header
// just forward declares. The result is null once the menu has been destroyed.
QMenu* TTransparentButton::PopUpMenu() const
{
    return m_popUpMenu;
}

void TTransparentButton::SetPopUpMenu(QMenu* menu)
{
    m_popUpMenu = menu;
}

void TTransparentButton::Click()
{
    emit OnClick();
}

// Fills m_images in the order the index methods rely on: the cut images, then the grey one, then
// the disabled shape. With 4 glyphs these are 0 to 3, 4 and 5. A null glyph leaves the list empty,
// which CurrentImageIndex reports as -1.
void TTransparentButton::rebuildImages()
{
    m_images.clear();
    if (m_glyph.isNull())
        return;
    QImage strip = m_glyph.convertToFormat(QImage::Format_ARGB32);
    // A strip without transparency names its transparent colour by its lower
    // left pixel.
    if (!m_glyph.hasAlphaChannel()) {
        // Read before the loop, because the loop clears this very pixel.
        const QRgb clear = strip.pixel(0, strip.height() - 1);
        for (int y = 0; y < strip.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(strip.scanLine(y));
            for (int x = 0; x < strip.width(); ++x)
                if (line[x] == clear)
                    line[x] = qRgba(0, 0, 0, 0);
        }
    }
    // Integer division: a strip 130 wide with 4 glyphs gives images 32 wide and drops the last 2
    // columns.
    const int w = strip.width() / m_numGlyphs;
    for (int i = 0; i < m_numGlyphs; ++i)
        m_images.append(strip.copy(i * w, 0, w, strip.height()));

    // A copy (shared, not copied pixel by pixel): appending to the list below
    // may move its items, and a reference into it would then dangle.
    const QImage first = m_images.first();
    QImage grey = first;
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb c = line[x];
            // The weights add up to 100, so white stays 255 and pure red becomes 255 * 30 / 100 =
            // 76. Alpha is carried over, which keeps the outline.
            const int lum = (qRed(c) * 30 + qGreen(c) * 59 + qBlue(c) * 11) / 100;
            line[x] = qRgba(lum, lum, lum, qAlpha(c));
        }
    }
    m_images.append(grey);

    // The disabled image is the glyph's shape: everything that is neither
    // white, nor the colour of the top left pixel, nor transparent.
    QImage shape(first.size(), QImage::Format_ARGB32);
    const QRgb corner = first.pixel(0, 0);
    for (int y = 0; y < first.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(first.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(shape.scanLine(y));
        for (int x = 0; x < first.width(); ++x) {
            const QRgb c = src[x];
            // Or-ing in full alpha lets white match at any opacity. A corner pixel below half
            // opacity, such as one cleared by the colour key above, does not count as a background
            // colour; the alpha test covers its like.
            const bool background = qAlpha(c) < 128 || (c | 0xFF000000u) == 0xFFFFFFFFu ||
                                    (qAlpha(corner) >= 128 && c == corner);
            dst[x] = background ? qRgba(0, 0, 0, 0) : qRgba(0, 0, 0, 255);
        }
    }
    m_images.append(shape);
}

void TTransparentButton::updateShortcut()
{
    // The old shortcut goes first, or its letter would keep working beside the new one. The
    // pointer is cleared because the early return below would otherwise leave it dangling for the
    // next call to delete again.
    delete m_shortcut;
    m_shortcut = nullptr;
    const QKeySequence key = QKeySequence::mnemonic(m_caption);
    if (key.isEmpty())
        return;
    m_shortcut = new QShortcut(key, this);
    connect(m_shortcut, &QShortcut::activated, this, [this] {
        if (isEnabled())
            Click();
    });
}

// Chooses in steps, a later one overriding an earlier: the state image by glyph count, then the
// grey image, then the disabled shape. An enabled fsExplorer button with one glyph, auto gray on
// and the pointer outside draws image 1, the grey one; disabled, it draws image 2.
int TTransparentButton::CurrentImageIndex() const
{
    if (m_images.isEmpty())
        return -1;
    const bool enabled = isEnabled();
    const bool down = m_state == TButtonState::bsDown;
    int index = 0;
    switch (m_numGlyphs) {
    case 2:
        index = enabled ? 0 : 1;
        break;
    case 3:
        index = !enabled ? 1 : down ? 2 : 0;
        break;
    case 4:
        index = !enabled ? 1 : down ? 2 : m_mouseInControl ? 3 : 0;
        break;
    default:
        index = 0;
    }
    if (m_frameStyle == TFrameStyle::fsExplorer && m_autoGray && !m_mouseInControl)
        index = GrayImageIndex();
    if (!enabled && m_numGlyphs == 1)
        index = DisabledImageIndex();
    return index;
}

void TTransparentButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_transparent)
        p.fillRect(rect(), palette().color(QPalette::Button));
    const bool down = m_state == TButtonState::bsDown;
    drawFrame(p, down);
    drawGlyphAndText(p, down && m_showPressed);
}

// Each Frame3D call shrinks r, so the calls run from the outer ring inwards. With a border width
// of 1, raised fsRegular and fsIndent frames take 3 pixels on a side and the sunk ones 2.
void TTransparentButton::drawFrame(QPainter& p, bool down) const
{
    const QColor highlight = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor darkShadow = palette().color(QPalette::Shadow);
    const QColor face = palette().color(QPalette::Button);
    const QColor black(Qt::black);
    const bool sunk = down && m_showPressed;
    QRect r = rect();
    switch (m_frameStyle) {
    case TFrameStyle::fsRegular:
        if (sunk) {
            Frame3D(p, r, black, highlight, m_borderWidth);
            Frame3D(p, r, shadow, face, m_borderWidth);
        } else {
            Frame3D(p, r, black, black, 1);
            Frame3D(p, r, highlight, black, m_borderWidth);
            Frame3D(p, r, face, shadow, m_borderWidth);
        }
        break;
    case TFrameStyle::fsIndent:
        if (sunk) {
            Frame3D(p, r, black, highlight, m_borderWidth);
            Frame3D(p, r, shadow, face, m_borderWidth);
        } else {
            Frame3D(p, r, shadow, shadow, 1);
            Frame3D(p, r, highlight, highlight, 1);
            Frame3D(p, r, shadow, highlight, m_borderWidth);
        }
        break;
    case TFrameStyle::fsExplorer:
        // The m_down test keeps the frame of a latched button after the pointer has left it.
        if (down && (m_mouseInControl || m_down)) {
            if (m_showPressed)
                Frame3D(p, r, shadow, highlight, m_borderWidth);
            else
                Frame3D(p, r, highlight, shadow, m_borderWidth);
        } else if (m_mouseInControl) {
            Frame3D(p, r, highlight, shadow, m_borderWidth);
        }
        break;
    case TFrameStyle::fsNone:
        break;
    case TFrameStyle::fsLight:
        if (sunk)
            Frame3D(p, r, shadow, highlight, 1);
        else
            Frame3D(p, r, highlight, shadow, 1);
        break;
    case TFrameStyle::fsDark:
        if (sunk)
            Frame3D(p, r, darkShadow, face, 1);
        else
            Frame3D(p, r, face, darkShadow, 1);
        break;
    case TFrameStyle::fsMono:
        if (sunk)
            Frame3D(p, r, darkShadow, highlight, 1);
        else
            Frame3D(p, r, highlight, darkShadow, 1);
        break;
    }
}

// The placement tells where the text stands, so the glyph moves to the opposite side. In a 40 by
// 40 button with a 16 by 16 glyph and a spacing of 2, ttaLeft puts the glyph at x = 40 - 2 - 16 =
// 22; ttaBottom puts it at y = 2 and the text at y = 2 + 16 + 2 = 20.
void TTransparentButton::drawGlyphAndText(QPainter& p, bool shifted) const
{
    const int index = CurrentImageIndex();
    const QImage glyph = index >= 0 ? m_images.at(index) : QImage();
    const int gw = glyph.width();
    const int gh = glyph.height();
    const int w = width();
    const int h = height();
    const int shift = shifted ? 1 : 0;

    int gx = (w - gw) / 2;
    if (m_textAlign == TTextAlign::ttaLeft)
        gx = w - m_spacing - gw;
    else if (m_textAlign == TTextAlign::ttaRight)
        gx = m_spacing;
    int gy = (h - gh) / 2;
    if (IsBottomPlacement(m_textAlign))
        gy = m_spacing;
    else if (IsTopPlacement(m_textAlign))
        gy = h - m_spacing - gh;

    if (!glyph.isNull()) {
        const QPoint at(gx + shift, gy + shift);
        if (index == DisabledImageIndex()) {
            if (!m_transparent)
                p.fillRect(QRect(at, glyph.size()), palette().color(QPalette::Button));
            // The light copy lies one pixel down and right; the dark one has to come second to
            // stay on top and give the engraved look.
            p.drawImage(at + QPoint(1, 1), Tinted(glyph, palette().color(QPalette::Light)));
            p.drawImage(at, Tinted(glyph, palette().color(QPalette::Dark)));
        } else {
            p.drawImage(at, glyph);
        }
    }

    if (m_caption.isEmpty())
        return;
    const int flags = Qt::TextShowMnemonic | Qt::AlignCenter |
                      (m_wordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
    const int wrapWidth = m_wordWrap ? qMax(1, w - 2 * m_spacing) : 0x3FFFFF;
    // Measured with the flags used for drawing, so the text fits its box. Centring puts the result
    // in the middle of a huge rectangle, so its position means nothing and its size alone is used.
    const QRect measured =
        fontMetrics().boundingRect(QRect(0, 0, wrapWidth, 0x3FFFFF), flags, m_caption);
    const int tw = measured.width();
    const int th = measured.height();
    int tx = (w - tw) / 2;
    if (IsLeftPlacement(m_textAlign))
        tx = m_spacing;
    else if (IsRightPlacement(m_textAlign))
        tx = w - m_spacing - tw;
    int ty = (h - th) / 2;
    if (IsTopPlacement(m_textAlign))
        ty = gy - m_spacing - th;
    else if (IsBottomPlacement(m_textAlign))
        ty = gy + gh + m_spacing;

    const QRect box(tx + shift, ty + shift, tw, th);
    if (isEnabled()) {
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(box, flags, m_caption);
    } else {
        p.setPen(palette().color(QPalette::Light));
        p.drawText(box.translated(1, 1), flags, m_caption);
        p.setPen(palette().color(QPalette::Dark));
        p.drawText(box, flags, m_caption);
    }
}

// Starts a press for whichever mouse button comes first; another one pressed meanwhile is ignored
// until handleRelease clears m_pressing.
void TTransparentButton::handlePress(Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                                     QPoint pos)
{
    if (!isEnabled() || m_pressing)
        return;
    m_pressing = true;
    emit OnMouseDown(button, modifiers, pos);
    if (m_movable)
        m_dragStart = pos;
    if (rect().contains(pos)) {
        m_state = TButtonState::bsDown;
        update();
    }
    if (m_popUpMenu) {
        // The menu runs its own event loop, in which the button may be destroyed; the QPointer
        // then turns null. The release below is given the point (0, 0), which lies inside the
        // button, so a click follows even when no menu entry was chosen, unless the button has
        // been latched or disabled.
        QPointer<TTransparentButton> self(this);
        m_popUpMenu->exec(mapToGlobal(QPoint(0, height())));
        // The menu took the release; finish the press here, as a release on
        // the button itself.
        if (self)
            handleRelease(Qt::LeftButton, modifiers, QPoint(0, 0));
    }
}

// Ends a press once; a release with no open press is ignored. OnClick comes before OnMouseUp, and
// m_state is still bsDown when the click is sent. A release outside, or of a button other than the
// left, gives OnMouseUp alone. A latched button sends neither signal.
void TTransparentButton::handleRelease(Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                                       QPoint pos)
{
    if (!isEnabled() || !m_pressing)
        return;
    m_pressing = false;
    if (m_down)
        return;
    QPointer<TTransparentButton> self(this);
    if (button == Qt::LeftButton && rect().contains(pos))
        Click();
    // A click may close the window that holds the button.
    if (!self)
        return;
    m_state = TButtonState::bsUp;
    update();
    emit OnMouseUp(button, modifiers, pos);
}

void TTransparentButton::mousePressEvent(QMouseEvent* event)
{
    handlePress(event->button(), event->modifiers(), event->position().toPoint());
}

void TTransparentButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A quick second tap is one more click, not something else.
    handlePress(event->button(), event->modifiers(), event->position().toPoint());
}

void TTransparentButton::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    emit OnMouseMove(event->modifiers(), pos);
    if (!m_pressing)
        return;
    // The difference, mapped to the parent, is the new top left corner: grabbed at (10, 10) with
    // the pointer now at (13, 10), the button moves 3 pixels right.
    if (m_movable)
        move(mapToParent(pos - m_dragStart));
    if (m_down)
        return;
    // Sliding out shows the button up and sliding back shows it down, while m_pressing stays set,
    // so a release inside still clicks.
    const TButtonState state = rect().contains(pos) ? TButtonState::bsDown : TButtonState::bsUp;
    if (state != m_state) {
        m_state = state;
        update();
    }
}

void TTransparentButton::mouseReleaseEvent(QMouseEvent* event)
{
    handleRelease(event->button(), event->modifiers(), event->position().toPoint());
}

void TTransparentButton::enterEvent(QEnterEvent*)
{
    if (!isEnabled())
        return;
    m_mouseInControl = true;
    emit OnMouseEnter();
    update();
}

void TTransparentButton::leaveEvent(QEvent*)
{
    if (!isEnabled())
        return;
    m_mouseInControl = false;
    emit OnMouseExit();
    update();
}

void TTransparentButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        // handleRelease and leaveEvent return early on a disabled button, so an open press or
        // hover has to be closed here. A leftover m_pressing would make handlePress refuse presses
        // after the button is enabled again.
        m_state = m_down ? TButtonState::bsDown : TButtonState::bsUp;
        m_mouseInControl = false;
        m_pressing = false;
        update();
    }
    QWidget::changeEvent(event);
}

TTransparentButton* CreateStripButton(QWidget* parent, const QString& picture, QSize size)
{
    auto* button = new TTransparentButton(parent);
    button->SetFrameStyle(TFrameStyle::fsNone);
    // Set before the glyph so that the strip is cut once: without a glyph, rebuildImages returns
    // early.
    button->SetNumGlyphs(4);
    button->SetGlyph(TTouchPicture::Load(picture).ToImage());
    button->resize(size);
    return button;
}
