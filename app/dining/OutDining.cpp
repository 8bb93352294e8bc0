/*
 * Edits today's list of dishes whose sale is limited or stopped. m_rows is the list being edited
 * and the tree is its picture: the commands change m_rows, mark the form changed and call
 * showRows, which sorts the rows and rebuilds the tree, with each dish item carrying its index
 * into m_rows. DoLoadEntity fills m_rows from today's stored list or, when today has none, from an
 * earlier one as a proposal. Storage changes only when WriteEntity merges m_rows into a fresh read
 * of today's rows. Since showRows reorders and rebuilds, no row index or tree item may be reused
 * after it.
 */
#include "OutDining.h"

#include "CommonFunc.h"
#include "DiningAmountParts.h"
#include "DiningDishPicker.h"
#include "DiningWindowParts.h"
#include "OutDiningItemEdit.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDiningService.h"
#include "qmDishTab.h"
#include "qmFlowLayout.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmLongText.h"
#include "qmOutDiningService.h"
#include "qmProductService.h"
#include "qmSession.h"
#include "qmTouchKeyboard.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The status texts double as values: showRows compares Status() with them to choose a row's
// colours.
const QString kOn = QStringLiteral("沽清中");
const QString kSoldOut = QStringLiteral("已沽清");
const QString kVoid = QStringLiteral("未启用");

// The order must match the header labels set in buildWindow; colCount is the number of columns,
// not a column.
enum TOutColumn { colNo, colName, colUnit, colQty, colRest, colStatus, colTime, colCount };

// Only the limit is edited in the grid.
class TLimitDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        // Qt's editable flag covers a whole item, so the other columns are refused here by
        // returning no editor. Category headings are top-level items without a valid parent index
        // and are refused too.
        if (index.column() != colQty || !index.parent().isValid())
            return nullptr;
        auto* edit = new QLineEdit(parent);
        SetFigureValidator(edit, 8, 4);
        Q_UNUSED(option);
        return edit;
    }
};

// A dish of a list as the sold-out service's view gives it.
TOutDiningRow rowOfView(const TqmDataSet& view)
{
    // Rest quantity, time, ID and the not-in-force flag are left to the caller, because today's
    // list, a proposal and a reload each set them differently.
    TOutDiningRow row;
    row.ProductID = view.AsString(QStringLiteral("ProductID"));
    row.ProductCode = view.AsString(QStringLiteral("ProductCode"));
    row.ProductName = view.AsString(QStringLiteral("ProductName"));
    // Code and name are joined, as in "01-Soups". The result is both the sort key and the heading
    // of the group, so categories stand in order of their codes.
    row.Category = view.AsString(QStringLiteral("CategoryCode")) + QStringLiteral("-") +
                   view.AsString(QStringLiteral("CategoryName"));
    row.UnitID = view.AsString(QStringLiteral("UnitID"));
    row.UnitName = view.AsString(QStringLiteral("UnitName"));
    row.Quantity = view.AsFloat(QStringLiteral("Quantity"));
    return row;
}

} // namespace

// Not in force outranks the quantities. Otherwise a limit of 10 with 3 left is kOn, the same limit
// with 0 left is kSoldOut, and a limit of 0 is kSoldOut whatever is left.
QString TOutDiningRow::Status() const
{
    if (IsVoid)
        return kVoid;
    return !FloatEQ(Quantity, 0) && !FloatEQ(RestQty, 0) ? kOn : kSoldOut;
}

TfmOutDining::TfmOutDining(QWidget* parent)
    : TqmEntityForm(parent)
{
    setWindowTitle(QStringLiteral("菜品沽清"));
    FPermissionID = QStringLiteral("_DINING_OUTDINING");
    buildWindow();
}

TfmOutDining::~TfmOutDining() = default;

