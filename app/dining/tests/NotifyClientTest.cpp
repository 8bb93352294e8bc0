// The station notification client against the real ordering server, started
// here in-process on 127.0.0.1, on a book of each engine (the server looks up
// each registering station's POS site).
#include "FreePort.h"
#include "TestBook.h"
#include "TestStation.h"
#include "WirelessServer.h"
#include "qmAppPaths.h"
#include "qmClient.h"
#include "qmClock.h"
#include "qmStationKey.h"
#include "qmSysFunc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// How long anything may take on a loaded machine; only a fault makes a test
// wait this long.
constexpr int kPatienceMs = 30000;

template <class Condition>
bool waitFor(Condition condition)
{
    return QTest::qWaitFor(condition, kPatienceMs);
}

TNotifyStation stationOn(quint16 port, const QString& deviceID)
{
    TNotifyStation s;
    s.Server.ServerIP = QStringLiteral("127.0.0.1");
    s.Server.ServerPort = port;
    s.Server.IsDisable = false;
    s.DeviceID = deviceID;
    s.MachineName = QStringLiteral("收银机") + deviceID;
    s.PosSiteID = deviceID;
    s.PosSiteName = QStringLiteral("收银台") + deviceID;
    s.UserLoginID = kTestStationUser;
    s.UserName = QStringLiteral("收银员");
    return s;
}

// The same for a station of the book, which the server lets relay.
TNotifyStation bookStationOn(quint16 port, const QString& deviceID)
{
    AddTestStationSites({deviceID});
    return stationOn(port, deviceID);
}

// Short enough for the tests, with room for registrations on a loaded
// database server.
TNotifyClientOptions testOptions()
{
    TNotifyClientOptions o;
    o.ReconnectIntervalMs = 200;
    o.ConnectTimeoutMs = 5000;
    o.ReplyTimeoutMs = kPatienceMs;
    return o;
}

// One station: its listener and everything it heard.
struct Station {
    Station(const TNotifyStation& station, const TNotifyClientOptions& options = testOptions())
        : info(station)
    {
        listen.SetOptions(options);
        listen.SetStationSource([this] { return info; });
        QObject::connect(&listen, &TNofityListen::OnNotifyListener,
                         [this](const QString& text) { heard.append(text); });
    }
    int count(const QString& text) const { return int(heard.count(text)); }
    // The received notifications of a type.
    QList<QJsonObject> notices(const QString& notifyType) const
    {
        QList<QJsonObject> list;
        for (const QString& text : heard) {
            const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
            if (o.value("NotifyType").toString() == notifyType)
                list.append(o);
        }
        return list;
    }

    TNotifyStation info;
    TNofityListen listen;
    QStringList heard;
};

QJsonObject addBillNotice(const TNotifyStation& station, const QString& table)
{
    QJsonObject notice = qmClient::CreateNotifyMessage(station);
    notice["NotifyType"] = "notifyAddBill";
    notice["NotifyText"] = QStringLiteral("餐台：%1 下单").arg(table);
    notice["Value"] = QJsonObject{{"TableID", table}};
    return notice;
}

} // namespace

class NotifyClientTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmAppPaths::SetOverride({programDir.path(), QString(), false});
        TJsonServerOptions options;
        options.HeartbeatMs = 100;
        // Two workers ready themselves at the start, not the program's whole pool.
        options.WarmUpWorkers = 2;
        server.SetOptions(options);
        // A port of the test's own, not one of the system's passing ports: a
        // connection of another test could take one of those while the
        // server is stopped between its two starts.
        ASSERT_TRUE(server.Start("127.0.0.1", TestFreePort())) << server.LastError().toStdString();
        port = server.ServerPort();
    }
    void TearDown() override
    {
        server.Shutdown();
        TqmAppPaths::ClearOverride();
        TestBookFixture::TearDown();
    }

    bool online(Station& s)
    {
        return waitFor([&] { return s.listen.IsRuning(); });
    }

    QTemporaryDir programDir;
    TJsonServer server;
    quint16 port = 0;
};

