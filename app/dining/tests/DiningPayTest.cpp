// The checkout's dialogs on a book, on both engines: the split payment, the
// whole-bill allowance, the line discount and the user who vouches for a
// discount, each driven through its own controls.
#include "DiningPay.h"
#include "../../../components/tests/TypeText.h"
#include "../../../components/tests/WhenShown.h"
#include "DiningBillDiscount.h"
#include "DiningChangeSigner.h"
#include "DiningLineDiscount.h"
#include "TestBook.h"
#include "WindowTestSupport.h"
#include "qmAppEnv.h"
#include "qmDiningService.h"
#include "qmLookupComboBox.h"
#include "qmSession.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The result of Parse is dereferenced without a check, so the literal has to be a well-formed
// amount such as "128.50". Latin-1 is enough for digits, a sign and a point.
TqmCurrency money(const char* text)
{
    return *TqmCurrency::Parse(QString::fromLatin1(text));
}

// The text of the hint on a control, empty when it has none.
QString hintOn(TqmValidateHint* hints, const QWidget* control)
{
    // A control without a hint gives a null item. It is read as an empty string, so a comparison
    // with the expected wording fails with readable text instead of a crash.
    const TqmValidateHintControlItem* item = hints->ControlItem(control);
    return item ? item->HintText : QString();
}

// Replaces the whole content of a box the way a cashier would: focus, select all, then type over
// the selection. The keys run through the box's own input checks, which setText would bypass.
void typeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    // An empty text produces no key clicks, so the old content would stay selected but present.
    // Delete removes the selection, which is how the empty RATE case below gets an empty box.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

// Chinese comes from the input method, committed into the focused box.
void commitText(QWidget* box, const QString& text)
{
    // QTest::keyClicks turns its characters into Latin-1, so Chinese cannot be typed through it.
    // The commit event carries the whole string at once, and sendEvent delivers it before
    // returning, so the box can be read on the next line.
    box->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(box, &commit);
}

} // namespace

// The dialogs block their caller until they close. A test therefore registers its handler with
// WhenShown first and opens the dialog second; the handler works the controls while the opening
// call waits. Values the test needs afterwards are copied out through captured references.
class DiningPayTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        // A skip raised in the base SetUp does not end this method by itself. The check below it
        // keeps the inserts and the login calls from running without an open book.
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        // A voucher worth its face value on anything, and one that pays only
        // dishes that may be discounted.
        exec("INSERT INTO PayMethod (PayMethodID, Code, Name, IsFaceAmout, IsOnlyDish)"
             " VALUES ('VOU', '03', '代金券', 1, 0), ('DISH', '04', '菜品券', 1, 1)");
        // The two rights are set apart so that one input separates the users: a rate of 8.5 is
        // below the first user's 9.0 and above the second's 8.0, and an allowance of 20.01 passes
        // the first user's limit of 20 but not the second's 1000.
        exec("INSERT INTO UserLogin (UserLoginID, LoginName, Name, MinDiscount, SignAmount)"
             " VALUES ('U1', 'zs', '张三', 9.0, 20), ('U2', 'ls', '李四', 8.0, 1000)");
        // Loaded after the INSERT, so that the cache holds both users before one of them becomes
        // the current login.
        TUserLoginService::LoadUserLoginsCache();
        TUserLoginService::SetCurrentUserLogin("U1");
        // Gives the second user a known password, so the signer dialog has one to accept and
        // others to refuse. The ASSERT ends SetUp if it cannot be stored, as the vouching test
        // depends on it.
        ASSERT_TRUE(TUserLoginService::ChangePassword("ls", "lisi88"));
        // Messages go into a list instead of a box that would wait for a click. The hook holds
        // this fixture's pointer, which is why TearDown has to take it out again.
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { m_messages.append(text); });
    }
    void TearDown() override
    {
        // Mirrors the early return in SetUp: on a skipped run neither the hook nor the login was
        // set, so there is nothing to undo.
        if (!IsSkipped()) {
            // The windows object is shared between tests. A hook left in it would write to
            // m_messages after this fixture is destroyed.
            TqmWindows::GetWindows().SetShowMessageHook({});
            TUserLoginService::SetCurrentUserLogin(QString());
        }
        // The base goes last, the reverse of SetUp, so the login is cleared while the book is
        // still there.
        TestBookFixture::TearDown();
    }

    static void exec(const QString& sql, const TqmParameters& p = {})
    {
        TqmSession::GetSession()->Execute(sql, p);
    }

    // Opens the split payment on lines and runs answer in it; the class
    // function's result.
    bool pay(QList<TDiningPayLine>& lines, const char* payable, TqmCurrency& received,
             std::function<void(TfmDiningPay*)> answer, const char* canDiscount = "0",
             const QString& cardKind = "N", std::optional<TqmCurrency> cardBalance = std::nullopt)
    {
        // Registered before the dialog opens, because OpenDiningPay returns only when the dialog
        // has closed. The handler takes its own copy of answer.
        WhenShown<TfmDiningPay>(
            [answer](TfmDiningPay* d) {
                // An ASSERT that fails inside answer returns from answer alone, so the check that
                // follows still runs. A dialog left open by a failed or finished answer is
                // rejected there, which lets OpenDiningPay return instead of waiting forever.
                answer(d);
                if (d->isVisible())
                    d->reject();
            },
            &m_watch);
        // The list goes in as the rows already paid and comes back with the confirmed ones, while
        // received gets their total. After a cancel the list still holds what was passed in, and
        // the result is false.
        return TfmDiningPay::OpenDiningPay(lines, money(payable), QString(), received,
                                           money(canDiscount), cardKind, nullptr, cardBalance);
    }

    // Filled by the hook in the order the messages appear and not emptied between dialogs, so
    // tests that count entries either clear it or include the earlier ones.
    QStringList m_messages;
    QObject m_watch;
};