// Lays out the dish picker with its search field and keyboard on the left and the list with its
// commands on the right, then connects them. The widgets belong to this window through their
// parent, so none is deleted by hand.
void TfmOutDining::buildWindow()
{
    auto* root = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("今日菜品沽清单"), this);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    title->setFont(font);
    head->addWidget(title);
    head->addWidget(new QLabel(QStringLiteral("日期:") +
                                   TqmClock::Now().date().toString(QStringLiteral("yyyy-MM-dd")),
                               this));
    head->addStretch(1);
    head->addWidget(new QLabel(
        QStringLiteral("沽清功能用于控制菜品出品，每日沽清和及时沽清才能有效控制超卖。"), this));
    root->addLayout(head);

    auto* body = new QHBoxLayout;
    root->addLayout(body, 1);
    auto* picker = new QVBoxLayout;
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(new QLabel(QStringLiteral("快速查找 :"), this));
    cxTextSearch = new QLineEdit(this);
    cxTextSearch->setObjectName(QStringLiteral("cxTextSearch"));
    cxTextSearch->setMinimumHeight(44);
    // Lets eventFilter take the arrow and Enter keys, so the dishes can be chosen while the cursor
    // stays in the search field.
    cxTextSearch->installEventFilter(this);
    searchRow->addWidget(cxTextSearch, 1);
    searchRow->addWidget(new QLabel(QStringLiteral("(拼音首字母或编码)"), this));
    picker->addLayout(searchRow);
    lblCurrentDish = new TqmElidedLabel(this);
    lblCurrentDish->setText(QStringLiteral("当前选择菜品:"));
    picker->addWidget(lblCurrentDish);
    DishGridViewSearch = new TDishGridView(this);
    DishGridViewSearch->setObjectName(QStringLiteral("DishGridViewSearch"));
    // Low enough that the search keyboard fits under it on a 768-pixel
    // screen.
    DishGridViewSearch->setMinimumSize(420, 240);
    picker->addWidget(DishGridViewSearch, 1);
    KeyboardSearch = new TqmTouchKeyboard2(this);
    KeyboardSearch->setObjectName(QStringLiteral("KeyboardSearch"));
    KeyboardSearch->SetLayout(QStringLiteral("StandardChar"));
    KeyboardSearch->SetInputTextEdits({cxTextSearch});
    // The letter and number layouts have Return keys with different IDs. Both are captioned as
    // adding, because both call AddSelectedDish below.
    KeyboardSearch->CaptionOverrides().SetCaption(QStringLiteral("_VKRETURN"),
                                                  QStringLiteral("添加"));
    KeyboardSearch->CaptionOverrides().SetCaption(QStringLiteral("_VKRETURN_NUM"),
                                                  QStringLiteral("添加"));
    KeyboardSearch->setFixedHeight(220);
    // Keys a finger can hit: the dishes give up width to it.
    KeyboardSearch->setMinimumWidth(520);
    KeyboardSearch->hide();
    picker->addWidget(KeyboardSearch);
    connect(KeyboardSearch, &TqmTouchKeyboard2::OnCustomButtonClick, this,
            [this](TCustomKeyboardButton* key) {
                const QString& id = key->Key.KeyID;
                if (id == QStringLiteral("_TOABC"))
                    KeyboardSearch->SetLayout(QStringLiteral("StandardChar"));
                else if (id == QStringLiteral("_TO123"))
                    KeyboardSearch->SetLayout(QStringLiteral("StandardNum"));
                else if (id == QStringLiteral("_VKRETURN") || id == QStringLiteral("_VKRETURN_NUM"))
                    AddSelectedDish();
                else if (id == QStringLiteral("_KEYBOARD"))
                    KeyboardSearch->hide();
            });
    auto* pickRow = new QHBoxLayout;
    auto* keyboard = CommandButton(QStringLiteral("键盘"), this);
    keyboard->setObjectName(QStringLiteral("GraphicBtnKeyboard"));
    // Without this, pressing the button would take the focus away from the search field that the
    // keyboard types into.
    keyboard->setFocusPolicy(Qt::NoFocus);
    connect(keyboard, &QPushButton::clicked, this,
            [this] { KeyboardSearch->setVisible(!KeyboardSearch->isVisible()); });
    auto* pick = CommandButton(QStringLiteral("选择菜品"), this);
    pick->setObjectName(QStringLiteral("cxBtnSelect"));
    pickRow->addWidget(keyboard);
    pickRow->addWidget(pick, 1);
    picker->addLayout(pickRow);
    body->addLayout(picker, 1);

    auto* list = new QVBoxLayout;
    cxGridOutDining = new QTreeWidget(this);
    cxGridOutDining->setObjectName(QStringLiteral("cxGridOutDining"));
    cxGridOutDining->setColumnCount(colCount);
    cxGridOutDining->setHeaderLabels({QStringLiteral("行"), QStringLiteral("菜品名称"),
                                      QStringLiteral("单位"), QStringLiteral("沽清量"),
                                      QStringLiteral("可售量"), QStringLiteral("状态"),
                                      QStringLiteral("沽清生效时间")});
    // One delegate serves the whole tree, so it must decide by column which cells open an editor.
    cxGridOutDining->setItemDelegate(new TLimitDelegate(cxGridOutDining));
    // A click on an already selected row or the edit key opens the limit in place. Double-click is
    // left out because it opens the item dialog through EditFocusedRow.
    cxGridOutDining->setEditTriggers(QAbstractItemView::SelectedClicked |
                                     QAbstractItemView::EditKeyPressed);
    cxGridOutDining->setColumnWidth(colNo, 60);
    cxGridOutDining->setColumnWidth(colName, 160);
    list->addWidget(cxGridOutDining, 1);
    // The commands wrap to a second line where the screen is narrow.
    auto* commands = new TqmFlowLayout;
    auto* edit = CommandButton(QStringLiteral("编辑"), this);
    edit->setObjectName(QStringLiteral("cxBtnEdit"));
    auto* remove = CommandButton(QStringLiteral("删除"), this);
    remove->setObjectName(QStringLiteral("cxBtnDelete"));
    auto* clear = CommandButton(QStringLiteral("清空、启用   "), this);
    clear->setObjectName(QStringLiteral("cxBtnClear"));
    m_clearMenu = new QMenu(this);
    // Each entry pairs a caption with the method it runs, so a new clearing command needs just one
    // more entry. The captions are plain char strings and therefore go through fromUtf8.
    const std::pair<const char*, void (TfmOutDining::*)()> items[] = {
        {"全部清除", &TfmOutDining::ClearAll},
        {"清除未启用的估清项", &TfmOutDining::ClearVoid},
        {"全部启用", &TfmOutDining::EnableAll},
        {"全部停用", &TfmOutDining::DisableAll}};
    for (const auto& [caption, run] : items) {
        QAction* action = m_clearMenu->addAction(QString::fromUtf8(caption));
        connect(action, &QAction::triggered, this, run);
    }
    // A button with a menu opens it when pressed, so this one needs no clicked connection of its
    // own.
    clear->setMenu(m_clearMenu);
    auto* reload = CommandButton(QStringLiteral("重新加载昨日沽清单"), this);
    reload->setObjectName(QStringLiteral("cxBtnReload"));
    auto* save = CommandButton(QStringLiteral("生效(保存)沽清单"), this);
    save->setObjectName(QStringLiteral("cxBtnSave"));
    auto* cancel = CommandButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("cxBtnCancel"));
    for (QPushButton* b : {edit, remove, clear, reload})
        commands->addWidget(b);
    commands->addStretch();
    commands->addWidget(save);
    commands->addWidget(cancel);
    list->addLayout(commands);
    body->addLayout(list, 2);

    connect(pick, &QPushButton::clicked, this, &TfmOutDining::AddSelectedDish);
    connect(edit, &QPushButton::clicked, this, &TfmOutDining::EditFocusedRow);
    connect(remove, &QPushButton::clicked, this, &TfmOutDining::DeleteFocusedRow);
    // The question comes first because ReloadYesterday replaces the whole list, including unsaved
    // edits. Any answer but OK leaves the rows alone.
    connect(reload, &QPushButton::clicked, this, [this] {
        if (TqmWindows::GetWindows().ShowQuestion(
                QStringLiteral("加载昨日沽清单会清除当前沽清信息,确认要加载吗"),
                QMessageBox::Ok | QMessageBox::Cancel, this) == QMessageBox::Ok)
            ReloadYesterday();
    });
    // When SaveEntity returns false the window stays open with its rows, so the cashier can
    // correct them and try again.
    connect(save, &QPushButton::clicked, this, [this] {
        if (SaveEntity())
            close();
    });
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(cxGridOutDining, &QTreeWidget::itemDoubleClicked, this, [this] { EditFocusedRow(); });
    // The focused dish's number stands in bold, as a grid's indicator shows
    // its focused row.
    connect(cxGridOutDining, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) {
                // Visits every dish item, because the one that loses the focus must lose its bold
                // number too. With no current item, none stays bold.
                for (int g = 0; g < cxGridOutDining->topLevelItemCount(); ++g) {
                    QTreeWidgetItem* group = cxGridOutDining->topLevelItem(g);
                    for (int c = 0; c < group->childCount(); ++c) {
                        QTreeWidgetItem* item = group->child(c);
                        QFont number = item->font(colNo);
                        // Items whose font is already right are skipped, since setFont would raise
                        // itemChanged for each of them.
                        if (number.bold() == (item == current))
                            continue;
                        number.setBold(item == current);
                        item->setFont(colNo, number);
                    }
                }
            });
    connect(cxGridOutDining, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int column) {
                // Lets through only a limit typed by the user. Filling by showRows, the bold font
                // set on the number column and changes to category headings raise the same signal
                // and must not count as edits.
                if (m_filling || column != colQty || !item->parent())
                    return;
                const int r = item->data(colNo, Qt::UserRole).toInt();
                TOutDiningRow& row = m_rows[r];
                // A typed limit starts counting afresh: entering 20 makes 20 the quantity left,
                // whatever was sold before. Text that is no number, such as an emptied cell, reads
                // as 0 and so marks the dish sold out.
                row.Quantity = item->text(colQty).toDouble();
                row.RestQty = row.Quantity;
                row.OutDate = TqmClock::Now();
                // Typing a limit puts the row in force, even when it was only a proposal.
                row.IsVoid = false;
                // Tells WriteEntity to store the quantity left and a new time for this row.
                row.Modified = true;
                FDataChangeMonitor->SetChanged(true);
                // showRows clears the tree and would delete the item whose signal is still being
                // handled. The zero timer puts it off until control is back in the event loop.
                QTimer::singleShot(0, this, [this] { showRows(); });
            });
    // Selecting the first match after each change lets Enter add a dish as soon as enough letters
    // are typed.
    connect(cxTextSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        DishGridViewSearch->Filter(text);
        if (DishGridViewSearch->ItemCount() > 0)
            DishGridViewSearch->SetSelectItemIndex(0);
    });
    connect(DishGridViewSearch, &TDishGridView::OnItemSelect, this,
            [this](TGridItemView*, int index) {
                if (TDishGridItem* dish = DishGridViewSearch->DishAt(index))
                    lblCurrentDish->setText(QStringLiteral("当前选择菜品:") + dish->Caption);
            });
    connect(DishGridViewSearch, &TDishGridView::OnItemClick, this,
            [this](TGridItemView* item, Qt::MouseButton) {
                // A click adds the dish only if it fell on an item and that item is the selected
                // one.
                if (item && item == DishGridViewSearch->SelectItem())
                    AddSelectedDish();
            });
    resize(1100, 700);
}

