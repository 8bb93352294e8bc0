/*
 * Edits documents that give products a new unit price, and lists them in a second window. Picking
 * a product, a unit or a date fetches the stock balance into the row and works out both amounts
 * from it; typing a new price redoes only the amount after adjustment. WriteEntity reads the
 * figures back from the grid cells, so the grid is the working copy of the lines. While m_filling
 * is set, the cell, unit and date handlers leave the row alone, because code and not the user is
 * writing. The list opens the editor by its registered class and subscribes to the message type
 * the editor sends.
 */
#include "CostAdjust.h"
#include "StockWindowParts.h"

#include "StockDocForm.h"
#include "StockGoodsLines.h"
#include "StockLineGrid.h"
#include "StockLookups.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmCurrency.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDateTimeTyping.h"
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
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The document kind handed to the numbering, the clash check, the balance lookup, the reading and
// the saving. They all have to get the same word, or a document would be numbered as one kind and
// looked up as another.
const QString kAdjustEntry = QStringLiteral("Adjust");

QString cell(const QTableWidget* grid, int row, int column)
{
    return TfmStockDocForm::CellText(grid, row, column);
}

// Writing a cell can raise the grid's cellChanged, so callers that must not set off cellEdited
// hold m_filling around it.
void setCell(QTableWidget* grid, int row, int column, const QString& text)
{
    TfmStockDocForm::SetCellText(grid, row, column, text);
}

} // namespace

