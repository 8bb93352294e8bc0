// Choosing a table, moving a party to another table and merging bills, on a
// real book of each engine, through the real windows pressed as the cashier
// does: the ticket through the real print program, the notice through a real
// ordering server, and a second station on a connection of its own.
#include "../../../components/tests/WhenShown.h"
#include "DiningChangeTable.h"
#include "DiningGrid.h"
#include "DiningItem.h"
#include "DiningMergeTable.h"
#include "DiningTableSelect.h"
#include "DiningTestSupport.h"
#include "DiningWindows.h"
#include "KeyboardForm.h"
#include "LocalPrograms.h"
#include "TestBook.h"
#include "WirelessServer.h"
#include "qmAppEnv.h"
#include "qmClient.h"
#include "qmClock.h"
#include "qmDataMessage.h"
#include "qmDiningService.h"
#include "qmPrintTaskClient.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

namespace {

// SetUp pins the clock to this moment and open() writes it into DocDate and DiningDate, so a bill
// always falls on the day the program takes for today.
const QDateTime kNow(QDate(2026, 12, 13), QTime(12, 0));
// An upper bound only: qWaitFor returns as soon as its condition holds, so the full minute is
// spent only when something fails.
constexpr int kPatienceMs = 60000;

// Fetched afresh at each call because sessions belong to threads: called on a thread started by
// elsewhere(), this gives that thread's own session, not the test's.
TqmSession& s()
{
    return *TqmSession::GetSession();
}
void exec(const QString& sql, const TqmParameters& p = {})
{
    s().Execute(sql, p);
}
// The statement has to name its parameter :ID, whichever kind of key is passed.
QString text(const QString& sql, const QString& id)
{
    return VarToString(s().ExecQueryScale(sql, TqmParameters().Add("ID", id)));
}
// Status and bill in one string, so a single comparison catches a half-done move: "DINING/B1" is a
// table with bill B1, "WAITING/" a free one. A free table has to hold an empty string in
// DiningBillID, since joining with NULL would give NULL.
QString tableState(const QString& tableID)
{
    return text("SELECT DiningStatus || '/' || DiningBillID FROM DiningTable WHERE TableID = :ID",
                tableID);
}
// Reads "1/" for a master, "0/BM" for a bill merged under BM and "0/" for a bill on its own. The
// flag is cast because it is a number and the join needs text.
QString mergeState(const QString& billID)
{
    return text("SELECT CAST(IsMasterBill AS VARCHAR(1)) || '/' || MasterBillID FROM DiningBill"
                " WHERE BillID = :ID",
                billID);
}
// Keeps the grid's own order, so comparing with a list checks the sorting as well. In the merge
// window the TableID of an item holds a bill ID, which is why the expected values there are "BA"
// or "BB".
QStringList ids(const TDiningGrid* grid)
{
    QStringList list;
    for (const TDiningItem* item : grid->Items())
        list << item->TableID;
    return list;
}

// Where the finger goes for the index-th cell of the map's first page.
QPoint cellPoint(const TDiningGrid* grid, int index)
{
    // Cells fill row by row. With 4 columns, index 5 gives row 5 / 4 = 1 and column 5 % 4 = 1, the
    // second cell of the second row.
    const TDiningGridViewInfo& v = grid->GridViewInfo();
    return v.CellRect(index / v.VisibleColumnCount, index % v.VisibleColumnCount).center();
}
void clickCell(TDiningGrid* grid, int index)
{
    QTest::mouseClick(grid, Qt::LeftButton, {}, cellPoint(grid, index));
}
void click(QPushButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// A window that hears what the others broadcast.
class TfmBillWatcher : public TqmChildForm {
public:
    // Joins type and data with "=", so a broadcast that carries no data is recorded as
    // "wmDiningBill=".
    void NotityDataUpdate(TqmChildForm*, const TqmDataMessage& message) override
    {
        heard << message.DataType + "=" + message.Data;
    }
    QStringList heard;
};

} // namespace

class DiningTableMoveTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        // A skip in the base SetUp only leaves that function, so it has to be asked for here
        // before anything touches the book.
        if (IsSkipped())
            return;
        TqmClock::SetFixedNow(kNow);
        // This cache is static and outlives a single test, so it is emptied both before the test's
        // settings are written and after them.
        TSettingService::ClearBackPrinterCache();
        // The returned site is kept because TearDown writes it back into the application
        // environment.
        m_posSite = OpenFrontDesk(m_programDir.path());
        exec("INSERT INTO ProductCategory (CategoryID, Code, Name, BackPrintType)"
             " VALUES ('HOT', '01', '热菜', 'PRINT')");
        exec("INSERT INTO Product (ProductID, Code, Name, CategoryID, DefaultUnitID, MinUnitID,"
             " RetailPrice) VALUES ('D1', 'D1', '宫保鸡丁', 'HOT', 'D1U', 'D1U', 28)");
        exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault, RetailPrice)"
             " VALUES ('D1U', 'D1', '份', 1, 1, 1, 28)");
        exec("INSERT INTO DiningTableType (TableTypeID, Code, Name, Capability)"
             " VALUES ('TT1', '01', '大厅', 4)");
        // Inserted after TT1 but with the lower ID and code. A list sorted by type therefore
        // starts with V01, which insertion order alone would not give.
        exec("INSERT INTO DiningTableType (TableTypeID, Code, Name, Capability)"
             " VALUES ('TT0', '00', '包间', 10)");
        const QStringList names{"一号桌", "二号桌", "三号桌", "四号桌", "五号桌"};
        // The number is the index plus one: i = 0 gives A01 with the first name, i = 4 gives A05
        // with the last. The ID also serves as the code, which the windows show.
        for (int i = 0; i < names.size(); ++i)
            exec("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID, DiningStatus)"
                 " VALUES (:ID, :ID, :Name, 'TT1', 'WAITING')",
                 TqmParameters().Add("ID", QString("A0%1").arg(i + 1)).Add("Name", names[i]));
        exec("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID, DiningStatus)"
             " VALUES ('V01', 'V01', '牡丹厅', 'TT0', 'WAITING')");
        // Every text lands in m_messages, and tests compare the whole list, so one message too
        // many fails a test just as a missing one does.
        windows().SetShowMessageHook([this](QWidget*, const QString& t) { m_messages << t; });
        RegisterDiningWindows();
        // Handed to each WhenShown as its last argument and made anew for each test. Where a
        // window must not open, its watch is still waiting when the test ends, so TearDown drops
        // this object first.
        m_watches = std::make_unique<QObject>();
    }
    void TearDown() override
    {
        // A skipped run set nothing up, and m_posSite would still be empty, so restoring from it
        // would overwrite the site with nothing.
        if (!IsSkipped()) {
            m_watches.reset();
            stopPrintProgram();
            SetPrintProgram(QString());
            windows().SetShowMessageHook({});
            // The pointer may still lead to m_own, a member of this fixture, when a failed ASSERT
            // left the test before stopListening(). It has to be cleared before the fixture is
            // destroyed.
            qmClient::SetNofityListen(nullptr);
            TqmAppEnv::getAppEnv()->LocalPosSiteID = m_posSite;
            // Undoes the login of the permission test. The user is changed first and the
            // permissions reloaded after, in the same order as that test, so that they match the
            // current user.
            TUserLoginService::SetCurrentUserLogin(QString());
            TUserLoginsPermissions::GetCurrent().ReLoadPermission();
            TSettingService::ClearBackPrinterCache();
            TqmClock::Release();
        }
        TestBookFixture::TearDown();
    }

    static TqmWindows& windows() { return TqmWindows::GetWindows(); }

    // A party at the table on a bill of one dish.
    static void open(const QString& tableID, const QString& billID)
    {
        // Table and bill point at each other: the bill names its table here, and the update below
        // names the bill on the table. Both sides are needed for the table to count as occupied by
        // this bill.
        exec("INSERT INTO DiningBill (BillID, DocNo, EntryTypeID, StatusID, TableID, Persons,"
             " DocDate, DiningDate) VALUES (:B, :B, 'DINING_BILL', 'BILL_STATUS', :T, 2, :Now,"
             " :Now)",
             TqmParameters().Add("B", billID).Add("T", tableID).Add("Now", kNow));
        exec("UPDATE DiningTable SET DiningStatus = 'DINING', DiningBillID = :B WHERE TableID = :T",
             TqmParameters().Add("B", billID).Add("T", tableID));
        // The line carries a table ID of its own, which a move has to change along with the
        // bill's. Its ID derives from the bill, "B1-L1" for B1, so each bill ID can be opened only
        // once.
        exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, DiningTableID,"
             " Quantity, Price, Amount, BackPrintQty) VALUES (:L, :B, 'D1', 'D1U', :T, 1, 28, 28,"
             " 1)",
             TqmParameters().Add("L", billID + "-L1").Add("B", billID).Add("T", tableID));
    }

    // What another station does, on a connection of its own.
    template <typename F>
    static void elsewhere(F work)
    {
        // Capturing by reference is sound because the join below keeps this frame alive until the
        // thread ends. The session is freed inside the thread, as the call acts on the current
        // thread's session only.
        std::thread station([&] {
            work();
            TqmSession::FreeCurrentThreadSession();
        });
        // Joining makes the call synchronous: the other station's work is over before the test
        // takes its next step.
        station.join();
    }

    void kitchenSettings() { kitchenTicketsToPdf(); }
    void startPrintProgram()
    {
        m_program = runPrintProgram(m_spool.path());
        // A failed ASSERT in a helper leaves only the helper. The calling test runs on, though it
        // is already marked as failed.
        ASSERT_TRUE(m_program);
    }
    // In tests that start no print program the pointer is null, and TearDown still comes through
    // here.
    void stopPrintProgram() { endPrintProgram(m_program.get()); }
    // The list is also empty while the Pdf folder does not exist yet, so it can be polled from the
    // start.
    QStringList pdfs() const { return QDir(m_spool.filePath("Pdf")).entryList({"*.pdf"}); }

    // This station's listener and another's that records every
    // "notifyChangeTable" it hears.
    void listen()
    {
        TJsonServerOptions options;
        options.HeartbeatMs = 100;
        // Two workers ready themselves at the start, not the program's whole pool.
        options.WarmUpWorkers = 2;
        m_server.SetOptions(options);
        // Port 0 lets the system pick a free port, so runs side by side do not collide. The real
        // number is known only after the start and is read on the next line.
        ASSERT_TRUE(m_server.Start("127.0.0.1", 0)) << m_server.LastError().toStdString();
        const quint16 port = m_server.ServerPort();
        // The port is captured by value because the listener keeps this function after listen()
        // has returned.
        m_own.SetStationSource([port] { return cashierStationOn(port, "PC-1"); });
        m_other.SetStationSource([port] { return cashierStationOn(port, "PC-2"); });
        QObject::connect(&m_other, &TNofityListen::OnNotifyListener, [this](const QString& t) {
            const QJsonObject notice = QJsonDocument::fromJson(t.toUtf8()).object();
            // Other kinds of notice are dropped, so the size of m_heard is the number of table
            // changes announced.
            if (notice.value("NotifyType") == "notifyChangeTable")
                m_heard << notice;
        });
        qmClient::SetNofityListen(&m_own);
        m_own.Start();
        m_other.Start();
        // Both have to be connected before a test moves a party; a notice sent earlier would miss
        // PC-2 and the count would be wrong.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return m_own.IsRuning() && m_other.IsRuning(); }, kPatienceMs));
    }
    void stopListening()
    {
        // The program lets go of the listener before it stops, and both clients stop before the
        // server they are connected to.
        qmClient::SetNofityListen(nullptr);
        m_own.Stop();
        m_other.Stop();
        m_server.Shutdown();
    }

    TPrivateRuntimeDir m_runtime;
    QTemporaryDir m_programDir;
    // Declared before m_program, so the process object is destroyed first and the folder it prints
    // into is removed after it.
    QTemporaryDir m_spool;
    std::unique_ptr<QProcess> m_program;
    std::unique_ptr<QObject> m_watches;
    // Members are destroyed in reverse order, so both listeners go before the server even when
    // stopListening() was not reached.
    TJsonServer m_server;
    // The listener of the station under test, the one given to qmClient; m_other only listens and
    // fills m_heard.
    TNofityListen m_own;
    TNofityListen m_other;
    QList<QJsonObject> m_heard;
    QStringList m_messages;
    QString m_posSite;
};

