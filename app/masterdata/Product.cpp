/*
 * Edits one product, a dish or a raw material, with its units, set-meal side dishes and recipe
 * lines. A new or stored product is filled into the header controls and three line models while
 * change monitoring is paused; then the apply functions show, hide and switch off what the chosen
 * options exclude. The item delegates are the cell editors through which the grids write into the
 * line models. Saving copies controls and lines into four datasets, hands them to the product
 * service in one transaction and reloads the grids, so that new rows carry their keys.
 */
#include "Product.h"

#include "CommonFunc.h"
#include "MasterDataParts.h"
#include "ProductLines.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDeleteService.h"
#include "qmException.h"
#include "qmFigureText.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmLookupComboBox.h"
#include "qmProductCategoryService.h"
#include "qmProductService.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmTextLimit.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <functional>

namespace {

// Used as the table name in the code and name checks, while the second constant is at once a
// column of that table, a filter of those checks and a key in the window's open parameters.
const QString kProduct = QStringLiteral("Product");
const QString kProductType = QStringLiteral("ProductType");

// The last validator argument is the number of decimals, four here as in the price columns of the
// grids. The validator works on typed input; text put in by setText passes it, so ValidateEntity
// looks at the content again.
QLineEdit* moneyEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    SetFigureValidator(edit, 13, 4);
    return edit;
}

QCheckBox* checkBox(const QString& caption, QWidget* parent, const char* name)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// A QSpinBox holds 0 to 99 unless told otherwise and clips what it is given: without the wide
// range a stored quantity of 250 would be shown, and saved back, as 99.
QSpinBox* spinBox(QWidget* parent, const char* name)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(0, 999999999);
    return spin;
}

// Puts the monitor off for the time of a fill, and back as it was.
class TMonitorPause {
public:
    // The former state is read before the body switches the monitor off. That makes pauses nest:
    // loadGrids pauses inside the pause of DoLoadEntity, finds the monitor off and leaves it off,
    // and the outer pause brings the real state back.
    explicit TMonitorPause(TqmDataChangeMonitor* monitor)
        : m_monitor(monitor)
        , m_was(monitor->EnableMonitor())
    {
        m_monitor->SetEnableMonitor(false);
    }
    // Being a destructor, this also runs when a fill throws, for example when loadLookups cannot
    // read the categories, so a failed fill does not leave the monitor off.
    ~TMonitorPause() { m_monitor->SetEnableMonitor(m_was); }
    // A copy would restore the state a second time, possibly after someone else has changed it.
    TMonitorPause(const TMonitorPause&) = delete;
    TMonitorPause& operator=(const TMonitorPause&) = delete;

private:
    // Borrowed, not owned: the monitor has to outlive the pause.
    TqmDataChangeMonitor* m_monitor;
    bool m_was;
};

// Locates a row of the dataset by a key column, letter case ignored; false
// when none has it (the cursor is then anywhere).
bool locateKey(TqmDataSet& ds, const QString& field, const QString& key)
{
    // A line not stored yet has no key. Without this exit an empty key could match a row appended
    // a moment ago whose key column is still empty, and the second new line would overwrite the
    // first.
    if (key.isEmpty())
        return false;
    // A plain scan from the first row. On a hit the cursor stays on the row found, and the callers
    // depend on that when they call Edit right after.
    for (ds.First(); !ds.Eof(); ds.Next())
        if (ds.AsString(field).compare(key, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The stored lines as the grid holds them: a stored line no grid line names
// goes, each grid line with its product updates its stored line or adds
// one (fill sets the columns of the current row from grid row r). Without
// lines (the switch off) every stored line goes.
void writeLines(TqmDataSet& ds, const QString& key, const TProductItemLines* lines,
                const std::function<void(int)>& fill)
{
    // Keys of the stored rows that stay. A line whose product is empty does not count, so its
    // stored row is removed like that of a deleted line.
    QStringList kept;
    for (int r = 0; lines && r < lines->RowCount(); ++r)
        if (!lines->ProductOf(r).isEmpty() && !lines->LineIDOf(r).isEmpty())
            kept << lines->LineIDOf(r);
    // Record numbers start at 1, and the walk goes backwards because a deletion moves the later
    // rows up: with row 3 of 5 deleted, the old rows 4 and 5 change number but have been looked at
    // already. A forward walk would skip a row after each deletion.
    for (int r = ds.RecordCount(); r >= 1; --r) {
        ds.SetRecNo(r);
        // Letter case is ignored here as in locateKey. If the two differed, a row could be deleted
        // here and then added again under a new key.
        if (!kept.contains(ds.AsString(key), Qt::CaseInsensitive))
            ds.Delete();
    }
    // Runs after the deletions. Example: stored rows A, B and C, and a grid with B and one new
    // line: kept holds B, C and A are deleted, B is edited and one row is appended.
    for (int r = 0; lines && r < lines->RowCount(); ++r) {
        if (lines->ProductOf(r).isEmpty())
            continue;
        if (locateKey(ds, key, lines->LineIDOf(r)))
            ds.Edit();
        else
            ds.Append();
        // The fill writes into whatever row is current, so it has to run between Edit or Append
        // and Post, and it must not move the cursor of this dataset.
        fill(r);
        ds.Post();
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Cell editors

TProductPickDelegate::TProductPickDelegate(const TqmDataSource* candidates, const QString& caption,
                                           QObject* parent)
    : QStyledItemDelegate(parent)
    , m_candidates(candidates)
    , m_caption(caption)
{
}

// The candidate list is taken from the data source each time an editor opens. One delegate, made
// once in setupGrids, therefore offers the list that loadLookups fetched last.
QWidget* TProductPickDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                            const QModelIndex&) const
{
    auto* editor = new TqmLookupComboBox(parent);
    editor->setObjectName(QStringLiteral("qmLookupLineProduct"));
    // The caption goes into both marked places: with 菜品 the columns read
    // {菜品,CodeName,220}{菜品分类,CategoryName,100}{,PinyinColumn,0}. The key of a row is its
    // ProductID, and that is what the line model stores.
    editor->Properties().AssignReferList(QStringLiteral("ProductID"),
                                         QStringLiteral("{%1,CodeName,220}{%1分类,CategoryName,100}"
                                                        "{,PinyinColumn,0}")
                                             .arg(m_caption));
    editor->SetListSource(m_candidates->DataSet.get());
    // The choice fills the line at once, as the user picks.
    auto* self = const_cast<TProductPickDelegate*>(this);
    // The commitData signal makes the view call setModelData while the editor stays open.
    // createEditor is const but the signal is not, hence the cast. An emptied box is not
    // committed, so clearing the text does not clear the line.
    connect(editor, &TqmLookupEdit::EditValueChanged, self, [self, editor] {
        if (!VarIsNullEmpty(editor->EditValue()))
            emit self->commitData(editor);
    });
    return editor;
}

// The value is set only when it differs. A commit changes the model, the view may then refresh the
// open editor, and setting an equal value again could start another change and another commit.
void TProductPickDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* lookup = static_cast<TqmLookupComboBox*>(editor);
    const QString key = index.data(ProductKeyRole).toString();
    if (VarToString(lookup->EditValue()) != key)
        lookup->SetEditValue(key.isEmpty() ? QVariant() : QVariant(key));
}

void TProductPickDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                        const QModelIndex& index) const
{
    const auto* lookup = static_cast<TqmLookupComboBox*>(editor);
    // The key is read before the message is asked for, and it alone decides what is stored; the
    // message does not stop this method. It is queued for later because a cell is being left at
    // this moment.
    const QVariant key = lookup->EditValue();
    // Text typed that names no product leaves the line as it was, and, left
    // by Tab or a tap elsewhere, is refused in the look-up boxes' words.
    if (lookup->TextNamesNoRow())
        TqmWindows::GetWindows().ShowMessageLater(TqmLookupEdit::NoRowNamedHint(lookup->Text()),
                                                  editor->window());
    // An empty key and an unchanged key both leave the model alone, so passing through a cell
    // without a new choice does not touch the line.
    if (VarIsNullEmpty(key) || VarToString(key) == index.data(ProductKeyRole).toString())
        return;
    // Written under ProductKeyRole and not under the edit role, since the value is a product key
    // and not the text shown in the cell.
    model->setData(index, VarToString(key), ProductKeyRole);
}

// Returning true swallows the key press, which the base filter would otherwise take as the order
// to commit and close the editor. Tab and a loss of focus are let through; for those setModelData
// gives the message.
bool TProductPickDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // Enter on a text that names no product: the look-up has said so, and
    // the text stays in the cell to be put right.
    if (auto* lookup = qobject_cast<TqmLookupComboBox*>(watched);
        lookup && event->type() == QEvent::KeyPress && lookup->TextNamesNoRow()) {
        // Both keys are tested because Qt reports the main Return key and the one on the number
        // pad separately.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

// Works on the common base of side dishes and recipe lines, so both grids use this one class, each
// with its own line model.
TProductUnitPickDelegate::TProductUnitPickDelegate(const TProductItemLines* lines, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_lines(lines)
{
}

// Returning null makes the view open no editor. This happens for a line without a product, for a
// product that is not multi-unit and when the units cannot be read.
QWidget* TProductUnitPickDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                const QModelIndex& index) const
{
    // A product of one unit has nothing to choose.
    if (!m_lines->IsMultiUnit(index.row()) || m_lines->ProductOf(index.row()).isEmpty())
        return nullptr;
    TqmDataSource units;
    if (!TqmCommonList::LoadDataProductUnitAllList(m_lines->ProductOf(index.row()), units))
        return nullptr;
    auto* editor = new TqmLookupComboBox(parent);
    editor->setObjectName(QStringLiteral("qmLookupLineUnit"));
    // The key of this list is compared with the cell's edit text, which is a unit name.
    // WriteEntity turns that name into a unit key with GetUnitIDByName when the line is saved.
    editor->Properties().AssignReferList(
        QStringLiteral("NameID"),
        QStringLiteral("{单位名称,Name,80}{换算比例,Factor,60}{已删除,IsDeleteName,60}"
                       "{,PinyinColumn,0}"));
    editor->SetListSource(units.DataSet.get());
    auto* self = const_cast<TProductUnitPickDelegate*>(this);
    // As with the product cell, a choice is committed at once through setModelData, and an emptied
    // box is not.
    connect(editor, &TqmLookupEdit::EditValueChanged, self, [self, editor] {
        if (!VarIsNullEmpty(editor->EditValue()))
            emit self->commitData(editor);
    });
    return editor;
}

// Same comparison as in the product editor, to keep a refresh from setting off a new commit; here
// the value is the name under the edit role.
void TProductUnitPickDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* lookup = static_cast<TqmLookupComboBox*>(editor);
    const QString name = index.data(Qt::EditRole).toString();
    if (VarToString(lookup->EditValue()) != name)
        lookup->SetEditValue(name.isEmpty() ? QVariant() : QVariant(name));
}

void TProductUnitPickDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                            const QModelIndex& index) const
{
    // A line keeps its unit when the box is left empty: neither an empty nor an unchanged name is
    // passed on.
    const QString name = VarToString(static_cast<TqmLookupComboBox*>(editor)->EditValue());
    if (!name.isEmpty() && name != index.data(Qt::EditRole).toString())
        model->setData(index, name, Qt::EditRole);
}

// Zero decimals marks a column of whole numbers. This one value steers both what the editor
// accepts and how setModelData hands it on.
TProductNumberDelegate::TProductNumberDelegate(int decimals, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_decimals(decimals)
{
}

QWidget* TProductNumberDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                              const QModelIndex&) const
{
    auto* edit = new QLineEdit(parent);
    // What is no figure ("12,5") is not taken into the cell.
    SetFigureValidator(edit, m_decimals > 0 ? 13 : 9, m_decimals);
    return edit;
}

// The editor starts from the text as displayed, so the user corrects exactly the figure seen in
// the cell.
void TProductNumberDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    static_cast<QLineEdit*>(editor)->setText(index.data(Qt::DisplayRole).toString());
}

void TProductNumberDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                          const QModelIndex& index) const
{
    const QString typed = static_cast<QLineEdit*>(editor)->text();
    // Figures with decimals, and an emptied cell of either kind, take Qt's standard way: the typed
    // text goes to the model, which decides what to make of it.
    if (m_decimals > 0 || typed.trimmed().isEmpty()) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // The condition tests whether the text could be read, not whether it is nonzero, so a typed 0
    // is still written. "24" is read as 24.0 and stored as the integer 24; text that cannot be
    // read leaves the cell as it was.
    if (const std::optional<double> whole = TqmFigureText::Quantity(typed))
        model->setData(index, qRound64(*whole), Qt::EditRole);
}

// ---------------------------------------------------------------------------
// The window

TfmProduct::TfmProduct(QWidget* parent)
    : TqmSaveButtonsForm(parent)
    , m_units(new TProductUnitLines(this))
    , m_package(new TProductPackageLines(this))
    , m_recipe(new TProductRecipeLines(this))
    , FProductType(TProductService::DishProduct)
{
    setObjectName(QStringLiteral("fmProduct"));
    setWindowTitle(QStringLiteral("菜品"));
    FPermissionID = QStringLiteral("_SETTING_PRODUCT");
    resize(760, 620);

    auto* column = new QVBoxLayout(this);
    lblTitle = CreateTitleLabel();
    column->addWidget(lblTitle);
    pageControl = new QTabWidget(this);
    pageControl->setObjectName(QStringLiteral("pageControl"));
    // The pages are built first because they create the controls that the limits, grids and
    // connections below use. buildGridPage hands its table and buttons back through its reference
    // parameters.
    tabProduct = buildProductPage();
    tabUnit =
        buildGridPage(gridUnit, btnAddUnit, QStringLiteral("新增计量单位(&A)"), btnDeleteUnit);
    tabPackage =
        buildGridPage(gridPackage, btnAddPackage, QStringLiteral("添加配菜(&A)"), btnDeletePackage);
    tabBOM = buildGridPage(gridBOM, btnAddBOM, QStringLiteral("添加原料(&I)"), btnDeleteBOM);
    tabNotes = new QWidget(this);
    auto* notes = new QVBoxLayout(tabNotes);
    cxMemoNotes = new QPlainTextEdit(tabNotes);
    cxMemoNotes->setObjectName(QStringLiteral("cxMemoNotes"));
    notes->addWidget(cxMemoNotes);
    // Tabs are later hidden, not removed, and are found by their page widget through indexOf. The
    // order here can therefore be changed without touching the functions that show and hide them.
    pageControl->addTab(tabProduct, QStringLiteral("菜品信息"));
    pageControl->addTab(tabUnit, QStringLiteral("多计量单位"));
    pageControl->addTab(tabPackage, QStringLiteral("菜品套餐"));
    pageControl->addTab(tabBOM, QStringLiteral("烹制原料"));
    pageControl->addTab(tabNotes, QStringLiteral("说明"));
    column->addWidget(pageControl, 1);

    TqmLimitTextsToColumns(QStringLiteral("Product"),
                           {{cxTextCode, QStringLiteral("Code")},
                            {cxTextName, QStringLiteral("Name")},
                            {cxTextShortCode, QStringLiteral("ShortCode")},
                            {cxMemoNotes, QStringLiteral("Notes")}});
    // The unit name is stored in the Unit table, so its length limit comes from there and not from
    // Product.
    TqmLimitTextToColumn(cxTextUnit, QStringLiteral("Unit"), QStringLiteral("Name"));
    auto* buttons = CreateSaveButtons(QStringLiteral("取消(&C)"));
    // Has to come before ConnectStepButtons, which uses both buttons.
    CreateStepButtons(this, buttons, btnPrev, btnNext);
    column->addLayout(buttons);
    // Needs all three grid pages, since it names their controls and gives each table its model and
    // cell editors.
    setupGrids();

    ConnectStepButtons(btnPrev, btnNext);
    // The signal clicked comes from the user alone, not from setChecked. Loading and the
    // interlocks can therefore set these boxes without running the handlers, but must call the
    // apply functions themselves. Ticking the set-meal box also ticks the printing of side dishes,
    // and unticking it clears that again.
    connect(cxCheckPackage, &QCheckBox::clicked, this, [this] {
        cxCheckDisplayAssemble->setChecked(cxCheckPackage->isChecked());
        applyPackage();
    });
    connect(cxCheckStockControl, &QCheckBox::clicked, this, [this] { applyStock(); });
    connect(cxCheckBOM, &QCheckBox::clicked, this, [this] { applyBOM(); });
    connect(cxCheckCurrentPrice, &QCheckBox::clicked, this, [this] { applyCurrentPrice(); });
    // True asks for the unit grid to be rebuilt from the header. Loading and clearing pass false,
    // because there the grid has its content already or is meant to stay empty.
    connect(cxCheckMultilUnit, &QCheckBox::clicked, this,
            [this] { TqmGuarded(this, [this] { applyMultilUnit(true); }); });
    // These two use toggled, which also fires on setChecked, so the field beside each box follows
    // a change made by code as well. It fires on a real change only, which is why ClearEntity and
    // DoLoadEntity still call the functions directly.
    connect(cxCheckMinStockControl, &QCheckBox::toggled, this, [this] { applyMinStock(); });
    connect(cxCheckBomFixCost, &QCheckBox::toggled, this, [this] { applyBomFixCost(); });
    connect(cxTextName, &QLineEdit::textChanged, this, [this] { nameChanged(); });
    // Also fires on setText, so the label beside the minimum quantity is right after a load, after
    // a clear and after a default unit is taken from the grid.
    connect(cxTextUnit, &QLineEdit::textChanged, lblMinQuantityUnit, &QLabel::setText);
    // With several units the header boxes for unit and retail price are switched off and mirror
    // the default unit. WriteEntity saves the header price with the product, so it depends on this
    // copy.
    connect(m_units, &TProductUnitLines::DefaultUnitChosen, this,
            [this](const QString& name, const TqmCurrency& price) {
                cxTextUnit->setText(name);
                cxCurrencyRetailPrice->setText(ProductMoneyText(price));
            });
    // The new row is opened for typing at once. The name cell must be current before edit is
    // called, or the editor would open while another cell is the current one.
    connect(btnAddUnit, &QPushButton::clicked, this, [this] {
        const int row = m_units->AddRow();
        const QModelIndex name = m_units->Model()->index(row, TProductUnitLines::colName);
        gridUnit->setFocus();
        gridUnit->setCurrentIndex(name);
        gridUnit->edit(name);
    });
    connect(btnDeleteUnit, &QPushButton::clicked, this,
            [this] { m_units->RemoveRow(gridUnit->currentIndex().row()); });
    connect(btnAddPackage, &QPushButton::clicked, this,
            [this] { addLine(m_package, gridPackage, TProductPackageLines::colProduct); });
    connect(btnDeletePackage, &QPushButton::clicked, this,
            [this] { deleteLine(m_package, gridPackage); });
    connect(btnAddBOM, &QPushButton::clicked, this,
            [this] { addLine(m_recipe, gridBOM, TProductRecipeLines::colProduct); });
    connect(btnDeleteBOM, &QPushButton::clicked, this, [this] { deleteLine(m_recipe, gridBOM); });
    // The four widgets that eventFilter tells apart; a widget given its own branch there has to be
    // added here too, or its events do not arrive.
    for (QWidget* w : std::initializer_list<QWidget*>{cxTextName, cxCurrencyRetailPrice,
                                                      cxCurrencyPurchasePrice, lblShortCode})
        w->installEventFilter(this);
}

