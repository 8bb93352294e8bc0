// The frame and envelope rules, without a network.
#include "CommonJService.h"
#include "ServerBase.h"

#include <QJsonValue>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <random>

// Checks how request bytes become a frame, how the JSON helpers read and write text, and when a
// relay can be read straight from its frame. Chunks go into TJsonData::Collect, which answers true
// once the request is over; Parsed and TooLarge then tell whether it is usable, and Reset readies
// the object for the next one. The relay tests take ReadPlainRelay as the fast path and
// relayTheUsualWay as the reference: wherever the fast path answers, session, site and
// notification bytes must be the same. Hand-written cases fix the boundary between the two, and
// randomly built frames look for disagreements.
TEST(FramingTest, KindsAndUnknownTexts)
{
    EXPECT_EQ(StrToJsonRequstType("CallService"), jrCallService);
    EXPECT_EQ(StrToJsonRequstType("calldataservice"), jrCallDataService);
    EXPECT_EQ(StrToJsonRequstType("LISTENREGISTER"), jrListenRegister);
    EXPECT_EQ(StrToJsonRequstType("listenunregister"), jrListenUnRegister);
    // An unknown text falls back to a plain service call instead of failing. A request with no
    // kind at all is another matter: it does not parse, as UnparsableRequests shows.
    EXPECT_EQ(StrToJsonRequstType("something"), jrCallService);
}

TEST(FramingTest, FrameEndsAtTheFirstEndMark)
{
    TJsonData a;
    // The closing brace is still to come, so the JSON is split across two chunks and has to be
    // joined before it is parsed.
    EXPECT_FALSE(a.Collect(QByteArray(R"({"RequstType":"listenunregister")")));
    // What follows the end mark in the same chunk is not part of the request and must not spoil
    // its parsing.
    EXPECT_TRUE(a.Collect(QByteArray("}\x04{\"more\":1}", 13)));
    EXPECT_TRUE(a.Parsed);
    EXPECT_EQ(a.RequstType, jrListenUnRegister);
    EXPECT_FALSE(a.Collect(QByteArray("x\x04", 2))) << "a complete request takes no more bytes";

    TJsonData alone; // the end mark alone in a chunk of its own
    EXPECT_FALSE(alone.Collect(QByteArray(R"({"RequstType":"callservice"})")));
    EXPECT_TRUE(alone.Collect(QByteArray("\x04", 1)));
    EXPECT_TRUE(alone.Parsed);
}

TEST(FramingTest, UnparsableRequests)
{
    // The lengths are given explicitly and count the end mark, so every entry is a finished frame.
    // Only the content is at fault: no JSON, no kind, an array instead of an object, a stray byte
    // after a value.
    const QList<QByteArray> bad = {
        QByteArray("garbage\x04", 8),
        QByteArray("{\"DeviceID\":\"1\"}\x04", 17), // no kind
        QByteArray("[1,2]\x04", 6),
        QByteArray("{\"RequstType\":\"callservice\"\xff}\x04", 30),
    };
    for (const QByteArray& b : bad) {
        TJsonData d;
        // Collect answers whether the request is over, not whether it is good. A caller must look
        // at Parsed before using any field.
        EXPECT_TRUE(d.Collect(b)) << b.toStdString();
        EXPECT_FALSE(d.Parsed) << b.toStdString();
    }
    TJsonData huge;
    const QByteArray chunk(1024 * 1024, 'a');
    bool complete = false;
    // No chunk holds an end mark, so only the size cap can complete this request. Twenty chunks of
    // 1 MiB are more than the 17 MiB that the cap test below expects to be refused, so the loop is
    // long enough and still ends if the cap fails.
    for (int i = 0; i < 20 && !complete; ++i)
        complete = huge.Collect(chunk);
    EXPECT_TRUE(complete);
    EXPECT_TRUE(huge.TooLarge);
    EXPECT_FALSE(huge.Parsed);
}

