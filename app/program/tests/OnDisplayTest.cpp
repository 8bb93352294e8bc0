// The program's windows on a real X display under a stacking window manager,
// where activation, stacking and keyboard focus are what a cashier sees
// (offscreen windows have none of them), on a sample restaurant of either
// engine. The test starts a virtual display of its own with openbox and runs
// the tests below of its engine in a copy of this binary on it (the keyboard's
// again on a 1024x768 display); they skip themselves anywhere else.
#include "../../../services/tests/PrintProgramRun.h"
#include "DiningBill.h"
#include "DiningBillDiscount.h"
#include "DiningChangeSigner.h"
#include "DiningGrid.h"
#include "DiningHome.h"
#include "DiningOpen.h"
#include "DiningReserve.h"
#include "DiningShortOrder.h"
#include "DiningSpend.h"
#include "DiningTableSelect.h"
#include "DorvelHarness.h"
#include "KeyboardForm.h"
#include "LocalPrograms.h"
#include "Login.h"
#include "MainForm.h"
#include "MasterList.h"
#include "PressCommand.h"
#include "PrivateXServer.h"
#include "StockGoodsDocForm.h"
#include "StockTake.h"
#include "TapKeyboard.h"
#include "TestBook.h"
#include "TypeText.h"
#include "WhenShown.h"
#include "WorkShift.h"
#include "qmClock.h"
#include "qmDataChangeMonitor.h"
#include "qmDbBookFunc.h"
#include "qmDiningTableService.h"
#include "qmEntityForm.h"
#include "qmFunc.h"
#include "qmGraphicBtn.h"
#include "qmGridView.h"
#include "qmLocalChannel.h"
#include "qmLongText.h"
#include "qmLookupComboBox.h"
#include "qmPrintTaskClient.h"
#include "qmScreenFit.h"
#include "qmSession.h"
#include "qmToast.h"
#include "qmTouchKeyboard.h"
#include "qmWindowsTab.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <sstream>

namespace {

constexpr int kPatienceMs = 60000;
const char* const kOnDisplay = "QM_ON_PRIVATE_DISPLAY";

// The sample restaurant's table A01.
const QString kTableA01 = QStringLiteral("101");
// The sample restaurant's table A02.
const QString kTableA02 = QStringLiteral("102");
// The member the tests add, of the longest name.
const QString kLongMemberID = QStringLiteral("LONGNAME");
// What the book's names are filled up with (LengthenNames).
const QString kNameFill = QStringLiteral("长");
// The administrator's login name, as long as a name may be (LengthenNames);
// login names are typed in Latin letters.
const QString kLongAdminLogin = QStringLiteral("admin") + QStringLiteral("W").repeated(45);

bool onPrivateDisplay()
{
    return qEnvironmentVariableIsSet(kOnDisplay) &&
           QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

// The parent: a display of its own, the window manager, and the tests below
// of its engine in a copy of this binary on it.
class OnDisplay : public ::testing::TestWithParam<TestEngine> {
protected:
    // Runs the tests of the child filters (before the engine) on a display
    // of the screen size.
    void runOnDisplay(const QString& screen, const QStringList& tests)
    {
        if (qEnvironmentVariableIsSet(kOnDisplay))
            GTEST_SKIP() << "already on the display";
        if (GetParam() == TestEngine::PostgreSQL && !TestPgServer::FromEnvironment())
            GTEST_SKIP() << "no PostgreSQL test server configured";
        QString why;
        const std::unique_ptr<TPrivateXServer> display = StartPrivateXServer(true, &why, screen);
        if (!display)
            GTEST_SKIP() << why.toStdString();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display->Display());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert(kOnDisplay, "1");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        std::stringstream engine;
        PrintTo(GetParam(), &engine);
        QStringList filter;
        for (const QString& test : tests)
            filter << QStringLiteral("*/OnDisplayTest.%1/%2")
                          .arg(test, QString::fromStdString(engine.str()));
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=") + filter.join(QLatin1Char(':'))});
        // Patience for a hang only: the sweep through every window takes
        // its time on a loaded machine.
        ASSERT_TRUE(child.waitForFinished(1400000));
        const QString out = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ]")) << out.toStdString();
        EXPECT_FALSE(out.contains("[  PASSED  ] 0 tests")) << out.toStdString();
        EXPECT_FALSE(out.contains("[  SKIPPED ]")) << out.toStdString();
    }
};

TEST_P(OnDisplay, TheWindowTestsPassUnderAStackingWindowManager)
{
    runOnDisplay(QStringLiteral("1366x768x24"), {QStringLiteral("*")});
}

// The 1024x768 screen of many touch stations, narrower than the windows were
// laid out for and than a keyboard saved on a bigger one: every window still
// lies within it, and the keyboard still leaves the boxes and buttons free.
TEST_P(OnDisplay, TheWindowAndKeyboardTestsPassOnASmallerScreen)
{
    runOnDisplay(QStringLiteral("1024x768x24"),
                 {QStringLiteral("TheKeyboard*"), QStringLiteral("EveryWindow*"),
                  QStringLiteral("TheFrontDesk*"), QStringLiteral("APrintProgramsTip*")});
}

QM_INSTANTIATE_BOOK_TESTS(OnDisplay);

