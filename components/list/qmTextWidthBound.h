#pragma once
// An upper bound of the width a line of text takes in a font, cheaper than
// laying the text out: a grid draws a cell's text unmeasured when the bound
// says it fits, and measures (and cuts) only the rest.
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>
#include <array>

class TqmTextWidthBound {
public:
    explicit TqmTextWidthBound(const QFont& font);
    // The bound of the font, kept with the few used last on this thread. The
    // reference holds until the next call.
    static const TqmTextWidthBound& For(const QFont& font);

    const QFont& Font() const { return m_font; }
    const QFontMetricsF& Metrics() const { return m_metrics; }
    // Whether the text, laid out in the font, surely takes no more than
    // width; false says only that it may not.
    bool SurelyFits(const QString& text, int width) const;

private:
    qreal advance(QChar c) const;

    QFont m_font;
    QFontMetricsF m_metrics;
    std::array<qreal, 0x7f - 0x20> m_ascii{};
    mutable QHash<char16_t, qreal> m_others;
    qreal m_unknown = 0;
};
