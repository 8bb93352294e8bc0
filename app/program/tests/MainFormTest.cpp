// The main window on a book: its caption menus and their permission codes,
// the status panels, the drawn caption icons, and the commands that open
// windows by class name. Writes a picture of the window under the build
// folder (or QM_SCREENSHOT_DIR) for review.
#include "MainForm.h"
#include "../../../components/tests/WhenShown.h"
#include "About.h"
#include "ClickCheckBox.h"
#include "DiningHome.h"
#include "DiningShortOrder.h"
#include "DiningWindows.h"
#include "EntryListForm.h"
#include "ListPage.h"
#include "LocalPrograms.h"
#include "MasterDataWindows.h"
#include "PressCommand.h"
#include "ReportForm.h"
#include "Screenshots.h"
#include "SettingHome.h"
#include "StockHome.h"
#include "StockWindows.h"
#include "TempEnvFolder.h"
#include "TestBook.h"
#include "ThrowawayPgServer.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmChildForm.h"
#include "qmDataChangeMonitor.h"
#include "qmDataMessage.h"
#include "qmEntityForm.h"
#include "qmGraphicBtn.h"
#include "qmLocalChannel.h"
#include "qmLongText.h"
#include "qmPrintTaskClient.h"
#include "qmScreenFit.h"
#include "qmSession.h"
#include "qmToast.h"
#include "qmUserLogin.h"
#include "qmWindows.h"
#include "qmWindowsTab.h"

#include "ClassOperations.h"
#include "ReportsWindows.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// The cashier home screen, standing in for the real one under its class
// name: counts the table operations the main window calls.
class TfmDiningHomeStub : public TqmChildForm {
    Q_OBJECT
public:
    Q_INVOKABLE void CustomerTableOpen() { calls << "CustomerTableOpen"; }
    Q_INVOKABLE void TableAddBill() { calls << "TableAddBill"; }
    Q_INVOKABLE void DiningBill() { calls << "DiningBill"; }
    QStringList calls;
};

// A document window of the stock area, standing in for the real one under
// its class name; its list page shows nothing.
class TfmStockTakeStub : public TfmEntryListForm {
    Q_OBJECT
public:
    TfmStockTakeStub() { setWindowTitle(QStringLiteral("领料出库单")); }
    int newEntities = 0;

protected:
    bool DoNewEntity(const QStringList* params) override
    {
        ++newEntities;
        return TfmEntryListForm::DoNewEntity(params);
    }
};

namespace {

class MainFormTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmSession* s = TqmSession::GetSession();
        s->Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('S37', '01', '总仓')");
        s->Execute("INSERT INTO PosSite (PosSiteID, Code, Name, StockID) "
                   "VALUES ('P37', '001', '收银台一', 'S37')");
        s->Execute("INSERT INTO UserLogin (UserLoginID, LoginName, Name) "
                   "VALUES ('T37C', 'cashier', '王收银')");
        s->Execute("INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin) "
                   "VALUES ('T37A', 'boss', '李老板', 1)");
        for (const char* code : {"_DINING_BILL_OPEN", "_DINING_BILL", "_PURCHASE_RECEIVE"})
            s->Execute("INSERT INTO UserLoginPermission (UserLoginID, PermissionID,"
                       " ReadPermission, EditPermission) VALUES ('T37C', :P, 1, 1)",
                       TqmParameters().Add("P", QString::fromLatin1(code)));
        TUserLoginService::LoadUserLoginsCache();
        logIn("T37C");

        QFile file(dir.filePath("App.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[AppSetting]\r\nLastLoginID=\r\n");
        file.close();
        env = std::make_unique<TqmAppEnv>(dir.filePath("App.ini"));
        env->LocalPosSiteID = "P37";
        env->StoreName = "湘味小馆";
        env->BookName = "湘味小馆帐套";
        TqmWindows::GetWindows().SetShowMessageHook(
            [this](QWidget*, const QString& text) { messages << text; });
    }
    void TearDown() override
    {
        main.reset();
        for (TqmChildForm* form : QList<TqmChildForm*>(TqmWindows::GetWindows().Windows()))
            delete form;
        TqmWindows::GetWindows().SetShowMessageHook({});
        logIn(QString());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TestBookFixture::TearDown();
    }

    static void logIn(const QString& userID)
    {
        TUserLoginService::SetCurrentUserLogin(userID);
        TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    }

    TfmMain& open()
    {
        main = std::make_unique<TfmMain>(*env);
        main->resize(1280, 720);
        main->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        return *main;
    }

    // The main window of the boss with the quick-service counter at hand;
    // the counter, once it shows, tells its caption and closes unasked (for
    // as long as watches lives).
    TfmMain& openWithCounter(QObject& watches, QString* caption = nullptr)
    {
        TqmWindows::RegisterFormClass<TfmDiningShortOrder>();
        logIn("T37A");
        TfmMain& w = open();
        w.SetMenuPermission();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        WhenShown<TfmDiningShortOrder>(
            [caption](TfmDiningShortOrder* counter) {
                if (caption)
                    *caption = counter->windowTitle();
                counter->DataChangeMonitor()->SetChanged(false);
                counter->close();
            },
            &watches);
        return w;
    }

    // The stand-in home screen shown in the main window, which then has
    // the keyboard again.
    static TfmDiningHomeStub* showHomeStub(TfmMain& w)
    {
        TqmWindows::RegisterFormClass("TfmDiningHome", [] { return new TfmDiningHomeStub; });
        auto* home = qobject_cast<TfmDiningHomeStub*>(
            TqmWindows::GetWindows().CreateShowForm("TfmDiningHome"));
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        return home;
    }

    void clickCaption(QPoint pos)
    {
        QTest::mouseClick(main->Caption(), Qt::LeftButton, Qt::NoModifier, pos);
    }
    QPoint titleAt(TqmFormMenu menu) const { return main->Caption()->MenuBounds(menu).center(); }

    TTempEnvFolder runtime{"XDG_RUNTIME_DIR"};
    QTemporaryDir dir;
    std::unique_ptr<TqmAppEnv> env;
    std::unique_ptr<TfmMain> main;
    QStringList messages;
};

QStringList menuTitles(const TfmMainCaption& caption)
{
    QStringList titles;
    for (auto m : {TqmFormMenu::hfmDining, TqmFormMenu::hfmStock, TqmFormMenu::hfmReport,
                   TqmFormMenu::hfmSystem, TqmFormMenu::hfmHelp})
        titles << caption.MenuName(m);
    return titles;
}

} // namespace

