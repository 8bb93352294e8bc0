// The login window on a real book, driven with keys, clicks and the touch
// keyboard.
#include "Login.h"
#include "ShellBook.h"
#include "TypeText.h"
#include "qmDB.h"
#include "qmGraphicBtn.h"
#include "qmLookupComboBox.h"
#include "qmTouchKeyboard.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// Each test builds its state in a set order: operators and settings go into the book and the ini
// first, then the window opens on them, then keys and clicks drive it. Results are read from three
// places: the window itself, the messages the fixture collects, and the operator that
// TUserLoginService holds as logged in.
class LoginTest : public ShellBookFixture {
protected:
    // A shown login window, its focus in the user box as a user finds it.
    std::unique_ptr<TfmLogin> openLogin()
    {
        // The caller owns the window, and it is destroyed when the test's pointer leaves scope.
        // Tests that open several windows rely on this to start each one afresh.
        auto login = std::make_unique<TfmLogin>(*env);
        login->show();
        // Qt reports a focus widget only for an active window, so the focus checks in the tests
        // need this wait. It is EXPECT because GoogleTest's ASSERT returns without a value and
        // would not compile in a function that returns the window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(login.get()));
        return login;
    }

    // A press and release of a key of the touch keyboard, as a finger does it.
    static void pressKey(TqmTouchKeyboard2* keyboard, const QString& keyID)
    {
        TCustomKeyboardButton* button = keyboard->FindButton(keyID);
        // This leaves pressKey alone, before the null button is used; the calling test goes on and
        // shows the failure beside its later ones.
        ASSERT_NE(button, nullptr) << keyID.toStdString();
        // The keys are areas of one keyboard widget, so the click goes to the keyboard at the
        // middle of the key's rectangle.
        QTest::mouseClick(keyboard, Qt::LeftButton, {}, button->BoundsRect().center());
        QCoreApplication::processEvents();
    }

    static QString okCaption(TfmLogin& login)
    {
        return login.Keyboard->CaptionOverrides().GetCaption("ok");
    }
};

// The window shows the version the book stands at, whatever this program's.
TEST_P(LoginTest, TheVersionShownIsTheBooks)
{
    addUser("cashier", "4321");
    // Written straight into the table before the window opens, so the label has to show the stored
    // text, followed by a space and 版.
    TqmSession::GetSession()->Execute("UPDATE Version SET Version = 'V5.0.2015.06.10'");
    auto login = openLogin();
    EXPECT_EQ(login->cxLabelVersion->text(), QStringLiteral("V5.0.2015.06.10 版"));
}

TEST_P(LoginTest, WrongPasswordIsRefusedAndTheRightOneLogsIn)
{
    const QString id = addUser("cashier", "4321");
    // The stored id decides which operator the box opens on, so the cashier is marked without
    // anything being typed.
    writeIni("LastLoginID=" + id.toUtf8() + "\r\n");
    auto login = openLogin();
    EXPECT_EQ(login->windowTitle(), QStringLiteral("欢迎登录"));
    EXPECT_EQ(login->cxLabelVersion->text(), TqmDB::GetCurrentBook()->Version + " 版");
    EXPECT_EQ(login->cxBookName->text(), TqmDB::GetCurrentBook()->BookName);
    EXPECT_EQ(login->cxLookupUser->EditValue().toString(), id);
    EXPECT_EQ(login->SelectedLoginName(), "cashier");

    login->cxTextPwd->setFocus();
    QTest::keyClicks(login->cxTextPwd, "1234");
    QTest::mouseClick(login->tranBtnOk, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{QStringLiteral("密码不正确，请重新输入!")});
    EXPECT_TRUE(login->isVisible());
    // Rejected is also the result of a dialog that has not finished, so it is the visible window
    // above that shows the refusal did not close it.
    EXPECT_EQ(login->result(), QDialog::Rejected);
    EXPECT_EQ(QApplication::focusWidget(), login->cxTextPwd);
    // The refused text must stay selected as a whole: the next keys are typed without clearing the
    // box, and would otherwise give "12344321".
    EXPECT_EQ(login->cxTextPwd->selectedText(), "1234");
    EXPECT_TRUE(TUserLoginService::GetCurrentUserLoginID().isEmpty());

    // Typing replaces the selected wrong password; Enter logs in.
    QTest::keyClicks(login->cxTextPwd, "4321");
    QTest::keyClick(login->cxTextPwd, Qt::Key_Return);
    // The list is not cleared after the refusal, so a size still at 1 means the second attempt
    // raised no message.
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(login->result(), QDialog::Accepted);
    EXPECT_FALSE(login->isVisible());
    EXPECT_EQ(TUserLoginService::GetCurrentUserLoginID(), id);
    EXPECT_EQ(storedLastLoginID(), id);
}

