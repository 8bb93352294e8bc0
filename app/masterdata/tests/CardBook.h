#pragma once
// A book with two members and a station whose card reader is a card image of
// the test's own (the emulated reader), for the member card windows' tests:
// member M1 "0001" 张三 and M2 "0002" 李四 of rank 金卡, an administrator
// logged in, today fixed on 13 December 2026, the card settings of the test,
// and the messages and questions the windows show, recorded and answered.
#include "TestBook.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmCardReader.h"
#include "qmClock.h"
#include "qmCurrency.h"
#include "qmEmulatedCardReader.h"
#include "qmEntityForm.h"
#include "qmFunc.h"
#include "qmICCard.h"
#include "qmSession.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

class CardBookFixture : public TestBookFixture {
protected:
    static inline const QString kCardKey = QStringLiteral("K3y!9z");
    static inline const QByteArray kFactoryKey = QByteArray::fromHex("FFFFFFFFFFFF");

    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmClock::SetFixedNow(QDateTime(QDate(2026, 12, 13), QTime(18, 30)));
        TqmWindows& w = TqmWindows::GetWindows();
        w.SetShowMessageHook([this](QWidget*, const QString& text) { messages.append(text); });
        w.SetShowQuestionHook([this](QWidget*, const QString& text, QMessageBox::StandardButtons) {
            questions.append(text);
            return answer;
        });
        exec("INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin)"
             " VALUES ('U1', 'boss', '李老板', 1)");
        logIn("U1");
        exec(
            "INSERT INTO MemberRank (RankID, Code, Name, Discount) VALUES ('R1', '01', '金卡', 9)");
        exec("INSERT INTO Member (MemberID, Code, Name, RankID) VALUES"
             " ('M1', '0001', '张三', 'R1'), ('M2', '0002', '李四', 'R1')");
        exec("INSERT INTO PosSite (PosSiteID, Code, Name) VALUES ('S1', '01', '前台')");

        TqmAppEnv* env = TqmAppEnv::getAppEnv();
        m_readerType = env->ICReaderType;
        m_site = env->LocalPosSiteID;
        env->ICReaderType = QStringLiteral("R");
        env->LocalPosSiteID = QStringLiteral("S1");
        m_cardKey = GetIssueCardPass();
        SetIssueCardPass(kCardKey);
        ASSERT_TRUE(EmulatedCardReader::WriteBlankCard(image, QByteArray("\x11\x22\x33\x44", 4),
                                                       kFactoryKey));
        UseReader(image);
        // What the windows print lands in a spool folder of the test's.
        TqmAppPaths::SetOverride({TqmAppPaths::ProgramDir(), userData.path(), true});
        m_ready = true;
    }

    void TearDown() override
    {
        if (!m_ready) {
            TestBookFixture::TearDown();
            return;
        }
        TqmAppPaths::ClearOverride();
        UseReader(QString());
        SetIssueCardPass(m_cardKey);
        TqmAppEnv* env = TqmAppEnv::getAppEnv();
        env->ICReaderType = m_readerType;
        env->LocalPosSiteID = m_site;
        logIn(QString());
        TqmWindows& w = TqmWindows::GetWindows();
        w.SetShowMessageHook({});
        w.SetShowQuestionHook({});
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    static TqmSession& s() { return *TqmSession::GetSession(); }
    static void exec(const QString& sql, const TqmParameters& p = {}) { s().Execute(sql, p); }
    static QString value(const QString& sql, const TqmParameters& p = {})
    {
        return VarToString(s().ExecQueryScale(sql, p));
    }
    static int count(const QString& sql, const TqmParameters& p = {})
    {
        return VarToInt(s().ExecQueryScale(sql, p));
    }
    static void logIn(const QString& userID)
    {
        TUserLoginService::LoadUserLoginsCache();
        TUserLoginService::SetCurrentUserLogin(userID);
        TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    }

    // The station's reader: the card image file, or none for an empty name.
    static void UseReader(const QString& file)
    {
        TqmCardReaderSettings settings;
        settings.Reader = TqmCardReaderSettings::Kind::Emulated;
        settings.CardImage = file;
        SetCardReaderSettings(settings);
    }

    // A shared card setting ("ICCARD" at "_NULL").
    static void cardSetting(const QString& key, const QString& value)
    {
        exec("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
             " VALUES ('ICCARD', :K, :V, '_NULL')",
             TqmParameters().Add("K", key).Add("V", value));
    }

    static void addCard(const QString& id, const QString& code, const QString& memberID,
                        const QString& type = QStringLiteral("H"), bool isVoid = false)
    {
        exec("INSERT INTO ICCard (ICCardID, Code, MemberID, ICCardType, IsVoid, IssueDate)"
             " VALUES (:ID, :Code, :M, :T, :V, :D)",
             TqmParameters()
                 .Add("ID", id)
                 .Add("Code", code)
                 .Add("M", memberID)
                 .Add("T", type)
                 .Add("V", isVoid ? 1 : 0)
                 .Add("D", QDateTime(QDate(2026, 1, 5), QTime(10, 0))));
    }

    // A top-up already in the book, with the member's balance kept.
    static void bookTopUp(const QString& id, const QString& cardID, const QString& memberID,
                          double amount)
    {
        exec("INSERT INTO ICCardBill (ICBillID, DocNo, ICCardID, MemberID, EntryTypeID, DocDate,"
             " Amount, IncomeAmount, IncomePayMethodID) VALUES (:ID, :No, :C, :M, 'ICCARD_SAVE',"
             " :D, :A, :A, '_CASE')",
             TqmParameters()
                 .Add("ID", id)
                 .Add("No", "CZ" + id)
                 .Add("C", cardID)
                 .Add("M", memberID)
                 .Add("D", QDateTime(QDate(2026, 12, 1), QTime(12, 0)))
                 .Add("A", amount));
        exec("UPDATE Member SET BalanceAmount = BalanceAmount + :A WHERE MemberID = :M",
             TqmParameters().Add("A", amount).Add("M", memberID));
    }

    // The card on the reader issued by this store with its code and balance.
    static void IssueCardImage(const QString& code, double balance)
    {
        ASSERT_EQ(SetDefaultPassword(), 0);
        ASSERT_EQ(SetICCardCode(code), 0);
        ASSERT_EQ(SetBalanceAmount(TqmCurrency::FromDouble(balance)), 0);
    }

    // What the card on the reader holds.
    static QString cardCode()
    {
        QString code;
        EXPECT_EQ(GetICCardCode(code), 0);
        return code;
    }
    static TqmCurrency cardBalance()
    {
        TqmCurrency amount;
        EXPECT_EQ(GetBalanceAmount(amount), 0);
        return amount;
    }

    // The hint a save left beside the control; empty when none.
    static QString hintOf(TqmEntityForm* form, QWidget* control)
    {
        const TqmValidateHintControlItem* item = form->ValidateHint()->ControlItem(control);
        return item ? item->HintText : QString();
    }

    // Chinese text arrives as the input method commits it.
    static void typeText(QWidget* editor, const QString& text)
    {
        editor->setFocus();
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(editor, &commit);
    }

    static void replaceText(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    QTemporaryDir dir;
    QTemporaryDir userData;
    QString image = dir.filePath(QStringLiteral("card.mfd"));
    QStringList messages;
    QStringList questions;
    QMessageBox::StandardButton answer = QMessageBox::Ok;

private:
    bool m_ready = false;
    QString m_readerType;
    QString m_site;
    QString m_cardKey;
};
