// The small card dialogs on both engines: the card reads of the top-up and
// of the checkout with a reader that types card numbers and with the RF
// reader, the card password check (five wrong entries end it), the card
// password dialog and the store's card-issue password.
#include "CardBook.h"
#include "ClickCheckBox.h"
#include "EventLoopWaits.h"
#include "ICCardCashSaveRead.h"
#include "ICCardCheckPassword.h"
#include "ICCardPassword.h"
#include "ICCardRead.h"
#include "ICCardSave.h"
#include "IssuePassword.h"
#include "Screenshots.h"
#include "WhenShown.h"
#include "qmDataChangeMonitor.h"
#include "qmICCardService.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <type_traits>

namespace {

// A card number as the reader types it into whatever has the focus.
void swipe(const QString& code)
{
    // No widget has the focus while the window is inactive, so the keys then go to the modal
    // dialog itself.
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeModalWidget();
    QTest::keyClicks(target, code);
    // The focus is asked for again, because typing the number may have moved it to an edit box
    // that must also get the Enter.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : target,
                    Qt::Key_Return);
}

// Three cards cover the cases the dialogs tell apart: C1 can be topped up, C2 is a discount card
// of another member, and C3 is void. The tests refer to them by ID while the reader types their
// numbers.
class ICCardDialogsTest : public CardBookFixture {
protected:
    void SetUp() override
    {
        CardBookFixture::SetUp();
        if (IsSkipped())
            return;
        addCard("C1", "0001.01", "M1");
        addCard("C2", "0002.01", "M2", "D");
        addCard("C3", "0001.00$F01", "M1", "H", true);
    }
};

} // namespace

TEST_P(ICCardDialogsTest, AReaderThatTypesNumbersLooksThemUpOnEnter)
{
    // This choice makes the dialog expect numbers from the keyboard, so no RF reader is set up in
    // this test.
    TqmAppEnv::getAppEnv()->ICReaderType = QStringLiteral("C");
    QStringList statuses;
    QStringList okEnabled;
    QString caption;
    WhenShown<TfmICCardCashSaveRead>([&](TfmICCardCashSaveRead* w) {
        caption = w->windowTitle();
        // The caller passes no card, so there is nothing to offer for taking directly.
        EXPECT_TRUE(w->pnlDirect->isHidden());
        // The button is not noted for this unknown number, so okEnabled ends up one entry shorter
        // than statuses.
        swipe("9999");
        statuses << w->lblStatus->text();
        // A discount card holds no money.
        swipe("0002.01");
        statuses << w->lblStatus->text();
        okEnabled << (w->btnOk->isEnabled() ? "Y" : "N");
        swipe("0001.00$F01");
        statuses << w->lblStatus->text();
        okEnabled << (w->btnOk->isEnabled() ? "Y" : "N");
        // A good read after three refused ones has to open the button again; no refusal may stick.
        swipe("0001.01");
        statuses << w->lblStatus->text();
        okEnabled << (w->btnOk->isEnabled() ? "Y" : "N");
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
    });
    QString card;
    // The dialog hands back the card's ID, C1, not the number 0001.01 that was typed.
    ASSERT_TRUE(TfmICCardCashSaveRead::LoadForm(card));
    EXPECT_EQ(card, QStringLiteral("C1"));
    EXPECT_EQ(caption, QStringLiteral("读取磁卡(ID卡)"));
    EXPECT_EQ(statuses,
              (QStringList{QStringLiteral("此卡卡号不存在:9999"),
                           QStringLiteral("已读取卡为\"折扣卡\",不能充值"),
                           QStringLiteral("此卡已作废"), QStringLiteral("已读取充值卡号")}));
    EXPECT_EQ(okEnabled, (QStringList{"N", "N", "Y"}));

    // The checkout takes the discount card.
    QString kind;
    QString status;
    WhenShown<TfmICCardRead>([&](TfmICCardRead* w) {
        swipe("0002.01");
        kind = w->lblKind->text();
        status = w->lblStatus->text();
        EXPECT_EQ(w->lblMember->text(), QStringLiteral("0002-李四"));
        EXPECT_TRUE(SaveScreenshot(*w, QStringLiteral("ICCardRead.png")));
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
    });
    card.clear();
    // The very card the top-up turned down is accepted here, since a discount card is of use at
    // the checkout.
    ASSERT_TRUE(TfmICCardRead::LoadForm(card));
    EXPECT_EQ(card, QStringLiteral("C2"));
    EXPECT_EQ(kind, QStringLiteral("折扣卡"));
    EXPECT_EQ(status, QStringLiteral("已读取卡为\"折扣卡\""));

    // Escape leaves without a card.
    WhenShown<TfmICCardRead>([&](TfmICCardRead* w) { QTest::keyClick(w, Qt::Key_Escape); });
    // The value is a marker: leaving the dialog must return false and keep the caller's variable
    // as it was.
    card = QStringLiteral("unchanged");
    EXPECT_FALSE(TfmICCardRead::LoadForm(card));
    EXPECT_EQ(card, QStringLiteral("unchanged"));
}

