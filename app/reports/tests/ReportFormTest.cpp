// The report viewer on a book of 230 settled bills, on both engines: opened
// as the menus open it, its page navigator, export and page setup pressed.
#include "ReportForm.h"
#include "EventLoopWaits.h"
#include "ReportOutput.h"
#include "ReportScreenshots.h"
#include "SpreadsheetProgram.h"
#include "TestBook.h"
#include "TypeText.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmClock.h"
#include "qmCommonService.h"
#include "qmExportFile.h"
#include "qmLog.h"
#include "qmLookupComboBox.h"
#include "qmQuickFilterItem.h"
#include "qmReportEngine.h"
#include "qmReportInfo.h"
#include "qmReportRowCounter.h"
#include "qmSession.h"
#include "qmSheetPalette.h"
#include "qmSheetView.h"
#include "qmStockService.h"
#include "qmUserLogin.h"
#include "qmWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <climits>
#include <condition_variable>
#include <mutex>

namespace {

// Builds the path from the running program's settings folder, so the tests read the definition
// files the program itself uses. The name is taken as Latin-1, and a missing file is not noticed
// here.
QString shipped(const char* file)
{
    return QDir(TqmAppPaths::SettingDir())
        .filePath(QStringLiteral("Report/") + QLatin1String(file));
}

// Gives the buttons' texts in the order the form lists them, so one comparison checks how many
// buttons there are, their order and their wording.
QStringList captions(const QList<QPushButton*>& buttons)
{
    QStringList out;
    for (QPushButton* b : buttons)
        out << b->text();
    return out;
}

// Gives an empty array both for an empty file and for one that cannot be opened. Callers that need
// the file to exist have to check for content, as the spreadsheet test does.
QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Holds every page count (or, given the reader's hook, every read of rows
// away from the window) at its start until the test lets it go.
class TCountGate {
public:
    using THookSetter = void (*)(std::function<void()>);
    using TUnderWay = int (*)();
    // Installs the hook at once, so the gate has to exist before the window is opened; a count
    // started earlier would pass unheld. The two arguments belong together: the setter and the
    // running total must come from the same class, since the destructor waits on that total.
    explicit TCountGate(THookSetter setHook = &TqmReportRowCounter::SetBeforeCountHook,
                        TUnderWay underWay = &TqmReportRowCounter::CountsUnderWay)
        : m_setHook(setHook)
        , m_underWay(underWay)
    {
        // The hook captures this gate by address, which is why the destructor may not return while
        // a worker can still be inside hold().
        m_setHook([this] { hold(); });
    }
    // Frees the workers first, then removes the hook, then waits up to 30 seconds for the running
    // total to reach zero. Waiting before the release would last the full timeout, as the held
    // workers could not finish; leaving without the wait would destroy the mutex and condition
    // under a thread still using them.
    ~TCountGate()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Larger than any arrival number a test can reach, so workers held now and those
            // arriving late both go through.
            m_released = INT_MAX;
        }
        // Notified after the lock is given up, so a woken worker can take the mutex at once.
        m_changed.notify_all();
        m_setHook({});
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_underWay() == 0; }, 30000));
    }
    // Counts those that reached the hook, whether or not they were let go since. The total never
    // falls, so a test waiting for a second arrival compares with 2 even after the first was
    // released.
    int Arrived() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_arrived;
    }
    // Lets the next held count go on.
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Releases are remembered: one given before its worker arrives is not lost, and that
            // worker passes without waiting.
            ++m_released;
        }
        m_changed.notify_all();
    }

private:
    // Runs on the thread that called the hook and blocks it there. The order of arrival decides
    // who is freed.
    void hold()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // Numbers start at 0, so the first worker waits for m_released to be 1 and the second for
        // 2. After one Release(), 1 > 0 frees the first while 1 > 1 still holds the second.
        const int me = m_arrived++;
        // The condition is tested again at each wake-up, since notify_all wakes every waiter and a
        // condition variable may also wake without cause.
        m_changed.wait(lock, [&] { return m_released > me; });
    }

    // Kept so that the destructor clears the same hook the constructor set.
    THookSetter m_setHook;
    TUnderWay m_underWay;
    // Guards both counters, which the workers and the test's own thread touch. It is mutable so
    // that the const Arrived() can lock it.
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    int m_arrived = 0;
    int m_released = 0;
};

