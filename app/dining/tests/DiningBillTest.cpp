// The checkout window on a book, on both engines: what it shows of a bill,
// settling in cash with change, the checks before settling, two cashiers on
// one bill, merged tables settled through any of their bills, and a bill
// that cannot be read.
#include "DiningBill.h"
#include "../../../components/tests/WhenShown.h"
#include "ClassOperations.h"
#include "CommonFunc.h"
#include "DiningAmountParts.h"
#include "DiningBillDiscount.h"
#include "DiningChangeSigner.h"
#include "DiningLineDiscount.h"
#include "DiningPay.h"
#include "DiningTestSupport.h"
#include "DiningWindows.h"
#include "LocalPrograms.h"
#include "TestBook.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmClosePrompt.h"
#include "qmDataChangeMonitor.h"
#include "qmDiningService.h"
#include "qmEmulatedCardReader.h"
#include "qmICCard.h"
#include "qmLookupComboBox.h"
#include "qmPrintTaskClient.h"
#include "qmSession.h"
#include "qmTouchKeyboard.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"
#include "qmWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QDateTime kNow(QDate(2026, 12, 13), QTime(19, 30));

// Parses a literal amount for comparison. The result of Parse is dereferenced without a check, so
// the text has to be a plain figure that parses, such as "80" or "30.8", without a currency sign.
TqmCurrency money(const char* text)
{
    return *TqmCurrency::Parse(QString::fromLatin1(text));
}

// The window with its loading at hand, as the class operation runs it.
class TestDiningBill : public TfmDiningBill {
public:
    // Does what a load needs, in its order: the form's creation step first, then the entity, so
    // that the controls are set up before the bill is put into them. Returns whether the load
    // succeeded; showing the window is left to the caller.
    bool Load(const QString& billID)
    {
        RunFormCreate();
        return DoLoadEntity(billID, nullptr);
    }
    template <class T>
    T* control(const char* name)
    {
        // Looks the child up by object name and type together. A name that is not there, or one
        // that belongs to another widget class, gives null, and most callers use the pointer at
        // once, so a renamed control shows up as a crash in the test.
        return findChild<T*>(QString::fromLatin1(name));
    }
};

} // namespace

// The fixture gives each test a small restaurant: one station, one cashier logged in, three tables
// of one type and four products. Tests add bills and lines through the static helpers, open the
// window with open(), drive it with real clicks and keys, and then read the result from the book.
// Messages and questions the window raises end up in m_messages and m_questions instead of on the
// screen, which is why many tests end by checking that the list is empty.
class DiningBillTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        // The base fixture prepares the book and may skip the test. After a skip nothing below may
        // run, and TearDown makes the same check so that it does not restore values that were not
        // saved.
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmClock::SetFixedNow(kNow);
        TqmAppEnv* env = TqmAppEnv::getAppEnv();
        // The station and shift belong to the one environment object of the whole program, so
        // their former values are kept here and put back by TearDown. Without that, later tests
        // would run as station PS1 in shift SH1.
        m_posSite = env->LocalPosSiteID;
        m_shift = env->WorkShiftID;
        env->LocalPosSiteID = "PS1";
        env->WorkShiftID = "SH1";
        exec("INSERT INTO Stock (StockID, Code, Name) VALUES ('S1', '01', '前台仓')");
        exec("INSERT INTO PosSite (PosSiteID, Code, Name, DepartmentID, StockID)"
             " VALUES ('PS1', '01', '前台', 'DEP1', 'S1')");
        exec("INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin)"
             " VALUES ('U1', 'zs', '张三', 1)");
        // The login row has to exist before it is made the current user, and the permissions are
        // reloaded last because they are those of the current user.
        TUserLoginService::SetCurrentUserLogin("U1");
        TUserLoginsPermissions::GetCurrent().ReLoadPermission();
        // A minimum charge of 100 per table lies on the type all three tables share. It has no
        // effect on most tests, whose bills stay below it, because it is enforced once the setting
        // FEE / IS_MINFEE is 'Y'.
        exec("INSERT INTO DiningTableType (TableTypeID, Code, Name, Capability, MinFee)"
             " VALUES ('TT1', '01', '大厅', 4, 100)");
        // The same value serves as the table's ID and its code, so a bill on A01 is shown as
        // "A01(桌A01)": the code, then the name in brackets.
        for (const char* code : {"A01", "A02", "A03"})
            exec("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID)"
                 " VALUES (:ID, :ID, :Name, 'TT1')",
                 TqmParameters()
                     .Add("ID", QString::fromLatin1(code))
                     .Add("Name", "桌" + QString::fromLatin1(code)));
        addDish("D1", "0001", "可乐");
        addDish("D2", "0002", "宫保鸡丁");
        addDish("D3", "0003", "米饭");
        addDish("SET", "0004", "双人套餐");
        RegisterDiningWindows();
        // Both hooks capture this fixture and are stored outside it, so TearDown has to clear
        // them. A message raised after the fixture is gone would otherwise write into a destroyed
        // list.
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { m_messages.append(text); });
        // The answer is read when the question comes up, not when the hook is set, so a test can
        // press the same button twice and answer differently by changing m_answer in between.
        TqmWindows::GetWindows().SetShowQuestionHook(
            [this](QWidget*, const QString& text, QMessageBox::StandardButtons) {
                m_questions.append(text);
                return m_answer;
            });
    }
    void TearDown() override
    {
        // Undoes SetUp for what outlives a test: hooks, current user, station and shift. After a
        // skip the saved IDs are still empty, and restoring them would wipe the real ones.
        if (!IsSkipped()) {
            TqmWindows::GetWindows().SetShowMessageHook({});
            TqmWindows::GetWindows().SetShowQuestionHook({});
            TUserLoginService::SetCurrentUserLogin(QString());
            TqmAppEnv::getAppEnv()->LocalPosSiteID = m_posSite;
            TqmAppEnv::getAppEnv()->WorkShiftID = m_shift;
        }
        // Runs after a skipped test too. The clock is released before the base fixture is torn
        // down, so whatever follows sees the real time again.
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    static TqmSession& s() { return *TqmSession::GetSession(); }
    static void exec(const QString& sql, const TqmParameters& p = {}) { s().Execute(sql, p); }
    static QVariant scalar(const QString& sql, const TqmParameters& p = {})
    {
        return s().ExecQueryScale(sql, p);
    }
    static TqmParameters id(const QString& value) { return TqmParameters().Add("ID", value); }
    // The table name and the condition are spliced into the SQL text, so they have to be literals
    // of the test; values go in through the parameters. The condition names its placeholders
    // itself, for example "BillID = :ID" together with id(bill).
    static int count(const QString& table, const QString& where, const TqmParameters& p)
    {
        return scalar(QString("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where), p).toInt();
    }

    // Adds a product with a single unit that is both its smallest and its default one, at factor
    // 1, so quantities need no conversion. The unit's ID is the product's ID plus "U" (D1 has
    // D1U); addLine builds the same ID, so the two have to stay in step.
    static void addDish(const QString& id, const QString& code, const QString& name)
    {
        exec("INSERT INTO Product (ProductID, Code, Name, ShortCode, DefaultUnitID, MinUnitID)"
             " VALUES (:ID, :Code, :Name, :Code, :Unit, :Unit)",
             TqmParameters()
                 .Add("ID", id)
                 .Add("Code", code)
                 .Add("Name", name)
                 .Add("Unit", id + "U"));
        exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
             " VALUES (:ID, :P, '份', 1, 1, 1)",
             TqmParameters().Add("ID", id + "U").Add("P", id));
    }

    // An open bill on a table, with no lines yet.
    static QString openBill(const QString& tableID)
    {
        // The ID comes from the session's own numbering. The document number is "XS" plus that ID,
        // which the tests use to find the bill's log rows and to strip the number from a printed
        // receipt.
        const QString billID = s().GetEntityNextID("DiningBill");
        exec("INSERT INTO DiningBill (BillID, DocNo, DocDate, DiningDate, EntryTypeID, StatusID,"
             " TableID, Persons) VALUES (:ID, :DocNo, :At, :At, 'DINING_BILL', 'BILL_STATUS',"
             " :T, 2)",
             id(billID)
                 .Add("DocNo", "XS" + billID)
                 .Add("At", kNow.addSecs(-3600))
                 .Add("T", tableID));
        // A table in use points back to its bill. Both sides are written here, so that a test can
        // tell from tableState whether settling freed the table: "DINING/" plus the bill ID
        // before, "WAITING/" after.
        exec("UPDATE DiningTable SET DiningStatus = 'DINING', DiningBillID = :ID"
             " WHERE TableID = :T",
             id(billID).Add("T", tableID));
        return billID;
    }
    // Adds a served line and returns its ID. The rate counts in tenths, so 10 is the full price
    // and 8.5 takes 15% off: price 10 at 8.5 gives a discounted price of 8.50, and two of them an
    // amount of 17.00. The quantity is what is left to pay for; returned and given pieces are
    // stored beside it and do not reduce the amount.
    static QString addLine(const QString& billID, const QString& product, double quantity,
                           double price, double rate = 10, double returnQty = 0, double giveQty = 0)
    {
        const QString lineID = s().GetEntityNextID("DiningBillLine");
        exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID,"
             " DiningTime, Price, Discount, DiscountPrice, Quantity, ReturnQty, GiveQty, Amount,"
             " IsPackage) VALUES (:L, :ID, :P, :U, 'JI_QI', :At, :Price, :Rate, :DPrice, :Q,"
             " :R, :G, :Amount, :Pack)",
             id(billID)
                 .Add("L", lineID)
                 .Add("P", product)
                 .Add("U", product + "U")
                 .Add("At", kNow.addSecs(-3000))
                 .Add("Price", price)
                 .Add("Rate", rate)
                 .Add("DPrice", price * rate / 10)
                 .Add("Q", quantity)
                 .Add("R", returnQty)
                 .Add("G", giveQty)
                 .Add("Amount", price * rate / 10 * quantity)
                 .Add("Pack", product == "SET" ? 1 : 0));
        return lineID;
    }
    // Hangs two D3 at 3.00 on a line as its side dishes, 6.00 in all. They are stored in a table
    // of their own and carry the bill's ID as well as the line's, so merging tables has to move
    // both.
    static void addSideDish(const QString& billID, const QString& lineID)
    {
        exec("INSERT INTO DiningBillLineAssemble (LineAssembleID, BillID, BillLineID, ProductID,"
             " UnitID, Quantity, Price, Discount, Amount) VALUES (:A, :ID, :L, 'D3', 'D3U', 2, 3,"
             " 10, 6)",
             id(billID).Add("A", s().GetEntityNextID("DiningBillLineAssemble")).Add("L", lineID));
    }

    // The member 王五 (M1) with the card C1 (M001.01) of the kind, topped up
    // with balance yesterday.
    static void addCardMember(const QString& kind, double balance)
    {
        // The balance is written in two places that have to agree: as a top-up document of the
        // card and as the total on the member. Settling tests read the member's total afterwards,
        // for example 50 going down to 0.
        exec("INSERT INTO Member (MemberID, Code, Name) VALUES ('M1', 'M001', '王五')");
        exec("INSERT INTO ICCard (ICCardID, Code, MemberID, ICCardType)"
             " VALUES ('C1', 'M001.01', 'M1', :Kind)",
             TqmParameters().Add("Kind", kind));
        exec("INSERT INTO ICCardBill (ICBillID, DocNo, DocDate, EntryTypeID, ICCardID, MemberID,"
             " Amount, IncomeAmount, IncomePayMethodID) VALUES ('TOPUP', 'CZ0001', :At,"
             " 'ICCARD_SAVE', 'C1', 'M1', :B, :B, '_CASE')",
             TqmParameters().Add("At", kNow.addDays(-1)).Add("B", balance));
        exec("UPDATE Member SET BalanceAmount = :B WHERE MemberID = 'M1'",
             TqmParameters().Add("B", balance));
    }

    // The checkout of a bill of 50.00 at A01, its cashier allowed any
    // allowance.
    std::unique_ptr<TestDiningBill> openAllowedAnyAllowance(QString* billID = nullptr)
    {
        // A rate right of 1 allows discounts down to a tenth of the price, and the amount right of
        // 1000 is far above the bill of 50.00. The logins are held in a cache, so the change has
        // to be followed by a reload before the window opens, or the old rights would still apply.
        exec("UPDATE UserLogin SET MinDiscount = 1, SignAmount = 1000 WHERE UserLoginID = 'U1'");
        TUserLoginService::LoadUserLoginsCache();
        const QString bill = openBill("A01");
        addLine(bill, "D2", 1, 50);
        // The bill's ID is handed out only to a caller that passes a pointer; tests that look at
        // the window alone leave it null.
        if (billID)
            *billID = bill;
        return open(bill);
    }
    static std::unique_ptr<TestDiningBill> open(const QString& billID)
    {
        // Failures are reported with EXPECT here, since the ASSERT macros of gtest return without
        // a value and cannot stand in a function that returns one. The caller gets the window even
        // if the load failed and owns it from then on.
        auto w = std::make_unique<TestDiningBill>();
        EXPECT_TRUE(w->Load(billID));
        w->show();
        // The window takes no input for a moment after it appears.
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->isEnabled(); }, 30000));
        return w;
    }
    static void pay(TestDiningBill& w, const QString& amount)
    {
        // Selecting the text first makes the typed figure replace the payable that the window
        // proposes in this box; otherwise the keys would add to it.
        QLineEdit* edit = w.control<QLineEdit>("cxCurrencyAcutalPay");
        edit->selectAll();
        QTest::keyClicks(edit, amount);
    }
    static QString text(TestDiningBill& w, const char* name)
    {
        return w.control<QLineEdit>(name)->text();
    }
    // The member M001 typed into the member box and Enter.
    static void chooseMember(TestDiningBill& w)
    {
        // Picks the member by code through the keyboard, as at the counter, so the window's
        // lookup, member prices and card proposal all run as they would for a cashier.
        auto* member = w.control<TqmExtLookupComboBox>("qmLookupComboBoxMember");
        member->LineEdit()->setFocus();
        member->LineEdit()->selectAll();
        QTest::keyClicks(member->LineEdit(), "M001");
        QTest::keyClick(member->LineEdit(), Qt::Key_Return);
        // An ASSERT in a helper leaves just the helper. The calling test goes on, so its later
        // checks may fail as well when the member was not found.
        ASSERT_EQ(w.MemberID(), "M1");
    }
    // The split payment ("卡券支付", F3) given the tenders as the cashier
    // does: the method, then (when given) its amount and Enter; confirmed.
    // Whether the dialog took them.
    static bool paySplit(TestDiningBill& w, const QList<std::pair<QString, QString>>& tenders)
    {
        bool paid = false;
        QObject watch;
        // The answer to the dialog is registered before the key that opens it. The dialog is
        // modal, so the key click below does not return until it has closed, and by then "paid"
        // has its value.
        WhenShown<TfmDiningPay>(
            [&](TfmDiningPay* d) {
                for (const auto& [method, amount] : tenders) {
                    QTest::mouseClick(d->PayButton(method), Qt::LeftButton);
                    // An empty amount leaves the method with whatever the dialog itself put in for
                    // it.
                    if (amount.isEmpty())
                        continue;
                    d->InputEdit()->setFocus();
                    d->InputEdit()->selectAll();
                    QTest::keyClicks(d->InputEdit(), amount);
                    QTest::keyClick(d->InputEdit(), Qt::Key_Return);
                }
                QTest::mouseClick(d->OkButton(), Qt::LeftButton);
                // OK closes the dialog only when the tenders are accepted. One that is still open
                // counts as refused and is rejected by hand, or the key click that opened it would
                // never come back.
                paid = !d->isVisible();
                if (d->isVisible())
                    d->reject();
            },
            &watch);
        // F3 is the checkout window's key: it takes it once it is the
        // active window again (after a dialog of its own, say).
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &w; }, 30000));
        QTest::keyClick(&w, Qt::Key_F3);
        return paid;
    }
    // Puts the table's state and its bill into one string so that a single comparison covers both.
    // A freed table reads "WAITING/", with nothing after the slash; a leftover bill ID would show
    // there.
    static QString tableState(const QString& tableID)
    {
        TqmDataSetPtr t = s().ExecQuery("SELECT DiningStatus, DiningBillID FROM DiningTable"
                                        " WHERE TableID = :ID",
                                        id(tableID));
        return t->AsString("DiningStatus") + "/" + t->AsString("DiningBillID");
    }

    QStringList m_messages;
    QStringList m_questions;
    // What the question hook answers. OK is the default, so a test that expects no question should
    // look at m_questions rather than rely on being stopped.
    QMessageBox::StandardButton m_answer = QMessageBox::Ok;

