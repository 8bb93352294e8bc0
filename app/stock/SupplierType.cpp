/*
 * Describes supplier types to the shared code-and-name editor: texts, key field, message tag and
 * the service calls that read and save.
 */
#include "SupplierType.h"

#include "qmSupplierService.h"

// C++ requires these named fields in the order the structure declares them. The two functions
// capture nothing, so they do not depend on the window still being built.
TfmSupplierType::TfmSupplierType(QWidget* parent)
    : TqmCodeNameForm(
          parent,
          {.Entity = QStringLiteral("SupplierType"),
           .KeyField = QStringLiteral("SupplierTypeID"),
           .Caption = QStringLiteral("供应商类别"),
           .NewTitle = QStringLiteral("新增供应商类别"),
           .EditTitle = QStringLiteral("编辑供应商类别"),
           .CodeHint = QStringLiteral("请录入供应商类别编号!"),
           .NameHint = QStringLiteral("请录入供应商类别名称!"),
           .DataMessage = QStringLiteral("wmSupplierType"),
           .Read = [](const QString& id) { return TSupplierService::GetSupplierTypeByID(id); },
           .Save = [](TqmDataSet* rows) { return TSupplierService::SaveSupplierType(rows); },
           .CodeCaption = QStringLiteral("类别编号:"),
           .NameCaption = QStringLiteral("类别名称:")})
{
    setObjectName(QStringLiteral("fmSupplierType"));
    FPermissionID = QStringLiteral("_SETTING_SUPPLIER");
}
