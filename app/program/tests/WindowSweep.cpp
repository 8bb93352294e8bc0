#include "WindowSweep.h"

#include "TapKeyboard.h"

#include "DiningGrid.h"
#include "DrawnTexts.h"
#include "KeyboardForm.h"
#include "PageIndexer.h"
#include "qmDataChangeMonitor.h"
#include "qmEntityForm.h"
#include "qmGraphicBtn.h"
#include "qmGridView.h"
#include "qmLongText.h"
#include "qmLookupComboBox.h"
#include "qmProgramStyle.h"
#include "qmTouchKeyboard.h"
#include "qmWindows.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointingDevice>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTreeView>
#include <QWindow>
#include <algorithm>

QString rectText(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The window in the frame the window manager drew, as the window system
// tells of it now (a widget's own frame geometry may still be the one from
// before the window manager framed it).
QRect FrameRect(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    return window->geometry().marginsAdded(handle ? handle->frameMargins() : QMargins());
}

// The buttons and boxes a cashier presses or types into in the window: shown
// in it (not in a window of their own), a box's own parts (a spin box's line
// edit, a combo box's) counted with the box, and what lies in a grid's cells
// (its editors scroll with the grid) left out.
QList<QWidget*> PressedControls(QWidget* window)
{
    QList<QWidget*> controls;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window->window() || !w->isVisibleTo(window))
            continue;
        const bool box = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                         qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                         qobject_cast<QTextEdit*>(w);
        if (!box && !qobject_cast<QAbstractButton*>(w))
            continue;
        bool part = false;
        for (QWidget* p = w->parentWidget(); p && p != window && !part; p = p->parentWidget())
            part = qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QComboBox*>(p) ||
                   qobject_cast<QAbstractItemView*>(p);
        if (!part)
            controls << w;
    }
    return controls;
}

// What a control is called in a failure: its caption, else its name, and
// its class.
QString ControlName(const QWidget* w)
{
    QString caption;
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        caption = b->text();
    if (caption.isEmpty())
        caption = w->objectName();
    return QStringLiteral("\"%1\" %2")
        .arg(caption, QString::fromLatin1(w->metaObject()->className()));
}

// The buttons and boxes of the window that a finger cannot reach: lying off
// the screen's work area, or cut off by the control they lie in. A control in
// a scrolling area is reached once scrolled into the area's view, which it
// must fit; the area itself must be in reach.
QStringList OutOfSight(QWidget* window)
{
    QStringList faults;
    const QRect area = window->screen()->availableGeometry();
    for (QWidget* control : PressedControls(window)) {
        QRect r(control->mapToGlobal(QPoint(0, 0)), control->size());
        QString why;
        for (QWidget* p = control->parentWidget(); p && why.isEmpty(); p = p->parentWidget()) {
            const QRect inside(p->mapToGlobal(QPoint(0, 0)), p->size());
            auto* scroll = qobject_cast<QAbstractScrollArea*>(p->parentWidget());
            if (scroll && scroll->viewport() == p) {
                if (r.width() > inside.width() || r.height() > inside.height())
                    why = QStringLiteral("is larger than the view of its scrolling area");
                // Where scrolling brings it.
                r.moveLeft(qBound(inside.left(), r.left(), inside.right() + 1 - r.width()));
                r.moveTop(qBound(inside.top(), r.top(), inside.bottom() + 1 - r.height()));
            } else if (!inside.contains(r)) {
                why = QStringLiteral("is cut off by %1 at %2")
                          .arg(QString::fromLatin1(p->metaObject()->className()), rectText(inside));
            }
            if (p == window)
                break;
        }
        if (why.isEmpty() && !area.contains(r))
            why = QStringLiteral("lies off the %1 work area").arg(rectText(area));
        if (!why.isEmpty())
            faults << QStringLiteral("%1 at %2 %3").arg(ControlName(control), rectText(r), why);
    }
    return faults;
}

// The labels of the window that show one of the book's names at its longest
// (LengthenNames) cut off where the label ends, with no ellipsis to say so: a
// label showing a stored name cuts it to its width (TqmElidedLabel).
QStringList NamesCutWithoutAnEllipsis(QWidget* window)
{
    QStringList cut;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->window() != window->window() || !label->isVisibleTo(window) ||
            qobject_cast<TqmElidedLabel*>(label) || label->wordWrap() ||
            !label->text().contains(kNameFill.repeated(3)) || Qt::mightBeRichText(label->text()))
            continue;
        const int wanted = label->fontMetrics().horizontalAdvance(label->text());
        // What of it its window shows, not covered by what holds it.
        const QRect shown =
            label->contentsRect().intersected(label->visibleRegion().boundingRect());
        if (wanted > shown.width())
            cut << QStringLiteral("the label \"%1\" is cut at %2 of its %3 pixels")
                       .arg(label->text().left(20))
                       .arg(shown.width())
                       .arg(wanted);
    }
    // A button captioned with such a name (a pay method's) cuts it with an
    // ellipsis too: what its style asks for the caption shown fits it.
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->window() != window->window() || !button->isVisibleTo(window) ||
            !button->text().contains(kNameFill.repeated(3)))
            continue;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
        const int wanted =
            button->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, button).width();
        if (wanted > button->width())
            cut << QStringLiteral("the button \"%1\" is cut at %2 of its %3 pixels")
                       .arg(TSweepCaptions::Plain(button->text()).left(20))
                       .arg(button->width())
                       .arg(wanted);
    }
    return cut;
}

// Where QM_SCREENSHOT_DIR names a folder, the screen as the window stands on
// it, for review ("screen-1024x768-012-TfmDiningBill.png").
void SaveScreenPicture(QWidget* window, const QString& what)
{
    const QString folder = qEnvironmentVariable("QM_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QScreen* screen = window->screen();
    screen->grabWindow(0).save(QDir(folder).filePath(
        QStringLiteral("screen-%1x%2-%3-%4.png")
            .arg(screen->size().width())
            .arg(screen->size().height())
            .arg(what, QString::fromLatin1(window->metaObject()->className()))));
}

// The box that has the keys, when it is one a cashier types into (a spin
// or combo box for its line edit).
static QWidget* FocusedBox(QWidget* window)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != window->window() || !focus->isVisible() ||
        !(focus == window || window->isAncestorOf(focus)))
        return nullptr;
    for (QWidget* w = focus; w && w != window; w = w->parentWidget())
        if (qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w))
            return w;
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
        qobject_cast<QTextEdit*>(focus))
        return focus;
    return nullptr;
}

// What is wrong with the keyboard as it stands over the window: off the work
// area, over a button of the window or the box being typed into, or the
// window pushed off the work area; empty when nothing is. A tab of the main
// window fills the screen: the keyboard stands over it, clear of the box.
QStringList UnderTheKeyboard(QWidget* window, TfmKeyboard* keyboard, bool buttons)
{
    QStringList covered;
    const QRect area = window->screen()->availableGeometry();
    const QRect k = keyboard->frameGeometry();
    if (!area.contains(k))
        covered << QStringLiteral("the keyboard at ") + rectText(k);
    if (window->isWindow() && !area.contains(FrameRect(window)))
        covered << QStringLiteral("the window at ") + rectText(FrameRect(window));
    QList<QWidget*> kept;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (buttons && b->isVisible() && b->window() == window && window->isWindow())
            kept << b;
    if (QWidget* box = FocusedBox(window))
        kept << box;
    // The other boxes its "下一项" goes to may lie under it where the
    // window leaves no place clear of them all: the keyboard moves off each
    // as the keys go to it, which the taps and steps through every box see.
    for (QWidget* w : kept) {
        const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (k.intersects(r))
            covered << QStringLiteral("%1 at %2 under the keyboard at %3")
                           .arg(ControlName(w), rectText(r), rectText(k));
    }
    return covered;
}

// The program's windows as the window manager stacks them, the lowest
// first: what a finger on the screen meets is the last that holds the point.
static QList<WId> StackingOrder()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    xprop.waitForFinished(kPatienceMs);
    static const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
    QList<WId> order;
    for (auto it = id.globalMatch(QString::fromLatin1(xprop.readAllStandardOutput()));
         it.hasNext();)
        order << WId(it.next().captured().toULongLong(nullptr, 16));
    return order;
}

QStringList KeyboardOverTheBox(QWidget* box)
{
    QStringList over;
    if (!box->isVisible() || !box->windowHandle() || !box->windowHandle()->isExposed())
        return {QStringLiteral("\"%1\" is not on the screen").arg(box->windowTitle())};
    const QList<WId> order = StackingOrder();
    const qsizetype boxAt = order.indexOf(box->winId());
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* k = qobject_cast<TfmKeyboard*>(w);
        if (!k || !k->isVisible() || !k->windowHandle() || !k->windowHandle()->isExposed() ||
            !k->frameGeometry().intersects(FrameRect(box)))
            continue;
        const qsizetype keyboardAt = order.indexOf(k->winId());
        if (boxAt < 0 || keyboardAt > boxAt)
            over << QStringLiteral("the keyboard at %1 stands over \"%2\" at %3")
                        .arg(rectText(k->frameGeometry()), box->windowTitle(),
                             rectText(FrameRect(box)));
    }
    return over;
}

// The floating keyboard the window opened, shown on the screen.
TfmKeyboard* ShownKeyboard(QWidget* window)
{
    for (TfmKeyboard* k : window->findChildren<TfmKeyboard*>())
        if (k->isVisible() && k->windowHandle() && k->windowHandle()->isExposed())
            return k;
    return nullptr;
}

