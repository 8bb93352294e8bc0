#include "Payment.h"

#include "StockLookups.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmLogService.h"
#include "qmLookupComboBox.h"
#include "qmPaymentService.h"
#include "qmSupplierService.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"

#include <QDateEdit>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// A tap selects a cell, a second tap or a key edits it.
constexpr QAbstractItemView::EditTriggers kLineEditTriggers =
    QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed;

const QString kPaymentEntry = QStringLiteral("PAYMENT");
const QString kReceiveEntry = QStringLiteral("RECEIVE");
// The tolerance of the amount checks.
constexpr double kEpsilon = 0.000001;

TqmCurrency moneyOf(const QString& text)
{
    return TqmCurrency::Parse(text).value_or(TqmCurrency());
}

bool confirmed(const QString& question, QWidget* parent)
{
    return TqmWindows::GetWindows().ShowQuestion(question, QMessageBox::Ok | QMessageBox::Cancel,
                                                 parent) == QMessageBox::Ok;
}

QPushButton* barButton(QWidget* parent, QBoxLayout* bar, const QString& text, const char* name)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumHeight(44);
    bar->addWidget(b);
    return b;
}

void insertSorted(QStringList& ids, const QString& id)
{
    if (ids.contains(id))
        return;
    ids.append(id);
    ids.sort();
}

} // namespace

TfmPayment::TfmPayment(QWidget* parent)
    : TfmEntryListForm(parent)
{
    setObjectName(QStringLiteral("fmPayment"));
    setWindowTitle(QStringLiteral("采购付款"));
    FPermissionID = QStringLiteral("_PURCHASE_PAYMENT");
    buildWindow();
    FHasCheckPermission =
        TUserLoginsPermissions::GetCurrent().HasPermission(QStringLiteral("_STOCK_ENTRY_CHECK"));
}

TfmPayment::~TfmPayment() = default;

