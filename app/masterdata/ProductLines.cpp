/*
 * Runs the editing rules of the unit, side dish and recipe grids on top of QStandardItemModel. A
 * cell edit raises the model's itemChanged signal; the handler corrects the cells that depend on
 * it, while a busy flag keeps it from answering its own writes. Loading and adding rows write
 * under the same flag. The two product line grids share a base that settles the chosen product and
 * then hands the edit to CellChanged of the concrete grid. Validate reads the finished rows before
 * a save and reports hints without changing anything.
 */
#include "ProductLines.h"
#include "qmFigureText.h"

#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmPinyin.h"
#include "qmProductService.h"
#include "qmStockService.h"

#include <QSet>
#include <QStandardItemModel>
#include <QWidget>
#include <cmath>

namespace {

// Passing false clears only the edit flag, so the cell can still be selected. The item has no
// owner until it is put into a model.
QStandardItem* textItem(const QString& text, bool editable = true)
{
    auto* item = new QStandardItem(text);
    if (!editable)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// The user changes the tick through the checkable flag; the edit flag is cleared so that no text
// editor opens on the cell. A tick reaches the model's itemChanged just as a text edit does.
QStandardItem* checkItem(bool checked)
{
    auto* item = new QStandardItem;
    item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

// A missing item reads as unticked, so a position outside the model gives false instead of a null
// access.
bool isChecked(const QStandardItemModel* model, int row, int column)
{
    const QStandardItem* item = model->item(row, column);
    return item && item->checkState() == Qt::Checked;
}

// Quiets a model's own reactions while code fills it.
class TUpdating {
public:
    // Raises the flag for a scope and later puts back the value it found, not plain false. That
    // lets guards nest: when itemChanged holds one and setText opens another, the inner one ends
    // with the flag still true and the outer one brings it back to false.
    explicit TUpdating(bool& flag)
        : m_flag(flag)
        , m_was(flag)
    {
        m_flag = true;
    }
    ~TUpdating() { m_flag = m_was; }
    // A copy would write the old value back a second time, at the end of some other scope.
    TUpdating(const TUpdating&) = delete;
    TUpdating& operator=(const TUpdating&) = delete;

private:
    bool& m_flag;
    bool m_was;
};

} // namespace

// RoundTo takes a power of ten, so two decimals are asked for as -2. The 'f' format then pads the
// text: 12.5 becomes "12.50".
QString ProductMoneyText(const TqmCurrency& value, int decimals)
{
    return QString::number(value.RoundTo(-decimals).ToDouble(), 'f', decimals);
}

// The number of decimals is fixed by the caller: 3 is "3.00" in a side dish line and "3.0000" in a
// recipe line.
QString ProductQtyText(double value, int decimals)
{
    return QString::number(RoundToEx(value, -decimals), 'f', decimals);
}

TqmCurrency ProductMoneyOf(const QString& text)
{
    // Kept to the cent the cells and boxes show.
    try {
        // Both ways of failing end at 0: a result without a value through value_or, a thrown
        // TqmException through the catch below. Where a price is required, Validate refuses that 0
        // later.
        return TqmCurrency::Parse(text).value_or(TqmCurrency()).RoundTo(-2);
    } catch (const TqmException&) {
        return TqmCurrency();
    }
}

// Text that yields no quantity counts as 0, which the side dish check then refuses.
double ProductQtyOf(const QString& text)
{
    return TqmFigureText::Quantity(text).value_or(0.0);
}

// The fixed codes need the whole name to match; a longer name that merely contains one of these
// goes to GetPinyin2.
QString ProductShortCodeOfName(const QString& name)
{
    if (name == u"餐位费" || name == u"餐具费" || name == u"茶位费")
        return QStringLiteral("_CWF");
    if (name == u"固定包房费" || name == u"包房费")
        return QStringLiteral("_GDBFF");
    return GetPinyin2(name);
}

// ---------------------------------------------------------------------------
// Units

TProductUnitLines::TProductUnitLines(QObject* parent)
    : QObject(parent)
    , m_model(new QStandardItemModel(0, colCount, this))
{
    // The labels follow the order of the Column enum, so a column added to one needs its place in
    // the other.
    m_model->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("单位"),
                                        QStringLiteral("换算比例"), QStringLiteral("是最小单位"),
                                        QStringLiteral("是常用单位"), QStringLiteral("进货价"),
                                        QStringLiteral("零售价"), QStringLiteral("UnitID")});
    connect(m_model, &QStandardItemModel::itemChanged, this, &TProductUnitLines::itemChanged);
}

