/*
 * Takes, edits and stores a guest's table reservation together with its reserved tables and
 * dishes. Opening fills the boxes and grids, either with defaults and parameters or from the
 * stored rows, while the change monitor is off. Edits then pass through handlers that keep period,
 * reserve time and hold time in step, with m_coupling stopping them from triggering one another.
 * Saving checks the input in ValidateEntity, copies the widgets into a TReserveDraft and writes it
 * in SaveDraft, which compares FTimeStamp with the stored version first. FEntityID, FTimeStamp and
 * FLoadedReserveDate tie the window to the stored row and have to be refreshed together with it.
 */
#include "DiningReserve.h"

#include "CommonList.h"
#include "DiningAmountParts.h"
#include "TapKeyboard.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDateTimeTyping.h"
#include "qmDiningService.h"
#include "qmDiningTableService.h"
#include "qmException.h"
#include "qmFunc.h"
#include "qmLookupComboBox.h"
#include "qmMemberService.h"
#include "qmProductService.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmTextLimit.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString kTableID = QStringLiteral("TableID");
const QString kProductID = QStringLiteral("ProductID");
const QString kReserveTableID = QStringLiteral("ReserveTableID");
const QString kReserveProductID = QStringLiteral("ReserveProductID");
// The hold time stays at least this long after the reserve time.
constexpr int kMinHoldSecs = 30 * 60;
// Hold time given when a period is picked: a period starting at 18:00 proposes a hold until 19:00.
// It has to stay at or above kMinHoldSecs, or the proposal would break the minimum the time
// handlers keep.
constexpr int kPeriodHoldSecs = 60 * 60;

void showError(QWidget* parent, const std::exception& e)
{
    // The program's own exceptions carry their text as a QString; other exceptions have only
    // what(), whose bytes are read as UTF-8 here.
    const auto* own = dynamic_cast<const TqmException*>(&e);
    TqmWindows::GetWindows().ShowMessage(own ? own->message() : QString::fromUtf8(e.what()),
                                         parent);
}

// Two decimals, so 12.5 becomes "12.50". The grid cells hold this text, and draft() reads prices
// and amounts back out of it, so the format must stay one that VarToCurrency can parse.
QString moneyText(const TqmCurrency& value)
{
    return FormatFloat(QStringLiteral("0.00"), value.ToDouble());
}

QString quantityText(double value)
{
    return FormatFloat(QStringLiteral("0.##"), value);
}

} // namespace

// ---------------------------------------------------------------------------
// grid helpers

namespace qmReserveGrid {

// Builds an empty grid in which whole single rows are selected and cells cannot be typed into.
// Hidden columns still hold their items, which is how the record and key ids travel with a row
// from loading to draft().
QTableWidget* MakeGrid(QWidget* parent, const QStringList& captions,
                       const QList<int>& hiddenColumns)
{
    auto* grid = new QTableWidget(0, static_cast<int>(captions.size()), parent);
    grid->setHorizontalHeaderLabels(captions);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->setDefaultSectionSize(32);
    grid->horizontalHeader()->setStretchLastSection(true);
    for (int column : hiddenColumns)
        grid->setColumnHidden(column, true);
    return grid;
}

// Appends a row and returns its index, unless keyColumn is 0 or more and a row with the same key
// text exists. In that case the existing row becomes current, its cells stay as they are and its
// index is returned. With keyColumn -1 the comparison is skipped and duplicates are kept.
int AddUnique(QTableWidget* grid, const QStringList& cells, int keyColumn)
{
    for (int row = 0; row < grid->rowCount(); ++row)
        if (keyColumn >= 0 && Cell(grid, row, keyColumn) == cells.value(keyColumn)) {
            // currentColumn is -1 while the grid has no current cell; column 0 then stands in,
            // because a cell at column -1 could not become current.
            grid->setCurrentCell(row, grid->currentColumn() < 0 ? 0 : grid->currentColumn());
            return row;
        }
    const int row = grid->rowCount();
    grid->insertRow(row);
    // Stops at the shorter of the two, so surplus texts are dropped and columns without a text get
    // no item; Cell reads those as empty.
    for (int column = 0; column < cells.size() && column < grid->columnCount(); ++column)
        grid->setItem(row, column, new QTableWidgetItem(cells.at(column)));
    grid->setCurrentCell(row, 0);
    return row;
}

QString Cell(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

// Calls added when the lookup's popup hides, or when Enter is pressed in its line edit with the
// popup closed. The popup can also hide without a choice, so the callback has to check the edit
// value itself, as addTable and addDish do. The filter belongs to owner, and lookup must live as
// long as the filter is in use.
void OnPicked(TqmLookupComboBox* lookup, QObject* owner, std::function<void()> added)
{
    struct Filter : QObject {
        TqmLookupComboBox* Lookup;
        std::function<void()> Added;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (watched == Lookup->Popup() && event->type() == QEvent::Hide) {
                Added();
            } else if (watched == Lookup->LineEdit() && event->type() == QEvent::KeyPress) {
                auto* key = static_cast<QKeyEvent*>(event);
                // With the popup open, Enter is left to the lookup, and the hiding popup then
                // makes the call; acting here as well would add the row twice. With it closed the
                // key is consumed, so it does not travel on to the line edit.
                if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                    !Lookup->IsPopupVisible()) {
                    Added();
                    return true;
                }
            }
            return false;
        }
    };
    auto* filter = new Filter;
    filter->setParent(owner);
    filter->Lookup = lookup;
    filter->Added = std::move(added);
    lookup->Popup()->installEventFilter(filter);
    lookup->LineEdit()->installEventFilter(filter);
}

} // namespace qmReserveGrid

using namespace qmReserveGrid;

// ---------------------------------------------------------------------------
// the window