void TfmPayment::buildWindow()
{
    Pages()->setTabText(0, QStringLiteral("采购付款单据"));
    Pages()->setTabText(1, QStringLiteral("   采购付款历史清单   "));
    auto* page = new QVBoxLayout(EntryPage());
    auto* bar = new QHBoxLayout;
    btnSave = barButton(this, bar, QStringLiteral("保存"), "btnSave");
    btnSaveNew = barButton(this, bar, QStringLiteral("保存新增"), "btnSaveNew");
    btnNew = barButton(this, bar, QStringLiteral("新增"), "btnNew");
    btnPrev = barButton(this, bar, QStringLiteral("前一张"), "btnPrev");
    btnNext = barButton(this, bar, QStringLiteral("后一张"), "btnNext");
    btnCheck = barButton(this, bar, QStringLiteral("审核单据"), "btnCheck");
    btnHistory = barButton(this, bar, QStringLiteral("付款历史清单"), "btnHistory");
    btnPrint = barButton(this, bar, QStringLiteral("打印"), "btnPrint");
    // A payment has no printed form yet: the button would do nothing.
    btnPrint->setVisible(false);
    bar->addStretch(1);
    btnClose = barButton(this, bar, QStringLiteral("   关闭    "), "btnClose");
    page->addLayout(bar);

    auto* head = new QHBoxLayout;
    auto* kind = new QLabel(QStringLiteral("采购付款单"), this);
    QFont big = kind->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    kind->setFont(big);
    lblChecked = new QLabel(QStringLiteral("已审核"), this);
    lblChecked->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    lblChecked->setVisible(false);
    auto* store = new QLabel(this);
    if (TqmAppEnv* env = TqmAppEnv::getAppEnv())
        store->setText(env->StoreName);
    head->addWidget(store);
    head->addStretch(1);
    head->addWidget(kind);
    head->addStretch(1);
    head->addWidget(lblChecked);
    page->addLayout(head);

    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    auto lookup = [this](const char* name) {
        auto* l = new TqmLookupComboBox(this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    cxTextCode = edit("cxTextCode");
    cxDate = new QDateTimeEdit(this);
    cxDate->setObjectName(QStringLiteral("cxDate"));
    cxDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    cxDate->setCalendarPopup(true);
    qmLookupSupplier = lookup("qmLookupSupplier");
    StockLookups::SetupSupplier(qmLookupSupplier);
    qmLookupPayMethod = lookup("qmLookupPayMethod");
    StockLookups::SetupCodeName(qmLookupPayMethod, QStringLiteral("PayMethodID"),
                                QStringLiteral("付款方式"));
    qmLookupContact = lookup("qmLookupContact");
    StockLookups::SetupContact(qmLookupContact);
    qmLookupEmployee = lookup("qmLookupEmployee");
    StockLookups::SetupCodeName(qmLookupEmployee, QStringLiteral("EmployeeID"),
                                QStringLiteral("付款人"));
    cxTextPhone = edit("cxTextPhone");
    cxTextAddress = edit("cxTextAddress");
    cxTextBillNo = edit("cxTextBillNo");
    cxTextNotes = edit("cxTextNotes");
    cxCurrencyPaid = edit("cxCurrencyPaid");
    lblPayable = new QLabel(this);
    lblPayable->setObjectName(QStringLiteral("lblPayable"));
    auto* grid = new QGridLayout;
    auto at = [this, grid](int row, int col, const QString& caption, QWidget* w) {
        grid->addWidget(new QLabel(caption, this), row, col * 2);
        grid->addWidget(w, row, col * 2 + 1);
        w->setMinimumHeight(32);
    };
    at(0, 0, QStringLiteral("单据编号:"), cxTextCode);
    at(0, 1, QStringLiteral("付款日期:"), cxDate);
    at(0, 2, QStringLiteral("付款方式:"), qmLookupPayMethod);
    at(1, 0, QStringLiteral("供应商"), qmLookupSupplier);
    at(1, 1, QStringLiteral("联系人"), qmLookupContact);
    at(1, 2, QStringLiteral("联系电话"), cxTextPhone);
    at(2, 0, QStringLiteral(" 地址 "), cxTextAddress);
    at(2, 1, QStringLiteral("发票号："), cxTextBillNo);
    at(2, 2, QStringLiteral("付款人:"), qmLookupEmployee);
    at(3, 0, QStringLiteral("备注:"), cxTextNotes);
    at(3, 1, QStringLiteral("实付款额："), cxCurrencyPaid);
    at(3, 2, QStringLiteral("付款合计:"), lblPayable);
    page->addLayout(grid);

    auto* lineBar = new QHBoxLayout;
    btnAddLine = barButton(this, lineBar, QStringLiteral("添加采购付款项(&A)"), "btnAddLine");
    btnDeleteLine = barButton(this, lineBar, QStringLiteral("删除付款项(&D)"), "btnDeleteLine");
    lineBar->addStretch(1);
    page->addLayout(lineBar);
    cxGrid = new QTableWidget(0, 12, this);
    cxGrid->setObjectName(QStringLiteral("cxGrid"));
    cxGrid->setHorizontalHeaderLabels(
        {QStringLiteral("采购单号"), QStringLiteral("采购日期"), QStringLiteral("类型"),
         QStringLiteral("采购金额"), QStringLiteral("已付金额"), QStringLiteral("待付款金额"),
         QStringLiteral("本次付款额"), QStringLiteral("剩余未付金额"), QStringLiteral("备注"),
         QStringLiteral("ID"), QStringLiteral("ReceiveID"), QStringLiteral("EntryTypeID")});
    for (int c : {cLineID, cReceiveID, cEntryType})
        cxGrid->setColumnHidden(c, true);
    cxGrid->verticalHeader()->setDefaultSectionSize(40);
    cxGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    page->addWidget(cxGrid, 1);

    auto* foot = new QHBoxLayout;
    lblOperator = new QLabel(this);
    lblChecker = new QLabel(this);
    foot->addWidget(new QLabel(QStringLiteral("制单:"), this));
    foot->addWidget(lblOperator);
    foot->addWidget(new QLabel(QStringLiteral("审核:"), this));
    foot->addWidget(lblChecker);
    foot->addStretch(1);
    btnOK = barButton(this, foot, QStringLiteral("确定(&S)"), "btnOK");
    btnCancel = barButton(this, foot, QStringLiteral("取消(&C)"), "btnCancel");
    page->addLayout(foot);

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
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
    connect(btnAddLine, &QPushButton::clicked, this, guarded([this] { addLineClicked(); }));
    connect(btnDeleteLine, &QPushButton::clicked, this, guarded([this] { deleteLineClicked(); }));
    connect(cxGrid, &QTableWidget::cellChanged, this,
            [this](int row, int column) { TqmGuarded(this, [&] { cellEdited(row, column); }); });
    connect(qmLookupSupplier, &TqmLookupEdit::EditValueChanged, this,
            guarded([this] { supplierChanged(); }));
    connect(qmLookupContact, &TqmLookupEdit::EditValueChanged, this,
            guarded([this] { contactChosen(); }));
    for (TqmLookupEdit* l : {qmLookupPayMethod, qmLookupEmployee})
        connect(l, &TqmLookupEdit::EditValueChanged, this, [this] { noteChanged(); });
    connect(cxDate, &QDateTimeEdit::dateChanged, this, guarded([this] {
                if (FDataChangeMonitor->EnableMonitor())
                    cxTextCode->setText(TCommonService::NewEntryNo(kPaymentEntry, cxDate->date()));
            }));
}

QString TfmPayment::GetEntityFormClass() const
{
    return TfmEntryListForm::registeredClass<TfmPayment>();
}

void TfmPayment::InitForm()
{
    TfmEntryListForm::InitForm();
    for (QWidget* w :
         std::initializer_list<QWidget*>{cxTextCode, cxDate, cxTextPhone, cxTextAddress,
                                         cxTextBillNo, cxTextNotes, cxCurrencyPaid, cxGrid})
        FDataChangeMonitor->AddMonitorItem(w);
}

void TfmPayment::AfterFormCreate()
{
    TfmEntryListForm::AfterFormCreate();
    for (const char* name : {"wmEmployee", "wmPayMethod", "wmSupplier"})
        TqmWindows::GetWindows().SubscriptDataNotify(QString::fromLatin1(name), this);
}

void TfmPayment::InitListConfig()
{
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\PurchasePaymentList.xml");
    FMasterNotityDataType = QStringLiteral("wmPaymentReceive");
    FSubscriptNotityDataTypes = {QStringLiteral("wmSupplier"), QStringLiteral("wmPayMethod")};
    FEntityName = QStringLiteral("Payment");
    FEntityDescription = QStringLiteral("付款单");
}

void TfmPayment::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmPaymentReceive");
}

void TfmPayment::noteChanged()
{
    if (FDataChangeMonitor->EnableMonitor() && !m_filling)
        FDataChangeMonitor->SetChanged(true);
}

// ---- new and load

bool TfmPayment::DoNewEntity(const QStringList* params)
{
    FIsChecked = false;
    FKeptChecked = false;
    FReceiveIDs.clear();
    SetReadOnly(false);
    btnCheck->setEnabled(false);
    LoadLookups();
    const bool result = TfmEntryListForm::DoNewEntity(params);
    if (params) {
        FHightLightReceiveID = DataParamValue(params, QStringLiteral("RECEIVEID"));
        const QString supplier = DataParamValue(params, QStringLiteral("SUPPLIERID"));
        if (!supplier.isEmpty()) {
            m_filling = true;
            StockLookups::LoadSuppliers(m_suppliers, supplier, this);
            qmLookupSupplier->SetListSource(m_suppliers.DataSet.get());
            qmLookupSupplier->SetEditValue(supplier);
            FPrevSupperiID = supplier;
            m_filling = false;
            LoadContacts(supplier);
        }
        if (!FHightLightReceiveID.isEmpty())
            AddReceipts({FHightLightReceiveID});
    }
    return result;
}

bool TfmPayment::ClearEntity()
{
    m_filling = true;
    FDocNo.clear();
    const QDate today = TqmClock::Now().date();
    cxDate->setDate(today);
    cxTextCode->setText(TCommonService::NewEntryNo(kPaymentEntry, today));
    FLookupSupplierLock = true;
    qmLookupSupplier->SetEditValue(QVariant());
    FLookupSupplierLock = false;
    FPrevSupperiID.clear();
    for (TqmLookupComboBox* l : {qmLookupPayMethod, qmLookupContact, qmLookupEmployee})
        l->SetEditValue(QVariant());
    qmLookupContact->LineEdit()->clear();
    for (QLineEdit* e : {cxTextPhone, cxTextAddress, cxTextBillNo, cxTextNotes})
        e->clear();
    cxCurrencyPaid->setText(QStringLiteral("0"));
    lblPayable->setText(TqmCurrency().Format(QString()));
    lblChecker->clear();
    if (TqmAppEnv* env = TqmAppEnv::getAppEnv())
        lblOperator->setText(env->UserName);
    FHightLightReceiveID.clear();
    cxGrid->setRowCount(0);
    FReceiveIDs.clear();
    m_filling = false;
    ShowChecked();
    return true;
}

bool TfmPayment::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    FHightLightReceiveID = DataParamValue(params, QStringLiteral("RECEIVEID"));
    TqmDataSetPtr view = TPaymentService::GetPaymentViewByID(entityID);
    if (!view || view->IsEmpty())
        return false;
    view->First();
    FDataChangeMonitor->SetEnableMonitor(false);
    m_filling = true;
    FEntityID = entityID;
    FDocNo = view->AsString(QStringLiteral("DocNo"));
    cxTextCode->setText(FDocNo);
    cxDate->setDate(view->AsDateTime(QStringLiteral("DocDate")).date());
    const QString supplier = view->AsString(QStringLiteral("SupplierID"));
    const QString payMethod = view->AsString(QStringLiteral("PayMethodID"));
    const QString employee = view->AsString(QStringLiteral("EmployeeID"));
    StockLookups::LoadSuppliers(m_suppliers, supplier, this);
    qmLookupSupplier->SetListSource(m_suppliers.DataSet.get());
    FLookupSupplierLock = true;
    qmLookupSupplier->SetEditValue(supplier);
    FLookupSupplierLock = false;
    FPrevSupperiID = supplier;
    TqmCommonList::LoadDataPayMethodList(m_payMethods, {payMethod});
    qmLookupPayMethod->SetListSource(m_payMethods.DataSet.get());
    qmLookupPayMethod->SetEditValue(payMethod);
    TqmCommonList::LoadDataEmployeeList(m_employees, QString(), {employee});
    qmLookupEmployee->SetListSource(m_employees.DataSet.get());
    qmLookupEmployee->SetEditValue(employee);
    LoadContacts(supplier);
    qmLookupContact->SetEditValue(view->AsString(QStringLiteral("ContactID")));
    const QString contactText = view->AsString(QStringLiteral("Contact"));
    if (!contactText.isEmpty() && qmLookupContact->LineEdit()->text().isEmpty() &&
        !qmLookupContact->Locate(contactText))
        qmLookupContact->LineEdit()->setText(contactText);
    cxTextPhone->setText(view->AsString(QStringLiteral("TelePhone")));
    cxTextAddress->setText(view->AsString(QStringLiteral("Address")));
    cxTextBillNo->setText(view->AsString(QStringLiteral("BillNo")));
    cxTextNotes->setText(view->AsString(QStringLiteral("Notes")));
    lblOperator->setText(view->AsString(QStringLiteral("OperatorName")));
    lblChecker->setText(view->AsString(QStringLiteral("CheckerName")));
    lblPayable->setText(view->AsCurrency(QStringLiteral("PayableAmount")).Format(QString()));
    cxCurrencyPaid->setText(view->AsCurrency(QStringLiteral("Amount")).ToString());
    m_filling = false;
    LoadLines(entityID);
    btnCheck->setEnabled(FHasCheckPermission);
    FIsChecked = view->AsBoolean(QStringLiteral("IsChecked"));
    FKeptChecked = FIsChecked;
    ShowChecked();
    return TfmEntryListForm::DoLoadEntity(entityID, params);
}

