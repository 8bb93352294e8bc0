#pragma once
// TqmTouchKeyboard2: the on-screen keyboard beside the entry fields of the
// cashier windows (number pads, the letter keyboard for dish search, the login
// keyboard). It builds one button per key of a layout, scales the buttons to
// its own size, paints them in the layout's colours and turns finger and mouse
// presses into key events for the widget that has the focus. The keyboard
// never takes the focus itself, so the entry field keeps its cursor.
#include "qmTouchKeyboardTypes.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class TqmCustomTouchKeyboard2;

// The layouts built into the library, looked up by their KeyboardType. They
// are read once, on first use.
class TKeyboardLayouts {
public:
    // Reads the layout resource of that name and adds it. A resource that does
    // not exist raises TqmException: the library is built without it.
    static void LoadLayout(const QString& resName);
    // The seven shipped layouts, in their order.
    static void LoadLayouts();
    // The first layout of that KeyboardType (exact text), nothing when none.
    static TVirtualKeyLayout* Find(const QString& name);
    static int GetCount();
    // One entry per layout, its KeyboardType, left empty when an earlier entry
    // already holds that type.
    static QStringList GetLayoutNames();

private:
    static TVirtualKeyLayouts& layouts();
};

enum class TDrawState { dsNormal, dsPressed, dsDisabled };
enum class TDrawingStyle { dsNormal, dsGradient };

// One key on the keyboard.
class TCustomKeyboardButton {
public:
    TCustomKeyboardButton(const TVirtualKey& key, TqmCustomTouchKeyboard2* parent);
    virtual ~TCustomKeyboardButton() = default;

    TVirtualKey Key;
    QString Caption;
    QString SmallCaption;
    quint8 KeyImage = kiText;
    TDrawState State = TDrawState::dsNormal;
    bool Modifier = false; // the key's ModifierName is not empty
    bool Down = false;     // an engaged modifier
    int ID = -1;           // the pointer holding the key: 0 the mouse, a touch point above
    int Left = 0;
    int Top = 0;
    int Width = 45;
    int Height = 45;
    int TopMargin = 0;
    int BottomMargin = 0;
    TButtonStyle ButtonStyle;
    TqmCustomTouchKeyboard2* Parent;

    QRect BoundsRect() const { return QRect(Left, Top, Width, Height); }
    void SetBoundsRect(const QRect& r);
    // The key face: the bounds less the key's and the row's margins.
    QRect ClientRect() const;
    bool IsToggle() const { return Key.Flags.testFlag(TVirtualKeyFlag::kfToggle); }
    bool IsCustom() const { return Key.Flags.testFlag(TVirtualKeyFlag::kfCustom); }
    // Values beyond dsDisabled are ignored.
    void SetState(TDrawState state);

    virtual void Paint(QPainter& painter) const;
};

// The button keyboards create unless told otherwise.
class TKeyboardButton : public TCustomKeyboardButton {
public:
    using TCustomKeyboardButton::TCustomKeyboardButton;
};

using TButtonList = QList<TCustomKeyboardButton*>;

struct TKeyCaption {
    QString Name; // a key's KeyID
    QString Value;
};

// Captions a window gives its custom keys ("_VKRETURN" to "结账").
class TKeyCaptions {
public:
    static TKeyCaption KeyCaption(const QString& name, const QString& value)
    {
        return TKeyCaption{name, value};
    }
    void Add(const QString& name, const QString& value) { m_items.append({name, value}); }
    void SetCaption(const QString& name, const QString& value);
    QString GetCaption(const QString& name) const;
    bool HasCaption(const QString& name) const { return indexOf(name) >= 0; }
    void Delete(const QString& name);
    void Clear() { m_items.clear(); }
    int Count() const { return static_cast<int>(m_items.size()); }
    const TKeyCaption& Items(int index) const { return m_items.at(index); }

private:
    int indexOf(const QString& name) const;
    QList<TKeyCaption> m_items;
};

class TqmCustomTouchKeyboard2 : public QWidget {
    Q_OBJECT
public:
    using TButtonFactory = std::function<std::unique_ptr<TCustomKeyboardButton>(
        const TVirtualKey& key, TqmCustomTouchKeyboard2* parent)>;

    explicit TqmCustomTouchKeyboard2(QWidget* parent = nullptr);
    ~TqmCustomTouchKeyboard2() override;

    QString Layout() const { return m_layoutName; }
    // A new name builds the keyboard anew; the name it has does nothing.
    void SetLayout(const QString& name);
    const TVirtualKeyLayout* CurrentLayout() const { return m_layout; }

    int ButtonCount() const { return static_cast<int>(m_buttons.size()); }
    TCustomKeyboardButton* Button(int index) const { return m_buttons.at(size_t(index)).get(); }
    // The first button of that KeyID, nothing when none.
    TCustomKeyboardButton* FindButton(const QString& keyID) const;
    // The first button whose bounds hold p.
    TCustomKeyboardButton* ButtonAt(QPoint p) const;
    // Counts how often the keyboard was built, so a window can tell a rebuild.
    int BuildCount() const { return m_buildCount; }

    void SetDefaultButtonClass(TButtonFactory factory);
    // Windows set captions of their custom keys here, then call Redraw.
    TKeyCaptions& CaptionOverrides() { return m_captionOverrides; }
    // Captions follow the engaged modifiers and overrides; then repaints.
    void Redraw();

