// The order window on a real book of each engine, opened through its class
// operation and driven as the cashier does: two new dishes placed with F4,
// a bill changed by another station meanwhile, a dish sold out under the
// window's feet, the other stations told through the ordering server, and the
// kitchen tickets with the print program stopped and running.
#include "DiningSpend.h"
#include "../../../components/tests/WhenShown.h"
#include "CommonFunc.h"
#include "DiningBillHangUpList.h"
#include "DiningGrid.h"
#include "DiningHangupNote.h"
#include "DiningItem.h"
#include "DiningItemCurrentPrice.h"
#include "DiningItemEdit.h"
#include "DiningItemGive.h"
#include "DiningItemNote.h"
#include "DiningItemReturn.h"
#include "DiningPay.h"
#include "DiningProductChangeTable.h"
#include "DiningShortOrder.h"
#include "DiningTestSupport.h"
#include "DiningWindows.h"
#include "ListPage.h"
#include "LocalPrograms.h"
#include "StockTestRows.h"
#include "TestBook.h"
#include "TillCheckout.h"
#include "WirelessServer.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmClient.h"
#include "qmClock.h"
#include "qmClosePrompt.h"
#include "qmDataChangeMonitor.h"
#include "qmDiningService.h"
#include "qmDishTab.h"
#include "qmGridView.h"
#include "qmList.h"
#include "qmLookupComboBox.h"
#include "qmPrintTaskClient.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmStockDocService.h"
#include "qmToast.h"
#include "qmTouchKeyboard.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <tuple>

namespace {

// The noon at which SetUp stops the clock. Rows placed before it use a negative offset, such as an
// hour back for a line already ordered, and a test that needs a later save moves the clock itself.
// Times written by a save can therefore be compared exactly.
const QDateTime kNow(QDate(2026, 12, 13), QTime(12, 0));
// The upper bound of a wait, not a delay: qWaitFor returns as soon as its condition holds, so a
// passing test seldom spends it. Waits for a printed PDF use a longer bound of their own.
constexpr int kPatienceMs = 60000;

// Looked up again on each call, so no helper carries a session from one test into the next. The
// pointer is dereferenced unchecked, so a session must exist before any of the helpers below is
// used.
TqmSession& s()
{
    return *TqmSession::GetSession();
}
// Writes straight to the book, past the services and their checks. That is how the tests lay down
// their rows, and also how they play another station that changes a bill behind an open window.
void exec(const QString& sql, const TqmParameters& p = {})
{
    s().Execute(sql, p);
}
// Hands back the single value of a query for the caller to convert. An empty variant converts to 0
// or to an empty string, so a check against 0 cannot tell a stored zero from a missing value.
QVariant scalar(const QString& sql, const TqmParameters& p = {})
{
    return s().ExecQueryScale(sql, p);
}
// Adds one row of settings. Without a site the row carries the literal text _NULL; the printer
// names below are stored for the station S1 instead. Printer settings are cached, so a test that
// adds them clears the cache before it opens a window.
void setting(const QString& type, const QString& key, const QString& value,
             const QString& site = QStringLiteral("_NULL"))
{
    exec("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID) VALUES (:T, :K, :V, :S)",
         TqmParameters().Add("T", type).Add("K", key).Add("V", value).Add("S", site));
}

// Gives a dish exactly one unit, whose ID is the dish's with a U behind it: D1 gets D1U. The
// helpers that store lines and sell-out limits build unit IDs by the same rule, so it must not
// change here alone. The category HOT has to be there first.
void addDish(const QString& id, const QString& name, double price)
{
    // The dish's ID doubles as its code, which is why the tests can type "D2" into the search box
    // and find D2. The one unit serves as default and as smallest unit.
    exec("INSERT INTO Product (ProductID, Code, Name, CategoryID, DefaultUnitID, MinUnitID,"
         " RetailPrice) VALUES (:ID, :ID, :Name, 'HOT', :U, :U, :P)",
         TqmParameters().Add("ID", id).Add("Name", name).Add("U", id + "U").Add("P", price));
    // With a factor of 1 a portion counts the same in either unit, so quantities in the checks
    // need no conversion. The price is stored on the unit as well as on the dish.
    exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault, RetailPrice)"
         " VALUES (:U, :ID, '份', 1, 1, 1, :P)",
         TqmParameters().Add("U", id + "U").Add("ID", id).Add("P", price));
}

// The cashier home screen as far as the order window knows it: the commands
// it is sent.
class TfmHomeStub : public TqmChildForm {
public:
    // Overrides the hook through which a window's command reaches the home screen, and does
    // nothing but note it. A checkout request for the bill B1 is noted as
    // "DINING_BILL_CHECKOUT=B1".
    void NotityCommand(TqmChildForm*, const TqmDataMessage& message) override
    {
        commands << message.OperatorType + "=" + message.Data;
    }
    // Static because the stub is created by the window registry and not by the test, which can so
    // read the commands without a typed pointer. The list outlives the stub and the test run on
    // the other engine, so it must be cleared before use.
    static inline QStringList commands;
};

} // namespace

// Sets up a front desk with two dishes, D1 at 28 and D2 at 12, and the table A01 with its open
// bill B1 for two guests. A test hands inWindow a body that acts inside the open window, then
// reads the book to see what was saved. Messages are collected in m_messages instead of shown, and
// questions are answered with OK. The fixtures further down build on this one, so a change to its
// rows reaches the counter tests too.
class DiningSpendTest : public TestBookFixture {
protected:
    // The order matters: the station's settings file, the clock and the front desk come first,
    // then the rows, then the hooks and the window classes that the tests open by name.
    void SetUp() override
    {
        // A skip raised in the base class ends only that function, not this one. Without the check
        // after it, the code below would go on to write rows to a book that was not opened.
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        // The window keeps its page and merge option in the station's App.ini.
        m_ini = std::make_unique<TStationIni>(m_programDir.path());
        TqmClock::SetFixedNow(kNow);
        // The cache is reached through a static call and outlives a test. Cleared here, it cannot
        // hand this test the printers of the one before; TearDown clears it again for the next.
        TSettingService::ClearBackPrinterCache();
        // The returned value is put back as the station ID in TearDown, since the application
        // environment is shared by the whole run. After this call the orders are expected under
        // the operator U1 and the station S1.
        m_posSite = OpenFrontDesk(m_programDir.path());
        // The category comes before the dishes because addDish files each of them under HOT. Its
        // BackPrintType belongs to the kitchen tickets that several tests wait for.
        exec("INSERT INTO ProductCategory (CategoryID, Code, Name, BackPrintType)"
             " VALUES ('HOT', '01', '热菜', 'PRINT')");
        addDish("D1", "宫保鸡丁", 28);
        addDish("D2", "水饺", 12);
        exec("INSERT INTO DiningTableType (TableTypeID, Code, Name, Capability)"
             " VALUES ('TT1', '01', '大厅', 4)");
        // The table and its bill point at each other: A01 names B1 here, and B1 names A01 below. A
        // test that changes one side has to keep the other in step.
        exec(
            "INSERT INTO DiningTable (TableID, Code, Name, TableTypeID, DiningStatus, DiningBillID)"
            " VALUES ('A01', 'A01', '一号桌', 'TT1', 'DINING', 'B1')");
        // The two guests are used later: the per-person charge comes in two portions, and raising
        // the count to 5 is how a change by another station is played.
        exec("INSERT INTO DiningBill (BillID, DocNo, EntryTypeID, StatusID, TableID, Persons,"
             " DocDate, DiningDate) VALUES ('B1', 'XF0001', 'DINING_BILL', 'BILL_STATUS', 'A01',"
             " 2, :Now, :Now)",
             TqmParameters().Add("Now", kNow));
        // The hook replaces the message box, which would otherwise wait for a click. It captures
        // this test object, so TearDown has to take it out before the object goes.
        windows().SetShowMessageHook([this](QWidget*, const QString& text) { m_messages << text; });
        // Any question is answered with OK, whatever buttons it offers. The test of the parked
        // list puts its own hook in place, because it counts the questions and answers Yes.
        windows().SetShowQuestionHook(
            [](QWidget*, const QString&, QMessageBox::StandardButtons) { return QMessageBox::Ok; });
        // LoadEntity and NewEntity are given a class name as text, so the names have to be
        // registered before a test opens its first window.
        RegisterDiningWindows();
        // Each watch for a window that a test arms is tied to this object. Dropping the object is
        // the one step TearDown needs to end those that never fired.
        m_watches = std::make_unique<QObject>();
    }
    // Undoes what SetUp changed outside the book: hooks, station, login, printer cache and clock.
    // These belong to the process, so whatever is left in place would leak into the next test.
    void TearDown() override
    {
        if (!IsSkipped()) {
            // First of all, because a watch that has not fired holds references to the local
            // variables of a test that has already returned. It must not run while the rest is
            // taken down.
            m_watches.reset();
            // Runs for tests that never started the program too; the pointer is then null. The
            // program has to end before the temporary spool folder is removed with the fixture.
            stopPrintProgram();
            SetPrintProgram(QString());
            windows().SetShowMessageHook({});
            windows().SetShowQuestionHook({});
            // Gives the environment back the station ID it had before OpenFrontDesk.
            TqmAppEnv::getAppEnv()->LocalPosSiteID = m_posSite;
            TUserLoginService::SetCurrentUserLogin(QString());
            TSettingService::ClearBackPrinterCache();
            TqmClock::Release();
            m_ini.reset();
        }
        // Called for a skipped test as well, since the base class was set up in either case. It
        // comes last, after everything above that may still need the book.
        TestBookFixture::TearDown();
    }

    static TqmWindows& windows() { return TqmWindows::GetWindows(); }

    // Runs the body once the window W takes input, and closes the window unasked afterwards, so a
    // body may end with the window still open. Tests that must act before that moment use
    // WhenShown directly and then wait and close for themselves.
    template <class W>
    void whenUp(std::function<void(W*)> body)
    {
        WhenUp<W>(std::move(body), m_watches.get());
    }

    // Opens the order window on the bill and runs body in it. The class
    // operation's result.
    bool inWindow(std::function<void(TfmDiningSpend*)> body, const QString& billID = "B1")
    {
        // The body has to be armed before the window is opened: LoadEntity comes back only when
        // the window has closed, so nothing written after it could still act inside.
        whenUp<TfmDiningSpend>(std::move(body));
        // In the tests below the result is true after a saved order and false when the window
        // closed without one, which is why they check the return value as well as the rows.
        return TqmEntityForm::LoadEntity("TfmDiningSpend", billID);
    }

    // Sends the shortcut that places the order. The save runs inside the key event, so the next
    // statement can already look at the window and the book.
    static void pressF4(TfmDiningSpend* w)
    {
        // A shortcut works in the active window only, and the window may not be active yet when a
        // test gets here.
        w->activateWindow();
        QTest::keyClick(w, Qt::Key_F4);
    }

    // Counts the lines of the whole table and not of B1 alone. Tests in which another bill has
    // lines too ask with a BillID of their own.
    static int lineCount() { return scalar("SELECT COUNT(*) FROM DiningBillLine").toInt(); }

    void kitchenSettings() { kitchenTicketsToPdf(); }
    // Must run before the window is opened in a test that expects tickets. The assertion inside a
    // helper ends the helper, not the test that called it, though the test is still marked as
    // failed.
    void startPrintProgram()
    {
        // The program works in this test's own spool folder. Its tickets turn up in the subfolder
        // Pdf, which is where the tests look for them.
        m_program = runPrintProgram(m_spool.path());
        ASSERT_TRUE(m_program);
    }
    void stopPrintProgram() { endPrintProgram(m_program.get()); }

    TPrivateRuntimeDir m_runtime;
    QTemporaryDir m_programDir;
    QTemporaryDir m_spool;
    // Declared after the spool folder, and members are destroyed in reverse order, so the process
    // object is gone before its folder is deleted.
    std::unique_ptr<QProcess> m_program;
    std::unique_ptr<QObject> m_watches;
    // Collects the text of each message in order of appearance. Tests compare the whole list,
    // which also proves that nothing else was said; a test with several stages clears it between
    // them.
    QStringList m_messages;
    QString m_posSite;
    std::unique_ptr<TStationIni> m_ini;
};

// A saved line of D2 at 12 is joined by a new D1 at 28 and a new D2 at 12, so the bill comes to
// 52. The new D2 must not disappear into the saved one, although it is the same dish.
TEST_P(DiningSpendTest, F4PlacesTwoNewLinesUnderTheCashiersName)
{
    // Stored an hour before noon under the operator U0, who is not the cashier of this test. Only
    // so can the check below tell whether the save rewrote the name on a line it had no reason to
    // touch.
    exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID, Quantity,"
         " Price, DiscountPrice, Amount, DiningTime, OperatorID, BackPrintQty)"
         " VALUES ('OLD1', 'B1', 'D2', 'D2U', 'JI_QI', 1, 12, 12, 12, :T, 'U0', 1)",
         TqmParameters().Add("T", kNow.addSecs(-3600)));
    // The order is placed ten minutes after the bill was opened, so the save's time differs from
    // any time already stored.
    TqmClock::SetFixedNow(kNow.addSecs(600));
    QStringList shown;
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        EXPECT_EQ(w->TableCaptionLabel()->text(), QString("餐台:A01 一号桌"));
        ASSERT_EQ(w->LineModel()->LineCount(), 1);
        w->AddProduct("D1", false);
        w->AddProduct("D2", false);
        EXPECT_EQ(w->LineModel()->LineCount(), 3) << "the saved line takes no merge";
        EXPECT_EQ(w->AmountLabel()->text(), QString("¥52.00"));
        // A new line has no ID while it is only in the window. The empty texts are kept here and
        // compared after the save, when the stored rows must have received real ones.
        shown << w->LineModel()->Line(1).BillLineID << w->LineModel()->Line(2).BillLineID;
        pressF4(w);
        // If the save was refused the window is still visible, and the collected messages are
        // printed as the likely reason.
        EXPECT_FALSE(w->isVisible()) << m_messages.join('\n').toStdString();
    }));
    EXPECT_EQ(shown, (QStringList{"", ""}));
    TqmDataSetPtr lines = s().ExecQuery(
        "SELECT BillLineID, ProductID, OperatorID, Quantity, DiningTableID FROM DiningBillLine"
        " WHERE BillID = 'B1' ORDER BY DiningTime, ProductID");
    ASSERT_EQ(lines->RecordCount(), 3);
    // A set drops duplicates, so three entries for three rows prove that the IDs differ. A
    // separate check rules out an empty one.
    QSet<QString> ids;
    for (lines->First(); !lines->Eof(); lines->Next()) {
        ids.insert(lines->AsString("BillLineID"));
        // This holds for OLD1 as well, which was stored above without a table: the save fills in
        // the table on lines it otherwise leaves alone.
        EXPECT_EQ(lines->AsString("DiningTableID"), QString("A01"));
        if (lines->AsString("BillLineID") == "OLD1")
            EXPECT_EQ(lines->AsString("OperatorID"), QString("U0")) << "quantity did not grow";
        else
            EXPECT_EQ(lines->AsString("OperatorID"), QString("U1"));
    }
    EXPECT_EQ(ids.size(), 3);
    EXPECT_FALSE(ids.contains(""));
    EXPECT_EQ(VarToCurrency(scalar("SELECT PayableAmount FROM DiningBill WHERE BillID = 'B1'")),
              TqmCurrency::FromDouble(52));
    // One entry for the whole order, not one for each of its lines.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Logs WHERE ActionType = '下单'").toInt(), 1);
}

// A 6,200-character order note pasted: the box keeps what the column
// holds, the order is placed with it, and nothing else shows.
TEST_P(DiningSpendTest, APastedOrderNoteStopsAtWhatItsColumnHolds)
{
    // The limit is asked of the book itself, so the box and the column cannot drift apart.
    // Asserting the 200 here makes sure that both engines report the same width.
    const int length = s().TextColumnLength("DiningBill", "BillNotes");
    ASSERT_EQ(length, 200);
    // Five characters repeated 1240 times make the 6,200. The cut at 200 falls after exactly 40
    // repeats.
    const QString pasted = QString("少盐少油，").repeated(1240);
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        w->AddProduct("D1", false);
        w->NotesEdit()->setFocus();
        QApplication::clipboard()->setText(pasted);
        // Pasting with the keys takes the same way as the cashier's paste, so it meets the limit
        // of the box, not a value set by code.
        QTest::keyClick(w->NotesEdit(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(w->NotesEdit()->text(), pasted.left(length));
        pressF4(w);
        EXPECT_FALSE(w->isVisible()) << m_messages.join('\n').toStdString();
    }));
    EXPECT_EQ(scalar("SELECT BillNotes FROM DiningBill WHERE BillID = 'B1'").toString(),
              pasted.left(length));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
}

// The tap or key that opened the window does not place an order.
TEST_P(DiningSpendTest, KeysOfTheFirstMomentAreIgnored)
{
    // Noted inside the window and checked after it has closed, because the visible state can only
    // be read while the window is there.
    bool stayed = false;
    // WhenShown and not whenUp: the key has to arrive while the window is still disabled, and
    // whenUp would wait until that moment is over.
    WhenShown<TfmDiningSpend>(
        [&](TfmDiningSpend* w) {
            // Called on the window directly, so the dish gets in although the window takes no keys
            // yet. Without a dish, F4 would have nothing to save and the test would prove nothing.
            w->AddProduct("D1", false);
            w->activateWindow();
            QTest::keyClick(w, Qt::Key_F4);
            stayed = w->isVisible();
            // The ignored key must not leave the window dead: it has to begin taking input on its
            // own.
            EXPECT_TRUE(QTest::qWaitFor([&] { return w->isEnabled(); }, kPatienceMs));
            // The added dish counts as a change. Taking the mark off lets close() go through
            // without asking about an unsaved order.
            w->DataChangeMonitor()->SetChanged(false);
            w->close();
        },
        m_watches.get());
    EXPECT_FALSE(TqmEntityForm::LoadEntity("TfmDiningSpend", "B1"));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(lineCount(), 0);
}

// The save compares the bill with the state it was loaded in and refuses when the two differ. The
// refusal has to come before any write, so neither new line nor total may be found in the book,
// while the window keeps both dishes.
TEST_P(DiningSpendTest, ABillChangedElsewhereIsRefusedAndNothingWritten)
{
    EXPECT_FALSE(inWindow([&](TfmDiningSpend* w) {
        w->AddProduct("D1", false);
        w->AddProduct("D2", false);
        // Another station saves the bill while this window is open.
        exec("UPDATE DiningBill SET Persons = 5 WHERE BillID = 'B1'");
        // The window still holds the bill with two guests, the book has five by now.
        pressF4(w);
        EXPECT_TRUE(w->isVisible()) << "the window stays with the cashier's lines";
        EXPECT_EQ(w->LineModel()->LineCount(), 2);
        // The button has to be usable again after a refusal, or the cashier could do no more than
        // close the window.
        EXPECT_TRUE(w->SaveButton()->isEnabled());
    }));
    EXPECT_EQ(m_messages, QStringList{TfmDiningSpend::ConflictMessage()});
    EXPECT_EQ(lineCount(), 0);
    EXPECT_EQ(scalar("SELECT ExpendAmount FROM DiningBill WHERE BillID = 'B1'").toDouble(), 0);
}

// The window's own check passes (it counts what was left when it looked), but
// another station took the last portions before the save posted them.
TEST_P(DiningSpendTest, AnOrderOverTheSellOutLimitRollsBack)
{
    // Three portions for the day. The window wants two and the other station will take two, so
    // either order fits alone and the two together, four, do not.
    exec("INSERT INTO OutDining (OutDiningID, OutDate, ProductID, UnitID, Quantity, RestQtyMin)"
         " VALUES ('O1', :Day, 'D1', 'D1U', 3, 3)",
         TqmParameters().Add("Day", QDateTime(kNow.date(), QTime(9, 0))));
    EXPECT_FALSE(inWindow([&](TfmDiningSpend* w) {
        w->AddProduct("D1", false);
        w->AddProduct("D1", false);
        w->AddProduct("D2", false);
        // Adding the same dish twice made one line of two portions, because the second went into
        // the focused last line.
        ASSERT_EQ(w->LineModel()->Line(0).Quantity, 2);
        // The other station's bill and line are written after the window has looked at the limit.
        // Written earlier, they would be caught by the window's own check, and the save would
        // never be reached.
        exec("INSERT INTO DiningBill (BillID, DocNo, StatusID) VALUES ('B2', 'XF0002',"
             " 'BILL_STATUS')");
        exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, Quantity,"
             " DiningTime) VALUES ('X1', 'B2', 'D1', 'D1U', 2, :T)",
             TqmParameters().Add("T", kNow));
        pressF4(w);
        EXPECT_TRUE(w->isVisible());
    }));
    EXPECT_EQ(m_messages,
              QStringList{"沽清并发控制，有用户抢先下单沽清菜品:宫保鸡丁,本菜品不能再下单！"});
    // D2 has no limit and could have been stored, but the order is saved whole or not at all: one
    // refused dish takes the others back with it.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBillLine WHERE BillID = 'B1'").toInt(), 0);
    EXPECT_EQ(scalar("SELECT ExpendAmount FROM DiningBill WHERE BillID = 'B1'").toDouble(), 0);
}

