/*
 * Gathers the data for three printed reports on dining bills: a period summary, an income and
 * profit summary, and a dish summary. A factory chosen by the report's file name makes the data
 * source. Its GetReportData calls BeginData, turns the chosen dates into SQL conditions through
 * Period, runs the statements and stores the formatted results as named static cells and row sets.
 * ReportInfo is the state these steps share, so it has to be set before Period, AddPeriodCells or
 * CategoryCondition run. The two bill summaries share the query helpers in the first unnamed
 * namespace, while the dish summary builds its statements from grouped selects.
 */
#include "qmTemplateReportDataSource.h"

#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmDataSet.h"
#include "qmException.h"
#include "qmFunc.h"
#include "qmSession.h"

#include <QFileInfo>
#include <cmath>

namespace {

// The single quotes belong to the value, because these texts are pasted straight into an SQL IN
// list. This one leaves out signed bills, whose amounts are read separately.
const QString CheckedOut = QStringLiteral("'CHECKOUT_STATUS'");
// Checked-out and signed bills together. A change here moves the bill counts of both summaries as
// well as the dish figures, as the statements below all take their status list from it.
const QString Finished = QStringLiteral("'CHECKOUT_STATUS','SIGN_CHECKOUT_STATUS'");

// Opens the WHERE clause and expects the bill table under the alias DB, so callers may only append
// further conditions with AND. The dish statements call that table B and write their own status
// condition.
QString statusIn(const QString& statuses)
{
    return QStringLiteral(" WHERE DB.StatusID IN (") + statuses + QStringLiteral(")");
}

// The three bill figures both summaries read.
struct BillFigures {
    TqmCurrency Signed; // S
    TqmCurrency Pay;    // A: paid on the period's bills less the period's refunds
    TqmCurrency AllDiscount;
    TqmCurrency Round;
    TqmCurrency Return; // the refunds after checkout given in the period
};

// An aggregate without GROUP BY yields one row even when no bill matches, with NULL as its sum. A
// period without signed bills therefore normally still reaches the cell in readSigned.
TqmDataSetPtr signedBills(TqmSession& s, const QString& period, const TqmParameters& params)
{
    return s.ExecQuery(QStringLiteral("SELECT SUM(ExpendAmount - DiscountAmount) AS ExpendAmount"
                                      " FROM DiningBill DB") +
                           statusIn(QStringLiteral("'SIGN_CHECKOUT_STATUS'")) +
                           QStringLiteral(" AND ") + period,
                       params);
}

// Rounding is not read from a column of its own but is what remains of the net amount after the
// bill discount and the payable amount. With ExpendAmount 105, DiscountAmount 2, AllDiscountAmount
// 10 and PayableAmount 92, the net is 103 and the rounding 103 - 10 - 92 = 1.
TqmDataSetPtr checkedOutBills(TqmSession& s, const QString& period, const TqmParameters& params)
{
    return s.ExecQuery(
        QStringLiteral("SELECT SUM(ExpendAmount - DiscountAmount) AS CheckAmount,"
                       " SUM(AllDiscountAmount) AS AllDiscountAmount,"
                       " SUM(PayableAmount) AS PayableAmount,"
                       " SUM((ExpendAmount - DiscountAmount) - AllDiscountAmount - PayableAmount)"
                       " AS RoundAmount,"
                       " SUM(PayableAmount) AS PaidAmount"
                       " FROM DiningBill DB") +
            statusIn(CheckedOut) + QStringLiteral(" AND ") + period,
        params);
}

// Counts and sums checked-out and signed bills alike, so its ExpendAmount is the net consumption
// before bill discounts, rounding and refunds are taken off.
TqmDataSetPtr finishedBills(TqmSession& s, const QString& period, const TqmParameters& params)
{
    return s.ExecQuery(QStringLiteral("SELECT COUNT(*) AS DiningCount,"
                                      " SUM(ExpendAmount - DiscountAmount) AS ExpendAmount,"
                                      " SUM(Persons) AS Persons FROM DiningBill DB") +
                           statusIn(Finished) + QStringLiteral(" AND ") + period,
                       params);
}

// Does two things at once: it writes the signed amount's cell and returns the amount for the
// caller's further sums. Without a row it writes no cell and returns a zero amount.
TqmCurrency readSigned(TqmSession& s, const QString& period, const TqmParameters& params,
                       TtpReportData& data)
{
    auto ds = signedBills(s, period, params);
    if (ds->IsEmpty())
        return {};
    const TqmCurrency amount = ds->AsCurrency(QStringLiteral("ExpendAmount"));
    data.AddStaticCell(QStringLiteral("挂账金额"), TqmDailyReportDatasource::Money(amount));
    return amount;
}

// Reads the checked-out figures; false when no row came back. A refund
// after checkout counts in the period it was given in (refundPeriod, over
// R.DocDate), whenever its bill was paid, as the hand-over counts it.
bool readCheckedOut(TqmSession& s, const QString& period, const TqmParameters& params,
                    const QString& refundPeriod, const TqmParameters& refundParams, BillFigures& f)
{
    auto ds = checkedOutBills(s, period, params);
    if (ds->IsEmpty())
        return false;
    // Refunds are dated by R.DocDate, not by their bill's date, so they need a condition and
    // parameters of their own and cannot be joined into the bill statement above.
    f.Return = VarToCurrency(s.ExecQueryScale(
        QStringLiteral("SELECT SUM(R.Amount) FROM DiningBillRefund R WHERE ") + refundPeriod,
        refundParams));
    // The result can drop below zero when more was refunded in the period than was paid on its
    // bills. For example, 500 paid on this period's bills and 80 given back now on an earlier bill
    // leave 420.
    f.Pay = ds->AsCurrency(QStringLiteral("PaidAmount")) - f.Return;
    f.AllDiscount = ds->AsCurrency(QStringLiteral("AllDiscountAmount"));
    f.Round = ds->AsCurrency(QStringLiteral("RoundAmount"));
    return true;
}

// Average per divisor; 0 when there is nothing to divide by.
TqmCurrency average(TqmCurrency amount, double divisor)
{
    return divisor == 0 ? TqmCurrency() : amount / divisor;
}

// A row set of (text, quantity, amount) rows whose amounts add up to the
// returned total.
TqmCurrency categoryRows(TqmSession& s, const QString& sql, const TqmParameters& params,
                         TtpReportData& data, const QString& setName, const QString& nameCell)
{
    // The row set is added before the query runs, so it exists under its name even if no row comes
    // back. The statement passed in has to name its columns Name, Qty and Amount, since the loop
    // reads them by those names.
    TtpRowSetData& rows = data.AddRowSet(setName);
    TqmCurrency total;
    auto ds = s.ExecQuery(sql, params);
    for (ds->First(); !ds->Eof(); ds->Next()) {
        const TqmCurrency amount = ds->AsCurrency(QStringLiteral("Amount"));
        TtpRowData& row = rows.AddRow();
        row.AddCell(nameCell, ds->AsString(QStringLiteral("Name")));
        row.AddCell(QStringLiteral("数量"),
                    TqmDailyReportDatasource::Quantity(ds->AsFloat(QStringLiteral("Qty"))));
        row.AddCell(QStringLiteral("金额"), TqmDailyReportDatasource::RowMoney(amount));
        total += amount;
    }
    return total;
}

} // namespace

