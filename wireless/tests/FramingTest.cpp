// The frame and envelope rules, without a network.
#include "CommonJService.h"
#include "ServerBase.h"

#include <gtest/gtest.h>

TEST(FramingTest, KindsAndUnknownTexts)
{
    EXPECT_EQ(StrToJsonRequstType("CallService"), jrCallService);
    EXPECT_EQ(StrToJsonRequstType("calldataservice"), jrCallDataService);
    EXPECT_EQ(StrToJsonRequstType("LISTENREGISTER"), jrListenRegister);
    EXPECT_EQ(StrToJsonRequstType("listenunregister"), jrListenUnRegister);
    EXPECT_EQ(StrToJsonRequstType("something"), jrCallService);
}

TEST(FramingTest, FrameEndsAtTheFirstEndMark)
{
    TJsonData a;
    EXPECT_FALSE(a.Collect(QByteArray(R"({"RequstType":"listenunregister")")));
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
    const QList<QByteArray> bad = {
        QByteArray("garbage\x04", 8),
        QByteArray("{\"DeviceID\":\"1\"}\x04", 17), // no kind
        QByteArray("[1,2]\x04", 6),
        QByteArray("{\"RequstType\":\"callservice\"\xff}\x04", 30),
    };
    for (const QByteArray& b : bad) {
        TJsonData d;
        EXPECT_TRUE(d.Collect(b)) << b.toStdString();
        EXPECT_FALSE(d.Parsed) << b.toStdString();
    }
    TJsonData huge;
    const QByteArray chunk(1024 * 1024, 'a');
    bool complete = false;
    for (int i = 0; i < 20 && !complete; ++i)
        complete = huge.Collect(chunk);
    EXPECT_TRUE(complete);
    EXPECT_TRUE(huge.TooLarge);
    EXPECT_FALSE(huge.Parsed);
}

TEST(FramingTest, TheCapHoldsForEveryFrameHoweverItIsRead)
{
    const QByteArray head = R"({"RequstType":"listenunregister","X":")";
    const auto frameOf = [&](qint64 size) {
        return head + QByteArray(size - head.size() - 2, 'a') + "\"}" + kFrameEnd;
    };
    struct Case {
        const char* name;
        qint64 size;      // of the frame without its end mark
        qint64 firstRead; // the rest comes in a second read
        bool refused;
    };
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
    ASSERT_TRUE(ParseJsonObject(R"({Success:True,ErrMessage:"a:b",Value:{TableID:""}})", &o));
    EXPECT_TRUE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(), "a:b");
    QJsonObject text{{"NotifyText", QStringLiteral("餐台：A1开台")}};
    EXPECT_EQ(JsonToReplyText(text), QStringLiteral(R"({"NotifyText":"餐台：A1开台"})").toUtf8());
    EXPECT_EQ(JsonToNotifyText(text),
              QByteArray(R"({"NotifyText":"\u9910\u53f0\uff1aA1\u5f00\u53f0"})"));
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
