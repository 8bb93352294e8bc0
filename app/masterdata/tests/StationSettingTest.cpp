// The station settings window and the table-time fee methods on both
// engines, pressed as an administrator presses them: the page a caller asks
// for, the member-card key (kept encrypted, never in clear), the tablets'
// change mark, the save as one transaction, the drawer test on a
// pseudo-terminal, the second screen reached by name, and a fee method saved
// from the charging page.
#include "ClassOperations.h"
#include "ClickCheckBox.h"
#include "FeeMethod.h"
#include "IssuePassword.h"
#include "MasterDataBook.h"
#include "PosDevices.h"
#include "PosSetting.h"
#include "Screenshots.h"
#include "WhenShown.h"
#include "qmAppEnv.h"
#include "qmEncrypt.h"
#include "qmICCard.h"
#include "qmLookupComboBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace {

// Runs the settings window as station P1. The station ID and the card key live outside the book,
// so SetUp remembers both and TearDown puts them back for the tests that follow.
class StationSettingTest : public MasterDataBookFixture {
protected:
    void SetUp() override
    {
        MasterDataBookFixture::SetUp();
        if (IsSkipped())
            return;
        session().Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('K1', '01', '总仓'),"
                          " ('K2', '02', '吧台')");
        // Station P1 draws on warehouse K1. The window's labels and its warehouse box are checked
        // against this row.
        session().Execute("INSERT INTO PosSite (PosSiteID, Code, Name, DeviceID, DeviceName,"
                          " StockID) VALUES ('P1', '01', '前台', 'DEV-1', '收银一号', 'K1')");
        TqmAppEnv* env = TqmAppEnv::getAppEnv();
        m_site = env->LocalPosSiteID;
        env->LocalPosSiteID = QStringLiteral("P1");
        m_cardKey = GetIssueCardPass();
        // Set last, because TearDown also runs after a skipped SetUp. Without the flag it would
        // then write the empty members over the real station ID and card key.
        m_ready = true;
    }
    void TearDown() override
    {
        if (m_ready) {
            TqmAppEnv::getAppEnv()->LocalPosSiteID = m_site;
            SetIssueCardPass(m_cardKey);
        }
        MasterDataBookFixture::TearDown();
    }

    // Opens the window on the page a caller names and hands it to the test.
    void withSettings(const QString& page, const std::function<void(TfmPosSetting*)>& work)
    {
        // The expectations sit inside the callback, so a window that never opened would let a test
        // pass unnoticed. This flag turns that case into a failure.
        bool ran = false;
        WhenShown<TfmPosSetting>([&](TfmPosSetting* w) {
            ran = true;
            work(w);
            // A test that saved has already closed the window. One that just looked, or whose save
            // was refused, leaves it open, and it is closed here without saving.
            if (w->isVisible())
                CloseUnsaved(w);
        });
        const QStringList params{page};
        TqmEntityForm::LoadEntity<TfmPosSetting>(QString(), &params);
        EXPECT_TRUE(ran);
    }

    // Reads one settings row. Rows that belong to no single station carry the text _NULL as their
    // station, so a setting of this station has to be asked for with P1.
    QString setting(const QString& type, const QString& key, const QString& site = "_NULL")
    {
        return value("SELECT SysValue FROM SysSetting WHERE SysType = :T AND SysKey = :K"
                     " AND PosSiteID = :S",
                     TqmParameters().Add("T", type).Add("K", key).Add("S", site));
    }
    // A plain insert that does not replace an existing row. A caller whose key may already be
    // stored must delete or update that row instead, as the card key tests do.
    void putSetting(const QString& type, const QString& key, const QString& text,
                    const QString& site = "_NULL")
    {
        session().Execute(
            "INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
            " VALUES (:T, :K, :V, :S)",
            TqmParameters().Add("T", type).Add("K", key).Add("V", text).Add("S", site));
    }
    // Every settings row, in one text, to see that nothing moved.
    QString allSettings()
    {
        // The fixed order makes two snapshots comparable as plain text: equal rows give equal
        // strings, whatever order the engine would return them in.
        TqmDataSetPtr rows = session().ExecQuery(
            "SELECT SysType || '/' || SysKey || '/' || PosSiteID || '=' || SysValue AS Line"
            " FROM SysSetting ORDER BY SysType, SysKey, PosSiteID");
        QStringList lines;
        for (int r = 0; r < rows->RecordCount(); ++r)
            lines << VarToString(rows->ValueAt(r, 0));
        // The store settings live in a table of their own, so their values are added to the same
        // text. A save that reached just one of the two tables still shows as a difference.
        TqmDataSetPtr business = session().ExecQuery(
            "SELECT IsAllDiscount, AllDiscount, RoundMethod FROM BusinessSetting");
        for (int r = 0; r < business->RecordCount(); ++r)
            for (int c = 0; c < business->FieldCount(); ++c)
                lines << VarToString(business->ValueAt(r, c));
        return lines.join('\n');
    }
    QString settingMark()
    {
        // The highest change version recorded for settings. With no such row MAX is null and
        // COALESCE gives -1, so the first mark ever written also differs from the value read
        // before it.
        return value("SELECT COALESCE(MAX(DataSynVersion), -1) FROM DataSyn"
                     " WHERE DataSynEntity = 'Setting'");
    }