int TProductUnitLines::RowCount() const
{
    return m_model->rowCount();
}

// Builds the items in Column order, since their position alone decides the column. The number cell
// starts empty and is filled by renumber(), which the callers run afterwards. The number and the
// UnitID are closed to the user.
void TProductUnitLines::appendRow(const TLine& line)
{
    auto* factor = new QStandardItem;
    // Kept as an int in the edit role, and Lines() reads it back from that role without parsing a
    // text.
    factor->setData(line.Factor, Qt::EditRole);
    m_model->appendRow(
        {textItem(QString(), false), textItem(line.Name), factor, checkItem(line.IsMin),
         checkItem(line.IsDefault), textItem(ProductMoneyText(line.PurchasePrice)),
         textItem(ProductMoneyText(line.RetailPrice)), textItem(line.UnitID, false)});
}

// The count is tested before the append: the first row sees 0 and gets both marks, a second sees 1
// and gets neither. Once the grid has been emptied, the next row is a first row again.
int TProductUnitLines::AddRow()
{
    TUpdating quiet(m_updating);
    TLine line;
    // The first unit of a product is its smallest and its usual one.
    line.IsMin = line.IsDefault = m_model->rowCount() == 0;
    appendRow(line);
    renumber();
    return m_model->rowCount() - 1;
}

// An index outside the rows, such as -1, does nothing. Removing the row that carries a mark does
// not pass the mark on; Validate then asks for a new one.
void TProductUnitLines::RemoveRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    TUpdating quiet(m_updating);
    m_model->removeRow(row);
    renumber();
}

void TProductUnitLines::Clear()
{
    TUpdating quiet(m_updating);
    m_model->removeRows(0, m_model->rowCount());
}

// Writes the numbers anew for the whole grid, as a removal shifts the rows below. It opens no
// guard of its own, so callers must hold one, or each setText would come back through itemChanged.
void TProductUnitLines::renumber()
{
    for (int r = 0; r < m_model->rowCount(); ++r)
        m_model->item(r, colNo)->setText(QString::number(r + 1));
}

void TProductUnitLines::SetSingleRow(const QString& name, const TqmCurrency& purchasePrice,
                                     const TqmCurrency& retailPrice, const QString& unitID)
{
    Clear();
    // The guard inside Clear() has ended by now, so the append and the numbering need another. The
    // factor of 1 goes with the smallest-unit mark, as Validate demands.
    TUpdating quiet(m_updating);
    appendRow({unitID, name, 1, true, true, purchasePrice, retailPrice});
    renumber();
}

// Replaces the rows by those of the dataset, in its order. The marks are taken as stored; a
// missing one comes to light in Validate.
void TProductUnitLines::Load(TqmDataSet& units)
{
    Clear();
    TUpdating quiet(m_updating);
    for (units.First(); !units.Eof(); units.Next())
        appendRow({units.AsString(QStringLiteral("UnitID")), units.AsString(QStringLiteral("Name")),
                   units.AsInteger(QStringLiteral("Factor")),
                   units.AsBoolean(QStringLiteral("IsMin")),
                   units.AsBoolean(QStringLiteral("IsDefault")),
                   units.AsCurrency(QStringLiteral("PurchasePrice")),
                   units.AsCurrency(QStringLiteral("RetailPrice"))});
    renumber();
}

// Reads the cells rather than any stored copy, so the result is what the user sees, with names
// trimmed and prices rounded to the cent. A row made by AddRow has an empty UnitID.
QList<TProductUnitLines::TLine> TProductUnitLines::Lines() const
{
    QList<TLine> lines;
    for (int r = 0; r < m_model->rowCount(); ++r)
        lines.append({m_model->item(r, colUnitID)->text(),
                      m_model->item(r, colName)->text().trimmed(),
                      m_model->item(r, colFactor)->data(Qt::EditRole).toInt(),
                      isChecked(m_model, r, colIsMin), isChecked(m_model, r, colIsDefault),
                      ProductMoneyOf(m_model->item(r, colPurchasePrice)->text()),
                      ProductMoneyOf(m_model->item(r, colRetailPrice)->text())});
    return lines;
}