// The window's own check, before anything is sent to the book. One portion is left and two are
// wanted, so the save stops with a hint on the line itself and no row is written.
TEST_P(DiningSpendTest, OverTheLimitShownBeforeSaving)
{
    // Three were set aside and one is left. The window has to go by the second figure, not by the
    // first.
    exec("INSERT INTO OutDining (OutDiningID, OutDate, ProductID, UnitID, Quantity, RestQtyMin)"
         " VALUES ('O1', :Day, 'D1', 'D1U', 3, 1)",
         TqmParameters().Add("Day", QDateTime(kNow.date(), QTime(9, 0))));
    EXPECT_FALSE(inWindow([&](TfmDiningSpend* w) {
        // A dish with a limit gives what is left of it.
        EXPECT_EQ(w->RestQty("D1"), 1);
        // A dish without a limit gives -1, which must be told apart from 0, where nothing is left.
        EXPECT_EQ(w->RestQty("D2"), -1);
        w->AddProduct("D1", false);
        w->AddProduct("D1", false);
        pressF4(w);
        EXPECT_TRUE(w->isVisible());
        // The hint sits on the grid's cells, on the dish and on its quantity, so that it is seen
        // whichever of the two the cashier looks at.
        TqmValidateHintGridItem* hints = w->ValidateHint()->GridItem(w->LineGrid());
        ASSERT_NE(hints, nullptr);
        for (int column : {TDiningBillLineModel::ColProduct, TDiningBillLineModel::ColQty}) {
            TqmValidateHintGridCellItem* cell = hints->Cell(0, column);
            ASSERT_NE(cell, nullptr) << column;
            EXPECT_EQ(cell->HintText, QString("本菜品已超卖，目前剩余可卖数为\"1份\""));
        }
    }));
    EXPECT_EQ(lineCount(), 0);
}

// Runs a real ordering server in the test with two listeners on it: PC-1 is this station, PC-2
// another one. The order goes out through the first and must reach the second exactly once, with
// the table's text and its ID.
TEST_P(DiningSpendTest, AListeningStationHearsOneOrder)
{
    TJsonServer server;
    TJsonServerOptions options;
    options.HeartbeatMs = 100;
    // Two workers ready themselves at the start, not the program's whole pool.
    options.WarmUpWorkers = 2;
    server.SetOptions(options);
    // Port 0 lets the system pick a free port, so test runs side by side do not collide. The
    // chosen one is read back on the next line.
    ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError().toStdString();
    const quint16 port = server.ServerPort();
    TNofityListen own;
    own.SetStationSource([port] { return cashierStationOn(port, "PC-1"); });
    TNofityListen other;
    other.SetStationSource([port] { return cashierStationOn(port, "PC-2"); });
    QStringList heard;
    // Other kinds of notice may pass as well; only those about an added bill are kept, so the
    // count below means orders.
    QObject::connect(&other, &TNofityListen::OnNotifyListener, [&](const QString& text) {
        if (QJsonDocument::fromJson(text.toUtf8()).object().value("NotifyType") == "notifyAddBill")
            heard << text;
    });
    // The order window speaks through this process-wide listener. It points at a local object here
    // and has to be taken out before that object goes.
    qmClient::SetNofityListen(&own);
    own.Start();
    other.Start();
    // Both must be connected before the order is placed. A station that joins later would miss the
    // notice, and the wait below would run out for the wrong reason.
    ASSERT_TRUE(QTest::qWaitFor([&] { return own.IsRuning() && other.IsRuning(); }, kPatienceMs));

    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        w->AddProduct("D1", false);
        pressF4(w);
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.isEmpty(); }, kPatienceMs));
    // The first notice has arrived; this short extra wait gives a second one the time to show up
    // before the count is checked.
    QTest::qWait(300);
    ASSERT_EQ(heard.size(), 1);
    const QJsonObject notice = QJsonDocument::fromJson(heard.first().toUtf8()).object();
    EXPECT_EQ(notice.value("NotifyText").toString(), QString("餐台:A01 一号桌 下单,单号:XF0001"));
    EXPECT_EQ(notice.value("Value").toObject().value("TableID").toString(), QString("A01"));
    // Takes the local listener out of the process before it is stopped and destroyed. The
    // listeners then stop before the server they are connected to.
    qmClient::SetNofityListen(nullptr);
    own.Stop();
    other.Stop();
    server.Shutdown();
}

// Kitchen printing is set up but its program is not running. The order must still be saved, with
// one message about the program, and the sent quantity must stay 0, so that the book does not
// claim the kitchen knows of the dish.
TEST_P(DiningSpendTest, WithoutThePrintProgramTheLinesStayUnsent)
{
    kitchenSettings();
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        // The box is ticked without the test touching it, so the order really tries to print.
        EXPECT_TRUE(w->KitchenPrintCheck()->isChecked());
        w->AddProduct("D1", false);
        pressF4(w);
    }));
    EXPECT_EQ(m_messages, QStringList{NoPrintProgramMessage()});
    EXPECT_EQ(lineCount(), 1) << "the order is saved all the same";
    EXPECT_EQ(scalar("SELECT BackPrintQty FROM DiningBillLine").toDouble(), 0);
}

// One portion of D1 and two of D2 make two lines on one ticket. Besides the text of the PDF, the
// test checks that the sent quantity of each line rises to what was ordered, 1 and 2.
TEST_P(DiningSpendTest, TheKitchenTicketHoldsTheDishes)
{
    kitchenSettings();
    startPrintProgram();
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        w->AddProduct("D1", false);
        w->AddProduct("D2", false);
        w->AddProduct("D2", false);
        pressF4(w);
    }));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    const QDir pdf(m_spool.filePath("Pdf"));
    // The program works in a process of its own and the order does not wait for it, so the test
    // has to.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pdf.entryList({"*.pdf"}).isEmpty(); }, 120000));
    // A file can be listed while its task is still going. Waiting for an empty queue as well means
    // the PDF is read, and the lines are checked, after the work is done.
    ASSERT_TRUE(QTest::qWaitFor([] { return WaitPrintTaskCount() == 0; }, kPatienceMs));
    const QString text = pdfText(pdf.filePath(pdf.entryList({"*.pdf"}).first()));
    EXPECT_TRUE(text.contains("宫保鸡丁")) << text.toStdString();
    EXPECT_TRUE(text.contains("水饺")) << text.toStdString();
    EXPECT_TRUE(text.contains("XF0001")) << text.toStdString();
    TqmDataSetPtr lines = s().ExecQuery("SELECT Quantity, BackPrintQty FROM DiningBillLine");
    ASSERT_EQ(lines->RecordCount(), 2);
    for (lines->First(); !lines->Eof(); lines->Next())
        EXPECT_EQ(lines->AsFloat("BackPrintQty"), lines->AsFloat("Quantity"));
}

// With a transfer printer set, an order gives the kitchen its ticket and the
// pass its own, both holding the new dishes.
TEST_P(DiningSpendTest, AnOrderPrintsTheKitchenAndTheTransferTicket)
{
    kitchenSettings();
    // Four settings belong together here: the switch, the printer of the station S1, the total
    // ticket and its number of copies.
    setting("TRANS_PRINT", "IS_TRANS_PRINTER", "Y");
    // What follows "PDF:" comes back at the end of the file name, so this printer's tickets are
    // found by the pattern *_传菜.pdf.
    setting("TRANS_PRINT", "TRANS_PRINTER", "PDF:传菜", "S1");
    setting("TRANS_PRINT", "IS_TRANS_PRINT_TOTAL", "Y");
    setting("TRANS_PRINT", "TRANS_PRINT_TOTAL_NUMBER", "1");
    // Needed after the rows above: printer settings read earlier would otherwise still be served
    // from the cache, without the transfer printer.
    TSettingService::ClearBackPrinterCache();
    startPrintProgram();
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        w->AddProduct("D1", false);
        w->AddProduct("D2", false);
        pressF4(w);
    }));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    const QDir pdf(m_spool.filePath("Pdf"));
    // Waits for two files or more and leaves the exact count to the checks below. If one printer
    // produced two tickets, those would fail and list the files.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pdf.entryList({"*.pdf"}).size() >= 2; }, 120000));
    ASSERT_TRUE(QTest::qWaitFor([] { return WaitPrintTaskCount() == 0; }, kPatienceMs));
    ASSERT_EQ(pdf.entryList({"*_厨房.pdf"}).size(), 1) << pdf.entryList().join(' ').toStdString();
    ASSERT_EQ(pdf.entryList({"*_传菜.pdf"}).size(), 1) << pdf.entryList().join(' ').toStdString();
    for (const char* printer : {"*_厨房.pdf", "*_传菜.pdf"}) {
        const QString text = pdfText(pdf.filePath(pdf.entryList({printer}).first()));
        EXPECT_TRUE(text.contains("宫保鸡丁")) << printer << text.toStdString();
        EXPECT_TRUE(text.contains("水饺")) << printer << text.toStdString();
    }
    // Two dishes of one portion each give 2. If the transfer ticket counted as sending to the
    // kitchen as well, the sum would be 4.
    EXPECT_EQ(scalar("SELECT SUM(BackPrintQty) FROM DiningBillLine").toDouble(), 2);
}

// With the cashier's printer set up, placing an order also prints a record of the dishes there.
// The bill is not being paid, so the record must name the dish but carry none of the receipt's
// payment rows.
TEST_P(DiningSpendTest, TheConsumptionRecordListsWhatTheKitchenHadNotHadYet)
{
    kitchenSettings();
    // The on and off switches and the number of copies hold without a site, while the printer and
    // its paper width are stored for S1.
    setting("POS_PRINT", "IS_POS_PRINTER", "Y");
    setting("POS_PRINT", "POS_PRINTER", "PDF:收银", "S1");
    setting("POS_PRINT", "POS_PRINT_WIDTH", "80", "S1");
    setting("POS_PRINT", "IS_PRINT_POSLOG", "Y");
    setting("POS_PRINT", "POSLOG_PRINT_NUMBER", "1");
    TSettingService::ClearBackPrinterCache();
    startPrintProgram();
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        w->AddProduct("D1", false);
        pressF4(w);
    }));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    const QDir pdf(m_spool.filePath("Pdf"));
    // Waits for the cashier's file by its name, since the kitchen's ticket lands in the same
    // folder and may come first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pdf.entryList({"*_收银.pdf"}).size() == 1; }, 120000))
        << pdf.entryList().join(' ').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([] { return WaitPrintTaskCount() == 0; }, kPatienceMs));
    const QString record = pdfText(pdf.filePath(pdf.entryList({"*_收银.pdf"}).first()));
    EXPECT_TRUE(record.contains("宫保鸡丁")) << record.toStdString();
    // Nothing is paid on a record: its payment rows are left out, not empty.
    for (const char* row : {"应付金额", "实付金额", "找零金额"})
        EXPECT_FALSE(record.contains(row)) << row << record.toStdString();
    EXPECT_EQ(pdf.entryList({"*_厨房.pdf"}).size(), 1) << "the kitchen ticket prints too";
}

// F5 and the checkout button do the same thing: save the order, then tell the home screen which
// bill to settle. The first half takes the key on an order that is refused, the second half the
// button on one that goes through.
TEST_P(DiningSpendTest, F5SavesThenAsksTheHomeScreenForTheCheckout)
{
    // Puts the stub under the home screen's class name, so the order window's command reaches it
    // as it would the real screen.
    TqmWindows::RegisterFormClass("TfmDiningHome", [] { return new TfmHomeStub; });
    // The list is static and may hold commands from the run on the other engine.
    TfmHomeStub::commands.clear();
    // The pointer turns null by itself if the window is deleted in the meantime, so the delete at
    // the end of the test is harmless either way.
    QPointer<TqmChildForm> home = windows().CreateShowForm("TfmDiningHome");
    ASSERT_TRUE(home);

    // A save that fails neither closes the window nor asks for the checkout.
    EXPECT_FALSE(inWindow([&](TfmDiningSpend* w) {
        w->AddProduct("D1", false);
        // The same change behind the window as in the refused F4 order: the bill no longer matches
        // what was loaded.
        exec("UPDATE DiningBill SET Persons = 5 WHERE BillID = 'B1'");
        w->activateWindow();
        QTest::keyClick(w, Qt::Key_F5);
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->CheckoutButton()->isEnabled());
    }));
    // The command may be waiting in the event queue. Handling the queue first makes the empty list
    // mean that none was sent, not that none had arrived yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(TfmHomeStub::commands.isEmpty());

    // Opened afresh, the window loads the bill with its five guests, so the same order is no
    // longer in conflict.
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        w->AddProduct("D1", false);
        QTest::mouseClick(w->CheckoutButton(), Qt::LeftButton);
    }));
    ASSERT_TRUE(QTest::qWaitFor([] { return !TfmHomeStub::commands.isEmpty(); }, kPatienceMs));
    EXPECT_EQ(TfmHomeStub::commands, QStringList{"DINING_BILL_CHECKOUT=B1"});
    // One line and not two: nothing of the refused first try was stored.
    EXPECT_EQ(lineCount(), 1);
    delete home.data();
}

// A table type with a fixed fee: the fee line is offered once, as a new line,
// and not again once the order holds it.
TEST_P(DiningSpendTest, TheFixedFeeLineIsAddedOnce)
{
    // The fee of 8 stands on the type of the table, not on a dish. The dish FEE below has no price
    // of its own, so the amount can only come from here.
    exec("UPDATE DiningTableType SET IsFixFee = 1, FixFee = 8 WHERE TableTypeID = 'TT1'");
    // The fee's dish carries the short code _GDBFF, and its ID and name are free. Without such a
    // dish the window would have nothing to put on the line.
    exec("INSERT INTO Product (ProductID, Code, Name, ShortCode, DefaultUnitID, MinUnitID)"
         " VALUES ('FEE', 'FEE', '包间费', '_GDBFF', 'FEEU', 'FEEU')");
    exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
         " VALUES ('FEEU', 'FEE', '次', 1, 1, 1)");
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        // The test has added nothing, so this line was put in when the window opened.
        ASSERT_EQ(w->LineModel()->LineCount(), 1);
        const TBillLine& fee = w->LineModel()->Line(0);
        EXPECT_TRUE(fee.IsNew());
        EXPECT_EQ(fee.Quantity, 1);
        EXPECT_EQ(fee.Amount, TqmCurrency::FromDouble(8));
        EXPECT_EQ(w->AmountLabel()->text(), QString("¥8.00"));
        pressF4(w);
    }));
    // The second opening finds the fee among the saved lines and offers none. Nothing is changed
    // or saved here, hence the expected false.
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
                    ASSERT_EQ(w->LineModel()->LineCount(), 1);
                    EXPECT_FALSE(w->LineModel()->Line(0).IsNew());
                }) == false);
    EXPECT_EQ(lineCount(), 1);
}

// Saved lines: one removed in the window is deleted, one whose quantity grew
// gets the save's time and operator, one left alone keeps both.
TEST_P(DiningSpendTest, SavedLinesFollowTheGrid)
{
    const QDateTime earlier = kNow.addSecs(-3600);
    // Three equal lines of 2 at 12 each, ordered an hour ago by U0. They differ in nothing but
    // their ID, so a mix-up between rows shows in the checks.
    for (const char* id : {"L1", "L2", "L3"})
        exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID,"
             " Quantity, Price, DiscountPrice, Amount, DiningTime, OperatorID)"
             " VALUES (:ID, 'B1', 'D2', 'D2U', 'JI_QI', 2, 12, 12, 24, :T, 'U0')",
             TqmParameters().Add("ID", id).Add("T", earlier));
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        ASSERT_EQ(w->LineModel()->LineCount(), 3);
        // Row 1 is L2: one more makes it 3. Row 2 is L3, which is removed from the grid and must
        // go from the book with the save.
        w->FocusLine(1);
        w->AddNumClick();
        w->FocusLine(2);
        w->DelClick();
        EXPECT_EQ(w->LineModel()->LineCount(), 2);
        pressF4(w);
    }));
    TqmDataSetPtr lines = s().ExecQuery("SELECT BillLineID, Quantity, OperatorID, DiningTime FROM "
                                        "DiningBillLine ORDER BY BillLineID");
    ASSERT_EQ(lines->RecordCount(), 2);
    // L1 was not touched, so it keeps the old operator and the old time, although the save went
    // over the whole bill.
    EXPECT_EQ(lines->AsString("BillLineID"), QString("L1"));
    EXPECT_EQ(lines->AsString("OperatorID"), QString("U0"));
    EXPECT_EQ(lines->AsDateTime("DiningTime"), earlier);
    lines->Next();
    // L2 grew from 2 to 3. The added portion was ordered now by this cashier, so the line takes
    // over U1 and the clock's noon.
    EXPECT_EQ(lines->AsString("BillLineID"), QString("L2"));
    EXPECT_EQ(lines->AsFloat("Quantity"), 3);
    EXPECT_EQ(lines->AsString("OperatorID"), QString("U1"));
    EXPECT_EQ(lines->AsDateTime("DiningTime"), kNow);
}

// A set meal ordered new: its side dishes are saved under the line's new ID.
TEST_P(DiningSpendTest, SideDishesOfANewSetMealNameItsNewLine)
{
    // A dish with IsPackage set is a set meal, and the ProductAssemble rows below are its parts.
    exec(
        "INSERT INTO Product (ProductID, Code, Name, CategoryID, DefaultUnitID, MinUnitID,"
        " RetailPrice, IsPackage) VALUES ('SET', 'SET', '双人套餐', 'HOT', 'SETU', 'SETU', 88, 1)");
    exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
         " VALUES ('SETU', 'SET', '套', 1, 1, 1)");
    // Both parts are marked as needed, so the meal is taken with both of them and no dialog asks
    // for a choice. The second comes in two portions, to show that the quantity is carried over.
    exec("INSERT INTO ProductAssemble (AssembleID, ProductID, AssembleProductID, UnitID, Quantity,"
         " IsNeeded) VALUES ('A1', 'SET', 'D1', 'D1U', 1, 1)");
    exec("INSERT INTO ProductAssemble (AssembleID, ProductID, AssembleProductID, UnitID, Quantity,"
         " IsNeeded) VALUES ('A2', 'SET', 'D2', 'D2U', 2, 1)");
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        w->AddProduct("SET", false);
        ASSERT_EQ(w->LineModel()->LineCount(), 1);
        EXPECT_EQ(w->LineModel()->Line(0).Assembles.size(), 2);
        pressF4(w);
    }));
    // The new line's ID is made during the save. Its side dishes can only be written with it once
    // it is known, which is what the comparison below checks.
    const QString lineID = VarToString(scalar("SELECT BillLineID FROM DiningBillLine"));
    ASSERT_FALSE(lineID.isEmpty());
    TqmDataSetPtr sides =
        s().ExecQuery("SELECT BillLineID, LineAssembleID, Quantity FROM DiningBillLineAssemble"
                      " WHERE BillID = 'B1' ORDER BY ProductID");
    ASSERT_EQ(sides->RecordCount(), 2);
    for (sides->First(); !sides->Eof(); sides->Next()) {
        EXPECT_EQ(sides->AsString("BillLineID"), lineID);
        EXPECT_TRUE(sides->AsString("LineAssembleID").endsWith('T'));
    }
    // Sorted by dish, the last row is D2 with its two portions.
    sides->Last();
    EXPECT_EQ(sides->AsFloat("Quantity"), 2);
}

// The label depends on the switch and on the rate. Switched off, it is hidden even at rate 8;
// switched on, it shows whatever the rate is, with a remark at 10, where nothing comes off, and
// with "0.0折" at 0. The counter's label follows other rules and has a test of its own.
TEST_P(DiningSpendTest, TheStoreWideDiscountLabel)
{
    struct Case {
        int on;
        double rate;
        bool shown;
        QString text;
    };
    for (const Case& c : {Case{0, 8, false, {}}, Case{1, 10, true, "全场折:10.0(无折扣)"},
                          Case{1, 8.5, true, "全场折:8.5折"}, Case{1, 0, true, "全场折:0.0折"}}) {
        // Names the case in a failure, since the same lines run for each of the four.
        SCOPED_TRACE(c.text.toStdString());
        exec("UPDATE BusinessSetting SET IsAllDiscount = :On, AllDiscount = :Rate",
             TqmParameters().Add("On", c.on).Add("Rate", c.rate));
        // A new window for each case, so that each is built with the setting just written. Nothing
        // is ordered, so the result does not matter.
        inWindow([&](TfmDiningSpend* w) {
            EXPECT_EQ(w->AllDiscountLabel()->isVisible(), c.shown);
            if (c.shown) {
                EXPECT_EQ(w->AllDiscountLabel()->text(), c.text);
            }
        });
    }
}