namespace {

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
QWidget* FocusedBox(QWidget* window)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != window->window() || !focus->isVisible())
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
// window pushed off the work area; empty when nothing is.
QStringList UnderTheKeyboard(QWidget* window, TfmKeyboard* keyboard)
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
        if (b->isVisible() && b->window() == window->window())
            kept << b;
    if (QWidget* box = FocusedBox(window))
        kept << box;
    // And the boxes its "下一项" goes to, whatever has the keys.
    for (QWidget* box : keyboard->Keyboard->InputTextEdits())
        if (box && box->isVisible() && box->window() == window->window() && !kept.contains(box))
            kept << box;
    for (QWidget* w : kept) {
        const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (k.intersects(r))
            covered << QStringLiteral("%1 at %2 under the keyboard at %3")
                           .arg(ControlName(w), rectText(r), rectText(k));
    }
    return covered;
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
void PressKeyboardKey(TfmKeyboard* keyboard, TCustomKeyboardButton* key)
{
    const QPoint at = key->BoundsRect().center();
    QTest::mousePress(keyboard->Keyboard, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(keyboard->Keyboard, Qt::LeftButton, Qt::NoModifier, at);
}

// The keyboard's key that sends Tab, if its layout has one.
TCustomKeyboardButton* TabKey(TfmKeyboard* keyboard)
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
QList<QAbstractButton*> KeyboardButtons(QWidget* window)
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
QStringList EveryKeyboardFaults(QWidget* window, QSet<QString>* stepped = nullptr)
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

// Whether a window went away through its close path, as its own close box
// takes it: it took a close event, or it is a dialog that ended rejected (a
// dialog's Esc and close box both end there). wentAway hears which, once.
class TCloseWatch : public QObject {
public:
    TCloseWatch(QWidget* window, std::function<void(bool closedByItsPath)> wentAway)
        : m_wentAway(std::move(wentAway))
    {
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, this, [this] { gone(); });
    }

    bool Closed() const { return m_closeEvent || m_rejected; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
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

private:
    void gone()
    {
        if (m_wentAway)
            std::exchange(m_wentAway, nullptr)(m_closeEvent || m_rejected);
    }

    std::function<void(bool)> m_wentAway;
    bool m_closeEvent = false;
    bool m_rejected = false;
};

// Goes through the windows of the program as they come up one over another,
// as a finger would: each is looked at in its frame once the window manager
// has framed it (it belongs to a window and lies within the screen, its
// buttons too), the options that change its size are chosen and it is looked
// at again, the buttons of a list that open its entity windows ("新增...",
// "编辑...") are pressed and what they open goes the same way, and then it
// is closed.
class TWindowSweep : public QObject {
public:
    explicit TWindowSweep(QWidget* main)
        : m_main(main)
    {
        connect(&m_poll, &QTimer::timeout, this, &TWindowSweep::poll);
        m_poll.start(20);
    }

    // Windows looked at, and what was wrong with them.
    QStringList seen;
    QStringList faults;
    // Run on each window once, after it was first looked at, before the
    // presses of its buttons; it may close the window.
    std::function<void(QWidget*)> FirstLook;
    // Whether each window's touch keyboards are brought up and stepped
    // through (EveryKeyboardFaults), and the windows whose floating keyboard
    // was.
    bool Keyboards = false;
    QSet<QString> keyboarded;

    // Checks a window in its frame as it stands now.
    void Check(QWidget* window)
    {
        const QString name = nameOf(window);
        if (!seen.contains(name)) {
            seen << name;
            SaveScreenPicture(window,
                              QStringLiteral("%1").arg(seen.size(), 3, 10, QLatin1Char('0')));
        }
        const auto fault = [&](const QString& text) {
            if (!faults.contains(text))
                faults << text;
        };
        if (window->isWindow() && !window->parentWidget())
            fault(name + " has no owner");
        const QRect screen = window->screen()->availableGeometry();
        const QRect frame = window->isWindow()
                                ? FrameRect(window)
                                : QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
        if (!screen.contains(frame))
            fault(QStringLiteral("%1 stands at %2,%3 %4x%5 in its frame, off the %6x%7 screen")
                      .arg(name)
                      .arg(frame.x())
                      .arg(frame.y())
                      .arg(frame.width())
                      .arg(frame.height())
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
    }

    // The buttons that open a further window: a list's entity windows and
    // its condition dialog, and the order and checkout windows' dialogs for
    // a line or the whole bill.
    static const QStringList& OpenerCaptions()
    {
        static const QStringList captions{QStringLiteral("新增"),     QStringLiteral("编辑"),
                                          QStringLiteral("高级查询"), QStringLiteral("数量"),
                                          QStringLiteral("退菜"),     QStringLiteral("做法"),
                                          QStringLiteral("整单优惠"), QStringLiteral("选择")};
        return captions;
    }

    // The entries of a button's menu that are pressed as openers: all but
    // those that delete, void, clear or write a file, which open no window of
    // their own to look at.
    static bool OpensFromAMenu(const QAction* a)
    {
        static const QStringList away{QStringLiteral("删除"), QStringLiteral("作废"),
                                      QStringLiteral("清"),   QStringLiteral("导出"),
                                      QStringLiteral("打印"), QStringLiteral("转为")};
        const QString caption = QString(a->text()).remove(QLatin1Char('&'));
        return a->isVisible() && a->isEnabled() && !a->isSeparator() && !a->menu() &&
               !caption.isEmpty() &&
               std::none_of(away.cbegin(), away.cend(),
                            [&](const QString& c) { return caption.contains(c); });
    }

    // A finger on the first row of each list of the window (the first row
    // that holds no others), and on the first tile of each tile view, so
    // that what opens on a chosen row opens on one and a label that names
    // the chosen row shows its name.
    static void ChooseFirstRows(QWidget* window)
    {
        for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
            if (view->window() != window->window() || !view->isVisible() || !view->model())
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
            if (tiles->window() == window->window() && tiles->isVisible() &&
                tiles->ItemCount() > 0 && tiles->SelectItemIndex() < 0 &&
                !tiles->Items().at(0)->VisableBoundsRect.isEmpty())
                QTest::mouseClick(tiles->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  tiles->Items().at(0)->VisableBoundsRect.center());
    }

    // The presses of the window's buttons that open further windows
    // (OpenerCaptions), each caption of a window class once; each returns
    // once what it opened has gone.
    std::deque<std::function<void()>> Openers(QWidget* window)
    {
        std::deque<std::function<void()>> steps;
        const QString cls = QString::fromLatin1(window->metaObject()->className());
        // A row chosen first, so that an edit opens on it.
        if (!m_chosen.contains(cls)) {
            m_chosen.insert(cls);
            steps.push_back([w = QPointer<QWidget>(window)] {
                if (w)
                    ChooseFirstRows(w);
            });
        }
        for (QPushButton* b : window->findChildren<QPushButton*>()) {
            const QString caption = QString(b->text()).remove(QLatin1Char('&')).trimmed();
            if (b->menu() && b->isVisibleTo(window)) {
                // Each entry of its menu, the menu opened by the button.
                for (QAction* a : b->menu()->actions()) {
                    const QString key = cls + QLatin1Char('/') + caption + QLatin1Char('/') +
                                        QString(a->text()).remove(QLatin1Char('&'));
                    if (!OpensFromAMenu(a) || m_pressed.contains(key))
                        continue;
                    m_pressed.insert(key);
                    steps.push_back([button = QPointer<QPushButton>(b),
                                     entry = QPointer<QAction>(a)] {
                        if (!button || !entry || !button->isVisible() || !button->isEnabled())
                            return;
                        QMenu* menu = button->menu();
                        QTimer::singleShot(0, menu, [menu, entry] {
                            if (!QTest::qWaitFor([&] { return menu->isVisible(); }, kPatienceMs))
                                return;
                            // An entry the window turned off meanwhile: the
                            // menu is put away as a finger beside it does.
                            if (!entry || !entry->isEnabled() || !entry->isVisible()) {
                                menu->hide();
                                return;
                            }
                            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                                              menu->actionGeometry(entry).center());
                        });
                        QTest::mouseClick(button, Qt::LeftButton);
                    });
                }
                continue;
            }
            if (!b->isVisibleTo(window) ||
                std::none_of(OpenerCaptions().cbegin(), OpenerCaptions().cend(),
                             [&](const QString& c) { return caption.startsWith(c); }))
                continue;
            const QString key = cls + QLatin1Char('/') + caption;
            if (m_pressed.contains(key))
                continue;
            m_pressed.insert(key);
            steps.push_back([button = QPointer<QPushButton>(b)] {
                if (button && button->isVisible() && button->isEnabled())
                    QTest::mouseClick(button, Qt::LeftButton);
            });
        }
        return steps;
    }

    // Options that change a window's size, chosen by their captions.
    static const QHash<QString, QStringList>& SizeOptions()
    {
        static const QHash<QString, QStringList> options{
            {QStringLiteral("TfmUserLogin"),
             {QStringLiteral("普通操作员(只有具体权限)"),
              QStringLiteral("我是管理员(有全部权限)")}},
            {QStringLiteral("TfmDiningMenu"),
             {QStringLiteral("封面等其他图片"), QStringLiteral("菜品图片")}},
        };
        return options;
    }

    // True once no window but the main one is up.
    bool AllClosed() const
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (isSweptWindow(w))
                return false;
        return true;
    }

private:
    struct TVisit {
        QPointer<QWidget> window;
        std::deque<std::function<void()>> steps;
        bool checked = false;
        bool busy = false;
        bool closing = false;
        bool refused = false;
        QElapsedTimer since;
        std::unique_ptr<TCloseWatch> watch;
    };

    static QString nameOf(const QWidget* window)
    {
        return QStringLiteral("%1 \"%2\"")
            .arg(QString::fromLatin1(window->metaObject()->className()), window->windowTitle());
    }

    bool isSweptWindow(const QWidget* w) const
    {
        const Qt::WindowType type = w->windowType();
        return w != m_main && w->isVisible() && (type == Qt::Window || type == Qt::Dialog);
    }

    // What is in front: the modal window, else the newest other window.
    QWidget* front() const
    {
        if (QWidget* modal = QApplication::activeModalWidget())
            return modal;
        QWidget* newest = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (isSweptWindow(w))
                newest = w;
        return newest;
    }

    // Shown and framed by the window manager.
    static bool framed(QWidget* w)
    {
        return w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed() &&
               (w->windowFlags().testFlag(Qt::FramelessWindowHint) ||
                !w->windowHandle()->frameMargins().isNull());
    }

    void poll()
    {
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
            visit->window = top;
            visit->since.start();
            for (const QString& caption :
                 SizeOptions().value(QString::fromLatin1(top->metaObject()->className())))
                visit->steps.push_back([this, w = QPointer<QWidget>(top), caption] {
                    if (!w)
                        return;
                    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
                        if (b->text() == caption && b->isVisible()) {
                            QTest::mouseClick(b, Qt::LeftButton);
                            return;
                        }
                    faults << nameOf(w) + ": no option \"" + caption + "\"";
                });
            if (Keyboards)
                visit->steps.push_front([this, w = QPointer<QWidget>(top)] {
                    if (w)
                        faults << EveryKeyboardFaults(w, &keyboarded);
                });
            if (FirstLook)
                visit->steps.push_front([this, w = QPointer<QWidget>(top)] {
                    if (w)
                        FirstLook(w);
                });
            int open = 0;
            for (const auto& v : m_visits)
                open += v->window && v->window->isVisible();
            // Lists and the windows they open, not deeper.
            if (open <= 2)
                for (auto& step : Openers(top))
                    visit->steps.push_back(std::move(step));
        }
        if (visit->busy)
            return;
        if (!visit->checked) {
            // Patience bounds a window the manager never frames.
            if (!framed(top) && visit->since.elapsed() < 20000)
                return;
            Check(top);
            visit->checked = true;
        }
        if (!visit->steps.empty()) {
            std::function<void()> step = std::move(visit->steps.front());
            visit->steps.pop_front();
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
            visit->watch =
                std::make_unique<TCloseWatch>(top, [this, name = nameOf(top)](bool closed) {
                    if (!closed)
                        faults << name + " went away on Esc without closing";
                });
            // Nothing was typed: an entity window goes without asking.
            if (auto* entity = qobject_cast<TqmEntityForm*>(top))
                entity->DataChangeMonitor()->SetChanged(false);
            // Esc, where the keys are, as a cashier closes it.
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus && focus->window() == top ? focus : top, Qt::Key_Escape);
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

    QWidget* m_main;
    QTimer m_poll;
    std::vector<std::unique_ptr<TVisit>> m_visits;
    QSet<QString> m_pressed;
    QSet<QString> m_chosen;
};

// The caption-bar menu of a command's bar.
TqmFormMenu menuOf(const QString& bar)
{
    static const QHash<QString, TqmFormMenu> menus{
        {QStringLiteral("餐厅营业"), TqmFormMenu::hfmDining},
        {QStringLiteral("货品管理"), TqmFormMenu::hfmStock},
        {QStringLiteral("营业分析"), TqmFormMenu::hfmReport},
        {QStringLiteral("系统设置"), TqmFormMenu::hfmSystem},
        {QStringLiteral("帮助"), TqmFormMenu::hfmHelp},
    };
    return menus.value(bar, TqmFormMenu::hfmNone);
}

} // namespace

namespace {

// The names the book shows a cashier (operators, tables, dishes, a member)
// made as long as their columns take, so a window that grows with a name
// shows it here. A name column that declares no length is filled to the
// longest a name column declares (the operator's).
void LengthenNames()
{
    TqmSession* session = TqmSession::GetSession();
    struct TNames {
        const char* table;
        const char* key;
    };
    const TNames named[] = {{"UserLogin", "UserLoginID"},
                            {"DiningTable", "TableID"},
                            {"DiningTableType", "TableTypeID"},
                            {"Product", "ProductID"},
                            {"ProductCategory", "CategoryID"},
                            {"Employee", "EmployeeID"},
                            {"Member", "MemberID"}};
    int longest = 0;
    for (const TNames& n : named)
        longest = qMax(longest, session->TextColumnLength(QString::fromLatin1(n.table),
                                                          QStringLiteral("Name")));
    ASSERT_GT(longest, 0);
    const auto lengthened = [&](const QString& table, const QString& name) {
        int length = session->TextColumnLength(table, QStringLiteral("Name"));
        if (length <= 0)
            length = longest;
        // Wide characters: the widest text of that many characters.
        return name + kNameFill.repeated(qMax(0, length - int(name.size())));
    };
    for (const TNames& n : named) {
        const QString table = QString::fromLatin1(n.table);
        const QString key = QString::fromLatin1(n.key);
        TqmDataSetPtr rows =
            session->ExecQuery(QStringLiteral("SELECT %1, Name FROM %2").arg(key, table), {}, true);
        for (int r = 0; r < rows->RecordCount(); ++r) {
            TqmParameters p;
            p.Add(QStringLiteral("Name"), lengthened(table, VarToString(rows->ValueAt(r, 1))));
            p.Add(QStringLiteral("ID"), rows->ValueAt(r, 0));
            session->Execute(
                QStringLiteral("UPDATE %1 SET Name = :Name WHERE %2 = :ID").arg(table, key), p);
        }
    }
    ASSERT_EQ(kLongAdminLogin.size(), longest);
    session->Execute(
        QStringLiteral("UPDATE UserLogin SET LoginName = :Long WHERE LoginName = 'admin'"),
        TqmParameters().Add(QStringLiteral("Long"), kLongAdminLogin));
    TqmParameters member;
    member.Add(QStringLiteral("ID"), kLongMemberID);
    member.Add(QStringLiteral("Code"), QStringLiteral("M001"));
    member.Add(QStringLiteral("Name"),
               lengthened(QStringLiteral("Member"), QStringLiteral("会员")));
    member.Add(QStringLiteral("Rank"),
               session->ExecQueryScale(QStringLiteral("SELECT MIN(RankID) FROM MemberRank")));
    session->Execute(QStringLiteral("INSERT INTO Member (MemberID, Code, Name, RankID)"
                                    " VALUES (:ID, :Code, :Name, :Rank)"),
                     member);
}

} // namespace

