// An owner's first day on the sample restaurant a first start makes, on both
// engines, with nothing set up beforehand: the administrator gives half the
// bill off, a member of the sample's rank pays with a topped-up card, the
// sample's raw material is bought in from the sample's supplier, and a
// voucher pays part of a bill.
#include "../../../components/tests/WhenShown.h"
#include "DiningBillDiscount.h"
#include "TestBook.h"
#include "TillCheckout.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmDiningService.h"
#include "qmICCardService.h"
#include "qmMemberService.h"
#include "qmSession.h"
#include "qmStockDocService.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The moment every test runs at. openBill counts back from it: the bill opens 3600 seconds
// earlier, at 18:00, and its dish is ordered 3000 seconds earlier, at 18:10.
const QDateTime kNow(QDate(2026, 12, 14), QTime(19, 0));

// What the sample restaurant holds.
const QString kAdmin = QStringLiteral("10000");
const QString kTable = QStringLiteral("101");          // A01
const QString kKungPaoChicken = QStringLiteral("103"); // 宫保鸡丁 38.00
// Table, room, department and waiter all carry the key 101, each in its own table, so swapping two
// of these constants compiles and may go unnoticed.
const QString kStock = QStringLiteral("101");
const QString kDepartment = QStringLiteral("101");
const QString kWaiter = QStringLiteral("101");

TqmCurrency money(double value)
{
    return TqmCurrency::FromDouble(value);
}

// Asks for the session on each call instead of keeping a reference, so a helper works on whichever
// session is current. One must exist before the first call, which is why nothing here is used
// before the fixture's SetUp.
TqmSession& s()
{
    return *TqmSession::GetSession();
}

QString scalar(const QString& sql, const TqmParameters& p = {})
{
    return VarToString(s().ExecQueryScale(sql, p));
}

// The one row the sample has of a table, by the condition.
QString sampleID(const QString& key, const QString& table, const QString& where)
{
    // The three-argument arg fills the markers in one pass, so a percent sign inside the condition
    // is not taken for a marker. The pieces become SQL text, not parameters, so pass only literals
    // and keys read from the book.
    TqmDataSetPtr ds = s().ExecQuery(QString("SELECT %1 FROM %2 WHERE %3").arg(key, table, where));
    EXPECT_EQ(ds->RecordCount(), 1) << table.toStdString();
    return ds->AsString(key);
}

// One payment line. For a voucher both amounts are given, as in 20 paid by a face of 20; cash and
// card lines leave face at 0.
struct Pay {
    QString method;
    double amount = 0;
    double face = 0;
};

} // namespace

