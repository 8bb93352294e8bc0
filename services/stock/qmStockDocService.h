#pragma once
// The back office's stock documents: purchase receipts and returns, transfers
// between stock rooms, stock counts, material issues and returns, and cost
// adjustments. Each is a header with lines; a save draws the missing keys,
// stamps the document, writes it and posts its lines to the inventory ledger
// (qmStockService.h) in one transaction, so a document and its stock
// movements are never apart. Cost adjustments post nothing.
//
// Every save serialises the writers of its document from the start of its
// transaction: two stations saving one document at once write and post it
// one after the other, each seeing what the other left. Every operation uses
// the calling thread's session; a returned dataset belongs to the caller.
#include "qmCommonService.h"
#include "qmDataSet.h"
#include "qmStockService.h"

#include <QList>
#include <QSet>
#include <QString>

// What the window writing a document read of it. A save given it refuses,
// inside its transaction, a document whose audit mark another station
// changed meanwhile (TqmConcurrencyException).
struct TStockDocKept {
    bool IsChecked = false; // as read; false for a new document
};

// The refusal of a document number another document already holds.
inline QString StockDocNoClashMessage(const QString& docNo)
{
    return TCommonService::DocNoClashMessage(docNo);
}

class TReceiveService {
public:
    static TqmDataSetPtr GetReceiveByID(const QString& receiveID);
    static TqmDataSetPtr GetReceiveLinesByID(const QString& receiveID);
    // With EmployeeName, DepartmentName, OperatorName, CheckerName,
    // SupplierName, StockName and ContactName.
    static TqmDataSetPtr GetReceiveViewByID(const QString& receiveID);
    // With ProductName, IsMultilUnit, UnitName and BookQuantity (the stock on
    // hand of the line's room, minimum units).
    static TqmDataSetPtr GetReceiveLinesViewByID(const QString& receiveID);
    // entryType is "RECEIVE" or "RECEIVE_RETURN". Either dataset may be null.
    // True, or the error with nothing written.
    static bool SaveReceive(TqmDataSet* receiveDs, TqmDataSet* lineDs, const QString& entryType,
                            const TStockDocKept* kept = nullptr);
    static bool Checked(const QString& entryID, bool isChecked);
    // A return goes out of the room, a receipt comes in.
    static bool PostingBillLineFlow(TqmDataSet& lineDs, TqmDataSet& billDs, const QString& entryID);
};

class TStockTransferService {
public:
    static TqmDataSetPtr GetStockTransferByID(const QString& transferID);
    static TqmDataSetPtr GetStockTransferLinesByID(const QString& transferID);
    static TqmDataSetPtr GetStockTransferViewByID(const QString& transferID);
    // With Factor, and BalPrice and Qty of the line's row into the target room.
    static TqmDataSetPtr GetStockTransferLinesViewByID(const QString& transferID);
    static bool SaveStockTransfer(TqmDataSet* transferDs, TqmDataSet* lineDs,
                                  const QString& entryType, const TStockDocKept* kept = nullptr);
    static bool Checked(const QString& entryID, bool isChecked);
    // Two movements per line: out of StockFromID, then into StockToID.
    static bool PostingBillLineFlow(TqmDataSet& lineDs, TqmDataSet& billDs, const QString& entryID);
};