    QColor Color() const { return m_color; }
    void SetColor(const QColor& color);
    TDrawingStyle DrawingStyle() const { return m_drawingStyle; }
    void SetDrawingStyle(TDrawingStyle style);
    QColor GradientStart() const { return m_gradientStart; }
    void SetGradientStart(const QColor& color);
    QColor GradientEnd() const { return m_gradientEnd; }
    void SetGradientEnd(const QColor& color);

    int RepeatDelay() const { return m_repeatDelay; }
    void SetRepeatDelay(int ms) { m_repeatDelay = ms; }
    int RepeatRate() const { return m_repeatRate; }
    void SetRepeatRate(int ms) { m_repeatRate = ms; }

    // The entry fields of the window that the keyboard serves: a key pressed
    // while none of them has the focus first focuses the first enabled one;
    // "下一项" moves among them.
    void SetInputTextEdits(const QList<QWidget*>& edits);
    QList<QWidget*> InputTextEdits() const;
    // A served edit with this property set to true keeps its text unselected
    // when the keyboard gives it the focus.
    static constexpr const char* NoSelectAllProperty = "touchKeyboardKeepsSelection";

    // Caps Lock as this keyboard keeps it: letters go upper case while it is
    // on. It outlives a change of layout, as the PC's own Caps Lock does.
    bool CapsLock() const { return m_capsLock; }
    void SetCapsLock(bool on);
    // Whether the input switch stands on Chinese ("中") or not ("中/En").
    bool ChineseInput() const { return m_chineseInput; }

    const TButtonList& PressedKeys() const { return m_pressed; }
    const TButtonList& EngagedModifiers() const { return m_engaged; }
    bool IsRepeating() const { return m_repeatTimer.isActive(); }

    // The form a key takes under the engaged modifiers.
    TKey GetModifiedKey(const TVirtualKey& key) const;
    TModifierState GetShiftState(const TVirtualKey& key) const;

    // Sends a key to the widget that has the focus, as a key event. Keys that
    // stand for no PC key are not sent.
    void SendKey(TKeyData key, TKeyState state, bool autoRepeat = false);
    void SendKeys(const QList<TKeyData>& keys, TKeyState state);
    void ToggleIme();
    // Lets go of every held key and one-shot modifier; Caps Lock stays.
    void ClearState();

    // The amount of an amount key ("_NUM_50" gives 50), 0 for other keys.
    static int KeyAmount(const TCustomKeyboardButton& button);
    // Adds an amount to a number editor (spin boxes, a line edit holding a
    // number); false when the editor holds no number.
    static bool AddKeyAmount(QWidget* editor, int amount);

signals:
    // A key with kfCustom was released over itself, after the keyboard's own
    // handling. Windows read the button's Key.KeyID.
    void OnCustomButtonClick(TCustomKeyboardButton* button);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void createKeyboard();
    void scaleButtons();
    void updateCaptions();
    void repaintButton(const TCustomKeyboardButton* button);

    void pointerDown(QPoint p, int id);
    void pointerMove(QPoint p, int id);
    void pointerUp(QPoint p, int id);
    void lostPointer();
    void keyClick(TCustomKeyboardButton* button);
    void toggleEngaged(TCustomKeyboardButton* button);
    void toggleKeys(TCustomKeyboardButton* button, TKeyState state, bool atOnce);
    void applyChanges();
    void repeatTick();
    void releaseModifierKey(TCustomKeyboardButton* button);
    void releaseHeldModifiers();
    bool isSuppressedCustom(const TCustomKeyboardButton* button) const;

    QWidget* focusedServedEdit() const;
    // Whether the focus is in a box or grid outside the served boxes, in
    // their window, that the user types into and that keeps the keys.
    bool typedOutsideServedEdits() const;
    void focusServedEditIfNone();
    void focusNextServedEdit();

    QString m_layoutName = QStringLiteral("Standard");
    TVirtualKeyLayout* m_layout = nullptr;
    std::vector<std::unique_ptr<TCustomKeyboardButton>> m_buttons;
    TButtonFactory m_buttonFactory;
    TKeyCaptions m_captionOverrides;
    QColor m_color{240, 240, 240};
    TDrawingStyle m_drawingStyle = TDrawingStyle::dsNormal;
    QColor m_gradientStart{128, 128, 128};
    QColor m_gradientEnd{192, 192, 192};
    int m_repeatDelay = 500;
    int m_repeatRate = 50;
    QList<QPointer<QWidget>> m_inputTextEdits;
    bool m_capsLock = false;
    bool m_chineseInput = false;
    int m_buildCount = 0;
    // While a released key is handled, windows may switch the layout; the
    // buttons (and the one handed to OnCustomButtonClick) stay until it ends.
    bool m_inKeyRelease = false;
    bool m_rebuildPending = false;

    TButtonList m_pressed;
    TButtonList m_engaged;
    struct TChangeState {
        TCustomKeyboardButton* Button;
        TDrawState State;
    };
    QList<TChangeState> m_changes;
    QTimer m_changeTimer;
    QTimer m_repeatTimer;
};

// The keyboard the windows place.
class TqmTouchKeyboard2 : public TqmCustomTouchKeyboard2 {
    Q_OBJECT
public:
    using TqmCustomTouchKeyboard2::TqmCustomTouchKeyboard2;
};
