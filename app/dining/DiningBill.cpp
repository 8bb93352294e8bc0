/*
 * Loads a dining bill, prices it, takes the payment and settles it in one transaction.
 * DoLoadEntity fills FLines and the amounts; later changes of member or discount alter FLines or
 * the allowance and go through CalcBillAmount, which derives the totals, the payable, the pay edit
 * and the change in that order. FBillStatus names the settlement under way and has to be set
 * before SaveEntity, since ValidateEntity, WriteEntity and afterCommit all decide by it. FPayLines
 * counts once FIsMutilpay is set; until then the pay edit is the payment. The versions kept at
 * load are compared again while saving, so a bill changed by another station is refused and not
 * overwritten.
 */
#include "DiningBill.h"

#include "ClassOperations.h"
#include "CommonFunc.h"
#include "CommonList.h"
#include "DiningAmountParts.h"
#include "DiningLineDiscount.h"
#include "DiningPay.h"
#include "KeyboardForm.h"
#include "PosDevices.h"
#include "SecondDisplay.h"
#include "qmAppEnv.h"
#include "qmClient.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDiningService.h"
#include "qmDiningTableService.h"
#include "qmGuarded.h"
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
#include <QHeaderView>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString kSiteShared = QStringLiteral("_NULL");

// The grid's columns, in the order shown.
enum TBillColumn {
    colProduct,
    colQty,
    colAmount,
    colTable,
    colUnit,
    colPrice,
    colDiscount,
    colDiscountPrice,
    colDiscountAmount,
    colTime,
    colOperator,
    // Stays last, since its value, 11, is the number of columns given to the grid and the limit of
    // the loop that colours a row. A new column also needs its label at the same position in
    // buildWindow.
    colCount
};

// How long a window just shown ignores input.
constexpr int kInputLockMs = 600;

// A money edit holds at most this much.
constexpr double kMaxPay = 100000000000.0;

// A settling the service answered false for: the window's transaction is
// rolled back like any refusal.
struct TSaveRefused {};

// NoFocus keeps a tap or Tab from moving the focus onto the button, so the edit being typed in
// keeps it. setFocus called in code still works, which the pay edit's Enter relies on to reach the
// checkout button.
QPushButton* button(const QString& name, const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setMinimumSize(96, 48);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// The amount goes into the variant as a TqmCurrency and is not turned into a double on the way to
// the row.
QVariant moneyValue(const TqmCurrency& value)
{
    return QVariant::fromValue(value);
}

// Two decimals and thousands separators, so 1234.5 is shown as 1,234.50.
QString poleText(const TqmCurrency& value)
{
    return FormatFloat(QStringLiteral("#,0.00"), value.ToDouble());
}

} // namespace