// Each test gets a book with two users, one table and 230 settled bills, with the clock fixed and
// both messages and the save dialog answered by the fixture. Tests about stock add their own
// permission, rooms and ledger through the helpers below.
class ReportFormTest : public TestBookFixture {
protected:
    // Builds the book first and installs the hooks last. The base set-up goes before everything,
    // because it decides whether the test is skipped and provides the session used here.
    void SetUp() override
    {
        TestBookFixture::SetUp();
        // Leaving here keeps the statements below from running without a book; TearDown makes the
        // same check before it undoes them.
        if (IsSkipped())
            return;
        TqmSession& s = *TqmSession::GetSession();
        // Neither user is an administrator, so what they may open rests on permission rows. U1
        // gets the dining reports just below; U2 gets none and serves as the user who is refused.
        s.Execute("INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin) VALUES"
                  " ('U1', 'cash', '收银员', 0), ('U2', 'waiter', '服务员', 0)");
        s.Execute("INSERT INTO UserLoginPermission (UserLoginID, PermissionID, ReadPermission,"
                  " EditPermission) VALUES ('U1', '_DINING_REPORT', 1, 1)");
        s.Execute("INSERT INTO DiningTable (TableID, Code, Name) VALUES ('A01', 'A01', '一号桌')");
        // One transaction around the 230 inserts spares a commit for each.
        s.BeginTrans();
        // Bill i is numbered with four digits and dated i seconds after noon, so bill 1 is
        // XS202603100001 at 12:00:01 and bill 230 is XS202603100230 at 12:03:50. No two share a
        // number or a time, which gives number order and time order the same sequence.
        for (int i = 1; i <= 230; ++i)
            s.Execute("INSERT INTO DiningBill (BillID, DocNo, DocDate, StatusID, TableID, Persons,"
                      " ExpendAmount, PayableAmount, PayAmount) VALUES (:ID, :No, :Date,"
                      " 'CHECKOUT_STATUS', 'A01', 2, 10, 10, 10)",
                      TqmParameters()
                          .Add("ID", QStringLiteral("B%1").arg(i))
                          .Add("No", QStringLiteral("XS20260310%1").arg(i, 4, 10, QLatin1Char('0')))
                          .Add("Date", QDateTime(QDate(2026, 3, 10), QTime(12, 0).addSecs(i))));
        s.CommitTrans();
        login("U1");
        // Makes March 2026 the current month, so the bills of the 10th and the ledger rows of the
        // 9th fall in it on whatever day the tests run.
        TqmClock::SetFixedNow(QDateTime(QDate(2026, 3, 15), QTime(9, 0)));
        // Collects the texts instead of showing message boxes, which would block the test until
        // someone pressed a button.
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { m_messages.append(text); });
        // The lambda reads m_saveAs when the export asks, not now, so a test can set a new name
        // before each press of the export button.
        TqmReportOutput::SetSaveFileAsk([this](QWidget*) { return m_saveAs; });
    }
    // Takes things down in the order of their dependence: the window, then the workers it may have
    // left running, then the hooks that point into this fixture, and the book last.
    void TearDown() override
    {
        if (!IsSkipped()) {
            // The pointer is already null when the window destroyed itself on closing or the test
            // deleted it.
            if (m_form)
                delete m_form.data();
            // A page count or read still running reads the book no more.
            EXPECT_TRUE(QTest::qWaitFor(
                [] {
                    return TqmReportRowCounter::CountsUnderWay() == 0 &&
                           TqmReportRowReader::ReadsUnderWay() == 0;
                },
                30000));
            // This hook and the message hook capture the fixture's address, so they are cleared
            // before the fixture goes.
            TqmReportOutput::SetSaveFileAsk({});
            TqmWindows::GetWindows().SetShowMessageHook({});
            TUserLoginService::SetCurrentUserLogin(QString());
        }
        // Stands outside the check above, so the fixed time is given up after a skipped test as
        // well.
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    // Sets the user and then reloads the permissions. The second step is needed even when the user
    // stays the same, to take in permission rows inserted since the last login.
    static void login(const QString& user)
    {
        TUserLoginService::SetCurrentUserLogin(user);
        TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    }

    // Opens a shipped report and waits until its window is exposed, since the tests go on to click
    // in it. Gives null when nothing was opened; the reason is then in m_messages. An empty view
    // name is allowed. A second call overwrites m_form without deleting the earlier window, so
    // loops delete it after each pass.
    TfmReportForm* open(const char* file, const char* view)
    {
        m_form = TfmReportForm::OpenReport(shipped(file), QString::fromLatin1(view));
        if (m_form) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_form.data()));
        }
        return m_form.data();
    }

    // Presses and releases in the middle of the widget through Qt's event handling, so a disabled
    // button does not react, as it would not for a user.
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

    // A look-up's list opened by a click on its arrow; nothing when it has
    // no arrow or its list does not show.
    static QTableView* openByArrow(TqmLookupComboBox* box)
    {
        // Takes the first tool button found among the box's children as the arrow.
        auto* arrow = box->findChild<QToolButton*>();
        if (!arrow)
            return nullptr;
        click(arrow);
        // The popup may show only after further events, so they are processed while waiting, for
        // at most Qt's default time.
        if (!QTest::qWaitFor([box] { return box->IsPopupVisible(); }))
            return nullptr;
        return box->PopupGrid();
    }

    // The clerk may read the stock reports; two stock rooms.
    static void stockClerkWithTwoRooms()
    {
        // The room 总仓 goes in first, and the look-up tests expect it in row 0 and this second
        // room, 厨房, in row 1.
        stockClerkWithOneRoom();
        TqmSession::GetSession()->Execute(
            "INSERT INTO Stock (StockID, Code, Name) VALUES ('S2', '02', '厨房')");
    }

    // The clerk may read the stock reports; the room 总仓.
    static void stockClerkWithOneRoom()
    {
        TqmSession& s = *TqmSession::GetSession();
        s.Execute("INSERT INTO UserLoginPermission (UserLoginID, PermissionID, ReadPermission,"
                  " EditPermission) VALUES ('U1', '_STOCK_REPORT', 1, 1)");
        // U1 is already logged in; logging in again loads the permission row just inserted,
        // without which the stock reports would be refused.
        login("U1");
        s.Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('S1', '01', '总仓')");
    }

    // A stock ledger of this month: rows of three products of 500, the
    // first inS1 of them in 总仓, the rest in 厨房.
    static void ledgerOfThisMonth(int rows, int inS1)
    {
        // Row i belongs to product 1 + i % 3 and to receipt 10000 + i / 3, so each receipt has
        // three lines, one per product. Row 4, for instance, is F10004, receipt CG10001, product
        // P2. Each row has a quantity of 1, which makes a report's total quantity equal to its
        // number of rows.
        TqmSession& s = *TqmSession::GetSession();
        s.Execute("INSERT INTO Product (ProductID, Code, Name, ProductType) VALUES"
                  " ('P1', 'R1', '面粉', 'RAW_PRODUCT'), ('P2', 'R2', '鸡蛋', 'RAW_PRODUCT'),"
                  " ('P3', 'R3', '食用油', 'RAW_PRODUCT')");
        // The numbers begin at 10000 so that they keep five digits and sort as text in the order
        // they sort as numbers; later tests cut the ledger with such text comparisons. The
        // recursion begins with row 0 before it tests the limit, so even a request for no rows
        // would insert one.
        s.Execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < :Last) "
                  "INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryTypeID, DocNo, DocDate,"
                  " StockID, ProductID, Price, Qty) "
                  "SELECT 'F' || CAST(10000 + i AS VARCHAR(10)), 'E', 'RECEIVE',"
                  " 'CG' || CAST(10000 + i / 3 AS VARCHAR(10)), :Day,"
                  " CASE WHEN i < :InS1 THEN 'S1' ELSE 'S2' END,"
                  " 'P' || CAST(1 + i % 3 AS VARCHAR(2)), 2, 1 FROM n",
                  TqmParameters()
                      .Add("Last", rows - 1)
                      .Add("InS1", inS1)
                      .Add("Day", QDateTime(QDate(2026, 3, 9), QTime(0, 0))));
    }

    // This month's ledger opened, its page count held at its start.
    TfmReportForm* openLedgerWhileCounting(const TCountGate& gate, int rows, int inS1)
    {
        // The gate passed in must be new and must hold counts: the wait below looks for its first
        // arrival. Null is handed on when the report did not open, so each caller checks for it.
        stockClerkWithTwoRooms();
        ledgerOfThisMonth(rows, inS1);
        TfmReportForm* form = open("StockFlowDetailRpt.xml", "");
        EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
        if (form) {
            // Once this is met, the count has started and stands still, and what the test does
            // next happens during the count without depending on timing.
            EXPECT_TRUE(QTest::qWaitFor([&] { return gate.Arrived() == 1; }, 30000));
        }
        return form;
    }

    // This month's ledger of 1,500 rows opened, its 40 pages counted; with
    // hold, its last page asked for and its read held at its start.
    TfmReportForm* openCountedLedger(const TCountGate* hold = nullptr, int pages = 40)
    {
        // The default of 40 comes from 1,500 rows, three subtotals and the total: 1,504 rows. The
        // page counts in these tests fit 38 rows to a page, so 39 pages take 1,482 and the last
        // page the other 22.
        const QString counted = QStringLiteral("第1页/共%1页").arg(pages);
        TfmReportForm* form = open("StockFlowDetailRpt.xml", "");
        EXPECT_NE(form, nullptr) << m_messages.join(u'|').toStdString();
        if (!form)
            return nullptr;
        // The label carries a page total only after the count has come back, so its text shows
        // that the count is over.
        EXPECT_TRUE(QTest::qWaitFor(
            [form, counted] { return form->ScreenSheet().Text(2, 2) == counted; }, 30000));
        // The gate has to be one on the row reader. A gate on the counts would already have
        // stopped the count waited for above.
        if (hold) {
            click(form->LastPageButton());
            // Expects the gate's first arrival, so a gate used before would not do here.
            EXPECT_TRUE(QTest::qWaitFor([hold] { return hold->Arrived() == 1; }, 30000));
        }
        return form;
    }

    // The stock clerk's ledger of this month, its last page asked for and
    // held.
    TfmReportForm* lastPageHeld(const TCountGate& reads)
    {
        stockClerkWithTwoRooms();
        ledgerOfThisMonth(1500, 1500);
        return openCountedLedger(&reads);
    }

    // Becomes null by itself when the window is destroyed, so tests can close a window and then
    // ask whether it still exists.
    QPointer<TfmReportForm> m_form;
    // Every text given to the message hook, in order. Most tests end by expecting it empty, so one
    // that provokes a message clears it before going on.
    QStringList m_messages;
    // The full path the save dialog is to answer with, with or without an extension.
    QString m_saveAs;
    // Receives the exports and is removed with its content when the fixture is destroyed.
    QTemporaryDir m_dir;
};

} // namespace

// Checks the navigator in both directions. At 38 rows to a page, six pages hold 228 of the 231
// rows and the seventh the remaining three. Page indexes count from 0, while the captions and the
// label count from 1.
TEST_P(ReportFormTest, TheNavigatorShowsSixButtonsAndSlidesWithThePage)
{
    TfmReportForm* form = open("DiningBillRpt.xml", "DiningBillDetail");
    ASSERT_NE(form, nullptr) << m_messages.join(u'|').toStdString();
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
    // 230 bills and the total row: 231 rows, 7 pages.
    EXPECT_EQ(form->PageCount(), 7);
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(captions(form->PageButtons()),
              (QStringList{"[1]", "[2]", "[3]", "[4]", "[5]", "..."}));
    EXPECT_EQ(form->PageCombo()->count(), 7);
    EXPECT_EQ(form->ScreenSheet().Text(2, 2), QStringLiteral("第1页/共7页"));
    // The views of a definition file are not the user's to edit or delete.
    EXPECT_FALSE(form->EditReportButton()->isEnabled());
    EXPECT_FALSE(form->DeleteButton()->isEnabled());

    // The last button is the "...": it goes to the page after the last one numbered, page 6, and
    // the row of buttons moves so that it starts at [4]. No "..." follows, as [7] is the last
    // page.
    click(form->PageButtons().last());
    EXPECT_EQ(form->PageIndex(), 5);
    EXPECT_EQ(captions(form->PageButtons()), (QStringList{"[4]", "[5]", "[6]", "[7]"}));
    // The buttons are now [4], [5], [6] and [7], so position 2 is page 6.
    EXPECT_TRUE(form->PageButtons().at(2)->isChecked());
    EXPECT_EQ(form->PageCombo()->currentIndex(), 5);
    EXPECT_EQ(form->ScreenSheet().Text(2, 2), QStringLiteral("第6页/共7页"));

    click(form->LastPageButton());
    EXPECT_EQ(form->PageIndex(), 6);
    click(form->FirstPageButton());
    EXPECT_EQ(form->PageIndex(), 0);
    // Back on the first page, the row of buttons starts at [1] again.
    EXPECT_EQ(captions(form->PageButtons()).first(), QStringLiteral("[1]"));
    click(form->NextPageButton());
    EXPECT_EQ(form->PageIndex(), 1);
    click(form->PrevPageButton());
    EXPECT_EQ(form->PageIndex(), 0);
}

// Saves a view of the user's own through the service, finds it in the form behind the file's three
// views, deletes it with the button and checks both the book and the form.
TEST_P(ReportFormTest, DeletingAUserViewErasesItAndShowsTheFirstView)
{
    // The user's copy of the bill list, saved as the view designer saves it.
    TqmReportInfo info;
    ASSERT_TRUE(info.LoadFromXML(shipped("DiningBillRpt.xml")));
    TqmReportViewInfo* mine = info.AddReportView();
    mine->Assign(*info.GetReportViewByID(QStringLiteral("DiningBillDetail")));
    // The copy has no ID of its own yet and is not a system view. The form offers to delete it,
    // while for the file's views the button stays off.
    mine->ViewID.clear();
    mine->IsSystem = false;
    mine->Name = QStringLiteral("我的账单");
    // Rows are added to the user's own set of views for this report, and the same query is used at
    // the end to see that nothing is left.
    auto ds = TReportViewService::GetMyReportView(info.ReportID);
    ds->Append();
    ds->SetValue("ViewName", mine->Name);
    ds->SetValue("ReportID", info.ReportID);
    ds->SetValue("ViewXML", mine->ToXml());
    ASSERT_TRUE(TReportViewService::SaveReportView(*ds));

    // Opens on a view other than the first, so that falling back to the first view after the
    // deletion can be told from returning to the view opened with.
    TfmReportForm* form = open("DiningBillRpt.xml", "DiningBillTotal");
    ASSERT_NE(form, nullptr);
    saveScreenshot(form, QStringLiteral("TfmReportForm"));
    ASSERT_EQ(form->ViewCombo()->count(), 4);
    EXPECT_EQ(form->ViewCombo()->currentText(), QStringLiteral("消费账单汇总(按餐台汇总)"));
    // Index 3 is the fourth entry, the user's view. As a copy of the bill list it has the same 7
    // pages.
    form->ViewCombo()->setCurrentIndex(3);
    EXPECT_EQ(form->Processor()->ReportInfo()->CurrentReportView->Name, QStringLiteral("我的账单"));
    EXPECT_EQ(form->PageCount(), 7);
    ASSERT_TRUE(form->DeleteButton()->isEnabled());
    click(form->DeleteButton());
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
    EXPECT_EQ(TReportViewService::GetMyReportView(info.ReportID)->RecordCount(), 0);
    EXPECT_EQ(form->ViewCombo()->count(), 3);
    // The first view of the file is shown, not 消费账单汇总(按餐台汇总), with which the window was opened,
    // and its Delete button is off again.
    EXPECT_EQ(form->Processor()->ReportInfo()->CurrentReportView->Name, QStringLiteral("消费账单"));
    EXPECT_FALSE(form->DeleteButton()->isEnabled());
}

