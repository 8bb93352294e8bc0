// Who a device is, over real TCP on both engines: a cashier station's device
// ID gives no program the station's site; a tablet's token serves the
// address that earned it; a tablet logs its customers in at a bounded rate,
// and where the restaurant fixes tablets to their tables, every customer of
// a tablet serves that table; connections that send nothing never keep an
// address's devices out.
#include "DataSynJService.h"
#include "DeviceTestServer.h"
#include "DiningJService.h"
#include "TestStation.h"
#include "UserJService.h"
#include "qmAppEnv.h"
#include "qmPosSiteService.h"

#include <QHostAddress>
#include <QThread>

namespace {

// The loopback address 127.0.0.n standing for another device's address.
QHostAddress loopback(int n)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(n));
}

} // namespace

class DeviceIdentityTest : public OrderingTestServer {
protected:
    void prepareBook() override
    {
        OrderingTestServer::prepareBook();
        s().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                    " VALUES ('DINING_MENU', 'DOWN_PASSWORD', 'menu', '_NULL')");
    }

    // The answer of a request sent from the address.
    QJsonObject callFrom(const QHostAddress& from, const QJsonObject& r)
    {
        WireClient c(server.ServerPort(), from);
        EXPECT_TRUE(c.Connected());
        c.Send(r);
        const QByteArray reply = c.ReadToClose(kPatienceMs);
        EXPECT_FALSE(carriesSql(reply)) << reply.left(300).toStdString();
        return QJsonDocument::fromJson(reply.chopped(reply.endsWith(kFrameEnd) ? 1 : 0)).object();
    }

    // A listener of the device registered from the address (the connection
    // stays open while the client lives), and its answer.
    std::unique_ptr<WireClient> listenFrom(const QHostAddress& from, const QString& deviceID,
                                           QJsonObject* answer, const QString& type = "POS_PAD")
    {
        auto c = std::make_unique<WireClient>(server.ServerPort(), from);
        EXPECT_TRUE(c->Connected());
        c->Send({{"RequstType", "listenregister"},
                 {"DeviceID", deviceID},
                 {"DeviceType", type},
                 {"DeviceName", "设备" + deviceID}});
        *answer = QJsonDocument::fromJson(c->ReadFrame(kPatienceMs).value_or("{}")).object();
        return c;
    }

    // The tablet's token for the download password, proved from the address.
    QString proved(const QString& deviceID, const QHostAddress& from = loopback(1))
    {
        return callFrom(from, request(TDataSynJService::kPackageName, "AuthDataSyn",
                                      {{"SynPassword", "menu"}}, deviceID, QString()))
            .value("DataValue")
            .toObject()
            .value(TDeviceLogin::kTokenKey)
            .toString();
    }

    QJsonObject customerLogin(const QString& deviceID, const QString& session, const QString& token,
                              const QHostAddress& from = loopback(1))
    {
        QJsonObject r = request(TUserJService::kPackageName, "GetDiningCustomerUserLogin",
                                {{"SoftVersion", kVersion},
                                 {"DeviceType", "POS_PAD"},
                                 {"DeviceName", "平板" + deviceID}},
                                deviceID, token);
        r.insert("SessionID", session);
        return callFrom(from, r);
    }

    // A tablet's listener and a customer logged in on it (from 127.0.0.1).
    TestDevice guest(const QString& deviceID)
    {
        TestDevice d;
        d.ID = deviceID;
        d.Listener = listen(deviceID, &d.Session);
        const QJsonObject o = customerLogin(deviceID, d.Session, proved(deviceID));
        EXPECT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
        d.Token = o.value("DataValue").toObject().value(TDeviceLogin::kTokenKey).toString();
        return d;
    }

    // The customer's next login on its tablet's listener.
    void loginAgain(TestDevice& d)
    {
        const QJsonObject o = customerLogin(d.ID, d.Session, proved(d.ID));
        ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
        d.Token = o.value("DataValue").toObject().value(TDeviceLogin::kTokenKey).toString();
    }

    void setDiningType(const QString& type)
    {
        s().Execute("DELETE FROM SysSetting WHERE SysType = 'DINING_MENU'"
                    " AND SysKey = 'DINING_TYPE'");
        s().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                    " VALUES ('DINING_MENU', 'DINING_TYPE', :V, '_NULL')",
                    TqmParameters().Add("V", type));
    }
};

