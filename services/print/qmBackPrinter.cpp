/*
 * Prints a dining bill's kitchen, pass, hurry-up and table-change tickets and tracks which bill
 * lines reached the print program. Each print starts with reset(), takes its settings and bill,
 * and routes products to printers. Order and pass prints then lay out total tickets, part tickets
 * or both for each distinct route, showing only quantities not yet sent. A ticket that is not
 * accepted is kept, and its printer's lines count as undelivered. TqmNewDishTickets runs a kitchen
 * and a pass printer over one claim: Claim() first, then the two prints, then Finish(), which
 * resends, gives back or reports what did not arrive.
 */
#include "qmBackPrinter.h"

#include "qmAppEnv.h"
#include "qmDiningService.h"
#include "qmDiningTableService.h"
#include "qmFunc.h"
#include "qmLog.h"
#include "qmPrintTaskClient.h"
#include "qmSettingService.h"
#include "qmUserLogin.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kDishRows = QStringLiteral("菜品行");
const QString kDish = QStringLiteral("菜品");
const QString kQuantity = QStringLiteral("数量");
const QString kQtyFormat = QStringLiteral("#,0.##");

QString qty(double value)
{
    // The format asks for grouped thousands and at most two decimals, with no trailing zeros: 2
    // gives 2, 1234.5 gives 1,234.5.
    return FormatFloat(kQtyFormat, value);
}

QString flag(bool value)
{
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

// The names of the line statuses; only holding and rushing are printed.
QString shownStatusName(const QString& statusID)
{
    if (statusID == TDiningService::LineHold)
        return QStringLiteral("叫起");
    if (statusID == TDiningService::LineRush)
        return QStringLiteral("加急");
    // An empty name tells addDishRows to add no status suffix to the dish.
    return QString();
}

// Decides whether a quantity can be split into single portions: 3 can, while 1 has nothing to
// split and 2.5 has no whole count of tickets.
bool isWholeAboveOne(double value)
{
    return FloatGT(value, 1) && FloatEQ(value, std::round(value));
}

} // namespace

// Two products share an entry, and so a ticket, only when printer name, ticket kinds, copy counts,
// splitting and width all agree. Printer K1 with one total copy, no parts, no splitting and width
// 80 gives "K1$-1&1&0&0&0&80". A setting that changes how tickets are printed belongs in this key,
// or products that differ in it would be merged under the first one's route.
QString TqmBackPrinter::PrinterKey(const TqmBackPrinterInfo& route)
{
    return route.Printer + QLatin1Char('$') + flag(route.IsBackPrintTotal) + QLatin1Char('&') +
           QString::number(route.BackPrintTotalNumber) + QLatin1Char('&') +
           flag(route.IsBackPrintPart) + QLatin1Char('&') +
           QString::number(route.BackPrintPartNumber) + QLatin1Char('&') +
           flag(route.IsPrintNumberExpend) + QLatin1Char('&') + QString::number(route.PrintWidth);
}

QString TqmBackPrinter::NotDeliveredText()
{
    return QStringLiteral(
        "后厨单未送达打印程序，厨房没有收到这些菜品！请检查打印程序后再打印后厨单。");
}

// Clears what belongs to one print, so that one object can print again. m_ownBill, m_ownLines and
// the TicketTaken callback are left as they are: Print(billID) relies on the first two and
// SetKitchenTicketTaken on the last.
void TqmBackPrinter::reset()
{
    m_prints.clear();
    m_productPrints.clear();
    m_packagePrintKeys.clear();
    // The side dishes are cached by row number, which means something only within one line
    // dataset.
    m_components.clear();
    m_rows.clear();
    m_undelivered = 0;
    m_undeliveredLines.clear();
    m_deliveredLines.clear();
    m_entryLines.clear();
    m_missed.clear();
    m_claimParts = nullptr;
    m_printerOff = false;
    m_changeTableText.clear();
    // The printer settings are looked up by this site, so reset() has to run before any of them is
    // read.
    m_posSiteID = TqmAppEnv::getAppEnv()->LocalPosSiteID;
    // Read once per print, as a copy of its own.
    const std::unique_ptr<TUserLogin> user =
        TUserLoginService::GetUserLoginInfoByID(TUserLoginService::GetCurrentUserLoginID());
    // Without a user record the cashier cell prints empty.
    m_cashier = user ? user->Name : QString();
}

// ---- reading the bill

double TqmBackPrinter::lineDouble(int row, const QString& field) const
{
    return VarToDouble(m_lineDs->ValueAt(row, field));
}

QString TqmBackPrinter::lineText(int row, const QString& field) const
{
    return VarToString(m_lineDs->ValueAt(row, field));
}

// Ordered plus given portions, less those already printed: 3 ordered, 1 given and 2 printed leave
// 2. Zero or less means there is no dish to print for this line.
double TqmBackPrinter::unsent(int row) const
{
    return lineDouble(row, QStringLiteral("Quantity")) +
           lineDouble(row, QStringLiteral("GiveQty")) -
           lineDouble(row, QStringLiteral("BackPrintQty"));
}

// Returns are counted apart from orders, so one line can need both a dish row and a return row.
double TqmBackPrinter::unsentReturn(int row) const
{
    return lineDouble(row, QStringLiteral("ReturnQty")) -
           lineDouble(row, QStringLiteral("ReturnBackPrintQty"));
}

