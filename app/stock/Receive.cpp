#include "Receive.h"

#include "Payment.h"
#include "StockLookups.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmList.h"
#include "qmLogService.h"
#include "qmLookupComboBox.h"
#include "qmLookupTreeView.h"
#include "qmPaymentService.h"
#include "qmProductService.h"
#include "qmPurchasePrinter.h"
#include "qmSession.h"
#include "qmStockDocService.h"
#include "qmStockService.h"
#include "qmSupplierService.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A tap selects a cell, a second tap or a key edits it.
constexpr QAbstractItemView::EditTriggers kLineEditTriggers =
    QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed;

const QString kReceiveEntry = QStringLiteral("RECEIVE");
const QString kNoSelectedLine = QStringLiteral("请选择一行需要删除的货品项！");
const QString kDeleteLineQuestion = QStringLiteral("确认要删除这个货品项吗？");

bool confirmed(const QString& question, QWidget* parent)
{
    return TqmWindows::GetWindows().ShowQuestion(question, QMessageBox::Ok | QMessageBox::Cancel,
                                                 parent) == QMessageBox::Ok;
}

// A money cell's text: four decimals at most, no trailing zeros.
QString moneyText(const TqmCurrency& c)
{
    return c.ToString();
}

TqmCurrency moneyOf(const QString& text)
{
    return TqmCurrency::Parse(text).value_or(TqmCurrency());
}

} // namespace

// ---------------------------------------------------------------------------

TfmReceive::TfmReceive(QWidget* parent)
    : TfmReceive(parent, kReceiveEntry, QStringLiteral("_PURCHASE_RECEIVE"))
{
}

TfmReceive::TfmReceive(QWidget* parent, const QString& entryType, const QString& permission)
    : TfmEntryListForm(parent)
    , FEntryType(entryType)
{
    setObjectName(QStringLiteral("fmReceive"));
    setWindowTitle(QStringLiteral("采购入库"));
    FPermissionID = permission;
    FDataMessage = QStringLiteral("wmReceive");
    buildWindow();
    const TUserLoginsPermissions& rights = TUserLoginsPermissions::GetCurrent();
    FHasCheckPermission = rights.HasPermission(QStringLiteral("_STOCK_ENTRY_CHECK"));
    FHasPayPermission = rights.HasPermission(QStringLiteral("_PURCHASE_PAYMENT"));
    if (TqmAppEnv* env = TqmAppEnv::getAppEnv())
        lblStore->setText(env->StoreName);
}

TfmReceive::~TfmReceive() = default;

