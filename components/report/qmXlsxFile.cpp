/*
 * Converts between .xlsx packages and the in-memory TqmSheet and TqmWorkbook. Reading opens the
 * zip, follows the relationship parts to the workbook, loads theme, shared strings and styles, and
 * then parses the sheets, whose cells refer to those shared lists by index. Writing goes the other
 * way round: the sheets are produced first and collect the styles and strings they use, after
 * which the shared parts are written from those collections. Rows and columns count from 0 in
 * memory and from 1 in the file, and sizes are pixels in memory but characters and points in the
 * file. Both directions report failure by throwing TqmException. The public functions at the end
 * wrap a reader or writer that serves a single call.
 */
#include "qmXlsxFile.h"

#include "qmSheetPalette.h"

#include "qmZipArchive.h"

#include "qmException.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>
#include <set>

namespace {

// The writer uses these four namespaces. The reader compares local element names instead, so it
// does not depend on the prefix or the exact namespace of a file.
const QString MainNs = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString RelNs =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString PackageRelNs =
    QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString ContentTypesNs =
    QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");

// Excel measures columns in digits of the normal font; at 96 dpi with the
// usual fonts a digit is 7 pixels wide, and a column has 5 pixels of margin.
constexpr int DigitWidth = 7;
// It is added to the default column width on reading and taken off on writing; the width of a
// single column in the file already contains it.
constexpr int ColumnMargin = 5;
// The normal font written files state, which nothing is shown in: its digit
// is those 7 pixels wide in spreadsheet programs (Arial, or the metric twin
// every office suite ships), so a column opens there as wide as it is here.
// A cell font would measure columns by the font the machine substitutes.
constexpr double NormalFontSize = 9.5;
const QString NormalFontName = QStringLiteral("Arial");

// The biggest sheet a spreadsheet program opens.
constexpr int MaxRows = 1048576;
// Limits column numbers when cell names are parsed and when column entries are read, so a damaged
// range cannot make the reader loop past the last possible column.
constexpr int MaxColumns = 16384;

// The tallest row (409.5 points) and widest column (255 characters) that
// spreadsheet programs accept without repairing the file.
constexpr int MaxRowPixels = 546;
// 255 characters of 7 pixels are 1785 pixels. The two limits are applied when writing; sizes in
// memory may be larger.
constexpr int MaxColumnPixels = 255 * DigitWidth;

// A sheet name spreadsheet programs accept: 31 characters at most, none of
// the characters they reserve.
QString sheetName(const QString& name)
{
    // The name is cut first and the reserved characters are then replaced one for one, so the
    // result stays within 31 characters. A blank name becomes "Sheet1". Making names differ from
    // each other is left to XlsxWriter::Write.
    QString fixed = name.left(31);
    for (QChar& c : fixed)
        if (QStringLiteral("[]:*?/\\").contains(c))
            c = QLatin1Char('_');
    return fixed.trimmed().isEmpty() ? QStringLiteral("Sheet1") : fixed;
}

int columnPixels(double width)
{
    return static_cast<int>(
        std::trunc((256 * width + std::trunc(128.0 / DigitWidth)) / 256 * DigitWidth));
}

// The inverse of columnPixels: 64 pixels are written as 9.14285714285714 characters, which reads
// back as 64.49 and is cut to 64.
double columnWidthOfPixels(int pixels)
{
    return static_cast<double>(pixels) / DigitWidth;
}

// A point is 4/3 pixel at 96 dpi: 15 points are 20 pixels, and the tallest row of 409.5 points is
// 546.
int rowPixels(double points)
{
    return static_cast<int>(std::lround(points * 4 / 3));
}

// The inverse of rowPixels: 20 pixels are 15 points. Each pixel count survives writing and
// reading, because three quarters times four thirds is one.
double rowPointsOfPixels(int pixels)
{
    return pixels * 0.75;
}

// Writes a decimal point whatever the user's locale, as the file needs, with up to 15 significant
// digits and no trailing zeros: 9.5 stays "9.5".
QString number(double value)
{
    return QString::number(value, 'g', 15);
}

// ---------------------------------------------------------------------------
// Names of styles in the file

const char* const HAlignNames[] = {"general", "left",    "center",           "right",
                                   "fill",    "justify", "centerContinuous", "distributed"};
// These name tables are indexed by the numeric value of their enum. An entry moved here, or an
// enum value inserted there, changes the meaning of every later entry in both reading and writing.
const char* const VAlignNames[] = {"top", "center", "bottom", "justify", "distributed"};
const char* const BorderNames[] = {"none",
                                   "thin",
                                   "medium",
                                   "dashed",
                                   "dotted",
                                   "thick",
                                   "double",
                                   "hair",
                                   "mediumDashed",
                                   "dashDot",
                                   "mediumDashDot",
                                   "dashDotDot",
                                   "mediumDashDotDot",
                                   "slantDashDot"};

// Finds the enum value whose position in the table holds the name; "center" in HAlignNames is
// value 2. An absent attribute arrives as an empty name and, like an unknown one, gives the
// fallback.
template <class Enum, size_t N>
Enum enumOfName(QStringView name, const char* const (&names)[N], Enum fallback)
{
    for (size_t i = 0; i < N; ++i)
        if (name == QLatin1String(names[i]))
            return static_cast<Enum>(i);
    return fallback;
}

// The reverse of enumOfName. A value beyond the table gives its first name instead of reading past
// the end.
template <class Enum, size_t N>
QString nameOfEnum(Enum value, const char* const (&names)[N])
{
    const auto i = static_cast<size_t>(value);
    return QLatin1String(i < N ? names[i] : names[0]);
}

// The number formats every spreadsheet program knows by their number.
const QHash<int, QString>& builtinNumberFormats()
{
    // Read by number in readStyles and searched by format text in styles(). Number 0, the general
    // format, is left out on purpose: looking it up gives an empty text, and styles() can use 0 as
    // "not found". The backslash in format 13 keeps two question marks and a slash from forming a
    // trigraph.
    static const QHash<int, QString> formats = {
        {1, "0"},
        {2, "0.00"},
        {3, "#,##0"},
        {4, "#,##0.00"},
        {9, "0%"},
        {10, "0.00%"},
        {11, "0.00E+00"},
        {12, "# ?/?"},
        {13, "# ?\?/??"},
        {14, "mm-dd-yy"},
        {15, "d-mmm-yy"},
        {16, "d-mmm"},
        {17, "mmm-yy"},
        {18, "h:mm AM/PM"},
        {19, "h:mm:ss AM/PM"},
        {20, "h:mm"},
        {21, "h:mm:ss"},
        {22, "m/d/yy h:mm"},
        {37, "#,##0 ;(#,##0)"},
        {38, "#,##0 ;[Red](#,##0)"},
        {39, "#,##0.00;(#,##0.00)"},
        {40, "#,##0.00;[Red](#,##0.00)"},
        {45, "mm:ss"},
        {46, "[h]:mm:ss"},
        {47, "mmss.0"},
        {48, "##0.0E+0"},
        {49, "@"},
    };
    return formats;
}

// ---------------------------------------------------------------------------
// Texts: characters XML cannot carry travel as _xHHHH_.

bool isXmlChar(char16_t c)
{
    // Tests one UTF-16 unit. Surrogates pass this test, so encodeText has to check separately
    // whether they form a pair.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c < 0xFFFE);
}

// Makes a text fit for XML so that decodeText gives back the original. Valid surrogate pairs and
// ordinary characters are copied, anything XML forbids becomes an escape, and an underscore that
// happens to begin something like an escape is escaped itself.
QString encodeText(const QString& text)
{
    static const QRegularExpression escapeLike(QStringLiteral("^_x[0-9A-Fa-f]{4}_"));
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool pair =
            c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        // Both halves are copied together and the second is skipped; taken alone, each would be
        // escaped as a stray surrogate.
        if (pair) {
            out.append(c);
            out.append(text.at(++i));
        } else if (!isXmlChar(c.unicode()) || c.isSurrogate()) {
            // Always four digits, as decodeText expects: character 1 becomes "_x0001_".
            const QString hex = QString::number(c.unicode(), 16).toUpper();
            out.append(QStringLiteral("_x") + hex.rightJustified(4, QLatin1Char('0')) +
                       QLatin1Char('_'));
        } else if (c == QLatin1Char('_') && escapeLike.match(QStringView(text).mid(i)).hasMatch()) {
            // A literal "_x0041_" would come back as "A". Escaping its first underscore gives
            // "_x005F_x0041_", which decodes to the literal text again.
            out.append(QStringLiteral("_x005F_"));
        } else {
            out.append(c);
        }
    }
    return out;
}

// Replaces each escape by its character and copies the text between them unchanged. Strings
// without "_x" return at once, which spares most cells the regular expression.
QString decodeText(const QString& text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    // Matches do not overlap. In "_x005F_x0041_" the first match takes the underscore that follows
    // 5F, so the rest, "x0041_", is no escape and stays as text.
    auto it = escape.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out.append(QStringView(text).mid(last, m.capturedStart() - last));
        out.append(QChar(static_cast<char16_t>(m.captured(1).toUInt(nullptr, 16))));
        last = m.capturedEnd();
    }
    // The text behind the last escape, or the whole text if "_x" occurred without forming an
    // escape.
    out.append(QStringView(text).mid(last));
    return out;
}

// ---------------------------------------------------------------------------
// Colours

// The colours of the usual Office theme, in the order colour indexes use:
// light 1, dark 1, light 2, dark 2, six accents, the two link colours.
QList<QColor> defaultTheme()
{
    return {QColor::fromRgb(0xFFFFFF), QColor::fromRgb(0x000000), QColor::fromRgb(0xEEECE1),
            QColor::fromRgb(0x1F497D), QColor::fromRgb(0x4F81BD), QColor::fromRgb(0xC0504D),
            QColor::fromRgb(0x9BBB59), QColor::fromRgb(0x8064A2), QColor::fromRgb(0x4BACC6),
            QColor::fromRgb(0xF79646), QColor::fromRgb(0x0000FF), QColor::fromRgb(0x800080)};
}