// ---------------------------------------------------------------------------
// Table choice

TEST_P(DiningTableMoveTest, TheTableChoiceSearchesAndItsKeysMoveThroughTheMap)
{
    open("A01", "B1");
    open("A02", "B2");
    open("A03", "B3");
    QString title;
    QStringList narrowed;
    int unmatched = -1;
    bool stayed = false;
    QStringList walked;
    // The steps have to be registered before SelectTable is called, because that call returns only
    // once the window has closed. They run while it waits, and what they see is copied into the
    // locals above and checked afterwards.
    WhenShown<TfmDiningTableSelect>(
        [&](TfmDiningTableSelect* d) {
            title = d->Title();
            if (GetParam() == TestEngine::SQLite)
                saveScreenshot(d, "TfmDiningTableSelect");
            QLineEdit* search = d->SearchEdit();
            // Typed in lower case although the code is A02, so the search has to ignore case.
            QTest::keyClicks(search, "a02");
            narrowed = ids(d->DiningGrid());
            // The search now reads "a02z", which matches no table and leaves the map empty for the
            // press on Save below.
            QTest::keyClicks(search, "z");
            unmatched = d->DiningGrid()->ItemCount();
            click(d->SaveButton());
            stayed = d->isVisible();
            // Emptying the search brings back all three tables with the first one selected, the
            // starting point of the walk.
            search->selectAll();
            QTest::keyClick(search, Qt::Key_Backspace);
            auto selected = [&] {
                walked << (d->DiningGrid()->SelectItem() ? d->DiningGrid()->SelectItem()->TableID
                                                         : QString());
            };
            selected();
            QTest::keyClick(search, Qt::Key_Right);
            selected();
            QTest::keyClick(search, Qt::Key_Right);
            selected();
            QTest::keyClick(search, Qt::Key_Left);
            selected();
            // With text, the caret moves first.
            QTest::keyClicks(search, "a");
            // Puts the caret in front of the "a". Without that, the Delete below would have
            // nothing to its right to remove, the search would keep its text and the next Right
            // would move the caret instead of the selection.
            QTest::keyClick(search, Qt::Key_Left);
            selected();
            QTest::keyClick(search, Qt::Key_Delete);
            QTest::keyClick(search, Qt::Key_Right);
            selected();
            // Return does not close the window; it hands the focus to the Save button, and the
            // space bar then presses it.
            QTest::keyClick(search, Qt::Key_Return);
            EXPECT_EQ(d->focusWidget(), d->SaveButton());
            QTest::keyClick(d->SaveButton(), Qt::Key_Space);
        },
        m_watches.get());
    // The walk ended on A02, so that is the table returned.
    EXPECT_EQ(TfmDiningTableSelect::SelectTable("DINING", "请选择变更的餐台"), QString("A02"));
    EXPECT_EQ(title, QString("请选择变更的餐台"));
    EXPECT_EQ(narrowed, QStringList{"A02"});
    EXPECT_EQ(unmatched, 0);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(m_messages, QStringList{"    请选择餐台！      "});
    EXPECT_EQ(walked, (QStringList{"A01", "A02", "A03", "A02", "A01", "A02"}));
}

