/*
 * Records payments against receipts and keeps each receipt's paid total in step with the payment
 * lines. Reads list the open receipts, a receipt's payments, and a payment's header and lines.
 * Saving writes header, then lines, then recomputes the paid total of each receipt touched, in one
 * transaction. The total is summed afresh from PaymentLine rather than adjusted by a difference,
 * so the lines must be in the table before the sum runs. Line amounts carry a sign (negative for
 * entry types other than RECEIVE), while a receipt's own Amount and PaymentAmount are stored
 * without it.
 */
#include "qmPaymentService.h"

#include "qmCommonService.h"
#include "qmFunc.h"
#include "qmServiceSave.h"
#include "qmServiceSession.h"
#include "qmSession.h"
#include "qmStockDocService.h"

#include <QSet>

namespace {

// kPaymentID and kReceiveID serve both as column names and as bound parameter names, and the SQL
// texts spell the same words out, so a change here must be made there too.
const QString kPaymentID = QStringLiteral("PaymentID");
const QString kPaymentLineID = QStringLiteral("PaymentLineID");
const QString kReceiveID = QStringLiteral("ReceiveID");

// The sign of the receipt R.
const QString kSign = QStringLiteral("(CASE WHEN R.EntryTypeID = 'RECEIVE' THEN 1 ELSE -1 END)");

// The paid amount of each receipt from the payment lines, those of
// exceptPaymentID left out. The receipt's lock (the one its own save takes)
// is held first, so two payments of one receipt saved at once each add
// their line to what the other committed.
//
// The receipts in paidNow (those this payment pays now) are then refused
// when paid beyond their amount: the window's check read the other
// payments before the save, and two stations paying one receipt at once
// each passed it.
void recomputePaid(TqmSession& s, QStringList receiveIDs, const QString& exceptPaymentID,
                   const QSet<QString>& paidNow = {})
{
    // Lines without a receipt have nothing to total, and a receipt paid by several lines needs
    // only one lock and one sum.
    receiveIDs.removeAll(QString());
    receiveIDs.removeDuplicates();
    // With a fixed order, a payment of receipts 1 and 2 and another of 2 and 1 both lock 1 first;
    // otherwise each could hold one lock and wait for the other's.
    receiveIDs.sort(); // one lock order for every station
    for (const QString& id : receiveIDs) {
        s.LockForWrite(QStringLiteral("Receive:") + id);
        // The sign turns the signed lines back into a plain paid amount: a refund settled by a
        // line of -50 gives -1 * -50 = 50. COALESCE makes it 0 when no line is left. The payment's
        // checked state plays no part, so unchecked payments count as well.
        s.Execute(
            QStringLiteral("UPDATE Receive SET PaymentAmount ="
                           " (CASE WHEN EntryTypeID = 'RECEIVE' THEN 1 ELSE -1 END)"
                           " * (SELECT COALESCE(SUM(P.Amount), 0) FROM PaymentLine P"
                           " WHERE P.ReceiveID = :ReceiveID AND P.PaymentID <> :Except)"
                           " WHERE ReceiveID = :ReceiveID"),
            TqmParameters().Add(kReceiveID, id).Add(QStringLiteral("Except"), exceptPaymentID));
        // Receipts that only lost a line, or whose payment is being left out, are recomputed but
        // never refused, even when they are still overpaid.
        if (!paidNow.contains(id))
            continue;
        // Read back after the update and under the same lock, so the check sees the total just
        // written, this payment's lines included.
        TqmDataSetPtr r =
            s.ExecQuery(QStringLiteral("SELECT R.EntryTypeID, R.Amount, R.PaymentAmount"
                                       " FROM Receive R WHERE R.ReceiveID = :ReceiveID"),
                        TqmParameters().Add(kReceiveID, id));
        // The update changes no row and raises nothing for a receipt that no longer exists; this
        // read is what notices it.
        if (r->IsEmpty())
            throw EServiceException(TPaymentService::ReceiveGoneMessage());
        // A receipt is owed its amount to the cent, as every window shows it.
        if (r->AsCurrency("PaymentAmount") > r->AsCurrency("Amount").RoundTo(-2))
            throw EServiceException(r->AsString("EntryTypeID") == QStringLiteral("RECEIVE")
                                        ? TPaymentService::OverPayMessage()
                                        : TPaymentService::OverRefundMessage());
    }
}

// The text a keyword is looked for in: number, amount, room name and day.
QString keywordText(const TqmDataSet& ds)
{
    // The parts are joined with single spaces into one text, so a keyword may match part of a
    // field or run across neighbouring ones. The amount is the receipt's whole unsigned Amount
    // with two decimals, not the sum still open.
    return ds.AsString("DocNo") + QLatin1Char(' ') +
           QString::number(ds.AsCurrency("Amount").ToDouble(), 'f', 2) + QLatin1Char(' ') +
           ds.AsString("StockName") + QLatin1Char(' ') +
           ds.AsDateTime("DocDate").toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

// Checked receipts with something left to pay, narrowed by whichever filter fields are set; an
// invalid day or empty ID sets no limit. The keyword is applied afterwards, in memory.
TqmDataSetPtr TPaymentService::GetForPayReceiveView(const TForPayFilter& filter,
                                                    const QString& keyWord)
{
    TqmParameters p;
    // Open to the cent: a receipt of 767.6614 paid 767.66 is paid in full.
    QString where = QStringLiteral("R.Amount - R.PaymentAmount > 0.0049 AND R.IsChecked = 1");
    if (filter.FirstDay.isValid()) {
        where += QStringLiteral(" AND R.DocDate >= :FirstDay");
        p.Add(QStringLiteral("FirstDay"), QDateTime(filter.FirstDay, QTime(0, 0)));
    }
    // The last day counts in full: for 5 March the limit is before 6 March 00:00, which keeps
    // receipts with a time of day on the 5th.
    if (filter.LastDay.isValid()) {
        where += QStringLiteral(" AND R.DocDate < :DayAfterLast");
        p.Add(QStringLiteral("DayAfterLast"), QDateTime(filter.LastDay.addDays(1), QTime(0, 0)));
    }
    if (!filter.ReceiveID.isEmpty()) {
        where += QStringLiteral(" AND R.ReceiveID = :ReceiveID");
        p.Add(kReceiveID, filter.ReceiveID);
    }
    if (!filter.SupplierID.isEmpty()) {
        where += QStringLiteral(" AND R.SupplierID = :SupplierID");
        p.Add(QStringLiteral("SupplierID"), filter.SupplierID);
    }
    // ForPayAmount, AmountR and PaymentAmountR are signed for display: a refund of 50 with 20 paid
    // shows -30, -50 and -20. The left joins keep a receipt whose supplier, employee or contact is
    // not found.
    TqmDataSetPtr ds = session().ExecQuery(
        QStringLiteral("SELECT R.*, SP.Name AS SupplierName, EM.Name AS EmployeeName,"
                       " DP.Name AS DepartmentName, ST.Name AS StockName,"
                       " ET.Name AS EntryTypeName, UO.Name AS OperatorName,"
                       " UC.Name AS CheckerName, SC.Contact AS ContactName,"
                       " CASE WHEN R.IsChecked = 1 THEN '是' ELSE '否' END AS isCheckedName,"
                       " %1 * (R.Amount - R.PaymentAmount) AS ForPayAmount,"
                       " %1 * R.Amount AS AmountR, %1 * R.PaymentAmount AS PaymentAmountR"
                       " FROM Receive R"
                       " LEFT JOIN Supplier SP ON SP.SupplierID = R.SupplierID"
                       " LEFT JOIN Employee EM ON EM.EmployeeID = R.EmployeeID"
                       " LEFT JOIN Department DP ON DP.DepartmentID = R.DepartmentID"
                       " LEFT JOIN Stock ST ON ST.StockID = R.StockID"
                       " LEFT JOIN EntryType ET ON ET.EntryTypeID = R.EntryTypeID"
                       " LEFT JOIN UserLogin UO ON UO.UserLoginID = R.OperatorID"
                       " LEFT JOIN UserLogin UC ON UC.UserLoginID = R.CheckerID"
                       " LEFT JOIN SupplierContact SC ON SC.ContactID = R.ContactID"
                       " WHERE %2 ORDER BY R.DocDate, R.DocNo")
            .arg(kSign, where),
        p, true);
    if (keyWord.isEmpty())
        return ds;
    // The amount's text is made here, the same on both engines, rather than
    // by each engine's own number-to-text cast.
    QList<QVariantList> rows;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        if (!keywordText(*ds).contains(keyWord, Qt::CaseInsensitive))
            continue;
        QVariantList row;
        // Values are copied by column position, so each row lines up with the column list handed
        // to the new data set.
        for (int c = 0; c < ds->FieldCount(); ++c)
            row.append(ds->Value(c));
        rows.append(row);
    }
    return std::make_unique<TqmDataSet>(ds->Columns(), rows, true);
}

// Gives one row per payment line, so a payment with two lines for this receipt appears twice.
// PayAmount is the line's share; the Amount that comes with P.* is the whole payment's.
TqmDataSetPtr TPaymentService::GetPaymentInfo(const QString& receiveID)
{
    return session().ExecQuery(
        QStringLiteral("SELECT P.*, L.Amount AS PayAmount, L.ReceiveID, L.PaymentLineID"
                       " FROM PaymentLine L JOIN Payment P ON P.PaymentID = L.PaymentID"
                       " WHERE L.ReceiveID = :ReceiveID ORDER BY P.DocDate, P.DocNo"),
        TqmParameters().Add(kReceiveID, receiveID));
}

TqmDataSetPtr TPaymentService::GetPaymentByID(const QString& paymentID)
{
    return session().ExecQuery(QStringLiteral("SELECT P.* FROM Payment P"
                                              " WHERE P.PaymentID = :PaymentID"),
                               TqmParameters().Add(kPaymentID, paymentID));
}

TqmDataSetPtr TPaymentService::GetPaymentLinesByID(const QString& paymentID)
{
    return session().ExecQuery(QStringLiteral("SELECT L.* FROM PaymentLine L"
                                              " WHERE L.PaymentID = :PaymentID"
                                              " ORDER BY L.PaymentLineID"),
                               TqmParameters().Add(kPaymentID, paymentID));
}

// The added columns and joins refer to the header row as H, so they depend on the shared header
// query using that alias for Payment.
TqmDataSetPtr TPaymentService::GetPaymentViewByID(const QString& paymentID)
{
    return StockDocHeaderView(
        QStringLiteral("Payment"), kPaymentID, paymentID,
        QStringLiteral(", SP.Name AS SupplierName, PM.Name AS PayMethodName,"
                       " SC.Contact AS ContactName"),
        QStringLiteral(" LEFT JOIN Supplier SP ON SP.SupplierID = H.SupplierID"
                       " LEFT JOIN PayMethod PM ON PM.PayMethodID = H.PayMethodID"
                       " LEFT JOIN SupplierContact SC ON SC.ContactID = H.ContactID"));
}

// A line whose receipt is gone still appears, with the receipt columns null. LastPaymentAmountR is
// the receipt's stored paid total with its sign, not this line's amount.
TqmDataSetPtr TPaymentService::GetPaymentLinesViewByID(const QString& paymentID)
{
    return session().ExecQuery(
        QStringLiteral(
            "SELECT L.*, R.DocNo AS ReceiveDocNo, R.DocDate AS ReceiveDocDate,"
            " R.EntryTypeID, ET.Name AS EntryTypeName,"
            " %1 * R.Amount AS ReceiveAmountR, %1 * R.PaymentAmount AS LastPaymentAmountR"
            " FROM PaymentLine L"
            " LEFT JOIN Receive R ON R.ReceiveID = L.ReceiveID"
            " LEFT JOIN EntryType ET ON ET.EntryTypeID = R.EntryTypeID"
            " WHERE L.PaymentID = :PaymentID ORDER BY L.PaymentLineID")
            .arg(kSign),
        TqmParameters().Add(kPaymentID, paymentID));
}

// Either data set may be null. deleteReceiveIDs must name each receipt that lost a line or had it
// moved to another receipt, because only receipts listed there or found in the current lines are
// recomputed.
bool TPaymentService::SavePayment(TqmDataSet* paymentDs, TqmDataSet* paymentLineDs,
                                  const QStringList& deleteReceiveIDs, const TStockDocKept* kept)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        QString id;
        if (paymentDs && !paymentDs->IsEmpty()) {
            paymentDs->First();
            id = paymentDs->AsString(kPaymentID);
            // The key is drawn before the document check and the lines, since both need it.
            if (id.isEmpty()) {
                id = s.GetEntityNextID(QStringLiteral("Payment"));
                paymentDs->SetValue(kPaymentID, id);
            }
            paymentDs->SetValue(
                QStringLiteral("DocNo"),
                StockDocCheckBeforeSave(QStringLiteral("Payment"), kPaymentID, id,
                                        QStringLiteral("PAYMENT"),
                                        paymentDs->AsString(QStringLiteral("DocNo")), kept));
            // Each save puts the status back to EDIT_STATUS, whatever the caller's row held.
            paymentDs->SetValue(QStringLiteral("StatusID"), QStringLiteral("EDIT_STATUS"));
            for (const QString& money : {QStringLiteral("Amount"), QStringLiteral("PayableAmount")})
                paymentDs->SetValue(money,
                                    QVariant::fromValue(paymentDs->AsCurrency(money).RoundTo(-2)));
            paymentDs->SetValue(QStringLiteral("EntryTypeID"), QStringLiteral("PAYMENT"));
            paymentDs->Post();
            paymentDs->UpdateBatch(s, QStringLiteral("Payment"), {kPaymentID});
        }
        QStringList receipts = deleteReceiveIDs;
        QSet<QString> paidNow;
        if (paymentLineDs) {
            qmServiceSave::FillEmptyKeys(s, *paymentLineDs, kPaymentLineID,
                                         QStringLiteral("PaymentLine"));
            // Without a header row there is no ID to hand down, and the lines keep the PaymentID
            // they came with.
            if (!id.isEmpty())
                qmServiceSave::SetMasterKey(*paymentLineDs, kPaymentID, id);
            for (paymentLineDs->First(); !paymentLineDs->Eof(); paymentLineDs->Next()) {
                // Money paid is kept to the cent, as it is shown.
                const TqmCurrency amount =
                    paymentLineDs->AsCurrency(QStringLiteral("Amount")).RoundTo(-2);
                // Only rows that rounding changes are edited; the others are left as the caller
                // set them.
                if (amount != paymentLineDs->AsCurrency(QStringLiteral("Amount"))) {
                    paymentLineDs->Edit();
                    paymentLineDs->SetValue(QStringLiteral("Amount"), QVariant::fromValue(amount));
                    paymentLineDs->Post();
                }
                receipts.append(paymentLineDs->AsString(kReceiveID));
                paidNow.insert(paymentLineDs->AsString(kReceiveID));
            }
            // Must come before recomputePaid, which sums what the table holds and not this data
            // set.
            paymentLineDs->UpdateBatch(s, QStringLiteral("PaymentLine"), {kPaymentLineID});
        }
        recomputePaid(s, receipts, QString(), paidNow);
        return true;
    });
}

// Takes the payment out of its receipts' totals but deletes neither header nor lines. It finds the
// receipts through the payment's lines, so it has to run while those still exist; afterwards it
// would find none and leave the totals unchanged.
bool TPaymentService::DeletePaymentUpdateAmount(const QString& paymentID)
{
    TqmSession& s = session();
    return TqmInTransaction(s, [&] {
        QStringList receipts;
        TqmDataSetPtr lines = GetPaymentLinesByID(paymentID);
        for (lines->First(); !lines->Eof(); lines->Next())
            receipts.append(lines->AsString(kReceiveID));
        recomputePaid(s, receipts, paymentID);
        return true;
    });
}

// Changes no receipt total itself, as a payment counts from the moment it is saved.
bool TPaymentService::Checked(const QString& entryID, bool isChecked)
{
    return StockDocChecked(QStringLiteral("Payment"), kPaymentID, entryID, isChecked);
}
