// The server over real TCP on 127.0.0.1, on a book of each engine.
#include "WirelessServer.h"
#include "FreePort.h"
#include "TestBook.h"
#include "TestStation.h"
#include "WireClient.h"
#include "qmAppPaths.h"
#include "qmBookGuard.h"
#include "qmException.h"
#include "qmSchema.h"
#include "qmSession.h"
#include "qmSqlDialect.h"
#include "qmUserLogin.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

// "Held" waits for the test's release only while a test holds it; other
// tests that call every service get their answer at once.
std::atomic<bool> g_holding{false};
QSemaphore g_heldStarted;
QSemaphore g_heldRelease;

// A service of the tests: who the call runs as, and a call that fails.
const bool g_testService = [] {
    const QString package = "TestJService.TProbeJService";
    TJServiceRegistry::RegisterClass(package, [] { return std::make_unique<TJService>(); });
    TJServiceRegistry::RegisterMethod(
        package, "WhoAmI",
        [](TJService&, const QJsonObject&) {
            QJsonObject reply = NewResponseSO();
            reply["DataValue"] =
                QJsonObject{{"UserLoginID", TUserLoginService::GetCurrentUserLoginID()}};
            return reply;
        },
        TJAccess::Open);
    TJServiceRegistry::RegisterMethod(
        package, "Fail",
        [](TJService&, const QJsonObject&) -> QJsonObject {
            throw TqmException(QStringLiteral("保存出错"));
        },
        TJAccess::Open);
    // A reply far larger than what the kernel buffers for a connection.
    TJServiceRegistry::RegisterMethod(
        package, "Big",
        [](TJService&, const QJsonObject&) {
            QJsonObject reply = NewResponseSO();
            reply["DataValue"] = QJsonObject{{"Text", QString(8 * 1024 * 1024, QChar(u'a'))}};
            return reply;
        },
        TJAccess::Open);
    // A call that runs until the test lets it end.
    TJServiceRegistry::RegisterMethod(
        package, "Held",
        [](TJService&, const QJsonObject&) {
            if (g_holding) {
                g_heldStarted.release();
                g_heldRelease.tryAcquire(1, 120000);
            }
            return NewResponseSO();
        },
        TJAccess::Open);
    return true;
}();

} // namespace

class WirelessServerTest : public TestBookFixture {
protected:
    // How long an answer may take on a loaded machine; only a broken server
    // makes a test wait this long.
    static constexpr int kPatienceMs = 30000;

    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        // The server's logs go beside the "program", here a folder of the test.
        TqmAppPaths::SetOverride({programDir.path(), QString(), false});
        TJsonServerOptions options;
        // Idle request connections go after 4.5 to 5 s, soon enough for the
        // reaper's own test; a call still running or an answer being taken
        // keeps its connection however long it takes.
        options.ReaperTickMs = 500;
        options.HeartbeatMs = 200;
        options.MaxPendingBytes = 256 * 1024;
        // Two workers ready themselves at the start, as every worker does in
        // the program (see EveryWorkerReadiesItselfAsTheServerStarts).
        options.WarmUpWorkers = 2;
        server.SetOptions(options);
        ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError().toStdString();
        // A test that puts another book under the server starts once the
        // warm-ups are done, so none opens the test's book behind its back.
        ASSERT_TRUE(waitFor([&] { return server.WorkersWarmedUp(); }));
    }
    void TearDown() override
    {
        server.Shutdown();
        TqmAppPaths::ClearOverride();
        TestBookFixture::TearDown();
    }

    QString logText(const QString& name) const
    {
        QFile file(QDir(programDir.path()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // A listener registered for a device; the client stays connected. With
    // a proof it registers as the station of the device.
    std::unique_ptr<WireClient> listen(const QString& deviceID, QString* session = nullptr,
                                       const QString& user = QString(),
                                       const QString& proof = QString())
    {
        auto c = std::make_unique<WireClient>(server.ServerPort());
        EXPECT_TRUE(c->Connected());
        QJsonObject r{
            {"RequstType", "listenregister"},  {"DeviceID", deviceID}, {"DeviceType", "POS_PAD"},
            {"DeviceName", "平板" + deviceID}, {"UserLoginID", user},  {"UserName", "服务员"}};
        if (!proof.isEmpty())
            r.insert("StationProof", proof);
        c->Send(r);
        // Generous: a registration opens the worker's first session on the
        // book, which takes its time on a loaded PostgreSQL server.
        const auto reply = c->ReadFrame(kPatienceMs);
        EXPECT_TRUE(reply.has_value());
        const QJsonObject o = QJsonDocument::fromJson(reply.value_or("{}")).object();
        EXPECT_FALSE(o.value("SessionID").toString().isEmpty());
        if (session)
            *session = o.value("SessionID").toString();
        return c;
    }

    // A station's listener.
    std::unique_ptr<WireClient> station(const QString& deviceID, QString* session = nullptr)
    {
        AddTestStationSites({deviceID});
        return listen(deviceID, session, kTestStationUser, TestStationProof(deviceID));
    }

    QByteArray call(const QJsonObject& request)
    {
        WireClient c(server.ServerPort());
        EXPECT_TRUE(c.Connected());
        c.Send(request);
        return c.ReadToClose(kPatienceMs);
    }

    bool waitFor(const std::function<bool()>& condition, int ms = kPatienceMs)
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

    // The next frame that is not a heartbeat, within the time.
    static std::optional<QByteArray> readNotice(WireClient& c, int timeoutMs = kPatienceMs)
    {
        QElapsedTimer t;
        t.start();
        while (true) {
            const int left = timeoutMs - static_cast<int>(t.elapsed());
            if (left <= 0)
                return std::nullopt;
            auto frame = c.ReadFrame(left);
            if (!frame || *frame != "{ISONLINE}")
                return frame;
        }
    }

    static QJsonObject sendNofity(const QJsonObject& notice, const QString& session)
    {
        QJsonObject request{{"RequstType", "callservice"},
                            {"PackageName", "CommonJService.TJService"},
                            {"ServiceName", "SendNofity"},
                            {"DataValue", notice}};
        if (!session.isNull())
            request["SessionID"] = session;
        return request;
    }

    static QJsonObject replyOf(const QByteArray& reply)
    {
        return QJsonDocument::fromJson(reply.endsWith(kFrameEnd) ? reply.chopped(1) : reply)
            .object();
    }

    QTemporaryDir programDir;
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
    QString session;
    auto listener = station("L", &session);
    QJsonObject empty = sendNofity({}, session);
    empty.remove("DataValue");
    EXPECT_FALSE(replyOf(call(empty)).value("Success").toBool());
    EXPECT_FALSE(readNotice(*listener, 500).has_value());
}

TEST_P(WirelessServerTest, EndMarkWithTrailingBytesEndsTheFrame)
{
    WireClient c(server.ServerPort());
    ASSERT_TRUE(c.Connected());
    c.SendRaw(QByteArray(R"({"RequstType":"listenunregister"})") + kFrameEnd + "trailing");
    EXPECT_EQ(c.ReadToClose(kPatienceMs), QByteArray(1, kFrameEnd));
}

TEST_P(WirelessServerTest, ANotificationReachesEveryListenerTheSenderIncluded)
{
    QString session;
    auto a = listen("A");
    auto b = station("B");
    auto sender = station("S", &session);
    ASSERT_EQ(server.ListenSocketList().size(), 3);
    // A new device listens before any login: no POS site was made for it.
    const TListenSocketInfo first = server.ListenSocketList().first();
    EXPECT_EQ(first.DeviceID, "A");
    EXPECT_TRUE(first.PosSiteID.isEmpty());
    EXPECT_FALSE(first.Station);
    EXPECT_TRUE(server.ListenSocketList().at(1).Station);
    EXPECT_EQ(server.ListenSocketList().last().SessionID, session);
    QJsonObject notice = NewNotifySO();
    notice["NotifyType"] = "notifyOpenTable";
    notice["NotifyText"] = QStringLiteral("餐台：A1开台");
    notice["PosSiteID"] = "S";
    EXPECT_TRUE(replyOf(call(sendNofity(notice, session))).value("Success").toBool());
    for (WireClient* c : {b.get(), sender.get()}) {
        const auto frame = readNotice(*c);
        ASSERT_TRUE(frame.has_value());
        EXPECT_TRUE(frame->contains("\\u9910\\u53f0")) << frame->toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(*frame).object().value("NotifyText").toString(),
                  QStringLiteral("餐台：A1开台"));
    }
    // A program that merely registered hears the heartbeat alone.
    EXPECT_FALSE(readNotice(*a, 500).has_value());
    // After unregistering, the session no longer passes. Only the device's
    // own session unregisters it: its ID and kind alone, another kind, or
    // another session remove nothing.
    TJService service;
    EXPECT_TRUE(service.IsValidSession(session));
    QString other;
    auto another = listen("OTHER", &other);
    for (const QJsonObject& r :
         {QJsonObject{{"RequstType", "listenunregister"},
                      {"DeviceID", "S"},
                      {"DeviceType", "POS_ANDROID"},
                      {"SessionID", session}},
          QJsonObject{
              {"RequstType", "listenunregister"}, {"DeviceID", "S"}, {"DeviceType", "POS_PAD"}},
          QJsonObject{{"RequstType", "listenunregister"},
                      {"DeviceID", "S"},
                      {"DeviceType", "POS_PAD"},
                      {"SessionID", other}}}) {
        EXPECT_EQ(call(r), QByteArray(1, kFrameEnd));
        EXPECT_EQ(server.ListenSocketList().size(), 4) << JsonToReplyText(r).toStdString();
    }
    call({{"RequstType", "listenunregister"},
          {"DeviceID", "S"},
          {"DeviceType", "POS_PAD"},
          {"SessionID", session.toLower()}});
    EXPECT_TRUE(waitFor([&] { return server.ListenSocketList().size() == 3; }));
    EXPECT_FALSE(service.IsValidSession(session));
    // Nor does it let the device notify any more.
    EXPECT_FALSE(replyOf(call(sendNofity(notice, session))).value("Success").toBool());
    EXPECT_FALSE(readNotice(*b, 500).has_value());
}

TEST_P(WirelessServerTest, OnlyACallerWithAListenerSessionNotifiesTheStations)
{
    QString session;
    auto station = this->station("STATION", &session);
    QJsonObject notice = NewNotifySO();
    notice["NotifyText"] = QStringLiteral("全部结账");
    // Whoever merely reaches the port: no session, an empty one, a made-up one.
    const QString forged = "{00000000-0000-0000-0000-000000000000}";
    for (const QString& s : {QString(), QString(""), forged}) {
        SCOPED_TRACE(s.isNull() ? "no SessionID" : s.toStdString());
        const QJsonObject reply = replyOf(call(sendNofity(notice, s)));
        EXPECT_FALSE(reply.value("Success").toBool());
        EXPECT_EQ(reply.value("ErrMessage").toString(), kNoListenSessionMessage);
    }
    EXPECT_FALSE(readNotice(*station, 1000).has_value()) << "nobody heard the stranger";
    EXPECT_TRUE(
        logText("Error.log").contains(QStringLiteral("通知未转发：调用方没有有效的监听会话")));
    // Nor does a program that merely registered: a device the book does not
    // know, a known device without a user, a self-ordering customer, a known
    // device with a user but no proof of the station key, or the proof of
    // another device, or of another key. In the plain form a station writes
    // (ASCII) and in the escaped one.
    AddTestStationSites({"KNOWN", "PAD", "UNPROVED", "COPIED", "FORGED"});
    QString anonymous, userless, customer, unproved, copied, forgedProof;
    auto a = listen("NOBODY", &anonymous, kTestStationUser, TestStationProof("NOBODY"));
    auto b = listen("KNOWN", &userless, QString(), TestStationProof("KNOWN"));
    auto c =
        listen("PAD", &customer, TUserLoginService::kDiningCustomerID, TestStationProof("PAD"));
    auto d = listen("UNPROVED", &unproved, kTestStationUser);
    auto e = listen("COPIED", &copied, kTestStationUser, TestStationProof("STATION"));
    auto f = listen("FORGED", &forgedProof, kTestStationUser,
                    TStationKey::Proof(QString(64, QLatin1Char('0')), "FORGED"));
    for (const TListenSocketInfo& l : server.ListenSocketList())
        EXPECT_EQ(l.Station, l.DeviceID == "STATION") << l.DeviceID.toStdString();
    QJsonObject ascii = notice;
    ascii["NotifyType"] = "notifynetoffline";
    ascii["NotifyText"] = "offline";
    for (const QString& s : {anonymous, userless, customer, unproved, copied, forgedProof}) {
        for (const QJsonObject& n : {notice, ascii}) {
            SCOPED_TRACE(s.toStdString() + " " + n.value("NotifyText").toString().toStdString());
            const QJsonObject reply = replyOf(call(sendNofity(n, s)));
            EXPECT_FALSE(reply.value("Success").toBool());
            EXPECT_EQ(reply.value("ErrMessage").toString(), kRelayRefusedMessage);
        }
    }
    for (WireClient* l : {station.get(), a.get(), b.get(), c.get(), d.get(), e.get(), f.get()})
        EXPECT_FALSE(readNotice(*l, 500).has_value()) << "nobody heard an anonymous relay";
    // The registered station's own session works in any letter case, and
    // only the station hears it.
    EXPECT_TRUE(replyOf(call(sendNofity(notice, session.toLower()))).value("Success").toBool());
    const auto frame = readNotice(*station);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(QJsonDocument::fromJson(*frame).object().value("NotifyText").toString(),
              QStringLiteral("全部结账"));
    for (WireClient* l : {a.get(), b.get(), c.get(), d.get(), e.get(), f.get()})
        EXPECT_FALSE(readNotice(*l, 300).has_value()) << "a stranger heard a station";
    // A station speaks for its own site alone: a notification naming
    // another's is refused in either form, and one naming none passes.
    for (const QString& text : {QStringLiteral("site"), QStringLiteral("站点")}) {
        QJsonObject other = notice;
        other["PosSiteID"] = "KNOWN";
        other["NotifyText"] = text;
        const QJsonObject reply = replyOf(call(sendNofity(other, session)));
        EXPECT_FALSE(reply.value("Success").toBool());
        EXPECT_EQ(reply.value("ErrMessage").toString(), kRelayOtherSiteMessage);
        other["PosSiteID"] = "STATION";
        EXPECT_TRUE(replyOf(call(sendNofity(other, session))).value("Success").toBool());
        other["PosSiteID"] = "";
        EXPECT_TRUE(replyOf(call(sendNofity(other, session))).value("Success").toBool());
    }
    EXPECT_EQ(readNotice(*station).value_or(""), JsonToNotifyText([&] {
                  QJsonObject o = notice;
                  o["PosSiteID"] = "STATION";
                  o["NotifyText"] = "site";
                  return o;
              }()));
}

// A station's relay is read straight from its frame when it has the plain
// form, and by the JSON parser otherwise: the station and the listener see
// the same bytes either way.
TEST_P(WirelessServerTest, EveryFormOfARelayGivesTheSameBytes)
{
    QString session;
    auto listener = station("L", &session);
    const QByteArray success = JsonToReplyText(NewResponseSO()) + kFrameEnd;
    struct Case {
        const char* name;
        QJsonObject notice;
    };
    QJsonObject plain = NewNotifySO();
    plain["NotifyText"] = QStringLiteral("餐台：A1 下单");
    QJsonObject quoted = plain;
    quoted["NotifyText"] = QStringLiteral("\"加急\"\\");
    QJsonObject number = plain;
    number["Value"] = QJsonObject{{"TableID", 12}, {"Persons", 2.5}};
    QJsonObject beyond = plain;
    beyond["NotifyText"] = QStringLiteral("😀");
    beyond[QStringLiteral("备注")] = "x";
    const Case cases[] = {{"plain", plain},
                          {"escapes", quoted},
                          {"numbers", number},
                          {"beyond U+FFFF and a key beyond ASCII", beyond}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(sendNofity(c.notice, session)), success);
        const auto frame = readNotice(*listener);
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(*frame, JsonToNotifyText(c.notice));
    }
}