// The name typed by keys is the operator who logs in, with his own password
// only; a name no operator has, or a part of one, logs nobody in, never the
// operator the list had marked (the administrator, whose password is empty,
// last logged in). Tab or Enter after the name, the list open or not, takes
// the keys to the password box: the password never lands in the name.
TEST_P(LoginTest, TheNameTypedLogsInThatOperatorOrNobody)
{
    const QString xiaoli = addUser("xiaoli", "11");
    const QString li = addUser("li", "22");
    writeIni("LastLoginID=10000\r\n");
    const QString refusedPassword = QStringLiteral("密码不正确，请重新输入!");
    // One attempt: loggedIn holds the id expected after a login, and refusal the message expected
    // when that id is empty.
    struct Case {
        QString typed;
        QString password;
        QString loggedIn; // empty: refused
        QString refusal;
    };
    // Each refusal tells whether the name was found. "LI" with "11" gets the password message, so
    // the name matched li and xiaoli's password did not help. "xiao" with "11" has xiaoli's right
    // password but only part of the name, so it is unknown. The unknown names mostly come with an
    // empty password, which would let the administrator in if the login fell back to the marked
    // operator.
    const QList<Case> cases = {
        {"xiaoli", "", {}, refusedPassword},
        {"xiaoli", "22", {}, refusedPassword},
        {"xiaoli", "11", xiaoli, {}},
        {"li", "22", li, {}},
        {"LI", "11", {}, refusedPassword},
        {"admin", "", "10000", {}},
        {"xiaolix", "", {}, TfmLogin::UnknownLoginNameMessage("xiaolix")},
        {"nobody", "", {}, TfmLogin::UnknownLoginNameMessage("nobody")},
        {"dmin", "", {}, TfmLogin::UnknownLoginNameMessage("dmin")},
        {"xiao", "11", {}, TfmLogin::UnknownLoginNameMessage("xiao")},
        {"ADMIN", "", "10000", {}},
    };
    // Eleven cases, two confirming keys and the list open or shut make 44 attempts, each in a new
    // window.
    for (const Qt::Key confirm : {Qt::Key_Tab, Qt::Key_Return})
        for (const bool listOpened : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE((c.typed + (listOpened ? ", list opened" : "") +
                              (confirm == Qt::Key_Tab ? ", Tab" : ", Enter"))
                                 .toStdString());
                messages.clear();
                // The logged-in operator outlives the window, so one left from an earlier case
                // would break the check that a refusal logs nobody in.
                TUserLoginService::SetCurrentUserLogin({});
                auto login = openLogin();
                QLineEdit* name = login->cxLookupUser->LineEdit();
                // Every attempt must start with the administrator marked, or a wrong fallback to
                // the marked operator would go unnoticed.
                ASSERT_EQ(login->cxLookupUser->EditValue().toString(), "10000");
                QTest::mouseClick(name, Qt::LeftButton);
                // Selects the name already in the box, so the typed one replaces it instead of
                // being added to it.
                PressKey(Qt::Key_A, Qt::ControlModifier);
                if (listOpened) {
                    PressKey(Qt::Key_Down);
                    ASSERT_TRUE(login->cxLookupUser->IsPopupVisible());
                }
                PressKeys(c.typed);
                PressKey(confirm);
                ASSERT_FALSE(login->cxLookupUser->IsPopupVisible());
                EXPECT_EQ(QApplication::focusWidget(), login->cxTextPwd);
                // The text is taken after the confirming key and compared with itself later, not
                // with c.typed, so the check holds whichever spelling the box settles on for a
                // name such as "LI".
                const QString shownName = login->cxLookupUser->Text();
                // No widget is named here, unlike with QTest::keyClicks on the password box, so
                // the two checks below show where the password really went.
                PressKeys(c.password);
                EXPECT_EQ(login->cxLookupUser->Text(), shownName);
                EXPECT_EQ(login->cxTextPwd->text(), c.password);
                PressKey(Qt::Key_Return);
                if (c.loggedIn.isEmpty()) {
                    EXPECT_EQ(messages, QStringList{c.refusal});
                    EXPECT_TRUE(login->isVisible());
                    EXPECT_NE(login->result(), QDialog::Accepted);
                    EXPECT_TRUE(TUserLoginService::GetCurrentUserLoginID().isEmpty());
                    // A refused attempt must leave the stored last login as it was.
                    EXPECT_EQ(storedLastLoginID(), "10000");
                } else {
                    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
                    EXPECT_EQ(login->result(), QDialog::Accepted);
                    EXPECT_EQ(TUserLoginService::GetCurrentUserLoginID(), c.loggedIn);
                    // A login stores its own id. Without this reset the case after "xiaoli" would
                    // open on xiaoli and stop at the check that 10000 is marked.
                    writeIni("LastLoginID=10000\r\n");
                }
            }
        }
}

