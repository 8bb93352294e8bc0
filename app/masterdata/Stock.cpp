/*
 * Sets up the editing window for one warehouse by handing the base class a description: entity,
 * key field, captions, hints, the data message and two functions that read and save through
 * TStockService. The constructor body adds only the size and a notes field.
 */
#include "Stock.h"

#include "qmStockService.h"

TfmStock::TfmStock(QWidget* parent)
    : TqmCodeNameForm(parent,
                      {.Entity = QStringLiteral("Stock"),
                       .KeyField = QStringLiteral("StockID"),
                       .Caption = QStringLiteral("仓库"),
                       .NewTitle = QStringLiteral("新增仓库"),
                       .EditTitle = QStringLiteral("编辑仓库"),
                       .CodeHint = QStringLiteral("请录入仓库编号!"),
                       .NameHint = QStringLiteral("请录入仓库名称!"),
                       .DataMessage = QStringLiteral("wmStock"),
                       .Read = [](const QString& id) { return TStockService::GetStockByID(id); },
                       .Save = [](TqmDataSet* rows) { return TStockService::SaveStock(rows); }})
{
    setObjectName(QStringLiteral("fmStock"));
    resize(460, 300);
    AddNotes(QStringLiteral("备注:"));
}
