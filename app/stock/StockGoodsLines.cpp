/*
 * Keeps the goods lines of a stock document in a table grid and turns them back into data set
 * rows. A line's product ID sits behind the name in the product cell, and the unit cell may be
 * edited only when the line is marked multi-unit. Two delegates open the look-up and the unit box
 * and hand the choice to productTaken and unitTaken, which write the cell and then signal the
 * change. Filling done by code runs under the shared m_quiet flag, which holds those signals back.
 * The product list is held here and lent to the open look-up, so a reload has to hand the new list
 * over as well.
 */
#include "StockGoodsLines.h"

#include "CommonList.h"
#include "StockDocForm.h"
#include "StockLineGrid.h"
#include "StockLookups.h"
#include "StockWindowParts.h"
#include "qmException.h"
#include "qmFunc.h"
#include "qmLookupComboBox.h"
#include "qmProductService.h"
#include "qmWindows.h"

#include <QComboBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTableWidget>

namespace {

// Sets a flag for the length of a scope, back to what it was after.
struct TQuiet {
    // Scopes may nest: productTaken sets the flag and SetProduct sets it again, and the inner end
    // restores true, not false. Only the outermost end brings back the first value.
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

// A grid returns null for a cell that was never filled, so the item is made on first use. The grid
// owns it from setItem on.
QTableWidgetItem* cellItem(QTableWidget* grid, int row, int column)
{
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    return item;
}

// Only the one flag changes, so the cell can still be selected. The grid reports a flag change as
// a changed item, like a new text.
void setEditable(QTableWidgetItem* item, bool editable)
{
    item->setFlags(editable ? item->flags() | Qt::ItemIsEditable
                            : item->flags() & ~Qt::ItemIsEditable);
}

} // namespace

// The product cell's editor: the look-up of the stock products. Its text and
// drop-down take the keys, so Enter, Tab and leaving them end the edit as in
// any cell; a row chosen in the drop-down is taken at once.
class TStockProductDelegate : public TStockCellDelegate {
public:
    explicit TStockProductDelegate(TStockGoodsLines* lines)
        : TStockCellDelegate(lines)
        , m_lines(lines)
    {
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override
    {
        // Product cells keep their editable flag on a read-only document too, so this test is what
        // keeps the editor from opening.
        if (!m_lines->m_editable)
            return nullptr;
        auto* lookup = new TqmLookupComboBox(parent);
        lookup->setObjectName(QStringLiteral("qmLookupProduct"));
        StockLookups::SetupProduct(lookup, m_lines->m_quantityCaption);
        if (m_lines->m_products)
            lookup->SetListSource(m_lines->m_products.get());
        // The keys reach the line edit and the drop-down rather than the look-up around them, so
        // each is filtered as well. createEditor is const, while filters and connections need the
        // object itself.
        auto* self = const_cast<TStockProductDelegate*>(this);
        for (QObject* part : std::initializer_list<QObject*>{lookup->LineEdit(), lookup->Popup(),
                                                             lookup->PopupGrid()})
            part->installEventFilter(self);
        connect(lookup->PopupGrid(), &QAbstractItemView::clicked, self,
                [self, lookup] { self->FinishEditLater(lookup, NoHint); });
        // Remembered so that LoadProducts can refresh an open look-up and EditProduct can drop it
        // down.
        m_lines->m_productEditor = lookup;
        return lookup;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // The ID is kept under the user role and the cell text is only the name. A line without
        // goods gives the look-up a null value, not an empty key.
        const QString id = index.data(Qt::UserRole).toString();
        static_cast<TqmLookupComboBox*>(editor)->SetEditValue(id.isEmpty() ? QVariant()
                                                                           : QVariant(id));
    }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        const auto* lookup = static_cast<TqmLookupComboBox*>(editor);
        // A text that names no goods, left by Tab or a tap elsewhere, is
        // refused in the look-up boxes' words: the line keeps its goods (or
        // stays empty). An emptied text empties it.
        if (lookup->TextNamesNoRow()) {
            Refuse(editor, TqmLookupEdit::NoRowNamedHint(lookup->Text()));
            return;
        }
        m_lines->productTaken(index.row(), VarToString(lookup->EditValue()));
    }

protected:
    // Enter on a text that names no goods leaves it in the cell to be put
    // right, and the look-up says so as its boxes do.
    bool MayFinish(const QWidget* editor) const override
    {
        return !static_cast<const TqmLookupComboBox*>(editor)->TextNamesNoRow();
    }

