/*
 * Draws the caption strip of the main window and turns mouse events on it into window commands,
 * window moves and popup menus. calcLayout sets the rectangles that both the hit tests and the
 * painting read, so what is drawn and what reacts stay in step. Mouse events go through
 * updateIconStates for the icons and through menuMove or menuClick for the titles; the latter two
 * compute a wanted set of title states and leave it to applyMenuStates to close and open popups. A
 * closing popup reports back through popupClosed, which also starts a short time in which a press
 * is swallowed.
 */
#include "MainCaption.h"

#include "MainForm.h"

#include <QEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace {

// calcLayout measures the titles in this font and paintEvent draws them in it; a different font in
// one of the two would put the arrows and title widths out of place.
QFont captionFont()
{
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(10);
    return font;
}

// The colours of the drawn caption.
const QColor kCaptionTop(122, 186, 187);
const QColor kCaptionBottom(84, 150, 152);

} // namespace

// The last, empty name fills the place of hfmNone, so the names can be indexed like the bounds.
// The layout is computed here once, so the rectangles are filled before the first resize event.
TfmMainCaption::TfmMainCaption(TfmMain* owner)
    : QWidget(owner)
    , m_owner(owner)
    , FMenuName{QStringLiteral("餐厅营业"), QStringLiteral("货品管理"), QStringLiteral("营业分析"),
                QStringLiteral("系统设置"), QStringLiteral("帮助"),     QString()}
{
    setObjectName(QStringLiteral("MainCaption"));
    // Without tracking, Qt sends move events only while a button is held, and nothing would light
    // up under a merely passing pointer.
    setMouseTracking(true);
    setFixedHeight(FCaptionHeight + cy);
    m_debounceTimer.setInterval(100);
    m_debounceTimer.setSingleShot(true);
    connect(&m_debounceTimer, &QTimer::timeout, this, [this] { m_debounce = false; });
    calcLayout();
}

// Ties a popup to its title; popup must not be null. The tag lets popupClosed find the title
// again, and the event filter lets the caption see pointer moves while the popup holds the mouse.
void TfmMainCaption::SetPopupMenu(TqmFormMenu menu, QMenu* popup)
{
    FPopupMenu[idx(menu)] = popup;
    popup->setProperty("tag", static_cast<int>(menu));
    popup->installEventFilter(this);
    connect(popup, &QMenu::aboutToHide, this, [this, popup] { popupClosed(popup); });
}

// The window icons are placed from the right edge and the titles from the minimise icon, so
// everything but the logo moves with the width. Maximise and restore share one rectangle; iconAt
// and paintEvent choose between them by the window's state.
void TfmMainCaption::calcLayout()
{
    const int w = width();
    FIconBounds[idx(TqmFormIcon::hfiMenu)] = QRect(cx + 2, cy + 2, 16, 16);
    FIconBounds[idx(TqmFormIcon::hfiMinimize)] = QRect(w - 67, cy + 2, 19, 19);
    FIconBounds[idx(TqmFormIcon::hfiMaximize)] = QRect(w - 46, cy + 2, 19, 19);
    FIconBounds[idx(TqmFormIcon::hfiRestore)] = QRect(w - 46, cy + 2, 19, 19);
    FIconBounds[idx(TqmFormIcon::hfiClose)] = QRect(w - 25, cy + 2, 19, 19);
    // An empty rectangle contains no point, so the hit test can never land on this entry.
    FIconBounds[idx(TqmFormIcon::hfiNone)] = QRect();
    // The titles stand right to left from 100 px left of the minimise icon,
    // one every 70 px.
    const QFontMetrics metrics(captionFont());
    const int start = FIconBounds[idx(TqmFormIcon::hfiMinimize)].left() - 100;
    for (int i = 0; i < MenuCount; ++i) {
        // With a width of 1000 the minimise icon starts at 933 and start is 833: the last title
        // stands at 833, the one before it at 763.
        const int left = start - 70 * (MenuCount - 1 - i);
        FMenuBounds[static_cast<size_t>(i)] =
            QRect(left, cy + 4, metrics.horizontalAdvance(FMenuName[static_cast<size_t>(i)]) + 16,
                  cy + 18);
    }
    FMenuBounds[idx(TqmFormMenu::hfmNone)] = QRect();
    // Built from two corner points, so cy + 18 is the bottom edge here, while in the title
    // rectangles above it is the height. inMenuBand takes only the left and right edges from it.
    FMenuAreaBounds = QRect(QPoint(MenuBounds(TqmFormMenu::hfmDining).left(), cy + 4),
                            QPoint(MenuBounds(TqmFormMenu::hfmHelp).right(), cy + 18));
}

