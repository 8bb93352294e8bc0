// Issuing member cards through the issue window and the member's card list,
// on the emulated reader, on both engines: the card written with its code
// and the book's balance, the member's older card voided, a card the store
// cannot key refused with the book untouched, the password rules and hashes.
#include "ICCardIssue.h"
#include "CardBook.h"
#include "ClickCheckBox.h"
#include "ICCardIssueList.h"
#include "ICCardPassword.h"
#include "Member.h"
#include "Screenshots.h"
#include "WhenShown.h"
#include "qmDataChangeMonitor.h"
#include "qmICCardService.h"
#include "qmPasswordHash.h"
#include "qmSession.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Chooses a kind in the kind box with the keyboard, as a finger on its list
// would.
void chooseKind(QComboBox* box, const QString& type)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    while (box->currentData().toString() != type && box->currentIndex() < box->count() - 1)
        QTest::keyClick(box, Qt::Key_Down);
}

class ICCardIssueTest : public CardBookFixture {};

} // namespace

TEST_P(ICCardIssueTest, ASecondCardIsWrittenWithTheBookBalanceAndTheFirstIsVoided)
{
    addCard("C1", "0001.01", "M1");
    bookTopUp("B1", "C1", "M1", 88.5);

    QString status;
    QString proposed;
    QString kind;
    bool voidShown = true;
    WhenShown<TfmICCardIssue>([&](TfmICCardIssue* w) {
        status = w->lblDeviceStatus->text();
        proposed = w->edtCode->text();
        kind = w->cbCardType->currentData().toString();
        voidShown = w->chkVoid->isVisible();
        EXPECT_EQ(w->lblHeader->text(), QStringLiteral("发放充值卡,会员"));
        EXPECT_EQ(w->lblMember->text(), QStringLiteral("0001-张三"));
        EXPECT_TRUE(w->lblHardwareHint->isVisible());
        EXPECT_TRUE(SaveScreenshot(*w, QStringLiteral("ICCardIssue.png")));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    ASSERT_TRUE(TfmICCardIssue::IssueNewICCard("M1")) << messages.join('|').toStdString();
    EXPECT_EQ(status, QStringLiteral("读写器连接正常"));
    EXPECT_EQ(proposed, QStringLiteral("0001.02"));
    EXPECT_EQ(kind, QStringLiteral("H"));
    EXPECT_FALSE(voidShown);

    EXPECT_EQ(count("SELECT COUNT(*) FROM ICCard WHERE Code = '0001.02' AND MemberID = 'M1'"
                    " AND IsVoid = 0 AND ICCardType = 'H'"),
              1);
    EXPECT_EQ(value("SELECT Code FROM ICCard WHERE ICCardID = 'C1'"), "0001.01$F01");
    EXPECT_EQ(count("SELECT IsVoid FROM ICCard WHERE ICCardID = 'C1'"), 1);
    // Block 16 holds the code, block 18 the member's balance in the book.
    EXPECT_EQ(cardCode(), QStringLiteral("0001.02"));
    EXPECT_EQ(cardBalance(), TqmCurrency::FromDouble(88.5));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// A member's name of 300 characters, typed into the member window (which
// keeps what a name may hold), leaves the issue window its size: the name is
// cut where the window ends.
TEST_P(ICCardIssueTest, ALongMemberNameLeavesTheWindowItsSize)
{
    const auto issueWindowSize = [&] {
        QSize size;
        WhenShown<TfmICCardIssue>([&](TfmICCardIssue* w) {
            QCoreApplication::processEvents();
            size = w->size();
            w->DataChangeMonitor()->SetChanged(false);
            QTest::mouseClick(w->btnCancel, Qt::LeftButton);
        });
        TfmICCardIssue::IssueNewICCard("M1");
        return size;
    };
    const QSize before = issueWindowSize();
    ASSERT_TRUE(before.isValid());

    const QString name = QString(QStringLiteral("张")).repeated(150) + QString("W").repeated(150);
    WhenShown<TfmMember>([&](TfmMember* w) {
        replaceText(w->edtName, QString());
        typeText(w->edtName, name);
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        QTest::mouseClick(w->btnClose, Qt::LeftButton);
    });
    TqmEntityForm::LoadEntity<TfmMember>("M1");
    // As long as a name may be (the operator's name column).
    const int longest = TqmSession::GetSession()->TextColumnLength(QStringLiteral("UserLogin"),
                                                                   QStringLiteral("Name"));
    ASSERT_GT(longest, 0);
    ASSERT_EQ(value("SELECT Name FROM Member WHERE MemberID = 'M1'"), name.left(longest))
        << messages.join('|').toStdString();
    EXPECT_EQ(issueWindowSize(), before);

    // A name stored longer before names were held to that (the book keeps
    // it) leaves the window its size too.
    TqmSession::GetSession()->Execute(QStringLiteral("UPDATE Member SET Name = :N"
                                                     " WHERE MemberID = 'M1'"),
                                      TqmParameters().Add(QStringLiteral("N"), name));
    EXPECT_EQ(issueWindowSize(), before);
}

TEST_P(ICCardIssueTest, ACardTheStoreCannotKeyIsRefusedAndTheBookKeepsItsCards)
{
    addCard("C1", "0001.01", "M1");
    // A card keyed by somebody else: neither the factory key nor the
    // store's opens it.
    SetIssueCardPass(QStringLiteral("other1"));
    ASSERT_EQ(SetDefaultPassword(), 0);
    SetIssueCardPass(kCardKey);

    bool stayedOpen = false;
    WhenShown<TfmICCardIssue>([&](TfmICCardIssue* w) {
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        stayedOpen = w->isVisible();
        w->DataChangeMonitor()->SetChanged(false);
        QTest::mouseClick(w->btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(TfmICCardIssue::IssueNewICCard("M1"));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(messages,
              QStringList{QStringLiteral("制卡失败,未能设置卡的密码，非新卡或卡被第三方软件设置了"
                                         "密码,错误号:10")});
    EXPECT_EQ(count("SELECT COUNT(*) FROM ICCard"), 1);
    EXPECT_EQ(value("SELECT Code FROM ICCard WHERE ICCardID = 'C1'"), "0001.01");
    EXPECT_EQ(count("SELECT IsVoid FROM ICCard WHERE ICCardID = 'C1'"), 0);
}

// Without the store's card key no card is written; a key this station
// cannot decrypt is named as such, not as a key never set.
TEST_P(ICCardIssueTest, NoCardIsWrittenWithoutTheStoresCardKey)
{
    struct Case {
        QString key;
        QString why;
        QString said;
    };
    const QList<Case> cases = {
        {"12345", {}, "制做实体卡需要设置读写卡用的制卡密码(注意不是“会员充值卡密码”)"},
        {{}, CardKeyUnreadableText(), CardKeyUnreadableText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said.toStdString());
        messages.clear();
        SetIssueCardPass(c.key, c.why);
        WhenShown<TfmICCardIssue>([&](TfmICCardIssue* w) {
            QTest::mouseClick(w->btnSave, Qt::LeftButton);
            w->DataChangeMonitor()->SetChanged(false);
            QTest::mouseClick(w->btnCancel, Qt::LeftButton);
        });
        EXPECT_FALSE(TfmICCardIssue::IssueNewICCard("M1"));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.first().startsWith(c.said)) << messages.first().toStdString();
        EXPECT_EQ(count("SELECT COUNT(*) FROM ICCard"), 0);
    }
}

TEST_P(ICCardIssueTest, PasswordRulesOfANewCardAndItsHash)
{
    // A reader that types card numbers: nothing is written to any card.
    exec("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
         " VALUES ('ICCARD', 'ICReaderType', 'C', '_NULL')");
    cardSetting("IS_PASSWORD", "Y");
    QStringList hints;
    QString tip;
    WhenShown<TfmICCardIssue>([&](TfmICCardIssue* w) {
        tip = w->lblCodeTip->text();
        EXPECT_TRUE(w->edtCode->text().isEmpty());
        EXPECT_EQ(w->cbCardType->currentData().toString(), QStringLiteral("V"));
        EXPECT_TRUE(w->chkPassword->isChecked());
        QTest::keyClicks(w->edtCode, "A-1001");
        ClickCheckBox(w->chkPassword);
        EXPECT_FALSE(w->edtPassword->isEnabled());
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        hints << hintOf(w, w->chkPassword);
        ClickCheckBox(w->chkPassword);
        QTest::keyClicks(w->edtPassword, "12345");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        hints << hintOf(w, w->edtPassword);
        replaceText(w->edtPassword, "123456");
        QTest::keyClicks(w->edtConfirm, "123457");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        hints << hintOf(w, w->edtConfirm);
        replaceText(w->edtConfirm, "123456");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    ASSERT_TRUE(TfmICCardIssue::IssueNewICCard("M1")) << messages.join('|').toStdString();
    EXPECT_EQ(tip, QStringLiteral("你采用的是磁卡(ID卡)读卡器，请在卡号框中刷入磁卡(ID卡)编号"));
    EXPECT_EQ(hints, (QStringList{QStringLiteral("收银设置中要求必须设置密码!"),
                                  QStringLiteral("请录入密码,密码需为6个字符!"),
                                  QStringLiteral("两次密码输入不一致!")}));
    const QString id = value("SELECT ICCardID FROM ICCard WHERE Code = 'A-1001'");
    const QString stored =
        value("SELECT Password FROM ICCard WHERE ICCardID = :ID", TqmParameters().Add("ID", id));
    // Never kept as typed.
    EXPECT_NE(stored, QStringLiteral("123456"));
    EXPECT_TRUE(TqmPasswordHash::IsHash(stored));
    EXPECT_TRUE(TICCardService::CheckPassword(id, "123456"));

    // A discount card needs no password, whatever the settings say.
    WhenShown<TfmICCardIssue>([&](TfmICCardIssue* w) {
        QTest::keyClicks(w->edtCode, "D-2001");
        chooseKind(w->cbCardType, "D");
        EXPECT_FALSE(w->chkPassword->isEnabled());
        EXPECT_FALSE(w->chkPassword->isChecked());
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    ASSERT_TRUE(TfmICCardIssue::IssueNewICCard("M2")) << messages.join('|').toStdString();
    EXPECT_EQ(count("SELECT IsPassword FROM ICCard WHERE Code = 'D-2001' AND ICCardType = 'D'"), 0);
}

TEST_P(ICCardIssueTest, TheCardListIssuesChangesAndVoidsTheMembersCards)
{
    addCard("C1", "0001.01", "M1", "V");
    exec("UPDATE ICCard SET IsValidateControl = 1, Validate = :D WHERE ICCardID = 'C1'",
         TqmParameters().Add("D", QDateTime(QDate(2027, 6, 30), QTime(0, 0))));
    QStringList rows;
    QString issueCaption;
    bool issueEnabled = false;
    WhenShown<TfmICCardIssueList>([&](TfmICCardIssueList* w) {
        EXPECT_EQ(w->lblHeader->text(), QStringLiteral("充值卡管理   会员名-0001-张三"));
        issueCaption = w->btnIssue->text();
        issueEnabled = w->btnIssue->isEnabled();
        for (int c = 0; c < w->grid->columnCount(); ++c)
            rows << w->grid->item(0, c)->text();
        EXPECT_TRUE(SaveScreenshot(*w, QStringLiteral("ICCardIssueList.png")));
        // The card window changes the notes of the live card.
        WhenShown<TfmICCardIssue>([&](TfmICCardIssue* edit) {
            EXPECT_EQ(edit->btnSave->text(), QStringLiteral("确定"));
            EXPECT_FALSE(edit->edtCode->isEnabled());
            EXPECT_FALSE(edit->cbCardType->isEnabled());
            EXPECT_TRUE(edit->edtPassword->text().isEmpty());
            typeText(edit->edtNotes, "前台补办");
            QTest::mouseClick(edit->btnSave, Qt::LeftButton);
        });
        QTest::mouseClick(w->btnChange, Qt::LeftButton);
        EXPECT_EQ(w->grid->item(0, 6)->text(), QStringLiteral("前台补办"));
        // Voiding asks first.
        QTest::mouseClick(w->btnVoid, Qt::LeftButton);
        EXPECT_EQ(w->grid->item(0, 5)->text(), QStringLiteral("作废"));
        EXPECT_FALSE(w->btnChange->isEnabled());
        EXPECT_FALSE(w->btnPassword->isEnabled());
        EXPECT_FALSE(w->btnVoid->isEnabled());
        QTest::mouseClick(w->btnClose, Qt::LeftButton);
    });
    TfmICCardIssueList::LoadList("M1");
    EXPECT_EQ(issueCaption, QStringLiteral("补发卡"));
    EXPECT_TRUE(issueEnabled);
    EXPECT_EQ(rows, (QStringList{"0001.01", "充值卡(无实卡)", "2026-01-05 10:00", "无",
                                 "2027-06-30", "启用", ""}));
    EXPECT_EQ(questions,
              QStringList{QStringLiteral(" 作废后不能再使用，确定要作废 0001.01 这张卡片?")});
    EXPECT_EQ(value("SELECT Notes FROM ICCard WHERE ICCardID = 'C1'"), "前台补办");
    EXPECT_EQ(value("SELECT Code FROM ICCard WHERE ICCardID = 'C1'"), "0001.01$F01");

    // A member without cards is offered a first card; a cashier who is no
    // administrator cannot issue a replacement.
    exec("INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin)"
         " VALUES ('U2', 'cash', '收银员', 0)");
    logIn("U2");
    WhenShown<TfmICCardIssueList>([&](TfmICCardIssueList* w) {
        issueCaption = w->btnIssue->text();
        issueEnabled = w->btnIssue->isEnabled();
        QTest::mouseClick(w->btnClose, Qt::LeftButton);
    });
    TfmICCardIssueList::LoadList("M1");
    EXPECT_EQ(issueCaption, QStringLiteral("补发卡"));
    EXPECT_FALSE(issueEnabled);
    WhenShown<TfmICCardIssueList>([&](TfmICCardIssueList* w) {
        issueCaption = w->btnIssue->text();
        issueEnabled = w->btnIssue->isEnabled();
        QTest::mouseClick(w->btnClose, Qt::LeftButton);
    });
    TfmICCardIssueList::LoadList("M2");
    EXPECT_EQ(issueCaption, QStringLiteral("发新卡"));
    EXPECT_TRUE(issueEnabled);
}

QM_INSTANTIATE_BOOK_TESTS(ICCardIssueTest);

namespace {
class ICCardIssueWithoutReaderTest : public CardBookFixture {};
} // namespace

// A reader that does not answer is shown red, and the window says the card
// without a chip, which it then proposes, needs none; a card is issued.
TEST_P(ICCardIssueWithoutReaderTest, TheRedStatusSaysTheCardWithoutAChipNeedsNoReader)
{
    UseReader(QString());
    QString status;
    QString note;
    bool noteShown = false;
    QString kind;
    WhenShown<TfmICCardIssue>([&](TfmICCardIssue* w) {
        status = w->lblDeviceStatus->text();
        noteShown = w->lblNoReaderNote->isVisible();
        note = w->lblNoReaderNote->text();
        kind = w->cbCardType->currentData().toString();
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    ASSERT_TRUE(TfmICCardIssue::IssueNewICCard("M1")) << messages.join('|').toStdString();
    EXPECT_EQ(status, QStringLiteral("读卡器连接失败"));
    EXPECT_TRUE(noteShown);
    EXPECT_EQ(note, QStringLiteral("“充值卡(无实卡)”没有芯片，发卡不需要读卡器"));
    EXPECT_EQ(kind, QStringLiteral("V"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM ICCard WHERE MemberID = 'M1' AND ICCardType = 'V'"), 1);
}

QM_INSTANTIATE_BOOK_TESTS(ICCardIssueWithoutReaderTest);
