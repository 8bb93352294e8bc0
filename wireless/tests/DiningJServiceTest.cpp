// Orders from handhelds over real TCP on both engines: opening a free table
// and ordering in one call, the header computed from the lines, stale
// versions, sold-out dishes, corrected prices, the stations' notification,
// a stopped print program, and two devices ordering at one table at once.
#include "DiningJService.h"
#include "../../services/tests/StockTestRows.h"
#include "../../services/tests/TillCheckout.h"
#include "DeviceTestServer.h"
#include "LocalPrograms.h"
#include "PrivateProgramTree.h"
#include "qmAppEnv.h"
#include "qmBackPrinter.h"
#include "qmDiningService.h"
#include "qmPrintTaskClient.h"
#include "qmSettingService.h"
#include "qmStockDocService.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <QRegularExpression>
#include <atomic>
#include <functional>
#include <thread>
#include <tuple>

class DiningJServiceTest : public OrderingTestServer {
protected:
    using Device = TestDevice;

    void prepareBook() override
    {
        OrderingTestServer::prepareBook();
        h1 = device("H1");
    }

    static QJsonObject line(const QString& product, const QString& unit, double quantity,
                            double price, double discount, const QString& id = QString(),
                            const QString& notes = QString())
    {
        return {
            {"BillLineID", id},     {"ProductID", product},   {"ProductName", productName(product)},
            {"UnitID", unit},       {"Quantity", quantity},   {"Price", price},
            {"Discount", discount}, {"GiveQty", 0},           {"IsPackage", product == "P2"},
            {"UnitFactor", 1},      {"QtyOrigMin", 0},        {"DiningNotes", notes},
            {"StatusID", "JI_QI"},  {"IsTempProduct", false}, {"TempProductName", ""}};
    }
    static QString productName(const QString& product)
    {
        return product == "P1"   ? QStringLiteral("宫保鸡丁")
               : product == "P2" ? QStringLiteral("双人套餐")
                                 : QStringLiteral("时价海鲜");
    }

    static QJsonObject order(const QString& tableID, const QString& billID, const QString& version,
                             const QJsonArray& lines)
    {
        return {{"TableID", tableID},     {"TableName", "桌" + tableID}, {"BillID", billID},
                {"DataVersion", version}, {"DataVersionBill", ""},       {"Persons", 2},
                {"WaiterID", "E1"},       {"CheckOutNotes", "快上"},     {"OperatorID", ""},
                {"TimeID", "T2"},         {"ExpendAmount", 1},           {"DiscountAmount", 0},
                {"PayableAmount", 1},     {"BillLines", lines}};
    }

    QVariant scalar(const QString& sql, const TqmParameters& p = {})
    {
        return s().ExecQueryScale(sql, p);
    }
    // A number of the book, money included.
    double number(const QString& sql, const TqmParameters& p = {})
    {
        return VarToDouble(s().ExecQueryScale(sql, p));
    }
    int lineCount(const QString& billID)
    {
        return scalar("SELECT COUNT(*) FROM DiningBillLine WHERE BillID = :B",
                      TqmParameters().Add("B", billID))
            .toInt();
    }
    // The bill's header totals and the sums of its lines.
    void expectHeaderEqualsLines(const QString& billID)
    {
        TqmDataSetPtr sums = s().ExecQuery(
            "SELECT B.ExpendAmount, B.DiscountAmount, B.PayableAmount,"
            " (SELECT SUM(L.Quantity * L.Price) FROM DiningBillLine L WHERE L.BillID = B.BillID)"
            " AS Gross,"
            " (SELECT SUM(L.Amount) FROM DiningBillLine L WHERE L.BillID = B.BillID) AS Net"
            " FROM DiningBill B WHERE B.BillID = :B",
            TqmParameters().Add("B", billID));
        ASSERT_FALSE(sums->IsEmpty());
        sums->First();
        EXPECT_NEAR(sums->AsFloat("ExpendAmount"), sums->AsFloat("Gross"), 0.00005);
        EXPECT_NEAR(sums->AsFloat("PayableAmount"), sums->AsFloat("Net"), 0.00005);
        EXPECT_NEAR(sums->AsFloat("DiscountAmount"), sums->AsFloat("Gross") - sums->AsFloat("Net"),
                    0.00005);
    }

    // The notifications the listener received, by type, skipping heartbeats.
    static QStringList notifications(WireClient& listener, int count)
    {
        QStringList types;
        while (types.size() < count) {
            const auto notice = NextNotice(listener, kPatienceMs);
            if (!notice)
                break;
            const QJsonObject& o = *notice;
            types << o.value("NotifyType").toString() + "|" + o.value("NotifyText").toString() +
                         "|" + o.value("Value").toObject().value("TableID").toString();
        }
        return types;
    }

    // The ad-hoc dish P9, and the handheld of the waiter 小王, who has no
    // right to order one.
    Device adHocDishAndWaiter()
    {
        s().Execute(
            "INSERT INTO Product (ProductID, Code, Name, CategoryID, RetailPrice, IsTempProduct,"
            " DefaultUnitID, MinUnitID) VALUES ('P9', '0009', '临时菜', 'C1', 0, 1, 'U9', 'U9')");
        s().Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
                    " VALUES ('U9', 'P9', '份', 1, 1, 1)");
        addUser("W1", "09", QStringLiteral("小王"), "w-pw");
        s().Execute("INSERT INTO UserLoginPermission (UserLoginID, PermissionID, ReadPermission,"
                    " EditPermission) VALUES ('W1', :R, 1, 1)",
                    TqmParameters().Add("R", TDiningJService::kOrderRight));
        return device("H3", "09", "w-pw");
    }

    Device h1;
    TPrivateRuntimeDir m_runtime; // no print program of the user answers
};

TEST_P(DiningJServiceTest, OpenAddOnAFreeTableOpensItAndSavesTheLines)
{
    const QJsonArray lines{line("P1", "U1", 2, 38, 8.5), line("P2", "U4", 1, 99.9, 10)};
    const QJsonObject o = dining(h1, "OpenAddDiningBill", order("A05", "", "", lines));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_FALSE(o.contains("ErrCode")) << o.value("ErrMessage").toString().toStdString();
    const QString bill = o.value("DataValue").toObject().value("BillID").toString();
    ASSERT_FALSE(bill.isEmpty());

    // The table is open on the new bill, and the bill holds both lines.
    EXPECT_EQ(scalar("SELECT DiningStatus FROM DiningTable WHERE TableID = 'A05'").toString(),
              "DINING");
    EXPECT_EQ(scalar("SELECT DiningBillID FROM DiningTable WHERE TableID = 'A05'").toString(),
              bill);
    EXPECT_EQ(lineCount(bill), 2);
    EXPECT_NEAR(number("SELECT Amount FROM DiningBillLine WHERE BillID = :B AND ProductID = 'P1'",
                       TqmParameters().Add("B", bill)),
                64.6, 0.00005);
    // The device's totals (1) are not what the header says: the lines are.
    expectHeaderEqualsLines(bill);
    EXPECT_NEAR(number("SELECT PayableAmount FROM DiningBill WHERE BillID = :B",
                       TqmParameters().Add("B", bill)),
                164.5, 0.00005);
    // The set meal's part: 1.5 of the dish per meal.
    EXPECT_NEAR(number("SELECT Quantity FROM DiningBillLineAssemble WHERE BillID = :B",
                       TqmParameters().Add("B", bill)),
                1.5, 0.00005);
    const QString partID = scalar("SELECT LineAssembleID FROM DiningBillLineAssemble"
                                  " WHERE BillID = :B",
                                  TqmParameters().Add("B", bill))
                               .toString();
    EXPECT_TRUE(partID.endsWith('T')) << partID.toStdString();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Logs WHERE WindowName = '无线点菜'"
                     " AND ActionType = '下单'")
                  .toInt(),
              1);

    // Every listener hears of the opening and of the order, the table named
    // as the book names it.
    const QString docNo =
        scalar("SELECT DocNo FROM DiningBill WHERE BillID = :B", TqmParameters().Add("B", bill))
            .toString();
    EXPECT_EQ(notifications(*h1.Listener, 2),
              (QStringList{"notifyOpenTable|餐台：五号桌开台|A05",
                           "notifyAddBill|餐台：五号桌 下单,单号:" + docNo + "|A05"}));

    // The device reads the bill back and orders one more set meal: the
    // saved lines are updated, the part keeps its row.
    const QJsonObject read = dining(h1, "GetDiningBillByID", {{"BillID", bill}});
    ASSERT_TRUE(read.value("Success").toBool());
    const QJsonObject b = read.value("DataValue").toObject();
    QJsonArray again = b.value("BillLines").toArray();
    ASSERT_EQ(again.size(), 2);
    for (qsizetype i = 0; i < again.size(); ++i) {
        QJsonObject l = again[i].toObject();
        if (l.value("ProductID").toString() == "P2") {
            EXPECT_EQ(l.value("QtyOrigMin").toDouble(), 1);
            l.insert("Quantity", 2);
        }
        again[i] = l;
    }
    const QJsonObject second =
        dining(h1, "SaveDiningBill", order("A05", bill, b.value("DataVersion").toString(), again));
    ASSERT_TRUE(second.value("Success").toBool())
        << second.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(lineCount(bill), 2);
    EXPECT_EQ(scalar("SELECT LineAssembleID FROM DiningBillLineAssemble WHERE BillID = :B",
                     TqmParameters().Add("B", bill))
                  .toString(),
              partID);
    EXPECT_NEAR(number("SELECT Quantity FROM DiningBillLineAssemble WHERE BillID = :B",
                       TqmParameters().Add("B", bill)),
                3, 0.00005);
    expectHeaderEqualsLines(bill);
}

