#include "StockGoodsLines.h"

#include "CommonList.h"
#include "StockLookups.h"
#include "qmException.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmLookupComboBox.h"
#include "qmProductService.h"
#include "qmWindows.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

namespace {

// Sets a flag for the length of a scope, back to what it was after.
struct TQuiet {
    explicit TQuiet(bool& flag)
        : m_flag(flag)
        , m_was(flag)
    {
        m_flag = true;
    }
    ~TQuiet() { m_flag = m_was; }
    bool& m_flag;
    bool m_was;
};

void setText(QTableWidget* grid, int row, int column, const QString& text)
{
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    item->setText(text);
}

} // namespace

TStockGoodsLines::TStockGoodsLines(QTableWidget* grid, TColumns columns, QWidget* window)
    : QObject(window)
    , m_grid(grid)
    , m_columns(columns)
    , m_window(window)
{
}

int TStockGoodsLines::rowOf(const QWidget* cell, int column) const
{
    for (int r = 0; r < m_grid->rowCount(); ++r)
        if (m_grid->cellWidget(r, column) == cell)
            return r;
    return -1;
}

void TStockGoodsLines::LoadProducts(const QStringList& includeIDs, const QStringList& stockIDs)
{
    QStringList include = includeIDs + ProductIDs();
    include.removeAll(QString());
    include.removeDuplicates();
    try {
        m_products = TProductService::GetStockProductAllView(include, stockIDs, QString());
    } catch (const TqmException& e) {
        TqmWindows::GetWindows().ShowMessage(e.message(), m_window);
        return;
    }
    TQuiet quiet(m_quiet);
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        if (auto* lookup =
                qobject_cast<TqmLookupComboBox*>(m_grid->cellWidget(row, m_columns.Product))) {
            const QVariant key = lookup->EditValue();
            lookup->SetListSource(m_products.get());
            lookup->SetEditValue(key);
        }
    }
}

int TStockGoodsLines::AppendLine()
{
    TQuiet quiet(m_quiet);
    const int row = m_grid->rowCount();
    m_grid->insertRow(row);
    for (int c = 0; c < m_grid->columnCount(); ++c)
        setText(m_grid, row, c, QString());
    // What the cell widgets hold cannot be typed into the cells below them.
    for (int c : {m_columns.Product, m_columns.Unit})
        m_grid->item(row, c)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    auto* lookup = new TqmLookupComboBox(m_grid);
    lookup->setObjectName(QStringLiteral("qmLookupProduct"));
    StockLookups::SetupProduct(lookup);
    if (m_products)
        lookup->SetListSource(m_products.get());
    lookup->setEnabled(m_editable);
    m_grid->setCellWidget(row, m_columns.Product, lookup);
    connect(lookup, &TqmLookupEdit::EditValueChanged, this, [this, lookup] {
        if (m_quiet)
            return;
        const int r = rowOf(lookup, m_columns.Product);
        if (r < 0)
            return;
        setText(m_grid, r, m_columns.Product, lookup->LineEdit()->text());
        emit ProductPicked(r);
    });
    return row;
}

void TStockGoodsLines::SetProduct(int row, const QString& productID)
{
    auto* lookup = qobject_cast<TqmLookupComboBox*>(m_grid->cellWidget(row, m_columns.Product));
    if (!lookup)
        return;
    TQuiet quiet(m_quiet);
    if (!m_products)
        LoadProducts({productID}, {});
    if (m_products)
        lookup->SetListSource(m_products.get());
    lookup->SetEditValue(productID.isEmpty() ? QVariant() : QVariant(productID));
    setText(m_grid, row, m_columns.Product, lookup->LineEdit()->text());
}

void TStockGoodsLines::SetUnit(int row, const QString& unitName, bool multiUnit)
{
    TQuiet quiet(m_quiet);
    m_grid->removeCellWidget(row, m_columns.Unit);
    setText(m_grid, row, m_columns.Unit, unitName);
    setText(m_grid, row, m_columns.MultiUnit,
            multiUnit ? QStringLiteral("1") : QStringLiteral("0"));
    if (!multiUnit)
        return;
    TqmDataSource units;
    auto* combo = new QComboBox(m_grid);
    combo->setObjectName(QStringLiteral("cxComboUnit"));
    if (TqmCommonList::LoadDataProductUnitList(ProductID(row), units))
        for (units.DataSet->First(); !units.DataSet->Eof(); units.DataSet->Next())
            combo->addItem(units.DataSet->AsString(QStringLiteral("Name")));
    if (combo->findText(unitName) < 0)
        combo->addItem(unitName);
    combo->setCurrentText(unitName);
    combo->setEnabled(m_editable);
    m_grid->setCellWidget(row, m_columns.Unit, combo);
    connect(combo, &QComboBox::currentTextChanged, this, [this, combo] {
        if (m_quiet)
            return;
        const int r = rowOf(combo, m_columns.Unit);
        if (r < 0)
            return;
        setText(m_grid, r, m_columns.Unit, combo->currentText());
        emit UnitChanged(r);
    });
}

QString TStockGoodsLines::ProductID(int row) const
{
    auto* lookup = qobject_cast<TqmLookupComboBox*>(m_grid->cellWidget(row, m_columns.Product));
    return lookup ? VarToString(lookup->EditValue()) : QString();
}

QString TStockGoodsLines::UnitName(int row) const
{
    if (auto* combo = qobject_cast<QComboBox*>(m_grid->cellWidget(row, m_columns.Unit)))
        return combo->currentText();
    const QTableWidgetItem* item = m_grid->item(row, m_columns.Unit);
    return item ? item->text() : QString();
}

QStringList TStockGoodsLines::ProductIDs() const
{
    QStringList ids;
    for (int row = 0; row < m_grid->rowCount(); ++row)
        if (const QString id = ProductID(row); !id.isEmpty())
            ids.append(id);
    ids.removeDuplicates();
    return ids;
}

void TStockGoodsLines::ClearMissingProducts()
{
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        const QString product = ProductID(row);
        if (product.isEmpty())
            continue;
        TqmDataSetPtr found = TProductService::GetProductByID(product);
        if (!found || found->IsEmpty())
            SetProduct(row, QString());
    }
}

void TStockGoodsLines::SetEditable(bool editable)
{
    m_editable = editable;
    for (int row = 0; row < m_grid->rowCount(); ++row)
        for (int c : {m_columns.Product, m_columns.Unit})
            if (QWidget* w = m_grid->cellWidget(row, c))
                w->setEnabled(editable);
}
