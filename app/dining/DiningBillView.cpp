/*
 * Shows one dining bill on four tabs: the bill, its dishes, its payments and its reprints.
 * DoLoadEntity takes the mode from the TYPE parameter, reads the bill, keeps its lines, tenders,
 * payable amount, status and version in the form, and then calls the show methods, which draw from
 * that state. In return mode returnFocusedLine changes FLines in memory and redraws the row and
 * totals; nothing is stored until WriteEntity passes the lines on with the version read at load.
 * Reprints, checkout and the reservation open in forms of their own, by the loaded IDs.
 */
#include "DiningBillView.h"

#include "DiningBillCalc.h"
#include "DiningBillLineModel.h"
#include "DiningItemCheckReturn.h"
#include "DiningWindowParts.h"
#include "qmAppEnv.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDiningService.h"
#include "qmFlowLayout.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmLogService.h"
#include "qmLongText.h"
#include "qmSettingService.h"
#include "qmUserLogin.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Callers pass these texts as the TYPE parameter, so both sides must spell them alike. A missing
// or different value is no error: the view then opens read-only, with the step buttons shown.
const QString kTypeCheckReturn = QStringLiteral("CHECK_RETURN");
const QString kTypeRePrint = QStringLiteral("REPRINT");

QString money(const TqmCurrency& value)
{
    return DiningBillCalc::MoneyText(value);
}

QString qtyText(double value)
{
    return TDiningBillLineModel::QtyText(value);
}

