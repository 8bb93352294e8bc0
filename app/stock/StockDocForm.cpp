/*
 * Common ground of the stock document windows: toolbar, number and date, audit state, line grid
 * helpers and, in TfmSupplierDocForm, the supplier fields. A derived window builds its page with
 * the Add helpers, then documents pass through ClearHeader or DoLoadEntity, the validators,
 * WriteHeader and AfterWrite. m_filling and the change monitor tell code's own writes from the
 * user's edits. FIsChecked drives the read-only state through ShowChecked. AddFooter has to run
 * before SetReadOnly or ShowChecked, since it creates a button they use.
 */
#include "StockDocForm.h"

#include "StockGoodsLines.h"
#include "StockLineGrid.h"
#include "StockLookups.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDateTimeTyping.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmLogService.h"
#include "qmLongText.h"
#include "qmLookupComboBox.h"
#include "qmProductService.h"
#include "qmSupplierService.h"
#include "qmTextLimit.h"
#include "qmUserLogin.h"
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
#include <algorithm>

// Passes the view on when it has a row of the expected entry type. A missing or empty view gives
// null silently; a document of another type gives null after a message naming the stored type.
// DoLoadEntity takes a null view as not loaded.
TqmDataSetPtr ReadDocumentView(TqmDataSetPtr view, const QString& entryType, QWidget* parent)
{
    if (!view || view->IsEmpty())
        return nullptr;
    view->First();
    const QString stored = view->AsString(QStringLiteral("EntryTypeID"));
    if (stored != entryType) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("单据类型不正确!") + stored, parent);
        return nullptr;
    }
    return view;
}

// A single click is not among the triggers, so it selects the row, for instance for deletion,
// without opening a cell editor.
const QAbstractItemView::EditTriggers TfmStockDocForm::LineEditTriggers =
    QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
    QAbstractItemView::AnyKeyPressed;

// Builds the toolbar and the title row, and creates the number, date and operator controls without
// placing them; the Add helpers or the derived window put them into a layout. The look-up callback
// reaches the virtual ReloadLookups, which is the derived version only once construction is over.
TfmStockDocForm::TfmStockDocForm(QWidget* parent, const QString& entryType,
                                 const QString& permission, const TCaptions& captions)
    : TfmEntryListForm(parent)
    , FEntryType(entryType)
    , m_lookupAdds(new StockLookups::TLookupAdds(this, [this] { ReloadLookups(); }))
{
    setWindowTitle(captions.Window);
    FPermissionID = permission;
    Pages()->setTabText(0, captions.EntryTab);
    Pages()->setTabText(1, captions.ListTab);
    m_page = new QVBoxLayout(EntryPage());

    m_toolbar = new QHBoxLayout;
    btnSave = MakeButton(this, m_toolbar, QStringLiteral("保存"), "btnSave");
    btnSaveNew = MakeButton(this, m_toolbar, QStringLiteral("保存新增"), "btnSaveNew");
    btnNew = MakeButton(this, m_toolbar, QStringLiteral("新增"), "btnNew");
    btnPrev = MakeButton(this, m_toolbar, QStringLiteral("前一张"), "btnPrev");
    btnNext = MakeButton(this, m_toolbar, QStringLiteral("后一张"), "btnNext");
    btnCheck = MakeButton(this, m_toolbar, QStringLiteral("审核单据"), "btnCheck");
    btnHistory = MakeButton(this, m_toolbar, captions.History, "btnHistory");
    btnPrint = MakeButton(this, m_toolbar, QStringLiteral("打印"), "btnPrint");
    m_toolbar->addStretch(1);
    btnClose = MakeButton(this, m_toolbar, QStringLiteral("   关闭    "), "btnClose");
    m_page->addLayout(m_toolbar);

    auto* head = new QHBoxLayout;
    lblKind = new QLabel(captions.Kind, this);
    QFont big = lblKind->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    lblKind->setFont(big);
    lblStore = new QLabel(this);
    // There may be no application environment, so the pointer is tested here and wherever else it
    // is used.
    if (TqmAppEnv* env = TqmAppEnv::getAppEnv())
        lblStore->setText(env->StoreName);
    lblChecked = new QLabel(QStringLiteral("已审核"), this);
    lblChecked->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    lblChecked->setVisible(false);
    head->addWidget(lblStore);
    head->addStretch(1);
    head->addWidget(lblKind);
    head->addStretch(1);
    head->addWidget(lblChecked);
    m_page->addLayout(head);

    cxTextCode = new QLineEdit(this);
    cxTextCode->setObjectName(QStringLiteral("cxTextCode"));
    cxDate = new QDateTimeEdit(this);
    cxDate->setObjectName(QStringLiteral("cxDate"));
    cxDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    cxDate->setCalendarPopup(true);
    TqmTypeDate(cxDate);
    lblDateCaption = new QLabel(captions.DateCaption, this);
    // The operators' names are cut to the room the footer gives them.
    lblOperator = new TqmElidedLabel(this);
    lblChecker = new TqmElidedLabel(this);

    // Asked once, when the window is built. LoadHeader and AfterWrite enable the audit button from
    // this stored answer.
    FHasCheckPermission =
        TUserLoginsPermissions::GetCurrent().HasPermission(QStringLiteral("_STOCK_ENTRY_CHECK"));

    // Wraps a handler so that it runs inside TqmGuarded with this window as its owner. The handler
    // is captured by value because the returned lambda outlives this constructor.
    const auto guarded = [this](auto handler) {
        return [this, handler] { TqmGuarded(this, [&] { handler(); }); };
    };
    connect(btnSave, &QPushButton::clicked, this, guarded([this] { saveClicked(false, false); }));
    connect(btnSaveNew, &QPushButton::clicked, this, guarded([this] { saveClicked(true, false); }));
    connect(btnNew, &QPushButton::clicked, this, guarded([this] { NewDocument(); }));
    ConnectStepButtons(btnPrev, btnNext);
    connect(btnCheck, &QPushButton::clicked, this, guarded([this] { checkClicked(); }));
    connect(btnHistory, &QPushButton::clicked, this, [this] { ShowPage(1); });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    // Connected here, ahead of any handler a derived constructor adds, so those handlers already
    // see the new number. While a document is loaded or the header cleared, the condition keeps
    // the number that code sets itself.
    connect(cxDate, &QDateTimeEdit::dateChanged, this, guarded([this] {
                // A new date takes a number of that day, also over a typed one.
                if (FDataChangeMonitor->EnableMonitor() && !m_filling)
                    cxTextCode->setText(TCommonService::NewEntryNo(FEntryType, cxDate->date()));
            }));
}

