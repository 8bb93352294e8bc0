/*
 * Edits a caption group's name, font, width and number of captions in a modal dialog and hands the
 * result to the preview control. LoadForm builds the form, copies the group into its widgets with
 * Fill and runs it; the OK button closes it once Check finds no failure. The group passed in is
 * read, not written: values go from the widgets to the control after acceptance, so a cancelled
 * dialog changes nothing.
 */
#include "TabletMenuCaptionGroup.h"

#include "TabletMenuDialogParts.h"
#include "qmTabletPreview.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace TabletMenuDialogParts;

using namespace TabletMenuChecks;

// isSetCaptionNum decides whether the count box is visible. The spin box exists either way, so
// Fill and LoadForm use it without asking.
TfmCaptionGroup::TfmCaptionGroup(bool isSetCaptionNum, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("菜品标题组设置"));
    auto* root = new QVBoxLayout(this);
    auto* count = new QWidget(this);
    count->setObjectName(QStringLiteral("标题组中菜品数量"));
    auto* countForm = new QFormLayout(count);
    spnCount = new QSpinBox(count);
    spnCount->setRange(1, 30);
    countForm->addRow(QStringLiteral("标题数量:"), spnCount);
    countForm->addRow(new QLabel(QStringLiteral("数量范围为 1~ 30"), count));
    count->setVisible(isSetCaptionNum);
    root->addWidget(count);
    auto* form = new QFormLayout;
    chkDisplayCaption = new QCheckBox(this);
    edtCaption = new QLineEdit(this);
    cbxFontSize = SizeBox(CaptionSizes(), this);
    clrFont = new TColorBox(this);
    clrFont->SetArgb(0xFF2C2C2C);
    chkGroupWidth = new QCheckBox(QStringLiteral("标题宽度固定"), this);
    spnGroupWidth = new QSpinBox(this);
    spnGroupWidth->setRange(0, 5000);
    form->addRow(QStringLiteral("显示菜品标题组名称:"), chkDisplayCaption);
    form->addRow(QStringLiteral("标题名称:"), edtCaption);
    form->addRow(QStringLiteral("字体颜色:"), clrFont);
    form->addRow(QStringLiteral("字体尺寸:"), cbxFontSize);
    form->addRow(chkGroupWidth);
    form->addRow(QStringLiteral("固定宽度值:"), spnGroupWidth);
    form->addRow(new QLabel(QStringLiteral("标题宽度默认是自动计算宽度"), this));
    root->addLayout(form);
    btnOK = DialogButton(QStringLiteral("确定"), this);
    btnCancel = DialogButton(QStringLiteral("取消"), this);
    root->addLayout(ButtonRow(btnOK, btnCancel));
    if (!isSetCaptionNum)
        setFixedHeight(380);
    connect(chkDisplayCaption, &QCheckBox::toggled, this, [this] { updateEnabled(); });
    connect(chkGroupWidth, &QCheckBox::toggled, this, [this] { updateEnabled(); });
    connect(btnOK, &QPushButton::clicked, this, [this] {
        const QStringList failures = Check();
        if (failures.isEmpty())
            accept();
        else
            TqmWindows::GetWindows().ShowMessage(failures.join('\n'), this);
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Run once by hand: no toggled signal has fired yet, and the fields would otherwise start
    // enabled beside unticked boxes.
    updateEnabled();
}

// Greys the fields without clearing them, so a disabled field keeps its value and LoadForm still
// passes it on.
void TfmCaptionGroup::updateEnabled()
{
    const bool shown = chkDisplayCaption->isChecked();
    edtCaption->setEnabled(shown);
    cbxFontSize->setEnabled(shown);
    clrFont->setEnabled(shown);
    spnGroupWidth->setEnabled(chkGroupWidth->isChecked());
}

void TfmCaptionGroup::Fill(const TqmCaptionGroupLayout& group)
{
    // The spin box clamps to its range: a group without captions shows 1, and one with 40 would
    // show 30.
    spnCount->setValue(static_cast<int>(group.CatpionLayouts.size()));
    chkDisplayCaption->setChecked(group.IsDisplayCaption);
    edtCaption->setText(group.GroupCaption);
    cbxFontSize->setEditText(QString::number(group.GroupCaptionFont.Size));
    clrFont->SetArgb(group.GroupCaptionFont.Color);
    chkGroupWidth->setChecked(group.IsGroupWidth);
    spnGroupWidth->setValue(group.GroupWidth);
    // setChecked emits toggled only when the state changes, so the enabling is brought up to date
    // here in either case.
    updateEnabled();
}

QStringList TfmCaptionGroup::Check()
{
    QStringList failures;
    QWidget* focus = nullptr;
    const QString width = CheckGroupWidth(chkGroupWidth->isChecked(), spnGroupWidth->value());
    if (!width.isEmpty()) {
        failures << width;
        focus = spnGroupWidth;
    }
    if (chkDisplayCaption->isChecked()) {
        if (edtCaption->text().trimmed().isEmpty()) {
            failures << QStringLiteral("菜品标题组的标题不能为空！");
            // Keeps the field of the first failure: with a bad width and an empty name both
            // messages are returned, but the focus goes to the width.
            focus = focus ? focus : edtCaption;
        }
        // A size that is no whole number is a hint like the others, not an
        // error of the conversion.
        bool ok = false;
        // An empty text or "12.5" clears ok and gives the number message; "1" converts but is
        // refused, so 2 is the smallest size accepted.
        const int size = cbxFontSize->currentText().trimmed().toInt(&ok);
        if (!ok || size <= 1) {
            failures << (ok ? QStringLiteral("菜品字体必须大于1！")
                            : QStringLiteral("字体大小请输入数字！"));
            focus = focus ? focus : cbxFontSize;
        }
    }
    if (focus)
        focus->setFocus();
    return failures;
}

bool TfmCaptionGroup::LoadForm(const TqmCaptionGroupLayout& group, bool isSetCaptionNum,
                               TqmTabletPreview* control)
{
    TfmCaptionGroup form(isSetCaptionNum, TqmWindows::GetWindows().DialogOwner());
    form.Fill(group);
    if (form.exec() != QDialog::Accepted)
        return false;
    // Without a control the confirmed values are dropped, yet the result is still true.
    if (control)
        control->SetCaptionGroup(form.chkDisplayCaption->isChecked(), form.edtCaption->text(),
                                 form.clrFont->Argb(), form.cbxFontSize->currentText().toInt(),
                                 form.chkGroupWidth->isChecked(), form.spnGroupWidth->value(),
                                 form.spnCount->value());
    return true;
}