TEST_P(DiningTableMoveTest, TheFloatingKeyboardTypesIntoTheSearchAndChooses)
{
    open("A01", "B1");
    open("A02", "B2");
    bool shown = false;
    bool closedAgain = false;
    WhenShown<TfmDiningTableSelect>(
        [&](TfmDiningTableSelect* d) {
            EXPECT_EQ(d->Title(), TfmDiningTableSelect::DefaultTitle());
            click(d->KeyboardButton());
            shown = d->Keyboard() && d->Keyboard()->isVisible();
            // The first press shows the keyboard and the second closes it. The third opens it
            // again, so that Cancel is pressed while it is still up.
            click(d->KeyboardButton());
            // The pointer may clear only after events have run, so it is polled instead of read
            // once.
            closedAgain = QTest::qWaitFor([&] { return !d->Keyboard(); }, kPatienceMs);
            click(d->KeyboardButton());
            EXPECT_TRUE(d->Keyboard());
            click(d->CancelButton());
        },
        m_watches.get());
    // Cancelling gives an empty string, which callers can tell from any table ID.
    EXPECT_EQ(TfmDiningTableSelect::SelectTable("DINING"), QString());
    EXPECT_TRUE(shown);
    EXPECT_TRUE(closedAgain);
    // The keyboard is looked for among all top-level windows, because the dialog that could be
    // asked for it has closed by now.
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<TfmKeyboard*>(w) && w->isVisible())
                    return false;
            return true;
        },
        kPatienceMs))
        << "the keyboard goes with the window";
}