private:
    QString m_posSite;
    QString m_shift;
};

// Traces the display of one bill. Full prices make 2 x 10 + 3 x 20 = 80.00; the first line's rate
// of 8.5 takes 3.00 off, leaving 77.00 to pay. Sums are shown with the currency sign and two
// decimals, while the pay box holds the bare figure "77" that the cashier can type over.
TEST_P(DiningBillTest, ShowsTheBillsLinesAndAmounts)
{
    const QString bill = openBill("A01");
    addLine(bill, "D1", 2, 10, 8.5);
    addLine(bill, "D2", 3, 20, 10, 1, 2);
    // Set before the window is opened. The total is already a whole 77.00, so the payable has to
    // come out equal to the total under this rounding method.
    exec("UPDATE BusinessSetting SET RoundMethod = 'U_YUAN'");
    auto w = open(bill);
    EXPECT_EQ(w->windowTitle(), "顾客结账");
    EXPECT_EQ(w->TableText(), "A01(桌A01)");
    QTreeWidget* grid = w->control<QTreeWidget>("cxTableViewDiningBill");
    ASSERT_EQ(grid->topLevelItemCount(), 2);
    EXPECT_EQ(grid->topLevelItem(0)->text(0), "0001 - 可乐");
    EXPECT_EQ(grid->topLevelItem(0)->text(2), _CRY + "17.00");
    EXPECT_EQ(grid->topLevelItem(0)->text(6), "8.5");
    EXPECT_EQ(grid->topLevelItem(0)->text(7), _CRY + "8.50");
    EXPECT_EQ(grid->topLevelItem(0)->text(8), _CRY + "3.00");
    // Returned and given pieces are told in the dish's name. The remaining 3 is the stored
    // quantity itself, not what is left after taking 1 and 2 from it, and the line is charged for
    // all 3.
    EXPECT_EQ(grid->topLevelItem(1)->text(0), "0002 - 宫保鸡丁(退1,赠2,剩3)");
    // This column is hidden for a bill on its own and shown once tables are merged, as the test of
    // merged tables checks.
    EXPECT_TRUE(grid->isColumnHidden(3));
    EXPECT_EQ(text(*w, "cxTextAmount"), _CRY + "80.00");
    EXPECT_EQ(text(*w, "cxTextPriceDiscountAmount"), _CRY + "3.00");
    EXPECT_EQ(text(*w, "cxTextTotalAmount"), _CRY + "77.00");
    EXPECT_EQ(text(*w, "cxTextPayableAmount"), _CRY + "77.00");
    EXPECT_EQ(text(*w, "cxCurrencyAcutalPay"), "77");
    EXPECT_EQ(text(*w, "cxTextCoins"), _CRY + "0.00");
    // The change follows the typing at once, without a click on any button: 100 - 77 = 23.00.
    pay(*w, "100");
    EXPECT_EQ(text(*w, "cxTextCoins"), _CRY + "23.00");
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
}

// The bill is 2 x 20 + 40 = 80.00 and the guest hands over 100. The book stores what the
// restaurant keeps: 80 as paid, both on the bill and on its cash line, and 20 as change. Storing
// the 100 on the pay line would overstate the cash taken.
TEST_P(DiningBillTest, CashBeyondThePayableIsSettledWithChange)
{
    const QString bill = openBill("A01");
    addLine(bill, "D1", 2, 20);
    addLine(bill, "D2", 1, 40);
    auto w = open(bill);
    // The keypad's "100" on an emptied pay edit.
    w->control<QLineEdit>("cxCurrencyAcutalPay")->clear();
    auto* keypad = w->control<TqmTouchKeyboard2>("KeyboardCheck");
    TCustomKeyboardButton* hundred = keypad->FindButton("_NUM_100");
    ASSERT_NE(hundred, nullptr);
    // The keypad is one widget that draws its keys itself, so the key is found by name and the
    // click aimed at the middle of its rectangle.
    QTest::mouseClick(keypad, Qt::LeftButton, {}, hundred->BoundsRect().center());
    EXPECT_EQ(text(*w, "cxTextCoins"), _CRY + "20.00");
    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    EXPECT_TRUE(w->SaveSuccess());
    // A settled window closes itself, while one that was refused stays open; the tests tell the
    // two apart by this and by SaveSuccess.
    EXPECT_FALSE(w->isVisible());

    TqmDataSetPtr row = TDiningService::GetDiningBillByID(bill);
    EXPECT_EQ(row->AsString("StatusID"), "CHECKOUT_STATUS");
    EXPECT_EQ(row->AsCurrency("PayableAmount"), money("80"));
    EXPECT_EQ(row->AsCurrency("PayAmount"), money("80"));
    EXPECT_EQ(row->AsCurrency("CoinsAmount"), money("20"));
    EXPECT_EQ(row->AsCurrency("ExpendAmount"), money("80"));
    EXPECT_EQ(row->AsString("OperatorID"), "U1");
    TqmDataSetPtr pays = TDiningService::GetDiningBillPayLineByID(bill);
    ASSERT_EQ(pays->RecordCount(), 1);
    EXPECT_EQ(pays->AsString("PayMethodID"), "_CASE");
    EXPECT_EQ(pays->AsCurrency("Amount"), money("80"));
    EXPECT_EQ(tableState("A01"), "WAITING/");
    EXPECT_EQ(count("Logs", "Notes = :N",
                    TqmParameters().Add("N", "单号:XS" + bill + ",餐台:A01(桌A01)")),
              1);
}

// A 6,200-character checkout note pasted: the box keeps what the column
// holds, the bill settles with it, and nothing else shows.
TEST_P(DiningBillTest, APastedCheckoutNoteStopsAtWhatItsColumnHolds)
{
    // The phrase has 7 characters, so 900 repeats make 6300, cut to 6200. It goes in through the
    // clipboard and the paste key because a paste puts the whole text in at once, unlike typing.
    // The first 200 characters are kept, in the box as in the book.
    const QString bill = openBill("A01");
    addLine(bill, "D1", 1, 20);
    auto w = open(bill);
    const QString pasted = QString("发票抬头另开，").repeated(900).left(6200);
    auto* notes = w->control<QLineEdit>("cxTextNotes");
    notes->setFocus();
    QApplication::clipboard()->setText(pasted);
    QTest::keyClick(notes, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(notes->text(), pasted.left(200));
    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    EXPECT_TRUE(w->SaveSuccess());
    EXPECT_EQ(TDiningService::GetDiningBillByID(bill)->AsString("CheckOutNotes"), pasted.left(200));
}

TEST_P(DiningBillTest, AReceiptThatCannotBePrintedLeavesTheBillSettled)
{
    // Turns receipt printing on. The row has to be there before the window opens, since the print
    // box is already ticked when the window appears.
    exec("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
         " VALUES ('POS_PRINT', 'IS_POS_PRINTER', 'Y', '_NULL')");
    QTemporaryDir nowhere;
    // A print program that can never start.
    SetPrintProgram(QDir(nowhere.path()).filePath("NoPrintProgram"));
    const QString bill = openBill("A01");
    addLine(bill, "D1", 4, 20);
    auto w = open(bill);
    EXPECT_TRUE(w->control<QCheckBox>("cxCheckPrint")->isChecked());
    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    // The program path is put back before the checks, so a check that fails does not leave later
    // tests without printing.
    SetPrintProgram(QString());
    // One message and a settled bill: printing comes after the settling and cannot undo it. The
    // print count stays 0 because no receipt came out, while the log row still names the action
    // the cashier chose, checkout with a receipt.
    EXPECT_EQ(m_messages, QStringList{NoPrintProgramMessage()});
    EXPECT_TRUE(w->SaveSuccess());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(bill), "CHECKOUT_STATUS");
    EXPECT_EQ(TDiningService::GetDiningBillByID(bill)->AsInteger("PrintQty"), 0);
    EXPECT_EQ(count("Logs", "ActionType = :A", TqmParameters().Add("A", "结账(并打印小票)")), 1);
}

