// The main road of a restaurant through the cashier program's own windows,
// on both engines: the program started in process on a fresh sample book, the
// cashier logged in, a table opened for four from the home screen's map, two
// dishes ordered and sent to the kitchen, the bill settled in cash with
// change, the kitchen ticket and the receipt printed to PDF files by the print
// program through the sample's own printers, untouched, and the table free
// again on the map.
#include "../../../services/tests/PrintProgramRun.h"
#include "DiningBill.h"
#include "DiningGrid.h"
#include "DiningHome.h"
#include "DiningOpen.h"
#include "DiningSpend.h"
#include "DorvelHarness.h"
#include "LocalPrograms.h"
#include "MainForm.h"
#include "Screenshots.h"
#include "TestBook.h"
#include "WhenShown.h"
#include "qmClock.h"
#include "qmDataBaseService.h"
#include "qmDiningService.h"
#include "qmPrintTaskClient.h"
#include "qmSettingService.h"

#include <QCheckBox>
#include <QPointer>
#include <QRandomGenerator>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace {

constexpr int kPatienceMs = 120000;

// The sample restaurant's table A01 and two of its dishes.
const QString kTable = QStringLiteral("101");
const QString kKungPaoChicken = QStringLiteral("103"); // 宫保鸡丁 38.00
const QString kShreddedPork = QStringLiteral("104");   // 鱼香肉丝 32.00

TqmSession& s()
{
    return *TqmSession::GetSession();
}

QString tableState(const QString& tableID)
{
    TqmDataSetPtr t = s().ExecQuery("SELECT DiningStatus, DiningBillID FROM DiningTable"
                                    " WHERE TableID = :ID",
                                    TqmParameters().Add("ID", tableID));
    return t->AsString("DiningStatus") + "/" + t->AsString("DiningBillID");
}

} // namespace

class MainRoadTest : public ::testing::TestWithParam<TestEngine> {
protected:
    void SetUp() override
    {
        if (GetParam() == TestEngine::PostgreSQL) {
            m_pg = TestPgServer::FromEnvironment();
            if (!m_pg)
                GTEST_SKIP() << "no PostgreSQL test server";
        }
        writeStationIni();
        // The station's environment, read from that App.ini unless this
        // process has read one already.
        const TqmAppEnv* env = TqmAppEnv::getAppEnv();
        m_station = {env->LocalPosSiteID,  env->LocalPosSiteName, env->WorkShiftID,
                     env->UserLoginID,     env->UserName,         env->ICReaderType,
                     env->IsNeedICHardware};
    }
    void TearDown() override
    {
        if (IsSkipped())
            return;
        m_printProgram.Stop();
        SetPrintProgram(QString());
        TSettingService::ClearBackPrinterCache();
        restoreStation();
        if (!m_pgDbName.isEmpty()) {
            TqmAppEnv env(m_folder.ini());
            env.ReadAppConfig();
            TqmDatabaseInfo server = env.DefaultDatabaseInfo;
            server.DbName.clear();
            TqmSession session(server, TqmConnectionKind::Server);
            TDataBaseService::DeleteDatabase(m_pgDbName, session, true);
        }
    }

    // The book of the test: the sample restaurant the program makes at its
    // first start on SQLite; on PostgreSQL, made the same way beforehand on a
    // database of the test's own.
    void writeStationIni()
    {
        if (GetParam() == TestEngine::SQLite) {
            m_folder.writeIni("Engine=SQLite\r\nBooksFolder=\r\nDbName=Dorvel\r\n");
            return;
        }
        m_pgDbName = QString("dorvel_road_%1")
                         .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        m_folder.writeIni(QString("Engine=PostgreSQL\r\nServer=%1\r\nPort=%2\r\nDbName=%3\r\n"
                                  "UserID=%4\r\nPassword=%5\r\n")
                              .arg(m_pg->host)
                              .arg(m_pg->port)
                              .arg(m_pgDbName, m_pg->user, m_pg->password)
                              .toUtf8());
        TqmAppEnv env(m_folder.ini());
        env.ReadAppConfig();
        ASSERT_TRUE(TDataBaseService::NewSampleDatabase(env.DefaultDatabaseInfo));
    }