// The per-person charge comes in as many portions as the bill has guests; the
// search box finds a dish by its code and Enter orders it; the merge option
// is kept for the station.
TEST_P(DiningSpendTest, PersonsChargeSearchAndTheMergeOption)
{
    // The short code _CWF marks the per-person charge. With two guests on the bill, a single tap
    // has to bring two portions.
    exec("INSERT INTO Product (ProductID, Code, Name, ShortCode, CategoryID, DefaultUnitID,"
         " MinUnitID, RetailPrice) VALUES ('CWF', '9001', '茶位费', '_CWF', 'HOT', 'CWFU', 'CWFU', "
         "3)");
    exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
         " VALUES ('CWFU', 'CWF', '位', 1, 1, 1)");
    // The option is kept for the station, so it may still be on from elsewhere. Starting from off
    // makes the trigger below turn it on.
    TqmAppEnv::getAppEnv()->AppSettingInfo.SetIsDiningMergeItem(false);
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        w->AddProduct("CWF", false);
        ASSERT_EQ(w->LineModel()->LineCount(), 1);
        EXPECT_EQ(w->LineModel()->Line(0).Quantity, 2);

        w->AutoMergeAction()->trigger();
        EXPECT_TRUE(TqmAppEnv::getAppEnv()->AppSettingInfo.IsDiningMergeItem());
        w->AddProduct("D1", false);
        // The focus goes to the charge, so the next D1 cannot simply join the focused line. It has
        // to find the earlier D1 by itself, which is what the option adds.
        w->FocusLine(0);
        w->AddProduct("D1", false);
        EXPECT_EQ(w->LineModel()->LineCount(), 2) << "merged into the first equal new line";

        // Alt+2 comes before the search box is used, here and in the tests below that search.
        QTest::keyClick(w, Qt::Key_2, Qt::AltModifier);
        QTest::keyClicks(w->SearchEdit(), "D2");
        // Enter orders the dish that was found without a tap on its tile. It becomes a line of its
        // own behind the other two.
        QTest::keyClick(w->SearchEdit(), Qt::Key_Return);
        ASSERT_EQ(w->LineModel()->LineCount(), 3) << m_messages.join('\n').toStdString();
        EXPECT_EQ(w->LineModel()->Line(2).ProductID, QString("D2"));
        pressF4(w);
    }));
    EXPECT_EQ(scalar("SELECT SUM(Quantity) FROM DiningBillLine WHERE ProductID = 'D1'").toDouble(),
              2);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    // The option would live on in the next test. The assertions above sit inside the window's body
    // and end only that, so this line is reached even when one of them fails.
    TqmAppEnv::getAppEnv()->AppSettingInfo.SetIsDiningMergeItem(false);
}

// A bill whose set meal parts cannot be read: the window would open with an
// empty grid and its save would delete the stored lines, those the kitchen
// has cooked included. It does not open, and every line is still there.
TEST_P(DiningSpendTest, ABillWhoseLinesCannotBeReadOpensNoWindow)
{
    // Two portions already sent. With the one of the set meal below, the kitchen has three, the
    // sum checked at the end.
    exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID, Quantity,"
         " Price, DiscountPrice, Amount, DiningTime, BackPrintQty)"
         " VALUES ('L1', 'B1', 'D2', 'D2U', 'JI_QI', 2, 12, 12, 24, :T, 2)",
         TqmParameters().Add("T", kNow));
    // The line that makes the bill unreadable later: as a set meal it needs its parts from the
    // side-dish table.
    exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID, Quantity,"
         " Price, DiscountPrice, Amount, DiningTime, IsPackage, BackPrintQty)"
         " VALUES ('L2', 'B1', 'D1', 'D1U', 'JI_QI', 1, 28, 28, 28, :T, 1, 1)",
         TqmParameters().Add("T", kNow));
    exec("INSERT INTO DiningBillLineAssemble (LineAssembleID, BillID, BillLineID, ProductID,"
         " UnitID, Quantity) VALUES ('1T', 'B1', 'L2', 'D2', 'D2U', 1)");
    // Renaming the table makes the query for the parts fail while their data stays whole, so the
    // test can compare everything after renaming it back.
    exec("ALTER TABLE DiningBillLineAssemble RENAME TO DiningBillLineAssembleAway");
    bool opened = false;
    // This body is expected not to run. Should the window open after all, it presses F4, so the
    // loss of the lines would show in the counts below, and then closes the window so the test can
    // end.
    WhenShown<TfmDiningSpend>(
        [&](TfmDiningSpend* w) {
            opened = true;
            pressF4(w);
            w->DataChangeMonitor()->SetChanged(false);
            w->close();
        },
        m_watches.get());
    EXPECT_FALSE(TqmEntityForm::LoadEntity("TfmDiningSpend", "B1"));
    // Back before the checks, which read this table too.
    exec("ALTER TABLE DiningBillLineAssembleAway RENAME TO DiningBillLineAssemble");
    EXPECT_FALSE(opened);
    EXPECT_EQ(m_messages.size(), 1) << "the cashier is told why";
    EXPECT_EQ(lineCount(), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBillLineAssemble").toInt(), 1);
    // Two portions on L1 and one on L2: the record of what the kitchen has is as before.
    EXPECT_EQ(scalar("SELECT SUM(BackPrintQty) FROM DiningBillLine").toDouble(), 3);
}

// The search tiles as a finger taps them: the first tap on a tile selects
// it, a tap on the selected tile orders it, a double tap orders once.
TEST_P(DiningSpendTest, ASearchTileIsChosenByTheFirstTapAndOrderedByTheNext)
{
    addDish("D3", "鱼香肉丝", 22);
    addDish("D4", "米饭", 2);
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        QTest::keyClick(w, Qt::Key_2, Qt::AltModifier);
        // Lets the page be laid out. The taps below aim at the tiles' rectangles, which have to be
        // in place by then.
        QCoreApplication::processEvents();
        TDishGridView* tiles = w->SearchTiles();
        // Finds the tile by its dish and not by a fixed place, so the order of the tiles may
        // change. It returns -1 if the dish is not shown.
        const auto tile = [&](const QString& id) {
            for (int i = 0; i < tiles->ItemCount(); ++i)
                if (tiles->DishAt(i)->ItemID == id)
                    return i;
            return -1;
        };
        const auto centre = [&](int index) {
            return tiles->Items().at(index)->VisableBoundsRect.center();
        };
        // Sums the portions over the whole grid, because a dish may stand on more than one line.
        const auto ordered = [&](const QString& id) {
            double qty = 0;
            for (int i = 0; i < w->LineModel()->LineCount(); ++i)
                if (w->LineModel()->Line(i).ProductID == id)
                    qty += w->LineModel()->Line(i).Quantity;
            return qty;
        };
        // The first tile is selected from the start. The dishes tapped below must therefore lie
        // behind it, or their first tap would already order.
        ASSERT_EQ(tiles->SelectItemIndex(), 0);
        const int d3 = tile("D3");
        const int d4 = tile("D4");
        ASSERT_GT(d3, 0);
        ASSERT_GT(d4, 0);

        QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, centre(d3));
        EXPECT_EQ(w->LineModel()->LineCount(), 0) << "the first tap only selects";
        EXPECT_EQ(tiles->SelectItemIndex(), d3);
        // The same tile again: it is selected by now, so this tap orders one portion.
        QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, centre(d3));
        ASSERT_EQ(w->LineModel()->LineCount(), 1);
        EXPECT_EQ(w->LineModel()->Line(0).ProductID, QString("D3"));
        EXPECT_EQ(ordered("D3"), 1);

        // A double tap is press, release, double click, release.
        const auto doubleTap = [&](const QPoint& at) {
            QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(tiles->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(tiles->viewport(), Qt::LeftButton, {}, at);
        };
        // D4 is not selected yet. The first half of the double tap selects it, the second half
        // orders it: one portion.
        doubleTap(centre(d4));
        EXPECT_EQ(ordered("D4"), 1) << "a double tap on a new tile orders it once";
        // Now D4 is selected, so the first half already orders and the second must not order
        // again. The count goes from 1 to 2, not to 3.
        doubleTap(centre(d4));
        EXPECT_EQ(ordered("D4"), 2) << "and once on the selected tile";
        EXPECT_EQ(ordered("D3"), 1);
        EXPECT_EQ(ordered("D1"), 0);
        pressF4(w);
    }));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    EXPECT_EQ(scalar("SELECT SUM(Quantity) FROM DiningBillLine WHERE ProductID = 'D3'").toDouble(),
              1);
    EXPECT_EQ(scalar("SELECT SUM(Quantity) FROM DiningBillLine WHERE ProductID = 'D4'").toDouble(),
              2);
    // Nothing but the two tapped dishes was saved, so no tap hit a neighbouring tile.
    EXPECT_EQ(
        scalar("SELECT COUNT(*) FROM DiningBillLine WHERE ProductID NOT IN ('D3', 'D4')").toInt(),
        0);
}

// A bill holds at most its bound of lines, however they come: on a bill one
// short of it a tapped dish is added once, and the next new dish is refused
// with the reason, nothing added or saved.
TEST_P(DiningSpendTest, ABillAtItsBoundOfLinesTakesNoNewDish)
{
    addDish("D3", "鱼香肉丝", 22);
    // One transaction around the whole run of inserts, so that the book is not made to commit each
    // line for itself.
    TqmInTransaction(s(), [&] {
        // Starts at 1 and stops before the bound, which stores one line fewer than a bill may
        // hold. There is room for exactly one more.
        for (int i = 1; i < TDiningService::MaxBillLines; ++i)
            exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID,"
                 " Quantity, Price, DiscountPrice, Amount, DiningTime, BackPrintQty)"
                 " VALUES (:L, 'B1', 'D2', 'D2U', 'JI_QI', 1, 12, 12, 12, :T, 1)",
                 TqmParameters().Add("L", QStringLiteral("OLD%1").arg(i)).Add("T", kNow));
    });
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        QTest::keyClick(w, Qt::Key_2, Qt::AltModifier);
        QCoreApplication::processEvents();
        TDishGridView* tiles = w->SearchTiles();
        // Both stay at -1 if the dish has no tile, which the assertions after the loop turn into a
        // plain failure.
        int d3 = -1, d1 = -1;
        for (int i = 0; i < tiles->ItemCount(); ++i) {
            if (tiles->DishAt(i)->ItemID == "D3")
                d3 = i;
            if (tiles->DishAt(i)->ItemID == "D1")
                d1 = i;
        }
        ASSERT_GE(d3, 0);
        ASSERT_GE(d1, 0);
        // A tap chooses the tile, the next orders it.
        const auto order = [&](int tile) {
            const QPoint at = tiles->Items().at(tile)->VisableBoundsRect.center();
            QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, at);
        };
        // Each entry is the tile to order, the lines expected after it and the messages expected
        // so far. D3 fills the bill without a word; D1 leaves the count as it is and brings the
        // first message.
        for (const auto& [tile, lines, messages] :
             {std::tuple<int, int, int>{d3, TDiningService::MaxBillLines, 0},
              {d1, TDiningService::MaxBillLines, 1}}) {
            order(tile);
            EXPECT_EQ(w->LineModel()->LineCount(), lines);
            ASSERT_EQ(m_messages.size(), messages) << m_messages.join('\n').toStdString();
        }
        EXPECT_EQ(m_messages.last(), TDiningService::BillFullMessage());
        // A bill that is exactly full can still be saved. The bound stops a further line, not the
        // order.
        pressF4(w);
    }));
    // The stored lines and the new D3 add up to the bound.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBillLine WHERE BillID = 'B1'").toInt(),
              TDiningService::MaxBillLines);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBillLine WHERE ProductID = 'D1'").toInt(), 0);
}

// The tip under the grid shows the focused line as it is now: after a tap
// that adds to it and after "+" and "-".
TEST_P(DiningSpendTest, TheTipFollowsTheFocusedLinesQuantity)
{
    addDish("D3", "鱼香肉丝", 22);
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        QTest::keyClick(w, Qt::Key_2, Qt::AltModifier);
        QCoreApplication::processEvents();
        TDishGridView* tiles = w->SearchTiles();
        int d3 = -1;
        // Looks the tile up by its dish, since its place depends on the other dishes shown.
        for (int i = 0; i < tiles->ItemCount(); ++i)
            if (tiles->DishAt(i)->ItemID == "D3")
                d3 = i;
        ASSERT_GE(d3, 0);
        const QPoint at = tiles->Items().at(d3)->VisableBoundsRect.center();
        QStringList tips;
        // Two taps, the first to select and the second to order. A third one further down orders
        // again, because the tile stays selected.
        QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, at);
        tips << w->TipEdit()->text();
        // The second portion joins the focused line, so the tip has to change although the focus
        // does not move.
        QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, at);
        ASSERT_EQ(w->LineModel()->LineCount(), 1) << "the tap adds to the focused line";
        tips << w->TipEdit()->text();
        QTest::mouseClick(w->AddNumButton(), Qt::LeftButton);
        tips << w->TipEdit()->text();
        // One tap on "+" took the line from 2 to 3 and two on "-" take it back to 1. The first and
        // the last tip therefore read alike.
        QTest::mouseClick(w->DelNumButton(), Qt::LeftButton);
        QTest::mouseClick(w->DelNumButton(), Qt::LeftButton);
        tips << w->TipEdit()->text();
        EXPECT_EQ(tips, (QStringList{"鱼香肉丝[1份]", "鱼香肉丝[2份]", "鱼香肉丝[3份]",
                                     "鱼香肉丝[1份]"}));
        pressF4(w);
    }));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
}

// The search box finds a dish whatever the case of its code or of the text
// typed.
TEST_P(DiningSpendTest, TheSearchIgnoresLetterCase)
{
    // The code is stored in small letters and the name with a capital. Each has to be found by
    // text in the other case, so folding only the typed text would not be enough.
    exec("INSERT INTO Product (ProductID, Code, Name, CategoryID, DefaultUnitID, MinUnitID,"
         " RetailPrice) VALUES ('C1', 'a12', 'Coke', 'HOT', 'C1U', 'C1U', 5)");
    exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault, RetailPrice)"
         " VALUES ('C1U', 'C1', '瓶', 1, 1, 1, 5)");
    inWindow([&](TfmDiningSpend* w) {
        QTest::keyClick(w, Qt::Key_2, Qt::AltModifier);
        for (const char* typed : {"a12", "A12", "coke", "COKE"}) {
            SCOPED_TRACE(typed);
            // Clears the last text first; otherwise the next one would be typed behind it and
            // match nothing.
            w->SearchEdit()->clear();
            QTest::keyClicks(w->SearchEdit(), typed);
            // Exactly one tile: the search leaves out D1 and D2 as well as finding the right dish.
            ASSERT_EQ(w->SearchTiles()->ItemCount(), 1);
            EXPECT_EQ(w->SearchTiles()->DishAt(0)->ItemID, QString("C1"));
        }
    });
}

// ---------------------------------------------------------------------------
// Returns, gifts, notes, kitchen marks, hurrying and moving a line, and the
// line, price and note dialogs, pressed as the cashier presses them.

namespace {

// A stored line of the bill B1, quantity qty of which the kitchen has sent.
void storedLine(const QString& id, const QString& product, double qty, double sent,
                const QString& notes = {})
{
    // Takes the unit and the price from the dish's own row, so the amount always fits: three of D1
    // at 28 give 84. If the dish does not exist, nothing is inserted and no error is raised. The
    // discount of 10 is the full rate, and the line was ordered ten minutes before noon by U1.
    exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID, Quantity,"
         " Price, Discount, DiscountPrice, Amount, DiningTime, OperatorID, BackPrintQty,"
         " DiningTableID, DiningNotes)"
         " SELECT :ID, 'B1', ProductID, DefaultUnitID, 'JI_QI', :Q, RetailPrice, 10, RetailPrice,"
         " RetailPrice * :Q, :T, 'U1', :Sent, 'A01', :Notes FROM Product WHERE ProductID = :P",
         TqmParameters()
             .Add("ID", id)
             .Add("P", product)
             .Add("Q", qty)
             .Add("Sent", sent)
             .Add("T", kNow.addSecs(-600))
             .Add("Notes", notes));
}

// The dining table A02 with its bill B2, and the lines L1 (two D1, sent)
// and L2 (one D2, sent) on B1, for a dish to be moved.
void secondTableWithTwoLines()
{
    // The second table has a bill of its own, with no lines yet. It is the only other table in
    // use, so the dialog for moving a dish has one choice.
    exec("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID, DiningStatus, DiningBillID)"
         " VALUES ('A02', 'A02', '二号桌', 'TT1', 'DINING', 'B2')");
    exec("INSERT INTO DiningBill (BillID, DocNo, EntryTypeID, StatusID, TableID, Persons,"
         " DocDate, DiningDate) VALUES ('B2', 'XF0002', 'DINING_BILL', 'BILL_STATUS', 'A02',"
         " 2, :Now, :Now)",
         TqmParameters().Add("Now", kNow));
    // With these two lines B1 stands at 68: 56 for two of D1 and 12 for one of D2. After L1 has
    // moved, 12 stay behind and 56 are on B2.
    storedLine("L1", "D1", 2, 2);
    storedLine("L2", "D2", 1, 1);
}

// A tap on the cell of a line.
// Types text key by key over what an edit holds, Chinese included; what
// the edit shows then.
QString typeOver(QLineEdit* edit, const QString& text)
{
    // Empties the box with a key and then types each character by itself, so the limit of the box
    // acts as it does on a cashier's typing. What the box shows afterwards is returned and may be
    // shorter than the text.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    typeText(edit, text);
    return edit->text();
}

// Clicks a line as a finger would and so makes it the focused one. It takes the base form, so the
// order window and the counter can both use it.
void tapLine(TfmDiningOrderForm* w, int row, int column = TDiningBillLineModel::ColProduct)
{
    QTreeView* grid = w->LineGrid();
    const QModelIndex index = w->LineModel()->index(row, column);
    // A row outside the visible part has no place in the viewport to click on, so it is scrolled
    // into view before its rectangle is asked for.
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
}

// A real click and not a call to the slot. On a disabled button it does nothing, which the tests
// use to show that a locked command stays locked.
void tap(QPushButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// Types text over what an edit holds.
void retype(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    // QTest types ASCII only; Chinese comes in as an input method commits it.
    bool ascii = true;
    // One character beyond ASCII is enough to send the whole text down the other way. An empty
    // text counts as ASCII and types nothing, so the old content then stays, only selected.
    for (QChar c : text)
        ascii = ascii && c.unicode() < 128;
    if (ascii)
        QTest::keyClicks(edit, text);
    else
        edit->insert(text);
}

// Looks through the toasts of each top-level window, since a toast need not hang below the window
// that raised it. The first one with a text wins; only if there is none is the given window's own
// toast asked, and without any the result is empty.
QString toastText(QWidget* w)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        for (TfmToast* toast : top->findChildren<TfmToast*>())
            if (!toast->Text().isEmpty())
                return toast->Text();
    return w->findChild<TfmToast*>() ? w->findChild<TfmToast*>()->Text() : QString();
}

} // namespace

