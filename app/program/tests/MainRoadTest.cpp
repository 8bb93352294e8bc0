// The main road of a restaurant through the cashier program's own windows,
// on both engines: the program started in process on a fresh sample book, the
// cashier logged in, a table opened for four, two dishes ordered and sent to
// the kitchen (the ticket printed to a PDF file by the print program), the
// bill settled in cash with change, and the table free again.
#include "../../../services/tests/PrintProgramRun.h"
#include "DiningBill.h"
#include "DiningSpend.h"
#include "DorvelHarness.h"
#include "LocalPrograms.h"
#include "MainForm.h"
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

void exec(const QString& sql, const TqmParameters& p = {})
{
    s().Execute(sql, p);
}

void setting(const QString& type, const QString& key, const QString& value, const QString& site)
{
    exec("DELETE FROM SysSetting WHERE SysType = :T AND SysKey = :K AND PosSiteID = :S",
         TqmParameters().Add("T", type).Add("K", key).Add("S", site));
    exec("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID) VALUES (:T, :K, :V, :S)",
         TqmParameters().Add("T", type).Add("K", key).Add("V", value).Add("S", site));
}

QString tableState(const QString& tableID)
{
    TqmDataSetPtr t = s().ExecQuery("SELECT DiningStatus, DiningBillID FROM DiningTable"
                                    " WHERE TableID = :ID",
                                    TqmParameters().Add("ID", tableID));
    return t->AsString("DiningStatus") + "/" + t->AsString("DiningBillID");
}