// ---------------------------------------------------------------------------
// Change of table

TEST_P(DiningTableMoveTest, ChangingATablePrintsOneTicketAndTellsTheOtherStations)
{
    open("A01", "B1");
    open("A03", "B3");
    kitchenSettings();
    startPrintProgram();
    listen();
    TfmBillWatcher watcher;
    windows().SubscriptDataNotify("wmDiningBill", &watcher);
    QStringList offered;
    QString source;
    QString target;
    WhenShown<TfmDiningChangeTable>(
        [&](TfmDiningChangeTable* w) {
            offered = ids(w->DiningGrid());
            source = w->SourceText();
            // Index 1 is A02: A01 and A03 are occupied, and V01 comes first by its type.
            clickCell(w->DiningGrid(), 1);
            target = w->TargetText();
            if (GetParam() == TestEngine::SQLite)
                saveScreenshot(w, "TfmDiningChangeTable");
            click(w->SaveButton());
        },
        m_watches.get());
    EXPECT_EQ(TfmDiningChangeTable::LoadChangeTable("A01", "一号桌"), QString("A02"));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    EXPECT_EQ(offered, (QStringList{"V01", "A02", "A04", "A05"})) << "free ones, by type";
    EXPECT_EQ(source, QString("一号桌"));
    EXPECT_EQ(target, QString("大厅-二号桌"));

    // All four places have to agree after a move: the old table is free, the new one holds the
    // bill, and both the bill and its line name the new table.
    EXPECT_EQ(tableState("A01"), "WAITING/");
    EXPECT_EQ(tableState("A02"), "DINING/B1");
    EXPECT_EQ(text("SELECT TableID FROM DiningBill WHERE BillID = :ID", "B1"), "A02");
    EXPECT_EQ(text("SELECT DiningTableID FROM DiningBillLine WHERE BillID = :ID", "B1"), "A02");

    ASSERT_TRUE(QTest::qWaitFor([&] { return !pdfs().isEmpty(); }, 120000));
    // A second ticket still in the queue would be missed by the count below, so the queue has to
    // run empty first.
    ASSERT_TRUE(QTest::qWaitFor([] { return WaitPrintTaskCount() == 0; }, kPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_heard.isEmpty(); }, kPatienceMs));
    // Leaves a moment for a surplus ticket or notice to turn up before both are counted.
    QTest::qWait(300);
    // Has to be an ASSERT, since first() on an empty list is not allowed; the same holds for
    // m_heard[0] further down.
    ASSERT_EQ(pdfs().size(), 1);
    const QString ticket = pdfText(QDir(m_spool.filePath("Pdf")).filePath(pdfs().first()));
    EXPECT_TRUE(ticket.contains("换台通知单")) << ticket.toStdString();
    EXPECT_TRUE(ticket.contains("餐台[一号桌]换到[二号桌]")) << ticket.toStdString();
    ASSERT_EQ(m_heard.size(), 1);
    EXPECT_EQ(m_heard[0].value("NotifyText").toString(), QString("餐桌：一号桌 换台到：二号桌"));
    // TableID is the table the party left and TableID1 the one it went to.
    EXPECT_EQ(m_heard[0].value("Value").toObject().value("TableID").toString(), QString("A01"));
    EXPECT_EQ(m_heard[0].value("Value").toObject().value("TableID1").toString(), QString("A02"));
    EXPECT_EQ(watcher.heard, QStringList{"wmDiningBill="});
    stopListening();
}