// The room a large request took is given back when the next request begins,
// so a connection kept for reuse never holds it; everyday requests keep
// theirs.
TEST(FramingTest, ALargeRequestsRoomIsGivenBackForTheNext)
{
    const QByteArray small = QByteArray(R"({"RequstType":"listenunregister"})") + kFrameEnd;
    TJsonData d;
    ASSERT_TRUE(d.Collect(small));
    d.Reset();
    // Reset keeps the small buffer's memory, so the next everyday request need not allocate again.
    EXPECT_GT(d.RequestBuffer.capacity(), 0);
    // False leaves the large request without its end mark, so Reset comes in the middle of a
    // request; true resets after a complete one. Room must be given back both ways.
    for (const bool ended : {false, true}) {
        SCOPED_TRACE(ended);
        const QByteArray large = QByteArray(R"({"RequstType":"listenunregister","X":")") +
                                 QByteArray(4 * 1024 * 1024, 'a') + "\"}";
        EXPECT_EQ(d.Collect(ended ? large + kFrameEnd : large), ended);
        EXPECT_GE(d.RequestBuffer.capacity(), 4 * 1024 * 1024);
        d.Reset();
        EXPECT_LE(d.RequestBuffer.capacity(), TJsonData::kKeptBufferBytes);
        // The same object has to read a normal request after shrinking, with nothing left over
        // from the large one.
        ASSERT_TRUE(d.Collect(small));
        EXPECT_TRUE(d.Parsed);
        d.Reset();
    }
    // A request given up holds nothing.
    ASSERT_FALSE(d.Collect(QByteArray(1024 * 1024, ' ')));
    // Refuse ends a request that is still being collected. It reports it as complete and too large
    // and frees the whole buffer, where Reset may keep up to kKeptBufferBytes.
    d.Refuse();
    EXPECT_TRUE(d.Complete);
    EXPECT_TRUE(d.TooLarge);
    EXPECT_EQ(d.RequestBuffer.capacity(), 0);
    EXPECT_FALSE(d.Collect(small)) << "a request given up takes no more bytes";
}

TEST(FramingTest, TheCapHoldsForEveryFrameHoweverItIsRead)
{
    const QByteArray head = R"({"RequstType":"listenunregister","X":")";
    // Builds a valid frame of exactly size bytes before its end mark; the 2 stands for the closing
    // quote and brace. With the 38 bytes of head, a size of 100 gives 60 letters: 38 + 60 + 2 =
    // 100, and the mark makes 101.
    const auto frameOf = [&](qint64 size) {
        return head + QByteArray(size - head.size() - 2, 'a') + "\"}" + kFrameEnd;
    };
    struct Case {
        const char* name;
        qint64 size;      // of the frame without its end mark
        // A negative value means the whole frame comes in one read.
        qint64 firstRead; // the rest comes in a second read
        bool refused;
    };
    // The cap is inclusive and does not count the end mark: kMaxRequestSize bytes plus the mark
    // pass, one byte more is refused. In the second case the first read stays 10 bytes under the
    // cap, and the second brings the last 11 bytes and the mark together.
    const Case cases[] = {
        {"17 MiB in one read", 17 * 1024 * 1024, -1, true},
        {"end mark in the read that passes the cap", kMaxRequestSize + 1, kMaxRequestSize - 10,
         true},
        {"one byte over, then the end mark alone", kMaxRequestSize + 1, kMaxRequestSize + 1, true},
        {"exactly the cap in one read", kMaxRequestSize, -1, false},
        {"exactly the cap, then the end mark alone", kMaxRequestSize, kMaxRequestSize, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray frame = frameOf(c.size);
        TJsonData d;
        bool complete = false;
        if (c.firstRead < 0) {
            complete = d.Collect(frame);
        } else {
            complete = d.Collect(frame.left(c.firstRead));
            // An oversized first read may complete the request by itself. A completed request
            // answers false to further bytes, so a second call would overwrite the true result.
            if (!complete)
                complete = d.Collect(frame.mid(c.firstRead));
        }
        EXPECT_TRUE(complete);
        EXPECT_EQ(d.TooLarge, c.refused);
        EXPECT_EQ(d.Parsed, !c.refused);
        EXPECT_LE(d.RequestBuffer.size(), kMaxRequestSize) << "nothing beyond the cap is kept";
    }
}

TEST(FramingTest, LenientTemplatesAndWritingRules)
{
    QJsonObject o;
    // The lenient form allows bare keys and a capitalised True. The colon inside the quoted
    // message must not be taken for a separator.
    ASSERT_TRUE(ParseJsonObject(R"({Success:True,ErrMessage:"a:b",Value:{TableID:""}})", &o));
    EXPECT_TRUE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(), "a:b");
    QJsonObject text{{"NotifyText", QStringLiteral("餐台：A1开台")}};
    EXPECT_EQ(JsonToReplyText(text), QStringLiteral(R"({"NotifyText":"餐台：A1开台"})").toUtf8());
    EXPECT_EQ(JsonToNotifyText(text),
              QByteArray(R"({"NotifyText":"\u9910\u53f0\uff1aA1\u5f00\u53f0"})"));
    // A missing key reads as the type's empty value, so callers cannot tell it from a key that was
    // sent empty, zero or false.
    EXPECT_EQ(JsonStr(o, "Missing"), "");
    EXPECT_EQ(JsonInt(o, "Missing"), 0);
    EXPECT_FALSE(JsonBool(o, "Missing"));
    const QJsonObject reply = NewResponseSO();
    EXPECT_TRUE(reply.value("Success").toBool());
    EXPECT_TRUE(reply.value("DataValue").isObject());
    const QJsonObject notify = NewNotifySO(QDateTime(QDate(2026, 12, 13), QTime(8, 30)));
    EXPECT_EQ(notify.value("Time").toString(), "2026-12-13 08:30:00");
    EXPECT_EQ(notify.value("DeviceType").toString(), "POS_ANDROID");
    EXPECT_EQ(notify.value("Value").toObject().value("TableID").toString(), "");
}