// A program that names a cashier station's device ID (no secret: the
// station registers in clear) gets none of the station's site, while the
// station listens and while it is away (off, or not logged in yet): its
// listener has no site, and no login under that ID is let in, by a waiter's
// password or as a tablet's customer, from any address. Were it let in, its
// orders would name the station's own site, which the station leaves off
// its map, and print and be logged as the cashier's while it is away. What
// logged in under an ID before it was a station's is ended once the station
// proves itself.
TEST_P(DeviceIdentityTest, AStationsDeviceIDGivesNoProgramTheStationsSite)
{
    AddTestStationSites({"ST1"});
    const auto proveStation = [&](const QString& id) {
        auto c = stationListener(id);
        EXPECT_TRUE(QJsonDocument::fromJson(c->ReadFrame(kPatienceMs).value_or("{}"))
                        .object()
                        .value("Station")
                        .toBool());
        return c;
    };
    auto station = proveStation("ST1");
    const int sites = VarToInt(s().ExecQueryScale("SELECT COUNT(*) FROM PosSite"));
    for (const bool away : {false, true}) {
        if (away) {
            station.reset();
            ASSERT_TRUE(QTest::qWaitFor([] { return !TListenSessionIndex::IsStationDevice("ST1"); },
                                        kPatienceMs));
        }
        for (const int address : {1, 9})
            for (const bool asCustomer : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << (away ? "the station away" : "the station listening")
                             << ", from 127.0.0." << address
                             << (asCustomer ? ", a customer" : ", a waiter"));
                QJsonObject registered;
                auto listener = listenFrom(loopback(address), "ST1", &registered, "POS_PC");
                const QString session = registered.value("SessionID").toString();
                ASSERT_FALSE(session.isEmpty());
                for (const TListenSocketInfo& l : server.ListenSocketList())
                    if (l.SessionID == session) {
                        EXPECT_TRUE(l.PosSiteID.isEmpty()) << l.PosSiteID.toStdString();
                        EXPECT_FALSE(l.Station);
                    }
                QJsonObject r;
                if (asCustomer) {
                    r = request(TUserJService::kPackageName, "GetDiningCustomerUserLogin",
                                {{"SoftVersion", kVersion},
                                 {"DeviceType", "POS_PAD"},
                                 {"DeviceName", "假平板"}},
                                "ST1", proved("ST1", loopback(address)));
                    r.insert("SessionID", session);
                } else {
                    r = loginRequest(session, "ST1", "admin", "admin-pw");
                }
                const QJsonObject o = callFrom(loopback(address), r);
                EXPECT_FALSE(o.value("Success").toBool());
                EXPECT_EQ(o.value("ErrMessage").toString(), TDeviceLogin::kStationDeviceMessage);
                EXPECT_FALSE(QJsonDocument(o).toJson().contains(TDeviceLogin::kTokenKey.toUtf8()));
            }
    }
    EXPECT_EQ(VarToInt(s().ExecQueryScale("SELECT COUNT(*) FROM PosSite")), sites);
    station = proveStation("ST1");

    // A device logged in under an ID before it was a station's; the station
    // logs in to the book with the site the device's login made, and proves
    // itself under it: the device's token ends.
    TestDevice early = device("ST3");
    ASSERT_TRUE(dining(early, "GetDiningBillByID", {{"BillID", "B1"}}).value("Success").toBool());
    TPosSiteService::SetLastLoginTime(TPosSiteService::FindPosSiteIDByDeviceID("ST3"));
    auto third = proveStation("ST3");
    const QJsonObject ended = dining(early, "GetDiningBillByID", {{"BillID", "B1"}});
    EXPECT_FALSE(ended.value("Success").toBool());
    EXPECT_EQ(ended.value("ErrMessage").toString(), TDeviceLogin::kNotLoggedInMessage);
    const QJsonObject again = call(loginRequest(early.Session, "ST3", "admin", "admin-pw"));
    EXPECT_EQ(again.value("ErrMessage").toString(), TDeviceLogin::kStationDeviceMessage);

    // A handheld of its own orders, and the station hears it under the
    // handheld's site.
    TestDevice handheld = device("H1");
    ASSERT_TRUE(dining(handheld, "OpenAddDiningBill", order("A05", "", {halfPortion(1)}))
                    .value("Success")
                    .toBool());
    bool heard = false;
    while (!heard) {
        const auto frame = station->ReadFrame(kPatienceMs);
        ASSERT_TRUE(frame.has_value());
        const QJsonObject n = QJsonDocument::fromJson(*frame).object();
        if (n.value("NotifyType").toString() != "notifyOpenTable")
            continue;
        heard = true;
        EXPECT_EQ(n.value("PosSiteID").toString(), TPosSiteService::FindPosSiteIDByDeviceID("H1"));
        EXPECT_NE(n.value("PosSiteID").toString(), "ST1");
    }
}

