// Device logins over real TCP: the listener session, the client version, the
// user, and the token every later call is checked against.
#include "DataSynJService.h"
#include "DeviceTestServer.h"
#include "qmPosSiteService.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <atomic>
#include <deque>
#include <sys/resource.h>

namespace {

// A method that acts as a user: who the call runs as.
const QString kUserProbe = "TestJService.TUserProbeJService";
const bool g_userProbe = [] {
    TJServiceRegistry::RegisterClass(kUserProbe, [] { return std::make_unique<TJService>(); });
    TJServiceRegistry::RegisterMethod(
        kUserProbe, "WhoAmI",
        [](TJService&, const QJsonObject&) {
            QJsonObject reply = NewResponseSO();
            reply["DataValue"] =
                QJsonObject{{"UserLoginID", TUserLoginService::GetCurrentUserLoginID()}};
            return reply;
        },
        TJAccess::User);
    return true;
}();

} // namespace

class DeviceLoginTest : public DeviceTestServer {
protected:
    void prepareBook() override
    {
        addUser("U1", "01", "小王", "123456");
        addUser("U2", "02", "小李", "ab");
    }

    QJsonObject waiters(const QString& deviceID, const QString& token,
                        const QString& userLoginID = QString())
    {
        QJsonObject r = request(TUserJService::kPackageName, "GetWaiters", {}, deviceID, token);
        if (!userLoginID.isEmpty())
            r.insert("UserLoginID", userLoginID);
        return call(r);
    }

    QString whoAmI(const QString& deviceID, const QString& token,
                   const QString& userLoginID = QString())
    {
        QJsonObject r = request(kUserProbe, "WhoAmI", {}, deviceID, token);
        if (!userLoginID.isEmpty())
            r.insert("UserLoginID", userLoginID);
        const QJsonObject o = call(r);
        if (!o.value("Success").toBool()) {
            EXPECT_EQ(o.value("ErrType").toString(), "P");
            EXPECT_EQ(o.value("ErrMessage").toString(), TDeviceLogin::kNotLoggedInMessage);
            return "<refused>";
        }
        return o.value("DataValue").toObject().value("UserLoginID").toString();
    }

    // The token of a tablet that proved the download password "menu".
    QString tabletToken(const QString& deviceID)
    {
        return call(request(TDataSynJService::kPackageName, "AuthDataSyn",
                            {{"SynPassword", "menu"}}, deviceID, QString()))
            .value("DataValue")
            .toObject()
            .value(TDeviceLogin::kTokenKey)
            .toString();
    }

    static bool refused(const QJsonObject& o)
    {
        return !o.value("Success").toBool() && o.value("ErrType").toString() == "P" &&
               o.value("ErrMessage").toString() == TDeviceLogin::kNotLoggedInMessage;
    }
};

