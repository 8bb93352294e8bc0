#include "DiningItemCheckReturn.h"

#include "DiningBillCalc.h"
#include "DiningCheckReturn.h"
#include "DiningMemoPicker.h"
#include "DiningWindowParts.h"
#include "qmAppEnv.h"
#include "qmDiningService.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmTextLimit.h"
#include "qmWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString qtyText(double value)
{
    return FormatFloat(QStringLiteral("#,##0.#"), value);
}

QString moneyText(const TqmCurrency& value)
{
    return DiningBillCalc::MoneyText(value);
}

QLineEdit* numberEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMinimumHeight(44);
    auto* validator = new QDoubleValidator(edit);
    validator->setNotation(QDoubleValidator::StandardNotation);
    validator->setDecimals(4);
    edit->setValidator(validator);
    return edit;
}

double editValue(const QLineEdit* edit)
{
    bool ok = false;
    const double value = edit->text().toDouble(&ok);
    return ok ? value : 0;
}

} // namespace

TfmDiningItemCheckReturn::TfmDiningItemCheckReturn(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfmDiningItemCheckReturn"));
    setWindowTitle(QStringLiteral("结账后菜品退单"));
    lblTitle = ::TitleLabel(QString(), this);
    lblAmount = new QLabel(this);
    lblQty = new QLabel(this);
    lblPrice = new QLabel(this);
    lblReceived = new QLabel(this);
    lblReceived->setObjectName(QStringLiteral("lblReceived"));
    cxCurrencyQty = numberEdit(this, "cxCurrencyQty");
    cxCurrencyAmount = numberEdit(this, "cxCurrencyAmount");
    lblRemainQty = new QLabel(this);
    lblRemainAmount = new QLabel(this);
    cxComboNote = new QComboBox(this);
    cxComboNote->setObjectName(QStringLiteral("cxComboNote"));
    cxComboNote->setEditable(true);
    cxComboNote->setMinimumHeight(44);
    cxComboNote->setInsertPolicy(QComboBox::NoInsert);
    TqmLimitTextToColumn(cxComboNote->lineEdit(), QStringLiteral("DiningBillLine"),
                         QStringLiteral("CheckReturnNote"));
    cxBtnOK = new QPushButton(QStringLiteral("确定(&O)"), this);
    cxBtnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    for (QPushButton* b : {cxBtnOK, cxBtnCancel}) {
        b->setMinimumSize(100, 44);
        b->setAutoDefault(false);
    }

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("消费金额:"), lblAmount);
    form->addRow(QStringLiteral("消费数量:"), lblQty);
    form->addRow(QStringLiteral("价格(折后):"), lblPrice);
    form->addRow(QStringLiteral("实收金额:"), lblReceived);
    form->addRow(QStringLiteral("退菜数量:"), cxCurrencyQty);
    form->addRow(QStringLiteral("退菜金额:"), cxCurrencyAmount);
    form->addRow(QStringLiteral("退后数量:"), lblRemainQty);
    form->addRow(QStringLiteral("退后金额:"), lblRemainAmount);
    form->addRow(QStringLiteral("退单备注"), cxComboNote);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cxBtnOK);
    buttons->addWidget(cxBtnCancel);
    auto* root = new QVBoxLayout(this);
    root->addWidget(lblTitle);
    root->addLayout(form);
    root->addLayout(buttons);

    connect(cxCurrencyQty, &QLineEdit::textEdited, this, [this] { qtyChanged(); });
    connect(cxCurrencyAmount, &QLineEdit::textEdited, this, [this] { amountChanged(); });
    connect(cxBtnOK, &QPushButton::clicked, this, [this] { confirm(); });
    connect(cxBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(460, 420);
}

bool TfmDiningItemCheckReturn::LoadItemReturn(const QString& label, double& qty, QString& note,
                                              TqmCurrency& amount, const TqmCurrency& price,
                                              double lineQty, const TqmCurrency& received)
{
    TfmDiningItemCheckReturn dialog(TqmWindows::GetWindows().DialogOwner());
    dialog.Prepare(label, qty, note, amount, price, lineQty, received);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    qty = dialog.ReturnQty();
    amount = dialog.ReturnAmount();
    note = dialog.Note();
    return true;
}