// Adds to the sample book what a checkout needs: a fixed time, a station, a shift and a logged-in
// administrator. Each TEST_P starts from this state and TearDown puts the shared environment back.
class SampleDayTest : public SampleBookFixture {
protected:
    void SetUp() override
    {
        SampleBookFixture::SetUp();
        // The base may skip the test, and then nothing below has been changed. TearDown makes the
        // same check, so the two must stay in step.
        if (IsSkipped())
            return;
        TqmClock::SetFixedNow(kNow);
        TqmAppEnv* env = TqmAppEnv::getAppEnv();
        // The environment object outlives the test, so its three values are kept before they are
        // overwritten further down.
        m_posSite = env->LocalPosSiteID;
        m_shift = env->WorkShiftID;
        m_user = env->UserLoginID;
        // The station the first login makes, selling from the sample's room.
        s().Execute("INSERT INTO PosSite (PosSiteID, Code, Name, DepartmentID, StockID)"
                    " VALUES ('PS1', '01', '收银台', :D, :S)",
                    TqmParameters().Add("D", kDepartment).Add("S", kStock));
        env->LocalPosSiteID = "PS1";
        env->WorkShiftID = "SH1";
        // The administrator is set in the environment and, below, in the login service; the
        // discount test expects this user as DiscountOperatorID.
        env->UserLoginID = kAdmin;
        TUserLoginService::LoadUserLoginsCache();
        TUserLoginService::SetCurrentUserLogin(kAdmin);
        // Messages are gathered here so that a test can assert on them. The hook captures this, so
        // it has to be removed before the fixture object is destroyed.
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { m_messages.append(text); });
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            // Undoes SetUp only if SetUp got that far; otherwise the saved values are still empty
            // and would overwrite the real ones.
            TqmWindows::GetWindows().SetShowMessageHook({});
            TUserLoginService::SetCurrentUserLogin(QString());
            TqmAppEnv* env = TqmAppEnv::getAppEnv();
            env->LocalPosSiteID = m_posSite;
            env->WorkShiftID = m_shift;
            env->UserLoginID = m_user;
        }
        TqmClock::Release();
        // The base goes last, mirroring SetUp, where it went first.
        SampleBookFixture::TearDown();
    }

    // A bill opened on table A01 with one 宫保鸡丁 (38.00) for the member, if
    // any, and that member's card.
    static QString openBill(const QString& memberID = QString(), const QString& cardID = QString())
    {
        const QString billID = s().GetEntityNextID("DiningBill");
        // The head's 38 for both amounts is written by hand and has to match the single line
        // inserted below.
        s().Execute("INSERT INTO DiningBill (BillID, DocNo, DocDate, DiningDate, EntryTypeID,"
                    " StatusID, TableID, Persons, MemberID, ICCardID, ExpendAmount,"
                    " PayableAmount) VALUES (:ID, :DocNo, :At, :At, 'DINING_BILL',"
                    " 'BILL_STATUS', :T, 2, :M, :C, 38, 38)",
                    TqmParameters()
                        .Add("ID", billID)
                        .Add("DocNo", "XS" + billID)
                        .Add("At", kNow.addSecs(-3600))
                        .Add("T", kTable)
                        .Add("M", memberID)
                        .Add("C", cardID));
        // Table and bill point at each other: the bill holds TableID, the table holds
        // DiningBillID. The voucher test relies on DINING here when it later expects WAITING.
        s().Execute("UPDATE DiningTable SET DiningStatus = 'DINING', DiningBillID = :ID"
                    " WHERE TableID = :T",
                    TqmParameters().Add("ID", billID).Add("T", kTable));
        // Discount counts in tenths of the price, so 10 leaves it whole: 38 * 10 / 10 = 38. The
        // product's key is bound as its unit too.
        s().Execute("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID,"
                    " DiningTime, Price, Discount, DiscountPrice, Quantity, Amount,"
                    " DiningTableID) VALUES (:L, :ID, :P, :P, 'JI_QI', :At, 38, 10, 38, 1, 38,"
                    " :T)",
                    TqmParameters()
                        .Add("L", s().GetEntityNextID("DiningBillLine"))
                        .Add("ID", billID)
                        .Add("P", kKungPaoChicken)
                        .Add("At", kNow.addSecs(-3000))
                        .Add("T", kTable));
        return billID;
    }

    // The checkout's save: the bill paid with these lines in one
    // transaction; the service's error, empty when it was saved.
    static QString settle(const QString& billID, const QList<Pay>& pays)
    {
        // The callback only fills in the payment rows, one Append and Post for each Pay; the bill
        // dataset it is also handed goes unused.
        return SettleAtTheTill(billID, [&](TqmDataSet& payDs, const TqmDataSet&) {
            for (const Pay& p : pays) {
                payDs.Append();
                payDs.SetValue("PayMethodID", p.method);
                payDs.SetValue("Amount", QVariant::fromValue(money(p.amount)));
                payDs.SetValue("FaceAmount", QVariant::fromValue(money(p.face)));
                payDs.Post();
            }
        });
    }

    QStringList m_messages;
    QObject m_watch;

private:
    QString m_posSite;
    QString m_shift;
    QString m_user;
};