TEST_P(MainFormTest, ShowsTheMenusAndTheStationInItsPanels)
{
    TfmMain& w = open();
    EXPECT_EQ(menuTitles(*w.Caption()),
              (QStringList{"餐厅营业", "货品管理", "营业分析", "系统设置", "帮助"}));
    EXPECT_EQ(w.lblStore->text(), QStringLiteral("湘味小馆"));
    EXPECT_EQ(w.lblKeys->text(), QStringLiteral("F4点菜 F6 快餐  F12 钱箱"));
    EXPECT_EQ(w.lblSite->text(), QStringLiteral("本机站点:[收银台一(总仓)]"));
    EXPECT_EQ(w.lblBookUser->text(), QStringLiteral("帐套名:湘味小馆帐套  用户名:王收银[cashier]"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("湘味小馆 [Velmaro软件]"));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(w.WindowsTab()->height(), 47);
    EXPECT_EQ(TqmWindows::GetWindows().MdiArea(), w.MdiArea());

    // The titles stand right to left from 100 px left of the minimise icon.
    const TfmMainCaption& c = *w.Caption();
    const int minimize = c.IconBounds(TqmFormIcon::hfiMinimize).left();
    EXPECT_EQ(minimize, w.Caption()->width() - 67);
    EXPECT_EQ(c.MenuBounds(TqmFormMenu::hfmHelp).left(), minimize - 100);
    EXPECT_EQ(c.MenuBounds(TqmFormMenu::hfmDining).left(), minimize - 380);

    EXPECT_TRUE(
        SaveScreenshot(w, QStringLiteral("MainWindow_%1.png")
                              .arg(engine() == TestEngine::SQLite ? "SQLite" : "PostgreSQL")));
}

TEST_P(MainFormTest, CommandsFollowTheUsersPermissionCodes)
{
    TfmMain& w = open();
    ASSERT_NE(w.FindCommand("领料出库"), nullptr);
    EXPECT_FALSE(w.FindCommand("领料出库")->isEnabled());
    // Cost prices are not changed by who may only take goods in.
    EXPECT_FALSE(w.FindCommand("存货调价")->isEnabled());
    EXPECT_TRUE(w.FindCommand("采购入库")->isEnabled());
    EXPECT_TRUE(w.FindCommand("顾客开台 F1")->isEnabled());
    EXPECT_FALSE(w.FindCommand("交班")->isEnabled());
    EXPECT_FALSE(w.FindCommand("打开钱箱 F12")->isEnabled());
    // A code on a sub-menu holds for the whole sub-menu.
    EXPECT_FALSE(w.FindCommand("库存分析")->isEnabled());
    EXPECT_FALSE(w.FindCommand("营业报表")->isEnabled());
    // Entries without a code stay open to everyone.
    for (const char* open : {"锁屏密码修改", "切换操作员", "退出系统", "关于", "锁屏", "钱箱",
                             " 关闭 ", "打印服务后台运行状态", "操作日志"})
        EXPECT_TRUE(w.FindCommand(QString::fromUtf8(open))->isEnabled()) << open;

    // An administrator holds every code.
    logIn("T37A");
    w.SetMenuPermission();
    for (QAction* action : w.CodedCommands())
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();

    // And the refresh takes a right away again.
    logIn("T37C");
    w.SetMenuPermission();
    EXPECT_FALSE(w.FindCommand("领料出库")->isEnabled());
}

TEST_P(MainFormTest, AClickOnTheTitleOfAnOpenMenuClosesItWithoutOpeningItAgain)
{
    TfmMain& w = open();
    TfmMainCaption& c = *w.Caption();
    QMenu* stock = c.PopupMenu(TqmFormMenu::hfmStock);
    clickCaption(titleAt(TqmFormMenu::hfmStock));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stock->isVisible(); }, 60000));
    EXPECT_EQ(c.MenuState(TqmFormMenu::hfmStock), csPressed);

    // Moving over the next title with the menu open opens that one instead.
    QMenu* report = c.PopupMenu(TqmFormMenu::hfmReport);
    const QPoint next = c.mapToGlobal(titleAt(TqmFormMenu::hfmReport));
    QMouseEvent slide(QEvent::MouseMove, stock->mapFromGlobal(next), next, Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(stock, &slide);
    EXPECT_TRUE(QTest::qWaitFor([&] { return report->isVisible(); }, 60000));
    EXPECT_FALSE(stock->isVisible());
    EXPECT_EQ(c.MenuState(TqmFormMenu::hfmReport), csPressed);
    EXPECT_EQ(c.MenuState(TqmFormMenu::hfmStock), csNormal);

    // The click on the open menu's title: the popup closes on the press, and
    // the press that reaches the title afterwards is swallowed.
    clickCaption(titleAt(TqmFormMenu::hfmReport));
    QTest::qWait(20);
    if (report->isVisible()) {
        // The platform kept the popup and handed the press to the caption
        // directly: close it as the press outside the popup would, then
        // hand the press on.
        report->hide();
        clickCaption(titleAt(TqmFormMenu::hfmReport));
    }
    QTest::qWait(20);
    EXPECT_FALSE(report->isVisible());
    EXPECT_NE(c.MenuState(TqmFormMenu::hfmReport), csPressed);

    // Once the moment has passed, a click opens the menu again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !c.IsDebouncing(); }, 60000));
    clickCaption(titleAt(TqmFormMenu::hfmReport));
    EXPECT_TRUE(QTest::qWaitFor([&] { return report->isVisible(); }, 60000));
    report->hide();
}

TEST_P(MainFormTest, TheMaximiseIconRestoresAMaximisedWindow)
{
    TfmMain& w = open();
    TfmMainCaption& c = *w.Caption();
    w.showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isMaximized(); }, 60000));
    QTest::mouseMove(&c, c.IconBounds(TqmFormIcon::hfiMaximize).center());
    QMouseEvent move(QEvent::MouseMove, c.IconBounds(TqmFormIcon::hfiMaximize).center(),
                     c.mapToGlobal(c.IconBounds(TqmFormIcon::hfiMaximize).center()), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&c, &move);
    EXPECT_EQ(c.TrackIcon(), TqmFormIcon::hfiRestore);
    EXPECT_EQ(c.IconState(TqmFormIcon::hfiRestore), csHot);
    clickCaption(c.IconBounds(TqmFormIcon::hfiMaximize).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isMaximized(); }, 60000));
}

// Restored from maximised, the window keeps the book's and the operator's
// names in its status bar, however long the names and however narrow the
// window is then made: the other panels give way first.
TEST_P(MainFormTest, TheBookAndTheOperatorStayInTheStatusBarWhenTheWindowIsRestored)
{
    env->BookName = QStringLiteral("长").repeated(50);
    env->StoreName = QStringLiteral("店").repeated(50);
    main = std::make_unique<TfmMain>(*env);
    TfmMain& w = *main;
    w.showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isMaximized() && w.isVisible(); }, 60000));
    TfmMainCaption& c = *w.Caption();
    // The restore icon, as a finger presses it.
    const QPoint icon = c.IconBounds(TqmFormIcon::hfiMaximize).center();
    QTest::mouseMove(&c, icon);
    QMouseEvent move(QEvent::MouseMove, icon, c.mapToGlobal(icon), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&c, &move);
    clickCaption(icon);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isMaximized(); }, 60000));
    const QRegularExpression shown("^帐套名:(.+)  用户名:(.+)$");
    const auto namesShown = [&] {
        const QRegularExpressionMatch m = shown.match(w.lblBookUser->ShownText());
        return m.hasMatch() && m.captured(1).size() >= 2 && m.captured(2).size() >= 2;
    };
    EXPECT_TRUE(QTest::qWaitFor(namesShown, 60000)) << w.lblBookUser->ShownText().toStdString();
    EXPECT_GE(w.width(), std::min(1024, w.screen()->availableGeometry().width()));
    // Narrower and narrower, down to the least the window takes.
    for (int width = w.width(); width >= w.minimumSizeHint().width(); width -= 120) {
        w.resize(width, w.height());
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return w.statusBar()->width() <= width && namesShown(); }, 60000))
            << width << ": " << w.lblBookUser->ShownText().toStdString();
    }
}

TEST_P(MainFormTest, ABlankStoreNameKeepsTheCaptionAndASiteChangeRefreshesThePanel)
{
    env->StoreName = "  ";
    TfmMain& w = open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Velmaro软件"));

    TqmSession::GetSession()->Execute("UPDATE PosSite SET Name = '吧台' WHERE PosSiteID = 'P37'");
    EXPECT_EQ(w.lblSite->text(), QStringLiteral("本机站点:[收银台一(总仓)]"));
    TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(
        nullptr, TqmDataMessage(nullptr, "wmCurrentPosSite"), true);
    EXPECT_EQ(w.lblSite->text(), QStringLiteral("本机站点:[吧台(总仓)]"));
}

