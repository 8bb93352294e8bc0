// What a hostile device tries against the ordering server, over real TCP on
// both engines: changing the price, discount or gift of a dish already
// ordered without the station's right; adding POS sites without a login;
// texts the book cannot keep; and reading the book's statements in an answer.
#include "DataSynJService.h"
#include "DeviceTestServer.h"
#include "DeviceText.h"
#include "DiningJService.h"
#include "DiningTableJService.h"
#include "OrderInput.h"
#include "TestStation.h"
#include "UserJService.h"
#include "qmAppEnv.h"
#include "qmClock.h"
#include "qmPosSiteService.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <functional>
#include <random>

class DeviceRightsTest : public OrderingTestServer {
protected:
    using Device = TestDevice;

    // A steady clock of this engine's own for the bounds kept in the
    // server's memory across tests, far from the machine's: what one test
    // counted is long past, or yet to come, for another.
    static qint64 steadyOf(TestEngine engine)
    {
        return (engine == TestEngine::SQLite ? qint64(1) : qint64(2)) << 40;
    }

    // A waiter of the book with the rights given and the lowest discount
    // rate he may give.
    void addWaiter(const QString& id, const QStringList& rights, double minDiscount)
    {
        addUser(id, id, "服务员" + id, id + "-pw");
        s().Execute("UPDATE UserLogin SET MinDiscount = :M WHERE UserLoginID = :ID",
                    TqmParameters().Add("M", minDiscount).Add("ID", id));
        for (const QString& right : rights)
            s().Execute("INSERT INTO UserLoginPermission (UserLoginID, PermissionID,"
                        " ReadPermission, EditPermission) VALUES (:ID, :R, 1, 1)",
                        TqmParameters().Add("ID", id).Add("R", right));
    }

    // An ordering service's answer, which never names a statement.
    QJsonObject dining(const Device& d, const QString& service, const QJsonObject& data)
    {
        const QByteArray reply = diningRaw(d, service, data);
        EXPECT_FALSE(carriesSql(reply)) << reply.toStdString();
        return QJsonDocument::fromJson(reply.chopped(reply.endsWith(kFrameEnd) ? 1 : 0)).object();
    }

    // The market-priced seafood at a price the waiter typed.
    static QJsonObject seafood(double price, const QString& id = QString())
    {
        return {{"BillLineID", id},      {"ProductID", "P3"}, {"ProductName", "时价海鲜"},
                {"UnitID", "U5"},        {"Quantity", 1},     {"Price", price},
                {"Discount", 10},        {"GiveQty", 0},      {"IsPackage", false},
                {"UnitFactor", 1},       {"QtyOrigMin", 0},   {"StatusID", "JI_QI"},
                {"IsTempProduct", false}};
    }

    // A self-ordering tablet that proved the download password and logged
    // its customer in; its token serves the first table its calls name.
    Device guestTablet(const QString& deviceID)
    {
        if (!s().ExecQueryScale("SELECT 1 FROM SysSetting WHERE SysKey = 'DOWN_PASSWORD'")
                 .isValid())
            s().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                        " VALUES ('DINING_MENU', 'DOWN_PASSWORD', 'menu', '_NULL')");
        Device d;
        d.ID = deviceID;
        d.Listener = listen(deviceID, &d.Session);
        const QString proved = call(request(TDataSynJService::kPackageName, "AuthDataSyn",
                                            {{"SynPassword", "menu"}}, deviceID, QString()))
                                   .value("DataValue")
                                   .toObject()
                                   .value(TDeviceLogin::kTokenKey)
                                   .toString();
        QJsonObject r =
            request(TUserJService::kPackageName, "GetDiningCustomerUserLogin",
                    {{"SoftVersion", kVersion}, {"DeviceType", "POS_PAD"}}, deviceID, proved);
        r.insert("SessionID", d.Session);
        d.Token = call(r).value("DataValue").toObject().value(TDeviceLogin::kTokenKey).toString();
        EXPECT_FALSE(d.Token.isEmpty());
        return d;
    }

    // The raw material 猪肉 (P5, unit U7), which is no dish.
    void addPork()
    {
        s().Execute("INSERT INTO Product (ProductID, Code, Name, CategoryID, RetailPrice,"
                    " DefaultUnitID, MinUnitID, ProductType)"
                    " VALUES ('P5', '0005', '猪肉', 'C5', 0, 'U7', 'U7', 'RAW_PRODUCT')");
        s().Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
                    " VALUES ('U7', 'P5', '斤', 1, 1, 1)");
    }

    QString lineOf(const QString& productID)
    {
        return VarToString(s().ExecQueryScale(
            "SELECT BillLineID FROM DiningBillLine WHERE BillID = 'B1' AND ProductID = :P",
            TqmParameters().Add("P", productID)));
    }

    // What a change of a line could have moved.
    QString linesState()
    {
        QStringList state;
        TqmDataSetPtr rows =
            s().ExecQuery("SELECT ProductID, Price, Discount, GiveQty, Amount FROM DiningBillLine"
                          " WHERE BillID = 'B1' ORDER BY ProductID");
        for (rows->First(); !rows->Eof(); rows->Next())
            state << rows->AsString("ProductID") + ":" +
                         QString::number(rows->AsCurrency("Price").ToDouble()) + "/" +
                         QString::number(rows->AsFloat("Discount")) + "/" +
                         QString::number(rows->AsFloat("GiveQty")) + "/" +
                         QString::number(rows->AsCurrency("Amount").ToDouble());
        state << VarToString(
            s().ExecQueryScale("SELECT PayableAmount FROM DiningBill WHERE BillID = 'B1'"));
        return state.join(QLatin1Char('|'));
    }

    // The operation log's entries of the device orders' changes, as
    // "operator action notes".
    QStringList changeLog()
    {
        QStringList entries;
        TqmDataSetPtr rows =
            s().ExecQuery("SELECT OperatorID, ActionType, Notes FROM Logs"
                          " WHERE WindowName = '无线点菜' AND ActionType NOT LIKE '下单%'"
                          " ORDER BY LogID");
        for (rows->First(); !rows->Eof(); rows->Next())
            entries << rows->AsString("OperatorID") + " " + rows->AsString("ActionType") + " " +
                           rows->AsString("Notes");
        return entries;
    }
};

