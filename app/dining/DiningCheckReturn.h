#pragma once
// Returns after checkout: dishes of a paid bill taken back, each line with a
// returned quantity, a refunded amount and a note, saved for the whole bill
// at once. This is the arithmetic and the save apart from any window; the
// bill view's return mode shows it and the tests drive it directly, also
// from several stations at once.
//
// A refund is money going out again after the bill was closed, so the save
// checks that nobody changed the bill since the lines were read (a second
// return window of the same bill is refused instead of overwriting the
// first one's refunds) and leaves its trace in the operation log.
//
// What a line may give back is what the bill received for it: the bill's
// amount received (after the whole-bill allowance and the store's rounding)
// shared out over its lines in proportion to their amounts after discount,
// in whole cents, as money is handed back. No line refunds more than its
// share, so the bill's refunds never pass what it received.
//
// Money handed back is a fact: a saved return is never lowered. A later
// return of the same dish adds to it, within what is left of what was
// received for the dish, and each return's refunds are rows of their own
// (TDiningService::AddRefunds) that count in the shift and on the day they
// were given.
#include "qmCurrency.h"
#include "qmDiningService.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One component of a package line.
struct TCheckReturnPart {
    QString LineAssembleID;
    QString ProductID;
    QString ProductName;
    QString UnitID;
    QString UnitName;
    double Quantity = 0;
    TqmCurrency Price;
    double Discount = 10;
    TqmCurrency Amount;
    // The package always comes with it ("配菜可选" "否").
    bool IsNeeded = false;
};

// One bill line as the bill view shows it.
struct TCheckReturnLine {
    QString BillLineID;
    QString ProductID;
    QString UnitID;
    QString UnitName;
    QString StatusID;
    // "消费项目": the dish, and its returns and gifts before checkout.
    QString Caption;
    QString DiningTime;
    QString Operator;
    QString DiningTableCodeName;
    QString ReturnNotes;
    double Quantity = 0;
    double ReturnQty = 0;
    double GiveQty = 0;
    double BackPrintQty = 0;
    double ReturnBackPrintQty = 0;
    TqmCurrency Price;
    double Discount = 10;
    TqmCurrency DiscountPrice;
    // The line's amount after discount, as the bill stores it.
    TqmCurrency Amount;
    // What the bill received for the line: its share of the amount received.
    TqmCurrency Received;
    bool IsPackage = false;
    int UnitFactor = 1;
    // The returns after checkout: what the book holds with this window's
    // return added.
    double CheckReturnQty = 0;
    TqmCurrency CheckReturnAmount;
    QString CheckReturnNote;
    // What the book held returned of the line when it was read; never less
    // after a save.
    double SavedQty = 0;
    TqmCurrency SavedAmount;
    QString SavedNote;
    QList<TCheckReturnPart> Parts;

    // Quantity x discount price.
    TqmCurrency LineAmount() const;
    // "退后数量" and "退后金额": what is kept of what was received.
    double RemainQty() const { return Quantity - CheckReturnQty; }
    TqmCurrency RemainAmount() const { return Received - CheckReturnAmount; }
    // What a further return may still take back: the quantity not returned
    // yet, and what was received and not handed back yet, in whole cents
    // (none when an older program handed back more).
    double ReturnableQty() const { return Quantity - SavedQty; }
    TqmCurrency ReturnableAmount() const;
    // This window's return, on top of the saved ones.
    double NewQty() const { return CheckReturnQty - SavedQty; }
    TqmCurrency NewAmount() const { return CheckReturnAmount - SavedAmount; }
    // What returning the quantity more gives back: its part of what was
    // received, to the cent, within what is not handed back yet; returning
    // all that is left gives back all that is left.
    TqmCurrency RefundFor(double quantity) const;
};

// One tender of a paid bill: what the bill's pay lines of it paid (cash as
// it stayed in the drawer) and what refunds gave back in it so far.
struct TRefundTender {
    QString PayMethodID;
    QString Name;
    TqmCurrency Paid;
    TqmCurrency Refunded;
    // What it may still give back; nothing when an older program gave back
    // more.
    TqmCurrency Left() const;
};

