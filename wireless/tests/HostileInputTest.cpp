// Every registered service of the ordering server, called by a logged-in
// device with data of every wrong shape, over real TCP on both engines: each
// call gets an answer (never a crash or a silent close), nothing
// it refuses leaves a transaction open on its worker, and the server goes on
// serving orders afterwards. Then the numbers of orders: wrong ones are
// refused before anything is written, and no lines get a sold-out dish past
// its limit; and what the menu reads say is left of a limited dish.
#include "DeviceTestServer.h"
#include "DiningJService.h"
#include "ServerBase.h"
#include "qmAppEnv.h"

#include <QHash>
#include <QJsonArray>
#include <optional>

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
            QJsonValue(QStringLiteral("A01") + QChar(0) + QStringLiteral("' OR 1=1 --")),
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

    // A key holding U+0000 finds nothing on SQLite; PostgreSQL cannot look
    // it up, and the device is told why.
    const QJsonObject nul = call(
        deviceRequest(TDiningJService::kPackageName, "GetDiningBillByID",
                      QJsonObject{{"BillID", QStringLiteral("B1") + QChar(0)}}, "callservice"));
    EXPECT_FALSE(nul.value("Success").toBool());
    if (GetParam() == TestEngine::PostgreSQL) {
        EXPECT_EQ(nul.value("ErrMessage").toString(), kNulTextMessage);
    }

    // The server still takes an order, on every worker.
    for (int i = 0; i < 20; ++i) {
        QJsonObject r = deviceRequest(TDiningJService::kPackageName, "GetDiningBillByID",
                                      QJsonObject{{"BillID", "B1"}}, "callservice");
        const QJsonObject o = call(r);
        ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    }
}

// Whatever a request brings is written to the error log cut short and with
// its control characters written out: a service name of 20,000 characters
// holding a line break, a forged log line, an escape code and a NUL writes
// no line of its own, no raw control byte and no line longer than the
// bound; two hundred such requests of one address write a bounded number
// of lines, and the replies repeat the device's text only cut short.
TEST_P(HostileInputTest, WhatARequestBringsWritesTheLogBoundedAndEscaped)
{
    const QString forged =
        QStringLiteral("\n2026-12-16 12:00:00.000 [Wireless] FORGED LINE\x1b[31m") + QChar(0) +
        QString(20000, QLatin1Char('X'));
    for (int i = 0; i < 200; ++i) {
        QJsonObject r{{"RequstType", "callservice"},
                      {"PackageName", QStringLiteral("CommonJService.TJService")},
                      {"ServiceName", forged}};
        if (i % 2)
            r.insert("PackageName", forged);
        const QByteArray reply = callRaw(r);
        ASSERT_TRUE(reply.endsWith(kFrameEnd)) << i;
        EXPECT_LT(reply.size(), 600) << i;
        EXPECT_FALSE(reply.contains("FORGED LINE\\n")) << i;
    }
    const QByteArray log = errorLog().toUtf8();
    EXPECT_FALSE(log.contains('\x1b'));
    EXPECT_FALSE(log.contains('\0'));
    const QList<QByteArray> lines = log.split('\n');
    int forgedLines = 0;
    for (const QByteArray& line : lines) {
        EXPECT_FALSE(line.startsWith("2026-12-16 12:00:00.000")) << line.left(200).toStdString();
        EXPECT_LE(QString::fromUtf8(line).size(), TJsonServerLog::kMaxLineChars + 100);
        forgedLines += line.contains("FORGED LINE");
    }
    EXPECT_GT(forgedLines, 0);
    EXPECT_LE(forgedLines, TJsonServerLog::kLinesPerAddress);
    EXPECT_LT(log.size(), 200 * 1024);
    // The server serves on.
    EXPECT_TRUE(call(deviceRequest(TDiningJService::kPackageName, "GetDiningBillByID",
                                   QJsonObject{{"BillID", "B1"}}, "callservice"))
                    .value("Success")
                    .toBool());
}

QM_INSTANTIATE_BOOK_TESTS(HostileInputTest);

// ---------------------------------------------------------------------------
// The numbers of an order, as a careless or hostile handheld sends them.

