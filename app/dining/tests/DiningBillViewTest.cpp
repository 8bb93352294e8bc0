// The record of bills on a real book of each engine: the bill list and the
// bill view, the return after checkout from the list through the view and
// its dialog (and two stations returning one bill at once), and the receipt
// and kitchen ticket reprints with the print program running and stopped.
#include "DiningBillView.h"
#include "../../../components/tests/WhenShown.h"
#include "CommonFunc.h"
#include "DiningBill.h"
#include "DiningBillList.h"
#include "DiningCheckReturn.h"
#include "DiningItemCheckReturn.h"
#include "DiningRePrintBack.h"
#include "DiningRePrintPos.h"
#include "DiningTestSupport.h"
#include "DiningWindows.h"
#include "LocalPrograms.h"
#include "PrivateCupsServer.h"
#include "RaceRounds.h"
#include "ShippedReport.h"
#include "TestBook.h"
#include "qmAppEnv.h"
#include "qmBackPrinter.h"
#include "qmClock.h"
#include "qmClosePrompt.h"
#include "qmDiningService.h"
#include "qmList.h"
#include "qmLogService.h"
#include "qmPosPrinter.h"
#include "qmSession.h"
#include "qmUserLogin.h"
#include "qmValidateHint.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <optional>
#include <tuple>

namespace {

const QDateTime kNow(QDate(2026, 12, 13), QTime(20, 0));
constexpr int kPatienceMs = 60000;

TqmSession& s()
{
    return *TqmSession::GetSession();
}
void exec(const QString& sql, const TqmParameters& p = {})
{
    s().Execute(sql, p);
}
QVariant scalar(const QString& sql, const TqmParameters& p = {})
{
    return s().ExecQueryScale(sql, p);
}
TqmCurrency money(const char* text)
{
    return *TqmCurrency::Parse(QString::fromLatin1(text));
}
TqmParameters bill(const QString& id)
{
    return TqmParameters().Add("B", id);
}

void addDish(const QString& id, const QString& code, const QString& name, bool stock = false)
{
    exec("INSERT INTO Product (ProductID, Code, Name, CategoryID, DefaultUnitID, MinUnitID,"
         " IsStockControl) VALUES (:ID, :Code, :Name, 'HOT', :U, :U, :Stock)",
         TqmParameters()
             .Add("ID", id)
             .Add("Code", code)
             .Add("Name", name)
             .Add("U", id + "U")
             .Add("Stock", stock ? 1 : 0));
    exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
         " VALUES (:U, :ID, '份', 1, 1, 1)",
         TqmParameters().Add("U", id + "U").Add("ID", id));
}

struct TBillSpec {
    QString id;
    QString entry = "DINING_BILL";
    QString status = "CHECKOUT_STATUS";
    const char* amount = "80";
};

void addBill(const TBillSpec& b)
{
    exec("INSERT INTO DiningBill (BillID, DocNo, DocDate, DiningDate, CheckOutDate, EntryTypeID,"
         " StatusID, TableID, Persons, StockID, PosSiteID, OperatorID, ExpendAmount,"
         " PayableAmount, PayAmount) VALUES (:B, :DocNo, :At, :At, :At, :Entry, :Status, 'A01',"
         " 2, 'ST1', 'S1', 'U1', :Amount, :Amount, :Amount)",
         bill(b.id)
             .Add("DocNo", "XF" + b.id)
             .Add("At", kNow.addSecs(-600))
             .Add("Entry", b.entry)
             .Add("Status", b.status)
             .Add("Amount", QVariant::fromValue(money(b.amount))));
}

void addLine(const QString& billID, const QString& lineID, const QString& product, double qty,
             double price, double returnQty = 0, double giveQty = 0)
{
    exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID, DiningTime,"
         " Price, Discount, DiscountPrice, Quantity, ReturnQty, GiveQty, Amount, BackPrintQty,"
         " IsPackage, OperatorID) VALUES (:L, :B, :P, :U, 'JI_QI', :At, :Price, 10, :Price, :Q,"
         " :R, :G, :Amount, :Q, 0, 'U1')",
         bill(billID)
             .Add("L", lineID)
             .Add("P", product)
             .Add("U", product + "U")
             .Add("At", kNow.addSecs(-1200))
             .Add("Price", price)
             .Add("Q", qty)
             .Add("R", returnQty)
             .Add("G", giveQty)
             .Add("Amount", price * qty));
}

// The paid bill of the return: 2 x 30.00 of a stock dish and 1 x 20.00,
// 80.00 paid, the dishes posted out of the stock room.
void paidBill()
{
    addBill({.id = "B1"});
    addLine("B1", "L1", "D1", 2, 30);
    addLine("B1", "L2", "D2", 1, 20);
    TqmDataSetPtr b = TDiningService::GetDiningBillByID("B1");
    TqmDataSetPtr lines = TDiningService::GetDiningBillLineByID("B1");
    TDiningService::PostingBillLineFlow(lines.get(), b.get(), nullptr, "B1");
}

double stockOut(const QString& product)
{
    return -scalar("SELECT COALESCE(SUM(UnitQty), 0) FROM BillLineFlow"
                   " WHERE EntryID = 'B1' AND ProductID = :P",
                   TqmParameters().Add("P", product))
                .toDouble();
}

int count(const QString& sql, const TqmParameters& p = {})
{
    return scalar(sql, p).toInt();
}

void click(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible()) << button->text().toStdString();
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

void clickItem(QTreeWidget* tree, QTreeWidgetItem* item)
{
    ASSERT_NE(item, nullptr);
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(item).intersected(tree->viewport()->rect()).center());
}

// Opens the drop-down of the tool button and presses the item.
void pressMenuItem(QToolButton* button, QAction* action)
{
    QMenu* menu = button->menu();
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, menu, action] {
        if (QApplication::activePopupWidget() != menu || !menu->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    });
    poll->start();
    QTest::mouseClick(button, Qt::LeftButton, {},
                      QPoint(button->width() - 4, button->height() / 2));
}

void type(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

} // namespace

class DiningBillViewTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmClock::SetFixedNow(kNow);
        TSettingService::ClearBackPrinterCache();
        m_posSite = OpenFrontDesk(m_programDir.path());
        exec("INSERT INTO Stock (StockID, Code, Name) VALUES ('ST1', '01', '前台仓')");
        exec("INSERT INTO ProductCategory (CategoryID, Code, Name, BackPrintType)"
             " VALUES ('HOT', '01', '热菜', 'PRINT')");
        addDish("D1", "0001", "牛肉", true);
        addDish("D2", "0002", "水饺");
        exec("INSERT INTO DiningTableType (TableTypeID, Code, Name, Capability)"
             " VALUES ('TT1', '01', '大厅', 4)");
        exec("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID)"
             " VALUES ('A01', 'A01', '一号桌', 'TT1')");
        RegisterDiningWindows();
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { m_messages << text; });
        m_watches = std::make_unique<QObject>();
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            closeList();
            m_watches.reset();
            endPrintProgram(m_program.get());
            SetPrintProgram(QString());
            TqmWindows::GetWindows().SetShowMessageHook({});
            TqmAppEnv::getAppEnv()->LocalPosSiteID = m_posSite;
            TUserLoginService::SetCurrentUserLogin(QString());
            TUserLoginsPermissions::GetCurrent().ReLoadPermission();
            TSettingService::ClearBackPrinterCache();
        }
        TqmClock::Release();
        TestBookFixture::TearDown();
    }

    // The list shown, its rows read, and the bill's row focused by a click.
    // Through the window manager, as the main window opens it: the bill
    // view steps through the list it finds by the list's sign.
    TfmDiningBillList* openList(const QString& focusBillID = QString())
    {
        closeList();
        m_list = TqmWindows::GetWindows().CreateShowForm<TfmDiningBillList>();
        EXPECT_TRUE(m_list);
        if (!m_list)
            return nullptr;
        TfmDiningBillList* list = m_list;
        list->resize(1200, 600);
        list->show();
        if (!focusBillID.isEmpty()) {
            TqmListView* view = list->ListPage()->ListView();
            QTableView* grid = view->GridView();
            for (int row = 0; row < grid->model()->rowCount(); ++row) {
                const QModelIndex cell = grid->model()->index(row, 1);
                if (cell.data().toString() == "XF" + focusBillID) {
                    grid->scrollTo(cell);
                    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                                      grid->visualRect(cell).center());
                    break;
                }
            }
            EXPECT_EQ(list->ListPage()->FocusedKey(), focusBillID);
        }
        return list;
    }
    void closeList()
    {
        if (m_list)
            m_list->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete m_list;
    }

    // Runs body on the bill view once it is up; the view is closed after
    // body when body left it open.
    void inView(std::function<void(TfmDiningBillView*)> body)
    {
        WhenShown<TfmDiningBillView>(
            [body](TfmDiningBillView* w) {
                QPointer<TfmDiningBillView> view(w);
                try {
                    body(w);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << e.what();
                }
                if (view && view->isVisible())
                    view->close();
            },
            m_watches.get());
    }

    // In the return view: a return of the first line through its dialog.
    void returnFirstLine(TfmDiningBillView* v, const QString& qty, const QString& amount,
                         const QString& note)
    {
        WhenShown<TfmDiningItemCheckReturn>(
            [=](TfmDiningItemCheckReturn* d) {
                type(d->QtyEdit(), qty);
                if (!amount.isEmpty())
                    type(d->AmountEdit(), amount);
                d->NoteBox()->setFocus();
                d->NoteBox()->lineEdit()->selectAll();
                typeText(d->NoteBox()->lineEdit(), note);
                saveScreenshot(d, "TfmDiningItemCheckReturn");
                click(d->OkButton());
                if (d->isVisible())
                    d->reject();
            },
            m_watches.get());
        clickItem(v->LineGrid(), v->LineGrid()->topLevelItem(0));
        click(v->ReturnButton());
    }

    void posReceiptsToPdf()
    {
        for (const auto& [key, value, site] : {std::tuple{"IS_POS_PRINTER", "Y", "_NULL"},
                                               std::tuple{"POS_PRINTER", "PDF:收银", "S1"},
                                               std::tuple{"POS_PRINT_WIDTH", "80", "S1"}})
            exec("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                 " VALUES ('POS_PRINT', :K, :V, :S)",
                 TqmParameters().Add("K", key).Add("V", value).Add("S", site));
        TSettingService::ClearBackPrinterCache();
    }
    // Bill B1 of 牛肉 (not sent to the kitchen yet) and 水饺, its kitchen
    // printer the CUPS queue given: the order's ticket of 牛肉 goes to the
    // print program.
    void sendBeefTicketTo(const QString& kitchen)
    {
        addBill({.id = "B1", .status = "BILL_STATUS"});
        addLine("B1", "L1", "D1", 2, 30);
        addLine("B1", "L2", "D2", 1, 20);
        exec("UPDATE DiningBillLine SET BackPrintQty = 0 WHERE BillLineID = 'L1'");
        kitchenTicketsToPdf();
        exec("UPDATE SysSetting SET SysValue = :P WHERE SysKey = 'BACK_PRINTER'",
             TqmParameters().Add("P", kitchen));
        TSettingService::ClearBackPrinterCache();
        startPrintProgram();
        ASSERT_EQ(TqmBackPrinter::PrintNewDishTickets("B1"), QString());
    }
    // The questions "补打后厨单" of bill B1 asks, for its first dish or all
    // of them, each answered "No"; the window then cancelled.
    QStringList askedOnKitchenReprint(bool allDishes)
    {
        QStringList asked;
        TqmWindows::GetWindows().SetShowQuestionHook(
            [&](QWidget*, const QString& text, QMessageBox::StandardButtons) {
                asked << text;
                return QMessageBox::No;
            });
        const auto noQuestions =
            qScopeGuard([] { TqmWindows::GetWindows().SetShowQuestionHook({}); });
        bool shown = false;
        inView([&](TfmDiningBillView* v) {
            WhenShown<TfmDiningRePrintBack>(
                [&](TfmDiningRePrintBack* w) {
                    shown = true;
                    typeText(w->ReasonBox()->lineEdit(), "单子丢了");
                    if (allDishes) {
                        click(w->SelectAllButton());
                    } else {
                        clickItem(w->OrderedGrid(), w->OrderedGrid()->topLevelItem(0));
                        click(w->SelectButton());
                    }
                    click(w->PrintButton());
                    EXPECT_TRUE(w->isVisible()) << "the cashier chose not to";
                    click(w->CancelButton());
                },
                m_watches.get());
            click(v->RePrintBackButton());
        });
        auto list = openList("B1");
        click(list->RePrintButton());
        EXPECT_TRUE(shown);
        return asked;
    }
    void startPrintProgram()
    {
        m_program = runPrintProgram(m_spool.path());
        ASSERT_TRUE(m_program);
    }
    // The first PDF of the pattern the print program writes; empty when none
    // came.
    QString waitForPdfFile(const QString& pattern)
    {
        const QDir pdf(m_spool.filePath("Pdf"));
        if (!QTest::qWaitFor([&] { return !pdf.entryList({pattern}).isEmpty(); }, 120000))
            return QString();
        return pdf.filePath(pdf.entryList({pattern}).first());
    }
    QString waitForPdf(const QString& pattern)
    {
        const QString file = waitForPdfFile(pattern);
        return file.isEmpty() ? QString() : pdfText(file);
    }
    // The receipt of the list's focused bill reprinted through the drop-down
    // of "补打", pressed as a finger does: before runs in the reprint window
    // first, then the reason is typed and F5 prints. Whether the window came.
    bool reprintReceipt(TfmDiningBillList* list, const QString& reason,
                        const std::function<void(TfmDiningRePrintPos*)>& before = {})
    {
        bool shown = false;
        WhenShown<TfmDiningRePrintPos>(
            [&](TfmDiningRePrintPos* w) {
                shown = true;
                if (before)
                    before(w);
                typeText(w->ReasonBox()->lineEdit(), reason);
                saveScreenshot(w, "TfmDiningRePrintPos");
                QTest::keyClick(w, Qt::Key_F5);
                EXPECT_FALSE(w->isVisible());
            },
            m_watches.get());
        pressMenuItem(list->RePrintMenuButton(), list->RePrintPosAction());
        return shown;
    }

    TPrivateRuntimeDir m_runtime;
    QTemporaryDir m_programDir;
    QTemporaryDir m_spool;
    std::unique_ptr<QProcess> m_program;
    std::unique_ptr<QObject> m_watches;
    QPointer<TfmDiningBillList> m_list;
    QStringList m_messages;
    QString m_posSite;
};

// Returning 1 of the 2 x 30.00 line in full on the paid 80.00: the line, the
// bill, the stock, the refund's own row and the log say so; opened again,
// the saved return shows as returned already and a second return (the
// other dish, 20.00 of its 30.00) adds to it. What was handed back is never
// taken back: a save that would lower it is refused.
TEST_P(DiningBillViewTest, AReturnAfterCheckoutRefundsTheLineAndPostsWhatRemains)
{
    paidBill();
    ASSERT_EQ(stockOut("D1"), 2);
    // A member's bill: a point per 10.00 paid, 5 fixed before.
    exec("UPDATE BusinessSetting SET IsConsumeCount = 1, CountPerRMB = 10, IsAutoUpdateRank = 0");
    exec("INSERT INTO Member (MemberID, Code, Name, ConsumeCount, LastConsumeCount,"
         " LastConsumeCountTime) VALUES ('M1', 'M001', '王五', 13, 5, :At)",
         TqmParameters().Add("At", kNow.addDays(-30)));
    exec("UPDATE DiningBill SET MemberID = 'M1' WHERE BillID = 'B1'");
    auto list = openList("B1");
    saveScreenshot(list, "TfmDiningBillList");
    bool shown = false;
    inView([&](TfmDiningBillView* v) {
        shown = true;
        EXPECT_TRUE(v->IsCheckReturn());
        EXPECT_EQ(v->Pages()->currentIndex(), 1);
        EXPECT_TRUE(v->ReturnHintLabel()->isVisible());
        EXPECT_EQ(v->ReturnHintLabel()->text(), TfmDiningBillView::CheckReturnHint());
        EXPECT_FALSE(v->PrevButton()->isVisible());
        EXPECT_FALSE(v->NextButton()->isVisible());
        returnFirstLine(v, "1", QString(), "菜品质量问题");
        QTreeWidgetItem* line = v->LineGrid()->topLevelItem(0);
        EXPECT_EQ(line->text(TfmDiningBillView::ColCheckReturnQty), "1");
        EXPECT_EQ(line->text(TfmDiningBillView::ColCheckReturnAmount), _CRY + "30.00");
        EXPECT_EQ(line->text(TfmDiningBillView::ColRemainQty), "1");
        EXPECT_EQ(line->text(TfmDiningBillView::ColRemainAmount), _CRY + "30.00");
        EXPECT_EQ(v->ReturnAmountLabel()->text(), _CRY + "30.00元");
        EXPECT_EQ(v->ReturnTotalLabel()->text(), _CRY + "30.00元");
        EXPECT_EQ(v->PayAmountLabel()->text(), _CRY + "50.00元");
        saveScreenshot(v, "TfmDiningBillView_Return");
        click(v->SaveButton());
        EXPECT_FALSE(v->isVisible());
    });
    click(list->CheckReturnButton());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    TqmDataSetPtr b = TDiningService::GetDiningBillByID("B1");
    EXPECT_EQ(b->AsCurrency("ReturnAmount"), money("30"));
    EXPECT_EQ(b->AsCurrency("PayAmount"), money("50"));
    EXPECT_EQ(b->AsString("StatusID"), "CHECKOUT_STATUS");
    TqmDataSetPtr l = s().ExecQuery("SELECT * FROM DiningBillLine WHERE BillLineID = 'L1'");
    EXPECT_EQ(l->AsFloat("CheckReturnQty"), 1);
    EXPECT_EQ(l->AsCurrency("CheckReturnAmount"), money("30"));
    EXPECT_EQ(l->AsString("CheckReturnNote"), "菜品质量问题");
    EXPECT_EQ(stockOut("D1"), 1);
    // The points follow what was paid: 50.00 now.
    EXPECT_EQ(count("SELECT ConsumeCount FROM Member WHERE MemberID = 'M1'"), 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Logs WHERE ActionType = '结账后退单' AND Notes = :N",
                    TqmParameters().Add("N", "单号:XFB1,退单金额:" + _CRY + "30.00")),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Memo WHERE MemoType = 'CHECK_RETURN_MEMO'"
                    " AND Memo = '菜品质量问题'"),
              1);

    // Opened again, the stored return shows as returned already, and the
    // next return comes on top of it.
    shown = false;
    inView([&](TfmDiningBillView* v) {
        shown = true;
        EXPECT_EQ(v->LineGrid()->topLevelItem(0)->text(TfmDiningBillView::ColCheckReturnQty), "1");
        WhenShown<TfmDiningItemCheckReturn>(
            [](TfmDiningItemCheckReturn* d) {
                EXPECT_EQ(d->ReturnedQtyLabel()->text(), "1");
                EXPECT_EQ(d->ReturnedAmountLabel()->text(), _CRY + "30.00");
                EXPECT_EQ(d->QtyEdit()->text(), "0");
                // More than is left is refused, naming what is left.
                type(d->QtyEdit(), "2");
                click(d->OkButton());
                EXPECT_TRUE(d->isVisible());
                d->reject();
            },
            m_watches.get());
        clickItem(v->LineGrid(), v->LineGrid()->topLevelItem(0));
        click(v->ReturnButton());
        EXPECT_EQ(m_messages, QStringList{TfmDiningItemCheckReturn::BeyondReturnableQtyMessage(1)});
        m_messages.clear();
        returnFirstLine(v, "1", "20", "菜品质量问题");
        EXPECT_EQ(v->LineGrid()->topLevelItem(0)->text(TfmDiningBillView::ColCheckReturnQty), "2");
        EXPECT_EQ(v->LineGrid()->topLevelItem(0)->text(TfmDiningBillView::ColCheckReturnAmount),
                  _CRY + "50.00");
        EXPECT_EQ(v->PayAmountLabel()->text(), _CRY + "30.00元");
        click(v->SaveButton());
    });
    click(list->CheckReturnButton());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    b = TDiningService::GetDiningBillByID("B1");
    EXPECT_EQ(b->AsCurrency("ReturnAmount"), money("50"));
    EXPECT_EQ(b->AsCurrency("PayAmount"), money("30"));
    EXPECT_EQ(VarToCurrency(scalar("SELECT CheckReturnAmount FROM DiningBillLine"
                                   " WHERE BillLineID = 'L1'")),
              money("50"));
    EXPECT_EQ(stockOut("D1"), 0);
    // Each return is a refund of its own, as it was given.
    TqmDataSetPtr refunds = TDiningService::GetDiningBillRefundByID("B1");
    ASSERT_EQ(refunds->RecordCount(), 2);
    refunds->First();
    EXPECT_EQ(refunds->AsString("BillLineID"), "L1");
    EXPECT_EQ(refunds->AsCurrency("Amount"), money("30"));
    EXPECT_EQ(refunds->AsString("PayMethodID"), "_CASE");
    EXPECT_EQ(refunds->AsString("OperatorID"), "U1");
    EXPECT_EQ(refunds->AsDateTime("DocDate"), kNow);
    refunds->Next();
    EXPECT_EQ(refunds->AsCurrency("Amount"), money("20"));
    EXPECT_EQ(refunds->AsFloat("Quantity"), 1);
    // The log names what each return handed back.
    for (const char* amount : {"30.00", "20.00"})
        EXPECT_EQ(count("SELECT COUNT(*) FROM Logs WHERE ActionType = '结账后退单' AND Notes = :N",
                        TqmParameters().Add("N", "单号:XFB1,退单金额:" + _CRY + amount)),
                  1)
            << amount;

    // A return that would lower what was handed back (a window of an older
    // program, a crafted call) is refused with nothing written.
    QList<TCheckReturnLine> lines = TDiningCheckReturn::LoadLines("B1");
    lines[0].CheckReturnAmount = money("18");
    try {
        TDiningCheckReturn::Save(
            "B1", TDiningService::GetDiningBillDataVersion("B1", TqmRowLock::None), lines, "test");
        ADD_FAILURE() << "a saved refund was lowered";
    } catch (const TqmException& e) {
        EXPECT_EQ(e.message(), TDiningCheckReturn::LoweredMessage(lines[0].Caption));
    }
    EXPECT_EQ(TDiningService::GetDiningBillByID("B1")->AsCurrency("ReturnAmount"), money("50"));
    EXPECT_EQ(TDiningService::GetDiningBillRefundByID("B1")->RecordCount(), 2);
}

