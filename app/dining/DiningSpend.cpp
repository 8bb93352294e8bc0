/*
 * Adds dishes to the open bill of a dining table and edits the lines it already has. DoLoadEntity
 * has to run first: it fills the shared line model and sets the bill, the table, the guest count
 * and the data version that later steps rely on. Returns, gifts and kitchen marks change the model
 * and refresh the totals or captions, and reach the database when WriteEntity saves the bill.
 * Moving a line to another table is different: it writes at once in its own transaction and then
 * adjusts the remembered version. Notification and printing follow a committed save and cannot
 * undo it.
 */
#include "DiningSpend.h"

#include "CommonFunc.h"
#include "DiningItemGive.h"
#include "DiningItemReturn.h"
#include "DiningProductChangeTable.h"
#include "DiningWindows.h"
#include "KeyboardForm.h"
#include "PosDevices.h"
#include "SecondDisplay.h"
#include "qmAppEnv.h"
#include "qmBackPrinter.h"
#include "qmClient.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDiningService.h"
#include "qmDiningTableService.h"
#include "qmFacePlay.h"
#include "qmFunc.h"
#include "qmLogService.h"
#include "qmLongText.h"
#include "qmPosPrinter.h"
#include "qmPrintTaskClient.h"
#include "qmProductService.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmTextLimit.h"
#include "qmUserLogin.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Reads the bytes of what() as UTF-8, so an exception text in another encoding would reach the
// cashier garbled.
QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

QString TfmDiningSpend::ConflictMessage()
{
    return QStringLiteral("多人同时修改冲突：消费单在你打开增加消费窗口后已经被其他人修改，不能保存"
                          "，请重新打开窗口后再下单！");
}

// buildWindow places the bill grid, cxBtnMore and cxBtnNote without creating them, so the base
// constructor must have made them before this body runs.
TfmDiningSpend::TfmDiningSpend()
    : TfmDiningOrderForm(QStringLiteral("删除(&S)"),
                         QStringLiteral("合并") + QLatin1Char('"') + QStringLiteral("名称,价格") +
                             QLatin1Char('"') + QStringLiteral("相同的菜品项(新点菜品)"),
                         true, QStringLiteral("直接退出，不下单"))
{
    setWindowTitle(Caption);
    FPermissionID = PermissionCode;
    FSaveTipMessage = QStringLiteral("下单成功...");
    buildWindow();
    TimerPosDisplay.start();
}

TfmDiningSpend::~TfmDiningSpend() = default;

