/*
 * Asks the cashier how much of one dish is returned after the bill was settled: a quantity, an
 * amount and a note. LoadItemReturn runs the whole exchange: Prepare fills the dialog from the
 * line and any return already entered, typing keeps the remaining figures current, and confirm
 * decides whether the dialog may close. A typed quantity proposes its own amount, which the
 * cashier may then change without affecting the quantity. The result goes back to the caller
 * through references; of what was entered, only the note is handed on from here, to the memo list
 * that fills the note box.
 */
#include "DiningItemCheckReturn.h"

#include "CommonFunc.h"
#include "DiningBillCalc.h"
#include "DiningMemoPicker.h"
#include "DiningWindowParts.h"
#include "qmAppEnv.h"
#include "qmDiningService.h"
#include "qmFigureText.h"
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
#include <algorithm>

namespace {

// Shows at most one decimal, while the quantity editor takes four. The checks compare the values
// themselves, never this text.
QString qtyText(double value)
{
    return FormatFloat(QStringLiteral("#,##0.#"), value);
}

QString moneyText(const TqmCurrency& value)
{
    return DiningBillCalc::MoneyText(value);
}

// A number editor; money is typed to the cent.
QLineEdit* numberEdit(QWidget* parent, const char* name, int decimals)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMinimumHeight(44);
    auto* validator = new QDoubleValidator(edit);
    // No range is set, so a negative number can be typed, and an unfinished entry such as a lone
    // minus sign can stay in the editor. That is why confirm tests the text and the limits itself.
    validator->setNotation(QDoubleValidator::StandardNotation);
    validator->setDecimals(decimals);
    edit->setValidator(validator);
    return edit;
}

// Money in an editor: the cents.
QString editMoney(const TqmCurrency& value)
{
    // Written without thousands separators, unlike the labels, because ReturnAmount parses this
    // text again.
    return FormatFloat(QStringLiteral("0.00"), value.RoundTo(-2).ToDouble());
}

// A quantity typed, read as every typed figure is; nothing typed or no
// figure is none (and no figure is refused on confirming).
double editValue(const QLineEdit* edit)
{
    return TqmFigureText::Quantity(edit->text()).value_or(0.0);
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
    lblReturnedQty = new QLabel(this);
    lblReturnedQty->setObjectName(QStringLiteral("lblReturnedQty"));
    lblReturnedAmount = new QLabel(this);
    lblReturnedAmount->setObjectName(QStringLiteral("lblReturnedAmount"));
    cxCurrencyQty = numberEdit(this, "cxCurrencyQty", 4);
    cxCurrencyAmount = numberEdit(this, "cxCurrencyAmount", 2);
    lblRemainQty = new QLabel(this);
    lblRemainAmount = new QLabel(this);
    cxComboNote = new QComboBox(this);
    cxComboNote->setObjectName(QStringLiteral("cxComboNote"));
    cxComboNote->setEditable(true);
    cxComboNote->setMinimumHeight(44);
    // Pressing Enter in the box does not add the typed note to the list; a note is remembered only
    // when confirm gets that far.
    cxComboNote->setInsertPolicy(QComboBox::NoInsert);
    TqmLimitTextToColumn(cxComboNote->lineEdit(), QStringLiteral("DiningBillLine"),
                         QStringLiteral("CheckReturnNote"));
    cxBtnOK = new QPushButton(QStringLiteral("确定(&O)"), this);
    cxBtnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    for (QPushButton* b : {cxBtnOK, cxBtnCancel}) {
        b->setMinimumSize(100, 44);
        // Buttons in a QDialog are auto-default, so without this Enter in an editor could press OK
        // before the cashier has finished.
        b->setAutoDefault(false);
    }

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("消费金额:"), lblAmount);
    form->addRow(QStringLiteral("消费数量:"), lblQty);
    form->addRow(QStringLiteral("价格(折后):"), lblPrice);
    form->addRow(QStringLiteral("实收金额:"), lblReceived);
    form->addRow(QStringLiteral("已退数量:"), lblReturnedQty);
    form->addRow(QStringLiteral("已退金额:"), lblReturnedAmount);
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

    // textEdited fires for the user's typing but not for setText, so the amount that qtyChanged
    // writes does not come back as an edit of the amount.
    connect(cxCurrencyQty, &QLineEdit::textEdited, this, [this] { qtyChanged(); });
    connect(cxCurrencyAmount, &QLineEdit::textEdited, this, [this] { amountChanged(); });
    connect(cxBtnOK, &QPushButton::clicked, this, [this] { confirm(); });
    connect(cxBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(460, 500);
}