TEST(JsonPlainNumberTest, OnlyNumbersAndPlainDecimalTexts)
{
    struct Case {
        QJsonValue value;
        std::optional<double> read;
    };
    const Case cases[] = {
        {QJsonValue(2.5), 2.5},
        {QJsonValue(-3), -3.0},
        {QJsonValue(1e12), 1e12}, // a number; its range is the caller's to check
        {QJsonValue("12"), 12.0},
        {QJsonValue("-3.50"), -3.5},
        {QJsonValue("+0.5"), 0.5},
        {QJsonValue(".5"), 0.5},
        {QJsonValue("7."), 7.0},
        {QJsonValue("nan"), std::nullopt},
        {QJsonValue("NaN"), std::nullopt},
        {QJsonValue("inf"), std::nullopt},
        {QJsonValue("-Infinity"), std::nullopt},
        {QJsonValue("1e400"), std::nullopt},
        {QJsonValue("1e2"), std::nullopt},
        {QJsonValue("0x10"), std::nullopt},
        {QJsonValue(" 5"), std::nullopt},
        {QJsonValue("5,5"), std::nullopt},
        {QJsonValue("１２"), std::nullopt}, // full-width digits
        {QJsonValue(""), std::nullopt},
        {QJsonValue("-"), std::nullopt},
        {QJsonValue(QString(400, QLatin1Char('9'))), std::nullopt},
        {QJsonValue(true), std::nullopt},
        {QJsonValue(), std::nullopt},
        {QJsonValue(QJsonArray{1}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            QJsonDocument(QJsonArray{c.value}).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(JsonPlainNumber(c.value), c.read);
    }
}

class DeviceOrderNumbersTest : public HostileInputTest {
protected:
    QJsonObject dining(const QString& service, const QJsonObject& data)
    {
        QJsonObject r = deviceRequest(TDiningJService::kPackageName, service, data, "callservice");
        r.insert("PosSiteID", "PS-H1");
        r.insert("PosSiteName", "手持H1");
        return call(r);
    }

    // A half portion whose line (where "line") or bill (where "bill") has
    // the key's value, refused with the message both ways of ordering: to
    // the open bill, and opening a free table.
    void expectRefusedBothWays(const char* where, const char* key, const QJsonValue& value,
                               const QString& message)
    {
        QJsonObject line = halfPortion(2);
        if (QLatin1String(where) == QLatin1String("line"))
            line.insert(QLatin1String(key), value);
        for (const auto& [service, data] :
             {std::pair<QString, QJsonObject>{"SaveDiningBill", order("A01", "B1", {line})},
              {"OpenAddDiningBill", order("A05", "", {line})}}) {
            QJsonObject sent = data;
            if (QLatin1String(where) == QLatin1String("bill"))
                sent.insert(QLatin1String(key), value);
            const QJsonObject o = dining(service, sent);
            EXPECT_FALSE(o.value("Success").toBool()) << service.toStdString();
            EXPECT_EQ(o.value("ErrCode").toString(), "N");
            EXPECT_EQ(o.value("ErrMessage").toString(), message) << service.toStdString();
        }
    }

    // Five half portions of the dish today.
    void limitToFive()
    {
        s().Execute("INSERT INTO OutDining (OutDiningID, OutDate, ProductID, UnitID, Quantity,"
                    " RestQtyMin) VALUES ('O1', '2026-03-10 10:00:00.000', 'P1', 'U2', 5, 5)");
    }

    // Everything an order could have changed.
    QString bookState()
    {
        QStringList state;
        for (const char* sql :
             {"SELECT COUNT(*) FROM DiningBill", "SELECT COUNT(*) FROM DiningBillLine",
              "SELECT COUNT(*) FROM DiningBillLineAssemble",
              "SELECT COALESCE(SUM(Quantity), 0) FROM DiningBillLine",
              "SELECT COALESCE(SUM(GiveQty), 0) FROM DiningBillLine",
              "SELECT COALESCE(SUM(Amount), 0) FROM DiningBillLine",
              "SELECT Persons FROM DiningBill WHERE BillID = 'B1'",
              "SELECT PayableAmount FROM DiningBill WHERE BillID = 'B1'",
              "SELECT DiningStatus FROM DiningTable WHERE TableID = 'A05'",
              "SELECT COALESCE(SUM(RestQtyMin), -1) FROM OutDining"})
            state << VarToString(s().ExecQueryScale(QLatin1String(sql)));
        return state.join(QLatin1Char('|'));
    }

    // The portions of the dish on today's bills, in half portions.
    double halvesSold()
    {
        return VarToDouble(s().ExecQueryScale(
            "SELECT COALESCE(SUM(L.Quantity * U.Factor), 0) FROM DiningBillLine L"
            " JOIN Unit U ON U.UnitID = L.UnitID WHERE L.ProductID = 'P1'"));
    }
};

TEST_P(DeviceOrderNumbersTest, WrongNumbersAreRefusedWithAMessageAndWriteNothing)
{
    limitToFive();
    const QString quantity = QStringLiteral("\"宫保鸡丁\"的数量无效：数量必须大于0且小于10000，最多"
                                            "4位小数！");
    const QString gift = QStringLiteral("\"宫保鸡丁\"的赠送数量无效：赠送数量必须在0到点菜数量之间"
                                        "，最多4位小数！");
    const QString price = QStringLiteral("\"宫保鸡丁\"的单价无效：单价必须在0到100000000之间，最多"
                                         "4位小数！");
    const QString discount = QStringLiteral("\"宫保鸡丁\"的折扣无效：折扣必须在0到10之间！");
    const QString persons = QStringLiteral("就餐人数无效：人数必须是0到9999之间的整数！");
    const QString amount = QStringLiteral("消费单金额无效，请重新下单！");
    struct Case {
        const char* where; // "line" or "bill"
        const char* key;
        QJsonValue value;
        QString message;
    };
    const Case cases[] = {
        {"line", "Quantity", -5, quantity},
        {"line", "Quantity", 0, quantity},
        {"line", "Quantity", 1e12, quantity},
        {"line", "Quantity", 10000, quantity},
        {"line", "Quantity", 1.00001, quantity}, // more decimals than the book keeps
        {"line", "Quantity", "nan", quantity},
        {"line", "Quantity", "inf", quantity},
        {"line", "Quantity", "1e400", quantity},
        {"line", "Quantity", "2e0", quantity},
        {"line", "Quantity", "", quantity},
        {"line", "Quantity", QJsonValue(), quantity},
        {"line", "GiveQty", -3, gift},
        {"line", "GiveQty", 3, gift}, // above the quantity of 2
        {"line", "GiveQty", "nan", gift},
        {"line", "Price", -20, price},
        {"line", "Price", 20.00001, price},
        {"line", "Price", 99999999.12345, price}, // five decimals on a large price too
        {"line", "Price", "Infinity", price},
        {"line", "Price", 1e8, price},
        {"line", "Discount", 11, discount},
        {"line", "Discount", "nan", discount},
        {"bill", "Persons", -1, persons},
        {"bill", "Persons", 2.5, persons},
        {"bill", "Persons", "nan", persons},
        {"bill", "Persons", 100000, persons},
        {"bill", "ExpendAmount", "nan", amount},
        {"bill", "PayableAmount", 1e300, amount},
    };
    const QString before = bookState();
    for (const Case& c : cases) {
        SCOPED_TRACE(
            std::string(c.key) + " " +
            QJsonDocument(QJsonArray{c.value}).toJson(QJsonDocument::Compact).toStdString());
        expectRefusedBothWays(c.where, c.key, c.value, c.message);
        // An opening alone checks its persons too.
        if (QLatin1String(c.key) == QLatin1String("Persons")) {
            const QJsonObject o = dining("DiningOpenTable", {{"TableID", "A05"},
                                                             {"EditStyle", "new"},
                                                             {"DataVersion", ""},
                                                             {"Persons", c.value}});
            EXPECT_FALSE(o.value("Success").toBool());
            EXPECT_EQ(o.value("ErrMessage").toString(), persons);
        }
        EXPECT_EQ(bookState(), before);
    }
    const QStringList refusals =
        errorLog().split(QLatin1Char('\n')).filter(QStringLiteral("下单被拒绝："));
    EXPECT_EQ(refusals.size(), 2 * qsizetype(std::size(cases)));
    EXPECT_TRUE(errorLog().split(QLatin1Char('\n')).filter(QStringLiteral("出错：")).isEmpty());
}

TEST_P(DeviceOrderNumbersTest, NumbersAsPlainTextAndBinaryNoiseAreSavedAsTheBookKeepsThem)
{
    QJsonObject text = halfPortion("2.50");
    text.insert("GiveQty", "2.5"); // a gift up to the whole quantity
    text.insert("Price", "20");
    QJsonObject noisy = halfPortion(0.1 + 0.2); // 0.30000000000000004
    noisy.insert("Amount", 0.3 * 17 + 1e-9);
    QJsonObject sent = order("A01", "B1", {text, noisy});
    sent.insert("Persons", "4");
    const QJsonObject o = dining("SaveDiningBill", sent);
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    TqmDataSetPtr lines =
        s().ExecQuery("SELECT Quantity, GiveQty, Price, Amount FROM DiningBillLine"
                      " WHERE BillID = 'B1' ORDER BY Quantity DESC");
    ASSERT_EQ(lines->RecordCount(), 2);
    lines->First();
    EXPECT_EQ(lines->AsFloat("Quantity"), 2.5);
    EXPECT_EQ(lines->AsFloat("GiveQty"), 2.5);
    EXPECT_NEAR(lines->AsFloat("Amount"), 42.5, 0.00005);
    lines->Next();
    EXPECT_EQ(lines->AsFloat("Quantity"), 0.3) << "stored as the four decimals it has";
    EXPECT_NEAR(lines->AsFloat("Amount"), 5.1, 0.00005);
}

TEST_P(DeviceOrderNumbersTest, TextsLongerThanTheBookKeepsAreRefusedNamingThemOnEveryEngine)
{
    const QString note =
        QStringLiteral("\"宫保鸡丁\"的备注太长：备注最多200个字，请删减后重新下单！");
    const QString tempName =
        QStringLiteral("\"宫保鸡丁\"的临时菜名太长：临时菜名最多100个字，请删减后重新下单！");
    const QString billNote = QStringLiteral("消费单备注太长：备注最多200个字，请删减后重新下单！");
    struct Case {
        const char* where; // "line" or "bill"
        const char* key;
        QString text;
        QString message;
    };
    const Case cases[] = {
        {"line", "DiningNotes", QString(201, QChar(u'辣')), note},
        {"line", "DiningNotes", QString(2000000, QLatin1Char('x')), note},
        {"line", "TempProductName", QString(101, QChar(u'鱼')), tempName},
        {"bill", "CheckOutNotes", QString(201, QLatin1Char('k')), billNote},
    };
    const QString before = bookState();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.text.size()));
        expectRefusedBothWays(c.where, c.key, c.text, c.message);
        EXPECT_EQ(bookState(), before);
    }

    // Texts of exactly the columns' lengths are kept whole; a character
    // outside the basic plane counts as one, as the book counts it.
    const QString fullNote = QString(198, QChar(u'辣')) + QStringLiteral("🌶🌶");
    const QString fullBillNote = QString(200, QLatin1Char('k'));
    QJsonObject line = halfPortion(2);
    line.insert("DiningNotes", fullNote);
    QJsonObject sent = order("A01", "B1", {line});
    sent.insert("CheckOutNotes", fullBillNote);
    const QJsonObject o = dining("SaveDiningBill", sent);
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(VarToString(
                  s().ExecQueryScale("SELECT DiningNotes FROM DiningBillLine WHERE BillID = 'B1'")),
              fullNote);
    EXPECT_EQ(
        VarToString(s().ExecQueryScale("SELECT CheckOutNotes FROM DiningBill WHERE BillID = 'B1'")),
        fullBillNote);
}

