#pragma once
// The cashier program run in process by the tests, the way a station runs
// it: a folder laid out as an install, the program with its messages and
// questions caught, and the login window answered.
#include "DorvelProgram.h"
#include "Login.h"
#include "SettingHome.h"
#include "Welcome.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmLookupComboBox.h"
#include "qmSession.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

// Answers the login window once it is shown: logs the user in with the
// password, or closes it when login is empty.
class LoginDriver : public QObject {
public:
    explicit LoginDriver(QString loginName, QString password = {})
        : m_loginName(std::move(loginName))
        , m_password(std::move(password))
    {
        connect(&m_timer, &QTimer::timeout, this, &LoginDriver::poll);
        m_timer.start(20);
    }
    bool Seen() const { return m_seen; }

private:
    void poll()
    {
        auto* login = qobject_cast<TfmLogin*>(QApplication::activeModalWidget());
        if (!login || !login->isVisible())
            return;
        m_timer.stop();
        m_seen = true;
        if (m_loginName.isEmpty()) {
            QTest::mouseClick(login->tranBtnClose, Qt::LeftButton);
            return;
        }
        const QVariant id = TqmSession::GetSession()->ExecQueryScale(
            "SELECT UserLoginID FROM UserLogin WHERE LoginName = :N",
            TqmParameters().Add("N", m_loginName));
        login->cxLookupUser->SetEditValue(id.toString());
        login->cxTextPwd->setFocus();
        QTest::keyClicks(login->cxTextPwd, m_password);
        QTest::mouseClick(login->tranBtnOk, Qt::LeftButton);
    }

    QString m_loginName;
    QString m_password;
    QTimer m_timer;
    bool m_seen = false;
};

// A folder laid out as an install: bin/ with App.ini, the shipped Data/ of
// the build (scripts and sample), and the books the program makes in
// Data/Books.
class InstallFolder {
public:
    InstallFolder()
    {
        const QString shipped =
            QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../Data");
        QDir root(dir.path());
        root.mkpath("bin");
        root.mkpath("Data");
        QFile::link(shipped + "/UpdateSql", root.filePath("Data/UpdateSql"));
        QFile::link(shipped + "/Sample", root.filePath("Data/Sample"));
        TqmAppPaths::SetOverride({root.filePath("bin"), root.filePath("user"), false});
    }
    ~InstallFolder() { TqmAppPaths::ClearOverride(); }

    QString ini() const { return QDir(dir.path()).filePath("bin/App.ini"); }
    QString books() const { return QDir(dir.path()).filePath("Data/Books"); }
    QString errorLog() const
    {
        QFile file(QDir(dir.path()).filePath("bin/Error.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // App.ini of a station whose default book is the given one.
    void writeIniForBook(const TqmDatabaseInfo& book)
    {
        writeIni("Engine=SQLite\r\n");
        TqmAppEnv env(ini());
        env.ReadAppConfig();
        env.SaveDefaultDbConfig(book);
    }

    // App.ini as shipped for a station, with its notification client off.
    void writeIni(const QByteArray& databaseSection)
    {
        QFile file(ini());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write("[Databases]\r\nDefault=Default\r\n\r\n[Default]\r\n" + databaseSection +
                   "\r\n[ClientWireless]\r\nServerIP=AUTO\r\nServerPort=9980\r\nIsDisable=1\r\n"
                   "\r\n[AppSetting]\r\nLastLoginID=\r\n");
    }

    QTemporaryDir dir;
};

// The program on an install folder, its messages and questions caught.
class ProgramHarness {
public:
    explicit ProgramHarness(const QString& ini)
    {
        env = std::make_unique<TqmAppEnv>(ini);
        env->ReadAppConfig();
        program = std::make_unique<TDorvelProgram>(*env);
        program->WaitScale = 0.05;
        program->UsePrintProgram = false;
        program->SelectAndOpenDbBook = [this] {
            ++chooserOpened;
            return false;
        };
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { messages.append(text); });
        TqmWindows::GetWindows().SetShowQuestionHook(
            [this](QWidget*, const QString& text, QMessageBox::StandardButtons) {
                questions.append(text);
                return answer;
            });
        // The backup reminder of the exit is answered "不理会" as a user
        // who has seen it would, and counted.
        reminderWatch.setInterval(20);
        QObject::connect(&reminderWatch, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* tip = qobject_cast<TfmAutoBackupTip*>(w);
                if (!tip || !tip->isVisible())
                    continue;
                ++reminders;
                QTest::mouseClick(tip->cxBtnCancel, Qt::LeftButton);
            }
        });
        reminderWatch.start();
    }
    ~ProgramHarness()
    {
        program.reset();
        TqmWindows::GetWindows().SetShowMessageHook({});
        TqmWindows::GetWindows().SetShowQuestionHook({});
        TUserLoginService::SetCurrentUserLogin({});
        TqmSession::FreeAllSession();
    }

    QList<QPair<int, QString>> steps() const { return program->Welcome()->Steps(); }

    std::unique_ptr<TqmAppEnv> env;
    std::unique_ptr<TDorvelProgram> program;
    QStringList messages;
    QStringList questions;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    int chooserOpened = 0;
    int reminders = 0;
    QTimer reminderWatch;
};