namespace {

// Typing into a look-up box as a cashier does, the list closed or opened
// first by Down: a part of a row's name chooses no row, a whole code, name
// or initials choose a row they name, and Tab or Enter then leaves no list
// open to take the keys typed next (Tab takes them to the next box).
class TLookupTyping {
public:
    // What was wrong with the box, each fault once, named by where.
    QStringList Check(TqmLookupComboBox* box, const QString& where)
    {
        m_faults.clear();
        m_where = where;
        const QVariant kept = box->EditValue();
        // The rows are read when the list is first opened.
        box->DropDown();
        box->CloseUp();
        if (box->RowCount() == 0)
            return {};
        QSet<QString> everyWhole;
        for (int row = 0; row < box->RowCount(); ++row)
            for (const QString& whole : wholesOf(box, row))
                everyWhole.insert(whole.toCaseFolded());
        const bool searches = box->Properties().SearchFieldIndex >= 0;
        QList<std::pair<QString, bool>> typed; // text, whether it names a row
        for (const int row : {0, box->RowCount() - 1}) {
            const QStringList wholes = wholesOf(box, row);
            QString longest;
            for (const QString& whole : wholes) {
                if (searches && typed.size() < 4 &&
                    std::none_of(typed.cbegin(), typed.cend(),
                                 [&](const auto& t) { return t.first == whole; }))
                    typed.append({whole, true});
                if (whole.size() > longest.size())
                    longest = whole;
            }
            const QString part = longest.left(longest.size() - 1);
            if (part.size() >= 1 && !everyWhole.contains(part.toCaseFolded()))
                typed.append({part, false});
        }
        // Enter in a box whose list is closed is the window's own key (a
        // dialog's default button); with the list open it is the box's.
        const QList<std::pair<bool, Qt::Key>> ways{
            {false, Qt::Key_Tab}, {true, Qt::Key_Tab}, {true, Qt::Key_Return}};
        const QPointer<TqmLookupComboBox> alive(box);
        for (const auto& [text, names] : typed)
            for (const auto& [listOpened, confirm] : ways) {
                if (!alive || !box->isVisible() || !box->isEnabled())
                    return m_faults;
                typeInto(box, text, names, listOpened, confirm);
                if (alive && box->isEnabled())
                    box->SetEditValue(kept);
            }
        return m_faults;
    }

    // The texts that name a row whole: each naming text and its words.
    static QStringList wholesOf(const TqmLookupComboBox* box, int row)
    {
        static const QRegularExpression apart(
            QStringLiteral("\\s*-\\s+|\\s+-\\s*|[\\s\\[\\]()（）【】]+"));
        QStringList wholes;
        for (const QString& text : box->RowNames(row)) {
            if (!text.trimmed().isEmpty())
                wholes << text.trimmed();
            wholes << text.split(apart, Qt::SkipEmptyParts);
        }
        wholes.removeDuplicates();
        return wholes;
    }

private:
    void fault(const QString& text)
    {
        const QString line = m_where + ": " + text;
        if (!m_faults.contains(line))
            m_faults << line;
    }

    void typeInto(TqmLookupComboBox* box, const QString& text, bool names, bool listOpened,
                  Qt::Key confirm)
    {
        const QString how =
            QStringLiteral("\"%1\"%2, %3")
                .arg(text, listOpened ? QStringLiteral(" in the opened list") : QString(),
                     confirm == Qt::Key_Tab ? QStringLiteral("Tab") : QStringLiteral("Enter"));
        // A list another box left open (a grid's cell editor the last Tab
        // went to) is closed first: the keys are this box's.
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        QLineEdit* edit = box->LineEdit();
        box->window()->activateWindow();
        edit->setFocus();
        // A window may keep the keys where the last Tab took them (a grid
        // that opened its next cell): the box is then typed into another
        // time.
        if (!QTest::qWaitFor([&] { return QApplication::focusWidget() == edit; }, 2000))
            return;
        edit->selectAll();
        if (listOpened) {
            QWidget* target = KeyTarget();
            PressKey(Qt::Key_Down);
            if (!box->IsPopupVisible())
                fault(how + QStringLiteral(": Down opened no list (the key went to %1 %2)")
                                .arg(target ? target->metaObject()->className() : "nothing",
                                     target ? target->objectName() : QString()));
        }
        PressKeys(text);
        const QVariant chosen = box->EditValue();
        if (!names && !chosen.isNull())
            fault(how + QStringLiteral(": a part of a name chose a row"));
        if (names) {
            const int row = box->RowOfKey(chosen);
            const QStringList wholes = row < 0 ? QStringList() : wholesOf(box, row);
            if (std::none_of(wholes.cbegin(), wholes.cend(), [&](const QString& whole) {
                    return whole.compare(text, Qt::CaseInsensitive) == 0;
                }))
                fault(how + QStringLiteral(": the row it names was not chosen"));
        }
        PressKey(confirm);
        if (!box->isVisible())
            return;
        if (box->IsPopupVisible() || QApplication::activePopupWidget())
            fault(how + QStringLiteral(": a list stayed open to take the next keys"));
        if (confirm == Qt::Key_Tab && QApplication::focusWidget() == edit)
            fault(how + QStringLiteral(": Tab stayed in the box"));
        if (box->isEnabled() && box->EditValue() != chosen)
            fault(how + QStringLiteral(": the key took another row than the text named"));
    }

    QString m_where;
    QStringList m_faults;
};

// Every visible look-up box of the window, checked; boxes counts them.
QStringList CheckLookupBoxes(QWidget* window, int& counted)
{
    QStringList faults;
    TLookupTyping typing;
    const QString name = QString::fromLatin1(window->metaObject()->className());
    const QPointer<QWidget> alive(window);
    QList<QPointer<TqmLookupComboBox>> boxes;
    for (TqmLookupComboBox* box : window->findChildren<TqmLookupComboBox*>())
        boxes << box;
    for (const QPointer<TqmLookupComboBox>& box : boxes) {
        if (!alive || !box || box->window() != window->window() || !box->isVisibleTo(window) ||
            !box->isEnabled())
            continue;
        faults << typing.Check(box, name + "/" + box->objectName());
        ++counted;
    }
    return faults;
}

} // namespace

