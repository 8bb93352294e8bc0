/*
 * Draws an on-screen keyboard from named layouts and turns mouse and touch presses into Qt key
 * events for the focused widget. TKeyboardLayouts loads the layouts from resources; createKeyboard
 * makes one button per key, and scaleButtons fits them to the widget. The pointer handlers meet in
 * pointerDown, pointerMove and pointerUp. An ordinary key is typed on release through keyClick and
 * SendKey, while the repeat timer types it when held. m_pressed, m_engaged and m_changes hold
 * plain pointers into m_buttons, so they must be emptied before the buttons are rebuilt.
 */
#include "qmTouchKeyboard.h"

#include "qmCurrency.h"
#include "qmException.h"
#include "qmSysFunc.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QTouchEvent>
#include <algorithm>

// ---------------------------------------------------------------------------
// The registry of layouts

TVirtualKeyLayouts& TKeyboardLayouts::layouts()
{
    // Loaded on first use. LoadLayout calls back into this function to store its result, so the
    // flag has to be set before LoadLayouts runs; set afterwards, the calls would recurse without
    // end.
    static TVirtualKeyLayouts registry;
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        LoadLayouts();
    }
    return registry;
}

// Appends one layout to the registry without looking for a layout of the same name. Find returns
// the first match, so the order in LoadLayouts decides which of two equally named layouts is used.
// A missing resource throws, and nothing is added for it.
void TKeyboardLayouts::LoadLayout(const QString& resName)
{
    const auto stream = LoadResourceStream(QStringLiteral("qmComponent"), resName);
    if (!stream)
        throw TqmException(QStringLiteral("找不到资源\"%1\"").arg(resName));
    auto layout = std::make_unique<TVirtualKeyLayout>();
    layout->LoadFromJsonStream(*stream);
    layouts().push_back(std::move(layout));
}

void TKeyboardLayouts::LoadLayouts()
{
    for (const char* name :
         {"KEYLAYOUT_STANDARD", "KEYLAYOUT_LOGIN", "KEYLAYOUT_NUMINT", "KEYLAYOUT_NUMBER",
          "KEYLAYOUT_NUMBER1", "KEYLAYOUT_STANDARD_CHAR", "KEYLAYOUT_STANDARD_NUM"})
        LoadLayout(QString::fromLatin1(name));
}

// The pointer stays owned by the registry. The match is exact, including letter case, and an
// unknown name gives null, which createKeyboard turns into a keyboard without keys.
TVirtualKeyLayout* TKeyboardLayouts::Find(const QString& name)
{
    for (const auto& layout : layouts())
        if (layout->KeyboardType == name)
            return layout.get();
    return nullptr;
}

int TKeyboardLayouts::GetCount()
{
    return static_cast<int>(layouts().size());
}

// The list keeps one entry per layout, so an index here is also the index in the registry. A
// repeated name becomes an empty string instead of being dropped: layouts A, B, A give "A", "B",
// "".
QStringList TKeyboardLayouts::GetLayoutNames()
{
    QStringList names;
    for (const auto& layout : layouts())
        names.append(names.contains(layout->KeyboardType) ? QString() : layout->KeyboardType);
    return names;
}

// ---------------------------------------------------------------------------
// Keys as key events

