/*
 * Runs the modal window in which a cashier gives an allowance on a whole bill. Load puts the bill
 * amount, the signer and the allowance given last time into the window and then blocks until it
 * closes. Each change of the figure box goes through recompute, which turns the typed text and the
 * chosen method into FDiscountAmount and refreshes the amount boxes. Nothing is refused while
 * typing: confirm checks the figure, the signer's rights and the note together, and only then sets
 * m_confirmed. Load writes back to the caller's info only when that flag is set, so a cancelled
 * window changes nothing there.
 */
#include "DiningBillDiscount.h"

#include "CommonFunc.h"
#include "DiningAmountParts.h"
#include "DiningBillCalc.h"
#include "DiningBillLineModel.h"
#include "DiningChangeSigner.h"
#include "DiningMemoPicker.h"
#include "KeyboardForm.h"
#include "qmDiningService.h"
#include "qmFigureText.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmLongText.h"
#include "qmTextLimit.h"
#include "qmTouchKeyboard.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <optional>

namespace {

// These codes leave the window in info.DiscountMethod and come back on the next Load, and they
// also form the radio buttons' object names. kAmount must stay equal to the default in
// TAllDiscountInfo and FMethod.
const QString kAmount = QStringLiteral("AMOUNT");
const QString kRate = QStringLiteral("RATE");
const QString kDirect = QStringLiteral("DIRECT");
const QString kErase = QStringLiteral("ERASE");

// The typed figure; nothing when the box holds none.
std::optional<double> typedFigure(const QString& typed)
{
    // An empty result is kept apart from a typed 0 so that each caller picks its own fallback:
    // recompute takes 10 (full price), Load stores 0, and confirm refuses the text.
    return TqmFigureText::Quantity(typed);
}

} // namespace