// Brings the lines of a category together, as the category headings start anew whenever the name
// changes from one row to the next. The stable sort keeps the bill's order within a category. Only
// the row numbers move; the dataset itself stays in its order.
void TqmBackPrinter::sortRowsByCategory()
{
    std::stable_sort(m_rows.begin(), m_rows.end(), [this](int a, int b) {
        return lineText(a, QStringLiteral("CategoryCode")) <
               lineText(b, QStringLiteral("CategoryCode"));
    });
}

// Points m_billDs and m_lineDs at datasets this object owns and lists every loaded line in m_rows.
// The result is false when the bill was not found.
bool TqmBackPrinter::loadBill(const QString& billID, const QString& billLineID)
{
    m_ownBill = TDiningService::GetDiningBillViewByID(billID);
    m_ownLines = TDiningService::GetDiningBillLineViewByID(billID, billLineID);
    m_billDs = m_ownBill.get();
    m_lineDs = m_ownLines.get();
    // Bill fields are read without a row number, so the dataset has to stand on its record; line
    // fields name their row.
    m_billDs->First();
    for (int row = 0; row < m_lineDs->RecordCount(); ++row)
        m_rows.append(row);
    return !m_billDs->IsEmpty();
}

// Gives the side dishes of a set meal, from the claim if it holds them, else from the database
// once per row. The caller gets a borrowed pointer: the claim or m_components keeps the ownership.
TqmDataSet* TqmBackPrinter::components(int row)
{
    // A claim read the side dishes before it marked them sent.
    if (m_claimParts) {
        const auto claimed = m_claimParts->find(lineText(row, QStringLiteral("BillLineID")));
        if (claimed != m_claimParts->end())
            return claimed->second.get();
    }
    auto it = m_components.find(row);
    if (it == m_components.end())
        it = m_components
                 .emplace(row, TDiningService::GetDiningBillLineAssembleViewByLineID(
                                   lineText(row, QStringLiteral("BillLineID"))))
                 .first;
    return it->second.get();
}

// ---- routing

QString TqmBackPrinter::routeProduct(const QString& productID, bool transfer)
{
    TqmBackPrinterInfo route = TSettingService::GetBackPrinterSettingInfo(productID, m_posSiteID);
    // On a pass print, a dish that some kitchen prints goes to the pass printer instead, and with
    // IsPrintAll every dish does. Otherwise a dish set not to print keeps that route, and
    // printEntry skips it.
    if (transfer && (m_default.IsPrintAll || route.PrintType != TqmBackPrinterInfo::PrintTypeNot))
        route = m_default;
    const QString key = PrinterKey(route);
    // Each distinct route becomes one entry, in the order its first product appears on the bill.
    const bool known = std::any_of(m_prints.cbegin(), m_prints.cend(),
                                   [&](const Entry& e) { return e.Key == key; });
    if (!known)
        m_prints.append({key, route});
    // belongs() and addDishRows find a product's printer here; a product on several lines is
    // entered once.
    if (!m_productPrints.contains(productID))
        m_productPrints.insert(productID, key);
    return key;
}

void TqmBackPrinter::getBackPrinters(bool transfer)
{
    // A hurry-up is for a dish that may have been sent in full already, so it is routed even with
    // nothing left to print.
    const bool everyLine = m_type == TqmBackPrinterType::tbaktCall;
    for (int row : std::as_const(m_rows)) {
        if (!everyLine && !FloatGT(unsent(row), 0) && !FloatGT(unsentReturn(row), 0))
            continue;
        if (VarToBoolean(m_lineDs->ValueAt(row, QStringLiteral("IsPackage")))) {
            TqmDataSet* parts = components(row);
            // The side dishes of one set meal may go to several kitchens, so the line keeps a set
            // of keys rather than one.
            QSet<QString>& keys = m_packagePrintKeys[lineText(row, QStringLiteral("BillLineID"))];
            for (int c = 0; c < parts->RecordCount(); ++c)
                keys.insert(routeProduct(
                    VarToString(parts->ValueAt(c, QStringLiteral("ProductID"))), transfer));
            // A set meal without side dishes is cooked as it is: it goes where
            // its own product goes, never nowhere.
            if (parts->RecordCount() == 0)
                keys.insert(routeProduct(lineText(row, QStringLiteral("ProductID")), transfer));
        } else {
            routeProduct(lineText(row, QStringLiteral("ProductID")), transfer);
        }
    }
}

// Tells whether a line concerns this printer. A set meal that getBackPrinters skipped has no keys
// and belongs nowhere. A single dish is matched by product, so a fully sent line can still belong
// when another line of the same product is being printed; addLineRows adds nothing for it.
bool TqmBackPrinter::belongs(int row, const Entry& entry) const
{
    if (VarToBoolean(m_lineDs->ValueAt(row, QStringLiteral("IsPackage"))))
        return m_packagePrintKeys.value(lineText(row, QStringLiteral("BillLineID")))
            .contains(entry.Key);
    return m_productPrints.value(lineText(row, QStringLiteral("ProductID"))) == entry.Key;
}

// ---- tickets

