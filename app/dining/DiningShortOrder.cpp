/*
 * Takes, prices and settles a quick sale in one window, with the bill lines, totals, tender and
 * commands on the left and the dishes on the right. A new or recalled order fills the line model.
 * CalcTotals turns its lines into the payable amount, and CalcChange compares that with the figure
 * in the amount box. Member, card and tender choices feed back into the line prices, so they
 * reprice the lines and run the totals again. Paying, parking and sending out differ in
 * FBillStatus and meet in saveAs. WriteEntity stores the bill in one transaction, afterCommit
 * prints and logs, and NewOrder empties the window.
 */
#include "DiningShortOrder.h"

#include "ClassOperations.h"
#include "CommonFunc.h"
#include "CommonList.h"
#include "DiningAmountParts.h"
#include "DiningBillHangUpList.h"
#include "DiningHangupNote.h"
#include "DiningPay.h"
#include "KeyboardForm.h"
#include "PosDevices.h"
#include "SecondDisplay.h"
#include "qmAppEnv.h"
#include "qmBackPrinter.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDiningService.h"
#include "qmDishTab.h"
#include "qmFacePlay.h"
#include "qmFlowLayout.h"
#include "qmFunc.h"
#include "qmICCard.h"
#include "qmICCardService.h"
#include "qmLogService.h"
#include "qmLongText.h"
#include "qmLookupComboBox.h"
#include "qmMemberService.h"
#include "qmPosPrinter.h"
#include "qmPrintTaskClient.h"
#include "qmProductService.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmTextLimit.h"
#include "qmTouchKeyboard.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QTreeView>
#include <QVBoxLayout>
#include <cmath>

namespace {

const QString kSiteShared = QStringLiteral("_NULL");
const QString kMoneyFormat = QStringLiteral("#,##0.00");

// TqmException carries its own QString message, which is used as it is. Other exceptions offer
// only what(), whose bytes are read as UTF-8.
QString errorText(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const TqmException*>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

// The service declined the save without an error of its own.
struct TSaveRefused {};

// Wraps the currency as its own type in the variant, so the amount reaches the data set without
// passing through a double.
QVariant moneyValue(TqmCurrency value)
{
    return QVariant::fromValue(value);
}

// Read-only and without focus, so Tab and taps pass a total by and typing stays in the boxes meant
// for it.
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
    // Under the default rounding mode nearbyint sends a half to the even neighbour: 0.125 becomes
    // 12.5, then 12, giving 0.12, while 0.375 becomes 37.5, then 38, giving 0.38.
    return std::nearbyint(value * 100.0) / 100.0;
}

} // namespace

// Builds the widgets and reads the card rule once. Dishes, rounding and printer settings wait for
// prepare, which the first new or recalled order runs.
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

