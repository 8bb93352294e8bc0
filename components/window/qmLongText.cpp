#include "qmLongText.h"

#include <QComboBox>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace {

// The width a label asks for at most, and at least: a few characters.
int widthOfChars(const QWidget* w, int chars)
{
    return w->fontMetrics().horizontalAdvance(QChar(0x4E2D)) * chars;
}

} // namespace

TqmElidedLabel::TqmElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    setWordWrap(false);
}

void TqmElidedLabel::SetCaptionedNames(const QList<std::pair<QString, QString>>& parts)
{
    QString whole;
    for (const auto& [caption, name] : parts)
        whole += caption + name;
    m_parts = parts;
    m_partsText = whole;
    setText(whole);
}

QString TqmElidedLabel::ShownText() const
{
    const QFontMetrics metrics = fontMetrics();
    const int room = contentsRect().width();
    // A text set since as a whole is cut at its end.
    if (m_parts.isEmpty() || text() != m_partsText)
        return metrics.elidedText(text(), Qt::ElideRight, room);
    if (metrics.horizontalAdvance(text()) <= room)
        return text();
    // The captions whole; the names share what they leave, a short name
    // handing what it does not need to the longer ones.
    int left = room;
    QList<int> wanted;
    for (const auto& [caption, name] : m_parts) {
        left -= metrics.horizontalAdvance(caption);
        wanted << metrics.horizontalAdvance(name);
    }
    left = std::max(0, left);
    QList<int> given(wanted.size(), 0);
    QList<int> open;
    for (int i = 0; i < wanted.size(); ++i)
        open << i;
    while (!open.isEmpty()) {
        const int share = left / int(open.size());
        QList<int> still;
        for (int i : open) {
            if (wanted[i] <= share) {
                given[i] = wanted[i];
                left -= wanted[i];
            } else {
                still << i;
            }
        }
        if (still.size() == open.size()) {
            for (int i : still)
                given[i] = share;
            break;
        }
        open = still;
    }
    QString shown;
    for (int i = 0; i < m_parts.size(); ++i)
        shown += m_parts[i].first + metrics.elidedText(m_parts[i].second, Qt::ElideRight, given[i]);
    return shown;
}

QSize TqmElidedLabel::minimumSizeHint() const
{
    const QSize whole = QLabel::minimumSizeHint();
    return {qMin(whole.width(), widthOfChars(this, 4)), whole.height()};
}

QSize TqmElidedLabel::sizeHint() const
{
    const QSize whole = QLabel::sizeHint();
    return {qMin(whole.width(), widthOfChars(this, 24)), whole.height()};
}

void TqmElidedLabel::paintEvent(QPaintEvent*)
{
    const QString shown = ShownText();
    const QString tip = shown == text() ? QString() : text();
    if (toolTip() != tip)
        setToolTip(tip);
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextSingleLine,
                          palette(), isEnabled(), shown, foregroundRole());
}

void TqmKeepComboWidth(QComboBox* box, int minimumChars)
{
    // The length first: each of the two measures the box again under this
    // policy.
    box->setMinimumContentsLength(minimumChars);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}