// Three portions of D1 have gone to the kitchen. One is returned, taken back with the same button
// and returned again, then one is given away: 3 becomes one returned, one free and one to pay.
// Each step has to show in the line, in the button's caption and in the total, and the save has to
// store the three quantities apart.
TEST_P(DiningSpendTest, ReturnsAndGiftsGoThroughTheirDialogsAndAreUndoneByTheSameButton)
{
    storedLine("L1", "D1", 3, 3);
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        TDiningBillLineModel* m = w->LineModel();
        tapLine(w, 0);
        ASSERT_TRUE(w->ReturnButton()->isEnabled());
        EXPECT_EQ(w->ReturnButton()->text(), QString("退菜(&T)"));

        // Arms the answer first and then taps, because the dialog opens inside the tap and holds
        // it until it is closed. The reason is copied into the answer, which runs later than it is
        // written.
        const auto returnOne = [&](const QString& reason) {
            WhenShown<TfmDiningItemReturn>(
                [reason](TfmDiningItemReturn* d) {
                    retype(d->QtyEdit(), "1");
                    retype(d->ReasonEdit(), reason);
                    tap(d->OkButton());
                },
                m_watches.get());
            tap(w->ReturnButton());
        };
        returnOne("太咸");
        EXPECT_EQ(m->Line(0).Quantity, 2);
        EXPECT_EQ(m->Line(0).StatusID, QString("RETURN"));
        // The caption carries the split: one returned, two left of the three.
        EXPECT_EQ(m->data(m->index(0, TDiningBillLineModel::ColProduct)).toString(),
                  QString("宫保鸡丁(退1,剩2)"));
        EXPECT_EQ(w->ReturnButton()->text(), QString("不退(&T)"));
        EXPECT_EQ(w->TipEdit()->text(), QString("宫保鸡丁[2份] <退:1,打印:3,退因:太咸>"));
        // Two portions at 28 are left to pay.
        EXPECT_EQ(w->AmountLabel()->text(), QString("¥56.00"));

        // The same button now undoes the return. Quantity, status, caption and button text must
        // all be back where they started.
        tap(w->ReturnButton());
        EXPECT_EQ(m->Line(0).Quantity, 3);
        EXPECT_EQ(m->Line(0).StatusID, QString("JI_QI"));
        EXPECT_EQ(m->Line(0).Caption, QString("宫保鸡丁"));
        EXPECT_EQ(w->ReturnButton()->text(), QString("退菜(&T)"));

        // The return is made once more so that the gift falls on a line which already has one.
        returnOne("太咸");
        WhenShown<TfmDiningItemGive>(
            [](TfmDiningItemGive* d) {
                retype(d->QtyEdit(), "1");
                tap(d->OkButton());
            },
            m_watches.get());
        tap(w->GiveButton());
        EXPECT_EQ(m->Line(0).StatusID, QString("RETURN")) << "a gift keeps the return's status";
        EXPECT_EQ(m->Line(0).Caption, QString("宫保鸡丁(退1,赠1,剩1)"));
        EXPECT_EQ(w->GiveButton()->text(), QString("不赠(&Z)"));
        tap(w->SaveButton());
        EXPECT_FALSE(w->isVisible()) << m_messages.join('\n').toStdString();
    }));
    TqmDataSetPtr line = s().ExecQuery(
        "SELECT Quantity, ReturnQty, GiveQty, StatusID, ReturnNotes FROM DiningBillLine");
    ASSERT_EQ(line->RecordCount(), 1);
    EXPECT_EQ(line->AsFloat("Quantity"), 1);
    EXPECT_EQ(line->AsFloat("ReturnQty"), 1);
    // One returned, one given and one left add up to the three the kitchen received.
    EXPECT_EQ(line->AsFloat("GiveQty"), 1);
    EXPECT_EQ(line->AsString("StatusID"), QString("RETURN"));
    EXPECT_EQ(line->AsString("ReturnNotes"), QString("太咸"));
    // The reason was typed twice but is remembered once.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Memo WHERE Memo = '太咸'").toInt(), 1);
    // The gift costs nothing and the returned portion is off the bill, so one portion at 28 is
    // left to pay.
    EXPECT_EQ(VarToCurrency(scalar("SELECT PayableAmount FROM DiningBill WHERE BillID = 'B1'")),
              TqmCurrency::FromDouble(28));
}

// The texts of the order window's dialogs that the order saves, each typed
// key by key to 300 characters and confirmed by 确定: the return's reason, a
// temporary dish's name and a dish's cooking notes. Each box stops at its
// column, and the order is placed with what they show, on either engine.
TEST_P(DiningSpendTest, TextsTypedInTheOrderDialogsStopAtTheirColumns)
{
    // A temporary dish is named and priced when it is ordered.
    exec("INSERT INTO Product (ProductID, Code, Name, CategoryID, DefaultUnitID, MinUnitID,"
         " RetailPrice, IsTempProduct, IsCurrentPrice) VALUES ('TMP', 'TMP', '临时菜', 'HOT',"
         " 'TMPU', 'TMPU', 0, 1, 1)");
    exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
         " VALUES ('TMPU', 'TMP', '份', 1, 1, 1)");
    exec("INSERT INTO CookNoteType (TypeID, Code, Name) VALUES ('T9', '09', '其他')");
    storedLine("L1", "D1", 3, 3);
    storedLine("L2", "D2", 1, 1);
    // Eight characters repeated 40 times are 320, cut to 300. That is longer than the widest of
    // the three columns.
    const QString typed = QString("上错了菜客人不要").repeated(40).left(300);
    // Ties a column to its width in the book and to the text its box showed, so that shown text
    // and stored text can be held against the same limit.
    struct Box {
        const char* column;
        int length;
        QString shown;
    };
    // The widths come from the book itself and are asserted below, so both engines have to agree
    // on them.
    Box reason{"ReturnNotes", s().TextColumnLength("DiningBillLine", "ReturnNotes"), {}};
    Box name{"TempProductName", s().TextColumnLength("DiningBillLine", "TempProductName"), {}};
    Box notes{"DiningNotes", s().TextColumnLength("DiningBillLine", "DiningNotes"), {}};
    ASSERT_EQ(reason.length, 200);
    ASSERT_EQ(name.length, 100);
    ASSERT_EQ(notes.length, 200);
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        tapLine(w, 0);
        WhenShown<TfmDiningItemReturn>(
            [&](TfmDiningItemReturn* d) {
                retype(d->QtyEdit(), "1");
                reason.shown = typeOver(d->ReasonEdit(), typed);
                tap(d->OkButton());
            },
            m_watches.get());
        tap(w->ReturnButton());
        // Row 1 is L2. The reason and the notes go to different lines, and each is read back from
        // its own.
        tapLine(w, 1);
        WhenShown<TfmDiningItemNote>(
            [&](TfmDiningItemNote* d) {
                notes.shown = typeOver(d->MemoEdit(), typed);
                tap(d->OkButton());
            },
            m_watches.get());
        tap(w->NoteButton());
        // Armed before the search, because Enter on a temporary dish opens this dialog at once.
        WhenShown<TfmDiningItemCurrentPrice>(
            [&](TfmDiningItemCurrentPrice* d) {
                // A temporary dish says so under the dialog's own caption.
                EXPECT_EQ(d->windowTitle(), QStringLiteral("添加时价菜品"));
                EXPECT_TRUE(d->TitleLabel()->text().startsWith(QStringLiteral("添加临时菜品-")));
                name.shown = typeOver(d->NameEdit(), typed);
                // The dish has a price of 0 in the book; the one typed here is what it is ordered
                // at.
                retype(d->PriceEdit(), "18");
                tap(d->OkButton());
            },
            m_watches.get());
        w->SearchEdit()->clear();
        QTest::keyClicks(w->SearchEdit(), "TMP");
        QTest::keyClick(w->SearchEdit(), Qt::Key_Return);
        ASSERT_EQ(w->LineModel()->LineCount(), 3);
        tap(w->SaveButton());
        EXPECT_FALSE(w->isVisible()) << m_messages.join('\n').toStdString();
    }));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    for (const auto& [box, line] : {std::pair{&reason, "L1"}, std::pair{&notes, "L2"}}) {
        SCOPED_TRACE(box->column);
        EXPECT_EQ(box->shown, typed.left(box->length));
        // The column's name cannot be bound as a parameter, so it is put into the text of the
        // query. The line's ID is bound as usual.
        EXPECT_EQ(
            scalar(QString("SELECT %1 FROM DiningBillLine WHERE BillLineID = :L").arg(box->column),
                   TqmParameters().Add("L", line))
                .toString(),
            typed.left(box->length));
    }
    EXPECT_EQ(name.shown, typed.left(name.length));
    EXPECT_EQ(
        scalar("SELECT TempProductName FROM DiningBillLine WHERE ProductID = 'TMP'").toString(),
        typed.left(name.length));
}

// "不退" takes the reason back with the quantity: the next order writes no
// reason for a line nothing was returned of, and its tip names none.
TEST_P(DiningSpendTest, AReturnUndoneKeepsNoReason)
{
    storedLine("L1", "D1", 3, 3);
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        tapLine(w, 0);
        WhenShown<TfmDiningItemReturn>(
            [](TfmDiningItemReturn* d) {
                retype(d->QtyEdit(), "1");
                retype(d->ReasonEdit(), "太咸");
                tap(d->OkButton());
            },
            m_watches.get());
        tap(w->ReturnButton());
        // The line holds a return now, which the caption shows. Without this check the next tap
        // could open the dialog instead of undoing anything.
        ASSERT_EQ(w->ReturnButton()->text(), QString("不退(&T)"));
        tap(w->ReturnButton());
        // The tip lists the three printed portions and nothing more, neither a returned quantity
        // nor a reason.
        EXPECT_EQ(w->TipEdit()->text(), QString("宫保鸡丁[3份] <打印:3>"));
        // A further dish gives the save an order to place, so that L1 is written along with it.
        w->AddProduct("D2", false);
        tap(w->SaveButton());
        EXPECT_FALSE(w->isVisible()) << m_messages.join('\n').toStdString();
    }));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    TqmDataSetPtr line =
        s().ExecQuery("SELECT Quantity, ReturnQty, StatusID, ReturnNotes FROM DiningBillLine"
                      " WHERE BillLineID = 'L1'");
    EXPECT_EQ(line->AsFloat("Quantity"), 3);
    EXPECT_EQ(line->AsFloat("ReturnQty"), 0);
    EXPECT_EQ(line->AsString("StatusID"), QString("JI_QI"));
    // An empty text is expected: the reason typed into the dialog must not reach the book once its
    // return is gone.
    EXPECT_EQ(line->AsString("ReturnNotes"), QString());
}

// A return of a dish the kitchen has cooks nothing more: its ticket says so.
TEST_P(DiningSpendTest, AReturnOfASentLinePrintsItsReturnTicket)
{
    kitchenSettings();
    // The three portions count as sent. A return of something the kitchen had never received would
    // be no news to it.
    storedLine("L1", "D1", 3, 3);
    startPrintProgram();
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        tapLine(w, 0);
        WhenShown<TfmDiningItemReturn>(
            [](TfmDiningItemReturn* d) {
                retype(d->QtyEdit(), "1");
                retype(d->ReasonEdit(), "上错菜");
                tap(d->OkButton());
            },
            m_watches.get());
        tap(w->ReturnButton());
        tap(w->SaveButton());
        EXPECT_FALSE(w->isVisible()) << m_messages.join('\n').toStdString();
    }));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    const QDir pdf(m_spool.filePath("Pdf"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pdf.entryList({"*.pdf"}).isEmpty(); }, 120000));
    ASSERT_TRUE(QTest::qWaitFor([] { return WaitPrintTaskCount() == 0; }, kPatienceMs));
    const QString text = pdfText(pdf.filePath(pdf.entryList({"*.pdf"}).first()));
    // The dish is marked as a return and carries the reason behind its name, and its quantity is
    // the one portion returned, not the two that are left.
    EXPECT_TRUE(text.contains("退:宫保鸡丁(上错菜)")) << text.toStdString();
    EXPECT_TRUE(text.contains("退菜:1")) << text.toStdString();
    // The returned portion is counted as told to the kitchen, in a column of its own, so a later
    // order can see that it needs no second ticket.
    EXPECT_EQ(scalar("SELECT ReturnBackPrintQty FROM DiningBillLine").toDouble(), 1);
    // The pattern leaves room for words after "下单", as the log may name what was printed along
    // with the order.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Logs WHERE ActionType LIKE '下单%'").toInt(), 1);
}

// "数量(&Q)" on a line of which the kitchen has 3: what OK refuses, Enter
// in the quantity box refuses too.
TEST_P(DiningSpendTest, TheLineEditDialogKeepsWhatTheKitchenHas)
{
    storedLine("L1", "D1", 3, 3);
    struct Case {
        QString typed;
        bool byEnter;
        QString refusal; // empty: the dialog closes
    };
    const QString belowSent = "菜品数量不能小于已下到后厨的数量(已下:3)\r如有退菜，请作退菜处理！";
    // Two refused quantities below the three sent, a text that is no figure, and two beyond the
    // largest order each try the dialog; both ways of confirming are used. The accepted 4 comes
    // last, so the line still holds 3 while the others are refused.
    const QList<Case> cases = {
        {"2", false, belowSent},
        {"2", true, belowSent},
        // Read as every typed figure is: "12,5" is none, and no key of it is
        // dropped to make another figure of it.
        {"12,5", true, NotAFigureMessage("12,5")},
        {"12,5", false, NotAFigureMessage("12,5")},
        // A line as a device may order it: fewer than 10000.
        {"10000", true, TfmDiningItemEdit::TooManyMessage()},
        {"99999999999", false, TfmDiningItemEdit::TooManyMessage()},
        {"4", true, {}},
    };
    inWindow([&](TfmDiningSpend* w) {
        tapLine(w, 0);
        for (const Case& c : cases) {
            SCOPED_TRACE((c.typed + (c.byEnter ? " Enter" : " OK")).toStdString());
            // Each case looks at its own message only.
            m_messages.clear();
            bool stayed = false;
            WhenShown<TfmDiningItemEdit>(
                [&](TfmDiningItemEdit* d) {
                    EXPECT_EQ(d->TitleLabel()->text(), QString("编辑点菜数量-宫保鸡丁"));
                    saveScreenshot(d, "TfmDiningItemEdit");
                    // D1 has a fixed price, so only its quantity can be edited here.
                    EXPECT_FALSE(d->PriceEdit()->isEnabled()) << "no market price";
                    EXPECT_EQ(d->UnitTiles()->ItemCount(), 1);
                    retype(d->QtyEdit(), c.typed);
                    if (c.byEnter)
                        QTest::keyClick(d->QtyEdit(), Qt::Key_Return);
                    else
                        tap(d->OkButton());
                    // A dialog still open after OK or Enter has refused the input. It is cancelled
                    // then, so that the tap that opened it can return and the next case can begin.
                    stayed = d->isVisible();
                    if (stayed)
                        tap(d->CancelButton());
                },
                m_watches.get());
            tap(w->EditButton());
            // An empty refusal stands for a case that goes through: the dialog must have closed
            // without a message.
            EXPECT_EQ(stayed, !c.refusal.isEmpty());
            EXPECT_EQ(m_messages, c.refusal.isEmpty() ? QStringList{} : QStringList{c.refusal});
        }
        // Only the last case changed the line: 4 portions at 28 are 112.
        EXPECT_EQ(w->LineModel()->Line(0).Quantity, 4);
        EXPECT_EQ(w->AmountLabel()->text(), QString("¥112.00"));
    });
}

// A market-price dish takes its price from the dialog; a set meal whose
// side dishes are all to choose needs one ticked, by OK and by Enter.
TEST_P(DiningSpendTest, TheDishDialogTakesAPriceAndTheChosenSideDishes)
{
    // IsCurrentPrice marks a dish whose price is set when it is ordered, hence the 0 in the book.
    exec("INSERT INTO Product (ProductID, Code, Name, CategoryID, DefaultUnitID, MinUnitID,"
         " RetailPrice, IsCurrentPrice) VALUES ('FISH', 'FISH', '时价鱼', 'HOT', 'FISHU', 'FISHU',"
         " 0, 1)");
    exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault, RetailPrice)"
         " VALUES ('FISHU', 'FISH', '斤', 1, 1, 1, 0)");
    exec(
        "INSERT INTO Product (ProductID, Code, Name, CategoryID, DefaultUnitID, MinUnitID,"
        " RetailPrice, IsPackage) VALUES ('SET', 'SET', '自选套餐', 'HOT', 'SETU', 'SETU', 30, 1)");
    exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault, RetailPrice)"
         " VALUES ('SETU', 'SET', '套', 1, 1, 1, 30)");
    // Neither part of the set is marked as needed, so none is ticked in advance and the guest has
    // to choose.
    exec("INSERT INTO ProductAssemble (AssembleID, ProductID, AssembleProductID, UnitID, Quantity,"
         " IsNeeded) VALUES ('A1', 'SET', 'D1', 'D1U', 1, 0)");
    exec("INSERT INTO ProductAssemble (AssembleID, ProductID, AssembleProductID, UnitID, Quantity,"
         " IsNeeded) VALUES ('A2', 'SET', 'D2', 'D2U', 1, 0)");
    // The messages are cleared inside the dialog, so those of the refused prices are kept here for
    // the check after it.
    QStringList refusedPrices;
    inWindow([&](TfmDiningSpend* w) {
        QTest::keyClick(w, Qt::Key_2, Qt::AltModifier);
        const auto order = [&](const QString& code) {
            w->SearchEdit()->clear();
            QTest::keyClicks(w->SearchEdit(), code);
            QTest::keyClick(w->SearchEdit(), Qt::Key_Return);
        };
        WhenShown<TfmDiningItemCurrentPrice>(
            [&](TfmDiningItemCurrentPrice* d) {
                EXPECT_TRUE(d->PriceEdit()->isEnabled());
                EXPECT_EQ(d->windowTitle(), QStringLiteral("添加时价菜品"));
                EXPECT_FALSE(d->Pages()->tabBar()->isVisible()) << "no side dishes";
                // A price a device could not order, and a line no checkout
                // could take, are refused in words; the dialog stays.
                const QList<std::pair<QString, QString>> beyond = {{"100000000", "1"},
                                                                   {"99999999", "9999"}};
                // The first price is too high by itself. The second is allowed, but 9999 portions
                // of it come to about 999.9 billion, far beyond the largest amount. The two pairs
                // leave exactly two messages.
                for (const auto& [price, qty] : beyond) {
                    retype(d->PriceEdit(), price);
                    QTest::keyClick(d->PriceEdit(), Qt::Key_Return);
                    retype(d->QtyEdit(), qty);
                    tap(d->OkButton());
                    EXPECT_TRUE(d->isVisible());
                }
                refusedPrices = m_messages;
                m_messages.clear();
                // The price is kept to the cent it is shown to: the box takes
                // no decimal beyond it.
                retype(d->PriceEdit(), "35.555");
                // The third decimal was typed and did not get in. It is dropped and not rounded up
                // to 35.56.
                EXPECT_EQ(d->PriceEdit()->text(), QString("35.55"));
                QTest::keyClick(d->PriceEdit(), Qt::Key_Return);
                retype(d->QtyEdit(), "2");
                // Twice 35.55. The amount is built on the price as shown.
                EXPECT_EQ(d->AmountLabel()->text(), QString("¥71.10"));
                tap(d->OkButton());
            },
            m_watches.get());
        order("FISH");
        EXPECT_EQ(refusedPrices,
                  (QStringList{TfmDiningItemCurrentPrice::TooDearMessage(),
                               QStringLiteral("金额超出范围，金额最大为9,999,999,999.99!")}));
        ASSERT_EQ(w->LineModel()->LineCount(), 1);
        EXPECT_EQ(w->LineModel()->Line(0).Price, TqmCurrency::FromDouble(35.55));
        EXPECT_EQ(w->LineModel()->Line(0).Quantity, 2);

        QStringList refused;
        WhenShown<TfmDiningItemCurrentPrice>(
            [&](TfmDiningItemCurrentPrice* d) {
                QTableWidget* sides = d->SideDishGrid();
                ASSERT_EQ(sides->rowCount(), 2);
                saveScreenshot(d, "TfmDiningItemCurrentPrice");
                // The dialog keeps its one caption whatever the dish's price,
                // and its keypad keeps keys a finger hits.
                EXPECT_EQ(d->windowTitle(), QStringLiteral("添加时价菜品"));
                EXPECT_TRUE(d->TitleLabel()->text().startsWith(QStringLiteral("添加时价菜品-")));
                EXPECT_FALSE(d->PriceEdit()->isEnabled());
                EXPECT_GE(d->Keypad()->width(), 240);
                EXPECT_GE(d->Keypad()->height(), 240);
                EXPECT_EQ(sides->item(0, 0)->checkState(), Qt::Unchecked);
                // Nothing is ticked yet, so OK is refused, and the dialog turns to the page where
                // the choice has to be made.
                tap(d->OkButton());
                EXPECT_EQ(d->Pages()->currentIndex(), 1) << "the side dishes are shown";
                // Back to the first page, so that Enter in the quantity box has to lead to the
                // side dishes again by itself.
                d->Pages()->setCurrentIndex(0);
                QTest::keyClick(d->QtyEdit(), Qt::Key_Return);
                EXPECT_EQ(d->Pages()->currentIndex(), 1);
                refused = m_messages;
                ASSERT_TRUE(d->isVisible());
                // The tick of the second side dish, as a finger taps it.
                const QRect cell = sides->visualItemRect(sides->item(1, 0));
                // Aims near the left edge, where the check box is drawn; the middle of the cell
                // would hit its text.
                const QPoint box(cell.left() + 10, cell.center().y());
                QTest::mouseClick(sides->viewport(), Qt::LeftButton, {}, box);
                EXPECT_EQ(sides->item(1, 0)->checkState(), Qt::Checked);
                tap(d->OkButton());
            },
            m_watches.get());
        order("SET");
        // The same message twice, once for OK and once for Enter.
        EXPECT_EQ(refused, QStringList(2, TfmDiningItemCurrentPrice::NoSideDishMessage()));
        ASSERT_EQ(w->LineModel()->LineCount(), 2);
        // Only the ticked part is on the line, and it is the second one, D2.
        ASSERT_EQ(w->LineModel()->Line(1).Assembles.size(), 1);
        EXPECT_EQ(w->LineModel()->Line(1).Assembles.at(0).ProductID, QString("D2"));
    });
}

