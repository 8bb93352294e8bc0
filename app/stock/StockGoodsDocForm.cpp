/*
 * Edits one stock document whose lines are goods priced at cost; the record m_kind supplies what
 * differs by kind, such as the table, the views, the save and the audit call. Loading fills the
 * head first, then the lines, then the product list, which depends on the rooms and on the
 * products the lines name. Picking a product or changing a unit fetches a cost and reprices the
 * line, typing a quantity recomputes its amount, and both refresh the total. WriteEntity turns the
 * grid back into head and line rows and takes the new keys from the save. Code that fills controls
 * sets m_filling, so that their signals are not taken for the user's edits.
 */
#include "StockGoodsDocForm.h"
#include "StockWindowParts.h"

#include "StockGoodsLines.h"
#include "StockLookups.h"
#include "qmCurrency.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmLookupComboBox.h"
#include "qmLookupTreeView.h"
#include "qmProductService.h"
#include "qmStockDocService.h"
#include "qmStockService.h"
#include "qmTextLimit.h"
#include "qmValidateHint.h"

#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

// ---------------------------------------------------------------------------

const QString TfmStockGoodsDocForm::kCostAwaitedText = TStockService::CostAwaitedText();

TfmStockGoodsDocForm::TfmStockGoodsDocForm(QWidget* parent, const QString& entryType,
                                           const QString& permission, const TCaptions& captions,
                                           TKind kind, const QString& departmentCaption,
                                           const QString& employeeCaption,
                                           const QString& addLineCaption)
    : TfmStockDocForm(parent, entryType, permission, captions)
    , m_kind(std::move(kind))
{
    qmTreeDept = new TqmLookupTreeView(this);
    qmTreeDept->setObjectName(QStringLiteral("qmTreeDept"));
    qmTreeDept->KeyField = QStringLiteral("DepartmentID");
    qmTreeDept->ParentField = QStringLiteral("ParentID");
    qmTreeDept->ListField = QStringLiteral("CodeName");
    qmTreeDept->SearchField = QStringLiteral("PinyinColumn");
    qmLookupEmployee = new TqmLookupComboBox(this);
    qmLookupEmployee->setObjectName(QStringLiteral("qmLookupEmployee"));
    StockLookups::SetupCodeName(qmLookupEmployee, QStringLiteral("EmployeeID"), employeeCaption);
    cxTextNotes = new QLineEdit(this);
    cxTextNotes->setObjectName(QStringLiteral("cxTextNotes"));
    TqmLimitTextsToColumns(m_kind.Table, {{cxTextCode, QStringLiteral("DocNo")},
                                          {cxTextNotes, QStringLiteral("Notes")}});

    // AddField counts fields of two grid columns each, so the date, placed by hand in columns 2
    // and 3, stands as field 1 of the first row, above the person.
    auto* grid = new QGridLayout;
    AddField(grid, 0, 0, QStringLiteral("单据编号:"), cxTextCode);
    grid->addWidget(lblDateCaption, 0, 2);
    grid->addWidget(cxDate, 0, 3);
    AddField(grid, 2, 0, departmentCaption, qmTreeDept);
    AddField(grid, 2, 1, employeeCaption + QLatin1Char(':'), qmLookupEmployee);
    AddField(grid, 2, 2, QStringLiteral("备注:"), cxTextNotes);
    m_fieldGrid = grid;
    EntryLayout()->addLayout(grid);

    // The headers must stay in the order of the column constants. From cLineID on the columns are
    // hidden: they carry each row's stored key and its unit flag, which saving and the goods lines
    // read back.
    cxGrid = AddLineGrid(addLineCaption, QStringLiteral("删除货品项(&D)"),
                         {QStringLiteral("货品"), QStringLiteral("单位"),
                          QStringLiteral("成本单价"), QStringLiteral("数量"),
                          QStringLiteral("金额"), QStringLiteral("菜品(消耗来源)"),
                          QStringLiteral("账面数量"), QStringLiteral("盈亏数量"),
                          QStringLiteral("ID"), QStringLiteral("IsMultilUnit")},
                         cLineID, btnAddLine, btnDeleteLine);
    cxGrid->setColumnWidth(cProduct, 220);
    for (int c : {cDish, cBook, cDiff})
        cxGrid->setColumnHidden(c, true);
    m_goods = new TStockGoodsLines(cxGrid, {cProduct, cUnit, cLineID, cMultiUnit}, this);
    // The function gives the amount a typed quantity would make at the row's unrounded price, so
    // the check can judge the resulting amount as well as the quantity.
    StockParts::CheckTypedFigures(cxGrid, {cQuantity}, {}, [this](int row, int, double quantity) {
        return exactLinePrice(row) * quantity;
    });
    lblTotal = new QLabel(QStringLiteral("  合计:"), this);
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    EntryLayout()->addWidget(lblTotal);
    // In manual costing the costs of new movements wait for the cost run;
    // the quantities never do.
    lblCostAwaited = new QLabel(kCostAwaitedText, this);
    lblCostAwaited->setObjectName(QStringLiteral("lblCostAwaited"));
    lblCostAwaited->setStyleSheet(QStringLiteral("color: #c00000;"));
    lblCostAwaited->setWordWrap(true);
    lblCostAwaited->setVisible(false);
    EntryLayout()->addWidget(lblCostAwaited);
    AddFooter();

    connect(m_goods, &TStockGoodsLines::ProductPicked, this,
            [this](int row) { TqmGuarded(this, [&] { productPicked(row); }); });
    connect(m_goods, &TStockGoodsLines::UnitChanged, this,
            [this](int row) { TqmGuarded(this, [&] { unitChanged(row); }); });
    connect(btnAddLine, &QPushButton::clicked, this, [this] {
        TqmGuarded(this, [this] {
            const int row = m_goods->AppendLine();
            MarkChanged();
            cxGrid->setCurrentCell(row, cProduct);
        });
    });
    connect(btnDeleteLine, &QPushButton::clicked, this, [this] {
        TqmGuarded(this, [this] {
            if (DeleteSelectedLines(cxGrid, {})) {
                LinesDeleted();
                UpdateTotal();
            }
        });
    });
    // Qt sends cellChanged for cells set by code as well as for typed ones; cellEdited tells them
    // apart by m_filling and the column.
    connect(cxGrid, &QTableWidget::cellChanged, this,
            [this](int row, int column) { TqmGuarded(this, [&] { cellEdited(row, column); }); });
    for (TqmLookupEdit* l :
         {static_cast<TqmLookupEdit*>(qmTreeDept), static_cast<TqmLookupEdit*>(qmLookupEmployee)})
        connect(l, &TqmLookupEdit::EditValueChanged, this, [this] { MarkChanged(); });
    LookupAdds()->OfferDepartment(qmTreeDept);
    LookupAdds()->OfferEmployee(qmLookupEmployee, qmTreeDept);
}