TfmStockDocForm::~TfmStockDocForm() = default;

// Joins the pieces and caps the text. From 190 characters on it is cut to 190 and gets two dots,
// so the result is at most 192 characters long; 189 characters pass unchanged.
QString TfmStockDocForm::ProductMemo(const QStringList& pieces)
{
    QString memo = pieces.join(QStringLiteral("; "));
    if (memo.size() >= 190)
        memo = memo.left(190) + QStringLiteral("..");
    return memo;
}

QPushButton* TfmStockDocForm::MakeButton(QWidget* parent, QBoxLayout* bar, const QString& text,
                                         const char* name)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumHeight(44);
    bar->addWidget(b);
    return b;
}

QPushButton* TfmStockDocForm::AddToolButton(const QString& text, const char* name)
{
    QPushButton* b = MakeButton(this, m_toolbar, text, name);
    // Before the stretch and "关闭".
    m_toolbar->insertWidget(m_toolbar->count() - 2, b);
    return b;
}

// Gives the toolbar its other captions and order and hides the print button. The audit caption
// goes into m_checkCaption because ShowChecked sets the button's text again whenever the audit
// state is shown; a text set on the button alone would be lost.
void TfmStockDocForm::UseCostDocToolbar(const QString& prev, const QString& next,
                                        const QString& close)
{
    btnPrev->setText(prev);
    btnNext->setText(next);
    btnSaveNew->setText(QStringLiteral("保存并新增"));
    m_checkCaption = QStringLiteral("单据审核");
    btnCheck->setText(m_checkCaption);
    btnClose->setText(close);
    btnPrint->setVisible(false);
    const QList<QPushButton*> order{btnPrev,    btnNext, btnHistory, btnNew,
                                    btnSaveNew, btnSave, btnCheck};
    // The buttons are taken out first and then put back from position 0. Inserting while some
    // still stood in their old places would shift the positions being counted.
    for (QPushButton* b : order)
        m_toolbar->removeWidget(b);
    int at = 0;
    for (QPushButton* b : order)
        m_toolbar->insertWidget(at++, b);
}