// Once the party has moved, a ticket that did not go out only warns: the
// window closes with the move done, so it is never made twice.
TEST_P(DiningTableMoveTest, AChangeTicketThatDidNotGoOutOnlyWarns)
{
    open("A01", "B1");
    kitchenSettings(); // and no print program running
    WhenShown<TfmDiningChangeTable>(
        [&](TfmDiningChangeTable* w) {
            clickCell(w->DiningGrid(), 1);
            click(w->SaveButton());
        },
        m_watches.get());
    // The new table is returned despite the warning, so the caller treats the move as done.
    EXPECT_EQ(TfmDiningChangeTable::LoadChangeTable("A01", "一号桌"), QString("A02"));
    EXPECT_EQ(tableState("A02"), "DINING/B1");
    EXPECT_EQ(m_messages,
              QStringList{"餐台已换好，但换台通知单没有送到打印程序，请检查打印程序后告知厨房"});
}

// Two stations move two parties onto one free table at once: this one's
// look at the table still sees it free, the book then refuses the move
// under the lock once the other station has committed, and nothing is
// printed or announced.
TEST_P(DiningTableMoveTest, TwoStationsMovingOntoOneFreeTableMoveOnlyOneParty)
{
    open("A01", "B1");
    open("A02", "B2");
    kitchenSettings();
    startPrintProgram();
    listen();
    std::atomic<bool> locked{false};
    std::atomic<bool> release{false};
    std::thread other([&] {
        // The move stays uncommitted until this function returns. "locked" tells the test that the
        // move has been made, and the thread then holds the transaction until "release" is set and
        // another connection is waiting on the lock.
        TqmInTransaction(s(), [&] {
            EXPECT_TRUE(TDiningService::DiningChangeTable("A02", "A03"));
            locked = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            WaitForALockWaiter();
        });
        TqmSession::FreeCurrentThreadSession();
    });
    bool stayed = false;
    WhenShown<TfmDiningChangeTable>(
        [&](TfmDiningChangeTable* w) {
            // The other station's uncommitted move must not show here: A03 is still offered, and
            // A02, the table being left, is not.
            ASSERT_EQ(ids(w->DiningGrid()), (QStringList{"V01", "A03", "A04", "A05"}));
            clickCell(w->DiningGrid(), 1);
            ASSERT_TRUE(QTest::qWaitFor([&] { return locked.load(); }, kPatienceMs));
            // Has to come before the click. The click blocks this thread until the other station
            // commits, and that station commits only after "release", so the reverse order would
            // hang both.
            release = true;
            click(w->SaveButton());
            stayed = w->isVisible();
            click(w->CancelButton());
        },
        m_watches.get());
    EXPECT_EQ(TfmDiningChangeTable::LoadChangeTable("A01", "一号桌"), QString());
    // The other transaction has to be over before the state of the tables is read.
    other.join();
    EXPECT_TRUE(stayed);
    EXPECT_EQ(m_messages, QStringList{"餐台[A03-三号桌]不是空闲状态,不能转台"});
    EXPECT_EQ(tableState("A01"), "DINING/B1");
    EXPECT_EQ(tableState("A03"), "DINING/B2");
    EXPECT_EQ(text("SELECT TableID FROM DiningBill WHERE BillID = :ID", "B1"), "A01");
    EXPECT_EQ(text("SELECT DiningTableID FROM DiningBillLine WHERE BillID = :ID", "B1"), "A01");
    // There is no event to wait for when nothing should happen, so a ticket or notice sent by
    // mistake gets a second to show up.
    QTest::qWait(1000);
    EXPECT_TRUE(pdfs().isEmpty());
    EXPECT_TRUE(m_heard.isEmpty());
    stopListening();
}