// Creates the widgets once, without any bill data; DoLoadEntity fills them. The hold popup is
// built here too, but stays hidden until HoldClick shows it.
void TfmDiningSpend::buildWindow()
{
    resize(1024, 700);
    auto* root = new QVBoxLayout(this);

    // The bill's head.
    auto* head = new QHBoxLayout;
    // The table's and the waiter's names are cut to the width the window
    // has: a long one never pushes the window past the screen.
    dxLayoutItemCaption = new TqmElidedLabel(this);
    dxItemWaiter = new TqmElidedLabel(this);
    cxTextPersons = new QLineEdit(this);
    cxTextPersons->setReadOnly(true);
    cxTextPersons->setMaximumWidth(60);
    lblAllDiscount = new QLabel(this);
    head->addWidget(dxLayoutItemCaption, 2);
    head->addWidget(dxItemWaiter, 1);
    head->addWidget(new QLabel(QStringLiteral("人数:"), this));
    head->addWidget(cxTextPersons);
    head->addWidget(lblAllDiscount);
    head->addStretch();
    root->addLayout(head);

    auto* body = new QHBoxLayout;
    root->addLayout(body, 1);

    // Left: the lines, their buttons, the tip and the totals.
    auto* left = new QVBoxLayout;
    body->addLayout(left, 3);
    left->addWidget(cxTableViewDiningBill, 1);

    cxBtnReturn = TouchButton(QStringLiteral("退菜(&T)"), this);
    cxBtnGive = TouchButton(QStringLiteral("赠菜(&Z)"), this);
    left->addLayout(LineButtonRow({cxBtnReturn, cxBtnGive, cxBtnMore}));
    auto* kitchenButtons = new QHBoxLayout;
    cxBtnHold = TouchButton(QStringLiteral("叫起(&J)"), this);
    cxBtnCall = TouchButton(QStringLiteral("催菜(&C)"), this);
    cxBtnChangeTable = TouchButton(QStringLiteral("转台(&R)"), this);
    for (QPushButton* b : {cxBtnNote, cxBtnHold, cxBtnCall, cxBtnChangeTable})
        kitchenButtons->addWidget(b);
    kitchenButtons->addStretch();
    left->addLayout(kitchenButtons);
    // The commands can throw, for instance when MoveLineToTable gets no empty row to fill, and Qt
    // does not support an exception passing through signal delivery. That is why the clicks run
    // inside runGuarded.
    connect(cxBtnReturn, &QPushButton::clicked, this,
            [this] { runGuarded([this] { ReturnClick(); }); });
    connect(cxBtnGive, &QPushButton::clicked, this,
            [this] { runGuarded([this] { GiveClick(); }); });
    connect(cxBtnHold, &QPushButton::clicked, this,
            [this] { runGuarded([this] { HoldClick(); }); });
    connect(cxBtnCall, &QPushButton::clicked, this,
            [this] { runGuarded([this] { CallClick(); }); });
    connect(cxBtnChangeTable, &QPushButton::clicked, this,
            [this] { runGuarded([this] { ChangeTableClick(); }); });
    buildHoldPopup();

    cxTextTip = new QLineEdit(this);
    cxTextTip->setReadOnly(true);
    // The tip follows the focused dish. Taking no focus itself, it leaves the keyboard focus where
    // it was when the cashier taps it.
    cxTextTip->setFocusPolicy(Qt::NoFocus);
    left->addWidget(cxTextTip);

    auto* totals = new QHBoxLayout;
    lblExpend = new QLabel(this);
    lblDiscount = new QLabel(this);
    lblAmount = new QLabel(this);
    totals->addWidget(new QLabel(QStringLiteral("消费:"), this));
    totals->addWidget(lblExpend);
    totals->addWidget(new QLabel(QStringLiteral("折扣:"), this));
    totals->addWidget(lblDiscount);
    totals->addWidget(new QLabel(QStringLiteral("金额:"), this));
    totals->addWidget(lblAmount);
    totals->addStretch();
    left->addLayout(totals);

    auto* notes = new QHBoxLayout;
    cxTextNotes = new QLineEdit(this);
    // WriteEntity stores this text in DiningBill.BillNotes, so the box is tied to the limit of
    // that column.
    TqmLimitTextToColumn(cxTextNotes, QStringLiteral("DiningBill"), QStringLiteral("BillNotes"));
    auto* clearNotes = TouchButton(QStringLiteral("清除"), this);
    connect(clearNotes, &QPushButton::clicked, cxTextNotes, &QLineEdit::clear);
    notes->addWidget(new QLabel(QStringLiteral("下单备注:"), this));
    notes->addWidget(cxTextNotes, 1);
    notes->addWidget(clearNotes);
    left->addLayout(notes);

    auto* actions = new QHBoxLayout;
    cxCheckPrintLog = new QCheckBox(QStringLiteral("消费记录打印(&O)"), this);
    cxCheckPrint = new QCheckBox(QStringLiteral("后厨打印(&P)"), this);
    cxBtnSave = TouchButton(QStringLiteral("下单(F4)"), this);
    cxBtnSave->setToolTip(QStringLiteral("落单，通知厨房出菜"));
    cxBtnCustomerBill = TouchButton(QStringLiteral("结帐(F5)"), this);
    cxBtnExit = TouchButton(QStringLiteral("退出"), this);
    actions->addWidget(cxCheckPrintLog);
    actions->addWidget(cxCheckPrint);
    actions->addStretch();
    actions->addWidget(cxBtnSave);
    actions->addWidget(cxBtnCustomerBill);
    actions->addWidget(cxBtnExit);
    left->addLayout(actions);
    connect(cxBtnSave, &QPushButton::clicked, this,
            [this] { runGuarded([this] { SaveClick(); }); });
    connect(cxBtnCustomerBill, &QPushButton::clicked, this,
            [this] { runGuarded([this] { CustomerBillClick(); }); });
    connect(cxBtnExit, &QPushButton::clicked, this, [this] { runGuarded([this] { close(); }); });

    // Right: the dish tabs and the search.
    body->addWidget(DishPages(), 4);

    AddKey(QKeySequence(Qt::Key_F12), [this] { close(); });
    AddKey(QKeySequence(Qt::Key_F4), [this] { SaveClick(); });
    AddKey(QKeySequence(Qt::Key_F5), [this] { CustomerBillClick(); });
}

// Captions and tip both depend on the focused line, so they are refreshed together; otherwise a
// button could offer to cancel a return that belongs to another dish.
void TfmDiningSpend::FocusChanged()
{
    UpdateReturnGiftButtons();
    ShowLineTip();
}

// Needs FPersons from DoLoadEntity: at a table of 4 guests the per-guest dish starts with quantity
// 4, any other dish with 1.
double TfmDiningSpend::StartQuantity(TqmDataSet& product) const
{
    // The charge per guest comes once for every guest of the table.
    if (product.AsString(QStringLiteral("ShortCode")) == QStringLiteral("_CWF"))
        return FPersons;
    return 1;
}

// Uses the sums left by the last CalcTotals, so a change to the lines shows here only after
// CalcTotals has run again.
TqmCurrency TfmDiningSpend::PoleTotal() const
{
    return FExpendAmount - FDiscountAmount;
}

// ---- the entity window's slots

void TfmDiningSpend::InitForm()
{
    TfmDiningOrderForm::InitForm();
    // The notes box is not part of the grid, so it is registered by itself; text typed there then
    // counts as an unsaved change when the window closes.
    FDataChangeMonitor->AddMonitorItem(cxTextNotes);
}

void TfmDiningSpend::FormCreate()
{
    LoadStationOptions();
}