// Uses a view that none of the fixture's bills belong to, so the report runs but has no rows.
TEST_P(ReportFormTest, AnEmptyReportHasNoPageButtons)
{
    TfmReportForm* form = open("DiningBillRpt.xml", "DiningBillSign");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->PageCount(), 0);
    EXPECT_TRUE(form->PageButtons().isEmpty());
    EXPECT_EQ(form->PageCombo()->count(), 0);
    click(form->FirstPageButton());
    // With no pages, a last page reckoned as the count minus one would be -1; the index has to
    // stay at 0, which is why the label still reads page 1 of 0.
    click(form->LastPageButton());
    EXPECT_EQ(form->PageIndex(), 0);
    EXPECT_EQ(form->ScreenSheet().Text(2, 2), QStringLiteral("第1页/共0页"));
}

TEST_P(ReportFormTest, AnEmptyStockReportDrawsItsTitleAndColumnHeads)
{
    // A new book's stock: nothing in any room, nothing below its minimum.
    stockClerkWithTwoRooms();
    const struct {
        const char* file;
        const char* view;
    } reports[] = {{"StockBalanceRpt.xml", "StockBanlanceDetail"},
                   {"StockSafeRpt.xml", "StockSafeRptStock"},
                   {"StockFlowDetailRpt.xml", "StockFlowDetail"}};
    // The three reports are opened one after the other in the same book, and the trace names the
    // file when a check fails.
    for (const auto& r : reports) {
        SCOPED_TRACE(r.file);
        TfmReportForm* form = open(r.file, r.view);
        ASSERT_NE(form, nullptr) << m_messages.join(u'|').toStdString();
        // A reference into the window's own sheet, valid only until the window is deleted at the
        // end of the pass.
        const TqmSheet& sheet = form->ScreenSheet();
        const TqmReportViewInfo* view = form->Processor()->ReportInfo()->CurrentReportView;
        EXPECT_EQ(sheet.Text(1, 2), view->Name);
        EXPECT_EQ(sheet.Text(2, 2), QStringLiteral("第1页/共0页"));
        // Every column's caption, in the heads' colours, as over rows.
        ASSERT_FALSE(view->ViewFields().empty());
        // The sheet's first used column is 2, so view field 0 is in column 2 and field c in 2 + c.
        // Row 1 holds the view's name, row 2 the page label, row 3 the heads and row 4 would hold
        // the first data row.
        for (int c = 0; c < static_cast<int>(view->ViewFields().size()); ++c) {
            SCOPED_TRACE(c);
            EXPECT_EQ(sheet.Text(3, 2 + c), view->ViewFields()[c]->Field->Name);
            const TqmCellStyle head = sheet.Style(3, 2 + c);
            EXPECT_EQ(head.FillColor, qmSheetPalette::Color(qmSheetPalette::ScreenHead));
            EXPECT_EQ(head.FontColor, qmSheetPalette::Color(qmSheetPalette::White));
            EXPECT_TRUE(head.Bold);
            // Below the heads, blank paper.
            EXPECT_TRUE(sheet.Text(4, 2 + c).isEmpty());
            EXPECT_EQ(sheet.Style(4, 2 + c).FillColor,
                      qmSheetPalette::Color(qmSheetPalette::White));
        }
        // Each pass deletes its window, because the next open() puts another one in m_form.
        delete m_form.data();
    }
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
}

TEST_P(ReportFormTest, TheStockLedgerShowsItsFirstRowsAndReadsTheRestAsAskedFor)
{
    // 1,500 ledger rows of this month, three products of 500: more than the
    // first chunk the window reads before it shows.
    stockClerkWithOneRoom();
    // Writes a ledger with the same pattern as the shared helper: rows 0 to 1499 give each product
    // 500 rows, and all of them are in the one room.
    TqmSession& s = *TqmSession::GetSession();
    s.Execute("INSERT INTO Product (ProductID, Code, Name, ProductType) VALUES"
              " ('P1', 'R1', '面粉', 'RAW_PRODUCT'), ('P2', 'R2', '鸡蛋', 'RAW_PRODUCT'),"
              " ('P3', 'R3', '食用油', 'RAW_PRODUCT')");
    s.Execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1499) "
              "INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryTypeID, DocNo, DocDate,"
              " StockID, ProductID, Price, Qty) "
              "SELECT 'F' || CAST(10000 + i AS VARCHAR(10)), 'E', 'RECEIVE',"
              " 'CG' || CAST(10000 + i / 3 AS VARCHAR(10)), :Day, 'S1',"
              " 'P' || CAST(1 + i % 3 AS VARCHAR(2)), 2, 1 FROM n",
              TqmParameters().Add("Day", QDateTime(QDate(2026, 3, 9), QTime(0, 0))));
    TfmReportForm* form = open("StockFlowDetailRpt.xml", "");
    ASSERT_NE(form, nullptr) << m_messages.join(u'|').toStdString();
    // Rows of three products, their subtotals and the total: 40 pages,
    // counted once the first page is on the screen.
    QM_TRY_COMPARE_WITH_TIMEOUT(form->ScreenSheet().Text(2, 2), QStringLiteral("第1页/共40页"),
                                30000);
    // The page total comes from a separate count, so it is known although most rows have not been
    // read yet.
    EXPECT_TRUE(form->Processor()->HasRowsToRead());
    EXPECT_EQ(form->PageCombo()->count(), 40);
    // The chunk was read on a small cache; the connection has its own back.
    if (GetParam() == TestEngine::SQLite) {
        // A negative cache size in SQLite is in KiB, so -65536 is 64 MiB. Another value would mean
        // that the connection was left with the setting used for the chunk.
        EXPECT_EQ(s.ExecQueryScale("PRAGMA main.cache_size").toInt(), -65536);
    }
    EXPECT_EQ(captions(form->PageButtons()),
              (QStringList{"[1]", "[2]", "[3]", "[4]", "[5]", "..."}));
    // Row 4 is the first data row under the heads, and column 2 holds the product's code; the
    // ledger starts with the first product.
    EXPECT_EQ(form->ScreenSheet().Text(4, 2), QStringLiteral("R1"));

    click(form->LastPageButton());
    // Index 39 is page 40. The read runs apart from the click, so the test waits for the page to
    // change.
    QM_TRY_COMPARE_WITH_TIMEOUT(form->PageIndex(), 39, 30000);
    EXPECT_EQ(form->ScreenSheet().Text(2, 2), QStringLiteral("第40页/共40页"));
    EXPECT_FALSE(form->Processor()->HasRowsToRead());
    const auto& rows = form->Processor()->ReportData()->Rows;
    // 1,500 ledger rows, one subtotal for each of the three products and one total. The last page
    // cannot be shown without them all, so nothing is left to read.
    ASSERT_EQ(rows.size(), 1500u + 3u + 1u);
    // A group index of -1 marks the total of the whole report, and that row comes last.
    EXPECT_EQ(rows.back()->SummaryGroupIndex, -1);
    EXPECT_EQ(rows.back()->GetValueDisplayByID("InQty"), QStringLiteral("总计:1,500.00"));
}

TEST_P(ReportFormTest, TheLedgerAnswersWhileItsPagesAreCountedAndShowsThemWhenCounted)
{
    // Created before the window, so that its hook is in place when the count starts; the window
    // opens on a held count.
    TCountGate gate;
    TfmReportForm* form = openLedgerWhileCounting(gate, 1500, 1500);
    ASSERT_NE(form, nullptr);
    // The count started once the first page was on the screen, and is held.
    EXPECT_TRUE(form->RowCounter()->IsCounting());
    // While the total is unknown, the label names only the current page.
    EXPECT_EQ(form->ScreenSheet().Text(2, 2), QStringLiteral("第1页"));
    // The window answers meanwhile: a page further on, and back.
    click(form->NextPageButton());
    // Three pages need 114 rows, which the first chunk of 200 covers, so both clicks can be
    // answered without a further read.
    click(form->NextPageButton());
    EXPECT_EQ(form->PageIndex(), 2);
    click(form->PrevPageButton());
    EXPECT_EQ(form->PageIndex(), 1);
    EXPECT_EQ(form->ScreenSheet().Text(2, 2), QStringLiteral("第2页"));

    gate.Release();
    // 1,500 rows, three subtotals and the total: 40 pages, on the page shown.
    QM_TRY_COMPARE_WITH_TIMEOUT(form->ScreenSheet().Text(2, 2), QStringLiteral("第2页/共40页"),
                                30000);
    EXPECT_FALSE(form->RowCounter()->IsCounting());
    EXPECT_EQ(form->PageCount(), 40);
    EXPECT_EQ(form->PageCombo()->count(), 40);
    EXPECT_EQ(form->PageCombo()->currentIndex(), 1);
    EXPECT_EQ(captions(form->PageButtons()),
              (QStringList{"[1]", "[2]", "[3]", "[4]", "[5]", "..."}));
    // Position 1 is [2], the page that was on the screen when the count came back.
    EXPECT_TRUE(form->PageButtons().at(1)->isChecked());
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
}