// A relayed notification's texts are held to the rule of device texts, in
// the plain form a station writes and in the escaped one alike.
TEST_P(WirelessServerTest, ARelayedNotificationsTextsAreCheckedLikeEveryDeviceText)
{
    QString session;
    auto listener = station("S", &session);
    struct Case {
        const char* what;
        const char* key;
        QString text;
        QString message;
    };
    const Case cases[] = {
        {"a long text", "NotifyText", QString(301, QLatin1Char('x')),
         QStringLiteral("通知内容太长：通知内容最多300个字，请删减后重新发送！")},
        {"a long Chinese text", "NotifyText", QString(301, QChar(u'菜')),
         QStringLiteral("通知内容太长：通知内容最多300个字，请删减后重新发送！")},
        {"DEL", "NotifyText", QStringLiteral("a\x7f"),
         QStringLiteral("通知内容含有不能保存的控制字符，请删除后重新发送！")},
        {"C1", "PosSiteName", QStringLiteral("a") + QChar(0x85),
         QStringLiteral("站点名称含有不能保存的控制字符，请删除后重新发送！")},
        {"a long type", "NotifyType", QString(33, QLatin1Char('t')),
         QStringLiteral("通知类型太长：通知类型最多32个字，请删减后重新发送！")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject notice = NewNotifySO();
        notice[QLatin1String(c.key)] = c.text;
        const QJsonObject reply = replyOf(call(sendNofity(notice, session)));
        EXPECT_FALSE(reply.value("Success").toBool());
        EXPECT_EQ(reply.value("ErrMessage").toString(), c.message);
    }
    // A table ID inside "Value" too.
    QJsonObject notice = NewNotifySO();
    notice["Value"] = QJsonObject{{"TableID", QString(33, QLatin1Char('A'))}};
    EXPECT_EQ(replyOf(call(sendNofity(notice, session))).value("ErrMessage").toString(),
              QStringLiteral("餐台编号太长：餐台编号最多32个字，请删减后重新发送！"));
    EXPECT_FALSE(readNotice(*listener, 500).has_value()) << "nothing was relayed";
    // Within the bounds it is relayed.
    notice["Value"] = QJsonObject{{"TableID", QString(32, QLatin1Char('A'))}};
    notice["NotifyText"] = QString(300, QChar(u'菜'));
    EXPECT_TRUE(replyOf(call(sendNofity(notice, session))).value("Success").toBool());
    EXPECT_TRUE(readNotice(*listener).has_value());
}

// A relay as large as one may be arrives whole; one byte more is refused in
// either form, and nobody hears it.
TEST_P(WirelessServerTest, ALargeMessageArrivesWholeAndALargerOneIsRefused)
{
    QString session;
    auto listener = station("L", &session);
    // Texts within what a relayed text may hold, a Chinese one escaped six
    // bytes a character, up to the bound exactly.
    QJsonObject notice = NewNotifySO();
    notice["NotifyText"] = QString(300, QChar(u'菜'));
    QJsonArray lines;
    const auto size = [&] {
        notice["Lines"] = lines;
        return JsonToNotifyText(notice).size();
    };
    while (const qsizetype left = kMaxRelayedNotifyBytes - size()) {
        if (left < 3)
            lines[lines.size() - 1] = lines.last().toString() + QString(left, QLatin1Char('x'));
        else
            lines.append(QString(qMin<qsizetype>(left - 3, 250), QLatin1Char('x')));
    }
    ASSERT_EQ(JsonToNotifyText(notice).size(), kMaxRelayedNotifyBytes);
    EXPECT_TRUE(replyOf(call(sendNofity(notice, session))).value("Success").toBool());
    const auto frame = readNotice(*listener);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(QJsonDocument::fromJson(*frame).object(), notice);
    for (const QString& extra : {QStringLiteral("x"), QStringLiteral("菜")}) {
        QJsonObject larger = notice;
        QJsonArray more = lines;
        more[0] = more.first().toString() + extra;
        larger["Lines"] = more;
        const QJsonObject reply = replyOf(call(sendNofity(larger, session)));
        EXPECT_FALSE(reply.value("Success").toBool());
        EXPECT_EQ(reply.value("ErrMessage").toString(), kRelayTooLargeMessage);
    }
    EXPECT_FALSE(readNotice(*listener, 300).has_value());
}

// A listener that stops reading never delays the others, and never loses
// its connection or its session for it: what it had not begun to take when
// it fell past the cap is dropped for one "notifyRefresh", and nothing is
// queued behind that. Once it reads again it hears an unbroken run of the
// first notifications, the refresh, and the new ones.
TEST_P(WirelessServerTest, AListenerThatStopsReadingLosesOldNotificationsNeverItsConnection)
{
    // A plain socket whose receive buffer is held small: the kernel keeps a
    // few KiB for it, and the server the rest, as long as it does not read.
    AddTestStationSites({"STALLED"});
    const int stalled = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.ServerPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const auto closeStalled = qScopeGuard([&] { ::close(stalled); });
    QByteArray stalledBytes;
    // The next frame it reads, heartbeats left out; nothing within the time.
    const auto readStalled = [&](int timeoutMs) -> std::optional<QByteArray> {
        QElapsedTimer t;
        t.start();
        while (true) {
            const qsizetype end = stalledBytes.indexOf(kFrameEnd);
            if (end >= 0) {
                const QByteArray frame = stalledBytes.left(end);
                stalledBytes.remove(0, end + 1);
                if (frame == "{ISONLINE}")
                    continue;
                return frame;
            }
            pollfd p{stalled, POLLIN, 0};
            const int left = timeoutMs - int(t.elapsed());
            if (left <= 0 || ::poll(&p, 1, left) <= 0)
                return std::nullopt;
            char chunk[65536];
            const ssize_t n = ::recv(stalled, chunk, sizeof chunk, 0);
            if (n <= 0)
                return std::nullopt;
            stalledBytes.append(chunk, n);
        }
    };
    const QByteArray registration =
        JsonToReplyText({{"RequstType", "listenregister"},
                         {"DeviceID", "STALLED"},
                         {"DeviceType", "POS_PC"},
                         {"UserLoginID", kTestStationUser},
                         {"StationProof", TestStationProof("STALLED")}}) +
        kFrameEnd;
    ASSERT_EQ(::send(stalled, registration.constData(), size_t(registration.size()), 0),
              registration.size());
    const auto registered = readStalled(kPatienceMs);
    ASSERT_TRUE(registered.has_value());
    const QString stalledSession =
        QJsonDocument::fromJson(*registered).object().value("SessionID").toString();
    ASSERT_FALSE(stalledSession.isEmpty());
    auto reader = station("READER");
    const QString text(32 * 1024, QChar(u'x'));
    // 19 MiB in all: more than the kernel's buffers of both ends and the
    // cap. Sent a few at a time, each batch well within the cap, as the
    // reader takes them: it never falls behind, and hears every one.
    constexpr int kCount = 600;
    constexpr int kBatch = 4;
    int received = 0;
    for (int i = 0; i < kCount; i += kBatch) {
        for (int j = i; j < i + kBatch; ++j)
            server.Notify(QString::fromLatin1(JsonToNotifyText({{"N", j}, {"T", text}})));
        while (received < i + kBatch) {
            const auto frame = readNotice(*reader, 10000);
            ASSERT_TRUE(frame.has_value()) << "after " << received;
            ASSERT_EQ(QJsonDocument::fromJson(*frame).object().value("N").toInt(-1), received);
            ++received;
        }
    }
    EXPECT_EQ(server.ListenSocketList().size(), 2) << "the listener that read nothing stays";
    EXPECT_TRUE(TListenSessionIndex::Contains(stalledSession));

    // A mark of the end of what it hears. One queued while a refresh still
    // waits to go out goes as all such do, and that refresh comes after
    // it: each refresh read sends another, until one comes through.
    const auto mark = [&] { server.Notify(QString::fromLatin1(JsonToNotifyText({{"N", -7}}))); };
    mark();
    int next = 0;
    int refreshes = 0;
    while (true) {
        const auto frame = readStalled(kPatienceMs);
        ASSERT_TRUE(frame.has_value()) << "after " << next;
        const QJsonObject o = QJsonDocument::fromJson(*frame).object();
        const int n = o.value("N").toInt(-1);
        if (n == -7)
            break;
        if (o.value("NotifyType").toString() == kRefreshNotifyType) {
            EXPECT_EQ(o.value("NotifyText").toString(), kRefreshNotifyText);
            ++refreshes;
            mark();
            continue;
        }
        // In order, each refresh standing for a run it lost: once it took
        // the refresh, later ones went out again.
        if (refreshes == 0)
            ASSERT_EQ(n, next) << "the notifications before the first refresh run unbroken";
        else
            ASSERT_GE(n, next);
        next = n + 1;
    }
    EXPECT_GE(refreshes, 1);
    EXPECT_TRUE(logText("Error.log").contains(QStringLiteral("已通知其刷新")));
}

TEST_P(WirelessServerTest, ASilentRequestConnectionIsClosedByTheReaper)
{
    WireClient c(server.ServerPort());
    ASSERT_TRUE(c.Connected());
    c.SendRaw(R"({"RequstType":)"); // never ends
    EXPECT_TRUE(c.WaitClosed(kPatienceMs));
}

TEST_P(WirelessServerTest, HeartbeatsAndClosedListenersDropped)
{
    auto a = listen("A");
    auto b = listen("B");
    EXPECT_EQ(a->ReadFrame(kPatienceMs).value_or(""), "{ISONLINE}");
    QSignalSpy changed(&server, &TJsonServer::OnListenListChangeEvent);
    b->Socket().close();
    EXPECT_TRUE(waitFor([&] { return server.ListenSocketList().size() == 1; }));
    // The list shrinks on the network thread before the signal reaches this
    // one.
    EXPECT_TRUE(waitFor([&] { return changed.count() >= 1; }));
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

TEST_P(WirelessServerTest, TooLargeRequestsAreRefusedHoweverTheyArrive)
{
    // 17 MiB: a whole request with its end mark handed over in one write, and
    // one that never ends, sent a mebibyte at a time.
    const QByteArray whole = QByteArray(R"({"RequstType":"listenunregister","X":")") +
                             QByteArray(17 * 1024 * 1024, 'a') + "\"}" + kFrameEnd;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        WireClient c(server.ServerPort());
        ASSERT_TRUE(c.Connected());
        c.Socket().write(whole);
        EXPECT_EQ(c.ReadToClose(20000), QByteArray("ERROR\x04", 6));
    }
    {
        WireClient c(server.ServerPort());
        ASSERT_TRUE(c.Connected());
        const QByteArray chunk(1024 * 1024, ' ');
        for (int i = 0; i < 17 && c.Socket().state() == QAbstractSocket::ConnectedState; ++i)
            c.SendRaw(chunk);
        EXPECT_EQ(c.ReadToClose(20000), QByteArray("ERROR\x04", 6));
    }
    EXPECT_EQ(logText("Error.log").count(QStringLiteral("的请求被拒绝：超过 16 MiB")), 4);
    // Exactly at the cap is still a request.
    const QByteArray head = R"({"RequstType":"listenunregister","X":")";
    const QByteArray atCap =
        head + QByteArray(kMaxRequestSize - head.size() - 2, 'a') + "\"}" + kFrameEnd;
    WireClient c(server.ServerPort());
    ASSERT_TRUE(c.Connected());
    c.Socket().write(atCap);
    EXPECT_EQ(c.ReadToClose(20000), QByteArray(1, kFrameEnd));
}

