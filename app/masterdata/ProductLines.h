#pragma once
// The three line grids of the dish and product editor, apart from the
// window: the units of a product, the side dishes of a set meal and the raw
// materials of a recipe. Each holds its rows in a QStandardItemModel that the
// window shows in a table view, keeps its own rules while the user edits
// (numbering, one smallest and one usual unit, prices and amounts) and hands
// the window its rows and the problems it finds before a save.
//
// Money cells hold the amount as text with two decimals (the recipe's cost
// price with four), read back exactly through TqmCurrency; quantities are
// texts too, so what the user sees is what is saved.
#include "qmCurrency.h"
#include "qmDataSet.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QStandardItem;
class QStandardItemModel;

// One problem of a grid: a cell (row and column) or, with row -1, the grid.
struct TProductLineHint {
    int Row = -1;
    int Column = -1;
    QString Text;
};

// The role of a line's product cell that holds the product's ID; the cell's
// text shows its "Code-Name".
constexpr int ProductKeyRole = Qt::UserRole + 1;

// Text of money and quantities in the cells.
QString ProductMoneyText(const TqmCurrency& value, int decimals = 2);
QString ProductQtyText(double value, int decimals);
// The money of a cell or box, kept to the cent it is shown to; an empty or
// unreadable cell counts as 0.
TqmCurrency ProductMoneyOf(const QString& text);
double ProductQtyOf(const QString& text);

// ---- units

class TProductUnitLines : public QObject {
    Q_OBJECT
public:
    enum Column {
        colNo,
        colName,
        colFactor,
        colIsMin,
        colIsDefault,
        colPurchasePrice,
        colRetailPrice,
        colUnitID,
        colCount
    };
    struct TLine {
        QString UnitID;
        QString Name;
        int Factor = 1;
        bool IsMin = false;
        bool IsDefault = false;
        TqmCurrency PurchasePrice;
        TqmCurrency RetailPrice;
    };

    explicit TProductUnitLines(QObject* parent = nullptr);
    QStandardItemModel* Model() const { return m_model; }

    // Appends a row: the only row is smallest and usual, any later one plain;
    // factor 1, prices 0. Its row.
    int AddRow();
    // Removes the row; the rows after it move up and are numbered again.
    void RemoveRow(int row);
    void Clear();
    // The grid as one row that is both smallest and usual (the single-unit
    // product), keeping unitID so the stored row is updated in place.
    void SetSingleRow(const QString& name, const TqmCurrency& purchasePrice,
                      const TqmCurrency& retailPrice, const QString& unitID);
    // The product's live units, by OrderNo.
    void Load(TqmDataSet& units);
    QList<TLine> Lines() const;
    int RowCount() const;
    // The problems of a multi-unit product's rows; a dish's units must sell
    // for more than 0.
    QList<TProductLineHint> Validate(bool isDish) const;

signals:
    // The usual unit was chosen: the header shows its name and price.
    void DefaultUnitChosen(const QString& name, const TqmCurrency& retailPrice);

private:
    void itemChanged(QStandardItem* item);
    void appendRow(const TLine& line);
    void renumber();

    QStandardItemModel* m_model;
    bool m_updating = false;
};

// ---- side dishes and recipe lines

// What the two product line grids share: the chosen product of a line, its
// unit by name (a drop-down only for a multi-unit product) and a quantity.
class TProductItemLines : public QObject {
    Q_OBJECT
public:
    QStandardItemModel* Model() const { return m_model; }
    int RowCount() const;
    int AddLine();
    void RemoveLine(int row);
    void Clear();
    // The product a line names; empty when none is chosen.
    QString ProductOf(int row) const;
    QString UnitNameOf(int row) const;
    bool IsMultiUnit(int row) const;
    double QuantityOf(int row) const;
    // The key of the stored line (AssembleID, BOMID); empty for a new one.
    QString LineIDOf(int row) const;

    int ProductColumn() const { return m_productColumn; }
    int UnitColumn() const { return m_unitColumn; }
    int QuantityColumn() const { return m_quantityColumn; }

    // A line whose product has no unit of that name gets the hint
    // "请选择计量单位!": its row would save without a unit.
    void AddUnitHints(QList<TProductLineHint>& hints, int row) const;

protected:
    // Where a grid keeps what every line has.
    struct TColumns {
        int Count;
        int Product;
        int Unit;
        int Quantity;
        int Category;
        int IsMultiUnit;
        int LineID;
        QString LineIDField; // the stored line's key column
    };
    TProductItemLines(const TColumns& columns, QObject* parent);
    // Appends a stored line (a row of the view datasets): its product, unit,
    // quantity, category, multi-unit mark and key. Its row.
    int loadLine(const TqmDataSet& lines, const QString& productField, int quantityDecimals);
    // Fills what every line takes from its chosen product: its kind of
    // units, its usual unit, quantity 1 and its category. The product's row,
    // or nothing when none is chosen or it is gone.
    TqmDataSetPtr fillFromProduct(int row, int quantityDecimals);
    // The rows of a new line, every cell in place.
    virtual QList<QStandardItem*> NewLineItems() const;
    // Reacts to an edit of a cell (the model's signals are quiet meanwhile).
    virtual void CellChanged(int row, int column) = 0;
    void setText(int row, int column, const QString& text);
    QString text(int row, int column) const;

    QStandardItemModel* m_model;
    bool m_updating = false;

private:
    void itemChanged(QStandardItem* item);

    int m_productColumn;
    int m_unitColumn;
    int m_quantityColumn;
    int m_categoryColumn;
    int m_isMultiColumn;
    int m_lineIDColumn;
    QString m_lineIDField;
};

class TProductPackageLines : public TProductItemLines {
    Q_OBJECT
public:
    enum Column {
        colProduct,
        colOptional,
        colUnit,
        colPrice,
        colQuantity,
        colAmount,
        colCategory,
        colIsMultilUnit,
        colAssembleID,
        colCount
    };
    explicit TProductPackageLines(QObject* parent = nullptr);

    // The set meal's stored lines (GetProductAssembleViewByProductID).
    void Load(TqmDataSet& lines);
    bool IsOptional(int row) const;
    TqmCurrency PriceOf(int row) const;
    TqmCurrency AmountOf(int row) const;
    QList<TProductLineHint> Validate() const;

protected:
    QList<QStandardItem*> NewLineItems() const override;
    void CellChanged(int row, int column) override;

private:
    void chooseProduct(int row);
    void chooseUnit(int row);
    void computeAmount(int row);
};

class TProductRecipeLines : public TProductItemLines {
    Q_OBJECT
public:
    enum Column {
        colProduct,
        colCategory,
        colUnit,
        colQuantity,
        colCostPrice,
        colCostAmount,
        colIsMultilUnit,
        colBOMID,
        colCount
    };
    explicit TProductRecipeLines(QObject* parent = nullptr);

    // The dish's stored lines (GetProductBOMViewByProductID): their cost
    // from the lowest stock price of the material.
    void Load(TqmDataSet& lines);
    QList<TProductLineHint> Validate() const;

protected:
    void CellChanged(int row, int column) override;

private:
    void chooseProduct(int row);
    // Cost price = unit factor x the material's stock price; cost amount =
    // that x quantity, four decimals.
    void computeCost(int row, double stockPrice);
    double stockPriceOf(int row) const;
};

// The short code a product name gets while it is generated from the name:
// "_CWF" for the per-seat charges, "_GDBFF" for the private-room fees, else
// the pinyin initials.
QString ProductShortCodeOfName(const QString& name);