// A payment one cent short of the 80.00 is refused and the button stays usable. A cancel without a
// note is refused too, although no money is involved, because a cancelled bill has to carry a
// reason.
TEST_P(DiningBillTest, ShortPaymentsAndUnexplainedCancelsAreRefused)
{
    const QString bill = openBill("A01");
    addLine(bill, "D1", 4, 20);
    auto w = open(bill);
    pay(*w, "79.99");
    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->control<QPushButton>("cxBtnBill")->isEnabled());
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(bill), "BILL_STATUS");

    QTest::mouseClick(w->control<QPushButton>("cxBtnBillReturn"), Qt::LeftButton);
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(bill), "BILL_STATUS");
    // The window already carries the status the cashier asked for while the book still has the
    // bill open. BillStatus therefore tells what is being attempted, not what was stored.
    EXPECT_EQ(w->BillStatus(), "CANCEL_STATUS");

    // Explained, the cancel goes through with nothing paid.
    w->control<QLineEdit>("cxTextNotes")->setText("客人未用餐");
    QTest::mouseClick(w->control<QPushButton>("cxBtnBillReturn"), Qt::LeftButton);
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(bill), "CANCEL_STATUS");
    EXPECT_EQ(count("DiningBillPayLine", "BillID = :ID", id(bill)), 0);
    EXPECT_EQ(tableState("A01"), "WAITING/");
}

// With the rule switched on, the table's 100.00 is compared with the 80.00 consumed. The refusal
// comes as a message that names the minimum, and the bill remains open.
TEST_P(DiningBillTest, TheMinimumChargeOfTheTableMustBeReached)
{
    exec("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
         " VALUES ('FEE', 'IS_MINFEE', 'Y', '_NULL')");
    const QString bill = openBill("A01");
    addLine(bill, "D1", 4, 20);
    auto w = open(bill);
    EXPECT_EQ(w->MinFeeAmount(), money("100"));
    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(m_messages[0], "本餐台有最低消费 " + _CRY + "100.00 要求,消费不足，不能结账！");
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(bill), "BILL_STATUS");
}

TEST_P(DiningBillTest, OfTwoCashiersOnOneBillTheSecondIsRefusedAndWritesNothing)
{
    const QString bill = openBill("A01");
    addLine(bill, "D1", 4, 20);
    // Both windows load the same version of the bill before either settles. That is what makes the
    // second one stale; opened after the first had settled, it would not show this conflict.
    auto first = open(bill);
    auto second = open(bill);
    pay(*first, "100");
    QTest::mouseClick(first->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    ASSERT_TRUE(first->SaveSuccess());
    // The version after the first checkout. Finding the same value after the second attempt shows
    // that the refused window did not touch the bill's row.
    const QVariant version =
        scalar("SELECT DataVersion FROM DiningBill WHERE BillID = :ID", id(bill));

    // The second cashier's figures differ on purpose, so that each would leave its own trace:
    // change of 0 instead of 20, a note where there was none, another pay line and another log row
    // for the same document number.
    pay(*second, "80");
    second->control<QLineEdit>("cxTextNotes")->setText("第二位收银员");
    QTest::mouseClick(second->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(m_messages[0], TfmDiningBill::VersionConflictMessage());
    EXPECT_FALSE(second->SaveSuccess());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(scalar("SELECT DataVersion FROM DiningBill WHERE BillID = :ID", id(bill)), version);
    TqmDataSetPtr row = TDiningService::GetDiningBillByID(bill);
    EXPECT_EQ(row->AsCurrency("CoinsAmount"), money("20"));
    EXPECT_EQ(row->AsString("CheckOutNotes"), "");
    EXPECT_EQ(count("DiningBillPayLine", "BillID = :ID", id(bill)), 1);
    EXPECT_EQ(count("Logs", "Notes LIKE :N", TqmParameters().Add("N", "单号:XS" + bill + "%")), 1);
}

TEST_P(DiningBillTest, MergedTablesAreSettledTogetherThroughAnyOfTheirBills)
{
    const QString master = openBill("A01");
    const QString sub1 = openBill("A02");
    const QString sub2 = openBill("A03");
    addLine(master, "D1", 1, 10);
    addLine(sub1, "D2", 1, 38);
    addSideDish(sub2, addLine(sub2, "SET", 1, 52));
    // Joins the three bills under the first. They stay separate bills until checkout; settling is
    // what moves their lines.
    ASSERT_TRUE(TDiningService::SaveMergeTable(master, {sub1, sub2}));
    exec("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
         " VALUES ('FEE', 'IS_MINFEE', 'Y', '_NULL')");

    // Opened through a subordinate bill, the window works on the master. The minimum charge is the
    // sum over the tables, 3 x 100 = 300, and the total is 10 + 38 + 52 = 100.00, so the 6.00 of
    // side dishes is not added on top of the set's price. The side dish hangs below its set as a
    // child row.
    auto w = open(sub1);
    EXPECT_TRUE(w->IsMasterBill());
    EXPECT_EQ(w->EntityID(), master);
    EXPECT_EQ(w->TableText(), "主:A01(桌A01) 从:A02(桌A02),A03(桌A03)");
    EXPECT_EQ(w->MinFeeAmount(), money("300"));
    EXPECT_EQ(w->Totals().Total, money("100"));
    QTreeWidget* grid = w->control<QTreeWidget>("cxTableViewDiningBill");
    EXPECT_FALSE(grid->isColumnHidden(3));
    ASSERT_EQ(grid->topLevelItemCount(), 3);
    EXPECT_EQ(grid->topLevelItem(2)->childCount(), 1);

    // The merged total of 100.00 is below the minimum of 300.00, so the rule has to go before a
    // checkout can succeed. The window is opened anew after that, through the other subordinate
    // bill.
    exec("DELETE FROM SysSetting WHERE SysType = 'FEE'");
    w = open(sub2);
    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    ASSERT_TRUE(w->SaveSuccess());
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(master), "CHECKOUT_STATUS");
    // Settling folds the merged bills into one. The subordinate bills are gone, their lines and
    // side dishes carry the master's ID, and all three tables are free; a line still under another
    // bill would belong to nothing.
    EXPECT_EQ(
        count("DiningBill", "BillID IN (:A, :B)", TqmParameters().Add("A", sub1).Add("B", sub2)),
        0);
    EXPECT_EQ(count("DiningBillLine", "BillID = :ID", id(master)), 3);
    EXPECT_EQ(count("DiningBillLineAssemble", "BillID = :ID", id(master)), 1);
    EXPECT_EQ(count("DiningBillLine", "BillID <> :ID", id(master)), 0);
    for (const char* table : {"A01", "A02", "A03"})
        EXPECT_EQ(tableState(QString::fromLatin1(table)), "WAITING/") << table;
}

TEST_P(DiningBillTest, AMergedBillChangedAfterTheWindowOpenedRefusesTheCheckout)
{
    const QString master = openBill("A01");
    const QString sub = openBill("A02");
    addLine(master, "D1", 1, 10);
    addLine(sub, "D2", 1, 38);
    ASSERT_TRUE(TDiningService::SaveMergeTable(master, {sub}));
    auto w = open(master);
    // A handheld adds a dish on the merged table meanwhile.
    addLine(sub, "D1", 1, 10);
    // The change is made on the subordinate bill's row, not on the bill the window was opened
    // with. The checkout has to compare the version of every merged bill, or the new dish would be
    // settled without having been shown.
    exec("UPDATE DiningBill SET ExpendAmount = 58 WHERE BillID = :ID", id(sub));
    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(m_messages[0], TfmDiningBill::VersionConflictMessage());
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(master), "BILL_STATUS");
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(sub), "BILL_STATUS");
    // The refusal leaves the merge as it was: the subordinate bill still owns both of its lines.
    EXPECT_EQ(count("DiningBillLine", "BillID = :ID", id(sub)), 2);
}

TEST_P(DiningBillTest, AStoredValueCardPaysWhatItHoldsAndCashTheRest)
{
    addCardMember("V", 50);
    const QString bill = openBill("A01");
    addLine(bill, "D1", 4, 20);
    auto w = open(bill);
    // The card proposes the smaller of its balance and what is due, here 50 of 80.00. The pay box
    // is then locked, since its figure is the sum of pay lines and no longer a typed amount, and
    // the missing 30.00 shows as negative change.
    w->SetMemberCard("M1", "C1");
    ASSERT_EQ(w->PayLines().size(), 1);
    EXPECT_EQ(w->PayLines()[0].PayMethodID, "_SAVE_CARD");
    EXPECT_EQ(w->PayLines()[0].Amount, money("50"));
    EXPECT_EQ(text(*w, "cxCurrencyAcutalPay"), "50");
    EXPECT_FALSE(w->control<QLineEdit>("cxCurrencyAcutalPay")->isEnabled());
    EXPECT_EQ(text(*w, "cxTextCoins"), _CRY + "-30.00");
    EXPECT_TRUE(w->findChild<QLabel*>("cxTextMemberTip")
                    ->text()
                    .startsWith("M001-王五,充值虚卡 <余额:50.00>"));

    // A card that pays just a part is not enough, so this click must leave the bill open.
    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(bill), "BILL_STATUS");

    // The rest in cash, with change.
    w->SetPayLines({{"_SAVE_CARD", money("50"), {}}, {"_CASE", money("40"), {}}});
    EXPECT_EQ(w->CoinsAmount(), money("10"));
    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    ASSERT_TRUE(w->SaveSuccess());
    TqmDataSetPtr row = TDiningService::GetDiningBillByID(bill);
    EXPECT_EQ(row->AsCurrency("PayAmount"), money("80"));
    EXPECT_EQ(row->AsCurrency("CoinsAmount"), money("10"));
    EXPECT_EQ(row->AsString("MemberID"), "M1");
    EXPECT_EQ(VarToCurrency(scalar("SELECT Amount FROM DiningBillPayLine WHERE BillID = :ID"
                                   " AND PayMethodID = '_CASE'",
                                   id(bill))),
              money("30"));
    EXPECT_EQ(VarToCurrency(scalar("SELECT BalanceAmount FROM Member WHERE MemberID = 'M1'")),
              money("0"));
}

// A card's password check that cannot run refuses the card payment with
// the reason: the bill stays open and nothing is taken off the card.
TEST_P(DiningBillTest, ACardPasswordCheckThatCannotRunRefusesThePayment)
{
    addCardMember("V", 100);
    const QString bill = openBill("A01");
    addLine(bill, "D1", 4, 20);
    auto w = open(bill);
    w->SetMemberCard("M1", "C1");
    ASSERT_EQ(w->PayLines().size(), 1);
    // Registers the password query without a handler, so the check cannot run. The card holds 100
    // against 80.00 due, which leaves the check as the one thing that can stop the payment.
    TqmClassOperations::RegisterQuery(QStringLiteral("TfmICCardCheckPassword"),
                                      QStringLiteral("CheckICCardPass"), nullptr);
    // The registered operations are shared by the whole program. The guard registers them again on
    // every way out of the test, including a failed ASSERT.
    const auto back = qScopeGuard([] { RegisterDiningWindows(); });

    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].startsWith(CardPasswordNotCheckedText()))
        << m_messages[0].toStdString();
    EXPECT_FALSE(w->SaveSuccess());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(bill), "BILL_STATUS");
    EXPECT_EQ(count("DiningBillPayLine", "BillID = :ID", id(bill)), 0);
    EXPECT_EQ(VarToCurrency(scalar("SELECT BalanceAmount FROM Member WHERE MemberID = 'M1'")),
              money("100"));

    // Once the check runs again the same click settles.
    RegisterDiningWindows();
    // The earlier refusal has to be cleared away, or the check for no messages would still find
    // it. After the second click 100 - 80 = 20 is left on the card.
    m_messages.clear();
    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    EXPECT_TRUE(w->SaveSuccess());
    EXPECT_EQ(VarToCurrency(scalar("SELECT BalanceAmount FROM Member WHERE MemberID = 'M1'")),
              money("20"));
}

// A station that cannot decrypt its card key reads no chip card: the
// checkout of a member's chip card says so, not that the card is missing.
TEST_P(DiningBillTest, AStationThatCannotReadItsCardKeySaysSoAtCheckout)
{
    // Kind H is the chip card, whose payment needs the reader and the card key. The kind V of the
    // other tests has no chip, so this refusal would not come up with it.
    addCardMember("H", 100);
    const QString bill = openBill("A01");
    addLine(bill, "D1", 4, 20);
    TqmAppEnv* env = TqmAppEnv::getAppEnv();
    const QString reader = env->ICReaderType;
    const QString key = GetIssueCardPass();
    // The reader type and the card key are settings of the whole program; the guard puts both back
    // even when a check ends the test early.
    const auto back = qScopeGuard([&] {
        env->ICReaderType = reader;
        SetIssueCardPass(key);
    });
    env->ICReaderType = "R";
    // The second argument is the reason why there is no key. The checkout has to repeat that
    // reason after its own opening words, which tells the cashier that the station is at fault and
    // not the card.
    SetIssueCardPass(QString(), CardKeyUnreadableText());
    auto w = open(bill);
    w->SetMemberCard("M1", "C1");
    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    EXPECT_EQ(m_messages, QStringList{"不能结账哦！原因：" + CardKeyUnreadableText()});
    EXPECT_FALSE(w->SaveSuccess());
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(bill), "BILL_STATUS");
}