TfmProduct::~TfmProduct() = default;

// All controls are made first and placed afterwards. Their object names are fixed texts,
// independent of the captions, which applyKindLayout changes between dish and raw material.
QWidget* TfmProduct::buildProductPage()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    auto label = [page](const QString& text) { return new QLabel(text, page); };
    lblCode = label(QStringLiteral("菜品编号:"));
    lblName = label(QStringLiteral("菜品名称:"));
    lblShortCode = label(QStringLiteral("简称:"));
    lblCategory = label(QStringLiteral("菜品分类:"));
    lblRetailPrice = label(QStringLiteral("零售价:"));
    cxTextCode = new QLineEdit(page);
    cxTextCode->setObjectName(QStringLiteral("cxTextCode"));
    cxTextName = new QLineEdit(page);
    cxTextName->setObjectName(QStringLiteral("cxTextName"));
    cxTextShortCode = new QLineEdit(page);
    cxTextShortCode->setObjectName(QStringLiteral("cxTextShortCode"));
    // The tooltip names two reserved short codes: _CWF for the cover charge, whose quantity is the
    // number of diners, and _GDBFF for a fixed private room charge. This window treats both as
    // ordinary text.
    cxTextShortCode->setToolTip(QStringLiteral("简称用于前台快速点菜。两个特殊简称：\n"
                                               "_CWF 表示餐位费，点菜数量即就餐人数；\n"
                                               "_GDBFF 表示固定包房费。"));
    qmLookupCategory = new TqmLookupComboBox(page);
    qmLookupCategory->setObjectName(QStringLiteral("qmLookupCategory"));
    qmLookupCategory->Properties().AssignReferList(QStringLiteral("CategoryID"),
                                                   QStringLiteral("{类别,CodeName,220}"));
    qmLookupCategory->Properties().SearchFieldIndex = 0;
    cxTextUnit = new QLineEdit(page);
    cxTextUnit->setObjectName(QStringLiteral("cxTextUnit"));
    cxCurrencyRetailPrice = moneyEdit(page, "cxCurrencyRetailPrice");
    cxCurrencyPurchasePrice = moneyEdit(page, "cxCurrencyPurchasePrice");
    cxCheckCurrentPrice = checkBox(QStringLiteral("时价菜品 "), page, "cxCheckCurrentPrice");
    lblCurrentPriceNote = label(QStringLiteral("(时价菜品在点菜时录入价格)"));
    // A container for the box and its note, so that applyCurrentPrice can switch off, and
    // applyKindLayout hide, the two with one call.
    grpTempProduct = new QWidget(page);
    auto* temp = new QHBoxLayout(grpTempProduct);
    temp->setContentsMargins(0, 0, 0, 0);
    cxCheckTempProduct =
        checkBox(QStringLiteral("临时菜品 "), grpTempProduct, "cxCheckTempProduct");
    temp->addWidget(cxCheckTempProduct);
    temp->addWidget(new QLabel(QStringLiteral("(点菜时可修改菜品名称)"), grpTempProduct));
    temp->addStretch(1);
    cxCheckMultilUnit =
        checkBox(QStringLiteral("启用多计量单位换算(如:1箱=24瓶)"), page, "cxCheckMultilUnit");
    cxCheckPackage = checkBox(QStringLiteral("本菜品为套餐，并添加配菜(如配菜是库存货品，"
                                             "在销售时自动扣减库存)"),
                              page, "cxCheckPackage");
    cxCheckDisplayAssemble =
        checkBox(QStringLiteral("点菜打印时打印配菜"), page, "cxCheckDisplayAssemble");
    cxCheckDelete = checkBox(QStringLiteral("菜品已下市"), page, "cxCheckDelete");
    cxCheckBOM =
        checkBox(QStringLiteral("启用烹制原料管理，实现计算菜品的原料损耗"), page, "cxCheckBOM");
    cxCheckBomFixCost = checkBox(QStringLiteral("有固定成本,成本为"), page, "cxCheckBomFixCost");
    cxCurrencyBomFixCost = moneyEdit(page, "cxCurrencyBomFixCost");
    cxCheckStockControl = checkBox(QStringLiteral("启用库存管理"), page, "cxCheckStockControl");
    cxCheckMinStockControl =
        checkBox(QStringLiteral("启用安全库存控制，在库存量低于"), page, "cxCheckMinStockControl");
    cxSpinMinQuantity = spinBox(page, "cxSpinMinQuantity");
    // Starts empty; the text comes from the unit box through the connection made in the
    // constructor.
    lblMinQuantityUnit = label(QString());
    lblStockNote1 = label(QStringLiteral("时提示补货"));
    lblStockNote2 = label(QStringLiteral("(库存按最小计量单位核算)"));
    cxCheckMaxStockControl =
        checkBox(QStringLiteral("要进行最高库存量管理，在库存量"), page, "cxCheckMaxStockControl");
    cxSpinMaxQuantity = spinBox(page, "cxSpinMaxQuantity");
    cxCheckCostControl = checkBox(QStringLiteral("启用成本计算"), page, "cxCheckCostControl");
    cxComboCostMethod = new QComboBox(page);
    cxComboCostMethod->setObjectName(QStringLiteral("cxComboCostMethod"));
    cxCheckValidPeriod =
        checkBox(QStringLiteral("本原料启用保质期管理，默认保证期为"), page, "cxCheckValidPeriod");
    cxSpinValidPeriod = spinBox(page, "cxSpinValidPeriod");
    // Hidden, yet still loaded, monitored and written. A product's stored maximum stock, cost
    // method and shelf life therefore pass through a save unchanged although the user does not see
    // them; dropping these controls would lose the values.
    for (QWidget* hidden : std::initializer_list<QWidget*>{
             cxCheckMaxStockControl, cxSpinMaxQuantity, cxCheckCostControl, cxComboCostMethod,
             cxCheckValidPeriod, cxSpinValidPeriod})
        hidden->hide();

    // The last cell of each line uses row++, so a line can be inserted or moved without
    // renumbering the rest. Lines placed with 1, 4 span the full width.
    int row = 0;
    grid->addWidget(lblCode, row, 0);
    grid->addWidget(cxTextCode, row, 1);
    grid->addWidget(lblShortCode, row, 2);
    grid->addWidget(cxTextShortCode, row++, 3);
    grid->addWidget(lblName, row, 0);
    grid->addWidget(cxTextName, row, 1);
    grid->addWidget(lblCategory, row, 2);
    grid->addWidget(qmLookupCategory, row++, 3);
    grid->addWidget(label(QStringLiteral("计量单位:")), row, 0);
    grid->addWidget(cxTextUnit, row, 1);
    grid->addWidget(label(QStringLiteral("进货价(参考):")), row, 2);
    grid->addWidget(cxCurrencyPurchasePrice, row++, 3);
    grid->addWidget(lblRetailPrice, row, 0);
    grid->addWidget(cxCurrencyRetailPrice, row, 1);
    grid->addWidget(cxCheckCurrentPrice, row, 2);
    grid->addWidget(lblCurrentPriceNote, row++, 3);
    grid->addWidget(grpTempProduct, row++, 0, 1, 4);
    grid->addWidget(cxCheckMultilUnit, row++, 0, 1, 4);
    grid->addWidget(cxCheckPackage, row++, 0, 1, 4);
    grid->addWidget(cxCheckDisplayAssemble, row++, 0, 1, 4);
    grid->addWidget(cxCheckBOM, row++, 0, 1, 4);
    auto* fixCost = new QHBoxLayout;
    fixCost->addWidget(cxCheckBomFixCost);
    fixCost->addWidget(cxCurrencyBomFixCost);
    fixCost->addStretch(1);
    grid->addLayout(fixCost, row++, 0, 1, 4);
    grid->addWidget(cxCheckStockControl, row++, 0, 1, 4);
    auto* minStock = new QHBoxLayout;
    minStock->addWidget(cxCheckMinStockControl);
    minStock->addWidget(cxSpinMinQuantity);
    minStock->addWidget(lblMinQuantityUnit);
    minStock->addWidget(lblStockNote1);
    minStock->addStretch(1);
    grid->addLayout(minStock, row++, 0, 1, 4);
    grid->addWidget(lblStockNote2, row++, 0, 1, 4);
    grid->addWidget(cxCheckDelete, row++, 0, 1, 4);
    // Fourteen lines, 0 to 13, have been placed, so row is 14 here: an empty row that takes the
    // spare height and keeps the controls together at the top.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // findChildren searches through all levels, so it also reaches the box nested in the
    // temporary-dish container.
    for (QWidget* w : page->findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QCheckBox*>(w))
            w->setMinimumHeight(32);
    return page;
}