TqmLookupComboBox* TfmStockGoodsDocForm::MakeRoomLookup(const char* name, const QString& caption)
{
    auto* lookup = new TqmLookupComboBox(this);
    lookup->setObjectName(QString::fromLatin1(name));
    StockLookups::SetupCodeName(lookup, QStringLiteral("StockID"), caption);
    // While the window fills its controls the products are not read here, since LoadLookups and
    // LoadDocumentLines read them once themselves when the rooms are in place.
    connect(lookup, &TqmLookupEdit::EditValueChanged, this, [this] {
        MarkChanged();
        // The products' stock on hand follows the rooms.
        if (!m_filling)
            TqmGuarded(this, [this] { LoadProducts(); });
    });
    LookupAdds()->OfferRoom(lookup);
    return lookup;
}

void TfmStockGoodsDocForm::LoadRoomList(TqmLookupComboBox* lookup, TqmDataSource& source,
                                        const QString& keep)
{
    // The flag is put back to what it was, not to false, because LoadLookups and the loading of a
    // document are already filling when rooms are listed, and must still be filling afterwards.
    const bool filling = m_filling;
    m_filling = true;
    StockLookups::LoadRooms(lookup, source, keep);
    m_filling = filling;
}

void TfmStockGoodsDocForm::InitForm()
{
    TfmStockDocForm::InitForm();
    // The rooms' fields go in only now, once the constructor is over: a virtual call made there
    // would not reach a derived class. It needs m_fieldGrid, which the constructor sets.
    AddRooms(m_fieldGrid);
    // The department, person and room look-ups are not in this list; they report a change through
    // MarkChanged instead.
    for (QWidget* w : std::initializer_list<QWidget*>{cxTextCode, cxDate, cxTextNotes, cxGrid})
        FDataChangeMonitor->AddMonitorItem(w);
}