// The cook-note picker on a line: a tile adds its note after the ";", a
// typed note is stored once under "其他" with its initials, and a cancelled
// picker stores nothing.
TEST_P(DiningSpendTest, CookNotesArePickedAndANewOneIsRememberedOnce)
{
    exec("INSERT INTO CookNoteType (TypeID, Code, Name) VALUES ('T1', '01', '口味'),"
         " ('T9', '09', '其他')");
    exec(
        "INSERT INTO CookNote (NoteID, TypeID, Note, ShortCode) VALUES ('N1', 'T1', '加葱', 'JC')");
    // The line comes with a note that already ends in a semicolon, so the tile must add its own
    // text without a second one.
    storedLine("L1", "D1", 1, 1, "少盐;");
    // Runs the same steps for a cancelled and for a confirmed picker. Since the cancelled one
    // changes nothing, both start from the same note, and the texts expected inside hold for
    // either.
    const auto pick = [&](TfmDiningSpend* w, bool ok) {
        WhenShown<TfmDiningItemNote>(
            [ok](TfmDiningItemNote* d) {
                // One tab for all notes and one for each of the two types.
                EXPECT_EQ(d->TypeTabs()->count(), 3);
                EXPECT_EQ(d->TypeTabs()->tabText(0), QString("全部"));
                ASSERT_EQ(d->NoteTiles()->ItemCount(), 1);
                // The tiles are laid out once the grid has its size.
                const auto bounds = [d] {
                    return d->NoteTiles()->Items().at(0)->VisableBoundsRect;
                };
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return d->NoteTiles()->viewport()->rect().contains(bounds()); },
                    kPatienceMs));
                const QPoint tile = bounds().center();
                saveScreenshot(d, "TfmDiningItemNote");
                QTest::mouseClick(d->NoteTiles()->viewport(), Qt::LeftButton, {}, tile);
                EXPECT_EQ(d->MemoEdit()->text(), QString("少盐;加葱"));
                // Puts the cursor at the end, because the following key and the inserted text go
                // in where it stands.
                d->MemoEdit()->end(false);
                // The space is turned into the separator: the text checked below has a semicolon
                // where it was typed.
                QTest::keyClick(d->MemoEdit(), Qt::Key_Space);
                d->MemoEdit()->insert("少辣");
                EXPECT_EQ(d->MemoEdit()->text(), QString("少盐;加葱;少辣"));
                tap(ok ? d->OkButton() : d->CancelButton());
            },
            m_watches.get());
        tap(w->NoteButton());
    };
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        tapLine(w, 0);
        // Cancelled: the line keeps its note, and the typed one is not stored for later either.
        pick(w, false);
        EXPECT_EQ(w->LineModel()->Line(0).Notes, QString("少盐;"));
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM CookNote").toInt(), 1) << "nothing on cancel";
        pick(w, true);
        EXPECT_EQ(w->LineModel()->Line(0).Notes, QString("少盐;加葱;少辣"));
        EXPECT_TRUE(w->TipEdit()->text().endsWith("做法:少盐;加葱;少辣>"));
        tap(w->SaveButton());
    }));
    TqmDataSetPtr notes = s().ExecQuery("SELECT Note, TypeID, ShortCode FROM CookNote"
                                        " WHERE NoteID <> 'N1' ORDER BY Note");
    // Three notes are on the line, but 加葱 was there from the start, so only the other two are
    // added to the list.
    ASSERT_EQ(notes->RecordCount(), 2) << "少盐 and 少辣, once each";
    for (notes->First(); !notes->Eof(); notes->Next())
        EXPECT_EQ(notes->AsString("TypeID"), QString("T9"));
    notes->Locate({"Note"}, {"少辣"});
    // The short code is made from the first letters of the note's sounds, shao and la.
    EXPECT_EQ(notes->AsString("ShortCode"), QString("SL"));
    EXPECT_EQ(scalar("SELECT DiningNotes FROM DiningBillLine").toString(),
              QString("少盐;加葱;少辣"));
}

// The mark of a dish is chosen in a popup that shows the present one. "Hold all" then sets JIAO_QI
// on the two new lines, over the mark already chosen for one of them, but leaves alone the line
// the kitchen has received. After the save, two stored lines carry that mark.
TEST_P(DiningSpendTest, KitchenMarksAndTheWholeBillHold)
{
    storedLine("L1", "D1", 1, 1);
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        w->AddProduct("D2", false);
        w->AddProduct("D1", false);
        // Row 1 is the D2 just added, behind the stored line.
        tapLine(w, 1);
        tap(w->HoldButton());
        ASSERT_TRUE(w->HoldPopup()->isVisible());
        EXPECT_EQ(w->HoldDishLabel()->text(), QString(" 菜品:水饺"));
        saveScreenshot(w, "TfmDiningSpend");
        saveScreenshot(w->HoldPopup(), "TfmDiningSpend_Hold");
        EXPECT_TRUE(w->HoldMarkButton("JI_QI")->isChecked());
        EXPECT_FALSE(w->HoldMarkButton("JIJI_QI")->isChecked());
        tap(w->HoldMarkButton("JIJI_QI"));
        EXPECT_EQ(w->LineModel()->Line(1).StatusID, QString("JIJI_QI"));
        // Opened again to see that the popup reads the mark from the line and not from its own
        // default.
        tap(w->HoldButton());
        EXPECT_TRUE(w->HoldMarkButton("JIJI_QI")->isChecked());
        tap(w->HoldAllButton());
        EXPECT_EQ(w->LineModel()->Line(0).StatusID, QString("JI_QI")) << "the kitchen has it";
        EXPECT_EQ(w->LineModel()->Line(1).StatusID, QString("JIAO_QI"));
        EXPECT_EQ(w->LineModel()->Line(2).StatusID, QString("JIAO_QI"));
        tap(w->SaveButton());
    }));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBillLine WHERE StatusID = 'JIAO_QI'").toInt(), 2);
}

// Hurrying: a new line is only told it cannot be; a stored one prints its
// hurry ticket through the print program.
TEST_P(DiningSpendTest, HurryingPrintsATicketForAStoredLineOnly)
{
    kitchenSettings();
    storedLine("L1", "D1", 1, 1);
    startPrintProgram();
    const QDir pdf(m_spool.filePath("Pdf"));
    inWindow([&](TfmDiningSpend* w) {
        // The new line stands in row 1, behind the stored one in row 0. Both are tried in one
        // window, and only the second try may print.
        w->AddProduct("D2", false);
        tapLine(w, 1);
        tap(w->CallButton());
        EXPECT_EQ(toastText(w), QString("此菜品不能催菜，还未下单到后厨！"));
        // Gives a ticket that should not come the time to appear; looking at the folder at once
        // would prove nothing.
        QTest::qWait(300);
        EXPECT_TRUE(pdf.entryList({"*.pdf"}).isEmpty());
        tapLine(w, 0);
        tap(w->CallButton());
        EXPECT_EQ(toastText(w), QString("\"宫保鸡丁\" 已向后厨催菜！"));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pdf.entryList({"*.pdf"}).isEmpty(); }, 120000));
    ASSERT_TRUE(QTest::qWaitFor([] { return WaitPrintTaskCount() == 0; }, kPatienceMs));
    const QString text = pdfText(pdf.filePath(pdf.entryList({"*.pdf"}).first()));
    EXPECT_TRUE(text.contains("宫保鸡丁")) << text.toStdString();
    // Still one file in total, so neither the new line nor the closing window added one.
    EXPECT_EQ(pdf.entryList({"*.pdf"}).size(), 1);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
}

// A line moved to another dining table's bill, while an order window is
// open on that bill: the move is written at once under a new ID, and the
// other window's stale save is refused rather than deleting the dish.
TEST_P(DiningSpendTest, AMovedLineLandsInTheTargetBillAndAStaleTargetWindowIsRefused)
{
    secondTableWithTwoLines();
    // The order window of another station, open on the target bill: a window
    // of its own, since this program opens one order window at a time.
    TqmWindows::RegisterFormClass("OtherStationSpend", [] { return new TfmDiningSpend; });
    bool targetStayed = false;
    // The outer window is the other station's. Its body opens the second window and runs it to its
    // end, so the two are open on their bills at the same time.
    WhenShown<TfmDiningSpend>(
        [&](TfmDiningSpend* target) {
            // WhenShown fires before the window takes input, so the body waits for that itself. A
            // tap on its save button would be lost otherwise.
            EXPECT_TRUE(QTest::qWaitFor([&] { return target->isEnabled(); }, kPatienceMs));
            // A new dish gives the stale window something to save later.
            target->AddProduct("D2", false);
            EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
                tapLine(w, 0);
                WhenShown<TfmDiningProdcutChangeTable>(
                    [](TfmDiningProdcutChangeTable* d) {
                        // The dialog comes up with a table already chosen, here the only other one
                        // in use.
                        EXPECT_EQ(d->SelectedTableID(), QString("A02"));
                        tap(d->SaveButton());
                    },
                    m_watches.get());
                tap(w->ChangeTableButton());
                // The moved line leaves the grid at once, without a save. L2 is left, and with it
                // 12.00.
                ASSERT_EQ(w->LineModel()->LineCount(), 1);
                EXPECT_EQ(w->LineModel()->Line(0).BillLineID, QString("L2"));
                EXPECT_EQ(w->AmountLabel()->text(), QString("¥12.00"));
                // The window that made the move can still save: its own move must not count as a
                // change by another station.
                tap(w->SaveButton());
                EXPECT_FALSE(w->isVisible()) << m_messages.join('\n').toStdString();
            }));
            m_messages.clear();
            // This window loaded the bill before the dish arrived. Its save is built on lines that
            // do not include it, so it has to be refused.
            tap(target->SaveButton());
            targetStayed = target->isVisible();
            target->DataChangeMonitor()->SetChanged(false);
            target->close();
        },
        m_watches.get());
    EXPECT_FALSE(TqmEntityForm::LoadEntity("OtherStationSpend", "B2"));
    EXPECT_TRUE(targetStayed);
    EXPECT_EQ(m_messages, QStringList{TfmDiningSpend::ConflictMessage()});
    TqmDataSetPtr moved = s().ExecQuery("SELECT BillLineID, ProductID, Quantity, BackPrintQty,"
                                        " DiningTableID FROM DiningBillLine WHERE BillID = 'B2'");
    ASSERT_EQ(moved->RecordCount(), 1) << "the moved line stays; the stale order is not saved";
    // A moved line gets a new ID in its new bill. Its portions and what the kitchen has received
    // go with it, and the table on it changes to A02.
    EXPECT_NE(moved->AsString("BillLineID"), QString("L1"));
    EXPECT_EQ(moved->AsString("ProductID"), QString("D1"));
    EXPECT_EQ(moved->AsFloat("Quantity"), 2);
    EXPECT_EQ(moved->AsFloat("BackPrintQty"), 2);
    EXPECT_EQ(moved->AsString("DiningTableID"), QString("A02"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBillLine WHERE BillID = 'B1'").toInt(), 1);
}

// A line moved from A01 to A02 while another station's order window is
// open on A01: both bills' stored totals follow the dish at once (the map
// shows them), and the other window, which still holds the dish, may not
// save it back onto A01.
TEST_P(DiningSpendTest, AMovedLineCarriesBothTotalsAndAStaleSourceWindowIsRefused)
{
    secondTableWithTwoLines();
    // The stored lines were written without touching the bill's totals, so these are set to match
    // them: 56 and 12 make 68. The change made by the move can then be read off.
    exec("UPDATE DiningBill SET ExpendAmount = 68, PayableAmount = 68 WHERE BillID = 'B1'");
    // A second class name for the same window, so that it can be open beside the one under the
    // usual name.
    TqmWindows::RegisterFormClass("OtherStationSpend", [] { return new TfmDiningSpend; });
    bool staleStayed = false;
    WhenShown<TfmDiningSpend>(
        [&](TfmDiningSpend* stale) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return stale->isEnabled(); }, kPatienceMs));
            // The window at this station works on the same bill as the stale one around it: it
            // moves L1 away, then saves what is left.
            EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
                tapLine(w, 0);
                WhenShown<TfmDiningProdcutChangeTable>(
                    [](TfmDiningProdcutChangeTable* d) { tap(d->SaveButton()); }, m_watches.get());
                tap(w->ChangeTableButton());
                ASSERT_EQ(w->LineModel()->LineCount(), 1);
                // The window that moved the dish goes on and saves.
                tap(w->SaveButton());
                EXPECT_FALSE(w->isVisible()) << m_messages.join('\n').toStdString();
            }));
            m_messages.clear();
            tap(stale->SaveButton());
            staleStayed = stale->isVisible();
            stale->DataChangeMonitor()->SetChanged(false);
            stale->close();
        },
        m_watches.get());
    EXPECT_FALSE(TqmEntityForm::LoadEntity("OtherStationSpend", "B1"));
    EXPECT_TRUE(staleStayed);
    EXPECT_EQ(m_messages, QStringList{TfmDiningSpend::ConflictMessage()});
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBillLine WHERE ProductID = 'D1'").toInt(), 1)
        << "the dish is charged once";
    // The 68 are split without loss: 12 stay on B1, and two portions at 28 arrive on B2. Neither
    // bill shows a discount.
    for (const auto& [bill, amount] : {std::pair{"B1", 12.0}, std::pair{"B2", 56.0}}) {
        SCOPED_TRACE(bill);
        TqmDataSetPtr row = TDiningService::GetDiningBillByID(bill);
        EXPECT_EQ(row->AsCurrency("ExpendAmount").ToDouble(), amount);
        EXPECT_EQ(row->AsCurrency("DiscountAmount").ToDouble(), 0);
        EXPECT_EQ(row->AsCurrency("PayableAmount").ToDouble(), amount);
    }
}

// The book holds a move as soon as it is made: closing the window after it
// asks nothing, unless the cashier had changed something before the move.
TEST_P(DiningSpendTest, AfterAMoveClosingAsksOnlyAboutTheCashiersOwnChanges)
{
    secondTableWithTwoLines();
    // Both rounds use the same book. The first moves L1, so the second finds L2 in row 0 and moves
    // that.
    for (const bool editedBefore : {false, true}) {
        SCOPED_TRACE(editedBefore ? "a dish added before" : "nothing else done");
        int prompts = 0;
        inWindow([&](TfmDiningSpend* w) {
            if (editedBefore)
                w->AddProduct("D2", false);
            tapLine(w, 0);
            WhenShown<TfmDiningProdcutChangeTable>(
                [](TfmDiningProdcutChangeTable* d) { tap(d->SaveButton()); }, m_watches.get());
            tap(w->ChangeTableButton());
            // The move itself has to go through without a message before the closing is looked at.
            ASSERT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
            WhenShown<TfmClosePrompt>(
                [&](TfmClosePrompt* prompt) {
                    ++prompts;
                    tap(prompt->cxBtnClose);
                },
                m_watches.get());
            // The frame's close box.
            w->close();
            EXPECT_FALSE(w->isVisible());
        });
        // A move alone leaves nothing to ask about, as it is already in the book. The dish added
        // before it is still unsaved, and the move must not wipe out that mark.
        EXPECT_EQ(prompts, editedBefore ? 1 : 0);
    }
}

// The target table was cleared between the choice and the move: refused,
// and the line stays in the grid and in its bill.
TEST_P(DiningSpendTest, AMoveToATableNoLongerDiningIsRefused)
{
    exec("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID, DiningStatus, DiningBillID)"
         " VALUES ('A02', 'A02', '二号桌', 'TT1', 'DINING', 'B2')");
    // The line the cashier tries to move. It is stored on B1 and must still be there after the
    // refusal.
    storedLine("L1", "D1", 2, 2);
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
                    tapLine(w, 0);
                    WhenShown<TfmDiningProdcutChangeTable>(
                        [](TfmDiningProdcutChangeTable* d) {
                            // Runs while the dialog is open. The table was offered and chosen, so
                            // only the check at the moment of the move can notice that it is no
                            // longer in use.
                            exec(
                                "UPDATE DiningTable SET DiningStatus = 'WAITING', DiningBillID = ''"
                                " WHERE TableID = 'A02'");
                            tap(d->SaveButton());
                        },
                        m_watches.get());
                    tap(w->ChangeTableButton());
                    EXPECT_EQ(m_messages, QStringList{"餐台ID:A02不是可转换的目标餐台!"});
                    // The line leaves the grid only after the move has been written, so a refused
                    // one leaves it in place.
                    EXPECT_EQ(w->LineModel()->LineCount(), 1);
                }) == false);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBillLine WHERE BillID = 'B1'").toInt(), 1);
}

// Runs the tests of this fixture once on each engine. A parameterised test that is not
// instantiated does not run, and the fixtures derived below need such a line of their own.
QM_INSTANTIATE_BOOK_TESTS(DiningSpendTest);

// ---------------------------------------------------------------------------
// The target choice of a dish moved to another table.

class DiningProductChangeTableTest : public DiningSpendTest {};

// Stored out of order on purpose. V01 comes first because the code of its type, 00, is lower than
// 01; A02 and A03 follow by their own codes. A01 is the table the dish leaves, and A04 is not in
// use, so neither is offered.
TEST_P(DiningProductChangeTableTest, OnlyOtherDiningTablesInTypeThenCodeOrder)
{
    exec("INSERT INTO DiningTableType (TableTypeID, Code, Name, Capability)"
         " VALUES ('TT0', '00', '包间', 10)");
    exec("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID, DiningStatus)"
         " VALUES ('A03', 'A03', '三号桌', 'TT1', 'DINING')");
    exec("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID, DiningStatus)"
         " VALUES ('A02', 'A02', '二号桌', 'TT1', 'DINING')");
    exec("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID, DiningStatus)"
         " VALUES ('V01', 'V01', '牡丹厅', 'TT0', 'DINING')");
    exec("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID, DiningStatus)"
         " VALUES ('A04', 'A04', '四号桌', 'TT1', 'WAITING')");
    QStringList offered;
    QString text;
    WhenShown<TfmDiningProdcutChangeTable>(
        [&](TfmDiningProdcutChangeTable* d) {
            for (TDiningItem* item : d->DiningGrid()->Items())
                offered << item->TableID;
            text = d->TableText() + "|" + d->ProductText() + "|" + d->QtyText() + "|" +
                   d->AmountText();
            // Confirmed without a choice, so the first table offered is the one returned.
            QTest::mouseClick(d->SaveButton(), Qt::LeftButton);
        },
        m_watches.get());
    EXPECT_EQ(TfmDiningProdcutChangeTable::LoadChangeTable("A01", "D1", "L1", "宫保鸡丁", "一号桌",
                                                           2, 1234.5),
              QString("V01"));
    EXPECT_EQ(offered, (QStringList{"V01", "A02", "A03"}));
    // The quantity and the amount are shown with two decimals, the amount with the currency sign
    // and a separator for thousands.
    EXPECT_EQ(text, QString("一号桌|宫保鸡丁|2.00|¥1,234.50"));
    EXPECT_TRUE(m_messages.isEmpty());
}

// A01 is the only table, so the dialog has nothing to offer. Confirming is refused with a message
// and keeps the dialog open; after cancelling, the caller gets an empty ID, which must be read as
// "no move".
TEST_P(DiningProductChangeTableTest, WithoutAnotherDiningTableNothingCanBeChosen)
{
    // Starts at -1, so a 0 at the end shows that the dialog did open and offered nothing.
    int offered = -1;
    WhenShown<TfmDiningProdcutChangeTable>(
        [&](TfmDiningProdcutChangeTable* d) {
            offered = d->DiningGrid()->ItemCount();
            QTest::mouseClick(d->SaveButton(), Qt::LeftButton);
            EXPECT_TRUE(d->isVisible());
            QTest::mouseClick(d->CancelButton(), Qt::LeftButton);
        },
        m_watches.get());
    EXPECT_EQ(TfmDiningProdcutChangeTable::LoadChangeTable("A01", "D1", "L1", "宫保鸡丁", "一号桌",
                                                           1, 28),
              QString());
    EXPECT_EQ(offered, 0);
    EXPECT_EQ(m_messages, QStringList{TfmDiningProdcutChangeTable::NoTableMessage()});
}

QM_INSTANTIATE_BOOK_TESTS(DiningProductChangeTableTest);

// ---------------------------------------------------------------------------
// The quick-service counter: its totals, its prices and its lines.

