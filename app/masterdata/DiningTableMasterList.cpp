/*
 * Sets up the general master-detail list for table types and their tables, and decides what may be
 * deleted. InitListConfig supplies the entity names, message names and edit windows. PrepareDelete
 * asks its question once before the delete and leaves the same check in the parameter to be run
 * inside the transaction.
 */
#include "DiningTableMasterList.h"

#include "DiningTable.h"
#include "DiningTableType.h"
#include "EntryListForm.h"
#include "ListDelete.h"
#include "MasterDataParts.h"
#include "qmDeleteService.h"
#include "qmDiningTableService.h"
#include "qmWindows.h"

TfmDiningTableMasterList::TfmDiningTableMasterList(QWidget* parent)
    : TfmMasterList(parent)
{
    setObjectName(QStringLiteral("fmDiningTableMasterList"));
    FPermissionID = QStringLiteral("_SETTING_TABLE");
    // The captions are matched by position, so their order must be kept.
    SetCaptions({QStringLiteral("餐台"), QStringLiteral("餐台类型"), QStringLiteral("全部餐台"),
                 QStringLiteral("餐台"), QStringLiteral("新增餐台类型"), QStringLiteral("编辑类型"),
                 QStringLiteral("删除类型"), QStringLiteral("新增餐台"), QStringLiteral("编辑餐台"),
                 QStringLiteral("删除餐台")});
}

QString TfmDiningTableMasterList::TypeHasTablesMessage(const QString& typeName)
{
    return QStringLiteral("不能删除\"%1\"餐台类型，因为餐台类型下还有餐台。\n"
                          "请删除餐台类型下所有的餐台后，再删除餐台类型！")
        .arg(typeName);
}

void TfmDiningTableMasterList::InitListConfig()
{
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\DiningTableList.xml");
    // These names must equal the ones the two edit windows set in SetDataMessage.
    FMasterNotityDataType = QStringLiteral("wmDiningTableType");
    FSubscriptNotifyDataTypes = {QStringLiteral("wmDiningTable")};
    FDetailNotityDataType = QStringLiteral("wmDiningTable");
    FMasterEntityName = QStringLiteral("DiningTableType");
    FMasterEntityDescription = QStringLiteral("餐台类别");
    FDetailEntityName = QStringLiteral("DiningTable");
    FDetailEntityDescription = QStringLiteral("餐台");
    FMasterEntityFormClass = TfmEntryListForm::registeredClass<TfmDiningTableType>();
    FDetailMasterKeyField = QStringLiteral("TableTypeID");
    FDetailEntityFormClass = TfmEntryListForm::registeredClass<TfmDiningTable>();
}

bool TfmDiningTableMasterList::PrepareDelete(bool master, TqmListDeleteParam& param)
{
    if (master) {
        // A type with live tables stays, asked before and checked again
        // inside the delete.
        auto refuse = [this](const QString& key) {
            if (!TDeleteService::ExistChildEntity(QStringLiteral("DiningTable"),
                                                  QStringLiteral("TableTypeID"), key))
                return false;
            // The type is read only for its name in the message; if its row is gone, the name is
            // left empty.
            TqmDataSetPtr type = TDiningTableService::GetDiningTableTypeByID(key);
            TqmWindows::GetWindows().ShowMessage(
                TypeHasTablesMessage(type->IsEmpty() ? QString()
                                                     : type->AsString(QStringLiteral("Name"))),
                this);
            return true;
        };
        if (refuse(param.Key))
            return false;
        // The callback means the opposite of refuse: true lets the delete go on. It holds a copy
        // of refuse because it is called after this method has returned.
        param.InsideTransaction = [refuse](const QString& key) { return !refuse(key); };
        return true;
    }
    // A table with an open bill stays on the map.
    auto inUse = [this](const QString& key) {
        if (!DiningTableInUse(key))
            return false;
        TqmWindows::GetWindows().ShowMessage(TableInUseMessage(), this);
        return true;
    };
    // The same pattern as for types: a first check here, then a second through the callback.
    if (inUse(param.Key))
        return false;
    param.InsideTransaction = [inUse](const QString& key) { return !inUse(key); };
    return true;
}
