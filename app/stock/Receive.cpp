/*
 * Runs the entry window of purchase receipts, and through a small subclass that of purchase
 * returns. The base form drives new, load, validate and save; the overrides here fill the look-ups
 * and the grid, work out the line figures and write head and lines through TReceiveService. Two
 * flags are shared by most of this: m_filling keeps grid and look-up handlers quiet while code
 * writes cells, and the monitor switch of FDataChangeMonitor is turned off during refills. Payment
 * hangs on the audit: OpenPayment leads to a new or an existing payment, and a wmPaymentReceive
 * message brings the paid amount back.
 */
#include "Receive.h"
#include "StockWindowParts.h"

#include "Payment.h"
#include "PaymentInfo.h"
#include "StockGoodsLines.h"
#include "StockLookups.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDateTimeTyping.h"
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
#include "qmWindows.h"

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

const QString kReceiveEntry = QStringLiteral("RECEIVE");

// A money cell's text: four decimals at most, no trailing zeros.
QString moneyText(const TqmCurrency& c)
{
    return c.ToString();
}

} // namespace

// ---------------------------------------------------------------------------

TfmReceive::TfmReceive(QWidget* parent)
    : TfmReceive(parent, kReceiveEntry, QStringLiteral("_PURCHASE_RECEIVE"),
                 {QStringLiteral("采购入库"), QStringLiteral("采购入库单据"),
                  QStringLiteral("   采购入库历史清单   "), QStringLiteral("采购入库单"),
                  QStringLiteral("入库历史清单"), QStringLiteral("入库日期:")})
{
}

// Does the work for receipts and returns alike; entry type, permission and captions are what tells
// them apart. The payment right is read once here and kept, so a right changed while the window is
// open does not reach FHasPayPermission.
TfmReceive::TfmReceive(QWidget* parent, const QString& entryType, const QString& permission,
                       const TCaptions& captions)
    : TfmSupplierDocForm(parent, entryType, permission, captions, QStringLiteral("采购员"))
{
    setObjectName(QStringLiteral("fmReceive"));
    FDataMessage = QStringLiteral("wmReceive");
    FHasPayPermission =
        TUserLoginsPermissions::GetCurrent().HasPermission(QStringLiteral("_PURCHASE_PAYMENT"));
    buildWindow();
    LimitHeadTexts(QStringLiteral("Receive"));
}

TfmReceive::~TfmReceive() = default;