TEST_P(DeviceRightsTest, ASavedLinesPriceDiscountAndGiftChangeOnlyWithTheStationsRight)
{
    // The bill holds two half portions at 8.5 and a seafood at 88.
    // W0 may order and holds no other right.
    addWaiter("W0", {TDiningJService::kOrderRight}, 10);
    addWaiter("W1",
              {TDiningJService::kOrderRight, TDiningJService::kGiveRight,
               TDiningJService::kItemDiscountRight},
              7);
    const Device admin = device("H0", "admin", "admin-pw");
    QJsonObject o =
        dining(admin, "SaveDiningBill", order("A01", "B1", {halfPortion(2), seafood(88)}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    const QString dish = lineOf("P1");
    const QString sea = lineOf("P3");
    ASSERT_FALSE(dish.isEmpty());
    const Device none = device("H1", "W0", "W0-pw");
    const Device rights = device("H2", "W1", "W1-pw");

    const QString noGift =
        QStringLiteral("抱歉，您没有赠送菜品的权限，\"宫保鸡丁\"不能赠送或取消赠送！");
    const QString noDiscount =
        QStringLiteral("抱歉，您没有菜品打折的权限，\"宫保鸡丁\"的折扣不能修改！");
    const QString belowRight =
        QStringLiteral("\"宫保鸡丁\"的折扣超过了您的优惠权限，您的优惠权限为 7 折！");
    const QString fixedPrice = QStringLiteral("\"宫保鸡丁\"已经下单，不是时价菜品，不能修改单价！");
    struct Case {
        const Device* by;
        const char* line; // "dish", "sea" or "new" (a new half portion)
        const char* key;
        QJsonValue value;
        QString refusal; // empty: saved
        QString logged;  // the log entry's action and notes of a saved change
    };
    const Case cases[] = {
        {&none, "dish", "Price", 0.01, fixedPrice, {}},
        {&rights, "dish", "Price", 0.01, fixedPrice, {}},
        {&none, "dish", "Discount", 0, noDiscount, {}},
        {&rights, "dish", "Discount", 5, belowRight, {}},
        {&none, "dish", "GiveQty", 2, noGift, {}},
        {&none, "new", "GiveQty", 1, noGift, {}},
        {&none, "dish", "GiveQty", "2", noGift, {}},
        {&rights,
         "dish",
         "Discount",
         7.5,
         {},
         "W1 菜品打折 桌A01,单号:XS202603100001,\"宫保鸡丁\"折扣 8.5 改为 7.5"},
        {&rights,
         "dish",
         "GiveQty",
         2,
         {},
         "W1 赠送菜品 桌A01,单号:XS202603100001,\"宫保鸡丁\"赠送数量 0 改为 2"},
        {&none, "dish", "GiveQty", 0, noGift, {}}, // taking a gift back is one too
        {&rights,
         "dish",
         "GiveQty",
         0,
         {},
         "W1 取消赠送 桌A01,单号:XS202603100001,\"宫保鸡丁\"赠送数量 2 改为 0"},
        // A market-priced dish's price is the waiter's, at a station as here.
        {&none,
         "sea",
         "Price",
         66,
         {},
         "W0 修改时价 桌A01,单号:XS202603100001,\"时价海鲜\"单价 88 改为 66"},
    };
    double discount = 8.5;
    double gift = 0;
    double seaPrice = 88;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " " + c.key + " by " + c.by->ID.toStdString());
        QJsonObject dishLine = halfPortion(2, dish);
        dishLine.insert("Discount", discount);
        dishLine.insert("GiveQty", gift);
        QJsonArray lines{dishLine, seafood(seaPrice, sea)};
        if (QLatin1String(c.line) == QLatin1String("new")) {
            QJsonObject added = halfPortion(1);
            added.insert(QLatin1String(c.key), c.value);
            lines.append(added);
        } else {
            const int at = QLatin1String(c.line) == QLatin1String("sea") ? 1 : 0;
            QJsonObject changed = lines.at(at).toObject();
            changed.insert(QLatin1String(c.key), c.value);
            lines[at] = changed;
        }
        const QString before = linesState();
        const QStringList logBefore = changeLog();
        for (const char* service : {"SaveDiningBill", "OpenAddDiningBill"}) {
            if (!c.refusal.isEmpty() || QLatin1String(service) == QLatin1String("SaveDiningBill"))
                o = dining(*c.by, service, order("A01", "B1", lines));
            else
                continue;
            if (c.refusal.isEmpty()) {
                ASSERT_TRUE(o.value("Success").toBool())
                    << o.value("ErrMessage").toString().toStdString();
            } else {
                EXPECT_FALSE(o.value("Success").toBool()) << service;
                EXPECT_EQ(o.value("ErrCode").toString(), "N") << service;
                EXPECT_EQ(o.value("ErrMessage").toString(), c.refusal) << service;
                EXPECT_EQ(linesState(), before) << service;
                EXPECT_EQ(changeLog(), logBefore) << service;
            }
        }
        if (c.refusal.isEmpty()) {
            const QString key = QLatin1String(c.key);
            if (QLatin1String(c.line) == QLatin1String("sea"))
                seaPrice = c.value.toDouble();
            else if (key == QLatin1String("Discount"))
                discount = c.value.toDouble();
            else
                gift = c.value.toDouble();
            EXPECT_EQ(changeLog(), logBefore + QStringList{c.logged});
        }
        EXPECT_EQ(linesState(),
                  QStringLiteral("P1:20/%1/%2/%3|P3:%4/10/0/%4|%5")
                      .arg(discount)
                      .arg(gift)
                      .arg(2 * 20 * discount / 10)
                      .arg(seaPrice)
                      .arg(VarToString(s().ExecQueryScale(
                          "SELECT PayableAmount FROM DiningBill WHERE BillID = 'B1'"))));
    }
    // Refusals are in the error log; nothing failed inside.
    EXPECT_TRUE(errorLog().contains(QStringLiteral("下单被拒绝：") + noGift));
    EXPECT_TRUE(errorLog().split(QLatin1Char('\n')).filter(QStringLiteral("出错：")).isEmpty());

    // A saved line sent without its price, discount and gift keeps them.
    QJsonObject bare = halfPortion(2, dish);
    for (const char* key : {"Price", "Discount", "GiveQty"})
        bare.remove(QLatin1String(key));
    const QString before = linesState();
    o = dining(none, "SaveDiningBill", order("A01", "B1", {bare}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(linesState(), before);
}

TEST_P(DeviceRightsTest, TextsTheBookCannotKeepAreRefusedNamingThemAlikeOnBothEngines)
{
    const Device admin = device("H0", "admin", "admin-pw");
    const QString control = QStringLiteral("含有不能保存的控制字符，请删除后重新下单！");
    struct Case {
        const char* where; // "line", "bill", or "order" (a key only orders read)
        const char* key;
        QJsonValue text;
        QString message;
    };
    const QString nul(QChar(u'\0'));
    const QString notText = QStringLiteral("下单编号无效：下单编号必须是文字，请修改后重新下单！");
    const Case cases[] = {
        {"bill", "WaiterID", QString(33, QLatin1Char('E')),
         QStringLiteral("服务员编号太长：服务员编号最多32个字，请删减后重新下单！")},
        {"bill", "WaiterID", "E1" + nul, QStringLiteral("服务员编号") + control},
        {"bill", "TimeID", "T2\n", QStringLiteral("营业时段编号") + control},
        {"bill", "TableName", QString(101, QChar(u'桌')),
         QStringLiteral("餐台名称太长：餐台名称最多100个字，请删减后重新下单！")},
        {"bill", "CheckOutNotes", "靠窗" + nul, QStringLiteral("消费单备注") + control},
        {"order", "OrderID", QString(65, QLatin1Char('G')),
         QStringLiteral("下单编号太长：下单编号最多64个字，请删减后重新下单！")},
        {"order", "OrderID", "{G1}\r", QStringLiteral("下单编号") + control},
        {"order", "OrderID", 1.5, notText},
        {"order", "OrderID", -2.25, notText},
        {"order", "OrderID", 1e300, notText},
        {"order", "OrderID", true, notText},
        {"order", "OrderID", false, notText},
        {"order", "OrderID", QJsonArray{"G1"}, notText},
        {"order", "OrderID", QJsonObject{{"G", 1}}, notText},
        {"bill", "WaiterID", 1.5,
         QStringLiteral("服务员编号无效：服务员编号必须是文字，请修改后重新下单！")},
        {"line", "StatusID", QString(21, QLatin1Char('J')),
         QStringLiteral("\"宫保鸡丁\"的上菜状态太长：上菜状态最多20个字，请删减后重新下单！")},
        {"line", "StatusID", "JI_QI" + nul, QStringLiteral("\"宫保鸡丁\"的上菜状态") + control},
        {"line", "DiningNotes", "微辣" + nul, QStringLiteral("\"宫保鸡丁\"的备注") + control},
        {"line", "DiningNotes", QStringLiteral("微辣") + QChar(0x1b) + "[2J",
         QStringLiteral("\"宫保鸡丁\"的备注") + control},
        {"line", "TempProductName", QStringLiteral("鱼") + QChar(0x85),
         QStringLiteral("\"宫保鸡丁\"的临时菜名") + control},
        {"line", "UnitID", QString(40, QLatin1Char('U')),
         QStringLiteral("\"宫保鸡丁\"的单位编号太长：单位编号最多32个字，请删减后重新下单！")},
        {"line", "ProductName", QString(101, QChar(u'鸡')),
         QStringLiteral("第1个菜品的菜名太长：菜名最多100个字，请删减后重新下单！")},
        {"line", "ProductName", "宫保" + nul, QStringLiteral("第1个菜品的菜名") + control},
    };
    const auto state = [&] {
        QStringList values;
        for (const char* sql :
             {"SELECT COUNT(*) FROM DiningBill", "SELECT COUNT(*) FROM DiningBillLine",
              "SELECT WaiterID || CheckOutNotes FROM DiningBill WHERE BillID = 'B1'",
              "SELECT DiningStatus FROM DiningTable WHERE TableID = 'A05'"})
            values << VarToString(s().ExecQueryScale(QLatin1String(sql)));
        return values.join(QLatin1Char('|'));
    };
    const QString before = state();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " +
                     QJsonDocument(QJsonArray{c.text})
                         .toJson(QJsonDocument::Compact)
                         .left(80)
                         .toStdString());
        QJsonObject line = halfPortion(2);
        if (QLatin1String(c.where) == QLatin1String("line"))
            line.insert(QLatin1String(c.key), c.text);
        for (const auto& [service, data] :
             {std::pair<QString, QJsonObject>{"SaveDiningBill", order("A01", "B1", {line})},
              {"OpenAddDiningBill", order("A05", "", {line})}}) {
            QJsonObject sent = data;
            if (QLatin1String(c.where) != QLatin1String("line"))
                sent.insert(QLatin1String(c.key), c.text);
            const QJsonObject o = dining(admin, service, sent);
            EXPECT_FALSE(o.value("Success").toBool()) << service.toStdString();
            EXPECT_EQ(o.value("ErrCode").toString(), "N") << service.toStdString();
            EXPECT_EQ(o.value("ErrMessage").toString(), c.message) << service.toStdString();
        }
        // An opening checks the bill's texts too.
        if (QLatin1String(c.where) == QLatin1String("bill")) {
            QJsonObject opening{{"TableID", "A05"}, {"EditStyle", "new"}, {"DataVersion", ""}};
            opening.insert(QLatin1String(c.key), c.text);
            const QJsonObject o = dining(admin, "DiningOpenTable", opening);
            EXPECT_FALSE(o.value("Success").toBool());
            EXPECT_EQ(o.value("ErrMessage").toString(), c.message);
        }
        EXPECT_EQ(state(), before);
    }

    // A cook note and a table move alike.
    const qsizetype notes = VarToInt(s().ExecQueryScale("SELECT COUNT(*) FROM CookNote"));
    QJsonObject o = dining(admin, "SaveDiningMethodMemo", {{"Memo", "少盐;多" + nul + "辣"}});
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(),
              QStringLiteral("做法含有不能保存的控制字符，请删除后重新保存！"));
    o = dining(admin, "SaveDiningMethodMemo", {{"Memo", "少盐;" + QString(201, QChar(u'辣'))}});
    EXPECT_EQ(o.value("ErrMessage").toString(),
              QStringLiteral("做法太长：做法最多200个字，请删减后重新保存！"));
    EXPECT_EQ(VarToInt(s().ExecQueryScale("SELECT COUNT(*) FROM CookNote")), notes);
    o = dining(admin, "DiningChangeTable",
               {{"BillID", "B1"}, {"SourceTableID", "A01"}, {"TargetTableID", "A05" + nul}});
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(),
              QStringLiteral("目标餐台编号含有不能保存的控制字符，请删除后重新换台！"));
    EXPECT_EQ(state(), before);

    // Texts of exactly the columns' lengths are kept whole.
    QJsonObject line = halfPortion(2);
    QJsonObject sent = order("A01", "B1", {line});
    sent.insert("WaiterID", QString(32, QLatin1Char('E')));
    o = dining(admin, "SaveDiningBill", sent);
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(
        VarToString(s().ExecQueryScale("SELECT WaiterID FROM DiningBill WHERE BillID = 'B1'")),
        QString(32, QLatin1Char('E')));
    EXPECT_TRUE(errorLog().split(QLatin1Char('\n')).filter(QStringLiteral("出错：")).isEmpty());
}

// The lengths the server checks are those of the book's columns.
TEST_P(DeviceRightsTest, TheBoundsOfDeviceTextsAreTheColumnsLengths)
{
    struct Case {
        const char* table;
        const char* column;
        int bound;
    };
    const Case cases[] = {
        {"DiningBill", "BillID", TOrderInput::kMaxKeyLength},
        {"DiningBill", "TableID", TOrderInput::kMaxKeyLength},
        {"DiningBill", "WaiterID", TOrderInput::kMaxKeyLength},
        {"DiningBill", "TimeID", TOrderInput::kMaxKeyLength},
        {"DiningBill", "CheckOutNotes", TOrderInput::kMaxNotesLength},
        {"DiningBillLine", "BillLineID", TOrderInput::kMaxKeyLength},
        {"DiningBillLine", "ProductID", TOrderInput::kMaxKeyLength},
        {"DiningBillLine", "UnitID", TOrderInput::kMaxKeyLength},
        {"DiningBillLine", "StatusID", TOrderInput::kMaxLineStatusLength},
        {"DiningBillLine", "DiningNotes", TOrderInput::kMaxNotesLength},
        {"DiningBillLine", "TempProductName", TOrderInput::kMaxTempNameLength},
        {"PosSite", "DeviceID", kMaxDeviceIDLength},
        {"PosSite", "DeviceName", kMaxDeviceNameLength},
        {"PosSite", "DeviceType", kMaxDeviceTypeLength},
        {"UserLogin", "Name", kMaxUserNameLength},
        {"UserLogin", "UserLoginID", kMaxUserIDLength},
        {"DeviceOrder", "OrderID", TOrderInput::kMaxOrderIDLength},
        {"DeviceOrder", "DeviceID", kMaxDeviceIDLength},
        {"DeviceOrder", "UserLoginID", kMaxUserIDLength},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s().TextColumnLength(QLatin1String(c.table), QLatin1String(c.column)), c.bound)
            << c.table << "." << c.column;
}