// ---------------------------------------------------------------------------

QString TqmDailyReportDatasource::EmptyPeriodText()
{
    return QStringLiteral("请先选择报表的日期期间（开始日期和结束日期）！");
}

QString TqmDailyReportDatasource::Money(TqmCurrency value)
{
    return value.Format(_CRY);
}

QString TqmDailyReportDatasource::RowMoney(TqmCurrency value)
{
    return value.Format(QString());
}

// Formats through a double with two fixed decimals and puts _CRY in front of the whole number, so
// a negative value carries its minus sign after _CRY: -5 gives _CRY followed by -5.00.
QString TqmDailyReportDatasource::PlainMoney(TqmCurrency value)
{
    return _CRY + FormatFloat(QStringLiteral("0.00"), value.ToDouble());
}

// The pattern shows up to four decimals and drops trailing zeros, so 3 prints as 3 and 2.5 as 2.5.
QString TqmDailyReportDatasource::Quantity(double value)
{
    return FormatFloat(QStringLiteral("0.####"), value);
}

// Keeps the pointer without taking ownership, so the report info must stay alive while the data is
// being built. A null pointer gets through here with an empty title, but the first Period call
// then throws.
std::unique_ptr<TtpReportData>
TqmDailyReportDatasource::BeginData(TtpTemplateReportInfo* reportInfo)
{
    ReportInfo = reportInfo;
    auto data = std::make_unique<TtpReportData>();
    data->PrintTitle = reportInfo ? reportInfo->Name : QString();
    data->AddStaticCell(QStringLiteral("打印时间"),
                        QStringLiteral("[打印时间:") +
                            TqmClock::Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                            QStringLiteral("]"));
    return data;
}

// Builds the date condition over fieldExpr and puts the values it needs into params, so the text
// and those params have to go to the same statement. Statements that date their rows by another
// column or alias need another call with a fresh set. A null ReportInfo, a missing DocDate field
// and an empty condition all end in the exception.
QString TqmDailyReportDatasource::Period(const QString& fieldExpr, TqmParameters& params,
                                         int firstNumber) const
{
    const TtpConditionFieldInfo* field =
        ReportInfo ? ReportInfo->GetConditionFieldByID(QStringLiteral("DocDate")) : nullptr;
    QString text;
    if (field)
        text = GetConditionSqlItem(Session().Dialect(), fieldExpr, *field, params, firstNumber);
    // Without a period every statement below would lack its condition.
    if (text.isEmpty())
        throw TqmException(EmptyPeriodText());
    // The brackets keep the condition in one piece when a caller joins it to others with AND.
    return QStringLiteral("(") + text + QStringLiteral(")");
}

