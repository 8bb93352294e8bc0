#include "PayMethod.h"

#include "EntryListForm.h"
#include "MasterDataParts.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmSettingService.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

const QString kEntity = QStringLiteral("PayMethod");

// Whether the stored method is one the book is built with; a missing one
// is not.
bool isSysMethod(const QString& id)
{
    TqmDataSetPtr method = TSettingService::GetPayMethodByID(id);
    return method && !method->IsEmpty() && method->AsBoolean(QStringLiteral("IsSys"));
}

} // namespace

TfmPayMethod::TfmPayMethod(QWidget* parent)
    : TqmSaveButtonsForm(parent)
{
    setObjectName(QStringLiteral("fmPayMethod"));
    setWindowTitle(QStringLiteral("支付方式"));
    resize(460, 280);
    auto* column = new QVBoxLayout(this);
    lblTitle = CreateTitleLabel();
    column->addWidget(lblTitle);
    auto* form = new QFormLayout;
    cxTextCode = new QLineEdit(this);
    cxTextCode->setObjectName(QStringLiteral("cxTextCode"));
    cxTextName = new QLineEdit(this);
    cxTextName->setObjectName(QStringLiteral("cxTextName"));
    cxCheckFaceAmout = new QCheckBox(QStringLiteral("有面额，并且不找零"), this);
    cxCheckFaceAmout->setObjectName(QStringLiteral("cxCheckFaceAmout"));
    cxCheckOnlyDish = new QCheckBox(QStringLiteral("只能支付可折扣的菜品(如不能支付酒水)"), this);
    cxCheckOnlyDish->setObjectName(QStringLiteral("cxCheckOnlyDish"));
    for (QWidget* w :
         std::initializer_list<QWidget*>{cxTextCode, cxTextName, cxCheckFaceAmout, cxCheckOnlyDish})
        w->setMinimumHeight(36);
    form->addRow(QStringLiteral("编号:"), cxTextCode);
    form->addRow(QStringLiteral("名称:"), cxTextName);
    form->addRow(QString(), cxCheckFaceAmout);
    form->addRow(QString(), cxCheckOnlyDish);
    column->addLayout(form, 1);
    column->addLayout(CreateSaveButtons(QStringLiteral("取消(&C)")));
    connect(cxCheckOnlyDish, &QCheckBox::clicked, this, [this] { applyOnlyDish(); });
}

void TfmPayMethod::InitForm()
{
    TqmSaveButtonsForm::InitForm();
    for (QWidget* control :
         std::initializer_list<QWidget*>{cxCheckFaceAmout, cxCheckOnlyDish, cxTextName, cxTextCode})
        FDataChangeMonitor->AddMonitorItem(control);
}

void TfmPayMethod::applyOnlyDish()
{
    const bool onlyDish = cxCheckOnlyDish->isChecked();
    if (onlyDish)
        cxCheckFaceAmout->setChecked(true);
    cxCheckFaceAmout->setEnabled(!onlyDish && !FIsSys);
}

bool TfmPayMethod::DoNewEntity(const QStringList* params)
{
    lblTitle->setText(QStringLiteral("新增支付方式"));
    FIsSys = false;
    for (QWidget* w :
         std::initializer_list<QWidget*>{cxTextCode, cxCheckFaceAmout, cxCheckOnlyDish})
        w->setEnabled(true);
    return TqmSaveButtonsForm::DoNewEntity(params);
}

bool TfmPayMethod::ClearEntity()
{
    FCode.clear();
    cxTextCode->setText(TCommonService::NewEntityCode(kEntity, cxTextCode->text()));
    cxTextName->clear();
    cxCheckFaceAmout->setChecked(false);
    cxCheckOnlyDish->setChecked(false);
    applyOnlyDish();
    return true;
}

bool TfmPayMethod::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    TqmDataSetPtr method = TSettingService::GetPayMethodByID(entityID);
    if (!method || method->IsEmpty())
        return false;
    const bool was = FDataChangeMonitor->EnableMonitor();
    FDataChangeMonitor->SetEnableMonitor(false);
    lblTitle->setText(QStringLiteral("编辑支付方式"));
    FIsSys = method->AsBoolean(QStringLiteral("IsSys"));
    // A built-in method keeps what the program relies on; its name may
    // change.
    cxTextCode->setEnabled(!FIsSys);
    cxCheckOnlyDish->setEnabled(!FIsSys);
    FCode = method->AsString(QStringLiteral("Code"));
    cxTextCode->setText(FCode);
    cxTextName->setText(method->AsString(QStringLiteral("Name")));
    cxCheckFaceAmout->setChecked(method->AsBoolean(QStringLiteral("IsFaceAmout")));
    cxCheckOnlyDish->setChecked(method->AsBoolean(QStringLiteral("IsOnlyDish")));
    applyOnlyDish();
    FEntityID = entityID;
    FDataChangeMonitor->SetEnableMonitor(was);
    return TqmSaveButtonsForm::DoLoadEntity(entityID, params);
}

bool TfmPayMethod::ValidateEntity()
{
    const bool code =
        CheckEntityCode(qmValidate, cxTextCode, QStringLiteral("请录入编号!"), kEntity, FCode);
    const bool name = CheckFilled(qmValidate, cxTextName, QStringLiteral("请录入名称!"));
    return code && name;
}

bool TfmPayMethod::WriteEntity()
{
    TqmDataSetPtr method = TSettingService::GetPayMethodByID(FEntityID);
    EditCodeNameRow(*method, cxTextCode, cxTextName);
    method->SetValue(QStringLiteral("IsFaceAmout"), cxCheckFaceAmout->isChecked());
    method->SetValue(QStringLiteral("IsOnlyDish"), cxCheckOnlyDish->isChecked());
    method->Post();
    const bool saved = TSettingService::SavePayMethod(method.get());
    TakeSavedRow(*method, QStringLiteral("PayMethodID"), FEntityID, FCode);
    return saved;
}

void TfmPayMethod::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmPayMethod");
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
