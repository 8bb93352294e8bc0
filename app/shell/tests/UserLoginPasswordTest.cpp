// The operator's own password change on a real book.
#include "UserLoginPassword.h"
#include "ShellBook.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// Drives the operator's password window against a real book and then checks which password the
// book still takes. Tests that need a user call openForCashier, type into the three boxes through
// fill and click the save button. They then look at the messages shown, the window's state and
// focus, and what accepts says of the old and the new password. The book tests are parameterised,
// and one of them makes the book refuse updates by engine-specific SQL. The last test needs no
// book and checks only what the boxes let through.
class UserLoginPasswordTest : public ShellBookFixture {
protected:
    // The window for a logged-in "cashier" whose password is "old1".
    std::unique_ptr<TfmUserLoginPassword> openForCashier()
    {
        // The login has to come first: the pointer from GetCurrentUserLogin is dereferenced two
        // lines on.
        const QString id = addUser("cashier", "old1");
        TUserLoginService::SetCurrentUserLogin(id);
        auto form = std::make_unique<TfmUserLoginPassword>();
        form->SetUserLogin(*TUserLoginService::GetCurrentUserLogin());
        form->show();
        // Key focus exists only in an active window, and the tests compare
        // QApplication::focusWidget().
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return form;
    }

    // Sends real key presses, because setText would bypass a validator. Selecting everything first
    // makes the new text replace whatever the box held.
    static void type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    static void fill(TfmUserLoginPassword& form, const QString& old, const QString& first,
                     const QString& second)
    {
        type(form.cxMaskPassOld, old);
        type(form.cxMaskPass1, first);
        type(form.cxMaskPass2, second);
    }

    // Asks the login service itself, so the answer comes from the stored password and not from the
    // window. A null result means refused.
    static bool accepts(const QString& login, const QString& password)
    {
        return TUserLoginService::AuthUserLogin(login, password, false) != nullptr;
    }
};

TEST_P(UserLoginPasswordTest, ChangesThePasswordOfTheLoggedInOperator)
{
    auto form = openForCashier();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("操作员修改密码"));
    EXPECT_EQ(form->dxLayoutUserName->text(), QStringLiteral("员工cashier-cashier"));
    fill(*form, "old1", "New2", "New2");
    QTest::mouseClick(form->cxBtnSave, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{QStringLiteral("成功修改当前操作员密码！")});
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // Both checks are needed: the new password must work and the old one must have stopped
    // working.
    EXPECT_TRUE(accepts("cashier", "New2"));
    EXPECT_FALSE(accepts("cashier", "old1"));
}

TEST_P(UserLoginPasswordTest, TheSamePasswordAgainIsAccepted)
{
    auto form = openForCashier();
    fill(*form, "old1", "old1", "old1");
    QTest::mouseClick(form->cxBtnSave, Qt::LeftButton);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(accepts("cashier", "old1"));
}

TEST_P(UserLoginPasswordTest, WrongOldPasswordChangesNothing)
{
    auto form = openForCashier();
    fill(*form, "old2", "New2", "New2");
    QTest::mouseClick(form->cxBtnSave, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{QStringLiteral("旧密码不正确，不能更改密码!")});
    EXPECT_TRUE(form->isVisible());
    // The wrong entry is focused and selected, so the next key typed replaces it.
    EXPECT_EQ(QApplication::focusWidget(), form->cxMaskPassOld);
    EXPECT_EQ(form->cxMaskPassOld->selectedText(), "old2");
    EXPECT_TRUE(accepts("cashier", "old1"));
}

TEST_P(UserLoginPasswordTest, DifferentConfirmationChangesNothing)
{
    auto form = openForCashier();
    // The two entries differ only in the case of one letter, so a comparison that ignored case
    // would fail here.
    fill(*form, "old1", "New2", "new2");
    QTest::mouseClick(form->cxBtnSave, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{QStringLiteral("两次输入的密码不一致！")});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), form->cxMaskPass2);
    EXPECT_EQ(form->cxMaskPass2->selectedText(), "new2");
    EXPECT_TRUE(accepts("cashier", "old1"));
}

TEST_P(UserLoginPasswordTest, AFailedChangeIsReportedAndTheWindowStays)
{
    auto form = openForCashier();
    // The book refuses every change of a user row.
    if (engine() == TestEngine::SQLite) {
        // Made after the window is open, so adding the user and logging in are not affected by the
        // trigger.
        exec("CREATE TRIGGER RefuseUserChange BEFORE UPDATE ON UserLogin"
             " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    } else {
        // PostgreSQL triggers call a function, so that is created before the trigger.
        exec("CREATE FUNCTION RefuseUserChange() RETURNS trigger AS"
             " $$ BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql");
        exec("CREATE TRIGGER RefuseUserChange BEFORE UPDATE ON UserLogin"
             " FOR EACH ROW EXECUTE FUNCTION RefuseUserChange()");
    }
    fill(*form, "old1", "New2", "New2");
    QTest::mouseClick(form->cxBtnSave, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1);
    // Only the start is fixed; the rest of the message is left open and printed if the check
    // fails.
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("修改密码失败，密码未更改!")))
        << messages.first().toStdString();
    // The error shown must not give away the password just typed.
    EXPECT_FALSE(messages.first().contains("New2"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_NE(form->result(), QDialog::Accepted);
    EXPECT_TRUE(accepts("cashier", "old1"));
}

TEST_P(UserLoginPasswordTest, LoadFormWithoutALoggedInUserOpensNothing)
{
    EXPECT_FALSE(TfmUserLoginPassword::LoadForm());
    EXPECT_TRUE(messages.isEmpty());
}

// A TEST_P body runs only once its suite is instantiated.
QM_INSTANTIATE_BOOK_TESTS(UserLoginPasswordTest);

// What the new-password boxes let a user type.
TEST(UserLoginPasswordBoxes, OnlySixteenLettersOrDigitsCanBeTyped)
{
    TfmUserLoginPassword form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    struct Case {
        const char* typed;
        const char* kept;
    };
    // The second case types 17 characters and loses the last; the third types 19 digits and keeps
    // 16. In the fourth each refused character is dropped while typing goes on, leaving "abcdef".
    const Case cases[] = {
        {"abcdefghABCDEFGH", "abcdefghABCDEFGH"},
        {"abcdefghABCDEFGH1", "abcdefghABCDEFGH"},
        {"0123456789012345678", "0123456789012345"},
        {"ab#c d-e_f", "abcdef"},
    };
    for (QLineEdit* box : {form.cxMaskPassOld, form.cxMaskPass1, form.cxMaskPass2}) {
        for (const Case& c : cases) {
            box->clear();
            box->setFocus();
            QTest::keyClicks(box, QString::fromUtf8(c.typed));
            EXPECT_EQ(box->text(), QString::fromLatin1(c.kept))
                << box->objectName().toStdString() << ": " << c.typed;
        }
        // Chinese text, as an input method hands it over.
        box->clear();
        // A key event with no key code but with text; sendEvent delivers it at once, so the box
        // can be checked on the next line.
        QKeyEvent chinese(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("密码"));
        QCoreApplication::sendEvent(box, &chinese);
        EXPECT_TRUE(box->text().isEmpty()) << box->objectName().toStdString();
    }
}