void TqmBackPrinter::commonCells(TtpReportData& data) const
{
    QString table;
    // The first case that applies fills the table cell: the text of a table change, then table and
    // guests, as in "A3(4人)", then the serial number, as in "流水:12号". With none of them the cell
    // stays empty.
    if (!m_changeTableText.isEmpty()) {
        table = m_changeTableText;
    } else if (m_billDs->AsString(QStringLiteral("EntryTypeID")) ==
               TDiningService::DiningBillEntry) {
        table = m_billDs->AsString(QStringLiteral("TableName")) + QLatin1Char('(') +
                QString::number(m_billDs->AsInteger(QStringLiteral("Persons"))) +
                QStringLiteral("人)");
    } else if (m_billDs->AsInteger(QStringLiteral("DiningSerial")) >= 1) {
        table = QStringLiteral("流水:") +
                QString::number(m_billDs->AsInteger(QStringLiteral("DiningSerial"))) +
                QStringLiteral("号");
    }
    if (m_type == TqmBackPrinterType::tbaktRePrint)
        table += QStringLiteral("[补打]");
    data.AddStaticCell(QStringLiteral("桌台号"), table);
    data.AddStaticCell(QStringLiteral("消费单号"), m_billDs->AsString(QStringLiteral("DocNo")));
    // An open bill has no check-out time yet: the cell stays empty.
    data.AddStaticCell(QStringLiteral("消费时间"),
                       m_billDs->IsNull(QStringLiteral("CheckOutDate"))
                           ? QString()
                           : m_billDs->AsDateTime(QStringLiteral("CheckOutDate"))
                                 .toString(QStringLiteral("hh:mm:ss")));
    data.AddStaticCell(QStringLiteral("收银员"), m_cashier);
    // The row set has to exist before any row is added, as the row builders use the result of
    // GetRowSetData without a check. Both head methods get it from here.
    data.AddRowSet(kDishRows);
}

TtpReportData TqmBackPrinter::totalHead() const
{
    const QString docNo = m_billDs->AsString(QStringLiteral("DocNo"));
    const bool transfer = m_type == TqmBackPrinterType::tbaktTrans;
    TtpReportData data;
    data.PrintTitle = (transfer ? QStringLiteral("传菜单") : QStringLiteral("后厨单")) + docNo;
    data.AddStaticCell(QStringLiteral("点菜总单名"),
                       transfer ? QStringLiteral("传菜单") : QStringLiteral("点菜总单"));
    data.AddStaticCell(QStringLiteral("副标题"), m_default.PrintTitle.trimmed());
    data.AddStaticCell(QStringLiteral("消费备注"), m_billDs->AsString(QStringLiteral("BillNotes")));
    // The heads differ only in the cells above; table, bill number, time, cashier and the empty
    // row set come from one place for total and part tickets.
    commonCells(data);
    return data;
}

TtpReportData TqmBackPrinter::partHead() const
{
    QString title = QStringLiteral("打印后厨分单");
    // An order ticket keeps the subtitle from the settings; the cases below replace it for the
    // other kinds of print.
    QString subtitle = m_default.PrintTitle.trimmed();
    switch (m_type) {
    case TqmBackPrinterType::tbaktTrans:
        title = QStringLiteral("打印后厨传菜分单");
        subtitle = QStringLiteral("传菜单");
        break;
    case TqmBackPrinterType::tbaktCall:
        title = QStringLiteral("打印后厨催菜分单");
        subtitle = QStringLiteral("催菜单");
        break;
    case TqmBackPrinterType::tbaktChangeTable:
        title = QStringLiteral("打印换台通知单");
        subtitle = QStringLiteral("换台通知单");
        break;
    default:
        break;
    }
    TtpReportData data;
    data.PrintTitle = title + m_billDs->AsString(QStringLiteral("DocNo"));
    data.AddStaticCell(QStringLiteral("副标题"), subtitle);
    // The order's note goes with its dishes to every kitchen; a hurry-up or
    // a table change only names them.
    const bool dishes =
        m_type != TqmBackPrinterType::tbaktCall && m_type != TqmBackPrinterType::tbaktChangeTable;
    data.AddStaticCell(QStringLiteral("消费备注"),
                       dishes ? m_billDs->AsString(QStringLiteral("BillNotes")) : QString());
    commonCells(data);
    return data;
}

QString TqmBackPrinter::dishName(int row) const
{
    // A temporary dish has its name on the bill line itself and is marked, so the kitchen can tell
    // it from a regular product.
    if (VarToBoolean(m_lineDs->ValueAt(row, QStringLiteral("IsTempProduct"))))
        return lineText(row, QStringLiteral("TempProductName")) + QStringLiteral("[临时]");
    return lineText(row, QStringLiteral("ProductName"));
}

