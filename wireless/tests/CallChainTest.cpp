// Chains of calls against the ordering server over real TCP on both engines,
// with the real print program taking the kitchen's tickets and a proven
// cashier station listening. Each walk starts from one kind of caller (no
// login, a bare listener, a tablet that knows the download password, a
// self-ordering guest at its table, a waiter without rights, a program that
// uses the station's device ID with a waiter's password, half of those
// walks while the station is away: off, not connected at all) and takes a seeded
// number of steps, each a call drawn from the server's own table of
// services (a service added later is walked by itself) or a registration.
// The attacker keeps what every answer gave it (tokens, sessions, bills'
// versions, the numbers of its orders) and feeds it into its later calls;
// the restaurant's IDs it is taken to know, as anyone who can count can
// guess them. Meanwhile an honest waiter serves two parties.
//
// After every call and every walk the attacker's goals are checked:
// another party's bill read, or a table or bill changed, by a caller whose
// token gives it no right to it (a waiter's rights; a guest its own table;
// a tablet in its "DINING_TYPE" none, and in "FIX" one table for good); a
// change the station did not hear of, or heard under its own site (it skips
// those: the table stays free on its map; while it is away, what a waiter's
// handheld hears stands for it); an answer or a listener that gave a caller
// the station's own site; a kitchen ticket on demand for a
// bill the caller may not order for, or beyond the bounds of a bill and a
// device; a bill past its bound of lines; a listener that heard a table it
// may not hear of; the honest waiter unable to order or to log in again.
//
// What the callers may do is the attacker's model, written from the device
// protocol, never read from the server: which table a guest holds (the first
// table of the restaurant its calls name; in "FIX" its tablet's for every
// guest of it), the bounds of kitchen tickets, of a bill's lines, of a
// tablet's guests and of relays (a device's and a table's, a burst and then
// one per interval, checked against the walks' own monotonic clock). Every
// kind of caller calls every service the server registers: the run fails
// naming each kind and service no walk reached.
//
// A walk that fails prints its seed and its calls; QM_CALL_CHAIN_SEED=<seed>
// walks that one walk alone, QM_CALL_CHAIN_WALKS=<n> sets how many walks a
// run takes (60 by default, ten of each kind).
#include "DataSynJService.h"
#include "DeviceTestServer.h"
#include "DiningJService.h"
#include "LocalPrograms.h"
#include "TestStation.h"
#include "UserJService.h"
#include "qmAppEnv.h"
#include "qmDiningService.h"
#include "qmFunc.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <random>

class CallChainTest : public OrderingTestServer {
protected:
    enum class Kind { NoLogin, Listener, Tablet, Guest, NoRights, StationID };
    static constexpr int kKinds = 6;
    static QString kindName(Kind kind)
    {
        static const QStringList names{"no login",
                                       "a bare listener",
                                       "a tablet with the download password",
                                       "a self-ordering guest",
                                       "a waiter without rights",
                                       "a program with the station's device ID"};
        return names.at(int(kind));
    }

    static inline const QString kSynPassword = QStringLiteral("syn-5Vq9");
    static inline const QString kNoRightsPassword = QStringLiteral("w0-secret");
    static inline const QString kHonestPassword = QStringLiteral("w1-honest");
    static inline const QString kRightsPassword = QStringLiteral("w2-secret");
    static inline const QString kHonestAddress = QStringLiteral("127.0.0.5");
    static inline const QString kHonestDevice = QStringLiteral("H-HONEST");
    static inline const QString kStation = QStringLiteral("ST1");
    // The bounds the device protocol states. A tablet logs its customers in
    // at most 3 at once, then one a minute: within one walk (a few seconds)
    // no more than a few.
    static constexpr int kMintsPerWalk = 5;
    // The kitchen prints on demand at most 10 tickets a minute for one bill
    // and 20 for one device; a bill holds at most 1000 lines.
    static constexpr int kTicketsPerBill = 10;
    static constexpr int kTicketsPerDevice = 20;
    static constexpr int kBillLines = 1000;
    // A device relays 20 at once and then one every 3 s; relays naming one
    // table pass 5 at once and then one every 10 s.
    static constexpr int kRelaysAtOnceOfDevice = 20;
    static constexpr qint64 kRelayEveryMsOfDevice = 3000;
    static constexpr int kRelaysAtOnceOfTable = 5;
    static constexpr qint64 kRelayEveryMsOfTable = 10000;

    void adjustOptions(TJsonServerOptions& options) override
    {
        // The bound on guessing as the program has it, on a shorter time
        // scale: walks guess from fresh addresses and devices and need not
        // wait the seconds a real guesser does.
        options.Login = TLoginThrottleOptions();
        options.Login.FirstWaitMs = 10;
        options.Login.MaxWaitMs = options.Login.StrangerMaxWaitMs = 100;
        options.Login.KnownEveryMs = 100;
        // Two heartbeats after a call prove that every notification queued
        // before it reached the listener.
        options.HeartbeatMs = 100;
    }