// Modal. The references carry the current return in and the confirmed one out; on cancel they keep
// the values they came with.
bool TfmDiningItemCheckReturn::LoadItemReturn(const TCheckReturnLine& line, double& qty,
                                              QString& note, TqmCurrency& amount)
{
    TfmDiningItemCheckReturn dialog(TqmWindows::GetWindows().DialogOwner());
    dialog.Prepare(line, qty, note, amount);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    qty = dialog.ReturnQty();
    amount = dialog.ReturnAmount();
    note = dialog.Note();
    return true;
}

void TfmDiningItemCheckReturn::Prepare(const TCheckReturnLine& line, double qty,
                                       const QString& note, const TqmCurrency& amount)
{
    FLine = line;
    // Remembers that the line came in with a return, so that confirm lets it be taken back. With 1
    // and 20.00 handed in, setting both to 0 is accepted; with nothing handed in, 0 and 0 is
    // refused.
    m_hadReturn = FloatGT(qty, 0) || !amount.IsZero();
    FCanReturnQty = line.Quantity;
    FCanReturnPrice = line.DiscountPrice;
    lblTitle->setText(QStringLiteral("退单菜品 - [") + line.Caption + QLatin1Char(']'));
    lblQty->setText(qtyText(line.Quantity));
    lblPrice->setText(moneyText(line.DiscountPrice));
    lblAmount->setText(moneyText(lineAmount()));
    lblReceived->setText(moneyText(line.Received));
    lblReturnedQty->setText(qtyText(line.SavedQty));
    lblReturnedAmount->setText(moneyText(line.SavedAmount));
    // Both edit handlers return at once while FLock is set, so the amount handed in stands as it
    // is and is not replaced by the quantity's share.
    FLock = true;
    cxCurrencyQty->setText(TqmCurrency::FromDouble(qty).ToString());
    cxCurrencyAmount->setText(editMoney(amount));
    FLock = false;
    lblRemainQty->setText(qtyText(line.ReturnableQty() - qty));
    lblRemainAmount->setText(moneyText(line.ReturnableAmount() - amount));
    cxComboNote->clear();
    // The notes used before; a list that cannot be read is told and stays
    // empty, the note can still be typed.
    TqmGuarded(this, [this] {
        const TqmDataSetPtr memos = TDiningMemoPicker::Memos(TDiningService::CheckReturnMemo);
        for (memos->First(); !memos->Eof(); memos->Next())
            cxComboNote->addItem(memos->AsString(QStringLiteral("Memo")));
    });
    // Set after the list is filled: the first item added to an empty combo box becomes the current
    // one and would otherwise stand as the note.
    cxComboNote->setCurrentText(note);
}

TqmCurrency TfmDiningItemCheckReturn::lineAmount() const
{
    // The line at its discounted price, for example 3 at 18.50 gives 55.50. It can exceed what was
    // received, since whole-bill reductions are spread over the dishes, so confirm tests the
    // returnable amount as well.
    return FCanReturnPrice * FCanReturnQty;
}

double TfmDiningItemCheckReturn::ReturnQty() const
{
    return editValue(cxCurrencyQty);
}

TqmCurrency TfmDiningItemCheckReturn::ReturnAmount() const
{
    // Text without a value counts as zero. Parse may throw, as showRemains allows for, so the text
    // has to be checked before this is called; confirm does so first.
    return TqmCurrency::Parse(cxCurrencyAmount->text()).value_or(TqmCurrency()).RoundTo(-2);
}

QString TfmDiningItemCheckReturn::Note() const
{
    return cxComboNote->currentText();
}

// Each edit of the quantity overwrites the amount, including one typed by hand, so an amount that
// differs from the share has to be typed last.
void TfmDiningItemCheckReturn::qtyChanged()
{
    if (FLock)
        return;
    // The quantity's part of what was received for the line.
    const double qty = ReturnQty();
    const TqmCurrency amount = FLine.RefundFor(qty);
    cxCurrencyAmount->setText(editMoney(amount));
    showRemains();
}

void TfmDiningItemCheckReturn::amountChanged()
{
    if (FLock)
        return;
    showRemains();
}