QColor applyTint(QColor color, double tint)
{
    if (tint == 0)
        return color;
    float h, s, l;
    color.getHslF(&h, &s, &l);
    l = tint < 0 ? static_cast<float>(l * (1 + tint)) : static_cast<float>(l * (1 - tint) + tint);
    return QColor::fromHslF(h, s, qBound(0.0f, l, 1.0f));
}

// Eight hex digits with the opaque alpha in front; the colour's own alpha is masked out. Pure red
// gives "FFFF0000".
QString colorText(const QColor& color)
{
    return QStringLiteral("FF%1").arg(color.rgb() & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

// ---------------------------------------------------------------------------
// Reading

struct Relation {
    // The full type address. relationTarget compares only its end.
    QString Type;
    // Already resolved against the part that names it, so it can be handed to hasPart and part as
    // it is.
    QString Target;
};

// Parses one package. Read and ReadBook both begin with open(), which appends to the lists of
// sheets, strings and styles, so an object serves one such call. Every failure found here goes
// through fail(), which puts the file name in front of the reason.
class XlsxReader {
public:
    XlsxReader(const QByteArray& data, const QString& fileName)
        : m_data(data)
        , m_fileName(fileName)
    {
    }

    // The active sheet alone, or every sheet.
    TqmSheet Read();
    TqmWorkbook ReadBook();

private:
    // One sheet as listed by the workbook. Path is empty when its relationship is missing, which
    // readEntry reports once that sheet is wanted.
    struct SheetEntry {
        QString Name;
        QString Path;
    };
    // Opens the zip and reads the workbook's list of sheets and the parts
    // every sheet shares.
    void open();
    TqmSheet readEntry(int index);
    // Declared noreturn so that functions ending in a call to it, such as part(), need no return
    // value there.
    [[noreturn]] void fail(const QString& why) const
    {
        throw TqmException(QStringLiteral("读取Excel文件[%1]失败：%2").arg(m_fileName, why));
    }
    QByteArray part(const QString& path);
    // Part names are compared without regard to letter case, through the lower-case keys filled in
    // open().
    bool hasPart(const QString& path) const { return m_parts.contains(path.toLower()); }
    void checkXml(const QXmlStreamReader& xml, const QString& path) const;
    QHash<QString, Relation> relations(const QString& partPath);
    static QString resolve(const QString& fromPart, const QString& target);
    static QString relationTarget(const QHash<QString, Relation>& rels, const QString& typeEnd);

    void readTheme(const QString& path);
    void readSharedStrings(const QString& path);
    void readStyles(const QString& path);
    void readSheet(const QString& path, TqmSheet& sheet);
    QColor readColor(const QXmlStreamReader& xml) const;
    QString readRichText(QXmlStreamReader& xml) const;

    QByteArray m_data;
    QString m_fileName;
    // The zip reader is given a pointer to this buffer and is used until the last sheet is read.
    // The buffer is declared before m_zip and therefore destroyed after it.
    QBuffer m_buffer;
    std::unique_ptr<TqmZipReader> m_zip;
    QHash<QString, QString> m_parts; // lower-case name -> name in the zip
    // Starts as the usual Office colours; readTheme overwrites those entries the file states in a
    // usable form.
    QList<QColor> m_theme = defaultTheme();
    // The position in this list is the number that cells of type "s" hold.
    QStringList m_strings;
    // One entry for each cell format in the order of the file; a cell's "s" attribute is a
    // position in it. The first entry becomes the default style of every sheet.
    QList<TqmCellStyle> m_xfs;
    QList<SheetEntry> m_sheets;
    int m_activeTab = 0;
    bool m_r1c1 = false;
};

// Gives a part's unpacked bytes, or fails with the part's name, both when it is absent and when
// the zip layer throws while unpacking. Callers for which a part is optional ask hasPart first.
QByteArray XlsxReader::part(const QString& path)
{
    const QString name = m_parts.value(path.toLower());
    if (name.isEmpty())
        fail(QStringLiteral("缺少 %1").arg(path));
    try {
        return m_zip->Read(name);
    } catch (const TqmException&) {
        fail(QStringLiteral("无法解压 %1").arg(path));
    }
}

void XlsxReader::checkXml(const QXmlStreamReader& xml, const QString& path) const
{
    // QXmlStreamReader reports atEnd() after an error as well as at the real end. Without this
    // call after each loop, a truncated part would pass as a complete one.
    if (xml.hasError())
        fail(QStringLiteral("%1 第%2行格式错误：%3")
                 .arg(path)
                 .arg(xml.lineNumber())
                 .arg(xml.errorString()));
}

// Turns a relationship target into a path within the zip. A leading slash means the package root:
// "/xl/styles.xml" gives "xl/styles.xml". Otherwise it is relative to the folder of the naming
// part: "worksheets/sheet1.xml" named by "xl/workbook.xml" gives "xl/worksheets/sheet1.xml", and
// cleanPath resolves any "..".
QString XlsxReader::resolve(const QString& fromPart, const QString& target)
{
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    const int slash = fromPart.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash < 0 ? QString() : fromPart.left(slash + 1);
    return QDir::cleanPath(dir + target);
}

// The relationships of a part by their id. They live in a _rels folder beside it:
// "xl/workbook.xml" has "xl/_rels/workbook.xml.rels", and the empty path, meaning the package
// itself, has "_rels/.rels". A part without such a file has none, which is no error.
QHash<QString, Relation> XlsxReader::relations(const QString& partPath)
{
    const int slash = partPath.lastIndexOf(QLatin1Char('/'));
    const QString relsPath = partPath.left(slash + 1) + QStringLiteral("_rels/") +
                             partPath.mid(slash + 1) + QStringLiteral(".rels");
    QHash<QString, Relation> rels;
    if (!hasPart(relsPath))
        return rels;
    QXmlStreamReader xml(part(relsPath));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")) {
            const auto a = xml.attributes();
            // An external target is an address outside the package and must not be resolved as a
            // part.
            if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
                continue;
            rels.insert(a.value(QLatin1String("Id")).toString(),
                        {a.value(QLatin1String("Type")).toString(),
                         resolve(partPath, a.value(QLatin1String("Target")).toString())});
        }
    }
    checkXml(xml, relsPath);
    return rels;
}

QString XlsxReader::relationTarget(const QHash<QString, Relation>& rels, const QString& typeEnd)
{
    // Compares the end of the type because the front differs between the transitional and the
    // strict form of the format. No match gives an empty path, which the readers of optional parts
    // take as "not there".
    for (const Relation& rel : rels)
        if (rel.Type.endsWith(typeEnd))
            return rel.Target;
    return {};
}

// Reads the colour attributes of the element the reader stands on, without moving it. An explicit
// RGB value goes before a theme index, and that before a palette index. An index out of range, a
// bad number or an automatic colour gives an invalid QColor, which the rest of the code treats as
// "no colour stated".
QColor XlsxReader::readColor(const QXmlStreamReader& xml) const
{
    const auto a = xml.attributes();
    QColor color;
    if (a.hasAttribute(QLatin1String("rgb"))) {
        const QString rgb = a.value(QLatin1String("rgb")).toString();
        bool ok = false;
        // The last six digits leave out the alpha: "FF1F497D" is read as 1F497D.
        const uint value = rgb.right(6).toUInt(&ok, 16);
        if (ok)
            color = QColor::fromRgb(static_cast<QRgb>(value));
    } else if (a.hasAttribute(QLatin1String("theme"))) {
        // Depends on m_theme being in colour index order, which readTheme arranges, and on the
        // theme having been read before the styles.
        const int index = a.value(QLatin1String("theme")).toInt();
        if (index >= 0 && index < m_theme.size())
            color = m_theme.at(index);
    } else if (a.hasAttribute(QLatin1String("indexed"))) {
        const int index = a.value(QLatin1String("indexed")).toInt();
        if (index >= 0 && index < qmSheetPalette::IndexedCount)
            color = qmSheetPalette::IndexedColor(index);
    }
    // A tint modifies whichever kind of colour was found; without a colour there is nothing to
    // modify.
    if (color.isValid() && a.hasAttribute(QLatin1String("tint")))
        color = applyTint(color, a.value(QLatin1String("tint")).toDouble());
    return color;
}

void XlsxReader::readTheme(const QString& path)
{
    if (path.isEmpty() || !hasPart(path))
        return;
    // The scheme lists dark 1, light 1, dark 2, light 2, ...; colour indexes
    // swap the first two pairs.
    QList<QColor> scheme;
    QXmlStreamReader xml(part(path));
    bool inScheme = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("clrScheme")) {
            inScheme = true;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("clrScheme")) {
            break;
        } else if (inScheme && xml.isStartElement()) {
            const auto a = xml.attributes();
            // A colour's position in the list is its index, so one that cannot be parsed is still
            // appended, as an invalid entry, to keep the later ones in place. A system colour is
            // taken from the value the saving program last saw.
            if (xml.name() == QLatin1String("srgbClr"))
                scheme.append(QColor(QLatin1Char('#') + a.value(QLatin1String("val")).toString()));
            else if (xml.name() == QLatin1String("sysClr"))
                scheme.append(
                    QColor(QLatin1Char('#') + a.value(QLatin1String("lastClr")).toString()));
        }
    }
    checkXml(xml, path);
    // The swaps below need four entries. A shorter scheme is ignored and the default theme stays.
    if (scheme.size() < 4)
        return;
    std::swap(scheme[0], scheme[1]);
    std::swap(scheme[2], scheme[3]);
    // Invalid entries keep the default colour, and entries beyond the twelve known ones are
    // ignored.
    for (int i = 0; i < scheme.size() && i < m_theme.size(); ++i)
        if (scheme.at(i).isValid())
            m_theme[i] = scheme.at(i);
}

