/*
 * Edits the size and colour of three texts on a menu page and shows them live in a sample line.
 * LoadForm fills the widgets from the caller's fonts, runs the dialog and writes everything back
 * on OK; a cancel leaves all arguments untouched. Each change of size, colour or the description
 * switch ends in updateSample, while checkSize corrects a typed size once the user is done with
 * it.
 */
#include "TabletMenuTitleFont.h"

#include "TabletMenuDialogParts.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace TabletMenuDialogParts;

using namespace TabletMenuChecks;

TfmMenuTitleFont::TfmMenuTitleFont(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("菜品标题样式设置"));
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    cbxCaptionSize = SizeBox(CaptionSizes(), this);
    cbxPriceSize = SizeBox(CaptionSizes(), this);
    QStringList descSizes;
    // Offers the even sizes 6, 8 and so on up to 20, followed by an empty entry. checkSize lets
    // that empty text stand in this box alone.
    for (int s = 6; s <= 20; s += 2)
        descSizes << QString::number(s);
    descSizes << QString();
    cbxDescSize = SizeBox(descSizes, this);
    clrCaption = new TColorBox(this);
    clrPrice = new TColorBox(this);
    clrDesc = new TColorBox(this);
    // Each size with the colour beside it.
    const auto sizeAndColour = [this](QComboBox* size, TColorBox* colour) {
        auto* row = new QHBoxLayout;
        row->addWidget(size, 1);
        row->addWidget(colour);
        connect(colour, &TColorBox::Changed, this, [this] { updateSample(); });
        return row;
    };
    form->addRow(QStringLiteral("菜品名称字体:"), sizeAndColour(cbxCaptionSize, clrCaption));
    form->addRow(QStringLiteral("菜品价格字体:"), sizeAndColour(cbxPriceSize, clrPrice));
    chkDisplayDesc = new QCheckBox(QStringLiteral("显示菜品详情"), this);
    form->addRow(chkDisplayDesc);
    form->addRow(QStringLiteral("菜品详情字体:"), sizeAndColour(cbxDescSize, clrDesc));
    root->addLayout(form);
    lblSample = new QLabel(this);
    lblSample->setMinimumHeight(120);
    root->addWidget(lblSample);
    chkApplyAll = new QCheckBox(QStringLiteral("当前字体设置应用到所有分类的布局中"), this);
    root->addWidget(chkApplyAll);
    btnOK = DialogButton(QStringLiteral("确定"), this);
    btnCancel = DialogButton(QStringLiteral("取消"), this);
    root->addLayout(ButtonRow(btnOK, btnCancel));

    for (QComboBox* box : {cbxCaptionSize, cbxPriceSize, cbxDescSize}) {
        // A typed size is checked when the user leaves it or presses Enter.
        connect(box->lineEdit(), &QLineEdit::editingFinished, this,
                [this, box] { checkSize(box); });
        // Follows both a picked entry and each typed character, so the sample may be drawn from a
        // half-typed size; updateSample clamps it.
        connect(box, &QComboBox::currentTextChanged, this, [this] { updateSample(); });
    }
    connect(chkDisplayDesc, &QCheckBox::toggled, this, [this](bool on) {
        cbxDescSize->setEnabled(on);
        clrDesc->setEnabled(on);
        updateSample();
    });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmMenuTitleFont::checkSize(QComboBox* box)
{
    if (box == cbxDescSize && box->currentText().isEmpty())
        return;
    int value = 0;
    const QString message = CheckFontSize(box->currentText(), value);
    if (message.isEmpty())
        return;
    // The corrected size goes in before the message is shown. The message box takes the focus,
    // which can end the editing a second time, and that second check should meet the new text.
    box->setEditText(QString::number(value));
    TqmWindows::GetWindows().ShowMessage(message, this);
}

void TfmMenuTitleFont::updateSample()
{
    auto size = [](const QComboBox* box) {
        // toInt gives 0 for empty or non-numeric text, and the clamp raises that to kMinFontSize,
        // so the sample gets a usable size while the user is still typing.
        return std::clamp(box->currentText().toInt(), kMinFontSize, kMaxFontSize);
    };
    // name() gives "#rrggbb" without the alpha part, the form the label's rich text understands.
    auto colour = [](quint32 argb) { return QColor::fromRgba(argb).name(); };
    // %1 and %2 stand twice in the text, for the dish name and for the unit after the price. Each
    // arg() call fills every place with the lowest number left, so four calls fill all six places,
    // and their order matters.
    QString html = QStringLiteral("<span style='font-size:%1px;color:%2'>干烧岩鲤</span> "
                                  "<span style='font-size:%3px;color:%4'>38</span>"
                                  "<span style='font-size:%1px;color:%2'>元/份</span>")
                       .arg(size(cbxCaptionSize))
                       .arg(colour(clrCaption->Argb()))
                       .arg(size(cbxPriceSize))
                       .arg(colour(clrPrice->Argb()));
    if (chkDisplayDesc->isChecked())
        html += QStringLiteral("<br><span style='font-size:%1px;color:%2'>"
                               "精选长江岩鲤，干烧入味</span>")
                    .arg(size(cbxDescSize))
                    .arg(colour(clrDesc->Argb()));
    lblSample->setText(html);
}

bool TfmMenuTitleFont::LoadForm(TCaptionFont& captionFont, TCaptionFont& priceFont,
                                TCaptionFont& descriptionFont, bool& isDisplayDesc,
                                bool& isAplayAllPage)
{
    TfmMenuTitleFont form(TqmWindows::GetWindows().DialogOwner());
    form.clrCaption->SetArgb(captionFont.Color);
    form.clrPrice->SetArgb(priceFont.Color);
    form.clrDesc->SetArgb(descriptionFont.Color);
    form.cbxCaptionSize->setEditText(QString::number(captionFont.Size));
    form.cbxPriceSize->setEditText(QString::number(priceFont.Size));
    form.cbxDescSize->setEditText(QString::number(descriptionFont.Size));
    form.chkDisplayDesc->setChecked(isDisplayDesc);
    // toggled is raised only on a change. The box starts unchecked, so setChecked(false) would
    // leave the description's size and colour enabled without these two lines.
    form.cbxDescSize->setEnabled(isDisplayDesc);
    form.clrDesc->setEnabled(isDisplayDesc);
    // Draws the sample even when the values set above equalled those already shown and raised no
    // signal.
    form.updateSample();
    if (form.exec() != QDialog::Accepted)
        return false;
    auto size = [](const QComboBox* box) {
        // The same clamp as in the sample, so the size stored is the size shown. An empty
        // description size is stored as kMinFontSize.
        return std::clamp(box->currentText().toInt(), kMinFontSize, kMaxFontSize);
    };
    captionFont.Size = size(form.cbxCaptionSize);
    priceFont.Size = size(form.cbxPriceSize);
    descriptionFont.Size = size(form.cbxDescSize);
    captionFont.Color = form.clrCaption->Argb();
    priceFont.Color = form.clrPrice->Argb();
    descriptionFont.Color = form.clrDesc->Argb();
    isDisplayDesc = form.chkDisplayDesc->isChecked();
    // Written on OK only; the value passed in is not shown in the check box.
    isAplayAllPage = form.chkApplyAll->isChecked();
    return true;
}
