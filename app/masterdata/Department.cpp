#include "Department.h"

#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmDepartmentService.h"
#include "qmLookupTreeView.h"
#include "qmValidateHint.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

const QString kEntity = QStringLiteral("Department");
const QString kNormal = QStringLiteral("NORMAL_DPT");

} // namespace

TfmDepartment::TfmDepartment(QWidget* parent)
    : TqmSaveButtonsForm(parent)
{
    setObjectName(QStringLiteral("fmDepartment"));
    setWindowTitle(QStringLiteral("部门"));
    FPermissionID = QStringLiteral("_SETTING_EMPLOYEE");
    resize(480, 320);
    auto* column = new QVBoxLayout(this);
    lblTitle = CreateTitleLabel();
    column->addWidget(lblTitle);
    auto* form = new QFormLayout;
    cxTextCode = new QLineEdit(this);
    cxTextCode->setObjectName(QStringLiteral("cxTextCode"));
    cxTextName = new QLineEdit(this);
    cxTextName->setObjectName(QStringLiteral("cxTextName"));
    qmTreeParent = new TqmLookupTreeView(this);
    qmTreeParent->setObjectName(QStringLiteral("qmTreeParent"));
    qmTreeParent->KeyField = QStringLiteral("DepartmentID");
    qmTreeParent->ParentField = QStringLiteral("ParentID");
    qmTreeParent->ListField = QStringLiteral("CodeName");
    cxMemoNotes = new QPlainTextEdit(this);
    cxMemoNotes->setObjectName(QStringLiteral("cxMemoNotes"));
    cxMemoNotes->setMaximumHeight(80);
    form->addRow(QStringLiteral("编号:"), cxTextCode);
    form->addRow(QStringLiteral("名称:"), cxTextName);
    form->addRow(QStringLiteral("上级部门:"), qmTreeParent);
    form->addRow(QStringLiteral("备注:"), cxMemoNotes);
    column->addLayout(form, 1);
    column->addLayout(CreateSaveButtons(QStringLiteral("取消(&C)")));
}

void TfmDepartment::InitForm()
{
    TqmEntityForm::InitForm();
    for (QWidget* control : std::initializer_list<QWidget*>{cxTextCode, cxTextName, cxMemoNotes})
        FDataChangeMonitor->AddMonitorItem(control);
    MonitorLookup(qmTreeParent);
}

void TfmDepartment::loadParents(const QString& parentID)
{
    const QStringList include = parentID.isEmpty() ? QStringList() : QStringList{parentID};
    if (TqmCommonList::LoadDataDepartmentList(m_parents, kNormal, include))
        qmTreeParent->SetListSource(m_parents.DataSet.get());
    qmTreeParent->SetKeyFieldValue(parentID.isEmpty() ? QStringLiteral("NIL") : parentID);
}

QString TfmDepartment::chosenParent() const
{
    const QString parent = qmTreeParent->KeyFieldValue();
    return parent == u"NIL" ? QString() : parent;
}

bool TfmDepartment::DoNewEntity(const QStringList* params)
{
    lblTitle->setText(QStringLiteral("新增部门"));
    loadParents(QString());
    const bool result = TqmEntityForm::DoNewEntity(params);
    const QString parent = DataParamValue(params, QStringLiteral("DepartmentID"));
    if (!parent.isEmpty())
        Unmonitored([&] { qmTreeParent->SetKeyFieldValue(parent); });
    return result;
}

bool TfmDepartment::ClearEntity()
{
    FCode.clear();
    cxTextCode->setText(TCommonService::NewEntityCode(
        kEntity, cxTextCode->text(), QStringLiteral("DepartmentType = :DepartmentType"),
        TqmParameters().Add(QStringLiteral("DepartmentType"), kNormal)));
    cxTextName->clear();
    qmTreeParent->SetKeyFieldValue(QStringLiteral("NIL"));
    cxMemoNotes->clear();
    return true;
}

bool TfmDepartment::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    TqmDataSetPtr ds = TDepartmentService::GetDepartmentByID(entityID);
    if (!ds || ds->IsEmpty())
        return false;
    FEntityID = entityID;
    lblTitle->setText(QStringLiteral("编辑"));
    FDataChangeMonitor->SetEnableMonitor(false);
    FCode = ds->AsString(QStringLiteral("Code"));
    cxTextCode->setText(FCode);
    cxTextName->setText(ds->AsString(QStringLiteral("Name")));
    cxMemoNotes->setPlainText(ds->AsString(QStringLiteral("Notes")));
    loadParents(ds->AsString(QStringLiteral("ParentID")));
    return TqmEntityForm::DoLoadEntity(entityID, params);
}

bool TfmDepartment::ValidateEntity()
{
    bool ok = true;
    if (!ValidateCode(cxTextCode, kEntity, FCode, QStringLiteral("请录入部门编号!"),
                      QStringLiteral("DepartmentType"), kNormal))
        ok = false;
    if (cxTextName->text().trimmed().isEmpty()) {
        qmValidate->AddHint(cxTextName, QStringLiteral("请录入部门名称!"));
        ok = false;
    }
    const QString parent = chosenParent();
    if (!FEntityID.isEmpty() && !parent.isEmpty()) {
        if (parent == FEntityID) {
            qmValidate->AddHint(qmTreeParent, QStringLiteral("不能选择自己为上级部门!"));
            return false;
        }
        if (TDepartmentService::IsChildDepartment(FEntityID, parent)) {
            qmValidate->AddHint(qmTreeParent, QStringLiteral("不能选择子部门为上级机构!"));
            return false;
        }
    }
    return ok;
}

bool TfmDepartment::WriteEntity()
{
    TqmDataSetPtr ds = TDepartmentService::GetDepartmentByID(FEntityID);
    if (ds->IsEmpty())
        ds->Append();
    else
        ds->Edit();
    const QString parent = chosenParent();
    ds->SetValue(QStringLiteral("Code"), cxTextCode->text().trimmed());
    ds->SetValue(QStringLiteral("Name"), cxTextName->text().trimmed());
    ds->SetValue(QStringLiteral("DepartmentType"), kNormal);
    ds->SetValue(QStringLiteral("ParentID"), parent);
    ds->SetValue(QStringLiteral("Notes"), cxMemoNotes->toPlainText());
    ds->Post();
    const bool saved = TDepartmentService::SaveDepartment(ds.get());
    ds->First();
    FEntityID = ds->AsString(QStringLiteral("DepartmentID"));
    FCode = ds->AsString(QStringLiteral("Code"));
    FDataChangeMonitor->SetEnableMonitor(false);
    loadParents(parent);
    FDataChangeMonitor->SetEnableMonitor(true);
    return saved;
}

void TfmDepartment::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmDepartment");
}
