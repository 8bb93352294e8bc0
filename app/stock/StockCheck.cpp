/*
 * Counts the stock of one room and keeps book quantity, count and difference in step on the grid
 * lines. roomBalance reads the ledger balance, bookOf converts it to the line's unit, and the
 * first line of a product carries it while further lines of the same product carry zero. setBook
 * keeps the difference and moves the count; showBook keeps the count and moves the difference.
 * m_booked remembers by row which product was booked, so that a line changing its goods can hand
 * the old book on. LinesStillHold compares the shown books with the ledger again and refuses when
 * one has moved.
 */
#include "StockCheck.h"

#include "EntryListForm.h"
#include "StockGoodsLines.h"
#include "StockLookups.h"
#include "StockWindowParts.h"
#include "qmCurrency.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmFunc.h"
#include "qmGuarded.h"
#include "qmLookupComboBox.h"
#include "qmLookupTreeView.h"
#include "qmProductService.h"
#include "qmStockDocService.h"
#include "qmStockService.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <cmath>

namespace {

// A quantity as the book keeps it, to four decimals: 137 bottles are
// 5.7083 cases, and what a line counts of whole bottles stays whole.
QString qtyText(double quantity)
{
    // Twelve significant digits in 'g' format drop trailing zeros, so 5.5000 shows as 5.5. The
    // smallest step, 0.0001, still prints without an exponent.
    return QString::number(RoundToEx(quantity, -4), 'g', 12);
}

// The room's balance (in the smallest unit) in a line's unit.
double bookOf(double balance, int factor)
{
    // The max guards the division against a factor of zero. A balance of 120 at factor 24 gives 5;
    // 137 gives 5.7083.
    return RoundToEx(balance / std::max(1, factor), -4);
}

} // namespace

TfmStockCheck::TfmStockCheck(QWidget* parent)
    : TfmStockGoodsDocForm(
          parent, QStringLiteral("CHECK"), QStringLiteral("_STOCK_CHECK"),
          {QStringLiteral("仓库盘点"), QStringLiteral("仓库盘点单"),
           QStringLiteral("仓库盘点历史清单"), QStringLiteral("仓库盘点单"),
           QStringLiteral("盘点历史清单"), QStringLiteral("盘点日期:")},
          {QStringLiteral("StockCheck"), QStringLiteral("CheckID"), QStringLiteral("CheckLineID"),
           QStringLiteral("StockCheckList.xml"), QStringLiteral("wmStockCheck"),
           QStringLiteral("盘点单"), &TStockCheckService::GetStockCheckViewByID,
           &TStockCheckService::GetStockCheckLinesViewByID, &TStockCheckService::GetStockCheckByID,
           &TStockCheckService::GetStockCheckLinesByID, &TStockCheckService::SaveStockCheck,
           &TStockCheckService::Checked},
          QStringLiteral("部门:"), QStringLiteral("经办人"),
          QStringLiteral("添加一行盘点货品项(&A)"))
{
    setObjectName(QStringLiteral("fmStockCheck"));
    UseCostDocToolbar(QStringLiteral("上一张"), QStringLiteral("下一张"),
                      QStringLiteral("  关闭  "));
    SetLogDateCaption(QStringLiteral(" 盘点日期:"));
    qmLookupStock = MakeRoomLookup("qmLookupStock", QStringLiteral("仓库"));
    // Book, count and difference side by side: "账面数量", "实盘数量", "盈亏数量".
    cxGrid->horizontalHeaderItem(cQuantity)->setText(QStringLiteral("实盘数量"));
    // The look-up's quantity is the room's book quantity too.
    Goods()->SetQuantityCaption(QStringLiteral("账面数量"));
    for (int c : {cBook, cDiff})
        cxGrid->setColumnHidden(c, false);
    // moveSection changes the visual order alone. The logical column numbers stay, so cell access
    // through cBook, cQuantity and cDiff is not affected. The second move asks for the position of
    // cQuantity again because the first move can shift it.
    QHeaderView* header = cxGrid->horizontalHeader();
    header->moveSection(header->visualIndex(cBook), header->visualIndex(cQuantity));
    header->moveSection(header->visualIndex(cDiff), header->visualIndex(cQuantity) + 1);
    // The signal also comes when code sets the room. While m_filling is set the lines are left
    // alone, since whoever set it is still filling the window.
    connect(qmLookupStock, &TqmLookupEdit::EditValueChanged, this, [this] {
        if (!m_filling)
            TqmGuarded(this, [this] { RecountLines(); });
    });
    // After the base's new number of the day.
    connect(cxDate, &QDateTimeEdit::dateChanged, this, [this] {
        // Qt runs slots in the order they were connected, and the base constructor connected
        // first. cxTextCode therefore already holds the new day's number when roomBalance passes
        // it to the ledger query. With the change monitor off, the date comes from code and the
        // stored books stay.
        if (FDataChangeMonitor->EnableMonitor() && !m_filling)
            TqmGuarded(this, [this] { RecountLines(); });
    });
}