// Nothing needs clearing here, as DoLoadEntity empties m_rows itself before filling it.
bool TfmOutDining::ClearEntity()
{
    return true;
}

// Today's rows come in as stored. If today has no rows at all, the last earlier list is offered
// instead, with its rows not in force.
bool TfmOutDining::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    Q_UNUSED(params);
    FEntityID = entityID;
    loadPicker();
    const QDate today = TqmClock::Now().date();
    m_rows.clear();
    bool fromToday = true;
    TqmDataSetPtr rows = TOutDiningService::GetOutDiningView(today, false);
    // A day saved empty holds only its mark, which the view leaves out: it
    // shows empty, and only a day without any row gets the proposal.
    if (rows->IsEmpty() && TOutDiningService::GetOutDining(today)->IsEmpty()) {
        rows = TOutDiningService::GetLastOutDiningView(true);
        fromToday = false;
    }
    // The conditional calls First() only when there is a data set, so a null result gives an empty
    // list.
    for (rows ? rows->First() : void(); rows && !rows->Eof(); rows->Next()) {
        TOutDiningRow row = rowOfView(*rows);
        // The mark stands for a list saved empty on purpose, so nothing is proposed from it, and
        // rows collected before it are dropped.
        if (row.ProductID == TOutDiningService::EmptyListProductID) {
            m_rows.clear();
            break;
        }
        // A rest below zero is shown as 0, which Status() reports as sold out.
        row.RestQty = std::max(0.0, rows->AsFloat(QStringLiteral("RestQty")));
        if (fromToday) {
            // The ID ties the row to its stored record, which WriteEntity then updates. A proposed
            // row has none and is appended as a new record.
            row.OutDiningID = rows->AsString(QStringLiteral("OutDiningID"));
            row.OutDate = rows->AsDateTime(QStringLiteral("OutDate"));
            row.IsVoid = rows->AsBoolean(QStringLiteral("IsVoid"));
        } else {
            // The previous list is a proposal, not in force until the
            // cashier says so.
            row.OutDate = QDateTime(today, QTime(0, 0));
            row.IsVoid = true;
        }
        m_rows.append(row);
    }
    showRows();
    return TqmEntityForm::DoLoadEntity(entityID, params);
}

