/*
 * Merges the bills of several tables under one master table's bill, or splits them off again.
 * TfmDiningMergeTableSelect lists the possible masters and returns the chosen table's ID.
 * TfmDiningMergeTable loads one master with LoadTables and shows two maps, merged tables on the
 * left and the others on the right. Moving cells changes only the maps; SaveMerge then writes the
 * left map as the master's complete set, provided the bill's version is still the one read at
 * loading.
 */
#include "DiningMergeTable.h"

#include "DiningGrid.h"
#include "DiningItem.h"
#include "DiningTableSelect.h"
#include "DiningWindowParts.h"
#include "qmDataMessage.h"
#include "qmDataSet.h"
#include "qmDiningService.h"
#include "qmDiningTableService.h"
#include "qmSession.h"
#include "qmWindows.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <memory>

namespace {

// The one merge type compared against; any other value is handled as a split.
const QString kMerge = QStringLiteral("M");

// One cell of the merge maps, keyed by the table's bill.
TDiningItem* billCell(const TqmDataSet& ds)
{
    // The bill ID goes in where a map cell normally has its table ID. The cell's TableID is
    // therefore a bill ID throughout this window: moveCell deletes by it and SaveMerge passes it
    // on as the bill to merge.
    return new TDiningItem(
        ds.AsString(QStringLiteral("BillID")), ds.AsString(QStringLiteral("TableCode")),
        ds.AsString(QStringLiteral("TableName")), ds.AsString(QStringLiteral("DiningStatus")),
        QLatin1Char('[') + ds.AsString(QStringLiteral("TypeName")) + QLatin1Char(']'));
}

} // namespace

// ---------------------------------------------------------------------------
// The master table choice

TfmDiningMergeTableSelect::TfmDiningMergeTableSelect(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfmDiningMergeTableSelect"));
    resize(760, 520);
    auto* root = new QVBoxLayout(this);
    lblTitle = TitleLabel(QString(), this);
    root->addWidget(lblTitle);
    m_model = new QStandardItemModel(0, 6, this);
    // The order of these headers, of the texts added in LoadMasterTables and of the col constants
    // must agree, as cells are read back by column number.
    m_model->setHorizontalHeaderLabels(
        {QStringLiteral("TableID"), QStringLiteral("主餐台"), QStringLiteral("合并的子账单餐台"),
         QStringLiteral("主餐台类型"), QStringLiteral("DiningBillID"),
         QStringLiteral("IsMasterBill")});
    cxGridViewMerge = new QTableView(this);
    cxGridViewMerge->setObjectName(QStringLiteral("cxGridViewMerge"));
    cxGridViewMerge->setModel(m_model);
    cxGridViewMerge->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGridViewMerge->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGridViewMerge->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGridViewMerge->verticalHeader()->hide();
    cxGridViewMerge->verticalHeader()->setDefaultSectionSize(44);
    cxGridViewMerge->horizontalHeader()->setSectionResizeMode(colSubTables, QHeaderView::Stretch);
    // The hidden columns carry what the code needs from a row: the table ID for Choose, and the
    // bill ID and master flag for filling in the sub-tables.
    for (int hidden : {colTableID, colBillID, colIsMaster})
        cxGridViewMerge->setColumnHidden(hidden, true);
    root->addWidget(cxGridViewMerge, 1);
    cxBtnSave = TouchButton(QStringLiteral("选择(&S)"), QStringLiteral("OK_16_FORM_IMAGE"), this);
    cxBtnCancel =
        TouchButton(QStringLiteral("取消(&C)"), QStringLiteral("CANCEL_16_FORM_IMAGE"), this);
    root->addLayout(ButtonRow({cxBtnSave, cxBtnCancel}));
    connect(cxBtnSave, &QPushButton::clicked, this, &TfmDiningMergeTableSelect::Choose);
    connect(cxBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cxGridViewMerge, &QTableView::doubleClicked, this, [this] { Choose(); });
}

TfmDiningMergeTableSelect::~TfmDiningMergeTableSelect() = default;