void TfmReceive::buildWindow()
{
    Pages()->setTabText(0, QStringLiteral("采购入库单据"));
    Pages()->setTabText(1, QStringLiteral("   采购入库历史清单   "));
    auto* page = new QVBoxLayout(EntryPage());

    // the entry toolbar
    auto* bar = new QHBoxLayout;
    auto button = [this, bar](const QString& text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setMinimumHeight(44);
        bar->addWidget(b);
        return b;
    };
    btnSave = button(QStringLiteral("保存"), "btnSave");
    btnSaveNew = button(QStringLiteral("保存新增"), "btnSaveNew");
    btnNew = button(QStringLiteral("新增"), "btnNew");
    btnPrev = button(QStringLiteral("前一张"), "btnPrev");
    btnNext = button(QStringLiteral("后一张"), "btnNext");
    btnCheck = button(QStringLiteral("审核单据"), "btnCheck");
    btnHistory = button(QStringLiteral("入库历史清单"), "btnHistory");
    btnPrint = button(QStringLiteral("打印"), "btnPrint");
    btnPay = button(QStringLiteral("付款"), "btnPay");
    bar->addStretch(1);
    btnClose = button(QStringLiteral("   关闭    "), "btnClose");
    page->addLayout(bar);

    // the header
    auto* head = new QHBoxLayout;
    lblKind = new QLabel(QStringLiteral("采购入库单"), this);
    QFont big = lblKind->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    lblKind->setFont(big);
    lblStore = new QLabel(this);
    lblChecked = new QLabel(QStringLiteral("已审核"), this);
    lblChecked->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    lblChecked->setVisible(false);
    head->addWidget(lblStore);
    head->addStretch(1);
    head->addWidget(lblKind);
    head->addStretch(1);
    head->addWidget(lblChecked);
    page->addLayout(head);

    cxTextCode = new QLineEdit(this);
    cxTextCode->setObjectName(QStringLiteral("cxTextCode"));
    cxDate = new QDateTimeEdit(this);
    cxDate->setObjectName(QStringLiteral("cxDate"));
    cxDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    cxDate->setCalendarPopup(true);
    qmLookupSupplier = new TqmLookupComboBox(this);
    qmLookupSupplier->setObjectName(QStringLiteral("qmLookupSupplier"));
    StockLookups::SetupSupplier(qmLookupSupplier);
    qmLookupContact = new TqmLookupComboBox(this);
    qmLookupContact->setObjectName(QStringLiteral("qmLookupContact"));
    StockLookups::SetupContact(qmLookupContact);
    cxTextPhone = new QLineEdit(this);
    cxTextPhone->setObjectName(QStringLiteral("cxTextPhone"));
    cxTextAddress = new QLineEdit(this);
    cxTextAddress->setObjectName(QStringLiteral("cxTextAddress"));
    qmLookupStock = new TqmLookupComboBox(this);
    qmLookupStock->setObjectName(QStringLiteral("qmLookupStock"));
    StockLookups::SetupCodeName(qmLookupStock, QStringLiteral("StockID"), QStringLiteral("仓库"));
    qmTreeDept = new TqmLookupTreeView(this);
    qmTreeDept->setObjectName(QStringLiteral("qmTreeDept"));
    qmTreeDept->KeyField = QStringLiteral("DepartmentID");
    qmTreeDept->ParentField = QStringLiteral("ParentID");
    qmTreeDept->ListField = QStringLiteral("CodeName");
    qmLookupEmployee = new TqmLookupComboBox(this);
    qmLookupEmployee->setObjectName(QStringLiteral("qmLookupEmployee"));
    StockLookups::SetupCodeName(qmLookupEmployee, QStringLiteral("EmployeeID"),
                                QStringLiteral("采购员"));
    cxTextNotes = new QLineEdit(this);
    cxTextNotes->setObjectName(QStringLiteral("cxTextNotes"));
    lblOperator = new QLabel(this);
    lblChecker = new QLabel(this);
    btnPayAmount = new QPushButton(this);
    btnPayAmount->setObjectName(QStringLiteral("btnPayAmount"));
    btnPayAmount->setFlat(true);
    btnPayAmount->setVisible(false);
    lblDateCaption = new QLabel(QStringLiteral("入库日期:"), this);

    auto* grid = new QGridLayout;
    auto at = [this, grid](int row, int col, const QString& caption, QWidget* w) {
        grid->addWidget(new QLabel(caption, this), row, col * 2);
        grid->addWidget(w, row, col * 2 + 1);
        w->setMinimumHeight(32);
    };
    at(0, 0, QStringLiteral("单据编号:"), cxTextCode);
    grid->addWidget(lblDateCaption, 0, 2);
    grid->addWidget(cxDate, 0, 3);
    at(0, 2, QStringLiteral("仓库:"), qmLookupStock);
    at(1, 0, QStringLiteral("供应商"), qmLookupSupplier);
    at(1, 1, QStringLiteral("联系人"), qmLookupContact);
    at(1, 2, QStringLiteral("联系电话"), cxTextPhone);
    at(2, 0, QStringLiteral(" 地址 "), cxTextAddress);
    at(2, 1, QStringLiteral("采购部门:"), qmTreeDept);
    at(2, 2, QStringLiteral("采购员:"), qmLookupEmployee);
    at(3, 0, QStringLiteral("备注:"), cxTextNotes);
    page->addLayout(grid);

    // the lines
    auto* lineBar = new QHBoxLayout;
    btnAddLine = new QPushButton(QStringLiteral("添加一行采购货品项(&A)"), this);
    btnAddLine->setObjectName(QStringLiteral("btnAddLine"));
    btnDeleteLine = new QPushButton(QStringLiteral("删除货品项(&D)"), this);
    btnDeleteLine->setObjectName(QStringLiteral("btnDeleteLine"));
    for (QPushButton* b : {btnAddLine, btnDeleteLine}) {
        b->setMinimumHeight(44);
        lineBar->addWidget(b);
    }
    lineBar->addStretch(1);
    page->addLayout(lineBar);
    cxGrid = new QTableWidget(0, 8, this);
    cxGrid->setObjectName(QStringLiteral("cxGrid"));
    cxGrid->setHorizontalHeaderLabels({QStringLiteral("货品"), QStringLiteral("单位"),
                                       QStringLiteral("单价"), QStringLiteral("数量"),
                                       QStringLiteral("金额"), QStringLiteral("保质期"),
                                       QStringLiteral("ID"), QStringLiteral("IsMultilUnit")});
    cxGrid->setColumnHidden(cLineID, true);
    cxGrid->setColumnHidden(cMultiUnit, true);
    cxGrid->setColumnWidth(cProduct, 220);
    cxGrid->verticalHeader()->setDefaultSectionSize(40);
    cxGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    page->addWidget(cxGrid, 1);
    lblTotal = new QLabel(QStringLiteral("  合计:"), this);
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    page->addWidget(lblTotal);

    // the footer
    auto* foot = new QHBoxLayout;
    foot->addWidget(new QLabel(QStringLiteral("制单:"), this));
    foot->addWidget(lblOperator);
    foot->addWidget(new QLabel(QStringLiteral("审核:"), this));
    foot->addWidget(lblChecker);
    foot->addWidget(btnPayAmount);
    foot->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("确定(&S)"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {btnOK, btnCancel}) {
        b->setMinimumSize(100, 44);
        foot->addWidget(b);
    }
    page->addLayout(foot);

    btnListPay = new QPushButton(QStringLiteral("付款"), this);
    btnListPay->setObjectName(QStringLiteral("btnListPay"));
    btnListPay->setMinimumHeight(44);
    if (auto* commands = qobject_cast<QBoxLayout*>(ListPage()->CommandBar()->layout()))
        commands->insertWidget(commands->count() - 1, btnListPay);

    const auto guarded = [this](auto handler) {
        return [this, handler] { TqmGuarded(this, [&] { handler(); }); };
    };
    connect(btnSave, &QPushButton::clicked, this, guarded([this] { saveClicked(false, false); }));
    connect(btnSaveNew, &QPushButton::clicked, this, guarded([this] { saveClicked(true, false); }));
    connect(btnOK, &QPushButton::clicked, this, guarded([this] { saveClicked(false, true); }));
    connect(btnNew, &QPushButton::clicked, this, guarded([this] { NewDocument(); }));
    connect(btnPrev, &QPushButton::clicked, this, guarded([this] { stepClicked(false); }));
    connect(btnNext, &QPushButton::clicked, this, guarded([this] { stepClicked(true); }));
    connect(btnCheck, &QPushButton::clicked, this, guarded([this] { checkClicked(); }));
    connect(btnHistory, &QPushButton::clicked, this, [this] { ShowPage(1); });
    connect(btnPrint, &QPushButton::clicked, this, guarded([this] { printClicked(); }));
    connect(btnPay, &QPushButton::clicked, this, guarded([this] { payClicked(); }));
    connect(btnPayAmount, &QPushButton::clicked, this, guarded([this] { payClicked(); }));
    connect(btnListPay, &QPushButton::clicked, this, guarded([this] { listPayClicked(); }));
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
    connect(btnAddLine, &QPushButton::clicked, this, guarded([this] { addLineClicked(); }));
    connect(btnDeleteLine, &QPushButton::clicked, this, guarded([this] { deleteLineClicked(); }));
    connect(cxGrid, &QTableWidget::cellChanged, this,
            [this](int row, int column) { TqmGuarded(this, [&] { cellEdited(row, column); }); });
    connect(qmLookupSupplier, &TqmLookupEdit::EditValueChanged, this,
            guarded([this] { supplierChosen(); }));
    connect(qmLookupContact, &TqmLookupEdit::EditValueChanged, this,
            guarded([this] { contactChosen(); }));
    connect(qmLookupStock, &TqmLookupEdit::EditValueChanged, this, guarded([this] {
                noteChanged();
                if (!m_filling)
                    LoadProducts();
            }));
    for (TqmLookupEdit* lookup :
         {static_cast<TqmLookupEdit*>(qmLookupEmployee), static_cast<TqmLookupEdit*>(qmTreeDept)})
        connect(lookup, &TqmLookupEdit::EditValueChanged, this, [this] { noteChanged(); });
    connect(cxDate, &QDateTimeEdit::dateChanged, this, guarded([this] {
                // A new date takes a number of that day, also over a typed one.
                if (FDataChangeMonitor->EnableMonitor())
                    cxTextCode->setText(TCommonService::NewEntryNo(FEntryType, cxDate->date()));
            }));
}

QString TfmReceive::GetEntityFormClass() const
{
    return TfmEntryListForm::registeredClass<TfmReceive>();
}

QString TfmReceive::ProductMemo(const QStringList& pieces)
{
    QString memo = pieces.join(QStringLiteral("; "));
    if (memo.size() >= 190)
        memo = memo.left(190) + QStringLiteral("..");
    return memo;
}