TfmDiningBillDiscount::TfmDiningBillDiscount(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfmDiningBillDiscount"));
    setWindowTitle(QStringLiteral("整单优惠"));
    qmValidate = new TqmValidateHint(this);
    qmValidate->SetForm(this);

    auto* root = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    root->addLayout(left, 1);

    auto* methods = new QGroupBox(this);
    auto* methodRow = new QHBoxLayout(methods);
    rbAmount = new QRadioButton(QStringLiteral("按金额优惠(&q)"), methods);
    rbRate = new QRadioButton(QStringLiteral("按折扣优惠(&a)"), methods);
    rbDirect = new QRadioButton(QStringLiteral("直接输入付款额(&z)"), methods);
    rbErase = new QRadioButton(QStringLiteral("抹掉尾数(&w)"), methods);
    auto* group = new QButtonGroup(this);
    const std::pair<QRadioButton*, QString> radios[] = {
        {rbAmount, kAmount}, {rbRate, kRate}, {rbDirect, kDirect}, {rbErase, kErase}};
    for (const auto& [radio, method] : radios) {
        radio->setObjectName(QStringLiteral("rb") + method);
        radio->setMinimumHeight(44);
        group->addButton(radio);
        methodRow->addWidget(radio);
        // A structured binding cannot be captured by a lambda before C++20, hence the named copy.
        const QString m = method;
        // Uses clicked, not toggled: Load checks a button from code, which emits no clicked, so
        // the figure it is about to restore is not cleared by another setMethod.
        connect(radio, &QRadioButton::clicked, this, [this, m] {
            setMethod(m);
            // Needed although setMethod clears the box: clearing a box that is already empty emits
            // no textChanged, and the amounts of the former method would stay on screen.
            recompute();
        });
    }
    rbAmount->setChecked(true);
    left->addWidget(methods);

    auto* form = new QFormLayout;
    lblValue = new QLabel(QStringLiteral("扣减金额[&m]"), this);
    cxTextValue = new QLineEdit(this);
    cxTextValue->setObjectName(QStringLiteral("cxTextValue"));
    cxTextValue->setMinimumHeight(44);
    lblValue->setBuddy(cxTextValue);
    InstallDecimalEditKeyDown(cxTextValue);
    cxTextValue->installEventFilter(this);
    // textChanged also fires for text set by code, so restored and proposed figures are calculated
    // like typed ones. recompute writes to the discount and actual amount boxes, which are created
    // further down, so the figure must not be set before they exist.
    connect(cxTextValue, &QLineEdit::textChanged, this, [this] { recompute(); });
    lblRateTip = new QLabel(QStringLiteral("注:8.0为八折,10为不打折"), this);
    lblRateTip->hide();
    auto* valueRow = new QHBoxLayout;
    valueRow->addWidget(cxTextValue, 1);
    valueRow->addWidget(lblRateTip);
    form->addRow(lblValue, valueRow);
    cxTextAmount = ::AmountBox(QStringLiteral("cxTextAmount"), this);
    cxTextDiscount = ::AmountBox(QStringLiteral("cxTextDiscount"), this);
    cxTextActualAmount = ::AmountBox(QStringLiteral("cxTextActualAmount"), this);
    form->addRow(QStringLiteral("优惠前"), cxTextAmount);
    form->addRow(QStringLiteral("优惠额"), cxTextDiscount);
    form->addRow(QStringLiteral("优惠后"), cxTextActualAmount);
    cxComboMemo = new QComboBox(this);
    cxComboMemo->setObjectName(QStringLiteral("cxComboMemo"));
    cxComboMemo->setEditable(true);
    // Enter must not add the note to the list by itself; a note is remembered only by Load, after
    // the allowance was confirmed.
    cxComboMemo->setInsertPolicy(QComboBox::NoInsert);
    cxComboMemo->setMinimumHeight(44);
    // A remembered note of any length leaves the window its size.
    TqmKeepComboWidth(cxComboMemo);
    TqmLimitTextToColumn(cxComboMemo->lineEdit(), QStringLiteral("DiningBill"),
                         QStringLiteral("DiscountNotes"));
    cxComboMemo->lineEdit()->installEventFilter(this);
    auto* memoLabel = new QLabel(QStringLiteral("优惠备注(&n)"), this);
    memoLabel->setBuddy(cxComboMemo);
    form->addRow(memoLabel, cxComboMemo);
    left->addLayout(form);

    auto* signer = new QHBoxLayout;
    // The signer's name is cut to the dialog's width.
    lblOperator = new TqmElidedLabel(this);
    lblOperator->setObjectName(QStringLiteral("lblOperator"));
    lblSignAmount = new QLabel(this);
    lblSignAmount->setObjectName(QStringLiteral("lblSignAmount"));
    lblMinDiscount = new QLabel(this);
    lblMinDiscount->setObjectName(QStringLiteral("lblMinDiscount"));
    signer->addWidget(new QLabel(QStringLiteral("当前签单人"), this));
    signer->addWidget(lblOperator, 1);
    signer->addWidget(new QLabel(QStringLiteral("金额权限"), this));
    signer->addWidget(lblSignAmount);
    signer->addWidget(new QLabel(QStringLiteral("折扣权限"), this));
    signer->addWidget(lblMinDiscount);
    signer->addStretch(1);
    left->addLayout(signer);

    cxBtnChange = new QPushButton(QStringLiteral("切换签单人(&G)"), this);
    cxBtnChange->setObjectName(QStringLiteral("cxBtnChange"));
    cxBtnOk = new QPushButton(QStringLiteral("优惠(&S)"), this);
    cxBtnOk->setObjectName(QStringLiteral("cxBtnOk"));
    cxBtnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cxBtnCancel->setObjectName(QStringLiteral("cxBtnCancel"));
    GraphicBtnKeyboard = new QPushButton(QStringLiteral("键盘"), this);
    GraphicBtnKeyboard->setObjectName(QStringLiteral("GraphicBtnKeyboard"));
    // Pressing this button leaves the focus where it is, so keyboardClicked can tell whether the
    // note box had it.
    GraphicBtnKeyboard->setFocusPolicy(Qt::NoFocus);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(GraphicBtnKeyboard);
    buttons->addWidget(cxBtnChange);
    buttons->addStretch(1);
    buttons->addWidget(cxBtnOk);
    buttons->addWidget(cxBtnCancel);
    for (QPushButton* b : {cxBtnChange, cxBtnOk, cxBtnCancel, GraphicBtnKeyboard}) {
        b->setMinimumSize(96, 44);
        // Enter on a focused button presses it; the boxes take Enter
        // themselves.
        b->setAutoDefault(true);
    }
    left->addStretch(1);
    left->addLayout(buttons);

    KeyboardNum = AmountKeypad(QStringLiteral("KeyboardNum"), cxTextValue, this);
    root->addWidget(KeyboardNum);

    connect(cxBtnOk, &QPushButton::clicked, this, &TfmDiningBillDiscount::confirm);
    connect(cxBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cxBtnChange, &QPushButton::clicked, this, &TfmDiningBillDiscount::changeSigner);
    connect(GraphicBtnKeyboard, &QPushButton::clicked, this,
            &TfmDiningBillDiscount::keyboardClicked);
    // Comes after all the widgets it touches: the caption, the figure box and the rate tip.
    setMethod(kAmount);
    resize(760, 340);
}