void TfmStockGoodsDocForm::AfterFormCreate()
{
    TfmStockDocForm::AfterFormCreate();
    // NotityDataUpdate answers these three types by listing the look-ups again; a type added in
    // one place needs the other too.
    for (const char* name : {"wmEmployee", "wmDepartment", "wmStock"})
        TqmWindows::GetWindows().SubscriptDataNotify(QString::fromLatin1(name), this);
}

void TfmStockGoodsDocForm::InitListConfig()
{
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\") + m_kind.ListFile;
    FMasterNotityDataType = m_kind.DataMessage;
    FSubscriptNotityDataTypes = {QStringLiteral("wmStock")};
    FEntityName = m_kind.Table;
    FEntityDescription = m_kind.Description;
}

void TfmStockGoodsDocForm::SetDataMessage(TqmDataMessage& dataMsg)
{
    // The same type that InitListConfig gives the list as its own, so both must go on reading it
    // from m_kind.
    dataMsg.DataType = m_kind.DataMessage;
}

bool TfmStockGoodsDocForm::DeleteDocumentData(const QString& id)
{
    return TStockService::DeleteBillLileFlows(id, FEntryType);
}

void TfmStockGoodsDocForm::CheckDocument(const QString& id, bool checked)
{
    m_kind.Checked(id, checked);
}

void TfmStockGoodsDocForm::SetReadOnly(bool readOnly)
{
    TfmStockDocForm::SetReadOnly(readOnly);
    cxTextNotes->setReadOnly(readOnly);
    for (QWidget* w :
         std::initializer_list<QWidget*>{qmTreeDept, qmLookupEmployee, btnAddLine, btnDeleteLine})
        w->setEnabled(!readOnly);
    // The grid itself stays enabled, so the lines of an audited document can still be selected and
    // scrolled. Typing is stopped by the triggers, and the goods lines are told separately.
    cxGrid->setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers : LineEditTriggers);
    m_goods->SetEditable(!readOnly);
}

// ---- the kind's own fields: none by default

void TfmStockGoodsDocForm::WriteOwn(TqmDataSet& head, const TqmCurrency& total) const
{
    // The total is the sum of the line amounts as WriteEntity wrote them, not a figure read from
    // the label.
    head.SetValue(QStringLiteral("Amount"), QVariant::fromValue(total));
}

// Runs after the rooms are loaded and before the person, department and memo.
void TfmStockGoodsDocForm::LoadOwn(const TqmDataSet&) {}

// Runs while m_filling is set, so controls emptied here do not count as edits.
void TfmStockGoodsDocForm::ClearOwn() {}

// Runs when price, quantity and amount are already in the row. For a product awaiting its cost,
// LoadLines sets price and amount once more afterwards, so values put there by an override would
// be lost.
void TfmStockGoodsDocForm::LoadLineOwn(int, const TqmDataSet&) {}

