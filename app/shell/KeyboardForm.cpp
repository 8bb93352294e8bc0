#include "KeyboardForm.h"
#include "qmGuarded.h"

#include "TouchImages.h"
#include "qmAppEnv.h"
#include "qmGraphicBtn.h"
#include "qmScreenFit.h"
#include "qmTouchKeyboard.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kCaptionHeight = 44;
constexpr int kEdgeGap = 5;
// The lowest a keyboard is made to leave room: the caption and four rows of
// keys a finger can still hit.
constexpr int kLeastHeight = kCaptionHeight + 4 * 36;

QRect globalRect(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// The box of a control that has the keys: a spin or combo box for its line
// edit, else the control itself.
const QWidget* boxOf(const QWidget* focus, const QWidget& window)
{
    for (const QWidget* w = focus; w && w != &window; w = w->parentWidget())
        if (qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w))
            return w;
    return focus;
}

bool isBox(const QWidget* w)
{
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QTextEdit*>(w);
}

// How much of the window the keyboard keeps free, most first.
enum class TKept {
    Shown,   // every button, keypad and box of the window
    Reached, // the buttons, the keypads, the box being typed into and the boxes
             // "下一项" goes to
    Typed,   // the buttons and the box being typed into
    Box,     // the box being typed into: all a tab that fills the screen
             // may have room for
};

// Whether the keyboard finds its place over the window typed into rather
// than moving it: a tab of the main window (a part of the window, not a
// window), the main window and a window that fills the screen stay where
// they are.
bool standsPut(const QWidget& form)
{
    return !form.isWindow() || qobject_cast<const QMainWindow*>(&form) ||
           (form.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
}

// The box typed into in the form, a spin or combo box for its line edit;
// null when the keys are elsewhere or on no box.
const QWidget* typedBox(const QWidget& form)
{
    const QWidget* focus = form.window()->focusWidget();
    if (!focus || !focus->isVisible() || !(focus == &form || form.isAncestorOf(focus)))
        return nullptr;
    const QWidget* box = boxOf(focus, form);
    return isBox(box) ? box : nullptr;
}

// What the keyboard must leave uncovered in the window (or tab) it types
// into, in the window's own coordinates (the window may be on its way to
// another place): the box that has the keys, and as much more as kept says
// (the window's buttons; served: the boxes its "下一项" goes to; the keypads
// a window shows in itself are its buttons too).
QList<QRect> keptClear(const QWidget& window, const QList<QWidget*>& served, TKept kept)
{
    QList<QRect> rects;
    const auto add = [&](const QWidget* w) {
        rects << QRect(w->mapTo(&window, QPoint(0, 0)), w->size());
    };
    // Shown in the window (or tab) itself, not in a window of its own.
    const auto shown = [&](const QWidget* w) {
        return w->isVisible() && w->window() == window.window();
    };
    // The box that has the keys; a list or a button with them is no box
    // typed into.
    if (const QWidget* box = typedBox(window))
        add(box);
    if (kept == TKept::Box)
        return rects;
    for (const QAbstractButton* b : window.findChildren<QAbstractButton*>())
        if (shown(b))
            add(b);
    if (kept == TKept::Typed)
        return rects;
    for (const QWidget* box : served)
        if (box && shown(box))
            add(box);
    for (const TqmTouchKeyboard2* keypad : window.findChildren<TqmTouchKeyboard2*>())
        if (shown(keypad))
            add(keypad);
    if (kept == TKept::Shown)
        for (const QWidget* w : window.findChildren<QWidget*>())
            if (isBox(w) && shown(w) && boxOf(w, window) == w)
                add(w);
    return rects;
}

// Where a keyboard of the size stands in area without covering kept: the
// lowest such place, under the window, else at its left or right edge or
// over its middle; a null rectangle when there is none.
QRect clearPlace(QSize size, const QRect& area, const QRect& window, const QList<QRect>& kept)
{
    const int xs[] = {window.center().x() - size.width() / 2, area.left(),
                      area.right() + 1 - size.width()};
    for (int y = area.bottom() + 1 - size.height(); y >= area.top(); y -= 2)
        for (int x : xs) {
            const QRect place(QPoint(qBound(area.left(), x, area.right() + 1 - size.width()), y),
                              size);
            if (std::none_of(kept.cbegin(), kept.cend(),
                             [&](const QRect& r) { return r.intersects(place); }))
                return place;
        }
    return {};
}

// The window beneath a window that went away with its keyboard up takes the
// keys back, unless another window of the program has taken them: a window
// manager may hand the activation to the keyboard, which takes none, and
// the keys would go nowhere.
void handKeysBack(QWidget* beneath)
{
    if (!beneath || !beneath->isVisible())
        return;
    const QWidget* modal = QApplication::activeModalWidget();
    const QWidget* active = QApplication::activeWindow();
    if ((modal && modal != beneath) || (active && active != beneath && active->isVisible()))
        return;
    beneath->activateWindow();
}

// Four arrows pointing at the corners: "fit to the screen".
QImage fitGlyph(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 70, 70), 2));
    const double m = size * 0.2, e = size - m, a = size * 0.22;
    for (const auto& [x, y, dx, dy] : {std::tuple{m, m, 1.0, 1.0}, std::tuple{e, m, -1.0, 1.0},
                                       std::tuple{m, e, 1.0, -1.0}, std::tuple{e, e, -1.0, -1.0}}) {
        p.drawLine(QPointF(x, y), QPointF(x + dx * a, y));
        p.drawLine(QPointF(x, y), QPointF(x, y + dy * a));
        p.drawLine(QPointF(x, y), QPointF(x + dx * a * 1.3, y + dy * a * 1.3));
    }
    return image;
}

