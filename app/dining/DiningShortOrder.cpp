#include "DiningShortOrder.h"

#include "CommonFunc.h"
#include "KeyboardForm.h"
#include "PosDisplay.h"
#include "SecondDisplay.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDiningService.h"
#include "qmDishTab.h"
#include "qmFacePlay.h"
#include "qmFunc.h"
#include "qmPosPrinter.h"
#include "qmProductService.h"
#include "qmSettingService.h"
#include "qmTextLimit.h"
#include "qmTouchKeyboard.h"
#include "qmValidateHint.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <cmath>

namespace {

const QString kSiteShared = QStringLiteral("_NULL");
const QString kMoneyFormat = QStringLiteral("#,##0.00");

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

QLineEdit* totalBox(QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setReadOnly(true);
    box->setFocusPolicy(Qt::NoFocus);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->setMinimumHeight(36);
    return box;
}

QString money(TqmCurrency value)
{
    return _CRY + FormatFloat(kMoneyFormat, value.ToDouble());
}

// A ratio to two decimals, a half going to the even neighbour.
double roundHalfEven2(double value)
{
    return std::nearbyint(value * 100.0) / 100.0;
}

} // namespace

TfmDiningShortOrder::TfmDiningShortOrder()
    : TfmDiningOrderForm(QStringLiteral("删除(&D)"),
                         QStringLiteral("合并") + QLatin1Char('"') + QStringLiteral("名称、价格") +
                             QLatin1Char('"') + QStringLiteral("相同的菜品项"),
                         false, QStringLiteral("不结账，直接退出"))
{
    setWindowTitle(Caption);
    setObjectName(QStringLiteral("TfmDiningShortOrder"));
    FPermissionID = PermissionCode;
    setWindowState(windowState() | Qt::WindowMaximized);
    // A setting that cannot be read leaves the card rule off.
    try {
        FNoICSaveDiscount = TSettingService::GetSysSettingValue(QStringLiteral("ICCARD"),
                                                                QStringLiteral("IS_NOTDISCOUNT"),
                                                                kSiteShared) == QStringLiteral("Y");
    } catch (const std::exception&) {
        FNoICSaveDiscount = false;
    }
    buildWindow();
}

TfmDiningShortOrder::~TfmDiningShortOrder() = default;

