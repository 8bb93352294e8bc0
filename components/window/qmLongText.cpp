#include "qmLongText.h"

#include <QComboBox>
#include <QPainter>
#include <QStyle>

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

QString TqmElidedLabel::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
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
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(minimumChars);
}