class OnDisplayTest : public SampleBookFixture {
protected:
    void SetUp() override
    {
        if (!onPrivateDisplay())
            GTEST_SKIP() << "runs on the private display of OnDisplay only";
        SampleBookFixture::SetUp();
        if (IsSkipped())
            return;
        LengthenNames();
        // The shipped list definitions beside the program.
        QFile::link(QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../Setting"),
                    QDir(m_folder.dir.path()).filePath("Setting"));
        // A station on the fixture's sample restaurant.
        m_folder.writeIniForBook(book().info());
        harness = std::make_unique<ProgramHarness>(m_folder.ini());
        LoginDriver login(kLongAdminLogin);
        ASSERT_TRUE(harness->program->Start()) << harness->messages.join('|').toStdString();
        main = harness->program->MainWindow();
        ASSERT_NE(main, nullptr);
        TUserLoginsPermissions::GetCurrent().ReLoadPermission();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                home = qobject_cast<TfmDiningHome*>(
                    TqmWindows::GetWindows().GetWindowByIntanceSign("TfmDiningHome"));
                return home && home->isVisible() && home->isEnabled() &&
                       home->Map()->GetItem(kTableA01);
            },
            kPatienceMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return main->isActiveWindow(); }, kPatienceMs));
    }
    void TearDown() override
    {
        if (harness) {
            harness->answer = QMessageBox::Ok;
            if (main)
                main->CloseWithoutQuery();
            harness.reset();
        }
        SampleBookFixture::TearDown();
    }

    QTabBar* tabs() const { return main->WindowsTab()->TabBar(); }
    // What stands where, for a failure.
    std::string state() const
    {
        QMdiSubWindow* active = main->MdiArea()->activeSubWindow();
        QWidget* focus = QApplication::focusWidget();
        return QStringLiteral(
                   "tab %1 of %2, in front %3, focus %4, messages %5, home %6, active %7")
            .arg(tabs()->currentIndex())
            .arg(tabs()->count())
            .arg(active && active->widget() ? active->widget()->metaObject()->className() : "-")
            .arg(focus ? focus->metaObject()->className() : "-")
            .arg(harness->messages.join('|'))
            .arg(home && home->isEnabled() ? "enabled" : "disabled")
            .arg(QApplication::activeWindow()
                     ? QApplication::activeWindow()->metaObject()->className()
                     : "-")
            .toStdString();
    }
    TqmChildForm* window(const char* sign) const
    {
        return TqmWindows::GetWindows().GetWindowByIntanceSign(QString::fromLatin1(sign));
    }
    // The window of the selected tab is the one in front, and holds the focus.
    bool isInFront(TqmChildForm* form) const
    {
        const int i = main->WindowsTab()->FormList().indexOf(form);
        QWidget* focus = QApplication::focusWidget();
        return form && i >= 0 && tabs()->currentIndex() == i && form->MdiSubWindow() &&
               main->MdiArea()->activeSubWindow() == form->MdiSubWindow() && focus &&
               form->isAncestorOf(focus);
    }
    void pressMenuEntry(TqmFormMenu title, const QString& caption)
    {
        PressMenuEntry(*main, title, caption, kPatienceMs);
    }
    void pressToolButton(const QString& caption) { PressToolButton(*main, caption); }
    // A command pressed where it stands: its toolbar button or menu entry.
    void pressCommand(const TqmMainCommand& c)
    {
        if (c.Bar == TfmMain::ToolBarName())
            pressToolButton(c.Caption);
        else
            PressMenuEntry(*main, menuOf(c.Bar),
                           c.SubMenu.isEmpty() ? QStringList{c.Caption}
                                               : QStringList{c.SubMenu, c.Caption},
                           kPatienceMs);
    }
    // A click on the table on the home screen's map; false when it is not
    // on the map.
    bool clickTable(TDiningItem* table)
    {
        TDiningGrid* map = home->Map();
        QPoint at(-1, -1);
        for (int y = 0; y < map->height() && at.x() < 0; y += 8)
            for (int x = 0; x < map->width() && at.x() < 0; x += 8) {
                const TDiningGridHitInfo hit = map->GetHitInfo(QPoint(x, y));
                if (hit.HitTest == TDiningGridHitTest::htItem &&
                    map->Items().value(hit.ItemIndex) == table)
                    at = hit.ItemRect.center();
            }
        if (at.x() < 0)
            return false;
        QTest::mouseClick(map, Qt::LeftButton, Qt::NoModifier, at);
        return QTest::qWaitFor([&] { return map->SelectItem() == table; }, kPatienceMs);
    }
    // The window in front among the tabs.
    TqmChildForm* tabInFront() const
    {
        QMdiSubWindow* active = main->MdiArea()->activeSubWindow();
        return active ? qobject_cast<TqmChildForm*>(active->widget()) : nullptr;
    }

    // The main window's own commands that open a window of the program (a
    // window class, or a class's operation): not those that leave or restart
    // the program, start another one or open the drawer, nor the screen
    // lock, which covers the program until its password is typed (its own
    // tests take it).
    static bool OpensAWindow(const TqmMainCommand& c)
    {
        return c.Target.startsWith(QStringLiteral("Tf")) &&
               c.Target != QStringLiteral("TfrmScreenLock.LoadScreenLock");
    }

    // The table chosen on the home screen, as the tab of the home screen
    // and a tap on the table choose it; false when it is not on the map.
    bool selectTable(const QString& id)
    {
        // The home screen in front, taking input (it has no box for the
        // keys); a window the last command opened may come forward after
        // the tap, and the tab is tapped again.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                if (tabs()->currentIndex() != 0)
                    QTest::mouseClick(tabs(), Qt::LeftButton, Qt::NoModifier,
                                      tabs()->tabRect(0).center());
                return tabs()->currentIndex() == 0 && home->isEnabled() &&
                       main->MdiArea()->activeSubWindow() == home->MdiSubWindow();
            },
            kPatienceMs))
            << state();
        TDiningItem* table = home->Map()->GetItem(id);
        return table && clickTable(table);
    }

    // The table opened with "开台并点菜" as a cashier opens it; the order
    // window that follows is handed to order, which takes it away again.
    void openAndOrder(const QString& tableID, const std::function<void(TfmDiningSpend*)>& order)
    {
        TDiningItem* table = home->Map()->GetItem(tableID);
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(clickTable(table));
        WhenShown<TfmDiningOpen>(
            [](TfmDiningOpen* w) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return w->isEnabled(); }, kPatienceMs));
                QTest::mouseClick(w->OpenBillButton(), Qt::LeftButton);
            },
            main);
        WhenShown<TfmDiningSpend>(
            [&](TfmDiningSpend* w) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return w->isEnabled(); }, kPatienceMs));
                order(w);
            },
            main);
        pressToolButton(QStringLiteral(" 开台 "));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !QApplication::activeModalWidget(); }, kPatienceMs))
            << state();
    }

    // A bill opened on the table through the windows, as a cashier opens
    // one ("开台并点菜", a dish, "下单"), for the member of the longest name.
    void occupyTable(const QString& tableID, const QString& productID)
    {
        openAndOrder(tableID, [&](TfmDiningSpend* w) {
            w->AddProduct(productID, false);
            QTest::mouseClick(w->SaveButton(), Qt::LeftButton);
        });
        if (HasFatalFailure())
            return;
        TqmParameters p;
        p.Add(QStringLiteral("Member"), kLongMemberID);
        p.Add(QStringLiteral("Table"), tableID);
        ASSERT_EQ(
            TqmSession::GetSession()->ExecuteRowsAffected(
                QStringLiteral("UPDATE DiningBill SET MemberID = :Member WHERE BillID ="
                               " (SELECT DiningBillID FROM DiningTable WHERE TableID = :Table)"),
                p),
            1)
            << state();
        m_occupied = tableID;
    }

    // The tab in front closed as a cashier closes a tab: a finger on the
    // close glyph of its tab in the strip (Esc stays with the window's
    // controls: a tab is no window of its own). It goes through its close
    // path.
    void closeTab(TWindowSweep& sweep, TqmChildForm* tab)
    {
        QPointer<TqmChildForm> gone(tab);
        if (auto* entity = qobject_cast<TqmEntityForm*>(tab))
            entity->DataChangeMonitor()->SetChanged(false);
        const QString name =
            QStringLiteral("%1 \"%2\"")
                .arg(QString::fromLatin1(tab->metaObject()->className()), tab->windowTitle());
        const int i = main->WindowsTab()->FormList().indexOf(tab);
        ASSERT_GE(i, 1) << name.toStdString();
        TCloseWatch watch(tab, {});
        QTest::mouseClick(tabs(), Qt::LeftButton, Qt::NoModifier,
                          main->WindowsTab()->TabBar()->CloseGlyphRect(i).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !gone || !gone->isVisible(); }, kPatienceMs))
            << name.toStdString() << " stays open";
        if (!watch.Closed())
            sweep.faults << name + " went away without closing";
    }

    // Opens every window the menus, the toolbar and the settings hub open,
    // and the entity windows their lists open, through the sweep, and
    // closes them again.
    void sweepEveryWindow(TWindowSweep& sweep,
                          const QList<TqmCommandWay>& ways = {TqmCommandWay::M, TqmCommandWay::L,
                                                              TqmCommandWay::EL, TqmCommandWay::EN,
                                                              TqmCommandWay::Op, TqmCommandWay::S})
    {
        QSet<QString> done;
        const auto once = [&](const TqmMainCommand& c) {
            const QString key =
                QStringLiteral("%1|%2|%3").arg(int(c.Way)).arg(c.Target, c.Params.join(','));
            if (!ways.contains(c.Way) || done.contains(key))
                return false;
            done.insert(key);
            return true;
        };
        // What a command left open once its windows are gone: a tab, looked at,
        // its list's entity windows opened, then closed.
        const auto lookAtTheTab = [&](const QString& what) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return sweep.AllClosed(); }, kPatienceMs))
                << what.toStdString() << ": " << state();
            TqmChildForm* tab = tabInFront();
            // A tab closed before may still be the area's active window
            // until it is freed.
            if (!tab || tab == home || qobject_cast<TfmSettingHome*>(tab) ||
                main->WindowsTab()->FormList().indexOf(tab) < 0)
                return;
            sweep.Check(tab);
            if (sweep.Keyboards)
                sweep.faults << EveryKeyboardFaults(tab, &sweep.keyboarded);
            if (sweep.FirstLook) {
                QPointer<TqmChildForm> looked(tab);
                sweep.FirstLook(tab);
                ASSERT_TRUE(QTest::qWaitFor([&] { return sweep.AllClosed(); }, kPatienceMs))
                    << what.toStdString() << ": " << state();
                if (!looked || !looked->isVisible())
                    return;
            }
            for (auto& press : sweep.Openers(tab)) {
                press();
                ASSERT_TRUE(QTest::qWaitFor([&] { return sweep.AllClosed(); }, kPatienceMs))
                    << what.toStdString() << ": " << state();
            }
            closeTab(sweep, tab);
        };
        for (const TqmMainCommand& c : TfmMain::CommandTable()) {
            if (!once(c) || (c.Way == TqmCommandWay::Own && !OpensAWindow(c)))
                continue;
            if (c.Way != TqmCommandWay::H) {
                pressCommand(c);
                lookAtTheTab(c.Caption);
                continue;
            }
            // An operation of the home screen on a table it takes, and on
            // one it does not, where it asks for another (the table choice).
            for (const QString& table : {kTableA01, m_occupied}) {
                if (table.isEmpty() || !selectTable(table))
                    continue;
                pressCommand(c);
                lookAtTheTab(c.Caption);
            }
        }
        // The settings hub's buttons for what the menus do not hold.
        for (const TfmSettingHome::TButton& b : TfmSettingHome::Buttons()) {
            if (!once(b.Command))
                continue;
            pressToolButton(QStringLiteral("设置"));
            TfmSettingHome* hub = nullptr;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    hub = qobject_cast<TfmSettingHome*>(window("TfmSettingHome"));
                    return hub && tabInFront() == hub;
                },
                kPatienceMs))
                << state();
            ASSERT_NE(hub->Button(b.Name), nullptr) << b.Name.toStdString();
            QTest::mouseClick(hub->Button(b.Name), Qt::LeftButton);
            lookAtTheTab(b.Command.Caption);
        }
    }

    TPrivateRuntimeDir m_runtime;
    InstallFolder m_folder;
    std::unique_ptr<ProgramHarness> harness;
    TfmMain* main = nullptr;
    TfmDiningHome* home = nullptr;
    // The table occupyTable opened a bill on.
    QString m_occupied;
};

TEST_P(OnDisplayTest, ANewTabComesForwardKeepsTheKeysAndStaysWhenTheWindowIsActivatedAgain)
{
    pressMenuEntry(TqmFormMenu::hfmStock, QStringLiteral("采购入库"));
    TqmChildForm* receive = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            receive = window("TfmReceive");
            return receive && isInFront(receive);
        },
        kPatienceMs))
        << state();

    // A key typed now lands in the window's first field.
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(field, nullptr) << QApplication::focusWidget()->metaObject()->className();
    QSignalSpy typed(field, &QLineEdit::textEdited);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_7);
    ASSERT_EQ(typed.size(), 1);
    EXPECT_TRUE(field->text().endsWith("7"));

    // Another program's window takes the focus; once it is gone the window
    // manager hands it back, and the document is still the one in front.
    QProcess other;
    other.start("xmessage", {"-geometry", "+200+200", "another program"});
    ASSERT_TRUE(other.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main->isActiveWindow(); }, kPatienceMs));
    other.terminate();
    other.waitForFinished();
    if (!QTest::qWaitFor([&] { return main->isActiveWindow(); }, 5000))
        main->activateWindow(); // as a click on the program in a task bar
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->isActiveWindow(); }, kPatienceMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return isInFront(receive); }, kPatienceMs)) << state();
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_P(OnDisplayTest, TheHomeScreenTakesAClickOnATableWhileTheBillListIsOpen)
{
    pressToolButton(QStringLiteral("清单"));
    TqmChildForm* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            list = window("TfmDiningBillList");
            return list && isInFront(list);
        },
        kPatienceMs))
        << state();

    // The "收银" tab: the home screen comes forward and takes input.
    QTest::mouseClick(tabs(), Qt::LeftButton, Qt::NoModifier, tabs()->tabRect(0).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return isInFront(home) && home->isEnabled(); }, kPatienceMs))
        << state();
    TDiningItem* a01 = home->Map()->GetItem(kTableA01);
    ASSERT_NE(a01, nullptr);
    EXPECT_TRUE(clickTable(a01));
    // The list is still open behind it.
    EXPECT_EQ(window("TfmDiningBillList"), list);
    EXPECT_TRUE(home->isEnabled());

    // Back on the list, its own "关闭" closes it and its tab.
    QTest::mouseClick(tabs(), Qt::LeftButton, Qt::NoModifier, tabs()->tabRect(1).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return isInFront(list); }, kPatienceMs)) << state();
    QPushButton* close = nullptr;
    for (auto* b : list->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("关闭") && b->isVisible())
            close = b;
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !window("TfmDiningBillList") && tabs()->count() == 1; }, kPatienceMs))
        << state();
}