QString TfmStockCheck::GetEntityFormClass() const
{
    return TfmEntryListForm::registeredClass<TfmStockCheck>();
}

void TfmStockCheck::AddRooms(QGridLayout* grid)
{
    AddField(grid, 0, 2, QStringLiteral("仓库"), qmLookupStock);
}

// A count has at most one room, so the list holds either nothing or one id. Callers test isEmpty
// before they take first().
QStringList TfmStockCheck::ChosenRooms() const
{
    const QString stock = VarToString(qmLookupStock->EditValue());
    return stock.isEmpty() ? QStringList() : QStringList{stock};
}

void TfmStockCheck::ClearRooms()
{
    qmLookupStock->SetEditValue(QVariant());
}

void TfmStockCheck::LoadRooms(const TqmDataSet& view)
{
    LoadRoomList(qmLookupStock, m_stocks, view.AsString(QStringLiteral("StockID")));
}

void TfmStockCheck::ReloadRooms()
{
    LoadRoomList(qmLookupStock, m_stocks, VarToString(qmLookupStock->EditValue()));
}

bool TfmStockCheck::ValidateRooms()
{
    if (!ChosenRooms().isEmpty())
        return true;
    qmValidate->AddHint(qmLookupStock, QStringLiteral("请填写仓库!"));
    return false;
}

void TfmStockCheck::WriteRooms(TqmDataSet& head) const
{
    head.SetValue(QStringLiteral("StockID"), VarToString(qmLookupStock->EditValue()));
}

QString TfmStockCheck::LogTail() const
{
    return QStringLiteral(" 仓库:") + qmLookupStock->LineEdit()->text();
}

// The ledger is asked for the last balance at this document's place: its number, its date at
// midnight, its entry type and id, and whether saving would count the goods anew. A missing room,
// a missing product or an empty answer gives zero for both balance and price, so callers need no
// special case.
QPair<double, double> TfmStockCheck::roomBalance(const QString& product) const
{
    const QStringList rooms = ChosenRooms();
    if (rooms.isEmpty() || product.isEmpty())
        return {0, 0};
    TqmDataSetPtr last = TStockService::GetLastBalStockItem(
        rooms.first(), product, cxTextCode->text(), QDateTime(cxDate->date(), QTime(0, 0)),
        FEntryType, FEntityID, recountedNow(product));
    if (last->IsEmpty())
        return {0, 0};
    last->First();
    return {last->AsFloat(QStringLiteral("BalStockQty")),
            last->AsFloat(QStringLiteral("BalPrice"))};
}

// Gathers the lines as they stand on the grid, in the form the service takes, and lets the service
// decide which goods a save would recount. The answer depends on the typed quantities, so the same
// product can get another balance after an edit. Lines without a product are left out.
bool TfmStockCheck::recountedNow(const QString& product) const
{
    // A count not saved yet has no place of its own to keep.
    if (FEntityID.isEmpty())
        return false;
    QList<TStockCheckService::TCountedLine> lines;
    for (int row = 0; row < cxGrid->rowCount(); ++row) {
        const QString goods = Goods()->ProductID(row);
        if (goods.isEmpty())
            continue;
        lines.append({CellText(cxGrid, row, cLineID), goods,
                      TProductService::GetUnitIDByName(goods, Goods()->UnitName(row)),
                      StockParts::QuantityOf(CellText(cxGrid, row, cQuantity))});
    }
    return TStockCheckService::RecountedGoods(FEntityID, lines).contains(product);
}