// The table and the two buttons are returned through the reference parameters into the window's
// members; the page itself is the return value. Object names and models follow in setupGrids.
QWidget* TfmProduct::buildGridPage(QTableView*& grid, QPushButton*& add, const QString& addCaption,
                                   QPushButton*& remove)
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    add = new QPushButton(addCaption, page);
    remove = new QPushButton(QStringLiteral("删除(&D)"), page);
    for (QPushButton* b : {add, remove}) {
        b->setMinimumHeight(44);
        row->addWidget(b);
    }
    row->addStretch(1);
    column->addLayout(row);
    grid = new QTableView(page);
    grid->verticalHeader()->setDefaultSectionSize(32);
    // Cells are selected singly because editing goes by cell; the delete button takes the row of
    // the current cell.
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    column->addWidget(grid, 1);
    return page;
}

// Each delegate has its grid as parent, because a Qt view does not take ownership of the delegates
// set on it.
void TfmProduct::setupGrids()
{
    gridUnit->setObjectName(QStringLiteral("gridUnit"));
    btnAddUnit->setObjectName(QStringLiteral("btnAddUnit"));
    btnDeleteUnit->setObjectName(QStringLiteral("btnDeleteUnit"));
    gridPackage->setObjectName(QStringLiteral("gridPackage"));
    btnAddPackage->setObjectName(QStringLiteral("btnAddPackage"));
    btnDeletePackage->setObjectName(QStringLiteral("btnDeletePackage"));
    gridBOM->setObjectName(QStringLiteral("gridBOM"));
    btnAddBOM->setObjectName(QStringLiteral("btnAddBOM"));
    btnDeleteBOM->setObjectName(QStringLiteral("btnDeleteBOM"));

    gridUnit->setModel(m_units->Model());
    gridUnit->verticalHeader()->hide();
    // The key column is hidden but stays in the model: WriteEntity needs it to match a grid row
    // with its stored unit. The same holds for the hidden AssembleID and BOMID columns below.
    gridUnit->setColumnHidden(TProductUnitLines::colUnitID, true);
    for (int c : {TProductUnitLines::colPurchasePrice, TProductUnitLines::colRetailPrice})
        gridUnit->setItemDelegateForColumn(c, new TProductNumberDelegate(4, gridUnit));
    // The factor is whole: "2,5" and "3.5" are no factor of 25 or 35.
    gridUnit->setItemDelegateForColumn(TProductUnitLines::colFactor,
                                       new TProductNumberDelegate(0, gridUnit));

    gridPackage->setModel(m_package->Model());
    gridPackage->setColumnHidden(TProductPackageLines::colIsMultilUnit, true);
    gridPackage->setColumnHidden(TProductPackageLines::colAssembleID, true);
    // The delegate gets the address of the member data source, not of a dataset. loadLookups can
    // thus swap the dataset on each load without new delegates.
    gridPackage->setItemDelegateForColumn(
        TProductPackageLines::colProduct,
        new TProductPickDelegate(&m_packageCandidates, QStringLiteral("菜品"), gridPackage));
    gridPackage->setItemDelegateForColumn(TProductPackageLines::colUnit,
                                          new TProductUnitPickDelegate(m_package, gridPackage));
    gridPackage->setItemDelegateForColumn(TProductPackageLines::colPrice,
                                          new TProductNumberDelegate(4, gridPackage));
    gridPackage->setItemDelegateForColumn(TProductPackageLines::colQuantity,
                                          new TProductNumberDelegate(4, gridPackage));
    gridPackage->setColumnWidth(TProductPackageLines::colProduct, 220);

    gridBOM->setModel(m_recipe->Model());
    gridBOM->setColumnHidden(TProductRecipeLines::colIsMultilUnit, true);
    gridBOM->setColumnHidden(TProductRecipeLines::colBOMID, true);
    gridBOM->setItemDelegateForColumn(
        TProductRecipeLines::colProduct,
        new TProductPickDelegate(&m_recipeCandidates, QStringLiteral("原料"), gridBOM));
    gridBOM->setItemDelegateForColumn(TProductRecipeLines::colUnit,
                                      new TProductUnitPickDelegate(m_recipe, gridBOM));
    gridBOM->setItemDelegateForColumn(TProductRecipeLines::colQuantity,
                                      new TProductNumberDelegate(4, gridBOM));
    gridBOM->setColumnWidth(TProductRecipeLines::colProduct, 220);
}

// The list includes the hidden controls. The category box is not in it, since it goes through
// MonitorLookup.
void TfmProduct::InitForm()
{
    TqmSaveButtonsForm::InitForm();
    // Every edit control counts, so no edit is lost to a close without the
    // question.
    for (QWidget* control : std::initializer_list<QWidget*>{cxTextCode,
                                                            cxTextName,
                                                            cxTextShortCode,
                                                            cxCurrencyRetailPrice,
                                                            cxCurrencyPurchasePrice,
                                                            cxCheckCurrentPrice,
                                                            cxCheckTempProduct,
                                                            cxCheckMultilUnit,
                                                            cxCheckPackage,
                                                            cxCheckDisplayAssemble,
                                                            cxCheckDelete,
                                                            cxCheckBOM,
                                                            cxCheckBomFixCost,
                                                            cxCurrencyBomFixCost,
                                                            cxTextUnit,
                                                            gridPackage,
                                                            gridUnit,
                                                            gridBOM,
                                                            cxCheckStockControl,
                                                            cxCheckMinStockControl,
                                                            cxSpinMinQuantity,
                                                            cxCheckMaxStockControl,
                                                            cxSpinMaxQuantity,
                                                            cxCheckCostControl,
                                                            cxComboCostMethod,
                                                            cxCheckValidPeriod,
                                                            cxSpinValidPeriod,
                                                            cxMemoNotes})
        FDataChangeMonitor->AddMonitorItem(control);
    MonitorLookup(qmLookupCategory);
}

// Whatever is not the raw material type counts as a dish, so an empty or unknown type gets the
// dish layout, with its price and set-meal options.
bool TfmProduct::isDish() const
{
    return FProductType.compare(TProductService::RawProduct, Qt::CaseInsensitive) != 0;
}

// FProductType and FEntityID must be set before this call, as the lists are asked for by them. A
// new product passes false; a stored one passes true, so that the category it names can be shown
// even if that category is recycled.
void TfmProduct::loadLookups(bool withRecycled, const QString& categoryID)
{
    m_categories.DataSet = TProductCategoryService::GetProductCategorysView(
        QString(), QString(), FProductType, !withRecycled);
    // Throws before the category box is touched. A product cannot be saved without a category, so
    // the window is of no use without this list.
    if (!m_categories.DataSet)
        throw TqmException(QStringLiteral("菜品类别没有读取成功!"));
    // The list goes in before the value, so that the key is looked up among the new categories and
    // not those of the product shown before.
    qmLookupCategory->SetListSource(m_categories.DataSet.get());
    qmLookupCategory->SetEditValue(categoryID.isEmpty() ? QVariant() : QVariant(categoryID));
    m_packageCandidates.DataSet = TProductService::GetAssembleProductList(FEntityID);
    m_recipeCandidates.DataSet = TProductService::GetBOMProductList();
    // Filled once per window: a list that already has entries is kept, together with any method
    // setCostMethod has added.
    if (cxComboCostMethod->count() == 0 &&
        TqmCommonList::LoadDataEnumList(QStringLiteral("COST_METHOD"), m_costMethods)) {
        TqmDataSet& ds = *m_costMethods.DataSet;
        // The readable value becomes the item text and the key its data; setCostMethod and
        // costMethod work with the data alone.
        for (ds.First(); !ds.Eof(); ds.Next())
            cxComboCostMethod->addItem(ds.AsString(QStringLiteral("EnumValue")),
                                       ds.AsString(QStringLiteral("EnumKey")));
    }
}

// Finds the entry by key, not by text. A key the list lacks is added with itself as text and data,
// so costMethod gives back the same key and a save does not change it.
void TfmProduct::setCostMethod(const QString& key)
{
    const int at = cxComboCostMethod->findData(key);
    if (at >= 0) {
        cxComboCostMethod->setCurrentIndex(at);
    } else {
        // A method the enumeration lacks is kept as it is.
        cxComboCostMethod->addItem(key, key);
        cxComboCostMethod->setCurrentIndex(cxComboCostMethod->count() - 1);
    }
}