// Adds one dish and, for a set meal that shows its parts, the side dishes this printer cooks.
// quantity is what the dish row shows. portions is the number of single rows or tickets the line
// is split into, or 0 when it is not split; it only divides the side dish quantities.
void TqmBackPrinter::addDishRows(TtpReportData& data, int row, const Entry& entry, double quantity,
                                 double portions)
{
    QString name = dishName(row);
    const QString notes = lineText(row, QStringLiteral("DiningNotes"));
    if (!notes.isEmpty())
        name += QLatin1Char('(') + notes + QLatin1Char(')');
    // On a hurry-up the mark for it takes the place of the line's status.
    if (m_type == TqmBackPrinterType::tbaktCall) {
        name += QStringLiteral("-[催菜]");
    } else {
        const QString status = shownStatusName(lineText(row, QStringLiteral("StatusID")));
        if (!status.isEmpty())
            name += QStringLiteral("-[") + status + QLatin1Char(']');
    }
    TtpRowSetData& rows = *data.GetRowSetData(kDishRows);
    TtpRowData& dish = rows.AddRow();
    dish.AddCell(QStringLiteral("括号"), QStringLiteral("[]"));
    dish.AddCell(kDish, name);
    dish.AddCell(kQuantity, qty(quantity) + lineText(row, QStringLiteral("UnitName")));

    if (!VarToBoolean(m_lineDs->ValueAt(row, QStringLiteral("IsPackage"))) ||
        !VarToBoolean(m_lineDs->ValueAt(row, QStringLiteral("IsDisplayAssemble"))))
        return;
    TqmDataSet* parts = components(row);
    for (int c = 0; c < parts->RecordCount(); ++c) {
        const QString productID = VarToString(parts->ValueAt(c, QStringLiteral("ProductID")));
        // Each kitchen sees only the side dishes routed to it, although the set meal's own row
        // appears on the tickets of all its kitchens.
        if (m_productPrints.value(productID) != entry.Key)
            continue;
        // Side dishes carry their own printed count, so one already sent in full is left out even
        // while its set meal is printed.
        const double left = VarToDouble(parts->ValueAt(c, QStringLiteral("Quantity"))) +
                            VarToDouble(parts->ValueAt(c, QStringLiteral("GiveQty"))) -
                            VarToDouble(parts->ValueAt(c, QStringLiteral("BackPrintQty")));
        if (FloatEQ(left, 0))
            continue;
        TtpRowData& part = rows.AddRow();
        part.AddCell(kDish, QStringLiteral("-[配]") +
                                VarToString(parts->ValueAt(c, QStringLiteral("ProductName"))));
        // The side dish count covers the whole line, so a split line shows its share on each
        // portion. With 3 portions and 6 side dishes left, each of the three rows shows 2;
        // unsplit, one row shows 6.
        part.AddCell(kQuantity, qty(FloatGT(portions, 1) ? left / portions : left) +
                                    VarToString(parts->ValueAt(c, QStringLiteral("UnitName"))));
    }
}

// Adds the row that tells a kitchen to take portions back. If an earlier return was already
// printed, both counts are shown: of 3 returned with 1 printed before, the row says "/已退:1/现退:2"
// and its quantity cell counts only the 2.
void TqmBackPrinter::addReturnRow(TtpReportData& data, int row) const
{
    const double sent = lineDouble(row, QStringLiteral("ReturnBackPrintQty"));
    const double now = unsentReturn(row);
    QString name = QStringLiteral("退:") + dishName(row) + QLatin1Char('(') +
                   lineText(row, QStringLiteral("ReturnNotes"));
    if (FloatGT(sent, 0))
        name += QStringLiteral("/已退:") + qty(sent) + QStringLiteral("/现退:") + qty(now);
    name += QLatin1Char(')');
    TtpRowData& ret = data.GetRowSetData(kDishRows)->AddRow();
    ret.AddCell(kDish, name);
    ret.AddCell(kQuantity,
                QStringLiteral("退菜:") + qty(now) + lineText(row, QStringLiteral("UnitName")));
}

void TqmBackPrinter::addLineRows(TtpReportData& data, int row, const Entry& entry)
{
    // Portions split: as many rows of one as the whole number of portions.
    const double left = unsent(row);
    if (FloatGT(left, 0)) {
        // With 3 portions left, a splitting printer gets three rows of 1, while 2.5 stays a single
        // row of 2.5.
        if (entry.Route.IsPrintNumberExpend && isWholeAboveOne(left)) {
            for (long i = 0; i < std::lround(left); ++i)
                addDishRows(data, row, entry, 1, left);
        } else {
            addDishRows(data, row, entry, left, 0);
        }
    }
    // Tested on its own, since a line with nothing left to cook can still have a return the
    // kitchen must hear of.
    if (FloatGT(unsentReturn(row), 0))
        addReturnRow(data, row);
}

void TqmBackPrinter::send(const TtpReportData& data, TtpTemplateType templateType,
                          const Entry& entry, int copies)
{
    TtpPrinterInfo printer;
    printer.Printer = entry.Route.Printer;
    printer.PrintWidth = entry.Route.PrintWidth;
    printer.PrintNumber = copies;
    // Success means the print program accepted the task. The callback runs for each such ticket
    // while the print is still going on, and an unset one is skipped.
    if (SendPrintTask(data, templateType, printer)) {
        if (TicketTaken)
            TicketTaken();
        return;
    }
    // The count and the list grow together, and sendMissedAgain shrinks them together. The whole
    // ticket is kept, so it can go out again unchanged without reading the bill anew.
    ++m_undelivered;
    m_missed.append({data, templateType, printer, entry.Key});
    TqmLog::CreateErrorLog()->Write(QStringLiteral("后厨单未送达打印程序：%1，打印机[%2]")
                                        .arg(data.PrintTitle, printer.Printer));
}