TEST_P(MainFormTest, EntriesOpenTheirWindowsByClassNameOrSaySoPlainly)
{
    logIn("T37A");
    TfmMain& w = open();
    TqmWindows::RegisterFormClass("TfmStockTake", [] { return new TfmStockTakeStub; });
    w.FindCommand("领料出库")->trigger();
    auto* take = qobject_cast<TfmStockTakeStub*>(
        TqmWindows::GetWindows().GetWindowByIntanceSign("TfmStockTake"));
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->newEntities, 1);
    EXPECT_EQ(take->ListWindowsIntanceSign(), QStringLiteral("TfmStockTake"));
    EXPECT_EQ(w.WindowsTab()->TabBar()->tabText(0), QStringLiteral("领料出库单"));
    EXPECT_TRUE(messages.isEmpty());

    // An entry whose window is not part of the program (unregistered here;
    // the start-up test registers every one).
    TqmWindows::UnregisterFormClass("TfmMemberMasterList");
    w.FindCommand("会员管理")->trigger();
    ASSERT_EQ(messages, QStringList{TfmMain::NotAvailableText("会员管理")});
    EXPECT_EQ(messages.first(), QStringLiteral("\"会员管理\"暂未提供。"));

    // The table commands act on the cashier home screen: with it closed they
    // do nothing at all.
    messages.clear();
    for (const char* command : {"顾客开台 F1", "修改登记", "更换餐台", "点菜下单 F4", " 结帐 "})
        w.FindCommand(QString::fromUtf8(command))->trigger();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_P(MainFormTest, TableCommandsCallTheOpenCashierHomeScreen)
{
    logIn("T37A");
    TfmMain& w = open();
    TqmWindows::RegisterFormClass("TfmDiningHome", [] { return new TfmDiningHomeStub; });
    auto* home =
        qobject_cast<TfmDiningHomeStub*>(TqmWindows::GetWindows().CreateShowForm("TfmDiningHome"));
    ASSERT_NE(home, nullptr);
    w.FindCommand(" 开台 ")->trigger();
    w.FindCommand("点菜下单 F4")->trigger();
    EXPECT_EQ(home->calls, (QStringList{"CustomerTableOpen", "TableAddBill"}));
    EXPECT_TRUE(messages.isEmpty());
    // An operation the home screen does not offer is said plainly.
    w.FindCommand("更换餐台")->trigger();
    EXPECT_EQ(messages, QStringList{TfmMain::NotAvailableText("更换餐台")});
}

namespace {

// The commands as the cashier reads them: caption, function key, permission
// code and what each opens (a class, a home screen operation, a class
// operation, a report file, or the main window's own work).
struct TCommandCase {
    const char* bar;
    const char* caption;
    const char* key;
    const char* code;
    const char* target;
};

// clang-format off
const TCommandCase kExpectedCommands[] = {
    {"工具条", " 开台 ", "F1", "_DINING_BILL_OPEN", "CustomerTableOpen"},
    {"工具条", "点菜", "F4", "_DINING_BILL_ADD", "TableAddBill"},
    {"工具条", " 结帐 ", "F5", "_DINING_BILL", "DiningBill"},
    {"工具条", " 快餐 ", "F6", "_DINING_SHORT_BILL", "TfmDiningShortOrder"},
    {"工具条", "清单", "", "_DINING_BILL", "TfmDiningBillList"},
    {"工具条", " 预订 ", "F7", "_DINING_RESERVE", "TfmDiningReserveSheet"},
    {"工具条", "沽清", "", "_DINING_OUTDINING", "TfmOutDining"},
    {"工具条", " 会员 ", "", "_DINING_MEMBER", "TfmMemberMasterList"},
    {"工具条", "钱箱", "F12", "", "OpenMoneyBox"},
    {"工具条", " 交班 ", "", "_DINING_WORKSHIFT", "TfmWorkShift"},
    {"工具条", "锁屏", "", "", "TfrmScreenLock.LoadScreenLock"},
    {"工具条", "货品", "", "", "TfmStockHome"},
    {"工具条", "报表", "", "", "TfmReportHome"},
    {"工具条", "设置", "", "", "TfmSettingHome"},
    {"工具条", " 关闭 ", "", "", "Close"},
    {"餐厅营业", "顾客开台 F1", "", "_DINING_BILL_OPEN", "CustomerTableOpen"},
    {"餐厅营业", "修改登记", "", "_DINING_BILL_OPEN", "CustomerTableEdit"},
    {"餐厅营业", "更换餐台", "", "_DINING_BILL_OPEN", "DiningChangeTable"},
    {"餐厅营业", "点菜下单 F4", "", "_DINING_BILL_ADD", "TableAddBill"},
    {"餐厅营业", "顾客结帐 F5", "", "_DINING_BILL", "DiningBill"},
    {"餐厅营业", "消费清单", "", "_DINING_BILL", "TfmDiningBillList"},
    {"餐厅营业", "快餐外卖 F6", "", "_DINING_SHORT_BILL", "TfmDiningShortOrder"},
    {"餐厅营业", "预订管理", "", "_DINING_RESERVE", "TfmDiningReserveSheet"},
    {"餐厅营业", "交班", "", "_DINING_WORKSHIFT", "TfmWorkShift"},
    {"餐厅营业", "交班清单", "", "_DINING_WORKSHIFT", "TfmWorkShift"},
    {"餐厅营业", "打开钱箱 F12", "", "_DINING_WORKSHIFT", "OpenMoneyBox"},
    {"餐厅营业", "锁屏密码修改", "", "", "TfrmScreenLockPwd"},
    {"餐厅营业", "当前操作员密码修改", "", "", "TfmUserLoginPassword.LoadForm"},
    {"餐厅营业", "切换操作员", "", "", "Restart"},
    {"餐厅营业", "退出系统", "", "", "Close"},
    {"货品管理", "采购入库", "", "_PURCHASE_RECEIVE", "TfmReceive"},
    {"货品管理", "采购退货", "", "_PURCHASE_RECEIVE_RE", "TfmReceiveReturn"},
    {"货品管理", "领料出库", "", "_STOCK_TAKE", "TfmStockTake"},
    {"货品管理", "退料入库", "", "_STOCK_TAKE_RETURN", "TfmStockTakeReturn"},
    {"货品管理", "仓库调拨", "", "_STOCK_TRANSFER", "TfmStockTransfer"},
    {"货品管理", "仓库盘点", "", "_STOCK_CHECK", "TfmStockCheck"},
    {"货品管理", "成本计算", "", "_STOCK_COST_CALC", "TfmCostCalculate"},
    {"货品管理", "存货调价", "", "_STOCK_COST_CALC", "TfmCostAdjustList"},
    {"营业分析", "营业报表", "", "_DINING_REPORT", ""},
    {"营业分析", "营业综合统计报表(小票打)", "", "", "TemplateReport/ZhongHeTongjiRpt.xml"},
    {"营业分析", "营业收入日汇总表(小票打)", "", "", "DiningBillPayRpt.xml"},
    {"营业分析", "营业收入成本利润报表(小票打)", "", "", "TemplateReport/YingyeLirenRpt.xml"},
    {"营业分析", "菜品分类明细汇总(小票打)", "", "", "TemplateReport/DiningProductRpt.xml"},
    {"营业分析", "会员消费日汇总表(小票打)", "", "", "MemberDiningRpt.xml"},
    {"营业分析", "会员充值卡消费报表", "", "", "MemberICCardRpt.xml"},
    {"营业分析", "会员信息报表", "", "", "MemberRpt.xml"},
    {"营业分析", "会员挂账单", "", "", "DiningBillRpt.xml"},
    {"营业分析", "营业分析", "", "_DINING_REPORT", ""},
    {"营业分析", "消费账单", "", "", "DiningBillRpt.xml"},
    {"营业分析", "消费账单汇总(按餐台汇总)", "", "", "DiningBillRpt.xml"},
    {"营业分析", "消费明细清单", "", "", "DiningBillLineRpt.xml"},
    {"营业分析", "消费明细分析表[按菜品]", "", "", "DiningBillLineRpt.xml"},
    {"营业分析", "消费明细分析表[按餐台]", "", "", "DiningBillLineRpt.xml"},
    {"营业分析", "库存货品吧台消费(毛利)表", "", "", "StockDiningBillLineRpt.xml"},
    {"营业分析", "采购分析", "", "_STOCK_REPORT", ""},
    {"营业分析", "货品采购明细表", "", "", "PurchaseRpt.xml"},
    {"营业分析", "货品采购汇总表[货品]", "", "", "PurchaseRpt.xml"},
    {"营业分析", "货品采购汇总表[供应商]", "", "", "PurchaseRpt.xml"},
    {"营业分析", "领料出库分析", "", "_STOCK_REPORT", ""},
    {"营业分析", "领料退料明细表", "", "", "StockTakeRpt.xml"},
    {"营业分析", "领料退料汇总表", "", "", "StockTakeRpt.xml"},
    {"营业分析", "盘点分析", "", "_STOCK_REPORT", ""},
    {"营业分析", "盘点报盈报亏明细表", "", "", "StockCheckRpt.xml"},
    {"营业分析", "盘点报盈报亏汇总表", "", "", "StockCheckRpt.xml"},
    {"营业分析", "库存分析", "", "_STOCK_REPORT", ""},
    {"营业分析", "库存货品分布表", "", "", "StockBalanceRpt.xml"},
    {"营业分析", "库存货品分布表(小票打)", "", "", "StockBalanceRpt.xml"},
    {"营业分析", "库存货品流水明细帐", "", "", "StockFlowDetailRpt.xml"},
    {"营业分析", "库存货品进出汇总表", "", "", "StockFlowTotalRpt.xml"},
    {"营业分析", "库存货品进出分类汇总表", "", "", "StockFlowCategoryTotalRpt.xml"},
    {"系统设置", "菜品、原料", "", "_SETTING_PRODUCT", "TfmProductTreeView.LoadCategory"},
    {"系统设置", "餐台", "", "_SETTING_TABLE", "TfmDiningTableMasterList"},
    {"系统设置", "仓库", "", "_SETTING_STOCK", "TfmStockList"},
    {"系统设置", "部门/服务员(员工)", "", "_SETTING_EMPLOYEE", "TfmDepartmentTreeView.LoadDepartment"},
    {"系统设置", "服务员等级", "", "_SETTING_EMPLOYEE", "TfmEmployeeRankList"},
    {"系统设置", "操作人员", "", "_SETTING_SYS", "TfmUserLoginList"},
    {"系统设置", "供应商", "", "_SETTING_SUPPLIER", "TfmSupplierMasterList"},
    {"系统设置", "会员管理", "", "_DINING_MEMBER", "TfmMemberMasterList"},
    {"系统设置", "支付方式", "", "_SETTING_SYS", "TfmPayMethodList"},
    {"系统设置", "营业时段", "", "_SETTING_SYS", "TfmBusinessTimeList"},
    {"系统设置", "点菜备注", "", "_SETTING_DATA", "TfmDiningMemoList"},
    {"系统设置", "收银设置", "", "_SETTING_SYS", "TfmPosSetting"},
    {"系统设置", "收银站点", "", "_SETTING_SYS", "TfmPosSiteList"},
    {"系统设置", "打印设置(前台、后厨)", "", "_SETTING_SYS", "TfmPrintSetting"},
    {"系统设置", "打印模版", "", "_SETTING_SYS", "TPrintTplMainForm"},
    {"系统设置", "打印服务后台运行状态", "", "", "PrintStatus"},
    {"系统设置", "帐套管理", "", "_SETTING_SYS", "DvDb"},
    {"系统设置", "数据回收站", "", "_SETTING_SYS", "TfmDataRecycle.Load"},
    {"系统设置", "操作日志", "", "", ""},
    {"系统设置", "操作日志", "", "_SETTING_SYS", "TfmLogsList"},
    {"系统设置", "消费单补打日志", "", "_SETTING_SYS", "TfmPrintLogList"},
    {"帮助", "帮助手册", "", "", "Help"},
    {"帮助", "关于", "", "", "TfmAbout"},
};
// clang-format on

} // namespace