TEST_P(DiningJServiceTest, OpenAddOpensATableWaitingToBeCleared)
{
    // Devices see it as free.
    const QJsonObject o =
        dining(h1, "OpenAddDiningBill", order("A03", "", "", {line("P1", "U1", 1, 38, 8.5)}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(scalar("SELECT DiningStatus FROM DiningTable WHERE TableID = 'A03'").toString(),
              "DINING");
    EXPECT_EQ(lineCount(o.value("DataValue").toObject().value("BillID").toString()), 1);
}

TEST_P(DiningJServiceTest, StaleVersionsAndForeignBillsAreRefusedAndWriteNothing)
{
    const QJsonArray lines{line("P1", "U1", 1, 38, 8.5)};
    // A bill changed since the device read it.
    QJsonObject o =
        dining(h1, "SaveDiningBill", order("A01", "B1", "00,00,00,00,00,00,00,01,", lines));
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrCode").toString(), "CR");
    EXPECT_EQ(o.value("ErrMessage").toString(), TDiningJService::kOrderConflictMessage);
    EXPECT_EQ(lineCount("B1"), 0);

    // A table another device opened meanwhile, and the device holds no bill
    // of it, or the bill of another table.
    for (const QString& billID : {QString(), QStringLiteral("B2")}) {
        o = dining(h1, "OpenAddDiningBill", order("A01", billID, "", lines));
        EXPECT_FALSE(o.value("Success").toBool());
        EXPECT_EQ(o.value("ErrCode").toString(), "CR");
        EXPECT_EQ(o.value("ErrMessage").toString(), TDiningJService::kOpenAddConflictMessage);
    }
    EXPECT_EQ(lineCount("B1"), 0);
    EXPECT_EQ(lineCount("B2"), 0);

    // A new opening of a table in use, even without a version.
    o = dining(h1, "DiningOpenTable",
               {{"TableID", "A01"}, {"EditStyle", "new"}, {"DataVersion", ""}, {"Persons", 2}});
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrCode").toString(), "CR");
    EXPECT_EQ(scalar("SELECT DiningBillID FROM DiningTable WHERE TableID = 'A01'").toString(),
              "B1");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBill").toInt(), 2);

    // A bill checked out meanwhile takes no more orders, with or without a
    // version, and its opening cannot be edited.
    s().Execute("UPDATE DiningBill SET StatusID = 'CHECKOUT_STATUS' WHERE BillID = 'B1'");
    o = dining(h1, "SaveDiningBill", order("A01", "B1", "", lines));
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrCode").toString(), "N");
    EXPECT_EQ(o.value("ErrMessage").toString(), TDiningJService::kBillClosedMessage);
    const QJsonObject read = dining(h1, "GetDiningBillByID", {{"BillID", "B1"}});
    o = dining(h1, "DiningOpenTable",
               {{"TableID", "A01"},
                {"EditStyle", "edit"},
                {"BillID", "B1"},
                {"DataVersionBill", read.value("DataValue").toObject().value("DataVersion")},
                {"Persons", 5}});
    EXPECT_EQ(o.value("ErrCode").toString(), "CR");
    EXPECT_EQ(scalar("SELECT StatusID FROM DiningBill WHERE BillID = 'B1'").toString(),
              "CHECKOUT_STATUS");
    EXPECT_EQ(lineCount("B1"), 0);
}

TEST_P(DiningJServiceTest, ADishSoldOutMeanwhileIsRefusedAndSavedLinesAreNotCountedAgain)
{
    // Six half portions today from 10:00; a saved portion (two halves) was
    // ordered at 18:00, so two halves are left.
    s().Execute("INSERT INTO OutDining (OutDiningID, OutDate, ProductID, UnitID, Quantity,"
                " RestQtyMin) VALUES ('O1', '2026-03-10 10:00:00.000', 'P1', 'U2', 6, 2)");
    s().Execute("INSERT INTO DiningBillLine (BillLineID, BillID, ProductID, UnitID, StatusID,"
                " DiningTime, Price, Discount, DiscountPrice, Quantity, Amount, DiningTableID)"
                " VALUES ('L1', 'B1', 'P1', 'U1', 'JI_QI', '2026-03-10 18:00:00.000', 38, 8.5,"
                " 32.3, 2, 64.6, 'A01')");
    const QString version = dining(h1, "GetDiningBillByID", {{"BillID", "B1"}})
                                .value("DataValue")
                                .toObject()
                                .value("DataVersion")
                                .toString();
    QJsonObject saved = line("P1", "U1", 2, 38, 8.5, "L1");
    saved.insert("QtyOrigMin", 4);

    // Two portions more are four halves: refused, nothing written.
    QJsonObject o = dining(h1, "SaveDiningBill",
                           order("A01", "B1", version, {saved, line("P1", "U1", 2, 38, 8.5)}));
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrCode").toString(), "N");
    EXPECT_EQ(o.value("ErrMessage").toString(),
              QStringLiteral("菜品宫保鸡丁已超卖，目前剩余可卖数为\"2半份\""));
    EXPECT_EQ(lineCount("B1"), 1);

    // One portion fits exactly; the saved line is not counted again.
    o = dining(h1, "SaveDiningBill",
               order("A01", "B1", version, {saved, line("P1", "U1", 1, 38, 8.5)}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(lineCount("B1"), 2);
    EXPECT_NEAR(number("SELECT RestQtyMin FROM OutDining WHERE OutDiningID = 'O1'"), 0, 0.00005);

    // Nothing is left: the menu says so and a new line is refused.
    EXPECT_FALSE(
        dining(h1, "GetAddDiningBillLine", {{"ProductID", "P1"}}).value("Success").toBool());
    const QJsonObject fresh = dining(h1, "GetAddDiningBillLine", {{"ProductID", "P2"}});
    ASSERT_TRUE(fresh.value("Success").toBool());
    const QJsonObject l = fresh.value("DataValue").toArray().first().toObject();
    EXPECT_EQ(l.value("Quantity").toDouble(), 1);
    EXPECT_EQ(l.value("StatusID").toString(), "JI_QI");
    EXPECT_EQ(l.value("BillLineID").toString(), "");
}

TEST_P(DiningJServiceTest, AnOpeningWhoseOrderIsRefusedLeavesTheTableAsItWas)
{
    // Two half portions left today.
    s().Execute("INSERT INTO OutDining (OutDiningID, OutDate, ProductID, UnitID, Quantity,"
                " RestQtyMin) VALUES ('O1', '2026-03-10 10:00:00.000', 'P1', 'U2', 2, 2)");
    const QString statusBefore =
        scalar("SELECT DiningStatus FROM DiningTable WHERE TableID = 'A05'").toString();
    const int billsBefore = scalar("SELECT COUNT(*) FROM DiningBill").toInt();

    // Two portions are four halves: the order is refused, and the table is
    // not left open on an empty bill.
    QJsonObject o =
        dining(h1, "OpenAddDiningBill", order("A05", "", "", {line("P1", "U1", 2, 38, 8.5)}));
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrCode").toString(), "N");
    EXPECT_EQ(o.value("ErrMessage").toString(),
              QStringLiteral("菜品宫保鸡丁已超卖，目前剩余可卖数为\"2半份\""));
    EXPECT_EQ(scalar("SELECT DiningStatus FROM DiningTable WHERE TableID = 'A05'").toString(),
              statusBefore);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBill").toInt(), billsBefore);

    // The same device orders what is left: the table opens with it.
    o = dining(h1, "OpenAddDiningBill", order("A05", "", "", {line("P1", "U1", 1, 38, 8.5)}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    const QString bill = o.value("DataValue").toObject().value("BillID").toString();
    EXPECT_EQ(scalar("SELECT DiningBillID FROM DiningTable WHERE TableID = 'A05'").toString(),
              bill);
    EXPECT_EQ(lineCount(bill), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBill").toInt(), billsBefore + 1);
}

TEST_P(DiningJServiceTest, AStalePriceIsSavedAtTheStationsPriceWithAWarning)
{
    const QJsonObject o =
        dining(h1, "SaveDiningBill",
               order("A01", "B1", "", {line("P1", "U1", 1, 30, 8.5), line("P3", "U5", 2, 123, 9)}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(o.value("ErrCode").toString(), "W");
    EXPECT_EQ(
        o.value("ErrMessage").toString(),
        QStringLiteral("\"宫保鸡丁\"菜品与电脑端的价格不一致，已修正，最好重新更新一下无线端的"
                       "菜品数据 "));
    EXPECT_NEAR(number("SELECT Price FROM DiningBillLine WHERE BillID = 'B1' AND ProductID = 'P1'"),
                38, 0.00005);
    // A market-priced dish keeps the device's price and discount.
    EXPECT_NEAR(
        number("SELECT Amount FROM DiningBillLine WHERE BillID = 'B1' AND ProductID = 'P3'"), 221.4,
        0.00005);
    expectHeaderEqualsLines("B1");

    // A stale discount is corrected too.
    const QJsonObject d =
        dining(h1, "SaveDiningBill", order("A01", "B1", "", {line("P1", "U1", 1, 38, 10)}));
    EXPECT_EQ(d.value("ErrCode").toString(), "W");
    EXPECT_TRUE(d.value("ErrMessage").toString().contains("折扣不一致"));
    EXPECT_NEAR(number("SELECT MIN(Discount) FROM DiningBillLine WHERE BillID = 'B1'"
                       " AND ProductID = 'P1'"),
                8.5, 0.00005);
    expectHeaderEqualsLines("B1");
}

// A device that did not get its answer sends the same order again under the
// number it gave it: the second arrival, after the first was saved, is
// answered as the first was and saves nothing, on an open bill (sent with
// the version read before the first, or none) and on a table the first
// opened. The number holds only for its own table, bill and user.
TEST_P(DiningJServiceTest, AnOrderSentAgainUnderItsNumberIsAnsweredAsTheFirstAndSavedOnce)
{
    struct Case {
        const char* service;
        const char* table;
        const char* bill;
        bool withVersion;
    };
    const Case cases[] = {
        {"SaveDiningBill", "A01", "B1", false},
        {"SaveDiningBill", "A01", "B1", true},
        {"OpenAddDiningBill", "A05", "", false},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.service) + " " + c.table + (c.withVersion ? " version" : ""));
        const QString version = c.withVersion
                                    ? dining(h1, "GetDiningBillByID", {{"BillID", c.bill}})
                                          .value("DataValue")
                                          .toObject()
                                          .value("DataVersion")
                                          .toString()
                                    : QString();
        // A stale price, corrected with a warning the second answer repeats.
        QJsonObject data = order(c.table, c.bill, version,
                                 {line("P1", "U1", 1, 30, 8.5), line("P2", "U4", 1, 99.9, 10)});
        data.insert("OrderID", QStringLiteral("{0F1E2D3C-%1}").arg(++serial));
        const QJsonObject first = dining(h1, c.service, data);
        ASSERT_TRUE(first.value("Success").toBool())
            << first.value("ErrMessage").toString().toStdString();
        EXPECT_EQ(first.value("ErrCode").toString(), "W");
        const QString bill = first.value("DataValue").toObject().value("BillID").toString();
        ASSERT_FALSE(bill.isEmpty());
        const int lines = lineCount(bill);
        const double payable = number("SELECT PayableAmount FROM DiningBill WHERE BillID = :B",
                                      TqmParameters().Add("B", bill));
        const int logged =
            scalar("SELECT COUNT(*) FROM Logs WHERE WindowName = '无线点菜'").toInt();

        const QJsonObject again = dining(h1, c.service, data);
        EXPECT_EQ(again, first);
        EXPECT_EQ(lineCount(bill), lines);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBillLineAssemble WHERE BillID = :B",
                         TqmParameters().Add("B", bill))
                      .toInt(),
                  scalar("SELECT COUNT(*) FROM DiningBillLine WHERE BillID = :B AND IsPackage = 1",
                         TqmParameters().Add("B", bill))
                      .toInt());
        EXPECT_NEAR(number("SELECT PayableAmount FROM DiningBill WHERE BillID = :B",
                           TqmParameters().Add("B", bill)),
                    payable, 0.00005);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM Logs WHERE WindowName = '无线点菜'").toInt(),
                  logged);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBill WHERE TableID = :T",
                         TqmParameters().Add("T", c.table))
                      .toInt(),
                  1);
    }

    // The device's number sent with another order (for another table, with
    // other dishes, with a new guest's opening of a table free again), or
    // by another user on the device, is refused and saves nothing.
    const Device waiter = adHocDishAndWaiter();
    const QString taken = QStringLiteral("{0F1E2D3C-1}");
    const int lines = lineCount("B1");
    QJsonObject otherDishes = order("A01", "B1", "", {line("P1", "U1", 2, 38, 8.5)});
    QJsonObject otherTable = order("A04", "B2", "", {line("P1", "U1", 1, 38, 8.5)});
    QJsonObject newGuest = order("A05", "", "", {line("P1", "U1", 1, 38, 8.5)});
    newGuest.insert("Persons", 4);
    s().Execute("UPDATE DiningBill SET StatusID = 'CHECKOUT_STATUS' WHERE TableID = 'A05'");
    s().Execute("UPDATE DiningTable SET DiningStatus = 'WAITING', DiningBillID = ''"
                " WHERE TableID = 'A05'");
    for (const auto& [service, data] :
         {std::pair<QString, QJsonObject>{"SaveDiningBill", otherDishes},
          {"SaveDiningBill", otherTable},
          {"OpenAddDiningBill", newGuest}}) {
        QJsonObject sent = data;
        sent.insert("OrderID",
                    service == "OpenAddDiningBill" ? QStringLiteral("{0F1E2D3C-3}") : taken);
        const QJsonObject o = dining(h1, service, sent);
        EXPECT_FALSE(o.value("Success").toBool()) << JsonToReplyText(sent).toStdString();
        EXPECT_EQ(o.value("ErrCode").toString(), "N");
        EXPECT_EQ(o.value("ErrMessage").toString(), TDiningJService::kOrderIDTakenMessage);
    }
    EXPECT_EQ(lineCount("B1"), lines);
    EXPECT_EQ(lineCount("B2"), 0);
    EXPECT_EQ(scalar("SELECT DiningStatus FROM DiningTable WHERE TableID = 'A05'").toString(),
              "WAITING");

    // Numbers are each device's own: another device's order 1 is its own.
    QJsonObject own = order("A01", "B1", "", {line("P1", "U1", 1, 38, 8.5)});
    own.insert("OrderID", taken);
    const QJsonObject saved = dining(waiter, "SaveDiningBill", own);
    EXPECT_TRUE(saved.value("Success").toBool())
        << saved.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(lineCount("B1"), lines + 1);

    // Another user logged in on the device, sending the device's order
    // again word for word, is refused too.
    const Device sameDevice = device("H1", "09", "w-pw", h1.Session);
    QJsonObject first =
        order("A01", "B1", "", {line("P1", "U1", 1, 30, 8.5), line("P2", "U4", 1, 99.9, 10)});
    first.insert("OrderID", taken);
    const QJsonObject o = dining(sameDevice, "SaveDiningBill", first);
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(), TDiningJService::kOrderIDTakenMessage);
    EXPECT_EQ(lineCount("B1"), lines + 1);
}

// Two handhelds that number their orders alike (1, 2, 3), each opening a
// table of its own with the same numbers: every order is its device's own
// and saved once; an opening of a second table under a number the device
// used for the first is refused with "N", and the server goes on serving.
TEST_P(DiningJServiceTest, TwoDevicesNumberingTheirOrdersOneTwoThreeEachSaveTheirOwn)
{
    Device h2 = device("H2");
    const QStringList tables{"A05", "B01"};
    for (int n = 1; n <= 3; ++n) {
        for (int d = 0; d < 2; ++d) {
            const Device& dev = d == 0 ? h1 : h2;
            const QString table = tables[d];
            const QString bill = scalar("SELECT DiningBillID FROM DiningTable WHERE TableID = :T",
                                        TqmParameters().Add("T", table))
                                     .toString();
            QJsonObject data = order(table, bill, "", {line("P1", "U1", 1, 38, 8.5)});
            data.insert("OrderID", QString::number(n));
            const QString service = bill.isEmpty() ? "OpenAddDiningBill" : "SaveDiningBill";
            const QJsonObject o = dining(dev, service, data);
            ASSERT_TRUE(o.value("Success").toBool())
                << dev.ID.toStdString() << " " << n << " "
                << o.value("ErrMessage").toString().toStdString();
            // Sent again unchanged: answered alike, saved once.
            EXPECT_EQ(dining(dev, service, data), o);
        }
    }
    for (const QString& table : tables)
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBillLine L JOIN DiningTable T"
                         " ON T.DiningBillID = L.BillID WHERE T.TableID = :T",
                         TqmParameters().Add("T", table))
                      .toInt(),
                  3)
            << table.toStdString();
    // H1 opens A02 under its number 1, which opened A05: refused.
    QJsonObject second = order("A02", "", "", {line("P1", "U1", 1, 38, 8.5)});
    second.insert("OrderID", "1");
    const QJsonObject refused = dining(h1, "OpenAddDiningBill", second);
    EXPECT_FALSE(refused.value("Success").toBool());
    EXPECT_EQ(refused.value("ErrCode").toString(), "N");
    EXPECT_EQ(refused.value("ErrMessage").toString(), TDiningJService::kOrderIDTakenMessage);
    EXPECT_EQ(scalar("SELECT DiningStatus FROM DiningTable WHERE TableID = 'A02'").toString(),
              "WAITING");
    // The server goes on serving.
    second.insert("OrderID", "4");
    EXPECT_TRUE(dining(h1, "OpenAddDiningBill", second).value("Success").toBool());
}

