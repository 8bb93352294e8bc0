#pragma once
// Stock rooms, stock on hand and the inventory ledger, with the moving-average
// costing of every product over all its stock rooms.
//
// Every movement of goods is one row of the ledger (BillLineFlow), in the
// document's unit and in the product's minimum unit. Documents post their
// movements inside their own save's transaction, and the quantities are
// whole at its commit: whoever reads a balance then sees the posting, however
// far back it is dated, and nothing is left to walk afterwards. A posting
// writes its rows, adds what they move to the sums of their day, month and
// year (StockPeriodMove: per room and over every room), moves the room's next
// count (which keeps what was counted: its difference takes the change) or,
// without one, the room's stock on hand, and queues a cost task at each
// position it changed. A running balance is read, never stored: the sums of
// the whole periods before the row's day (a few dozen rows) and the rows of
// that day up to it (TStockService::LedgerBalanceSql). So a posting dated a
// year back writes about as much as one of today, and a till's sale never
// waits behind the back office's walk of a long ledger. The costs wait for
// the cost thread (qmCostCalcTaskThread.h) or the manual cost run, which
// walk a product's ledger a few hundred rows per transaction.
//
// The postings of one product are serialised only where a count is
// concerned: a count (and its removal) holds the product's stock lock alone,
// every other posting shares it, so two movements never wait for each other
// and a movement never misses a count saved at the same moment.
//
// The ledger's order: the day (DocDate), the day's phase (DayPhase), the
// entry type's cost order (EntryType.CostCalcOrder), the document number,
// the line and the row. A count states what is on the shelf when it is
// typed, so within its day it stands after the movements of its goods
// entered before it and before those entered after it: the movements of a
// day take even phases and the counts odd ones, each goods of a document the
// next phase of the day of those goods at its first posting (see
// GetEntryDayPhase). Among the movements between two counts of their goods
// the cost order holds: they share a phase (a count gone from between them
// joins theirs). A sale stands on the day and at the moment its dish was
// ordered, to the millisecond: before the first count of the goods, in any
// room, that was counted after the order (TStockDayCounts).
//
// A count keeps what was counted: its row moves the room from whatever the
// books hold just before it to the counted quantity of its line
// (StockCheckLine.Quantity); further lines of the same goods in the same
// count add theirs, so the room holds what all of them counted. A movement
// entered or changed before a count changes the count's book quantity and
// difference, never what was counted, and the room after the count holds
// what was counted.
#include "qmCurrency.h"
#include "qmDataSet.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class TqmSession;

// One movement handed to the posting: UnitQty is signed as in the ledger
// (out of the room negative) and InOutFlag is true for out. DayPhase, when
// not negative, is the phase of its day the row takes (a count typed again);
// OrderedAt, when valid, is when a sale's dish was ordered: the row stands on
// that day (whatever day the bill was settled on), before the counts of its
// goods counted after that moment.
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
    int DayPhase = -1;
    QDateTime OrderedAt;
};

