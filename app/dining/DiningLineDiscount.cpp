/*
 * Asks for one discount rate from 0 to 10 and lets it through only when the cashier shown may
 * grant it. Load fills the box and the cashier's right, then runs the dialog; confirm reads the
 * text, checks the range and the right, and only then stores the rate and accepts. A refusal shows
 * a message and leaves the dialog open. setOperator is where the right is set, for the logged-in
 * user at the start and again when changeCashier brings in another one.
 */
#include "DiningLineDiscount.h"

#include "CommonFunc.h"
#include "DiningAmountParts.h"
#include "DiningBillLineModel.h"
#include "DiningChangeSigner.h"
#include "qmFigureText.h"
#include "qmFunc.h"
#include "qmLongText.h"
#include "qmTouchKeyboard.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

TfmDiningLineDiscount::TfmDiningLineDiscount(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfmDiningLineDiscount"));
    setWindowTitle(QStringLiteral("单项打折"));
    auto* root = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    root->addLayout(left, 1);

    cxMaskDiscount = new QLineEdit(this);
    cxMaskDiscount->setObjectName(QStringLiteral("cxMaskDiscount"));
    cxMaskDiscount->setMinimumHeight(44);
    // Up to two whole digits and two decimals.
    SetFigureValidator(cxMaskDiscount, 2, 2);
    InstallDecimalEditKeyDown(cxMaskDiscount);
    cxMaskDiscount->installEventFilter(this);
    auto* rateRow = new QHBoxLayout;
    rateRow->addWidget(new QLabel(QStringLiteral("折扣:"), this));
    rateRow->addWidget(cxMaskDiscount, 1);
    rateRow->addWidget(new QLabel(QStringLiteral("(8.0折为8折)"), this));
    left->addLayout(rateRow);

    m_optionGroup = new QGroupBox(this);
    auto* option = new QVBoxLayout(m_optionGroup);
    cxCheckNoDiscount = new QCheckBox(QStringLiteral("禁打折的菜品(如酒水)不打折"), m_optionGroup);
    cxCheckNoDiscount->setObjectName(QStringLiteral("cxCheckNoDiscount"));
    cxCheckNoDiscount->setChecked(true);
    option->addWidget(cxCheckNoDiscount);
    auto* tip =
        new QLabel(QStringLiteral("禁打折的菜品在菜品管理的菜品折扣中设置(菜品管理->菜品折扣)"),
                   m_optionGroup);
    tip->setWordWrap(true);
    option->addWidget(tip);
    left->addWidget(m_optionGroup);

    // The operator's name is cut to the room it has, whole in its tip.
    lblOperator = new TqmElidedLabel(this);
    lblOperator->setObjectName(QStringLiteral("lblOperator"));
    lblRight = new QLabel(this);
    lblRight->setObjectName(QStringLiteral("lblRight"));
    cxBtnChange = new QPushButton(QStringLiteral("切换收银员(&G)"), this);
    cxBtnChange->setObjectName(QStringLiteral("cxBtnChange"));
    auto* who = new QHBoxLayout;
    who->addWidget(new QLabel(QStringLiteral("当前收银人员:"), this));
    who->addWidget(lblOperator, 1);
    who->addWidget(new QLabel(QStringLiteral("折扣权限:"), this));
    who->addWidget(lblRight);
    who->addWidget(cxBtnChange);
    left->addLayout(who);

    cxBtnOk = new QPushButton(QStringLiteral("确认(&S)"), this);
    cxBtnOk->setObjectName(QStringLiteral("cxBtnOk"));
    cxBtnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cxBtnCancel->setObjectName(QStringLiteral("cxBtnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cxBtnOk);
    buttons->addWidget(cxBtnCancel);
    left->addStretch(1);
    left->addLayout(buttons);
    for (QPushButton* b : {cxBtnChange, cxBtnOk, cxBtnCancel}) {
        b->setMinimumSize(96, 44);
        // Enter on a focused button presses it; the boxes take Enter
        // themselves.
        b->setAutoDefault(true);
    }

    KeyboardNum = AmountKeypad(QStringLiteral("KeyboardNum"), cxMaskDiscount, this);
    root->addWidget(KeyboardNum);

    connect(cxBtnOk, &QPushButton::clicked, this, &TfmDiningLineDiscount::confirm);
    connect(cxBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cxBtnChange, &QPushButton::clicked, this, &TfmDiningLineDiscount::changeCashier);
    resize(640, 300);
}

TfmDiningLineDiscount::~TfmDiningLineDiscount() = default;

// A lower rate is a deeper discount, so the right is a floor: a cashier with a right of 8.5 is
// told that figure as the lowest rate open to them.
QString TfmDiningLineDiscount::RightMessage(double minDiscount)
{
    return QStringLiteral("   优惠折扣超过了优惠权限！\n你的优惠权限为 ") +
           TDiningBillLineModel::QtyText(minDiscount) + QStringLiteral(" 折");
}

bool TfmDiningLineDiscount::Load(const QString& kind, double& rate)
{
    // Without the option the window is made 50 lower: from the constructor's 300 to 250, or to the
    // height the layout needs if that is more.
    if (kind == QStringLiteral("O")) {
        m_optionGroup->hide();
        resize(width(), std::max(minimumSizeHint().height(), height() - 50));
    } else {
        m_optionGroup->show();
    }
    // With nobody logged in the right stays at its initial 10. The range check also ends at 10, so
    // that is then the one rate confirm accepts until another cashier vouches.
    if (const TUserLogin* user = TUserLoginService::GetCurrentUserLogin())
        setOperator(*user);
    cxMaskDiscount->setText(FormatFloat(QStringLiteral("#0.0"), rate));
    cxMaskDiscount->selectAll();
    cxMaskDiscount->setFocus();
    // FDiscount starts at -1 and confirm sets it just before accepting, so a negative value means
    // that no rate was confirmed.
    if (exec() != QDialog::Accepted || FDiscount < 0)
        return false;
    rate = FDiscount;
    return true;
}

// Name and right are copied, because the user object that changeCashier passes in is destroyed
// when its if statement ends.
void TfmDiningLineDiscount::setOperator(const TUserLogin& user)
{
    m_operatorName = user.Name;
    m_minDiscount = user.MinDiscount;
    lblOperator->setText(user.Name);
    lblRight->setText(FormatFloat(QStringLiteral("0.0折"), user.MinDiscount));
}

void TfmDiningLineDiscount::confirm()
{
    // An empty box is a rate of 0; a text that is no figure is refused.
    const QString typed = cxMaskDiscount->text();
    const std::optional<double> read =
        typed.trimmed().isEmpty() ? std::optional<double>(0.0) : TqmFigureText::Quantity(typed);
    if (!read) {
        TqmWindows::GetWindows().ShowMessage(NotAFigureMessage(typed), this);
        cxMaskDiscount->setFocus();
        return;
    }
    const double value = *read;
    // The box admits two whole digits, so a figure such as 99.99 can be typed and has to be
    // stopped here.
    if (value < 0 || value > 10) {
        TqmWindows::GetWindows().ShowMessage(RangeMessage(), this);
        cxMaskDiscount->setFocus();
        return;
    }
    // With a right of 8.0 a rate of 7.5 is refused and 8.0 itself passes. An empty box, read as 0,
    // passes only when the right goes down to 0.
    if (value < m_minDiscount) {
        TqmWindows::GetWindows().ShowMessage(RightMessage(m_minDiscount), this);
        cxMaskDiscount->setFocus();
        return;
    }
    FDiscount = value;
    IsNoDiscount = cxCheckNoDiscount->isChecked();
    accept();
}

// When no user comes back nothing changes. A rate already typed is not checked here; confirm
// measures it against the new right.
void TfmDiningLineDiscount::changeCashier()
{
    // The cashier who vouched decides the right from now on; the one logged
    // in stays logged in.
    if (std::unique_ptr<TUserLogin> user = TfmDiningChangeSigner::LoadSigner(this))
        setOperator(*user);
}

bool TfmDiningLineDiscount::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cxMaskDiscount && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter moves on to the OK button, and a second Enter presses it. Returning true keeps the
        // key from the line edit and from the dialog, whose own Enter handling could press a
        // button at once.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            cxBtnOk->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
