#pragma once
// Supplier payments: a payment settles audited purchase receipts and returns
// of one supplier, fully or in part, one line per receipt. Each receipt keeps
// the total paid against it (Receive.PaymentAmount, without sign like its
// Amount), recomputed from all payment lines naming it whenever a payment
// touching it is saved or deleted. Payments post nothing to the ledger.
//
// Sign of a receipt: +1 for "RECEIVE", -1 for a return; payment lines are
// signed (a refund of a return is negative). Every operation uses the
// calling thread's session; a returned dataset belongs to the caller.
#include "qmDataSet.h"
#include "qmStockDocService.h"

#include <QDate>
#include <QString>
#include <QStringList>

// Which receipts the payment window lists: a day range (either end open
// when invalid) and one supplier (all when empty).
struct TForPayFilter {
    QDate FirstDay;
    QDate LastDay;
    QString SupplierID;
    QString ReceiveID; // one document only, when given
};

class TPaymentService {
public:
    static QString OverPayMessage() { return QStringLiteral("付款金额大于了待付款金额!"); }
    static QString OverRefundMessage() { return QStringLiteral("退款金额大于了待退款金额!"); }
    static QString ReceiveGoneMessage()
    {
        return QStringLiteral("本采购单不存在，可能已经被删除了!");
    }

    // Audited receipts and returns with Amount > PaymentAmount, with the
    // names of their parties, isCheckedName ("是"/"否"), and the signed
    // ForPayAmount, AmountR and PaymentAmountR. A keyword keeps the receipts
    // whose number, amount ("100.00"), stock room name or day
    // ("yyyy-mm-dd") contain it, in any letter case.
    static TqmDataSetPtr GetForPayReceiveView(const TForPayFilter& filter,
                                              const QString& keyWord = QString());
    // Every payment line naming the receipt, with its payment's header,
    // PayAmount, ReceiveID and PaymentLineID.
    static TqmDataSetPtr GetPaymentInfo(const QString& receiveID);
    static TqmDataSetPtr GetPaymentByID(const QString& paymentID);
    static TqmDataSetPtr GetPaymentLinesByID(const QString& paymentID);
    // With SupplierName, EmployeeName, DepartmentName, PayMethodName,
    // OperatorName, CheckerName and ContactName.
    static TqmDataSetPtr GetPaymentViewByID(const QString& paymentID);
    // With ReceiveDocNo, ReceiveDocDate, EntryTypeID, EntryTypeName and the
    // signed ReceiveAmountR and LastPaymentAmountR.
    static TqmDataSetPtr GetPaymentLinesViewByID(const QString& paymentID);
    // Writes the payment and its lines, then recomputes the paid amount of
    // every receipt its lines name and of those in deleteReceiveIDs (the
    // receipts whose lines the window removed), in one transaction joining
    // the caller's. A receipt its lines now pay beyond its amount (counting
    // every payment as committed then) refuses the save: OverPayMessage, or
    // OverRefundMessage for a return; its number and, when kept is given,
    // its audit mark are checked as a stock document's are. True, or the
    // error with nothing written.
    static bool SavePayment(TqmDataSet* paymentDs, TqmDataSet* paymentLineDs,
                            const QStringList& deleteReceiveIDs,
                            const TStockDocKept* kept = nullptr);
    // Sets the paid amounts of the payment's receipts as if the payment were
    // gone; the window deletes the payment afterwards, in the same
    // transaction when it opened one.
    static bool DeletePaymentUpdateAmount(const QString& paymentID);
    static bool Checked(const QString& entryID, bool isChecked);
};
