/*
 * Holds the lines of one dining bill as a two-level Qt item model, with bill lines on top and the
 * side dishes of a set meal below them. Lines come in through LoadBillLines, SetLines or
 * AppendLine, are changed by row number, and go back to the datasets through WriteLines and then
 * WriteAssembles. Most changes of quantity pass through SetLineQty, which recomputes the amount
 * and the side dishes and ends in lineChanged, where the caption is rebuilt and views and totals
 * are told. Most methods take the row as given, so callers must pass one that exists.
 */
#include "DiningBillLineModel.h"

#include "CommonFunc.h"
#include "qmDataSet.h"
#include "qmDiningService.h"
#include "qmFunc.h"
#include "qmOutDiningService.h"
#include "qmProductService.h"

#include <QColor>
#include <QSet>
#include <cmath>
#include <utility>

namespace {

// Quantities carry four decimals at most; sums of doubles are brought back to
// them so that 0.1 + 0.2 compares equal to 0.3.
double qty4(double value)
{
    // Anything finer is lost: 1.23456 becomes 12345.6, is rounded to 12346 and comes back as
    // 1.2346.
    return std::round(value * 10000.0) / 10000.0;
}

QVariant moneyValue(TqmCurrency value)
{
    // Keeps the currency type inside the variant instead of turning it into a double.
    return QVariant::fromValue(value);
}

} // namespace

QString TBillAssembleRow::IsNeededText() const
{
    return IsNeeded ? QStringLiteral("是") : QStringLiteral("否");
}

double TBillLine::AddedMinQty() const
{
    // Counts in units of factor 1 what the line has gained since it was loaded. Loaded as 2 with
    // factor 12, QtyOrig is 24; raised to 3 the line gives 36 - 24 = 12. A line without QtyOrig
    // counts in full, and one that was lowered gives a negative number.
    return qty4(Quantity * UnitFactor - QtyOrig.value_or(0));
}

QString TBillLine::TimeText() const
{
    return OrderedAt.isValid() ? OrderedAt.toString(TDiningBillLineModel::TimeFormat) : QString();
}

TDiningBillLineModel::TDiningBillLineModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_componentQty([](const QString& packageID, const QString& sideDishID) {
        // The default source asks the product service; SetComponentQtySource can put another in
        // its place.
        return TProductService::GetProductAssembleQtyByProductID(packageID, sideDishID);
    })
{
}

void TDiningBillLineModel::SetComponentQtySource(TComponentQtySource source)
{
    // Takes effect from the next recalculation, as quantities already worked out stay. With an
    // empty function RecalcAssembleQty reckons with 0 and sets the side dishes to 0.
    m_componentQty = std::move(source);
}

void TDiningBillLineModel::SetStatusTexts(const QHash<QString, QString>& texts)
{
    m_statusTexts = texts;
    // Without lines there is no last index to name, so nothing is sent. Side dishes are left out
    // because their status column shows IsNeededText, not a status.
    if (!m_lines.isEmpty())
        emit dataChanged(index(0, ColStatus), index(LineCount() - 1, ColStatus));
}

void TDiningBillLineModel::SetCurrencySymbol(const QString& symbol)
{
    // The symbol stands in every money cell on both levels, so the whole model is reset rather
    // than each cell reported. A reset also makes views drop their selection and expanded rows.
    beginResetModel();
    m_currency = symbol;
    endResetModel();
}

// ---- the lines

void TDiningBillLineModel::SetLines(QList<TBillLine> lines)
{
    beginResetModel();
    m_lines = std::move(lines);
    // The caption is always derived from the line's other fields; one passed in by the caller is
    // overwritten.
    for (TBillLine& line : m_lines)
        line.Caption = CaptionOf(line);
    endResetModel();
    // Sent after the reset is complete, so a listener that asks for the totals reads the new
    // lines.
    emit TotalsChanged();
}

void TDiningBillLineModel::Clear()
{
    SetLines({});
}

int TDiningBillLineModel::AppendLine(TBillLine line)
{
    const int row = LineCount();
    line.Caption = CaptionOf(line);
    // The line goes in with its side dishes already attached, so one announcement at the top level
    // is enough.
    beginInsertRows({}, row, row);
    m_lines.append(std::move(line));
    endInsertRows();
    emit TotalsChanged();
    return row;
}

void TDiningBillLineModel::SetLine(int row, TBillLine line)
{
    // Replaces the line in place while views are told about its side dishes separately, since they
    // keep their own count of child rows. With 3 old and 2 new side dishes, rows 0 to 2 are
    // removed and then rows 0 to 1 inserted.
    const QModelIndex parent = index(row, 0);
    const int oldChildren = static_cast<int>(m_lines[row].Assembles.size());
    if (oldChildren > 0) {
        beginRemoveRows(parent, 0, oldChildren - 1);
        m_lines[row].Assembles.clear();
        endRemoveRows();
    }
    // Taken out before the line is stored, so that rowCount reports no children until
    // beginInsertRows has announced them.
    QList<TBillAssembleRow> assembles = std::move(line.Assembles);
    line.Assembles.clear();
    line.Caption = CaptionOf(line);
    m_lines[row] = std::move(line);
    if (!assembles.isEmpty()) {
        beginInsertRows(parent, 0, static_cast<int>(assembles.size()) - 1);
        m_lines[row].Assembles = std::move(assembles);
        endInsertRows();
    }
    lineChanged(row);
}

void TDiningBillLineModel::RemoveLine(int row)
{
    // Removes without asking; the checks on sent and returned dishes are in DeleteLine.
    beginRemoveRows({}, row, row);
    m_lines.removeAt(row);
    endRemoveRows();
    emit TotalsChanged();
}