namespace {

// What the usual road makes of a relay frame: the session and the
// notification frame every listener gets; nothing when it would not relay.
std::optional<TRelayRequest> relayTheUsualWay(const QByteArray& frame)
{
    // The frame comes without its end mark, which Collect needs to see before it parses.
    TJsonData d;
    if (!d.Collect(frame + kFrameEnd) || !d.Parsed)
        return std::nullopt;
    QJsonObject o;
    if (!ParseJsonObject(frame, &o))
        return std::nullopt;
    const QJsonValue value = o.value("DataValue");
    // A relay is a service call to this one package and service with no logged-in user and an
    // object as its data. Anything else gives no relay.
    if (StrToJsonRequstType(o.value("RequstType").toVariant().toString()) != jrCallService ||
        JsonStr(o, "PackageName") != "CommonJService.TJService" ||
        JsonStr(o, "ServiceName") != "SendNofity" || !JsonStr(o, "UserLoginID").isEmpty() ||
        !value.isObject())
        return std::nullopt;
    TRelayRequest relay;
    relay.SessionID = JsonStr(o, "SessionID").toUtf8();
    // The site is taken from inside DataValue, not from the outer request.
    relay.PosSiteID = value.toObject().value("PosSiteID").toString().toUtf8();
    relay.NotifyFrame = JsonToNotifyText(value.toObject()) + kFrameEnd;
    return relay;
}

// Builds a frame without its end mark. The extra text goes between SessionID and DataValue and
// must bring its own trailing comma.
QByteArray relayFrame(const QByteArray& dataValue, const QByteArray& extra = {})
{
    return R"({"RequstType":"callservice","PackageName":"CommonJService.TJService",)"
           R"("ServiceName":"SendNofity","SessionID":"{6F0C-1}",)" +
           extra + R"("DataValue":)" + dataValue + "}";
}

} // namespace

