#pragma once
// A book for the back-office windows' tests: the list book with the shipped
// list definitions, an administrator logged in, and the few steps every test
// of these windows takes.
#include "ListBook.h"
#include "TypeText.h"
#include "qmDataChangeMonitor.h"
#include "qmEntityForm.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

class MasterDataBookFixture : public ListBookFixture {
protected:
    void SetUp() override
    {
        ListBookFixture::SetUp();
        if (IsSkipped())
            return;
        const QString shipped = QCoreApplication::applicationDirPath() + "/../Setting/List/";
        for (const QString& name : QDir(shipped).entryList({"*.xml"})) {
            const QString target = QDir(programParent.path()).filePath("Setting/List/" + name);
            QFile::remove(target);
            ASSERT_TRUE(QFile::copy(shipped + name, target)) << name.toStdString();
        }
        // The station's settings, which the operation log reads its machine
        // name from.
        writeSetting("../bin/App.ini", "[AppSetting]\r\n");
        // The book's own administrator.
        logIn("10000");
    }
    void TearDown() override
    {
        // A skipped run (no PostgreSQL server) never opened its book.
        if (!IsSkipped())
            logIn(QString());
        ListBookFixture::TearDown();
    }
    static void logIn(const QString& userID)
    {
        TUserLoginService::SetCurrentUserLogin(userID);
        TUserLoginService::LoadUserLoginsCache();
        TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    }
    int count(const QString& sql, const TqmParameters& params = TqmParameters())
    {
        return VarToInt(session().ExecQueryScale(sql, params));
    }
    QString value(const QString& sql, const TqmParameters& params = TqmParameters())
    {
        return VarToString(session().ExecQueryScale(sql, params));
    }
};

inline QString HintOf(TqmEntityForm* form, QWidget* control)
{
    const TqmValidateHintControlItem* item = form->ValidateHint()->ControlItem(control);
    return item ? item->HintText : QString();
}

// Closes a window whose edits the test leaves unsaved, without the question.
inline void CloseUnsaved(TqmEntityForm* w)
{
    w->DataChangeMonitor()->SetChanged(false);
    w->close();
}
