/*
 * Runs the window in which a supplier's receipts and returns are paid, from a new or loaded
 * document through line entry to checking and saving. Lines come from AddReceipts, fed by the
 * picker or a RECEIVEID parameter, or from LoadLines for a saved payment; both fill the same grid
 * and FReceiveIDs, the keys already on it. payNow supplies the typed amount to totals, checks and
 * writing alike. m_filling mutes cellEdited while code writes cells, and FLookupSupplierLock keeps
 * SupplierChosen from asking and clearing. WriteEntity turns the rows into line records, saves
 * them and loads them again.
 */
#include "Payment.h"

#include "ForPayReceiveList.h"
#include "StockLookups.h"
#include "StockWindowParts.h"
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
#include "qmTextLimit.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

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

const QString kPaymentEntry = QStringLiteral("PAYMENT");
// ValidateEntity tests a line's entry type against this: a match is checked as a receipt, any
// other value as a return with the signs turned round.
const QString kReceiveEntry = QStringLiteral("RECEIVE");
// The tolerance of the amount checks.
constexpr double kEpsilon = 0.000001;

// Only OK counts as consent; Cancel or any other result leaves things as they are.
bool confirmed(const QString& question, QWidget* parent)
{
    return TqmWindows::GetWindows().ShowQuestion(question, QMessageBox::Ok | QMessageBox::Cancel,
                                                 parent) == QMessageBox::Ok;
}

} // namespace

TfmPayment::TfmPayment(QWidget* parent)
    : TfmSupplierDocForm(parent, kPaymentEntry, QStringLiteral("_PURCHASE_PAYMENT"),
                         {QStringLiteral("采购付款"), QStringLiteral("采购付款单据"),
                          QStringLiteral("   采购付款历史清单   "), QStringLiteral("采购付款单"),
                          QStringLiteral("付款历史清单"), QStringLiteral("付款日期:")},
                         QStringLiteral("付款人"))
{
    setObjectName(QStringLiteral("fmPayment"));
    // The controls must exist before the limits are set, as cxTextBillNo is created in
    // buildWindow.
    buildWindow();
    LimitHeadTexts(QStringLiteral("Payment"));
    TqmLimitTextToColumn(cxTextBillNo, QStringLiteral("Payment"), QStringLiteral("BillNo"));
}

TfmPayment::~TfmPayment() = default;

void TfmPayment::buildWindow()
{
    // A payment has no printed form yet: the button would do nothing.
    btnPrint->setVisible(false);
    qmLookupPayMethod = new TqmLookupComboBox(this);
    qmLookupPayMethod->setObjectName(QStringLiteral("qmLookupPayMethod"));
    StockLookups::SetupCodeName(qmLookupPayMethod, QStringLiteral("PayMethodID"),
                                QStringLiteral("付款方式"));
    cxTextBillNo = new QLineEdit(this);
    cxTextBillNo->setObjectName(QStringLiteral("cxTextBillNo"));
    // The amount really paid is typed here and kept apart from lblPayable, the sum of the lines.
    // UpdateTotals sets both to the sum, and the user may then change this one.
    cxCurrencyPaid = new QLineEdit(this);
    cxCurrencyPaid->setObjectName(QStringLiteral("cxCurrencyPaid"));
    lblPayable = new QLabel(this);
    lblPayable->setObjectName(QStringLiteral("lblPayable"));
    QGridLayout* grid =
        AddPartyFields(QStringLiteral("付款方式:"), qmLookupPayMethod, QStringLiteral("发票号："),
                       cxTextBillNo, QStringLiteral("付款人:"));
    AddField(grid, 3, 1, QStringLiteral("实付款额："), cxCurrencyPaid);
    AddField(grid, 3, 2, QStringLiteral("付款合计:"), lblPayable);
    // The header order has to match the column constants from cDocNo to cEntryType, because cells
    // are reached by these constants everywhere below.
    cxGrid = AddLineGrid(
        QStringLiteral("添加采购付款项(&A)"), QStringLiteral("删除付款项(&D)"),
        {QStringLiteral("采购单号"), QStringLiteral("采购日期"), QStringLiteral("类型"),
         QStringLiteral("采购金额"), QStringLiteral("已付金额"), QStringLiteral("待付款金额"),
         QStringLiteral("本次付款额"), QStringLiteral("剩余未付金额"), QStringLiteral("备注"),
         QStringLiteral("ID"), QStringLiteral("ReceiveID"), QStringLiteral("EntryTypeID")},
        cLineID, btnAddLine, btnDeleteLine);
    // A return's line pays back: its amount is below 0.
    StockParts::CheckTypedFigures(cxGrid, {}, {cPayNow}, {}, true);
    AddFooter();

    connect(btnAddLine, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { addLineClicked(); }); });
    // The callback reads the receipt key out of the row, so it depends on the row still being
    // there when it is called. Taking the key out of FReceiveIDs lets the same receipt be added
    // again later; left in, AddReceipts would skip it silently.
    connect(btnDeleteLine, &QPushButton::clicked, this, [this] {
        TqmGuarded(this, [this] {
            if (DeleteSelectedLines(cxGrid, [this](int row) {
                    FReceiveIDs.removeAll(CellText(cxGrid, row, cReceiveID));
                }))
                UpdateTotals();
        });
    });
    // cellChanged fires for values written by code as well as typed ones; cellEdited tells them
    // apart by m_filling.
    connect(cxGrid, &QTableWidget::cellChanged, this,
            [this](int row, int column) { TqmGuarded(this, [&] { cellEdited(row, column); }); });
    connect(qmLookupPayMethod, &TqmLookupEdit::EditValueChanged, this, [this] { MarkChanged(); });
    LookupAdds()->OfferEmployee(qmLookupEmployee, nullptr);
}