// A table tapped on the map is the one the toolbar's 开台 opens, also when
// the button is pressed while another program's window still has the focus
// (the window manager hands it back only after the press).
TEST_P(OnDisplayTest, TheToolbarOpensTheTableTappedWhileAnotherProgramHasTheFocus)
{
    TDiningItem* a01 = home->Map()->GetItem(kTableA01);
    ASSERT_NE(a01, nullptr);
    ASSERT_TRUE(clickTable(a01)) << state();
    QProcess other;
    other.start("xmessage", {"-geometry", "+200+200", "another program"});
    ASSERT_TRUE(other.waitForStarted());
    const auto otherEnds = qScopeGuard([&] {
        other.terminate();
        other.waitForFinished();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main->isActiveWindow(); }, kPatienceMs)) << state();

    QString opened;
    bool choiceAsked = false;
    WhenShown<TfmDiningOpen>(
        [&](TfmDiningOpen* open) {
            opened = open->TableID();
            EXPECT_TRUE(QTest::qWaitFor([&] { return open->isEnabled(); }, kPatienceMs));
            open->DataChangeMonitor()->SetChanged(false);
            QTest::mouseClick(open->CancelButton(), Qt::LeftButton);
        },
        main);
    WhenShown<TfmDiningTableSelect>(
        [&](TfmDiningTableSelect* select) {
            choiceAsked = true;
            select->reject();
        },
        main);
    pressToolButton(QStringLiteral(" 开台 "));
    EXPECT_FALSE(choiceAsked) << "开台 asked for a table the map already had chosen";
    EXPECT_EQ(opened, kTableA01);
}

// Every window the menus, the toolbar, the home screen's operations and the
// settings hub open, the reports, the documents, the entity windows and the
// condition dialogs their lists open, the order and checkout windows'
// dialogs and the options that change their sizes, with the book's names at
// their longest: each belongs to a window, stands in its frame on the
// screen with every button and box in reach (a maximised one too), and
// closes by Esc through its close path (a tab by its glyph); its touch
// keyboard, stepped through its boxes by "下一项" and Tab, never covers the
// box being typed into or a button of the window.
TEST_P(OnDisplayTest, EveryWindowAndWhatItsListsOpenFitTheScreenInTheirFrames)
{
    using W = TqmCommandWay;
    // The front desk's windows on a table that holds a bill of a member.
    occupyTable(kTableA02, QStringLiteral("103"));
    if (HasFatalFailure())
        return;
    TWindowSweep sweep(main);
    sweep.Keyboards = true;
    // The home screen with the table of the longest name chosen: its name
    // and the member's cut to their room.
    ASSERT_TRUE(selectTable(kTableA02));
    sweep.Check(home);
    // The reports and the tools too: they are the widest windows.
    sweepEveryWindow(sweep,
                     {W::M, W::L, W::EL, W::EN, W::Op, W::S, W::R, W::T, W::D, W::H, W::Own});
    if (HasFatalFailure())
        return;
    const QString seen = sweep.seen.join('\n');
    for (const QString& sized : TWindowSweep::SizeOptions().keys())
        EXPECT_TRUE(seen.contains(sized + " ")) << sized.toStdString() << " was not reached\n"
                                                << seen.toStdString();
    // The front desk's windows with a floating keyboard were reached.
    for (const char* typed :
         {"TfmDiningOpen", "TfmDiningTableSelect", "TfmDiningBill", "TfmDiningBillDiscount",
          "TfmDiningItemNote", "TfmDiningItemReturn", "TfmDiningShortOrder"})
        EXPECT_TRUE(sweep.keyboarded.contains(QString::fromLatin1(typed)))
            << typed << "'s keyboard was not stepped through";
    EXPECT_TRUE(sweep.faults.isEmpty())
        << sweep.faults.join('\n').toStdString() << "\n\nwindows:\n"
        << seen.toStdString() << "\n\nmessages: " << harness->messages.join('|').toStdString();
}

// Every text box of every window the sweep reaches, typed far past what any
// text column of the book declares (a box of a column without a length may
// keep it all): an entity window saved with every box so filled brings no
// database error, on either engine.
TEST_P(OnDisplayTest, TextsTypedPastTheirColumnsInEveryWindowBringNoDatabaseError)
{
    // Longer than the longest text column the book declares (200).
    const QString typed = QStringLiteral("长文本ABC").repeated(60);
    QStringList faults;
    QStringList saved;
    const auto nameOf = [](const QWidget* w) {
        return QString::fromLatin1(w->metaObject()->className()) + " \"" + w->windowTitle() + "\"";
    };
    // The boxes whose text a save writes: not a number or a date, not a
    // password (the book keeps its hash), not a look-up (its text names a
    // row, the row is what is kept).
    const auto writes = [](QWidget* box, QWidget* window) {
        if (box->window() != window->window() || !box->isVisibleTo(window) || !box->isEnabled())
            return false;
        if (auto* line = qobject_cast<QLineEdit*>(box))
            if (line->isReadOnly() || line->echoMode() != QLineEdit::Normal)
                return false;
        if (auto* plain = qobject_cast<QPlainTextEdit*>(box); plain && plain->isReadOnly())
            return false;
        for (QWidget* p = box->parentWidget(); p && p != window; p = p->parentWidget())
            if (qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<TqmLookupComboBox*>(p))
                return false;
        return true;
    };
    const auto typeInto = [&](QWidget* box) {
        box->setFocus();
        if (auto* line = qobject_cast<QLineEdit*>(box))
            line->selectAll();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(box))
            plain->selectAll();
        // As an input method commits a long Chinese text.
        QInputMethodEvent commit;
        commit.setCommitString(typed);
        QCoreApplication::sendEvent(box, &commit);
    };
    TWindowSweep sweep(main);
    sweep.FirstLook = [&](QWidget* window) {
        QList<QWidget*> boxes;
        for (QLineEdit* line : window->findChildren<QLineEdit*>())
            boxes << line;
        for (QPlainTextEdit* plain : window->findChildren<QPlainTextEdit*>())
            boxes << plain;
        bool typedAny = false;
        for (QWidget* box : std::as_const(boxes)) {
            if (!writes(box, window))
                continue;
            typeInto(box);
            typedAny = true;
        }
        auto* entity = qobject_cast<TqmEntityForm*>(window);
        if (!entity || !typedAny)
            return;
        for (QPushButton* b : window->findChildren<QPushButton*>()) {
            const QString caption = b->text();
            if (b->isVisibleTo(window) && b->isEnabled() &&
                (caption == QStringLiteral("保存") || caption == QStringLiteral("保存(&S)"))) {
                harness->messages.clear();
                saved << nameOf(window);
                QTest::mouseClick(b, Qt::LeftButton);
                if (harness->messages.contains(TqmWindows::DatabaseFailureText()))
                    faults << nameOf(window) + ": the save failed in the book";
                break;
            }
        }
    };
    sweepEveryWindow(sweep);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString() << "\n\nsaved:\n"
                                  << saved.join('\n').toStdString();
    EXPECT_FALSE(saved.isEmpty());
    EXPECT_FALSE(m_folder.errorLog().contains(QStringLiteral("执行")))
        << m_folder.errorLog().toStdString();
    // Every name of the book (each "Name" and "LoginName" column) is as long
    // as its column declares at most, or the operator's name where it
    // declares none: no window took a longer one.
    TqmSession* session = TqmSession::GetSession();
    const QString columns =
        GetParam() == TestEngine::SQLite
            ? QStringLiteral(
                  "SELECT m.name, c.name FROM sqlite_master m, pragma_table_info(m.name) c"
                  " WHERE m.type = 'table' AND lower(c.name) IN ('name', 'loginname')")
            : QStringLiteral("SELECT table_name, column_name FROM information_schema.columns"
                             " WHERE table_schema = current_schema()"
                             " AND lower(column_name) IN ('name', 'loginname')");
    TqmDataSetPtr names = session->ExecQuery(columns, {}, true);
    ASSERT_GT(names->RecordCount(), 5);
    const int nameLength =
        session->TextColumnLength(QStringLiteral("UserLogin"), QStringLiteral("Name"));
    ASSERT_GT(nameLength, 0);
    for (int r = 0; r < names->RecordCount(); ++r) {
        const QString table = VarToString(names->ValueAt(r, 0));
        const QString column = VarToString(names->ValueAt(r, 1));
        const int declared = session->TextColumnLength(table, column);
        const int longest = VarToInt(session->ExecQueryScale(
            QStringLiteral("SELECT MAX(LENGTH(%1)) FROM %2").arg(column, table)));
        EXPECT_LE(longest, declared > 0 ? declared : nameLength)
            << table.toStdString() << "." << column.toStdString();
    }
}

