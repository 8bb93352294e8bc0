#pragma once
// TfmProduct: the editor of one product, a dish ("DISH_PRODUCT") or a raw
// material ("RAW_PRODUCT"), with its units, the side dishes of a set meal and
// the raw materials of its recipe. The same window serves both kinds and
// changes its layout and rules by kind. One save writes the product and all
// its lines in one transaction, then drops the printer caches of this
// station and of the ordering server (kitchen tickets are routed by product)
// and tells the other windows "wmProduct".
#include "CommonList.h"
#include "ProductLines.h"
#include "SaveButtonsForm.h"

#include <QStyledItemDelegate>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QWidget;
class TProductItemLines;
class TProductPackageLines;
class TProductRecipeLines;
class TqmLookupComboBox;

class TfmProduct : public TqmSaveButtonsForm {
    Q_OBJECT
public:
    explicit TfmProduct(QWidget* parent = nullptr);
    ~TfmProduct() override;

    QLabel* lblTitle;
    QTabWidget* pageControl;
    QWidget* tabProduct;
    QWidget* tabUnit;
    QWidget* tabPackage;
    QWidget* tabBOM;
    QWidget* tabNotes;
    QLabel* lblCode;
    QLabel* lblName;
    QLabel* lblShortCode;
    QLabel* lblCategory;
    QLabel* lblRetailPrice;
    QLineEdit* cxTextCode;
    QLineEdit* cxTextName;
    QLineEdit* cxTextShortCode;
    TqmLookupComboBox* qmLookupCategory;
    QLineEdit* cxTextUnit;
    QLineEdit* cxCurrencyRetailPrice;
    QLineEdit* cxCurrencyPurchasePrice;
    QCheckBox* cxCheckCurrentPrice;
    QLabel* lblCurrentPriceNote;
    QWidget* grpTempProduct;
    QCheckBox* cxCheckTempProduct;
    QCheckBox* cxCheckMultilUnit;
    QCheckBox* cxCheckPackage;
    QCheckBox* cxCheckDisplayAssemble;
    QCheckBox* cxCheckDelete;
    QCheckBox* cxCheckBOM;
    QCheckBox* cxCheckBomFixCost;
    QLineEdit* cxCurrencyBomFixCost;
    QCheckBox* cxCheckStockControl;
    QCheckBox* cxCheckMinStockControl;
    QSpinBox* cxSpinMinQuantity;
    QLabel* lblMinQuantityUnit;
    QLabel* lblStockNote1;
    QLabel* lblStockNote2;
    // Part of the window but not placed: loaded and written back unseen.
    QCheckBox* cxCheckMaxStockControl;
    QSpinBox* cxSpinMaxQuantity;
    QCheckBox* cxCheckCostControl;
    QComboBox* cxComboCostMethod;
    QCheckBox* cxCheckValidPeriod;
    QSpinBox* cxSpinValidPeriod;
    QPlainTextEdit* cxMemoNotes;
    QTableView* gridUnit;
    QTableView* gridPackage;
    QTableView* gridBOM;
    QPushButton* btnAddUnit;
    QPushButton* btnDeleteUnit;
    QPushButton* btnAddPackage;
    QPushButton* btnDeletePackage;
    QPushButton* btnAddBOM;
    QPushButton* btnDeleteBOM;
    QPushButton* btnPrev;
    QPushButton* btnNext;

    TProductUnitLines* UnitLines() const { return m_units; }
    TProductPackageLines* PackageLines() const { return m_package; }
    TProductRecipeLines* RecipeLines() const { return m_recipe; }
    const QString& ProductType() const { return FProductType; }
    bool IsAutoSpell() const { return FIsAutoSpell; }

protected:
    void InitForm() override;
    bool DoNewEntity(const QStringList* params) override;
    bool ClearEntity() override;
    bool DoLoadEntity(const QString& entityID, const QStringList* params) override;
    bool ValidateEntity() override;
    bool WriteEntity() override;
    void ReleaseEntityData() override;
    void SetDataMessage(TqmDataMessage& dataMsg) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildProductPage();
    QWidget* buildGridPage(QTableView*& grid, QPushButton*& add, const QString& addCaption,
                           QPushButton*& remove);
    void setupGrids();
    void loadLookups(bool withRecycled, const QString& categoryID);
    void loadGrids();
    void applyKindLayout();
    void applyPackage();
    void applyStock();
    void applyBOM();
    void applyCurrentPrice();
    void applyMultilUnit(bool rebuildGrid);
    void applyMinStock();
    void applyBomFixCost();
    void nameEntered();
    void nameChanged();
    void addLine(TProductItemLines* lines, QTableView* grid, int tab);
    void deleteLine(TProductItemLines* lines, QTableView* grid);
    void applyStepButtons();
    bool isDish() const;
    // The stored unit a single-unit save updates in place: the grid's usual
    // unit when it has one, else the product's usual unit as loaded.
    QString singleUnitID() const;
    // The single-unit row from the header fields.
    TProductUnitLines::TLine singleUnitLine() const;
    void buildSingleUnitRow();
    // The unit rows a save writes.
    QList<TProductUnitLines::TLine> unitLines() const;
    void setCostMethod(const QString& key);
    QString costMethod() const;

    TProductUnitLines* m_units;
    TProductPackageLines* m_package;
    TProductRecipeLines* m_recipe;
    QString FProductType;
    QString FDefaultUnitID;
    QString FCode;
    QString FName;
    bool FIsAutoSpell = true;
    // The zero price a tap brought the keys to, chosen whole as the finger
    // lets go.
    QLineEdit* m_zeroTapped = nullptr;
    TqmDataSource m_categories;
    TqmDataSource m_costMethods;
    TqmDataSource m_packageCandidates;
    TqmDataSource m_recipeCandidates;
};

// ---- the grids' cell editors

// The product of a line, chosen from the window's candidates by code, name or
// pinyin initials; the choice is taken at once, so the line fills while the
// user types.
class TProductPickDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TProductPickDelegate(const TqmDataSource* candidates, const QString& caption,
                         QObject* parent = nullptr);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const TqmDataSource* m_candidates;
    QString m_caption;
};

// The unit of a line by name: a drop-down of the product's units (recycled
// ones marked) for a multi-unit product, a plain label for any other.
class TProductUnitPickDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TProductUnitPickDelegate(const TProductItemLines* lines, QObject* parent = nullptr);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

private:
    const TProductItemLines* m_lines;
};

// Money and quantities typed as plain decimals, at most `decimals` places.
class TProductNumberDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TProductNumberDelegate(int decimals, QObject* parent = nullptr);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    // The text the cell shows, whatever type the model holds the number in.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    // A whole number (no decimals) goes into the model as a number, however
    // its thousands were typed; one with decimals as the text typed.
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

private:
    int m_decimals;
};