class DiningShortOrderTest : public DiningSpendTest {
protected:
    // Opens the counter for a new bill (or on a parked one), runs body once
    // it takes input, and closes it unasked.
    void inCounter(std::function<void(TfmDiningShortOrder*)> body, const QString& billID = {})
    {
        whenUp<TfmDiningShortOrder>(std::move(body));
        // Without an ID the counter starts a new sale; with one it recalls that bill. The result
        // is dropped, so a body that must be known to have run has to note it itself.
        if (billID.isEmpty())
            TqmEntityForm::NewEntity("TfmDiningShortOrder");
        else
            TqmEntityForm::LoadEntity("TfmDiningShortOrder", billID);
    }
    // Orders a dish by its code from the search box, as F1 does.
    static void order(TfmDiningShortOrder* w, const QString& code)
    {
        QTest::keyClick(w, Qt::Key_2, Qt::AltModifier);
        // Takes out the code of the dish ordered before, which the new one would otherwise be
        // typed behind.
        w->SearchEdit()->clear();
        QTest::keyClicks(w->SearchEdit(), code);
        QTest::keyClick(w->SearchEdit(), Qt::Key_Return);
    }
    // The parked bill S1: two portions of D9 at 9.
    static void parkTwoPortionsOfD9()
    {
        // The bill's ID happens to read like the station's. No station is stored on it, so the two
        // have nothing to do with each other.
        exec("INSERT INTO DiningBill (BillID, DocNo, EntryTypeID, StatusID, DocDate)"
             " VALUES ('S1', 'KC0001', 'DINING_SHORT_ORDER', 'HANGUP_STATUS', :Now)",
             TqmParameters().Add("Now", kNow));
        exec(
            "INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID, Quantity,"
            " Price, Discount, DiscountPrice, Amount, DiningTime)"
            " VALUES ('SL1', 'S1', 'D9', 'D9U', 'JI_QI', 2, 9, 10, 9, 18, :T)",
            TqmParameters().Add("T", kNow));
    }
    // Sets the same figure as the day's limit and as what is left, so 0 means sold out from the
    // start. The unit follows the rule of addDish, so the dish has to be made with it.
    static void limit(const QString& productID, double rest)
    {
        exec("INSERT INTO OutDining (OutDiningID, OutDate, ProductID, UnitID, Quantity, RestQtyMin)"
             " VALUES (:ID, :Day, :P, :U, :Q, :Q)",
             TqmParameters()
                 .Add("ID", "O" + productID)
                 .Add("Day", QDateTime(kNow.date(), QTime(9, 0)))
                 .Add("P", productID)
                 .Add("U", productID + "U")
                 .Add("Q", rest));
    }
};

// A payable of 23.40 is met with a proposed 24.00, the next whole amount, and 0.60 change. Typing
// 50 instead has to update the change to 26.60 at once. The counter names a dish with its code in
// front, unlike the order window.
TEST_P(DiningShortOrderTest, TheCounterOpensFromItsClassAndProposesWholeNotes)
{
    addDish("D5", "汉堡", 23.4);
    // inCounter returns nothing, so this flag proves that the window opened and the checks inside
    // ran.
    bool opened = false;
    inCounter([&](TfmDiningShortOrder* w) {
        opened = true;
        EXPECT_EQ(w->windowTitle(), QString("快餐外卖"));
        EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
        order(w, "D5");
        ASSERT_EQ(w->LineModel()->LineCount(), 1);
        EXPECT_EQ(w->LineModel()->Line(0).Caption, QString("D5-汉堡"));
        EXPECT_EQ(w->PayableEdit()->text(), QString("¥23.40"));
        EXPECT_EQ(w->ActualPayEdit()->text(), QString("24.00"));
        EXPECT_EQ(w->CoinsEdit()->text(), QString("¥0.60"));
        retype(w->ActualPayEdit(), "50");
        EXPECT_EQ(w->CoinsEdit()->text(), QString("¥26.60"));
        saveScreenshot(w, "TfmDiningShortOrder");
    });
    EXPECT_TRUE(opened);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
}

// A member rank's price gives the line its discount as a ratio of the
// price; a dish priced 0 keeps the full rate.
TEST_P(DiningShortOrderTest, RankPricesBecomeDiscounts)
{
    addDish("D6", "可乐", 10);
    addDish("D7", "赠品", 0);
    exec("INSERT INTO MemberRank (RankID, Code, Name, Discount) VALUES ('R1', '01', '金卡', 10)");
    // The rank's price for D6 is 8.8 on a price of 10, which must appear as the rate 8.8. D7 has
    // no such row.
    exec("INSERT INTO Discount (ProductID, RankID, DiscountType, Discount, DiscountPrice)"
         " VALUES ('D6', 'R1', 'P', 10, 8.8)");
    inCounter([&](TfmDiningShortOrder* w) {
        order(w, "D6");
        order(w, "D7");
        // Set after both dishes are on the order, so the lines already there have to be priced
        // again.
        w->SetMemberRank("R1");
        TDiningBillLineModel* m = w->LineModel();
        ASSERT_EQ(m->LineCount(), 2);
        EXPECT_EQ(m->data(m->index(0, TDiningBillLineModel::ColDiscount)).toString(),
                  QString("8.8"));
        EXPECT_EQ(m->Line(0).DiscountPrice, TqmCurrency::FromDouble(8.8));
        // With a price of 0 there is no ratio to work out, so the line stays at 10, the full rate.
        EXPECT_EQ(m->Line(1).Discount, 10);
        EXPECT_EQ(w->PayableEdit()->text(), QString("¥8.80"));
        // The focus is on D7, the last line, so this portion opens a line of its own and the first
        // one stays at 1.
        order(w, "D6");
        EXPECT_EQ(m->Line(0).Quantity, 1) << "the rank's price comes with a new line too";
    });
}

// Follows one order through the rules of its lines: when a further portion joins a line and when
// it starts a new one, what "-" does at 1, at 0 and at half a portion, and which buttons work on a
// side dish. Each step builds on the rows left by the one before, so their order cannot be changed
// freely.
TEST_P(DiningShortOrderTest, MinusDeleteSideDishesAndMerging)
{
    exec("INSERT INTO Product (ProductID, Code, Name, CategoryID, DefaultUnitID, MinUnitID,"
         " RetailPrice, IsPackage) VALUES ('SET', 'SET', '套餐', 'HOT', 'SETU', 'SETU', 30, 1)");
    exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault, RetailPrice)"
         " VALUES ('SETU', 'SET', '套', 1, 1, 1, 30)");
    // "配菜可选": the first side dish "是", the second "否".
    exec("INSERT INTO ProductAssemble (AssembleID, ProductID, AssembleProductID, UnitID, Quantity,"
         " IsNeeded) VALUES ('A1', 'SET', 'D1', 'D1U', 1, 1)");
    exec("INSERT INTO ProductAssemble (AssembleID, ProductID, AssembleProductID, UnitID, Quantity,"
         " IsNeeded) VALUES ('A2', 'SET', 'D2', 'D2U', 1, 0)");
    // The first steps show the behaviour without the option, so it has to be off whatever an
    // earlier run left behind.
    TqmAppEnv::getAppEnv()->AppSettingInfo.SetIsDiningMergeItem(false);
    inCounter([&](TfmDiningShortOrder* w) {
        TDiningBillLineModel* m = w->LineModel();
        order(w, "D1");
        order(w, "D1");
        ASSERT_EQ(m->LineCount(), 1) << "the focused last line takes the second portion";
        order(w, "D2");
        // Moves the focus to the first D1, which is no longer the last line. The next D1 therefore
        // opens a third line instead of joining it.
        tapLine(w, 0);
        order(w, "D1");
        EXPECT_EQ(m->LineCount(), 3) << "a focused line that is not the last takes nothing";
        w->AutoMergeAction()->trigger();
        order(w, "D1");
        EXPECT_EQ(m->LineCount(), 3);
        // The first line had two portions from the start, so the one that came through the option
        // makes it 3.
        EXPECT_EQ(m->Line(0).Quantity, 3) << "with the option the first equal line takes it";

        // "-" down to 0 keeps the line at amount 0, the next deletes it.
        tapLine(w, 1);
        ASSERT_EQ(m->Line(1).ProductID, QString("D2"));
        tap(w->DelNumButton());
        EXPECT_EQ(m->Line(1).Quantity, 0);
        EXPECT_TRUE(m->Line(1).Amount.IsZero());
        // The line stood at 0 after the first tap. Three lines were there, so two are left, both
        // of D1.
        tap(w->DelNumButton());
        ASSERT_EQ(m->LineCount(), 2);
        // Half a portion is left alone.
        tapLine(w, 1);
        WhenShown<TfmDiningItemEdit>(
            [](TfmDiningItemEdit* d) {
                retype(d->QtyEdit(), "0.5");
                tap(d->OkButton());
            },
            m_watches.get());
        tap(w->EditButton());
        ASSERT_EQ(m->Line(1).Quantity, 0.5);
        // Taking one from 0.5 would go below zero, so the tap changes nothing.
        tap(w->DelNumButton());
        EXPECT_EQ(m->Line(1).Quantity, 0.5);

        // A side dish the guest may not change takes no button.
        WhenShown<TfmDiningItemCurrentPrice>(
            [](TfmDiningItemCurrentPrice* d) {
                QTableWidget* sides = d->SideDishGrid();
                // Ticks the second side dish. The first is needed and goes in by itself, so the
                // line ends up with two.
                QTest::mouseClick(sides->viewport(), Qt::LeftButton, {},
                                  sides->visualItemRect(sides->item(1, 0)).center());
                tap(d->OkButton());
            },
            m_watches.get());
        order(w, "SET");
        ASSERT_EQ(m->LineCount(), 3);
        // Side dishes are child rows of their line; a collapsed one has no place on the screen to
        // tap.
        w->LineGrid()->expandAll();
        ASSERT_EQ(m->Line(2).Assembles.size(), 2);
        const QModelIndex side = m->index(1, TDiningBillLineModel::ColProduct, m->index(2, 0));
        QTest::mouseClick(w->LineGrid()->viewport(), Qt::LeftButton, {},
                          w->LineGrid()->visualRect(side).center());
        EXPECT_EQ(m->data(m->index(1, TDiningBillLineModel::ColStatus, m->index(2, 0))).toString(),
                  QString("否"));
        for (QPushButton* b : {w->EditButton(), w->AddNumButton(), w->DelNumButton(),
                               w->DeleteButton(), w->NoteButton()})
            EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
        // The button is disabled, so the tap must leave both side dishes in place.
        tap(w->DeleteButton());
        EXPECT_EQ(m->Line(2).Assembles.size(), 2);
        // The lock belongs to the focused row: back on an ordinary line the buttons work again.
        tapLine(w, 0);
        EXPECT_TRUE(w->NoteButton()->isEnabled());
    });
    TqmAppEnv::getAppEnv()->AppSettingInfo.SetIsDiningMergeItem(false);
}

// Three dishes are held back in three ways. D8 has nothing left and cannot be added; the temporary
// dish needs a right this cashier lacks; and D9 may be added past its limit but fails the check
// over the whole order.
TEST_P(DiningShortOrderTest, SoldOutDishesTemporaryDishesAndTheLimitCheck)
{
    addDish("D8", "卤蛋", 2);
    addDish("D9", "凉面", 9);
    limit("D8", 0);
    limit("D9", 3);
    exec("INSERT INTO Product (ProductID, Code, Name, CategoryID, DefaultUnitID, MinUnitID,"
         " RetailPrice, IsTempProduct) VALUES ('TMP', 'TMP', '临时菜', 'HOT', 'TMPU', 'TMPU', 0, "
         "1)");
    exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
         " VALUES ('TMPU', 'TMP', '份', 1, 1, 1)");
    // A cashier with the counter's right but not the temporary dish's.
    exec("UPDATE UserLogin SET IsAdmin = 0 WHERE UserLoginID = 'U1'");
    exec("INSERT INTO UserLoginPermission (UserLoginID, PermissionID, ReadPermission,"
         " EditPermission) VALUES ('U1', '_DINING_SHORT_BILL', 1, 1)");
    // The order matters: the cached logins are read again so the changed row is seen, then the
    // login is set from them, then its rights are loaded. Otherwise the cashier would keep the
    // administrator's rights.
    TUserLoginService::LoadUserLoginsCache();
    TUserLoginService::SetCurrentUserLogin(QStringLiteral("U1"));
    TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    TqmAppEnv::getAppEnv()->AppSettingInfo.SetIsDiningMergeItem(false);
    inCounter([&](TfmDiningShortOrder* w) {
        TDiningBillLineModel* m = w->LineModel();
        order(w, "D8");
        EXPECT_EQ(m->LineCount(), 0) << "nothing left today";
        order(w, "TMP");
        EXPECT_EQ(m->LineCount(), 0);
        // The only message so far: the sold-out dish was turned down without one.
        EXPECT_EQ(m_messages, QStringList{TfmDiningShortOrder::NoTempRightMessage()});
        order(w, "D9");
        order(w, "D9");
        order(w, "D2");
        // The focus is on D2 by now, so D9 starts a second line. Its two lines hold two portions
        // each, four against a limit of three.
        order(w, "D9");
        order(w, "D9");
        ASSERT_EQ(m->LineCount(), 3);
        EXPECT_FALSE(w->CheckSoldOutLimits());
        TqmValidateHintGridItem* hints = w->ValidateHint()->GridItem(w->LineGrid());
        ASSERT_NE(hints, nullptr);
        // The first line's two portions still fit, so it carries no hint. The second line brings
        // the total to 4 and is the one that gets marked, with the three that could be sold.
        EXPECT_EQ(hints->Cell(0, TDiningBillLineModel::ColProduct), nullptr);
        ASSERT_NE(hints->Cell(2, TDiningBillLineModel::ColQty), nullptr);
        EXPECT_EQ(hints->Cell(2, TDiningBillLineModel::ColQty)->HintText,
                  QString("本菜品已超卖，目前剩余可卖数为\"3份\""));
    });
}

// A parked bill's portions were counted against the limit when it was
// parked: they pass the check again; only what the counter adds counts.
TEST_P(DiningShortOrderTest, AParkedBillIsCheckedOnlyForWhatIsAdded)
{
    addDish("D9", "凉面", 9);
    // Two portions were left and the parked bill took both.
    limit("D9", 0);
    parkTwoPortionsOfD9();
    inCounter(
        [&](TfmDiningShortOrder* w) {
            ASSERT_EQ(w->LineModel()->LineCount(), 1);
            EXPECT_EQ(w->PayableEdit()->text(), QString("¥18.00"));
            // Nothing is left for the day, and yet the check passes, because these two portions
            // are the bill's own.
            EXPECT_TRUE(w->CheckSoldOutLimits());
            tapLine(w, 0);
            // One more than was parked. That single portion is held against the 0 left, and so the
            // check fails.
            tap(w->AddNumButton());
            EXPECT_EQ(w->LineModel()->Line(0).Quantity, 3);
            EXPECT_FALSE(w->CheckSoldOutLimits()) << "a third portion is over the limit";
        },
        "S1");
}

// A recalled parked line and a new portion of the same dish read alike, and
// the merge command of "更多..." makes them one line.
TEST_P(DiningShortOrderTest, ARecalledLineAndANewPortionOfItsDishAreOneDish)
{
    addDish("D9", "凉面", 9);
    parkTwoPortionsOfD9();
    // With the option on, the new portion might be merged while it is added. Off, the two lines
    // stay apart until the command joins them.
    TqmAppEnv::getAppEnv()->AppSettingInfo.SetIsDiningMergeItem(false);
    inCounter(
        [&](TfmDiningShortOrder* w) {
            TDiningBillLineModel* m = w->LineModel();
            ASSERT_EQ(m->LineCount(), 1);
            order(w, "D9");
            ASSERT_EQ(m->LineCount(), 2) << "a saved line takes no portion";
            EXPECT_EQ(m->Line(0).Caption, QString("D9-凉面"));
            EXPECT_EQ(m->Line(1).Caption, m->Line(0).Caption);

            tap(w->MoreButton());
            // The menu is reached through the action's parent, as the window gives no access to it
            // by name.
            auto* menu = qobject_cast<QMenu*>(w->MergeAction()->parent());
            ASSERT_NE(menu, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 30000));
            // A click on the entry's place in the open menu, so that the command runs as it does
            // under the cashier's finger.
            QTest::mouseClick(menu, Qt::LeftButton, {},
                              menu->actionGeometry(w->MergeAction()).center());
            ASSERT_TRUE(QTest::qWaitFor([&] { return m->LineCount() == 1; }, 30000));
            EXPECT_EQ(m->Line(0).Caption, QString("D9-凉面"));
            // Two recalled portions and the new one, at 9 each: 27.
            EXPECT_EQ(m->Line(0).Quantity, 3);
            EXPECT_EQ(w->PayableEdit()->text(), QString("¥27.00"));
        },
        "S1");
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
}

// Here the label shows only when the rate takes something off: it stays hidden at 10 and at 0 even
// with the switch on, and at 8.5 it reads without a colon. The order window shows its label in
// those cases, so the two must not be made to share one rule.
TEST_P(DiningShortOrderTest, TheWholeHouseDiscountLabel)
{
    struct Case {
        int on;
        double rate;
        bool shown;
        QString text;
    };
    for (const Case& c : {Case{0, 8, false, {}}, Case{1, 10, false, {}}, Case{1, 0, false, {}},
                          Case{1, 8.5, true, "全场8.5折"}}) {
        SCOPED_TRACE(c.text.toStdString() + " " + std::to_string(c.rate));
        exec("UPDATE BusinessSetting SET IsAllDiscount = :On, AllDiscount = :Rate",
             TqmParameters().Add("On", c.on).Add("Rate", c.rate));
        inCounter([&](TfmDiningShortOrder* w) {
            EXPECT_EQ(w->AllDiscountLabel()->isVisible(), c.shown);
            if (c.shown) {
                EXPECT_EQ(w->AllDiscountLabel()->text(), c.text);
            }
        });
    }
}

// F9 goes to the member box with its list open, as at the checkout.
TEST_P(DiningShortOrderTest, F9OpensTheMemberList)
{
    bool opened = false;
    inCounter([&](TfmDiningShortOrder* w) {
        // The key could not open the list of a disabled box, so this is made sure of first.
        ASSERT_TRUE(w->MemberBox()->isEnabled());
        QTest::keyClick(w, Qt::Key_F9);
        opened = QTest::qWaitFor([&] { return w->MemberBox()->IsPopupVisible(); });
    });
    EXPECT_TRUE(opened);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
}

QM_INSTANTIATE_BOOK_TESTS(DiningShortOrderTest);

// ---------------------------------------------------------------------------
// The counter's sale: paid, parked, sent out and recalled, each saved once.

class DiningCounterSaleTest : public DiningShortOrderTest {
protected:
    // Counts the counter's bills alone. B1 from SetUp is of another type and stays out, so a test
    // starts at 0.
    static int bills()
    {
        return scalar("SELECT COUNT(*) FROM DiningBill WHERE EntryTypeID = 'DINING_SHORT_ORDER'")
            .toInt();
    }
    // An empty text stands for "no hint", so a caller can compare without asking whether there is
    // one.
    static QString hintOn(TfmDiningShortOrder* w, QWidget* control)
    {
        const TqmValidateHintControlItem* item = w->ValidateHint()->ControlItem(control);
        return item ? item->HintText : QString();
    }
    // A bill of the counter parked (or sent out) by the site, with one line
    // of D5 at 23.40.
    static void parked(const QString& id, const QString& status, const QString& site = "S1")
    {
        // The status decides the kind of bill: the tests use BILL_STATUS for one parked for a
        // while, SIGN_CHECKOUT_STATUS for one sent out on account and CHECKOUT_STATUS for one
        // already paid. The number is KC followed by the ID, so P1 becomes KCP1.
        exec("INSERT INTO DiningBill (BillID, DocNo, EntryTypeID, StatusID, PosSiteID, DocDate,"
             " PayableAmount, CheckOutNotes) VALUES (:ID, :No, 'DINING_SHORT_ORDER', :St, :Site,"
             " :Now, 23.4, '门口')",
             TqmParameters()
                 .Add("ID", id)
                 .Add("No", "KC" + id)
                 .Add("St", status)
                 .Add("Site", site)
                 .Add("Now", kNow));
        // The line names the dish D5, which SetUp of this fixture adds before any test runs.
        exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID,"
             " Quantity, Price, Discount, DiscountPrice, Amount, DiningTime)"
             " VALUES (:L, :ID, 'D5', 'D5U', 'JI_QI', 1, 23.4, 10, 23.4, 23.4, :T)",
             TqmParameters().Add("L", id + "L").Add("ID", id).Add("T", kNow));
    }
    // The stored-value card C1 of the member M1, topped up with 100 the day
    // before.
    static void storedValueCard()
    {
        // The member has to be inserted by the test itself, with a balance to match: this writes
        // the card and its top-up but leaves the member's own row alone.
        exec("INSERT INTO ICCard (ICCardID, Code, MemberID, ICCardType)"
             " VALUES ('C1', 'M001.01', 'M1', 'V')");
        exec("INSERT INTO ICCardBill (ICBillID, DocNo, DocDate, EntryTypeID, ICCardID, MemberID,"
             " Amount, IncomeAmount, IncomePayMethodID) VALUES ('TOPUP', 'CZ0001', :At,"
             " 'ICCARD_SAVE', 'C1', 'M1', 100, 100, '_CASE')",
             TqmParameters().Add("At", kNow.addDays(-1)));
    }
    // Answers the next note dialog with the text.
    void answerNote(const QString& note)
    {
        // Only arms the answer, so it has to be called before the button that opens the dialog is
        // tapped.
        WhenShown<TfmDiningHangupNote>(
            [note](TfmDiningHangupNote* d) {
                retype(d->NoteEdit(), note);
                tap(d->SaveButton());
            },
            m_watches.get());
    }
    void SetUp() override
    {
        DiningShortOrderTest::SetUp();
        if (IsSkipped())
            return;
        // Added for each test here because its price of 23.40 is the amount most of the sums below
        // are built on.
        addDish("D5", "汉堡", 23.4);
    }
};

