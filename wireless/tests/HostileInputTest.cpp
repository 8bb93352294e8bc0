// Every registered service of the ordering server, called by a logged-in
// device with data of every wrong shape, over real TCP on both engines: each
// call gets an answer (never a crash or a silent close), nothing
// it refuses leaves a transaction open on its worker, and the server goes on
// serving orders afterwards.
#include "DeviceTestServer.h"
#include "DiningJService.h"
#include "qmAppEnv.h"

#include <QJsonArray>

namespace {

// A value of each JSON kind, and texts a careless service might trust.
QList<QJsonValue> oddValues()
{
    return {QJsonValue(),
            QJsonValue(true),
            QJsonValue(-1),
            QJsonValue(1e300),
            QJsonValue(QStringLiteral("")),
            QJsonValue(QStringLiteral("' OR 1=1 --")),
            QJsonValue(QString(5000, QLatin1Char('9'))),
            QJsonValue(QJsonArray{1, QStringLiteral("x"), QJsonObject()}),
            QJsonValue(QJsonObject{{QStringLiteral("x"), 1}})};
}

// The keys the services read, each given one odd value.
QJsonObject oddData(const QJsonValue& value)
{
    QJsonObject data;
    for (const char* key : {"BillID",       "TableID",       "TableName",     "BillLineID",
                            "BillLines",    "ProductID",     "UnitID",        "CategoryID",
                            "TableTypeID",  "Quantity",      "Price",         "Discount",
                            "Persons",      "WaiterID",      "DataVersion",   "DataVersionBill",
                            "EditStyle",    "Memo",          "Search",        "SearchText",
                            "ImageID",      "ImageName",     "LoginName",     "Password",
                            "SoftVersion",  "Page",          "PageSize",      "IsPackage",
                            "StatusID",     "TimeID",        "OldTableID",    "NewTableID",
                            "ExpendAmount", "PayableAmount", "DiscountAmount"})
        data.insert(QLatin1String(key), value);
    return data;
}

} // namespace

class HostileInputTest : public DeviceTestServer {
protected:
    void SetUp() override
    {
        // The station's environment is read from the build's App.ini before
        // the server's folder takes the program's place.
        TqmAppEnv::getAppEnv();
        DeviceTestServer::SetUp();
    }
    void prepareBook() override
    {
        loadFixture("DeviceBook.sql");
        m_site = TqmAppEnv::getAppEnv()->LocalPosSiteID;
        TqmAppEnv::getAppEnv()->LocalPosSiteID = "S1";
        s().Execute("INSERT INTO PosSite (PosSiteID, Code, Name) VALUES ('S1', '01', '服务器')");
        m_listener = listen("H1", &m_session);
        ASSERT_TRUE(TUserLoginService::ChangePassword("admin", "admin-pw"));
        m_token = login(m_session, "H1", "admin", "admin-pw");
    }
    void TearDown() override
    {
        if (!IsSkipped())
            TqmAppEnv::getAppEnv()->LocalPosSiteID = m_site;
        DeviceTestServer::TearDown();
    }

    QJsonObject deviceRequest(const QString& package, const QString& service,
                              const QJsonValue& data, const QString& kind)
    {
        QJsonObject r = request(package, service, QJsonObject(), "H1", m_token, kind);
        if (data.isUndefined())
            r.remove("DataValue");
        else
            r.insert("DataValue", data);
        r.insert("SessionID", m_session);
        r.insert("DbID", TqmAppEnv::getAppEnv()->DbID);
        return r;
    }

    QString m_site;
    QString m_session;
    QString m_token;
    std::unique_ptr<WireClient> m_listener;
};

TEST_P(HostileInputTest, EveryServiceAnswersDataOfEveryWrongShape)
{
    const auto methods = TJServiceRegistry::Methods();
    ASSERT_GT(methods.size(), 30);
    QList<QJsonValue> shapes{QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonObject())};
    for (const QJsonValue& v : oddValues()) {
        shapes.append(v);
        shapes.append(oddData(v));
    }
    int calls = 0;
    for (const auto& [package, service] : methods) {
        const auto method = TJServiceRegistry::FindMethod(package, service);
        ASSERT_TRUE(method.has_value());
        for (const QJsonValue& shape : shapes) {
            SCOPED_TRACE((package + "." + service + " " +
                          QString::fromUtf8(QJsonDocument(QJsonObject{{"v", shape}})
                                                .toJson(QJsonDocument::Compact)
                                                .left(120)))
                             .toStdString());
            if (method->json) {
                const QByteArray reply =
                    callRaw(deviceRequest(package, service, shape, "callservice"));
                ASSERT_TRUE(reply.endsWith(kFrameEnd)) << reply.left(200).toStdString();
                const QJsonObject o = QJsonDocument::fromJson(reply.chopped(1)).object();
                // An answer the device can read. (A read that finds nothing
                // answers "Success" false alone, as the devices expect.)
                EXPECT_TRUE(o.contains("Success")) << reply.left(200).toStdString();
                ++calls;
            }
            if (method->data) {
                // A data call answers bytes or nothing, and closes.
                WireClient c(server.ServerPort());
                ASSERT_TRUE(c.Connected());
                c.Send(deviceRequest(package, service, shape, "calldataservice"));
                EXPECT_TRUE(c.WaitClosed(kPatienceMs));
                ++calls;
            }
        }
    }
    EXPECT_GT(calls, 300);
    // No call failed inside: a database failure or an internal error is
    // logged as "…出错：<what>" behind the device's plain message. The
    // services checked what they were given instead.
    const QStringList failures =
        errorLog().split(QLatin1Char('\n')).filter(QStringLiteral("出错："));
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).left(4000).toStdString();

    // The server still takes an order, on every worker.
    for (int i = 0; i < 20; ++i) {
        QJsonObject r = deviceRequest(TDiningJService::kPackageName, "GetDiningBillByID",
                                      QJsonObject{{"BillID", "B1"}}, "callservice");
        const QJsonObject o = call(r);
        ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    }
}

QM_INSTANTIATE_BOOK_TESTS(HostileInputTest);