// Answers an edit by the user. The guard is held to the end, so the corrections below do not start
// the slot again.
void TProductUnitLines::itemChanged(QStandardItem* item)
{
    if (m_updating)
        return;
    TUpdating quiet(m_updating);
    const int row = item->row();
    const int column = item->column();
    // With the mark on row 0, a tick on row 2 leaves rows 0 and 1 clear, row 2 ticked and its
    // factor at 1. Unticking the marked row ticks it again, because the loop goes by the row and
    // not by the new state. The factors of the other rows stay as they were.
    if (column == colIsMin) {
        // A radio button: the smallest unit counts one, and only another row
        // takes the mark away.
        for (int r = 0; r < m_model->rowCount(); ++r)
            m_model->item(r, colIsMin)->setCheckState(r == row ? Qt::Checked : Qt::Unchecked);
        m_model->item(row, colFactor)->setData(1, Qt::EditRole);
    } else if (column == colIsDefault) {
        for (int r = 0; r < m_model->rowCount(); ++r)
            m_model->item(r, colIsDefault)->setCheckState(r == row ? Qt::Checked : Qt::Unchecked);
        // Sent while the guard is still up, so a directly connected receiver that writes to this
        // model does not set off another round.
        emit DefaultUnitChosen(m_model->item(row, colName)->text(),
                               ProductMoneyOf(m_model->item(row, colRetailPrice)->text()));
    } else if (column == colPurchasePrice || column == colRetailPrice) {
        // Brings the typed text into the cell's form: "5" becomes "5.00", and text that is no
        // amount becomes "0.00".
        item->setText(ProductMoneyText(ProductMoneyOf(item->text())));
    }
}

// Gathers the problems of all rows instead of stopping at the first. The hints for the whole grid
// come after the loop, so an empty grid yields just those two.
QList<TProductLineHint> TProductUnitLines::Validate(bool isDish) const
{
    QList<TProductLineHint> hints;
    const QList<TLine> lines = Lines();
    QSet<QString> seen;
    bool hasMin = false;
    bool hasDefault = false;
    for (int r = 0; r < lines.size(); ++r) {
        const TLine& line = lines.at(r);
        // Names compare as the book compares them, regardless of case.
        const QString key = line.Name.toUpper();
        // The key is looked up before it is inserted, so the first row with a name passes and
        // later ones are marked: "kg" followed by "KG" marks the second. A further blank name
        // counts as a repeat as well.
        if (seen.contains(key))
            hints.append({r, colName, QStringLiteral("记录单位名称重复!")});
        else if (line.Name.isEmpty())
            hints.append({r, colName, QStringLiteral("请录入单位名称!")});
        seen.insert(key);
        if (line.IsMin && line.Factor != 1)
            hints.append({r, colFactor, QStringLiteral("最小计量单位的换算值必须为1!")});
        // The smallest unit is left to the test above, so a factor of 0 there gives one hint and
        // not two.
        if (line.Factor < 1 && !line.IsMin)
            hints.append({r, colFactor, QStringLiteral("换算比例必须大于0!")});
        if (isDish && line.RetailPrice <= TqmCurrency())
            hints.append({r, colRetailPrice, QStringLiteral("请输入大于零金额的零售价格!")});
        hasMin |= line.IsMin;
        hasDefault |= line.IsDefault;
    }
    if (!hasMin)
        hints.append({-1, -1, QStringLiteral("请指定一个计量单位为\"最小单位\"!")});
    if (!hasDefault)
        hints.append({-1, -1, QStringLiteral("请指定一个计量单位为\"常用单位\"!")});
    return hints;
}

// ---------------------------------------------------------------------------
// Lines that name a product

TProductItemLines::TProductItemLines(const TColumns& columns, QObject* parent)
    : QObject(parent)
    , m_model(new QStandardItemModel(0, columns.Count, this))
    , m_productColumn(columns.Product)
    , m_unitColumn(columns.Unit)
    , m_quantityColumn(columns.Quantity)
    , m_categoryColumn(columns.Category)
    , m_isMultiColumn(columns.IsMultiUnit)
    , m_lineIDColumn(columns.LineID)
    , m_lineIDField(columns.LineIDField)
{
    connect(m_model, &QStandardItemModel::itemChanged, this, &TProductItemLines::itemChanged);
}

// Puts an item into each column, because ProductOf, setText and loadLine use the model's items
// without a null test. Cells other than the three the user fills are read-only unless a derived
// grid opens them.
QList<QStandardItem*> TProductItemLines::NewLineItems() const
{
    QList<QStandardItem*> items;
    for (int c = 0; c < m_model->columnCount(); ++c)
        items.append(textItem(QString(),
                              c == m_productColumn || c == m_unitColumn || c == m_quantityColumn));
    return items;
}

