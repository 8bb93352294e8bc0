// Every service of the ordering server, taken from the server's own table of
// services (a service added later is swept by itself), called over real TCP
// by every kind of caller: no listener, an anonymous listener, each built-in
// user, the self-ordering customer, a tablet that proved the download
// password, a user without rights, a cashier station and an administrator.
// Each call goes with its well-formed data, then with each key of the
// request in turn holding a list, an object, null, a huge number, 5,000
// characters and control characters. After every call the server answers
// the next; a refused call writes no row of the book; and no answer gives a
// caller a bill, a table's amount or a secret its role may not read. One
// server per engine serves the whole sweep, and every caller keeps its
// login from call to call.
#include "DataSynJService.h"
#include "DeviceTestServer.h"
#include "DiningJService.h"
#include "TestStation.h"
#include "UserJService.h"
#include "qmAppEnv.h"

#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUuid>
#include <functional>

namespace {

// The malformed values each key is given in turn.
QList<std::pair<QString, QJsonValue>> malformedValues()
{
    return {{"a list", QJsonArray{1, QStringLiteral("x"), QJsonObject()}},
            {"an object", QJsonObject{{QStringLiteral("x"), 1}}},
            {"null", QJsonValue()},
            {"a huge number", 1e300},
            {"5,000 characters", QString(5000, QLatin1Char('A'))},
            {"control characters", QStringLiteral("A") + QChar(0) + QChar(1) +
                                       QStringLiteral("\n\t") + QChar(0x1b) + QChar(0x85)}};
}

// Where a malformed value goes: a key of the request, of its "DataValue", or
// of an object or the first object of a list under one of those.
struct KeyPath {
    QStringList keys; // "" stands for the first item of a list
    QString Text() const { return keys.join(QLatin1Char('.')); }
};

QList<KeyPath> keyPaths(const QJsonObject& request)
{
    QList<KeyPath> paths;
    const std::function<void(const QJsonValue&, const QStringList&)> walk =
        [&](const QJsonValue& value, const QStringList& at) {
            if (!at.isEmpty())
                paths.append({at});
            if (at.size() >= 3)
                return;
            if (value.isObject()) {
                const QJsonObject o = value.toObject();
                for (auto it = o.begin(); it != o.end(); ++it)
                    walk(it.value(), at + QStringList{it.key()});
            } else if (value.isArray() && !value.toArray().isEmpty() &&
                       value.toArray().first().isObject()) {
                walk(value.toArray().first(), at + QStringList{QString()});
            }
        };
    walk(request, {});
    return paths;
}

QJsonValue replaced(const QJsonValue& value, const QStringList& keys, qsizetype at,
                    const QJsonValue& with)
{
    if (at == keys.size())
        return with;
    if (keys[at].isEmpty()) {
        QJsonArray a = value.toArray();
        a[0] = replaced(a.first(), keys, at + 1, with);
        return a;
    }
    QJsonObject o = value.toObject();
    o[keys[at]] = replaced(o.value(keys[at]), keys, at + 1, with);
    return o;
}

} // namespace

class CallerSweepTest : public OrderingTestServer {
protected:
    enum class Role { None, Anonymous, BuiltIn, Customer, Tablet, NoRights, Station, Admin };

    struct Caller {
        Role role = Role::None;
        QString name;
        QString deviceID;
        QString deviceType = QStringLiteral("POS_ANDROID");
        QString session;
        QString token;
        QString user;
        std::unique_ptr<WireClient> listener;
    };

    static inline const QString kSynPassword = QStringLiteral("syn-7Q4z");
    static inline const QString kNoRightsPassword = QStringLiteral("w0-secret");