// The column counts fields, not grid columns: each field takes a caption cell and a control cell,
// so col 2 fills grid columns 4 and 5. The caption label is returned for callers that need to
// change it later.
QLabel* TfmStockDocForm::AddField(QGridLayout* grid, int row, int col, const QString& caption,
                                  QWidget* control)
{
    auto* label = new QLabel(caption, this);
    grid->addWidget(label, row, col * 2);
    grid->addWidget(control, row, col * 2 + 1);
    control->setMinimumHeight(32);
    return label;
}

// Adds the button bar and the empty line grid to the page. Both buttons come back through the
// reference parameters without a click handler, which the caller has to connect. Columns from
// firstHidden to the end are hidden but still hold cell data, such as ids.
QTableWidget* TfmStockDocForm::AddLineGrid(const QString& addCaption, const QString& deleteCaption,
                                           const QStringList& headers, int firstHidden,
                                           QPushButton*& addButton, QPushButton*& deleteButton)
{
    auto* lineBar = new QHBoxLayout;
    addButton = MakeButton(this, lineBar, addCaption, "btnAddLine");
    deleteButton = MakeButton(this, lineBar, deleteCaption, "btnDeleteLine");
    lineBar->addStretch(1);
    m_page->addLayout(lineBar);
    auto* grid = new TStockLineGrid(0, int(headers.size()), this);
    grid->setObjectName(QStringLiteral("cxGrid"));
    grid->setHorizontalHeaderLabels(headers);
    for (int c = firstHidden; c < headers.size(); ++c)
        grid->setColumnHidden(c, true);
    grid->verticalHeader()->setDefaultSectionSize(40);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(LineEditTriggers);
    // The stretch factor gives the spare height of the page to the grid.
    m_page->addWidget(grid, 1);
    return grid;
}

