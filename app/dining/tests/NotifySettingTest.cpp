// The notification server settings dialog, driven like a user would, writing
// the [ClientWireless] section of an App.ini of the test.
#include "NotifySetting.h"
#include "qmAppEnv.h"
#include "qmIniFile.h"
#include "qmSysFunc.h"
#include "qmWindows.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// Each test writes a small App.ini into its own temporary directory, reads it into an environment,
// opens the settings dialog on that environment and drives it with simulated clicks and keys. What
// the dialog says is collected in messages through the message hook, and what it saved is checked
// by stored(), which reads the file again with a second environment. The dialog works on the
// environment by reference, so every test creates the environment first and lets it outlive the
// dialog. A control must be enabled before it is typed into, which fixes the order of the clicks
// in the tests.
class NotifySettingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ini = QDir(dir.path()).filePath("App.ini");
        // The hook captures this fixture, so it must not outlive it; TearDown replaces it with an
        // empty one.
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { messages.append(text); });
    }
    void TearDown() override { TqmWindows::GetWindows().SetShowMessageHook({}); }

    // An environment on an App.ini holding this [ClientWireless] section.
    std::unique_ptr<TqmAppEnv> envWith(const QByteArray& section)
    {
        // The caller's lines go last, directly below the [ClientWireless] header, so they belong
        // to that section. Truncating drops what an earlier call wrote, and the file is closed
        // before the environment reads it.
        QFile file(ini);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write("[AppSetting]\r\nLastLoginID=admin\r\n[ClientWireless]\r\n" + section);
        file.close();
        auto env = std::make_unique<TqmAppEnv>(ini);
        env->ReadClientWirelessConfig();
        return env;
    }

    // What a fresh read of the file gives.
    TqmWirelessInfo stored() const
    {
        // A separate environment is used so that the result comes from the file, not from values
        // the dialog left in the memory of the test's own environment.
        TqmAppEnv env(ini);
        env.ReadClientWirelessConfig();
        return env.ClientWirelessInfo;
    }

    static void typeInto(QLineEdit* edit, const QString& text)
    {
        // The Delete key matters when text is empty: keyClicks then sends nothing, and the old
        // address would stay in the field.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    static void setPort(QSpinBox* spin, int port)
    {
        // The first digit typed replaces the selected number, so no Delete is needed here.
        spin->selectAll();
        QTest::keyClicks(spin, QString::number(port));
    }

    // GoogleTest builds a new fixture for each test, so each gets its own directory, removed
    // together with the fixture.
    QTemporaryDir dir;
    QString ini;
    QStringList messages;
};

TEST_F(NotifySettingTest, OpensOnTheStoredAddress)
{
    auto env = envWith("ServerIP=192.168.1.20\r\nServerPort=9990\r\nIsDisable=0\r\n");
    TfmNotifySetting dialog(*env);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("连接消息服务器设置"));
    EXPECT_FALSE(dialog.cxCheckAuto->isChecked());
    EXPECT_EQ(dialog.cxMaskIP->text(), "192.168.1.20");
    EXPECT_TRUE(dialog.cxMaskIP->isEnabled());
    EXPECT_EQ(dialog.cxSpinPort->value(), 9990);
    EXPECT_EQ(dialog.cxSpinPort->maximum(), 65535);
    EXPECT_FALSE(dialog.cxCheckDisable->isChecked());
}

TEST_F(NotifySettingTest, BlankOrAutoAddressMeansThisComputer)
{
    // Three stored forms of the same setting: blanks, nothing at all and the word AUTO.
    for (const QByteArray& ip : {QByteArray("   "), QByteArray(""), QByteArray("AUTO")}) {
        auto env = envWith("ServerIP=" + ip + "\r\nServerPort=9980\r\n");
        TfmNotifySetting dialog(*env);
        EXPECT_TRUE(dialog.cxCheckAuto->isChecked()) << ip.toStdString();
        EXPECT_FALSE(dialog.cxMaskIP->isEnabled());
        // Compared with the function's result, as the address differs from one machine to the
        // next.
        EXPECT_EQ(dialog.cxMaskIP->text(), GetLocalIp());
    }
}

TEST_F(NotifySettingTest, SavesTheAddressPortAndSwitch)
{
    auto env = envWith("ServerIP=AUTO\r\nServerPort=9980\r\n");
    TfmNotifySetting dialog(*env);
    dialog.show();
    // AUTO opens with the box checked, so this click unchecks it and enables the address field for
    // typing.
    QTest::mouseClick(dialog.cxCheckAuto, Qt::LeftButton);
    EXPECT_TRUE(dialog.cxMaskIP->isEnabled());
    typeInto(dialog.cxMaskIP, "10.0.0.7");
    setPort(dialog.cxSpinPort, 9981);
    QTest::mouseClick(dialog.cxBtnSave, Qt::LeftButton);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const TqmWirelessInfo s = stored();
    EXPECT_EQ(s.ServerIP, "10.0.0.7");
    EXPECT_EQ(s.ServerPort, 9981);
    EXPECT_FALSE(s.IsDisable);
    // Saving also updates the environment the dialog was given, not just the file.
    EXPECT_EQ(env->ClientWirelessInfo.ServerIP, "10.0.0.7");
    // The rest of the file is untouched.
    TqmIniFile file(ini);
    // envWith wrote this entry in another section; the empty default would come back if saving had
    // dropped it.
    EXPECT_EQ(file.ReadString("AppSetting", "LastLoginID", ""), "admin");
}