void TfmDiningShortOrder::buildWindow()
{
    resize(1024, 700);
    auto* root = new QVBoxLayout(this);

    auto* head = new QHBoxLayout;
    dxLayoutItemCaption = new QLabel(this);
    dxLayoutItemAllDicount = new QLabel(this);
    head->addWidget(dxLayoutItemCaption);
    head->addWidget(dxLayoutItemAllDicount);
    head->addStretch();
    root->addLayout(head);

    auto* body = new QHBoxLayout;
    root->addLayout(body, 1);
    auto* left = new QVBoxLayout;
    body->addLayout(left, 3);
    left->addWidget(cxTableViewDiningBill, 1);
    left->addLayout(LineButtonRow({cxBtnNote, cxBtnMore}));

    // The totals and the payment: what is owed, what the customer hands
    // over and the change.
    auto* totals = new QGridLayout;
    cxTextAmount = totalBox(this);
    cxTextDiscountAmount = totalBox(this);
    cxTextDiningTotal = totalBox(this);
    cxTextPayableAmount = totalBox(this);
    cxTextCoins = totalBox(this);
    cxCurrencyAcutalPay = new QLineEdit(this);
    cxCurrencyAcutalPay->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cxCurrencyAcutalPay->setMinimumHeight(44);
    cxCurrencyAcutalPay->installEventFilter(this);
    InstallDecimalEditKeyDown(cxCurrencyAcutalPay);
    connect(cxCurrencyAcutalPay, &QLineEdit::textEdited, this, [this] {
        runGuarded([this] {
            CalcChange();
            ShowSecondDisplay(FocusedLine());
        });
    });
    auto* payLabel = new QLabel(QStringLiteral("实收[&s]:"), this);
    payLabel->setBuddy(cxCurrencyAcutalPay);
    totals->addWidget(new QLabel(QStringLiteral("消费:"), this), 0, 0);
    totals->addWidget(cxTextAmount, 0, 1);
    totals->addWidget(new QLabel(QStringLiteral("折扣:"), this), 0, 2);
    totals->addWidget(cxTextDiscountAmount, 0, 3);
    totals->addWidget(new QLabel(QStringLiteral("折后:"), this), 0, 4);
    totals->addWidget(cxTextDiningTotal, 0, 5);
    totals->addWidget(new QLabel(QStringLiteral("应收:"), this), 1, 0);
    totals->addWidget(cxTextPayableAmount, 1, 1);
    totals->addWidget(payLabel, 1, 2);
    totals->addWidget(cxCurrencyAcutalPay, 1, 3);
    totals->addWidget(new QLabel(QStringLiteral("找零:"), this), 1, 4);
    totals->addWidget(cxTextCoins, 1, 5);
    left->addLayout(totals);

    auto* notes = new QHBoxLayout;
    cxTextNotes = new QLineEdit(this);
    cxTextNotes->setMinimumHeight(44);
    TqmLimitTextToColumn(cxTextNotes, QStringLiteral("DiningBill"), QStringLiteral("BillNotes"));
    cxBtnClear = TouchButton(QStringLiteral("清除"), this);
    connect(cxBtnClear, &QPushButton::clicked, cxTextNotes, &QLineEdit::clear);
    GraphicButtonOpenKeyboard = TouchButton(QStringLiteral("键盘"), this);
    connect(GraphicButtonOpenKeyboard, &QPushButton::clicked, this,
            [this] { runGuarded([this] { keyboardClicked(); }); });
    notes->addWidget(new QLabel(QStringLiteral("备注:"), this));
    notes->addWidget(cxTextNotes, 1);
    notes->addWidget(cxBtnClear);
    notes->addWidget(GraphicButtonOpenKeyboard);
    left->addLayout(notes);

    // The checkout keypad beside the print options and the exit; the pay
    // and park buttons join this row.
    auto* actions = new QHBoxLayout;
    cxCheckPrint = new QCheckBox(QStringLiteral("打印账单(&P)"), this);
    cxCheckBackPrint = new QCheckBox(QStringLiteral("打印后厨单(&O)"), this);
    cxBtnExit = TouchButton(QStringLiteral("退出"), this);
    connect(cxBtnExit, &QPushButton::clicked, this, [this] { runGuarded([this] { close(); }); });
    actions->addWidget(cxCheckPrint);
    actions->addWidget(cxCheckBackPrint);
    actions->addStretch();
    actions->addWidget(cxBtnExit);
    left->addLayout(actions);

    KeyboardCheck = new TqmTouchKeyboard2(this);
    KeyboardCheck->setObjectName(QStringLiteral("KeyboardCheck"));
    KeyboardCheck->SetLayout(QStringLiteral("Number"));
    KeyboardCheck->setMinimumSize(240, 200);
    connect(KeyboardCheck, &TqmTouchKeyboard2::OnCustomButtonClick, this,
            [this](TCustomKeyboardButton* button) {
                const QString& id = button->Key.KeyID;
                if (id.startsWith(QStringLiteral("_NUM_")))
                    runGuarded([&] {
                        AddAmountToEdit(id.mid(5).toInt(), cxCurrencyAcutalPay);
                        CalcChange();
                    });
            });
    left->addWidget(KeyboardCheck);

    auto* right = new QVBoxLayout;
    body->addLayout(right, 4);
    right->addWidget(DishPages(), 1);
    KeyboardSearch = new TqmTouchKeyboard2(this);
    KeyboardSearch->setObjectName(QStringLiteral("KeyboardSearch"));
    KeyboardSearch->SetLayout(QStringLiteral("StandardChar"));
    KeyboardSearch->setMinimumHeight(200);
    connect(KeyboardSearch, &TqmTouchKeyboard2::OnCustomButtonClick, this,
            [this](TCustomKeyboardButton* button) {
                const QString& id = button->Key.KeyID;
                runGuarded([&] {
                    if (id == QStringLiteral("_TOABC"))
                        KeyboardSearch->SetLayout(QStringLiteral("StandardChar"));
                    else if (id == QStringLiteral("_TO123"))
                        KeyboardSearch->SetLayout(QStringLiteral("StandardNum"));
                    else if (id == QStringLiteral("_VKRETURN") ||
                             id == QStringLiteral("_VKRETURN_NUM"))
                        cxBtnAddOne->click();
                    else if (id == QStringLiteral("_KEYBOARD"))
                        ShowTouchKeyboards(false);
                });
            });
    right->addWidget(KeyboardSearch);
    m_openKeyboardGroup = new QWidget(this);
    auto* openRow = new QHBoxLayout(m_openKeyboardGroup);
    openRow->addStretch();
    openRow->addWidget(new QLabel(QStringLiteral("打开触摸键盘"), m_openKeyboardGroup));
    GraphicBtnKeyboard = TouchButton(QStringLiteral("键盘"), m_openKeyboardGroup);
    connect(GraphicBtnKeyboard, &QPushButton::clicked, this,
            [this] { runGuarded([this] { ShowTouchKeyboards(true); }); });
    openRow->addWidget(GraphicBtnKeyboard);
    right->addWidget(m_openKeyboardGroup);

    AddKey(QKeySequence(Qt::Key_F12), [] { OpenMoneyBox(); });
}