// Requests still arriving share a bounded room beyond what each may hold of
// its own: of two that would pass it together, one is refused and the other
// served; a handheld's everyday request is served meanwhile; and the room is
// free again once the refused request is gone, so a server never gives its
// memory to senders that never end their requests.
TEST_P(WirelessServerTest, RequestsStillArrivingShareABoundedRoom)
{
    TJsonServer bounded;
    TJsonServerOptions options;
    options.RequestAllowanceBytes = 64 * 1024;
    options.MaxHeldRequestBytes = 1024 * 1024;
    bounded.SetOptions(options);
    ASSERT_TRUE(bounded.Start("127.0.0.1", 0)) << bounded.LastError().toStdString();
    const quint16 port = bounded.ServerPort();
    const QByteArray head =
        QByteArray(R"({"RequstType":"listenunregister","X":")") + QByteArray(700 * 1024, 'a');
    const QByteArray tail = QByteArray("\"}") + kFrameEnd;
    WireClient a(port), b(port);
    ASSERT_TRUE(a.Connected());
    ASSERT_TRUE(b.Connected());
    a.SendRaw(head);
    b.SendRaw(head);
    // Whichever passed the room first hears "ERROR"; the other hears nothing.
    std::optional<QByteArray> heardA, heardB;
    QElapsedTimer t;
    t.start();
    while (!heardA && !heardB && t.elapsed() < kPatienceMs) {
        heardA = a.ReadFrame(20);
        if (!heardA)
            heardB = b.ReadFrame(20);
    }
    ASSERT_TRUE(heardA || heardB);
    EXPECT_EQ(heardA ? *heardA : *heardB, QByteArray("ERROR"));
    WireClient& kept = heardA ? b : a;
    EXPECT_FALSE(kept.ReadFrame(200).has_value()) << "the other request is still being received";

    const auto everyday = [port] {
        WireClient c(port);
        EXPECT_TRUE(c.Connected());
        c.Send({{"RequstType", "listenunregister"}});
        return c.ReadToClose(kPatienceMs);
    };
    EXPECT_EQ(everyday(), QByteArray(1, kFrameEnd));
    kept.SendRaw(tail);
    EXPECT_EQ(kept.ReadToClose(kPatienceMs), QByteArray(1, kFrameEnd));
    // The refused request's room was given back with its refusal.
    WireClient again(port);
    ASSERT_TRUE(again.Connected());
    again.SendRaw(head + tail);
    EXPECT_EQ(again.ReadToClose(kPatienceMs), QByteArray(1, kFrameEnd));
    EXPECT_EQ(everyday(), QByteArray(1, kFrameEnd));
    bounded.Shutdown();
    EXPECT_EQ(
        logText("Error.log").count(QStringLiteral("的请求被拒绝：正在接收的请求共占用超过 1 MiB")),
        1);
}