// A return not saved is asked about when the view closes: kept open to save
// it, or dropped when the cashier says so.
TEST_P(DiningBillViewTest, ClosingTheViewWithAReturnNotSavedAsks)
{
    paidBill();
    auto list = openList("B1");
    bool shown = false;
    inView([&](TfmDiningBillView* v) {
        shown = true;
        returnFirstLine(v, "1", QString(), "菜品质量问题");
        QStringList asked;
        WhenShown<TfmClosePrompt>(
            [&](TfmClosePrompt* prompt) {
                asked << prompt->cxlbTip->text() + "|" + prompt->cxBtnSaveOk->text();
                QTest::mouseClick(prompt->cxBtnCancel, Qt::LeftButton);
            },
            m_watches.get());
        click(v->CloseButton());
        EXPECT_EQ(asked, QStringList{TfmDiningBillView::ClosePromptMessage() + "|保存退单信息"});
        EXPECT_TRUE(v->isVisible());
        WhenShown<TfmClosePrompt>(
            [&](TfmClosePrompt* prompt) {
                asked << prompt->cxBtnClose->text();
                QTest::mouseClick(prompt->cxBtnClose, Qt::LeftButton);
            },
            m_watches.get());
        click(v->CloseButton());
        EXPECT_EQ(asked.size(), 2);
        EXPECT_FALSE(v->isVisible());
    });
    click(list->CheckReturnButton());
    ASSERT_TRUE(shown);
    EXPECT_EQ(TDiningService::GetDiningBillByID("B1")->AsCurrency("ReturnAmount"), money("0"));
    EXPECT_EQ(TDiningService::GetDiningBillRefundByID("B1")->RecordCount(), 0);
}

// A refund never passes what the guest paid for the dishes: the ¥28.00 dish
// of a bill given ¥1.00 off and paid ¥27.00 gives back ¥27.00 at most, the
// dialog proposing and keeping to it, and a save that asks for more (another
// station's window, a crafted return) is refused with nothing written. Of
// a bill of two dishes the allowance is shared out over both.
TEST_P(DiningBillViewTest, ARefundNeverPassesWhatWasReceivedForTheDishes)
{
    addBill({.id = "B1", .amount = "27"});
    exec("UPDATE DiningBill SET ExpendAmount = 28, AllDiscountAmount = 1 WHERE BillID = 'B1'");
    addLine("B1", "L1", "D2", 1, 28);
    auto list = openList("B1");
    bool shown = false;
    inView([&](TfmDiningBillView* v) {
        shown = true;
        returnFirstLine(v, "1", "28", "不新鲜");
        EXPECT_EQ(v->LineGrid()->topLevelItem(0)->text(TfmDiningBillView::ColCheckReturnQty), "");
        returnFirstLine(v, "1", QString(), "不新鲜");
        EXPECT_EQ(v->ReturnAmountLabel()->text(), _CRY + "27.00元");
        EXPECT_EQ(v->PayAmountLabel()->text(), _CRY + "0.00元");
        EXPECT_EQ(v->LineGrid()->topLevelItem(0)->text(TfmDiningBillView::ColRemainAmount),
                  _CRY + "0.00");
        click(v->SaveButton());
    });
    click(list->CheckReturnButton());
    ASSERT_TRUE(shown);
    EXPECT_EQ(m_messages,
              QStringList{TfmDiningItemCheckReturn::BeyondReceivedMessage(money("27"))});
    TqmDataSetPtr b = TDiningService::GetDiningBillByID("B1");
    EXPECT_EQ(b->AsCurrency("ReturnAmount"), money("27"));
    EXPECT_EQ(b->AsCurrency("PayAmount"), money("0"));

    // The save itself keeps to what was received, whatever it is handed.
    QList<TCheckReturnLine> lines = TDiningCheckReturn::LoadLines("B1");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].Received, money("27"));
    lines[0].CheckReturnAmount = money("28");
    const QByteArray version = TDiningService::GetDiningBillDataVersion("B1", TqmRowLock::None);
    try {
        TDiningCheckReturn::Save("B1", version, lines, "test");
        ADD_FAILURE() << "a refund beyond what was received was saved";
    } catch (const TqmException& e) {
        EXPECT_EQ(e.message(), TDiningCheckReturn::LineBeyondReceivedMessage(
                                   lines[0].Caption, money("28"), money("27")));
    }
    EXPECT_EQ(TDiningService::GetDiningBillByID("B1")->AsCurrency("ReturnAmount"), money("27"));

    // 38.00 and 19.00 of dishes, 10.00 off the whole bill, 47.00 paid: the
    // dishes received 31.33 and 15.67, in cents as money is handed back, and
    // together all that was paid.
    addBill({.id = "B2", .amount = "47"});
    exec("UPDATE DiningBill SET ExpendAmount = 57, AllDiscountAmount = 10 WHERE BillID = 'B2'");
    addLine("B2", "L21", "D1", 1, 38);
    addLine("B2", "L22", "D2", 1, 19);
    lines = TDiningCheckReturn::LoadLines("B2");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].Received, money("31.33"));
    EXPECT_EQ(lines[1].Received, money("15.67"));
    for (TCheckReturnLine& line : lines)
        TDiningCheckReturn::ApplyReturn(line, 1, line.Received, "整桌退");
    TDiningCheckReturn::Save("B2", TDiningService::GetDiningBillDataVersion("B2", TqmRowLock::None),
                             lines, "test");
    b = TDiningService::GetDiningBillByID("B2");
    EXPECT_EQ(b->AsCurrency("ReturnAmount"), money("47"));
    EXPECT_EQ(b->AsCurrency("PayAmount"), money("0"));
}

