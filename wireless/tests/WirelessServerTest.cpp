// The server over real TCP on 127.0.0.1, on a book of each engine.
#include "WirelessServer.h"
#include "TestBook.h"
#include "WireClient.h"
#include "qmException.h"
#include "qmUserLogin.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

// A service of the tests: who the call runs as, and a call that fails.
const bool g_testService = [] {
    const QString package = "TestJService.TProbeJService";
    TJServiceRegistry::RegisterClass(package, [] { return std::make_unique<TJService>(); });
    TJServiceRegistry::RegisterMethod(package, "WhoAmI", [](TJService&, const QJsonObject&) {
        QJsonObject reply = NewResponseSO();
        reply["DataValue"] =
            QJsonObject{{"UserLoginID", TUserLoginService::GetCurrentUserLoginID()}};
        return reply;
    });
    TJServiceRegistry::RegisterMethod(package, "Fail",
                                      [](TJService&, const QJsonObject&) -> QJsonObject {
                                          throw TqmException(QStringLiteral("保存出错"));
                                      });
    return true;
}();

} // namespace

class WirelessServerTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        TJsonServerOptions options;
        options.ReaperTickMs = 50;
        options.HeartbeatMs = 200;
        options.MaxPendingBytes = 256 * 1024;
        options.StallMs = 1000;
        server.SetOptions(options);
        ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError().toStdString();
    }
    void TearDown() override
    {
        server.Shutdown();
        TestBookFixture::TearDown();
    }

    // A listener registered for a device; the client stays connected.
    std::unique_ptr<WireClient> listen(const QString& deviceID, QString* session = nullptr,
                                       const QString& user = QString())
    {
        auto c = std::make_unique<WireClient>(server.ServerPort());
        EXPECT_TRUE(c->Connected());
        c->Send({{"RequstType", "listenregister"},
                 {"DeviceID", deviceID},
                 {"DeviceType", "POS_PAD"},
                 {"DeviceName", "平板" + deviceID},
                 {"UserLoginID", user},
                 {"UserName", "服务员"}});
        const auto reply = c->ReadFrame();
        EXPECT_TRUE(reply.has_value());
        const QJsonObject o = QJsonDocument::fromJson(reply.value_or("{}")).object();
        EXPECT_FALSE(o.value("SessionID").toString().isEmpty());
        if (session)
            *session = o.value("SessionID").toString();
        return c;
    }

    QByteArray call(const QJsonObject& request)
    {
        WireClient c(server.ServerPort());
        EXPECT_TRUE(c.Connected());
        c.Send(request);
        return c.ReadToClose();
    }

    bool waitFor(const std::function<bool()>& condition, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (!condition()) {
            if (t.elapsed() > ms)
                return false;
            QTest::qWait(10);
        }
        return true;
    }

    TJsonServer server;
};

TEST_P(WirelessServerTest, RepliesByKind)
{
    EXPECT_EQ(call({{"RequstType", "listenunregister"}, {"DeviceID", "x"}, {"DeviceType", "y"}}),
              QByteArray(1, kFrameEnd));
    {
        WireClient c(server.ServerPort());
        ASSERT_TRUE(c.Connected());
        c.SendRaw(QByteArray("garbage\x04", 8));
        EXPECT_EQ(c.ReadToClose(), QByteArray("ERROR\x04", 6));
    }
    // A class nobody registered: the end mark alone.
    EXPECT_EQ(call({{"RequstType", "callservice"},
                    {"PackageName", "NoSuch.TService"},
                    {"ServiceName", "X"}}),
              QByteArray(1, kFrameEnd));
    // A method nobody registered: a refusal, not a silent close.
    const QByteArray refused = call({{"RequstType", "callservice"},
                                     {"PackageName", "CommonJService.TJService"},
                                     {"ServiceName", "Nothing"}});
    ASSERT_TRUE(refused.endsWith(kFrameEnd));
    EXPECT_FALSE(QJsonDocument::fromJson(refused.chopped(1)).object().value("Success").toBool());
    // A notification without content is refused and not broadcast.
    const QByteArray empty = call({{"RequstType", "callservice"},
                                   {"PackageName", "CommonJService.TJService"},
                                   {"ServiceName", "SendNofity"}});
    EXPECT_FALSE(QJsonDocument::fromJson(empty.chopped(1)).object().value("Success").toBool());
}