// Lays out the window and wires it. The line table, the note, more and add buttons and the dish
// pages are not created here but placed or used, so they must exist before this runs. Handlers go
// through runGuarded, since an exception must not escape into Qt's event loop.
void TfmDiningShortOrder::buildWindow()
{
    resize(1024, 700);
    auto* root = new QVBoxLayout(this);

    auto* head = new QHBoxLayout;
    dxLayoutItemCaption = new QLabel(this);
    dxLayoutItemAllDicount = new QLabel(this);
    cxSpinDiningSerial = new QSpinBox(this);
    cxSpinDiningSerial->setObjectName(QStringLiteral("cxSpinDiningSerial"));
    cxSpinDiningSerial->setRange(0, 10000);
    cxSpinDiningSerial->setPrefix(QStringLiteral("[流水:"));
    cxSpinDiningSerial->setSuffix(QStringLiteral("号]"));
    cxSpinDiningSerial->setMinimumHeight(36);
    qmLookupComboBoxMember = new TqmExtLookupComboBox(this);
    qmLookupComboBoxMember->setObjectName(QStringLiteral("qmLookupComboBoxMember"));
    qmLookupComboBoxMember->setMinimumSize(200, 36);
    SetMemberListColumns(qmLookupComboBoxMember);
    // Fires for changes made by code as well as by the cashier. Code that sets the value itself
    // blocks the box's signals first, or MemberBoxChanged would look the member up a second time.
    connect(qmLookupComboBoxMember, &TqmLookupComboBox::EditValueChanged, this,
            [this] { runGuarded([this] { MemberBoxChanged(); }); });
    auto* memberLabel = new QLabel(QStringLiteral("会员(F9):"), this);
    memberLabel->setBuddy(qmLookupComboBoxMember->LineEdit());
    cxBtnICRead = TouchButton(QStringLiteral("读卡"), this);
    cxBtnICRead->setObjectName(QStringLiteral("cxBtnICRead"));
    connect(cxBtnICRead, &QPushButton::clicked, this,
            [this] { runGuarded([this] { ICReadClick(); }); });
    // The member's name is cut to the width the head leaves it.
    cxTextMemberTip = new TqmElidedLabel(this);
    cxTextMemberTip->setObjectName(QStringLiteral("cxTextMemberTip"));
    head->addWidget(dxLayoutItemCaption);
    head->addWidget(cxSpinDiningSerial);
    head->addWidget(dxLayoutItemAllDicount);
    head->addStretch();
    head->addWidget(memberLabel);
    head->addWidget(qmLookupComboBoxMember);
    head->addWidget(cxBtnICRead);
    head->addWidget(cxTextMemberTip, 1);
    root->addLayout(head);

    auto* body = new QHBoxLayout;
    root->addLayout(body, 1);
    auto* left = new QVBoxLayout;
    body->addLayout(left, 1);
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
    // At most eleven whole digits and two decimals, as every figure is typed.
    SetFigureValidator(cxCurrencyAcutalPay, 8, 2);
    InstallDecimalEditKeyDown(cxCurrencyAcutalPay);
    // textEdited reports the user's edits only, not setText. Code that writes this box must
    // therefore call CalcChange itself. Within the handler the change is worked out first, because
    // the second display shows FCoinsAmount.
    connect(cxCurrencyAcutalPay, &QLineEdit::textEdited, this, [this] {
        runGuarded([this] {
            CalcChange();
            ShowPole(actualPay(), QStringLiteral("#,0.00"), 51);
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

    // The commands of the sale: pay, park, send out, recall; the print
    // options and the drawer beside them.
    // They wrap to a second line where the screen is narrow.
    auto* actions = new TqmFlowLayout;
    // Makes a command button from a member function. The object name makes the button findable,
    // and the pointer is captured by value because the handler outlives this call.
    const auto command = [this](const char* name, const QString& caption,
                                void (TfmDiningShortOrder::*action)()) {
        QPushButton* b = TouchButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this,
                [this, action] { runGuarded([this, action] { (this->*action)(); }); });
        return b;
    };
    cxBtnPayMethod = command("cxBtnPayMethod", QStringLiteral("卡券支付 (F3)->"),
                             &TfmDiningShortOrder::PayMethodClick);
    cxBtnBill = command("cxBtnBill", QStringLiteral("结账(F5)"), &TfmDiningShortOrder::BillClick);
    cxBtnHangup =
        command("cxBtnHangup", QStringLiteral("挂单(F4)"), &TfmDiningShortOrder::HangupClick);
    cxBtnHangup->setToolTip(QStringLiteral("临时挂起快餐单(F7)"));
    cxBtnSignHangup = command("cxBtnSignHangup", QStringLiteral("外送(&V)"),
                              &TfmDiningShortOrder::SignHangupClick);
    cxBtnPickup =
        command("cxBtnPickup", QStringLiteral("取回(F8)"), &TfmDiningShortOrder::PickupClick);
    auto* moneyBox = TouchButton(QStringLiteral("钱箱(F12)"), this);
    moneyBox->setObjectName(QStringLiteral("cxBtnBillMoneyBox"));
    connect(moneyBox, &QPushButton::clicked, this, [this] { runGuarded([] { OpenMoneyBox(); }); });
    cxCheckPrint = new QCheckBox(QStringLiteral("打印账单(&P)"), this);
    cxCheckBackPrint = new QCheckBox(QStringLiteral("打印后厨单(&O)"), this);
    cxBtnExit = TouchButton(QStringLiteral("退出(&C)"), this);
    cxBtnExit->setObjectName(QStringLiteral("cxBtnClose"));
    connect(cxBtnExit, &QPushButton::clicked, this, [this] { runGuarded([this] { close(); }); });
    for (QPushButton* b :
         {cxBtnPayMethod, cxBtnBill, cxBtnHangup, cxBtnSignHangup, cxBtnPickup, moneyBox})
        actions->addWidget(b);
    actions->addWidget(cxCheckPrint);
    actions->addWidget(cxCheckBackPrint);
    actions->addStretch();
    actions->addWidget(cxBtnExit);
    left->addLayout(actions);

    KeyboardCheck = new TqmTouchKeyboard2(this);
    KeyboardCheck->setObjectName(QStringLiteral("KeyboardCheck"));
    KeyboardCheck->SetLayout(QStringLiteral("Number"));
    KeyboardCheck->setMinimumSize(240, 200);
    // The amount is the part of the key ID after the five characters of "_NUM_", so "_NUM_50"
    // hands 50 to AddAmountToEdit. Other keys are ignored here. The change is worked out
    // explicitly, as the key press is not an edit typed into the box.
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
    body->addLayout(right, 1);
    right->addWidget(DishPages(), 1);
    KeyboardSearch = new TqmTouchKeyboard2(this);
    KeyboardSearch->setObjectName(QStringLiteral("KeyboardSearch"));
    KeyboardSearch->SetLayout(QStringLiteral("StandardChar"));
    KeyboardSearch->setMinimumHeight(200);
    // Layout keys swap between letters and digits, and the return keys add the dish by clicking
    // cxBtnAddOne. As click() does nothing on a disabled button, a locked bill takes no dish from
    // this keyboard either.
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

    // The command shortcuts click the buttons instead of calling the methods, so a disabled button
    // also switches its key off. During a save, for example, cxBtnBill is disabled and F5 has no
    // effect.
    AddKey(QKeySequence(Qt::Key_F12), [] { OpenMoneyBox(); });
    AddKey(QKeySequence(Qt::Key_F3), [this] { cxBtnPayMethod->click(); });
    AddKey(QKeySequence(Qt::Key_F4), [this] { cxBtnHangup->click(); });
    AddKey(QKeySequence(Qt::Key_F5), [this] { cxBtnBill->click(); });
    AddKey(QKeySequence(Qt::Key_F8), [this] { cxBtnPickup->click(); });
    // With the member box enabled the key opens its list; otherwise it starts a card read if that
    // is allowed. Once SetMember has accepted a member both are disabled, and the key does
    // nothing.
    AddKey(QKeySequence(Qt::Key_F9), [this] {
        if (qmLookupComboBoxMember->isEnabled()) {
            qmLookupComboBoxMember->LineEdit()->setFocus();
            qmLookupComboBoxMember->LineEdit()->selectAll();
            qmLookupComboBoxMember->DropDown();
        } else if (cxBtnICRead->isEnabled()) {
            cxBtnICRead->click();
        }
    });
}

// ---- the entity window's slots

void TfmDiningShortOrder::FormCreate()
{
    LoadStationOptions();
    // Both return keys are relabelled because they add a dish here. The captions are set before
    // Redraw so that the keyboard is painted with them.
    for (const char* key : {"_VKRETURN", "_VKRETURN_NUM"})
        KeyboardSearch->CaptionOverrides().SetCaption(QString::fromLatin1(key),
                                                      QStringLiteral("添加"));
    KeyboardSearch->Redraw();
    KeyboardSearch->SetInputTextEdits({cxTextSearch, cxTextNotes});
    KeyboardCheck->SetInputTextEdits({cxCurrencyAcutalPay});
    ShowTouchKeyboards(TqmAppEnv::getAppEnv()->AppSettingInfo.IsOpenTouchKeyboard());
}

// Starts an empty order. The order of calls matters: prepare reads the serial settings that
// ClearEntity needs and the rounding method that CalcTotals needs. The change monitor is off
// meanwhile, so filling the window does not count as the cashier's work.
bool TfmDiningShortOrder::DoNewEntity(const QStringList*)
{
    FDataChangeMonitor->SetEnableMonitor(false);
    prepare();
    LoadMembers();
    ClearEntity();
    CalcTotals(true);
    ShowAllDiscount();
    FDataChangeMonitor->SetEnableMonitor(true);
    FIsMutilpay = false;
    FPayLines.clear();
    // Where card hardware is required the member box stays off, and the member comes from reading
    // a card.
    qmLookupComboBoxMember->setEnabled(!TqmAppEnv::getAppEnv()->IsNeedICHardware);
    return true;
}

bool TfmDiningShortOrder::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    // A bill parked earlier: its lines are saved lines, already counted
    // against today's limits when it was parked.
    FDataChangeMonitor->SetEnableMonitor(false);
    // The guard switches the monitor back on at each way out, including the early return for a
    // missing bill and an exception.
    const auto monitorBack = qScopeGuard([this] { FDataChangeMonitor->SetEnableMonitor(true); });
    TqmDataSetPtr view = TDiningService::GetDiningBillViewByID(entityID);
    // Checked before anything is cleared, so a bill that is gone leaves the order in the window as
    // it was.
    if (!view || view->IsEmpty())
        return false;
    LoadMembers();
    ClearOrderState();
    FEntityID = entityID;
    // A recall in the open window reads only today's limits again; the
    // dishes and settings were read when it opened.
    if (m_prepared)
        LoadSoldOut();
    else
        prepare();
    // Named as the window names the dishes it adds (the dish's code-name, as
    // TProductService::GetProductViewByID gives it), so a recalled line and a
    // new portion of the same dish read as one dish.
    m_model->LoadBillLines(entityID, QStringLiteral("ProductCodeName"));
    // The version read now is compared again inside the save's transaction. That is how a change
    // made to the bill elsewhere in the meantime is noticed.
    FTimeStamp = TDiningService::DataVersionBytes(view->Value(QStringLiteral("DataVersion")));
    FHangupBillStatus = view->AsString(QStringLiteral("StatusID"));
    dxLayoutItemCaption->setText(view->AsString(QStringLiteral("DocNo")));
    cxSpinDiningSerial->setValue(view->AsInteger(QStringLiteral("DiningSerial")));
    cxTextNotes->setText(view->AsString(QStringLiteral("CheckOutNotes")));
    // The totals come before the member: SetMember may propose a card payment, which is counted
    // against FPayableAmount, and it reprices lines that must already be in the model.
    CalcTotals(true);
    ShowAllDiscount();
    const QString memberID = view->AsString(QStringLiteral("MemberID"));
    if (!memberID.isEmpty()) {
        {
            // Blocks MemberBoxChanged while the box is set, because SetMember is called directly
            // just below.
            const QSignalBlocker quiet(qmLookupComboBoxMember);
            qmLookupComboBoxMember->SetEditValue(memberID);
        }
        SetMember(memberID, TICCardService::GetICCardIDByMemberID(memberID));
    }
    ShowPole(FTotalAmount, QStringLiteral("#,0.00"), 50);
    // From here on WriteEntity edits the bill under FEntityID instead of drawing a new ID and
    // number.
    FIsHangup = true;
    FBillStatus = FHangupBillStatus;
    // A bill sent out on account comes back with its dishes locked; one merely parked stays open
    // for editing.
    LockDishEditing(FHangupBillStatus == TDiningService::SignCheckoutStatus);
    return TfmDiningOrderForm::DoLoadEntity(entityID, params);
}

// Resets the head and the amount boxes for a new order. The serial is drawn here, not at the save,
// and PrepareBillData later writes whatever the box then holds. With serials switched off the box
// is hidden and holds 0.
bool TfmDiningShortOrder::ClearEntity()
{
    // The number shown is a preview: the one written is drawn at the save.
    dxLayoutItemCaption->setText(
        TCommonService::PreReadEntryDocNoSerial(EntryType, TqmClock::Now().date()));
    cxSpinDiningSerial->setVisible(FIsBillSerial);
    cxSpinDiningSerial->setValue(
        FIsBillSerial ? TDiningService::GetAndUpdateBillSerial(FBillMaxSerial) : 0);
    cxTextDiscountAmount->setText(money(TqmCurrency()));
    cxCurrencyAcutalPay->setText(FormatFloat(QStringLiteral("0.00"), 0));
    cxTextCoins->clear();
    return TfmDiningOrderForm::ClearEntity();
}

// An absent or empty setting leaves both serial fields as they are, so ClearEntity goes on with
// their previous values.
void TfmDiningShortOrder::LoadBusinessSetting()
{
    TqmDataSetPtr setting = TSettingService::GetBusinessSetting();
    if (setting && !setting->IsEmpty()) {
        setting->First();
        FIsBillSerial = setting->AsInteger(QStringLiteral("IsBillSerial")) != 0;
        FBillMaxSerial = setting->AsInteger(QStringLiteral("BillMaxSerial"));
    }
}

void TfmDiningShortOrder::LoadMembers()
{
    TqmDataSource members;
    if (TqmCommonList::LoadDataMemberList(members))
        qmLookupComboBoxMember->SetListSource(members.DataSet.get());
}

// The floating keyboard is a window of its own and is closed together with this one.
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
        // The flag is set when the box loses focus and used up by the first tap afterwards, so a
        // second tap can place the cursor inside the figure. Selecting waits for the release,
        // because the press itself moves the cursor and would drop the selection.
        FCurrencyAcutalPayNeedSelect = false;
        cxCurrencyAcutalPay->selectAll();
    }
    if (watched == cxCurrencyAcutalPay && event->type() == QEvent::FocusOut)
        FCurrencyAcutalPayNeedSelect = true;
    // Enter after the amount received goes on to "结账(F5)".
    if (watched == cxCurrencyAcutalPay && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Returning true swallows Enter, so it moves the focus without paying; a further key press
        // is needed to settle. With the pay button disabled the key takes its normal course.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && cxBtnBill->isEnabled()) {
            cxBtnBill->setFocus();
            return true;
        }
    }
    return TfmDiningOrderForm::eventFilter(watched, event);
}