// A request its sender ends before the end mark is answered "ERROR", which a
// sender that ended only its sending side still reads.
TEST_P(WirelessServerTest, ARequestEndedBeforeItsEndMarkIsAnsweredError)
{
    for (const QByteArray& sent : {QByteArray(R"({"RequstType":"callser)"), QByteArray()}) {
        SCOPED_TRACE(sent.toStdString());
        WireClient c(server.ServerPort());
        ASSERT_TRUE(c.Connected());
        if (!sent.isEmpty())
            c.SendRaw(sent);
        ASSERT_EQ(::shutdown(static_cast<int>(c.Socket().socketDescriptor()), SHUT_WR), 0);
        EXPECT_EQ(c.ReadToClose(kPatienceMs), QByteArray("ERROR\x04", 6));
    }
    EXPECT_EQ(call({{"RequstType", "listenunregister"}}), QByteArray(1, kFrameEnd));
}

// A request must arrive whole within its time from its first byte, however
// steadily its bytes trickle in; a listener waiting between messages is not
// timed, and a whole request is answered as ever.
TEST_P(WirelessServerTest, ARequestTricklingInIsRefusedWhileAnIdleListenerStays)
{
    TJsonServer timed;
    TJsonServerOptions options;
    options.ReaperTickMs = 100;
    options.IdleTicks = 1000000; // only the request's own time can close it
    options.RequestTimeoutMs = 1000;
    timed.SetOptions(options);
    ASSERT_TRUE(timed.Start("127.0.0.1", 0)) << timed.LastError().toStdString();
    const quint16 port = timed.ServerPort();

    AddTestStationSites({"L"});
    auto listener = std::make_unique<WireClient>(port);
    ASSERT_TRUE(listener->Connected());
    listener->Send({{"RequstType", "listenregister"},
                    {"DeviceID", "L"},
                    {"DeviceType", "POS_PAD"},
                    {"UserLoginID", kTestStationUser},
                    {"UserName", "服务员"},
                    {"StationProof", TestStationProof("L")}});
    const auto registered = listener->ReadFrame(kPatienceMs);
    ASSERT_TRUE(registered.has_value());
    const QString session =
        QJsonDocument::fromJson(*registered).object().value("SessionID").toString();
    ASSERT_FALSE(session.isEmpty());

    WireClient trickle(port);
    ASSERT_TRUE(trickle.Connected());
    trickle.SendRaw(R"({"RequstType":"callservice","X":")");
    std::optional<QByteArray> heard;
    QElapsedTimer t;
    t.start();
    while (!heard && t.elapsed() < kPatienceMs) {
        trickle.SendRaw("a");
        heard = trickle.ReadFrame(50);
    }
    ASSERT_TRUE(heard.has_value()) << "a trickling request was never refused";
    EXPECT_EQ(*heard, QByteArray("ERROR"));
    EXPECT_TRUE(trickle.WaitClosed(kPatienceMs));

    // The listener has waited longer than a request may take, and still hears.
    QJsonObject notice = NewNotifySO();
    notice["NotifyText"] = QStringLiteral("餐台：A1开台");
    WireClient sender(port);
    ASSERT_TRUE(sender.Connected());
    sender.Send(sendNofity(notice, session));
    EXPECT_TRUE(replyOf(sender.ReadToClose(kPatienceMs)).value("Success").toBool());
    const auto frame = readNotice(*listener);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(QJsonDocument::fromJson(*frame).object().value("NotifyText").toString(),
              QStringLiteral("餐台：A1开台"));
    EXPECT_EQ(timed.ListenSocketList().size(), 1);
    timed.Shutdown();
    EXPECT_TRUE(logText("Error.log").contains(QStringLiteral("秒内未收到完整的请求")));
}

// One address holds at most its cap of connections at once: while each has
// completed its request (its answer still going out), one more is told so
// and closed, and those within the cap are served; a connection that closes
// makes room for a new one, and one that has not completed its request gives
// way to it. A flood is logged once.
TEST_P(WirelessServerTest, ConnectionsBeyondAnAddresssCapAreRefused)
{
    TJsonServer capped;
    TJsonServerOptions options;
    options.MaxConnectionsPerAddress = 3;
    // One thread takes the connections in the order they were made.
    options.NetworkThreads = 1;
    capped.SetOptions(options);
    ASSERT_TRUE(capped.Start("127.0.0.1", 0)) << capped.LastError().toStdString();
    const quint16 port = capped.ServerPort();
    const QJsonObject request{{"RequstType", "listenunregister"}};

    // Each asks for an answer far larger than the kernel buffers, and does
    // not read it yet.
    std::vector<std::unique_ptr<WireClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<WireClient>(port));
        ASSERT_TRUE(held.back()->Connected());
        held.back()->Send({{"RequstType", "callservice"},
                           {"PackageName", "TestJService.TProbeJService"},
                           {"ServiceName", "Big"}});
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return capped.ConnectionsFrom(QHostAddress::LocalHost) == 3; }, kPatienceMs));
    for (int i = 0; i < 2; ++i) {
        WireClient excess(port);
        ASSERT_TRUE(excess.Connected());
        const QJsonObject refused = replyOf(excess.ReadToClose(kPatienceMs));
        EXPECT_FALSE(refused.value("Success").toBool(true));
        EXPECT_EQ(refused.value("ErrMessage").toString(), kTooManyConnectionsMessage);
    }
    // The connections within the cap are served.
    for (auto& c : held)
        EXPECT_TRUE(replyOf(c->ReadToClose(kPatienceMs)).value("Success").toBool());
    held.clear();
    // Silent connections give way.
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<WireClient>(port));
        ASSERT_TRUE(held.back()->Connected());
        const int counted = i + 1;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return capped.ConnectionsFrom(QHostAddress::LocalHost) == counted; },
            kPatienceMs));
    }
    {
        WireClient device(port);
        ASSERT_TRUE(device.Connected());
        device.Send(request);
        EXPECT_EQ(device.ReadToClose(kPatienceMs), QByteArray(1, kFrameEnd));
        EXPECT_TRUE(held.front()->WaitClosed(kPatienceMs));
    }
    held.erase(held.begin());
    for (auto& c : held) {
        c->Send(request);
        EXPECT_EQ(c->ReadToClose(kPatienceMs), QByteArray(1, kFrameEnd));
    }
    held.clear();
    // Their room is free again; a connection the device closes frees its
    // room as well, once the server has seen it go.
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<WireClient>(port));
        ASSERT_TRUE(held.back()->Connected());
    }
    held.back()->Socket().close();
    QByteArray answer;
    QElapsedTimer t;
    t.start();
    while (answer != QByteArray(1, kFrameEnd) && t.elapsed() < kPatienceMs) {
        WireClient c(port);
        ASSERT_TRUE(c.Connected());
        c.Send(request);
        answer = c.ReadToClose(kPatienceMs);
    }
    EXPECT_EQ(answer, QByteArray(1, kFrameEnd));
    held.clear();
    capped.Shutdown();
    EXPECT_EQ(logText("Debug.log").count(QStringLiteral("的连接被拒绝：同一地址已有 3 个连接")), 1);
}

