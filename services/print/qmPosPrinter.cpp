/*
 * Builds the print data of one dining bill ticket and hands it to the print program. The ID
 * overload of Print reads the bill and its lines and passes them to the dataset overload, which
 * calls BuildPrintData and then SendPrintTask. BuildPrintData fills the head, member and amount
 * cells, then the pay rows, dish rows and logo; payments, set-meal parts and the member are read
 * from the services along the way. The ticket type must be set before any of this, because it
 * decides which cells are filled, which lines appear and how refunds and change are stated. The
 * object keeps the last ticket's data, delivery state and logo error for the caller to ask
 * afterwards.
 */
#include "qmPosPrinter.h"

#include "qmAppEnv.h"
#include "qmDiningService.h"
#include "qmFunc.h"
#include "qmLog.h"
#include "qmMemberService.h"
#include "qmPrintTaskClient.h"
#include "qmPrinterInfoCopy.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmUserLogin.h"

#include <QImage>
#include <algorithm>
#include <utility>

namespace {

// Print looks this row set up again by the same name to see whether an order record has anything
// to send, so the name used for adding and for counting must stay one constant.
const QString kDishRows = QStringLiteral("菜品行");
const QString kPayRows = QStringLiteral("支付行");
const QString kDish = QStringLiteral("菜品");
const QString kQuantity = QStringLiteral("数量");
const QString kAmount = QStringLiteral("金额");
// Filled in one of two places: addAmountCells takes it from the bill, while for an order record
// BuildPrintData takes it from the total that addDishRows returns.
const QString kExpend = QStringLiteral("消费合计");

// Money as the ticket shows it: the currency symbol, then "#,##0.00".
QString money(const TqmCurrency& value)
{
    return value.Format(_CRY);
}

// An amount without the symbol, "#,##0.00".
QString amount(const TqmCurrency& value)
{
    return value.Format(QString());
}

// Up to two decimals, without trailing zeros: 2 gives "2", 1.5 gives "1.5" and 1234.5 gives
// "1,234.5".
QString qty(double value)
{
    return FormatFloat(QStringLiteral("#,0.##"), value);
}

// One decimal at the most, so 8.5 stays "8.5" and 9.99 becomes "10"; addAmountCells relies on that
// rounding to recognise a rate not worth showing.
QString rate(double value)
{
    return FormatFloat(QStringLiteral("0.#"), value);
}

// Typed reads of the rows of a line dataset.
struct LineReader {
    // Borrowed, so the dataset must outlive the reader. Rows are addressed by index, which lets
    // addDishRows visit the lines in an order of its own.
    TqmDataSet& ds;
    double num(int row, const QString& field) const { return VarToDouble(ds.ValueAt(row, field)); }
    TqmCurrency cur(int row, const QString& field) const
    {
        return VarToCurrency(ds.ValueAt(row, field));
    }
    QString text(int row, const QString& field) const
    {
        return VarToString(ds.ValueAt(row, field));
    }
    bool flag(int row, const QString& field) const { return VarToBoolean(ds.ValueAt(row, field)); }
    // What the line charges after the returns at checkout. Dishes given
    // back charge nothing: what stays served charges its own part of the
    // line's amount (a refund is worked out after the whole-bill allowance,
    // so the line's amount less it would charge a dish returned whole its
    // share of the allowance). A refund with no dish given back lowers the
    // line by what was refunded.
    TqmCurrency charged(int row) const
    {
        const TqmCurrency amount = cur(row, QStringLiteral("Amount"));
        const double quantity = num(row, QStringLiteral("Quantity"));
        // With Amount 100, Quantity 3 and one dish given back, two stay served and the line
        // charges 100 * 2 / 3 = 66.67. The clamp keeps a line with more returned than ordered at
        // zero instead of negative, and the test on quantity keeps the division from meeting a
        // zero.
        if (FloatGT(num(row, QStringLiteral("CheckReturnQty")), 0) && FloatGT(quantity, 0))
            return (amount * (std::max(served(row), 0.0) / quantity)).RoundTo(-2);
        return amount - cur(row, QStringLiteral("CheckReturnAmount"));
    }
    // The quantity served after the returns at checkout.
    double served(int row) const
    {
        // Can fall below zero when more is given back than the line holds; charged() clamps it,
        // the other callers take it as it is. ReturnQty plays no part here.
        return num(row, QStringLiteral("Quantity")) - num(row, QStringLiteral("CheckReturnQty"));
    }
};

// What an order record still has to send of a line.
struct Unsent {
    double gift = 0;
    double returned = 0;
    double ordered = 0;