// An empty key becomes COST_FIFO. For a product stored without a method, setCostMethod adds an
// entry with an empty key and makes it current; reading it here then yields COST_FIFO, and that is
// what gets saved.
QString TfmProduct::costMethod() const
{
    const QString key = cxComboCostMethod->currentData().toString();
    return key.isEmpty() ? QStringLiteral("COST_FIFO") : key;
}

// The type is settled first because the category list, the next code and the default unit all
// depend on it. The parameters may come from WriteEntity, which leaves type and category for the
// product entered next.
bool TfmProduct::DoNewEntity(const QStringList* params)
{
    const QString kind = DataParamValue(params, kProductType);
    // Without a type a dish is created. A given type is put in upper case before it is stored in
    // FProductType.
    FProductType = kind.isEmpty() ? TProductService::DishProduct : kind.toUpper();
    const QString categoryID = DataParamValue(params, QStringLiteral("CategoryID"));
    // Cleared before the lists are loaded, as loadLookups passes this key on; the key of the
    // product shown before must not take part.
    FEntityID.clear();
    {
        TMonitorPause pause(FDataChangeMonitor);
        loadLookups(false, categoryID);
        // ClearEntity resets the header controls but not the line models, so the old lines are
        // removed here.
        m_units->Clear();
        m_package->Clear();
        m_recipe->Clear();
    }
    lblTitle->setText(isDish() ? QStringLiteral("新增菜品") : QStringLiteral("新增原料"));
    const bool result = TqmSaveButtonsForm::DoNewEntity(params);
    // A second pause, for the layout calls below: they may tick boxes themselves, and that must
    // not count as an edit by the user.
    TMonitorPause pause(FDataChangeMonitor);
    // Has to follow ClearEntity, which unticks stock control for both types; for a raw material
    // this call ticks it again and locks it.
    applyKindLayout();
    applyCurrentPrice();
    applyStepButtons();
    return result;
}

bool TfmProduct::ClearEntity()
{
    // These hold the code and name as stored. The uniqueness checks receive them next to the typed
    // values, and a new product has none.
    FCode.clear();
    FName.clear();
    FDefaultUnitID.clear();
    // The next code is worked out from the one still in the box and among products of the same
    // type, so the box must not be cleared beforehand.
    cxTextCode->setText(TCommonService::NewEntityCode(
        kProduct, cxTextCode->text(), QStringLiteral("ProductType = :ProductType"),
        TqmParameters().Add(kProductType, FProductType)));
    cxTextName->clear();
    // Cleared after the name, because clearing the name can make nameChanged write into this box.
    cxTextShortCode->clear();
    // From here the short code follows the name as it is typed, until the user enters one of their
    // own.
    FIsAutoSpell = true;
    cxCurrencyRetailPrice->setText(QStringLiteral("0"));
    cxCurrencyPurchasePrice->setText(QStringLiteral("0"));
    cxCheckCurrentPrice->setChecked(false);
    cxCheckTempProduct->setChecked(false);
    // A dish starts with the unit 份 (portion), a raw material with 斤 (a Chinese unit of weight).
    cxTextUnit->setText(isDish() ? QStringLiteral("份") : QStringLiteral("斤"));
    cxCheckMultilUnit->setChecked(false);
    // setChecked does not run the clicked handler, so the unit tab and the two header boxes are
    // brought in line by this call.
    applyMultilUnit(false);
    cxCheckPackage->setChecked(false);
    cxCheckDisplayAssemble->setChecked(false);
    cxCheckDelete->setChecked(false);
    cxCheckStockControl->setChecked(false);
    cxCheckBOM->setChecked(false);
    cxCheckBomFixCost->setChecked(false);
    cxCurrencyBomFixCost->setText(QStringLiteral("0"));
    cxCheckMinStockControl->setChecked(false);
    cxSpinMinQuantity->setValue(0);
    cxCheckMaxStockControl->setChecked(false);
    cxSpinMaxQuantity->setValue(0);
    cxCheckCostControl->setChecked(false);
    setCostMethod(QStringLiteral("COST_FIFO"));
    cxCheckValidPeriod->setChecked(false);
    cxSpinValidPeriod->setValue(0);
    cxMemoNotes->clear();
    // Called directly because the boxes were changed by code, and because a box that was unticked
    // already sends no toggled signal either.
    applyPackage();
    applyStock();
    applyBOM();
    applyMinStock();
    applyBomFixCost();
    pageControl->setCurrentWidget(tabProduct);
    return true;
}

bool TfmProduct::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    TqmDataSetPtr product = TProductService::GetProductViewByID(entityID);
    // Leaves before any member or control is changed, so an unknown key does not disturb what the
    // window shows.
    if (!product || product->IsEmpty())
        return false;
    // Must be set before loadLookups and loadGrids, which both read it.
    FEntityID = entityID;
    {
        // The pause does two jobs: filling does not count as an edit, and nameChanged, which asks
        // the monitor, does not replace the stored short code while the name is put in.
        TMonitorPause pause(FDataChangeMonitor);
        TqmDataSet& p = *product;
        FProductType = p.AsString(kProductType);
        FDefaultUnitID = p.AsString(QStringLiteral("DefaultUnitID"));
        // Needs FProductType, which is why the type is read from the dataset first.
        loadLookups(true, p.AsString(QStringLiteral("CategoryID")));
        FCode = p.AsString(QStringLiteral("Code"));
        FName = p.AsString(QStringLiteral("Name"));
        cxTextCode->setText(FCode);
        cxTextName->setText(FName);
        cxTextShortCode->setText(p.AsString(QStringLiteral("ShortCode")));
        cxCurrencyRetailPrice->setText(
            ProductMoneyText(p.AsCurrency(QStringLiteral("RetailPrice"))));
        cxCurrencyPurchasePrice->setText(
            ProductMoneyText(p.AsCurrency(QStringLiteral("PurchasePrice"))));
        cxCheckCurrentPrice->setChecked(p.AsBoolean(QStringLiteral("IsCurrentPrice")));
        cxCheckTempProduct->setChecked(p.AsBoolean(QStringLiteral("IsTempProduct")));
        cxTextUnit->setText(p.AsString(QStringLiteral("UnitName")));
        cxCheckMultilUnit->setChecked(p.AsBoolean(QStringLiteral("IsMultilUnit")));
        cxCheckPackage->setChecked(p.AsBoolean(QStringLiteral("IsPackage")));
        cxCheckDisplayAssemble->setChecked(p.AsBoolean(QStringLiteral("IsDisplayAssemble")));
        cxCheckDelete->setChecked(p.AsBoolean(QStringLiteral("IsDelete")));
        cxCheckBOM->setChecked(p.AsBoolean(QStringLiteral("IsBom")));
        cxCheckBomFixCost->setChecked(p.AsBoolean(QStringLiteral("IsBomFixCost")));
        cxCurrencyBomFixCost->setText(ProductMoneyText(p.AsCurrency(QStringLiteral("BomFixCost"))));
        cxCheckStockControl->setChecked(p.AsBoolean(QStringLiteral("IsStockControl")));
        cxCheckMinStockControl->setChecked(p.AsBoolean(QStringLiteral("IsMinStockControl")));
        cxSpinMinQuantity->setValue(p.AsInteger(QStringLiteral("MinQuantity")));
        cxCheckMaxStockControl->setChecked(p.AsBoolean(QStringLiteral("IsMaxStockControl")));
        cxSpinMaxQuantity->setValue(p.AsInteger(QStringLiteral("MaxQuantity")));
        cxCheckCostControl->setChecked(p.AsBoolean(QStringLiteral("IsCostControl")));
        setCostMethod(p.AsString(QStringLiteral("CostMethod")));
        cxCheckValidPeriod->setChecked(p.AsBoolean(QStringLiteral("IsValidPeriodControl")));
        cxSpinValidPeriod->setValue(p.AsInteger(QStringLiteral("ValidPeriod")));
        cxMemoNotes->setPlainText(p.AsString(QStringLiteral("Notes")));
        // The lines must be in the models before applyMultilUnit shows the unit tab; false then
        // keeps these stored units instead of building one row from the header.
        loadGrids();
        applyCurrentPrice();
        applyMultilUnit(false);
        // Called before the other two interlocks, so the set meal wins: a record flagged as set
        // meal and as stock controlled comes out with stock control unticked.
        applyPackage();
        applyBOM();
        applyStock();
        applyMinStock();
        applyBomFixCost();
        lblTitle->setText(isDish() ? QStringLiteral("编辑菜品") : QStringLiteral("编辑原料"));
        // Comes last among the layout calls. For a raw material it overrides the flags just
        // loaded: stock control on, set meal and recipe off.
        applyKindLayout();
        pageControl->setCurrentWidget(tabProduct);
    }
    applyStepButtons();
    // The short code goes on following the name only if it is the one the name would give. A code
    // entered by hand differs and is therefore kept when the name changes.
    FIsAutoSpell = cxTextShortCode->text() == ProductShortCodeOfName(cxTextName->text().trimmed());
    return TqmSaveButtonsForm::DoLoadEntity(entityID, params);
}