void TfmPayment::LoadLookups()
{
    const QString supplier = VarToString(qmLookupSupplier->EditValue());
    const QString payMethod = VarToString(qmLookupPayMethod->EditValue());
    const QString employee = VarToString(qmLookupEmployee->EditValue());
    const bool monitor = FDataChangeMonitor->EnableMonitor();
    FDataChangeMonitor->SetEnableMonitor(false);
    m_filling = true;
    FLookupSupplierLock = true;
    if (StockLookups::LoadSuppliers(m_suppliers, supplier, this)) {
        qmLookupSupplier->SetListSource(m_suppliers.DataSet.get());
        qmLookupSupplier->SetEditValue(supplier.isEmpty() ? QVariant() : QVariant(supplier));
    }
    FLookupSupplierLock = false;
    if (TqmCommonList::LoadDataPayMethodList(m_payMethods, {payMethod})) {
        qmLookupPayMethod->SetListSource(m_payMethods.DataSet.get());
        qmLookupPayMethod->SetEditValue(payMethod.isEmpty() ? QVariant() : QVariant(payMethod));
    }
    if (TqmCommonList::LoadDataEmployeeList(m_employees, QString(), {employee})) {
        qmLookupEmployee->SetListSource(m_employees.DataSet.get());
        qmLookupEmployee->SetEditValue(employee.isEmpty() ? QVariant() : QVariant(employee));
    }
    m_filling = false;
    FDataChangeMonitor->SetEnableMonitor(monitor);
}