// Uses ReportInfo and its DocDate field without testing them, so it may only run after a Period
// call has succeeded: Period throws when either is absent. Value 0 is the start of the period and
// value 1 its end.
void TqmDailyReportDatasource::AddPeriodCells(TtpReportData& data) const
{
    const TtpConditionFieldInfo* field =
        ReportInfo->GetConditionFieldByID(QStringLiteral("DocDate"));
    const QDateTime start = VarToDateTime1(field->GetValue(0));
    const QDateTime end = VarToDateTime1(field->GetValue(1));
    data.AddStaticCell(QStringLiteral("期间类型"), GetReportPeriodType(start, end));
    data.AddStaticCell(QStringLiteral("开始时间"), start.toString(QStringLiteral("yyyy-MM-dd")));
    data.AddStaticCell(QStringLiteral("结束日期"), end.toString(QStringLiteral("yyyy-MM-dd")));
}

TqmSession& TqmDailyReportDatasource::Session() const
{
    return *TqmSession::GetSession();
}

// ---------------------------------------------------------------------------

std::unique_ptr<TtpReportData>
TZhongHeTongjiDatasource::GetReportData(TtpTemplateReportInfo* reportInfo)
{
    // The order matters from here on: BeginData sets ReportInfo, and the first Period call stops
    // the report before any statement runs if no dates were chosen.
    auto data = BeginData(reportInfo);
    TqmSession& s = Session();
    TqmParameters params;
    const QString period = Period(QStringLiteral("DB.DocDate"), params);

    // 1. signed bills
    const TqmCurrency S = readSigned(s, period, params, *data);

    // 2. checked-out bills
    BillFigures f;
    TqmParameters refundParams;
    // This condition selects refunds by the day they were given. It serves the refund total, the
    // refund row among the payments and the returned dishes, so those three figures cover the same
    // refunds and must keep sharing it.
    const QString refundPeriod = Period(QStringLiteral("R.DocDate"), refundParams);
    // Cleared first, so that a second run on the same object does not keep the earlier refund
    // total when no figures come back.
    FReturnAmount = {};
    if (readCheckedOut(s, period, params, refundPeriod, refundParams, f)) {
        FReturnAmount = f.Return;
        // Adding discount and rounding back to the paid amount rebuilds the consumption, less
        // refunds. With 92 paid, a discount of 10, rounding of 1, 50 signed and no refund, this
        // cell shows 153 and the next one, without the signed part, 103. A refund of 20 lowers Pay
        // to 72 and the two cells to 133 and 83.
        data->AddStaticCell(QStringLiteral("实际消费"), Money(f.Pay + f.AllDiscount + f.Round + S));
        data->AddStaticCell(QStringLiteral("结账金额"), Money(f.Pay + f.AllDiscount + f.Round));
        data->AddStaticCell(QStringLiteral("整单折扣金额"), Money(f.AllDiscount));
        data->AddStaticCell(QStringLiteral("抹零金额"), Money(f.Round));
        data->AddStaticCell(QStringLiteral("退单金额"), Money(f.Return));
        data->AddStaticCell(QStringLiteral("实收金额"), Money(f.Pay));
    }

    // 3. every finished bill
    {
        auto ds = finishedBills(s, period, params);
        AddPeriodCells(*data);
        if (!ds->IsEmpty()) {
            const int count = ds->AsInteger(QStringLiteral("DiningCount"));
            const double persons = ds->AsFloat(QStringLiteral("Persons"));
            data->AddStaticCell(QStringLiteral("消费合计"),
                                Money(ds->AsCurrency(QStringLiteral("ExpendAmount"))));
            // Persons is rounded for display only; the average per person below divides by the
            // value as it was read.
            data->AddStaticCell(QStringLiteral("进店人数"), Quantity(std::round(persons)));
            data->AddStaticCell(QStringLiteral("消费次数"), QString::number(count));
            // Both averages start from the money paid after refunds plus the signed amount, not
            // from the consumption total above. With 900 paid, 100 signed, 5 bills and 20 persons
            // they come to 200 per bill and 50 per person. A period without bills gives 0 through
            // average().
            data->AddStaticCell(QStringLiteral("平均消费桌"), Money(average(f.Pay + S, count)));
            data->AddStaticCell(QStringLiteral("平均消费人"), Money(average(f.Pay + S, persons)));
        }
    }

    // 4. stored-value cards in the period
    {
        // ICCardBill is read without an alias, so its condition is built over the bare DocDate
        // with parameters of its own.
        TqmParameters cardParams;
        const QString cardPeriod = Period(QStringLiteral("DocDate"), cardParams);
        auto ds = s.ExecQuery(QStringLiteral("SELECT EntryTypeID, SUM(Amount) AS Amount,"
                                             " SUM(IncomeAmount) AS IncomeAmount FROM ICCardBill"
                                             " WHERE ") +
                                  cardPeriod + QStringLiteral(" GROUP BY EntryTypeID"),
                              cardParams);
        TqmCurrency save, bill;
        // The grouping gives at most one row per entry type, and a type without entries gives no
        // row at all. These flags record which rows came, so the missing cells can be filled with
        // zero afterwards. Other entry types are skipped.
        bool hasSave = false, hasBill = false;
        for (ds->First(); !ds->Eof(); ds->Next()) {
            const QString type = ds->AsString(QStringLiteral("EntryTypeID"));
            if (type == QStringLiteral("ICCARD_SAVE")) {
                hasSave = true;
                save = ds->AsCurrency(QStringLiteral("Amount"));
                data->AddStaticCell(QStringLiteral("充值收款"),
                                    Money(ds->AsCurrency(QStringLiteral("IncomeAmount"))));
                data->AddStaticCell(QStringLiteral("充值金额"), Money(save));
            } else if (type == QStringLiteral("ICCARD_BILL")) {
                hasBill = true;
                bill = ds->AsCurrency(QStringLiteral("Amount"));
                // The brackets exist in the text only; bill keeps its sign for the difference
                // further down. With 500 saved and 120 spent, this cell shows 120 in brackets and
                // the difference cell 380.
                data->AddStaticCell(QStringLiteral("充值卡消费额"),
                                    QStringLiteral("(") + Money(bill) + QStringLiteral(")"));
            }
        }
        const QString none = PlainMoney({});
        if (!hasSave) {
            data->AddStaticCell(QStringLiteral("充值收款"), none);
            data->AddStaticCell(QStringLiteral("充值金额"), none);
        }
        if (!hasBill)
            data->AddStaticCell(QStringLiteral("充值卡消费额"), none);
        data->AddStaticCell(QStringLiteral("充值消费差额"), PlainMoney(save - bill));
    }

    // 5. the cards' balance over all time
    {
        // Has no date condition, so it differs from the period's difference above as soon as there
        // are entries outside the period. Entry types not named in the CASE yield NULL, which SUM
        // leaves out.
        auto ds = s.ExecQuery(
            QStringLiteral("SELECT SUM(CASE WHEN EntryTypeID = 'ICCARD_SAVE' THEN Amount"
                           " WHEN EntryTypeID = 'ICCARD_BILL' THEN -Amount END) AS BalAmount"
                           " FROM ICCardBill"));
        data->AddStaticCell(QStringLiteral("充值总余额"),
                            ds->IsEmpty() ? PlainMoney({})
                                          : Money(ds->AsCurrency(QStringLiteral("BalAmount"))));
    }

    // 6. payments by method
    {
        TtpRowSetData& rows = data->AddRowSet(QStringLiteral("收款行"));
        // Payments are picked by their bill's date and status, not by a date of their own. The
        // LEFT JOIN keeps payments whose method has no PayMethod row, so their amounts stay in the
        // rows' sum. Grouping by code and name merges methods that share both, which is why the ID
        // and the face flag go through MIN. PayCount counts payment lines, not bills.
        auto ds = s.ExecQuery(
            QStringLiteral("SELECT MIN(PM.PayMethodID) AS PayMethodID, PM.Name AS PayName,"
                           " COUNT(1) AS PayCount, SUM(DBP.Amount) AS Amount,"
                           " SUM(DBP.FaceAmount) AS FaceAmount,"
                           " MIN(PM.IsFaceAmout) AS IsFaceAmout"
                           " FROM DiningBillPayLine DBP"
                           " INNER JOIN DiningBill DB ON (DBP.BillID = DB.BillID)"
                           " LEFT JOIN PayMethod PM ON (DBP.PayMethodID = PM.PayMethodID)") +
                statusIn(CheckedOut) + QStringLiteral(" AND ") + period +
                QStringLiteral(" GROUP BY PM.Code, PM.Name ORDER BY PM.Code"),
            params);
        for (ds->First(); !ds->Eof(); ds->Next()) {
            const TqmCurrency amount = ds->AsCurrency(QStringLiteral("Amount"));
            QString text = RowMoney(amount);
            // For methods with this flag the face amount follows the amount in the same cell:
            // Amount 90 with FaceAmount 100 shows 90, then the mark, then 100.
            if (ds->AsInteger(QStringLiteral("IsFaceAmout")) != 0)
                text +=
                    QStringLiteral("/面:") + Money(ds->AsCurrency(QStringLiteral("FaceAmount")));
            TtpRowData& row = rows.AddRow();
            row.AddCell(QStringLiteral("收款方式"), ds->AsString(QStringLiteral("PayName")));
            row.AddCell(QStringLiteral("收款次数"), ds->AsString(QStringLiteral("PayCount")));
            row.AddCell(QStringLiteral("收款金额"), text);
        }
        // The money given back after checkout in the period, as a row of its
        // own: the rows add up to 实收金额, as the hand-over's do.
        // Counted as returns that handed money back, not as the rows a
        // return writes (one per dish line and tender).
        auto refunds =
            s.ExecQuery(QStringLiteral("SELECT COUNT(DISTINCT CASE WHEN R.Amount <> 0"
                                       " THEN COALESCE(NULLIF(R.ReturnID, ''), R.RefundID) END)"
                                       " AS RefundCount,"
                                       " SUM(R.Amount) AS Amount"
                                       " FROM DiningBillRefund R WHERE ") +
                            refundPeriod,
                        refundParams);
        // The CASE gives NULL for zero amounts, which COUNT skips; rows sharing a ReturnID count
        // once, and a row without one counts by its own RefundID. Three rows of one return with
        // 10, 20 and 0, plus a row of 5 without a ReturnID, give a count of 2 and an amount of 35,
        // shown as -35. Without such refunds no row is added.
        if (!refunds->IsEmpty() && refunds->AsInteger(QStringLiteral("RefundCount")) > 0) {
            TtpRowData& row = rows.AddRow();
            row.AddCell(QStringLiteral("收款方式"), QStringLiteral("结账后退款"));
            row.AddCell(QStringLiteral("收款次数"),
                        refunds->AsString(QStringLiteral("RefundCount")));
            row.AddCell(QStringLiteral("收款金额"),
                        RowMoney(-refunds->AsCurrency(QStringLiteral("Amount"))));
        }
    }

    // 7. bill discounts
    {
        TtpRowSetData& rows = data->AddRowSet(QStringLiteral("折扣行"));
        // Uses the same status and period as the checked-out figures and leaves out only bills
        // that add nothing to the sum, so the total of these rows agrees with the 整单折扣金额 cell.
        auto ds = s.ExecQuery(QStringLiteral("SELECT DocNo, DiscountNotes, AllDiscountAmount"
                                             " FROM DiningBill DB") +
                                  statusIn(CheckedOut) +
                                  QStringLiteral(" AND AllDiscountAmount <> 0 AND ") + period +
                                  QStringLiteral(" ORDER BY DB.DocNo"),
                              params);
        TqmCurrency total;
        for (ds->First(); !ds->Eof(); ds->Next()) {
            const TqmCurrency amount = ds->AsCurrency(QStringLiteral("AllDiscountAmount"));
            TtpRowData& row = rows.AddRow();
            row.AddCell(QStringLiteral("消费单号"), ds->AsString(QStringLiteral("DocNo")));
            row.AddCell(QStringLiteral("折扣原因"), ds->AsString(QStringLiteral("DiscountNotes")));
            row.AddCell(QStringLiteral("折扣金额"), RowMoney(amount));
            total += amount;
        }
        data->AddStaticCell(QStringLiteral("整单折扣合计"), Money(total));
    }

    // 8. returned dishes: the refunds given in the period, a row per return
    // of a dish as it was given, whatever tenders it went back in
    {
        TtpRowSetData& rows = data->AddRowSet(QStringLiteral("退单行"));
        // Refund rows of one return and one bill line merge into a single report row, so a dish
        // given back as 20 in one tender and 10 in another shows 30 once. The LEFT JOINs keep
        // refunds that have no bill line or product, with an empty dish name. Date and RefundID
        // are not grouped by, so the ordering has to take their MIN.
        auto ds = s.ExecQuery(
            QStringLiteral("SELECT DB.DocNo, COALESCE(P.Name, '') AS ProductName,"
                           " SUM(R.Quantity) AS CheckReturnQty,"
                           " SUM(R.Amount) AS CheckReturnAmount"
                           " FROM DiningBillRefund R"
                           " INNER JOIN DiningBill DB ON (R.BillID = DB.BillID)"
                           " LEFT JOIN DiningBillLine DBL ON (DBL.BillLineID = R.BillLineID)"
                           " LEFT JOIN Product P ON (DBL.ProductID = P.ProductID) WHERE ") +
                refundPeriod +
                QStringLiteral(
                    " GROUP BY COALESCE(NULLIF(R.ReturnID, ''), R.RefundID), R.BillLineID,"
                    " DB.DocNo, P.Name"
                    " ORDER BY DB.DocNo, MIN(R.DocDate), MIN(R.RefundID)"),
            refundParams);
        TqmCurrency total;
        for (ds->First(); !ds->Eof(); ds->Next()) {
            const TqmCurrency amount = ds->AsCurrency(QStringLiteral("CheckReturnAmount"));
            TtpRowData& row = rows.AddRow();
            row.AddCell(QStringLiteral("退单号"), ds->AsString(QStringLiteral("DocNo")));
            row.AddCell(QStringLiteral("菜品"), ds->AsString(QStringLiteral("ProductName")));
            row.AddCell(QStringLiteral("退单数量"),
                        Quantity(ds->AsFloat(QStringLiteral("CheckReturnQty"))));
            row.AddCell(QStringLiteral("退单金额"), RowMoney(amount));
            total += amount;
        }
        data->AddStaticCell(QStringLiteral("退单合计"), Money(total));
    }
    return data;
}