Qt::CursorShape cursorFor(Qt::Edges edges)
{
    if (edges == (Qt::BottomEdge | Qt::RightEdge))
        return Qt::SizeFDiagCursor;
    if (edges & (Qt::LeftEdge | Qt::RightEdge))
        return Qt::SizeHorCursor;
    if (edges & (Qt::TopEdge | Qt::BottomEdge))
        return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

} // namespace

QSize KeyboardAutoSize(QSizeF physicalMm, QSize pixels, QSize defaultSize)
{
    if (!(physicalMm.width() > 0) || !(physicalMm.height() > 0))
        return defaultSize.boundedTo(pixels);
    const double widthFactor = std::max(0.5, std::min(0.8, 300.0 / physicalMm.width()));
    const double heightFactor = std::max(0.2, std::min(0.45, 90.0 / physicalMm.height()));
    // Rounded up, after the product is rounded to a micro-pixel so that a
    // product like 0.5 x 1920 does not become 961 through binary fractions.
    const auto up = [](double v) { return int(std::ceil(std::round(v * 1e6) / 1e6)); };
    return QSize(up(widthFactor * pixels.width()), up(heightFactor * pixels.height()));
}

TfmKeyboard::TfmKeyboard(QWidget* owner)
    : TfmKeyboard(owner, *TqmAppEnv::getAppEnv())
{
}

TfmKeyboard::TfmKeyboard(QWidget* owner, TqmAppEnv& env)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus)
    , m_env(env)
{
    setObjectName(QStringLiteral("TfmKeyboard"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);

    PanelCaption = new QWidget(this);
    PanelCaption->setObjectName(QStringLiteral("PanelCaption"));
    PanelCaption->setFixedHeight(kCaptionHeight);
    PanelCaption->setAutoFillBackground(true);
    PanelCaption->installEventFilter(this);
    BtnFit = new TGraphicButton(PanelCaption);
    BtnFit->setObjectName(QStringLiteral("BtnFit"));
    BtnFit->setToolTip(QStringLiteral("适应屏幕大小"));
    BtnFit->SetGlyph(fitGlyph(24));
    BtnFit->setFixedSize(kCaptionHeight, kCaptionHeight);
    BtnClose = new TGraphicButton(PanelCaption);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    BtnClose->setToolTip(QStringLiteral("关闭"));
    BtnClose->SetGlyph(
        TTouchPicture::Load(QStringLiteral("CLOSE_16_FORM_IMAGE")).ToImage(QSize(20, 20)));
    BtnClose->setFixedSize(kCaptionHeight, kCaptionHeight);
    auto* captionLayout = new QHBoxLayout(PanelCaption);
    captionLayout->setContentsMargins(0, 0, 0, 0);
    captionLayout->setSpacing(0);
    captionLayout->addStretch(1);
    captionLayout->addWidget(BtnFit);
    captionLayout->addWidget(BtnClose);

    Keyboard = new TqmTouchKeyboard2(this);
    Keyboard->setObjectName(QStringLiteral("Keyboard"));
    Keyboard->SetLayout(QStringLiteral("Standard"));
    Keyboard->SetRepeatDelay(500);
    // The keyboard's own minimum would stop the user making it smaller than
    // the layout's design; the window decides the size.
    Keyboard->setMinimumSize(0, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 2, 2);
    layout->setSpacing(0);
    layout->addWidget(PanelCaption);
    layout->addWidget(Keyboard, 1);

    connect(BtnClose, &TGraphicButton::OnClick, this, &QWidget::close);
    connect(BtnFit, &TGraphicButton::OnClick, this, &TfmKeyboard::FitToScreen);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &TfmKeyboard::applicationStateChanged);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { focusMoved(now); });

    const QRect area = workArea();
    const QSize start = StartSize().boundedTo(area.size());
    setGeometry(QRect(QPoint(area.center().x() - start.width() / 2, area.bottom() - start.height()),
                      start));
    m_given = start;
}