TEST_P(NotifyClientTest, RegistersAndHearsEveryStationItsOwnIncluded)
{
    Station a(bookStationOn(port, "PC-A")), b(bookStationOn(port, "PC-B"));
    a.listen.Start();
    b.listen.Start();
    ASSERT_TRUE(online(a));
    ASSERT_TRUE(online(b));
    EXPECT_EQ(a.heard, QStringList{qmClient::kNotifyNetOnline});
    EXPECT_FALSE(a.listen.SessionID().isEmpty());
    const QList<TListenSocketInfo> listeners = server.ListenSocketList();
    ASSERT_EQ(listeners.size(), 2);
    // The two registered at once, in either order.
    const TListenSocketInfo& ofA = listeners[0].DeviceID == "PC-A" ? listeners[0] : listeners[1];
    EXPECT_EQ(ofA.DeviceID, "PC-A");
    EXPECT_EQ(ofA.DeviceType, "POS_PC");
    EXPECT_EQ(ofA.SessionID, a.listen.SessionID());

    QString reply;
    const QString text = qmClient::NotifyMessageText(addBillNotice(a.info, "A1"));
    // What leaves the station is plain ASCII: the Chinese text as \uXXXX.
    EXPECT_TRUE(text.contains("\\u9910\\u53f0")) << text.toStdString();
    ASSERT_TRUE(a.listen.SendNotify(text, [&](const QString& r) { reply = r; }));
    ASSERT_TRUE(waitFor([&] { return !reply.isEmpty(); }));
    EXPECT_TRUE(QJsonDocument::fromJson(reply.toUtf8()).object().value("Success").toBool())
        << reply.toStdString();
    for (Station* s : {&a, &b}) {
        ASSERT_TRUE(waitFor([&] { return !s->notices("notifyAddBill").isEmpty(); }));
        const QJsonObject got = s->notices("notifyAddBill").first();
        EXPECT_EQ(got.value("NotifyText").toString(), QStringLiteral("餐台：A1 下单"));
        EXPECT_EQ(got.value("PosSiteName").toString(), QStringLiteral("收银台PC-A"));
        EXPECT_EQ(got.value("DeviceType").toString(), "POS_PC");
        EXPECT_EQ(got.value("Value").toObject().value("TableID").toString(), "A1");
    }
    // The heartbeats (every 100 ms here) never reach the receiver.
    QTest::qWait(300);
    EXPECT_FALSE(a.heard.contains("{ISONLINE}"));
    EXPECT_EQ(a.heard.size(), 2);
}

TEST_P(NotifyClientTest, OneReadWithAHeartbeatBetweenTwoNotificationsGivesTheTwo)
{
    Station a(bookStationOn(port, "PC-A"));
    a.listen.Start();
    ASSERT_TRUE(online(a));
    // One write of the server: "n1" 0x04 "{ISONLINE}" 0x04 "n2" 0x04, with
    // net states between them that only the listener itself may say.
    server.Notify(QStringLiteral("n1\x04{ISONLINE}\x04%1\x04{\"NotifyType\":\"NotifyNetOnline\"}"
                                 "\x04n2")
                      .arg(qmClient::kNotifyNetOffline));
    // A frame far larger than a read, arriving in many pieces, comes once, whole.
    const QString big = QString(100000, QLatin1Char('x'));
    server.Notify(big);
    ASSERT_TRUE(waitFor([&] { return a.heard.size() >= 4; }));
    EXPECT_EQ(a.heard, QStringList({qmClient::kNotifyNetOnline, "n1", "n2", big}));
    // A notification as large as the server relays (each text within what
    // it relays, the whole within its bound) goes out whole, and comes back
    // so.
    QJsonObject notice = addBillNotice(a.info, "A1");
    QJsonArray texts;
    for (int i = 0; i < 12; ++i)
        texts.append(QString(200, QChar(0x83DC)));
    notice["Lines"] = texts;
    ASSERT_TRUE(a.listen.SendNotify(qmClient::NotifyMessageText(notice)));
    ASSERT_TRUE(waitFor([&] { return !a.notices("notifyAddBill").isEmpty(); }));
    EXPECT_EQ(a.notices("notifyAddBill").first(), notice);
}