// The order of steps matters: the stored lines are in the model before AddFixFeeLine appends to
// them, and FEntityID and FTableID are set before that call reads them. Returns false when the
// bill does not exist.
bool TfmDiningSpend::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    FEntityID = entityID;
    // Monitoring is off while the window is filled, so that loaded lines and notes are not taken
    // for edits of the cashier. The early return below has to switch it on again itself.
    FDataChangeMonitor->SetEnableMonitor(false);
    LoadDishData();
    // The header, the lines and their side dishes are what the save writes
    // back: a window that could not read them would save its empty grid over
    // the stored lines, those the kitchen has included. Their error goes to
    // the caller, which shows it, and the window does not open.
    TqmDataSetPtr view = TDiningService::GetDiningBillViewByID(entityID);
    if (!view || view->IsEmpty()) {
        FDataChangeMonitor->SetEnableMonitor(true);
        return false;
    }
    m_model->LoadBillLines(entityID);
    CalcTotals(true);
    FTableID = view->AsString(QStringLiteral("TableID"));
    m_tableCaption = QStringLiteral("餐台:") + view->AsString(QStringLiteral("TableCode")) +
                     QLatin1Char(' ') + view->AsString(QStringLiteral("TableName"));
    dxLayoutItemCaption->setText(m_tableCaption);
    const QString waiter = view->AsString(QStringLiteral("WaiterName"));
    dxItemWaiter->setVisible(!waiter.isEmpty());
    dxItemWaiter->setText(QStringLiteral("服务:") + waiter);
    FPersons = view->AsInteger(QStringLiteral("Persons"));
    cxTextPersons->setText(QString::number(FPersons));
    // Remembers the version this window started from. WriteEntity hands it to the conflict check,
    // and MoveLineToTable replaces it after a move of its own.
    FTimeStamp = TDiningService::DataVersionBytes(view->Value(QStringLiteral("DataVersion")));
    const double allDiscount = TSettingServiceHelper::GetAllDiscount();
    // Discounts count in tenths of the price: 10 means no discount, 8.5 is shown as 8.5折 and means
    // 85 percent of the price. A negative value hides the label.
    lblAllDiscount->setVisible(allDiscount >= 0);
    if (allDiscount >= 0)
        lblAllDiscount->setText(QStringLiteral("全场折:") +
                                FormatFloat(allDiscount == 10 ? QStringLiteral("#0.0(无折扣)")
                                                              : QStringLiteral("#0.0折"),
                                            allDiscount));
    cxTextNotes->setText(view->AsString(QStringLiteral("BillNotes")));
    AddFixFeeLine();

    // The printer settings only preset the two tick boxes, so an error in reading them is shown
    // and the bill still opens.
    try {
        const QString site = TqmAppEnv::getAppEnv()->LocalPosSiteID;
        const TqmPosPrinterInfo receipt = TSettingService::GetPosPrinterSettingInfoCache(site);
        // Both the log option and the printer itself must be on. Otherwise the box is unticked and
        // disabled, and PrintAfterSave, which looks at the tick alone, skips the record.
        const bool printLog = receipt.IsPrintPosLog && receipt.IsPrinter;
        cxCheckPrintLog->setChecked(printLog);
        cxCheckPrintLog->setEnabled(printLog);
        // One of the two printers is enough, because the kitchen step of PrintAfterSave produces
        // kitchen and transfer tickets together.
        const bool kitchen = TSettingService::GetBackPrinterSettingInfoCache(site).IsPrinter ||
                             TSettingService::GetTransPrinterSettingInfo(site).IsPrinter;
        cxCheckPrint->setChecked(kitchen);
        cxCheckPrint->setEnabled(kitchen);
    } catch (const std::exception& e) {
        showMessage(errorText(e));
    }
    ShowPole(TqmCurrency(), QStringLiteral("#,0.00"), 48);

    cxBtnGive->setEnabled(hasPermission(QStringLiteral("_DINING_BILL_GIVE")));
    cxBtnReturn->setEnabled(hasPermission(QStringLiteral("_DINING_BILL_RETURN")));
    if (m_model->LineCount() > 0)
        FocusLine(0);
    return TqmEntityForm::DoLoadEntity(entityID, params);
}

// ---- loading

void TfmDiningSpend::AddFixFeeLine()
{
    // Puts the fixed fee of the table into the grid as a new line, provided the table has a fee,
    // the stored bill does not carry it yet and the fee product exists. Only the model changes:
    // the fee is stored with the next save, and leaving without saving leaves the bill without it.
    // An error is shown and the window opens without the line.
    try {
        const TqmCurrency fee = TDiningTableService::GetDiningTableFixFee(FTableID);
        if (fee.IsZero())
            return;
        // The search goes to the stored bill by short code. Once a save has written the fee,
        // opening the window again finds it there and does not charge it twice.
        TqmDataSetPtr have = TDiningService::GetDiningBillLineByShortCode(
            FEntityID, TDiningService::FixFeeShortCode);
        if (have && !have->IsEmpty())
            return;
        TqmDataSetPtr product =
            TProductService::GetProductByShortCode(TDiningService::FixFeeShortCode);
        if (!product || product->IsEmpty())
            return;
        TBillLine line;
        line.ProductID = product->AsString(QStringLiteral("ProductID"));
        line.UnitID = product->AsString(QStringLiteral("DefaultUnitID"));
        line.UnitName = TProductService::GetUnitName(line.UnitID);
        // A unit factor of 0 or below is raised to 1, so the line never carries a zero or negative
        // factor.
        line.UnitFactor = qMax(1, TProductService::GetUnitFactor(line.UnitID));
        line.ProductNameOrig = product->AsString(QStringLiteral("Name"));
        // The fee of the table replaces the price of the product. With quantity 1 and discount 10,
        // which is no discount, the three sums are equal: a fee of 20.00 gives price, discount
        // price and amount 20.00.
        line.Price = fee;
        line.DiscountPrice = fee;
        line.Amount = fee;
        line.Discount = 10;
        line.Quantity = 1;
        line.OrderedAt = TqmClock::Now();
        line.StatusID = TDiningService::LineServeNow;
        line.IsCurrentPrice = product->AsBoolean(QStringLiteral("IsCurrentPrice"));
        m_model->AppendLine(line);
        // The pole display is left out here because DoLoadEntity sets it itself once the window is
        // filled.
        CalcTotals(false);
    } catch (const std::exception& e) {
        showMessage(errorText(e));
    }
}