void TfmOutDining::loadPicker()
{
    TqmGuarded(this, [this] {
        // The callback answers C_NoOutLimit whichever dish is asked for, so limits already set do
        // not restrict what can be picked here.
        LoadDishPicker(DishGridViewSearch, [](const QString&) { return C_NoOutLimit; });
    });
}

// Rebuilds the whole tree from m_rows. Call it after any change to the rows, as the indexes held
// by the items are right only until m_rows changes again.
void TfmOutDining::showRows()
{
    // Sorting brings the rows of a category together, which the grouping below depends on. Within
    // a category they go by name, and rows equal in both keep their order.
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [](const TOutDiningRow& a, const TOutDiningRow& b) {
                         return a.Category != b.Category ? a.Category < b.Category
                                                         : a.ProductName < b.ProductName;
                     });
    // Stops the itemChanged handler from taking the texts set below for limits typed by the user.
    m_filling = true;
    const int focused = focusedRow();
    const QString focusedID = focused >= 0 ? m_rows.value(focused).ProductID : QString();
    cxGridOutDining->clear();
    QTreeWidgetItem* group = nullptr;
    for (int r = 0; r < m_rows.size(); ++r) {
        const TOutDiningRow& row = m_rows[r];
        // A heading starts wherever the category differs from the row before: A, A, B gives two
        // groups. Unsorted rows A, B, A would give three.
        if (!group || group->text(colNo) != row.Category) {
            group = new QTreeWidgetItem(cxGridOutDining);
            group->setText(colNo, row.Category);
            group->setFirstColumnSpanned(true);
            // Enabled only, so a heading can be neither selected nor edited.
            group->setFlags(Qt::ItemIsEnabled);
        }
        auto* item = new QTreeWidgetItem(group);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        // The handlers find the row through this index. The number on screen is one higher and
        // runs on across the groups, so index 4 reads 5.
        item->setData(colNo, Qt::UserRole, r);
        item->setText(colNo, QString::number(r + 1));
        item->setText(colName, row.ProductName);
        item->setText(colUnit, row.UnitName);
        item->setText(colQty, QtyText(row.Quantity));
        item->setText(colRest, QtyText(row.RestQty));
        const QString status = row.Status();
        item->setText(colStatus, status);
        item->setText(colTime, row.OutDate.toString(QStringLiteral("hh:mm:ss")));
        // A row not in force has just its limit greyed. The others are coloured in full, green
        // while some is left and dark red when sold out.
        if (status == kVoid) {
            item->setForeground(colQty, QColor(192, 192, 192));
        } else {
            const QColor color = status == kOn ? QColor(Qt::darkGreen) : QColor(128, 0, 0);
            for (int c = 0; c < colCount; ++c)
                item->setForeground(c, color);
        }
        if (row.ProductID == focusedID)
            cxGridOutDining->setCurrentItem(item);
    }
    cxGridOutDining->expandAll();
    // Edits count again only from here, once the tree matches m_rows.
    m_filling = false;
}