    // True swallows an event and false lets it go on to the watched part. Where the base class is
    // to act, it is given the look-up, because that is the cell's editor; its inner line edit is
    // not.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Typed into the cell through the input method: the view hands the
        // composition to the editor, whose text is its line edit.
        if (auto* own = qobject_cast<TqmLookupComboBox*>(watched);
            own && event->type() == QEvent::InputMethod) {
            QCoreApplication::sendEvent(own->LineEdit(), event);
            // Focus moves only once text is committed, since a focus change can end a composition
            // still under way.
            if (!static_cast<QInputMethodEvent*>(event)->commitString().isEmpty())
                own->LineEdit()->setFocus();
            return true;
        }
        TqmLookupComboBox* lookup = nullptr;
        // The search starts at the parent, so events of the look-up itself normally find none and
        // take the base class's path.
        for (QObject* o = watched->parent(); o && !lookup; o = o->parent())
            lookup = qobject_cast<TqmLookupComboBox*>(o);
        if (!lookup)
            return TStockCellDelegate::eventFilter(watched, event);
        const bool inText = watched == lookup->LineEdit();
        if (event->type() == QEvent::FocusOut) {
            // Leaving the text for the look-up's own drop-down is no leaving.
            return inText && !lookup->IsPopupVisible() && !IsFinishing(lookup) &&
                   TStockCellDelegate::eventFilter(lookup, event);
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (IsEnter(event)) {
            // The drop-down takes its row first.
            if (lookup->IsPopupVisible()) {
                // The key must still reach the drop-down, hence false. The edit has to end after
                // that, so that setModelData reads the row just taken and not the one before.
                FinishEditLater(lookup, NoHint);
                return false;
            }
            if (!MayFinish(lookup))
                return false;
            FinishEdit(lookup, EditNextItem);
            return true;
        }
        // With the drop-down open these keys are left to the look-up, so Escape there is not
        // passed on as giving up the cell's edit.
        if (inText && !lookup->IsPopupVisible() &&
            (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape))
            return TStockCellDelegate::eventFilter(lookup, event);
        return false;
    }

private:
    TStockGoodsLines* m_lines;
};

// The unit cell's editor of a multi-unit product: its units to choose from;
// a unit chosen is taken at once.
class TStockUnitDelegate : public TStockCellDelegate {
public:
    explicit TStockUnitDelegate(TStockGoodsLines* lines)
        : TStockCellDelegate(lines)
        , m_lines(lines)
    {
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override
    {
        if (!m_lines->m_editable)
            return nullptr;
        auto* combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("cxComboUnit"));
        // The units are read anew at each opening. If they cannot be loaded the box starts empty,
        // and setEditorData then adds the line's present unit.
        TqmDataSource units;
        if (TqmCommonList::LoadDataProductUnitList(m_lines->ProductID(index.row()), units))
            for (units.DataSet->First(); !units.DataSet->Eof(); units.DataSet->Next())
                combo->addItem(units.DataSet->AsString(QStringLiteral("Name")));
        auto* self = const_cast<TStockUnitDelegate*>(this);
        // activated comes only from a choice by the user, not from setCurrentText, so filling the
        // box does not end the edit.
        connect(combo, &QComboBox::activated, self,
                [self, combo] { self->FinishEditLater(combo, NoHint); });
        return combo;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* combo = static_cast<QComboBox*>(editor);
        const QString unit = index.data().toString();
        // A unit the product no longer lists is added. With 箱 and 瓶 listed and 包 in the cell,
        // setCurrentText would otherwise find nothing, 箱 would stay selected, and merely leaving
        // the cell would change the line.
        if (combo->findText(unit) < 0)
            combo->addItem(unit);
        combo->setCurrentText(unit);
    }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        m_lines->unitTaken(index.row(), static_cast<QComboBox*>(editor)->currentText());
    }

private:
    TStockGoodsLines* m_lines;
};

