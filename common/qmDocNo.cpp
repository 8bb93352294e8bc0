#include "qmDocNo.h"

#include <QChar>
#include <QStringView>

#include <utility>

namespace {

// Unicode's Default_Ignorable_Code_Point: characters a text shows as nothing
// (the combining grapheme joiner, variation selectors, the Hangul fillers,
// the tags, and the code points kept for more of them), and the Braille
// blank, which shows as a blank without being one.
bool showsNothing(char32_t c)
{
    static constexpr std::pair<char32_t, char32_t> ranges[] = {
        {0x00ad, 0x00ad},   {0x034f, 0x034f},   {0x061c, 0x061c}, {0x115f, 0x1160},
        {0x17b4, 0x17b5},   {0x180b, 0x180f},   {0x200b, 0x200f}, {0x202a, 0x202e},
        {0x2060, 0x206f},   {0x2800, 0x2800},   {0x3164, 0x3164}, {0xfe00, 0xfe0f},
        {0xfeff, 0xfeff},   {0xffa0, 0xffa0},   {0xfff0, 0xfff8}, {0x1bca0, 0x1bca3},
        {0x1d173, 0x1d17a}, {0xe0000, 0xe0fff},
    };
    for (const auto& [first, last] : ranges)
        if (c >= first && c <= last)
            return true;
    return false;
}

QString dropped(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const char32_t c : QStringView(text).toUcs4())
        if (!TqmDocNoDropsCharacter(c))
            kept += QString::fromUcs4(&c, 1);
    return kept;
}

} // namespace

bool TqmDocNoDropsCharacter(char32_t c)
{
    return QChar::isSpace(c) || QChar::category(c) == QChar::Other_Format || showsNothing(c);
}

QString TqmNormalDocNo(const QString& docNo)
{
    // Plain text (ASCII) is its own form: the numbers the book draws, and
    // nearly every number a person types, are that.
    bool plain = true;
    for (const QChar c : docNo)
        if (c.unicode() >= 0x7f || c.unicode() <= 0x20) {
            plain = false;
            break;
        }
    if (plain)
        return docNo;
    // Twice: a character dropped from between two others may let them
    // compose ("a", U+034F, U+0301), and the form of the form is the form.
    const QString once = dropped(docNo.normalized(QString::NormalizationForm_KC));
    return dropped(once.normalized(QString::NormalizationForm_KC));
}

QString TqmDocNoRefusal(const QString& normalDocNo)
{
    if (normalDocNo.isEmpty())
        return QStringLiteral("请填写单据编号!");
    for (const char32_t c : QStringView(normalDocNo).toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Surrogate ||
            category == QChar::Other_NotAssigned || category == QChar::Other_PrivateUse)
            return QStringLiteral("单据编号中有不能作为编号的字符（U+%1），请重新填写单据编号!")
                .arg(QString::number(quint32(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    return QString();
}