// A master list (masters on the left, their details on the right) on a touch
// station, where the frame's close box is small: its own "关闭" and Esc
// both close it, whichever opened it.
// Every look-up box of the program, typed into as a cashier does: at the
// login, in every window the menus, the toolbar and the settings hub open
// (and the entity windows their lists open), at the table opening, the
// checkout and the signer's box. Only a whole code, name or initials choose
// a row; a part of one chooses none; after Tab or Enter no list stays open
// to take the keys typed next, and at the login the password lands in the
// password box.
TEST_P(OnDisplayTest, EveryLookUpBoxChoosesOnlyTheRowItsTextNames)
{
    QStringList faults;
    QStringList checked;
    int boxes = 0;
    const auto check = [&](QWidget* window) {
        const int before = int(faults.size());
        faults << CheckLookupBoxes(window, boxes);
        checked << QString::fromLatin1(window->metaObject()->className()) +
                       (faults.size() > before ? " (faults)" : "");
    };

    // The login of the station, on the book it opened.
    {
        TfmLogin login;
        login.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return login.isActiveWindow(); }, kPatienceMs));
        check(&login);
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Return}) {
            QLineEdit* name = login.cxLookupUser->LineEdit();
            name->setFocus();
            name->selectAll();
            PressKey(Qt::Key_Down);
            PressKeys("dmin");
            PressKey(key);
            login.cxTextPwd->clear();
            PressKeys("pw9");
            if (login.cxTextPwd->text() != "pw9" || name->text().contains("pw9"))
                faults << QStringLiteral("TfmLogin: after \"dmin\" in the opened list and %1 the "
                                         "password went to %2")
                              .arg(key == Qt::Key_Tab ? "Tab" : "Enter",
                                   QApplication::focusWidget()
                                       ? QApplication::focusWidget()->objectName()
                                       : QStringLiteral("nowhere"));
        }
        login.reject();
    }

    // Every window the commands and the settings hub open, documents too.
    {
        using W = TqmCommandWay;
        TWindowSweep sweep(main);
        sweep.FirstLook = check;
        sweepEveryWindow(sweep, {W::M, W::L, W::EL, W::EN, W::D, W::Op, W::S});
        if (HasFatalFailure())
            return;
    }

    // The table opening, from a tap on a free table of the home screen, its
    // tab brought forward as a cashier does (the sweep may leave another tab
    // in front, whose map is out of sight).
    QTest::mouseClick(tabs(), Qt::LeftButton, Qt::NoModifier, tabs()->tabRect(0).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return isInFront(home) && home->isEnabled(); }, kPatienceMs))
        << state();
    TDiningItem* a01 = home->Map()->GetItem(kTableA01);
    ASSERT_NE(a01, nullptr);
    bool opened = false;
    WhenShown<TfmDiningOpen>(
        [&](TfmDiningOpen* open) {
            QPointer<TfmDiningOpen> alive(open);
            opened = QTest::qWaitFor([&] { return open->isEnabled(); }, kPatienceMs);
            check(open);
            if (alive && alive->isVisible()) {
                // What was typed is no opening to ask about.
                if (auto* entity = qobject_cast<TqmEntityForm*>(alive.data()))
                    entity->DataChangeMonitor()->SetChanged(false);
                QTest::mouseClick(alive->CancelButton(), Qt::LeftButton);
            }
        },
        main);
    // Were A01 not free in the book, 开台 would ask for a table instead: that
    // is said as a failure rather than left waiting for a finger.
    WhenShown<TfmDiningTableSelect>(
        [&](TfmDiningTableSelect* select) {
            ADD_FAILURE()
                << "开台 asked for a table: A01 is "
                << TDiningTableServiceHelper::GetDiningTableStatusByID(kTableA01).toStdString()
                << ", the map's choice "
                << (home->Map()->SelectItem() ? home->Map()->SelectItem()->TableID.toStdString()
                                              : std::string("none"))
                << "; " << state();
            select->reject();
        },
        main);
    ASSERT_TRUE(clickTable(a01));
    pressToolButton(QStringLiteral(" 开台 "));
    ASSERT_TRUE(opened) << state();

    // The checkout of a bill of the table, and the signer's box.
    TqmSession& s = *TqmSession::GetSession();
    const QString billID = s.GetEntityNextID("DiningBill");
    s.Execute("INSERT INTO DiningBill (BillID, DocNo, DocDate, DiningDate, EntryTypeID, StatusID,"
              " TableID, Persons) VALUES (:ID, :ID, :At, :At, 'DINING_BILL', 'BILL_STATUS',"
              " :T, 2)",
              TqmParameters().Add("ID", billID).Add("At", TqmClock::Now()).Add("T", kTableA01));
    s.Execute("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID,"
              " Price, Discount, DiscountPrice, Quantity, Amount)"
              " SELECT :L, :ID, P.ProductID, P.DefaultUnitID, 'JI_QI', 10, 10, 10, 1, 10"
              " FROM Product P WHERE P.ProductType <> 'RAW_PRODUCT' ORDER BY P.Code LIMIT 1",
              TqmParameters().Add("L", s.GetEntityNextID("DiningBillLine")).Add("ID", billID));
    bool settledShown = false;
    WhenShown<TfmDiningBill>(
        [&](TfmDiningBill* bill) {
            QPointer<TfmDiningBill> alive(bill);
            settledShown = QTest::qWaitFor([&] { return bill->isEnabled(); }, kPatienceMs);
            check(bill);
            if (alive && alive->isVisible()) {
                alive->DataChangeMonitor()->SetChanged(false);
                alive->close();
            }
        },
        main);
    TqmEntityForm::LoadEntity(QStringLiteral("TfmDiningBill"), billID);
    EXPECT_TRUE(settledShown) << state();
    {
        TfmDiningChangeSigner signer(main);
        signer.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return signer.isActiveWindow(); }, kPatienceMs));
        check(&signer);
        signer.reject();
    }

    for (const char* must :
         {"TfmLogin", "TfmReceive", "TfmDiningOpen", "TfmDiningBill", "TfmDiningChangeSigner"})
        EXPECT_TRUE(std::any_of(checked.cbegin(), checked.cend(),
                                [&](const QString& c) { return c.startsWith(must); }))
            << must << " was not reached\n"
            << checked.join('\n').toStdString();
    // The boxes of the stock documents, the master data and the front desk.
    EXPECT_GE(boxes, 30) << checked.join('\n').toStdString();
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString() << "\n\nchecked:\n"
                                  << checked.join('\n').toStdString();
}

TEST_P(OnDisplayTest, EveryMasterListClosesByItsButtonAndByEsc)
{
    struct TOpen {
        QString target;
        std::function<void()> press;
    };
    QList<TOpen> opens;
    for (const TqmMainCommand& c : TfmMain::CommandTable())
        if (c.Way == TqmCommandWay::L &&
            std::none_of(opens.cbegin(), opens.cend(),
                         [&](const TOpen& o) { return o.target == c.Target; }))
            opens.append({c.Target, [this, c] { pressCommand(c); }});
    for (const TfmSettingHome::TButton& b : TfmSettingHome::Buttons())
        if (b.Command.Way == TqmCommandWay::L &&
            std::none_of(opens.cbegin(), opens.cend(),
                         [&](const TOpen& o) { return o.target == b.Command.Target; }))
            opens.append({b.Command.Target, [this, name = b.Name] {
                              pressToolButton(QStringLiteral("设置"));
                              auto* hub = qobject_cast<TfmSettingHome*>(window("TfmSettingHome"));
                              ASSERT_TRUE(QTest::qWaitFor(
                                  [&] {
                                      hub = qobject_cast<TfmSettingHome*>(window("TfmSettingHome"));
                                      return hub && tabInFront() == hub;
                                  },
                                  kPatienceMs));
                              QTest::mouseClick(hub->Button(name), Qt::LeftButton);
                          }});
    ASSERT_GE(opens.size(), 4); // tables, suppliers, members, cook notes
    for (const TOpen& open : opens)
        for (const bool byEsc : {false, true}) {
            const std::string what =
                open.target.toStdString() + (byEsc ? " by Esc" : " by its button");
            bool shown = false;
            bool closed = false;
            WhenShown<TfmMasterList>(
                [&](TfmMasterList* list) {
                    shown = true;
                    QPointer<TfmMasterList> gone(list);
                    if (!QTest::qWaitFor([&] { return list->isActiveWindow(); }, kPatienceMs)) {
                        list->close();
                        return;
                    }
                    if (byEsc) {
                        QWidget* focus = QApplication::focusWidget();
                        QTest::keyClick(focus && list->isAncestorOf(focus) ? focus : list,
                                        Qt::Key_Escape);
                    } else {
                        EXPECT_EQ(list->btnClose->text(), QStringLiteral("关闭")) << what;
                        QTest::mouseClick(list->btnClose, Qt::LeftButton);
                    }
                    closed =
                        QTest::qWaitFor([&] { return !gone || !gone->isVisible(); }, kPatienceMs);
                    if (!closed && gone)
                        gone->close();
                },
                main);
            open.press();
            EXPECT_TRUE(shown) << what << ": " << state();
            EXPECT_TRUE(closed) << what;
        }
}

// With the stock hub, eight documents and a list open the tabs no longer
// fit the strip at their width: they narrow, the home screen's tab stays in
// sight and takes a click, and no two tabs read alike.
TEST_P(OnDisplayTest, TheHomeTabStaysInSightWithTheStockHubAndEightDocumentsOpen)
{
    pressToolButton(QStringLiteral("货品"));
    for (const char* document :
         {"采购入库", "采购退货", "领料出库", "退料入库", "仓库调拨", "仓库盘点", "存货调价"})
        pressMenuEntry(TqmFormMenu::hfmStock, QString::fromUtf8(document));
    pressMenuEntry(TqmFormMenu::hfmDining, QStringLiteral("消费清单"));
    PressMenuEntry(*main, TqmFormMenu::hfmSystem,
                   {QStringLiteral("操作日志"), QStringLiteral("消费单补打日志")}, kPatienceMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabs()->count() == 11; }, kPatienceMs)) << state();
    QCoreApplication::processEvents();
    QStringList shown;
    for (int i = 0; i < tabs()->count(); ++i) {
        EXPECT_TRUE(tabs()->rect().contains(tabs()->tabRect(i)))
            << "tab " << i << " \"" << tabs()->tabText(i).toStdString() << "\" at "
            << tabs()->tabRect(i).x() << ".." << tabs()->tabRect(i).right() << " of "
            << tabs()->width();
        shown << main->WindowsTab()->TabBar()->ShownText(i);
    }
    EXPECT_EQ(QSet<QString>(shown.cbegin(), shown.cend()).size(), shown.size())
        << shown.join(" | ").toStdString();
    QTest::mouseClick(tabs(), Qt::LeftButton, Qt::NoModifier, tabs()->tabRect(0).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return isInFront(home); }, kPatienceMs)) << state();
}