// Count = book + the line's difference; the amount is the count's.
void TfmStockCheck::setBook(int row, double book)
{
    // With a book of 10 and a difference of -2 the count becomes 8; when the book moves to 12 the
    // count becomes 10. The difference cell is read here and not rewritten.
    const double counted = book + StockParts::QuantityOf(CellText(cxGrid, row, cDiff));
    SetCellText(cxGrid, row, cBook, qtyText(book));
    SetCellText(cxGrid, row, cQuantity, qtyText(counted));
    SetCellText(cxGrid, row, cAmount, LineAmount(row, counted).Format(QString()));
}

// Counterpart of setBook. A count of 8 against a book of 12 gives a difference of -4. The amount
// follows the count, which does not change here, so it is not recomputed.
void TfmStockCheck::showBook(int row, double book)
{
    const double counted = StockParts::QuantityOf(CellText(cxGrid, row, cQuantity));
    SetCellText(cxGrid, row, cBook, qtyText(book));
    SetCellText(cxGrid, row, cDiff, qtyText(counted - book));
}

int TfmStockCheck::firstLineOf(const QString& product) const
{
    for (int row = 0; row < cxGrid->rowCount(); ++row)
        if (Goods()->ProductID(row) == product)
            return row;
    return -1;
}

// Reads the balance once and puts it on the first line, in that line's unit. With 120 in the room,
// a first line in cases of 24 gets a book of 5 and a later line in bottles gets 0, so the balance
// is not counted twice. Goods no longer on the grid need nothing.
void TfmStockCheck::rebook(const QString& product)
{
    const int first = firstLineOf(product);
    if (first < 0)
        return;
    const double balance = roomBalance(product).first;
    for (int row = first; row < cxGrid->rowCount(); ++row) {
        if (Goods()->ProductID(row) != product)
            continue;
        showBook(row, row == first ? bookOf(balance, unitFactor(row)) : 0.0);
        // m_booked can be shorter than the grid after lines were added, so it is padded before the
        // row is written.
        while (m_booked.size() <= row)
            m_booked.append(QString());
        m_booked[row] = product;
    }
}

// Books a line once its goods and unit factor are known. Without a room there is no balance to
// show; RecountLines fills the books when a room is chosen. Goods already on an earlier line get a
// book of zero here, and the user is told which line holds the book.
void TfmStockCheck::LinePriced(int row, int factor)
{
    if (ChosenRooms().isEmpty())
        return;
    const QString product = Goods()->ProductID(row);
    const int first = firstLineOf(product);
    if (first != row) {
        setBook(row, 0);
        TqmWindows::GetWindows().ShowMessage(
            QStringLiteral("货品 [%1] 已在第%2行盘点：同一货品各行的实盘数量合计为它的实盘数量，"
                           "账面数量记在第%2行。")
                .arg(CellText(cxGrid, row, cProduct))
                .arg(first + 1),
            this);
    } else {
        setBook(row, bookOf(roomBalance(product).first, factor));
    }
    // The goods the line held before give their books to their next line.
    const QString before = m_booked.value(row);
    // rebook overwrites m_booked for this row, which is why the former product had to be read
    // beforehand. The call also takes the book off a later line of the same goods when this row
    // has become their first.
    rebook(product);
    if (!before.isEmpty() && before != product)
        rebook(before);
}

// Removing rows shifts the row numbers m_booked is indexed by, and may take away the line that
// carried the book of its goods. RecountLines rebuilds both.
void TfmStockCheck::LinesDeleted()
{
    RecountLines();
}