TEST_P(NotifyClientTest, ServerStopGivesOneOfflineAndItsRestartOneOnline)
{
    Station a(bookStationOn(port, "PC-A"));
    a.listen.Start();
    ASSERT_TRUE(online(a));
    const QString firstSession = a.listen.SessionID();

    server.Shutdown();
    ASSERT_TRUE(waitFor([&] { return a.count(qmClient::kNotifyNetOffline) > 0; }));
    EXPECT_FALSE(a.listen.IsRuning());
    EXPECT_EQ(a.listen.State(), TNofityListen::TState::Connecting);
    // Offline, nothing goes out and nothing waits to go out later.
    EXPECT_FALSE(a.listen.SendNotify(qmClient::NotifyMessageText(addBillNotice(a.info, "A2"))));
    // Several failed attempts later the station still said offline only once.
    QTest::qWait(1000);
    EXPECT_EQ(a.count(qmClient::kNotifyNetOffline), 1);

    ASSERT_TRUE(server.Start("127.0.0.1", port)) << server.LastError().toStdString();
    // Within 10 s, here long before, as the attempts come every 200 ms.
    ASSERT_TRUE(online(a));
    EXPECT_EQ(a.heard, QStringList({qmClient::kNotifyNetOnline, qmClient::kNotifyNetOffline,
                                    qmClient::kNotifyNetOnline}));
    EXPECT_NE(a.listen.SessionID(), firstSession);
    // The new session carries notifications again.
    ASSERT_TRUE(a.listen.SendNotify(qmClient::NotifyMessageText(addBillNotice(a.info, "A3"))));
    EXPECT_TRUE(waitFor([&] { return !a.notices("notifyAddBill").isEmpty(); }));

    // Stop ends it all and says offline, again when already stopped.
    a.listen.Stop();
    EXPECT_EQ(a.listen.State(), TNofityListen::TState::Stopped);
    EXPECT_TRUE(waitFor([&] { return server.ListenSocketList().isEmpty(); }));
    a.listen.Stop();
    EXPECT_EQ(a.count(qmClient::kNotifyNetOffline), 3);
}

