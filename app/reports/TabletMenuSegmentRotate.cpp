/*
 * Asks for a rotation angle in whole degrees, starting at 30. The confirmed angle stays in
 * spnAngle, which is public so that it can be read once the dialog returns; it means nothing after
 * a cancel.
 */
#include "TabletMenuSegmentRotate.h"

#include "TabletMenuDialogParts.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace TabletMenuDialogParts;

TfmSegmentRotate::TfmSegmentRotate(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("旋转任意角度"));
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    spnAngle = new QSpinBox(this);
    // The spin box holds the value within these bounds, so setting 400 gives 360.
    spnAngle->setRange(-360, 360);
    spnAngle->setValue(30);
    spnAngle->setMinimumHeight(36);
    form->addRow(QStringLiteral("旋转角度:"), spnAngle);
    root->addLayout(form);
    root->addWidget(new QLabel(QStringLiteral("旋转范围为 -360°~ 360°"), this));
    btnOK = DialogButton(QStringLiteral("确定"), this);
    btnCancel = DialogButton(QStringLiteral("取消"), this);
    root->addLayout(ButtonRow(btnOK, btnCancel));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}