TEST_P(DiningBillTest, ABillWhoseLinesCannotBeReadOpensNoWindow)
{
    const QString bill = openBill("A01");
    addLine(bill, "D1", 4, 20);
    // A bill that does not exist is told with the message for an entity that is gone. The call
    // returns false, and nothing has to be closed afterwards.
    EXPECT_FALSE(TqmEntityForm::LoadEntity("TfmDiningBill", "NO-SUCH-BILL"));
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(m_messages[0], TqmEntityForm::EntityGoneMessage());

    m_messages.clear();
    // Renaming the table makes reading the lines fail while the bill's own row can still be read.
    // The name is put back further down, since the status check at the end and the fixture work on
    // the same book.
    exec("ALTER TABLE DiningBillLine RENAME TO DiningBillLineAway");
    EXPECT_FALSE(TqmEntityForm::LoadEntity("TfmDiningBill", bill));
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_FALSE(QApplication::topLevelWidgets().isEmpty() &&
                 std::any_of(QApplication::topLevelWidgets().cbegin(),
                             QApplication::topLevelWidgets().cend(), [](QWidget* w) {
                                 return qobject_cast<TfmDiningBill*>(w) && w->isVisible();
                             }));
    exec("ALTER TABLE DiningBillLineAway RENAME TO DiningBillLine");
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(bill), "BILL_STATUS");
}

TEST_P(DiningBillTest, TheClassOperationSettlesAndTellsTheCaller)
{
    const QString bill = openBill("A01");
    addLine(bill, "D1", 4, 20);
    QObject watch;
    // LoadEntity shows the window modally and returns once it has closed, so the cashier's actions
    // have to be registered beforehand. They run while that call is still waiting, and its true
    // result tells the caller that the bill was settled.
    WhenShown<TfmDiningBill>(
        [](TfmDiningBill* w) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return w->isEnabled(); }, 30000));
            auto* edit = w->findChild<QLineEdit*>("cxCurrencyAcutalPay");
            edit->selectAll();
            QTest::keyClicks(edit, "100");
            QTest::mouseClick(w->findChild<QPushButton*>("cxBtnBill"), Qt::LeftButton);
        },
        &watch);
    EXPECT_TRUE(TqmEntityForm::LoadEntity("TfmDiningBill", bill));
    EXPECT_EQ(TDiningService::GetDiningBillByID(bill)->AsCurrency("CoinsAmount"), money("20"));
}

// ---- the window's other buttons

namespace {

// The hint text shown at a control, or an empty string when there is none, so a test can compare
// the result without asking first whether a hint exists.
QString hintOn(TqmValidateHint* hints, const QWidget* control)
{
    const TqmValidateHintControlItem* item = hints->ControlItem(control);
    return item ? item->HintText : QString();
}

// Chinese comes from the input method, committed into the focused box.
void commitText(QWidget* box, const QString& text)
{
    // The event hands over the whole string in one go, where key clicks would send it character by
    // character. In a line edit the committed text takes the place of a selection, so callers that
    // want to replace the content select it first.
    box->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(box, &commit);
}

// A double tap on a line of the grid, after the tap that marks it.
void doubleTapLine(QTreeWidget* grid, int row)
{
    // The item's rectangle is given in coordinates of the viewport, so the clicks go to the
    // viewport and not to the tree widget, whose header would shift them.
    const QRect line = grid->visualItemRect(grid->topLevelItem(row));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, line.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, line.center());
}

// 全部菜品打折 from the menu of the 菜品打折 button.
void tapAllItemDiscount(TestDiningBill& w)
{
    QTest::mouseClick(w.control<QPushButton>("cxBtnItemDiscount"), Qt::LeftButton);
    QMenu* menu = w.ItemDiscountMenu();
    // The menu has to be on the screen before its entries have a geometry to click on. The click
    // goes to the entry's place in the menu rather than triggering the action directly, so a
    // disabled or hidden entry would be noticed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 30000));
    QAction* all = menu->findChild<QAction*>("dxBarBtnAllItemDiscount");
    ASSERT_NE(all, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(all).center());
}

void typeInto(QLineEdit* edit, const QString& text)
{
    // Like pay(), but with the focus set first, for edits of dialogs where another control may
    // hold it.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

} // namespace

// The allowance through the window: 8.5 on 200.00 is beyond 张三's right
// (9.0), 李四 (8.0) vouches with his password, and the settled bill names
// him as its signer.
TEST_P(DiningBillTest, AnAllowanceBeyondTheCashiersRightIsSignedByAnother)
{
    // A lower rate is a bigger discount, so a right of 9.0 forbids 8.5 and a right of 8.0 allows
    // it. The cache is reloaded after both rows are written, because the rights are looked up
    // there.
    exec("UPDATE UserLogin SET MinDiscount = 9.0 WHERE UserLoginID = 'U1'");
    exec("INSERT INTO UserLogin (UserLoginID, LoginName, Name, MinDiscount, SignAmount)"
         " VALUES ('U2', 'ls', '李四', 8.0, 0)");
    TUserLoginService::LoadUserLoginsCache();
    ASSERT_TRUE(TUserLoginService::ChangePassword("ls", "lisi88"));
    const QString bill = openBill("A01");
    addLine(bill, "D1", 10, 20);
    auto w = open(bill);
    QObject watch;
    QStringList seen;
    WhenShown<TfmDiningBillDiscount>(
        [&](TfmDiningBillDiscount* d) {
            // The strings gathered in "seen" follow the dialog step by step: the bill's amount,
            // the 30.00 that a rate of 8.5 takes off 200.00, the refusal at the first OK, and the
            // signer's name once he has vouched. Comparing them after the dialog has closed checks
            // the order as well.
            seen << d->AmountBox()->text();
            QTest::mouseClick(d->MethodButton("RATE"), Qt::LeftButton);
            typeInto(d->ValueEdit(), "8.5");
            seen << d->DiscountBox()->text();
            commitText(d->MemoBox()->lineEdit(), "老板朋友");
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            seen << hintOn(d->ValidateHint(), d->ValueEdit());
            // The signer's dialog opens from inside this one, so its answer is registered just
            // before the click on the change button, which waits until that dialog has closed.
            WhenShown<TfmDiningChangeSigner>(
                [&](TfmDiningChangeSigner* sign) {
                    typeInto(sign->UserBox()->LineEdit(), "ls");
                    // Typing into the user box opens its list; it is closed so that it does not
                    // cover the password edit or take its keys.
                    sign->UserBox()->CloseUp();
                    typeInto(sign->PasswordEdit(), "lisi88");
                    QTest::mouseClick(sign->OkButton(), Qt::LeftButton);
                },
                &watch);
            QTest::mouseClick(d->ChangeButton(), Qt::LeftButton);
            seen << d->OperatorLabel()->text();
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
        },
        &watch);
    QTest::mouseClick(w->control<QPushButton>("cxBtnDiscount"), Qt::LeftButton);
    EXPECT_EQ(seen, (QStringList{_CRY + "200.00", _CRY + "30.00", "整单优惠比例超过了优惠权限！",
                                 "李四"}));
    EXPECT_EQ(text(*w, "cxTextDiscountAmount"), _CRY + "30.00");
    EXPECT_EQ(text(*w, "cxTextPayableAmount"), _CRY + "170.00");
    EXPECT_EQ(text(*w, "cxCurrencyAcutalPay"), "170");
    // Vouching lends the right for this allowance and does not log the signer in. The discount is
    // booked under U2 while the checkout itself stays with U1, as the stored bill shows below.
    EXPECT_EQ(w->AllDiscountInfo().DiscountOperatorID, "U2");
    EXPECT_EQ(TUserLoginService::GetCurrentUserLoginID(), "U1");

    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    ASSERT_TRUE(w->SaveSuccess());
    TqmDataSetPtr row = TDiningService::GetDiningBillByID(bill);
    EXPECT_EQ(row->AsCurrency("AllDiscountAmount"), money("30"));
    EXPECT_EQ(row->AsCurrency("PayableAmount"), money("170"));
    EXPECT_EQ(row->AsString("DiscountOperatorID"), "U2");
    EXPECT_EQ(row->AsString("DiscountNotes"), "老板朋友");
    EXPECT_EQ(row->AsString("OperatorID"), "U1");
}

// A note of 200 characters, the most the book keeps, is remembered with the
// allowance; the window opened again with it keeps its size, the note cut
// where its box ends.
TEST_P(DiningBillTest, AnAllowanceWithALongNoteOpensAgainAtItsSize)
{
    auto w = openAllowedAnyAllowance();
    QObject watch;
    const QString note =
        QString(QStringLiteral("老板朋友")).repeated(40) + QString("W").repeated(40);
    QList<QSize> sizes;
    QString shownNote;
    // Opens the allowance dialog once and records its size and note. The first run types the note
    // and confirms; the second only looks and leaves through reject, so the remembered allowance
    // is not changed.
    const auto allowance = [&](bool typeNote) {
        WhenShown<TfmDiningBillDiscount>(
            [&, typeNote](TfmDiningBillDiscount* d) {
                // Lets pending layout and resize events run first. A size read straight after the
                // dialog is shown might not be its final one.
                QCoreApplication::processEvents();
                sizes << d->size();
                shownNote = d->MemoBox()->currentText();
                if (typeNote) {
                    QTest::mouseClick(d->MethodButton("RATE"), Qt::LeftButton);
                    typeInto(d->ValueEdit(), "9");
                    commitText(d->MemoBox()->lineEdit(), note);
                    QTest::mouseClick(d->OkButton(), Qt::LeftButton);
                }
                if (d->isVisible())
                    d->reject();
            },
            &watch);
        QTest::mouseClick(w->control<QPushButton>("cxBtnDiscount"), Qt::LeftButton);
    };
    allowance(true);
    ASSERT_EQ(w->AllDiscountInfo().DiscountNote, note) << m_messages.join('\n').toStdString();
    allowance(false);
    EXPECT_EQ(shownNote, note);
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_EQ(sizes[1], sizes[0]);
}

// An allowance's note typed key by key to 300 characters and confirmed by
// 确定: the box stops at its column and the bill settles with what it shows,
// on either engine.
TEST_P(DiningBillTest, AnAllowanceNoteTypedPastItsColumnStopsThere)
{
    QString bill;
    auto w = openAllowedAnyAllowance(&bill);
    // Asks the book for the column's length, so the limit in the box is held against the limit in
    // the table on each engine.
    const int length = s().TextColumnLength("DiningBill", "DiscountNotes");
    ASSERT_EQ(length, 200);
    // Eight characters 40 times make 320, cut to 300, so 100 more than fit are typed. The text is
    // not the same from one end to the other, so keeping the wrong part of it would be noticed.
    const QString typed = QString("老板的朋友打九折").repeated(40).left(300);
    QString shown;
    QObject watch;
    WhenShown<TfmDiningBillDiscount>(
        [&](TfmDiningBillDiscount* d) {
            QTest::mouseClick(d->MethodButton("RATE"), Qt::LeftButton);
            typeInto(d->ValueEdit(), "9");
            QLineEdit* note = d->MemoBox()->lineEdit();
            note->setFocus();
            note->selectAll();
            // Typed key by key, since a limit that works for a paste may act differently while the
            // text grows. The dialog then accepts the shortened note, and 9 on 50.00 takes 5.00
            // off.
            typeText(note, typed);
            shown = note->text();
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            if (d->isVisible())
                d->reject();
        },
        &watch);
    QTest::mouseClick(w->control<QPushButton>("cxBtnDiscount"), Qt::LeftButton);
    EXPECT_EQ(shown, typed.left(length));
    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    ASSERT_TRUE(w->SaveSuccess());
    TqmDataSetPtr row = TDiningService::GetDiningBillByID(bill);
    EXPECT_EQ(row->AsCurrency("AllDiscountAmount"), money("5"));
    EXPECT_EQ(row->AsString("DiscountNotes"), typed.left(length));
}