// The administrator gives half of a 70.00 bill off, as an amount and as a
// rate, in the checkout's allowance dialog.
TEST_P(SampleDayTest, TheAdministratorGivesHalfTheBillOff)
{
    // Both cases must take 35 off 70: the amount is typed as it is, while the rate 5 means five
    // tenths, 70 * 5 / 10 = 35.
    struct Case {
        const char* method;
        const char* typed;
    };
    for (const Case& c : {Case{"AMOUNT", "35"}, Case{"RATE", "5"}}) {
        QString hint;
        // Set up before the dialog exists, because Load below gives its result only once the
        // dialog has been answered, so the clicks must come from within it.
        WhenShown<TfmDiningBillDiscount>(
            [&](TfmDiningBillDiscount* d) {
                QTest::mouseClick(d->MethodButton(c.method), Qt::LeftButton);
                QLineEdit* value = d->ValueEdit();
                value->setFocus();
                // Selecting first makes the typed digits replace whatever the field already shows
                // instead of being added to it.
                value->selectAll();
                QTest::keyClicks(value, c.typed);
                d->MemoBox()->lineEdit()->setFocus();
                // keyClicks sends single Latin-1 characters, so the Chinese memo is delivered the
                // way an input method commits text.
                QInputMethodEvent commit;
                commit.setCommitString(QStringLiteral("开业酬宾"));
                QApplication::sendEvent(d->MemoBox()->lineEdit(), &commit);
                QTest::mouseClick(d->OkButton(), Qt::LeftButton);
                // Still visible after OK means the entry was not accepted. Rejecting closes the
                // dialog so that Load returns and the test fails with the hint instead of waiting.
                if (d->isVisible()) {
                    hint = "refused";
                    d->reject();
                }
            },
            &m_watch);
        TAllDiscountInfo info;
        TfmDiningBillDiscount dialog;
        EXPECT_TRUE(dialog.Load(money(70), info)) << c.method << " " << hint.toStdString();
        EXPECT_EQ(info.DiscountAmount, money(35)) << c.method;
        EXPECT_EQ(info.DiscountOperatorID, kAdmin) << c.method;
    }
    // Checked after the loop, so a message shown in either case fails the test.
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

// A member of the sample's rank gets a card, tops it up with 100.00 in cash
// and pays a 38.00 bill with it.
TEST_P(SampleDayTest, AMemberOfTheSampleRankPaysWithATopedUpCard)
{
    // Exactly one rank must exist, since its key is read from the current row without searching.
    TqmDataSetPtr ranks = TMemberService::GetMemberRankView();
    ASSERT_EQ(ranks->RecordCount(), 1);
    const QString rankID = ranks->AsString("RankID");

    TqmDataSetPtr member = TMemberService::GetMemberByID(QString());
    member->Append();
    member->SetValue("Code", "0001");
    member->SetValue("Name", "王先生");
    member->SetValue("RankID", rankID);
    member->SetValue("MobilePhone", "13900000000");
    member->Post();
    ASSERT_TRUE(TMemberService::SaveMember(*member));
    // The test never sets MemberID; the save puts it into the same dataset, so it can be read only
    // afterwards.
    const QString memberID = member->AsString("MemberID");
    ASSERT_FALSE(memberID.isEmpty());
    EXPECT_EQ(TMemberService::GetMemberViewByID(memberID)->AsString("RankName"),
              ranks->AsString("Name"));

    TqmDataSetPtr card = TICCardService::GetICCardByID(QString());
    card->Append();
    // The card's code is made from the member's key, so the member has to be saved first.
    card->SetValue("Code", TICCardService::NewCardCode(memberID));
    card->SetValue("MemberID", memberID);
    card->SetValue("ICCardType", TICCardService::VirtualCard);
    card->Post();
    ASSERT_TRUE(TICCardService::SaveICCard(*card));
    const QString cardID = card->AsString("ICCardID");

    TqmDataSetPtr topUp = TICCardService::GetICCardBillByID(QString());
    topUp->Append();
    topUp->SetValue("EntryTypeID", TICCardService::SaveEntry);
    topUp->SetValue("ICCardID", cardID);
    topUp->SetValue("MemberID", memberID);
    // The card is credited with as much as is taken in cash, 100 for 100, with no bonus.
    topUp->SetValue("Amount", QVariant::fromValue(money(100)));
    topUp->SetValue("IncomeAmount", QVariant::fromValue(money(100)));
    topUp->SetValue("IncomePayMethodID", TDiningService::CashPayMethod);
    topUp->Post();
    ASSERT_TRUE(TICCardService::SaveICCardBill(*topUp));
    EXPECT_EQ(TICCardService::GetMemberBalanceAmount(memberID), money(100));

    const QString billID = openBill(memberID, cardID);
    const QString error = settle(billID, {{"_SAVE_CARD", 38}});
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(billID), TDiningService::CheckoutStatus);
    EXPECT_EQ(TICCardService::GetMemberBalanceAmountDirect(memberID), money(62));
    // This getter was already asked when the balance was 100, so an answer kept from then would
    // fail here; both must now give 100 - 38 = 62.
    EXPECT_EQ(TICCardService::GetMemberBalanceAmount(memberID), money(62));
}

