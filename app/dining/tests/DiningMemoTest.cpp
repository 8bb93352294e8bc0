// The front desk's memo texts on a real book of each engine: the return and
// gift dialogs driven as the cashier drives them (keypad keys, reason tiles,
// the buttons), the reasons they remember, and the memo edit and list
// windows.
#include "DiningMemo.h"
#include "../../../components/tests/WhenShown.h"
#include "DiningItemGive.h"
#include "DiningItemReturn.h"
#include "DiningMemoList.h"
#include "DiningMemoPicker.h"
#include "DiningWindows.h"
#include "KeyboardForm.h"
#include "ListFilterForm.h"
#include "ListPage.h"
#include "TestBook.h"
#include "WindowTestSupport.h"
#include "qmDataChangeMonitor.h"
#include "qmDiningService.h"
#include "qmFilterControl.h"
#include "qmGridView.h"
#include "qmList.h"
#include "qmSession.h"
#include "qmTouchKeyboard.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"

#include <QCoreApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

// Fetches the session anew on every call and dereferences it unchecked, so it may be used only
// while a session exists.
TqmSession& s()
{
    return *TqmSession::GetSession();
}
QVariant scalar(const QString& sql, const TqmParameters& p = {})
{
    return s().ExecQueryScale(sql, p);
}
// Matches text and type exactly, so a result of 1 proves both that the memo was stored and that it
// was not stored twice.
int memoRows(const QString& memo, const QString& type)
{
    return scalar("SELECT COUNT(*) FROM Memo WHERE Memo = :M AND MemoType = :T",
                  TqmParameters().Add("M", memo).Add("T", type))
        .toInt();
}
// Writes the row straight into the table, past the picker and the memo window, so nothing derives
// a code: ShortCode stays empty and DisplayOrder is left unset unless a test updates them.
void addMemo(const QString& id, const QString& memo, const QString& type)
{
    s().Execute("INSERT INTO Memo (MemoID, Memo, ShortCode, MemoType) VALUES (:ID, :M, '', :T)",
                TqmParameters().Add("ID", id).Add("M", memo).Add("T", type));
}

// Clicks the middle of the key's rectangle, in the keyboard's own coordinates. A missing key fails
// the test, but the ASSERT leaves only this helper; the caller carries on.
void pressKey(TqmTouchKeyboard2* keyboard, const QString& keyID)
{
    TCustomKeyboardButton* button = keyboard->FindButton(keyID);
    ASSERT_NE(button, nullptr) << keyID.toStdString();
    QTest::mouseClick(keyboard, Qt::LeftButton, {}, button->BoundsRect().center());
}

QStringList tileTexts(TqmGridView* grid)
{
    QStringList texts;
    for (TGridItemView* view : grid->Items())
        texts << view->Item()->Caption;
    return texts;
}

// The result is in viewport coordinates, so clicks must go to the grid's viewport() and not to the
// grid. The index must be that of an existing tile.
QPoint tileCentre(TqmGridView* grid, int index)
{
    return grid->Items().at(index)->VisableBoundsRect.center();
}

// Replaces what is in the edit by what the user types: Latin keys as key
// presses, Chinese characters as the input method hands them over.
void typeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    // Selecting everything before Backspace empties the edit in one key press; without it the new
    // text would be mixed with the old. For an empty text, the edit simply ends up blank.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClicks(edit, QString(c));
        } else {
            // A commit string is how an input method delivers finished text. sendEvent returns
            // only after the edit has handled it, so the characters arrive in order even when a
            // text mixes both kinds.
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(edit, &commit);
        }
    }
}

} // namespace

class DiningMemoTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        // A skip raised in the base SetUp ends only that function, so this one must return by
        // itself before it touches the session.
        if (IsSkipped())
            return;
        s().Execute("INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin)"
                    " VALUES ('U1', 'boss', '店长', 1)");
        s().Execute("INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin)"
                    " VALUES ('U2', 'waiter', '服务员', 0)");
        // Must follow the two inserts, because login() loads the user cache from the table. U1 is
        // the administrator, so tests start with the right to return and give dishes.
        login("U1");
        RegisterDiningWindows();
        // Message texts are collected in the order they are raised, which lets a test compare the
        // whole sequence. The hook captures this, so TearDown has to take it out before the
        // fixture goes away.
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { messages << text; });
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            TqmWindows::GetWindows().SetShowMessageHook({});
            login(QString());
        }
        TestBookFixture::TearDown();
    }
    // The order matters: the cache is reloaded first so that users just inserted are known, then
    // the user is chosen, and only then are the permissions reloaded for that user.
    static void login(const QString& user)
    {
        TUserLoginService::LoadUserLoginsCache();
        TUserLoginService::SetCurrentUserLogin(user);
        TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    }

    // Runs the return dialog on a line of "鱼香肉丝" of returnable quantity
    // max, with body answering the dialog once it is up. A dialog the body
    // left open is cancelled.
    bool runReturn(double max, std::function<void(TfmDiningItemReturn*)> body, double& qty,
                   QString& reason)
    {
        // Shows that the dialog really came up. Without it, a call refused before opening would
        // skip every check in the body and could still pass in a test that expects false.
        bool seen = false;
        // Has to be set up before LoadItemReturn, which returns only once the dialog has been
        // answered. The captured references stay valid because that call ends within this
        // function.
        WhenShown<TfmDiningItemReturn>([&](TfmDiningItemReturn* d) {
            seen = true;
            // The body may confirm and so close the dialog, perhaps destroying it; the QPointer
            // then turns null and the visibility test is not made on a dead object.
            QPointer<TfmDiningItemReturn> dialog(d);
            d->activateWindow();
            // Focus checks such as hasFocus() hold only in an active window, so the body must not
            // start before activation.
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            body(d);
            if (dialog && dialog->isVisible())
                QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
        });
        const bool ok = TfmDiningItemReturn::LoadItemReturn("鱼香肉丝", qty, reason, max);
        EXPECT_TRUE(seen);
        return ok;
    }

    // Filled by the hook from SetUp. A test with several dialog runs clears it between them if it
    // wants to compare each run alone.
    QStringList messages;
};

TEST_P(DiningMemoTest, ANewReasonIsRememberedOnceAndOfferedNextTime)
{
    addMemo("M1", "不新鲜", TDiningService::RefundDishMemo);
    double qty = 0;
    QString reason;
    const bool ok = runReturn(
        2,
        [&](TfmDiningItemReturn* d) {
            EXPECT_EQ(d->TitleLabel()->text(), "退菜 -鱼香肉丝");
            EXPECT_EQ(d->MaxQtyLabel()->text(), "2");
            // The edit starts at the returnable quantity, not at the 0 held by qty, so confirming
            // without touching it returns 2.
            EXPECT_EQ(d->QtyEdit()->text(), "2");
            EXPECT_EQ(tileTexts(d->ReasonTiles()), QStringList{"不新鲜"});
            EXPECT_EQ(d->ReasonTiles()->ItemWidth(), 110);
            EXPECT_EQ(d->ReasonTiles()->ItemHeight(), 70);
            saveScreenshot(d, "TfmDiningItemReturn");
            typeInto(d->ReasonEdit(), "菜凉了");
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
        },
        qty, reason);
    EXPECT_TRUE(ok);
    EXPECT_EQ(qty, 2);
    EXPECT_EQ(reason, "菜凉了");
    EXPECT_EQ(messages, QStringList());
    EXPECT_EQ(memoRows("菜凉了", TDiningService::RefundDishMemo), 1);
    // The code is made of the pinyin initials: Cai Liang Le gives CLL.
    EXPECT_EQ(scalar("SELECT ShortCode FROM Memo WHERE Memo = '菜凉了'").toString(), "CLL");
    // Tests for NULL rather than 0, since toInt() would turn both into 0: a remembered reason gets
    // no display order at all.
    EXPECT_TRUE(scalar("SELECT DisplayOrder FROM Memo WHERE Memo = '菜凉了'").isNull());

    // Next time it is a tile; a click takes it and confirming adds no row.
    EXPECT_TRUE(runReturn(
        2,
        [&](TfmDiningItemReturn* d) {
            const QStringList tiles = tileTexts(d->ReasonTiles());
            EXPECT_EQ(tiles.size(), 2);
            // Guards the indexOf below, which would give -1 for a missing tile. The ASSERT leaves
            // only the lambda; runReturn then cancels the dialog.
            ASSERT_TRUE(tiles.contains("不新鲜"));
            ASSERT_TRUE(tiles.contains("菜凉了"));
            QTest::mouseClick(d->ReasonTiles()->viewport(), Qt::LeftButton, {},
                              tileCentre(d->ReasonTiles(), int(tiles.indexOf("菜凉了"))));
            // This check proves the click worked; reason still holds the same text from the first
            // run, so comparing it afterwards would not be enough.
            EXPECT_EQ(d->ReasonEdit()->text(), "菜凉了");
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
        },
        qty, reason));
    EXPECT_EQ(reason, "菜凉了");
    EXPECT_EQ(memoRows("菜凉了", TDiningService::RefundDishMemo), 1);

    // The same text is a memo of its own under another step.
    EXPECT_TRUE(TDiningMemoPicker::Remember("菜凉了", TDiningService::CheckReturnMemo));
    // False here means that nothing new was stored because text and type already exist together.
    EXPECT_FALSE(TDiningMemoPicker::Remember("菜凉了", TDiningService::CheckReturnMemo));
    EXPECT_EQ(memoRows("菜凉了", TDiningService::CheckReturnMemo), 1);
    // One row for the seeded reason and two for the new text, one under each type.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Memo").toInt(), 3);
}