// Searches the groups for the item carrying this index, and gives null if no item does. The tree
// must be up to date, so after a change to m_rows showRows has to run first.
QTreeWidgetItem* TfmOutDining::RowItem(int row) const
{
    for (int g = 0; g < cxGridOutDining->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = cxGridOutDining->topLevelItem(g);
        for (int c = 0; c < group->childCount(); ++c)
            if (group->child(c)->data(colNo, Qt::UserRole).toInt() == row)
                return group->child(c);
    }
    return nullptr;
}

int TfmOutDining::focusedRow() const
{
    const QTreeWidgetItem* item = cxGridOutDining->currentItem();
    // A category heading can be the current item but stands for no dish, so it gives -1 just as no
    // selection does.
    if (!item || !item->parent())
        return -1;
    return item->data(colNo, Qt::UserRole).toInt();
}

// Turns a row into an edited one, in force from now on with its full limit left. It neither adds
// the row to m_rows nor refreshes the tree; both are up to the caller.
void TfmOutDining::fillEdited(TOutDiningRow& row, double qty, const QString& unitID)
{
    row.UnitID = unitID;
    row.UnitName = TProductService::GetUnitName(unitID);
    TqmDataSetPtr product = TProductService::GetProductViewByID(row.ProductID);
    // Name, code and category are read again in case the product changed. If it cannot be found,
    // the row keeps the texts it has.
    if (product && !product->IsEmpty()) {
        row.ProductName = product->AsString(QStringLiteral("Name"));
        row.ProductCode = product->AsString(QStringLiteral("Code"));
        row.Category = product->AsString(QStringLiteral("CategoryCode")) + QStringLiteral("-") +
                       product->AsString(QStringLiteral("CategoryName"));
    }
    row.Quantity = qty;
    row.RestQty = qty;
    row.OutDate = TqmClock::Now();
    row.IsVoid = false;
    row.Modified = true;
    FDataChangeMonitor->SetChanged(true);
}