void TfmMainCaption::resizeEvent(QResizeEvent* event)
{
    calcLayout();
    QWidget::resizeEvent(event);
}

// The band also covers the gaps between the titles and the strip above them, so a point inside it
// may still be on no title; menuAt decides that.
bool TfmMainCaption::inMenuBand(const QPoint& pos) const
{
    return pos.x() >= FMenuAreaBounds.left() && pos.x() <= FMenuAreaBounds.right() &&
           pos.y() >= 0 && pos.y() <= FCaptionHeight + 4;
}

// One rectangle from the minimise to the close icon, including the 2 px gaps between them, so a
// press in a gap does not start moving the window.
bool TfmMainCaption::inIconArea(const QPoint& pos) const
{
    return QRect(IconBounds(TqmFormIcon::hfiMinimize).topLeft(),
                 IconBounds(TqmFormIcon::hfiClose).bottomRight())
        .contains(pos);
}

TqmFormIcon TfmMainCaption::iconAt(const QPoint& pos) const
{
    for (int i = 0; i < IconCount; ++i) {
        if (!FIconBounds[static_cast<size_t>(i)].contains(pos))
            continue;
        const auto icon = static_cast<TqmFormIcon>(i);
        // The shared rectangle is found under hfiMaximize first, which needs that value to come
        // before hfiRestore in the enumeration; the other way round, a normal window would report
        // restore as well.
        if (icon == TqmFormIcon::hfiMaximize && m_owner->isMaximized())
            return TqmFormIcon::hfiRestore;
        return icon;
    }
    return TqmFormIcon::hfiNone;
}

TqmFormMenu TfmMainCaption::menuAt(const QPoint& pos) const
{
    for (int i = 0; i < MenuCount; ++i)
        if (FMenuBounds[static_cast<size_t>(i)].contains(pos))
            return static_cast<TqmFormMenu>(i);
    return TqmFormMenu::hfmNone;
}

// Recomputes the state of every icon from one position and repaints only on a change. It also sets
// FTrackIcon, which the press and release handlers read right after calling this. A position of
// (-1, -1) stands for no icon.
void TfmMainCaption::updateIconStates(const QPoint& pos, bool buttonDown)
{
    FTrackIcon = iconAt(pos);
    bool changed = false;
    for (int i = 0; i < IconCount; ++i) {
        const auto icon = static_cast<TqmFormIcon>(i);
        const int state = icon == FTrackIcon ? (buttonDown ? csPressed : csHot) : csNormal;
        changed |= FIconState[static_cast<size_t>(i)] != state;
        FIconState[static_cast<size_t>(i)] = state;
    }
    if (changed)
        update();
    if (FTrackIcon != TqmFormIcon::hfiNone)
        BeginMouseTracking(
            QRect(mapToGlobal(IconBounds(FTrackIcon).topLeft()), IconBounds(FTrackIcon).size()),
            this);
}

// With no title pressed, the one under the pointer becomes hot and the rest normal. With one
// pressed, its menu is open: only reaching another title changes anything, and a pointer on no
// title leaves the menu open.
void TfmMainCaption::menuMove(const QPoint& pos)
{
    const TqmFormMenu under = menuAt(pos);
    FTrackMenu = under;
    int pressed = -1;
    for (int i = 0; i < MenuCount; ++i)
        if (FMenuState[static_cast<size_t>(i)] == csPressed)
            pressed = i;
    std::array<int, MenuCount> states{};
    for (int i = 0; i < MenuCount; ++i)
        states[static_cast<size_t>(i)] = FMenuState[static_cast<size_t>(i)];
    if (pressed < 0) {
        for (int i = 0; i < MenuCount; ++i)
            states[static_cast<size_t>(i)] =
                static_cast<TqmFormMenu>(i) == under ? csHot : csNormal;
    } else if (under != TqmFormMenu::hfmNone && static_cast<int>(under) != pressed) {
        // Sliding from one open menu to the next.
        states[static_cast<size_t>(pressed)] = csNormal;
        states[idx(under)] = csPressed;
    }
    applyMenuStates(states);
    if (under != TqmFormMenu::hfmNone)
        BeginMouseTracking(
            QRect(mapToGlobal(MenuBounds(under).topLeft()), MenuBounds(under).size()), this);
}