// ---------------------------------------------------------------------------

std::unique_ptr<TtpReportData>
TYingyeLirenDatasource::GetReportData(TtpTemplateReportInfo* reportInfo)
{
    auto data = BeginData(reportInfo);
    TqmSession& s = Session();
    TqmParameters params;
    const QString period = Period(QStringLiteral("DB.DocDate"), params);

    {
        auto ds = finishedBills(s, period, params);
        // Safe to read the period's field at this point only because the Period call above did not
        // throw; the period cells are written whether or not any bill is found.
        AddPeriodCells(*data);
        if (!ds->IsEmpty())
            data->AddStaticCell(QStringLiteral("消费合计"),
                                Money(ds->AsCurrency(QStringLiteral("ExpendAmount"))));
    }
    const TqmCurrency S = readSigned(s, period, params, *data);
    BillFigures f;
    TqmParameters refundParams;
    const QString refundPeriod = Period(QStringLiteral("R.DocDate"), refundParams);
    if (readCheckedOut(s, period, params, refundPeriod, refundParams, f)) {
        data->AddStaticCell(QStringLiteral("整单折扣金额"), Money(f.AllDiscount));
        data->AddStaticCell(QStringLiteral("抹零金额"), Money(f.Round));
        data->AddStaticCell(QStringLiteral("退单金额"), Money(f.Return));
        data->AddStaticCell(QStringLiteral("实收金额"), Money(f.Pay));
    }
    // Runs outside the condition above: if no checked-out figures came back, f still holds its
    // defaults and the income is the signed amount alone. Discounts and rounding are not added
    // back, so this is lower than the consumption by those amounts.
    FIncomeAmt = S + f.Pay;
    data->AddStaticCell(QStringLiteral("收入金额"), Money(FIncomeAmt));

    // Dishes as the dish summary counts them: settled and signed bills, net
    // of what was returned at the checkout. Open and cancelled bills earned
    // nothing.
    TqmParameters dishParams;
    // The dish statement calls the bill table B, so the condition made for DB cannot be reused
    // here.
    const QString dishPeriod = Period(QStringLiteral("B.DocDate"), dishParams);
    // The unit's Factor brings quantities in different units to one measure: 2 of a unit with
    // factor 12 and 5 of a unit with factor 1 add up to 29. The LEFT JOINs keep lines without a
    // product, unit or category, so their amounts still count in the total.
    const TqmCurrency dishes = categoryRows(
        s,
        QStringLiteral("SELECT PC.Name, SUM((BL.Quantity - BL.CheckReturnQty) * U.Factor) AS Qty,"
                       " SUM(BL.Amount - BL.CheckReturnAmount) AS Amount"
                       " FROM DiningBillLine BL JOIN DiningBill B ON (BL.BillID = B.BillID)"
                       " LEFT JOIN Product P ON (BL.ProductID = P.ProductID)"
                       " LEFT JOIN Unit U ON (BL.UnitID = U.UnitID)"
                       " LEFT JOIN ProductCategory PC ON (P.CategoryID = PC.CategoryID)"
                       " WHERE B.StatusID IN (") +
            Finished + QStringLiteral(") AND ") + dishPeriod +
            QStringLiteral(" GROUP BY PC.Name, PC.Code ORDER BY PC.Code"),
        dishParams, *data, QStringLiteral("菜品行"), QStringLiteral("菜品分类"));
    data->AddStaticCell(QStringLiteral("菜品合计"), Money(dishes));

    TqmParameters buyParams;
    const QString buyPeriod = Period(QStringLiteral("R.DocDate"), buyParams);
    // Goods sent back count against those received, in quantity and in amount alike: 100 received
    // and 30 returned leave 70. Entry types other than the two named count as received.
    const QString sign =
        QStringLiteral("(CASE WHEN R.EntryTypeID = 'RECEIVE' THEN 1"
                       " WHEN R.EntryTypeID = 'RECEIVE_RETURN' THEN -1 ELSE 1 END)");
    const TqmCurrency bought = categoryRows(
        s,
        QStringLiteral("SELECT PC.Name, SUM(RL.Quantity * U.Factor * ") + sign +
            QStringLiteral(") AS Qty, SUM(RL.Amount * ") + sign +
            QStringLiteral(") AS Amount"
                           " FROM ReceiveLine RL JOIN Receive R ON (RL.ReceiveID = R.ReceiveID)"
                           " LEFT JOIN Product P ON (RL.ProductID = P.ProductID)"
                           " LEFT JOIN Unit U ON (RL.UnitID = U.UnitID)"
                           " LEFT JOIN ProductCategory PC ON (P.CategoryID = PC.CategoryID)"
                           " WHERE ") +
            buyPeriod + QStringLiteral(" GROUP BY PC.Name, PC.Code ORDER BY PC.Code"),
        buyParams, *data, QStringLiteral("进货行"), QStringLiteral("货品分类"));
    data->AddStaticCell(QStringLiteral("进货成本"), Money(bought));
    data->AddStaticCell(QStringLiteral("进货合计"), Money(bought));
    // Sets the period's income against what was bought in the same period, not against the cost of
    // the dishes sold. Income of 1000 and purchases of 600 give 400, even if part of the goods is
    // still in stock.
    data->AddStaticCell(QStringLiteral("利润"), Money(FIncomeAmt - bought));
    return data;
}

