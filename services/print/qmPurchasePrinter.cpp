/*
 * Turns one stored receipt into report data and hands it to TfmTemplatePrinter. The two public
 * print calls differ only in the template type: each stores type and receipt id in the object,
 * then print() reads both back, so an object serves one print at a time. GetPrintData and
 * ChoosePrinter are static and leave that state alone; print() gathers the station's settings for
 * them and passes their results on.
 */
#include "qmPurchasePrinter.h"

#include "qmAppEnv.h"
#include "qmFunc.h"
#include "qmSettingService.h"
#include "qmStockDocService.h"
#include "qmTemplatePrinter.h"

#include <QHash>
#include <QPrinterInfo>

namespace {

// At most four decimals and no trailing zeros, with thousands grouped: 1234.5 becomes "1,234.5".
QString quantityText(double quantity)
{
    return FormatFloat(QStringLiteral("#,##0.####"), quantity);
}

} // namespace

TtpReportData TqmPurchasePrinter::GetPrintData(const QString& receiveID)
{
    TqmDataSetPtr head = TReceiveService::GetReceiveViewByID(receiveID);
    TqmDataSetPtr lines = TReceiveService::GetReceiveLinesViewByID(receiveID);
    TtpReportData data;
    // With no head row the data goes back bare: no title, no cells and no row set.
    if (head->IsEmpty())
        return data;
    head->First();
    data.PrintTitle = QStringLiteral("入库单") + head->AsString("DocNo");
    data.AddStaticCell(QStringLiteral("店名"), TqmAppEnv::getAppEnv()->StoreName);
    const QList<QPair<QString, QString>> cells = {
        {QStringLiteral("单号"), QStringLiteral("DocNo")},
        {QStringLiteral("入库日期"), QStringLiteral("DocDate")},
        {QStringLiteral("仓库"), QStringLiteral("StockName")},
        {QStringLiteral("采购部门"), QStringLiteral("DepartmentName")},
        {QStringLiteral("采购人员"), QStringLiteral("EmployeeName")},
        {QStringLiteral("供应商"), QStringLiteral("SupplierName")},
        {QStringLiteral("供应商电话"), QStringLiteral("ContactTelePhone")},
        {QStringLiteral("供应商地址"), QStringLiteral("ContactAddress")},
        {QStringLiteral("备注"), QStringLiteral("Notes")},
        {QStringLiteral("制单人"), QStringLiteral("OperatorName")},
        {QStringLiteral("审核人"), QStringLiteral("CheckerName")}};
    for (const auto& [cell, field] : cells)
        data.AddStaticCell(cell, head->AsString(field));
    // Money as the window shows it, to the cent (the book keeps four
    // decimals).
    data.AddStaticCell(QStringLiteral("合计金额"), head->AsCurrency("Amount").Format(QString()));
    TtpRowSetData& goods = data.AddRowSet(QStringLiteral("货品行"));
    // The quantities add up per unit: 斤 and 瓶 make no one figure.
    QStringList units;
    // A hash keeps no order, so units records each unit when it first appears and fixes the order
    // of the totals.
    QHash<QString, double> perUnit;
    for (lines->First(); !lines->Eof(); lines->Next()) {
        const QString unit = lines->AsString("UnitName");
        const double quantity = lines->AsFloat("Quantity");
        TtpRowData& row = goods.AddRow();
        row.AddCell(QStringLiteral("货品"), lines->AsString("ProductName"));
        row.AddCell(QStringLiteral("单位"), unit);
        row.AddCell(QStringLiteral("单价"), lines->AsCurrency("Price").Format(QString()));
        row.AddCell(QStringLiteral("数量"), quantityText(quantity));
        row.AddCell(QStringLiteral("金额"), lines->AsCurrency("Amount").Format(QString()));
        // This test must precede the addition below, whose operator[] inserts a missing unit at 0;
        // afterwards the unit would always be found and never listed.
        if (!perUnit.contains(unit))
            units.append(unit);
        perUnit[unit] += quantity;
    }
    // Lines of 2 斤, 3 瓶 and 1.5 斤 give "3.5斤、3瓶".
    QStringList totals;
    for (const QString& unit : units)
        totals.append(quantityText(perUnit.value(unit)) + unit);
    data.AddStaticCell(QStringLiteral("数量合计"), totals.join(QStringLiteral("、")));
    return data;
}

bool TqmPurchasePrinter::PrintReceive(const QString& receiveID)
{
    FTemplateType = TtpTemplateType::tplPurchaseReceive;
    FReceiveID = receiveID;
    return print();
}

bool TqmPurchasePrinter::PrintReceiveReturn(const QString& receiveID)
{
    FTemplateType = TtpTemplateType::tplPurchaseReceiveReturn;
    FReceiveID = receiveID;
    return print();
}

TqmPurchasePrinter::TChoice TqmPurchasePrinter::ChoosePrinter(const QString& receiptPrinter,
                                                              bool hasDefaultPrinter)
{
    // The printer's own paper width, one copy.
    TChoice choice;
    if (hasDefaultPrinter)
        return choice;
    // No default printer exists on this path, so if the name is empty or not installed, Print has
    // nothing to fall back on and tells the user so.
    choice.Printer.Printer = receiptPrinter.trimmed();
    // A PDF target has nothing to preview on: the file is the print.
    choice.Preview = !PrintPdfTarget(choice.Printer.Printer).has_value();
    return choice;
}

bool TqmPurchasePrinter::print()
{
    const TtpReportData data = GetPrintData(FReceiveID);
    const TqmAppEnv* env = TqmAppEnv::getAppEnv();
    const TChoice choice = ChoosePrinter(
        TSettingService::GetPosPrinterSettingInfo(env ? env->LocalPosSiteID : QString()).Printer,
        !QPrinterInfo::defaultPrinter().isNull());
    // A preview must start on the window thread, or Print reports an error. True after a preview
    // says only that the dialog ran and closed, not that anything was printed.
    return TfmTemplatePrinter::Print(data, FTemplateType, choice.Printer, choice.Preview);
}