TEST_P(DeviceLoginTest, LoginChecksTheSessionThenTheVersionThenTheUser)
{
    // Without a listener session nothing else is looked at, not even a
    // version that could never pass.
    QJsonObject o = call(
        loginRequest("{6f0c0000-0000-0000-0000-000000000000}", "D1", "01", "123456", "nonsense"));
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(), kNoListenSessionMessage);
    EXPECT_FALSE(o.contains("ErrType"));

    QString session;
    auto listener = listen("D1", &session);
    struct Case {
        QString version;
        bool passes;
    };
    const Case cases[] = {
        {"V5.0.2015.06.28", true},
        {"v5.0.2015.06.28", true},
        {"V5.0.2015.06.27", false}, // a day older
        {"V5.0.2015.06.29", false}, // a day newer
        {"", false},
        {"V", false},
        {"V5.0.2015.06.28-beta", false},
        {"V5.0.2015.06.28.999999999999", false}, // more than a 64-bit number holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version.toStdString());
        o = call(loginRequest(session, "D1", "01", "123456", c.version));
        EXPECT_EQ(o.value("Success").toBool(), c.passes);
        if (c.passes)
            continue;
        EXPECT_EQ(o.value("ErrType").toString(), "V");
        EXPECT_EQ(o.value("SoftVersion").toString(), "V5.0.2015.06.28");
        EXPECT_EQ(o.value("ErrMessage").toString(),
                  QStringLiteral("无线客户端与服务端版本不一致，请安装新的客户端，服务端版本为:"
                                 "V5.0.2015.06.28,要求的最低无线客户端版本：V5.0.2015.06.28,"
                                 "目前无线端:") +
                      c.version + QStringLiteral(" 。"));
        EXPECT_FALSE(o.value("DataValue").toObject().contains(TDeviceLogin::kTokenKey));
    }

    // The user: a wrong password, an unknown user, the short form.
    for (const auto& [name, password, isShort] :
         {std::tuple{"01", "12345", false}, std::tuple{"nobody", "123456", false},
          std::tuple{"01", "1234", false}, std::tuple{"02", "ab", true}}) {
        SCOPED_TRACE(std::string(name) + "/" + password);
        o = call(loginRequest(session, "D1", name, password, kVersion, isShort));
        EXPECT_FALSE(o.value("Success").toBool());
        EXPECT_EQ(o.value("ErrType").toString(), "P");
        EXPECT_EQ(o.value("ErrMessage").toString(), QStringLiteral("用户名或口令错误"));
    }
    // The first four characters of a longer password, or a short one padded
    // with "0", when the device says it sends the short form.
    EXPECT_TRUE(
        call(loginRequest(session, "D1", "01", "1234", kVersion, true)).value("Success").toBool());
    EXPECT_TRUE(
        call(loginRequest(session, "D1", "02", "ab00", kVersion, true)).value("Success").toBool());

    o = call(loginRequest(session, "D1", "01", "123456"));
    ASSERT_TRUE(o.value("Success").toBool());
    const QJsonObject user = o.value("DataValue").toObject();
    EXPECT_EQ(user.value("UserLoginID").toString(), "U1");
    EXPECT_EQ(user.value("LoginName").toString(), "01");
    EXPECT_EQ(user.value("UserName").toString(), QStringLiteral("小王"));
    // The device's POS site: registering wrote none, the first login made it.
    EXPECT_TRUE(server.ListenSocketList().first().PosSiteID.isEmpty());
    const QString site = TPosSiteService::FindPosSiteIDByDeviceID("D1");
    ASSERT_FALSE(site.isEmpty());
    EXPECT_EQ(user.value("PosSiteID").toString(), site);
    EXPECT_EQ(user.value("PosSiteName").toString(),
              TPosSiteService::GetPosSiteNameByID(site, false));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$")
                    .match(user.value(TDeviceLogin::kTokenKey).toString())
                    .hasMatch());
    // The log names refusals, never a password.
    const QString errors = errorLog();
    EXPECT_TRUE(errors.contains("V5.0.2015.06.27"));
    EXPECT_FALSE(errors.contains("12345"));
}

TEST_P(DeviceLoginTest, ADeviceLoggingInForTheFirstTimeBecomesAPosSite)
{
    QString session;
    auto listener = listen("NEW-PAD", &session);
    const QJsonObject o = call(loginRequest(session, "NEW-PAD", "01", "123456"));
    ASSERT_TRUE(o.value("Success").toBool());
    const QString site = o.value("DataValue").toObject().value("PosSiteID").toString();
    EXPECT_FALSE(site.isEmpty());
    EXPECT_NE(site, server.ListenSocketList().first().PosSiteID);
    EXPECT_EQ(s().ExecQueryScale("SELECT DeviceID FROM PosSite WHERE PosSiteID = :ID",
                                 TqmParameters().Add("ID", site))
                  .toString(),
              "NEW-PAD");
    EXPECT_EQ(o.value("DataValue").toObject().value("PosSiteName").toString(),
              TPosSiteService::GetPosSiteNameByID(site, false));
}