// The plain text of a string item: its own text or its runs, without the
// phonetic guides.
QString XlsxReader::readRichText(QXmlStreamReader& xml) const
{
    // The reader must stand on the start of the string item. On return it stands on the matching
    // end, so the caller's loop goes on with the next element.
    QString text;
    const QString element = xml.name().toString();
    // Counts the open elements within a phonetic guide, whose "t" elements would otherwise be
    // added to the text. On entering the guide it is 1, inside its text 2, and it returns to 0 at
    // the guide's end.
    int skipDepth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (skipDepth > 0 || xml.name() == QLatin1String("rPh"))
                ++skipDepth;
            else if (xml.name() == QLatin1String("t"))
                text += decodeText(xml.readElementText());
        } else if (xml.isEndElement()) {
            if (skipDepth > 0)
                --skipDepth;
            else if (xml.name() == element)
                break;
        }
    }
    return text;
}

// Collects every string item in file order, empty ones too, since cells refer to them by position.
// A workbook without texts may lack the part; the list then stays empty.
void XlsxReader::readSharedStrings(const QString& path)
{
    if (path.isEmpty() || !hasPart(path))
        return;
    QXmlStreamReader xml(part(path));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("si"))
            m_strings.append(readRichText(xml));
    }
    checkXml(xml, path);
}

// Fonts, fills and borders are gathered in lists first, and each cell format then picks its
// entries by index to form a complete TqmCellStyle. This needs the formats to stand behind those
// lists in the part, as the format prescribes. Without a styles part m_xfs stays empty and cells
// get the sheet's default style.
void XlsxReader::readStyles(const QString& path)
{
    if (path.isEmpty() || !hasPart(path))
        return;
    // The initial values apply to whatever a font element leaves out, and to a format whose font
    // number is not in the list.
    struct Font {
        QString Name = QStringLiteral("宋体");
        double Size = 11;
        bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
        QColor Color;
    };
    struct Border {
        TqmCellBorder Left, Top, Right, Bottom;
    };
    QHash<int, QString> numberFormats;
    QList<Font> fonts;
    QList<QColor> fills;
    QList<Border> borders;

    // For switches such as bold, the bare element means on; only a value of "0" or "false" turns
    // it off.
    auto flag = [](const QXmlStreamReader& x) {
        const auto v = x.attributes().value(QLatin1String("val"));
        return v.isEmpty() || (v != QLatin1String("0") && v != QLatin1String("false"));
    };

    QXmlStreamReader xml(part(path));
    // The list being read. The same element names also occur elsewhere in the part, for instance
    // fonts and fills in conditional formats, and those must not be added to the lists or the
    // indexes would shift.
    QString section;
    // The border side whose element is open, so that a "color" inside it finds its place. It
    // points into the last entry of borders and is reset when the side ends, before another border
    // can be appended and move the list.
    TqmCellBorder* edge = nullptr;
    bool inPattern = false;
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("fonts") || name == QLatin1String("fills") ||
                name == QLatin1String("borders") || name == QLatin1String("cellXfs"))
                section.clear();
            if (name == QLatin1String("cellXfs"))
                inCellXfs = false;
            if (name == QLatin1String("patternFill"))
                inPattern = false;
            if (name == QLatin1String("left") || name == QLatin1String("right") ||
                name == QLatin1String("top") || name == QLatin1String("bottom") ||
                name == QLatin1String("start") || name == QLatin1String("end"))
                edge = nullptr;
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const QString name = xml.name().toString();
        const auto a = xml.attributes();
        if (name == QLatin1String("numFmt")) {
            numberFormats.insert(a.value(QLatin1String("numFmtId")).toInt(),
                                 a.value(QLatin1String("formatCode")).toString());
        } else if (name == QLatin1String("fonts") || name == QLatin1String("fills") ||
                   name == QLatin1String("borders")) {
            section = name;
        } else if (name == QLatin1String("cellXfs")) {
            section = name;
            inCellXfs = true;
        } else if (section == QLatin1String("fonts")) {
            // Settings that stand before any font element have nothing to apply to and are
            // skipped.
            if (name == QLatin1String("font"))
                fonts.append(Font{});
            else if (fonts.isEmpty())
                continue;
            else if (name == QLatin1String("b"))
                fonts.last().Bold = flag(xml);
            else if (name == QLatin1String("i"))
                fonts.last().Italic = flag(xml);
            else if (name == QLatin1String("strike"))
                fonts.last().StrikeOut = flag(xml);
            else if (name == QLatin1String("u"))
                fonts.last().Underline = a.value(QLatin1String("val")) != QLatin1String("none");
            else if (name == QLatin1String("sz"))
                fonts.last().Size = a.value(QLatin1String("val")).toDouble();
            else if (name == QLatin1String("name"))
                fonts.last().Name = a.value(QLatin1String("val")).toString();
            else if (name == QLatin1String("color"))
                fonts.last().Color = readColor(xml);
        } else if (section == QLatin1String("fills")) {
            if (name == QLatin1String("fill")) {
                // Each fill gets an entry, coloured or not, because formats count all of them. An
                // invalid colour stands for no fill.
                fills.append(QColor());
            } else if (name == QLatin1String("patternFill") && !fills.isEmpty()) {
                // Only solid patterns give a cell colour, and theirs is the foreground colour.
                // Other patterns and gradients are read as no fill.
                inPattern = a.value(QLatin1String("patternType")) == QLatin1String("solid");
            } else if (name == QLatin1String("fgColor") && inPattern && !fills.isEmpty()) {
                fills.last() = readColor(xml);
            }
        } else if (section == QLatin1String("borders")) {
            if (name == QLatin1String("border")) {
                borders.append(Border{});
                continue;
            }
            if (borders.isEmpty())
                continue;
            // A side element selects its edge and then falls through to set the style; a "color"
            // element uses the edge already selected. Anything else, such as the diagonal and its
            // colour, is skipped, because by then no edge is open.
            Border& b = borders.last();
            if (name == QLatin1String("left") || name == QLatin1String("start"))
                edge = &b.Left;
            else if (name == QLatin1String("right") || name == QLatin1String("end"))
                edge = &b.Right;
            else if (name == QLatin1String("top"))
                edge = &b.Top;
            else if (name == QLatin1String("bottom"))
                edge = &b.Bottom;
            else if (name == QLatin1String("color") && edge)
                edge->Color = readColor(xml);
            else
                continue;
            if (name != QLatin1String("color"))
                edge->Style =
                    enumOfName(a.value(QLatin1String("style")), BorderNames, TqmBorderStyle::None);
        } else if (inCellXfs) {
            if (name == QLatin1String("xf")) {
                TqmCellStyle style;
                // A font number outside the list gives the default font. In the same way an
                // unknown fill gives no colour and an unknown border gives no lines, so a faulty
                // index does not stop the reading.
                const Font font = fonts.value(a.value(QLatin1String("fontId")).toInt(), Font{});
                style.FontName = font.Name;
                style.FontSize = font.Size;
                style.Bold = font.Bold;
                style.Italic = font.Italic;
                style.Underline = font.Underline;
                style.StrikeOut = font.StrikeOut;
                style.FontColor = font.Color;
                style.FillColor = fills.value(a.value(QLatin1String("fillId")).toInt());
                const Border border =
                    borders.value(a.value(QLatin1String("borderId")).toInt(), Border{});
                style.Left = border.Left;
                style.Top = border.Top;
                style.Right = border.Right;
                style.Bottom = border.Bottom;
                // A format defined in the file goes before the built-in one of the same number. A
                // number known to neither, and 0 for general, gives an empty text.
                const int format = a.value(QLatin1String("numFmtId")).toInt();
                style.NumberFormat = numberFormats.contains(format)
                                         ? numberFormats.value(format)
                                         : builtinNumberFormats().value(format);
                m_xfs.append(style);
            } else if (name == QLatin1String("alignment") && !m_xfs.isEmpty()) {
                // The alignment element is a child of the format just appended, so it completes
                // the last entry.
                TqmCellStyle& style = m_xfs.last();
                style.HAlign = enumOfName(a.value(QLatin1String("horizontal")), HAlignNames,
                                          TqmHAlign::General);
                style.VAlign =
                    enumOfName(a.value(QLatin1String("vertical")), VAlignNames, TqmVAlign::Bottom);
                const auto wrap = a.value(QLatin1String("wrapText"));
                style.WrapText = wrap == QLatin1String("1") || wrap == QLatin1String("true");
            }
        }
    }
    checkXml(xml, path);
}

