#pragma once
// The arithmetic of the checkout window, apart from any widget so that tests
// run it directly: the values of one line at a rate, the bill's totals and
// payable amount, the default payment and the change, the pay lines as a
// checkout hands them to the service, the checks before settling and the
// texts the window shows.
//
// A line's amount is money with four decimals, as the book stores it, so the
// totals the window shows are the sums of the amounts the settling writes.
#include "DiningBillLineModel.h"
#include "qmCurrency.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// One line of the checkout: the bill line as every window holds it, and
// what only the checkout shows of it.
struct TDiningBillCalcLine : TBillLine {
    QString Operator;
    // The table of the line's bill, "code-name" (merged bills).
    QString TableCodeName;
    // The dish must not be discounted (its product switch is on and its own
    // rate is full price).
    bool IsNoDiscount = false;
    // Quantity x (price - discounted price).
    TqmCurrency DiscountAmount;
    // The cashier gave the line its rate in this checkout (菜品打折): member
    // prices chosen or lapsing later leave it as the cashier gave it.
    bool IsCashierRate = false;
};

// The bill's amounts after CalcBillAmount.
struct TDiningBillTotals {
    TqmCurrency Gross;       // quantity x list price over the lines
    TqmCurrency Total;       // the line amounts, after item discounts
    TqmCurrency Discount;    // item discounts: Gross - Total
    TqmCurrency CanDiscount; // the amounts of lines that may be discounted
    TqmCurrency AllDiscount; // the whole-bill allowance
    TqmCurrency Payable;     // Total - AllDiscount, rounded the store's way
    // Total - AllDiscount before the store's rounding (消费合计).
    TqmCurrency TotalAfterAllowance() const { return Total - AllDiscount; }
};

// A pay line of the settlement.
struct TDiningPayLine {
    TDiningPayLine() = default;
    TDiningPayLine(QString payMethodID, TqmCurrency amount, TqmCurrency faceAmount = {})
        : PayMethodID(std::move(payMethodID))
        , Amount(amount)
        , FaceAmount(faceAmount)
    {
    }

    QString PayMethodID;
    TqmCurrency Amount;
    TqmCurrency FaceAmount;
    // The window proposed the amount (a member's card paying what it holds,
    // cash what the card leaves) and the cashier typed none: the tender
    // takes what the other tenders leave due, up to ProposalCap when one is
    // set (what the card holds).
    bool Proposed = false;
    std::optional<TqmCurrency> ProposalCap;
};

// What counting the tenders needs to know of a pay method.
struct TPayMethodKind {
    QString Name;
    // A voucher: its face value is typed, it counts for what is due and
    // gives no change.
    bool IsVoucher = false;
    // It pays only for dishes that may be discounted.
    bool IsOnlyDish = false;
    // Its place among the pay methods.
    int Rank = 0;
};
using TPayMethodKinds = QHash<QString, TPayMethodKind>;

// What the checkout knows when the cashier settles.
struct TDiningCheckoutState {
    QString BillStatus;
    QString Notes;
    QString MemberID;
    bool IsMutilpay = false;
    QList<TDiningPayLine> PayLines;
    TqmCurrency PayEdit;
    TqmCurrency Payable;
    TqmCurrency Coins;
    // Stored-value card ("H" or "V") and the member's balance now.
    bool IsStoredValueCard = false;
    TqmCurrency MemberBalance;
    bool IsMinFee = false;
    TqmCurrency MinFee;
};

// Why settling is refused, and where the window says it.
struct TDiningCheckoutProblem {
    enum class TWhere {
        Notes,          // hint on the notes box
        NotesAndMember, // hint on the card-read button and the notes box
        Coins,          // hint on the change box, focus on the split payment
        PayEdit,        // hint on the pay edit
        Message,        // a message box
    };
    TWhere Where = TWhere::Message;
    QString Text;
};

