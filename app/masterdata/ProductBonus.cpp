/*
 * Edits what waiters earn on one product: a single amount for the waiter serving the table,
 * amounts for named waiters and amounts by waiter rank. A load fills the header from the product,
 * fetches the two lists of amounts as row sets and puts each behind a proxy model that stays with
 * its grid. The add and delete buttons and the cell editors work on those row sets, so the grids
 * hold nothing of their own to collect at save time. The save writes the switches and the single
 * amount into a freshly read product and hands it over together with both row sets. Until a load
 * has run, the grids have no columns and the buttons do nothing.
 */
#include "ProductBonus.h"

#include "CommonFunc.h"
#include "Product.h"
#include "ProductLines.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDataSetModel.h"
#include "qmEmployeeService.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmLookupComboBox.h"
#include "qmProductService.h"
#include "qmValidateHint.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The captions of the grid columns the window shows.
class TCaptionProxy : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // Keyed by column number in the current row set. bindGrid replaces the whole map on each load,
    // so no caption stays behind on a wrong column if the fields come in another order.
    QHash<int, QString> Captions;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && Captions.contains(section))
            return Captions.value(section);
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

// A key column shown by the name of the row it names, chosen from a list.
class TKeyNameDelegate : public TqmLookupComboBoxDelegate {
public:
    // The rows are borrowed: the delegate reads the choice list of the window and must not delete
    // it. The key field name is copied out of the properties for displayText.
    TKeyNameDelegate(TqmLookupComboBoxProperties properties, const TqmDataSet* rows,
                     QObject* parent)
        : TqmLookupComboBoxDelegate(properties, rows, parent)
        , m_rows(rows)
        , m_key(properties.KeyFieldNames)
    {
    }
    // Finds the name by walking the choice list and comparing keys as text, so a number 7 and a
    // string "7" match. A key that is not in the list, such as that of a waiter the list leaves
    // out, shows as the key itself instead of an empty cell.
    QString displayText(const QVariant& value, const QLocale&) const override
    {
        const QString key = VarToString(value);
        for (int r = 0; m_rows && r < m_rows->RecordCount(); ++r)
            if (VarToString(m_rows->ValueAt(r, m_key)) == key)
                return VarToString(m_rows->ValueAt(r, QStringLiteral("CodeName")));
        return key;
    }

private:
    const TqmDataSet* m_rows;
    QString m_key;
};

} // namespace