// Fills the sheet in one pass over the part. The sheet's DefaultStyle must be set beforehand,
// since cells with an invalid style index receive it, and the shared strings and styles must have
// been read.
void XlsxReader::readSheet(const QString& path, TqmSheet& sheet)
{
    QXmlStreamReader xml(part(path));
    // The position of the last row and cell seen. Files may leave out the numbers, in which case
    // an element follows its predecessor; starting at -1 puts the first one at 0.
    int row = -1;
    int col = -1;
    bool hasBaseWidth = false;
    int baseWidth = 8;
    bool hasDefaultWidth = false;
    bool hasView = false;
    // A missing or unreadable attribute gives the fallback, so each caller states the format's own
    // default.
    const auto flag = [](QStringView value, bool fallback) {
        if (value == QLatin1String("1") || value == QLatin1String("true"))
            return true;
        if (value == QLatin1String("0") || value == QLatin1String("false"))
            return false;
        return fallback;
    };
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        const auto a = xml.attributes();
        if (name == QLatin1String("sheetView") && !hasView) {
            // The first view is the one a spreadsheet program opens with.
            hasView = true;
            sheet.View.ShowGridLines = flag(a.value(QLatin1String("showGridLines")), true);
            sheet.View.ShowHeadings = flag(a.value(QLatin1String("showRowColHeaders")), true);
            sheet.View.ShowFormulas = flag(a.value(QLatin1String("showFormulas")), false);
        } else if (name == QLatin1String("sheetFormatPr")) {
            if (a.hasAttribute(QLatin1String("defaultRowHeight")))
                sheet.DefaultRowHeight =
                    rowPixels(a.value(QLatin1String("defaultRowHeight")).toDouble());
            if (a.hasAttribute(QLatin1String("defaultColWidth"))) {
                hasDefaultWidth = true;
                // The stated default excludes the margin: 10 characters are 70 pixels plus 5, so
                // 75. worksheet() takes the 5 off again.
                sheet.DefaultColumnWidth =
                    columnPixels(a.value(QLatin1String("defaultColWidth")).toDouble()) +
                    ColumnMargin;
            }
            if (a.hasAttribute(QLatin1String("baseColWidth"))) {
                hasBaseWidth = true;
                baseWidth = a.value(QLatin1String("baseColWidth")).toInt();
            }
        } else if (name == QLatin1String("col")) {
            // The file's column numbers start at 1 and both ends are included. Clamping turns a
            // missing or wild number into a valid one, so min 3 and max 5 fill columns 2 to 4 in
            // memory.
            const int first = qBound(1, a.value(QLatin1String("min")).toInt(), MaxColumns) - 1;
            const int last = qBound(1, a.value(QLatin1String("max")).toInt(), MaxColumns) - 1;
            const auto hidden = a.value(QLatin1String("hidden"));
            const bool isHidden = hidden == QLatin1String("1") || hidden == QLatin1String("true");
            const auto custom = a.value(QLatin1String("customWidth"));
            // No margin is added here, unlike for the default width: the width of a column entry
            // already includes it.
            const int width = columnPixels(a.value(QLatin1String("width")).toDouble());
            // A width of the column's own, or one the program fitted.
            const bool hasWidth =
                a.hasAttribute(QLatin1String("width")) &&
                (custom == QLatin1String("1") || custom == QLatin1String("true") ||
                 width != sheet.DefaultColumnWidth);
            for (int c = first; c <= last; ++c) {
                if (hasWidth)
                    sheet.SetColumnWidth(c, width);
                if (isHidden)
                    sheet.SetColumnHidden(c, true);
            }
        } else if (name == QLatin1String("row")) {
            const int r = a.value(QLatin1String("r")).toInt();
            // A missing or impossible number places the row behind the previous one.
            row = r >= 1 && r <= MaxRows ? r - 1 : row + 1;
            // Cells without a name count from the first column again in each row.
            col = -1;
            if (a.hasAttribute(QLatin1String("ht")))
                sheet.SetRowHeight(row, rowPixels(a.value(QLatin1String("ht")).toDouble()));
            const auto hidden = a.value(QLatin1String("hidden"));
            if (hidden == QLatin1String("1") || hidden == QLatin1String("true"))
                sheet.SetRowHidden(row, true);
        } else if (name == QLatin1String("c")) {
            // The place behind the previous cell is the starting assumption; ParseCellName
            // replaces it when the cell names its position.
            int r = row, c = col + 1;
            if (a.hasAttribute(QLatin1String("r")) &&
                !TqmXlsxFile::ParseCellName(a.value(QLatin1String("r")), r, c))
                fail(QStringLiteral("%1 中的单元格位置“%2”无效")
                         .arg(path, a.value(QLatin1String("r"))));
            if (r < 0)
                r = 0;
            // Remembered from the cell's own name, so a following cell without one continues from
            // here.
            row = r;
            col = c;
            const QString type = a.value(QLatin1String("t")).toString();
            const int styleIndex = a.value(QLatin1String("s")).toInt();
            TqmSheetCell& cell = sheet.CellAt(r, c);
            // A missing "s" attribute reads as 0, the first format.
            cell.Style = styleIndex >= 0 && styleIndex < m_xfs.size() ? m_xfs.at(styleIndex)
                                                                      : sheet.DefaultStyle;
            QString value;
            bool hasValue = false;
            // Visits the children of the cell. Each branch must read its child to the end, or the
            // loop would descend into it and miss the end of the cell.
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("v")) {
                    value = xml.readElementText();
                    hasValue = true;
                } else if (xml.name() == QLatin1String("f")) {
                    cell.Formula = xml.readElementText();
                } else if (xml.name() == QLatin1String("is")) {
                    value = readRichText(xml);
                    hasValue = true;
                } else {
                    xml.skipCurrentElement();
                }
            }
            if (!cell.Formula.isEmpty() || !hasValue)
                continue; // a stored formula result would be stale once filled
            if (type == QLatin1String("s")) {
                // A reference to a string that does not exist fails the whole read, naming the
                // cell, rather than leaving a blank that looks like data.
                const int index = value.toInt();
                if (index < 0 || index >= m_strings.size())
                    fail(QStringLiteral("%1 的单元格 %2 引用了不存在的字符串")
                             .arg(path, TqmXlsxFile::CellName(r, c)));
                cell.Text = m_strings.at(index);
            } else if (type == QLatin1String("inlineStr") || type == QLatin1String("str")) {
                // An inline string was already decoded in readRichText. Decoding it a second time
                // would turn an escaped literal "_x0041_" into "A".
                cell.Text = type == QLatin1String("str") ? decodeText(value) : value;
            } else if (type == QLatin1String("b")) {
                // Stored as 1 or 0 in the file and kept as the word that a spreadsheet shows;
                // worksheet() translates it back.
                cell.Kind = TqmCellKind::Boolean;
                cell.Text = value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE")
                                                                  : QStringLiteral("FALSE");
            } else if (type == QLatin1String("e")) {
                cell.Kind = TqmCellKind::Error;
                cell.Text = value;
            } else {
                // Numbers have no type attribute or carry one not handled above. The digits are
                // kept as text, so writing the cell again does not round them.
                cell.Kind = TqmCellKind::Number;
                cell.Text = value.trimmed();
            }
        } else if (name == QLatin1String("mergeCell")) {
            const QString ref = a.value(QLatin1String("ref")).toString();
            const QStringList corners = ref.split(QLatin1Char(':'));
            TqmCellRange range;
            // A merged range needs two corners; a single cell name is refused as invalid.
            if (corners.size() != 2 ||
                !TqmXlsxFile::ParseCellName(corners.at(0), range.Top, range.Left) ||
                !TqmXlsxFile::ParseCellName(corners.at(1), range.Bottom, range.Right))
                fail(QStringLiteral("%1 中的合并区域“%2”无效").arg(path, ref));
            // The corners may be stated in either order. Afterwards Top and Left are the smaller
            // numbers.
            if (range.Top > range.Bottom)
                std::swap(range.Top, range.Bottom);
            if (range.Left > range.Right)
                std::swap(range.Left, range.Right);
            sheet.MergeCells(range);
        }
    }
    checkXml(xml, path);
    if (!hasDefaultWidth && hasBaseWidth) {
        // Without a stated default, a column is the base width plus its
        // margin, rounded up to a multiple of 8 pixels.
        const int pixels = baseWidth * DigitWidth + ColumnMargin;
        // The usual base of 8 characters gives 8 * 7 + 5 = 61 pixels, rounded up to 64. An
        // explicit default width takes precedence and skips this step.
        sheet.DefaultColumnWidth = (pixels + 7) / 8 * 8;
    }
}

// Must run before any sheet is read. It finds the workbook through the package's relationships
// instead of assuming its path, then lists the sheets and loads the shared parts. The sheets
// themselves stay unread until readEntry.
void XlsxReader::open()
{
    m_buffer.setData(m_data);
    try {
        m_zip = std::make_unique<TqmZipReader>(&m_buffer);
    } catch (const TqmException&) {
        fail(QStringLiteral("不是有效的 .xlsx 文件"));
    }
    // Lets parts be found whatever letter case a relationship uses, while the zip is still asked
    // for the name it really holds.
    for (const QString& name : m_zip->EntryNames())
        m_parts.insert(name.toLower(), name);

    const QString workbook =
        relationTarget(relations(QString()), QStringLiteral("/officeDocument"));
    if (workbook.isEmpty() || !hasPart(workbook))
        fail(QStringLiteral("不是有效的 .xlsx 文件：找不到工作簿"));
    const QHash<QString, Relation> rels = relations(workbook);

    // The sheets in their order and the one shown when the book was saved.
    {
        QXmlStreamReader xml(part(workbook));
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            const auto a = xml.attributes();
            if (xml.name() == QLatin1String("workbookView")) {
                m_activeTab = a.value(QLatin1String("activeTab")).toInt();
            } else if (xml.name() == QLatin1String("calcPr")) {
                m_r1c1 = a.value(QLatin1String("refMode")) == QLatin1String("R1C1");
            } else if (xml.name() == QLatin1String("sheet")) {
                // The relationship id is an attribute with a namespace, usually written r:id.
                // Checking the namespace rather than the prefix accepts other prefixes and keeps
                // an unrelated "id" out.
                QString id;
                for (const QXmlStreamAttribute& attr : a)
                    if (attr.name() == QLatin1String("id") &&
                        attr.namespaceUri().contains(QLatin1String("relationships")))
                        id = attr.value().toString();
                // An id without a relationship gives an empty path here and no error yet, so the
                // active sheet can still be read when another entry is unusable.
                m_sheets.append({a.value(QLatin1String("name")).toString(), rels.value(id).Target});
            }
        }
        checkXml(xml, workbook);
    }
    if (m_sheets.isEmpty())
        fail(QStringLiteral("工作簿中没有工作表"));
    // An impossible tab number falls back to the first sheet, which exists after the check above.
    if (m_activeTab < 0 || m_activeTab >= m_sheets.size())
        m_activeTab = 0;

    // The theme must come before the styles: readStyles turns theme indexes into final colours at
    // once, using m_theme as it is then.
    readTheme(relationTarget(rels, QStringLiteral("/theme")));
    readSharedStrings(relationTarget(rels, QStringLiteral("/sharedStrings")));
    readStyles(relationTarget(rels, QStringLiteral("/styles")));
}