TEST_P(WirelessServerTest, EndMarkWithTrailingBytesEndsTheFrame)
{
    WireClient c(server.ServerPort());
    ASSERT_TRUE(c.Connected());
    c.SendRaw(QByteArray(R"({"RequstType":"listenunregister"})") + kFrameEnd + "trailing");
    EXPECT_EQ(c.ReadToClose(2000), QByteArray(1, kFrameEnd));
}

TEST_P(WirelessServerTest, ANotificationReachesEveryListenerTheSenderIncluded)
{
    QString session;
    auto a = listen("A", &session);
    auto b = listen("B");
    ASSERT_EQ(server.ListenSocketList().size(), 2);
    // Each new device was registered as a POS site of its own.
    const TListenSocketInfo first = server.ListenSocketList().first();
    EXPECT_EQ(first.DeviceID, "A");
    EXPECT_FALSE(first.PosSiteID.isEmpty());
    EXPECT_NE(first.PosSiteID, server.ListenSocketList().last().PosSiteID);
    EXPECT_EQ(first.SessionID, session);
    QJsonObject notice = NewNotifySO();
    notice["NotifyType"] = "notifyOpenTable";
    notice["NotifyText"] = QStringLiteral("餐台：A1开台");
    notice["PosSiteID"] = "A";
    const QByteArray reply = call({{"RequstType", "callservice"},
                                   {"PackageName", "CommonJService.TJService"},
                                   {"ServiceName", "SendNofity"},
                                   {"DataValue", notice}});
    EXPECT_TRUE(QJsonDocument::fromJson(reply.chopped(1)).object().value("Success").toBool());
    for (WireClient* c : {a.get(), b.get()}) {
        std::optional<QByteArray> frame;
        do
            frame = c->ReadFrame();
        while (frame && *frame == "{ISONLINE}");
        ASSERT_TRUE(frame.has_value());
        EXPECT_TRUE(frame->contains("\\u9910\\u53f0")) << frame->toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(*frame).object().value("NotifyText").toString(),
                  QStringLiteral("餐台：A1开台"));
    }
    // After unregistering, the session no longer passes.
    TJService service;
    EXPECT_TRUE(service.IsValidSession(session));
    EXPECT_EQ(
        call(
            {{"RequstType", "listenunregister"}, {"DeviceID", "A"}, {"DeviceType", "POS_ANDROID"}}),
        QByteArray(1, kFrameEnd));
    EXPECT_EQ(server.ListenSocketList().size(), 2) << "another device type removes nothing";
    call({{"RequstType", "listenunregister"}, {"DeviceID", "A"}, {"DeviceType", "POS_PAD"}});
    EXPECT_TRUE(waitFor([&] { return server.ListenSocketList().size() == 1; }));
    EXPECT_FALSE(service.IsValidSession(session));
}

TEST_P(WirelessServerTest, ALargeMessageArrivesWhole)
{
    auto listener = listen("L");
    const QString big(20 * 1024, QChar(u'菜'));
    QJsonObject notice = NewNotifySO();
    notice["NotifyText"] = big;
    call({{"RequstType", "callservice"},
          {"PackageName", "CommonJService.TJService"},
          {"ServiceName", "SendNofity"},
          {"DataValue", notice}});
    std::optional<QByteArray> frame;
    do
        frame = listener->ReadFrame();
    while (frame && *frame == "{ISONLINE}");
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(QJsonDocument::fromJson(*frame).object().value("NotifyText").toString(), big);
}

TEST_P(WirelessServerTest, AListenerThatStopsReadingDoesNotDelayTheOthers)
{
    auto stalled = listen("STALLED");
    stalled->Socket().setReadBufferSize(1); // the client reads nothing more
    auto reader = listen("READER");
    const QString text(32 * 1024, QChar(u'x'));
    constexpr int kCount = 200; // 6 MiB: more than the socket buffers and the cap
    for (int i = 0; i < kCount; ++i)
        server.Notify(QString::fromLatin1(JsonToNotifyText({{"N", i}, {"T", text}})));
    int received = 0;
    while (received < kCount) {
        const auto frame = reader->ReadFrame(10000);
        ASSERT_TRUE(frame.has_value()) << "after " << received;
        if (*frame != "{ISONLINE}")
            ++received;
    }
    EXPECT_TRUE(waitFor([&] { return server.ListenSocketList().size() == 1; }, 10000))
        << "the listener that left everything unread is dropped";
}

TEST_P(WirelessServerTest, ASilentRequestConnectionIsClosedByTheReaper)
{
    WireClient c(server.ServerPort());
    ASSERT_TRUE(c.Connected());
    c.SendRaw(R"({"RequstType":)"); // never ends
    EXPECT_TRUE(c.WaitClosed(3000));
}