    // The windows and services read the station's environment; the program
    // under test keeps its own, whose station identity is handed on here as
    // the program's start leaves it.
    struct TStation {
        QString LocalPosSiteID, LocalPosSiteName, WorkShiftID, UserLoginID, UserName, ICReaderType;
        bool IsNeedICHardware = false;
    };
    template <class Station>
    static void shareStation(const Station& program)
    {
        TqmAppEnv* env = TqmAppEnv::getAppEnv();
        env->LocalPosSiteID = program.LocalPosSiteID;
        env->LocalPosSiteName = program.LocalPosSiteName;
        env->WorkShiftID = program.WorkShiftID;
        env->UserLoginID = program.UserLoginID;
        env->UserName = program.UserName;
        env->ICReaderType = program.ICReaderType;
        env->IsNeedICHardware = program.IsNeedICHardware;
    }
    void restoreStation() { shareStation(m_station); }

    TPrivateRuntimeDir m_runtime;
    InstallFolder m_folder;
    std::optional<TestPgServer> m_pg;
    QString m_pgDbName;
    TPrintProgramRun m_printProgram;
    TStation m_station;
};

TEST_P(MainRoadTest, ATableIsOpenedOrderedSentSettledAndFreed)
{
    ProgramHarness harness(m_folder.ini());
    harness.program->UsePrintProgram = false;
    LoginDriver login(QStringLiteral("admin"));
    ASSERT_TRUE(harness.program->Start()) << harness.messages.join('|').toStdString();
    ASSERT_TRUE(login.Seen());
    TfmMain* main = harness.program->MainWindow();
    ASSERT_NE(main, nullptr);
    shareStation(*harness.env);
    // The rights of the user the program logged in, read from this book
    // (earlier tests of this process may have left another's).
    TUserLoginsPermissions::GetCurrent().ReLoadPermission();
    ASSERT_TRUE(TUserLoginsPermissions::GetCurrent().IsAdmin());
    ASSERT_FALSE(harness.env->LocalPosSiteID.isEmpty());
    // No printer is set up: the sample restaurant's own print to PDF files.
    TSettingService::ClearBackPrinterCache();
    SetPrintProgram(QString());
    m_printProgram.Start();
    harness.messages.clear();
    QObject watches;

    // The cashier's home screen, the station's first window.
    TfmDiningHome* home = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::allWidgets())
                if (auto* h = qobject_cast<TfmDiningHome*>(w); h && h->isVisible())
                    home = h;
            return home != nullptr;
        },
        kPatienceMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return home->Map()->GetItem(kTable) != nullptr; }, kPatienceMs));
    EXPECT_EQ(home->Map()->GetItem(kTable)->Status, tsWaiting);
    SaveScreenshot(*main, QStringLiteral("MainRoad_1_Home.png"));

    // A table for four, opened with its order ("开台并点菜"): two dishes sent
    // to the kitchen, then on to the checkout.
    WhenShown<TfmDiningOpen>(
        [](TfmDiningOpen* w) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return w->isEnabled(); }, kPatienceMs));
            w->GuestsEdit()->setValue(4);
            QTest::mouseClick(w->OpenBillButton(), Qt::LeftButton);
        },
        &watches);
    WhenShown<TfmDiningSpend>(
        [](TfmDiningSpend* w) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return w->isEnabled(); }, kPatienceMs));
            EXPECT_TRUE(w->KitchenPrintCheck()->isChecked());
            w->AddProduct(kKungPaoChicken, false);
            w->AddProduct(kShreddedPork, false);
            SaveScreenshot(*w->window(), QStringLiteral("MainRoad_2_Order.png"));
            // 结帐(F5) places the order (the kitchen ticket goes out) and
            // hands the bill to the checkout.
            QTest::mouseClick(w->CheckoutButton(), Qt::LeftButton);
        },
        &watches);
    // Settled in cash: 100.00 on 70.00.
    WhenShown<TfmDiningBill>(
        [](TfmDiningBill* w) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return w->isEnabled(); }, kPatienceMs));
            auto* pay = w->findChild<QLineEdit*>("cxCurrencyAcutalPay");
            EXPECT_EQ(w->findChild<QLineEdit*>("cxTextPayableAmount")->text(), _CRY + "70.00");
            pay->selectAll();
            QTest::keyClicks(pay, "100");
            EXPECT_EQ(w->findChild<QLineEdit*>("cxTextCoins")->text(), _CRY + "30.00");
            SaveScreenshot(*w->window(), QStringLiteral("MainRoad_3_Checkout.png"));
            QTest::mouseClick(w->findChild<QPushButton*>("cxBtnBill"), Qt::LeftButton);
        },
        &watches);
    // The home screen takes no input for a moment after it appears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->isEnabled(); }, kPatienceMs));
    home->Map()->SetSelectItemIndex(home->Map()->Items().indexOf(home->Map()->GetItem(kTable)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->OpenTableButton()->isEnabled(); }, kPatienceMs));
    QTest::mouseClick(home->OpenTableButton(), Qt::LeftButton);

    QString billID;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            billID = VarToString(s().ExecQueryScale(
                "SELECT BillID FROM DiningBill WHERE TableID = :T AND StatusID = 'CHECKOUT_STATUS'",
                TqmParameters().Add("T", kTable)));
            return !billID.isEmpty();
        },
        kPatienceMs))
        << harness.messages.join('|').toStdString();
    EXPECT_TRUE(harness.messages.isEmpty()) << harness.messages.join('|').toStdString();

    const auto tickets = m_printProgram.WaitForTickets(2);
    ASSERT_EQ(tickets.size(), 2);
    // The kitchen ticket went first, then the receipt.
    EXPECT_TRUE(tickets[0].first.endsWith("_厨房.pdf")) << tickets[0].first.toStdString();
    EXPECT_TRUE(tickets[0].second.contains("宫保鸡丁")) << tickets[0].second.toStdString();
    EXPECT_TRUE(tickets[0].second.contains("鱼香肉丝")) << tickets[0].second.toStdString();
    const auto& receipt = tickets[1];
    EXPECT_TRUE(receipt.first.endsWith("_收银.pdf")) << receipt.first.toStdString();
    EXPECT_TRUE(receipt.second.contains("宫保鸡丁")) << receipt.second.toStdString();
    EXPECT_TRUE(receipt.second.contains("30.00")) << receipt.second.toStdString();

    TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
    EXPECT_EQ(bill->AsString("StatusID"), "CHECKOUT_STATUS");
    EXPECT_EQ(bill->AsCurrency("PayAmount"), TqmCurrency::FromDouble(70));
    EXPECT_EQ(bill->AsCurrency("CoinsAmount"), TqmCurrency::FromDouble(30));
    TqmDataSetPtr pays = TDiningService::GetDiningBillPayLineByID(billID);
    ASSERT_EQ(pays->RecordCount(), 1);
    EXPECT_EQ(pays->AsString("PayMethodID"), "_CASE");
    EXPECT_EQ(pays->AsCurrency("Amount"), TqmCurrency::FromDouble(70));

    EXPECT_EQ(TDiningService::GetDiningBillByID(billID)->AsInteger("PrintQty"), 1);

    EXPECT_EQ(TDiningService::GetDiningBillByID(billID)->AsInteger("Persons"), 4);
    EXPECT_EQ(bill->AsString("DocNo").isEmpty(), false);

    // The table is free again, on the map as in the book.
    EXPECT_EQ(tableState(kTable), "WAITING/");
    EXPECT_TRUE(QTest::qWaitFor([&] { return home->Map()->GetItem(kTable)->Status == tsWaiting; },
                                kPatienceMs));

    harness.answer = QMessageBox::Ok;
    main->close();
}

INSTANTIATE_TEST_SUITE_P(Engines, MainRoadTest,
                         ::testing::Values(TestEngine::SQLite, TestEngine::PostgreSQL),
                         TestEngineName);