void TfmReceive::InitForm()
{
    TfmEntryListForm::InitForm();
    for (QWidget* w : std::initializer_list<QWidget*>{cxTextCode, cxTextPhone, cxTextAddress,
                                                      cxTextNotes, cxDate})
        FDataChangeMonitor->AddMonitorItem(w);
    FDataChangeMonitor->AddMonitorItem(cxGrid);
}

void TfmReceive::AfterFormCreate()
{
    TfmEntryListForm::AfterFormCreate();
    TqmWindows& windows = TqmWindows::GetWindows();
    for (const char* name :
         {"wmEmployee", "wmDepartment", "wmStock", "wmSupplier", "wmProduct", "wmPaymentReceive"})
        windows.SubscriptDataNotify(QString::fromLatin1(name), this);
}

void TfmReceive::InitListConfig()
{
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\PurchaseReceiveList.xml");
    FMasterNotityDataType = QStringLiteral("wmReceive");
    FSubscriptNotityDataTypes = {QStringLiteral("wmSupplier"), QStringLiteral("wmStock"),
                                 QStringLiteral("wmPaymentReceive")};
    FEntityName = QStringLiteral("Receive");
    FEntityDescription = QStringLiteral("采购入库单");
}

void TfmReceive::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = FDataMessage;
}

void TfmReceive::noteChanged()
{
    if (FDataChangeMonitor->EnableMonitor() && !m_filling)
        FDataChangeMonitor->SetChanged(true);
}

// ---- new, load

bool TfmReceive::DoNewEntity(const QStringList* params)
{
    FIsChecked = false;
    FKeptChecked = false;
    SetReadOnly(false);
    btnCheck->setEnabled(false);
    btnPay->setEnabled(false);
    LoadLookups();
    return TfmEntryListForm::DoNewEntity(params);
}

bool TfmReceive::ClearEntity()
{
    m_filling = true;
    FDocNo.clear();
    FLoadProductIDs.clear();
    const QDate today = TqmClock::Now().date();
    cxDate->setDate(today);
    cxTextCode->setText(TCommonService::NewEntryNo(FEntryType, today));
    qmLookupSupplier->SetEditValue(QVariant());
    qmLookupStock->SetEditValue(QVariant());
    qmTreeDept->SetKeyFieldValue(QVariant());
    qmLookupEmployee->SetEditValue(QVariant());
    qmLookupContact->SetEditValue(QVariant());
    qmLookupContact->LineEdit()->clear();
    for (QLineEdit* e : {cxTextPhone, cxTextAddress, cxTextNotes})
        e->clear();
    lblChecker->clear();
    if (TqmAppEnv* env = TqmAppEnv::getAppEnv())
        lblOperator->setText(env->UserName);
    btnPayAmount->setText(QString());
    btnPayAmount->setVisible(false);
    btnPay->setText(QStringLiteral("付款"));
    cxGrid->setRowCount(0);
    m_filling = false;
    appendLine();
    updateTotal();
    ShowChecked();
    return true;
}

bool TfmReceive::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    TqmDataSetPtr view = TReceiveService::GetReceiveViewByID(entityID);
    if (!view || view->IsEmpty())
        return false;
    view->First();
    const QString stored = view->AsString(QStringLiteral("EntryTypeID"));
    if (stored != FEntryType) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("单据类型不正确!") + stored, this);
        return false;
    }
    FDataChangeMonitor->SetEnableMonitor(false);
    m_filling = true;
    FDocNo = view->AsString(QStringLiteral("DocNo"));
    cxTextCode->setText(FDocNo);
    cxDate->setDate(view->AsDateTime(QStringLiteral("DocDate")).date());
    FEntityID = entityID;
    const QString supplier = view->AsString(QStringLiteral("SupplierID"));
    const QString stock = view->AsString(QStringLiteral("StockID"));
    const QString employee = view->AsString(QStringLiteral("EmployeeID"));
    const QString dept = view->AsString(QStringLiteral("DepartmentID"));
    // The lookups with the document's own values, even from the recycle bin.
    LoadSuppliers(supplier);
    TqmCommonList::LoadDataStockList(m_stocks, {stock});
    qmLookupStock->SetListSource(m_stocks.DataSet.get());
    TqmCommonList::LoadDataEmployeeList(m_employees, QString(), {employee});
    qmLookupEmployee->SetListSource(m_employees.DataSet.get());
    TqmCommonList::LoadDataDepartmentList(m_departments, QStringLiteral("NORMAL_DPT"), {dept});
    qmTreeDept->SetListSource(m_departments.DataSet.get());
    qmLookupSupplier->SetEditValue(supplier);
    qmLookupStock->SetEditValue(stock);
    LoadContacts(supplier);
    qmLookupContact->SetEditValue(view->AsString(QStringLiteral("ContactID")));
    const QString contactText = view->AsString(QStringLiteral("Contact"));
    if (!contactText.isEmpty() && qmLookupContact->LineEdit()->text().isEmpty()) {
        // The contact was deleted: its name may still be one of the supplier's.
        if (!qmLookupContact->Locate(contactText))
            qmLookupContact->LineEdit()->setText(contactText);
    }
    cxTextPhone->setText(view->AsString(QStringLiteral("TelePhone")));
    cxTextAddress->setText(view->AsString(QStringLiteral("Address")));
    qmLookupEmployee->SetEditValue(employee);
    cxTextNotes->setText(view->AsString(QStringLiteral("Notes")));
    qmTreeDept->SetKeyFieldValue(dept);
    lblOperator->setText(view->AsString(QStringLiteral("OperatorName")));
    lblChecker->setText(view->AsString(QStringLiteral("CheckerName")));
    m_filling = false;
    LoadLines(entityID);
    btnCheck->setEnabled(FHasCheckPermission);
    FIsChecked = view->AsBoolean(QStringLiteral("IsChecked"));
    FKeptChecked = FIsChecked;
    ShowChecked();
    ShowPayAmount(view->AsCurrency(QStringLiteral("PaymentAmount")),
                  view->AsCurrency(QStringLiteral("Amount")));
    btnPay->setEnabled(FHasPayPermission && FIsChecked);
    LoadProducts();
    return TfmEntryListForm::DoLoadEntity(entityID, params);
}