// A finger on the key of the keyboard.
static void PressKeyboardKey(TfmKeyboard* keyboard, TCustomKeyboardButton* key)
{
    const QPoint at = key->BoundsRect().center();
    QTest::mousePress(keyboard->Keyboard, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(keyboard->Keyboard, Qt::LeftButton, Qt::NoModifier, at);
}

// The keyboard's key that sends Tab, if its layout has one.
static TCustomKeyboardButton* TabKey(TfmKeyboard* keyboard)
{
    for (int i = 0; i < keyboard->Keyboard->ButtonCount(); ++i) {
        TCustomKeyboardButton* b = keyboard->Keyboard->Button(i);
        if (b->Key.ScanCode == 15 && b->Key.KeyID.isEmpty())
            return b;
    }
    return nullptr;
}

// Presses the window's keyboard button and steps through its boxes as a
// cashier does with the keyboard up: by the keyboard's "下一项" around the
// boxes it serves, then by Tab (its own Tab key, else the PC's) around the
// window. Says what is wrong at any step: the keyboard off the work area,
// over a button of the window or the box that has the keys, or the window
// pushed off the work area. The keyboard's own close box takes it away.
QStringList KeyboardStepFaults(QWidget* window, QAbstractButton* keyboardButton)
{
    const QString name = QString::fromLatin1(window->metaObject()->className());
    const QRect area = window->screen()->availableGeometry();
    QTest::mouseClick(keyboardButton, Qt::LeftButton);
    TfmKeyboard* keyboard = nullptr;
    if (!QTest::qWaitFor([&] { return (keyboard = ShownKeyboard(window)) != nullptr; },
                         kPatienceMs))
        return {name + ": no keyboard came up"};
    QPointer<TfmKeyboard> open(keyboard);
    QStringList faults;
    const auto look = [&](const QString& step) {
        QStringList covered;
        if (QTest::qWaitFor(
                [&] { return open && (covered = UnderTheKeyboard(window, open)).isEmpty(); },
                kPatienceMs))
            return;
        for (const QString& c : covered)
            faults
                << QStringLiteral("%1 on a %2 screen, %3: %4").arg(name, rectText(area), step, c);
    };
    look(QStringLiteral("as it came up"));
    SaveScreenPicture(window, QStringLiteral("keyboard"));
    if (TCustomKeyboardButton* next = keyboard->Keyboard->FindButton(QStringLiteral("_NEXT"))) {
        const int served = int(keyboard->Keyboard->InputTextEdits().size());
        for (int i = 0; i <= served && open && faults.isEmpty(); ++i) {
            PressKeyboardKey(keyboard, next);
            look(QStringLiteral("下一项 %1").arg(i + 1));
        }
    }
    // Around the window once, at most.
    int stops = 0;
    for (QWidget* w : window->findChildren<QWidget*>())
        stops += w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
    TCustomKeyboardButton* tab = open ? TabKey(keyboard) : nullptr;
    for (int i = 0; i <= stops && open && faults.isEmpty(); ++i) {
        if (tab)
            PressKeyboardKey(keyboard, tab);
        else if (QWidget* focus = QApplication::focusWidget())
            QTest::keyClick(focus, Qt::Key_Tab);
        look(QStringLiteral("Tab %1").arg(i + 1));
    }
    // Made larger by its "适应屏幕大小", and stepped through again.
    if (open && faults.isEmpty()) {
        QTest::mouseClick(keyboard->BtnFit, Qt::LeftButton, Qt::NoModifier,
                          keyboard->BtnFit->rect().center());
        look(QStringLiteral("made larger"));
        if (TCustomKeyboardButton* next =
                open ? keyboard->Keyboard->FindButton(QStringLiteral("_NEXT")) : nullptr) {
            const int served = int(keyboard->Keyboard->InputTextEdits().size());
            for (int i = 0; i <= served && open && faults.isEmpty(); ++i) {
                PressKeyboardKey(keyboard, next);
                look(QStringLiteral("made larger, 下一项 %1").arg(i + 1));
            }
        }
    }
    if (!open)
        return faults << name + ": the keyboard went away while the boxes were stepped through";
    QTest::mouseClick(keyboard->BtnClose, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return !open || !open->isVisible(); }, kPatienceMs))
        faults << name + ": the keyboard's close box left it open";
    return faults;
}

// The window's buttons that bring up a touch keyboard: "键盘", "触摸键盘".
static QList<QAbstractButton*> KeyboardButtons(QWidget* window)
{
    QList<QAbstractButton*> buttons;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->isEnabled() && b->window() == window->window() &&
            QString(b->text()).remove(QLatin1Char('&')).trimmed().endsWith(QStringLiteral("键盘")))
            buttons << b;
    return buttons;
}

// Every keyboard of the window: a floating one is stepped through
// (KeyboardStepFaults); one the window shows in itself must leave every
// button and box of the window in sight, and is put away again by its button
// or its own key.
QStringList EveryKeyboardFaults(QWidget* window, QSet<QString>* stepped)
{
    QStringList faults;
    const QString name = QString::fromLatin1(window->metaObject()->className());
    // A window that takes no input for a moment after it appears (the
    // front desk's) takes a finger once it takes input again.
    QPointer<QWidget> alive(window);
    if (!QTest::qWaitFor([&] { return !alive || window->isEnabled(); }, kPatienceMs) || !alive)
        return faults;
    for (QAbstractButton* b : KeyboardButtons(window)) {
        QPointer<QAbstractButton> button(b);
        if (!b->isVisible() || !b->isEnabled())
            continue;
        const QString caption = b->text();
        QSet<TqmTouchKeyboard2*> shown;
        for (TqmTouchKeyboard2* k : window->findChildren<TqmTouchKeyboard2*>())
            if (k->isVisible())
                shown << k;
        QTest::mouseClick(b, Qt::LeftButton);
        // A floating keyboard is made as the button is pressed.
        if (QPointer<TfmKeyboard> floating = window->findChild<TfmKeyboard*>()) {
            // Pressed again, it goes; stepping brings it up by the button.
            if (button)
                QTest::mouseClick(button, Qt::LeftButton);
            if (!QTest::qWaitFor([&] { return !floating || !floating->isVisible(); }, kPatienceMs))
                faults << name + ": its \"" + caption + "\" left the keyboard open";
            else if (button && button->isVisible() && button->isEnabled()) {
                faults << KeyboardStepFaults(window, button);
                if (stepped)
                    stepped->insert(name);
            }
            continue;
        }
        // The window keeps to the work area with it, every button and box
        // in sight.
        QStringList off;
        const auto inSight = [&] {
            off = OutOfSight(window);
            const QRect area = window->screen()->availableGeometry();
            if (window->isWindow() && !area.contains(FrameRect(window)))
                off << QStringLiteral("the window at ") + rectText(FrameRect(window));
            return off.isEmpty();
        };
        if (!QTest::qWaitFor(inSight, kPatienceMs))
            for (const QString& o : off)
                faults << QStringLiteral("%1 with its \"%2\" pressed: %3").arg(name, caption, o);
        // Put away again: the window remembers whether its keyboard shows.
        if (button && button->isVisible()) {
            QTest::mouseClick(button, Qt::LeftButton);
            continue;
        }
        for (TqmTouchKeyboard2* k : window->findChildren<TqmTouchKeyboard2*>())
            if (k->isVisible() && !shown.contains(k))
                if (TCustomKeyboardButton* away = k->FindButton(QStringLiteral("_KEYBOARD"))) {
                    const QPoint at = away->BoundsRect().center();
                    QTest::mousePress(k, Qt::LeftButton, Qt::NoModifier, at);
                    QTest::mouseRelease(k, Qt::LeftButton, Qt::NoModifier, at);
                    break;
                }
    }
    return faults;
}

// ---- the boxes a cashier types into

namespace {

// Whether the widget is a box a cashier types into: the same test the
// station's tap runs.
bool IsTypedBox(const QWidget* w)
{
    return TqmTapKeyboard::IsTypedBox(w);
}

// Whether the widget is a part of a spin or combo box, or lies in the cells
// of a list (an editor there is the list's own).
bool InsideABox(const QWidget* w, const QWidget* window)
{
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p) ||
            qobject_cast<const QAbstractItemView*>(p))
            return true;
    return false;
}

// Where a finger taps a box: its line edit, a text box's page.
QWidget* TapTarget(QWidget* box)
{
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(box))
        if (auto* line = spin->findChild<QLineEdit*>())
            return line;
    if (auto* combo = qobject_cast<QComboBox*>(box); combo && combo->lineEdit())
        return combo->lineEdit();
    if (auto* area = qobject_cast<QAbstractScrollArea*>(box))
        return area->viewport();
    return box;
}

// The floating keyboards on the screen, whichever window made them.
QList<TfmKeyboard*> ShownKeyboards()
{
    QList<TfmKeyboard*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* k = qobject_cast<TfmKeyboard*>(w); k && k->isVisible())
            shown << k;
    return shown;
}

// Whether a keypad the window shows in itself types into the box.
bool ServedByAKeypad(QWidget* window, const QWidget* box)
{
    for (TqmCustomTouchKeyboard2* k : window->findChildren<TqmCustomTouchKeyboard2*>()) {
        if (!k->isVisible() || k->window() != window->window())
            continue;
        const QList<QWidget*> served = k->InputTextEdits();
        if (std::any_of(served.cbegin(), served.cend(),
                        [&](const QWidget* s) { return s && (s == box || box->isAncestorOf(s)); }))
            return true;
    }
    return false;
}

// Every floating keyboard taken away by its own close box.
void CloseFloatingKeyboards()
{
    for (TfmKeyboard* k : ShownKeyboards()) {
        const QPointer<TfmKeyboard> open(k);
        QTest::mouseClick(k->BtnClose, Qt::LeftButton, Qt::NoModifier,
                          k->BtnClose->rect().center());
        if (!QTest::qWaitFor([&] { return !open || !open->isVisible(); }, kPatienceMs))
            open->close();
    }
}

// The lists open over the window (a look-up's rows) closed, as a tap beside
// them closes them.
void ClosePopups()
{
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

// The first cell of each column of the list that a cashier edits in place.
QList<QPersistentModelIndex> EditedCells(QAbstractItemView* view)
{
    QList<QPersistentModelIndex> cells;
    QAbstractItemModel* model = view->model();
    if (!model || view->editTriggers() == QAbstractItemView::NoEditTriggers)
        return cells;
    const QModelIndex root = view->rootIndex();
    for (int c = 0; c < model->columnCount(root); ++c)
        for (int r = 0; r < model->rowCount(root); ++r) {
            const QModelIndex cell = model->index(r, c, root);
            if ((model->flags(cell) & Qt::ItemIsEditable) && !view->visualRect(cell).isEmpty()) {
                cells << cell;
                break;
            }
        }
    return cells;
}

} // namespace

void TapThroughTheWindowManager(QWidget* widget, const QPoint& at)
{
    const QPoint on = widget->mapToGlobal(at);
    QProcess tap;
    tap.start(QStringLiteral("xdotool"),
              {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(on.x()),
               QString::number(on.y()), QStringLiteral("click"), QStringLiteral("1")});
    tap.waitForFinished(kPatienceMs);
}

QString ActivationState()
{
    QStringList shown;
    QStringList keyboards;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            shown << QStringLiteral("%1%2 \"%3\" 0x%4")
                         .arg(w->isActiveWindow() ? QStringLiteral("*") : QString(),
                              QString::fromLatin1(w->metaObject()->className()), w->windowTitle())
                         .arg(w->winId(), 0, 16);
        if (qobject_cast<TfmKeyboard*>(w))
            keyboards << QStringLiteral("%1 over %2")
                             .arg(w->isVisible() ? QStringLiteral("shown")
                                                 : QStringLiteral("hidden"),
                                  w->parentWidget()
                                      ? QString::fromLatin1(
                                            w->parentWidget()->metaObject()->className())
                                      : QStringLiteral("-"));
    }
    const auto run = [](const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(5000))
            return QStringLiteral("?");
        return QString::fromUtf8(p.readAll()).trimmed();
    };
    const QWidget* keys = QApplication::focusWidget();
    const QWindow* focus = QGuiApplication::focusWindow();
    return QStringLiteral("shown: %1; keys: %2 in %3; keyboards: %4; Qt's focus window: %5; "
                          "X focus: %6; active: %7")
        .arg(shown.join(QStringLiteral(", ")),
             keys ? QString::fromLatin1(keys->metaObject()->className()) : QStringLiteral("-"),
             keys ? QString::fromLatin1(keys->window()->metaObject()->className())
                  : QStringLiteral("-"),
             keyboards.join(QStringLiteral(", ")),
             focus ? focus->title() + QStringLiteral(" 0x") + QString::number(focus->winId(), 16)
                   : QStringLiteral("-"),
             run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}),
             run(QStringLiteral("xprop"),
                 {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}));
}