// Reads what stays the same from order to order; later recalls see m_prepared and refresh only the
// sold-out limits. A settings read that fails is told and skips the remaining settings, while an
// error from LoadDishData goes on to the caller.
void TfmDiningShortOrder::prepare()
{
    m_prepared = true;
    LoadDishData();
    try {
        LoadBusinessSetting();
        FAmountRoundMethod = TSettingService::GetAmountRoundMethod();
        FPayMethodKinds = ReadPayMethodKinds();
        const QString site = TqmAppEnv::getAppEnv()->LocalPosSiteID;
        // Without a receipt printer at this station the box is both unticked and disabled, so
        // afterCommit, which looks only at the tick, prints no receipt.
        const bool receipt = TSettingService::GetPosPrinterSettingInfoCache(site).IsPrinter;
        cxCheckPrint->setChecked(receipt);
        cxCheckPrint->setEnabled(receipt);
        const bool kitchen = TSettingService::GetBackPrinterSettingInfoCache(site).IsPrinter;
        cxCheckBackPrint->setEnabled(kitchen);
        // The kitchen box starts ticked only if the station has a kitchen printer and the
        // application setting asks for it. With the printer alone the cashier can still tick it.
        cxCheckBackPrint->setChecked(
            kitchen && TqmAppEnv::getAppEnv()->AppSettingInfo.IsShortOrderBackPrint());
    } catch (const std::exception& e) {
        showMessage(errorText(e));
    }
}

// ---- the keyboards

void TfmDiningShortOrder::ShowTouchKeyboards(bool show)
{
    // The keyboards and the row offering to open them exclude each other, so there is a way back
    // from either state. The choice is stored, and FormCreate starts the window with it.
    KeyboardSearch->setVisible(show);
    KeyboardCheck->setVisible(show);
    m_openKeyboardGroup->setVisible(!show);
    TqmAppEnv::getAppEnv()->AppSettingInfo.SetOpenTouchKeyboard(show);
}

void TfmDiningShortOrder::keyboardClicked()
{
    // The notes box takes the focus before the keyboard is toggled, so the typing starts in the
    // notes.
    cxTextNotes->setFocus();
    // The checkout key of the floating keyboard settles the bill.
    TfmKeyboard::Toggle(this, FKeyboard, QStringLiteral("结账"),
                        {cxTextNotes, cxCurrencyAcutalPay, cxTextSearch},
                        [this] { cxBtnBill->click(); });
}