void TfmReceive::buildWindow()
{
    btnPay = AddToolButton(QStringLiteral("付款"), "btnPay");
    qmLookupStock = new TqmLookupComboBox(this);
    qmLookupStock->setObjectName(QStringLiteral("qmLookupStock"));
    StockLookups::SetupCodeName(qmLookupStock, QStringLiteral("StockID"), QStringLiteral("仓库"));
    qmTreeDept = new TqmLookupTreeView(this);
    qmTreeDept->setObjectName(QStringLiteral("qmTreeDept"));
    qmTreeDept->KeyField = QStringLiteral("DepartmentID");
    qmTreeDept->ParentField = QStringLiteral("ParentID");
    qmTreeDept->ListField = QStringLiteral("CodeName");
    qmTreeDept->SearchField = QStringLiteral("PinyinColumn");
    btnPayAmount = new QPushButton(this);
    btnPayAmount->setObjectName(QStringLiteral("btnPayAmount"));
    btnPayAmount->setFlat(true);
    btnPayAmount->setVisible(false);

    AddPartyFields(QStringLiteral("仓库:"), qmLookupStock, QStringLiteral("采购部门:"), qmTreeDept,
                   QStringLiteral("采购员:"));
    // The captions must stand in the order of the column constants, because cells are addressed by
    // those constants everywhere else.
    cxGrid = AddLineGrid(QStringLiteral("添加一行采购货品项(&A)"), QStringLiteral("删除货品项(&D)"),
                         {QStringLiteral("货品"), QStringLiteral("单位"), QStringLiteral("单价"),
                          QStringLiteral("数量"), QStringLiteral("金额"), QStringLiteral("保质期"),
                          QStringLiteral("ID"), QStringLiteral("IsMultilUnit")},
                         cLineID, btnAddLine, btnDeleteLine);
    cxGrid->setColumnWidth(cProduct, 220);
    m_goods = new TStockGoodsLines(cxGrid, {cProduct, cUnit, cLineID, cMultiUnit}, this);
    // The amount a typed figure gives, or the price a typed amount gives.
    StockParts::CheckTypedFigures(
        cxGrid, {cQuantity}, {cPrice, cAmount},
        [this](int row, int column, double typed) -> StockParts::TFigureIf {
            // The quantity is read from its cell, which serves when price or amount is the typed
            // column; for a typed quantity the new figure is used instead. Price 2.5 with 4 typed
            // as quantity gives an amount of 10.
            const double qty = StockParts::QuantityOf(CellText(cxGrid, row, cQuantity));
            if (column == cQuantity)
                return StockParts::MoneyOf(CellText(cxGrid, row, cPrice)).ToDouble() * typed;
            if (column == cPrice)
                return typed * qty;
            // An amount of 100 over quantity 8 gives a price of 12.5. With quantity 0 there is
            // nothing to divide by, so the typed amount itself is handed back.
            return {qty != 0 ? typed / qty : typed, QStringLiteral("单价")};
        });
    connect(m_goods, &TStockGoodsLines::ProductPicked, this,
            [this](int row) { TqmGuarded(this, [&] { productPicked(row); }); });
    connect(m_goods, &TStockGoodsLines::UnitChanged, this,
            [this](int row) { TqmGuarded(this, [&] { unitChanged(row); }); });
    lblTotal = new QLabel(QStringLiteral("  合计:"), this);
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    EntryLayout()->addWidget(lblTotal);
    AddFooter(btnPayAmount);

    btnListPay = new QPushButton(QStringLiteral("付款"), this);
    btnListPay->setObjectName(QStringLiteral("btnListPay"));
    btnListPay->setMinimumHeight(44);
    // Inserting at count minus one puts the button before the last item of the bar: with four
    // items it goes in at index 3 and the fourth moves on.
    if (auto* commands = qobject_cast<QBoxLayout*>(ListPage()->CommandBar()->layout()))
        commands->insertWidget(commands->count() - 1, btnListPay);

    // Wraps a handler so that it runs through TqmGuarded. The handler is captured by copy, since
    // the parameter is gone long before a signal fires.
    const auto guarded = [this](auto handler) {
        return [this, handler] { TqmGuarded(this, [&] { handler(); }); };
    };
    connect(btnPrint, &QPushButton::clicked, this, guarded([this] { printClicked(); }));
    connect(btnPay, &QPushButton::clicked, this, guarded([this] { payClicked(); }));
    connect(btnPayAmount, &QPushButton::clicked, this, guarded([this] { payClicked(); }));
    connect(btnListPay, &QPushButton::clicked, this, guarded([this] { listPayClicked(); }));
    connect(btnAddLine, &QPushButton::clicked, this, guarded([this] { addLineClicked(); }));
    connect(btnDeleteLine, &QPushButton::clicked, this, guarded([this] {
                if (DeleteSelectedLines(cxGrid, {}))
                    updateTotal();
            }));
    connect(cxGrid, &QTableWidget::cellChanged, this,
            [this](int row, int column) { TqmGuarded(this, [&] { cellEdited(row, column); }); });
    // The goods offered depend on the room, so a new room reloads them. While m_filling is set the
    // reload is left out; LoadLookups does it once itself after both look-ups are filled.
    connect(qmLookupStock, &TqmLookupEdit::EditValueChanged, this, guarded([this] {
                MarkChanged();
                if (!m_filling)
                    LoadProducts();
            }));
    connect(qmTreeDept, &TqmLookupEdit::EditValueChanged, this, [this] { MarkChanged(); });
    LookupAdds()->OfferSupplier(qmLookupSupplier);
    LookupAdds()->OfferRoom(qmLookupStock);
    LookupAdds()->OfferDepartment(qmTreeDept);
    LookupAdds()->OfferEmployee(qmLookupEmployee, qmTreeDept);
}

QString TfmReceive::GetEntityFormClass() const
{
    return TfmEntryListForm::registeredClass<TfmReceive>();
}

