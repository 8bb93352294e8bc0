#include "SupplierType.h"

#include "qmSupplierService.h"

TfmSupplierType::TfmSupplierType(QWidget* parent)
    : TqmCodeNameTypeForm(
          parent, {QStringLiteral("SupplierType"), QStringLiteral("SupplierTypeID"),
                   QStringLiteral("供应商类别"), QStringLiteral("新增供应商类别"),
                   QStringLiteral("编辑供应商类别"), QStringLiteral("请录入供应商类别编号!"),
                   QStringLiteral("请录入供应商类别名称!"), QStringLiteral("wmSupplierType"),
                   [](const QString& id) { return TSupplierService::GetSupplierTypeByID(id); },
                   [](TqmDataSet* rows) { return TSupplierService::SaveSupplierType(rows); }})
{
    setObjectName(QStringLiteral("fmSupplierType"));
    FPermissionID = QStringLiteral("_SETTING_SUPPLIER");
}