void TfmDiningItemCheckReturn::showRemains()
{
    // What is kept is shown only for a return that can be: a quantity or an
    // amount that is no figure, below nothing or beyond what is left shows
    // none until it is typed again (the OK says why).
    const QString none = QStringLiteral("-");
    const QString qtyTyped = cxCurrencyQty->text().trimmed();
    const std::optional<double> qty = TqmFigureText::Quantity(qtyTyped);
    // An empty editor counts as a return of nothing, so the whole returnable quantity is shown as
    // kept.
    const bool qtyFits =
        qtyTyped.isEmpty() || (qty && !FloatLT(*qty, 0) && !FloatGT(*qty, FLine.ReturnableQty()));
    std::optional<TqmCurrency> amount;
    // A parse that throws leaves amount unset, which amountFits then treats as not fitting, so
    // typing never raises an error here.
    try {
        amount = TqmCurrency::Parse(cxCurrencyAmount->text());
    } catch (const std::exception&) {
    }
    // Rounded to the cent as ReturnAmount does, so the label and confirm judge the same figure.
    const bool amountFits =
        cxCurrencyAmount->text().trimmed().isEmpty() ||
        (amount && *amount >= TqmCurrency() && amount->RoundTo(-2) <= FLine.ReturnableAmount());
    lblRemainQty->setText(qtyFits ? qtyText(FLine.ReturnableQty() - ReturnQty()) : none);
    // The amount needs both entries to fit, the quantity only its own. With 3 and 55.50
    // returnable, typing 4 shows two dashes; typing 1 and 60 shows 2 and a dash.
    lblRemainAmount->setText(
        qtyFits && amountFits ? moneyText(FLine.ReturnableAmount() - ReturnAmount()) : none);
}

QString TfmDiningItemCheckReturn::BeyondReceivedMessage(const TqmCurrency& returnable)
{
    return QStringLiteral("退菜金额不能大于可退金额%1（实收金额减去已退金额，"
                          "整单优惠和折扣已分摊到各菜品）！")
        .arg(moneyText(returnable));
}

QString TfmDiningItemCheckReturn::BeyondReturnableQtyMessage(double returnable)
{
    return QStringLiteral("退菜数量不能大于还没有退的数量%1！").arg(qtyText(returnable));
}

// The checks run in order and the first that fails shows its message, puts the focus on the field
// concerned and leaves the dialog open.
void TfmDiningItemCheckReturn::confirm()
{
    const auto refuse = [this](const QString& text, QWidget* focus) {
        TqmWindows::GetWindows().ShowMessage(text, this);
        focus->setFocus();
    };
    // Must come before the values are read: the quantity getter turns text that is no figure into
    // 0, which could pass the limits below as a real entry.
    for (QLineEdit* edit : {cxCurrencyQty, cxCurrencyAmount})
        if (IsNoFigure(edit->text()))
            return refuse(NotAFigureMessage(edit->text()), edit);
    const double qty = ReturnQty();
    const TqmCurrency typed = ReturnAmount();
    // The wider limit is tested first so the message names the right reason. With 3 consumed and 2
    // still returnable, typing 4 is more than was consumed, while typing 3 is only more than is
    // left.
    if (FloatGT(qty, FCanReturnQty))
        return refuse(QStringLiteral("退菜数量不能大于消费数量！"), cxCurrencyQty);
    if (FloatGT(qty, FLine.ReturnableQty()))
        return refuse(BeyondReturnableQtyMessage(FLine.ReturnableQty()), cxCurrencyQty);
    if (FloatLT(qty, 0))
        return refuse(QStringLiteral("退菜数量必须大于等于0！"), cxCurrencyQty);
    if (typed > lineAmount())
        return refuse(QStringLiteral("退菜金额不能大于消费金额！"), cxCurrencyAmount);
    if (typed > FLine.ReturnableAmount())
        return refuse(BeyondReceivedMessage(FLine.ReturnableAmount()), cxCurrencyAmount);
    if (typed < TqmCurrency())
        return refuse(QStringLiteral("退菜金额必须大于等于0！"), cxCurrencyAmount);
    // Only both being zero is refused. An amount without a quantity passes, and so does a quantity
    // without an amount.
    if (!FloatGT(qty, 0) && typed.IsZero() && !m_hadReturn)
        return refuse(NothingReturnedMessage(), cxCurrencyQty);
    if (Note().trimmed().isEmpty())
        return refuse(QStringLiteral("需要录入退单备注！"), cxComboNote);
    // A note that cannot be stored keeps the dialog open and hands nothing
    // back.
    if (TqmGuarded(
            this, [this] { TDiningMemoPicker::Remember(Note(), TDiningService::CheckReturnMemo); }))
        accept();
}