// Builds the bottom row and creates btnOK and btnCancel. OK saves and closes if the save succeeds;
// Cancel goes straight to close(). The extra widget is optional and may be null.
void TfmStockDocForm::AddFooter(QWidget* extra)
{
    auto* foot = new QHBoxLayout;
    foot->addWidget(new QLabel(QStringLiteral("制单:"), this));
    foot->addWidget(lblOperator);
    foot->addWidget(new QLabel(QStringLiteral("审核:"), this));
    foot->addWidget(lblChecker);
    if (extra)
        foot->addWidget(extra);
    foot->addStretch(1);
    btnOK = MakeButton(this, foot, QStringLiteral("确定(&S)"), "btnOK");
    btnCancel = MakeButton(this, foot, QStringLiteral("取消(&C)"), "btnCancel");
    for (QPushButton* b : {btnOK, btnCancel})
        b->setMinimumWidth(100);
    m_page->addLayout(foot);
    connect(btnOK, &QPushButton::clicked, this,
            [this] { TqmGuarded(this, [this] { saveClicked(false, true); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
}

// Lets the look-up helper note the message as well as the base class; the helper was built with
// ReloadLookups as its callback.
void TfmStockDocForm::NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage)
{
    m_lookupAdds->Note(dataMessage);
    TfmEntryListForm::NotityDataUpdate(senderForm, dataMessage);
}

// Records an edit by the user. Two gates keep out code's own writes: the monitor is off while a
// document loads, and m_filling is set around single groups of assignments. Without them a freshly
// opened document would count as changed.
void TfmStockDocForm::MarkChanged()
{
    if (FDataChangeMonitor->EnableMonitor() && !m_filling)
        FDataChangeMonitor->SetChanged(true);
}

// Locks what the base class owns. New, previous, next, history and the audit button stay as they
// are, so an audited document can still be left or have its audit withdrawn. Derived windows
// extend this for their own fields.
void TfmStockDocForm::SetReadOnly(bool readOnly)
{
    cxTextCode->setReadOnly(readOnly);
    cxDate->setReadOnly(readOnly);
    for (QPushButton* b : {btnSaveNew, btnSave, btnOK})
        b->setEnabled(!readOnly);
}

// Brings the window in line with FIsChecked: read-only state, red label and button text. Call it
// after changing the flag, which has no effect on the controls by itself.
void TfmStockDocForm::ShowChecked()
{
    SetReadOnly(FIsChecked);
    lblChecked->setVisible(FIsChecked);
    btnCheck->setText(FIsChecked ? QStringLiteral("取消审核") : m_checkCaption);
}

// Puts the header into the state of a new document. FDocNo is emptied because no number is stored
// yet, and the audit button is off until AfterWrite reports a save.
void TfmStockDocForm::ClearHeader()
{
    // The previous value is put back at the end instead of false, so a caller that is itself
    // filling the window does not lose its flag. The same pattern recurs below.
    const bool filling = m_filling;
    m_filling = true;
    FDocNo.clear();
    FIsChecked = false;
    FKeptChecked = false;
    const QDate today = TqmClock::Now().date();
    cxDate->setDate(today);
    // The date handler is silent under m_filling, so the number is drawn here, once, even when
    // today was already the date shown.
    cxTextCode->setText(TCommonService::NewEntryNo(FEntryType, today));
    lblChecker->clear();
    if (TqmAppEnv* env = TqmAppEnv::getAppEnv())
        lblOperator->setText(env->UserName);
    btnCheck->setEnabled(false);
    m_filling = filling;
    ShowChecked();
}

// The view is read before anything is touched, so a document that cannot be read leaves the window
// as it was. Then the monitor goes off, the header and the derived head fields are filled under
// m_filling, and the lines follow. The base class finishes the load.
bool TfmStockDocForm::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    TqmDataSetPtr view = ReadView(entityID);
    if (!view || view->IsEmpty())
        return false;
    view->First();
    FDataChangeMonitor->SetEnableMonitor(false);
    m_filling = true;
    FEntityID = entityID;
    LoadHeader(*view);
    LoadDocumentHead(*view);
    m_filling = false;
    // m_filling is already down here, but the monitor is still off, so MarkChanged stays without
    // effect unless the lines' loader turns it on.
    LoadDocumentLines(entityID, *view);
    return TfmEntryListForm::DoLoadEntity(entityID, params);
}

// Takes over number, date, names and audit state from the stored row. FDocNo keeps the stored
// number beside the editable one, for the uniqueness check. FKeptChecked holds the audit state as
// stored, while FIsChecked can run ahead of it in checkClicked.
void TfmStockDocForm::LoadHeader(const TqmDataSet& view)
{
    const bool filling = m_filling;
    m_filling = true;
    FDocNo = view.AsString(QStringLiteral("DocNo"));
    cxTextCode->setText(FDocNo);
    cxDate->setDate(view.AsDateTime(QStringLiteral("DocDate")).date());
    lblOperator->setText(view.AsString(QStringLiteral("OperatorName")));
    lblChecker->setText(view.AsString(QStringLiteral("CheckerName")));
    FIsChecked = view.AsBoolean(QStringLiteral("IsChecked"));
    FKeptChecked = FIsChecked;
    btnCheck->setEnabled(FHasCheckPermission);
    m_filling = filling;
    ShowChecked();
}

// Writes the number without surrounding blanks and the date at midnight, so documents of one day
// carry the same DocDate.
void TfmStockDocForm::WriteHeader(TqmDataSet& head) const
{
    head.SetValue(QStringLiteral("DocNo"), cxTextCode->text().trimmed());
    head.SetValue(QStringLiteral("DocDate"), QDateTime(cxDate->date(), QTime(0, 0)));
    // An audited document written again (a print) keeps who wrote it.
    if (TqmAppEnv* env = TqmAppEnv::getAppEnv(); env && !FIsChecked)
        head.SetValue(QStringLiteral("OperatorID"), env->UserLoginID);
}

// Follows a successful write. Taking over the stored number as FDocNo matters for the next save,
// whose uniqueness check is given it as the document's own. wasSaved says whether the document
// existed before, and so whether the log records a change or an addition.
void TfmStockDocForm::AfterWrite(const QString& docNo, bool wasSaved, const QString& detailTail)
{
    FDocNo = docNo;
    // The number as the book keeps it (full-width digits as ASCII, no
    // blanks), which is what a search finds.
    if (cxTextCode->text() != docNo) {
        const bool filling = m_filling;
        m_filling = true;
        cxTextCode->setText(docNo);
        m_filling = filling;
    }
    if (TqmAppEnv* env = TqmAppEnv::getAppEnv(); env && !FIsChecked)
        lblOperator->setText(env->UserName);
    TLogService::Log(windowTitle(), wasSaved ? QStringLiteral("修改") : QStringLiteral("新增"),
                     QStringLiteral("单号:") + docNo + m_logDateCaption +
                         cxDate->date().toString(QStringLiteral("yyyy-MM-dd")) + detailTail);
    // From here on there is a stored document to audit, so the button opens for those with the
    // permission.
    btnCheck->setEnabled(FHasCheckPermission);
}

// A cell that was never filled has no item, and reads as empty text.
QString TfmStockDocForm::CellText(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

// The editable argument counts only when the cell gets its item here. A cell that already has one
// keeps its flags and just changes its text, so a later call cannot lock or unlock it.
void TfmStockDocForm::SetCellText(QTableWidget* grid, int row, int column, const QString& text,
                                  bool editable)
{
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        if (!editable)
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid->setItem(row, column, item);
    }
    item->setText(text);
}

// Checks number and date and marks both if both fail, instead of stopping at the first. The clash
// search is limited to this entry type, so another kind of document may use the same number.
bool TfmStockDocForm::ValidateNumberAndDate(const QString& table, const QString& dateHint)
{
    bool ok = true;
    const QString code = cxTextCode->text().trimmed();
    if (code.isEmpty()) {
        qmValidate->AddHint(cxTextCode, QStringLiteral("请填写单据编号!"));
        ok = false;
    } else {
        // FDocNo is the number the document was stored under and goes along with the typed one;
        // for a new document it is empty.
        const QString clash = TCommonService::CheckDocNoUnique(
            table, code, FDocNo, QStringLiteral("EntryTypeID"), FEntryType);
        if (!clash.isEmpty()) {
            qmValidate->AddHint(cxTextCode, QStringLiteral("单据编号重复，已有 ") + clash);
            ok = false;
        }
    }
    if (!cxDate->date().isValid()) {
        qmValidate->AddHint(cxDate, dateHint);
        ok = false;
    }
    return ok;
}

// Common start of the two goods handlers. While code fills the lines it returns an empty id, which
// makes the callers stop. Otherwise it marks the document changed, also when the product was
// cleared, and returns the line's product.
QString TfmStockDocForm::chosenLineProduct(TStockGoodsLines* goods, int row)
{
    if (m_filling)
        return QString();
    MarkChanged();
    return goods->ProductID(row);
}

// After a product is picked, sets its usual unit on the line and then prices the line with that
// unit's factor. The view function must return a data set, which may be empty but not null; an
// empty one leaves unit and price as they were. A factor below 1 is taken as 1.
void TfmStockDocForm::GoodsProductPicked(
    TStockGoodsLines* goods, int row,
    const std::function<TqmDataSetPtr(const QString& product)>& view, const TLinePricer& price)
{
    const QString product = chosenLineProduct(goods, row);
    if (product.isEmpty())
        return;
    TqmDataSetPtr usual = view(product);
    if (usual->IsEmpty())
        return;
    usual->First();
    goods->SetUnit(row, usual->AsString(QStringLiteral("UnitName")),
                   usual->AsBoolean(QStringLiteral("IsMultilUnit")));
    price(row, product, std::max(1, usual->AsInteger(QStringLiteral("Factor"))));
}

// Prices the line again after another unit was chosen. The unit's name is resolved together with
// the product, and the factor is read for the id found.
void TfmStockDocForm::GoodsUnitChanged(TStockGoodsLines* goods, int row, const TLinePricer& price)
{
    const QString product = chosenLineProduct(goods, row);
    if (product.isEmpty())
        return;
    price(row, product,
          TProductService::GetUnitFactor(
              TProductService::GetUnitIDByName(product, goods->UnitName(row))));
}

// Runs the check over the whole grid, so the user sees the hints of several lines at once. A line
// passes when its check does not call the hint function. That function refers to a local variable
// and must not be kept beyond the call.
bool TfmStockDocForm::ValidateLines(
    QTableWidget* grid, const std::function<void(int row, const TCellHint& cell)>& checkLine)
{
    bool ok = true;
    for (int row = 0; row < grid->rowCount(); ++row) {
        checkLine(row, [&](int column, const QString& hint) {
            qmValidate->AddCellHint(grid, row, column, hint);
            ok = false;
        });
    }
    return ok;
}

// Takes the selected rows, or the current one if none is selected, asks once for all of them and
// removes them. Returns false when there was no row or the user declined, so the caller can skip
// its follow-up work.
bool TfmStockDocForm::DeleteSelectedLines(QTableWidget* grid,
                                          const std::function<void(int row)>& beforeRemove)
{
    QList<int> rows;
    for (const QModelIndex& index : grid->selectionModel()->selectedRows())
        rows.append(index.row());
    if (rows.isEmpty() && grid->currentRow() >= 0)
        rows.append(grid->currentRow());
    if (rows.isEmpty()) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("请选择一行需要删除的货品项！"), this);
        return false;
    }
    if (TqmWindows::GetWindows().ShowQuestion(QStringLiteral("确认要删除这个货品项吗？"),
                                              QMessageBox::Ok | QMessageBox::Cancel,
                                              this) != QMessageBox::Ok)
        return false;
    // Rows go from the bottom up, because each removal moves the rows below it: taking out row 2
    // first would turn row 5 into row 4, and the wrong line would go next.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows) {
        // Called while the row is still in the grid, so the callback can read its cells under the
        // same number.
        if (beforeRemove)
            beforeRemove(row);
        grid->removeRow(row);
    }
    MarkChanged();
    return true;
}