// A whole-bill allowance of 1折 is an amount off the whole bill; a line
// discount of 1折 afterwards would take the payable below zero. It is refused
// when it is given, for one line as for all lines, and the bill stays as it
// was: the pre-bill and the settling never see less than nothing to pay.
TEST_P(DiningBillTest, ALineDiscountThatLeavesLessThanNothingToPayIsRefusedWhenGiven)
{
    QString bill;
    auto w = openAllowedAnyAllowance(&bill);
    QObject watch;
    WhenShown<TfmDiningBillDiscount>(
        [&](TfmDiningBillDiscount* d) {
            QTest::mouseClick(d->MethodButton("RATE"), Qt::LeftButton);
            typeInto(d->ValueEdit(), "1");
            commitText(d->MemoBox()->lineEdit(), "老板朋友");
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            if (d->isVisible())
                d->reject();
        },
        &watch);
    QTest::mouseClick(w->control<QPushButton>("cxBtnDiscount"), Qt::LeftButton);
    // A rate of 1 leaves a tenth: 45.00 off 50.00, so 5.00 remain. The 45.00 is a fixed amount
    // from now on. A line rate of 1 would bring the dish itself down to 5.00 and the payable to 5
    // - 45 = -40.00.
    ASSERT_EQ(text(*w, "cxTextPayableAmount"), _CRY + "5.00");

    QTreeWidget* grid = w->control<QTreeWidget>("cxTableViewDiningBill");
    // Registers the answer to the line discount dialog for the next time it opens. It has to be
    // called anew before each way of opening it, as the loop below does.
    const auto giveOneTenth = [&] {
        WhenShown<TfmDiningLineDiscount>(
            [&](TfmDiningLineDiscount* d) {
                typeInto(d->RateEdit(), "1");
                QTest::mouseClick(d->OkButton(), Qt::LeftButton);
                if (d->isVisible())
                    d->reject();
            },
            &watch);
    };
    const std::function<void()> ways[] = {
        [&] { doubleTapLine(grid, 0); },
        [&] {
            tapAllItemDiscount(*w);
            // The menu's action may run after the click has returned, so the refusal is waited for
            // here; a double tap has its result at once. An ASSERT that fails in this lambda
            // leaves the lambda and not the test.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !m_messages.isEmpty(); }, 30000));
        },
    };
    for (const auto& give : ways) {
        m_messages.clear();
        giveOneTenth();
        give();
        EXPECT_EQ(m_messages, QStringList{TDiningService::NegativePayableMessage()});
        // The refused discount must leave no trace in the window: rate, line amount and payable
        // all show what they did before the dialog.
        EXPECT_EQ(grid->topLevelItem(0)->text(6), "10.0");
        EXPECT_EQ(grid->topLevelItem(0)->text(2), _CRY + "50.00");
        EXPECT_EQ(text(*w, "cxTextPayableAmount"), _CRY + "5.00");
        EXPECT_TRUE(w->isVisible());
    }

    // The bill as it stands settles for what is left to pay.
    m_messages.clear();
    pay(*w, "5");
    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(bill), "CHECKOUT_STATUS");
    EXPECT_EQ(TDiningService::GetDiningBillByID(bill)->AsCurrency("PayableAmount"), money("5"));
    EXPECT_EQ(scalar("SELECT Discount FROM DiningBillLine WHERE BillID = :ID", id(bill)).toDouble(),
              10);
}

// The rates typed into the line discount and the whole-bill allowance are
// read as every typed figure is: "8,5" stays as typed and is refused in
// words (the boxes used to drop the comma and take 85 or 95), and a rate
// typed in full width, as an input method types it, is read.
TEST_P(DiningBillTest, TypedRatesAreReadAsEveryFigureIs)
{
    QString bill;
    auto w = openAllowedAnyAllowance(&bill);
    QObject watch;
    const QString fullWidth = QString::fromUtf8("\xEF\xBC\x98\xEF\xBC\x8E\xEF\xBC\x95"); // ８．５
    QStringList seen;
    WhenShown<TfmDiningLineDiscount>(
        [&](TfmDiningLineDiscount* d) {
            // The refused text has to stay in the box as typed, so that the cashier sees what the
            // message is about. The dialog remains open, and the full-width figure then replaces
            // the selected text.
            typeInto(d->RateEdit(), "8,5");
            seen << d->RateEdit()->text();
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            EXPECT_TRUE(d->isVisible());
            d->RateEdit()->selectAll();
            commitText(d->RateEdit(), fullWidth);
            seen << d->RateEdit()->text();
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            if (d->isVisible())
                d->reject();
        },
        &watch);
    QTreeWidget* grid = w->control<QTreeWidget>("cxTableViewDiningBill");
    doubleTapLine(grid, 0);
    EXPECT_EQ(seen, (QStringList{"8,5", fullWidth}));
    // The line discount refuses with a message, while the allowance dialog below refuses with a
    // hint at its edit; the wording is the same. The accepted 8.5 makes 50.00 into 42.50.
    EXPECT_EQ(m_messages, QStringList{NotAFigureMessage("8,5")});
    EXPECT_EQ(grid->topLevelItem(0)->text(6), "8.5");
    EXPECT_EQ(text(*w, "cxTextPayableAmount"), _CRY + "42.50");

    seen.clear();
    WhenShown<TfmDiningBillDiscount>(
        [&](TfmDiningBillDiscount* d) {
            QTest::mouseClick(d->MethodButton("RATE"), Qt::LeftButton);
            commitText(d->MemoBox()->lineEdit(), "老板朋友");
            typeInto(d->ValueEdit(), "9,5");
            // While the text is no figure the discount shows 0.00 instead of a value guessed from
            // its digits. With a full-width 9 it becomes a tenth of the 42.50 that the line
            // discount left, which is 4.25, and 38.25 remains to pay.
            seen << d->ValueEdit()->text() << d->DiscountBox()->text();
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            seen << hintOn(d->ValidateHint(), d->ValueEdit());
            d->ValueEdit()->selectAll();
            commitText(d->ValueEdit(), QString::fromUtf8("\xEF\xBC\x99")); // ９
            seen << d->DiscountBox()->text();
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            if (d->isVisible())
                d->reject();
        },
        &watch);
    QTest::mouseClick(w->control<QPushButton>("cxBtnDiscount"), Qt::LeftButton);
    EXPECT_EQ(seen, (QStringList{"9,5", _CRY + "0.00", NotAFigureMessage("9,5"), _CRY + "4.25"}));
    EXPECT_EQ(w->AllDiscountInfo().DiscountValue, 9);
    EXPECT_EQ(text(*w, "cxTextPayableAmount"), _CRY + "38.25");
}

// The amount received in the checkout and an amount of the split payment
// are read as every typed figure is: "12,5" stays as typed (the boxes used
// to drop the comma and take 125) and is refused in words, and an amount in
// full width, as an input method types it, is read.
TEST_P(DiningBillTest, TypedAmountsReceivedAreReadAsEveryFigureIs)
{
    QString bill;
    auto w = openAllowedAnyAllowance(&bill);
    QLineEdit* received = w->control<QLineEdit>("cxCurrencyAcutalPay");
    // A figure that cannot be read stops the checkout with a hint at the box, and the bill stays
    // open. The full-width 100 typed afterwards is read as usual and gives 50.00 change on a bill
    // of 50.00.
    pay(*w, "12,5");
    EXPECT_EQ(received->text(), "12,5");
    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    EXPECT_EQ(hintOn(w->ValidateHint(), received), NotAFigureMessage("12,5"));
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(bill), "BILL_STATUS");
    received->selectAll();
    commitText(received, QString::fromUtf8("\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x90")); // １００
    EXPECT_EQ(text(*w, "cxTextCoins"), _CRY + "50.00");

    QStringList seen;
    QObject watch;
    WhenShown<TfmDiningPay>(
        [&](TfmDiningPay* d) {
            QTest::mouseClick(d->PayButton("_CASE"), Qt::LeftButton);
            typeInto(d->InputEdit(), "5,0");
            // Enter says it at once, and the box keeps what was typed.
            QTest::keyClick(d->InputEdit(), Qt::Key_Return);
            seen << hintOn(d->ValidateHint(), d->InputEdit());
            // OK repeats the refusal that Enter gave, with the text still in place, so neither way
            // gets a misread amount through. The 60 entered next gives 10.00 change.
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            seen << d->InputEdit()->text() << hintOn(d->ValidateHint(), d->InputEdit());
            d->InputEdit()->selectAll();
            commitText(d->InputEdit(), QString::fromUtf8("\xEF\xBC\x96\xEF\xBC\x90")); // ６０
            seen << d->CoinsBox()->text();
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            if (d->isVisible())
                d->reject();
        },
        &watch);
    QTest::keyClick(w.get(), Qt::Key_F3);
    EXPECT_EQ(seen, (QStringList{NotAFigureMessage("5,0"), "5,0", NotAFigureMessage("5,0"),
                                 _CRY + "10.00"}));
    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    ASSERT_TRUE(w->SaveSuccess());
    TqmDataSetPtr row = TDiningService::GetDiningBillByID(bill);
    EXPECT_EQ(row->AsCurrency("PayableAmount"), money("50"));
    // The change stored is that of the split payment, 60 - 50 = 10. The 100 typed into the
    // checkout before it no longer counts.
    EXPECT_EQ(row->AsCurrency("CoinsAmount"), money("10"));
}

// A settle refused by the book's rules (the station's shift was handed
// over meanwhile) says so in its own words, as no system error.
TEST_P(DiningBillTest, ASettleInAShiftHandedOverIsRefusedInItsOwnWords)
{
    QString bill;
    auto w = openAllowedAnyAllowance(&bill);
    TqmAppEnv* env = TqmAppEnv::getAppEnv();
    const QString shift = env->WorkShiftID;
    const auto back = qScopeGuard([&] { env->WorkShiftID = shift; });
    // The shift is switched after the window has opened, so the window was loaded in a shift that
    // was still good and the refusal has to come from the settling itself.
    exec("INSERT INTO WorkShift (ShiftID, PosSiteID, Status) VALUES ('HANDED', 'PX', 'CLOSED')");
    env->WorkShiftID = "HANDED";
    m_messages.clear();
    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    EXPECT_EQ(m_messages, QStringList{TDiningService::ClosedShiftMessage()});
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(bill), "BILL_STATUS");
}

// A tender that leaves the largest note or more as change is asked about
// before the bill is settled; the box takes no more than eight figures.
TEST_P(DiningBillTest, ChangeOfTheLargestNoteOrMoreIsAskedAbout)
{
    QString bill;
    auto w = openAllowedAnyAllowance(&bill);
    QLineEdit* received = w->control<QLineEdit>("cxCurrencyAcutalPay");
    received->selectAll();
    // Eleven figures are typed and the first eight stay; the rest is dropped without a message.
    QTest::keyClicks(received, "99999999999");
    EXPECT_EQ(received->text(), "99999999");
    received->selectAll();
    commitText(received, "150");
    // 150 on a bill of 50.00 leaves exactly 100 as change, the smallest amount that is asked
    // about. Declining must keep the bill open, and the same click with OK settles it with 100
    // change.
    m_answer = QMessageBox::Cancel;
    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    EXPECT_EQ(m_questions, QStringList{DiningBillCalc::LargeChangeQuestion(money("100"))});
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(bill), "BILL_STATUS");
    m_questions.clear();
    m_answer = QMessageBox::Ok;
    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    EXPECT_EQ(m_questions.size(), 1);
    ASSERT_TRUE(w->SaveSuccess());
    EXPECT_EQ(TDiningService::GetDiningBillByID(bill)->AsCurrency("CoinsAmount"), money("100"));
}