TEST_P(NotifyClientTest, QuotesAndControlCharactersInNamesStayInsideTheirValues)
{
    const QString site = QStringLiteral("吧台 \"1\" \\ ,\"NotifyType\":\"x\x04y");
    TNotifyStation info = bookStationOn(port, "PC-\"Q\"");
    info.PosSiteName = site;
    info.UserName = QStringLiteral("O\"Brien\\");
    // The frames are strict JSON and hold the names as they are.
    for (const QByteArray& frame :
         {qmClient::RegisterRequest(info),
          qmClient::CallServiceRequest(info, "S", "P", "N", QJsonObject())}) {
        ASSERT_TRUE(frame.endsWith('\x04'));
        EXPECT_EQ(frame.count('\x04'), 1) << "a name must not end the frame early";
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(frame.chopped(1), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << frame.toStdString();
        EXPECT_EQ(o.value("DeviceID").toString(), "PC-\"Q\"");
    }

    // The server relays no control character: the relayed name keeps the
    // quotes and the backslash alone.
    const QString relayed = QStringLiteral("吧台 \"1\" \\ ,\"NotifyType\":\"xy");
    info.PosSiteName = relayed;
    Station a(info);
    a.listen.Start();
    ASSERT_TRUE(online(a));
    EXPECT_EQ(server.ListenSocketList().first().UserName, info.UserName);
    QJsonObject notice = addBillNotice(a.info, "A1");
    EXPECT_EQ(notice.value("PosSiteName").toString(), relayed);
    ASSERT_TRUE(a.listen.SendNotify(qmClient::NotifyMessageText(notice)));
    ASSERT_TRUE(waitFor([&] { return !a.notices("notifyAddBill").isEmpty(); }));
    const QJsonObject got = a.notices("notifyAddBill").first();
    EXPECT_EQ(got.value("PosSiteName").toString(), relayed);
    EXPECT_EQ(got.keys(), notice.keys());
}

// A station proves itself with the key of the book it shares with the
// server: one whose key the server does not take (it serves another book)
// never counts as online, hears nothing, and keeps trying; with the book's
// key it is online at once.
TEST_P(NotifyClientTest, AStationWhoseKeyTheServerDoesNotTakeStaysOffline)
{
    Station watcher(bookStationOn(port, "PC-W"));
    watcher.listen.Start();
    ASSERT_TRUE(online(watcher));
    Station stranger(bookStationOn(port, "PC-X"));
    QString key = QString(64, QLatin1Char('0'));
    int attempts = 0;
    stranger.listen.SetStationKeySource([&] {
        ++attempts;
        return key;
    });
    stranger.listen.Start();
    ASSERT_TRUE(waitFor([&] { return attempts >= 3; }));
    EXPECT_FALSE(stranger.listen.IsRuning());
    EXPECT_EQ(stranger.listen.State(), TNofityListen::TState::Connecting);
    EXPECT_TRUE(stranger.heard.isEmpty());
    for (const TListenSocketInfo& l : server.ListenSocketList())
        EXPECT_EQ(l.Station, l.DeviceID == "PC-W") << l.DeviceID.toStdString();
    // The book's own key.
    key = TStationKey::Key();
    ASSERT_TRUE(online(stranger));
    ASSERT_TRUE(stranger.listen.SendNotify(
        qmClient::NotifyMessageText(addBillNotice(stranger.info, "X1"))));
    EXPECT_TRUE(waitFor([&] { return !watcher.notices("notifyAddBill").isEmpty(); }));
}

TEST_P(NotifyClientTest, DisabledStationSendsNothing)
{
    // A listener of the test, to see that nothing is relayed.
    Station watcher(bookStationOn(port, "PC-W"));
    watcher.listen.Start();
    ASSERT_TRUE(online(watcher));

    TNotifyStation info = bookStationOn(port, "PC-D");
    info.Server.IsDisable = true;
    Station d(info);
    qmClient::SetNofityListen(&d.listen);
    d.listen.Start();
    EXPECT_EQ(d.listen.State(), TNofityListen::TState::Disabled);
    EXPECT_FALSE(d.listen.IsRuning());
    const QString text = qmClient::NotifyMessageText(addBillNotice(info, "D1"));
    EXPECT_FALSE(qmClient::SendNotify(text));
    EXPECT_FALSE(d.listen.SendNotify(text));
    QTest::qWait(500);
    EXPECT_EQ(server.ListenSocketList().size(), 1);
    EXPECT_TRUE(d.heard.isEmpty());
    EXPECT_TRUE(watcher.notices("notifyAddBill").isEmpty());
    qmClient::SetNofityListen(nullptr);
}

QM_INSTANTIATE_BOOK_TESTS(NotifyClientTest);

// ---------------------------------------------------------------------------
// Servers that misbehave: no book needed.

namespace {

// Accepts connections and then, as told, answers registrations or says
// nothing at all (a server that hangs with the connection open).
class SilentServer {
public:
    explicit SilentServer(bool answerRegistration)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this, answerRegistration] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                ++accepted;
                if (answerRegistration)
                    QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                        if (s->readAll().contains('\x04'))
                            s->write(
                                QByteArray(R"({"Success":true,"SessionID":"S","Station":true})") +
                                '\x04');
                    });
            }
        });
    }
    quint16 Port() const { return m_server.serverPort(); }
    int accepted = 0;

private:
    QTcpServer m_server;
};

} // namespace

TEST(NotifyClientTimeouts, AServerThatNeverAnswersCostsOnlyTheTimeOuts)
{
    SilentServer silent(false);
    TNotifyClientOptions options;
    options.ReconnectIntervalMs = 100;
    options.ReplyTimeoutMs = 200;
    const TNotifyStation info = stationOn(silent.Port(), "PC-H");

    // A waited call returns empty instead of waiting for ever. (It blocks this
    // thread, so the server answers no connection: the kernel accepts it.)
    EXPECT_EQ(qmClient::CallJService(info, options, QString(), "CommonJService.TJService",
                                     "SendNofity", "{}"),
              QString());

    // The listener's registration times out and is tried again, never online.
    Station s(info, options);
    s.listen.SetStationKeySource([] { return QStringLiteral("key"); });
    s.listen.Start();
    ASSERT_TRUE(waitFor([&] { return silent.accepted >= 3; }));
    EXPECT_EQ(s.listen.State(), TNofityListen::TState::Connecting);
    EXPECT_TRUE(s.heard.isEmpty());

    // A call without waiting ends with an empty reply.
    bool done = false;
    QString reply = "unset";
    ASSERT_TRUE(s.listen.PostJService("CommonJService.TJService", "SendNofity", "{}",
                                      [&](const QString& r) {
                                          done = true;
                                          reply = r;
                                      }));
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(reply, QString());
    s.listen.Stop();
}