// The counts of one day, per product over every room, in the order they
// were counted (StockCheckLine.CountedAt, to the millisecond; a count without
// a moment, or one typed on a later day, at the close of its day), with the
// phase of the day of each: where a sale, or the material its dishes
// consumed, stands among them, as a movement typed at the moment its dish
// was ordered would. A count saved at the very moment a dish was ordered
// stands before it: what is ordered from the moment a count is saved on
// leaves the shelf after it.
class TStockDayCounts {
public:
    // The day's counts of the products given.
    TStockDayCounts(const QDateTime& day, const QStringList& productIDs);
    // How many of the product's counts were counted before the moment, or
    // at it.
    int CountsBefore(const QString& productID, const QDateTime& at) const;
    // The phase of the day that stands just before the product's count
    // numbered segment (from 0) and every later one; -1 when segment is past
    // the last count (the phase after them is the posting's own).
    int PhaseBefore(const QString& productID, int segment) const;
    // The phase of a movement made at the moment: just before the first of
    // the product's counts counted after it; -1 when there is none.
    int PhaseOf(const QString& productID, const QDateTime& at) const;
    bool Counted(const QString& productID) const { return m_counts.contains(productID); }

private:
    struct Count {
        QDateTime countedAt;
        int phase = 0;
    };
    QHash<QString, QList<Count>> m_counts;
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
    // ProductID, InOutFlag) keeps its LineFlowID, a new one is added, and a
    // row no movement names any more is removed. The quantities follow in the
    // same transaction (the period sums, a count's difference and book
    // quantity, the stock on hand; a count's own difference is what it
    // counted less what the books hold before it), and every movement and
    // every removed row queues a cost task at its position; once the
    // transaction commits, the cost thread is woken. A unit without a factor
    // refuses the posting. Always true.
    static bool PostBillLileFlows(const QString& entryID, const QString& entryTypeID,
                                  const QList<TBillLineFlow>& flows);
    // Removes the document's ledger rows with what they moved, queuing a
    // cost task at each row's position. Always true.
    static bool DeleteBillLileFlows(const QString& entryID, const QString& entryTypeID);
    // The phase of its day a posting of the document gives its rows of the
    // product: the phase its rows of the product on that day already have (a
    // document saved again keeps its goods' places among the counts of their
    // day), else the next one after every row of that day of the product:
    // for a count the next odd phase after them, for every other kind the
    // next even one at or after them (a movement typed after a count of its
    // goods stands after it, the movements typed between two counts share
    // one phase; other goods' counts leave it where the cost order puts it).
    // Rows of the document itself do not count when keepOwn is false (a
    // count typed again takes the place after everything else of its day).
    static int GetEntryDayPhase(const QString& entryID, const QString& entryTypeID,
                                const QDateTime& docDate, const QString& productID,
                                bool keepOwn = true);
    // Places the ledger rows of the document's lines named (by EntryLineID)
    // in the phase given of their day, in the caller's transaction, with
    // what the move means for the counts of the day; the costs are queued.
    // The day's
    // automatic material issue places each line before the first count of
    // its material that followed the line's sales. A line saved again on its
    // day keeps its phase.
    static void SetEntryLinePhases(const QString& entryID, const QString& entryTypeID,
                                   const QHash<QString, int>& linePhases);
    // The product's last ledger row in the room before the place the
    // document (entryID, empty for one not yet saved) takes: the day of
    // docDate, its phase, the cost order of entryType, docNo: its Qty and
    // BalPrice, and BalQty and BalStockQty, what every room and the room
    // hold at that place; no row when there is none. Anew: the place the
    // document's goods take when saved again as counted anew (a count's
    // goods whose figures changed), after everything else of their day.
    static TqmDataSetPtr GetLastBalStockItem(const QString& stockID, const QString& productID,
                                             const QString& docNo, const QDateTime& docDate,
                                             const QString& entryType,
                                             const QString& entryID = QString(), bool anew = false);
    // The same over all rooms: Qty, BalPrice and BalQty of the product's last
    // ledger row before the position; no row when there is none.
    static TqmDataSetPtr GetLastBalItem(const QString& productID, const QString& docNo,
                                        const QDateTime& docDate, const QString& entryType,
                                        const QString& entryID = QString());
    // Brings the ledger in line with the documents (BillLineFlowRawView):
    // removes rows of lines that no longer post and adds the rows of lines
    // that are missing, then works out every count's difference and book
    // quantity, the period sums and the stock on hand afresh from the rows,
    // all in one transaction, while no station posts. Queues no cost task:
    // the caller recalculates every product afterwards. Always true; an
    // error rolls back and is raised again.
    static bool RebuildBillLineFlow();
    // Works every count's difference and book quantity, the period sums and
    // the stock on hand out afresh from the ledger's rows as they stand, in
    // one transaction (joining the caller's) while no station posts. Always
    // true; an error rolls back and is raised again.
    static bool RebuildLedgerQuantities();
    // Works every figure the program keeps of the ledger out afresh from
    // the book's ledger rows, in the caller's transaction on that book: each
    // count's difference and book quantity, the period sums, the stock on
    // hand and every kept average. A book restored from a backup keeps none
    // of these as the backup had them.
    static void RestoreLedgerFigures(TqmSession& book);

    // ---- costing

    // The whole queue, by product and then position, so each product's
    // earliest task comes first.
    static QList<TCostCalcTask> GetStockNeedCostCalcTask();
    // Recalculates the product from the position (day, cost order, number
    // and phase of the day; phase 0 lies before every count of the day) on:
    // the cost price and running average of every ledger row, the cost
    // price and amount of the issue, transfer and count lines the rows stand
    // for (and the amount of their documents), then the price and amount of
    // its stock on hand in every room. The quantities are the postings':
    // the run reads them and writes none. Outside a transaction the
    // ledger is walked a few hundred rows per transaction, each under the
    // product's costing lock, so a till posting the product waits for one
    // such step at most. False when cut short by the abort flag: before the
    // first row nothing is written, later the steps done stay and the run
    // is to be made again from the position. Two stations never cost one
    // product at the same time.
    static bool CalculateProductCost(const QString& productID, const QDateTime& startDate,
                                     int entryCalcOrder, const QString& docNo, int dayPhase = 0);
    // Works off the queue (false), or recalculates every live stock product
    // from the start of the open period (true). Each product runs in steps of its own (see
    // CalculateProductCost); one that fails is rolled back, logged to the error log and its tasks
    // stay queued, and the others go on. True when every task (or, with true, a non-empty list of
    // products) was done.
    static bool CalculateAllProductCost(bool isAllUnCloseData);
    // What the room holds of the product before the position (day, cost
    // order, number, phase of the day); 0 before its first row.
    static double GetLastBalStockQty(const QString& productID, const QString& stockID,
                                     const QDateTime& startDate, int entryCalcOrder,
                                     const QString& docNo, int dayPhase);
    // BalPrice of the product's latest receipt or purchase-return row dated
    // on or before the day; 0 when there is none.
    static double GetCostPrice(const QString& productID, const QDateTime& docDate);

    // Serialises the costing of one product until the open transaction
    // ends, across threads and processes. The postings never take it.
    static void LockProductCost(TqmSession& session, const QString& productID);

    // ---- reading the balances

    // What the product held after the ledger's row flowAlias (a BillLineFlow
    // row of the statement), over every room (column "BalQty") or in the
    // row's room ("BalStockQty"): the running balance as it stands, for
    // statements that show balances. Raises for another column.
    static QString LedgerBalanceSql(const QString& flowAlias, const QString& column);
    // The products among those given whose costs wait for the cost run (a
    // cost task is queued for them), each once.
    static QStringList GetProductsAwaitingCost(const QStringList& productIDs);
    // Whether any product's cost waits for the cost run.
    static bool AnyCostAwaited();
    // What a window showing costs tells while some wait for the cost run.
    static QString CostAwaitedText();
    // The abort flag: set while the programs shut down, it stops a costing
    // run before its next ledger row, step or task.
    static void SetAbortCalc(bool abort);
    static bool IsAbortCalc();
};
