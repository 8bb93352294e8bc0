#pragma once
// The server over real TCP on a book of each engine, and a device's side of
// the protocol: registering as a listener, logging in, calling services with
// the login token.
#include "DeviceLogin.h"
#include "DiningJService.h"
#include "PrivateProgramTree.h"
#include "TestBook.h"
#include "TestFixtures.h"
#include "TestStation.h"
#include "UserJService.h"
#include "WireClient.h"
#include "WirelessServer.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmClock.h"
#include "qmPrintTaskClient.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmUserLogin.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <tuple>
#include <vector>

// Whether a device's answer carries a statement or a driver's words.
inline bool carriesSql(const QByteArray& reply)
{
    static const QRegularExpression sql(
        QStringLiteral("\\b(SELECT|INSERT|UPDATE|DELETE|VALUES|WHERE)\\b|ERROR:|SQLSTATE|QPSQL|"
                       "QSQLITE|sqlite|syntax|relation|column|constraint"),
        QRegularExpression::CaseInsensitiveOption);
    return sql.match(QString::fromUtf8(reply)).hasMatch();
}

class DeviceTestServer : public TestBookFixture {
protected:
    // How long an answer may take on a loaded machine; only a broken server
    // makes a test wait this long.
    static constexpr int kPatienceMs = 30000;
    static inline const QString kVersion = QStringLiteral("V5.0.2015.06.28");

    void SetUp() override
    {
        // The station's environment is read from the build's App.ini before
        // the server's folder takes the program's place: a device's first
        // login names its new site after this machine when it gives no name.
        TqmAppEnv::getAppEnv();
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        // The server's logs go beside the "program", here a folder of the
        // test; the shipped settings (menu page templates) stay reachable
        // beside it.
        const QString setting = TqmAppPaths::SettingDir();
        QDir(programDir.path()).mkpath("bin");
        ASSERT_TRUE(QFile::link(setting, programDir.filePath("Setting")));
        TqmAppPaths::SetOverride({programDir.filePath("bin"), QString(), false});
        TqmClock::SetFixedNow(kNow);
        // The tests log in wrongly on purpose, all from one address: the
        // bound on guessing has tests of its own, and holds nobody here.
        // Two workers ready themselves at the start, as every worker does in
        // the program: a test that readied the whole pool would hold its
        // connections to the book's server for no call of its own.
        TJsonServerOptions options = server.Options();
        options.Login.DeviceFreeFailures = options.Login.AddressFreeFailures =
            options.Login.AccountFreeFailures = options.Login.VouchedFreeFailures =
                options.Login.MaxPendingPerAddress = options.Login.KnownBurst = 100000;
        options.Login.DeviceLockFailures = options.Login.AddressLockFailures = 100000;
        options.WarmUpWorkers = 2;
        adjustOptions(options);
        server.SetOptions(options);
        // Nor does the bound on a tablet's logins of its customers, which
        // the tests make again and again from one address.
        const TDeviceLogin::TRateBound unbounded{1000000, std::chrono::milliseconds(1)};
        TDeviceLogin::SetCustomerLoginBounds(unbounded, unbounded);
        ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError().toStdString();
        prepareBook();
    }
    // What a suite changes of the server's options before it starts.
    virtual void adjustOptions(TJsonServerOptions& /*options*/) {}
    // What a suite puts into the book before each test, the server running.
    virtual void prepareBook() {}
    void TearDown() override
    {
        server.Shutdown();
        TqmClock::Release();
        TqmAppPaths::ClearOverride();
        TestBookFixture::TearDown();
    }

    TqmSession& s() { return *TqmSession::GetSession(); }

