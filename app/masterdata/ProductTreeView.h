#pragma once
// TfmProductTreeView ("菜品、原料管理"): where the menu and the raw materials
// are kept. The categories of one kind as a tree on the left, the products
// of the chosen category, view or search on the right, and the commands that
// open the dish, category, discount and bonus windows, delete products and
// categories and print the menu. Its class operation
// TfmProductTreeView.LoadCategory shows it modally on the kind asked for
// ("DINING" dishes, "ROW" raw materials).
#include "qmChildForm.h"

#include "qmDataSet.h"

class QCheckBox;
class QEventLoop;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;

class TfmProductTreeView : public TqmChildForm {
    Q_OBJECT
public:
    explicit TfmProductTreeView(QWidget* parent = nullptr);
    ~TfmProductTreeView() override;

    // The class operation: makes the window (refused: nothing happens), shows
    // the kind ("ROW" raw materials, anything else dishes) and runs it
    // modally until it closes.
    static void LoadCategory(const QString& productType);

    // The list's columns.
    enum Column {
        colCode,
        colName,
        colPrice,
        colDiscount,
        colCategory,
        colIsPackage,
        colIsStock,
        colIsDelete,
        colType,
        colCount
    };
    // The text of the discount column for a product's switch and rate.
    static QString DiscountText(bool isDiscount, double discount);
    // The refusal of a category whose branch still holds live products.
    static QString CategoryHoldsProductsMessage(const QString& categoryName);

    const QString& ViewProductType() const { return FViewProductType; }
    // Switches the kind shown, as the tabs do.
    void SetViewProductType(const QString& productType);
    // The key of the current category; empty when none.
    QString CurrentCategoryID() const;
    // The product of the focused list item; empty when none.
    QString CurrentProductID() const;

    QTabBar* tabKind;
    QPushButton* btnNewCategory;
    QPushButton* btnEditCategory;
    QPushButton* btnDeleteCategory;
    QPushButton* btnNewProduct;
    QPushButton* btnEditProduct;
    QPushButton* btnDeleteProduct;
    QPushButton* btnDiscount;
    QMenu* mnuDiscount;
    QAction* actQuickDiscount;
    QAction* actProductDiscount;
    QAction* actProductBonus;
    QPushButton* btnPrintMenu;
    QPushButton* btnClose;
    QLabel* lblCategoryGroup;
    QTreeWidget* treeCategory;
    QListWidget* lstViews;
    QLineEdit* edtSearch;
    QPushButton* btnSearch;
    QCheckBox* chkShowDelete;
    QLabel* lblProductTitle;
    QTreeWidget* lvProduct;

    void NotityDataUpdate(TqmChildForm* senderForm, const TqmDataMessage& dataMessage) override;

protected:
    void FormClose(TqmCloseAction& action) override;

private:
    bool isDish() const;
    void loadCategoryTree(const QString& selectID = QString());
    // Fills the list for the category, the view or the search text.
    void fillList(const QString& categoryID, const QString& view, const QString& search);
    void fillItem(QTreeWidgetItem* item, const TqmDataSet& product) const;
    // The list's item of the product; nullptr when it is not listed.
    QTreeWidgetItem* itemOf(const QString& productID) const;
    // The product's item filled again from the book and made current, added
    // when the product is of the kind shown and not listed yet, removed when
    // the product is gone; nullptr when there is none.
    QTreeWidgetItem* refreshItem(const QString& productID);
    void applyKind();
    void showModal();

    void newCategory();
    void editCategory();
    void deleteCategory();
    void newProduct();
    void editProduct();
    // Opens a window of the class on the focused product and fills its item
    // again from the book afterwards.
    void openProductWindow(const QString& formClass);
    void deleteProduct();
    void productDiscount();
    void productBonus();
    void quickDiscount();
    void printMenu();
    // Runs a command: what it raises is told, the window stays.
    template <class Work>
    void command(Work&& work);

    QString FViewProductType;
    QEventLoop* m_loop = nullptr;
};