// Sends the kept tickets once more and returns true when none is left. TicketTaken is not called
// for a ticket that gets through here.
bool TqmBackPrinter::sendMissedAgain()
{
    if (m_missed.isEmpty())
        return true;
    // Without a print process nothing is tried; the tickets and the delivery sets stay as they
    // were.
    if (!NeedPrintProcess())
        return false;
    for (qsizetype i = 0; i < m_missed.size();) {
        const Missed& ticket = m_missed.at(i);
        if (!SendPrintTask(ticket.Data, ticket.Template, ticket.Printer)) {
            ++i;
            continue;
        }
        TqmLog::CreateErrorLog()->Write(QStringLiteral("后厨单已重新送达打印程序：%1，打印机[%2]")
                                            .arg(ticket.Data.PrintTitle, ticket.Printer.Printer));
        // ticket refers into the list, so the log entry is written before the removal. The index
        // stays put because the next ticket moves into this place.
        m_missed.removeAt(i);
        --m_undelivered;
    }
    // A printer whose last kept ticket got through now counts its lines as delivered.
    settleLines();
    return m_missed.isEmpty();
}

// Rebuilds both sets from the printers that still have a missed ticket. A line printed at two
// kitchens can land in both sets: if K1 took its ticket for set meal L1 and K2 did not, L1 is
// delivered and undelivered at once.
void TqmBackPrinter::settleLines()
{
    QSet<QString> missing;
    for (const Missed& ticket : std::as_const(m_missed))
        missing.insert(ticket.EntryKey);
    m_deliveredLines.clear();
    m_undeliveredLines.clear();
    for (auto it = m_entryLines.cbegin(); it != m_entryLines.cend(); ++it)
        (missing.contains(it.key()) ? m_undeliveredLines : m_deliveredLines).unite(it.value());
}

// These are the lines some printers took and others did not. The copy is needed because
// intersect() changes the set it is called on.
QSet<QString> TqmBackPrinter::splitLines() const
{
    return QSet<QString>(m_undeliveredLines).intersect(m_deliveredLines);
}

void TqmBackPrinter::printTotal(const Entry& entry)
{
    TtpReportData data = totalHead();
    QString category;
    for (int row : std::as_const(m_rows)) {
        if (!belongs(row, entry))
            continue;
        const double left = unsent(row);
        const double returned = unsentReturn(row);
        // A heading is added only ahead of a line that has something to print, so a category whose
        // lines were all sent before leaves no bare heading.
        if (m_default.IsCategory && (FloatGT(left, 0) || FloatGT(returned, 0))) {
            const QString name = lineText(row, QStringLiteral("CategoryName"));
            if (name != category) {
                category = name;
                data.GetRowSetData(kDishRows)->AddRow().AddCell(kDish, QLatin1Char('[') + name +
                                                                           QLatin1Char(']'));
            }
        }
        addLineRows(data, row, entry);
    }
    send(data, TtpTemplateType::tplBackDining, entry, entry.Route.BackPrintTotalNumber);
}

// Prints one total ticket per category instead of one for the whole bill. It needs m_rows sorted
// by category, as a category met again after another one would start a second ticket. The number
// of copies is that of the part tickets.
void TqmBackPrinter::printTotalByCategory(const Entry& entry)
{
    std::optional<TtpReportData> data;
    QString category;
    bool first = true;
    for (int row : std::as_const(m_rows)) {
        if (!belongs(row, entry))
            continue;
        const QString name = lineText(row, QStringLiteral("CategoryName"));
        // The first flag matters when the first category name is empty: it equals the initial
        // value of category, and without the flag no ticket would exist when addLineRows uses it.
        if (first || name != category) {
            // A new category closes the ticket before it; the last ticket has no successor and is
            // sent after the loop.
            if (data)
                send(*data, TtpTemplateType::tplBackDining, entry, entry.Route.BackPrintPartNumber);
            first = false;
            category = name;
            data = totalHead();
            data->GetRowSetData(kDishRows)->AddRow().AddCell(kDish, QLatin1Char('[') + name +
                                                                        QLatin1Char(']'));
        }
        addLineRows(*data, row, entry);
    }
    if (data)
        send(*data, TtpTemplateType::tplBackDining, entry, entry.Route.BackPrintPartNumber);
}

// Gives every dish a ticket of its own, and every return another one, so dishes and returns do not
// share a part ticket.
void TqmBackPrinter::printParts(const Entry& entry)
{
    for (int row : std::as_const(m_rows)) {
        if (!belongs(row, entry))
            continue;
        const double left = unsent(row);
        if (FloatGT(left, 0)) {
            const bool split = entry.Route.IsPrintNumberExpend && isWholeAboveOne(left);
            // A quantity that counts as whole may lie slightly below its number, so it is rounded;
            // a bare cast could drop a ticket.
            const int tickets = split ? static_cast<int>(std::lround(left)) : 1;
            for (int i = 0; i < tickets; ++i) {
                TtpReportData data = partHead();
                addDishRows(data, row, entry, split ? 1 : left, split ? left : 0);
                send(data, TtpTemplateType::tplBackPartDining, entry,
                     entry.Route.BackPrintPartNumber);
            }
        }
        if (FloatGT(unsentReturn(row), 0)) {
            TtpReportData data = partHead();
            addReturnRow(data, row);
            send(data, TtpTemplateType::tplBackPartDining, entry, entry.Route.BackPrintPartNumber);
        }
    }
}