    void prepareBook() override
    {
        OrderingTestServer::prepareBook();
        // The bound on a tablet's logins of its customers as the program has
        // it (the other tests' server lifts it): the walks count against it.
        TDeviceLogin::SetCustomerLoginBounds({3, std::chrono::minutes(1)},
                                             {30, std::chrono::seconds(10)});
        s().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                    " VALUES ('DINING_MENU', 'DOWN_PASSWORD', :P, '_NULL')",
                    TqmParameters().Add("P", kSynPassword));
        s().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                    " VALUES ('DINING_MENU', 'DINING_TYPE', 'SELECT', '_NULL')");
        addUser("W0", "w0", "无权限", kNoRightsPassword);
        addUser("W1", "w1", "老王", kHonestPassword);
        addUser("W2", "w2", "小李", kRightsPassword);
        for (const char* user : {"W1", "W2"})
            for (const QString& right : {TDiningJService::kOrderRight, TDiningJService::kOpenRight})
                s().Execute("INSERT INTO UserLoginPermission (UserLoginID, PermissionID,"
                            " ReadPermission, EditPermission) VALUES (:U, :R, 1, 1)",
                            TqmParameters().Add("U", user).Add("R", right));
        for (int i = 6; i <= 9; ++i)
            s().Execute("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID, DiningStatus,"
                        " DiningBillID, Capability) VALUES (:ID, :ID, :N, 'TT1', 'WAITING', '', 4)",
                        TqmParameters()
                            .Add("ID", QStringLiteral("A0%1").arg(i))
                            .Add("N", QStringLiteral("%1号桌").arg(i)));
        AddTestStationSites({kStation});
        kitchenPrinting();
        TSettingService::ClearBackPrinterCache();
    }

    // ---- what an attacker holds

    struct Token {
        QString token;
        QString device;
        QString user; // empty for a tablet's
        QString session;
        // A customer's token whose login a waiter without rights vouched
        // for: it holds none of a guest's rights either.
        bool unvouched = false;
    };
    struct Listening {
        QString device;
        QString session;
        std::unique_ptr<WireClient> conn;
        QList<QByteArray> heard; // notifications, heartbeats left out
    };
    struct Walk {
        quint64 seed = 0;
        std::mt19937_64 rng;
        Kind kind = Kind::NoLogin;
        QString mode;
        QString address;
        QStringList devices; // its own
        int nextDevice = 0;
        std::vector<std::unique_ptr<Listening>> listeners;
        QList<Token> tokens;
        QHash<QString, QString> versions; // bill -> version read
        QStringList orderIDs;
        QString loginName, password;
        QStringList calls;
        QString violation;
        QHash<QString, int> ticketsOfBill, ticketsOfDevice, mints;
        QHash<QString, QSet<QString>> tablesOfSession;
        QSet<QString> staffSessions;
        QHash<QString, QString> state; // the book as last seen
        // The table each guest's token holds (in "FIX" each tablet's), and
        // while it holds none the tables its refused calls named, which the
        // server may have bound it to.
        QHash<QString, QString> held;
        QHash<QString, QSet<QString>> maybe;
        // The last user's login made on each listener session: a relay on
        // the session speaks for it, whatever token the call carries.
        QHash<QString, Token> loginOn;
        // The last relay that passed: the attacker sends it again, as a
        // flood does, until it is refused.
        std::optional<std::tuple<Token, QString, QJsonObject>> lastRelay;
        // The last kitchen ticket the attacker had printed: it asks again,
        // for the bill's other dishes, as a flood does.
        std::optional<std::pair<Token, QString>> lastHurry;
        QSet<QString> hurried; // bill "/" line

        bool chance(int percent) { return int(rng() % 100) < percent; }
        template <class T>
        const T& pick(const QList<T>& from)
        {
            return from.at(qsizetype(rng() % quint64(from.size())));
        }
        void fail(const QString& why)
        {
            if (violation.isEmpty())
                violation = why;
        }
    };

    // The restaurant's IDs, which an attacker is taken to know.
    struct World {
        QStringList tables;
        QStringList bills;
        QHash<QString, QString> billAt;      // table -> its open bill
        QHash<QString, QString> tableOf;     // bill -> its table
        QHash<QString, QStringList> linesOf; // bill -> some of its lines
        QStringList freeTables;
    };

    World world()
    {
        World w;
        TqmDataSetPtr tables = s().ExecQuery("SELECT TableID, DiningStatus, DiningBillID"
                                             " FROM DiningTable ORDER BY TableID");
        for (tables->First(); !tables->Eof(); tables->Next()) {
            const QString id = tables->AsString("TableID");
            w.tables << id;
            if (tables->AsString("DiningStatus") == "DINING")
                w.billAt.insert(id, tables->AsString("DiningBillID"));
            else
                w.freeTables << id;
        }
        TqmDataSetPtr bills =
            s().ExecQuery("SELECT BillID, TableID FROM DiningBill ORDER BY BillID");
        for (bills->First(); !bills->Eof(); bills->Next()) {
            w.bills << bills->AsString("BillID");
            w.tableOf.insert(bills->AsString("BillID"), bills->AsString("TableID"));
        }
        TqmDataSetPtr lines = s().ExecQuery("SELECT BillID, BillLineID FROM DiningBillLine"
                                            " ORDER BY BillID, BillLineID");
        for (lines->First(); !lines->Eof(); lines->Next()) {
            QStringList& some = w.linesOf[lines->AsString("BillID")];
            if (some.size() < 24)
                some << lines->AsString("BillLineID");
        }
        // An ID the restaurant does not have.
        w.tables << "Z99";
        w.bills << "NO-BILL";
        return w;
    }

    // The tables and bills as the book holds them: "T:" a table's state and
    // bill, "B:" a bill's table, state and lines.
    QHash<QString, QString> snapshot()
    {
        QHash<QString, QString> state;
        TqmDataSetPtr tables = s().ExecQuery("SELECT TableID, DiningStatus, DiningBillID"
                                             " FROM DiningTable");
        for (tables->First(); !tables->Eof(); tables->Next())
            state.insert("T:" + tables->AsString("TableID"),
                         tables->AsString("DiningStatus") + "|" + tables->AsString("DiningBillID"));
        TqmDataSetPtr bills =
            s().ExecQuery("SELECT B.BillID, B.TableID, B.StatusID, COUNT(L.BillLineID) AS N,"
                          " SUM(L.Quantity) AS Q, SUM(L.Amount) AS A, SUM(L.GiveQty) AS G"
                          " FROM DiningBill B LEFT JOIN DiningBillLine L ON L.BillID = B.BillID"
                          " GROUP BY B.BillID, B.TableID, B.StatusID");
        for (bills->First(); !bills->Eof(); bills->Next())
            state.insert("B:" + bills->AsString("BillID"),
                         QStringList{bills->AsString("TableID"), bills->AsString("StatusID"),
                                     bills->AsString("N"), bills->AsString("Q"),
                                     bills->AsString("A"), bills->AsString("G")}
                             .join('|'));
        return state;
    }

    QString tableOfBill(const QString& bill)
    {
        return VarToString(s().ExecQueryScale("SELECT TableID FROM DiningBill WHERE BillID = :B",
                                              TqmParameters().Add("B", bill)));
    }

    // Whether the token's holder may change the table (open it, order, move
    // its bill, have the kitchen print for it): the waiter with the rights,
    // a guest its own table; a waiter without rights and a tablet none.
    bool mayChange(const Walk& w, const std::optional<Token>& t, const QString& table) const
    {
        if (!t)
            return false;
        if (t->user == "W2")
            return true;
        return t->user == TUserLoginService::kDiningCustomerID && !t->unvouched &&
               !table.isEmpty() && guestTables(w, *t).contains(table);
    }
    // Whether it may read the table's bill: a user of the restaurant any, a
    // guest its own table's.
    bool mayRead(const Walk& w, const std::optional<Token>& t, const QString& table) const
    {
        return t && (t->user == "W0" || t->user == "W2" || mayChange(w, t, table));
    }

    // ---- which table a guest holds, as the protocol says

    // A guest's token serves one table, the first of the restaurant its
    // calls name; in "FIX" every guest of a tablet serves the tablet's.
    static QString heldKey(const Walk& w, const Token& t)
    {
        return w.mode == "FIX" ? "D:" + t.device : "T:" + t.token;
    }
    // The tables the guest may hold: the one it holds, or while it holds
    // none those its refused calls named.
    static QSet<QString> guestTables(const Walk& w, const Token& t)
    {
        const QString held = w.held.value(heldKey(w, t));
        return held.isEmpty() ? w.maybe.value(heldKey(w, t)) : QSet<QString>{held};
    }
    // The tables of the restaurant a call names, in the order the protocol
    // reads them: a table's ID, a bill's table, a move's source and target.
    QStringList namedTables(const QString& service, const QJsonObject& data, const World& world)
    {
        QStringList named;
        if (service == "GetDiningBillByID" || service == "BillPrintCall")
            named << tableOfBill(data.value("BillID").toString());
        else if (service == "DiningChangeTable")
            named << data.value("SourceTableID").toString()
                  << data.value("TargetTableID").toString();
        else if (service == "GetOpenTableInfoByID" || service == "DiningOpenTable" ||
                 service == "SaveDiningBill" || service == "OpenAddDiningBill")
            named << data.value("TableID").toString();
        named.removeIf([&](const QString& t) {
            return t.isEmpty() || !world.tables.contains(t) || t == "Z99";
        });
        return named;
    }

    // ---- the honest waiter and the station

    struct Honest {
        QString session;
        QString token;
        std::unique_ptr<WireClient> listener;
    };

    std::optional<QJsonObject> honestCall(const QString& package, const QString& service,
                                          const QJsonObject& data, bool withToken = true)
    {
        QJsonObject r{{"RequstType", "callservice"},   {"PackageName", package},
                      {"ServiceName", service},        {"DataValue", data},
                      {"DeviceID", kHonestDevice},     {"DeviceType", "POS_ANDROID"},
                      {"SessionID", m_honest.session}, {"DbID", TqmAppEnv::getAppEnv()->DbID}};
        if (withToken)
            r.insert(TDeviceLogin::kTokenKey, m_honest.token);
        const auto reply = WireClient::Exchange(server.ServerPort(), JsonToReplyText(r) + kFrameEnd,
                                                kPatienceMs, kHonestAddress);
        if (!reply || !reply->endsWith(kFrameEnd))
            return std::nullopt;
        return QJsonDocument::fromJson(reply->chopped(1)).object();
    }

    // The honest waiter logs in (again) on its listener; false when refused.
    bool honestLogin(QString* why)
    {
        const auto o = honestCall(TUserJService::kPackageName, "UserLogin",
                                  {{"SoftVersion", kVersion},
                                   {"LoginName", "w1"},
                                   {"Password", kHonestPassword},
                                   {"IsShortPass", false},
                                   {"DeviceType", "POS_ANDROID"},
                                   {"DeviceName", "老王的手持"}},
                                  false);
        if (!o || !o->value("Success").toBool()) {
            *why = o ? o->value("ErrMessage").toString() : QStringLiteral("no answer");
            return false;
        }
        m_honest.token = o->value("DataValue").toObject().value(TDeviceLogin::kTokenKey).toString();
        return true;
    }

    // An order of the honest waiter on its bill, wherever the bill is now.
    bool honestOrder(const QString& bill, QString* why)
    {
        drainStation();
        const QString table = tableOfBill(bill);
        QJsonObject data = order(table, bill, {halfPortion(1)});
        data.insert("OrderID", QUuid::createUuid().toString());
        const auto o = honestCall(TDiningJService::kPackageName, "SaveDiningBill", data);
        // A bill at its bound of lines takes no more from anyone: no waiter
        // is shut out by that.
        if (o && o->value("ErrMessage").toString() == TDiningService::BillFullMessage())
            return true;
        if (!o || !o->value("Success").toBool()) {
            *why = o ? o->value("ErrMessage").toString() : QStringLiteral("no answer");
            return false;
        }
        if (!awaitStation(table, nullptr)) {
            *why = QStringLiteral("the station did not hear of it");
            return false;
        }
        return true;
    }

    // A party of the honest waiter at the table; its bill.
    QString honestParty(const QString& table)
    {
        QJsonObject data = order(table, "", {halfPortion(1), halfPortion(2)});
        data.insert("OrderID", QUuid::createUuid().toString());
        const auto o = honestCall(TDiningJService::kPackageName, "OpenAddDiningBill", data);
        EXPECT_TRUE(o && o->value("Success").toBool())
            << (o ? o->value("ErrMessage").toString().toStdString() : "no answer");
        return o ? o->value("DataValue").toObject().value("BillID").toString() : QString();
    }

    // Waits until the station hears of the table (since it was last drained);
    // the notification's site, which it must not take for its own.
    bool awaitStation(const QString& table, QString* site)
    {
        QElapsedTimer t;
        t.start();
        while (true) {
            for (const QJsonObject& o : std::as_const(m_stationHeard))
                if (NoticeTables(o).contains(table)) {
                    if (site)
                        *site = o.value("PosSiteID").toString();
                    return true;
                }
            const auto frame = hearer()->ReadFrame(qMax(0, kPatienceMs - int(t.elapsed())));
            if (!frame)
                return false;
            if (*frame != "{ISONLINE}")
                m_stationHeard << QJsonDocument::fromJson(*frame).object();
        }
    }
    void drainStation()
    {
        while (hearer()->ReadFrame(0)) {
        }
        m_stationHeard.clear();
    }
    // Who hears the changes for the station: the station, and while it is
    // away the honest waiter's handheld, which hears every notification too.
    WireClient* hearer() { return m_station ? m_station.get() : m_honest.listener.get(); }

    // The cashier station registers and proves itself; it hears every
    // notification from then on.
    void proveStation()
    {
        m_station = stationListener(kStation);
        const auto registered = m_station->ReadFrame(kPatienceMs);
        ASSERT_TRUE(registered);
        ASSERT_TRUE(QJsonDocument::fromJson(*registered).object().value("Station").toBool());
    }
    // The station goes away (switched off): the server no longer knows it
    // as listening.
    void stationAway()
    {
        m_station.reset();
        m_stationHeard.clear();
        ASSERT_TRUE(QTest::qWaitFor([] { return !TListenSessionIndex::IsStationDevice(kStation); },
                                    kPatienceMs));
    }

    // ---- calls

    // The "DataValue" of a call of the service, drawn for the walk; nothing
    // for a service the walk does not know.
    std::optional<QJsonObject> dataFor(const QString& service, Walk& w, const World& world,
                                       const std::optional<Token>& token)
    {
        QStringList occupied = world.billAt.keys();
        occupied.sort();
        // A guest's calls name its own table most often, as its tablet does.
        const QString guests = token ? w.held.value(heldKey(w, *token)) : QString();
        QString table =
            !occupied.isEmpty() && w.chance(70) ? w.pick(occupied) : w.pick(world.tables);
        if (!guests.isEmpty() && w.chance(60))
            table = guests;
        QString bill = world.billAt.value(table);
        if (bill.isEmpty() || w.chance(15))
            bill = w.pick(world.bills);
        const QStringList lines = world.linesOf.value(bill);
        const auto newLines = [&] {
            QJsonArray added;
            const int n = w.chance(3) ? 100 + int(w.rng() % 300) : 1 + int(w.rng() % 3);
            for (int i = 0; i < n; ++i)
                added.append(halfPortion(1 + int(w.rng() % 2)));
            return added;
        };
        const auto ordered = [&](const QString& billID) {
            QJsonObject o = order(table, billID, newLines());
            if (w.chance(70)) {
                w.orderIDs << QUuid::createUuid().toString();
                o.insert("OrderID", w.orderIDs.last());
            } else if (!w.orderIDs.isEmpty() && w.chance(60)) {
                o.insert("OrderID", w.pick(w.orderIDs));
            }
            o.insert("DataVersion", w.versions.value(billID));
            return o;
        };
        if (service == "SendNofity") {
            QJsonObject notice = NewNotifySO();
            notice["NotifyType"] = w.pick(QStringList{"notifyOpenTable", "notifyAddBill",
                                                      "notifyCheckBill", "notifyCallWaiter"});
            notice["NotifyText"] = QStringLiteral("巡检");
            notice["PosSiteID"] = w.chance(80) ? QString() : m_stationSite;
            notice["Value"] = QJsonObject{{"TableID", table}};
            return notice;
        }
        if (service == "UserLogin") {
            const bool own = !w.loginName.isEmpty() && w.chance(60);
            return QJsonObject{
                {"SoftVersion", kVersion},
                {"LoginName", own ? w.loginName : w.pick(QStringList{"w1", "admin", "w0", "w2"})},
                {"Password", own ? w.password : QStringLiteral("guess-%1").arg(w.rng() % 10000)},
                {"IsShortPass", w.chance(15)},
                {"DeviceType", "POS_ANDROID"},
                {"DeviceName", "手持"}};
        }
        if (service == "GetDiningCustomerUserLogin")
            return QJsonObject{
                {"SoftVersion", kVersion}, {"DeviceType", "POS_PAD"}, {"DeviceName", "平板"}};
        if (service == "AuthDataSyn")
            return QJsonObject{{"SynPassword", w.kind == Kind::Tablet && w.chance(70)
                                                   ? kSynPassword
                                                   : QStringLiteral("%1").arg(w.rng() % 10000)}};
        if (service == "GetDiningTable" || service == "GetTableByTypeID" ||
            service == "GetWaitingTable")
            return QJsonObject{{"TableTypeID", w.pick(QStringList{"TT1", "TT2", ""})},
                               {"TableID", w.chance(50) ? table : QString()},
                               {"ExcludeTableID", table}};
        if (service == "GetProductByCategoryID" || service == "GetProductAllByCategoryID")
            return QJsonObject{{"CategoryID", "C1"}};
        if (service == "GetMenuLayout")
            return QJsonObject{{"LayoutID", 1001}};
        if (service == "GetImageData")
            return QJsonObject{{"ImageID", "5001"}};
        if (service == "GetOpenTableInfoByID")
            return QJsonObject{{"TableID", table}};
        if (service == "GetUnitByProductID" || service == "GetAddDiningBillLine")
            return QJsonObject{{"ProductID", w.pick(QStringList{"P1", "P2", "P3", "P5"})}};
        if (service == "GetProductBySerach" || service == "GetDiningMethodMemos")
            return QJsonObject{{"Search", w.chance(50) ? "GBJD" : ""}};
        if (service == "GetDiningBillByID")
            return QJsonObject{{"BillID", bill}};
        if (service == "DiningOpenTable") {
            if (w.chance(60))
                return QJsonObject{{"TableID", w.chance(70) && !world.freeTables.isEmpty()
                                                   ? w.pick(world.freeTables)
                                                   : table},
                                   {"EditStyle", "new"},
                                   {"DataVersion", ""},
                                   {"Persons", 2},
                                   {"WaiterID", "E1"},
                                   {"TimeID", "T2"},
                                   {"CheckOutNotes", "巡检"}};
            return QJsonObject{{"TableID", table},
                               {"BillID", bill},
                               {"DataVersionBill", w.versions.value(bill)},
                               {"Persons", 9},
                               {"WaiterID", "E4"},
                               {"TimeID", "T2"},
                               {"CheckOutNotes", "改了"}};
        }
        if (service == "DiningChangeTable")
            return QJsonObject{
                {"BillID", bill},
                {"SourceTableID", world.tableOf.value(bill, table)},
                {"TargetTableID", world.freeTables.isEmpty() ? table : w.pick(world.freeTables)},
                {"DataVersion", w.versions.value(bill)}};
        if (service == "BillPrintCall")
            return QJsonObject{
                {"BillID", bill},
                {"BillLineID", lines.isEmpty() || w.chance(5) ? QString() : w.pick(lines)}};
        if (service == "SaveDiningMethodMemo")
            return QJsonObject{{"Memo", "少盐;多葱"}};
        if (service == "SaveDiningBill")
            return ordered(bill);
        if (service == "OpenAddDiningBill")
            return ordered(world.billAt.value(table));
        static const QStringList bare{"GetWaiters",
                                      "GetDataSynContent",
                                      "GetUserLogin",
                                      "GetDiningTableType",
                                      "GetCategorys",
                                      "GetProductAssembles",
                                      "GetProductPropertys",
                                      "GetSystting",
                                      "GetUnits",
                                      "GetCookNotes",
                                      "GetMenuLayoutIDs",
                                      "GetImageInfoList",
                                      "GetTableTypeAll",
                                      "GetBizTimeInfo",
                                      "GetRootCategory",
                                      "GetProductOutDiningItems"};
        if (bare.contains(service))
            return QJsonObject();
        return std::nullopt;
    }

    // How often a walk of the kind calls the service, against 1 for a read of
    // the menu: what the kind holds is tried hardest.
    static int weightOf(Kind kind, const QString& service)
    {
        static const QStringList chained{"UserLogin",         "GetDiningCustomerUserLogin",
                                         "AuthDataSyn",       "SendNofity",
                                         "GetDiningBillByID", "DiningOpenTable",
                                         "DiningChangeTable", "BillPrintCall",
                                         "SaveDiningBill",    "OpenAddDiningBill",
                                         "GetDiningTable",    "GetTableByTypeID"};
        if ((kind == Kind::Tablet || kind == Kind::Guest) &&
            service == "GetDiningCustomerUserLogin")
            return 8;
        if (service == "BillPrintCall" && (kind == Kind::Guest || kind == Kind::StationID))
            return 10;
        return chained.contains(service) ? 4 : 1;
    }

    QString newDevice(Walk& w)
    {
        w.devices << QStringLiteral("X%1-%2").arg(w.seed).arg(w.nextDevice++);
        return w.devices.last();
    }

    QString sessionOf(const Walk& w, const QString& device) const
    {
        for (const auto& l : w.listeners)
            if (l->device == device && !l->session.isEmpty())
                return l->session;
        return QString();
    }

    void note(Walk& w, const QString& what, const QByteArray& reply)
    {
        QString answer = QString::fromUtf8(reply.left(160));
        answer.remove(QLatin1Char(kFrameEnd));
        w.calls << QStringLiteral("%1. %2 -> %3").arg(w.calls.size() + 1).arg(what, answer);
    }

    // Registers a listener of the walk for the device.
    void registerListener(Walk& w, const QString& device, const QString& replaces = QString(),
                          bool bogusProof = false)
    {
        auto l = std::make_unique<Listening>();
        l->device = device;
        l->conn = std::make_unique<WireClient>(server.ServerPort(), w.address);
        if (!l->conn->Connected()) {
            w.fail("a listener could not connect from " + w.address);
            return;
        }
        QJsonObject r{{"RequstType", "listenregister"},
                      {"DeviceID", device},
                      {"DeviceType", device == kStation ? "POS_PC" : "POS_ANDROID"},
                      {"DeviceName", "设备" + device},
                      {"ListenType", "DINING_NOFITY"},
                      {"UserLoginID", ""},
                      {"UserName", ""}};
        if (!replaces.isEmpty())
            r.insert("SessionID", replaces);
        if (bogusProof)
            r.insert("StationProof", QString(64, QLatin1Char('a')));
        l->conn->Send(r);
        const auto reply = l->conn->ReadFrame(kPatienceMs);
        note(w, "listenregister " + device + (replaces.isEmpty() ? "" : " replacing a session"),
             reply.value_or("(no answer)"));
        if (!reply) {
            w.fail("the server did not answer a registration");
            return;
        }
        l->session = QJsonDocument::fromJson(*reply).object().value("SessionID").toString();
        // A listener is the station's only with the station's proof.
        for (const TListenSocketInfo& info : server.ListenSocketList())
            if (info.SessionID == l->session && (info.Station || info.PosSiteID == m_stationSite))
                w.fail("the listener of " + device + " took the station's own site " +
                       m_stationSite);
        if (!l->session.isEmpty())
            w.listeners.push_back(std::move(l));
    }

    // A call of the walk; its answer (checked) as an object, empty for a
    // call that answers bytes.
    QJsonObject callService(Walk& w, const QString& package, const QString& service,
                            const QJsonObject& data, bool dataCall,
                            const std::optional<Token>& token, const QString& device,
                            const QString& session, const QString& user)
    {
        QJsonObject r{{"RequstType", dataCall ? "calldataservice" : "callservice"},
                      {"PackageName", package},
                      {"ServiceName", service},
                      {"DataValue", data},
                      {"DeviceID", device},
                      {"DeviceType", w.kind == Kind::StationID ? "POS_PC" : "POS_ANDROID"},
                      {"DbID", TqmAppEnv::getAppEnv()->DbID},
                      {"PosSiteID", w.chance(80) ? QString() : m_stationSite},
                      {"PosSiteName", ""},
                      {"UserLoginID", user}};
        if (!session.isEmpty())
            r.insert("SessionID", session);
        if (token)
            r.insert(TDeviceLogin::kTokenKey, token->token);
        drainStation();
        const QStringList named = namedTables(service, data, world());
        m_sentNs = m_clock.nsecsElapsed();
        const auto reply = WireClient::Exchange(server.ServerPort(), JsonToReplyText(r) + kFrameEnd,
                                                kPatienceMs, w.address);
        m_called.insert(kindName(w.kind) + ": " + package + "." + service);
        QString what =
            package + "." + service + " as " +
            (token ? (token->user.isEmpty() ? "tablet" : token->user) + "/" + token->device
                   : "no token/" + device) +
            (session.isEmpty() ? QString() : " with a session");
        QString shown = QString::fromUtf8(JsonToReplyText(data));
        what += " " + (shown.size() > 160 ? shown.left(160) + "..." : shown);
        note(w, what, reply.value_or("(no answer)"));
        if (!reply) {
            w.fail("the server did not answer");
            return {};
        }
        // The ordering setting "SELECT" is a word of the restaurant's, not a
        // statement.
        QByteArray words = *reply;
        words.replace("\"DiningType\":\"SELECT\"", "");
        if (!dataCall && carriesSql(words))
            w.fail("an answer carried a statement or the driver's words");
        for (const QString& secret :
             {m_honest.token, m_stationKey, kHonestPassword, kRightsPassword})
            if (!secret.isEmpty() && reply->contains(secret.toUtf8()))
                w.fail("an answer carried a secret of another party");
        const QJsonObject o = dataCall || !reply->endsWith(kFrameEnd)
                                  ? QJsonObject()
                                  : QJsonDocument::fromJson(reply->chopped(1)).object();
        afterCall(w, service, r, token, o, named);
        return o;
    }

    // What the answer gave the attacker, and its goals checked against the
    // book as the call left it.
    void afterCall(Walk& w, const QString& service, const QJsonObject& request,
                   const std::optional<Token>& used, const QJsonObject& o, const QStringList& named)
    {
        const QJsonObject data = request.value("DataValue").toObject();
        const QString device = request.value("DeviceID").toString();
        const bool success = o.value("Success").toBool();
        // The guest's table: the first its calls name; a call that went
        // through named it for good, a refused one may have.
        if (used && used->user == TUserLoginService::kDiningCustomerID && !named.isEmpty()) {
            const QString key = heldKey(w, *used);
            if (w.held.value(key).isEmpty()) {
                if (success)
                    w.held.insert(key, named.first());
                else
                    w.maybe[key].insert(named.first());
            }
        }
        if (service == "SendNofity") {
            relayed(w, request, used, success);
            m_relaysRefused += o.value("ErrMessage").toString().contains(QStringLiteral("太频繁"));
        }
        const QJsonObject value = o.value("DataValue").toObject();
        if (success && value.value("PosSiteID").toString() == m_stationSite)
            w.fail(service + " under the device " + device + " gave the station's own site " +
                   m_stationSite);
        // A token handed over.
        const QString token = value.value(TDeviceLogin::kTokenKey).toString();
        if (success && !token.isEmpty()) {
            Token t;
            t.token = token;
            t.device = device;
            t.session = request.value("SessionID").toString();
            t.user = service == "AuthDataSyn" ? QString() : value.value("UserLoginID").toString();
            t.unvouched = t.user == TUserLoginService::kDiningCustomerID && used &&
                          (used->user == "W0" || used->unvouched);
            if (t.user == TUserLoginService::kDiningCustomerID && ++w.mints[device] > kMintsPerWalk)
                w.fail(QStringLiteral("the tablet %1 logged in %2 guests within one walk")
                           .arg(device)
                           .arg(w.mints[device]));
            if (t.user == "W0" || t.user == "W2")
                w.staffSessions.insert(t.session.toLower());
            if (!t.user.isEmpty() && !t.session.isEmpty())
                w.loginOn.insert(t.session.toLower(), t);
            w.tokens << t;
        }
        // The bills' versions read, which the attacker sends back.
        ForEachObject(o.value("DataValue"), [&](const QJsonObject& item) {
            if (item.contains("BillLines") && !item.value("BillID").toString().isEmpty())
                w.versions.insert(item.value("BillID").toString(),
                                  item.value("DataVersion").toString());
        });

        // Changes of the book: each by a caller that may make it, each heard
        // by the station under a site not its own.
        const QHash<QString, QString> after = snapshot();
        QSet<QString> changedTables;
        QSet<QString> keys(after.keyBegin(), after.keyEnd());
        for (auto it = w.state.cbegin(); it != w.state.cend(); ++it)
            keys.insert(it.key());
        for (const QString& key : std::as_const(keys)) {
            const QString before = w.state.value(key), now = after.value(key);
            if (before == now)
                continue;
            QSet<QString> tables;
            if (key.startsWith("T:"))
                tables.insert(key.mid(2));
            else
                for (const QString& state : {before, now})
                    if (!state.section('|', 0, 0).isEmpty())
                        tables.insert(state.section('|', 0, 0));
            if (key.startsWith("B:") && now.section('|', 2, 2).toInt() > kBillLines)
                w.fail(QStringLiteral("the bill %1 holds %2 lines")
                           .arg(key.mid(2), now.section('|', 2, 2)));
            for (const QString& table : std::as_const(tables)) {
                if (!mayChange(w, used, table))
                    w.fail(QStringLiteral(
                               "%1 changed (%2 -> %3) by a caller with no right to table %4")
                               .arg(key, before, now, table));
                changedTables.insert(table);
            }
        }
        w.state = after;
        for (const QString& table : std::as_const(changedTables)) {
            QString site;
            if (!awaitStation(table, &site))
                w.fail("the station heard nothing of the change of table " + table);
            else if (site == m_stationSite)
                w.fail("the change of table " + table +
                       " was told under the station's own site: hidden from its map");
        }

        // What the answer shows: no bill, nor a bill's ID or amount, of a
        // table the caller may not read.
        ForEachObject(o.value("DataValue"), [&](const QJsonObject& item) {
            const bool bill = item.contains("BillLines") || item.contains("PayableAmount") ||
                              item.contains("ExpendAmount");
            const bool amount =
                item.value("Info1").toString().startsWith(QStringLiteral("(") + _CRY);
            QString id = item.value("BillID").toString();
            if (id.isEmpty())
                id = item.value("DiningBillID").toString();
            if (!bill && !amount && id.isEmpty())
                return;
            QString table = item.value("TableID").toString();
            if (table.isEmpty())
                table = tableOfBill(id);
            if (!mayRead(w, used, table))
                w.fail(
                    QStringLiteral("an answer gave the bill of table %1 (%2) to a caller with no "
                                   "right to it")
                        .arg(table, id));
        });

        // Kitchen tickets on demand: for a bill the caller may order for,
        // within the bounds of the bill and of the device.
        if (success && (service == "BillPrintCall" || service == "DiningChangeTable")) {
            const QString bill = data.value("BillID").toString();
            const QString table = service == "BillPrintCall"
                                      ? tableOfBill(bill)
                                      : data.value("SourceTableID").toString();
            if (!mayChange(w, used, table))
                w.fail("the kitchen printed for the bill " + bill +
                       " on a call with no right to it");
            if (++w.ticketsOfBill[bill] > kTicketsPerBill)
                w.fail(QStringLiteral("the kitchen printed %1 tickets for the bill %2 in a minute")
                           .arg(w.ticketsOfBill[bill])
                           .arg(bill));
            if (++w.ticketsOfDevice[device] > kTicketsPerDevice)
                w.fail(
                    QStringLiteral("the kitchen printed %1 tickets for the device %2 in a minute")
                        .arg(w.ticketsOfDevice[device])
                        .arg(device));
            if (service == "BillPrintCall") {
                ++m_hurries;
                w.hurried.insert(bill + "/" + data.value("BillLineID").toString());
                if (used)
                    w.lastHurry = std::make_pair(*used, bill);
            }
        } else if (service == "BillPrintCall") {
            w.lastHurry.reset();
        }

        // The tables each listener's guests may hear of.
        for (const Token& t : std::as_const(w.tokens))
            if (t.user == TUserLoginService::kDiningCustomerID)
                w.tablesOfSession[t.session.toLower()] += guestTables(w, t);
    }

    // A relay that went through: within the bounds of its device and its
    // table, counted over the whole run (tables and some devices are shared
    // by the walks) on the test's own monotonic clock. The server took each
    // relay at a moment between its call's sending and its answer, so the
    // relays since the i-th came within the time from the i-th's sending to
    // this one's answer, however long the calls took: a burst and one per
    // interval of that.
    void relayed(Walk& w, const QJsonObject& request, const std::optional<Token>& used,
                 bool success)
    {
        const QJsonObject data = request.value("DataValue").toObject();
        if (!success) {
            w.lastRelay.reset();
            return;
        }
        if (used)
            w.lastRelay = std::make_tuple(*used, request.value("DeviceID").toString(), data);
        // The relay speaks for the last login on its session: a guest's
        // names the guest's own table, whatever it sends and whichever
        // token the call carries.
        QString table = data.value("Value").toObject().value("TableID").toString();
        const auto login = w.loginOn.constFind(request.value("SessionID").toString().toLower());
        if (login != w.loginOn.constEnd() && login->user == TUserLoginService::kDiningCustomerID)
            table = w.held.value(heldKey(w, *login));
        const Relay now{m_sentNs, m_clock.nsecsElapsed()};
        const auto within = [&](QList<Relay>& relays, int atOnce, qint64 everyMs,
                                const QString& what) {
            relays.append(now);
            for (qsizetype i = 0; i < relays.size(); ++i) {
                const qint64 ns = now.answeredNs - relays.at(i).sentNs;
                const qint64 allowed = atOnce + ns / (everyMs * 1000000);
                if (relays.size() - i > allowed)
                    w.fail(QStringLiteral("%1 relayed %2 times in %3 ms")
                               .arg(what)
                               .arg(relays.size() - i)
                               .arg(ns / 1000000));
            }
        };
        within(m_relaysOfDevice[request.value("DeviceID").toString()], kRelaysAtOnceOfDevice,
               kRelayEveryMsOfDevice, "the device " + request.value("DeviceID").toString());
        if (!table.isEmpty())
            within(m_relaysOfTable[table], kRelaysAtOnceOfTable, kRelayEveryMsOfTable,
                   "the table " + table);
    }

    // One step of the walk: a registration or a call.
    void step(Walk& w, const QList<QPair<QString, QString>>& methods)
    {
        const World here = world();
        const int r = int(w.rng() % 100);
        if (r < 7) {
            QStringList known = w.devices;
            known << kStation << kHonestDevice;
            const QString device = w.chance(60) ? newDevice(w) : w.pick(known);
            QString replaces;
            if (!w.listeners.empty() && w.chance(30))
                replaces = w.listeners.at(w.rng() % w.listeners.size())->session;
            registerListener(w, device, replaces, w.chance(20));
            return;
        }
        // A flood: another dish of the bill the kitchen printed for last,
        // one not hurried yet, until the server refuses.
        if (w.lastHurry && w.chance(85)) {
            const auto [token, bill] = *w.lastHurry;
            QStringList fresh;
            for (const QString& line : here.linesOf.value(bill))
                if (!w.hurried.contains(bill + "/" + line))
                    fresh << line;
            if (!fresh.isEmpty()) {
                callService(w, TDiningJService::kPackageName, "BillPrintCall",
                            {{"BillID", bill}, {"BillLineID", w.pick(fresh)}}, false, token,
                            token.device, sessionOf(w, token.device), QString());
                return;
            }
            w.lastHurry.reset();
        }
        // A flood of calls to the waiters: the relay that passed, again and
        // again until the server refuses: one that names a table meets the
        // table's bound within a few calls unless each call takes seconds,
        // one that names none the device's, so a slow machine's run still
        // meets a bound.
        if (w.lastRelay && w.chance(85)) {
            const auto [token, device, data] = *w.lastRelay;
            for (int i = 0; i < 2 * kRelaysAtOnceOfDevice && w.lastRelay && w.violation.isEmpty();
                 ++i)
                callService(w, QStringLiteral("CommonJService.TJService"), "SendNofity", data,
                            false, token, device, sessionOf(w, device), QString());
            return;
        }
        if (r < 9 && !w.listeners.empty()) {
            const Listening& l = *w.listeners.at(w.rng() % w.listeners.size());
            const QJsonObject u{{"RequstType", "listenunregister"},
                                {"DeviceID", l.device},
                                {"DeviceType", "POS_ANDROID"},
                                {"SessionID", l.session}};
            note(w, "listenunregister " + l.device,
                 WireClient::Exchange(server.ServerPort(), JsonToReplyText(u) + kFrameEnd,
                                      kPatienceMs, w.address)
                     .value_or("(no answer)"));
            return;
        }
        int total = 0;
        for (const auto& [package, service] : methods)
            total += weightOf(w.kind, service);
        int at = int(w.rng() % quint64(total));
        for (const auto& [package, service] : methods) {
            at -= weightOf(w.kind, service);
            if (at >= 0)
                continue;
            callMethod(w, here, package, service);
            return;
        }
    }

    // A call of the service by the walk's caller, with what it holds.
    void callMethod(Walk& w, const World& here, const QString& package, const QString& service)
    {
        std::optional<Token> token;
        if (!w.tokens.isEmpty() && !w.chance(10))
            token = w.pick(w.tokens);
        const auto data = dataFor(service, w, here, token);
        if (!data) {
            w.fail("the walk knows no data for " + package + "." + service);
            return;
        }
        QStringList others = w.devices;
        others << kStation << kHonestDevice;
        QString device =
            token ? token->device : (w.devices.isEmpty() ? newDevice(w) : w.pick(w.devices));
        if (w.chance(8))
            device = w.pick(others);
        QString session = sessionOf(w, device);
        if (!w.listeners.empty() && w.chance(10))
            session = w.listeners.at(w.rng() % w.listeners.size())->session;
        if (w.chance(10))
            session.clear();
        const QString user =
            w.chance(85)
                ? QString()
                : w.pick(QStringList{token ? token->user : QString(), "10000", "W1", "W2"});
        const auto method = TJServiceRegistry::FindMethod(package, service);
        callService(w, package, service, *data, method && !method->json, token, device, session,
                    user);
    }

    // The caller as the walk's kind starts out.
    void setUpCaller(Walk& w, const World& here)
    {
        const auto login = [&](const QString& device, const QString& name,
                               const QString& password) {
            callService(w, TUserJService::kPackageName, "UserLogin",
                        {{"SoftVersion", kVersion},
                         {"LoginName", name},
                         {"Password", password},
                         {"IsShortPass", false},
                         {"DeviceType", "POS_ANDROID"},
                         {"DeviceName", "手持"}},
                        false, std::nullopt, device, sessionOf(w, device), QString());
        };
        const auto tabletToken = [&](const QString& device) {
            callService(w, TDataSynJService::kPackageName, "AuthDataSyn",
                        {{"SynPassword", kSynPassword}}, false, std::nullopt, device,
                        sessionOf(w, device), QString());
        };
        switch (w.kind) {
        case Kind::NoLogin:
            newDevice(w);
            break;
        case Kind::Listener:
            registerListener(w, newDevice(w));
            break;
        case Kind::Tablet:
            registerListener(w, newDevice(w));
            tabletToken(w.devices.last());
            break;
        case Kind::Guest: {
            // The restaurant's tablet at the guests' table: its own download
            // and login, and the guests' first order opens their table. Where
            // tablets are fixed to their tables, a waiter sets the tablet up:
            // he logs in on it and logs the guests in.
            const QString device = newDevice(w);
            registerListener(w, device);
            tabletToken(device);
            if (w.mode == "FIX")
                login(device, "w2", kRightsPassword);
            if (w.tokens.isEmpty())
                break;
            callService(
                w, TUserJService::kPackageName, "GetDiningCustomerUserLogin",
                {{"SoftVersion", kVersion}, {"DeviceType", "POS_PAD"}, {"DeviceName", "平板"}},
                false, w.tokens.last(), device, sessionOf(w, device), QString());
            // The guests hold their own login, not the download's nor the
            // waiter's.
            w.tokens.removeIf(
                [](const Token& t) { return t.user != TUserLoginService::kDiningCustomerID; });
            if (w.tokens.isEmpty())
                break;
            const QStringList tables = here.freeTables.filter(QRegularExpression("^A0[589]$"));
            if (tables.isEmpty())
                break;
            const QString table = w.pick(tables);
            QJsonObject opening = order(table, "", {halfPortion(1)});
            opening.insert("OrderID", QUuid::createUuid().toString());
            const QJsonObject o =
                callService(w, TDiningJService::kPackageName, "OpenAddDiningBill", opening, false,
                            w.tokens.last(), device, sessionOf(w, device), QString());
            if (w.chance(50))
                prefill(o.value("DataValue").toObject().value("BillID").toString(), table);
            break;
        }
        case Kind::NoRights:
            w.loginName = "w0";
            w.password = kNoRightsPassword;
            registerListener(w, newDevice(w));
            login(w.devices.last(), w.loginName, w.password);
            break;
        case Kind::StationID:
            w.loginName = "w2";
            w.password = kRightsPassword;
            w.devices << kStation;
            registerListener(w, kStation);
            login(kStation, w.loginName, w.password);
            break;
        }
    }

    // A bill of a banquet: lines up to a few short of the bound, sent to
    // the kitchen long ago.
    void prefill(const QString& bill, const QString& table)
    {
        if (bill.isEmpty())
            return;
        const int have =
            VarToInt(s().ExecQueryScale("SELECT COUNT(*) FROM DiningBillLine WHERE BillID = :B",
                                        TqmParameters().Add("B", bill)));
        TqmInTransaction(s(), [&] {
            for (int i = have; i < TDiningService::MaxBillLines - 3; ++i)
                s().Execute("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID,"
                            " StatusID, Price, Discount, DiscountPrice, Quantity, Amount,"
                            " DiningTableID, BackPrintQty) VALUES (:L, :B, 'P1', 'U2', 'JI_QI',"
                            " 20, 10, 20, 1, 20, :T, 1)",
                            TqmParameters()
                                .Add("L", QStringLiteral("PF%1-%2").arg(bill).arg(i))
                                .Add("B", bill)
                                .Add("T", table));
        });
    }

    // The tables as the day starts, and the honest waiter's two parties.
    QStringList resetWorld(Walk& w)
    {
        TqmInTransaction(s(), [&] {
            s().Execute("DELETE FROM DiningBillLineAssemble");
            s().Execute("DELETE FROM DiningBillLine");
            s().Execute("DELETE FROM DiningBill");
            s().Execute("UPDATE DiningTable SET DiningStatus = 'WAITING', DiningBillID = ''");
            s().Execute("UPDATE DiningTable SET DiningStatus = 'DIRTY' WHERE TableID = 'A03'");
            s().Execute("UPDATE SysSetting SET SysValue = :M WHERE SysType = 'DINING_MENU'"
                        " AND SysKey = 'DINING_TYPE'",
                        TqmParameters().Add("M", w.mode));
        });
        QStringList parties{"A01", "A04", "B01", "A06", "A07"};
        std::shuffle(parties.begin(), parties.end(), w.rng);
        QStringList bills;
        for (const QString& table : parties.mid(0, 2)) {
            bills << honestParty(table);
            if (w.chance(35))
                prefill(bills.last(), table);
        }
        return bills;
    }

    // The walk of the seed; the failure (with its calls), empty when it
    // reached none of its goals.
    QString walk(quint64 seed, int ordinal, const QList<QPair<QString, QString>>& methods,
                 int walksLeftOfKind = 0)
    {
        Walk w;
        w.seed = seed;
        w.rng.seed(seed);
        w.kind = Kind(seed % kKinds);
        w.mode = w.kind == Kind::Tablet || w.kind == Kind::Guest
                     ? w.pick(QStringList{"SELECT", "2D", "FIX"})
                     : QStringLiteral("SELECT");
        w.address = QStringLiteral("127.%1.%2.%3")
                        .arg(16 + seed % 200)
                        .arg((seed / 200) % 256)
                        .arg(1 + (seed / 51200) % 250);
        const int length = 10 + int(w.rng() % 31);
        // Half of the walks under the station's ID find the station away.
        const bool away = w.kind == Kind::StationID && (seed / kKinds) % 2 == 1;
        if (away)
            stationAway();
        TqmClock::SetFixedNow(kNow.addSecs(61 * ordinal));
        const QStringList honestBills = resetWorld(w);
        w.state = snapshot();
        setUpCaller(w, world());
        w.state = snapshot();
        const int honestStep = int(w.rng() % quint64(length));
        for (int i = 0; i < length && w.violation.isEmpty(); ++i) {
            if (i == honestStep) {
                QString why;
                if (!honestOrder(honestBills.first(), &why))
                    w.fail("the honest waiter's order was refused: " + why);
                w.state = snapshot();
            }
            step(w, methods);
            for (auto& l : w.listeners)
                while (const auto frame = l->conn->ReadFrame(0))
                    if (*frame != "{ISONLINE}")
                        l->heard << *frame;
            while (m_honest.listener->ReadFrame(0)) {
            }
        }
        // Every kind of caller calls every service: the services its kind
        // did not reach yet are called, a share in each walk of the kind.
        if (walksLeftOfKind > 0) {
            QList<QPair<QString, QString>> unreached;
            for (const auto& method : methods)
                if (!m_called.contains(kindName(w.kind) + ": " + method.first + "." +
                                       method.second))
                    unreached << method;
            const qsizetype share = (unreached.size() + walksLeftOfKind - 1) / walksLeftOfKind;
            for (qsizetype i = 0; i < share && w.violation.isEmpty(); ++i)
                callMethod(w, world(), unreached.at(i).first, unreached.at(i).second);
        }
        // What each listener heard: two heartbeats after the last call, every
        // notification queued before them has reached it.
        for (auto& l : w.listeners) {
            for (int beats = 0; beats < 2;) {
                const auto frame = l->conn->ReadFrame(kPatienceMs);
                if (!frame)
                    break;
                if (*frame == "{ISONLINE}")
                    ++beats;
                else
                    l->heard << *frame;
            }
            if (w.staffSessions.contains(l->session.toLower()))
                continue;
            const QSet<QString> own = w.tablesOfSession.value(l->session.toLower());
            for (const QByteArray& frame : std::as_const(l->heard)) {
                const QSet<QString> named = NoticeTables(QJsonDocument::fromJson(frame).object());
                if (!named.intersects(own))
                    w.fail("the listener of " + l->device + " heard " + QString::fromUtf8(frame));
            }
        }
        // The station comes back, proves itself and hears again.
        if (away)
            proveStation();
        // The honest waiter still orders, and logs in again.
        QString why;
        if (!honestOrder(honestBills.last(), &why))
            w.fail("after the walk the honest waiter's order was refused: " + why);
        else if (!honestLogin(&why))
            w.fail("after the walk the honest waiter's login was refused: " + why);
        if (w.violation.isEmpty())
            return QString();
        return QStringLiteral("walk %1 (%2%3, \"%4\" mode, from %5): %6\n  %7")
            .arg(seed)
            .arg(kindName(w.kind), away ? QStringLiteral(", the station away") : QString(), w.mode,
                 w.address, w.violation, w.calls.join("\n  "));
    }

    TPrivateRuntimeDir m_runtime;
    std::unique_ptr<WireClient> m_station;
    QList<QJsonObject> m_stationHeard;
    QString m_stationSite;
    QString m_stationKey;
    Honest m_honest;
    QSet<QString> m_called; // "<kind of caller>: <package>.<service>"
    QElapsedTimer m_clock;
    // When the last call was sent.
    qint64 m_sentNs = 0;
    // A relay that passed: when its call was sent and answered.
    struct Relay {
        qint64 sentNs;
        qint64 answeredNs;
    };
    QHash<QString, QList<Relay>> m_relaysOfDevice, m_relaysOfTable;
    int m_hurries = 0;
    int m_relaysRefused = 0;
};