int TProductItemLines::RowCount() const
{
    return m_model->rowCount();
}

// NewLineItems is virtual, so a derived grid's own cells come with the line.
int TProductItemLines::AddLine()
{
    TUpdating quiet(m_updating);
    m_model->appendRow(NewLineItems());
    return m_model->rowCount() - 1;
}

void TProductItemLines::RemoveLine(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    TUpdating quiet(m_updating);
    m_model->removeRow(row);
}

void TProductItemLines::Clear()
{
    TUpdating quiet(m_updating);
    m_model->removeRows(0, m_model->rowCount());
}

// Reads the key stored beside the cell's text; typed text alone names no product. The row must
// exist.
QString TProductItemLines::ProductOf(int row) const
{
    return m_model->item(row, m_productColumn)->data(ProductKeyRole).toString();
}

QString TProductItemLines::UnitNameOf(int row) const
{
    return text(row, m_unitColumn).trimmed();
}

// The blank cell of a new line reads as a product with a single unit.
bool TProductItemLines::IsMultiUnit(int row) const
{
    return text(row, m_isMultiColumn) == u"1";
}

double TProductItemLines::QuantityOf(int row) const
{
    return ProductQtyOf(text(row, m_quantityColumn));
}

QString TProductItemLines::LineIDOf(int row) const
{
    return text(row, m_lineIDColumn);
}

// Writes a cell without waking itemChanged. During an edit this guard sits inside the one already
// held.
void TProductItemLines::setText(int row, int column, const QString& value)
{
    TUpdating quiet(m_updating);
    m_model->item(row, column)->setText(value);
}

QString TProductItemLines::text(int row, int column) const
{
    const QStandardItem* item = m_model->item(row, column);
    return item ? item->text() : QString();
}

int TProductItemLines::loadLine(const TqmDataSet& lines, const QString& productField,
                                int quantityDecimals)
{
    const int row = AddLine();
    // AddLine's guard ended when it returned, so the writes below need their own.
    TUpdating quiet(m_updating);
    const QString productID = lines.AsString(productField);
    QStandardItem* product = m_model->item(row, m_productColumn);
    product->setText(TProductService::GetProductNameByID(productID, true));
    product->setData(productID, ProductKeyRole);
    m_model->item(row, m_unitColumn)->setText(lines.AsString(QStringLiteral("UnitName")));
    m_model->item(row, m_quantityColumn)
        ->setText(ProductQtyText(lines.AsFloat(QStringLiteral("Quantity")), quantityDecimals));
    m_model->item(row, m_categoryColumn)->setText(lines.AsString(QStringLiteral("CategoryName")));
    m_model->item(row, m_isMultiColumn)
        ->setText(lines.AsBoolean(QStringLiteral("IsMultilUnit")) ? QStringLiteral("1")
                                                                  : QStringLiteral("0"));
    m_model->item(row, m_lineIDColumn)->setText(lines.AsString(m_lineIDField));
    return row;
}

// A null result tells the caller to leave the line alone; no cell has been touched by then.
// Otherwise the dataset is handed back, so the caller can take more from it, such as the retail
// price, without a second query.
TqmDataSetPtr TProductItemLines::fillFromProduct(int row, int quantityDecimals)
{
    const QString productID = ProductOf(row);
    if (productID.isEmpty())
        return nullptr;
    TqmDataSetPtr product = TProductService::GetProductViewByID(productID);
    if (!product || product->IsEmpty())
        return nullptr;
    setText(row, m_isMultiColumn,
            product->AsBoolean(QStringLiteral("IsMultilUnit")) ? QStringLiteral("1")
                                                               : QStringLiteral("0"));
    setText(row, m_unitColumn, product->AsString(QStringLiteral("UnitName")));
    setText(row, m_quantityColumn, ProductQtyText(1, quantityDecimals));
    setText(row, m_categoryColumn, product->AsString(QStringLiteral("CategoryName")));
    return product;
}

// A blank name is caught before any lookup. A name left over from a former product is looked up
// among the units of the line's present product.
void TProductItemLines::AddUnitHints(QList<TProductLineHint>& hints, int row) const
{
    const QString unit = UnitNameOf(row);
    if (unit.isEmpty() || TProductService::GetUnitIDByName(ProductOf(row), unit).isEmpty())
        hints.append({row, m_unitColumn, QStringLiteral("请选择计量单位!")});
}

