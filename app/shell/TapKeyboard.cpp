#include "TapKeyboard.h"

#include "KeyboardForm.h"
#include "qmAppEnv.h"
#include "qmTouchKeyboard.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

namespace {

// A release this near its press is a tap; farther, the finger selected text
// or dragged.
constexpr int kTapTolerance = 16;

// Whether a keypad the window shows types into the box: it names the box
// (or the control the box is part of), or names no box and types where the
// keys are.
bool typesInto(const TqmTouchKeyboard2* keypad, const QWidget* box)
{
    const QList<QWidget*> served = keypad->InputTextEdits();
    if (served.isEmpty())
        return true;
    for (const QWidget* w : served)
        if (w == box || w->isAncestorOf(box) || box->isAncestorOf(w))
            return true;
    return false;
}

} // namespace

TqmTapKeyboard::TqmTapKeyboard(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("TqmTapKeyboard"));
}

void TqmTapKeyboard::Install()
{
    if (!qApp || qApp->findChild<TqmTapKeyboard*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    qApp->installEventFilter(new TqmTapKeyboard(qApp));
}

bool TqmTapKeyboard::IsTypedBox(const QWidget* w)
{
    if (!w || !w->isEnabled())
        return false;
    if (const auto* edit = qobject_cast<const QLineEdit*>(w))
        return !edit->isReadOnly();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w))
        return !spin->isReadOnly();
    if (const auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->isEditable();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return !plain->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(w))
        return !text->isReadOnly();
    return false;
}

QWidget* TqmTapKeyboard::TypedBoxOf(QWidget* w)
{
    // A spin or combo box is typed into through its line edit, a text box
    // through its viewport.
    for (QWidget* p = w; p; p = p->isWindow() ? nullptr : p->parentWidget())
        if (qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QComboBox*>(p) ||
            qobject_cast<QPlainTextEdit*>(p) || qobject_cast<QTextEdit*>(p))
            return IsTypedBox(p) ? p : nullptr;
    return IsTypedBox(w) ? w : nullptr;
}

QList<QWidget*> TqmTapKeyboard::TypedBoxes(QWidget* window)
{
    // A tab's boxes are those of its window's focus chain that lie in it.
    QList<QWidget*> boxes;
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        QWidget* box = TypedBoxOf(w);
        if (box && window->isAncestorOf(box) && box->isVisible() && !boxes.contains(box))
            boxes << box;
    }
    return boxes;
}

QWidget* TqmTapKeyboard::FormOf(QWidget* box)
{
    QWidget* window = box->window();
    if (!qobject_cast<QMainWindow*>(window))
        return window;
    for (QWidget* w = box; w && w != window; w = w->parentWidget())
        if (qobject_cast<QMdiSubWindow*>(w->parentWidget()))
            return w;
    return window;
}

bool TqmTapKeyboard::IsKeyboardButton(const QAbstractButton* button)
{
    const QString caption = button->text();
    return caption == QStringLiteral("键盘") || caption == QStringLiteral("触摸键盘");
}

bool TqmTapKeyboard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) ||
        !watched->isWidgetType())
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    // A press or release travels up to the parents that do not take it; the
    // control it came to first is the one tapped.
    auto* widget = static_cast<QWidget*>(watched);
    if (type == QEvent::MouseButtonPress) {
        if (m_pressed && (m_pressed == widget || widget->isAncestorOf(m_pressed)) &&
            mouse->globalPosition().toPoint() == m_pressAt)
            return false;
        m_pressed = widget;
        m_pressAt = mouse->globalPosition().toPoint();
        return false;
    }
    if (!m_pressed || (m_pressed != widget && !widget->isAncestorOf(m_pressed)))
        return false;
    QPointer<QWidget> tappedOn = m_pressed;
    m_pressed = nullptr;
    if ((mouse->globalPosition().toPoint() - m_pressAt).manhattanLength() > kTapTolerance)
        return false;
    // Once the control has taken the tap: the keys are where it put them
    // (an editor a grid opened on the tap among them).
    QTimer::singleShot(0, this, [this, tappedOn] {
        if (tappedOn)
            tapped(tappedOn);
    });
    return false;
}

void TqmTapKeyboard::tapped(QWidget* tappedOn)
{
    // The keys the tapped window holds (it is the active window where a
    // finger tapped it).
    QWidget* box = TypedBoxOf(tappedOn->window()->focusWidget());
    if (!box || !box->isVisible())
        return;
    // The tap fell on the box, or on the grid whose cell editor it is.
    bool onBox = box == tappedOn || box->isAncestorOf(tappedOn);
    for (QWidget* p = box->parentWidget(); !onBox && p; p = p->parentWidget()) {
        auto* view = qobject_cast<QAbstractItemView*>(p);
        onBox = view && (view == tappedOn || view->isAncestorOf(tappedOn));
        if (p->isWindow())
            break;
    }
    if (!onBox)
        return;
    QWidget* window = FormOf(box);
    if (qobject_cast<TfmKeyboard*>(window) || window->windowType() == Qt::Popup ||
        window->windowType() == Qt::ToolTip)
        return;
    // Shown in the window (or tab) itself, not in a window of its own.
    const auto inWindow = [window](const QWidget* w) {
        return w->window() == window->window() && (w == window || window->isAncestorOf(w));
    };
    const TqmAppEnv* env = TqmAppEnv::getAppEnv();
    if (env && !env->AppSettingInfo.IsOpenTouchKeyboard())
        return;
    // A keyboard that stands for the window already: it makes way for the
    // box itself.
    for (const TfmKeyboard* keyboard : window->findChildren<TfmKeyboard*>())
        if ((keyboard->isVisible() || keyboard->IsAside()) && keyboard->FocusForm() == window)
            return;
    for (const TqmTouchKeyboard2* keypad : window->findChildren<TqmTouchKeyboard2*>())
        if (keypad->isVisible() && inWindow(keypad) && typesInto(keypad, box))
            return;
    // The window's own keyboard, with its own keys.
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->isEnabled() && inWindow(button) &&
            IsKeyboardButton(button)) {
            button->click();
            return;
        }
    auto* keyboard = new TfmKeyboard(window);
    keyboard->Keyboard->SetInputTextEdits(TypedBoxes(window));
    keyboard->ShowKeyBoard(window, TKeyboardPopupPosition::tbppBottom);
}