// Must run after each change to the lines, since the save, the pole and the second display read
// the two sums kept here. The discount is the difference between full and net amount: dishes of
// 100.00 with a net amount of 88.00 give a discount of 12.00.
void TfmDiningSpend::CalcTotals(bool poleDisplay)
{
    FExpendAmount = m_model->ExpendAmount();
    FDiscountAmount = FExpendAmount - m_model->Amount();
    const QString format = QStringLiteral("#,##0.00");
    lblExpend->setText(_CRY + FormatFloat(format, FExpendAmount.ToDouble()));
    lblDiscount->setText(_CRY + FormatFloat(format, FDiscountAmount.ToDouble()));
    const QString amount = _CRY + FormatFloat(format, (FExpendAmount - FDiscountAmount).ToDouble());
    // The old label text serves as the memory of the last amount shown, so it must be compared
    // before setText overwrites it. The second display is then refreshed only when the visible
    // amount differs.
    const bool amountChanged = lblAmount->text() != amount;
    lblAmount->setText(amount);
    if (poleDisplay)
        ShowPole(FExpendAmount - FDiscountAmount, QStringLiteral("#,0.00"), 50);
    if (amountChanged)
        ShowSecondDisplay(FocusedLine());
}

void TfmDiningSpend::ShowSecondDisplay(int line)
{
    // A null product means there is nothing to show, and the second display is left as it is.
    // Otherwise the bill total and the table are added before the object is handed over, after
    // which it must not be used here.
    auto product = SecondDisplayProduct(line);
    if (!product)
        return;
    product->TotalAmount = FExpendAmount - FDiscountAmount;
    product->TableName = m_tableCaption;
    ShowOnSecondDisplay(std::move(product));
}

// ---- the lines

// ---- returns, gifts, notes and kitchen marks

void TfmDiningSpend::UpdateReturnGiftButtons()
{
    // The captions announce what the next press will do, so these tests must stay the same as
    // those in ReturnClick and GiveClick. Without a focused line both buttons show their plain
    // return and gift captions.
    const int row = FocusedLine();
    const bool returned = row >= 0 && m_model->Line(row).ReturnQty > 0;
    const bool given = row >= 0 && m_model->Line(row).GiveQty > 0;
    cxBtnReturn->setText(returned ? QStringLiteral("不退(&T)") : QStringLiteral("退菜(&T)"));
    cxBtnGive->setText(given ? QStringLiteral("不赠(&Z)") : QStringLiteral("赠菜(&Z)"));
}

void TfmDiningSpend::ShowLineTip()
{
    const int row = FocusedLine();
    if (row >= 0)
        cxTextTip->setText(TDiningBillLineModel::LineTip(m_model->Line(row)));
}

// Shared end of ReturnClick and GiveClick: a changed return or gift quantity affects the captions,
// the tip and possibly the totals, so none of the three may be left out.
void TfmDiningSpend::afterLineStateChange()
{
    UpdateReturnGiftButtons();
    ShowLineTip();
    CalcTotals(true);
}

// Works as a switch: a line that already has a returned quantity gets its return cancelled, any
// other line opens the dialog for quantity and reason. The change stays in the model until the
// bill is saved.
void TfmDiningSpend::ReturnClick()
{
    EnsureFocusedLine();
    const int row = FocusedLine();
    if (row < 0)
        return;
    const TBillLine& line = m_model->Line(row);
    if (line.ReturnQty > 0) {
        m_model->CancelReturn(row);
    } else {
        double qty = 0;
        QString reason;
        // The quantity of the line goes to the dialog along with its caption. A false result
        // leaves before the model is touched.
        if (!TfmDiningItemReturn::LoadItemReturn(line.Caption, qty, reason, line.Quantity))
            return;
        m_model->ReturnLine(row, qty, reason);
    }
    afterLineStateChange();
}

// The same switch as in ReturnClick, but on GiveQty and without asking for a reason.
void TfmDiningSpend::GiveClick()
{
    EnsureFocusedLine();
    const int row = FocusedLine();
    if (row < 0)
        return;
    const TBillLine& line = m_model->Line(row);
    if (line.GiveQty > 0) {
        m_model->CancelGift(row);
    } else {
        double qty = 0;
        if (!TfmDiningItemGive::LoadItemGive(line.Caption, qty, line.Quantity))
            return;
        m_model->GiftLine(row, qty);
    }
    afterLineStateChange();
}