// Used on load and again after a save, and reads by FEntityID. It pauses the monitor itself
// because WriteEntity has no pause of its own.
void TfmProduct::loadGrids()
{
    TMonitorPause pause(FDataChangeMonitor);
    TqmDataSetPtr units = TProductService::GetUnitByProductID(FEntityID);
    m_units->Load(*units);
    TqmDataSetPtr package = TProductService::GetProductAssembleViewByProductID(FEntityID);
    m_package->Load(*package);
    TqmDataSetPtr recipe = TProductService::GetProductBOMViewByProductID(FEntityID);
    m_recipe->Load(*recipe);
}

// Lets go of the lists that loadLookups fetches afresh for each product. The cost methods are
// kept, since their combo box is filled just once.
void TfmProduct::ReleaseEntityData()
{
    m_categories.DataSet.reset();
    m_packageCandidates.DataSet.reset();
    m_recipeCandidates.DataSet.reset();
    TqmSaveButtonsForm::ReleaseEntityData();
}

// ---- layout and interlocks

void TfmProduct::applyKindLayout()
{
    // Also called for a product of the same type as before, so each property is set for both
    // cases; one set for dishes alone would stay behind when a raw material follows.
    const bool dish = isDish();
    if (dish) {
        // Only a starting point: applyPackage, called next but one, switches the box off again if
        // the dish is a set meal.
        cxCheckStockControl->setEnabled(true);
        applyStock();
        applyPackage();
        applyBOM();
    } else {
        // A raw material is always kept in stock and is never a set meal.
        cxCheckStockControl->setChecked(true);
        cxCheckStockControl->setEnabled(false);
        cxCheckPackage->setChecked(false);
        cxCheckDisplayAssemble->setChecked(false);
        cxCheckBOM->setChecked(false);
        // The boxes were changed by code, so the three interlocks are run by hand. With stock
        // control ticked, applyStock hides the set-meal tab.
        applyStock();
        applyPackage();
        applyBOM();
    }
    // The stock controls are not in this list, because both types use them.
    for (QWidget* w : std::initializer_list<QWidget*>{
             cxCheckPackage, cxCheckDisplayAssemble, cxCheckBOM, cxCheckBomFixCost,
             cxCurrencyBomFixCost, lblRetailPrice, cxCurrencyRetailPrice, cxCheckCurrentPrice,
             lblCurrentPriceNote, grpTempProduct})
        w->setVisible(dish);
    lblCode->setText(dish ? QStringLiteral("菜品编号:") : QStringLiteral("原料编号:"));
    lblName->setText(dish ? QStringLiteral("菜品名称:") : QStringLiteral("原料名称:"));
    lblCategory->setText(dish ? QStringLiteral("菜品分类:") : QStringLiteral("原料分类:"));
    pageControl->setTabText(pageControl->indexOf(tabProduct),
                            dish ? QStringLiteral("菜品信息") : QStringLiteral("原料信息"));
    cxCheckDelete->setText(dish ? QStringLiteral("菜品已下市") : QStringLiteral("是否停用"));
}

void TfmProduct::applyPackage()
{
    // A set meal excludes stock control and a recipe, while those two can be on together. The
    // three functions applyPackage, applyStock and applyBOM keep this rule between them.
    const bool package = cxCheckPackage->isChecked();
    pageControl->setTabVisible(pageControl->indexOf(tabPackage), package);
    cxCheckDisplayAssemble->setEnabled(package);
    // applyStock and applyBOM do not call back, so there is no loop. Example: with stock ticked,
    // ticking the set meal unticks stock; applyStock then greys out the stock details and leaves
    // the set-meal box enabled, and the lines below lock the stock and recipe boxes.
    if (package) {
        cxCheckStockControl->setChecked(false);
        cxCheckBOM->setChecked(false);
        applyStock();
        applyBOM();
    }
    // The type is part of the condition because a raw material's stock box has to stay locked even
    // though it is no set meal.
    cxCheckStockControl->setEnabled(!package && isDish());
    cxCheckBOM->setEnabled(!package);
}

void TfmProduct::applyStock()
{
    // The minimum quantity is missing from the list because it depends on two boxes; applyMinStock
    // decides on it.
    const bool stock = cxCheckStockControl->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{
             cxCheckMinStockControl, cxCheckMaxStockControl, cxSpinMaxQuantity, cxCheckCostControl,
             cxComboCostMethod, cxCheckValidPeriod, cxSpinValidPeriod, lblStockNote1,
             lblStockNote2})
        w->setEnabled(stock);
    applyMinStock();
    // setChecked does not start the clicked handler, so the lock on the box and the hidden tab are
    // set here directly.
    if (stock) {
        cxCheckPackage->setChecked(false);
        cxCheckPackage->setEnabled(false);
        pageControl->setTabVisible(pageControl->indexOf(tabPackage), false);
    } else {
        // Free again only if the recipe does not forbid a set meal as well; applyBOM asks the same
        // about stock control.
        cxCheckPackage->setEnabled(!cxCheckBOM->isChecked());
    }
}

void TfmProduct::applyBOM()
{
    // The fixed-cost box is not locked by this switch; WriteEntity stores its flag as off for a
    // dish without a recipe.
    const bool bom = cxCheckBOM->isChecked();
    pageControl->setTabVisible(pageControl->indexOf(tabBOM), bom);
    if (bom) {
        cxCheckPackage->setChecked(false);
        cxCheckPackage->setEnabled(false);
        pageControl->setTabVisible(pageControl->indexOf(tabPackage), false);
    } else {
        cxCheckPackage->setEnabled(!cxCheckStockControl->isChecked());
    }
}

void TfmProduct::applyCurrentPrice()
{
    // A temporary dish is allowed only as a dish with a price entered on ordering. Switching that
    // off takes the temporary mark away; switching it on merely makes the mark available.
    const bool current = cxCheckCurrentPrice->isChecked();
    grpTempProduct->setEnabled(current);
    if (!current)
        cxCheckTempProduct->setChecked(false);
}

void TfmProduct::applyMinStock()
{
    // Both conditions are needed: ticking the minimum does not open the field while stock control
    // is off, and applyStock calls this when that changes.
    cxSpinMinQuantity->setEnabled(cxCheckStockControl->isChecked() &&
                                  cxCheckMinStockControl->isChecked());
}

void TfmProduct::applyBomFixCost()
{
    cxCurrencyBomFixCost->setEnabled(cxCheckBomFixCost->isChecked());
}

void TfmProduct::applyMultilUnit(bool rebuildGrid)
{
    // With several units the default unit in the grid supplies the unit name and retail price, so
    // their header boxes are locked. The purchase price stays open, as the grid does not send one
    // back.
    const bool multi = cxCheckMultilUnit->isChecked();
    cxTextUnit->setEnabled(!multi);
    cxCurrencyRetailPrice->setEnabled(!multi);
    pageControl->setTabVisible(pageControl->indexOf(tabUnit), multi);
    // Replaces the grid content with one row, so it is reserved for the user's click; on a load it
    // would throw away the stored units.
    if (multi && rebuildGrid)
        buildSingleUnitRow();
}

QString TfmProduct::singleUnitID() const
{
    // Finds the stored unit that the header stands for, so a save updates it instead of adding
    // another. The grid's default line comes first, as the user may have chosen a different
    // default since the load. With U1 and U2 in the grid and U2 the default, switching to a single
    // unit keeps U2.
    for (const TProductUnitLines::TLine& line : m_units->Lines())
        if (line.IsDefault && !line.UnitID.isEmpty())
            return line.UnitID;
    // Empty for a new product, which makes WriteEntity append a unit. The test of FEntityID keeps
    // a default unit key from being used without a stored product behind it.
    return FEntityID.isEmpty() ? QString() : FDefaultUnitID;
}

TProductUnitLines::TLine TfmProduct::singleUnitLine() const
{
    // The values are given by position, so a change in the field order of TLine has to be followed
    // here. The sole unit has the factor 1 and carries both flags, being the default and the
    // smallest at once.
    return {singleUnitID(),
            cxTextUnit->text().trimmed(),
            1,
            true,
            true,
            ProductMoneyOf(cxCurrencyPurchasePrice->text()),
            ProductMoneyOf(cxCurrencyRetailPrice->text())};
}

void TfmProduct::buildSingleUnitRow()
{
    // The same line a single-unit save would write, key included. Switching to several units and
    // saving therefore updates the existing unit instead of replacing it.
    const TProductUnitLines::TLine line = singleUnitLine();
    m_units->SetSingleRow(line.Name, line.PurchasePrice, line.RetailPrice, line.UnitID);
}

QList<TProductUnitLines::TLine> TfmProduct::unitLines() const
{
    // A single-unit product saves its one row from the header; the grid
    // keeps what it showed, so a refused save loses none of it.
    return cxCheckMultilUnit->isChecked() ? m_units->Lines()
                                          : QList<TProductUnitLines::TLine>{singleUnitLine()};
}

// ---- the short code and the price boxes