TfmProductBonus::TfmProductBonus(QWidget* parent)
    : TqmSaveButtonsForm(parent)
{
    setObjectName(QStringLiteral("fmProductBonus"));
    setWindowTitle(QStringLiteral("服务员提成"));
    FPermissionID = QStringLiteral("_SETTING_PRODUCT");
    resize(560, 560);
    auto* column = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    lblProduct = new QLabel(QStringLiteral("提成菜品:"), this);
    lblPrice = new QLabel(QStringLiteral("价格:"), this);
    head->addWidget(lblProduct, 1);
    head->addWidget(lblPrice);
    column->addLayout(head);

    auto* waiter = new QHBoxLayout;
    cxCheckWaiterBonus =
        new QCheckBox(QStringLiteral("启用按值台服务提成，值台的服务生提成金额为 "), this);
    cxCheckWaiterBonus->setObjectName(QStringLiteral("cxCheckWaiterBonus"));
    cxCurrencyWaiterBonus = new QLineEdit(this);
    cxCurrencyWaiterBonus->setObjectName(QStringLiteral("cxCurrencyWaiterBonus"));
    SetFigureValidator(cxCurrencyWaiterBonus, 13, 4);
    cxCurrencyWaiterBonus->setMaximumWidth(120);
    waiter->addWidget(cxCheckWaiterBonus);
    waiter->addWidget(cxCurrencyWaiterBonus);
    waiter->addStretch(1);
    column->addLayout(waiter);
    column->addWidget(gridBox(gridWaiter, btnAddWaiter, btnDeleteWaiter), 1);
    cxCheckRankBonus = new QCheckBox(QStringLiteral("启用按服务生等级固定提成"), this);
    cxCheckRankBonus->setObjectName(QStringLiteral("cxCheckRankBonus"));
    column->addWidget(cxCheckRankBonus);
    column->addWidget(gridBox(gridRank, btnAddRank, btnDeleteRank), 1);
    // gridBox builds both grids alike and cannot tell them apart, so the object names are given
    // here, after it has filled in the pointers.
    gridWaiter->setObjectName(QStringLiteral("gridWaiter"));
    gridRank->setObjectName(QStringLiteral("gridRank"));
    btnAddWaiter->setObjectName(QStringLiteral("btnAddWaiter"));
    btnAddRank->setObjectName(QStringLiteral("btnAddRank"));
    for (QWidget* w : std::initializer_list<QWidget*>{cxCheckWaiterBonus, cxCurrencyWaiterBonus,
                                                      cxCheckRankBonus})
        w->setMinimumHeight(36);
    column->addLayout(CreateSaveButtons(QStringLiteral("取消(&C)")));
    // One dish is edited; there is no next one to add.
    btnSaveNew->hide();

    connect(cxCheckWaiterBonus, &QCheckBox::toggled, this, [this] { applyWaiterBonus(); });
    connect(cxCheckRankBonus, &QCheckBox::toggled, this, [this] { applyRankBonus(); });
    // The row set and model are looked up at the click, not captured here: each load puts new
    // objects into these members, and none exist yet when the window is built.
    connect(btnAddWaiter, &QPushButton::clicked, this, [this] {
        addRow(gridWaiter, m_waiterRows.get(), m_waiterModel.get(), QStringLiteral("WaiterID"));
    });
    connect(btnDeleteWaiter, &QPushButton::clicked, this,
            [this] { deleteRow(gridWaiter, m_waiterRows.get(), m_waiterModel.get()); });
    connect(btnAddRank, &QPushButton::clicked, this, [this] {
        addRow(gridRank, m_rankRows.get(), m_rankModel.get(), QStringLiteral("RankID"));
    });
    connect(btnDeleteRank, &QPushButton::clicked, this,
            [this] { deleteRow(gridRank, m_rankRows.get(), m_rankModel.get()); });
}

TfmProductBonus::~TfmProductBonus() = default;

// Hands the grid and its two buttons back through the reference parameters, which are unset until
// this has run; the constructor must therefore call it before it names or connects them. The
// returned box owns all three.
QWidget* TfmProductBonus::gridBox(QTableView*& grid, QPushButton*& add, QPushButton*& remove)
{
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    grid = new QTableView(box);
    // A view does not own its model, so the proxy gets the grid as parent. bindGrid casts the
    // grid's model back to this very type; another model set here would break that cast.
    grid->setModel(new TCaptionProxy(grid));
    grid->verticalHeader()->setDefaultSectionSize(32);
    grid->horizontalHeader()->setStretchLastSection(true);
    auto* buttons = new QVBoxLayout;
    add = new QPushButton(QStringLiteral("添加"), box);
    remove = new QPushButton(QStringLiteral("删除"), box);
    for (QPushButton* b : {add, remove}) {
        b->setMinimumHeight(44);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    row->addWidget(grid, 1);
    row->addLayout(buttons);
    return box;
}

void TfmProductBonus::InitForm()
{
    TqmSaveButtonsForm::InitForm();
    // What a user can change and the save writes. An input added to the window belongs in this
    // list too, or its edits go unnoticed by the monitor. The add and delete buttons are left out
    // because their effect shows in the grids.
    for (QWidget* control : std::initializer_list<QWidget*>{
             cxCheckWaiterBonus, cxCurrencyWaiterBonus, cxCheckRankBonus, gridWaiter, gridRank})
        FDataChangeMonitor->AddMonitorItem(control);
}

// Only the single amount follows this switch; the waiter grid and its buttons stay usable either
// way. The text is kept while the switch is off, and WriteEntity still stores it.
void TfmProductBonus::applyWaiterBonus()
{
    cxCurrencyWaiterBonus->setEnabled(cxCheckWaiterBonus->isChecked());
}

void TfmProductBonus::applyRankBonus()
{
    // Greyed while off: the amounts stay for when it is on again.
    const bool on = cxCheckRankBonus->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{gridRank, btnAddRank, btnDeleteRank})
        w->setEnabled(on);
}