TfmDiningReserve::TfmDiningReserve(QWidget* parent)
    : TqmEntityForm(parent)
{
    // Builds the window from top to bottom: guest data, the three pages for details, tables and
    // dishes, then the message, the record time and the buttons. The signals are connected at the
    // end, when the widgets their handlers use exist.
    setObjectName(QStringLiteral("TfmDiningReserve"));
    setWindowTitle(QStringLiteral("顾客预订"));
    FPermissionID = QStringLiteral("_DINING_RESERVE");

    // Number and record time are display boxes: read-only and without focus, so the Tab key and
    // the touch keyboard pass them by. draft() still reads the record time back from its box.
    cxTextDocNo = new QLineEdit(this);
    cxTextDocNo->setReadOnly(true);
    cxTextDocNo->setFocusPolicy(Qt::NoFocus);
    lblStatus = new QLabel(StatusLabel(TDiningService::ReserveBooked), this);
    qmLookupComboBoxMember = new TqmExtLookupComboBox(this);
    SetMemberListColumns(qmLookupComboBoxMember);
    cxTextCustomerName = new QLineEdit(this);
    TqmLimitTextToColumn(cxTextCustomerName, QStringLiteral("Reserve"),
                         QStringLiteral("CustomerName"));
    cxTextMobilePhone = new QLineEdit(this);
    TqmLimitTextToColumn(cxTextMobilePhone, QStringLiteral("Reserve"),
                         QStringLiteral("MobilePhone"));
    cxTextTelePhone = new QLineEdit(this);
    TqmLimitTextToColumn(cxTextTelePhone, QStringLiteral("Reserve"), QStringLiteral("TelePhone"));
    cxTextGuestUnit = new QLineEdit(this);
    TqmLimitTextToColumn(cxTextGuestUnit, QStringLiteral("Reserve"), QStringLiteral("GuestUnit"));

    auto* head = new QFormLayout;
    auto* numberRow = new QHBoxLayout;
    numberRow->addWidget(cxTextDocNo, 1);
    numberRow->addWidget(lblStatus);
    head->addRow(QStringLiteral("预订单号:"), numberRow);
    head->addRow(QStringLiteral("预定会员:"), qmLookupComboBoxMember);
    head->addRow(QStringLiteral("顾客名称:"), cxTextCustomerName);
    head->addRow(QStringLiteral("联系手机:"), cxTextMobilePhone);
    head->addRow(QStringLiteral("联系电话:"), cxTextTelePhone);
    head->addRow(QStringLiteral("单位(地址):"), cxTextGuestUnit);

    cxPageControl = new QTabWidget(this);

    // "预订信息"
    auto* infoPage = new QWidget(cxPageControl);
    cxComboTimeName = new TqmExtLookupComboBox(infoPage);
    {
        TqmLookupComboBoxProperties& p = cxComboTimeName->Properties();
        p.KeyFieldNames = QStringLiteral("TimeID");
        p.ListColumns = {{QStringLiteral("时段"), QStringLiteral("Name"), 120}};
        p.SearchFieldIndex = 0;
    }
    cxDateReserveDate = new QDateEdit(infoPage);
    cxDateReserveDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    cxDateReserveDate->setCalendarPopup(true);
    cxTimeReserveTime = new QTimeEdit(infoPage);
    cxTimeReserveTime->setDisplayFormat(QStringLiteral("HH:mm"));
    cxDateCancelDate = new QDateEdit(infoPage);
    cxDateCancelDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    cxDateCancelDate->setCalendarPopup(true);
    cxTimeCancelTime = new QTimeEdit(infoPage);
    cxTimeCancelTime->setDisplayFormat(QStringLiteral("HH:mm"));
    // The list type is spelled out because QDateEdit pointers would otherwise be deduced, and the
    // loop works on the base class.
    for (QDateTimeEdit* box :
         std::initializer_list<QDateTimeEdit*>{cxDateReserveDate, cxDateCancelDate})
        TqmTypeDate(box);
    for (QTimeEdit* box : {cxTimeReserveTime, cxTimeCancelTime})
        TqmTypeOverWholeDateTime(box);
    cxCurrencyDepositAmount = new QDoubleSpinBox(infoPage);
    cxCurrencyDepositAmount->setPrefix(_CRY);
    cxCurrencyDepositAmount->setDecimals(2);
    cxCurrencyDepositAmount->setRange(0, 99999999.99);
    cxCurrencyDepositAmount->setGroupSeparatorShown(true);
    cxCalcPersons = new QSpinBox(infoPage);
    cxCalcPersons->setRange(0, 99999);
    cxCalcTables = new QSpinBox(infoPage);
    cxCalcTables->setRange(0, 9999);
    auto* info = new QFormLayout(infoPage);
    info->addRow(QStringLiteral("预订时段: "), cxComboTimeName);
    auto* reserveRow = new QHBoxLayout;
    reserveRow->addWidget(cxDateReserveDate);
    reserveRow->addWidget(cxTimeReserveTime);
    info->addRow(QStringLiteral("预订时间: "), reserveRow);
    auto* cancelRow = new QHBoxLayout;
    cancelRow->addWidget(cxDateCancelDate);
    cancelRow->addWidget(cxTimeCancelTime);
    info->addRow(QStringLiteral("保留时间: "), cancelRow);
    info->addRow(QStringLiteral(" 顾客押金:"), cxCurrencyDepositAmount);
    info->addRow(QStringLiteral("预计人数"), cxCalcPersons);
    info->addRow(QStringLiteral("预计桌数"), cxCalcTables);
    cxPageControl->addTab(infoPage, QStringLiteral("预订信息"));

    // "预订餐台"
    auto* tablePage = new QWidget(cxPageControl);
    qmLookupTable = new TqmExtLookupComboBox(tablePage);
    {
        TqmLookupComboBoxProperties& p = qmLookupTable->Properties();
        p.KeyFieldNames = kTableID;
        // SearchFieldIndex counts these columns from 0, so 2 is the PinyinColumn entry, which has
        // no caption and width 0. Inserting a column ahead of it means moving the index too. The
        // dish box below follows the same pattern with index 3.
        p.ListColumns = {{QStringLiteral("餐台"), QStringLiteral("CodeName"), 140},
                         {QStringLiteral("餐台类型"), QStringLiteral("TableTypeName"), 100},
                         {QString(), QStringLiteral("PinyinColumn"), 0}};
        p.SearchFieldIndex = 2;
    }
    cxBtnDeleteTable = new QPushButton(QStringLiteral("删除"), tablePage);
    // The order of the captions is the order of the texts that addTable and DoLoadEntity pass to
    // AddUnique, and the tc constants index the same columns. A column added or moved here has to
    // change in those places as well.
    cxGridTable = MakeGrid(tablePage,
                           {QStringLiteral("ID"), QStringLiteral("餐台类型"),
                            QStringLiteral("餐台名称"), QStringLiteral("TableID")},
                           {tcRecordID, tcTableID});
    auto* tableBar = new QHBoxLayout;
    tableBar->addWidget(new QLabel(QStringLiteral("添加餐台:"), tablePage));
    tableBar->addWidget(qmLookupTable, 1);
    tableBar->addWidget(cxBtnDeleteTable);
    auto* tableLayout = new QVBoxLayout(tablePage);
    tableLayout->addLayout(tableBar);
    tableLayout->addWidget(cxGridTable);
    cxPageControl->addTab(tablePage, QStringLiteral("预订餐台"));

    // "预订菜品"
    auto* dishPage = new QWidget(cxPageControl);
    qmLookupProduct = new TqmExtLookupComboBox(dishPage);
    {
        TqmLookupComboBoxProperties& p = qmLookupProduct->Properties();
        p.KeyFieldNames = kProductID;
        p.ListColumns = {{QStringLiteral("菜品名称"), QStringLiteral("CodeName"), 160},
                         {QStringLiteral("价格"), QStringLiteral("RetailPrice"), 70},
                         {QStringLiteral("单位"), QStringLiteral("UnitName"), 50},
                         {QString(), QStringLiteral("PinyinColumn"), 0}};
        p.SearchFieldIndex = 3;
    }
    cxSpinQuantity = new QSpinBox(dishPage);
    // Starting at 1 keeps a dish with quantity 0 from being added. The box takes whole numbers,
    // while stored quantities may have decimals and are shown as they are in the grid.
    cxSpinQuantity->setRange(1, 9999);
    cxSpinQuantity->setValue(1);
    cxBtnDeleteProduct = new QPushButton(QStringLiteral("删除"), dishPage);
    // As with the table grid, the caption order is shared with addDish, DoLoadEntity and the dc
    // constants. Here the record id is the last column, not the first.
    cxGridProduct =
        MakeGrid(dishPage,
                 {QStringLiteral("消费项目"), QStringLiteral("单位"), QStringLiteral("单价"),
                  QStringLiteral("数量"), QStringLiteral("金额"), QStringLiteral("ProductID"),
                  QStringLiteral("ID")},
                 {dcProductID, dcRecordID});
    auto* dishBar = new QHBoxLayout;
    dishBar->addWidget(new QLabel(QStringLiteral("添加菜品:"), dishPage));
    dishBar->addWidget(qmLookupProduct, 1);
    dishBar->addWidget(new QLabel(QStringLiteral("消费数量:"), dishPage));
    dishBar->addWidget(cxSpinQuantity);
    dishBar->addWidget(cxBtnDeleteProduct);
    auto* dishLayout = new QVBoxLayout(dishPage);
    dishLayout->addLayout(dishBar);
    dishLayout->addWidget(cxGridProduct);
    cxPageControl->addTab(dishPage, QStringLiteral("预订菜品"));

    cxMemoNotes = new QPlainTextEdit(this);
    cxMemoNotes->setMaximumHeight(70);
    TqmLimitTextToColumn(cxMemoNotes, QStringLiteral("Reserve"), QStringLiteral("Note"));
    cxTextDocDate = new QLineEdit(this);
    cxTextDocDate->setReadOnly(true);
    cxTextDocDate->setFocusPolicy(Qt::NoFocus);
    auto* foot = new QFormLayout;
    foot->addRow(QStringLiteral("顾客留言: "), cxMemoNotes);
    foot->addRow(QStringLiteral("记录时间:"), cxTextDocDate);

    cxBtnArrive = new QPushButton(QStringLiteral("顾客到达"), this);
    cxBtnOK = new QPushButton(QStringLiteral("预订"), this);
    cxBtnCancel = new QPushButton(QStringLiteral("取消"), this);
    GraphicBtnKeyboard = new QPushButton(QStringLiteral("键盘"), this);
    GraphicBtnKeyboard->setObjectName(QStringLiteral("GraphicBtnKeyboard"));
    // It types into the boxes; it takes no keys itself.
    GraphicBtnKeyboard->setFocusPolicy(Qt::NoFocus);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(GraphicBtnKeyboard);
    buttons->addWidget(cxBtnArrive);
    buttons->addStretch();
    for (QPushButton* button : {GraphicBtnKeyboard, cxBtnArrive, cxBtnOK, cxBtnCancel,
                                cxBtnDeleteTable, cxBtnDeleteProduct})
        button->setMinimumSize(90, 44);
    buttons->addWidget(cxBtnOK);
    buttons->addWidget(cxBtnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(cxPageControl, 1);
    layout->addLayout(foot);
    layout->addLayout(buttons);
    resize(640, 720);

    // The window closes after a successful save; when a check or the write fails it stays open
    // with what the user entered.
    connect(cxBtnOK, &QPushButton::clicked, this, [this] {
        if (SaveEntity())
            close();
    });
    connect(cxBtnCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(cxBtnArrive, &QPushButton::clicked, this, &TfmDiningReserve::arriveClick);
    // The touch keyboard types the guest's texts, "下一项" going from the
    // member to the guest's name, phones, address and message, all of them
    // kept free of it; it types into any other box tapped too (the dates,
    // times and figures have their own arrows and pop-ups besides). Its
    // enter key is Enter.
    connect(GraphicBtnKeyboard, &QPushButton::clicked, this, [this] {
        const QList<QWidget*> boxes{qmLookupComboBoxMember->LineEdit(),
                                    cxTextCustomerName,
                                    cxTextMobilePhone,
                                    cxTextTelePhone,
                                    cxTextGuestUnit,
                                    cxMemoNotes};
        // The keyboard button takes no focus, so focusWidget still tells which box the user was
        // in. When that is no box to type into, the guest's name takes the focus so that the keys
        // have a target.
        if (!TqmTapKeyboard::TypedBoxOf(focusWidget()))
            cxTextCustomerName->setFocus();
        TfmKeyboard::Toggle(this, FKeyboard, QString(), boxes, {});
    });
    connect(cxBtnDeleteTable, &QPushButton::clicked, this, [this] { deleteRow(cxGridTable); });
    connect(cxBtnDeleteProduct, &QPushButton::clicked, this, [this] { deleteRow(cxGridProduct); });
    connect(cxComboTimeName, &TqmLookupEdit::EditValueChanged, this,
            &TfmDiningReserve::onPeriodChanged);
    connect(cxTimeReserveTime, &QTimeEdit::timeChanged, this,
            &TfmDiningReserve::onReserveTimeChanged);
    connect(cxTimeCancelTime, &QTimeEdit::timeChanged, this,
            &TfmDiningReserve::onCancelTimeChanged);
    connect(qmLookupComboBoxMember, &TqmLookupEdit::EditValueChanged, this,
            &TfmDiningReserve::onMemberChanged);
    // The two boxes for adding react to a pick and not to a changed value, so choosing the same
    // dish a second time can add a second row.
    OnPicked(qmLookupTable, this, [this] { addTable(); });
    OnPicked(qmLookupProduct, this, [this] { addDish(); });
}

TfmDiningReserve::~TfmDiningReserve() = default;

QString TfmDiningReserve::PastReserveDateQuestion()
{
    return QStringLiteral("预订日期早于今天，确定要保存这个预订吗？");
}

QString TfmDiningReserve::ConflictMessage()
{
    return QStringLiteral("多人修改冲突：预定单在你打开预定窗口后已经被其他人修改，不能保存，"
                          "请重新打开窗口后再修改！");
}

QString TfmDiningReserve::StatusLabel(const QString& status)
{
    // Only a text for the user: a status not named here gets the booked label. Whether the window
    // can be edited is decided in DoLoadEntity by comparing the status itself with ReserveBooked.
    if (status == TDiningService::ReserveArrived)
        return QStringLiteral("(到达)");
    if (status == TDiningService::ReserveCancelled)
        return QStringLiteral("(取消预订)");
    if (status == QStringLiteral("DINING_STATUS"))
        return QStringLiteral("(正在就餐)");
    if (status == QStringLiteral("CHECKOUT_STATUS"))
        return QStringLiteral("(已结账)");
    return QStringLiteral("(预订)");
}

QString TfmDiningReserve::GetEntityFormClass() const
{
    return QStringLiteral("TfmDiningReserve");
}

void TfmDiningReserve::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmDiningReserve");
}

// ---- hooks

void TfmDiningReserve::InitForm()
{
    TqmEntityForm::InitForm();
    for (QWidget* control : std::initializer_list<QWidget*>{
             cxTextCustomerName, cxTextMobilePhone, cxTextTelePhone, cxTextGuestUnit,
             cxDateReserveDate, cxTimeReserveTime, cxDateCancelDate, cxTimeCancelTime,
             cxCurrencyDepositAmount, cxCalcPersons, cxMemoNotes, cxGridTable, cxGridProduct})
        FDataChangeMonitor->AddMonitorItem(control);
    // The look-up boxes are no plain editors: a pick counts as an edit the
    // same way while the monitor listens.
    for (TqmLookupEdit* lookup :
         std::initializer_list<TqmLookupEdit*>{qmLookupComboBoxMember, cxComboTimeName})
        connect(lookup, &TqmLookupEdit::EditValueChanged, this, [this] {
            // Filling the boxes during a load also changes their values, but the monitor is off
            // then, so those changes do not mark the window as edited.
            if (FDataChangeMonitor->EnableMonitor())
                FDataChangeMonitor->SetChanged(true);
        });
}

void TfmDiningReserve::loadPeriods()
{
    // A failure is shown and the window still opens, though without a fresh list of periods.
    try {
        cxComboTimeName->SetListSource(TSettingService::GetBusinessTimes().get());
    } catch (const std::exception& e) {
        showError(this, e);
    }
}

void TfmDiningReserve::loadMembers()
{
    TqmDataSource members;
    if (TqmCommonList::LoadDataMemberList(members))
        qmLookupComboBoxMember->SetListSource(members.DataSet.get());
}

void TfmDiningReserve::loadLookups()
{
    // Dishes and tables have a try block each, so a failure in one still lets the other load. The
    // data sets are kept in members because addDish and addTable look up the picked row in them to
    // get its names and price.
    try {
        m_dishes = TProductService::GetDishProductAll(QString(), false, -1);
        qmLookupProduct->SetListSource(m_dishes.get());
    } catch (const std::exception& e) {
        showError(this, e);
    }
    try {
        m_tables = TDiningTableService::GetDiningTableAllView();
        qmLookupTable->SetListSource(m_tables.get());
    } catch (const std::exception& e) {
        showError(this, e);
    }
}

bool TfmDiningReserve::DoNewEntity(const QStringList* params)
{
    // The lists come first: the parameters below are applied through the lookup boxes, and
    // addTable returns without adding anything while m_tables is not loaded.
    loadPeriods();
    loadMembers();
    loadLookups();
    cxPageControl->setCurrentIndex(0);
    setWindowTitle(QStringLiteral("新增预定"));
    cxBtnArrive->hide();
    TqmEntityForm::DoNewEntity(params);

    // Defaults and parameters are no edits of the user. The monitor stays off until the end of the
    // method, which also clears the changed mark, so a new window closed untouched has nothing to
    // save.
    FDataChangeMonitor->SetEnableMonitor(false);
    // The first ten characters are the date part of a text that may go on with a time. A missing
    // or malformed value gives an invalid date, and the boxes keep the date they have.
    const QString day = DataParamValue(params, QStringLiteral("ReserveTime")).left(10);
    const QDate date = QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
    if (date.isValid()) {
        cxDateReserveDate->setDate(date);
        cxDateCancelDate->setDate(date);
    }
    const QString period = DataParamValue(params, QStringLiteral("TimeSpan"));
    if (!period.isEmpty()) {
        const TqmBizTimeInfo info = TSettingService::GetBusinessTimeInfoByName(period);
        // The coupling runs on the change of the box.
        cxComboTimeName->SetEditValue(info.TimeID.isEmpty() ? QVariant() : QVariant(info.TimeID));
        // Called directly as well, since setting a period the box already holds need not signal a
        // change. The reserve date must be set before this point, because the hold date is worked
        // out from it.
        onPeriodChanged();
    }
    // This parameter carries the key of a dining table, matched against TableID by the lookup. It
    // is not the key of a stored reservation row, although the column of that name is one.
    const QString tableID = DataParamValue(params, QStringLiteral("ReserveTableID"));
    if (!tableID.isEmpty()) {
        qmLookupTable->SetEditValue(tableID);
        addTable();
    }
    try {
        // A number for display: SaveDraft draws its own when the reservation is written, and
        // WriteEntity then shows the stored one. If none can be had, the error is shown and the
        // window opens all the same.
        cxTextDocNo->setText(
            TCommonService::NewEntryNo(TDiningService::ReserveEntry, TqmClock::Now().date()));
    } catch (const std::exception& e) {
        showError(this, e);
    }
    FDataChangeMonitor->SetEnableMonitor(true);
    FDataChangeMonitor->SetChanged(false);
    return true;
}

bool TfmDiningReserve::ClearEntity()
{
    // Clears the link to a stored row: without the old version bytes and loaded date, the next
    // save and the question about past dates treat the window as holding a new booking.
    FTimeStamp.clear();
    FLoadedReserveDate = QDate();
    qmLookupComboBoxMember->SetEditValue(QVariant());
    for (QLineEdit* edit :
         {cxTextCustomerName, cxTextMobilePhone, cxTextTelePhone, cxTextGuestUnit, cxTextDocNo})
        edit->clear();
    cxComboTimeName->SetEditValue(QVariant());
    cxMemoNotes->clear();
    cxCurrencyDepositAmount->setValue(0);
    // Starting values for a new booking: two persons at one table.
    cxCalcPersons->setValue(2);
    cxCalcTables->setValue(1);
    cxGridTable->setRowCount(0);
    cxGridProduct->setRowCount(0);
    lblStatus->setText(StatusLabel(TDiningService::ReserveBooked));
    const QDateTime now = TqmClock::Now();
    cxTextDocDate->setText(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    cxDateReserveDate->setDate(now.date());
    cxDateCancelDate->setDate(now.date());
    const TqmBizTimeInfo period = TSettingService::GetBusinessTimeInfo(now.time());
    if (!period.TimeID.isEmpty()) {
        // The period containing the current time is proposed, with its start as reserve time and
        // one hour more as hold time. m_coupling keeps the three handlers quiet, so the values
        // stay exactly as set here instead of being adjusted halfway.
        m_coupling = true;
        cxComboTimeName->SetEditValue(period.TimeID);
        cxTimeReserveTime->setTime(period.StartTime.time());
        cxTimeCancelTime->setTime(period.StartTime.time().addSecs(kPeriodHoldSecs));
        m_coupling = false;
    }
    return true;
}

bool TfmDiningReserve::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    // Returns false when the reservation does not exist. Otherwise it fills the window from the
    // stored rows and makes it read-only unless the status is ReserveBooked.
    cxPageControl->setCurrentIndex(0);
    FEntityID = entityID;
    cxBtnOK->setText(QStringLiteral("确定"));
    loadPeriods();
    loadMembers();
    const TqmDataSetPtr reserve = TDiningService::GetDiningReserveByID(entityID);
    if (!reserve || reserve->IsEmpty())
        return false;
    reserve->First();
    // The version as it was when the window opened. SaveDraft hands it to CheckReserveDataVersion,
    // so it must come from the same read as the values shown; a later one would hide a change made
    // in between.
    FTimeStamp = TDiningService::DataVersionBytes(reserve->Value(QStringLiteral("DataVersion")));
    // Must be off before the member is set: onMemberChanged would otherwise replace the name,
    // phones and address stored with the reservation by those of the member's record.
    FDataChangeMonitor->SetEnableMonitor(false);
    // Stored times are shown as they are. Without the flag, setting the period would reset them to
    // the period's start, and setting one time could push the other.
    m_coupling = true;
    qmLookupComboBoxMember->SetEditValue(reserve->Value(QStringLiteral("MemberID")));
    cxTextCustomerName->setText(reserve->AsString(QStringLiteral("CustomerName")));
    cxTextMobilePhone->setText(reserve->AsString(QStringLiteral("MobilePhone")));
    cxTextTelePhone->setText(reserve->AsString(QStringLiteral("TelePhone")));
    cxTextGuestUnit->setText(reserve->AsString(QStringLiteral("GuestUnit")));
    cxComboTimeName->SetEditValue(reserve->Value(QStringLiteral("TimeID")));
    const QDateTime reserveTime = reserve->AsDateTime(QStringLiteral("ReserveTime"));
    const QDateTime cancelTime = reserve->AsDateTime(QStringLiteral("CancelTime"));
    cxDateReserveDate->setDate(reserveTime.date());
    // Kept so that ValidateEntity can tell an old booking with an unchanged day from a day newly
    // moved into the past.
    FLoadedReserveDate = reserveTime.date();
    cxTimeReserveTime->setTime(reserveTime.time());
    cxDateCancelDate->setDate(cancelTime.date());
    cxTimeCancelTime->setTime(cancelTime.time());
    m_coupling = false;
    cxCurrencyDepositAmount->setValue(
        reserve->AsCurrency(QStringLiteral("DepositAmount")).RoundTo(-2).ToDouble());
    cxCalcPersons->setValue(reserve->AsInteger(QStringLiteral("Persons")));
    cxCalcTables->setValue(reserve->AsInteger(QStringLiteral("Tables")));
    cxMemoNotes->setPlainText(reserve->AsString(QStringLiteral("Note")));
    cxTextDocNo->setText(reserve->AsString(QStringLiteral("DocNo")));
    cxTextDocDate->setText(reserve->AsDateTime(QStringLiteral("DocDate"))
                               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    const QString status = reserve->AsString(QStringLiteral("ReserveStatus"));
    lblStatus->setText(StatusLabel(status));
    const bool booked = status == TDiningService::ReserveBooked;
    setReadOnly(!booked);

    loadLookups();
    cxGridTable->setRowCount(0);
    const TqmDataSetPtr tables = TDiningService::GetDiningReserveTableViewByID(entityID);
    // Rows are appended without a duplicate check, as each has its own record id. Merging two of
    // them here would make the next save delete the one left out.
    for (int row = 0; row < tables->RecordCount(); ++row)
        AddUnique(cxGridTable,
                  {VarToString(tables->ValueAt(row, kReserveTableID)),
                   VarToString(tables->ValueAt(row, QStringLiteral("TypeName"))),
                   VarToString(tables->ValueAt(row, QStringLiteral("TableName"))),
                   VarToString(tables->ValueAt(row, kTableID))},
                  -1);
    cxGridProduct->setRowCount(0);
    const TqmDataSetPtr dishes = TDiningService::GetDiningReserveProductViewByID(entityID);
    for (int row = 0; row < dishes->RecordCount(); ++row)
        AddUnique(cxGridProduct,
                  {VarToString(dishes->ValueAt(row, QStringLiteral("CodeName"))),
                   VarToString(dishes->ValueAt(row, QStringLiteral("UnitName"))),
                   moneyText(VarToCurrency(dishes->ValueAt(row, QStringLiteral("Price")))),
                   quantityText(VarToDouble(dishes->ValueAt(row, QStringLiteral("Quantity")))),
                   moneyText(VarToCurrency(dishes->ValueAt(row, QStringLiteral("Amount")))),
                   VarToString(dishes->ValueAt(row, kProductID)),
                   VarToString(dishes->ValueAt(row, kReserveProductID))},
                  -1);
    // The monitor gets its final state after the base class has finished, so nothing done while
    // loading counts as an edit.
    const bool ok = TqmEntityForm::DoLoadEntity(entityID, params);
    // A reservation that is no longer booked is only shown: no edit counts.
    FDataChangeMonitor->SetEnableMonitor(booked);
    return ok;
}

void TfmDiningReserve::setReadOnly(bool readOnly)
{
    // The name box is disabled rather than made read-only, and showEvent relies on that to decide
    // whether to give it the focus.
    cxTextCustomerName->setEnabled(!readOnly);
    qmLookupComboBoxMember->setEnabled(!readOnly);
    for (QLineEdit* edit :
         {cxTextMobilePhone, cxTextTelePhone, cxTextGuestUnit, qmLookupTable->LineEdit(),
          qmLookupProduct->LineEdit(), cxComboTimeName->LineEdit()})
        edit->setReadOnly(readOnly);
    cxComboTimeName->setEnabled(!readOnly);
    qmLookupTable->setEnabled(!readOnly);
    qmLookupProduct->setEnabled(!readOnly);
    for (QAbstractSpinBox* box : std::initializer_list<QAbstractSpinBox*>{
             cxDateReserveDate, cxTimeReserveTime, cxDateCancelDate, cxTimeCancelTime,
             cxCurrencyDepositAmount, cxCalcPersons, cxCalcTables, cxSpinQuantity})
        box->setReadOnly(readOnly);
    cxMemoNotes->setReadOnly(readOnly);
    cxBtnDeleteTable->setEnabled(!readOnly);
    cxBtnDeleteProduct->setEnabled(!readOnly);
    // With these two buttons hidden a reservation that is no longer booked has no button left that
    // saves; the remaining one closes the window and is relabelled to say so.
    cxBtnArrive->setVisible(!readOnly);
    cxBtnOK->setVisible(!readOnly);
    GraphicBtnKeyboard->setEnabled(!readOnly);
    cxBtnCancel->setText(readOnly ? QStringLiteral("退出") : QStringLiteral("取消"));
}

// ---- edits

void TfmDiningReserve::onPeriodChanged()
{
    // Picking a period sets the reserve time to its start and the hold time one hour later, and
    // moves the hold date when that hour reaches midnight. The period is looked up by the name
    // shown in the box; an unknown or empty name leaves times and dates alone.
    if (m_coupling)
        return;
    const TqmBizTimeInfo info =
        TSettingService::GetBusinessTimeInfoByName(cxComboTimeName->Text().trimmed());
    if (info.TimeID.isEmpty())
        return;
    const QTime start = info.StartTime.time();
    const int startSecs = start.msecsSinceStartOfDay() / 1000;
    m_coupling = true;
    cxTimeReserveTime->setTime(start);
    cxTimeCancelTime->setTime(start.addSecs(kPeriodHoldSecs));
    // QTime wraps at midnight, so the date has to follow. A start at 23:30 is 84600 seconds, plus
    // 3600 gives 88200, which is past 86400: the hold becomes 00:30 on the next day. A start at
    // 18:00 gives 68400 and stays on the same day.
    cxDateCancelDate->setDate(
        cxDateReserveDate->date().addDays(startSecs + kPeriodHoldSecs >= 24 * 3600 ? 1 : 0));
    m_coupling = false;
}

void TfmDiningReserve::onReserveTimeChanged()
{
    if (m_coupling)
        return;
    const QTime reserve = cxTimeReserveTime->time();
    // The later time gives way to the one the user edits. With a hold at 18:10 and the reserve
    // time moved to 18:00, 17:40 is before 18:00, so the hold moves to 18:30. A hold at 19:00
    // would stay.
    if (cxTimeCancelTime->time().addSecs(-kMinHoldSecs) < reserve) {
        m_coupling = true;
        cxTimeCancelTime->setTime(reserve.addSecs(kMinHoldSecs));
        m_coupling = false;
    }
}

void TfmDiningReserve::onCancelTimeChanged()
{
    if (m_coupling)
        return;
    const QTime hold = cxTimeCancelTime->time();
    // The mirror case: here the reserve time yields. With a reserve time of 18:00 and the hold set
    // to 18:20, 17:50 is before 18:00, so the reserve time becomes 17:50. m_coupling stops that
    // change from calling back into onReserveTimeChanged.
    if (hold.addSecs(-kMinHoldSecs) < cxTimeReserveTime->time()) {
        m_coupling = true;
        cxTimeReserveTime->setTime(hold.addSecs(-kMinHoldSecs));
        m_coupling = false;
    }
}

void TfmDiningReserve::onMemberChanged()
{
    // A picked member fills name, phones and address from the member's record, replacing what was
    // typed; removing the member empties the four boxes. Neither happens while the monitor is off,
    // which is how a load keeps the stored texts. A failed or empty lookup leaves the boxes
    // unchanged.
    const QVariant member = qmLookupComboBoxMember->EditValue();
    if (member.isNull() || member.toString().isEmpty()) {
        if (!FDataChangeMonitor->EnableMonitor())
            return; // filling the window, not a choice of the user
        for (QLineEdit* edit :
             {cxTextCustomerName, cxTextMobilePhone, cxTextTelePhone, cxTextGuestUnit})
            edit->clear();
        return;
    }
    if (!FDataChangeMonitor->EnableMonitor())
        return;
    try {
        const TqmDataSetPtr view = TMemberService::GetMemberViewByID(member.toString());
        if (!view || view->IsEmpty())
            return;
        cxTextCustomerName->setText(view->AsString(QStringLiteral("Name")));
        cxTextMobilePhone->setText(view->AsString(QStringLiteral("MobilePhone")));
        cxTextTelePhone->setText(view->AsString(QStringLiteral("TelePhone")));
        cxTextGuestUnit->setText(view->AsString(QStringLiteral("Address")));
    } catch (const std::exception& e) {
        showError(this, e);
    }
}

void TfmDiningReserve::addTable()
{
    const QVariant key = qmLookupTable->EditValue();
    if (key.isNull() || key.toString().isEmpty() || !m_tables)
        return;
    // Locate also moves m_tables to the found row, and the texts below are read from there.
    if (!m_tables->Locate({kTableID}, {key}))
        return;
    // The empty first cell is the record id: it marks a row that is not stored yet, which
    // mergeRows appends. The key column makes a table picked twice select its existing row.
    AddUnique(cxGridTable,
              {QString(), m_tables->AsString(QStringLiteral("TableTypeName")),
               m_tables->AsString(QStringLiteral("Name")), m_tables->AsString(kTableID)},
              tcTableID);
}

void TfmDiningReserve::addDish()
{
    const QVariant key = qmLookupProduct->EditValue();
    if (key.isNull() || key.toString().isEmpty() || !m_dishes)
        return;
    if (!m_dishes->Locate({kProductID}, {key}))
        return;
    // Price and amount are fixed at the moment of adding: 12.50 with quantity 3 gives 37.50.
    // Changing the quantity box later does not touch rows already in the grid.
    const TqmCurrency price = m_dishes->AsCurrency(QStringLiteral("RetailPrice"));
    const int quantity = cxSpinQuantity->value();
    // No key column, so the same dish may stand in several rows with different quantities. The
    // empty last cell is the record id of a row not stored yet.
    AddUnique(cxGridProduct,
              {m_dishes->AsString(QStringLiteral("CodeName")),
               m_dishes->AsString(QStringLiteral("UnitName")), moneyText(price),
               QString::number(quantity), moneyText(price * quantity),
               m_dishes->AsString(kProductID), QString()},
              -1);
}

void TfmDiningReserve::deleteRow(QTableWidget* grid)
{
    // currentRow is -1 without a current cell. Just the grid changes here; a stored row is deleted
    // at the next save, when mergeRows finds its id missing from the draft.
    const int row = grid->currentRow();
    if (row >= 0)
        grid->removeRow(row);
}

// ---- checks and the save

QDateTime TfmDiningReserve::reserveDateTime() const
{
    // Seconds are dropped because the box shows hours and minutes: a time of 18:30:45 is compared
    // and stored as 18:30:00, the value the user sees.
    return QDateTime(cxDateReserveDate->date(),
                     QTime(cxTimeReserveTime->time().hour(), cxTimeReserveTime->time().minute()));
}

QDateTime TfmDiningReserve::cancelDateTime() const
{
    return QDateTime(cxDateCancelDate->date(),
                     QTime(cxTimeCancelTime->time().hour(), cxTimeCancelTime->time().minute()));
}

bool TfmDiningReserve::ValidateEntity()
{
    // Collects the hints of every failed check before returning, so the user sees them together.
    // lastPage remembers the page to bring forward: -1 means no problem, and a table conflict
    // found last wins over page 0.
    int lastPage = -1;
    if (cxTextCustomerName->text().trimmed().isEmpty()) {
        qmValidate->AddHint(cxTextCustomerName, QStringLiteral("请填写顾客名称!"));
        lastPage = 0;
    }
    const QVariant period = cxComboTimeName->EditValue();
    const QString timeID = period.isNull() ? QString() : period.toString();
    if (timeID.isEmpty()) {
        qmValidate->AddHint(cxComboTimeName, QStringLiteral("请指定预订时段!"));
        lastPage = 0;
    }
    // Date and time are compared together, so a hold at 00:30 on the next day passes for a reserve
    // time of 23:30. Equal moments are refused.
    if (reserveDateTime() >= cancelDateTime()) {
        qmValidate->AddHint(cxDateCancelDate, QStringLiteral("取消日期小于等于预订日期!"));
        qmValidate->AddHint(cxTimeCancelTime, QStringLiteral("取消日期小于等于预订日期!"));
        lastPage = 0;
    }
    // The conflict check works per table, day and period, so it waits until a period is chosen.
    // CheckTableReserve returns true for a conflict and supplies the message shown on the table's
    // cell.
    if (!timeID.isEmpty())
        for (int row = 0; row < cxGridTable->rowCount(); ++row) {
            QString message;
            if (TDiningService::CheckTableReserve(FEntityID, Cell(cxGridTable, row, tcTableID),
                                                  timeID, cxDateReserveDate->date(), message)) {
                qmValidate->AddCellHint(cxGridTable, row, tcTableName, message);
                lastPage = 1;
            }
        }
    if (lastPage >= 0) {
        cxPageControl->setCurrentIndex(lastPage);
        return false;
    }
    // A day already gone is mostly a slip of the keys; a booking recorded
    // afterwards is kept when the user says so. A stored booking whose day
    // is not changed is not asked about again.
    const QDate day = cxDateReserveDate->date();
    // Asked after the other checks have passed, so the user does not confirm a booking that is
    // then refused. For a new booking FLoadedReserveDate is a null date, which differs from any
    // valid day, so the question does come.
    if (day < TqmClock::Now().date() && day != FLoadedReserveDate &&
        TqmWindows::GetWindows().ShowQuestion(PastReserveDateQuestion(),
                                              QMessageBox::Ok | QMessageBox::Cancel,
                                              this) != QMessageBox::Ok) {
        cxPageControl->setCurrentIndex(0);
        cxDateReserveDate->setFocus();
        return false;
    }
    return true;
}

TReserveDraft TfmDiningReserve::draft() const
{
    // A plain copy of the widgets' contents, so that SaveDraft needs nothing from the window.
    // FTimeStamp goes along as the version the edits are based on.
    TReserveDraft d;
    d.ReserveID = FEntityID;
    d.TimeStamp = FTimeStamp;
    d.DocDate = QDateTime::fromString(cxTextDocDate->text(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QVariant member = qmLookupComboBoxMember->EditValue();
    d.MemberID = member.isNull() ? QString() : member.toString();
    d.CustomerName = cxTextCustomerName->text().trimmed();
    d.MobilePhone = cxTextMobilePhone->text();
    d.TelePhone = cxTextTelePhone->text();
    d.GuestUnit = cxTextGuestUnit->text();
    const QVariant period = cxComboTimeName->EditValue();
    d.TimeID = period.isNull() ? QString() : period.toString();
    d.ReserveTime = reserveDateTime();
    d.CancelTime = cancelDateTime();
    // The box delivers a double; rounding to four decimals removes its binary remainder, and
    // SaveDraft rounds the same way before writing.
    d.DepositAmount = TqmCurrency::FromDouble(cxCurrencyDepositAmount->value()).RoundTo(-4);
    d.Persons = cxCalcPersons->value();
    d.Tables = cxCalcTables->value();
    d.Note = cxMemoNotes->toPlainText();
    for (int row = 0; row < cxGridTable->rowCount(); ++row)
        d.TableRows.append({Cell(cxGridTable, row, tcRecordID), Cell(cxGridTable, row, tcTableID)});
    // Price, quantity and amount are read from the cell texts, so the values shown in the grid are
    // the ones saved, even if the dish has been repriced since it was added.
    for (int row = 0; row < cxGridProduct->rowCount(); ++row) {
        TReserveDraft::Dish dish;
        dish.RecordID = Cell(cxGridProduct, row, dcRecordID);
        dish.ProductID = Cell(cxGridProduct, row, dcProductID);
        dish.Price = VarToCurrency(Cell(cxGridProduct, row, dcPrice));
        dish.Quantity = Cell(cxGridProduct, row, dcQuantity).toDouble();
        dish.Amount = VarToCurrency(Cell(cxGridProduct, row, dcAmount));
        d.DishRows.append(dish);
    }
    return d;
}

namespace {

// The stored detail rows the draft no longer lists go; the listed ones are
// edited in place, new ones appended.
template <class Row, class Fill>
void mergeRows(TqmDataSet& rows, const QString& keyField, const QList<Row>& wanted, Fill fill)
{
    // Ids of the stored rows to keep. Rows without an id are new and have nothing stored to match.
    QSet<QString> kept;
    for (const Row& row : wanted)
        if (!row.RecordID.isEmpty())
            kept.insert(row.RecordID);
    // Runs backwards because a deletion shifts the rows behind it; SetRecNo counts from 1, hence
    // index + 1. With A, B and C stored and B plus one new row wanted, C and then A are deleted,
    // after which B is edited and the new row appended.
    for (int index = rows.RecordCount() - 1; index >= 0; --index) {
        rows.SetRecNo(index + 1);
        if (!kept.contains(rows.AsString(keyField)))
            rows.Delete();
    }
    for (const Row& row : wanted) {
        // An id that is no longer among the stored rows falls through to Append, so the listed row
        // is written all the same.
        if (!row.RecordID.isEmpty() && rows.Locate({keyField}, {row.RecordID}))
            rows.Edit();
        else
            rows.Append();
        fill(row);
        rows.Post();
    }
}

} // namespace

QString TfmDiningReserve::SaveDraft(const TReserveDraft& d)
{
    TqmSession& s = *TqmSession::GetSession();
    // The version check, the reads and the writes share one transaction. Inside it, trouble is
    // reported by throwing, and the value of the lambda is the id of the saved reservation.
    return TqmInTransaction(s, [&] {
        // A missing row reads as no version and is refused too: a
        // reservation deleted meanwhile is never written again.
        if (!d.ReserveID.isEmpty())
            TDiningService::CheckReserveDataVersion(d.ReserveID, d.TimeStamp, ConflictMessage());
        // For a new draft this gives an empty set and the row is appended. Number and status are
        // set in that branch alone, so saving an existing reservation changes neither of them.
        const TqmDataSetPtr reserve = TDiningService::GetDiningReserveByID(d.ReserveID);
        if (reserve->IsEmpty()) {
            reserve->Append();
            // Drawn here: the day's number stays locked until the commit.
            reserve->SetValue(
                QStringLiteral("DocNo"),
                TCommonService::NewEntryNo(TDiningService::ReserveEntry, TqmClock::Now().date()));
            reserve->SetValue(QStringLiteral("ReserveStatus"), TDiningService::ReserveBooked);
        } else {
            reserve->First();
            reserve->Edit();
        }
        // The record time comes from the text of a display box; if it cannot be parsed, the
        // current time is used instead.
        reserve->SetValue(QStringLiteral("DocDate"),
                          d.DocDate.isValid() ? d.DocDate : TqmClock::Now());
        reserve->SetValue(QStringLiteral("EntryTypeID"), TDiningService::ReserveEntry);
        reserve->SetValue(QStringLiteral("MemberID"), d.MemberID);
        reserve->SetValue(QStringLiteral("CustomerName"), d.CustomerName);
        reserve->SetValue(QStringLiteral("MobilePhone"), d.MobilePhone);
        reserve->SetValue(QStringLiteral("TelePhone"), d.TelePhone);
        reserve->SetValue(QStringLiteral("GuestUnit"), d.GuestUnit);
        reserve->SetValue(QStringLiteral("TimeID"), d.TimeID);
        reserve->SetValue(QStringLiteral("ReserveTime"), d.ReserveTime);
        reserve->SetValue(QStringLiteral("CancelTime"), d.CancelTime);
        reserve->SetValue(QStringLiteral("DepositAmount"),
                          QVariant::fromValue(d.DepositAmount.RoundTo(-4)));
        reserve->SetValue(QStringLiteral("Persons"), d.Persons);
        reserve->SetValue(QStringLiteral("Tables"), d.Tables);
        reserve->SetValue(QStringLiteral("Note"), d.Note);
        // Derived from the table list on each save, so removing the last table sets the flag back
        // to 0.
        reserve->SetValue(QStringLiteral("IsReserveTable"), d.TableRows.isEmpty() ? 0 : 1);
        reserve->Post();

        // For a new reservation there are no stored rows to compare, so mergeRows appends the
        // whole list. The fill functions set the columns of the current row, between Edit or
        // Append and Post.
        const TqmDataSetPtr tables = TDiningService::GetDiningReserveTableByID(d.ReserveID);
        mergeRows(*tables, kReserveTableID, d.TableRows, [&](const TReserveDraft::Table& row) {
            tables->SetValue(kTableID, row.TableID);
        });
        const TqmDataSetPtr dishes = TDiningService::GetDiningReserveProductByID(d.ReserveID);
        mergeRows(*dishes, kReserveProductID, d.DishRows, [&](const TReserveDraft::Dish& row) {
            dishes->SetValue(QStringLiteral("Price"), QVariant::fromValue(row.Price));
            dishes->SetValue(QStringLiteral("Quantity"), row.Quantity);
            dishes->SetValue(QStringLiteral("Amount"), QVariant::fromValue(row.Amount));
            dishes->SetValue(kProductID, row.ProductID);
        });
        // A plain false is turned into an exception, so callers have a single way to learn that
        // nothing was saved.
        if (!TDiningService::SaveDiningReserve(reserve.get(), tables.get(), dishes.get()))
            throw TqmException(QStringLiteral("预订单没有保存"));
        // A new draft has no id of its own, so the id is read from the saved row.
        reserve->First();
        return reserve->AsString(QStringLiteral("ReserveID"));
    });
}

bool TfmDiningReserve::WriteEntity()
{
    try {
        const QString id = SaveDraft(draft());
        // The window now stands for the stored row. Without the new id another save would create a
        // second reservation, and without the new version it would be refused as a conflict with
        // this window's own save.
        FEntityID = id;
        FTimeStamp = TDiningService::GetReserveDataVersion(id, TqmRowLock::None);
        // The number shown so far was a preview; the one drawn inside the transaction may differ
        // if other reservations were saved in the meantime.
        cxTextDocNo->setText(
            TDiningService::GetDiningReserveByID(id)->AsString(QStringLiteral("DocNo")));
    } catch (const std::exception& e) {
        showError(this, e);
        return false;
    }
    return true;
}

void TfmDiningReserve::arriveClick()
{
    // The arrival window is opened by id, so the reservation has to be stored first, with the
    // latest edits in it. If saving or opening fails, this window stays open.
    if (!SaveEntity())
        return;
    if (TqmEntityForm::LoadEntity(QStringLiteral("TfmDiningReserveArrive"), FEntityID))
        close();
}

void TfmDiningReserve::DoFormClose(QCloseEvent* event)
{
    // The floating keyboard goes with the window.
    TfmKeyboard::CloseWith(FKeyboard);
    TqmEntityForm::DoFormClose(event);
}

void TfmDiningReserve::showEvent(QShowEvent* event)
{
    TqmEntityForm::showEvent(event);
    // In a read-only window the name box is disabled and could not take the focus.
    if (cxTextCustomerName->isEnabled())
        cxTextCustomerName->setFocus();
}
