/*
 * Asks which of two page arrangements a category uses, and reports a result only when it differs
 * from the one passed in. LoadForm marks the current kind, runs the dialog and compares the choice
 * with it.
 */
#include "TabletMenuSelectTypeset.h"

#include "TabletMenuDialogParts.h"
#include "qmMenuLayoutService.h"
#include "qmWindows.h"

#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace TabletMenuDialogParts;

TfmSelectTypeset::TfmSelectTypeset(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("选择菜品分类的排版方式"));
    auto* root = new QVBoxLayout(this);
    // The two buttons share a parent, so Qt makes them exclusive and checking one clears the
    // other.
    rbAll = new QRadioButton(QStringLiteral("统一排版方式"), this);
    rbFree = new QRadioButton(QStringLiteral("分页排版方式"), this);
    rbAll->setMinimumHeight(44);
    rbFree->setMinimumHeight(44);
    root->addWidget(rbAll);
    root->addWidget(rbFree);
    btnOK = DialogButton(QStringLiteral("确定"), this);
    btnCancel = DialogButton(QStringLiteral("取消"), this);
    root->addLayout(ButtonRow(btnOK, btnCancel));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfmSelectTypeset::LoadForm(QString& typesetType)
{
    TfmSelectTypeset form(TqmWindows::GetWindows().DialogOwner());
    (typesetType == TMenuLayoutService::TypesetFree ? form.rbFree : form.rbAll)->setChecked(true);
    if (form.exec() != QDialog::Accepted)
        return false;
    const QString chosen =
        form.rbFree->isChecked() ? TMenuLayoutService::TypesetFree : TMenuLayoutService::TypesetAll;
    // Confirming the kind already in use counts as no change, which spares the caller a needless
    // reload.
    if (chosen == typesetType)
        return false;
    typesetType = chosen;
    return true;
}
