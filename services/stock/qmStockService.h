#pragma once
// Stock rooms, stock on hand and the inventory ledger, with the moving-average
// costing of every product over all its stock rooms.
//
// Every movement of goods is one row of the ledger (BillLineFlow), in the
// document's unit and in the product's minimum unit. Documents post their
// movements inside their own save's transaction; each posting queues a cost
// task at the position it changed, and the cost thread (qmCostCalcTaskThread.h)
// rewrites the running balances from there on and then the stock on hand
// (InventoryItem). Every operation uses the calling thread's session.
//
// The ledger's order: the day (DocDate), the day's phase (DayPhase), the
// entry type's cost order (EntryType.CostCalcOrder), the document number,
// the line and the row. A count states what is on the shelf when it is
// typed, so within its day it stands after the movements of its goods
// entered before it and before those entered after it: the movements of a
// day take even phases and the counts odd ones, each document the next phase
// of the day of its goods at its first posting (see GetEntryDayPhase). Among
// the movements of one phase the cost order holds.
//
// A count keeps what was counted: its row moves the room from whatever the
// books hold just before it to the counted quantity of its line
// (StockCheckLine.Quantity). A movement entered or changed before a count
// changes the count's book quantity and difference, never what was counted,
// and the room after the count holds what was counted.
#include "qmCurrency.h"
#include "qmDataSet.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class TqmSession;

// One movement handed to the posting: UnitQty is signed as in the ledger
// (out of the room negative) and InOutFlag is true for out.
struct TBillLineFlow {
    QString EntryID;
    QString EntryLineID;
    QString EntryTypeID;
    QDateTime DocDate;
    QString DocNo;
    QString ProductID;
    QString UnitID;
    TqmCurrency UnitPrice;
    double UnitQty = 0;
    QString StockID;
    bool InOutFlag = false;
};

// One queued cost recalculation: the product from a ledger position on.
struct TCostCalcTask {
    QString TaskID;
    QString ProductID;
    int DayPhase = 0;
    int EntryCalcOrder = 0;
    QString DocNo;
    QDateTime StartCalcDate;
};

class TStockService {
public:
    // The entry types whose rows are costed at their own price; every other
    // row goes out (or comes in) at the running average.
    static inline const QString EntryReceive = QStringLiteral("RECEIVE");
    static inline const QString EntryReceiveReturn = QStringLiteral("RECEIVE_RETURN");
    // The count: the one kind that stands in the odd phases of its day.
    static inline const QString EntryCheck = QStringLiteral("CHECK");

    // ---- stock rooms and stock on hand

    static TqmDataSetPtr GetStockByID(const QString& stockID);
    // Live rooms, plus those listed in includeIds even when recycled, with
    // CodeName ("Code- Name", the name marked when recycled) and PinyinColumn
    // (code, pinyin of the name, name), by code.
    static TqmDataSetPtr GetStockAll(const QStringList& includeIds = QStringList());
    // A first row without StockID gets one from the sequence "Stock"; the
    // rows are written in the caller's transaction when one is open.
    static bool SaveStock(TqmDataSet* stockDs);
    // The minimum-stock warnings: StockID, ProductID and Quantity of every
    // live product under minimum-stock control whose quantity in a room is at
    // or below its minimum (kept in default units), or that no room holds
    // (empty room and quantity).
    static TqmDataSetPtr GetSafeStock();
    // The stock on hand of the product, in one room when stockID is given.
    static TqmDataSetPtr GetInventoryItemByID(const QString& productID, const QString& stockID);
    // The quantity in the room in the product's default unit; 0 when none.
    static double GetInventoryItemQuantityByID(const QString& stockID, const QString& productID);
    // The product's average cost per minimum unit; 0 when no room holds it.
    static double GetInventoryItemPriceByID(const QString& productID);
    // The factor of the product's default unit; 1 when the product or the
    // unit is missing.
    static double GetProductFactor(const QString& productID);

    // ---- the ledger