namespace {

// The Qt key and the texts (plain, shifted) of a PC virtual key.
struct TQtKey {
    qint16 Vk;
    int Key;
    const char* Text;
    const char* ShiftText;
};

// Letters are left out because SendKey works out their key code and text itself. Any other virtual
// key missing here is dropped by SendKey, so a new key in a layout needs a row in this table
// before it can type.
constexpr TQtKey kQtKeys[] = {
    {8, Qt::Key_Backspace, "", ""},   {9, Qt::Key_Tab, "\t", ""},
    {13, Qt::Key_Return, "\r", "\r"}, {16, Qt::Key_Shift, "", ""},
    {17, Qt::Key_Control, "", ""},    {18, Qt::Key_Alt, "", ""},
    {20, Qt::Key_CapsLock, "", ""},   {27, Qt::Key_Escape, "", ""},
    {32, Qt::Key_Space, " ", " "},    {35, Qt::Key_End, "", ""},
    {36, Qt::Key_Home, "", ""},       {37, Qt::Key_Left, "", ""},
    {38, Qt::Key_Up, "", ""},         {39, Qt::Key_Right, "", ""},
    {40, Qt::Key_Down, "", ""},       {46, Qt::Key_Delete, "", ""},
    {'0', Qt::Key_0, "0", ")"},       {'1', Qt::Key_1, "1", "!"},
    {'2', Qt::Key_2, "2", "@"},       {'3', Qt::Key_3, "3", "#"},
    {'4', Qt::Key_4, "4", "$"},       {'5', Qt::Key_5, "5", "%"},
    {'6', Qt::Key_6, "6", "^"},       {'7', Qt::Key_7, "7", "&"},
    {'8', Qt::Key_8, "8", "*"},       {'9', Qt::Key_9, "9", "("},
    {0xBB, Qt::Key_Equal, "=", "+"},  {0xBC, Qt::Key_Comma, ",", "<"},
    {0xBD, Qt::Key_Minus, "-", "_"},  {0xBE, Qt::Key_Period, ".", ">"},
    {0xBF, Qt::Key_Slash, "/", "?"},
};

const TQtKey* qtKeyOf(qint16 vk)
{
    for (const auto& k : kQtKeys)
        if (k.Vk == vk)
            return &k;
    return nullptr;
}

// Either code is enough, since a layout may give a key its scan code, its virtual key or both.
// SendKey uses these three tests to build the modifiers of the event from the engaged buttons.
bool isCtrlKey(const TVirtualKey& key)
{
    return key.ScanCode == 29 || key.ScanCode == 285 || key.Vk == TVk::Control;
}

bool isShiftKey(const TVirtualKey& key)
{
    return key.ScanCode == 42 || key.ScanCode == 54 || key.Vk == TVk::Shift;
}

bool isAltKey(const TVirtualKey& key)
{
    return key.ScanCode == 56 || key.ScanCode == 312 || key.Vk == TVk::Menu;
}

// The field a focus widget belongs to: a spin box rather than its inner line.
QWidget* fieldOf(QWidget* w)
{
    // When a spin box has the focus, the focus widget can be the line edit inside it. Working on
    // that line directly would bypass the spin box's value, so callers are handed the spin box.
    // Null comes back as null.
    if (w && qobject_cast<QLineEdit*>(w))
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
            return spin;
    return w;
}

// Runs action on the text field w stands for, whatever kind it is.
template <typename TAction>
void onField(QWidget* w, TAction action)
{
    // The four kinds share no base class with these text methods, so the action must be a generic
    // lambda that compiles for each of them. A null or any other widget matches no branch, and the
    // action is not run.
    w = fieldOf(w);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        action(edit);
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
        action(spin);
    else if (auto* text = qobject_cast<QTextEdit*>(w))
        action(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        action(plain);
}

// Whether a key edits the current line of a grid: the grid edits on any key
// and a cell of the line takes typing (a document's lines, whichever cell
// the cursor is on). A list that no key edits has none.
bool keyEditsCurrentLine(const QAbstractItemView& grid)
{
    const QModelIndex current = grid.currentIndex();
    if (!grid.editTriggers().testFlag(QAbstractItemView::AnyKeyPressed) || !current.isValid())
        return false;
    // The whole line is searched, not just the current cell: with the cursor on a read-only name
    // cell, an editable quantity cell in the same row still makes the answer true.
    const QAbstractItemModel* model = current.model();
    for (int column = 0; column < model->columnCount(current.parent()); ++column)
        if (current.siblingAtColumn(column).flags().testFlag(Qt::ItemIsEditable))
            return true;
    return false;
}

// Whether the keys typed go on where w is: a text field the user may type
// into, or a grid a key edits (as a key of the hardware keyboard goes to it
// there, and does nothing on a cell that takes no typing).
bool takesTypedKeys(QWidget* w)
{
    bool typed = false;
    if (!w || !w->isEnabled())
        return false;
    // A grid is none of the text kinds, so this leaves typed at false for it and the grid test
    // below decides. A read-only field gives false too.
    onField(w, [&](auto* field) { typed = !field->isReadOnly(); });
    if (auto* grid = qobject_cast<QAbstractItemView*>(w))
        typed = keyEditsCurrentLine(*grid);
    return typed;
}

void selectAllIn(QWidget* w)
{
    onField(w, [](auto* field) { field->selectAll(); });
}

void clearIn(QWidget* w)
{
    // A line edit is emptied as a user empties it, so the box hears of it
    // (textEdited): a look-up box forgets its row with its text. A box that
    // may not be edited keeps its text.
    if (auto* edit = qobject_cast<QLineEdit*>(fieldOf(w))) {
        edit->selectAll();
        edit->del();
        return;
    }
    // Spin boxes and multi-line edits come here. The inner line of a spin box does as well,
    // because fieldOf has already swapped it for its box, so the line edit branch above never sees
    // it.
    onField(w, [](auto* field) { field->clear(); });
}

// The widget the keys work on: the focus, or, while a box's drop-down holds
// it (a list opened by its arrow to pick from), the box the drop-down
// belongs to. The drop-down is a window of its own, so the box is no
// ancestor of its list; the keys typed into the list go on into the box.
QWidget* keysOwner(QWidget* focus)
{
    // Windows other than popups need no translation. For a popup, the parent is followed through
    // its focus proxies to the widget that really takes the keys; a popup without a parent falls
    // back to the focus widget itself.
    if (!focus || focus->window()->windowType() != Qt::Popup)
        return focus;
    QWidget* owner = focus->window()->parentWidget();
    while (owner && owner->focusProxy())
        owner = owner->focusProxy();
    return owner ? owner : focus;
}

bool holdsFocus(const QWidget* edit, QWidget* focus)
{
    focus = keysOwner(focus);
    // The focus may sit on a child of the served edit, such as the line inside a spin box, so an
    // ancestor counts as holding it. A null on either side gives false.
    return edit && focus && (edit == focus || edit->isAncestorOf(focus));
}

} // namespace

// ---------------------------------------------------------------------------
// Buttons

TCustomKeyboardButton::TCustomKeyboardButton(const TVirtualKey& key,
                                             TqmCustomTouchKeyboard2* parent)
    : Key(key)
    , Caption(key.Caption)
    , SmallCaption(key.SmallCaption)
    , KeyImage(key.KeyImage)
    , Modifier(!key.ModifierName.isEmpty())
    , Parent(parent)
{
}

void TCustomKeyboardButton::SetBoundsRect(const QRect& r)
{
    Left = r.left();
    Top = r.top();
    Width = r.width();
    Height = r.height();
}

QRect TCustomKeyboardButton::ClientRect() const
{
    // The bounds are the area that reacts to a press, and this is the smaller painted face. The
    // side margins come from the key, the top and bottom ones from its row. Bounds of 40 x 50 with
    // side margins of 2 and row margins of 3 leave a face of 36 x 44.
    return BoundsRect().adjusted(Key.LeftMargin, TopMargin, -Key.RightMargin, -BottomMargin);
}

void TCustomKeyboardButton::SetState(TDrawState state)
{
    // States numbered above dsDisabled are ignored, and the button keeps the state it had. No
    // repaint happens here; callers ask for it with repaintButton, Redraw or update.
    if (static_cast<int>(state) > static_cast<int>(TDrawState::dsDisabled))
        return;
    State = state;
}

void TCustomKeyboardButton::Paint(QPainter& painter) const
{
    // Margins larger than a strongly scaled-down key leave no face, and such a key is not drawn.
    // The painter is shared by all buttons, hence the save and restore around the clip, pen, font
    // and render hints below.
    const QRect face = ClientRect();
    if (face.isEmpty())
        return;
    // A disabled keyboard shows every key disabled, engaged modifiers too.
    const TDrawState state = Parent && !Parent->isEnabled() ? TDrawState::dsDisabled : State;
    QColor bk = ButtonStyle.BkColor, border = ButtonStyle.BorderColor, text = ButtonStyle.TextColor;
    if (state == TDrawState::dsPressed) {
        bk = ButtonStyle.BkColorPress;
        border = ButtonStyle.BorderColorPress;
        text = ButtonStyle.TextColorPress;
    } else if (state == TDrawState::dsDisabled) {
        bk = ButtonStyle.BkColorDisabled;
        border = ButtonStyle.BorderColorDisabled;
        text = ButtonStyle.TextColorDisabled;
    }

    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(face), 2, 2);
    painter.setClipPath(clip);
    painter.fillRect(face, bk);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    // A one pixel outline is drawn on the right and bottom edges of its rectangle, so the
    // rectangle is one pixel smaller each way; otherwise those two sides would fall outside the
    // clip.
    painter.drawRoundedRect(QRectF(face.adjusted(0, 0, -1, -1)), 2, 2);

