// The order window on a real book of each engine, opened through its class
// operation and driven as the cashier does: two new dishes placed with F4,
// a bill changed by another station meanwhile, a dish sold out under the
// window's feet, the other stations told through the ordering server, and the
// kitchen tickets with the print program stopped and running.
#include "DiningSpend.h"
#include "../../../components/tests/WhenShown.h"
#include "DiningWindows.h"
#include "LocalPrograms.h"
#include "TestBook.h"
#include "WirelessServer.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmClient.h"
#include "qmClock.h"
#include "qmDataChangeMonitor.h"
#include "qmDishTab.h"
#include "qmPrintTaskClient.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmUserLogin.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {

const QDateTime kNow(QDate(2026, 12, 13), QTime(12, 0));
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
void setting(const QString& type, const QString& key, const QString& value,
             const QString& site = QStringLiteral("_NULL"))
{
    exec("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID) VALUES (:T, :K, :V, :S)",
         TqmParameters().Add("T", type).Add("K", key).Add("V", value).Add("S", site));
}

void addDish(const QString& id, const QString& name, double price)
{
    exec("INSERT INTO Product (ProductID, Code, Name, CategoryID, DefaultUnitID, MinUnitID,"
         " RetailPrice) VALUES (:ID, :ID, :Name, 'HOT', :U, :U, :P)",
         TqmParameters().Add("ID", id).Add("Name", name).Add("U", id + "U").Add("P", price));
    exec("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault, RetailPrice)"
         " VALUES (:U, :ID, '份', 1, 1, 1, :P)",
         TqmParameters().Add("U", id + "U").Add("ID", id).Add("P", price));
}

QString pdfText(const QString& file)
{
    QProcess p;
    p.start("pdftotext", {file, "-"});
    EXPECT_TRUE(p.waitForFinished(kPatienceMs)) << file.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).remove(QRegularExpression("\\s"));
}

TNotifyStation stationOn(quint16 port, const QString& deviceID)
{
    TNotifyStation st;
    st.Server.ServerIP = QStringLiteral("127.0.0.1");
    st.Server.ServerPort = port;
    st.Server.IsDisable = false;
    st.DeviceID = deviceID;
    st.MachineName = deviceID;
    st.PosSiteID = QStringLiteral("S1");
    st.PosSiteName = QStringLiteral("前台");
    st.UserName = QStringLiteral("张三");
    return st;
}

} // namespace

class DiningSpendTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        // The window keeps its page and merge option in the station's App.ini:
        // a copy of the test's own.
        QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath("App.ini"),
                    QDir(m_programDir.path()).filePath("App.ini"));
        TqmAppPaths::SetOverride({m_programDir.path(), QString(), false});
        TqmClock::SetFixedNow(kNow);
        TSettingService::ClearBackPrinterCache();
        m_posSite = TqmAppEnv::getAppEnv()->LocalPosSiteID;
        TqmAppEnv::getAppEnv()->LocalPosSiteID = "S1";
        // A print program that can never start, unless a test starts one.
        SetPrintProgram(QDir(m_programDir.path()).filePath("NoPrintProgram"));
        exec("INSERT INTO PosSite (PosSiteID, Code, Name) VALUES ('S1', '01', '前台')");
        exec("INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin)"
             " VALUES ('U1', 'zs', '张三', 1)");
        TUserLoginService::LoadUserLoginsCache();
        TUserLoginService::SetCurrentUserLogin("U1");
        exec("INSERT INTO ProductCategory (CategoryID, Code, Name, BackPrintType)"
             " VALUES ('HOT', '01', '热菜', 'PRINT')");
        addDish("D1", "宫保鸡丁", 28);
        addDish("D2", "水饺", 12);
        exec("INSERT INTO DiningTableType (TableTypeID, Code, Name, Capability)"
             " VALUES ('TT1', '01', '大厅', 4)");
        exec(
            "INSERT INTO DiningTable (TableID, Code, Name, TableTypeID, DiningStatus, DiningBillID)"
            " VALUES ('A01', 'A01', '一号桌', 'TT1', 'DINING', 'B1')");
        exec("INSERT INTO DiningBill (BillID, DocNo, EntryTypeID, StatusID, TableID, Persons,"
             " DocDate, DiningDate) VALUES ('B1', 'XF0001', 'DINING_BILL', 'BILL_STATUS', 'A01',"
             " 2, :Now, :Now)",
             TqmParameters().Add("Now", kNow));
        windows().SetShowMessageHook([this](QWidget*, const QString& text) { m_messages << text; });
        windows().SetShowQuestionHook(
            [](QWidget*, const QString&, QMessageBox::StandardButtons) { return QMessageBox::Ok; });
        RegisterDiningWindows();
        m_watches = std::make_unique<QObject>();
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            m_watches.reset();
            stopPrintProgram();
            SetPrintProgram(QString());
            windows().SetShowMessageHook({});
            windows().SetShowQuestionHook({});
            TqmAppEnv::getAppEnv()->LocalPosSiteID = m_posSite;
            TUserLoginService::SetCurrentUserLogin(QString());
            TSettingService::ClearBackPrinterCache();
            TqmClock::Release();
            TqmAppPaths::ClearOverride();
        }
        TestBookFixture::TearDown();
    }

    static TqmWindows& windows() { return TqmWindows::GetWindows(); }

    // Opens the order window on the bill, runs body once it is up and takes
    // input, and closes it unasked when body left it open. The class
    // operation's result.
    bool inWindow(std::function<void(TfmDiningSpend*)> body, const QString& billID = "B1")
    {
        WhenShown<TfmDiningSpend>(
            [body](TfmDiningSpend* w) {
                QPointer<TfmDiningSpend> window(w);
                // The window takes no input for a moment after it appears.
                EXPECT_TRUE(QTest::qWaitFor([&] { return w->isEnabled(); }, kPatienceMs));
                body(w);
                if (window && window->isVisible()) {
                    window->DataChangeMonitor()->SetChanged(false);
                    window->close();
                }
            },
            m_watches.get());
        return TqmEntityForm::LoadEntity("TfmDiningSpend", billID);
    }

    static void pressF4(TfmDiningSpend* w)
    {
        w->activateWindow();
        QTest::keyClick(w, Qt::Key_F4);
    }

    static int lineCount() { return scalar("SELECT COUNT(*) FROM DiningBillLine").toInt(); }

    void kitchenSettings()
    {
        setting("BACK_PRINT", "IS_BACK_PRINTER", "Y");
        setting("BACK_PRINT", "BACK_PRINTER", "PDF:厨房", "S1");
        setting("BACK_PRINT", "BACK_PRINT_WIDTH", "80", "S1");
        setting("BACK_PRINT", "IS_BACK_PRINT_TOTAL", "Y");
        setting("BACK_PRINT", "BACK_PRINT_TOTAL_NUMBER", "1");
        setting("BACK_PRINT", "IS_BACK_PRINT_PART", "N");
        setting("BACK_PRINT", "IS_PRINT_ISCATEGORY", "N");
        TSettingService::ClearBackPrinterCache();
    }
    void startPrintProgram()
    {
        SetPrintProgram(QString());
        m_program = std::make_unique<QProcess>();
        m_program->setProcessChannelMode(QProcess::ForwardedChannels);
        m_program->start(QDir(QCoreApplication::applicationDirPath()).filePath("DvPrint"),
                         {"-silent", "-spool", m_spool.path()});
        ASSERT_TRUE(m_program->waitForStarted(kPatienceMs));
        ASSERT_TRUE(QTest::qWaitFor([] { return IsRunPrintProcess(); }, kPatienceMs));
    }
    void stopPrintProgram()
    {
        if (!m_program || m_program->state() == QProcess::NotRunning)
            return;
        ClosePrintProcess();
        if (!m_program->waitForFinished(kPatienceMs))
            m_program->kill();
    }

    TPrivateRuntimeDir m_runtime;
    QTemporaryDir m_programDir;
    QTemporaryDir m_spool;
    std::unique_ptr<QProcess> m_program;
    std::unique_ptr<QObject> m_watches;
    QStringList m_messages;
    QString m_posSite;
};

TEST_P(DiningSpendTest, F4PlacesTwoNewLinesUnderTheCashiersName)
{
    exec("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID, Quantity,"
         " Price, DiscountPrice, Amount, DiningTime, OperatorID, BackPrintQty)"
         " VALUES ('OLD1', 'B1', 'D2', 'D2U', 'JI_QI', 1, 12, 12, 12, :T, 'U0', 1)",
         TqmParameters().Add("T", kNow.addSecs(-3600)));
    TqmClock::SetFixedNow(kNow.addSecs(600));
    QStringList shown;
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        EXPECT_EQ(w->TableCaptionLabel()->text(), QString("餐台:A01 一号桌"));
        ASSERT_EQ(w->LineModel()->LineCount(), 1);
        w->AddProduct("D1", false);
        w->AddProduct("D2", false);
        EXPECT_EQ(w->LineModel()->LineCount(), 3) << "the saved line takes no merge";
        EXPECT_EQ(w->AmountLabel()->text(), QString("¥52.00"));
        shown << w->LineModel()->Line(1).BillLineID << w->LineModel()->Line(2).BillLineID;
        pressF4(w);
        EXPECT_FALSE(w->isVisible()) << m_messages.join('\n').toStdString();
    }));
    EXPECT_EQ(shown, (QStringList{"", ""}));
    TqmDataSetPtr lines = s().ExecQuery(
        "SELECT BillLineID, ProductID, OperatorID, Quantity, DiningTableID FROM DiningBillLine"
        " WHERE BillID = 'B1' ORDER BY DiningTime, ProductID");
    ASSERT_EQ(lines->RecordCount(), 3);
    QSet<QString> ids;
    for (lines->First(); !lines->Eof(); lines->Next()) {
        ids.insert(lines->AsString("BillLineID"));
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
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Logs WHERE ActionType = '下单'").toInt(), 1);
}

