#include "qmScreenFit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace {

const char* const kScrolled = "qmScrolledToFit";
// Set while a window is shown and the window manager has not framed it yet:
// its first place in its frame is checked once, never a place the user
// dragged it to.
const char* const kUnplaced = "qmUnplacedFrame";

// A window of its own: not the keyboard or a tip (tools and tool tips place
// themselves), not a popup, not the screen lock that covers the program.
bool isOwnWindow(const QWidget* w)
{
    if (!w->isWindow())
        return false;
    const Qt::WindowType type = w->windowType();
    return (type == Qt::Window || type == Qt::Dialog) && !w->property("qmCoversProgram").toBool();
}

// A window of its own the user moves and closes: not one kept maximised or
// full screen.
bool isFitted(const QWidget* w)
{
    return isOwnWindow(w) &&
           !(w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
}

bool isMaximised(const QWidget* w)
{
    return isOwnWindow(w) && (w->windowState() & Qt::WindowMaximized) &&
           !(w->windowState() & (Qt::WindowFullScreen | Qt::WindowMinimized));
}

// The frame the window manager drew around the window, as the window
// system tells of it now (a widget's own frame geometry may still be the
// one from before the window manager framed it).
QMargins marginsOf(const QWidget* w)
{
    const QWindow* handle = w->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

// Shown, and in the frame the window manager put around it (a frameless
// window stands where it is at once).
bool isFramed(const QWidget* w)
{
    if (!w->isVisible())
        return false;
    return w->windowFlags().testFlag(Qt::FramelessWindowHint) || !marginsOf(w).isNull();
}

// Whether the layout holds buttons and nothing else but gaps: a window's
// row of buttons.
bool isButtonRow(QLayout* layout)
{
    bool any = false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget()) {
            if (!qobject_cast<QAbstractButton*>(w))
                return false;
            any = true;
        } else if (QLayout* inner = item->layout()) {
            if (!isButtonRow(inner))
                return false;
            any = true;
        }
    }
    return any;
}

// The window's content in a scrolling area: the layout the window had goes
// into the area's page with the controls it holds, but for the row of
// buttons at its foot, which stays in sight under the area.
void scrollContent(QWidget* window)
{
    QLayout* layout = window->layout();
    if (!layout || window->property(kScrolled).toBool())
        return;
    QLayout* buttons = nullptr;
    auto* column = qobject_cast<QBoxLayout*>(layout);
    if (column && column->direction() == QBoxLayout::TopToBottom && column->count() > 1) {
        QLayoutItem* last = column->itemAt(column->count() - 1);
        if (last->layout() && isButtonRow(last->layout())) {
            buttons = last->layout();
            column->takeAt(column->count() - 1);
        }
    }
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("qmScrolledPage"));
    // The page takes the layout and the controls in it from the window.
    page->setLayout(layout);
    auto* area = new QScrollArea(window);
    area->setObjectName(QStringLiteral("qmScrollArea"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(page);
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(area, 1);
    if (buttons) {
        auto* foot = new QVBoxLayout;
        const QMargins m = layout->contentsMargins();
        foot->setContentsMargins(m.left(), 0, m.right(), m.bottom());
        foot->addLayout(buttons);
        outer->addLayout(foot);
    }
    area->show();
    window->setProperty(kScrolled, true);
    outer->activate();
}

} // namespace

TqmScreenFit::TqmScreenFit(QObject* parent)
    : QObject(parent)
{
}

QRect TqmScreenFit::WorkAreaOf(const QWidget* window)
{
    const QScreen* screen = nullptr;
    // Before it is on the screen, a window comes up on its owner's.
    const QWindow* handle = window->windowHandle();
    if ((!handle || !handle->isVisible()) && window->parentWidget())
        screen = window->parentWidget()->window()->screen();
    if (!screen)
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QMargins TqmScreenFit::FrameOf(const QWidget* window)
{
    if (window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return {};
    if (isFramed(window))
        return marginsOf(window);
    // The frames of one program's windows are alike: the owner's first.
    QList<const QWidget*> framed;
    if (const QWidget* owner = window->parentWidget())
        framed << owner->window();
    for (const QWidget* w : QApplication::topLevelWidgets())
        framed << w;
    for (const QWidget* w : framed)
        if (w != window && isFitted(w) && !w->windowFlags().testFlag(Qt::FramelessWindowHint) &&
            isFramed(w))
            return marginsOf(w);
    // A platform without a window manager (offscreen, minimal) draws no
    // frames; else a title bar and thin borders, as stacking window
    // managers draw them.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return {};
    return {4, 32, 4, 4};
}

bool TqmScreenFit::IsScrolled(const QWidget* window)
{
    return window->property(kScrolled).toBool();
}

void TqmScreenFit::FitToWorkArea(QWidget* window)
{
    const bool maximised = isMaximised(window);
    if (!maximised && !isFitted(window))
        return;
    const QRect area = WorkAreaOf(window);
    const QMargins frame = FrameOf(window);
    const QSize room = area.size().shrunkBy(frame);
    if (!room.isValid())
        return;
    if (maximised) {
        // The window manager makes it as large as the work area: what its
        // layout cannot give up scrolls, and its frame stays on the screen.
        const QSize least = window->minimumSize().expandedTo(window->minimumSizeHint());
        if (least.width() > room.width() || least.height() > room.height()) {
            scrollContent(window);
            window->setMinimumSize(window->minimumSize().boundedTo(room));
        }
        return;
    }
    if (window->width() > room.width() || window->height() > room.height()) {
        // What the window's layout cannot give up scrolls.
        const QSize least = window->minimumSize().expandedTo(window->minimumSizeHint());
        if (least.width() > room.width() || least.height() > room.height())
            scrollContent(window);
        window->setMinimumSize(window->minimumSize().boundedTo(room));
        window->resize(window->size().boundedTo(room));
        if (!isFramed(window)) {
            // In the middle of the work area, frame included.
            const QSize whole = window->size().grownBy(frame);
            window->move(area.left() + (area.width() - whole.width()) / 2,
                         area.top() + (area.height() - whole.height()) / 2);
        }
    }
    if (isFramed(window)) {
        const QRect f = window->geometry().marginsAdded(marginsOf(window));
        if (!area.contains(f)) {
            const int x =
                qBound(area.left(), f.left(), qMax(area.left(), area.right() + 1 - f.width()));
            const int y =
                qBound(area.top(), f.top(), qMax(area.top(), area.bottom() + 1 - f.height()));
            window->move(x, y);
        }
    }
}

bool TqmScreenFit::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) &&
        watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (type == QEvent::Show && isMaximised(w)) {
            FitToWorkArea(w);
        } else if (isFitted(w)) {
            if (type == QEvent::Show) {
                w->setProperty(kUnplaced, true);
                FitToWorkArea(w);
            } else if (w->property(kUnplaced).toBool() && isFramed(w) &&
                       w->geometry().topLeft() != QPoint(0, 0)) {
                // Where the window manager put it. Not the corner it passes
                // through as the window manager takes it into its frame
                // (reported before the place it gives it, now and then):
                // moved on from there, a box would keep that corner instead
                // of its place over its owner.
                w->setProperty(kUnplaced, false);
                FitToWorkArea(w);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