// A date that is not valid becomes an empty text, so the field or cell stays blank.
QString dateTimeText(const QDateTime& value)
{
    return value.isValid() ? value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// The name becomes the object name, by which a widget can be found with findChild. It is read as
// Latin-1, so keep it plain ASCII; the captions decide how many columns the grid has.
QTreeWidget* grid(QWidget* parent, const char* name, const QStringList& captions)
{
    QTreeWidget* tree = RowGrid(captions, parent);
    tree->setObjectName(QString::fromLatin1(name));
    return tree;
}

QPushButton* button(QWidget* parent, const QString& caption, const char* name)
{
    QPushButton* b = TouchButton(caption, QString(), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumWidth(88);
    return b;
}

} // namespace

// Decides which reprints a bill offers, from its entry type, its status and the user's two rights.
// The branches only switch on what applies, so a pair they don't name, such as a short order still
// in BillStatus, keeps the defaults of the struct. It touches no widget and no database, so the
// rule can be called for a bill that is not open in the view.
TDiningReprintOffer DiningReprintOffer(const QString& entryTypeID, const QString& statusID,
                                       bool hasPos, bool hasBack)
{
    TDiningReprintOffer offer;
    if (entryTypeID == TDiningService::DiningBillEntry) {
        // For a dining bill the two reprints exclude each other. With both rights held, BillStatus
        // gives Kitchen only, while CheckoutStatus and SignCheckoutStatus give Receipt only;
        // without the matching right the bill offers nothing.
        if (statusID == TDiningService::BillStatus)
            offer.Kitchen = hasBack;
        else if (statusID == TDiningService::CheckoutStatus ||
                 statusID == TDiningService::SignCheckoutStatus)
            offer.Receipt = hasPos;
    } else if (entryTypeID == TDiningService::ShortOrderEntry) {
        if (statusID == TDiningService::CheckoutStatus) {
            offer.Receipt = hasPos;
        } else if (statusID == TDiningService::SignCheckoutStatus) {
            // A delivery put on account has its kitchen ticket and its
            // receipt still to come: both go with the kitchen right.
            offer.Receipt = hasBack;
            offer.Kitchen = hasBack;
        }
    }
    return offer;
}

// Builds the pages and wires the buttons; the values stay empty until DoLoadEntity fills them. The
// mode is not known here yet either, so the widgets of all modes are created and DoLoadEntity
// shows or hides them.
TfmDiningBillView::TfmDiningBillView(QWidget* parent)
    : TqmEntityForm(parent)
{
    setObjectName(QStringLiteral("TfmDiningBillView"));
    setWindowTitle(Caption());
    FPermissionID = QStringLiteral("_DINING_BILL");

    // DoLoadEntity selects pages by number: 1 for the dishes in return mode, 3 for the reprints. A
    // page inserted ahead of these, or a changed order, needs those numbers changed too.
    cxPageControl = new QTabWidget(this);
    cxPageControl->setObjectName(QStringLiteral("cxPageControl"));

    // ---- 0: the bill and its amounts
    auto* info = new QWidget(cxPageControl);
    auto* infoGrid = new QGridLayout(info);
    for (const char* caption :
         {"消费单号:",   "状态:",        "类型:",         "消费时间:",     "收银台:",
          "班次号:",     "部门:",        "餐台:",         "就餐人数:",     "货品仓库:",
          "营业时段:",   "服务人员:",    "账单打印次数:", "会员:",         "是否开发票：",
          "整单优惠人:", "下单备注:",    "消费备注:",     "整单折扣备注:", "收银员:",
          "结账时间:",   "消费总金额：", "菜品折扣额:",   "消费合计(折):", "整单优惠:",
          "应收金额:",   "实收金额:",    "找零:",         "退单金额:",     "退单合计："})
        addField(info, infoGrid, QString::fromUtf8(caption));
    // Created without a caption: DoLoadEntity writes the reservation's number on it, or "[无]" when
    // there is none to show.
    cxBtnReserve = button(info, QString(), "cxBtnReserve");
    cxBtnReserve->setFlat(true);
    // The row is taken before anything is put on it. The 30 captions above fill rows 0 to 14 in
    // pairs, so the reservation gets row 15. An addField call after this point would have index 30
    // and land on row 15 as well, so new captions belong in the list above.
    const int reserveRow = infoGrid->rowCount();
    infoGrid->addWidget(new QLabel(QStringLiteral("预订单:"), info), reserveRow, 0);
    infoGrid->addWidget(cxBtnReserve, reserveRow, 1, Qt::AlignLeft);
    infoGrid->setRowStretch(infoGrid->rowCount(), 1);
    infoGrid->setColumnStretch(1, 1);
    infoGrid->setColumnStretch(3, 1);
    cxPageControl->addTab(info, QStringLiteral("      消费信息     "));

    // ---- 1: the dishes
    auto* dishes = new QWidget(cxPageControl);
    // The hint and the return button share this one widget so that DoLoadEntity can hide both at
    // once outside return mode.
    m_returnStrip = new QWidget(dishes);
    lblReturnHint = new QLabel(CheckReturnHint(), m_returnStrip);
    cxBtnReturn = button(m_returnStrip, QStringLiteral("菜品退单"), "cxBtnReturn");
    auto* strip = new QHBoxLayout(m_returnStrip);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->addWidget(lblReturnHint, 1);
    strip->addWidget(cxBtnReturn);
    // The captions stand in the order of the Col constants by which showLine and showLines write
    // the cells. A column added in one place only shifts texts under the wrong heads. "退菜数量"
    // appears twice: the first belongs to the return after checkout, the second to dishes sent
    // back while the bill was being ordered.
    cxTreeLines = grid(dishes, "cxTreeLines",
                       {QStringLiteral("消费项目"),     QStringLiteral("单位"),
                        QStringLiteral("单价"),         QStringLiteral("折扣"),
                        QStringLiteral("数量"),         QStringLiteral("折扣单价"),
                        QStringLiteral("折扣额"),       QStringLiteral("金额(折后)"),
                        QStringLiteral("退菜数量"),     QStringLiteral("退菜金额"),
                        QStringLiteral("退后数量"),     QStringLiteral("退后金额"),
                        QStringLiteral("退单备注"),     QStringLiteral("状态"),
                        QStringLiteral("消费时间"),     QStringLiteral("下单人"),
                        QStringLiteral("点菜餐台"),     QStringLiteral("点菜时退菜说明"),
                        QStringLiteral("退菜数量"),     QStringLiteral("赠菜数量"),
                        QStringLiteral("下单后厨数量"), QStringLiteral("退菜通知后厨数量")});
    // Set meals have child rows, and the decoration lets the user fold and unfold them.
    cxTreeLines->setRootIsDecorated(true);
    cxTreeLines->setColumnWidth(ColItem, 220);
    // These first three totals come from the bill and are written once per load; the other three
    // depend on the returns being entered, and showReturnTotals rewrites them after each one.
    lblLineTotal = new QLabel(dishes);
    lblLineDiscount = new QLabel(dishes);
    lblLineNet = new QLabel(dishes);
    lblReturnAmount = new QLabel(dishes);
    lblReturnAmount->setObjectName(QStringLiteral("lblReturnAmount"));
    lblReturnTotal = new QLabel(dishes);
    lblReturnTotal->setObjectName(QStringLiteral("lblReturnTotal"));
    lblPayAmount = new QLabel(dishes);
    lblPayAmount->setObjectName(QStringLiteral("lblPayAmount"));
    // The totals wrap to a further line where the screen is narrow, each
    // amount staying beside its caption.
    auto* totals = new TqmFlowLayout;
    // Puts a caption and its amount into one layout, so that the flow layout moves them to the
    // next line as a pair. The order of the calls below is the order on screen.
    const auto total = [&](const QString& caption, QLabel* value) {
        // Room for the amount and its "元".
        value->setMinimumWidth(120);
        auto* pair = new QHBoxLayout;
        pair->addWidget(new QLabel(caption, dishes));
        pair->addWidget(value);
        pair->addSpacing(16);
        totals->addLayout(pair);
    };
    total(QStringLiteral("消费总金额："), lblLineTotal);
    total(QStringLiteral("菜品折扣额:"), lblLineDiscount);
    total(QStringLiteral("消费合计(折):"), lblLineNet);
    total(QStringLiteral("退单金额:"), lblReturnAmount);
    total(QStringLiteral("退单合计："), lblReturnTotal);
    total(QStringLiteral("实收金额:"), lblPayAmount);
    totals->addStretch();
    lblRefundTenders = new QLabel(dishes);
    lblRefundTenders->setObjectName(QStringLiteral("lblRefundTenders"));
    lblRefundTenders->setWordWrap(true);
    auto* dishBox = new QVBoxLayout(dishes);
    dishBox->addWidget(m_returnStrip);
    dishBox->addWidget(cxTreeLines, 1);
    dishBox->addLayout(totals);
    dishBox->addWidget(lblRefundTenders);
    cxPageControl->addTab(dishes, QStringLiteral("    消费菜品清单    "));

    // ---- 2: the payments
    cxTreePays = grid(cxPageControl, "cxTreePays",
                      {QStringLiteral("支付方式"), QStringLiteral("支付金额"),
                       QStringLiteral("面额（现金券、代金券）")});
    // A refund row names its tender whole ("结账后退款（代金券）"), as the
    // receipt does: the columns are as wide as their texts.
    cxTreePays->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    cxPageControl->addTab(cxTreePays, QStringLiteral("  支付详情  "));

    // ---- 3: the reprints
    auto* prints = new QWidget(cxPageControl);
    cxBtnRePrintPos = button(prints, QStringLiteral("收银补打"), "cxBtnRePrintPos");
    cxBtnRePrintBack = button(prints, QStringLiteral("后厨补打"), "cxBtnRePrintBack");
    lblRePrintPosTip = new QLabel(QStringLiteral("未结账,收银不可补打"), prints);
    lblRePrintBackTip = new QLabel(QStringLiteral("已结账,后厨不可再补打"), prints);
    // Each tip explains why its button is disabled; showReprintButtons shows it exactly when the
    // button beside it is off.
    for (QLabel* tip : {lblRePrintPosTip, lblRePrintBackTip})
        tip->setStyleSheet(QStringLiteral("color: #c00000;"));
    cxTreePrintLog =
        grid(prints, "cxTreePrintLog",
             {QStringLiteral("补打时间"), QStringLiteral("补打人"), QStringLiteral("补打类型"),
              QStringLiteral("补打机器名"), QStringLiteral("补打机器IP"), QStringLiteral("原因"),
              QStringLiteral("描述")});
    auto* printButtons = new QHBoxLayout;
    printButtons->addWidget(cxBtnRePrintPos);
    printButtons->addWidget(lblRePrintPosTip);
    printButtons->addSpacing(24);
    printButtons->addWidget(cxBtnRePrintBack);
    printButtons->addWidget(lblRePrintBackTip);
    printButtons->addStretch(1);
    auto* printBox = new QVBoxLayout(prints);
    printBox->addLayout(printButtons);
    printBox->addWidget(new QLabel(QStringLiteral("补打记录："), prints));
    printBox->addWidget(cxTreePrintLog, 1);
    cxPageControl->addTab(prints, QStringLiteral("   补打信息   "));

    // ---- the buttons
    cxBtnPrev = button(this, QStringLiteral("<"), "cxBtnPrev");
    cxBtnPrev->setToolTip(QStringLiteral("上一张"));
    cxBtnNext = button(this, QStringLiteral(">"), "cxBtnNext");
    cxBtnNext->setToolTip(QStringLiteral("下一张"));
    cxBtnCheckout = button(this, QStringLiteral("结账"), "cxBtnCheckout");
    cxBtnSave = button(this, QStringLiteral("保存退单信息"), "cxBtnSave");
    cxBtnClose = button(this, QStringLiteral("关闭(&C)"), "cxBtnClose");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cxBtnPrev);
    buttons->addWidget(cxBtnNext);
    buttons->addStretch(1);
    buttons->addWidget(cxBtnCheckout);
    buttons->addWidget(cxBtnSave);
    buttons->addWidget(cxBtnClose);
    auto* root = new QVBoxLayout(this);
    root->addWidget(cxPageControl, 1);
    root->addLayout(buttons);

    connect(cxBtnClose, &QPushButton::clicked, this, [this] { close(); });
    ConnectStepButtons(cxBtnPrev, cxBtnNext);
    // The window closes only when SaveEntity reports success. Otherwise it stays open with the
    // entered returns still in FLines, so the cashier can try again.
    connect(cxBtnSave, &QPushButton::clicked, this, [this] {
        TqmGuarded(this, [this] {
            if (SaveEntity())
                close();
        });
    });
    connect(cxBtnReturn, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { returnFocusedLine(); }); });
    // A double click is a shortcut for the return button. The tree is there in every mode, while
    // the button is hidden with its strip, so the mode has to be tested here.
    connect(cxTreeLines, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (FIsCheckReturn)
            TqmGuarded(this, [this] { returnFocusedLine(); });
    });
    connect(cxBtnCheckout, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { checkout(); }); });
    connect(cxBtnRePrintPos, &QPushButton::clicked, this, [this] {
        TqmGuarded(this, [this] { openReprint(QStringLiteral("TfmDiningRePrintPos")); });
    });
    connect(cxBtnRePrintBack, &QPushButton::clicked, this, [this] {
        TqmGuarded(this, [this] { openReprint(QStringLiteral("TfmDiningRePrintBack")); });
    });
    connect(cxBtnReserve, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { openReserve(); }); });
    resize(1000, 640);
}