// Returns the chosen table's ID, or an empty string when the list could not be read or the user
// cancelled. The list is loaded before exec, so a failed read shows its message and no dialog
// opens.
QString TfmDiningMergeTableSelect::LoadTableSelect(const QString& mergeType, QWidget* parent)
{
    TfmDiningMergeTableSelect dialog(TqmWindows::GetWindows().DialogOwner(parent));
    dialog.FMergeType = mergeType;
    const QString title = mergeType == kMerge ? QStringLiteral("选择合并账单的主餐台")
                                              : QStringLiteral("选择拆分账单的主餐台");
    dialog.setWindowTitle(title);
    dialog.lblTitle->setText(title);
    if (!dialog.LoadMasterTables())
        return QString();
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.FSelectTable;
}

// Fills the list in two passes: first one row per table, then the sub-table names of the rows that
// are masters. False means a read failed and the user has been told; an empty list still answers
// true.
bool TfmDiningMergeTableSelect::LoadMasterTables()
{
    m_model->removeRows(0, m_model->rowCount());
    try {
        const TqmDataSetPtr tables = TDiningTableService::GetDiningMergeMasterTableList();
        QStringList masterBills;
        for (tables->First(); !tables->Eof(); tables->Next()) {
            const bool isMaster = tables->AsBoolean(QStringLiteral("IsMasterBill"));
            // Only a master has something to split off, so a split lists masters alone, while a
            // merge also offers tables that are not masters yet.
            if (FMergeType != kMerge && !isMaster)
                continue;
            const QString billID = tables->AsString(QStringLiteral("DiningBillID"));
            QList<QStandardItem*> row;
            // The third text is a placeholder, which the second pass replaces for masters whose
            // sub-tables are found.
            for (const QString& text : {tables->AsString(QStringLiteral("TableID")),
                                        tables->AsString(QStringLiteral("CodeName")), NoMergeText(),
                                        tables->AsString(QStringLiteral("TypeName")), billID,
                                        isMaster ? QStringLiteral("1") : QStringLiteral("0")})
                row << new QStandardItem(text);
            m_model->appendRow(row);
            if (isMaster)
                masterBills << billID;
        }
        // Without a master there are no sub-tables to look up, and the second read is skipped.
        if (!masterBills.isEmpty()) {
            // Every master's tables in one read, grouped by master bill.
            const TqmDataSetPtr subs = TDiningTableService::GetDiningAllSubTables(masterBills);
            QHash<QString, QStringList> byMaster;
            for (subs->First(); !subs->Eof(); subs->Next())
                byMaster[subs->AsString(QStringLiteral("MasterBillID"))]
                    << subs->AsString(QStringLiteral("CodeName"));
            // Stopping at the first row that is no master relies on the service listing masters
            // first; a master further down would keep the placeholder. A master with sub-tables A1
            // and A2 gets the text "A1,A2".
            for (int r = 0; r < m_model->rowCount(); ++r) {
                if (m_model->item(r, colIsMaster)->text() != QStringLiteral("1"))
                    break;
                const QStringList names = byMaster.value(m_model->item(r, colBillID)->text());
                if (!names.isEmpty())
                    m_model->item(r, colSubTables)->setText(names.join(QLatin1Char(',')));
            }
        }
    } catch (const std::exception& e) {
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
        return false;
    }
    // The first row starts as the current one, so the user can choose at once; an empty list
    // leaves no current row, which Choose answers with a message.
    if (m_model->rowCount() > 0)
        cxGridViewMerge->setCurrentIndex(m_model->index(0, colCodeName));
    return true;
}

void TfmDiningMergeTableSelect::Choose()
{
    // A missing choice leaves the dialog open. A double click arrives here too, after the view has
    // made the clicked row current.
    const QModelIndex current = cxGridViewMerge->currentIndex();
    if (!current.isValid()) {
        TqmWindows::GetWindows().ShowMessage(TfmDiningTableSelect::NoTableMessage(), this);
        return;
    }
    FSelectTable = m_model->item(current.row(), colTableID)->text();
    accept();
}

QString TfmDiningMergeTableSelect::Title() const
{
    return lblTitle->text();
}

// ---------------------------------------------------------------------------
// The merge window