// The typed count is what the user knows, so the book stays and the difference follows: 130
// counted against a book of 137 gives -7.
void TfmStockCheck::QuantityEdited(int row)
{
    const double counted = StockParts::QuantityOf(CellText(cxGrid, row, cQuantity));
    SetCellText(cxGrid, row, cAmount, LineAmount(row, counted).Format(QString()));
    SetCellText(cxGrid, row, cDiff,
                qtyText(counted - StockParts::QuantityOf(CellText(cxGrid, row, cBook))));
}

// An empty result means the line needs no hint. A hint is given when the goods' lines together
// show no difference and the saved document does not already hold a count of them in this room.
QString TfmStockCheck::QuantityHint(int row) const
{
    // Goods the count agrees with change nothing: their lines are not kept.
    // Goods on several lines are judged on all of them, at their first.
    const QString product = Goods()->ProductID(row);
    if (!product.isEmpty() && firstLineOf(product) != row)
        return QString();
    // Lines may be in different units, so differences are summed in the smallest one. A line one
    // case of 24 short gives -24, a further line of 24 loose bottles gives +24, and together the
    // goods agree with the books.
    double difference = 0;
    int lines = 0;
    for (int other = row; other < cxGrid->rowCount(); ++other)
        if (other == row || (!product.isEmpty() && Goods()->ProductID(other) == product)) {
            difference +=
                StockParts::QuantityOf(CellText(cxGrid, other, cDiff)) * unitFactor(other);
            ++lines;
        }
    if (!TqmCurrency::FromDouble(difference).IsZero())
        return QString();
    // Goods the saved count holds in the room are counted again: what was
    // counted now agrees with the books, and replaces what was counted
    // before, which would otherwise stay in force.
    if (countedBefore(product))
        return QString();
    // Deleting one line of goods counted on several would leave the others'
    // figures as the count.
    if (lines > 1)
        return QStringLiteral("实际库存与账面库存一致，只需录入有差异的记录，可删除该货品的各行!");
    return QStringLiteral("实际库存与账面库存一致，只需录入有差异的记录，可删除本条!");
}

// Looks at the stored lines, not at the grid, which may have been edited since. Product and room
// must both match, because the room chosen now can differ from the one the count was saved with.
bool TfmStockCheck::countedBefore(const QString& product) const
{
    const QStringList rooms = ChosenRooms();
    if (FEntityID.isEmpty() || product.isEmpty() || rooms.isEmpty())
        return false;
    TqmDataSetPtr stored = TStockCheckService::GetStockCheckLinesByID(FEntityID);
    for (stored->First(); !stored->Eof(); stored->Next())
        if (stored->AsString(QStringLiteral("ProductID")) == product &&
            stored->AsString(QStringLiteral("StockID")) == rooms.first())
            return true;
    return false;
}

QString TfmStockCheck::TotalQuantities() const
{
    return ColumnSum(cQuantity) + QStringLiteral("  ") + ColumnSum(cBook) + QStringLiteral("  ") +
           ColumnSum(cDiff);
}

// The flag is up while cells are rewritten, so that these writes do not pass for the user's edits.
// m_booked is rebuilt from nothing, with an entry for empty rows too, which keeps its index equal
// to the grid row.
void TfmStockCheck::RecountLines()
{
    m_filling = true;
    m_booked.clear();
    QHash<QString, QPair<double, double>> balances;
    for (int row = 0; row < cxGrid->rowCount(); ++row) {
        const QString product = Goods()->ProductID(row);
        m_booked.append(product);
        if (product.isEmpty())
            continue;
        const int factor = unitFactor(row);
        // The map does two jobs: it saves a second ledger query for the same product, and a
        // product missing from it marks the line as the first of its goods.
        const bool first = !balances.contains(product);
        if (first)
            balances.insert(product, roomBalance(product));
        const auto [balance, balPrice] = balances.value(product);
        // The balance price is per smallest unit, so it is multiplied up to the line's unit: 0.5 a
        // bottle is 12 for a case of 24.
        SetLinePrice(row, balPrice * factor);
        setBook(row, first ? bookOf(balance, factor) : 0.0);
    }
    m_filling = false;
    UpdateTotal();
    UpdateCostAwaited();
}