void TfmPayment::LoadContacts(const QString& supplierID)
{
    if (!StockLookups::LoadContacts(m_contacts, supplierID, this))
        return;
    const bool filling = m_filling;
    m_filling = true;
    qmLookupContact->SetListSource(m_contacts.DataSet.get());
    m_filling = filling;
}

// ---- lines

QString TfmPayment::cellText(int row, int column) const
{
    const QTableWidgetItem* item = cxGrid->item(row, column);
    return item ? item->text() : QString();
}

void TfmPayment::setCellText(int row, int column, const QString& text, bool editable)
{
    QTableWidgetItem* item = cxGrid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        if (!editable)
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        cxGrid->setItem(row, column, item);
    }
    item->setText(text);
}

int TfmPayment::appendLine()
{
    const int row = cxGrid->rowCount();
    cxGrid->insertRow(row);
    for (int c = cDocNo; c <= cEntryType; ++c)
        setCellText(row, c, QString(), c == cPayNow || c == cNotes);
    return row;
}

void TfmPayment::LoadLines(const QString& paymentID)
{
    const bool filling = m_filling;
    m_filling = true;
    FReceiveIDs.clear();
    cxGrid->setRowCount(0);
    try {
        TqmDataSetPtr lines = TPaymentService::GetPaymentLinesViewByID(paymentID);
        int highlight = -1;
        for (lines->First(); !lines->Eof(); lines->Next()) {
            const TqmCurrency amountR = lines->AsCurrency(QStringLiteral("ReceiveAmountR"));
            const TqmCurrency lastPaidR = lines->AsCurrency(QStringLiteral("LastPaymentAmountR"));
            const TqmCurrency now = lines->AsCurrency(QStringLiteral("Amount"));
            const QString receive = lines->AsString(QStringLiteral("ReceiveID"));
            const int row = appendLine();
            setCellText(row, cLineID, lines->AsString(QStringLiteral("PaymentLineID")));
            setCellText(row, cReceiveID, receive);
            setCellText(row, cEntryType, lines->AsString(QStringLiteral("EntryTypeID")));
            setCellText(row, cDocNo, lines->AsString(QStringLiteral("ReceiveDocNo")));
            setCellText(row, cDocDate,
                        lines->AsDateTime(QStringLiteral("ReceiveDocDate"))
                            .toString(QStringLiteral("yyyy-MM-dd")));
            setCellText(row, cTypeName, lines->AsString(QStringLiteral("EntryTypeName")));
            setCellText(row, cAmount, amountR.ToString());
            setCellText(row, cPaid, (lastPaidR - now).ToString());
            setCellText(row, cOpen, (amountR - (lastPaidR - now)).ToString());
            setCellText(row, cPayNow, now.ToString());
            setCellText(row, cLeft, (amountR - lastPaidR).ToString());
            setCellText(row, cNotes, lines->AsString(QStringLiteral("Notes")));
            insertSorted(FReceiveIDs, receive);
            if (receive == FHightLightReceiveID)
                highlight = row;
        }
        if (highlight >= 0) {
            for (int c : {cDocNo, cDocDate})
                cxGrid->item(highlight, c)->setForeground(QColor(128, 0, 0));
            cxGrid->scrollToItem(cxGrid->item(highlight, cDocNo), QAbstractItemView::PositionAtTop);
        }
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
    m_filling = filling;
}

void TfmPayment::AddReceipts(const QStringList& ids)
{
    const bool filling = m_filling;
    m_filling = true;
    for (const QString& id : ids) {
        if (id.isEmpty() || FReceiveIDs.contains(id))
            continue;
        TForPayFilter filter;
        filter.ReceiveID = id;
        TqmDataSetPtr doc = TPaymentService::GetForPayReceiveView(filter);
        // Only a document still audited and not paid in full.
        if (doc->IsEmpty())
            continue;
        doc->First();
        insertSorted(FReceiveIDs, id);
        const TqmCurrency amountR = doc->AsCurrency(QStringLiteral("AmountR"));
        const TqmCurrency paidR = doc->AsCurrency(QStringLiteral("PaymentAmountR"));
        const int row = appendLine();
        setCellText(row, cReceiveID, id);
        setCellText(row, cDocNo, doc->AsString(QStringLiteral("DocNo")));
        setCellText(
            row, cDocDate,
            doc->AsDateTime(QStringLiteral("DocDate")).toString(QStringLiteral("yyyy-MM-dd")));
        setCellText(row, cTypeName, doc->AsString(QStringLiteral("EntryTypeName")));
        setCellText(row, cEntryType, doc->AsString(QStringLiteral("EntryTypeID")));
        setCellText(row, cAmount, amountR.ToString());
        setCellText(row, cPaid, paidR.ToString());
        setCellText(row, cOpen, (amountR - paidR).ToString());
        setCellText(row, cPayNow, (amountR - paidR).ToString());
        setCellText(row, cLeft, QStringLiteral("0"));
    }
    m_filling = filling;
    UpdateTotals();
}

void TfmPayment::UpdateTotals()
{
    TqmCurrency total;
    for (int row = 0; row < cxGrid->rowCount(); ++row)
        total += moneyOf(cellText(row, cPayNow));
    lblPayable->setText(total.Format(QString()));
    const bool filling = m_filling;
    m_filling = true;
    cxCurrencyPaid->setText(total.ToString());
    m_filling = filling;
}

void TfmPayment::cellEdited(int row, int column)
{
    if (m_filling)
        return;
    noteChanged();
    if (column != cPayNow)
        return;
    m_filling = true;
    const TqmCurrency now = moneyOf(cellText(row, cPayNow));
    setCellText(row, cLeft,
                (moneyOf(cellText(row, cAmount)) - moneyOf(cellText(row, cPaid)) - now).ToString());
    m_filling = false;
    UpdateTotals();
}

void TfmPayment::addLineClicked()
{
    const QString supplier = VarToString(qmLookupSupplier->EditValue());
    if (supplier.isEmpty()) {
        const QString text = QStringLiteral("请先选择供货商，才能添加付款项!");
        TqmWindows::GetWindows().ShowMessage(text, this);
        qmValidate->ClearAll();
        qmValidate->AddHint(qmLookupSupplier, text);
        qmValidate->ShowHint();
        qmLookupSupplier->LineEdit()->setFocus();
        return;
    }
    const std::optional<QStringList> chosen =
        TfmForPayReceiveList::LoadForPay(supplier, FReceiveIDs, this);
    if (!chosen)
        return;
    noteChanged();
    AddReceipts(*chosen);
}

void TfmPayment::deleteLineClicked()
{
    QList<int> rows;
    for (const QModelIndex& index : cxGrid->selectionModel()->selectedRows())
        rows.append(index.row());
    if (rows.isEmpty() && cxGrid->currentRow() >= 0)
        rows.append(cxGrid->currentRow());
    if (rows.isEmpty()) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("请选择一行需要删除的货品项！"), this);
        return;
    }
    if (!confirmed(QStringLiteral("确认要删除这个货品项吗？"), this))
        return;
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows) {
        FReceiveIDs.removeAll(cellText(row, cReceiveID));
        cxGrid->removeRow(row);
    }
    noteChanged();
    UpdateTotals();
}