// One popup serves the whole grid. It is built once, and HoldClick fits it to the focused line
// each time before showing it.
void TfmDiningSpend::buildHoldPopup()
{
    // A Qt::Popup window closes by itself when the user clicks outside it, so it needs no cancel
    // button.
    m_holdPopup = new QFrame(this, Qt::Popup);
    m_holdPopup->setFrameShape(QFrame::StyledPanel);
    auto* body = new QVBoxLayout(m_holdPopup);
    lblHoldDish = new QLabel(m_holdPopup);
    body->addWidget(lblHoldDish);
    auto* marks = new QHBoxLayout;
    const QList<std::pair<QString, QString>> codes = {
        {QStringLiteral("即起"), TDiningService::LineServeNow},
        {QStringLiteral("叫起"), TDiningService::LineHold},
        {QStringLiteral("加急"), TDiningService::LineRush}};
    for (const auto& [caption, code] : codes) {
        auto* b = TouchButton(caption, m_holdPopup);
        b->setCheckable(true);
        b->setMinimumWidth(80);
        // The status code travels with the button, so HoldClick and HoldMarkButton can match on it
        // without depending on the caption or the position.
        b->setProperty("StatusID", code);
        marks->addWidget(b);
        m_holdMarks.append(b);
        // The code is captured by value because the list it comes from ends with this function,
        // while the button lives on. The inner lambda may capture by reference, as it is meant to
        // run within the click.
        connect(b, &QPushButton::clicked, this, [this, code] {
            runGuarded([&] {
                // The row is looked up at the click and not when the popup is built, since the
                // same buttons serve whichever line is focused.
                const int row = FocusedLine();
                if (row >= 0)
                    m_model->SetLineStatus(row, code);
                m_holdPopup->close();
            });
        });
    }
    body->addLayout(marks);
    cxBtnHoldAll = TouchButton(QStringLiteral("整单叫起"), m_holdPopup);
    connect(cxBtnHoldAll, &QPushButton::clicked, this, [this] {
        runGuarded([this] {
            // Needs no focused line, which is why HoldClick leaves this button enabled when it
            // disables the marks.
            m_model->HoldWholeBill();
            m_holdPopup->close();
        });
    });
    body->addWidget(cxBtnHoldAll);
}

// Returns null when no mark carries the status, so a caller must test the result.
QPushButton* TfmDiningSpend::HoldMarkButton(const QString& statusID) const
{
    for (QPushButton* b : m_holdMarks)
        if (b->property("StatusID").toString() == statusID)
            return b;
    return nullptr;
}

// Without a focused line the marks are disabled and the dish caption is hidden, but the whole bill
// can still be put on hold.
void TfmDiningSpend::HoldClick()
{
    EnsureFocusedLine();
    const int row = FocusedLine();
    lblHoldDish->setVisible(row >= 0);
    if (row >= 0)
        lblHoldDish->setText(QStringLiteral(" 菜品:") + m_model->Line(row).Caption);
    for (QPushButton* b : m_holdMarks) {
        b->setEnabled(row >= 0);
        // A checkable button flips its own state when clicked, so the marks are set again from the
        // stored status at each opening. The row test has to come first, because Line must not be
        // asked for row -1.
        b->setChecked(row >= 0 &&
                      b->property("StatusID").toString() == m_model->Line(row).StatusID);
    }
    m_holdPopup->adjustSize();
    // Screen coordinates grow downwards, so -178 places the top of the popup 178 pixels above the
    // top of the button: a button at 600 gives a popup at 422.
    m_holdPopup->move(cxBtnHold->mapToGlobal(QPoint(0, -178)));
    m_holdPopup->show();
}

void TfmDiningSpend::CallClick()
{
    EnsureFocusedLine();
    const int row = FocusedLine();
    if (row < 0)
        return;
    const TBillLine& line = m_model->Line(row);
    // A new line has not been sent to the kitchen, so there is nothing to chase. The reminder
    // below also works with the ID of a stored line.
    if (line.IsNew()) {
        ShowTipMessage(QStringLiteral("此菜品不能催菜，还未下单到后厨！"));
        return;
    }
    const QString quoted = QLatin1Char('"') + line.Caption + QLatin1Char('"');
    TqmBackPrinter printer;
    // The reminder is identified by bill and line ID. A false result is reported to the cashier as
    // a dish without a kitchen printer.
    if (printer.PrintCall(FEntityID, line.BillLineID))
        ShowTipMessage(quoted + QStringLiteral(" 已向后厨催菜！"));
    else
        ShowTipMessage(QStringLiteral("催菜失败，菜品") + quoted +
                       QStringLiteral(" 没有对应的后厨打印机！"));
}

// ---- moving a line to another table

void TfmDiningSpend::ChangeTableClick()
{
    // Only picks the target; MoveLineToTable checks it and does the move. An empty table ID means
    // that no table was chosen and nothing changes.
    EnsureFocusedLine();
    const int row = FocusedLine();
    if (row < 0) {
        showMessage(QStringLiteral("本功能是单个菜品状态，请选择转台菜品!") + QLatin1Char('\r') +
                    QStringLiteral("如要整单转台请到主界面选择餐台转台！"));
        return;
    }
    const TBillLine& line = m_model->Line(row);
    const QString tableID = TfmDiningProdcutChangeTable::LoadChangeTable(
        FTableID, line.ProductID, line.BillLineID, line.Caption, m_tableCaption, line.Quantity,
        line.Amount.ToDouble(), this);
    if (!tableID.isEmpty())
        MoveLineToTable(row, tableID);
}