    const QPointF c = QRectF(face).center();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(text);
    switch (KeyImage) {
    case kiText: {
        QFont font = Parent ? Parent->font() : QFont();
        if (Key.FontSize > 0)
            font.setPointSize(Key.FontSize);
        // A key narrowed on a small screen takes its caption whole, smaller.
        const int room = face.width() - 2;
        // Shrinks in half point steps until the caption fits or 6 points are reached: a 12 point
        // caption that is too wide is tried at 11.5, 11 and so on. A font sized in pixels reports
        // a point size of -1, so the loop leaves it alone.
        while (font.pointSizeF() > 6 && QFontMetrics(font).horizontalAdvance(Caption) > room)
            font.setPointSizeF(font.pointSizeF() - 0.5);
        painter.setFont(font);
        painter.drawText(face, Qt::AlignCenter, Caption);
        if (!SmallCaption.isEmpty()) {
            // Without a size of its own, the small caption takes the size the main caption ended
            // with, after any shrinking.
            QFont small = font;
            if (Key.SmallFontSize > 0)
                small.setPointSize(Key.SmallFontSize);
            painter.setFont(small);
            painter.drawText(face.adjusted(0, 1, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                             SmallCaption);
        }
        break;
    }
    case kiCaps: {
        const QPolygonF arrow({{c.x(), c.y() - 7},
                               {c.x() + 5, c.y() - 1},
                               {c.x() + 2, c.y() - 1},
                               {c.x() + 2, c.y() + 7},
                               {c.x() - 2, c.y() + 7},
                               {c.x() - 2, c.y() - 1},
                               {c.x() - 5, c.y() - 1}});
        painter.setBrush(text);
        painter.drawPolygon(arrow);
        break;
    }
    case kiBackspace: {
        const QPolygonF outline({{c.x() - 10, c.y()},
                                 {c.x() - 5, c.y() - 5.5},
                                 {c.x() + 10, c.y() - 5.5},
                                 {c.x() + 10, c.y() + 5.5},
                                 {c.x() - 5, c.y() + 5.5}});
        painter.drawPolygon(outline);
        painter.drawLine(QPointF(c.x() - 1, c.y() - 3), QPointF(c.x() + 5, c.y() + 3));
        painter.drawLine(QPointF(c.x() - 1, c.y() + 3), QPointF(c.x() + 5, c.y() - 3));
        break;
    }
    case kiLeft:
    case kiRight: {
        // One arrow serves both directions by mirroring its x offsets. For left, d is -1, so the
        // tip lies 4 pixels left of the centre and the base 3 pixels right of it.
        const double d = KeyImage == kiLeft ? -1 : 1;
        const QPolygonF arrow(
            {{c.x() + 4 * d, c.y()}, {c.x() - 3 * d, c.y() - 5}, {c.x() - 3 * d, c.y() + 5}});
        painter.setBrush(text);
        painter.drawPolygon(arrow);
        break;
    }
    case kiKeyboard: {
        // A 20 x 11 keyboard with three lines of keys over a small triangle.
        const QRectF body(c.x() - 10, c.y() - 7.5, 20, 11);
        painter.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 1, 1);
        // The tiny key blocks are one to two pixels in size and would blur with antialiasing, so
        // it is off for them and on again for the triangle.
        painter.setRenderHint(QPainter::Antialiasing, false);
        const QColor light(172, 172, 172), dark(104, 104, 104);
        for (int line = 0; line < 2; ++line)
            for (int k = 0; k < 6; ++k)
                painter.fillRect(
                    QRectF(body.left() + 2.5 + k * 2.6, body.top() + 2 + line * 2.5, 1.6, 1.5),
                    line == 0 ? light : dark);
        painter.fillRect(QRectF(body.left() + 5, body.top() + 7.5, 10, 1.5), light);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(text);
        painter.drawPolygon(
            QPolygonF({{c.x() - 3, c.y() + 4.5}, {c.x() + 3, c.y() + 4.5}, {c.x(), c.y() + 7.5}}));
        break;
    }
    // A key image without a case here still gets its filled face and border, just nothing on it.
    default:
        break;
    }
    painter.restore();
}

// ---------------------------------------------------------------------------
// Caption overrides

int TKeyCaptions::indexOf(const QString& name) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items.at(i).Name == name)
            return i;
    return -1;
}

// Replaces the value of a known name and adds an unknown one, so repeated calls for one name leave
// a single entry. The change shows on the buttons when updateCaptions next runs.
void TKeyCaptions::SetCaption(const QString& name, const QString& value)
{
    const int i = indexOf(name);
    if (i < 0)
        Add(name, value);
    else
        m_items[i].Value = value;
}

// A missing name and an override with empty text both give an empty string. Callers that must tell
// them apart ask HasCaption first, as updateCaptions does.
QString TKeyCaptions::GetCaption(const QString& name) const
{
    const int i = indexOf(name);
    return i < 0 ? QString() : m_items.at(i).Value;
}

void TKeyCaptions::Delete(const QString& name)
{
    const int i = indexOf(name);
    if (i >= 0)
        m_items.removeAt(i);
}

// ---------------------------------------------------------------------------
// The keyboard: building, scaling, captions, painting

TqmCustomTouchKeyboard2::TqmCustomTouchKeyboard2(QWidget* parent)
    : QWidget(parent)
{
    // The entry field keeps the focus while keys are pressed here.
    setFocusPolicy(Qt::NoFocus);
    // With this set, the widget gets touch events of its own, which is what lets several fingers
    // hold keys at once; event handles them.
    setAttribute(Qt::WA_AcceptTouchEvents);
    // This promises Qt that paintEvent covers every pixel, so the background there has to be
    // filled in full before the keys are drawn.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The time in milliseconds a released key keeps its pressed look, so that a very short tap can
    // still be seen. toggleKeys queues the change and applyChanges carries it out.
    m_changeTimer.setInterval(100);
    connect(&m_changeTimer, &QTimer::timeout, this, &TqmCustomTouchKeyboard2::applyChanges);
    connect(&m_repeatTimer, &QTimer::timeout, this, &TqmCustomTouchKeyboard2::repeatTick);
    createKeyboard();
    Redraw();
}

// The key ups for latched modifiers are sent while the buttons still exist, as
// releaseHeldModifiers reads them through m_engaged. Without them the focused window could go on
// taking Ctrl or Shift as held.
TqmCustomTouchKeyboard2::~TqmCustomTouchKeyboard2()
{
    m_repeatTimer.stop();
    m_changeTimer.stop();
    releaseHeldModifiers();
}

void TqmCustomTouchKeyboard2::SetLayout(const QString& name)
{
    if (name == m_layoutName)
        return;
    m_layoutName = name;
    // A window's handler may call this while pointerUp is still using a button. The name changes
    // at once but the rebuild waits until pointerUp has finished; after several calls in one
    // release, the last name is the one built.
    if (m_inKeyRelease) {
        m_rebuildPending = true;
        return;
    }
    createKeyboard();
    Redraw();
}

TCustomKeyboardButton* TqmCustomTouchKeyboard2::FindButton(const QString& keyID) const
{
    for (const auto& b : m_buttons)
        if (b->Key.KeyID == keyID)
            return b.get();
    return nullptr;
}

// Tests the full bounds, not the painted face, so a tap in the gap between two faces still reaches
// a key. Where bounds overlap, the button created first wins.
TCustomKeyboardButton* TqmCustomTouchKeyboard2::ButtonAt(QPoint p) const
{
    for (const auto& b : m_buttons)
        if (b->BoundsRect().contains(p))
            return b.get();
    return nullptr;
}

// Takes effect at the next createKeyboard; the buttons already on show stay as they are. An empty
// factory brings back TKeyboardButton.
void TqmCustomTouchKeyboard2::SetDefaultButtonClass(TButtonFactory factory)
{
    m_buttonFactory = std::move(factory);
}