private:
    QString m_site;
    QString m_cardKey;
    bool m_ready = false;
};

// "设置" and a new key typed twice into the card-issue password dialog.
void enterCardKey(TfmPosSetting* w, const QString& key)
{
    // Prepared before the click, because the click opens the dialog and the callback has to be
    // waiting for it.
    WhenShown<TfmIssuePassword>([key](TfmIssuePassword* d) {
        ReplaceText(d->edtPassword, key);
        ReplaceText(d->edtConfirm, key);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
        // A dialog still visible after OK has refused the key. It is dismissed so that the test
        // goes on and fails on its own checks.
        if (d->isVisible())
            d->reject();
    });
    QTest::mouseClick(w->btnSetCardKey, Qt::LeftButton);
}

void clickTab(QTabWidget* tabs, int index)
{
    // Clicks the middle of the tab as a user would, instead of setting the index, so the tab has
    // to be reachable and has to react.
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

} // namespace

TEST_P(StationSettingTest, TheCallerNamesThePageAndEveryPageShows)
{
    // Pairs the name a caller passes with the index of the page that must open, for example
    // FEE_SETTING with page 1 and FEE_CALENDAR with page 2.
    const struct {
        const char* param;
        int page;
    } cases[] = {{"FEE_SETTING", 1}, {"POS_SETTING", 0}, {"FEE_CALENDAR", 2}, {"", 0}};
    for (const auto& c : cases) {
        withSettings(QString::fromLatin1(c.param), [&](TfmPosSetting* w) {
            EXPECT_EQ(w->tabPages->currentIndex(), c.page) << c.param;
        });
    }
    withSettings("FEE_SETTING", [&](TfmPosSetting* w) {
        // The trailing space belongs to the tab's caption, so the comparison needs it too.
        EXPECT_EQ(w->tabPages->tabText(w->tabPages->currentIndex()), QStringLiteral("计费设置 "));
        EXPECT_EQ(w->windowTitle(), QStringLiteral("收银设置"));
        EXPECT_EQ(w->lblPosSite->text(), QStringLiteral("01-前台"));
        EXPECT_EQ(w->lblDeviceID->text(), QStringLiteral("DEV-1"));
        EXPECT_EQ(VarToString(w->qmLookupStock->EditValue()), QStringLiteral("K1"));
        // Walks through the pages by mouse and leaves one picture of each, numbered by its index
        // from PosSetting0.png upwards.
        for (int page = 0; page < w->tabPages->count(); ++page) {
            clickTab(w->tabPages, page);
            EXPECT_EQ(w->tabPages->currentIndex(), page);
            SaveScreenshot(*w, QStringLiteral("PosSetting%1.png").arg(page));
        }
    });
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_P(StationSettingTest, TheCardKeyIsSixLettersOrDigitsAndIsStoredEncrypted)
{
    // No key at all passes.
    withSettings("POS_SETTING", [&](TfmPosSetting* w) {
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        EXPECT_FALSE(w->isVisible());
    });
    EXPECT_TRUE(setting("ICCARD", "ISSUE_PASSWORD").isEmpty());

    // A stored key of five characters is refused on the card page.
    const QString password = qmEncrypt::CardKeyPassword(*TqmAppEnv::getAppEnv());
    // The save above may have left a row under this key, and putSetting does not replace one.
    session().Execute("DELETE FROM SysSetting WHERE SysKey = 'ISSUE_PASSWORD'");
    // Encrypted with the password derived from this station's own environment, so the window can
    // read the key and judge its length: five characters where six are required.
    putSetting("ICCARD", "ISSUE_PASSWORD", qmEncrypt::EncryptText("12345", password));
    withSettings("POS_SETTING", [&](TfmPosSetting* w) {
        EXPECT_EQ(w->edtCardKey->echoMode(), QLineEdit::Password);
        // Besides the password echo mode, the text held by the box must not contain the key, so it
        // cannot be read out of the control either.
        EXPECT_FALSE(w->edtCardKey->text().contains("12345"));
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        EXPECT_TRUE(w->isVisible());
        // The window was opened on page 0. The refused save has to bring page 2 to the front,
        // since the hint would otherwise sit on a page nobody sees.
        EXPECT_EQ(w->tabPages->currentIndex(), 2);
        EXPECT_EQ(HintOf(w, w->edtCardKey), QStringLiteral("制卡密码必须为6位字符或数字!"));

        // "设置" replaces it through the card-issue password dialog.
        enterCardKey(w, "A1b2C3");
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        EXPECT_FALSE(w->isVisible());
    });
    const QString stored = setting("ICCARD", "ISSUE_PASSWORD");
    EXPECT_FALSE(stored.contains("A1b2C3"));
    // Decrypting with this station's password proves that the stored text is the new key and was
    // encrypted under the right password.
    EXPECT_EQ(qmEncrypt::DecryptText(stored, password), QStringLiteral("A1b2C3"));
    // The reader layer takes the key once the save committed.
    EXPECT_EQ(GetIssueCardPass(), QStringLiteral("A1b2C3"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_P(StationSettingTest, AKeyThisStationCannotReadIsSaidSoAndKeptUntilANewOneIsEntered)
{
    // Another station stored the key under a password of its own App.ini.
    const QString stored = qmEncrypt::EncryptText("K9k9K9", "another station's password");
    // An empty result would describe a station without a key, not one with an unreadable key, and
    // the test would prove nothing.
    ASSERT_FALSE(stored.isEmpty());
    putSetting("ICCARD", "ISSUE_PASSWORD", stored);
    // A known key in the reader layer, so that a save which wrongly touched it can be noticed
    // afterwards.
    SetIssueCardPass("OLDKEY");
    withSettings("FEE_CALENDAR", [&](TfmPosSetting* w) {
        // In Qt a widget counts as visible just when its page is the one shown. That is why this
        // test opens the window on FEE_CALENDAR, the page with the card controls.
        EXPECT_TRUE(w->lblCardKeyUnreadable->isVisible());
        EXPECT_EQ(w->lblCardKeyUnreadable->text(), TfmPosSetting::UnreadableCardKeyText());
        EXPECT_TRUE(w->edtCardKey->text().isEmpty());
        // A change next to the key, so the save has something to write while the key itself stays
        // untouched.
        ClickCheckBox(w->chkCardPassword);
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        EXPECT_FALSE(w->isVisible());
    });
    // The other settings are saved; the key stays exactly as it was stored,
    // and the reader keeps its own.
    EXPECT_EQ(setting("ICCARD", "IS_PASSWORD"), "Y");
    EXPECT_EQ(setting("ICCARD", "ISSUE_PASSWORD"), stored);
    EXPECT_EQ(GetIssueCardPass(), QStringLiteral("OLDKEY"));

    // A key this station can read is kept too when it was not entered anew.
    const QString password = qmEncrypt::CardKeyPassword(*TqmAppEnv::getAppEnv());
    const QString readable = qmEncrypt::EncryptText("A1b2C3", password);
    session().Execute("UPDATE SysSetting SET SysValue = :V WHERE SysKey = 'ISSUE_PASSWORD'",
                      TqmParameters().Add("V", readable));
    withSettings("FEE_CALENDAR", [&](TfmPosSetting* w) {
        EXPECT_FALSE(w->lblCardKeyUnreadable->isVisible());
        // Six stars stand in for a readable key. They must not be taken for an entered key at the
        // save, which the comparison with the stored text below would reveal.
        EXPECT_EQ(w->edtCardKey->text(), QStringLiteral("******"));
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        EXPECT_FALSE(w->isVisible());
    });
    // The encrypted text is compared, not the decrypted key, so even encrypting the same key anew
    // into a different text would fail here.
    EXPECT_EQ(setting("ICCARD", "ISSUE_PASSWORD"), readable);
    // The reader held OLDKEY until now. Once the stored key is readable, a save hands it over
    // although nobody entered it again.
    EXPECT_EQ(GetIssueCardPass(), QStringLiteral("A1b2C3"));

    // Entered anew on the station that could not read the old one, the key
    // replaces it under this station's password.
    session().Execute("UPDATE SysSetting SET SysValue = :V WHERE SysKey = 'ISSUE_PASSWORD'",
                      TqmParameters().Add("V", stored));
    withSettings("FEE_CALENDAR", [&](TfmPosSetting* w) {
        // Stops the callback if the key reads after all, since replacing a readable key is a
        // different case.
        ASSERT_TRUE(w->lblCardKeyUnreadable->isVisible());
        enterCardKey(w, "Z9y8X7");
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        EXPECT_FALSE(w->isVisible());
    });
    EXPECT_EQ(qmEncrypt::DecryptText(setting("ICCARD", "ISSUE_PASSWORD"), password),
              QStringLiteral("Z9y8X7"));
    EXPECT_EQ(GetIssueCardPass(), QStringLiteral("Z9y8X7"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_P(StationSettingTest, OnlyTheSettingsTabletsDownloadMarkThemForTablets)
{
    // The mark is compared with this value and not with a fixed number, because the book may
    // already hold one.
    const QString before = settingMark();
    // The pole display alone: no mark, the station's rows written.
    withSettings("POS_SETTING", [&](TfmPosSetting* w) {
        clickTab(w->tabPages, 5);
        ClickCheckBox(w->chkPosDisplay);
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
    });
    // Device settings belong to the station, so the row is looked up under P1 and not under _NULL.
    EXPECT_EQ(setting("POS_DISPLAY", "IS_DISPLAY", "P1"), QStringLiteral("Y"));
    EXPECT_EQ(settingMark(), before);

    // The download password alone: the tablets are told.
    withSettings("POS_SETTING", [&](TfmPosSetting* w) {
        clickTab(w->tabPages, 3);
        QTest::keyClicks(w->edtDownPassword, "888999");
        EXPECT_FALSE(w->edtDownPassword->text().isEmpty());
        QTest::mouseClick(w->btnShowPassword, Qt::LeftButton);
        // The button switches the box between hidden and plain text, and its own caption changes
        // to the opposite action.
        EXPECT_EQ(w->edtDownPassword->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(w->btnShowPassword->text(), QStringLiteral("隐藏明文"));
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
    });
    EXPECT_EQ(setting("DINING_MENU", "DOWN_PASSWORD"), QStringLiteral("888999"));
    // A different mark is enough here. The test does not depend on how far the version moves.
    EXPECT_NE(settingMark(), before);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_P(StationSettingTest, AnUnknownOrderingChoiceShowsNoneAndSavesManualChoice)
{
    // TABLET matches none of the three ordering choices, so no radio button may be checked when
    // the window opens.
    putSetting("DINING_MENU", "DINING_TYPE", "TABLET");
    withSettings("POS_SETTING", [&](TfmPosSetting* w) {
        EXPECT_FALSE(w->rbDining2D->isChecked());
        EXPECT_FALSE(w->rbDiningSelect->isChecked());
        EXPECT_FALSE(w->rbDiningFix->isChecked());
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
    });
    // Saved without touching the choice, the unknown value is replaced by SELECT.
    EXPECT_EQ(setting("DINING_MENU", "DINING_TYPE"), QStringLiteral("SELECT"));
}

TEST_P(StationSettingTest, ASaveThatFailsAtTheStoreSettingsLeavesEverySettingAsItWas)
{
    // The trigger below fires for updated rows, so exactly one known row has to exist. With an
    // empty table no update would reach it and the save would not fail.
    session().Execute("DELETE FROM BusinessSetting");
    session().Execute("INSERT INTO BusinessSetting (BusinessSettingID, RoundMethod) VALUES "
                      "('1', 'R_JIAO')");
    putSetting("MONEY_BOX", "IS_MONEY_BOX", "N", "P1");
    // Both engines refuse the same update, but PostgreSQL needs a trigger function that raises,
    // while SQLite takes the RAISE(ABORT) directly in the trigger body.
    if (engine() == TestEngine::PostgreSQL) {
        session().Execute("CREATE FUNCTION RefuseStoreSettings() RETURNS trigger AS"
                          " $$ BEGIN RAISE EXCEPTION 'store settings refused'; END $$"
                          " LANGUAGE plpgsql");
        session().Execute("CREATE TRIGGER BusinessSettingRefuse BEFORE UPDATE ON BusinessSetting"
                          " FOR EACH ROW EXECUTE FUNCTION RefuseStoreSettings()");
    } else {
        session().Execute("CREATE TRIGGER BusinessSettingRefuse BEFORE UPDATE ON BusinessSetting"
                          " BEGIN SELECT RAISE(ABORT, 'store settings refused'); END");
    }
    // Taken after the preparations and before the window opens, so that any later difference comes
    // from the save.
    const QString before = allSettings();
    const QString mark = settingMark();
    // This value is held in memory, where rolling back the transaction cannot restore it. The save
    // must therefore not change it before the commit.
    const bool audio = TqmAppEnv::getAppEnv()->IsFeedBackAudio;
    withSettings("POS_SETTING", [&](TfmPosSetting* w) {
        // The edits cover the station's device rows, the tablets' download password and the store
        // settings. The first two would succeed alone, so they show whether the refused third one
        // takes them back.
        clickTab(w->tabPages, 5);
        ClickCheckBox(w->chkMoneyBox);
        ClickCheckBox(w->chkFeedbackAudio);
        clickTab(w->tabPages, 3);
        QTest::keyClicks(w->edtDownPassword, "123");
        clickTab(w->tabPages, 1);
        ClickCheckBox(w->chkAllDiscount);
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        // The window stays with the edits.
        EXPECT_TRUE(w->isVisible());
        // A refused save must not reload the controls, or the user would have to enter everything
        // again.
        EXPECT_TRUE(w->chkMoneyBox->isChecked());
    });
    EXPECT_EQ(allSettings(), before);
    // The download password would have moved the mark, so an unchanged mark shows that it is part
    // of the same transaction.
    EXPECT_EQ(settingMark(), mark);
    EXPECT_EQ(TqmAppEnv::getAppEnv()->IsFeedBackAudio, audio);
    // The book's error is told in the system's words.
    EXPECT_EQ(messages.size(), 1) << messages.join('|').toStdString();
}

TEST_P(StationSettingTest, TheDrawerTestKicksThePortShownAndNamesAPortThatDoesNotOpen)
{
    QTemporaryDir dir;
    const QString link = dir.filePath("drawer");
    const QString received = dir.filePath("received.bin");
    QProcess socat;
    // socat creates a pseudo-terminal under the link name and copies what is written to it into
    // the file. Raw mode without echo keeps the terminal from changing the bytes.
    socat.start("socat", {"-u", QStringLiteral("PTY,link=%1,raw,echo=0").arg(link),
                          QStringLiteral("CREATE:%1").arg(received)});
    ASSERT_TRUE(socat.waitForStarted());
    // The process has started before the link exists, so the link is waited for separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(link); }, 60000));

    putSetting("MONEY_BOX", "IS_MONEY_BOX", "Y", "P1");
    putSetting("MONEY_BOX", "PORT", link, "P1");
    withSettings("POS_SETTING", [&](TfmPosSetting* w) {
        clickTab(w->tabPages, 5);
        // The stored port is a path and no COM name, yet the box has to show it, because the test
        // button uses the port shown.
        EXPECT_EQ(w->cbMoneyBoxPort->currentText(), link);
        QTest::mouseClick(w->btnTestMoneyBox, Qt::LeftButton);
    });
    QByteArray bytes;
    // The bytes arrive through another process, so the file is read again and again until five of
    // them are there or a minute has passed.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QFile file(received);
            if (file.open(QIODevice::ReadOnly))
                bytes = file.readAll();
            return bytes.size() >= 5;
        },
        60000));
    // Ten hex digits for exactly five bytes: a longer or a repeated command would fail as well.
    EXPECT_EQ(bytes.toHex(), QByteArray("1b70003cff"));
    socat.kill();
    socat.waitForFinished();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();

    // A serial port this machine does not have.
    withSettings("POS_SETTING", [&](TfmPosSetting* w) {
        clickTab(w->tabPages, 5);
        w->cbMoneyBoxPort->setFocus();
        const int com4 = w->cbMoneyBoxPort->findText("COM4");
        // Moves through the list by arrow keys, down while the current entry lies before COM4 and
        // up while it lies after it.
        while (w->cbMoneyBoxPort->currentIndex() != com4)
            QTest::keyClick(w->cbMoneyBoxPort,
                            w->cbMoneyBoxPort->currentIndex() < com4 ? Qt::Key_Down : Qt::Key_Up);
        QTest::mouseClick(w->btnTestMoneyBox, Qt::LeftButton);
    });
    // The message expected below needs a port that cannot be opened. Where the machine has that
    // device, the rest of the test is skipped.
    if (QFileInfo::exists(PosPortDevice("COM4")))
        GTEST_SKIP() << "this machine has a fourth serial port";
    // Stops here when there is no message, since the next line reads the first one.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("打开钱箱失败，在端口\"COM4\" 不能打开钱箱!"));
}

TEST_P(StationSettingTest, TheSecondScreenIsOpenedAndClosedByItsClassName)
{
    const QString screen = QStringLiteral("TfmSecondDisplay");
    // The registrations outlive the test and their callbacks refer to the local list of calls. The
    // guard replaces them with empty operations on every way out, including a failed ASSERT.
    const auto unregister = qScopeGuard([&] {
        TqmClassOperations::Register(screen, QStringLiteral("ShowForm"), {});
        TqmClassOperations::Register(screen, QStringLiteral("CloseForm"), {});
    });
    QStringList calls;
    TqmClassOperations::Register(screen, QStringLiteral("ShowForm"),
                                 [&](const QStringList&) { calls << QStringLiteral("ShowForm"); });
    TqmClassOperations::Register(screen, QStringLiteral("CloseForm"),
                                 [&](const QStringList&) { calls << QStringLiteral("CloseForm"); });
    const auto pressTest = [](TfmPosSetting* w) {
        // Finds the page through the check box's parent, so this test does not depend on the order
        // of the tabs.
        clickTab(w->tabPages, w->tabPages->indexOf(w->chkSecondDisplay->parentWidget()));
        ClickCheckBox(w->chkSecondDisplay);
        QTest::mouseClick(w->btnTestSecondDisplay, Qt::LeftButton);
    };
    withSettings("POS_SETTING", [&](TfmPosSetting* w) {
        pressTest(w);
        ClickCheckBox(w->chkSecondDisplay);
        // Unticking the second screen also takes away its test button.
        EXPECT_FALSE(w->btnTestSecondDisplay->isEnabled());
    });
    // One ShowForm and one CloseForm, in that order, so the screen that the test opened does not
    // stay open and is not opened twice.
    EXPECT_EQ(calls, QStringList({QStringLiteral("ShowForm"), QStringLiteral("CloseForm")}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();

    // A program without the front desk has no second screen to open.
    TqmClassOperations::Register(screen, QStringLiteral("ShowForm"), {});
    TqmClassOperations::Register(screen, QStringLiteral("CloseForm"), {});
    withSettings("POS_SETTING", pressTest);
    ASSERT_EQ(messages.size(), 1);
    // With empty operations under the class name, the button must answer with a message instead of
    // doing nothing.
    EXPECT_EQ(messages[0], QStringLiteral("\"测试开启副屏\"暂未提供。"));
}

TEST_P(StationSettingTest, ANewFeeMethodFromTheChargingPageKeepsItsDefaults)
{
    withSettings("FEE_SETTING", [&](TfmPosSetting* w) {
        // Prepared inside the settings window's callback, because the button of that window opens
        // the fee method window on top of it.
        WhenShown<TfmFeeMethod>([](TfmFeeMethod* f) {
            EXPECT_EQ(f->lblTitle->text(), QStringLiteral("新增计费方式"));
            QTest::mouseClick(f->btnSave, Qt::LeftButton);
            EXPECT_EQ(HintOf(f, f->cxTextFeeName), QStringLiteral("请录入计费方式名称!"));
            TypeText(f->cxTextFeeName, "包房计时");
            SaveScreenshot(*f, QStringLiteral("FeeMethod.png"));
            QTest::mouseClick(f->btnSave, Qt::LeftButton);
        });
        QTest::mouseClick(w->btnNewFeeMethod, Qt::LeftButton);
        // The list on the charging page has to show the new method without the settings window
        // being opened again.
        ASSERT_EQ(w->lstFeeMethod->count(), 1);
        EXPECT_EQ(w->lstFeeMethod->item(0)->text(), QStringLiteral("包房计时"));
    });
    const QString id = value("SELECT FeeMethodID FROM FeeMethod");
    ASSERT_FALSE(id.isEmpty());
    // Nothing but the name was typed, so the values in this condition are the defaults the window
    // itself brings along.
    EXPECT_EQ(count("SELECT COUNT(*) FROM FeeMethod WHERE CustomerMinute = 10 AND"
                    " SubUnitTimeMethod = 'TIME_SLICE' AND MinutesPerTimeSlice = 30 AND"
                    " IsHalfHourFee = 1 AND IsOverHalfHour = 1 AND IsHalfHourFree = 0"),
              1);
    TqmDataSetPtr bands = session().ExecQuery(
        "SELECT FeeMethodTimeNo, StartTime, EndTime FROM FeeMethodTime ORDER BY FeeMethodTimeNo");
    // A new method gets four time bands, numbered 0 to 3, each starting and ending at 00:00.
    ASSERT_EQ(bands->RecordCount(), 4);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(VarToString(bands->ValueAt(r, 0)), QString::number(r));
        for (int c : {1, 2})
            EXPECT_EQ(VarToDateTime1(bands->ValueAt(r, c)).time(), QTime(0, 0)) << r;
    }

    // The whole-unit choice switches the slice rules off but keeps them.
    WhenShown<TfmFeeMethod>([](TfmFeeMethod* f) {
        EXPECT_EQ(f->lblTitle->text(), QStringLiteral("编辑计费方式"));
        // Clicks near the left edge at half height, where the button's circle is. The middle of a
        // wide radio button can lie beside its text and miss it.
        QTest::mouseClick(f->rbFeeUnit, Qt::LeftButton, {}, QPoint(8, f->rbFeeUnit->height() / 2));
        EXPECT_TRUE(f->rbFeeUnit->isChecked());
        EXPECT_FALSE(f->cxMinutesPerTimeSlice->isEnabled());
        EXPECT_FALSE(f->chkHalfHourFee->isEnabled());
        QTest::mouseClick(f->btnSave, Qt::LeftButton);
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmFeeMethod>(id));
    // Disabled controls must still be saved with their values: the method changes to FEE_UNIT
    // while the 30 minutes and the half-hour rule remain.
    EXPECT_EQ(count("SELECT COUNT(*) FROM FeeMethod WHERE SubUnitTimeMethod = 'FEE_UNIT' AND"
                    " MinutesPerTimeSlice = 30 AND IsHalfHourFee = 1"),
              1);

    // A method stored without a rule reads as the whole-unit choice.
    session().Execute("UPDATE FeeMethod SET SubUnitTimeMethod = ''");
    // Starts as false, so the check after LoadEntity also fails when the window never opened.
    bool wholeUnit = false;
    WhenShown<TfmFeeMethod>([&](TfmFeeMethod* f) {
        wholeUnit = f->rbFeeUnit->isChecked();
        CloseUnsaved(f);
    });
    TqmEntityForm::LoadEntity<TfmFeeMethod>(id);
    EXPECT_TRUE(wholeUnit);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

QM_INSTANTIATE_BOOK_TESTS(StationSettingTest);