// ---- totals and the displays

void TfmDiningShortOrder::ShowAllDiscount()
{
    // The start value of -1 lies outside the valid range, so a failed read shows no discount.
    // Rates count in tenths of the price: 8.5 means paying 85 percent and shows as "全场8.5折", while
    // 10 would be full price and is not shown. FAllDiscount is 0 when no such discount applies.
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

// Recomputes the sums from the lines and must run after a change to lines, prices or rounding.
// Take 2 at 18.00 with an Amount of 32.40, and a no-discount dish at 5.00: gross is 41.00, the
// total 37.40, the discount 3.60, and 32.40 can be discounted. The payable is the total after the
// store's rounding.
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
    // Three cases follow. A mixed payment with a proposed line is counted afresh, since the
    // proposal depends on the payable. A mixed payment without one stays as the cashier entered
    // it. A simple payment gets a new proposal in the box.
    if (FIsMutilpay && std::any_of(FPayLines.cbegin(), FPayLines.cend(),
                                   [](const TDiningPayLine& p) { return p.Proposed; })) {
        // The card pays what it can of what the other tenders leave.
        countTenders();
    } else if (!FIsMutilpay) {
        // The customer hands over whole notes: the proposal is the payable
        // rounded up to a whole unit, ready to be typed over.
        const double whole = std::ceil(FPayableAmount.ToDouble() - 0.00005);
        // A payable of 37.40 proposes 38.00. The small amount taken off before rounding up keeps
        // an exact 37.00, held as a double a hair too high, from proposing 38.00.
        cxCurrencyAcutalPay->setText(FormatFloat(QStringLiteral("0.00"), whole));
        cxCurrencyAcutalPay->selectAll();
    }
    // Needed in each case: the payable may have changed, and text set by code does not trigger the
    // box's own handler.
    CalcChange();
    if (poleDisplay)
        ShowPole(FPayableAmount, QStringLiteral("#,0.00"), 50);
}

TqmCurrency TfmDiningShortOrder::actualPay() const
{
    // Read as every typed figure is: "12,5" is nothing received, not 125.
    return MoneyOfEdit(cxCurrencyAcutalPay);
}

// Nothing received leaves the change blank and zero, so the window does not show the whole payable
// as missing. With 37.40 payable, 50.00 gives 12.60. A short 30.00 gives -7.40, kept negative for
// the checkout check to judge.
void TfmDiningShortOrder::CalcChange()
{
    const TqmCurrency received = actualPay();
    if (received.IsZero()) {
        FCoinsAmount = TqmCurrency();
        cxTextCoins->clear();
        return;
    }
    FCoinsAmount = received - FPayableAmount;
    cxTextCoins->setText(money(FCoinsAmount));
}

// Adds the sums of the order to the product shown to the customer. It reads fields that CalcTotals
// and CalcChange have filled, so it belongs after them. When SecondDisplayProduct returns nothing,
// the display is left alone.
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

// Gives one dish's rate and price under the present member and tenders, where a rate of 10 is full
// price. The card rule is tested first and overrides the others, then comes the dish's own
// discount when there is no rank, then the rank price. The result depends on FPayLines as well as
// FRankID.
void TfmDiningShortOrder::RankDiscount(const QString& productID, TqmCurrency price,
                                       double& discount, TqmCurrency& discountPrice) const
{
    // A stored-value card of a store that gives card payments no discount.
    if (FNoICSaveDiscount && IsStoredValueCard(FICCardType) && HasCardPayLine()) {
        discount = 10;
        discountPrice = price;
        return;
    }
    // Without a rank the rate is the source and the price is derived from it. With a rank it is
    // the other way round: the price is looked up and the rate derived.
    if (FRankID.isEmpty()) {
        discount = TDiningServiceHelper::GetProductDiscountByID(productID);
        discountPrice = TDiningBillLineModel::DiscountPriceOf(price, discount);
        return;
    }
    discountPrice = TqmCurrency::FromDouble(TDiningServiceHelper::GetProductRankDiscountPriceByID(
        FRankID, productID, price.ToDouble()));
    // A dish at 28.00 with a rank price of 24.50 gives 0.875, rounded to 0.88, so a rate of 8.8.
    // The price stays 24.50 and is not worked out again from the rounded rate. A zero price takes
    // the rate 10, which avoids dividing by zero.
    discount =
        price.IsZero() ? 10 : roundHalfEven2(discountPrice.ToDouble() / price.ToDouble()) * 10;
}

// A dish added later is priced by the same rule as the lines already there, so one order does not
// mix two ways of pricing.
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

// A dry run of the repricing that lists the dishes whose rate would change. It has to be called
// before ApplyRankDiscount, since afterwards the lines already carry the new rates and the list
// would be empty.
QStringList TfmDiningShortOrder::RankDiscountChanges() const
{
    QStringList changes;
    for (int row = 0; row < m_model->LineCount(); ++row) {
        const TBillLine& line = m_model->Line(row);
        double discount = 10;
        TqmCurrency discountPrice;
        RankDiscount(line.ProductID, line.Price, discount, discountPrice);
        if (!FloatEQ(line.Discount, discount))
            changes << DiningBillCalc::RateChangeText(line.ProductNameOrig, line.Discount,
                                                      discount);
    }
    return changes;
}