TEST_P(DeviceLoginTest, CallsAreCheckedAgainstTheTokenOfTheirDevice)
{
    QString session;
    auto listener = listen("D1", &session);
    const QString token = login(session, "D1", "01", "123456");
    ASSERT_FALSE(token.isEmpty());

    // Naming a valid user is no proof: without the token the call is refused.
    EXPECT_TRUE(refused(waiters("D1", QString(), "U1")));
    EXPECT_TRUE(refused(waiters("D1", QString(), "10000")));
    EXPECT_EQ(whoAmI("D1", QString(), "10000"), "<refused>");
    EXPECT_TRUE(refused(waiters("D1", QString(64, 'a'))));
    // The token belongs to its device and to its user.
    EXPECT_TRUE(refused(waiters("D2", token)));
    EXPECT_EQ(whoAmI("D1", token, "U2"), "<refused>");
    EXPECT_TRUE(waiters("D1", token).value("Success").toBool());
    EXPECT_EQ(whoAmI("D1", token, "U1"), "U1");
    EXPECT_EQ(whoAmI("D1", token), "U1") << "a call naming nobody runs as the token's user";

    // A second login on the device ends the first one.
    const QString second = login(session, "D1", "02", "ab");
    EXPECT_EQ(whoAmI("D1", token), "<refused>");
    EXPECT_EQ(whoAmI("D1", second), "U2");
    // A user made void since acts no more.
    s().Execute("UPDATE UserLogin SET IsVoid = 1 WHERE UserLoginID = 'U2'");
    EXPECT_EQ(whoAmI("D1", second), "<refused>");

    // A device that logged a user in relays notifications on its listener
    // session.
    QJsonObject notice = NewNotifySO();
    notice["NotifyText"] = QStringLiteral("结账");
    EXPECT_TRUE(call({{"RequstType", "callservice"},
                      {"PackageName", "CommonJService.TJService"},
                      {"ServiceName", "SendNofity"},
                      {"SessionID", session},
                      {"DeviceID", "D1"},
                      {"DataValue", notice}})
                    .value("Success")
                    .toBool());

    // The token lasts while the listener it logged in on is registered.
    const QString third = login(session, "D1", "01", "123456");
    EXPECT_EQ(whoAmI("D1", third), "U1");
    call({{"RequstType", "listenunregister"},
          {"DeviceID", "D1"},
          {"DeviceType", "POS_ANDROID"},
          {"SessionID", session}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.ListenSocketList().isEmpty(); }, 60000));
    EXPECT_EQ(whoAmI("D1", third), "<refused>");

    const QString errors = errorLog();
    EXPECT_TRUE(errors.contains(QStringLiteral("请求没有登录令牌")));
    EXPECT_FALSE(errors.contains(token)) << "tokens never reach the log";
}

// A device logs in on its own listener, and only the device itself ends its
// listener or its login: another program naming its ID registers beside it,
// and unregisters nothing without the device's session.
TEST_P(DeviceLoginTest, ADeviceLogsInOnItsOwnListenerAndNoOtherProgramLogsItOut)
{
    QString own, other;
    auto listener = listen("D1", &own);
    auto second = listen("D2", &other);
    const QString token = login(own, "D1", "01", "123456");
    ASSERT_FALSE(token.isEmpty());
    // Another device's session is no session to log in on.
    QJsonObject o = call(loginRequest(own, "D2", "02", "ab"));
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(), kNoListenSessionMessage);
    EXPECT_FALSE(o.value("DataValue").toObject().contains(TDeviceLogin::kTokenKey));

    // A program registering under the logged-in device's ID and kind.
    QString stranger;
    auto impostor = listen("D1", &stranger);
    EXPECT_EQ(server.ListenSocketList().size(), 3);
    EXPECT_EQ(whoAmI("D1", token), "U1") << "the waiter stays logged in";
    for (const QJsonObject& r : {QJsonObject{{"RequstType", "listenunregister"},
                                             {"DeviceID", "D1"},
                                             {"DeviceType", "POS_ANDROID"}},
                                 QJsonObject{{"RequstType", "listenunregister"},
                                             {"DeviceID", "D1"},
                                             {"DeviceType", "POS_ANDROID"},
                                             {"SessionID", other}}})
        EXPECT_EQ(callRaw(r), QByteArray(1, kFrameEnd));
    EXPECT_FALSE(listener->WaitClosed(300));
    EXPECT_EQ(whoAmI("D1", token), "U1");
    // The program's own session ends its own listener alone.
    callRaw({{"RequstType", "listenunregister"},
             {"DeviceID", "D1"},
             {"DeviceType", "POS_ANDROID"},
             {"SessionID", stranger}});
    EXPECT_TRUE(impostor->WaitClosed(kPatienceMs));
    EXPECT_EQ(whoAmI("D1", token), "U1");

    // The device registering again with its session replaces its listener,
    // and logs in again.
    auto again = std::make_unique<WireClient>(server.ServerPort());
    ASSERT_TRUE(again->Connected());
    again->Send({{"RequstType", "listenregister"},
                 {"DeviceID", "D1"},
                 {"DeviceType", "POS_ANDROID"},
                 {"SessionID", own}});
    const QString renewed = QJsonDocument::fromJson(again->ReadFrame(kPatienceMs).value_or("{}"))
                                .object()
                                .value("SessionID")
                                .toString();
    ASSERT_FALSE(renewed.isEmpty());
    EXPECT_TRUE(listener->WaitClosed(kPatienceMs));
    EXPECT_EQ(whoAmI("D1", token), "<refused>");
    EXPECT_EQ(whoAmI("D1", login(renewed, "D1", "01", "123456")), "U1");
}