void TProductItemLines::itemChanged(QStandardItem* item)
{
    if (m_updating)
        return;
    // Taken outside the guarded work, so the flag is put back after an error too.
    TUpdating quiet(m_updating);
    const int row = item->row();
    const int column = item->column();
    // A book error while a cell is edited is told; the line keeps its
    // other values.
    TqmGuarded(qobject_cast<QWidget*>(parent()), [&] {
        if (column == m_productColumn) {
            // The editor hands in the chosen key; the cell shows the product.
            const QString productID = item->data(ProductKeyRole).toString();
            item->setText(productID.isEmpty()
                              ? QString()
                              : TProductService::GetProductNameByID(productID, true));
        }
        // Comes last, when the product cell is settled, because the derived grids calculate from
        // the cells.
        CellChanged(row, column);
    });
}

// ---------------------------------------------------------------------------
// Side dishes

TProductPackageLines::TProductPackageLines(QObject* parent)
    : TProductItemLines({colCount, colProduct, colUnit, colQuantity, colCategory, colIsMultilUnit,
                         colAssembleID, QStringLiteral("AssembleID")},
                        parent)
{
    m_model->setHorizontalHeaderLabels(
        {QStringLiteral("菜品"), QStringLiteral("备选配菜"), QStringLiteral("计量单位"),
         QStringLiteral("售价"), QStringLiteral("数量"), QStringLiteral("销售金额"),
         QStringLiteral("子货品类别"), QStringLiteral("IsMultilUnit"),
         QStringLiteral("AssembleID")});
}

// The base's items belong to no model yet, so the one being replaced must be deleted or it would
// leak. The price joins the cells the user can edit; the amount stays computed.
QList<QStandardItem*> TProductPackageLines::NewLineItems() const
{
    QList<QStandardItem*> items = TProductItemLines::NewLineItems();
    delete items[colOptional];
    items[colOptional] = checkItem(false);
    items[colPrice]->setFlags(items[colPrice]->flags() | Qt::ItemIsEditable);
    return items;
}

bool TProductPackageLines::IsOptional(int row) const
{
    return isChecked(m_model, row, colOptional);
}

TqmCurrency TProductPackageLines::PriceOf(int row) const
{
    return ProductMoneyOf(text(row, colPrice));
}

TqmCurrency TProductPackageLines::AmountOf(int row) const
{
    return ProductMoneyOf(text(row, colAmount));
}

// The stored amount is shown as it is. It is worked out again only when the product, unit, price
// or quantity is edited.
void TProductPackageLines::Load(TqmDataSet& lines)
{
    Clear();
    for (lines.First(); !lines.Eof(); lines.Next()) {
        const int row = loadLine(lines, QStringLiteral("AssembleProductID"), 2);
        TUpdating quiet(m_updating);
        // The tick is the opposite of the stored field: IsNeeded true leaves the box clear.
        m_model->item(row, colOptional)
            ->setCheckState(lines.AsBoolean(QStringLiteral("IsNeeded")) ? Qt::Unchecked
                                                                        : Qt::Checked);
        m_model->item(row, colPrice)
            ->setText(ProductMoneyText(lines.AsCurrency(QStringLiteral("Price"))));
        m_model->item(row, colAmount)
            ->setText(ProductMoneyText(lines.AsCurrency(QStringLiteral("Amount"))));
    }
}

// Runs under the guard of itemChanged. A typed price is first brought to two decimals, so the
// amount follows from what the cell shows.
void TProductPackageLines::CellChanged(int row, int column)
{
    switch (column) {
    case colProduct:
        chooseProduct(row);
        break;
    case colUnit:
        chooseUnit(row);
        break;
    case colPrice:
        setText(row, colPrice, ProductMoneyText(PriceOf(row)));
        computeAmount(row);
        break;
    case colQuantity:
        computeAmount(row);
        break;
    default:
        break;
    }
}

void TProductPackageLines::chooseProduct(int row)
{
    // Must come first: it sets the quantity to 1, and the amount follows from that. A dish priced
    // 18.00 starts with an amount of 18.00.
    TqmDataSetPtr product = fillFromProduct(row, 2);
    if (!product)
        return;
    // A side dish chosen anew comes with the meal.
    m_model->item(row, colOptional)->setCheckState(Qt::Unchecked);
    setText(row, colPrice, ProductMoneyText(product->AsCurrency(QStringLiteral("RetailPrice"))));
    computeAmount(row);
}