void TfmReceive::LoadLookups()
{
    const QString supplier = VarToString(qmLookupSupplier->EditValue());
    const QString stock = VarToString(qmLookupStock->EditValue());
    const QString employee = VarToString(qmLookupEmployee->EditValue());
    const QString dept = qmTreeDept->KeyFieldValue();
    const bool monitor = FDataChangeMonitor->EnableMonitor();
    FDataChangeMonitor->SetEnableMonitor(false);
    m_filling = true;
    LoadSuppliers(supplier);
    if (TqmCommonList::LoadDataStockList(m_stocks, {stock})) {
        qmLookupStock->SetListSource(m_stocks.DataSet.get());
        qmLookupStock->SetEditValue(stock.isEmpty() ? QVariant() : QVariant(stock));
    }
    if (TqmCommonList::LoadDataEmployeeList(m_employees, QString(), {employee})) {
        qmLookupEmployee->SetListSource(m_employees.DataSet.get());
        qmLookupEmployee->SetEditValue(employee.isEmpty() ? QVariant() : QVariant(employee));
    }
    if (TqmCommonList::LoadDataDepartmentList(m_departments, QStringLiteral("NORMAL_DPT"),
                                              {dept})) {
        qmTreeDept->SetListSource(m_departments.DataSet.get());
        qmTreeDept->SetKeyFieldValue(dept);
    }
    m_filling = false;
    LoadProducts();
    FDataChangeMonitor->SetEnableMonitor(monitor);
}

void TfmReceive::LoadSuppliers(const QString& selectID)
{
    const QString current = VarToString(qmLookupSupplier->EditValue());
    const QString chosen = selectID.isEmpty() ? current : selectID;
    if (!StockLookups::LoadSuppliers(m_suppliers, chosen, this))
        return;
    const bool filling = m_filling;
    m_filling = true;
    qmLookupSupplier->SetListSource(m_suppliers.DataSet.get());
    qmLookupSupplier->SetEditValue(chosen.isEmpty() ? QVariant() : QVariant(chosen));
    m_filling = filling;
}

void TfmReceive::LoadContacts(const QString& supplierID)
{
    if (!StockLookups::LoadContacts(m_contacts, supplierID, this))
        return;
    const bool filling = m_filling;
    m_filling = true;
    qmLookupContact->SetListSource(m_contacts.DataSet.get());
    m_filling = filling;
}

QStringList TfmReceive::usedProductIDs() const
{
    QStringList ids = FLoadProductIDs;
    for (int row = 0; row < cxGrid->rowCount(); ++row)
        if (!productID(row).isEmpty())
            ids.append(productID(row));
    ids.removeDuplicates();
    return ids;
}

void TfmReceive::LoadProducts()
{
    const QString stock = VarToString(qmLookupStock->EditValue());
    try {
        m_products = TProductService::GetStockProductAllView(
            usedProductIDs(), stock.isEmpty() ? QStringList() : QStringList{stock}, QString());
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
        return;
    }
    const bool filling = m_filling;
    m_filling = true;
    for (int row = 0; row < cxGrid->rowCount(); ++row) {
        if (auto* lookup = qobject_cast<TqmLookupComboBox*>(cxGrid->cellWidget(row, cProduct))) {
            const QVariant key = lookup->EditValue();
            lookup->SetListSource(m_products.get());
            lookup->SetEditValue(key);
        }
    }
    m_filling = filling;
}

void TfmReceive::LoadLines(const QString& receiveID)
{
    const bool filling = m_filling;
    m_filling = true;
    cxGrid->setRowCount(0);
    FLoadProductIDs.clear();
    try {
        TqmDataSetPtr lines = TReceiveService::GetReceiveLinesViewByID(receiveID);
        for (lines->First(); !lines->Eof(); lines->Next()) {
            const QString product = lines->AsString(QStringLiteral("ProductID"));
            FLoadProductIDs.append(product);
            if (!m_products || m_products->IsEmpty())
                m_products = TProductService::GetStockProductAllView(FLoadProductIDs, {}, {});
            const int row = appendLine();
            setCellText(row, cLineID, lines->AsString(QStringLiteral("ReceiveLineID")));
            setCellText(row, cMultiUnit,
                        lines->AsBoolean(QStringLiteral("IsMultilUnit")) ? QStringLiteral("1")
                                                                         : QStringLiteral("0"));
            setProductCell(row, product);
            setUnitCell(row, lines->AsString(QStringLiteral("UnitName")),
                        lines->AsBoolean(QStringLiteral("IsMultilUnit")));
            setCellText(row, cPrice, moneyText(lines->AsCurrency(QStringLiteral("Price"))));
            setCellText(row, cQuantity,
                        QString::number(lines->AsFloat(QStringLiteral("Quantity")), 'g', 12));
            setCellText(row, cAmount, moneyText(lines->AsCurrency(QStringLiteral("Amount"))));
            const QDateTime expiration = lines->AsDateTime(QStringLiteral("Expiration"));
            setCellText(row, cExpiration,
                        expiration.isValid() ? expiration.toString(QStringLiteral("yyyy-MM-dd"))
                                             : QString());
        }
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
    FLoadProductIDs.removeDuplicates();
    m_filling = filling;
    updateTotal();
}

// ---- the lines

QString TfmReceive::cellText(int row, int column) const
{
    const QTableWidgetItem* item = cxGrid->item(row, column);
    return item ? item->text() : QString();
}

void TfmReceive::setCellText(int row, int column, const QString& text)
{
    QTableWidgetItem* item = cxGrid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        cxGrid->setItem(row, column, item);
    }
    item->setText(text);
}

QString TfmReceive::productID(int row) const
{
    auto* lookup = qobject_cast<TqmLookupComboBox*>(cxGrid->cellWidget(row, cProduct));
    return lookup ? VarToString(lookup->EditValue()) : QString();
}

QString TfmReceive::unitName(int row) const
{
    if (auto* combo = qobject_cast<QComboBox*>(cxGrid->cellWidget(row, cUnit)))
        return combo->currentText();
    return cellText(row, cUnit);
}

int TfmReceive::appendLine()
{
    const bool filling = m_filling;
    m_filling = true;
    const int row = cxGrid->rowCount();
    cxGrid->insertRow(row);
    for (int c = cProduct; c <= cMultiUnit; ++c)
        setCellText(row, c, QString());
    for (int c : {cProduct, cUnit})
        cxGrid->item(row, c)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    auto* lookup = new TqmLookupComboBox(cxGrid);
    lookup->setObjectName(QStringLiteral("qmLookupProduct"));
    StockLookups::SetupProduct(lookup);
    if (m_products)
        lookup->SetListSource(m_products.get());
    lookup->setEnabled(!FIsChecked);
    cxGrid->setCellWidget(row, cProduct, lookup);
    connect(lookup, &TqmLookupEdit::EditValueChanged, this, [this, lookup] {
        TqmGuarded(this, [&] {
            for (int r = 0; r < cxGrid->rowCount(); ++r)
                if (cxGrid->cellWidget(r, cProduct) == lookup)
                    productPicked(r);
        });
    });
    m_filling = filling;
    return row;
}