TEST_P(DiningPayTest, ABillWithoutPayLinesStartsInCashAndReturnsWhatWasTyped)
{
    QList<TDiningPayLine> lines;
    TqmCurrency received;
    // Read while the dialog is open and compared after it has closed, since the dialog lives
    // inside the opening call.
    QStringList shown;
    ASSERT_TRUE(pay(lines, "80", received, [&](TfmDiningPay* d) {
        // The list passed in is empty, yet one row is there: the dialog adds a cash row itself.
        // The other tests that begin without rows rely on it being row 0.
        ASSERT_EQ(d->Rows().size(), 1);
        EXPECT_EQ(d->Rows()[0].PayMethodID, "_CASE");
        EXPECT_EQ(d->Grid()->item(0, 1)->text(), _CRY + "0.00");
        EXPECT_TRUE(d->PayButton("_CASE")->isChecked());
        EXPECT_EQ(d->PayButton("_CASE")->text(), "&1.现金");
        // No member card: the card is no way to pay.
        EXPECT_FALSE(d->PayButton("_SAVE_CARD")->isEnabled());
        // Column 2 holds the face value, as the voucher test reads it there. With nothing but cash
        // it stays hidden.
        EXPECT_TRUE(d->Grid()->isColumnHidden(2));
        typeInto(d->InputEdit(), "100");
        // 100 typed against 80 due: the paid box shows 100.00 and the change box 100 - 80 = 20.00.
        shown = {d->PayAmountBox()->text(), d->CoinsBox()->text()};
        saveScreenshot(d, "TfmDiningPay");
        // A sign is no part of an amount received.
        typeInto(d->InputEdit(), "-5");
        EXPECT_EQ(d->InputEdit()->text(), "5");
        // The sign test left 5 in the box, which is less than the 80 due, so the full amount is
        // typed again before confirming.
        typeInto(d->InputEdit(), "100");
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
    }));
    EXPECT_EQ(shown, (QStringList{_CRY + "100.00", _CRY + "20.00"}));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].PayMethodID, "_CASE");
    EXPECT_EQ(lines[0].Amount, money("100"));
    // The received total is the 100 handed over, not the 80 due; the change has not been taken
    // off.
    EXPECT_EQ(received, money("100"));
}