// Presses the title under the pointer and resets the others; a click in a gap of the band resets
// them all. A title that is already pressed counts as unchanged in applyMenuStates and does not
// pop up again.
void TfmMainCaption::menuClick(const QPoint& pos)
{
    const TqmFormMenu under = menuAt(pos);
    std::array<int, MenuCount> states{};
    for (int i = 0; i < MenuCount; ++i)
        states[static_cast<size_t>(i)] =
            static_cast<TqmFormMenu>(i) == under ? csPressed : csNormal;
    applyMenuStates(states);
}

// Brings the titles to the wanted states in two passes: the loop hides popups and only notes which
// one to open, and the opening follows. Sliding from title 2 to title 0, the loop meets 0 first,
// yet popup 2 is hidden before popup 0 shows.
void TfmMainCaption::applyMenuStates(const std::array<int, MenuCount>& states)
{
    int opened = -1;
    for (int i = 0; i < MenuCount; ++i) {
        const size_t k = static_cast<size_t>(i);
        if (FMenuState[k] == states[k])
            continue;
        // A title that stops being pressed lets its popup go first.
        if (FMenuState[k] == csPressed && FPopupMenu[k] && FPopupMenu[k]->isVisible()) {
            // hide() emits aboutToHide at once, so popupClosed runs inside that call; with the new
            // state already stored it finds the title no longer pressed and leaves it alone.
            FMenuState[k] = states[k];
            FPopupMenu[k]->hide();
        }
        FMenuState[k] = states[k];
        if (states[k] == csPressed)
            opened = i;
    }
    update();
    if (opened >= 0) {
        const size_t k = static_cast<size_t>(opened);
        // popup() returns without waiting for a choice, so this handler ends while the menu is
        // open; the title is set back later by popupClosed.
        if (FPopupMenu[k])
            FPopupMenu[k]->popup(
                mapToGlobal(QPoint(FMenuBounds[k].left(), FMenuBounds[k].bottom() + 2)));
    }
}

// Runs on every hiding of a popup, whether by a choice, a click elsewhere or a slide to another
// title. For the next 100 ms a left press on the caption is swallowed.
void TfmMainCaption::popupClosed(QMenu* popup)
{
    m_debounce = true;
    m_debounceTimer.start();
    const int tag = popup->property("tag").toInt();
    // The tag is used as an array index below, so a value outside the titles must stop here.
    if (tag < 0 || tag >= MenuCount)
        return;
    const size_t k = static_cast<size_t>(tag);
    // Sliding to the next menu has already set this title back.
    if (FMenuState[k] == csPressed)
        FMenuState[k] = FMenuBounds[k].contains(mapFromGlobal(QCursor::pos())) && underMouse()
                            ? csHot
                            : csNormal;
    update();
}

// Takes the pointer's real position instead of an event's. underMouse() is asked too, because the
// pointer can be within the rectangle while another window covers it.
void TfmMainCaption::RedrawCaption()
{
    const QPoint pos = mapFromGlobal(QCursor::pos());
    const bool inside = rect().contains(pos) && underMouse();
    updateIconStates(inside ? pos : QPoint(-1, -1), false);
    menuMove(inside ? pos : QPoint(-1, -1));
}

void TfmMainCaption::MouseLeave()
{
    RedrawCaption();
}

// Clears the hot icon and title. The title of an open popup stays pressed, since menuMove changes
// nothing when a title is pressed and the pointer is on none.
void TfmMainCaption::leaveEvent(QEvent* event)
{
    updateIconStates(QPoint(-1, -1), false);
    menuMove(QPoint(-1, -1));
    QWidget::leaveEvent(event);
}