TEST_P(DiningMemoTest, AnEmptyTextIsNeverStored)
{
    // Covers a null string and one of blanks only; both count as no text.
    for (const QString& blank : {QString(), QStringLiteral("  ")})
        EXPECT_FALSE(TDiningMemoPicker::Remember(blank, QStringLiteral("TEMP_HANGGUP_NOTE")));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Memo").toInt(), 0);
}

TEST_P(DiningMemoTest, TypedSearchTextIsPlainTextNotAPattern)
{
    // Each row tests one way to go wrong. With "a'b%" typed, M1 matches as it stands and M4
    // despite its case; M2 lacks the quote, M3 would match only if % were a wildcard, and M5 has
    // the right text but another type.
    addMemo("M1", "a'b%x", TDiningService::RefundDishMemo);
    addMemo("M2", "ab", TDiningService::RefundDishMemo);
    addMemo("M3", "a'bc", TDiningService::RefundDishMemo);
    addMemo("M4", "A'B%", TDiningService::RefundDishMemo);
    addMemo("M5", "a'b%", TDiningService::CheckReturnMemo);
    double qty = 0;
    QString reason;
    runReturn(
        1,
        [&](TfmDiningItemReturn* d) {
            // Four of the five rows: M5 belongs to another step and is not offered.
            EXPECT_EQ(d->ReasonTiles()->ItemCount(), 4);
            typeInto(d->ReasonEdit(), "a'b%");
            EXPECT_EQ(tileTexts(d->ReasonTiles()), (QStringList{"a'b%x", "A'B%"}));
            // Enter takes the first match and moves to the confirm button.
            QTest::keyClick(d->ReasonEdit(), Qt::Key_Return);
            EXPECT_EQ(d->ReasonEdit()->text(), "a'b%x");
            EXPECT_EQ(d->ReasonTiles()->SelectItemIndex(), 0);
            // Taking a tile does not filter again: the edit now reads "a'b%x", which only M1
            // contains, yet both matches stay on show.
            EXPECT_EQ(tileTexts(d->ReasonTiles()).size(), 2);
        },
        qty, reason);
    // Pinyin initials find the Chinese reason.
    addMemo("M6", "菜凉了", TDiningService::RefundDishMemo);
    runReturn(
        1,
        [&](TfmDiningItemReturn* d) {
            // addMemo left the ShortCode of M6 empty, so the match cannot rest on a stored code;
            // "cl" is the start of the initials CLL.
            typeInto(d->ReasonEdit(), "cl");
            EXPECT_EQ(tileTexts(d->ReasonTiles()), QStringList{"菜凉了"});
        },
        qty, reason);
}

