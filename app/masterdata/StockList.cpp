/*
 * Describes the warehouse list to its base class: the list's settings file, the entity, the
 * permission key, the message type wmStock, which TfmStock names too, and TfmStock as the window
 * for its rows.
 */
#include "StockList.h"

#include "EntryListForm.h"
#include "Stock.h"

TfmStockList::TfmStockList(QWidget* parent)
    : TfmBaseListForm(parent)
{
    setObjectName(QStringLiteral("fmStockList"));
    setWindowTitle(QStringLiteral("仓库列表"));
    FPermissionID = QStringLiteral("_SETTING_STOCK");
}

void TfmStockList::InitListConfig()
{
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\StockList.xml");
    FMasterNotityDataType = QStringLiteral("wmStock");
    FEntityName = QStringLiteral("Stock");
    FEntityDescription = QStringLiteral("仓库");
}

QString TfmStockList::GetEntityFormClass() const
{
    return TfmEntryListForm::registeredClass<TfmStock>();
}