// A failed save leaves the window and its contents as they are. If both flags were set, closing
// would win. For a new document the saved one is released before the window is filled afresh.
void TfmStockDocForm::saveClicked(bool andNew, bool andClose)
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

// Switches the audit state. Auditing saves the document first, so what is audited is what the
// window shows; withdrawing the audit does not save.
void TfmStockDocForm::checkClicked()
{
    TqmAppEnv* env = TqmAppEnv::getAppEnv();
    if (!FIsChecked) {
        // Saved as audited, so that the stored operator stays; a failed save
        // leaves the document unaudited.
        FIsChecked = true;
        bool saved = false;
        try {
            // The flag is taken back on both ways of failing, a false result and an exception.
            // Otherwise WriteHeader would go on treating the document as audited and omit the
            // operator.
            saved = SaveEntity();
        } catch (...) {
            FIsChecked = false;
            throw;
        }
        if (!saved) {
            FIsChecked = false;
            return;
        }
        CheckDocument(FEntityID, true);
        FKeptChecked = true;
        lblChecker->setText(env ? env->UserName : QString());
    } else {
        // The service is called before the flags change, so if it throws, the window still shows
        // the document as audited.
        CheckDocument(FEntityID, false);
        FIsChecked = false;
        FKeptChecked = false;
        lblChecker->clear();
    }
    ShowChecked();
}