QString TfmPayment::GetEntityFormClass() const
{
    return TfmEntryListForm::registeredClass<TfmPayment>();
}

void TfmPayment::InitForm()
{
    TfmSupplierDocForm::InitForm();
    // qmLookupPayMethod is not in this list because its EditValueChanged signal is connected to
    // MarkChanged in buildWindow.
    for (QWidget* w :
         std::initializer_list<QWidget*>{cxTextCode, cxDate, cxTextPhone, cxTextAddress,
                                         cxTextBillNo, cxTextNotes, cxCurrencyPaid, cxGrid})
        FDataChangeMonitor->AddMonitorItem(w);
}

void TfmPayment::AfterFormCreate()
{
    TfmSupplierDocForm::AfterFormCreate();
    // These are the three types NotityDataUpdate reacts to; a new one has to be added in both
    // places.
    for (const char* name : {"wmEmployee", "wmPayMethod", "wmSupplier"})
        TqmWindows::GetWindows().SubscriptDataNotify(QString::fromLatin1(name), this);
}

void TfmPayment::InitListConfig()
{
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\PurchasePaymentList.xml");
    // SetDataMessage puts the same text into DataType, so the two should be changed together.
    FMasterNotityDataType = QStringLiteral("wmPaymentReceive");
    FSubscriptNotityDataTypes = {QStringLiteral("wmSupplier"), QStringLiteral("wmPayMethod")};
    FEntityName = QStringLiteral("Payment");
    FEntityDescription = QStringLiteral("付款单");
}

void TfmPayment::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmPaymentReceive");
}

void TfmPayment::CheckDocument(const QString& id, bool checked)
{
    TPaymentService::Checked(id, checked);
}

// ---- new and load

bool TfmPayment::DoNewEntity(const QStringList* params)
{
    FReceiveIDs.clear();
    LoadLookups();
    const bool result = TfmSupplierDocForm::DoNewEntity(params);
    if (params) {
        // The parameters are taken up after the base call, since ClearEntity empties the highlight
        // key, the supplier and the grid and would undo them if it ran later.
        FHightLightReceiveID = DataParamValue(params, QStringLiteral("RECEIVEID"));
        const QString supplier = DataParamValue(params, QStringLiteral("SUPPLIERID"));
        if (!supplier.isEmpty()) {
            // Under the lock SupplierChosen just records the key and returns, so presetting a
            // supplier neither asks a question nor clears lines. FPrevSupperiID is set as well, so
            // that the next choice is compared with this supplier.
            FLookupSupplierLock = true;
            LoadSuppliers(supplier);
            FLookupSupplierLock = false;
            FPrevSupperiID = supplier;
            LoadContacts(supplier);
        }
        if (!FHightLightReceiveID.isEmpty())
            AddReceipts({FHightLightReceiveID});
    }
    return result;
}