void TDiningBillLineModel::lineChanged(int row)
{
    // Every change made in place has to end here. The caption depends on name and quantities, so
    // it is rebuilt before views are told to read it.
    m_lines[row].Caption = CaptionOf(m_lines[row]);
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    const int children = static_cast<int>(m_lines[row].Assembles.size());
    // A second signal is needed because one dataChanged range covers rows of a single parent only.
    if (children > 0) {
        const QModelIndex parent = index(row, 0);
        emit dataChanged(index(0, 0, parent), index(children - 1, ColumnCount - 1, parent));
    }
    emit TotalsChanged();
}

void TDiningBillLineModel::LoadBillLines(const QString& billID, const QString& nameField)
{
    // The lines are gathered in a local list and handed over at the end, so an exception while
    // reading leaves the model as it was.
    QList<TBillLine> lines;
    TqmDataSetPtr view = TDiningService::GetDiningBillLineViewByID(billID);
    for (view->First(); !view->Eof(); view->Next()) {
        TBillLine line;
        line.IsTempProduct = view->AsBoolean(QStringLiteral("IsTempProduct"));
        // A temporary product carries its name on the bill line itself; for others the caller's
        // nameField says which column to show.
        line.ProductNameOrig = line.IsTempProduct
                                   ? view->AsString(QStringLiteral("TempProductName"))
                                   : view->AsString(nameField);
        line.UnitName = view->AsString(QStringLiteral("UnitName"));
        line.StatusID = view->AsString(QStringLiteral("StatusID"));
        line.Price = view->AsCurrency(QStringLiteral("Price"));
        line.Discount = view->AsFloat(QStringLiteral("Discount"));
        line.DiscountPrice = view->AsCurrency(QStringLiteral("DiscountPrice"));
        line.Quantity = view->AsFloat(QStringLiteral("Quantity"));
        line.Amount = view->AsCurrency(QStringLiteral("Amount"));
        line.OrderedAt = view->AsDateTime(QStringLiteral("DiningTime"));
        line.ProductID = view->AsString(QStringLiteral("ProductID"));
        line.BillLineID = view->AsString(QStringLiteral("BillLineID"));
        line.UnitID = view->AsString(QStringLiteral("BillUnitID"));
        line.Notes = view->AsString(QStringLiteral("DiningNotes"));
        line.ReturnMemo = view->AsString(QStringLiteral("ReturnNotes"));
        line.ReturnQty = view->AsFloat(QStringLiteral("ReturnQty"));
        line.GiveQty = view->AsFloat(QStringLiteral("GiveQty"));
        line.BackPrintQty = view->AsFloat(QStringLiteral("BackPrintQty"));
        line.IsPackage = view->AsBoolean(QStringLiteral("IsPackage"));
        line.IsCurrentPrice = view->AsBoolean(QStringLiteral("IsCurrentPrice"));
        // A factor of 0 would wipe out every quantity multiplied by it, so it is at least 1.
        line.UnitFactor = qMax(1, view->AsInteger(QStringLiteral("Factor")));
        // The starting point for AddedMinQty and WriteLines: 2 portions with factor 6 are kept as
        // 12, so a later change of unit can still be compared.
        line.QtyOrig = qty4(line.Quantity * line.UnitFactor);
        if (line.IsPackage) {
            TqmDataSetPtr sides =
                TDiningService::GetDiningBillLineAssembleViewByLineID(line.BillLineID);
            for (sides->First(); !sides->Eof(); sides->Next()) {
                TBillAssembleRow a;
                a.ProductName = sides->AsString(QStringLiteral("ProductName"));
                a.Quantity = sides->AsFloat(QStringLiteral("Quantity"));
                a.GiveQty = sides->AsFloat(QStringLiteral("GiveQty"));
                a.UnitName = sides->AsString(QStringLiteral("UnitName"));
                a.Price = sides->AsCurrency(QStringLiteral("Price"));
                a.Discount = sides->AsFloat(QStringLiteral("Discount"));
                a.Amount = sides->AsCurrency(QStringLiteral("Amount"));
                a.ProductID = sides->AsString(QStringLiteral("ProductID"));
                a.UnitID = sides->AsString(QStringLiteral("UnitID"));
                a.BillLineID = sides->AsString(QStringLiteral("BillLineID"));
                a.LineAssembleID = sides->AsString(QStringLiteral("LineAssembleID"));
                // Looked up from the set meal's definition, not from the bill's own row;
                // WriteAssembles does not write it either.
                a.IsNeeded = TProductService::GetProductAssembleIsNeededByProductID(line.ProductID,
                                                                                    a.ProductID);
                line.Assembles.append(a);
            }
        }
        lines.append(std::move(line));
    }
    SetLines(std::move(lines));
}

// ---- amounts and totals

TqmCurrency TDiningBillLineModel::LineAmount(double quantity, TqmCurrency price, double discount)
{
    // The discount is in tenths, so 10 is the full price and 8.5 leaves 85 percent. For 2 portions
    // at 30 with 8.5 the factor is 2 * 8.5 / 10 = 1.7 and the amount 51.
    return price * (quantity * discount / 10.0);
}

TqmCurrency TDiningBillLineModel::DiscountPriceOf(TqmCurrency price, double discount)
{
    // The price of one portion on the same scale: 30 with a discount of 8.5 gives 25.5.
    return price * (discount / 10.0);
}

TqmCurrency TDiningBillLineModel::ExpendAmount() const
{
    // The total before discounts. Side dishes add nothing here or in Amount(), and since Quantity
    // is already less what was returned or given away, those portions are not counted either.
    TqmCurrency sum;
    for (const TBillLine& line : m_lines)
        sum += line.Price * line.Quantity;
    return sum;
}

TqmCurrency TDiningBillLineModel::Amount() const
{
    // Adds the stored line amounts, so each method that alters a quantity, price or discount has
    // to bring Amount up to date.
    TqmCurrency sum;
    for (const TBillLine& line : m_lines)
        sum += line.Amount;
    return sum;
}