// ---------------------------------------------------------------------------

namespace {

// The joins from a row of bill lines to its dish, unit, the dish's smallest
// unit and category.
const QString DishJoins =
    QStringLiteral(" LEFT JOIN Product P ON (BL.ProductID = P.ProductID)"
                   " LEFT JOIN Unit U ON (BL.UnitID = U.UnitID)"
                   " LEFT JOIN Unit UM ON (P.MinUnitID = UM.UnitID)"
                   " LEFT JOIN ProductCategory PC ON (P.CategoryID = PC.CategoryID)");

// The two halves (categories, dishes) over `fromWhere`, whose rows BL carry
// a quantity and an amount: each category's row, then its dishes'.
QList<TqmGroupedSelect> dishHalves(const QString& fromWhere, const QString& quantity,
                                   const QString& amount)
{
    using K = TqmGroupedKind;
    // Both halves in the same places: the category's code, then what the
    // row is grouped by (the category's name, or the dish's name and its
    // smallest unit), hidden; then the row's text, figures and flag.
    auto columns = [&](const QString& name, const QString& unitName, K unitKind,
                       const QString& text, const QString& flag) {
        // The two halves are joined by a union, so a column added or moved here has to keep its
        // place in both. Going through this one lambda ensures that; only the name, unit, text and
        // flag differ between them.
        return QList<TqmGroupedColumn>{
            {QStringLiteral("PC.Code"), QStringLiteral("Code"), K::Key, false},
            {name, QStringLiteral("GroupName"), K::Key, false},
            {unitName, QStringLiteral("UnitName"), unitKind, false},
            {text, QStringLiteral("ProductName"), K::Bare},
            {quantity, QStringLiteral("Qty"), K::Sum},
            {amount, QStringLiteral("Amount"), K::Sum},
            {flag, QStringLiteral("Flag"), K::Bare}};
    };
    // The category half carries flag 1 and a text such as [Soup], the dish half flag 2 and a text
    // such as -Tomato soup(bowl). DishOrder sorts on the flag and GetReportData uses it to tell
    // the halves apart, so the values must stay in step with both.
    return {{columns(QStringLiteral("PC.Name"), QStringLiteral("NULL"), K::Bare,
                     QStringLiteral("'[' || PC.Name || ']'"), QStringLiteral("1")),
             fromWhere},
            {columns(QStringLiteral("P.Name"), QStringLiteral("UM.Name"), K::Key,
                     QStringLiteral("'-' || P.Name || '(' || UM.Name || ')'"), QStringLiteral("2")),
             fromWhere}};
}

} // namespace