TfmDiningMergeTable::TfmDiningMergeTable(QWidget* parent)
    : TfmDiningModalChild(parent)
{
    FPermissionID = QStringLiteral("_DINING_BILL_OPEN");
    resize(900, 600);
    auto* root = new QVBoxLayout(this);
    lblTitle = TitleLabel(QString(), this);
    root->addWidget(lblTitle);
    auto* master = new QHBoxLayout;
    master->addWidget(new QLabel(QStringLiteral("主账单餐台:"), this));
    cxTextMasterTable = new QLineEdit(this);
    // The box only displays the master. Changing it goes through LoadTables, which replaces the
    // bill, its version and both maps together.
    cxTextMasterTable->setReadOnly(true);
    cxTextMasterTable->setFocusPolicy(Qt::NoFocus);
    master->addWidget(cxTextMasterTable, 1);
    cxBtnSelect = TouchButton(QStringLiteral("选择其他主餐台..."), QString(), this);
    master->addWidget(cxBtnSelect);
    root->addLayout(master);

    auto* maps = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("已合并的子餐台:"), this));
    DiningGridMerge = new TDiningGrid(this);
    DiningGridMerge->setObjectName(QStringLiteral("DiningGridMerge"));
    left->addWidget(DiningGridMerge, 1);
    maps->addLayout(left, 1);
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    imgArrow = new QLabel(this);
    imgArrow->setAlignment(Qt::AlignCenter);
    middle->addWidget(imgArrow);
    cxBtnAdd = TouchButton(QStringLiteral("<"), QString(), this);
    cxBtnDelete = TouchButton(QStringLiteral(">"), QString(), this);
    for (QPushButton* b : {cxBtnAdd, cxBtnDelete}) {
        b->setMinimumWidth(56);
        middle->addWidget(b);
    }
    middle->addStretch();
    maps->addLayout(middle);
    auto* right = new QVBoxLayout;
    lblUnMerge = new QLabel(QStringLiteral("待合并的子餐台:"), this);
    right->addWidget(lblUnMerge);
    DiningGridUnMerge = new TDiningGrid(this);
    DiningGridUnMerge->setObjectName(QStringLiteral("DiningGridUnMerge"));
    right->addWidget(DiningGridUnMerge, 1);
    maps->addLayout(right, 1);
    root->addLayout(maps, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(
        new QLabel(QStringLiteral("提示:合并到主餐台后，将由主餐台负责结账！"), this));
    buttons->addStretch();
    cxBtnOk = TouchButton(QStringLiteral("确定(&O)"), QStringLiteral("OK_16_FORM_IMAGE"), this);
    cxBtnCancel =
        TouchButton(QStringLiteral("取消(&C)"), QStringLiteral("CANCEL_16_FORM_IMAGE"), this);
    buttons->addWidget(cxBtnOk);
    buttons->addWidget(cxBtnCancel);
    root->addLayout(buttons);

    connect(cxBtnAdd, &QPushButton::clicked, this, &TfmDiningMergeTable::AddToMerge);
    connect(cxBtnDelete, &QPushButton::clicked, this, &TfmDiningMergeTable::RemoveFromMerge);
    // The signal's arguments are not used: a double click does the same as the button and moves
    // the selected cell.
    connect(DiningGridUnMerge, &TDiningGrid::OnItemDoubleClick, this,
            [this](TDiningItem*, Qt::MouseButton, TDiningStatus) { AddToMerge(); });
    connect(DiningGridMerge, &TDiningGrid::OnItemDoubleClick, this,
            [this](TDiningItem*, Qt::MouseButton, TDiningStatus) { RemoveFromMerge(); });
    connect(cxBtnSelect, &QPushButton::clicked, this, &TfmDiningMergeTable::SelectOtherMaster);
    connect(cxBtnOk, &QPushButton::clicked, this, &TfmDiningMergeTable::SaveMerge);
    connect(cxBtnCancel, &QPushButton::clicked, this, &TfmDiningModalChild::Reject);
}

TfmDiningMergeTable::~TfmDiningMergeTable() = default;

