/*
 * Asks where a dish caption sits relative to its picture and whether the choice goes to the whole
 * page. The kind of page decides which places are offered. Select and Chosen translate between the
 * style value and the radio buttons, and LoadForm puts them around the running dialog, writing its
 * results only on OK.
 */
#include "TabletMenuTitleLocation.h"

#include "TabletMenuDialogParts.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace TabletMenuDialogParts;

// The centre is offered on both kinds of page. With isOrdinaryPage true, the two outside places
// join it, three choices in all; with false, the bottom of the picture does, which makes two.
TfmMenuTitleLocation::TfmMenuTitleLocation(bool isOrdinaryPage, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("菜品标题布局位置设置"));
    auto* root = new QVBoxLayout(this);
    rbCenter = new QRadioButton(QStringLiteral("位于图片中间(可再自由拖动)"), this);
    rbBottom = new QRadioButton(QStringLiteral("固定在图片底部"), this);
    rbOutRight = new QRadioButton(QStringLiteral("固定在图片右边(外边)"), this);
    rbOutBottom = new QRadioButton(QStringLiteral("固定在图片底部(外边)"), this);
    for (QRadioButton* rb : {rbCenter, rbBottom, rbOutRight, rbOutBottom}) {
        rb->setMinimumHeight(44);
        root->addWidget(rb);
    }
    // Outside places need room beside the picture, which a split page's
    // cells do not leave; a free page shows its caption below instead.
    rbBottom->setVisible(!isOrdinaryPage);
    rbOutRight->setVisible(isOrdinaryPage);
    rbOutBottom->setVisible(isOrdinaryPage);
    chkWholePage = new QCheckBox(QStringLiteral("布局位置设置应用到当前页面中"), this);
    chkWholePage->setMinimumHeight(44);
    root->addWidget(chkWholePage);
    btnOK = DialogButton(QStringLiteral("确定"), this);
    btnCancel = DialogButton(QStringLiteral("取消"), this);
    root->addLayout(ButtonRow(btnOK, btnCancel));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmMenuTitleLocation::Select(TCaptionLocationStyle style)
{
    switch (style) {
    case TCaptionLocationStyle::clsBottom:
        rbBottom->setChecked(true);
        break;
    case TCaptionLocationStyle::clsOutRight:
        rbOutRight->setChecked(true);
        break;
    case TCaptionLocationStyle::clsOutBottom:
        rbOutBottom->setChecked(true);
        break;
    default:
        // Any style without a button of its own is shown as the centre, so one button is checked
        // whatever comes in.
        rbCenter->setChecked(true);
        break;
    }
}

TCaptionLocationStyle TfmMenuTitleLocation::Chosen() const
{
    if (rbBottom->isChecked())
        return TCaptionLocationStyle::clsBottom;
    if (rbOutRight->isChecked())
        return TCaptionLocationStyle::clsOutRight;
    if (rbOutBottom->isChecked())
        return TCaptionLocationStyle::clsOutBottom;
    // The centre is the fallback here too. A style that Select showed as the centre for want of
    // its own button therefore comes back as clsPinCenter once confirmed.
    return TCaptionLocationStyle::clsPinCenter;
}

bool TfmMenuTitleLocation::LoadForm(TCaptionLocationStyle& style, bool isOrdinaryPage,
                                    bool& isWholePage)
{
    TfmMenuTitleLocation form(isOrdinaryPage, TqmWindows::GetWindows().DialogOwner());
    form.Select(style);
    if (form.exec() != QDialog::Accepted)
        return false;
    style = form.Chosen();
    // The check box starts clear each time; the value passed in is not read.
    isWholePage = form.chkWholePage->isChecked();
    return true;
}