// ---- the entity window's slots

void TfmDiningShortOrder::FormCreate()
{
    LoadStationOptions();
    for (const char* key : {"_VKRETURN", "_VKRETURN_NUM"})
        KeyboardSearch->CaptionOverrides().SetCaption(QString::fromLatin1(key),
                                                      QStringLiteral("添加"));
    KeyboardSearch->Redraw();
    KeyboardSearch->SetInputTextEdits({cxTextSearch, cxTextNotes});
    KeyboardCheck->SetInputTextEdits({cxCurrencyAcutalPay});
    ShowTouchKeyboards(TqmAppEnv::getAppEnv()->AppSettingInfo.IsOpenTouchKeyboard());
}

bool TfmDiningShortOrder::DoNewEntity(const QStringList*)
{
    FDataChangeMonitor->SetEnableMonitor(false);
    prepare();
    ClearEntity();
    CalcTotals(true);
    ShowAllDiscount();
    FDataChangeMonitor->SetEnableMonitor(true);
    FIsMutilpay = false;
    try {
        const QString site = TqmAppEnv::getAppEnv()->LocalPosSiteID;
        const bool receipt = TSettingService::GetPosPrinterSettingInfoCache(site).IsPrinter;
        cxCheckPrint->setChecked(receipt);
        cxCheckPrint->setEnabled(receipt);
        const bool kitchen = TSettingService::GetBackPrinterSettingInfoCache(site).IsPrinter;
        cxCheckBackPrint->setEnabled(kitchen);
        cxCheckBackPrint->setChecked(
            kitchen && TqmAppEnv::getAppEnv()->AppSettingInfo.IsShortOrderBackPrint());
    } catch (const std::exception& e) {
        showMessage(errorText(e));
    }
    return true;
}

bool TfmDiningShortOrder::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    // A bill parked earlier: its lines are saved lines, already counted
    // against today's limits when it was parked.
    FDataChangeMonitor->SetEnableMonitor(false);
    TqmDataSetPtr view = TDiningService::GetDiningBillViewByID(entityID);
    if (!view || view->IsEmpty()) {
        FDataChangeMonitor->SetEnableMonitor(true);
        return false;
    }
    FEntityID = entityID;
    prepare();
    m_model->LoadBillLines(entityID);
    FTimeStamp = TDiningService::DataVersionBytes(view->Value(QStringLiteral("DataVersion")));
    dxLayoutItemCaption->setText(QStringLiteral("单号:") + view->AsString(QStringLiteral("DocNo")));
    cxTextNotes->setText(view->AsString(QStringLiteral("BillNotes")));
    CalcTotals(true);
    ShowAllDiscount();
    return TfmDiningOrderForm::DoLoadEntity(entityID, params);
}

