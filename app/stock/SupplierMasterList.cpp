/*
 * Sets up the shared master-detail list with supplier types as masters and suppliers as details.
 * The constructor gives captions and permission, InitListConfig names the entities, messages and
 * editor windows, and GetDetailFilter narrows the suppliers to one type.
 */
#include "SupplierMasterList.h"

#include "EntryListForm.h"
#include "Supplier.h"
#include "SupplierType.h"

TfmSupplierMasterList::TfmSupplierMasterList(QWidget* parent)
    : TfmMasterList(parent)
{
    setObjectName(QStringLiteral("fmSupplierMasterList"));
    FPermissionID = QStringLiteral("_SETTING_SUPPLIER");
    SetCaptions({QStringLiteral("供应商"), QStringLiteral("供应商类别"),
                 QStringLiteral("全部供应商"), QStringLiteral("供应商"),
                 QStringLiteral("新增供应商类别"), QStringLiteral("编辑类别"),
                 QStringLiteral("删除类别"), QStringLiteral("新增供应商"),
                 QStringLiteral("编辑供应商"), QStringLiteral("删除供应商")});
}

void TfmSupplierMasterList::InitListConfig()
{
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\SupplierList.xml");
    // These tags have to match the ones the two editors use, wmSupplierType and wmSupplier.
    FMasterNotityDataType = QStringLiteral("wmSupplierType");
    FSubscriptNotifyDataTypes = {QStringLiteral("wmSupplier")};
    FDetailNotityDataType = QStringLiteral("wmSupplier");
    FMasterEntityName = QStringLiteral("SupplierType");
    FMasterEntityDescription = QStringLiteral("供应商类别");
    FDetailEntityName = QStringLiteral("Supplier");
    FDetailEntityDescription = QStringLiteral("供应商");
    FMasterEntityFormClass = TfmEntryListForm::registeredClass<TfmSupplierType>();
    FDetailEntityFormClass = TfmEntryListForm::registeredClass<TfmSupplier>();
}

// MASTER sets the condition and its parameter together, as one is useless without the other. Any
// other command empties the filter, so no type restricts the suppliers. The query that takes the
// condition needs S as an alias.
void TfmSupplierMasterList::GetDetailFilter(const QString& command, const QString& masterID,
                                            QString& filter, TqmParameters& params)
{
    // The type's key travels as a bound value.
    if (command == u"MASTER") {
        filter = QStringLiteral(" S.SupplierTypeID = :MasterTypeID");
        params.Add(QStringLiteral("MasterTypeID"), masterID);
    } else {
        filter.clear();
    }
}