// A move event carries no button of its own, so the held buttons are asked. Outside the menu band
// the titles are told that the pointer is on none of them.
void TfmMainCaption::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    updateIconStates(pos, event->buttons().testFlag(Qt::LeftButton));
    menuMove(inMenuBand(pos) ? pos : QPoint(-1, -1));
    QWidget::mouseMoveEvent(event);
}

// The order decides who gets the press: the swallowed click, then the titles, then the icons, and
// what remains moves the window.
void TfmMainCaption::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    updateIconStates(pos, event->button() == Qt::LeftButton);
    if (event->button() != Qt::LeftButton)
        return;
    // The click that closed a popup by landing on its title must not open it
    // again.
    const bool debounced = m_debounce;
    // The flag is cleared with its first use, so one closing click is swallowed but a second
    // press, even 60 ms later, opens the menu again.
    m_debounce = false;
    m_debounceTimer.stop();
    if (debounced)
        return;
    if (inMenuBand(pos)) {
        menuClick(pos);
        return;
    }
    // The window icons act on release, so nothing more happens here. The FTrackIcon test adds the
    // logo, which lies outside the icon area, to the places that do not move the window.
    if (inIconArea(pos) || FTrackIcon != TqmFormIcon::hfiNone)
        return;
    // The window system carries out the move from here on. windowHandle() is null until the native
    // window exists, and a maximised window stays where it is.
    if (!m_owner->isMaximized() && m_owner->windowHandle())
        m_owner->windowHandle()->startSystemMove();
}

// Acts on the icon under the pointer at the release, which updateIconStates has just stored in
// FTrackIcon; in a gap that is hfiNone and nothing happens.
void TfmMainCaption::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    updateIconStates(pos, false);
    if (!inIconArea(pos) || event->button() != Qt::LeftButton)
        return;
    switch (FTrackIcon) {
    case TqmFormIcon::hfiMinimize:
        m_owner->showMinimized();
        break;
    case TqmFormIcon::hfiMaximize:
        m_owner->showMaximized();
        break;
    case TqmFormIcon::hfiRestore:
        m_owner->showNormal();
        break;
    case TqmFormIcon::hfiClose:
        // close() only asks: the window's close event can still refuse it.
        m_owner->close();
        break;
    default:
        break;
    }
}

// Switches between maximised and normal size on the free part of the caption; the menu band and
// the icon area are left out.
void TfmMainCaption::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() != Qt::LeftButton || inMenuBand(pos) || inIconArea(pos))
        return;
    if (m_owner->isMaximized())
        m_owner->showNormal();
    else
        m_owner->showMaximized();
}

bool TfmMainCaption::eventFilter(QObject* watched, QEvent* event)
{
    // An open popup has the pointer; moving it over another title opens that
    // title's menu.
    if (event->type() == QEvent::MouseMove && qobject_cast<QMenu*>(watched)) {
        const auto* move = static_cast<QMouseEvent*>(event);
        // The event's own position is relative to the popup, so the global one is mapped into the
        // caption. The event is passed on afterwards, and the popup still handles it.
        const QPoint pos = mapFromGlobal(move->globalPosition().toPoint());
        if (inMenuBand(pos) && menuAt(pos) != TqmFormMenu::hfmNone)
            menuMove(pos);
    }
    return QWidget::eventFilter(watched, event);
}