// 23.40 with the proposed 24.00: the change is 0.60, the service gives the
// one cash line of what was due, and the window is ready for the next
// customer; a second press saves nothing more.
TEST_P(DiningCounterSaleTest, ACheckoutIsSavedOnceAndTheWindowEmpties)
{
    inCounter([&](TfmDiningShortOrder* w) {
        order(w, "D5");
        EXPECT_EQ(w->ActualPayEdit()->text(), QString("24.00"));
        tap(w->BillButton());
        EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
        // An empty grid is the sign of a finished sale throughout these tests; after a refused one
        // the lines are still there.
        EXPECT_EQ(w->LineModel()->LineCount(), 0);
        EXPECT_TRUE(w->EntityID().isEmpty());
        EXPECT_TRUE(w->BillButton()->isEnabled());
        // The emptied window must not count as changed, or closing it would ask about an order
        // that does not exist.
        EXPECT_FALSE(w->DataChangeMonitor()->Changed());
        // Stopped by the check for an empty order, so the second press gets a hint and never
        // reaches the save. F5 below has to end the same way.
        tap(w->BillButton());
        EXPECT_EQ(hintOn(w, w->LineGrid()), QString("没有添加菜品!"));
        QTest::keyClick(w, Qt::Key_F5);
    });
    EXPECT_EQ(bills(), 1);
    TqmDataSetPtr bill = s().ExecQuery(
        "SELECT BillID, DocNo, TableID, StatusID, PayAmount, CoinsAmount, PayableAmount, Persons,"
        " OperatorID, PosSiteID FROM DiningBill WHERE EntryTypeID = 'DINING_SHORT_ORDER'");
    ASSERT_EQ(bill->RecordCount(), 1);
    EXPECT_EQ(bill->AsString("TableID"), QString());
    EXPECT_EQ(bill->AsString("StatusID"), QString("CHECKOUT_STATUS"));
    // What is stored as paid is the 23.40 due and not the 24.00 handed over. The 0.60 stand beside
    // it as change.
    EXPECT_EQ(VarToCurrency(bill->Value("PayAmount")), TqmCurrency::FromDouble(23.4));
    EXPECT_EQ(VarToCurrency(bill->Value("CoinsAmount")), TqmCurrency::FromDouble(0.6));
    EXPECT_EQ(bill->AsInteger("Persons"), 1);
    EXPECT_EQ(bill->AsString("OperatorID"), QString("U1"));
    EXPECT_EQ(bill->AsString("PosSiteID"), QString("S1"));
    TqmDataSetPtr pays =
        s().ExecQuery("SELECT PayMethodID, Amount FROM DiningBillPayLine WHERE BillID = :B",
                      TqmParameters().Add("B", bill->AsString("BillID")));
    ASSERT_EQ(pays->RecordCount(), 1);
    EXPECT_EQ(pays->AsString("PayMethodID"), QString("_CASE"));
    EXPECT_EQ(VarToCurrency(pays->Value("Amount")), TqmCurrency::FromDouble(23.4));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBillLine WHERE BillID = :B",
                     TqmParameters().Add("B", bill->AsString("BillID")))
                  .toInt(),
              1);
    EXPECT_EQ(scalar("SELECT Notes FROM Logs WHERE ActionType = '结账'").toString(),
              "单号:" + bill->AsString("DocNo"));
}

// 50.00 in cash on 45.00: the change comes off the cash line.
TEST_P(DiningCounterSaleTest, TheSplitPaymentsChangeComesOffTheCashLine)
{
    // A round 45, so that the 50 handed over leave 5 in change.
    addDish("D6", "套饭", 45);
    inCounter([&](TfmDiningShortOrder* w) {
        order(w, "D6");
        WhenShown<TfmDiningPay>(
            [](TfmDiningPay* d) {
                retype(d->InputEdit(), "50");
                tap(d->OkButton());
            },
            m_watches.get());
        tap(w->PayMethodButton());
        // The amount received is now settled in the payment dialog, so the box in the window is
        // locked and shows no second truth.
        EXPECT_FALSE(w->ActualPayEdit()->isEnabled());
        EXPECT_EQ(w->CoinsEdit()->text(), QString("¥5.00"));
        tap(w->BillButton());
        EXPECT_EQ(w->LineModel()->LineCount(), 0) << m_messages.join('\n').toStdString();
        EXPECT_TRUE(w->ActualPayEdit()->isEnabled()) << "the next customer pays as usual";
    });
    TqmDataSetPtr pays = s().ExecQuery("SELECT PayMethodID, Amount FROM DiningBillPayLine");
    ASSERT_EQ(pays->RecordCount(), 1);
    EXPECT_EQ(pays->AsString("PayMethodID"), QString("_CASE"));
    // The 50 received less the 5 given back: the cash line holds what stays in the till.
    EXPECT_EQ(VarToCurrency(pays->Value("Amount")), TqmCurrency::FromDouble(45));
    EXPECT_EQ(VarToCurrency(scalar("SELECT CoinsAmount FROM DiningBill"
                                   " WHERE EntryTypeID = 'DINING_SHORT_ORDER'")),
              TqmCurrency::FromDouble(5));
}

// The store gives no member prices when the stored-value card pays: a
// split payment that takes the card off lets the rank's price back, and the
// cashier is told so, with what is due now, the moment the payment is taken.
TEST_P(DiningCounterSaleTest, ACardPaymentThatChangesTheMemberPricesIsTold)
{
    addDish("D6", "套饭", 40);
    exec("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
         " VALUES ('ICCARD', 'IS_NOTDISCOUNT', 'Y', '_NULL')");
    // The rate of 9 takes a tenth off: 40 becomes 36.
    exec("INSERT INTO MemberRank (RankID, Code, Name, Discount) VALUES ('R1', '01', '金卡', 9)");
    // The balance of 100 covers the 40, so the card pays as soon as the member is chosen and the
    // list price applies.
    exec("INSERT INTO Member (MemberID, Code, Name, RankID, BalanceAmount)"
         " VALUES ('M1', 'M001', '王五', 'R1', 100)");
    storedValueCard();
    inCounter([&](TfmDiningShortOrder* w) {
        order(w, "D6");
        w->MemberBox()->SetEditValue("M1");
        // The card pays: the list price.
        EXPECT_EQ(w->PayableEdit()->text(), QString("¥40.00"));
        // The name as the dish has it, without the code the counter puts in front. The message
        // names the dish this way.
        const QString dish = w->LineModel()->Line(0).ProductNameOrig;
        WhenShown<TfmDiningPay>(
            [](TfmDiningPay* d) {
                // Takes the card's payment out and pays the same 40 in cash. That removes the
                // reason for the list price while the dialog is still open.
                tap(d->DeleteButton());
                tap(d->PayButton("_CASE"));
                retype(d->InputEdit(), "40");
                tap(d->OkButton());
            },
            m_watches.get());
        m_messages.clear();
        tap(w->PayMethodButton());
        // The message names the dish with its rate going from 10 to 9 and the amount due before
        // and after, 40 and 36. The window must show the new amount by then.
        EXPECT_EQ(m_messages, QStringList{DiningBillCalc::MemberPriceChangedMessage(
                                  {DiningBillCalc::RateChangeText(dish, 10, 9)}, false,
                                  TqmCurrency::FromDouble(40), TqmCurrency::FromDouble(36))});
        EXPECT_EQ(w->PayableEdit()->text(), QString("¥36.00"));
    });
}

// The amount received is read as every typed figure is: "12,5" is no amount
// (it used to be 125, with 101.60 change) and is refused in words; 100 in
// full width, as an input method types it, is 100.
TEST_P(DiningCounterSaleTest, TheAmountReceivedIsReadAsEveryTypedFigureIs)
{
    inCounter([&](TfmDiningShortOrder* w) {
        order(w, "D5");
        retype(w->ActualPayEdit(), "12,5");
        EXPECT_EQ(w->ActualPayEdit()->text(), QString("12,5"));
        // With no readable amount there is no change to work out, so the box is left empty and not
        // filled with a wrong figure.
        EXPECT_EQ(w->CoinsEdit()->text(), QString());
        tap(w->BillButton());
        EXPECT_EQ(hintOn(w, w->ActualPayEdit()), NotAFigureMessage("12,5"));
        // The refused checkout keeps the order, so the amount can be typed again.
        EXPECT_EQ(w->LineModel()->LineCount(), 1);
        retype(w->ActualPayEdit(), QString::fromUtf8("\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x90"));
        // The full-width digits are read as 100, and 23.40 from that leave 76.60.
        EXPECT_EQ(w->CoinsEdit()->text(), QString("¥76.60"));
        tap(w->BillButton());
        EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    });
    ASSERT_EQ(bills(), 1);
    TqmDataSetPtr bill = s().ExecQuery("SELECT PayAmount, CoinsAmount FROM DiningBill"
                                       " WHERE EntryTypeID = 'DINING_SHORT_ORDER'");
    EXPECT_EQ(VarToCurrency(bill->Value("PayAmount")), TqmCurrency::FromDouble(23.4));
    EXPECT_EQ(VarToCurrency(bill->Value("CoinsAmount")), TqmCurrency::FromDouble(76.6));
}

// What fails once the sale is committed is told, and the sale stays done:
// the print program stopped, or the log that cannot be written.
TEST_P(DiningCounterSaleTest, FailuresAfterTheCommitAreWarningsAndTheSaleStaysOne)
{
    // Receipts are set to be printed, but the program is not started in this test. That is the
    // first of the two failures.
    receiptsToPdf("S1", "收银");
    inCounter([&](TfmDiningShortOrder* w) {
        ASSERT_TRUE(w->PrintCheck()->isChecked());
        order(w, "D5");
        tap(w->BillButton());
        EXPECT_EQ(m_messages, QStringList{NoPrintProgramMessage()});
        EXPECT_EQ(w->LineModel()->LineCount(), 0);
        // The sale is in the book in spite of the message. Treating it as failed would lead the
        // cashier to take the money twice.
        EXPECT_EQ(bills(), 1);

        m_messages.clear();
        // Printing is turned off so that the missing log is the only thing left to complain about.
        w->PrintCheck()->setChecked(false);
        exec("DROP TABLE Logs");
        order(w, "D5");
        tap(w->BillButton());
        EXPECT_EQ(m_messages, QStringList{TfmDiningShortOrder::LogFailedMessage()});
        EXPECT_EQ(w->LineModel()->LineCount(), 0);
        // The window is empty, so this press must add nothing to the two sales.
        tap(w->BillButton());
    });
    EXPECT_EQ(bills(), 2);
}

// Another station takes the last portions between the window's own check
// and the save: nothing of the sale is written, the window keeps it, and
// the next press once the limit allows it saves it once.
TEST_P(DiningCounterSaleTest, ASaveThatFailsInsideLeavesNothing)
{
    // Three portions for the day. This sale wants two and the other station takes two, which the
    // save notices and the window's own check does not.
    limit("D5", 3);
    inCounter([&](TfmDiningShortOrder* w) {
        order(w, "D5");
        order(w, "D5");
        ASSERT_EQ(w->LineModel()->Line(0).Quantity, 2);
        exec("INSERT INTO DiningBill (BillID, DocNo, EntryTypeID, StatusID) VALUES ('X', 'KCX',"
             " 'DINING_SHORT_ORDER', 'CHECKOUT_STATUS')");
        exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, Quantity,"
             " DiningTime) VALUES ('X1', 'X', 'D5', 'D5U', 2, :T)",
             TqmParameters().Add("T", kNow));
        tap(w->BillButton());
        ASSERT_EQ(m_messages.size(), 1);
        // The one bill is the other station's. It is of the counter's type too and therefore
        // counted.
        EXPECT_EQ(bills(), 1);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBillLine").toInt(), 1);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBillPayLine").toInt(), 0);
        EXPECT_EQ(w->LineModel()->LineCount(), 1) << "the cashier keeps the sale";
        // Undoes the other sale, so that three portions are free again and the same order can go
        // through unchanged.
        exec("DELETE FROM DiningBillLine WHERE BillID = 'X'");
        exec("DELETE FROM DiningBill WHERE BillID = 'X'");
        m_messages.clear();
        tap(w->BillButton());
        EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
        EXPECT_EQ(w->LineModel()->LineCount(), 0);
    });
    // The other station's bill is gone, so this one is the retried sale, stored a single time.
    EXPECT_EQ(bills(), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBillPayLine").toInt(), 1);
}

