/*
 * Turns a layout document into the key model and tells which PC key a model key stands for. The
 * bytes go through ParseLooseJson into an object tree, and LoadFromJson walks it from styles to
 * groups, rows and keys, handing the objects to small readers that return plain values. Loading
 * only takes over the numbers written in the document; ComputeSize is a separate step after it
 * that derives the sizes from the loaded keys. One constant table serves the code lookup in both
 * directions.
 */
#include "qmTouchKeyboardTypes.h"

#include "qmFunc.h"
#include "qmLooseJson.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <algorithm>
#include <array>
#include <utility>

namespace {

// Scan code (set 1) and virtual key of the PC keys a layout may name: what
// the keyboard layout of the machine maps between them on a US keyboard.
struct TScanVk {
    qint16 ScanCode;
    qint16 Vk;
};

// The order matters for a code listed twice: Vk 16 stands at scan codes 42 and 54, and
// scanCodeOfVk takes the first hit, so Shift by its virtual key gives 42, while 54 still leads
// back to 16.
constexpr std::array kScanVk = {
    TScanVk{1, 27},    TScanVk{2, '1'},   TScanVk{3, '2'},   TScanVk{4, '3'},  TScanVk{5, '4'},
    TScanVk{6, '5'},   TScanVk{7, '6'},   TScanVk{8, '7'},   TScanVk{9, '8'},  TScanVk{10, '9'},
    TScanVk{11, '0'},  TScanVk{12, 0xBD}, TScanVk{13, 0xBB}, TScanVk{14, 8},   TScanVk{15, 9},
    TScanVk{16, 'Q'},  TScanVk{17, 'W'},  TScanVk{18, 'E'},  TScanVk{19, 'R'}, TScanVk{20, 'T'},
    TScanVk{21, 'Y'},  TScanVk{22, 'U'},  TScanVk{23, 'I'},  TScanVk{24, 'O'}, TScanVk{25, 'P'},
    TScanVk{28, 13},   TScanVk{29, 17},   TScanVk{30, 'A'},  TScanVk{31, 'S'}, TScanVk{32, 'D'},
    TScanVk{33, 'F'},  TScanVk{34, 'G'},  TScanVk{35, 'H'},  TScanVk{36, 'J'}, TScanVk{37, 'K'},
    TScanVk{38, 'L'},  TScanVk{42, 16},   TScanVk{44, 'Z'},  TScanVk{45, 'X'}, TScanVk{46, 'C'},
    TScanVk{47, 'V'},  TScanVk{48, 'B'},  TScanVk{49, 'N'},  TScanVk{50, 'M'}, TScanVk{51, 0xBC},
    TScanVk{52, 0xBE}, TScanVk{53, 0xBF}, TScanVk{54, 16},   TScanVk{56, 18},  TScanVk{57, 32},
    TScanVk{58, 20},   TScanVk{71, 36},   TScanVk{72, 38},   TScanVk{75, 37},  TScanVk{77, 39},
    TScanVk{79, 35},   TScanVk{80, 40},   TScanVk{83, 46},
};

qint16 vkOfScanCode(qint16 scanCode)
{
    for (const auto& k : kScanVk)
        if (k.ScanCode == scanCode)
            return k.Vk;
    // The table holds no negative code, so -1 cannot be mistaken for an entry.
    return -1;
}

qint16 scanCodeOfVk(qint16 vk)
{
    for (const auto& k : kScanVk)
        if (k.Vk == vk)
            return k.ScanCode;
    return -1;
}

// A missing member, a text or a fraction reads as 0, not as the -1 that means "not given", so a
// layout has to write out -1 where one code is to be looked up from the other.
qint16 readShort(const QJsonObject& o, const char* name)
{
    return static_cast<qint16>(o.value(QLatin1String(name)).toInt());
}

// Keeps the low 16 bits of the number: 48 stays 48, but 70000 becomes 4464 and -1 becomes 65535.
quint16 readWord(const QJsonObject& o, const char* name)
{
    return static_cast<quint16>(o.value(QLatin1String(name)).toInt());
}

// A member that is missing or not a JSON string gives an empty text; a number is not turned into
// digits.
QString readText(const QJsonObject& o, const char* name)
{
    return o.value(QLatin1String(name)).toString();
}

QJsonArray readArray(const QJsonObject& o, const char* name)
{
    return o.value(QLatin1String(name)).toArray(); // missing or null: empty
}

QColor readColour(const QJsonObject& o, const char* name)
{
    // $bbggrr: red in the low byte.
    const int v = StringToInteger(readText(o, name));
    // With v = 0x3C5A78 red is 0x78, green 0x5A and blue 0x3C; bits above these 24 are masked off.
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

// An image name outside the list shows the caption text.
quint8 readImage(const QJsonObject& o)
{
    static const std::pair<const char*, quint8> names[] = {
        {"kiText", kiText},           {"kiCaps", kiCaps},         {"kiShift", kiShift},
        {"kiBackspace", kiBackspace}, {"kiEnter", kiEnter},       {"kiLeft", kiLeft},
        {"kiRight", kiRight},         {"kiKeyboard", kiKeyboard},
    };
    const QString name = readText(o, "KeyImage");
    for (const auto& [text, value] : names)
        if (name.compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
            return value;
    // Also reached when KeyImage is missing, since the empty name matches no entry.
    return kiText;
}

// Flag names outside the list are passed over.
TVirtualKeyFlags readFlags(const QJsonObject& o)
{
    static const std::pair<const char*, TVirtualKeyFlag> names[] = {
        {"kfStretchVert", TVirtualKeyFlag::kfStretchVert},
        {"kfStretchHoriz", TVirtualKeyFlag::kfStretchHoriz},
        {"kfToggle", TVirtualKeyFlag::kfToggle},
        {"kfIme", TVirtualKeyFlag::kfIme},
        {"kfCustom", TVirtualKeyFlag::kfCustom},
    };
    // Flags are or-ed together, so their order and repeats do not matter: kfToggle with kfIme
    // gives 4 | 8 = 12.
    TVirtualKeyFlags flags;
    for (const auto& v : readArray(o, "Flags")) {
        const QString name = v.toString();
        for (const auto& [text, flag] : names)
            if (name.compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
                flags |= flag;
    }
    return flags;
}

// The members a key and its forms share.
template <typename TForm>
void readForm(const QJsonObject& o, TForm& form)
{
    // The two form types have no common base; the template relies on both naming these members
    // alike.
    form.Vk = readShort(o, "Vk");
    form.ScanCode = readShort(o, "ScanCode");
    form.Caption = readText(o, "Caption");
    form.KeyImage = readImage(o);
    form.ModifierName = readText(o, "ModifierName");
}

TKeyModifier readModifier(const QJsonObject& o)
{
    TKeyModifier m;
    readForm(o, m);
    m.SmallCaption = readText(o, "SmallCaption");
    return m;
}

TVirtualKey readKey(const QJsonObject& o)
{
    TVirtualKey k;
    readForm(o, k);
    // A size left out of the document becomes 0 and replaces the struct's default (14 here, 48 for
    // Width and Height), so a layout has to state the sizes it needs.
    k.FontSize = readWord(o, "FontSize");
    k.SmallFontSize = readWord(o, "SmallFontSize");
    k.Width = readWord(o, "Width");
    k.Height = readWord(o, "Height");
    k.LeftMargin = readWord(o, "LeftMargin");
    k.RightMargin = readWord(o, "RightMargin");
    k.StyleID = readText(o, "StyleID");
    k.GroupIndex = readWord(o, "GroupIndex");
    k.StretchBase = readWord(o, "StretchBase");
    k.KeyID = readText(o, "KeyID");
    k.Flags = readFlags(o);
    // An entry that is no object still adds a modifier, read from an empty object.
    for (const auto& m : readArray(o, "Modifiers"))
        k.Modifiers.append(readModifier(m.toObject()));
    return k;
}

TButtonStyle readStyle(const QJsonObject& o)
{
    TButtonStyle s;
    s.ID = readText(o, "ID");
    s.BkColor = readColour(o, "BkColor");
    s.BkColorPress = readColour(o, "BkColorPress");
    s.BkColorDisabled = readColour(o, "BkColorDisabled");
    s.BorderColor = readColour(o, "BorderColor");
    s.BorderColorPress = readColour(o, "BorderColorPress");
    s.BorderColorDisabled = readColour(o, "BorderColorDisabled");
    s.TextColor = readColour(o, "TextColor");
    s.TextColorPress = readColour(o, "TextColorPress");
    s.TextColorDisabled = readColour(o, "TextColorDisabled");
    return s;
}

} // namespace

TKeyData VKey(qint16 vk, qint16 scanCode)
{
    return TKeyData{vk, scanCode};
}

TKeyData GetVirtualKey(TKeyData key)
{
    // A scan code alone: (-1, 30) finds 'A' and becomes (65, 30).
    if (key.Vk == -1 && key.ScanCode >= 0) {
        const qint16 vk = vkOfScanCode(key.ScanCode);
        return vk < 0 ? VKey(0, 0) : VKey(vk, key.ScanCode);
    }
    // The reverse case: (65, -1) becomes (65, 30).
    if (key.Vk >= 0 && key.ScanCode == -1) {
        const qint16 scan = scanCodeOfVk(key.Vk);
        return scan < 0 ? VKey(0, 0) : VKey(key.Vk, scan);
    }
    // Two given codes are handed back as they are, without a look into the table. What is left,
    // such as (-1, -1) or a negative custom Vk, becomes (0, 0).
    if (key.Vk >= 0 && key.ScanCode >= 0)
        return key;
    return VKey(0, 0);
}

bool TVirtualKey::Equals(const TVirtualKey& a, const TVirtualKey& b)
{
    // Here a is given by its virtual key alone: (16, -1) matches both (16, 42) and (16, 54).
    if (a.ScanCode == -1 && b.ScanCode != -1)
        return a.Vk == b.Vk;
    // Once either side has a virtual key both codes must agree, so with the arguments swapped (16,
    // 42) does not match (16, -1).
    if (a.Vk != -1 || b.Vk != -1)
        return a.ScanCode == b.ScanCode && a.Vk == b.Vk;
    // Neither side has a virtual key here, so the scan codes decide, and a missing one matches
    // whatever the other has.
    return a.ScanCode == -1 || b.ScanCode == -1 || a.ScanCode == b.ScanCode;
}

// The pointer leads into the list itself: an Add may move the items and leave it dangling, so ask
// again after the list has changed.
const TButtonStyle* TButtonStyles::ItemByID(const QString& id) const
{
    for (const auto& s : m_items)
        if (s.ID == id)
            return &s;
    return nullptr;
}

void TButtonStyles::SetItemByID(const QString& id, const TButtonStyle& style)
{
    for (auto& s : m_items)
        if (s.ID == id) {
            // The whole style is copied over, ID included: if style.ID differs from id, the entry
            // is found under the new ID from then on.
            s = style;
            return;
        }
}

bool TVirtualKeyLayout::LoadFromJsonStream(QIODevice& stream)
{
    return LoadFromJson(stream.readAll());
}

bool TVirtualKeyLayout::LoadFromJson(const QByteArray& document)
{
    QJsonParseError error;
    // Member names may stand without quotes, as the layouts were first
    // written.
    const QJsonDocument doc = ParseLooseJson(document, &error);
    // An array at the top can be valid JSON but is no layout, hence the second test. No member has
    // been assigned yet, so on false the layout keeps what it held.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // A broken document must not take the program down; the keyboard just
        // shows no keys, and the log says why.
        qWarning().noquote() << QStringLiteral("键盘布局无效：%1 (位置 %2)")
                                    .arg(error.errorString())
                                    .arg(error.offset);
        return false;
    }
    const QJsonObject top = doc.object();
    KeyboardName = readText(top, "KeyboardName");
    KeyboardType = readText(top, "KeyboardType");
    MinWidth = top.value(QLatin1String("MinWidth")).toInt();
    MinHeight = top.value(QLatin1String("MinHeight")).toInt();
    MaxWidth = top.value(QLatin1String("MaxWidth")).toInt();
    MaxHeight = top.value(QLatin1String("MaxHeight")).toInt();
    Width = top.value(QLatin1String("Width")).toInt();
    Height = top.value(QLatin1String("Height")).toInt();
    // Styles, and the groups below, are appended to what the layout already holds, so load into a
    // fresh object.
    for (const auto& s : readArray(top, "ButtonStyles"))
        ButtonStyles.Add(readStyle(s.toObject()));
    for (const auto& g : readArray(top, "KeyGroups")) {
        const QJsonObject go = g.toObject();
        TVirtualKeyGroup group;
        group.LeftOffset = go.value(QLatin1String("LeftOffset")).toInt();
        group.Width = go.value(QLatin1String("Width")).toInt();
        group.Height = go.value(QLatin1String("Height")).toInt();
        for (const auto& r : readArray(go, "KeyRows")) {
            const QJsonObject ro = r.toObject();
            TVirtualKeyRow row;
            row.TopMargin = ro.value(QLatin1String("TopMargin")).toInt();
            row.BottomMargin = ro.value(QLatin1String("BottomMargin")).toInt();
            row.LeftOffset = ro.value(QLatin1String("LeftOffset")).toInt();
            for (const auto& k : readArray(ro, "Keys"))
                row.Keys.push_back(readKey(k.toObject()));
            group.KeyRows.push_back(std::move(row));
        }
        KeyGroups.push_back(std::move(group));
    }
    return true;
}

void TVirtualKeyLayout::ComputeSize()
{
    // The totals start again from zero, so a repeated call gives the same result, and sizes read
    // from the document are overwritten.
    Width = 0;
    Height = 0;
    for (auto& group : KeyGroups) {
        group.Width = 0;
        group.Height = 0;
        for (auto& row : group.KeyRows) {
            // A row offset by 10 with two keys 48 wide ends at x = 10 + 48 + 48 = 106.
            int x = row.LeftOffset;
            row.RowHeight = 0;
            for (const auto& key : row.Keys) {
                // A key that spans rows downward does not make its row taller.
                if (!key.Flags.testFlag(TVirtualKeyFlag::kfStretchVert))
                    row.RowHeight = std::max<int>(row.RowHeight, key.Height);
                x += key.Width;
            }
            group.Width = std::max(group.Width, x);
            group.Height += row.RowHeight;
        }
        // Groups stand side by side, so the tallest sets the height while the widths add up:
        // groups 106 and 96 wide with offsets 0 and 12 give 106 + 12 + 96 = 214.
        Height = std::max(Height, group.Height);
        Width += group.LeftOffset + group.Width;
    }
}
