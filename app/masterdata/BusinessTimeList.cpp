/*
 * Sets up the list of business periods: the list configuration, the entity to list and
 * TfmBusinessTime as the form for its rows.
 */
#include "BusinessTimeList.h"

#include "BusinessTime.h"
#include "EntryListForm.h"

TfmBusinessTimeList::TfmBusinessTimeList(QWidget* parent)
    : TfmBaseListForm(parent)
{
    setObjectName(QStringLiteral("fmBusinessTimeList"));
    setWindowTitle(QStringLiteral("营业时段列表"));
    FPermissionID = QStringLiteral("_SETTING_SYS");
}

void TfmBusinessTimeList::InitListConfig()
{
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\BusinessTimeList.xml");
    // Must equal the type set in TfmBusinessTime::SetDataMessage, or the two would not match.
    FMasterNotityDataType = QStringLiteral("wmBusinessTime");
    FEntityName = QStringLiteral("BusinessTime");
    FEntityDescription = QStringLiteral("营业时段");
}

QString TfmBusinessTimeList::GetEntityFormClass() const
{
    return TfmEntryListForm::registeredClass<TfmBusinessTime>();
}