// The device sends its order again while the first is still being saved
// (its connection broke at once), on connections of their own: the later
// ones wait for the first and are answered as it was, so a free table is
// opened once, an open bill gets the order's lines once, and the number is
// kept once.
TEST_P(DiningJServiceTest, AnOrderSentAgainWhileTheFirstIsBeingSavedIsSavedOnce)
{
    struct Case {
        const char* service;
        const char* table;
        const char* bill;
        const char* number;
    };
    for (const Case& c : {Case{"OpenAddDiningBill", "A05", "", "{5A5A5A5A-0001}"},
                          Case{"SaveDiningBill", "A01", "B1", "{5A5A5A5A-0002}"}}) {
        SCOPED_TRACE(c.service);
        const int before = QString(c.bill).isEmpty() ? 0 : lineCount(c.bill);
        QJsonObject data =
            order(c.table, c.bill, "", {line("P1", "U1", 2, 38, 8.5), line("P2", "U4", 1, 38, 10)});
        data.insert("OrderID", QString::fromLatin1(c.number));
        QJsonObject replies[4];
        {
            std::vector<std::thread> senders;
            for (QJsonObject& reply : replies)
                senders.emplace_back([&] { reply = dining(h1, c.service, data); });
            for (std::thread& t : senders)
                t.join();
        }
        const QString bill = scalar("SELECT DiningBillID FROM DiningTable WHERE TableID = :T",
                                    TqmParameters().Add("T", c.table))
                                 .toString();
        ASSERT_FALSE(bill.isEmpty());
        for (const QJsonObject& reply : replies) {
            EXPECT_TRUE(reply.value("Success").toBool())
                << reply.value("ErrMessage").toString().toStdString();
            EXPECT_EQ(reply.value("DataValue").toObject().value("BillID").toString(), bill);
        }
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBill WHERE TableID = :T",
                         TqmParameters().Add("T", c.table))
                      .toInt(),
                  1);
        EXPECT_EQ(lineCount(bill), before + 2);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM DeviceOrder WHERE DeviceID = 'H1'"
                         " AND OrderID = :N AND BillID = :B",
                         TqmParameters().Add("N", c.number).Add("B", bill))
                      .toInt(),
                  1);
    }
}