// Runs just before the line is posted, after its quantity, amount and price are set, so an
// override has the last word on the row.
void TfmStockGoodsDocForm::WriteLineOwn(int, TqmDataSet&) const {}

// Runs inside setLinePrice with m_filling set and before the total is refreshed, so amounts
// changed here are still counted.
void TfmStockGoodsDocForm::LinePriced(int, int) {}

void TfmStockGoodsDocForm::QuantityEdited(int row)
{
    // The caller, cellEdited, holds m_filling during this and refreshes the total after it; an
    // override can therefore write cells freely.
    SetCellText(cxGrid, row, cAmount,
                LineAmount(row, StockParts::QuantityOf(CellText(cxGrid, row, cQuantity)))
                    .Format(QString()));
}

QString TfmStockGoodsDocForm::QuantityHint(int row) const
{
    const QString qty = CellText(cxGrid, row, cQuantity).trimmed();
    if (qty.isEmpty())
        return QStringLiteral("请录入入库数量!");
    // Zero is judged after conversion to the currency's four decimals, so 0.00004 counts as 0. A
    // negative quantity gets no hint here.
    if (TqmCurrency::FromDouble(StockParts::QuantityOf(qty)).IsZero())
        return QStringLiteral("入库数量不能为0!");
    return QString();
}

// The cell shows the price to the cent and keeps it as the ledger has it:
// an amount is the quantity at that price, rounded to the cent once.
double TfmStockGoodsDocForm::exactLinePrice(int row) const
{
    // The exact price lies in the cell's user data; a cell that never had one falls back to the
    // price shown.
    const QTableWidgetItem* item = cxGrid->item(row, cPrice);
    const QVariant exact = item ? item->data(Qt::UserRole) : QVariant();
    return exact.isValid() ? exact.toDouble()
                           : StockParts::MoneyOf(CellText(cxGrid, row, cPrice)).ToDouble();
}

TqmCurrency TfmStockGoodsDocForm::LinePrice(int row) const
{
    // Rounded to four decimals, for storing with the line. Amounts are not built on it but on the
    // unrounded price, see LineAmount.
    return TqmCurrency::FromDouble(exactLinePrice(row));
}

TqmCurrency TfmStockGoodsDocForm::LineAmount(int row, double quantity) const
{
    // At an exact price of 3.3333 a quantity of 3 gives 9.9999, stored as 10.00, where the
    // displayed 3.33 would have given 9.99.
    return TqmCurrency::FromDouble(RoundToEx(exactLinePrice(row) * quantity, -2));
}

void TfmStockGoodsDocForm::SetLinePrice(int row, double price)
{
    // The text has to be set first: it makes the cell when there is none, and the next line needs
    // the item to hang the exact price on.
    SetCellText(cxGrid, row, cPrice, TqmCurrency::FromDouble(price).Format(QString()));
    cxGrid->item(row, cPrice)->setData(Qt::UserRole, price);
}

// ---- new and load

void TfmStockGoodsDocForm::LoadLookups()
{
    // The choices are read before anything is listed again, so that each look-up can be given back
    // the value it held.
    const QString employee = VarToString(qmLookupEmployee->EditValue());
    const QString dept = qmTreeDept->KeyFieldValue();
    const bool monitor = FDataChangeMonitor->EnableMonitor();
    FDataChangeMonitor->SetEnableMonitor(false);
    m_filling = true;
    ReloadRooms();
    StockLookups::LoadEmployees(qmLookupEmployee, m_employees, employee);
    StockLookups::LoadDepartments(qmTreeDept, m_departments, dept);
    m_filling = false;
    // Comes after the rooms are listed, because the products are read for the rooms chosen in
    // them. The monitor is still off here, so refilling the product list does not mark the
    // document as changed.
    LoadProducts();
    FDataChangeMonitor->SetEnableMonitor(monitor);
}

void TfmStockGoodsDocForm::ReloadLookups()
{
    LoadLookups();
}