// Listeners leave their address's connections: an address that holds its
// cap of connections still registers listeners, which are bounded apart.
// Past that bound the address's anonymous listener registered first goes. A device registering
// again with its earlier session replaces its own, and a station is never
// counted. A flood of registrations is logged once.
TEST_P(WirelessServerTest, ListenersAreBoundedApartFromAnAddresssConnections)
{
    TJsonServer capped;
    TJsonServerOptions options;
    options.MaxConnectionsPerAddress = 3;
    options.MaxListenersPerAddress = 4;
    capped.SetOptions(options);
    ASSERT_TRUE(capped.Start("127.0.0.1", 0)) << capped.LastError().toStdString();
    const quint16 port = capped.ServerPort();
    const auto registration = [&](const QString& deviceID, const QString& user,
                                  const QJsonObject& more = {}) {
        auto c = std::make_unique<WireClient>(port);
        EXPECT_TRUE(c->Connected());
        QJsonObject r{{"RequstType", "listenregister"},
                      {"DeviceID", deviceID},
                      {"DeviceType", "POS_PAD"},
                      {"DeviceName", "平板" + deviceID},
                      {"UserLoginID", user}};
        for (auto it = more.begin(); it != more.end(); ++it)
            r.insert(it.key(), it.value());
        c->Send(r);
        const QJsonObject o =
            QJsonDocument::fromJson(c->ReadFrame(kPatienceMs).value_or("{}")).object();
        EXPECT_TRUE(o.value("Success").toBool()) << deviceID.toStdString();
        EXPECT_FALSE(o.value("SessionID").toString().isEmpty()) << deviceID.toStdString();
        return std::pair{std::move(c), o.value("SessionID").toString()};
    };
    const auto devices = [&] {
        QStringList ids;
        for (const TListenSocketInfo& l : capped.ListenSocketList())
            ids << l.DeviceID;
        return ids;
    };
    std::vector<std::unique_ptr<WireClient>> listeners;
    QStringList sessions;
    for (int i = 0; i < 4; ++i) {
        auto [c, session] = registration(QStringLiteral("PAD%1").arg(i), QString());
        listeners.push_back(std::move(c));
        sessions << session;
    }
    // Two more: each is taken, and the earliest anonymous listener goes.
    for (int i = 0; i < 2; ++i) {
        auto [c, session] = registration(QStringLiteral("LATE%1").arg(i), QString());
        EXPECT_TRUE(listeners[size_t(i)]->WaitClosed(kPatienceMs)) << i;
        listeners.push_back(std::move(c));
    }
    EXPECT_TRUE(waitFor([&] {
        return devices() == QStringList({"PAD2", "PAD3", "LATE0", "LATE1"});
    })) << devices().join(',').toStdString();
    // A device registering again with its earlier session replaces its own
    // listener, and no other goes.
    {
        auto [c, session] = registration("PAD2", QString(), {{"SessionID", sessions[2]}});
        EXPECT_TRUE(listeners[2]->WaitClosed(kPatienceMs));
        listeners[2] = std::move(c);
    }
    EXPECT_TRUE(waitFor([&] {
        return devices() == QStringList({"PAD3", "LATE0", "LATE1", "PAD2"});
    })) << devices().join(',').toStdString();
    // A station is not counted.
    AddTestStationSites({QStringLiteral("STATION9")});
    {
        auto [c, session] = registration("STATION9", kTestStationUser,
                                         {{"StationProof", TestStationProof("STATION9")}});
        listeners.push_back(std::move(c));
    }
    EXPECT_EQ(capped.ListenSocketList().size(), 5);
    // The address still holds its cap of connections besides.
    std::vector<std::unique_ptr<WireClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<WireClient>(port));
        ASSERT_TRUE(held.back()->Connected());
    }
    for (auto& c : held) {
        c->Send({{"RequstType", "listenunregister"}});
        EXPECT_EQ(c->ReadToClose(kPatienceMs), QByteArray(1, kFrameEnd));
    }
    held.clear();
    listeners.clear();
    capped.Shutdown();
    EXPECT_EQ(
        logText("Debug.log").count(QStringLiteral("的监听已达上限，最早注册且未登录的监听已断开")),
        1);
}