// Captions for the head row above a set meal's components, each paired with the dish column it
// reuses. ColStatus changes its meaning there: for a dish it holds the status, for a component
// whether it is optional, so a part with IsNeeded set shows "否". Columns not listed stay blank in
// the head row.
QList<std::pair<int, QString>> TfmDiningBillView::ComponentCaptions()
{
    return {{ColItem, QStringLiteral("配菜")},      {ColUnit, QStringLiteral("单位")},
            {ColPrice, QStringLiteral("价格")},     {ColDiscount, QStringLiteral("折扣")},
            {ColQty, QStringLiteral("数量")},       {ColAmount, QStringLiteral("金额")},
            {ColStatus, QStringLiteral("配菜可选")}};
}

QString TfmDiningBillView::GetEntityFormClass() const
{
    return QStringLiteral("TfmDiningBillView");
}

// Places the next field by the number of fields already in m_fields, left pair first. The sixth
// caption has index 5, so it goes to row 2, with its caption in column 2 and its value in column
// 3. The caption is also the key, so it must be unique: a repeated one would replace the earlier
// label in the map and leave the count, and thus the next position, unchanged.
QLabel* TfmDiningBillView::addField(QWidget* page, QGridLayout* grid, const QString& caption)
{
    // Two pairs of caption and value per row.
    const int index = static_cast<int>(m_fields.size());
    // A stored name or note is cut to the room of its column, whole in its
    // tip: the view keeps to the screen however long the table's, the
    // cashier's or the member's name.
    auto* value = new TqmElidedLabel(page);
    value->setMinimumHeight(28);
    grid->addWidget(new QLabel(caption, page), index / 2, (index % 2) * 2);
    grid->addWidget(value, index / 2, (index % 2) * 2 + 1);
    m_fields.insert(caption, value);
    return value;
}