TfmCostAdjust::TfmCostAdjust(QWidget* parent)
    : TqmEntryForm(parent)
{
    setObjectName(QStringLiteral("fmCostAdjust"));
    setWindowTitle(QStringLiteral("存货调价单"));
    FPermissionID = QStringLiteral("_STOCK_COST_CALC");
    auto* page = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto* prev = TfmStockDocForm::MakeButton(this, bar, QStringLiteral("前一张"), "btnPrev");
    auto* next = TfmStockDocForm::MakeButton(this, bar, QStringLiteral("后一张"), "btnNext");
    btnNew = TfmStockDocForm::MakeButton(this, bar, QStringLiteral("新增"), "btnNew");
    btnSaveNew = TfmStockDocForm::MakeButton(this, bar, QStringLiteral("保存并新增"), "btnSaveNew");
    btnSave = TfmStockDocForm::MakeButton(this, bar, QStringLiteral("保存"), "btnSave");
    bar->addStretch(1);
    auto* closeTop = TfmStockDocForm::MakeButton(this, bar, QStringLiteral("关闭"), "btnCloseTop");
    page->addLayout(bar);

    cxTextCode = new QLineEdit(this);
    cxTextCode->setObjectName(QStringLiteral("cxTextCode"));
    cxDate = new QDateTimeEdit(this);
    cxDate->setObjectName(QStringLiteral("cxDate"));
    cxDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    cxDate->setCalendarPopup(true);
    TqmTypeDate(cxDate);
    cxTextApproveNo = new QLineEdit(this);
    cxTextApproveNo->setObjectName(QStringLiteral("cxTextApproveNo"));
    qmTreeDept = new TqmLookupTreeView(this);
    qmTreeDept->setObjectName(QStringLiteral("qmTreeDept"));
    // Departments hang together through ParentID, and the DepartmentID of the chosen one is what
    // WriteEntity stores.
    qmTreeDept->KeyField = QStringLiteral("DepartmentID");
    qmTreeDept->ParentField = QStringLiteral("ParentID");
    qmTreeDept->ListField = QStringLiteral("CodeName");
    qmTreeDept->SearchField = QStringLiteral("PinyinColumn");
    qmLookupEmployee = new TqmLookupComboBox(this);
    qmLookupEmployee->setObjectName(QStringLiteral("qmLookupEmployee"));
    StockLookups::SetupCodeName(qmLookupEmployee, QStringLiteral("EmployeeID"),
                                QStringLiteral("经办人"));
    cxTextNotes = new QLineEdit(this);
    cxTextNotes->setObjectName(QStringLiteral("cxTextNotes"));
    // Pairs each text box with the CostAdjust column that WriteEntity saves it into; another text
    // field would need its pair here too.
    TqmLimitTextsToColumns(QStringLiteral("CostAdjust"),
                           {{cxTextCode, QStringLiteral("DocNo")},
                            {cxTextApproveNo, QStringLiteral("ApproveNo")},
                            {cxTextNotes, QStringLiteral("Notes")}});
    auto* grid = new QGridLayout;
    const QList<QPair<QString, QWidget*>> fields = {
        {QStringLiteral("单据编号:"), cxTextCode},       {QStringLiteral("调价日期:"), cxDate},
        {QStringLiteral("调价批文号"), cxTextApproveNo}, {QStringLiteral("部门:"), qmTreeDept},
        {QStringLiteral("经办人:"), qmLookupEmployee},   {QStringLiteral("备注:"), cxTextNotes}};
    // Three fields to a row, each taking a label column and an editor column. Field 4, the
    // employee, gives 4 / 3 = row 1 and (4 % 3) * 2 = 2, so its label is in column 2 and its
    // editor in column 3.
    for (int i = 0; i < fields.size(); ++i) {
        grid->addWidget(new QLabel(fields[i].first, this), i / 3, (i % 3) * 2);
        grid->addWidget(fields[i].second, i / 3, (i % 3) * 2 + 1);
        fields[i].second->setMinimumHeight(32);
    }
    page->addLayout(grid);

    auto* lineBar = new QHBoxLayout;
    btnAddLine =
        TfmStockDocForm::MakeButton(this, lineBar, QStringLiteral("添加货品(&A)"), "btnAddLine");
    lineBar->addStretch(1);
    page->addLayout(lineBar);
    // The nine columns and their headings follow the order of the Column enum, which all cell
    // access goes by; a column added to one has to be added to the others at the same place.
    cxGrid = new TStockLineGrid(0, 9, this);
    cxGrid->setObjectName(QStringLiteral("cxGrid"));
    cxGrid->setHorizontalHeaderLabels(
        {QStringLiteral("货品"), QStringLiteral("单位"), QStringLiteral("调整前单价"),
         QStringLiteral("调整后单价"), QStringLiteral("数量"), QStringLiteral("调整前金额"),
         QStringLiteral("调整后金额"), QStringLiteral("ID"), QStringLiteral("IsMultilUnit")});
    // Hidden but needed: the line ID leads WriteEntity back to the stored line, and the other
    // column holds the flag set along with the unit.
    for (int c : {cLineID, cMultiUnit})
        cxGrid->setColumnHidden(c, true);
    cxGrid->setColumnWidth(cProduct, 220);
    cxGrid->verticalHeader()->setDefaultSectionSize(40);
    cxGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid->setEditTriggers(TfmStockDocForm::LineEditTriggers);
    page->addWidget(cxGrid, 1);
    m_goods = new TStockGoodsLines(cxGrid, {cProduct, cUnit, cLineID, cMultiUnit}, this);
    // Only the new price is handed over as a typed figure. The function gives the amount that
    // price would make with the row's quantity: 4.20 at 2.5 gives 10.50.
    StockParts::CheckTypedFigures(cxGrid, {}, {cPriceAfter}, [this](int row, int, double price) {
        return price * StockParts::QuantityOf(cell(cxGrid, row, cQuantity));
    });

    auto* foot = new QHBoxLayout;
    foot->addStretch(1);
    btnOK = TfmStockDocForm::MakeButton(this, foot, QStringLiteral("保存(&S)"), "btnOK");
    btnClose = TfmStockDocForm::MakeButton(this, foot, QStringLiteral("关闭(&C)"), "btnClose");
    page->addLayout(foot);

    // Wraps a handler so that it runs inside TqmGuarded. The handler is captured by copy because
    // the click comes long after this constructor has returned; a reference would dangle by then.
    const auto guarded = [this](auto handler) {
        return [this, handler] { TqmGuarded(this, [&] { handler(); }); };
    };
    connect(btnSave, &QPushButton::clicked, this, guarded([this] { SaveEntity(); }));
    // The document is released only after a successful save, so a refused one stays on screen with
    // its hints. No question is needed here, unlike in newClicked, since nothing unsaved is left.
    connect(btnSaveNew, &QPushButton::clicked, this, guarded([this] {
                if (SaveEntity()) {
                    ReleaseEntityData();
                    DoNewEntity(nullptr);
                }
            }));
    // Closes only when the save succeeded; otherwise the window stays open for correction.
    connect(btnOK, &QPushButton::clicked, this, guarded([this] {
                if (SaveEntity())
                    close();
            }));
    connect(btnNew, &QPushButton::clicked, this, guarded([this] { newClicked(); }));
    connect(prev, &QPushButton::clicked, this, guarded([this] { GotoPrevEntity(); }));
    connect(next, &QPushButton::clicked, this, guarded([this] { GotoNextEntity(); }));
    for (QPushButton* b : {btnClose, closeTop})
        connect(b, &QPushButton::clicked, this, [this] { close(); });
    // An added line is marked as a change explicitly, and only while the monitor is on.
    connect(btnAddLine, &QPushButton::clicked, this, guarded([this] {
                m_goods->AppendLine();
                if (FDataChangeMonitor->EnableMonitor())
                    FDataChangeMonitor->SetChanged(true);
            }));
    connect(m_goods, &TStockGoodsLines::ProductPicked, this,
            [this](int row) { TqmGuarded(this, [&] { productPicked(row); }); });
    // Another unit means another factor, so the quantity and both amounts are worked out again.
    // Units set by code are skipped, as productPicked calls fillQuantity itself once the row is
    // ready.
    connect(m_goods, &TStockGoodsLines::UnitChanged, this, [this](int row) {
        TqmGuarded(this, [&] {
            if (!m_filling)
                fillQuantity(row);
        });
    });
    // The stock on hand is the one of the document's date.
    connect(cxDate, &QDateTimeEdit::dateChanged, this, [this] {
        // Only a date the user changes fetches balances again. During loading the stored
        // quantities must stand, and in ClearEntity the rows still belong to the former document;
        // rows without a product have nothing to look up.
        TqmGuarded(this, [this] {
            if (m_filling || !FDataChangeMonitor->EnableMonitor())
                return;
            for (int row = 0; row < cxGrid->rowCount(); ++row)
                if (!m_goods->ProductID(row).isEmpty())
                    fillQuantity(row);
        });
    });
    connect(cxGrid, &QTableWidget::cellChanged, this,
            [this](int row, int column) { TqmGuarded(this, [&] { cellEdited(row, column); }); });
    // Gets LoadLookups as its callback, so the department and employee lists can be read again
    // through the same path that keeps the current choices.
    m_lookupAdds = new StockLookups::TLookupAdds(this, [this] { LoadLookups(); });
    m_lookupAdds->OfferDepartment(qmTreeDept);
    m_lookupAdds->OfferEmployee(qmLookupEmployee, qmTreeDept);
}