// Enter on the focused "登录" logs in, as a click does.
TEST_P(LoginTest, EnterOnTheFocusedLoginButtonLogsIn)
{
    const QString id = addUser("cashier", "4321");
    writeIni("LastLoginID=" + id.toUtf8() + "\r\n");
    auto login = openLogin();
    login->cxTextPwd->setFocus();
    QTest::keyClicks(login->cxTextPwd, "4321");
    // Focus leaves the password box so that Enter reaches the button; Enter in the password box is
    // a separate path, covered above.
    login->tranBtnOk->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), login->tranBtnOk);
    PressKey(Qt::Key_Return);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(login->result(), QDialog::Accepted);
    EXPECT_EQ(TUserLoginService::GetCurrentUserLoginID(), id);
}

TEST_P(LoginTest, WithoutALastLoginTheFirstUserIsChosenAndTheLoginIsStored)
{
    // The password is empty, so choosing the operator and clicking is enough to log in. No last
    // login is written beforehand, so the id read at the end can only come from this login.
    const QString id = addUser("waiter", "");
    auto login = openLogin();
    login->cxLookupUser->SetEditValue(id);
    QTest::mouseClick(login->tranBtnOk, Qt::LeftButton);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(login->result(), QDialog::Accepted);
    EXPECT_EQ(storedLastLoginID(), id);
}

TEST_P(LoginTest, TouchKeyboardOkMovesOnFromTheUserBoxAndLogsInFromThePassword)
{
    const QString id = addUser("cashier", "77");
    // The second setting has the keyboard panel open with the window; the button that brings the
    // keyboard back is then hidden.
    writeIni("LastLoginID=" + id.toUtf8() + "\r\nIsOpenTouchKeyboard=1\r\n");
    auto login = openLogin();
    ASSERT_TRUE(login->PanelKeyboard->isVisible());
    EXPECT_FALSE(login->PanelKeyButton->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), login->cxLookupUser->LineEdit());
    // The key's caption follows the focus: 回车 while it moves on from the user box, 登录 once it
    // would log in from the password box.
    EXPECT_EQ(okCaption(*login), QStringLiteral("回车"));

    pressKey(login->Keyboard, "ok");
    EXPECT_EQ(QApplication::focusWidget(), login->cxTextPwd);
    EXPECT_EQ(okCaption(*login), QStringLiteral("登录"));
    // The override and the caption held by the key itself are checked separately, since one could
    // change without the other.
    EXPECT_EQ(login->Keyboard->FindButton("ok")->Caption, QStringLiteral("登录"));
    EXPECT_TRUE(login->isVisible());

    // The digits typed on the keyboard's own keys.
    for (int i = 0; i < login->Keyboard->ButtonCount(); ++i) {
        TCustomKeyboardButton* b = login->Keyboard->Button(i);
        // The digit key is found by its caption. Two clicks give "77", and the break keeps a
        // second key with the same caption from adding more.
        if (b->Caption == "7") {
            QTest::mouseClick(login->Keyboard, Qt::LeftButton, {}, b->BoundsRect().center());
            QTest::mouseClick(login->Keyboard, Qt::LeftButton, {}, b->BoundsRect().center());
            break;
        }
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(login->cxTextPwd->text(), "77");
    pressKey(login->Keyboard, "ok");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(login->result(), QDialog::Accepted);
    EXPECT_EQ(TUserLoginService::GetCurrentUserLoginID(), id);
}