void TqmBackPrinter::printEntry(const Entry& entry)
{
    // Dishes set not to print leave before their lines are noted, so they count neither as
    // delivered nor as undelivered.
    if (entry.Route.PrintType == TqmBackPrinterInfo::PrintTypeNot)
        return;
    // The two kinds are independent: a printer set for both gets the total ticket and then the
    // part tickets.
    if (entry.Route.IsBackPrintTotal) {
        if (m_default.IsBackPrintTotalCatePart)
            printTotalByCategory(entry);
        else
            printTotal(entry);
    }
    if (entry.Route.IsBackPrintPart)
        printParts(entry);
    // Every line of a printer that missed a ticket counts as not delivered
    // to it: a second ticket is better than a dish the kitchen never sees.
    QSet<QString>& lines = m_entryLines[entry.Key];
    for (int row : std::as_const(m_rows))
        if (belongs(row, entry) &&
            (FloatGT(unsent(row), 0) || FloatGT(unsentReturn(row), 0) ||
             m_packagePrintKeys.contains(lineText(row, QStringLiteral("BillLineID")))))
            lines.insert(lineText(row, QStringLiteral("BillLineID")));
    // Done after each printer, so the delivery sets are right for all printers handled so far.
    settleLines();
}

bool TqmBackPrinter::printLines(bool transfer)
{
    m_type = transfer ? TqmBackPrinterType::tbaktTrans : m_type;
    // loadBill has already listed the rows for some callers; without clearing, their lines would
    // print twice.
    m_rows.clear();
    for (int row = 0; row < m_lineDs->RecordCount(); ++row)
        m_rows.append(row);
    // Sorting comes before routing, so entries and tickets both follow the category order.
    if (m_default.IsCategory || m_default.IsBackPrintTotalCatePart)
        sortRowsByCategory();
    getBackPrinters(transfer);
    // Nothing was routed to the pass, which counts as false here although no ticket was lost;
    // PrintClaim tells the two apart by the undelivered count.
    if (transfer && m_prints.isEmpty())
        return false;
    for (const Entry& entry : std::as_const(m_prints))
        printEntry(entry);
    return m_undelivered == 0;
}

// ---- the prints

bool TqmBackPrinter::Print(TqmDataSet* billDs, TqmDataSet* billLineDs)
{
    // The datasets belong to the caller. The object keeps plain pointers to them, so they have to
    // outlive any use of it that reads the bill.
    reset();
    // Only the base part of m_default is assigned, so IsPrintAll, which belongs to the pass
    // settings, has to be set apart.
    static_cast<TqmBackPrinterInfo&>(m_default) =
        TSettingService::GetBackPrinterSettingInfoCache(m_posSiteID);
    m_default.IsPrintAll = false;
    if (!m_default.IsPrinter) {
        m_printerOff = true;
        return false;
    }
    m_billDs = billDs;
    m_lineDs = billLineDs;
    return printLines(false);
}

bool TqmBackPrinter::Print(const QString& billID)
{
    reset();
    // Checked before the bill is read, so a site without a kitchen printer costs no queries. The
    // nested Print checks again after its own reset().
    if (!TSettingService::GetBackPrinterSettingInfoCache(m_posSiteID).IsPrinter) {
        m_printerOff = true;
        return false;
    }
    // Kept after the print: they are what the tickets held.
    m_ownBill = TDiningService::GetDiningBillViewByID(billID);
    m_ownLines = TDiningService::GetDiningBillLineViewByID(billID);
    m_ownBill->First();
    return Print(m_ownBill.get(), m_ownLines.get());
}

bool TqmBackPrinter::PrintTrans(const QString& billID)
{
    reset();
    m_default = TSettingService::GetTransPrinterSettingInfo(m_posSiteID);
    if (!m_default.IsPrinter) {
        m_printerOff = true;
        return false;
    }
    // An unknown bill is not stopped here; it has no lines, so printLines finds no printer and
    // returns false.
    loadBill(billID);
    return printLines(true);
}

bool TqmBackPrinter::PrintClaim(const TDiningBackPrintClaim& claim, bool transfer)
{
    reset();
    if (transfer) {
        m_default = TSettingService::GetTransPrinterSettingInfo(m_posSiteID);
    } else {
        // Starting from a fresh value drops pass settings an earlier print may have left, as the
        // next assignment covers only the base part.
        m_default = TqmTransPrinterInfo();
        static_cast<TqmBackPrinterInfo&>(m_default) =
            TSettingService::GetBackPrinterSettingInfoCache(m_posSiteID);
        m_default.IsPrintAll = false;
    }
    if (!m_default.IsPrinter) {
        m_printerOff = true;
        return false;
    }
    // A claim that holds no bill or no lines has nothing to print, which counts as success.
    if (!claim.Bill || claim.Bill->IsEmpty() || !claim.Lines)
        return true;
    m_billDs = claim.Bill.get();
    m_lineDs = claim.Lines.get();
    m_claimParts = &claim.Parts;
    const bool delivered = printLines(transfer);
    // The side dishes are reached through the claim only while printing. m_lineDs goes on pointing
    // into it, and Finish() reads dish names through that, so the claim has to live on.
    m_claimParts = nullptr;
    // No dish routed to the pass is not a failure of the order.
    return delivered || m_undelivered == 0;
}

