/*
 * Takes a number of points off one member's balance and books the change with a note, through a
 * modal dialog. The static entry reads the member's row, builds the dialog around the balance
 * found there and turns the dialog's result into a bool. While the user types, the remaining
 * balance is worked out from that first figure without reading the database again. Confirming
 * passes the amount on with its sign turned and accepts the dialog only once the service call has
 * returned.
 */
#include "MemberCountExchage.h"

#include "DialogButtons.h"
#include "qmGuarded.h"
#include "qmLongText.h"
#include "qmMemberService.h"
#include "qmTextLimit.h"
#include "qmWindows.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>
#include <utility>

TfmMemberCountExchage::TfmMemberCountExchage(QString memberID, int points, QWidget* parent)
    : QDialog(parent)
    , m_memberID(std::move(memberID))
    , m_points(points)
{
    setObjectName(QStringLiteral("fmMemberCountExchage"));
    setWindowTitle(QStringLiteral("会员积分兑换"));
    setMinimumWidth(420);
    auto* column = new QVBoxLayout(this);
    lblHeader = new TqmElidedLabel(this);
    lblHeader->setObjectName(QStringLiteral("lblHeader"));
    column->addWidget(lblHeader);
    auto* form = new QFormLayout;
    lblPoints = new QLabel(QString::number(points), this);
    lblPoints->setObjectName(QStringLiteral("lblPoints"));
    edtExchange = new QSpinBox(this);
    edtExchange->setObjectName(QStringLiteral("edtExchange"));
    // QSpinBox stops at 99 by default, so larger exchanges could not be typed without this line.
    // Negative numbers are let in here because confirm() answers them with a message.
    edtExchange->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    edtExchange->setValue(0);
    edtExchange->setMinimumHeight(44);
    lblBalance = new QLabel(QString::number(points), this);
    lblBalance->setObjectName(QStringLiteral("lblBalance"));
    edtNotes = new QLineEdit(QStringLiteral("会员积分兑换"), this);
    edtNotes->setObjectName(QStringLiteral("edtNotes"));
    TqmLimitTextsToColumns(QStringLiteral("MemberCount"), {{edtNotes, QStringLiteral("Notes")}});
    edtNotes->setMinimumHeight(44);
    form->addRow(QStringLiteral("现有积分："), lblPoints);
    form->addRow(QStringLiteral("兑换分数："), edtExchange);
    form->addRow(QStringLiteral("积分余额:"), lblBalance);
    form->addRow(QStringLiteral("兑换说明:"), edtNotes);
    column->addLayout(form);
    btnOk = NewDialogButton(QStringLiteral("确定(&O)"), QStringLiteral("btnOk"), this);
    btnCancel = NewDialogButton(QStringLiteral("取消(&C)"), QStringLiteral("btnCancel"), this);
    column->addLayout(NewDialogButtonRow({btnOk, btnCancel}));
    // With 500 points, typing 120 shows 380 and typing 600 shows -100: the label only informs and
    // blocks nothing.
    connect(edtExchange, &QSpinBox::valueChanged, this,
            [this](int value) { lblBalance->setText(QString::number(m_points - value)); });
    connect(btnOk, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { confirm(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfmMemberCountExchage::LoadExchange(const QString& memberID)
{
    TqmDataSetPtr member;
    // The order of the two tests matters: member is assigned inside the guarded call, so IsEmpty()
    // may be asked only after the guard has reported success.
    if (!TqmGuarded(nullptr, [&] { member = TMemberService::GetMemberByID(memberID); }) ||
        member->IsEmpty())
        return false;
    member->First();
    TfmMemberCountExchage dialog(memberID, member->AsInteger(QStringLiteral("ConsumeCount")),
                                 TqmWindows::GetWindows().DialogOwner());
    dialog.lblHeader->setText(QStringLiteral("会员积分兑换-") +
                              member->AsString(QStringLiteral("Code")) + QStringLiteral("-") +
                              member->AsString(QStringLiteral("Name")));
    return dialog.exec() == QDialog::Accepted;
}

void TfmMemberCountExchage::confirm()
{
    if (edtExchange->value() < 0) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("        兑换分数不能小于0！    "),
                                             this);
        edtExchange->setFocus();
        return;
    }
    // An entry of 120 is sent as -120, because an exchange lowers the balance. If this call
    // throws, accept() is not reached, so the caller is not told of an exchange.
    TMemberCountService::ExchangeMemberCount(m_memberID, TMemberService::ExchangeCount,
                                             -edtExchange->value(), edtNotes->text().trimmed());
    accept();
}