void TqmCustomTouchKeyboard2::createKeyboard()
{
    // Modifiers held down by the old buttons are let go first.
    releaseHeldModifiers();
    m_repeatTimer.stop();
    m_changeTimer.stop();
    // These three lists point into m_buttons and go first. A queued change left behind would have
    // applyChanges write to a freed button.
    m_changes.clear();
    m_pressed.clear();
    m_engaged.clear();
    m_buttons.clear();
    ++m_buildCount;

    // An unknown name leaves the keyboard with its background and no keys. The size limits of the
    // previous layout stay in force, since the code that sets them is not reached.
    m_layout = TKeyboardLayouts::Find(m_layoutName);
    if (!m_layout) {
        update();
        return;
    }
    m_layout->ComputeSize();

    const TButtonStyle firstStyle =
        m_layout->ButtonStyles.Count() > 0 ? m_layout->ButtonStyles.Items(0) : TButtonStyle();
    bool capsEngaged = false;
    int x0 = 0;
    for (auto& group : m_layout->KeyGroups) {
        // Groups lie side by side: each starts after the width of the one before plus its own
        // offset. With a first group 600 wide and a second with offset 10, the second starts at
        // 610. These are layout units, which scaleButtons later turns into pixels.
        x0 += group.LeftOffset;
        int y = 0;
        for (auto& row : group.KeyRows) {
            int x = x0;
            for (auto& key : row.Keys) {
                auto button = m_buttonFactory ? m_buttonFactory(key, this)
                                              : std::make_unique<TKeyboardButton>(key, this);
                // The index is known only now, after the button was built from the key, so it is
                // written to the layout's key and to the button's own Key. It equals the button's
                // position in m_buttons.
                key.ButtonObjIndex = static_cast<int>(m_buttons.size());
                button->Key.ButtonObjIndex = key.ButtonObjIndex;
                button->TopMargin = row.TopMargin;
                button->BottomMargin = row.BottomMargin;
                button->SetBoundsRect(QRect(x, y, key.Width, key.Height));
                // A key without a style ID, or with one the layout does not know, gets the first
                // style of the layout, or the built-in defaults when the layout has no styles.
                const TButtonStyle* style =
                    key.StyleID.isEmpty() ? nullptr : m_layout->ButtonStyles.ItemByID(key.StyleID);
                button->ButtonStyle = style ? *style : firstStyle;
                if (!isEnabled())
                    button->SetState(TDrawState::dsDisabled);
                if (button->Modifier && key.IsCapsLock() && m_capsLock) {
                    // No pointer holds it, so it is engaged but not pressed.
                    button->Down = true;
                    button->SetState(isEnabled() ? TDrawState::dsPressed : TDrawState::dsDisabled);
                    m_engaged.append(button.get());
                    capsEngaged = true;
                }
                x += button->Width;
                m_buttons.push_back(std::move(button));
            }
            y += row.RowHeight;
        }
        x0 += group.Width;
    }

    // A maximum of zero or less means no limit. Changing the limits may or may not resize the
    // widget, so scaleButtons is called directly afterwards and does not depend on a resize event.
    setMinimumSize(m_layout->MinWidth, m_layout->MinHeight);
    setMaximumSize(m_layout->MaxWidth > 0 ? m_layout->MaxWidth : QWIDGETSIZE_MAX,
                   m_layout->MaxHeight > 0 ? m_layout->MaxHeight : QWIDGETSIZE_MAX);
    scaleButtons();
    if (capsEngaged)
        updateCaptions();
}

// Converts layout units to pixels with integer arithmetic: each length is multiplied by the pixel
// size first and divided by the layout size last, as dividing first would give zero. In a 300
// pixel area, a 50 unit key of a 600 unit layout gets 300 * 50 / 600 = 25 pixels.
void TqmCustomTouchKeyboard2::scaleButtons()
{
    if (!m_layout || m_layout->Width <= 0 || m_layout->Height <= 0)
        return;
    const QRect area = rect().adjusted(2, 2, -2, -2);
    const int w = area.width(), h = area.height();
    const int lw = m_layout->Width, lh = m_layout->Height;
    int x = area.left();
    // Buttons carry no link back to their row, so this walk must visit groups, rows and keys in
    // the same order in which createKeyboard made them. A change to one loop has to be made in the
    // other.
    size_t index = 0;
    for (const auto& group : m_layout->KeyGroups) {
        x += w * group.LeftOffset / lw;
        int y = area.top();
        for (const auto& row : group.KeyRows) {
            int rx = x + w * row.LeftOffset / lw;
            for (const auto& key : row.Keys) {
                if (index >= m_buttons.size())
                    return;
                TCustomKeyboardButton& b = *m_buttons[index++];
                b.Left = rx;
                b.Top = y;
                b.Width = w * key.Width / lw;
                b.Height = h * key.Height / lh;
                // Scaling a wide key in one go can differ by a pixel from the narrow keys it
                // should line up with. With 500 pixels for 600 units and a base of 50, a 100 unit
                // key gets 500 * 50 / 600 = 41, times 2 = 82, exactly two base keys; scaled
                // directly it would get 83.
                const int s = key.StretchBase;
                // Wide keys snap to whole scaled base units.
                if (s > 0 && key.Flags.testFlag(TVirtualKeyFlag::kfStretchHoriz))
                    b.Width = (w * s / lw) * (key.Width / s);
                if (s > 0 && key.Flags.testFlag(TVirtualKeyFlag::kfStretchVert))
                    b.Height = (h * s / lh) * (key.Height / s);
                rx += b.Width;
            }
            y += h * row.RowHeight / lh;
        }
        x += w * group.Width / lw;
    }
}

void TqmCustomTouchKeyboard2::updateCaptions()
{
    for (const auto& b : m_buttons) {
        // The engaged modifiers choose the form shown, and GetModifiedKey is also what keyClick
        // types from, so caption and typed key agree. A caption override is applied last and wins
        // over both the form and the input method caption.
        const TKey form = GetModifiedKey(b->Key);
        b->KeyImage = form.KeyImage;
        if (form.KeyImage == kiText) {
            b->Caption = form.Caption;
            b->SmallCaption = form.SmallCaption;
            if (b->Key.Flags.testFlag(TVirtualKeyFlag::kfIme))
                b->Caption = m_chineseInput ? QStringLiteral("中") : QStringLiteral("中/En");
            if (m_captionOverrides.HasCaption(b->Key.KeyID))
                b->Caption = m_captionOverrides.GetCaption(b->Key.KeyID);
        }
        // A key a finger still holds keeps its pressed look.
        if (!b->Modifier && !m_pressed.contains(b.get()))
            b->SetState(isEnabled() ? TDrawState::dsNormal : TDrawState::dsDisabled);
    }
}

void TqmCustomTouchKeyboard2::Redraw()
{
    updateCaptions();
    update();
}

void TqmCustomTouchKeyboard2::repaintButton(const TCustomKeyboardButton* button)
{
    update(button->BoundsRect());
}

void TqmCustomTouchKeyboard2::SetColor(const QColor& color)
{
    m_color = color;
    update();
}

void TqmCustomTouchKeyboard2::SetDrawingStyle(TDrawingStyle style)
{
    m_drawingStyle = style;
    update();
}

void TqmCustomTouchKeyboard2::SetGradientStart(const QColor& color)
{
    m_gradientStart = color;
    update();
}

void TqmCustomTouchKeyboard2::SetGradientEnd(const QColor& color)
{
    m_gradientEnd = color;
    update();
}