namespace {

// What a box shows: what a tap must leave as it was.
QString ShownValue(const QWidget* box)
{
    if (const auto* e = qobject_cast<const QLineEdit*>(box))
        return e->text();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(box))
        return spin->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(box))
        return combo->currentText();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(box))
        return plain->toPlainText();
    if (const auto* text = qobject_cast<const QTextEdit*>(box))
        return text->toPlainText();
    return {};
}

// Where in area a keyboard of the size stands clear of every rectangle of
// kept; a null rectangle where it nowhere does.
QRect PlaceClearOf(QSize size, const QRect& area, const QList<QRect>& kept)
{
    for (int y = area.bottom() + 1 - size.height(); y >= area.top(); y -= 4)
        for (int x = area.left(); x + size.width() <= area.right() + 1; x += 8) {
            const QRect place(QPoint(x, y), size);
            if (std::none_of(kept.cbegin(), kept.cend(),
                             [&](const QRect& r) { return r.intersects(place); }))
                return place;
        }
    return {};
}

// What the keyboard must leave free of the window it types into, on the
// screen with the window's inside at inside: its buttons and keypads, the
// box typed into and the boxes its "下一项" goes to.
QList<QRect> KeptFree(QWidget* window, const QWidget* box, const TfmKeyboard* keyboard,
                      QPoint inside)
{
    QList<QRect> kept;
    const auto add = [&](const QWidget* w) {
        if (w && w->isVisible() && w->window() == window->window())
            kept << QRect(w->mapTo(window, QPoint(0, 0)) + inside, w->size());
    };
    for (const QAbstractButton* b : window->findChildren<QAbstractButton*>())
        add(b);
    for (const TqmCustomTouchKeyboard2* keypad : window->findChildren<TqmCustomTouchKeyboard2*>())
        add(keypad);
    for (const QWidget* served : keyboard->Keyboard->InputTextEdits())
        add(served);
    add(box);
    return kept;
}

// The program's own boxes come on the screen while it lives: the hooks the
// tests answer them by are set aside.
class TOwnBoxes {
public:
    TOwnBoxes()
        : m_message(TqmWindows::GetWindows().ShowMessageHook())
        , m_question(TqmWindows::GetWindows().ShowQuestionHook())
    {
        TqmWindows::GetWindows().SetShowMessageHook({});
        TqmWindows::GetWindows().SetShowQuestionHook({});
    }
    ~TOwnBoxes()
    {
        TqmWindows::GetWindows().SetShowMessageHook(m_message);
        TqmWindows::GetWindows().SetShowQuestionHook(m_question);
    }
    TOwnBoxes(const TOwnBoxes&) = delete;
    TOwnBoxes& operator=(const TOwnBoxes&) = delete;

private:
    TqmWindows::TqmShowMessageHook m_message;
    TqmWindows::TqmShowQuestionHook m_question;
};

// A box that raise brings up over the window while its touch keyboard is
// up (a message, a question): it stands above the keyboard on the screen
// and a tap on the button answer names answers it; afterwards the
// keyboard is back over the window, and the keys are the window's.
QStringList AnsweredByATap(QWidget* window, const QString& what, const std::function<void()>& raise,
                           const std::function<QAbstractButton*(QWidget* box)>& answer,
                           int* answered)
{
    QStringList faults;
    const QString name = QString::fromLatin1(window->metaObject()->className());
    bool seen = false;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || box == window->window() || !box->isVisible())
            return;
        watch.stop();
        seen = true;
        QStringList over;
        if (!QTest::qWaitFor([&] { return (over = KeyboardOverTheBox(box)).isEmpty(); },
                             kPatienceMs))
            for (const QString& o : over)
                faults << QStringLiteral("%1, %2: %3").arg(name, what, o);
        if (QAbstractButton* button = answer(box)) {
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            ++*answered;
        } else {
            faults << QStringLiteral("%1, %2: no button answers it").arg(name, what);
            box->close();
        }
    });
    watch.start();
    raise();
    watch.stop();
    if (!seen) {
        faults << QStringLiteral("%1: %2 came not up").arg(name, what);
        return faults;
    }
    const QPointer<QWidget> alive(window);
    if (!QTest::qWaitFor(
            [&] {
                QWidget* focus = QApplication::focusWidget();
                return !alive || (ShownKeyboard(window) && focus &&
                                  (focus == window || window->isAncestorOf(focus)));
            },
            kPatienceMs))
        faults << QStringLiteral("%1, %2 answered: the keyboard is not back over the window, or "
                                 "the keys are not the window's (%3)")
                      .arg(name, what, ActivationState());
    return faults;
}

// With the keyboard up over the window: a message of the program's over
// the window (as a refused save says why), and, in a window that asks
// before it lets changes go, the question a figure typed and Esc bring;
// each stands above the keyboard and a tap answers it.
QStringList MessageFaults(QWidget* window, int* answered)
{
    const TOwnBoxes own;
    QStringList faults;
    const QString title = window->windowTitle();
    faults << AnsweredByATap(
        window, QStringLiteral("a message"),
        [&] {
            TqmWindows::GetWindows().ShowMessage(QStringLiteral("“%1”不能保存").arg(title),
                                                 window->window());
        },
        [](QWidget* up) {
            auto* message = qobject_cast<QMessageBox*>(up);
            return message ? message->button(QMessageBox::Ok) : nullptr;
        },
        answered);
    // A figure typed on the keyboard into a box the window keeps, and Esc:
    // the window asks whether to let the change go, and stays for 取消.
    auto* entity = qobject_cast<TqmEntityForm*>(window);
    TfmKeyboard* keyboard = ShownKeyboard(window);
    TCustomKeyboardButton* key = nullptr;
    for (int i = 0; keyboard && i < keyboard->Keyboard->ButtonCount(); ++i)
        if (keyboard->Keyboard->Button(i)->Caption == QStringLiteral("1"))
            key = keyboard->Keyboard->Button(i);
    // A tab closes by the glyph of its tab, not by Esc.
    if (!entity || !entity->isWindow() || !key || !entity->DataChangeMonitor()->EnableMonitor() ||
        entity->DataChangeMonitor()->Changed())
        return faults;
    for (QWidget* served : keyboard->Keyboard->InputTextEdits()) {
        auto* edit = qobject_cast<QLineEdit*>(served);
        if (!edit || !edit->isVisible() || !edit->isEnabled() || edit->isReadOnly() ||
            edit->window() != window->window() ||
            qobject_cast<TqmLookupEdit*>(edit->parentWidget()))
            continue;
        const QString before = edit->text();
        const QPointer<QLineEdit> typed(edit);
        edit->setFocus();
        if (!QTest::qWaitFor([&] { return !typed || QApplication::focusWidget() == typed; },
                             kPatienceMs))
            faults << QStringLiteral("%1: the keys did not come to %2")
                          .arg(QString::fromLatin1(window->metaObject()->className()),
                               ControlName(edit));
        // Typed over what the box holds, as after a tap on a figure.
        edit->selectAll();
        const QPoint at = key->BoundsRect().center();
        QTest::mousePress(keyboard->Keyboard, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(keyboard->Keyboard, Qt::LeftButton, Qt::NoModifier, at);
        if (!QTest::qWaitFor([&] { return !typed || typed->text() != before; }, kPatienceMs))
            faults << QStringLiteral("%1: the keyboard's \"1\" typed nothing into %2")
                          .arg(QString::fromLatin1(window->metaObject()->className()),
                               ControlName(edit));
        if (!typed)
            return faults;
        const bool kept = entity->DataChangeMonitor()->Changed();
        if (kept)
            faults << AnsweredByATap(
                window, QStringLiteral("the question Esc asks after a change"),
                [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); },
                [](QWidget* up) {
                    return up->findChild<QAbstractButton*>(QStringLiteral("cxBtnCancel"));
                },
                answered);
        if (typed)
            typed->setText(before);
        entity->DataChangeMonitor()->SetChanged(false);
        if (kept)
            break;
    }
    return faults;
}

} // namespace