// Every token serves the address that earned it: a tablet's, which proves
// the download password for the device there, a customer's the tablet
// logged in, and a waiter's: sent from another address, with the same
// device ID, every method the token may call refuses it (and the tablet's
// customer login too), while from its own address each is answered.
TEST_P(DeviceIdentityTest, EveryTokenServesTheAddressThatEarnedIt)
{
    const QString tablet = proved("PAD1", loopback(5));
    ASSERT_FALSE(tablet.isEmpty());
    QJsonObject registered;
    auto padListener = listenFrom(loopback(5), "PAD2", &registered);
    const QString guestSession = registered.value("SessionID").toString();
    const QJsonObject guest =
        customerLogin("PAD2", guestSession, proved("PAD2", loopback(5)), loopback(5));
    ASSERT_TRUE(guest.value("Success").toBool())
        << guest.value("ErrMessage").toString().toStdString();
    const QString customer =
        guest.value("DataValue").toObject().value(TDeviceLogin::kTokenKey).toString();
    auto handheldListener = listenFrom(loopback(5), "HH9", &registered, "POS_ANDROID");
    const QJsonObject waiterLogin =
        callFrom(loopback(5), loginRequest(registered.value("SessionID").toString(), "HH9", "admin",
                                           "admin-pw"));
    ASSERT_TRUE(waiterLogin.value("Success").toBool())
        << waiterLogin.value("ErrMessage").toString().toStdString();
    const QString waiter =
        waiterLogin.value("DataValue").toObject().value(TDeviceLogin::kTokenKey).toString();
    struct Held {
        const char* whose;
        QString device;
        QString token;
        QList<TJAccess> grants;
    };
    const Held held[] = {{"a tablet's", "PAD1", tablet, {TJAccess::Device}},
                         {"a customer's", "PAD2", customer, {TJAccess::Device, TJAccess::User}},
                         {"a waiter's", "HH9", waiter, {TJAccess::Device, TJAccess::User}}};
    for (const Held& h : held) {
        int swept = 0;
        for (const auto& [package, service] : TJServiceRegistry::Methods()) {
            const auto method = TJServiceRegistry::FindMethod(package, service);
            if (!method || !h.grants.contains(method->access) || !method->json)
                continue;
            SCOPED_TRACE(std::string(h.whose) + " token, " +
                         (package + "." + service).toStdString());
            ++swept;
            const QJsonObject r = request(package, service, {}, h.device, h.token);
            const QJsonObject stranger = callFrom(loopback(6), r);
            EXPECT_FALSE(stranger.value("Success").toBool());
            EXPECT_EQ(stranger.value("ErrType").toString(), "P");
            EXPECT_EQ(stranger.value("ErrMessage").toString(), TDeviceLogin::kNotLoggedInMessage);
            const QJsonObject own = callFrom(loopback(5), r);
            EXPECT_NE(own.value("ErrMessage").toString(), TDeviceLogin::kNotLoggedInMessage);
        }
        EXPECT_GT(swept, 10) << "the sweep reached too few of " << h.whose << " token's methods";
    }
    // The guest's listener session relays (the waiter's call) from the
    // tablet's own address only: from another, as from no session at all.
    QJsonObject relay = request("CommonJService.TJService", "SendNofity",
                                {{"NotifyType", "notifyCallWaiter"},
                                 {"NotifyText", "呼叫服务员"},
                                 {"Value", QJsonObject{{"TableID", "A04"}}}},
                                "PAD2", customer);
    relay.insert("SessionID", guestSession);
    const QJsonObject fromStranger = callFrom(loopback(6), relay);
    EXPECT_FALSE(fromStranger.value("Success").toBool());
    EXPECT_EQ(fromStranger.value("ErrMessage").toString(), kNoListenSessionMessage);
    const QJsonObject fromOwn = callFrom(loopback(5), relay);
    EXPECT_NE(fromOwn.value("ErrMessage").toString(), kNoListenSessionMessage);
    auto listener = listenFrom(loopback(6), "PAD1", &registered);
    QJsonObject o =
        customerLogin("PAD1", registered.value("SessionID").toString(), tablet, loopback(6));
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(), TUserJService::kCustomerUnprovedMessage);
}