void TfmReceive::setProductCell(int row, const QString& product)
{
    auto* lookup = qobject_cast<TqmLookupComboBox*>(cxGrid->cellWidget(row, cProduct));
    if (!lookup)
        return;
    const bool filling = m_filling;
    m_filling = true;
    if (m_products)
        lookup->SetListSource(m_products.get());
    lookup->SetEditValue(product.isEmpty() ? QVariant() : QVariant(product));
    setCellText(row, cProduct, lookup->LineEdit()->text());
    m_filling = filling;
}

void TfmReceive::setUnitCell(int row, const QString& unit, bool multiUnit)
{
    const bool filling = m_filling;
    m_filling = true;
    cxGrid->removeCellWidget(row, cUnit);
    setCellText(row, cUnit, unit);
    if (multiUnit) {
        TqmDataSource units;
        auto* combo = new QComboBox(cxGrid);
        combo->setObjectName(QStringLiteral("cxComboUnit"));
        if (TqmCommonList::LoadDataProductUnitList(productID(row), units))
            for (units.DataSet->First(); !units.DataSet->Eof(); units.DataSet->Next())
                combo->addItem(units.DataSet->AsString(QStringLiteral("Name")));
        if (combo->findText(unit) < 0)
            combo->addItem(unit);
        combo->setCurrentText(unit);
        combo->setEnabled(!FIsChecked);
        cxGrid->setCellWidget(row, cUnit, combo);
        connect(combo, &QComboBox::currentTextChanged, this, [this, combo] {
            TqmGuarded(this, [&] {
                for (int r = 0; r < cxGrid->rowCount(); ++r)
                    if (cxGrid->cellWidget(r, cUnit) == combo) {
                        setCellText(r, cUnit, combo->currentText());
                        unitChanged(r);
                    }
            });
        });
    }
    m_filling = filling;
}

void TfmReceive::productPicked(int row)
{
    if (m_filling)
        return;
    noteChanged();
    const QString product = productID(row);
    m_filling = true;
    setCellText(row, cProduct,
                product.isEmpty()
                    ? QString()
                    : qobject_cast<TqmLookupComboBox*>(cxGrid->cellWidget(row, cProduct))
                          ->LineEdit()
                          ->text());
    m_filling = false;
    if (product.isEmpty())
        return;
    TqmDataSetPtr price = TProductService::GetProductPurchasePriceViewByID(
        product, cxTextCode->text(), QDateTime(cxDate->date(), QTime(0, 0)));
    if (price->IsEmpty())
        return;
    price->First();
    const bool multi = price->AsBoolean(QStringLiteral("IsMultilUnit"));
    const int factor = std::max(1, price->AsInteger(QStringLiteral("Factor")));
    const TqmCurrency linePrice =
        TqmCurrency::FromDouble(price->AsFloat(QStringLiteral("RLPrice")) * factor);
    m_filling = true;
    setCellText(row, cMultiUnit, multi ? QStringLiteral("1") : QStringLiteral("0"));
    setUnitCell(row, price->AsString(QStringLiteral("UnitName")), multi);
    setCellText(row, cPrice, moneyText(linePrice));
    const double qty = cellText(row, cQuantity).toDouble();
    setCellText(row, cAmount, moneyText(linePrice * qty));
    m_filling = false;
    updateTotal();
}

void TfmReceive::unitChanged(int row)
{
    if (m_filling)
        return;
    noteChanged();
    const QString product = productID(row);
    if (product.isEmpty())
        return;
    const int factor =
        TProductService::GetUnitFactor(TProductService::GetUnitIDByName(product, unitName(row)));
    TqmDataSetPtr price = TProductService::GetProductPurchasePriceViewByID(
        product, cxTextCode->text(), QDateTime(cxDate->date(), QTime(0, 0)));
    if (price->IsEmpty())
        return;
    const TqmCurrency linePrice =
        TqmCurrency::FromDouble(price->AsFloat(QStringLiteral("RLPrice")) * factor);
    m_filling = true;
    setCellText(row, cPrice, moneyText(linePrice));
    setCellText(row, cAmount, moneyText(linePrice * cellText(row, cQuantity).toDouble()));
    m_filling = false;
    updateTotal();
}

void TfmReceive::cellEdited(int row, int column)
{
    if (m_filling)
        return;
    noteChanged();
    m_filling = true;
    const double qty = cellText(row, cQuantity).toDouble();
    if (column == cPrice || column == cQuantity) {
        setCellText(row, cAmount, moneyText(moneyOf(cellText(row, cPrice)) * qty));
    } else if (column == cAmount) {
        // The typed amount stays; the price follows unless nothing is counted.
        if (qty != 0)
            setCellText(row, cPrice, moneyText(moneyOf(cellText(row, cAmount)) / qty));
    }
    m_filling = false;
    updateTotal();
}

void TfmReceive::updateTotal()
{
    TqmCurrency total;
    for (int row = 0; row < cxGrid->rowCount(); ++row)
        total += moneyOf(cellText(row, cAmount));
    lblTotal->setText(QStringLiteral("  合计:") + total.Format(QString()));
}

void TfmReceive::addLineClicked()
{
    const int row = appendLine();
    noteChanged();
    cxGrid->setCurrentCell(row, cProduct);
    if (auto* lookup = qobject_cast<TqmLookupComboBox*>(cxGrid->cellWidget(row, cProduct))) {
        lookup->LineEdit()->setFocus();
        lookup->DropDown();
    }
}

void TfmReceive::deleteLineClicked()
{
    QList<int> rows;
    for (const QModelIndex& index : cxGrid->selectionModel()->selectedRows())
        rows.append(index.row());
    if (rows.isEmpty() && cxGrid->currentRow() >= 0)
        rows.append(cxGrid->currentRow());
    if (rows.isEmpty()) {
        TqmWindows::GetWindows().ShowMessage(kNoSelectedLine, this);
        return;
    }
    if (!confirmed(kDeleteLineQuestion, this))
        return;
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows)
        cxGrid->removeRow(row);
    noteChanged();
    updateTotal();
}

void TfmReceive::ClearMissingProducts()
{
    for (int row = 0; row < cxGrid->rowCount(); ++row) {
        const QString product = productID(row);
        if (product.isEmpty())
            continue;
        TqmDataSetPtr found = TProductService::GetProductByID(product);
        if (!found || found->IsEmpty())
            setProductCell(row, QString());
    }
}

// ---- supplier and contact