void TfmCostAdjust::InitForm()
{
    TqmEntryForm::InitForm();
    // A department or person chosen is an edit as much as a typed memo.
    for (QWidget* w :
         std::initializer_list<QWidget*>{cxTextCode, cxDate, cxTextApproveNo, cxTextNotes, cxGrid,
                                         qmTreeDept, qmLookupEmployee})
        FDataChangeMonitor->AddMonitorItem(w);
}

void TfmCostAdjust::AfterFormCreate()
{
    TqmEntryForm::AfterFormCreate();
    // These names are matched as text in NotityDataUpdate, so a renamed type has to change in both
    // places.
    for (const char* name : {"wmEmployee", "wmDepartment", "wmStock"})
        TqmWindows::GetWindows().SubscriptDataNotify(QString::fromLatin1(name), this);
}

void TfmCostAdjust::SetDataMessage(TqmDataMessage& dataMsg)
{
    // TfmCostAdjustList subscribes to this same word; if the two differ, the list no longer hears
    // from the editor.
    dataMsg.DataType = QStringLiteral("wmCostAdjust");
}

void TfmCostAdjust::NotityDataUpdate(TqmChildForm*, const TqmDataMessage& dataMessage)
{
    // Each message is passed on first, whatever its type; only employee and department messages
    // reload the lists here.
    m_lookupAdds->Note(dataMessage);
    if (dataMessage.DataType == u"wmEmployee" || dataMessage.DataType == u"wmDepartment")
        TqmGuarded(this, [this] { LoadLookups(); });
}