// A table taken since the window opened is refused before the move, and a
// source whose bill went meanwhile (settled elsewhere) moves nothing.
TEST_P(DiningTableMoveTest, AChangeOfTableRefusesWhatChangedSinceTheWindowOpened)
{
    open("A01", "B1");
    open("A02", "B2");
    WhenShown<TfmDiningChangeTable>(
        [&](TfmDiningChangeTable* w) {
            clickCell(w->DiningGrid(), 1); // A03
            // Runs after A03 was chosen, so the window still shows it as free while the book
            // already has B2 on it.
            elsewhere([] { TDiningService::DiningChangeTable("A02", "A03"); });
            click(w->SaveButton());
            EXPECT_TRUE(w->isVisible());
            elsewhere([] {
                exec("UPDATE DiningBill SET StatusID = 'CHECKOUT_STATUS' WHERE BillID = 'B1'");
                exec("UPDATE DiningTable SET DiningStatus = 'WAITING', DiningBillID = ''"
                     " WHERE TableID = 'A01'");
            });
            // A04 is at index 2 both in the list as opened (V01, A03, A04, A05) and in one reread
            // after the first refusal (V01, A02, A04, A05).
            clickCell(w->DiningGrid(), 2); // A04
            click(w->SaveButton());
            EXPECT_TRUE(w->isVisible());
            click(w->CancelButton());
        },
        m_watches.get());
    EXPECT_EQ(TfmDiningChangeTable::LoadChangeTable("A01", "一号桌"), QString());
    // The order matters: the first press is refused for the target table, the second for the
    // missing bill of the source.
    EXPECT_EQ(m_messages, (QStringList{TfmDiningChangeTable::NotFreeMessage("A03"),
                                       TfmDiningChangeTable::NoBillMessage()}));
    EXPECT_EQ(tableState("A04"), "WAITING/");
    EXPECT_EQ(tableState("A03"), "DINING/B2");
}

// ---------------------------------------------------------------------------
// Merging and splitting

TEST_P(DiningTableMoveTest, MergingUnderAMasterAndSplittingAgain)
{
    open("A01", "BM");
    open("A02", "BA");
    open("A03", "BB");
    open("A04", "BC");
    TfmBillWatcher watcher;
    windows().SubscriptDataNotify("wmDiningBill", &watcher);
    WhenShown<TfmDiningMergeTable>(
        [&](TfmDiningMergeTable* w) {
            EXPECT_EQ(w->windowTitle(), QString("合并账单"));
            EXPECT_EQ(w->MasterText(), QString("A01 - 一号桌"));
            EXPECT_TRUE(w->SelectButton()->isVisible());
            EXPECT_TRUE(w->MergedGrid()->Items().isEmpty());
            // The master's own bill BM is not offered, as a bill cannot be merged under itself.
            EXPECT_EQ(ids(w->UnmergedGrid()), (QStringList{"BA", "BB", "BC"}));
            clickCell(w->UnmergedGrid(), 0);
            click(w->AddButton());
            // With BA gone, the selection moves on to the next cell, so repeated presses on Add
            // work through the list. BB is now at index 0, where the double click below hits it.
            EXPECT_EQ(w->UnmergedGrid()->SelectItem()->TableID, QString("BB"));
            QTest::mouseDClick(w->UnmergedGrid(), Qt::LeftButton, {},
                               cellPoint(w->UnmergedGrid(), 0));
            // Moved cells are added at the end, and the one moved last is selected.
            EXPECT_EQ(ids(w->MergedGrid()), (QStringList{"BA", "BB"}));
            EXPECT_EQ(w->MergedGrid()->SelectItem()->TableID, QString("BB"));
            EXPECT_EQ(ids(w->UnmergedGrid()), QStringList{"BC"});
            if (GetParam() == TestEngine::SQLite)
                saveScreenshot(w, "TfmDiningMergeTable");
            click(w->OkButton());
        },
        m_watches.get());
    // "M" opens the window for merging and "S", further down, for splitting. The second argument
    // is the master's table, the third the table to select, here none.
    TfmDiningMergeTable::LoadMergeTable("M", "A01", QString());
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    EXPECT_EQ(mergeState("BM"), "1/");
    EXPECT_EQ(mergeState("BA"), "0/BM");
    EXPECT_EQ(mergeState("BB"), "0/BM");
    EXPECT_EQ(mergeState("BC"), "0/");
    // Lets a broadcast still waiting in the event queue arrive before the watcher is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(watcher.heard, QStringList{"wmDiningBill="});

    // Split, opened on a merged table: the master shows with that table
    // selected; every cell moved out splits every bill.
    WhenShown<TfmDiningMergeTable>(
        [&](TfmDiningMergeTable* w) {
            EXPECT_EQ(w->windowTitle(), QString("拆分账单"));
            EXPECT_FALSE(w->SelectButton()->isVisible());
            EXPECT_EQ(w->UnmergedCaption(), QString("已拆分的餐台"));
            EXPECT_TRUE(w->UnmergedGrid()->Items().isEmpty());
            EXPECT_EQ(w->MergedGrid()->SelectItem()->TableID, QString("BB"));
            click(w->DeleteButton());
            EXPECT_EQ(w->MergedGrid()->SelectItem()->TableID, QString("BA"));
            QTest::mouseDClick(w->MergedGrid(), Qt::LeftButton, {}, cellPoint(w->MergedGrid(), 0));
            // With the merged side empty this press has to do nothing: no message and no change to
            // the other list.
            click(w->DeleteButton()); // nothing left to move
            // BB stands before BA because cells keep the order in which they were moved out, not
            // the order of their IDs.
            EXPECT_EQ(ids(w->UnmergedGrid()), (QStringList{"BB", "BA"}));
            click(w->OkButton());
        },
        m_watches.get());
    TfmDiningMergeTable::LoadMergeTable("S", "A01", "A03");
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    // The master is checked too: once its last bill is split off, BM loses its flag and goes from
    // "1/" to "0/".
    for (const char* bill : {"BM", "BA", "BB", "BC"})
        EXPECT_EQ(mergeState(bill), "0/") << bill;
}