TEST_P(DiningSpendTest, ABillChangedElsewhereIsRefusedAndNothingWritten)
{
    EXPECT_FALSE(inWindow([&](TfmDiningSpend* w) {
        w->AddProduct("D1", false);
        w->AddProduct("D2", false);
        // Another station saves the bill while this window is open.
        exec("UPDATE DiningBill SET Persons = 5 WHERE BillID = 'B1'");
        pressF4(w);
        EXPECT_TRUE(w->isVisible()) << "the window stays with the cashier's lines";
        EXPECT_EQ(w->LineModel()->LineCount(), 2);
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
    exec("INSERT INTO OutDining (OutDiningID, OutDate, ProductID, UnitID, Quantity, RestQtyMin)"
         " VALUES ('O1', :Day, 'D1', 'D1U', 3, 3)",
         TqmParameters().Add("Day", QDateTime(kNow.date(), QTime(9, 0))));
    EXPECT_FALSE(inWindow([&](TfmDiningSpend* w) {
        w->AddProduct("D1", false);
        w->AddProduct("D1", false);
        w->AddProduct("D2", false);
        ASSERT_EQ(w->LineModel()->Line(0).Quantity, 2);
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
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBillLine WHERE BillID = 'B1'").toInt(), 0);
    EXPECT_EQ(scalar("SELECT ExpendAmount FROM DiningBill WHERE BillID = 'B1'").toDouble(), 0);
}

TEST_P(DiningSpendTest, OverTheLimitShownBeforeSaving)
{
    exec("INSERT INTO OutDining (OutDiningID, OutDate, ProductID, UnitID, Quantity, RestQtyMin)"
         " VALUES ('O1', :Day, 'D1', 'D1U', 3, 1)",
         TqmParameters().Add("Day", QDateTime(kNow.date(), QTime(9, 0))));
    EXPECT_FALSE(inWindow([&](TfmDiningSpend* w) {
        EXPECT_EQ(w->RestQty("D1"), 1);
        EXPECT_EQ(w->RestQty("D2"), -1);
        w->AddProduct("D1", false);
        w->AddProduct("D1", false);
        pressF4(w);
        EXPECT_TRUE(w->isVisible());
    }));
    EXPECT_EQ(lineCount(), 0);
}

TEST_P(DiningSpendTest, AListeningStationHearsOneOrder)
{
    TJsonServer server;
    TJsonServerOptions options;
    options.HeartbeatMs = 100;
    server.SetOptions(options);
    ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError().toStdString();
    const quint16 port = server.ServerPort();
    TNofityListen own;
    own.SetStationSource([port] { return stationOn(port, "PC-1"); });
    TNofityListen other;
    other.SetStationSource([port] { return stationOn(port, "PC-2"); });
    QStringList heard;
    QObject::connect(&other, &TNofityListen::OnNotifyListener, [&](const QString& text) {
        if (QJsonDocument::fromJson(text.toUtf8()).object().value("NotifyType") == "notifyAddBill")
            heard << text;
    });
    qmClient::SetNofityListen(&own);
    own.Start();
    other.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return own.IsRuning() && other.IsRuning(); }, kPatienceMs));

    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        w->AddProduct("D1", false);
        pressF4(w);
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.isEmpty(); }, kPatienceMs));
    QTest::qWait(300);
    ASSERT_EQ(heard.size(), 1);
    const QJsonObject notice = QJsonDocument::fromJson(heard.first().toUtf8()).object();
    EXPECT_EQ(notice.value("NotifyText").toString(), QString("餐台:A01 一号桌 下单,单号:XF0001"));
    EXPECT_EQ(notice.value("Value").toObject().value("TableID").toString(), QString("A01"));
    qmClient::SetNofityListen(nullptr);
    own.Stop();
    other.Stop();
    server.Shutdown();
}

TEST_P(DiningSpendTest, WithoutThePrintProgramTheLinesStayUnsent)
{
    kitchenSettings();
    EXPECT_TRUE(inWindow([&](TfmDiningSpend* w) {
        EXPECT_TRUE(w->KitchenPrintCheck()->isChecked());
        w->AddProduct("D1", false);
        pressF4(w);
    }));
    EXPECT_EQ(m_messages, QStringList{TfmDiningSpend::NoPrintProgramMessage()});
    EXPECT_EQ(lineCount(), 1) << "the order is saved all the same";
    EXPECT_EQ(scalar("SELECT BackPrintQty FROM DiningBillLine").toDouble(), 0);
}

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pdf.entryList({"*.pdf"}).isEmpty(); }, 120000));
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

QM_INSTANTIATE_BOOK_TESTS(DiningSpendTest);