QStringList TappedBoxFaults(QWidget* window, int* tapped, int* answered, bool buttonsFree)
{
    QStringList faults;
    const QString name = QString::fromLatin1(window->metaObject()->className());
    const QPointer<QWidget> alive(window);
    if (!QTest::qWaitFor([&] { return !alive || window->isEnabled(); }, kPatienceMs) || !alive)
        return faults;
    // A tab's keyboard moves itself, never the main window.
    const QPointer<QWidget> top(window->window());
    const QRect stood = window->isWindow() ? QRect() : FrameRect(top);
    QList<QPointer<QWidget>> boxes;
    QList<std::pair<QPointer<QAbstractItemView>, QPersistentModelIndex>> cells;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window->window() || !w->isVisible() || !w->isEnabled() ||
            InsideABox(w, window))
            continue;
        if (IsTypedBox(w))
            boxes << w;
        else if (auto* view = qobject_cast<QAbstractItemView*>(w))
            for (const QPersistentModelIndex& cell : EditedCells(view))
                cells.append({view, cell});
    }
    // What the boxes and cells show, and whether the window holds changes,
    // before any tap: a tap alone changes none of it.
    QList<QString> shown;
    for (const QPointer<QWidget>& box : boxes)
        shown << ShownValue(box);
    QList<QString> shownCells;
    for (const auto& [view, cell] : cells)
        shownCells << cell.data(Qt::DisplayRole).toString();
    auto* entity = qobject_cast<TqmEntityForm*>(window);
    const bool changedBefore = entity && entity->DataChangeMonitor()->Changed();
    // The first box whose tap brought a floating keyboard.
    QPointer<QWidget> floatingFor;
    // A keyboard comes up as the tap is handled: shown by the window, or a
    // keypad of its own that types into the box; a floating one stands
    // clear of the box and of the window's buttons. A window moves for it
    // only where the keyboard finds no place beside the box where the
    // window stands, and goes back when the keyboard closes.
    const auto keyboardFor = [&](QWidget* box, const QString& what, const QRect& was) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QList<TfmKeyboard*> floating = ShownKeyboards();
        if (floating.isEmpty() && !ServedByAKeypad(window, box)) {
            faults << QStringLiteral("%1: a tap on %2 brought no touch keyboard").arg(name, what);
            return;
        }
        if (!window->isWindow() && top && FrameRect(top) != stood)
            faults << QStringLiteral("%1, a tap on %2: the main window moved from %3 to %4")
                          .arg(name, what, rectText(stood), rectText(FrameRect(top)));
        for (TfmKeyboard* k : floating) {
            const QPointer<TfmKeyboard> open(k);
            QStringList covered;
            if (!QTest::qWaitFor(
                    [&] {
                        return !open || !alive ||
                               (covered = UnderTheKeyboard(window, open, buttonsFree)).isEmpty();
                    },
                    kPatienceMs))
                for (const QString& c : covered)
                    faults << QStringLiteral("%1, a tap on %2: %3").arg(name, what, c);
            if (!open || !alive)
                continue;
            if (!floatingFor && qobject_cast<QLineEdit*>(box))
                floatingFor = box;
            const QRect now = window->isWindow() ? FrameRect(window) : QRect();
            if (now.topLeft() == was.topLeft())
                continue;
            // Where the window stood: was there a place beside the box?
            const QPoint frame = window->geometry().topLeft() - now.topLeft();
            const QList<QRect> kept = KeptFree(window, box, open, was.topLeft() + frame);
            const QRect place = PlaceClearOf(open->frameGeometry().size(),
                                             window->screen()->availableGeometry(), kept);
            if (!place.isNull())
                faults << QStringLiteral("%1, a tap on %2: the window moved from %3 to %4, though "
                                         "the keyboard stood beside the box at %5")
                              .arg(name, what, rectText(was), rectText(now), rectText(place));
            CloseFloatingKeyboards();
            if (!QTest::qWaitFor(
                    [&] { return !alive || FrameRect(window).topLeft() == was.topLeft(); },
                    kPatienceMs))
                faults << QStringLiteral("%1, a tap on %2: the window moved for the keyboard to %3 "
                                         "and stays there after it closed, not back at %4")
                              .arg(name, what, rectText(FrameRect(window)), rectText(was));
        }
    };
    const auto frame = [&] { return window->isWindow() ? FrameRect(window) : QRect(); };
    for (const QPointer<QWidget>& box : boxes) {
        if (!alive || !box || !box->isVisible() || !box->isEnabled())
            continue;
        // The finger reaches the box: no keyboard from before over it.
        CloseFloatingKeyboards();
        ClosePopups();
        const QRect was = frame();
        QWidget* target = TapTarget(box);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
        if (tapped)
            ++*tapped;
        if (box)
            keyboardFor(box, ControlName(box), was);
        ClosePopups();
    }
    for (const auto& [view, cell] : cells) {
        if (!alive || !view || !cell.isValid() || !view->isVisible())
            continue;
        CloseFloatingKeyboards();
        ClosePopups();
        const QRect was = frame();
        view->scrollTo(cell);
        const QPoint at = view->visualRect(cell).center();
        const auto editor = [&]() -> QWidget* {
            QWidget* focus = QApplication::focusWidget();
            return focus && view->viewport()->isAncestorOf(focus) ? focus : nullptr;
        };
        // A tap opens the cell, or a second one as on a chosen cell, else a
        // double tap.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        if (!editor())
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        if (!editor())
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        if (tapped)
            ++*tapped;
        const QString what =
            QStringLiteral("the cell \"%1\" of %2")
                .arg(view->model()->headerData(cell.column(), Qt::Horizontal).toString(),
                     ControlName(view));
        if (QWidget* box = editor())
            keyboardFor(box, what, was);
        else
            faults << QStringLiteral("%1: a tap on %2 opened no box to type in").arg(name, what);
        ClosePopups();
    }
    CloseFloatingKeyboards();
    if (!alive)
        return faults;
    // Nothing changed by the taps: Esc right after closes without asking.
    for (int i = 0; i < boxes.size(); ++i)
        if (boxes.at(i) && ShownValue(boxes.at(i)) != shown.at(i))
            faults << QStringLiteral("%1: a tap on %2 changed \"%3\" to \"%4\"")
                          .arg(name, ControlName(boxes.at(i)), shown.at(i),
                               ShownValue(boxes.at(i)));
    for (int i = 0; i < cells.size(); ++i)
        if (cells.at(i).second.isValid() &&
            cells.at(i).second.data(Qt::DisplayRole).toString() != shownCells.at(i))
            faults << QStringLiteral("%1: a tap on a cell of %2 changed \"%3\" to \"%4\"")
                          .arg(name, ControlName(cells.at(i).first), shownCells.at(i),
                               cells.at(i).second.data(Qt::DisplayRole).toString());
    if (entity && !changedBefore && entity->DataChangeMonitor()->Changed())
        faults << QStringLiteral("%1: taps alone left it changed: Esc asks whether to keep them")
                      .arg(name);
    // The program's messages over the window with its keyboard up.
    if (answered && floatingFor && floatingFor->isVisible()) {
        QTest::mouseClick(floatingFor, Qt::LeftButton, Qt::NoModifier,
                          floatingFor->rect().center());
        if (QTest::qWaitFor([&] { return !alive || ShownKeyboard(window); }, kPatienceMs) && alive)
            faults << MessageFaults(window, answered);
        ClosePopups();
        CloseFloatingKeyboards();
    }
    return faults;
}

QStringList LowComboRows(QWidget* window, int* measured)
{
    QStringList low;
    const QString name = QString::fromLatin1(window->metaObject()->className());
    QList<QPointer<QComboBox>> combos;
    for (QComboBox* c : window->findChildren<QComboBox*>())
        if (c->window() == window->window() && c->isVisible() && c->isEnabled() && c->count() > 0 &&
            !InsideABox(c, window))
            combos << c;
    for (const QPointer<QComboBox>& combo : combos) {
        if (!combo || !combo->isVisible())
            continue;
        ClosePopups();
        // A finger on its arrow, where an editable box drops its list down.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.subControls = QStyle::SC_All;
        const QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxArrow, combo);
        QTest::mouseClick(combo, Qt::LeftButton, Qt::NoModifier,
                          arrow.isEmpty() ? combo->rect().center() : arrow.center());
        QAbstractItemView* list = combo ? combo->view() : nullptr;
        if (!list || !QTest::qWaitFor([&] { return !combo || list->isVisible(); }, kPatienceMs)) {
            low << QStringLiteral("%1: a tap on the arrow of %2 dropped no list down")
                       .arg(name, combo ? ControlName(combo) : QStringLiteral("a combo box"));
            continue;
        }
        if (!combo)
            continue;
        if (measured)
            ++*measured;
        for (int row = 0; row < combo->count(); ++row) {
            const QRect r = list->visualRect(list->model()->index(row, combo->modelColumn()));
            if (!r.isEmpty() && r.height() < TqmProgramStyle::kTouchHeight)
                low << QStringLiteral("%1: the row \"%2\" of the list of %3 is %4 px high")
                           .arg(name, combo->itemText(row), ControlName(combo))
                           .arg(r.height());
        }
        combo->hidePopup();
        ClosePopups();
    }
    return low;
}

QStringList LowMenuRows(const QMenu* menu)
{
    QStringList low;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        const int height = menu->actionGeometry(a).height();
        if (height < TqmProgramStyle::kTouchHeight)
            low << QStringLiteral("its menu's row \"%1\" is %2 px high")
                       .arg(TSweepCaptions::Plain(a->text()))
                       .arg(height);
    }
    return low;
}

QStringList CellsCutShort(QWidget* window, const QStringList& texts, bool* shown)
{
    QStringList cut;
    if (texts.isEmpty())
        return cut;
    const QString name = QString::fromLatin1(window->metaObject()->className());
    for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
        if (view->window() != window->window() || !view->isVisible() || !view->model())
            continue;
        bool wraps = false;
        if (const auto* tree = qobject_cast<QTreeView*>(view))
            wraps = tree->wordWrap();
        else if (const auto* table = qobject_cast<QTableView*>(view))
            wraps = table->wordWrap();
        // The room a cell's text has: its width less the margins the style
        // keeps on either side.
        const int margin =
            view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        QAbstractItemModel* model = view->model();
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int r = 0; r < model->rowCount(parent); ++r)
                for (int c = 0; c < model->columnCount(parent); ++c) {
                    const QModelIndex cell = model->index(r, c, parent);
                    if (c == 0 && model->hasChildren(cell))
                        walk(cell);
                    const QString text = cell.data(Qt::DisplayRole).toString();
                    if (std::none_of(texts.cbegin(), texts.cend(),
                                     [&](const QString& t) { return text.contains(t); }))
                        continue;
                    if (shown)
                        *shown = true;
                    // Scrolled out of view or not: every row reads whole.
                    const QRect rect = view->visualRect(cell);
                    if (rect.isEmpty())
                        continue;
                    const QVariant font = cell.data(Qt::FontRole);
                    const QFontMetrics metrics(font.canConvert<QFont>() ? font.value<QFont>()
                                                                        : view->font());
                    int room = rect.width() - 2 * margin;
                    if (!cell.data(Qt::DecorationRole).isNull())
                        room -= view->iconSize().width() + margin;
                    const QRect needs = metrics.boundingRect(
                        QRect(0, 0, wraps ? qMax(1, room) : 1 << 20, 1 << 20),
                        wraps ? Qt::TextWordWrap | Qt::TextWrapAnywhere : 0, text);
                    if (needs.width() > room || needs.height() > rect.height())
                        cut << QStringLiteral("%1: the cell \"%2\" of %3 needs %4x%5 px, has %6x%7")
                                   .arg(name, text.left(24), ControlName(view))
                                   .arg(needs.width())
                                   .arg(needs.height())
                                   .arg(room)
                                   .arg(rect.height());
                }
        };
        walk(view->rootIndex());
    }
    return cut;
}

// ---- paging by a finger

