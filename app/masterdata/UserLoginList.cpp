/*
 * Sets up the shared list form for operators, giving it a layout file, entity name, permission and
 * edit form, and guards deletion twice by one rule: RefuseDelete tells the user in a message,
 * while AllowInsideDelete asks again through the session with the locked check and throws.
 */
#include "UserLoginList.h"

#include "EntryListForm.h"
#include "UserLogin.h"
#include "qmCommonService.h"
#include "qmException.h"
#include "qmSession.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

TfmUserLoginList::TfmUserLoginList(QWidget* parent)
    : TfmBaseListForm(parent)
{
    setObjectName(QStringLiteral("fmUserLoginList"));
    setWindowTitle(QStringLiteral("操作员列表"));
    FPermissionID = QStringLiteral("_SETTING_SYS");
}

void TfmUserLoginList::InitListConfig()
{
    FListXmlConfigFile = QStringLiteral("..\\Setting\\List\\UserLoginList.xml");
    FMasterNotityDataType = QStringLiteral("wmUserLogin");
    FEntityName = QStringLiteral("UserLogin");
    FEntityDescription = QStringLiteral("操作员");
}

QString TfmUserLoginList::GetEntityFormClass() const
{
    return TfmEntryListForm::registeredClass<TfmUserLogin>();
}

// True means refused, the reverse of AllowInsideDelete; by then the user has already been shown
// the reason.
bool TfmUserLoginList::RefuseDelete(const QString& id)
{
    TCommonService::UpdataDataSyn(QStringLiteral("UserLogin"));
    if (TUserLoginService::ExistAdmin(id))
        return false;
    TqmWindows::GetWindows().ShowMessage(TUserLoginService::LastAdminMessage(), this);
    return true;
}

// Never returns false: a refusal leaves as an exception carrying the same text RefuseDelete shows.
bool TfmUserLoginList::AllowInsideDelete(const QString& id)
{
    // Another station may have taken the other administrator away since.
    if (!TUserLoginService::ExistAdminLocked(*TqmSession::GetSession(), id))
        throw TqmException(TUserLoginService::LastAdminMessage());
    return true;
}