TEST_P(ICCardDialogsTest, TheTopUpReadOffersTheMembersCardUnlessTheCardItselfIsRequired)
{
    // No card on the reader: the read waits and polls.
    UseReader(dir.filePath("none.mfd"));
    QString readStatus;
    bool polling = false;
    WhenShown<TfmICCardCashSaveRead>([&](TfmICCardCashSaveRead* w) {
        EXPECT_TRUE(w->pnlDirect->isVisible());
        EXPECT_EQ(w->lblDirectMember->text(), QStringLiteral("0001-张三"));
        EXPECT_EQ(w->lblDirectCode->text(), QStringLiteral("0001.01"));
        EXPECT_FALSE(w->btnOk->isEnabled());
        readStatus = w->lblReadStatus->text();
        // The timer shows that the window goes on looking for a card after the first failed read.
        polling = w->tmRead->isActive();
        // The card offered can be taken although the OK button is disabled for want of a card on
        // the reader.
        QTest::mouseClick(w->btnDirect, Qt::LeftButton);
    });
    // Here the variable is input as well: it names the card the panel offers.
    QString card = QStringLiteral("C1");
    ASSERT_TRUE(TfmICCardCashSaveRead::LoadForm(card));
    EXPECT_EQ(card, QStringLiteral("C1"));
    EXPECT_EQ(readStatus, QStringLiteral("读取状态,") + GetRfErrorText(1));
    EXPECT_TRUE(polling);

    // With this setting the card itself has to be on the reader, so the direct offer must
    // disappear.
    cardSetting("IS_HARDWARE", "Y");
    // Starting at true makes the check below fail if the driver never ran.
    bool offered = true;
    WhenShown<TfmICCardCashSaveRead>([&](TfmICCardCashSaveRead* w) {
        offered = w->pnlDirect->isVisible();
        // The card arrives on the reader: the next poll reads it.
        UseReader(image);
        IssueCardImage("0001.01", 0);
        // The read comes from the polling timer, so the test waits for its effect, at most five
        // seconds.
        QM_TRY_VERIFY_WITH_TIMEOUT(w->btnOk->isEnabled(), 5000);
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
    });
    card = QStringLiteral("C1");
    ASSERT_TRUE(TfmICCardCashSaveRead::LoadForm(card));
    EXPECT_FALSE(offered);
    EXPECT_EQ(card, QStringLiteral("C1"));
}