TStockGoodsLines::TStockGoodsLines(QTableWidget* grid, TColumns columns, QWidget* window)
    : QObject(window)
    , m_grid(grid)
    , m_columns(columns)
    , m_window(window)
{
    // A view does not own its column delegates, and these call back into this object, so they must
    // not be used after it is gone.
    m_grid->setItemDelegateForColumn(m_columns.Product, new TStockProductDelegate(this));
    m_grid->setItemDelegateForColumn(m_columns.Unit, new TStockUnitDelegate(this));
}

void TStockGoodsLines::LoadProducts(const QStringList& includeIDs, const QStringList& stockIDs)
{
    // Goods already on the lines are asked for along with the caller's. With "7" and an empty ID
    // passed in and "7" and "9" on the lines, the request is "7", "9".
    QStringList include = includeIDs + ProductIDs();
    include.removeAll(QString());
    include.removeDuplicates();
    try {
        m_products = TProductService::GetStockProductAllView(include, stockIDs, QString());
    } catch (const TqmException& e) {
        // The assignment has not happened when the call throws, so the former list stays in use
        // after the message.
        TqmWindows::GetWindows().ShowMessage(e.message(), m_window);
        return;
    }
    // An open look-up lists the new rows, keeping its product.
    if (m_productEditor) {
        // The key is read before the source is swapped and set again after it. The flag keeps
        // productTaken from signalling a pick meanwhile.
        TQuiet quiet(m_quiet);
        const QVariant key = m_productEditor->EditValue();
        m_productEditor->SetListSource(m_products.get());
        m_productEditor->SetEditValue(key);
    }
}

// Searches the loaded list row by row. An empty result means no list, no ID or no match, and
// SetProduct then asks the service by ID.
QString TStockGoodsLines::productName(const QString& productID) const
{
    if (!m_products || productID.isEmpty())
        return QString();
    for (int r = 0; r < m_products->RecordCount(); ++r)
        if (VarToString(m_products->ValueAt(r, QStringLiteral("ProductID"))) == productID)
            return VarToString(m_products->ValueAt(r, QStringLiteral("Name")));
    return QString();
}

int TStockGoodsLines::AppendLine()
{
    TQuiet quiet(m_quiet);
    const int row = m_grid->rowCount();
    m_grid->insertRow(row);
    // Every column gets an item here, which is why the unit cell below can be used without a null
    // test.
    for (int c = 0; c < m_grid->columnCount(); ++c)
        cellItem(m_grid, row, c)->setText(QString());
    // A unit is chosen only among a multi-unit product's units.
    setEditable(m_grid->item(row, m_columns.Unit), false);
    return row;
}

// Replaces all rows and returns the distinct product IDs in order of first appearance. An empty ID
// is not filtered out, unlike in ProductIDs.
QStringList
TStockGoodsLines::LoadLines(TqmDataSet& lines, const QString& keyField,
                            const std::function<void(int row, const TqmDataSet& line)>& fill)
{
    m_grid->setRowCount(0);
    QStringList products;
    for (lines.First(); !lines.Eof(); lines.Next()) {
        const QString product = lines.AsString(QStringLiteral("ProductID"));
        products.append(product);
        const int row = AppendLine();
        cellItem(m_grid, row, m_columns.LineID)->setText(lines.AsString(keyField));
        SetProduct(row, product);
        SetUnit(row, lines.AsString(QStringLiteral("UnitName")),
                lines.AsBoolean(QStringLiteral("IsMultilUnit")));
        // Called once product and unit are in place, so the callback can rely on both when it
        // fills the other columns.
        fill(row, lines);
    }
    products.removeDuplicates();
    return products;
}

// Sets ID and name together, and an empty ID clears both. Unit and figures stay as they are and no
// pick is signalled; that is productTaken's part.
void TStockGoodsLines::SetProduct(int row, const QString& productID)
{
    TQuiet quiet(m_quiet);
    // Without a list yet, one is loaded with no rooms given. If that fails the list is still null,
    // and the name comes from the service below.
    if (!m_products)
        LoadProducts({productID}, {});
    QString name = productName(productID);
    // A product the rooms' list leaves out still shows its name.
    if (name.isEmpty() && !productID.isEmpty())
        name = TProductService::GetProductNameByID(productID, false);
    QTableWidgetItem* item = cellItem(m_grid, row, m_columns.Product);
    item->setData(Qt::UserRole, productID);
    item->setText(name);
}