void TfmOutDining::editRow(int r)
{
    TqmGuarded(this, [&] {
        // Works on a copy, so a cancelled dialog leaves the list as it was. The copy goes back
        // into m_rows once fillEdited has completed it.
        TOutDiningRow row = m_rows.value(r);
        double qty = row.Quantity;
        QString unit = row.UnitID;
        if (!TfmOutDiningItemEdit::LoadItemEdit(row.ProductID, qty, false, unit, this))
            return;
        fillEdited(row, qty, unit);
        m_rows[r] = row;
        showRows();
    });
}

// Keeps one row per dish: a dish already listed is opened for editing, and only an unlisted one is
// added.
void TfmOutDining::AddSelectedDish()
{
    TDishGridItem* dish = DishGridViewSearch->DishAt(DishGridViewSearch->SelectItemIndex());
    if (!dish)
        return;
    for (int r = 0; r < m_rows.size(); ++r) {
        if (m_rows[r].ProductID == dish->ItemID) {
            cxGridOutDining->setCurrentItem(RowItem(r));
            editRow(r);
            return;
        }
    }
    TqmGuarded(this, [&] {
        TqmDataSetPtr product = TProductService::GetProductViewByID(dish->ItemID);
        // Without a product record there is no default unit to offer, so nothing is added.
        if (!product || product->IsEmpty())
            return;
        double qty = 0;
        QString unit = product->AsString(QStringLiteral("DefaultUnitID"));
        if (!TfmOutDiningItemEdit::LoadItemEdit(dish->ItemID, qty, true, unit, this))
            return;
        // The row has no OutDiningID, which makes WriteEntity append it.
        TOutDiningRow row;
        row.ProductID = dish->ItemID;
        fillEdited(row, qty, unit);
        m_rows.append(row);
        showRows();
        // showRows has sorted the rows, so the new one is seldom still last. It is found again by
        // its product ID, and the focus goes to it.
        for (int r = 0; r < m_rows.size(); ++r)
            if (m_rows[r].ProductID == row.ProductID)
                cxGridOutDining->setCurrentItem(RowItem(r));
    });
    // Runs after a cancelled dialog too, since the returns above leave only the lambda. With the
    // old text selected, typing the next dish replaces it.
    cxTextSearch->setFocus();
    cxTextSearch->selectAll();
}