    void prepareBook() override
    {
        OrderingTestServer::prepareBook();
        s().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                    " VALUES ('DINING_MENU', 'DOWN_PASSWORD', :P, '_NULL')",
                    TqmParameters().Add("P", kSynPassword));
        addUser("W0", "w0", "无权限", kNoRightsPassword);
        // A raw material, which no device orders.
        s().Execute("INSERT INTO Product (ProductID, Code, Name, CategoryID, RetailPrice,"
                    " DefaultUnitID, MinUnitID, ProductType)"
                    " VALUES ('P5', '0005', '猪肉', 'C5', 0, 'U7', 'U7', 'RAW_PRODUCT')");
        s().Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
                    " VALUES ('U7', 'P5', '斤', 1, 1, 1)");
        AddTestStationSites({"ST1"});
        m_stationKey = TStationKey::Key();
    }

    // Counts every row the server writes from here on, whatever the table
    // (the sequences apart: a number drawn is no row of the restaurant's;
    // nor the bound on guessing's record of a failed login).
    void countWrites()
    {
        s().Execute("CREATE TABLE SweepWrites (N INTEGER NOT NULL)");
        s().Execute("INSERT INTO SweepWrites (N) VALUES (0)");
        QStringList tables;
        TqmDataSetPtr names =
            engine() == TestEngine::SQLite
                ? s().ExecQuery("SELECT name FROM sqlite_master WHERE type = 'table'"
                                " AND name NOT LIKE 'sqlite_%'")
                : s().ExecQuery("SELECT table_name FROM information_schema.tables"
                                " WHERE table_schema = current_schema()"
                                " AND table_type = 'BASE TABLE'");
        for (names->First(); !names->Eof(); names->Next())
            tables << names->Value(0).toString();
        if (engine() == TestEngine::PostgreSQL)
            s().Execute("CREATE FUNCTION SweepCount() RETURNS trigger LANGUAGE plpgsql AS"
                        " $$ BEGIN UPDATE SweepWrites SET N = N + 1; RETURN NULL; END $$");
        for (const QString& table : std::as_const(tables)) {
            if (table.compare("SweepWrites", Qt::CaseInsensitive) == 0 ||
                table.compare("Sequence", Qt::CaseInsensitive) == 0 ||
                table.compare("LoginGuard", Qt::CaseInsensitive) == 0)
                continue;
            if (engine() == TestEngine::SQLite) {
                for (const char* what : {"INSERT", "UPDATE", "DELETE"})
                    s().Execute(QStringLiteral("CREATE TRIGGER Sweep_%1_%2 AFTER %2 ON %1"
                                               " BEGIN UPDATE SweepWrites SET N = N + 1; END")
                                    .arg(table, QLatin1String(what)));
            } else {
                s().Execute(QStringLiteral("CREATE TRIGGER Sweep_%1 AFTER INSERT OR UPDATE OR"
                                           " DELETE ON %1 FOR EACH ROW EXECUTE FUNCTION"
                                           " SweepCount()")
                                .arg(table));
            }
        }
    }
    qint64 writes() { return VarToInt(s().ExecQueryScale("SELECT N FROM SweepWrites")); }

    QJsonObject envelope(const Caller& c, const QString& package, const QString& service,
                         const QJsonObject& data, bool dataCall) const
    {
        QJsonObject r{{"RequstType", dataCall ? "calldataservice" : "callservice"},
                      {"PackageName", package},
                      {"ServiceName", service},
                      {"DataValue", data},
                      {"DeviceID", c.deviceID},
                      {"DeviceType", c.deviceType},
                      {"DbID", TqmAppEnv::getAppEnv()->DbID},
                      {"PosSiteID", ""},
                      {"PosSiteName", ""},
                      {"UserLoginID", c.user}};
        if (!c.session.isEmpty())
            r.insert("SessionID", c.session);
        if (!c.token.isEmpty())
            r.insert(TDeviceLogin::kTokenKey, c.token);
        return r;
    }

    static QJsonObject callOf(const QByteArray& reply)
    {
        return QJsonDocument::fromJson(reply.endsWith(kFrameEnd) ? reply.chopped(1) : reply)
            .object();
    }

    // The well-formed data of each service for the caller: the table of the
    // test, beside the server's table of services.
    QJsonObject sample(const QString& service, const Caller& c) const
    {
        const bool guest = c.role == Role::Customer;
        const QString table = guest ? QStringLiteral("A05") : QStringLiteral("A01");
        const QString bill = guest ? m_customerBill : QStringLiteral("B1");
        const auto login = [&](const QString& name, const QString& password) {
            return QJsonObject{{"SoftVersion", kVersion},    {"LoginName", name},
                               {"Password", password},       {"IsShortPass", false},
                               {"DeviceType", c.deviceType}, {"DeviceName", "设备" + c.deviceID}};
        };
        QJsonObject ordered = order(table, bill, {halfPortion(1)});
        ordered.insert("OrderID", QUuid::createUuid().toString());
        QJsonObject notice = NewNotifySO();
        notice["NotifyText"] = QStringLiteral("巡检");
        notice["PosSiteID"] = "";
        const QHash<QString, QJsonObject> samples{
            {"SendNofity", notice},
            {"UserLogin", c.role == Role::Admin      ? login("admin", "admin-pw")
                          : c.role == Role::NoRights ? login("w0", kNoRightsPassword)
                          : c.role == Role::BuiltIn  ? login(c.user, QString())
                                                     : login("admin", "guess-0000")},
            {"GetDiningCustomerUserLogin",
             {{"SoftVersion", kVersion}, {"DeviceType", c.deviceType}, {"DeviceName", "平板"}}},
            {"GetWaiters", {}},
            {"AuthDataSyn", {{"SynPassword", kSynPassword}}},
            {"GetDataSynContent", {}},
            {"GetDiningTable", {{"TableTypeID", "TT1"}}},
            {"GetUserLogin", {}},
            {"GetDiningTableType", {}},
            {"GetCategorys", {}},
            {"GetProductByCategoryID", {{"CategoryID", "C1"}}},
            {"GetProductAssembles", {}},
            {"GetProductPropertys", {}},
            {"GetSystting", {}},
            {"GetUnits", {}},
            {"GetCookNotes", {}},
            {"GetMenuLayoutIDs", {}},
            {"GetMenuLayout", {{"LayoutID", 1001}}},
            {"GetImageInfoList", {}},
            {"GetImageData", {{"ImageID", "5001"}}},
            {"GetTableTypeAll", {}},
            {"GetTableByTypeID", {{"TableTypeID", "TT1"}, {"TableID", ""}}},
            {"GetBizTimeInfo", {}},
            {"GetWaitingTable", {{"TableTypeID", "TT1"}, {"ExcludeTableID", "A02"}}},
            {"GetOpenTableInfoByID", {{"TableID", table}}},
            {"GetUnitByProductID", {{"ProductID", "P1"}}},
            {"GetRootCategory", {}},
            {"GetProductAllByCategoryID", {{"CategoryID", "C1"}}},
            {"GetProductBySerach", {{"Search", "GBJD"}}},
            {"GetProductOutDiningItems", {}},
            {"GetDiningBillByID", {{"BillID", bill}}},
            {"GetDiningMethodMemos", {{"Search", ""}}},
            {"DiningOpenTable",
             {{"TableID", "A02"},
              {"EditStyle", "new"},
              {"DataVersion", ""},
              {"Persons", 2},
              {"WaiterID", "E1"},
              {"TimeID", "T2"},
              {"CheckOutNotes", "靠窗"}}},
            {"DiningChangeTable",
             {{"BillID", bill},
              {"SourceTableID", table},
              {"TargetTableID", "B01"},
              {"DataVersion", ""}}},
            {"GetAddDiningBillLine", {{"ProductID", "P1"}}},
            {"BillPrintCall", {{"BillID", bill}, {"BillLineID", m_line}}},
            {"SaveDiningMethodMemo", {{"Memo", "少盐;多葱"}}},
            {"SaveDiningBill", ordered},
            {"OpenAddDiningBill", ordered},
        };
        return samples.value(service, QJsonObject{{"?", "no sample"}});
    }
    bool hasSample(const QString& service) const
    {
        return sample(service, Caller()) != QJsonObject{{"?", "no sample"}};
    }

    // What the answer to the caller may not hold, as the failure's text;
    // empty when it holds nothing it may not.
    QString leak(const Caller& c, const QByteArray& reply, const QList<Caller*>& everyone)
    {
        const QString text = QString::fromUtf8(reply);
        for (const QString& secret :
             {m_stationKey, kSynPassword, QStringLiteral("admin-pw"), kNoRightsPassword})
            if (text.contains(secret))
                return "a secret of the book";
        for (const Caller* other : everyone)
            if (other != &c && !other->token.isEmpty() && text.contains(other->token))
                return "the token of " + other->name;
        if (carriesSql(reply))
            return "a statement or the driver's words";
        const bool staff = c.role == Role::Admin || c.role == Role::NoRights;
        if (text.contains("pbkdf2") && !staff && c.role != Role::Tablet)
            return "the users' password verifiers";
        const QString own = c.role == Role::Customer ? TDeviceLogin::TableOf(c.token) : QString();
        QString found;
        const QJsonValue value =
            reply.endsWith(kFrameEnd) ? QJsonValue(callOf(reply)) : QJsonValue(QJsonObject());
        ForEachObject(value, [&](const QJsonObject& o) {
            const bool bill = o.contains("BillLines") || o.contains("PayableAmount") ||
                              o.contains("ExpendAmount");
            const bool amount = o.value("Info1").toString().startsWith(QStringLiteral("(") + _CRY);
            if (!found.isEmpty() || (!bill && !amount) || staff)
                return;
            if (own.isEmpty() || o.value("TableID").toString() != own)
                found = (bill ? QStringLiteral("the bill of ") : QStringLiteral("the amount of ")) +
                        o.value("TableID").toString();
        });
        return found;
    }

    QString m_stationKey;
    QString m_customerBill;
    QString m_line;
};