// Prints one hurry-up ticket, on part ticket paper and in one copy, for the first line loaded.
// Nothing is marked as sent.
bool TqmBackPrinter::PrintCall(const QString& billID, const QString& billLineID)
{
    reset();
    static_cast<TqmBackPrinterInfo&>(m_default) =
        TSettingService::GetBackPrinterSettingInfo(m_posSiteID);
    if (!m_default.IsPrinter) {
        m_printerOff = true;
        return false;
    }
    loadBill(billID, billLineID);
    // Set before routing, as getBackPrinters would otherwise pass over a dish that was already
    // sent.
    m_type = TqmBackPrinterType::tbaktCall;
    getBackPrinters(false);
    if (m_prints.isEmpty() || m_rows.isEmpty())
        return false;
    // This is a copy, so changing its route leaves m_prints alone. The key stays that of the first
    // route, and side dishes are still matched by it.
    Entry entry = m_prints.first();
    // A dish the kitchen is never sent has no kitchen printer of its own: the
    // hurry-up goes to the site's kitchen printer rather than to no printer.
    if (entry.Route.PrintType == TqmBackPrinterInfo::PrintTypeNot)
        entry.Route = m_default;
    TtpReportData data = partHead();
    const int row = m_rows.first();
    // Shows the ordered quantity rather than what is unsent, which is usually nothing by the time
    // a dish is hurried.
    addDishRows(data, row, entry, lineDouble(row, QStringLiteral("Quantity")), 0);
    send(data, TtpTemplateType::tplBackPartDining, entry, 1);
    return m_undelivered == 0;
}

// Tells every kitchen that has a dish of the bill, and the pass when it has a printer, that the
// table moved. The tickets carry a head and no dish rows.
bool TqmBackPrinter::PrintChangeTable(const QString& billID, const QString& oldTableID)
{
    reset();
    static_cast<TqmBackPrinterInfo&>(m_default) =
        TSettingService::GetBackPrinterSettingInfoCache(m_posSiteID);
    if (!m_default.IsPrinter) {
        m_printerOff = true;
        return false;
    }
    loadBill(billID);
    m_type = TqmBackPrinterType::tbaktChangeTable;
    m_changeTableText = QStringLiteral("餐台[") +
                        TDiningTableService::GetDiningTableNameByID(oldTableID) +
                        QStringLiteral("]换到[") + m_billDs->AsString(QStringLiteral("TableName")) +
                        QLatin1Char(']');
    // All lines are routed, sent or not: a kitchen still cooking a dish has to know its new table.
    // Set meals are routed by their own product here.
    for (int row : std::as_const(m_rows))
        routeProduct(lineText(row, QStringLiteral("ProductID")), false);
    QList<Entry> targets;
    for (const Entry& entry : std::as_const(m_prints))
        if (entry.Route.PrintType != TqmBackPrinterInfo::PrintTypeNot)
            targets.append(entry);
    const TqmTransPrinterInfo trans = TSettingService::GetTransPrinterSettingInfo(m_posSiteID);
    if (trans.IsPrinter)
        targets.append({PrinterKey(trans), trans});
    // Each target gets one copy, whatever copy counts its route is set to.
    for (const Entry& entry : std::as_const(targets))
        send(partHead(), TtpTemplateType::tplBackPartDining, entry, 1);
    return m_undelivered == 0;
}

// Runs all the steps in order for a caller that needs none of them apart. An empty result means
// there is nothing to tell the user; otherwise it holds the messages, one per line.
QString TqmBackPrinter::PrintNewDishTickets(const QString& billID)
{
    TqmNewDishTickets tickets(billID);
    if (!tickets.Claim())
        return QString();
    tickets.PrintKitchen();
    tickets.PrintPass();
    return tickets.Finish();
}

QString TqmBackPrinter::KitchenPartNotDeliveredText(const QStringList& dishes)
{
    return QStringLiteral("部分后厨单未送达打印程序，这些菜品已有厨房收到，不再重复打印，"
                          "请通知其他厨房：") +
           dishes.join(QStringLiteral("、"));
}

QString TqmBackPrinter::PassNotDeliveredText(const QStringList& dishes)
{
    return QStringLiteral("传菜单未送达打印程序，厨房已收到这些菜品，不再重复打印，请通知传菜：") +
           dishes.join(QStringLiteral("、"));
}

// ---- the new dishes' tickets, step by step

TqmNewDishTickets::TqmNewDishTickets(QString billID)
    : m_billID(std::move(billID))
{
}

