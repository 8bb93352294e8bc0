#include "qmLongText.h"

#include <QComboBox>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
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

TqmElidedButton::TqmElidedButton(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent)
    , m_caption(caption)
{
}

QSize TqmElidedButton::minimumSizeHint() const
{
    const QSize whole = QPushButton::minimumSizeHint();
    return {qMin(whole.width(), widthOfChars(this, 4)), whole.height()};
}

QSize TqmElidedButton::sizeHint() const
{
    // What the style asks for the whole caption, or for a few characters
    // where it is longer: never what is shown now, so showing less asks for
    // no other room.
    QStyleOptionButton option;
    initStyleOption(&option);
    const QFontMetrics metrics = fontMetrics();
    const int caption = metrics.size(Qt::TextShowMnemonic, m_caption).width();
    const QSize text(qMin(caption, widthOfChars(this, 8)), metrics.height());
    const QSize size = style()->sizeFromContents(QStyle::CT_PushButton, &option, text, this);
    return {size.width(), QPushButton::sizeHint().height()};
}

void TqmElidedButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    showFitting();
}

void TqmElidedButton::showFitting()
{
    // The room the style leaves the caption: the width less what it adds
    // around a caption.
    QStyleOptionButton option;
    initStyleOption(&option);
    const int around =
        style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(0, 0), this).width();
    const int room = std::max(0, width() - around);
    const QFontMetrics metrics = fontMetrics();
    // A leading mnemonic stays as it is: Alt and its key still press it.
    const bool mnemonic = m_caption.startsWith(QLatin1Char('&')) && m_caption.size() > 1;
    const QString plain = mnemonic ? m_caption.mid(1) : m_caption;
    QString shown = m_caption;
    if (metrics.horizontalAdvance(plain) > room) {
        const QString cut = metrics.elidedText(plain, Qt::ElideRight, room);
        shown = mnemonic && cut.startsWith(plain.at(0)) ? QLatin1Char('&') + cut : cut;
    }
    setToolTip(shown == m_caption ? QString() : QString(m_caption).remove(QLatin1Char('&')));
    if (text() != shown)
        setText(shown);
}

void TqmKeepComboWidth(QComboBox* box, int minimumChars)
{
    // The length first: each of the two measures the box again under this
    // policy.
    box->setMinimumContentsLength(minimumChars);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}