// ---- captions

QString TDiningBillLineModel::QtyText(double quantity)
{
    // The 'g' format leaves out trailing zeros, so 2.0 reads "2" and 1.50 reads "1.5".
    return QString::number(qty4(quantity), 'g', 15);
}

QString TDiningBillLineModel::CaptionOf(const TBillLine& line)
{
    // Builds the text of the product column. With 1 returned, 2 given away and 3 left, the name is
    // followed by (退1,赠2,剩3); with neither a return nor a gift the brackets are left out.
    QString caption = line.ProductNameOrig;
    if (line.IsTempProduct)
        caption += QStringLiteral("[临时]");
    QStringList parts;
    if (line.ReturnQty > 0)
        parts.append(QStringLiteral("退") + QtyText(line.ReturnQty));
    if (line.GiveQty > 0)
        parts.append(QStringLiteral("赠") + QtyText(line.GiveQty));
    if (!parts.isEmpty())
        caption += QLatin1Char('(') + parts.join(QLatin1Char(',')) + QStringLiteral(",剩") +
                   QtyText(line.Quantity) + QLatin1Char(')');
    return caption;
}

QString TDiningBillLineModel::LineTip(const TBillLine& line)
{
    QStringList details;
    if (line.ReturnQty > 0)
        details << QStringLiteral("退:") + QtyText(line.ReturnQty);
    if (line.GiveQty > 0)
        details << QStringLiteral("赠:") + QtyText(line.GiveQty);
    if (line.BackPrintQty > 0)
        details << QStringLiteral("打印:") + QtyText(line.BackPrintQty);
    // Notes and reasons made of blanks only are left out, but others are shown untrimmed.
    if (!line.ReturnMemo.trimmed().isEmpty())
        details << QStringLiteral("退因:") + line.ReturnMemo;
    if (!line.Notes.trimmed().isEmpty())
        details << QStringLiteral("做法:") + line.Notes;
    QString tip = line.ProductNameOrig + QLatin1Char('[') + QtyText(line.Quantity) + line.UnitName +
                  QLatin1Char(']');
    if (!details.isEmpty())
        tip += QStringLiteral(" <") + details.join(QLatin1Char(',')) + QLatin1Char('>');
    constexpr int kTipLength = 58;
    // The limit counts the text without the dots, so a shortened tip has 61 characters.
    if (tip.size() > kTipLength)
        tip = tip.left(kTipLength) + QStringLiteral("...");
    return tip;
}

void TDiningBillLineModel::SetLineName(int row, const QString& name)
{
    // This is the plain name; the marks for temporary, returned and given portions are added again
    // by CaptionOf.
    m_lines[row].ProductNameOrig = name;
    lineChanged(row);
}

void TDiningBillLineModel::SetLineNotes(int row, const QString& notes)
{
    m_lines[row].Notes = notes;
    lineChanged(row);
}

// ---- returns, gifts and kitchen marks

void TDiningBillLineModel::ReturnLine(int row, double qty, const QString& reason)
{
    // Moves portions from Quantity to ReturnQty, so their sum stays the same: returning 2 of 5
    // leaves 3 and records 2. Further returns add up, while the reason is replaced by the latest
    // one. The caller must keep qty within the line's quantity, as it is not checked here.
    TBillLine& line = m_lines[row];
    line.ReturnQty = qty4(line.ReturnQty + qty);
    line.StatusID = LineReturn;
    line.ReturnMemo = reason;
    // Comes last because it rebuilds the caption and informs the views, which must already find
    // the new returned quantity and status.
    SetLineQty(row, line.Quantity - qty);
}

void TDiningBillLineModel::CancelReturn(int row)
{
    TBillLine& line = m_lines[row];
    // Reads the returned quantity and clears it in one step; the old value is needed below to put
    // the portions back.
    const double returned = std::exchange(line.ReturnQty, 0.0);
    // Nothing is returned any more, so no reason either: one kept would be
    // written and printed with the next order.
    line.ReturnMemo.clear();
    // Portions given away may remain on the line, and then it goes on showing as a gift.
    line.StatusID = line.GiveQty > 0 ? LineGive : TDiningService::LineServeNow;
    SetLineQty(row, line.Quantity + returned);
}

void TDiningBillLineModel::GiftLine(int row, double qty)
{
    TBillLine& line = m_lines[row];
    // Works like a return, but moves the portions to GiveQty: giving away 1 of 4 leaves 3 to be
    // paid.
    line.GiveQty = qty4(line.GiveQty + qty);
    // A line with both returned and given portions shows as returned.
    line.StatusID = line.ReturnQty > 0 ? LineReturn : LineGive;
    SetLineQty(row, line.Quantity - qty);
}

void TDiningBillLineModel::CancelGift(int row)
{
    TBillLine& line = m_lines[row];
    const double given = std::exchange(line.GiveQty, 0.0);
    // The counterpart of CancelReturn: a return still on the line decides the status, otherwise it
    // goes back to being served now.
    line.StatusID = line.ReturnQty > 0 ? LineReturn : TDiningService::LineServeNow;
    SetLineQty(row, line.Quantity + given);
}

void TDiningBillLineModel::SetLineStatus(int row, const QString& status)
{
    m_lines[row].StatusID = status;
    lineChanged(row);
}

int TDiningBillLineModel::HoldWholeBill()
{
    int changed = 0;
    for (int row = 0; row < LineCount(); ++row) {
        const TBillLine& line = m_lines.at(row);
        // What the kitchen has (whole portions) is cooking already.
        if (std::trunc(line.BackPrintQty) >= 1)
            continue;
        // Lines with another status, such as returned, given away or already on hold, are passed
        // over, so a second call in a row changes nothing and gives 0.
        if (line.StatusID == TDiningService::LineServeNow ||
            line.StatusID == TDiningService::LineRush ||
            line.StatusID == TDiningService::LineCalled) {
            SetLineStatus(row, TDiningService::LineHold);
            ++changed;
        }
    }
    return changed;
}