// Returns a complete WHERE clause for statements that have the bill table under the alias B, and
// adds the period's values to params.
QString TDiningProductDatasource::LinesWhere(TqmParameters& params) const
{
    return QStringLiteral(" WHERE B.StatusID IN (") + Finished + QStringLiteral(") AND ") +
           Period(QStringLiteral("B.DocDate"), params);
}

// Unlike the period, the category is optional: with no field or no value chosen the result is
// empty, and the caller must then leave out the surrounding WHERE or AND. The condition needs
// Product joined under the alias P.
QString TDiningProductDatasource::CategoryCondition(TqmParameters& params) const
{
    const TtpConditionFieldInfo* category =
        ReportInfo->GetConditionFieldByID(QStringLiteral("Category"));
    if (!category || category->ValuesIsNull())
        return {};
    return GetConditionSqlItem(Session().Dialect(), QStringLiteral("P.CategoryID"), *category,
                               params, 0);
}

QList<TqmGroupedSelect> TDiningProductDatasource::DishSelects(TtpTemplateReportInfo* reportInfo,
                                                              TqmParameters& params)
{
    // Set here as well as in BeginData, so the selects can be built without going through
    // GetReportData first.
    ReportInfo = reportInfo;
    // Both halves read the same rows: the dish's smallest unit is joined by
    // its key, so it adds no row, and the period's and categories' values
    // are bound once.
    QString where = LinesWhere(params);
    const QString category = CategoryCondition(params);
    if (!category.isEmpty())
        where += QStringLiteral(" AND (") + category + QLatin1Char(')');
    return dishHalves(QStringLiteral("FROM DiningBillLine BL JOIN DiningBill B ON "
                                     "(BL.BillID = B.BillID)") +
                          DishJoins + where,
                      QStringLiteral("(BL.Quantity - BL.CheckReturnQty) * U.Factor"),
                      QStringLiteral("BL.Amount - BL.CheckReturnAmount"));
}