bool TfmPayment::ClearEntity()
{
    ClearHeader();
    // Two guards are used in turn: the lock keeps SupplierChosen from asking whether to drop the
    // lines while the party is emptied, and m_filling then covers the remaining fields and the
    // grid.
    FLookupSupplierLock = true;
    ClearParty();
    FLookupSupplierLock = false;
    m_filling = true;
    FPrevSupperiID.clear();
    qmLookupPayMethod->SetEditValue(QVariant());
    cxTextBillNo->clear();
    cxCurrencyPaid->setText(QStringLiteral("0"));
    lblPayable->setText(TqmCurrency().Format(QString()));
    FHightLightReceiveID.clear();
    cxGrid->setRowCount(0);
    // Must be emptied together with the grid. A key left behind would make AddReceipts take the
    // receipt for one already on the payment.
    FReceiveIDs.clear();
    m_filling = false;
    return true;
}

bool TfmPayment::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    // Has to be set before the base call, because LoadLines compares each line's receipt with it
    // to find the row to highlight.
    FHightLightReceiveID = DataParamValue(params, QStringLiteral("RECEIVEID"));
    return TfmSupplierDocForm::DoLoadEntity(entityID, params);
}

TqmDataSetPtr TfmPayment::ReadView(const QString& id)
{
    return TPaymentService::GetPaymentViewByID(id);
}

void TfmPayment::LoadDocumentHead(const TqmDataSet& view)
{
    FLookupSupplierLock = true;
    LoadParty(view);
    FLookupSupplierLock = false;
    // Remembers the loaded supplier as the one to go back to when the user picks another and then
    // declines to clear the lines.
    FPrevSupperiID = SupplierID();
    const QString payMethod = view.AsString(QStringLiteral("PayMethodID"));
    if (TqmCommonList::LoadDataPayMethodList(m_payMethods, {payMethod}))
        qmLookupPayMethod->SetListSource(m_payMethods.DataSet.get());
    qmLookupPayMethod->SetEditValue(payMethod);
    cxTextBillNo->setText(view.AsString(QStringLiteral("BillNo")));
    // The stored sum and the stored paid amount are shown separately, as they may differ.
    // LoadLines does not call UpdateTotals, so the stored paid amount stands until a line is
    // changed.
    lblPayable->setText(view.AsCurrency(QStringLiteral("PayableAmount")).Format(QString()));
    cxCurrencyPaid->setText(view.AsCurrency(QStringLiteral("Amount")).ToString());
}

void TfmPayment::LoadDocumentLines(const QString& id, const TqmDataSet& /*view*/)
{
    LoadLines(id);
}

void TfmPayment::ReloadLookups()
{
    LoadLookups();
}

void TfmPayment::LoadLookups()
{
    // Reads the present choice first, so that it can be put back once the list source has been
    // exchanged. An empty key goes back as a null QVariant, not as an empty string.
    const QString payMethod = VarToString(qmLookupPayMethod->EditValue());
    const bool monitor = FDataChangeMonitor->EnableMonitor();
    FDataChangeMonitor->SetEnableMonitor(false);
    FLookupSupplierLock = true;
    LoadPartyLookups();
    FLookupSupplierLock = false;
    m_filling = true;
    if (TqmCommonList::LoadDataPayMethodList(m_payMethods, {payMethod})) {
        qmLookupPayMethod->SetListSource(m_payMethods.DataSet.get());
        qmLookupPayMethod->SetEditValue(payMethod.isEmpty() ? QVariant() : QVariant(payMethod));
    }
    m_filling = false;
    // Restores the state found on entry instead of plainly switching on, so a caller that had the
    // monitor off keeps it off.
    FDataChangeMonitor->SetEnableMonitor(monitor);
}

