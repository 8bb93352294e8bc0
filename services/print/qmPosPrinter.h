#pragma once
// The cashier's tickets of a dining bill: the receipt at checkout, the order
// record (the dishes not yet sent to the kitchen), the bill printed before
// checkout, the bills put on account and the reprint. The bill, its lines,
// its payments and its member become the print data of one ticket, which
// goes to the print program on the receipt template of the station's paper
// width.
//
// Whether a ticket is wanted at all (the receipt settings' switches) is the
// caller's choice; Print does not ask. A receipt counts as printed
// (DiningBill.PrintQty) only once the print program has taken it: a ticket
// that never reached it must not look printed to whoever reprints it.
#include "qmDataSet.h"
#include "qmPrintTask.h"
#include "qmPrinterCache.h"

#include <QList>
#include <QString>

enum class TqmPosPrinterType {
    tpostNormal = 0,       // the receipt at checkout
    tpostDiningLog = 1,    // order record: the dishes not yet sent to the kitchen
    tpostPreviewPrint = 2, // the bill before checkout
    tpostHungup = 3,       // a bill put on account
    tpostShortHungup = 4,  // a quick-service delivery bill put on account
    tpostRePrint = 5,      // a receipt printed again
};

// One row of a ticket's pay rows (支付行): "[现金支付]" and its amount.
struct TqmPayRow {
    QString Name;
    TqmCurrency Amount;
};

class TqmPosPrinter {
public:
    TqmPosPrinter() = default;

    TqmPosPrinterType PosPrinterType() const { return m_type; }
    // Set before Print.
    void SetPosPrinterType(TqmPosPrinterType type) { m_type = type; }

    // Reads the bill (its view, all its lines) and prints it. False, printing
    // nothing, for an unknown bill; otherwise as the overload below.
    bool Print(const QString& billID);
    // Prints the given bill (its view row and line view rows, as the bill
    // reads give them); the payments and set-meal parts are read from the
    // book. True when the print program took the ticket. False when an order
    // record has no dish left to send (nothing printed), or when the print
    // program did not take the ticket (Undelivered(); a receipt's PrintQty
    // then stays as it was). Database errors reach the caller.
    bool Print(TqmDataSet* billDs, TqmDataSet* billLineDs);

    // The ticket of the bill for this type, as Print sends it, on a paper of
    // printWidth mm: built only, nothing sent. An order record with no dish
    // left to send has no rows in "菜品行".
    TtpReportData BuildPrintData(TqmDataSet* billDs, TqmDataSet* billLineDs,
                                 const TqmPosPrinterInfo& settings, int printWidth);

    // The print data of the last Print.
    const TtpReportData& PrintData() const { return m_data; }
    // True when the last Print's ticket did not reach the print program.
    bool Undelivered() const { return m_undelivered; }
    // Why the store logo was left off the last ticket; empty when it was
    // printed or there is none. The caller shows it to the cashier.
    const QString& LogoError() const { return m_logoError; }
    // What the cashier is told when a ticket did not reach the print program.
    static QString NotDeliveredText();
    // The pay row of money a return after checkout gave back whose tender
    // the book does not know (given back before refunds kept their tender).
    static QString RefundRowName() { return QStringLiteral("[结账后退款]"); }
    // The row under a voucher's pay row with its face value.
    static QString FaceRowName() { return QStringLiteral("  面额"); }
    // "实付金额" of a paid bill's receipt: what was handed over (the amount
    // due and the change); of a bill given back after checkout, what the
    // guest paid in the end (the amount due less what was given back).
    static TqmCurrency PaidAmount(const TqmDataSet& bill);
    // The pay rows of the bill as a ticket of this type prints them, read
    // from the book. A receipt that states what was paid shows the cash as
    // handed over, the change in it, so the rows add up to 实付金额; of a
    // bill given back after checkout, it shows the pay lines as the book
    // keeps them (the cash net of the change) and under them a row per
    // tender the refunds went back in, as the hand-over lists a shift's:
    // the rows add up to what the guest paid in the end. A voucher's face
    // value stands on a row under it. Cash alone says nothing the amounts
    // do not: no rows then.
    QList<TqmPayRow> PayRows(TqmDataSet& bill) const;

private:
    void addHeadCells(TtpReportData& data, TqmDataSet& bill, const TqmPosPrinterInfo& settings);
    void addMemberCells(TtpReportData& data, const QString& memberID);
    void addAmountCells(TtpReportData& data, TqmDataSet& bill);
    void addPayRows(TtpReportData& data, TqmDataSet& bill);
    // The dish rows; returns the total of (Amount - CheckReturnAmount) of
    // the lines printed.
    TqmCurrency addDishRows(TtpReportData& data, TqmDataSet& lines, bool byCategory,
                            int printWidth);
    void addComponentRows(TtpRowSetData& rows, TqmDataSet& lines, int row);
    void addLogo(TtpReportData& data);

    TqmPosPrinterType m_type = TqmPosPrinterType::tpostNormal;
    TtpReportData m_data;
    bool m_undelivered = false;
    QString m_logoError;
};