void TfmDiningShortOrder::ApplyRankDiscount(const QString& rankID)
{
    // Stored before the loop because RankDiscount reads the field, not this argument. An empty
    // rank is valid and puts the lines on the dishes' own discounts.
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

// Switches the dish buttons as a group. ClearOrderState unlocks them for the next order, and
// DoLoadEntity locks them again for a bill sent out on account.
void TfmDiningShortOrder::LockDishEditing(bool lock)
{
    IsLockDiningProduct = lock;
    for (QPushButton* b : {cxBtnNote, cxBtnEdit, cxBtnDel, cxBtnAddNum, cxBtnDelNum, cxBtnAddOne})
        b->setEnabled(!lock);
}

void TfmDiningShortOrder::DishTapped()
{
    // After a dish is tapped the cashier can type the amount at once, over the selected proposal.
    // In a mixed payment the box is disabled and the focus stays where it is.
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

// ---- the member and the payment

void TfmDiningShortOrder::MemberBoxChanged()
{
    // A disabled box means the member is settled already or must come from a card, so a change of
    // its value is ignored.
    if (!qmLookupComboBoxMember->isEnabled())
        return;
    const QVariant key = qmLookupComboBoxMember->EditValue();
    const QString memberID = key.isNull() ? QString() : key.toString();
    if (memberID.isEmpty())
        return;
    TqmDataSetPtr member = TMemberService::GetMemberViewByID(memberID);
    if (!member || member->IsEmpty()) {
        // An unknown key leaves no member or rank behind, so PrepareBillData cannot write the bill
        // to one. The focus returns to the box for another try.
        cxTextMemberTip->clear();
        cxTextMemberTip->setToolTip(QString());
        FMemberID.clear();
        FRankID.clear();
        showMessage(UnknownMemberMessage());
        qmLookupComboBoxMember->LineEdit()->setFocus();
        return;
    }
    // The member's card is looked up too, so choosing a member from the list also brings in the
    // card's type and balance.
    SetMember(memberID, TICCardService::GetICCardIDByMemberID(memberID));
}

// Works from the card to the member, the reverse of the member box. An empty card ID means there
// is nothing to set, and the order is unchanged.
void TfmDiningShortOrder::ICReadClick()
{
    const QString cardID = ReadCardChecked(this, cxBtnICRead->text());
    if (!cardID.isEmpty())
        SetMember(TICCardService::GetMemberIDByICCardID(cardID), cardID);
}

// Takes in the card's data first, then the member's. A card without a member still leaves its
// type, ID and balance in the order, but tip, rank, prices and controls are not touched.
void TfmDiningShortOrder::SetMember(const QString& memberID, const QString& cardID)
{
    const TMemberCardInfo card = ReadMemberCard(memberID, cardID);
    // With a card given, an unknown kind does not overwrite what is already held. Without a card,
    // kind and code are taken as they come, even if empty.
    if (cardID.isEmpty() || !card.Kind.isEmpty()) {
        FICCardType = card.Kind;
        FICCardCode = card.Code;
    }
    if (!cardID.isEmpty()) {
        FICCardID = cardID;
        FBalAmount = card.Balance.ToDouble();
    }
    if (memberID.isEmpty())
        return;
    TqmDataSetPtr member = TMemberService::GetMemberViewByID(memberID);
    if (!member || member->IsEmpty())
        return;
    const QString tip =
        MemberTipText(*member, FICCardType, TqmCurrency::FromDouble(FBalAmount), false);
    cxTextMemberTip->setText(tip);
    cxTextMemberTip->setToolTip(tip);
    FMemberID = member->AsString(QStringLiteral("MemberID"));
    FRankID = member->AsString(QStringLiteral("RankID"));
    // The card line has to be in place before repricing, because RankDiscount asks HasCardPayLine.
    // If card payments get no discount and the payable rises from 80.00 to 100.00, CalcTotals then
    // counts the proposed line again against 100.00.
    if (IsStoredValueCard(FICCardType))
        SetCardPayLine(TqmCurrency::FromDouble(FBalAmount));
    ApplyRankDiscount(FRankID);
    // One member per order.
    cxBtnICRead->setEnabled(false);
    qmLookupComboBoxMember->setEnabled(false);
    // Marks the order as changed, so PickupClick asks before replacing it even if no dish has been
    // entered yet.
    FDataChangeMonitor->SetChanged(true);
    if (cxCurrencyAcutalPay->isEnabled())
        cxCurrencyAcutalPay->setFocus();
}

void TfmDiningShortOrder::SetCardPayLine(TqmCurrency balance)
{
    // Beside the tenders the cashier gave already (a voucher first), never
    // in their place. A card has no face value (that is a voucher's): the
    // line is its amount, what the others leave due up to what it holds.
    if (!FIsMutilpay)
        FPayLines.clear();
    // With the proposal kept among the tenders, CalcTotals can count it again whenever the payable
    // changes.
    DiningBillCalc::ProposeCard(FPayLines, balance);
    FIsMutilpay = true;
    // From now on the tender lines decide the sum received, so typing into the box or on its
    // number keys would contradict them.
    cxCurrencyAcutalPay->setEnabled(false);
    KeyboardCheck->setEnabled(false);
    countTenders();
    CalcChange();
}

// Adjusts the lines in place and writes their sum into the amount box, which actualPay reads back
// for both kinds of payment. The figure is written without thousands separators, because a comma
// can make it count as nothing received.
void TfmDiningShortOrder::countTenders()
{
    DiningBillCalc::CountTenders(FPayLines, FPayableAmount, FCanDiscountProductAmount,
                                 FPayMethodKinds);
    TqmCurrency paid;
    for (const TDiningPayLine& line : FPayLines)
        paid += line.Amount;
    cxCurrencyAcutalPay->setText(FormatFloat(QStringLiteral("0.00"), paid.ToDouble()));
}

// Answers with the first cash line's amount and zero when there is none; further cash lines are
// not added up.
TqmCurrency TfmDiningShortOrder::GetCashPayAmount() const
{
    for (const TDiningPayLine& line : FPayLines)
        if (line.PayMethodID == TDiningService::CashPayMethod)
            return line.Amount;
    return TqmCurrency();
}

// RankDiscount relies on this answer, so code that adds or removes a card line must reprice the
// dishes afterwards.
bool TfmDiningShortOrder::HasCardPayLine() const
{
    return std::any_of(FPayLines.cbegin(), FPayLines.cend(), [](const TDiningPayLine& p) {
        return p.PayMethodID == TDiningService::CardPayMethod;
    });
}

void TfmDiningShortOrder::PayMethodClick()
{
    // The dialog works on a copy, so leaving it without confirming keeps the tenders, the amount
    // box and the prices as they were.
    QList<TDiningPayLine> lines = FPayLines;
    TqmCurrency received;
    if (!TfmDiningPay::OpenDiningPay(lines, FPayableAmount, FAmountRoundMethod, received,
                                     FCanDiscountProductAmount, FICCardType, this,
                                     TqmCurrency::FromDouble(FBalAmount)))
        return;
    FPayLines = lines;
    FIsMutilpay = true;
    cxCurrencyAcutalPay->setText(FormatFloat(QStringLiteral("0.00"), received.ToDouble()));
    cxCurrencyAcutalPay->setEnabled(false);
    KeyboardCheck->setEnabled(false);
    // The card that pays may take the member prices away (the store gives
    // card payments none): the cashier is told at once of what is due now,
    // never after settling.
    if (IsStoredValueCard(FICCardType)) {
        // The old payable and the list of changes are taken before repricing, which overwrites
        // both. The new tenders must already be in FPayLines by then, as they decide whether the
        // card rule applies.
        const TqmCurrency before = FPayableAmount;
        const QStringList changes = RankDiscountChanges();
        ApplyRankDiscount(FRankID);
        if (!changes.isEmpty())
            showMessage(DiningBillCalc::MemberPriceChangedMessage(
                changes, FNoICSaveDiscount && HasCardPayLine(), before, FPayableAmount));
    }
    // Repricing has already done this for a stored-value card; for other payments this is the call
    // that brings the change up to date.
    CalcChange();
    FDataChangeMonitor->SetChanged(true);
    TCommonFunc::Beep(TFeedAudioEnum::tfdaClick);
}

// ---- the checks before a save

bool TfmDiningShortOrder::ValidateEntity()
{
    // FBillStatus must be set before this runs, because the payment checks apply to a checkout
    // only. Hints of an earlier attempt go first. Checks that refuse the bill come before the
    // questions at the end, so the cashier is not asked about a bill that cannot be saved.
    qmValidate->ClearAll();
    if (!CheckSoldOutLimits())
        return false;
    const bool isCheckout = FBillStatus == TDiningService::CheckoutStatus;
    if (isCheckout && FICReaderType == QStringLiteral("R") && FICCardType == QStringLiteral("H")) {
        const QString refused = InsertedCardRefusal(FICCardCode);
        if (!refused.isEmpty()) {
            showMessage(refused);
            return false;
        }
    }
    const QString received = cxCurrencyAcutalPay->text();
    // Only a simple payment takes its amount from typing; in a mixed one the box is disabled and
    // filled by the program.
    if (isCheckout && !FIsMutilpay && IsNoFigure(received)) {
        qmValidate->AddHint(cxCurrencyAcutalPay, NotAFigureMessage(received));
        if (cxCurrencyAcutalPay->isEnabled())
            cxCurrencyAcutalPay->setFocus();
        TCommonFunc::Beep(TFeedAudioEnum::tfdaError);
        return false;
    }
    if (isCheckout) {
        TDiningCheckoutState state;
        state.BillStatus = FBillStatus;
        state.MemberID = FMemberID;
        state.IsMutilpay = FIsMutilpay;
        state.PayLines = FPayLines;
        state.PayEdit = actualPay();
        state.Payable = FPayableAmount;
        state.Coins = FCoinsAmount;
        state.IsStoredValueCard = IsStoredValueCard(FICCardType);
        // The balance is read again at this moment rather than taken from FBalAmount, which dates
        // from when the card was read.
        if (state.IsStoredValueCard && !FMemberID.isEmpty())
            state.MemberBalance = TICCardService::GetMemberBalanceAmount(FMemberID);
        if (const auto problem = DiningBillCalc::ValidateCheckout(state)) {
            using TWhere = TDiningCheckoutProblem::TWhere;
            // Each problem is shown where it can be put right: wrong change leads to the tender
            // dialog's button, a wrong amount to its box. A problem tied to neither appears as a
            // message.
            switch (problem->Where) {
            case TWhere::Coins:
                qmValidate->AddHint(cxTextCoins, problem->Text);
                cxBtnPayMethod->setFocus();
                break;
            case TWhere::PayEdit:
                qmValidate->AddHint(cxCurrencyAcutalPay, problem->Text);
                if (cxCurrencyAcutalPay->isEnabled())
                    cxCurrencyAcutalPay->setFocus();
                break;
            default:
                showMessage(problem->Text);
                return false;
            }
            TCommonFunc::Beep(TFeedAudioEnum::tfdaError);
            return false;
        }
    }
    // Applies to parked and sent-out bills as well as paid ones.
    if (m_model->LineCount() == 0) {
        qmValidate->AddHint(cxTableViewDiningBill, QStringLiteral("没有添加菜品!"));
        TCommonFunc::Beep(TFeedAudioEnum::tfdaError);
        return false;
    }
    // The second question is asked only if the first is accepted, and refusing either stops the
    // save.
    return AskShortVouchers(FBillStatus, FIsMutilpay, FPayLines, FPayMethodKinds, this) &&
           AskLargeChange(FBillStatus, FCoinsAmount, this);
}

// ---- the three ways of saving

void TfmDiningShortOrder::BillClick()
{
    static const QStringList tips = {
        QStringLiteral("生意好，下单成功..."), QStringLiteral("不怕数钱累，下单成功..."),
        QStringLiteral("天气好，心情好，下单成功"), QStringLiteral("不错，下单成功...")};
    // bounded excludes its upper limit, so the four tips give an index from 0 to 3.
    saveAs(TDiningService::CheckoutStatus,
           tips.at(QRandomGenerator::global()->bounded(int(tips.size()))));
}

void TfmDiningShortOrder::HangupClick()
{
    // A bill sent out on account cannot be turned back into a temporary one.
    if (FIsHangup && FHangupBillStatus == TDiningService::SignCheckoutStatus) {
        showMessage(SignToTempMessage());
        return;
    }
    // The status is set before validation so that the payment checks are skipped. The note is
    // asked for only once the order has passed; refusing it ends the command with the order still
    // in the window.
    FBillStatus = TDiningService::BillStatus;
    if (!ValidateEntityAndShowHints() || !askNote(QStringLiteral("T"), cxTextNotes->text()))
        return;
    saveAs(FBillStatus, QStringLiteral("好的,挂单成功"));
}

void TfmDiningShortOrder::SignHangupClick()
{
    FBillStatus = TDiningService::SignCheckoutStatus;
    if (!ValidateEntityAndShowHints())
        return;
    QString proposed;
    // The member's name goes in front of the notes already typed, as a proposal the cashier sees
    // in the note dialog. Without a member the notes alone are proposed.
    if (!FMemberID.isEmpty()) {
        TqmDataSetPtr member = TMemberService::GetMemberByID(FMemberID);
        if (member && !member->IsEmpty())
            proposed = QStringLiteral("外送会员:") + member->AsString(QStringLiteral("Name"));
    }
    if (!askNote(QStringLiteral("H"), proposed + cxTextNotes->text()))
        return;
    saveAs(FBillStatus, QStringLiteral("好的,外送挂账成功"));
}

bool TfmDiningShortOrder::askNote(const QString& hangupType, const QString& proposed)
{
    QString note = proposed;
    // cleanText leaves out the box's prefix and suffix, so "[流水:12号]" is passed as "12". The note
    // lands in the notes box, from which PrepareBillData later takes it.
    if (!TfmDiningHangupNote::LoadItemNote(cxSpinDiningSerial->cleanText(), hangupType, note))
        return false;
    cxTextNotes->setText(note);
    return true;
}

void TfmDiningShortOrder::saveAs(const QString& status, const QString& tip)
{
    // A key pressed while a message of the save is up must not save twice.
    if (m_saving)
        return;
    // Put back on return and on an exception alike, so a failed save does not block the next one.
    // The flag covers the three commands together, while disabling the button stops only checkout.
    const QScopedValueRollback<bool> saving(m_saving, true);
    FBillStatus = status;
    FSaveTipMessage = tip;
    cxBtnBill->setEnabled(false);
    const auto enableBack = qScopeGuard([this] { cxBtnBill->setEnabled(true); });
    // The window is emptied only after a successful save. Otherwise the lines, member and tenders
    // stay for another try.
    if (SaveEntity())
        NewOrder();
}

// Fills the fields common to new and recalled bills from the current totals. ExpendAmount is the
// gross: a discount of 3.60 plus a total of 37.40 gives 41.00. PayAmount is what is due, not what
// was handed over, and the change is stored separately.
void TfmDiningShortOrder::PrepareBillData(TqmDataSet& bill, const QDateTime& now,
                                          const QString& operatorID)
{
    bill.SetValue(QStringLiteral("DocDate"), now);
    bill.SetValue(QStringLiteral("CheckOutDate"), now);
    bill.SetValue(QStringLiteral("ExpendAmount"), moneyValue(FDiscountAmount + FTotalAmount));
    bill.SetValue(QStringLiteral("DiscountAmount"), moneyValue(FDiscountAmount));
    bill.SetValue(QStringLiteral("AllDiscountAmount"), moneyValue(TqmCurrency()));
    bill.SetValue(QStringLiteral("Persons"), 1);
    bill.SetValue(QStringLiteral("PayableAmount"), moneyValue(FPayableAmount));
    bill.SetValue(QStringLiteral("PayAmount"), moneyValue(FPayableAmount));
    bill.SetValue(QStringLiteral("CoinsAmount"), moneyValue(FCoinsAmount));
    bill.SetValue(QStringLiteral("StatusID"), FBillStatus);
    bill.SetValue(QStringLiteral("BillNotes"), cxTextNotes->text());
    bill.SetValue(QStringLiteral("CheckOutNotes"), cxTextNotes->text());
    bill.SetValue(QStringLiteral("OperatorID"), operatorID);
    bill.SetValue(QStringLiteral("MemberID"), FMemberID);
    bill.SetValue(QStringLiteral("ICCardID"), FICCardID);
    // Stores 0 where serials are switched off, whatever the hidden box holds.
    bill.SetValue(QStringLiteral("DiningSerial"), FIsBillSerial ? cxSpinDiningSerial->value() : 0);
}

// Builds the rows for bill, lines, side dishes and payments, then saves them together. Failures
// inside the try are told and answered with false, which keeps the order on screen. Work that
// follows the save is left to afterCommit.
bool TfmDiningShortOrder::WriteEntity()
{
    const bool isCheckout = FBillStatus == TDiningService::CheckoutStatus;
    // A card that pays asks for its password first; refused, nothing is
    // written.
    if (isCheckout && !FICCardID.isEmpty()) {
        if (!CheckCardPasswordBeforePaying(FICCardID, this))
            return false;
    }
    TqmSession& session = *TqmSession::GetSession();
    const QDateTime now = TqmClock::Now();
    const QString operatorID = TUserLoginService::GetCurrentUserLoginID();
    const auto nextID = [&session](const QString& entity) {
        return session.GetEntityNextID(entity);
    };
    // A recalled bill keeps its ID; a new one gets its own further down. Lines and side dishes are
    // written under this ID, so it must be settled before them.
    QString billID = FIsHangup ? FEntityID : QString();
    QString docNo;
    try {
        // The bill's ID and number come from sequences apart from the sale's
        // transaction: a save that fails leaves a gap, never a half bill.
        TqmDataSetPtr bill;
        if (FIsHangup) {
            // The bill is read afresh for editing. If it no longer exists, the cashier gets the
            // same conflict message as for a bill changed elsewhere.
            bill = TDiningService::GetDiningBillByID(billID);
            if (!bill || bill->IsEmpty())
                throw TqmConcurrencyException(ConflictMessage());
            bill->First();
            bill->Edit();
        } else {
            billID = nextID(QStringLiteral("DiningBill"));
            bill = TCommonService::GetEmptyEntity(QStringLiteral("DiningBill"));
            // The read answers nothing when the book could not be read.
            if (!bill)
                throw TqmException(QStringLiteral("快餐单没有读取成功!"));
            bill->Append();
            bill->SetValue(QStringLiteral("BillID"), billID);
            bill->SetValue(QStringLiteral("DocNo"),
                           TCommonService::NewEntryDocNoSerial(EntryType, now.date()));
            // Set only when the bill is created, as are its number, entry type and business
            // period. A recalled bill keeps these while its document and checkout dates move to
            // now.
            bill->SetValue(QStringLiteral("DiningDate"), now);
            bill->SetValue(QStringLiteral("EntryTypeID"), EntryType);
            bill->SetValue(QStringLiteral("TimeID"),
                           TSettingService::GetBusinessTimeInfo(now.time()).TimeID);
        }
        PrepareBillData(*bill, now, operatorID);
        bill->Post();
        // Read back from the row, so it holds the right number for both a new and a recalled bill.
        docNo = bill->AsString(QStringLiteral("DocNo"));

        TqmDataSetPtr lines = TDiningService::GetDiningBillLineByID(billID);
        m_model->WriteLines(*lines, billID, QString(), operatorID, now, nextID);
        TqmDataSetPtr sides = TDiningService::GetDiningBillLineAssembleByID(billID);
        m_model->WriteAssembles(*sides, billID, nextID);

        // The pay lines of this attempt, adjusted on a copy: a save tried
        // again starts from what the cashier chose. Only a checkout pays.
        TqmDataSetPtr pays;
        // For a parked or sent-out bill the set stays null, and SaveDiningBill is given no
        // payments.
        if (isCheckout)
            pays = CheckoutPayLineRows(FPayLines, FCoinsAmount);

        // True when the bill being saved was recalled from those sent out on account, whatever
        // status it gets now.
        const bool fromAccount =
            FIsHangup && FHangupBillStatus == TDiningService::SignCheckoutStatus;
        // The version check shares the transaction with the save, so a conflict is raised before
        // anything is written. A false answer from SaveDiningBill becomes a throw, because
        // returning normally would let the transaction finish as a success.
        TqmInTransaction(session, [&] {
            if (FIsHangup)
                TDiningService::CheckDiningBillDataVersion(billID, FTimeStamp, ConflictMessage());
            if (!TDiningService::SaveDiningBill(bill.get(), lines.get(), pays.get(), sides.get(),
                                                false, fromAccount))
                throw TSaveRefused{};
        });
    } catch (const TSaveRefused&) {
        // TSaveRefused has no base class, so the std::exception handler at the end would not catch
        // it. The specific handlers stand before that one because the first match wins.
        showMessage(SaveErrorPrefix() + QStringLiteral("单据没有保存。"));
        return false;
    } catch (const TqmConcurrencyException& e) {
        showMessage(e.message());
        return false;
    } catch (const TOutDiningException& e) {
        showMessage(e.message());
        return false;
    } catch (const EServiceException& e) {
        // A refusal of the book's rules (a shift handed over, a card short)
        // is said in its own words: it is no system error.
        showMessage(e.message());
        return false;
    } catch (const std::exception& e) {
        showMessage(SaveErrorPrefix() + errorText(e));
        return false;
    }
    // The sale is in the book: from here on nothing may make the cashier
    // save it again, so every later failure is only told.
    FEntityID = billID;
    TCommonFunc::Beep(TFeedAudioEnum::tfdaYes);
    // The window still holds this sale here: printing uses FEntityID, and the card and log steps
    // use the member, status and document number. NewOrder clears these only after WriteEntity has
    // returned true.
    afterCommit(docNo);
    return true;
}

// Runs one step on its own: its exception becomes a message, and the steps after it still take
// place.
void TfmDiningShortOrder::warn(const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        showMessage(errorText(e));
    }
}

void TfmDiningShortOrder::afterCommit(const QString& docNo)
{
    const bool isCheckout = FBillStatus == TDiningService::CheckoutStatus;
    const bool isSign = FBillStatus == TDiningService::SignCheckoutStatus;
    if (isCheckout && FICReaderType == QStringLiteral("R") && FICCardType == QStringLiteral("H")) {
        // Comes before logging and printing, so the customer's card is dealt with first.
        warn([&] { WriteBalanceToCard(FMemberID, this); });
    }

    warn([&] {
        // The log text follows the ticks of the print boxes, not whether printing succeeded. With
        // both ticked a checkout reads "结账(并打印收银单,后厨单)".
        QString action;
        if (isCheckout) {
            action = QStringLiteral("结账");
            if (cxCheckPrint->isChecked() && cxCheckBackPrint->isChecked())
                action += QStringLiteral("(并打印收银单,后厨单)");
            else if (cxCheckPrint->isChecked())
                action += QStringLiteral("(并打印收银单)");
            else if (cxCheckBackPrint->isChecked())
                action += QStringLiteral("(并打印后厨单)");
        } else if (isSign) {
            action = QStringLiteral("外送挂账");
        } else {
            action = QStringLiteral("快餐挂单");
        }
        if (!TLogService::Log(windowTitle(), action, QStringLiteral("单号:") + docNo, 0, QString()))
            showMessage(LogFailedMessage());
    });

    // A parked bill prints nothing: its dishes go to the kitchen when it is
    // paid or sent out.
    if (isCheckout || isSign) {
        const bool receipt = cxCheckPrint->isChecked();
        const bool kitchen = cxCheckBackPrint->isChecked();
        // Turned off only by a clear no from NeedPrintProcess. If that call throws, the message is
        // shown and the tickets are still tried.
        bool printer = true;
        if (receipt || kitchen) {
            warn([&] {
                printer = NeedPrintProcess();
                if (!printer)
                    showMessage(NoPrintProgramMessage());
            });
        }
        if (printer && receipt)
            warn([&] { PrintReceipt(isSign); });
        if (printer && kitchen) {
            // Only what the print program took counts as sent.
            warn([&] {
                // The answer is a problem text, and an empty one means there is nothing to report.
                const QString problem = TqmBackPrinter::PrintNewDishTickets(FEntityID);
                if (!problem.isEmpty())
                    showMessage(problem);
            });
        }
        warn([&] {
            const TqmMoneyBoxInfo box =
                TSettingService::GetMoneyBoxSettingInfo(TqmAppEnv::getAppEnv()->LocalPosSiteID);
            // Both settings must be on: the station has a drawer, and it is to open at checkout.
            // Bills sent out on account open it too.
            if (box.IsMoneyBox && box.IsCheckOpenMoneyBox)
                OpenMoneyBox();
        });
    }
    warn([&] { ShowPole(FCoinsAmount, QStringLiteral("#,0.00"), 52); });
}

void TfmDiningShortOrder::PrintReceipt(bool onAccount)
{
    PrintBillReceipt(
        FEntityID, onAccount ? TqmPosPrinterType::tpostShortHungup : TqmPosPrinterType::tpostNormal,
        this);
}

// Clears the window in dependent steps. The order state goes first so that CalcTotals treats the
// new order as a simple payment, and the lines go before it so that the sums come out as zero. The
// monitor is off meanwhile and is finally told that nothing has changed.
void TfmDiningShortOrder::NewOrder()
{
    FDataChangeMonitor->SetEnableMonitor(false);
    ClearOrderState();
    FEntityID.clear();
    FTimeStamp.clear();
    TimerPosDisplay.stop();
    m_model->Clear();
    // The sale is already stored, so a failure to fetch the next number or the limits is told and
    // must not look like a failed save.
    warn([&] {
        ClearEntity();
        LoadSoldOut();
    });
    // Passing false leaves the pole display alone, so the customer still sees the change that
    // afterCommit put there.
    CalcTotals(false);
    cxTextNotes->clear();
    FDataChangeMonitor->SetEnableMonitor(true);
    FDataChangeMonitor->SetChanged(false);
}

// Drops what belongs to one order's member, card and tenders, for both a new order and a recall.
// Lines, bill ID, version and totals are left to the caller, so calling this alone does not give
// an empty order.
void TfmDiningShortOrder::ClearOrderState()
{
    LockDishEditing(false);
    FIsMutilpay = false;
    FIsHangup = false;
    FHangupBillStatus.clear();
    FRankID.clear();
    FMemberID.clear();
    FICCardID.clear();
    FICCardType.clear();
    FICCardCode.clear();
    FBalAmount = 0;
    FPayLines.clear();
    cxTextMemberTip->clear();
    cxTextMemberTip->setToolTip(QString());
    {
        // Emptying the box must not count as a choice of member, so its signal is held back.
        const QSignalBlocker quiet(qmLookupComboBoxMember);
        qmLookupComboBoxMember->SetEditValue(QVariant());
    }
    // Undoes what SetMember and the payment methods disabled. Without this the next order could
    // take neither a member nor a typed amount.
    cxBtnICRead->setEnabled(true);
    qmLookupComboBoxMember->setEnabled(!TqmAppEnv::getAppEnv()->IsNeedICHardware);
    cxCurrencyAcutalPay->setEnabled(true);
    KeyboardCheck->setEnabled(true);
}

// ---- recalling a parked bill

void TfmDiningShortOrder::PickupClick()
{
    TCommonFunc::Beep(TFeedAudioEnum::tfdaClick);
    // The bill is chosen before the question about the current order, so closing the list without
    // a choice disturbs nothing.
    const QString billID = TfmDiningBillHangUpList::LoadHangup();
    if (billID.isEmpty())
        return;
    // An order being typed is not thrown away unasked.
    if ((m_model->LineCount() > 0 || FDataChangeMonitor->Changed()) &&
        TqmWindows::GetWindows().ShowQuestion(
            ReplaceOrderQuestion(), QMessageBox::Yes | QMessageBox::No, this) != QMessageBox::Yes)
        return;
    // A bill that has meanwhile gone answers false before anything is cleared, so the order being
    // typed survives.
    if (!DoLoadEntity(billID, nullptr))
        return;
    // Filling the window from a stored bill is not the cashier's work, so a recalled order starts
    // as unchanged.
    FDataChangeMonitor->SetChanged(false);
}