class TStockCheckService {
public:
    static TqmDataSetPtr GetStockCheckByID(const QString& checkID);
    static TqmDataSetPtr GetStockCheckLinesByID(const QString& checkID);
    static TqmDataSetPtr GetStockCheckViewByID(const QString& checkID);
    // With Factor, and BalPrice, Qty, BalQty and BalStockQty (what every
    // room and the count's room hold after it) of the line's ledger row.
    static TqmDataSetPtr GetStockCheckLinesViewByID(const QString& checkID);
    // The lines of a product whose figures the save changes (added, removed,
    // or of another product, unit or quantity) are counted at the save
    // (StockCheckLine.CountedAt, the count's latest in StockCheck.CountedAt)
    // and stand after everything else of their day; the other goods keep
    // their moment and their place.
    static bool SaveStockCheck(TqmDataSet* checkDs, TqmDataSet* lineDs, const QString& entryType,
                               const TStockDocKept* kept = nullptr);
    // A line of a count as a window or a save holds it.
    struct TCountedLine {
        QString LineID; // empty: a line not saved yet
        QString ProductID;
        QString UnitID;
        double Quantity = 0;
    };
    // The goods the save of these lines counts anew (see SaveStockCheck),
    // against the count's lines as the book holds them.
    static QSet<QString> RecountedGoods(const QString& checkID, const QList<TCountedLine>& lines);
    static bool Checked(const QString& entryID, bool isChecked);
    // One movement per line; the posting books the line's difference against
    // the room's balance before the count as the ledger holds it, and writes
    // that book quantity into the line (the first line of the goods; a
    // further line of the same goods adds what it counted and books
    // nothing). A count sorts after the movements of its goods typed before
    // it on its day.
    static bool PostingBillLineFlow(TqmDataSet& lineDs, TqmDataSet& billDs, const QString& entryID);
};

class TStockTakeService {
public:
    // "A": the automatic issue of a day's sales.
    static inline const QString AutoTake = QStringLiteral("A");

    static TqmDataSetPtr GetStockTakeByID(const QString& takeID);
    static TqmDataSetPtr GetStockTakeLinesByID(const QString& takeID);
    static TqmDataSetPtr GetStockTakeViewByID(const QString& takeID);
    // With Factor, and EntryTypeID, BalPrice and Qty of the line's ledger row.
    static TqmDataSetPtr GetStockTakeLinesViewByID(const QString& takeID);
    // entryType is "TAKE" (out of the room) or "TAKE_RETURN" (back in). Joins
    // the caller's transaction: the automatic issue saves inside its own.
    static bool SaveStockTake(TqmDataSet* takeDs, TqmDataSet* lineDs, const QString& entryType,
                              const TStockDocKept* kept = nullptr);
    static bool Checked(const QString& entryID, bool isChecked);
    static bool PostingBillLineFlow(TqmDataSet& lineDs, TqmDataSet& billDs, const QString& entryID);
};

class TCostAdjustService {
public:
    static TqmDataSetPtr GetCostAdjustByID(const QString& adjustID);
    static TqmDataSetPtr GetCostAdjustLinesByID(const QString& adjustID);
    static TqmDataSetPtr GetCostAdjustViewByID(const QString& adjustID);
    static TqmDataSetPtr GetCostAdjustLinesViewByID(const QString& adjustID);
    // Writes the document only: a cost adjustment posts nothing to the ledger
    // and queues no cost task.
    static bool SaveCostAdjust(TqmDataSet* adjustDs, TqmDataSet* lineDs, const QString& entryType,
                               const TStockDocKept* kept = nullptr);
};

// Whether the documents of a kind may share a number among themselves.
enum class TStockDocNumbers { Unique, Shared };

// Inside a document save's transaction, under the document's lock: the
// kept audit mark (when given) still holds, and the number passes the one
// check of every saved number (TCommonService::TakeDocNo): no other
// document of the table and entry type, nor any document of another table,
// carries it, nor did a day counter give it out; it is held under the
// number's own lock until the save ends. Returns the number in the book's
// form, which the save stores. Every save of a document kind runs it; cost
// adjustments, numbered by hand, may share numbers among themselves.
QString StockDocCheckBeforeSave(const QString& table, const QString& keyField, const QString& id,
                                const QString& entryType, const QString& docNo,
                                const TStockDocKept* kept,
                                TStockDocNumbers numbers = TStockDocNumbers::Unique);

// The audit mark of one document: IsChecked, and CheckerID the current user
// when checking (empty when unchecking). Changes nothing in the ledger. The
// supplier payments share it.
bool StockDocChecked(const QString& table, const QString& keyField, const QString& entryID,
                     bool isChecked);

// A document header with EmployeeName, DepartmentName, OperatorName and
// CheckerName; extraColumns and extraJoins (fixed SQL of the caller, on the
// header H) add the kind's own names.
TqmDataSetPtr StockDocHeaderView(const QString& table, const QString& keyField, const QString& id,
                                 const QString& extraColumns = QString(),
                                 const QString& extraJoins = QString());
