#include "qmTextWidthBound.h"

#include "qmRecent.h"

#include <QtNumeric>

// Each character's advance is looked up once (the printable ASCII ones at
// once); a character outside the basic plane counts as twice the line
// height, and a control character (a tab goes to the next tab stop) is not
// bounded at all. Shaping only ever narrows a line by kerning, and
// the half pixel a character and the two pixels a line are added cover the
// rounding of the advances and the rare kerning pair that widens.
TqmTextWidthBound::TqmTextWidthBound(const QFont& font)
    : m_font(font)
    , m_metrics(font)
    , m_unknown(2 * m_metrics.height())
{
    for (char16_t c = 0x20; c < 0x7f; ++c)
        m_ascii[c - 0x20] = m_metrics.horizontalAdvance(QChar(c));
}

const TqmTextWidthBound& TqmTextWidthBound::For(const QFont& font)
{
    thread_local TqmRecent<QFont, TqmTextWidthBound, 8> kept;
    return kept.Get(font, [](const QFont& f) { return TqmTextWidthBound(f); });
}

qreal TqmTextWidthBound::advance(QChar c) const
{
    const char16_t u = c.unicode();
    if (u >= 0x20 && u < 0x7f)
        return m_ascii[u - 0x20];
    if (u < 0x20)
        return qInf();
    if (c.isSurrogate())
        return m_unknown;
    auto known = m_others.constFind(u);
    if (known == m_others.cend())
        known = m_others.insert(u, m_metrics.horizontalAdvance(c));
    return *known;
}

bool TqmTextWidthBound::SurelyFits(const QString& text, int width) const
{
    qreal most = 2;
    for (const QChar c : text) {
        most += advance(c) + 0.5;
        if (most > width)
            return false;
    }
    return true;
}