void TfmOutDining::EditFocusedRow()
{
    // The index is -1 when a heading or nothing is focused, and the command then does nothing.
    const int r = focusedRow();
    if (r >= 0)
        editRow(r);
}

void TfmOutDining::DeleteFocusedRow()
{
    const int r = focusedRow();
    if (r < 0) {
        TqmWindows::GetWindows().ShowMessage(QStringLiteral("请选择一行需要删除的沽清项！"), this);
        return;
    }
    // Only the edited list loses the row. Its stored record goes on saving, when WriteEntity finds
    // its ID no longer kept.
    m_rows.removeAt(r);
    FDataChangeMonitor->SetChanged(true);
    showRows();
}

// Saving after this removes all of today's stored rows, since none of their IDs is kept.
void TfmOutDining::ClearAll()
{
    m_rows.clear();
    FDataChangeMonitor->SetChanged(true);
    showRows();
}

void TfmOutDining::ClearVoid()
{
    m_rows.removeIf([](const TOutDiningRow& row) { return row.IsVoid; });
    FDataChangeMonitor->SetChanged(true);
    showRows();
}

// Puts all rows in force with the quantities they show; unlike an edit, this does not reset what
// is left to the full limit.
void TfmOutDining::EnableAll()
{
    const QDateTime today(TqmClock::Now().date(), QTime(0, 0));
    for (TOutDiningRow& row : m_rows) {
        row.Modified = true;
        row.IsVoid = false;
        // A time from before today's midnight becomes the present one. A row from 09:30 today goes
        // on showing that time until saving, which stamps it anew because it is marked modified.
        if (row.OutDate < today)
            row.OutDate = TqmClock::Now();
    }
    FDataChangeMonitor->SetChanged(true);
    showRows();
}

// The rows stay in the list with their quantities. They count as modified, but WriteEntity gives
// no new time to rows not in force.
void TfmOutDining::DisableAll()
{
    for (TOutDiningRow& row : m_rows) {
        row.Modified = true;
        row.IsVoid = true;
    }
    FDataChangeMonitor->SetChanged(true);
    showRows();
}

void TfmOutDining::ReloadYesterday()
{
    TqmGuarded(this, [this] {
        TqmDataSetPtr rows = TOutDiningService::GetLastOutDiningView(false);
        // An empty earlier list leaves the present rows untouched.
        if (!rows || rows->IsEmpty()) {
            TqmWindows::GetWindows().ShowMessage(QStringLiteral("昨日沽清单为空，未加载!"), this);
            return;
        }
        const QDateTime today(TqmClock::Now().date(), QTime(0, 0));
        // Rows are gathered apart and swapped in at the end, so an error while reading cannot
        // leave half a list.
        QList<TOutDiningRow> loaded;
        for (rows->First(); !rows->Eof(); rows->Next()) {
            TOutDiningRow row = rowOfView(*rows);
            // The new day starts with the full limit, not with what was left: a limit of 10 with 2
            // left comes back as 10. The rows carry no ID, so saving appends them and drops the
            // stored ones they replace.
            row.RestQty = std::max(0.0, row.Quantity);
            row.OutDate = today;
            row.Modified = true;
            loaded.append(row);
        }
        m_rows = loaded;
        FDataChangeMonitor->SetChanged(true);
        showRows();
    });
}

// Goes through all rows instead of stopping at the first bad one. A limit of 0 is valid and means
// sold out; only negative ones make the result false.
bool TfmOutDining::ValidateEntity()
{
    bool ok = true;
    for (int r = 0; r < m_rows.size(); ++r) {
        if (m_rows[r].Quantity < 0) {
            qmValidate->AddGridHint(cxGridOutDining, QStringLiteral("沽清数量不能小于0!"));
            ok = false;
        }
    }
    return ok;
}