// Gives the whole summary as one statement that works line by line; params receives the values
// that belong to its text. ReadDishes reaches the same rows by adding up the lines first, so a
// change to the figures or conditions has to be made in both.
QString TDiningProductDatasource::DishStatement(TtpTemplateReportInfo* reportInfo,
                                                TqmParameters& params)
{
    return TqmGroupedUnionSql(DishSelects(reportInfo, params), DishOrder());
}

QString TDiningProductDatasource::DishOrder()
{
    // Puts each category row straight before its dishes: for one code first flag 1, then the flag
    // 2 rows by name. This works as long as categories do not share a code.
    return QStringLiteral("T.Code, T.Flag, T.ProductName");
}

TqmDataSetPtr TDiningProductDatasource::ReadDishes(TtpTemplateReportInfo* reportInfo)
{
    ReportInfo = reportInfo;
    TqmSession& s = Session();
    // The period's lines are added up per dish and unit first, and only
    // those few rows are joined to their dishes and grouped into the two
    // halves; a unit's factor is the same for every line of a row, so the
    // quantities come out as the statement counts them line by line. SQLite
    // sorts every line it groups, so there the program adds them up in a
    // hash table; PostgreSQL does so itself.
    using K = TqmGroupedKind;
    // The result columns keep the names ProductID and UnitID because the rows later take the place
    // of bill lines under the alias BL, where DishJoins looks for them. Lines of 2, 1 and 1, the
    // last one returned, total 3; with a factor of 2 that gives 6, the same as 4 + 2 + 0 line by
    // line.
    const auto lineTotals = [](const QString& where) {
        return TqmGroupedSelect{
            {{QStringLiteral("BL.ProductID"), QStringLiteral("ProductID"), K::Key},
             {QStringLiteral("BL.UnitID"), QStringLiteral("UnitID"), K::Key},
             {QStringLiteral("BL.Quantity - BL.CheckReturnQty"), QStringLiteral("Qty"), K::Sum},
             {QStringLiteral("BL.Amount - BL.CheckReturnAmount"), QStringLiteral("Amount"),
              K::Sum}},
            QStringLiteral("FROM DiningBillLine BL JOIN DiningBill B ON (BL.BillID = B.BillID)") +
                where};
    };
    // The totals argument is whatever may stand after FROM: a bracketed sub-select, or the text
    // TqmSqliteGroupedThen hands over. The category is tested only in this second step, since
    // Product is not joined while the lines are being added up.
    const auto dishes = [](const QString& totals, const QString& category) {
        return TqmGroupedUnionSql(
            dishHalves(QStringLiteral("FROM ") + totals + QStringLiteral(" BL") + DishJoins +
                           (category.isEmpty()
                                ? QString()
                                : QStringLiteral(" WHERE (") + category + QLatin1Char(')')),
                       QStringLiteral("BL.Qty * U.Factor"), QStringLiteral("BL.Amount")),
            DishOrder());
    };
    if (s.Dialect().Engine() == TqmDbEngine::SQLite) {
        // Two sets of parameters, because the period belongs to the step that adds up the lines
        // and the category to the one that reads the totals.
        TqmParameters lineParams, dishParams;
        const TqmGroupedSelect lines = lineTotals(LinesWhere(lineParams));
        const QString category = CategoryCondition(dishParams);
        // A null result is not treated as an error: control falls through to the single statement
        // below, which builds its conditions and parameters afresh.
        if (TqmDataSetPtr ds = TqmSqliteGroupedThen(
                s, {lines}, lineParams,
                [&](const QString& totals) { return dishes(totals, category); }, dishParams))
            return ds;
    }
    TqmParameters params;
    // The line totals become a sub-select, so they need the brackets and no order of their own.
    // Here period and category end up in one statement and therefore share params.
    const QString totals = QLatin1Char('(') +
                           TqmGroupedUnionSql({lineTotals(LinesWhere(params))}, QString()) +
                           QLatin1Char(')');
    return s.ExecQuery(dishes(totals, CategoryCondition(params)), params);
}