TEST_P(DeviceRightsTest, AnonymousDevicesWriteNothingAndHearNoStatement)
{
    const auto count = [&](const char* table) {
        return VarToInt(s().ExecQueryScale(
            QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))));
    };
    const int sites = count("PosSite");
    const int settings = count("SysSetting");
    const auto registerAs = [&](const QJsonObject& fields) {
        WireClient c(server.ServerPort());
        EXPECT_TRUE(c.Connected());
        QJsonObject r{{"RequstType", "listenregister"}, {"DeviceType", "POS_ANDROID"}};
        for (auto it = fields.begin(); it != fields.end(); ++it)
            r.insert(it.key(), it.value());
        c.Send(r);
        const QByteArray reply = c.ReadFrame(kPatienceMs).value_or("{}");
        EXPECT_FALSE(carriesSql(reply)) << reply.left(300).toStdString();
        return QJsonDocument::fromJson(reply).object();
    };
    // Devices the book does not know listen, and no site is made for them.
    for (int i = 0; i < 60; ++i) {
        const QJsonObject o = registerAs(
            {{"DeviceID", QStringLiteral("ANON-%1").arg(i)}, {"DeviceName", "陌生设备"}});
        EXPECT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
        EXPECT_FALSE(o.value("SessionID").toString().isEmpty());
    }
    // What it calls itself is refused, naming the field, with no session.
    const QString nul(QChar(u'\0'));
    struct Case {
        const char* key;
        QString text;
        QString message;
    };
    const Case cases[] = {
        {"DeviceName", QString(100000, QLatin1Char('x')),
         QStringLiteral("设备名称太长：设备名称最多100个字，请删减后重新连接！")},
        {"DeviceName", QString(300, QChar(u'机')),
         QStringLiteral("设备名称太长：设备名称最多100个字，请删减后重新连接！")},
        {"DeviceID", QString(101, QLatin1Char('D')),
         QStringLiteral("设备ID太长：设备ID最多100个字，请删减后重新连接！")},
        {"DeviceID", "D" + nul, QStringLiteral("设备ID含有不能保存的控制字符，请删除后重新连接！")},
        {"DeviceType", QString(21, QLatin1Char('T')),
         QStringLiteral("设备类型太长：设备类型最多20个字，请删减后重新连接！")},
        {"UserName", "小王" + nul,
         QStringLiteral("用户名称含有不能保存的控制字符，请删除后重新连接！")},
        {"UserLoginID", "U1" + nul,
         QStringLiteral("用户编号含有不能保存的控制字符，请删除后重新连接！")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QJsonObject fields{{"DeviceID", "ODD"}};
        fields.insert(QLatin1String(c.key), c.text);
        const QJsonObject o = registerAs(fields);
        EXPECT_FALSE(o.value("Success").toBool());
        EXPECT_EQ(o.value("ErrMessage").toString(), c.message);
        EXPECT_TRUE(o.value("SessionID").toString().isEmpty());
    }
    EXPECT_EQ(count("PosSite"), sites);
    EXPECT_EQ(count("SysSetting"), settings);

    // A login that names a device the book cannot keep writes nothing
    // either; a valid one makes the device's site.
    QString session;
    auto listener = listen("NEW-PAD", &session);
    QJsonObject login = loginRequest(session, "NEW-PAD", "admin", "admin-pw");
    QJsonObject data = login.value("DataValue").toObject();
    data.insert("DeviceName", QString(300, QChar(u'机')));
    login.insert("DataValue", data);
    ASSERT_TRUE(TUserLoginService::ChangePassword("admin", "admin-pw"));
    QByteArray reply = callRaw(login);
    EXPECT_FALSE(carriesSql(reply)) << reply.left(300).toStdString();
    QJsonObject o = QJsonDocument::fromJson(reply.chopped(1)).object();
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(),
              QStringLiteral("设备名称太长：设备名称最多100个字，请删减后重新登录！"));
    EXPECT_EQ(count("PosSite"), sites);
    o = call(loginRequest(session, "NEW-PAD", "admin", "admin-pw"));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(count("PosSite"), sites + 1);
    EXPECT_EQ(TPosSiteService::FindPosSiteIDByDeviceID("NEW-PAD"),
              o.value("DataValue").toObject().value("PosSiteID").toString());
}

TEST_P(DeviceRightsTest, OnlyAProvedTabletGetsTheCustomerAndItServesOneTable)
{
    const auto count = [&](const char* table) {
        return VarToInt(s().ExecQueryScale(
            QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))));
    };
    s().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                " VALUES ('DINING_MENU', 'DOWN_PASSWORD', 'menu', '_NULL')");
    const auto proved = [&](const QString& deviceID, const QString& password) {
        const QJsonObject o = call(request(TDataSynJService::kPackageName, "AuthDataSyn",
                                           {{"SynPassword", password}}, deviceID, QString()));
        return o.value("DataValue").toObject().value(TDeviceLogin::kTokenKey).toString();
    };
    const auto customerLogin = [&](const QString& deviceID, const QString& session,
                                   const QString& token) {
        QJsonObject r = request(TUserJService::kPackageName, "GetDiningCustomerUserLogin",
                                {{"SoftVersion", kVersion},
                                 {"DeviceType", "POS_PAD"},
                                 {"DeviceName", "平板" + deviceID}},
                                deviceID, token);
        r.insert("SessionID", session);
        const QByteArray reply = callRaw(r);
        EXPECT_FALSE(carriesSql(reply)) << reply.toStdString();
        return QJsonDocument::fromJson(reply.chopped(reply.endsWith(kFrameEnd) ? 1 : 0)).object();
    };
    const int sites = count("PosSite");
    QString padSession;
    const auto pad = listen("PAD9", &padSession);

    // A made-up tablet, one with a wrong download password, and one sending
    // another device's token: no customer, and no site for any of them.
    const QString otherToken = proved("PAD8", "menu");
    ASSERT_FALSE(otherToken.isEmpty());
    for (const QString& token :
         {QString(), proved("PAD9", "guess"), otherToken, QStringLiteral("0123456789abcdef")}) {
        SCOPED_TRACE(token.toStdString());
        for (int attempt = 0; attempt < 3; ++attempt) {
            const QJsonObject o = customerLogin("PAD9", padSession, token);
            EXPECT_FALSE(o.value("Success").toBool());
            EXPECT_EQ(o.value("ErrType").toString(), "P");
            EXPECT_EQ(o.value("ErrMessage").toString(), TUserJService::kCustomerUnprovedMessage);
            EXPECT_FALSE(QJsonDocument(o).toJson().contains(TDeviceLogin::kTokenKey.toUtf8()));
        }
    }
    EXPECT_EQ(count("PosSite"), sites);

    // The tablet that proved the download password logs its customer in.
    QJsonObject o = customerLogin("PAD9", padSession, proved("PAD9", "menu"));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(count("PosSite"), sites) << "a guest's tablet makes no POS site";
    TestDevice customer;
    customer.ID = "PAD9";
    customer.Session = padSession;
    customer.Token = o.value("DataValue").toObject().value(TDeviceLogin::kTokenKey).toString();

    // The customer's token reads no user's verifier.
    const QByteArray users = callRaw(
        request(TDataSynJService::kPackageName, "GetUserLogin", {}, "PAD9", customer.Token));
    EXPECT_FALSE(users.contains("pbkdf2")) << users.toStdString();
    o = QJsonDocument::fromJson(users.chopped(1)).object();
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(), TDataSynJService::kCustomerNoUsersMessage);

    // Its first table is the one it serves: it opens A05 and orders there,
    // then reads that bill, and no other table's, nor orders elsewhere.
    o = dining(customer, "OpenAddDiningBill", order("A05", "", {halfPortion(1)}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    const QString own = o.value("DataValue").toObject().value("BillID").toString();
    o = dining(customer, "GetDiningBillByID", {{"BillID", own}});
    EXPECT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    const QString before = linesState();
    const int bills = count("DiningBill");
    const int lines = count("DiningBillLine");
    struct Case {
        const char* service;
        QJsonObject data;
    };
    const Case others[] = {
        {"GetDiningBillByID", {{"BillID", "B1"}}},
        {"GetDiningBillByID", {{"BillID", "B2"}}},
        // A bill the book does not hold is answered as another party's: the
        // guest learns nothing of which bills exist.
        {"GetDiningBillByID", {{"BillID", "NO-SUCH-BILL"}}},
        {"BillPrintCall", {{"BillID", "NO-SUCH-BILL"}, {"BillLineID", "L1"}}},
        {"GetOpenTableInfoByID", {{"TableID", "A01"}}},
        {"SaveDiningBill", order("A01", "B1", {halfPortion(1)})},
        {"OpenAddDiningBill", order("A02", "", {halfPortion(1)})},
        {"DiningOpenTable",
         {{"TableID", "B01"}, {"EditStyle", "new"}, {"Persons", 2}, {"TimeID", "T2"}}},
        {"DiningChangeTable",
         {{"BillID", own}, {"SourceTableID", "A05"}, {"TargetTableID", "A02"}}},
        {"BillPrintCall", {{"BillID", "B1"}, {"BillLineID", "L1"}}},
    };
    for (const Case& c : others) {
        SCOPED_TRACE(c.service);
        const QByteArray reply = diningRaw(customer, c.service, c.data);
        EXPECT_FALSE(reply.contains("1234.5")) << reply.toStdString();
        o = QJsonDocument::fromJson(reply.chopped(1)).object();
        EXPECT_FALSE(o.value("Success").toBool());
        EXPECT_EQ(o.value("ErrMessage").toString(), TDiningJService::kOtherTableMessage);
    }
    EXPECT_EQ(linesState(), before);
    EXPECT_EQ(count("DiningBill"), bills);
    EXPECT_EQ(count("DiningBillLine"), lines);
    EXPECT_EQ(VarToString(
                  s().ExecQueryScale("SELECT DiningStatus FROM DiningTable WHERE TableID = 'A02'")),
              "WAITING");
    // A waiter's handheld on the same book still reads every table.
    const Device admin = device("H0", "admin", "admin-pw");
    EXPECT_TRUE(dining(admin, "GetDiningBillByID", {{"BillID", "B1"}}).value("Success").toBool());
}

// A waiter's login on a handheld vouches for the self-ordering customer only
// where the waiter may order and open tables himself: the customer does both
// at its table without rights, and a waiter without them would otherwise
// order, as the customer, at any table. Every set of the two rights is tried.
TEST_P(DeviceRightsTest, AWaitersLoginVouchesForTheCustomerOnlyWithTheRightsItExercises)
{
    const QStringList both{TDiningJService::kOrderRight, TDiningJService::kOpenRight};
    for (int held = 0; held < 4; ++held) {
        QStringList rights;
        for (int i = 0; i < both.size(); ++i)
            if (held & (1 << i))
                rights << both.at(i);
        SCOPED_TRACE(rights.join('+').toStdString());
        const QString id = QStringLiteral("V%1").arg(held);
        addWaiter(id, rights, 10);
        const Device waiter = device("HV" + id, id, id + "-pw");
        QJsonObject r = request(TUserJService::kPackageName, "GetDiningCustomerUserLogin",
                                {{"SoftVersion", kVersion}, {"DeviceType", "POS_PAD"}}, waiter.ID,
                                waiter.Token);
        r.insert("SessionID", waiter.Session);
        const QJsonObject o = call(r);
        const bool vouches = rights.size() == both.size();
        EXPECT_EQ(o.value("Success").toBool(), vouches);
        EXPECT_EQ(o.value("DataValue").toObject().contains(TDeviceLogin::kTokenKey), vouches);
        if (!vouches) {
            EXPECT_EQ(o.value("ErrMessage").toString(), TUserJService::kCustomerVouchRightsMessage);
            // The waiter is still logged in as himself.
            EXPECT_TRUE(
                dining(waiter, "GetDiningBillByID", {{"BillID", "B1"}}).value("Success").toBool());
        }
    }
}

TEST_P(DeviceRightsTest, OrdersOpeningsAndANewMarketPricedLinesDiscountNeedTheStationsRights)
{
    addWaiter("W0", {TDiningJService::kOrderRight}, 10);
    addWaiter("W2", {TDiningJService::kOrderRight, TDiningJService::kItemDiscountRight}, 8);
    // The bills' right only: he sees the bills, and orders nothing.
    addWaiter("W3", {"_DINING_BILL"}, 10);
    const Device orders = device("H1", "W0", "W0-pw");
    const Device discounts = device("H2", "W2", "W2-pw");
    const Device nothing = device("H3", "W3", "W3-pw");
    const auto lines = [&] {
        return VarToInt(s().ExecQueryScale("SELECT COUNT(*) FROM DiningBillLine"));
    };
    const auto tableStatus = [&](const char* table) {
        return VarToString(
            s().ExecQueryScale("SELECT DiningStatus FROM DiningTable WHERE TableID = :T",
                               TqmParameters().Add("T", QString::fromLatin1(table))));
    };
    const QJsonObject openA05{
        {"TableID", "A05"}, {"EditStyle", "new"}, {"Persons", 2}, {"TimeID", "T2"}};

    // Without 点菜下单 nothing is ordered nor hurried; without 开台 no table
    // is opened, by an order on a free table neither.
    struct Refusal {
        const char* what;
        const Device* device;
        const char* service;
        QJsonObject data;
        QString message;
    };
    const Refusal refusals[] = {
        {"an order", &nothing, "SaveDiningBill", order("A01", "B1", {halfPortion(1)}),
         TDiningJService::kNoOrderRightMessage},
        {"an order opening", &nothing, "OpenAddDiningBill", order("A05", "", {halfPortion(1)}),
         TDiningJService::kNoOrderRightMessage},
        {"an opening", &nothing, "DiningOpenTable", openA05, TDiningJService::kNoOpenRightMessage},
        {"an order opening without 开台", &orders, "OpenAddDiningBill",
         order("A05", "", {halfPortion(1)}), TDiningJService::kNoOpenRightMessage},
        {"an opening without 开台", &orders, "DiningOpenTable", openA05,
         TDiningJService::kNoOpenRightMessage},
        {"a hurry ticket",
         &nothing,
         "BillPrintCall",
         {{"BillID", "B1"}},
         TDiningJService::kNoOrderRightMessage},
    };
    const int before = lines();
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        const QJsonObject o = dining(*r.device, r.service, r.data);
        EXPECT_FALSE(o.value("Success").toBool());
        EXPECT_EQ(o.value("ErrCode").toString(), "N");
        EXPECT_EQ(o.value("ErrMessage").toString(), r.message);
    }
    EXPECT_EQ(lines(), before);
    EXPECT_EQ(tableStatus("A05"), "WAITING");

    // A new market-priced line keeps the price typed; its discount is the
    // station's (full price) unless the user may give it, and then only
    // down to his lowest rate.
    struct Case {
        const char* what;
        const Device* device;
        double discount;
        double saved;
    };
    const Case cases[] = {
        {"no right, 0.1", &orders, 0.1, 10},
        {"no right, 0", &orders, 0, 10},
        {"the right, below the lowest", &discounts, 0.1, 10},
        {"the right, within the lowest", &discounts, 8.5, 8.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject line = seafood(88);
        line["Discount"] = c.discount;
        const QJsonObject o = dining(*c.device, "SaveDiningBill", order("A01", "B1", {line}));
        ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
        EXPECT_EQ(o.value("ErrCode").toString(), c.saved == c.discount ? "" : "W");
        TqmDataSetPtr row =
            s().ExecQuery("SELECT Price, Discount, Amount FROM DiningBillLine WHERE BillID = 'B1'"
                          " AND ProductID = 'P3' ORDER BY BillLineID DESC");
        row->First();
        EXPECT_NEAR(row->AsCurrency("Price").ToDouble(), 88, 0.00005);
        EXPECT_NEAR(row->AsFloat("Discount"), c.saved, 0.00005);
        EXPECT_NEAR(row->AsCurrency("Amount").ToDouble(), 88 * c.saved / 10, 0.00005);
    }
    // The bill charges what its lines say, and the discount given is logged.
    EXPECT_NEAR(VarToCurrency(
                    s().ExecQueryScale("SELECT PayableAmount FROM DiningBill WHERE BillID = 'B1'"))
                    .ToDouble(),
                88 * 3 + 74.8, 0.00005);
    EXPECT_EQ(changeLog(), QStringList{QStringLiteral("W2 菜品打折 桌A01,单号:XS202603100001,"
                                                      "\"时价海鲜\"折扣 10 改为 8.5")});
}

TEST_P(DeviceRightsTest, ListsBrokenCharactersAndAMissingNoteTypeAreToldForWhatTheyAre)
{
    const auto count = [&](const char* table) {
        return VarToInt(s().ExecQueryScale(
            QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))));
    };
    const int sites = count("PosSite");
    // A list or an object where a text belongs is no empty text.
    for (const QJsonValue& id : {QJsonValue(QJsonArray()), QJsonValue(QJsonObject{{"a", 1}})}) {
        WireClient c(server.ServerPort());
        ASSERT_TRUE(c.Connected());
        c.Send({{"RequstType", "listenregister"}, {"DeviceID", id}, {"DeviceType", "POS_PAD"}});
        const QJsonObject o =
            QJsonDocument::fromJson(c.ReadFrame(kPatienceMs).value_or("{}")).object();
        EXPECT_FALSE(o.value("Success").toBool());
        EXPECT_EQ(o.value("ErrMessage").toString(),
                  QStringLiteral("设备ID无效：设备ID必须是文字，请修改后重新连接！"));
        EXPECT_TRUE(o.value("SessionID").toString().isEmpty());
    }
    EXPECT_EQ(count("PosSite"), sites);

    // Half of a character outside the basic plane is no control character.
    const Device admin = device("H0", "admin", "admin-pw");
    QJsonObject r = request(TDiningJService::kPackageName, "SaveDiningBill",
                            order("A01", "B1", {halfPortion(1)}), admin.ID, admin.Token);
    r.insert("SessionID", admin.Session);
    QJsonObject data = r.value("DataValue").toObject();
    QJsonArray lines = data.value("BillLines").toArray();
    QJsonObject line = lines.first().toObject();
    line.insert("DiningNotes", "LONE");
    lines[0] = line;
    data.insert("BillLines", lines);
    r.insert("DataValue", data);
    QByteArray frame = JsonToReplyText(r);
    frame.replace("LONE", "\\ud83c");
    WireClient c(server.ServerPort());
    ASSERT_TRUE(c.Connected());
    c.SendRaw(frame + kFrameEnd);
    const QByteArray reply = c.ReadToClose(kPatienceMs);
    const QJsonObject o = QJsonDocument::fromJson(reply.chopped(1)).object();
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(),
              QStringLiteral("\"宫保鸡丁\"的备注含有残缺、无法识别的字符，请删除后重新下单！"));
    EXPECT_EQ(count("DiningBillLine"), 0);

    // Cook notes need a type to be kept: a book without one says so.
    s().Execute("DELETE FROM CookNote");
    s().Execute("DELETE FROM CookNoteType");
    const QJsonObject memo = dining(admin, "SaveDiningMethodMemo", {{"Memo", "少辣;多葱"}});
    EXPECT_FALSE(memo.value("Success").toBool());
    EXPECT_EQ(memo.value("ErrMessage").toString(), TDiningJService::kNoCookNoteTypeMessage);
    EXPECT_EQ(count("CookNote"), 0);
}

