#pragma once
// TfmKeyboard: the floating keyboard of the touch windows (open table, line
// edit, checkout, quick service, ...). It floats above every window, never
// takes the focus from the window being typed into, can be dragged by its
// caption and resized at its edges, fits itself to the screen on request and
// remembers a size the user gave it from one run of the program to the next
// (App.ini [AppSetting] KeyboardSizeX, KeyboardSizeY).
//
// A window makes the keyboard as its own child window, may change key
// captions ("_VKRETURN_NUM" to "保存"), registers its edits with Keyboard,
// connects Keyboard's OnCustomButtonClick and calls ShowKeyBoard(this,
// tbppBottom); pressing its keyboard button again closes the keyboard.
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QWidget>
#include <functional>

class QScreen;
class TGraphicButton;
class TqmAppEnv;
class TqmTouchKeyboard2;

enum class TKeyboardPopupPosition { tbppTop = 0, tbppBottom = 1 };

// The keyboard's automatic size on a screen of physicalMm millimetres and
// pixels pixels: about 300 by 90 mm, between half and four fifths of the
// screen's width and between a fifth and 45 % of its height. A screen that
// does not know its physical size (0 by 0 mm, as virtual and some remote
// displays report) gets defaultSize, kept inside the screen.
QSize KeyboardAutoSize(QSizeF physicalMm, QSize pixels, QSize defaultSize);

class TfmKeyboard : public QWidget {
    Q_OBJECT
public:
    // owner: the window that makes the keyboard (it goes with it); env: whose
    // App.ini keeps the size.
    explicit TfmKeyboard(QWidget* owner, TqmAppEnv& env);
    explicit TfmKeyboard(QWidget* owner = nullptr);
    ~TfmKeyboard() override;

    // Remembers the window typed into, shows the keyboard without taking the
    // focus, gives the focus back to that window and places the keyboard: at
    // the bottom of the work area, or at its top. At the bottom it leaves the
    // window's buttons and the box being typed into free (and, where it can,
    // every box and keypad of the window, else the boxes its "下一项" goes
    // to), and makes way again whenever the keys go to a box under it. The
    // window stays where it stands unless the keyboard finds no such place
    // beside it there: then the window goes to the top of the work area,
    // and back where it stood when the keyboard closes. A tab of the main
    // window (or a window that fills the screen) is never moved: the
    // keyboard stands over it, keeping as much of it free as it can and the
    // box typed into always, and goes when the keys go to another tab.
    //
    // While a modal window that the keyboard cannot type into is up (a
    // message, a question, another window's dialog), the keyboard steps
    // aside, so that nothing stands over it and a tap answers it; it comes
    // back, the focus given back to the window typed into, once that window
    // takes input again.
    void ShowKeyBoard(QWidget* focusForm, TKeyboardPopupPosition position);
    // The automatic size, centred where the keyboard was and kept on the
    // work area ("适应屏幕大小").
    void FitToScreen();
    // The size a keyboard takes when it is made: the saved size, else the
    // automatic one.
    QSize StartSize() const;
    // The automatic size on this keyboard's screen; clears the saved size.
    QSize AutoSize();

    // The design size of the keyboard, for screens of unknown size.
    static QSize DefaultSize();

    // What a touch window's keyboard button does: opens the floating keyboard
    // at the bottom of the screen, its enter key ("_VKRETURN_NUM") captioned
    // enterCaption and running onEnter (an empty caption: the key types
    // Enter), typing into edits; pressed again, it closes the keyboard. keyboard is the window's
    // pointer to it, cleared when the keyboard closes, after which onClosed runs.
    static void Toggle(QWidget* owner, QPointer<TfmKeyboard>& keyboard, const QString& enterCaption,
                       const QList<QWidget*>& edits, std::function<void()> onEnter,
                       std::function<void()> onClosed = {});
    // Closes the keyboard a closing window opened, if it is open.
    static void CloseWith(QPointer<TfmKeyboard>& keyboard);

    bool SaveSize() const { return FSaveSize; }
    // Out of the way for the time being (ShowKeyBoard), to come back.
    bool IsAside() const { return m_aside; }
    QWidget* FocusForm() const { return FFocusForm; }

    TqmTouchKeyboard2* Keyboard = nullptr;
    QWidget* PanelCaption = nullptr;
    TGraphicButton* BtnClose = nullptr;
    TGraphicButton* BtnFit = nullptr;

    // The outer band of the window that resizes it.
    static constexpr int kSizingBorder = 10;
    // Which edges a point of the window lies on, tested in this order: the
    // bottom-right corner, left, right, top, bottom; none inside.
    Qt::Edges SizingEdgesAt(QPoint pos) const;

signals:
    // The keyboard closed (and is going away).
    void OnClose();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Places the keyboard for the window it types into (ShowKeyBoard).
    void place();
    // The keys went to another control.
    void focusMoved(QWidget* now);
    // The window typed into was moved or resized.
    void windowMoved();
    QScreen* currentScreen() const;
    QRect workArea() const;
    void giveFocusBack();
    void applicationStateChanged(Qt::ApplicationState state);

    TqmAppEnv& m_env;
    QPointer<QWidget> FFocusForm;
    TKeyboardPopupPosition m_position = TKeyboardPopupPosition::tbppBottom;
    bool FSaveSize = false;
    // Out of the way, not put away by the user: while another program is
    // used, or while a modal window it cannot type into is up.
    void stepAside();
    void comeBack();

    // The program lost the activation.
    bool m_hiddenWithProgram = false;
    // A modal window it cannot type into is up.
    bool m_blocked = false;
    // Hidden by stepAside, to come back.
    bool m_aside = false;
    bool m_shown = false;
    // The size the keyboard was made or given (by its user, or fitted to
    // the screen); a place may lower it for the time it stands there.
    QSize m_given;
    bool m_placing = false;
    // Where the window typed into stood before the keyboard moved it up.
    QPoint m_windowWas;
    bool m_windowMoved = false;
};
