/*
 * Builds two modal dialogs for cell settings, one for a cell style and one for a column width or
 * row height, and the button row they share. Each constructor makes the controls once; Execute
 * then copies the caller's value into them, runs the dialog and writes back only after OK, so
 * Cancel leaves the caller's value as it was. The alignment tables serve both directions, from
 * style to combo index and back. Sizes are whole pixels for the caller and millimetres on screen.
 */
#include "SheetFormat.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

// Hands the two new buttons back through the reference parameters, so the calling dialog can keep
// them in its own members. The dialog owns them as their parent. The row goes to the end of the
// column as it stands at the call, so callers add their other content first.
void AddSheetDialogButtons(QDialog* dialog, QVBoxLayout* column, QPushButton*& ok,
                           QPushButton*& cancel)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ok = new QPushButton(QStringLiteral("确定"), dialog);
    ok->setObjectName(QStringLiteral("btnOk"));
    cancel = new QPushButton(QStringLiteral("取消"), dialog);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {ok, cancel}) {
        b->setMinimumHeight(44);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    // Enter presses OK even while the focus is in an input field.
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

namespace {

// The position in this list is also the combo box index: the constructor adds the names in this
// order and Execute reads the value back by the current index. A new alignment needs only a new
// entry here, as long as nothing else adds items to the combo.
const QList<std::pair<QString, TqmHAlign>>& hAligns()
{
    static const QList<std::pair<QString, TqmHAlign>> list = {
        {QStringLiteral("常规"), TqmHAlign::General},
        {QStringLiteral("左对齐"), TqmHAlign::Left},
        {QStringLiteral("居中"), TqmHAlign::Center},
        {QStringLiteral("右对齐"), TqmHAlign::Right}};
    return list;
}

// Follows the same rule as hAligns: list position and combo index must stay equal.
const QList<std::pair<QString, TqmVAlign>>& vAligns()
{
    static const QList<std::pair<QString, TqmVAlign>> list = {
        {QStringLiteral("靠上"), TqmVAlign::Top},
        {QStringLiteral("居中"), TqmVAlign::Center},
        {QStringLiteral("靠下"), TqmVAlign::Bottom}};
    return list;
}

} // namespace

TSheetFormatForm::TSheetFormatForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SheetFormatForm"));
    setWindowTitle(QStringLiteral("单元格格式"));
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    cbNumberFormat = new QComboBox(this);
    cbNumberFormat->setObjectName(QStringLiteral("cbNumberFormat"));
    // The listed formats are only suggestions; a format of the user's own can be typed, which is
    // why Execute reads the text and not the index.
    cbNumberFormat->setEditable(true);
    cbNumberFormat->addItems({QStringLiteral("General"), QStringLiteral("0"),
                              QStringLiteral("0.00"), QStringLiteral("#,##0.00"),
                              QStringLiteral("¥#,##0.00"), QStringLiteral("0%"),
                              QStringLiteral("@")});
    form->addRow(QStringLiteral("数字格式:"), cbNumberFormat);
    cbHAlign = new QComboBox(this);
    cbHAlign->setObjectName(QStringLiteral("cbHAlign"));
    for (const auto& a : hAligns())
        cbHAlign->addItem(a.first);
    form->addRow(QStringLiteral("水平对齐:"), cbHAlign);
    cbVAlign = new QComboBox(this);
    cbVAlign->setObjectName(QStringLiteral("cbVAlign"));
    for (const auto& a : vAligns())
        cbVAlign->addItem(a.first);
    form->addRow(QStringLiteral("垂直对齐:"), cbVAlign);
    chkWrap = new QCheckBox(QStringLiteral("自动换行"), this);
    chkWrap->setObjectName(QStringLiteral("chkWrap"));
    form->addRow(QString(), chkWrap);
    cbFontName = new QFontComboBox(this);
    cbFontName->setObjectName(QStringLiteral("cbFontName"));
    form->addRow(QStringLiteral("字体:"), cbFontName);
    spFontSize = new QSpinBox(this);
    spFontSize->setObjectName(QStringLiteral("spFontSize"));
    spFontSize->setRange(1, 409);
    form->addRow(QStringLiteral("字号:"), spFontSize);
    chkBold = new QCheckBox(QStringLiteral("粗体"), this);
    chkBold->setObjectName(QStringLiteral("chkBold"));
    chkItalic = new QCheckBox(QStringLiteral("斜体"), this);
    chkItalic->setObjectName(QStringLiteral("chkItalic"));
    form->addRow(QString(), chkBold);
    form->addRow(QString(), chkItalic);
    column->addLayout(form);
    AddSheetDialogButtons(this, column, btnOk, btnCancel);
}