// Looks a value up by its exact caption, including the kind of colon; an unknown caption gives an
// empty text instead of failing.
QString TfmDiningBillView::FieldText(const QString& caption) const
{
    const QLabel* label = m_fields.value(caption);
    return label ? label->text() : QString();
}

// Resets nothing: labels, lines and IDs keep the last bill's values until DoLoadEntity overwrites
// them.
bool TfmDiningBillView::ClearEntity()
{
    return true;
}

// No check is made at this stage; the mode and the right are tested in WriteEntity, which throws
// when either is missing.
bool TfmDiningBillView::ValidateEntity()
{
    return true;
}

// Sets up the mode, reads the bill and fills all pages. It returns false when no bill has this ID;
// by then the mode and the visible buttons have changed, but FEntityID and the shown data are
// still the former ones. The order of the steps below matters, because the show methods read the
// form's fields and take no parameters.
bool TfmDiningBillView::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    const QString type = DataParamValue(params, QStringLiteral("TYPE"));
    FIsCheckReturn = type == kTypeCheckReturn;
    // Only the plain view steps from bill to bill. Each load replaces FLines, and with it any
    // return entered but not yet saved, so return mode goes without the step buttons.
    const bool stepping = type != kTypeCheckReturn && type != kTypeRePrint;
    m_returnStrip->setVisible(FIsCheckReturn);
    cxBtnSave->setVisible(FIsCheckReturn);
    cxBtnPrev->setVisible(stepping);
    cxBtnNext->setVisible(stepping);
    if (FIsCheckReturn)
        cxPageControl->setCurrentIndex(1);
    else if (type == kTypeRePrint)
        cxPageControl->setCurrentIndex(3);

    const TqmDataSetPtr bill = TDiningService::GetDiningBillViewByID(entityID);
    if (bill->IsEmpty())
        return false;
    bill->First();
    FEntityID = entityID;
    // The version of the bill as it was read. WriteEntity passes it to Save along with the lines,
    // so it must come from the same load as FLines.
    FTimeStamp = TDiningService::DataVersionBytes(bill->Value(QStringLiteral("DataVersion")));
    // The caption must match the constructor's list character by character. Some captions end in a
    // full-width "：" and others in a plain ":", and a mismatch yields a null label, which is
    // dereferenced here without a test.
    const auto set = [this](const char* caption, const QString& text) {
        m_fields.value(QString::fromUtf8(caption))->setText(text);
    };
    const auto str = [&](const char* field) { return bill->AsString(QString::fromLatin1(field)); };
    const auto cur = [&](const char* field) {
        return bill->AsCurrency(QString::fromLatin1(field));
    };
    // A master bill is one made by merging; the flag also adds the main-table mark and shows the
    // column that tells at which table a dish was ordered.
    const bool isMaster = bill->AsBoolean(QStringLiteral("IsMasterBill"));
    set("消费单号:", str("DocNo"));
    set("状态:", str("StatusName"));
    set("类型:", str("EntryTypeName") + (isMaster ? QStringLiteral("(合并账单)") : QString()));
    set("消费时间:", dateTimeText(bill->AsDateTime(QStringLiteral("DiningDate"))));
    set("收银台:", str("PosSiteName"));
    set("班次号:", str("ShiftNo"));
    set("部门:", str("DepartmentName"));
    const QString tableCode = str("TableCode");
    set("餐台:", tableCode.isEmpty()
                     ? QString()
                     : tableCode + QLatin1Char('(') + str("TableName") + QLatin1Char(')') +
                           (isMaster ? QStringLiteral("[主餐台]") : QString()));
    set("就餐人数:", str("Persons"));
    set("货品仓库:", str("StockName"));
    // The period is looked up only when the bill names one; otherwise the field is cleared, so
    // that the period of a bill loaded before does not remain.
    const QString timeID = str("TimeID");
    if (timeID.isEmpty()) {
        set("营业时段:", QString());
    } else {
        const TqmBizTimeInfo period = TSettingService::GetBusinessTimeInfo(timeID);
        set("营业时段:",
            period.Name + QLatin1Char('[') + period.DisplayTimeInfo + QLatin1Char(']'));
    }
    set("服务人员:", str("WaiterName"));
    set("账单打印次数:", str("PrintQty"));
    set("会员:", str("MemberName"));
    set("是否开发票：",
        bill->AsBoolean(QStringLiteral("IsInvoice")) ? QStringLiteral("是") : QStringLiteral("否"));
    set("整单优惠人:", str("SignerName"));
    set("下单备注:", str("BillNotes"));
    set("消费备注:", str("CheckOutNotes"));
    set("整单折扣备注:", str("DiscountNotes"));
    set("收银员:", str("OperatorName"));
    set("结账时间:", dateTimeText(bill->AsDateTime(QStringLiteral("CheckOutDate"))));
    // Kept in locals because the bill page and the totals under the dishes show the same figures.
    // With 100.00 spent and 12.50 discount, both show 87.50 as the discounted sum.
    const TqmCurrency expend = cur("ExpendAmount");
    const TqmCurrency discount = cur("DiscountAmount");
    // Kept in the form because LoadTenders below and showReturnTotals, after each return, need it
    // again.
    FPayableAmount = cur("PayableAmount");
    FReturnAmount = cur("ReturnAmount");
    set("消费总金额：", money(expend));
    set("菜品折扣额:", money(discount));
    set("消费合计(折):", money(expend - discount));
    set("整单优惠:", money(cur("AllDiscountAmount")));
    set("应收金额:", money(FPayableAmount));
    set("实收金额:", money(cur("PayAmount")));
    set("找零:", money(cur("CoinsAmount")));
    set("退单金额:", money(FReturnAmount));
    set("退单合计：", money(FReturnAmount));
    lblLineTotal->setText(money(expend));
    lblLineDiscount->setText(money(discount));
    lblLineNet->setText(money(expend - discount));
    cxTreeLines->setColumnHidden(ColDiningTable, !isMaster);

    FReserveID = str("ReserveID");
    // Reset first, since the same form may load one bill after another: without this a bill with
    // no reservation would keep the previous one's number and tip.
    cxBtnReserve->setText(QStringLiteral("[无]"));
    cxBtnReserve->setToolTip(QString());
    if (!FReserveID.isEmpty()) {
        const TqmDataSetPtr reserve = TDiningService::GetDiningReserveByID(FReserveID);
        if (!reserve->IsEmpty()) {
            const QString docNo = reserve->AsString(QStringLiteral("DocNo"));
            cxBtnReserve->setText(docNo);
            cxBtnReserve->setToolTip(docNo + QStringLiteral(" 预付:") +
                                     money(reserve->AsCurrency(QStringLiteral("DepositAmount"))));
        }
    }

    FLines = TDiningCheckReturn::LoadLines(entityID);
    // Needs FPayableAmount, so it must follow the amounts above. The lines and tenders must both
    // be in place before showReturnTotals, which splits the refund over the tenders.
    FTenders = TDiningCheckReturn::LoadTenders(entityID, FPayableAmount);
    showLines();
    showReturnTotals();
    showPayLines();
    showPrintLog();
    FStatusID = str("StatusID");
    FEntityTypeID = str("EntryTypeID");
    // Checkout is offered for a dining bill that is open or put on account. checkout() tests the
    // same condition again, so change the two together.
    cxBtnCheckout->setVisible(FEntityTypeID == TDiningService::DiningBillEntry &&
                              (FStatusID == TDiningService::BillStatus ||
                               FStatusID == TDiningService::SignCheckoutStatus));
    // Reads FStatusID and FEntityTypeID, so it has to come after both are set; called earlier it
    // would judge by the bill loaded before.
    showReprintButtons();
    return TqmEntityForm::DoLoadEntity(entityID, params);
}

