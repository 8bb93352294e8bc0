// Every statement the stock services run, swept with fractional figures on
// both engines: a kitchen's documents, sales, counts, consumption, costs,
// payments, the ledger rebuilt and every reader of the stock services, with
// quantities such as 1.5 and 0.3 and prices such as 12.3456. Each statement
// reaching the session is watched with the values it was bound with; on
// PostgreSQL each one is prepared again and asked the type the server gives
// every placeholder, and every figure bound to it must read back equal as
// that type (a 1.5 read as an integer is 2). The places of the stock
// services that run a statement are read from their sources: a place the
// sweep did not reach is named, so a statement added later is swept by
// itself or fails here.
#include "BookStatements.h"
#include "StockTestRows.h"
#include "TestBook.h"
#include "TestFixtures.h"
#include "TillCheckout.h"
#include "qmAppEnv.h"
#include "qmAppPaths.h"
#include "qmClock.h"
#include "qmCostCalcTaskThread.h"
#include "qmDeleteService.h"
#include "qmDiningService.h"
#include "qmEntitys.h"
#include "qmFunc.h"
#include "qmPaymentService.h"
#include "qmProductService.h"
#include "qmReportEngine.h"
#include "qmReportProcessor.h"
#include "qmSession.h"
#include "qmStockConsumeService.h"
#include "qmStockDocService.h"
#include "qmStockService.h"
#include "qmSupplierService.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace {

using BookStatements::exec;
using BookStatements::s;
using BookStatements::scalar;

// A place in the code as "folder/file:line", whatever path the compiler
// gave the file (the build names sources from the clone's root, or from a
// combined object's folder).
QString placeOf(const char* file, quint32 line)
{
    const QStringList parts = QDir::cleanPath(QString::fromUtf8(file)).split(u'/');
    const QString tail = parts.size() >= 2 ? parts.mid(parts.size() - 2).join(u'/') : parts.last();
    return tail + u':' + QString::number(line);
}

bool isFigure(const QVariant& v)
{
    const int type = v.typeId();
    return type == QMetaType::Double || type == QMetaType::Float ||
           type == qMetaTypeId<TqmCurrency>();
}

bool isWhole(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

double figureOf(const QVariant& v)
{
    return v.typeId() == qMetaTypeId<TqmCurrency>() ? v.value<TqmCurrency>().ToDouble()
                                                    : v.toDouble();
}

// The statements the session ran, by the text it prepared.
struct Statement {
    QString sql;
    QString place;
    QStringList names;
    // A few of the value lists it ran with; those with a fraction first.
    std::vector<QVariantList> values;
};

class StatementLog {
public:
    void Record(const TqmStatementRun& run)
    {
        const QString place = placeOf(run.From.file_name(), run.From.line());
        std::lock_guard lock(m_mutex);
        m_places.insert(place);
        if (run.Values.isEmpty() || place.startsWith(QStringLiteral("tests/")))
            return;
        Statement& st = m_statements[run.Prepared];
        if (st.sql.isEmpty())
            st = Statement{run.Sql, place, run.Names, {}};
        bool fraction = false;
        for (const QVariant& v : run.Values)
            fraction = fraction || (isFigure(v) && figureOf(v) != std::floor(figureOf(v)));
        if (st.values.size() < 3)
            st.values.push_back(run.Values);
        else if (fraction)
            st.values.back() = run.Values;
    }
    std::set<QString> Places()
    {
        std::lock_guard lock(m_mutex);
        return m_places;
    }
    std::map<QString, Statement> Statements()
    {
        std::lock_guard lock(m_mutex);
        return m_statements;
    }

private:
    std::mutex m_mutex;
    std::set<QString> m_places;
    std::map<QString, Statement> m_statements;
};

// The places of the stock services' sources that run a statement through
// the session (a query, a command, a prepared write, a dataset's
// write-back), as "stock/file.cpp:line" of the method's name.
std::set<QString> stockServicePlaces()
{
    std::set<QString> places;
    const QDir dir(TestFixture(QStringLiteral("../../stock")));
    static const QRegularExpression call(
        QStringLiteral(R"((?:\.|->)\s*(ExecQuery|ExecQueryScale|Execute|ExecuteRowsAffected|)"
                       R"(ForEachRow|PrepareWrite|UpdateBatch)\s*\()"));
    for (const QString& name : dir.entryList({QStringLiteral("*.cpp")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = call.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const qsizetype at = m.capturedStart(1);
            const qsizetype lineStart = text.lastIndexOf(u'\n', at) + 1;
            if (text.mid(lineStart, at - lineStart).contains(QStringLiteral("//")))
                continue;
            places.insert(
                QStringLiteral("stock/%1:%2").arg(name).arg(text.left(at).count(u'\n') + 1));
        }
    }
    return places;
}

// The statement's positional placeholders as PostgreSQL numbers them.
QString dollarPlaceholders(const QString& text)
{
    QString out;
    int n = 0;
    QChar quote;
    for (const QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            out += c;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
        } else if (c == u'?') {
            out += u'$' + QString::number(++n);
        } else {
            out += c;
        }
    }
    return out;
}

// "{numeric,\"character varying\",integer}" as its type names.
QStringList typeNames(const QString& array)
{
    QStringList names;
    QString current;
    bool quoted = false;
    for (const QChar c : array.mid(1, array.size() - 2)) {
        if (c == u'"')
            quoted = !quoted;
        else if (c == u',' && !quoted)
            names.append(std::exchange(current, QString()));
        else
            current += c;
    }
    if (!current.isEmpty() || !names.isEmpty())
        names.append(current);
    return names;
}

TqmCurrency money(const char* text)
{
    return *TqmCurrency::Parse(QString::fromLatin1(text));
}

const QDate kToday(2026, 3, 18);

QDateTime dayAt(const QDate& day, int hour = 0, int minute = 0)
{
    return QDateTime(day, QTime(hour, minute));
}

} // namespace

class StockStatementSweepTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        if (IsSkipped())
            return;
        TqmAppEnv* env = TqmAppEnv::getAppEnv();
        m_saved = {env->UserLoginID, env->LocalPosSiteID, env->WorkShiftID};
        m_autoCalc = env->IsAutoCalcCost;
        env->IsAutoCalcCost = false;
        env->UserLoginID = QStringLiteral("U1");
        env->LocalPosSiteID = QStringLiteral("PS1");
        env->WorkShiftID = QStringLiteral("SH1");
        TqmEntitys::ReleaseEntitys();
        for (const char* sql :
             {"INSERT INTO UserLogin (UserLoginID, LoginName, Name, IsAdmin)"
              " VALUES ('U1', 'u1', '王会计', 1)",
              "INSERT INTO Stock (StockID, Code, Name) VALUES ('A', '01', '主仓'),"
              " ('K', '02', '厨房'), ('C', '03', '吧台')",
              "INSERT INTO PosSite (PosSiteID, Code, Name, StockID) VALUES ('PS1', '01', '吧台',"
              " 'C')",
              "INSERT INTO DiningTableType (TableTypeID, Code, Name, Capability)"
              " VALUES ('TT1', '01', '大厅', 4)",
              "INSERT INTO DiningTable (TableID, Code, Name, TableTypeID)"
              " VALUES ('T1', 'T1', 'T1', 'TT1'), ('T2', 'T2', 'T2', 'TT1')",
              "INSERT INTO SupplierType (SupplierTypeID, Code, Name) VALUES ('ST1', '01', '肉类')",
              "INSERT INTO Product (ProductID, Code, Name, DefaultUnitID, MinUnitID,"
              " IsStockControl, IsMinStockControl, MinQuantity, ProductType) VALUES"
              " ('M1', '11', '鸡肉', 'M1J', 'M1J', 1, 1, 2.5, 'RAW_PRODUCT'),"
              " ('M2', '12', '啤酒', 'M2P', 'M2P', 1, 0, 0, 'RAW_PRODUCT'),"
              " ('M3', '13', '土豆', 'M3J', 'M3J', 1, 1, 100.25, 'RAW_PRODUCT')",
              "INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault, PurchasePrice)"
              " VALUES ('M1J', 'M1', '斤', 1, 1, 1, 12.35), ('M1B', 'M1', '件', 10, 0, 0, 118.5),"
              " ('M2P', 'M2', '瓶', 1, 1, 1, 3.45), ('M2C', 'M2', '箱', 24, 0, 0, 79.2),"
              " ('M3J', 'M3', '斤', 1, 1, 1, 1.15), ('M3B', 'M3', '袋', 50, 0, 0, 55.5)",
              "INSERT INTO Product (ProductID, Code, Name, DefaultUnitID, MinUnitID, IsBom,"
              " ProductType) VALUES ('D1', 'D01', '宫保鸡丁', 'D1U', 'D1U', 1, 'DISH_PRODUCT')",
              "INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
              " VALUES ('D1U', 'D1', '份', 1, 1, 1)",
              "INSERT INTO ProductBOM (BOMID, ProductID, BOMProductID, UnitID, Quantity)"
              " VALUES ('BM1', 'D1', 'M1', 'M1J', 0.3), ('BM2', 'D1', 'M3', 'M3J', 0.4)"})
            exec(QString::fromUtf8(sql));
        TqmSession::SetStatementObserver(
            [this](const TqmSession&, const TqmStatementRun& run) { m_log.Record(run); });
    }

    void TearDown() override
    {
        TqmSession::SetStatementObserver({});
        TCostCalcTaskThread::Stop();
        if (TqmAppEnv* env = TqmAppEnv::getAppEnv()) {
            env->UserLoginID = m_saved[0];
            env->LocalPosSiteID = m_saved[1];
            env->WorkShiftID = m_saved[2];
            env->IsAutoCalcCost = m_autoCalc;
        }
        TqmClock::Release();
        TqmEntitys::ReleaseEntitys();
        TestBookFixture::TearDown();
    }

    // A goods document typed now and saved by its service, as its window
    // does: header fields, lines (product, unit, quantity, price); its key.
    // A key given types the document again.
    template <class Head, class Lines, class Save>
    static QString save(Head head, Lines lines, Save saveIt, const QString& entryType,
                        const QString& key, const QList<QPair<QString, QVariant>>& fields,
                        const QList<std::tuple<QString, QString, double, TqmCurrency>>& goods,
                        const QString& id = QString(), const TStockDocKept* kept = nullptr)
    {
        TqmDataSetPtr h = head(id);
        TqmDataSetPtr l = lines(id);
        if (h->IsEmpty())
            h->Append();
        else
            h->Edit();
        for (const auto& [field, value] : fields)
            h->SetValue(field, value);
        h->Post();
        for (l->First(); !l->Eof();)
            l->Delete();
        for (const auto& [product, unit, quantity, price] : goods)
            StockTestRows::AppendGoodsLine(*l, product, unit, quantity, price);
        EXPECT_TRUE(saveIt(h.get(), l.get(), entryType, kept));
        h->First();
        return h->AsString(key);
    }

    static QString receive(const QString& docNo, const QDate& day, const QString& room,
                           const QList<std::tuple<QString, QString, double, TqmCurrency>>& goods,
                           const QString& type = QStringLiteral("RECEIVE"),
                           const QString& id = QString(), const TStockDocKept* kept = nullptr)
    {
        TqmCurrency amount;
        for (const auto& [product, unit, quantity, price] : goods)
            amount += TqmCurrency::FromDouble(RoundToEx(quantity * price.ToDouble(), -2));
        return save(&TReceiveService::GetReceiveByID, &TReceiveService::GetReceiveLinesByID,
                    &TReceiveService::SaveReceive, type, "ReceiveID",
                    {{"DocNo", docNo},
                     {"DocDate", dayAt(day)},
                     {"StockID", room},
                     {"SupplierID", "S1"},
                     {"Amount", QVariant::fromValue(amount)}},
                    goods, id, kept);
    }

    // A document erased from its list page: its postings, then its rows.
    static void erase(const QString& entity, const QString& id, const QString& entryType)
    {
        TqmInTransaction(s(), [&] {
            TStockService::DeleteBillLileFlows(id, entryType);
            QString meanwhile;
            EXPECT_TRUE(TDeleteService::DeleteUnreferencedEntityData(entity, id, meanwhile))
                << meanwhile.toStdString();
        });
    }

    // A table opened and its dishes (product, unit, portions, price)
    // ordered through the front desk's services; the bill.
    static QString order(const QString& table,
                         const QList<std::tuple<QString, QString, double, TqmCurrency>>& dishes)
    {
        QString billID;
        TqmInTransaction(s(), [&] {
            TqmDataSetPtr tableDs = s().ExecQuery("SELECT * FROM DiningTable WHERE TableID = :T",
                                                  TqmParameters().Add("T", table));
            tableDs->SetValue("DiningStatus", "DINING");
            TqmDataSetPtr bill = TDiningService::GetDiningBillByID(QString());
            bill->Append();
            bill->SetValue("DocNo", "XS" + table + TqmClock::Now().toString("hhmmss"));
            bill->SetValue("DocDate", TqmClock::Now());
            bill->SetValue("DiningDate", TqmClock::Now());
            bill->SetValue("TableID", table);
            bill->SetValue("Persons", 2);
            bill->SetValue("StatusID", TDiningService::BillStatus);
            bill->SetValue("EntryTypeID", TDiningService::DiningBillEntry);
            bill->SetValue("OperatorID", "U1");
            EXPECT_TRUE(TDiningService::SaveDiningOpen(tableDs.get(), bill.get(), true));
            billID = bill->AsString("BillID");
        });
        TqmInTransaction(s(), [&] {
            TqmDataSetPtr bill = TDiningService::GetDiningBillByID(billID);
            TqmDataSetPtr lines = TDiningService::GetDiningBillLineByID("<>");
            TqmCurrency total;
            for (const auto& [product, unit, portions, price] : dishes) {
                lines->Append();
                lines->SetValue("BillLineID", s().GetEntityNextID("DiningBillLine"));
                lines->SetValue("BillID", billID);
                lines->SetValue("ProductID", product);
                lines->SetValue("UnitID", unit);
                lines->SetValue("StatusID", TDiningService::LineServeNow);
                lines->SetValue("DiningTime", TqmClock::Now());
                lines->SetValue("Price", QVariant::fromValue(price));
                lines->SetValue("DiscountPrice", QVariant::fromValue(price));
                lines->SetValue("Discount", 10);
                lines->SetValue("Quantity", portions);
                lines->SetValue("GiveQty", 0.0);
                lines->SetValue("Amount", QVariant::fromValue(TqmCurrency::FromDouble(
                                              RoundToEx(price.ToDouble() * portions, -2))));
                lines->SetValue("DiningTableID", table);
                lines->Post();
                total = total + TqmCurrency::FromDouble(RoundToEx(price.ToDouble() * portions, -2));
            }
            bill->SetValue("ExpendAmount", QVariant::fromValue(total));
            bill->SetValue("PayableAmount", QVariant::fromValue(total));
            EXPECT_TRUE(TDiningService::SaveDiningAddBill(bill.get(), lines.get(), nullptr));
        });
        return billID;
    }

    static void pay(const QString& billID) { EXPECT_EQ(SettleInCash(billID), QString()); }

    // A count of the room typed now: its lines (product, unit, counted).
    static QString count(const QString& docNo, const QDate& day, const QString& room,
                         const QList<std::tuple<QString, QString, double>>& lines,
                         const QString& id = QString())
    {
        TqmDataSetPtr h = TStockCheckService::GetStockCheckByID(id);
        TqmDataSetPtr l = TStockCheckService::GetStockCheckLinesByID(id);
        if (h->IsEmpty()) {
            h->Append();
            h->SetValue("DocNo", docNo);
            h->SetValue("DocDate", dayAt(day));
            h->SetValue("StockID", room);
            h->Post();
        }
        for (l->First(); !l->Eof();)
            l->Delete();
        for (const auto& [product, unit, counted] : lines) {
            l->Append();
            l->SetValue("ProductID", product);
            l->SetValue("UnitID", unit);
            l->SetValue("Quantity", counted);
            l->SetValue("BookQuantity", 0.0);
            l->SetValue("Price", QVariant::fromValue(money("12.3456")));
            l->Post();
        }
        EXPECT_TRUE(TStockCheckService::SaveStockCheck(h.get(), l.get(), "CHECK"));
        h->First();
        return h->AsString("CheckID");
    }

    static double onHand(const QString& room, const QString& product)
    {
        return TStockService::GetInventoryItemQuantityByID(room, product);
    }

    static bool balancesRunOn(const QString& product)
    {
        return StockTestRows::BalancesRunOn(product, 1e-6);
    }

    // A ledger of the product written straight into the book, a row a day
    // from the day given, rooms A and K taking turns: receipts of 2.5 and
    // sales of 1.25, a count of room A half way that found what the books
    // held, and in room K a count's row whose count is gone.
    static void longLedger(const QString& product, int rows, const QDate& first)
    {
        StockTestRows::LongLedger history;
        history.rooms = {"A", "K"};
        history.rows = rows;
        history.first = first;
        history.in = 2.5;
        history.out = -1.25;
        history.countRoom = "A";
        history.countAt = rows / 2;
        history.orphanRoom = "K";
        history.orphanAt = rows / 4;
        ASSERT_TRUE(StockTestRows::WriteLongLedger(product, product + "J", history));
    }

    void work();

    StatementLog m_log;
    std::vector<QString> m_saved;
    bool m_autoCalc = false;
};