void TfmProduct::nameEntered()
{
    // Runs as the name box gets the focus, before a key changes the name. The question whether the
    // short code belongs to the name can be answered only while the old name is still there.
    const QString shortCode = cxTextShortCode->text();
    if (shortCode.isEmpty()) {
        FIsAutoSpell = true;
        return;
    }
    try {
        FIsAutoSpell = shortCode == TCommonService::GetPinYin(cxTextName->text());
    } catch (const TqmException&) {
        // Without the book's reading the code counts as typed by hand.
        FIsAutoSpell = false;
    }
}

void TfmProduct::nameChanged()
{
    // The monitor is off while the window fills itself, so a name set by code leaves the short
    // code alone; only an edit with monitoring on lets it follow.
    if (FIsAutoSpell && FDataChangeMonitor->EnableMonitor())
        cxTextShortCode->setText(ProductShortCodeOfName(cxTextName->text().trimmed()));
}

// The filter looks at events without consuming them: each one goes on to the base class, whose
// answer is returned, so focus, cursor and typing work as usual.
bool TfmProduct::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cxTextName && event->type() == QEvent::FocusIn) {
        nameEntered();
    } else if (watched == lblShortCode && event->type() == QEvent::MouseButtonPress) {
        // Pressing the label shows the short-code hint just below its box, which also makes it
        // readable where no mouse pointer hovers, as on a touch screen.
        QToolTip::showText(cxTextShortCode->mapToGlobal(QPoint(0, cxTextShortCode->height())),
                           cxTextShortCode->toolTip(), cxTextShortCode);
    } else if (auto* price = qobject_cast<QLineEdit*>(watched);
               price && (price == cxCurrencyRetailPrice || price == cxCurrencyPurchasePrice)) {
        // A zero price is chosen whole as the keys come to it, so that what
        // is typed replaces it and a tap alone changes nothing; emptied, it
        // is zero again once left. What is no figure stays for the user to
        // mend.
        if (event->type() == QEvent::FocusIn && !IsNoFigure(price->text()) &&
            ProductMoneyOf(price->text()).IsZero()) {
            // A tap's press puts the cursor where the finger is: chosen once
            // the finger lets go.
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason)
                m_zeroTapped = price;
            else
                price->selectAll();
        } else if (event->type() == QEvent::MouseButtonRelease && m_zeroTapped == price) {
            // Forgotten at the first release, so later taps in the same box can place the cursor
            // as usual.
            m_zeroTapped = nullptr;
            // Delayed until the event loop runs again, because the box has not handled this
            // release yet and its own handling could undo the selection. With the box as context,
            // the call is dropped if the box is gone by then.
            QTimer::singleShot(0, price, &QLineEdit::selectAll);
        } else if (event->type() == QEvent::FocusOut) {
            // Also clears a tap whose release did not arrive, so that it cannot select the text on
            // a later visit.
            m_zeroTapped = nullptr;
            if (price->text().isEmpty())
                price->setText(QStringLiteral("0"));
        }
    }
    return TqmSaveButtonsForm::eventFilter(watched, event);
}

// ---- grid buttons

void TfmProduct::addLine(TProductItemLines* lines, QTableView* grid, int column)
{
    // The index is made from the row that AddLine returns, so the editor opens on the new line
    // wherever the model puts it.
    const int row = lines->AddLine();
    const QModelIndex index = lines->Model()->index(row, column);
    grid->setFocus();
    grid->setCurrentIndex(index);
    grid->edit(index);
    // After edit, indexWidget returns the editor that is now open in the cell. The product list
    // drops down at once; if the cell has another editor or none, nothing more is done.
    if (auto* lookup = qobject_cast<TqmLookupComboBox*>(grid->indexWidget(index))) {
        lookup->LineEdit()->setFocus();
        lookup->DropDown();
    }
}

void TfmProduct::deleteLine(TProductItemLines* lines, QTableView* grid)
{
    // Without a current cell the row is -1 and is passed on as it is, so RemoveLine has to cope
    // with that value.
    lines->RemoveLine(grid->currentIndex().row());
}

void TfmProduct::applyStepButtons()
{
    // Only a window opened from a list has rows to step through.
    const bool fromList = !FListWindowsIntanceSign.isEmpty();
    btnPrev->setEnabled(fromList);
    btnNext->setEnabled(fromList);
}

// ---- validation

bool TfmProduct::ValidateEntity()
{
    // The result is collected in ok instead of returning at the first failure, so the user sees
    // the hints for all wrong entries at once.
    bool ok = ValidateCode(cxTextCode, kProduct, FCode, QStringLiteral("请录入菜品编号!"),
                           kProductType, FProductType);
    const QString name = cxTextName->text().trimmed();
    // The uniqueness check sits in the else branch, so an empty name gets the one hint that it is
    // missing and no query is made for it.
    if (!ValidateFilled(cxTextName, QStringLiteral("请录入菜品名称!"))) {
        ok = false;
    } else if (const QString clash = TCommonService::CheckNameUnique(kProduct, name, FName,
                                                                     kProductType, FProductType);
               !clash.isEmpty()) {
        qmValidate->AddHint(cxTextName, QStringLiteral("菜品名称重复，已有 ") + clash);
        ok = false;
    }
    if (VarToString(qmLookupCategory->EditValue()).isEmpty()) {
        qmValidate->AddHint(qmLookupCategory, QStringLiteral("请选择菜品类别!"));
        ok = false;
    }
    // "12,5" is no price: said so, not saved as 125 or as nothing.
    for (QLineEdit* money : {cxCurrencyRetailPrice, cxCurrencyPurchasePrice, cxCurrencyBomFixCost})
        if (money->isEnabled() && IsNoFigure(money->text())) {
            // Applies to enabled boxes: the retail price is locked while the grid supplies it, and
            // the fixed cost while its box is unticked, so the user could not mend them there.
            qmValidate->AddHint(money, NotAFigureMessage(money->text()));
            ok = false;
        }
    // With several units the names are in the grid, and the unit model checks them further down.
    if (!cxCheckMultilUnit->isChecked() && cxTextUnit->text().trimmed().isEmpty()) {
        qmValidate->AddHint(cxTextUnit, QStringLiteral("请录入单位名称!"));
        ok = false;
    }
    // Brings the page with the problem to the front, since a hint on a hidden page would go
    // unseen. A row below 0 marks a hint about the whole grid, such a hint having no cell to point
    // at. If several grids fail, the one checked last is in front.
    auto addHints = [&](QTableView* grid, QWidget* page, const QList<TProductLineHint>& hints) {
        for (const TProductLineHint& hint : hints) {
            pageControl->setTabVisible(pageControl->indexOf(page), true);
            pageControl->setCurrentWidget(page);
            if (hint.Row < 0)
                qmValidate->AddGridHint(grid, hint.Text);
            else
                qmValidate->AddCellHint(grid, hint.Row, hint.Column, hint.Text);
            ok = false;
        }
    };
    if (cxCheckMultilUnit->isChecked())
        addHints(gridUnit, tabUnit, m_units->Validate(isDish()));
    addHints(gridPackage, tabPackage, m_package->Validate());
    if (cxCheckBOM->isChecked())
        addHints(gridBOM, tabBOM, m_recipe->Validate());
    return ok;
}

// ---- writing