// Reads the employee, department and product lists again without disturbing the document. It ends
// with m_filling cleared, so a caller that is filling the form itself has to finish that first, as
// DoLoadEntity does.
void TfmCostAdjust::LoadLookups()
{
    // The present choices are taken before the lists are replaced and handed to the loaders along
    // with the new data.
    const QString employee = VarToString(qmLookupEmployee->EditValue());
    const QString dept = qmTreeDept->KeyFieldValue();
    // The former monitor state is put back rather than simply switched on: DoLoadEntity calls this
    // with the monitor off, and it has to stay off until loading is over.
    const bool monitor = FDataChangeMonitor->EnableMonitor();
    FDataChangeMonitor->SetEnableMonitor(false);
    m_filling = true;
    StockLookups::LoadEmployees(qmLookupEmployee, m_employees, employee);
    StockLookups::LoadDepartments(qmTreeDept, m_departments, dept);
    // The products already on the document's lines go along with the request, so FLoadProductIDs
    // must be set before this runs.
    m_goods->LoadProducts(FLoadProductIDs, {});
    m_filling = false;
    FDataChangeMonitor->SetEnableMonitor(monitor);
}

void TfmCostAdjust::newClicked()
{
    // Asks only when an existing document is open for editing; any answer but OK leaves it
    // untouched. In the other states a new document starts at once.
    if (EditState() == TqmEditState::estModify &&
        TqmWindows::GetWindows().ShowQuestion(TfmEntryListForm::NewNowQuestion(),
                                              QMessageBox::Ok | QMessageBox::Cancel,
                                              this) != QMessageBox::Ok)
        return;
    ReleaseEntityData();
    DoNewEntity(nullptr);
}

bool TfmCostAdjust::DoNewEntity(const QStringList* params)
{
    // Drops the former document's products before the lists are loaded; otherwise they would be
    // asked for again on behalf of the new document.
    FLoadProductIDs.clear();
    LoadLookups();
    return TqmEntryForm::DoNewEntity(params);
}

bool TfmCostAdjust::ClearEntity()
{
    // Held while the fields are emptied, because setting the date would otherwise look up balances
    // for the old rows, which are removed only further down.
    m_filling = true;
    FEntityID.clear();
    const QDate today = TqmClock::Now().date();
    cxDate->setDate(today);
    // The number is asked for with the same date that was just put into the date field, so both
    // come from one reading of the clock.
    cxTextCode->setText(TCommonService::NewEntryNo(kAdjustEntry, today));
    qmTreeDept->SetKeyFieldValue(QVariant());
    qmLookupEmployee->SetEditValue(QVariant());
    for (QLineEdit* e : {cxTextApproveNo, cxTextNotes})
        e->clear();
    cxGrid->setRowCount(0);
    m_filling = false;
    // A new document starts with one blank line. ValidateEntity refuses lines without a product,
    // so it has to be filled before saving.
    m_goods->AppendLine();
    return true;
}

bool TfmCostAdjust::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    // Without a view the method returns before anything is touched: fields, entity ID and monitor
    // stay as they were.
    TqmDataSetPtr view =
        ReadDocumentView(TCostAdjustService::GetCostAdjustViewByID(entityID), kAdjustEntry, this);
    if (!view)
        return false;
    // Both switches go off before the first field is set: the monitor so that loading is no edit,
    // m_filling so that the handlers do not replace stored figures with present balances.
    FDataChangeMonitor->SetEnableMonitor(false);
    m_filling = true;
    FEntityID = entityID;
    cxTextCode->setText(view->AsString(QStringLiteral("DocNo")));
    cxDate->setDate(view->AsDateTime(QStringLiteral("DocDate")).date());
    cxTextApproveNo->setText(view->AsString(QStringLiteral("ApproveNo")));
    cxTextNotes->setText(view->AsString(QStringLiteral("Notes")));
    qmLookupEmployee->SetEditValue(view->AsString(QStringLiteral("EmployeeID")));
    qmTreeDept->SetKeyFieldValue(view->AsString(QStringLiteral("DepartmentID")));
    TqmDataSetPtr lines = TCostAdjustService::GetCostAdjustLinesViewByID(entityID);
    // LoadLines returns the products of the lines, which LoadLookups needs below. Prices, quantity
    // and amounts are shown as stored, not worked out again, so an old document keeps the figures
    // it was saved with.
    FLoadProductIDs = m_goods->LoadLines(
        *lines, QStringLiteral("AdjustLineID"), [&](int row, const TqmDataSet& line) {
            setCell(cxGrid, row, cPriceBefore,
                    line.AsCurrency(QStringLiteral("AdjustPrice")).ToString());
            setCell(cxGrid, row, cPriceAfter, line.AsCurrency(QStringLiteral("Price")).ToString());
            // Four fixed decimals here, while fillQuantity drops trailing zeros: 2.5 shows as
            // 2.5000 after loading and as 2.5 after a lookup. The value read back from the cell is
            // the same.
            setCell(cxGrid, row, cQuantity,
                    QString::number(line.AsFloat(QStringLiteral("Quantity")), 'f', 4));
            setCell(cxGrid, row, cAmountBefore,
                    line.AsCurrency(QStringLiteral("AdjustAmount")).ToString());
            setCell(cxGrid, row, cAmountAfter,
                    line.AsCurrency(QStringLiteral("Amount")).ToString());
        });
    m_filling = false;
    // Comes after the lines, whose products it loads, and after the employee and department are
    // set, as it reads those choices back from the controls.
    LoadLookups();
    return TqmEntryForm::DoLoadEntity(entityID, params);
}