TfmKeyboard::~TfmKeyboard() = default;

QSize TfmKeyboard::DefaultSize()
{
    // The "Standard" layout's own size, with the caption.
    return QSize(752 + 2, 192 + kCaptionHeight + 2);
}

QScreen* TfmKeyboard::currentScreen() const
{
    if (QScreen* s = screen())
        return s;
    return QGuiApplication::primaryScreen();
}

QRect TfmKeyboard::workArea() const
{
    const QScreen* s = currentScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

QSize TfmKeyboard::StartSize() const
{
    const QSize saved = m_env.AppSettingInfo.KeyboardSize();
    if (saved.width() > 0 && saved.height() > 0)
        return saved;
    const QScreen* s = currentScreen();
    return s ? KeyboardAutoSize(s->physicalSize(), s->size(), DefaultSize()) : DefaultSize();
}

QSize TfmKeyboard::AutoSize()
{
    const QScreen* s = currentScreen();
    const QSize size =
        s ? KeyboardAutoSize(s->physicalSize(), s->size(), DefaultSize()) : DefaultSize();
    // The automatic size is worked out afresh each time.
    TqmGuarded(this, [&] { m_env.AppSettingInfo.SetKeyboardSize(QSize(0, 0)); });
    FSaveSize = false;
    return size;
}

// The keyboard is kept on the work area, and at the bottom it leaves the
// buttons of the window it types into and the box it types into uncovered,
// and as much more of the window as it can (TKept): it takes the rows below
// the window, lowered as far as kLeastHeight, or else the lowest place of
// the screen where it covers none of them, lowered again as far as that
// where it finds none. Where no place leaves every box free, it leaves the
// box being typed into free, and moves when the keys go to a box under it.
void TfmKeyboard::ShowKeyBoard(QWidget* focusForm, TKeyboardPopupPosition position)
{
    if (FFocusForm)
        FFocusForm->removeEventFilter(this);
    FFocusForm = focusForm;
    m_position = position;
    m_windowMoved = false;
    // A window's (or tab's) move and its going away.
    if (focusForm)
        focusForm->installEventFilter(this);
    place();
    show();
    giveFocusBack();
}

namespace {

// Where a keyboard of bounds' width and at most its height stands at the
// bottom of area beside the window (window: its frame on the screen, inside:
// where its own top-left corner is), covering nothing of it that the tiers
// keep free; a null rectangle when there is no such place.
QRect placeBeside(const QWidget& form, const QList<QWidget*>& served, const QRect& bounds,
                  const QRect& area, const QRect& window, QPoint inside,
                  std::initializer_list<TKept> tiers)
{
    QRect found;
    // The rows below the window, where they leave room for enough keys.
    const int below = area.bottom() - window.bottom();
    if (below >= kLeastHeight) {
        found = QRect(bounds.left(), 0, bounds.width(), qMin(bounds.height(), below));
        found.moveBottom(area.bottom());
        return found;
    }
    for (const TKept tier : tiers) {
        QList<QRect> kept = keptClear(form, served, tier);
        for (QRect& r : kept)
            r.translate(inside);
        for (int height = bounds.height(); found.isNull() && height >= kLeastHeight; height -= 12)
            found = clearPlace(QSize(bounds.width(), height), area, window, kept);
        if (!found.isNull())
            return found;
    }
    return found;
}

} // namespace

void TfmKeyboard::place()
{
    QWidget* focusForm = FFocusForm;
    const QRect area = workArea();
    // A size saved on a bigger screen (or dragged past this one) is cut to
    // the work area: the keyboard and its close box stay on the screen.
    // The size it was given, not one a place before lowered it to.
    QRect bounds(pos(), m_given.boundedTo(area.size()));
    if (m_position == TKeyboardPopupPosition::tbppBottom) {
        bounds.moveBottom(area.bottom());
        if (focusForm) {
            const QList<QWidget*> served = Keyboard->InputTextEdits();
            QRect found;
            if (standsPut(*focusForm)) {
                // A tab or a window that fills the screen stays; the
                // keyboard finds its place over it: the whole window in
                // sight where it can, else every box "下一项" reaches and
                // the keypads, else the buttons and the box being typed
                // into, else (a tab that fills the screen) that box.
                const QPoint inside = focusForm->mapToGlobal(QPoint(0, 0));
                const QRect window =
                    focusForm->isWindow()
                        ? focusForm->geometry().marginsAdded(TqmScreenFit::FrameOf(focusForm))
                        : QRect(inside, focusForm->size());
                found = placeBeside(*focusForm, served, bounds, area, window, inside,
                                    {TKept::Shown, TKept::Reached, TKept::Typed, TKept::Box});
            } else {
                // The frame as the window manager draws it, also where the
                // window system has not told of it yet.
                const QMargins frame = TqmScreenFit::FrameOf(focusForm);
                const QRect was = focusForm->geometry().marginsAdded(frame);
                const QPoint wasInside = focusForm->geometry().topLeft();
                // The window at the top of the work area, where it stays
                // whole and leaves the most room below it.
                const QRect top(QPoint(qBound(area.left(), was.left(),
                                              qMax(area.left(), area.right() + 1 - was.width())),
                                       area.top()),
                                was.size());
                const QPoint topInside = top.topLeft() + QPoint(frame.left(), frame.top());
                // The window stays where it stands while the keyboard finds
                // a place beside it there that leaves its buttons, the box
                // typed into and the boxes "下一项" goes to free; it goes up
                // only for such a place, and else stays for the best place
                // beside it where it stands.
                const auto besideAt = [&](const QRect& window, QPoint inside,
                                          std::initializer_list<TKept> tiers) {
                    return placeBeside(*focusForm, served, bounds, area, window, inside, tiers);
                };
                found = besideAt(was, wasInside, {TKept::Shown, TKept::Reached});
                if (found.isNull() && top != was) {
                    found = besideAt(top, topInside, {TKept::Shown, TKept::Reached});
                    if (!found.isNull()) {
                        // Placed by its inside: a move by the frame's corner
                        // lands where the frame was not yet known.
                        if (!m_windowMoved) {
                            m_windowMoved = true;
                            m_windowWas = focusForm->geometry().topLeft();
                        }
                        focusForm->setGeometry(QRect(topInside, focusForm->size()));
                    }
                }
                if (found.isNull())
                    found = besideAt(was, wasInside, {TKept::Typed, TKept::Box});
            }
            if (!found.isNull())
                bounds = found;
        }
    } else {
        bounds.moveTop(area.top() + kEdgeGap);
    }
    bounds.moveLeft(qBound(area.left(), bounds.left(), area.right() + 1 - bounds.width()));
    bounds.moveTop(qBound(area.top(), bounds.top(), area.bottom() + 1 - bounds.height()));
    if (bounds != geometry()) {
        // The place is the program's, not a size the user gave.
        const bool userSize = FSaveSize;
        m_placing = true;
        setGeometry(bounds);
        m_placing = false;
        FSaveSize = userSize;
    }
}

void TfmKeyboard::focusMoved(QWidget* now)
{
    // Its window has the keys back after a message: the keyboard too.
    if (m_aside && now && FFocusForm && now->window() == FFocusForm->window()) {
        comeBack();
        return;
    }
    // The keys went to a box under the keyboard (by "下一项", Tab or a
    // finger): the keyboard makes way for it.
    // A list or a button that takes the keys is typed into by no key: the
    // keyboard stays where it keeps the boxes free.
    if (!now || !isVisible() || !FFocusForm || now->window() != FFocusForm->window())
        return;
    // The keys left the tab typed into for another tab of the main window
    // (the one brought to the front): the keyboard goes with the tab.
    if (!FFocusForm->isWindow() && now != FFocusForm && !FFocusForm->isAncestorOf(now)) {
        close();
        return;
    }
    if (m_position != TKeyboardPopupPosition::tbppBottom || !isBox(boxOf(now, *FFocusForm)))
        return;
    if (frameGeometry().intersects(globalRect(boxOf(now, *FFocusForm))))
        place();
}

void TfmKeyboard::windowMoved()
{
    // The window manager put the window typed into elsewhere than it was
    // asked to (its frame drawn late), or off the work area: both are
    // placed again, where the keyboard covers what it keeps free.
    if (!isVisible() || !FFocusForm || m_position != TKeyboardPopupPosition::tbppBottom)
        return;
    // A tab or a window that fills the screen is not moved: only the box
    // typed into is kept free over it.
    const bool put = standsPut(*FFocusForm);
    bool again = !put && !workArea().contains(FFocusForm->geometry().marginsAdded(
                             TqmScreenFit::FrameOf(FFocusForm)));
    const QRect k = frameGeometry();
    const QPoint inside = FFocusForm->mapToGlobal(QPoint(0, 0));
    for (const QRect& r : keptClear(*FFocusForm, {}, put ? TKept::Box : TKept::Typed))
        again = again || k.intersects(r.translated(inside));
    if (again)
        place();
}

void TfmKeyboard::FitToScreen()
{
    const QPoint centre = geometry().center();
    const QSize size = AutoSize();
    const QRect area = workArea();
    QRect bounds(QPoint(centre.x() - size.width() / 2, centre.y() - size.height() / 2), size);
    // Kept on the work area: moved back where it would stick out at the
    // bottom or right, and never nearer than 5 pixels to the top or left.
    if (bounds.right() > area.right())
        bounds.moveRight(area.right());
    if (bounds.bottom() > area.bottom())
        bounds.moveBottom(area.bottom());
    if (bounds.left() < area.left() + kEdgeGap)
        bounds.moveLeft(area.left() + kEdgeGap);
    if (bounds.top() < area.top() + kEdgeGap)
        bounds.moveTop(area.top() + kEdgeGap);
    setGeometry(bounds);
    // At the bottom the larger keyboard still keeps the window's buttons and
    // boxes free, made lower or moved where it would cover them.
    if (m_position == TKeyboardPopupPosition::tbppBottom && FFocusForm)
        place();
    // The resize above counts as the user's; the automatic size is not kept.
    FSaveSize = false;
    giveFocusBack();
}

void TfmKeyboard::giveFocusBack()
{
    if (FFocusForm && FFocusForm->isVisible())
        FFocusForm->activateWindow();
}

void TfmKeyboard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Back from aside it keeps what the user gave it.
    if (!std::exchange(m_aside, false))
        FSaveSize = false;
    m_shown = true;
}