TEST_P(CallerSweepTest, EveryServiceByEveryCallerWithEveryMalformedKey)
{
    const quint16 port = server.ServerPort();
    // The callers, each logged in its own way once, for the whole sweep.
    std::vector<std::unique_ptr<Caller>> callers;
    const auto add = [&](Role role, const QString& name, const QString& deviceID) {
        auto c = std::make_unique<Caller>();
        c->role = role;
        c->name = name;
        c->deviceID = deviceID;
        callers.push_back(std::move(c));
        return callers.back().get();
    };
    add(Role::None, "no listener", "X0");
    Caller* anonymous = add(Role::Anonymous, "an anonymous listener", "X1");
    anonymous->listener = listen(anonymous->deviceID, &anonymous->session);
    TqmDataSetPtr builtIn = s().ExecQuery("SELECT UserLoginID FROM UserLogin WHERE IsSysInner = 1");
    ASSERT_FALSE(builtIn->IsEmpty());
    for (builtIn->First(); !builtIn->Eof(); builtIn->Next()) {
        const QString id = builtIn->AsString("UserLoginID");
        Caller* c = add(Role::BuiltIn, "the built-in user " + id, "X2-" + id);
        c->user = id;
        c->listener = listen(c->deviceID, &c->session);
        // Its road of a password is closed: it holds no token.
        const QJsonObject o = call(
            envelope(*c, TUserJService::kPackageName, "UserLogin", sample("UserLogin", *c), false));
        EXPECT_FALSE(o.value("Success").toBool()) << id.toStdString();
    }
    const auto synToken = [&](const Caller& c) {
        return call(envelope(c, TDataSynJService::kPackageName, "AuthDataSyn",
                             {{"SynPassword", kSynPassword}}, false))
            .value("DataValue")
            .toObject()
            .value(TDeviceLogin::kTokenKey)
            .toString();
    };
    Caller* guest = add(Role::Customer, "the self-ordering customer", "PAD1");
    guest->deviceType = "POS_PAD";
    guest->listener = listen(guest->deviceID, &guest->session);
    guest->token = synToken(*guest);
    guest->token = call(envelope(*guest, TUserJService::kPackageName, "GetDiningCustomerUserLogin",
                                 sample("GetDiningCustomerUserLogin", *guest), false))
                       .value("DataValue")
                       .toObject()
                       .value(TDeviceLogin::kTokenKey)
                       .toString();
    ASSERT_FALSE(guest->token.isEmpty());
    Caller* tablet = add(Role::Tablet, "a tablet", "PAD2");
    tablet->deviceType = "POS_PAD";
    tablet->token = synToken(*tablet);
    ASSERT_FALSE(tablet->token.isEmpty());
    Caller* noRights = add(Role::NoRights, "a user without rights", "H2");
    noRights->listener = listen(noRights->deviceID, &noRights->session);
    noRights->token = login(noRights->session, noRights->deviceID, "w0", kNoRightsPassword);
    Caller* station = add(Role::Station, "a station", "ST1");
    station->deviceType = "POS_PC";
    station->user = "10000";
    {
        station->listener = std::make_unique<WireClient>(port);
        ASSERT_TRUE(station->listener->Connected());
        station->listener->Send({{"RequstType", "listenregister"},
                                 {"DeviceID", "ST1"},
                                 {"DeviceType", "POS_PC"},
                                 {"UserLoginID", "10000"},
                                 {"StationProof", TestStationProof("ST1")}});
        const QJsonObject o =
            QJsonDocument::fromJson(station->listener->ReadFrame(kPatienceMs).value_or("{}"))
                .object();
        ASSERT_TRUE(o.value("Station").toBool());
        station->session = o.value("SessionID").toString();
    }
    Caller* admin = add(Role::Admin, "an administrator", "H1");
    admin->listener = listen(admin->deviceID, &admin->session);
    admin->token = login(admin->session, admin->deviceID, "admin", "admin-pw");

    // The guest's table (its first), with a dish of its own, and a dish of
    // another table, B1's, to hurry.
    {
        QJsonObject r = envelope(*guest, TDiningJService::kPackageName, "OpenAddDiningBill",
                                 order("A05", "", {halfPortion(1)}), false);
        const QJsonObject o = call(r);
        ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
        m_customerBill = o.value("DataValue").toObject().value("BillID").toString();
        ASSERT_EQ(TDeviceLogin::TableOf(guest->token), "A05");
        ASSERT_TRUE(call(envelope(*admin, TDiningJService::kPackageName, "SaveDiningBill",
                                  order("A01", "B1", {halfPortion(2)}), false))
                        .value("Success")
                        .toBool());
        m_line = VarToString(
            s().ExecQueryScale("SELECT BillLineID FROM DiningBillLine WHERE BillID = 'B1'"));
    }
    countWrites();

    QList<Caller*> everyone;
    for (auto& c : callers)
        everyone << c.get();
    const auto methods = TJServiceRegistry::Methods();
    int calls = 0;
    qint64 written = writes();
    for (const auto& [package, service] : methods) {
        // The probes other tests of this program register are no service of
        // the server.
        if (package.startsWith("TestJService."))
            continue;
        ASSERT_TRUE(hasSample(service))
            << "no well-formed data for " << package.toStdString() << "." << service.toStdString();
        const auto method = TJServiceRegistry::FindMethod(package, service);
        ASSERT_TRUE(method);
        const bool dataCall = !method->json;
        for (Caller* c : everyone) {
            const QJsonObject base = envelope(*c, package, service, sample(service, *c), dataCall);
            QList<std::pair<QString, QJsonObject>> requests{{"well-formed", base}};
            for (const KeyPath& path : keyPaths(base))
                for (const auto& [what, value] : malformedValues())
                    requests.append({path.Text() + " as " + what,
                                     replaced(base, path.keys, 0, value).toObject()});
            for (const auto& [what, request] : requests) {
                SCOPED_TRACE(package.toStdString() + "." + service.toStdString() + " by " +
                             c->name.toStdString() + ", " + what.toStdString());
                const std::optional<QByteArray> reply =
                    WireClient::Exchange(port, JsonToReplyText(request) + kFrameEnd, kPatienceMs);
                ++calls;
                ASSERT_TRUE(reply.has_value()) << "the server did not answer";
                bool refused = false;
                if (!dataCall || request.value("RequstType") != "calldataservice") {
                    // An answer the device can read: an object with "Success",
                    // or the end mark alone for a service class that is none.
                    ASSERT_TRUE(reply->endsWith(kFrameEnd)) << reply->left(300).toStdString();
                    if (*reply != QByteArray(1, kFrameEnd)) {
                        const QJsonObject o = callOf(*reply);
                        ASSERT_TRUE(o.value("Success").isBool()) << reply->left(300).toStdString();
                        refused = !o.value("Success").toBool();
                        // A login the caller logs in by: it goes on with the
                        // token it got.
                        const QString token = o.value("DataValue")
                                                  .toObject()
                                                  .value(TDeviceLogin::kTokenKey)
                                                  .toString();
                        const bool own = (service == "UserLogin" &&
                                          (c->role == Role::Admin || c->role == Role::NoRights)) ||
                                         (service == "GetDiningCustomerUserLogin" &&
                                          c->role == Role::Customer) ||
                                         (service == "AuthDataSyn" && c->role == Role::Tablet);
                        if (!token.isEmpty() && own && request.value("DeviceID") == c->deviceID)
                            c->token = token;
                    } else {
                        refused = true;
                    }
                }
                const QString leaked = leak(*c, *reply, everyone);
                EXPECT_TRUE(leaked.isEmpty()) << "gave away " << leaked.toStdString() << ": "
                                              << reply->left(300).toStdString();
                const qint64 now = writes();
                if (refused) {
                    EXPECT_EQ(now, written)
                        << "a refused call wrote rows: " << reply->left(300).toStdString();
                }
                written = now;
            }
        }
    }
    EXPECT_GT(calls, 10000);
    // Nothing failed inside: the services refused what they were given, in
    // their words.
    const QStringList failures =
        errorLog().split(QLatin1Char('\n')).filter(QStringLiteral("出错："));
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).left(4000).toStdString();
    // And the server still takes the administrator's order.
    const QJsonObject o = call(envelope(*admin, TDiningJService::kPackageName, "SaveDiningBill",
                                        order("A01", "B1", {halfPortion(1)}), false));
    EXPECT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
}