// Reads one listed sheet using the lists open() has filled. An entry without a usable part fails
// here under the name the user sees.
TqmSheet XlsxReader::readEntry(int index)
{
    const SheetEntry& entry = m_sheets.at(index);
    if (entry.Path.isEmpty() || !hasPart(entry.Path))
        fail(QStringLiteral("找不到工作表“%1”").arg(entry.Name));
    TqmSheet sheet;
    sheet.Name = entry.Name;
    // Set before readSheet, which hands it to cells whose style index is invalid. Without any
    // styles the sheet keeps its own initial default.
    if (!m_xfs.isEmpty())
        sheet.DefaultStyle = m_xfs.first();
    readSheet(entry.Path, sheet);
    return sheet;
}

// Parses the active sheet alone, so damage within another sheet's part goes unnoticed.
TqmSheet XlsxReader::Read()
{
    open();
    return readEntry(m_activeTab);
}

// Reads every listed sheet in workbook order, so that ActiveSheet indexes Sheets directly. One
// unreadable sheet fails the whole book.
TqmWorkbook XlsxReader::ReadBook()
{
    open();
    TqmWorkbook book;
    for (int i = 0; i < m_sheets.size(); ++i)
        book.Sheets.append(readEntry(i));
    book.ActiveSheet = m_activeTab;
    book.R1C1 = m_r1c1;
    return book;
}

// ---------------------------------------------------------------------------
// Writing

// Unique entries of one kind of style record, in order of first use.
template <class T>
class StyleTable {
public:
    // Gives the position of an equal entry, appending the value when there is none. Positions do
    // not change afterwards, so they can be written to the file as ids. The search is linear,
    // which suits the small number of distinct styles in a sheet.
    int Index(const T& value)
    {
        const int i = m_items.indexOf(value);
        if (i >= 0)
            return i;
        m_items.append(value);
        return m_items.size() - 1;
    }
    const QList<T>& Items() const { return m_items; }

private:
    QList<T> m_items;
};

// What makes two fonts the same record in the file. A font property added to TqmCellStyle has to
// be added here too, or cells differing in it alone would share one font.
struct FontKey {
    QString Name;
    double Size;
    bool Bold, Italic, Underline, StrikeOut;
    QColor Color;
    bool operator==(const FontKey&) const = default;
};

// The four sides in the order styles() fills them: left, right, top, bottom.
struct BorderKey {
    TqmCellBorder Left, Right, Top, Bottom;
    bool operator==(const BorderKey&) const = default;
};

// Builds one package from a workbook. It keeps a reference, so the book must outlive it, and it
// gathers names, styles and strings as it goes, so one object serves one Write().
class XlsxWriter {
public:
    explicit XlsxWriter(const TqmWorkbook& book)
        : m_book(book)
    {
    }
    QByteArray Write();

private:
    // Registers the style as well as finding it; each call may lengthen the list that styles()
    // later writes.
    int styleIndex(const TqmCellStyle& style) { return m_styles.Index(style); }
    int stringIndex(const QString& text);

    QByteArray contentTypes() const;
    QByteArray packageRels() const;
    QByteArray workbook() const;
    QByteArray workbookRels() const;
    // Not const, unlike its neighbours: writing a sheet adds to the styles and strings. The styles
    // and sharedStrings parts must therefore be produced after the last sheet.
    QByteArray worksheet(const TqmSheet& sheet, bool selected);
    QByteArray styles() const;
    QByteArray sharedStrings() const;

    const TqmWorkbook& m_book;
    // The sheets' names as written: acceptable and unique.
    QStringList m_names;
    StyleTable<TqmCellStyle> m_styles;
    // The list gives the order for writing, and the hash beside it finds a text without searching
    // the list. Both are extended together in stringIndex.
    QStringList m_strings;
    QHash<QString, int> m_stringIndex;
};

void startDocument(QXmlStreamWriter& xml)
{
    // Line breaks and indents are left out: they would enlarge the file and could be taken for
    // content.
    xml.setAutoFormatting(false);
    xml.writeStartDocument(QStringLiteral("1.0"), true);
}

// Gives a text's position among the shared strings, adding it at first use. Cells with the same
// text share one entry.
int XlsxWriter::stringIndex(const QString& text)
{
    auto it = m_stringIndex.constFind(text);
    if (it != m_stringIndex.constEnd())
        return *it;
    m_strings.append(text);
    m_stringIndex.insert(text, m_strings.size() - 1);
    return m_strings.size() - 1;
}