void TfmStockGoodsDocForm::LoadProducts()
{
    // Both arguments must be current before the call: FLoadProductIDs comes from LoadLines and the
    // rooms from their look-ups.
    m_goods->LoadProducts(FLoadProductIDs, ChosenRooms());
}

bool TfmStockGoodsDocForm::DoNewEntity(const QStringList* params)
{
    LoadLookups();
    return TfmStockDocForm::DoNewEntity(params);
}

bool TfmStockGoodsDocForm::ClearEntity()
{
    ClearHeader();
    // Without the flag, emptying the rooms would read the product list again for each look-up that
    // changes.
    m_filling = true;
    FLoadProductIDs.clear();
    ClearRooms();
    ClearOwn();
    qmTreeDept->SetKeyFieldValue(QVariant());
    qmLookupEmployee->SetEditValue(QVariant());
    cxTextNotes->clear();
    cxGrid->setRowCount(0);
    m_filling = false;
    // A new document starts with one empty line, ready for its first product.
    m_goods->AppendLine();
    UpdateTotal();
    // No line has a product yet, so nothing can be awaiting its cost and the service need not be
    // asked.
    lblCostAwaited->setVisible(false);
    return true;
}

TqmDataSetPtr TfmStockGoodsDocForm::ReadView(const QString& id)
{
    return ReadDocumentView(m_kind.View(id), FEntryType, this);
}

void TfmStockGoodsDocForm::LoadDocumentHead(const TqmDataSet& view)
{
    // The base calls this with the monitor off and m_filling set. The rooms must be in place by
    // the end of it, since LoadDocumentLines reads the products for them.
    LoadRooms(view);
    LoadOwn(view);
    StockLookups::LoadEmployees(qmLookupEmployee, m_employees,
                                view.AsString(QStringLiteral("EmployeeID")));
    StockLookups::LoadDepartments(qmTreeDept, m_departments,
                                  view.AsString(QStringLiteral("DepartmentID")));
    cxTextNotes->setText(view.AsString(QStringLiteral("Notes")));
}

void TfmStockGoodsDocForm::LoadDocumentLines(const QString& id, const TqmDataSet& /*view*/)
{
    // Has to precede LoadProducts, which passes on the product ids collected here.
    LoadLines(id);
    ShowChecked();
    LoadProducts();
}

void TfmStockGoodsDocForm::LoadLines(const QString& id)
{
    // The old state is restored at the end, because this is called both in the middle of loading a
    // document and on its own after a save.
    const bool filling = m_filling;
    m_filling = true;
    cxGrid->setRowCount(0);
    FLoadProductIDs.clear();
    // A failure is shown to the user and the method goes on: rows already filled stay, and the
    // cell flags, the total and the cost notice are still brought up to date for them.
    try {
        TqmDataSetPtr lines = m_kind.LinesView(id);
        QStringList products;
        for (lines->First(); !lines->Eof(); lines->Next())
            products.append(lines->AsString(QStringLiteral("ProductID")));
        // The products are collected in a first pass so that one call answers for all lines,
        // instead of one call per line in the loop below.
        const QStringList awaiting = TStockService::GetProductsAwaitingCost(products);
        FLoadProductIDs =
            m_goods->LoadLines(*lines, m_kind.LineKey, [&](int row, const TqmDataSet& line) {
                // What the ledger holds now, after any cost run, not the
                // price stored with the line.
                const double balPrice = line.AsFloat(QStringLiteral("BalPrice"));
                // BalPrice is per smallest unit and the line shows the price of its own unit: 0.5
                // with a factor of 24 shows 12.00. A missing or zero factor counts as 1, which
                // keeps the price from becoming 0.
                const int factor = std::max(1, line.AsInteger(QStringLiteral("Factor")));
                SetLinePrice(row, balPrice * factor);
                // Twelve significant digits without trailing zeros: 2.5 stays "2.5", and the noise
                // of binary fractions is not shown.
                SetCellText(cxGrid, row, cQuantity,
                            QString::number(line.AsFloat(QStringLiteral("Quantity")), 'g', 12));
                // Qty counts smallest units, as BalPrice does, so no factor enters here.
                // LedgerSign turns the ledger's direction into the document's: a Qty of -48 at 0.5
                // with a sign of -1 shows 24.00.
                SetCellText(
                    cxGrid, row, cAmount,
                    TqmCurrency::FromDouble(
                        RoundToEx(balPrice * line.AsFloat(QStringLiteral("Qty")) * LedgerSign(),
                                  -2))
                        .Format(QString()));
                LoadLineOwn(row, line);
                // Its row is not costed yet: the cost the line was saved with
                // stands until the cost run.
                if (awaiting.contains(line.AsString(QStringLiteral("ProductID")))) {
                    SetLinePrice(row, line.AsCurrency(QStringLiteral("Price")).ToDouble());
                    SetCellText(cxGrid, row, cAmount,
                                line.AsCurrency(QStringLiteral("Amount")).Format(QString()));
                }
            });
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
    }
    // The flags leave out editing, so these columns can be selected but not typed in. item() is
    // null for a cell never made, so each row must already have items in these five columns.
    for (int row = 0; row < cxGrid->rowCount(); ++row)
        for (int c : {cPrice, cAmount, cDish, cBook, cDiff})
            cxGrid->item(row, c)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    m_filling = filling;
    UpdateTotal();
    UpdateCostAwaited();
}