TfmDiningBillDiscount::~TfmDiningBillDiscount() = default;

// An unknown code gives the amount button, the same fallback as in setMethod, so the checked
// button and FMethod agree.
QRadioButton* TfmDiningBillDiscount::MethodButton(const QString& method) const
{
    if (method == kRate)
        return rbRate;
    if (method == kDirect)
        return rbDirect;
    if (method == kErase)
        return rbErase;
    return rbAmount;
}

// Empty until the first Load, as no signer is set before that.
QString TfmDiningBillDiscount::OperatorID() const
{
    return FUserLogin ? FUserLogin->UserLoginID : QString();
}

bool TfmDiningBillDiscount::Load(const TqmCurrency& consumeAmount, TAllDiscountInfo& info)
{
    FConsumeAmount = consumeAmount;
    cxTextAmount->setText(DiningBillCalc::MoneyText(FConsumeAmount));
    cxTextDiscount->setText(DiningBillCalc::MoneyText(TqmCurrency()));
    cxTextActualAmount->setText(DiningBillCalc::MoneyText(TqmCurrency()));
    loadMemoList();
    const TUserLogin* current = TUserLoginService::GetCurrentUserLogin();
    // Each Load starts again from the logged-in user, so a signer switched to in an earlier
    // showing does not carry over. The window owns a copy and never changes the login itself.
    setOperator(current ? std::make_unique<TUserLogin>(*current) : nullptr);
    // What was given last time is shown again.
    setMethod(info.DiscountMethod);
    MethodButton(FMethod)->setChecked(true);
    // Must follow setMethod, which empties the box and, for ERASE, fills in a fresh proposal; the
    // figure given last time replaces both. A stored 0 is shown as an empty box.
    cxTextValue->setText(FloatEQ(info.DiscountValue, 0)
                             ? QString()
                             : TDiningBillLineModel::QtyText(info.DiscountValue));
    cxComboMemo->setEditText(info.DiscountNote);
    // With no earlier figure the box may not have changed, so no signal came. Without this call a
    // bill of 128.50 would still show the zero set above as its amount after the allowance.
    recompute();

    m_confirmed = false;
    exec();
    // The flag decides, not the result of exec. It is reset before each showing, so an earlier
    // confirmation cannot count for this one.
    if (!m_confirmed || FDiscountAmount < TqmCurrency())
        return false;
    const QString typed = cxTextValue->text().trimmed();
    info.DiscountValue = typedFigure(typed).value_or(0.0);
    info.DiscountAmount = FDiscountAmount;
    info.DiscountMethod = FMethod;
    info.DiscountOperatorID = OperatorID();
    info.DiscountNote = cxComboMemo->currentText();
    // A note that cannot be remembered leaves the allowance given.
    TqmGuarded(parentWidget(), [&] {
        TDiningMemoPicker::Remember(info.DiscountNote, TDiningService::AllDiscountMemo);
    });
    return true;
}

