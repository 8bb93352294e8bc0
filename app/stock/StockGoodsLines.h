#pragma once
// The goods lines of a stock document's grid: the product cell is edited
// with a look-up of the stock products (deleted ones the document names
// kept), the unit cell with a choice of the product's units for a multi-unit
// product and is plain text for any other. Receipts, returns, issues,
// transfers, counts and cost adjustments share it; the window keeps the
// prices and amounts in the other cells.
//
// The cells keep their values (the product's key under Qt::UserRole, its
// name as text); the editors live only while a cell is edited, so no
// editor keeps the keyboard once its value is taken. Filling cells through
// the operations here is quiet; only the user's choice in a cell is
// announced (ProductPicked, UnitChanged).
#include "qmCurrency.h"
#include "qmDataSet.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QTableWidget;
class QWidget;
class TqmLookupComboBox;

class TStockGoodsLines : public QObject {
    Q_OBJECT
public:
    // The grid's columns of the product, the unit, the line's key and the
    // product's multi-unit flag ("1" or "0").
    struct TColumns {
        int Product;
        int Unit;
        int LineID;
        int MultiUnit;
    };

    TStockGoodsLines(QTableWidget* grid, TColumns columns, QWidget* window);

    // The stock products of the rooms (none: every room's rows), those the
    // document names included even when deleted; every product cell keeps
    // its product. A failed read is shown to the user.
    void LoadProducts(const QStringList& includeIDs, const QStringList& stockIDs);
    // A new empty line at the end; its row.
    int AppendLine();
    // Empties the grid and gives it a line for each row of lines (read
    // with "ProductID", "UnitName" and "IsMultilUnit"): the row's keyField
    // in the key column, its product and its unit; fill sets the window's
    // own cells of the line. The products of the lines, once each.
    QStringList LoadLines(TqmDataSet& lines, const QString& keyField,
                          const std::function<void(int row, const TqmDataSet& line)>& fill);
    void SetProduct(int row, const QString& productID);
    // The unit shown; a multi-unit product's cell offers its units.
    void SetUnit(int row, const QString& unitName, bool multiUnit);
    QString ProductID(int row) const;
    QString UnitName(int row) const;
    // Writes the row's product, its unit, and the price, quantity and amount
    // of the grid's columns given into the line being edited; the quantity
    // and the amount written.
    struct TLineFigures {
        double Quantity;
        TqmCurrency Amount;
    };
    TLineFigures WriteLine(int row, TqmDataSet& line, int priceColumn, int quantityColumn,
                           int amountColumn) const;
    // The products of the lines.
    QStringList ProductIDs() const;
    // Lines whose product no longer exists lose it.
    void ClearMissingProducts();
    void SetEditable(bool editable);
    // The caption of the room's quantity in the product look-up.
    void SetQuantityCaption(const QString& caption) { m_quantityCaption = caption; }
    // Opens the product cell's look-up with its drop-down.
    void EditProduct(int row);

signals:
    void ProductPicked(int row);
    void UnitChanged(int row);

private:
    friend class TStockProductDelegate;
    friend class TStockUnitDelegate;

    // The product's name as the look-up shows it; empty when unknown.
    QString productName(const QString& productID) const;
    // The user's choice in a cell, from its editor.
    void productTaken(int row, const QString& productID);
    void unitTaken(int row, const QString& unitName);

    QTableWidget* m_grid;
    TColumns m_columns;
    QWidget* m_window;
    TqmDataSetPtr m_products;
    QPointer<TqmLookupComboBox> m_productEditor;
    bool m_quiet = false;
    bool m_editable = true;
    QString m_quantityCaption = QStringLiteral("现有库存量");
};