void TfmPayment::supplierChanged()
{
    const QString supplier = VarToString(qmLookupSupplier->EditValue());
    if (FLookupSupplierLock || m_filling) {
        FPrevSupperiID = supplier;
        return;
    }
    if (supplier == FPrevSupperiID)
        return;
    if (cxGrid->rowCount() > 0 &&
        !confirmed(QStringLiteral("确认要选择其他供应商吗？更新供应商将清除已有的付款信息！"),
                   this)) {
        FLookupSupplierLock = true;
        qmLookupSupplier->SetEditValue(FPrevSupperiID);
        FLookupSupplierLock = false;
        return;
    }
    cxGrid->setRowCount(0);
    FReceiveIDs.clear();
    UpdateTotals();
    FPrevSupperiID = supplier;
    noteChanged();
    m_filling = true;
    cxTextPhone->clear();
    cxTextAddress->clear();
    qmLookupContact->SetEditValue(QVariant());
    qmLookupContact->LineEdit()->clear();
    m_filling = false;
    LoadContacts(supplier);
    if (!supplier.isEmpty()) {
        const QString normal = TSupplierService::GetNormalContactID(supplier);
        if (!normal.isEmpty())
            qmLookupContact->SetEditValue(normal);
    }
}

void TfmPayment::contactChosen()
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

bool TfmPayment::ValidateEntity()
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
            QStringLiteral("Payment"), code, FDocNo, QStringLiteral("EntryTypeID"), kPaymentEntry);
        if (!clash.isEmpty())
            fail(cxTextCode, QStringLiteral("单据编号重复，已有 ") + clash);
    }
    if (!cxDate->date().isValid())
        fail(cxDate, QStringLiteral("请填写付款日期!"));
    if (VarToString(qmLookupPayMethod->EditValue()).isEmpty())
        fail(qmLookupPayMethod, QStringLiteral("请填写付款方式!"));
    for (int row = 0; row < cxGrid->rowCount(); ++row) {
        auto cell = [&](int column, const QString& text) {
            qmValidate->AddCellHint(cxGrid, row, column, text);
            ok = false;
        };
        if (!TCommonService::CheckEntityDataExist(QStringLiteral("Receive"),
                                                  QStringLiteral("ReceiveID"),
                                                  cellText(row, cReceiveID))) {
            cell(cDocNo, TPaymentService::ReceiveGoneMessage());
            continue;
        }
        const double a = moneyOf(cellText(row, cAmount)).ToDouble();
        const double p = moneyOf(cellText(row, cPaid)).ToDouble();
        const double n = moneyOf(cellText(row, cPayNow)).ToDouble();
        if (cellText(row, cEntryType) == kReceiveEntry) {
            if (p + n - a > kEpsilon)
                cell(cPayNow, TPaymentService::OverPayMessage());
            else if (n < -kEpsilon)
                cell(cPayNow, QStringLiteral("付款金额不能小于0!"));
        } else {
            if (p + n - a < -kEpsilon)
                cell(cPayNow, TPaymentService::OverRefundMessage());
            else if (n > kEpsilon)
                cell(cPayNow, QStringLiteral("退款金额不能大于0!"));
        }
    }
    return ok;
}