// Fills a row from its newly picked product: unit, present price, stock and amounts. The new price
// is left as it is, and the amount after adjustment follows from it.
void TfmCostAdjust::productPicked(int row)
{
    if (m_filling)
        return;
    // Stands before the check for an empty product, so that a cleared product counts as a change
    // too.
    if (FDataChangeMonitor->EnableMonitor())
        FDataChangeMonitor->SetChanged(true);
    const QString product = m_goods->ProductID(row);
    if (product.isEmpty())
        return;
    TqmDataSetPtr view = TProductService::GetProductViewByID(product);
    if (view->IsEmpty())
        return;
    view->First();
    m_filling = true;
    m_goods->SetUnit(row, view->AsString(QStringLiteral("UnitName")),
                     view->AsBoolean(QStringLiteral("IsMultilUnit")));
    // The price has to be in its cell before fillQuantity runs, since the amount before adjustment
    // is worked out from that cell.
    setCell(cxGrid, row, cPriceBefore,
            TProductService::GetProductPurchasePrice(product, QString()).ToString());
    m_filling = false;
    fillQuantity(row);
    // Fetched or calculated figures lose their editable flag. This comes last because item()
    // returns null for a cell that has no item, and the calls above have written all four cells.
    for (int c : {cPriceBefore, cQuantity, cAmountBefore, cAmountAfter})
        cxGrid->item(row, c)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

// What the rooms hold of the product before this document in the ledger
// (its movements are counted at once, the costing may wait), in the line's
// unit; the amounts follow.
void TfmCostAdjust::fillQuantity(int row)
{
    const QString product = m_goods->ProductID(row);
    if (product.isEmpty())
        return;
    double quantity = 0;
    // Asks as of midnight at the start of the document's date, the same moment WriteEntity stores
    // as DocDate. With no earlier ledger entry the quantity stays 0, and both amounts become zero.
    TqmDataSetPtr last = TStockService::GetLastBalItem(
        product, cxTextCode->text(), QDateTime(cxDate->date(), QTime(0, 0)), kAdjustEntry);
    if (!last->IsEmpty()) {
        last->First();
        quantity = last->AsFloat(QStringLiteral("BalQty"));
    }
    const int factor = TProductService::GetUnitFactor(
        TProductService::GetUnitIDByName(product, m_goods->UnitName(row)));
    // The balance is divided by the unit's factor, and a factor below 1 counts as 1 so that there
    // is no division by zero. A balance of 10 with factor 3 gives 3.33333, which the next step
    // rounds to 3.3333.
    quantity /= std::max(1, factor);
    m_filling = true;
    setCell(cxGrid, row, cQuantity, QString::number(RoundToEx(quantity, -4), 'g', 12));
    // Both amounts are read from the quantity cell, so they may only follow after it is written.
    fillAmount(row, cPriceBefore, cAmountBefore);
    fillAmount(row, cPriceAfter, cAmountAfter);
    m_filling = false;
}

// The quantity at the price, rounded to the cent once.
void TfmCostAdjust::fillAmount(int row, int priceColumn, int amountColumn)
{
    // Works from the cell texts, so the amount matches the figures on screen: 3.3333 at 2.50 is
    // 8.33325 and becomes 8.33.
    const double price = StockParts::MoneyOf(cell(cxGrid, row, priceColumn)).ToDouble();
    const double quantity = StockParts::QuantityOf(cell(cxGrid, row, cQuantity));
    setCell(cxGrid, row, amountColumn,
            TqmCurrency::FromDouble(RoundToEx(price * quantity, -2)).ToString());
}

void TfmCostAdjust::cellEdited(int row, int column)
{
    // Only a new price typed by the user matters. Writing the amount raises cellChanged again,
    // which ends here through m_filling and through the column check.
    if (m_filling || column != cPriceAfter)
        return;
    m_filling = true;
    fillAmount(row, cPriceAfter, cAmountAfter);
    m_filling = false;
}

bool TfmCostAdjust::ValidateEntity()
{
    // Hints are gathered rather than stopping at the first, so the user sees all that is missing
    // in one go. One failure is enough to make the result false.
    bool ok = true;
    auto fail = [&](QWidget* control, const QString& text) {
        qmValidate->AddHint(control, text);
        ok = false;
    };
    if (cxTextCode->text().trimmed().isEmpty()) {
        fail(cxTextCode, QStringLiteral("请填写单据编号!"));
    } else {
        // Cost adjustments may share a number among themselves, but never
        // hold one another document holds or a station's new bill took.
        const QString clash = TCommonService::DocNoClash(
            cxTextCode->text(), {QStringLiteral("CostAdjust"), QStringLiteral("AdjustID"),
                                 FEntityID, kAdjustEntry, true});
        if (!clash.isEmpty())
            fail(cxTextCode, QStringLiteral("单据编号重复，已有 ") + clash);
    }
    if (!cxDate->date().isValid())
        fail(cxDate, QStringLiteral("请填写入库日期!"));
    if (cxTextApproveNo->text().trimmed().isEmpty())
        fail(cxTextApproveNo, QStringLiteral("请填写调价批文号!"));
    // Each row is checked for a product and a unit, the blank one from ClearEntity included, and
    // the hint is put on the cell concerned.
    for (int row = 0; row < cxGrid->rowCount(); ++row) {
        if (m_goods->ProductID(row).isEmpty()) {
            qmValidate->AddCellHint(cxGrid, row, cProduct, QStringLiteral("请选择产品!"));
            ok = false;
        }
        if (m_goods->UnitName(row).isEmpty()) {
            qmValidate->AddCellHint(cxGrid, row, cUnit, QStringLiteral("请选择计量单位!"));
            ok = false;
        }
    }
    return ok;
}

// Copies the form into a head and a set of lines, then hands both to the service in one call.
// Stored lines that are no longer in the grid are deleted from the set on the way.
bool TfmCostAdjust::WriteEntity()
{
    TqmDataSetPtr head = TCostAdjustService::GetCostAdjustByID(FEntityID);
    // An empty result means the document is not stored yet and gets a new record; otherwise the
    // stored one is changed.
    if (head->IsEmpty())
        head->Append();
    else
        head->Edit();
    head->SetValue(QStringLiteral("DocNo"), cxTextCode->text().trimmed());
    head->SetValue(QStringLiteral("DocDate"), QDateTime(cxDate->date(), QTime(0, 0)));
    head->SetValue(QStringLiteral("ApproveNo"), cxTextApproveNo->text().trimmed());
    head->SetValue(QStringLiteral("Notes"), cxTextNotes->text().trimmed());
    head->SetValue(QStringLiteral("DepartmentID"), qmTreeDept->KeyFieldValue());
    head->SetValue(QStringLiteral("EmployeeID"), VarToString(qmLookupEmployee->EditValue()));
    TqmDataSetPtr lines = TCostAdjustService::GetCostAdjustLinesByID(FEntityID);
    QSet<QString> kept;
    TqmCurrency total;
    QStringList pieces;
    for (int row = 0; row < cxGrid->rowCount(); ++row) {
        const QString product = m_goods->ProductID(row);
        if (product.isEmpty())
            continue;
        const QString lineID = cell(cxGrid, row, cLineID);
        // A row with a known ID changes its stored line and is noted in kept. A row without an ID,
        // or whose ID is not found, becomes a new line.
        if (!lineID.isEmpty() && lines->Locate({QStringLiteral("AdjustLineID")}, {lineID})) {
            lines->Edit();
            kept.insert(lineID);
        } else {
            lines->Append();
        }
        // The amount is taken from the cell, not multiplied again, so the stored line, the total
        // and the memo all carry the figure the user saw.
        const TqmCurrency after = StockParts::MoneyOf(cell(cxGrid, row, cAmountAfter));
        lines->SetValue(QStringLiteral("ProductID"), product);
        lines->SetValue(QStringLiteral("UnitID"),
                        TProductService::GetUnitIDByName(product, m_goods->UnitName(row)));
        lines->SetValue(QStringLiteral("AdjustPrice"),
                        QVariant::fromValue(StockParts::MoneyOf(cell(cxGrid, row, cPriceBefore))));
        lines->SetValue(QStringLiteral("Price"),
                        QVariant::fromValue(StockParts::MoneyOf(cell(cxGrid, row, cPriceAfter))));
        lines->SetValue(QStringLiteral("AdjustAmount"),
                        QVariant::fromValue(StockParts::MoneyOf(cell(cxGrid, row, cAmountBefore))));
        lines->SetValue(QStringLiteral("Amount"), QVariant::fromValue(after));
        lines->SetValue(QStringLiteral("Quantity"),
                        StockParts::QuantityOf(cell(cxGrid, row, cQuantity)));
        lines->Post();
        total += after;
        // One piece per line for the head's memo, name and amount after adjustment, such as
        // name/10.50.
        pieces.append(TProductService::GetProductNameByID(product, false) + QLatin1Char('/') +
                      QString::number(after.ToDouble(), 'f', 2));
    }
    // Removes stored lines whose row is gone from the grid. Lines without a key are passed over,
    // which spares those just appended. After Delete the cursor already stands on the following
    // line, so Next is called only for a line that stays; calling it in both cases would skip one.
    for (lines->First(); !lines->Eof();) {
        const QString key = lines->AsString(QStringLiteral("AdjustLineID"));
        if (!key.isEmpty() && !kept.contains(key))
            lines->Delete();
        else
            lines->Next();
    }
    // The sum of the amounts after adjustment, known only once the rows are through: 10.50 and
    // 8.33 give 18.83.
    head->SetValue(QStringLiteral("Amount"), QVariant::fromValue(total));
    head->SetValue(QStringLiteral("ProductMemo"), TfmStockDocForm::ProductMemo(pieces));
    head->Post();
    const bool saved = TCostAdjustService::SaveCostAdjust(head.get(), lines.get(), kAdjustEntry);
    head->First();
    // The ID is read back after saving, so that a further save of a new document finds its record
    // instead of adding a second one.
    FEntityID = head->AsString(QStringLiteral("AdjustID"));
    // The number as the book keeps it.
    cxTextCode->setText(head->AsString(QStringLiteral("DocNo")));
    return saved;
}

// ---------------------------------------------------------------------------

TfmCostAdjustList::TfmCostAdjustList(QWidget* parent)
    : TfmListForm(parent)
{
    setObjectName(QStringLiteral("fmCostAdjustList"));
    setWindowTitle(QStringLiteral("存货调价列表"));
    FPermissionID = QStringLiteral("_STOCK_COST_CALC");
}

void TfmCostAdjustList::InitListConfig()
{
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\CostAdjustList.xml");
    // The same word is announced and subscribed to, and it is the one TfmCostAdjust puts into its
    // own messages.
    FMasterNotityDataType = QStringLiteral("wmCostAdjust");
    FSubscriptNotityDataTypes = {QStringLiteral("wmCostAdjust")};
    FEntityName = QStringLiteral("CostAdjust");
    FEntityDescription = QStringLiteral("存货调价单");
}

QString TfmCostAdjustList::GetEntityFormClass() const
{
    // Both opening methods below take the editor's class from here, so new and existing documents
    // open in the same window type.
    return TfmEntryListForm::registeredClass<TfmCostAdjust>();
}

void TfmCostAdjustList::OpenNewEntity()
{
    TqmEntryForm::NewEntity(GetEntityFormClass(), nullptr, IntanceSign());
}

void TfmCostAdjustList::OpenEntity(const QString& id)
{
    TqmEntryForm::LoadEntity(GetEntityFormClass(), id, nullptr, this);
}