    static TqmDataSetPtr GetBillLineFlowsByID(const QString& entryID, const QString& entryTypeID);
    // Makes the document's ledger rows equal to the movements, in the caller's
    // transaction: a row found by (EntryID, EntryLineID, EntryTypeID,
    // ProductID, InOutFlag) is edited in place and keeps its LineFlowID, a new
    // one is added, and a row no movement names any more is removed. The
    // quantities follow at once: the running quantities of every row of the
    // products from the earliest changed position on, a count line's book
    // quantity and its row's difference, and the stock on hand of every
    // room. Only the costs
    // wait: every movement and every removed row queues a cost task at its
    // position, and the cost thread is woken once the transaction commits. A
    // unit without a factor refuses the posting. Always true.
    static bool PostBillLileFlows(const QString& entryID, const QString& entryTypeID,
                                  const QList<TBillLineFlow>& flows);
    // Removes the document's ledger rows, bringing the quantities of every
    // room they touched back to their balance without them at once, and
    // queuing a cost task at each row's position. Always true.
    static bool DeleteBillLileFlows(const QString& entryID, const QString& entryTypeID);
    // The phase of its day a posting of the document gives its rows: the
    // phase its rows of that day already have (a document saved again keeps
    // its place among the counts of its day), else the next one after every
    // row of that day of the products given: for a count the next odd phase
    // after them, for every other kind the next even one at or after them
    // (a movement typed after a count stands after it, the movements typed
    // between two counts share one phase). Read under the products' costing
    // locks (LockEntryProducts), it is the phase the posting then gives.
    static int GetEntryDayPhase(const QString& entryID, const QString& entryTypeID,
                                const QDateTime& docDate, const QStringList& productIDs);
    // Places the ledger rows of the document's lines named (by EntryLineID)
    // in the phase given of their day, in the caller's transaction and under
    // its products' costing locks: the quantities are walked from the earlier
    // of the old and the new place at once and the costs queued. The day's
    // automatic material issue places each line before the first count of
    // its material that followed the line's sales. A line saved again on its
    // day keeps its phase.
    static void SetEntryLinePhases(const QString& entryID, const QString& entryTypeID,
                                   const QHash<QString, int>& linePhases);
    // The product's last ledger row in the room before the place the
    // document (entryID, empty for one not yet saved) takes: the day of
    // docDate, its phase, the cost order of entryType, docNo. Qty, BalPrice
    // and BalStockQty; no row when there is none.
    static TqmDataSetPtr GetLastBalStockItem(const QString& stockID, const QString& productID,
                                             const QString& docNo, const QDateTime& docDate,
                                             const QString& entryType,
                                             const QString& entryID = QString());
    // The same over all rooms: Qty, BalPrice and BalQty of the product's last
    // ledger row before the position; no row when there is none.
    static TqmDataSetPtr GetLastBalItem(const QString& productID, const QString& docNo,
                                        const QDateTime& docDate, const QString& entryType,
                                        const QString& entryID = QString());
    // Brings the ledger in line with the documents (BillLineFlowRawView):
    // removes rows of lines that no longer post and adds the rows of lines
    // that are missing, all in one transaction. Queues no cost task: the
    // caller recalculates every product afterwards. Always true; an error
    // rolls back and is raised again.
    static bool RebuildBillLineFlow();

    // ---- costing

    // The whole queue, by product and then position, so each product's
    // earliest task comes first.
    static QList<TCostCalcTask> GetStockNeedCostCalcTask();
    // Recalculates the product from the position (day, cost order, number
    // and phase of the day; phase 0 lies before every count of the day) on:
    // the running quantity, average and room quantities of every ledger row,
    // the cost price and amount of the issue, transfer and count lines the
    // rows stand for (and the amount of their documents), then its stock on
    // hand in every room it was ever posted to. False, with nothing written,
    // when cut short by the abort flag. Two stations never cost one product
    // at the same time.
    static bool CalculateProductCost(const QString& productID, const QDateTime& startDate,
                                     int entryCalcOrder, const QString& docNo, int dayPhase = 0);
    // Works off the queue (false), or recalculates every live stock product
    // from the start of the open period (true). Each product runs in a
    // transaction of its own; one that fails is rolled back, logged to the
    // error log and its tasks stay queued, and the others go on. True when
    // every task (or, with true, a non-empty list of products) was done.
    static bool CalculateAllProductCost(bool isAllUnCloseData);
    // BalStockQty of the product's last ledger row in the room before the
    // position (day, cost order, number, phase of the day); 0 when there is
    // none.
    static double GetLastBalStockQty(const QString& productID, const QString& stockID,
                                     const QDateTime& startDate, int entryCalcOrder,
                                     const QString& docNo, int dayPhase);
    // Writes the rooms' quantities (minimum units) and the price into the
    // product's stock on hand; rooms not in the map are left alone. True.
    static bool SaveInventoryItem(const QMap<QString, double>& stockQuantities,
                                  const QString& productID, const TqmCurrency& price);
    // BalPrice of the product's latest receipt or purchase-return row dated
    // on or before the day; 0 when there is none.
    static double GetCostPrice(const QString& productID, const QDateTime& docDate);

    // Serialises the costing of one product until the open transaction ends,
    // across threads and processes.
    static void LockProductCost(TqmSession& session, const QString& productID);
    // Takes the costing locks a posting of the document takes (the products
    // given and those of its present ledger rows), in the one order every
    // posting takes them, so that a save can read the ledger under them.
    static void LockEntryProducts(const QString& entryID, const QString& entryTypeID,
                                  const QStringList& productIDs);
    // The products among those given whose costs wait for the cost run (a
    // cost task is queued for them), each once.
    static QStringList GetProductsAwaitingCost(const QStringList& productIDs);
    // Whether any product's cost waits for the cost run.
    static bool AnyCostAwaited();
    // What a window showing costs tells while some wait for the cost run.
    static QString CostAwaitedText();
    // The abort flag: set while the programs shut down, it stops a costing
    // run before its next ledger row or task.
    static void SetAbortCalc(bool abort);
    static bool IsAbortCalc();
};