void TfmDiningItemCheckReturn::Prepare(const QString& label, double qty, const QString& note,
                                       const TqmCurrency& amount, const TqmCurrency& price,
                                       double lineQty, const TqmCurrency& received)
{
    FCanReturnQty = lineQty;
    FCanReturnPrice = price;
    FReceived = received;
    lblTitle->setText(QStringLiteral("退单菜品 - [") + label + QLatin1Char(']'));
    lblQty->setText(qtyText(lineQty));
    lblPrice->setText(moneyText(price));
    lblAmount->setText(moneyText(lineAmount()));
    lblReceived->setText(moneyText(received));
    FLock = true;
    cxCurrencyQty->setText(TqmCurrency::FromDouble(qty).ToString());
    cxCurrencyAmount->setText(amount.ToString());
    FLock = false;
    lblRemainQty->setText(qtyText(lineQty - qty));
    lblRemainAmount->setText(moneyText(received - amount));
    cxComboNote->clear();
    // The notes used before; a list that cannot be read is told and stays
    // empty, the note can still be typed.
    TqmGuarded(this, [this] {
        const TqmDataSetPtr memos = TDiningMemoPicker::Memos(TDiningService::CheckReturnMemo);
        for (memos->First(); !memos->Eof(); memos->Next())
            cxComboNote->addItem(memos->AsString(QStringLiteral("Memo")));
    });
    cxComboNote->setCurrentText(note);
}

TqmCurrency TfmDiningItemCheckReturn::lineAmount() const
{
    return FCanReturnPrice * FCanReturnQty;
}

double TfmDiningItemCheckReturn::ReturnQty() const
{
    return editValue(cxCurrencyQty);
}

TqmCurrency TfmDiningItemCheckReturn::ReturnAmount() const
{
    return TqmCurrency::Parse(cxCurrencyAmount->text()).value_or(TqmCurrency());
}

QString TfmDiningItemCheckReturn::Note() const
{
    return cxComboNote->currentText();
}

void TfmDiningItemCheckReturn::qtyChanged()
{
    if (FLock)
        return;
    // The quantity's part of what was received for the line.
    const double qty = ReturnQty();
    TCheckReturnLine line;
    line.Quantity = FCanReturnQty;
    line.Received = FReceived;
    const TqmCurrency amount = line.RefundFor(qty);
    cxCurrencyAmount->setText(amount.ToString());
    lblRemainQty->setText(qtyText(FCanReturnQty - qty));
    lblRemainAmount->setText(moneyText(FReceived - amount));
}

void TfmDiningItemCheckReturn::amountChanged()
{
    if (FLock)
        return;
    lblRemainAmount->setText(moneyText(FReceived - ReturnAmount()));
}

QString TfmDiningItemCheckReturn::BeyondReceivedMessage(const TqmCurrency& received)
{
    return QStringLiteral("退菜金额不能大于实收金额%1（整单优惠和折扣已分摊到各菜品）！")
        .arg(moneyText(received));
}

void TfmDiningItemCheckReturn::confirm()
{
    const auto refuse = [this](const QString& text, QWidget* focus) {
        TqmWindows::GetWindows().ShowMessage(text, this);
        focus->setFocus();
    };
    const double qty = ReturnQty();
    const double amount = ReturnAmount().ToDouble();
    if (FloatGT(qty, FCanReturnQty))
        return refuse(QStringLiteral("退菜数量不能大于消费数量！"), cxCurrencyQty);
    if (FloatLT(qty, 0))
        return refuse(QStringLiteral("退菜数量必须大于等于0！"), cxCurrencyQty);
    if (FloatGT(amount, lineAmount().ToDouble()))
        return refuse(QStringLiteral("退菜金额不能大于消费金额！"), cxCurrencyAmount);
    if (ReturnAmount() > FReceived)
        return refuse(BeyondReceivedMessage(FReceived), cxCurrencyAmount);
    if (FloatLT(amount, 0))
        return refuse(QStringLiteral("退菜金额必须大于等于0！"), cxCurrencyAmount);
    if (Note().trimmed().isEmpty())
        return refuse(QStringLiteral("需要录入退单备注！"), cxComboNote);
    // A note that cannot be stored keeps the dialog open and hands nothing
    // back.
    if (TqmGuarded(
            this, [this] { TDiningMemoPicker::Remember(Note(), TDiningService::CheckReturnMemo); }))
        accept();
}