// States the content type of each part: a general one by file extension, then the specific one by
// name. A part added in Write() needs its entry here, under the same path with a leading slash.
QByteArray XlsxWriter::contentTypes() const
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    startDocument(xml);
    xml.writeDefaultNamespace(ContentTypesNs);
    xml.writeStartElement(ContentTypesNs, QStringLiteral("Types"));
    auto def = [&](const char* ext, const char* type) {
        xml.writeEmptyElement(ContentTypesNs, QStringLiteral("Default"));
        xml.writeAttribute(QStringLiteral("Extension"), QLatin1String(ext));
        xml.writeAttribute(QStringLiteral("ContentType"), QLatin1String(type));
    };
    auto over = [&](const char* part, const char* type) {
        xml.writeEmptyElement(ContentTypesNs, QStringLiteral("Override"));
        xml.writeAttribute(QStringLiteral("PartName"), QLatin1String(part));
        xml.writeAttribute(QStringLiteral("ContentType"), QLatin1String(type));
    };
    def("rels", "application/vnd.openxmlformats-package.relationships+xml");
    def("xml", "application/xml");
    over("/xl/workbook.xml",
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    // The temporary Latin-1 bytes live until the call ends, which is long enough because over()
    // copies them into the XML at once.
    for (int i = 1; i <= m_book.Sheets.size(); ++i)
        over(QStringLiteral("/xl/worksheets/sheet%1.xml").arg(i).toLatin1().constData(),
             "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
    over("/xl/styles.xml",
         "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
    over("/xl/sharedStrings.xml",
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");
    xml.writeEndDocument();
    return out;
}

// Writes the targets with ids rId1, rId2 and so on in list order. The order is thus part of the
// contract: workbook() computes the same ids for its sheets.
QByteArray writeRelationships(const QList<std::pair<QString, QString>>& targets)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    startDocument(xml);
    xml.writeDefaultNamespace(PackageRelNs);
    xml.writeStartElement(PackageRelNs, QStringLiteral("Relationships"));
    int id = 0;
    for (const auto& [type, target] : targets) {
        xml.writeEmptyElement(PackageRelNs, QStringLiteral("Relationship"));
        xml.writeAttribute(QStringLiteral("Id"), QStringLiteral("rId%1").arg(++id));
        xml.writeAttribute(QStringLiteral("Type"), RelNs + QLatin1Char('/') + type);
        xml.writeAttribute(QStringLiteral("Target"), target);
    }
    xml.writeEndDocument();
    return out;
}

QByteArray XlsxWriter::packageRels() const
{
    // The target is relative to the package root, where open() starts its search when reading.
    return writeRelationships(
        {{QStringLiteral("officeDocument"), QStringLiteral("xl/workbook.xml")}});
}

QByteArray XlsxWriter::workbookRels() const
{
    // The sheets take the first ids, rId1 to rIdN, in their order.
    QList<std::pair<QString, QString>> targets;
    for (int i = 1; i <= m_book.Sheets.size(); ++i)
        targets.append(
            {QStringLiteral("worksheet"), QStringLiteral("worksheets/sheet%1.xml").arg(i)});
    // These come behind the sheets so as not to shift the sheets' ids.
    targets.append({QStringLiteral("styles"), QStringLiteral("styles.xml")});
    targets.append({QStringLiteral("sharedStrings"), QStringLiteral("sharedStrings.xml")});
    return writeRelationships(targets);
}

// Needs m_names, which Write() fills first. Sheet number i, counted from 0, gets the sheet id i +
// 1 and the relationship rId(i + 1), matching workbookRels().
QByteArray XlsxWriter::workbook() const
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    startDocument(xml);
    xml.writeDefaultNamespace(MainNs);
    xml.writeNamespace(RelNs, QStringLiteral("r"));
    xml.writeStartElement(MainNs, QStringLiteral("workbook"));
    xml.writeStartElement(MainNs, QStringLiteral("bookViews"));
    xml.writeEmptyElement(MainNs, QStringLiteral("workbookView"));
    xml.writeAttribute(QStringLiteral("activeTab"), QString::number(m_book.ActiveSheet));
    // Closes bookViews. An element written with writeEmptyElement is complete in itself and needs
    // no end of its own.
    xml.writeEndElement();
    xml.writeStartElement(MainNs, QStringLiteral("sheets"));
    for (int i = 0; i < m_names.size(); ++i) {
        xml.writeEmptyElement(MainNs, QStringLiteral("sheet"));
        xml.writeAttribute(QStringLiteral("name"), m_names.at(i));
        xml.writeAttribute(QStringLiteral("sheetId"), QString::number(i + 1));
        xml.writeAttribute(RelNs, QStringLiteral("id"), QStringLiteral("rId%1").arg(i + 1));
    }
    xml.writeEndElement();
    // Formulas are stored without results; have them computed on opening.
    xml.writeEmptyElement(MainNs, QStringLiteral("calcPr"));
    xml.writeAttribute(QStringLiteral("fullCalcOnLoad"), QStringLiteral("1"));
    if (m_book.R1C1)
        xml.writeAttribute(QStringLiteral("refMode"), QStringLiteral("R1C1"));
    xml.writeEndDocument();
    return out;
}

QByteArray XlsxWriter::worksheet(const TqmSheet& sheet, bool selected)
{

    QByteArray out;
    QXmlStreamWriter xml(&out);
    startDocument(xml);
    xml.writeDefaultNamespace(MainNs);
    xml.writeNamespace(RelNs, QStringLiteral("r"));
    // The order of the child elements below is fixed by the format: dimension, views, defaults,
    // columns, cells, merges, margins. Spreadsheet programs may report the file as damaged if an
    // element is moved.
    xml.writeStartElement(MainNs, QStringLiteral("worksheet"));

    // An empty sheet still states one cell, "A1:A1"; three rows and two columns give "A1:B3".
    const int usedRows = qMax(1, sheet.RowCount());
    const int usedCols = qMax(1, sheet.ColumnCount());
    xml.writeEmptyElement(MainNs, QStringLiteral("dimension"));
    xml.writeAttribute(QStringLiteral("ref"),
                       QStringLiteral("A1:") + TqmXlsxFile::CellName(usedRows - 1, usedCols - 1));

    xml.writeStartElement(MainNs, QStringLiteral("sheetViews"));
    xml.writeEmptyElement(MainNs, QStringLiteral("sheetView"));
    // Only what differs from a spreadsheet program's own defaults.
    if (selected)
        xml.writeAttribute(QStringLiteral("tabSelected"), QStringLiteral("1"));
    if (!sheet.View.ShowGridLines)
        xml.writeAttribute(QStringLiteral("showGridLines"), QStringLiteral("0"));
    if (!sheet.View.ShowHeadings)
        xml.writeAttribute(QStringLiteral("showRowColHeaders"), QStringLiteral("0"));
    if (sheet.View.ShowFormulas)
        xml.writeAttribute(QStringLiteral("showFormulas"), QStringLiteral("1"));
    xml.writeAttribute(QStringLiteral("workbookViewId"), QStringLiteral("0"));
    xml.writeEndElement();

    xml.writeEmptyElement(MainNs, QStringLiteral("sheetFormatPr"));
    // The margin is taken off because this attribute excludes it: 75 pixels are written as 10
    // characters, which readSheet turns into 75 again.
    xml.writeAttribute(QStringLiteral("defaultColWidth"),
                       number(columnWidthOfPixels(sheet.DefaultColumnWidth - ColumnMargin)));
    xml.writeAttribute(QStringLiteral("defaultRowHeight"),
                       number(rowPointsOfPixels(sheet.DefaultRowHeight)));
    xml.writeAttribute(QStringLiteral("customHeight"), QStringLiteral("1"));

    // Columns with a width or hidden, runs of equal columns as one entry.
    struct ColumnRun {
        // First and Last count from 0 and both belong to the run.
        int First, Last, Width;
        bool Custom, Hidden;
    };
    QList<ColumnRun> runs;
    for (int c : sheet.ColumnsWithSettings()) {
        const bool custom = sheet.HasColumnWidth(c);
        const bool hidden = sheet.IsColumnHidden(c);
        // A column that has neither a width of its own nor is hidden follows the default and needs
        // no entry.
        if (!custom && !hidden)
            continue;
        const int width = sheet.ColumnWidth(c);
        // A column joins the run only if it follows directly and agrees in everything. Columns 2,
        // 3 and 4 of 70 pixels become one entry with min 3, max 5 and width 10.
        if (!runs.isEmpty() && runs.last().Last == c - 1 && runs.last().Width == width &&
            runs.last().Custom == custom && runs.last().Hidden == hidden)
            runs.last().Last = c;
        else
            runs.append({c, c, width, custom, hidden});
    }
    // The format allows no empty "cols" element, so it is left out when there are no runs.
    if (!runs.isEmpty()) {
        xml.writeStartElement(MainNs, QStringLiteral("cols"));
        for (const ColumnRun& run : runs) {
            xml.writeEmptyElement(MainNs, QStringLiteral("col"));
            xml.writeAttribute(QStringLiteral("min"), QString::number(run.First + 1));
            xml.writeAttribute(QStringLiteral("max"), QString::number(run.Last + 1));
            xml.writeAttribute(QStringLiteral("width"),
                               number(columnWidthOfPixels(qMin(run.Width, MaxColumnPixels))));
            if (run.Custom)
                xml.writeAttribute(QStringLiteral("customWidth"), QStringLiteral("1"));
            if (run.Hidden)
                xml.writeAttribute(QStringLiteral("hidden"), QStringLiteral("1"));
        }
        xml.writeEndElement();
    }

    xml.writeStartElement(MainNs, QStringLiteral("sheetData"));
    const auto& cells = sheet.Cells();
    // The union of rows with settings and rows with cells, in ascending order. A row that is
    // merely hidden or has a height is thus written even without cells.
    std::set<int> rows;
    for (int r : sheet.RowsWithSettings())
        rows.insert(r);
    for (const auto& entry : cells)
        rows.insert(entry.first.first);
    // A single iterator runs through all cells alongside the rows. This relies on the cells being
    // ordered by row and then by column; every row with a cell is in the set, so the iterator
    // reaches the end with the last row.
    auto cell = cells.cbegin();
    for (int r : rows) {
        const bool custom = sheet.HasRowHeight(r);
        const bool hidden = sheet.IsRowHidden(r);
        xml.writeStartElement(MainNs, QStringLiteral("row"));
        xml.writeAttribute(QStringLiteral("r"), QString::number(r + 1));
        if (custom) {
            xml.writeAttribute(QStringLiteral("ht"),
                               number(rowPointsOfPixels(qMin(sheet.RowHeight(r), MaxRowPixels))));
            xml.writeAttribute(QStringLiteral("customHeight"), QStringLiteral("1"));
        }
        if (hidden)
            xml.writeAttribute(QStringLiteral("hidden"), QStringLiteral("1"));
        for (; cell != cells.cend() && cell->first.first == r; ++cell) {
            const TqmSheetCell& c = cell->second;
            // Asked for before the test below, so the style is registered even if the cell is then
            // left out.
            const int s = styleIndex(c.Style);
            const bool empty = c.Text.isEmpty() && c.Formula.isEmpty();
            // A blank cell in style 0 says nothing beyond the default. A blank cell with another
            // style must be written, or its border or fill would be lost.
            if (empty && s == 0)
                continue;
            xml.writeStartElement(MainNs, QStringLiteral("c"));
            xml.writeAttribute(QStringLiteral("r"), TqmXlsxFile::CellName(r, cell->first.second));
            if (s != 0)
                xml.writeAttribute(QStringLiteral("s"), QString::number(s));
            // A formula goes before any text and is written without a result, in keeping with
            // readSheet, which drops stored results.
            if (!c.Formula.isEmpty()) {
                xml.writeTextElement(MainNs, QStringLiteral("f"), c.Formula);
            } else if (!c.Text.isEmpty()) {
                // A cell marked as a number whose text does not parse, such as "1,234" with its
                // separator, is written as a string; as a number it would make the file invalid.
                bool isNumber = false;
                if (c.Kind == TqmCellKind::Number)
                    c.Text.toDouble(&isNumber);
                if (isNumber) {
                    xml.writeTextElement(MainNs, QStringLiteral("v"), c.Text);
                } else if (c.Kind == TqmCellKind::Boolean) {
                    // The type has to be written before the value: attributes can be added only
                    // while the cell's start tag is still open.
                    xml.writeAttribute(QStringLiteral("t"), QStringLiteral("b"));
                    xml.writeTextElement(MainNs, QStringLiteral("v"),
                                         c.Text == QLatin1String("TRUE") ? QStringLiteral("1")
                                                                         : QStringLiteral("0"));
                } else if (c.Kind == TqmCellKind::Error) {
                    xml.writeAttribute(QStringLiteral("t"), QStringLiteral("e"));
                    xml.writeTextElement(MainNs, QStringLiteral("v"), c.Text);
                } else {
                    xml.writeAttribute(QStringLiteral("t"), QStringLiteral("s"));
                    // The value is the position in the shared strings, not the text.
                    xml.writeTextElement(MainNs, QStringLiteral("v"),
                                         QString::number(stringIndex(c.Text)));
                }
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement(); // sheetData

    const QList<TqmCellRange>& merges = sheet.MergedRanges();
    // As with the columns, an empty list element is not allowed.
    if (!merges.isEmpty()) {
        xml.writeStartElement(MainNs, QStringLiteral("mergeCells"));
        xml.writeAttribute(QStringLiteral("count"), QString::number(merges.size()));
        for (const TqmCellRange& range : merges) {
            xml.writeEmptyElement(MainNs, QStringLiteral("mergeCell"));
            xml.writeAttribute(QStringLiteral("ref"),
                               TqmXlsxFile::CellName(range.Top, range.Left) + QLatin1Char(':') +
                                   TqmXlsxFile::CellName(range.Bottom, range.Right));
        }
        xml.writeEndElement();
    }

    xml.writeEmptyElement(MainNs, QStringLiteral("pageMargins"));
    xml.writeAttribute(QStringLiteral("left"), QStringLiteral("0.7"));
    xml.writeAttribute(QStringLiteral("right"), QStringLiteral("0.7"));
    xml.writeAttribute(QStringLiteral("top"), QStringLiteral("0.75"));
    xml.writeAttribute(QStringLiteral("bottom"), QStringLiteral("0.75"));
    xml.writeAttribute(QStringLiteral("header"), QStringLiteral("0.3"));
    xml.writeAttribute(QStringLiteral("footer"), QStringLiteral("0.3"));
    xml.writeEndDocument();
    return out;
}

void writeColor(QXmlStreamWriter& xml, const QString& element, const QColor& color)
{
    // An invalid colour means none was stated, so the element is omitted and the program reading
    // the file uses its default.
    if (!color.isValid())
        return;
    xml.writeEmptyElement(MainNs, element);
    xml.writeAttribute(QStringLiteral("rgb"), colorText(color));
}

// Splits the collected cell styles into the separate lists the file wants and writes each style as
// a set of indexes into them. It runs after all sheets have been written, so that m_styles is
// complete, and the order of m_styles becomes the order of the cell formats the sheets refer to.
QByteArray XlsxWriter::styles() const
{
    StyleTable<QString> formats;
    StyleTable<FontKey> fonts;
    StyleTable<QColor> fills; // after "none" and "gray125", which every file starts with
    StyleTable<BorderKey> borders;
    // Makes border 0 the one without lines. The base format below refers to it, and a style
    // without borders finds this same entry.
    borders.Index(BorderKey{});

    struct Xf {
        int Format, Font, Fill, Border;
        // Points into m_styles, which does not change while this const method runs.
        const TqmCellStyle* Style;
    };
    QList<Xf> xfs;
    for (const TqmCellStyle& s : m_styles.Items()) {
        int format = 0;
        if (!s.NumberFormat.isEmpty() && s.NumberFormat != QLatin1String("General")) {
            // Searches the built-in formats by text; 0 means it is not among them. Formats of the
            // file's own are numbered from 164, the first number the format leaves free for them:
            // the first is 164, the second 165.
            format = builtinNumberFormats().key(s.NumberFormat, 0);
            if (format == 0)
                format = 164 + formats.Index(s.NumberFormat);
        }
        // The position within the table only; 1 is added on writing because font 0 is the normal
        // font.
        const int font = fonts.Index(
            {s.FontName, s.FontSize, s.Bold, s.Italic, s.Underline, s.StrikeOut, s.FontColor});
        // The first real colour gets number 2, behind the two reserved fills; a style without a
        // colour uses fill 0, "none".
        const int fill = s.FillColor.isValid() ? 2 + fills.Index(s.FillColor) : 0;
        // The order is that of BorderKey, with Right before Top, and not the order in which the
        // reader copies the sides.
        const int border = borders.Index({s.Left, s.Right, s.Top, s.Bottom});
        xfs.append({format, font, fill, border, &s});
    }

    QByteArray out;
    QXmlStreamWriter xml(&out);
    startDocument(xml);
    xml.writeDefaultNamespace(MainNs);
    xml.writeStartElement(MainNs, QStringLiteral("styleSheet"));

    if (!formats.Items().isEmpty()) {
        xml.writeStartElement(MainNs, QStringLiteral("numFmts"));
        xml.writeAttribute(QStringLiteral("count"), QString::number(formats.Items().size()));
        for (int i = 0; i < formats.Items().size(); ++i) {
            xml.writeEmptyElement(MainNs, QStringLiteral("numFmt"));
            // Must use the same base as the numbers assigned above, or cells would refer to
            // formats that are not defined.
            xml.writeAttribute(QStringLiteral("numFmtId"), QString::number(164 + i));
            xml.writeAttribute(QStringLiteral("formatCode"), formats.Items().at(i));
        }
        xml.writeEndElement();
    }

    xml.writeStartElement(MainNs, QStringLiteral("fonts"));
    // One more than the table holds, for the normal font written first.
    xml.writeAttribute(QStringLiteral("count"), QString::number(fonts.Items().size() + 1));
    xml.writeStartElement(MainNs, QStringLiteral("font"));
    xml.writeEmptyElement(MainNs, QStringLiteral("sz"));
    xml.writeAttribute(QStringLiteral("val"), number(NormalFontSize));
    xml.writeEmptyElement(MainNs, QStringLiteral("name"));
    xml.writeAttribute(QStringLiteral("val"), NormalFontName);
    xml.writeEndElement();
    for (const FontKey& f : fonts.Items()) {
        xml.writeStartElement(MainNs, QStringLiteral("font"));
        // The bare element means on, which is how readStyles takes it; a switch that is off is
        // simply left out.
        if (f.Bold)
            xml.writeEmptyElement(MainNs, QStringLiteral("b"));
        if (f.Italic)
            xml.writeEmptyElement(MainNs, QStringLiteral("i"));
        if (f.StrikeOut)
            xml.writeEmptyElement(MainNs, QStringLiteral("strike"));
        if (f.Underline)
            xml.writeEmptyElement(MainNs, QStringLiteral("u"));
        xml.writeEmptyElement(MainNs, QStringLiteral("sz"));
        xml.writeAttribute(QStringLiteral("val"), number(f.Size));
        writeColor(xml, QStringLiteral("color"), f.Color);
        xml.writeEmptyElement(MainNs, QStringLiteral("name"));
        xml.writeAttribute(QStringLiteral("val"), f.Name);
        xml.writeEndElement();
    }
    xml.writeEndElement();

    xml.writeStartElement(MainNs, QStringLiteral("fills"));
    xml.writeAttribute(QStringLiteral("count"), QString::number(fills.Items().size() + 2));
    // Entries 0 and 1 are the reserved patterns, so colour number i stands at i - 2 in the table.
    for (int i = 0; i < fills.Items().size() + 2; ++i) {
        xml.writeStartElement(MainNs, QStringLiteral("fill"));
        if (i < 2) {
            xml.writeEmptyElement(MainNs, QStringLiteral("patternFill"));
            xml.writeAttribute(QStringLiteral("patternType"),
                               i == 0 ? QStringLiteral("none") : QStringLiteral("gray125"));
        } else {
            xml.writeStartElement(MainNs, QStringLiteral("patternFill"));
            xml.writeAttribute(QStringLiteral("patternType"), QStringLiteral("solid"));
            // A solid pattern is painted in its foreground colour, the one readStyles looks for.
            writeColor(xml, QStringLiteral("fgColor"), fills.Items().at(i - 2));
            xml.writeEmptyElement(MainNs, QStringLiteral("bgColor"));
            xml.writeAttribute(QStringLiteral("indexed"), QStringLiteral("64"));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();

    xml.writeStartElement(MainNs, QStringLiteral("borders"));
    xml.writeAttribute(QStringLiteral("count"), QString::number(borders.Items().size()));
    for (const BorderKey& b : borders.Items()) {
        xml.writeStartElement(MainNs, QStringLiteral("border"));
        const std::pair<const char*, const TqmCellBorder*> edges[] = {
            {"left", &b.Left}, {"right", &b.Right}, {"top", &b.Top}, {"bottom", &b.Bottom}};
        for (const auto& [name, edge] : edges) {
            // A side without a line is still written as an empty element, so each border lists all
            // four sides in the fixed order.
            if (edge->Style == TqmBorderStyle::None) {
                xml.writeEmptyElement(MainNs, QLatin1String(name));
                continue;
            }
            xml.writeStartElement(MainNs, QLatin1String(name));
            xml.writeAttribute(QStringLiteral("style"), nameOfEnum(edge->Style, BorderNames));
            if (edge->Color.isValid()) {
                writeColor(xml, QStringLiteral("color"), edge->Color);
            } else {
                // A line without a colour of its own is marked automatic; readColor finds no
                // usable value in that and leaves the colour invalid, so it reads back as it was.
                xml.writeEmptyElement(MainNs, QStringLiteral("color"));
                xml.writeAttribute(QStringLiteral("auto"), QStringLiteral("1"));
            }
            xml.writeEndElement();
        }
        xml.writeEmptyElement(MainNs, QStringLiteral("diagonal"));
        xml.writeEndElement();
    }
    xml.writeEndElement();

    // The single base format, made of the first font, fill and border. Each cell format refers to
    // it through xfId 0, and so does the "Normal" style below, which ties the column measure to
    // the normal font.
    xml.writeStartElement(MainNs, QStringLiteral("cellStyleXfs"));
    xml.writeAttribute(QStringLiteral("count"), QStringLiteral("1"));
    xml.writeEmptyElement(MainNs, QStringLiteral("xf"));
    xml.writeAttribute(QStringLiteral("numFmtId"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("fontId"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("fillId"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("borderId"), QStringLiteral("0"));
    xml.writeEndElement();

    xml.writeStartElement(MainNs, QStringLiteral("cellXfs"));
    xml.writeAttribute(QStringLiteral("count"), QString::number(xfs.size()));
    for (const Xf& xf : xfs) {
        const TqmCellStyle& s = *xf.Style;
        // General, bottom and unwrapped are the format's defaults, so an alignment element is
        // written only when one of the three differs.
        const bool aligned =
            s.HAlign != TqmHAlign::General || s.VAlign != TqmVAlign::Bottom || s.WrapText;
        xml.writeStartElement(MainNs, QStringLiteral("xf"));
        xml.writeAttribute(QStringLiteral("numFmtId"), QString::number(xf.Format));
        // Shifted by one past the normal font, matching the count written for the fonts.
        xml.writeAttribute(QStringLiteral("fontId"), QString::number(xf.Font + 1));
        xml.writeAttribute(QStringLiteral("fillId"), QString::number(xf.Fill));
        xml.writeAttribute(QStringLiteral("borderId"), QString::number(xf.Border));
        xml.writeAttribute(QStringLiteral("xfId"), QStringLiteral("0"));
        if (xf.Format != 0)
            xml.writeAttribute(QStringLiteral("applyNumberFormat"), QStringLiteral("1"));
        // Set for every format, since after the shift no cell uses the base format's font. The
        // other parts are marked as applied only when they differ from entry 0.
        xml.writeAttribute(QStringLiteral("applyFont"), QStringLiteral("1"));
        if (xf.Fill != 0)
            xml.writeAttribute(QStringLiteral("applyFill"), QStringLiteral("1"));
        if (xf.Border != 0)
            xml.writeAttribute(QStringLiteral("applyBorder"), QStringLiteral("1"));
        if (aligned) {
            xml.writeAttribute(QStringLiteral("applyAlignment"), QStringLiteral("1"));
            xml.writeEmptyElement(MainNs, QStringLiteral("alignment"));
            if (s.HAlign != TqmHAlign::General)
                xml.writeAttribute(QStringLiteral("horizontal"), nameOfEnum(s.HAlign, HAlignNames));
            if (s.VAlign != TqmVAlign::Bottom)
                xml.writeAttribute(QStringLiteral("vertical"), nameOfEnum(s.VAlign, VAlignNames));
            if (s.WrapText)
                xml.writeAttribute(QStringLiteral("wrapText"), QStringLiteral("1"));
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();

    xml.writeStartElement(MainNs, QStringLiteral("cellStyles"));
    xml.writeAttribute(QStringLiteral("count"), QStringLiteral("1"));
    xml.writeEmptyElement(MainNs, QStringLiteral("cellStyle"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("Normal"));
    xml.writeAttribute(QStringLiteral("xfId"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("builtinId"), QStringLiteral("0"));
    xml.writeEndElement();

    xml.writeEndDocument();
    return out;
}

// Writes the texts in the order their indexes were given out. It must follow the last worksheet()
// call, or cells would refer to strings missing from the list.
QByteArray XlsxWriter::sharedStrings() const
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    startDocument(xml);
    xml.writeDefaultNamespace(MainNs);
    xml.writeStartElement(MainNs, QStringLiteral("sst"));
    xml.writeAttribute(QStringLiteral("count"), QString::number(m_strings.size()));
    xml.writeAttribute(QStringLiteral("uniqueCount"), QString::number(m_strings.size()));
    for (const QString& text : m_strings) {
        xml.writeStartElement(MainNs, QStringLiteral("si"));
        xml.writeStartElement(MainNs, QStringLiteral("t"));
        const QString encoded = encodeText(text);
        // XML readers may drop outer blanks and alter line breaks; the attribute makes them keep
        // the text as typed.
        if (encoded != encoded.trimmed() || encoded.contains(QLatin1Char('\n')))
            xml.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        // Escapes markup characters such as "<" and "&". encodeText has dealt only with those XML
        // cannot carry at all.
        xml.writeCharacters(encoded);
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndDocument();
    return out;
}

QByteArray XlsxWriter::Write()
{
    // A package without a sheet cannot be opened, and the code below takes the first sheet's
    // default style, so this is refused at the start.
    if (m_book.Sheets.isEmpty())
        throw TqmException(QStringLiteral("生成Excel文件失败：工作簿中没有工作表！"));
    if (m_book.ActiveSheet < 0 || m_book.ActiveSheet >= m_book.Sheets.size())
        throw TqmException(QStringLiteral("生成Excel文件失败：活动工作表不存在！"));
    // Spreadsheet programs refuse a book with two sheets of one name, which
    // they compare ignoring case.
    for (const TqmSheet& sheet : m_book.Sheets) {
        const QString wanted = sheetName(sheet.Name);
        QString name = wanted;
        // Tries " (2)", " (3)" and so on until the name is free: three sheets called "Sales"
        // become "Sales", "Sales (2)" and "Sales (3)". The wanted name is shortened to make room,
        // so a name of 31 characters keeps its first 27 before " (2)".
        for (int n = 2; m_names.contains(name, Qt::CaseInsensitive); ++n) {
            const QString suffix = QStringLiteral(" (%1)").arg(n);
            name = wanted.left(31 - suffix.size()) + suffix;
        }
        m_names.append(name);
    }
    // The sheets go first: they decide which styles and strings the other
    // parts list. Style 0 is the default.
    styleIndex(m_book.Sheets.first().DefaultStyle);
    QList<QByteArray> sheetXml;
    // The active sheet is marked as selected only in a book of several sheets; in a single one the
    // mark is left out.
    const bool several = m_book.Sheets.size() > 1;
    for (int i = 0; i < m_book.Sheets.size(); ++i)
        sheetXml.append(worksheet(m_book.Sheets.at(i), several && i == m_book.ActiveSheet));
    QList<std::pair<QString, QByteArray>> parts = {
        {QStringLiteral("[Content_Types].xml"), contentTypes()},
        {QStringLiteral("_rels/.rels"), packageRels()},
        {QStringLiteral("xl/workbook.xml"), workbook()},
        {QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRels()},
        {QStringLiteral("xl/styles.xml"), styles()},
        {QStringLiteral("xl/sharedStrings.xml"), sharedStrings()},
    };
    // These paths must agree with the ones in contentTypes() and workbookRels(), all counted from
    // 1.
    for (int i = 0; i < sheetXml.size(); ++i)
        parts.append({QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1), sheetXml.at(i)});

    QByteArray data;
    QBuffer buffer(&data);
    try {
        // The fixed time stamp of the zip layer: the same sheet always gives
        // the same bytes.
        TqmZipWriter zip(&buffer);
        for (const auto& [name, bytes] : parts)
            zip.AddData(name, bytes);
        zip.Close();
    } catch (const TqmException&) {
        // The zip layer's own message is replaced by one that tells the user which operation
        // failed.
        throw TqmException(QStringLiteral("生成Excel文件失败！"));
    }
    return data;
}

} // namespace

// ---------------------------------------------------------------------------

QString TqmXlsxFile::ColumnName(int col)
{
    // Letters count from 1 without a zero, hence the n - 1 in both places. Column 27 starts with n
    // = 28: 27 % 26 = 1 gives "B", then n = 1 gives "A", so "AB". Column 25 is "Z" and column 26
    // is "AA".
    QString name;
    for (int n = col + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

QString TqmXlsxFile::CellName(int row, int col)
{
    // Row 9 and column 27 give "AB10"; row 0 and column 0 give "A1".
    return ColumnName(col) + QString::number(row + 1);
}

// Reads a name such as "AB10" or "$AB$10" into numbers counted from 0. The results are assigned at
// the very end, so on failure row and col keep the caller's values.
bool TqmXlsxFile::ParseCellName(QStringView ref, int& row, int& col)
{
    qsizetype i = 0;
    if (i < ref.size() && ref[i] == u'$')
        ++i;
    int c = 0;
    const qsizetype letters = i;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        // Each letter is a digit from 1 to 26: "AB" is 1 * 26 + 2 = 28, which becomes column 27.
        // Both letter cases are accepted.
        c = c * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
        // Checked after each letter, so a long run of letters ends here before the number can
        // overflow.
        if (c > MaxColumns)
            return false;
        ++i;
    }
    // A name without letters, such as "10", is no cell.
    if (i == letters)
        return false;
    if (i < ref.size() && ref[i] == u'$')
        ++i;
    bool ok = false;
    // The whole remainder must be the row number, so a range like "A1:B2" is refused.
    const int r = ref.mid(i).toInt(&ok);
    // The digit test rejects signs, which toInt would accept, as in "A+5". It comes last because
    // the remainder is known not to be empty once the conversion has succeeded.
    if (!ok || r < 1 || r > MaxRows || !ref.mid(i).front().isDigit())
        return false;
    row = r - 1;
    col = c - 1;
    return true;
}

namespace {

// Loads the whole file into memory, so it is closed again before parsing starts. The message
// carries the system's reason for a failed open.
QByteArray readWorkbookFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw TqmException(
            QStringLiteral("打开Excel文件[%1]失败：%2").arg(fileName, file.errorString()));
    return file.readAll();
}

} // namespace

TqmSheet TqmXlsxFile::Load(const QString& fileName)
{
    return LoadFromData(readWorkbookFile(fileName), fileName);
}

// The file name serves the error messages alone; nothing is opened under it.
TqmSheet TqmXlsxFile::LoadFromData(const QByteArray& data, const QString& fileName)
{
    XlsxReader reader(data, fileName);
    return reader.Read();
}

TqmWorkbook TqmXlsxFile::LoadBook(const QString& fileName)
{
    return LoadBookFromData(readWorkbookFile(fileName), fileName);
}

TqmWorkbook TqmXlsxFile::LoadBookFromData(const QByteArray& data, const QString& fileName)
{
    XlsxReader reader(data, fileName);
    return reader.ReadBook();
}

// Wraps the sheet in a book of one, so single sheets and whole books are written by the same code.
QByteArray TqmXlsxFile::SaveToData(const TqmSheet& sheet)
{
    TqmWorkbook book;
    book.Sheets.append(sheet);
    return SaveBookToData(book);
}

QByteArray TqmXlsxFile::SaveBookToData(const TqmWorkbook& book)
{
    XlsxWriter writer(book);
    return writer.Write();
}

void TqmXlsxFile::Save(const TqmSheet& sheet, const QString& fileName)
{
    TqmWorkbook book;
    book.Sheets.append(sheet);
    SaveBook(book, fileName);
}

void TqmXlsxFile::SaveBook(const TqmWorkbook& book, const QString& fileName)
{
    // The bytes are complete before the target is touched, so a book that cannot be written leaves
    // an existing file as it was.
    const QByteArray data = SaveBookToData(book);
    QSaveFile file(fileName);
    // QSaveFile writes to a temporary file and puts it in place of the target on commit. The
    // commit is reached only when all bytes were written, so a full disk does not leave half a
    // workbook behind.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw TqmException(
            QStringLiteral("保存Excel文件[%1]失败：%2").arg(fileName, file.errorString()));
}