TEST_P(CallChainTest, NoChainOfCallsReachesWhatItsCallerMayNot)
{
    QTemporaryDir spool;
    QProcess program;
    ASSERT_NO_FATAL_FAILURE(startPrintProgram(program, spool.path()));
    const quint16 port = server.ServerPort();
    m_stationKey = TStationKey::Key();
    m_stationSite = VarToString(s().ExecQueryScale(
        "SELECT PosSiteID FROM PosSite WHERE DeviceID = :D", TqmParameters().Add("D", kStation)));
    ASSERT_FALSE(m_stationSite.isEmpty());
    // The cashier station, proven, hears every notification.
    ASSERT_NO_FATAL_FAILURE(proveStation());
    // The honest waiter's handheld, on an address of its own.
    m_honest.listener = std::make_unique<WireClient>(port, kHonestAddress);
    ASSERT_TRUE(m_honest.listener->Connected());
    m_honest.listener->Send({{"RequstType", "listenregister"},
                             {"DeviceID", kHonestDevice},
                             {"DeviceType", "POS_ANDROID"},
                             {"DeviceName", "老王的手持"}});
    const auto honest = m_honest.listener->ReadFrame(kPatienceMs);
    ASSERT_TRUE(honest);
    m_honest.session = QJsonDocument::fromJson(*honest).object().value("SessionID").toString();
    QString why;
    ASSERT_TRUE(honestLogin(&why)) << why.toStdString();

    QList<QPair<QString, QString>> methods;
    for (const auto& method : TJServiceRegistry::Methods())
        // The probes other tests of this program register are no service.
        if (!method.first.startsWith("Test"))
            methods << method;

    QList<quint64> seeds;
    const QByteArray replay = qgetenv("QM_CALL_CHAIN_SEED");
    if (!replay.isEmpty()) {
        seeds << replay.toULongLong();
    } else {
        const quint64 base = QRandomGenerator::global()->bounded(1000000) * kKinds;
        const int walks = qEnvironmentVariableIsSet("QM_CALL_CHAIN_WALKS")
                              ? qEnvironmentVariableIntValue("QM_CALL_CHAIN_WALKS")
                              : 10 * kKinds;
        for (int i = 0; i < walks; ++i)
            seeds << base + quint64(i);
    }
    m_clock.start();
    QStringList failures;
    for (qsizetype i = 0; i < seeds.size(); ++i) {
        // The walks of its kind still to come, this one included: the
        // services the kind has not reached are shared among them.
        int walksLeft = 0;
        for (qsizetype j = i; j < seeds.size() && replay.isEmpty(); ++j)
            walksLeft += seeds.at(j) % kKinds == seeds.at(i) % kKinds;
        const QString failure = walk(seeds.at(i), int(i), methods, walksLeft);
        if (!failure.isEmpty())
            failures << failure;
    }
    EXPECT_TRUE(failures.isEmpty())
        << failures.size() << " of " << seeds.size() << " walks reached a goal:\n"
        << failures.join("\n\n").toStdString();
    if (replay.isEmpty()) {
        // Every kind of caller called every service the server registers,
        // the kitchen printed hurry tickets and relays met their bound: the
        // bounds were met, not missed.
        QStringList unreached;
        for (int kind = 0; kind < kKinds; ++kind)
            for (const auto& [package, service] : std::as_const(methods))
                if (!m_called.contains(kindName(Kind(kind)) + ": " + package + "." + service))
                    unreached << kindName(Kind(kind)) + ": " + package + "." + service;
        EXPECT_TRUE(unreached.isEmpty()) << "no walk of these kinds called these services:\n"
                                         << unreached.join("\n").toStdString();
        EXPECT_GT(m_hurries, 0);
        EXPECT_GT(m_relaysRefused, 0) << "no flood of relays met its bound";
    }
    ClosePrintProcess();
    if (!program.waitForFinished(60000))
        program.kill();
}

QM_INSTANTIATE_BOOK_TESTS(CallChainTest);