// Sets the flag and repaints nothing. SendKey reads it for the case of letters, and createKeyboard
// uses it to decide whether a new Caps key starts engaged.
void TqmCustomTouchKeyboard2::SetCapsLock(bool on)
{
    m_capsLock = on;
}

void TqmCustomTouchKeyboard2::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_drawingStyle == TDrawingStyle::dsGradient) {
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, m_gradientStart);
        gradient.setColorAt(1, m_gradientEnd);
        painter.fillRect(rect(), gradient);
    } else {
        painter.fillRect(rect(), m_color);
    }
    for (const auto& b : m_buttons)
        b->Paint(painter);
}

void TqmCustomTouchKeyboard2::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    scaleButtons();
}

void TqmCustomTouchKeyboard2::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        // pointerUp ignores a disabled keyboard, so a key held at this moment would never see its
        // release. ClearState lets it go and stops the repeat timer before the looks are set.
        if (!isEnabled())
            ClearState();
        for (const auto& b : m_buttons)
            b->SetState(isEnabled() ? TDrawState::dsNormal : TDrawState::dsDisabled);
        update();
    }
    QWidget::changeEvent(event);
}

// ---------------------------------------------------------------------------
// Served edits

void TqmCustomTouchKeyboard2::SetInputTextEdits(const QList<QWidget*>& edits)
{
    m_inputTextEdits.clear();
    for (QWidget* w : edits)
        m_inputTextEdits.append(w);
}

// Widgets destroyed since SetInputTextEdits read as null and are left out, so the result can be
// shorter than the list that was set.
QList<QWidget*> TqmCustomTouchKeyboard2::InputTextEdits() const
{
    QList<QWidget*> edits;
    for (const auto& w : m_inputTextEdits)
        if (w)
            edits.append(w.data());
    return edits;
}

// Returns the first served edit that has the focus itself, through a child or through its open
// drop-down; null when the focus is elsewhere.
QWidget* TqmCustomTouchKeyboard2::focusedServedEdit() const
{
    QWidget* focus = GetFocusControlHandle();
    for (const auto& w : m_inputTextEdits)
        if (holdsFocus(w, focus))
            return w;
    return nullptr;
}

void TqmCustomTouchKeyboard2::focusServedEditIfNone()
{
    if (focusedServedEdit())
        return;
    // A box the user types into in the served boxes' window keeps the keys,
    // served or not, and so does a grid a key edits: a grid's cell editor,
    // or the grid once its cell was taken, is no box the window hands the
    // keyboard, and their keys typed over the window's first box (a
    // document's number).
    if (typedOutsideServedEdits())
        return;
    // The first enabled edit in the order of the list gets the focus. Its text is selected so that
    // the next key replaces it, unless the box carries the property that turns this off.
    for (const auto& w : m_inputTextEdits) {
        if (w && w->isEnabled()) {
            w->setFocus(Qt::OtherFocusReason);
            if (!w->property(NoSelectAllProperty).toBool())
                selectAllIn(w);
            return;
        }
    }
}

// True when the focus takes typing and shares its window with at least one served edit. It does
// not check that the focus is unserved; both callers ask focusedServedEdit first. takesTypedKeys
// also rejects a null focus before its window is read.
bool TqmCustomTouchKeyboard2::typedOutsideServedEdits() const
{
    QWidget* focus = keysOwner(GetFocusControlHandle());
    if (takesTypedKeys(focus))
        for (const auto& w : m_inputTextEdits)
            if (w && w->window() == focus->window())
                return true;
    return false;
}

void TqmCustomTouchKeyboard2::focusNextServedEdit()
{
    // In a grid's cell, or a grid a key edits, the next item is the next
    // cell, as Tab goes there: jumping to the window's first box (a
    // document's number, its text chosen) left the cell's value refused and
    // the next key typing over that number.
    if (!focusedServedEdit())
        if (typedOutsideServedEdits()) {
            // sendEvent delivers at once and does not take ownership, so the event can live on the
            // stack, unlike the posted ones in SendKey.
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QCoreApplication::sendEvent(GetFocusControlHandle(), &tab);
            return;
        }
    QList<QWidget*> enabled;
    for (const auto& w : m_inputTextEdits)
        if (w && w->isEnabled())
            enabled.append(w);
    if (enabled.isEmpty())
        return;
    QWidget* focus = GetFocusControlHandle();
    // Disabled edits are skipped and the last one leads back to the first: with three enabled
    // edits and the focus on index 2, (2 + 1) % 3 gives 0. When none of them has the focus, the
    // first is taken.
    int next = 0;
    for (int i = 0; i < enabled.size(); ++i)
        if (holdsFocus(enabled.at(i), focus)) {
            next = (i + 1) % enabled.size();
            break;
        }
    enabled.at(next)->setFocus(Qt::TabFocusReason);
}

// ---------------------------------------------------------------------------
// Input

TKey TqmCustomTouchKeyboard2::GetModifiedKey(const TVirtualKey& key) const
{
    // The order of the key's forms decides, not the order in which modifiers were pressed: with
    // two modifiers engaged that both have a form, the form listed first wins. Without a match the
    // plain key is returned.
    for (const auto& form : key.Modifiers)
        for (const auto* m : m_engaged)
            if (m->Key.ModifierName == form.ModifierName)
                return form.ToKey();
    return key.ToKey();
}

TModifierState TqmCustomTouchKeyboard2::GetShiftState(const TVirtualKey& key) const
{
    TModifierState state;
    bool shiftFromKey = false, capsShift = false;
    for (const auto* m : m_engaged) {
        if (m->Key.ScanCode == 29 || m->Key.ScanCode == 285)
            state |= TModifier::msCtrl;
        if (m->Key.ScanCode == 42 || m->Key.ScanCode == 54) {
            state |= TModifier::msShift;
            shiftFromKey = true;
        }
        if (m->Key.ScanCode == 56 || m->Key.ScanCode == 312)
            state |= TModifier::msAlt;
        // Caps Lock counts as Shift just for keys that have a form for it, usually letters. A
        // digit without such a form reports no Shift while Caps Lock is on.
        if (m->Key.IsCapsLock()) {
            for (const auto& form : key.Modifiers)
                if (form.ModifierName == m->Key.ModifierName)
                    capsShift = true;
        }
    }
    if (key.Vk == TVk::Shift) {
        state |= TModifier::msShift;
        shiftFromKey = true;
    }
    if (key.Vk == TVk::Control)
        state |= TModifier::msCtrl;
    if (key.Vk == TVk::Menu)
        state |= TModifier::msAlt;
    if (capsShift)
        state |= TModifier::msShift;
    // Shift and Caps Lock together cancel out.
    if (capsShift && shiftFromKey)
        state &= ~TModifierState(TModifier::msShift);
    return state;
}