// One line by a double click on it, then all lines from the menu, sparing
// the drink that takes no discount.
TEST_P(DiningBillTest, LineDiscountsAreGivenThroughTheGridAndTheMenu)
{
    // IsDiscount = 1 marks the product that is left out of discounts, as the result further down
    // shows, whatever the name suggests. The cashier's own limit is set to 5 so that the second
    // discount is still within his right.
    exec("UPDATE Product SET IsDiscount = 1, Discount = 10 WHERE ProductID = 'D1'");
    exec("UPDATE UserLogin SET MinDiscount = 5 WHERE UserLoginID = 'U1'");
    TUserLoginService::LoadUserLoginsCache();
    const QString bill = openBill("A01");
    addLine(bill, "D1", 2, 10);
    addLine(bill, "D2", 1, 50);
    auto w = open(bill);
    QObject watch;
    QTreeWidget* grid = w->control<QTreeWidget>("cxTableViewDiningBill");
    WhenShown<TfmDiningLineDiscount>(
        [&](TfmDiningLineDiscount* d) {
            EXPECT_EQ(d->windowTitle(), "单项打折");
            // A rate above 10 would raise the price, so 10.5 is refused with the range message and
            // the dialog stays. The 8 that follows makes the dish 40.00, and with the 20.00 of
            // drinks the bill comes to 60.00.
            typeInto(d->RateEdit(), "10.5");
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            EXPECT_TRUE(d->isVisible());
            typeInto(d->RateEdit(), "8");
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            if (d->isVisible())
                d->reject();
        },
        &watch);
    doubleTapLine(grid, 1);
    EXPECT_EQ(m_messages, QStringList{TfmDiningLineDiscount::RangeMessage()});
    EXPECT_EQ(grid->topLevelItem(1)->text(6), "8.0");
    EXPECT_EQ(grid->topLevelItem(1)->text(2), _CRY + "40.00");
    EXPECT_EQ(text(*w, "cxTextPayableAmount"), _CRY + "60.00");

    WhenShown<TfmDiningLineDiscount>(
        [&](TfmDiningLineDiscount* d) {
            EXPECT_EQ(d->windowTitle(), "全部菜品打折");
            // The box that spares such products is ticked from the start. The rate of 5 therefore
            // halves the dish to 25.00, while the drinks stay at 20.00: 45.00 in all.
            EXPECT_TRUE(d->NoDiscountCheck()->isChecked());
            typeInto(d->RateEdit(), "5");
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            if (d->isVisible())
                d->reject();
        },
        &watch);
    tapAllItemDiscount(*w);
    // The discount from the menu is not sure to be in the grid when the click returns, so the test
    // waits for the rate to change before it reads the sums.
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->topLevelItem(1)->text(6) == "5.0"; }, 30000));
    EXPECT_EQ(grid->topLevelItem(0)->text(6), "10.0") << "the drink takes no discount";
    EXPECT_EQ(text(*w, "cxTextPayableAmount"), _CRY + "45.00");

    // Leaving with these discounts unsaved asks first.
    QString asked;
    // Closing with unsaved discounts brings up the prompt, which is answered by its own close
    // button. The window then goes away, and the book keeps the open bill with the dish still at
    // rate 10: discounts live in the window until the bill is settled.
    WhenShown<TfmClosePrompt>(
        [&](TfmClosePrompt* prompt) {
            asked = prompt->cxlbTip->text() + "|" + prompt->cxBtnClose->text();
            prompt->cxBtnClose->click();
        },
        &watch);
    QTest::mouseClick(w->control<QPushButton>("cxBtnClose"), Qt::LeftButton);
    EXPECT_EQ(asked, TfmDiningBill::ClosePromptMessage() + "|不结账，直接退出");
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(bill), "BILL_STATUS");
    EXPECT_EQ(scalar("SELECT Discount FROM DiningBillLine WHERE ProductID = 'D2'").toDouble(), 10);
}

// A discount the cashier gave stays through every later step: the member
// chosen (whose rank prices the other dishes at 9折), a voucher beside the
// member's card in the split payment, and the settling; the card is charged
// what the window showed.
TEST_P(DiningBillTest, TheCashiersDiscountStaysThroughTheMemberAndTheSplitPayment)
{
    // The sums build up step by step. 32 at 8 is 25.60, with 28 that makes 53.60. The member's 9
    // then applies to the second dish alone, 25.20, which gives 50.80. The voucher pays 20 of it
    // and the card 30.80, so 100 - 30.80 = 69.20 stays on the card.
    addCardMember("V", 100);
    exec("INSERT INTO MemberRank (RankID, Code, Name, Discount) VALUES ('R1', '01', '金卡', 9)");
    exec("UPDATE Member SET RankID = 'R1' WHERE MemberID = 'M1'");
    exec("INSERT INTO PayMethod (PayMethodID, Code, Name, IsFaceAmout) VALUES"
         " ('V20', '03', '代金券', 1)");
    exec("UPDATE UserLogin SET MinDiscount = 1 WHERE UserLoginID = 'U1'");
    TUserLoginService::LoadUserLoginsCache();
    const QString bill = openBill("A01");
    addLine(bill, "D2", 1, 32);
    addLine(bill, "D1", 1, 28);
    auto w = open(bill);
    // 菜品打折 of the first dish, by a double click on its row.
    {
        QObject watch;
        WhenShown<TfmDiningLineDiscount>(
            [](TfmDiningLineDiscount* d) {
                typeInto(d->RateEdit(), "8");
                QTest::mouseClick(d->OkButton(), Qt::LeftButton);
                if (d->isVisible())
                    d->reject();
            },
            &watch);
        doubleTapLine(w->control<QTreeWidget>("cxTableViewDiningBill"), 0);
    }
    QTreeWidget* grid = w->control<QTreeWidget>("cxTableViewDiningBill");
    EXPECT_EQ(text(*w, "cxTextPayableAmount"), _CRY + "53.60");

    // The member's prices go on the dish the cashier did not discount.
    chooseMember(*w);
    EXPECT_EQ(grid->topLevelItem(0)->text(6), "8.0");
    EXPECT_EQ(grid->topLevelItem(1)->text(6), "9.0");
    EXPECT_EQ(text(*w, "cxTextPayableAmount"), _CRY + "50.80");
    // The voucher takes 20.00 of it, the card the rest.
    ASSERT_TRUE(paySplit(*w, {{"V20", "20"}}));
    EXPECT_EQ(grid->topLevelItem(0)->text(6), "8.0");
    EXPECT_EQ(text(*w, "cxTextPayableAmount"), _CRY + "50.80");
    EXPECT_EQ(text(*w, "cxCurrencyAcutalPay"), "50.8");
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();

    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    ASSERT_TRUE(w->SaveSuccess()) << m_messages.join('\n').toStdString();
    TqmDataSetPtr row = TDiningService::GetDiningBillByID(bill);
    EXPECT_EQ(row->AsCurrency("PayableAmount"), money("50.8"));
    EXPECT_EQ(VarToCurrency(scalar("SELECT Amount FROM DiningBillPayLine WHERE BillID = :ID"
                                   " AND PayMethodID = '_SAVE_CARD'",
                                   id(bill))),
              money("30.8"));
    EXPECT_EQ(VarToCurrency(scalar("SELECT Amount FROM DiningBillPayLine WHERE BillID = :ID"
                                   " AND PayMethodID = 'V20'",
                                   id(bill))),
              money("20"));
    // The cashier's rate of 8 has to reach the book as well, not just the grid; otherwise the
    // stored lines would not add up to the amount paid.
    EXPECT_EQ(scalar("SELECT Discount FROM DiningBillLine WHERE BillID = :ID AND ProductID = 'D2'",
                     id(bill))
                  .toDouble(),
              8);
    EXPECT_EQ(VarToCurrency(scalar("SELECT BalanceAmount FROM Member WHERE MemberID = 'M1'")),
              money("69.2"));
}

// A discount the bill came with that the member's prices change is told the
// moment it happens, with what is due now; so is the store's rule that a
// stored-value card that pays takes no member prices, both when the card
// starts paying and when the split payment takes it off again.
TEST_P(DiningBillTest, AMembersPriceThatChangesADiscountIsTold)
{
    addCardMember("V", 100);
    exec("INSERT INTO MemberRank (RankID, Code, Name, Discount) VALUES ('R1', '01', '金卡', 9)");
    exec("UPDATE Member SET RankID = 'R1' WHERE MemberID = 'M1'");
    // The order of the two passes matters. The setting is added in the second one and not taken
    // out again, so the pass without the rule has to come first. Each pass uses its own table,
    // because the bill of the first stays open.
    for (const bool cardRule : {false, true}) {
        SCOPED_TRACE(cardRule ? "no member prices when the card pays" : "member prices");
        if (cardRule)
            exec("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                 " VALUES ('ICCARD', 'IS_NOTDISCOUNT', 'Y', '_NULL')");
        const QString bill = openBill(cardRule ? "A02" : "A01");
        // The rate of 8 is on the bill before the window opens and was not given by this cashier,
        // so the member's price may replace it, unlike in the test before. The 40.00 becomes 45.00
        // at rate 9, or 50.00 at rate 10 when the paying card rules out member prices.
        addLine(bill, "D2", 1, 50, 8);
        auto w = open(bill);
        m_messages.clear();
        chooseMember(*w);
        const double after = cardRule ? 10 : 9;
        EXPECT_EQ(m_messages,
                  QStringList{DiningBillCalc::MemberPriceChangedMessage(
                      {DiningBillCalc::RateChangeText(w->Lines()[0].ProductNameOrig, 8, after)},
                      cardRule, money("40"), money(cardRule ? "50" : "45"))});
        EXPECT_EQ(text(*w, "cxTextPayableAmount"), _CRY + (cardRule ? "50.00" : "45.00"));
        if (cardRule) {
            // The card taken off in the split payment, cash for the 50.00 it
            // showed: the member's price comes back, and that is told too.
            m_messages.clear();
            QObject watch;
            WhenShown<TfmDiningPay>(
                [&](TfmDiningPay* d) {
                    // With the card's line deleted the rule no longer applies, and the dish goes
                    // from rate 10 back to 9. The 50 in cash was typed while 50.00 was due; now
                    // 45.00 is, so 5.00 goes back.
                    QTest::mouseClick(d->DeleteButton(), Qt::LeftButton);
                    QTest::mouseClick(d->PayButton("_CASE"), Qt::LeftButton);
                    d->InputEdit()->selectAll();
                    QTest::keyClicks(d->InputEdit(), "50");
                    QTest::mouseClick(d->OkButton(), Qt::LeftButton);
                    if (d->isVisible())
                        d->reject();
                },
                &watch);
            QTest::keyClick(w.get(), Qt::Key_F3);
            EXPECT_EQ(m_messages,
                      QStringList{DiningBillCalc::MemberPriceChangedMessage(
                          {DiningBillCalc::RateChangeText(w->Lines()[0].ProductNameOrig, 10, 9)},
                          false, money("50"), money("45"))});
            EXPECT_EQ(text(*w, "cxTextPayableAmount"), _CRY + "45.00");
            EXPECT_EQ(text(*w, "cxTextCoins"), _CRY + "5.00");
        }
        // Marks the window as unchanged so that close() does not bring up the prompt about leaving
        // without a checkout, which nobody would answer here.
        w->DataChangeMonitor()->SetChanged(false);
        w->close();
    }
}

TEST_P(DiningBillTest, OnAccountTakesAMemberOrANoteAndFreesTheTable)
{
    exec("INSERT INTO Member (MemberID, Code, Name) VALUES ('M1', 'M001', '王五')");
    const QString bill = openBill("A01");
    addLine(bill, "D1", 4, 20);
    auto w = open(bill);
    auto* hang = w->control<QPushButton>("cxBtnBillHang");
    // With neither a member nor a note there is nobody to owe the money, so the refusal comes
    // before the cashier is even asked, as a hint at the note box.
    QTest::mouseClick(hang, Qt::LeftButton);
    EXPECT_EQ(hintOn(w->ValidateHint(), w->control<QLineEdit>("cxTextNotes")),
              "挂账操作需要指定挂账会员,或在消费备注中填写挂账说明!");
    EXPECT_TRUE(m_questions.isEmpty());
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(bill), "BILL_STATUS");

    // A member that does not exist is named so.
    auto* member = w->control<TqmExtLookupComboBox>("qmLookupComboBoxMember");
    typeInto(member->LineEdit(), "ZZZ");
    QTest::keyClick(member->LineEdit(), Qt::Key_Return);
    EXPECT_EQ(m_messages, QStringList{TfmDiningBill::UnknownMemberMessage()});
    EXPECT_TRUE(w->MemberID().isEmpty());

    typeInto(member->LineEdit(), "M001");
    // The list that typing opened is closed, so that Enter goes to the box and takes the member.
    member->CloseUp();
    QTest::keyClick(member->LineEdit(), Qt::Key_Return);
    EXPECT_EQ(w->MemberID(), "M1");
    // "N" is the kind for a member without a card, so no card is proposed for payment and the pay
    // box keeps the payable.
    EXPECT_EQ(w->CardKind(), "N");
    EXPECT_FALSE(member->isEnabled()) << "one member per checkout";
    EXPECT_TRUE(w->findChild<QLabel*>("cxTextMemberTip")->text().startsWith("M001-王五,无卡"));

    // Asked, and the answer No leaves the bill open.
    m_answer = QMessageBox::Cancel;
    QTest::mouseClick(hang, Qt::LeftButton);
    EXPECT_EQ(m_questions, QStringList{"确认要挂账离店！"});
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(bill), "BILL_STATUS");
    // Declining the question must bring the amounts back to those of a normal checkout, so that
    // the cashier can still settle for 80.
    EXPECT_EQ(text(*w, "cxCurrencyAcutalPay"), "80");
    m_answer = QMessageBox::Ok;
    QTest::mouseClick(hang, Qt::LeftButton);
    // The one message is still that of the unknown member; going on account raised none of its
    // own. The bill then keeps its payable of 80 but has no pay line, because nothing has been
    // received yet.
    EXPECT_EQ(m_messages, QStringList{TfmDiningBill::UnknownMemberMessage()});
    ASSERT_TRUE(w->SaveSuccess());
    TqmDataSetPtr row = TDiningService::GetDiningBillByID(bill);
    EXPECT_EQ(row->AsString("StatusID"), "SIGN_CHECKOUT_STATUS");
    EXPECT_EQ(row->AsString("MemberID"), "M1");
    EXPECT_EQ(row->AsCurrency("PayableAmount"), money("80"));
    EXPECT_EQ(count("DiningBillPayLine", "BillID = :ID", id(bill)), 0);
    EXPECT_EQ(tableState("A01"), "WAITING/");
}