class TDiningCheckReturn {
public:
    // The refusals of the bill list's command.
    static QString NoRightMessage()
    {
        return QStringLiteral("亲，你没有权限哦，退单需要特殊权限，请与管理员联系...");
    }
    static QString NotPaidMessage()
    {
        return QStringLiteral("该消费单还未结账，不用退单(结账后)！");
    }
    // Another station saved the bill after its lines were read here.
    static QString ConflictMessage()
    {
        return QStringLiteral("多人修改冲突：消费单在你打开退单窗口后已经被其他人修改，"
                              "不能保存退单，请重新打开后再退单！");
    }
    // The operation log's action.
    static QString LogAction() { return QStringLiteral("结账后退单"); }
    // The row of the refunds given back by one tender, in the bill's
    // payments and the shift's income alike.
    static QString RefundRowName(const QString& payName)
    {
        return TDiningService::RefundRowName(payName);
    }
    // The refusals of a save whose refunds pass what was received.
    static QString LineBeyondReceivedMessage(const QString& caption, const TqmCurrency& refund,
                                             const TqmCurrency& received);
    static QString BillBeyondPaidMessage(const TqmCurrency& refunds, const TqmCurrency& paid);
    static QString QuantityOutOfLineMessage(const QString& caption);
    static QString LoweredMessage(const QString& caption);

    // The bill's lines with their components and what was received for
    // each, in the bill's order. Book errors reach the caller.
    static QList<TCheckReturnLine> LoadLines(const QString& billID);
    // Shares what the bill received out over the lines' amounts, in cents.
    static void ShareReceived(QList<TCheckReturnLine>& lines, const TqmCurrency& received);

    // Records this window's return of the line, on top of what was saved
    // before: quantity more returned, amount more handed back; a return of
    // nothing leaves the saved one. A package's components are scaled to
    // what remains of it: (quantity - returned) x the component's quantity
    // per package x the factor of the line's unit, at the component's price
    // and discount.
    static void ApplyReturn(TCheckReturnLine& line, double quantity, const TqmCurrency& amount,
                            const QString& note);

    // Refunds go back the way the bill was paid. The tenders of the bill in
    // the order of their pay methods' IDs: its pay lines by pay method and
    // its refunds so far; what the pay lines leave of the amount due (a bill
    // settled before pay lines were kept) counts as cash.
    static QList<TRefundTender> LoadTenders(const QString& billID, const TqmCurrency& payable);
    // What a return handing back amount gives back by each tender: amount
    // shared over what each has left to give back, in proportion, in whole
    // cents. Repeated returns thus never give back more than a tender paid,
    // and the returns of the whole bill give back exactly what each paid.
    static QList<TqmCurrency> ShareOverTenders(const QList<TRefundTender>& tenders,
                                               const TqmCurrency& amount);
    // The shares in words, for the return window: "现金¥24.00" and the
    // like, the card's "（退回卡内）" and a voucher's "（不退现金）".
    static QString TendersText(const QList<TRefundTender>& tenders,
                               const QList<TqmCurrency>& shares);

    // The refunds of all lines, saved and new.
    static TqmCurrency RefundTotal(const QList<TCheckReturnLine>& lines);
    // What this window hands back on top of the saved refunds.
    static TqmCurrency NewRefundTotal(const QList<TCheckReturnLine>& lines);

    // Saves the returns of the lines for the bill in one transaction: the
    // bill's version kept at load (keptVersion) is checked under its write
    // lock first, and a bill no longer paid is refused, as is a line that
    // returns less than the book holds returned of it (a saved return is
    // never lowered), more than it holds, or refunds more than was received
    // for it (its share, worked out anew from the stored bill and lines),
    // and refunds that pass what the bill received; then the bill's received
    // amount becomes the amount due less the refunds, each line its returned
    // quantity, amount and note, the package components their scaled rows
    // (components no longer shown are removed), the stock postings the
    // quantities that remain, and what this return handed back a refund row
    // per line (TDiningService::AddRefunds, in the station's shift, which
    // must not be handed over yet). After the commit the operation log gets
    // "结账后退单" with the number and what this return handed back
    // (operatorID, or the user of the calling thread when empty); a log that
    // cannot be written does not undo the return. Refusals and book errors
    // are raised with nothing written. The bill's number.
    static QString Save(const QString& billID, const QByteArray& keptVersion,
                        const QList<TCheckReturnLine>& lines, const QString& windowName,
                        const QString& operatorID = QString());
};