TEST_P(DiningMemoTest, ReturnDialogRefusesWrongQuantitiesAndNoReason)
{
    // A value no dialog would return, so that finding it unchanged afterwards proves a refused
    // return leaves qty alone.
    double qty = -1;
    QString reason;
    // Nothing to return: every confirm is refused.
    EXPECT_FALSE(runReturn(
        0,
        [&](TfmDiningItemReturn* d) {
            EXPECT_EQ(d->QtyEdit()->text(), "0");
            typeInto(d->ReasonEdit(), "不要了");
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            EXPECT_TRUE(d->isVisible());
        },
        qty, reason));
    EXPECT_EQ(messages, QStringList(2, "退菜数量必须大于0！"));
    EXPECT_EQ(qty, -1);

    messages.clear();
    EXPECT_FALSE(runReturn(
        3,
        [&](TfmDiningItemReturn* d) {
            // The reason is filled in first so that the quantity, 4 against a maximum of 3, is the
            // only thing left to refuse.
            typeInto(d->ReasonEdit(), "不要了");
            typeInto(d->QtyEdit(), "4");
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            EXPECT_TRUE(d->QtyEdit()->hasFocus());
            typeInto(d->QtyEdit(), "1");
            // With the quantity now valid at 1, a reason of blanks only must be refused in its
            // turn, and the focus goes to the field at fault.
            typeInto(d->ReasonEdit(), "   ");
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            EXPECT_TRUE(d->ReasonEdit()->hasFocus());
            EXPECT_TRUE(d->isVisible());
        },
        qty, reason));
    EXPECT_EQ(messages, (QStringList{"退菜数量不能大于可退数量！", "请注明退菜原因！"}));
    // A reason is remembered only with a confirmed return: the text typed in both runs left no
    // row.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Memo").toInt(), 0);
}

TEST_P(DiningMemoTest, KeypadAddsToTheQuantityAndTheFloatingKeyboardConfirms)
{
    double qty = 0;
    QString reason;
    EXPECT_TRUE(runReturn(
        100,
        [&](TfmDiningItemReturn* d) {
            typeInto(d->QtyEdit(), "1.5");
            // The key adds its amount to what is typed instead of appending digits: 1.5 + 50 gives
            // 51.50, shown with two decimals. The maximum of 100 leaves room for the sum.
            pressKey(d->Keypad(), "_NUM_50");
            EXPECT_EQ(d->QtyEdit()->text(), "51.50");
            typeInto(d->ReasonEdit(), "客人取消");
            QTest::mouseClick(d->KeyboardButton(), Qt::LeftButton);
            // The keyboard is fetched only after the click on its button, and checked before
            // anything is read through it.
            ASSERT_NE(d->Keyboard(), nullptr);
            TCustomKeyboardButton* key = d->Keyboard()->Keyboard->FindButton("_VKRETURN_NUM");
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(d->Keyboard()->Keyboard->CaptionOverrides().GetCaption("_VKRETURN_NUM"),
                      "退菜");
            // Stands in for the OK button: the run returns true without any click on OK, and the
            // reason is remembered just the same.
            pressKey(d->Keyboard()->Keyboard, "_VKRETURN_NUM");
        },
        qty, reason));
    EXPECT_DOUBLE_EQ(qty, 51.5);
    EXPECT_EQ(reason, "客人取消");
    EXPECT_EQ(memoRows("客人取消", TDiningService::RefundDishMemo), 1);
}

TEST_P(DiningMemoTest, ADoubleClickedTileConfirmsTheReturn)
{
    addMemo("M1", "做错了", TDiningService::RefundDishMemo);
    double qty = 0;
    QString reason;
    EXPECT_TRUE(runReturn(
        3,
        [&](TfmDiningItemReturn* d) {
            // One gesture both takes the tile's text as the reason and confirms, with the quantity
            // left at its preset of 3. The reason is already stored, so the row count stays at 1.
            QTest::mouseDClick(d->ReasonTiles()->viewport(), Qt::LeftButton, {},
                               tileCentre(d->ReasonTiles(), 0));
        },
        qty, reason));
    EXPECT_EQ(qty, 3);
    EXPECT_EQ(reason, "做错了");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Memo").toInt(), 1);
}