// The takings reports count returns, not the refund rows a return writes
// (one per dish line and tender): per tender the returns that handed money
// back in it, and the returned dishes a row per dish of each return, however
// many tenders its money went back in. Two returns of one bill in the same
// moment stay two.
TEST_P(DiningBillViewTest, TheTakingsReportsCountReturnsNotTheirRefundRows)
{
    struct TReturnOf {
        const char* line;
        double quantity;
        const char* amount;
    };
    const struct {
        const char* name;
        QList<std::pair<const char*, const char*>> tenders;
        // Each return of the bill, one after the other.
        QList<QList<TReturnOf>> returns;
        // "tender|returns|amount" of the refund rows (cash named 现金).
        QStringList refunds;
        int returnCount;
        // "dish|quantity|amount" of the returned dishes.
        QStringList dishes;
    } cases[] = {
        {"one tender",
         {{"_CASE", "80"}},
         {{{"L1", 1, "30"}, {"L2", 1, "20"}}},
         {"现金|1|-50"},
         1,
         {"牛肉|1|30.00", "水饺|1|20.00"}},
        {"two tenders",
         {{"_CASE", "50"}, {"VOU", "30"}},
         {{{"L1", 1, "30"}}},
         {"代金券|1|-11.25", "现金|1|-18.75"},
         1,
         {"牛肉|1|30.00"}},
        {"two returns of one bill",
         {{"_CASE", "50"}, {"VOU", "30"}},
         {{{"L1", 2, "60"}}, {{"L2", 1, "20"}}},
         {"代金券|2|-30", "现金|2|-50"},
         2,
         {"牛肉|2|60.00", "水饺|1|20.00"}},
        {"money only", {{"_CASE", "80"}}, {{{"L2", 0, "5"}}}, {"现金|1|-5"}, 1, {"水饺|0|5.00"}},
    };
    exec("INSERT INTO PayMethod (PayMethodID, Code, Name) VALUES ('VOU', '04', '代金券')");
    const QString cashName =
        scalar("SELECT Name FROM PayMethod WHERE PayMethodID = '_CASE'").toString();
    const auto tenderOf = [&](QString name) {
        return name == cashName ? QStringLiteral("现金") : name;
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* table : {"DiningBillRefund", "DiningBillPayLine", "DiningBillLine",
                                  "DiningBillLineAssemble", "DiningBill"})
            exec(QStringLiteral("DELETE FROM ") + table);
        const QString id = QStringLiteral("T%1").arg(++n);
        addBill({.id = id});
        addLine(id, "L1", "D1", 2, 30);
        addLine(id, "L2", "D2", 1, 20);
        int payLine = 0;
        for (const auto& [method, amount] : c.tenders)
            exec("INSERT INTO DiningBillPayLine (BillPayLineID, BillID, PayMethodID, Amount)"
                 " VALUES (:L, :B, :M, :A)",
                 bill(id)
                     .Add("L", id + "P" + QString::number(++payLine))
                     .Add("M", method)
                     .Add("A", QVariant::fromValue(money(amount))));
        for (const QList<TReturnOf>& given : c.returns) {
            QList<TCheckReturnLine> lines = TDiningCheckReturn::LoadLines(id);
            for (const TReturnOf& r : given)
                for (TCheckReturnLine& line : lines)
                    if (line.BillLineID == QLatin1String(r.line))
                        TDiningCheckReturn::ApplyReturn(line, r.quantity, money(r.amount), "退");
            TDiningCheckReturn::Save(
                id, TDiningService::GetDiningBillDataVersion(id, TqmRowLock::None), lines, "test");
        }

        // 营业收入日汇总表 and 营业收款日汇总表: the refund rows, and the
        // total count is the payments and the returns per tender.
        int refundCount = 0;
        for (const QString& r : c.refunds)
            refundCount += r.section('|', 1, 1).toInt();
        const int expectedTotal = int(c.tenders.size()) + refundCount;
        // Each report's refund rows as tender|count|amount, and its total count.
        const auto checkRefunds =
            [&](const char* file, const char* view,
                const std::function<std::optional<QString>(const TqmReportRow&)>& refundTender) {
                SCOPED_TRACE(file);
                const auto report = RunShippedReportView(file, view, TqmFilterOperatorKind::Today);
                ASSERT_TRUE(report);
                QStringList rows;
                int total = -1;
                for (const auto& row : report->ReportData()->Rows) {
                    const int count = row->GetValueByID("PayCount").toInt();
                    if (row->RowType == TqmRptDataRowType::rptrtSumary &&
                        row->SummaryGroupIndex == -1)
                        total = count;
                    if (row->RowType != TqmRptDataRowType::rptrtData)
                        continue;
                    if (const std::optional<QString> tender = refundTender(*row))
                        rows << tenderOf(*tender) + "|" + QString::number(count) + "|" +
                                    row->GetValueByID("Amount").value<TqmCurrency>().ToString();
                }
                rows.sort();
                EXPECT_EQ(rows, c.refunds);
                EXPECT_EQ(total, expectedTotal);
            };
        checkRefunds("DiningBillPayRpt.xml", "DiningBillPay80",
                     [](const TqmReportRow& row) -> std::optional<QString> {
                         const QString name = row.GetValueByID("PayName").toString();
                         if (!name.startsWith("结账后退款（"))
                             return std::nullopt;
                         return name.mid(6).chopped(1);
                     });
        checkRefunds("DiningBillIncomeRpt.xml", "DiningBillIncome",
                     [](const TqmReportRow& row) -> std::optional<QString> {
                         if (row.GetValueByID("IncomeKind").toString() != "结账后退款")
                             return std::nullopt;
                         return row.GetValueByID("PayName").toString();
                     });
        // 营业综合统计报表: one row of refunds counting the returns, and the
        // returned dishes.
        {
            const auto data =
                RunShippedTemplateReport("ZhongHeTongjiRpt.xml", kNow.date(), kNow.date());
            ASSERT_TRUE(data);
            QString counted;
            for (const TtpRowData& row : data->GetRowSetData("收款行")->Rows)
                if (row.GetCell(0).Value == "结账后退款")
                    counted = row.GetCell(1).Value;
            EXPECT_EQ(counted, QString::number(c.returnCount));
            QStringList dishes;
            for (const TtpRowData& row : data->GetRowSetData("退单行")->Rows)
                dishes << row.GetCell(1).Value + "|" + row.GetCell(2).Value + "|" +
                              row.GetCell(3).Value;
            EXPECT_EQ(dishes, c.dishes);
        }
    }
}

// A return note typed far past its column stops there; the return is saved
// with what the box shows, on either engine.
TEST_P(DiningBillViewTest, AReturnNoteStopsAtItsColumn)
{
    paidBill();
    const int length = s().TextColumnLength("DiningBillLine", "CheckReturnNote");
    ASSERT_EQ(length, 200);
    const QString typed = QString("客人说菜品有问题").repeated(40);
    auto list = openList("B1");
    bool shown = false;
    inView([&](TfmDiningBillView* v) {
        shown = true;
        returnFirstLine(v, "1", QString(), typed);
        click(v->SaveButton());
        EXPECT_FALSE(v->isVisible()) << m_messages.join('\n').toStdString();
    });
    click(list->CheckReturnButton());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    EXPECT_EQ(
        scalar("SELECT CheckReturnNote FROM DiningBillLine WHERE BillLineID = 'L1'").toString(),
        typed.left(length));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Logs WHERE ActionType = '结账后退单'"), 1);
}

// Two stations open the return of one bill and save at the same moment: one
// return is stored whole, the other refused with nothing written.
TEST_P(DiningBillViewTest, OfTwoStationsReturningOneBillTheSecondIsRefused)
{
    paidBill();
    struct Station {
        QByteArray version;
        QList<TCheckReturnLine> lines;
    };
    std::vector<Station> stations(2);
    RunRaceRounds(
        1, 2,
        [&](int) {
            for (int i = 0; i < 2; ++i) {
                stations[i].version =
                    TDiningService::GetDiningBillDataVersion("B1", TqmRowLock::None);
                stations[i].lines = TDiningCheckReturn::LoadLines("B1");
                TDiningCheckReturn::ApplyReturn(stations[i].lines[0], 1,
                                                money(i == 0 ? "30" : "25"),
                                                "站" + QString::number(i));
            }
        },
        [&](int station, int) {
            TDiningCheckReturn::Save("B1", stations[station].version, stations[station].lines,
                                     TfmDiningBillView::Caption(), "U1");
        },
        [&](int, const std::vector<std::string>& errors) {
            const bool firstWon = errors[0].empty();
            EXPECT_NE(errors[0].empty(), errors[1].empty());
            EXPECT_EQ(QString::fromStdString(firstWon ? errors[1] : errors[0]),
                      TDiningCheckReturn::ConflictMessage());
            const TqmDataSetPtr b = TDiningService::GetDiningBillByID("B1");
            EXPECT_EQ(b->AsCurrency("ReturnAmount"), money(firstWon ? "30" : "25"));
            EXPECT_EQ(b->AsCurrency("PayAmount"), money(firstWon ? "50" : "55"));
            EXPECT_EQ(scalar("SELECT CheckReturnNote FROM DiningBillLine WHERE BillLineID = 'L1'")
                          .toString(),
                      firstWon ? "站0" : "站1");
        });
    EXPECT_EQ(count("SELECT COUNT(*) FROM Logs WHERE ActionType = '结账后退单'"), 1);
    EXPECT_EQ(stockOut("D1"), 1);
}

// A returned package scales its components to what remains of it.
TEST_P(DiningBillViewTest, AReturnedPackageScalesItsComponents)
{
    addDish("SET", "0009", "双人套餐");
    exec("INSERT INTO ProductAssemble (AssembleID, ProductID, AssembleProductID, UnitID,"
         " Quantity, IsNeeded) VALUES ('PA1', 'SET', 'D2', 'D2U', 2, 1)");
    addBill({.id = "B1", .amount = "100"});
    addLine("B1", "L1", "SET", 2, 50);
    exec("UPDATE DiningBillLine SET IsPackage = 1 WHERE BillLineID = 'L1'");
    exec("INSERT INTO DiningBillLineAssemble (LineAssembleID, BillID, BillLineID, ProductID,"
         " UnitID, Quantity, Price, Discount, Amount) VALUES ('A1', 'B1', 'L1', 'D2', 'D2U', 4,"
         " 10, 8, 32)");
    const QByteArray version = TDiningService::GetDiningBillDataVersion("B1", TqmRowLock::None);
    QList<TCheckReturnLine> lines = TDiningCheckReturn::LoadLines("B1");
    ASSERT_EQ(lines.size(), 1);
    ASSERT_EQ(lines[0].Parts.size(), 1);
    EXPECT_TRUE(lines[0].Parts[0].IsNeeded);
    TDiningCheckReturn::ApplyReturn(lines[0], 1, money("50"), "少上一份");
    EXPECT_EQ(lines[0].Parts[0].Quantity, 2);
    EXPECT_EQ(lines[0].Parts[0].Amount, money("16"));
    TDiningCheckReturn::Save("B1", version, lines, TfmDiningBillView::Caption());
    TqmDataSetPtr part =
        s().ExecQuery("SELECT Quantity, Amount FROM DiningBillLineAssemble WHERE BillID = 'B1'");
    ASSERT_EQ(part->RecordCount(), 1);
    EXPECT_EQ(part->AsFloat("Quantity"), 2);
    EXPECT_EQ(part->AsCurrency("Amount"), money("16"));
    EXPECT_EQ(TDiningService::GetDiningBillByID("B1")->AsCurrency("PayAmount"), money("50"));
}

