/*
 * Lists the pay rows of one bill's receipt and prints that receipt once more. Loading fills the
 * list from TqmPosPrinter::PayRows, and printing goes through the same class set to the same
 * tpostRePrint type, so the window and the paper follow one set of rules. PrintTickets reads the
 * bill and its lines by FEntityID, turns a missing bill or an undelivered receipt into an
 * exception, and otherwise returns a text with the bill number, the amount and the dishes.
 */
#include "DiningRePrintPos.h"

#include "DiningBillCalc.h"
#include "DiningBillLineModel.h"
#include "qmCommonService.h"
#include "qmDiningService.h"
#include "qmLogService.h"
#include "qmPosPrinter.h"

#include <QHeaderView>
#include <QTreeWidget>

TfmDiningRePrintPos::TfmDiningRePrintPos(QWidget* parent)
    : TfmDiningRePrint(QStringLiteral("补打收银小票"), QStringLiteral("_DINING_ADD_PRN_POS"),
                       QStringLiteral("实付金额:"), TqmPosPrinter::PaidAmount,
                       TLogService::DiningPrint, QStringLiteral("收银补打"), parent)
{
    setObjectName(QStringLiteral("TfmDiningRePrintPos"));
    addField(QStringLiteral("收银人:"));
    addField(RefundCaption());
    // The rows as the receipt prints them, a tender's name whole however
    // long: the columns are as wide as their texts, and the list scrolls.
    cxTreePays = new QTreeWidget(this);
    cxTreePays->setObjectName(QStringLiteral("cxTreePays"));
    cxTreePays->setRootIsDecorated(false);
    cxTreePays->setHeaderLabels({QStringLiteral("支付方式"), QStringLiteral("支付金额")});
    cxTreePays->header()->setStretchLastSection(false);
    cxTreePays->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    cxTreePays->setSelectionMode(QAbstractItemView::NoSelection);
    m_body->addWidget(cxTreePays, 1);
    resize(520, 360);
}

bool TfmDiningRePrintPos::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    if (!TfmDiningRePrint::DoLoadEntity(entityID, params))
        return false;
    // Without this a second load into the same window would put its rows below those of the
    // earlier bill.
    cxTreePays->clear();
    const TqmDataSetPtr bill = TDiningService::GetDiningBillViewByID(entityID);
    if (bill->IsEmpty())
        return false;
    bill->First();
    TqmPosPrinter printer;
    printer.SetPosPrinterType(TqmPosPrinterType::tpostRePrint);
    for (const TqmPayRow& row : printer.PayRows(*bill)) {
        auto* item = new QTreeWidgetItem(cxTreePays);
        item->setText(0, row.Name);
        item->setText(1, DiningBillCalc::MoneyText(row.Amount));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    // Cash alone prints no rows: nothing to list.
    cxTreePays->setVisible(cxTreePays->topLevelItemCount() > 0);
    return true;
}

QString TfmDiningRePrintPos::GetEntityFormClass() const
{
    return QStringLiteral("TfmDiningRePrintPos");
}

QString TfmDiningRePrintPos::PrintTickets()
{
    needPrintProgram();
    // The data is read again here, so a change made to the bill since the window opened reaches
    // the receipt, and a bill that is gone by now ends in EntityGoneMessage.
    const TqmDataSetPtr bill = TDiningService::GetDiningBillViewByID(FEntityID);
    const TqmDataSetPtr lines = TDiningService::GetDiningBillLineViewByID(FEntityID);
    if (bill->IsEmpty())
        throw EServiceException(EntityGoneMessage());
    bill->First();
    TqmPosPrinter printer;
    printer.SetPosPrinterType(TqmPosPrinterType::tpostRePrint);
    if (!printer.Print(bill.get(), lines.get()))
        throw EServiceException(TqmPosPrinter::NotDeliveredText());
    // The receipt has been delivered at this point, so a logo problem is shown but does not stop
    // the notes from being returned.
    if (!printer.LogoError().isEmpty())
        TqmWindows::GetWindows().ShowMessage(printer.LogoError(), this);

    QString notes = QStringLiteral("补打收银小票，单号:") + FDocNo + QStringLiteral("，实收金额:") +
                    FAmountText + QStringLiteral("。");
    if (!lines->IsEmpty()) {
        notes += QStringLiteral(" 菜品如下：");
        // Each dish adds its name, the quantity with the unit, the amount and a closing bar, the
        // last dish included. A bill without lines keeps just the sentence above.
        for (lines->First(); !lines->Eof(); lines->Next())
            notes += lines->AsString(QStringLiteral("ProductName")) + QStringLiteral("  ") +
                     TDiningBillLineModel::QtyText(lines->AsFloat(QStringLiteral("Quantity"))) +
                     lines->AsString(QStringLiteral("UnitName")) + QStringLiteral("  ") +
                     AmountText(lines->AsCurrency(QStringLiteral("Amount"))) +
                     QStringLiteral(" | ");
    }
    return notes;
}
