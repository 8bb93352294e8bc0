#pragma once
// The goods lines of a stock document's grid: the product cell is a look-up
// of the stock products (deleted ones the document names kept), the unit
// cell a choice of the product's units for a multi-unit product and plain
// text for any other. Receipts, returns, issues, transfers and counts share
// it; the window keeps the prices and amounts in the other cells.
//
// Filling cells through the operations here is quiet; only the user's
// choice in a cell is announced (ProductPicked, UnitChanged).
#include "qmDataSet.h"

#include <QObject>
#include <QStringList>

class QTableWidget;
class QWidget;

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
    void SetProduct(int row, const QString& productID);
    // The unit shown; a multi-unit product's cell offers its units.
    void SetUnit(int row, const QString& unitName, bool multiUnit);
    QString ProductID(int row) const;
    QString UnitName(int row) const;
    // The products of the lines.
    QStringList ProductIDs() const;
    // Lines whose product no longer exists lose it.
    void ClearMissingProducts();
    void SetEditable(bool editable);

signals:
    void ProductPicked(int row);
    void UnitChanged(int row);

private:
    int rowOf(const QWidget* cell, int column) const;

    QTableWidget* m_grid;
    TColumns m_columns;
    QWidget* m_window;
    TqmDataSetPtr m_products;
    bool m_quiet = false;
    bool m_editable = true;
};