bool TfmKeyboard::event(QEvent* event)
{
    // A modal window is up that the keyboard cannot type into (it takes the
    // keyboard's input away): out of its way until it has gone.
    if (event->type() == QEvent::WindowBlocked) {
        m_blocked = true;
        stepAside();
    } else if (event->type() == QEvent::WindowUnblocked) {
        m_blocked = false;
        comeBack();
    }
    return QWidget::event(event);
}

void TfmKeyboard::stepAside()
{
    if (!isVisible())
        return;
    m_aside = true;
    hide();
}

void TfmKeyboard::comeBack()
{
    if (!m_aside || m_blocked || m_hiddenWithProgram || !FFocusForm || !FFocusForm->isVisible())
        return;
    // Shown again once its window has the keys back. Shown before, it would
    // be the newest window of the program when the message goes, and a
    // window manager may hand it the activation, which it takes none of:
    // the keys would go nowhere.
    if (QApplication::activeWindow() == FFocusForm->window()) {
        show();
        giveFocusBack();
    } else
        QMetaObject::invokeMethod(this, &TfmKeyboard::giveFocusBack, Qt::QueuedConnection);
}

void TfmKeyboard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_placing)
        return;
    m_given = size();
    if (m_shown && isVisible())
        FSaveSize = true;
}

