/*
 * Asks in a modal dialog for a member's new points and hands the number back without storing
 * anything. Load wraps the whole exchange; the note and time helpers also serve the batch dialog,
 * so both show the same wording and format.
 */
#include "MemberCountAdjust.h"

#include "DialogButtons.h"
#include "qmClock.h"
#include "qmWindows.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

QString MemberCountAdjustNote()
{
    return QStringLiteral("注:积分将按调整后的新积分为起始积分，重新开始累积；\n"
                          "并且本次调整时间之后的消费才累积入新积分。");
}

QString MemberCountAdjustTime()
{
    return TqmClock::Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

TfmMemberCountAdjust::TfmMemberCountAdjust(int count, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmMemberCountAdjust"));
    setWindowTitle(QStringLiteral("会员积分调整"));
    setMinimumWidth(420);
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    lblCurrent = new QLabel(QString::number(count), this);
    lblCurrent->setObjectName(QStringLiteral("lblCurrent"));
    edtCount = new QSpinBox(this);
    edtCount->setObjectName(QStringLiteral("edtCount"));
    // The range must come before the value: with the default 0..99, setting 250 would leave 99.
    edtCount->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    edtCount->setValue(count);
    edtCount->setMinimumHeight(44);
    // Taken once when the dialog is built, so it does not advance while the dialog is open. It is
    // for display; Load returns the points alone.
    lblTime = new QLabel(MemberCountAdjustTime(), this);
    lblTime->setObjectName(QStringLiteral("lblTime"));
    form->addRow(QStringLiteral("当前积分:"), lblCurrent);
    form->addRow(QStringLiteral("将积分调整为:"), edtCount);
    form->addRow(QStringLiteral("调整时间为:"), lblTime);
    column->addLayout(form);
    column->addWidget(new QLabel(MemberCountAdjustNote(), this));
    btnOk = NewDialogButton(QStringLiteral("确认(&S)"), QStringLiteral("btnOk"), this);
    btnCancel = NewDialogButton(QStringLiteral("取消(&C)"), QStringLiteral("btnCancel"), this);
    column->addLayout(NewDialogButtonRow({btnOk, btnCancel}));
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfmMemberCountAdjust::Load(int& count)
{
    TfmMemberCountAdjust dialog(count, TqmWindows::GetWindows().DialogOwner());
    // On cancel count is left untouched, so the caller keeps its own number.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    count = dialog.edtCount->value();
    return true;
}