// A built-in user logs in by no password, on no road but its own: not with
// the empty password, not with a short one, not even where an older book
// kept a verifier of the empty password for it.
TEST_P(DeviceLoginTest, TheBuiltInUsersLogInOnlyByTheirOwnRoad)
{
    QString session;
    auto listener = listen("D1", &session);
    TqmDataSetPtr builtIn =
        s().ExecQuery("SELECT UserLoginID, LoginName FROM UserLogin WHERE IsSysInner = 1");
    ASSERT_FALSE(builtIn->IsEmpty());
    for (builtIn->First(); !builtIn->Eof(); builtIn->Next()) {
        const QString name = builtIn->AsString("LoginName");
        SCOPED_TRACE(name.toStdString());
        for (bool verifier : {false, true}) {
            if (verifier) {
                ASSERT_TRUE(TUserLoginService::ChangePassword(name, QString()));
            }
            for (const auto& [password, isShort] :
                 {std::pair{QString(), false}, std::pair{QString(), true},
                  std::pair{QStringLiteral("0000"), true}}) {
                const QJsonObject o =
                    call(loginRequest(session, "D1", name, password, kVersion, isShort));
                EXPECT_FALSE(o.value("Success").toBool());
                EXPECT_EQ(o.value("ErrMessage").toString(), TUserJService::kBadUserMessage);
                EXPECT_FALSE(o.value("DataValue").toObject().contains(TDeviceLogin::kTokenKey));
            }
            EXPECT_FALSE(TUserLoginService::AuthUserLogin(name, QString()));
        }
    }
}

TEST_P(DeviceLoginTest, ATabletTokenReadsButActsAsNoUser)
{
    s().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                " VALUES ('DINING_MENU', 'DOWN_PASSWORD', 'menu-2026', '_NULL')");
    auto auth = [&](const QString& password) {
        return call(request("DataSynJService.TDataSynJService", "AuthDataSyn",
                            {{"SynPassword", password}}, "PAD1", QString()));
    };
    QJsonObject o = auth("MENU-2026");
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(),
              QStringLiteral("验证同步密码错误，请与管理员联系！"));
    EXPECT_FALSE(o.value("DataValue").toObject().contains(TDeviceLogin::kTokenKey));
    o = auth("menu-2026");
    ASSERT_TRUE(o.value("Success").toBool());
    const QString token = o.value("DataValue").toObject().value(TDeviceLogin::kTokenKey).toString();
    EXPECT_TRUE(waiters("PAD1", token).value("Success").toBool());
    EXPECT_EQ(whoAmI("PAD1", token), "<refused>");
    EXPECT_TRUE(refused(waiters("PAD1", token, "10000")));

    // Left unused past its time, it lapses.
    TDeviceLogin::SetDeviceTokenIdle(std::chrono::milliseconds(0));
    QTest::qWait(5);
    const bool lapsed = refused(waiters("PAD1", token));
    TDeviceLogin::SetDeviceTokenIdle(std::chrono::hours(1));
    EXPECT_TRUE(lapsed);
}

TEST_P(DeviceLoginTest, SelfOrderingTabletsLogInAsTheDiningCustomer)
{
    // The tablet proved the download password first.
    s().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                " VALUES ('DINING_MENU', 'DOWN_PASSWORD', 'menu', '_NULL')");
    const QString tablet = tabletToken("PAD1");
    ASSERT_FALSE(tablet.isEmpty());
    auto customer = [&](const QString& session, const QString& version = kVersion) {
        QJsonObject r =
            request(TUserJService::kPackageName, "GetDiningCustomerUserLogin",
                    {{"SoftVersion", version}, {"DeviceType", "POS_PAD"}}, "PAD1", tablet);
        r.insert("SessionID", session);
        return call(r);
    };
    EXPECT_EQ(customer("").value("ErrMessage").toString(), kNoListenSessionMessage);
    QString session;
    auto listener = listen("PAD1", &session);
    EXPECT_EQ(customer(session, "V5.0.2015.06.27").value("ErrType").toString(), "V");
    QJsonObject o = customer(session);
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    const QJsonObject user = o.value("DataValue").toObject();
    EXPECT_EQ(user.value("UserLoginID").toString(), "_DINNING_CUSTOMER");
    EXPECT_EQ(user.value("UserName").toString(), QStringLiteral("自助点餐顾客"));
    EXPECT_EQ(whoAmI("PAD1", user.value(TDeviceLogin::kTokenKey).toString()), "_DINNING_CUSTOMER");

    s().Execute("UPDATE UserLogin SET IsVoid = 1 WHERE UserLoginID = '_DINNING_CUSTOMER'");
    o = customer(session);
    EXPECT_EQ(o.value("ErrType").toString(), "P");
    EXPECT_EQ(o.value("ErrMessage").toString(), QStringLiteral("用户名或口令错误"));
    s().Execute("DELETE FROM UserLogin WHERE UserLoginID = '_DINNING_CUSTOMER'");
    o = customer(session);
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrType").toString(), "P");
    EXPECT_EQ(o.value("ErrMessage").toString(), QStringLiteral("没有找到用户"));
}