void TfmKeyboard::closeEvent(QCloseEvent* event)
{
    if (FFocusForm) {
        FFocusForm->removeEventFilter(this);
        // The window the keyboard moved up goes back where it stood.
        if (std::exchange(m_windowMoved, false) && FFocusForm->isVisible())
            FFocusForm->setGeometry(QRect(m_windowWas, FFocusForm->size()));
    }
    if (FSaveSize)
        TqmGuarded(this, [&] { m_env.AppSettingInfo.SetKeyboardSize(size()); });
    emit OnClose();
    QWidget::closeEvent(event);
}

Qt::Edges TfmKeyboard::SizingEdgesAt(QPoint pos) const
{
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
        return {};
    const int b = kSizingBorder;
    const QRect r = rect();
    if (pos.x() >= r.width() - b && pos.y() >= r.height() - b)
        return Qt::BottomEdge | Qt::RightEdge;
    if (pos.x() < b)
        return Qt::LeftEdge;
    if (pos.x() >= r.width() - b)
        return Qt::RightEdge;
    if (pos.y() < b)
        return Qt::TopEdge;
    if (pos.y() >= r.height() - b)
        return Qt::BottomEdge;
    return {};
}

void TfmKeyboard::mousePressEvent(QMouseEvent* event)
{
    const Qt::Edges edges = SizingEdgesAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && edges && windowHandle()) {
        windowHandle()->startSystemResize(edges);
        giveFocusBack();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TfmKeyboard::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(cursorFor(SizingEdgesAt(event->position().toPoint())));
    QWidget::mouseMoveEvent(event);
}