void TfmMainCaption::drawIcon(QPainter& painter, TqmFormIcon icon, int state) const
{
    const QRect r = IconBounds(icon);
    if (state != csNormal) {
        const QColor back =
            icon == TqmFormIcon::hfiClose
                ? (state == csPressed ? QColor(170, 40, 30) : QColor(220, 70, 55))
                : (state == csPressed ? QColor(50, 110, 112) : QColor(255, 255, 255, 70));
        painter.setPen(Qt::NoPen);
        painter.setBrush(back);
        painter.drawRoundedRect(r, 3, 3);
    }
    painter.setPen(QPen(Qt::white, 1.6));
    painter.setBrush(Qt::NoBrush);
    // Leaves a 9 by 9 glyph in the 19 by 19 icon.
    const QRect g = r.adjusted(5, 5, -5, -5);
    switch (icon) {
    case TqmFormIcon::hfiMinimize:
        painter.drawLine(g.left(), g.bottom(), g.right(), g.bottom());
        break;
    case TqmFormIcon::hfiMaximize:
        painter.drawRect(g);
        break;
    // A 6 by 6 square at the lower left, with two lines for the top and right edges of a second
    // window behind it.
    case TqmFormIcon::hfiRestore:
        painter.drawRect(g.adjusted(0, 3, -3, 0));
        painter.drawLine(g.left() + 3, g.top(), g.right(), g.top());
        painter.drawLine(g.right(), g.top(), g.right(), g.bottom() - 3);
        break;
    case TqmFormIcon::hfiClose:
        painter.drawLine(g.topLeft(), g.bottomRight());
        painter.drawLine(g.topRight(), g.bottomLeft());
        break;
    default:
        break;
    }
}

void TfmMainCaption::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 0, height());
    back.setColorAt(0, kCaptionTop);
    back.setColorAt(1, kCaptionBottom);
    painter.fillRect(rect(), back);

    // The logo and the caption text.
    const QRect logo = IconBounds(TqmFormIcon::hfiMenu);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(230, 120, 40));
    painter.drawRoundedRect(logo, 3, 3);
    painter.setPen(Qt::white);
    QFont logoFont = captionFont();
    logoFont.setBold(true);
    painter.setFont(logoFont);
    painter.drawText(logo, Qt::AlignCenter, QStringLiteral("V"));
    painter.setFont(captionFont());
    // The restaurant's name, however long, ends before the menus, cut.
    const int titleLeft = logo.left() + logo.right() + 2;
    // In a narrow window the menus can reach over the logo; the width then stays at 0 instead of
    // going negative.
    const QRect title(titleLeft, logo.top() + 2, qMax(0, FMenuAreaBounds.left() - 8 - titleLeft),
                      logo.height());
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(captionFont())
                         .elidedText(m_owner->windowTitle(), Qt::ElideRight, title.width()));

    drawIcon(painter, TqmFormIcon::hfiMinimize, IconState(TqmFormIcon::hfiMinimize));
    // The same test as in iconAt, so the drawn icon is the one a click carries out.
    if (m_owner->isMaximized())
        drawIcon(painter, TqmFormIcon::hfiRestore, IconState(TqmFormIcon::hfiRestore));
    else
        drawIcon(painter, TqmFormIcon::hfiMaximize, IconState(TqmFormIcon::hfiMaximize));
    drawIcon(painter, TqmFormIcon::hfiClose, IconState(TqmFormIcon::hfiClose));

    // The menu titles, each with its arrow.
    const QFontMetrics metrics(captionFont());
    for (int i = 0; i < MenuCount; ++i) {
        const size_t k = static_cast<size_t>(i);
        const QRect r = FMenuBounds[k];
        if (FMenuState[k] != csNormal) {
            painter.setPen(QColor(255, 255, 255, 120));
            painter.setBrush(FMenuState[k] == csPressed ? QColor(40, 100, 102)
                                                        : QColor(255, 255, 255, 60));
            painter.drawRoundedRect(r.adjusted(0, 0, -1, -1), 3, 3);
        }
        painter.setPen(Qt::white);
        painter.drawText(QRect(r.left() + 4, r.top(), r.width() - 4, r.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, FMenuName[k]);
        // The text starts 4 px into the title, so the arrow begins 2 px after its end and is 5 px
        // wide; with 5 px left on the right this uses up the 16 px that calcLayout adds to the
        // text width.
        const int ax = r.left() + metrics.horizontalAdvance(FMenuName[k]) + 6;
        const int ay = r.center().y() - 1;
        QPainterPath arrow;
        arrow.moveTo(ax, ay);
        arrow.lineTo(ax + 5, ay);
        arrow.lineTo(ax + 2.5, ay + 3);
        arrow.closeSubpath();
        painter.fillPath(arrow, Qt::white);
    }
}