TEST_P(DeviceOrderNumbersTest, ASoldOutLimitOfFiveIsNeverPassedWhateverLinesAreSent)
{
    limitToFive();
    QJsonObject o = dining("SaveDiningBill", order("A01", "B1", {halfPortion(5)}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(halvesSold(), 5);
    const QString saved = VarToString(
        s().ExecQueryScale("SELECT BillLineID FROM DiningBillLine WHERE BillID = 'B1'"));

    // What a device might send to get portions back or past the limit.
    QJsonObject lowered = halfPortion(1, saved);
    lowered.insert("QtyOrigMin", 5);
    QJsonObject otherDish = halfPortion(5, saved);
    otherDish.insert("ProductID", "P3");
    otherDish.insert("UnitID", "U5");
    QJsonObject otherUnit = halfPortion(5, saved);
    otherUnit.insert("UnitID", "U1");
    QJsonObject kept = halfPortion(5, saved);
    kept.insert("QtyOrigMin", 5);
    QJsonObject claimsSaved = halfPortion(3);
    claimsSaved.insert("QtyOrigMin", 3); // a new line that says it was saved
    const QList<QJsonArray> attempts = {
        {halfPortion(-5), halfPortion(5)},
        {kept, halfPortion(-5)},
        {lowered, halfPortion(4)},
        {otherDish, halfPortion(5)},
        {otherUnit},
        {kept, halfPortion(1)},
        {kept, claimsSaved},
        {kept, halfPortion("0.0001")},
    };
    for (const QJsonArray& lines : attempts) {
        SCOPED_TRACE(QJsonDocument(lines).toJson(QJsonDocument::Compact).toStdString());
        o = dining("SaveDiningBill", order("A01", "B1", lines));
        EXPECT_FALSE(o.value("Success").toBool());
        EXPECT_FALSE(o.value("ErrMessage").toString().isEmpty());
        o = dining("OpenAddDiningBill", order("A05", "", lines));
        EXPECT_FALSE(o.value("Success").toBool());
        EXPECT_EQ(halvesSold(), 5);
    }
    // The saved line itself, sent back as it is, is still taken; lowered it
    // is not.
    o = dining("SaveDiningBill", order("A01", "B1", {kept}));
    EXPECT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    o = dining("SaveDiningBill", order("A01", "B1", {lowered}));
    EXPECT_EQ(
        o.value("ErrMessage").toString(),
        QStringLiteral("\"宫保鸡丁\"已经下单，点菜端不能更换菜品、单位或减少数量，退菜请到收银"
                       "台办理！"));
    EXPECT_EQ(halvesSold(), 5);
    EXPECT_EQ(VarToDouble(s().ExecQueryScale("SELECT RestQtyMin FROM OutDining")), 0);
}

TEST_P(DeviceOrderNumbersTest, MenuReadsGiveWhatIsLeftInTheDefaultUnit)
{
    // The dish's default unit (a portion) holds two of its smallest (a half).
    struct Case {
        const char* row; // the dish's limit today, or none
        double outQty;
    };
    const Case cases[] = {
        {"'P1', 'U2', 4, 4, 0, '2026-03-10 10:00:00.000'", 2},   // 4 halves: 2 portions
        {"'P1', 'U2', 4, 3, 0, '2026-03-10 10:00:00.000'", 1.5}, // one half sold
        {"'P1', 'U1', 2, 4, 0, '2026-03-10 10:00:00.000'", 2},   // set in portions
        {"'P1', 'U2', 4, 0, 0, '2026-03-10 10:00:00.000'", 0},   // sold out
        {"'P1', 'U2', 4, -2, 0, '2026-03-10 10:00:00.000'", 0},  // oversold reads as none left
        {"'P1', 'U2', 4, 4, 1, '2026-03-10 10:00:00.000'", -1},  // switched off
        {"'P1', 'U2', 4, 4, 0, '2026-03-09 10:00:00.000'", -1},  // yesterday's
        {nullptr, -1},                                           // no limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row ? c.row : "none");
        s().Execute("DELETE FROM OutDining");
        if (c.row)
            s().Execute(QStringLiteral("INSERT INTO OutDining (OutDiningID, ProductID, UnitID,"
                                       " Quantity, RestQtyMin, IsVoid, OutDate) VALUES ('O1', %1)")
                            .arg(QLatin1String(c.row)));
        for (const auto& [service, data] :
             {std::pair<QString, QJsonObject>{"GetProductAllByCategoryID", {{"CategoryID", "C1"}}},
              {"GetProductBySerach", {{"Search", "GBJD"}}}}) {
            const QJsonObject o = dining(service, data);
            ASSERT_TRUE(o.value("Success").toBool()) << service.toStdString();
            QHash<QString, QJsonValue> outQty;
            for (const QJsonValue& item : o.value("DataValue").toArray())
                outQty.insert(item.toObject().value("ProductID").toString(),
                              item.toObject().value("OutQty"));
            ASSERT_TRUE(outQty.contains("P1")) << service.toStdString();
            EXPECT_EQ(outQty.value("P1"), QJsonValue(c.outQty)) << service.toStdString();
            // The other dishes have no limit.
            if (outQty.contains("P2")) {
                EXPECT_EQ(outQty.value("P2"), QJsonValue(-1));
            }
        }
    }
    // A dish without a limit, among the dishes of its category.
    const QJsonObject o = dining("GetProductAllByCategoryID", {{"CategoryID", "C3"}});
    ASSERT_FALSE(o.value("DataValue").toArray().isEmpty());
    for (const QJsonValue& item : o.value("DataValue").toArray())
        EXPECT_EQ(item.toObject().value("OutQty"), QJsonValue(-1));
}

QM_INSTANTIATE_BOOK_TESTS(DeviceOrderNumbersTest);