void TfmReceive::supplierChosen()
{
    if (m_filling || !FDataChangeMonitor->EnableMonitor())
        return;
    noteChanged();
    const QString supplier = VarToString(qmLookupSupplier->EditValue());
    m_filling = true;
    cxTextPhone->clear();
    cxTextAddress->clear();
    qmLookupContact->SetEditValue(QVariant());
    qmLookupContact->LineEdit()->clear();
    m_filling = false;
    LoadContacts(supplier);
    if (supplier.isEmpty())
        return;
    const QString normal = TSupplierService::GetNormalContactID(supplier);
    if (!normal.isEmpty())
        qmLookupContact->SetEditValue(normal);
}

void TfmReceive::contactChosen()
{
    if (m_filling)
        return;
    noteChanged();
    const QString contact = VarToString(qmLookupContact->EditValue());
    if (contact.isEmpty())
        return;
    const auto [phone, address] = StockLookups::ContactPhoneAddress(contact);
    cxTextPhone->setText(phone);
    cxTextAddress->setText(address);
}

// ---- validation and writing

bool TfmReceive::ValidateEntity()
{
    bool ok = true;
    auto fail = [&](QWidget* control, const QString& text) {
        qmValidate->AddHint(control, text);
        ok = false;
    };
    if (VarToString(qmLookupSupplier->EditValue()).isEmpty())
        fail(qmLookupSupplier, QStringLiteral("请选择供货商!"));
    const QString code = cxTextCode->text().trimmed();
    if (code.isEmpty()) {
        fail(cxTextCode, QStringLiteral("请填写单据编号!"));
    } else {
        const QString clash = TCommonService::CheckDocNoUnique(
            QStringLiteral("Receive"), code, FDocNo, QStringLiteral("EntryTypeID"), FEntryType);
        if (!clash.isEmpty())
            fail(cxTextCode, QStringLiteral("单据编号重复，已有 ") + clash);
    }
    if (!cxDate->date().isValid())
        fail(cxDate, QStringLiteral("请填写入库日期!"));
    if (VarToString(qmLookupStock->EditValue()).isEmpty())
        fail(qmLookupStock, QStringLiteral("请填写仓库!"));
    for (int row = 0; row < cxGrid->rowCount(); ++row) {
        auto cell = [&](int column, const QString& text) {
            qmValidate->AddCellHint(cxGrid, row, column, text);
            ok = false;
        };
        if (productID(row).isEmpty())
            cell(cProduct, QStringLiteral("请选择产品!"));
        if (unitName(row).isEmpty())
            cell(cUnit, QStringLiteral("请选择计量单位!"));
        const QString qty = cellText(row, cQuantity).trimmed();
        if (qty.isEmpty())
            cell(cQuantity, QStringLiteral("请录入入库数量!"));
        else if (TqmCurrency::FromDouble(qty.toDouble()).IsZero())
            cell(cQuantity, QStringLiteral("入库数量不能为0!"));
    }
    return ok;
}

bool TfmReceive::WriteEntity()
{
    const bool wasSaved = !FEntityID.isEmpty();
    TqmDataSetPtr head = TReceiveService::GetReceiveByID(FEntityID);
    if (head->IsEmpty())
        head->Append();
    else
        head->Edit();
    const QDateTime docDate(cxDate->date(), QTime(0, 0));
    head->SetValue(QStringLiteral("DocNo"), cxTextCode->text().trimmed());
    head->SetValue(QStringLiteral("DocDate"), docDate);
    head->SetValue(QStringLiteral("SupplierID"), VarToString(qmLookupSupplier->EditValue()));
    head->SetValue(QStringLiteral("StockID"), VarToString(qmLookupStock->EditValue()));
    head->SetValue(QStringLiteral("ContactID"), VarToString(qmLookupContact->EditValue()));
    head->SetValue(QStringLiteral("Contact"), qmLookupContact->LineEdit()->text().trimmed());
    head->SetValue(QStringLiteral("TelePhone"), cxTextPhone->text().trimmed());
    head->SetValue(QStringLiteral("Address"), cxTextAddress->text().trimmed());
    head->SetValue(QStringLiteral("Notes"), cxTextNotes->text().trimmed());
    head->SetValue(QStringLiteral("DepartmentID"), qmTreeDept->KeyFieldValue());
    head->SetValue(QStringLiteral("EmployeeID"), VarToString(qmLookupEmployee->EditValue()));
    TqmAppEnv* env = TqmAppEnv::getAppEnv();
    if (!FIsChecked && env)
        head->SetValue(QStringLiteral("OperatorID"), env->UserLoginID);

    // BuildLines: grid lines edit their rows by ID, new ones append, rows no
    // line names go.
    TqmDataSetPtr lines = TReceiveService::GetReceiveLinesByID(FEntityID);
    QSet<QString> kept;
    TqmCurrency total;
    QStringList pieces;
    for (int row = 0; row < cxGrid->rowCount(); ++row) {
        const QString product = productID(row);
        if (product.isEmpty())
            continue;
        const QString lineID = cellText(row, cLineID);
        if (!lineID.isEmpty() && lines->Locate({QStringLiteral("ReceiveLineID")}, {lineID}))
            lines->Edit();
        else
            lines->Append();
        kept.insert(lineID);
        const TqmCurrency price = moneyOf(cellText(row, cPrice));
        const double qty = cellText(row, cQuantity).toDouble();
        const TqmCurrency amount = moneyOf(cellText(row, cAmount));
        lines->SetValue(QStringLiteral("ProductID"), product);
        lines->SetValue(QStringLiteral("UnitID"),
                        TProductService::GetUnitIDByName(product, unitName(row)));
        lines->SetValue(QStringLiteral("Price"), QVariant::fromValue(price));
        lines->SetValue(QStringLiteral("Quantity"), qty);
        lines->SetValue(QStringLiteral("Amount"), QVariant::fromValue(amount));
        const QDate expiration = QDate::fromString(cellText(row, cExpiration), Qt::ISODate);
        lines->SetValue(QStringLiteral("Expiration"), expiration.isValid()
                                                          ? QVariant(QDateTime(expiration, QTime()))
                                                          : QVariant());
        lines->Post();
        total += amount;
        TqmDataSetPtr name = TProductService::GetProductByID(product);
        pieces.append((name->IsEmpty() ? QString() : name->AsString(QStringLiteral("Name"))) +
                      QLatin1Char('/') + QString::number(qty, 'f', 2) + unitName(row) +
                      QLatin1Char('/') + amount.Format());
    }
    for (lines->First(); !lines->Eof();) {
        if (!kept.contains(lines->AsString(QStringLiteral("ReceiveLineID"))))
            lines->Delete();
        else
            lines->Next();
    }
    head->SetValue(QStringLiteral("Amount"), QVariant::fromValue(total));
    head->SetValue(QStringLiteral("ProductMemo"), ProductMemo(pieces));
    head->Post();

    const TStockDocKept keptState{FKeptChecked};
    const bool saved =
        TReceiveService::SaveReceive(head.get(), lines.get(), FEntryType, &keptState);
    head->First();
    FEntityID = head->AsString(QStringLiteral("ReceiveID"));
    FDocNo = head->AsString(QStringLiteral("DocNo"));
    if (env && !FIsChecked)
        lblOperator->setText(env->UserName);
    LoadLines(FEntityID);
    TLogService::Log(windowTitle(), wasSaved ? QStringLiteral("修改") : QStringLiteral("新增"),
                     QStringLiteral("单号:") + FDocNo + QStringLiteral(" 业务日期:") +
                         cxDate->date().toString(QStringLiteral("yyyy-MM-dd")) +
                         QStringLiteral(" 供应商:") + qmLookupSupplier->LineEdit()->text() +
                         QStringLiteral(" 仓库:") + qmLookupStock->LineEdit()->text());
    btnCheck->setEnabled(FHasCheckPermission);
    return saved;
}

