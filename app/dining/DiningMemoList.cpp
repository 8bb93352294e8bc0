/*
 * Sets up the general list form for memos: permission, configuration file, notify type and edit
 * window. That window is given by class name, which must equal the one TfmDiningMemo returns
 * itself.
 */
#include "DiningMemoList.h"

TfmDiningMemoList::TfmDiningMemoList(QWidget* parent)
    : TfmListForm(parent)
{
    setObjectName(QStringLiteral("TfmDiningMemoList"));
    setWindowTitle(QStringLiteral("备注说明(赠菜、退单...)"));
    FPermissionID = QStringLiteral("_SETTING_DATA");
}

void TfmDiningMemoList::InitListConfig()
{
    TfmListForm::InitListConfig();
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\DiningMemoList.xml");
    FMasterNotityDataType = QStringLiteral("wmDiningMemo");
    FEntityName = QStringLiteral("Memo");
    FEntityDescription = QStringLiteral("备注说明");
}

QString TfmDiningMemoList::GetEntityFormClass() const
{
    return QStringLiteral("TfmDiningMemo");
}