// Puts freshly loaded rows behind a grid and sets up its two visible columns, key and amount. The
// choices must already be loaded, because the key delegate keeps a pointer to their data set.
void TfmProductBonus::bindGrid(QTableView* grid, TqmDataSetPtr& rows,
                               std::unique_ptr<TqmDataSetModel>& model, const QString& keyField,
                               const QString& amountField, const QString& keyCaption,
                               const TqmDataSource& choices, const QString& choiceKey)
{
    auto fresh = std::make_unique<TqmDataSetModel>(rows.get());
    // The grid keeps its model (the change monitor listens to it); the rows
    // behind it change with each load.
    auto* proxy = static_cast<TCaptionProxy*>(grid->model());
    proxy->setSourceModel(fresh.get());
    const int keyColumn = rows->FieldIndex(keyField);
    const int amountColumn = rows->FieldIndex(amountField);
    proxy->Captions = {{keyColumn, keyCaption}, {amountColumn, QStringLiteral("提成金额")}};
    // The proxy keeps the column numbers of the row set, so a field index serves directly as a
    // grid column. With fields at 0 to 4, key at 2 and amount at 3, columns 0, 1 and 4 are hidden.
    for (int c = 0; c < rows->FieldCount(); ++c)
        grid->setColumnHidden(c, c != keyColumn && c != amountColumn);
    TqmLookupComboBoxProperties properties;
    properties.AssignReferList(choiceKey, QStringLiteral("{名称,CodeName,200}{,PinyinColumn,0}"));
    // Made anew on each load, since it points at the choice list of that load. The view does not
    // own its delegates, hence the grid as parent.
    grid->setItemDelegateForColumn(keyColumn,
                                   new TKeyNameDelegate(properties, choices.DataSet.get(), grid));
    grid->setItemDelegateForColumn(amountColumn, new TProductNumberDelegate(4, grid));
    grid->setColumnWidth(keyColumn, 220);
    // Comes last because the assignment destroys the model of the previous load; by now the proxy
    // reads from the new one.
    model = std::move(fresh);
}

// A product that cannot be found ends the load before any control or member has been touched.
bool TfmProductBonus::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    TqmDataSetPtr product = TProductService::GetProductViewByID(entityID);
    if (!product || product->IsEmpty())
        return false;
    // Filling the controls would otherwise count as changes by the user. The former state is
    // remembered and put back, so a caller that had already switched the monitor off keeps it off.
    const bool was = FDataChangeMonitor->EnableMonitor();
    FDataChangeMonitor->SetEnableMonitor(false);
    FEntityID = entityID;
    lblProduct->setText(QStringLiteral("提成菜品:") +
                        product->AsString(QStringLiteral("CodeName")));
    lblPrice->setText(QStringLiteral("价格:") +
                      product->AsCurrency(QStringLiteral("RetailPrice")).Format());
    TqmCommonList::LoadDataEmployeeList(m_waiters, TEmployeeService::WaiterType);
    TqmCommonList::LoadDataEmployeeRankList(m_ranks);
    cxCheckWaiterBonus->setChecked(product->AsBoolean(QStringLiteral("IsWaiterBonus")));
    cxCurrencyWaiterBonus->setText(
        ProductMoneyText(product->AsCurrency(QStringLiteral("WaiterBonus"))));
    cxCheckRankBonus->setChecked(product->AsBoolean(QStringLiteral("IsRankBonus")));
    // A check box emits toggled only when its state really changes. In a new window a product with
    // both switches off would emit nothing and leave the amount and the rank grid enabled, so both
    // rules are applied by hand.
    applyWaiterBonus();
    applyRankBonus();
    m_rankRows = TProductService::GetBonusByProductID(entityID, TProductService::RankBonusType);
    m_waiterRows = TProductService::GetBonusByProductID(entityID, TProductService::WaiterBonusType);
    bindGrid(gridRank, m_rankRows, m_rankModel, QStringLiteral("RankID"),
             QStringLiteral("RankBonus"), QStringLiteral("服务员等级"), m_ranks,
             QStringLiteral("RankID"));
    bindGrid(gridWaiter, m_waiterRows, m_waiterModel, QStringLiteral("WaiterID"),
             QStringLiteral("WaiterBonus"), QStringLiteral("服务员"), m_waiters,
             QStringLiteral("EmployeeID"));
    FDataChangeMonitor->SetEnableMonitor(was);
    return TqmSaveButtonsForm::DoLoadEntity(entityID, params);
}

