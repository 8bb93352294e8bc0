#pragma once
// The users of the report window tests: a user holding one report right, and
// logging in as one.
#include "qmSession.h"
#include "qmUserLogin.h"

#include <QString>

// A user who is no administrator, granted the permission (none when empty).
inline void AddReportUser(const QString& userID, const QString& permissionID)
{
    TqmSession& s = *TqmSession::GetSession();
    s.Execute(QStringLiteral("INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin)"
                             " VALUES (:ID, :ID, :ID, 0)"),
              TqmParameters().Add(QStringLiteral("ID"), userID));
    if (!permissionID.isEmpty())
        s.Execute(QStringLiteral("INSERT INTO UserLoginPermission (UserLoginID, PermissionID,"
                                 " ReadPermission, EditPermission) VALUES (:ID, :P, 1, 1)"),
                  TqmParameters()
                      .Add(QStringLiteral("ID"), userID)
                      .Add(QStringLiteral("P"), permissionID));
}

inline void LogInReportUser(const QString& userID)
{
    TUserLoginService::SetCurrentUserLogin(userID);
    TUserLoginsPermissions::GetCurrent().ReLoadPermission();
}