// Fills every control from the style before exec, so a dialog object used again shows nothing left
// over from an earlier run. After OK the font name and size are written only when they differ from
// what was shown, because the controls can't show every stored value exactly.
bool TSheetFormatForm::Execute(TqmCellStyle& style)
{
    // An empty NumberFormat stands for "General" in the style. The word is put in for display and
    // taken out again after OK, in any letter case, so "general" is also stored as an empty
    // string.
    cbNumberFormat->setCurrentText(style.NumberFormat.isEmpty() ? QStringLiteral("General")
                                                                : style.NumberFormat);
    for (int i = 0; i < hAligns().size(); ++i)
        if (hAligns().at(i).second == style.HAlign)
            cbHAlign->setCurrentIndex(i);
    for (int i = 0; i < vAligns().size(); ++i)
        if (vAligns().at(i).second == style.VAlign)
            cbVAlign->setCurrentIndex(i);
    chkWrap->setChecked(style.WrapText);
    cbFontName->setCurrentFont(QFont(style.FontName));
    // The box shows the nearest font this machine has; the cell keeps its
    // own name unless another font is chosen.
    const QString shownFont = cbFontName->currentFont().family();
    // The spin box holds whole numbers, so a size of 10.5 is shown as 11.
    spFontSize->setValue(qRound(style.FontSize));
    chkBold->setChecked(style.Bold);
    chkItalic->setChecked(style.Italic);
    if (exec() != QDialog::Accepted)
        return false;
    const QString format = cbNumberFormat->currentText().trimmed();
    style.NumberFormat =
        format.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0 ? QString() : format;
    // Alignments the dialog does not offer stay as they are.
    if (cbHAlign->currentIndex() >= 0)
        style.HAlign = hAligns().at(cbHAlign->currentIndex()).second;
    if (cbVAlign->currentIndex() >= 0)
        style.VAlign = vAligns().at(cbVAlign->currentIndex()).second;
    style.WrapText = chkWrap->isChecked();
    if (cbFontName->currentFont().family() != shownFont)
        style.FontName = cbFontName->currentFont().family();
    // Compares the rounded size with the box, so an untouched fraction survives: 10.5 rounds to
    // 11, the box still says 11, and the style keeps 10.5. Choosing 12 differs and is stored as
    // 12.
    if (qRound(style.FontSize) != spFontSize->value())
        style.FontSize = spFontSize->value();
    style.Bold = chkBold->isChecked();
    style.Italic = chkItalic->isChecked();
    return true;
}

TSheetSizeForm::TSheetSizeForm(TKind kind, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SheetSizeForm"));
    const bool width = kind == ColumnWidth;
    setWindowTitle(width ? QStringLiteral("列宽") : QStringLiteral("行高"));
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    spSize = new QDoubleSpinBox(this);
    spSize->setObjectName(QStringLiteral("spSize"));
    spSize->setDecimals(1);
    // A column of 255 characters and a row of 409 points, the limits of the
    // workbook format.
    spSize->setRange(0.5, width ? 470 : 144);
    spSize->setSingleStep(0.5);
    form->addRow(width ? QStringLiteral("列宽(毫米):") : QStringLiteral("行高(毫米):"), spSize);
    column->addLayout(form);
    AddSheetDialogButtons(this, column, btnOk, btnCancel);
}

// There are 96 pixels and 25.4 millimetres to the inch: 10 mm gives 37.8 and is rounded to 38
// pixels. The lower bound of 1 keeps a tiny size from becoming 0 pixels.
int TSheetSizeForm::PixelsOfMm(double mm)
{
    return qMax(1, static_cast<int>(std::lround(mm * 96 / 25.4)));
}

// Rounds to one decimal, the precision of the spin box: 38 pixels are 10.054 mm and give 10.1. The
// rounding is off by at most 0.05 mm, about a fifth of a pixel, so converting back gives the same
// pixels: 10.1 mm is 38.2 and rounds to 38.
double TSheetSizeForm::MmOfPixels(int pixels)
{
    return std::round(pixels * 25.4 / 96 * 10) / 10;
}

bool TSheetSizeForm::Execute(int& pixels)
{
    // The value is limited to the spin box's range here, so sizes outside it are shown and
    // returned as the nearest limit.
    spSize->setValue(MmOfPixels(pixels));
    spSize->selectAll();
    if (exec() != QDialog::Accepted)
        return false;
    pixels = PixelsOfMm(spSize->value());
    return true;
}