void TfmReceive::ReleaseEntityData()
{
    TfmEntryListForm::ReleaseEntityData();
}

// ---- commands

void TfmReceive::saveClicked(bool andNew, bool andClose)
{
    if (!SaveEntity())
        return;
    if (andClose) {
        close();
        return;
    }
    if (andNew) {
        ReleaseEntityData();
        DoNewEntity(nullptr);
    }
}

void TfmReceive::stepClicked(bool forward)
{
    const bool atEnd = forward ? GotoNextEntity() : GotoPrevEntity();
    (forward ? btnNext : btnPrev)->setEnabled(!atEnd);
    (forward ? btnPrev : btnNext)->setEnabled(true);
}

void TfmReceive::checkClicked()
{
    TqmAppEnv* env = TqmAppEnv::getAppEnv();
    if (!FIsChecked) {
        // Saved as audited, so that the stored operator stays.
        FIsChecked = true;
        bool saved = false;
        try {
            saved = SaveEntity();
        } catch (...) {
            FIsChecked = false;
            throw;
        }
        if (!saved) {
            FIsChecked = false;
            return;
        }
        TReceiveService::Checked(FEntityID, true);
        FKeptChecked = true;
        lblChecker->setText(env ? env->UserName : QString());
    } else {
        TReceiveService::Checked(FEntityID, false);
        FIsChecked = false;
        FKeptChecked = false;
        lblChecker->clear();
    }
    ShowChecked();
    btnPay->setEnabled(FHasPayPermission && FIsChecked);
}

void TfmReceive::ShowChecked()
{
    SetReadOnly(FIsChecked);
    lblChecked->setVisible(FIsChecked);
    btnCheck->setText(FIsChecked ? QStringLiteral("取消审核") : QStringLiteral("审核单据"));
}

void TfmReceive::SetReadOnly(bool readOnly)
{
    for (QLineEdit* e : {cxTextCode, cxTextPhone, cxTextAddress, cxTextNotes})
        e->setReadOnly(readOnly);
    cxDate->setReadOnly(readOnly);
    for (QWidget* w : std::initializer_list<QWidget*>{
             qmLookupStock, qmLookupEmployee, qmLookupSupplier, qmLookupContact, qmTreeDept,
             btnAddLine, btnDeleteLine, btnSaveNew, btnSave, btnOK})
        w->setEnabled(!readOnly);
    cxGrid->setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers : kLineEditTriggers);
    for (int row = 0; row < cxGrid->rowCount(); ++row)
        for (int c : {cProduct, cUnit})
            if (QWidget* w = cxGrid->cellWidget(row, c))
                w->setEnabled(!readOnly);
}

void TfmReceive::printClicked()
{
    if (!SaveEntity())
        return;
    PrintDocument(FEntityID);
}

void TfmReceive::PrintDocument(const QString& id)
{
    TqmPurchasePrinter().PrintReceive(id);
}

void TfmReceive::ShowPayAmount(const TqmCurrency& paymentAmount, const TqmCurrency& amount)
{
    btnPayAmount->setText(QStringLiteral("已付款额:") + paymentAmount.Format());
    const bool paid = paymentAmount >= amount;
    btnPayAmount->setVisible(paid);
    btnPay->setText(paid ? QStringLiteral("查看付款") : QStringLiteral("付款"));
}

void TfmReceive::payClicked()
{
    if (!FIsChecked && !SaveEntity())
        return;
    OpenPayment(FEntityID, VarToString(qmLookupSupplier->EditValue()));
}

void TfmReceive::listPayClicked()
{
    const QString key = ListPage()->FocusedKey();
    if (key.isEmpty())
        return;
    TqmDataSetPtr view = TReceiveService::GetReceiveViewByID(key);
    if (view->IsEmpty())
        return;
    view->First();
    if (!view->AsBoolean(QStringLiteral("IsChecked"))) {
        TqmWindows::GetWindows().ShowMessage(
            QStringLiteral("本单据不能付款，采购入库单需要审核后才能付款！"), this);
        return;
    }
    OpenPayment(key, view->AsString(QStringLiteral("SupplierID")));
}

void TfmReceive::OpenPayment(const QString& receiveID, const QString& supplierID)
{
    const QStringList params{QStringLiteral("RECEIVEID=") + receiveID,
                             QStringLiteral("SUPPLIERID=") + supplierID};
    TqmDataSetPtr view = TReceiveService::GetReceiveViewByID(receiveID);
    if (view->IsEmpty())
        return;
    view->First();
    const TqmCurrency paid = view->AsCurrency(QStringLiteral("PaymentAmount"));
    const TqmCurrency amount = view->AsCurrency(QStringLiteral("Amount"));
    const QString sign = QStringLiteral("TfmPayment");
    if (paid.IsZero()) {
        TfmEntryListForm::NewEntity<TfmPayment>(&params, sign);
        return;
    }
    const QString chosen = TfmPaymentInfo::LoadPayment(receiveID, !(paid < amount), this);
    if (chosen.isEmpty())
        return;
    if (chosen == u"_NEW" && paid < amount)
        TfmEntryListForm::NewEntity<TfmPayment>(&params, sign);
    else if (chosen != u"_NEW")
        TfmEntryListForm::LoadEntity<TfmPayment>(chosen, &params, sign);
}

// ---- delete

bool TfmReceive::CanDeleteDocument(const QString& id)
{
    TqmDataSetPtr info = TPaymentService::GetPaymentInfo(id);
    if (info->IsEmpty())
        return true;
    info->First();
    TqmWindows::GetWindows().ShowMessage(
        QStringLiteral("本笔单据已付款，付款单号:") + info->AsString(QStringLiteral("DocNo")) +
            QStringLiteral("\r请先删除对应的付款条目后再删除本单据！"),
        this);
    return false;
}