// Hands the head fields and the grid to the change monitor. The room and department look-ups are
// not in this list; their EditValueChanged handlers call MarkChanged instead.
void TfmReceive::InitForm()
{
    TfmSupplierDocForm::InitForm();
    for (QWidget* w : std::initializer_list<QWidget*>{cxTextCode, cxTextPhone, cxTextAddress,
                                                      cxTextNotes, cxDate, cxGrid})
        FDataChangeMonitor->AddMonitorItem(w);
}

// Each name subscribed here has its branch in NotityDataUpdate; a new one needs both places, or
// the message arrives and nothing is refreshed.
void TfmReceive::AfterFormCreate()
{
    TfmSupplierDocForm::AfterFormCreate();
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

// FDataMessage is set in the constructors, so a saved return is announced as wmReceiveReturn and a
// receipt as wmReceive. Both match the FMasterNotityDataType given to their history lists.
void TfmReceive::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = FDataMessage;
}

// ---- new, load

bool TfmReceive::DoNewEntity(const QStringList* params)
{
    // A new document is not audited yet, so payment stays off until CheckDocument, a load or a
    // payment message turns it on.
    btnPay->setEnabled(false);
    LoadLookups();
    return TfmSupplierDocForm::DoNewEntity(params);
}

// Empties the window under m_filling, so that clearing the room does not reload the goods and
// emptying the grid does not recalculate. The blank first line is appended only after the old rows
// are gone, and the total is then brought back in step.
bool TfmReceive::ClearEntity()
{
    ClearHeader();
    ClearParty();
    m_filling = true;
    FLoadProductIDs.clear();
    qmLookupStock->SetEditValue(QVariant());
    qmTreeDept->SetKeyFieldValue(QVariant());
    btnPayAmount->setText(QString());
    btnPayAmount->setVisible(false);
    btnPay->setText(QStringLiteral("付款"));
    btnPay->setEnabled(false);
    cxGrid->setRowCount(0);
    m_filling = false;
    m_goods->AppendLine();
    updateTotal();
    return true;
}

TqmDataSetPtr TfmReceive::ReadView(const QString& id)
{
    return ReadDocumentView(TReceiveService::GetReceiveViewByID(id), FEntryType, this);
}

void TfmReceive::LoadDocumentHead(const TqmDataSet& view)
{
    LoadParty(view);
    // The look-ups with the document's own values, even from the recycle bin.
    StockLookups::LoadRooms(qmLookupStock, m_stocks, view.AsString(QStringLiteral("StockID")));
    StockLookups::LoadDepartments(qmTreeDept, m_departments,
                                  view.AsString(QStringLiteral("DepartmentID")));
}

// The order matters: LoadLines collects the document's product keys in FLoadProductIDs, and
// LoadProducts then passes them on with the room. FIsChecked must already belong to this document,
// as the pay button is set from it.
void TfmReceive::LoadDocumentLines(const QString& id, const TqmDataSet& view)
{
    LoadLines(id);
    ShowPayAmount(view.AsCurrency(QStringLiteral("PaymentAmount")),
                  view.AsCurrency(QStringLiteral("Amount")));
    btnPay->setEnabled(FHasPayPermission && FIsChecked);
    LoadProducts();
}

// Refills the look-ups without losing the choice: the room and department keys are read first and
// given back to the loaders. The monitor returns to the state it had, not simply to on, because a
// caller may have switched it off already. The goods come last, since they depend on the room.
void TfmReceive::LoadLookups()
{
    const QString stock = VarToString(qmLookupStock->EditValue());
    const QString dept = qmTreeDept->KeyFieldValue();
    const bool monitor = FDataChangeMonitor->EnableMonitor();
    FDataChangeMonitor->SetEnableMonitor(false);
    LoadPartyLookups();
    m_filling = true;
    StockLookups::LoadRooms(qmLookupStock, m_stocks, stock);
    StockLookups::LoadDepartments(qmTreeDept, m_departments, dept);
    m_filling = false;
    LoadProducts();
    FDataChangeMonitor->SetEnableMonitor(monitor);
}

void TfmReceive::ReloadLookups()
{
    LoadLookups();
}

// Without a room an empty list is passed rather than a list holding one empty key.
void TfmReceive::LoadProducts()
{
    const QString stock = VarToString(qmLookupStock->EditValue());
    m_goods->LoadProducts(FLoadProductIDs, stock.isEmpty() ? QStringList() : QStringList{stock});
}