namespace {

// A list, a grid or tiles a finger pages: where the finger goes, and how far
// it stands along each way (a bar's value or a page's number) and can go.
struct TPaged {
    QString name;
    QPointer<QWidget> control;
    QPointer<QWidget> surface;
    std::function<int(Qt::Orientation)> at;
    std::function<int(Qt::Orientation)> most;
    std::function<void(Qt::Orientation)> toStart;
};

// What a list is called in the sweep's output: its window's class and its
// own name or class.
QString PagedName(const QWidget* window, const QWidget* control)
{
    return QStringLiteral("%1/%2").arg(QString::fromLatin1(window->metaObject()->className()),
                                       control->objectName().isEmpty()
                                           ? QString::fromLatin1(control->metaObject()->className())
                                           : control->objectName());
}

// The lists, grids and tiles of the window a finger pages: the item views
// (not their headers), the tile grids, the table map.
QList<TPaged> PagedControls(QWidget* window)
{
    QList<TPaged> found;
    const auto shown = [window](const QWidget* w) {
        return w->window() == window->window() && w->isVisible() && !w->size().isEmpty();
    };
    const auto bars = [](QAbstractScrollArea* area) {
        const QPointer<QAbstractScrollArea> a(area);
        const auto bar = [a](Qt::Orientation o) {
            return o == Qt::Vertical ? a->verticalScrollBar() : a->horizontalScrollBar();
        };
        return TPaged{QString(),
                      area,
                      area->viewport(),
                      [a, bar](Qt::Orientation o) { return a ? bar(o)->value() : 0; },
                      [a, bar](Qt::Orientation o) { return a ? bar(o)->maximum() : 0; },
                      [a, bar](Qt::Orientation o) {
                          if (a)
                              bar(o)->setValue(0);
                      }};
    };
    for (QAbstractItemView* v : window->findChildren<QAbstractItemView*>())
        if (shown(v) && v->model() && !qobject_cast<QHeaderView*>(v))
            found << bars(v);
    for (TqmGridView* tiles : window->findChildren<TqmGridView*>())
        if (shown(tiles)) {
            TPaged p = bars(tiles);
            // The tiles page up and down only.
            const auto most = p.most;
            p.most = [most](Qt::Orientation o) { return o == Qt::Vertical ? most(o) : 0; };
            found << p;
        }
    for (TDiningGrid* map : window->findChildren<TDiningGrid*>())
        if (shown(map) && map->PageIndexer()) {
            const QPointer<TDiningGrid> m(map);
            found << TPaged{QString(),
                            map,
                            map,
                            [m](Qt::Orientation) { return m ? m->PageIndexer()->PageIndex() : 0; },
                            [m](Qt::Orientation o) {
                                return m && o == Qt::Horizontal ? m->PageIndexer()->PageCount() - 1
                                                                : 0;
                            },
                            [m](Qt::Orientation) {
                                if (m)
                                    m->PageIndexer()->SetPageIndex(0);
                            }};
        }
    // Named by the window and the control, two of one name told apart by
    // their order.
    QHash<QString, int> seen;
    for (TPaged& p : found) {
        const QString name = PagedName(window, p.control);
        const int n = ++seen[name];
        p.name = n == 1 ? name : QStringLiteral("%1#%2").arg(name).arg(n);
    }
    return found;
}

enum class TSwipe { Done, NoRoom, Covered };

// A finger put down at an edge of the surface and moved across it, up (or
// left) to bring the next page, down (or right) for the one before, as far
// as the window lets it, and lifted; not when the window leaves no room for
// a swipe, or another window lies where the finger lands.
TSwipe SwipeOnce(QWidget* on, QPointingDevice* screen, Qt::Orientation orientation, bool next)
{
    const QRect inWindow(on->mapTo(on->window(), QPoint(0, 0)), on->size());
    const QRect window = on->window()->rect().adjusted(4, 4, -4, -4);
    const bool vertical = orientation == Qt::Vertical;
    // Down just inside the edge the finger pushes away from.
    QPoint from = on->rect().center();
    int room = 0;
    if (vertical) {
        from.setY(next ? on->height() - 4 : 3);
        room = next ? inWindow.top() + from.y() - window.top()
                    : window.bottom() - (inWindow.top() + from.y());
    } else {
        from.setX(next ? on->width() - 4 : 3);
        room = next ? inWindow.left() + from.x() - window.left()
                    : window.right() - (inWindow.left() + from.x());
    }
    const int distance = qMin(2 * TqmProgramStyle::kTouchHeight + 30, room);
    if (distance < 70)
        return TSwipe::NoRoom;
    // A touch goes to the window the screen shows under the finger: one
    // that has just gone may still lie there a moment.
    const QPoint global = on->mapToGlobal(from);
    const QWindow* target = on->window()->windowHandle();
    if (!QTest::qWaitFor([&] { return QGuiApplication::topLevelAt(global) == target; }, 10000))
        return TSwipe::Covered;
    const QPoint moved =
        vertical ? QPoint(0, next ? -distance : distance) : QPoint(next ? -distance : distance, 0);
    QTest::touchEvent(on, screen).press(0, from);
    for (int i = 1; i <= 4; ++i)
        QTest::touchEvent(on, screen).move(0, from + moved * i / 4);
    QTest::touchEvent(on, screen).release(0, from + moved);
    return TSwipe::Done;
}

// The windows on the screen now.
QSet<QWidget*> ShownWindows()
{
    QSet<QWidget*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
            shown.insert(w);
    return shown;
}

// A list with too little to page made a row and a half high, and a third as
// wide as its columns, for as long as it is swiped; what it was kept to.
QSize NarrowForPaging(QAbstractItemView* view)
{
    const QSize kept = view->maximumSize();
    const int rows = view->model()->rowCount(view->rootIndex());
    if (view->verticalScrollBar()->maximum() == 0 && rows >= 2)
        view->setMaximumHeight(view->height() - view->viewport()->height() +
                               qMax(1, view->sizeHintForRow(0)) * 3 / 2);
    const auto* table = qobject_cast<QTableView*>(view);
    const auto* tree = qobject_cast<QTreeView*>(view);
    const QHeaderView* header = table ? table->horizontalHeader() : tree ? tree->header() : nullptr;
    if (view->horizontalScrollBar()->maximum() == 0 && header && header->count() >= 2 &&
        header->sectionResizeMode(header->logicalIndex(header->count() - 1)) !=
            QHeaderView::Stretch)
        view->setMaximumWidth(qMax(100, header->length() / 3) + view->width() -
                              view->viewport()->width());
    if (view->maximumSize() != kept)
        // Laid out anew; a list that still shows all is named below.
        (void)QTest::qWaitFor(
            [&] {
                return view->verticalScrollBar()->maximum() > 0 ||
                       view->horizontalScrollBar()->maximum() > 0;
            },
            2000);
    return kept;
}

} // namespace

bool Unswiped(QWidget* window, const QSet<QString>& swiped)
{
    const QList<TPaged> controls = PagedControls(window);
    return std::any_of(controls.cbegin(), controls.cend(),
                       [&](const TPaged& p) { return !swiped.contains(p.name); });
}

QStringList SwipeFaults(QWidget* window, QStringList* paged, QStringList* unpaged,
                        QSet<QString>* swiped)
{
    QStringList faults;
    const QPointer<QWidget> alive(window);
    if (!QTest::qWaitFor([&] { return !alive || window->isEnabled(); }, kPatienceMs) || !alive)
        return faults;
    static QPointingDevice* screen = QTest::createTouchDevice();
    for (const TPaged& p : PagedControls(window)) {
        if (!alive || !p.control || !p.control->isVisible() || (swiped && swiped->contains(p.name)))
            continue;
        const QString name = p.name;
        if (swiped)
            swiped->insert(name);
        const QSet<QWidget*> before = ShownWindows();
        int clicks = 0;
        QMetaObject::Connection clicked;
        QSize kept;
        auto* view = qobject_cast<QAbstractItemView*>(p.control.data());
        if (view) {
            clicked = QObject::connect(view, &QAbstractItemView::clicked, [&clicks] { ++clicks; });
            kept = NarrowForPaging(view);
        }
        bool pagedHere = false;
        // The next page by a swipe, and back to the first by as many as it
        // takes: each moves the list, none goes past its ends.
        const auto tryWay = [&](Qt::Orientation orientation, const char* way) {
            if (!p.control || p.most(orientation) <= 0)
                return;
            p.toStart(orientation);
            const auto swipe = [&](bool next) {
                const TSwipe done = SwipeOnce(p.surface, screen, orientation, next);
                if (done == TSwipe::NoRoom && next)
                    faults << QStringLiteral("%1: its window leaves no room to swipe it %2")
                                  .arg(name, way);
                else if (done == TSwipe::Covered)
                    faults << QStringLiteral("%1: another window lies where a finger swipes it %2")
                                  .arg(name, way);
                return done == TSwipe::Done;
            };
            if (!swipe(true))
                return;
            if (!p.control)
                return;
            if (p.at(orientation) <= 0) {
                faults << QStringLiteral("%1: a swipe %2 did not page it").arg(name, way);
                return;
            }
            for (int back = 0; p.control && p.at(orientation) > 0 && back < 20; ++back) {
                const int was = p.at(orientation);
                if (!swipe(false) || !p.control)
                    return;
                if (p.at(orientation) >= was) {
                    faults << QStringLiteral("%1: a swipe back from %2 left it at %3 of %4")
                                  .arg(name, way)
                                  .arg(p.at(orientation))
                                  .arg(p.most(orientation));
                    return;
                }
            }
            pagedHere = pagedHere || (p.control && p.at(orientation) == 0);
        };
        tryWay(Qt::Vertical, "up");
        tryWay(Qt::Horizontal, "to the left");
        if (view && p.control) {
            QObject::disconnect(clicked);
            view->setMaximumSize(kept);
        }
        if (clicks > 0)
            faults << QStringLiteral("%1: a swipe clicked a row").arg(name);
        if (ShownWindows() != before)
            faults << QStringLiteral("%1: a swipe opened or closed a window").arg(name);
        (pagedHere ? paged : unpaged)->append(name);
    }
    return faults;
}

// ---- the window classes of the code

QMap<QString, QString> WindowClassesOfTheCode(const QString& root)
{
    // Each class declared with its bases: "class X : public Y, public Z {",
    // over lines or not, an export macro or "final" beside its name.
    static const QRegularExpression declared(
        QStringLiteral("\\bclass\\s+(?:[A-Z_]+_EXPORT\\s+)?(\\w+)\\s*(?:final\\s*)?:([^{;]*)\\{"));
    static const QRegularExpression comments(QStringLiteral("//[^\\n]*|/\\*.*?\\*/"),
                                             QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression access(
        QStringLiteral("\\b(public|protected|private|virtual)\\b"));
    // A widget made a window of its own where it is built: "X::X(...) :
    // QWidget(parent, Qt::Window | ...)" (a tool window, a splash screen; a
    // tip is none).
    static const QRegularExpression ownWindow(
        QStringLiteral("\\b(\\w+)::\\1\\s*\\([^{;]*?:\\s*(?:QWidget|QFrame)\\s*\\([^;{]*?"
                       "Qt::(?:Window|Tool|SplashScreen)\\b"));
    QHash<QString, QStringList> bases;
    QHash<QString, QString> files;
    QSet<QString> ownWindows;
    for (const char* folder : {"common", "components", "services", "app", "dbbook"}) {
        QDirIterator it(QDir(root).filePath(QString::fromLatin1(folder)),
                        {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QStringLiteral("/tests/")))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll()).remove(comments);
            for (auto m = declared.globalMatch(text); m.hasNext();) {
                const QRegularExpressionMatch c = m.next();
                QStringList parents;
                for (QString base : c.captured(2).split(QLatin1Char(','))) {
                    base.remove(access);
                    base = base.section(QLatin1Char('<'), 0, 0).trimmed();
                    if (!base.isEmpty())
                        parents << base.section(QStringLiteral("::"), -1);
                }
                bases[c.captured(1)] << parents;
                files.insert(c.captured(1), QDir(root).relativeFilePath(path));
            }
            for (auto m = ownWindow.globalMatch(text); m.hasNext();)
                ownWindows.insert(m.next().captured(1));
        }
    }
    // A window derives from one of these, however far.
    const QStringList roots{QStringLiteral("QDialog"), QStringLiteral("QMainWindow"),
                            QStringLiteral("TqmChildForm")};
    QHash<QString, bool> isWindow;
    std::function<bool(const QString&, int)> window = [&](const QString& cls, int depth) {
        if (roots.contains(cls) || ownWindows.contains(cls))
            return true;
        if (depth > 32 || !bases.contains(cls))
            return false;
        if (const auto known = isWindow.constFind(cls); known != isWindow.cend())
            return *known;
        const QStringList parents = bases.value(cls);
        const bool result = std::any_of(parents.cbegin(), parents.cend(),
                                        [&](const QString& p) { return window(p, depth + 1); });
        isWindow.insert(cls, result);
        return result;
    };
    QMap<QString, QString> windows;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        if (window(it.key(), 0))
            windows.insert(it.key(), it.value());
    return windows;
}