// The touch keyboard of the table opening ("顾客开台"), its size saved on a
// bigger screen: it stays on the screen, its close box in reach, and leaves
// the dialog's "开台", "开台并点菜" and "取消" uncovered, and the box being
// typed into as "下一项" and Tab step through them. Run on the cashier's
// screen and again on a 1024x768 one.
TEST_P(OnDisplayTest, TheKeyboardStaysOnTheScreenAndOffTheButtonsOfTheTableOpening)
{
    // The environment of the process was made in the folder of its first
    // test: its App.ini is written again where this is another.
    TqmAppEnv* env = TqmAppEnv::getAppEnv();
    const QFileInfo ini(env->IniFileName());
    // What is made here goes again: the file, or the highest folder made.
    QString made;
    if (!ini.exists()) {
        made = ini.filePath();
        while (!QFileInfo::exists(QFileInfo(made).path()))
            made = QFileInfo(made).path();
        QDir().mkpath(ini.path());
        QFile file(ini.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[AppSetting]\r\n");
    }
    const auto cleanUp = qScopeGuard([&] {
        if (made == ini.filePath())
            QFile::remove(made);
        else if (!made.isEmpty())
            QDir(made).removeRecursively();
    });
    env->AppSettingInfo.SetKeyboardSize(QSize(1600, 900));
    TDiningItem* a01 = home->Map()->GetItem(kTableA01);
    ASSERT_NE(a01, nullptr);
    ASSERT_TRUE(clickTable(a01));
    bool shown = false;
    QStringList faults;
    WhenShown<TfmDiningOpen>(
        [&](TfmDiningOpen* open) {
            shown = true;
            if (!QTest::qWaitFor(
                    [&] { return open->isEnabled() && open->windowHandle()->isExposed(); },
                    kPatienceMs)) {
                faults << "the dialog never took input";
                open->close();
                return;
            }
            // Its boxes stepped through by "下一项" and Tab: the box being
            // typed into ("顾客人数" among them) and "开台", "开台并点菜" and
            // "取消" stay free.
            faults << KeyboardStepFaults(open, open->KeyboardButton());
            if (TfmKeyboard* left = open->Keyboard())
                left->close();
            QTest::mouseClick(open->CancelButton(), Qt::LeftButton);
        },
        main);
    pressToolButton(QStringLiteral(" 开台 "));
    EXPECT_TRUE(shown) << state();
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// The front desk's windows on the screen: the order and the checkout fit it
// whole, without scrolling; the keyboard of the checkout, of its allowance
// and of the quick-service counter comes up beside the box it types into,
// leaving it and every button of the window free, the window whole on the
// screen. Run on the cashier's screen and again on a 1024x768 one.
TEST_P(OnDisplayTest, TheFrontDeskFitsTheScreenAndItsKeyboardsLeaveTheButtonsFree)
{
    QStringList faults;
    QStringList seen;
    const auto fitsWhole = [&](QWidget* w) {
        const QRect area = w->screen()->availableGeometry();
        if (!QTest::qWaitFor([&] { return area.contains(FrameRect(w)); }, 5000))
            faults << QStringLiteral("%1 stands at %2 in its frame")
                          .arg(QString::fromLatin1(w->metaObject()->className()),
                               rectText(FrameRect(w)));
        if (TqmScreenFit::IsScrolled(w))
            faults << QString::fromLatin1(w->metaObject()->className()) + " scrolls";
    };
    const auto keyboard = [&](QWidget* w, QAbstractButton* button) {
        faults << KeyboardStepFaults(w, button);
    };
    WhenShown<TfmDiningBill>(
        [&](TfmDiningBill* w) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return w->isEnabled(); }, kPatienceMs));
            fitsWhole(w);
            seen << QStringLiteral("checkout");
            keyboard(w, w->KeyboardButton());
            WhenShown<TfmDiningBillDiscount>(
                [&](TfmDiningBillDiscount* d) {
                    seen << QStringLiteral("allowance");
                    keyboard(d, d->KeyboardButton());
                    QTest::keyClick(d, Qt::Key_Escape);
                },
                w);
            QTest::mouseClick(w->DiscountButton(), Qt::LeftButton);
            QTest::keyClick(w, Qt::Key_Escape);
        },
        main);
    openAndOrder(kTableA01, [&](TfmDiningSpend* w) {
        fitsWhole(w);
        w->AddProduct(QStringLiteral("103"), false); // 宫保鸡丁
        QTest::mouseClick(w->CheckoutButton(), Qt::LeftButton);
    });
    if (HasFatalFailure())
        return;

    WhenShown<TfmDiningShortOrder>(
        [&](TfmDiningShortOrder* w) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return w->isEnabled(); }, kPatienceMs));
            seen << QStringLiteral("quick service");
            keyboard(w, w->FloatingKeyboardButton());
            QTest::keyClick(w, Qt::Key_Escape);
        },
        main);
    pressToolButton(QStringLiteral(" 快餐 "));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("checkout"), QStringLiteral("allowance"),
                                 QStringLiteral("quick service")}));
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// What is wrong with the keyboard a tap brought, as it stands: off the work
// area, over the box tapped (the box with the keys) or a button of the
// window, or the window pushed off the work area; empty when nothing is.
QStringList TappedKeyboardFaults(QWidget* window, TfmKeyboard* keyboard)
{
    QStringList faults;
    const QRect area = window->screen()->availableGeometry();
    const QRect k = keyboard->frameGeometry();
    if (!area.contains(k))
        faults << QStringLiteral("the keyboard at ") + rectText(k);
    if (!area.contains(FrameRect(window)))
        faults << QStringLiteral("the window at ") + rectText(FrameRect(window));
    QList<QWidget*> kept;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->window() == window)
            kept << b;
    if (QWidget* box = FocusedBox(window))
        kept << box;
    for (QWidget* w : std::as_const(kept)) {
        const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (k.intersects(r))
            faults << QStringLiteral("%1 at %2 under the keyboard at %3")
                          .arg(ControlName(w), rectText(r), rectText(k));
    }
    return faults;
}

// Every box of the window a cashier types into, tapped in turn: the touch
// keyboard comes up for each, beside it and off the window's buttons; its
// close box puts it away.
QStringList TapEveryBoxFaults(QWidget* window)
{
    QStringList faults;
    const QString name = QString::fromLatin1(window->metaObject()->className());
    const QList<QWidget*> boxes = TqmTapKeyboard::TypedBoxes(window);
    if (boxes.isEmpty())
        return {name + ": no box to type into"};
    for (QWidget* box : boxes) {
        const QString what = name + " " + ControlName(box);
        QWidget* target = box;
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(box))
            target = spin->findChild<QLineEdit*>();
        else if (auto* text = qobject_cast<QAbstractScrollArea*>(box))
            target = text->viewport();
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
        TfmKeyboard* keyboard = nullptr;
        if (!QTest::qWaitFor([&] { return (keyboard = ShownKeyboard(window)) != nullptr; },
                             kPatienceMs)) {
            faults << what + ": a tap brought no keyboard";
            continue;
        }
        QStringList covered;
        if (!QTest::qWaitFor(
                [&] { return (covered = TappedKeyboardFaults(window, keyboard)).isEmpty(); }, 5000))
            faults << what + ": " + covered.join(QStringLiteral("; "));
        QPointer<TfmKeyboard> open(keyboard);
        QTest::mouseClick(keyboard->BtnClose, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return !open || !open->isVisible(); }, kPatienceMs))
            faults << what + ": the keyboard's close box left it open";
    }
    return faults;
}

// The hand-over of a shift that took and gave back money by a dozen
// tenders of the longest names, and a new reservation: each fits the
// screen whole (its list of tenders scrolls, never its buttons), and a tap
// in any of its boxes brings the touch keyboard beside the box, off the
// window's buttons. Run on the cashier's screen and again on a 1024x768 one.
TEST_P(OnDisplayTest, TheFrontDesksHandOverAndReservationTakeATapInEveryBox)
{
    TqmAppEnv* env = TqmAppEnv::getAppEnv();
    env->AppSettingInfo.SetOpenTouchKeyboard(true);
    TqmSession* session = TqmSession::GetSession();
    for (int i = 0; i < 12; ++i) {
        const QString id = QStringLiteral("LONG%1").arg(i);
        const TqmParameters p = TqmParameters()
                                    .Add("ID", id)
                                    .Add("N", QString::number(i) + kNameFill.repeated(49))
                                    .Add("S", env->WorkShiftID)
                                    .Add("Site", env->LocalPosSiteID)
                                    .Add("At", TqmClock::Now());
        session->Execute("INSERT INTO PayMethod (PayMethodID, Code, Name) VALUES (:ID, :ID, :N)",
                         p);
        session->Execute(
            "INSERT INTO DiningBill (BillID, DocNo, DocDate, EntryTypeID, StatusID, ShiftID,"
            " PosSiteID, PayableAmount, PayAmount, ReturnAmount) VALUES (:ID, :ID, :At,"
            " 'DINING_BILL', 'CHECKOUT_STATUS', :S, :Site, 100, 90, 10)",
            p);
        session->Execute("INSERT INTO DiningBillPayLine (BillPayLineID, BillID, PayMethodID,"
                         " Amount) VALUES (:ID, :ID, :ID, 100)",
                         p);
        session->Execute("INSERT INTO DiningBillRefund (RefundID, BillID, BillLineID, DocDate,"
                         " ShiftID, PosSiteID, PayMethodID, Amount) VALUES (:ID, :ID, :ID, :At,"
                         " :S, :Site, :ID, 10)",
                         p);
    }
    QStringList faults;
    QStringList seen;
    // The window shown and taking input; said when it never does.
    const auto takesInput = [&](QWidget* w, const QString& name) {
        seen << name;
        if (QTest::qWaitFor([&] { return w->isEnabled() && w->windowHandle()->isExposed(); },
                            kPatienceMs))
            return true;
        faults << "the " + name + " never took input";
        w->close();
        return false;
    };
    WhenShown<TfmWorkShift>(
        [&](TfmWorkShift* w) {
            if (!takesInput(w, QStringLiteral("hand-over")))
                return;
            const QRect area = w->screen()->availableGeometry();
            if (!QTest::qWaitFor([&] { return area.contains(FrameRect(w)); }, 5000))
                faults << "the hand-over stands at " + rectText(FrameRect(w));
            if (TqmScreenFit::IsScrolled(w))
                faults << "the hand-over scrolls";
            faults << OutOfSight(w);
            if (w->IncomeGrid()->rowCount() < 24)
                faults << QStringLiteral("the hand-over lists %1 tenders")
                              .arg(w->IncomeGrid()->rowCount());
            SaveScreenPicture(w, QStringLiteral("tenders"));
            faults << TapEveryBoxFaults(w);
            w->close();
        },
        main);
    const QStringList handOver{QStringLiteral("Page=HANDOVER")};
    TqmEntityForm::NewEntity(QStringLiteral("TfmWorkShift"), &handOver);
    WhenShown<TfmDiningReserve>(
        [&](TfmDiningReserve* w) {
            if (!takesInput(w, QStringLiteral("reservation")))
                return;
            faults << TapEveryBoxFaults(w);
            w->DataChangeMonitor()->SetChanged(false);
            w->close();
        },
        main);
    TqmEntityForm::NewEntity(QStringLiteral("TfmDiningReserve"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("hand-over"), QStringLiteral("reservation")}));
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// The print program's window ("打印任务"), opened from "打印服务后台运行状态":
// another program's window, it names the main window as its owner, so the
// window manager keeps it over the main window as a dialog of the program.
TEST_P(OnDisplayTest, ThePrintProgramsWindowStandsOverTheMainWindow)
{
    TPrintProgramRun print;
    print.Start();
    if (HasFatalFailure())
        return;
    const auto run = [](const QString& program, const QStringList& arguments) {
        QProcess p;
        p.start(program, arguments);
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    // The owner each shown window of the print program names.
    const auto owners = [&] {
        QStringList named;
        static const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) .*\"DvPrint\"\\)"),
                                             QRegularExpression::MultilineOption);
        static const QRegularExpression owner(QStringLiteral("window id # (0x[0-9a-f]+)"));
        for (auto it = line.globalMatch(run(QStringLiteral("xwininfo"),
                                            {QStringLiteral("-root"), QStringLiteral("-tree")}));
             it.hasNext();) {
            const QString id = it.next().captured(1);
            if (!run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id})
                     .contains(QStringLiteral("IsViewable")))
                continue;
            const QRegularExpressionMatch m =
                owner.match(run(QStringLiteral("xprop"),
                                {QStringLiteral("-id"), id, QStringLiteral("WM_TRANSIENT_FOR")}));
            named << (m.hasMatch() ? m.captured(1) : QStringLiteral("none"));
        }
        return named;
    };
    PressMenuEntry(*main, TqmFormMenu::hfmSystem, QStringLiteral("打印服务后台运行状态"),
                   kPatienceMs);
    const QString mainWindow = QStringLiteral("0x%1").arg(quint64(main->winId()), 0, 16);
    QStringList seen;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return (seen = owners()).contains(mainWindow); }, kPatienceMs))
        << "the main window " << mainWindow.toStdString() << ", the print program's owners "
        << seen.join(' ').toStdString();
    print.Stop();
}