// Merges in three passes over today's stored rows: remove the empty-list mark, update or append
// the rows of m_rows, then delete the records no longer listed. SaveOutDining stores the result.
bool TfmOutDining::WriteEntity()
{
    const QDate today = TqmClock::Now().date();
    // Read anew and not kept from loading, so the merge starts from what is stored now.
    TqmDataSetPtr stored = TOutDiningService::GetOutDining(today);
    // The mark of a list saved empty goes with any save.
    for (stored->First(); !stored->Eof();) {
        if (stored->AsString(QStringLiteral("ProductID")) == TOutDiningService::EmptyListProductID)
            stored->Delete();
        else
            stored->Next();
    }
    for (const TOutDiningRow& row : std::as_const(m_rows)) {
        // A row is new when it has no ID, or when its record has gone from today's list since it
        // was loaded.
        const bool isNew = row.OutDiningID.isEmpty() ||
                           !stored->Locate({QStringLiteral("OutDiningID")}, {row.OutDiningID});
        if (isNew)
            stored->Append();
        else
            stored->Edit();
        // An unmodified row that is already stored gets no new RestQtyMin below, so quantities
        // sold while the window was open stay counted. For the others the unit's factor applies: 3
        // left in a unit of factor 12 is stored as 36.
        stored->SetValue(QStringLiteral("ProductID"), row.ProductID);
        stored->SetValue(QStringLiteral("UnitID"), row.UnitID);
        stored->SetValue(QStringLiteral("Quantity"), row.Quantity);
        stored->SetValue(QStringLiteral("OutDate"), row.OutDate);
        stored->SetValue(QStringLiteral("IsVoid"), row.IsVoid ? 1 : 0);
        // What is left counts in minimum units. A row new to today (the
        // earlier day's proposal saved before it is put in force) keeps what
        // it shows as left; without it the row would be stored sold out.
        if (row.Modified || isNew)
            stored->SetValue(QStringLiteral("RestQtyMin"),
                             row.RestQty * TProductService::GetUnitFactor(row.UnitID));
        // A change counts from now on.
        if (row.Modified && !row.IsVoid)
            stored->SetValue(QStringLiteral("OutDate"), TqmClock::Now());
        stored->Post();
    }
    // Stored rows of today no grid row kept go.
    QSet<QString> keptIDs;
    for (const TOutDiningRow& row : std::as_const(m_rows))
        if (!row.OutDiningID.isEmpty())
            keptIDs.insert(row.OutDiningID);
    for (stored->First(); !stored->Eof();) {
        const QString id = stored->AsString(QStringLiteral("OutDiningID"));
        // Rows appended above may not have an ID yet. Without the test for an empty one they would
        // be deleted again right here.
        if (!id.isEmpty() && !keptIDs.contains(id))
            stored->Delete();
        else
            stored->Next();
    }
    TOutDiningService::SaveOutDining(*stored, today);
    return true;
}

void TfmOutDining::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmOutDining");
}

// Takes over the keys that move through the dishes or add one while the search field has the
// focus. Returning true keeps a key from the field; the rest goes on to the base class.
bool TfmOutDining::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cxTextSearch && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int selected = DishGridViewSearch->SelectItemIndex();
        switch (key->key()) {
        case Qt::Key_Up:
            DishGridViewSearch->MoveSelectRow(-1);
            return true;
        case Qt::Key_Down:
            DishGridViewSearch->MoveSelectRow(1);
            return true;
        case Qt::Key_Left:
            // Left moves the text cursor as usual and steps to the previous dish only from the
            // start of the text, stopping at the first dish.
            if (cxTextSearch->cursorPosition() == 0 && selected > 0) {
                DishGridViewSearch->SetSelectItemIndex(selected - 1);
                return true;
            }
            break;
        case Qt::Key_Right:
            // The mirror case: the cursor must stand at the end of the text and a further dish
            // must exist. With 5 dishes, index 4 is the last and the key goes to the field.
            if (cxTextSearch->cursorPosition() == cxTextSearch->text().size() &&
                selected + 1 < DishGridViewSearch->ItemCount()) {
                DishGridViewSearch->SetSelectItemIndex(selected + 1);
                return true;
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter is used up here even when no dish is selected, so it never reaches the field
            // or the window.
            AddSelectedDish();
            return true;
        default:
            break;
        }
    }
    return TqmEntityForm::eventFilter(watched, event);
}