// ---- adding dishes

bool TDiningBillLineModel::IsSameNewLine(int row, const TBillLine& dish) const
{
    // A match needs the same product, unit, price, name and notes. Lines already ordered never
    // match, so a new dish is not added to something that has been saved.
    const TBillLine& line = m_lines.at(row);
    return line.IsNew() && line.ProductID == dish.ProductID && line.UnitID == dish.UnitID &&
           FloatEQ(line.Price.ToDouble(), dish.Price.ToDouble()) &&
           line.ProductNameOrig == dish.ProductNameOrig && line.Notes == dish.Notes;
}

int TDiningBillLineModel::FindMergeLine(const TBillLine& dish, bool autoMerge, int focusedRow,
                                        bool neverMerge) const
{
    // Gives the row whose quantity may be raised, or -1 when the dish needs a line of its own.
    // This flag outranks autoMerge.
    if (neverMerge)
        return -1;
    if (autoMerge) {
        for (int row = 0; row < LineCount(); ++row)
            if (IsSameNewLine(row, dish))
                return row;
        return -1;
    }
    // Without automatic merging only the last line qualifies, and only while it has the focus.
    // With 4 lines a focused row 3 is looked at, but a focused row 2 gives -1.
    if (focusedRow >= 0 && focusedRow == LineCount() - 1 && IsSameNewLine(focusedRow, dish))
        return focusedRow;
    return -1;
}

QList<TAssemble> TDiningBillLineModel::DefaultAssembles(const QString& packageID)
{
    QList<TAssemble> list;
    TqmDataSetPtr rows = TProductService::GetProductAssembleViewByProductID(packageID);
    // The parts of this book carry no price of their own (the set meal's line
    // holds it); a price column, where a book has one, is taken.
    const int price = rows->FindField(QStringLiteral("Price"));
    for (rows->First(); !rows->Eof(); rows->Next()) {
        // Parts whose product has been deleted are not offered with a new set meal.
        if (rows->AsBoolean(QStringLiteral("ProductIsDelete")))
            continue;
        TAssemble a;
        a.ProductName = rows->AsString(QStringLiteral("ProductName"));
        a.UnitName = rows->AsString(QStringLiteral("UnitName"));
        a.Price = price < 0 ? 0.0 : VarToDouble(rows->Value(price));
        a.AssembleProductID = rows->AsString(QStringLiteral("AssembleProductID"));
        a.UnitID = rows->AsString(QStringLiteral("UnitID"));
        a.Quantity = rows->AsFloat(QStringLiteral("Quantity"));
        a.IsNeeded = rows->AsBoolean(QStringLiteral("IsNeeded"));
        list.append(a);
    }
    return list;
}

void TDiningBillLineModel::FillAssembleLines(int row, const QList<TAssemble>& components)
{
    // Replaces all side dishes of the line by the given components. They start without a
    // LineAssembleID, so WriteAssembles adds them as new rows and deletes the rows of those they
    // replace.
    const TBillLine& line = m_lines.at(row);
    QList<TBillAssembleRow> rows;
    for (const TAssemble& c : components) {
        TBillAssembleRow a;
        a.ProductName = c.ProductName;
        // Scaled from one set to the whole line: 2 pieces per set, 3 sets and factor 1 give 6.
        a.Quantity = qty4(c.Quantity * line.Quantity * line.UnitFactor);
        a.GiveQty = 0;
        a.UnitName = c.UnitName;
        a.Price = TqmCurrency::FromDouble(c.Price);
        a.Discount = line.Discount;
        a.Amount = LineAmount(a.Quantity, a.Price, a.Discount);
        a.ProductID = c.AssembleProductID;
        a.UnitID = c.UnitID;
        a.BillLineID = line.BillLineID;
        a.IsNeeded = c.IsNeeded;
        rows.append(a);
    }
    // A copy, because SetLine takes a whole line and clears the stored side dishes before it puts
    // the new ones in.
    TBillLine changed = line;
    changed.Assembles = std::move(rows);
    SetLine(row, std::move(changed));
}

// ---- changing quantities

void TDiningBillLineModel::SetLineQty(int row, double quantity)
{
    // The common path for a new quantity. The amount and the side dishes are settled first and
    // lineChanged comes last, so views and totals never see a half-changed line.
    TBillLine& line = m_lines[row];
    line.Quantity = qty4(quantity);
    line.Amount = LineAmount(line.Quantity, line.Price, line.Discount);
    if (line.IsPackage)
        RecalcAssembleQty(row);
    lineChanged(row);
}

void TDiningBillLineModel::SetLineQtyPriceUnit(int row, const QString& unitID,
                                               const QString& unitName, int factor,
                                               TqmCurrency price, double quantity)
{
    TBillLine& line = m_lines[row];
    // All of these change together, so views get a single line update and not one with the new
    // unit beside the old price.
    line.Quantity = qty4(quantity);
    line.Price = price;
    line.UnitID = unitID;
    line.UnitName = unitName;
    line.UnitFactor = qMax(1, factor);
    // The amount follows from the discounted price: price 20 with a discount of 9 gives 18, and 3
    // portions cost 54.
    line.DiscountPrice = DiscountPriceOf(price, line.Discount);
    line.Amount = line.DiscountPrice * line.Quantity;
    if (line.IsPackage)
        RecalcAssembleQty(row);
    lineChanged(row);
}

void TDiningBillLineModel::SetLineDiscount(int row, double discount, TqmCurrency discountPrice)
{
    TBillLine& line = m_lines[row];
    line.Discount = discount;
    // The discounted price is taken as the caller gives it and is not worked out from the rate,
    // and the line's amount follows it. The side dishes get the rate alone and apply it to their
    // own prices.
    line.DiscountPrice = discountPrice;
    line.Amount = discountPrice * line.Quantity;
    for (TBillAssembleRow& a : line.Assembles) {
        a.Discount = discount;
        a.Amount = LineAmount(a.Quantity, a.Price, a.Discount);
    }
    lineChanged(row);
}