// An issue saved with "保存" on a slow book, and again with "确定(&S)"
// (Alt+S, which also closes it), says "保存成功..." where the cashier looks:
// the main window's tip comes up over the document, on the screen, once the
// window's thread is free to show it, for its whole time.
TEST_P(OnDisplayTest, AStockDocumentSavedSaysSoOverItsWindow)
{
    pressMenuEntry(TqmFormMenu::hfmStock, QStringLiteral("领料出库"));
    TfmStockTake* take = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            take = qobject_cast<TfmStockTake*>(tabInFront());
            return take && take->isActiveWindow() && QApplication::focusWidget();
        },
        kPatienceMs))
        << state();
    // The keys go where the keyboard is; Chinese comes from the input method.
    const auto typeKeys = [](const QString& text) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        if (text.at(0).unicode() < 128) {
            QTest::keyClicks(target, text);
        } else {
            QInputMethodEvent compose(text, {});
            QCoreApplication::sendEvent(target, &compose);
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QCoreApplication::sendEvent(target, &commit);
        }
        QCoreApplication::processEvents();
    };
    const auto pressEnter = [] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    QTableWidget* grid = take->cxGrid;
    const auto tapCell = [grid](int column) {
        const QModelIndex index = grid->model()->index(0, column);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
        QCoreApplication::processEvents();
    };
    take->qmLookupStock->LineEdit()->setFocus();
    typeKeys(QStringLiteral("01"));
    pressEnter();
    tapCell(TfmStockGoodsDocForm::cProduct);
    // The book's names are at their longest here, and a look-up takes only a
    // whole name.
    const QString pork = VarToString(TqmSession::GetSession()->ExecQueryScale(
        QStringLiteral("SELECT MIN(Name) FROM Product WHERE Name LIKE '猪肉%'")));
    typeKeys(pork);
    pressEnter();
    ASSERT_TRUE(
        grid->item(0, TfmStockGoodsDocForm::cProduct)->text().startsWith(QStringLiteral("猪肉")))
        << grid->item(0, TfmStockGoodsDocForm::cProduct)->text().toStdString();
    tapCell(TfmStockGoodsDocForm::cQuantity);
    typeKeys(QStringLiteral("2"));
    pressEnter();

    TfmToast* toast = main->Toast();
    const auto tipShown = [&] {
        return QTest::qWaitFor(
            [&] {
                return toast->isVisible() && toast->Text() == QStringLiteral("保存成功...") &&
                       toast->windowHandle() && toast->windowHandle()->isExposed() &&
                       main->screen()->geometry().contains(toast->geometry());
            },
            kPatienceMs);
    };
    // A slow book: the save's work goes on after its tip until the tip's
    // time would have run out, and the window's thread is back only then.
    const QMetaObject::Connection slowBook =
        QObject::connect(take->btnSave, &QPushButton::clicked, take, [toast] {
            while (toast->HideTimer().isActive() && toast->HideTimer().remainingTime() > 0)
                QThread::yieldCurrentThread();
        });
    QTest::mouseClick(take->btnSave, Qt::LeftButton);
    QObject::disconnect(slowBook);
    ASSERT_FALSE(take->EntityID().isEmpty()) << state();
    EXPECT_TRUE(tipShown()) << state() << " tip \"" << toast->Text().toStdString() << "\"";
    // Its time counts from here.
    EXPECT_TRUE(toast->HideTimer().isActive());
    // Over the document on the screen: what the display shows beside the
    // tip's text is the tip's dark ground.
    const QPoint ground = toast->geometry().topLeft() + QPoint(6, toast->height() / 2);
    const QImage seen = main->screen()->grabWindow(0, ground.x(), ground.y(), 1, 1).toImage();
    EXPECT_EQ(seen.pixelColor(0, 0), QColor(27, 27, 27)) << state();

    toast->hide();
    tapCell(TfmStockGoodsDocForm::cQuantity);
    typeKeys(QStringLiteral("3"));
    pressEnter();
    QPointer<TfmStockTake> open(take);
    QTest::keyClick(take, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, kPatienceMs))
        << state();
    EXPECT_TRUE(tipShown()) << state() << " tip \"" << toast->Text().toStdString() << "\"";
}

// What the print program tells the cashier is long (the ticket, its printer
// and the reason): its tip wraps, and stands whole on the screen and within
// the main window, its text read from one end to the other.
TEST_P(OnDisplayTest, APrintProgramsTipStandsWholeOnTheScreen)
{
    const QString text = QStringLiteral(
        "打印程序未能打印后厨总单[后厨单XF20260310000123]（打印机：厨房打印机），已留在打印队列中"
        "稍后重试：厨房打印机不接受打印作业（纸卷用完），请检查打印机，并在打印服务(CUPS)中让它"
        "重新接受作业！");
    ASSERT_EQ(CallAside([&] {
                  return TqmLocalChannel::Send(DorvelMainWindowName, WM_PRINTFAILED, text.toUtf8(),
                                               5000);
              }),
              std::optional<qint32>(1))
        << state();
    TfmToast* toast = main->Toast();
    const QRect screen = main->screen()->availableGeometry();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return toast->isVisible() && toast->Text() == text && toast->windowHandle() &&
                   toast->windowHandle()->isExposed();
        },
        kPatienceMs))
        << state();
    EXPECT_TRUE(screen.contains(toast->geometry()))
        << toast->geometry().x() << "+" << toast->geometry().width() << " on " << screen.width();
    EXPECT_LE(toast->width(), main->width());
    const auto* label = toast->findChild<QLabel*>(QStringLiteral("lblTip"));
    ASSERT_NE(label, nullptr);
    EXPECT_LE(label->fontMetrics()
                  .boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap, text)
                  .height(),
              label->height());
    // Both ends of the tip are on the display: its dark ground.
    for (const QPoint edge : {toast->geometry().topLeft() + QPoint(4, toast->height() / 2),
                              toast->geometry().topRight() + QPoint(-4, toast->height() / 2)}) {
        const QImage seen = main->screen()->grabWindow(0, edge.x(), edge.y(), 1, 1).toImage();
        EXPECT_EQ(seen.pixelColor(0, 0), QColor(27, 27, 27)) << edge.x() << "," << edge.y();
    }
    toast->hide();
}

// The outcome of a book task that ended while another program's window was
// in front (a restore's "恢复帐套成功") stands over the window it belongs to,
// not in a corner of the screen.
TEST_P(OnDisplayTest, AMessageStandsOverItsOwnerWhileAnotherProgramIsInFront)
{
    QDialog owner(main);
    owner.setWindowTitle(QStringLiteral("恢复帐套"));
    owner.resize(560, 252);
    owner.setModal(true);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    QProcess other;
    other.start("xmessage", {"-geometry", "+0+0", "another program"});
    ASSERT_TRUE(other.waitForStarted());
    const auto otherEnds = qScopeGuard([&] {
        other.terminate();
        other.waitForFinished();
    });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QApplication::activeWindow() == nullptr; }, kPatienceMs))
        << state();
    // The boxes come on the screen.
    TqmWindows::GetWindows().SetShowMessageHook({});
    const auto hookBack = qScopeGuard([this] {
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { harness->messages.append(text); });
    });
    const auto frameOf = [](const QWidget* w) {
        return w->geometry().marginsAdded(w->windowHandle()->frameMargins());
    };
    // The window manager's passing corner comes now and then: a few rounds.
    constexpr int kRounds = 30;
    QStringList misplaced;
    int shown = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !box->windowHandle() ||
            !box->windowHandle()->isExposed() || box->windowHandle()->frameMargins().isNull())
            return;
        watch.stop();
        ++shown;
        // Where the window manager leaves it.
        if (!QTest::qWaitFor([&] { return frameOf(&owner).contains(frameOf(box).center()); }, 5000))
            misplaced << QStringLiteral("(%1,%2) over (%3,%4 %5x%6)")
                             .arg(frameOf(box).x())
                             .arg(frameOf(box).y())
                             .arg(frameOf(&owner).x())
                             .arg(frameOf(&owner).y())
                             .arg(frameOf(&owner).width())
                             .arg(frameOf(&owner).height());
        box->accept();
    });
    for (int i = 0; i < kRounds; ++i) {
        TqmDbBookTask::Run(&owner, QStringLiteral("正在恢复帐套..."),
                           [](const TqmProgress& progress) {
                               for (int percent = 0; percent <= 100; percent += 10)
                                   progress(percent, QStringLiteral("正在恢复帐套..."));
                           });
        watch.start(20);
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("恢复帐套成功"), &owner);
    }
    EXPECT_EQ(shown, kRounds);
    EXPECT_TRUE(misplaced.isEmpty()) << misplaced.join(' ').toStdString();
}

QM_INSTANTIATE_BOOK_TESTS(OnDisplayTest);
