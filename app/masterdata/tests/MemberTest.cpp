// The member hub on both engines, driven as an administrator drives it: a
// new member starting with its rank's points, the points history, an
// adjustment and a redemption beyond the points, a rank's batch adjustment,
// the rank and settings windows' rules, and the member list's menus.
#include "Member.h"
#include "CardBook.h"
#include "ClickCheckBox.h"
#include "EventLoopWaits.h"
#include "MemberCountAdjust.h"
#include "MemberCountAdjustBat.h"
#include "MemberCountExchage.h"
#include "MemberCountList.h"
#include "MemberMasterList.h"
#include "MemberRank.h"
#include "MemberSetting.h"
#include "Screenshots.h"
#include "WhenShown.h"
#include "qmDataChangeMonitor.h"
#include "qmEntitys.h"
#include "qmICCardService.h"
#include "qmList.h"
#include "qmMemberService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <functional>

namespace {

// One row of MemberCount in comparable form: the kind of entry, the signed change, the points
// after it and the note. Time and ID are left out because a test can't name them beforehand. The
// defaulted comparison covers all four fields, so a right balance reached by a wrong change still
// fails.
struct Journal {
    QString type;
    int change = 0;
    int count = 0;
    QString notes;
    bool operator==(const Journal&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Journal.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Journal& j, std::ostream* os)
{
    *os << j.type.toStdString() << " " << j.change << " " << j.count << " "
        << j.notes.toStdString();
}

// Types through the keyboard, so the box applies its own range and signals. Selecting everything
// first makes the digits replace the old value; otherwise 500 would be typed into the number
// already there.
void typeNumber(QSpinBox* box, int value)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::number(value));
}

// Chooses the item of a drop-down with the keyboard, as a finger on its list
// would.
void chooseItem(QComboBox* box, const QString& key)
{
    // Home puts the box on its first item, so stepping down passes every item wherever the box
    // stood before.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    // The second condition ends the walk at the last item. A key that isn't in the list therefore
    // leaves that last item chosen instead of looping forever.
    while (box->currentData().toString() != key && box->currentIndex() < box->count() - 1)
        QTest::keyClick(box, Qt::Key_Down);
}

// Adds to the card book a rank, R100, that starts its members at 100 points, a figure the cases
// can recognise. Points can be read in three places, the member's row, the journal and the history
// window, and the helpers keep these apart so that a case can compare them.
class MemberTest : public CardBookFixture {
protected:
    void SetUp() override
    {
        CardBookFixture::SetUp();
        if (IsSkipped())
            return;
        // Entities are released here and again in TearDown, so no case works on ones held from
        // another case's book.
        TqmEntitys::ReleaseEntitys();
        exec("INSERT INTO MemberRank (RankID, Code, Name, Discount, InitConsumeCount, RankCount)"
             " VALUES ('R100', '02', '银卡', 9.5, 100, 0)");
    }
    void TearDown() override
    {
        // Comes before the base closes the book, and is left out after a skip, as SetUp then never
        // got as far as using the entities.
        if (!IsSkipped())
            TqmEntitys::ReleaseEntitys();
        CardBookFixture::TearDown();
    }

    // Reads a member's entries oldest first. CountID decides between entries of the same time,
    // which happens easily while the clock stands still.
    static QList<Journal> journal(const QString& memberID)
    {
        QList<Journal> rows;
        TqmDataSetPtr ds = s().ExecQuery("SELECT CountType, ExchangeCount, Count, Notes"
                                         " FROM MemberCount WHERE MemberID = :M"
                                         " ORDER BY CountTime, CountID",
                                         TqmParameters().Add("M", memberID));
        for (ds->First(); !ds->Eof(); ds->Next())
            rows.append({ds->AsString("CountType"), ds->AsInteger("ExchangeCount"),
                         ds->AsInteger("Count"), ds->AsString("Notes")});
        return rows;
    }
    static int points(const QString& memberID)
    {
        return count("SELECT ConsumeCount FROM Member WHERE MemberID = :M",
                     TqmParameters().Add("M", memberID));
    }
    // The last line of the points history window.
    static QStringList lastHistoryLine(const QString& memberID)
    {
        // The handler has to be in place before LoadList opens the window. It copies the texts of
        // columns 1 to 4, leaving out column 0, and then closes the window with OK so that
        // LoadList can return.
        QStringList line;
        WhenShown<TfmMemberCountList>([&](TfmMemberCountList* w) {
            const int last = w->grid->rowCount() - 1;
            for (int c = 1; c < 5; ++c)
                line << w->grid->item(last, c)->text();
            QTest::mouseClick(w->btnOk, Qt::LeftButton);
        });
        TfmMemberCountList::LoadList(memberID);
        return line;
    }
};

} // namespace