void TqmCustomTouchKeyboard2::SendKey(TKeyData key, TKeyState state, bool autoRepeat)
{
    // Keys with both codes negative stand for no PC key and type nothing; hosts hear of custom
    // buttons through OnCustomButtonClick instead.
    if (key.Vk < 0 && key.ScanCode < 0)
        return;
    const TKeyData full = GetVirtualKey(key);
    if (full.Vk == 0 && full.ScanCode == 0)
        return;
    // The flag flips on the down event alone, so a down and up pair switches it once. This comes
    // before the search for a target, so Caps Lock switches even when no widget has the focus.
    if (full.Vk == TVk::Capital && state == TKeyState::ksDown)
        m_capsLock = !m_capsLock;
    const bool isLetter = full.Vk >= 'A' && full.Vk <= 'Z';
    const TQtKey* qtKey = qtKeyOf(full.Vk);
    if (!qtKey && !isLetter)
        return;

    Qt::KeyboardModifiers modifiers;
    for (const auto* m : m_engaged) {
        if (isCtrlKey(m->Key))
            modifiers |= Qt::ControlModifier;
        if (isShiftKey(m->Key))
            modifiers |= Qt::ShiftModifier;
        if (isAltKey(m->Key))
            modifiers |= Qt::AltModifier;
    }
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    QString text;
    if (isLetter) {
        const QChar letter = QChar(full.Vk);
        // Caps Lock and Shift cancel each other out: with one of them the letter is a capital,
        // with both or neither it is small. The virtual key code of a letter is its capital, so
        // the small one has to be derived.
        text = m_capsLock != shift ? QString(letter) : QString(letter.toLower());
    } else {
        text = QString::fromLatin1(shift ? qtKey->ShiftText : qtKey->Text);
    }
    // With Ctrl or Alt the key is a command (Ctrl+C copies), not text.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier))
        text.clear();

    QWidget* target = GetFocusControlHandle();
    if (!target)
        return;
    // Letter codes run in sequence in Qt as in the virtual keys: for C, 'C' - 'A' is 2 and gives
    // Key_A + 2, which is Key_C.
    const int qtCode = isLetter ? Qt::Key_A + (full.Vk - 'A') : qtKey->Key;
    // The event is queued, and the queue frees it, so the field handles the key after the current
    // pointer handler has returned. The modifiers and text are fixed now, which lets keyClick
    // release a modifier straight after the key.
    QCoreApplication::postEvent(
        target,
        new QKeyEvent(state == TKeyState::ksDown ? QEvent::KeyPress : QEvent::KeyRelease, qtCode,
                      modifiers, quint32(full.ScanCode), quint32(full.Vk), 0, text, autoRepeat));
}

void TqmCustomTouchKeyboard2::SendKeys(const QList<TKeyData>& keys, TKeyState state)
{
    for (const TKeyData& k : keys)
        SendKey(k, state);
}

void TqmCustomTouchKeyboard2::ToggleIme()
{
    // The system input method cannot be switched from here; the keyboard
    // keeps its own flag for the caption of the switch.
    m_chineseInput = !m_chineseInput;
    for (const auto& b : m_buttons)
        if (b->Key.Flags.testFlag(TVirtualKeyFlag::kfIme)) {
            b->Caption = m_chineseInput ? QStringLiteral("中") : QStringLiteral("中/En");
            if (m_captionOverrides.HasCaption(b->Key.KeyID))
                b->Caption = m_captionOverrides.GetCaption(b->Key.KeyID);
            repaintButton(b.get());
        }
}

// A custom key whose caption the host has overridden types nothing and does not repeat; it just
// emits OnCustomButtonClick.
bool TqmCustomTouchKeyboard2::isSuppressedCustom(const TCustomKeyboardButton* button) const
{
    return button->IsCustom() && m_captionOverrides.HasCaption(button->Key.KeyID);
}

void TqmCustomTouchKeyboard2::toggleEngaged(TCustomKeyboardButton* button)
{
    // Compares the keys, not the pointers, so pressing either of two equal keys, such as a Shift
    // at each end, lets go the one engaged by the other.
    for (int i = 0; i < m_engaged.size(); ++i)
        if (TVirtualKey::Equals(m_engaged.at(i)->Key, button->Key)) {
            m_engaged.removeAt(i);
            return;
        }
    // Engaged modifiers of one group exclude each other.
    for (int i = m_engaged.size() - 2; i >= 0; --i)
        if (m_engaged.at(i)->Key.GroupIndex == button->Key.GroupIndex)
            m_engaged.removeAt(i);
    m_engaged.append(button);
}

// Changes the look of every button equal to this one, so twin keys light up together. No key is
// sent here. With atOnce false a release look waits for the change timer, which restarts with each
// release queued.
void TqmCustomTouchKeyboard2::toggleKeys(TCustomKeyboardButton* button, TKeyState state,
                                         bool atOnce)
{
    const TDrawState target =
        state == TKeyState::ksDown ? TDrawState::dsPressed : TDrawState::dsNormal;
    for (const auto& b : m_buttons) {
        if (!TVirtualKey::Equals(b->Key, button->Key))
            continue;
        if (target == TDrawState::dsPressed) {
            // A key pressed again before its queued release look applied.
            m_changes.erase(
                std::remove_if(m_changes.begin(), m_changes.end(),
                               [&](const TChangeState& c) { return c.Button == b.get(); }),
                m_changes.end());
        }
        // Tested after the queued release was dropped. A key tapped twice quickly is still in the
        // pressed state here and needs no change, but without the removal above the old release
        // would soon have unlit it.
        if (b->State == target)
            continue;
        if (atOnce) {
            b->SetState(target);
            repaintButton(b.get());
        } else if (target == TDrawState::dsNormal) {
            m_changes.append({b.get(), target});
            m_changeTimer.start();
        } else {
            b->SetState(target);
        }
    }
}

void TqmCustomTouchKeyboard2::applyChanges()
{
    m_changeTimer.stop();
    const auto changes = std::exchange(m_changes, {});
    for (const auto& c : changes) {
        c.Button->SetState(c.State);
        repaintButton(c.Button);
    }
}

// Starts a press. The mouse has ID 0, touch points have IDs from 1, and -1 marks a key no pointer
// holds. The focus is settled first, so that whatever this press sends lands in the right field; a
// key with scan code 15 leaves the focus alone.
void TqmCustomTouchKeyboard2::pointerDown(QPoint p, int id)
{
    if (!isEnabled())
        return;
    TCustomKeyboardButton* b = ButtonAt(p);
    if (!b)
        return;
    if (!m_inputTextEdits.isEmpty() && b->Key.ScanCode != 15)
        focusServedEditIfNone();
    b->ID = id;
    if (!m_pressed.contains(b))
        m_pressed.append(b);

    if (!b->Modifier) {
        // An ordinary key just lights up here. It is typed by pointerUp, or by repeatTick once the
        // repeat delay has passed; a zero rate or delay turns repeating off.
        toggleKeys(b, TKeyState::ksDown, true);
        if (m_repeatRate > 0 && m_repeatDelay > 0)
            m_repeatTimer.start(m_repeatDelay);
        return;
    }
    // A toggle key sends nothing until its release, so sliding off it can still take the press
    // back. Other modifiers send their down event now, unless already latched.
    if (b->IsToggle()) {
        if (!b->Down)
            toggleKeys(b, TKeyState::ksDown, true);
    } else {
        if (!b->Down)
            SendKey(b->Key.Data(), TKeyState::ksDown);
        toggleKeys(b, b->State == TDrawState::dsPressed ? TKeyState::ksUp : TKeyState::ksDown,
                   true);
    }
    // Traced for Shift: the first tap sends the down event, engages it and sets Down, and the
    // release keeps it latched. A second tap clears both, and its release sends the up event.
    toggleEngaged(b);
    b->Down = !b->Down;
    Redraw();
}

