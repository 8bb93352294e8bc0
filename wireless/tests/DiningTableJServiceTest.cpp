// The table services as a handheld reads them over real TCP.
#include "DiningTableJService.h"
#include "DeviceTestServer.h"
#include "qmAppEnv.h"
#include "qmSettingService.h"

#include <QRegularExpression>

class DiningTableJServiceTest : public DeviceTestServer {
protected:
    void prepareBook() override
    {
        // The tests rely on the TT1, TT2 and TT3 types, tables A01 to A05 and bill B1 having the
        // values this fixture gives them, so a change to the book means changing the expected
        // replies here.
        loadFixture("DeviceBook.sql");
        token = loggedInDevice("H1");
    }

    // Returns the whole reply rather than its data, so a caller can check Success and ErrMessage
    // itself or pass the reply on to byTable().
    QJsonObject tables(const QString& service, const QJsonObject& data)
    {
        return call(request(TDiningTableJService::kPackageName, service, data, "H1", token));
    }

    // The list of a reply by "TableID".
    static QMap<QString, QJsonObject> byTable(const QJsonObject& reply)
    {
        // EXPECT, because gtest's ASSERT macros can't be used in a function that returns a value.
        // A reply without a list goes on to give an empty map, which then fails the caller's key
        // check.
        EXPECT_TRUE(reply.value("Success").toBool())
            << reply.value("ErrMessage").toString().toStdString();
        // QMap sorts by key and keeps one entry per TableID, so the order of the reply and any
        // repeated row are lost here.
        QMap<QString, QJsonObject> out;
        for (const QJsonValue& v : reply.value("DataValue").toArray())
            out.insert(v.toObject().value("TableID").toString(), v.toObject());
        return out;
    }

    static bool isVersionText(const QJsonValue& v)
    {
        // Eight two-digit hex groups, each followed by a comma, the last included:
        // "00,00,00,00,00,00,07,D1," passes, and without the final comma it fails. A value that
        // isn't a string reads as empty and fails too.
        return QRegularExpression("^([0-9A-Fa-f]{2},){8}$").match(v.toString()).hasMatch();
    }

    // Issued for H1, so it is sent along with that same device ID.
    QString token;
};

TEST_P(DiningTableJServiceTest, TableTypes)
{
    const QJsonObject o = tables("GetTableTypeAll", {});
    ASSERT_TRUE(o.value("Success").toBool());
    // Comparing whole arrays also fails on an extra member, an extra type or another order.
    EXPECT_EQ(o.value("DataValue").toArray(),
              (QJsonArray{QJsonObject{{"TableTypeID", "TT1"}, {"Code", "01"}, {"Name", "大厅"}},
                          QJsonObject{{"TableTypeID", "TT2"}, {"Code", "02"}, {"Name", "包房"}},
                          QJsonObject{{"TableTypeID", "TT3"}, {"Code", "03"}, {"Name", "露台"}}}));
}

