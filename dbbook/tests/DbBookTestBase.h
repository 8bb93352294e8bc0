#pragma once
// A book window test on both engines: the fixture's server (or books
// folder), a station App.ini whose default book is the fixture's book, the
// home folder in a temporary folder, and the messages and questions the
// windows ask, caught and answered.
#include "ServerBooksTest.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmDbBookManage.h"
#include "qmLoginDb.h"
#include "qmWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

// Runs action on the modal dialog of class T once it is up (a class
// operation shows it with exec()); fails the test when none comes.
template <class T>
void WhenModal(std::function<void(T*)> action, int triesLeft = 500)
{
    QTimer::singleShot(20, [action, triesLeft] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            action(dialog);
            return;
        }
        if (triesLeft > 0)
            WhenModal<T>(action, triesLeft - 1);
        else
            ADD_FAILURE() << "no dialog " << T::staticMetaObject.className();
    });
}

// A press and release of a button or cell as a finger does it.
inline void Press(QWidget* widget)
{
    ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
    ASSERT_TRUE(widget->isEnabled()) << widget->objectName().toStdString();
    QTest::mouseClick(widget, Qt::LeftButton);
}

// Types a text into the focused box: ASCII through the keys, Chinese as the
// input method commits it.
inline void TypeText(QWidget* box, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClicks(box, QString(c));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(box, &commit);
        }
    }
}

// "连接其他服务器..." of the book manager to a server, chosen and typed into
// its login as a user does.
inline void ConnectManagerTo(TfmDbBookManage& window, const TqmDatabaseInfo& server)
{
    WhenModal<TfmLoginDb>([server](TfmLoginDb* login) {
        login->cxEngine->setCurrentText(DbEngineToText(server.Engine));
        login->cxBooksFolder->setText(server.BooksFolder);
        login->cxServer->setText(server.Server);
        login->cxPort->setText(server.Port);
        login->cxUserID->setText(server.UserID);
        login->cxPassword->setText(server.Password);
        Press(login->btnConnect);
    });
    Press(window.btnConnect);
}

class DbBookTestBase : public ServerBooksTest {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        SetUpServer(QDateTime(QDate(2026, 3, 10), QTime(21, 30, 5)));
        ASSERT_TRUE(m_home.isValid() && m_station.isValid());
        TqmAppPaths::SetHomeOverride(m_home.path());
        m_ini = m_station.filePath("App.ini");
        QFile file(m_ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Databases]\r\nDefault=Default\r\n\r\n[Default]\r\nEngine=SQLite\r\n");
        file.close();
        env = std::make_unique<TqmAppEnv>(m_ini);
        env->ReadAppConfig();
        env->SaveDefaultDbConfig(book().info());
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { messages.append(text); });
        TqmWindows::GetWindows().SetShowQuestionHook(
            [this](QWidget*, const QString& text, QMessageBox::StandardButtons) {
                questions.append(text);
                return answer;
            });
    }

    void TearDown() override
    {
        TqmWindows::GetWindows().SetShowMessageHook({});
        TqmWindows::GetWindows().SetShowQuestionHook({});
        TqmAppPaths::ClearOverride();
        env.reset();
        ServerBooksTest::TearDown();
    }

    // A book the test makes on the server through the windows: dropped at
    // the end like the test's own.
    void made(const QString& dbName) { m_made << dbName; }

    QString iniText() const
    {
        QFile file(m_ini);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QByteArray iniBytes() const
    {
        QFile file(m_ini);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<TqmAppEnv> env;
    QStringList messages;
    QStringList questions;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    QTemporaryDir m_home;
    QTemporaryDir m_station;
    QString m_ini;
};