// The kitchen's work with fractions, through the stock services and the
// front desk's: every service of stock is called, the ledger posted back
// dated, costed and rebuilt.
void StockStatementSweepTest::work()
{
    const QDate yearBack = kToday.addDays(-365);
    TqmClock::SetFixedNow(dayAt(kToday, 9, 0));

    // ---- stock rooms and suppliers
    TqmDataSetPtr room = TStockService::GetStockByID(QString());
    room->Append();
    room->SetValue("Code", "09");
    room->SetValue("Name", "冷库");
    room->Post();
    ASSERT_TRUE(TStockService::SaveStock(room.get()));
    EXPECT_EQ(TStockService::GetStockAll()->RecordCount(), 4);
    TqmDataSetPtr supplier = TSupplierService::GetSupplierByID(QString());
    supplier->Append();
    supplier->SetValue("SupplierID", "S1");
    supplier->SetValue("Code", "S01");
    supplier->SetValue("Name", "丰收禽业");
    supplier->SetValue("SupplierTypeID", "ST1");
    supplier->Post();
    TqmDataSetPtr contacts = TSupplierService::GetContactBySupplierID("S1");
    contacts->Append();
    contacts->SetValue("ContactID", "SC1");
    contacts->SetValue("SupplierID", "S1");
    contacts->SetValue("Contact", "李四");
    contacts->SetValue("IsNormal", 1);
    contacts->Post();
    ASSERT_TRUE(TSupplierService::SaveSupplier(supplier.get(), contacts.get()));
    TqmDataSetPtr type = TSupplierService::GetSupplierTypeByID("ST1");
    type->SetValue("Name", "禽类");
    ASSERT_TRUE(TSupplierService::SaveSupplierType(type.get()));
    EXPECT_EQ(TSupplierService::GetSupplierNameByID("S1"), "丰收禽业");
    EXPECT_EQ(TSupplierService::GetNormalContactID("S1"), "SC1");
    EXPECT_FALSE(TSupplierService::GetSupplierViewByID("S1")->IsEmpty());
    EXPECT_FALSE(TSupplierService::GetSupplierViewAll()->IsEmpty());
    EXPECT_FALSE(TSupplierService::GetSupplierTypeViewAll()->IsEmpty());
    EXPECT_FALSE(TSupplierService::GetContactByID("SC1")->IsEmpty());

    // ---- a long ledger of chicken, and a receipt of 1.5 jin dated a year
    // back into each room: every later row and the stock on hand take 1.5,
    // the count of room A half way takes it into its book
    longLedger("M1", 360, yearBack.addDays(1));
    const double kitchen = onHand("K", "M1");
    const double store = onHand("A", "M1");
    const double book =
        scalar("SELECT BookQuantity FROM StockCheckLine WHERE CheckLineID = 'KAL'").toDouble();
    const QString back = receive("CG0001", yearBack, "K", {{"M1", "M1J", 1.5, money("12.3456")}});
    receive("CG0002", yearBack, "A", {{"M1", "M1J", 0.3, money("11.05")}});
    EXPECT_DOUBLE_EQ(onHand("K", "M1"), kitchen + 1.5);
    EXPECT_DOUBLE_EQ(onHand("A", "M1"), store);
    EXPECT_DOUBLE_EQ(
        scalar("SELECT BookQuantity FROM StockCheckLine WHERE CheckLineID = 'KAL'").toDouble(),
        book + 0.3);
    EXPECT_TRUE(balancesRunOn("M1"));

    // ---- today's documents, with fractions in both units
    const QString r1 = receive("CG0101", kToday, "A",
                               {{"M1", "M1B", 1.5, money("118.5")},
                                {"M2", "M2C", 2.5, money("79.2")},
                                {"M3", "M3J", 36.75, money("1.1575")}});
    EXPECT_DOUBLE_EQ(onHand("A", "M2"), 60);
    // Typed again with another quantity: it keeps its place. The window
    // hands over the audit mark it read.
    const TStockDocKept unaudited{false};
    receive("CG0101", kToday, "A",
            {{"M1", "M1B", 1.75, money("118.5")},
             {"M2", "M2C", 2.5, money("79.2")},
             {"M3", "M3J", 36.75, money("1.1575")}},
            "RECEIVE", r1, &unaudited);
    // A line's price typed anew, its quantity kept: its row keeps its place
    // and quantity and takes the price.
    {
        TqmDataSetPtr h = TReceiveService::GetReceiveByID(r1);
        TqmDataSetPtr l = TReceiveService::GetReceiveLinesByID(r1);
        for (l->First(); !l->Eof(); l->Next())
            if (l->AsString("ProductID") == "M3") {
                l->Edit();
                l->SetValue("Price", QVariant::fromValue(money("1.1625")));
                l->SetValue("Amount", QVariant::fromValue(money("42.72")));
                l->Post();
            }
        ASSERT_TRUE(TReceiveService::SaveReceive(h.get(), l.get(), "RECEIVE", &unaudited));
        EXPECT_DOUBLE_EQ(onHand("A", "M3"), 36.75);
        EXPECT_EQ(scalar("SELECT UnitPrice FROM BillLineFlow WHERE EntryID = :R"
                         " AND ProductID = 'M3'",
                         TqmParameters().Add("R", r1))
                      .value<TqmCurrency>(),
                  money("1.1625"));
    }
    const QString ret =
        receive("CT0101", kToday, "A", {{"M3", "M3J", 2.35, money("1.1575")}}, "RECEIVE_RETURN");
    EXPECT_TRUE(TReceiveService::Checked(r1, true));
    EXPECT_TRUE(TReceiveService::Checked(ret, true));
    EXPECT_FALSE(TReceiveService::GetReceiveViewByID(r1)->IsEmpty());
    EXPECT_EQ(TReceiveService::GetReceiveLinesViewByID(r1)->RecordCount(), 3);
    const QString transfer = save(
        &TStockTransferService::GetStockTransferByID,
        &TStockTransferService::GetStockTransferLinesByID,
        &TStockTransferService::SaveStockTransfer, "TRANSFER", "TransferID",
        {{"DocNo", "DB0101"}, {"DocDate", dayAt(kToday)}, {"StockFromID", "A"}, {"StockToID", "K"}},
        {{"M1", "M1J", 7.3, money("11.85")}, {"M3", "M3J", 12.45, money("1.15")}});
    EXPECT_TRUE(TStockTransferService::Checked(transfer, true));
    EXPECT_FALSE(TStockTransferService::GetStockTransferViewByID(transfer)->IsEmpty());
    EXPECT_EQ(TStockTransferService::GetStockTransferLinesViewByID(transfer)->RecordCount(), 2);
    const QString take =
        save(&TStockTakeService::GetStockTakeByID, &TStockTakeService::GetStockTakeLinesByID,
             &TStockTakeService::SaveStockTake, "TAKE", "TakeID",
             {{"DocNo", "LL0101"}, {"DocDate", dayAt(kToday)}, {"StockID", "K"}, {"TakeType", "N"}},
             {{"M1", "M1J", 0.85, money("11.85")}});
    const QString takeBack =
        save(&TStockTakeService::GetStockTakeByID, &TStockTakeService::GetStockTakeLinesByID,
             &TStockTakeService::SaveStockTake, "TAKE_RETURN", "TakeID",
             {{"DocNo", "TL0101"}, {"DocDate", dayAt(kToday)}, {"StockID", "K"}, {"TakeType", "N"}},
             {{"M1", "M1J", 0.15, money("11.85")}});
    EXPECT_TRUE(TStockTakeService::Checked(take, true));
    EXPECT_FALSE(TStockTakeService::GetStockTakeViewByID(take)->IsEmpty());
    EXPECT_EQ(TStockTakeService::GetStockTakeLinesViewByID(takeBack)->RecordCount(), 1);

    // ---- the bar sells beer and the kitchen a dish, ordered before the
    // kitchen's count and paid after it
    TqmClock::SetFixedNow(dayAt(kToday, 11, 30));
    const QString bill =
        order("T1", {{"M2", "M2P", 3, money("8.5")}, {"D1", "D1U", 1.5, money("38.8")}});
    TqmClock::SetFixedNow(dayAt(kToday, 14, 0));
    const QString counted =
        count("PD0101", kToday, "K", {{"M1", "M1B", 1}, {"M1", "M1J", 3.65}, {"M3", "M3J", 10.2}});
    EXPECT_NEAR(onHand("K", "M1"), 13.65, 1e-9);
    // Counted again: one product's figures typed anew.
    TqmClock::SetFixedNow(dayAt(kToday, 14, 20));
    count("PD0101", kToday, "K", {{"M1", "M1B", 1}, {"M1", "M1J", 3.65}, {"M3", "M3J", 10.35}},
          counted);
    EXPECT_NEAR(onHand("K", "M3"), 10.35, 1e-9);
    EXPECT_TRUE(TStockCheckService::Checked(counted, true));
    EXPECT_FALSE(TStockCheckService::GetStockCheckViewByID(counted)->IsEmpty());
    EXPECT_EQ(TStockCheckService::GetStockCheckLinesViewByID(counted)->RecordCount(), 3);
    TqmClock::SetFixedNow(dayAt(kToday, 15, 0));
    pay(bill);
    EXPECT_NEAR(onHand("C", "M2"), -3, 1e-9);

    // ---- the day's consumption, run twice; the dish went out before the
    // count that found the shelf without it
    EXPECT_FALSE(TStockConsumeService::GetCalcDate(false)->IsEmpty());
    const QString day = kToday.toString(Qt::ISODate);
    ASSERT_FALSE(TStockConsumeService::CalculateConsume(day, "K").isEmpty());
    ASSERT_FALSE(TStockConsumeService::CalculateConsume(day, "K").isEmpty());
    EXPECT_NEAR(onHand("K", "M1"), 13.65, 1e-9);
    EXPECT_NEAR(onHand("K", "M3"), 10.35, 1e-9);
    EXPECT_FALSE(TStockConsumeService::GetCalcDate(true)->IsEmpty());
    EXPECT_FALSE(TStockConsumeService::GetDiningBill({day})->IsEmpty());
    EXPECT_FALSE(TStockConsumeService::GetStockTake({day})->IsEmpty());

    // ---- a cost adjustment and a supplier's payment to the cent
    save(&TCostAdjustService::GetCostAdjustByID, &TCostAdjustService::GetCostAdjustLinesByID,
         &TCostAdjustService::SaveCostAdjust, "Adjust", "AdjustID",
         {{"DocNo", "TJ0101"}, {"DocDate", dayAt(kToday)}}, {{"M1", "M1J", 0, money("12.75")}});
    TqmDataSetPtr due = TPaymentService::GetForPayReceiveView(TForPayFilter{}, QString());
    ASSERT_GE(due->RecordCount(), 2);
    TqmDataSetPtr payment = TPaymentService::GetPaymentByID(QString());
    payment->Append();
    payment->SetValue("DocNo", "FK0101");
    payment->SetValue("DocDate", dayAt(kToday));
    payment->SetValue("SupplierID", "S1");
    payment->SetValue("PayMethodID", "_CASE");
    payment->SetValue("Amount", QVariant::fromValue(money("100.37")));
    payment->SetValue("PayableAmount", QVariant::fromValue(money("100.37")));
    payment->Post();
    TqmDataSetPtr paid = TPaymentService::GetPaymentLinesByID(QString());
    paid->Append();
    paid->SetValue("ReceiveID", r1);
    paid->SetValue("Amount", QVariant::fromValue(money("100.37")));
    paid->Post();
    ASSERT_TRUE(TPaymentService::SavePayment(payment.get(), paid.get(), {}));
    payment->First();
    const QString paymentID = payment->AsString("PaymentID");
    EXPECT_EQ(TPaymentService::GetPaymentInfo(r1)->RecordCount(), 1);
    EXPECT_FALSE(TPaymentService::GetPaymentViewByID(paymentID)->IsEmpty());
    EXPECT_EQ(TPaymentService::GetPaymentLinesViewByID(paymentID)->RecordCount(), 1);
    EXPECT_EQ(scalar("SELECT PaymentAmount FROM Receive WHERE ReceiveID = :R",
                     TqmParameters().Add("R", r1))
                  .value<TqmCurrency>(),
              money("100.37"));
    EXPECT_TRUE(TPaymentService::DeletePaymentUpdateAmount(paymentID));

    // ---- a count of yesterday, when the store held no beer, found 13.5
    // bottles on two lines; erased, the store holds what it did before it
    const double storeBeer = onHand("A", "M2");
    // The bar's beer received that day, typed before the count.
    TqmClock::SetFixedNow(dayAt(kToday, 15, 20));
    const QString bar =
        receive("CG0103", kToday.addDays(-1), "C", {{"M2", "M2P", 1.5, money("4.5")}});
    TqmClock::SetFixedNow(dayAt(kToday, 15, 30));
    const QString yesterday =
        count("PD0100", kToday.addDays(-1), "A", {{"M2", "M2P", 7.5}, {"M2", "M2C", 0.25}});
    EXPECT_NEAR(onHand("A", "M2"), storeBeer + 13.5, 1e-9);
    // 2.5 bottles received later that day stand after the count. The count
    // window's books of its beer: none at the count's place, the 2.5 where
    // the beer would stand counted anew (the count's own rows left out).
    const QString later =
        receive("CG0102", kToday.addDays(-1), "A", {{"M2", "M2P", 2.5, money("4.5")}});
    TqmDataSetPtr atCount = TStockService::GetLastBalStockItem(
        "A", "M2", "PD0100", dayAt(kToday.addDays(-1)), "CHECK", yesterday);
    EXPECT_NEAR(atCount->IsEmpty() ? 0.0 : atCount->AsFloat("BalStockQty"), 0.0, 1e-9);
    TqmDataSetPtr anew = TStockService::GetLastBalStockItem(
        "A", "M2", "PD0100", dayAt(kToday.addDays(-1)), "CHECK", yesterday, true);
    ASSERT_FALSE(anew->IsEmpty());
    EXPECT_NEAR(anew->AsFloat("BalStockQty"), 2.5, 1e-9);
    const auto phaseOf = [](const QString& receiptID) {
        return scalar("SELECT DayPhase FROM BillLineFlow WHERE EntryID = :R"
                      " AND EntryTypeID = 'RECEIVE'",
                      TqmParameters().Add("R", receiptID))
            .toInt();
    };
    EXPECT_GT(phaseOf(later), phaseOf(bar));
    // Without the count between them, the two receipts stand where the cost
    // order puts them, as they would on a day without a count.
    erase("StockCheck", yesterday, "CHECK");
    EXPECT_EQ(phaseOf(later), phaseOf(bar));
    erase("Receive", later, "RECEIVE");
    erase("Receive", bar, "RECEIVE");
    EXPECT_NEAR(onHand("A", "M2"), storeBeer, 1e-9);
    EXPECT_TRUE(balancesRunOn("M2"));

    // ---- the back-dated receipt erased: every room is as before it
    erase("Receive", back, "RECEIVE");
    EXPECT_NEAR(onHand("K", "M1"), 13.65, 1e-9);
    EXPECT_TRUE(balancesRunOn("M1"));

    // ---- the readers of the stock services
    EXPECT_FALSE(TStockService::GetSafeStock()->IsEmpty());
    EXPECT_FALSE(TStockService::GetInventoryItemByID("M3", QString())->IsEmpty());
    EXPECT_FALSE(TStockService::GetInventoryItemByID("M3", "K")->IsEmpty());
    EXPECT_GT(TStockService::GetProductFactor("M1"), 0);
    EXPECT_FALSE(TStockService::GetBillLineFlowsByID(r1, "RECEIVE")->IsEmpty());
    EXPECT_FALSE(
        TProductService::GetProductPurchasePriceViewByID("M3", "CG9999", dayAt(kToday))->IsEmpty());
    EXPECT_FALSE(TProductService::GetProductPurchasePriceViewByID("M2", "CG0000", dayAt(yearBack))
                     ->IsEmpty());
    EXPECT_FALSE(
        TProductService::GetProductCostViewByID("M3", "LL9999", dayAt(kToday), "TAKE")->IsEmpty());
    EXPECT_FALSE(TStockService::GetLastBalItem("M3", "LL9999", dayAt(kToday), "TAKE")->IsEmpty());
    EXPECT_NEAR(
        TStockService::GetLastBalStockQty("M3", "K", dayAt(kToday.addDays(1)), 0, QString(), 0),
        10.35, 1e-9);
    EXPECT_FALSE(TStockService::GetProductsAwaitingCost({"M1", "M3"}).isEmpty());
    EXPECT_TRUE(TStockService::AnyCostAwaited());
    EXPECT_FALSE(TStockService::GetStockNeedCostCalcTask().isEmpty());
    // The flow report, its balances filled in once its rows are read.
    auto flow = TqmReportEngine::LoadReport(
        QDir(TqmAppPaths::SettingDir()).filePath(QStringLiteral("Report/StockFlowDetailRpt.xml")));
    flow->ReportInfo()->CurrentReportView->GetConditionByID("DocDate")->Operator =
        TqmFilterOperatorKind::ThisYear;
    TqmReportDatasource flowRows(flow->ReportInfo());
    EXPECT_GT(flowRows.Open()->RecordCount(), 0);
    // And by number, whose balances are read from the ledger again (the
    // rows not in its order).
    {
        TqmReportViewInfo& view = *flow->ReportInfo()->CurrentReportView;
        view.DeleteSummaryGroup(QStringLiteral("ProductCode"));
        view.ClearSorts();
        view.AddSort(flow->ReportInfo()->GetFieldByID(QStringLiteral("DocNo")), TqmrSort::strDESC);
        EXPECT_GT(flowRows.Open()->RecordCount(), 0);
    }

    // ---- costs: by the queue, one product from a place, and all of them
    ASSERT_TRUE(TStockService::CalculateProductCost("M2", dayAt(kToday), -1, QString(), 0));
    ASSERT_TRUE(TStockService::CalculateAllProductCost(false));
    EXPECT_FALSE(TStockService::AnyCostAwaited());
    EXPECT_GT(TStockService::GetCostPrice("M3", dayAt(kToday)), 1);
    EXPECT_GT(TStockService::GetInventoryItemPriceByID("M3"), 1);
    // The kitchen's issue is priced at the running average.
    EXPECT_GT(
        scalar("SELECT Amount FROM StockTakeLine WHERE TakeID = :T", TqmParameters().Add("T", take))
            .value<TqmCurrency>(),
        TqmCurrency());

    // ---- the ledger rebuilt from the documents: a row lost, a row left
    // over and a count's rows, all brought back
    exec("DELETE FROM BillLineFlow WHERE EntryID = :T AND EntryTypeID = 'TRANSFER'",
         TqmParameters().Add("T", transfer));
    exec("DELETE FROM BillLineFlow WHERE EntryID = :C AND EntryTypeID = 'CHECK'",
         TqmParameters().Add("C", counted));
    exec("INSERT INTO BillLineFlow (LineFlowID, EntryID, EntryLineID, EntryTypeID, DocNo, DocDate,"
         " StockID, ProductID, UnitID, UnitQty, Qty) VALUES ('STRAY', 'GONE', 'GONE1', 'TAKE',"
         " 'LL0000', :D, 'K', 'M1', 'M1J', -0.5, -0.5)",
         TqmParameters().Add("D", dayAt(kToday)));
    ASSERT_TRUE(TStockService::RebuildBillLineFlow());
    EXPECT_TRUE(scalar("SELECT COUNT(*) FROM BillLineFlow WHERE LineFlowID = 'STRAY'").toInt() ==
                0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM BillLineFlow WHERE EntryID = :T"
                     " AND EntryTypeID = 'TRANSFER'",
                     TqmParameters().Add("T", transfer))
                  .toInt(),
              4);
    ASSERT_TRUE(TStockService::CalculateAllProductCost(true));
    // The kept figures worked out afresh from the ledger, as a restore does.
    TqmSession& kept = *TqmSession::GetSession();
    TqmInTransaction(kept, [&] { TStockService::RestoreLedgerFigures(kept); });
    EXPECT_EQ(StockTestRows::KeptAveragesAmiss(kept), QStringList());
    EXPECT_TRUE(balancesRunOn("M1"));
    EXPECT_NEAR(onHand("K", "M1"), 13.65, 1e-9);
    EXPECT_NEAR(onHand("K", "M3"), 10.35, 1e-9);

    // A unit that lost its factor is refused in words, never divided by.
    exec("UPDATE Unit SET Factor = 0 WHERE UnitID = 'M3J'");
    EXPECT_THROW(onHand("K", "M3"), TqmException);
    exec("UPDATE Unit SET Factor = 1 WHERE UnitID = 'M3J'");
}