TEST_P(DiningTableJServiceTest, TablesOfATypeWithTheirStateAndDisplayLines)
{
    const QJsonObject reply = tables("GetTableByTypeID", {{"TableTypeID", "TT1"}, {"TableID", ""}});
    const QMap<QString, QJsonObject> t = byTable(reply);
    // Fatal, because looking up a missing table below would only give an empty object and a string
    // of misleading failures.
    ASSERT_EQ(t.keys(), (QStringList{"A01", "A02", "A03", "A04", "A05"}));
    // Walks the raw array, since keys() is sorted whatever the server sent. A repeated table would
    // show up here as well.
    QStringList order;
    for (const QJsonValue& v : reply.value("DataValue").toArray())
        order << v.toObject().value("TableID").toString();
    EXPECT_EQ(order, t.keys()) << "in code order";

    // The master bill's table, occupied.
    const QJsonObject a01 = t["A01"];
    EXPECT_EQ(a01.value("TableTypeID").toString(), "TT1");
    EXPECT_EQ(a01.value("Code").toString(), "A01");
    EXPECT_EQ(a01.value("Name").toString(), QStringLiteral("一号桌(主)"));
    // Compared as a QJsonValue to pin the type: a number 4 would fail here, while GetDiningTable
    // below must send the number.
    EXPECT_EQ(a01.value("Capability"), QJsonValue("4")) << "text, the type's seats";
    EXPECT_TRUE(isVersionText(a01.value("DataVersion")))
        << a01.value("DataVersion").toString().toStdString();
    EXPECT_EQ(a01.value("WaiterID").toString(), "E1");
    EXPECT_EQ(a01.value("WaiterName").toString(), QStringLiteral("张三"));
    EXPECT_EQ(a01.value("CheckOutNotes").toString(), QStringLiteral("靠窗"));
    EXPECT_EQ(a01.value("ReserveStatus").toString(), "N");
    EXPECT_EQ(a01.value("DiningStatus").toString(), "DINING");
    EXPECT_EQ(a01.value("Info").toString(), QStringLiteral("就餐3人 18:44"));
    EXPECT_EQ(a01.value("Info1").toString(), "(" + _CRY + "1,234.50)");
    EXPECT_EQ(a01.value("Persons"), QJsonValue(3));
    EXPECT_EQ(a01.value("BillID").toString(), "B1");

    // Free and reserved.
    const QJsonObject a02 = t["A02"];
    EXPECT_EQ(a02.value("Capability"), QJsonValue("2"));
    EXPECT_EQ(a02.value("ReserveStatus").toString(), "R");
    // A reservation leaves DiningStatus at WAITING; only ReserveStatus and the two display lines
    // tell A02 from a free table.
    EXPECT_EQ(a02.value("DiningStatus").toString(), "WAITING");
    EXPECT_EQ(a02.value("Info").toString(), QStringLiteral("订:李女士 5人"));
    EXPECT_EQ(a02.value("Info1").toString(), QStringLiteral("03.10号 19:45"));
    EXPECT_FALSE(a02.contains("Persons"));
    EXPECT_FALSE(a02.contains("BillID"));

    // Waiting to be cleared shows as free.
    const QJsonObject a03 = t["A03"];
    // The same status as A02, yet GetWaitingTable leaves A03 out, so WAITING alone doesn't mean a
    // bill can be moved there.
    EXPECT_EQ(a03.value("DiningStatus").toString(), "WAITING");
    EXPECT_EQ(a03.value("ReserveStatus").toString(), "N");
    EXPECT_EQ(a03.value("Info").toString(), QStringLiteral("可供4人"));
    EXPECT_FALSE(a03.contains("Info1"));

    // A bill merged under the master.
    const QJsonObject a04 = t["A04"];
    EXPECT_EQ(a04.value("Name").toString(), QStringLiteral("四号桌(子)"));
    EXPECT_EQ(a04.value("Info").toString(), QStringLiteral("就餐2人 19:20"));
    // An occupied table shows its amount even at zero, whereas the free A03 has no Info1 at all.
    EXPECT_EQ(a04.value("Info1").toString(), "(" + _CRY + "0.00)");

    // One table by its ID; a type without tables.
    EXPECT_EQ(byTable(tables("GetTableByTypeID", {{"TableTypeID", ""}, {"TableID", "A05"}})).keys(),
              QStringList{"A05"});
    const QJsonObject none = tables("GetTableByTypeID", {{"TableTypeID", "TT3"}});
    EXPECT_TRUE(none.value("Success").toBool());
    // toArray() gives an empty array for a missing member too, so the Success check above is what
    // tells an empty type from a failure.
    EXPECT_EQ(none.value("DataValue").toArray(), QJsonArray());

    // A request without its data is refused, in words.
    QJsonObject bare =
        request(TDiningTableJService::kPackageName, "GetTableByTypeID", {}, "H1", token);
    // Removed outright, since an empty object is a valid request: GetTableTypeAll succeeds with
    // one.
    bare.remove("DataValue");
    const QJsonObject refusal = call(bare);
    EXPECT_FALSE(refusal.value("Success").toBool());
    EXPECT_FALSE(refusal.value("ErrMessage").toString().isEmpty());
}

