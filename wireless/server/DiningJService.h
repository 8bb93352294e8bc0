#pragma once
// What a handheld calls while a waiter serves a table
// ("DiningJService.TDiningJService"): the menu with today's sell-out limits,
// opening a table or editing its opening, moving a bill to another table, a
// new bill line, a bill with its lines, hurrying a dish, cook notes, and
// saving an order ("SaveDiningBill", "OpenAddDiningBill").
//
// An order reaches the bill and the kitchen exactly once: the bill, its lines
// and their set-meal parts are written in one transaction that holds the
// bill's row, and once it has committed the answer is a success whatever
// happens to the log, the notification or the tickets after it (a ticket
// that did not reach the print program is said in the answer), so a device
// never sends a saved order again. An order whose answer was lost all the
// same (the connection broke, the server stopped) is sent again under the
// number the device gave it ("OrderID"): the server answers it as the first
// time and saves nothing.
#include "CommonJService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class TDiningJService : public TJService {
public:
    static inline const QString kPackageName = QStringLiteral("DiningJService.TDiningJService");
    static inline const QString kReadFailedMessage = QStringLiteral("获取数据错误");
    static inline const QString kTempProductRight = QStringLiteral("_DINING_TEMP_PRODUCT");
    // The station's rights to give a dish and to change a line's discount,
    // which a device's user needs for the same changes.
    static inline const QString kGiveRight = QStringLiteral("_DINING_BILL_GIVE");
    static inline const QString kItemDiscountRight = QStringLiteral("_DINING_ITEM_DISC");
    // The station's rights to order and to open, move and merge tables, which
    // a device's user needs for the same (the self-ordering customer orders
    // and opens the table its tablet serves without them).
    static inline const QString kOrderRight = QStringLiteral("_DINING_BILL_ADD");
    static inline const QString kOpenRight = QStringLiteral("_DINING_BILL_OPEN");
    static inline const QString kNoOrderRightMessage =
        QStringLiteral("抱歉，您没有点菜下单的权限！");
    static inline const QString kNoOpenRightMessage =
        QStringLiteral("抱歉，您没有开台、换台、并台的权限！");
    static inline const QString kNoTempProductMessage =
        QStringLiteral("抱歉，您没有点临时菜的权限！");
    static inline const QString kOpenConflictMessage = QStringLiteral(
        "多人同时修改冲突：餐台在你打开后开台窗口已经被其他人开台或修改，请重新选择餐台开台！");
    static inline const QString kOpenEditConflictMessage = QStringLiteral(
        "多人同时修改冲突：餐台在你打开后开台窗口已经被其他人开台或修改,请重新选择餐台开台！");
    static inline const QString kBillClosedMessage =
        QStringLiteral("餐台已经被其他用户结账，不能再下单");
    static inline const QString kOrderConflictMessage =
        QStringLiteral("并发控制，多人同时下单冲突，系统会自动刷新获取最新消费单信息，请确认后重新"
                       "点击下单！");
    static inline const QString kOpenAddConflictMessage =
        QStringLiteral("并发控制，多人同时开台冲突，系统会自动刷新获取最新消费单信息，请确认后重新"
                       "点击下单！");

    // An order number ("OrderID") that an order of another table or user
    // was saved under.
    static inline const QString kOrderIDTakenMessage =
        QStringLiteral("下单编号已用于另一次下单，请重新下单！");

    // An opening that names no bill, and what a call names that the book
    // does not hold.
    static inline const QString kOpeningWithoutBillMessage =
        QStringLiteral("开台请求无效：新开台须带\"EditStyle\":"
                       "\"new\"，修改已开的台须带消费单\"BillID\"，请检查后重新操作！");
    static inline const QString kUnknownBillMessage =
        QStringLiteral("没有找到这张消费单，请刷新餐台后重试！");
    static inline const QString kUnknownLineMessage =
        QStringLiteral("消费单上没有这个菜品，请刷新消费单后重试！");
    static inline const QString kUnknownProductMessage =
        QStringLiteral("没有找到这个菜品，请重新更新无线点菜端的菜品数据！");
    // A raw material on an order (after the dish's name), a market-priced
    // dish a self-ordering guest orders while the restaurant keeps no price
    // for it (after its name), and a guest's change of a dish already
    // ordered.
    static inline const QString kRawMaterialMessage =
        QStringLiteral("是原料，不能点菜，请重新更新无线点菜端的菜品数据！");
    static inline const QString kGuestMarketPriceMessage =
        QStringLiteral("是时价菜品，请呼叫服务员点菜！");
    // A self-ordering guest's order that adds no dish: nothing is written,
    // logged or told the other devices, since a guest changes no dish
    // already ordered (else one tablet could ring every handheld and grow
    // the log as fast as it sends).
    static inline const QString kGuestNothingOrderedMessage =
        QStringLiteral("没有新点的菜品，请先点菜再下单！");
    static inline const QString kGuestSavedLineMessage =
        QStringLiteral("自助点餐不能修改已经下单的菜品，如需修改请呼叫服务员！");
    // A hurry ticket for a dish hurried moments ago.
    static inline const QString kHurriedMessage = QStringLiteral("这道菜刚刚催过，请稍后再催！");
    // How long a dish's hurry ticket stands before the next one prints.
    static constexpr int kHurryIntervalSeconds = 60;
    // The tickets a bill, and a device, may have the kitchen print on demand
    // (hurry tickets and the slips of moved bills) in that interval: a large
    // table hurries a dish or two at a time, a waiter serves a few tables.
    static constexpr int kMaxKitchenCallsPerBill = 10;
    static constexpr int kMaxKitchenCallsPerDevice = 20;
    static inline const QString kBillCallsMessage =
        QStringLiteral("这张消费单一分钟内最多催菜、换台%1次，请稍后再试！")
            .arg(kMaxKitchenCallsPerBill);
    static inline const QString kDeviceCallsMessage =
        QStringLiteral("本设备一分钟内最多催菜、换台%1次，请稍后再试！")
            .arg(kMaxKitchenCallsPerDevice);

    static inline const QString kNoCookNoteTypeMessage =
        QStringLiteral("电脑端还没有做法类别，做法没有保存，请先在电脑端设置做法类别！");
    static inline const QString kOtherTableMessage =
        QStringLiteral("自助点餐只能查看和点本餐台的菜品！");

    // The characters of a cook note a device adds: the note goes into a
    // line's notes, which hold no more.
    static constexpr int kMaxCookNoteLength = 200;
    // The cook notes one call adds at most: each is looked up in the book.
    static constexpr int kMaxCookNotes = 100;

    // The number an order is kept under: the device's own ("OrderID") for
    // the device that sent it (numbers are the device's: two devices may
    // both number their orders 1, 2, 3), and what the order said, to tell
    // the same order sent again from another one under a number used before.
    struct TOrderNumber {
        QString DeviceID;
        QString OrderID;
        // SHA-256 of the order's "DataValue" as checked, before anything of
        // it was worked out.
        QString Digest;
        // Its row was written already in the order's transaction, by the
        // opening of the table that comes with the order.
        bool Claimed = false;

        bool IsEmpty() const { return OrderID.isEmpty(); }
    };

    // ---- reads
    QJsonObject GetOpenTableInfoByID(const QJsonObject& request);
    QJsonObject GetUnitByProductID(const QJsonObject& request);
    QJsonObject GetRootCategory(const QJsonObject& request);
    QJsonObject GetProductAllByCategoryID(const QJsonObject& request);
    QJsonObject GetProductBySerach(const QJsonObject& request);
    QJsonObject GetProductOutDiningItems(const QJsonObject& request);
    QJsonObject GetDiningBillByID(const QJsonObject& request);
    QJsonObject GetDiningMethodMemos(const QJsonObject& request);

    // ---- writes
    // Opens a free table ("EditStyle" "new") or edits the opening of the
    // bill "BillID". A new opening holds the table's row, refuses a table
    // that is in use and adds the table type's fixed fee; an edit holds the
    // bill's row and refuses a bill that is no longer open on that table.
    QJsonObject DiningOpenTable(const QJsonObject& request);
    // The same on a request the caller keeps: a fixed fee added by the
    // opening raises its "ExpendAmount" and "PayableAmount".
    void DiningOpenTable(QJsonObject& request, QJsonObject& reply);
    QJsonObject DiningChangeTable(const QJsonObject& request);
    QJsonObject GetAddDiningBillLine(const QJsonObject& request);
    // A hurry-up ticket for one line; a ticket the print program did not
    // take is a failure the device is told of.
    QJsonObject BillPrintCall(const QJsonObject& request);
    QJsonObject SaveDiningMethodMemo(const QJsonObject& request);
    QJsonObject SaveDiningBill(const QJsonObject& request);
    QJsonObject OpenAddDiningBill(const QJsonObject& request);

    // The discount rate a dish is sold at: its own when it is discountable,
    // else the store-wide rate when that is on (0 or more), else 10; a rate
    // of 0 counts as 10 (full price).
    static double EffectiveDiscount(bool isDiscount, double discount, double allDiscount);

    static void Register();