// A tablet logs its customers in at a bounded rate: a few at once, then one
// each period; the tablets of one address together likewise. A refused login
// gives no token and leaves the customer before it serving; the next comes
// once the period passed.
TEST_P(DeviceIdentityTest, ATabletLogsItsCustomersInAtABoundedRate)
{
    TDeviceLogin::SetCustomerLoginBounds({2, std::chrono::hours(1)}, {3, std::chrono::hours(1)});
    struct Tablet {
        QString id;
        QHostAddress address;
        QString session;
        std::unique_ptr<WireClient> listener;
    };
    std::vector<Tablet> tablets;
    const std::pair<const char*, int> addresses[] = {{"P1", 7}, {"P2", 7}, {"P3", 8}};
    for (const auto& [id, address] : addresses) {
        Tablet t{id, loopback(address), QString(), nullptr};
        QJsonObject registered;
        t.listener = listenFrom(t.address, t.id, &registered);
        t.session = registered.value("SessionID").toString();
        tablets.push_back(std::move(t));
    }
    const auto login = [&](const Tablet& t) {
        return customerLogin(t.id, t.session, proved(t.id, t.address), t.address);
    };
    // What each login of the order below meets: P1 twice, then its own
    // bound; P2 once, then its address's; P3 on another address twice.
    const std::pair<int, bool> steps[] = {{0, true},  {0, true}, {0, false}, {1, true},
                                          {1, false}, {2, true}, {2, true},  {2, false}};
    QString firstToken;
    for (const auto& [index, passes] : steps) {
        const Tablet& t = tablets[size_t(index)];
        SCOPED_TRACE(t.id.toStdString());
        const QJsonObject o = login(t);
        EXPECT_EQ(o.value("Success").toBool(), passes)
            << o.value("ErrMessage").toString().toStdString();
        if (passes && index == 0)
            firstToken = o.value("DataValue").toObject().value(TDeviceLogin::kTokenKey).toString();
        if (!passes) {
            EXPECT_TRUE(
                o.value("ErrMessage").toString().startsWith(QStringLiteral("自助点餐登录太频繁")))
                << o.value("ErrMessage").toString().toStdString();
            EXPECT_FALSE(QJsonDocument(o).toJson().contains(TDeviceLogin::kTokenKey.toUtf8()));
        }
    }
    // P1's customer before the refusal still serves.
    QJsonObject r = request(TDiningJService::kPackageName, "GetDiningBillByID", {{"BillID", "B1"}},
                            "P1", firstToken);
    r.insert("SessionID", tablets[0].session);
    EXPECT_TRUE(callFrom(tablets[0].address, r).value("Success").toBool());

    // One each period: the next comes once it passed.
    TDeviceLogin::SetCustomerLoginBounds({1, std::chrono::milliseconds(300)},
                                         {1, std::chrono::milliseconds(300)});
    ASSERT_TRUE(login(tablets[2]).value("Success").toBool());
    QJsonObject o = login(tablets[2]);
    EXPECT_FALSE(o.value("Success").toBool());
    QElapsedTimer waited;
    waited.start();
    while (!o.value("Success").toBool() && waited.elapsed() < kPatienceMs) {
        QThread::msleep(50);
        o = login(tablets[2]);
    }
    EXPECT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
}