bool TfmPayment::WriteEntity()
{
    const bool wasSaved = !FEntityID.isEmpty();
    QStringList removed;
    TqmDataSetPtr head = TPaymentService::GetPaymentByID(FEntityID);
    if (head->IsEmpty())
        head->Append();
    else
        head->Edit();
    head->SetValue(QStringLiteral("DocNo"), cxTextCode->text().trimmed());
    head->SetValue(QStringLiteral("DocDate"), QDateTime(cxDate->date(), QTime(0, 0)));
    head->SetValue(QStringLiteral("SupplierID"), VarToString(qmLookupSupplier->EditValue()));
    head->SetValue(QStringLiteral("PayMethodID"), VarToString(qmLookupPayMethod->EditValue()));
    head->SetValue(QStringLiteral("BillNo"), cxTextBillNo->text().trimmed());
    head->SetValue(QStringLiteral("ContactID"), VarToString(qmLookupContact->EditValue()));
    head->SetValue(QStringLiteral("Contact"), qmLookupContact->LineEdit()->text().trimmed());
    head->SetValue(QStringLiteral("TelePhone"), cxTextPhone->text().trimmed());
    head->SetValue(QStringLiteral("Address"), cxTextAddress->text().trimmed());
    head->SetValue(QStringLiteral("Notes"), cxTextNotes->text().trimmed());
    head->SetValue(QStringLiteral("EmployeeID"), VarToString(qmLookupEmployee->EditValue()));
    TqmAppEnv* env = TqmAppEnv::getAppEnv();
    if (!FIsChecked && env)
        head->SetValue(QStringLiteral("OperatorID"), env->UserLoginID);

    TqmDataSetPtr lines = TPaymentService::GetPaymentLinesByID(FEntityID);
    QSet<QString> kept;
    TqmCurrency total;
    for (int row = 0; row < cxGrid->rowCount(); ++row) {
        const QString lineID = cellText(row, cLineID);
        if (!lineID.isEmpty() && lines->Locate({QStringLiteral("PaymentLineID")}, {lineID}))
            lines->Edit();
        else
            lines->Append();
        kept.insert(lineID);
        const TqmCurrency now = moneyOf(cellText(row, cPayNow));
        lines->SetValue(QStringLiteral("ReceiveID"), cellText(row, cReceiveID));
        lines->SetValue(QStringLiteral("Amount"), QVariant::fromValue(now));
        lines->SetValue(QStringLiteral("Notes"), cellText(row, cNotes));
        lines->Post();
        total += now;
    }
    for (lines->First(); !lines->Eof();) {
        if (!kept.contains(lines->AsString(QStringLiteral("PaymentLineID")))) {
            insertSorted(removed, lines->AsString(QStringLiteral("ReceiveID")));
            lines->Delete();
        } else {
            lines->Next();
        }
    }
    head->SetValue(QStringLiteral("PayableAmount"), QVariant::fromValue(total));
    head->SetValue(QStringLiteral("Amount"), QVariant::fromValue(moneyOf(cxCurrencyPaid->text())));
    head->Post();
    const TStockDocKept keptState{FKeptChecked};
    const bool saved = TPaymentService::SavePayment(head.get(), lines.get(), removed, &keptState);
    head->First();
    FEntityID = head->AsString(QStringLiteral("PaymentID"));
    FDocNo = head->AsString(QStringLiteral("DocNo"));
    if (env && !FIsChecked)
        lblOperator->setText(env->UserName);
    LoadLines(FEntityID);
    TLogService::Log(windowTitle(), wasSaved ? QStringLiteral("修改") : QStringLiteral("新增"),
                     QStringLiteral("单号:") + FDocNo + QStringLiteral(" 业务日期:") +
                         cxDate->date().toString(QStringLiteral("yyyy-MM-dd")) +
                         QStringLiteral(" 供应商:") + qmLookupSupplier->LineEdit()->text() +
                         QStringLiteral(" 付款方式:") + qmLookupPayMethod->LineEdit()->text());
    btnCheck->setEnabled(FHasCheckPermission);
    return saved;
}

bool TfmPayment::DeleteDocumentData(const QString& id)
{
    return TPaymentService::DeletePaymentUpdateAmount(id);
}

// ---- commands

void TfmPayment::saveClicked(bool andNew, bool andClose)
{
    if (!SaveEntity())
        return;
    if (andClose) {
        close();
    } else if (andNew) {
        ReleaseEntityData();
        DoNewEntity(nullptr);
    }
}