std::unique_ptr<TtpReportData>
TDiningProductDatasource::GetReportData(TtpTemplateReportInfo* reportInfo)
{
    auto data = BeginData(reportInfo);
    // Has to come before AddPeriodCells, because it makes the Period call that stops the report
    // when no dates were chosen.
    auto ds = ReadDishes(reportInfo);
    AddPeriodCells(*data);
    TtpRowSetData& rows = data->AddRowSet(QStringLiteral("菜品行"));
    TqmCurrency total;
    double quantity = 0;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        const TqmCurrency amount = ds->AsCurrency(QStringLiteral("Amount"));
        const double qty = ds->AsFloat(QStringLiteral("Qty"));
        TtpRowData& row = rows.AddRow();
        // Despite the cell's name, it holds the text of category and dish rows alike, as
        // dishHalves put both into ProductName.
        row.AddCell(QStringLiteral("菜品分类"), ds->AsString(QStringLiteral("ProductName")));
        row.AddCell(QStringLiteral("数量"), Quantity(qty));
        row.AddCell(QStringLiteral("金额"), RowMoney(amount));
        // Category rows repeat their dishes' figures.
        if (ds->AsInteger(QStringLiteral("Flag")) == 2) {
            total += amount;
            quantity += qty;
        }
    }
    data->AddStaticCell(QStringLiteral("菜品合计"), Money(total));
    data->AddStaticCell(QStringLiteral("数量合计"), Quantity(quantity));
    return data;
}

// ---------------------------------------------------------------------------

TtpReportDatasourceClass TemplateReportDatasourceClass(const QString& reportFile)
{
    // Only the file name counts, without its folder and in upper case, so the names compared below
    // must be written in capitals. The result is a factory, not an object: each call of it makes a
    // new data source owned by the caller.
    const QString name = QFileInfo(reportFile).fileName().toUpper();
    if (name == QStringLiteral("ZHONGHETONGJIRPT.XML"))
        return [] { return std::make_unique<TZhongHeTongjiDatasource>(); };
    if (name == QStringLiteral("YINGYELIRENRPT.XML"))
        return [] { return std::make_unique<TYingyeLirenDatasource>(); };
    if (name == QStringLiteral("DININGPRODUCTRPT.XML"))
        return [] { return std::make_unique<TDiningProductDatasource>(); };
    // Other report files get the plain base data source instead of an error or a null factory.
    return [] { return std::make_unique<TtpReportDatasource>(); };
}
