/*
 * Sets up the edit window and the list window for service staff ranks purely by configuration: the
 * base forms do the work and are told which entity, key field, captions and service calls to use.
 * Both windows share the entity name EmployeeRank, the data type wmEmployeeRank and one
 * permission, and the list names its edit window through GetEntityFormClass.
 */
#include "EmployeeRank.h"

#include "EntryListForm.h"
#include "MasterDataParts.h"
#include "qmEmployeeService.h"

TfmEmployeeRank::TfmEmployeeRank(QWidget* parent)
    : TqmCodeNameForm(
          parent,
          {.Entity = QStringLiteral("EmployeeRank"),
           .KeyField = QStringLiteral("RankID"),
           .Caption = QStringLiteral("服务人员等级"),
           .NewTitle = QStringLiteral("新增服务人员等级"),
           .EditTitle = QStringLiteral("编辑服务人员等级"),
           .CodeHint = QStringLiteral("请录入服务人员等级编号!"),
           .NameHint = QStringLiteral("请录入服务人员等级名称!"),
           .DataMessage = QStringLiteral("wmEmployeeRank"),
           .Read = [](const QString& id) { return TEmployeeService::GetEmployeeRankByID(id); },
           .Save = [](TqmDataSet* rows) { return TEmployeeService::SaveEmployeeRank(rows); },
           .CodeCaption = QStringLiteral("等级编号:"),
           .NameCaption = QStringLiteral("等级名称:"),
           .CloseCaption = QStringLiteral("关闭(&C)")})
{
    setObjectName(QStringLiteral("fmEmployeeRank"));
    FPermissionID = QStringLiteral("_SETTING_EMPLOYEE");
    resize(460, 300);
    AddNotes(QStringLiteral("描述:"));
    // The header gives btnPrev and btnNext no initial value, so this has to run before
    // ConnectStepButtons uses them.
    CreateStepButtons(this, ButtonRow(), btnPrev, btnNext);
    ConnectStepButtons(btnPrev, btnNext);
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
    // Has to stay equal to the DataMessage given to TfmEmployeeRank, so that both windows speak of
    // the same data type.
    FMasterNotityDataType = QStringLiteral("wmEmployeeRank");
    FEntityName = QStringLiteral("EmployeeRank");
    FEntityDescription = QStringLiteral("服务人员等级");
}

QString TfmEmployeeRankList::GetEntityFormClass() const
{
    return TfmEntryListForm::registeredClass<TfmEmployeeRank>();
}