void TfmDiningShortOrder::FormClose(TqmCloseAction& action)
{
    TfmDiningOrderForm::FormClose(action);
    TfmKeyboard::CloseWith(FKeyboard);
}

void TfmDiningShortOrder::showEvent(QShowEvent* event)
{
    TfmDiningOrderForm::showEvent(event);
    ShowSecondDisplay(-1);
}

bool TfmDiningShortOrder::eventFilter(QObject* watched, QEvent* event)
{
    // A tap into the amount received takes its whole text, so the next
    // keys replace it.
    if (watched == cxCurrencyAcutalPay && event->type() == QEvent::MouseButtonRelease &&
        FCurrencyAcutalPayNeedSelect) {
        FCurrencyAcutalPayNeedSelect = false;
        cxCurrencyAcutalPay->selectAll();
    }
    if (watched == cxCurrencyAcutalPay && event->type() == QEvent::FocusOut)
        FCurrencyAcutalPayNeedSelect = true;
    return TfmDiningOrderForm::eventFilter(watched, event);
}

void TfmDiningShortOrder::prepare()
{
    LoadDishData();
    try {
        FAmountRoundMethod = TSettingService::GetAmountRoundMethod();
    } catch (const std::exception& e) {
        showMessage(errorText(e));
    }
}

// ---- the keyboards

void TfmDiningShortOrder::ShowTouchKeyboards(bool show)
{
    KeyboardSearch->setVisible(show);
    KeyboardCheck->setVisible(show);
    m_openKeyboardGroup->setVisible(!show);
    TqmAppEnv::getAppEnv()->AppSettingInfo.SetOpenTouchKeyboard(show);
}

void TfmDiningShortOrder::keyboardClicked()
{
    cxTextNotes->setFocus();
    // The checkout key of the floating keyboard settles the bill once
    // payment is built; until then it only closes the keyboard.
    TfmKeyboard::Toggle(this, FKeyboard, QStringLiteral("结账"),
                        {cxTextNotes, cxCurrencyAcutalPay, cxTextSearch},
                        [this] { TfmKeyboard::CloseWith(FKeyboard); });
}

// ---- totals and the displays

void TfmDiningShortOrder::ShowAllDiscount()
{
    double discount = -1;
    try {
        discount = TSettingServiceHelper::GetAllDiscount();
    } catch (const std::exception& e) {
        showMessage(errorText(e));
    }
    const bool shown = discount > 0 && discount < 10;
    FAllDiscount = shown ? discount : 0;
    dxLayoutItemAllDicount->setVisible(shown);
    if (shown)
        dxLayoutItemAllDicount->setText(FormatFloat(QStringLiteral("全场#0.0折"), discount));
}

void TfmDiningShortOrder::CalcTotals(bool poleDisplay)
{
    TqmCurrency gross;
    FTotalAmount = TqmCurrency();
    FCanDiscountProductAmount = TqmCurrency();
    for (const TBillLine& line : m_model->Lines()) {
        gross += line.Price * line.Quantity;
        FTotalAmount += line.Amount;
        if (!line.IsNoDiscount)
            FCanDiscountProductAmount += line.Amount;
    }
    FPayableAmount = TSettingService::AmountRound(FAmountRoundMethod, FTotalAmount);
    FDiscountAmount = gross - FTotalAmount;
    cxTextAmount->setText(money(gross));
    cxTextDiningTotal->setText(money(FTotalAmount));
    cxTextDiscountAmount->setText(money(FDiscountAmount));
    cxTextPayableAmount->setText(money(FPayableAmount));
    if (FIsMutilpay && m_paysByCard) {
        const TqmCurrency card = std::min(FPayableAmount, TqmCurrency::FromDouble(FBalAmount));
        cxCurrencyAcutalPay->setText(FormatFloat(QStringLiteral("0.00"), card.ToDouble()));
    } else if (!FIsMutilpay) {
        // The customer hands over whole notes: the proposal is the payable
        // rounded up to a whole unit, ready to be typed over.
        const double whole = std::ceil(FPayableAmount.ToDouble() - 0.00005);
        cxCurrencyAcutalPay->setText(FormatFloat(QStringLiteral("0.00"), whole));
        cxCurrencyAcutalPay->selectAll();
    }
    CalcChange();
    if (poleDisplay)
        ShowPole(FPayableAmount, QStringLiteral("#,0.00"), 50);
}