TEST_P(WirelessServerTest, StartsStopsRefusalsAndTheFirewallAreLogged)
{
    const quint16 port = server.ServerPort();
    const QString debug = logText("Debug.log");
    EXPECT_TRUE(debug.contains(QStringLiteral("点菜服务已启动，监听 127.0.0.1:%1").arg(port)))
        << debug.toStdString();
    EXPECT_TRUE(debug.contains(QStringLiteral("ufw allow %1/tcp").arg(port)));
    {
        WireClient c(port);
        ASSERT_TRUE(c.Connected());
        c.SendRaw(QByteArray("not json\x04", 9));
        c.ReadToClose();
    }
    EXPECT_TRUE(
        logText("Error.log").contains(QStringLiteral("的请求被拒绝：不是有效的 JSON 请求")));
    server.Shutdown();
    EXPECT_TRUE(
        logText("Debug.log").contains(QStringLiteral("点菜服务已停止（端口 %1）").arg(port)));
    EXPECT_FALSE(server.Start("auto", 0));
    EXPECT_TRUE(logText("Error.log").contains(QStringLiteral("启动点菜服务失败")));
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

// The network threads share their port among themselves only: another
// server, of this kind or not, cannot take it while this one runs, and this
// one keeps every call.
TEST_P(WirelessServerTest, ATakenPortIsRefused)
{
    TJsonServer second;
    EXPECT_FALSE(second.Start("127.0.0.1", server.ServerPort()));
    EXPECT_TRUE(second.LastError().contains(
        QStringLiteral("错误号 #%1").arg(int(QAbstractSocket::AddressInUseError))))
        << second.LastError().toStdString();
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(replyOf(call({{"RequstType", "callservice"},
                                  {"PackageName", "TestJService.TProbeJService"},
                                  {"ServiceName", "WhoAmI"}}))
                        .value("Success")
                        .toBool());
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    EXPECT_FALSE(second.Start("127.0.0.1", other.serverPort()));
    EXPECT_EQ(second.ServerStatus(), jssExcept);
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

// A device may end its sending side once the request is out (shutdown) and
// still wait for the answer: the answer comes whether the call runs on a
// worker or on the network thread.
TEST_P(WirelessServerTest, ASenderThatEndsItsSideAfterTheRequestStillGetsTheAnswer)
{
    QString session;
    auto listener = station("D1", &session);
    const QJsonObject onAWorker{{"RequstType", "callservice"},
                                {"PackageName", "TestJService.TProbeJService"},
                                {"ServiceName", "WhoAmI"},
                                {"UserLoginID", "10000"}};
    QJsonObject notice = NewNotifySO();
    notice["NotifyText"] = QStringLiteral("餐台：A1 下单");
    for (const QJsonObject& request : {onAWorker, sendNofity(notice, session)}) {
        SCOPED_TRACE(request.value("ServiceName").toString().toStdString());
        WireClient c(server.ServerPort());
        ASSERT_TRUE(c.Connected());
        c.Send(request);
        ASSERT_EQ(::shutdown(static_cast<int>(c.Socket().socketDescriptor()), SHUT_WR), 0);
        const QJsonObject reply = replyOf(c.ReadToClose(kPatienceMs));
        EXPECT_TRUE(reply.value("Success").toBool())
            << reply.value("ErrMessage").toString().toStdString();
    }
    EXPECT_EQ(QJsonDocument::fromJson(readNotice(*listener).value_or(""))
                  .object()
                  .value("NotifyText")
                  .toString(),
              QStringLiteral("餐台：A1 下单"));
}

// The connection closes only once the kernel took the whole answer, however
// slowly the device reads it.
TEST_P(WirelessServerTest, AnAnswerLargerThanTheSocketBuffersArrivesWhole)
{
    WireClient c(server.ServerPort());
    ASSERT_TRUE(c.Connected());
    c.Send({{"RequstType", "callservice"},
            {"PackageName", "TestJService.TProbeJService"},
            {"ServiceName", "Big"},
            {"UserLoginID", "10000"}});
    // Nothing read for a while: the server's side fills and the rest waits.
    QTest::qWait(300);
    const QByteArray reply = c.ReadToClose(kPatienceMs);
    ASSERT_TRUE(reply.endsWith(kFrameEnd)) << reply.size() << " bytes";
    EXPECT_EQ(replyOf(reply).value("DataValue").toObject().value("Text").toString().size(),
              8 * 1024 * 1024);
}

// The reaper closes silent connections only: one whose call runs longer than
// the idle time still gets its answer.
TEST_P(WirelessServerTest, ACallThatOutlastsTheIdleTimeStillGetsItsAnswer)
{
    TJsonServer quick;
    TJsonServerOptions options;
    options.ReaperTickMs = 50;
    options.IdleTicks = 1;
    // One network thread, so one reaper goes over both connections.
    options.NetworkThreads = 1;
    quick.SetOptions(options);
    ASSERT_TRUE(quick.Start("127.0.0.1", 0)) << quick.LastError().toStdString();
    g_heldStarted.tryAcquire(g_heldStarted.available());
    g_heldRelease.tryAcquire(g_heldRelease.available());
    g_holding = true;

    WireClient held(quick.ServerPort());
    ASSERT_TRUE(held.Connected());
    held.Send({{"RequstType", "callservice"},
               {"PackageName", "TestJService.TProbeJService"},
               {"ServiceName", "Held"},
               {"UserLoginID", "10000"}});
    ASSERT_TRUE(g_heldStarted.tryAcquire(1, kPatienceMs));
    // A connection opened after the call began is reaped: the reaper went
    // over the running call's connection at least as often.
    WireClient silent(quick.ServerPort());
    ASSERT_TRUE(silent.Connected());
    silent.SendRaw(R"({"RequstType":)");
    EXPECT_TRUE(silent.WaitClosed(kPatienceMs));
    g_heldRelease.release();
    g_holding = false;
    const QByteArray reply = held.ReadToClose(kPatienceMs);
    EXPECT_TRUE(replyOf(reply).value("Success").toBool()) << reply.size() << " bytes";
    quick.Shutdown();
}

namespace {
TqmDatabaseInfo g_unreachableBook;
TqmDatabaseInfo unreachableBook()
{
    return g_unreachableBook;
}
} // namespace

TEST_P(WirelessServerTest, ABookThatCannotBeReachedIsNamedInTheLogOnly)
{
    // What the server knows of its book must not reach whoever calls.
    const QString password = "pw-never-logged-18";
    TqmDatabaseInfo info = book().info();
    info.Password = password;
    QStringList secrets;
    if (engine() == TestEngine::SQLite) {
        info.BooksFolder = QDir(programDir.path()).filePath("books-folder-18");
        info.DbName = "SecretBook18";
        secrets = {info.BooksFolder, info.DbName};
    } else {
        info.DbName = "qm_secret_book_18";
        secrets = {info.DbName, info.UserID, info.Server + ":" + info.Port};
    }
    g_unreachableBook = info;
    TqmSession::SetDefaultDatabaseInfoSource(unreachableBook);
    TqmSession::FreeAllSession();
    const QString unreachable = QStringLiteral("连接数据库失败，请与管理员联系!");

    // A registration that cannot look its POS site up keeps nothing.
    {
        WireClient c(server.ServerPort());
        ASSERT_TRUE(c.Connected());
        c.Send({{"RequstType", "listenregister"},
                {"DeviceID", "PAD-18"},
                {"DeviceType", "POS_PAD"},
                {"DeviceName", "平板"}});
        const QByteArray reply = c.ReadToClose(kPatienceMs);
        const QJsonObject o = replyOf(reply);
        EXPECT_FALSE(o.value("Success").toBool());
        EXPECT_EQ(o.value("ErrMessage").toString(), unreachable);
        EXPECT_EQ(o.value("SessionID").toString(), "");
        EXPECT_TRUE(c.WaitClosed(kPatienceMs)) << "the connection is no listener";
        for (const QString& secret : secrets)
            EXPECT_FALSE(QString::fromUtf8(reply).contains(secret)) << secret.toStdString();
    }
    EXPECT_TRUE(server.ListenSocketList().isEmpty());
    // A call that needs the book.
    const QByteArray reply = call({{"RequstType", "callservice"},
                                   {"PackageName", "TestJService.TProbeJService"},
                                   {"ServiceName", "WhoAmI"},
                                   {"UserLoginID", "10000"}});
    EXPECT_EQ(replyOf(reply).value("ErrMessage").toString(), unreachable);
    for (const QString& secret : secrets)
        EXPECT_FALSE(QString::fromUtf8(reply).contains(secret)) << secret.toStdString();

    // The administrator finds the details in the log, never the password.
    const QString errors = logText("Error.log");
    EXPECT_TRUE(errors.contains("PAD-18")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("TestJService.TProbeJService.WhoAmI"));
    EXPECT_GE(errors.count(info.DbName), 2) << errors.toStdString();
    EXPECT_FALSE(errors.contains(password));
    EXPECT_FALSE(logText("Debug.log").contains(password));
}

namespace {

// How many connections this process holds to the book: its file's
// descriptors on SQLite (one a connection), the server's count on PostgreSQL.
int bookConnections(const TqmDatabaseInfo& info)
{
    if (info.Engine == TqmDbEngine::PostgreSQL)
        return TqmSession::GetSession()
            ->ExecQueryScale("SELECT COUNT(*) FROM pg_stat_activity"
                             " WHERE datname = current_database()")
            .toInt();
    const QString file = QFileInfo(SqliteBookFile(info)).canonicalFilePath();
    int open = 0;
    for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files))
        if (fd.symLinkTarget() == file)
            ++open;
    return open;
}

// The rows of every table of the book and where its row versions stand: what
// any write would change (the ID counters live apart, in Sequence).
QMap<QString, qint64> bookRows(TqmSession& s)
{
    QMap<QString, qint64> rows;
    const bool pg = s.Dialect().Engine() == TqmDbEngine::PostgreSQL;
    const TqmDataSetPtr tables =
        s.ExecQuery(pg ? "SELECT table_schema || '.' || table_name FROM information_schema.tables"
                         " WHERE table_schema = current_schema() AND table_type = 'BASE TABLE'"
                         " AND lower(table_name) <> 'sequence'"
                       : "SELECT name FROM sqlite_master WHERE type = 'table'");
    for (int r = 0; r < tables->RecordCount(); ++r) {
        const QString table = tables->ValueAt(r, 0).toString();
        rows[table] = s.ExecQueryScale("SELECT COUNT(*) FROM " + table).toLongLong();
    }
    rows["row versions"] =
        s.ExecQueryScale(pg ? "SELECT last_value FROM RowVersionSeq"
                            : "SELECT COALESCE(SUM(Value), 0) FROM RowVersionCounter")
            .toLongLong();
    return rows;
}

} // namespace

// As the server starts, every worker opens its connection to the book and
// readies what the first orders need, before any call comes; it writes
// nothing, and the calls are answered meanwhile and after.
TEST_P(WirelessServerTest, EveryWorkerReadiesItselfAsTheServerStarts)
{
    server.Shutdown();
    TqmSession& s = *TqmSession::GetSession();
    const int before = bookConnections(book().info());
    const QMap<QString, qint64> rows = bookRows(s);
    TJsonServerOptions options = server.Options();
    options.WarmUpWorkers = -1; // the program's own
    server.SetOptions(options);
    ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError().toStdString();
    const QJsonObject first = replyOf(call({{"RequstType", "callservice"},
                                            {"PackageName", "TestJService.TProbeJService"},
                                            {"ServiceName", "WhoAmI"},
                                            {"UserLoginID", "10000"}}));
    EXPECT_TRUE(first.value("Success").toBool());
    ASSERT_TRUE(waitFor([&] { return server.WorkersWarmedUp(); }));
    EXPECT_GE(bookConnections(book().info()) - before, options.Workers);
    EXPECT_EQ(bookRows(s), rows);
    EXPECT_FALSE(logText("Error.log").contains("预热")) << logText("Error.log").toStdString();
}

// A worker that cannot ready itself (the book is out of reach as the server
// starts) is said once in the log, and its calls are served once the book
// is back.
TEST_P(WirelessServerTest, AWarmUpThatFailsIsLoggedOnceAndLeavesTheWorkersServing)
{
    server.Shutdown();
    TqmDatabaseInfo info = book().info();
    if (engine() == TestEngine::SQLite)
        info.DbName = "NoSuchBook";
    else
        info.DbName = "qm_no_such_book";
    g_unreachableBook = info;
    TqmSession::SetDefaultDatabaseInfoSource(unreachableBook);
    TqmSession::FreeAllSession();
    TJsonServerOptions options = server.Options();
    options.Workers = 4;
    options.WarmUpWorkers = -1;
    server.SetOptions(options);
    ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError().toStdString();
    ASSERT_TRUE(waitFor([&] { return server.WorkersWarmedUp(); }));
    EXPECT_EQ(logText("Error.log").count("工作线程预热未完成"), 1)
        << logText("Error.log").toStdString();

    g_unreachableBook = book().info();
    TqmSession::FreeAllSession();
    // More calls at once than there are workers: every worker answers.
    std::vector<std::thread> callers;
    std::atomic<int> answered{0};
    for (int i = 0; i < 2 * options.Workers; ++i)
        callers.emplace_back([&] {
            const QJsonObject o = replyOf(call({{"RequstType", "callservice"},
                                                {"PackageName", "TestJService.TProbeJService"},
                                                {"ServiceName", "WhoAmI"},
                                                {"UserLoginID", "10000"}}));
            if (o.value("Success").toBool())
                ++answered;
        });
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(answered, 2 * options.Workers);
}

TEST_P(WirelessServerTest, ACutConnectionToTheBookDoesNotStickToAWorker)
{
    if (engine() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite book has no connection to cut";
    auto whoAmI = [&] {
        return replyOf(call({{"RequstType", "callservice"},
                             {"PackageName", "TestJService.TProbeJService"},
                             {"ServiceName", "WhoAmI"},
                             {"UserLoginID", "10000"}}));
    };
    // Workers keep their connections between calls; a few calls at once
    // leave several of them open.
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] { EXPECT_TRUE(whoAmI().value("Success").toBool()); });
    for (auto& t : callers)
        t.join();
    // The server ends every connection to the book (a restore, a restart).
    {
        TqmDatabaseInfo server = book().info();
        server.DbName.clear();
        TqmSession admin(server, TqmConnectionKind::Server);
        admin.Execute("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                      " WHERE datname = :Name AND pid <> pg_backend_pid()",
                      TqmParameters().Add("Name", book().info().DbName));
    }
    // A call on a cut connection may fail, in plain words; the worker then
    // drops it, so within one call per worker the book answers again.
    bool answered = false;
    for (int i = 0; i <= 16 && !answered; ++i) {
        const QJsonObject o = whoAmI();
        answered = o.value("Success").toBool();
        if (!answered) {
            EXPECT_EQ(o.value("ErrMessage").toString(),
                      QStringLiteral("数据库操作失败，请与管理员联系!"));
        }
    }
    EXPECT_TRUE(answered);
    // The book's own session of this thread was cut too.
    TqmSession::FreeAllSession();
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