private:
    // The session and book checks of an order and the check of its numbers
    // (TOrderInput), which are written back into the request as checked;
    // false with the refusal in the reply.
    bool admitOrder(QJsonObject& request, QJsonObject& reply) const;
    // Validation, the transaction, then log, notification and tickets.
    QJsonObject saveDiningBillInner(const QJsonObject& request, const TOrderNumber& number);
    // What an order left for after its commit.
    struct TOrderWritten {
        // What the device is told of lines corrected on the way.
        QString Corrections;
        QString DocNo;
        // Whether the site prints the order log, kitchen or pass tickets; a
        // site that prints none had the dishes counted as sent in the
        // order's own transaction.
        bool Prints = false;
        bool Kitchen = false;
        // Whether the site prints the order log, as read before the save.
        bool OrderLog = false;
    };
    // Validation and the order's writes, its log entry included, in a
    // transaction that joins the caller's; false with the refusal in reply.
    bool writeOrder(const QJsonObject& request, QJsonObject& reply, TOrderWritten* written,
                    const TOrderNumber& number);
    // After the order's commit: notification, tickets, and the reply.
    QJsonObject orderSaved(const QJsonObject& request, const TOrderWritten& written);
    // What the server's site prints after an order.
    static TOrderWritten printingOfSite();
    // Readies the calling worker for the first orders after a start.
    static void warmUp();
    // The answer to an order sent again under the number ("OrderID") it was
    // saved with: the first answer's bill and corrections; the tickets of
    // what the kitchen has not had yet go out.
    QJsonObject savedBefore(const QString& billID, const QString& notes);
    // The order log and the kitchen and transfer tickets; what the device
    // should be told of tickets that did not go out.
    QString printTickets(const QString& billID, const TOrderWritten& written);
    // The writes of DiningOpenTable, in a transaction that joins the
    // caller's; false with the refusal in reply. *tableName: the table's name.
    bool openTable(QJsonObject& request, QJsonObject& reply, QString* tableName);
    // "notifyOpenTable" for an opening committed.
    void notifyOpened(const QJsonObject& request, const QString& tableName);
    // After the commit: the notification and the tickets. What the device
    // should be told of tickets that did not go out; empty when all went well.
    QString afterOrderSaved(const QJsonObject& request, const QString& billID,
                            const TOrderWritten& written);
    // Whether the call is the self-ordering customer's and names a table
    // other than the one its tablet serves (TDeviceLogin::HoldsTable), or
    // none; the refusal is then in the reply. Other users pass.
    bool otherTableRefused(const QJsonObject& request, const QString& tableID,
                           QJsonObject& reply) const;
    // The same for the table a stored bill is at.
    bool otherBillRefused(const QJsonObject& request, const QString& billID,
                          QJsonObject& reply) const;
    // Queues a notification of the request's device.
    void notify(const QJsonObject& request, const QString& type, const QString& text,
                const QJsonObject& value);
};