QM_INSTANTIATE_BOOK_TESTS(CallerSweepTest);

// The protocol document says who may call every service the server
// registers, and what its request holds: each one, taken from the server's
// own table, stands in the row of its callers in the document's table of
// who may call what and in a row of the table of request keys, so a
// service added later and left out of the document fails here.
TEST(ProtocolDocumentTest, EveryRegisteredServiceIsInTheRowOfItsCallers)
{
    QFile file(TestSourceDir() + QStringLiteral("/docs/DEVICE-PROTOCOL.md"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QString document = QString::fromUtf8(file.readAll());
    const qsizetype table = document.indexOf(QStringLiteral("Who may call what"));
    ASSERT_GE(table, 0);
    QHash<TJAccess, QString> rows;
    for (const QString& line : document.mid(table).split(QLatin1Char('\n')).mid(0, 12)) {
        if (line.startsWith(QStringLiteral("| anyone |")))
            rows[TJAccess::Open] = rows[TJAccess::Login] = line;
        else if (line.startsWith(QStringLiteral("| a tablet's or a user's token |")))
            rows[TJAccess::Device] = line;
        else if (line.startsWith(QStringLiteral("| a user's token")))
            rows[TJAccess::User] = line;
    }
    ASSERT_EQ(rows.size(), 4);
    int services = 0;
    for (const auto& [package, service] : TJServiceRegistry::Methods()) {
        // The tests' own probes are no service of the server.
        if (package.startsWith(QStringLiteral("Test")))
            continue;
        const auto method = TJServiceRegistry::FindMethod(package, service);
        ASSERT_TRUE(method.has_value());
        const QString row = rows.value(method->access);
        EXPECT_TRUE(row.contains('"' + service + '"'))
            << (package + "." + service).toStdString() << " is not in the row of its callers";
        // And its request's keys are given.
        static const QRegularExpression keysRow(QStringLiteral("^\\| \"([^|]*)\" \\| "),
                                                QRegularExpression::MultilineOption);
        bool described = false;
        for (auto it = keysRow.globalMatch(document); it.hasNext() && !described;) {
            const QString names = it.next().captured(1);
            described = names.startsWith(package + "\" ") &&
                        (names.contains('"' + service + '"') || names.endsWith('"' + service));
        }
        EXPECT_TRUE(described) << (package + "." + service).toStdString()
                               << " has no row of its request's keys";
        ++services;
    }
    EXPECT_GT(services, 30);
}