// Rebuilds the tree from FLines. Top-level row n always stands for FLines[n]; showLine and
// returnFocusedLine rely on this, so the tree must not be sorted or given other top-level rows.
// Under a set meal, child 0 is the caption row and the components follow from child 1.
void TfmDiningBillView::showLines()
{
    cxTreeLines->clear();
    for (int row = 0; row < FLines.size(); ++row) {
        auto* item = new QTreeWidgetItem(cxTreeLines);
        // A set meal's components are rows of another kind than the dishes:
        // a caption row of their own heads them, each caption over its
        // column, as the dish grid's head stands over the dishes.
        if (!FLines[row].Parts.isEmpty()) {
            auto* head = new QTreeWidgetItem(item);
            for (const auto& [column, caption] : ComponentCaptions())
                head->setText(column, caption);
            // Enabled but not selectable, as it is a heading and no component.
            head->setFlags(Qt::ItemIsEnabled);
            QFont bold = cxTreeLines->font();
            bold.setBold(true);
            for (int column = 0; column < LineColumnCount; ++column) {
                head->setFont(column, bold);
                head->setBackground(column, cxTreeLines->palette().alternateBase());
            }
        }
        for (const TCheckReturnPart& part : FLines[row].Parts) {
            auto* child = new QTreeWidgetItem(item);
            child->setText(ColItem, part.ProductName);
            child->setText(ColUnit, part.UnitName);
            child->setText(ColPrice, money(part.Price));
            child->setText(ColDiscount, qtyText(part.Discount));
            child->setText(ColQty, qtyText(part.Quantity));
            child->setText(ColAmount, money(part.Amount));
            // "配菜可选".
            child->setText(ColStatus, part.IsNeeded ? QStringLiteral("否") : QStringLiteral("是"));
        }
        // Comes after the children are made, because showLine also writes into the component rows
        // and would find none to write to.
        showLine(row);
    }
    cxTreeLines->expandAll();
    if (cxTreeLines->topLevelItemCount() > 0)
        cxTreeLines->setCurrentItem(cxTreeLines->topLevelItem(0));
}

