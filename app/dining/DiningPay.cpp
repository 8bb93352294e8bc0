#include "DiningPay.h"

#include "CommonFunc.h"
#include "DiningAmountParts.h"
#include "qmDiningService.h"
#include "qmGuarded.h"
#include "qmLongText.h"
#include "qmSettingService.h"
#include "qmTouchKeyboard.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

enum TPayColumn { colPayMethod, colAmount, colFaceAmount, colCount };

} // namespace

TfmDiningPay::TfmDiningPay(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfmDiningPay"));
    setWindowTitle(QStringLiteral("多种支付(卡、券、现金)"));
    qmValidate = new TqmValidateHint(this);
    qmValidate->SetForm(this);

    auto* root = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    root->addLayout(left, 1);

    m_buttonGroup = new QGroupBox(QStringLiteral("选择支付方式："), this);
    m_buttonGroup->setObjectName(QStringLiteral("PayButtons"));
    new QGridLayout(m_buttonGroup);
    left->addWidget(m_buttonGroup);

    cxTableViewPay = new QTableWidget(0, colCount, this);
    cxTableViewPay->setObjectName(QStringLiteral("cxTableViewPay"));
    cxTableViewPay->setHorizontalHeaderLabels(
        {QStringLiteral("支付方式"), QStringLiteral("实收金额"), QStringLiteral("面额")});
    cxTableViewPay->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxTableViewPay->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxTableViewPay->setSelectionMode(QAbstractItemView::SingleSelection);
    // A tap on a row chooses it; the keys stay in the amount box, so the
    // figures typed next are that row's amount and Enter confirms them.
    cxTableViewPay->setFocusPolicy(Qt::NoFocus);
    // A pay method's name is read whole, however long, and its amount
    // beside it: the amounts take the room they need, the name the rest,
    // wrapping onto further lines of a taller row.
    cxTableViewPay->verticalHeader()->setMinimumSectionSize(40);
    cxTableViewPay->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    cxTableViewPay->setWordWrap(true);
    cxTableViewPay->setTextElideMode(Qt::ElideNone);
    cxTableViewPay->horizontalHeader()->setStretchLastSection(false);
    cxTableViewPay->horizontalHeader()->setSectionResizeMode(colPayMethod, QHeaderView::Stretch);
    for (const int column : {colAmount, colFaceAmount})
        cxTableViewPay->horizontalHeader()->setSectionResizeMode(column,
                                                                 QHeaderView::ResizeToContents);
    // What an empty grid shows.
    m_emptyText = new QLabel(QStringLiteral("<请添加支付消费方式>"), cxTableViewPay->viewport());
    m_emptyText->move(12, 12);
    m_emptyText->adjustSize();
    connect(cxTableViewPay, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) { focusPayLine(row); });
    connect(cxTableViewPay, &QTableWidget::cellPressed, this,
            [this](int row, int) { focusPayLine(row); });
    left->addWidget(cxTableViewPay, 1);

    auto* amounts = new QGridLayout;
    cxTextPayableAmount = AmountBox(QStringLiteral("cxTextPayableAmount"), this);
    cxTextPayAmount = AmountBox(QStringLiteral("cxTextPayAmount"), this);
    cxTextCoins = AmountBox(QStringLiteral("cxTextCoins"), this);
    amounts->addWidget(new QLabel(QStringLiteral("应收"), this), 0, 0);
    amounts->addWidget(cxTextPayableAmount, 0, 1);
    amounts->addWidget(new QLabel(QStringLiteral("累计实收"), this), 0, 2);
    amounts->addWidget(cxTextPayAmount, 0, 3);
    amounts->addWidget(new QLabel(QStringLiteral("找零"), this), 0, 4);
    amounts->addWidget(cxTextCoins, 0, 5);
    m_canDiscountCaption = new QLabel(QStringLiteral("其中,可打折菜品额:"), this);
    cxTextCanDiscountAmount = new QLabel(this);
    cxTextCanDiscountAmount->setObjectName(QStringLiteral("cxTextCanDiscountAmount"));
    amounts->addWidget(m_canDiscountCaption, 1, 0, 1, 2);
    amounts->addWidget(cxTextCanDiscountAmount, 1, 2);
    left->addLayout(amounts);

    cxBtnDel = new QPushButton(QStringLiteral("删除支付项"), this);
    cxBtnDel->setObjectName(QStringLiteral("cxBtnDel"));
    cxBtnSave = new QPushButton(QStringLiteral("确定支付(&S)"), this);
    cxBtnSave->setObjectName(QStringLiteral("cxBtnSave"));
    cxBtnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cxBtnCancel->setObjectName(QStringLiteral("cxBtnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cxBtnDel);
    buttons->addStretch(1);
    buttons->addWidget(cxBtnSave);
    buttons->addWidget(cxBtnCancel);
    for (QPushButton* b : {cxBtnDel, cxBtnSave, cxBtnCancel}) {
        b->setMinimumSize(96, 44);
        b->setAutoDefault(true);
    }
    // Deleting a row is a finger's deliberate press: the button never holds
    // the keys, nor is it the one Enter presses, so an Enter typed into the
    // amount never deletes the row being typed.
    cxBtnDel->setAutoDefault(false);
    cxBtnDel->setFocusPolicy(Qt::NoFocus);
    cxBtnSave->setDefault(true);
    left->addLayout(buttons);

    auto* right = new QVBoxLayout;
    cxCurrencyInput = new QLineEdit(this);
    cxCurrencyInput->setObjectName(QStringLiteral("cxCurrencyInput"));
    cxCurrencyInput->setMinimumHeight(48);
    cxCurrencyInput->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Two decimals and no sign: an amount received below nothing would
    // lower what the bill counts as paid.
    SetFigureValidator(cxCurrencyInput, 8, 2);
    InstallDecimalEditKeyDown(cxCurrencyInput);
    cxCurrencyInput->installEventFilter(this);
    connect(cxCurrencyInput, &QLineEdit::textChanged, this, [this] { inputChanged(); });
    right->addWidget(cxCurrencyInput);
    Keyboard = AmountKeypad(QStringLiteral("Keyboard"), cxCurrencyInput, this);
    right->addWidget(Keyboard, 1);
    root->addLayout(right);

    connect(cxBtnDel, &QPushButton::clicked, this, &TfmDiningPay::deleteLine);
    connect(cxBtnSave, &QPushButton::clicked, this, &TfmDiningPay::confirm);
    connect(cxBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    showFaceAmount(false);
    resize(820, 480);
}

TfmDiningPay::~TfmDiningPay() = default;

bool TfmDiningPay::OpenDiningPay(QList<TDiningPayLine>& payLines, const TqmCurrency& payable,
                                 const QString& amountRoundMethod, TqmCurrency& payAmount,
                                 const TqmCurrency& canDiscountProductAmount,
                                 const QString& cardKind, QWidget* parent,
                                 std::optional<TqmCurrency> cardBalance)
{
    TfmDiningPay dialog(TqmWindows::GetWindows().DialogOwner(parent));
    dialog.FCanDiscountProductAmount = canDiscountProductAmount;
    dialog.FICCardType = cardKind;
    if (IsStoredValueCard(cardKind))
        dialog.FCardBalance = cardBalance;
    dialog.FPayableAmount = payable;
    dialog.FAmountRoundMethod = amountRoundMethod;
    if (!dialog.loadPayMethods())
        return false;
    if (!TqmGuarded(dialog.parentWidget(), [&] { dialog.loadPayLines(payLines); }))
        return false;
    dialog.createPayButtons();
    dialog.cxTextPayableAmount->setText(DiningBillCalc::MoneyText(payable));
    dialog.cxTextCanDiscountAmount->setText(DiningBillCalc::MoneyText(canDiscountProductAmount));
    dialog.calcPayAmount();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // In the order of the pay methods, whatever order the cashier took
    // them in: the bill and its receipt list them alike.
    payLines = dialog.m_rows;
    std::stable_sort(payLines.begin(), payLines.end(),
                     [&dialog](const TDiningPayLine& a, const TDiningPayLine& b) {
                         return dialog.methodRank(a.PayMethodID) < dialog.methodRank(b.PayMethodID);
                     });
    payAmount = dialog.FPayAmount;
    return true;
}

bool TfmDiningPay::loadPayMethods()
{
    return TqmGuarded(parentWidget(), [this] {
        const TqmDataSetPtr ds = TSettingService::GetPayMethods();
        for (ds->First(); !ds->Eof(); ds->Next())
            m_methods.append({ds->AsString(QStringLiteral("PayMethodID")),
                              ds->AsString(QStringLiteral("Name")),
                              ds->AsBoolean(QStringLiteral("IsFaceAmout")),
                              ds->AsBoolean(QStringLiteral("IsOnlyDish"))});
    });
}

void TfmDiningPay::loadPayLines(const QList<TDiningPayLine>& lines)
{
    m_rows = lines;
    bool face = false;
    for (const TDiningPayLine& line : lines)
        face = face || line.FaceAmount > TqmCurrency();
    showFaceAmount(face);
    // The names of methods this dialog offers no more (deleted since) too.
    QStringList names;
    for (const TDiningPayLine& line : lines) {
        const TPayMethod* m = method(line.PayMethodID);
        names.append(m ? m->Name : TSettingService::GetPayMethodNameByID(line.PayMethodID));
    }
    showRows();
    for (int r = 0; r < names.size(); ++r)
        cxTableViewPay->item(r, colPayMethod)->setText(names[r]);
}

void TfmDiningPay::createPayButtons()
{
    auto* grid = static_cast<QGridLayout*>(m_buttonGroup->layout());
    int number = 0;
    for (const TPayMethod& m : m_methods) {
        ++number;
        // A long name is cut to the button, whole in its tip: the buttons
        // keep to the dialog, four to a row.
        auto* b =
            new TqmElidedButton(QStringLiteral("&%1.%2").arg(number).arg(m.Name), m_buttonGroup);
        b->setObjectName(QStringLiteral("PayButton_") + m.ID);
        b->setProperty("PayMethodID", m.ID);
        b->setCheckable(true);
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumSize(110, 44);
        const QString id = m.ID;
        connect(b, &QPushButton::clicked, this, [this, id] { payButtonClick(id); });
        grid->addWidget(b, (number - 1) / 4, (number - 1) % 4);
        FPayBtnList.append(b);
        // Only a member's stored-value card pays by card.
        if (m.ID == TDiningService::CardPayMethod)
            b->setEnabled(IsStoredValueCard(FICCardType));
    }
    // A bill without pay lines starts with a cash line.
    if (m_rows.isEmpty()) {
        if (QPushButton* cash = PayButton(TDiningService::CashPayMethod)) {
            cash->setChecked(true);
            payButtonClick(TDiningService::CashPayMethod);
        }
    }
    if (cxTableViewPay->currentRow() < 0 && !m_rows.isEmpty())
        cxTableViewPay->setCurrentCell(0, colPayMethod);
}

QPushButton* TfmDiningPay::PayButton(const QString& payMethodID) const
{
    for (QPushButton* b : FPayBtnList)
        if (b->property("PayMethodID").toString() == payMethodID)
            return b;
    return nullptr;
}

const TfmDiningPay::TPayMethod* TfmDiningPay::method(const QString& id) const
{
    const int rank = methodRank(id);
    return rank < m_methods.size() ? &m_methods[rank] : nullptr;
}

int TfmDiningPay::methodRank(const QString& id) const
{
    for (int i = 0; i < m_methods.size(); ++i)
        if (m_methods[i].ID == id)
            return i;
    return int(m_methods.size());
}

bool TfmDiningPay::isVoucher(const TDiningPayLine& line) const
{
    const TPayMethod* m = method(line.PayMethodID);
    return m && m->IsFaceAmout;
}

TPayMethodKinds TfmDiningPay::Kinds() const
{
    TPayMethodKinds kinds;
    for (int i = 0; i < m_methods.size(); ++i) {
        const TPayMethod& m = m_methods[i];
        kinds.insert(m.ID, TPayMethodKind{m.Name, m.IsFaceAmout, m.IsOnlyDish, i});
    }
    return kinds;
}

void TfmDiningPay::countVouchers()
{
    // Vouchers give no change, cash does: what a voucher counts for is
    // what the card and the other methods the cashier typed leave due,
    // never crowded out by the cash nor by what the window proposed, so
    // the order the cashier gives them in changes nothing.
    DiningBillCalc::CountTenders(m_rows, FPayableAmount, FCanDiscountProductAmount, Kinds());
}

void TfmDiningPay::payButtonClick(const QString& payMethodID)
{
    addPayLine(payMethodID);
    TCommonFunc::Beep(TFeedAudioEnum::tfdaClick);
    if (isVisible())
        cxCurrencyInput->setFocus();
}

void TfmDiningPay::addPayLine(const QString& payMethodID)
{
    for (int r = 0; r < m_rows.size(); ++r) {
        if (m_rows[r].PayMethodID == payMethodID) {
            // One row per method: pressing it again goes to its row.
            cxTableViewPay->setCurrentCell(r, colPayMethod);
            focusPayLine(r);
            return;
        }
    }
    const TPayMethod* m = method(payMethodID);
    TDiningPayLine line;
    line.PayMethodID = payMethodID;
    // Cash next to a stored-value card proposes what the card and the rest
    // leave, and follows them until the cashier types an amount; the card
    // proposes what the vouchers and the rest leave, up to what it holds.
    const bool card = payMethodID == TDiningService::CardPayMethod && FCardBalance.has_value();
    line.Proposed =
        card || (payMethodID == TDiningService::CashPayMethod && IsStoredValueCard(FICCardType));
    if (card)
        line.ProposalCap = FCardBalance;
    m_rows.append(line);
    countVouchers();
    if (m && m->IsFaceAmout)
        showFaceAmount(true);
    setInputQuietly(m_rows.last().Amount);
    calcPayAmount();
    cxTableViewPay->setCurrentCell(int(m_rows.size()) - 1, colPayMethod);
    focusPayLine(int(m_rows.size()) - 1);
}

void TfmDiningPay::showRows()
{
    const int current = cxTableViewPay->currentRow();
    const QSignalBlocker quiet(cxTableViewPay);
    cxTableViewPay->setRowCount(int(m_rows.size()));
    for (int r = 0; r < m_rows.size(); ++r) {
        const TDiningPayLine& line = m_rows[r];
        const TPayMethod* m = method(line.PayMethodID);
        QTableWidgetItem* name = cxTableViewPay->item(r, colPayMethod);
        if (!name) {
            for (int c = 0; c < colCount; ++c)
                cxTableViewPay->setItem(r, c, new QTableWidgetItem);
            name = cxTableViewPay->item(r, colPayMethod);
            name->setText(m ? m->Name : line.PayMethodID);
        }
        cxTableViewPay->item(r, colAmount)->setText(DiningBillCalc::MoneyText(line.Amount));
        cxTableViewPay->item(r, colAmount)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        cxTableViewPay->item(r, colFaceAmount)
            ->setText((m && m->IsFaceAmout) || line.FaceAmount > TqmCurrency()
                          ? DiningBillCalc::MoneyText(line.FaceAmount)
                          : QString());
        cxTableViewPay->item(r, colFaceAmount)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (current >= 0 && current < m_rows.size())
        cxTableViewPay->setCurrentCell(current, colPayMethod);
    m_emptyText->setVisible(m_rows.isEmpty());
}

void TfmDiningPay::showFaceAmount(bool show)
{
    cxTableViewPay->setColumnHidden(colFaceAmount, !show);
    cxTableViewPay->setColumnWidth(colAmount, show ? 100 : 190);
    m_canDiscountCaption->setVisible(show);
    cxTextCanDiscountAmount->setVisible(show);
}

void TfmDiningPay::focusPayLine(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const TDiningPayLine& line = m_rows[row];
    const TPayMethod* m = method(line.PayMethodID);
    setInputQuietly(m && m->IsFaceAmout ? line.FaceAmount : line.Amount);
    cxCurrencyInput->selectAll();
    for (QPushButton* b : FPayBtnList)
        b->setChecked(b->property("PayMethodID").toString() == line.PayMethodID);
}

void TfmDiningPay::setInputQuietly(const TqmCurrency& value)
{
    m_quiet = true;
    cxCurrencyInput->setText(FormatFloat(QStringLiteral("0.00"), value.ToDouble()));
    m_quiet = false;
}

void TfmDiningPay::inputChanged()
{
    const int row = cxTableViewPay->currentRow();
    if (m_quiet || row < 0 || row >= m_rows.size())
        return;
    const TqmCurrency typed = TqmCurrency::Parse(cxCurrencyInput->text()).value_or(TqmCurrency());
    TDiningPayLine& line = m_rows[row];
    // A voucher's face value is typed; what it counts for follows
    // (countVouchers), the rest of its face value gives no change. An amount
    // typed is the cashier's, no longer the window's proposal.
    if (isVoucher(line))
        line.FaceAmount = typed;
    else
        line.Amount = typed;
    line.Proposed = false;
    calcPayAmount();
}

void TfmDiningPay::calcPayAmount()
{
    countVouchers();
    showRows();
    FPayAmount = TqmCurrency();
    for (const TDiningPayLine& line : m_rows)
        FPayAmount += line.Amount;
    // Only the texts are rounded the store's way; the sums stay exact.
    cxTextPayAmount->setText(
        DiningBillCalc::MoneyText(TSettingService::AmountRound(FAmountRoundMethod, FPayAmount)));
    if (FPayAmount.IsZero()) {
        FCoinsAmount = TqmCurrency();
        cxTextCoins->clear();
    } else {
        FCoinsAmount = FPayAmount - FPayableAmount;
        cxTextCoins->setText(DiningBillCalc::MoneyText(
            TSettingService::AmountRound(FAmountRoundMethod, FCoinsAmount)));
    }
}

void TfmDiningPay::deleteLine()
{
    if (m_rows.isEmpty())
        return;
    int row = cxTableViewPay->currentRow();
    if (row < 0 || row >= m_rows.size())
        row = 0;
    m_rows.removeAt(row);
    cxTableViewPay->removeRow(row);
    calcPayAmount();
    if (m_rows.isEmpty()) {
        for (QPushButton* b : FPayBtnList)
            b->setChecked(false);
        setInputQuietly(TqmCurrency());
    } else {
        focusPayLine(cxTableViewPay->currentRow() < 0 ? 0 : cxTableViewPay->currentRow());
    }
    TCommonFunc::Beep(TFeedAudioEnum::tfdaClick);
}

void TfmDiningPay::confirm()
{
    qmValidate->ClearAll();
    // A figure typed that is no figure counts for nothing: said so.
    if (IsNoFigure(cxCurrencyInput->text())) {
        qmValidate->AddHint(cxCurrencyInput, NotAFigureMessage(cxCurrencyInput->text()));
        cxCurrencyInput->setFocus();
    } else if (FPayableAmount > FPayAmount) {
        qmValidate->AddHint(cxCurrencyInput, ShortMessage());
        cxCurrencyInput->setFocus();
    }
    // Change is given only out of cash.
    TqmCurrency cash;
    for (const TDiningPayLine& line : m_rows) {
        if (line.PayMethodID == TDiningService::CashPayMethod) {
            cash = line.Amount;
            break;
        }
    }
    if (FCoinsAmount > cash)
        qmValidate->AddHint(cxTextCoins, ChangeBeyondCashMessage());
    if (qmValidate->ControlHintCount() > 0) {
        qmValidate->ShowHint();
        return;
    }
    accept();
}

bool TfmDiningPay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cxCurrencyInput && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // A figure typed that is no figure is said at once, and stays
            // to be typed again.
            if (IsNoFigure(cxCurrencyInput->text())) {
                qmValidate->ClearAll();
                qmValidate->AddHint(cxCurrencyInput, NotAFigureMessage(cxCurrencyInput->text()));
                qmValidate->ShowHint();
                cxCurrencyInput->setFocus();
                cxCurrencyInput->selectAll();
                return true;
            }
            cxBtnSave->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfmDiningPay::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    cxCurrencyInput->setFocus();
    cxCurrencyInput->selectAll();
}