    Unsent(const LineReader& l, int row)
    {
        gift =
            l.num(row, QStringLiteral("GiveQty")) - l.num(row, QStringLiteral("GiveBackPrintQty"));
        returned = l.num(row, QStringLiteral("ReturnQty")) -
                   l.num(row, QStringLiteral("ReturnBackPrintQty"));
        // BackPrintQty counts sent gifts together with sent charged dishes, so the unsent gifts
        // are taken off again. With Quantity 3, GiveQty 1, BackPrintQty 2 and GiveBackPrintQty 1,
        // gift is 0 and ordered is 3 + 1 - 2 - 0 = 2: one charged dish and the gift have gone out.
        ordered = l.num(row, QStringLiteral("Quantity")) + l.num(row, QStringLiteral("GiveQty")) -
                  l.num(row, QStringLiteral("BackPrintQty")) - gift;
    }
    // Compares with zero in both directions, so a negative remainder also counts as something to
    // send and keeps the line on the order record.
    bool IsEmpty() const { return FloatEQ(ordered, 0) && FloatEQ(gift, 0) && FloatEQ(returned, 0); }
};

TtpGraphicKind graphicKind(const QString& ext)
{
    // Accepts the extension with or without its dot and in either case, so ".JPG" and "jpg" are
    // the same. An empty or unknown extension ends up as PNG.
    const QString e = ext.toLower().remove(QLatin1Char('.'));
    if (e == QLatin1String("bmp"))
        return TtpGraphicKind::Bitmap;
    if (e == QLatin1String("jpg") || e == QLatin1String("jpeg"))
        return TtpGraphicKind::Jpeg;
    return TtpGraphicKind::Png;
}

} // namespace

QString TqmPosPrinter::NotDeliveredText()
{
    return QStringLiteral("收银小票未送达打印程序，没有打印！请检查打印程序后补打小票。");
}

// ---- the cells