// Writes one line of FLines into its existing row. It serves both the first fill and the update
// after a return, so every cell is set each time, empty ones included, and no old text survives.
void TfmDiningBillView::showLine(int row)
{
    const TCheckReturnLine& line = FLines[row];
    QTreeWidgetItem* item = cxTreeLines->topLevelItem(row);
    item->setText(ColItem, line.Caption);
    item->setText(ColUnit, line.UnitName);
    item->setText(ColPrice, money(line.Price));
    item->setText(ColDiscount, qtyText(line.Discount));
    item->setText(ColQty, qtyText(line.Quantity));
    item->setText(ColDiscountPrice, money(line.DiscountPrice));
    // The discount over the whole quantity: a price of 20.00 cut to 18.00 for 3 portions shows
    // 6.00.
    item->setText(ColDiscountAmount, money((line.Price - line.DiscountPrice) * line.Quantity));
    item->setText(ColAmount, money(line.LineAmount()));
    // Quantity and amount are judged separately, since a return may give back money without taking
    // back a dish. Such a line fills the two amount columns and leaves the two quantity columns
    // blank instead of showing zeros.
    const bool hasQty = line.CheckReturnQty > 0;
    const bool hasAmount = line.CheckReturnAmount > TqmCurrency();
    item->setText(ColCheckReturnQty, hasQty ? qtyText(line.CheckReturnQty) : QString());
    item->setText(ColRemainQty, hasQty ? qtyText(line.RemainQty()) : QString());
    item->setText(ColCheckReturnAmount, hasAmount ? money(line.CheckReturnAmount) : QString());
    item->setText(ColRemainAmount, hasAmount ? money(line.RemainAmount()) : QString());
    item->setText(ColCheckReturnNote, line.CheckReturnNote);
    item->setText(ColStatus, line.StatusID);
    item->setText(ColTime, line.DiningTime);
    item->setText(ColOperator, line.Operator);
    item->setText(ColDiningTable, line.DiningTableCodeName);
    item->setText(ColReturnNotes, line.ReturnNotes);
    item->setText(ColReturnQty, qtyText(line.ReturnQty));
    item->setText(ColGiveQty, qtyText(line.GiveQty));
    item->setText(ColBackPrintQty, qtyText(line.BackPrintQty));
    item->setText(ColReturnBackPrintQty, qtyText(line.ReturnBackPrintQty));
    QColor color;
    if (line.StatusID == QStringLiteral("RETURN"))
        color = Qt::red;
    else if (line.StatusID == QStringLiteral("GIVE"))
        color = Qt::darkGreen;
    // Colours the full row. An empty brush removes the item's own colour, so ordinary lines take
    // that of the tree.
    for (int column = 0; column < LineColumnCount; ++column)
        item->setForeground(column, color.isValid() ? QBrush(color) : QBrush());
    // Under the caption row of the components.
    for (int part = 0; part < line.Parts.size(); ++part) {
        // The shift by one skips the caption row: part 0 is child 1. The two cells are written
        // again so that they follow FLines after a return has been applied.
        QTreeWidgetItem* child = item->child(part + 1);
        child->setText(ColQty, qtyText(line.Parts[part].Quantity));
        child->setText(ColAmount, money(line.Parts[part].Amount));
    }
}