TqmCurrency TfmDiningShortOrder::actualPay() const
{
    QString text = cxCurrencyAcutalPay->text();
    text.remove(QLatin1Char(','));
    return TqmCurrency::FromDouble(text.trimmed().toDouble());
}

void TfmDiningShortOrder::CalcChange()
{
    FCoinsAmount = actualPay() - FPayableAmount;
    cxTextCoins->setText(money(FCoinsAmount));
}

void TfmDiningShortOrder::ShowSecondDisplay(int row)
{
    auto product = SecondDisplayProduct(row);
    if (!product)
        return;
    product->TotalAmount = FPayableAmount;
    product->TableName = QStringLiteral("流水号:[");
    product->PayAmount = actualPay();
    product->CoinsAmount = FCoinsAmount;
    ShowOnSecondDisplay(std::move(product));
}

// ---- the lines

QString TfmDiningShortOrder::DishName(TqmDataSet& product) const
{
    return product.AsString(QStringLiteral("CodeName"));
}

void TfmDiningShortOrder::RankDiscount(const QString& productID, TqmCurrency price,
                                       double& discount, TqmCurrency& discountPrice) const
{
    // A stored-value card of a store that gives card payments no discount.
    if (FNoICSaveDiscount && IsStoredValueCard(FICCardType) && m_paysByCard) {
        discount = 10;
        discountPrice = price;
        return;
    }
    if (FRankID.isEmpty()) {
        discount = TDiningServiceHelper::GetProductDiscountByID(productID);
        discountPrice = TDiningBillLineModel::DiscountPriceOf(price, discount);
        return;
    }
    discountPrice = TqmCurrency::FromDouble(TDiningServiceHelper::GetProductRankDiscountPriceByID(
        FRankID, productID, price.ToDouble()));
    discount =
        price.IsZero() ? 10 : roundHalfEven2(discountPrice.ToDouble() / price.ToDouble()) * 10;
}

void TfmDiningShortOrder::NewLineDiscount(const QString& productID, TqmCurrency price,
                                          double& discount, TqmCurrency& discountPrice) const
{
    RankDiscount(productID, price, discount, discountPrice);
}

void TfmDiningShortOrder::SetMemberRank(const QString& rankID)
{
    FRankID = rankID;
    ApplyRankDiscount(rankID);
}

void TfmDiningShortOrder::ApplyRankDiscount(const QString& rankID)
{
    FRankID = rankID;
    for (int row = 0; row < m_model->LineCount(); ++row) {
        const TBillLine& line = m_model->Line(row);
        double discount = 10;
        TqmCurrency discountPrice;
        RankDiscount(line.ProductID, line.Price, discount, discountPrice);
        m_model->SetLineDiscount(row, discount, discountPrice);
    }
    CalcTotals(true);
}

void TfmDiningShortOrder::LockDishEditing(bool lock)
{
    IsLockDiningProduct = lock;
    for (QPushButton* b : {cxBtnNote, cxBtnEdit, cxBtnDel, cxBtnAddNum, cxBtnDelNum, cxBtnAddOne})
        b->setEnabled(!lock);
}

void TfmDiningShortOrder::DishTapped()
{
    if (cxCurrencyAcutalPay->isEnabled()) {
        cxCurrencyAcutalPay->setFocus();
        cxCurrencyAcutalPay->selectAll();
    }
}

void TfmDiningShortOrder::FocusChanged()
{
    // A locked bill keeps its buttons off whatever row is focused.
    if (IsLockDiningProduct) {
        LockDishEditing(true);
        return;
    }
    // Notes belong to a line, not to a side dish.
    cxBtnNote->setEnabled(focusedRows().second < 0);
}