TEST_P(ReportFormTest, AFilterAppliedWhileThePagesAreCountedTakesOnlyItsOwnCount)
{
    // Holds two counts in this test: that of the report as first opened, then that of the filtered
    // one. They are released in the order they arrived.
    TCountGate gate;
    TfmReportForm* form = openLedgerWhileCounting(gate, 1500, 1200);
    ASSERT_NE(form, nullptr);

    // 厨房 picked while every room's rows are counted, and queried.
    TqmLookupComboBox* rooms =
        form->QuickFilter()->GetQuickFilterItemByID("StockName")->LookupEdit();
    QTableView* grid = openByArrow(rooms);
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->model()->rowCount(), 2);
    // Clicks the middle of the second row's cell in column 1, where the room's name stands.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(1, 1)).center());
    QM_TRY_VERIFY(!rooms->IsPopupVisible());
    click(form->QueryButton());
    // Two arrivals mean that the filtered report's count is held as well, beside the first one.
    QM_TRY_COMPARE_WITH_TIMEOUT(gate.Arrived(), 2, 30000);

    // The count of every room comes back first: it is not the report shown.
    gate.Release();
    QM_TRY_COMPARE_WITH_TIMEOUT(TqmReportRowCounter::CountsUnderWay(), 1, 30000);
    // Delivers a result that may still be queued for the window. Without it, the checks below
    // could pass merely because the outdated total had not arrived yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->ScreenSheet().Text(2, 2), QStringLiteral("第1页"));
    EXPECT_TRUE(form->RowCounter()->IsCounting());

    // 300 rows of 厨房, three subtotals and the total: 8 pages.
    gate.Release();
    QM_TRY_COMPARE_WITH_TIMEOUT(form->ScreenSheet().Text(2, 2), QStringLiteral("第1页/共8页"),
                                30000);
    EXPECT_EQ(form->PageCombo()->count(), 8);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
}

TEST_P(ReportFormTest, ClosingTheLedgerWhileItsPagesAreCountedWaitsForNothing)
{
    TCountGate gate;
    TfmReportForm* form = openLedgerWhileCounting(gate, 1500, 1500);
    ASSERT_NE(form, nullptr);
    click(form->CloseButton());
    // Closing may destroy the window or only hide it, and both are accepted here.
    QM_TRY_VERIFY(m_form.isNull() || !m_form->isVisible());
    // A window that was only hidden is destroyed by hand, so the check below always speaks of a
    // count whose window is gone.
    if (m_form)
        delete m_form.data();
    // The window went while its count is still held.
    EXPECT_EQ(TqmReportRowCounter::CountsUnderWay(), 1);
    gate.Release();
    QM_TRY_COMPARE_WITH_TIMEOUT(TqmReportRowCounter::CountsUnderWay(), 0, 30000);
    // Handles what the finished count may have queued for its window, so that a message caused by
    // it would be caught by the last check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
}

// Makes the count fail by renaming the table while the count is held, then compares the navigator
// with its state from before the failure.
TEST_P(ReportFormTest, ACountTheBookRefusesIsLoggedAndLeavesTheWindowAsItWas)
{
    TCountGate gate;
    TfmReportForm* form = openLedgerWhileCounting(gate, 1500, 1500);
    ASSERT_NE(form, nullptr);
    // Both are noted while the total is unknown, since a failed count has to leave just these in
    // place.
    const QStringList buttons = captions(form->PageButtons());
    const int pages = form->PageCombo()->count();
    // The ledger is gone from the book when the count reads it.
    TqmSession& s = *TqmSession::GetSession();
    s.Execute("ALTER TABLE BillLineFlow RENAME TO BillLineFlowAway");
    gate.Release();
    // The table gets its name back only after the count has ended; renaming sooner could let the
    // count find it and succeed.
    QM_TRY_VERIFY_WITH_TIMEOUT(!form->RowCounter()->IsCounting(), 30000);
    s.Execute("ALTER TABLE BillLineFlowAway RENAME TO BillLineFlow");

    // Nothing is shown to the clerk; the book's words are in the log.
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
    // Opens the file that the program's error log names as its own and looks for the words that
    // introduce a failed count.
    QFile log(TqmLog::CreateErrorLog()->FileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("报表页数统计失败：")));
    EXPECT_EQ(form->ScreenSheet().Text(2, 2), QStringLiteral("第1页"));
    EXPECT_EQ(captions(form->PageButtons()), buttons);
    EXPECT_EQ(form->PageCombo()->count(), pages);
    click(form->NextPageButton());
    EXPECT_EQ(form->PageIndex(), 1);
    // The last page reads every row: the pages are known from them.
    click(form->LastPageButton());
    // With every row read, the 1,504 rows give the 40 pages, although no count ever succeeded.
    QM_TRY_COMPARE_WITH_TIMEOUT(form->PageIndex(), 39, 30000);
    EXPECT_EQ(form->ScreenSheet().Text(2, 2), QStringLiteral("第40页/共40页"));
}

// The last page of a busy month, or a page far on picked from the page
// list, needs most of the month read: it is read away from the window.
TEST_P(ReportFormTest, APageFarOnIsReadAwayFromTheWindowWhichAnswersMeanwhile)
{
    const std::pair<const char*, std::function<void(TfmReportForm&)>> asks[] = {
        {"尾页", [](TfmReportForm& form) { click(form.LastPageButton()); }},
        {"第119页 in the page list",
         [](TfmReportForm& form) {
             // The click opens the page list. The keys then go to whatever widget has the focus,
             // End moving to the last entry and Return choosing it.
             QTest::mouseClick(form.PageCombo(), Qt::LeftButton);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
         }},
    };
    stockClerkWithTwoRooms();
    // Rows enough to be built in slices: 4,500 rows, three subtotals and the
    // total, 119 pages.
    ledgerOfThisMonth(4500, 4500);
    for (const auto& [name, ask] : asks) {
        SCOPED_TRACE(name);
        // Made anew in each pass, so its arrivals count from zero, and its destructor waits for
        // the pass's reads before the next pass begins.
        TCountGate reads(&TqmReportRowReader::SetBeforeReadHook,
                         &TqmReportRowReader::ReadsUnderWay);
        // No gate is handed over, as the helper would then press the last-page button itself; here
        // the page is asked for in the manner under test.
        TfmReportForm* form = openCountedLedger(nullptr, 119);
        ASSERT_NE(form, nullptr);
        ask(*form);
        QM_TRY_COMPARE_WITH_TIMEOUT(reads.Arrived(), 1, 30000);
        EXPECT_TRUE(form->RowReader()->IsReading());
        // The window answers while the month is read: the room list opens.
        TqmLookupComboBox* rooms =
            form->QuickFilter()->GetQuickFilterItemByID("StockName")->LookupEdit();
        QTableView* grid = openByArrow(rooms);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->model()->rowCount(), 2);
        // Closes the room list without a choice, so the filter stays as it was and the report is
        // not changed by looking.
        QTest::keyClick(rooms->LineEdit(), Qt::Key_Escape);
        QM_TRY_VERIFY(!rooms->IsPopupVisible());
        // The first page stays on the screen until the rows of the page asked for are there.
        EXPECT_EQ(form->PageIndex(), 0);

        reads.Release();
        QM_TRY_COMPARE_WITH_TIMEOUT(form->PageIndex(), 118, 30000);
        EXPECT_FALSE(form->RowReader()->IsReading());
        EXPECT_EQ(form->ScreenSheet().Text(2, 2), QStringLiteral("第119页/共119页"));
        EXPECT_EQ(form->PageCombo()->currentIndex(), 118);
        EXPECT_TRUE(form->PageButtons().last()->isChecked());
        // On the last page the row of buttons ends with that page's own number and no "...".
        EXPECT_EQ(form->PageButtons().last()->text(), QStringLiteral("[119]"));
        // Each ledger row has a quantity of 1, so a total of 4,500 shows that no row was lost or
        // read twice between the chunks.
        EXPECT_EQ(form->Processor()->ReportData()->Rows.back()->GetValueDisplayByID("InQty"),
                  QStringLiteral("总计:4,500.00"));
        delete m_form.data();
    }
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
}

