#pragma once
// The model of an on-screen keyboard layout: keys with the PC key they stand
// for, their captions and forms under modifiers, rows, groups and the colour
// styles of the keys, read from a layout document (JSON).
#include <QColor>
#include <QFlags>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

class QIODevice;

// A PC key: virtual-key code and scan code (set 1), -1 when not given. Other
// negative values mark keys that stand for no PC key (keys the hosting window
// handles); a key with a numeric meaning carries the number as a negative Vk.
struct TKeyData {
    qint16 Vk = -1;
    qint16 ScanCode = -1;
    bool operator==(const TKeyData&) const = default;
};

TKeyData VKey(qint16 vk, qint16 scanCode);

// The key with both codes filled in: a scan code alone gives its virtual key,
// a virtual key alone its scan code; any other combination (a code the table
// does not know, a custom key) gives the empty key (0, 0).
TKeyData GetVirtualKey(TKeyData key);

enum class TKeyState { ksDown, ksUp };

enum class TModifier { msShift = 1, msCtrl = 2, msAlt = 4 };
Q_DECLARE_FLAGS(TModifierState, TModifier)
Q_DECLARE_OPERATORS_FOR_FLAGS(TModifierState)

// What a key shows instead of its caption; stored as a byte in layouts.
enum TKeyImage : quint8 {
    kiText = 255,
    kiCaps = 1,
    kiShift = 2,
    kiBackspace = 3,
    kiEnter = 4,
    kiLeft = 6,
    kiRight = 7,
    kiKeyboard = 8,
};

enum class TVirtualKeyFlag {
    kfStretchVert = 1,
    kfStretchHoriz = 2,
    kfToggle = 4,
    kfIme = 8,
    kfCustom = 16,
};
Q_DECLARE_FLAGS(TVirtualKeyFlags, TVirtualKeyFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TVirtualKeyFlags)

// The PC virtual-key codes the keyboard itself looks at.
namespace TVk {
constexpr qint16 Back = 8, Tab = 9, Return = 13, Shift = 16, Control = 17, Menu = 18, Capital = 20,
                 Space = 32, Left = 37, Up = 38, Right = 39, Down = 40;
} // namespace TVk

// What a key sends: one form of a key.
struct TKey {
    qint16 Vk = -1;
    qint16 ScanCode = -1;
    QString Caption;
    quint8 KeyImage = kiText;
    QString SmallCaption;
    TKeyData Data() const { return VKey(Vk, ScanCode); }
};

// The form a key takes while the modifier named ModifierName is engaged.
struct TKeyModifier {
    qint16 Vk = -1;
    qint16 ScanCode = -1;
    QString Caption;
    QString SmallCaption;
    quint8 KeyImage = kiText;
    QString ModifierName;
    TKey ToKey() const { return TKey{Vk, ScanCode, Caption, KeyImage, SmallCaption}; }
};

// One key of a row, as the layout describes it.
struct TVirtualKey {
    qint16 Vk = -1;
    qint16 ScanCode = -1;
    QString Caption;
    QString SmallCaption;
    quint8 KeyImage = kiText;
    quint16 FontSize = 14;
    quint16 SmallFontSize = 6;
    quint16 Width = 48;
    quint16 Height = 48;
    TVirtualKeyFlags Flags;
    quint16 StretchBase = 0;
    quint16 LeftMargin = 2;
    quint16 RightMargin = 2;
    QList<TKeyModifier> Modifiers;
    QString ModifierName;
    QString StyleID;
    quint16 GroupIndex = 0;
    int ButtonObjIndex = -1;
    QString KeyID;

    TKey ToKey() const { return TKey{Vk, ScanCode, Caption, KeyImage, SmallCaption}; }
    TKeyData Data() const { return VKey(Vk, ScanCode); }
    bool IsCapsLock() const { return Vk == TVk::Capital || ScanCode == 58; }

    // Whether A and B are the same key, so that every button of it shows
    // pressed together. Not symmetric: a first key without a scan code
    // matches any key of its virtual key.
    static bool Equals(const TVirtualKey& a, const TVirtualKey& b);
};

// The colours of a kind of key.
struct TButtonStyle {
    QString ID;
    QColor BkColor{60, 60, 60};
    QColor BkColorPress{215, 215, 215};
    QColor BkColorDisabled{0, 0, 0};
    QColor BorderColor{215, 215, 215};
    QColor BorderColorPress{255, 255, 255};
    QColor BorderColorDisabled{0, 0, 0};
    QColor TextColor{60, 60, 60};
    QColor TextColorPress{255, 255, 255};
    QColor TextColorDisabled{0, 0, 0};
};

class TButtonStyles {
public:
    void Add(const TButtonStyle& style) { m_items.append(style); }
    int Count() const { return static_cast<int>(m_items.size()); }
    const TButtonStyle& Items(int index) const { return m_items.at(index); }
    // The first style of that ID (exact text), nothing when none.
    const TButtonStyle* ItemByID(const QString& id) const;
    // Replaces the style of that ID; nothing happens when there is none.
    void SetItemByID(const QString& id, const TButtonStyle& style);

private:
    QList<TButtonStyle> m_items;
};

struct TVirtualKeyRow {
    std::vector<TVirtualKey> Keys;
    int TopMargin = 0;
    int BottomMargin = 0;
    int LeftOffset = 0;
    int RowHeight = 0; // computed when a keyboard is built
};

struct TVirtualKeyGroup {
    std::vector<TVirtualKeyRow> KeyRows;
    int LeftOffset = 0;
    int Width = 0;  // computed
    int Height = 0; // computed
};

class TVirtualKeyLayout {
public:
    QString KeyboardName;
    QString KeyboardType; // the name keyboards look the layout up by
    int Width = 0;
    int Height = 0;
    int MinWidth = 0;
    int MinHeight = 0;
    int MaxWidth = 0; // 0: no limit
    int MaxHeight = 0;
    std::vector<TVirtualKeyGroup> KeyGroups;
    TButtonStyles ButtonStyles;

    // Reads a layout document (UTF-8 JSON). A document that is not valid JSON
    // leaves a layout without keys and is reported in the log; false then.
    bool LoadFromJsonStream(QIODevice& stream);
    bool LoadFromJson(const QByteArray& document);

    // Sizes of rows, groups and the layout from the keys, in layout units.
    void ComputeSize();
};

using TVirtualKeyLayouts = std::vector<std::unique_ptr<TVirtualKeyLayout>>;