// Rebuilds the grid from the stored lines, after a load and again after a save. The earlier value
// of m_filling is restored at the end, so a caller that is itself filling stays protected. If the
// read fails, the message is shown and the total covers the rows that made it into the grid.
void TfmReceive::LoadLines(const QString& receiveID)
{
    const bool filling = m_filling;
    m_filling = true;
    cxGrid->setRowCount(0);
    FLoadProductIDs.clear();
    try {
        TqmDataSetPtr lines = TReceiveService::GetReceiveLinesViewByID(receiveID);
        // The helper fills the goods columns and the line key; the callback adds the rest. What it
        // returns is kept for LoadProducts.
        FLoadProductIDs = m_goods->LoadLines(
            *lines, QStringLiteral("ReceiveLineID"), [&](int row, const TqmDataSet& line) {
                SetCellText(cxGrid, row, cPrice,
                            moneyText(line.AsCurrency(QStringLiteral("Price"))));
                // Twelve significant digits hide the noise of a double: 0.30000000000000004 shows
                // as 0.3, and 2.50 as 2.5.
                SetCellText(cxGrid, row, cQuantity,
                            QString::number(line.AsFloat(QStringLiteral("Quantity")), 'g', 12));
                SetCellText(cxGrid, row, cAmount,
                            moneyText(line.AsCurrency(QStringLiteral("Amount"))));
                // No expiry is a NULL, never the zero date.
                const QVariant expiration = line.Value(QStringLiteral("Expiration"));
                SetCellText(
                    cxGrid, row, cExpiration,
                    VarIsNullEmpty(expiration)
                        ? QString()
                        : VarToDateTime1(expiration).toString(QStringLiteral("yyyy-MM-dd")));
            });
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
    m_filling = filling;
    updateTotal();
}

// ---- the lines

void TfmReceive::productPicked(int row)
{
    // Passes two callbacks: one delivers the purchase price view for the picked product, the other
    // prices the line through setLinePrice. Both look up by the document's own number and date, so
    // a changed date can give another price.
    GoodsProductPicked(
        m_goods, row,
        [this](const QString& product) {
            return TProductService::GetProductPurchasePriceViewByID(
                product, cxTextCode->text(), QDateTime(cxDate->date(), QTime(0, 0)));
        },
        [this](int line, const QString& product, int factor) {
            setLinePrice(line, product, factor);
        });
}

// The last purchase price per smallest unit before this document, times
// the line unit's factor; the amount follows.
void TfmReceive::setLinePrice(int row, const QString& product, int factor)
{
    TqmDataSetPtr view = TProductService::GetProductPurchasePriceViewByID(
        product, cxTextCode->text(), QDateTime(cxDate->date(), QTime(0, 0)));
    // With no earlier purchase, price and amount stay as they are.
    if (view->IsEmpty())
        return;
    view->First();
    // A price of 2.5 per smallest unit and a factor of 12 make 30 for the line unit; a quantity of
    // 3 then gives an amount of 90.
    const TqmCurrency linePrice =
        TqmCurrency::FromDouble(view->AsFloat(QStringLiteral("RLPrice")) * factor);
    // Without the flag, writing the price would start cellEdited, and writing the amount would
    // then make it derive the price again from the rounded amount.
    m_filling = true;
    SetCellText(cxGrid, row, cPrice, moneyText(linePrice));
    SetCellText(cxGrid, row, cAmount,
                moneyText(linePrice * StockParts::QuantityOf(CellText(cxGrid, row, cQuantity))));
    m_filling = false;
    updateTotal();
}

// A new unit brings a new factor, so the line is priced afresh by setLinePrice. A price typed by
// hand is replaced when an earlier purchase is found.
void TfmReceive::unitChanged(int row)
{
    GoodsUnitChanged(m_goods, row, [this](int line, const QString& product, int factor) {
        setLinePrice(line, product, factor);
    });
}

// Keeps price, quantity and amount of a line in agreement after an edit. Price 2.5 and quantity 4
// give 10; typing 12 as the amount turns the price into 3. The writes made here fire cellChanged
// again, and m_filling stops that second round. Edits in other columns only mark the document
// changed and refresh the total.
void TfmReceive::cellEdited(int row, int column)
{
    if (m_filling)
        return;
    MarkChanged();
    m_filling = true;
    const double qty = StockParts::QuantityOf(CellText(cxGrid, row, cQuantity));
    if (column == cPrice || column == cQuantity) {
        SetCellText(cxGrid, row, cAmount,
                    moneyText(StockParts::MoneyOf(CellText(cxGrid, row, cPrice)) * qty));
    } else if (column == cAmount) {
        // The typed amount stays; the price follows unless nothing is counted.
        if (qty != 0)
            SetCellText(cxGrid, row, cPrice,
                        moneyText(StockParts::MoneyOf(CellText(cxGrid, row, cAmount)) / qty));
    }
    m_filling = false;
    updateTotal();
}

// Adds up what the amount cells show, in TqmCurrency rather than double so that no binary rounding
// creeps in. The label is for display only: WriteEntity sums the stored total itself from the
// lines it writes.
void TfmReceive::updateTotal()
{
    TqmCurrency total;
    for (int row = 0; row < cxGrid->rowCount(); ++row)
        total += StockParts::MoneyOf(CellText(cxGrid, row, cAmount));
    lblTotal->setText(QStringLiteral("  合计:") + total.Format(QString()));
}

void TfmReceive::addLineClicked()
{
    const int row = m_goods->AppendLine();
    MarkChanged();
    m_goods->EditProduct(row);
}

// ---- validation and writing

bool TfmReceive::ValidateEntity()
{
    // Both checks run before their results are joined. Written as one && expression, a faulty head
    // would keep the hints on the lines from showing.
    const bool head = ValidateHead(QStringLiteral("Receive"), QStringLiteral("请填写入库日期!"),
                                   qmLookupStock, QStringLiteral("请填写仓库!"));
    const bool lines = ValidateLines(cxGrid, [&](int row, const TCellHint& cell) {
        if (m_goods->ProductID(row).isEmpty())
            cell(cProduct, QStringLiteral("请选择产品!"));
        if (m_goods->UnitName(row).isEmpty())
            cell(cUnit, QStringLiteral("请选择计量单位!"));
        const QString qty = CellText(cxGrid, row, cQuantity).trimmed();
        // Empty and zero get separate hints. Zero is judged in TqmCurrency, not on the raw double,
        // so a quantity too small for its decimals also counts as zero.
        if (qty.isEmpty())
            cell(cQuantity, QStringLiteral("请录入入库数量!"));
        else if (TqmCurrency::FromDouble(StockParts::QuantityOf(qty)).IsZero())
            cell(cQuantity, QStringLiteral("入库数量不能为0!"));
        // A typed expiry that is no date would be stored as none.
        const QString expiration = CellText(cxGrid, row, cExpiration).trimmed();
        if (!expiration.isEmpty() && !TqmParseTypedDate(expiration).isValid())
            cell(cExpiration, TqmTypedDateHint());
    });
    return head && lines;
}

// Writes head and lines into data sets and lets SaveReceive store them together. The head row is
// opened first but posted last, because its amount and product memo come out of the pass over the
// lines. It expects ValidateEntity to have passed, as figures are not checked again here.
bool TfmReceive::WriteEntity()
{
    // Read before the save gives FEntityID a value; afterwards a new document could no longer be
    // told from an edited one.
    const bool wasSaved = !FEntityID.isEmpty();
    TqmDataSetPtr head = TReceiveService::GetReceiveByID(FEntityID);
    if (head->IsEmpty())
        head->Append();
    else
        head->Edit();
    WriteHeader(*head);
    WriteParty(*head);
    head->SetValue(QStringLiteral("StockID"), VarToString(qmLookupStock->EditValue()));
    head->SetValue(QStringLiteral("DepartmentID"), qmTreeDept->KeyFieldValue());

    // The lines: grid lines edit their rows by key, new ones append, rows no
    // line names go.
    TqmDataSetPtr lines = TReceiveService::GetReceiveLinesByID(FEntityID);
    QSet<QString> kept;
    TqmCurrency total;
    QStringList pieces;
    for (int row = 0; row < cxGrid->rowCount(); ++row) {
        const QString product = m_goods->ProductID(row);
        // A line with no product, such as the blank one ClearEntity appends, is not stored. Its
        // key is not put in kept either, so a stored row behind it is removed below.
        if (product.isEmpty())
            continue;
        const QString lineID = CellText(cxGrid, row, cLineID);
        if (!lineID.isEmpty() && lines->Locate({QStringLiteral("ReceiveLineID")}, {lineID}))
            lines->Edit();
        else
            lines->Append();
        // A new line adds its empty key as well, so an appended row whose ReceiveLineID is still
        // empty is passed over by the delete loop.
        kept.insert(lineID);
        const auto [qty, amount] = m_goods->WriteLine(row, *lines, cPrice, cQuantity, cAmount);
        // An empty or unreadable expiry is stored as NULL, which LoadLines shows as an empty cell;
        // a valid one is stored at midnight of that day.
        const QDate expiration = TqmParseTypedDate(CellText(cxGrid, row, cExpiration));
        lines->SetValue(QStringLiteral("Expiration"), expiration.isValid()
                                                          ? QVariant(QDateTime(expiration, QTime()))
                                                          : QVariant());
        lines->Post();
        total += amount;
        TqmDataSetPtr name = TProductService::GetProductByID(product);
        // Builds one piece of the memo as name, quantity with unit, and amount, parted by slashes;
        // a quantity of 2 appears as 2.00. A product that is not found leaves the name part empty.
        pieces.append((name->IsEmpty() ? QString() : name->AsString(QStringLiteral("Name"))) +
                      QLatin1Char('/') + QString::number(qty, 'f', 2) + m_goods->UnitName(row) +
                      QLatin1Char('/') + amount.Format());
    }
    // Next is called only when the row stays. Delete already brings the following row under the
    // cursor, so stepping on as well would skip it unchecked.
    for (lines->First(); !lines->Eof();) {
        if (!kept.contains(lines->AsString(QStringLiteral("ReceiveLineID"))))
            lines->Delete();
        else
            lines->Next();
    }
    head->SetValue(QStringLiteral("Amount"), QVariant::fromValue(total));
    head->SetValue(QStringLiteral("ProductMemo"), ProductMemo(pieces));
    head->Post();

    const TStockDocKept keptState = Kept();
    const bool saved =
        TReceiveService::SaveReceive(head.get(), lines.get(), FEntryType, &keptState);
    head->First();
    // The key is taken from the head once it is saved, and the lines are read again with it. That
    // puts the stored line keys into the grid, so the next save edits these rows instead of
    // appending them a second time.
    FEntityID = head->AsString(QStringLiteral("ReceiveID"));
    LoadLines(FEntityID);
    AfterWrite(head->AsString(QStringLiteral("DocNo")), wasSaved,
               QStringLiteral(" 供应商:") + qmLookupSupplier->LineEdit()->text() +
                   QStringLiteral(" 仓库:") + qmLookupStock->LineEdit()->text());
    return saved;
}

// The pay buttons are left out on purpose of this list: payment follows the audit and the user's
// right, not whether the document can be edited.
void TfmReceive::SetReadOnly(bool readOnly)
{
    TfmSupplierDocForm::SetReadOnly(readOnly);
    for (QWidget* w :
         std::initializer_list<QWidget*>{qmLookupStock, qmTreeDept, btnAddLine, btnDeleteLine})
        w->setEnabled(!readOnly);
    cxGrid->setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers : LineEditTriggers);
    m_goods->SetEditable(!readOnly);
}