// The price belongs to the unit, so another unit replaces it, even a price typed by hand. The
// quantity stays.
void TProductPackageLines::chooseUnit(int row)
{
    const QString productID = ProductOf(row);
    const QString unitID = TProductService::GetUnitIDByName(productID, UnitNameOf(row));
    setText(row, colPrice,
            ProductMoneyText(TProductService::GetProductRetailPrice(productID, unitID)));
    computeAmount(row);
}

// A price of 12.50 and a quantity of 3 give "37.50". Both are read from the cells, so they must be
// written before this runs.
void TProductPackageLines::computeAmount(int row)
{
    setText(row, colAmount, ProductMoneyText(PriceOf(row).RoundTo(-2) * QuantityOf(row)));
}

// A line without a product gets the name hint and skips the repeat and unit tests, but its price
// and quantity are still checked. Repeats are found by ID; the first line of a dish passes and
// later ones are marked.
QList<TProductLineHint> TProductPackageLines::Validate() const
{
    QList<TProductLineHint> hints;
    QSet<QString> seen;
    for (int r = 0; r < RowCount(); ++r) {
        const QString productID = ProductOf(r);
        if (productID.isEmpty()) {
            hints.append({r, colProduct, QStringLiteral("请录入菜品名称!")});
        } else {
            if (seen.contains(productID))
                hints.append({r, colProduct, QStringLiteral("录入菜品重复!")});
            seen.insert(productID);
            AddUnitHints(hints, r);
        }
        if (PriceOf(r) <= TqmCurrency())
            hints.append({r, colPrice, QStringLiteral("价格必须大于0!")});
        // Compared as money, as the line's amount is.
        if (TqmCurrency::FromDouble(QuantityOf(r)) <= TqmCurrency())
            hints.append({r, colQuantity, QStringLiteral("数量必须大于0!")});
    }
    return hints;
}

// ---------------------------------------------------------------------------
// Recipe lines

TProductRecipeLines::TProductRecipeLines(QObject* parent)
    : TProductItemLines({colCount, colProduct, colUnit, colQuantity, colCategory, colIsMultilUnit,
                         colBOMID, QStringLiteral("BOMID")},
                        parent)
{
    m_model->setHorizontalHeaderLabels({QStringLiteral("原料"), QStringLiteral("原料分类"),
                                        QStringLiteral("单位"), QStringLiteral("数量"),
                                        QStringLiteral("成本价"), QStringLiteral("成本额"),
                                        QStringLiteral("IsMultilUnit"), QStringLiteral("BOMID")});
}

void TProductRecipeLines::Load(TqmDataSet& lines)
{
    Clear();
    for (lines.First(); !lines.Eof(); lines.Next()) {
        // The line is filled first, because computeCost reads product, unit and quantity from its
        // cells. The stock price comes with the dataset, so no stock query is made per line.
        const int row = loadLine(lines, QStringLiteral("BOMProductID"), 4);
        computeCost(row, lines.AsFloat(QStringLiteral("CostPrice")));
    }
}

void TProductRecipeLines::CellChanged(int row, int column)
{
    switch (column) {
    case colProduct:
        chooseProduct(row);
        break;
    case colUnit:
    case colQuantity:
        computeCost(row, stockPriceOf(row));
        break;
    default:
        break;
    }
}

// Asked anew at each edit that needs it; the row keeps no stock price of its own.
double TProductRecipeLines::stockPriceOf(int row) const
{
    return TStockService::GetInventoryItemPriceByID(ProductOf(row));
}

void TProductRecipeLines::chooseProduct(int row)
{
    if (fillFromProduct(row, 4))
        computeCost(row, stockPriceOf(row));
}

void TProductRecipeLines::computeCost(int row, double stockPrice)
{
    const int factor = TProductService::GetUnitFactor(
        TProductService::GetUnitIDByName(ProductOf(row), UnitNameOf(row)));
    const TqmCurrency costPrice = TqmCurrency::FromDouble(stockPrice) * double(factor);
    setText(row, colCostPrice, ProductMoneyText(costPrice, 4));
    setText(row, colCostAmount, ProductMoneyText(costPrice * QuantityOf(row), 4));
}

QList<TProductLineHint> TProductRecipeLines::Validate() const
{
    // A line without a material is left out of the save; one with a
    // material needs its unit.
    QList<TProductLineHint> hints;
    for (int r = 0; r < RowCount(); ++r)
        if (!ProductOf(r).isEmpty())
            AddUnitHints(hints, r);
    return hints;
}
