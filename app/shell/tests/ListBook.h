#pragma once
// A book for the list windows' tests: the shipped entity model, the test's
// own list definitions in a program folder of its own, today fixed on
// Wednesday 11 February 2026, and the messages and questions the windows
// show, recorded and answered.
#include "TestBook.h"
#include "qmAppPaths.h"
#include "qmClock.h"
#include "qmEntitys.h"
#include "qmSession.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class ListBookFixture : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        QDir root(programParent.path());
        root.mkpath("bin");
        root.mkpath("Setting/Entity");
        root.mkpath("Setting/List");
        // The model as shipped, beside the test binary's build tree.
        QFile::copy(QCoreApplication::applicationDirPath() + "/../Setting/Entity/Entitys.xml",
                    root.filePath("Setting/Entity/Entitys.xml"));
        writeSetting("List/ListSetting.xml", "<ListSetting/>");
        TqmAppPaths::SetOverride({root.filePath("bin"), QString(), false});
        TqmEntitys::ReleaseEntitys();
        TqmClock::SetFixedNow(QDateTime(QDate(2026, 2, 11), QTime(9, 30)));
        TqmWindows& w = TqmWindows::GetWindows();
        w.SetShowMessageHook([this](QWidget*, const QString& text) { messages.append(text); });
        w.SetShowQuestionHook([this](QWidget*, const QString& text, QMessageBox::StandardButtons) {
            questions.append(text);
            return answer;
        });
    }

    void TearDown() override
    {
        if (m_loggedIn)
            LogIn(QString());
        TqmWindows& w = TqmWindows::GetWindows();
        w.SetShowMessageHook({});
        w.SetShowQuestionHook({});
        TqmClock::Release();
        TqmEntitys::ReleaseEntitys();
        TqmAppPaths::ClearOverride();
        TestBookFixture::TearDown();
    }

    // An administrator ("A1", who holds every right) logged in, as the
    // back-office windows ask; logged out again when the test ends.
    void LogInAdministrator()
    {
        session().Execute("INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin) "
                          "VALUES ('A1', 'boss', '李老板', 1)");
        TUserLoginService::LoadUserLoginsCache();
        LogIn(QStringLiteral("A1"));
    }
    void LogIn(const QString& userID)
    {
        TUserLoginService::SetCurrentUserLogin(userID);
        TUserLoginsPermissions::GetCurrent().ReLoadPermission();
        m_loggedIn = !userID.isEmpty();
    }

    void writeSetting(const QString& name, const QByteArray& text)
    {
        QFile f(QDir(programParent.path()).filePath("Setting/" + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    TqmSession& session() { return *TqmSession::GetSession(); }

    QTemporaryDir programParent;
    QStringList messages;
    QStringList questions;
    QMessageBox::StandardButton answer = QMessageBox::Ok;

private:
    bool m_loggedIn = false;
};