TEST_P(MemberTest, PointsFromTheRankThroughAdjustmentRedemptionAndTheBatch)
{
    // Turns point counting on at 1 money per point, so that the 300 paid below is worth 300
    // points.
    exec("UPDATE BusinessSetting SET IsConsumeCount = 1, CountPerRMB = 1");
    // A new member of the rank that starts at 100.
    QString proposed;
    WhenShown<TfmMember>([&](TfmMember* w) {
        EXPECT_EQ(w->lblTitle->text(), QStringLiteral("新增会员"));
        proposed = w->edtCode->text();
        EXPECT_EQ(w->cbRank->currentData().toString(), QStringLiteral("R100"));
        EXPECT_EQ(w->edtConsumeCount->value(), 100);
        // Points can't be adjusted before the member is saved; the same button is enabled when the
        // saved member is opened below.
        EXPECT_FALSE(w->btnAdjustCount->isEnabled());
        typeText(w->edtName, QStringLiteral("王五"));
        QTest::keyClicks(w->edtMobilePhone, "13900000000");
        EXPECT_TRUE(SaveScreenshot(*w, QStringLiteral("Member.png")));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    // The parameter preselects the rank, and the rank in turn fills in the 100 points the handler
    // finds in the window.
    const QStringList params{"TypeID=R100"};
    const QString id = TqmEntityForm::NewEntity<TfmMember>(&params);
    ASSERT_FALSE(id.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(proposed, QStringLiteral("0003"));
    EXPECT_EQ(points(id), 100);
    // Starting points are journalled too, as a change from 0: both the change and the balance are
    // 100.
    EXPECT_EQ(journal(id), (QList<Journal>{{"ADJUST_COUNT", 100, 100, "初始会员积分"}}));

    // 300 paid at one point per 1.
    exec("INSERT INTO DiningBill (BillID, DocNo, EntryTypeID, StatusID, MemberID, PayAmount,"
         " CheckOutDate) VALUES ('D1', 'XF1', 'DINING_BILL', 'CHECKOUT_STATUS', :M, 300, :T)",
         TqmParameters().Add("M", id).Add("T", TqmClock::Now().addSecs(600)));
    // Moves the clock 20 minutes on. The checkout at 10 minutes then lies after the member's
    // creation and before the counting; with the clock left alone, the bill would be dated in the
    // future.
    TqmClock::SetFixedNow(TqmClock::Now().addSecs(1200));
    ASSERT_TRUE(TMemberService::MemberCount(id));
    // 100 starting points and 300 counted make 400. This closing line shows what was counted since
    // the last adjustment, so after the adjustment below it reads 0 and 500.
    EXPECT_EQ(lastHistoryLine(id), (QStringList{"自动累计积分", "300", "400", "当前自动累计积分"}));

    // Adjusted to 500 from the member window.
    int shownAfter = 0;
    bool changedAfter = true;
    WhenShown<TfmMember>([&](TfmMember* w) {
        EXPECT_TRUE(w->btnAdjustCount->isEnabled());
        // Set from inside the outer handler, because the adjusting dialog opens on top of the
        // member window, which stays open and is read again afterwards.
        WhenShown<TfmMemberCountAdjust>([&](TfmMemberCountAdjust* adjust) {
            EXPECT_EQ(adjust->lblCurrent->text(), QStringLiteral("400"));
            typeNumber(adjust->edtCount, 500);
            QTest::mouseClick(adjust->btnOk, Qt::LeftButton);
        });
        QTest::mouseClick(w->btnAdjustCount, Qt::LeftButton);
        // The window has to show the new points without taking them for an edit of its own;
        // otherwise closing it would count as leaving unsaved changes.
        shownAfter = w->edtConsumeCount->value();
        changedAfter = w->DataChangeMonitor()->Changed();
        QTest::mouseClick(w->btnClose, Qt::LeftButton);
    });
    TqmEntityForm::LoadEntity<TfmMember>(id);
    EXPECT_EQ(shownAfter, 500);
    EXPECT_FALSE(changedAfter);
    // The dialog takes the new total, while the journal keeps the difference: 500 typed over 400
    // is a change of 100. Each balance is the one before plus the change, 100, 400, 500.
    EXPECT_EQ(journal(id), (QList<Journal>{{"ADJUST_COUNT", 100, 100, "初始会员积分"},
                                           {"AUTO_COUNT", 300, 400, "会员积分自动累计"},
                                           {"ADJUST_COUNT", 100, 500, "会员积分调整"}}));
    EXPECT_EQ(lastHistoryLine(id), (QStringList{"自动累计积分", "0", "500", "当前自动累计积分"}));

    // A redemption beyond the points is refused and writes nothing.
    QString balance;
    WhenShown<TfmMemberCountExchage>([&](TfmMemberCountExchage* w) {
        EXPECT_EQ(w->lblHeader->text(), QStringLiteral("会员积分兑换-0003-王五"));
        typeNumber(w->edtExchange, 600);
        // The label already shows the result before OK: 500 held less 600 typed gives -100.
        balance = w->lblBalance->text();
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        // The refusal leaves the window open, so Cancel is needed to end it, and LoadExchange then
        // returns false.
        EXPECT_TRUE(w->isVisible());
        QTest::mouseClick(w->btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(TfmMemberCountExchage::LoadExchange(id));
    EXPECT_EQ(balance, QStringLiteral("-100"));
    EXPECT_EQ(messages, QStringList{TMemberCountService::ExchangeBeyondPointsMessage()});
    // The size is still 3, so the refused redemption left no entry, and the member's row keeps its
    // 500.
    EXPECT_EQ(journal(id).size(), 3);
    EXPECT_EQ(points(id), 500);

    // "DIRECT" 0 on the rank sets its members to 0.
    exec("INSERT INTO Member (MemberID, Code, Name, RankID, ConsumeCount, LastConsumeCount)"
         " VALUES ('M9', '0009', '赵六', 'R100', 70, 70)");
    // Drops the redemption's refusal, since the check below compares the whole list of messages.
    messages.clear();
    WhenShown<TfmMemberCountAdjustBat>([&](TfmMemberCountAdjustBat* w) {
        // This first OK comes before any rank is chosen. It is refused with a message and the
        // window stays open for the steps that follow.
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
        chooseItem(w->cbRank, "R100");
        QTest::mouseClick(w->rbDirect, Qt::LeftButton);
        EXPECT_EQ(w->lblCount->text(), QStringLiteral("该等级会员积分直接调整为:"));
        typeNumber(w->edtCount, 0);
        QTest::mouseClick(w->btnOk, Qt::LeftButton);
    });
    EXPECT_TRUE(TfmMemberCountAdjustBat::Load());
    EXPECT_EQ(messages, QStringList{QStringLiteral("请选择要批量修改的会员等级！")});
    // Exactly one question for two clicks on OK: the missing rank is reported before any
    // confirmation is asked for.
    EXPECT_EQ(questions, QStringList{QStringLiteral("确认要批量调整会员积分，调整后不可恢复！")});
    EXPECT_EQ(points(id), 0);
    EXPECT_EQ(points("M9"), 0);
    EXPECT_EQ(points("M1"), 0); // of the other rank, never had any
    // Setting directly to 0 is still journalled as a difference: 0 less the 70 held is -70, with a
    // balance of 0.
    EXPECT_EQ(journal("M9").last(), (Journal{"ADJUST_COUNT", -70, 0, "会员积分批量调整"}));
}

TEST_P(MemberTest, AMembersRankChangesWithoutItsPointsAndFollowsARankSavedElsewhere)
{
    // 42 differs from the 100 that R100 starts with, so points reset by the change of rank would
    // show up.
    exec("UPDATE Member SET ConsumeCount = 42, LastConsumeCount = 42 WHERE MemberID = 'M1'");
    QString followed;
    WhenShown<TfmMember>([&](TfmMember* w) {
        EXPECT_EQ(w->lblTitle->text(), QStringLiteral("编辑会员"));
        EXPECT_TRUE(w->edtCode->isReadOnly());
        chooseItem(w->cbRank, "R100");
        // An existing member keeps its points whatever its new rank starts
        // new members with.
        EXPECT_EQ(w->edtConsumeCount->value(), 42);
        // A rank saved in its own window becomes this member's rank.
        WhenShown<TfmMemberRank>([&](TfmMemberRank* rank) {
            typeText(rank->edtName, QStringLiteral("黑卡"));
            QTest::mouseClick(rank->btnSave, Qt::LeftButton);
        });
        // Opened by the test, not by a button of the member window, which is still open. The
        // member window thus has to learn of the new rank by itself.
        TqmEntityForm::NewEntity<TfmMemberRank>();
        // Waits for the text, as the box need not have caught up the moment the rank window
        // closes. Only the end is compared because more may stand before the name.
        QM_TRY_VERIFY(w->cbRank->currentText().endsWith(QStringLiteral("黑卡")));
        // Kept now, because the next line moves the box away from the new rank.
        followed = w->cbRank->currentData().toString();
        // Choosing R100 again shows that following a rank only moves the selection: the last
        // choice made by hand is the one saved.
        chooseItem(w->cbRank, "R100");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmMember>("M1")) << messages.join('|').toStdString();
    // The ID is looked up by name, since the new rank gets it on saving.
    EXPECT_EQ(followed, value("SELECT RankID FROM MemberRank WHERE Name = '黑卡'"));
    EXPECT_EQ(value("SELECT RankID FROM Member WHERE MemberID = 'M1'"), "R100");
    EXPECT_EQ(points("M1"), 42);

    // Saving and adding starts the next member in the rank just used.
    QString nextRank;
    int nextPoints = -1;
    WhenShown<TfmMember>([&](TfmMember* w) {
        chooseItem(w->cbRank, "R100");
        typeText(w->edtName, QStringLiteral("钱七"));
        // Saves the member and leaves the same window open on an empty one, which is why the next
        // values are read here and Close is still needed.
        QTest::mouseClick(w->btnSaveNew, Qt::LeftButton);
        nextRank = w->cbRank->currentData().toString();
        nextPoints = w->edtConsumeCount->value();
        EXPECT_TRUE(w->edtName->text().isEmpty());
        QTest::mouseClick(w->btnClose, Qt::LeftButton);
    });
    TqmEntityForm::NewEntity<TfmMember>();
    EXPECT_EQ(nextRank, QStringLiteral("R100"));
    // The next member starts from the rank's 100 points, not from an empty box, although nobody
    // has touched the rank again.
    EXPECT_EQ(nextPoints, 100);
    // For a new member, choosing the rank does set the points, unlike for the existing one above.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Member WHERE Name = '钱七' AND RankID = 'R100'"
                    " AND ConsumeCount = 100"),
              1);
}

TEST_P(MemberTest, ARankProposesFullPriceAndKeepsItsDiscountOnTheScaleOfTen)
{
    QStringList hints;
    QString proposed;
    WhenShown<TfmMemberRank>([&](TfmMemberRank* w) {
        proposed = w->edtDiscount->text();
        typeText(w->edtName, QStringLiteral("钻石卡"));
        // One value just above the scale and one below it. Both are refused in the same window,
        // and the hint is read after each attempt so that neither can hide behind the other.
        for (const char* discount : {"10.5", "-1"}) {
            replaceText(w->edtDiscount, discount);
            QTest::mouseClick(w->btnSave, Qt::LeftButton);
            hints << hintOf(w, w->edtDiscount);
        }
        // The limits themselves are allowed: 0 is saved here, and 10 when the rank is opened again
        // below.
        replaceText(w->edtDiscount, "0");
        w->edtInitConsumeCount->setFocus();
        typeNumber(w->edtInitConsumeCount, 50);
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    const QString id = TqmEntityForm::NewEntity<TfmMemberRank>();
    ASSERT_FALSE(id.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(proposed, QStringLiteral("10.0"));
    // Two equal entries, one for each refused discount.
    EXPECT_EQ(hints, QStringList(2, QStringLiteral("折扣率必须是0~10之间的值!")));
    EXPECT_EQ(count("SELECT InitConsumeCount FROM MemberRank WHERE RankID = :ID",
                    TqmParameters().Add("ID", id)),
              50);
    // Compared as a number, so that 0, 0.0 and 0.00 count as the same whichever text an engine
    // returns.
    EXPECT_EQ(
        value("SELECT Discount FROM MemberRank WHERE RankID = :ID", TqmParameters().Add("ID", id))
            .toDouble(),
        0);

    WhenShown<TfmMemberRank>([&](TfmMemberRank* w) {
        EXPECT_EQ(w->lblTitle->text(), QStringLiteral("编辑会员等级"));
        replaceText(w->edtDiscount, "10");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    EXPECT_TRUE(TqmEntityForm::LoadEntity<TfmMemberRank>(id));
    EXPECT_EQ(
        value("SELECT Discount FROM MemberRank WHERE RankID = :ID", TqmParameters().Add("ID", id))
            .toDouble(),
        10);
}

TEST_P(MemberTest, TheSettingsSaveThePointsOptionsAndKeepTheRest)
{
    // Fills in settings that have nothing to do with points, with values that can be recognised
    // afterwards. A save that wrote defaults over the whole row would lose the birthday days or
    // the saving discount.
    exec("UPDATE BusinessSetting SET ICPassword = 'secret', IsBirthdayTip = 1, BirthdayDay = 3,"
         " SavingDiscount = 110, ICType = '', CountPerRMB = 0, IsConsumeCount = 0");
    QString hint;
    WhenShown<TfmMemberSetting>([&](TfmMemberSetting* w) {
        EXPECT_FALSE(w->edtCountPerRMB->isEnabled());
        // The amount can be edited only while points are counted, so the box has to be ticked
        // before anything is typed.
        ClickCheckBox(w->chkConsumeCount);
        EXPECT_TRUE(w->edtCountPerRMB->isEnabled());
        replaceText(w->edtCountPerRMB, "0");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
        // With the points on, an amount of 0 is refused and the window stays open; the hint is
        // kept before 2.5 replaces it.
        hint = hintOf(w, w->edtCountPerRMB);
        replaceText(w->edtCountPerRMB, "2.5");
        ClickCheckBox(w->chkAutoUpdateRank);
        EXPECT_TRUE(SaveScreenshot(*w, QStringLiteral("MemberSetting.png")));
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    EXPECT_TRUE(TfmMemberSetting::LoadSetting()) << messages.join('|').toStdString();
    EXPECT_EQ(hint, QStringLiteral("金额不是为零！"));
    // Read without a condition: the settings are a single row, and every column checked below
    // comes from this one query.
    TqmDataSetPtr row = s().ExecQuery("SELECT * FROM BusinessSetting");
    EXPECT_EQ(row->AsInteger("IsConsumeCount"), 1);
    EXPECT_EQ(row->AsFloat("CountPerRMB"), 2.5);
    EXPECT_EQ(row->AsInteger("IsAutoUpdateRank"), 1);
    EXPECT_EQ(row->AsString("ICPassword"), "secret");
    EXPECT_EQ(row->AsInteger("IsBirthdayTip"), 1);
    EXPECT_EQ(row->AsInteger("BirthdayDay"), 3);
    EXPECT_EQ(row->AsFloat("SavingDiscount"), 110);
    EXPECT_EQ(row->AsString("ICType"), "ICCARD_TOUCH");

    // With the points off, 0 money per point is accepted.
    WhenShown<TfmMemberSetting>([&](TfmMemberSetting* w) {
        // The first window saved the points as on, so this click turns them off.
        ClickCheckBox(w->chkConsumeCount);
        replaceText(w->edtCountPerRMB, "0");
        QTest::mouseClick(w->btnSave, Qt::LeftButton);
    });
    EXPECT_TRUE(TfmMemberSetting::LoadSetting()) << messages.join('|').toStdString();
    EXPECT_EQ(count("SELECT IsConsumeCount FROM BusinessSetting"), 0);
}

// Money per point below zero is refused with the points on and off, and
// the row keeps what it held.
TEST_P(MemberTest, NegativeMoneyPerPointIsRefused)
{
    // 5 is neither the refused amount nor 0, so any write by a refused save would be seen. The
    // second pass starts from the same row, since the first must leave it unchanged.
    exec("UPDATE BusinessSetting SET CountPerRMB = 5, IsConsumeCount = 1");
    for (const bool pointsOn : {true, false}) {
        // Tells in a failure message which of the two passes it came from.
        SCOPED_TRACE(pointsOn);
        QString hint;
        bool stillOpen = false;
        WhenShown<TfmMemberSetting>([&](TfmMemberSetting* w) {
            // The row has the points on, so the second pass clicks three times: off here, on again
            // to type the amount, and off once more before saving.
            if (w->chkConsumeCount->isChecked() != pointsOn)
                ClickCheckBox(w->chkConsumeCount);
            // The box is disabled with the points off: the amount typed
            // before they were switched off is still saved.
            if (!pointsOn)
                ClickCheckBox(w->chkConsumeCount);
            replaceText(w->edtCountPerRMB, "-2.5");
            if (!pointsOn)
                ClickCheckBox(w->chkConsumeCount);
            QTest::mouseClick(w->btnSave, Qt::LeftButton);
            hint = hintOf(w, w->edtCountPerRMB);
            stillOpen = w->isVisible();
            // A window that accepted the amount is gone by now and must not be clicked. One still
            // open has its edits marked as unchanged first, so that Cancel closes it without a
            // question.
            if (w->isVisible()) {
                w->DataChangeMonitor()->SetChanged(false);
                QTest::mouseClick(w->btnCancel, Qt::LeftButton);
            }
        });
        TfmMemberSetting::LoadSetting();
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(hint, TfmMemberSetting::NegativeAmountHint());
        EXPECT_EQ(s().ExecQuery("SELECT CountPerRMB FROM BusinessSetting")->AsFloat("CountPerRMB"),
                  5);
    }
}

TEST_P(MemberTest, TheMemberListFiltersByRankAndItsMenusNeedAMemberAndTheirRights)
{
    TfmMemberMasterList* list = nullptr;
    ASSERT_TRUE(TqmWindows::GetWindows().CreateForm(list));
    list->LoadMasterDetail();
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    // Before any rank is chosen the list holds the members of all ranks.
    EXPECT_EQ(list->qmDetailList->ListView()->DataSet()->RecordCount(), 2);
    // The rank R100 has no members; R1 both.
    const int r100 = static_cast<int>(list->MasterEntityIDs().indexOf("R100"));
    // indexOf returns -1 for a missing rank, and that is no valid row for the item taken next. The
    // position among the IDs is also the row in the navigation list.
    ASSERT_GE(r100, 0);
    QListWidgetItem* item = list->navMaster->item(r100);
    // visualItemRect is given in the viewport's coordinates, so the click is sent to the viewport
    // and not to the list widget.
    QTest::mouseClick(list->navMaster->viewport(), Qt::LeftButton, {},
                      list->navMaster->visualItemRect(item).center());
    EXPECT_EQ(list->qmDetailList->ListView()->DataSet()->RecordCount(), 0);
    // With no rows there is no member to act on, so the command asks for one instead of opening a
    // window.
    list->actCardPassword->trigger();
    EXPECT_EQ(messages, QStringList{QStringLiteral("请选择一个需要修改密码的会员！")});

    // The first entry of the view list brings back the members of every rank, which undoes the
    // filter.
    QListWidgetItem* all = list->navView->item(0);
    QTest::mouseClick(list->navView->viewport(), Qt::LeftButton, {},
                      list->navView->visualItemRect(all).center());
    ASSERT_EQ(list->qmDetailList->ListView()->DataSet()->RecordCount(), 2);
    list->qmDetailList->ListView()->LocateKey("M1");
    EXPECT_EQ(list->FocusedMemberID(), QStringLiteral("M1"));
    messages.clear();
    // The same command now has a member and gets one step further: M1 was never issued a card, so
    // there is no password to change.
    list->actCardPassword->trigger();
    EXPECT_EQ(messages, QStringList{QStringLiteral("该会员没有发放充值卡，无密码可修改")});
    EXPECT_TRUE(SaveScreenshot(*list, QStringLiteral("MemberMasterList.png")));
    delete list;

    // A cashier with the member right alone: no card or points menus.
    exec("INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin)"
         " VALUES ('U2', 'cash', '收银员', 0)");
    exec("INSERT INTO UserLoginPermission (UserLoginID, PermissionID) VALUES ('U2', "
         "'_DINING_MEMBER')");
    // Follows both inserts, because logging in reloads the users and the permissions. The list is
    // created after it, so its menus start with the cashier's rights.
    logIn("U2");
    ASSERT_TRUE(TqmWindows::GetWindows().CreateForm(list));
    list->LoadMasterDetail();
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    EXPECT_FALSE(list->actAdjustCount->isEnabled());
    EXPECT_FALSE(list->btnSetting->isEnabled());
    for (QAction* a : {list->actIssueCard, list->actCardList, list->actCardPassword, list->actTopUp,
                       list->actCardBills})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    // Redeeming points stays open to the member right alone, unlike adjusting them.
    EXPECT_TRUE(list->actExchange->isEnabled());
    delete list;
}

// The member list stands modal over the main window, as the menu opens it;
// every window its menus and buttons open belongs to the list, so the window
// manager keeps that window above the list, and when it closes the list comes
// back, not the main window over it.
TEST_P(MemberTest, TheMemberListsWindowsBelongToTheList)
{
    QWidget mainWindow;
    mainWindow.resize(1024, 700);
    mainWindow.show();
    TqmWindows& windows = TqmWindows::GetWindows();
    // The window registry is shared by the whole program, so this setting outlasts the test unless
    // it is taken back at the end.
    windows.SetMainWindow(&mainWindow, nullptr);
    TfmMemberMasterList* list = nullptr;
    ASSERT_TRUE(windows.CreateForm(list));
    list->LoadMasterDetail();
    list->setWindowModality(Qt::ApplicationModal);
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    // The commands below act on the focused member; without one they would answer with a message
    // and open no window.
    list->qmDetailList->ListView()->LocateKey("M1");
    ASSERT_EQ(list->FocusedMemberID(), QStringLiteral("M1"));

    // The first window each command brings up, and its owner; closed at once.
    struct Shown {
        // Name and owner are noted while the window is still there, as it may no longer exist when
        // they are checked.
        QString name;
        QWidget* owner = nullptr;
    };
    QList<Shown> shown;
    // A command doesn't return while its modal window is open, so the window has to be closed from
    // within its event loop. The timer does that, looking every 10 milliseconds.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // The list is modal itself and must be passed over, or the timer would close it between
        // two commands.
        if (!modal || modal == list || !modal->isVisible())
            return;
        // The owner is taken as the top-level window of the parent, so a parent that is only a
        // button or panel inside the list counts as the list.
        shown.append({QString::fromLatin1(modal->metaObject()->className()),
                      modal->parentWidget() ? modal->parentWidget()->window() : nullptr});
        modal->close();
    });
    closer.start();
    struct Command {
        const char* name;
        std::function<void()> press;
    };
    const QList<Command> commands{
        {"积分历史", [&] { list->actCountList->trigger(); }},
        {"积分兑换", [&] { list->actExchange->trigger(); }},
        {"调整积分", [&] { list->actAdjustCount->trigger(); }},
        {"充值卡管理", [&] { list->actCardList->trigger(); }},
        {"消费记录", [&] { list->actCardBills->trigger(); }},
        {"会员充值", [&] { list->actTopUp->trigger(); }},
        {"会员设置", [&] { QTest::mouseClick(list->btnSetting, Qt::LeftButton); }},
    };
    for (const Command& command : commands) {
        // Starts each command with an empty record, so that the first entry belongs to this
        // command and not to the one before.
        shown.clear();
        command.press();
        // A command that was refused opens nothing and usually says why, hence the messages in the
        // output. Without this stop, first() would be called on an empty list.
        ASSERT_FALSE(shown.isEmpty())
            << command.name << " showed nothing: " << messages.join('|').toStdString();
        // Only the first window of a command is compared; further ones may belong to that window
        // instead of the list.
        EXPECT_EQ(shown.first().owner, list)
            << command.name << ": " << shown.first().name.toStdString() << " belongs to "
            << (shown.first().owner ? shown.first().owner->metaObject()->className() : "nobody");
        // Once the command has returned, the list must be the active modal window again.
        EXPECT_EQ(QApplication::activeModalWidget(), list) << command.name;
    }
    // Stopped before the list is deleted, since the handler compares against that pointer.
    closer.stop();
    delete list;
    // The main window is a local of this test, so the registry has to let go of it before it is
    // destroyed.
    windows.SetMainWindow(nullptr, nullptr);
}

// Supplies the engines for every case above; a new TEST_P on MemberTest is picked up without
// further registration.
QM_INSTANTIATE_BOOK_TESTS(MemberTest);