TEST_P(StockStatementSweepTest, EveryStatementOfTheStockServicesKeepsItsFractions)
{
    work();
    if (HasFatalFailure())
        return;

    // Every place of the stock services that runs a statement ran one.
    const std::set<QString> reached = m_log.Places();
    const std::set<QString> places = stockServicePlaces();
    ASSERT_GT(places.size(), 50u) << "the stock services' sources were not found";
    // Some places run on PostgreSQL alone (its lock time-outs): the sweep
    // reaches them all there.
    if (engine() != TestEngine::PostgreSQL)
        return;
    QStringList unreached;
    for (const QString& place : places)
        if (!reached.contains(place))
            unreached.append(place);
    EXPECT_TRUE(unreached.isEmpty()) << "places of the stock services the sweep did not reach: "
                                     << unreached.join(QStringLiteral(", ")).toStdString();

    // Every statement as the server types its placeholders: each figure and
    // whole number bound to one reads back as bound.
    int probed = 0;
    int withFractions = 0;
    for (const auto& [prepared, st] : m_log.Statements()) {
        QString types;
        try {
            exec("PREPARE qm_sweep AS " + dollarPlaceholders(prepared));
            types = scalar("SELECT parameter_types::text FROM pg_prepared_statements"
                           " WHERE name = 'qm_sweep'")
                        .toString();
            exec("DEALLOCATE qm_sweep");
        } catch (const TqmException& e) {
            ADD_FAILURE() << st.place.toStdString() << ": " << st.sql.toStdString()
                          << " could not be prepared again: " << e.message().toStdString();
            continue;
        }
        const QStringList typeOf = typeNames(types);
        ++probed;
        for (const QVariantList& values : st.values) {
            for (qsizetype i = 0; i < values.size(); ++i) {
                const QVariant& v = values[i];
                if (VarIsNullEmpty(v) || (!isFigure(v) && !isWhole(v)))
                    continue;
                const QString type = typeOf.value(i);
                const double bound = figureOf(v);
                withFractions += bound != std::floor(bound) ? 1 : 0;
                QString read;
                try {
                    read = VarToString(
                        scalar(QStringLiteral("SELECT CAST(CAST(:V AS %1) AS TEXT)").arg(type),
                               TqmParameters().Add("V", v)));
                } catch (const TqmException& e) {
                    read = e.message();
                }
                bool ok = false;
                const double back = read.toDouble(&ok);
                EXPECT_TRUE(ok && std::abs(back - bound) <= 1e-9 * std::max(1.0, std::abs(bound)))
                    << st.place.toStdString() << ": " << st.sql.toStdString()
                    << "\n  :" << st.names.value(i).toStdString() << " bound "
                    << QString::number(bound, 'g', 17).toStdString() << " reads back as "
                    << type.toStdString() << ": " << read.toStdString();
            }
        }
    }
    EXPECT_GT(probed, 100);
    EXPECT_GT(withFractions, 100);
}

QM_INSTANTIATE_BOOK_TESTS(StockStatementSweepTest);