// ---- lines

int TfmPayment::appendLine()
{
    const int row = cxGrid->rowCount();
    cxGrid->insertRow(row);
    // Creates an item in each column from cDocNo to cEntryType, so later code such as the
    // highlight in LoadLines can use item() without a null test. The flag is true for the pay-now
    // amount and the notes, the two columns meant for typing. cLineID stays empty, which marks a
    // row not yet saved.
    for (int c = cDocNo; c <= cEntryType; ++c)
        SetCellText(cxGrid, row, c, QString(), c == cPayNow || c == cNotes);
    return row;
}

void TfmPayment::LoadLines(const QString& paymentID)
{
    // The old value is put back at the end, so a caller that is itself filling stays muted after
    // this returns.
    const bool filling = m_filling;
    m_filling = true;
    FReceiveIDs.clear();
    cxGrid->setRowCount(0);
    try {
        TqmDataSetPtr lines = TPaymentService::GetPaymentLinesViewByID(paymentID);
        int highlight = -1;
        for (lines->First(); !lines->Eof(); lines->Next()) {
            // Payments go to the cent: a receipt is owed what it shows.
            const TqmCurrency amountR =
                lines->AsCurrency(QStringLiteral("ReceiveAmountR")).RoundTo(-2);
            const TqmCurrency lastPaidR = lines->AsCurrency(QStringLiteral("LastPaymentAmountR"));
            const TqmCurrency now = lines->AsCurrency(QStringLiteral("Amount"));
            const QString receive = lines->AsString(QStringLiteral("ReceiveID"));
            const int row = appendLine();
            SetCellText(cxGrid, row, cLineID, lines->AsString(QStringLiteral("PaymentLineID")));
            SetCellText(cxGrid, row, cReceiveID, receive);
            SetCellText(cxGrid, row, cEntryType, lines->AsString(QStringLiteral("EntryTypeID")));
            SetCellText(cxGrid, row, cDocNo, lines->AsString(QStringLiteral("ReceiveDocNo")));
            SetCellText(cxGrid, row, cDocDate,
                        lines->AsDateTime(QStringLiteral("ReceiveDocDate"))
                            .toString(QStringLiteral("yyyy-MM-dd")));
            SetCellText(cxGrid, row, cTypeName, lines->AsString(QStringLiteral("EntryTypeName")));
            SetCellText(cxGrid, row, cAmount, amountR.ToString());
            // LastPaymentAmountR counts this payment too, so its own amount is taken off to get
            // what was paid besides it. With a receipt of 100, a last paid figure of 70 and 30 on
            // this line, the row shows 40 paid, 60 open, 30 now and 30 left.
            SetCellText(cxGrid, row, cPaid, (lastPaidR - now).ToString());
            SetCellText(cxGrid, row, cOpen, (amountR - (lastPaidR - now)).ToString());
            SetCellText(cxGrid, row, cPayNow, now.ToString());
            SetCellText(cxGrid, row, cLeft, (amountR - lastPaidR).ToString());
            SetCellText(cxGrid, row, cNotes, lines->AsString(QStringLiteral("Notes")));
            StockParts::InsertSorted(FReceiveIDs, receive);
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
        // Skips receipts already on the payment. The picker returns those too, and a repeated key
        // in the list itself is caught here as well, since each added key goes into FReceiveIDs at
        // once.
        if (id.isEmpty() || FReceiveIDs.contains(id))
            continue;
        TForPayFilter filter;
        filter.ReceiveID = id;
        TqmDataSetPtr doc = TPaymentService::GetForPayReceiveView(filter);
        // Only a document still audited and not paid in full.
        if (doc->IsEmpty())
            continue;
        doc->First();
        StockParts::InsertSorted(FReceiveIDs, id);
        // Payments go to the cent: a receipt is owed what it shows.
        const TqmCurrency amountR = doc->AsCurrency(QStringLiteral("AmountR")).RoundTo(-2);
        const TqmCurrency paidR = doc->AsCurrency(QStringLiteral("PaymentAmountR"));
        const int row = appendLine();
        SetCellText(cxGrid, row, cReceiveID, id);
        SetCellText(cxGrid, row, cDocNo, doc->AsString(QStringLiteral("DocNo")));
        SetCellText(
            cxGrid, row, cDocDate,
            doc->AsDateTime(QStringLiteral("DocDate")).toString(QStringLiteral("yyyy-MM-dd")));
        SetCellText(cxGrid, row, cTypeName, doc->AsString(QStringLiteral("EntryTypeName")));
        SetCellText(cxGrid, row, cEntryType, doc->AsString(QStringLiteral("EntryTypeID")));
        SetCellText(cxGrid, row, cAmount, amountR.ToString());
        SetCellText(cxGrid, row, cPaid, paidR.ToString());
        SetCellText(cxGrid, row, cOpen, (amountR - paidR).ToString());
        // Proposes to settle the whole open amount, which is why the rest is 0. A receipt of 100
        // with 40 paid gets 60 both as open and as pay-now; a return of -50 with nothing paid gets
        // -50.
        SetCellText(cxGrid, row, cPayNow, (amountR - paidR).ToString());
        SetCellText(cxGrid, row, cLeft, QStringLiteral("0"));
    }
    m_filling = filling;
    UpdateTotals();
}

// Rounds the typed text to two decimals without rewriting the cell: 12.344 stays visible but
// counts as 12.34. Totals, the remaining amount, the checks and the saved line all go through here
// and so agree with each other.
TqmCurrency TfmPayment::payNow(int row) const
{
    return StockParts::MoneyOf(CellText(cxGrid, row, cPayNow)).RoundTo(-2);
}

void TfmPayment::UpdateTotals()
{
    TqmCurrency total;
    for (int row = 0; row < cxGrid->rowCount(); ++row)
        total += payNow(row);
    lblPayable->setText(total.Format(QString()));
    const bool filling = m_filling;
    m_filling = true;
    // Overwrites whatever was typed as the paid amount. A paid amount that differs from the sum
    // has to be entered after the last change to the lines.
    cxCurrencyPaid->setText(total.ToString());
    m_filling = filling;
}

void TfmPayment::cellEdited(int row, int column)
{
    // Leaves before MarkChanged, so rows filled by code don't count as the user's changes.
    if (m_filling)
        return;
    MarkChanged();
    if (column != cPayNow)
        return;
    // Writing cLeft raises cellChanged again; the flag stops that second call at the top. For 100
    // with 40 already paid, typing 25 leaves 35.
    m_filling = true;
    const TqmCurrency now = payNow(row);
    SetCellText(cxGrid, row, cLeft,
                (StockParts::MoneyOf(CellText(cxGrid, row, cAmount)) -
                 StockParts::MoneyOf(CellText(cxGrid, row, cPaid)) - now)
                    .ToString());
    m_filling = false;
    UpdateTotals();
}

void TfmPayment::addLineClicked()
{
    const QString supplier = SupplierID();
    if (supplier.isEmpty()) {
        const QString text = QStringLiteral("请先选择供货商，才能添加付款项!");
        TqmWindows::GetWindows().ShowMessage(text, this);
        qmValidate->ClearAll();
        qmValidate->AddHint(qmLookupSupplier, text);
        qmValidate->ShowHint();
        qmLookupSupplier->LineEdit()->setFocus();
        return;
    }
    // Passing FReceiveIDs makes the picker show the receipts already here as ticked and locked. A
    // cancel gives no value and leaves the payment unmarked.
    const std::optional<QStringList> chosen =
        TfmForPayReceiveList::LoadForPay(supplier, FReceiveIDs, this);
    if (!chosen)
        return;
    MarkChanged();
    AddReceipts(*chosen);
}

void TfmPayment::SupplierChosen()
{
    const QString supplier = SupplierID();
    // A change made by code is only remembered, so the next choice by the user is compared with
    // the right supplier.
    if (FLookupSupplierLock || m_filling) {
        FPrevSupperiID = supplier;
        return;
    }
    if (supplier == FPrevSupperiID)
        return;
    // The question is put only when there are lines to lose, since they belong to the former
    // supplier and can't stay under another.
    if (cxGrid->rowCount() > 0 &&
        !confirmed(QStringLiteral("确认要选择其他供应商吗？更新供应商将清除已有的付款信息！"),
                   this)) {
        // Setting the old supplier back can signal a change again; under the lock that call merely
        // records the key instead of asking a second time.
        FLookupSupplierLock = true;
        qmLookupSupplier->SetEditValue(FPrevSupperiID);
        FLookupSupplierLock = false;
        return;
    }
    cxGrid->setRowCount(0);
    FReceiveIDs.clear();
    UpdateTotals();
    FPrevSupperiID = supplier;
    MarkChanged();
    SupplierChanged();
}

// ---- validation and writing

bool TfmPayment::ValidateEntity()
{
    const bool head = ValidateHead(QStringLiteral("Payment"), QStringLiteral("请填写付款日期!"),
                                   qmLookupPayMethod, QStringLiteral("请填写付款方式!"));
    // Head and lines are checked in two separate statements, so faults in the lines are hinted
    // even when the head has failed. Joining the calls directly with && would skip the lines.
    const bool lines = ValidateLines(cxGrid, [&](int row, const TCellHint& cell) {
        if (!TCommonService::CheckEntityDataExist(QStringLiteral("Receive"),
                                                  QStringLiteral("ReceiveID"),
                                                  CellText(cxGrid, row, cReceiveID))) {
            cell(cDocNo, TPaymentService::ReceiveGoneMessage());
            return;
        }
        // The amounts are compared as doubles, hence kEpsilon: a difference born of binary
        // fractions must not be taken for an overpayment.
        const double a = StockParts::MoneyOf(CellText(cxGrid, row, cAmount)).ToDouble();
        const double p = StockParts::MoneyOf(CellText(cxGrid, row, cPaid)).ToDouble();
        const double n = payNow(row).ToDouble();
        if (CellText(cxGrid, row, cEntryType) == kReceiveEntry) {
            // With a receipt of 100 and 40 paid, 60 just fits, while 70 gives 10 too much and is
            // refused. An amount of 0 passes.
            if (p + n - a > kEpsilon)
                cell(cPayNow, TPaymentService::OverPayMessage());
            else if (n < -kEpsilon)
                cell(cPayNow, QStringLiteral("付款金额不能小于0!"));
        } else {
            // The same limits mirrored for negative figures: with a return of -100 and -40 paid
            // back, -60 just fits, -70 ends at -10 and is refused, and a positive amount is
            // refused as well.
            if (p + n - a < -kEpsilon)
                cell(cPayNow, TPaymentService::OverRefundMessage());
            else if (n > kEpsilon)
                cell(cPayNow, QStringLiteral("退款金额不能大于0!"));
        }
    });
    return head && lines;
}

bool TfmPayment::WriteEntity()
{
    // Must be noted before FEntityID is filled from the saved record below, or a first save would
    // look like a later one to AfterWrite.
    const bool wasSaved = !FEntityID.isEmpty();
    QStringList removed;
    TqmDataSetPtr head = TPaymentService::GetPaymentByID(FEntityID);
    if (head->IsEmpty())
        head->Append();
    else
        head->Edit();
    WriteHeader(*head);
    WriteParty(*head);
    head->SetValue(QStringLiteral("PayMethodID"), VarToString(qmLookupPayMethod->EditValue()));
    head->SetValue(QStringLiteral("BillNo"), cxTextBillNo->text().trimmed());

    TqmDataSetPtr lines = TPaymentService::GetPaymentLinesByID(FEntityID);
    QSet<QString> kept;
    TqmCurrency total;
    for (int row = 0; row < cxGrid->rowCount(); ++row) {
        const QString lineID = CellText(cxGrid, row, cLineID);
        // A row with a known line key updates its record; a new row has an empty key and gets a
        // fresh one.
        if (!lineID.isEmpty() && lines->Locate({QStringLiteral("PaymentLineID")}, {lineID}))
            lines->Edit();
        else
            lines->Append();
        // New rows put the empty key into the set, so appended records that have no PaymentLineID
        // yet are not swept out by the loop below.
        kept.insert(lineID);
        const TqmCurrency now = payNow(row);
        lines->SetValue(QStringLiteral("ReceiveID"), CellText(cxGrid, row, cReceiveID));
        lines->SetValue(QStringLiteral("Amount"), QVariant::fromValue(now));
        lines->SetValue(QStringLiteral("Notes"), CellText(cxGrid, row, cNotes));
        lines->Post();
        total += now;
    }
    // Drops the records whose row the user has deleted and collects their receipts in removed for
    // SavePayment. Next is left out after Delete because the loop counts on the cursor then
    // standing on the following record; calling it would skip one.
    for (lines->First(); !lines->Eof();) {
        if (!kept.contains(lines->AsString(QStringLiteral("PaymentLineID")))) {
            StockParts::InsertSorted(removed, lines->AsString(QStringLiteral("ReceiveID")));
            lines->Delete();
        } else {
            lines->Next();
        }
    }
    head->SetValue(QStringLiteral("PayableAmount"), QVariant::fromValue(total));
    // The typed paid amount is stored beside the sum of the lines and is not forced to equal it.
    head->SetValue(QStringLiteral("Amount"),
                   QVariant::fromValue(StockParts::MoneyOf(cxCurrencyPaid->text()).RoundTo(-2)));
    head->Post();
    const TStockDocKept keptState = Kept();
    const bool saved = TPaymentService::SavePayment(head.get(), lines.get(), removed, &keptState);
    head->First();
    // For a new payment the key was empty until now, so it is read back from the head after the
    // save; LoadLines needs it in the next step.
    FEntityID = head->AsString(QStringLiteral("PaymentID"));
    // Refills the grid from the saved lines so that new rows receive their PaymentLineID. Without
    // it a second save would append them again.
    LoadLines(FEntityID);
    AfterWrite(head->AsString(QStringLiteral("DocNo")), wasSaved,
               QStringLiteral(" 供应商:") + qmLookupSupplier->LineEdit()->text() +
                   QStringLiteral(" 付款方式:") + qmLookupPayMethod->LineEdit()->text());
    return saved;
}

bool TfmPayment::DeleteDocumentData(const QString& id)
{
    return TPaymentService::DeletePaymentUpdateAmount(id);
}

void TfmPayment::SetReadOnly(bool readOnly)
{
    TfmSupplierDocForm::SetReadOnly(readOnly);
    for (QLineEdit* e : {cxTextBillNo, cxCurrencyPaid})
        e->setReadOnly(readOnly);
    for (QWidget* w : std::initializer_list<QWidget*>{qmLookupPayMethod, btnAddLine, btnDeleteLine})
        w->setEnabled(!readOnly);
    // The grid stays enabled, so a read-only payment can still be scrolled and selected; only the
    // editing of cells is switched off.
    cxGrid->setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers : LineEditTriggers);
}

void TfmPayment::NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage)
{
    TfmSupplierDocForm::NotityDataUpdate(senderForm, dataMessage);
    TqmGuarded(this, [&] {
        const QString type = dataMessage.DataType;
        if (type != u"wmEmployee" && type != u"wmPayMethod" && type != u"wmSupplier")
            return;
        // A row saved elsewhere is listed; the payment keeps its choices
        // (a person made through its own "新增" is chosen by LookupAdds).
        const bool monitor = FDataChangeMonitor->EnableMonitor();
        // LoadLookups switches the monitor off and restores it by itself. The contacts are loaded
        // outside it, so the monitor is switched off again for them and then set to the state
        // found at the start.
        LoadLookups();
        FDataChangeMonitor->SetEnableMonitor(false);
        // Contacts hang on the chosen supplier, so only a supplier message calls for loading them
        // again.
        if (type == u"wmSupplier")
            LoadContacts(SupplierID());
        FDataChangeMonitor->SetEnableMonitor(monitor);
    });
}