// ---- the captions left unpressed

QString TSweepCaptions::Plain(const QString& caption)
{
    return QString(caption).remove(QLatin1Char('&')).trimmed();
}

const QStringList& TSweepCaptions::Words()
{
    static const QStringList words{
        // delete, void, clear, undo
        QStringLiteral("删除"), QStringLiteral("作废"), QStringLiteral("清除"),
        QStringLiteral("清空"), QStringLiteral("清理"), QStringLiteral("撤销"),
        QStringLiteral("恢复"), QStringLiteral("转为"),
        // settle, commit, send to the kitchen
        QStringLiteral("保存"), QStringLiteral("确定"), QStringLiteral("确认"),
        QStringLiteral("结账"), QStringLiteral("结帐"), QStringLiteral("交班"),
        QStringLiteral("下单"), QStringLiteral("挂账"), QStringLiteral("开台"),
        QStringLiteral("生效"), QStringLiteral("启用"), QStringLiteral("立即"),
        QStringLiteral("开始"), QStringLiteral("催菜"), QStringLiteral("叫起"),
        QStringLiteral("帐套"), QStringLiteral("拆分"), QStringLiteral("切换到"),
        // print, export, write or read a file
        QStringLiteral("打印"), QStringLiteral("预打"), QStringLiteral("导出"),
        QStringLiteral("另存"), QStringLiteral("下载"), QStringLiteral("上传"),
        // a device, the program's end, the window's own close path (Esc's)
        QStringLiteral("钱箱"), QStringLiteral("退出"), QStringLiteral("关闭"),
        QStringLiteral("取消")};
    return words;
}

const QStringList& TSweepCaptions::Exact()
{
    static const QStringList exact{
        // the reprint's print, a reservation booked, a return given, the bill hung up or sent out
        // on account, a category's discounts set, payments and top-ups made,
        // a card issued, an allowance given, the drawer kicked by its test,
        // the backup reminder dismissed
        QStringLiteral("补打"),    QStringLiteral("预订"),    QStringLiteral("退菜(O)"),
        QStringLiteral("挂单"),    QStringLiteral("挂单(O)"), QStringLiteral("挂单(F4)"),
        QStringLiteral("外送(V)"), QStringLiteral("付款"),    QStringLiteral("充值"),
        QStringLiteral("充值(S)"), QStringLiteral("发卡(S)"), QStringLiteral("优惠(S)"),
        QStringLiteral("设置(O)"), QStringLiteral("测试"),    QStringLiteral("不理会")};
    return exact;
}

const QStringList& TSweepCaptions::Opens()
{
    static const QStringList opens{
        // the bill view in its return mode: its save is "保存退单信息"
        QStringLiteral("退单(结账后)"),
        // a reservation's cancel and its guest made a member, each asked in
        // a dialog of its own first
        QStringLiteral("取消预定"), QStringLiteral("转为会员"),
        QStringLiteral("当前预定信息转为会员"), QStringLiteral("全部预定信息转为会员"),
        // the logs' cleaning, asked for a date first
        QStringLiteral("清除日志"),
        // a dish's discounts copied to its category, asked about first
        QStringLiteral("保存本设置并复制到整个分类"),
        // a page's background picture, chosen in a dialog of its own
        QStringLiteral("上传底图")};
    return opens;
}

bool TSweepCaptions::Skipped(const QString& caption)
{
    const QString plain = Plain(caption);
    if (Opens().contains(plain))
        return false;
    return Exact().contains(plain) ||
           std::any_of(Words().cbegin(), Words().cend(),
                       [&](const QString& word) { return plain.contains(word); });
}

// ---- closing

TCloseWatch::TCloseWatch(QWidget* window, std::function<void(bool closedByItsPath)> wentAway)
    : m_wentAway(std::move(wentAway))
{
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this] { gone(); });
}

bool TCloseWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close)
        m_closeEvent = true;
    else if (event->type() == QEvent::Hide && watched->isWidgetType() &&
             static_cast<QWidget*>(watched)->isWindow()) {
        if (auto* dialog = qobject_cast<QDialog*>(watched))
            m_rejected = dialog->result() == QDialog::Rejected;
        gone();
    }
    return false;
}

void TCloseWatch::gone()
{
    if (m_wentAway)
        std::exchange(m_wentAway, nullptr)(m_closeEvent || m_rejected);
}

// ---- the sweep

namespace {

QString ClassOf(const QObject* o)
{
    return QString::fromLatin1(o->metaObject()->className());
}

// What a button is called: its caption, else its tip, else its name.
QString CaptionOf(const QAbstractButton* b)
{
    QString caption = TSweepCaptions::Plain(b->text());
    if (caption.isEmpty())
        caption = b->toolTip().trimmed();
    if (caption.isEmpty())
        caption = b->objectName();
    return caption.isEmpty() ? ClassOf(b) : caption;
}

// A button a finger presses to do something: not an option (a check box,
// a radio button), not a part of a box, of a list or of a tab strip, and not
// a keyboard's own button (EveryKeyboardFaults presses those).
bool Pressable(const QAbstractButton* b, const QWidget* window)
{
    if (b->window() != window->window() || !b->isVisible() || !b->isEnabled() ||
        qobject_cast<const QCheckBox*>(b) || qobject_cast<const QRadioButton*>(b) ||
        CaptionOf(b).endsWith(QStringLiteral("键盘")))
        return false;
    for (const QWidget* p = b->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p) ||
            qobject_cast<const QAbstractItemView*>(p) || qobject_cast<const QTabBar*>(p) ||
            qobject_cast<const TqmLookupEdit*>(p))
            return false;
    return true;
}

// The controls of the window that may have a menu of their own: those that
// say so (their actions, or a menu they make), and the lists and tiles a
// finger holds or right-clicks.
QList<QWidget*> ContextTargets(QWidget* window)
{
    QList<QWidget*> targets;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window->window() || !w->isVisible() || IsTypedBox(w) ||
            InsideABox(w, window))
            continue;
        const Qt::ContextMenuPolicy policy = w->contextMenuPolicy();
        if ((policy == Qt::ActionsContextMenu && !w->actions().isEmpty()) ||
            policy == Qt::CustomContextMenu || qobject_cast<QAbstractItemView*>(w) ||
            qobject_cast<TqmGridView*>(w) || qobject_cast<TDiningGrid*>(w))
            targets << w;
    }
    return targets;
}

// Where a finger holds the control: its chosen row or tile, else its first,
// else its middle; the widget that takes the press and the point on it.
std::pair<QWidget*, QPoint> ContextPoint(QWidget* target)
{
    if (auto* view = qobject_cast<QAbstractItemView*>(target)) {
        QModelIndex at = view->currentIndex();
        if (!at.isValid() && view->model())
            at = view->model()->index(0, 0, view->rootIndex());
        const QRect r = at.isValid() ? view->visualRect(at) : QRect();
        return {view->viewport(), r.isEmpty() ? view->viewport()->rect().center() : r.center()};
    }
    if (auto* tiles = qobject_cast<TqmGridView*>(target)) {
        const int i = qMax(0, tiles->SelectItemIndex());
        const QRect r = i < tiles->ItemCount() ? tiles->Items().at(i)->VisableBoundsRect : QRect();
        return {tiles->viewport(), r.isEmpty() ? tiles->viewport()->rect().center() : r.center()};
    }
    if (auto* map = qobject_cast<TDiningGrid*>(target); map && map->SelectItem()) {
        for (int y = 0; y < map->height(); y += 8)
            for (int x = 0; x < map->width(); x += 8) {
                const TDiningGridHitInfo hit = map->GetHitInfo(QPoint(x, y));
                if (hit.HitTest == TDiningGridHitTest::htItem &&
                    map->Items().value(hit.ItemIndex) == map->SelectItem())
                    return {map, hit.ItemRect.center()};
            }
    }
    return {target, target->rect().center()};
}

// Whether the button lies on a page of the window (one of those its tabs
// switch between).
bool OnAPage(const QWidget* b, const QWidget* window)
{
    for (const QWidget* p = b->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QStackedWidget*>(p))
            return true;
    return false;
}

// A finger on the first row of each list of the window (the first row
// that holds no others), and on the first tile of each tile view, so
// that what opens on a chosen row opens on one and a label that names
// the chosen row shows its name. A list that fills once a row of another
// is chosen (the dishes of a category) gets its row in a second round.
void ChooseFirstRows(QWidget* window, bool again = false)
{
    for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
        if (view->window() != window->window() || !view->isVisible() || !view->model() ||
            (again && view->currentIndex().isValid()))
            continue;
        QModelIndex first = view->model()->index(0, 0, view->rootIndex());
        while (first.isValid() && view->model()->hasChildren(first)) {
            if (auto* tree = qobject_cast<QTreeView*>(view))
                tree->expand(first);
            first = view->model()->index(0, 0, first);
        }
        const QRect r = first.isValid() ? view->visualRect(first) : QRect();
        if (!r.isEmpty())
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    }
    for (TqmGridView* tiles : window->findChildren<TqmGridView*>())
        if (tiles->window() == window->window() && tiles->isVisible() && tiles->ItemCount() > 0 &&
            tiles->SelectItemIndex() < 0 && !tiles->Items().at(0)->VisableBoundsRect.isEmpty())
            QTest::mouseClick(tiles->viewport(), Qt::LeftButton, Qt::NoModifier,
                              tiles->Items().at(0)->VisableBoundsRect.center());
    if (!again) {
        QCoreApplication::processEvents();
        ChooseFirstRows(window, true);
    }
}