namespace DiningBillCalc {

// Writes a line's list price, rate, quantity and discounted unit price;
// discount := quantity x (price - discounted price), amount := quantity x
// discounted price.
void SetLineValues(TDiningBillCalcLine& line, double quantity, const TqmCurrency& price,
                   double rate, const TqmCurrency& discountPrice);
// An item discount at rate r (scale of 10) on the line and its side dishes.
void SetLineDiscount(TDiningBillCalcLine& line, double rate);
// The all-lines discount: every line at rate, except lines marked
// no-discount, which go back to full price when keepNoDiscount is set.
void SetAllLinesDiscount(QList<TDiningBillCalcLine>& lines, double rate, bool keepNoDiscount);
// The same given by the cashier at the checkout: the lines keep the rates
// through the member prices (IsCashierRate).
void SetCashierLineDiscount(TDiningBillCalcLine& line, double rate);
void SetCashierAllLinesDiscount(QList<TDiningBillCalcLine>& lines, double rate,
                                bool keepNoDiscount);

// A member's price for a dish at its list price.
using TMemberPriceOf = std::function<double(const QString& productID, double listPrice)>;
// Member prices in place of the item discounts the lines came with: each
// line at its member price, the rate that price makes (to two decimals of
// the ratio, halves to even), side dishes at the same rate; at list price
// and full rate with listPriceOnly (a stored-value card that pays takes no
// member prices when the store says so). A line the cashier rated in this
// checkout keeps its rate. The lines whose discount this changed, as the
// cashier is told of them ("鱼香肉丝 8折→9折"): a line at full price that
// takes the member's price is what choosing a member means and is left out,
// unless everyChange (the tenders changed the prices after the payment
// dialog showed what was due).
QStringList ApplyMemberPrice(QList<TDiningBillCalcLine>& lines, const TMemberPriceOf& memberPrice,
                             bool listPriceOnly, bool everyChange = false);
// A line whose discount changed: "鱼香肉丝 8折→原价".
QString RateChangeText(const QString& dish, double before, double after);
// What the cashier is told when member prices changed discounts: the lines,
// why (listPriceOnly: the card that pays takes no member prices) and the
// payable before and after.
QString MemberPriceChangedMessage(const QStringList& changes, bool listPriceOnly,
                                  const TqmCurrency& before, const TqmCurrency& after);

// The totals of the lines (side dishes are not counted) with the allowance,
// and the payable amount rounded by the store's method.
TDiningBillTotals CalcBillAmount(const QList<TDiningBillCalcLine>& lines,
                                 const TqmCurrency& allDiscount, const QString& roundMethod);

// What the pay edit proposes: the payable rounded up to a whole unit.
TqmCurrency DefaultPay(const TqmCurrency& payable);
// The change of a payment; none while nothing is paid.
TqmCurrency Change(const TqmCurrency& pay, const TqmCurrency& payable);

// Change of the largest note (¥100) or more is asked about before settling:
// one note fewer would have paid, so an amount was most likely typed wrong.
// The question, empty when the change is less.
QString LargeChangeQuestion(const TqmCurrency& coins);

// What each tender of a split payment counts for, whatever order the cashier
// gave them in: first what the cashier typed for the card and the other
// methods that give no change; then the vouchers, in the pay methods' order,
// each for at most its face value and what is still due (a dish-only
// voucher for at most the dishes that may be discounted, dishes); then the
// proposals of the window (the card, then cash) for what is left after the
// cash the cashier typed as well. Cash the cashier typed counts as typed: the
// change comes out of it, never out of a card the window proposed.
void CountTenders(QList<TDiningPayLine>& lines, const TqmCurrency& payable,
                  const TqmCurrency& dishes, const TPayMethodKinds& kinds);
// The vouchers that count for less than their face value; the rest of the
// face gives no change.
QList<TDiningPayLine> ShortVouchers(const QList<TDiningPayLine>& lines,
                                    const TPayMethodKinds& kinds);
// The question before settling with such vouchers: what each is worth and
// what it counts for. Empty when none counts short.
QString ShortVoucherQuestion(const QList<TDiningPayLine>& lines, const TPayMethodKinds& kinds);
// A member's stored-value card proposed beside the tenders there are (or
// alone): it takes what they leave due, up to what it holds.
void ProposeCard(QList<TDiningPayLine>& lines, const TqmCurrency& balance);

// The pay lines a checkout hands the service: the change comes off the cash
// line, and lines of nothing go (cash of nothing only beside other lines),
// except a voucher handed over (its face kept) that counted for nothing: it
// was taken, and the book says so.
// Works on its own copy, so a settle tried again starts from the lines the
// cashier chose.
QList<TDiningPayLine> AdjustPayLines(QList<TDiningPayLine> payLines, const TqmCurrency& coins);

// Shares total out over the parts in proportion to them, to the
// ten-thousandth, so that the shares add up to total exactly (the units left
// by the rounding go to the largest remainders, the earlier part first on a
// tie); a part of nothing or less gets nothing, and nothing is shared over
// no part at all.
QList<TqmCurrency> ShareOut(const QList<TqmCurrency>& parts, const TqmCurrency& total);
// The same in whole cents: total taken to the cent, and each share a whole
// number of cents, the shares adding up to it exactly (money handed back is
// counted in cents).
QList<TqmCurrency> ShareOutCents(const QList<TqmCurrency>& parts, const TqmCurrency& total);

// The checks before settling, in their order; nothing when the bill may be
// settled. The card on the reader is checked by the window before these.
std::optional<TDiningCheckoutProblem> ValidateCheckout(const TDiningCheckoutState& state);

// ---- texts

// An amount box: the currency symbol and "#,##0.00".
QString MoneyText(const TqmCurrency& value);
// A money cell of the grid: the currency symbol, ",0.00", the minus after
// the symbol.
QString GridMoneyText(const TqmCurrency& value);
// The store-wide discount label; empty (hidden) unless 0 < rate < 10.
QString AllDiscountLabel(double rate);

// A table of the bill's header: code "(" name ")".
QString TableText(const QString& code, const QString& name);
// The header of merged bills: "主:" the master's table, then " 从:" and the
// other tables separated by commas.
QString MergedTableText(const QString& masterTable, const QStringList& subTables);

} // namespace DiningBillCalc