// Works with two different sums. RefundTotal feeds the amounts, while NewRefundTotal covers only
// the return now being entered and is what gets shared over the tenders. With 100.00 payable and
// refunds of 30.00, the last amount reads 70.00元. While nothing new is entered, the text states
// the general rule instead of a split.
void TfmDiningBillView::showReturnTotals()
{
    const TqmCurrency refunds = TDiningCheckReturn::RefundTotal(FLines);
    const QString yuan = QStringLiteral("元");
    lblReturnAmount->setText(money(refunds) + yuan);
    lblReturnTotal->setText(money(refunds) + yuan);
    lblPayAmount->setText(money(FPayableAmount - refunds) + yuan);
    // Refunds go back the way the bill was paid, each tender in proportion
    // to what it has not given back yet.
    const TqmCurrency handing = TDiningCheckReturn::NewRefundTotal(FLines);
    lblRefundTenders->setVisible(FIsCheckReturn);
    lblRefundTenders->setText(
        handing.IsZero()
            ? QStringLiteral("退款按原支付方式退回：现金退现金，会员卡退回卡内，卡券不退现金。")
            : QStringLiteral("本次退款") + DiningBillCalc::MoneyText(handing) +
                  QStringLiteral("按原支付方式退回：") +
                  TDiningCheckReturn::TendersText(
                      FTenders, TDiningCheckReturn::ShareOverTenders(FTenders, handing)));
}

// Lists the payments first and the refunds after them. The payment method IDs are collected on the
// way, in row order, because RefundRows needs them to build its rows; the first loop must
// therefore be finished before the second.
void TfmDiningBillView::showPayLines()
{
    cxTreePays->clear();
    const TqmDataSetPtr pays = TDiningService::GetDiningBillPayLineViewByID(FEntityID);
    QStringList tenders;
    for (pays->First(); !pays->Eof(); pays->Next()) {
        tenders << pays->AsString(QStringLiteral("PayMethodID"));
        auto* item = new QTreeWidgetItem(cxTreePays);
        item->setText(0, pays->AsString(QStringLiteral("PayName")));
        item->setText(1, money(pays->AsCurrency(QStringLiteral("Amount"))));
        // Only a payment flagged as having a face value shows one; the others, like the refund
        // rows below, get a dash.
        item->setText(2, pays->AsBoolean(QStringLiteral("IsFaceAmout"))
                             ? money(pays->AsCurrency(QStringLiteral("FaceAmount")))
                             : QStringLiteral("-"));
    }
    // The refunds after checkout, a row per tender they went back in, as the
    // receipt and the hand-over list them.
    const TqmDataSetPtr refunds = TDiningService::GetRefundPayMethodBill(FEntityID);
    for (const TDiningService::TRefundRow& refund : TDiningService::RefundRows(*refunds, tenders)) {
        auto* item = new QTreeWidgetItem(cxTreePays);
        item->setText(0, refund.Name);
        item->setText(1, money(refund.Amount));
        item->setText(2, QStringLiteral("-"));
    }
}

// Clears before filling, so it can run again for the same bill; openReprint does so to bring in
// new entries.
void TfmDiningBillView::showPrintLog()
{
    cxTreePrintLog->clear();
    const TqmDataSetPtr log = TLogService::GetPrintLogByBillID(FEntityID);
    for (log->First(); !log->Eof(); log->Next()) {
        auto* item = new QTreeWidgetItem(cxTreePrintLog);
        item->setText(0, dateTimeText(log->AsDateTime(QStringLiteral("PrintTime"))));
        item->setText(1, log->AsString(QStringLiteral("Operator")));
        item->setText(2, log->AsString(QStringLiteral("PrintTypeName")));
        item->setText(3, log->AsString(QStringLiteral("MachineName")));
        item->setText(4, log->AsString(QStringLiteral("IP")));
        item->setText(5, log->AsString(QStringLiteral("Reason")));
        item->setText(6, log->AsString(QStringLiteral("Notes")));
    }
}