// The first row of each list chosen again where a press before moved the
// list to another (a view's ">" steps its list on): each press opens on the
// row the window was first seen on.
void BackToFirstRows(QWidget* window)
{
    for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
        if (view->window() != window->window() || !view->isVisible() || !view->model() ||
            qobject_cast<QHeaderView*>(view))
            continue;
        // In the column chosen (the first may be a hidden one), or the first
        // shown where none is (a list a page shows that was hidden before).
        const QModelIndex current = view->currentIndex();
        int column = current.isValid() ? current.column() : 0;
        while (!current.isValid() && column < view->model()->columnCount(view->rootIndex()) &&
               view->visualRect(view->model()->index(0, column, view->rootIndex())).isEmpty())
            ++column;
        const QModelIndex first = view->model()->index(0, column, view->rootIndex());
        if (!first.isValid() ||
            (current.isValid() && (current.row() == 0 || current.parent() != view->rootIndex())))
            continue;
        view->scrollTo(first);
        const QRect r = view->visualRect(first);
        if (!r.isEmpty())
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    }
}

} // namespace

struct TWindowSweep::TVisit {
    QPointer<QWidget> window;
    std::deque<std::function<void()>> steps;
    bool checked = false;
    bool busy = false;
    bool closing = false;
    bool refused = false;
    // Whether its buttons are pressed, and whether none is left.
    bool presses = false;
    bool pressed = false;
    // Whether its first rows were chosen.
    bool chosen = false;
    QElapsedTimer since;
    std::unique_ptr<TCloseWatch> watch;
};

TWindowSweep::TWindowSweep(QWidget* main)
    : m_main(main)
{
    connect(&m_poll, &QTimer::timeout, this, &TWindowSweep::poll);
    m_poll.start(20);
}

TWindowSweep::~TWindowSweep() = default;

void TWindowSweep::Check(QWidget* window)
{
    const QString name = nameOf(window);
    classes.insert(ClassOf(window));
    for (const QMetaObject* m = window->metaObject(); m; m = m->superClass())
        classChains.insert(QString::fromLatin1(m->className()));
    if (!seen.contains(name)) {
        seen << name;
        SaveScreenPicture(window, QStringLiteral("%1").arg(seen.size(), 3, 10, QLatin1Char('0')));
    }
    // What the window showed after a press in it names the press.
    const QString cls = ClassOf(window);
    const QString after = !presses.isEmpty() && presses.last().startsWith(cls + QLatin1Char('/'))
                              ? QStringLiteral(" (after %1)").arg(presses.last())
                              : QString();
    // The screen as the window stood when a fault was first seen in it.
    bool pictured = false;
    const auto fault = [&](const QString& text) {
        if (m_faultsSeen.contains(text))
            return;
        m_faultsSeen.insert(text);
        faults << text + after;
        if (!std::exchange(pictured, true))
            SaveScreenPicture(
                window, QStringLiteral("fault-%1").arg(faults.size(), 3, 10, QLatin1Char('0')));
    };
    if (window->isWindow() && !window->parentWidget())
        fault(name + " has no owner");
    const QRect screen = window->screen()->availableGeometry();
    const QRect frame = window->isWindow()
                            ? FrameRect(window)
                            : QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
    if (!screen.contains(frame))
        fault(QStringLiteral("%1 stands at %2 in its frame, off the %3x%4 screen")
                  .arg(name, rectText(frame))
                  .arg(screen.width())
                  .arg(screen.height()));
    // A window larger than the screen scrolls its content above its row
    // of buttons, down but never sideways: what lies right of the
    // screen is out of a finger's reach.
    if (auto* area = window->findChild<QScrollArea*>(QStringLiteral("qmScrollArea"),
                                                     Qt::FindDirectChildrenOnly))
        if (area->widget() && area->widget()->width() > area->viewport()->width())
            fault(QStringLiteral("%1 scrolls sideways: %2 wide in %3")
                      .arg(name)
                      .arg(area->widget()->width())
                      .arg(area->viewport()->width()));
    for (const QString& off : OutOfSight(window))
        fault(QStringLiteral("%1: %2").arg(name, off));
    for (const QString& cut : NamesCutWithoutAnEllipsis(window))
        fault(QStringLiteral("%1: %2").arg(name, cut));
    // The cashier's lists of tenders and refunds (the settings' list of pay
    // methods cuts a name as every list does).
    bool shown = false;
    for (const QString& cut : CellsCutShort(window, Cashier ? WholeTexts : QStringList(), &shown))
        fault(cut);
    if (shown)
        wholeTextsIn.insert(ClassOf(window));
}

void TWindowSweep::LookAtBoxes(QWidget* window, bool tap)
{
    faults << LowComboRows(window, &combosMeasured);
    if (!tap)
        return;
    int tapped = 0;
    // The boxes the taps bring up over the window are answered there.
    m_holding = true;
    const int answeredBefore = messagesAnswered;
    faults << TappedBoxFaults(window, &tapped, Messages ? &messagesAnswered : nullptr,
                              Cashier || !window->isWindow());
    m_holding = false;
    tappedBoxes += tapped;
    if (tapped > 0)
        tappedIn.insert(ClassOf(window));
    if (messagesAnswered > answeredBefore)
        answeredIn.insert(ClassOf(window));
}

void TWindowSweep::LookAtTabsBoxes(QWidget* tab)
{
    // Each tab of its own title: the lists of one class differ in their
    // boxes.
    const QString key = nameOf(tab);
    if (m_tapped.contains(key))
        return;
    m_tapped.insert(key);
    LookAtBoxes(tab, Keyboards);
    SwipeLists(tab);
}

void TWindowSweep::SwipeLists(QWidget* window)
{
    if (Swipes && Cashier)
        faults << SwipeFaults(window, &pagedLists, &unpagedLists, &m_swiped);
}

bool TWindowSweep::Explore(QWidget* tab)
{
    const QPointer<QWidget> alive(tab);
    TVisit visit;
    visit.window = tab;
    visit.presses = true;
    for (;;) {
        std::function<void()> step;
        if (!visit.steps.empty()) {
            step = std::move(visit.steps.front());
            visit.steps.pop_front();
        } else if (!(step = nextPress(&visit))) {
            return true;
        }
        step();
        if (!QTest::qWaitFor([&] { return AllClosed(); }, kPatienceMs))
            return false;
        if (AfterPress)
            AfterPress();
        if (!alive || !alive->isVisible())
            return true;
        Check(tab);
        SwipeLists(tab);
    }
}

bool TWindowSweep::AllClosed() const
{
    if (m_menu.wanted || m_answering || qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        return false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (isSweptWindow(w))
            return false;
    return true;
}

const QHash<QString, QStringList>& TWindowSweep::SizeOptions()
{
    static const QHash<QString, QStringList> options{
        {QStringLiteral("TfmUserLogin"),
         {QStringLiteral("普通操作员(只有具体权限)"), QStringLiteral("我是管理员(有全部权限)")}},
        {QStringLiteral("TfmDiningMenu"),
         {QStringLiteral("封面等其他图片"), QStringLiteral("菜品图片")}},
    };
    return options;
}

QString TWindowSweep::SkippedText() const
{
    QStringList lines;
    for (auto it = skipped.cbegin(); it != skipped.cend(); ++it) {
        QStringList captions(it.value().cbegin(), it.value().cend());
        captions.sort();
        lines << it.key() + ": " + captions.join(QStringLiteral(", "));
    }
    return lines.join(QLatin1Char('\n'));
}

QString TWindowSweep::nameOf(const QWidget* window)
{
    return QStringLiteral("%1 \"%2\"").arg(ClassOf(window), window->windowTitle());
}

bool TWindowSweep::isSweptWindow(const QWidget* w) const
{
    const Qt::WindowType type = w->windowType();
    return w != m_main && w->isVisible() && (type == Qt::Window || type == Qt::Dialog) &&
           !qobject_cast<const TfmKeyboard*>(w);
}

QWidget* TWindowSweep::front() const
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    QWidget* newest = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (isSweptWindow(w))
            newest = w;
    return newest;
}

bool TWindowSweep::framed(QWidget* w)
{
    return w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed() &&
           (w->windowFlags().testFlag(Qt::FramelessWindowHint) ||
            !w->windowHandle()->frameMargins().isNull());
}

void TWindowSweep::skip(const QString& cls, const QString& caption)
{
    skipped[cls].insert(caption);
}

void TWindowSweep::startVisit(TVisit* visit, QWidget* top)
{
    visit->window = top;
    visit->since.start();
    const QPointer<QWidget> w(top);
    if (FirstLook)
        visit->steps.push_back([this, w] {
            if (w)
                FirstLook(w);
        });
    if (Keyboards)
        visit->steps.push_back([this, w] {
            if (w)
                faults << EveryKeyboardFaults(w, &keyboarded);
        });
    if (!m_tapped.contains(ClassOf(top))) {
        m_tapped.insert(ClassOf(top));
        visit->steps.push_back([this, w] {
            if (w)
                LookAtBoxes(w, Keyboards);
        });
    }
    for (const QString& caption : SizeOptions().value(ClassOf(top)))
        visit->steps.push_back([this, w, caption] {
            if (!w)
                return;
            for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
                if (b->text() == caption && b->isVisible()) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
            faults << nameOf(w) + ": no option \"" + caption + "\"";
        });
    int open = 0;
    for (const auto& v : m_visits)
        open += v->window && v->window->isVisible();
    visit->presses = open <= PressDepth;
}