void TStockGoodsLines::SetUnit(int row, const QString& unitName, bool multiUnit)
{
    TQuiet quiet(m_quiet);
    QTableWidgetItem* unit = cellItem(m_grid, row, m_columns.Unit);
    unit->setText(unitName);
    // This flag decides whether the unit cell opens at all; the hidden column keeps the same
    // answer as "1" or "0".
    setEditable(unit, multiUnit);
    cellItem(m_grid, row, m_columns.MultiUnit)
        ->setText(multiUnit ? QStringLiteral("1") : QStringLiteral("0"));
}

QString TStockGoodsLines::ProductID(int row) const
{
    const QTableWidgetItem* item = m_grid->item(row, m_columns.Product);
    return item ? item->data(Qt::UserRole).toString() : QString();
}

QString TStockGoodsLines::UnitName(int row) const
{
    const QTableWidgetItem* item = m_grid->item(row, m_columns.Unit);
    return item ? item->text() : QString();
}

// Rows without goods are skipped and repeats dropped: rows with 5, none, 5 and 8 give 5, 8.
QStringList TStockGoodsLines::ProductIDs() const
{
    QStringList ids;
    for (int row = 0; row < m_grid->rowCount(); ++row)
        if (const QString id = ProductID(row); !id.isEmpty())
            ids.append(id);
    ids.removeDuplicates();
    return ids;
}

// Asks the service once for each line that has goods. Only the product cell is emptied: the row,
// its unit and its figures remain, and no pick is signalled.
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

// Takes effect when an editor is next asked for; one already open is not closed.
void TStockGoodsLines::SetEditable(bool editable)
{
    m_editable = editable;
}

void TStockGoodsLines::EditProduct(int row)
{
    const QModelIndex index = m_grid->model()->index(row, m_columns.Product);
    m_grid->setCurrentIndex(index);
    m_grid->setFocus();
    m_grid->edit(index);
    // edit() has run createEditor by now, so the pointer is the new look-up. On a read-only
    // document no editor was made, and the visibility test passes over one no longer shown.
    if (m_productEditor && m_productEditor->isVisible())
        m_productEditor->DropDown();
}

void TStockGoodsLines::productTaken(int row, const QString& productID)
{
    // Leaving the cell with the same goods ends here, so the line is not treated as newly picked.
    if (productID == ProductID(row))
        return;
    {
        TQuiet quiet(m_quiet);
        SetProduct(row, productID);
    }
    // The inner scope has ended, so the flag is back to the caller's state: the signal goes out
    // for a user's pick and is held back during a list reload.
    if (!m_quiet)
        emit ProductPicked(row);
}

void TStockGoodsLines::unitTaken(int row, const QString& unitName)
{
    // As with the product, an unchanged unit raises no signal, and the new text is in the cell
    // before listeners read it.
    if (unitName == UnitName(row))
        return;
    {
        TQuiet quiet(m_quiet);
        cellItem(m_grid, row, m_columns.Unit)->setText(unitName);
    }
    if (!m_quiet)
        emit UnitChanged(row);
}

TStockGoodsLines::TLineFigures TStockGoodsLines::WriteLine(int row, TqmDataSet& line,
                                                           int priceColumn, int quantityColumn,
                                                           int amountColumn) const
{
    const QString product = ProductID(row);
    const auto cell = [&](int column) { return TfmStockDocForm::CellText(m_grid, row, column); };
    // Quantity and amount are parsed once, and the same values are both written and returned, so a
    // caller's totals agree with the rows.
    const TLineFigures figures{StockParts::QuantityOf(cell(quantityColumn)),
                               StockParts::MoneyOf(cell(amountColumn))};
    line.SetValue(QStringLiteral("ProductID"), product);
    // The grid holds only the unit's name, so its ID is looked up within the line's product.
    line.SetValue(QStringLiteral("UnitID"),
                  TProductService::GetUnitIDByName(product, UnitName(row)));
    line.SetValue(QStringLiteral("Price"),
                  QVariant::fromValue(StockParts::MoneyOf(cell(priceColumn))));
    line.SetValue(QStringLiteral("Quantity"), figures.Quantity);
    line.SetValue(QStringLiteral("Amount"), QVariant::fromValue(figures.Amount));
    return figures;
}