TfmDiningBill::TfmDiningBill(QWidget* parent)
    : TqmEntityForm(parent)
{
    setWindowTitle(Caption());
    FPermissionID = QStringLiteral("_DINING_BILL");
    FSaveTipMessage = QStringLiteral("结账成功...");
    // May be null; showOnPole tests it before use.
    FPosDisplay = TqmPosDisplay::CreateForStation();
    // Settings that cannot be read leave the rules that need them off.
    try {
        // Both settings share one try block: an error in this read skips the next one too, while
        // an error in the second leaves this flag as read.
        FNoICSaveDiscount = TSettingService::GetSysSettingValue(QStringLiteral("ICCARD"),
                                                                QStringLiteral("IS_NOTDISCOUNT"),
                                                                kSiteShared) == QStringLiteral("Y");
        FIsMinFee =
            TSettingService::GetSysSettingValue(QStringLiteral("FEE"), QStringLiteral("IS_MINFEE"),
                                                kSiteShared) == QStringLiteral("Y");
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
    // Taken once for the life of the window. ValidateEntity and afterCommit compare it with "R" to
    // decide whether the card on the reader is checked and written.
    FICReaderType = TqmAppEnv::getAppEnv()->ICReaderType;
    buildWindow();
}

TfmDiningBill::~TfmDiningBill() = default;

void TfmDiningBill::buildWindow()
{
    auto* root = new QVBoxLayout(this);

    auto* header = new QGridLayout;
    lblDocNoCaption = new QLabel(QStringLiteral("结帐单号"), this);
    lblDocNo = new QLabel(this);
    lblDocNo->setObjectName(QStringLiteral("lblDocNo"));
    cxTextTable = new TqmElidedLabel(this);
    cxTextTable->setObjectName(QStringLiteral("cxTextTable"));
    lblWaiter = new TqmElidedLabel(this);
    lblWaiter->setObjectName(QStringLiteral("lblWaiter"));
    lblAllDiscount = new QLabel(this);
    lblAllDiscount->setObjectName(QStringLiteral("lblAllDiscount"));
    lblAllDiscount->hide();
    lblOperator = new TqmElidedLabel(this);
    lblOperator->setObjectName(QStringLiteral("lblOperator"));
    lblCheckTime = new QLabel(this);
    lblCheckTime->setObjectName(QStringLiteral("lblCheckTime"));
    cxTextMemberTip = new TqmElidedLabel(this);
    cxTextMemberTip->setObjectName(QStringLiteral("cxTextMemberTip"));
    cxTextEditReserveAmt = new QLabel(this);
    cxTextEditReserveAmt->setObjectName(QStringLiteral("cxTextEditReserveAmt"));
    cxTextEditReserveAmt->hide();
    cxTextEditReserveAmt->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so eventFilter turns a mouse release on it into the click that
    // opens the reservation.
    cxTextEditReserveAmt->installEventFilter(this);
    qmLookupComboBoxMember = new TqmExtLookupComboBox(this);
    qmLookupComboBoxMember->setObjectName(QStringLiteral("qmLookupComboBoxMember"));
    qmLookupComboBoxMember->setMinimumHeight(44);
    SetMemberListColumns(qmLookupComboBoxMember);
    // The member is taken when the box is left or a row of its list is
    // chosen, not at every key typed. Enter acts as Tab, its list open or
    // not, once a member is taken.
    qmLookupComboBoxMember->LineEdit()->installEventFilter(this);
    qmLookupComboBoxMember->Popup()->installEventFilter(this);
    connect(qmLookupComboBoxMember, &TqmLookupEdit::EnterPressed, this, [this] {
        // Takes the member at once and does not wait for the focus to leave. SetMemberCard
        // disables the box, so a box still enabled with no FMemberID means nobody was taken, and
        // the focus stays for another try.
        qmLookupComboBoxMemberExit();
        if (qmLookupComboBoxMember->isEnabled() && FMemberID.isEmpty())
            return;
        // Once tenders or a stored-value card pay, the pay edit is disabled, and the notes are the
        // next field to fill.
        cxCurrencyAcutalPay->isEnabled() ? cxCurrencyAcutalPay->setFocus()
                                         : cxTextNotes->setFocus();
    });
    cxBtnICRead = button(QStringLiteral("cxBtnICRead"), QStringLiteral("读卡"), this);
    header->addWidget(lblDocNoCaption, 0, 0);
    header->addWidget(lblDocNo, 0, 1);
    header->addWidget(new QLabel(QStringLiteral("餐台"), this), 0, 2);
    header->addWidget(cxTextTable, 0, 3);
    header->addWidget(new QLabel(QStringLiteral("服务员"), this), 0, 4);
    header->addWidget(lblWaiter, 0, 5);
    header->addWidget(lblAllDiscount, 0, 6);
    header->addWidget(new QLabel(QStringLiteral("记帐人"), this), 1, 0);
    header->addWidget(lblOperator, 1, 1);
    header->addWidget(new QLabel(QStringLiteral("记账时间"), this), 1, 2);
    header->addWidget(lblCheckTime, 1, 3);
    header->addWidget(new QLabel(QStringLiteral("会员卡(F9)"), this), 2, 0);
    header->addWidget(qmLookupComboBoxMember, 2, 1, 1, 2);
    header->addWidget(cxBtnICRead, 2, 3, Qt::AlignLeft);
    header->addWidget(cxTextMemberTip, 2, 4, 1, 2);
    header->addWidget(cxTextEditReserveAmt, 2, 6);
    // The names (table, waiter, operator, member) share the width the
    // window has and are cut to it: a long one never widens the window.
    for (int column : {1, 3, 5})
        header->setColumnStretch(column, 1);
    root->addLayout(header);

    auto* gridCaption = new QLabel(QStringLiteral("消费账单(Alt-3):"), this);
    root->addWidget(gridCaption);
    cxTableViewDiningBill = new QTreeWidget(this);
    cxTableViewDiningBill->setObjectName(QStringLiteral("cxTableViewDiningBill"));
    cxTableViewDiningBill->setColumnCount(colCount);
    cxTableViewDiningBill->setHeaderLabels(
        {QStringLiteral("消费项目"), QStringLiteral("数量"), QStringLiteral("金额"),
         QStringLiteral("餐台"), QStringLiteral("单位"), QStringLiteral("单价"),
         QStringLiteral("折扣"), QStringLiteral("折后单价"), QStringLiteral("折扣额"),
         QStringLiteral("消费时间"), QStringLiteral("下单人")});
    cxTableViewDiningBill->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxTableViewDiningBill->setRootIsDecorated(true);
    cxTableViewDiningBill->header()->setStretchLastSection(false);
    cxTableViewDiningBill->setColumnWidth(colProduct, 240);
    cxTableViewDiningBill->setColumnWidth(colTime, 150);
    gridCaption->setBuddy(cxTableViewDiningBill);
    connect(cxTableViewDiningBill, &QTreeWidget::itemDoubleClicked, this,
            [this] { dxBarBtnItemDiscountClick(); });
    root->addWidget(cxTableViewDiningBill, 1);

    auto* amounts = new QGridLayout;
    cxTextAmount = AmountBox(QStringLiteral("cxTextAmount"), this, 44);
    cxTextPriceDiscountAmount = AmountBox(QStringLiteral("cxTextPriceDiscountAmount"), this, 44);
    cxTextDiscountAmount = AmountBox(QStringLiteral("cxTextDiscountAmount"), this, 44);
    cxTextTotalAmount = AmountBox(QStringLiteral("cxTextTotalAmount"), this, 44);
    cxTextPayableAmount = AmountBox(QStringLiteral("cxTextPayableAmount"), this, 44);
    cxCurrencyAcutalPay = AmountBox(QStringLiteral("cxCurrencyAcutalPay"), this, 44);
    // AmountBox delivers a read-only box that takes no focus. This one is typed into, so both
    // settings are turned back.
    cxCurrencyAcutalPay->setReadOnly(false);
    cxCurrencyAcutalPay->setFocusPolicy(Qt::StrongFocus);
    InstallDecimalEditKeyDown(cxCurrencyAcutalPay);
    cxCurrencyAcutalPay->installEventFilter(this);
    // At most eleven whole digits and two decimals, as every figure is typed.
    SetFigureValidator(cxCurrencyAcutalPay, 8, 2);
    cxTextCoins = AmountBox(QStringLiteral("cxTextCoins"), this, 44);
    const std::pair<const char*, QLineEdit*> boxes[] = {{"消费总额", cxTextAmount},
                                                        {"菜品折扣", cxTextPriceDiscountAmount},
                                                        {"整单优惠", cxTextDiscountAmount},
                                                        {"消费合计", cxTextTotalAmount},
                                                        {"应收", cxTextPayableAmount},
                                                        {"支付", cxCurrencyAcutalPay},
                                                        {"找零", cxTextCoins}};
    // Two amounts a row, so the lines keep the height.
    int at = 0;
    // The running index gives the place: index 5, the pay edit, lands in row 5 / 2 = 2 with its
    // caption in column 1 * 2 = 2 and its box in column 3. The order of the list is therefore the
    // order on the screen.
    for (const auto& [caption, box] : boxes) {
        amounts->addWidget(new QLabel(QString::fromUtf8(caption), this), at / 2, (at % 2) * 2);
        amounts->addWidget(box, at / 2, (at % 2) * 2 + 1);
        ++at;
    }
    // Rounds up to the first free row. Seven boxes fill rows 0 to 3, and (7 + 1) / 2 = 4 is where
    // the notes go.
    int row = (at + 1) / 2;
    cxTextNotes = new QLineEdit(this);
    cxTextNotes->setObjectName(QStringLiteral("cxTextNotes"));
    // The limit is that of the column fillBillRow writes the text to, so a note that can be typed
    // also fits the bill.
    TqmLimitTextToColumn(cxTextNotes, QStringLiteral("DiningBill"),
                         QStringLiteral("CheckOutNotes"));
    cxTextNotes->setMinimumHeight(44);
    amounts->addWidget(new QLabel(QStringLiteral("结账备注"), this), row, 0);
    amounts->addWidget(cxTextNotes, row, 1, 1, 3);
    ++row;
    cxCheckPrint = new QCheckBox(QStringLiteral("打印账单"), this);
    cxCheckPrint->setObjectName(QStringLiteral("cxCheckPrint"));
    cxCheckPrint->setChecked(true);
    cxCheckInvoice = new QCheckBox(QStringLiteral("开具发票"), this);
    cxCheckInvoice->setObjectName(QStringLiteral("cxCheckInvoice"));
    amounts->addWidget(cxCheckPrint, row, 0);
    amounts->addWidget(cxCheckInvoice, row, 1);

    auto* buttons = new QHBoxLayout;
    cxBtnBill = button(QStringLiteral("cxBtnBill"), QStringLiteral("结帐(F5)"), this);
    cxBtnBillHang = button(QStringLiteral("cxBtnBillHang"), QStringLiteral("挂账离店(&G)"), this);
    cxBtnBillReturn =
        button(QStringLiteral("cxBtnBillReturn"), QStringLiteral("取消消费(&X)"), this);
    cxBtnFree = button(QStringLiteral("cxBtnFree"), QStringLiteral("免费结帐(&M)"), this);
    // Settling free of charge is not offered at the front desk.
    cxBtnFree->hide();
    cxBtnDiscount = button(QStringLiteral("cxBtnDiscount"), QStringLiteral("整单优惠(F2)"), this);
    cxBtnItemDiscount =
        button(QStringLiteral("cxBtnItemDiscount"), QStringLiteral("菜品打折(&D)"), this);
    // Both entries lead to itemDiscount, one with the focused line and the other with the whole
    // bill. The button itself only opens this menu.
    m_itemDiscountMenu = new QMenu(this);
    QAction* oneLine = m_itemDiscountMenu->addAction(QStringLiteral("单个菜品打折"));
    oneLine->setObjectName(QStringLiteral("dxBarBtnItemDiscount"));
    oneLine->setToolTip(QStringLiteral("单项菜品打折"));
    QAction* allLines =
        m_itemDiscountMenu->addAction(QStringLiteral("全部菜品打折（可以酒水除外）"));
    allLines->setObjectName(QStringLiteral("dxBarBtnAllItemDiscount"));
    connect(oneLine, &QAction::triggered, this, &TfmDiningBill::dxBarBtnItemDiscountClick);
    connect(allLines, &QAction::triggered, this, &TfmDiningBill::dxBarBtnAllItemDiscountClick);
    cxBtnPayMethod =
        button(QStringLiteral("cxBtnPayMethod"), QStringLiteral("卡券支付 (F3)->"), this);
    cxButtonPrePrint =
        button(QStringLiteral("cxButtonPrePrint"), QStringLiteral("预打清单(&L)"), this);
    cxBtnBillMoneyBox =
        button(QStringLiteral("cxBtnBillMoneyBox"), QStringLiteral("钱箱(F12)"), this);
    cxBtnClose = button(QStringLiteral("cxBtnClose"), QStringLiteral("退出(&C)"), this);
    GraphicBtnKeyboard = button(QStringLiteral("GraphicBtnKeyboard"), QStringLiteral("键盘"), this);
    GraphicBtnKeyboard->setMinimumWidth(60);
    buttons->addWidget(GraphicBtnKeyboard);
    buttons->addWidget(cxBtnDiscount);
    buttons->addWidget(cxBtnItemDiscount);
    buttons->addWidget(cxBtnPayMethod);
    buttons->addWidget(cxButtonPrePrint);
    buttons->addWidget(cxBtnBillMoneyBox);
    buttons->addStretch(1);
    buttons->addWidget(cxBtnBillReturn);
    buttons->addWidget(cxBtnBillHang);
    buttons->addWidget(cxBtnBill);
    buttons->addWidget(cxBtnClose);

    KeyboardCheck = AmountKeypad(QStringLiteral("KeyboardCheck"), cxCurrencyAcutalPay, this);
    // The lines get the height the amounts leave.
    KeyboardCheck->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    KeyboardCheck->setFixedHeight(280);

    auto* bottom = new QHBoxLayout;
    bottom->addLayout(amounts, 1);
    bottom->addWidget(KeyboardCheck);
    root->addLayout(bottom);
    root->addLayout(buttons);

    // Enter on the checkout button (the pay edit's Enter leads there) presses it.
    cxBtnBill->installEventFilter(this);
    connect(cxBtnBill, &QPushButton::clicked, this, &TfmDiningBill::cxBtnBillClick);
    connect(cxBtnBillHang, &QPushButton::clicked, this, &TfmDiningBill::cxBtnBillHangClick);
    connect(cxBtnBillReturn, &QPushButton::clicked, this, &TfmDiningBill::cxBtnBillReturnClick);
    connect(cxBtnFree, &QPushButton::clicked, this, &TfmDiningBill::cxBtnFreeClick);
    connect(cxBtnDiscount, &QPushButton::clicked, this, &TfmDiningBill::cxBtnDiscountClick);
    connect(cxBtnItemDiscount, &QPushButton::clicked, this, [this] {
        m_itemDiscountMenu->popup(
            cxBtnItemDiscount->mapToGlobal(QPoint(0, cxBtnItemDiscount->height())));
    });
    connect(cxBtnPayMethod, &QPushButton::clicked, this, &TfmDiningBill::cxBtnPayMethodClick);
    connect(cxBtnICRead, &QPushButton::clicked, this, &TfmDiningBill::cxBtnICReadClick);
    connect(cxButtonPrePrint, &QPushButton::clicked, this, &TfmDiningBill::cxButtonPrePrintClick);
    connect(cxBtnBillMoneyBox, &QPushButton::clicked, this, &TfmDiningBill::cxBtnBillMoneyBoxClick);
    connect(cxBtnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(GraphicBtnKeyboard, &QPushButton::clicked, this,
            &TfmDiningBill::GraphicBtnKeyboardClick);

    // The window's keys, whichever control has the focus.
    const auto key = [this](const QKeySequence& sequence, std::function<void()> run) {
        auto* shortcut = new QShortcut(sequence, this);
        connect(shortcut, &QShortcut::activated, this, std::move(run));
    };
    const auto press = [](QPushButton* b) {
        // click() already ignores a disabled button but would still press a hidden one. With this
        // test a function key does no more than a finger could do on the window.
        if (b->isEnabled() && b->isVisible())
            b->click();
    };
    key(Qt::Key_Escape, [this] { close(); });
    key(QKeySequence(Qt::ALT | Qt::Key_3), [this] { cxTableViewDiningBill->setFocus(); });
    key(Qt::Key_F2, [this, press] { press(cxBtnDiscount); });
    key(Qt::Key_F3, [this, press] { press(cxBtnPayMethod); });
    key(Qt::Key_F5, [this, press] { press(cxBtnBill); });
    key(Qt::Key_F12, [this, press] { press(cxBtnBillMoneyBox); });
    // One key serves both ways of naming a member. When the box is disabled, because the station
    // takes cards only or a member was taken, the key goes to the card button, which is disabled
    // too once a member was taken.
    key(Qt::Key_F9, [this, press] {
        if (qmLookupComboBoxMember->isEnabled()) {
            qmLookupComboBoxMember->LineEdit()->setFocus();
            qmLookupComboBoxMember->LineEdit()->selectAll();
            qmLookupComboBoxMember->DropDown();
        } else {
            press(cxBtnICRead);
        }
    });
    // Runs for typed text and for setPayEdit alike, but Qt does not emit textChanged when the new
    // text equals the old. Code that changes the payable must therefore call CalcCoinsAmount
    // itself, as CalcBillAmount does.
    connect(cxCurrencyAcutalPay, &QLineEdit::textChanged, this, [this] {
        CalcCoinsAmount();
        showOnPole(payEditValue(), TqmPosDisplay::LampCash);
        showBillOnSecondScreen();
    });
    // The pay edit is never empty.
    connect(cxCurrencyAcutalPay, &QLineEdit::editingFinished, this, [this] {
        // Just an empty or blank edit is replaced by 0. Other text that is no figure is left
        // standing, so ValidateEntity can quote it in its hint.
        if (cxCurrencyAcutalPay->text().trimmed().isEmpty())
            setPayEdit(TqmCurrency());
    });
    resize(1024, 700);
}

// ---- loading

bool TfmDiningBill::ClearEntity()
{
    // Resets the boxes only. Setting the pay edit can run CalcCoinsAmount through textChanged,
    // which reads FPayableAmount; DoLoadEntity therefore zeroes the amounts before it calls this.
    cxTextDiscountAmount->setText(DiningBillCalc::MoneyText(TqmCurrency()));
    setPayEdit(TqmCurrency());
    cxTextCoins->clear();
    return true;
}

bool TfmDiningBill::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    // Switched off first, so that filling the fields below is not taken for a change made by the
    // cashier.
    FDataChangeMonitor->SetEnableMonitor(false);
    FEntityID = entityID;
    FTotals = TDiningBillTotals();
    FAllDiscountAmount = TqmCurrency();
    FPayableAmount = TqmCurrency();
    ClearEntity();

    // The header and the lines are what the payable is made of: a bill that
    // cannot be read opens no window (the error is shown by the caller), so
    // it can never be settled for less than it holds.
    FAmountRoundMethod = TSettingService::GetAmountRoundMethod();
    // The round method and the pay method kinds must be there before CalcBillAmount runs further
    // down, as the payable and the counting of tenders are worked out with them.
    FPayMethodKinds = ReadPayMethodKinds();
    TqmDataSetPtr view = TDiningService::GetDiningBillViewByID(entityID);
    if (!view || view->IsEmpty())
        return false;
    loadMembers();
    FMemberID = view->AsString(QStringLiteral("MemberID"));
    // The bill's own member is shown; it was priced when it was ordered.
    m_fillingMember = true;
    // Between the two flag lines a list that closes is ignored by eventFilter. Without the flag,
    // filling the box could look like the cashier choosing a member.
    qmLookupComboBoxMember->SetEditValue(FMemberID.isEmpty() ? QVariant() : QVariant(FMemberID));
    m_fillingMember = false;
    const QString memberName = view->AsString(QStringLiteral("MemberName"));
    cxTextMemberTip->setText(FMemberID.isEmpty() ? QString()
                                                 : view->AsString(QStringLiteral("MemberCode")) +
                                                       QStringLiteral("-") + memberName);
    FTableText = DiningBillCalc::TableText(view->AsString(QStringLiteral("TableCode")),
                                           view->AsString(QStringLiteral("TableName")));
    lblDocNoCaption->setText(QStringLiteral("结帐单号"));
    FIsMasterBill = false;
    FSubBillIDList.clear();
    FSubTimeStamps.clear();
    QStringList subTableIDs;
    const QString masterID = view->AsString(QStringLiteral("MasterBillID"));
    // True for a master bill and for a bill merged into one. If bill B2 names B1 as its master,
    // opening B2 switches FEntityID and view to B1, and B2 is then expected among the sub-bills of
    // B1. What is read from view after this block comes from the master.
    if (view->AsBoolean(QStringLiteral("IsMasterBill")) || !masterID.isEmpty()) {
        lblDocNoCaption->setText(QStringLiteral("合并账单号:"));
        // A bill merged into another is settled with it, through its master.
        if (!masterID.isEmpty() && masterID != entityID) {
            FEntityID = masterID;
            view = TDiningService::GetDiningBillViewByID(masterID);
            if (!view || view->IsEmpty())
                return false;
        }
        FIsMasterBill = true;
        QStringList subTables;
        TqmDataSetPtr subs = TDiningTableService::GetDiningMergeSubTable(FEntityID);
        for (int r = 0; subs && r < subs->RecordCount(); ++r) {
            const QString subID = VarToString(subs->ValueAt(r, QStringLiteral("BillID")));
            // The ID and its version are appended in the same pass, so position i in
            // FSubBillIDList and FSubTimeStamps means the same bill. writeSettlement compares them
            // by that position, so the two lists must grow and be cleared together.
            FSubBillIDList.append(subID);
            FSubTimeStamps.append(
                TDiningService::GetDiningBillDataVersion(subID, TqmRowLock::None));
            subTableIDs.append(VarToString(subs->ValueAt(r, QStringLiteral("TableID"))));
            subTables.append(DiningBillCalc::TableText(
                VarToString(subs->ValueAt(r, QStringLiteral("TableCode"))),
                VarToString(subs->ValueAt(r, QStringLiteral("TableName")))));
        }
        FTableText = DiningBillCalc::MergedTableText(
            DiningBillCalc::TableText(view->AsString(QStringLiteral("TableCode")),
                                      view->AsString(QStringLiteral("TableName"))),
            subTables);
    }
    FMinFeeAmount = TqmCurrency();
    if (FIsMinFee) {
        // A merged bill owes the minimum of every table it covers: 100.00 for the master's table
        // and 50.00 for one merged table make 150.00. With the setting off, the amount stays zero.
        FMinFeeAmount =
            TDiningTableService::GetDiningTableMinFee(view->AsString(QStringLiteral("TableID")));
        for (const QString& tableID : subTableIDs)
            FMinFeeAmount += TDiningTableService::GetDiningTableMinFee(tableID);
    }

    const TUserLogin* user = TUserLoginService::GetCurrentUserLogin();
    lblOperator->setText(user ? user->Name : TqmAppEnv::getAppEnv()->UserName);
    lblCheckTime->setText(TqmClock::Now().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    cxTextNotes->setText(view->AsString(QStringLiteral("CheckOutNotes")));
    // Taken from the view read above and not asked for anew, and before fillBillGrid reads the
    // lines. A line ordered in between then makes the stored version newer than this one, and
    // saving is refused instead of settling an incomplete bill.
    FTimeStamp = TDiningService::DataVersionBytes(view->Value(QStringLiteral("DataVersion")));

    const QString status = view->AsString(QStringLiteral("StatusID"));
    // Only a bill in BillStatus can be cancelled or put on account. A bill already on account
    // arrives with SignCheckoutStatus, keeps the checkout button alone, and is marked for the
    // service by FIsSignCheckoutBill.
    cxBtnBillReturn->setEnabled(status == TDiningService::BillStatus);
    cxBtnBillHang->setEnabled(status == TDiningService::BillStatus);
    FIsSignCheckoutBill = status == TDiningService::SignCheckoutStatus;

    cxTextTable->setText(FTableText);
    const QString waiter = view->AsString(QStringLiteral("WaiterName"));
    lblWaiter->setText(waiter.isEmpty() ? QStringLiteral("[无]") : waiter);
    lblDocNo->setText(view->AsString(QStringLiteral("DocNo")));
    // The deposit is shown only: a failure there leaves it hidden.
    try {
        showReserveDeposit(view->AsString(QStringLiteral("ReserveID")));
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }

    // The store-wide label is shown only: a failure there leaves it hidden.
    try {
        showAllDiscount();
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
    fillBillGrid();
    // Needs the lines just read by fillBillGrid. The pole shows the total of the lines first; the
    // payable appears there when an allowance is given.
    CalcBillAmount();
    showOnPole(FTotals.Total, TqmPosDisplay::LampTotal);

    FPayLines.clear();
    FIsMutilpay = false;
    FBillStatus = TDiningService::CheckoutStatus;

    const QString site = TqmAppEnv::getAppEnv()->LocalPosSiteID;
    try {
        const bool printer = TSettingService::GetPosPrinterSettingInfo(site).IsPrinter;
        cxCheckPrint->setChecked(printer);
        cxCheckPrint->setEnabled(printer);
        cxButtonPrePrint->setEnabled(printer);
    } catch (const TqmException& e) {
        // A printer setting that cannot be read is treated like a station without a printer: no
        // receipt is ticked and no slip can be printed, but the bill can still be settled.
        cxCheckPrint->setChecked(false);
        cxCheckPrint->setEnabled(false);
        cxButtonPrePrint->setEnabled(false);
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
    // Stations that take members from cards only.
    qmLookupComboBoxMember->setEnabled(!TqmAppEnv::getAppEnv()->IsNeedICHardware);
    try {
        cxBtnBillMoneyBox->setEnabled(TSettingService::GetMoneyBoxSettingInfo(site).IsMoneyBox);
    } catch (const TqmException& e) {
        cxBtnBillMoneyBox->setEnabled(false);
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
    // Must come after the lines that enable buttons from the printer setting. It only disables, so
    // if it ran earlier, the printer setting would give the pre-print button back to a user
    // without the right.
    applyPermissions();
    // FEntityID and not entityID: for a merged bill the base class has to work with the master.
    return TqmEntityForm::DoLoadEntity(FEntityID, params);
}

void TfmDiningBill::fillBillGrid()
{
    // A merged bill shows the lines of the master and its sub-bills in one list. A missing result
    // throws here and is not caught in DoLoadEntity, so an unreadable bill does not open with a
    // total that is too low.
    TqmDataSetPtr ds = FIsMasterBill ? TDiningService::GetDiningMergeBillLineViewByID(
                                           QStringList{FEntityID} + FSubBillIDList)
                                     : TDiningService::GetDiningBillLineViewByID(FEntityID);
    if (!ds)
        throw TqmException(QStringLiteral("消费单的菜品读取失败"));
    FLines.clear();
    for (ds->First(); !ds->Eof(); ds->Next()) {
        TDiningBillCalcLine line;
        line.IsTempProduct = ds->AsBoolean(QStringLiteral("IsTempProduct"));
        line.ProductNameOrig = line.IsTempProduct ? ds->AsString(QStringLiteral("TempProductName"))
                                                  : ds->AsString(QStringLiteral("CodeName"));
        line.ReturnQty = ds->AsFloat(QStringLiteral("ReturnQty"));
        line.GiveQty = ds->AsFloat(QStringLiteral("GiveQty"));
        line.Quantity = ds->AsFloat(QStringLiteral("Quantity"));
        // CaptionOf receives the line as filled so far, so the name and the three quantities are
        // set before this call.
        line.Caption = TDiningBillLineModel::CaptionOf(line);
        line.UnitID = ds->AsString(QStringLiteral("UnitID"));
        line.UnitName = ds->AsString(QStringLiteral("UnitName"));
        line.StatusID = ds->AsString(QStringLiteral("StatusID"));
        line.OrderedAt = ds->AsDateTime(QStringLiteral("DiningTime"));
        line.ProductID = ds->AsString(QStringLiteral("ProductID"));
        line.BillLineID = ds->AsString(QStringLiteral("BillLineID"));
        line.Operator = ds->AsString(QStringLiteral("Operator"));
        line.TableCodeName = ds->AsString(QStringLiteral("TableCodeName"));
        // Both conditions are needed: the product has a discount of its own, and its rate is 10 or
        // more, 10 being full price on this scale. A product with its own rate of 8.5 is therefore
        // not marked, and one without the flag is not marked either.
        line.IsNoDiscount = ds->AsBoolean(QStringLiteral("IsProudctDiscount")) &&
                            ds->AsFloat(QStringLiteral("ProudctDiscount")) >= 10;
        DiningBillCalc::SetLineValues(line, line.Quantity, ds->AsCurrency(QStringLiteral("Price")),
                                      ds->AsFloat(QStringLiteral("Discount")),
                                      ds->AsCurrency(QStringLiteral("DiscountPrice")));
        line.IsPackage = ds->AsBoolean(QStringLiteral("IsPackage"));
        // Side dishes are read line by line and for packages only. As with the lines, a missing
        // result ends the load, because a package shown without its dishes would be written back
        // incomplete.
        if (line.IsPackage) {
            TqmDataSetPtr sides =
                TDiningService::GetDiningBillLineAssembleViewByLineID(line.BillLineID);
            if (!sides)
                throw TqmException(QStringLiteral("消费单的配菜读取失败"));
            for (sides->First(); !sides->Eof(); sides->Next()) {
                TBillAssembleRow a;
                a.LineAssembleID = sides->AsString(QStringLiteral("LineAssembleID"));
                a.ProductID = sides->AsString(QStringLiteral("ProductID"));
                a.UnitID = sides->AsString(QStringLiteral("UnitID"));
                a.ProductName = sides->AsString(QStringLiteral("ProductName"));
                a.UnitName = sides->AsString(QStringLiteral("UnitName"));
                a.Quantity = sides->AsFloat(QStringLiteral("Quantity"));
                a.Price = sides->AsCurrency(QStringLiteral("Price"));
                a.Discount = sides->AsFloat(QStringLiteral("Discount"));
                a.Amount = sides->AsCurrency(QStringLiteral("Amount"));
                a.BillLineID = line.BillLineID;
                // Whether a dish is required comes from the product's definition, looked up by
                // package and dish, and not from the bill's own rows.
                a.IsNeeded = TProductService::GetProductAssembleIsNeededByProductID(line.ProductID,
                                                                                    a.ProductID);
                line.Assembles.append(a);
            }
        }
        FLines.append(line);
    }
    showLines();
}

void TfmDiningBill::showLines()
{
    // Throws the rows away and builds them from FLines, one top-level row per line in the same
    // order. itemDiscount uses the row number as index into FLines, so the grid must not be sorted
    // or filtered. clear() also loses the focused row, which the caller has to set again if it
    // matters.
    QTreeWidget* grid = cxTableViewDiningBill;
    grid->setUpdatesEnabled(false);
    grid->clear();
    grid->setColumnHidden(colTable, !FIsMasterBill);
    const auto money = [](const TqmCurrency& v) { return DiningBillCalc::GridMoneyText(v); };
    for (const TDiningBillCalcLine& line : FLines) {
        auto* item = new QTreeWidgetItem(grid);
        item->setText(colProduct, line.Caption);
        item->setText(colQty, FormatFloat(QStringLiteral("#,##0.00"), line.Quantity));
        item->setText(colAmount, money(line.Amount));
        item->setText(colTable, line.TableCodeName);
        item->setText(colUnit, line.UnitName);
        item->setText(colPrice, money(line.Price));
        item->setText(colDiscount, FormatFloat(QStringLiteral("0.0"), line.Discount));
        item->setText(colDiscountPrice, money(line.DiscountPrice));
        item->setText(colDiscountAmount, money(line.DiscountAmount));
        item->setText(colTime, line.TimeText());
        item->setText(colOperator, line.Operator);
        item->setData(colProduct, Qt::UserRole, line.BillLineID);
        // A default QColor is invalid, which marks the lines that keep the normal text colour.
        // Returned lines turn red and given ones dark green across all columns.
        QColor color;
        if (line.StatusID == QStringLiteral("RETURN"))
            color = Qt::red;
        else if (line.StatusID == QStringLiteral("GIVE"))
            color = Qt::darkGreen;
        if (color.isValid()) {
            for (int c = 0; c < colCount; ++c)
                item->setForeground(c, color);
        }
        // Side dishes: 配菜, 数量, 单位, 配菜可选, 价格, 折扣, 金额.
        for (const TBillAssembleRow& a : line.Assembles) {
            auto* side = new QTreeWidgetItem(item);
            side->setText(colProduct, a.ProductName);
            side->setText(colQty, FormatFloat(QStringLiteral("#,##0.00"), a.Quantity));
            side->setText(colAmount, money(a.Amount));
            side->setText(colTable, a.IsNeededText());
            side->setText(colUnit, a.UnitName);
            side->setText(colPrice, money(a.Price));
            side->setText(colDiscount, FormatFloat(QStringLiteral("0.0"), a.Discount));
        }
    }
    grid->expandAll();
    grid->setUpdatesEnabled(true);
}

void TfmDiningBill::showAllDiscount()
{
    const QString label = DiningBillCalc::AllDiscountLabel(TSettingServiceHelper::GetAllDiscount());
    // An empty label hides the field. The text is set before the visibility, so an old label never
    // shows for a moment.
    lblAllDiscount->setText(label);
    lblAllDiscount->setVisible(!label.isEmpty());
}

// ---- amounts

void TfmDiningBill::CalcBillAmount()
{
    // The totals are computed afresh from FLines and the allowance, never adjusted by a
    // difference. Whoever changes FLines or FAllDiscountAmount therefore has to call this
    // afterwards.
    FTotals = DiningBillCalc::CalcBillAmount(FLines, FAllDiscountAmount, FAmountRoundMethod);
    FPayableAmount = FTotals.Payable;
    showAmounts();
    // With a single payment the pay edit is set to the default for the new payable, and an amount
    // typed before is replaced. With several tenders they are counted again only if one of them
    // was proposed by the program; tenders the cashier fixed alone stay as they are.
    if (!FIsMutilpay)
        setPayEdit(DiningBillCalc::DefaultPay(FPayableAmount));
    else if (std::any_of(FPayLines.cbegin(), FPayLines.cend(),
                         [](const TDiningPayLine& p) { return p.Proposed; }))
        countTenders();
    // Needed although setPayEdit may already have done it: the payable can change while the text
    // in the pay edit stays the same, and then no signal comes.
    CalcCoinsAmount();
}

void TfmDiningBill::showAmounts()
{
    cxTextAmount->setText(DiningBillCalc::MoneyText(FTotals.Gross));
    cxTextPriceDiscountAmount->setText(DiningBillCalc::MoneyText(FTotals.Discount));
    cxTextDiscountAmount->setText(DiningBillCalc::MoneyText(FAllDiscountAmount));
    cxTextTotalAmount->setText(DiningBillCalc::MoneyText(FTotals.TotalAfterAllowance()));
    cxTextPayableAmount->setText(DiningBillCalc::MoneyText(FPayableAmount));
}

void TfmDiningBill::CalcCoinsAmount()
{
    const TqmCurrency pay = payEditValue();
    FCoinsAmount = DiningBillCalc::Change(pay, FPayableAmount);
    // With nothing paid the box stays empty, but FCoinsAmount still holds the computed value,
    // which validation and the second screen read. With 86.00 due and 100.00 received the change
    // is 14.00.
    if (pay.IsZero())
        cxTextCoins->clear();
    else
        cxTextCoins->setText(DiningBillCalc::MoneyText(FCoinsAmount));
}

TqmCurrency TfmDiningBill::payEditValue() const
{
    const std::optional<TqmCurrency> value = TqmCurrency::Parse(cxCurrencyAcutalPay->text());
    // Text that cannot be parsed and amounts above kMaxPay both count as zero. Since the caller
    // cannot tell this from a real 0, ValidateEntity looks at the raw text before it uses this
    // value.
    if (!value || value->ToDouble() > kMaxPay)
        return TqmCurrency();
    return *value;
}

void TfmDiningBill::setPayEdit(const TqmCurrency& value)
{
    // Up to two decimals without trailing zeros and without thousands separators: 86.50 becomes
    // "86.5" and 86 stays "86". A changed text fires textChanged, so the change and both displays
    // follow at once.
    cxCurrencyAcutalPay->setText(FormatFloat(QStringLiteral("0.##"), value.ToDouble()));
}

void TfmDiningBill::PayByCard(const TqmCurrency& balance)
{
    // Beside the tenders the cashier gave already (a voucher first), never
    // in their place; the pay edit then only shows what is paid.
    if (!FIsMutilpay)
        FPayLines.clear();
    DiningBillCalc::ProposeCard(FPayLines, balance);
    // From here on CalcBillAmount counts the tenders instead of writing a default into the pay
    // edit. The edit and the keypad are locked because the edit now shows a sum that is not typed.
    FIsMutilpay = true;
    cxCurrencyAcutalPay->setEnabled(false);
    KeyboardCheck->setEnabled(false);
    countTenders();
    CalcCoinsAmount();
}

void TfmDiningBill::countTenders()
{
    // Works on FPayLines in place, with the part of the bill that may be discounted and the kinds
    // read at load. The sum below takes Amount, what a tender counts for, and not FaceAmount,
    // which can be higher for a voucher.
    DiningBillCalc::CountTenders(FPayLines, FPayableAmount, FTotals.CanDiscount, FPayMethodKinds);
    TqmCurrency paid;
    for (const TDiningPayLine& line : FPayLines)
        paid += line.Amount;
    setPayEdit(paid);
}

bool TfmDiningBill::memberListPriceOnly() const
{
    // Three things must hold together: the store setting, a stored-value card, and a tender line
    // that is paid by card. A member whose card was read but who pays in another way keeps the
    // member discount.
    return FNoICSaveDiscount && IsStoredValueCard(FICCardType) &&
           std::any_of(FPayLines.cbegin(), FPayLines.cend(), [](const TDiningPayLine& p) {
               return p.PayMethodID == TDiningService::CardPayMethod;
           });
}

QStringList TfmDiningBill::ApplyMemberPrice(const QString& rankID, bool everyChange)
{
    // Changes FLines in place and asks for the rank's price of a product through the callback. The
    // list returned names the changes for the message. The totals are not touched, so
    // CalcBillAmount has to follow, as in repriceForMember.
    const QStringList changes = DiningBillCalc::ApplyMemberPrice(
        FLines,
        [&rankID](const QString& productID, double price) {
            return TDiningServiceHelper::GetProductRankDiscountPriceByID(rankID, productID, price);
        },
        memberListPriceOnly(), everyChange);
    showLines();
    return changes;
}

void TfmDiningBill::repriceForMember(bool everyChange)
{
    // Kept before the prices change, because CalcBillAmount overwrites FPayableAmount and the
    // message names the old and the new amount due.
    const TqmCurrency before = FPayableAmount;
    const QStringList changes = ApplyMemberPrice(FRankID, everyChange);
    CalcBillAmount();
    // What the window shows is what is charged: a discount the member's
    // prices changed is told at once, with what is due now.
    if (!changes.isEmpty())
        TqmWindows::GetWindows().ShowMessage(
            DiningBillCalc::MemberPriceChangedMessage(changes, memberListPriceOnly(), before,
                                                      FPayableAmount),
            this);
}

void TfmDiningBill::SetMemberCard(const QString& memberID, const QString& cardID)
{
    const TMemberCardInfo card = ReadMemberCard(memberID, cardID);
    // Without a card the kind is "N" and is taken over. With a card whose row was not found the
    // kind is empty, and the kind and code held so far are kept.
    if (cardID.isEmpty() || !card.Kind.isEmpty()) {
        FICCardType = card.Kind;
        FICCardCode = card.Code;
    }
    // The balance belongs to the card ID, so both are replaced together. The card balance goes
    // into the member tip and into the payment proposed below.
    if (!cardID.isEmpty()) {
        FICCardID = cardID;
        FBalAmount = card.Balance;
    }
    if (!memberID.isEmpty()) {
        TqmDataSetPtr member = TMemberService::GetMemberViewByID(memberID);
        // FMemberID and FRankID are set only for a member that was found; repriceForMember looks
        // up prices by this rank.
        if (member && !member->IsEmpty()) {
            const QString caption = MemberTipText(*member, FICCardType, FBalAmount, true);
            cxTextMemberTip->setText(caption);
            cxTextMemberTip->setToolTip(caption);
            FMemberID = member->AsString(QStringLiteral("MemberID"));
            FRankID = member->AsString(QStringLiteral("RankID"));
        }
    }
    // The card proposes what it holds, up to what the other tenders leave
    // due; what it leaves to pay shows as negative change.
    if (IsStoredValueCard(FICCardType))
        PayByCard(FBalAmount);
    // Has to come after PayByCard, because memberListPriceOnly searches FPayLines for the card. In
    // the other order the lines would be priced as if the card did not pay. The CalcBillAmount
    // inside then fits the proposed card amount to the new payable.
    repriceForMember();
    // One member per checkout window.
    cxBtnICRead->setEnabled(false);
    qmLookupComboBoxMember->setEnabled(false);
    FDataChangeMonitor->SetChanged(true);
    showBillOnSecondScreen();
    // The focus is set only when this window is in front, so it is not taken away from another
    // window or dialog.
    if (cxCurrencyAcutalPay->isEnabled() && isActiveWindow())
        cxCurrencyAcutalPay->setFocus();
}

void TfmDiningBill::SetPayLines(const QList<TDiningPayLine>& payLines)
{
    // The new list replaces the old one as a whole. It has to be in place before repriceForMember,
    // which looks for a card payment in it to choose the prices.
    FPayLines = payLines;
    FIsMutilpay = true;
    cxCurrencyAcutalPay->setEnabled(false);
    KeyboardCheck->setEnabled(false);
    // The amounts are summed as the payment dialog returned them, without counting them again.
    // CalcBillAmount recounts them later only if a line is still marked as proposed.
    TqmCurrency paid;
    for (const TDiningPayLine& line : payLines)
        paid += line.Amount;
    setPayEdit(paid);
    // A card that pays may take or lose the member prices (the store may
    // give none to card payments); the cashier's own discounts stay, and
    // every price the tenders changed after the payment dialog showed what
    // was due is told.
    if (IsStoredValueCard(FICCardType))
        repriceForMember(true);
    // Needed even after setPayEdit: when the sum equals the text already shown, no signal comes,
    // and the change would still belong to the former payment.
    CalcCoinsAmount();
    FDataChangeMonitor->SetChanged(true);
}

void TfmDiningBill::SetAllDiscount(const TAllDiscountInfo& info)
{
    // The whole record is kept because fillBillRow also writes the note and the operator of the
    // allowance. The amount is held separately, since it enters the calculation.
    FAllDiscountInfo = info;
    FAllDiscountAmount = info.DiscountAmount;
    CalcBillAmount();
    showOnPole(FPayableAmount, TqmPosDisplay::LampTotal);
    showBillOnSecondScreen();
}

void TfmDiningBill::showOnPole(const TqmCurrency& value, quint8 lamp)
{
    if (FPosDisplay)
        FPosDisplay->ShowText(poleText(value), lamp);
}

void TfmDiningBill::showBillOnSecondScreen()
{
    if (!TqmAppEnv::getAppEnv()->IsSecondDiningInfo)
        return;
    TfmSecondDisplay* screen = TfmSecondDisplay::GetForm();
    // The second screen may be switched on for the station without a form being there, so both are
    // tested.
    if (!screen)
        return;
    auto bill = std::make_unique<TqmFacePlay::TBill>();
    bill->TableName = FTableText;
    bill->MemberName = cxTextMemberTip->text();
    bill->TotalAmount = FTotals.Gross;
    bill->DiscountAmount = FTotals.Discount;
    bill->AllDiscountAmount = FAllDiscountAmount;
    bill->PayableAmount = FPayableAmount;
    bill->PayAmount = payEditValue();
    bill->CoinsAmount = FCoinsAmount;
    // The bill is moved into the call, so the display owns it from here on. It receives a copy of
    // the figures and not a link to this window; each change has to be sent again.
    screen->DisplayBill(std::move(bill));
}

// ---- settling

void TfmDiningBill::settle(const QString& status, const QString& tip)
{
    // The status comes before SaveEntity because checking and writing decide by it. The window
    // stays open when the save is refused.
    FBillStatus = status;
    FSaveTipMessage = tip;
    if (SaveEntity())
        close();
}

void TfmDiningBill::cxBtnBillClick()
{
    // Disabled while the save runs, as it may open questions and the password dialog. F5, Enter
    // and the on-screen keyboard test the same state, so none of them can start a second checkout
    // meanwhile. It is enabled again only after a refusal; after success the window closes.
    cxBtnBill->setEnabled(false);
    FBillStatus = TDiningService::CheckoutStatus;
    FSaveTipMessage = QStringLiteral("好的，已结账了...");
    if (SaveEntity()) {
        close();
        return;
    }
    cxBtnBill->setEnabled(true);
}

void TfmDiningBill::cxBtnBillHangClick()
{
    settleAsked(TDiningService::SignCheckoutStatus, QStringLiteral("确认要挂账离店！"),
                QStringLiteral("嗯，已挂账了..."));
}

void TfmDiningBill::cxBtnBillReturnClick()
{
    settleAsked(TDiningService::CancelStatus, QStringLiteral("确认要取消消费！"),
                QStringLiteral("取消了消费..."));
}

void TfmDiningBill::settleAsked(const QString& status, const QString& question, const QString& tip)
{
    // Set before the check, because ValidateEntity applies different rules to a checkout than to
    // the other settlements. If the cashier then declines, the value remains, and the next button
    // pressed sets its own.
    FBillStatus = status;
    if (!ValidateEntityAndShowHints())
        return;
    if (TqmWindows::GetWindows().ShowQuestion(question, QMessageBox::Ok | QMessageBox::Cancel,
                                              this) != QMessageBox::Ok)
        return;
    FSaveTipMessage = tip;
    // Kept so that the amount can be put back if the save fails, since the next line overwrites
    // it.
    const QString typed = cxCurrencyAcutalPay->text();
    // Nothing is paid on account or for a cancelled consumption.
    setPayEdit(TqmCurrency());
    // Only a cancelled bill owes nothing. A bill of 200.00 put on account is still written with
    // 200.00 payable, the same bill cancelled with 0.
    if (status == TDiningService::CancelStatus)
        FPayableAmount = TqmCurrency();
    if (SaveEntity()) {
        close();
        return;
    }
    // Not saved: the bill is still due in full, whatever is pressed next.
    CalcBillAmount();
    // Has to follow CalcBillAmount, which for a single payment writes its default into the pay
    // edit. In the other order the amount the cashier typed would be lost.
    cxCurrencyAcutalPay->setText(typed);
}

void TfmDiningBill::cxBtnFreeClick()
{
    settle(TDiningService::FreeCheckoutStatus, QStringLiteral("免单成功..."));
}

bool TfmDiningBill::ValidateEntity()
{
    // A stored-value card on the RF reader must be the member's own card.
    if (FICReaderType == QStringLiteral("R") && FICCardType == QStringLiteral("H")) {
        const QString refused = InsertedCardRefusal(FICCardCode);
        if (!refused.isEmpty()) {
            TqmWindows::GetWindows().ShowMessage(refused, this);
            return false;
        }
    }

    // An amount received that is no figure ("12,5") is said so, not taken
    // for nothing received.
    const QString received = cxCurrencyAcutalPay->text();
    // Tested on a checkout with a single payment only. With several tenders the program fills the
    // edit, and the other settlements take no payment. Without this test payEditValue would report
    // the bad text as 0.
    if (!FIsMutilpay && FBillStatus == TDiningService::CheckoutStatus && IsNoFigure(received)) {
        qmValidate->AddHint(cxCurrencyAcutalPay, NotAFigureMessage(received));
        if (cxCurrencyAcutalPay->isEnabled())
            cxCurrencyAcutalPay->setFocus();
        TCommonFunc::Beep(TFeedAudioEnum::tfdaError);
        return false;
    }

    // Gathers everything the rules need into one record, so DiningBillCalc can judge the checkout
    // without knowing the window.
    TDiningCheckoutState s;
    s.BillStatus = FBillStatus;
    s.Notes = cxTextNotes->text();
    s.MemberID = FMemberID;
    s.IsMutilpay = FIsMutilpay;
    s.PayLines = FPayLines;
    s.PayEdit = payEditValue();
    s.Payable = FPayableAmount;
    s.Coins = FCoinsAmount;
    s.IsStoredValueCard = IsStoredValueCard(FICCardType);
    // Asked from the service at this moment and not taken from FBalAmount, which dates from when
    // the card was read and may have been spent elsewhere since.
    if (s.IsStoredValueCard && !FMemberID.isEmpty())
        s.MemberBalance = TICCardService::GetMemberBalanceAmount(FMemberID);
    s.IsMinFee = FIsMinFee;
    s.MinFee = FMinFeeAmount;
    const std::optional<TDiningCheckoutProblem> problem = DiningBillCalc::ValidateCheckout(s);
    // The question about change is asked only if the one about vouchers was confirmed or not
    // needed. Declining either refuses the save and leaves the window as it is.
    if (!problem)
        return AskShortVouchers(FBillStatus, FIsMutilpay, FPayLines, FPayMethodKinds, this) &&
               AskLargeChange(FBillStatus, FCoinsAmount, this);

    using TWhere = TDiningCheckoutProblem::TWhere;
    // A problem that belongs to no field is shown in a message box. The others put a hint at the
    // field to correct and share the beep after the switch; NotesAndMember marks two places
    // because either can solve it.
    switch (problem->Where) {
    case TWhere::Message:
        TqmWindows::GetWindows().ShowMessage(problem->Text, this);
        return false;
    case TWhere::Notes:
        qmValidate->AddHint(cxTextNotes, problem->Text);
        break;
    case TWhere::NotesAndMember:
        qmValidate->AddHint(cxBtnICRead, problem->Text);
        qmValidate->AddHint(cxTextNotes, problem->Text);
        break;
    case TWhere::Coins:
        qmValidate->AddHint(cxTextCoins, problem->Text);
        break;
    case TWhere::PayEdit:
        qmValidate->AddHint(cxCurrencyAcutalPay, problem->Text);
        if (cxCurrencyAcutalPay->isEnabled())
            cxCurrencyAcutalPay->setFocus();
        break;
    }
    TCommonFunc::Beep(TFeedAudioEnum::tfdaError);
    return false;
}

bool TfmDiningBill::WriteEntity()
{
    // A card that pays asks for its password first, where the card dialogs
    // are part of the program; refused, nothing is written.
    if (FBillStatus == TDiningService::CheckoutStatus && !FICCardID.isEmpty()) {
        // This runs before the transaction is opened, so the bills are not locked while the guest
        // types a password. Putting on account and cancelling do not ask.
        if (!CheckCardPasswordBeforePaying(FICCardID, this))
            return false;
    }
    QString docNo;
    QString tableID;
    // Handlers are tried from the top, so the two specific types stand before TqmException, whose
    // messages get the prefix of a failed save. Each of them returns false, which keeps the window
    // open.
    try {
        if (!writeSettlement(docNo, tableID))
            return false;
    } catch (const TqmConcurrencyException& e) {
        // Another station settled or changed the bill between our version
        // check and the service's own.
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
        return false;
    } catch (const EServiceException& e) {
        // A refusal of the book's rules (a shift handed over, a card short)
        // is said in its own words: it is no system error.
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
        return false;
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(SaveErrorPrefix() + e.message(), this);
        return false;
    } catch (const std::exception& e) {
        TqmWindows::GetWindows().ShowMessage(SaveErrorPrefix() + QString::fromUtf8(e.what()), this);
        return false;
    }
    TCommonFunc::Beep(TFeedAudioEnum::tfdaYes);
    // Reached only after the transaction went through. afterCommit returns nothing, so a failing
    // printer or card reader cannot turn a settled bill into a failed save.
    afterCommit(docNo, tableID);
    return true;
}

void TfmDiningBill::fillBillRow(TqmDataSet& bill) const
{
    const bool isFree = FBillStatus == TDiningService::FreeCheckoutStatus;
    // One reading of the clock serves both date fields, so they agree to the last digit.
    const QDateTime now = TqmClock::Now();
    const TUserLogin* user = TUserLoginService::GetCurrentUserLogin();
    bill.Edit();
    bill.SetValue(QStringLiteral("ExpendAmount"), moneyValue(FTotals.Gross));
    bill.SetValue(QStringLiteral("DiscountAmount"), moneyValue(FTotals.Discount));
    // A free settlement books the whole total as allowance; otherwise it is what the cashier
    // granted.
    bill.SetValue(QStringLiteral("AllDiscountAmount"),
                  moneyValue(isFree ? FTotals.Total : FAllDiscountAmount));
    bill.SetValue(QStringLiteral("PayableAmount"), moneyValue(FPayableAmount));
    // What counts as paid is the payable, not the money handed over; the change has its own field.
    // With 86.00 due and 100.00 received the row gets 86.00, 86.00 and a change of 14.00.
    bill.SetValue(QStringLiteral("PayAmount"), moneyValue(FPayableAmount));
    bill.SetValue(QStringLiteral("CoinsAmount"), moneyValue(FCoinsAmount));
    bill.SetValue(QStringLiteral("CheckOutNotes"), cxTextNotes->text());
    bill.SetValue(QStringLiteral("StatusID"), FBillStatus);
    bill.SetValue(QStringLiteral("DiscountNotes"), FAllDiscountInfo.DiscountNote);
    bill.SetValue(QStringLiteral("CheckOutDate"), now);
    bill.SetValue(QStringLiteral("DocDate"), now);
    bill.SetValue(QStringLiteral("MemberID"), FMemberID);
    bill.SetValue(QStringLiteral("ICCardID"), FICCardID);
    bill.SetValue(QStringLiteral("IsInvoice"), cxCheckInvoice->isChecked() ? 1 : 0);
    bill.SetValue(QStringLiteral("DiscountOperatorID"), FAllDiscountInfo.DiscountOperatorID);
    // Falls back to the station's login when no user login is current, in the same way as the
    // operator shown at load.
    bill.SetValue(QStringLiteral("OperatorID"),
                  user ? user->UserLoginID : TqmAppEnv::getAppEnv()->UserLoginID);
    bill.Post();
}

void TfmDiningBill::applyShownLines(TqmDataSet& lines) const
{
    for (const TDiningBillCalcLine& shown : FLines) {
        // Rows are matched by BillLineID and not by position, so the two lists may be sorted
        // differently. A shown line without ID or stored row is passed over, and that row keeps
        // its values.
        if (shown.BillLineID.isEmpty() ||
            !lines.Locate({QStringLiteral("BillLineID")}, {shown.BillLineID}))
            continue;
        lines.Edit();
        // Only the rate and the amounts that follow from it are written. Quantities and products
        // stay as stored, so this cannot change what was ordered.
        lines.SetValue(QStringLiteral("Discount"), shown.Discount);
        lines.SetValue(QStringLiteral("DiscountPrice"), moneyValue(shown.DiscountPrice));
        lines.SetValue(QStringLiteral("Amount"), moneyValue(shown.Amount));
        lines.Post();
    }
}

bool TfmDiningBill::writeSettlement(QString& docNo, QString& tableID)
{
    TqmSession& session = *TqmSession::GetSession();
    const bool isCheckout = FBillStatus == TDiningService::CheckoutStatus;
    // The master stands first, followed by the merged bills; lines and side dishes of a merged
    // bill are fetched with this list.
    const QStringList allIDs = QStringList{FEntityID} + FSubBillIDList;
    try {
        // Leaving the lambda by an exception makes the transaction roll back, so each refusal
        // inside is thrown. docNo and tableID are filled at its very end and stay untouched if
        // something fails.
        TqmInTransaction(session, [&] {
            // The versions kept at load, read again under the bills' write
            // locks: the master's and every merged bill's.
            if (TDiningService::GetDiningBillDataVersion(FEntityID, TqmRowLock::ForUpdate) !=
                FTimeStamp)
                throw TqmConcurrencyException(VersionConflictMessage());
            // Each merged bill is checked as strictly as the master, because its lines are settled
            // too. value(i) yields an empty entry for an index that is not there and does not read
            // past the end of the list.
            for (int i = 0; i < FSubBillIDList.size(); ++i) {
                if (TDiningService::GetDiningBillDataVersion(
                        FSubBillIDList[i], TqmRowLock::ForUpdate) != FSubTimeStamps.value(i))
                    throw TqmConcurrencyException(VersionConflictMessage());
            }

            // The bill.
            TqmDataSetPtr bill = TDiningService::GetDiningBillByID(FEntityID);
            // A bill that has disappeared is told as a version conflict, since another station
            // must have changed it.
            if (!bill || bill->IsEmpty())
                throw TqmConcurrencyException(VersionConflictMessage());
            bill->First();
            fillBillRow(*bill);

            // The lines: every stored line of the bill (and of the merged
            // bills) goes, with the rates the window shows, to the bill
            // that is settled; a line ordered after the window opened
            // changed a version above and never gets here.
            TqmDataSetPtr lines = FIsMasterBill ? TDiningService::GetDiningBillSLineByIDs(allIDs)
                                                : TDiningService::GetDiningBillLineByID(FEntityID);
            applyShownLines(*lines);
            if (FIsMasterBill) {
                // The merged bills' lines move over to the master by their BillID. Rows already
                // belonging to it are skipped, so they are not marked as edited a second time.
                for (lines->First(); !lines->Eof(); lines->Next()) {
                    if (lines->AsString(QStringLiteral("BillID")) != FEntityID) {
                        lines->Edit();
                        lines->SetValue(QStringLiteral("BillID"), FEntityID);
                        lines->Post();
                    }
                }
            }

            // The side dishes of every settled bill, with the rates shown.
            TqmDataSetPtr sides = FIsMasterBill
                                      ? TDiningService::GetDiningBillSLineAssembleByIDs(allIDs)
                                      : TDiningService::GetDiningBillLineAssembleByID(FEntityID);
            for (const TDiningBillCalcLine& shown : FLines) {
                for (const TBillAssembleRow& a : shown.Assembles) {
                    // Located by its own ID; a dish that is no longer stored is passed over and
                    // not created again.
                    if (!sides->Locate({QStringLiteral("LineAssembleID")}, {a.LineAssembleID}))
                        continue;
                    sides->Edit();
                    sides->SetValue(QStringLiteral("ProductID"), a.ProductID);
                    sides->SetValue(QStringLiteral("BillID"), FEntityID);
                    sides->SetValue(QStringLiteral("BillLineID"), shown.BillLineID);
                    sides->SetValue(QStringLiteral("UnitID"), a.UnitID);
                    sides->SetValue(QStringLiteral("Quantity"), a.Quantity);
                    sides->SetValue(QStringLiteral("Price"), moneyValue(a.Price));
                    sides->SetValue(QStringLiteral("Discount"), a.Discount);
                    // Worked out from price and rate here, because the rows kept in FLines hold no
                    // discounted price for a side dish.
                    sides->SetValue(
                        QStringLiteral("DiscountPrice"),
                        moneyValue(TDiningBillLineModel::DiscountPriceOf(a.Price, a.Discount)));
                    sides->SetValue(QStringLiteral("Amount"), moneyValue(a.Amount));
                    sides->Post();
                }
            }
            // A second pass for the dishes that the loop above did not reach, for example those of
            // a line without a match in FLines. Without it they would stay with a merged bill
            // while their line moved to the master.
            for (sides->First(); !sides->Eof(); sides->Next()) {
                if (sides->AsString(QStringLiteral("BillID")) != FEntityID) {
                    sides->Edit();
                    sides->SetValue(QStringLiteral("BillID"), FEntityID);
                    sides->Post();
                }
            }

            // The pay lines of this attempt, adjusted on a copy: a settling
            // tried again starts from what the cashier chose.
            TqmDataSetPtr pays;
            // For a bill put on account or cancelled pays stays null, and the service receives no
            // pay lines.
            if (isCheckout)
                pays = CheckoutPayLineRows(FPayLines, FCoinsAmount);

            bool saved = false;
            if (FIsMasterBill) {
                // The merged bills' own rows go along, so the service can close them in the same
                // transaction as the master.
                TqmDataSetPtr subBills = TDiningService::GetDiningBillSByIDs(FSubBillIDList);
                saved = TDiningService::SaveMergeDiningBill(bill.get(), subBills.get(), lines.get(),
                                                            pays.get(), sides.get(),
                                                            FIsSignCheckoutBill);
            } else {
                saved = TDiningService::SaveDiningBill(bill.get(), lines.get(), pays.get(),
                                                       sides.get(), false, FIsSignCheckoutBill);
            }
            // The service reports some refusals by returning false. A plain return here would end
            // the lambda normally and let the transaction commit, so the answer is turned into an
            // exception that is caught just outside.
            if (!saved)
                throw TSaveRefused{};
            // Number and table are read from the row after the save, for the notice and the log
            // entry in afterCommit.
            bill->First();
            docNo = bill->AsString(QStringLiteral("DocNo"));
            tableID = bill->AsString(QStringLiteral("TableID"));
        });
    } catch (const TSaveRefused&) {
        return false;
    }
    return true;
}

void TfmDiningBill::afterCommit(const QString& docNo, const QString& tableID)
{
    // The checkout is committed: whatever fails from here on is told to the
    // cashier and the bill stays settled.
    const auto warn = [this](const auto& step) {
        // Each step runs in a guard of its own, so a failing card reader does not keep the notice,
        // the log entry or the receipt from being made.
        try {
            step();
        } catch (const TqmException& e) {
            TqmWindows::GetWindows().ShowMessage(e.message(), this);
        } catch (const std::exception& e) {
            TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
        }
    };
    const bool isCheckout = FBillStatus == TDiningService::CheckoutStatus;
    const bool isSign = FBillStatus == TDiningService::SignCheckoutStatus;

    // The same condition as in ValidateEntity, which made sure that the member's own card lies on
    // the reader. WriteBalanceToCard asks the service for the balance itself, and after the commit
    // this includes the payment just made.
    if (isCheckout && FICReaderType == QStringLiteral("R") && FICCardType == QStringLiteral("H")) {
        warn([&] { WriteBalanceToCard(FMemberID, this); });
    }

    warn([&] {
        QJsonObject notify = qmClient::CreateNotifyMessage();
        notify.insert(QStringLiteral("NotifyType"), QStringLiteral("notifyCheckBill"));
        QJsonObject value;
        value.insert(QStringLiteral("TableID"), tableID);
        // A merged settlement gets a text of its own and also carries the table type; FTableText
        // already names all merged tables.
        if (!FSubBillIDList.isEmpty()) {
            notify.insert(QStringLiteral("NotifyText"), QStringLiteral("餐台合并结账:") +
                                                            FTableText +
                                                            QStringLiteral(" 结账,单号:") + docNo);
            value.insert(QStringLiteral("TableTypeID"),
                         TDiningTableService::GetTableTypeIdByTableID(tableID));
        } else {
            notify.insert(QStringLiteral("NotifyText"), QStringLiteral("餐台:") + FTableText +
                                                            QStringLiteral(" 结账,单号:") + docNo);
        }
        notify.insert(QStringLiteral("Value"), value);
        qmClient::SendNotify(qmClient::NotifyMessageText(notify));
    });

    warn([&] {
        // Records that a receipt was ticked, not that it came out, because the printing follows
        // further down. A cancelled bill gets no such addition.
        const QString printed =
            cxCheckPrint->isChecked() ? QStringLiteral("(并打印小票)") : QString();
        QString action;
        if (FBillStatus == TDiningService::CancelStatus)
            action = QStringLiteral("取消消费");
        else if (isSign)
            action = QStringLiteral("挂账") + printed;
        else if (isCheckout)
            action = QStringLiteral("结账") + printed;
        TLogService::Log(Caption(), action,
                         QStringLiteral("单号:") + docNo + QStringLiteral(",餐台:") + FTableText, 0,
                         QString());
    });

    // A cancelled bill ends here: it has no receipt, the drawer stays shut and there is no change
    // to show.
    if (!isCheckout && !isSign)
        return;
    if (cxCheckPrint->isChecked())
        warn([&] { printReceipt(isSign); });
    warn([&] {
        const TqmMoneyBoxInfo box =
            TSettingService::GetMoneyBoxSettingInfo(TqmAppEnv::getAppEnv()->LocalPosSiteID);
        // Two settings have to agree: the station has a cash drawer, and the drawer is to open at
        // checkout. The button on the window opens it without asking for the second one.
        if (box.IsMoneyBox && box.IsCheckOpenMoneyBox)
            OpenMoneyBox();
    });
    warn([&] { showOnPole(FCoinsAmount, TqmPosDisplay::LampChange); });
}

void TfmDiningBill::printReceipt(bool isSign)
{
    // Tested before printing, so the cashier learns that no receipt will come; the bill is already
    // settled at this point.
    if (!NeedPrintProcess()) {
        TqmWindows::GetWindows().ShowMessage(NoPrintProgramMessage(), this);
        return;
    }
    PrintBillReceipt(
        FEntityID, isSign ? TqmPosPrinterType::tpostHungup : TqmPosPrinterType::tpostNormal, this);
}

void TfmDiningBill::ReleaseEntityData()
{
    TqmEntityForm::ReleaseEntityData();
    // The two lists belong together by position and are therefore emptied together.
    FSubBillIDList.clear();
    FSubTimeStamps.clear();
}

void TfmDiningBill::showEvent(QShowEvent* event)
{
    TqmEntityForm::showEvent(event);
    // For 600 ms the window takes no input, so a second tap meant for the window before does not
    // press a button here. The focus is set inside the timer because a disabled widget does not
    // accept it. With this as context the timer does nothing if the window is gone by then.
    setEnabled(false);
    QTimer::singleShot(kInputLockMs, this, [this] {
        setEnabled(true);
        if (cxCurrencyAcutalPay->isEnabled())
            cxCurrencyAcutalPay->setFocus();
    });
}

void TfmDiningBill::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmDiningBill");
}

TqmMsgPromptParam TfmDiningBill::GetClosePromptParam()
{
    TqmMsgPromptParam param;
    param.PromptType = TqmMsgPromptType::mprOnlyExit;
    param.PromptMsg = ClosePromptMessage();
    param.CloseBtnCaption = QStringLiteral("不结账，直接退出");
    return param;
}

void TfmDiningBill::DoFormClose(QCloseEvent* event)
{
    // The on-screen keyboard is a form of its own and would otherwise stay behind. The pointer is
    // emptied so that nothing reaches for the closed form.
    if (FKeyboard) {
        FKeyboard->close();
        FKeyboard = nullptr;
    }
    // The guest's screen goes back to its idle show.
    if (TqmAppEnv::getAppEnv()->IsSecondDiningInfo) {
        if (TfmSecondDisplay* screen = TfmSecondDisplay::GetForm())
            screen->ClearProduct();
    }
    TqmEntityForm::DoFormClose(event);
}

// ---- the other buttons

void TfmDiningBill::applyPermissions()
{
    // Only takes rights away and enables nothing, which is why DoLoadEntity calls it after the
    // station's settings were applied.
    const TUserLoginsPermissions& rights = TUserLoginsPermissions::GetCurrent();
    if (!rights.HasPermission(QStringLiteral("_DINING_CHK_PRE_PRN")))
        cxButtonPrePrint->setEnabled(false);
    if (!rights.HasPermission(QStringLiteral("_DINING_ITEM_DISC")))
        cxBtnItemDiscount->setEnabled(false);
}

void TfmDiningBill::cxBtnDiscountClick()
{
    TCommonFunc::Beep(TFeedAudioEnum::tfdaClick);
    TqmGuarded(this, [this] {
        TfmDiningBillDiscount dialog(this);
        // The dialog works on a copy. If it is cancelled, the allowance granted before stays in
        // force. The base is the total before the allowance, so opening it again does not deduct
        // the old one twice.
        TAllDiscountInfo info = FAllDiscountInfo;
        if (dialog.Load(FTotals.Total, info)) {
            SetAllDiscount(info);
            FDataChangeMonitor->SetChanged(true);
            TCommonFunc::Beep(TFeedAudioEnum::tfdaClick);
        }
    });
    if (cxCurrencyAcutalPay->isEnabled())
        cxCurrencyAcutalPay->setFocus();
}

void TfmDiningBill::dxBarBtnItemDiscountClick()
{
    itemDiscount(false);
}

void TfmDiningBill::dxBarBtnAllItemDiscountClick()
{
    itemDiscount(true);
}

void TfmDiningBill::itemDiscount(bool allLines)
{
    // Tested again although the button is disabled without the right, because a double click on a
    // line also leads here.
    if (!TUserLoginsPermissions::GetCurrent().HasPermission(QStringLiteral("_DINING_ITEM_DISC")))
        return;
    // The line of the focused row (a side dish stands for its line).
    QTreeWidgetItem* item = cxTableViewDiningBill->currentItem();
    while (item && item->parent())
        item = item->parent();
    // The row number equals the index in FLines, as showLines builds both in the same order.
    // Without a focused row it is -1, which is allowed only when the whole bill is discounted.
    const int row = item ? cxTableViewDiningBill->indexOfTopLevelItem(item) : -1;
    if (!allLines && (row < 0 || row >= FLines.size())) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("请在消费账单中选择一个消费菜品！"),
                                             this);
        return;
    }
    // The dialog starts with the rate of the focused line, or with 10, full price, when no line is
    // focused.
    double rate = row >= 0 && row < FLines.size() ? FLines[row].Discount : 10.0;
    TfmDiningLineDiscount dialog(this);
    if (allLines)
        dialog.setWindowTitle(QStringLiteral("全部菜品打折"));
    if (dialog.Load(allLines ? QStringLiteral("A") : QStringLiteral("O"), rate)) {
        // The discount is tried on a copy, and FLines is replaced only when the result can be
        // charged. Lines brought down to 20.00 under an allowance of 30.00 would leave -10.00: the
        // copy is dropped and the bill stays as it was.
        QList<TDiningBillCalcLine> lines = FLines;
        if (allLines)
            DiningBillCalc::SetCashierAllLinesDiscount(lines, rate, dialog.IsNoDiscount);
        else
            DiningBillCalc::SetCashierLineDiscount(lines[row], rate);
        // With the allowance already given, the discount may leave less than
        // nothing to pay: refused here, so no slip or settling ever sees it.
        if (DiningBillCalc::CalcBillAmount(lines, FAllDiscountAmount, FAmountRoundMethod).Payable <
            TqmCurrency()) {
            TqmWindows::GetWindows().ShowMessage(TDiningService::NegativePayableMessage(), this);
            return;
        }
        FLines = lines;
        showLines();
        // showLines has rebuilt the grid and lost the focused row. It is set again by number, so
        // the next discount starts from the same line.
        if (row >= 0)
            cxTableViewDiningBill->setCurrentItem(cxTableViewDiningBill->topLevelItem(row));
        FDataChangeMonitor->SetChanged(true);
    }
    CalcBillAmount();
}

void TfmDiningBill::cxBtnPayMethodClick()
{
    TqmGuarded(this, [this] {
        // The payment dialog changes this copy. FPayLines is replaced through SetPayLines only
        // after it was confirmed, so cancelling leaves the tenders as they were.
        QList<TDiningPayLine> lines = FPayLines;
        TqmCurrency received;
        if (!TfmDiningPay::OpenDiningPay(lines, FPayableAmount, FAmountRoundMethod, received,
                                         FTotals.CanDiscount, FICCardType, this, FBalAmount))
            return;
        SetPayLines(lines);
        // The pay edit is disabled by SetPayLines and cannot take the focus back.
        cxBtnPayMethod->setFocus();
        TCommonFunc::Beep(TFeedAudioEnum::tfdaClick);
    });
}

QString TfmDiningBill::CardBalanceQuestion(const TqmCurrency& onCard, const TqmCurrency& booked)
{
    // The leading :: selects the free function from DiningAmountParts. Without it the name would
    // mean this method itself, and the call would never end.
    return ::CardBalanceQuestion(onCard, booked);
}

void TfmDiningBill::cxBtnICReadClick()
{
    TqmGuarded(this, [this] {
        // Empty when the cashier cancelled, gave the card up after the question about its balance,
        // or the dialog is not there; a message needed was already shown. Otherwise the member is
        // found through the card, the reverse of what qmLookupComboBoxMemberExit does.
        const QString cardID = ReadCardChecked(this, cxBtnICRead->text());
        if (!cardID.isEmpty())
            SetMemberCard(TICCardService::GetMemberIDByICCardID(cardID), cardID);
    });
}

void TfmDiningBill::loadMembers()
{
    TqmDataSource members;
    if (TqmCommonList::LoadDataMemberList(members))
        qmLookupComboBoxMember->SetListSource(members.DataSet.get());
}

void TfmDiningBill::qmLookupComboBoxMemberExit()
{
    // Enter, leaving the box and closing its list can all lead here for one choice. SetMemberCard
    // disables the box, so the calls after a successful one stop at this line.
    if (!qmLookupComboBoxMember->isEnabled())
        return;
    const QVariant key = qmLookupComboBoxMember->EditValue();
    const QString memberID = key.isNull() ? QString() : key.toString();
    const QString typed = qmLookupComboBoxMember->LineEdit()->text().trimmed();
    // An untouched box asks nothing. Text without a chosen member goes on and ends in the message
    // about an unknown member.
    if (memberID.isEmpty() && typed.isEmpty())
        return;
    // The bill's own member, shown at load, is not taken again.
    if (!memberID.isEmpty() && memberID == FMemberID)
        return;
    TqmGuarded(this, [&] {
        TqmDataSetPtr member =
            memberID.isEmpty() ? nullptr : TMemberService::GetMemberViewByID(memberID);
        if (member && !member->IsEmpty()) {
            // From here a member chosen by name is handled like one read from a card. If the
            // member has no card, the ID is empty, and ReadMemberCard gives kind "N".
            SetMemberCard(memberID, TICCardService::GetICCardIDByMemberID(memberID));
        } else {
            cxTextMemberTip->clear();
            cxTextMemberTip->setToolTip(QString());
            // Cleared so that the bill is not settled for the member shown before while the box
            // holds a name nobody knows.
            FMemberID.clear();
            TqmWindows::GetWindows().ShowMessage(UnknownMemberMessage(), this);
            qmLookupComboBoxMember->LineEdit()->setFocus();
            qmLookupComboBoxMember->LineEdit()->selectAll();
        }
    });
    showBillOnSecondScreen();
}

void TfmDiningBill::showReserveDeposit(const QString& reserveID)
{
    FReserveID = reserveID;
    // Hidden before the look-up, so an early return or an exception does not leave the deposit of
    // another bill on the window.
    cxTextEditReserveAmt->hide();
    if (reserveID.isEmpty())
        return;
    TqmDataSetPtr reserve = TDiningService::GetDiningReserveByID(reserveID);
    if (!reserve || reserve->IsEmpty())
        return;
    const QString text =
        QStringLiteral("预付:") +
        DiningBillCalc::MoneyText(reserve->AsCurrency(QStringLiteral("DepositAmount")));
    cxTextEditReserveAmt->setText(text);
    cxTextEditReserveAmt->setToolTip(text + QStringLiteral(" 预定单号:") +
                                     reserve->AsString(QStringLiteral("DocNo")));
    cxTextEditReserveAmt->show();
}

void TfmDiningBill::cxTextEditReserveAmtClick()
{
    // FReserveID is the one kept by showReserveDeposit when the bill was loaded.
    if (!FReserveID.isEmpty())
        TqmEntityForm::LoadEntity(QStringLiteral("TfmDiningReserve"), FReserveID);
}

void TfmDiningBill::cxButtonPrePrintClick()
{
    if (cxCheckPrint->isChecked() && !NeedPrintProcess()) {
        TqmWindows::GetWindows().ShowMessage(NoPrintProgramMessage(), this);
        return;
    }
    // A slip never shows less than nothing to pay (the member's prices may
    // lower the lines under an allowance given before).
    if (FPayableAmount < TqmCurrency()) {
        TqmWindows::GetWindows().ShowMessage(TDiningService::NegativePayableMessage(), this);
        return;
    }
    TqmGuarded(this, [this] {
        // The bill as it would be settled now; nothing is saved.
        TqmDataSetPtr bill = TDiningService::GetDiningBillViewByID(FEntityID);
        if (!bill || bill->IsEmpty())
            return;
        bill->First();
        // Puts the window's amounts into the row just read, using the same method as the
        // settlement, so slip and settled bill cannot differ in how the fields are filled.
        fillBillRow(*bill);
        TqmDataSetPtr lines = FIsMasterBill ? TDiningService::GetDiningMergeBillLineViewByID(
                                                  QStringList{FEntityID} + FSubBillIDList)
                                            : TDiningService::GetDiningBillLineViewByID(FEntityID);
        // The stored lines still carry the old rates; discounts given in this window exist only in
        // FLines until the bill is settled.
        applyShownLines(*lines);
        TqmPosPrinter printer;
        printer.SetPosPrinterType(TqmPosPrinterType::tpostPreviewPrint);
        // Prints from the two data sets. PrintBillReceipt goes by the bill's ID instead, which
        // would not do here because the amounts shown are not stored yet.
        if (!printer.Print(bill.get(), lines.get())) {
            if (printer.Undelivered())
                TqmWindows::GetWindows().ShowMessage(TqmPosPrinter::NotDeliveredText(), this);
            return;
        }
        if (!printer.LogoError().isEmpty())
            TqmWindows::GetWindows().ShowMessage(printer.LogoError(), this);
        // Reached only after a successful print, so the log holds no slip that was not printed.
        TLogService::Log(Caption(), QStringLiteral("预打收银小票"),
                         QStringLiteral("单号:") + bill->AsString(QStringLiteral("DocNo")) +
                             QStringLiteral(",餐台:") + FTableText,
                         0, QString());
    });
}

void TfmDiningBill::cxBtnBillMoneyBoxClick()
{
    TqmGuarded(this, [] { OpenMoneyBox(); });
}

void TfmDiningBill::GraphicBtnKeyboardClick()
{
    // The keyboard is to start in a text field, and the notes are the field on this window meant
    // for free text.
    if (!cxTextNotes->hasFocus())
        cxTextNotes->setFocus();
    TfmKeyboard::Toggle(this, FKeyboard, QStringLiteral("结账"),
                        {cxTextNotes, cxCurrencyAcutalPay, qmLookupComboBoxMember->LineEdit()},
                        [this] {
                            // The keyboard's confirmation acts as the checkout button. The test
                            // keeps it from starting a second checkout while one is running.
                            if (cxBtnBill->isEnabled())
                                cxBtnBillClick();
                        });
}

bool TfmDiningBill::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cxCurrencyAcutalPay) {
        switch (event->type()) {
        case QEvent::FocusIn:
            // Notes whether the click that brought the focus should select the whole amount, so
            // the next digit replaces it. Later clicks find the flag cleared and place the cursor
            // as usual.
            FCurrencyAcutalPayNeedSelect = !cxCurrencyAcutalPay->hasSelectedText();
            break;
        case QEvent::MouseButtonRelease:
            if (FCurrencyAcutalPayNeedSelect) {
                FCurrencyAcutalPayNeedSelect = false;
                // Delayed because the filter runs before the edit handles the release itself; a
                // selection made right now could be undone by that.
                QTimer::singleShot(0, cxCurrencyAcutalPay, &QLineEdit::selectAll);
            }
            break;
        case QEvent::FocusOut:
            // Takes the selection away on leaving, so the next FocusIn sees none and sets the flag
            // again.
            cxCurrencyAcutalPay->deselect();
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && cxBtnBill->isEnabled()) {
                // Enter moves to the checkout button, and a second Enter there presses it, so one
                // key press too many while typing does not settle the bill. Returning true keeps
                // the edit from handling the key as well.
                cxBtnBill->setFocus();
                return true;
            }
            break;
        }
        default:
            break;
        }
    } else if (watched == cxBtnBill && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            cxBtnBill->click();
            return true;
        }
    } else if (watched == qmLookupComboBoxMember->LineEdit()) {
        if (event->type() == QEvent::FocusOut) {
            // Other reasons, such as a popup opening or the window losing activation, leave the
            // box as it is, since the cashier has not finished with it. The timer lets the focus
            // change complete before messages or dialogs can open.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Leaving the box, not a message box or its list over it.
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                reason == Qt::MouseFocusReason || reason == Qt::OtherFocusReason)
                QTimer::singleShot(0, this, [this] { qmLookupComboBoxMemberExit(); });
        }
    } else if (watched == qmLookupComboBoxMember->Popup() && event->type() == QEvent::Hide) {
        // A list that closes without a chosen value is ignored, as is one that closes while
        // DoLoadEntity fills the box. The timer lets the popup finish hiding before the member is
        // taken.
        if (!m_fillingMember && !qmLookupComboBoxMember->EditValue().isNull())
            QTimer::singleShot(0, this, [this] { qmLookupComboBoxMemberExit(); });
    } else if (watched == cxTextEditReserveAmt && event->type() == QEvent::MouseButtonRelease) {
        cxTextEditReserveAmtClick();
        return true;
    }
    return TqmEntityForm::eventFilter(watched, event);
}