TEST_P(DeviceLoginTest, WaitersAreTheLiveOnesByCode)
{
    loadFixture("DeviceBook.sql");
    QString session;
    auto listener = listen("D1", &session);
    const QJsonObject o = waiters("D1", login(session, "D1", "01", "123456"));
    ASSERT_TRUE(o.value("Success").toBool());
    EXPECT_EQ(o.value("DataValue").toArray(),
              (QJsonArray{QJsonObject{{"EmployeeID", "E4"}, {"Code", "000"}, {"Name", "赵六"}},
                          QJsonObject{{"EmployeeID", "E1"}, {"Code", "001"}, {"Name", "张三"}}}));
}

QM_INSTANTIATE_BOOK_TESTS(DeviceLoginTest);

// A program keeps its address full of listeners that log nobody in, each
// replaced as soon as it goes, none old: a handheld reconnecting behind the
// same address still registers (the program's earliest listener gives way),
// logs in and is answered, round after round, and once logged in its
// listener never goes for the program's next. Past the bound of all
// connections a half-sent one gives way to a new one, so the server, which
// raised its limit of open files at start, holds no more and keeps serving.
TEST_P(DeviceLoginTest, AChurnOfListenersNeverShutsOutADeviceLoggingIn)
{
    server.Shutdown();
    TJsonServerOptions options;
    options.Login.DeviceFreeFailures = options.Login.AddressFreeFailures =
        options.Login.AccountFreeFailures = options.Login.MaxPendingPerAddress =
            options.Login.KnownBurst = 100000;
    options.Login.DeviceLockFailures = options.Login.AddressLockFailures = 100000;
    options.MaxListenersPerAddress = 4;
    options.MaxConnections = 16;
    // The connections the server has counted: which is the earliest is the
    // server's order, which the network threads may take apart from the
    // order of connecting.
    std::atomic<int> counted{0};
    options.AfterCounting = [&counted] { ++counted; };
    server.SetOptions(options);
    ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError().toStdString();
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    EXPECT_EQ(files.rlim_cur, files.rlim_max);

    // The program's listeners, earliest first; one registered is the
    // address's newest.
    std::deque<std::unique_ptr<WireClient>> churn;
    int registered = 0;
    const auto churnOne = [&] {
        auto c = std::make_unique<WireClient>(server.ServerPort());
        EXPECT_TRUE(c->Connected());
        c->Send({{"RequstType", "listenregister"},
                 {"DeviceID", QStringLiteral("CHURN%1").arg(++registered)},
                 {"DeviceType", "POS_ANDROID"}});
        const QJsonObject o =
            QJsonDocument::fromJson(c->ReadFrame(kPatienceMs).value_or("{}")).object();
        EXPECT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
        churn.push_back(std::move(c));
    };
    for (int i = 0; i < options.MaxListenersPerAddress; ++i)
        churnOne();
    std::vector<std::unique_ptr<WireClient>> handhelds;
    QStringList tokens;
    for (int round = 0; round < 3; ++round) {
        // The program replaces its earliest listener, as it does every
        // moment of the day (the server sees it go first).
        const qsizetype before = server.ListenSocketList().size();
        churn.pop_front();
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.ListenSocketList().size() == before - 1; },
                                    kPatienceMs));
        churnOne();
        const QString device = QStringLiteral("HONEST%1").arg(round);
        QString session;
        handhelds.push_back(listen(device, &session));
        // The program's earliest went for it.
        EXPECT_TRUE(churn.front()->WaitClosed(kPatienceMs)) << round;
        churn.pop_front();
        const QString token = login(session, device, "01", "123456");
        EXPECT_EQ(whoAmI(device, token), "U1") << round;
        tokens << token;
        // The program's next listener takes its own earliest's place, not
        // the handheld's.
        churnOne();
        EXPECT_TRUE(churn.front()->WaitClosed(kPatienceMs)) << round;
        churn.pop_front();
    }
    for (int round = 0; round < 3; ++round) {
        EXPECT_FALSE(handhelds[size_t(round)]->WaitClosed(20)) << round;
        EXPECT_EQ(whoAmI(QStringLiteral("HONEST%1").arg(round), tokens[round]), "U1") << round;
    }

    // Half-sent connections past the bound of all: the earliest gives way to
    // each one more (the server holds no more than the bound), and the
    // device's call goes through while they stay.
    std::vector<std::unique_ptr<WireClient>> idle;
    for (int i = 0; i < options.MaxConnections + 4; ++i) {
        const int before = counted;
        auto c = std::make_unique<WireClient>(server.ServerPort());
        ASSERT_TRUE(c->Connected());
        ASSERT_TRUE(QTest::qWaitFor([&] { return counted > before; }, kPatienceMs));
        c->SendRaw("{");
        idle.push_back(std::move(c));
    }
    EXPECT_TRUE(idle.front()->WaitClosed(kPatienceMs));
    const QByteArray reply = callRaw(request(kUserProbe, "WhoAmI", {}, "HONEST0", tokens[0]));
    EXPECT_TRUE(reply.contains("\"Success\":true") && reply.contains("U1")) << reply.toStdString();
    EXPECT_FALSE(idle.back()->WaitClosed(20));
}

