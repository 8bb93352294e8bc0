/*
 * Asks which way cells are to be inserted or deleted and leaves the answer in FModifySheet. One
 * form serves both questions: Execute sets the title and the direction words on each call, and the
 * caller reads the mode only after it returned true.
 */
#include "SheetModify.h"

#include "SheetFormat.h"

#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TSheetModifyForm::TSheetModifyForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SheetModifyForm"));
    auto* column = new QVBoxLayout(this);
    rbSideways = new QRadioButton(this);
    rbSideways->setObjectName(QStringLiteral("rbSideways"));
    rbVertical = new QRadioButton(this);
    rbVertical->setObjectName(QStringLiteral("rbVertical"));
    rbRows = new QRadioButton(QStringLiteral("整行"), this);
    rbRows->setObjectName(QStringLiteral("rbRows"));
    rbColumns = new QRadioButton(QStringLiteral("整列"), this);
    rbColumns->setObjectName(QStringLiteral("rbColumns"));
    // The four buttons share one parent, so Qt keeps them exclusive and checking one unchecks the
    // others.
    for (QRadioButton* rb : {rbSideways, rbVertical, rbRows, rbColumns}) {
        rb->setMinimumHeight(36);
        column->addWidget(rb);
    }
    AddSheetDialogButtons(this, column, btnOk, btnCancel);
}

// Any value other than 1 is treated as deletion. Cancel leaves FModifySheet at its earlier value.
bool TSheetModifyForm::Execute(int modifySheet)
{
    const bool insert = modifySheet == 1;
    setWindowTitle(insert ? QStringLiteral("插入") : QStringLiteral("删除"));
    rbSideways->setText(insert ? QStringLiteral("单元格右移") : QStringLiteral("单元格左移"));
    rbVertical->setText(insert ? QStringLiteral("单元格下移") : QStringLiteral("单元格上移"));
    rbSideways->setChecked(true);
    if (exec() != QDialog::Accepted)
        return false;
    // Maps each button by name, since the order on screen (rows before columns) differs from the
    // numbers in TMode.
    FModifySheet = rbVertical->isChecked()  ? ShiftVertical
                   : rbRows->isChecked()    ? WholeRows
                   : rbColumns->isChecked() ? WholeColumns
                                            : ShiftSideways;
    return true;
}