TEST_P(DiningPayTest, CashNextToAStoredValueCardProposesWhatTheCardLeaves)
{
    QList<TDiningPayLine> lines{{"_SAVE_CARD", money("50"), {}}};
    TqmCurrency received;
    ASSERT_TRUE(pay(
        lines, "80", received,
        [&](TfmDiningPay* d) {
            ASSERT_EQ(d->Rows().size(), 1);
            EXPECT_EQ(d->Grid()->item(0, 0)->text(), "充值卡");
            // The card kind "V" given at the end of this call enables the button. With the default
            // "N" of pay() it is disabled, as the test before shows.
            EXPECT_TRUE(d->PayButton("_SAVE_CARD")->isEnabled());
            // The new cash row is filled with the remainder, 80 due - 50 on the card = 30, and
            // becomes the row the input box edits.
            QTest::mouseClick(d->PayButton("_CASE"), Qt::LeftButton);
            ASSERT_EQ(d->Rows().size(), 2);
            EXPECT_EQ(d->Rows()[1].Amount, money("30"));
            EXPECT_EQ(d->InputEdit()->text(), "30.00");
            // Pressed again, the method's row is found, not doubled.
            QTest::mouseClick(d->PayButton("_SAVE_CARD"), Qt::LeftButton);
            EXPECT_EQ(d->Rows().size(), 2);
            // Pressing a method that already has a row selects that row and loads its amount into
            // the box, so typing next would change the 50 and not the 30.
            EXPECT_EQ(d->Grid()->currentRow(), 0);
            EXPECT_EQ(d->InputEdit()->text(), "50.00");
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
        },
        "0", "V"));
    EXPECT_EQ(received, money("80"));
}

TEST_P(DiningPayTest, AVoucherCountsForAtMostWhatIsDue)
{
    struct Case {
        const char* method;
        const char* canDiscount;
        const char* counted;
    };
    // The face value is 100 both times. VOU counts for min(100, 60 due) = 60. DISH is limited
    // further by the 40 that may be discounted, so it counts for 40.
    for (const Case& c : {Case{"VOU", "40", "60"}, Case{"DISH", "40", "40"}}) {
        QList<TDiningPayLine> lines;
        TqmCurrency received;
        // The result is not looked at: the handler presses no OK, so pay() rejects the dialog once
        // the checks are done.
        pay(
            lines, "60", received,
            [&](TfmDiningPay* d) {
                QTest::mouseClick(d->PayButton(c.method), Qt::LeftButton);
                EXPECT_FALSE(d->Grid()->isColumnHidden(2));
                EXPECT_TRUE(d->CanDiscountLabel()->isVisible());
                typeInto(d->InputEdit(), "100");
                // Row 0 is the cash row the dialog began with, so the voucher is row 1. The ASSERT
                // protects the indexing in the lines below it.
                ASSERT_EQ(d->Rows().size(), 2) << c.method;
                EXPECT_EQ(d->Rows()[1].FaceAmount, money("100")) << c.method;
                EXPECT_EQ(d->Rows()[1].Amount, money(c.counted)) << c.method;
                // The grid shows the full 100.00 that was typed even though less of it counts, so
                // the cashier can still see what the voucher says.
                EXPECT_EQ(d->Grid()->item(1, 2)->text(), _CRY + "100.00");
            },
            c.canDiscount);
    }
}