// A station that could not decrypt the card key reads no card: the
// checkout's and the top-up's reads say why, whether a reader answers or
// not, instead of a failed key or a missing reader, and offer nothing to
// take.
TEST_P(ICCardDialogsTest, AStationWithoutAUsableCardKeySaysWhyItReadsNoCard)
{
    // The card is issued while the station still has its key. The key is taken away afterwards, so
    // what fails is the reading and not the making of the card.
    IssueCardImage("0001.01", 30);
    cardSetting("IS_HARDWARE", "Y");
    SetIssueCardPass(QString(), CardKeyUnreadableText());
    // The argument is a null pointer that carries only the dialog's type and is never followed.
    // One body can serve both dialogs because the members used here have the same names.
    const auto read = [](auto* opened) {
        using Dialog = std::remove_pointer_t<decltype(opened)>;
        QString readStatus;
        bool okEnabled = true;
        WhenShown<Dialog>([&](Dialog* w) {
            // The status may be filled in after the window has appeared, so its first text is
            // awaited before it is copied.
            QM_TRY_VERIFY_WITH_TIMEOUT(!w->lblReadStatus->text().isEmpty(), 5000);
            readStatus = w->lblReadStatus->text();
            okEnabled = w->btnOk->isEnabled();
            QTest::keyClick(w, Qt::Key_Escape);
        });
        QString card = QStringLiteral("C1");
        // LoadForm has to fail although a valid card ID was passed in.
        EXPECT_FALSE(Dialog::LoadForm(card));
        EXPECT_EQ(readStatus, QStringLiteral("读取状态,") + CardKeyUnreadableText());
        EXPECT_FALSE(okEnabled);
    };
    for (const bool readerThere : {true, false}) {
        // The trace names the round in a failure message; the checks are the same in both.
        SCOPED_TRACE(readerThere ? "reader answers" : "no reader");
        // An empty path stands for no reader. The text must be the same in both rounds, so the key
        // problem has to take precedence over the missing reader.
        UseReader(readerThere ? image : QString());
        read(static_cast<TfmICCardRead*>(nullptr));
        read(static_cast<TfmICCardCashSaveRead*>(nullptr));
    }
}