void TfmPayment::stepClicked(bool forward)
{
    const bool atEnd = forward ? GotoNextEntity() : GotoPrevEntity();
    (forward ? btnNext : btnPrev)->setEnabled(!atEnd);
    (forward ? btnPrev : btnNext)->setEnabled(true);
}

void TfmPayment::checkClicked()
{
    TqmAppEnv* env = TqmAppEnv::getAppEnv();
    if (!FIsChecked) {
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
        TPaymentService::Checked(FEntityID, true);
        FKeptChecked = true;
        lblChecker->setText(env ? env->UserName : QString());
    } else {
        TPaymentService::Checked(FEntityID, false);
        FIsChecked = false;
        FKeptChecked = false;
        lblChecker->clear();
    }
    ShowChecked();
}

void TfmPayment::ShowChecked()
{
    SetReadOnly(FIsChecked);
    lblChecked->setVisible(FIsChecked);
    btnCheck->setText(FIsChecked ? QStringLiteral("取消审核") : QStringLiteral("审核单据"));
}

void TfmPayment::SetReadOnly(bool readOnly)
{
    for (QLineEdit* e :
         {cxTextCode, cxTextPhone, cxTextAddress, cxTextBillNo, cxTextNotes, cxCurrencyPaid})
        e->setReadOnly(readOnly);
    cxDate->setReadOnly(readOnly);
    for (QWidget* w : std::initializer_list<QWidget*>{qmLookupPayMethod, qmLookupEmployee,
                                                      qmLookupSupplier, qmLookupContact, btnAddLine,
                                                      btnDeleteLine, btnSaveNew, btnSave, btnOK})
        w->setEnabled(!readOnly);
    cxGrid->setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers : kLineEditTriggers);
}

void TfmPayment::NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage)
{
    TfmEntryListForm::NotityDataUpdate(senderForm, dataMessage);
    TqmGuarded(this, [&] {
        const QString type = dataMessage.DataType;
        if (type != u"wmEmployee" && type != u"wmPayMethod" && type != u"wmSupplier")
            return;
        const bool monitor = FDataChangeMonitor->EnableMonitor();
        LoadLookups();
        FDataChangeMonitor->SetEnableMonitor(false);
        m_filling = true;
        if (!dataMessage.Data.isEmpty()) {
            if (type == u"wmEmployee")
                qmLookupEmployee->SetEditValue(dataMessage.Data);
            else if (type == u"wmPayMethod")
                qmLookupPayMethod->SetEditValue(dataMessage.Data);
        }
        m_filling = false;
        if (type == u"wmSupplier")
            LoadContacts(VarToString(qmLookupSupplier->EditValue()));
        FDataChangeMonitor->SetEnableMonitor(monitor);
    });
}

// ---------------------------------------------------------------------------
// the picker