TEST_P(MainFormTest, TheCommandTableHoldsEveryEntryAndTheBarsAreBuiltFromIt)
{
    const QList<TqmMainCommand>& table = TfmMain::CommandTable();
    ASSERT_EQ(table.size(), static_cast<qsizetype>(std::size(kExpectedCommands)));
    for (qsizetype i = 0; i < table.size(); ++i) {
        const TCommandCase& want = kExpectedCommands[i];
        const TqmMainCommand& got = table[i];
        SCOPED_TRACE(got.Caption.toStdString());
        EXPECT_EQ(got.Bar, QString::fromUtf8(want.bar));
        EXPECT_EQ(got.Caption, QString::fromUtf8(want.caption));
        EXPECT_EQ(got.Key, QString::fromUtf8(want.key));
        EXPECT_EQ(got.Code, QString::fromUtf8(want.code));
        EXPECT_EQ(got.Target, QString::fromUtf8(want.target));
    }
    // The arguments some commands hand their window: the page to open, the
    // setting or product kind to show, the book manager's start option.
    auto entry = [&](const QString& caption) {
        for (const TqmMainCommand& c : table)
            if (c.Caption == caption)
                return c;
        return TqmMainCommand();
    };
    EXPECT_EQ(entry("收银设置").Params, QStringList{"POS_SETTING"});
    EXPECT_TRUE(entry("打印设置(前台、后厨)").Params.isEmpty());
    EXPECT_EQ(entry("交班清单").Params, QStringList{"Page=HANDOVER_LIST"});
    EXPECT_EQ(entry(" 交班 ").Params, QStringList{"Page=HANDOVER"});
    EXPECT_EQ(entry("菜品、原料").Params, QStringList{"DINING"});
    EXPECT_EQ(entry("帐套管理").Params, QStringList{"-autoopen"});
    EXPECT_EQ(entry("消费单补打日志").SubMenu, QStringLiteral("操作日志"));
    EXPECT_EQ(entry("库存货品分布表(小票打)").Params, QStringList{"StockBanlanceDetailProduct80"});
    EXPECT_EQ(entry("营业综合统计报表(小票打)").Way, TqmCommandWay::T);

    // Every entry stands in its bar with its code and its key.
    TfmMain& w = open();
    for (const TqmMainCommand& c : table) {
        QAction* action = c.Bar == TfmMain::ToolBarName() ? w.FindToolCommand(c.Caption)
                                                          : w.FindCommand(c.Caption);
        ASSERT_NE(action, nullptr) << c.Caption.toStdString();
        if (c.SubMenu.isEmpty()) {
            EXPECT_EQ(action->property("KeyTip").toString(), c.Code) << c.Caption.toStdString();
        }
        EXPECT_EQ(action->shortcut(), QKeySequence(c.Key)) << c.Caption.toStdString();
    }
}