// A set meal's components are rows of their own kind under its line: a
// caption row of theirs heads them, each of their cells under a caption
// that names it ("配菜可选" over whether the component may be left out, not
// the dish grid's "状态"), also once a return scaled them.
TEST_P(DiningBillViewTest, ASetMealsComponentsStandUnderTheirOwnCaptions)
{
    addDish("SET", "0009", "双人套餐");
    exec("INSERT INTO ProductAssemble (AssembleID, ProductID, AssembleProductID, UnitID,"
         " Quantity, IsNeeded) VALUES ('PA1', 'SET', 'D2', 'D2U', 2, 1),"
         " ('PA2', 'SET', 'D1', 'D1U', 1, 0)");
    addBill({.id = "B1", .amount = "100"});
    addLine("B1", "L1", "SET", 2, 50);
    addLine("B1", "L2", "D1", 1, 30);
    exec("UPDATE DiningBillLine SET IsPackage = 1 WHERE BillLineID = 'L1'");
    exec("INSERT INTO DiningBillLineAssemble (LineAssembleID, BillID, BillLineID, ProductID,"
         " UnitID, Quantity, Price, Discount, Amount) VALUES ('A1', 'B1', 'L1', 'D2', 'D2U', 4,"
         " 10, 8, 32), ('A2', 'B1', 'L1', 'D1', 'D1U', 2, 5, 10, 10)");
    auto list = openList("B1");
    // Each component's cells and the captions above them, after a return of
    // one of the two set meals.
    QList<QMap<QString, QString>> components;
    bool shown = false;
    inView([&](TfmDiningBillView* v) {
        shown = true;
        returnFirstLine(v, "1", QString(), "少上一份");
        QTreeWidgetItem* set = v->LineGrid()->topLevelItem(0);
        ASSERT_EQ(set->childCount(), 3);
        EXPECT_EQ(v->LineGrid()->topLevelItem(1)->childCount(), 0) << "a dish has no captions";
        QTreeWidgetItem* head = set->child(0);
        EXPECT_FALSE(head->flags().testFlag(Qt::ItemIsSelectable));
        for (int row = 1; row < set->childCount(); ++row) {
            QMap<QString, QString> byCaption;
            for (int c = 0; c < TfmDiningBillView::LineColumnCount; ++c) {
                const QString cell = set->child(row)->text(c);
                if (cell.isEmpty())
                    continue;
                EXPECT_FALSE(head->text(c).isEmpty())
                    << "\"" << cell.toStdString() << "\" stands under no caption";
                byCaption.insert(head->text(c), cell);
            }
            components << byCaption;
        }
        v->DataChangeMonitor()->SetChanged(false);
    });
    click(list->CheckReturnButton());
    ASSERT_TRUE(shown);
    ASSERT_EQ(components.size(), 2);
    EXPECT_EQ(components[0].value("配菜"), "水饺");
    EXPECT_EQ(components[0].value("配菜可选"), "否");
    EXPECT_EQ(components[0].value("数量"), "2");
    EXPECT_EQ(components[1].value("配菜可选"), "是");
    EXPECT_EQ(components[1].value("数量"), "1");
}

TEST_P(DiningBillViewTest, AReturnNeedsTheRightAndAPaidBill)
{
    addBill({.id = "B2", .status = "BILL_STATUS"});
    addLine("B2", "L1", "D1", 1, 30);
    click(openList("B2")->CheckReturnButton());
    EXPECT_EQ(m_messages, QStringList{TDiningCheckReturn::NotPaidMessage()});
    m_messages.clear();
    exec("INSERT INTO UserLogin (UserLoginID, LoginName, Name) VALUES ('U2', 'ls', '李四')");
    exec("INSERT INTO UserLoginPermission (UserLoginID, PermissionID, ReadPermission,"
         " EditPermission) VALUES ('U2', '_DINING_BILL', 1, 1)");
    TUserLoginService::LoadUserLoginsCache();
    TUserLoginService::SetCurrentUserLogin("U2");
    TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    addBill({.id = "B1"});
    auto list = openList("B1");
    click(list->CheckReturnButton());
    EXPECT_EQ(m_messages, QStringList{TDiningCheckReturn::NoRightMessage()});
    EXPECT_EQ(count("SELECT COUNT(*) FROM DiningBill WHERE ReturnAmount <> 0"), 0);
}

// The dialog's limits, each refused with its text and the dialog left open:
// a line of two at 30.00 of which the bill received 54.00 (its share of a
// whole-bill allowance) refunds at most 54.00.
TEST_P(DiningBillViewTest, TheReturnDialogRefusesWhatTheLineDoesNotHold)
{
    const struct {
        const char* qty;
        const char* amount;
        const char* note;
        QString message;
    } cases[] = {
        {"3", "", "不好吃", "退菜数量不能大于消费数量！"},
        {"-1", "", "不好吃", "退菜数量必须大于等于0！"},
        {"1", "70", "不好吃", "退菜金额不能大于消费金额！"},
        {"2", "55", "不好吃", TfmDiningItemCheckReturn::BeyondReceivedMessage(money("54"))},
        {"1", "-1", "不好吃", "退菜金额必须大于等于0！"},
        {"1", "", "", "需要录入退单备注！"},
        // A note alone returns nothing.
        {"0", "", "不好吃", TfmDiningItemCheckReturn::NothingReturnedMessage()},
        {"0", "0", "不好吃", TfmDiningItemCheckReturn::NothingReturnedMessage()},
        // Read as every typed figure is: no figure is said so, not taken
        // for nothing.
        {"1,5", "", "不好吃", NotAFigureMessage("1,5")},
        {"1", "2,5", "不好吃", NotAFigureMessage("2,5")},
    };
    TCheckReturnLine line;
    line.Caption = "0001 - 牛肉";
    line.DiscountPrice = money("30");
    line.Quantity = 2;
    line.Received = money("54");
    for (const auto& c : cases) {
        m_messages.clear();
        TfmDiningItemCheckReturn d;
        d.Prepare(line, 0, QString(), TqmCurrency());
        d.show();
        EXPECT_EQ(d.TitleLabel()->text(), "退单菜品 - [0001 - 牛肉]");
        EXPECT_EQ(d.QtyLabel()->text(), "2");
        EXPECT_EQ(d.PriceLabel()->text(), _CRY + "30.00");
        EXPECT_EQ(d.AmountLabel()->text(), _CRY + "60.00");
        EXPECT_EQ(d.ReceivedLabel()->text(), _CRY + "54.00");
        type(d.QtyEdit(), QString::fromUtf8(c.qty));
        if (*c.amount)
            type(d.AmountEdit(), QString::fromUtf8(c.amount));
        typeText(d.NoteBox()->lineEdit(), QString::fromUtf8(c.note));
        // What would be kept is shown only for a return that can be.
        if (c.message != "需要录入退单备注！" &&
            c.message != TfmDiningItemCheckReturn::NothingReturnedMessage()) {
            EXPECT_EQ(d.RemainAmountLabel()->text(), "-") << c.message.toStdString();
            if (c.message.contains("数量") || c.message == NotAFigureMessage("1,5")) {
                EXPECT_EQ(d.RemainQtyLabel()->text(), "-") << c.message.toStdString();
            }
        }
        click(d.OkButton());
        EXPECT_EQ(m_messages, QStringList{c.message}) << c.message.toStdString();
        EXPECT_TRUE(d.isVisible()) << c.message.toStdString();
    }
    // 1 of 2 presets its part of what was received and what remains of it.
    TfmDiningItemCheckReturn d;
    d.Prepare(line, 0, QString(), TqmCurrency());
    type(d.QtyEdit(), "1");
    EXPECT_EQ(d.AmountEdit()->text(), "27.00");
    EXPECT_EQ(d.RemainQtyLabel()->text(), "1");
    EXPECT_EQ(d.RemainAmountLabel()->text(), _CRY + "27.00");
    type(d.AmountEdit(), "20");
    EXPECT_EQ(d.RemainAmountLabel()->text(), _CRY + "34.00");
    type(d.QtyEdit(), "2");
    EXPECT_EQ(d.AmountEdit()->text(), "54.00");

    // A money-only refund is one; 0 takes back this window's return of the
    // line.
    for (const auto& [presetQty, presetAmount, qty, amount] :
         {std::tuple{0.0, TqmCurrency(), "0", "5"}, std::tuple{1.0, money("27"), "0", "0"}}) {
        m_messages.clear();
        TfmDiningItemCheckReturn taken;
        taken.Prepare(line, presetQty, QStringLiteral("不好吃"), presetAmount);
        taken.show();
        type(taken.QtyEdit(), QString::fromUtf8(qty));
        type(taken.AmountEdit(), QString::fromUtf8(amount));
        click(taken.OkButton());
        EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
        EXPECT_EQ(taken.result(), QDialog::Accepted) << qty << " " << amount;
    }

    // Taking this window's return back keeps the note of the one saved.
    TCheckReturnLine noted = line;
    noted.SavedNote = noted.CheckReturnNote = QStringLiteral("少上一份");
    TDiningCheckReturn::ApplyReturn(noted, 1, money("27"), QStringLiteral("不好吃"));
    EXPECT_EQ(noted.CheckReturnNote, QStringLiteral("不好吃"));
    TDiningCheckReturn::ApplyReturn(noted, 0, TqmCurrency(), QStringLiteral("不好吃"));
    EXPECT_EQ(noted.CheckReturnNote, QStringLiteral("少上一份"));

    // With 1 returned for 27.00 before, 1 is left and 27.00: the limits are
    // what is left, and named as they may be typed.
    line.SavedQty = 1;
    line.SavedAmount = money("27");
    const struct {
        const char* qty;
        const char* amount;
        QString message;
    } later[] = {
        {"2", "", TfmDiningItemCheckReturn::BeyondReturnableQtyMessage(1)},
        {"1", "27.01", TfmDiningItemCheckReturn::BeyondReceivedMessage(money("27"))},
    };
    for (const auto& c : later) {
        m_messages.clear();
        TfmDiningItemCheckReturn again;
        again.Prepare(line, 0, QString(), TqmCurrency());
        again.show();
        EXPECT_EQ(again.ReturnedQtyLabel()->text(), "1");
        EXPECT_EQ(again.ReturnedAmountLabel()->text(), _CRY + "27.00");
        type(again.QtyEdit(), QString::fromUtf8(c.qty));
        if (*c.amount)
            type(again.AmountEdit(), QString::fromUtf8(c.amount));
        typeText(again.NoteBox()->lineEdit(), "不好吃");
        click(again.OkButton());
        EXPECT_EQ(m_messages, QStringList{c.message}) << c.message.toStdString();
        EXPECT_TRUE(again.isVisible());
    }
}