// Asks for the current user's rights at each load and leaves the decision to DiningReprintOffer. A
// button and its tip are always set to opposite states.
void TfmDiningBillView::showReprintButtons()
{
    const TUserLoginsPermissions& rights = TUserLoginsPermissions::GetCurrent();
    const TDiningReprintOffer offer = DiningReprintOffer(
        FEntityTypeID, FStatusID, rights.HasPermission(QStringLiteral("_DINING_ADD_PRN_POS")),
        rights.HasPermission(QStringLiteral("_DINING_ADD_PRN_BACK")));
    cxBtnRePrintPos->setEnabled(offer.Receipt);
    cxBtnRePrintBack->setEnabled(offer.Kitchen);
    lblRePrintPosTip->setVisible(!offer.Receipt);
    lblRePrintBackTip->setVisible(!offer.Kitchen);
}

// Takes the selected row back to its line in FLines, asks for the return in a dialog and applies
// the answer in memory. With nothing selected it shows a message and stops.
void TfmDiningBillView::returnFocusedLine()
{
    QTreeWidgetItem* item = cxTreeLines->currentItem();
    // A component row stands for its package line.
    while (item && item->parent())
        item = item->parent();
    const int row = item ? cxTreeLines->indexOfTopLevelItem(item) : -1;
    // Guards the index into FLines: an empty tree has no current item, which gives row -1.
    if (row < 0 || row >= FLines.size()) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("请选择下面的消费项目！"), this);
        return;
    }
    TCheckReturnLine& line = FLines[row];
    // The dialog asks for this return, on top of what was saved before.
    double qty = line.NewQty();
    TqmCurrency amount = line.NewAmount();
    // The note is this return's: the one an earlier, saved return was given
    // stays with that return; only a return not saved yet shows its own.
    QString note = FloatGT(qty, 0) || !amount.IsZero() ? line.CheckReturnNote : QString();
    // The line, its row and the changed flag are updated only when the dialog returns true; after
    // a cancel they stay as they were.
    if (TfmDiningItemCheckReturn::LoadItemReturn(line, qty, note, amount)) {
        TDiningCheckReturn::ApplyReturn(line, qty, amount, note);
        showLine(row);
        // A return not saved yet is asked about before the window closes.
        FDataChangeMonitor->SetChanged(
            std::any_of(FLines.cbegin(), FLines.cend(), [](const TCheckReturnLine& l) {
                return FloatGT(l.NewQty(), 0) || !l.NewAmount().IsZero();
            }));
    }
    showReturnTotals();
}

// Stores the returns. All lines are handed over, not just the changed ones, together with the
// bill's version from the load. The window title goes along as an argument, so a change to the
// caption reaches Save too. A refusal is thrown as an exception and never reported as false.
bool TfmDiningBillView::WriteEntity()
{
    // Money goes out again: the right is asked at the save too, whoever
    // opened the view in its return mode.
    if (!FIsCheckReturn ||
        !TUserLoginsPermissions::GetCurrent().HasPermission(QStringLiteral("_DINING_CHECKRETURN")))
        throw EServiceException(TDiningCheckReturn::NoRightMessage());
    TDiningCheckReturn::Save(FEntityID, FTimeStamp, FLines, windowTitle());
    return true;
}

// Texts for the question asked when the window closes with a return not yet saved. The save
// caption repeats that of cxBtnSave, so the two should change together.
TqmMsgPromptParam TfmDiningBillView::GetClosePromptParam()
{
    TqmMsgPromptParam param;
    param.PromptMsg = ClosePromptMessage();
    param.SaveBtnCaption = QStringLiteral("保存退单信息");
    param.CloseBtnCaption = QStringLiteral("不退单，直接退出");
    return param;
}

void TfmDiningBillView::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmDiningBill");
}

void TfmDiningBillView::openReprint(const QString& formClass)
{
    TqmEntityForm::LoadEntity(formClass, FEntityID);
    // The reprint log has a row more when the reprint went out.
    showPrintLog();
}

// Hands the bill over to the billing form. This view closes only when that form reports success,
// since the status and amounts shown here are then out of date; otherwise it stays open.
void TfmDiningBillView::checkout()
{
    if (FEntityTypeID != TDiningService::DiningBillEntry ||
        (FStatusID != TDiningService::BillStatus &&
         FStatusID != TDiningService::SignCheckoutStatus))
        return;
    if (TqmEntityForm::LoadEntity(QStringLiteral("TfmDiningBill"), FEntityID))
        close();
}

// The button can be clicked even when it reads "[无]", so an empty ID is simply ignored.
void TfmDiningBillView::openReserve()
{
    if (!FReserveID.isEmpty())
        TqmEntityForm::LoadEntity(QStringLiteral("TfmDiningReserve"), FReserveID);
}
