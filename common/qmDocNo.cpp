#include "qmDocNo.h"

#include <QChar>
#include <QStringView>

bool TqmDocNoDropsCharacter(char32_t c)
{
    return QChar::isSpace(c) || QChar::category(c) == QChar::Other_Format;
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
    const QString folded = docNo.normalized(QString::NormalizationForm_KC);
    QString normal;
    normal.reserve(folded.size());
    for (const char32_t c : QStringView(folded).toUcs4())
        if (!TqmDocNoDropsCharacter(c))
            normal += QString::fromUcs4(&c, 1);
    return normal;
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