// What the clerk does while the last page is read away wins: another page
// asked for is the one shown, and the export, which reads every row, shows
// the last page from them. The read coming back later changes neither.
TEST_P(ReportFormTest, WhatIsAskedForWhileTheLastPageIsReadIsWhatIsShown)
{
    // One thing to press while the last page's read is held, and the state the window must show
    // both straight after it and after the late read is back.
    struct Ask {
        const char* name;
        std::function<void(TfmReportForm&)> press;
        // Counted from 0, so page 2 is 1 and page 40 is 39.
        int page;
        const char* label;
        // True when rows remain unread afterwards. The next page needs only the first chunk, while
        // the export reads everything.
        bool rowsLeft;
    };
    const Ask asks[] = {
        {"下一页", [](TfmReportForm& form) { click(form.NextPageButton()); }, 1, "第2页/共40页",
         true},
        {"另存为 Excel", [](TfmReportForm& form) { click(form.ExportButton()); }, 39,
         "第40页/共40页", false},
    };
    stockClerkWithTwoRooms();
    ledgerOfThisMonth(1500, 1500);
    for (const Ask& ask : asks) {
        SCOPED_TRACE(ask.name);
        // The export leaves its message here, so each pass starts from an empty list.
        m_messages.clear();
        TCountGate reads(&TqmReportRowReader::SetBeforeReadHook,
                         &TqmReportRowReader::ReadsUnderWay);
        TfmReportForm* form = openCountedLedger(&reads);
        ASSERT_NE(form, nullptr);
        m_saveAs = m_dir.filePath(QStringLiteral("流水.xls"));
        ask.press(*form);
        // Checked straight after the press, without waiting: both actions take effect within the
        // click while the read of the last page is still held.
        EXPECT_EQ(form->PageIndex(), ask.page);
        EXPECT_EQ(form->ScreenSheet().Text(2, 2), QString::fromUtf8(ask.label));
        EXPECT_EQ(form->PageCombo()->currentIndex(), ask.page);
        // The window has given up its read, although the worker itself is still at the gate.
        EXPECT_FALSE(form->RowReader()->IsReading());
        // No waiting cursor may stay behind for a read the window no longer waits for.
        EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
        reads.Release();
        QM_TRY_COMPARE_WITH_TIMEOUT(TqmReportRowReader::ReadsUnderWay(), 0, 30000);
        // Delivers anything the late read queued; the same page and label are then checked again.
        QCoreApplication::processEvents();
        EXPECT_EQ(form->PageIndex(), ask.page);
        EXPECT_EQ(form->ScreenSheet().Text(2, 2), QString::fromUtf8(ask.label));
        EXPECT_EQ(form->Processor()->HasRowsToRead(), ask.rowsLeft);
        // Only the export speaks, naming the .xlsx file it wrote although the name given ended in
        // .xls.
        const QStringList told =
            ask.rowsLeft ? QStringList()
                         : QStringList{QStringLiteral("你已成功将数据导出到Excel文件:") +
                                       m_dir.filePath(QStringLiteral("流水.xlsx"))};
        EXPECT_EQ(m_messages, told);
        delete m_form.data();
        QFile::remove(m_dir.filePath(QStringLiteral("流水.xlsx")));
    }
}

// Breaks the book while the read of the last page is held, checks what the clerk and the log are
// told, and then repeats the same request on the mended book.
TEST_P(ReportFormTest, ALastPageTheBookCannotReadIsToldAndTheWindowGoesOn)
{
    TCountGate reads(&TqmReportRowReader::SetBeforeReadHook, &TqmReportRowReader::ReadsUnderWay);
    TfmReportForm* form = lastPageHeld(reads);
    ASSERT_NE(form, nullptr);
    TqmSession& s = *TqmSession::GetSession();
    s.Execute("ALTER TABLE BillLineFlow RENAME TO BillLineFlowAway");
    reads.Release();
    // Waiting for the message also makes sure the read has failed before the table gets its name
    // back.
    QM_TRY_COMPARE_WITH_TIMEOUT(
        m_messages,
        QStringList{QStringLiteral("报表读取失败，请与管理员联系!（详细信息已写入错误日志）")},
        30000);
    s.Execute("ALTER TABLE BillLineFlowAway RENAME TO BillLineFlow");
    EXPECT_EQ(form->PageIndex(), 0);
    // The page shown and the counted total both survive the failed read.
    EXPECT_EQ(form->ScreenSheet().Text(2, 2), QStringLiteral("第1页/共40页"));
    QFile log(TqmLog::CreateErrorLog()->FileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("报表读取失败：")));
    // Once the book answers, the last page is read.
    m_messages.clear();
    click(form->LastPageButton());
    // The second arrival at the same gate. It needs a second Release(), because the first one was
    // used up by the failed read.
    QM_TRY_COMPARE_WITH_TIMEOUT(reads.Arrived(), 2, 30000);
    reads.Release();
    QM_TRY_COMPARE_WITH_TIMEOUT(form->PageIndex(), 39, 30000);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
}

// Until the cost run has run, the stock's costs read as they stood before
// the movements waiting for it: the reports of stock costs say so, as the
// stock documents do, and stop saying it once it ran.
TEST_P(ReportFormTest, TheStockCostReportsTellWhileCostsWaitForTheCostRun)
{
    // Three ledger rows are enough: one of each product, all in 总仓. The note depends on the
    // waiting task inserted below, not on how much stock there is.
    stockClerkWithTwoRooms();
    ledgerOfThisMonth(3, 3);
    TqmSession& s = *TqmSession::GetSession();
    s.Execute("INSERT INTO CostCalcTask (TaskID, ProductID, StartCalcDate) VALUES ('T1', 'P1', :D)",
              TqmParameters().Add("D", QDateTime(QDate(2026, 3, 9), QTime(0, 0))));
    // The flag tells whether the report is one of stock costs. The stock-taking report is the
    // counterpart that must stay silent while the same task waits.
    const std::pair<const char*, bool> reports[] = {{"StockBalanceRpt.xml", true},
                                                    {"StockFlowDetailRpt.xml", true},
                                                    {"StockTakeRpt.xml", false}};
    for (const auto& [file, costs] : reports) {
        SCOPED_TRACE(file);
        TfmReportForm* form = open(file, "");
        ASSERT_NE(form, nullptr) << m_messages.join(u'|').toStdString();
        // Asks whether the note would show if the form did, so the answer does not depend on
        // whether the form itself is visible at that moment.
        EXPECT_EQ(form->CostNote()->isVisibleTo(form), costs);
        // The wording is the same in all three reports, also where the note is hidden.
        EXPECT_EQ(form->CostNote()->text(), TStockService::CostAwaitedText());
        delete m_form.data();
    }
    TfmReportForm* form = open("StockBalanceRpt.xml", "");
    ASSERT_NE(form, nullptr);
    // The cost run worked its task off; the next query tells no more.
    s.Execute("DELETE FROM CostCalcTask");
    click(form->QueryButton());
    EXPECT_FALSE(form->CostNote()->isVisibleTo(form));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
}