bool TfmKeyboard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FFocusForm && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        windowMoved();
    // The window typed into went away (closed, or a dialog done): so does
    // its keyboard (with it, where the window owns it), and the window it
    // was opened from takes the keys back once it has gone.
    if (watched == FFocusForm && event->type() == QEvent::Hide && !event->spontaneous() &&
        (isVisible() || m_aside)) {
        if (FFocusForm->isWindow() && FFocusForm->parentWidget())
            if (QWidget* beneath = FFocusForm->parentWidget()->window())
                QMetaObject::invokeMethod(
                    beneath, [beneath] { handKeysBack(beneath); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!FFocusForm || !FFocusForm->isVisible())
                    close();
            },
            Qt::QueuedConnection);
    }
    if (watched == PanelCaption && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            // The caption's edge still resizes; the rest of it drags.
            const Qt::Edges edges =
                SizingEdgesAt(PanelCaption->mapTo(this, mouse->position().toPoint()));
            if (windowHandle()) {
                if (edges)
                    windowHandle()->startSystemResize(edges);
                else
                    windowHandle()->startSystemMove();
            }
            giveFocusBack();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfmKeyboard::applicationStateChanged(Qt::ApplicationState state)
{
    // Out of the way while another program is used.
    if (state == Qt::ApplicationActive) {
        m_hiddenWithProgram = false;
        comeBack();
    } else if (state == Qt::ApplicationInactive) {
        m_hiddenWithProgram = true;
        stepAside();
    }
}

void TfmKeyboard::CloseWith(QPointer<TfmKeyboard>& keyboard)
{
    if (keyboard) {
        keyboard->close();
        keyboard = nullptr;
    }
}

void TfmKeyboard::Toggle(QWidget* owner, QPointer<TfmKeyboard>& keyboard,
                         const QString& enterCaption, const QList<QWidget*>& edits,
                         std::function<void()> onEnter, std::function<void()> onClosed)
{
    if (keyboard) {
        keyboard->close();
        keyboard = nullptr;
        return;
    }
    keyboard = new TfmKeyboard(owner);
    // Without a caption of its own the enter key types Enter.
    if (!enterCaption.isEmpty()) {
        keyboard->Keyboard->CaptionOverrides().SetCaption(QStringLiteral("_VKRETURN_NUM"),
                                                          enterCaption);
        keyboard->Keyboard->Redraw();
        connect(keyboard->Keyboard, &TqmTouchKeyboard2::OnCustomButtonClick, owner,
                [onEnter = std::move(onEnter)](TCustomKeyboardButton* button) {
                    if (button->Key.KeyID == QStringLiteral("_VKRETURN_NUM"))
                        onEnter();
                });
    }
    keyboard->Keyboard->SetInputTextEdits(edits);
    connect(keyboard, &TfmKeyboard::OnClose, owner, [&keyboard, onClosed = std::move(onClosed)] {
        keyboard = nullptr;
        if (onClosed)
            onClosed();
    });
    keyboard->ShowKeyBoard(owner, TKeyboardPopupPosition::tbppBottom);
}