// A station's relay read straight from its frame gives every listener the
// bytes the usual road (Qt's parser, then the notification writer) gives,
// and forms it is not sure of go the usual road.
TEST(FramingTest, PlainRelayAgreesWithTheUsualRoad)
{
    struct Case {
        QByteArray frame;
        bool plain; // read straight from the frame
    };
    // The third case mixes the order of its keys on purpose. Qt's object keeps keys sorted, so the
    // notification has to list them as empty, A, B, _, a, a1, aa, whatever order the station sent.
    const Case cases[] = {
        {relayFrame(R"({"NotifyType":"notifyAddBill","NotifyText":"餐台：A1 下单","PosSiteID":"",)"
                    R"("PosSiteName":"","DeviceType":"POS_ANDROID","Time":"2026-12-13 12:00:00",)"
                    R"("Value":{"TableID":""}})"),
         true},
        {" { \"RequstType\" : \"CallService\" ,\t\"PackageName\":\"CommonJService.TJService\",\r\n"
         "\"ServiceName\":\"SendNofity\",\"SessionID\":\"{S}\",\"UserLoginID\":\"\",\"DeviceID\":"
         "\"D1\",\"DataValue\":{ \"b\" : [ true , false , null , [ ] , { } ] , \"a\":\"é\"}} ",
         true},
        {relayFrame(R"({"B":"1","a":"2","_":"3","A":"4","aa":"5","":"6","a1":"7"})"), true},
        {relayFrame(R"({"x":{"z":"1","y":{"b":"2","a":"3"}}})"), true},
        {relayFrame(R"({"NotifyText":"a\"b"})"), false},               // escapes
        {relayFrame(R"({"NotifyText":"\u9910"})"), false},             // escapes
        {relayFrame(R"({"TableID":12})"), false},                      // a number
        {relayFrame(R"({"a":"1","a":"2"})"), false},                   // a key twice
        {relayFrame(R"({"表":"1"})"), false},                          // a key beyond ASCII
        {relayFrame(R"({"t":"😀"})"), false},                           // beyond U+FFFF
        {relayFrame(R"({"t":"x"})", R"("UserLoginID":"u1",)"), false}, // a user: a worker
        {relayFrame(R"({"t":"x"})", R"("UserLoginID":null,)"), false},
        {relayFrame(R"({"t":"x"})", R"("SessionID":"{S2}",)"), false}, // a session twice
        {relayFrame(R"({"t":"x"})", R"("RequstType":"listenregister",)"), false},
        {relayFrame(R"({"t":"x"})", R"("DeviceID":7,)"), false},
        {relayFrame(R"("text")"), false},
        {relayFrame(R"({"t":"x"},)"), false},
        {relayFrame(R"({"t":"x"})") + " x", false},
        {relayFrame(R"({Success:True})"), false},                    // the lenient form
        {relayFrame(R"({"t":"a\tb"})").replace("\\t", "\t"), false}, // a raw control character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame.toStdString());
        const auto plain = ReadPlainRelay(c.frame);
        EXPECT_EQ(plain.has_value(), c.plain);
        const auto usual = relayTheUsualWay(c.frame);
        // The check runs one way only. No plain answer just means the usual road decides, and that
        // road may still relay the frame, as it can with a number in the data.
        if (plain) {
            ASSERT_TRUE(usual);
            EXPECT_EQ(plain->SessionID, usual->SessionID);
            EXPECT_EQ(plain->PosSiteID, usual->PosSiteID);
            EXPECT_EQ(plain->NotifyFrame, usual->NotifyFrame);
        }
    }

    // Frames made at random from the pieces stations and hostile peers
    // write, and the same frames cut or with a byte changed: wherever the
    // plain reading answers, it answers what the usual road does.
    std::mt19937 random(20261214);
    // Returns a copy, so it can also be given a temporary array. The fixed seed lets a failing run
    // be repeated with the same build.
    const auto pick = [&](const auto& list) { return list[random() % std::size(list)]; };
    const char* keys[] = {"a",  "B", "_",          "A",     "aa", "",
                          "a1", "Z", "NotifyText", "Value", "表", "PosSiteID"};
    // These are pieces of JSON source, put between quotes as they stand. Some are escapes, and the
    // raw tab is not allowed inside a JSON string, so many frames must be declined or go the usual
    // road.
    const char* texts[] = {"",  "x",      "餐台：A1",     "é",
                           "😀", "a\\\"b", "\\u9910",      "\t",
                           "/", "\x7f",   "\xef\xbf\xbe", "\xef\xb7\x90"};
    const char* spaces[] = {"", "", " ", "\n", "\t", "\r\n "};
    // A std::function, because the lambda calls itself for nested values.
    std::function<QByteArray(int)> value = [&](int depth) -> QByteArray {
        // Beyond depth 3 only the first five cases, all scalars, can be drawn, so nesting always
        // ends. Above that, an array has one chance in eight and an object two.
        switch (random() % (depth > 3 ? 5 : 8)) {
        case 0:
        case 1:
            return QByteArray("\"") + pick(texts) + "\"";
        case 2:
            return pick(std::array{"true", "false", "null"});
        case 3:
            return pick(std::array{"1", "-2.5", "1e3", "0"});
        case 4:
            return "\"" + QByteArray::number(random() % 100) + "\"";
        case 5: {
            QByteArray a = "[";
            for (int n = int(random() % 4), i = 0; i < n; ++i)
                a += (i ? "," : "") + QByteArray(pick(spaces)) + value(depth + 1);
            return a + "]";
        }
        default: {
            QByteArray o = "{";
            // Up to five members are drawn from twelve keys with repeats possible, so duplicate
            // keys turn up by themselves.
            for (int n = int(random() % 6), i = 0; i < n; ++i)
                o += (i ? "," : "") + QByteArray(pick(spaces)) + "\"" + pick(keys) + "\"" +
                     pick(spaces) + ":" + value(depth + 1);
            return o + pick(spaces) + "}";
        }
        }
    };
    int plainCount = 0;
    for (int i = 0; i < 60000; ++i) {
        QByteArray frame = relayFrame(value(0));
        // Of every three frames one stays whole, one is cut to between 0 and size - 1 bytes, and
        // one has a single byte replaced, mostly by a structural character.
        if (i % 3 == 1 && !frame.isEmpty())
            frame.truncate(qsizetype(random() % quint32(frame.size())));
        if (i % 3 == 2 && !frame.isEmpty())
            frame[qsizetype(random() % quint32(frame.size()))] =
                pick(std::array{'"', ',', ':', '{', '}', '[', ']', ' ', 'x', '\\'});
        const auto plain = ReadPlainRelay(frame);
        if (!plain)
            continue;
        ++plainCount;
        SCOPED_TRACE(frame.toStdString());
        const auto usual = relayTheUsualWay(frame);
        // The usual result is dereferenced next, so the test has to stop here if that road would
        // not relay.
        ASSERT_TRUE(usual);
        ASSERT_EQ(plain->SessionID, usual->SessionID);
        ASSERT_EQ(plain->PosSiteID, usual->PosSiteID);
        ASSERT_EQ(plain->NotifyFrame, usual->NotifyFrame);
    }
    // Without this count, a reader that declined every frame would pass the loop with nothing
    // compared.
    EXPECT_GT(plainCount, 1000) << "the plain form is common";
}