TfmForPayReceiveList::TfmForPayReceiveList(const QString& supplierID,
                                           const QStringList& hadSelectIDs, QWidget* parent)
    : QDialog(parent)
    , FSupplierID(supplierID)
    , FHadSelectIDs(hadSelectIDs)
{
    setObjectName(QStringLiteral("fmForPayReceiveList"));
    setWindowTitle(QStringLiteral("待付款采购入库单"));
    resize(900, 520);
    auto* box = new QVBoxLayout(this);
    auto* search = new QHBoxLayout;
    lblSupplier = new QLabel(this);
    cxDateFirst = new QDateEdit(this);
    cxDateLast = new QDateEdit(this);
    const QDate today = TqmClock::Now().date();
    // "本年": this year.
    cxDateFirst->setDate(QDate(today.year(), 1, 1));
    cxDateLast->setDate(QDate(today.year(), 12, 31));
    for (QDateEdit* d : {cxDateFirst, cxDateLast}) {
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
    }
    cxTextKeyword = new QLineEdit(this);
    cxTextKeyword->setObjectName(QStringLiteral("cxTextKeyword"));
    btnSearch = new QPushButton(QStringLiteral("查找"), this);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    btnSearch->setMinimumHeight(44);
    search->addWidget(cxDateFirst);
    search->addWidget(new QLabel(QStringLiteral("至"), this));
    search->addWidget(cxDateLast);
    search->addWidget(new QLabel(QStringLiteral("全文搜索:"), this));
    search->addWidget(cxTextKeyword, 1);
    search->addWidget(btnSearch);
    search->addWidget(lblSupplier);
    box->addLayout(search);
    cxGrid = new QTableWidget(0, 13, this);
    cxGrid->setObjectName(QStringLiteral("cxGrid"));
    cxGrid->setHorizontalHeaderLabels(
        {QStringLiteral("选择"), QStringLiteral("采购单号"), QStringLiteral("采购日期"),
         QStringLiteral("采购金额"), QStringLiteral("已付款金额"), QStringLiteral("是否审核"),
         QStringLiteral("仓库"), QStringLiteral("采购部门"), QStringLiteral("采购人员"),
         QStringLiteral("备注"), QStringLiteral("待付款金额"), QStringLiteral("类型"),
         QStringLiteral("ReceiveID")});
    cxGrid->setColumnHidden(12, true);
    cxGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid->verticalHeader()->setDefaultSectionSize(40);
    box->addWidget(cxGrid, 1);
    auto* buttons = new QHBoxLayout;
    btnAll = barButton(this, buttons, QStringLiteral("全选"), "btnAll");
    btnNone = barButton(this, buttons, QStringLiteral("不选"), "btnNone");
    buttons->addStretch(1);
    btnOK = barButton(this, buttons, QStringLiteral("选择付款"), "btnOK");
    btnCancel = barButton(this, buttons, QStringLiteral("取消"), "btnCancel");
    box->addLayout(buttons);

    lblSupplier->setText(QStringLiteral("供应商:") +
                         TSupplierService::GetSupplierNameByID(supplierID));
    connect(btnSearch, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [&] { Search(); }); });
    connect(btnAll, &QPushButton::clicked, this, [this] { checkAll(true); });
    connect(btnNone, &QPushButton::clicked, this, [this] { checkAll(false); });
    connect(btnOK, &QPushButton::clicked, this, [this] { accept(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(cxGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!m_filling && item->column() == 0)
            rowChecked(item->row());
    });
    connect(cxGrid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        QTableWidgetItem* check = cxGrid->item(row, 0);
        if (check && (check->flags() & Qt::ItemIsUserCheckable))
            check->setCheckState(check->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
}

std::optional<QStringList> TfmForPayReceiveList::LoadForPay(const QString& supplierID,
                                                            const QStringList& hadSelectIDs,
                                                            QWidget* parent)
{
    TfmForPayReceiveList picker(supplierID, hadSelectIDs, parent);
    TqmGuarded(&picker, [&] { picker.Search(); });
    if (picker.exec() != QDialog::Accepted)
        return std::nullopt;
    QStringList ids;
    for (int row = 0; row < picker.cxGrid->rowCount(); ++row)
        if (picker.cxGrid->item(row, 0)->checkState() == Qt::Checked)
            ids.append(picker.cxGrid->item(row, 12)->text());
    ids.sort();
    return ids;
}

void TfmForPayReceiveList::Search()
{
    TForPayFilter filter;
    filter.FirstDay = cxDateFirst->date();
    filter.LastDay = cxDateLast->date();
    filter.SupplierID = FSupplierID;
    TqmDataSetPtr docs;
    try {
        docs = TPaymentService::GetForPayReceiveView(filter, cxTextKeyword->text().trimmed());
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
        return;
    }
    m_filling = true;
    cxGrid->setRowCount(0);
    QStringList selected;
    for (docs->First(); !docs->Eof(); docs->Next()) {
        const int row = cxGrid->rowCount();
        cxGrid->insertRow(row);
        const QString id = docs->AsString(QStringLiteral("ReceiveID"));
        const bool onPayment = FHadSelectIDs.contains(id);
        const bool checked = onPayment || FSelectsIDs.contains(id);
        const bool isReturn = docs->AsString(QStringLiteral("EntryTypeID")) != kReceiveEntry;
        const TqmCurrency amountR = docs->AsCurrency(QStringLiteral("AmountR"));
        const TqmCurrency paidR = docs->AsCurrency(QStringLiteral("PaymentAmountR"));
        const QStringList texts = {
            QString(),
            docs->AsString(QStringLiteral("DocNo")),
            docs->AsDateTime(QStringLiteral("DocDate")).toString(QStringLiteral("yyyy-MM-dd")),
            amountR.ToString(),
            paidR.ToString(),
            docs->AsString(QStringLiteral("isCheckedName")),
            docs->AsString(QStringLiteral("StockName")),
            docs->AsString(QStringLiteral("DepartmentName")),
            docs->AsString(QStringLiteral("EmployeeName")),
            docs->AsString(QStringLiteral("Notes")),
            docs->AsCurrency(QStringLiteral("ForPayAmount")).ToString(),
            docs->AsString(QStringLiteral("EntryTypeName")),
            id};
        for (int c = 0; c < texts.size(); ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            if (isReturn)
                item->setForeground(Qt::red);
            else if (onPayment)
                item->setForeground(QColor(0, 128, 255));
            else if (c == 4 && paidR > TqmCurrency())
                item->setForeground(QColor(128, 0, 0));
            cxGrid->setItem(row, c, item);
        }
        QTableWidgetItem* check = cxGrid->item(row, 0);
        check->setFlags(onPayment ? Qt::ItemIsEnabled
                                  : (Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
        check->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        if (checked)
            selected.append(id);
    }
    selected.sort();
    FSelectsIDs = selected;
    m_filling = false;
    updateCaption();
}

void TfmForPayReceiveList::rowChecked(int row)
{
    const QString id = cxGrid->item(row, 12)->text();
    if (cxGrid->item(row, 0)->checkState() == Qt::Checked)
        insertSorted(FSelectsIDs, id);
    else
        FSelectsIDs.removeAll(id);
    updateCaption();
}

void TfmForPayReceiveList::checkAll(bool checked)
{
    m_filling = true;
    FSelectsIDs.clear();
    for (int row = 0; row < cxGrid->rowCount(); ++row) {
        QTableWidgetItem* check = cxGrid->item(row, 0);
        if (check->flags() & Qt::ItemIsUserCheckable)
            check->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        if (check->checkState() == Qt::Checked)
            insertSorted(FSelectsIDs, cxGrid->item(row, 12)->text());
    }
    m_filling = false;
    updateCaption();
}

void TfmForPayReceiveList::updateCaption()
{
    int count = 0;
    TqmCurrency open;
    for (int row = 0; row < cxGrid->rowCount(); ++row) {
        if (cxGrid->item(row, 0)->checkState() != Qt::Checked)
            continue;
        ++count;
        open += moneyOf(cxGrid->item(row, 3)->text()) - moneyOf(cxGrid->item(row, 4)->text());
    }
    setWindowTitle(QStringLiteral("已选%1张采购单，待付款金额").arg(count) + open.Format());
}