void TfmStockGoodsDocForm::UpdateCostAwaited()
{
    const QStringList awaiting = TStockService::GetProductsAwaitingCost(m_goods->ProductIDs());
    // One product awaiting its cost is enough to show the notice for the whole document.
    lblCostAwaited->setVisible(!awaiting.isEmpty());
}

// ---- the lines

void TfmStockGoodsDocForm::productPicked(int row)
{
    // Needed although GoodsProductPicked makes the same test, because the cell flags are set
    // before it is called.
    if (m_filling)
        return;
    for (int c : {cPrice, cAmount, cDish, cBook, cDiff})
        cxGrid->item(row, c)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    GoodsProductPicked(
        m_goods, row,
        [this](const QString& product) {
            // Number, date, entry type and id place this document in the ledger, so that the cost
            // is the one standing before it. The date goes in as midnight, without the time of day
            // the control may hold.
            return TProductService::GetProductCostViewByID(product, cxTextCode->text(),
                                                           QDateTime(cxDate->date(), QTime(0, 0)),
                                                           FEntryType, FEntityID);
        },
        [this](int line, const QString& product, int factor) {
            setLinePrice(line, product, factor);
        });
}

void TfmStockGoodsDocForm::unitChanged(int row)
{
    // No test of m_filling is needed here: GoodsUnitChanged does nothing while the window fills
    // its lines.
    GoodsUnitChanged(m_goods, row, [this](int line, const QString& product, int factor) {
        setLinePrice(line, product, factor);
    });
}

// The balance price per smallest unit of the product's last ledger row
// before this document (0 without one), times the unit's factor.
void TfmStockGoodsDocForm::setLinePrice(int row, const QString& product, int factor)
{
    TqmDataSetPtr view = TProductService::GetProductCostViewByID(
        product, cxTextCode->text(), QDateTime(cxDate->date(), QTime(0, 0)), FEntryType, FEntityID);
    const double balPrice = view->IsEmpty() ? 0 : view->AsFloat(QStringLiteral("BalPrice"));
    // Keeps the cells written below from coming back through cellEdited. With a balance price of
    // 0.5, a factor of 24 and a quantity of 3, the line gets a price of 12.00 and an amount of
    // 36.00.
    m_filling = true;
    SetLinePrice(row, balPrice * factor);
    SetCellText(cxGrid, row, cAmount,
                LineAmount(row, StockParts::QuantityOf(CellText(cxGrid, row, cQuantity)))
                    .Format(QString()));
    LinePriced(row, factor);
    m_filling = false;
    UpdateTotal();
    // The line may now hold another product, so whether any cost is awaited has to be asked again.
    UpdateCostAwaited();
}