// The service goes first, so if it throws, the pay button keeps its old state.
void TfmReceive::CheckDocument(const QString& id, bool checked)
{
    TReceiveService::Checked(id, checked);
    btnPay->setEnabled(FHasPayPermission && checked);
}

// The printer gets nothing but the key, so the document must be saved first for the paper to match
// the screen.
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

// Paid 100 of 100 shows the paid amount and turns the button into a view of the payments; paid 40
// of 100 hides it and leaves the button for paying. An amount beyond the total counts as paid too.
void TfmReceive::ShowPayAmount(const TqmCurrency& paymentAmount, const TqmCurrency& amount)
{
    btnPayAmount->setText(QStringLiteral("已付款额:") + paymentAmount.Format());
    const bool paid = paymentAmount >= amount;
    btnPayAmount->setVisible(paid);
    btnPay->setText(paid ? QStringLiteral("查看付款") : QStringLiteral("付款"));
}

// An audited document goes straight on to payment. Any other is saved first, and a save that fails
// ends it here, since OpenPayment needs a stored key.
void TfmReceive::payClicked()
{
    if (!FIsChecked && !SaveEntity())
        return;
    OpenPayment(FEntityID, SupplierID());
}

void TfmReceive::listPayClicked()
{
    const QString key = ListPage()->FocusedKey();
    if (key.isEmpty())
        return;
    // The focused row need not be the document open in the entry page, so its audit state is read
    // from the service and FIsChecked is not used.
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

// Chooses the way to the payment window by what is paid so far. With nothing paid a new payment
// opens at once; otherwise the user picks from the existing ones. The receipt and supplier keys go
// along in each case, also when an existing payment is loaded, so that window knows which receipt
// it was opened for.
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
    // The second argument is the view-only switch. Paid 40 of 100 makes it false, and a new
    // payment is offered; paid 100 of 100 makes it true, and payments can only be looked at.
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
    // One payment is enough to block the deletion. The message names the first one found, so with
    // several payments the user meets the next number at the next try.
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
    // The check shows its own message, so false alone is enough here.
    if (!CanDeleteDocument(id))
        return false;
    return TStockService::DeleteBillLileFlows(id, FEntryType);
}