// Ends the press of a modifier. Down was already flipped by pointerDown, so it tells the new
// state: a modifier that is still Down stays latched, and one that is not gets its up event here.
void TqmCustomTouchKeyboard2::releaseModifierKey(TCustomKeyboardButton* b)
{
    b->ID = -1;
    if (b->IsToggle()) {
        // A full press switches Caps Lock.
        SendKey(b->Key.Data(), TKeyState::ksDown);
        SendKey(b->Key.Data(), TKeyState::ksUp);
        if (!b->Down)
            toggleKeys(b, TKeyState::ksUp, true);
    } else if (!b->Down) {
        SendKey(b->Key.Data(), TKeyState::ksUp);
        toggleKeys(b, TKeyState::ksUp, true);
        Redraw();
    }
}

void TqmCustomTouchKeyboard2::pointerUp(QPoint p, int id)
{
    if (!isEnabled())
        return;
    // Any release stops the repeating, even when another finger still holds a key.
    m_repeatTimer.stop();
    TCustomKeyboardButton* b = ButtonAt(p);
    TCustomKeyboardButton* held = nullptr;
    for (auto* k : m_pressed)
        if (k->ID == id) {
            held = k;
            break;
        }

    if (!b || b != held) {
        // The pointer let go away from the key it holds: that key ends without
        // being typed, so a held key never goes on repeating.
        if (b && b->ID == id)
            b->ID = -1;
        if (!held)
            return;
        m_pressed.removeOne(held);
        if (held->Modifier) {
            releaseModifierKey(held);
        } else {
            held->ID = -1;
            toggleKeys(held, TKeyState::ksUp, true);
        }
        return;
    }

    // Clearing a field or moving the focus runs the window's handlers, and a
    // window may switch the layout in them; the buttons stay until we are done.
    QPointer<TqmCustomTouchKeyboard2> self(this);
    // From here until the flag is cleared, SetLayout puts off its rebuild, which keeps b valid
    // through the handlers below.
    m_inKeyRelease = true;
    m_pressed.removeOne(b);
    if (b->Modifier) {
        releaseModifierKey(b);
    } else {
        // The release look is delayed so that a quick tap stays visible; on the path above, where
        // nothing is typed, it changes at once.
        toggleKeys(b, TKeyState::ksUp, false);
        b->ID = -1;
        if (b->Key.KeyID == QLatin1String("_CC")) {
            if (QWidget* focus = keysOwner(GetFocusControlHandle())) {
                clearIn(focus);
                selectAllIn(focus);
            }
        } else if (b->Key.KeyID == QLatin1String("_NEXT")) {
            focusNextServedEdit();
        } else if (!isSuppressedCustom(b)) {
            keyClick(b);
        }
    }
    // Clearing, focus changes and the signal run the host's code, which may delete the keyboard
    // and its buttons with it. self is therefore tested before b or a member is touched again.
    if (self && b->Key.Flags.testFlag(TVirtualKeyFlag::kfIme))
        ToggleIme();
    if (self && b->IsCustom())
        emit OnCustomButtonClick(b);
    if (!self)
        return;
    m_inKeyRelease = false;
    if (std::exchange(m_rebuildPending, false)) {
        createKeyboard();
        Redraw();
    }
}

void TqmCustomTouchKeyboard2::pointerMove(QPoint p, int id)
{
    if (!isEnabled() || id == -1 || m_pressed.isEmpty())
        return;
    TCustomKeyboardButton* over = ButtonAt(p);
    TCustomKeyboardButton* held = nullptr;
    for (auto* k : m_pressed)
        if (k->ID == id) {
            held = k;
            break;
        }
    // A pointer over no key, or still over its own, changes nothing: the key it holds stays held
    // while the finger crosses a gap.
    if (!over || !held || over == held)
        return;

    // The finger slid from one key onto another.
    m_repeatTimer.stop();
    over->ID = id;
    held->ID = -1;
    m_pressed.removeOne(held);
    if (!held->Modifier) {
        toggleKeys(held, TKeyState::ksUp, true);
        toggleKeys(over, TKeyState::ksDown, true);
        if (!m_pressed.contains(over))
            m_pressed.append(over);
    } else if (held->IsToggle()) {
        // Sliding off Caps Lock takes its press back.
        held->Down = !held->Down;
        const bool engaged = m_engaged.contains(held);
        if (held->Down && !engaged)
            m_engaged.append(held);
        else if (!held->Down && engaged)
            m_engaged.removeOne(held);
        toggleKeys(held, held->Down ? TKeyState::ksDown : TKeyState::ksUp, true);
        Redraw();
    } else {
        // The modifier remains in m_engaged with no pointer on it, so it applies to the key slid
        // onto. Pressing Shift and sliding to A types a shifted A on release, after which keyClick
        // lets Shift go.
        held->Down = !held->Down;
        toggleKeys(held, TKeyState::ksUp, true);
        toggleKeys(over, TKeyState::ksDown, true);
        if (!m_pressed.contains(over))
            m_pressed.append(over);
    }
}

// Types the form of the key that the engaged modifiers choose, then lets one-shot modifiers go.
// They must still be engaged while the key is sent, since SendKey reads them from m_engaged.
void TqmCustomTouchKeyboard2::keyClick(TCustomKeyboardButton* button)
{
    const TKeyData form = GetModifiedKey(button->Key).Data();
    SendKey(form, TKeyState::ksDown);
    SendKey(form, TKeyState::ksUp);

    const bool hadModifiers = !m_engaged.isEmpty();
    // A copy is walked because entries are removed from m_engaged inside the loop.
    const TButtonList engaged = m_engaged;
    for (auto* m : engaged) {
        if (m->IsToggle())
            continue; // Caps Lock stays until pressed again
        // A modifier held by a finger, with an ID above 0, stays engaged so that several keys can
        // be typed under it. Clearing Down makes its later release send the up event. With the
        // mouse, ID 0, it is let go after one key.
        if (m->ID != -1)
            m->Down = false;
        if (m->ID == -1 || m->ID == 0) {
            // A latched Ctrl applies to exactly one key.
            SendKey(m->Key.Data(), TKeyState::ksUp);
            toggleKeys(m, TKeyState::ksUp, true);
            m->Down = false;
            m_engaged.removeOne(m);
        }
    }
    if (hadModifiers)
        Redraw();
}

void TqmCustomTouchKeyboard2::repeatTick()
{
    // A release the keyboard never saw (the pointer taken by another window)
    // must not leave a key typing on its own.
    const bool mouseHolds = std::any_of(m_pressed.begin(), m_pressed.end(),
                                        [](const TCustomKeyboardButton* b) { return b->ID == 0; });
    if (mouseHolds && !QGuiApplication::mouseButtons().testFlag(Qt::LeftButton)) {
        lostPointer();
        return;
    }
    for (auto* b : m_pressed)
        if (!b->Modifier && !isSuppressedCustom(b))
            SendKey(GetModifiedKey(b->Key).Data(), TKeyState::ksDown, true);
    // The timer starts with the longer delay and changes to the rate after its first tick: a delay
    // of 500 and a rate of 50 repeat at 500, 550, 600 milliseconds and so on.
    m_repeatTimer.setInterval(m_repeatRate);
}

