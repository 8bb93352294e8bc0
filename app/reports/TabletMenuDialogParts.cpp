/*
 * Checks values typed into the menu dialogs and builds the controls those dialogs share. The
 * checks hand their message back as text and leave showing it to the caller. The colour box holds
 * one ARGB number: SetArgb derives the button's text and style from it, and a choice in the colour
 * dialog goes through SetArgb before Changed is emitted, so a listener already reads the new
 * value.
 */
#include "TabletMenuDialogParts.h"

#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>

namespace TabletMenuChecks {

QString CheckFontSize(const QString& typed, int& value)
{
    // toInt refuses empty text and fractions, so "12.5" gets the first message; "5" parses and
    // gets the range message. Both leave value at 12.
    bool ok = false;
    const int size = typed.trimmed().toInt(&ok);
    if (!ok) {
        value = kDefaultFontSize;
        return QStringLiteral("字体大小请输入数字！");
    }
    if (size < kMinFontSize || size > kMaxFontSize) {
        value = kDefaultFontSize;
        return QStringLiteral("字体大小在应 6 ~ 90 磅！");
    }
    value = size;
    return {};
}

QString CheckGroupWidth(bool isGroupWidth, int width)
{
    // The width counts only while it is fixed, so 0 passes with isGroupWidth off.
    if (isGroupWidth && width < kMinGroupWidth)
        return QStringLiteral("固定宽度必须大于50！");
    return {};
}

static const QRegularExpression& inchPattern()
{
    static const QRegularExpression re(QStringLiteral("^\\d{1,2}(\\.\\d{1,2})?$"));
    return re;
}

bool IsScreenInchText(const QString& text)
{
    return inchPattern().match(text).hasMatch();
}

} // namespace TabletMenuChecks

namespace TabletMenuDialogParts {

QPushButton* DialogButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setMinimumSize(88, 44);
    return b;
}

QHBoxLayout* ButtonRow(QPushButton* ok, QPushButton* cancel)
{
    // The row has no parent yet; the layout it is added to takes ownership.
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

const QStringList& CaptionSizes()
{
    static const QStringList sizes{"6",  "8",  "10", "12", "14", "16", "18", "20",
                                   "24", "28", "30", "36", "40", "48", "64", "72"};
    return sizes;
}

QComboBox* SizeBox(const QStringList& sizes, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->addItems(sizes);
    box->setMinimumHeight(36);
    return box;
}

} // namespace TabletMenuDialogParts

TColorBox::TColorBox(QWidget* parent)
    : QPushButton(parent)
{
    setMinimumSize(80, 32);
    // Enter in the dialog's boxes confirms the dialog, never opens a colour.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { choose(); });
    SetArgb(m_argb);
}

void TColorBox::SetArgb(quint32 argb)
{
    m_argb = argb;
    const QColor colour = QColor::fromRgba(argb);
    setText(colour.name().toUpper());
    setStyleSheet(QStringLiteral("background-color:%1;color:%2")
                      .arg(colour.name(), colour.lightness() < 128 ? QStringLiteral("white")
                                                                   : QStringLiteral("black")));
}

void TColorBox::choose()
{
    QColorDialog dialog(QColor::fromRgba(m_argb), this);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QColor chosen = dialog.currentColor();
    // The dialog is not asked for an alpha value, so the old one is put back: 0x80FF0000 changed
    // to pure blue becomes 0x800000FF.
    chosen.setAlpha(qAlpha(m_argb));
    SetArgb(chosen.rgba());
    emit Changed();
}