// 10 jin of the sample's raw material bought in from the sample's supplier,
// whose usual contact the receipt names, into the sample's room.
TEST_P(SampleDayTest, TheSampleRawMaterialIsBoughtFromTheSampleSupplier)
{
    const QString supplierID = sampleID("SupplierID", "Supplier", "IsDelete = 0");
    const QString contactID = sampleID("ContactID", "SupplierContact",
                                       "IsNormal = 1 AND SupplierID = '" + supplierID + "'");
    const QString materialID = sampleID("ProductID", "Product", "ProductType = 'RAW_PRODUCT'");
    // The line is bought in the material's own default unit, which the view below must name as 斤.
    const QString unitID = scalar("SELECT DefaultUnitID FROM Product WHERE ProductID = :P",
                                  TqmParameters().Add("P", materialID));

    TqmDataSetPtr head = TReceiveService::GetReceiveByID(QString());
    TqmDataSetPtr lines = TReceiveService::GetReceiveLinesByID(QString());
    head->Append();
    head->SetValue("DocNo", "CG0001");
    head->SetValue("DocDate", kNow);
    head->SetValue("StockID", kStock);
    head->SetValue("DepartmentID", kDepartment);
    head->SetValue("EmployeeID", kWaiter);
    head->SetValue("OperatorID", kAdmin);
    head->SetValue("SupplierID", supplierID);
    head->SetValue("ContactID", contactID);
    // Head and line totals are both entered by hand and must agree: 10 * 15 = 150.
    head->SetValue("Amount", QVariant::fromValue(money(150)));
    head->Post();
    lines->Append();
    lines->SetValue("ProductID", materialID);
    lines->SetValue("UnitID", unitID);
    lines->SetValue("Quantity", 10.0);
    lines->SetValue("Price", QVariant::fromValue(money(15)));
    lines->SetValue("Amount", QVariant::fromValue(money(150)));
    lines->Post();
    ASSERT_TRUE(TReceiveService::SaveReceive(head.get(), lines.get(), "RECEIVE"));
    // Returns to the head's only row before its new key is read.
    head->First();
    const QString receiveID = head->AsString("ReceiveID");

    TqmDataSetPtr view = TReceiveService::GetReceiveViewByID(receiveID);
    ASSERT_EQ(view->RecordCount(), 1);
    EXPECT_EQ(view->AsString("SupplierName"), "鲜达食材行");
    EXPECT_EQ(view->AsString("ContactName"), "刘经理");
    EXPECT_EQ(view->AsString("StockName"), "主仓库");
    TqmDataSetPtr viewLines = TReceiveService::GetReceiveLinesViewByID(receiveID);
    ASSERT_EQ(viewLines->RecordCount(), 1);
    EXPECT_EQ(viewLines->AsString("ProductName"), "猪肉");
    EXPECT_EQ(viewLines->AsString("UnitName"), "斤");
    // The stock flow must hold the receipt once: no rows would give 0, and a doubled posting 20.
    EXPECT_EQ(scalar("SELECT SUM(UnitQty) FROM BillLineFlow WHERE EntryID = :E"
                     " AND EntryTypeID = 'RECEIVE' AND StockID = :S",
                     TqmParameters().Add("E", receiveID).Add("S", kStock))
                  .toDouble(),
              10);
}

// A 20.00 voucher and 18.00 in cash pay a 38.00 bill.
TEST_P(SampleDayTest, AVoucherPaysPartOfABill)
{
    // The voucher method is found by its flag, not by a fixed key.
    const QString voucherID = sampleID("PayMethodID", "PayMethod", "IsFaceAmout = 1");
    const QString billID = openBill();
    // The two lines add up to the whole bill, 20 + 18 = 38.
    const QString error = settle(billID, {{voucherID, 20, 20}, {"_CASE", 18}});
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    TqmDataSetPtr pays = TDiningService::GetDiningBillPayLineViewByID(billID);
    QStringList paid;
    for (pays->First(); !pays->Eof(); pays->Next())
        paid << pays->AsString("PayName") + ":" + pays->AsCurrency("Amount").ToString() + "/" +
                    pays->AsCurrency("FaceAmount").ToString();
    // Sorting makes the comparison independent of the order in which the view returns the lines.
    paid.sort();
    EXPECT_EQ(paid, (QStringList{"代金券:20/20", "现金:18/0"}));
    // Paying the bill in full must also free the table that openBill marked as DINING.
    EXPECT_EQ(scalar("SELECT DiningStatus FROM DiningTable WHERE TableID = :T",
                     TqmParameters().Add("T", kTable)),
              "WAITING");
}

// TEST_P only defines the bodies; this line supplies the parameters they run with.
QM_INSTANTIATE_BOOK_TESTS(SampleDayTest);
