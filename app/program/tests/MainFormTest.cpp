// The main window on a book: its caption menus and their permission codes,
// the status panels, the drawn caption icons, and the commands that open
// windows by class name. Writes a picture of the window under the build
// folder (or QM_SCREENSHOT_DIR) for review.
#include "MainForm.h"
#include "DiningHome.h"
#include "LocalPrograms.h"
#include "Screenshots.h"
#include "TempEnvFolder.h"
#include "TestBook.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmChildForm.h"
#include "qmDataMessage.h"
#include "qmLocalChannel.h"
#include "qmPrintTaskClient.h"
#include "qmSession.h"
#include "qmToast.h"
#include "qmUserLogin.h"
#include "qmWindows.h"
#include "qmWindowsTab.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>
#include <memory>

// The cashier home screen, standing in for the real one under its class
// name: counts the table operations the main window calls.
class TfmDiningHomeStub : public TqmChildForm {
    Q_OBJECT
public:
    Q_INVOKABLE void CustomerTableOpen() { calls << "CustomerTableOpen"; }
    Q_INVOKABLE void TableAddBill() { calls << "TableAddBill"; }
    QStringList calls;
};

// A document window of the stock area, standing in for the real one under
// its class name.
class TfmStockTakeStub : public TqmChildForm {
    Q_OBJECT
public:
    TfmStockTakeStub() { setWindowTitle(QStringLiteral("领料出库单")); }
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return stock->isVisible(); }, 2000));
    EXPECT_EQ(c.MenuState(TqmFormMenu::hfmStock), csPressed);

    // Moving over the next title with the menu open opens that one instead.
    QMenu* report = c.PopupMenu(TqmFormMenu::hfmReport);
    const QPoint next = c.mapToGlobal(titleAt(TqmFormMenu::hfmReport));
    QMouseEvent slide(QEvent::MouseMove, stock->mapFromGlobal(next), next, Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(stock, &slide);
    EXPECT_TRUE(QTest::qWaitFor([&] { return report->isVisible(); }, 2000));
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return !c.IsDebouncing(); }, 2000));
    clickCaption(titleAt(TqmFormMenu::hfmReport));
    EXPECT_TRUE(QTest::qWaitFor([&] { return report->isVisible(); }, 2000));
    report->hide();
}

TEST_P(MainFormTest, TheMaximiseIconRestoresAMaximisedWindow)
{
    TfmMain& w = open();
    TfmMainCaption& c = *w.Caption();
    w.showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isMaximized(); }, 2000));
    QTest::mouseMove(&c, c.IconBounds(TqmFormIcon::hfiMaximize).center());
    QMouseEvent move(QEvent::MouseMove, c.IconBounds(TqmFormIcon::hfiMaximize).center(),
                     c.mapToGlobal(c.IconBounds(TqmFormIcon::hfiMaximize).center()), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&c, &move);
    EXPECT_EQ(c.TrackIcon(), TqmFormIcon::hfiRestore);
    EXPECT_EQ(c.IconState(TqmFormIcon::hfiRestore), csHot);
    clickCaption(c.IconBounds(TqmFormIcon::hfiMaximize).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isMaximized(); }, 2000));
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
    TqmChildForm* take =
        TqmWindows::GetWindows().GetWindowByIntanceSign("TfmStockTakeTfmStockTake");
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(w.WindowsTab()->TabBar()->tabText(0), QStringLiteral("领料出库单"));
    EXPECT_TRUE(messages.isEmpty());

    w.FindCommand("仓库盘点")->trigger();
    EXPECT_EQ(messages, QStringList{TfmMain::NotAvailableText("仓库盘点")});
    EXPECT_EQ(messages.first(), QStringLiteral("\"仓库盘点\"暂未提供。"));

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

TEST_P(MainFormTest, TheToastShowsTipsForTheirTime)
{
    TfmMain& w = open();
    w.ShowTipMessage("保存成功");
    EXPECT_EQ(w.Toast()->Text(), QStringLiteral("保存成功"));
    EXPECT_TRUE(w.Toast()->HideTimer().isActive());
    EXPECT_EQ(w.Toast()->HideTimer().interval(), 1650);
}

// The print program of this machine could not print a ticket: the main
// window hears it on its socket, the cashier sees it in the tip and among
// the home screen's messages, and the error log keeps it.
TEST_P(MainFormTest, ATicketThePrintProgramCouldNotPrintReachesTheCashier)
{
    TqmAppPaths::SetOverride({dir.path(), QString(), false});
    TfmMain& w = open();
    TqmWindows::RegisterFormClass("TfmDiningHome", [] { return new TfmDiningHome; });
    auto* home =
        qobject_cast<TfmDiningHome*>(TqmWindows::GetWindows().CreateShowForm("TfmDiningHome"));
    ASSERT_NE(home, nullptr);
    const QString text = "打印程序未能打印后厨总单[A01]（打印机：厨房打印机），已留在打印队列中稍后"
                         "重试：设置的厨房打印机未找到，请到系统设置->收银设置中设置!";

    EXPECT_EQ(CallAside([&] {
                  return TqmLocalChannel::Send(DorvelMainWindowName, WM_PRINTFAILED, text.toUtf8(),
                                               5000);
              }),
              std::optional<qint32>(1));
    EXPECT_EQ(w.Toast()->Text(), text);
    EXPECT_EQ(w.Toast()->HideTimer().interval(), TfmMain::PrintFailureKeepMs);
    ASSERT_EQ(home->Messages()->rowCount(), 1);
    EXPECT_EQ(home->Messages()->item(0, 0)->text(), text);
    EXPECT_EQ(home->Messages()->item(0, 2)->text(), "打印程序");
    QFile log(QDir(dir.path()).filePath("Error.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(text));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    TqmAppPaths::ClearOverride();
}

QM_INSTANTIATE_BOOK_TESTS(MainFormTest);

#include "MainFormTest.moc"
