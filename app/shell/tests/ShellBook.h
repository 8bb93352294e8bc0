#pragma once
// A book with operators of the test's own, an App.ini of the test's own and
// the message boxes the windows show, for the login windows' tests.
#include "TestBook.h"
#include "qmAppEnv.h"
#include "qmSession.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

class ShellBookFixture : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        ini = QDir(iniDir.path()).filePath("App.ini");
        writeIni({});
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { messages.append(text); });
    }

    void TearDown() override
    {
        TqmWindows::GetWindows().SetShowMessageHook({});
        TUserLoginService::SetCurrentUserLogin({});
        env.reset();
        TestBookFixture::TearDown();
    }

    // An App.ini with these [AppSetting] lines, and an environment on it.
    void writeIni(const QByteArray& appSetting)
    {
        QFile file(ini);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write("[AppSetting]\r\n" + appSetting);
        file.close();
        env = std::make_unique<TqmAppEnv>(ini);
        env->ReadAppSettingConfig();
    }

    // What a fresh read of the App.ini gives.
    QString storedLastLoginID() const
    {
        TqmAppEnv fresh(ini);
        fresh.ReadAppSettingConfig();
        return fresh.AppSettingInfo.LastLoginID();
    }

    // Saves a new operator as the user window does; returns its ID.
    QString addUser(const QString& loginName, const QString& password)
    {
        TqmDataSetPtr ds = TUserLoginService::GetUserLoginByID({});
        ds->Append();
        ds->SetValue("LoginName", loginName);
        ds->SetValue("Name", "员工" + loginName);
        ds->SetValue("Password", password);
        ds->SetValue("MinDiscount", 10);
        ds->SetValue("IsVoid", 0);
        ds->SetValue("IsAdmin", 0);
        ds->SetValue("IsSysInner", 0);
        TUserLoginService::SaveUserLogin(ds.get(), nullptr);
        TUserLoginService::LoadUserLoginsCache();
        return ds->AsString("UserLoginID");
    }

    void exec(const QString& sql)
    {
        TqmSession::GetSession()->Execute(sql);
        TUserLoginService::LoadUserLoginsCache();
    }

    QTemporaryDir iniDir;
    QString ini;
    std::unique_ptr<TqmAppEnv> env;
    QStringList messages;
};