TEST_P(MainFormTest, EveryWindowEntrySaysPlainlyUntilItsClassIsPartOfTheProgram)
{
    logIn("T37A");
    TfmMain& w = open();
    QStringList started;
    w.StartProgram = [&](const QString& program, const QStringList& arguments) {
        started << QFileInfo(program).fileName() + ' ' + arguments.join(' ');
        return true;
    };
    QList<QUrl> opened;
    w.OpenAddress = [&](const QUrl& address) {
        opened << address;
        return true;
    };
    using W = TqmCommandWay;
    for (const TqmMainCommand& c : TfmMain::CommandTable()) {
        // Own work and home screen operations are not windows; a class (or
        // class operation) a test registered is part of the program now.
        if (c.Way == W::H || c.Way == W::Own || c.Way == W::Sub ||
            TqmWindows::IsFormClassRegistered(c.Target) ||
            (c.Way == W::Op && TqmClassOperations::IsRegistered(c.Target.section('.', 0, 0),
                                                                c.Target.section('.', 1))))
            continue;
        // Reports open through their window's class operation once their
        // definition ships.
        if ((c.Way == W::T || c.Way == W::R) &&
            TqmClassOperations::IsRegistered(
                c.Way == W::T ? "TfmTemplateReportForm" : "TfmReportForm", "OpenReport") &&
            QFileInfo::exists(QDir(TqmAppPaths::SettingDir()).filePath("Report/" + c.Target)))
            continue;
        messages.clear();
        QAction* action = c.Bar == TfmMain::ToolBarName() ? w.FindToolCommand(c.Caption)
                                                          : w.FindCommand(c.Caption);
        // "操作日志" is both a sub-menu and its first entry.
        if (!c.SubMenu.isEmpty() && c.Caption == c.SubMenu)
            action = w.FindCommand(c.SubMenu)->menu()->actions().value(0);
        ASSERT_NE(action, nullptr);
        action->trigger();
        QString plain = c.Caption.trimmed();
        plain.remove(QRegularExpression(" F\\d+$"));
        EXPECT_EQ(messages, QStringList{TfmMain::NotAvailableText(plain)})
            << c.Caption.toStdString();
    }

    // A template report entry hands its definition file and template to the
    // template report window.
    if (TqmClassOperations::IsRegistered("TfmTemplateReportForm", "OpenReport")) {
        QStringList report;
        TqmClassOperations::Register("TfmTemplateReportForm", "OpenReport",
                                     [&](const QStringList& args) { report = args; });
        messages.clear();
        w.FindCommand("营业综合统计报表(小票打)")->trigger();
        RegisterReportsWindows();
        EXPECT_EQ(report, (QStringList{QDir(TqmAppPaths::SettingDir())
                                           .filePath("Report/TemplateReport/ZhongHeTongjiRpt.xml"),
                                       "ZhongheTongji_80"}));
        EXPECT_TRUE(messages.isEmpty());
    }

    // A named class operation runs once its window registers it, with the
    // argument its command carries.
    QStringList kinds;
    TqmClassOperations::Register("TfmProductTreeView", "LoadCategory",
                                 [&](const QStringList& args) { kinds << args; });
    messages.clear();
    w.FindCommand("菜品、原料")->trigger();
    TqmClassOperations::Register("TfmProductTreeView", "LoadCategory", {});
    EXPECT_EQ(kinds, QStringList{"DINING"});
    EXPECT_TRUE(messages.isEmpty());

    // The book manager starts with its open switch; the help opens the
    // address of App.ini, or the shipped pages, and says so when they are
    // not installed.
    w.FindCommand("帐套管理")->trigger();
    EXPECT_EQ(started, QStringList{"DvDb -autoopen"});
    messages.clear();
    w.FindCommand("帮助手册")->trigger();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(messages, QStringList{TfmMain::NoHelpText()});
    QFile help(dir.filePath("help.html"));
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.close();
    {
        QFile file(dir.filePath("App.ini"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("HelpAddress=" + QUrl::fromLocalFile(help.fileName()).toString().toUtf8() +
                   "\r\n");
    }
    w.FindCommand("帮助手册")->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(help.fileName()));
    EXPECT_EQ(messages.size(), 1);
}

// The drawer commands on a station without a drawer say so instead of
// doing nothing.
TEST_P(MainFormTest, TheDrawerCommandsSayWhenTheStationHasNoDrawer)
{
    logIn("T37A");
    TfmMain& w = open();
    auto* button = w.ToolBar()->widgetForAction(w.FindToolCommand("钱箱"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{TfmMain::NoMoneyBoxText()});
}

// "打印服务后台运行状态" on a station whose print program does not run and
// cannot be started: the cashier hears that it is being started, and then
// why no window comes.
TEST_P(MainFormTest, ThePrintStatusSaysWhenThePrintProgramCannotStart)
{
    TPrivateRuntimeDir runtime;
    SetPrintProgram(QStringLiteral("/nonexistent/DvPrint"));
    const auto restore = qScopeGuard([] { SetPrintProgram({}); });
    TfmMain& w = open();
    PressMenuEntry(w, TqmFormMenu::hfmSystem, QStringLiteral("打印服务后台运行状态"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.AskingPrintProgram(); }, 60000));
    EXPECT_EQ(messages, (QStringList{QStringLiteral("打印后台服务没有运行，现在自动启动！"),
                                     TfmMain::PrintProgramNotStartedText()}));
}

TEST_P(MainFormTest, FunctionKeysPressTheToolbarButtonsAndDoNothingWithTheHomeScreenClosed)
{
    TqmSession::GetSession()->Execute(
        "INSERT INTO UserLoginPermission (UserLoginID, PermissionID, ReadPermission, "
        "EditPermission) VALUES ('T37C', '_DINING_REPORT', 1, 1)");
    TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    TfmMain& w = open();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Without "_STOCK_REPORT" the four stock report sub-menus are shut while
    // the dining reports follow their own code.
    for (const char* sub : {"采购分析", "领料出库分析", "盘点分析", "库存分析"})
        EXPECT_FALSE(w.FindCommand(QString::fromUtf8(sub))->isEnabled()) << sub;
    EXPECT_TRUE(w.FindCommand("营业报表")->isEnabled());
    EXPECT_TRUE(w.FindCommand("营业分析")->isEnabled());

    for (Qt::Key key : {Qt::Key_F1, Qt::Key_F4, Qt::Key_F5})
        QTest::keyClick(&w, key);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();

    logIn("T37A");
    w.SetMenuPermission();
    TfmDiningHomeStub* home = showHomeStub(w);
    ASSERT_NE(home, nullptr);
    for (Qt::Key key : {Qt::Key_F1, Qt::Key_F4, Qt::Key_F5})
        QTest::keyClick(home, key);
    EXPECT_EQ(home->calls, (QStringList{"CustomerTableOpen", "TableAddBill", "DiningBill"}));
    // F6 and F7 name windows that are not registered here (a test of the
    // program's start-up run before in this process registers them).
    TqmWindows::UnregisterFormClass("TfmDiningShortOrder");
    TqmWindows::UnregisterFormClass("TfmDiningReserveSheet");
    QTest::keyClick(home, Qt::Key_F6);
    QTest::keyClick(home, Qt::Key_F7);
    EXPECT_EQ(messages,
              (QStringList{TfmMain::NotAvailableText("快餐"), TfmMain::NotAvailableText("预订")}));
}

TEST_P(MainFormTest, TheSettingsHubFollowsTheRightsOfTheUserAsTheyChange)
{
    TqmSession* s = TqmSession::GetSession();
    s->Execute("INSERT INTO UserLoginPermission (UserLoginID, PermissionID, ReadPermission, "
               "EditPermission) VALUES ('T37C', '_SETTING_SYS', 1, 1)");
    TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    RegisterProgramWindows();
    TfmMain& w = open();
    QToolBar* bar = w.ToolBar();
    QTest::mouseClick(bar->widgetForAction(w.FindToolCommand("设置")), Qt::LeftButton);
    auto* hub = qobject_cast<TfmSettingHome*>(
        TqmWindows::GetWindows().GetWindowByIntanceSign("TfmSettingHome"));
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(hub->windowTitle(), QStringLiteral("系统设置主页"));
    EXPECT_EQ(hub->ButtonLabel("GraphicBtnEmployee")->text(), QStringLiteral("部门员工(服务员) "));
    EXPECT_EQ(hub->ButtonLabel("GraphicBtnPrint")->text(), QStringLiteral("打印设置(前台、后厨) "));
    EXPECT_TRUE(hub->Button("GraphicBtnSite")->isEnabled());
    EXPECT_FALSE(hub->Button("GraphicBtnCookNote")->isEnabled());
    EXPECT_TRUE(
        SaveScreenshot(*hub, QStringLiteral("SettingHome_%1.png")
                                 .arg(engine() == TestEngine::SQLite ? "SQLite" : "PostgreSQL")));

    // The user window takes "_SETTING_SYS" away and tells every window.
    s->Execute("DELETE FROM UserLoginPermission WHERE UserLoginID = 'T37C' "
               "AND PermissionID = '_SETTING_SYS'");
    TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    TqmDataMessage changed;
    changed.DataType = QStringLiteral("wmUserLogin");
    TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(nullptr, changed, false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !hub->Button("GraphicBtnSite")->isEnabled(); }));
    EXPECT_FALSE(hub->Button("GraphicBtnBook")->isEnabled());
    EXPECT_TRUE(hub->Button("GraphicBtnLock")->isEnabled());
    EXPECT_TRUE(hub->Button("GraphicButtonAbout")->isEnabled());

    // A click on a label is a click on its button: a window not part of the
    // program (unregistered here; the start-up test registers every one) is
    // said plainly.
    TqmWindows::UnregisterFormClass("TfmEmployeeRankList");
    messages.clear();
    s->Execute("INSERT INTO UserLoginPermission (UserLoginID, PermissionID, ReadPermission, "
               "EditPermission) VALUES ('T37C', '_SETTING_EMPLOYEE', 1, 1)");
    TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    TqmWindows::GetWindows().NotifyDataUpdateOfSubscriptWindows(nullptr, changed, true);
    QTest::mouseClick(hub->ButtonLabel("GraphicBtnRank"), Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{TfmMain::NotAvailableText("服务员等级")});
}

