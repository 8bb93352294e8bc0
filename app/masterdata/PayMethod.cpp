/*
 * Edits and lists payment methods. The edit form adds two ticks to the code and name that its base
 * form handles, and the base reads and saves rows through the two functions given to it. FIsSys
 * and the "only discountable dishes" tick together decide which inputs can be changed, and
 * applyOnlyDish works that out again whenever either may have changed. The list looks up the
 * stored row before an edit or a delete and refuses built-in methods with a message.
 */
#include "PayMethod.h"

#include "EntryListForm.h"
#include "qmDataChangeMonitor.h"
#include "qmSettingService.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>

namespace {

// Whether the stored method is one the book is built with; a missing one
// is not.
bool isSysMethod(const QString& id)
{
    TqmDataSetPtr method = TSettingService::GetPayMethodByID(id);
    return method && !method->IsEmpty() && method->AsBoolean(QStringLiteral("IsSys"));
}

} // namespace

TfmPayMethod::TfmPayMethod(QWidget* parent)
    : TqmCodeNameForm(
          parent, {.Entity = QStringLiteral("PayMethod"),
                   .KeyField = QStringLiteral("PayMethodID"),
                   .Caption = QStringLiteral("支付方式"),
                   .NewTitle = QStringLiteral("新增支付方式"),
                   .EditTitle = QStringLiteral("编辑支付方式"),
                   .CodeHint = QStringLiteral("请录入编号!"),
                   .NameHint = QStringLiteral("请录入名称!"),
                   .DataMessage = QStringLiteral("wmPayMethod"),
                   .Read = [](const QString& id) { return TSettingService::GetPayMethodByID(id); },
                   .Save = [](TqmDataSet* rows) { return TSettingService::SavePayMethod(rows); }})
{
    setObjectName(QStringLiteral("fmPayMethod"));
    resize(460, 280);
    cxCheckFaceAmout = new QCheckBox(QStringLiteral("有面额，并且不找零"), this);
    cxCheckFaceAmout->setObjectName(QStringLiteral("cxCheckFaceAmout"));
    cxCheckOnlyDish = new QCheckBox(QStringLiteral("只能支付可折扣的菜品(如不能支付酒水)"), this);
    cxCheckOnlyDish->setObjectName(QStringLiteral("cxCheckOnlyDish"));
    for (QCheckBox* check : {cxCheckFaceAmout, cxCheckOnlyDish}) {
        check->setMinimumHeight(36);
        FieldsForm()->addRow(QString(), check);
    }
    // The signal is clicked, which setChecked does not send, so code that sets this tick has to
    // call applyOnlyDish itself, as ClearFields and LoadFields do.
    connect(cxCheckOnlyDish, &QCheckBox::clicked, this, [this] { applyOnlyDish(); });
}

void TfmPayMethod::InitForm()
{
    TqmCodeNameForm::InitForm();
    FDataChangeMonitor->AddMonitorItem(cxCheckFaceAmout);
    FDataChangeMonitor->AddMonitorItem(cxCheckOnlyDish);
}

void TfmPayMethod::applyOnlyDish()
{
    const bool onlyDish = cxCheckOnlyDish->isChecked();
    // Clearing the tick later unlocks the face value box but leaves it ticked.
    if (onlyDish)
        cxCheckFaceAmout->setChecked(true);
    cxCheckFaceAmout->setEnabled(!onlyDish && !FIsSys);
}

bool TfmPayMethod::DoNewEntity(const QStringList* params)
{
    // Reset before the base runs, so that applyOnlyDish does not lock the face value box because
    // of a built-in row shown earlier.
    FIsSys = false;
    for (QWidget* w :
         std::initializer_list<QWidget*>{cxTextCode, cxCheckFaceAmout, cxCheckOnlyDish})
        w->setEnabled(true);
    return TqmCodeNameForm::DoNewEntity(params);
}

void TfmPayMethod::ClearFields()
{
    cxCheckFaceAmout->setChecked(false);
    cxCheckOnlyDish->setChecked(false);
    applyOnlyDish();
}

void TfmPayMethod::LoadFields(const TqmDataSet& method)
{
    // Set before applyOnlyDish at the end, which reads it. A row with IsFaceAmout false and
    // IsOnlyDish true therefore shows both ticked, with the face value box locked.
    FIsSys = method.AsBoolean(QStringLiteral("IsSys"));
    // A built-in method keeps what the program relies on; its name may
    // change.
    cxTextCode->setEnabled(!FIsSys);
    cxCheckOnlyDish->setEnabled(!FIsSys);
    cxCheckFaceAmout->setChecked(method.AsBoolean(QStringLiteral("IsFaceAmout")));
    cxCheckOnlyDish->setChecked(method.AsBoolean(QStringLiteral("IsOnlyDish")));
    applyOnlyDish();
}

void TfmPayMethod::WriteFields(TqmDataSet& method)
{
    // A disabled box still reports its tick, so a face value forced by applyOnlyDish is stored
    // too.
    method.SetValue(QStringLiteral("IsFaceAmout"), cxCheckFaceAmout->isChecked());
    method.SetValue(QStringLiteral("IsOnlyDish"), cxCheckOnlyDish->isChecked());
}

// ---- the list

TfmPayMethodList::TfmPayMethodList(QWidget* parent)
    : TfmBaseListForm(parent)
{
    setObjectName(QStringLiteral("fmPayMethodList"));
    setWindowTitle(QStringLiteral("支付方式"));
    FPermissionID = QStringLiteral("_SETTING_SYS");
}

void TfmPayMethodList::InitListConfig()
{
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\PayMethodList.xml");
    FMasterNotityDataType = QStringLiteral("wmPayMethod");
    FEntityName = QStringLiteral("PayMethod");
    FEntityDescription = QStringLiteral("支付方式");
}

QString TfmPayMethodList::GetEntityFormClass() const
{
    return TfmEntryListForm::registeredClass<TfmPayMethod>();
}

// True means refused, and the user has been told why. An ID with no stored row is not refused
// here.
bool TfmPayMethodList::RefuseEdit(const QString& id)
{
    if (!isSysMethod(id))
        return false;
    TqmWindows::GetWindows().ShowMessage(SysEditMessage(), this);
    return true;
}

bool TfmPayMethodList::RefuseDelete(const QString& id)
{
    if (!isSysMethod(id))
        return false;
    TqmWindows::GetWindows().ShowMessage(SysDeleteMessage(), this);
    return true;
}