TEST_P(DiningBillTest, ACancelIsAskedAndExplained)
{
    const QString bill = openBill("A01");
    addLine(bill, "D1", 4, 20);
    auto w = open(bill);
    commitText(w->control<QLineEdit>("cxTextNotes"), "客人未用餐");
    m_answer = QMessageBox::Cancel;
    QTest::mouseClick(w->control<QPushButton>("cxBtnBillReturn"), Qt::LeftButton);
    EXPECT_EQ(m_questions, QStringList{"确认要取消消费！"});
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(bill), "BILL_STATUS");
    // A cancel pays nothing, so the window works with 0.00 while it tries. After the answer No the
    // full 80.00 has to be back.
    EXPECT_EQ(text(*w, "cxTextPayableAmount"), _CRY + "80.00");

    // Confirmed, but a handheld changed the bill meanwhile: nothing is
    // cancelled, and the bill is still due in full, not the nothing a
    // cancel pays (a checkout pressed next would otherwise take 0.00).
    exec("UPDATE DiningBill SET BillNotes = '加菜' WHERE BillID = :ID", id(bill));
    m_answer = QMessageBox::Ok;
    QTest::mouseClick(w->control<QPushButton>("cxBtnBillReturn"), Qt::LeftButton);
    EXPECT_EQ(m_messages, QStringList{TfmDiningBill::VersionConflictMessage()});
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(bill), "BILL_STATUS");
    EXPECT_EQ(text(*w, "cxCurrencyAcutalPay"), "80");
    EXPECT_EQ(w->CoinsAmount(), money("0"));

    // Opened again on the bill as it is now.
    auto again = open(bill);
    commitText(again->control<QLineEdit>("cxTextNotes"), "客人未用餐");
    QTest::mouseClick(again->control<QPushButton>("cxBtnBillReturn"), Qt::LeftButton);
    ASSERT_TRUE(again->SaveSuccess());
    TqmDataSetPtr row = TDiningService::GetDiningBillByID(bill);
    EXPECT_EQ(row->AsString("StatusID"), "CANCEL_STATUS");
    EXPECT_EQ(row->AsString("CheckOutNotes"), "客人未用餐");
    EXPECT_EQ(row->AsCurrency("PayableAmount"), money("0"));
    EXPECT_EQ(count("Logs", "ActionType = :A", TqmParameters().Add("A", "取消消费")), 1);
}

// Cash 100 and a voucher of nothing on 80.00: the voucher goes, the change
// comes off the cash.
TEST_P(DiningBillTest, ASplitPaymentOfCashAndAnEmptyVoucherStoresTheCashDue)
{
    exec("INSERT INTO PayMethod (PayMethodID, Code, Name, IsFaceAmout)"
         " VALUES ('VOU', '03', '代金券', 1)");
    const QString bill = openBill("A01");
    addLine(bill, "D1", 4, 20);
    auto w = open(bill);
    QObject watch;
    WhenShown<TfmDiningPay>(
        [&](TfmDiningPay* d) {
            // The dialog opens with a cash row ready, so the amount is typed straight away;
            // pressing the voucher then adds a second row. That row gets no amount and must not be
            // stored.
            typeInto(d->InputEdit(), "100");
            QTest::mouseClick(d->PayButton("VOU"), Qt::LeftButton);
            EXPECT_EQ(d->Rows().size(), 2);
            QTest::keyClick(d->InputEdit(), Qt::Key_F3); // nothing of the window's
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
        },
        &watch);
    // F3 is the split payment's key.
    w->activateWindow();
    QTest::keyClick(w.get(), Qt::Key_F3);
    EXPECT_EQ(text(*w, "cxCurrencyAcutalPay"), "100");
    EXPECT_FALSE(w->control<QLineEdit>("cxCurrencyAcutalPay")->isEnabled());
    EXPECT_EQ(text(*w, "cxTextCoins"), _CRY + "20.00");
    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    ASSERT_TRUE(w->SaveSuccess());
    TqmDataSetPtr pays = TDiningService::GetDiningBillPayLineByID(bill);
    // One pay line is left, cash at 80: the 100 given less the 20.00 change. The voucher that
    // counted for nothing leaves no row behind.
    ASSERT_EQ(pays->RecordCount(), 1);
    EXPECT_EQ(pays->AsString("PayMethodID"), "_CASE");
    EXPECT_EQ(pays->AsCurrency("Amount"), money("80"));
    EXPECT_EQ(TDiningService::GetDiningBillByID(bill)->AsCurrency("CoinsAmount"), money("20"));
}

// The card dialogs belong to the members' part of the program: until it is
// there, 读卡 says so; once a card is read whose chip and book disagree on
// its balance, the cashier decides.
TEST_P(DiningBillTest, ACardReadWhoseChipDisagreesWithTheBookIsAsked)
{
    addCardMember("H", 100);
    const QString bill = openBill("A01");
    addLine(bill, "D1", 4, 20);
    auto w = open(bill);
    // Without the card dialogs (a program built without them) 读卡 says so.
    TqmClassOperations::RegisterQuery("TfmICCardRead", "LoadForm", {});
    QTest::mouseClick(w->control<QPushButton>("cxBtnICRead"), Qt::LeftButton);
    EXPECT_EQ(m_messages, QStringList{"\"读卡\"暂未提供。"});
    m_messages.clear();

    // The chip on the reader holds 120.00.
    QTemporaryDir dir;
    const QString image = dir.filePath("card.mfd");
    ASSERT_TRUE(EmulatedCardReader::WriteBlankCard(image, QByteArray("\x11\x22\x33\x44", 4),
                                                   QByteArray::fromHex("FFFFFFFFFFFF")));
    const QString key = GetIssueCardPass();
    // The key is set before the card is written, since writing and the later reading both depend
    // on it. The former key is kept above and put back at the end of the test.
    SetIssueCardPass("K3y!9z");
    TqmCardReaderSettings reader;
    reader.Reader = TqmCardReaderSettings::Kind::Emulated;
    reader.CardImage = image;
    SetCardReaderSettings(reader);
    // The chip is prepared in order: password, card code, balance, each step reporting 0 for
    // success. The code has to be that of card C1 in the book, or the chip would count as a
    // different card.
    ASSERT_EQ(SetDefaultPassword(), 0);
    ASSERT_EQ(SetICCardCode("M001.01"), 0);
    ASSERT_EQ(SetBalanceAmount(money("120")), 0);
    // The handler skips the dialog and names C1 as the card that was read. The comparison of chip
    // and book still runs against the emulated reader, with 120 on the chip and 100 in the book.
    TqmClassOperations::RegisterQuery("TfmICCardRead", "LoadForm",
                                      [](const QStringList&, QStringList& card) {
                                          card = {"C1"};
                                          return true;
                                      });
    m_answer = QMessageBox::No;
    QTest::mouseClick(w->control<QPushButton>("cxBtnICRead"), Qt::LeftButton);
    ASSERT_EQ(m_questions.size(), 1);
    EXPECT_EQ(m_questions[0], TfmDiningBill::CardBalanceQuestion(money("120"), money("100")));
    EXPECT_TRUE(
        m_questions[0].contains("卡中记录余额" + _CRY + "120.00,系统记录余额" + _CRY + "100.00"));
    // Answered No, the card is not taken and no member is set, so the button can be used again.
    // Answered Yes, the member and the card are in place, the button is disabled, and the card
    // proposes the 80.00 due, as its balance is larger.
    EXPECT_TRUE(w->MemberID().isEmpty());
    m_answer = QMessageBox::Yes;
    QTest::mouseClick(w->control<QPushButton>("cxBtnICRead"), Qt::LeftButton);
    EXPECT_EQ(w->MemberID(), "M1");
    EXPECT_EQ(w->CardKind(), "H");
    EXPECT_FALSE(w->control<QPushButton>("cxBtnICRead")->isEnabled());
    ASSERT_EQ(w->PayLines().size(), 1);
    EXPECT_EQ(w->PayLines()[0].Amount, money("80"));

    // The handlers, the reader settings and the card key reach beyond this test, so each is put
    // back. Registering the windows again replaces the handler set above.
    RegisterDiningWindows();
    reader.CardImage.clear();
    SetCardReaderSettings(reader);
    SetIssueCardPass(key);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
}

// The bill before checkout: a ticket of what the window shows and a log row,
// nothing settled; without the print program, the message and nothing else.
TEST_P(DiningBillTest, ThePrePrintShowsTheBillAsTheWindowHasIt)
{
    receiptsToPdf("PS1", "预打");
    const QString bill = openBill("A01");
    addLine(bill, "D2", 2, 25);
    const auto logRows = [] {
        return count("Logs", "ActionType = :A", TqmParameters().Add("A", "预打收银小票"));
    };

    exec("UPDATE UserLogin SET MinDiscount = 5 WHERE UserLoginID = 'U1'");
    TUserLoginService::LoadUserLoginsCache();
    TPrivateRuntimeDir runtime;
    QTemporaryDir nowhere;
    SetPrintProgram(QDir(nowhere.path()).filePath("NoPrintProgram"));
    auto w = open(bill);
    QTest::mouseClick(w->control<QPushButton>("cxButtonPrePrint"), Qt::LeftButton);
    // Without a print program there is no ticket, and the log must not claim one: the message
    // appears and the number of log rows stays 0.
    EXPECT_EQ(m_messages, QStringList{NoPrintProgramMessage()});
    EXPECT_EQ(logRows(), 0);
    m_messages.clear();

    QTemporaryDir spool;
    std::unique_ptr<QProcess> program = runPrintProgram(spool.path());
    ASSERT_TRUE(program);
    // The ticket shows the rate given in the window, not yet stored.
    QObject watch;
    WhenShown<TfmDiningLineDiscount>(
        [&](TfmDiningLineDiscount* d) {
            typeInto(d->RateEdit(), "8");
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            if (d->isVisible())
                d->reject();
        },
        &watch);
    QTreeWidget* grid = w->control<QTreeWidget>("cxTableViewDiningBill");
    doubleTapLine(grid, 0);
    QTest::mouseClick(w->control<QPushButton>("cxButtonPrePrint"), Qt::LeftButton);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    const QDir pdf(spool.filePath("Pdf"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pdf.entryList({"*.pdf"}).isEmpty(); }, 120000));
    // The file can appear before its task is finished, so the queue is waited for as well; the
    // text is read once nothing is left to print.
    ASSERT_TRUE(QTest::qWaitFor([] { return WaitPrintTaskCount() == 0; }, 60000));
    const QString ticket = pdfText(pdf.filePath(pdf.entryList({"*.pdf"}).first()));
    EXPECT_TRUE(ticket.contains("宫保鸡丁")) << ticket.toStdString();
    EXPECT_TRUE(ticket.contains("40.00")) << ticket.toStdString();
    EXPECT_EQ(logRows(), 1);
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(bill), "BILL_STATUS");
    EXPECT_EQ(scalar("SELECT Discount FROM DiningBillLine WHERE BillID = :ID", id(bill)).toDouble(),
              10);
    saveScreenshot(w.get(), "TfmDiningBill");
    endPrintProgram(program.get());
    SetPrintProgram(QString());
}

