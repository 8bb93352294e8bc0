#pragma once
// A tap in a box a cashier types into opens the touch keyboard beside it, in
// every window of the program, the way the window offers one: nothing more
// where a keypad of the window already types into the box or its floating
// keyboard stands; else the window's own keyboard button ("键盘", "触摸键盘")
// is pressed, so its keyboard comes with its own keys; else the floating
// keyboard opens for the window, typing into its boxes. It leaves the box
// and the window's buttons free (TfmKeyboard).
//
// In a tab of the main window the tab is the window: its keyboard stands
// over the tab, which fills the screen and stays where it is, clear of the
// box. Not while the station keeps its touch keyboard put away ([AppSetting]
// IsOpenTouchKeyboard: the login's and quick service's keyboards are put
// away on a station typed on by a real keyboard).
#include <QList>
#include <QObject>
#include <QPointer>

class QAbstractButton;
class QWidget;

class TqmTapKeyboard : public QObject {
    Q_OBJECT
public:
    // Watches every tap of the application from now on; once is enough.
    static void Install();

    // Whether a finger types into the control: a line edit, spin, date or
    // time box, editable combo box or text box that is not read-only.
    static bool IsTypedBox(const QWidget* w);
    // The typed box a control is part of (a spin box for its line edit), or
    // null.
    static QWidget* TypedBoxOf(QWidget* w);
    // The typed boxes the window (or tab) shows, in the order Tab goes
    // through them: the boxes its floating keyboard's "下一项" steps through.
    static QList<QWidget*> TypedBoxes(QWidget* window);
    // What a box is typed in as a window: its tab where it lies in a tab of
    // the main window, else its window.
    static QWidget* FormOf(QWidget* box);
    // Whether the button is a window's touch keyboard button.
    static bool IsKeyboardButton(const QAbstractButton* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TqmTapKeyboard(QObject* parent);
    // The tap was let go on tapped; the keys went where it put them.
    void tapped(QWidget* tapped);

    QPointer<QWidget> m_pressed;
    QPoint m_pressAt;
};