QString TfmDiningMergeTable::LoadMergeTable(const QString& mergeType, const QString& masterTableID,
                                            const QString& subTableID, QWidget*)
{
    TfmDiningMergeTable* form = nullptr;
    // The manager refuses (and says so) a user without the permission.
    if (!TqmWindows::GetWindows().CreateForm(form)) {
        if (form)
            form->activateWindow();
        return QString();
    }
    // From here on the form is deleted on each way out, also when the tables cannot be loaded and
    // the window is never shown.
    std::unique_ptr<TfmDiningMergeTable> owned(form);
    // Type and sub-table have to be set before LoadTables, which reads both: the type to decide
    // whether the right map is filled, the sub-table to find the cell to select.
    form->setMergeType(mergeType);
    form->FSubTableID = subTableID;
    if (form->LoadTables(masterTableID))
        form->Exec();
    return QString();
}

// Sets the texts and the arrow for merge or split. The right map's caption is changed only for a
// split, because the constructor already gives it the merge wording.
void TfmDiningMergeTable::setMergeType(const QString& mergeType)
{
    FMergeType = mergeType;
    const bool merge = mergeType == kMerge;
    const QString title = merge ? QStringLiteral("合并账单") : QStringLiteral("拆分账单");
    setWindowTitle(title);
    lblTitle->setText(title);
    // Another master can be picked only while merging; a split stays with the master it was opened
    // for.
    cxBtnSelect->setVisible(merge);
    if (!merge)
        lblUnMerge->setText(QStringLiteral("已拆分的餐台"));
    const QPixmap arrow = DiningPicture(
        merge ? QStringLiteral("LEFT_16_FORM_IMAGE") : QStringLiteral("RIGHT_16_FORM_IMAGE"), 16);
    imgArrow->setPixmap(arrow);
}

// Everything is read into locals first, and the members and maps change only once all reads have
// succeeded. If SelectOtherMaster picks a table that cannot be loaded, the window therefore goes
// on showing the former master, with its bill and version still matching.
bool TfmDiningMergeTable::LoadTables(const QString& masterTableID)
{
    QString caption;
    QString billID;
    QByteArray version;
    TqmDataSetPtr merged;
    TqmDataSetPtr unmerged;
    try {
        const TqmDataSetPtr table = TDiningTableService::GetDiningTableByID(masterTableID);
        // For a table that is not found the ID stands in for the name, so the message below still
        // says which table is meant.
        const QString name =
            table->IsEmpty() ? masterTableID : table->AsString(QStringLiteral("Name"));
        billID = table->IsEmpty() ? QString() : table->AsString(QStringLiteral("DiningBillID"));
        const TqmDataSetPtr bill =
            billID.isEmpty() ? TqmDataSetPtr() : TDiningService::GetDiningBillByID(billID);
        // Merged bills are settled by the master's checkout: a master
        // without an open bill has nothing to settle them with.
        if (!bill || bill->IsEmpty() ||
            bill->AsString(QStringLiteral("StatusID")) != TDiningService::BillStatus) {
            TqmWindows::GetWindows().ShowMessage(NoOpenBillMessage(name), this);
            return false;
        }
        caption = table->AsString(QStringLiteral("Code")) + QStringLiteral(" - ") + name;
        // The version is read without a row lock and before the merged tables. A change that comes
        // between the two reads then counts as a conflict at saving instead of going unnoticed.
        version = TDiningService::GetDiningBillDataVersion(billID, TqmRowLock::None);
        merged = TDiningTableService::GetDiningMergeSubTable(billID);
        // For a split the right map starts empty and receives only the cells moved out of the left
        // one.
        if (FMergeType == kMerge)
            unmerged = TDiningTableService::GetDiningUnMergeTable();
    } catch (const std::exception& e) {
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
        return false;
    }
    // The master's ID must be set before the right map is filled, as the loop there uses it to
    // leave the master out.
    FMasterTableID = masterTableID;
    FMasterBillID = billID;
    FTimeStamp = version;
    cxTextMasterTable->setText(caption);
    DiningGridMerge->Clear();
    int subIndex = -1;
    for (merged->First(); !merged->Eof(); merged->Next()) {
        // The count is taken before the cell is added and so equals its index: if the wanted table
        // is the second of three, subIndex is 1. When it is not among them, the first cell is
        // selected.
        if (merged->AsString(QStringLiteral("TableID")) == FSubTableID)
            subIndex = DiningGridMerge->ItemCount();
        DiningGridMerge->AddItem(billCell(*merged));
    }
    DiningGridMerge->Render();
    DiningGridMerge->SetSelectItemIndex(subIndex >= 0 ? subIndex : 0);
    DiningGridUnMerge->Clear();
    if (unmerged) {
        // The master could otherwise be offered for merging into itself.
        for (unmerged->First(); !unmerged->Eof(); unmerged->Next())
            if (unmerged->AsString(QStringLiteral("TableID")) != FMasterTableID)
                DiningGridUnMerge->AddItem(billCell(*unmerged));
    }
    DiningGridUnMerge->Render();
    DiningGridUnMerge->SetSelectItemIndex(0);
    return true;
}