// Moves one line into the bill of another table, in the database first and in the grid afterwards.
// Returns false, with the grid unchanged, when the target is not a table in use or the service
// refuses the move, and throws when an empty row cannot be obtained.
bool TfmDiningSpend::MoveLineToTable(int row, const QString& tableID)
{
    TqmDataSetPtr table = TDiningTableService::GetDiningTableByID(tableID);
    // The status is read again here even though the dialog offered the table, because the bill ID
    // taken from this row next is where the dish will go.
    if (!table || table->IsEmpty() ||
        table->AsString(QStringLiteral("DiningStatus")) != QStringLiteral("DINING")) {
        showMessage(QStringLiteral("餐台ID:") + tableID + QStringLiteral("不是可转换的目标餐台!"));
        return false;
    }
    const QString targetBill = table->AsString(QStringLiteral("DiningBillID"));
    const TBillLine& line = m_model->Line(row);
    // The line travels as one row of an otherwise empty dataset. It is filled completely from the
    // grid, so the return, gift and printed quantities move along with the dish.
    TqmDataSetPtr lineDs = TCommonService::GetEmptyEntity(QStringLiteral("DiningBillLine"));
    if (!lineDs)
        throw TqmException(QStringLiteral("消费单的菜品读取失败"));
    lineDs->Append();
    lineDs->SetValue(QStringLiteral("StatusID"), line.StatusID);
    lineDs->SetValue(QStringLiteral("ProductID"), line.ProductID);
    lineDs->SetValue(QStringLiteral("UnitID"), line.UnitID);
    lineDs->SetValue(QStringLiteral("BillLineID"), line.BillLineID);
    lineDs->SetValue(QStringLiteral("DiningTime"), line.OrderedAt);
    // TqmCurrency is a type of its own that QVariant does not take directly, unlike the strings
    // and doubles around it, so the amounts are wrapped with fromValue.
    lineDs->SetValue(QStringLiteral("Price"), QVariant::fromValue(line.Price));
    lineDs->SetValue(QStringLiteral("Discount"), line.Discount);
    lineDs->SetValue(QStringLiteral("DiscountPrice"), QVariant::fromValue(line.DiscountPrice));
    lineDs->SetValue(QStringLiteral("Quantity"), line.Quantity);
    lineDs->SetValue(QStringLiteral("Amount"), QVariant::fromValue(line.Amount));
    lineDs->SetValue(QStringLiteral("DiningNotes"), line.Notes);
    lineDs->SetValue(QStringLiteral("ReturnNotes"), line.ReturnMemo);
    lineDs->SetValue(QStringLiteral("ReturnQty"), line.ReturnQty);
    lineDs->SetValue(QStringLiteral("GiveQty"), line.GiveQty);
    lineDs->SetValue(QStringLiteral("BackPrintQty"), line.BackPrintQty);
    // Bill and table name the target from here on, while BillLineID above is still the ID the line
    // had in this bill.
    lineDs->SetValue(QStringLiteral("BillID"), targetBill);
    lineDs->SetValue(QStringLiteral("DiningTableID"), tableID);
    lineDs->SetValue(QStringLiteral("IsPackage"), line.IsPackage);
    lineDs->Post();
    TqmDataSetPtr sideDs;
    // Without a package sideDs stays null, and the service is then given a null pointer for the
    // side dishes.
    if (line.IsPackage) {
        TqmSession& session = *TqmSession::GetSession();
        sideDs = TCommonService::GetEmptyEntity(QStringLiteral("DiningBillLineAssemble"));
        if (!sideDs)
            throw TqmException(QStringLiteral("消费单的配菜读取失败"));
        for (const TBillAssembleRow& a : line.Assembles) {
            sideDs->Append();
            // Side dishes get new IDs instead of keeping their own, marked with a trailing T: a
            // next ID of 1057 becomes 1057T.
            sideDs->SetValue(QStringLiteral("LineAssembleID"),
                             session.GetEntityNextID(QStringLiteral("DiningBillLineAssemble")) +
                                 QLatin1Char('T'));
            sideDs->SetValue(QStringLiteral("ProductID"), a.ProductID);
            sideDs->SetValue(QStringLiteral("BillID"), targetBill);
            sideDs->SetValue(QStringLiteral("UnitID"), a.UnitID);
            sideDs->SetValue(QStringLiteral("Quantity"), a.Quantity);
            sideDs->SetValue(QStringLiteral("GiveQty"), a.GiveQty);
            sideDs->SetValue(QStringLiteral("Price"), QVariant::fromValue(a.Price));
            sideDs->SetValue(QStringLiteral("Discount"), a.Discount);
            // The discount price is worked out from price and discount with the helper of the line
            // model, while the amount is copied as it stands in the grid.
            sideDs->SetValue(
                QStringLiteral("DiscountPrice"),
                QVariant::fromValue(TDiningBillLineModel::DiscountPriceOf(a.Price, a.Discount)));
            sideDs->SetValue(QStringLiteral("Amount"), QVariant::fromValue(a.Amount));
            sideDs->Post();
        }
    }
    // The move writes this bill too (its totals, so its version). The window
    // goes on with the version written by its own move, unless the bill had
    // already changed under it: then its save is still refused.
    TqmSession& session = *TqmSession::GetSession();
    // Stays empty unless the bill still had the version this window knows. After the transaction,
    // emptiness is therefore the sign to keep the old version.
    QByteArray moved;
    const bool done = TqmInTransaction(session, [&] {
        // The row lock keeps other stations from changing the bill between this read and the move.
        // Without it, their change could be mistaken for part of this move.
        const QByteArray before =
            TDiningService::GetDiningBillDataVersion(FEntityID, TqmRowLock::ForUpdate);
        if (!TDiningService::DiningProdcutChangeTable(targetBill, lineDs.get(), sideDs.get()))
            return false;
        // With version 7 remembered and 7 stored, the version after the move, say 8, is taken over
        // and the next save passes. With 8 already stored before the move, the window keeps 7 and
        // its save is refused.
        if (CompareByteArrays(before, FTimeStamp))
            moved = TDiningService::GetDiningBillDataVersion(FEntityID, TqmRowLock::None);
        return true;
    });
    if (!done)
        return false;
    // Assigned only after the transaction is over, so that a failed move cannot leave the window
    // holding a version that was never committed.
    if (!moved.isEmpty())
        FTimeStamp = moved;
    // The dish belongs to the other table's bill now; this bill loses it at
    // its next save as well, since the book no longer holds the line. The
    // book already holds the move, so the grid without the line is no edit
    // of the cashier's: closing asks about unsaved changes only when there
    // were some before.
    const bool changedBefore = FDataChangeMonitor->Changed();
    // The row is gone from here on and later rows move up by one, so neither line nor row may be
    // used to reach the dish afterwards.
    m_model->RemoveLine(row);
    CalcTotals(true);
    FDataChangeMonitor->SetChanged(changedBefore);
    return true;
}