TEST_F(NotifySettingTest, ThisComputerIsStoredAsAutoWhateverTheFieldShows)
{
    auto env = envWith("ServerIP=10.0.0.7\r\nServerPort=9980\r\n");
    TfmNotifySetting dialog(*env);
    dialog.show();
    QTest::mouseClick(dialog.cxCheckAuto, Qt::LeftButton);
    EXPECT_FALSE(dialog.cxMaskIP->isEnabled());
    QTest::mouseClick(dialog.cxBtnSave, Qt::LeftButton);
    EXPECT_EQ(stored().ServerIP, "AUTO");
}

TEST_F(NotifySettingTest, RefusesAnEmptyOrPartAddressAndAPortBelow1024)
{
    // An empty message marks the case that must be saved. Each refused case has one wrong value,
    // so one message is expected, and 1023 and 1024 stand on either side of the port limit. The
    // blanks in the messages are part of the comparison.
    struct Case {
        QString ip;
        int port;
        QString message;
    } cases[] = {{"", 9980, QStringLiteral("   IP地址不能为空   ")},
                 {"10.0.0", 9980, TfmNotifySetting::NotIPv4Message()},
                 {"10.0", 9980, TfmNotifySetting::NotIPv4Message()},
                 {"10.0.0.", 9980, TfmNotifySetting::NotIPv4Message()},
                 {"10.0.0.7", 1023, QStringLiteral("        端口号不能小于1024    ")},
                 {"10.0.0.7", 1024, QString()}};
    for (const Case& c : cases) {
        messages.clear();
        auto env = envWith("ServerIP=10.0.0.1\r\nServerPort=9980\r\n");
        TfmNotifySetting dialog(*env);
        dialog.show();
        typeInto(dialog.cxMaskIP, c.ip);
        setPort(dialog.cxSpinPort, c.port);
        QTest::mouseClick(dialog.cxBtnSave, Qt::LeftButton);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(messages.isEmpty());
            EXPECT_EQ(stored().ServerPort, c.port);
        } else {
            EXPECT_EQ(messages, QStringList{c.message});
            EXPECT_NE(dialog.result(), QDialog::Accepted);
            // Nothing stored.
            EXPECT_EQ(stored().ServerIP, "10.0.0.1");
            EXPECT_EQ(stored().ServerPort, 9980);
        }
    }
}

TEST_F(NotifySettingTest, DisabledStoresAsItIsWithoutChecks)
{
    auto env = envWith("ServerIP=10.0.0.1\r\nServerPort=9980\r\n");
    TfmNotifySetting dialog(*env);
    dialog.show();
    // Both values would be refused if the service were enabled: no address, and port 80 below
    // 1024. They are entered before the click on the switch, which disables the fields.
    typeInto(dialog.cxMaskIP, "");
    setPort(dialog.cxSpinPort, 80);
    QTest::mouseClick(dialog.cxCheckDisable, Qt::LeftButton);
    EXPECT_FALSE(dialog.cxMaskIP->isEnabled());
    EXPECT_FALSE(dialog.cxCheckAuto->isEnabled());
    EXPECT_FALSE(dialog.cxSpinPort->isEnabled());
    QTest::mouseClick(dialog.cxBtnSave, Qt::LeftButton);
    EXPECT_TRUE(messages.isEmpty());
    const TqmWirelessInfo s = stored();
    EXPECT_TRUE(s.IsDisable);
    EXPECT_EQ(s.ServerPort, 80);
}

TEST_F(NotifySettingTest, UncheckingDisableGivesTheAddressBackUnlessOnThisComputer)
{
    auto env = envWith("ServerIP=10.0.0.1\r\nServerPort=9980\r\n");
    TfmNotifySetting dialog(*env);
    dialog.show();
    // Two clicks switch off and on again. With a typed address the field comes back enabled; after
    // the box for this computer is checked, the same two clicks must leave it disabled.
    QTest::mouseClick(dialog.cxCheckDisable, Qt::LeftButton);
    QTest::mouseClick(dialog.cxCheckDisable, Qt::LeftButton);
    EXPECT_TRUE(dialog.cxMaskIP->isEnabled());
    EXPECT_TRUE(dialog.cxSpinPort->isEnabled());
    QTest::mouseClick(dialog.cxCheckAuto, Qt::LeftButton);
    QTest::mouseClick(dialog.cxCheckDisable, Qt::LeftButton);
    QTest::mouseClick(dialog.cxCheckDisable, Qt::LeftButton);
    EXPECT_FALSE(dialog.cxMaskIP->isEnabled());
    // Cancel keeps the file as it was.
    QTest::mouseClick(dialog.cxBtnCancel, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // The box for this computer is checked at this point, so a save would have stored AUTO
    // instead.
    EXPECT_EQ(stored().ServerIP, "10.0.0.1");
}