// What another station did since the window opened refuses the merge whole.
TEST_P(DiningTableMoveTest, AMergeRefusesWhatChangedElsewhere)
{
    // Each case is one change made by the other station between choosing BA and pressing OK, with
    // the exact message that has to follow.
    struct Case {
        const char* what;
        const char* sql;
        QString message;
    };
    const Case cases[] = {
        {"master bill edited", "UPDATE DiningBill SET Persons = 5 WHERE BillID = 'BM'",
         TfmDiningMergeTable::ConflictMessage()},
        {"listed bill checked out",
         "UPDATE DiningBill SET StatusID = 'CHECKOUT_STATUS' WHERE BillID = 'BA'",
         "账单[BA]已结账或已合并到其他主餐台,不能合并"},
        {"listed bill merged elsewhere",
         "UPDATE DiningBill SET MasterBillID = 'BC' WHERE BillID = 'BA'",
         "账单[BA]已结账或已合并到其他主餐台,不能合并"},
    };
    open("A01", "BM");
    open("A02", "BA");
    open("A03", "BB");
    open("A04", "BC");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes what the previous case did to the merge and status columns, since all rounds
        // share one book.
        exec("UPDATE DiningBill SET MasterBillID = '', IsMasterBill = 0, StatusID = 'BILL_STATUS'");
        // A merge that already exists, BB under BM. It lets the checks below show that a refused
        // save leaves earlier merges as they were.
        exec("UPDATE DiningBill SET MasterBillID = 'BM' WHERE BillID = 'BB'");
        exec("UPDATE DiningBill SET IsMasterBill = 1 WHERE BillID = 'BM'");
        m_messages.clear();
        bool stayed = false;
        WhenShown<TfmDiningMergeTable>(
            [&](TfmDiningMergeTable* w) {
                // BB is already merged, so the open side lists BA and BC, and index 0 is BA.
                clickCell(w->UnmergedGrid(), 0); // BA
                click(w->AddButton());
                const QString sql = c.sql;
                elsewhere([&] { exec(sql); });
                click(w->OkButton());
                stayed = w->isVisible();
                click(w->CancelButton());
            },
            m_watches.get());
        TfmDiningMergeTable::LoadMergeTable("M", "A01", QString());
        EXPECT_TRUE(stayed);
        EXPECT_EQ(m_messages, QStringList{c.message});
        EXPECT_EQ(mergeState("BB"), "0/BM") << "the old merge stays";
        EXPECT_EQ(mergeState("BM"), "1/");
        // Only "not under BM" is asked, because the value depends on the case: "0/" after the
        // first two, "0/BC" after the third.
        EXPECT_NE(mergeState("BA"), "0/BM");
    }
}

TEST_P(DiningTableMoveTest, AMasterTableWithoutAnOpenBillIsRefused)
{
    bool opened = false;
    // The window should not appear. If it does, it is closed at once, so the test fails on the
    // flag below instead of waiting for someone to press a button.
    WhenShown<TfmDiningMergeTable>(
        [&](TfmDiningMergeTable* w) {
            opened = true;
            w->close();
        },
        m_watches.get());
    TfmDiningMergeTable::LoadMergeTable("M", "A05", QString());
    QCoreApplication::processEvents();
    EXPECT_FALSE(opened);
    EXPECT_EQ(m_messages, QStringList{TfmDiningMergeTable::NoOpenBillMessage("五号桌")});
}