TEST_P(ReportFormTest, TheStockRoomFilterReadsItsRoomsWhenOpenedAndFilters)
{
    stockClerkWithTwoRooms();
    TqmSession& s = *TqmSession::GetSession();
    s.Execute("INSERT INTO Product (ProductID, Code, Name, ProductType) VALUES"
              " ('P1', 'R1', '面粉', 'RAW_PRODUCT')");
    // One receipt in each room, with different numbers, so the first row's number tells which room
    // the report was filtered by.
    s.Execute("INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryTypeID, DocNo, DocDate,"
              " StockID, ProductID, Price, Qty) VALUES"
              " ('F1', 'E1', 'RECEIVE', 'CG001', :Day, 'S1', 'P1', 2, 5),"
              " ('F2', 'E2', 'RECEIVE', 'CG002', :Day, 'S2', 'P1', 2, 7)",
              TqmParameters().Add("Day", QDateTime(QDate(2026, 3, 9), QTime(0, 0))));
    TfmReportForm* form = open("StockFlowDetailRpt.xml", "");
    ASSERT_NE(form, nullptr) << m_messages.join(u'|').toStdString();
    TqmQuickFilterItem* item = form->QuickFilter()->GetQuickFilterItemByID("StockName");
    ASSERT_NE(item, nullptr);
    TqmLookupComboBox* rooms = item->LookupEdit();
    ASSERT_NE(rooms, nullptr);
    // The report shows before its stock rooms are read.
    EXPECT_EQ(rooms->FilteredRowCount(), 0);
    EXPECT_EQ(form->ScreenSheet().Text(4, 2), QStringLiteral("R1"));

    // Opened with the mouse, the list offers every room.
    QTableView* grid = openByArrow(rooms);
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(grid->model()->index(0, 1).data().toString(), QStringLiteral("总仓"));
    EXPECT_EQ(grid->model()->index(1, 1).data().toString(), QStringLiteral("厨房"));
    // A room picked by a click filters the report on the next query.
    const QRect second = grid->visualRect(grid->model()->index(1, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, second.center());
    QM_TRY_VERIFY(!rooms->IsPopupVisible());
    // The value the report filters by is the room's ID, S2, while the field shows its code, 02;
    // the list was clicked on the name.
    EXPECT_EQ(rooms->EditValue().toString(), QStringLiteral("S2"));
    EXPECT_EQ(rooms->LineEdit()->text(), QStringLiteral("02"));
    click(form->QueryButton());
    // CG001 belongs to the other room and would come first if the filter had not been applied.
    EXPECT_EQ(form->Processor()->ReportData()->Rows.front()->GetValueDisplayByID("DocNo"),
              QStringLiteral("CG002"));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
}

// The report's date filter reads a day typed in any of the usual forms as
// that day: the bills of that day, none of another.
TEST_P(ReportFormTest, DaysTypedIntoTheDateFilterAskForTheBillsOfThoseDays)
{
    TqmSession& s = *TqmSession::GetSession();
    // Days on both sides of the fixture's 230 bills of the 10th, and one in January, outside the
    // current month.
    const QList<std::pair<const char*, QDate>> bills = {
        {"X0105", QDate(2026, 1, 5)},  {"X0301", QDate(2026, 3, 1)},  {"X0309", QDate(2026, 3, 9)},
        {"X0311", QDate(2026, 3, 11)}, {"X0312", QDate(2026, 3, 12)},
    };
    // The bills are dated 20:00, so a range that ended at the midnight beginning the typed day
    // would miss them. The number serves as the bill's ID too, one parameter filling both places.
    for (const auto& [no, day] : bills)
        s.Execute("INSERT INTO DiningBill (BillID, DocNo, DocDate, StatusID, TableID, Persons,"
                  " ExpendAmount, PayableAmount, PayAmount) VALUES (:No, :No, :Date,"
                  " 'CHECKOUT_STATUS', 'A01', 2, 10, 10, 10)",
                  TqmParameters()
                      .Add("No", QString::fromLatin1(no))
                      .Add("Date", QDateTime(day, QTime(20, 0))));
    TfmReportForm* form = open("DiningBillRpt.xml", "");
    ASSERT_NE(form, nullptr) << m_messages.join(u'|').toStdString();
    TqmQuickFilterItem* date = form->QuickFilter()->GetQuickFilterItemByID("DocDate");
    ASSERT_NE(date, nullptr);
    // The forms tried are dashes, slashes, digits alone, and month and day without leading zeros.
    const std::pair<const char*, const char*> cases[] = {
        {"2026-03-09", "X0309"}, {"2026/03/11", "X0311"}, {"20260312", "X0312"},
        {"2026-3-1", "X0301"},   {"2026-1-5", "X0105"},
    };
    for (const auto& [typed, docNo] : cases) {
        SCOPED_TRACE(typed);
        // The same day goes into both ends of the range, start first, so the query asks for that
        // single day.
        TypeDay(date->DateRange()->DateEditStartControl(), QString::fromLatin1(typed));
        TypeDay(date->DateRange()->DateEditEndControl(), QString::fromLatin1(typed));
        // No hint may be showing, as it would if the typed text had been refused as a date.
        EXPECT_EQ(ShownHintText(), "");
        click(form->QueryButton());
        QStringList shown;
        // The bills' rows; the totals' row names no bill.
        for (const auto& row : form->Processor()->ReportData()->Rows)
            if (const QString no = row->GetValueDisplayByID("DocNo"); !no.isEmpty())
                shown << no;
        // Comparing the whole list checks both that the day's bill is there and that no other
        // day's is.
        EXPECT_EQ(shown, QStringList{QString::fromLatin1(docNo)});
    }
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
}

// Renames the room table so the first opening fails, then gives it back and opens the list again
// in the same window.
TEST_P(ReportFormTest, AStockRoomListThatCannotBeReadIsToldAndReadAgainWhenNextOpened)
{
    stockClerkWithTwoRooms();
    TfmReportForm* form = open("StockFlowDetailRpt.xml", "");
    ASSERT_NE(form, nullptr) << m_messages.join(u'|').toStdString();
    TqmLookupComboBox* rooms =
        form->QuickFilter()->GetQuickFilterItemByID("StockName")->LookupEdit();
    // The arrow is pressed directly, because openByArrow() gives up when no list shows, and the
    // checks after the failed read do not depend on whether one does.
    auto* arrow = rooms->findChild<QToolButton*>();
    ASSERT_NE(arrow, nullptr);
    TqmSession& s = *TqmSession::GetSession();
    s.Execute("ALTER TABLE Stock RENAME TO StockAway");
    click(arrow);
    // The message is there as soon as the click returns, so the rooms are read within the click.
    EXPECT_EQ(m_messages, QStringList{TqmWindows::DatabaseFailureText()});
    EXPECT_EQ(rooms->FilteredRowCount(), 0);
    QTest::keyClick(rooms->LineEdit(), Qt::Key_Escape);
    QM_TRY_VERIFY(!rooms->IsPopupVisible());
    // The window goes on; once the book answers, the next opening reads.
    s.Execute("ALTER TABLE StockAway RENAME TO Stock");
    m_messages.clear();
    click(arrow);
    QM_TRY_VERIFY(rooms->IsPopupVisible());
    // Both rooms are there, so the failed first read was not kept as an empty list.
    EXPECT_EQ(rooms->FilteredRowCount(), 2);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
}

TEST_P(ReportFormTest, TheStockRoomFilterKeepsWhatIsTypedBeforeItsListWasOpened)
{
    stockClerkWithTwoRooms();
    TfmReportForm* form = open("StockFlowDetailRpt.xml", "");
    ASSERT_NE(form, nullptr) << m_messages.join(u'|').toStdString();
    TqmLookupComboBox* rooms =
        form->QuickFilter()->GetQuickFilterItemByID("StockName")->LookupEdit();
    EXPECT_EQ(rooms->FilteredRowCount(), 0);
    // Typed into at once: the rooms are read and offered, and what was typed
    // stays (the list has no search column: nothing is picked by typing).
    QTest::mouseClick(rooms->LineEdit(), Qt::LeftButton);
    // Sends the two keys one after the other. The rooms are read along the way, and neither that
    // nor the opening of the list may replace the text.
    QTest::keyClicks(rooms->LineEdit(), "CF");
    EXPECT_EQ(rooms->LineEdit()->text(), QStringLiteral("CF"));
    // Typed text alone chooses no room: the value stays null until one is picked.
    EXPECT_TRUE(rooms->EditValue().isNull());
    // Both rooms remain on offer, so the typed letters have not narrowed the list either.
    EXPECT_EQ(rooms->FilteredRowCount(), 2);
    QM_TRY_VERIFY(rooms->IsPopupVisible());
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
}

// Exports the bill list, lets a spreadsheet program turn the workbook into text, and compares that
// with the rows behind the screen. The workbook is thus checked by a reader that is not part of
// the program.
TEST_P(ReportFormTest, TheExportOpensInASpreadsheetProgramWithTheScreensFigures)
{
    TfmReportForm* form = open("DiningBillRpt.xml", "DiningBillDetail");
    ASSERT_NE(form, nullptr);
    m_saveAs = m_dir.filePath(QStringLiteral("账单.xls"));
    click(form->ExportButton());
    // The name given ended in .xls; the export writes .xlsx, and the message has to name the file
    // really written.
    const QString file = m_dir.filePath(QStringLiteral("账单.xlsx"));
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("你已成功将数据导出到Excel文件:") + file});
    const TSpreadsheetConversion converted = ConvertWithSpreadsheetProgram(
        file, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true"),
        m_dir.path());
    const QByteArray csv = readAll(converted.file);
    // An empty result covers a missing file as well, and the converter's own output is printed to
    // tell why.
    ASSERT_FALSE(csv.isEmpty()) << "LibreOffice did not convert the export: "
                                << converted.log.toStdString();
    const QStringList lines = QString::fromUtf8(csv).split(u'\n', Qt::SkipEmptyParts);
    // The head row, 230 bills and the total, as the screen's pages show them.
    ASSERT_EQ(lines.size(), 2 + 230 + 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.at(2).startsWith(QStringLiteral("XS202603100001,")));
    // Compares the text as displayed, taken from the total row's value at index 7, so the number's
    // formatting has to agree as well as its amount.
    const QString screenTotal = form->Processor()->ReportData()->Rows.back()->GetValueDisplay(7);
    EXPECT_TRUE(lines.last().contains(screenTotal)) << lines.last().toStdString();
}

// Goes through three cases on one existing file: the question refused, the question accepted, and
// the exact name given, for which no question may come.
TEST_P(ReportFormTest, TheExportAsksBeforeReplacingAWorkbookTheDialogDidNotAskAbout)
{
    TfmReportForm* form = open("DiningBillRpt.xml", "DiningBillDetail");
    ASSERT_NE(form, nullptr);
    const QString file = m_dir.filePath(QStringLiteral("账单.xlsx"));
    // Puts back a file that is plainly no workbook. A failed assertion in here leaves only the
    // lambda, not the test.
    auto writeOld = [&] {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("last month's figures");
    };
    writeOld();
    QStringList questions;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    // The hook reads the answer through a reference, so changing the variable changes the reply to
    // the next question. Each question's text is kept to show that it was asked once and about the
    // right file.
    TqmWindows::GetWindows().SetShowQuestionHook(
        [&](QWidget*, const QString& text, QMessageBox::StandardButtons) {
            questions.append(text);
            return answer;
        });
    // Clears the hook on every way out, including a failed assertion. It is declared after the
    // variables the hook refers to, so it is destroyed before them.
    struct Unhook {
        ~Unhook() { TqmWindows::GetWindows().SetShowQuestionHook({}); }
    } unhook;

    // Typed without the extension, or with another one: the dialog asked
    // about that name, so the export asks about the workbook's; kept.
    for (const char* typed : {"账单", "账单.xls"}) {
        SCOPED_TRACE(typed);
        questions.clear();
        m_messages.clear();
        m_saveAs = m_dir.filePath(QString::fromUtf8(typed));
        click(form->ExportButton());
        EXPECT_EQ(questions, QStringList{TqmExportFile::OverwriteQuestion(file)});
        EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
        // After the refusal the old content is unchanged, and no message claims an export.
        EXPECT_EQ(readAll(file), QByteArray("last month's figures"));
    }

    // Replaced when the user says so.
    questions.clear();
    answer = QMessageBox::Ok;
    m_saveAs = m_dir.filePath(QStringLiteral("账单"));
    click(form->ExportButton());
    EXPECT_EQ(questions, QStringList{TqmExportFile::OverwriteQuestion(file)});
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("你已成功将数据导出到Excel文件:") + file});
    // An .xlsx workbook is a zip archive, and those begin with the letters PK; the old text does
    // not.
    EXPECT_TRUE(readAll(file).startsWith("PK")) << "a workbook in its place";

    // The workbook's own name was asked about by the dialog: not again.
    writeOld();
    questions.clear();
    // Cancel is the reply in case a question did come, so an unexpected one would show twice: in
    // the list and in the old file being kept.
    answer = QMessageBox::Cancel;
    m_saveAs = file;
    click(form->ExportButton());
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(readAll(file).startsWith("PK"));
}