// Connections go to the network threads in turn: with two threads, listeners
// registered one after another live on different threads, and the sender's
// connection on one of them. Every listener hears the sender, and an
// unregistration reaches a listener on the other thread.
TEST_P(WirelessServerTest, ListenersOnEveryNetworkThreadHearTheSender)
{
    server.Shutdown();
    TJsonServerOptions options = server.Options();
    options.NetworkThreads = 2;
    server.SetOptions(options);
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    ASSERT_EQ(server.NetworkThreadCount(), 2);
    QString session, sessionB, sessionC;
    auto a = station("A", &session);
    auto b = station("B", &sessionB);
    auto c = station("C", &sessionC);
    // The kernel picks the thread of each connection: more listeners until
    // both threads hold one.
    std::vector<std::unique_ptr<WireClient>> more;
    while (server.ListenersPerThread().contains(0) && more.size() < 64)
        more.push_back(station(QString("M%1").arg(more.size())));
    ASSERT_FALSE(server.ListenersPerThread().contains(0));
    QJsonObject notice = NewNotifySO();
    notice["NotifyText"] = QStringLiteral("跨线程");
    for (int round = 0; round < 4; ++round) {
        // Sender connections land on either thread.
        SCOPED_TRACE(round);
        EXPECT_TRUE(replyOf(call(sendNofity(notice, session))).value("Success").toBool());
        std::vector<WireClient*> all{a.get(), b.get(), c.get()};
        for (auto& m : more)
            all.push_back(m.get());
        for (WireClient* l : all) {
            const auto frame = readNotice(*l);
            ASSERT_TRUE(frame.has_value());
            EXPECT_EQ(QJsonDocument::fromJson(*frame).object().value("NotifyText").toString(),
                      QStringLiteral("跨线程"));
        }
    }
    // Unregistered from both threads' connections, in turn.
    for (const auto& [device, own] : {std::pair{"B", sessionB}, std::pair{"C", sessionC}})
        EXPECT_EQ(call({{"RequstType", "listenunregister"},
                        {"DeviceID", device},
                        {"DeviceType", "POS_PAD"},
                        {"SessionID", own}}),
                  QByteArray(1, kFrameEnd));
    more.clear();
    EXPECT_TRUE(waitFor([&] { return server.ListenSocketList().size() == 1; }));
    EXPECT_TRUE(b->WaitClosed(kPatienceMs));
    EXPECT_TRUE(c->WaitClosed(kPatienceMs));
    EXPECT_EQ(server.ListenSocketList().first().DeviceID, "A");
}

// A device calls with its session the moment its registration is answered,
// on a new connection that may land on another network thread: the session
// already passes there.
TEST_P(WirelessServerTest, ASessionPassesTheMomentItsRegistrationIsAnswered)
{
    const quint16 port = server.ServerPort();
    QJsonObject notice = NewNotifySO();
    notice["NotifyText"] = QStringLiteral("刚注册");
    std::atomic<int> refused{0};
    QStringList sites;
    for (int d = 0; d < 4; ++d)
        for (int i = 0; i < 25; ++i)
            sites << QString("R%1_%2").arg(d).arg(i);
    AddTestStationSites(sites);
    QHash<QString, QString> proofs;
    for (const QString& site : std::as_const(sites))
        proofs.insert(site, TestStationProof(site));
    std::vector<std::thread> devices;
    for (int d = 0; d < 4; ++d)
        devices.emplace_back([&, d] {
            for (int i = 0; i < 25; ++i) {
                WireClient listener(port);
                if (!listener.Connected()) {
                    ++refused;
                    continue;
                }
                const QString id = QString("R%1_%2").arg(d).arg(i);
                listener.Send({{"RequstType", "listenregister"},
                               {"DeviceID", id},
                               {"DeviceType", "POS_PAD"},
                               {"DeviceName", "平板"},
                               {"UserLoginID", kTestStationUser},
                               {"StationProof", proofs.value(id)}});
                const QString session =
                    QJsonDocument::fromJson(listener.ReadFrame(kPatienceMs).value_or("{}"))
                        .object()
                        .value("SessionID")
                        .toString();
                WireClient sender(port);
                if (!sender.Connected()) {
                    ++refused;
                    continue;
                }
                sender.Send(sendNofity(notice, session));
                if (!replyOf(sender.ReadToClose(kPatienceMs)).value("Success").toBool())
                    ++refused;
            }
        });
    for (auto& t : devices)
        t.join();
    EXPECT_EQ(refused.load(), 0);
}

// Devices coming and going at once on every network thread: listeners that
// register, are cut off or close, senders that notify, end their side early,
// send half a frame or garbage and vanish. Every call that should pass does,
// and afterwards the server holds exactly the listeners still open.
TEST_P(WirelessServerTest, ChurnOfDevicesLeavesTheServerConsistent)
{
    const quint16 port = server.ServerPort();
    QJsonObject notice = NewNotifySO();
    notice["NotifyText"] = QStringLiteral("忙");
    std::atomic<int> failures{0};
    std::atomic<int> kept{0};
    QStringList sites;
    for (int d = 0; d < 6; ++d)
        for (int i = 0; i < 120; ++i)
            sites << QString("C%1_%2").arg(d).arg(i);
    AddTestStationSites(sites);
    QHash<QString, QString> proofs;
    for (const QString& site : std::as_const(sites))
        proofs.insert(site, TestStationProof(site));
    std::vector<std::thread> devices;
    for (int d = 0; d < 6; ++d)
        devices.emplace_back([&, d] {
            struct Held {
                std::unique_ptr<WireClient> client;
                QString session;
            };
            std::vector<Held> held;
            quint32 seed = 7919u * quint32(d + 1);
            auto next = [&seed](quint32 n) {
                seed = seed * 1664525u + 1013904223u;
                return (seed >> 8) % n;
            };
            for (int i = 0; i < 120; ++i) {
                const quint32 action = next(6);
                if (action == 0 && held.size() < 4) {
                    Held h{std::make_unique<WireClient>(port), QString()};
                    if (!h.client->Connected()) {
                        ++failures;
                        continue;
                    }
                    const QString id = QString("C%1_%2").arg(d).arg(i);
                    h.client->Send({{"RequstType", "listenregister"},
                                    {"DeviceID", id},
                                    {"DeviceType", "POS_PAD"},
                                    {"DeviceName", "平板"},
                                    {"UserLoginID", kTestStationUser},
                                    {"StationProof", proofs.value(id)}});
                    h.session =
                        QJsonDocument::fromJson(h.client->ReadFrame(kPatienceMs).value_or("{}"))
                            .object()
                            .value("SessionID")
                            .toString();
                    if (h.session.isEmpty())
                        ++failures;
                    else
                        held.push_back(std::move(h));
                } else if (action == 1 && !held.empty()) {
                    // Cut off, or closed in order.
                    const size_t at = next(quint32(held.size()));
                    if (next(2) == 0)
                        held[at].client->Socket().abort();
                    held.erase(held.begin() + qsizetype(at));
                } else if (action == 2 && !held.empty()) {
                    WireClient c(port);
                    c.Connected();
                    c.Send(sendNofity(notice, held[next(quint32(held.size()))].session));
                    if (!replyOf(c.ReadToClose(kPatienceMs)).value("Success").toBool())
                        ++failures;
                } else if (action == 3) {
                    // Garbage, then gone without waiting.
                    WireClient c(port);
                    c.Connected();
                    c.SendRaw(QByteArray("{\"RequstType\":[") + kFrameEnd);
                    c.Socket().abort();
                } else if (action == 4) {
                    // Half a frame, then gone.
                    WireClient c(port);
                    c.Connected();
                    c.SendRaw(R"({"RequstType":"callser)");
                    c.Socket().close();
                } else {
                    // The sending side ended early; the answer still comes.
                    WireClient c(port);
                    c.Connected();
                    c.Send({{"RequstType", "listenunregister"},
                            {"DeviceID", "none"},
                            {"DeviceType", "POS_PAD"}});
                    ::shutdown(static_cast<int>(c.Socket().socketDescriptor()), SHUT_WR);
                    if (c.ReadToClose(kPatienceMs) != QByteArray(1, kFrameEnd))
                        ++failures;
                }
            }
            kept += int(held.size());
            // Those still held close with the thread, in order.
        });
    for (auto& t : devices)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(waitFor([&] { return server.ListenSocketList().isEmpty(); }, kPatienceMs))
        << server.ListenSocketList().size() << " listeners left of " << kept.load()
        << " closed at the end";
    EXPECT_EQ(call({{"RequstType", "listenunregister"}}), QByteArray(1, kFrameEnd));
}