TEST_P(ICCardDialogsTest, APasswordCheckTakesTheRightEntryAndEndsAfterFiveWrongOnes)
{
    // A discount card never asks; a card without password passes unless the
    // settings ask for passwords.
    EXPECT_TRUE(TfmICCardCheckPassword::CheckICCardPass("C2"));
    EXPECT_TRUE(TfmICCardCheckPassword::CheckICCardPass("C1"));

    cardSetting("IS_PASSWORD", "Y");
    QString member;
    WhenShown<TfmICCardCheckPassword>([&](TfmICCardCheckPassword* w) {
        member = w->lblMember->text() + "|" + w->lblCode->text();
        QTest::keyClicks(w->edtPassword, "123456");
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        // Only the empty entry opens a card without password.
        QTest::keyClick(w->edtPassword, Qt::Key_Return);
    });
    EXPECT_TRUE(TfmICCardCheckPassword::CheckICCardPass("C1"));
    EXPECT_EQ(member, QStringLiteral("会员：0001-张三|卡号：0001.01"));
    EXPECT_EQ(messages, QStringList{TfmICCardCheckPassword::WrongPasswordText()});

    // Five wrong entries end the check, and the top-up saves nothing.
    messages.clear();
    exec("UPDATE ICCard SET ICCardType = 'V' WHERE ICCardID = 'C1'");
    // The password is set through the service, so it is stored in the form the check expects.
    TICCardService::ChangePassword("C1", "135790");
    WhenShown<TfmICCardSave>([&](TfmICCardSave* w) {
        QTest::keyClicks(w->edtCash, "100");
        WhenShown<TfmICCardCheckPassword>([&](TfmICCardCheckPassword* check) {
            // The entries run from 000000 to 000004. They have the right length and none equals
            // 135790, so each is a plain wrong password.
            for (int i = 0; i < TfmICCardCheckPassword::MaxTries; ++i) {
                QTest::keyClicks(check->edtPassword, "00000" + QString::number(i));
                QTest::keyClick(check->edtPassword, Qt::Key_Return);
            }
        });
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        // The failed check ends only its own dialog. The top-up stays open with the amount still
        // in it and has to be cancelled.
        EXPECT_TRUE(w->isVisible());
        // The amount typed counts as a change, and clearing the mark lets the window close without
        // a question.
        w->DataChangeMonitor()->SetChanged(false);
        QTest::mouseClick(w->btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(TfmICCardSave::TopUpCard("C1"));
    // The last wrong entry gets its own message in place of the usual one: with five tries that is
    // four of the first text and one of the second.
    QStringList expected(TfmICCardCheckPassword::MaxTries - 1,
                         TfmICCardCheckPassword::WrongPasswordText());
    expected << TfmICCardCheckPassword::TooManyTriesText();
    EXPECT_EQ(messages, expected);
    // No bill row means that the password is asked for before anything is written.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ICCardBill"), 0);
}

TEST_P(ICCardDialogsTest, ACardPasswordIsChangedWithTheOldOneAndClearedOnlyByRight)
{
    TICCardService::ChangePassword("C1", "111111");
    WhenShown<TfmICCardPassword>([&](TfmICCardPassword* w) {
        EXPECT_EQ(w->lblCode->text(), QStringLiteral("卡号：0001.01"));
        QTest::keyClicks(w->edtOldPassword, "222222");
        // The new password is still empty too, but the only complaint is about the old one, so
        // that is checked first.
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        replaceText(w->edtOldPassword, "111111");
        // Five characters, one short of the length required.
        QTest::keyClicks(w->edtNewPassword, "abc12");
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        replaceText(w->edtNewPassword, "abc123");
        QTest::keyClicks(w->edtConfirm, "abc124");
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        // Two different entries empty the boxes, so both are typed afresh below without being
        // replaced.
        EXPECT_TRUE(w->edtNewPassword->text().isEmpty());
        QTest::keyClicks(w->edtNewPassword, "abc123");
        QTest::keyClicks(w->edtConfirm, "abc123");
        EXPECT_TRUE(SaveScreenshot(*w, QStringLiteral("ICCardPassword.png")));
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
    });
    EXPECT_TRUE(TfmICCardPassword::LoadForm("C1"));
    EXPECT_EQ(messages, (QStringList{QStringLiteral("旧密码不正确，不能更改密码!"),
                                     QStringLiteral("请设置\"6位\"充值卡密码 (可含字符或数字)!"),
                                     QStringLiteral("两次输入的密码不一致！")}));
    EXPECT_TRUE(TICCardService::CheckPassword("C1", "abc123"));
    // The column must not hold the password as it was typed; comparing is left to CheckPassword.
    EXPECT_NE(value("SELECT Password FROM ICCard WHERE ICCardID = 'C1'"), "abc123");

    // A cashier without the member's card on the reader cannot clear it.
    messages.clear();
    exec("INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin)"
         " VALUES ('U2', 'cash', '收银员', 0)");
    logIn("U2");
    // With no right of his own and no reader, the cashier has neither of the two ways to clear a
    // password.
    UseReader(QString());
    WhenShown<TfmICCardPassword>([&](TfmICCardPassword* w) {
        QTest::mouseClick(w->btnClear, Qt::LeftButton);
        EXPECT_TRUE(w->isVisible());
        // The member's card on the reader stands for the member.
        UseReader(image);
        // The card issued has C1's number, 0001.01, the same card whose password is to be cleared.
        IssueCardImage("0001.01", 0);
        QTest::mouseClick(w->btnClear, Qt::LeftButton);
    });
    // Clearing ends the dialog with false, so a caller cannot learn of it from the result. The
    // message and the row show that it was done.
    EXPECT_FALSE(TfmICCardPassword::LoadForm("C1"));
    EXPECT_EQ(
        messages,
        (QStringList{QStringLiteral("不能清空会员密码，你需要管理员权限，或者持该会员的IC卡刷卡！"),
                     QStringLiteral("你已成功的清空了密码！")}));
    // This reads a flag, not a number of rows: 0 means the card has no password.
    EXPECT_EQ(count("SELECT IsPassword FROM ICCard WHERE ICCardID = 'C1'"), 0);
    EXPECT_TRUE(TICCardService::CheckPassword("C1", ""));
}

TEST_P(ICCardDialogsTest, TheIssuePasswordIsSixCharactersAndAStoredOneIsNeverShown)
{
    // The marker shows whether LoadForm writes to the variable.
    QString result = QStringLiteral("kept");
    WhenShown<TfmIssuePassword>([&](TfmIssuePassword* w) {
        EXPECT_TRUE(w->chkShowPlain->isVisible());
        // The confirmation is empty, yet the complaint is about the length, so the length is
        // checked before the match.
        QTest::keyClicks(w->edtPassword, "12345");
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        QTest::keyClicks(w->edtPassword, "67");
        // Seven characters are refused like five: the length has to be exactly six.
        QTest::keyClicks(w->edtConfirm, "1234567");
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        replaceText(w->edtPassword, "Ab3$x9");
        QTest::keyClicks(w->edtConfirm, "Ab3$x8");
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        // After a mismatch both boxes start again from nothing, so neither half of a mistyped pair
        // is kept.
        EXPECT_TRUE(w->edtPassword->text().isEmpty());
        EXPECT_TRUE(w->edtConfirm->text().isEmpty());
        QTest::keyClicks(w->edtPassword, "Ab3$x9");
        QTest::keyClicks(w->edtConfirm, "Ab3$x9");
        ClickCheckBox(w->chkShowPlain);
        EXPECT_EQ(w->edtPassword->echoMode(), QLineEdit::Normal);
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
    });
    // The empty first argument says that no password is stored yet, which is why the plain text
    // switch is there from the start.
    TfmIssuePassword::LoadForm(QString(), result);
    EXPECT_EQ(result, QStringLiteral("Ab3$x9"));
    const QString six = QStringLiteral("请设置 \"6位\"制卡密码(可含字符或数字)!");
    EXPECT_EQ(messages, (QStringList{six, six, QStringLiteral("两次输入的密码不一致！")}));

    // A stored key can only be replaced: the switch comes once it is gone.
    bool hiddenAtFirst = false;
    bool shownWhenEmptied = false;
    QString note;
    WhenShown<TfmIssuePassword>([&](TfmIssuePassword* w) {
        hiddenAtFirst = w->chkShowPlain->isHidden();
        note = w->lblNote->text();
        EXPECT_EQ(w->edtPassword->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(SaveScreenshot(*w, QStringLiteral("IssuePassword.png")));
        w->edtPassword->setFocus();
        QTest::keyClick(w->edtPassword, Qt::Key_End);
        // The stored password has six characters, so six backspaces from the end empty the box.
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(w->edtPassword, Qt::Key_Backspace);
        // The switch appears only when the box is empty, so it can reveal what is typed next but
        // not what was stored.
        shownWhenEmptied = w->chkShowPlain->isVisible();
        QTest::mouseClick(w->btnCancel, Qt::LeftButton);
    });
    result = QStringLiteral("kept");
    TfmIssuePassword::LoadForm(QStringLiteral("K3y!9z"), result);
    // Cancelling empties the variable, unlike the card reads, which leave it alone. An empty
    // result therefore has to be taken as no new password.
    EXPECT_TRUE(result.isEmpty());
    EXPECT_TRUE(hiddenAtFirst);
    EXPECT_TRUE(shownWhenEmptied);
    EXPECT_EQ(note, QStringLiteral("提醒:你已经设置了制卡密码，重设置将导致以前\n"
                                   "制作的卡全部作废！"));
}

QM_INSTANTIATE_BOOK_TESTS(ICCardDialogsTest);