void TDiningBillLineModel::SetAssembleQty(int row, int assembleRow, double freeQty, double quantity)
{
    TBillAssembleRow& a = m_lines[row].Assembles[assembleRow];
    a.Quantity = qty4(quantity);
    a.Amount = LineAmount(a.Quantity, a.Price, a.Discount);
    // Exactly -1 means that the given-away quantity stays as it is; any other value, 0 included,
    // replaces it.
    if (freeQty != -1)
        a.GiveQty = qty4(freeQty);
    const QModelIndex parent = index(row, 0);
    // Reports the side dish only. TotalsChanged is left to the callers, so a recalculation of many
    // side dishes does not send it once for each.
    emit dataChanged(index(assembleRow, 0, parent), index(assembleRow, ColumnCount - 1, parent));
}

void TDiningBillLineModel::RecalcAssembleQty(int row)
{
    const TBillLine& line = m_lines.at(row);
    for (int i = 0; i < line.Assembles.size(); ++i) {
        // The quantity per set is asked for again each time, so the new quantity replaces one set
        // by hand. With 2 per set, 3 sets left, 1 given away and factor 1, the side dish gets 6
        // and a given quantity of 2.
        const double c =
            m_componentQty ? m_componentQty(line.ProductID, line.Assembles[i].ProductID) : 0.0;
        SetAssembleQty(row, i, line.GiveQty * c * line.UnitFactor,
                       line.Quantity * c * line.UnitFactor);
    }
}

void TDiningBillLineModel::IncreaseLine(int row)
{
    SetLineQty(row, m_lines.at(row).Quantity + 1);
}

QString TDiningBillLineModel::BelowSentMessage(const TBillLine& line)
{
    return QStringLiteral("菜品数量不能小于已下到后厨的数量(已下:") +
           FormatFloat(QStringLiteral("#,0.##"), line.BackPrintQty) + line.UnitName +
           QStringLiteral(")！ ") + QLatin1Char('\r') + QStringLiteral("如有退菜，请作退菜处理！");
}

TBillLineDecrease TDiningBillLineModel::DecreaseLine(int row, QString* message)
{
    // Takes one portion away. A line at 1 goes down to 0 and stays in the list; only the next call
    // deletes it, provided DeleteLine agrees.
    const TBillLine& line = m_lines.at(row);
    // What the kitchen has must still be covered afterwards: with 2 sent, 3 may become 2, but 2
    // may not become 1. The rounding matters for fractions, as 2.3 - 1 is 1.2999999999999998 in a
    // double and would wrongly fall short of 1.3 sent.
    if (line.BackPrintQty > 0 && line.BackPrintQty > qty4(line.Quantity - 1)) {
        if (message)
            *message = BelowSentMessage(line);
        return TBillLineDecrease::Refused;
    }
    if (line.Quantity >= 1) {
        SetLineQty(row, line.Quantity - 1);
        return TBillLineDecrease::Decreased;
    }
    if (line.Quantity == 0) {
        if (!DeleteLine(row, message))
            return TBillLineDecrease::Refused;
        return TBillLineDecrease::Deleted;
    }
    // A fraction below one portion: nothing to take away by whole portions.
    return TBillLineDecrease::Refused;
}

QString TDiningBillLineModel::DeleteRefusal(const TBillLine& line)
{
    // An empty result means the line may be deleted. The kitchen is checked first, so a line that
    // was both sent and partly returned gets the message about the order already sent.
    if (line.BackPrintQty > 0)
        return QStringLiteral("不能删除，消费菜品已下单到后厨！ ") + QLatin1Char('\r') +
               QStringLiteral("如有退菜，请作退菜处理！");
    if (line.ReturnQty > 0)
        return QStringLiteral("不能删除，有消费菜品项中有退菜信息！ ");
    return QString();
}

bool TDiningBillLineModel::DeleteLine(int row, QString* message)
{
    // The message is optional; callers that pass null learn of the refusal from the result alone.
    const QString refusal = DeleteRefusal(m_lines.at(row));
    if (!refusal.isEmpty()) {
        if (message)
            *message = refusal;
        return false;
    }
    RemoveLine(row);
    return true;
}

bool TDiningBillLineModel::IsAssembleChangeable(int row, int assembleRow) const
{
    // Rows out of range give false, so the -1 that LineRowOf and AssembleRowOf return for no row
    // can be passed straight in.
    if (row < 0 || row >= LineCount())
        return false;
    const auto& sides = m_lines.at(row).Assembles;
    return assembleRow >= 0 && assembleRow < sides.size() && sides.at(assembleRow).IsNeeded;
}

void TDiningBillLineModel::IncreaseAssemble(int row, int assembleRow)
{
    // The -1 keeps the quantity given away. The set meal's own line is not touched.
    SetAssembleQty(row, assembleRow, -1, m_lines.at(row).Assembles.at(assembleRow).Quantity + 1);
    emit TotalsChanged();
}

TBillLineDecrease TDiningBillLineModel::DecreaseAssemble(int row, int assembleRow)
{
    // Follows the same steps as DecreaseLine, but without the check on sent dishes: 1 becomes 0,
    // the next call removes the row, and a fraction such as 0.5 is refused.
    const double quantity = m_lines.at(row).Assembles.at(assembleRow).Quantity;
    if (quantity >= 1) {
        SetAssembleQty(row, assembleRow, -1, quantity - 1);
        emit TotalsChanged();
        return TBillLineDecrease::Decreased;
    }
    if (quantity == 0) {
        RemoveAssemble(row, assembleRow);
        return TBillLineDecrease::Deleted;
    }
    return TBillLineDecrease::Refused;
}