TEST_P(DiningMemoTest, WithoutTheRightNoDialogOpens)
{
    // U2 is no administrator and has been given no rights. Both calls must return by themselves,
    // since nothing here is set up to answer a dialog.
    login("U2");
    double qty = 0;
    QString reason;
    EXPECT_FALSE(TfmDiningItemReturn::LoadItemReturn("鱼香肉丝", qty, reason, 1));
    EXPECT_FALSE(TfmDiningItemGive::LoadItemGive("鱼香肉丝", qty, 1));
    EXPECT_EQ(messages, QStringList(2, "亲，你没有权限哦，请与管理员联系..."));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_P(DiningMemoTest, GiftDialogRefusesMoreThanTheLineAndGivesThePreset)
{
    double qty = 0;
    bool seen = false;
    WhenShown<TfmDiningItemGive>([&](TfmDiningItemGive* d) {
        seen = true;
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        EXPECT_EQ(d->TitleLabel()->text(), "赠菜 -鱼香肉丝");
        saveScreenshot(d, "TfmDiningItemGive");
        typeInto(d->QtyEdit(), "4");
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
        EXPECT_TRUE(d->isVisible());
        // Both limits are tried from outside, 4 above the line's 3 and then 0; each refusal leaves
        // the dialog open for the next try. The 3 that follows is the limit itself and is
        // accepted.
        typeInto(d->QtyEdit(), "0");
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
        typeInto(d->QtyEdit(), "3");
        // Enter in the quantity only moves the focus to the confirm button; the gift is not given
        // until the click.
        QTest::keyClick(d->QtyEdit(), Qt::Key_Return);
        EXPECT_TRUE(d->OkButton()->hasFocus());
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(TfmDiningItemGive::LoadItemGive("鱼香肉丝", qty, 3));
    EXPECT_TRUE(seen);
    EXPECT_EQ(qty, 3);
    EXPECT_EQ(messages, (QStringList{"赠菜数量不能大于可赠数量！", "赠菜数量必须大于0！"}));
}

TEST_P(DiningMemoTest, SaveAndNewKeepsTheTypeExceptForDishReturns)
{
    WhenShown<TfmDiningMemo>([&](TfmDiningMemo* w) {
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        EXPECT_EQ(w->TitleLabel()->text(), "新增点菜备注");
        EXPECT_EQ(w->cxMaskOrder->text(), "1");
        saveScreenshot(w, "TfmDiningMemo");
        typeInto(w->cxTextName, "菜凉了");
        QTest::mouseClick(w->cxRadioReturn, Qt::LeftButton);
        QTest::mouseClick(w->cxBtnSaveNew, Qt::LeftButton);
        // After a dish return the type is cleared along with the text, so it has to be chosen
        // again; the discount type further down stays checked for the next memo.
        EXPECT_EQ(w->CheckedMemoType(), QString());
        EXPECT_EQ(w->cxTextName->text(), QString());

        typeInto(w->cxTextName, "会员折扣");
        QTest::mouseClick(w->cxRadioAllDiscount, Qt::LeftButton);
        QTest::mouseClick(w->cxBtnSaveNew, Qt::LeftButton);
        EXPECT_EQ(w->CheckedMemoType(), TDiningService::AllDiscountMemo);

        // No text: a hint, nothing saved.
        QTest::mouseClick(w->cxBtnSave, Qt::LeftButton);
        EXPECT_TRUE(w->isVisible());
        // Clears the changed mark so that Cancel closes the window no matter how it treats unsaved
        // input.
        w->DataChangeMonitor()->SetChanged(false);
        QTest::mouseClick(w->cxBtnCancel, Qt::LeftButton);
    });
    // The result is not checked, because the window ends by Cancel even though two memos were
    // saved on the way; the rows tell the outcome.
    TqmEntityForm::NewEntity<TfmDiningMemo>();
    EXPECT_EQ(memoRows("菜凉了", TDiningService::RefundDishMemo), 1);
    EXPECT_EQ(memoRows("会员折扣", TDiningService::AllDiscountMemo), 1);
    EXPECT_EQ(scalar("SELECT DisplayOrder FROM Memo WHERE Memo = '会员折扣'").toInt(), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Memo").toInt(), 2);
}

TEST_P(DiningMemoTest, AHandTypedShortCodeSurvivesEditsOfTheText)
{
    addMemo("M1", "菜凉了", TDiningService::RefundDishMemo);
    // CLL is exactly what the text's initials give, so the window takes the code for a derived one
    // and not for the user's own.
    s().Execute("UPDATE Memo SET ShortCode = 'CLL', DisplayOrder = 3");
    WhenShown<TfmDiningMemo>([&](TfmDiningMemo* w) {
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        EXPECT_EQ(w->TitleLabel()->text(), "编辑点菜备注");
        EXPECT_TRUE(w->cxRadioReturn->isChecked());
        EXPECT_EQ(w->cxMaskOrder->text(), "3");
        // A code that reads as the text's pinyin follows the text.
        typeInto(w->cxTextName, "菜太咸");
        // Moves the focus out of the text edit before the code is read. Cai Tai Xian gives CTX.
        w->cxTextShortCode->setFocus();
        EXPECT_EQ(w->cxTextShortCode->text(), "CTX");
        // One of the user's own stays.
        typeInto(w->cxTextShortCode, "XIAN");
        typeInto(w->cxTextName, "菜太咸了");
        // Leaving the text edit once more gives the window its chance to rewrite the code; a
        // derived one would now be CTXL, but XIAN has to stay.
        w->cxMaskOrder->setFocus();
        EXPECT_EQ(w->cxTextShortCode->text(), "XIAN");
        QTest::mouseClick(w->cxBtnSave, Qt::LeftButton);
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmDiningMemo>("M1"));
    EXPECT_EQ(scalar("SELECT Memo FROM Memo WHERE MemoID = 'M1'").toString(), "菜太咸了");
    EXPECT_EQ(scalar("SELECT ShortCode FROM Memo WHERE MemoID = 'M1'").toString(), "XIAN");
    EXPECT_EQ(scalar("SELECT MemoType FROM Memo WHERE MemoID = 'M1'").toString(),
              TDiningService::RefundDishMemo);
}

TEST_P(DiningMemoTest, ListShowsTheMemosWithTheirTypeCaption)
{
    addMemo("M1", "菜凉了", TDiningService::RefundDishMemo);
    addMemo("M2", "补打一份", TDiningService::ReprintDishMemo);
    TfmDiningMemoList list;
    list.resize(900, 500);
    list.show();
    list.CreateList();
    TqmList* grid = list.qmList();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(list.windowTitle(), "备注说明(赠菜、退单...)");
    EXPECT_EQ(grid->ListView()->DataSet()->RecordCount(), 2);
    QStringList types;
    for (int row = 0; row < grid->ListView()->DataSet()->RecordCount(); ++row)
        types << grid->ListView()->DataSet()->ValueAt(row, "MemoTypeName").toString();
    // Sorted so that the check does not depend on the order in which the list returns its rows.
    types.sort();
    EXPECT_EQ(types, (QStringList{"补打备注", "退菜备注(结账前)"}));
    saveScreenshot(&list, "TfmDiningMemoList");
}

// The advanced search offers every column of the list, the type among them
// as text, and finds the memos of one type by the type's caption.
TEST_P(DiningMemoTest, TheAdvancedSearchFindsTheMemosOfOneType)
{
    addMemo("M1", "菜凉了", TDiningService::RefundDishMemo);
    addMemo("M2", "补打一份", TDiningService::ReprintDishMemo);
    TfmDiningMemoList list;
    list.resize(900, 500);
    list.show();
    list.CreateList();
    QStringList offered;
    // Starts at a kind other than the expected one, so ctText can only have come from the dialog.
    TqmConditonType typeKind = TqmConditonType::ctNull;
    WhenShown<TfmListFilterForm>(
        [&](TfmListFilterForm* dialog) {
            TqmFilterControl* control = dialog->qmFilterList;
            int type = -1;
            for (int i = 0; i < control->ItemCount(); ++i) {
                offered << control->GetItem(i)->FieldID;
                if (control->GetItem(i)->FieldID == "MemoTypeName")
                    type = i;
            }
            // Stops before -1 could be used as an item index if the type column is not offered.
            ASSERT_GE(type, 0);
            typeKind = control->GetItem(type)->ConditionType;
            // The row has to be added first, since the item and the value are then set on row 0.
            control->AddRow();
            control->SetRowItem(0, type);
            // The condition compares with the caption shown in the list, not with the type stored
            // in the Memo table.
            control->GetRow(0)->Values.At(0).Value = QStringLiteral("退菜备注(结账前)");
            QTest::mouseClick(dialog->btnFilter, Qt::LeftButton);
        },
        &list);
    QTest::mouseClick(list.ListPage()->btnAdvancedSearch, Qt::LeftButton);
    EXPECT_EQ(offered,
              (QStringList{"MemoID", "Memo", "ShortCode", "DisplayOrder", "MemoTypeName"}));
    EXPECT_EQ(typeKind, TqmConditonType::ctText);
    // Read after the search has been confirmed, so it holds the filtered rows; M2, of another
    // type, must be gone.
    const TqmDataSet* rows = list.qmList()->ListView()->DataSet();
    QStringList found;
    for (int row = 0; row < rows->RecordCount(); ++row)
        found << rows->ValueAt(row, "MemoID").toString();
    EXPECT_EQ(found, QStringList{"M1"});
}

// The TEST_P bodies are only patterns until this line instantiates them; without it, GoogleTest
// would run none of them.
QM_INSTANTIATE_BOOK_TESTS(DiningMemoTest);