TEST_P(WirelessServerTest, HeartbeatsAndClosedListenersDropped)
{
    auto a = listen("A");
    auto b = listen("B");
    EXPECT_EQ(a->ReadFrame(2000).value_or(""), "{ISONLINE}");
    QSignalSpy changed(&server, &TJsonServer::OnListenListChangeEvent);
    b->Socket().close();
    EXPECT_TRUE(waitFor([&] { return server.ListenSocketList().size() == 1; }));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(server.ListenSocketList().first().DeviceID, "A");
}

TEST_P(WirelessServerTest, MalformedAndTruncatedFramesLeaveTheServerAnswering)
{
    for (int i = 0; i < 1000; ++i) {
        WireClient c(server.ServerPort());
        ASSERT_TRUE(c.Connected());
        if (i % 2) {
            c.SendRaw(QByteArray("{\"RequstType\":[}") + kFrameEnd);
            c.ReadFrame(2000);
        } else {
            c.SendRaw(R"({"RequstType":"callser)"); // cut off, then gone
            c.Socket().abort();
        }
    }
    EXPECT_EQ(call({{"RequstType", "listenunregister"}}), QByteArray(1, kFrameEnd));
}

TEST_P(WirelessServerTest, TooLargeRequestsAreRefused)
{
    WireClient c(server.ServerPort());
    ASSERT_TRUE(c.Connected());
    const QByteArray chunk(1024 * 1024, ' ');
    for (int i = 0; i < 17 && c.Socket().state() == QAbstractSocket::ConnectedState; ++i)
        c.SendRaw(chunk);
    EXPECT_TRUE(c.ReadToClose().startsWith("ERROR"));
}

TEST_P(WirelessServerTest, BindAddresses)
{
    server.Shutdown();
    for (const QString& ip : {QString("AUTO"), QString(""), QString("  ")}) {
        EXPECT_TRUE(server.Start(ip, 0)) << ip.toStdString();
        WireClient c(server.ServerPort());
        EXPECT_TRUE(c.Connected());
        server.Shutdown();
    }
    EXPECT_FALSE(server.Start("auto", 0));
    EXPECT_EQ(server.ServerStatus(), jssExcept);
    EXPECT_TRUE(server.LastError().contains("2.也可能是IP地址配置错误(auto)"));
}

TEST_P(WirelessServerTest, CallsRunAsAValidUserOnly)
{
    auto whoAmI = [&](const QString& user, const QString& session = QString()) {
        const QByteArray reply = call({{"RequstType", "callservice"},
                                       {"PackageName", "TestJService.TProbeJService"},
                                       {"ServiceName", "WhoAmI"},
                                       {"UserLoginID", user},
                                       {"SessionID", session}});
        return QJsonDocument::fromJson(reply.chopped(1)).object();
    };
    const QString admin = "10000";
    EXPECT_EQ(whoAmI(admin).value("DataValue").toObject().value("UserLoginID").toString(), admin);
    EXPECT_EQ(whoAmI("").value("DataValue").toObject().value("UserLoginID").toString(), "");
    const QJsonObject stranger = whoAmI("no-such-user");
    EXPECT_FALSE(stranger.value("Success").toBool());
    EXPECT_FALSE(stranger.value("ErrMessage").toString().isEmpty());
    // A session speaks for the user who registered it, and no other.
    QString session;
    auto listener = listen("D1", &session, "_DINNING_CUSTOMER");
    EXPECT_FALSE(whoAmI(admin, session).value("Success").toBool());
    EXPECT_TRUE(whoAmI("_DINNING_CUSTOMER", session).value("Success").toBool());
}

TEST_P(WirelessServerTest, AFailingServiceAnswersInsteadOfClosing)
{
    const QByteArray reply = call({{"RequstType", "callservice"},
                                   {"PackageName", "TestJService.TProbeJService"},
                                   {"ServiceName", "Fail"}});
    ASSERT_TRUE(reply.endsWith(kFrameEnd));
    const QJsonObject o = QJsonDocument::fromJson(reply.chopped(1)).object();
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(), QStringLiteral("保存出错"));
    // A data call for a method that only answers JSON gets no bytes.
    EXPECT_EQ(call({{"RequstType", "calldataservice"},
                    {"PackageName", "TestJService.TProbeJService"},
                    {"ServiceName", "WhoAmI"}}),
              QByteArray());
}

QM_INSTANTIATE_BOOK_TESTS(WirelessServerTest);