// The reprint offers by kind, status and rights.
TEST_P(DiningBillViewTest, TheReprintsOfferedFollowTheBillsKindAndStatus)
{
    const struct {
        const char* entry;
        const char* status;
        bool pos, back, receipt, kitchen;
    } cases[] = {
        {"DINING_BILL", "BILL_STATUS", true, true, false, true},
        {"DINING_BILL", "CHECKOUT_STATUS", true, true, true, false},
        {"DINING_BILL", "SIGN_CHECKOUT_STATUS", true, false, true, false},
        {"DINING_SHORT_ORDER", "CHECKOUT_STATUS", true, true, true, false},
        {"DINING_SHORT_ORDER", "SIGN_CHECKOUT_STATUS", false, true, true, true},
        {"DINING_SHORT_ORDER", "SIGN_CHECKOUT_STATUS", true, false, false, false},
        {"DINING_BILL", "CANCEL_STATUS", true, true, false, false},
    };
    for (const auto& c : cases) {
        const TDiningReprintOffer offer = DiningReprintOffer(c.entry, c.status, c.pos, c.back);
        EXPECT_EQ(offer.Receipt, c.receipt) << c.entry << " " << c.status;
        EXPECT_EQ(offer.Kitchen, c.kitchen) << c.entry << " " << c.status;
    }
}

// What the view shows of an open table bill and a paid quick-service bill.
TEST_P(DiningBillViewTest, TheViewShowsTheBillAndOffersWhatItsStatusAllows)
{
    addBill({.id = "B1", .status = "BILL_STATUS"});
    addLine("B1", "L1", "D1", 5, 30, 2, 1);
    addLine("B1", "L2", "D2", 1, 20);
    addBill({.id = "B2", .entry = "DINING_SHORT_ORDER", .amount = "20"});
    addLine("B2", "L3", "D2", 1, 20);
    auto list = openList("B1");
    bool shown = false;
    inView([&](TfmDiningBillView* v) {
        shown = true;
        EXPECT_EQ(v->windowTitle(), "消费详情");
        EXPECT_EQ(v->FieldText("消费单号:"), "XFB1");
        EXPECT_EQ(v->FieldText("餐台:"), "A01(一号桌)");
        EXPECT_EQ(v->FieldText("消费总金额："), _CRY + "80.00");
        EXPECT_EQ(v->ReserveButton()->text(), "[无]");
        EXPECT_EQ(v->LineGrid()->topLevelItem(0)->text(TfmDiningBillView::ColItem),
                  "0001 - 牛肉(退2,赠1,剩5)");
        EXPECT_EQ(v->LineGrid()->topLevelItem(1)->text(TfmDiningBillView::ColItem), "0002 - 水饺");
        EXPECT_FALSE(v->ReturnButton()->isVisible());
        EXPECT_FALSE(v->SaveButton()->isVisible());
        EXPECT_TRUE(v->CheckoutButton()->isVisible());
        // An open table bill: only the kitchen may have its ticket again.
        EXPECT_FALSE(v->RePrintPosButton()->isEnabled());
        EXPECT_TRUE(v->RePrintBackButton()->isEnabled());
        v->Pages()->setCurrentIndex(3);
        EXPECT_TRUE(v->RePrintPosTip()->isVisible());
        EXPECT_FALSE(v->RePrintBackTip()->isVisible());
        v->Pages()->setCurrentIndex(0);
        saveScreenshot(v, "TfmDiningBillView");
        // The reservation field of a bill without one does nothing.
        click(v->ReserveButton());
        EXPECT_TRUE(m_messages.isEmpty());
        // The quick-service bill stands before it in the list (newest
        // number first).
        ASSERT_TRUE(v->PrevButton()->isVisible());
        click(v->PrevButton());
        EXPECT_EQ(v->FieldText("消费单号:"), "XFB2");
        EXPECT_FALSE(v->CheckoutButton()->isVisible());
        EXPECT_TRUE(v->RePrintPosButton()->isEnabled());
        EXPECT_FALSE(v->RePrintBackButton()->isEnabled());
        EXPECT_FALSE(v->PrevButton()->isEnabled());
        EXPECT_TRUE(v->NextButton()->isEnabled());
        click(v->CloseButton());
    });
    click(list->ViewButton());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    // The list colours: an open bill brown, a paid one dark green, the
    // number in the list's own colour.
    QAbstractItemModel* model = list->ListPage()->ListView()->GridView()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString docNo = model->index(row, 1).data().toString();
        const QColor expected = docNo == "XFB1" ? QColor(189, 84, 0) : QColor(0, 90, 0);
        EXPECT_EQ(model->index(row, 2).data(Qt::ForegroundRole).value<QColor>(), expected)
            << docNo.toStdString();
        EXPECT_NE(model->index(row, 1).data(Qt::ForegroundRole).value<QColor>(), expected);
    }
}

// "结账" hands an open table bill to the checkout window; once it settled,
// the view closes.
TEST_P(DiningBillViewTest, AnOpenTableBillIsSettledFromTheView)
{
    addBill({.id = "B1", .status = "BILL_STATUS"});
    addLine("B1", "L1", "D2", 2, 20);
    exec("UPDATE DiningTable SET DiningStatus = 'DINING', DiningBillID = 'B1'"
         " WHERE TableID = 'A01'");
    auto list = openList("B1");
    bool settled = false;
    inView([&](TfmDiningBillView* v) {
        WhenShown<TfmDiningBill>(
            [&](TfmDiningBill* w) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return w->isEnabled(); }, kPatienceMs));
                type(w->findChild<QLineEdit*>("cxCurrencyAcutalPay"), "50");
                click(w->findChild<QPushButton*>("cxBtnBill"));
                settled = w->SaveSuccess();
            },
            m_watches.get());
        click(v->CheckoutButton());
        EXPECT_FALSE(v->isVisible());
    });
    click(list->ViewButton());
    EXPECT_TRUE(settled) << m_messages.join('\n').toStdString();
    EXPECT_EQ(TDiningService::GetDiningBillStatusByID("B1"), "CHECKOUT_STATUS");
}

// With the print program running: the receipt comes out as a PDF and both
// logs get their row; the reason is offered next time.
TEST_P(DiningBillViewTest, AReceiptReprintPrintsAndLeavesItsTrace)
{
    paidBill();
    posReceiptsToPdf();
    startPrintProgram();
    auto list = openList("B1");
    EXPECT_TRUE(list->RePrintPosAction()->isEnabled());
    EXPECT_FALSE(list->RePrintBackAction()->isEnabled());
    ASSERT_TRUE(reprintReceipt(list, "客人要求", [](TfmDiningRePrintPos* w) {
        EXPECT_EQ(w->windowTitle(), "补打收银小票");
        EXPECT_EQ(w->FieldText("单号:"), "XFB1");
        EXPECT_EQ(w->FieldText("实付金额:"), _CRY + "80.00元");
        EXPECT_EQ(w->FieldText("收银人:"), "张三");
        // No reason: a hint and nothing printed.
        click(w->PrintButton());
        EXPECT_TRUE(w->isVisible());
        EXPECT_NE(w->ValidateHint()->ControlItem(w->ReasonBox()), nullptr);
    }));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    const QString text = waitForPdf("*_收银.pdf");
    EXPECT_TRUE(text.contains("牛肉")) << text.toStdString();
    EXPECT_TRUE(text.contains("XFB1")) << text.toStdString();
    TqmDataSetPtr log = TLogService::GetPrintLogByBillID("B1");
    ASSERT_EQ(log->RecordCount(), 1);
    EXPECT_EQ(log->AsString("PrintType"), "DINING_PRINT");
    EXPECT_EQ(log->AsString("Reason"), "客人要求");
    EXPECT_TRUE(log->AsString("Notes").startsWith("补打收银小票，单号:XFB1，实收金额:" + _CRY +
                                                  "80.00元。 菜品如下：牛肉  2份  " + _CRY +
                                                  "60.00元 | "))
        << log->AsString("Notes").toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM Logs WHERE ActionType = '收银补打'"
                    " AND Notes = '单号:XFB1' AND WarnLevel = 1"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Memo WHERE MemoType = 'REPRINT_DISH_MEMO'"
                    " AND Memo = '客人要求'"),
              1);
    // The next reprint offers the reason.
    QStringList offered;
    WhenShown<TfmDiningRePrintBack>(
        [&](TfmDiningRePrintBack* w) {
            for (int i = 0; i < w->ReasonBox()->count(); ++i)
                offered << w->ReasonBox()->itemText(i);
            click(w->CancelButton());
        },
        m_watches.get());
    EXPECT_FALSE(TqmEntityForm::LoadEntity("TfmDiningRePrintBack", "B1"));
    EXPECT_EQ(offered, QStringList{"客人要求"});
}