// Where the restaurant fixes tablets to their tables ("FIX"), a waiter fixes
// a tablet to its table: a tablet's own proof of the download password logs
// no customer in, a new device ID's included, until a waiter logged in on
// the tablet logged one in there; that customer's first table becomes the
// tablet's, and every customer the tablet logs in later serves that table
// alone, through a restart of the server, until a user logs in on the
// tablet (a waiter setting it up at another table). Where guests choose
// their table ("SELECT", empty, or by the table's code "2D"), each customer
// serves the table it names first.
TEST_P(DeviceIdentityTest, AFixedTabletsCustomersServeItsOwnTable)
{
    const auto reads = [&](const TestDevice& d, const QString& billID) {
        const QJsonObject o = dining(d, "GetDiningBillByID", {{"BillID", billID}});
        if (!o.value("Success").toBool()) {
            EXPECT_EQ(o.value("ErrMessage").toString(), TDiningJService::kOtherTableMessage);
        }
        return o.value("Success").toBool();
    };
    const auto unset = [&](const QJsonObject& o) {
        EXPECT_FALSE(o.value("Success").toBool());
        EXPECT_EQ(o.value("ErrMessage").toString(), TUserJService::kFixedTableUnsetMessage);
        EXPECT_EQ(o.value("ErrType").toString(), "P");
        EXPECT_FALSE(QJsonDocument(o).toJson().contains(TDeviceLogin::kTokenKey.toUtf8()));
    };
    const auto waiterOn = [&](const TestDevice& d) {
        const QJsonObject o = call(loginRequest(d.Session, d.ID, "admin", "admin-pw"));
        EXPECT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
        return o.value("DataValue").toObject().value(TDeviceLogin::kTokenKey).toString();
    };
    int n = 0;
    for (const QString type : {"FIX", "fix ", "SELECT", "", "2D"}) {
        SCOPED_TRACE(type.toStdString());
        setDiningType(type);
        const bool fixed = type.trimmed().toUpper() == "FIX";
        TestDevice tablet;
        tablet.ID = QStringLiteral("PAD%1").arg(++n);
        tablet.Listener = listen(tablet.ID, &tablet.Session);
        QJsonObject o = customerLogin(tablet.ID, tablet.Session, proved(tablet.ID));
        if (fixed) {
            // A new tablet, or a program making up its ID, with the download
            // password: no customer.
            unset(o);
            // A waiter sets it up: logs in on it, and logs the customer in.
            o = customerLogin(tablet.ID, tablet.Session, waiterOn(tablet));
        }
        ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
        tablet.Token = o.value("DataValue").toObject().value(TDeviceLogin::kTokenKey).toString();
        ASSERT_TRUE(reads(tablet, "B2")); // the table A04
        loginAgain(tablet);
        EXPECT_EQ(reads(tablet, "B1"), !fixed);
        EXPECT_EQ(reads(tablet, "B2"), fixed);
        if (fixed) {
            // The server starts again: the tablet registers and logs its
            // customer in again, at its table.
            server.Shutdown();
            ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError().toStdString();
            tablet.Listener = listen(tablet.ID, &tablet.Session);
            loginAgain(tablet);
            EXPECT_FALSE(reads(tablet, "B1"));
            EXPECT_TRUE(reads(tablet, "B2"));
        }
        // A waiter logs in on the tablet: its table is free for the next.
        waiterOn(tablet);
        if (fixed) {
            unset(customerLogin(tablet.ID, tablet.Session, proved(tablet.ID)));
            continue;
        }
        loginAgain(tablet);
        EXPECT_TRUE(reads(tablet, "B1"));
        EXPECT_FALSE(reads(tablet, "B2"));
    }
}