// A name with a date in it keeps every part of it: the workbook's extension
// is added, and the question before a replace names that very file.
TEST_P(ReportFormTest, AnExportNameWithDotsKeepsThemAndGetsTheWorkbooksExtension)
{
    TfmReportForm* form = open("DiningBillRpt.xml", "DiningBillDetail");
    ASSERT_NE(form, nullptr);
    QStringList questions;
    TqmWindows::GetWindows().SetShowQuestionHook(
        [&](QWidget*, const QString& text, QMessageBox::StandardButtons) {
            questions.append(text);
            return QMessageBox::Ok;
        });
    // Declared after the list of questions that the hook writes to, so the hook is cleared before
    // the list is destroyed.
    struct Unhook {
        ~Unhook() { TqmWindows::GetWindows().SetShowQuestionHook({}); }
    } unhook;

    // What follows the last dot, "15", is part of the date and not an extension. Taking it for one
    // would give 营业日报2026.12.xlsx, whose absence is checked below.
    const QString dated = m_dir.filePath(QStringLiteral("营业日报2026.12.15"));
    const QString written = dated + QStringLiteral(".xlsx");
    m_saveAs = dated;
    click(form->ExportButton());
    // The workbook does not exist yet, so there is nothing to ask about.
    EXPECT_TRUE(questions.isEmpty()) << questions.join('|').toStdString();
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("你已成功将数据导出到Excel文件:") + written});
    EXPECT_TRUE(readAll(written).startsWith("PK"));
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("营业日报2026.12.xlsx"))));

    // Again: the file asked about is the one that would be replaced.
    m_messages.clear();
    // The same name again: the file now exists under the name with the added extension, which the
    // dialog did not ask about.
    click(form->ExportButton());
    EXPECT_EQ(questions, QStringList{TqmExportFile::OverwriteQuestion(written)});

    // A spreadsheet extension typed in any case is replaced, not doubled.
    m_messages.clear();
    // Gives 营业日报.xlsx and not 营业日报.XLS.xlsx.
    m_saveAs = m_dir.filePath(QStringLiteral("营业日报.XLS"));
    click(form->ExportButton());
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("你已成功将数据导出到Excel文件:") +
                                      m_dir.filePath(QStringLiteral("营业日报.xlsx"))});
}

TEST_P(ReportFormTest, PermissionsAndUnknownViewsOpenNothing)
{
    // The permission follows from the file's name alone; the folder and the case of the letters do
    // not matter. A name that is not known gives an empty text.
    EXPECT_EQ(TfmReportForm::PermissionOf("/x/purchaserpt.XML"), QStringLiteral("_STOCK_REPORT"));
    EXPECT_EQ(TfmReportForm::PermissionOf("/x/DiningMenu.xml"), QStringLiteral("_SETTING_PRODUCT"));
    EXPECT_EQ(TfmReportForm::PermissionOf("/x/Other.xml"), QString());
    // A report without a known permission is refused with the same words as one the user may not
    // read.
    EXPECT_EQ(open("Other.xml", ""), nullptr);
    EXPECT_EQ(m_messages, QStringList{TqmWindows::NoPermissionText()});
    m_messages.clear();
    // U2 has no permission rows, so the bill list that opens for U1 is refused.
    login("U2");
    EXPECT_EQ(open("DiningBillRpt.xml", "DiningBillDetail"), nullptr);
    EXPECT_EQ(m_messages, QStringList{TqmWindows::NoPermissionText()});
    m_messages.clear();
    login("U1");
    // Here the permission is there and only the view is missing, which has its own text naming the
    // view asked for.
    EXPECT_EQ(open("DiningBillRpt.xml", "NoSuchView"), nullptr);
    EXPECT_EQ(m_messages, QStringList{TfmReportForm::ViewNotFoundText("NoSuchView")});
}

// Closes one window untouched and one with a changed scale, comparing the settings file byte for
// byte. The file is shared with other tests, so its content and the settings in memory are noted
// first and put back.
TEST_P(ReportFormTest, ThePageSetupIsWrittenOnlyAfterAChange)
{
    TqmAppEnv* env = TqmAppEnv::getAppEnv();
    const QString ini = env->IniFileName();
    const QByteArray before = readAll(ini);
    const TqmPageSetupInfo stored = env->PageSetupInfo;

    TfmReportForm* form = open("DiningBillRpt.xml", "DiningBillDetail");
    ASSERT_NE(form, nullptr);
    click(form->CloseButton());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_form.isNull() || !m_form->isVisible(); }));
    // Closing without a change leaves the file just as it was, byte for byte.
    EXPECT_EQ(readAll(ini), before);

    form = open("DiningBillRpt.xml", "DiningBillDetail");
    ASSERT_NE(form, nullptr);
    TqmPageSetupInfo page = form->PageSetup();
    // Chooses a scale that differs from the stored one whatever that is: 90 when it is 80,
    // otherwise 80. Setting the same value again would be no change.
    page.ScaleFactor = stored.ScaleFactor == 80 ? 90 : 80;
    form->SetPageSetup(page);
    click(form->CloseButton());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_form.isNull() || !m_form->isVisible(); }));
    // Read into memory first, so the file can be restored before the checks; a failing check then
    // leaves nothing altered behind.
    const QByteArray after = readAll(ini);
    // The station's file goes back as it was for the other tests.
    {
        // The braces end the file's life here, which writes it out and closes it.
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(before);
    }
    // The settings held in memory took the change as well, and a later window would otherwise
    // start from it.
    env->PageSetupInfo = stored;
    const QString text = QString::fromUtf8(after);
    EXPECT_NE(after, before);
    // One changed value causes the whole group of page settings to be written, not that value
    // alone.
    for (const char* key : {"PageSizeX", "PageSizeY", "LeftMargin", "RightMargin", "Orientation",
                            "ScaleFactor", "ScaleMode"})
        EXPECT_TRUE(text.contains(QLatin1String(key) + QLatin1Char('='))) << key;
    EXPECT_TRUE(text.contains(QStringLiteral("ScaleFactor=%1").arg(page.ScaleFactor)));
}