// The receipt of a bill given back after checkout, reprinted: it says what
// the guest paid in the end, and lists the tenders as the bill's pay lines
// keep them (the cash net of the change) with what went back in each tender
// on a row of its own, as the hand-over lists a shift's; the reprint window
// lists the same rows whole. Refunds go back the way the bill was paid, in
// proportion to what each tender paid. The figures are worked out by hand.
TEST_P(DiningBillViewTest, AReceiptAfterAReturnAfterCheckoutSaysWhatWasPaidInTheEnd)
{
    struct TTender {
        const char* method;
        const char* amount;
        const char* face;
    };
    const struct {
        const char* name;
        // 2 x the first price and 1 x the second; what was paid by which
        // tender (cash as kept, net of the change), the change, and the
        // quantities returned of each line in one return.
        double first;
        double second;
        QList<TTender> tenders;
        const char* change;
        QList<int> returned;
        const char* paid;
        const char* refunded;
        QStringList rows;
    } cases[] = {
        // 70.00 handed over in cash, 20.00 back, and 30.00 by WeChat for
        // 80.00; one of the two beef back: its share 30.00 goes back 50:30.
        {"partial, cash and WeChat",
         30,
         20,
         {{"_CASE", "50", "0"}, {"WX", "30", "0"}},
         "20",
         {1, 0},
         "50.00",
         "30.00",
         {"[现金支付] 50.00", "[微信支付] 30.00", "[结账后退款（现金）] -18.75",
          "[结账后退款（微信）] -11.25"}},
        // 145.00 handed over for 140.00, 120.00 in cash (5.00 back) and a
        // voucher of 25.00; everything back: each tender gets back what it
        // paid, and the guest paid nothing in the end.
        {"whole, cash and a voucher",
         50,
         40,
         {{"_CASE", "115", "0"}, {"VOU", "25", "25"}},
         "5",
         {2, 1},
         "0.00",
         "140.00",
         {"[现金支付] 115.00", "[代金券支付] 25.00", "  面额 25.00", "[结账后退款（现金）] -115.00",
          "[结账后退款（代金券）] -25.00"}},
    };
    exec("INSERT INTO PayMethod (PayMethodID, Code, Name) VALUES ('WX', '03', '微信')");
    exec("INSERT INTO PayMethod (PayMethodID, Code, Name, IsFaceAmout)"
         " VALUES ('VOU', '04', '代金券', 1)");
    posReceiptsToPdf();
    startPrintProgram();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("R%1").arg(++n);
        const QByteArray due = QByteArray::number(2 * c.first + c.second);
        addBill({.id = id, .amount = due.constData()});
        addLine(id, id + "L1", "D1", 2, c.first);
        addLine(id, id + "L2", "D2", 1, c.second);
        int payLine = 0;
        for (const TTender& t : c.tenders)
            exec("INSERT INTO DiningBillPayLine (BillPayLineID, BillID, PayMethodID, Amount,"
                 " FaceAmount) VALUES (:L, :B, :M, :A, :F)",
                 bill(id)
                     .Add("L", id + "P" + QString::number(++payLine))
                     .Add("M", t.method)
                     .Add("A", QVariant::fromValue(money(t.amount)))
                     .Add("F", QVariant::fromValue(money(t.face))));
        exec("UPDATE DiningBill SET CoinsAmount = :C WHERE BillID = :B",
             bill(id).Add("C", QVariant::fromValue(money(c.change))));
        auto list = openList(id);
        bool shown = false;
        inView([&](TfmDiningBillView* v) {
            shown = true;
            for (int line = 0; line < c.returned.size(); ++line) {
                if (c.returned[line] == 0)
                    continue;
                WhenShown<TfmDiningItemCheckReturn>(
                    [&](TfmDiningItemCheckReturn* d) {
                        type(d->QtyEdit(), QString::number(c.returned[line]));
                        d->NoteBox()->setFocus();
                        typeText(d->NoteBox()->lineEdit(), "菜品质量问题");
                        click(d->OkButton());
                        if (d->isVisible())
                            d->reject();
                    },
                    m_watches.get());
                clickItem(v->LineGrid(), v->LineGrid()->topLevelItem(line));
                click(v->ReturnButton());
            }
            click(v->SaveButton());
            EXPECT_FALSE(v->isVisible()) << m_messages.join('\n').toStdString();
        });
        click(list->CheckReturnButton());
        ASSERT_TRUE(shown);
        ASSERT_EQ(TDiningService::GetDiningBillByID(id)->AsCurrency("ReturnAmount"),
                  money(c.refunded));

        QStringList window;
        QStringList listed;
        ASSERT_TRUE(reprintReceipt(list, "客人要求", [&](TfmDiningRePrintPos* w) {
            window << w->FieldText("实付金额:")
                   << w->FieldText(TfmDiningRePrintPos::RefundCaption());
            QTreeWidget* grid = w->PayRowsGrid();
            EXPECT_TRUE(grid->isVisible());
            for (int r = 0; r < grid->topLevelItemCount(); ++r) {
                listed << grid->topLevelItem(r)->text(0) + " " +
                              grid->topLevelItem(r)->text(1).remove(_CRY);
                // Each row reads whole in its column.
                for (int column : {0, 1})
                    EXPECT_LE(
                        grid->fontMetrics().horizontalAdvance(grid->topLevelItem(r)->text(column)),
                        grid->columnWidth(column))
                        << grid->topLevelItem(r)->text(column).toStdString();
            }
        }));
        const QString paid = QString::fromLatin1(c.paid);
        const QString refunded = QString::fromLatin1(c.refunded);
        EXPECT_EQ(window, (QStringList{_CRY + paid + "元", _CRY + refunded + "元"}));
        EXPECT_EQ(listed, c.rows);
        // The view's 支付详情 lists the tenders in the reprint's order, its
        // refunds under the payments alike.
        {
            QStringList detail;
            bool viewed = false;
            inView([&](TfmDiningBillView* v) {
                viewed = true;
                QTreeWidget* grid = v->PayGrid();
                for (int r = 0; r < grid->topLevelItemCount(); ++r)
                    detail << grid->topLevelItem(r)->text(0);
            });
            click(list->ViewButton());
            ASSERT_TRUE(viewed);
            QStringList expected;
            for (const QString& row : c.rows)
                if (row.startsWith('['))
                    expected << row.section(']', 0, 0).mid(1).remove("支付");
            EXPECT_EQ(detail, expected);
        }
        EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
        const QString file = waitForPdfFile(QStringLiteral("*_收银.pdf"));
        ASSERT_FALSE(file.isEmpty());
        const QStringList lines = pdfLines(file);
        QFile::remove(file);
        const QString printed = lines.join('\n');
        // The pay rows as printed, one a line: a method and an amount.
        // (the face's row is indented, which the text of the page loses).
        const QRegularExpression payRow("^\\s*(\\[[^\\]]+\\]|面额) (-?[0-9,]+\\.[0-9]{2})$");
        QStringList rows;
        TqmCurrency sum;
        for (const QString& line : lines)
            if (const QRegularExpressionMatch m = payRow.match(line); m.hasMatch()) {
                rows << (m.captured(1).startsWith('[') ? m.captured(1)
                                                       : TqmPosPrinter::FaceRowName()) +
                            " " + m.captured(2);
                if (m.captured(1).startsWith('['))
                    sum += TqmCurrency::Parse(m.captured(2).remove(',')).value_or(TqmCurrency());
            }
        EXPECT_EQ(rows, c.rows) << printed.toStdString();
        EXPECT_TRUE(lines.contains("实付金额: " + _CRY + paid)) << printed.toStdString();
        EXPECT_TRUE(lines.contains("应付金额: " + _CRY + paid)) << printed.toStdString();
        EXPECT_TRUE(lines.contains("退单金额: " + _CRY + refunded)) << printed.toStdString();
        // The change is in the cash as it stayed.
        EXPECT_FALSE(printed.contains("找零金额")) << printed.toStdString();
        EXPECT_EQ(sum, money(c.paid));
    }
}

// One dish of two at 1 to the kitchen: its ticket, a "BACK_PRINT" row, and
// the bill's quantities as they were. Without a dish nothing happens.
TEST_P(DiningBillViewTest, AKitchenReprintSendsTheChosenDishOnly)
{
    addBill({.id = "B1", .status = "BILL_STATUS"});
    addLine("B1", "L1", "D1", 2, 30);
    addLine("B1", "L2", "D2", 1, 20);
    kitchenTicketsToPdf();
    startPrintProgram();
    bool shown = false;
    inView([&](TfmDiningBillView* v) {
        EXPECT_EQ(v->Pages()->currentIndex(), 3);
        WhenShown<TfmDiningRePrintBack>(
            [&](TfmDiningRePrintBack* w) {
                shown = true;
                typeText(w->ReasonBox()->lineEdit(), "单子丢了");
                click(w->PrintButton());
                EXPECT_EQ(m_messages, QStringList{TfmDiningRePrintBack::NoDishMessage()});
                m_messages.clear();
                ASSERT_EQ(w->OrderedGrid()->topLevelItemCount(), 2);
                // Moved over and back, then over again: the preset stays
                // the ordered 2.
                click(w->SelectAllButton());
                click(w->UnselectAllButton());
                clickItem(w->OrderedGrid(), w->OrderedGrid()->topLevelItem(1));
                clickItem(w->OrderedGrid(), w->OrderedGrid()->topLevelItem(0));
                click(w->SelectButton());
                ASSERT_EQ(w->SelectedGrid()->topLevelItemCount(), 1);
                QTreeWidgetItem* chosen = w->SelectedGrid()->topLevelItem(0);
                EXPECT_EQ(chosen->text(TfmDiningRePrintBack::SelDish), "牛肉");
                EXPECT_EQ(chosen->text(TfmDiningRePrintBack::SelRePrintQty), "2");
                // 3 is more than ordered: back to 2; then 1.
                for (const char* typed : {"3", "1"}) {
                    w->SelectedGrid()->setFocus();
                    w->SelectedGrid()->setCurrentItem(chosen, TfmDiningRePrintBack::SelRePrintQty);
                    QTest::keyClick(w->SelectedGrid(), Qt::Key_F2);
                    // The cell's editor; the one of the round before may
                    // still wait for its deletion.
                    QLineEdit* editor = nullptr;
                    for (QLineEdit* e : w->SelectedGrid()->viewport()->findChildren<QLineEdit*>())
                        if (e->isVisible())
                            editor = e;
                    ASSERT_NE(editor, nullptr) << typed;
                    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClicks(editor, typed);
                    QTest::keyClick(editor, Qt::Key_Return);
                    // The grid takes the typed value on its next turn.
                    QCoreApplication::processEvents();
                }
                EXPECT_EQ(m_messages, QStringList{"补打数量不能大于点菜数量！"});
                m_messages.clear();
                EXPECT_EQ(chosen->text(TfmDiningRePrintBack::SelRePrintQty), "1");
                saveScreenshot(w, "TfmDiningRePrintBack");
                click(w->PrintButton());
                EXPECT_FALSE(w->isVisible());
            },
            m_watches.get());
        click(v->RePrintBackButton());
        // The view shows the new row of the reprint log.
        ASSERT_EQ(v->PrintLogGrid()->topLevelItemCount(), 1);
        EXPECT_EQ(v->PrintLogGrid()->topLevelItem(0)->text(2), "后厨补打");
    });
    auto list = openList("B1");
    click(list->RePrintButton());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    const QString text = waitForPdf("*_厨房.pdf");
    EXPECT_TRUE(text.contains("牛肉")) << text.toStdString();
    EXPECT_FALSE(text.contains("水饺")) << text.toStdString();
    TqmDataSetPtr log = TLogService::GetPrintLogByBillID("B1");
    ASSERT_EQ(log->RecordCount(), 1);
    EXPECT_EQ(log->AsString("PrintType"), "BACK_PRINT");
    EXPECT_EQ(log->AsString("Notes"),
              "补打后厨单，单号:XFB1，消费金额:" + _CRY + "80.00元。 补打菜品如下：牛肉  1份 | ");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Logs WHERE ActionType = '后厨补打'"), 1);
    EXPECT_EQ(scalar("SELECT Quantity FROM DiningBillLine WHERE BillLineID = 'L1'").toDouble(), 2);
    EXPECT_EQ(scalar("SELECT BackPrintQty FROM DiningBillLine WHERE BillLineID = 'L1'").toDouble(),
              2);
}