// ---- data changes

void TfmReceive::NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage)
{
    // The base class handles the message first; the branches below then refresh only what the
    // message type touches.
    TfmSupplierDocForm::NotityDataUpdate(senderForm, dataMessage);
    TqmGuarded(this, [&] {
        const QString type = dataMessage.DataType;
        // A row saved elsewhere is listed; the document keeps its choice
        // (what its own "新增" made is chosen by LookupAdds).
        if (type == u"wmSupplier") {
            // Refilling the suppliers would otherwise be taken for an edit by the user. The
            // contacts follow the suppliers, as they are loaded for the supplier still chosen.
            const bool monitor = FDataChangeMonitor->EnableMonitor();
            FDataChangeMonitor->SetEnableMonitor(false);
            LoadSuppliers();
            LoadContacts(SupplierID());
            FDataChangeMonitor->SetEnableMonitor(monitor);
        } else if (type == u"wmStock" || type == u"wmEmployee" || type == u"wmDepartment") {
            LoadLookups();
        } else if (type == u"wmProduct") {
            // The list has to be fresh before lines are compared with it; the other way round,
            // products would be judged by the old list.
            LoadProducts();
            m_goods->ClearMissingProducts();
        } else if (type == u"wmPaymentReceive" && !FEntityID.isEmpty()) {
            // A payment was saved or removed elsewhere, so the paid amount is read anew for the
            // open document. If the document no longer exists, the return leaves just this lambda
            // and the display stays as it was.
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
    : TfmReceive(parent, QStringLiteral("RECEIVE_RETURN"), QStringLiteral("_PURCHASE_RECEIVE_RE"),
                 {QStringLiteral("采购退货"), QStringLiteral("采购退货单据"),
                  QStringLiteral("   采购退货历史清单   "), QStringLiteral("采购退货单"),
                  QStringLiteral("退货历史清单"), QStringLiteral("退货日期:")})
{
    // The TfmReceive constructor has already built the window and set its own name and message by
    // now, so these lines replace its values and must stay in the body.
    setObjectName(QStringLiteral("fmReceiveReturn"));
    FDataMessage = QStringLiteral("wmReceiveReturn");
    btnAddLine->setText(QStringLiteral("添加一行退货项(&A)"));
    lblSupplier->setText(QStringLiteral("供应商[退货]"));
}

// Inherited, this would give the registration of TfmReceive, and a return would be opened in the
// receipt window.
QString TfmReceiveReturn::GetEntityFormClass() const
{
    return TfmEntryListForm::registeredClass<TfmReceiveReturn>();
}

void TfmReceiveReturn::InitListConfig()
{
    // The base settings come first and are then overwritten where a return differs. FEntityName
    // stays the same, since returns go through the same receive service and are told apart by
    // their entry type.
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
