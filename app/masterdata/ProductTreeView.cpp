/*
 * Shows the product book as a category tree beside a product list and runs the commands on both.
 * The current kind, dish or raw material, sits in FViewProductType and decides the captions, the
 * visible columns and the rows asked from the services. Clicking a category, a view or the search
 * fills the list anew, while a saved or deleted product changes its own row. Commands open entity
 * windows or prompts, write through the services and then bring the tree or list up to date.
 * LoadCategory creates the window, runs it in a local event loop until it closes and deletes it.
 */
#include "ProductTreeView.h"

#include "ClassOperations.h"
#include "DiscountSetPrompt.h"
#include "EntryListForm.h"
#include "Product.h"
#include "ProductCategory.h"
#include "ProductDiscount.h"
#include "qmAppPaths.h"
#include "qmCommonService.h"
#include "qmDataMessage.h"
#include "qmDeletePrompt.h"
#include "qmDeleteService.h"
#include "qmEntityForm.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmProductCategoryService.h"
#include "qmProductService.h"
#include "qmWindows.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The role under which tree, view and product items keep their key. Category items also keep their
// bare name under the next role, for messages.
constexpr int kKeyRole = Qt::UserRole + 1;
const QString kCategory = QStringLiteral("ProductCategory");
const QString kProduct = QStringLiteral("Product");
// The views of the left panel.
const QString kViewAll;
const QString kViewDish = QStringLiteral("DISH_PRODUCT");
const QString kViewDishStock = QStringLiteral("DISH_STOCK_PRODUCT");
const QString kViewRaw = QStringLiteral("RAW_PRODUCT");

QString yesNo(bool value)
{
    return value ? QStringLiteral("是") : QStringLiteral("否");
}

QString notAvailable(const QString& caption)
{
    return QStringLiteral("\"%1\"暂未提供。").arg(caption);
}

// The references of a row for the delete prompt's details.
QString entityRefs(const QString& entity, const QString& entityID)
{
    // The yes or no of the check is dropped, as only the text it leaves in message is wanted. The
    // delete prompts receive this function as a callback, so its signature has to fit EntityRefs.
    QString message;
    TDeleteService::CheckEntityRef(entity, entityID, message, true);
    return message;
}

} // namespace