TEST_P(LoginTest, KeyboardKeyHidesTheKeyboardAndTheButtonBringsItBack)
{
    auto login = openLogin();
    pressKey(login->Keyboard, "_KEYBOARD");
    EXPECT_FALSE(login->PanelKeyboard->isVisible());
    EXPECT_TRUE(login->PanelKeyButton->isVisible());
    // A second environment on the same ini shows that the choice was written out, not just kept by
    // the window's own environment. Reading again further down picks up the opposite value.
    TqmAppEnv fresh(ini);
    fresh.ReadAppSettingConfig();
    EXPECT_FALSE(fresh.AppSettingInfo.IsOpenTouchKeyboard());

    QTest::mouseClick(login->GraphicBtnKeyboard, Qt::LeftButton);
    EXPECT_TRUE(login->PanelKeyboard->isVisible());
    fresh.ReadAppSettingConfig();
    EXPECT_TRUE(fresh.AppSettingInfo.IsOpenTouchKeyboard());
}

TEST_P(LoginTest, KeyboardPanelFollowsTheWindowWidth)
{
    auto login = openLogin();
    login->resize(1600, 900);
    // The width is not one fixed share of the window: 1600 gives 960, which is 60 percent, while
    // 800 gives 600 and not 480.
    EXPECT_EQ(login->PanelKeyboard->width(), 960);
    // QRect's bottom() and right() name the last pixel inside, hence the + 1 for the edge. In a
    // window 900 high the panel ends at 870.
    EXPECT_EQ(login->PanelKeyboard->geometry().bottom() + 1, 900 - 30);
    EXPECT_EQ(login->PanelKeyboard->x(), (1600 - 960) / 2);
    EXPECT_EQ(login->tranBtnClose->geometry().right() + 1, 1600);
    login->resize(800, 600);
    EXPECT_EQ(login->PanelKeyboard->width(), 600);
}

// On a 1024x768 screen the keys keep their least size: the whole keyboard,
// its bottom row included, lies in its panel, under the login's boxes.
TEST_P(LoginTest, TheWholeKeyboardShowsOnASmallScreen)
{
    auto login = openLogin();
    // One window is resized down and then up again, so the layout must also recover from the
    // smaller size.
    for (const QSize screen : {QSize(1024, 768), QSize(800, 600), QSize(1366, 768)}) {
        login->resize(screen);
        const QRect panel = login->PanelKeyboard->geometry();
        EXPECT_TRUE(login->rect().contains(panel)) << screen.width();
        // The keyboard's geometry is relative to its panel, so it is compared with a rectangle of
        // the panel's size placed at the origin.
        EXPECT_TRUE(QRect(QPoint(0, 0), panel.size()).contains(login->Keyboard->geometry()))
            << screen.width() << ": keys " << login->Keyboard->height() << " high in a panel "
            << panel.height() << " high";
        EXPECT_LE(login->PanelLogin->geometry().bottom(), panel.top()) << screen.width();
    }
}

TEST_P(LoginTest, EscapeCancels)
{
    auto login = openLogin();
    // The key is sent to the edit inside the user box, so it has to get past the box to close the
    // window.
    QTest::keyClick(login->cxLookupUser->LineEdit(), Qt::Key_Escape);
    EXPECT_EQ(login->result(), QDialog::Rejected);
    EXPECT_FALSE(login->isVisible());
}