// The server stopped after saving an order and before its answer reached
// the device: started again, it answers the order sent again under its
// number as the first time, to the device logged in anew, and saves
// nothing twice; a new order under a new number is saved as usual.
TEST_P(DiningJServiceTest, AnOrderSentAgainAfterTheServerStartedAgainIsAnsweredAsTheFirst)
{
    QJsonObject opening = order("A05", "", "", {line("P1", "U1", 1, 30, 8.5)});
    opening.insert("OrderID", QStringLiteral("{77AA-1}"));
    QJsonObject adding = order("A01", "B1", "", {line("P2", "U4", 1, 38, 10)});
    adding.insert("OrderID", QStringLiteral("{77AA-2}"));
    const QJsonObject opened = dining(h1, "OpenAddDiningBill", opening);
    ASSERT_TRUE(opened.value("Success").toBool())
        << opened.value("ErrMessage").toString().toStdString();
    // A stale price: the answer warns of its correction, and so does the
    // answer to the same order sent again.
    EXPECT_EQ(opened.value("ErrCode").toString(), "W");
    const QJsonObject added = dining(h1, "SaveDiningBill", adding);
    ASSERT_TRUE(added.value("Success").toBool())
        << added.value("ErrMessage").toString().toStdString();
    const QString bill = opened.value("DataValue").toObject().value("BillID").toString();
    const int openedLines = lineCount(bill);
    const int addedLines = lineCount("B1");

    server.Shutdown();
    ASSERT_TRUE(server.Start("127.0.0.1", 0)) << server.LastError().toStdString();
    const Device again = device("H1");
    EXPECT_EQ(dining(again, "OpenAddDiningBill", opening), opened);
    EXPECT_EQ(dining(again, "SaveDiningBill", adding), added);
    EXPECT_EQ(lineCount(bill), openedLines);
    EXPECT_EQ(lineCount("B1"), addedLines);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBill WHERE TableID = 'A05'").toInt(), 1);

    adding.insert("OrderID", QStringLiteral("{77AA-3}"));
    const QJsonObject next = dining(again, "SaveDiningBill", adding);
    EXPECT_TRUE(next.value("Success").toBool())
        << next.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(lineCount("B1"), addedLines + 1);
}

