/*
 * Edits one department by adding a parent lookup and notes to the code and name form, which gets
 * its texts, service calls and type through the constructor. loadParents fills the lookup and
 * selects a parent; chosenParent reads the choice back. Between them they translate "no parent":
 * an empty ID in the data is the key NIL in the lookup. ValidateEntity keeps the tree free of
 * loops before WriteFields stores the parent.
 */
#include "Department.h"

#include "qmDataChangeMonitor.h"
#include "qmDepartmentService.h"
#include "qmLookupTreeView.h"
#include "qmValidateHint.h"

#include <QFormLayout>

namespace {

const QString kNormal = QStringLiteral("NORMAL_DPT");

} // namespace

TfmDepartment::TfmDepartment(QWidget* parent)
    : TqmCodeNameForm(
          parent,
          {.Entity = QStringLiteral("Department"),
           .KeyField = QStringLiteral("DepartmentID"),
           .Caption = QStringLiteral("部门"),
           .NewTitle = QStringLiteral("新增部门"),
           .EditTitle = QStringLiteral("编辑"),
           .CodeHint = QStringLiteral("请录入部门编号!"),
           .NameHint = QStringLiteral("请录入部门名称!"),
           .DataMessage = QStringLiteral("wmDepartment"),
           .Read = [](const QString& id) { return TDepartmentService::GetDepartmentByID(id); },
           .Save = [](TqmDataSet* rows) { return TDepartmentService::SaveDepartment(rows); },
           .TypeField = QStringLiteral("DepartmentType"),
           .TypeID = kNormal})
{
    setObjectName(QStringLiteral("fmDepartment"));
    FPermissionID = QStringLiteral("_SETTING_EMPLOYEE");
    resize(480, 320);
    qmTreeParent = new TqmLookupTreeView(this);
    qmTreeParent->setObjectName(QStringLiteral("qmTreeParent"));
    qmTreeParent->KeyField = QStringLiteral("DepartmentID");
    qmTreeParent->ParentField = QStringLiteral("ParentID");
    qmTreeParent->ListField = QStringLiteral("CodeName");
    FieldsForm()->addRow(QStringLiteral("上级部门:"), qmTreeParent);
    AddNotes(QStringLiteral("备注:"));
}

void TfmDepartment::InitForm()
{
    TqmCodeNameForm::InitForm();
    MonitorLookup(qmTreeParent);
}

// When no new list is loaded, the lookup keeps the source it has. The key is set after the source,
// so that it is chosen from the list now in place.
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
    loadParents(QString());
    // The parent is preset after the base call, so that nothing done to the fields there can
    // overwrite it. The DepartmentID parameter names the parent here, not the new department:
    // "DepartmentID=D7" opens the form with D7 as the parent.
    const bool result = TqmCodeNameForm::DoNewEntity(params);
    const QString parent = DataParamValue(params, QStringLiteral("DepartmentID"));
    if (!parent.isEmpty())
        Unmonitored([&] { qmTreeParent->SetKeyFieldValue(parent); });
    return result;
}

void TfmDepartment::ClearFields()
{
    qmTreeParent->SetKeyFieldValue(QStringLiteral("NIL"));
}

void TfmDepartment::LoadFields(const TqmDataSet& department)
{
    loadParents(department.AsString(QStringLiteral("ParentID")));
}

bool TfmDepartment::ValidateEntity()
{
    // The base check runs first, so its hints on the other fields appear even when the parent is
    // refused below.
    const bool ok = TqmCodeNameForm::ValidateEntity();
    const QString parent = chosenParent();
    // A department without an ID is new and has nothing below it, so only a stored one can form a
    // loop.
    if (!FEntityID.isEmpty() && !parent.isEmpty()) {
        if (parent == FEntityID) {
            qmValidate->AddHint(qmTreeParent, QStringLiteral("不能选择自己为上级部门!"));
            return false;
        }
        // The department comes first and the wanted parent second. If B lies below A, editing A
        // and choosing B is refused here, as A would end up below itself.
        if (TDepartmentService::IsChildDepartment(FEntityID, parent)) {
            qmValidate->AddHint(qmTreeParent, QStringLiteral("不能选择子部门为上级机构!"));
            return false;
        }
    }
    return ok;
}

void TfmDepartment::WriteFields(TqmDataSet& department)
{
    department.SetValue(QStringLiteral("ParentID"), chosenParent());
}

bool TfmDepartment::WriteEntity()
{
    // Read before the save and handed to loadParents afterwards, so that the choice survives the
    // reload of the list.
    const QString parent = chosenParent();
    const bool saved = TqmCodeNameForm::WriteEntity();
    // The parent list again, so that it holds the department just saved.
    Unmonitored([&] { loadParents(parent); });
    return saved;
}