// Drops what the pointers hold without typing it. The list is emptied first and its former content
// worked through, sending up events for modifiers that had sent a down. Captions are not refreshed
// here; lostPointer calls Redraw for that.
void TqmCustomTouchKeyboard2::ClearState()
{
    m_repeatTimer.stop();
    const TButtonList pressed = std::exchange(m_pressed, {});
    for (auto* b : pressed) {
        // Read before Down is overwritten below, as it decides whether the modifier still owes an
        // up event.
        const bool wasDown = b->Down;
        b->ID = -1;
        m_engaged.removeOne(b);
        // A Caps key whose release was lost never switched Caps Lock: it goes
        // back to what Caps Lock is, so captions and typed letters agree.
        b->Down = b->IsToggle() && b->Key.IsCapsLock() && m_capsLock;
        if (b->Down)
            m_engaged.append(b);
        b->SetState(!isEnabled() ? TDrawState::dsDisabled
                    : b->Down    ? TDrawState::dsPressed
                                 : TDrawState::dsNormal);
        if (b->Modifier && !b->IsToggle() && wasDown)
            SendKey(b->Key.Data(), TKeyState::ksUp);
    }
    // One-shot modifiers let go too; Caps Lock stays as the PC keeps it.
    const TButtonList engaged = m_engaged;
    for (auto* m : engaged) {
        if (m->IsToggle())
            continue;
        m->Down = false;
        m->SetState(isEnabled() ? TDrawState::dsNormal : TDrawState::dsDisabled);
        SendKey(m->Key.Data(), TKeyState::ksUp);
        m_engaged.removeOne(m);
    }
}

void TqmCustomTouchKeyboard2::lostPointer()
{
    // Leaving with the mouse and losing the window come here even when no key is held. Without
    // this return, ClearState would drop a latched Shift or Ctrl each time the mouse left the
    // keyboard.
    if (m_pressed.isEmpty())
        return;
    ClearState();
    Redraw();
}

// Lets modifiers go before their buttons disappear. SendKey reads m_engaged for the event's
// modifiers but does not change it, so the list can be walked here and emptied at the end. An
// engaged Caps key sends nothing, and m_capsLock keeps its value.
void TqmCustomTouchKeyboard2::releaseHeldModifiers()
{
    for (auto* m : m_engaged) {
        const qint16 scan = m->Key.ScanCode;
        if (scan == 29)
            SendKey(VKey(TVk::Control, 29), TKeyState::ksUp);
        else if (scan == 42)
            SendKey(VKey(TVk::Shift, 42), TKeyState::ksUp);
        else if (scan == 56)
            SendKey(VKey(TVk::Menu, 56), TKeyState::ksUp);
        else if (m->Key.Caption == QLatin1String("AltGr")) {
            SendKey(VKey(TVk::Menu, 56), TKeyState::ksUp);
            SendKey(VKey(TVk::Control, 29), TKeyState::ksUp);
        }
    }
    m_engaged.clear();
}

// The amount is stored as the virtual key code, whose sign is ignored: a key with an ID starting
// with "_NUM_" and the code -50 gives 50. Zero means the button is not an amount key.
int TqmCustomTouchKeyboard2::KeyAmount(const TCustomKeyboardButton& button)
{
    return button.Key.KeyID.startsWith(QLatin1String("_NUM_")) ? qAbs(int(button.Key.Vk)) : 0;
}

// Returns whether the amount was added. Spin boxes keep the sum within their range. Spin boxes of
// other kinds, text that is no number and other widgets are left unchanged and give false.
bool TqmCustomTouchKeyboard2::AddKeyAmount(QWidget* editor, int amount)
{
    editor = fieldOf(editor);
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(editor)) {
        if (auto* whole = qobject_cast<QSpinBox*>(spin))
            whole->setValue(whole->value() + amount);
        else if (auto* decimal = qobject_cast<QDoubleSpinBox*>(spin))
            decimal->setValue(decimal->value() + amount);
        else
            return false;
        // The next digit goes after the sum, as on a calculator.
        if (auto* line = spin->findChild<QLineEdit*>())
            line->end(false);
        return true;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        // An empty field counts as nothing yet.
        const QString text = edit->text().trimmed();
        const auto value =
            text.isEmpty() ? std::optional<TqmCurrency>(TqmCurrency()) : TqmCurrency::Parse(text);
        if (!value)
            return false;
        // The amount is in whole currency units and is scaled to the raw form before adding, so
        // 12.5 plus 50 makes 62.5. It is widened to 64 bits before the multiplication, which could
        // overflow an int.
        edit->setText(
            (*value + TqmCurrency::FromRaw(qint64(amount) * TqmCurrency::kScale)).ToString());
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Pointer sources

void TqmCustomTouchKeyboard2::mousePressEvent(QMouseEvent* event)
{
    // Mouse events the system made from a touch arrive as touch already.
    if (event->button() == Qt::LeftButton && event->source() != Qt::MouseEventSynthesizedBySystem)
        pointerDown(event->position().toPoint(), 0);
    event->accept();
}

// Qt reports the second of two quick presses as a double click instead of a press. Without this,
// fast typing on one key would lose every other tap.
void TqmCustomTouchKeyboard2::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void TqmCustomTouchKeyboard2::mouseMoveEvent(QMouseEvent* event)
{
    if (event->source() != Qt::MouseEventSynthesizedBySystem &&
        event->buttons().testFlag(Qt::LeftButton))
        pointerMove(event->position().toPoint(), 0);
    event->accept();
}

void TqmCustomTouchKeyboard2::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && event->source() != Qt::MouseEventSynthesizedBySystem)
        pointerUp(event->position().toPoint(), 0);
    event->accept();
}

void TqmCustomTouchKeyboard2::leaveEvent(QEvent* event)
{
    lostPointer();
    QWidget::leaveEvent(event);
}

bool TqmCustomTouchKeyboard2::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        // Touch point IDs start above the mouse's 0.
        const auto* touch = static_cast<QTouchEvent*>(event);
        // One event carries all the fingers, each with a state of its own, so one finger can
        // release a key while another goes on holding Shift. Points that have not moved need
        // nothing.
        for (const auto& point : touch->points()) {
            const QPoint p = point.position().toPoint();
            const int id = point.id() + 1;
            if (point.state() == QEventPoint::Pressed)
                pointerDown(p, id);
            else if (point.state() == QEventPoint::Released)
                pointerUp(p, id);
            else if (point.state() == QEventPoint::Updated)
                pointerMove(p, id);
        }
        // Accepting the begin event is what makes Qt send the updates and the end of the touch to
        // this widget.
        event->accept();
        return true;
    }
    case QEvent::TouchCancel:
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
        // The pointer went elsewhere without a release.
        lostPointer();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}