TEST(NotifyClientTimeouts, AListenerThatHearsNothingGoesOfflineOnceAndTriesAgain)
{
    SilentServer quiet(true);
    TNotifyClientOptions options;
    options.ReconnectIntervalMs = 100;
    options.SilenceTimeoutMs = 300;
    Station s(stationOn(quiet.Port(), "PC-S"), options);
    s.listen.SetStationKeySource([] { return QStringLiteral("key"); });
    s.listen.Start();
    ASSERT_TRUE(waitFor([&] { return s.count(qmClient::kNotifyNetOffline) == 1; }));
    // Offline once, straight back on (the server answers registrations).
    ASSERT_TRUE(waitFor([&] { return s.heard.size() >= 3; }));
    EXPECT_EQ(s.heard.mid(0, 3),
              QStringList({qmClient::kNotifyNetOnline, qmClient::kNotifyNetOffline,
                           qmClient::kNotifyNetOnline}));
    s.listen.Stop();
}

TEST(NotifyClientTexts, TypesCaptionsAndAddresses)
{
    EXPECT_EQ(qmClient::GetNotifyType("NOTIFYOPENTABLE"), ntOpenTable);
    EXPECT_EQ(qmClient::GetNotifyType("notifyAddBill"), ntAddBill);
    EXPECT_EQ(qmClient::GetNotifyType("notifyChangeTable"), ntChangeTable);
    EXPECT_EQ(qmClient::GetNotifyType("notifyCheckBill"), ntCheckBill);
    EXPECT_EQ(qmClient::GetNotifyType("notifyNetOnline"), ntNetOnline);
    EXPECT_EQ(qmClient::GetNotifyType("notifyRefresh"), ntRefresh);
    EXPECT_EQ(qmClient::GetNotifyType("notifynetoffline"), ntNetOffline);
    EXPECT_EQ(qmClient::GetNotifyType("notifyLoginGuess"), ntLoginGuess);
    EXPECT_EQ(qmClient::GetNotifyType(""), ntErrorMsg);
    EXPECT_EQ(qmClient::GetNotifyType("notifyWhatever"), ntErrorMsg);
    EXPECT_EQ(qmClient::GetDeviceTypeCaption("pos_Android"), QStringLiteral("无线点菜(Android)"));
    EXPECT_EQ(qmClient::GetDeviceTypeCaption("POS_PAD"), QStringLiteral("收银站点(PC)"));
    EXPECT_EQ(qmClient::GetDeviceTypeCaption(""), QStringLiteral("收银站点(PC)"));

    const QHostAddress own(GetLocalIp());
    struct Case {
        QString ip;
        QHostAddress expected;
    } cases[] = {{"", own},
                 {"   ", own},
                 {"AUTO", own},
                 {"auto", QHostAddress()},
                 {"server.local", QHostAddress()},
                 {"192.168.1.20", QHostAddress("192.168.1.20")}};
    for (const Case& c : cases) {
        TqmWirelessInfo info;
        info.ServerIP = c.ip;
        EXPECT_EQ(qmClient::ServerAddress(info), c.expected) << c.ip.toStdString();
    }
}

TEST(NotifyClientTexts, NotifyMessageIsTheTemplateWithTheStationFilled)
{
    TqmClock::SetFixedNow(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    TNotifyStation info;
    info.PosSiteID = "S1";
    info.PosSiteName = QStringLiteral("前台");
    const QJsonObject notice = qmClient::CreateNotifyMessage(info);
    TqmClock::Release();
    EXPECT_EQ(notice.value("PosSiteID").toString(), "S1");
    EXPECT_EQ(notice.value("PosSiteName").toString(), QStringLiteral("前台"));
    EXPECT_EQ(notice.value("Time").toString(), "2026-03-04 05:06:07");
    EXPECT_EQ(notice.value("DeviceType").toString(), "POS_PC");
    EXPECT_EQ(notice.value("Value").toObject(), QJsonObject({{"TableID", ""}}));
    EXPECT_EQ(qmClient::NotifyMessageText(QJsonObject{{"PosSiteName", QStringLiteral("前台😀")}}),
              R"({"PosSiteName":"\u524d\u53f0\ud83d\ude00"})");
}
