#include "qmPinyin.h"

#include "qmPinyinTable.h"

#include <QStringDecoder>
#include <QtGlobal>
#include <memory>

namespace {

// Where each letter starts among the level-1 characters (rows B0 to D7),
// written as row and column; the last letter runs to the end of row D7.
struct TLevel1Boundary {
    quint16 code;
    char letter;
};
constexpr TLevel1Boundary kLevel1Boundaries[] = {
    {0xB0A1, 'A'}, {0xB0C5, 'B'}, {0xB2C1, 'C'}, {0xB4EE, 'D'}, {0xB6EA, 'E'}, {0xB7A2, 'F'},
    {0xB8C1, 'G'}, {0xB9FE, 'H'}, {0xBBF7, 'J'}, {0xBFA6, 'K'}, {0xC0AC, 'L'}, {0xC2E8, 'M'},
    {0xC4C3, 'N'}, {0xC5B6, 'O'}, {0xC5BE, 'P'}, {0xC6DA, 'Q'}, {0xC8BB, 'R'}, {0xC8F6, 'S'},
    {0xCBFA, 'T'}, {0xCDDA, 'W'}, {0xCEF4, 'X'}, {0xD1B9, 'Y'}, {0xD4D1, 'Z'},
};
// 参 sits among the C characters by its reading "can", but on a menu it is
// nearly always "shen" (海参, 人参), so it gets S.
constexpr quint16 kShenCode = 0xB2CE;

constexpr int kLevel1FirstRow = 0xB0;
constexpr int kLevel1LastRow = 0xD7;
constexpr int kFirstCol = 0xA1;
constexpr int kLastCol = 0xFE;

char level1Letter(quint16 code)
{
    char letter = 0;
    for (const TLevel1Boundary& b : kLevel1Boundaries) {
        if (code < b.code)
            break;
        letter = b.letter;
    }
    return letter;
}

// The initial of the two-byte character lead/trail, 0 when it has none.
char initialOf(uchar lead, uchar trail)
{
    const bool inColumns = trail >= kFirstCol && trail <= kLastCol;
    if (lead >= kLevel1FirstRow && lead <= kLevel1LastRow) {
        if (inColumns) {
            const quint16 code = quint16(lead << 8 | trail);
            return code == kShenCode ? 'S' : level1Letter(code);
        }
        // A row that lies inside one letter's range decides alone, whatever
        // the column: GBK characters that share the row get that letter too.
        const char first = level1Letter(quint16(lead << 8 | kFirstCol));
        const char last = level1Letter(quint16(lead << 8 | kLastCol));
        return first == last ? first : 0;
    }
    const int row = lead - kPinyinLevel2FirstRow;
    if (row >= 0 && row < kPinyinLevel2Rows && inColumns)
        return kPinyinLevel2Initials[row][trail - kFirstCol];
    return 0;
}

bool isGbkTrail(uchar b)
{
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

// The two maps the scans read, built once: the initial of every two-byte
// code (lead byte times 256 plus trail byte), and what each UTF-16 character
// turns into: itself for the characters the GBK code page writes in one byte,
// its initial for a two-byte character that has one, 0 for nothing. The
// second is made from the code page and the first, so the text form gives
// exactly what the byte form gives for the same text in GBK.
class TPinyinMaps {
public:
    TPinyinMaps()
        : m_pairs(std::make_unique<char[]>(0x10000))
        , m_chars(std::make_unique<char16_t[]>(0x10000))
    {
        for (int lead = 0xA0; lead <= 0xFF; ++lead)
            for (int trail = 0; trail <= 0xFF; ++trail)
                m_pairs[lead << 8 | trail] = initialOf(uchar(lead), uchar(trail));

        for (char16_t c = 0; c < 0x80; ++c)
            m_chars[c] = c;
        QStringDecoder decoder("GBK", QStringDecoder::Flag::Stateless);
        if (!decoder.isValid()) {
            qCritical("GBK code page missing: pinyin initials of Chinese text are empty");
            return;
        }
        // 0x80 is a character of its own in the code page (the euro sign).
        const QString euro = decoder.decode(QByteArray("\x80", 1));
        if (euro.size() == 1 && euro[0].unicode() >= 0x80)
            m_chars[euro[0].unicode()] = euro[0].unicode();
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (!isGbkTrail(uchar(trail)))
                    continue;
                const char pair[2] = {char(lead), char(trail)};
                const QString s = decoder.decode(QByteArrayView(pair, 2));
                if (s.size() != 1)
                    continue;
                const char16_t u = s[0].unicode();
                if (u < 0x80 || u == 0xFFFD || QChar::isSurrogate(u) || m_chars[u] != 0)
                    continue;
                m_chars[u] = char16_t(uchar(m_pairs[lead << 8 | trail]));
            }
        }
    }
    char pair(uchar lead, uchar trail) const { return m_pairs[lead << 8 | trail]; }
    char16_t character(char16_t c) const { return m_chars[c]; }

private:
    std::unique_ptr<char[]> m_pairs;
    std::unique_ptr<char16_t[]> m_chars;
};

const TPinyinMaps& pinyinMaps()
{
    static const TPinyinMaps maps;
    return maps;
}

} // namespace

// Both scans write into a result as long as their input, which no output can
// exceed, and cut it to length at the end.

QString GetPinyin2(const QString& text)
{
    const TPinyinMaps& maps = pinyinMaps();
    const qsizetype n = text.size();
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    QString out(n, Qt::Uninitialized);
    QChar* const begin = out.data();
    QChar* at = begin;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i];
        if (QChar::isHighSurrogate(c)) {
            // Beyond the code page: nothing, and its second half goes with it.
            if (i + 1 < n && QChar::isLowSurrogate(in[i + 1]))
                ++i;
            continue;
        }
        if (const char16_t r = maps.character(c))
            *at++ = QChar(r);
    }
    out.truncate(at - begin);
    return out;
}

QByteArray GetPinyin2Gbk(const QByteArray& gbk)
{
    const TPinyinMaps& maps = pinyinMaps();
    const qsizetype n = gbk.size();
    const uchar* in = reinterpret_cast<const uchar*>(gbk.constData());
    QByteArray out(n, Qt::Uninitialized);
    char* const begin = out.data();
    char* at = begin;
    qsizetype i = 0;
    while (i < n) {
        const uchar b = in[i];
        if (i + 1 < n && b >= 0xA0) {
            if (const char letter = maps.pair(b, in[i + 1]))
                *at++ = letter;
            i += 2;
        } else if (i + 1 < n && b >= 0x81 && isGbkTrail(in[i + 1])) {
            i += 2;
        } else {
            *at++ = char(b);
            ++i;
        }
    }
    out.truncate(at - begin);
    return out;
}