TEST_P(DiningTableJServiceTest, FreeAndOccupiedTablesOfAType)
{
    // Free tables to move a bill to: not the excluded one, not the reserved
    // mark, not a table waiting to be cleared.
    const QJsonObject waiting =
        tables("GetWaitingTable", {{"TableTypeID", "TT1"}, {"ExcludeTableID", "A05"}});
    ASSERT_TRUE(waiting.value("Success").toBool());
    const QJsonArray free = waiting.value("DataValue").toArray();
    // Of the five TT1 tables, A01 and A04 are dining, A03 awaits clearing and A05 is excluded,
    // which leaves A02.
    ASSERT_EQ(free.size(), 1);
    QJsonObject a02 = free.first().toObject();
    // take() checks the version's form and removes it, so the exact comparison below needn't know
    // its value.
    EXPECT_TRUE(isVersionText(a02.take("DataVersion")));
    // The same A02 that GetTableByTypeID marks R with a reservation line reads here as N with its
    // seats, and Capability is a number.
    EXPECT_EQ(a02, (QJsonObject{{"TableID", "A02"},
                                {"Code", "A02"},
                                {"Name", "二号桌"},
                                {"Capability", 2},
                                {"ReserveStatus", "N"},
                                {"DiningStatus", "WAITING"},
                                {"Info", "可供2人"}}));

    const QMap<QString, QJsonObject> dining =
        byTable(tables("GetDiningTable", {{"TableTypeID", "TT1"}}));
    ASSERT_EQ(dining.keys(), (QStringList{"A01", "A04"}));
    QJsonObject a01 = dining["A01"];
    EXPECT_TRUE(isVersionText(a01.take("DataVersion")));
    // An exact match, so the Persons and waiter members that GetTableByTypeID sends for A01 must
    // be absent here.
    EXPECT_EQ(a01, (QJsonObject{{"TableID", "A01"},
                                {"Code", "A01"},
                                {"Name", "一号桌(主)"},
                                {"Capability", 4},
                                {"ReserveStatus", "N"},
                                {"DiningStatus", "DINING"},
                                {"BillID", "B1"},
                                {"Info", "就餐3人 18:44"},
                                {"Info1", "(" + _CRY + "1,234.50)"}}));
    EXPECT_EQ(dining["A04"].value("Name").toString(), QStringLiteral("四号桌(子)"));
    EXPECT_EQ(dining["A04"].value("Capability"), QJsonValue(6));
}

TEST_P(DiningTableJServiceTest, BusinessPeriodAndServerTime)
{
    const QJsonObject o = tables("GetBizTimeInfo", {});
    ASSERT_TRUE(o.value("Success").toBool());
    const QJsonObject info = o.value("DataValue").toObject();
    EXPECT_EQ(info.value("TimeID").toString(), "T2");
    // The expected text is worked out for 19:30:10, the time of day in ServerTime below; the two
    // must change together.
    EXPECT_EQ(info.value("TimeInfo").toString(),
              TSettingService::GetBusinessTimeInfo(QTime(19, 30, 10)).DisplayTimeInfo);
    // Without this, two empty texts would pass the comparison above.
    EXPECT_FALSE(info.value("TimeInfo").toString().isEmpty());
    EXPECT_EQ(info.value("ServerTime").toString(), "2026-03-10 19:30:10");
}

// TEST_P only defines the tests; they run once instantiated with parameters, so a new TEST_P on
// this fixture needs no line of its own.
QM_INSTANTIATE_BOOK_TESTS(DiningTableJServiceTest);