TEST_P(DiningJServiceTest, ALineWithAnIDTheBillDoesNotHoldIsCheckedAsANewLine)
{
    // Saved as a new line, at the station's price.
    const int before = lineCount("B1");
    const QJsonObject o = dining(
        h1, "SaveDiningBill", order("A01", "B1", "", {line("P1", "U1", 1, 30, 8.5, "NOT-ON-B1")}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(o.value("ErrCode").toString(), "W");
    EXPECT_TRUE(o.value("ErrMessage").toString().contains("价格不一致"));
    EXPECT_EQ(lineCount("B1"), before + 1);
    EXPECT_NEAR(number("SELECT MAX(Price) FROM DiningBillLine WHERE BillID = 'B1'"
                       " AND ProductID = 'P1'"),
                38, 0.00005);
    expectHeaderEqualsLines("B1");

    // Refused when its dish is off the menu.
    s().Execute("UPDATE Product SET IsDelete = 1 WHERE ProductID = 'P1'");
    const QJsonObject r = dining(
        h1, "SaveDiningBill", order("A01", "B1", "", {line("P1", "U1", 1, 38, 8.5, "NOT-ON-B1")}));
    s().Execute("UPDATE Product SET IsDelete = 0 WHERE ProductID = 'P1'");
    EXPECT_FALSE(r.value("Success").toBool());
    EXPECT_TRUE(r.value("ErrMessage").toString().contains("已下架"));
    EXPECT_EQ(lineCount("B1"), before + 1);
}

TEST_P(DiningJServiceTest, WithThePrintProgramStoppedTheOrderIsSavedOnceAndSaysSo)
{
    kitchenPrinting();

    // No print program runs, and none can be started beside the server.
    const QJsonObject o =
        dining(h1, "SaveDiningBill", order("A01", "B1", "", {line("P1", "U1", 1, 38, 8.5)}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(o.value("ErrCode").toString(), "W");
    EXPECT_EQ(o.value("ErrMessage").toString(), TqmBackPrinter::NotDeliveredText());
    EXPECT_EQ(o.value("DataValue").toObject().value("BillID").toString(), "B1");
    EXPECT_EQ(lineCount("B1"), 1);
    // Not sent: the next print sends it.
    EXPECT_EQ(number("SELECT BackPrintQty FROM DiningBillLine WHERE BillID = 'B1'"), 0);
    EXPECT_EQ(scalar("SELECT ActionType FROM Logs WHERE WindowName = '无线点菜'").toString(),
              QStringLiteral("下单(并打印后厨单)"));
    EXPECT_TRUE(errorLog().contains(TqmBackPrinter::NotDeliveredText()));

    // A hurry-up that cannot be handed over is a failure.
    const QString lineID =
        scalar("SELECT BillLineID FROM DiningBillLine WHERE BillID = 'B1'").toString();
    const QJsonObject call =
        dining(h1, "BillPrintCall", {{"BillID", "B1"}, {"BillLineID", lineID}});
    EXPECT_FALSE(call.value("Success").toBool());
    EXPECT_FALSE(call.value("ErrMessage").toString().isEmpty());
}

TEST_P(DiningJServiceTest, TwoDevicesOrderingAtOneTableAtOnce)
{
    Device h2 = device("H2");
    // Both open the free table and order at once: one opens it, the other
    // is told to read it again; never two bills on one table.
    QJsonObject replies[2];
    {
        std::thread a([&] {
            replies[0] =
                dining(h1, "OpenAddDiningBill",
                       order("A05", "", "", {line("P1", "U1", 1, 38, 8.5, {}, "H1-open")}));
        });
        std::thread b([&] {
            replies[1] =
                dining(h2, "OpenAddDiningBill",
                       order("A05", "", "", {line("P1", "U1", 1, 38, 8.5, {}, "H2-open")}));
        });
        a.join();
        b.join();
    }
    QStringList accepted;
    for (int i = 0; i < 2; ++i) {
        if (replies[i].value("Success").toBool())
            accepted << QStringLiteral("H%1-open").arg(i + 1);
        else
            EXPECT_EQ(replies[i].value("ErrCode").toString(), "CR");
    }
    ASSERT_EQ(accepted.size(), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBill WHERE TableID = 'A05'").toInt(), 1);
    const QString bill =
        scalar("SELECT DiningBillID FROM DiningTable WHERE TableID = 'A05'").toString();

    // Then both keep ordering on that bill, each with its own lines.
    auto orders = [&](const Device& d, QStringList& mine) {
        for (int k = 0; k < 5; ++k) {
            const QString tag = d.ID + "-" + QString::number(k);
            const QJsonObject r =
                dining(d, "SaveDiningBill",
                       order("A05", bill, "", {line("P2", "U4", 1, 99.9, 10, {}, tag)}));
            if (r.value("Success").toBool())
                mine << tag;
        }
    };
    QStringList mine1, mine2;
    {
        std::thread a([&] { orders(h1, mine1); });
        std::thread b([&] { orders(h2, mine2); });
        a.join();
        b.join();
    }
    accepted << mine1 << mine2;
    TqmDataSetPtr saved = s().ExecQuery("SELECT DiningNotes FROM DiningBillLine WHERE BillID = :B",
                                        TqmParameters().Add("B", bill));
    QStringList inBook;
    for (int r = 0; r < saved->RecordCount(); ++r)
        inBook << saved->ValueAt(r, "DiningNotes").toString();
    inBook.sort();
    accepted.sort();
    EXPECT_EQ(inBook, accepted) << "every accepted line once, no refused line";
    expectHeaderEqualsLines(bill);
}

// Eighty handhelds behind one router: all register before any logs in,
// then all log in at once, read and order, though the address holds more
// listeners than its cap of connections; a device that registers again
// holds one listener still.
TEST_P(DiningJServiceTest, EightyHandheldsBehindOneAddressRegisterLogInAndOrder)
{
    constexpr int kDevices = 80;
    ASSERT_GT(kDevices, server.Options().MaxConnectionsPerAddress);
    std::vector<Device> devices(kDevices);
    for (int d = 0; d < kDevices; ++d) {
        devices[size_t(d)].ID = QStringLiteral("M%1").arg(d);
        devices[size_t(d)].Listener = listen(devices[size_t(d)].ID, &devices[size_t(d)].Session);
    }
    ASSERT_EQ(server.ListenSocketList().size(), kDevices + 1) << "and H1";
    const auto inEightThreads = [&](const std::function<void(Device&)>& step) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (int d = t; d < kDevices; d += 8)
                    step(devices[size_t(d)]);
            });
        for (std::thread& t : threads)
            t.join();
    };
    inEightThreads(
        [&](Device& dev) { dev.Token = login(dev.Session, dev.ID, "admin", "admin-pw"); });
    for (const Device& dev : devices)
        ASSERT_FALSE(dev.Token.isEmpty()) << dev.ID.toStdString();
    const auto listenersOf = [&](const QString& id) {
        int n = 0;
        for (const TListenSocketInfo& l : server.ListenSocketList())
            n += l.DeviceID == id ? 1 : 0;
        return n;
    };
    // M0 registers again (its app restarted) with its session: the listener
    // before is closed, and the device logs in again on the new one.
    WireClient* before = devices[0].Listener.get();
    Device again = device("M0", "admin", "admin-pw", devices[0].Session);
    EXPECT_TRUE(before->WaitClosed(kPatienceMs));
    EXPECT_EQ(listenersOf("M0"), 1);
    devices[0] = std::move(again);
    EXPECT_EQ(server.ListenSocketList().size(), kDevices + 1) << "and H1";

    const int linesBefore = lineCount("B1");
    std::atomic<int> read{0};
    std::atomic<int> ordered{0};
    inEightThreads([&](Device& dev) {
        if (dining(dev, "GetDiningBillByID", {{"BillID", "B1"}}).value("Success").toBool())
            ++read;
        const QJsonObject o =
            dining(dev, "SaveDiningBill",
                   order("A01", "B1", "", {line("P1", "U1", 1, 38, 8.5, {}, dev.ID)}));
        if (o.value("Success").toBool())
            ++ordered;
        else
            ADD_FAILURE() << dev.ID.toStdString() << ": "
                          << o.value("ErrMessage").toString().toStdString();
    });
    EXPECT_EQ(read.load(), kDevices);
    EXPECT_EQ(ordered.load(), kDevices);
    EXPECT_EQ(lineCount("B1"), linesBefore + kDevices);
    expectHeaderEqualsLines("B1");
}

TEST_P(DiningJServiceTest, OpeningATableWithAFixedFeeChargesItOnce)
{
    s().Execute("INSERT INTO Product (ProductID, Code, Name, ShortCode, CategoryID, RetailPrice,"
                " DefaultUnitID, MinUnitID) VALUES ('FEE', '9999', '包房费', '_GDBFF', 'C1', 0,"
                " 'UF', 'UF')");
    s().Execute("INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault)"
                " VALUES ('UF', 'FEE', '次', 1, 1, 1)");
    const QJsonObject info = dining(h1, "GetOpenTableInfoByID", {{"TableID", "B01"}});
    ASSERT_TRUE(info.value("Success").toBool());
    const QJsonObject table = info.value("DataValue").toObject();
    EXPECT_EQ(table.value("Capability"), QJsonValue(10)) << "the type's seats";
    EXPECT_EQ(table.value("TimeID").toString(), "T2");
    EXPECT_EQ(table.value("ServerTime").toString(), "2026-03-10 19:30:10");

    QJsonObject o =
        order("B01", "", table.value("DataVersion").toString(), {line("P1", "U1", 1, 38, 8.5)});
    const QJsonObject reply = dining(h1, "OpenAddDiningBill", o);
    ASSERT_TRUE(reply.value("Success").toBool())
        << reply.value("ErrMessage").toString().toStdString();
    const QString bill = reply.value("DataValue").toObject().value("BillID").toString();
    EXPECT_EQ(lineCount(bill), 2);
    EXPECT_NEAR(number("SELECT Amount FROM DiningBillLine WHERE BillID = :B AND ProductID = 'FEE'",
                       TqmParameters().Add("B", bill)),
                50, 0.00005);
    EXPECT_NEAR(number("SELECT PayableAmount FROM DiningBill WHERE BillID = :B",
                       TqmParameters().Add("B", bill)),
                82.3, 0.00005);
    expectHeaderEqualsLines(bill);

    // Editing the opening changes the party, not the fee.
    const QJsonObject read = dining(h1, "GetDiningBillByID", {{"BillID", bill}});
    const QJsonObject edit =
        dining(h1, "DiningOpenTable",
               {{"TableID", "B01"},
                {"EditStyle", "edit"},
                {"BillID", bill},
                {"DataVersionBill", read.value("DataValue").toObject().value("DataVersion")},
                {"Persons", 6}});
    ASSERT_TRUE(edit.value("Success").toBool())
        << edit.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(
        scalar("SELECT Persons FROM DiningBill WHERE BillID = :B", TqmParameters().Add("B", bill))
            .toInt(),
        6);
    EXPECT_EQ(lineCount(bill), 2);
    // An edit without the bill's version is refused.
    const QJsonObject blind = dining(h1, "DiningOpenTable",
                                     {{"TableID", "B01"}, {"EditStyle", "edit"}, {"BillID", bill}});
    EXPECT_EQ(blind.value("ErrCode").toString(), "CR");
    EXPECT_EQ(blind.value("ErrMessage").toString(), TDiningJService::kOpenEditConflictMessage);
}

TEST_P(DiningJServiceTest, MovingABillOnlyToAFreeTableAndOnlyFromTheVersionRead)
{
    const QString version = dining(h1, "GetDiningBillByID", {{"BillID", "B2"}})
                                .value("DataValue")
                                .toObject()
                                .value("DataVersion")
                                .toString();
    auto move = [&](const QString& target, const QString& v) {
        return dining(h1, "DiningChangeTable",
                      {{"BillID", "B2"},
                       {"SourceTableID", "A04"},
                       {"TargetTableID", target},
                       {"DataVersion", v}});
    };
    QJsonObject o = move("A01", version);
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(),
              QStringLiteral("选择的换台的餐台ID:A01 不是可供状态，不能换到此餐台!"));
    o = move("A05", "");
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_TRUE(o.value("ErrMessage").toString().startsWith(QStringLiteral("换台冲突：")));
    // The version of a bill that is not the source table's.
    o = dining(h1, "DiningChangeTable",
               {{"BillID", "B2"},
                {"SourceTableID", "A01"},
                {"TargetTableID", "A05"},
                {"DataVersion", version}});
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_TRUE(o.value("ErrMessage").toString().startsWith(QStringLiteral("换台冲突：")));
    EXPECT_EQ(scalar("SELECT DiningBillID FROM DiningTable WHERE TableID = 'A04'").toString(),
              "B2");

    o = move("A05", version);
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(scalar("SELECT DiningBillID FROM DiningTable WHERE TableID = 'A05'").toString(),
              "B2");
    EXPECT_EQ(scalar("SELECT DiningStatus FROM DiningTable WHERE TableID = 'A04'").toString(),
              "WAITING");
    // Only the move was announced.
    EXPECT_EQ(notifications(*h1.Listener, 1),
              QStringList{QStringLiteral("notifyChangeTable|换台到：五号桌换台|A04")});
}

TEST_P(DiningJServiceTest, CookNotesAreAddedOncePerText)
{
    EXPECT_TRUE(dining(h1, "SaveDiningMethodMemo", {{"Memo", ""}}).value("Success").toBool());
    const QJsonObject o =
        dining(h1, "SaveDiningMethodMemo", {{"Memo", QStringLiteral("少盐; 葱花 ;葱花;")}});
    EXPECT_TRUE(o.value("Success").toBool());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CookNote WHERE Note = '葱花'").toInt(), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CookNote").toInt(), 3);
    EXPECT_EQ(scalar("SELECT TypeID FROM CookNote WHERE Note = '葱花'").toString(), "CT1");
    const QJsonObject found =
        dining(h1, "GetDiningMethodMemos", {{"Search", QStringLiteral("葱")}});
    EXPECT_EQ(found.value("DataValue").toArray(),
              (QJsonArray{QJsonObject{{"Memo", QStringLiteral("葱花")}}}));
}