// Returns false when neither printer is switched on, and then no printing should follow. The
// settings are read once here, and both print steps go by that reading.
bool TqmNewDishTickets::Claim()
{
    const QString site = TqmAppEnv::getAppEnv()->LocalPosSiteID;
    m_kitchenOn = TSettingService::GetBackPrinterSettingInfoCache(site).IsPrinter;
    m_passOn = TSettingService::GetTransPrinterSettingInfo(site).IsPrinter;
    if (!m_kitchenOn && !m_passOn) {
        TDiningService::SaveDiningBackPrintQty(m_billID);
        return false;
    }
    // The quantities are claimed before anything prints: a second station
    // printing the same bill meanwhile claims only what this one did not.
    m_claim = TDiningService::ClaimDiningBackPrintQty(m_billID);
    return true;
}

// Has to be called before PrintKitchen(), as tickets report while they are being sent. Pass
// tickets do not report.
void TqmNewDishTickets::SetKitchenTicketTaken(std::function<void()> taken)
{
    m_kitchen.TicketTaken = std::move(taken);
}

void TqmNewDishTickets::PrintKitchen()
{
    // The result is not used: Finish() takes what it needs from the delivery sets of the printer
    // objects.
    if (m_kitchenOn)
        m_kitchen.PrintClaim(m_claim, false);
}

void TqmNewDishTickets::PrintPass()
{
    if (m_passOn)
        m_pass.PrintClaim(m_claim, true);
}

QString TqmNewDishTickets::Finish()
{
    // A line one kitchen printer took and another missed (a set meal whose
    // dishes two kitchens cook) cannot be given back: the kitchen that has
    // its part would cook it twice. The missed tickets go again at once,
    // the print program started again when it is gone; what still misses is
    // told, never printed again later.
    QStringList kitchenLost;
    // Resending covers all tickets the kitchen printers missed, not only those of the split lines,
    // so the sets are read again afterwards.
    if (!m_kitchen.splitLines().isEmpty()) {
        m_kitchen.sendMissedAgain();
        const QSet<QString> split = m_kitchen.splitLines();
        const TqmDataSet& lines = *m_claim.Lines;
        for (int row = 0; row < lines.RecordCount(); ++row)
            if (split.contains(VarToString(lines.ValueAt(row, QStringLiteral("BillLineID")))))
                kitchenLost.append(m_kitchen.dishName(row));
    }
    // Only lines no kitchen took can be given back. If K2 missed L1 and L2 and K1 took L1, then L1
    // is split and L2 alone stays in missed.
    QSet<QString> missed = m_kitchen.m_undeliveredLines;
    missed.subtract(m_kitchen.splitLines());
    // The pass missed only dishes the kitchen took: its tickets go again,
    // since nothing of them is given back to be printed later.
    const auto takenByKitchen = [&](const QString& lineID) {
        return m_kitchen.m_deliveredLines.contains(lineID) && !missed.contains(lineID);
    };
    // If even one line is going to be given back, the pass tickets are not resent, since that line
    // will be printed for the pass again and would show up twice.
    if (!m_pass.m_undeliveredLines.isEmpty() &&
        std::all_of(m_pass.m_undeliveredLines.cbegin(), m_pass.m_undeliveredLines.cend(),
                    takenByKitchen) &&
        m_pass.sendMissedAgain())
        m_pass.m_undeliveredLines.clear();
    QStringList passLost;
    bool passGivenBack = false;
    for (const QString& lineID : std::as_const(m_pass.m_undeliveredLines)) {
        // A line the kitchen did not take goes back once for both printers. One it did take stays
        // claimed and is only reported, as giving it back would have it cooked again.
        if (!takenByKitchen(lineID)) {
            missed.insert(lineID);
            passGivenBack = true;
        } else {
            passLost.append(lineID);
        }
    }
    if (!missed.isEmpty()) {
        // A failure to give back is logged and goes no further, so the user still gets the
        // messages below about the tickets.
        try {
            TDiningService::ReturnDiningBackPrintQty(m_billID, m_claim, missed);
        } catch (const std::exception& e) {
            TqmLog::CreateErrorLog()->Write(QStringLiteral("后厨单未送达，退回未打印数量失败：%1")
                                                .arg(QString::fromUtf8(e.what())));
        }
    }
    QStringList problems;
    // The pass's misses of dishes only it prints are given back as the
    // kitchen's are, and said alike.
    if ((m_kitchen.Undelivered() > 0 && (!missed.isEmpty() || kitchenLost.isEmpty())) ||
        (m_pass.Undelivered() > 0 && (passGivenBack || passLost.isEmpty())))
        problems << TqmBackPrinter::NotDeliveredText();
    if (!kitchenLost.isEmpty()) {
        problems << TqmBackPrinter::KitchenPartNotDeliveredText(kitchenLost);
        TqmLog::CreateErrorLog()->Write(problems.last());
    }
    if (!passLost.isEmpty()) {
        QStringList dishes;
        const TqmDataSet& lines = *m_claim.Lines;
        // Walking the claim's lines turns the line IDs into dish names in the order of the bill,
        // which the set they came from does not keep.
        for (int row = 0; row < lines.RecordCount(); ++row)
            if (passLost.contains(VarToString(lines.ValueAt(row, QStringLiteral("BillLineID")))))
                dishes.append(m_pass.dishName(row));
        problems << TqmBackPrinter::PassNotDeliveredText(dishes);
        TqmLog::CreateErrorLog()->Write(problems.last());
    }
    return problems.join(QLatin1Char('\n'));
}