// A device's ID is no secret: a login under it on another listener, a
// waiter's or a self-ordering guest's through the download password, is
// refused while the device's own listener stands, and the device's waiter
// stays logged in. Once that listener is gone, the device logs in anew.
TEST_P(DeviceLoginTest, ALoginOnAnotherListenerNeverLogsADeviceOut)
{
    s().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                " VALUES ('DINING_MENU', 'DOWN_PASSWORD', 'menu', '_NULL')");
    QString own;
    auto victim = listen("VIC3", &own);
    const QString token = login(own, "VIC3", "01", "123456");
    ASSERT_EQ(whoAmI("VIC3", token), "U1");

    QString stranger;
    auto impostor = listen("VIC3", &stranger);
    QJsonObject o = call(loginRequest(stranger, "VIC3", "02", "ab"));
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(), TDeviceLogin::kDeviceInUseMessage);
    const QString tablet = tabletToken("VIC3");
    ASSERT_FALSE(tablet.isEmpty());
    QJsonObject r =
        request(TUserJService::kPackageName, "GetDiningCustomerUserLogin",
                {{"SoftVersion", kVersion}, {"DeviceType", "POS_ANDROID"}}, "VIC3", tablet);
    r.insert("SessionID", stranger);
    o = call(r);
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(), TDeviceLogin::kDeviceInUseMessage);
    EXPECT_EQ(whoAmI("VIC3", token), "U1");

    // The device's own listener goes: the other listener may log in now.
    victim.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return whoAmI("VIC3", token) == "<refused>"; }, kPatienceMs));
    EXPECT_EQ(whoAmI("VIC3", login(stranger, "VIC3", "02", "ab")), "U2");
}

// The book's POS sites are bounded: past the bound a device the book does
// not know is refused at its user's login, with nothing written, while a
// device it knows logs in as ever.
TEST_P(DeviceLoginTest, NewDevicesMakeNoSitesPastTheBound)
{
    const int sites = VarToInt(s().ExecQueryScale("SELECT COUNT(*) FROM PosSite"));
    const int kept = TUserJService::MaxPosSites();
    const auto restore = qScopeGuard([kept] { TUserJService::SetMaxPosSites(kept); });
    TUserJService::SetMaxPosSites(sites + 1);
    QString first, second;
    auto known = listen("NEW1", &first);
    ASSERT_FALSE(login(first, "NEW1", "01", "123456").isEmpty());
    auto unknown = listen("NEW2", &second);
    const QJsonObject o = call(loginRequest(second, "NEW2", "01", "123456"));
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(), TUserJService::kTooManySitesMessage);
    EXPECT_EQ(VarToInt(s().ExecQueryScale("SELECT COUNT(*) FROM PosSite")), sites + 1);
    EXPECT_FALSE(login(first, "NEW1", "02", "ab").isEmpty());
}