TEST_P(DiningJServiceTest, AdHocDishesNeedTheRight)
{
    const Device waiter = adHocDishAndWaiter();
    const QJsonObject line9 = dining(waiter, "GetAddDiningBillLine", {{"ProductID", "P9"}});
    EXPECT_FALSE(line9.value("Success").toBool());
    EXPECT_EQ(line9.value("ErrMessage").toString(), TDiningJService::kNoTempProductMessage);

    QJsonObject adHoc = line("P9", "U9", 1, 0, 10);
    adHoc.insert("IsTempProduct", true);
    adHoc.insert("TempProductName", QStringLiteral("炒青菜"));
    const QJsonObject o = dining(waiter, "SaveDiningBill", order("A01", "B1", "", {adHoc}));
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrCode").toString(), "N");
    EXPECT_EQ(o.value("ErrMessage").toString(), TDiningJService::kNoTempProductMessage);
    EXPECT_EQ(lineCount("B1"), 0);

    // The administrator may.
    const QJsonObject admin = dining(h1, "SaveDiningBill", order("A01", "B1", "", {adHoc}));
    EXPECT_TRUE(admin.value("Success").toBool())
        << admin.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(scalar("SELECT TempProductName FROM DiningBillLine WHERE BillID = 'B1'").toString(),
              QStringLiteral("炒青菜"));
}

TEST_P(DiningJServiceTest, TheKitchenTicketOfAnOrderIsPrintedAndCountsAsSent)
{
    kitchenPrinting();
    QTemporaryDir spool;
    QProcess program;
    ASSERT_NO_FATAL_FAILURE(startPrintProgram(program, spool.path()));

    const QJsonObject o =
        dining(h1, "SaveDiningBill", order("A01", "B1", "", {line("P1", "U1", 2, 38, 8.5)}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_FALSE(o.contains("ErrCode")) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(number("SELECT BackPrintQty FROM DiningBillLine WHERE BillID = 'B1'"), 2);
    const QDir pdf(spool.filePath("Pdf"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !pdf.entryList({"*.pdf"}, QDir::Files).isEmpty(); }, 120000));

    ClosePrintProcess();
    if (!program.waitForFinished(60000))
        program.kill();
}

// A handheld's order prints what a station's does: the kitchen ticket, the
// transfer ticket for the pass and the order-log slip on the receipt printer,
// each holding the dishes, which then count as sent.
TEST_P(DiningJServiceTest, AnOrderPrintsKitchenTransferAndOrderLogSlips)
{
    kitchenPrinting();
    for (const auto& [type, key, value, site] :
         {std::tuple<QString, QString, QString, QString>{"TRANS_PRINT", "IS_TRANS_PRINTER", "Y",
                                                         "_NULL"},
          {"TRANS_PRINT", "TRANS_PRINTER", "PDF:传菜", "S1"},
          {"TRANS_PRINT", "IS_TRANS_PRINT_TOTAL", "Y", "_NULL"},
          {"TRANS_PRINT", "TRANS_PRINT_TOTAL_NUMBER", "1", "_NULL"},
          {"POS_PRINT", "IS_POS_PRINTER", "Y", "_NULL"},
          {"POS_PRINT", "POS_PRINTER", "PDF:收银", "S1"},
          {"POS_PRINT", "POS_PRINT_WIDTH", "80", "S1"},
          {"POS_PRINT", "IS_PRINT_POSLOG", "Y", "_NULL"},
          {"POS_PRINT", "POSLOG_PRINT_NUMBER", "1", "_NULL"}})
        s().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                    " VALUES (:T, :K, :V, :S)",
                    TqmParameters().Add("T", type).Add("K", key).Add("V", value).Add("S", site));
    TSettingService::ClearBackPrinterCache();
    QTemporaryDir spool;
    QProcess program;
    ASSERT_NO_FATAL_FAILURE(startPrintProgram(program, spool.path()));

    const QJsonObject o =
        dining(h1, "SaveDiningBill",
               order("A01", "B1", "", {line("P1", "U1", 2, 38, 8.5), line("P3", "U5", 1, 50, 10)}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_FALSE(o.contains("ErrCode")) << o.value("ErrMessage").toString().toStdString();
    const QDir pdf(spool.filePath("Pdf"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return pdf.entryList({"*.pdf"}, QDir::Files).size() >= 3; }, 120000))
        << pdf.entryList().join(' ').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([] { return WaitPrintTaskCount() == 0; }, 60000));
    QStringList printers;
    for (const QString& file : pdf.entryList({"*.pdf"}, QDir::Files, QDir::Name)) {
        printers << file.section('_', 1);
        QProcess text;
        text.start("pdftotext", {pdf.filePath(file), "-"});
        ASSERT_TRUE(text.waitForFinished(60000));
        const QString content =
            QString::fromUtf8(text.readAllStandardOutput()).remove(QRegularExpression("\\s"));
        EXPECT_TRUE(content.contains("宫保鸡丁")) << file.toStdString() << content.toStdString();
        EXPECT_TRUE(content.contains("时价海鲜")) << file.toStdString() << content.toStdString();
    }
    printers.sort();
    EXPECT_EQ(printers, (QStringList{"传菜.pdf", "厨房.pdf", "收银.pdf"}));
    EXPECT_EQ(number("SELECT SUM(BackPrintQty) FROM DiningBillLine WHERE BillID = 'B1'"), 3);

    ClosePrintProcess();
    if (!program.waitForFinished(60000))
        program.kill();
}