// ---- keys

void TfmDiningSpend::showEvent(QShowEvent* event)
{
    TfmDiningOrderForm::showEvent(event);
    // Passing -1 names no line, so opening the window does not present a particular dish as just
    // chosen.
    ShowSecondDisplay(-1);
}

// ---- placing the order

bool TfmDiningSpend::ValidateEntity()
{
    // A false result is meant to stop the save before WriteEntity touches the bill.
    return CheckSoldOutLimits();
}

// Writes header, lines and side dishes in a single transaction. If that fails, the error is shown
// and false is returned, which leaves the window open with the grid intact. After the commit the
// result is true, even when the notification or the printing reports a problem.
bool TfmDiningSpend::WriteEntity()
{
    TqmSession& session = *TqmSession::GetSession();
    // Taken once, so that the header and the lines written by this save share the same time.
    const QDateTime now = TqmClock::Now();
    const QString operatorID = TUserLoginService::GetCurrentUserLoginID();
    const auto nextID = [&session](const QString& entity) {
        return session.GetEntityNextID(entity);
    };

    // The three datasets are read fresh and filled from the grid before the
    // transaction, so the lock on the bill is held only for the writes.
    TqmDataSetPtr bill = TDiningService::GetDiningBillByID(FEntityID);
    if (bill && !bill->IsEmpty()) {
        bill->First();
        bill->Edit();
        // The three sums come from the last CalcTotals and fit together: 100.00 consumed less
        // 12.00 discount gives 88.00 payable.
        bill->SetValue(QStringLiteral("ExpendAmount"), QVariant::fromValue(FExpendAmount));
        bill->SetValue(QStringLiteral("DiscountAmount"), QVariant::fromValue(FDiscountAmount));
        bill->SetValue(QStringLiteral("PayableAmount"),
                       QVariant::fromValue(FExpendAmount - FDiscountAmount));
        bill->SetValue(QStringLiteral("CheckOutDate"), now);
        bill->SetValue(QStringLiteral("DocDate"), now);
        bill->SetValue(QStringLiteral("BillNotes"), cxTextNotes->text());
        bill->Post();
    }
    TqmDataSetPtr lines = TDiningService::GetDiningBillLineByID(FEntityID);
    m_model->WriteLines(*lines, FEntityID, FTableID, operatorID, now, nextID);
    TqmDataSetPtr sides = TDiningService::GetDiningBillLineAssembleByID(FEntityID);
    m_model->WriteAssembles(*sides, FEntityID, nextID);

    try {
        const bool saved = TqmInTransaction(session, [&] {
            // Has to be the first step inside the transaction: it throws with the conflict message
            // when the stored version is no longer FTimeStamp, before anything is written. Checked
            // earlier, it would let another station save in between.
            TDiningService::CheckDiningBillDataVersion(FEntityID, FTimeStamp, ConflictMessage());
            // The service reports failure by returning false. Throwing makes the transaction end
            // with an exception, and the catch below tells the cashier.
            if (!TDiningService::SaveDiningAddBill(bill.get(), lines.get(), sides.get()))
                throw TqmException(QStringLiteral("下单失败！"));
            return true;
        });
        if (!saved)
            return false;
    } catch (const std::exception& e) {
        showMessage(errorText(e));
        return false;
    }
    TCommonFunc::Beep(TFeedAudioEnum::tfdaYes);

    // The order is in the book: whatever fails from here on is told, and the
    // save still counts, so the cashier never places it twice.
    QString docNo;
    try {
        docNo = bill && !bill->IsEmpty() ? bill->AsString(QStringLiteral("DocNo")) : QString();
        QJsonObject notify = qmClient::CreateNotifyMessage();
        notify.insert(QStringLiteral("NotifyType"), QStringLiteral("notifyAddBill"));
        notify.insert(QStringLiteral("NotifyText"),
                      m_tableCaption + QStringLiteral(" 下单,单号:") + docNo);
        // The table comes from the bill just read, and the window's own FTableID takes its place
        // when that dataset is empty.
        notify.insert(
            QStringLiteral("Value"),
            QJsonObject{{QStringLiteral("TableID"), bill && !bill->IsEmpty()
                                                        ? bill->AsString(QStringLiteral("TableID"))
                                                        : FTableID}});
        qmClient::SendNotify(qmClient::NotifyMessageText(notify));
        TLogService::Log(Caption,
                         QStringLiteral("下单") + (cxCheckPrint->isChecked()
                                                       ? QStringLiteral("(并打印后厨单)")
                                                       : QString()),
                         m_tableCaption + QStringLiteral(",单号:") + docNo);
    } catch (const std::exception& e) {
        showMessage(errorText(e));
    }
    // The printers are given the bill ID and not the grid, so the lines must be committed before
    // this call.
    PrintAfterSave(docNo);
    ShowPole(FExpendAmount - FDiscountAmount, QStringLiteral("#,0.00"), 50);
    return true;
}