// The master choice: masters first with their own merged tables, then the
// unmerged dining tables; splitting offers masters only.
TEST_P(DiningTableMoveTest, TheMasterChoiceListsMastersWithTheirOwnTables)
{
    open("A01", "B1");
    open("A02", "B2");
    open("A03", "B3");
    open("A04", "B4");
    open("A05", "B5");
    open("V01", "B6");
    exec("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID, DiningStatus)"
         " VALUES ('A06', 'A06', '六号桌', 'TT1', 'WAITING')");
    open("A06", "B7");
    // The merges are made straight through the service, as only the list built from them is tested
    // here.
    ASSERT_TRUE(TDiningService::SaveMergeTable("B1", {"B2", "B3"}));
    ASSERT_TRUE(TDiningService::SaveMergeTable("B4", {"B5"}));
    exec("UPDATE DiningBill SET IsMasterBill = 1 WHERE BillID = 'B6'"); // a master alone
    // Turns each row into one string of table, merged tables and type, such as
    // "A04-四号桌|A05-五号桌|大厅", so one comparison covers both content and order.
    auto rows = [](TfmDiningMergeTableSelect* d) {
        QStringList list;
        QStandardItemModel* m = d->Model();
        for (int r = 0; r < m->rowCount(); ++r)
            list << m->item(r, TfmDiningMergeTableSelect::colCodeName)->text() + "|" +
                        m->item(r, TfmDiningMergeTableSelect::colSubTables)->text() + "|" +
                        m->item(r, TfmDiningMergeTableSelect::colTypeName)->text();
        return list;
    };
    QStringList merging;
    QString title;
    WhenShown<TfmDiningMergeTableSelect>(
        [&](TfmDiningMergeTableSelect* d) {
            merging = rows(d);
            title = d->Title();
            if (GetParam() == TestEngine::SQLite)
                saveScreenshot(d, "TfmDiningMergeTableSelect");
            click(d->CancelButton());
        },
        m_watches.get());
    EXPECT_EQ(TfmDiningMergeTableSelect::LoadTableSelect("M"), QString());
    EXPECT_EQ(title, QString("选择合并账单的主餐台"));
    // A02, A03 and A05 have no row of their own, as they appear under their masters. V01 comes
    // before A06 because its bill carries the master flag, though neither has merged tables.
    EXPECT_EQ(merging,
              (QStringList{"A01-一号桌|A02-二号桌,A03-三号桌|大厅", "A04-四号桌|A05-五号桌|大厅",
                           "V01-牡丹厅|[无合并账单]|包间", "A06-六号桌|[无合并账单]|大厅"}));

    QStringList splitting;
    WhenShown<TfmDiningMergeTableSelect>(
        [&](TfmDiningMergeTableSelect* d) {
            splitting = rows(d);
            title = d->Title();
            QTableView* grid = d->Grid();
            // Row 1 is A04, the second master. The rectangle is in viewport coordinates, so the
            // click goes to the viewport and not to the view itself.
            const QRect row = grid->visualRect(d->Model()->index(1, 1));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, row.center());
            click(d->SaveButton());
        },
        m_watches.get());
    EXPECT_EQ(TfmDiningMergeTableSelect::LoadTableSelect("S"), QString("A04"));
    EXPECT_EQ(title, QString("选择拆分账单的主餐台"));
    // A06 is missing here: its bill is not a master, so there is nothing to split.
    EXPECT_EQ(splitting,
              (QStringList{"A01-一号桌|A02-二号桌,A03-三号桌|大厅", "A04-四号桌|A05-五号桌|大厅",
                           "V01-牡丹厅|[无合并账单]|包间"}));
}

// A cashier without "_DINING_BILL_OPEN" moves and merges nothing.
TEST_P(DiningTableMoveTest, WithoutThePermissionNeitherWindowOpens)
{
    open("A01", "B1");
    exec("INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin)"
         " VALUES ('U2', 'ls', '李四', 0)");
    // The new row has to be in the login cache before U2 becomes the current user, and the
    // permissions are reloaded last because they are those of the current user.
    TUserLoginService::LoadUserLoginsCache();
    TUserLoginService::SetCurrentUserLogin("U2");
    TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    bool opened = false;
    // One watch on TfmDiningModalChild stands for both windows tried below.
    WhenShown<TfmDiningModalChild>(
        [&](TfmDiningModalChild* w) {
            opened = true;
            w->close();
        },
        m_watches.get());
    EXPECT_EQ(TfmDiningChangeTable::LoadChangeTable("A01", "一号桌"), QString());
    TfmDiningMergeTable::LoadMergeTable("M", "A01", QString());
    QCoreApplication::processEvents();
    EXPECT_FALSE(opened);
    // One refusal for each of the two attempts.
    EXPECT_EQ(m_messages,
              (QStringList{TqmWindows::NoPermissionText(), TqmWindows::NoPermissionText()}));
    EXPECT_EQ(tableState("A01"), "DINING/B1");
}

// Without this no test above would run: TEST_P only defines a pattern, and the engines are
// supplied here.
QM_INSTANTIATE_BOOK_TESTS(DiningTableMoveTest);