void TDiningBillLineModel::RemoveAssemble(int row, int assembleRow)
{
    // The row is announced under column 0 of its line, the parent that index() and parent() use
    // for side dishes.
    beginRemoveRows(index(row, 0), assembleRow, assembleRow);
    m_lines[row].Assembles.removeAt(assembleRow);
    endRemoveRows();
    emit TotalsChanged();
}

// ---- merging

QString TDiningBillLineModel::MergeKey(const TBillLine& line)
{
    // Two lines merge only when this whole text is equal, so a line on hold stays apart from one
    // to be served now. The separators keep neighbouring fields from running together, and the
    // free text of the notes comes last, in quotes.
    return line.ProductID + QLatin1Char('|') + line.UnitID + QLatin1Char('|') + line.StatusID +
           QLatin1Char('|') + line.Price.ToString() + QLatin1Char('|') +
           QString::number(line.Discount, 'g', 15) + QLatin1Char('|') + QLatin1Char('"') +
           line.Notes + QLatin1Char('"');
}

void TDiningBillLineModel::MergeSameLines(bool newOnly)
{
    // Maps each key to the row where it was first met. Later lines are folded into that row, so
    // the first one keeps its place: A 1, B 1, A 2 becomes A 3, B 1.
    QHash<QString, int> first;
    int row = 0;
    while (row < LineCount()) {
        const TBillLine& line = m_lines.at(row);
        // Set meals are passed over, because folding one would drop the side dishes of the removed
        // line.
        if ((newOnly && !line.IsNew()) || line.IsPackage) {
            ++row;
            continue;
        }
        const QString key = MergeKey(line);
        const auto seen = first.constFind(key);
        if (seen == first.cend()) {
            first.insert(key, row);
            ++row;
            continue;
        }
        // Rows kept in the map stay right, since a removed line always lies below all of them.
        TBillLine& into = m_lines[*seen];
        into.ReturnQty = qty4(into.ReturnQty + line.ReturnQty);
        into.GiveQty = qty4(into.GiveQty + line.GiveQty);
        // The merged line takes the time of the line folded in last.
        into.OrderedAt = line.OrderedAt;
        // Kept exact: a sent quantity cut to whole portions would let "-" go
        // below what the kitchen has.
        into.BackPrintQty = qty4(into.BackPrintQty + line.BackPrintQty);
        // Keeps AddedMinQty right: a loaded line of 2 and a new one of 1 give 3 with QtyOrig 2, so
        // just 1 counts as added. If neither line has a value it stays unset, which is not the
        // same as 0.
        if (into.QtyOrig || line.QtyOrig)
            into.QtyOrig = qty4(into.QtyOrig.value_or(0) + line.QtyOrig.value_or(0));
        // Worked out before the removal, because line refers to the row that is about to go.
        const double sum = into.Quantity + line.Quantity;
        const int target = *seen;
        RemoveLine(row);
        // The row counter stays where it is, since the next line has moved up into the place of
        // the removed one.
        SetLineQty(target, sum);
    }
    // Sent even when nothing was merged.
    emit TotalsChanged();
}

// ---- saving

QList<int> TDiningBillLineModel::OverSoldRows(const TOutDiningItems& limits) const
{
    QList<int> rows;
    // Without limits no line can exceed one, so the walk is skipped.
    if (limits.isEmpty())
        return rows;
    QHash<QString, double> added;
    for (int row = 0; row < LineCount(); ++row) {
        const TBillLine& line = m_lines.at(row);
        // A running sum per product, starting at 0. With 5 left and two lines adding 3 each, the
        // sums are 3 and 6, so only the second row is reported. A line lowered since loading takes
        // its difference off the sum for the rows after it.
        double& sum = added[line.ProductID];
        sum = qty4(sum + line.AddedMinQty());
        const auto limit = limits.constFind(line.ProductID);
        if (limit != limits.cend() && sum > limit->RestQtyMin)
            rows.append(row);
    }
    return rows;
}