// Appends an empty row and opens its key cell for editing at once. Before a load and after a
// release there is no row set, and the call does nothing.
void TfmProductBonus::addRow(QTableView* grid, TqmDataSet* rows, TqmDataSetModel* model,
                             const QString& keyField)
{
    if (!rows || !model)
        return;
    rows->Append();
    rows->Post();
    model->Reload();
    // The index is taken after the reload, when the model knows the new row. The row is the last
    // one: with two rows before, RecordCount is 3 and the index is row 2.
    const QModelIndex key =
        grid->model()->index(rows->RecordCount() - 1, rows->FieldIndex(keyField));
    grid->setFocus();
    grid->setCurrentIndex(key);
    grid->edit(key);
}

void TfmProductBonus::deleteRow(QTableView* grid, TqmDataSet* rows, TqmDataSetModel* model)
{
    // Without a current cell the row is -1, and nothing is deleted.
    const int row = grid->currentIndex().row();
    if (!rows || !model || row < 0 || row >= rows->RecordCount())
        return;
    // Records count from 1 and grid rows from 0, so grid row 0 is record 1.
    rows->SetRecNo(row + 1);
    rows->Delete();
    model->Reload();
}

// Checks the single amount, and only while its switch is on; the grid rows are not looked at here.
// Emptiness is tested first so that a blank field, or one with only spaces, gets the request to
// enter an amount rather than the message about a wrong figure.
bool TfmProductBonus::ValidateEntity()
{
    if (cxCheckWaiterBonus->isChecked() && cxCurrencyWaiterBonus->text().trimmed().isEmpty()) {
        qmValidate->AddHint(cxCurrencyWaiterBonus, QStringLiteral("请录入提成金额!"));
        return false;
    }
    if (cxCheckWaiterBonus->isChecked() && IsNoFigure(cxCurrencyWaiterBonus->text())) {
        qmValidate->AddHint(cxCurrencyWaiterBonus,
                            NotAFigureMessage(cxCurrencyWaiterBonus->text()));
        return false;
    }
    return true;
}

bool TfmProductBonus::WriteEntity()
{
    // The product is read again rather than kept from the load, so the three fields set below go
    // onto the row as it is stored now. If it can no longer be found, the save fails before
    // anything is written.
    TqmDataSetPtr product = TProductService::GetProductByID(FEntityID);
    if (!product || product->IsEmpty())
        return false;
    product->Edit();
    product->SetValue(QStringLiteral("IsWaiterBonus"), cxCheckWaiterBonus->isChecked());
    product->SetValue(QStringLiteral("WaiterBonus"),
                      QVariant::fromValue(ProductMoneyOf(cxCurrencyWaiterBonus->text())));
    product->SetValue(QStringLiteral("IsRankBonus"), cxCheckRankBonus->isChecked());
    product->Post();
    // Both row sets go along as they stand in the grids, whatever the switches say, so amounts
    // under a switched-off rule are passed on too.
    return TProductService::SaveProductBonus(product.get(), m_waiterRows.get(), m_rankRows.get());
}

void TfmProductBonus::ReleaseEntityData()
{
    // Detached first, so that no view reads a model or row set while it is being destroyed. With
    // no source the grids have no cells, and the delegates are not asked for names from the choice
    // lists dropped below. The proxies themselves stay for the next load.
    for (QTableView* grid : {gridWaiter, gridRank})
        static_cast<QIdentityProxyModel*>(grid->model())->setSourceModel(nullptr);
    // The models go before the row sets they were built on.
    m_waiterModel.reset();
    m_rankModel.reset();
    m_waiterRows.reset();
    m_rankRows.reset();
    m_waiters.DataSet.reset();
    m_ranks.DataSet.reset();
    TqmSaveButtonsForm::ReleaseEntityData();
}

void TfmProductBonus::SetDataMessage(TqmDataMessage& dataMsg)
{
    // A type of its own, distinct from the "wmProduct" that the product editor sends.
    dataMsg.DataType = QStringLiteral("wmProductBonus");
}