// A tap on a pay row, an amount typed and Enter: the amount is that row's
// and Enter confirms it, whichever row was tapped; no row is deleted, and
// "删除支付项" never holds the keys Enter goes to.
TEST_P(DiningPayTest, EnterAfterAnAmountTypedIntoATappedRowConfirmsItAndDeletesNoRow)
{
    struct Case {
        const char* method;
        const char* typed;
        const char* amount; // the row's amount then
        const char* face;   // its face value then
    };
    // The three rows add up to the bill, 30 + 10 + 40 = 80. Cash appears twice so that a
    // fractional amount, 35.5, goes through the same path as a whole one.
    const Case cases[] = {{"_CASE", "20", "20", "0"},
                          {"_SAVE_CARD", "20", "20", "0"},
                          {"VOU", "20", "20", "20"},
                          {"_CASE", "35.5", "35.5", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        QList<TDiningPayLine> lines{{"_SAVE_CARD", money("30"), {}},
                                    {"VOU", money("10"), money("10")},
                                    {"_CASE", money("40"), {}}};
        TqmCurrency received;
        pay(
            lines, "80", received,
            [&](TfmDiningPay* d) {
                // In a QDialog Enter can press an auto-default button, and a button that accepts
                // focus keeps the keys after a click. Both have to be off, or an Enter meant for
                // the amount could delete the row.
                EXPECT_FALSE(d->DeleteButton()->autoDefault());
                EXPECT_EQ(d->DeleteButton()->focusPolicy(), Qt::NoFocus);
                // The row is looked up by method instead of assumed from the order passed in. It
                // stays -1 when the method is absent, and the ASSERT then stops before it is used
                // as an index.
                int row = -1;
                for (int r = 0; r < d->Rows().size(); ++r)
                    if (d->Rows()[r].PayMethodID == QLatin1String(c.method))
                        row = r;
                ASSERT_GE(row, 0);
                // A finger on the row's name, then the keys where they are.
                QTest::mouseClick(d->Grid()->viewport(), Qt::LeftButton, {},
                                  d->Grid()->visualItemRect(d->Grid()->item(row, 0)).center());
                EXPECT_EQ(d->Grid()->currentRow(), row);
                // The keys go where the window has them.
                QWidget* keys = d->focusWidget();
                ASSERT_NE(keys, nullptr);
                // The keys go to whichever widget has the focus, not to InputEdit directly. A tap
                // that left the focus on the grid would therefore show up as an unchanged amount.
                QTest::keyClicks(keys, QString::fromLatin1(c.typed));
                // The focus is asked for again, as it may have moved while the amount was typed.
                QTest::keyClick(d->focusWidget(), Qt::Key_Return);
                ASSERT_EQ(d->Rows().size(), 3);
                EXPECT_EQ(d->Rows()[row].PayMethodID, QLatin1String(c.method));
                EXPECT_EQ(d->Rows()[row].FaceAmount, money(c.face));
                // A voucher can count for less than its face value, as the test above shows, so
                // for VOU just the face value is compared.
                if (QLatin1String(c.method) != QLatin1String("VOU")) {
                    EXPECT_EQ(d->Rows()[row].Amount, money(c.amount));
                }
                // Enter takes the amount and moves the focus to OK without pressing it, so a
                // second Enter is needed to close the payment.
                EXPECT_TRUE(d->isVisible());
                EXPECT_EQ(d->focusWidget(), d->OkButton());
            },
            "0", "V", money("500"));
    }
}

// A card row added after a voucher proposes what the voucher and the rest
// leave due, as a cash row does, up to what the card holds; the cash
// proposed beside it takes what the card cannot.
TEST_P(DiningPayTest, ACardRowAddedAfterAVoucherProposesWhatIsLeft)
{
    struct Case {
        const char* balance;
        const char* card;
        const char* cash;
    };
    // The voucher covers 30 of 100, which leaves 70. A balance of 500 pays all 70; one of 50 pays
    // 50 and leaves 20 to cash; an empty card pays 0 and cash takes the 70.
    const Case cases[] = {{"500", "70", "0"}, {"50", "50", "20"}, {"0", "0", "70"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.balance);
        QList<TDiningPayLine> lines;
        TqmCurrency received;
        QStringList shown;
        ASSERT_TRUE(pay(
            lines, "100", received,
            [&](TfmDiningPay* d) {
                QTest::mouseClick(d->PayButton("VOU"), Qt::LeftButton);
                typeInto(d->InputEdit(), "30");
                QTest::mouseClick(d->PayButton("_SAVE_CARD"), Qt::LeftButton);
                // The order is that of adding: cash 0, voucher 1, card 2. The row indexes below
                // depend on it.
                ASSERT_EQ(d->Rows().size(), 3);
                EXPECT_EQ(d->Rows()[2].PayMethodID, "_SAVE_CARD");
                EXPECT_EQ(d->Rows()[2].Amount, money(c.card));
                // The ".00" can simply be appended because the expected card amounts are whole
                // numbers.
                EXPECT_EQ(d->InputEdit()->text(), QString::fromLatin1(c.card) + ".00");
                EXPECT_EQ(d->Rows()[0].Amount, money(c.cash));
                // The total is 100 in each case, for example 30 + 50 + 20 with the balance of 50,
                // so the cash row has to shrink or grow along with the card.
                shown << d->PayAmountBox()->text();
                QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            },
            "0", "V", money(c.balance)));
        EXPECT_EQ(shown, QStringList{_CRY + "100.00"});
        EXPECT_EQ(received, money("100"));
    }
}

// Tenders named as long as the book allows, two of them alike but for
// their ends: each row reads its whole name, wrapped in its cell, beside
// its amount, which stays in sight.
TEST_P(DiningPayTest, ALongTendersRowReadsWholeBesideItsAmount)
{
    // The names share everything up to their last character, so a name cut short at the end would
    // make the two rows read the same.
    const QString stem = QStringLiteral("外卖平台在线支付美团点评饿了么团购券抵扣专用超长名称");
    exec(
        "INSERT INTO PayMethod (PayMethodID, Code, Name) VALUES ('L1', '05', :A), ('L2', '06', :B)",
        TqmParameters()
            .Add("A", stem + QStringLiteral("甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥甲"))
            .Add("B", stem + QStringLiteral("甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥乙")));
    QList<TDiningPayLine> lines;
    TqmCurrency received;
    // Faults are collected instead of asserted one by one, so a single run names each row that
    // fails and why.
    QStringList faults;
    pay(lines, "80", received, [&](TfmDiningPay* d) {
        for (const char* id : {"L1", "L2"}) {
            QTest::mouseClick(d->PayButton(id), Qt::LeftButton);
            typeInto(d->InputEdit(), "10");
        }
        QTableWidget* grid = d->Grid();
        // Row heights follow the wrapped text. Pending layout events have to run first, or the
        // rectangles below would be the old ones.
        QApplication::processEvents();
        const QRect seen = grid->viewport()->rect();
        for (int row = 0; row < grid->rowCount(); ++row) {
            const QRect name = grid->visualRect(grid->model()->index(row, 0));
            const QRect amount = grid->visualRect(grid->model()->index(row, 1));
            const QString text = grid->item(row, 0)->text();
            // Asks how much room the wrapped name takes: the width is the cell's less 8 pixels,
            // and the height of 10000 puts no real limit on the wrapping. In a cell 200 wide the
            // text is wrapped at 192.
            const QRect needs = grid->fontMetrics().boundingRect(
                QRect(0, 0, name.width() - 8, 10000), Qt::TextWordWrap, text);
            if (needs.height() > name.height() || needs.width() > name.width())
                faults << text + QStringLiteral(": cut in its cell");
            // The whole amount cell has to lie inside the viewport, so tall name rows that push
            // another row out of view count as a fault.
            if (!seen.contains(amount))
                faults << text + QStringLiteral(": its amount out of sight");
        }
        // The starting cash row plus the two new ones. Without this check an empty grid would
        // pass, as the loop would have nothing to measure.
        if (grid->rowCount() != 3)
            faults << QStringLiteral("%1 rows").arg(grid->rowCount());
    });
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

TEST_P(DiningPayTest, ChangeIsGivenOnlyOutOfCash)
{
    QList<TDiningPayLine> lines{{"_SAVE_CARD", money("70"), {}}};
    TqmCurrency received;
    EXPECT_FALSE(pay(
        lines, "60", received,
        [&](TfmDiningPay* d) {
            // The card pays 70 of 60, so the change is 10 while the cash paid is 0. OK is refused
            // because the change exceeds the cash.
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(hintOn(d->ValidateHint(), d->CoinsBox()),
                      "请重新调整现金支付金额! 因为找零金额大于了现金支付金额。");
        },
        "0", "V"));
    EXPECT_EQ(lines[0].Amount, money("70")) << "a cancel hands back what it was given";

    // The total is 70 again, but 20 of it is cash, which covers the change of 10, so the same OK
    // goes through.
    lines = {{"_SAVE_CARD", money("50"), {}}, {"_CASE", money("20"), {}}};
    ASSERT_TRUE(pay(
        lines, "60", received,
        [&](TfmDiningPay* d) { QTest::mouseClick(d->OkButton(), Qt::LeftButton); }, "0", "V"));
    EXPECT_EQ(received, money("70"));

    // Short, with the card row handed in still editable without a card.
    lines = {{"_SAVE_CARD", money("50"), {}}};
    EXPECT_FALSE(pay(lines, "60", received, [&](TfmDiningPay* d) {
        EXPECT_FALSE(d->PayButton("_SAVE_CARD")->isEnabled());
        // 40 against 60 due leaves the payment short, and the hint sits on the input box this
        // time, not on the change box.
        typeInto(d->InputEdit(), "40");
        EXPECT_EQ(d->Rows()[0].Amount, money("40"));
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
        EXPECT_EQ(hintOn(d->ValidateHint(), d->InputEdit()), "实付款金额小于应付金额!");
        // Removing the last row leaves nothing paid and every button up.
        QTest::mouseClick(d->DeleteButton(), Qt::LeftButton);
        EXPECT_TRUE(d->Rows().isEmpty());
        EXPECT_TRUE(d->CoinsBox()->text().isEmpty());
    }));
}

TEST_P(DiningPayTest, EraseProposesTheAmountCutToWholeTens)
{
    TAllDiscountInfo info;
    QStringList shown;
    WhenShown<TfmDiningBillDiscount>(
        [&](TfmDiningBillDiscount* d) {
            // 128.50 cut down to whole tens is 120.00 to pay, so the allowance is 8.50. That is
            // below the current user's limit of 20, so only the note is still needed.
            QTest::mouseClick(d->MethodButton("ERASE"), Qt::LeftButton);
            shown = {d->ValueCaption()->text(), d->ValueEdit()->text(), d->DiscountBox()->text(),
                     d->ActualBox()->text()};
            saveScreenshot(d, "TfmDiningBillDiscount");
            // Without a note nothing is given.
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            EXPECT_EQ(hintOn(d->ValidateHint(), d->MemoBox()), "必须输入整单优惠备注");
            EXPECT_TRUE(d->isVisible());
            // The box is an editable combo, so the text is committed into its inner line edit,
            // where the note is typed.
            commitText(d->MemoBox()->lineEdit(), "老客户抹零");
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
        },
        &m_watch);
    TfmDiningBillDiscount dialog;
    // Load blocks until the dialog closes and fills info only after an accepted OK. The values in
    // shown were taken by the handler in the meantime.
    ASSERT_TRUE(dialog.Load(money("128.50"), info));
    EXPECT_EQ(shown, (QStringList{"付款额(抹后)[&m]", "120.00", _CRY + "8.50", _CRY + "120.00"}));
    EXPECT_EQ(info.DiscountMethod, "ERASE");
    EXPECT_EQ(info.DiscountAmount, money("8.50"));
    // For ERASE the stored value is the amount left to pay, 120, while DiscountAmount holds the
    // 8.50 given. Both are needed to show the choice again later.
    EXPECT_EQ(info.DiscountValue, 120);
    EXPECT_EQ(info.DiscountOperatorID, "U1");
    EXPECT_EQ(info.DiscountNote, "老客户抹零");
    // The note is offered next time, and stored once.
    TqmDataSetPtr memos = TDiningService::getDiningMemoByType(TDiningService::AllDiscountMemo);
    ASSERT_EQ(memos->RecordCount(), 1);
    EXPECT_EQ(memos->AsString("Memo"), "老客户抹零");

    // Reopened, it shows what was given.
    WhenShown<TfmDiningBillDiscount>(
        [&](TfmDiningBillDiscount* d) {
            // The same info is passed in again, so the method, the value and the note come from
            // it. The list count of 1 shows that the stored note is offered without a duplicate.
            shown = {d->ValueEdit()->text(), d->MemoBox()->currentText(),
                     QString::number(d->MemoBox()->count())};
            EXPECT_TRUE(d->MethodButton("ERASE")->isChecked());
            d->reject();
        },
        &m_watch);
    TfmDiningBillDiscount again;
    // Rejecting returns false and leaves info as it was, so the 8.50 given before still stands.
    EXPECT_FALSE(again.Load(money("128.50"), info));
    EXPECT_EQ(shown, (QStringList{"120", "老客户抹零", "1"}));
    EXPECT_EQ(info.DiscountAmount, money("8.50"));
}

// Each refusal of the allowance, in the order the checks run.
TEST_P(DiningPayTest, AnAllowanceBeyondTheRightOrTheBillIsRefused)
{
    struct Case {
        const char* signer;
        const char* method;
        const char* typed;
        const char* hint;
    };
    // The bill is 200 in each case. For RATE a lower number is a larger discount, so 8.5 breaks a
    // minimum of 9.0. For DIRECT the typed value is what is to be paid: 250 would make the
    // discount 200 - 250 = -50.
    const Case cases[] = {
        {"U1", "AMOUNT", "20.01", "整单优惠额超过了优惠权限！"}, // SignAmount 20
        {"U1", "RATE", "8.5", "整单优惠比例超过了优惠权限！"},   // MinDiscount 9.0
        {"U1", "RATE", "", "请输入优惠额！"},
        {"U1", "DIRECT", "250", "优惠额不能为负！"},
        // Beyond the bill, for a signer whose right would allow it.
        {"U2", "AMOUNT", "300", "优惠额超过了消费额！"},
    };
    for (const Case& c : cases) {
        // Switched before the dialog is built, so the dialog works with this signer's right.
        TUserLoginService::SetCurrentUserLogin(c.signer);
        QString hint;
        WhenShown<TfmDiningBillDiscount>(
            [&](TfmDiningBillDiscount* d) {
                QTest::mouseClick(d->MethodButton(c.method), Qt::LeftButton);
                typeInto(d->ValueEdit(), c.typed);
                // With a note present, a refusal can come only from the value and not from the
                // required note.
                commitText(d->MemoBox()->lineEdit(), "店长同意");
                QTest::mouseClick(d->OkButton(), Qt::LeftButton);
                hint = hintOn(d->ValidateHint(), d->ValueEdit());
                d->reject();
            },
            &m_watch);
        TAllDiscountInfo info;
        TfmDiningBillDiscount dialog;
        EXPECT_FALSE(dialog.Load(money("200"), info)) << c.method << c.typed;
        EXPECT_EQ(hint, QString::fromUtf8(c.hint)) << c.method << c.typed;
        EXPECT_EQ(info.DiscountAmount, TqmCurrency()) << "a refusal gives nothing";
    }
}

TEST_P(DiningPayTest, ALineDiscountStaysWithinZeroToTenAndTheCashiersRight)
{
    // This user's minimum of 8.0 is a whole number, which lets the cases test the exact limit: 8
    // is accepted and 7.5 is refused.
    TUserLoginService::SetCurrentUserLogin("U2"); // MinDiscount 8.0
    struct Case {
        const char* typed;
        bool accepted;
        QString message;
    };
    const Case cases[] = {
        {"10.0", true, {}},
        {"10.5", false, TfmDiningLineDiscount::RangeMessage()},
        {"7.5", false, "   优惠折扣超过了优惠权限！\n你的优惠权限为 8 折"},
        {"8", true, {}},
    };
    for (const Case& c : cases) {
        m_messages.clear();
        WhenShown<TfmDiningLineDiscount>(
            [&](TfmDiningLineDiscount* d) {
                EXPECT_EQ(d->OperatorLabel()->text(), "李四");
                EXPECT_EQ(d->RightLabel()->text(), "8.0折");
                // Load is called with "O" here, and the group stays hidden.
                EXPECT_FALSE(d->NoDiscountGroup()->isVisible());
                typeInto(d->RateEdit(), c.typed);
                saveScreenshot(d, "TfmDiningLineDiscount");
                QTest::mouseClick(d->OkButton(), Qt::LeftButton);
                if (d->isVisible())
                    d->reject();
            },
            &m_watch);
        // Starts at 9.5, a value that is not among the cases, so a refused rate that was written
        // back would show.
        double rate = 9.5;
        TfmDiningLineDiscount dialog;
        EXPECT_EQ(dialog.Load("O", rate), c.accepted) << c.typed;
        EXPECT_EQ(rate, c.accepted ? QString(c.typed).toDouble() : 9.5) << c.typed;
        // Compares the full list, so an accepted rate must bring no message and a refused one
        // exactly one.
        EXPECT_EQ(m_messages, c.message.isEmpty() ? QStringList() : QStringList{c.message})
            << c.typed;
    }
}

TEST_P(DiningPayTest, AnotherCashierVouchesWithAPasswordAndTheLoginStays)
{
    // 张三's right (9.0) refuses 8.5; once 李四 (8.0) vouches, it is taken.
    QStringList seen;
    // Two dialogs are nested: the handler for the signer dialog is registered inside the handler
    // for the discount dialog, just before the button that opens it.
    WhenShown<TfmDiningLineDiscount>(
        [&](TfmDiningLineDiscount* d) {
            typeInto(d->RateEdit(), "8.5");
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            // Appends the entire list, which holds one refusal at this point. The later indexes
            // into seen rely on that: 0 the refusal, 1 the proposed user, 2 the wrong password, 3
            // the new operator.
            seen << m_messages;
            WhenShown<TfmDiningChangeSigner>(
                [&](TfmDiningChangeSigner* s) {
                    // The first user is proposed.
                    seen << s->UserBox()->LineEdit()->text();
                    saveScreenshot(s, "TfmDiningChangeSigner");
                    typeInto(s->UserBox()->LineEdit(), "ls");
                    // Closes the list that typing may have opened, so that the chosen user is
                    // settled before it is read.
                    s->UserBox()->CloseUp();
                    EXPECT_EQ(s->UserBox()->EditValue().toString(), "U2");
                    typeInto(s->PasswordEdit(), "wrong");
                    QTest::mouseClick(s->OkButton(), Qt::LeftButton);
                    EXPECT_TRUE(s->isVisible());
                    seen << m_messages.last();
                    // Enter in the password box confirms as "确定" does: a
                    // wrong password is told and typed again, the right
                    // one vouches.
                    typeInto(s->PasswordEdit(), "wrong2");
                    QTest::keyClick(s->PasswordEdit(), Qt::Key_Return);
                    EXPECT_TRUE(s->isVisible());
                    // Three by now: the refused rate, then one message for each of the two wrong
                    // passwords. This shows that Enter did try the second one.
                    EXPECT_EQ(m_messages.size(), 3);
                    EXPECT_EQ(s->focusWidget(), s->PasswordEdit());
                    typeInto(s->PasswordEdit(), "lisi88");
                    QTest::keyClick(s->PasswordEdit(), Qt::Key_Return);
                    EXPECT_FALSE(s->isVisible());
                },
                &m_watch);
            QTest::mouseClick(d->ChangeButton(), Qt::LeftButton);
            seen << d->OperatorLabel()->text();
            // The 8.5 is still in the box. Nothing is typed again; the same rate is now measured
            // against the signer's 8.0 and passes.
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
        },
        &m_watch);
    double rate = 10;
    TfmDiningLineDiscount dialog;
    dialog.setWindowTitle("全部菜品打折");
    ASSERT_TRUE(dialog.Load("A", rate));
    EXPECT_EQ(rate, 8.5);
    // Load was called with "A" for this dialog, and the flag is true when nothing has touched it.
    EXPECT_TRUE(dialog.IsNoDiscount);
    ASSERT_EQ(seen.size(), 4) << seen.join('|').toStdString();
    EXPECT_EQ(seen[0], "   优惠折扣超过了优惠权限！\n你的优惠权限为 9 折");
    EXPECT_FALSE(seen[1].isEmpty()) << "a user is proposed";
    EXPECT_EQ(seen[2], TfmDiningChangeSigner::WrongPasswordMessage());
    EXPECT_EQ(seen[3], "李四");
    // Vouching lends a right to this one discount. Later actions still run under the first user.
    EXPECT_EQ(TUserLoginService::GetCurrentUserLoginID(), "U1");

    // Cancelled, nobody vouches.
    WhenShown<TfmDiningChangeSigner>([](TfmDiningChangeSigner* s) { s->CancelButton()->click(); },
                                     &m_watch);
    EXPECT_EQ(TfmDiningChangeSigner::LoadSigner(), nullptr);
}

// The signer is named by his login name in any letter case, as at the
// login, or by his name; a part of either names nobody. Enter after the
// name, its list open or not, takes the keys to the password box.
TEST_P(DiningPayTest, TheSignerIsNamedAsAtTheLoginAndEnterGoesOnToThePassword)
{
    struct Case {
        const char* typed;
        const char* user; // empty: none
    };
    // The single letter and the single character are beginnings of a login name and of a name.
    // They must leave the value empty instead of choosing the first user that starts with them.
    const Case cases[] = {{"ls", "U2"}, {"LS", "U2"}, {"Ls", "U2"}, {"李四", "U2"},
                          {"ZS", "U1"}, {"l", ""},    {"李", ""}};
    for (const bool listOpened : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(QString("%1%2")
                             .arg(QString::fromUtf8(c.typed), listOpened ? ", list opened" : "")
                             .toStdString());
            // Shown with show() and not through LoadSigner, so nothing blocks and the test can
            // press keys from outside the dialog. A new dialog for each case keeps the earlier
            // choice out of the next.
            TfmDiningChangeSigner dialog;
            dialog.show();
            // PressKey names no target widget, so the keys depend on the window being active.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
            TqmLookupComboBox* box = dialog.UserBox();
            box->LineEdit()->setFocus();
            box->LineEdit()->selectAll();
            if (listOpened) {
                PressKey(Qt::Key_F4);
                ASSERT_TRUE(box->IsPopupVisible());
            }
            PressKeys(QString::fromUtf8(c.typed));
            PressKey(Qt::Key_Return);
            EXPECT_FALSE(box->IsPopupVisible());
            EXPECT_EQ(box->EditValue().toString(), c.user);
            EXPECT_EQ(QApplication::focusWidget(), dialog.PasswordEdit());
            // Kept before more keys are pressed: if the focus were still in the user box, "pw"
            // would change this text.
            const QString shown = box->Text();
            PressKeys("pw");
            EXPECT_EQ(dialog.PasswordEdit()->text(), "pw");
            EXPECT_EQ(box->Text(), shown);
        }
    }
    EXPECT_EQ(TUserLoginService::GetCurrentUserLoginID(), "U1");
}

// The TEST_P bodies run only for the parameters supplied here, which cover the two engines.
QM_INSTANTIATE_BOOK_TESTS(DiningPayTest);
