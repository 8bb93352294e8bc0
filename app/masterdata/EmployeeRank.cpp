#include "EmployeeRank.h"

#include "EntryListForm.h"
#include "MasterDataParts.h"
#include "qmCommonService.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmEmployeeService.h"
#include "qmGuarded.h"
#include "qmValidateHint.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kEntity = QStringLiteral("EmployeeRank");

} // namespace

TfmEmployeeRank::TfmEmployeeRank(QWidget* parent)
    : TqmSaveButtonsForm(parent)
{
    setObjectName(QStringLiteral("fmEmployeeRank"));
    setWindowTitle(QStringLiteral("服务人员等级"));
    FPermissionID = QStringLiteral("_SETTING_EMPLOYEE");
    resize(460, 300);
    auto* column = new QVBoxLayout(this);
    lblTitle = CreateTitleLabel();
    column->addWidget(lblTitle);
    auto* form = new QFormLayout;
    cxTextCode = new QLineEdit(this);
    cxTextCode->setObjectName(QStringLiteral("cxTextCode"));
    cxTextName = new QLineEdit(this);
    cxTextName->setObjectName(QStringLiteral("cxTextName"));
    cxMemoNotes = new QPlainTextEdit(this);
    cxMemoNotes->setObjectName(QStringLiteral("cxMemoNotes"));
    cxMemoNotes->setMaximumHeight(80);
    cxTextCode->setMinimumHeight(36);
    cxTextName->setMinimumHeight(36);
    form->addRow(QStringLiteral("等级编号:"), cxTextCode);
    form->addRow(QStringLiteral("等级名称:"), cxTextName);
    form->addRow(QStringLiteral("描述:"), cxMemoNotes);
    column->addLayout(form, 1);
    auto* buttons = CreateSaveButtons(QStringLiteral("关闭(&C)"));
    CreateStepButtons(this, buttons, btnPrev, btnNext);
    column->addLayout(buttons);
    ConnectStepButtons(btnPrev, btnNext);
}

void TfmEmployeeRank::InitForm()
{
    TqmSaveButtonsForm::InitForm();
    for (QWidget* control : std::initializer_list<QWidget*>{cxTextCode, cxTextName, cxMemoNotes})
        FDataChangeMonitor->AddMonitorItem(control);
}

bool TfmEmployeeRank::DoNewEntity(const QStringList* params)
{
    lblTitle->setText(QStringLiteral("新增服务人员等级"));
    return TqmSaveButtonsForm::DoNewEntity(params);
}

bool TfmEmployeeRank::ClearEntity()
{
    FCode.clear();
    cxTextCode->setText(TCommonService::NewEntityCode(kEntity, cxTextCode->text()));
    cxTextName->clear();
    cxMemoNotes->clear();
    return true;
}

bool TfmEmployeeRank::DoLoadEntity(const QString& entityID, const QStringList* params)
{
    TqmDataSetPtr rank = TEmployeeService::GetEmployeeRankByID(entityID);
    if (!rank || rank->IsEmpty())
        return false;
    const bool was = FDataChangeMonitor->EnableMonitor();
    FDataChangeMonitor->SetEnableMonitor(false);
    lblTitle->setText(QStringLiteral("编辑服务人员等级"));
    FCode = rank->AsString(QStringLiteral("Code"));
    cxTextCode->setText(FCode);
    cxTextName->setText(rank->AsString(QStringLiteral("Name")));
    cxMemoNotes->setPlainText(rank->AsString(QStringLiteral("Notes")));
    FDataChangeMonitor->SetEnableMonitor(was);
    return TqmSaveButtonsForm::DoLoadEntity(entityID, params);
}

bool TfmEmployeeRank::ValidateEntity()
{
    const bool code = CheckEntityCode(qmValidate, cxTextCode,
                                      QStringLiteral("请录入服务人员等级编号!"), kEntity, FCode);
    const bool name =
        CheckFilled(qmValidate, cxTextName, QStringLiteral("请录入服务人员等级名称!"));
    return code && name;
}

bool TfmEmployeeRank::WriteEntity()
{
    TqmDataSetPtr rank = TEmployeeService::GetEmployeeRankByID(FEntityID);
    EditCodeNameRow(*rank, cxTextCode, cxTextName);
    rank->SetValue(QStringLiteral("Notes"), cxMemoNotes->toPlainText());
    rank->Post();
    const bool saved = TEmployeeService::SaveEmployeeRank(rank.get());
    TakeSavedRow(*rank, QStringLiteral("RankID"), FEntityID, FCode);
    return saved;
}

void TfmEmployeeRank::SetDataMessage(TqmDataMessage& dataMsg)
{
    dataMsg.DataType = QStringLiteral("wmEmployeeRank");
}

// ---- the list

TfmEmployeeRankList::TfmEmployeeRankList(QWidget* parent)
    : TfmBaseListForm(parent)
{
    setObjectName(QStringLiteral("fmEmployeeRankList"));
    setWindowTitle(QStringLiteral("服务人员等级"));
    FPermissionID = QStringLiteral("_SETTING_EMPLOYEE");
}

void TfmEmployeeRankList::InitListConfig()
{
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\EmployeeRankList.xml");
    FMasterNotityDataType = QStringLiteral("wmEmployeeRank");
    FEntityName = QStringLiteral("EmployeeRank");
    FEntityDescription = QStringLiteral("服务人员等级");
}

QString TfmEmployeeRankList::GetEntityFormClass() const
{
    return TfmEntryListForm::registeredClass<TfmEmployeeRank>();
}