TfmProductTreeView::TfmProductTreeView(QWidget* parent)
    : TqmChildForm(parent)
    , FViewProductType(TProductService::DishProduct)
{
    setObjectName(QStringLiteral("fmProductTreeView"));
    setWindowTitle(QStringLiteral("菜品、原料管理"));
    FPermissionID = QStringLiteral("_SETTING_PRODUCT");
    SetMdiChild(false);
    resize(1100, 700);

    auto* column = new QVBoxLayout(this);
    tabKind = new QTabBar(this);
    tabKind->setObjectName(QStringLiteral("tabKind"));
    // The order of the tabs counts: the rest of the class takes index 0 for dishes and 1 for raw
    // materials.
    tabKind->addTab(QStringLiteral("    菜品    "));
    tabKind->addTab(QStringLiteral("    库存原料    "));
    column->addWidget(tabKind);

    auto* bar = new QHBoxLayout;
    // Puts each button into the bar as it is made, so the order of the calls below, spacings
    // included, is the order on screen.
    auto button = [this, bar](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setMinimumHeight(44);
        bar->addWidget(b);
        return b;
    };
    btnNewCategory = button("btnNewCategory", QStringLiteral("新增菜品分类"));
    btnEditCategory = button("btnEditCategory", QStringLiteral("编辑分类"));
    btnDeleteCategory = button("btnDeleteCategory", QStringLiteral("删除分类"));
    bar->addSpacing(12);
    btnNewProduct = button("btnNewProduct", QStringLiteral("新增菜品"));
    btnEditProduct = button("btnEditProduct", QStringLiteral("编辑菜品"));
    btnDeleteProduct = button("btnDeleteProduct", QStringLiteral("删除菜品"));
    bar->addSpacing(12);
    btnDiscount = button("btnDiscount", QStringLiteral("折扣(酒水)"));
    // The button owns the menu but does not open it by itself; the click handler further down pops
    // it up.
    mnuDiscount = new QMenu(btnDiscount);
    actQuickDiscount = mnuDiscount->addAction(QStringLiteral("按菜品分类(如酒水)快速设置折扣"));
    actProductDiscount = mnuDiscount->addAction(QStringLiteral("设置单个菜品折扣"));
    btnPrintMenu = button("btnPrintMenu", QStringLiteral("打印菜单"));
    bar->addStretch(1);
    btnClose = button("btnClose", QStringLiteral("关闭"));
    column->addLayout(bar);

    auto* split = new QSplitter(this);
    auto* left = new QWidget(split);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    lblCategoryGroup = new QLabel(QStringLiteral("菜品分类"), left);
    treeCategory = new QTreeWidget(left);
    treeCategory->setObjectName(QStringLiteral("treeCategory"));
    treeCategory->setHeaderHidden(true);
    // With this policy Qt builds the context menu from the widget's own actions, which are added
    // below.
    treeCategory->setContextMenuPolicy(Qt::ActionsContextMenu);
    lstViews = new QListWidget(left);
    lstViews->setObjectName(QStringLiteral("lstViews"));
    lstViews->setMaximumHeight(120);
    // Each entry carries its view key as data. A click hands that key to fillList, and applyKind
    // uses it to hide the entries of the other kind.
    for (const auto& [caption, view] :
         {std::pair{QStringLiteral("全部菜品"), kViewAll},
          std::pair{QStringLiteral("现卖菜品(无库存)"), kViewDish},
          std::pair{QStringLiteral("库存菜品(有库存)"), kViewDishStock},
          std::pair{QStringLiteral("全部原料"), kViewRaw}}) {
        auto* item = new QListWidgetItem(caption, lstViews);
        item->setData(kKeyRole, view);
        item->setSizeHint(QSize(0, 32));
    }
    auto* search = new QHBoxLayout;
    edtSearch = new QLineEdit(left);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setMinimumHeight(36);
    btnSearch = new QPushButton(QStringLiteral("查找"), left);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    btnSearch->setMinimumHeight(44);
    search->addWidget(edtSearch, 1);
    search->addWidget(btnSearch);
    chkShowDelete = new QCheckBox(QStringLiteral("显示下市菜品"), left);
    chkShowDelete->setObjectName(QStringLiteral("chkShowDelete"));
    chkShowDelete->setMinimumHeight(36);
    leftColumn->addWidget(lblCategoryGroup);
    leftColumn->addWidget(treeCategory, 1);
    leftColumn->addWidget(lstViews);
    leftColumn->addLayout(search);
    leftColumn->addWidget(chkShowDelete);

    auto* right = new QWidget(split);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    lblProductTitle = new QLabel(QStringLiteral("菜品"), right);
    lvProduct = new QTreeWidget(right);
    lvProduct->setObjectName(QStringLiteral("lvProduct"));
    // The list is flat: products are added as top-level items, and itemOf searches only those.
    lvProduct->setRootIsDecorated(false);
    lvProduct->setColumnCount(colCount);
    // The labels stand in the order of the column constants. applyKind renames the price and
    // category headers when the kind changes.
    lvProduct->setHeaderLabels(
        {QStringLiteral("编码"), QStringLiteral("名称"), QStringLiteral("售价"),
         QStringLiteral("折扣"), QStringLiteral("菜品分类"), QStringLiteral("是套餐"),
         QStringLiteral("有库存"), QStringLiteral("是否下市"), QStringLiteral("类型")});
    // The header sends sectionClicked, which the sorting below hangs on, only while its sections
    // are clickable.
    lvProduct->header()->setSectionsClickable(true);
    rightColumn->addWidget(lblProductTitle);
    rightColumn->addWidget(lvProduct, 1);
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    split->setSizes({300, 800});
    column->addWidget(split, 1);

    // The tree's own menu.
    for (const auto& [caption, run] :
         {std::pair<QString, void (TfmProductTreeView::*)()>{QStringLiteral("新增菜品分类"),
                                                             &TfmProductTreeView::newCategory},
          std::pair<QString, void (TfmProductTreeView::*)()>{QStringLiteral("编辑菜品分类"),
                                                             &TfmProductTreeView::editCategory},
          std::pair<QString, void (TfmProductTreeView::*)()>{QStringLiteral("删除菜品分类"),
                                                             &TfmProductTreeView::deleteCategory},
          std::pair<QString, void (TfmProductTreeView::*)()>{QStringLiteral("新增菜品"),
                                                             &TfmProductTreeView::newProduct}}) {
        auto* action = new QAction(caption, treeCategory);
        // The init capture copies the member pointer. A structured binding cannot be captured by
        // its plain name in C++17, and the loop variable is gone by the time the action fires.
        connect(action, &QAction::triggered, this, [this, run = run] { (this->*run)(); });
        treeCategory->addAction(action);
    }

    // Serves the user's change of tab. SetViewProductType blocks this signal while it moves the
    // tab itself, so the two do not call each other in turn.
    connect(tabKind, &QTabBar::currentChanged, this, [this](int index) {
        command([&] {
            SetViewProductType(index == 1 ? TProductService::RawProduct
                                          : TProductService::DishProduct);
        });
    });
    connect(btnNewCategory, &QPushButton::clicked, this, [this] { newCategory(); });
    connect(btnEditCategory, &QPushButton::clicked, this, [this] { editCategory(); });
    connect(btnDeleteCategory, &QPushButton::clicked, this, [this] { deleteCategory(); });
    connect(btnNewProduct, &QPushButton::clicked, this, [this] { newProduct(); });
    connect(btnEditProduct, &QPushButton::clicked, this, [this] { editProduct(); });
    connect(btnDeleteProduct, &QPushButton::clicked, this, [this] { deleteProduct(); });
    connect(btnDiscount, &QPushButton::clicked, this, [this] {
        // The point is the button's lower left corner in screen coordinates, so the menu opens
        // right below the button.
        mnuDiscount->popup(btnDiscount->mapToGlobal(QPoint(0, btnDiscount->height())));
    });
    connect(actQuickDiscount, &QAction::triggered, this, [this] { quickDiscount(); });
    connect(actProductDiscount, &QAction::triggered, this, [this] { productDiscount(); });
    connect(btnPrintMenu, &QPushButton::clicked, this, [this] { printMenu(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    connect(treeCategory, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        // Hands over a category with neither view nor search, so fillList falls through to its
        // category branch.
        command([&] { fillList(item->data(0, kKeyRole).toString(), QString(), QString()); });
    });
    connect(treeCategory, &QTreeWidget::itemDoubleClicked, this, [this] { editCategory(); });
    connect(lstViews, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        command([&] { fillList(CurrentCategoryID(), item->data(kKeyRole).toString(), QString()); });
    });
    connect(btnSearch, &QPushButton::clicked, this, [this] {
        // A search drops category and view and runs over the whole current kind. Blank input
        // counts as no search and lists that kind in full.
        command([&] { fillList(QString(), QString(), edtSearch->text().trimmed()); });
    });
    connect(edtSearch, &QLineEdit::returnPressed, btnSearch, &QPushButton::click);
    // The clicked signal comes from a click and not from setChecked, so code that sets the box
    // does not reload the list. The reload covers the whole kind, whatever category is selected.
    connect(chkShowDelete, &QCheckBox::clicked, this,
            [this] { command([&] { fillList(QString(), QString(), QString()); }); });
    connect(lvProduct, &QTreeWidget::itemDoubleClicked, this, [this] { editProduct(); });
    // The waiter bonus of a dish, from the list's own menu.
    lvProduct->setContextMenuPolicy(Qt::ActionsContextMenu);
    actProductBonus = new QAction(QStringLiteral("设置菜品提成"), lvProduct);
    lvProduct->addAction(actProductBonus);
    connect(actProductBonus, &QAction::triggered, this, [this] { productBonus(); });
    connect(lvProduct->header(), &QHeaderView::sectionClicked, this,
            [this](int section) { CustomSortListView(lvProduct, section); });
}

TfmProductTreeView::~TfmProductTreeView()
{
    if (m_loop)
        m_loop->quit();
}

template <class Work>
void TfmProductTreeView::command(Work&& work)
{
    // Gives the work to TqmGuarded with this window as its widget, so that slots need no error
    // handling of their own. The lambdas passed in capture by reference, so the work has to finish
    // before this returns.
    TqmGuarded(this, std::forward<Work>(work));
}

// Opens the window for one kind and comes back after it has been closed. "ROW" in any case means
// raw materials; any other text means dishes.
void TfmProductTreeView::LoadCategory(const QString& productType)
{
    TfmProductTreeView* form = nullptr;
    if (!TqmWindows::GetWindows().CreateForm(form) || !form)
        return;
    form->command([&] {
        form->SetViewProductType(productType.compare(QStringLiteral("ROW"), Qt::CaseInsensitive) ==
                                         0
                                     ? TProductService::RawProduct
                                     : TProductService::DishProduct);
        // Opens the first branch so that its subcategories show at once; an empty tree has none to
        // open.
        if (QTreeWidgetItem* first = form->treeCategory->topLevelItem(0))
            first->setExpanded(true);
    });
    TqmWindows& windows = TqmWindows::GetWindows();
    // Subscribed before the modal loop starts, because saves are reported while it runs.
    windows.SubscriptDataNotify(QStringLiteral("wmProduct"), form);
    windows.SubscriptDataNotify(QStringLiteral("wmProductCategory"), form);
    form->showModal();
    // Closing merely hid the form, so it is freed once showModal has returned.
    delete form;
}

// Turns the form into an application-modal dialog and waits in an event loop of its own. The
// window hints are kept; only the bits for the window type are exchanged for Qt::Dialog.
void TfmProductTreeView::showModal()
{
    const Qt::WindowFlags hints = windowFlags() & ~Qt::WindowType_Mask;
    QWidget* owner = TqmWindows::GetWindows().DialogOwner(nullptr, this);
    // Giving the form an owner keeps the dialog above it. Both setParent and setWindowFlags hide a
    // widget, so show() has to come after them.
    if (owner && parentWidget() != owner)
        setParent(owner, hints | Qt::Dialog);
    else
        setWindowFlags(hints | Qt::Dialog);
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    // FormClose ends the wait through this pointer. It points to a local variable, so it is
    // cleared again once the loop is over.
    m_loop = &loop;
    show();
    raise();
    activateWindow();
    // If the form was closed while it was being shown, its quit came before the loop began, and
    // exec would then wait for one that no longer comes.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    m_loop = nullptr;
}

// Hiding instead of freeing keeps the form valid for LoadCategory, which still holds its pointer.
// Outside showModal there is no loop to end.
void TfmProductTreeView::FormClose(TqmCloseAction& action)
{
    action = TqmCloseAction::caHide;
    if (m_loop)
        m_loop->quit();
}

void TfmProductTreeView::NotityDataUpdate(TqmChildForm* senderForm,
                                          const TqmDataMessage& dataMessage)
{
    // The base class sees the message first. After that a category change rebuilds the tree around
    // the present selection, while a product message changes a single row and is ignored when it
    // names no product.
    TqmChildForm::NotityDataUpdate(senderForm, dataMessage);
    if (dataMessage.DataType == u"wmProductCategory") {
        command([&] { loadCategoryTree(CurrentCategoryID()); });
    } else if (dataMessage.DataType == u"wmProduct" && !dataMessage.Data.isEmpty()) {
        // Every product saved shows at once, each of a "保存并新增" run
        // included, not only the one the product window ends with.
        command([&] {
            // Deleting a tree item also takes its row out of the widget. For a product that is not
            // listed itemOf gives null, and deleting null does nothing.
            if (dataMessage.OperatorType == u"DELETE")
                delete itemOf(dataMessage.Data);
            else
                refreshItem(dataMessage.Data);
        });
    }
}

bool TfmProductTreeView::isDish() const
{
    return FViewProductType != TProductService::RawProduct;
}

// Without a discount the rate is not looked at. A rate of 10 or more counts as full price, with
// 1e-9 allowed for the error of a double. Other rates show one decimal: 8.5 as "8.5" and 7 as
// "7.0".
QString TfmProductTreeView::DiscountText(bool isDiscount, double discount)
{
    if (!isDiscount)
        return QStringLiteral("未设置");
    if (discount >= 10.0 - 1e-9)
        return QStringLiteral("10.0(不折)");
    return QString::number(RoundToEx(discount, -1), 'f', 1);
}

QString TfmProductTreeView::CategoryHoldsProductsMessage(const QString& categoryName)
{
    return TProductCategoryService::HoldsProductsMessage(categoryName);
}

// The order matters: the kind is set first because isDish() reads it in the steps below, and the
// tree is loaded before the list because CurrentCategoryID() reads its selection.
void TfmProductTreeView::SetViewProductType(const QString& productType)
{
    FViewProductType = productType;
    {
        const QSignalBlocker quiet(tabKind);
        tabKind->setCurrentIndex(isDish() ? 0 : 1);
    }
    applyKind();
    loadCategoryTree();
    // The list opens on a view, dishes sold without stock or all raw materials. As fillList tests
    // the view before the category, the category passed along does not narrow it.
    fillList(CurrentCategoryID(), isDish() ? kViewDish : kViewRaw, QString());
}

// Fits captions, columns and filters to the current kind without loading any data. The price
// header has to agree with fillItem, which shows the purchase price for raw materials and the
// retail price for dishes.
void TfmProductTreeView::applyKind()
{
    const bool dish = isDish();
    btnNewCategory->setText(dish ? QStringLiteral("新增菜品分类") : QStringLiteral("新增原料分类"));
    btnNewProduct->setText(dish ? QStringLiteral("新增菜品") : QStringLiteral("新增原料"));
    btnEditProduct->setText(dish ? QStringLiteral("编辑菜品") : QStringLiteral("编辑原料"));
    btnDeleteProduct->setText(dish ? QStringLiteral("删除菜品") : QStringLiteral("删除原料"));
    btnDiscount->setVisible(dish);
    lblCategoryGroup->setText(dish ? QStringLiteral("菜品分类") : QStringLiteral("原料分类"));
    lblProductTitle->setText(dish ? QStringLiteral("菜品") : QStringLiteral("原料"));
    QTreeWidgetItem* header = lvProduct->headerItem();
    header->setText(colPrice, dish ? QStringLiteral("售价") : QStringLiteral("进货价"));
    header->setText(colCategory, dish ? QStringLiteral("菜品分类") : QStringLiteral("原料分类"));
    // Discount, set meal and discontinued are columns for dishes only; for raw materials they are
    // hidden, though fillItem still fills them.
    for (int c : {colDiscount, colIsPackage, colIsDelete})
        lvProduct->setColumnHidden(c, !dish);
    lvProduct->setColumnWidth(colDiscount, 90);
    lvProduct->setColumnWidth(colIsPackage, 60);
    lvProduct->setColumnWidth(colIsDelete, 70);
    for (int i = 0; i < lstViews->count(); ++i) {
        QListWidgetItem* item = lstViews->item(i);
        const bool raw = item->data(kKeyRole).toString() == kViewRaw;
        // The two are equal when entry and kind disagree: dishes hide the raw view, raw materials
        // hide the dish views.
        item->setHidden(dish == raw);
    }
    chkShowDelete->setVisible(dish);
}

// Rebuilds the tree for the current kind and selects selectID, or the first top-level category
// when that key is not found. The product list stays as it is, because it is filled on itemClicked
// and not when the current item changes.
void TfmProductTreeView::loadCategoryTree(const QString& selectID)
{
    treeCategory->clear();
    TqmDataSetPtr rows = TProductCategoryService::GetCategoryEditTree(FViewProductType);
    QHash<QString, QTreeWidgetItem*> byKey;
    QList<QPair<QString, QTreeWidgetItem*>> items;
    // First pass: makes the items without placing them, since a child may come before its parent
    // in the rows.
    for (rows->First(); !rows->Eof(); rows->Next()) {
        auto* item = new QTreeWidgetItem({rows->AsString(QStringLiteral("CodeName"))});
        const QString id = rows->AsString(QStringLiteral("CategoryID"));
        item->setData(0, kKeyRole, id);
        item->setData(0, kKeyRole + 1, rows->AsString(QStringLiteral("Name")));
        item->setSizeHint(0, QSize(0, 30));
        byKey.insert(id, item);
        items.append({rows->AsString(QStringLiteral("ParentID")), item});
    }
    // Second pass: every parent that exists is now in byKey. A category whose parent is not among
    // the rows, or that names itself, goes to the top level so that it stays reachable.
    for (const auto& [parent, item] : items) {
        QTreeWidgetItem* parentItem = byKey.value(parent);
        if (parentItem && parentItem != item)
            parentItem->addChild(item);
        else
            treeCategory->addTopLevelItem(item);
    }
    if (QTreeWidgetItem* selected = byKey.value(selectID)) {
        treeCategory->setCurrentItem(selected);
        // Opens the ancestors, or the selected category would stay hidden inside a closed branch.
        for (QTreeWidgetItem* up = selected->parent(); up; up = up->parent())
            up->setExpanded(true);
    } else if (treeCategory->topLevelItemCount() > 0) {
        treeCategory->setCurrentItem(treeCategory->topLevelItem(0));
    }
}

QString TfmProductTreeView::CurrentCategoryID() const
{
    const QTreeWidgetItem* item = treeCategory->currentItem();
    return item ? item->data(0, kKeyRole).toString() : QString();
}

QString TfmProductTreeView::CurrentProductID() const
{
    const QTreeWidgetItem* item = lvProduct->currentItem();
    return item ? item->data(0, kKeyRole).toString() : QString();
}

// Fills the list from one source, picked in a fixed order: the search text, then a named view,
// then the category, and with none of these the whole current kind. An earlier match makes the
// later arguments count for nothing.
void TfmProductTreeView::fillList(const QString& categoryID, const QString& view,
                                  const QString& search)
{
    lvProduct->clear();
    TqmDataSetPtr rows;
    if (!search.isEmpty())
        rows = TProductService::GetProductAll(QString(), FViewProductType, search, -1, true);
    else if (view == kViewRaw)
        rows = TProductService::GetRawProductAll();
    else if (view == kViewDish)
        rows = TProductService::GetDishProductAll(QString(), true, 0);
    else if (view == kViewDishStock)
        rows = TProductService::GetDishProductAll(QString(), true, 1);
    else if (!categoryID.isEmpty())
        rows = TProductService::GetProductByCategoryID(categoryID, true);
    else
        rows = TProductService::GetProductAll(QString(), FViewProductType, QString(), -1, true);
    // The list has been cleared already, so without a dataset it stays empty.
    if (!rows)
        return;
    // Discontinued and recycled products show only when asked for, and
    // never among the raw materials.
    const bool showDeleted = isDish() && chkShowDelete->isChecked();
    QList<QTreeWidgetItem*> items;
    for (rows->First(); !rows->Eof(); rows->Next()) {
        if (rows->AsBoolean(QStringLiteral("IsDelete")) && !showDeleted)
            continue;
        auto* item = new QTreeWidgetItem;
        fillItem(item, *rows);
        items.append(item);
    }
    // Added in one call after the loop, so the widget takes in the rows together and not one by
    // one.
    lvProduct->addTopLevelItems(items);
}

// Writes one product into a row, for a new item as well as for an existing one. Whether it is a
// raw material comes from the product itself and not from the kind shown, so the price always fits
// the row.
void TfmProductTreeView::fillItem(QTreeWidgetItem* item, const TqmDataSet& product) const
{
    const bool raw = product.AsString(QStringLiteral("ProductType")) == TProductService::RawProduct;
    item->setText(colCode, product.AsString(QStringLiteral("Code")));
    item->setText(colName, product.AsString(QStringLiteral("Name")));
    item->setText(
        colPrice,
        product.AsCurrency(raw ? QStringLiteral("PurchasePrice") : QStringLiteral("RetailPrice"))
            .Format());
    item->setText(colDiscount, DiscountText(product.AsBoolean(QStringLiteral("IsDiscount")),
                                            product.AsFloat(QStringLiteral("Discount"))));
    item->setText(colCategory, product.AsString(QStringLiteral("CategoryName")));
    item->setText(colIsPackage, yesNo(product.AsBoolean(QStringLiteral("IsPackage"))));
    item->setText(colIsStock, yesNo(product.AsBoolean(QStringLiteral("IsStockControl"))));
    item->setText(colIsDelete, yesNo(product.AsBoolean(QStringLiteral("IsDelete"))));
    item->setText(colType, raw ? QStringLiteral("原料") : QStringLiteral("菜品"));
    item->setData(0, kKeyRole, product.AsString(QStringLiteral("ProductID")));
    item->setSizeHint(0, QSize(0, 30));
}

// Goes through the rows one by one and gives null when the product is not listed.
QTreeWidgetItem* TfmProductTreeView::itemOf(const QString& productID) const
{
    for (int i = 0; i < lvProduct->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* item = lvProduct->topLevelItem(i);
            item->data(0, kKeyRole).toString() == productID)
            return item;
    return nullptr;
}

// Brings one row into line with the book without reloading the list, so the other rows and their
// order stay. The refreshed row becomes the current one and is scrolled into view.
QTreeWidgetItem* TfmProductTreeView::refreshItem(const QString& productID)
{
    QTreeWidgetItem* item = itemOf(productID);
    TqmDataSetPtr product = TProductService::GetProductViewByID(productID);
    // The product is gone from the book, so its row goes too; item may be null when it was not
    // listed.
    if (!product || product->IsEmpty()) {
        delete item;
        return nullptr;
    }
    if (!item) {
        // A new row is made only for a product of the kind on show; a saved raw material does not
        // turn up among the dishes.
        if (product->AsString(QStringLiteral("ProductType")) != FViewProductType)
            return nullptr;
        item = new QTreeWidgetItem;
        lvProduct->addTopLevelItem(item);
    }
    fillItem(item, *product);
    lvProduct->setCurrentItem(item);
    lvProduct->scrollToItem(item);
    return item;
}

// ---- commands

void TfmProductTreeView::newCategory()
{
    command([&] {
        // The new window gets its starting values as "name=value" texts: the selected category and
        // the current kind.
        const QStringList params{QStringLiteral("CategoryID=") + CurrentCategoryID(),
                                 QStringLiteral("ProductType=") + FViewProductType};
        const QString created = TqmEntityForm::NewEntity<TfmProductCategory>(&params);
        // An empty key means that no category came out of the window; the tree is then reloaded
        // with the former selection.
        loadCategoryTree(created.isEmpty() ? CurrentCategoryID() : created);
    });
}

void TfmProductTreeView::editCategory()
{
    command([&] {
        // The key is copied before the window opens, because reloading the tree deletes the item
        // it was read from.
        const QString id = CurrentCategoryID();
        if (id.isEmpty()) {
            TqmWindows::GetWindows().ShowMessage(QStringLiteral("没有选择记录!"), this);
            return;
        }
        TqmEntityForm::LoadEntity<TfmProductCategory>(id);
        // Reloaded with the same key, so the edited category stays selected even if it now hangs
        // under another parent.
        loadCategoryTree(id);
    });
}

void TfmProductTreeView::deleteCategory()
{
    command([&] {
        const QTreeWidgetItem* current = treeCategory->currentItem();
        if (!current) {
            TqmWindows::GetWindows().ShowMessage(QStringLiteral("没有选择记录!"), this);
            return;
        }
        const QString id = current->data(0, kKeyRole).toString();
        // The selected category together with those below it; the checks and the prompt work on
        // this list.
        QStringList ids{id};
        ids << TProductCategoryService::GetChildCategory(id);
        // The whole branch is looked at for live products first: a
        // referenced category on the way must not leave live dishes in a
        // branch that goes to the recycle bin.
        for (const QString& category : std::as_const(ids))
            if (TDeleteService::ExistChildEntity(kProduct, QStringLiteral("CategoryID"),
                                                 category)) {
                TqmWindows::GetWindows().ShowMessage(
                    CategoryHoldsProductsMessage(current->data(0, kKeyRole + 1).toString()), this);
                return;
            }
        bool referenced = false;
        // A single reference anywhere in the branch makes the prompt speak of the recycle bin, so
        // the search ends at the first one.
        for (const QString& category : std::as_const(ids)) {
            QString message;
            if (TDeleteService::CheckEntityRef(kCategory, category, message)) {
                referenced = true;
                break;
            }
        }
        TqmDeletePromptParam param;
        param.MessagePrefix = QStringLiteral("菜品分类");
        param.TipType = referenced ? TqmDeleteTipType::dttRECYCLE : TqmDeleteTipType::dttDIRECT;
        param.Entity = kCategory;
        param.EntityID = id;
        param.IsTree = true;
        param.EntityIDs = ids;
        param.EntityRefs = entityRefs;
        if (!TfmDeletePrompt::ShowPrompt(param, this))
            return;
        TProductCategoryService::DeleteCategory(id);
        TqmDataMessage message(this, QStringLiteral("wmProductCategory"), id);
        message.OperatorType = QStringLiteral("DELETE");
        TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(this, message, false);
        // Reloaded without a key, as the selected category no longer exists; the first top-level
        // category becomes the current one.
        loadCategoryTree();
    });
}

void TfmProductTreeView::newProduct()
{
    command([&] {
        const QStringList params{QStringLiteral("CategoryID=") + CurrentCategoryID(),
                                 QStringLiteral("ProductType=") + FViewProductType};
        const QString created = TqmEntityForm::NewEntity<TfmProduct>(&params, IntanceSign());
        // A notification may already have added the row. refreshItem looks for it first, so the
        // product is not listed twice.
        if (!created.isEmpty())
            refreshItem(created);
    });
}

void TfmProductTreeView::editProduct()
{
    openProductWindow(TfmEntryListForm::registeredClass<TfmProduct>());
}

// Serves the product window and the discount window alike: both load the selected product by its
// ID and differ only in the form class. Without a selection it shows a message and opens nothing.
void TfmProductTreeView::openProductWindow(const QString& formClass)
{
    command([&] {
        const QString id = CurrentProductID();
        if (id.isEmpty()) {
            TqmWindows::GetWindows().ShowMessage(QStringLiteral("请选择一个菜品！"), this);
            return;
        }
        TqmEntityForm::LoadEntity(formClass, id, nullptr, this);
        // Saved or not, the item shows the book.
        refreshItem(id);
    });
}

void TfmProductTreeView::deleteProduct()
{
    command([&] {
        const QString id = CurrentProductID();
        if (id.isEmpty()) {
            TqmWindows::GetWindows().ShowMessage(QStringLiteral("请选择一个菜品！"), this);
            return;
        }
        QString message;
        // The answer is used twice, for the wording of the prompt and for the way of deleting, so
        // the user confirms what is then done.
        const bool referenced = TDeleteService::CheckEntityRef(kProduct, id, message);
        TqmDeletePromptParam param;
        param.MessagePrefix = QStringLiteral("菜品");
        param.TipType = referenced ? TqmDeleteTipType::dttRECYCLE : TqmDeleteTipType::dttDIRECT;
        param.Entity = kProduct;
        param.EntityID = id;
        param.EntityRefs = entityRefs;
        const bool confirmed = TfmDeletePrompt::ShowPrompt(param, this);
        if (confirmed) {
            // A product that other records refer to goes to the recycle bin, so those references
            // keep their target; one without references is deleted outright.
            if (referenced)
                TDeleteService::RecycleEntityData(kProduct, id);
            else
                TDeleteService::DeleteEntityData(kProduct, id);
            // The row goes before the message is sent. Should the message reach this window as
            // well, itemOf finds nothing left to delete.
            delete lvProduct->currentItem();
            TqmDataMessage dataMsg(this, QStringLiteral("wmProduct"), id);
            dataMsg.OperatorType = QStringLiteral("DELETE");
            TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(this, dataMsg, false);
        }
        // Tablets read the menu again.
        TCommonService::UpdataDataSyn(kProduct);
    });
}

void TfmProductTreeView::productDiscount()
{
    openProductWindow(TfmEntryListForm::registeredClass<TfmProductDiscount>());
}

// The form is named by a text, so this code needs no header of it. Without a selection nothing
// happens, and no refresh follows because the list has no column for the bonus.
void TfmProductTreeView::productBonus()
{
    command([&] {
        const QString id = CurrentProductID();
        if (!id.isEmpty())
            TqmEntityForm::LoadEntity(QStringLiteral("TfmProductBonus"), id);
    });
}

void TfmProductTreeView::quickDiscount()
{
    command([&] {
        // The prompt starts from the selected category with no discount and a rate of 10, the full
        // price. These variables are then used for the update, which is skipped when the prompt is
        // cancelled.
        QString categoryID = CurrentCategoryID();
        bool isDiscount = false;
        double discount = 10.0;
        if (!TfmDiscountSetPrompt::ShowPrompt(categoryID, isDiscount, discount, this))
            return;
        TProductService::SetDiscountToCategory(categoryID, isDiscount, discount);
        // Lists the category just changed, so the new rates show in the discount column. The
        // selection in the tree is not moved.
        fillList(categoryID, QString(), QString());
    });
}

void TfmProductTreeView::printMenu()
{
    command([&] {
        // The menu report is a report of the report viewer, reached by its
        // class operation.
        const QString reportClass = QStringLiteral("TfmReportForm");
        // The operation is looked up by name when the command runs. Without a registered report
        // form the user gets a message with the button's caption instead of a failing call.
        if (!TqmClassOperations::IsRegistered(reportClass, QStringLiteral("OpenReport"))) {
            TqmWindows::GetWindows().ShowMessage(notAvailable(btnPrintMenu->text()), this);
            return;
        }
        // Passes two arguments: the path of the menu layout below the settings folder and the name
        // of the report.
        TqmClassOperations::Run(
            reportClass, QStringLiteral("OpenReport"),
            {QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Report/DiningMenu.xml")),
             QStringLiteral("DiningMenu")});
    });
}