// Past its address's bound of connections, a new connection of the address
// takes the place of the earliest one that has not completed its request,
// however young: a program behind the restaurant's router that keeps the
// address full of connections left silent, or that sent a byte or half a
// request, and replaces each as soon as it goes, never keeps the devices
// behind that router out. Each device's connection, sending its request at
// once, is served; each of the program's own goes in turn, the earliest
// first, and never more than the devices that came.
TEST_P(DeviceIdentityTest, IncompleteConnectionsGiveWayToTheirAddresssDevicesAtOnce)
{
    server.Shutdown();
    TJsonServerOptions options = server.Options();
    options.MaxConnectionsPerAddress = 8;
    options.ReaperTickMs = 10 * 60 * 1000;
    options.RequestTimeoutMs = 10 * 60 * 1000;
    server.SetOptions(options);
    ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError().toStdString();
    const int cap = options.MaxConnectionsPerAddress;
    struct Case {
        const char* what;
        QByteArray sent;
    };
    const Case cases[] = {
        {"nothing", QByteArray()},
        {"one byte", QByteArray("{")},
        {"half a registration", QByteArray(R"({"RequstType":"listenregister",)")},
    };
    int address = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QHostAddress from = loopback(address++);
        // The program's connection, counted by the server before the next
        // comes (the network threads take connections in no order of their
        // own).
        std::vector<std::unique_ptr<WireClient>> held;
        const auto open = [&](int counted) {
            held.push_back(std::make_unique<WireClient>(server.ServerPort(), from));
            EXPECT_TRUE(held.back()->Connected());
            if (!c.sent.isEmpty())
                held.back()->SendRaw(c.sent);
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return server.ConnectionsFrom(from) == counted; }, 30000))
                << server.ConnectionsFrom(from) << " of " << counted;
        };
        for (int i = 1; i <= cap; ++i)
            open(i);
        std::vector<std::unique_ptr<WireClient>> devices;
        for (int round = 0; round < 3; ++round) {
            // A handheld registers and a tablet proves the download
            // password, each on a connection of its own, and each time the
            // program's earliest goes for it and is replaced at once.
            const size_t first = size_t(2 * round);
            QJsonObject answer;
            auto d = listenFrom(from, QStringLiteral("H%1-%2").arg(address).arg(round), &answer);
            EXPECT_TRUE(answer.value("Success").toBool())
                << round << answer.value("ErrMessage").toString().toStdString();
            devices.push_back(std::move(d));
            EXPECT_TRUE(held[first]->WaitClosed(kPatienceMs)) << round;
            open(cap);
            EXPECT_FALSE(proved(QStringLiteral("PAD%1-%2").arg(address).arg(round), from).isEmpty())
                << round;
            EXPECT_TRUE(held[first + 1]->WaitClosed(kPatienceMs)) << round;
            open(cap);
        }
        // One more of the program's takes the place of its own earliest one
        // still waiting, never a device's listener.
        open(cap);
        EXPECT_TRUE(held[6]->WaitClosed(kPatienceMs));
        int closed = 0;
        for (auto& h : held)
            closed += h->WaitClosed(20);
        EXPECT_EQ(closed, 7) << "one for each device's connection, and one for the last";
        for (auto& d : devices)
            EXPECT_FALSE(d->WaitClosed(20));
    }
}

QM_INSTANTIATE_BOOK_TESTS(DeviceIdentityTest);