// ---------------------------------------------------------------------------

TfmSupplierDocForm::TfmSupplierDocForm(QWidget* parent, const QString& entryType,
                                       const QString& permission, const TCaptions& captions,
                                       const QString& employeeCaption)
    : TfmStockDocForm(parent, entryType, permission, captions)
{
    auto lookup = [this](const char* name) {
        auto* l = new TqmLookupComboBox(this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    qmLookupSupplier = lookup("qmLookupSupplier");
    StockLookups::SetupSupplier(qmLookupSupplier);
    qmLookupContact = lookup("qmLookupContact");
    StockLookups::SetupContact(qmLookupContact);
    qmLookupEmployee = lookup("qmLookupEmployee");
    StockLookups::SetupCodeName(qmLookupEmployee, QStringLiteral("EmployeeID"), employeeCaption);
    cxTextPhone = edit("cxTextPhone");
    cxTextAddress = edit("cxTextAddress");
    cxTextNotes = edit("cxTextNotes");
    // These signals also come when code assigns a value, so the handlers decide by m_filling
    // whether the change was the user's.
    connect(qmLookupSupplier, &TqmLookupEdit::EditValueChanged, this,
            [this] { TqmGuarded(this, [this] { SupplierChosen(); }); });
    connect(qmLookupContact, &TqmLookupEdit::EditValueChanged, this,
            [this] { TqmGuarded(this, [this] { contactChosen(); }); });
    connect(qmLookupEmployee, &TqmLookupEdit::EditValueChanged, this, [this] { MarkChanged(); });
}

// An empty string stands for no supplier; validation and the loaders test for that.
QString TfmSupplierDocForm::SupplierID() const
{
    return VarToString(qmLookupSupplier->EditValue());
}

// Reached through ShowChecked in the base class. The text fields become read-only and not
// disabled, so their text can still be selected and copied; the look-ups are disabled.
void TfmSupplierDocForm::SetReadOnly(bool readOnly)
{
    TfmStockDocForm::SetReadOnly(readOnly);
    for (QLineEdit* e : {cxTextPhone, cxTextAddress, cxTextNotes})
        e->setReadOnly(readOnly);
    for (QWidget* w :
         std::initializer_list<QWidget*>{qmLookupSupplier, qmLookupContact, qmLookupEmployee})
        w->setEnabled(!readOnly);
}

// Lays out the common head fields in three field columns, with three controls supplied or
// captioned by the caller. The grid is returned so that a window can add rows of its own.
QGridLayout* TfmSupplierDocForm::AddPartyFields(const QString& topCaption, QWidget* top,
                                                const QString& middleCaption, QWidget* middle,
                                                const QString& personCaption)
{
    auto* grid = new QGridLayout;
    AddField(grid, 0, 0, QStringLiteral("单据编号:"), cxTextCode);
    // The date caption already exists as a label from the base constructor, so it is placed by
    // hand in grid columns 2 and 3, which is field column 1.
    grid->addWidget(lblDateCaption, 0, 2);
    grid->addWidget(cxDate, 0, 3);
    AddField(grid, 0, 2, topCaption, top);
    lblSupplier = AddField(grid, 1, 0, QStringLiteral("供应商"), qmLookupSupplier);
    AddField(grid, 1, 1, QStringLiteral("联系人"), qmLookupContact);
    AddField(grid, 1, 2, QStringLiteral("联系电话"), cxTextPhone);
    AddField(grid, 2, 0, QStringLiteral(" 地址 "), cxTextAddress);
    AddField(grid, 2, 1, middleCaption, middle);
    AddField(grid, 2, 2, personCaption, qmLookupEmployee);
    AddField(grid, 3, 0, QStringLiteral("备注:"), cxTextNotes);
    EntryLayout()->addLayout(grid);
    return grid;
}

// Runs under m_filling, since emptying the supplier would otherwise start SupplierChanged. The
// contact's text is cleared on its own because the box can hold a name that belongs to no contact
// id.
void TfmSupplierDocForm::ClearParty()
{
    const bool filling = m_filling;
    m_filling = true;
    for (TqmLookupComboBox* l : {qmLookupSupplier, qmLookupContact, qmLookupEmployee})
        l->SetEditValue(QVariant());
    qmLookupContact->LineEdit()->clear();
    for (QLineEdit* e : {cxTextPhone, cxTextAddress, cxTextNotes})
        e->clear();
    m_filling = filling;
}

// The order matters: the supplier first, then that supplier's contacts, then the contact chosen
// from them. Under m_filling neither handler reacts, so phone and address stay as stored with the
// document and are not replaced by the contact's present ones.
void TfmSupplierDocForm::LoadParty(const TqmDataSet& view)
{
    const bool filling = m_filling;
    m_filling = true;
    const QString supplier = view.AsString(QStringLiteral("SupplierID"));
    const QString employee = view.AsString(QStringLiteral("EmployeeID"));
    LoadSuppliers(supplier);
    StockLookups::LoadEmployees(qmLookupEmployee, m_employees, employee);
    LoadContacts(supplier);
    qmLookupContact->SetEditValue(view.AsString(QStringLiteral("ContactID")));
    // The contact is restored in three stages: by its id, then by finding the stored name in the
    // list, and last as plain text, so an old document still shows whom it named.
    const QString contactText = view.AsString(QStringLiteral("Contact"));
    // The contact was deleted: its name may still be one of the supplier's.
    if (!contactText.isEmpty() && qmLookupContact->LineEdit()->text().isEmpty() &&
        !qmLookupContact->Locate(contactText))
        qmLookupContact->LineEdit()->setText(contactText);
    cxTextPhone->setText(view.AsString(QStringLiteral("TelePhone")));
    cxTextAddress->setText(view.AsString(QStringLiteral("Address")));
    cxTextNotes->setText(view.AsString(QStringLiteral("Notes")));
    m_filling = filling;
}

// Ties the length of the head texts to the columns of the given table, so that too long an entry
// is dealt with at input and not first when the document is written.
void TfmSupplierDocForm::LimitHeadTexts(const QString& table)
{
    TqmLimitTextsToColumns(table, {{cxTextCode, QStringLiteral("DocNo")},
                                   {qmLookupContact->LineEdit(), QStringLiteral("Contact")},
                                   {cxTextPhone, QStringLiteral("TelePhone")},
                                   {cxTextAddress, QStringLiteral("Address")},
                                   {cxTextNotes, QStringLiteral("Notes")}});
}

// The contact is written both as id and as text. LoadParty falls back on the text when the id no
// longer leads to a contact.
void TfmSupplierDocForm::WriteParty(TqmDataSet& head) const
{
    head.SetValue(QStringLiteral("SupplierID"), SupplierID());
    head.SetValue(QStringLiteral("ContactID"), VarToString(qmLookupContact->EditValue()));
    head.SetValue(QStringLiteral("Contact"), qmLookupContact->LineEdit()->text().trimmed());
    head.SetValue(QStringLiteral("TelePhone"), cxTextPhone->text().trimmed());
    head.SetValue(QStringLiteral("Address"), cxTextAddress->text().trimmed());
    head.SetValue(QStringLiteral("Notes"), cxTextNotes->text().trimmed());
    head.SetValue(QStringLiteral("EmployeeID"), VarToString(qmLookupEmployee->EditValue()));
}

// Reloads the supplier and employee lists while keeping what is chosen. The employee is read
// before the lists change, and LoadSuppliers without an id keeps the current supplier. The contact
// list is not touched.
void TfmSupplierDocForm::LoadPartyLookups()
{
    const QString employee = VarToString(qmLookupEmployee->EditValue());
    const bool filling = m_filling;
    m_filling = true;
    LoadSuppliers();
    StockLookups::LoadEmployees(qmLookupEmployee, m_employees, employee);
    m_filling = filling;
}

// An empty selectID means keep the present supplier, which is read before the list is replaced. If
// the loader returns false, list and choice remain as they were. No choice is set as a null
// QVariant, not as an empty string.
void TfmSupplierDocForm::LoadSuppliers(const QString& selectID)
{
    const QString chosen = selectID.isEmpty() ? SupplierID() : selectID;
    if (!StockLookups::LoadSuppliers(m_suppliers, chosen, this))
        return;
    const bool filling = m_filling;
    m_filling = true;
    qmLookupSupplier->SetListSource(m_suppliers.DataSet.get());
    qmLookupSupplier->SetEditValue(chosen.isEmpty() ? QVariant() : QVariant(chosen));
    m_filling = filling;
}

// Replaces the contact list by that of the given supplier. Choosing a contact is left to the
// callers, who do it afterwards so that the new list is already in place.
void TfmSupplierDocForm::LoadContacts(const QString& supplierID)
{
    if (!StockLookups::LoadContacts(m_contacts, supplierID, this))
        return;
    const bool filling = m_filling;
    m_filling = true;
    qmLookupContact->SetListSource(m_contacts.DataSet.get());
    m_filling = filling;
}

// Checks supplier, number, date and one further look-up named by the caller, and collects the
// hints of all of them.
bool TfmSupplierDocForm::ValidateHead(const QString& table, const QString& dateHint,
                                      TqmLookupComboBox* required, const QString& requiredHint)
{
    bool ok = true;
    if (SupplierID().isEmpty()) {
        qmValidate->AddHint(qmLookupSupplier, QStringLiteral("请选择供货商!"));
        ok = false;
    }
    // The call stands left of && so that it runs even when ok is already false; the other way
    // round, a missing supplier would suppress the hints for number and date.
    ok = ValidateNumberAndDate(table, dateHint) && ok;
    if (VarToString(required->EditValue()).isEmpty()) {
        qmValidate->AddHint(required, requiredHint);
        ok = false;
    }
    return ok;
}

// Lets through only a change made by the user: neither while the window is being filled nor with
// the monitor off.
void TfmSupplierDocForm::SupplierChosen()
{
    if (m_filling || !FDataChangeMonitor->EnableMonitor())
        return;
    MarkChanged();
    SupplierChanged();
}

// Drops what belonged to the former supplier, loads the new one's contacts and preselects the
// usual contact. With the supplier emptied, the fields simply stay blank.
void TfmSupplierDocForm::SupplierChanged()
{
    const QString supplier = SupplierID();
    m_filling = true;
    cxTextPhone->clear();
    cxTextAddress->clear();
    qmLookupContact->SetEditValue(QVariant());
    qmLookupContact->LineEdit()->clear();
    // The flag must be down before the usual contact is set below: that assignment is meant to
    // reach contactChosen, which fills in phone and address.
    m_filling = false;
    LoadContacts(supplier);
    if (supplier.isEmpty())
        return;
    const QString normal = TSupplierService::GetNormalContactID(supplier);
    if (!normal.isEmpty())
        qmLookupContact->SetEditValue(normal);
}

// Copies phone and address from the chosen contact. When the contact is emptied, or the box holds
// just a typed name without an id, the two fields keep what they have.
void TfmSupplierDocForm::contactChosen()
{
    if (m_filling)
        return;
    MarkChanged();
    const QString contact = VarToString(qmLookupContact->EditValue());
    if (contact.isEmpty())
        return;
    const auto [phone, address] = StockLookups::ContactPhoneAddress(contact);
    cxTextPhone->setText(phone);
    cxTextAddress->setText(address);
}