int TfmStockCheck::unitFactor(int row) const
{
    return std::max(1, TProductService::GetUnitFactor(TProductService::GetUnitIDByName(
                           Goods()->ProductID(row), Goods()->UnitName(row))));
}

// Compares the books shown with the ledger as it is now, using the same first-line rule as
// RecountLines. Returns true when nothing moved. Otherwise it corrects the cells, lists the
// changes and returns false; the next call finds the corrected books and passes unless the ledger
// moved again.
bool TfmStockCheck::LinesStillHold()
{
    QStringList moved;
    QHash<QString, double> balances;
    m_filling = true;
    for (int row = 0; row < cxGrid->rowCount(); ++row) {
        const QString product = Goods()->ProductID(row);
        if (product.isEmpty())
            continue;
        const bool first = !balances.contains(product);
        if (first)
            balances.insert(product, roomBalance(product).first);
        const double book = first ? bookOf(balances.value(product), unitFactor(row)) : 0.0;
        const double shown = StockParts::QuantityOf(CellText(cxGrid, row, cBook));
        // Both figures are already rounded to four decimals, so a gap this small is floating-point
        // noise and not a movement of stock.
        if (std::abs(book - shown) <= 1e-9)
            continue;
        // The count is kept, unlike in RecountLines, because it is about to be saved: 130 counted
        // while the book goes from 137 to 140 turns the difference from -7 into -10.
        const double counted = StockParts::QuantityOf(CellText(cxGrid, row, cQuantity));
        const QString diff = qtyText(counted - book);
        moved.append(QStringLiteral("%1：账面数量 %2 → %3，盈亏数量 %4 → %5")
                         .arg(CellText(cxGrid, row, cProduct), qtyText(shown), qtyText(book),
                              CellText(cxGrid, row, cDiff), diff));
        SetCellText(cxGrid, row, cBook, qtyText(book));
        SetCellText(cxGrid, row, cDiff, diff);
    }
    m_filling = false;
    if (moved.isEmpty())
        return true;
    UpdateTotal();
    TqmWindows::GetWindows().ShowMessage(
        QStringLiteral("账面数量已变（其他单据改变了账面数量，或改过数量的货品将记在保存时刻、"
                       "排在当日其他单据之后），实盘数量不变，盈亏数量已按新的账面数量重算，"
                       "请核对后再保存：\n") +
            moved.join(u'\n'),
        this);
    return false;
}

// Shows the book quantity stored with the line and does not ask the ledger. Count and book are in
// the line's unit while BalPrice is multiplied by the factor: 2 cases of 24 at 0.5 amount to
// 24.00. m_booked is filled as well, so that a later change of goods finds what the line held.
void TfmStockCheck::LoadLineOwn(int row, const TqmDataSet& line)
{
    // What was counted, and the books the ledger gave the line (the first
    // line of its goods; a further line adds what it counted).
    const int factor = std::max(1, line.AsInteger(QStringLiteral("Factor")));
    const double counted = line.AsFloat(QStringLiteral("Quantity"));
    const double book = line.AsFloat(QStringLiteral("BookQuantity"));
    SetCellText(cxGrid, row, cQuantity, qtyText(counted));
    SetCellText(cxGrid, row, cBook, qtyText(book));
    SetCellText(cxGrid, row, cDiff, qtyText(counted - book));
    SetCellText(cxGrid, row, cAmount,
                TqmCurrency::FromDouble(
                    RoundToEx(counted * factor * line.AsFloat(QStringLiteral("BalPrice")), -2))
                    .Format(QString()));
    while (m_booked.size() <= row)
        m_booked.append(QString());
    m_booked[row] = line.AsString(QStringLiteral("ProductID"));
}

// Adds the book quantity to the line record; the difference is not written here, as it follows
// from count and book.
void TfmStockCheck::WriteLineOwn(int row, TqmDataSet& line) const
{
    line.SetValue(QStringLiteral("BookQuantity"),
                  StockParts::QuantityOf(CellText(cxGrid, row, cBook)));
}