// Opens the table for the party as the open-table dialog saves it: the
// table's version checked under its lock, the table dining, a new bill.
QString openTableAsTheDialogDoes(const QString& tableID, int persons)
{
    TqmDataSetPtr table = TDiningService::GetDiningOpenByID(tableID);
    const QByteArray kept = TDiningService::DataVersionBytes(table->Value("DataVersion"));
    return TqmInTransaction(s(), [&] {
        TDiningService::CheckDiningTableDataVersion(tableID, kept);
        TqmDataSetPtr tableDs = s().ExecQuery("SELECT * FROM DiningTable WHERE TableID = :T",
                                              TqmParameters().Add("T", tableID));
        tableDs->SetValue("DiningStatus", "DINING");
        TqmDataSetPtr bill = TDiningService::GetDiningBillByID(QString());
        bill->Append();
        bill->SetValue("DocNo", "XS" + TqmClock::Now().toString("yyyyMMdd") + "0001");
        bill->SetValue("DocDate", TqmClock::Now());
        bill->SetValue("DiningDate", TqmClock::Now());
        bill->SetValue("TableID", tableID);
        bill->SetValue("Persons", persons);
        bill->SetValue("StatusID", TDiningService::BillStatus);
        bill->SetValue("EntryTypeID", TDiningService::DiningBillEntry);
        bill->SetValue("OperatorID", TqmAppEnv::getAppEnv()->UserLoginID);
        EXPECT_TRUE(TDiningService::SaveDiningOpen(tableDs.get(), bill.get(), true));
        return bill->AsString("BillID");
    });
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

    // The kitchen and receipt printers of the station print to PDF files.
    static void printersPrintToPdf(const QString& site)
    {
        setting("POS_PRINT", "IS_POS_PRINTER", "Y", "_NULL");
        setting("POS_PRINT", "POS_PRINTER", "PDF:收银", site);
        setting("POS_PRINT", "POS_PRINT_WIDTH", "80", site);
        setting("POS_PRINT", "POS_PRINT_NUMBER", "1", "_NULL");
        setting("BACK_PRINT", "IS_BACK_PRINTER", "Y", "_NULL");
        setting("BACK_PRINT", "BACK_PRINTER", "PDF:厨房", site);
        setting("BACK_PRINT", "BACK_PRINT_WIDTH", "80", site);
        setting("BACK_PRINT", "IS_BACK_PRINT_TOTAL", "Y", "_NULL");
        setting("BACK_PRINT", "BACK_PRINT_TOTAL_NUMBER", "1", "_NULL");
        setting("BACK_PRINT", "IS_BACK_PRINT_PART", "N", "_NULL");
        setting("BACK_PRINT", "IS_PRINT_ISCATEGORY", "N", "_NULL");
        TSettingService::ClearBackPrinterCache();
    }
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
    const QString site = harness.env->LocalPosSiteID;
    ASSERT_FALSE(site.isEmpty());
    printersPrintToPdf(site);
    SetPrintProgram(QString());
    m_printProgram.Start();
    harness.messages.clear();
    QObject watches;

    // A table for four.
    // TODO(main road): through the cashier home's table map and the
    // open-table dialog once they are in the program; until then the table
    // is opened as that dialog saves it.
    const QString billID = openTableAsTheDialogDoes(kTable, 4);
    ASSERT_FALSE(billID.isEmpty());
    EXPECT_EQ(tableState(kTable), "DINING/" + billID);

    // Two dishes ordered and sent to the kitchen.
    WhenShown<TfmDiningSpend>(
        [](TfmDiningSpend* w) {
            QPointer<TfmDiningSpend> window(w);
            EXPECT_TRUE(QTest::qWaitFor([&] { return w->isEnabled(); }, kPatienceMs));
            EXPECT_TRUE(w->KitchenPrintCheck()->isChecked());
            w->AddProduct(kKungPaoChicken, false);
            w->AddProduct(kShreddedPork, false);
            w->activateWindow();
            QTest::keyClick(w, Qt::Key_F4);
            if (window && window->isVisible())
                window->close();
        },
        &watches);
    EXPECT_TRUE(TqmEntityForm::LoadEntity("TfmDiningSpend", billID));
    EXPECT_TRUE(harness.messages.isEmpty()) << harness.messages.join('|').toStdString();
    const auto kitchen = m_printProgram.WaitForTickets(1);
    ASSERT_EQ(kitchen.size(), 1);
    EXPECT_TRUE(kitchen[0].first.endsWith("_厨房.pdf")) << kitchen[0].first.toStdString();
    EXPECT_TRUE(kitchen[0].second.contains("宫保鸡丁")) << kitchen[0].second.toStdString();
    EXPECT_TRUE(kitchen[0].second.contains("鱼香肉丝")) << kitchen[0].second.toStdString();

    // Settled in cash: 100.00 on 70.00.
    WhenShown<TfmDiningBill>(
        [](TfmDiningBill* w) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return w->isEnabled(); }, kPatienceMs));
            auto* pay = w->findChild<QLineEdit*>("cxCurrencyAcutalPay");
            EXPECT_EQ(w->findChild<QLineEdit*>("cxTextPayableAmount")->text(), _CRY + "70.00");
            pay->selectAll();
            QTest::keyClicks(pay, "100");
            EXPECT_EQ(w->findChild<QLineEdit*>("cxTextCoins")->text(), _CRY + "30.00");
            QTest::mouseClick(w->findChild<QPushButton*>("cxBtnBill"), Qt::LeftButton);
        },
        &watches);
    EXPECT_TRUE(TqmEntityForm::LoadEntity("TfmDiningBill", billID));
    EXPECT_TRUE(harness.messages.isEmpty()) << harness.messages.join('|').toStdString();
    TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
    EXPECT_EQ(bill->AsString("StatusID"), "CHECKOUT_STATUS");
    EXPECT_EQ(bill->AsCurrency("PayAmount"), TqmCurrency::FromDouble(70));
    EXPECT_EQ(bill->AsCurrency("CoinsAmount"), TqmCurrency::FromDouble(30));
    TqmDataSetPtr pays = TDiningService::GetDiningBillPayLineByID(billID);
    ASSERT_EQ(pays->RecordCount(), 1);
    EXPECT_EQ(pays->AsString("PayMethodID"), "_CASE");
    EXPECT_EQ(pays->AsCurrency("Amount"), TqmCurrency::FromDouble(70));

    // The receipt, printed by the print program.
    const auto tickets = m_printProgram.WaitForTickets(2);
    ASSERT_EQ(tickets.size(), 2);
    const auto receipt = tickets[0].first.endsWith("_收银.pdf") ? tickets[0] : tickets[1];
    EXPECT_TRUE(receipt.first.endsWith("_收银.pdf")) << receipt.first.toStdString();
    EXPECT_TRUE(receipt.second.contains("宫保鸡丁")) << receipt.second.toStdString();
    EXPECT_TRUE(receipt.second.contains(bill->AsString("DocNo"))) << receipt.second.toStdString();
    EXPECT_TRUE(receipt.second.contains("30.00")) << receipt.second.toStdString();
    EXPECT_EQ(TDiningService::GetDiningBillByID(billID)->AsInteger("PrintQty"), 1);

    // The table is free again.
    // TODO(main road): seen on the cashier home's table map once it is in
    // the program; until then in the book.
    EXPECT_EQ(tableState(kTable), "WAITING/");

    harness.answer = QMessageBox::Ok;
    main->close();
}

INSTANTIATE_TEST_SUITE_P(Engines, MainRoadTest,
                         ::testing::Values(TestEngine::SQLite, TestEngine::PostgreSQL),
                         TestEngineName);
