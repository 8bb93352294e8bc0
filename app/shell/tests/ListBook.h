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
        TqmWindows& w = TqmWindows::GetWindows();
        w.SetShowMessageHook({});
        w.SetShowQuestionHook({});
        TqmClock::Release();
        TqmEntitys::ReleaseEntitys();
        TqmAppPaths::ClearOverride();
        TestBookFixture::TearDown();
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
};