// A kitchen ticket of the bill waits in the print program (its CUPS queue
// refuses jobs): a reprint of its dish asks first, naming the dish; "No"
// prints nothing and leaves no row, "Yes" reprints, and the kitchen gets
// both once the queue takes jobs again.
TEST_P(DiningBillViewTest, AKitchenReprintAsksWhileTheDishesTicketStillWaits)
{
    const QString kitchen = QStringLiteral("厨房打印机");
    TPrivateCupsServer cups;
    ASSERT_TRUE(cups.StartWith({kitchen})) << cups.Error().toStdString();
    ASSERT_TRUE(cups.Reject(kitchen, QStringLiteral("纸卷用完"))) << cups.Error().toStdString();
    sendBeefTicketTo(kitchen);
    ASSERT_EQ(WaitPrintTaskCount(), 1);

    QStringList asked;
    QList<QMessageBox::StandardButton> answers{QMessageBox::No, QMessageBox::Yes};
    TqmWindows::GetWindows().SetShowQuestionHook(
        [&](QWidget*, const QString& text, QMessageBox::StandardButtons) {
            asked << text;
            return answers.isEmpty() ? QMessageBox::No : answers.takeFirst();
        });
    const auto noQuestions = qScopeGuard([] { TqmWindows::GetWindows().SetShowQuestionHook({}); });
    bool shown = false;
    inView([&](TfmDiningBillView* v) {
        WhenShown<TfmDiningRePrintBack>(
            [&](TfmDiningRePrintBack* w) {
                shown = true;
                typeText(w->ReasonBox()->lineEdit(), "单子丢了");
                clickItem(w->OrderedGrid(), w->OrderedGrid()->topLevelItem(0));
                click(w->SelectButton());
                ASSERT_EQ(w->SelectedGrid()->topLevelItem(0)->text(TfmDiningRePrintBack::SelDish),
                          "牛肉");
                click(w->PrintButton());
                EXPECT_TRUE(w->isVisible()) << "the cashier chose not to";
                EXPECT_EQ(WaitPrintTaskCount(), 1);
                EXPECT_EQ(count("SELECT COUNT(*) FROM PrintLog"), 0);
                click(w->PrintButton());
                EXPECT_FALSE(w->isVisible());
            },
            m_watches.get());
        click(v->RePrintBackButton());
    });
    auto list = openList("B1");
    click(list->RePrintButton());
    ASSERT_TRUE(shown);
    EXPECT_EQ(asked, QStringList(2, TfmDiningRePrintBack::StillWaitingQuestion(
                                        {{"牛肉", TqmWaitingTickets{.Printer = 1}}})));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM PrintLog"), 1);
    EXPECT_EQ(WaitPrintTaskCount(), 2);

    ASSERT_TRUE(cups.Accept(kitchen)) << cups.Error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return cups.Printed(kitchen).size() == 2 && WaitPrintTaskCount() == 0; }, 120000))
        << cups.Log().right(3000).toStdString();
    EXPECT_TRUE(pdfText(cups.Printed(kitchen)[1]).contains("[补打]"));
}

// A kitchen ticket of the bill is in doubt in the print program (its print
// server keeps no record of finished jobs, so whether it printed is not
// known): a reprint of its dish says so, and that the ticket prints again
// only when the print program retries it, never by itself; "No" prints
// nothing.
TEST_P(DiningBillViewTest, AKitchenReprintSaysATicketInDoubtPrintsOnlyWhenRetried)
{
    const QString kitchen = QStringLiteral("厨房打印机");
    TPrivateCupsServer cups;
    cups.KeepNoJobHistory();
    ASSERT_TRUE(cups.StartWith({kitchen})) << cups.Error().toStdString();
    sendBeefTicketTo(kitchen);
    ASSERT_TRUE(QTest::qWaitFor([] { return WaitingKitchenTickets("XFB1", "牛肉").Operator == 1; },
                                120000));
    EXPECT_EQ(WaitingKitchenTickets("XFB1", "牛肉").Printer, 0);

    const QStringList asked = askedOnKitchenReprint(false);
    ASSERT_EQ(asked, QStringList{TfmDiningRePrintBack::StillWaitingQuestion(
                         {{"牛肉", TqmWaitingTickets{.Operator = 1}}})});
    EXPECT_TRUE(asked[0].contains(QStringLiteral("重试打印"))) << asked[0].toStdString();
    EXPECT_FALSE(asked[0].contains(QStringLiteral("打印机恢复后"))) << asked[0].toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM PrintLog"), 0);
    EXPECT_EQ(cups.Printed(kitchen).size(), 1);
}

// A dish has one kitchen ticket in doubt (its print server keeps no record
// of finished jobs) and one waiting for a second kitchen whose queue refuses
// jobs: the reprint's question names the dish under both, each with how
// many of its tickets wait so, rather than only the first it finds.
TEST_P(DiningBillViewTest, AKitchenReprintCountsADishsTicketsUnderEveryWait)
{
    const QString kitchen = QStringLiteral("厨房打印机");
    const QString second = QStringLiteral("二号厨房");
    TPrivateCupsServer cups;
    cups.KeepNoJobHistory();
    ASSERT_TRUE(cups.StartWith({kitchen, second})) << cups.Error().toStdString();
    ASSERT_TRUE(cups.Reject(second, QStringLiteral("纸卷用完"))) << cups.Error().toStdString();
    sendBeefTicketTo(kitchen);
    ASSERT_TRUE(QTest::qWaitFor([] { return WaitingKitchenTickets("XFB1", "牛肉").Operator == 1; },
                                120000));
    // The beef ordered again for the second kitchen, twice.
    exec("UPDATE SysSetting SET SysValue = :P WHERE SysKey = 'BACK_PRINTER'",
         TqmParameters().Add("P", second));
    TSettingService::ClearBackPrinterCache();
    for (int round = 0; round < 2; ++round) {
        exec("UPDATE DiningBillLine SET BackPrintQty = 0 WHERE BillLineID = 'L1'");
        ASSERT_EQ(TqmBackPrinter::PrintNewDishTickets("B1"), QString());
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            const TqmWaitingTickets waiting = WaitingKitchenTickets("XFB1", "牛肉");
            return waiting.Printer == 2 && waiting.Operator == 1 && waiting.Release == 0;
        },
        120000));

    const QStringList asked = askedOnKitchenReprint(true);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("打印机恢复后就会自动打印：牛肉 2张。")))
        << asked[0].toStdString();
    EXPECT_TRUE(asked[0].contains(QStringLiteral("只有在打印程序中重试打印才会再打印：牛肉 1张。")))
        << asked[0].toStdString();
    EXPECT_TRUE(asked[0].contains(QStringLiteral("现在补打，厨房会收到两次。")))
        << asked[0].toStdString();
    // The other dish of the bill has no ticket waiting.
    EXPECT_FALSE(asked[0].contains(QStringLiteral("水饺"))) << asked[0].toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM PrintLog"), 0);
    EXPECT_EQ(cups.Printed(kitchen).size(), 1);
    EXPECT_TRUE(cups.Printed(second).isEmpty());
}

// With no print program nothing goes out, the cashier is told, and neither
// reprint leaves a log row.
TEST_P(DiningBillViewTest, AReprintThatDidNotGoOutLeavesNoTrace)
{
    paidBill();
    posReceiptsToPdf();
    kitchenTicketsToPdf();
    const QStringList reprints{"TfmDiningRePrintPos", "TfmDiningRePrintBack"};
    for (const QString& formClass : reprints) {
        m_messages.clear();
        WhenShown<TfmDiningRePrint>(
            [&](TfmDiningRePrint* w) {
                if (auto* back = qobject_cast<TfmDiningRePrintBack*>(w))
                    click(back->SelectAllButton());
                typeText(w->ReasonBox()->lineEdit(), "客人要求");
                click(w->PrintButton());
                EXPECT_TRUE(w->isVisible());
                click(w->CancelButton());
            },
            m_watches.get());
        EXPECT_FALSE(TqmEntityForm::LoadEntity(formClass, "B1"));
        EXPECT_EQ(m_messages, QStringList{NoPrintProgramMessage()}) << formClass.toStdString();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM PrintLog"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Logs WHERE ActionType IN ('收银补打', '后厨补打')"), 0);
}

QM_INSTANTIATE_BOOK_TESTS(DiningBillViewTest);