void TqmPosPrinter::addHeadCells(TtpReportData& data, TqmDataSet& bill,
                                 const TqmPosPrinterInfo& settings)
{
    QString table;
    if (bill.AsString(QStringLiteral("EntryTypeID")) == TDiningService::DiningBillEntry) {
        table = QStringLiteral("桌号:") + bill.AsString(QStringLiteral("TableName"));
    } else {
        // Bills of other entry types have no table to name and show their serial instead. A serial
        // below 1 leaves the text empty, but the cell is still added.
        const int serial = bill.AsInteger(QStringLiteral("DiningSerial"));
        if (serial >= 1)
            table = QStringLiteral("流水:") + QString::number(serial) + QStringLiteral("号");
    }
    data.AddStaticCell(QStringLiteral("桌台号"), table);
    data.AddStaticCell(QStringLiteral("店名"), settings.PrintTitle);
    data.AddStaticCell(QStringLiteral("消费单号"), bill.AsString(QStringLiteral("DocNo")));
    data.AddStaticCell(QStringLiteral("人数"),
                       QString::number(bill.AsInteger(QStringLiteral("Persons"))) +
                           QStringLiteral("人"));
    // A bill not yet checked out has no check-out time: the cell stays empty.
    data.AddStaticCell(QStringLiteral("消费时间"),
                       bill.IsNull(QStringLiteral("CheckOutDate"))
                           ? QString()
                           : bill.AsDateTime(QStringLiteral("CheckOutDate"))
                                 .toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    // This is the user logged in at the moment of printing, not one read from the bill, so a
    // reprint names whoever reprints it. Without a user record the cell stays empty.
    const std::unique_ptr<TUserLogin> user =
        TUserLoginService::GetUserLoginInfoByID(TUserLoginService::GetCurrentUserLoginID());
    data.AddStaticCell(QStringLiteral("收银员"), user ? user->Name : QString());
    addMemberCells(data, bill.AsString(QStringLiteral("MemberID")));
}

void TqmPosPrinter::addMemberCells(TtpReportData& data, const QString& memberID)
{
    if (IsFKEmpty(memberID)) {
        data.AddStaticCell(QStringLiteral("会员"), QString());
        data.AddStaticCell(QStringLiteral("会员地址"), QString());
        return;
    }
    TqmDataSetPtr member;
    // The read is guarded here because the member is an extra on the ticket: a failure is logged
    // and the remaining cells and rows are still built. Both this path and an ID that finds no
    // member leave without adding the member cells.
    try {
        member = TMemberService::GetMemberViewByID(memberID);
    } catch (const TqmException& e) {
        // The ticket goes out without the member rather than not at all.
        TqmLog::CreateErrorLog()->Write(
            QStringLiteral("小票会员[%1]读取失败：%2").arg(memberID, e.message()));
        return;
    }
    if (!member || member->IsEmpty())
        return;
    QString text = member->AsString(QStringLiteral("Code")) + QLatin1Char('-') +
                   member->AsString(QStringLiteral("Name")) + QLatin1Char('[') +
                   member->AsString(QStringLiteral("RankName")) + QLatin1Char(']');
    // A zero or negative balance is left off. With one, the text takes the form
    // code-name[rank](balance), the balance with its currency symbol.
    const TqmCurrency balance = member->AsCurrency(QStringLiteral("BalanceAmount"));
    if (balance > TqmCurrency())
        text += QLatin1Char('(') + money(balance) + QLatin1Char(')');
    data.AddStaticCell(QStringLiteral("会员"), text);

    QString address = member->AsString(QStringLiteral("Address"));
    // The phone numbers hang on the address: a member without an address gets an empty cell even
    // when a number is on record.
    if (!address.isEmpty()) {
        const QString mobile = member->AsString(QStringLiteral("MobilePhone"));
        const QString phone = member->AsString(QStringLiteral("TelePhone"));
        if (!mobile.isEmpty())
            address += QStringLiteral(" M:") + mobile;
        if (!phone.isEmpty())
            address += QStringLiteral(" T:") + phone;
    }
    data.AddStaticCell(QStringLiteral("会员地址"), address);
}

void TqmPosPrinter::addAmountCells(TtpReportData& data, TqmDataSet& bill)
{
    // The order record leaves the bill's money out. Apart from the total, its cells are still
    // added but with empty text.
    const bool log = m_type == TqmPosPrinterType::tpostDiningLog;
    const TqmCurrency zero;
    const TqmCurrency expend = bill.AsCurrency(QStringLiteral("ExpendAmount"));
    const TqmCurrency returned = bill.AsCurrency(QStringLiteral("ReturnAmount"));
    const TqmCurrency discount = bill.AsCurrency(QStringLiteral("DiscountAmount"));
    const TqmCurrency allDiscount = bill.AsCurrency(QStringLiteral("AllDiscountAmount"));
    const TqmCurrency payable = bill.AsCurrency(QStringLiteral("PayableAmount"));
    const TqmCurrency coins = bill.AsCurrency(QStringLiteral("CoinsAmount"));

    // The order record states its own total after its lines.
    if (!log)
        data.AddStaticCell(kExpend, money(expend));
    data.AddStaticCell(QStringLiteral("退单金额"),
                       !log && returned > zero ? money(returned) : QString());
    data.AddStaticCell(QStringLiteral("折扣"),
                       !log && discount != zero ? money(discount) : QString());
    QString whole;
    if (!log && allDiscount != zero) {
        // The rate is taken on what remains after the dish discounts. With 200 spent, 20
        // discounted and a further 18 off the whole bill, the base is 180 and (180 - 18) / 180 *
        // 10 gives 9, shown as "(9折)" before the 18.00. An allowance of 1 on 1000 gives 9.99,
        // which rounds to "10", so just the amount is shown.
        const TqmCurrency base = expend - discount;
        // A bill whose dishes were all discounted away has no rate to show,
        // nor has an allowance too small to show one ("10折" is no discount).
        if (expend > zero && base > zero) {
            const QString shown = rate((base - allDiscount).ToDouble() / base.ToDouble() * 10);
            if (shown != QStringLiteral("10"))
                whole = QLatin1Char('(') + shown + QStringLiteral("折)");
        }
        whole += money(allDiscount);
    }
    data.AddStaticCell(QStringLiteral("整单折扣"), whole);
    data.AddStaticCell(QStringLiteral("应付金额"), log ? QString() : money(payable - returned));
    // Only the receipt and its reprint state money received; on the other types the paid and
    // change cells stay empty.
    const bool paid =
        m_type == TqmPosPrinterType::tpostNormal || m_type == TqmPosPrinterType::tpostRePrint;
    data.AddStaticCell(QStringLiteral("实付金额"), paid ? money(PaidAmount(bill)) : QString());
    // The change of a bill given back after checkout is in its cash row,
    // which shows the cash as it stayed.
    data.AddStaticCell(QStringLiteral("找零金额"),
                       paid && returned <= zero ? money(coins) : QString());
}

TqmCurrency TqmPosPrinter::PaidAmount(const TqmDataSet& bill)
{
    const TqmCurrency payable = bill.AsCurrency(QStringLiteral("PayableAmount"));
    const TqmCurrency returned = bill.AsCurrency(QStringLiteral("ReturnAmount"));
    // With 88 due and 12 change the result is 100, what was handed over. Once 20 has been refunded
    // it is 88 - 20 = 68, and the change no longer enters into it. PayRows makes the same
    // distinction, so a change here must be matched there or the pay rows stop adding up to this
    // cell.
    if (returned > TqmCurrency())
        return payable - returned;
    return payable + bill.AsCurrency(QStringLiteral("CoinsAmount"));
}

void TqmPosPrinter::addPayRows(TtpReportData& data, TqmDataSet& bill)
{
    TtpRowSetData& rows = data.AddRowSet(kPayRows);
    for (const TqmPayRow& r : PayRows(bill)) {
        TtpRowData& row = rows.AddRow();
        row.AddCell(QStringLiteral("支付方式"), r.Name);
        row.AddCell(QStringLiteral("支付金额"), amount(r.Amount));
    }
}

QList<TqmPayRow> TqmPosPrinter::PayRows(TqmDataSet& bill) const
{
    QList<TqmPayRow> rows;
    const QString billID = bill.AsString(QStringLiteral("BillID"));
    const TqmDataSetPtr pays = TDiningService::GetDiningBillPayLineViewByID(billID);
    const auto isCash = [&pays](int row) {
        return VarToString(pays->ValueAt(row, QStringLiteral("PayMethodID"))) ==
               TDiningService::CashPayMethod;
    };
    const bool statesHanded =
        m_type == TqmPosPrinterType::tpostNormal || m_type == TqmPosPrinterType::tpostRePrint;
    const TqmCurrency refunded = bill.AsCurrency(QStringLiteral("ReturnAmount"));
    const bool refunds = statesHanded && refunded > TqmCurrency();
    // The refund test matters: a bill paid in cash alone still needs its cash row once refund rows
    // are to stand under it.
    if (pays->RecordCount() == 1 && isCash(0) && !refunds)
        return rows;
    // The book keeps the cash net of the change; a receipt that states what
    // was handed over shows it as handed over, unless refunds follow it.
    TqmCurrency change =
        statesHanded && !refunds ? bill.AsCurrency(QStringLiteral("CoinsAmount")) : TqmCurrency();
    const LineReader p{*pays};
    for (int row = 0; row < pays->RecordCount(); ++row) {
        TqmCurrency handed = p.cur(row, QStringLiteral("Amount"));
        // The exchange hands the change to the first cash row and leaves zero behind, so a bill
        // with several cash rows counts it once. With 50 by card, 38 net cash and 12 change, the
        // rows read 50 and 50 and add up to the 100 of PaidAmount.
        if (isCash(row))
            handed += std::exchange(change, TqmCurrency());
        rows.append(
            {QLatin1Char('[') + p.text(row, QStringLiteral("PayName")) + QStringLiteral("支付]"),
             handed});
        // A voucher's face value on a row of its own under it, as the
        // hand-over ticket prints it: beside the amount it would wrap in the
        // amount's column of a roll, and it is no payment of its own.
        const TqmCurrency face = p.cur(row, QStringLiteral("FaceAmount"));
        // This row informs and is no part of the sum: whoever adds up the pay rows has to leave it
        // out.
        if (face > TqmCurrency())
            rows.append({FaceRowName(), face});
    }
    if (!refunds)
        return rows;
    // What the returns after checkout gave back, a row per tender as the
    // hand-over lists a shift's; what was given back before refunds kept
    // their tender, on a row of its own, so the rows still add up.
    const TqmDataSetPtr perTender = TDiningService::GetRefundPayMethodBill(billID);
    // The bill's own pay methods in the order of its pay rows, one entry per row, so a method used
    // twice appears twice.
    QStringList tenders;
    for (int row = 0; row < pays->RecordCount(); ++row)
        tenders << p.text(row, QStringLiteral("PayMethodID"));
    const QList<TDiningService::TRefundRow> back = TDiningService::RefundRows(*perTender, tenders);
    TqmCurrency listed;
    for (const TDiningService::TRefundRow& refund : back) {
        rows.append({QLatin1Char('[') + refund.Name + QLatin1Char(']'), refund.Amount});
        listed += refund.Amount;
    }
    // Refund rows carry negative amounts, while the bill's ReturnAmount is positive. With 30
    // refunded and one row of -20 listed, -30 - (-20) leaves -10 for a row of its own. When the
    // listed rows cover the whole refund the result is zero and no row is added.
    const TqmCurrency unlisted = TqmCurrency() - refunded - listed;
    if (!unlisted.IsZero())
        rows.append({RefundRowName(), unlisted});
    return rows;
}

void TqmPosPrinter::addComponentRows(TtpRowSetData& rows, TqmDataSet& lines, int row)
{
    // Reads the parts from the book by line ID, one read for each set meal that shows its parts.
    const TqmDataSetPtr parts = TDiningService::GetDiningBillLineAssembleViewByLineID(
        VarToString(lines.ValueAt(row, QStringLiteral("BillLineID"))));
    const LineReader c{*parts};
    for (int i = 0; i < parts->RecordCount(); ++i) {
        double quantity = c.num(i, QStringLiteral("Quantity"));
        // The same sum as the ordered quantity in Unsent: it comes down to Quantity - BackPrintQty
        // + GiveBackPrintQty, what is still to be sent without the gifts. Unlike a dish line, a
        // part whose result is zero still gets its row.
        if (m_type == TqmPosPrinterType::tpostDiningLog)
            quantity = c.num(i, QStringLiteral("GiveQty")) + quantity -
                       c.num(i, QStringLiteral("BackPrintQty")) -
                       (c.num(i, QStringLiteral("GiveQty")) -
                        c.num(i, QStringLiteral("GiveBackPrintQty")));
        TtpRowData& part = rows.AddRow();
        part.AddCell(kDish, QStringLiteral("-[配]") + c.text(i, QStringLiteral("ProductName")));
        part.AddCell(kQuantity, qty(quantity) + c.text(i, QStringLiteral("UnitName")));
    }
}

TqmCurrency TqmPosPrinter::addDishRows(TtpReportData& data, TqmDataSet& lines, bool byCategory,
                                       int printWidth)
{
    const bool log = m_type == TqmPosPrinterType::tpostDiningLog;
    const LineReader l{lines};
    // The lines are visited through this list of indexes, so sorting by category leaves the
    // caller's dataset in its own order.
    QList<int> order;
    for (int row = 0; row < lines.RecordCount(); ++row)
        order.append(row);
    // The stable sort keeps the lines of one category in bill order. Sorting goes by code while
    // headers open on a change of name, so neighbouring codes with the same name share one header.
    if (byCategory)
        std::stable_sort(order.begin(), order.end(), [&l](int a, int b) {
            return l.text(a, QStringLiteral("CategoryCode")) <
                   l.text(b, QStringLiteral("CategoryCode"));
        });

    TtpRowSetData& rows = data.AddRowSet(kDishRows);
    // Sums charged() over the lines that get past the unsent test; a line skipped there adds
    // nothing to this total or to a category's.
    TqmCurrency total;
    // The open category header and what its lines charge so far.
    TtpRowData* header = nullptr;
    TqmCurrency headerTotal;
    QString category;
    bool first = true;
    // A category's amount is known only after its last line, so the header row is added first and
    // gets its amount cell later through the kept pointer. This requires that adding further rows
    // leaves the earlier ones where they are in memory. Before the first header it does nothing.
    const auto closeHeader = [&] {
        if (header)
            header->AddCell(kAmount, money(headerTotal));
    };

    for (int row : std::as_const(order)) {
        const Unsent unsent(l, row);
        // Skipped before the category is looked at, so a category with nothing left to send opens
        // no header. Print depends on this: an order record without unsent dishes must end with no
        // rows at all.
        if (log && unsent.IsEmpty())
            continue;
        if (byCategory) {
            const QString name = l.text(row, QStringLiteral("CategoryName"));
            // The flag is needed for a first category with an empty name, which would otherwise
            // equal the initial value and open no header.
            if (first || name != category) {
                closeHeader();
                category = name;
                header = &rows.AddRow();
                header->AddCell(kDish, QLatin1Char('[') + name + QLatin1Char(']'));
                headerTotal = TqmCurrency();
            }
            headerTotal += l.charged(row);
        }
        first = false;
        total += l.charged(row);

        QString name =
            l.flag(row, QStringLiteral("IsTempProduct"))
                ? l.text(row, QStringLiteral("TempProductName")) + QStringLiteral("[临时]")
                : l.text(row, QStringLiteral("ProductName"));
        // The rate is out of ten, with 10 as full price: a price of 20 at 8.5 gives a unit price
        // of 17.
        const double discount =
            TDiningServiceHelper::ReadDiscountRate(l.num(row, QStringLiteral("Discount")));
        const TqmCurrency price = l.cur(row, QStringLiteral("Price"));
        // A quantity of one shows its price in the amount already, unless
        // money was handed back for it and the amount is no longer the price.
        const TqmCurrency unitPrice = price * (discount / 10);
        // Amounts are compared as printed text, so a difference below a cent does not count. One
        // dish at 17.00 charging 17.00 shows no unit price, two of them show "/17.00". Paper of 58
        // mm or less leaves it out, and so does a width of 0, which stands for the printer's own
        // width.
        if (!log && printWidth > 58 &&
            (!FloatEQ(l.served(row), 1) || amount(l.charged(row)) != amount(unitPrice)))
            name += QLatin1Char('/') + amount(unitPrice);
        if (!FloatEQ(discount, 10))
            name += QLatin1Char('(') + rate(discount) + QStringLiteral("折)");

        TtpRowData& dish = rows.AddRow();
        const QString unit = l.text(row, QStringLiteral("UnitName"));
        if (log) {
            // The split appears only when gifts or returns are waiting. Two ordered, one gift and
            // one return give "(消:2/赠:1/退:1)", while the quantity and amount cells go by the two
            // ordered.
            if (!FloatEQ(unsent.gift, 0) || !FloatEQ(unsent.returned, 0)) {
                name += QStringLiteral("(消:") + qty(unsent.ordered);
                if (!FloatEQ(unsent.gift, 0))
                    name += QStringLiteral("/赠:") + qty(unsent.gift);
                if (!FloatEQ(unsent.returned, 0))
                    name += QStringLiteral("/退:") + qty(unsent.returned);
                name += QLatin1Char(')');
            }
            dish.AddCell(kDish, name);
            dish.AddCell(kQuantity, qty(unsent.ordered) + unit);
            // Worked out from the unsent quantity, not read from the line's amount, which covers
            // the whole line: two unsent dishes at 20 with rate 8.5 give 20 * (2 * 8.5 / 10) =
            // 34.00.
            dish.AddCell(kAmount, amount(price * (unsent.ordered * discount / 10)));
        } else {
            const double give = l.num(row, QStringLiteral("GiveQty"));
            const double returned = l.num(row, QStringLiteral("ReturnQty"));
            const double checkReturned = l.num(row, QStringLiteral("CheckReturnQty"));
            // With Quantity 3, one gift and one given back at checkout, the name gets
            // "(消:2/赠:1/结退:1)", the quantity cell shows 2 + 1 = 3 and the amount charges the two.
            // ReturnQty is named here but not subtracted from any figure.
            if (FloatGT(give, 0) || FloatGT(returned, 0) || FloatGT(checkReturned, 0)) {
                name += QStringLiteral("(消:") + qty(l.served(row));
                if (FloatGT(give, 0))
                    name += QStringLiteral("/赠:") + qty(give);
                if (FloatGT(returned, 0))
                    name += QStringLiteral("/退:") + qty(returned);
                if (FloatGT(checkReturned, 0))
                    name += QStringLiteral("/结退:") + qty(checkReturned);
                name += QLatin1Char(')');
            }
            dish.AddCell(kDish, name);
            // What came to the table, the gifts with what was charged: a
            // dish given whole is one dish, not none.
            dish.AddCell(kQuantity, qty(l.served(row) + give) + unit);
            dish.AddCell(kAmount, amount(l.charged(row)));
        }
        // A set meal lists its parts only when the line also asks for it. They follow directly
        // under their dish and carry no amount, so they do not affect the totals.
        if (l.flag(row, QStringLiteral("IsPackage")) &&
            l.flag(row, QStringLiteral("IsDisplayAssemble")))
            addComponentRows(rows, lines, row);
    }
    // The loop closes a header when the next one opens, so the last category gets its amount here.
    closeHeader();
    return total;
}

void TqmPosPrinter::addLogo(TtpReportData& data)
{
    try {
        QImage picture;
        const QString ext = TSettingService::GetLogoImage(picture);
        // A store without a logo yields a null picture, which is no error: the ticket goes without
        // a graphic and the error text stays empty.
        if (!picture.isNull())
            data.HeaderGraphic = TtpGraphic::FromImage(picture, graphicKind(ext));
    } catch (const TqmException& e) {
        // A failed logo does not stop the ticket. The message is kept for LogoError as well as
        // logged.
        m_logoError = e.message();
        TqmLog::CreateErrorLog()->Write(m_logoError);
    }
}

// ---- the print

TtpReportData TqmPosPrinter::BuildPrintData(TqmDataSet* billDs, TqmDataSet* billLineDs,
                                            const TqmPosPrinterInfo& settings, int printWidth)
{
    // The object can print several tickets, and a logo error left from an earlier one would be
    // reported for this one.
    m_logoError.clear();
    TqmDataSet& bill = *billDs;
    // The field reads that follow use the current row, so the cursor has to stand on the bill
    // first. Both datasets must be non-null, as they are dereferenced unchecked.
    bill.First();
    TtpReportData data;
    data.PrintTitle = QStringLiteral("消费单") + bill.AsString(QStringLiteral("DocNo"));
    addHeadCells(data, bill, settings);
    addAmountCells(data, bill);

    QString head = settings.PrintTitle1;
    QString tail = settings.PrintTitle3;
    const QString notes = bill.AsString(QStringLiteral("CheckOutNotes"));
    // The checkout's note after the store's last line, parted from it by a
    // "/" only when there is one.
    const auto withNotes = [&notes](QString text) {
        // A store line "A" with note "B" gives "A/B"; with no store line the note stands alone,
        // without the slash.
        if (!notes.isEmpty())
            text += (text.isEmpty() ? QString() : QStringLiteral("/")) + notes;
        return text;
    };
    // The store's own first line survives only on the normal receipt; the other types put what the
    // ticket is in its place. On the two account types the checkout note replaces the store's last
    // line instead of joining it.
    switch (m_type) {
    case TqmPosPrinterType::tpostNormal:
        tail = withNotes(tail);
        break;
    case TqmPosPrinterType::tpostDiningLog:
        head = QStringLiteral("点菜下单记录");
        tail.clear();
        break;
    case TqmPosPrinterType::tpostPreviewPrint:
        head = QStringLiteral("预结账单(非正式结账单)");
        tail = QStringLiteral("提醒：此单为预结账单，如作为正式结账用请向店主举报！");
        break;
    case TqmPosPrinterType::tpostHungup:
        head = QStringLiteral("挂账单");
        tail = notes;
        break;
    case TqmPosPrinterType::tpostShortHungup:
        head = QStringLiteral("外卖送餐账单");
        tail = notes;
        break;
    case TqmPosPrinterType::tpostRePrint:
        head = QStringLiteral("补打收银单(状态:") + bill.AsString(QStringLiteral("StatusName")) +
               QLatin1Char(')');
        // The reprint is the receipt again, its note with it.
        tail = withNotes(tail);
        break;
    }
    // A bill dataset may come without this column, so it is looked up before being read; a missing
    // column gives an empty cell.
    data.AddStaticCell(QStringLiteral("下单备注"), bill.FindField(QStringLiteral("BillNotes")) >= 0
                                                       ? bill.AsString(QStringLiteral("BillNotes"))
                                                       : QString());
    data.AddStaticCell(QStringLiteral("小票头第一行"), head);
    data.AddStaticCell(QStringLiteral("小票尾第一行"), settings.PrintTitle2);
    data.AddStaticCell(QStringLiteral("小票尾第二行"), tail);

    addPayRows(data, bill);
    const TqmCurrency total = addDishRows(data, *billLineDs, settings.IsCategory, printWidth);
    // Has to follow addDishRows, since the total exists only once the lines have been gone
    // through.
    if (m_type == TqmPosPrinterType::tpostDiningLog)
        data.AddStaticCell(kExpend, money(total));
    addLogo(data);
    return data;
}

bool TqmPosPrinter::Print(TqmDataSet* billDs, TqmDataSet* billLineDs)
{
    // Cleared at the start so that a false result can be told apart afterwards: still false means
    // an order record had nothing to send, true means the ticket was not taken.
    m_undelivered = false;
    const TqmPosPrinterInfo settings =
        TSettingService::GetPosPrinterSettingInfoCache(TqmAppEnv::getAppEnv()->LocalPosSiteID);
    TtpPrinterInfo printer = CopyPosPrinterInfo(settings);
    // The width passed here decides whether dish names carry a unit price, and the same printer
    // details go with the task, so layout and paper agree.
    m_data = BuildPrintData(billDs, billLineDs, settings, printer.PrintWidth);
    if (m_type == TqmPosPrinterType::tpostDiningLog) {
        // The order record has its own number of copies in the settings; the other types keep the
        // one copied with the printer.
        printer.PrintNumber = settings.PosLogPrintNumber;
        if (m_data.GetRowSetData(kDishRows)->RowCount() == 0)
            return false;
    }
    if (!SendPrintTask(m_data, TtpTemplateType::tplPosDining, printer)) {
        m_undelivered = true;
        TqmLog::CreateErrorLog()->Write(QStringLiteral("收银小票未送达打印程序：%1，打印机[%2]")
                                            .arg(m_data.PrintTitle, printer.Printer));
        return false;
    }
    // Reached only after the task was taken, and skipped for a reprint or any other type. A
    // database error here reaches the caller although the ticket is already with the print
    // program.
    if (m_type == TqmPosPrinterType::tpostNormal)
        // Counted in the book itself, so two stations printing one bill at
        // once both count.
        TqmSession::GetSession()->Execute(
            QStringLiteral("UPDATE DiningBill SET PrintQty = PrintQty + 1 WHERE BillID = :BillID"),
            TqmParameters().Add(QStringLiteral("BillID"),
                                billDs->AsString(QStringLiteral("BillID"))));
    return true;
}

bool TqmPosPrinter::Print(const QString& billID)
{
    const TqmDataSetPtr bill = TDiningService::GetDiningBillViewByID(billID);
    if (bill->IsEmpty())
        return false;
    const TqmDataSetPtr lines = TDiningService::GetDiningBillLineViewByID(billID);
    // The datasets are lent for the length of this call; this function keeps ownership and
    // releases them on return.
    return Print(bill.get(), lines.get());
}
