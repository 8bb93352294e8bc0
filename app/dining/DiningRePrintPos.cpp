#include "DiningRePrintPos.h"

#include "DiningBillLineModel.h"
#include "qmCommonService.h"
#include "qmDiningService.h"
#include "qmLogService.h"
#include "qmPosPrinter.h"

TfmDiningRePrintPos::TfmDiningRePrintPos(QWidget* parent)
    : TfmDiningRePrint(QStringLiteral("补打收银小票"), QStringLiteral("_DINING_ADD_PRN_POS"),
                       QStringLiteral("实付金额:"), TqmPosPrinter::PaidAmount,
                       TLogService::DiningPrint, QStringLiteral("收银补打"), parent)
{
    setObjectName(QStringLiteral("TfmDiningRePrintPos"));
    addField(QStringLiteral("收银人:"));
    addField(RefundCaption());
    resize(520, 300);
}

QString TfmDiningRePrintPos::GetEntityFormClass() const
{
    return QStringLiteral("TfmDiningRePrintPos");
}

QString TfmDiningRePrintPos::PrintTickets()
{
    needPrintProgram();
    const TqmDataSetPtr bill = TDiningService::GetDiningBillViewByID(FEntityID);
    const TqmDataSetPtr lines = TDiningService::GetDiningBillLineViewByID(FEntityID);
    if (bill->IsEmpty())
        throw EServiceException(EntityGoneMessage());
    bill->First();
    TqmPosPrinter printer;
    printer.SetPosPrinterType(TqmPosPrinterType::tpostRePrint);
    if (!printer.Print(bill.get(), lines.get()))
        throw EServiceException(TqmPosPrinter::NotDeliveredText());
    if (!printer.LogoError().isEmpty())
        TqmWindows::GetWindows().ShowMessage(printer.LogoError(), this);

    QString notes = QStringLiteral("补打收银小票，单号:") + FDocNo + QStringLiteral("，实收金额:") +
                    FAmountText + QStringLiteral("。");
    if (!lines->IsEmpty()) {
        notes += QStringLiteral(" 菜品如下：");
        for (lines->First(); !lines->Eof(); lines->Next())
            notes += lines->AsString(QStringLiteral("ProductName")) + QStringLiteral("  ") +
                     TDiningBillLineModel::QtyText(lines->AsFloat(QStringLiteral("Quantity"))) +
                     lines->AsString(QStringLiteral("UnitName")) + QStringLiteral("  ") +
                     AmountText(lines->AsCurrency(QStringLiteral("Amount"))) +
                     QStringLiteral(" | ");
    }
    return notes;
}