// Tenders given in any order through the split payment (F3), a member's
// stored-value card among them: a voucher counts for what the card and the
// other methods leave due, never crowded out by the cash given first, so
// every order settles the same pay lines and change and prints the same
// receipt through the print program.
TEST_P(DiningBillTest, AnyOrderOfTendersSettlesAndPrintsTheSame)
{
    exec("INSERT INTO PayMethod (PayMethodID, Code, Name, IsFaceAmout)"
         " VALUES ('VOU', '03', '代金券', 1)");
    addCardMember("V", 100);
    receiptsToPdf("PS1", "收银");
    TPrivateRuntimeDir runtime;
    QTemporaryDir spool;
    std::unique_ptr<QProcess> program = runPrintProgram(spool.path());
    ASSERT_TRUE(program);
    // The guard is declared after the program and its directory, so it runs before they are
    // destroyed: the program is ended while its spool directory still exists.
    const auto stop = qScopeGuard([&] {
        endPrintProgram(program.get());
        SetPrintProgram(QString());
    });
    const QDir pdf(spool.filePath("Pdf"));

    using Tender = std::pair<QString, QString>;
    // One set of tenders with all the orders tried for it. The expected pay lines and change
    // belong to the group, not to an order, because every order has to give the same result.
    struct Group {
        bool member;
        QList<QList<Tender>> orders;
        QStringList payLines; // method/amount/face, as stored
        QString change;
    };
    const Tender cash{"_CASE", "100"}, voucher{"VOU", "30"}, card{"_SAVE_CARD", "20"};
    // On 80.00 the voucher counts for its full 30, so cash covers 50 and 50.00 of the 100 goes
    // back. With 20 from the card the cash covers 30, and 70.00 goes back. The lines are compared
    // in the order the book returns them, without sorting.
    const QList<Group> groups = {
        {false, {{cash, voucher}, {voucher, cash}}, {"_CASE/50/0", "VOU/30/30"}, "50.00"},
        {true,
         {{cash, card, voucher},
          {voucher, card, cash},
          {card, voucher, cash},
          {cash, voucher, card}},
         {"_CASE/30/0", "_SAVE_CARD/20/0", "VOU/30/30"},
         "70.00"},
    };
    // What the card holds, 20.00 less after each order it pays.
    TqmCurrency balance = money("100");
    for (const Group& group : groups) {
        QString firstReceipt;
        for (const QList<Tender>& order : group.orders) {
            QStringList named;
            for (const auto& [method, amount] : order)
                named << method + " " + amount;
            SCOPED_TRACE(named.join(", ").toStdString());
            const QString bill = openBill("A01");
            addLine(bill, "D1", 4, 20);
            auto w = open(bill);
            if (group.member) {
                chooseMember(*w);
                ASSERT_EQ(w->CardKind(), "V");
            }
            ASSERT_TRUE(paySplit(*w, order));
            EXPECT_EQ(text(*w, "cxTextCoins"), _CRY + group.change);
            // The files already present are listed before the click, so that the receipt of this
            // order can be told from those of earlier ones in the same directory.
            const QStringList before = pdf.entryList({"*.pdf"});
            QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
            EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
            ASSERT_TRUE(w->SaveSuccess());
            // Settled, the window is closed and goes with the next events, as
            // every closed window does: from here on it is not the test's.
            ASSERT_FALSE(w->isVisible());
            // The window deletes itself once events run, and the waits below run them. Ownership
            // is given up here, or the unique_ptr would delete it a second time; the guarded
            // pointer turns null when it is gone.
            const QPointer<TestDiningBill> settled(w.release());

            QStringList stored;
            TqmDataSetPtr pays = TDiningService::GetDiningBillPayLineByID(bill);
            for (pays->First(); !pays->Eof(); pays->Next())
                stored << pays->AsString("PayMethodID") + "/" +
                              pays->AsCurrency("Amount").ToString() + "/" +
                              pays->AsCurrency("FaceAmount").ToString();
            EXPECT_EQ(stored, group.payLines);
            EXPECT_EQ(TDiningService::GetDiningBillByID(bill)->AsCurrency("CoinsAmount"),
                      money(group.change.toLatin1().constData()));

            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return pdf.entryList({"*.pdf"}).size() > before.size(); }, 120000));
            ASSERT_TRUE(QTest::qWaitFor([] { return WaitPrintTaskCount() == 0; }, 60000));
            QStringList files = pdf.entryList({"*.pdf"});
            for (const QString& old : before)
                files.removeOne(old);
            ASSERT_EQ(files.size(), 1);
            // The bill's own number and the card's balance aside, every order
            // prints the same.
            QString receipt = pdfText(pdf.filePath(files.first())).remove("XS" + bill);
            if (group.member) {
                balance -= money("20");
                const QString owner = "M001-王五[](" + balance.Format(_CRY) + ")";
                EXPECT_TRUE(receipt.contains(owner)) << receipt.toStdString();
                receipt.remove(owner);
            }
            EXPECT_TRUE(receipt.contains(_CRY + group.change)) << receipt.toStdString();
            if (firstReceipt.isEmpty())
                firstReceipt = receipt;
            EXPECT_EQ(receipt, firstReceipt);
            // Waits until the closed window is really deleted, so that the next order starts with
            // no other checkout window around.
            EXPECT_TRUE(QTest::qWaitFor([&] { return settled.isNull(); }, 30000));
        }
    }
}

// A voucher and cash that pay the bill, then the member chosen: the card
// finds nothing left to pay and proposes nothing, so no change appears and
// the card is charged nothing; chosen first, the member's card pays what
// the voucher and the cash typed after it leave, nothing here either.
TEST_P(DiningBillTest, TendersThatPayTheBillLeaveTheMembersCardNothing)
{
    exec("INSERT INTO PayMethod (PayMethodID, Code, Name, IsFaceAmout)"
         " VALUES ('VOU', '03', '代金券', 1)");
    addCardMember("V", 100);
    for (const bool memberFirst : {false, true}) {
        SCOPED_TRACE(memberFirst ? "member, then tenders" : "tenders, then member");
        const QString bill = openBill("A01");
        addLine(bill, "D1", 1, 60);
        auto w = open(bill);
        if (memberFirst)
            chooseMember(*w);
        // 20 + 40 pays the 60.00 exactly. When the member comes first, the card has already
        // proposed itself, and the tenders typed afterwards have to push that proposal down to
        // nothing.
        ASSERT_TRUE(paySplit(*w, {{"VOU", "20"}, {"_CASE", "40"}}));
        if (!memberFirst)
            chooseMember(*w);
        EXPECT_EQ(text(*w, "cxTextCoins"), _CRY + "0.00");
        QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
        EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
        ASSERT_TRUE(w->SaveSuccess());
        const QPointer<TestDiningBill> settled(w.release());
        QStringList lines;
        TqmDataSetPtr pays = TDiningService::GetDiningBillPayLineByID(bill);
        for (pays->First(); !pays->Eof(); pays->Next())
            lines << pays->AsString("PayMethodID") + "/" + pays->AsCurrency("Amount").ToString();
        // Sorted so that the order in the book does not matter. Capital letters come before the
        // underscore, which is why the voucher stands first in the expected list.
        lines.sort();
        EXPECT_EQ(lines, (QStringList{"VOU/20", "_CASE/40"}));
        EXPECT_EQ(TDiningService::GetDiningBillByID(bill)->AsCurrency("CoinsAmount"), money("0"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return settled.isNull(); }, 30000));
    }
    // Checked after both passes, so a charge in either of them would show: the card still holds
    // its 100.
    EXPECT_EQ(VarToCurrency(scalar("SELECT BalanceAmount FROM Member WHERE MemberID = 'M1'")),
              money("100"));
}

// A ¥20.00 voucher beside a member's stored-value card on a ¥22.00 bill: the
// voucher takes what is due before the card's own proposal, whether the
// member came first or the voucher, and the card pays the ¥2.00 left. A card
// amount the cashier typed is his: a voucher then counts for what it leaves,
// and settling asks before a voucher counts for less than its face; asked
// and confirmed, the voucher taken stays in the book at what it counted for.
TEST_P(DiningBillTest, AVoucherBesideAMembersCardTakesWhatIsDueBeforeTheCardsProposal)
{
    exec("INSERT INTO PayMethod (PayMethodID, Code, Name, IsFaceAmout)"
         " VALUES ('VOU', '03', '代金券', 1)");
    addCardMember("V", 100);
    // Gives each pay line as method, amount counted and face value. "VOU/22/30" is a voucher of 30
    // that counted for 22, and a tender without a face value ends in 0.
    const auto stored = [](const QString& bill) {
        QStringList lines;
        TqmDataSetPtr pays = TDiningService::GetDiningBillPayLineByID(bill);
        for (pays->First(); !pays->Eof(); pays->Next())
            lines << pays->AsString("PayMethodID") + "/" + pays->AsCurrency("Amount").ToString() +
                         "/" + pays->AsCurrency("FaceAmount").ToString();
        lines.sort();
        return lines;
    };
    // The member, then the voucher: the card pays what the voucher leaves.
    {
        const QString bill = openBill("A01");
        addLine(bill, "D1", 1, 22);
        auto w = open(bill);
        chooseMember(*w);
        ASSERT_TRUE(paySplit(*w, {{"VOU", "20"}}));
        EXPECT_EQ(text(*w, "cxTextCoins"), _CRY + "0.00");
        QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
        EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
        // The voucher counts for its full 20 here, so nothing may be asked. The card pays 22 - 20
        // = 2, and 98 stays on it.
        EXPECT_TRUE(m_questions.isEmpty()) << m_questions.join('\n').toStdString();
        ASSERT_TRUE(w->SaveSuccess());
        const QPointer<TestDiningBill> settled(w.release());
        EXPECT_EQ(stored(bill), (QStringList{"VOU/20/20", "_SAVE_CARD/2/0"}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return settled.isNull(); }, 30000));
    }
    EXPECT_EQ(VarToCurrency(scalar("SELECT BalanceAmount FROM Member WHERE MemberID = 'M1'")),
              money("98"));

    // A ¥30.00 voucher on the ¥22.00 bill, before or after the member: it
    // pays the bill, the card nothing, and settling says the voucher counts
    // for ¥22.00 of its ¥30.00.
    for (const bool memberFirst : {true, false}) {
        SCOPED_TRACE(memberFirst ? "member, then voucher" : "voucher, then member");
        m_questions.clear();
        const QString bill = openBill("A01");
        addLine(bill, "D1", 1, 22);
        auto w = open(bill);
        if (memberFirst) {
            chooseMember(*w);
            ASSERT_TRUE(paySplit(*w, {{"VOU", "30"}}));
        } else {
            ASSERT_TRUE(paySplit(*w, {{"VOU", "30"}}));
            chooseMember(*w);
        }
        QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
        EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
        // Here 8.00 of the voucher is lost to the guest, so the cashier has to confirm, and the
        // question has to name both figures. The default answer OK lets the same click settle.
        ASSERT_EQ(m_questions.size(), 1);
        EXPECT_TRUE(m_questions[0].contains(_CRY + "30.00") &&
                    m_questions[0].contains(_CRY + "22.00"))
            << m_questions[0].toStdString();
        ASSERT_TRUE(w->SaveSuccess());
        const QPointer<TestDiningBill> settled(w.release());
        EXPECT_EQ(stored(bill), (QStringList{"VOU/22/30"}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return settled.isNull(); }, 30000));
    }
    // Still 98 after two more bills: the card took no part in either, whether the member was
    // chosen before or after the voucher.
    EXPECT_EQ(VarToCurrency(scalar("SELECT BalanceAmount FROM Member WHERE MemberID = 'M1'")),
              money("98"));
    m_questions.clear();

    // The card's 22.00 typed, then the voucher: it counts for nothing, and
    // settling asks; refused, nothing is settled; confirmed, the voucher is
    // kept at 0.00 beside its face.
    const QString bill = openBill("A01");
    addLine(bill, "D1", 1, 22);
    auto w = open(bill);
    chooseMember(*w);
    // The same card and voucher as before, but the card's 22 is typed by the cashier and thus
    // fixed. It covers the whole bill and leaves the voucher of 20 nothing to count for, the
    // opposite of a card amount that was merely proposed.
    ASSERT_TRUE(paySplit(*w, {{"_SAVE_CARD", "22"}, {"VOU", "20"}}));
    m_answer = QMessageBox::Cancel;
    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    ASSERT_EQ(m_questions.size(), 1);
    EXPECT_TRUE(m_questions[0].contains("代金券")) << m_questions[0].toStdString();
    EXPECT_TRUE(m_questions[0].contains(_CRY + "20.00")) << m_questions[0].toStdString();
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID(bill), "BILL_STATUS");
    m_answer = QMessageBox::Ok;
    QTest::mouseClick(w->control<QPushButton>("cxBtnBill"), Qt::LeftButton);
    ASSERT_TRUE(w->SaveSuccess());
    const QPointer<TestDiningBill> settled(w.release());
    // A voucher at 0 is kept here because it has a face value and was handed over. The voucher
    // without any amount in the earlier test of cash and an empty voucher left no line.
    EXPECT_EQ(stored(bill), (QStringList{"VOU/0/20", "_SAVE_CARD/22/0"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return settled.isNull(); }, 30000));
}

// Parameterized tests run only when they are instantiated; this line creates each of the tests
// above for the engines the book fixture supports.
QM_INSTANTIATE_BOOK_TESTS(DiningBillTest);