// Takes the definitions from the folder itself, so a report added there is tested without being
// named here. Each must have a permission or be marked as open to everyone, or it fails.
TEST_P(ReportFormTest, EveryViewOfTheShippedDefinitionsRuns)
{
    const QDir dir(QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Report")));
    const QStringList files = dir.entryList({QStringLiteral("*.xml")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        auto processor = TqmReportEngine::LoadReport(dir.filePath(file));
        EXPECT_TRUE(!TfmReportForm::PermissionOf(file).isEmpty() ||
                    TfmReportForm::IsOpenToEveryone(file))
            << file.toStdString();
        // Read whole, and a chunk at a time where the definition allows it.
        for (const bool chunks : {false, true})
            for (const auto& view : processor->ReportInfo()->ReportViews()) {
                SCOPED_TRACE((file + QLatin1Char('/') + view->ViewID).toStdString());
                // Set before the report is prepared, since preparing it is what reads the rows.
                // One processor serves all of the file's views in both manners of reading, so each
                // run follows on from the one before.
                processor->SetReadInChunks(chunks);
                // A plain pointer to a view that the report's information goes on owning.
                processor->ReportInfo()->CurrentReportView = view.get();
                EXPECT_NO_THROW(processor->PrepareReport());
                EXPECT_NO_THROW(processor->CountRows());
                TqmSheet screen;
                // Fills a sheet without any window, which is enough to check that the view draws
                // and puts its name in the title cell.
                TqmReportSheetStuffer(&screen, processor.get()).StufferReport();
                EXPECT_EQ(screen.Text(1, 2), view->Name);
            }
    }
}

// Covers the tests further down too: googletest joins tests and their parameters when the program
// starts, not by their order in the file.
QM_INSTANTIATE_BOOK_TESTS(ReportFormTest);

// Another station saves or deletes a ledger row before the rows shown, or
// changes a quantity there, between the first page and the next ones: the
// window shows every row of the book once, in its order, each with the
// balance the rows before it give.
TEST_P(ReportFormTest, RowsReadOnAfterTheBookMovedFollowTheRowsShownOrAreAllReadAgain)
{
    // Every combination of two views, four changes and two ways of paging runs on a fresh ledger,
    // and the rows in the window are then compared with the book's own.
    stockClerkWithOneRoom();
    TqmSession& s = *TqmSession::GetSession();
    s.Execute("INSERT INTO Product (ProductID, Code, Name, ProductType) VALUES"
              " ('P1', 'R1', '面粉', 'RAW_PRODUCT')");
    const QDateTime day(QDate(2026, 3, 9), QTime(0, 0));
    // CG00000 sorts before the ledger's first receipt and CG99999 after its last. A change before
    // the rows shown moves their positions or balances; a quantity of 7 instead of 1, say, raises
    // each later balance by 6. The last change leaves the rows shown as they were.
    const std::pair<const char*, const char*> changes[] = {
        {"a receipt saved before the rows shown",
         "INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryTypeID, DocNo, DocDate,"
         " StockID, ProductID, Price, Qty) VALUES ('FX', 'EX', 'RECEIVE', 'CG00000', :Day,"
         " 'S1', 'P1', 2, 50)"},
        {"the first receipt deleted", "DELETE FROM BillLineFlow WHERE LineFlowID = 'F10000'"},
        {"the first receipt's quantity changed",
         "UPDATE BillLineFlow SET Qty = 7 WHERE LineFlowID = 'F10000'"},
        {"a receipt saved after the rows shown",
         "INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryTypeID, DocNo, DocDate,"
         " StockID, ProductID, Price, Qty) VALUES ('FX', 'EX', 'RECEIVE', 'CG99999', :Day,"
         " 'S1', 'P1', 2, 50)"},
    };
    const std::pair<const char*, std::function<void(TfmReportForm&)>> asks[] = {
        {"尾页", [](TfmReportForm& form) { click(form.LastPageButton()); }},
        {"下一页 six times",
         [](TfmReportForm& form) {
             // Six clicks lead to page 7, whose rows run to 266, so the paging crosses the end of
             // the first 200.
             for (int i = 0; i < 6; ++i)
                 click(form.NextPageButton());
         }},
    };
    // The shipped view, and one without 结存数量 whose rows of one document's
    // two lines read alike.
    QTemporaryDir dir;
    // Keeps the shipped file's name, because the permission needed to open a report is found by
    // its name.
    const QString plain = dir.filePath(QStringLiteral("StockFlowDetailRpt.xml"));
    {
        QFile in(shipped("StockFlowDetailRpt.xml"));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(in.readAll());
        // Makes sure the text to be removed is really there; otherwise the second view would
        // silently equal the first.
        ASSERT_TRUE(text.contains(QStringLiteral("<ViewField FieldID=\"BalStockQty\"/>")));
        text.remove(QStringLiteral("<ViewField FieldID=\"BalStockQty\"/>"));
        QFile out(plain);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
    }
    for (const bool balances : {true, false})
        for (const auto& [change, sql] : changes)
            for (const auto& [askName, ask] : asks) {
                SCOPED_TRACE(std::string(change) + ", then " + askName +
                             (balances ? "" : ", no balances"));
                // Each combination starts from 500 new rows, so no earlier change carries over.
                s.Execute("DELETE FROM BillLineFlow");
                s.Execute(
                    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499) "
                    "INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryTypeID, DocNo, DocDate,"
                    " StockID, ProductID, Price, Qty) "
                    "SELECT 'F' || CAST(10000 + i AS VARCHAR(10)), 'E', 'RECEIVE',"
                    " 'CG' || CAST(10000 + i AS VARCHAR(10)), :Day, 'S1', 'P1', 2, 1 FROM n",
                    TqmParameters().Add("Day", day));
                // The first chunk's last row and the one after it: two lines of
                // one receipt.
                s.Execute("UPDATE BillLineFlow SET DocNo = 'CG10199' WHERE LineFlowID = 'F10200'");
                // Called directly, because open() takes only the shipped files and one of the two
                // views lies in the temporary folder.
                m_form = TfmReportForm::OpenReport(
                    balances ? shipped("StockFlowDetailRpt.xml") : plain, QString());
                TfmReportForm* form = m_form.data();
                ASSERT_NE(form, nullptr) << m_messages.join(u'|').toStdString();
                // The label has a total once the count is over, so the change below cannot fall
                // into the middle of it.
                QM_TRY_VERIFY_WITH_TIMEOUT(
                    form->ScreenSheet().Text(2, 2).contains(QStringLiteral("共")), 30000);
                // Without unread rows there would be no later read for the change to affect.
                ASSERT_TRUE(form->Processor()->HasRowsToRead());
                // The day is handed over with every change, though the delete and the update do
                // not use it.
                s.Execute(QString::fromUtf8(sql), TqmParameters().Add("Day", day));
                ask(*form);
                // Every read asked for is back (a read again from the first row among
                // them) and built.
                QM_TRY_VERIFY_WITH_TIMEOUT(!form->RowReader()->IsReading() &&
                                               !form->Processor()->ReadsAgain() &&
                                               form->Processor()->ReportData()->Rows.size() > 200,
                                           30000);
                // The book's rows in the ledger's order (one day, one kind), and
                // what the room holds after each.
                std::vector<std::pair<QString, double>> book;
                // Adds up the quantities in ledger order. With the extra receipt in front, the
                // balances run 50, 51, 52 and so on.
                double held = 0;
                s.ForEachRow("SELECT DocNo, Qty FROM BillLineFlow ORDER BY DocNo, LineFlowID",
                             TqmParameters(), [&](const QVariantList& v) {
                                 held += VarToDouble(v[1]);
                                 // For the view without balances 0 is noted, matching what the
                                 // missing column gives when read as a number.
                                 book.emplace_back(VarToString(v[0]), balances ? held : 0);
                             });
                std::vector<std::pair<QString, double>> shown;
                for (const auto& row : form->Processor()->ReportData()->Rows)
                    if (row->RowType == TqmRptDataRowType::rptrtData)
                        shown.emplace_back(row->GetValueByID("DocNo").toString(),
                                           row->GetValueByID("BalStockQty").toDouble());
                // The window may have read only part of the ledger, but never more rows than the
                // book holds.
                ASSERT_GE(book.size(), shown.size());
                if (!form->Processor()->HasRowsToRead()) {
                    EXPECT_EQ(shown.size(), book.size());
                }
                // Cuts the book to the rows read so far, so the comparison covers their order,
                // gaps and repeats. The amounts are sums of whole numbers, so comparing them
                // exactly is sound.
                book.resize(shown.size());
                EXPECT_EQ(shown, book);
                EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
                delete m_form.data();
            }
}

// The book lost or gained rows after the window counted its pages: 下一页
// shows the report's real last page with its page list and buttons, and
// reaches the rows saved since.
TEST_P(ReportFormTest, PagingFollowsALedgerThatShrankOrGrewSinceItsPagesWereCounted)
{
    // First shrinks the ledger in two ways behind a window that has counted 40 pages, then lets it
    // grow behind another.
    stockClerkWithTwoRooms();
    TqmSession& s = *TqmSession::GetSession();
    // True when no read is running and none from the first row is pending. The label alone could
    // already match in between.
    const auto settled = [](TfmReportForm* form) {
        return !form->RowReader()->IsReading() && !form->Processor()->ReadsAgain();
    };
    const struct {
        const char* what;
        // The condition for the rows that stay; the statement below deletes all others.
        const char* kept;
        // The report's pages then: the rows kept, the goods' subtotal and
        // the total.
        int pages;
    } shrank[] = {
        {"shrank to 100 rows of one goods", "ProductID = 'P1' AND LineFlowID < 'F10300'", 3},
        {"lost every row after 210 of one goods, the rows shown kept",
         "ProductID = 'P1' AND LineFlowID < 'F10630'", 6},
    };
    for (const auto& c : shrank) {
        SCOPED_TRACE(c.what);
        s.Execute("DELETE FROM BillLineFlow");
        // The products go too, because the helper inserts the same three again.
        s.Execute("DELETE FROM Product");
        ledgerOfThisMonth(1500, 1500);
        TfmReportForm* form = openCountedLedger();
        ASSERT_NE(form, nullptr);
        // Four clicks lead to page 5, whose rows end at 190, within the first 200 read. Page 6
        // needs rows up to 228, so the next click has to go to the changed book.
        for (int i = 0; i < 4; ++i)
            click(form->NextPageButton());
        QM_TRY_COMPARE_WITH_TIMEOUT(form->ScreenSheet().Text(2, 2), QStringLiteral("第5页/共40页"),
                                    30000);
        s.Execute(QStringLiteral("DELETE FROM BillLineFlow WHERE NOT (%1)").arg(c.kept));
        click(form->NextPageButton());
        // Both places are filled by the one argument, giving for example 第3页/共3页.
        const QString last = QStringLiteral("第%1页/共%1页").arg(c.pages);
        // In the first case the window has to step back from page 5 to page 3, as page 6 no longer
        // exists; in the second, page 6 is the new last page.
        QM_TRY_VERIFY_WITH_TIMEOUT(settled(form) && form->ScreenSheet().Text(2, 2) == last, 30000);
        EXPECT_EQ(form->PageCombo()->count(), c.pages);
        EXPECT_FALSE(form->Processor()->HasRowsToRead());
        click(form->FirstPageButton());
        // The corrected total stays when paging back and does not return to 40.
        QM_TRY_COMPARE_WITH_TIMEOUT(form->ScreenSheet().Text(2, 2),
                                    QStringLiteral("第1页/共%1页").arg(c.pages), 30000);
        delete m_form.data();
    }
    {
        SCOPED_TRACE("grew by 100 rows");
        s.Execute("DELETE FROM BillLineFlow");
        s.Execute("DELETE FROM Product");
        ledgerOfThisMonth(1500, 1500);
        TfmReportForm* form = openCountedLedger();
        ASSERT_NE(form, nullptr);
        // The new receipts belong to P3, the last product, and are numbered from CG20000, after
        // the ledger's own, so they come behind the rows already there.
        s.Execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99) "
                  "INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryTypeID, DocNo, DocDate,"
                  " StockID, ProductID, Price, Qty) "
                  "SELECT 'G' || CAST(10000 + i AS VARCHAR(10)), 'E', 'RECEIVE',"
                  " 'CG' || CAST(20000 + i AS VARCHAR(10)), :Day, 'S1', 'P3', 2, 1 FROM n",
                  TqmParameters().Add("Day", QDateTime(QDate(2026, 3, 9), QTime(0, 0))));
        // The last page of the count, from the page list, then on.
        QTest::mouseClick(form->PageCombo(), Qt::LeftButton);
        // The page list still ends at 40, the total counted before the rows were added.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QM_TRY_VERIFY_WITH_TIMEOUT(settled(form) && form->PageIndex() == 39, 30000);
        // Indexes 40 to 42 are pages 41 to 43, beyond the old count. Each click waits until the
        // window is settled, so it starts from the page the one before reached.
        for (int page = 40; page < 43; ++page) {
            click(form->NextPageButton());
            QM_TRY_VERIFY_WITH_TIMEOUT(settled(form) && form->PageIndex() == page, 30000);
        }
        // 1,600 rows and four summary rows make 1,604; 42 pages hold 1,596 of them and page 43 the
        // last 8.
        EXPECT_EQ(form->ScreenSheet().Text(2, 2), QStringLiteral("第43页/共43页"));
        EXPECT_FALSE(form->Processor()->HasRowsToRead());
        // The total takes in the 100 added rows, each with a quantity of 1.
        EXPECT_EQ(form->Processor()->ReportData()->Rows.back()->GetValueDisplayByID("InQty"),
                  QStringLiteral("总计:1,600.00"));
        delete m_form.data();
    }
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
}