// Notifications sent at once from several threads reach every listener, on
// whichever network thread it lives, all of them and in one same order; each
// sender's own notifications keep the order it sent them in.
TEST_P(WirelessServerTest, EveryListenerGetsTheNotificationsInOneOrder)
{
    server.Shutdown();
    TJsonServerOptions options = server.Options();
    options.NetworkThreads = 4;
    options.HeartbeatMs = 60000;
    server.SetOptions(options);
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    std::vector<std::unique_ptr<WireClient>> listeners;
    for (int i = 0; i < 6; ++i)
        listeners.push_back(station(QString("L%1").arg(i)));
    constexpr int kSenders = 4, kEach = 200;
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenders; ++t)
        senders.emplace_back([&, t] {
            for (int n = 0; n < kEach; ++n)
                server.Notify(QString::fromLatin1(JsonToNotifyText({{"S", t}, {"N", n}})));
        });
    for (auto& t : senders)
        t.join();
    QList<QByteArray> first;
    for (size_t i = 0; i < listeners.size(); ++i) {
        SCOPED_TRACE(i);
        QList<QByteArray> got;
        int last[kSenders] = {-1, -1, -1, -1};
        while (got.size() < kSenders * kEach) {
            const auto frame = readNotice(*listeners[i], kPatienceMs);
            ASSERT_TRUE(frame.has_value()) << "after " << got.size();
            const QJsonObject o = QJsonDocument::fromJson(*frame).object();
            const int sender = o.value("S").toInt(), n = o.value("N").toInt();
            ASSERT_EQ(n, last[sender] + 1) << "sender " << sender << " out of order";
            last[sender] = n;
            got.append(*frame);
        }
        if (i == 0)
            first = got;
        else
            EXPECT_TRUE(got == first) << "listener " << i << " heard another order";
    }
}

QM_INSTANTIATE_BOOK_TESTS(WirelessServerTest);

// ---------------------------------------------------------------------------
// The program itself, started from a folder of its own with its own App.ini.

namespace {

struct TProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
    QString debugLog;
    QString errorLog;
};

// A copy of the server in a program folder of its own whose [WirelessDb] is
// SQLite in booksFolder under bookName, with more keys of [Wireless] in
// wirelessKeys; started with -startrun, stopped once it listens and
// whileListening (given the port) has run, or when it ends by itself.
TProgramRun runWireless(const QString& booksFolder, const QString& bookName,
                        const QString& wirelessKeys = QString(),
                        const std::function<void(quint16)>& whileListening = {})
{
    TProgramRun run;
    QTemporaryDir root;
    const QString bin = QDir(root.path()).filePath("bin");
    QDir().mkpath(bin);
    const QString program = QDir(bin).filePath("Wireless");
    EXPECT_TRUE(
        QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath("Wireless"), program));
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    const quint16 port = TestFreePort();
    QFile ini(QDir(bin).filePath("App.ini"));
    EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[WirelessDb]\nEngine=SQLite\nBooksFolder=%1\nDbName=%2\n"
                             "[Wireless]\nServerIP=127.0.0.1\nServerPort=%3\n%4")
                  .arg(booksFolder, bookName)
                  .arg(port)
                  .arg(wirelessKeys)
                  .toUtf8());
    ini.close();
    QProcess p;
    // The copy finds the build's libraries where the original does.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_LIBRARY_PATH", QCoreApplication::applicationDirPath());
    p.setProcessEnvironment(env);
    p.start(program, {"-startrun"});
    EXPECT_TRUE(p.waitForStarted(30000));
    (void)QTest::qWaitFor(
        [&] {
            return p.state() == QProcess::NotRunning ||
                   p.peek(4096).contains(QByteArrayLiteral("listening"));
        },
        60000);
    if (p.state() != QProcess::NotRunning && whileListening)
        whileListening(port);
    if (p.state() != QProcess::NotRunning) {
        p.terminate();
        if (!p.waitForFinished(30000))
            p.kill();
    }
    p.waitForFinished(30000);
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    const auto read = [&](const QString& name) {
        QFile f(QDir(bin).filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // The logs lie beside the program.
    run.debugLog = read("Debug.log");
    run.errorLog = read("Error.log");
    return run;
}

} // namespace

// Started where its book was never made, the server says so on its console
// and in its log and does not listen.
TEST(WirelessProgramTest, ABookThatCannotBeOpenedIsSaidAtStart)
{
    QTemporaryDir books;
    const TProgramRun run = runWireless(books.path(), "NoSuchBook");
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    EXPECT_FALSE(run.out.contains("listening")) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("点菜服务的帐套无法打开")))
        << run.err.toStdString();
    EXPECT_TRUE(run.errorLog.contains(QStringLiteral("点菜服务的帐套无法打开")))
        << run.errorLog.toStdString();
}

// On a book of another version than itself, older (not yet upgraded by a
// station) or newer (upgraded by a newer station), the server says so on its
// console and in its log, naming both versions, writes nothing to the book
// and does not listen.
TEST(WirelessProgramTest, ABookOfAnotherVersionIsRefusedAtStartAndNothingWritten)
{
    const QStringList versions = TqmSchema::ScriptVersions();
    const QString previous = versions.at(versions.indexOf(TqmSchema::ProgramVersion()) - 1);
    const QString newer = QStringLiteral("V9.9.2099.01.01");
    for (const QString& version : {previous, newer}) {
        SCOPED_TRACE(version.toStdString());
        QTemporaryDir books;
        TqmDatabaseInfo info;
        info.Engine = TqmDbEngine::SQLite;
        info.BooksFolder = books.path();
        info.DbName = QStringLiteral("Other");
        TqmSchema::CreateBook(info, QDateTime::currentDateTime(), TqmSchema::ScriptsDir(), {},
                              version == newer ? QString() : version);
        if (version == newer) {
            TqmSession book(info);
            const TqmSchemaWork work(book);
            TqmInTransaction(book, [&] {
                book.Execute(QStringLiteral("UPDATE Version SET Version = :V"),
                             TqmParameters().Add(QStringLiteral("V"), newer));
                TqmBookGuard::Install(book, newer);
            });
        }
        const auto sites = [&] {
            TqmSession book(info, TqmConnectionKind::Probe);
            return VarToInt(book.ExecQueryScale(QStringLiteral("SELECT COUNT(*) FROM PosSite")));
        };
        const int before = sites();
        const TProgramRun run = runWireless(books.path(), info.DbName);
        const QString said = TqmBookGuard::OtherVersionText(version, TqmSchema::ProgramVersion());
        EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
        EXPECT_FALSE(run.out.contains("listening")) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(said)) << run.err.toStdString();
        EXPECT_TRUE(run.errorLog.contains(said)) << run.errorLog.toStdString();
        EXPECT_EQ(sites(), before);
    }
}

// On its book it takes this machine's site, as a station does, and the
// book's name and ID.
TEST(WirelessProgramTest, TheServerTakesItsSiteAndBookAtStart)
{
    TestBook book(TestEngine::SQLite);
    const TProgramRun run = runWireless(book.info().BooksFolder, book.info().DbName);
    EXPECT_TRUE(run.out.contains("listening")) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.debugLog.contains(QStringLiteral("点菜服务的帐套：测试帐套")))
        << run.debugLog.toStdString();
    QString error;
    ASSERT_TRUE(book.openConnection("WirelessProgramTest", &error)) << error.toStdString();
    {
        QSqlQuery q(QSqlDatabase::database("WirelessProgramTest"));
        ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM PosSite WHERE DeviceType = 'POS_PC'"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 1) << "this machine's site";
    }
    QSqlDatabase::removeDatabase("WirelessProgramTest");
}

// App.ini's [Wireless] sets how long a request may take to arrive and how
// many connections one address may hold (past it the earliest silent one
// gives way).
TEST(WirelessProgramTest, AppIniSetsARequestsTimeAndAnAddresssConnections)
{
    TestBook book(TestEngine::SQLite);
    QByteArray excessHeard, lateHeard;
    const TProgramRun run = runWireless(
        book.info().BooksFolder, book.info().DbName,
        QStringLiteral("RequestTimeout=1\nMaxConnectionsPerAddress=2\n"), [&](quint16 port) {
            std::vector<std::unique_ptr<WireClient>> clients;
            for (int i = 0; i < 3; ++i) {
                clients.push_back(std::make_unique<WireClient>(port));
                EXPECT_TRUE(clients.back()->Connected());
            }
            // The program's network threads each take their share of the
            // port's connections, in no order the client can know: the third
            // counted takes the place of the earliest, silent as they all
            // are, which closes without a word.
            WireClient* excess = nullptr;
            QElapsedTimer patience;
            patience.start();
            while (!excess && patience.elapsed() < 30000) {
                for (auto& c : clients) {
                    if (c->WaitClosed(20)) {
                        excess = c.get();
                        break;
                    }
                }
            }
            ASSERT_NE(excess, nullptr) << "no connection gave way";
            excessHeard = excess->ReadToClose(0);
            WireClient* kept = nullptr;
            for (auto& c : clients) {
                if (c.get() != excess) {
                    EXPECT_FALSE(c->WaitClosed(0)) << "a connection within the cap was closed";
                    kept = c.get();
                }
            }
            // Refused at the reaper's next tick once its second has passed.
            kept->SendRaw(R"({"RequstType":"callservice")");
            lateHeard = kept->ReadToClose(60000);
        });
    EXPECT_TRUE(run.out.contains("listening")) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(excessHeard.isEmpty()) << excessHeard.toStdString();
    EXPECT_EQ(lateHeard, QByteArray("ERROR\x04", 6));
    EXPECT_TRUE(run.errorLog.contains(QStringLiteral("1 秒内未收到完整的请求")))
        << run.errorLog.toStdString();
}