// Reports through m_lastPrintProblem instead of a return value, because a print problem must not
// turn a stored order into a failed one.
void TfmDiningSpend::PrintAfterSave(const QString&)
{
    m_lastPrintProblem.clear();
    if (!cxCheckPrintLog->isChecked() && !cxCheckPrint->isChecked())
        return;
    try {
        if (!NeedPrintProcess()) {
            m_lastPrintProblem = NoPrintProgramMessage();
            showMessage(m_lastPrintProblem);
            return;
        }
        if (cxCheckPrintLog->isChecked()) {
            // The consumption record lists what the kitchen has not had yet,
            // so it prints before the kitchen tickets mark the lines sent.
            TqmPosPrinter record;
            record.SetPosPrinterType(TqmPosPrinterType::tpostDiningLog);
            // A false result alone is not reported; it counts as a problem only when the record
            // was also left undelivered.
            if (!record.Print(FEntityID) && record.Undelivered())
                m_lastPrintProblem = TqmPosPrinter::NotDeliveredText();
        }
        if (cxCheckPrint->isChecked()) {
            // Kitchen and transfer tickets from one claim of the unsent
            // quantities; what the print program did not take stays unsent.
            const QString kitchenProblem = TqmBackPrinter::PrintNewDishTickets(FEntityID);
            // The first problem is kept: if the consumption record failed already, a kitchen
            // problem does not overwrite its message.
            if (m_lastPrintProblem.isEmpty())
                m_lastPrintProblem = kitchenProblem;
        } else {
            // The cashier chose not to send tickets: the dishes count as
            // sent all the same, so a later print does not send them again.
            TDiningService::SaveDiningBackPrintQty(FEntityID);
        }
    } catch (const std::exception& e) {
        m_lastPrintProblem = errorText(e);
    }
    // Placed after the catch, so that an exception and a problem returned by a printer reach the
    // cashier through the same single message.
    if (!m_lastPrintProblem.isEmpty())
        showMessage(m_lastPrintProblem);
}

void TfmDiningSpend::SaveClick()
{
    // A key pressed while a message of the save is up must not save twice.
    if (m_saving)
        return;
    // The flag falls back on every way out, an exception included. A plain assignment would leave
    // F4 and F5 dead after a throw.
    const QScopedValueRollback<bool> saving(m_saving, true);
    // Disabling the button does not stop the F4 key, which calls this method directly, so the flag
    // above is needed as well. After a successful save the window closes and the button stays
    // disabled.
    cxBtnSave->setEnabled(false);
    if (SaveEntity())
        close();
    else
        cxBtnSave->setEnabled(true);
}

// Saves the bill first and then asks the home screen to check it out. It shares m_saving with
// SaveClick, so F4 and F5 cannot start a save inside each other.
void TfmDiningSpend::CustomerBillClick()
{
    if (m_saving)
        return;
    const QScopedValueRollback<bool> saving(m_saving, true);
    cxBtnCustomerBill->setEnabled(false);
    if (!SaveEntity()) {
        cxBtnCustomerBill->setEnabled(true);
        return;
    }
    // Copied before close(), so the message does not depend on what closing does to the window's
    // own fields.
    const QString billID = FEntityID;
    // The window object is still used below as sender, so close() must not destroy it on the spot.
    // Qt defers the deletion even with WA_DeleteOnClose set.
    close();
    TqmDataMessage command(this, QString(), billID);
    // The checkout itself belongs to the receiver; this window passes on only the command name and
    // the bill ID.
    command.OperatorType = QStringLiteral("DINING_BILL_CHECKOUT");
    TqmWindows::GetWindows().SendCommandMessage(QString::fromLatin1(DiningHomeWindowName), command,
                                                this);
}