// A hang-up asks for its note, stores no pay line and prints nothing; the
// note is offered again next time.
TEST_P(DiningCounterSaleTest, AHangUpStoresTheBillWithItsNoteAndNoPayment)
{
    // Receipts are switched on and no program is running. Had the hang-up tried to print, the
    // message about the program would have appeared, so the empty list below proves that it did
    // not.
    receiptsToPdf("S1", "收银");
    inCounter([&](TfmDiningShortOrder* w) {
        order(w, "D5");
        answerNote("等朋友");
        tap(w->HangupButton());
        EXPECT_EQ(w->LineModel()->LineCount(), 0) << m_messages.join('\n').toStdString();
    });
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    TqmDataSetPtr bill =
        s().ExecQuery("SELECT StatusID, CheckOutNotes FROM DiningBill WHERE EntryTypeID ="
                      " 'DINING_SHORT_ORDER'");
    ASSERT_EQ(bill->RecordCount(), 1);
    EXPECT_EQ(bill->AsString("StatusID"), QString("BILL_STATUS"));
    EXPECT_EQ(bill->AsString("CheckOutNotes"), QString("等朋友"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBillPayLine").toInt(), 0);
    // The note is remembered under the kind of a short hang-up, so it is not offered for a
    // delivery.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Memo WHERE MemoType = 'TEMP_HANGGUP_NOTE'"
                     " AND Memo = '等朋友'")
                  .toInt(),
              1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Logs WHERE ActionType = '快餐挂单'").toInt(), 1);
}

// A hang-up note typed key by key to 300 characters and confirmed: the box
// stops at the bill's note columns and the bill is parked with what it
// shows, on either engine.
TEST_P(DiningCounterSaleTest, AHangUpNoteTypedPastItsColumnStopsThere)
{
    const int length = s().TextColumnLength("DiningBill", "CheckOutNotes");
    ASSERT_EQ(length, 200);
    // The note is stored in both columns, so they have to be equally wide for one limit on the box
    // to be enough.
    ASSERT_EQ(s().TextColumnLength("DiningBill", "BillNotes"), length);
    // Eight characters repeated 40 times and cut to 300, a hundred more than the columns hold.
    const QString typed = QString("等朋友来了再结账").repeated(40).left(300);
    QString shown;
    inCounter([&](TfmDiningShortOrder* w) {
        order(w, "D5");
        WhenShown<TfmDiningHangupNote>(
            [&](TfmDiningHangupNote* d) {
                shown = typeOver(d->NoteEdit(), typed);
                tap(d->SaveButton());
            },
            m_watches.get());
        tap(w->HangupButton());
        EXPECT_EQ(w->LineModel()->LineCount(), 0) << m_messages.join('\n').toStdString();
    });
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    EXPECT_EQ(shown, typed.left(length));
    TqmDataSetPtr bill = s().ExecQuery("SELECT StatusID, CheckOutNotes, BillNotes FROM DiningBill"
                                       " WHERE EntryTypeID = 'DINING_SHORT_ORDER'");
    ASSERT_EQ(bill->RecordCount(), 1);
    EXPECT_EQ(bill->AsString("StatusID"), QString("BILL_STATUS"));
    EXPECT_EQ(bill->AsString("CheckOutNotes"), typed.left(length));
    EXPECT_EQ(bill->AsString("BillNotes"), typed.left(length));
}

// Two stations recalled the same parked bill; the other one saved first.
TEST_P(DiningCounterSaleTest, TheSecondStationToSaveARecalledBillIsRefused)
{
    parked("P1", "BILL_STATUS");
    inCounter(
        [&](TfmDiningShortOrder* w) {
            ASSERT_EQ(w->LineModel()->LineCount(), 1);
            // Plays the other station settling the bill after this window has loaded it.
            exec("UPDATE DiningBill SET StatusID = 'CHECKOUT_STATUS' WHERE BillID = 'P1'");
            tap(w->BillButton());
            EXPECT_EQ(m_messages, QStringList{TfmDiningShortOrder::ConflictMessage()});
            // The refused bill stays on the screen, so the cashier can see what it was about.
            EXPECT_EQ(w->LineModel()->LineCount(), 1);
        },
        "P1");
    EXPECT_EQ(bills(), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBillPayLine").toInt(), 0);
    // No amount was ever paid through this window, so none may be stored on the bill.
    EXPECT_EQ(VarToCurrency(scalar("SELECT PayAmount FROM DiningBill WHERE BillID = 'P1'")),
              TqmCurrency());
}

// A bill sent out on account never goes back to a temporary hang-up; it is
// settled, once.
TEST_P(DiningCounterSaleTest, ARecalledDeliveryIsSettledNotParked)
{
    parked("P2", "SIGN_CHECKOUT_STATUS");
    inCounter(
        [&](TfmDiningShortOrder* w) {
            EXPECT_FALSE(w->AddNumButton()->isEnabled()) << "its dishes are locked";
            // The refusal has to come before the note dialog: nothing is armed here to answer one.
            tap(w->HangupButton());
            EXPECT_EQ(m_messages, QStringList{TfmDiningShortOrder::SignToTempMessage()});
            m_messages.clear();
            tap(w->BillButton());
            EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
        },
        "P2");
    // The recalled bill itself was settled. A second bill would mean that the sale had been stored
    // as a new one.
    EXPECT_EQ(bills(), 1);
    EXPECT_EQ(scalar("SELECT StatusID FROM DiningBill WHERE BillID = 'P2'").toString(),
              QString("CHECKOUT_STATUS"));
}

// "取回(F8)": this station's parked bills of both kinds; a delivery on
// account is not deleted; the chosen bill replaces the order only when the
// cashier agrees.
TEST_P(DiningCounterSaleTest, TheParkedListAndTheRecall)
{
    // The list's definition beside a program folder of the test's.
    QTemporaryDir root;
    const QString shipped = QCoreApplication::applicationDirPath() + "/../Setting/List/";
    // Builds the same layout as the program's, a bin folder beside Setting/List, because the
    // list's definition is looked for from the program folder.
    ASSERT_TRUE(QDir(root.path()).mkpath("bin") && QDir(root.path()).mkpath("Setting/List"));
    for (const char* name : {"DiningBillHangUpList.xml", "ListSetting.xml"})
        ASSERT_TRUE(QFile::copy(shipped + name, root.filePath("Setting/List/" + QString(name))));
    QFile::copy(QDir(m_programDir.path()).filePath("App.ini"), root.filePath("bin/App.ini"));
    // From here on the program folder is the temporary one, so changes to the list's layout cannot
    // reach the shipped files.
    TqmAppPaths::SetOverride({root.filePath("bin"), QString(), false});
    exec("INSERT INTO PosSite (PosSiteID, Code, Name) VALUES ('S2', '02', '二楼')");
    // Four bills, of which the list may show two: P3 belongs to another station and P4 is already
    // paid.
    parked("P1", "BILL_STATUS");
    parked("P2", "SIGN_CHECKOUT_STATUS");
    parked("P3", "BILL_STATUS", "S2");
    parked("P4", "CHECKOUT_STATUS");
    QStringList listed;
    int questions = 0;
    // Replaces the hook of SetUp, to count the questions and to answer Yes. It holds references to
    // locals of this test, and TearDown takes it out again.
    windows().SetShowQuestionHook([&](QWidget*, const QString&, QMessageBox::StandardButtons) {
        ++questions;
        return QMessageBox::Yes;
    });
    inCounter([&](TfmDiningShortOrder* w) {
        order(w, "D1");
        WhenShown<TfmDiningBillHangUpList>(
            [&](TfmDiningBillHangUpList* l) {
                TqmListView* view = l->ListPage()->ListView();
                const TqmDataSet* rows = view->DataSet();
                for (int r = 0; r < rows->RecordCount(); ++r)
                    listed << VarToString(rows->ValueAt(r, rows->FieldIndex("BillID")));
                // P2 is a delivery on account. The delete must be turned down before the question
                // whether to delete, or the count at the end would be 2.
                ASSERT_TRUE(view->LocateKey("P2"));
                tap(l->DeleteButton());
                ASSERT_TRUE(view->LocateKey("P1"));
                // The counter still holds the D1 typed above, so taking P1 over has to ask first.
                tap(l->PickupButton());
            },
            m_watches.get());
        tap(w->PickupButton());
        ASSERT_EQ(w->LineModel()->LineCount(), 1);
        EXPECT_EQ(w->LineModel()->Line(0).ProductID, QString("D5"));
        EXPECT_EQ(w->LineModel()->Line(0).Caption, QString("D5-汉堡"))
            << "a recalled dish is named with its code, as a tap names it";
        EXPECT_EQ(w->EntityID(), QString("P1"));
        EXPECT_EQ(w->NotesEdit()->text(), QString("门口"));
    });
    // Sorted because the test is about which bills are shown and not in what order.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"P1", "P2"}));
    EXPECT_EQ(m_messages, QStringList{TfmDiningBillHangUpList::NoDeleteSignMessage()});
    EXPECT_EQ(questions, 1) << "asked before the typed order was replaced";
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBill WHERE BillID = 'P2'").toInt(), 1);
}

// A stored-value member whose balance is below the payable: the card pays
// its balance, and the rest must be paid in the split payment.
TEST_P(DiningCounterSaleTest, AStoredValueCardBelowThePayableIsRefused)
{
    exec("INSERT INTO Member (MemberID, Code, Name) VALUES ('M1', 'M001', '王五')");
    // A card of the type V for this member, with a top-up of 10 behind it and the same 10 as the
    // member's balance below.
    exec("INSERT INTO ICCard (ICCardID, Code, MemberID, ICCardType)"
         " VALUES ('C1', 'M001.01', 'M1', 'V')");
    exec("INSERT INTO ICCardBill (ICBillID, DocNo, DocDate, EntryTypeID, ICCardID, MemberID,"
         " Amount, IncomeAmount, IncomePayMethodID) VALUES ('TOPUP', 'CZ0001', :At,"
         " 'ICCARD_SAVE', 'C1', 'M1', 10, 10, '_CASE')",
         TqmParameters().Add("At", kNow.addDays(-1)));
    exec("UPDATE Member SET BalanceAmount = 10 WHERE MemberID = 'M1'");
    inCounter([&](TfmDiningShortOrder* w) {
        order(w, "D5");
        w->MemberBox()->SetEditValue("M1");
        EXPECT_TRUE(w->MemberTip()->text().startsWith("M001-王五,"))
            << w->MemberTip()->text().toStdString();
        // The card pays for this member, so cash can no longer be typed here and no other card be
        // read.
        EXPECT_FALSE(w->ActualPayEdit()->isEnabled());
        EXPECT_FALSE(w->ICReadButton()->isEnabled());
        ASSERT_EQ(w->PayLines().size(), 1);
        // The card gives what it has, 10 of the 23.40 due. The missing 13.40 are not made up
        // silently.
        EXPECT_EQ(w->PayLines()[0].Amount, TqmCurrency::FromDouble(10));
        tap(w->BillButton());
        // The hint is placed on the change box, where the missing amount would be seen.
        EXPECT_EQ(hintOn(w, w->CoinsEdit()), QString("实付金额不足, 请用多支付方式继续支付余款!"));
        EXPECT_EQ(w->LineModel()->LineCount(), 1);
    });
    EXPECT_EQ(bills(), 0);
}

// A stored-value card that holds enough pays the whole bill: its pay line
// is its amount, with no face value (that is a voucher's).
TEST_P(DiningCounterSaleTest, AStoredValueCardPaysItsAmountWithoutAFaceValue)
{
    exec("INSERT INTO Member (MemberID, Code, Name) VALUES ('M1', 'M001', '王五')");
    storedValueCard();
    exec("UPDATE Member SET BalanceAmount = 100 WHERE MemberID = 'M1'");
    inCounter([&](TfmDiningShortOrder* w) {
        order(w, "D5");
        w->MemberBox()->SetEditValue("M1");
        // Choosing the member was enough to put the card's payment in; the checkout that follows
        // needs no dialog.
        ASSERT_EQ(w->PayLines().size(), 1);
        tap(w->BillButton());
        EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    });
    ASSERT_EQ(bills(), 1);
    TqmDataSetPtr pays = s().ExecQuery("SELECT PayMethodID, Amount, FaceAmount"
                                       " FROM DiningBillPayLine");
    ASSERT_EQ(pays->RecordCount(), 1);
    EXPECT_EQ(pays->AsString("PayMethodID"), QString("_SAVE_CARD"));
    EXPECT_EQ(pays->AsCurrency("Amount"), TqmCurrency::FromDouble(23.4));
    // A zero is expected here: the 23.40 stand in the amount alone.
    EXPECT_EQ(pays->AsCurrency("FaceAmount"), TqmCurrency());
}

// A parked bill prints nothing; its checkout prints the receipt and the
// kitchen ticket through the print program, and the kitchen's dishes count
// as sent.
TEST_P(DiningCounterSaleTest, TheCheckoutPrintsTheReceiptAndTheKitchenTicket)
{
    receiptsToPdf("S1", "收银");
    kitchenTicketsToPdf();
    startPrintProgram();
    // Recalled from the book, so that the checkout of a bill which has printed nothing so far is
    // what brings out both tickets.
    parked("P1", "BILL_STATUS");
    inCounter(
        [&](TfmDiningShortOrder* w) {
            ASSERT_TRUE(w->PrintCheck()->isChecked());
            ASSERT_TRUE(w->BackPrintCheck()->isEnabled());
            // The kitchen box is ticked by the test, while the receipt's was already ticked when
            // the window opened.
            w->BackPrintCheck()->setChecked(true);
            tap(w->BillButton());
            EXPECT_EQ(w->LineModel()->LineCount(), 0);
        },
        "P1");
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    const QDir pdf(m_spool.filePath("Pdf"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pdf.entryList({"*.pdf"}).size() >= 2; }, 120000))
        << pdf.entryList().join(' ').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([] { return WaitPrintTaskCount() == 0; }, kPatienceMs));
    ASSERT_EQ(pdf.entryList({"*_收银.pdf"}).size(), 1) << pdf.entryList().join(' ').toStdString();
    ASSERT_EQ(pdf.entryList({"*_厨房.pdf"}).size(), 1) << pdf.entryList().join(' ').toStdString();
    const QString receipt = pdfText(pdf.filePath(pdf.entryList({"*_收银.pdf"}).first()));
    EXPECT_TRUE(receipt.contains("汉堡")) << receipt.toStdString();
    // The number of the parked bill, so the receipt belongs to that bill and not to a new one.
    EXPECT_TRUE(receipt.contains("KCP1")) << receipt.toStdString();
    const QString kitchen = pdfText(pdf.filePath(pdf.entryList({"*_厨房.pdf"}).first()));
    EXPECT_TRUE(kitchen.contains("汉堡")) << kitchen.toStdString();
    // A sale without a table or serial number prints no empty table line.
    EXPECT_TRUE(kitchen.contains("单号:")) << kitchen.toStdString();
    EXPECT_FALSE(kitchen.contains("桌台")) << kitchen.toStdString();
    EXPECT_FALSE(receipt.contains("桌")) << receipt.toStdString();
    EXPECT_EQ(scalar("SELECT BackPrintQty FROM DiningBillLine WHERE BillID = 'P1'").toDouble(), 1);
    // The name of the action tells what was printed along with the checkout, so the log differs
    // from that of a sale without tickets.
    EXPECT_EQ(
        scalar("SELECT COUNT(*) FROM Logs WHERE ActionType = '结账(并打印收银单,后厨单)'").toInt(),
        1);
}

// With serial numbers on, every new order draws one, the sale keeps what
// the box holds; a delivery on account takes the member's name into its
// note and saves no payment.
TEST_P(DiningCounterSaleTest, SerialNumbersAndADeliveryOnAccount)
{
    // Turns serial numbers on, with 100 as the highest. The first order of a fresh book starts at
    // 1.
    exec("UPDATE BusinessSetting SET IsBillSerial = 1, BillMaxSerial = 100");
    exec("INSERT INTO Member (MemberID, Code, Name) VALUES ('M1', 'M001', '王五')");
    QString proposed;
    inCounter([&](TfmDiningShortOrder* w) {
        EXPECT_TRUE(w->SerialBox()->isVisible());
        EXPECT_EQ(w->SerialBox()->value(), 1);
        order(w, "D5");
        tap(w->BillButton());
        EXPECT_EQ(w->SerialBox()->value(), 2) << "the next customer's number";
        order(w, "D5");
        w->MemberBox()->SetEditValue("M1");
        EXPECT_EQ(w->MemberID(), QString("M1"));
        WhenShown<TfmDiningHangupNote>(
            [&](TfmDiningHangupNote* d) {
                // The proposed note is kept before it is changed, so that both the proposal and
                // the text finally stored can be checked.
                proposed = d->NoteEdit()->text();
                EXPECT_EQ(d->windowTitle(), QString("外送挂单"));
                // The dialog shows the number of the order it is about, the second one drawn in
                // this window.
                EXPECT_EQ(d->SerialLabel()->text(), QString("流水:2号"));
                EXPECT_EQ(d->MemoType(), QString("SIGN_HANGGUP_NOTE"));
                retype(d->NoteEdit(), proposed + ",东门");
                tap(d->SaveButton());
            },
            m_watches.get());
        tap(w->SignHangupButton());
        EXPECT_EQ(w->LineModel()->LineCount(), 0) << m_messages.join('\n').toStdString();
    });
    EXPECT_EQ(proposed, QString("外送会员:王五"));
    TqmDataSetPtr rows =
        s().ExecQuery("SELECT DiningSerial, StatusID, MemberID, CheckOutNotes FROM DiningBill"
                      " WHERE EntryTypeID = 'DINING_SHORT_ORDER' ORDER BY DiningSerial");
    ASSERT_EQ(rows->RecordCount(), 2);
    // Sorted by serial number: the paid sale is 1, the delivery 2. Neither number was drawn twice
    // or skipped.
    EXPECT_EQ(rows->AsInteger("DiningSerial"), 1);
    rows->Next();
    EXPECT_EQ(rows->AsInteger("DiningSerial"), 2);
    EXPECT_EQ(rows->AsString("StatusID"), QString("SIGN_CHECKOUT_STATUS"));
    EXPECT_EQ(rows->AsString("MemberID"), QString("M1"));
    EXPECT_EQ(rows->AsString("CheckOutNotes"), QString("外送会员:王五,东门"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBillPayLine").toInt(), 1)
        << "only the checkout pays";
}

// The note dialog of a hang-up offers the notes of its kind; a double tap
// on one confirms with it, and Enter takes the first tile that matches.
TEST_P(DiningCounterSaleTest, TheHangUpNoteOffersTheNotesOfItsKind)
{
    // Two notes of the short hang-up and one of the delivery. The dialog below is opened for the
    // first kind and must leave out 东门.
    exec("INSERT INTO Memo (MemoID, Memo, ShortCode, MemoType) VALUES"
         " ('N1', '等朋友', 'DPY', 'TEMP_HANGGUP_NOTE'), ('N2', '东门', 'DM', 'SIGN_HANGGUP_NOTE'),"
         " ('N3', '打包带走', 'DBDZ', 'TEMP_HANGGUP_NOTE')");
    QStringList tiles;
    QString note;
    WhenShown<TfmDiningHangupNote>(
        [&](TfmDiningHangupNote* d) {
            TqmGridView* grid = d->NoteTiles();
            for (TGridItemView* tile : grid->Items())
                tiles << tile->Item()->Caption;
            // The start of the short code DBDZ in small letters, so neither the case nor the
            // missing last letter may matter.
            retype(d->NoteEdit(), "dbd");
            QTest::keyClick(d->NoteEdit(), Qt::Key_Return);
            EXPECT_EQ(d->NoteEdit()->text(), QString("打包带走"));
            // The window's focus moved on (whether the window is active yet or not).
            EXPECT_EQ(d->focusWidget(), d->SaveButton());
            tap(d->SaveButton());
        },
        m_watches.get());
    // Opened on its own, without a counter behind it. It returns true when the note was confirmed
    // and hands the text back through the last argument.
    EXPECT_TRUE(TfmDiningHangupNote::LoadItemNote("7", "T", note));
    tiles.sort();
    EXPECT_EQ(tiles, (QStringList{"打包带走", "等朋友"}));
    EXPECT_EQ(note, QString("打包带走"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Memo").toInt(), 3) << "a known note is not stored again";
}

// A member the list still shows but the book no longer holds is not taken.
TEST_P(DiningCounterSaleTest, AMemberGoneMeanwhileIsRefused)
{
    exec("INSERT INTO Member (MemberID, Code, Name) VALUES ('M1', 'M001', '王五')");
    inCounter([&](TfmDiningShortOrder* w) {
        // Deleted after the window has opened, so the box may still offer the member while the
        // lookup in the book finds nobody.
        exec("DELETE FROM Member WHERE MemberID = 'M1'");
        w->MemberBox()->SetEditValue("M1");
        EXPECT_EQ(m_messages, QStringList{TfmDiningShortOrder::UnknownMemberMessage()});
        EXPECT_TRUE(w->MemberID().isEmpty());
        // After the refusal the box stays usable, so another member can be chosen for the same
        // sale.
        EXPECT_TRUE(w->MemberBox()->isEnabled());
    });
}

// A count saved at 07:38:56.070 that found 150 bottles, and a beer ordered
// in that same second, through the order window (paid later at the till) or
// at the counter: ordered 205 ms after the count was saved, it leaves the
// shelf after it (149 on the shelf, the count's books 150); ordered 60 ms
// before the count and paid after it, before it (the count found 149, its
// books 149). Each way its line keeps the millisecond it was ordered at.
TEST_P(DiningCounterSaleTest, ABeerOrderedInTheSecondOfACountLeavesTheShelfAfterItOrBefore)
{
    exec("INSERT INTO Stock (StockID, Code, Name) VALUES ('BAR', '01', '吧台')");
    // Ties the station to the bar's stock, so that what it sells leaves this shelf.
    exec("UPDATE PosSite SET StockID = 'BAR' WHERE PosSiteID = 'S1'");
    const QDateTime second(kNow.date(), QTime(7, 38, 56));
    struct Case {
        const char* how;
        bool counter;   // at the counter, else the order window and the till
        int orderedMs;  // in the count's second
        double counted; // what the count found on the shelf
    };
    const Case cases[] = {
        {"ordered at the table after the count", false, 205, 150},
        {"ordered at the table before the count", false, 10, 149},
        {"sold at the counter after the count", true, 205, 150},
        {"sold at the counter before the count", true, 10, 149},
    };
    // Each case gets a beer of its own, BEER1 to BEER4. The stock of one case therefore cannot
    // disturb the sums of the next.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const QString beer = QStringLiteral("BEER%1").arg(++n);
        addDish(beer, "啤酒" + QString::number(n), 8);
        exec("UPDATE Product SET IsStockControl = 1 WHERE ProductID = :P",
             TqmParameters().Add("P", beer));
        // Fills a document's head and its single line. The delivery and the count have the same
        // shape and differ in number and quantity only.
        const auto document = [&](TqmDataSet& head, TqmDataSet& lines, const QString& docNo,
                                  double quantity) {
            StockTestRows::OneLineDocument(head, lines, docNo, kNow.date(), "BAR", beer, beer + "U",
                                           quantity, TqmCurrency::FromDouble(3));
        };
        // The 150 bottles arrive an hour before the count, well clear of the second in which the
        // order of events is tested.
        TqmClock::SetFixedNow(second.addSecs(-3600));
        TqmDataSetPtr receipt = TReceiveService::GetReceiveByID(QString());
        TqmDataSetPtr received = TReceiveService::GetReceiveLinesByID(QString());
        document(*receipt, *received, "CG" + beer, 150);
        ASSERT_TRUE(TReceiveService::SaveReceive(receipt.get(), received.get(), "RECEIVE"));

        const QDateTime ordered = second.addMSecs(c.orderedMs);
        const QDateTime countedAt = second.addMSecs(70);
        // Saves the count at 70 ms into the second, before or after the order depending on the
        // case. The clock is set inside, so each call is stamped with the same moment.
        const auto countNow = [&] {
            TqmClock::SetFixedNow(countedAt);
            TqmDataSetPtr check = TStockCheckService::GetStockCheckByID(QString());
            TqmDataSetPtr lines = TStockCheckService::GetStockCheckLinesByID(QString());
            document(*check, *lines, "PD" + beer, c.counted);
            // The sheet is saved with 150 in its books in each case. Where the beer was ordered
            // first, the stored figure has to end at 149 nevertheless, which the last checks look
            // at.
            lines->SetValue("BookQuantity", 150.0);
            lines->Post();
            ASSERT_TRUE(TStockCheckService::SaveStockCheck(check.get(), lines.get(), "CHECK"));
        };
        // The documents are saved in the order in which they happen: an order at 205 ms comes
        // after the count at 70 ms, one at 10 ms before it.
        if (c.orderedMs > 70)
            countNow();
        TqmClock::SetFixedNow(ordered);
        QString billID;
        if (c.counter) {
            // Counter sales of earlier cases are still in the book, so the new one is counted as
            // one more than before.
            const int before = bills();
            inCounter([&](TfmDiningShortOrder* w) {
                order(w, beer);
                tap(w->BillButton());
                EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
            });
            ASSERT_EQ(bills(), before + 1);
            billID = VarToString(scalar("SELECT BillID FROM DiningBillLine WHERE ProductID = :P",
                                        TqmParameters().Add("P", beer)));
        } else {
            // The order window works on B1 each time. The case before has settled it, so its lines
            // are removed and it is opened again.
            exec("DELETE FROM DiningBillLine WHERE BillID = 'B1'");
            exec("UPDATE DiningBill SET StatusID = 'BILL_STATUS' WHERE BillID = 'B1'");
            EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
                w->AddProduct(beer, false);
                pressF4(w);
                EXPECT_FALSE(w->isVisible()) << m_messages.join('\n').toStdString();
            }));
            billID = QStringLiteral("B1");
        }
        // Compared as text with milliseconds: if either engine cut the time to full seconds, the
        // beer would fall on the wrong side of the count.
        EXPECT_EQ(
            VarToDateTime1(scalar("SELECT DiningTime FROM DiningBillLine WHERE ProductID = :P",
                                  TqmParameters().Add("P", beer)))
                .toString(Qt::ISODateWithMs),
            ordered.toString(Qt::ISODateWithMs))
            << "the moment the beer was ordered";
        if (c.orderedMs < 70)
            countNow();
        // The table pays ten minutes later. The beer must leave the stock at the moment it was
        // ordered, not at the moment it was paid, or it would always come after the count.
        if (!c.counter) {
            TqmClock::SetFixedNow(second.addSecs(600));
            EXPECT_EQ(SettleInCash(billID), QString());
        }
        // The same in all four cases: either the count finds 150 and one is sold after it, or one
        // of the 150 is gone before the count finds 149.
        EXPECT_DOUBLE_EQ(TStockService::GetInventoryItemQuantityByID("BAR", beer), 149)
            << "the shelf holds 149";
        // Joins the count's line to the stock movement it caused, to see what the count corrected.
        TqmDataSetPtr count = s().ExecQuery(
            "SELECT L.BookQuantity, F.Qty FROM StockCheckLine L JOIN BillLineFlow F"
            " ON F.EntryLineID = L.CheckLineID AND F.EntryTypeID = 'CHECK' WHERE L.ProductID = :P",
            TqmParameters().Add("P", beer));
        ASSERT_EQ(count->RecordCount(), 1);
        EXPECT_DOUBLE_EQ(count->AsFloat("BookQuantity"), c.counted) << "the count's books";
        // Books and shelf agree, so the count moves nothing. A beer placed on the wrong side of it
        // would show up here as a difference of one.
        EXPECT_DOUBLE_EQ(count->AsFloat("Qty"), 0) << "the count found what its books held";
    }
}

QM_INSTANTIATE_BOOK_TESTS(DiningCounterSaleTest);