void TfmDiningBillDiscount::loadMemoList()
{
    cxComboMemo->clear();
    TqmGuarded(this, [this] {
        const TqmDataSetPtr memos = TDiningMemoPicker::Memos(TDiningService::AllDiscountMemo);
        for (memos->First(); !memos->Eof(); memos->Next())
            cxComboMemo->addItem(memos->AsString(QStringLiteral("Memo")));
    });
    // A combo box selects the first item added to an empty list. Without this reset the first
    // remembered note would stand in the box and pass the check for a required note unchosen.
    cxComboMemo->setCurrentIndex(-1);
}

void TfmDiningBillDiscount::setMethod(const QString& method)
{
    // Set before the box is cleared, because clearing a filled box runs recompute at once, and
    // that reads FMethod. An unknown or empty code becomes AMOUNT.
    FMethod = method == kRate || method == kDirect || method == kErase ? method : kAmount;
    cxTextValue->clear();
    const bool isRate = FMethod == kRate;
    // At most eight whole digits and two decimals; a rate of at most two
    // whole digits and one decimal.
    SetFigureValidator(cxTextValue, isRate ? 2 : 8, isRate ? 1 : 2);
    if (FMethod == kAmount)
        lblValue->setText(QStringLiteral("扣减金额[&m]"));
    else if (isRate)
        lblValue->setText(QStringLiteral("折扣比例[&m]"));
    else if (FMethod == kDirect)
        lblValue->setText(QStringLiteral("最终付款额[&m]"));
    else
        lblValue->setText(QStringLiteral("付款额(抹后)[&m]"));
    lblRateTip->setVisible(isRate);
    if (FMethod == kErase) {
        // The amount cut down to whole tens: 128.50 becomes 120.00.
        constexpr qint64 tens = 10 * TqmCurrency::kScale;
        const TqmCurrency cut = TqmCurrency::FromRaw(FConsumeAmount.Raw() / tens * tens);
        // Setting the text runs recompute, so 128.50 shows an allowance of 8.50 straight away. The
        // proposal can still be edited. A bill under ten is cut to 0.00, which makes the whole
        // bill the allowance.
        cxTextValue->setText(FormatFloat(QStringLiteral("#0.00"), cut.ToDouble()));
    }
    // While Load prepares the hidden window this is skipped, and showEvent sets the focus instead.
    if (isActiveWindow()) {
        cxTextValue->setFocus();
        cxTextValue->selectAll();
    }
}

void TfmDiningBillDiscount::recompute()
{
    const QString typed = cxTextValue->text().trimmed();
    TqmCurrency allowance;
    if (FMethod == kRate) {
        // Nothing typed, or no figure (refused on confirming): no rate.
        FDiscount = typedFigure(typed).value_or(10.0);
        // 128.50 at 8.0 leaves 102.80, an allowance of 25.70. A rate above 10 fits the validator
        // and makes the allowance negative, which confirm refuses.
        allowance = FConsumeAmount - FConsumeAmount * (FDiscount / 10);
    } else {
        // Nothing typed counts as 0; a text that is no figure (refused on
        // confirming) gives no allowance.
        const std::optional<TqmCurrency> value =
            typed.isEmpty() ? std::optional<TqmCurrency>(TqmCurrency()) : TqmCurrency::Parse(typed);
        // For DIRECT and ERASE the figure is what remains to pay: 120 typed on 128.50 gives 8.50.
        // An empty box therefore makes the whole bill the allowance here, and confirm turns that
        // down.
        if (value)
            allowance = FMethod == kAmount ? *value : FConsumeAmount - *value;
    }
    FDiscountAmount = allowance;
    cxTextDiscount->setText(DiningBillCalc::MoneyText(FDiscountAmount));
    cxTextActualAmount->setText(DiningBillCalc::MoneyText(FConsumeAmount - FDiscountAmount));
}