    QString errorLog() const
    {
        QFile f(programDir.filePath("bin/Error.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // A cashier station's listener (its site made when the book has none),
    // its registration with the station's proof sent (the answer not yet
    // read).
    std::unique_ptr<WireClient> stationListener(const QString& deviceID)
    {
        AddTestStationSites({deviceID});
        auto station = std::make_unique<WireClient>(server.ServerPort());
        EXPECT_TRUE(station->Connected());
        station->Send({{"RequstType", "listenregister"},
                       {"DeviceID", deviceID},
                       {"DeviceType", "POS_PC"},
                       {"UserLoginID", kTestStationUser},
                       {"StationProof", TestStationProof(deviceID)}});
        return station;
    }

    // A listener registered for the device; the connection stays open while
    // the returned client lives. Registering again with the session of the
    // device's listener before replaces that one.
    std::unique_ptr<WireClient> listen(const QString& deviceID, QString* session,
                                       const QString& replaces = QString())
    {
        auto c = std::make_unique<WireClient>(server.ServerPort());
        EXPECT_TRUE(c->Connected());
        QJsonObject r{{"RequstType", "listenregister"},
                      {"DeviceID", deviceID},
                      {"DeviceType", "POS_ANDROID"},
                      {"DeviceName", "手持" + deviceID}};
        if (!replaces.isEmpty())
            r.insert("SessionID", replaces);
        c->Send(r);
        const QJsonObject o =
            QJsonDocument::fromJson(c->ReadFrame(kPatienceMs).value_or("{}")).object();
        *session = o.value("SessionID").toString();
        EXPECT_FALSE(session->isEmpty());
        return c;
    }

    QByteArray callRaw(const QJsonObject& request)
    {
        WireClient c(server.ServerPort());
        EXPECT_TRUE(c.Connected());
        c.Send(request);
        return c.ReadToClose(kPatienceMs);
    }

    QJsonObject call(const QJsonObject& request)
    {
        const QByteArray reply = callRaw(request);
        EXPECT_TRUE(reply.endsWith(kFrameEnd)) << reply.toStdString();
        return QJsonDocument::fromJson(reply.chopped(reply.endsWith(kFrameEnd) ? 1 : 0)).object();
    }

    // A service call of the device, with its token when it has one.
    static QJsonObject request(const QString& package, const QString& service,
                               const QJsonObject& data, const QString& deviceID,
                               const QString& token, const QString& kind = "callservice")
    {
        QJsonObject r{{"RequstType", kind},          {"PackageName", package},
                      {"ServiceName", service},      {"DeviceID", deviceID},
                      {"DeviceType", "POS_ANDROID"}, {"DataValue", data}};
        if (!token.isEmpty())
            r.insert(TDeviceLogin::kTokenKey, token);
        return r;
    }

    static QJsonObject loginRequest(const QString& session, const QString& deviceID,
                                    const QString& loginName, const QString& password,
                                    const QString& version = kVersion, bool isShortPass = false)
    {
        QJsonObject r = request(TUserJService::kPackageName, "UserLogin",
                                {{"SoftVersion", version},
                                 {"LoginName", loginName},
                                 {"Password", password},
                                 {"IsShortPass", isShortPass},
                                 {"DeviceType", "POS_ANDROID"},
                                 {"DeviceName", "手持" + deviceID}},
                                deviceID, QString());
        r.insert("SessionID", session);
        r.insert("UserLoginID", "");
        return r;
    }

    // Logs the user in from the device and returns the token.
    QString login(const QString& session, const QString& deviceID, const QString& loginName,
                  const QString& password)
    {
        const QJsonObject o = call(loginRequest(session, deviceID, loginName, password));
        EXPECT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
        return o.value("DataValue").toObject().value(TDeviceLogin::kTokenKey).toString();
    }

    // A user with a password, as the user window saves one.
    void addUser(const QString& id, const QString& loginName, const QString& name,
                 const QString& password)
    {
        s().Execute("INSERT INTO UserLogin (UserLoginID, LoginName, Name) VALUES (:ID, :L, :N)",
                    TqmParameters().Add("ID", id).Add("L", loginName).Add("N", name));
        ASSERT_TRUE(TUserLoginService::ChangePassword(loginName, password));
    }

    // A handheld whose administrator logged in; its listener stays
    // registered for the test. The token of its calls.
    QString loggedInDevice(const QString& deviceID)
    {
        EXPECT_TRUE(TUserLoginService::ChangePassword("admin", "admin-pw"));
        QString session;
        m_listeners.push_back(listen(deviceID, &session));
        return login(session, deviceID, "admin", "admin-pw");
    }

    const QDateTime kNow{QDate(2026, 3, 10), QTime(19, 30, 10)};
    QTemporaryDir programDir;
    TJsonServer server;

private:
    std::vector<std::unique_ptr<WireClient>> m_listeners;
};

// Every object of a JSON value, nested ones included.
inline void ForEachObject(const QJsonValue& value,
                          const std::function<void(const QJsonObject&)>& visit)
{
    if (value.isObject()) {
        const QJsonObject o = value.toObject();
        visit(o);
        for (auto it = o.begin(); it != o.end(); ++it)
            ForEachObject(it.value(), visit);
    } else if (value.isArray()) {
        for (const QJsonValue& item : value.toArray())
            ForEachObject(item, visit);
    }
}

// The next notification the listener hears, heartbeats passed over; nothing
// when none comes within the time (0: only what has come) or the server
// closed the listener.
inline std::optional<QJsonObject> NextNotice(WireClient& listener, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (true) {
        const auto frame = listener.ReadFrame(qMax(0, timeoutMs - int(t.elapsed())));
        if (!frame)
            return std::nullopt;
        if (*frame != "{ISONLINE}")
            return QJsonDocument::fromJson(*frame).object();
    }
}

// The tables a notification names in its "Value": "TableID", and "TableID1"
// of a move.
inline QSet<QString> NoticeTables(const QJsonObject& notice)
{
    QSet<QString> tables;
    const QJsonObject value = notice.value("Value").toObject();
    for (const char* key : {"TableID", "TableID1"})
        if (!value.value(key).toString().isEmpty())
            tables.insert(value.value(key).toString());
    return tables;
}

// Half portions of the dish P1 of the ordering book (DeviceBook.sql) at the
// station's price and discount; a new line without an ID.
inline QJsonObject halfPortion(const QJsonValue& quantity, const QString& id = QString())
{
    return {{"BillLineID", id},      {"ProductID", "P1"},    {"ProductName", "宫保鸡丁"},
            {"UnitID", "U2"},        {"Quantity", quantity}, {"Price", 20},
            {"Discount", 8.5},       {"GiveQty", 0},         {"IsPackage", false},
            {"UnitFactor", 1},       {"QtyOrigMin", 0},      {"StatusID", "JI_QI"},
            {"IsTempProduct", false}};
}

// An order of the lines for the table's bill (none: opening the table).
inline QJsonObject order(const QString& tableID, const QString& billID, const QJsonArray& lines)
{
    return {{"TableID", tableID},    {"TableName", "桌" + tableID},
            {"BillID", billID},      {"DataVersion", ""},
            {"DataVersionBill", ""}, {"Persons", 2},
            {"WaiterID", "E1"},      {"TimeID", "T2"},
            {"ExpendAmount", 17},    {"DiscountAmount", 0},
            {"PayableAmount", 17},   {"BillLines", lines}};
}

// A handheld of the tests: its listener, kept open to receive notifications,
// and the user logged in on it.
struct TestDevice {
    QString ID;
    QString Session;
    QString Token;
    std::unique_ptr<WireClient> Listener;
};

// The server on the ordering book (DeviceBook.sql): its own site "S1" is the
// one it prints with, and the administrator's password is "admin-pw".
class OrderingTestServer : public DeviceTestServer {
protected:
    void prepareBook() override
    {
        loadFixture("DeviceBook.sql");
        TSettingService::ClearBackPrinterCache();
        m_site = TqmAppEnv::getAppEnv()->LocalPosSiteID;
        TqmAppEnv::getAppEnv()->LocalPosSiteID = "S1";
        s().Execute("INSERT INTO PosSite (PosSiteID, Code, Name) VALUES ('S1', '01', '服务器')");
        ASSERT_TRUE(TUserLoginService::ChangePassword("admin", "admin-pw"));
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            TqmAppEnv::getAppEnv()->LocalPosSiteID = m_site;
            TSettingService::ClearBackPrinterCache();
        }
        DeviceTestServer::TearDown();
    }

    // A handheld with its listener and the user logged in; registered again
    // with the session of its listener before, it replaces that one.
    TestDevice device(const QString& id, const QString& loginName = "admin",
                      const QString& password = "admin-pw", const QString& replaces = QString())
    {
        TestDevice d;
        d.ID = id;
        d.Listener = listen(id, &d.Session, replaces);
        d.Token = login(d.Session, id, loginName, password);
        return d;
    }

    // The answer of an ordering service to the device, as it came.
    QByteArray diningRaw(const TestDevice& d, const QString& service, const QJsonObject& data)
    {
        QJsonObject r = request(TDiningJService::kPackageName, service, data, d.ID, d.Token);
        r.insert("SessionID", d.Session);
        r.insert("DbID", TqmAppEnv::getAppEnv()->DbID);
        r.insert("PosSiteID", "PS-" + d.ID);
        r.insert("PosSiteName", "手持" + d.ID);
        return callRaw(r);
    }
    QJsonObject dining(const TestDevice& d, const QString& service, const QJsonObject& data)
    {
        const QByteArray reply = diningRaw(d, service, data);
        EXPECT_TRUE(reply.endsWith(kFrameEnd)) << reply.toStdString();
        return QJsonDocument::fromJson(reply.chopped(reply.endsWith(kFrameEnd) ? 1 : 0)).object();
    }

    // The server's site prints a total kitchen ticket of every dish.
    void kitchenPrinting()
    {
        for (const auto& [key, value, site] :
             {std::tuple<QString, QString, QString>{"IS_BACK_PRINTER", "Y", "_NULL"},
              {"BACK_PRINTER", "PDF:厨房", "S1"},
              {"IS_BACK_PRINT_TOTAL", "Y", "_NULL"},
              {"BACK_PRINT_TOTAL_NUMBER", "1", "_NULL"}})
            s().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                        " VALUES ('BACK_PRINT', :K, :V, :S)",
                        TqmParameters().Add("K", key).Add("V", value).Add("S", site));
        s().Execute("UPDATE ProductCategory SET BackPrintType = 'PRINT'");
    }

    // The real print program on a spool folder of the test's own (with a
    // runtime folder of the test's own, TPrivateRuntimeDir, no print program
    // of the user answers).
    static void startPrintProgram(QProcess& program, const QString& spool)
    {
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(TestProgram("DvPrint"), {"-silent", "-spool", spool});
        ASSERT_TRUE(program.waitForStarted(30000));
        // A loaded machine may be slow to start a program; the wait is generous.
        ASSERT_TRUE(QTest::qWaitFor([] { return IsRunPrintProcess(); }, 60000));
    }

    QString m_site;
};