bool TfmProduct::WriteEntity()
{
    // Everything before the transaction prepares datasets; SaveProduct receives them at the end.
    // The members FCode, FName and FEntityID keep their old values until that has succeeded.
    const bool multi = cxCheckMultilUnit->isChecked();
    const QString code = cxTextCode->text().trimmed();
    const QString name = cxTextName->text().trimmed();
    // These two decide both the flags of the product and the fate of its lines, so a dish saved as
    // no set meal cannot keep side dishes. A raw material has neither.
    const bool package = isDish() && cxCheckPackage->isChecked();
    const bool bom = isDish() && cxCheckBOM->isChecked();

    TqmDataSetPtr product = TProductService::GetProductByID(FEntityID);
    // An empty result means a new product. The type is written in this case only, so saving does
    // not turn a stored dish into a raw material or the reverse.
    if (product->IsEmpty()) {
        product->Append();
        product->SetValue(kProductType, FProductType);
    } else {
        product->Edit();
    }
    TqmDataSet& p = *product;
    p.SetValue(QStringLiteral("Code"), code);
    p.SetValue(QStringLiteral("Name"), name);
    p.SetValue(QStringLiteral("ShortCode"), cxTextShortCode->text().trimmed());
    p.SetValue(QStringLiteral("CategoryID"), VarToString(qmLookupCategory->EditValue()));
    p.SetValue(QStringLiteral("RetailPrice"),
               QVariant::fromValue(ProductMoneyOf(cxCurrencyRetailPrice->text())));
    p.SetValue(QStringLiteral("PurchasePrice"),
               QVariant::fromValue(ProductMoneyOf(cxCurrencyPurchasePrice->text())));
    // The dish options are tied to the type as well as to their boxes, because a raw material
    // hides the boxes but does not untick all of them.
    p.SetValue(QStringLiteral("IsCurrentPrice"), isDish() && cxCheckCurrentPrice->isChecked());
    p.SetValue(QStringLiteral("IsTempProduct"), isDish() && cxCheckTempProduct->isChecked());
    p.SetValue(QStringLiteral("IsMultilUnit"), multi);
    p.SetValue(QStringLiteral("IsPackage"), package);
    p.SetValue(QStringLiteral("IsDisplayAssemble"), package && cxCheckDisplayAssemble->isChecked());
    p.SetValue(QStringLiteral("IsDelete"), cxCheckDelete->isChecked());
    p.SetValue(QStringLiteral("IsBom"), bom);
    p.SetValue(QStringLiteral("IsBomFixCost"), bom && cxCheckBomFixCost->isChecked());
    // The amount is stored even with the flag off, so the figure is still there when the fixed
    // cost is switched on again.
    p.SetValue(QStringLiteral("BomFixCost"),
               QVariant::fromValue(ProductMoneyOf(cxCurrencyBomFixCost->text())));
    // A raw material is stored as stock controlled whatever the box says, in line with
    // applyKindLayout, which ticks and locks it.
    p.SetValue(QStringLiteral("IsStockControl"), !isDish() || cxCheckStockControl->isChecked());
    p.SetValue(QStringLiteral("IsMinStockControl"), cxCheckMinStockControl->isChecked());
    p.SetValue(QStringLiteral("MinQuantity"), cxSpinMinQuantity->value());
    p.SetValue(QStringLiteral("IsMaxStockControl"), cxCheckMaxStockControl->isChecked());
    p.SetValue(QStringLiteral("MaxQuantity"), cxSpinMaxQuantity->value());
    p.SetValue(QStringLiteral("IsCostControl"), cxCheckCostControl->isChecked());
    p.SetValue(QStringLiteral("CostMethod"), costMethod());
    p.SetValue(QStringLiteral("IsValidPeriodControl"), cxCheckValidPeriod->isChecked());
    p.SetValue(QStringLiteral("ValidPeriod"), cxSpinValidPeriod->value());
    p.SetValue(QStringLiteral("Notes"), cxMemoNotes->toPlainText());
    // The time is set when there is none yet, so further saves of a product already taken off the
    // menu keep the first time.
    if (cxCheckDelete->isChecked() && p.IsNull(QStringLiteral("DeleteTime")))
        p.SetValue(QStringLiteral("DeleteTime"), TqmClock::Now());
    p.Post();

    // Units: each grid row updates its stored unit or adds one; a unit no
    // row names any more goes, or stays marked deleted while bills name it.
    TqmDataSetPtr units = TProductService::GetUnitByProductID(FEntityID);
    QStringList keptUnits;
    // This list is the complete set of units to remain. For a single-unit product it has one line
    // made from the header, so other stored units are removed below.
    const QList<TProductUnitLines::TLine> lines = unitLines();
    for (int r = 0; r < lines.size(); ++r) {
        const TProductUnitLines::TLine& line = lines.at(r);
        // Rows are matched by key and not by name, so a renamed unit stays the same record and
        // lines that point to it by key remain valid.
        if (locateKey(*units, QStringLiteral("UnitID"), line.UnitID)) {
            units->Edit();
        } else {
            units->Append();
            units->SetValue(QStringLiteral("IsDelete"), 0);
        }
        // The order comes from the place in the grid, counted from 1: the top row, r = 0, gets 1.
        units->SetValue(QStringLiteral("OrderNo"), r + 1);
        units->SetValue(QStringLiteral("Name"), line.Name);
        // A single unit is its own measure, so its factor is 1 whatever the line holds.
        units->SetValue(QStringLiteral("Factor"), multi ? line.Factor : 1);
        units->SetValue(QStringLiteral("IsDefault"), line.IsDefault);
        units->SetValue(QStringLiteral("IsMin"), line.IsMin);
        units->SetValue(QStringLiteral("PurchasePrice"), QVariant::fromValue(line.PurchasePrice));
        units->SetValue(QStringLiteral("RetailPrice"), QVariant::fromValue(line.RetailPrice));
        units->Post();
        if (!line.UnitID.isEmpty())
            keptUnits << line.UnitID;
    }
    // Backwards for the same reason as in writeLines: deleting a row shifts the numbers of those
    // after it.
    for (int r = units->RecordCount(); r >= 1; --r) {
        units->SetRecNo(r);
        const QString unitID = units->AsString(QStringLiteral("UnitID"));
        // An empty key belongs to a row appended in the loop above, which has no stored key yet.
        // Without this test the new units would be taken for dropped ones.
        if (unitID.isEmpty() || keptUnits.contains(unitID, Qt::CaseInsensitive))
            continue;
        QString message;
        // A true result means other records still refer to the unit. Example: 箱 (case) is taken
        // out of the grid; if a bill uses it the row stays, marked deleted with the time, and
        // otherwise it is removed.
        if (TDeleteService::CheckEntityRef(QStringLiteral("Unit"), unitID, message)) {
            units->Edit();
            units->SetValue(QStringLiteral("IsDelete"), 1);
            units->SetValue(QStringLiteral("DeleteTime"), TqmClock::Now());
            units->Post();
        } else {
            units->Delete();
        }
    }

    // Side dishes, only while the dish is a set meal; recipe lines, only
    // while the dish has a recipe. A line without its product is left out.
    TqmDataSetPtr assemble = TProductService::GetProductAssembleByProductID(FEntityID);
    // With the switch off, null goes in place of the lines, and writeLines then deletes all stored
    // side dishes. Inside the lambda r is the grid row, while assemble already stands on the row
    // to fill.
    writeLines(*assemble, QStringLiteral("AssembleID"), package ? m_package : nullptr, [&](int r) {
        const QString component = m_package->ProductOf(r);
        assemble->SetValue(QStringLiteral("AssembleProductID"), component);
        // The cell holds a unit name. Names are unique at most within one product, so the key is
        // looked up among the units of the component and not of this dish.
        assemble->SetValue(QStringLiteral("UnitID"),
                           TProductService::GetUnitIDByName(component, m_package->UnitNameOf(r)));
        // Turned round on purpose: the grid marks a side dish as optional, the table stores
        // whether it is needed.
        assemble->SetValue(QStringLiteral("IsNeeded"), !m_package->IsOptional(r));
        assemble->SetValue(QStringLiteral("Price"), QVariant::fromValue(m_package->PriceOf(r)));
        assemble->SetValue(QStringLiteral("Quantity"), m_package->QuantityOf(r));
        assemble->SetValue(QStringLiteral("Amount"), QVariant::fromValue(m_package->AmountOf(r)));
    });
    TqmDataSetPtr recipe = TProductService::GetProductBOMByProductID(FEntityID);
    // Same pattern as the side dishes, with the recipe switch deciding between the lines and null.
    writeLines(*recipe, QStringLiteral("BOMID"), bom ? m_recipe : nullptr, [&](int r) {
        const QString material = m_recipe->ProductOf(r);
        recipe->SetValue(QStringLiteral("BOMProductID"), material);
        recipe->SetValue(QStringLiteral("UnitID"),
                         TProductService::GetUnitIDByName(material, m_recipe->UnitNameOf(r)));
        recipe->SetValue(QStringLiteral("Quantity"), m_recipe->QuantityOf(r));
    });

    TqmSession& session = *TqmSession::GetSession();
    TqmInTransaction(session, [&] {
        // Another station may have taken the code or name since the checks
        // before the save: looked at again under the product codes' lock.
        session.LockForWrite(QStringLiteral("Code:product"));
        // Must come after the lock; checked before it, another station could still take the code
        // in between. A clash throws, so SaveProduct is not reached.
        if (const QString clash =
                TCommonService::CheckCodeUnique(kProduct, code, FCode, kProductType, FProductType);
            !clash.isEmpty())
            throw TqmException(QStringLiteral("编号重复，已有 ") + clash);
        if (const QString clash =
                TCommonService::CheckNameUnique(kProduct, name, FName, kProductType, FProductType);
            !clash.isEmpty())
            throw TqmException(QStringLiteral("菜品名称重复，已有 ") + clash);
        // All four datasets go in one call inside the transaction, so the product, its units and
        // its lines are saved together.
        TProductService::SaveProduct(product.get(), assemble.get(), units.get(), recipe.get());
    });

    product->First();
    // For a new product this is the key given by the save. It has to be taken before loadGrids,
    // which reads the lines by it.
    FEntityID = product->AsString(QStringLiteral("ProductID"));
    // From now on these are the stored values, so a second save from the same window is not
    // refused because of the product's own code and name.
    FCode = code;
    FName = name;
    // The save may have created or changed the default unit; singleUnitID falls back on this key.
    FDefaultUnitID = product->AsString(QStringLiteral("DefaultUnitID"));
    // The grids take the keys the save gave their new rows.
    loadGrids();
    // "保存并新增(&N)" goes on with this kind and category.
    const QStringList next{QStringLiteral("ProductType=") + FProductType,
                           QStringLiteral("CategoryID=") +
                               VarToString(qmLookupCategory->EditValue())};
    // DoNewEntity reads both entries by name through DataParamValue, so the text before each
    // equals sign has to match the keys used there.
    SetDataParam(&next);

    // Kitchen tickets are routed by product: this station and the ordering
    // server read their printer settings again.
    TSettingService::ClearBackPrinterCache();
    TSettingService::WirelessClearBackPrinterCache();
    return true;
}

void TfmProduct::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmProduct");
}