void TfmDiningBillDiscount::setOperator(std::unique_ptr<TUserLogin> user)
{
    if (!user) {
        // Nobody to sign: no right at all.
        user = std::make_unique<TUserLogin>();
        // A rate right of 10 refuses every rate below full price. The object also keeps FUserLogin
        // non-null for confirm, which reads it unchecked.
        user->MinDiscount = 10;
    }
    FUserLogin = std::move(user);
    lblOperator->setText(FUserLogin->Name);
    lblSignAmount->setText(DiningBillCalc::MoneyText(FUserLogin->SignAmount));
    lblMinDiscount->setText(FormatFloat(QStringLiteral("0.0折"), FUserLogin->MinDiscount));
}

void TfmDiningBillDiscount::changeSigner()
{
    // Without a new signer the present one stays. The figure is not checked again here; the new
    // rights count at the next confirm.
    if (std::unique_ptr<TUserLogin> user = TfmDiningChangeSigner::LoadSigner(this))
        setOperator(std::move(user));
}

void TfmDiningBillDiscount::confirm()
{
    // Old hints must go first, since the count of hints below decides whether the window may
    // close.
    qmValidate->ClearAll();
    QString problem;
    const QString typed = cxTextValue->text();
    if (!typed.trimmed().isEmpty() && !typedFigure(typed))
        problem = NotAFigureMessage(typed);
    else if (FMethod == kRate) {
        // The right is the lowest rate the signer may give: with 8.0, a typed 8.0 passes and 7.5
        // is refused. The other methods are measured by the allowance in money instead.
        if (FDiscount < FUserLogin->MinDiscount)
            problem = QStringLiteral("整单优惠比例超过了优惠权限！");
    } else if (FDiscountAmount > FUserLogin->SignAmount) {
        problem = QStringLiteral("整单优惠额超过了优惠权限！");
    }
    // From here on each check runs only while no problem was found, so the first one is the one
    // shown.
    if (problem.isEmpty() && cxTextValue->text().trimmed().isEmpty())
        problem = QStringLiteral("请输入优惠额！");
    if (problem.isEmpty() && FConsumeAmount - FDiscountAmount < TqmCurrency())
        problem = QStringLiteral("优惠额超过了消费额！");
    // Reached by a final amount above the bill or a rate above 10, either of which would raise the
    // price.
    if (problem.isEmpty() && FDiscountAmount < TqmCurrency())
        problem = QStringLiteral("优惠额不能为负！");
    if (!problem.isEmpty()) {
        qmValidate->AddHint(cxTextValue, problem);
        cxTextValue->setFocus();
        cxTextValue->selectAll();
    }
    // The note is asked for whatever the figure.
    if (cxComboMemo->currentText().trimmed().isEmpty()) {
        qmValidate->AddHint(cxComboMemo, NoteHint());
        // The note takes the focus only when the figure is in order; otherwise the cashier stays
        // at the figure, though both hints show.
        if (problem.isEmpty())
            cxComboMemo->setFocus();
    }
    if (qmValidate->ControlHintCount() > 0) {
        qmValidate->ShowHint();
        return;
    }
    m_confirmed = true;
    accept();
}

void TfmDiningBillDiscount::keyboardClicked()
{
    if (!cxComboMemo->hasFocus())
        cxComboMemo->setFocus();
    TfmKeyboard::Toggle(this, FKeyboard, QStringLiteral("优惠"),
                        {cxComboMemo->lineEdit(), cxTextValue}, [this] { confirm(); });
}

bool TfmDiningBillDiscount::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == cxTextValue) {
                cxComboMemo->setFocus();
                // The key is consumed here; passed on, Enter would reach the dialog and could
                // press a button before the note is written.
                return true;
            }
            if (watched == cxComboMemo->lineEdit()) {
                cxBtnOk->setFocus();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfmDiningBillDiscount::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    cxTextValue->setFocus();
}

void TfmDiningBillDiscount::done(int result)
{
    // Accepting and rejecting both end here, so the on-screen keyboard never outlives the window's
    // showing. FKeyboard is a QPointer and reads as null if the keyboard was already destroyed.
    if (FKeyboard) {
        FKeyboard->close();
        FKeyboard = nullptr;
    }
    QDialog::done(result);
}