void TDiningBillLineModel::WriteLines(TqmDataSet& lineDs, const QString& billID,
                                      const QString& tableID, const QString& operatorID,
                                      const QDateTime& now, const TNextID& nextID)
{
    // Rows are deleted by what this pass visited, never by their edit state:
    // a line saved again unchanged is as much the bill's as a changed one.
    QSet<QString> visited;
    for (int row = 0; row < LineCount(); ++row) {
        TBillLine& line = m_lines[row];
        // An ID that the dataset does not have counts as not found, and such a line is added again
        // under a new ID.
        const bool found = !line.BillLineID.isEmpty() &&
                           lineDs.Locate({QStringLiteral("BillLineID")}, {line.BillLineID});
        if (!found) {
            lineDs.Append();
            // The new ID is kept in the model, because WriteAssembles takes it from there to tie
            // side dishes to their line. WriteLines therefore has to run first.
            line.BillLineID = nextID(QStringLiteral("DiningBillLine"));
            for (TBillAssembleRow& a : line.Assembles)
                a.BillLineID = line.BillLineID;
            line.OrderedAt = now;
            lineDs.SetValue(QStringLiteral("OperatorID"), operatorID);
        } else {
            lineDs.Edit();
            // Only a line that has grown gets a new time and operator. Loaded as 2 and saved as 3
            // it is stamped again; saved as 2 or 1 it keeps both. The comparison includes the
            // factor, so changing the unit alone can also count as growth.
            if (qty4(line.Quantity * line.UnitFactor) > line.QtyOrig.value_or(0)) {
                line.OrderedAt = now;
                lineDs.SetValue(QStringLiteral("OperatorID"), operatorID);
            }
        }
        // The moment as the book holds it, milliseconds and all: a line saved
        // again unchanged keeps its place before or after a count of its
        // second.
        if (!line.OrderedAt.isValid())
            line.OrderedAt = now;
        lineDs.SetValue(QStringLiteral("StatusID"), line.StatusID);
        lineDs.SetValue(QStringLiteral("ProductID"), line.ProductID);
        lineDs.SetValue(QStringLiteral("UnitID"), line.UnitID);
        lineDs.SetValue(QStringLiteral("BillLineID"), line.BillLineID);
        lineDs.SetValue(QStringLiteral("DiningTime"), line.OrderedAt);
        lineDs.SetValue(QStringLiteral("Price"), moneyValue(line.Price));
        lineDs.SetValue(QStringLiteral("Discount"), line.Discount);
        lineDs.SetValue(QStringLiteral("DiscountPrice"), moneyValue(line.DiscountPrice));
        lineDs.SetValue(QStringLiteral("Quantity"), line.Quantity);
        lineDs.SetValue(QStringLiteral("Amount"), moneyValue(line.Amount));
        lineDs.SetValue(QStringLiteral("DiningNotes"), line.Notes);
        lineDs.SetValue(QStringLiteral("ReturnNotes"), line.ReturnMemo);
        lineDs.SetValue(QStringLiteral("ReturnQty"), line.ReturnQty);
        lineDs.SetValue(QStringLiteral("GiveQty"), line.GiveQty);
        lineDs.SetValue(QStringLiteral("BackPrintQty"), line.BackPrintQty);
        lineDs.SetValue(QStringLiteral("BillID"), billID);
        lineDs.SetValue(QStringLiteral("DiningTableID"), tableID);
        lineDs.SetValue(QStringLiteral("IsPackage"), line.IsPackage ? 1 : 0);
        // For other products this column is left alone, since their name is read from the product.
        if (line.IsTempProduct)
            lineDs.SetValue(QStringLiteral("TempProductName"), line.ProductNameOrig);
        lineDs.Post();
        visited.insert(line.BillLineID);
        // The time shown in the line may have been set above, so views are asked to read the row
        // again.
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
    lineDs.First();
    // What is left in the dataset but not in the model was deleted or merged away. The loop moves
    // on only for kept rows, as it relies on Delete leaving the cursor on the row that follows.
    while (!lineDs.Eof()) {
        if (visited.contains(lineDs.AsString(QStringLiteral("BillLineID"))))
            lineDs.Next();
        else
            lineDs.Delete();
    }
}

void TDiningBillLineModel::WriteAssembles(TqmDataSet& assembleDs, const QString& billID,
                                          const TNextID& nextID)
{
    QSet<QString> visited;
    // The lines are read only, so an ID drawn below is not stored in the model. Each line must
    // already have its BillLineID from WriteLines.
    for (const TBillLine& line : std::as_const(m_lines)) {
        for (const TBillAssembleRow& a : line.Assembles) {
            QString id = a.LineAssembleID;
            const bool found =
                !id.isEmpty() && assembleDs.Locate({QStringLiteral("LineAssembleID")}, {id});
            if (!found) {
                assembleDs.Append();
                // Drawn for this save only: a failed save draws again, like
                // the lines it belongs to.
                id = nextID(QStringLiteral("DiningBillLineAssemble")) + QLatin1Char('T');
                assembleDs.SetValue(QStringLiteral("LineAssembleID"), id);
            } else {
                assembleDs.Edit();
            }
            assembleDs.SetValue(QStringLiteral("ProductID"), a.ProductID);
            assembleDs.SetValue(QStringLiteral("BillID"), billID);
            assembleDs.SetValue(QStringLiteral("BillLineID"), line.BillLineID);
            assembleDs.SetValue(QStringLiteral("UnitID"), a.UnitID);
            assembleDs.SetValue(QStringLiteral("Quantity"), a.Quantity);
            assembleDs.SetValue(QStringLiteral("GiveQty"), a.GiveQty);
            assembleDs.SetValue(QStringLiteral("Price"), moneyValue(a.Price));
            assembleDs.SetValue(QStringLiteral("Discount"), a.Discount);
            // Worked out at this point because a side dish does not hold a discounted price of its
            // own.
            assembleDs.SetValue(QStringLiteral("DiscountPrice"),
                                moneyValue(DiscountPriceOf(a.Price, a.Discount)));
            assembleDs.SetValue(QStringLiteral("Amount"), moneyValue(a.Amount));
            assembleDs.Post();
            visited.insert(id);
        }
    }
    assembleDs.First();
    // The same clean-up as for the lines; it also removes the side dishes of lines that are no
    // longer on the bill.
    while (!assembleDs.Eof()) {
        if (visited.contains(assembleDs.AsString(QStringLiteral("LineAssembleID"))))
            assembleDs.Next();
        else
            assembleDs.Delete();
    }
}

// ---- QAbstractItemModel
//
// Line rows are top-level rows (internal ID 0); a side-dish row carries its
// line's row + 1 as internal ID.

QModelIndex TDiningBillLineModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= ColumnCount || row < 0)
        return {};
    if (!parent.isValid())
        return row < LineCount() ? createIndex(row, column, quintptr(0)) : QModelIndex();
    // Only lines have children. A parent that is itself a side dish has a non-zero internal ID and
    // gets an invalid index.
    if (parent.internalId() != 0 || parent.row() >= LineCount())
        return {};
    if (row >= m_lines.at(parent.row()).Assembles.size())
        return {};
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex TDiningBillLineModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr(0));
}

int TDiningBillLineModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return LineCount();
    // By Qt's convention children hang on column 0 only, so other columns of a line report none.
    if (parent.internalId() != 0 || parent.column() != 0 || parent.row() >= LineCount())
        return 0;
    return static_cast<int>(m_lines.at(parent.row()).Assembles.size());
}

int TDiningBillLineModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