TEST_P(MainFormTest, TickingAndUntickingTheReminderBoxLeavesTheReminderOn)
{
    env->ReadAppSettingConfig();
    ASSERT_TRUE(env->AppSettingInfo.AutoBackupTip());
    TfmAutoBackupTip tip(*env);
    tip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tip));
    EXPECT_EQ(tip.windowTitle(), QStringLiteral("自动备份提醒"));
    ClickCheckBox(tip.cxCheckTip);
    // Written at once, before the dialog closes.
    EXPECT_FALSE(env->AppSettingInfo.AutoBackupTip());
    {
        TqmAppEnv reread(dir.filePath("App.ini"));
        reread.ReadAppSettingConfig();
        EXPECT_FALSE(reread.AppSettingInfo.AutoBackupTip());
    }
    ClickCheckBox(tip.cxCheckTip);
    EXPECT_TRUE(env->AppSettingInfo.AutoBackupTip());
    TqmAppEnv reread(dir.filePath("App.ini"));
    reread.ReadAppSettingConfig();
    EXPECT_TRUE(reread.AppSettingInfo.AutoBackupTip());
    QTest::mouseClick(tip.cxBtnSaveOk, Qt::LeftButton);
    EXPECT_EQ(tip.result(), QDialog::Accepted);
}

TEST_P(MainFormTest, TheToastShowsTipsForTheirTime)
{
    TfmMain& w = open();
    w.ShowTipMessage("保存成功");
    EXPECT_EQ(w.Toast()->Text(), QStringLiteral("保存成功"));
    EXPECT_TRUE(w.Toast()->HideTimer().isActive());
    EXPECT_EQ(w.Toast()->HideTimer().interval(), 1650);
}