std::function<void()> TWindowSweep::nextPress(TVisit* visit)
{
    QWidget* window = visit->window;
    if (!window || !window->isVisible())
        return {};
    const QString cls = ClassOf(window);
    // Qt's own dialogs (a file's, a colour's, a page's) are looked at and
    // closed; what their buttons do is Qt's, on the disk or the printer.
    if (cls.startsWith(QLatin1Char('Q')))
        return {};
    // A row chosen first, so that what opens on a row opens on one.
    if (!visit->chosen) {
        visit->chosen = true;
        return [w = QPointer<QWidget>(window)] {
            if (w)
                ChooseFirstRows(w);
        };
    }
    // The page shown first, its buttons and then the other pages, and the
    // window's own buttons (those that step to another row, among them)
    // once every page was seen.
    const auto buttonPress = [&](bool onAPage) -> std::function<void()> {
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
            if (!Pressable(b, window) || OnAPage(b, window) != onAPage)
                continue;
            const QString caption = CaptionOf(b);
            if (TSweepCaptions::Skipped(caption)) {
                skip(cls, caption);
                continue;
            }
            const QString key = cls + QLatin1Char('/') + caption;
            if (m_pressed.contains(key))
                continue;
            m_pressed.insert(key);
            return [this, visit, button = QPointer<QAbstractButton>(b), key] {
                if (visit->window)
                    BackToFirstRows(visit->window);
                pressButton(visit, button, key, {});
            };
        }
        return {};
    };
    if (std::function<void()> press = buttonPress(true))
        return press;
    for (QWidget* target : ContextTargets(window)) {
        const QString key =
            cls + QStringLiteral("/hold ") +
            (target->objectName().isEmpty() ? ClassOf(target) : target->objectName());
        if (m_pressed.contains(key))
            continue;
        m_pressed.insert(key);
        return
            [this, visit, t = QPointer<QWidget>(target), key] { pressContext(visit, t, key, {}); };
    }
    // The menus of its menu bar, each entry pressed in turn.
    for (QMenuBar* bar : window->findChildren<QMenuBar*>()) {
        if (bar->window() != window->window() || !bar->isVisible())
            continue;
        for (QAction* a : bar->actions()) {
            if (!a->menu() || !a->isVisible() || !a->isEnabled())
                continue;
            const QString key = cls + QStringLiteral("/menu ") + TSweepCaptions::Plain(a->text());
            if (m_pressed.contains(key))
                continue;
            m_pressed.insert(key);
            return [this, visit, b = QPointer<QMenuBar>(bar), a = QPointer<QAction>(a), key] {
                pressMenuBar(visit, b, a, key, {});
            };
        }
    }
    // The pages of the window, each tapped once its buttons were pressed.
    for (QTabBar* bar : window->findChildren<QTabBar*>()) {
        if (bar->window() != window->window() || !bar->isVisible())
            continue;
        for (int i = 0; i < bar->count(); ++i) {
            const QString key = cls + QStringLiteral("/page ") + bar->tabText(i).trimmed();
            if (m_pressed.contains(key) || !bar->isTabEnabled(i))
                continue;
            m_pressed.insert(key);
            if (i == bar->currentIndex())
                continue;
            return [tabs = QPointer<QTabBar>(bar), i] {
                if (tabs && i < tabs->count())
                    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier,
                                      tabs->tabRect(i).center());
            };
        }
    }
    return buttonPress(false);
}

void TWindowSweep::pressButton(TVisit* visit, QPointer<QAbstractButton> button, const QString& key,
                               const QStringList& path)
{
    if (!button || !button->isVisible() || !button->isEnabled())
        return;
    beginPress(visit, key, path, [this, visit, button, key](const QStringList& entries) {
        pressButton(visit, button, key, entries);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    settlePress();
}

void TWindowSweep::pressContext(TVisit* visit, QPointer<QWidget> target, const QString& key,
                                const QStringList& path)
{
    if (!target || !target->isVisible())
        return;
    beginPress(visit, key, path, [this, visit, target, key](const QStringList& entries) {
        pressContext(visit, target, key, entries);
    });
    const auto [on, at] = ContextPoint(target);
    const QPointer<QWidget> widget(on);
    QTest::mouseClick(widget, Qt::RightButton, Qt::NoModifier, at);
    // A control that makes its menu on the context event rather than the
    // button: the event a held finger gives.
    const Qt::ContextMenuPolicy policy = target ? target->contextMenuPolicy() : Qt::NoContextMenu;
    if (widget && m_menu.wanted && !QApplication::activePopupWidget() &&
        (policy == Qt::ActionsContextMenu || policy == Qt::CustomContextMenu)) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        QCoreApplication::sendEvent(widget, &event);
    }
    settlePress();
}

void TWindowSweep::pressMenuBar(TVisit* visit, QPointer<QMenuBar> bar, QPointer<QAction> title,
                                const QString& key, const QStringList& path)
{
    if (!bar || !title || !bar->isVisible())
        return;
    beginPress(visit, key, path, [this, visit, bar, title, key](const QStringList& entries) {
        pressMenuBar(visit, bar, title, key, entries);
    });
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(title).center());
    settlePress();
}

void TWindowSweep::beginPress(TVisit* visit, const QString& key, const QStringList& path,
                              std::function<void(const QStringList&)> again)
{
    presses << QStringList(QStringList{key} + path).join(QLatin1Char('/'));
    m_menu = TMenuRequest{visit, key, path, 0, std::move(again), true, nullptr, QElapsedTimer()};
}

void TWindowSweep::settlePress()
{
    // A menu shown for the time of the press was answered meanwhile; one
    // that stays up is answered by the poll. Anything else that popped up
    // (a look-up's rows) is put away as a tap beside it does.
    if (!qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        m_menu.wanted = false;
        ClosePopups();
    }
}

void TWindowSweep::answerMenu(QMenu* menu)
{
    TVisit* visit = m_menu.visit;
    const bool wasBusy = visit && visit->busy;
    // The window of the press waits for what the entry opens.
    if (visit)
        visit->busy = true;
    const QStringList remaining = m_menu.path.mid(m_menu.at);
    const QString cls = m_menu.key.section(QLatin1Char('/'), 0, 0);
    if (remaining.isEmpty()) {
        // Its entries, each pressed the same way in turn.
        const TMenuRequest request = m_menu;
        m_menu.wanted = false;
        std::deque<std::function<void()>> entries;
        for (QAction* a : menu->actions()) {
            const QString caption = TSweepCaptions::Plain(a->text());
            if (a->isSeparator() || !a->isVisible() || caption.isEmpty())
                continue;
            if (TSweepCaptions::Skipped(caption)) {
                skip(cls, caption);
                continue;
            }
            const QString key = request.key + QLatin1Char('/') + caption;
            if (!a->isEnabled() || m_pressed.contains(key))
                continue;
            m_pressed.insert(key);
            entries.push_back([again = request.again, path = request.path + QStringList{caption}] {
                again(path);
            });
        }
        if (visit)
            visit->steps.insert(visit->steps.begin(), entries.begin(), entries.end());
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    } else {
        QAction* entry = nullptr;
        for (QAction* a : menu->actions())
            if (TSweepCaptions::Plain(a->text()) == remaining.first())
                entry = a;
        if (!entry || !entry->isEnabled() || !entry->isVisible()) {
            m_menu.wanted = false;
            while (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        } else {
            // A sub-menu is answered as it comes up; an entry ends the press.
            ++m_menu.at;
            m_menu.wanted = entry->menu() != nullptr;
            m_menu.opener = m_menu.wanted ? menu : nullptr;
            m_menu.openerSince.start();
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                              menu->actionGeometry(entry).center());
        }
    }
    if (visit)
        visit->busy = wasBusy;
}

void TWindowSweep::poll()
{
    if (m_holding)
        return;
    // A menu up: its rows measured, and answered when a press of the sweep
    // brought it up.
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        menu && menu->isVisible()) {
        if (!m_measured.contains(menu)) {
            m_measured.insert(menu);
            ++menusMeasured;
            const QString where =
                m_menu.wanted
                    ? m_menu.key
                    : QStringLiteral("the menu \"%1\"")
                          .arg(menu->title().isEmpty() ? menu->objectName() : menu->title());
            for (const QString& low : LowMenuRows(menu))
                if (!faults.contains(where + ": " + low))
                    faults << where + ": " + low;
            for (const QString& cut : MenuEntriesCutShort(menu))
                if (!faults.contains(where + ": its entry cut short, " + cut))
                    faults << where + ": its entry cut short, " + cut;
        }
        // The menu that opens a sub-menu waits for it, a while at most.
        const bool awaitingSubMenu = menu == m_menu.opener && m_menu.openerSince.elapsed() < 3000;
        if (m_menu.wanted && !m_answering && !awaitingSubMenu) {
            m_answering = true;
            QTimer::singleShot(0, this, [this, menu = QPointer<QMenu>(menu)] {
                if (menu && menu->isVisible())
                    answerMenu(menu);
                else
                    m_menu.wanted = false;
                m_answering = false;
            });
        }
        return;
    }
    QWidget* top = front();
    if (!top || top == m_main)
        return;
    TVisit* visit = nullptr;
    for (const auto& v : m_visits)
        if (v->window == top)
            visit = v.get();
    if (!visit) {
        m_visits.push_back(std::make_unique<TVisit>());
        visit = m_visits.back().get();
        startVisit(visit, top);
    }
    if (visit->busy)
        return;
    if (!visit->checked) {
        // Patience bounds a window the manager never frames.
        if (!framed(top) && visit->since.elapsed() < 20000)
            return;
        Check(top);
        visit->checked = true;
        // Lists the cashier's window shows now (a page tapped may show
        // others) that were not swiped yet.
        if (Swipes && Cashier && Unswiped(top, m_swiped))
            visit->steps.push_front([this, w = QPointer<QWidget>(top)] {
                if (w)
                    SwipeLists(w);
            });
    }
    std::function<void()> step;
    if (!visit->steps.empty()) {
        step = std::move(visit->steps.front());
        visit->steps.pop_front();
    } else if (visit->presses && !visit->pressed && !visit->closing) {
        step = nextPress(visit);
        visit->pressed = !step;
    }
    if (step) {
        visit->busy = true;
        // From a call of its own: a step that opens a modal window
        // returns once that has gone, and this poll goes on meanwhile.
        QTimer::singleShot(0, this, [visit, step] {
            step();
            visit->busy = false;
            visit->checked = false;
            visit->since.restart();
        });
        return;
    }
    if (!visit->closing) {
        // A window that takes no input for a moment after it appears
        // (the order windows) hears the key once it takes input again.
        if (!top->isEnabled() && visit->since.elapsed() < 20000)
            return;
        visit->closing = true;
        visit->since.restart();
        visit->watch = std::make_unique<TCloseWatch>(top, [this, name = nameOf(top)](bool closed) {
            if (!closed)
                faults << name + " went away on Esc without closing";
        });
        // Nothing was typed: an entity window goes without asking.
        if (auto* entity = qobject_cast<TqmEntityForm*>(top))
            entity->DataChangeMonitor()->SetChanged(false);
        // Esc, where the keys are, as a cashier closes it: a cell being
        // edited or a list dropped down takes the first Esc, the window the
        // next.
        for (int tries = 0; tries < 3 && top->isVisible(); ++tries) {
            QWidget* focus = QApplication::focusWidget();
            const bool inner = QApplication::activePopupWidget() ||
                               (focus && focus->window() == top && InsideABox(focus, top));
            QTest::keyClick(focus && focus->window() == top ? focus : top, Qt::Key_Escape);
            if (!inner)
                break;
        }
        return;
    }
    if (!visit->window || !visit->window->isVisible())
        return;
    if (visit->since.elapsed() > 20000) {
        if (!visit->refused) {
            visit->refused = true;
            faults << nameOf(top) + " stays open on Esc";
        }
        top->close();
    }
    if (visit->since.elapsed() > 40000) {
        faults << nameOf(top) + " would not close";
        top->deleteLater();
    }
}