// Moves the selected cell from one map to the other and does nothing without a selection. The cell
// is copied before it is deleted, as the pointer belongs to the source map and must not be used
// after DeleteItem.
void TfmDiningMergeTable::moveCell(TDiningGrid* from, TDiningGrid* to)
{
    const TDiningItem* item = from->SelectItem();
    if (!item)
        return;
    const int index = from->SelectItemIndex();
    auto* copy = new TDiningItem;
    copy->Assign(*item);
    copy->Tag = item->Tag;
    from->DeleteItem(item->TableID);
    to->AddItem(copy);
    from->Render();
    to->Render();
    // The selection stays at the same place so that several cells can be moved in a row. With the
    // last of 4 cells moved, index 3 becomes min(3, 2) = 2; with index 1 moved, the next cell
    // takes its place.
    if (from->ItemCount() > 0)
        from->SetSelectItemIndex(qMin(index, from->ItemCount() - 1));
    to->SetSelectItemIndex(to->ItemCount() - 1);
}

void TfmDiningMergeTable::AddToMerge()
{
    moveCell(DiningGridUnMerge, DiningGridMerge);
}

void TfmDiningMergeTable::RemoveFromMerge()
{
    moveCell(DiningGridMerge, DiningGridUnMerge);
}

// An empty answer keeps the present master. A successful load rebuilds both maps, so cells moved
// but not saved are dropped.
void TfmDiningMergeTable::SelectOtherMaster()
{
    const QString tableID = TfmDiningMergeTableSelect::LoadTableSelect(FMergeType, this);
    if (tableID.isEmpty())
        return;
    // The sub-table was given for the former master; without it the first cell of the new one is
    // selected.
    FSubTableID.clear();
    LoadTables(tableID);
}

// Returns false after showing the reason and leaves the window open with the cells as arranged. An
// empty left map is passed on as an empty set.
bool TfmDiningMergeTable::SaveMerge()
{
    // The first map is the whole new set: a cell moved out is split off.
    QStringList subBills;
    for (const TDiningItem* item : DiningGridMerge->Items())
        subBills << item->TableID;
    try {
        TqmInTransaction(*TqmSession::GetSession(), [&] {
            // The check shares a transaction with the write and comes first, so a bill changed
            // since LoadTables stops the save before anything is written.
            TDiningService::CheckDiningBillDataVersion(FMasterBillID, FTimeStamp,
                                                       ConflictMessage());
            // Throwing leaves the transaction as a failure and reaches the handler below, so the
            // user gets a message; a plain return would carry on to the notification and Accept.
            if (!TDiningService::SaveMergeTable(FMasterBillID, subBills))
                throw TqmException(QStringLiteral("合并账单没有保存"));
        });
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), this);
        return false;
    } catch (const std::exception& e) {
        TqmWindows::GetWindows().ShowMessage(QString::fromUtf8(e.what()), this);
        return false;
    }
    // Other windows are told only after the transaction has ended, so what they read again already
    // holds the new merge.
    TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(
        this, TqmDataMessage(this, QStringLiteral("wmDiningBill")), false);
    Accept();
    return true;
}

QString TfmDiningMergeTable::MasterText() const
{
    return cxTextMasterTable->text();
}

QString TfmDiningMergeTable::UnmergedCaption() const
{
    return lblUnMerge->text();
}