// The print program of this machine could not print a ticket, and later
// printed it: the main window hears both on its socket, the cashier sees
// each in the tip and among the home screen's messages (so nobody reprints a
// ticket that came out after all), and the error log keeps them.
TEST_P(MainFormTest, ATicketThePrintProgramCouldNotPrintReachesTheCashier)
{
    TqmAppPaths::SetOverride({dir.path(), QString(), false});
    TfmMain& w = open();
    TqmWindows::RegisterFormClass("TfmDiningHome", [] { return new TfmDiningHome; });
    auto* home =
        qobject_cast<TfmDiningHome*>(TqmWindows::GetWindows().CreateShowForm("TfmDiningHome"));
    ASSERT_NE(home, nullptr);
    const std::pair<quint32, QString> news[] = {
        {WM_PRINTFAILED, "打印程序未能打印后厨总单[A01]（打印机：厨房打印机），已留在打印队列中稍"
                         "后重试：设置的厨房打印机未找到，请到系统设置->打印设置中设置!"},
        {WM_PRINTDONE, "之前未能打印的后厨总单[A01]（打印机：厨房打印机）现已打印，不要再补打！"},
    };
    for (int i = 0; i < 2; ++i) {
        const auto& [message, text] = news[i];
        EXPECT_EQ(CallAside([&] {
                      return TqmLocalChannel::Send(DorvelMainWindowName, message, text.toUtf8(),
                                                   5000);
                  }),
                  std::optional<qint32>(1));
        EXPECT_EQ(w.Toast()->Text(), text);
        EXPECT_EQ(w.Toast()->HideTimer().interval(), TfmMain::PrintNewsKeepMs);
        // The tip wraps within the main window and the screen: its whole
        // text stands there.
        const QRect area = w.screen()->availableGeometry();
        const QRect tip = w.Toast()->geometry();
        EXPECT_TRUE(area.contains(tip)) << tip.width() << " in " << area.width();
        EXPECT_LE(tip.width(), w.width());
        const auto* label = w.Toast()->findChild<QLabel*>(QStringLiteral("lblTip"));
        ASSERT_NE(label, nullptr);
        EXPECT_LE(label->fontMetrics()
                      .boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap, text)
                      .height(),
                  label->height());
        ASSERT_EQ(home->Messages()->rowCount(), i + 1);
        QStringList shown;
        for (int row = 0; row <= i; ++row) {
            shown << home->Messages()->item(row, 0)->text();
            EXPECT_EQ(home->Messages()->item(row, 2)->text(), "打印程序");
        }
        EXPECT_TRUE(shown.contains(text)) << shown.join('|').toStdString();
    }
    // A message longer than its cell is read whole: in its tip, and, on a
    // touch screen, by a double tap (once the home screen takes touches).
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->isEnabled(); }, 60000));
    QTest::mouseClick(home->PageRight()->tabBar(), Qt::LeftButton, {},
                      home->PageRight()->tabBar()->tabRect(1).center());
    QTableView* view = home->MessageView();
    ASSERT_TRUE(view->isVisible());
    for (int row = 0; row < 2; ++row) {
        const QModelIndex cell = view->model()->index(row, 0);
        EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), cell.data().toString());
        EXPECT_GT(view->fontMetrics().horizontalAdvance(cell.data().toString()),
                  view->visualRect(cell).width())
            << "the message is longer than its cell";
        messages.clear();
        // Two taps: the first presses the cell, the second is the double.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
        EXPECT_EQ(messages, QStringList{cell.data().toString()});
    }
    messages.clear();
    QFile log(QDir(dir.path()).filePath("Error.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logged.contains(news[0].second));
    EXPECT_TRUE(logged.contains(news[1].second));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    TqmAppPaths::ClearOverride();
}

// The about window tells the version the book stands at.
TEST_P(MainFormTest, TheAboutWindowShowsTheBooksVersion)
{
    TqmSession::GetSession()->Execute("UPDATE Version SET Version = 'V5.0.2015.06.10'");
    TfmAbout about;
    EXPECT_EQ(about.lblVersion->text(),
              QStringLiteral("软件版本:V5.0.2015.06.28  帐套版本:V5.0.2015.06.10"));
}

// " 快餐 " (F6) opens the quick-service counter for a new bill.
TEST_P(MainFormTest, F6OpensTheQuickServiceCounter)
{
    QObject watches;
    QString caption;
    TfmMain& w = openWithCounter(watches, &caption);
    QTest::keyClick(&w, Qt::Key_F6);
    TqmWindows::UnregisterFormClass("TfmDiningShortOrder");
    EXPECT_EQ(caption, QStringLiteral("快餐外卖"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// " 快餐 " (F6) while the dish categories cannot be read: the cashier is
// told, and the program runs on.
TEST_P(MainFormTest, F6WithTheDishCategoriesUnreadableSaysSoAndRunsOn)
{
    QObject watches;
    TfmMain& w = openWithCounter(watches);
    TqmSession::GetSession()->Execute("ALTER TABLE ProductCategory RENAME TO ProductCategoryGone");
    QTest::keyClick(&w, Qt::Key_F6);
    TqmWindows::UnregisterFormClass("TfmDiningShortOrder");
    EXPECT_TRUE(messages.contains(QStringLiteral("菜品类别没有读取成功!")))
        << messages.join('|').toStdString();
    EXPECT_TRUE(w.isVisible());
}

// "存货调价" in the stock menu opens the cost adjustments' list.
TEST_P(MainFormTest, TheStockMenuOpensTheCostAdjustmentList)
{
    RegisterStockWindows();
    logIn("T37A");
    TfmMain& w = open();
    w.FindCommand("存货调价")->trigger();
    TqmChildForm* list = TqmWindows::GetWindows().GetWindowByIntanceSign("TfmCostAdjustList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->windowTitle(), QStringLiteral("存货调价列表"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// A list window of the main window whose definition cannot be read (gone,
// or not a definition) does not open: the press says why, no tab is added,
// and the same press opens the list once its definition is back.
TEST_P(MainFormTest, AListWhoseDefinitionCannotBeReadOpensNoTab)
{
    RegisterDiningWindows();
    RegisterMasterDataWindows();
    RegisterStockWindows();
    logIn("T37A");
    TfmMain& w = open();
    w.SetMenuPermission();
    const struct {
        TqmFormMenu title; // hfmNone: the toolbar
        QStringList path;
        const char* windowClass;
        const char* definition;
        bool garbled; // present but not a definition, else gone
    } cases[] = {
        {TqmFormMenu::hfmNone, {"清单"}, "TfmDiningBillList", "DiningBillList.xml", true},
        {TqmFormMenu::hfmDining, {"消费清单"}, "TfmDiningBillList", "DiningBillList.xml", false},
        {TqmFormMenu::hfmStock, {"存货调价"}, "TfmCostAdjustList", "CostAdjustList.xml", true},
        {TqmFormMenu::hfmSystem, {"操作日志", "操作日志"}, "TfmLogsList", "LogsList.xml", false},
        {TqmFormMenu::hfmSystem,
         {"操作日志", "消费单补打日志"},
         "TfmPrintLogList",
         "PrintLogList.xml",
         true},
    };
    QTabBar* tabs = w.WindowsTab()->TabBar();
    for (const auto& c : cases) {
        const std::string what = c.path.join('/').toStdString();
        const QString sign = QString::fromLatin1(c.windowClass);
        auto press = [&] {
            if (c.title == TqmFormMenu::hfmNone)
                PressToolButton(w, c.path.first());
            else
                PressMenuEntry(w, c.title, c.path);
        };
        // A program folder without the shipped list definitions, where the
        // window's own is either gone or garbled.
        QTemporaryDir install;
        QDir(install.path()).mkpath("bin");
        QDir(install.path()).mkpath("Setting/List");
        if (c.garbled) {
            QFile broken(
                QDir(install.path())
                    .filePath(QStringLiteral("Setting/List/") + QString::fromLatin1(c.definition)));
            ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
            broken.write("<List><Columns><Column FieldID=");
        }
        TqmAppPaths::SetOverride({QDir(install.path()).filePath("bin"), QString(), false});
        const auto shipped = qScopeGuard([] { TqmAppPaths::ClearOverride(); });
        const int before = tabs->count();
        messages.clear();
        press();
        TqmAppPaths::ClearOverride();
        ASSERT_EQ(messages.size(), 1) << what << ": " << messages.join('|').toStdString();
        EXPECT_TRUE(messages.first().startsWith(QStringLiteral("加载列表配置文件[")))
            << what << ": " << messages.first().toStdString();
        EXPECT_TRUE(messages.first().contains(QString::fromLatin1(c.definition))) << what;
        EXPECT_EQ(TqmWindows::GetWindows().GetWindowByIntanceSign(sign), nullptr) << what;
        EXPECT_EQ(tabs->count(), before) << what;
        EXPECT_TRUE(w.isVisible());

        // With the shipped definition the same press opens it in a tab.
        messages.clear();
        press();
        auto* list =
            qobject_cast<TqmListChildForm*>(TqmWindows::GetWindows().GetWindowByIntanceSign(sign));
        ASSERT_NE(list, nullptr) << what << ": " << messages.join('|').toStdString();
        EXPECT_NE(list->ListPage()->ListInfo(), nullptr) << what;
        EXPECT_EQ(tabs->count(), before + 1) << what;
        EXPECT_TRUE(messages.isEmpty()) << what << ": " << messages.join('|').toStdString();
        list->close();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !TqmWindows::GetWindows().GetWindowByIntanceSign(sign); }, 60000))
            << what;
    }
}

// A user without "_STOCK_REPORT" meets one rule at the stock hub and in the
// report viewer: the low-stock alarm and the recipe-consumption comparison
// open from both, the stock reports from neither.
TEST_P(MainFormTest, WithoutTheStockReportRightTheHubAndTheViewerOpenTheSameReports)
{
    RegisterStockWindows();
    RegisterReportsWindows();
    logIn("T37C");
    TfmMain& w = open();
    QTest::mouseClick(w.ToolBar()->widgetForAction(w.FindToolCommand("货品")), Qt::LeftButton);
    auto* hub = qobject_cast<TfmStockHome*>(
        TqmWindows::GetWindows().GetWindowByIntanceSign("TfmStockHome"));
    ASSERT_NE(hub, nullptr);
    auto openReport = [] {
        for (TqmChildForm* form : TqmWindows::GetWindows().Windows())
            if (auto* report = qobject_cast<TfmReportForm*>(form))
                return report;
        return static_cast<TfmReportForm*>(nullptr);
    };
    for (QPushButton* button : {hub->btnSafeStock, hub->Button("烹制原料消耗差异分析")}) {
        ASSERT_NE(button, nullptr);
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        TfmReportForm* report = openReport();
        EXPECT_NE(report, nullptr) << messages.join('|').toStdString();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        delete report;
        messages.clear();
    }
    EXPECT_FALSE(hub->Button("库存余额表")->isEnabled());

    const QString reports = QDir(TqmAppPaths::SettingDir()).filePath("Report/");
    TfmReportForm* alarm =
        TfmReportForm::OpenReport(reports + "StockSafeRpt.xml", "StockSafeRptStock");
    EXPECT_NE(alarm, nullptr);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    delete alarm;
    EXPECT_EQ(TfmReportForm::OpenReport(reports + "StockBalanceRpt.xml", "StockBanlanceDetail"),
              nullptr);
    EXPECT_EQ(messages, QStringList{TqmWindows::NoPermissionText()});
}

QM_INSTANTIATE_BOOK_TESTS(MainFormTest);

// The book's server stopped under the home screen, on a PostgreSQL server of
// the test's own.
class MainFormServerLostTest : public TOwnPgServerFixture<MainFormTest> {};

TEST_P(MainFormServerLostTest, F6ShowsTheErrorAndTheProgramRunsOn)
{
    QObject watches;
    TfmMain& w = openWithCounter(watches);
    TfmDiningHomeStub* home = showHomeStub(w);
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(m_server.Stop());

    try {
        QTest::keyClick(home, Qt::Key_F6);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "escaped to the event loop: " << e.what();
    }
    QCoreApplication::processEvents();
    TqmWindows::UnregisterFormClass("TfmDiningShortOrder");
    EXPECT_FALSE(messages.isEmpty()) << "the cashier is told";
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(home->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Book, MainFormServerLostTest, ::testing::Values(TestEngine::PostgreSQL),
                         TestEngineName);

#include "MainFormTest.moc"

namespace {

// A cashier's screen, and what a window manager's title bar takes of it.
constexpr QSize kScreen(1366, 768);
constexpr int kTitleBar = 32;

// Watches every top-level window shown while it lives, whoever opens it:
// each one must belong to a window (so the window manager keeps it above
// that window) and fit the screen with its title bar, its buttons inside it.
class TShownWindowsCheck : public QObject {
public:
    explicit TShownWindowsCheck(QWidget* main)
        : m_main(main)
    {
        qApp->installEventFilter(this);
    }
    ~TShownWindowsCheck() override { qApp->removeEventFilter(this); }

    QStringList seen;
    QStringList faults;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            check(static_cast<QWidget*>(watched));
        return false;
    }

private:
    void check(QWidget* window)
    {
        const Qt::WindowType type = window->windowType();
        if (window == m_main || !window->isWindow() || (type != Qt::Window && type != Qt::Dialog))
            return;
        const QString name =
            QStringLiteral("%1 \"%2\"")
                .arg(QString::fromLatin1(window->metaObject()->className()), window->windowTitle());
        seen << name;
        if (!window->parentWidget())
            faults << name + " has no owner";
        else if (!window->windowHandle() || !window->windowHandle()->transientParent())
            faults << name + " has no transient parent";
        const QSize room(kScreen.width(), kScreen.height() - kTitleBar);
        // A window fitted to a smaller screen than this one before it shows
        // scrolls its content: that content is what must fit this screen,
        // its buttons within it.
        QWidget* page = TqmScreenFit::IsScrolled(window)
                            ? window->findChild<QWidget*>(QStringLiteral("qmScrolledPage"))
                            : nullptr;
        const QSize least = page ? page->minimumSizeHint()
                                 : window->minimumSizeHint().expandedTo(window->minimumSize());
        if (window->width() > room.width() || window->height() > room.height() ||
            least.width() > room.width() || least.height() > room.height())
            faults << QStringLiteral("%1 is %2x%3 (at least %4x%5)")
                          .arg(name)
                          .arg(window->width())
                          .arg(window->height())
                          .arg(least.width())
                          .arg(least.height());
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(window) || button->window() != window)
                continue;
            QWidget* within = page && page->isAncestorOf(button) ? page : window;
            const QRect at(button->mapTo(within, QPoint(0, 0)), button->size());
            if (!within->rect().contains(at))
                faults << QStringLiteral("%1: button \"%2\" lies outside the window")
                              .arg(name, button->text());
        }
    }

    QWidget* m_main;
};

} // namespace

// Every command of the menus and the toolbar that opens a window (modal
// windows, master lists, entity windows, class operations, reports, the
// main window's own dialogs) and every window those open as they come up:
// each belongs to the window it was opened from, so the window manager keeps
// it above the window it blocks, and it fits a 1366x768 screen with its
// buttons in reach. A tab's window fits the main window on that screen.
TEST_P(MainFormTest, EveryCommandsOwnWindowHasAnOwnerAndFitsTheScreen)
{
    logIn("T37A");
    RegisterDiningWindows();
    RegisterMasterDataWindows();
    RegisterStockWindows();
    RegisterReportsWindows();
    RegisterProgramWindows();
    TfmMain& w = open();
    w.resize(kScreen);
    TShownWindowsCheck check(&w);
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == &w || !modal->isVisible())
            return;
        // Nothing was typed: an entity window goes without asking.
        if (auto* entity = qobject_cast<TqmEntityForm*>(modal))
            entity->DataChangeMonitor()->SetChanged(false);
        modal->close();
    });
    closer.start();
    using W = TqmCommandWay;
    // The ways that always show a window of their own; the other ways show
    // one when the station has what they open.
    const QList<W> ownWindow{W::M, W::L, W::EL, W::EN};
    const QStringList ownDialogs{"TfrmScreenLockPwd", "TfmUserLoginPassword.LoadForm", "TfmAbout"};
    const QList<W> mayShow{W::S, W::D, W::Op, W::R, W::T};
    const auto opensWindow = [&](const TqmMainCommand& c) {
        return ownWindow.contains(c.Way) || (c.Way == W::Own && ownDialogs.contains(c.Target));
    };
    // Every command of the menus and the toolbar, then every button of the
    // settings hub the toolbar opens.
    struct Press {
        QString caption;
        bool opens = false;
        std::function<void()> press;
    };
    QList<Press> presses;
    for (const TqmMainCommand& c : TfmMain::CommandTable()) {
        if (!opensWindow(c) && !mayShow.contains(c.Way))
            continue;
        QAction* action = w.FindCommand(c.Caption);
        ASSERT_NE(action, nullptr) << c.Caption.toStdString();
        presses.append({c.Caption, opensWindow(c), [action] { action->trigger(); }});
    }
    for (const TfmSettingHome::TButton& b : TfmSettingHome::Buttons()) {
        if (!opensWindow(b.Command) && !mayShow.contains(b.Command.Way))
            continue;
        const QString name = b.Name;
        presses.append(
            {QStringLiteral("设置/") + b.Command.Caption, opensWindow(b.Command), [name] {
                 auto* hub = qobject_cast<TfmSettingHome*>(
                     TqmWindows::GetWindows().CreateShowForm("TfmSettingHome"));
                 ASSERT_NE(hub, nullptr);
                 ASSERT_NE(hub->Button(name), nullptr) << name.toStdString();
                 QTest::mouseClick(hub->Button(name), Qt::LeftButton);
             }});
    }
    QMdiArea* area = w.MdiArea();
    for (const Press& p : presses) {
        const std::string caption = p.caption.toStdString();
        const qsizetype before = check.seen.size();
        p.press();
        if (p.opens) {
            EXPECT_GT(check.seen.size(), before)
                << caption << " showed nothing: " << messages.join('|').toStdString();
        }
        // A window left open (a tab, a window that is not modal) is looked
        // at and closed before the next command.
        if (QMdiSubWindow* tab = area->activeSubWindow(); tab && tab->widget()) {
            QCoreApplication::processEvents();
            const QSize least = tab->widget()->minimumSizeHint();
            const QSize room = area->viewport()->size();
            if (least.width() > room.width() || least.height() > room.height())
                check.faults << QStringLiteral("tab %1 needs %2x%3 of %4x%5")
                                    .arg(p.caption)
                                    .arg(least.width())
                                    .arg(least.height())
                                    .arg(room.width())
                                    .arg(room.height());
        }
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != &w && top->isVisible() &&
                (top->windowType() == Qt::Window || top->windowType() == Qt::Dialog))
                top->close();
    }
    closer.stop();
    EXPECT_TRUE(check.faults.isEmpty()) << check.faults.join('\n').toStdString();
}