void TfmStockGoodsDocForm::cellEdited(int row, int column)
{
    // The quantity is the one column whose change recomputes the line here; prices and amounts are
    // written by the window itself.
    if (m_filling || column != cQuantity)
        return;
    MarkChanged();
    m_filling = true;
    QuantityEdited(row);
    m_filling = false;
    UpdateTotal();
}

QString TfmStockGoodsDocForm::ColumnSum(int column) const
{
    double sum = 0;
    for (int row = 0; row < cxGrid->rowCount(); ++row)
        sum += StockParts::QuantityOf(CellText(cxGrid, row, column));
    // The C locale leaves out group separators unless its number options are reset: 1234.5 becomes
    // "1,234.50". The sum adds the figures as shown, whatever their units: 2 boxes and 3 bottles
    // make 5.00.
    QLocale grouped(QLocale::C);
    grouped.setNumberOptions(QLocale::DefaultNumberOptions);
    return grouped.toString(sum, 'f', 2);
}

QString TfmStockGoodsDocForm::TotalQuantities() const
{
    return ColumnSum(cQuantity);
}

void TfmStockGoodsDocForm::UpdateTotal()
{
    TqmCurrency amount;
    // Adds the amounts as displayed, each already rounded to the cent, so the total agrees with
    // the column the user sees.
    for (int row = 0; row < cxGrid->rowCount(); ++row)
        amount += StockParts::MoneyOf(CellText(cxGrid, row, cAmount));
    lblTotal->setText(QStringLiteral("  合计:") + TotalQuantities() + QStringLiteral("  ") +
                      amount.Format(QStringLiteral("￥")));
}

// ---- validation and writing

bool TfmStockGoodsDocForm::ValidateEntity()
{
    bool ok = ValidateNumberAndDate(m_kind.Table, QStringLiteral("请填写入库日期!"));
    // The check stands before "&& ok" so that it runs even after a failure, and the user gets the
    // hints for head, rooms and lines in one go.
    ok = ValidateRooms() && ok;
    const bool lines = ValidateLines(cxGrid, [&](int row, const TCellHint& cell) {
        if (m_goods->ProductID(row).isEmpty())
            cell(cProduct, QStringLiteral("请选择产品!"));
        if (m_goods->UnitName(row).isEmpty())
            cell(cUnit, QStringLiteral("请选择计量单位!"));
        if (const QString hint = QuantityHint(row); !hint.isEmpty())
            cell(cQuantity, hint);
    });
    // LinesStillHold is asked only when everything before it has passed.
    return ok && lines && LinesStillHold();
}