TEST_P(LoginTest, DefaultPasswordHintAsksWithoutLoggingAnyoneIn)
{
    // The book's administrator, "admin" as a new book names him, still
    // without a password; the login tells names apart regardless of letter
    // case, and so does the hint.
    writeIni("LastLoginID=10000\r\n");
    for (const char* spelt : {"admin", "Admin"}) {
        SCOPED_TRACE(spelt);
        // The same operator, 10000, is renamed on each pass, so only the spelling of the name
        // differs.
        exec(QString("UPDATE UserLogin SET LoginName = '%1' WHERE UserLoginID = '10000'")
                 .arg(spelt));
        ASSERT_TRUE(TUserLoginService::ChangePassword(spelt, ""));
        {
            auto login = openLogin();
            EXPECT_EQ(login->SelectedLoginName(), spelt);
            EXPECT_TRUE(login->cxLabelPwdTip->isVisible());
            // Finding out whether the password is empty must not leave the administrator logged
            // in.
            EXPECT_TRUE(TUserLoginService::GetCurrentUserLoginID().isEmpty());
        }
        // Once the administrator has a password the hint goes.
        ASSERT_TRUE(TUserLoginService::ChangePassword(spelt, "secret"));
        auto login = openLogin();
        EXPECT_FALSE(login->cxLabelPwdTip->isVisible());
        EXPECT_TRUE(TUserLoginService::GetCurrentUserLoginID().isEmpty());
    }
    // Another operator without a password gets no hint.
    const QString cashier = addUser("cashier", "");
    auto login = openLogin();
    login->cxLookupUser->SetEditValue(cashier);
    EXPECT_FALSE(login->cxLabelPwdTip->isVisible());
}

// The administrator's name typed and "登录" tapped: the hint that comes
// with the name moves nothing, and the tap, its press and release where
// the button stood, logs in, the names the box offers still open.
TEST_P(LoginTest, TheLoginButtonStaysUnderTheFingerWhenTheHintComes)
{
    const QString cashier = addUser("cashier", "1");
    // Opening on the cashier keeps the hint hidden at first, so it appears only while the name is
    // being typed.
    writeIni("LastLoginID=" + cashier.toUtf8() + "\r\n");
    ASSERT_TRUE(TUserLoginService::ChangePassword("admin", ""));
    auto login = openLogin();
    ASSERT_FALSE(login->cxLabelPwdTip->isVisible());
    QPushButton* button = login->tranBtnOk;
    // Kept in screen coordinates, because the finger stays at a place on the screen even if the
    // layout moves the button.
    const QRect stood(button->mapToGlobal(QPoint(0, 0)), button->size());
    const auto top = [button] { return button->mapToGlobal(QPoint(0, 0)).y(); };
    QLineEdit* name = login->cxLookupUser->LineEdit();
    QTest::mouseClick(name, Qt::LeftButton);
    PressKey(Qt::Key_A, Qt::ControlModifier);
    PressKeys("admin");
    // Layout changes wait as posted events. Delivering them now makes any shift of the button show
    // in the next checks.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(login->cxLabelPwdTip->isVisible());
    EXPECT_EQ(top(), stood.top());
    const QPoint finger = stood.center();
    // The screen point is mapped back into the button. Had the button moved away, the point would
    // fall outside it and the press and release would make no click.
    QTest::mousePress(button, Qt::LeftButton, {}, button->mapFromGlobal(finger));
    // Anything the press sets off, such as a change of layout, takes effect before the release, as
    // it would under a real finger.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(top(), stood.top());
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->mapFromGlobal(finger));
    EXPECT_EQ(login->result(), QDialog::Accepted) << messages.join('|').toStdString();
    EXPECT_EQ(TUserLoginService::GetCurrentUserLoginID(), "10000");
}