// With no kitchen printing at the server's site, a handheld's dishes count as
// sent, as a station's do: the bill's earlier lines too, with what was given
// and returned on them.
TEST_P(DiningJServiceTest, WithoutKitchenPrintingTheDishesCountAsSent)
{
    const QJsonObject o =
        dining(h1, "SaveDiningBill", order("A01", "B1", "", {line("P1", "U1", 2, 38, 8.5)}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_FALSE(o.contains("ErrCode")) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(number("SELECT BackPrintQty FROM DiningBillLine WHERE BillID = 'B1'"), 2);

    // A line a station left unsent, with a dish given and one returned.
    s().Execute("UPDATE DiningBillLine SET BackPrintQty = 0, GiveQty = 1.5, ReturnQty = 1"
                " WHERE BillID = 'B1'");
    const QJsonObject more =
        dining(h1, "SaveDiningBill", order("A01", "B1", "", {line("P1", "U2", 1, 20, 8.5)}));
    ASSERT_TRUE(more.value("Success").toBool())
        << more.value("ErrMessage").toString().toStdString();
    EXPECT_NEAR(number("SELECT BackPrintQty FROM DiningBillLine WHERE BillID = 'B1'"
                       " AND UnitID = 'U1'"),
                3.5, 0.00005);
    EXPECT_NEAR(number("SELECT GiveBackPrintQty FROM DiningBillLine WHERE BillID = 'B1'"
                       " AND UnitID = 'U1'"),
                1.5, 0.00005);
    EXPECT_NEAR(number("SELECT ReturnBackPrintQty FROM DiningBillLine WHERE BillID = 'B1'"
                       " AND UnitID = 'U1'"),
                1, 0.00005);
    EXPECT_NEAR(number("SELECT BackPrintQty FROM DiningBillLine WHERE BillID = 'B1'"
                       " AND UnitID = 'U2'"),
                1, 0.00005);
}

// The station's menu decides an order's new lines, whatever the device sent:
// a dish taken off the menu, or ordered in a unit that is not its own, is
// refused and nothing is written; a closed bill takes no order.
TEST_P(DiningJServiceTest, AnOrdersNewLinesAreRefusedByTheStationsMenu)
{
    const QString offMenu = QStringLiteral(
        "\"宫保鸡丁\" 已下架，或者计量单位已经调整，请重新更新无线点菜端的菜品数据！");
    struct Case {
        const char* what;
        QString change; // made before the order and undone after it
        QString undo;
        QJsonObject line;
        QString message;
    };
    const Case cases[] = {
        {"a dish taken off the menu", "UPDATE Product SET IsDelete = 1 WHERE ProductID = 'P1'",
         "UPDATE Product SET IsDelete = 0 WHERE ProductID = 'P1'", line("P1", "U1", 1, 38, 8.5),
         offMenu},
        {"another dish's unit", "", "", line("P1", "U4", 1, 38, 8.5), offMenu},
        {"a unit that does not exist", "", "", line("P1", "U9", 1, 38, 8.5), offMenu},
        {"a closed bill", "UPDATE DiningBill SET StatusID = 'CLOSED' WHERE BillID = 'B1'",
         "UPDATE DiningBill SET StatusID = 'BILL_STATUS' WHERE BillID = 'B1'",
         line("P1", "U1", 1, 38, 8.5), TDiningJService::kBillClosedMessage},
    };
    const int before = lineCount("B1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.change.isEmpty())
            s().Execute(c.change);
        const QJsonObject o = dining(
            h1, "SaveDiningBill", order("A01", "B1", "", {line("P1", "U2", 1, 20, 8.5), c.line}));
        if (!c.undo.isEmpty())
            s().Execute(c.undo);
        EXPECT_FALSE(o.value("Success").toBool());
        EXPECT_EQ(o.value("ErrMessage").toString(), c.message);
        EXPECT_EQ(lineCount("B1"), before);
    }
    // Undone, the same order is saved.
    const QJsonObject o =
        dining(h1, "SaveDiningBill", order("A01", "B1", "", {line("P1", "U2", 1, 20, 8.5)}));
    EXPECT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(lineCount("B1"), before + 1);
}

// The discount over the whole menu stands for a dish without a discount of
// its own; a site that prints nothing counts a set meal's parts as sent with
// the order.
TEST_P(DiningJServiceTest, TheMenuWideDiscountCorrectsASetMealWhosePartsCountAsSent)
{
    s().Execute("UPDATE BusinessSetting SET IsAllDiscount = 1, AllDiscount = 9");
    const QJsonObject o =
        dining(h1, "SaveDiningBill", order("A01", "B1", "", {line("P2", "U4", 2, 99.9, 10)}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(o.value("ErrCode").toString(), "W");
    EXPECT_TRUE(o.value("ErrMessage").toString().contains("折扣不一致"));
    EXPECT_NEAR(number("SELECT Discount FROM DiningBillLine WHERE BillID = 'B1'"
                       " AND ProductID = 'P2'"),
                9, 0.00005);
    expectHeaderEqualsLines("B1");
    // Two set meals of 1.5 parts each.
    EXPECT_NEAR(number("SELECT SUM(Quantity) FROM DiningBillLineAssemble WHERE BillID = 'B1'"), 3,
                0.00005);
    EXPECT_NEAR(number("SELECT SUM(BackPrintQty) FROM DiningBillLineAssemble WHERE BillID = 'B1'"),
                3, 0.00005);
}

// The book, not the device, says at which table a bill is and what kind of
// dish each line is. An order naming another table than its bill's is
// refused for a fresh read, as after a station moved the bill meanwhile;
// an ad-hoc dish sent as a plain one still needs the right; a set meal sent
// as a plain dish keeps its parts, and a plain dish sent as a set meal gets
// none, also when the line is sent again.
TEST_P(DiningJServiceTest, TheBookSaysWhereABillIsAndWhatKindEachDishIs)
{
    const QJsonArray lines{line("P1", "U1", 1, 38, 8.5, {}, "A02?")};
    QJsonObject o = dining(h1, "SaveDiningBill", order("A02", "B1", "", lines));
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrCode").toString(), "CR");
    EXPECT_EQ(o.value("ErrMessage").toString(), TDiningJService::kOrderConflictMessage);
    EXPECT_EQ(lineCount("B1"), 0);

    // A station moves the guests to A02: the device that still shows A01
    // reads again, and then orders at A02.
    ASSERT_TRUE(TDiningService::DiningChangeTable("A01", "A02"));
    o = dining(h1, "SaveDiningBill", order("A01", "B1", "", lines));
    EXPECT_EQ(o.value("ErrCode").toString(), "CR");
    EXPECT_EQ(lineCount("B1"), 0);
    o = dining(h1, "SaveDiningBill", order("A02", "B1", "", lines));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(scalar("SELECT DiningTableID FROM DiningBillLine WHERE BillID = 'B1'").toString(),
              "A02");

    // An ad-hoc dish, sent as a plain one by a waiter without the right.
    const Device waiter = adHocDishAndWaiter();
    QJsonObject adHoc = line("P9", "U9", 1, 0, 10);
    adHoc.insert("IsTempProduct", false);
    adHoc.insert("TempProductName", QStringLiteral("龙虾"));
    o = dining(waiter, "SaveDiningBill", order("A02", "B1", "", {adHoc}));
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(), TDiningJService::kNoTempProductMessage);
    EXPECT_EQ(lineCount("B1"), 1);

    // A set meal sent as a plain dish, a plain dish sent as a set meal.
    QJsonObject meal = line("P2", "U4", 2, 99.9, 10, {}, "meal");
    meal.insert("IsPackage", false);
    QJsonObject dish = line("P1", "U1", 1, 38, 8.5, {}, "dish");
    dish.insert("IsPackage", true);
    o = dining(h1, "SaveDiningBill", order("A02", "B1", "", {meal, dish}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    const auto kindOf = [&](const QString& notes) {
        return scalar("SELECT IsPackage FROM DiningBillLine WHERE DiningNotes = :N",
                      TqmParameters().Add("N", notes))
            .toInt();
    };
    const auto partsOf = [&](const QString& notes) {
        return number("SELECT SUM(A.Quantity) FROM DiningBillLineAssemble A JOIN DiningBillLine L"
                      " ON L.BillLineID = A.BillLineID WHERE L.DiningNotes = :N",
                      TqmParameters().Add("N", notes));
    };
    EXPECT_EQ(kindOf("meal"), 1);
    EXPECT_EQ(kindOf("dish"), 0);
    EXPECT_NEAR(partsOf("meal"), 3, 0.00005);
    EXPECT_NEAR(partsOf("dish"), 0, 0.00005);

    // Sent again as saved, with the kinds turned round once more.
    const QString mealID =
        scalar("SELECT BillLineID FROM DiningBillLine WHERE DiningNotes = 'meal'").toString();
    const QString dishID =
        scalar("SELECT BillLineID FROM DiningBillLine WHERE DiningNotes = 'dish'").toString();
    meal.insert("BillLineID", mealID);
    dish.insert("BillLineID", dishID);
    o = dining(h1, "SaveDiningBill", order("A02", "B1", "", {meal, dish}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(kindOf("meal"), 1);
    EXPECT_EQ(kindOf("dish"), 0);
    EXPECT_NEAR(partsOf("meal"), 3, 0.00005);
    EXPECT_NEAR(partsOf("dish"), 0, 0.00005);
    expectHeaderEqualsLines("B1");
}

// A station settles a bill while a handheld orders a dish on it: one of the
// two wins and the other is told so; no dish is lost or paid twice, and the
// bill's totals and payment are those of its lines.
TEST_P(DiningJServiceTest, ACheckoutAndADevicesOrderOneWinsAndTheOtherIsTold)
{
    QJsonObject o =
        dining(h1, "SaveDiningBill", order("A01", "B1", "", {line("P1", "U1", 1, 38, 8.5)}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    // The cashier's road: the version the checkout window read, checked under
    // the bill's lock; the bill paid in cash for what it holds. The station's
    // refusal, empty when it settled.
    const auto checkout = [&](const QByteArray& kept) {
        QString refusal;
        s().BeginTrans();
        try {
            TDiningService::CheckDiningBillDataVersion("B1", kept);
            TqmDataSetPtr bill = TDiningService::GetDiningBillByID("B1");
            bill->SetValue("StatusID", TDiningService::CheckoutStatus);
            bill->SetValue("CheckOutDate", TqmClock::Now());
            bill->SetValue("PayAmount", bill->Value("PayableAmount"));
            TqmDataSetPtr lines = TDiningService::GetDiningBillLineByID("B1");
            TqmDataSetPtr sides = TDiningService::GetDiningBillLineAssembleByID("B1");
            TqmDataSetPtr pays = TDiningService::GetDiningBillPayLineByID("B1");
            EXPECT_TRUE(TDiningService::SaveDiningBill(bill.get(), lines.get(), pays.get(),
                                                       sides.get(), false, false));
            s().CommitTrans();
        } catch (const TqmConcurrencyException& e) {
            s().RollbackTrans();
            refusal = e.message();
        }
        return refusal;
    };
    const auto kept = [] {
        return TDiningService::GetDiningBillDataVersion("B1", TqmRowLock::None);
    };
    const auto addDish = [&](const QString& notes) {
        return dining(h1, "SaveDiningBill",
                      order("A01", "B1", "", {line("P1", "U1", 2, 38, 8.5, {}, notes)}));
    };

    // The device orders while the checkout window is open: the checkout is
    // refused and writes nothing.
    QByteArray read = kept();
    o = addDish("while open");
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    EXPECT_FALSE(checkout(read).isEmpty());
    EXPECT_EQ(scalar("SELECT StatusID FROM DiningBill WHERE BillID = 'B1'").toString(),
              TDiningService::BillStatus);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM DiningBillPayLine WHERE BillID = 'B1'").toInt(), 0);
    expectHeaderEqualsLines("B1");

    // Both at once, the cashier having read the bill as it is now.
    read = kept();
    QJsonObject ordered;
    std::thread device([&] { ordered = addDish("at once"); });
    const QString refusal = checkout(read);
    device.join();
    const bool deviceWon = ordered.value("Success").toBool();
    EXPECT_NE(refusal.isEmpty(), deviceWon)
        << ordered.value("ErrMessage").toString().toStdString() << refusal.toStdString();
    if (deviceWon) {
        EXPECT_EQ(lineCount("B1"), 3);
        EXPECT_EQ(scalar("SELECT StatusID FROM DiningBill WHERE BillID = 'B1'").toString(),
                  TDiningService::BillStatus);
        EXPECT_TRUE(checkout(kept()).isEmpty());
    } else {
        EXPECT_EQ(ordered.value("ErrCode").toString(), "N");
        EXPECT_EQ(ordered.value("ErrMessage").toString(), TDiningJService::kBillClosedMessage);
        EXPECT_EQ(lineCount("B1"), 2);
    }
    // Settled now: a later order is told so and writes nothing.
    const int settledLines = lineCount("B1");
    o = addDish("after");
    EXPECT_EQ(o.value("ErrMessage").toString(), TDiningJService::kBillClosedMessage);
    EXPECT_EQ(lineCount("B1"), settledLines);
    EXPECT_NEAR(number("SELECT SUM(Amount) FROM DiningBillPayLine WHERE BillID = 'B1'"),
                number("SELECT SUM(Amount) FROM DiningBillLine WHERE BillID = 'B1'"), 0.00005);
    expectHeaderEqualsLines("B1");
}

// A count saved at 07:38:56.070 that found 150 half portions of 宫保鸡丁 on
// the bar's shelf, and a half portion ordered from a handheld at .205 of
// that second: it leaves the shelf after the count (149 on the shelf, the
// count's books 150), also when the handheld reads the bill back and sends
// its line again with the time it was shown, to the second.
TEST_P(DiningJServiceTest, ADishOrderedFromAHandheldInTheSecondOfACountLeavesTheShelfAfterIt)
{
    s().Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('BAR', '01', '吧台')");
    s().Execute("UPDATE PosSite SET StockID = 'BAR'");
    s().Execute("UPDATE Product SET IsStockControl = 1 WHERE ProductID = 'P1'");
    const QDateTime second(QDate(2026, 3, 11), QTime(7, 38, 56));
    const auto document = [&](TqmDataSet& head, TqmDataSet& lines, const QString& docNo,
                              double quantity) {
        StockTestRows::OneLineDocument(head, lines, docNo, second.date(), "BAR", "P1", "U2",
                                       quantity, TqmCurrency::FromDouble(9));
    };
    TqmClock::SetFixedNow(second.addSecs(-3600));
    TqmDataSetPtr receipt = TReceiveService::GetReceiveByID(QString());
    TqmDataSetPtr received = TReceiveService::GetReceiveLinesByID(QString());
    document(*receipt, *received, "CG0001", 150);
    ASSERT_TRUE(TReceiveService::SaveReceive(receipt.get(), received.get(), "RECEIVE"));
    TqmClock::SetFixedNow(second.addMSecs(70));
    TqmDataSetPtr check = TStockCheckService::GetStockCheckByID(QString());
    TqmDataSetPtr counted = TStockCheckService::GetStockCheckLinesByID(QString());
    document(*check, *counted, "PD0001", 150);
    counted->SetValue("BookQuantity", 150.0);
    counted->Post();
    ASSERT_TRUE(TStockCheckService::SaveStockCheck(check.get(), counted.get(), "CHECK"));

    const QDateTime ordered = second.addMSecs(205);
    TqmClock::SetFixedNow(ordered);
    const QJsonObject o =
        dining(h1, "OpenAddDiningBill", order("A02", "", "", {line("P1", "U2", 1, 20, 10)}));
    ASSERT_TRUE(o.value("Success").toBool()) << o.value("ErrMessage").toString().toStdString();
    const QString bill = o.value("DataValue").toObject().value("BillID").toString();
    const auto orderedAt = [&] {
        return VarToDateTime1(scalar("SELECT DiningTime FROM DiningBillLine WHERE BillID = :B",
                                     TqmParameters().Add("B", bill)))
            .toString(Qt::ISODateWithMs);
    };
    EXPECT_EQ(orderedAt(), ordered.toString(Qt::ISODateWithMs));

    // Read back and sent again as it was shown: the line keeps its moment.
    TqmClock::SetFixedNow(second.addSecs(40));
    const QJsonObject read = dining(h1, "GetDiningBillByID", {{"BillID", bill}});
    ASSERT_TRUE(read.value("Success").toBool());
    const QJsonObject b = read.value("DataValue").toObject();
    const QJsonArray shown = b.value("BillLines").toArray();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].toObject().value("DiningTime").toString(),
              ordered.toString("yyyy-MM-dd HH:mm:ss"));
    const QJsonObject again =
        dining(h1, "SaveDiningBill", order("A02", bill, b.value("DataVersion").toString(), shown));
    ASSERT_TRUE(again.value("Success").toBool())
        << again.value("ErrMessage").toString().toStdString();
    EXPECT_EQ(orderedAt(), ordered.toString(Qt::ISODateWithMs));

    TqmClock::SetFixedNow(second.addSecs(600));
    EXPECT_EQ(SettleInCash(bill), QString());
    EXPECT_DOUBLE_EQ(number("SELECT Quantity FROM InventoryItem WHERE ProductID = 'P1'"
                            " AND StockID = 'BAR'"),
                     149);
    EXPECT_DOUBLE_EQ(number("SELECT Qty FROM BillLineFlow WHERE EntryTypeID = 'CHECK'"), 0)
        << "the count found what its books held";
}

QM_INSTANTIATE_BOOK_TESTS(DiningJServiceTest);