TEST_P(DeviceRightsTest, AFailureOfTheBookReachesTheDeviceInPlainWordsAndTheLogInFull)
{
    ASSERT_TRUE(TUserLoginService::ChangePassword("admin", "admin-pw"));
    QString session;
    auto listener = listen("NEW-PAD", &session);
    // The new device's site cannot be given its settings: the book fails
    // inside the login.
    s().Execute("ALTER TABLE SysSetting RENAME TO SysSettingGone");
    const QByteArray reply = callRaw(loginRequest(session, "NEW-PAD", "admin", "admin-pw"));
    s().Execute("ALTER TABLE SysSettingGone RENAME TO SysSetting");
    EXPECT_FALSE(carriesSql(reply)) << reply.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(reply.chopped(1)).object();
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(), QStringLiteral("数据库操作失败，请与管理员联系!"));
    EXPECT_TRUE(TPosSiteService::FindPosSiteIDByDeviceID("NEW-PAD").isEmpty());
    EXPECT_TRUE(errorLog().contains("SysSetting", Qt::CaseInsensitive)) << errorLog().toStdString();
}

// A self-ordering guest's order that adds no dish, with no lines or with its
// table's dishes sent back as they are, numbered or not, is refused in words
// and leaves nothing behind: no log entry, no kept number, and no
// notification for the handhelds, however often it comes. Its next real
// order is saved, logged, numbered and heard once.
TEST_P(DeviceRightsTest, AGuestsOrderOfNoNewDishWritesAndRingsNothing)
{
    const Device guest = guestTablet("PAD9");
    const Device handheld = device("H5", "admin", "admin-pw");
    QJsonObject o = dining(guest, "OpenAddDiningBill", order("A05", "", {halfPortion(1)}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    const QString bill = o.value("DataValue").toObject().value("BillID").toString();
    const QString saved = VarToString(s().ExecQueryScale(
        "SELECT BillLineID FROM DiningBillLine WHERE BillID = :B", TqmParameters().Add("B", bill)));
    ASSERT_FALSE(saved.isEmpty());
    const auto count = [&](const char* sql) { return s().ExecQueryScale(sql).toInt(); };
    const int logs = count("SELECT COUNT(*) FROM Logs WHERE WindowName = '无线点菜'");
    const int numbers = count("SELECT COUNT(*) FROM DeviceOrder");
    const QString lines = VarToString(s().ExecQueryScale(
        "SELECT COUNT(*) FROM DiningBillLine WHERE BillID = :B", TqmParameters().Add("B", bill)));
    struct Case {
        const char* what;
        QJsonArray lines;
        bool numbered;
    };
    const Case cases[] = {{"no lines", {}, false},
                          {"no lines, numbered", {}, true},
                          {"its dish sent back", {halfPortion(1, saved)}, false},
                          {"its dish sent back, numbered", {halfPortion(1, saved)}, true}};
    int serial = 0;
    for (int round = 0; round < 5; ++round)
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            QJsonObject data = order("A05", bill, c.lines);
            if (c.numbered)
                data.insert("OrderID", QStringLiteral("{0F1E2D3C-EMPTY-%1}").arg(++serial));
            o = dining(guest, "SaveDiningBill", data);
            EXPECT_FALSE(o.value("Success").toBool());
            EXPECT_EQ(o.value("ErrCode").toString(), "N");
            EXPECT_EQ(o.value("ErrMessage").toString(),
                      TDiningJService::kGuestNothingOrderedMessage);
        }
    EXPECT_EQ(count("SELECT COUNT(*) FROM Logs WHERE WindowName = '无线点菜'"), logs);
    EXPECT_EQ(count("SELECT COUNT(*) FROM DeviceOrder"), numbers);
    EXPECT_EQ(
        VarToString(s().ExecQueryScale("SELECT COUNT(*) FROM DiningBillLine WHERE BillID = :B",
                                       TqmParameters().Add("B", bill))),
        lines);

    QJsonObject real = order("A05", bill, {halfPortion(1, saved), halfPortion(2)});
    real.insert("OrderID", QStringLiteral("{0F1E2D3C-REAL}"));
    o = dining(guest, "SaveDiningBill", real);
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM Logs WHERE WindowName = '无线点菜'"), logs + 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM DeviceOrder"), numbers + 1);
    // The handheld heard the opening's order, then the real one's, and
    // nothing between.
    int added = 0;
    while (added < 2) {
        const auto frame = handheld.Listener->ReadFrame(kPatienceMs);
        ASSERT_TRUE(frame.has_value()) << added;
        if (QJsonDocument::fromJson(*frame).object().value("NotifyType") == "notifyAddBill")
            ++added;
    }
    const auto more = handheld.Listener->ReadFrame(300);
    EXPECT_TRUE(!more ||
                QJsonDocument::fromJson(*more).object().value("NotifyType") != "notifyAddBill")
        << more->toStdString();
}

