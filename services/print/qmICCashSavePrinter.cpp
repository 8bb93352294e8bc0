/*
 * Prints the receipt of a card top-up, found by its bill id. Print reads the local site's printer
 * settings, has GetPrintData fill the template's cells from the bill, and hands both to the
 * template printer. The balances are summed from the ICCardBill rows rather than read from a
 * stored figure, so printing the receipt again later still shows the balance as it stood at that
 * bill.
 */
#include "qmICCashSavePrinter.h"

#include "qmAppEnv.h"
#include "qmFunc.h"
#include "qmICCardService.h"
#include "qmPrinterInfoCopy.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmTemplatePrinter.h"

namespace {

QString money(const TqmCurrency& value)
{
    return FormatFloat(_CRY + QStringLiteral("#,##0.00"), value.ToDouble());
}

// The member's balance right after the card bill: every card bill of the
// member up to this one, in the order they were taken.
TqmCurrency balanceAfter(const TqmDataSet& bill)
{
    // ICCARD_SAVE adds, ICCARD_BILL subtracts, and other entry types count as 0. Bills of the same
    // DocDate are ordered by ICBillID, and <= takes in the bill itself: a save of 100, a bill of
    // 30 and then this save of 50 give 120.
    return VarToCurrency(TqmSession::GetSession()->ExecQueryScale(
        QStringLiteral("SELECT SUM(CASE WHEN B.EntryTypeID = 'ICCARD_SAVE' THEN B.Amount"
                       " WHEN B.EntryTypeID = 'ICCARD_BILL' THEN -B.Amount ELSE 0 END)"
                       " FROM ICCardBill B WHERE B.MemberID = :MemberID"
                       " AND (B.DocDate < :DocDate"
                       " OR (B.DocDate = :DocDate AND B.ICBillID <= :ICBillID))"),
        TqmParameters()
            .Add(QStringLiteral("MemberID"), bill.AsString("MemberID"))
            .Add(QStringLiteral("DocDate"), bill.AsDateTime("DocDate"))
            .Add(QStringLiteral("ICBillID"), bill.AsString("ICBillID"))));
}

} // namespace

TtpReportData TqmICCashSavePrinter::GetPrintData(const QString& icBillID, const QString& storeTitle)
{
    TqmDataSetPtr bill = TICCardService::GetICCardBillViewByID(icBillID);
    TtpReportData data;
    if (bill->IsEmpty())
        return data;
    bill->First();
    const TqmCurrency amount = bill->AsCurrency("Amount");
    const TqmCurrency balance = balanceAfter(*bill);
    const QString cardCode = bill->AsString("ICCardCode");
    data.PrintTitle = QStringLiteral("充值小票") + bill->AsString("DocNo");
    data.AddStaticCell(QStringLiteral("店名"), storeTitle);
    data.AddStaticCell(QStringLiteral("会员号"), bill->AsString("MemberCode"));
    data.AddStaticCell(QStringLiteral("会员名"), bill->AsString("MemberName"));
    data.AddStaticCell(QStringLiteral("会员等级"), bill->AsString("RankName"));
    data.AddStaticCell(QStringLiteral("支付方式"), bill->AsString("PayMethodName"));
    data.AddStaticCell(QStringLiteral("卡号"), QStringLiteral("****") + cardCode.right(4));
    data.AddStaticCell(QStringLiteral("充值日期"),
                       bill->AsDateTime("DocDate").toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    // Taking the amount off gives the earlier balance (120 - 50 = 70) only because a save was
    // added in the sum; an ICCARD_BILL would need it added back.
    data.AddStaticCell(QStringLiteral("充前余额"), money(balance - amount));
    // IncomeAmount is only shown; the balances follow Amount.
    data.AddStaticCell(QStringLiteral("收款金额"), money(bill->AsCurrency("IncomeAmount")));
    data.AddStaticCell(QStringLiteral("充值金额"), money(amount));
    data.AddStaticCell(QStringLiteral("当前余额"), money(balance));
    return data;
}

bool TqmICCashSavePrinter::Print(const QString& icBillID)
{
    FICBillID = icBillID;
    const TqmPosPrinterInfo pos =
        TSettingService::GetPosPrinterSettingInfo(TqmAppEnv::getAppEnv()->LocalPosSiteID);
    // The shop name on the receipt is the PrintTitle of the same settings that choose the printer.
    const TtpReportData data = GetPrintData(FICBillID, pos.PrintTitle);
    return TfmTemplatePrinter::Print(data, TtpTemplateType::tplICCardCashSave,
                                     CopyPosPrinterInfo(pos), false);
}
