/*
 * Asks for confirmation before one dish's discount is copied over a category. ShowPrompt is the
 * way in: it builds the dialog on the stack, puts the category name into the question, waits for
 * the answer and reads the box back.
 */
#include "DiscountCopyPrompt.h"

#include "MasterDataParts.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfmDiscountCopyPrompt::TfmDiscountCopyPrompt(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmDiscountCopyPrompt"));
    setWindowTitle(QStringLiteral("菜品折扣复制"));
    auto* column = new QVBoxLayout(this);
    lblQuestion = new QLabel(this);
    lblQuestion->setWordWrap(true);
    cxCheckChild = new QCheckBox(QStringLiteral("如有子分类同时复制到子菜品分类下"), this);
    cxCheckChild->setObjectName(QStringLiteral("cxCheckChild"));
    cxCheckChild->setMinimumHeight(36);
    column->addWidget(lblQuestion);
    column->addWidget(cxCheckChild);
    column->addWidget(new QLabel(QStringLiteral("提示:复制后将覆盖这些菜品已有的折扣设置"), this));
    // Enter does not copy over a whole category by itself.
    column->addLayout(CreateDialogButtons(this, QStringLiteral("复制(&O)"),
                                          QStringLiteral("取消(&C)"), btnOk, btnCancel, false));
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

bool TfmDiscountCopyPrompt::ShowPrompt(const QString& categoryName, bool& isChild, QWidget* parent)
{
    // DialogOwner picks the window the prompt belongs to, from the caller's parent.
    TfmDiscountCopyPrompt prompt(TqmWindows::GetWindows().DialogOwner(parent));
    prompt.lblQuestion->setText(
        QStringLiteral("你确定将\"本折扣设置\"复制到\"%1\"分类下的所有菜品吗？").arg(categoryName));
    const bool ok = prompt.exec() == QDialog::Accepted;
    // isChild is written on a cancel too, so the caller must go by the returned value before using
    // it.
    isChild = prompt.cxCheckChild->isChecked();
    return ok;
}