bool TfmStockGoodsDocForm::WriteEntity()
{
    // Taken now, because FEntityID is replaced after the save and AfterWrite must know whether the
    // document existed before.
    const bool wasSaved = !FEntityID.isEmpty();
    TqmDataSetPtr head = m_kind.Head(FEntityID);
    if (head->IsEmpty())
        head->Append();
    else
        head->Edit();
    WriteHeader(*head);
    WriteRooms(*head);
    head->SetValue(QStringLiteral("Notes"), cxTextNotes->text().trimmed());
    head->SetValue(QStringLiteral("DepartmentID"), qmTreeDept->KeyFieldValue());
    head->SetValue(QStringLiteral("EmployeeID"), VarToString(qmLookupEmployee->EditValue()));

    TqmDataSetPtr lines = m_kind.Lines(FEntityID);
    QSet<QString> kept;
    QList<int> appended; // grid rows of new lines, in the order appended
    TqmCurrency total;
    QStringList pieces;
    for (int row = 0; row < cxGrid->rowCount(); ++row) {
        const QString product = m_goods->ProductID(row);
        if (product.isEmpty())
            continue;
        const QString lineID = CellText(cxGrid, row, cLineID);
        // A row whose key is no longer among the stored lines is appended as a new one, and takes
        // a new key after the save.
        if (!lineID.isEmpty() && lines->Locate({m_kind.LineKey}, {lineID})) {
            lines->Edit();
            kept.insert(lineID);
        } else {
            lines->Append();
            appended.append(row);
        }
        const auto [qty, amount] = m_goods->WriteLine(row, *lines, cPrice, cQuantity, cAmount);
        // The price as the ledger has it, to the book's four decimals.
        lines->SetValue(QStringLiteral("Price"), QVariant::fromValue(LinePrice(row)));
        WriteLineOwn(row, *lines);
        lines->Post();
        total += amount;
        TqmDataSetPtr name = TProductService::GetProductByID(product);
        pieces.append((name->IsEmpty() ? QString() : name->AsString(QStringLiteral("Name"))) +
                      QLatin1Char('/') + QString::number(qty, 'f', 2) + m_goods->UnitName(row));
    }
    // Delete leaves the cursor on the following row, so Next is called only when nothing was
    // deleted; otherwise a row would be skipped.
    for (lines->First(); !lines->Eof();) {
        const QString key = lines->AsString(m_kind.LineKey);
        // Stored lines no grid line names go; the new ones have no key yet.
        if (!key.isEmpty() && !kept.contains(key))
            lines->Delete();
        else
            lines->Next();
    }
    // Has to wait for the loop over the lines, which builds the total and the pieces of the memo.
    WriteOwn(*head, total);
    head->SetValue(QStringLiteral("ProductMemo"), ProductMemo(pieces));
    head->Post();

    // The audit mark as it was when the document was read, handed over so that the service can
    // check it against the stored one.
    const TStockDocKept keptState = Kept();
    const bool saved = m_kind.Save(head.get(), lines.get(), FEntryType, &keptState);
    head->First();
    FEntityID = head->AsString(m_kind.Key);
    // The new lines' keys into their grid rows; the lines stay as shown:
    // the ledger's balances follow only once the cost run has been.
    int next = 0;
    // Keys not in kept belong to new lines and are dealt out in the order of appending: with grid
    // rows 1 and 3 new, the first such key goes to row 1, the second to row 3. Without its key a
    // row would be appended again at the next save, and its stored line deleted.
    for (lines->First(); !lines->Eof() && next < appended.size(); lines->Next()) {
        const QString key = lines->AsString(m_kind.LineKey);
        if (!kept.contains(key))
            SetCellText(cxGrid, appended[next++], cLineID, key);
    }
    AfterWrite(head->AsString(QStringLiteral("DocNo")), wasSaved, LogTail());
    if (ReloadLinesAfterSave()) {
        // Refilling the grid after a save is no edit, so the monitor is off for it. LoadLines
        // refreshes the cost notice itself, which is why only the other branch does so.
        const bool monitor = FDataChangeMonitor->EnableMonitor();
        FDataChangeMonitor->SetEnableMonitor(false);
        LoadLines(FEntityID);
        FDataChangeMonitor->SetEnableMonitor(monitor);
    } else
        UpdateCostAwaited();
    return saved;
}

void TfmStockGoodsDocForm::NotityDataUpdate(TqmChildForm* senderForm,
                                            const TqmDataMessage& dataMessage)
{
    TfmStockDocForm::NotityDataUpdate(senderForm, dataMessage);
    const QString type = dataMessage.DataType;
    // LoadLookups keeps the current choices, so a document being entered does not lose its room,
    // department or person when another window changes those lists.
    if (type == u"wmStock" || type == u"wmEmployee" || type == u"wmDepartment")
        TqmGuarded(this, [this] { LoadLookups(); });
}