TEST_P(LoginTest, HintCheckLeavesTheLoggedInUserAlone)
{
    const QString id = addUser("cashier", "1");
    exec("UPDATE UserLogin SET LoginName = 'Admin' WHERE UserLoginID = '10000'");
    // Somebody is logged in before the window opens, so a hint check that logged in as the
    // administrator, or logged out afterwards, would change the id read at the end.
    TUserLoginService::SetCurrentUserLogin(id);
    auto login = openLogin();
    login->cxLookupUser->SetEditValue("10000");
    EXPECT_TRUE(login->cxLabelPwdTip->isVisible());
    EXPECT_EQ(TUserLoginService::GetCurrentUserLoginID(), id);
}

TEST_P(LoginTest, ABookWithoutUsersLeavesTheBoxEmptyAndRefusesTheLogin)
{
    // Voiding every operator leaves nothing to list. The refusal is then the wrong password
    // message, not the one for an unknown name.
    exec("UPDATE UserLogin SET IsVoid = 1");
    auto login = openLogin();
    EXPECT_TRUE(login->cxLookupUser->EditValue().isNull());
    EXPECT_TRUE(login->cxLookupUser->Text().isEmpty());
    QTest::mouseClick(login->tranBtnOk, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{QStringLiteral("密码不正确，请重新输入!")});
    EXPECT_TRUE(login->isVisible());
}

TEST_P(LoginTest, ALastLoginNoLongerInTheListLeavesTheBoxEmpty)
{
    addUser("cashier", "1");
    // No operator has this id. The box must stay empty and not fall back to the cashier, who is in
    // the list.
    writeIni("LastLoginID=99999\r\n");
    auto login = openLogin();
    EXPECT_TRUE(login->cxLookupUser->EditValue().isNull());
    EXPECT_TRUE(login->SelectedLoginName().isEmpty());
}

TEST_P(LoginTest, AnotherBookChosenReloadsTheUsers)
{
    auto login = openLogin();
    // Added after the window has filled its list, so the name can be found only if the list is
    // read again.
    const QString id = addUser("night", "");
    int asked = 0;
    // Stands in for the book dialog: true means a book was opened. The same book stays open here,
    // and the new operator alone shows the reload.
    login->SelectAndOpenDbBook = [&asked] {
        ++asked;
        return true;
    };
    QTest::mouseClick(login->cxLabel1, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    login->cxLookupUser->SetEditValue(id);
    EXPECT_EQ(login->SelectedLoginName(), "night");
    // A choice that was cancelled changes nothing.
    login->SelectAndOpenDbBook = [] { return false; };
    // The book's name is a second place to click for the same choice. A false answer must keep the
    // operator already selected.
    QTest::mouseClick(login->cxBookName, Qt::LeftButton);
    EXPECT_EQ(login->SelectedLoginName(), "night");
}

TEST_P(LoginTest, ABookThatCannotBeReadIsReportedAndTheWindowStaysUsable)
{
    addUser("cashier", "1");
    // With the table renamed, reading the operators fails while the window opens.
    TqmSession::GetSession()->Execute("ALTER TABLE UserLogin RENAME TO UserLoginGone");
    auto login = openLogin();
    // An ASSERT, because first() below must not be called on an empty list.
    ASSERT_EQ(messages.size(), 1);
    // Only the fixed start is compared, since the error text after it depends on the database.
    EXPECT_TRUE(
        messages.first().startsWith(QStringLiteral("打开帐套失败，请与管理员联系!\r错误消息：")))
        << messages.first().toStdString();
    EXPECT_TRUE(login->cxLookupUser->EditValue().isNull());
    // The book comes back (as another book chosen would): the list fills.
    TqmSession::GetSession()->Execute("ALTER TABLE UserLoginGone RENAME TO UserLogin");
    login->SelectAndOpenDbBook = [] { return true; };
    QTest::mouseClick(login->Image3, Qt::LeftButton);
    // Still the one message from the opening, so the reload reported nothing.
    EXPECT_EQ(messages.size(), 1);
    // Nothing is selected by hand here: the reload itself has to mark an operator.
    EXPECT_FALSE(login->SelectedLoginName().isEmpty());
}

// GoogleTest runs TEST_P bodies only for the parameters they are instantiated with, so the tests
// above depend on this line.
QM_INSTANTIATE_BOOK_TESTS(LoginTest);