// A guest at a self-ordering tablet orders a market-priced dish at the price
// the restaurant keeps for it (or, keeping none, through a waiter), and
// changes nothing of a dish already ordered. It sees its own table's bill
// and amount in the table lists, and no other table's; a tablet that proved
// only the download password reads no bill at all.
TEST_P(DeviceRightsTest, AGuestOrdersAtTheRestaurantsPricesAndReadsItsOwnTableAlone)
{
    const Device guest = guestTablet("PAD9");
    QJsonObject o = dining(guest, "OpenAddDiningBill", order("A05", "", {halfPortion(1)}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    const QString bill = o.value("DataValue").toObject().value("BillID").toString();
    const auto guestLines = [&] {
        QStringList rows;
        TqmDataSetPtr r = s().ExecQuery("SELECT ProductID, Price, Discount, Quantity, GiveQty,"
                                        " DiningNotes FROM DiningBillLine WHERE BillID = :B"
                                        " ORDER BY BillLineID",
                                        TqmParameters().Add("B", bill));
        for (r->First(); !r->Eof(); r->Next())
            rows << r->AsString("ProductID") + ":" +
                        QString::number(r->AsCurrency("Price").ToDouble()) + "/" +
                        QString::number(r->AsFloat("Discount")) + "/" +
                        QString::number(r->AsFloat("Quantity")) + "/" +
                        QString::number(r->AsFloat("GiveQty")) + "/" + r->AsString("DiningNotes");
        return rows;
    };

    // The restaurant keeps no price for the seafood yet: not through the
    // tablet.
    o = dining(guest, "SaveDiningBill", order("A05", bill, {seafood(0.01)}));
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrCode").toString(), "N");
    EXPECT_EQ(o.value("ErrMessage").toString(),
              QStringLiteral("\"时价海鲜\"") + TDiningJService::kGuestMarketPriceMessage);
    // At the restaurant's price, whatever the tablet sends, and said so.
    s().Execute("UPDATE Product SET RetailPrice = 88 WHERE ProductID = 'P3'");
    QJsonObject cheap = seafood(0.01);
    cheap.insert("Discount", 1);
    o = dining(guest, "SaveDiningBill", order("A05", bill, {cheap}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(o.value("ErrCode").toString(), "W");
    const QString sea =
        VarToString(s().ExecQueryScale("SELECT BillLineID FROM DiningBillLine WHERE BillID = :B"
                                       " AND ProductID = 'P3'",
                                       TqmParameters().Add("B", bill)));
    const QStringList ordered = guestLines();
    EXPECT_TRUE(ordered.contains("P3:88/10/1/0/")) << ordered.join(' ').toStdString();

    // A dish already ordered stays as it is: a price, discount, gift or more
    // portions are refused; sent back as it is, with another note or
    // status, it is kept as stored.
    for (const auto& [key, value] : {std::pair<const char*, QJsonValue>{"Price", 0.01},
                                     {"Discount", 5},
                                     {"GiveQty", 1},
                                     {"Quantity", 2}}) {
        QJsonObject changed = seafood(88, sea);
        changed.insert(QLatin1String(key), value);
        o = dining(guest, "SaveDiningBill", order("A05", bill, {changed}));
        EXPECT_FALSE(o.value("Success").toBool()) << key;
        EXPECT_EQ(o.value("ErrCode").toString(), "N") << key;
        EXPECT_EQ(o.value("ErrMessage").toString(), TDiningJService::kGuestSavedLineMessage);
        EXPECT_EQ(guestLines(), ordered);
    }
    QJsonObject kept = seafood(88, sea);
    kept.insert("DiningNotes", QStringLiteral("免费"));
    kept.insert("StatusID", "QI_CAI");
    o = dining(guest, "SaveDiningBill", order("A05", bill, {kept, halfPortion(1)}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(guestLines(), ordered + QStringList{"P1:20/8.5/1/0/"});

    // The table lists: its own table's bill and amount, no other's.
    const QString own = QStringLiteral("A05");
    const Device tablet = [&] {
        Device t;
        t.ID = "PAD8";
        t.Token = call(request(TDataSynJService::kPackageName, "AuthDataSyn",
                               {{"SynPassword", "menu"}}, "PAD8", QString()))
                      .value("DataValue")
                      .toObject()
                      .value(TDeviceLogin::kTokenKey)
                      .toString();
        return t;
    }();
    const Device admin = device("H0", "admin", "admin-pw");
    for (const Device* d : {&guest, &tablet, &admin}) {
        SCOPED_TRACE(d->ID.toStdString());
        for (const char* service : {"GetTableByTypeID", "GetDiningTable"}) {
            QJsonObject r = request(TDiningTableJService::kPackageName, service,
                                    {{"TableTypeID", "TT1"}}, d->ID, d->Token);
            const QJsonObject tables = call(r);
            ASSERT_TRUE(tables.value("Success").toBool()) << service;
            int shown = 0;
            for (const QJsonValue& v : tables.value("DataValue").toArray()) {
                const QJsonObject t = v.toObject();
                if (t.value("DiningStatus") != "DINING")
                    continue;
                const bool mayRead =
                    d == &admin || (d == &guest && t.value("TableID").toString() == own);
                EXPECT_EQ(t.contains("Info1"), mayRead)
                    << service << t.value("TableID").toString().toStdString();
                EXPECT_EQ(t.contains("BillID"), mayRead) << service;
                shown += t.contains("Info1") ? 1 : 0;
            }
            EXPECT_EQ(shown, d == &admin ? 3 : d == &guest ? 1 : 0) << service;
        }
        // The tables a tablet downloads: an occupied table's bill ID opens
        // the bill, and comes as a free table's does where it may not.
        const QJsonObject tables = call(request(TDataSynJService::kPackageName, "GetDiningTable",
                                                QJsonObject(), d->ID, d->Token));
        ASSERT_TRUE(tables.value("Success").toBool());
        int bills = 0;
        for (const QJsonValue& v : tables.value("DataValue").toArray()) {
            const QJsonObject t = v.toObject();
            const bool mayRead = t.value("DiningStatus") == "DINING" &&
                                 (d == &admin || (d == &guest && t.value("TableID") == own));
            EXPECT_EQ(t.value("DiningBillID").toString().isEmpty(), !mayRead)
                << t.value("TableID").toString().toStdString();
            EXPECT_TRUE(t.contains("DiningBillID"));
            bills += mayRead ? 1 : 0;
        }
        EXPECT_EQ(bills, d == &admin ? 3 : d == &guest ? 1 : 0);
    }
    // A tablet's own token reads no bill, its guest's or another.
    for (const QString& b : {bill, QStringLiteral("B1")}) {
        o = call(request(TDiningJService::kPackageName, "GetDiningBillByID", {{"BillID", b}},
                         "PAD8", tablet.Token));
        EXPECT_FALSE(o.value("Success").toBool());
        EXPECT_EQ(o.value("ErrMessage").toString(), TDeviceLogin::kNotLoggedInMessage);
        EXPECT_FALSE(QJsonDocument(o).toJson().contains("BillLines"));
    }
}

// What a device's order tells the stations names the device's own site, as
// its login gave it, whatever site the request names: a station leaves its
// own notifications off its map, so a device naming the station's site
// would keep the table it opened off that station's map. A relay naming
// another site than the device's is refused.
TEST_P(DeviceRightsTest, NotificationsNameTheSiteOfTheDevicesOwnLogin)
{
    auto station = stationListener("ST9");
    ASSERT_TRUE(QJsonDocument::fromJson(station->ReadFrame(kPatienceMs).value_or("{}"))
                    .object()
                    .value("Station")
                    .toBool());
    const Device handheld = device("H5", "admin", "admin-pw");
    const QString site = TPosSiteService::FindPosSiteIDByDeviceID("H5");
    ASSERT_FALSE(site.isEmpty());
    ASSERT_NE(site, "ST9");
    QJsonObject r = request(TDiningJService::kPackageName, "OpenAddDiningBill",
                            order("A05", "", {halfPortion(1)}), handheld.ID, handheld.Token);
    r.insert("SessionID", handheld.Session);
    r.insert("DbID", TqmAppEnv::getAppEnv()->DbID);
    r.insert("PosSiteID", "ST9");
    r.insert("PosSiteName", QStringLiteral("收银台"));
    r.insert("DeviceType", "POS_PC");
    ASSERT_TRUE(call(r).value("Success").toBool());
    QStringList heard;
    while (heard.size() < 2) {
        const auto frame = station->ReadFrame(kPatienceMs);
        ASSERT_TRUE(frame.has_value()) << heard.join(' ').toStdString();
        if (*frame == "{ISONLINE}")
            continue;
        const QJsonObject n = QJsonDocument::fromJson(*frame).object();
        heard << n.value("NotifyType").toString();
        EXPECT_EQ(n.value("PosSiteID").toString(), site);
        EXPECT_EQ(n.value("PosSiteName").toString(),
                  TPosSiteService::GetPosSiteNameByID(site, false));
        EXPECT_EQ(n.value("DeviceType").toString(), "POS_ANDROID");
    }
    EXPECT_EQ(heard, (QStringList{"notifyOpenTable", "notifyAddBill"}));
    // The handheld relaying as the station is refused.
    QJsonObject notice = NewNotifySO();
    notice["PosSiteID"] = "ST9";
    const QJsonObject refused = call({{"RequstType", "callservice"},
                                      {"PackageName", "CommonJService.TJService"},
                                      {"ServiceName", "SendNofity"},
                                      {"SessionID", handheld.Session},
                                      {"DeviceID", handheld.ID},
                                      {"DataValue", notice}});
    EXPECT_FALSE(refused.value("Success").toBool());
    EXPECT_EQ(refused.value("ErrMessage").toString(), kRelayOtherSiteMessage);
}

// What a device relays speaks for its login: the station hears the site,
// the kind and the time the server gives it, whatever the request says. A
// session serves its own device only. A self-ordering guest calls the
// waiter to its own table and relays nothing that changes a table.
TEST_P(DeviceRightsTest, ARelayedNotificationSpeaksForTheDevicesLogin)
{
    auto station = stationListener("ST9");
    ASSERT_TRUE(station->ReadFrame(kPatienceMs).has_value());
    const auto heard = [&]() -> QJsonObject {
        while (true) {
            const auto frame = station->ReadFrame(kPatienceMs);
            if (!frame)
                return {};
            if (*frame != "{ISONLINE}")
                return QJsonDocument::fromJson(*frame).object();
        }
    };
    const auto relay = [&](const Device& d, const QString& deviceID, const QString& type,
                           const QString& tableID) {
        QJsonObject notice = NewNotifySO(QDateTime(QDate(2020, 1, 1), QTime(8, 0)));
        notice["PosSiteName"] = QStringLiteral("经理");
        notice["NotifyType"] = type;
        notice["NotifyText"] = QStringLiteral("请收银员打开钱箱取出500元");
        notice["Value"] = QJsonObject{{"TableID", tableID}};
        return call({{"RequstType", "callservice"},
                     {"PackageName", "CommonJService.TJService"},
                     {"ServiceName", "SendNofity"},
                     {"SessionID", d.Session},
                     {"DeviceID", deviceID},
                     {"DataValue", notice}});
    };
    const Device handheld = device("H5", "admin", "admin-pw");
    const QString site = TPosSiteService::FindPosSiteIDByDeviceID("H5");
    QJsonObject o = relay(handheld, handheld.ID, "notifyMessage", "A03");
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    QJsonObject n = heard();
    EXPECT_EQ(n.value("PosSiteID").toString(), site);
    EXPECT_EQ(n.value("PosSiteName").toString(), TPosSiteService::GetPosSiteNameByID(site, false));
    EXPECT_EQ(n.value("DeviceType").toString(), "POS_ANDROID");
    EXPECT_NE(n.value("Time").toString(), "2020-01-01 08:00:00");
    // Another device's session is none of the caller's.
    o = relay(handheld, "OTHER", "notifyMessage", "A03");
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(), kNoListenSessionMessage);

    // The guest: nothing before it has a table, nothing that changes a
    // table, and its call names its own table whatever it sends.
    const Device guest = guestTablet("PAD9");
    EXPECT_EQ(relay(guest, guest.ID, "notifyMessage", "A05").value("ErrMessage").toString(),
              kGuestRelayMessage);
    ASSERT_TRUE(dining(guest, "OpenAddDiningBill", order("A05", "", {halfPortion(1)}))
                    .value("Success")
                    .toBool());
    // What the opening told the station, heard and passed over.
    for (int i = 0; i < 4 && heard().value("NotifyType").toString() != "notifyAddBill"; ++i) {
    }
    for (const char* type : {"notifyOpenTable", "notifyAddBill", "NOTIFYCHECKBILL"})
        EXPECT_EQ(relay(guest, guest.ID, type, "A05").value("ErrMessage").toString(),
                  kGuestRelayMessage)
            << type;
    o = relay(guest, guest.ID, QStringLiteral("呼叫服务员"), "A03");
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    n = heard();
    EXPECT_EQ(n.value("Value").toObject().value("TableID").toString(), "A05");
    EXPECT_NE(n.value("PosSiteName").toString(), QStringLiteral("经理"));
    EXPECT_TRUE(TPosSiteService::FindPosSiteIDByDeviceID("PAD9").isEmpty())
        << "a guest's tablet makes no POS site";
}

// Relays are bounded per device and per table, in words that say when to
// try again: a guest calls the waiter a few times, a waiter's handheld
// relays its share, and past that the callers are refused and no handheld
// rings for them. A station's relays are its cashiers' and are not bounded.
// (The bounds' refill has a test of its own; here nothing refills.)
TEST_P(DeviceRightsTest, RelaysAreBoundedPerDeviceAndPerTable)
{
    server.Shutdown();
    TJsonServerOptions options = server.Options();
    const TRelayBoundOptions documented;
    options.Relays.DeviceIntervalMs = options.Relays.TableIntervalMs = 3600 * 1000;
    server.SetOptions(options);
    ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError().toStdString();
    auto station = stationListener("ST9");
    const QString stationSession =
        QJsonDocument::fromJson(station->ReadFrame(kPatienceMs).value_or("{}"))
            .object()
            .value("SessionID")
            .toString();
    ASSERT_FALSE(stationSession.isEmpty());
    const auto relayNaming = [&](const QString& session, const QString& deviceID,
                                 const QJsonObject& value) {
        QJsonObject notice = NewNotifySO();
        notice["NotifyType"] = "notifyCallWaiter";
        notice["NotifyText"] = QStringLiteral("呼叫服务员");
        notice["Value"] = value;
        return call({{"RequstType", "callservice"},
                     {"PackageName", "CommonJService.TJService"},
                     {"ServiceName", "SendNofity"},
                     {"SessionID", session},
                     {"DeviceID", deviceID},
                     {"DataValue", notice}});
    };
    const auto relay = [&](const QString& session, const QString& deviceID,
                           const QString& tableID) {
        return relayNaming(session, deviceID, {{"TableID", tableID}});
    };
    const auto wait = [](const QJsonObject& refused, const QString& words) {
        const QRegularExpression said("^" + QRegularExpression::escape(words.section("%1", 0, 0)) +
                                      "(\\d+)" +
                                      QRegularExpression::escape(words.section("%1", 1)) + "$");
        const auto match = said.match(refused.value("ErrMessage").toString());
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    int passed = 0;

    // The guest at A05 calls the waiter as often as a table may.
    const Device guest = guestTablet("PAD9");
    ASSERT_TRUE(dining(guest, "OpenAddDiningBill", order("A05", "", {halfPortion(1)}))
                    .value("Success")
                    .toBool());
    for (int i = 0; i < documented.TableBurst; ++i, ++passed)
        ASSERT_TRUE(relay(guest.Session, guest.ID, "A05").value("Success").toBool()) << i;
    QJsonObject o = relay(guest.Session, guest.ID, "A05");
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_GT(wait(o, QStringLiteral("呼叫服务员太频繁，请%1秒后再试！")), 3000);
    // A waiter's relay naming that table meets the table's bound too.
    const Device waiter = device("H5", "admin", "admin-pw");
    o = relay(waiter.Session, waiter.ID, "A05");
    EXPECT_GT(wait(o, QStringLiteral("这张餐台的通知太频繁，请%1秒后再试！")), 3000);
    // However the relay writes the table, and in whichever key it names it.
    for (const QJsonObject& value :
         {QJsonObject{{"TableID", " A05"}}, QJsonObject{{"TableID", "a05 "}},
          QJsonObject{{"TableID", "X99"}, {"TableID1", "A05"}}, QJsonObject{{"TableID1", "A05"}}}) {
        o = relayNaming(waiter.Session, waiter.ID, value);
        EXPECT_GT(wait(o, QStringLiteral("这张餐台的通知太频繁，请%1秒后再试！")), 3000)
            << QJsonDocument(value).toJson().toStdString();
    }
    // The waiter's other relays pass up to its device's bound; the refused
    // one above took nothing of it.
    for (int i = 0; i < documented.DeviceBurst; ++i, ++passed)
        ASSERT_TRUE(relay(waiter.Session, waiter.ID, QStringLiteral("X%1").arg(i))
                        .value("Success")
                        .toBool())
            << i;
    o = relay(waiter.Session, waiter.ID, "Z01");
    EXPECT_GT(wait(o, QStringLiteral("本设备发送通知太频繁，请%1秒后再试！")), 1000);
    // Another waiter's handheld has its own.
    const Device other = device("H6", "admin", "admin-pw");
    EXPECT_TRUE(relay(other.Session, other.ID, "Z01").value("Success").toBool());
    ++passed;
    // The station relays as its cashiers work.
    for (int i = 0; i < 3 * documented.DeviceBurst; ++i, ++passed)
        ASSERT_TRUE(relay(stationSession, "ST9", "A05").value("Success").toBool()) << i;

    // What the station heard: the relays that passed, and no other.
    o = relay(stationSession, "ST9", "END");
    ASSERT_TRUE(o.value("Success").toBool());
    int heard = 0;
    while (true) {
        const auto frame = station->ReadFrame(kPatienceMs);
        ASSERT_TRUE(frame.has_value()) << "after " << heard;
        const QJsonObject n = QJsonDocument::fromJson(*frame).object();
        if (n.value("Value").toObject().value("TableID").toString() == "END")
            break;
        heard += n.value("NotifyType").toString() == "notifyCallWaiter";
    }
    EXPECT_EQ(heard, passed);
}

// A self-ordering guest's listener hears the notifications of its own table
// alone (its opening, the orders with their numbers, a move, the relays that
// name it) and nothing before its calls named a table; a waiter's and the
// station's hear every one. Every notification the test raises is kept with
// the tables it names, and each listener's share is drawn from them; a last
// relay naming a guest's table marks the end of what that guest hears.
TEST_P(DeviceRightsTest, AGuestsListenerHearsItsOwnTableAlone)
{
    auto station = stationListener("ST9");
    const auto registered = station->ReadFrame(kPatienceMs);
    ASSERT_TRUE(registered.has_value());
    const QString stationSession =
        QJsonDocument::fromJson(*registered).object().value("SessionID").toString();
    const Device waiter = device("H0", "admin", "admin-pw");
    const Device first = guestTablet("PAD1");
    const Device second = guestTablet("PAD2");
    // What was raised, in order: its type and the tables it names.
    QList<std::pair<QString, QSet<QString>>> raised;
    const auto text = [](const QString& type, const QSet<QString>& tables) {
        QStringList named(tables.begin(), tables.end());
        named.sort();
        return type + "|" + named.join(',');
    };
    const auto expectSaved = [&](const QJsonObject& o, const QStringList& types,
                                 const QSet<QString>& tables) {
        ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
        for (const QString& type : types)
            raised.append({type, tables});
    };
    const auto relay = [&](const QString& session, const QString& deviceID, const QString& type,
                           const QString& table) {
        QJsonObject notice = NewNotifySO();
        notice["NotifyType"] = type;
        notice["NotifyText"] = QStringLiteral("巡检");
        notice["PosSiteID"] = "";
        notice["Value"] = QJsonObject{{"TableID", table}};
        expectSaved(call({{"RequstType", "callservice"},
                          {"PackageName", "CommonJService.TJService"},
                          {"ServiceName", "SendNofity"},
                          {"SessionID", session},
                          {"DeviceID", deviceID},
                          {"DataValue", notice}}),
                    {type}, {table});
    };
    // Before the guests' calls name a table, they hear nothing of B1's.
    expectSaved(dining(waiter, "SaveDiningBill", order("A01", "B1", {halfPortion(1)})),
                {"notifyAddBill"}, {"A01"});
    expectSaved(dining(first, "OpenAddDiningBill", order("A05", "", {halfPortion(1)})),
                {"notifyOpenTable", "notifyAddBill"}, {"A05"});
    expectSaved(dining(second, "OpenAddDiningBill", order("B01", "", {halfPortion(1)})),
                {"notifyOpenTable", "notifyAddBill"}, {"B01"});
    const QString firstBill = VarToString(
        s().ExecQueryScale("SELECT DiningBillID FROM DiningTable WHERE TableID = 'A05'"));
    for (const char* table : {"A01", "A05", "B01"})
        relay(stationSession, "ST9", "notifyCheckBill", QLatin1String(table));
    expectSaved(dining(waiter, "SaveDiningBill", order("A05", firstBill, {halfPortion(2)})),
                {"notifyAddBill"}, {"A05"});
    const QString version = dining(waiter, "GetDiningBillByID", {{"BillID", "B1"}})
                                .value("DataValue")
                                .toObject()
                                .value("DataVersion")
                                .toString();
    expectSaved(dining(waiter, "DiningChangeTable",
                       {{"BillID", "B1"},
                        {"SourceTableID", "A01"},
                        {"TargetTableID", "A02"},
                        {"DataVersion", version}}),
                {"notifyChangeTable"}, {"A01", "A02"});
    relay(first.Session, first.ID, QStringLiteral("呼叫服务员"), "A05");
    relay(second.Session, second.ID, QStringLiteral("呼叫服务员"), "B01");
    // The marks of the end.
    relay(stationSession, "ST9", "notifyMessage", "A05");
    relay(stationSession, "ST9", "notifyMessage", "B01");

    // What each listener heard up to the last notification it should hear.
    const auto heard = [&](WireClient& listener,
                           const std::function<bool(const QSet<QString>&)>& hears) {
        qsizetype expected = 0;
        for (const auto& [type, tables] : std::as_const(raised))
            expected += hears(tables) ? 1 : 0;
        QStringList got;
        while (got.size() < expected) {
            const auto notice = NextNotice(listener, kPatienceMs);
            if (!notice)
                break;
            got << text(notice->value("NotifyType").toString(), NoticeTables(*notice));
        }
        return got;
    };
    const auto share = [&](const std::function<bool(const QSet<QString>&)>& hears) {
        QStringList mine;
        for (const auto& [type, tables] : std::as_const(raised))
            if (hears(tables))
                mine << text(type, tables);
        return mine;
    };
    const auto everything = [](const QSet<QString>&) { return true; };
    const auto ofTable = [](const QString& table) {
        return [table](const QSet<QString>& tables) { return tables.contains(table); };
    };
    EXPECT_EQ(heard(*first.Listener, ofTable("A05")), share(ofTable("A05")));
    EXPECT_EQ(heard(*second.Listener, ofTable("B01")), share(ofTable("B01")));
    EXPECT_EQ(heard(*waiter.Listener, everything), share(everything));
    EXPECT_EQ(heard(*station, everything), share(everything));
    EXPECT_EQ(share(ofTable("A05")).size(), 6);
}

// A raw material is no dish; a dish's hurry ticket prints once a minute; and
// a list or an object where a text belongs is refused, naming the key, with
// nothing written.
TEST_P(DeviceRightsTest, RawMaterialsHurriesAndKeysOfTheWrongShapeAreRefused)
{
    addPork();
    const Device admin = device("H0", "admin", "admin-pw");
    const QString rawMessage = QStringLiteral("\"猪肉\"") + TDiningJService::kRawMaterialMessage;
    QJsonObject o = dining(admin, "GetAddDiningBillLine", {{"ProductID", "P5"}});
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(), rawMessage);
    QJsonObject pork = halfPortion(1);
    pork.insert("ProductID", "P5");
    pork.insert("UnitID", "U7");
    pork.insert("ProductName", QStringLiteral("猪肉"));
    pork.insert("Price", 0);
    for (const char* service : {"SaveDiningBill", "OpenAddDiningBill"}) {
        o = dining(admin, service,
                   order(QLatin1String(service) == QLatin1String("SaveDiningBill") ? "A01" : "A05",
                         QLatin1String(service) == QLatin1String("SaveDiningBill") ? "B1" : "",
                         {pork}));
        EXPECT_FALSE(o.value("Success").toBool()) << service;
        EXPECT_EQ(o.value("ErrCode").toString(), "N") << service;
        EXPECT_EQ(o.value("ErrMessage").toString(), rawMessage) << service;
    }
    EXPECT_EQ(VarToInt(s().ExecQueryScale("SELECT COUNT(*) FROM DiningBillLine")), 0);

    // A dish hurried is hurried again only after a minute, on the steady
    // clock: the wall clock set on or back changes nothing.
    const qint64 steady = steadyOf(engine()) + 7 * 3600 * 1000;
    TqmClock::SetFixedSteadyMs(steady);
    o = dining(admin, "SaveDiningBill", order("A01", "B1", {halfPortion(1)}));
    ASSERT_TRUE(o.value("Success").toBool());
    const QString line = lineOf("P1");
    EXPECT_TRUE(dining(admin, "BillPrintCall", {{"BillID", "B1"}, {"BillLineID", line}})
                    .value("Success")
                    .toBool());
    for (const QDateTime& wall :
         {kNow, kNow.addSecs(TDiningJService::kHurryIntervalSeconds), kNow.addDays(-1), kNow}) {
        TqmClock::SetFixedNow(wall);
        o = dining(admin, "BillPrintCall", {{"BillID", "B1"}, {"BillLineID", line}});
        EXPECT_FALSE(o.value("Success").toBool()) << wall.toString().toStdString();
        EXPECT_EQ(o.value("ErrMessage").toString(), TDiningJService::kHurriedMessage);
    }
    TqmClock::SetFixedSteadyMs(steady + TDiningJService::kHurryIntervalSeconds * 1000 - 1);
    EXPECT_EQ(dining(admin, "BillPrintCall", {{"BillID", "B1"}, {"BillLineID", line}})
                  .value("ErrMessage")
                  .toString(),
              TDiningJService::kHurriedMessage);
    TqmClock::SetFixedSteadyMs(steady + TDiningJService::kHurryIntervalSeconds * 1000);
    EXPECT_TRUE(dining(admin, "BillPrintCall", {{"BillID", "B1"}, {"BillLineID", line}})
                    .value("Success")
                    .toBool());

    // An order of more lines than any table's, and more cook notes than any
    // dish's, hold no worker long: refused before anything is looked up.
    QJsonArray many;
    for (int i = 0; i <= TOrderInput::kMaxLines; ++i)
        many.append(halfPortion(1));
    o = dining(admin, "SaveDiningBill", order("A01", "B1", many));
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(),
              QStringLiteral("消费单明细太多：一次下单最多1000行，请与管理员联系！"));
    QStringList notes;
    for (int i = 0; i <= TDiningJService::kMaxCookNotes; ++i)
        notes << QStringLiteral("做法%1").arg(i);
    o = dining(admin, "SaveDiningMethodMemo", {{"Memo", notes.join(';')}});
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(),
              QStringLiteral("做法太多：一次最多保存100个做法，请分次保存！"));

    // Keys of the wrong shape.
    const auto state = [&] {
        return VarToString(s().ExecQueryScale("SELECT COUNT(*) FROM DiningBillLine")) + "|" +
               VarToString(s().ExecQueryScale("SELECT COUNT(*) FROM CookNote")) + "|" +
               VarToString(
                   s().ExecQueryScale("SELECT CheckOutNotes FROM DiningBill WHERE BillID = 'B1'"));
    };
    const QString before = state();
    for (const QJsonValue& wrong :
         {QJsonValue(QJsonArray{"a"}), QJsonValue(QJsonObject{{"a", "b"}})}) {
        struct Case {
            const char* where; // "bill", "line" or "request"
            const char* key;
        };
        for (const Case& c : {Case{"bill", "CheckOutNotes"}, Case{"line", "ProductName"},
                              Case{"request", "DbID"}, Case{"bill", "DataVersion"}}) {
            SCOPED_TRACE(c.key);
            QJsonObject dish = halfPortion(1);
            QJsonObject sent = order("A01", "B1", {});
            if (QLatin1String(c.where) == QLatin1String("line"))
                dish.insert(QLatin1String(c.key), wrong);
            else if (QLatin1String(c.where) == QLatin1String("bill"))
                sent.insert(QLatin1String(c.key), wrong);
            sent.insert("BillLines", QJsonArray{dish});
            QJsonObject r = request(TDiningJService::kPackageName, "SaveDiningBill", sent, admin.ID,
                                    admin.Token);
            r.insert("SessionID", admin.Session);
            r.insert("DbID", QLatin1String(c.where) == QLatin1String("request")
                                 ? wrong
                                 : QJsonValue(TqmAppEnv::getAppEnv()->DbID));
            o = call(r);
            EXPECT_FALSE(o.value("Success").toBool());
            EXPECT_TRUE(o.value("ErrMessage").toString().contains(QLatin1String(c.key)) ||
                        o.value("ErrMessage").toString().contains(QStringLiteral("必须是文字")))
                << o.value("ErrMessage").toString().toStdString();
        }
        o = dining(admin, "SaveDiningMethodMemo", {{"Memo", wrong}});
        EXPECT_FALSE(o.value("Success").toBool());
        EXPECT_EQ(o.value("ErrMessage").toString(),
                  QStringLiteral("请求数据无效：\"Memo\"必须是文字，请检查后重新操作！"));
    }
    EXPECT_EQ(state(), before);
}

QM_INSTANTIATE_BOOK_TESTS(DeviceRightsTest);

TEST(DeviceTextTest, ForbiddenCharactersAndTheLengthTheBookCounts)
{
    struct Case {
        QString text;
        bool forbidden;
        qsizetype length;
    };
    const Case cases[] = {
        {QStringLiteral("微辣，少盐"), false, 5},
        {QStringLiteral("🌶🌶"), false, 2}, // outside the basic plane: one each
        {QString(QChar(u'\0')), true, 1},
        {QStringLiteral("a\tb"), true, 3},
        {QStringLiteral("a\nb"), true, 3},
        {QString(QChar(0x7f)), true, 1},
        {QString(QChar(0x9b)), true, 1},                 // C1
        {QString(QChar(0xD83C)) + QChar(u'x'), true, 2}, // a high surrogate alone
        {QString(QChar(0xDF36)), true, 1},               // a low surrogate alone
        {QString(), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toUtf8().toHex().toStdString());
        EXPECT_EQ(HasForbiddenCharacters(c.text), c.forbidden);
        if (!c.text.isEmpty() && !c.text.at(0).isLowSurrogate()) {
            EXPECT_EQ(DeviceTextLength(c.text), c.length);
        }
    }
}

// What the kitchen prints on demand is bounded three ways within a minute:
// a dish's hurry ticket once, a bill's tickets and a device's. Hurries drawn
// at random over three bills of twelve dishes, mostly from one device, go
// against a small model of the three bounds, the later ones with the wall
// clock set a day back and two hours on by turns (the minute is the steady
// clock's); a minute later, with the wall clock set back again, each bill
// takes tickets again, and its moves count as well: past the bound a move
// is refused and moves nothing.
TEST_P(DeviceRightsTest, TheKitchenPrintsOnDemandWithinTheBoundsOfABillAndADevice)
{
    // Clocks of this test's own: the counts live in the server's memory.
    const QDateTime start = kNow.addSecs(engine() == TestEngine::SQLite ? 3 * 3600 : 4 * 3600);
    const qint64 steady = steadyOf(engine());
    TqmClock::SetFixedNow(start);
    TqmClock::SetFixedSteadyMs(steady);
    const Device busy = device("HURRY1", "admin", "admin-pw");
    const Device other = device("HURRY2", "admin", "admin-pw");
    QJsonArray dozen;
    for (int i = 0; i < 12; ++i)
        dozen.append(halfPortion(1));
    ASSERT_TRUE(
        dining(busy, "SaveDiningBill", order("A01", "B1", dozen)).value("Success").toBool());
    ASSERT_TRUE(
        dining(busy, "SaveDiningBill", order("A04", "B2", dozen)).value("Success").toBool());
    QJsonObject o = dining(busy, "OpenAddDiningBill", order("A05", "", dozen));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    const QString third = o.value("DataValue").toObject().value("BillID").toString();
    QHash<QString, QStringList> lines;
    const QStringList bills{"B1", "B2", third};
    for (const QString& bill : bills) {
        TqmDataSetPtr rows =
            s().ExecQuery("SELECT BillLineID FROM DiningBillLine WHERE BillID = :B",
                          TqmParameters().Add("B", bill));
        for (rows->First(); !rows->Eof(); rows->Next())
            lines[bill] << rows->AsString("BillLineID");
        ASSERT_EQ(lines[bill].size(), 12);
    }

    // The model: the dishes hurried, the tickets of each bill and device.
    QSet<QString> hurried;
    QHash<QString, int> ofBill, ofDevice;
    QSet<QString> outcomes;
    std::mt19937 draw(20260310);
    for (int i = 0; i < 150; ++i) {
        if (i >= 90)
            TqmClock::SetFixedNow(i % 2 == 0 ? start.addDays(-1) : start.addSecs(2 * 3600));
        const Device& d = draw() % 4 == 0 ? other : busy;
        const QString bill = bills.at(draw() % 3);
        const QString line = lines[bill].at(draw() % 12);
        QString expected;
        if (hurried.contains(bill + "/" + line))
            expected = TDiningJService::kHurriedMessage;
        else if (ofBill[bill] >= TDiningJService::kMaxKitchenCallsPerBill)
            expected = TDiningJService::kBillCallsMessage;
        else if (ofDevice[d.ID] >= TDiningJService::kMaxKitchenCallsPerDevice)
            expected = TDiningJService::kDeviceCallsMessage;
        o = dining(d, "BillPrintCall", {{"BillID", bill}, {"BillLineID", line}});
        EXPECT_EQ(o.value("Success").toBool(), expected.isEmpty()) << i;
        EXPECT_EQ(o.value("ErrMessage").toString(), expected) << i;
        outcomes.insert(expected);
        if (expected.isEmpty()) {
            hurried.insert(bill + "/" + line);
            ++ofBill[bill];
            ++ofDevice[d.ID];
        }
    }
    EXPECT_EQ(outcomes.size(), 4)
        << "every bound was met: "
        << QStringList(outcomes.begin(), outcomes.end()).join('|').toStdString();

    // A minute on, the wall clock set two hours back: the bill takes tickets
    // again, a move's slip among them.
    TqmClock::SetFixedSteadyMs(steady + TDiningJService::kHurryIntervalSeconds * 1000);
    TqmClock::SetFixedNow(start);
    QString at = "A05";
    for (int i = 0; i <= TDiningJService::kMaxKitchenCallsPerBill; ++i) {
        const QString to = at == "A05" ? "B01" : "A05";
        const QString version = dining(other, "GetDiningBillByID", {{"BillID", third}})
                                    .value("DataValue")
                                    .toObject()
                                    .value("DataVersion")
                                    .toString();
        o = dining(other, "DiningChangeTable",
                   {{"BillID", third},
                    {"SourceTableID", at},
                    {"TargetTableID", to},
                    {"DataVersion", version}});
        const bool within = i < TDiningJService::kMaxKitchenCallsPerBill;
        EXPECT_EQ(o.value("Success").toBool(), within) << i;
        if (within)
            at = to;
        else
            EXPECT_EQ(o.value("ErrMessage").toString(), TDiningJService::kBillCallsMessage);
        EXPECT_EQ(VarToString(s().ExecQueryScale("SELECT TableID FROM DiningBill WHERE BillID = :B",
                                                 TqmParameters().Add("B", third))),
                  at);
    }
    o = dining(busy, "BillPrintCall", {{"BillID", third}, {"BillLineID", lines[third].first()}});
    EXPECT_EQ(o.value("ErrMessage").toString(), TDiningJService::kBillCallsMessage);
    o = dining(busy, "BillPrintCall", {{"BillID", "B1"}, {"BillLineID", lines["B1"].first()}});
    EXPECT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    // A bill the book does not hold has nothing to hurry: said, not counted.
    for (int i = 0; i < 3; ++i) {
        o = dining(busy, "BillPrintCall", {{"BillID", "NO-SUCH"}, {"BillLineID", ""}});
        EXPECT_FALSE(o.value("Success").toBool());
        EXPECT_EQ(o.value("ErrMessage").toString(), TDiningJService::kUnknownBillMessage);
    }
}

// A bill grows by orders of a few lines each: past its bound of lines an
// order of new dishes is refused, whatever it sends, and nothing is written;
// the dishes it holds are still sent back and saved.
TEST_P(DeviceRightsTest, ABillTakesNoOrderPastItsBoundOfLines)
{
    const Device admin = device("H0", "admin", "admin-pw");
    const auto count = [&] {
        return VarToInt(
            s().ExecQueryScale("SELECT COUNT(*) FROM DiningBillLine WHERE BillID = 'B1'"));
    };
    TqmInTransaction(s(), [&] {
        for (int i = 0; i < TDiningService::MaxBillLines - 3; ++i)
            s().Execute("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID,"
                        " StatusID, Price, Discount, DiscountPrice, Quantity, Amount,"
                        " DiningTableID, BackPrintQty) VALUES (:L, 'B1', 'P1', 'U2', 'JI_QI',"
                        " 20, 10, 20, 1, 20, 'A01', 1)",
                        TqmParameters().Add("L", QStringLiteral("OLD%1").arg(i)));
    });
    // Orders of one to three new dishes, as many as the bill has room for.
    for (int added = 1; added <= 3; ++added) {
        const int before = count();
        QJsonArray dishes;
        for (int i = 0; i < added; ++i)
            dishes.append(halfPortion(1));
        const QJsonObject o = dining(admin, "SaveDiningBill", order("A01", "B1", dishes));
        const bool room = before + added <= TDiningService::MaxBillLines;
        EXPECT_EQ(o.value("Success").toBool(), room) << added;
        EXPECT_EQ(count(), room ? before + added : before) << added;
        if (!room) {
            EXPECT_EQ(o.value("ErrCode").toString(), "N");
            EXPECT_EQ(o.value("ErrMessage").toString(), TDiningService::BillFullMessage());
        }
    }
    EXPECT_EQ(count(), TDiningService::MaxBillLines);
    // A dish it holds, sent back with more portions, still saves.
    QJsonObject more = halfPortion(2, "OLD0");
    for (const char* stored : {"Price", "Discount", "GiveQty"})
        more.remove(QLatin1String(stored));
    const QJsonObject o = dining(admin, "SaveDiningBill", order("A01", "B1", {more}));
    EXPECT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(VarToDouble(s().ExecQueryScale(
                  "SELECT Quantity FROM DiningBillLine WHERE BillLineID = 'OLD0'")),
              2);
}

// Each key has its type: a truth value or a number where a text belongs, a
// text where a truth value belongs, and a line's status that is none of the
// kitchen's codes are refused naming the key, with nothing written. What the
// stations and the refusals say names the table and the dish as the book
// does, whatever the device called them.
TEST_P(DeviceRightsTest, EachKeyHasItsTypeAndTheBookNamesTablesAndDishes)
{
    addPork();
    const Device admin = device("H0", "admin", "admin-pw");
    const auto lines = [&] {
        return s()
            .ExecQueryScale("SELECT COUNT(*) FROM DiningBillLine WHERE BillID = 'B1'")
            .toInt();
    };
    const int before = lines();
    const QList<std::pair<const char*, QJsonValue>> wrong{
        {"DiningNotes", true},        {"TempProductName", false}, {"StatusID", 12345},
        {"StatusID", "1' OR '1'='1"}, {"StatusID", "nan"},        {"IsPackage", "true"},
        {"ProductName", 3.5}};
    for (const auto& [key, value] : wrong) {
        QJsonObject line = halfPortion(1);
        line.insert(QLatin1String(key), value);
        const QJsonObject o = dining(admin, "SaveDiningBill", order("A01", "B1", {line}));
        EXPECT_FALSE(o.value("Success").toBool()) << key;
        // Named by its key, or, a text of the order's, by its name in words
        // with the order's refusal code.
        const QString message = o.value("ErrMessage").toString();
        EXPECT_TRUE(message.contains(QLatin1String(key)) ||
                    (o.value("ErrCode").toString() == "N" &&
                     message.contains(QStringLiteral("必须是文字"))))
            << key << " " << message.toStdString();
    }
    EXPECT_EQ(lines(), before);
    QJsonObject o = dining(admin, "BillPrintCall", {{"BillID", true}, {"BillLineID", "L1"}});
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_TRUE(o.value("ErrMessage").toString().contains("BillID"));
    // A login's password is a text and its short form a truth value.
    QString session;
    auto listener = listen("H8", &session);
    QJsonObject login = loginRequest(session, "H8", "admin", "x");
    QJsonObject data = login.value("DataValue").toObject();
    data.insert("Password", 123456);
    login.insert("DataValue", data);
    EXPECT_TRUE(call(login).value("ErrMessage").toString().contains("Password"));
    data.insert("Password", "admin-pw");
    data.insert("IsShortPass", "true");
    login.insert("DataValue", data);
    EXPECT_TRUE(call(login).value("ErrMessage").toString().contains("IsShortPass"));

    // The raw material ordered under a dish's name is refused by its own.
    QJsonObject pork = halfPortion(1);
    pork.insert("ProductID", "P5");
    pork.insert("UnitID", "U7");
    pork.insert("ProductName", QStringLiteral("宫保鸡丁"));
    o = dining(admin, "SaveDiningBill", order("A01", "B1", {pork}));
    EXPECT_EQ(o.value("ErrMessage").toString(),
              QStringLiteral("\"猪肉\"") + TDiningJService::kRawMaterialMessage);
    // An unknown dish, and an unknown bill, are said so.
    o = dining(admin, "GetAddDiningBillLine", {{"ProductID", "NO-SUCH"}});
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(), TDiningJService::kUnknownProductMessage);
    o = dining(admin, "GetDiningBillByID", {{"BillID", "NO-SUCH"}});
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(), TDiningJService::kUnknownBillMessage);
    // An opening that says neither what it opens nor what it edits is told
    // so, and an order on another device's session serves nothing.
    o = dining(admin, "DiningOpenTable", {{"TableID", "A05"}, {"Persons", 2}});
    EXPECT_EQ(o.value("ErrMessage").toString(), TDiningJService::kOpeningWithoutBillMessage);
    {
        QString other;
        auto elsewhere = listen("H7", &other);
        QJsonObject r = request(TDiningJService::kPackageName, "SaveDiningBill",
                                order("A01", "B1", {halfPortion(1)}), admin.ID, admin.Token);
        r.insert("SessionID", other);
        EXPECT_EQ(call(r).value("ErrMessage").toString(), kNoListenSessionMessage);
        EXPECT_EQ(lines(), before);
    }
    // A dish the bill does not hold is hurried nowhere, and said so.
    o = dining(admin, "BillPrintCall", {{"BillID", "B1"}, {"BillLineID", "NO-SUCH"}});
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(), TDiningJService::kUnknownLineMessage);

    // The station hears the table's name from the book.
    const Device listener2 = device("H9", "admin", "admin-pw");
    QJsonObject sent = order("A01", "B1", {halfPortion(1)});
    sent.insert("TableName", "");
    ASSERT_TRUE(dining(admin, "SaveDiningBill", sent).value("Success").toBool());
    bool named = false;
    for (int i = 0; i < 4 && !named; ++i) {
        const auto frame = listener2.Listener->ReadFrame(kPatienceMs);
        ASSERT_TRUE(frame.has_value());
        const QJsonObject n = QJsonDocument::fromJson(*frame).object();
        if (n.value("NotifyType").toString() == "notifyAddBill")
            named =
                n.value("NotifyText").toString().startsWith(QStringLiteral("餐台：一号桌 下单"));
    }
    EXPECT_TRUE(named);
}