int TDiningBillLineModel::LineRowOf(const QModelIndex& index)
{
    if (!index.isValid())
        return -1;
    // Gives the bill line for an index of either level, so a focused side dish leads to the set
    // meal it belongs to.
    return index.internalId() == 0 ? index.row() : static_cast<int>(index.internalId() - 1);
}

int TDiningBillLineModel::AssembleRowOf(const QModelIndex& index)
{
    // The -1 for a line is what tells the two levels apart in data().
    return index.isValid() && index.internalId() != 0 ? index.row() : -1;
}

QString TDiningBillLineModel::money(TqmCurrency value) const
{
    // The symbol comes before the sign: with S as symbol, -1234.5 is shown as S-1,234.50.
    return m_currency + FormatFloat(QStringLiteral(",0.00;-,0.00"), value.ToDouble());
}

QVariant TDiningBillLineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int lineRow = LineRowOf(index);
    // An index kept by a caller may point past the end after lines were removed, so both levels
    // are checked before they are read.
    if (lineRow < 0 || lineRow >= LineCount())
        return {};
    const TBillLine& line = m_lines.at(lineRow);
    const int sideRow = AssembleRowOf(index);
    if (sideRow >= 0)
        return sideRow < line.Assembles.size()
                   ? assembleData(line.Assembles.at(sideRow), index.column(), role)
                   : QVariant();
    return lineData(line, index.column(), role);
}

QColor TDiningBillLineModel::LineColor(const TBillLine& line, int column)
{
    // A line not yet ordered stands out by its caption; the status column
    // marks the dishes the kitchen treats apart.
    if (column == ColProduct && line.IsNew())
        return QColor(255, 128, 0);
    if (column == ColStatus && line.StatusID == TDiningService::LineRush)
        return QColor(Qt::red);
    if (column == ColStatus && line.StatusID == TDiningService::LineHold)
        return QColor(Qt::darkGreen);
    if (line.StatusID == LineReturn)
        return QColor(Qt::red);
    if (line.StatusID == LineGive)
        return QColor(Qt::darkGreen);
    return {};
}

QVariant TDiningBillLineModel::lineData(const TBillLine& line, int column, int role) const
{
    if (role == Qt::ForegroundRole) {
        const QColor color = LineColor(line, column);
        // An empty variant lets the view use its normal text colour.
        return color.isValid() ? QVariant(color) : QVariant();
    }
    if (role == Qt::TextAlignmentRole) {
        switch (column) {
        case ColQty:
        case ColAmount:
        case ColPrice:
        case ColDiscount:
        case ColDiscountPrice:
        case ColBackPrintQty:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return {};
        }
    }
    // For RawValueRole the quantities, money and discounts come back as plain values, so callers
    // can calculate with them without parsing formatted text.
    const bool raw = role == RawValueRole;
    if (role != Qt::DisplayRole && !raw)
        return {};
    switch (column) {
    case ColStatus:
        // A status without a known text is shown by its code, which is also what the raw role
        // gives.
        return raw ? line.StatusID : m_statusTexts.value(line.StatusID, line.StatusID);
    case ColProduct:
        return line.Caption;
    case ColQty:
        return raw ? QVariant(line.Quantity)
                   : QVariant(FormatFloat(QStringLiteral("#,##0.00"), line.Quantity));
    case ColAmount:
        return raw ? moneyValue(line.Amount) : QVariant(money(line.Amount));
    case ColUnit:
        return line.UnitName;
    case ColPrice:
        return raw ? moneyValue(line.Price) : QVariant(money(line.Price));
    case ColDiscount:
        return raw ? QVariant(line.Discount)
                   : QVariant(FormatFloat(QStringLiteral("#0.0"), line.Discount));
    case ColDiscountPrice:
        return raw ? moneyValue(line.DiscountPrice) : QVariant(money(line.DiscountPrice));
    case ColBackPrintQty:
        return raw ? QVariant(line.BackPrintQty) : QVariant(QtyText(line.BackPrintQty));
    case ColNotes:
        return line.Notes;
    case ColTime:
        return line.TimeText();
    default:
        return {};
    }
}

QVariant TDiningBillLineModel::assembleData(const TBillAssembleRow& a, int column, int role) const
{
    // Side dishes answer only the display and raw roles, so they get no colour or alignment from
    // the model.
    const bool raw = role == RawValueRole;
    if (role != Qt::DisplayRole && !raw)
        return {};
    switch (column) {
    case ColStatus:
        // The status column has another use here: it tells whether the dish is marked as needed.
        return a.IsNeededText();
    case ColProduct:
        return a.ProductName;
    case ColQty:
        return raw ? QVariant(a.Quantity)
                   : QVariant(FormatFloat(QStringLiteral("#,##0.00"), a.Quantity));
    case ColAmount:
        return raw ? moneyValue(a.Amount) : QVariant(money(a.Amount));
    case ColUnit:
        return a.UnitName;
    case ColPrice:
        return raw ? moneyValue(a.Price) : QVariant(money(a.Price));
    case ColDiscount:
        return raw ? QVariant(a.Discount)
                   : QVariant(FormatFloat(QStringLiteral("#0.0"), a.Discount));
    case ColNotes:
        // The notes column shows the quantity given away, for example 赠2. Discounted price, sent
        // quantity and time stay empty for side dishes.
        return a.GiveQty > 0 ? QStringLiteral("赠") + QtyText(a.GiveQty) : QString();
    default:
        return {};
    }
}

QVariant TDiningBillLineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The captions are picked by position, so their order has to follow the column numbers. They
    // are plain char literals and are decoded as UTF-8 below.
    static const char* const captions[ColumnCount] = {
        "状态", "消费项目(Alt-3)", "数量",         "金额", "单位",    "单价",
        "折扣", "折扣单价",        "已下后厨数量", "做法", "消费时间"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(captions[section])
                                                 : QVariant();
}