bool TfmReceive::DeleteDocumentData(const QString& id)
{
    // Under the receipt's lock, which a payment's save takes too: a payment
    // that came after the question keeps the receipt, and its postings.
    TqmSession::GetSession()->LockForWrite(QStringLiteral("Receive:") + id);
    if (!CanDeleteDocument(id))
        return false;
    return TStockService::DeleteBillLileFlows(id, FEntryType);
}

// ---- data changes

void TfmReceive::NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage)
{
    TfmEntryListForm::NotityDataUpdate(senderForm, dataMessage);
    TqmGuarded(this, [&] {
        const QString type = dataMessage.DataType;
        const bool monitor = FDataChangeMonitor->EnableMonitor();
        if (type == u"wmSupplier") {
            FDataChangeMonitor->SetEnableMonitor(false);
            LoadSuppliers(dataMessage.Data);
            LoadContacts(VarToString(qmLookupSupplier->EditValue()));
            FDataChangeMonitor->SetEnableMonitor(monitor);
        } else if (type == u"wmStock" || type == u"wmEmployee" || type == u"wmDepartment") {
            LoadLookups();
            FDataChangeMonitor->SetEnableMonitor(false);
            m_filling = true;
            if (!dataMessage.Data.isEmpty()) {
                if (type == u"wmStock")
                    qmLookupStock->SetEditValue(dataMessage.Data);
                else if (type == u"wmEmployee")
                    qmLookupEmployee->SetEditValue(dataMessage.Data);
                else
                    qmTreeDept->SetKeyFieldValue(dataMessage.Data);
            }
            m_filling = false;
            FDataChangeMonitor->SetEnableMonitor(monitor);
        } else if (type == u"wmProduct") {
            LoadProducts();
            ClearMissingProducts();
        } else if (type == u"wmPaymentReceive" && !FEntityID.isEmpty()) {
            TqmDataSetPtr view = TReceiveService::GetReceiveViewByID(FEntityID);
            if (view->IsEmpty())
                return;
            view->First();
            ShowPayAmount(view->AsCurrency(QStringLiteral("PaymentAmount")),
                          view->AsCurrency(QStringLiteral("Amount")));
            btnPay->setEnabled(FHasPayPermission && view->AsBoolean(QStringLiteral("IsChecked")));
        }
    });
}

// ---------------------------------------------------------------------------
// the purchase return

TfmReceiveReturn::TfmReceiveReturn(QWidget* parent)
    : TfmReceive(parent, QStringLiteral("RECEIVE_RETURN"), QStringLiteral("_PURCHASE_RECEIVE_RE"))
{
    setObjectName(QStringLiteral("fmReceiveReturn"));
    setWindowTitle(QStringLiteral("采购退货"));
    FDataMessage = QStringLiteral("wmReceiveReturn");
    Pages()->setTabText(0, QStringLiteral("采购退货单据"));
    lblKind->setText(QStringLiteral("采购退货单"));
    lblDateCaption->setText(QStringLiteral("退货日期:"));
    btnAddLine->setText(QStringLiteral("添加一行退货项(&A)"));
}

QString TfmReceiveReturn::GetEntityFormClass() const
{
    return TfmEntryListForm::registeredClass<TfmReceiveReturn>();
}

void TfmReceiveReturn::InitListConfig()
{
    TfmReceive::InitListConfig();
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\ReceiveReturnList.xml");
    FMasterNotityDataType = QStringLiteral("wmReceiveReturn");
    FSubscriptNotityDataTypes.append({QStringLiteral("wmSupplier"), QStringLiteral("wmStock")});
    FEntityName = QStringLiteral("Receive");
    FEntityDescription = QStringLiteral("采购退货单");
}

void TfmReceiveReturn::PrintDocument(const QString& id)
{
    TqmPurchasePrinter().PrintReceiveReturn(id);
}

// ---------------------------------------------------------------------------
// the payments of one document

TfmPaymentInfo::TfmPaymentInfo(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmPaymentInfo"));
    setWindowTitle(QStringLiteral("付款信息"));
    resize(520, 360);
    auto* box = new QVBoxLayout(this);
    lvPayments = new QTreeWidget(this);
    lvPayments->setObjectName(QStringLiteral("lvPayments"));
    lvPayments->setRootIsDecorated(false);
    lvPayments->setHeaderLabels(
        {QStringLiteral("付款单号"), QStringLiteral("付款日期"), QStringLiteral("付款金额")});
    box->addWidget(lvPayments, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    btnNewPayment = new QPushButton(QStringLiteral("新增付款单"), this);
    btnNewPayment->setObjectName(QStringLiteral("btnNewPayment"));
    btnNewPayment->setVisible(false);
    btnView = new QPushButton(QStringLiteral("查看"), this);
    btnView->setObjectName(QStringLiteral("btnView"));
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {btnNewPayment, btnView, btnCancel}) {
        b->setMinimumHeight(44);
        row->addWidget(b);
    }
    box->addLayout(row);
    connect(btnView, &QPushButton::clicked, this, [this] { viewClicked(); });
    connect(lvPayments, &QTreeWidget::itemDoubleClicked, this, [this] { viewClicked(); });
    connect(btnNewPayment, &QPushButton::clicked, this, [this] {
        Result = QStringLiteral("_NEW");
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfmPaymentInfo::viewClicked()
{
    QTreeWidgetItem* item = lvPayments->currentItem();
    if (!item) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("请选择一张付款单查看付款详情！"),
                                             this);
        return;
    }
    Result = item->data(0, Qt::UserRole).toString();
    accept();
}

QString TfmPaymentInfo::LoadPayment(const QString& receiveID, bool isView, QWidget* parent)
{
    TfmPaymentInfo dialog(parent);
    try {
        TqmDataSetPtr info = TPaymentService::GetPaymentInfo(receiveID);
        for (info->First(); !info->Eof(); info->Next()) {
            auto* item = new QTreeWidgetItem(dialog.lvPayments);
            item->setText(0, info->AsString(QStringLiteral("DocNo")));
            item->setText(
                1,
                info->AsDateTime(QStringLiteral("DocDate")).toString(QStringLiteral("yyyy-MM-dd")));
            item->setText(2, info->AsCurrency(QStringLiteral("PayAmount")).Format());
            item->setData(0, Qt::UserRole, info->AsString(QStringLiteral("PaymentID")));
        }
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), parent);
    }
    if (!isView) {
        dialog.setWindowTitle(QStringLiteral("可选择已有的“付款单”继续付款"));
        dialog.btnView->setText(QStringLiteral("选择付款单付款"));
        dialog.btnView->setFixedWidth(300);
        dialog.btnNewPayment->setVisible(true);
    }
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.Result;
}
