#pragma once
// Dining bills: a party's bill (DiningBill), its dish lines (DiningBillLine),
// the side dishes of its set meals (DiningBillLineAssemble) and its payment
// lines (DiningBillPayLine); the reads of all of them and the saves on the
// road of an order: opening a table, adding dishes, marking what the kitchen
// was sent, deleting an unpaid bill, the fixed table fee, the quick-service
// serial.
//
// Row versions. Bills, tables and reservations carry a DataVersion that the
// book raises on every insert and update. A window or device keeps the
// version it read (as the 8 bytes DataVersionBytes gives, or their hex text
// on devices). Its save begins the transaction on the thread's session, then
// checks the kept version with Check...DataVersion, which reads it again under
// the row's write lock (FOR UPDATE on PostgreSQL; on SQLite the transaction's
// BEGIN IMMEDIATE already holds the book): a second station saving the same
// row waits there until the first has committed or rolled back, then sees the
// new version and is refused with TqmConcurrencyException before it wrote
// anything. Only then does it call the saves below, which join its
// transaction, and it commits, or rolls back on any error.
//
// The saves join a caller's transaction and end only one they began
// themselves; an error rolls back only such a transaction and is passed on
// unchanged (a sell-out refusal as TOutDiningException, a changed row as
// TqmConcurrencyException, a database error as TqmSessionException). New IDs
// come from the sequence store, which commits apart, so a rolled-back save
// leaves gaps in them.
#include "qmCurrency.h"
#include "qmDataSet.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <map>

// How a row version is read.
enum class TqmRowLock {
    None,
    // Holds the row against other writers until the transaction ends.
    ForUpdate,
};

// A claim of a bill's unsent quantities for the kitchen: the bill, its
// lines and the side dishes of its set meals as read under the bill's write
// lock just before their quantities were marked as sent. The tickets print
// from it; what a row held beyond its sent quantities is what was claimed.
struct TDiningBackPrintClaim {
    TqmDataSetPtr Bill;  // the bill view
    TqmDataSetPtr Lines; // the line view
    // Set-meal line ID -> its side dishes (view), for the claimed set meals.
    std::map<QString, TqmDataSetPtr> Parts;
    // The lines that had something to claim.
    QStringList ClaimedLineIDs;
};

class TDiningService {
public:
    // DiningBill.StatusID
    static inline const QString BillStatus = QStringLiteral("BILL_STATUS"); // open
    static inline const QString CheckoutStatus = QStringLiteral("CHECKOUT_STATUS");
    static inline const QString SignCheckoutStatus = QStringLiteral("SIGN_CHECKOUT_STATUS");
    static inline const QString FreeCheckoutStatus = QStringLiteral("FREE_CHECKOUT_STATUS");
    static inline const QString CancelStatus = QStringLiteral("CANCEL_STATUS");
    // DiningBill.EntryTypeID
    static inline const QString DiningBillEntry = QStringLiteral("DINING_BILL");
    static inline const QString ShortOrderEntry = QStringLiteral("DINING_SHORT_ORDER");
    // DiningBillLine.StatusID: serve at once (every line the services make),
    // hold until called, rush, called.
    static inline const QString LineServeNow = QStringLiteral("JI_QI");
    static inline const QString LineHold = QStringLiteral("JIAO_QI");
    static inline const QString LineRush = QStringLiteral("JIJI_QI");
    static inline const QString LineCalled = QStringLiteral("QI_CAI");
    // DiningBillPayLine.PayMethodID
    static inline const QString CashPayMethod = QStringLiteral("_CASE");
    static inline const QString CardPayMethod = QStringLiteral("_SAVE_CARD");
    // The product whose line carries a table type's fixed fee.
    static inline const QString FixFeeShortCode = QStringLiteral("_GDBFF");
    // A bill line's quantity lies above 0 and below MaxLineQuantity and its
    // price below MaxLinePrice, at a station as on a device.
    static constexpr double MaxLineQuantity = 10000;
    static constexpr double MaxLinePrice = 100000000;
    // The lines a bill holds at most, at a station as on a device: far
    // beyond any table's, and few enough that every read of the bill (each
    // order, each handheld that opens it) stays small.
    static constexpr int MaxBillLines = 1000;
    // What adding a dish to a bill that holds MaxBillLines lines is told.
    static QString BillFullMessage();

    // ---- row versions

    // The version as the devices and windows keep it: 8 bytes, big-endian;
    // empty for NULL (a row that does not exist).
    static QByteArray DataVersionBytes(const QVariant& version);
    // The stored version of the row; empty when there is no such row, which
    // differs from every version kept, so the save is refused. ForUpdate
    // belongs inside the saving transaction.
    static QByteArray GetDiningBillDataVersion(const QString& billID, TqmRowLock lock);
    static QByteArray GetDiningTableDataVersion(const QString& tableID, TqmRowLock lock);
    static QByteArray GetReserveDataVersion(const QString& reserveID, TqmRowLock lock);
    // The check of a save, inside the caller's open transaction (else a
    // TqmException): reads the version under the row's write lock and raises
    // TqmConcurrencyException with message (the code base's concurrent-change
    // message naming the table when empty) when it differs from kept.
    static void CheckDiningBillDataVersion(const QString& billID, const QByteArray& kept,
                                           const QString& message = QString());
    static void CheckDiningTableDataVersion(const QString& tableID, const QByteArray& kept,
                                            const QString& message = QString());
    static void CheckReserveDataVersion(const QString& reserveID, const QByteArray& kept,
                                        const QString& message = QString());
    // The same for a device, which sends the version back as the hex text
    // it was given (ByteAToHexStr), letter case aside. An empty text differs
    // from every stored version; a device call that may skip the check (a
    // table opened without a version) decides so before calling.
    static void CheckDiningBillDataVersionHex(const QString& billID, const QString& keptHex,
                                              const QString& message = QString());
    static void CheckDiningTableDataVersionHex(const QString& tableID, const QString& keptHex,
                                               const QString& message = QString());

    // ---- reads (each a new dataset that belongs to the caller)

    // The bill's row, editable; empty (with the columns) for an unknown or
    // empty ID, so a new bill is appended to it.
    static TqmDataSetPtr GetDiningBillByID(const QString& billID);
    // The same, the row held for the caller's transaction (on a server
    // engine; a SQLite transaction holds the whole book anyway).
    static TqmDataSetPtr GetDiningBillByIDLocked(const QString& billID);
    // StatusID; empty for an unknown bill.
    static QString GetDiningBillStatusByID(const QString& billID);
    // The bill's columns (DataVersion the bill's) with StatusName,
    // EntryTypeName, PosSiteName, DepartmentName, StockName, ShiftNo,
    // TableCode, TableName, TTableID, TTableTypeID, TabDataVersion (the
    // table's version), TableTypeName, MinFee, FixFee, IsFixFee, BWaiterID,
    // WaiterName, OperatorName, SignerName (who allowed the discount),
    // TimeName (business period), FeeName, MemberCode, MemberName and
    // MemberConsumeCount; then the table's and the table type's own columns.
    static TqmDataSetPtr GetDiningBillViewByID(const QString& billID);
    // A table for the open-table dialog: its columns (DataVersion the
    // table's) with TableName, TypeName, TTableTypeID, MinFee, FixFee,
    // IsFixFee and IFCapability (the table's seats, or its type's for -1),
    // then the type's columns.
    static TqmDataSetPtr GetDiningOpenByID(const QString& tableID);
    // The bill's lines, editable; for an ID of no bill (the windows pass
    // "<>") an empty set with the line columns, to append new lines to.
    static TqmDataSetPtr GetDiningBillLineByID(const QString& billID);
    // The bill's lines whose dish has that short code.
    static TqmDataSetPtr GetDiningBillLineByShortCode(const QString& billID,
                                                      const QString& shortCode);
    // The bill's lines (only billLineID's when given) with ProductCode,
    // ShortCode, ProductName, CodeName ("code - name"), IsMultilUnit,
    // IsCurrentPrice, IsTempProduct, IsDisplayAssemble, IsProudctDiscount and
    // ProudctDiscount (the dish's discount switch and rate), BillUnitID,
    // Factor, UnitName, Operator, TableCodeName (the bill's table) and
    // DiningTableCodeName (the line's), CategoryID, CategoryCode and
    // CategoryName; in the order they were ordered.
    static TqmDataSetPtr GetDiningBillLineViewByID(const QString& billID,
                                                   const QString& billLineID = QString());
    // Every line of every bill with ProductName, UnitName and Operator.
    static TqmDataSetPtr GetDiningBillLineView();
    // The lines of the bill open on a table with CodeName, ProductName,
    // UnitName and ProductNameAndTemp (an ad-hoc dish's own name marked
    // "[临时]").
    static TqmDataSetPtr GetDiningBillLineByTable(const QString& tableID);
    // The bills of the list, editable.
    static TqmDataSetPtr GetDiningBillSByIDs(const QStringList& billIDs);
    static TqmDataSetPtr GetDiningBills(const QStringList& billIDs);
    // The lines of the bills of the list, editable.
    static TqmDataSetPtr GetDiningBillSLineByIDs(const QStringList& billIDs);
    // GetDiningBillLineViewByID for several bills (merged tables).
    static TqmDataSetPtr GetDiningMergeBillLineViewByID(const QStringList& mergeBillIDs);
    // Side dishes, editable: of the bill, of one set-meal line.
    static TqmDataSetPtr GetDiningBillLineAssembleByID(const QString& billID);
    static TqmDataSetPtr GetDiningBillLineAssembleByLineID(const QString& billLineID);
    // The side dishes of the bills of the list, editable (merged tables).
    static TqmDataSetPtr GetDiningBillSLineAssembleByIDs(const QStringList& billIDs);
    // The side dishes of one set-meal line with ProductName and UnitName.
    static TqmDataSetPtr GetDiningBillLineAssembleViewByLineID(const QString& billLineID);
    // The bill's pay lines, editable ("<>" gives an empty set to append to).
    static TqmDataSetPtr GetDiningBillPayLineByID(const QString& billID);
    // The same with PayName and IsFaceAmout of the pay method.
    static TqmDataSetPtr GetDiningBillPayLineViewByID(const QString& billID);
    // The quick-service serial last handed out (on whatever day); 0 before
    // the first.
    static int GetBillSerial();

    // ---- dining memos and cook notes (qmDiningMemoService.cpp)
    //
    // Ready-made texts the windows offer again: dining memos by kind (Memo),
    // cook notes by type (CookNote, CookNoteType; tablets hold a copy). The
    // searches take the user's text as it was typed: "%", "_" and quotes
    // find themselves. Each save writes its rows in one transaction (joining
    // the caller's) and draws an ID for every row without one.

    // Memo.MemoType: reasons for returning a dish before checkout, for
    // returns after checkout, for a whole-bill discount, for reprinting
    // kitchen tickets, and taste remarks on dishes.
    static inline const QString RefundDishMemo = QStringLiteral("REFUND_DISH_MEMO");
    static inline const QString CheckReturnMemo = QStringLiteral("CHECK_RETURN_MEMO");
    static inline const QString AllDiscountMemo = QStringLiteral("ALL_DISCOUNT_MEMO");
    static inline const QString ReprintDishMemo = QStringLiteral("REPRINT_DISH_MEMO");
    static inline const QString MenuTasteMemo = QStringLiteral("MENU_TASTE_MEMO");
    // The name of the type new notes go to when the caller names none.
    static inline const QString OtherCookNoteTypeName = QStringLiteral("其他");

    // The memos of a kind, editable.
    static TqmDataSetPtr getDiningMemoByType(const QString& memoType);
    // The same with PinyinColumn: the text's pinyin initials, a blank, the text.
    static TqmDataSetPtr getDiningMemoViewByType(const QString& memoType);
    static TqmDataSetPtr getDiningMemoByID(const QString& memoID);
    // The memos of a kind whose text, or the pinyin initials of it, holds
    // the search text, letter case ignored.
    static TqmDataSetPtr SearchDiningMemoByType(const QString& search, const QString& memoType);
    // Whether a memo of that kind has that text (letter case ignored).
    static bool IsExistDiningMemo(const QString& memo, const QString& memoType);
    static bool SaveDiningMemo(TqmDataSet* memoDs);

    static TqmDataSetPtr getCookNoteByID(const QString& noteID);
    // Cook notes whose text or its pinyin initials hold the search text
    // (letter case ignored), of the type when one is given; all notes when
    // neither is.
    static TqmDataSetPtr SearchCookNote(const QString& search, const QString& typeID);
    // Whether a note with that text exists, blanks around both sides left out.
    static bool IsExistCookNote(const QString& note);
    // Marks the cook notes changed for the tablets in the same transaction.
    static bool SaveCookNote(TqmDataSet* noteDs);

    static TqmDataSetPtr getCookNoteTypeByID(const QString& typeID);
    // Live types, plus the listed ones even from the recycle bin, by code,
    // with CodeName ("Code - Name", the recycle-bin mark after the name of
    // one in the bin) and PinyinColumn ("Code pinyin Name").
    static TqmDataSetPtr GetCookNoteTypeView(const QStringList& includeIds = QStringList());
    // The type new notes go to: the live type named "其他", else the live
    // type with the lowest code; empty without live types.
    static QString GetDefaultCookNoteTypeID();
    static bool SaveCookNoteType(TqmDataSet* typeDs);

    // ---- saves

    // Opens a table with its bill, or saves the bill of a table already open
    // (isOpen false). The bill's first row gets a BillID when it has none and
    // is stamped with the POS site (posSiteID, the station's own when empty)
    // and that site's stock room and department (left as they are when the
    // site is unknown). With isOpen the table's first row points to the bill
    // (the caller has set its DiningStatus). Either dataset may be null.
    static bool SaveDiningOpen(TqmDataSet* tableDs, TqmDataSet* billDs, bool isOpen,
                               const QString& posSiteID = QString());
    // An order: the bill as the caller left it (its totals), the lines (new
    // ones get a BillLineID) and the side dishes (new ones get a
    // LineAssembleID; they name their set-meal line, so a caller that adds a
    // set meal gives its line an ID first). Then posts the ordered dishes
    // against today's sell-out limits: TOutDiningException when one is sold
    // out. Any dataset may be null.
    static bool SaveDiningAddBill(TqmDataSet* billDs, TqmDataSet* lineDs, TqmDataSet* assembleDs);
    // Writes the bill's totals from its stored lines, as the order window
    // sums them (spent: price times quantity; payable: the line amounts;
    // discount: the difference), inside the caller's transaction. For the
    // saves that change a bill's lines without an order window: a dish moved
    // between tables, the dishes a reservation ordered ahead.
    static void UpdateDiningBillAmounts(const QString& billID);
    // After the kitchen tickets printed: every quantity of the bill's lines
    // and side dishes counts as sent. parts: false from a caller that holds
    // the bill and knows it has no set-meal parts (no statement for them).
    static bool SaveDiningBackPrintQty(const QString& billID, bool parts = true);
    // The same in the datasets of a held bill about to be saved (all its lines
    // and parts): what the bill's save writes then counts as sent, without a
    // statement of its own. Rows already counted so stay unchanged.
    static void MarkDiningSent(TqmDataSet& lineDs, TqmDataSet* assembleDs);
    // After the kitchen tickets of `printedLines` (the bill's lines as the
    // tickets read them) printed: each of those lines counts as sent up to
    // the quantities read then. A line added or raised meanwhile by another
    // station keeps what was not printed, so its next ticket sends it; the
    // side dishes of a line that changed meanwhile stay unsent too (a second
    // ticket is better than a dish the kitchen never sees).
    static bool SaveDiningBackPrintQty(const QString& billID, const TqmDataSet& printedLines);
    // Claims a bill's unsent quantities for its kitchen tickets, in a short
    // transaction of its own under the bill's write lock: reads the bill, its
    // lines and the side dishes of the set meals with something unsent, then
    // marks those quantities as sent. Two stations printing one bill at once
    // each get only what the other did not claim, so no dish is cooked twice.
    // An empty claim (no Bill rows) for a bill that does not exist.
    static TDiningBackPrintClaim ClaimDiningBackPrintQty(const QString& billID);
    // Gives back what a claim took from the named lines (and their side
    // dishes) when their tickets did not reach the print program, so the next
    // print sends them. Relative to what is stored now: another claim made
    // meanwhile keeps its own.
    static void ReturnDiningBackPrintQty(const QString& billID, const TDiningBackPrintClaim& claim,
                                         const QSet<QString>& lineIDs);
    // Deletes an open bill with its lines, side dishes and pay lines; false,
    // deleting nothing, for a bill that is not open ("BILL_STATUS") or does
    // not exist. The status is read under the bill's write lock, so a bill
    // checked out meanwhile by another station is never deleted. The table
    // is left to the caller.
    static bool DeleteDiningBill(const QString& billID);

    // ---- reservations (qmDiningReserve.cpp)
    //
    // A reservation (Reserve) books tables (ReserveTable) or only seats for
    // a day and business period, with the guest's contact and dishes ordered
    // ahead (ReserveProduct, quantities in the dish's default unit). A
    // booked table is held for one reservation per day and period: the save
    // and the arrival check it inside their transaction with the tables read
    // under their write locks, so two stations booking one table at once,
    // or opening a table another station opened meanwhile, never both win.

    // Reserve.ReserveStatus: booked, arrived (bills opened), cancelled.
    static inline const QString ReserveBooked = QStringLiteral("RESERVE_STATUS");
    static inline const QString ReserveArrived = QStringLiteral("ARRIVE_STATUS");
    static inline const QString ReserveCancelled = QStringLiteral("CANCEL_STATUS");
    // Reserve.EntryTypeID
    static inline const QString ReserveEntry = QStringLiteral("RESERVE");

    // The reservation's row, editable; empty (with the columns) when unknown.
    static TqmDataSetPtr GetDiningReserveByID(const QString& reserveID);
    // ReserveStatus; empty for an unknown reservation.
    static QString GetDiningReserveStatusByID(const QString& reserveID);
    // The booked tables, editable.
    static TqmDataSetPtr GetDiningReserveTableByID(const QString& reserveID);
    // The same with the table's TableName and its type's TypeName.
    static TqmDataSetPtr GetDiningReserveTableViewByID(const QString& reserveID);
    // The dishes ordered ahead, editable.
    static TqmDataSetPtr GetDiningReserveProductByID(const QString& reserveID);
    // The same with ProductName, CodeName ("Code - Name") and UnitName (the
    // dish's default unit).
    static TqmDataSetPtr GetDiningReserveProductViewByID(const QString& reserveID);
    // The reservations whose ReserveTime falls on a day from first to last
    // (either may be null: no bound), of one status when given, by
    // ReserveTime.
    static TqmDataSetPtr GetDiningReserve(const QDate& first, const QDate& last,
                                          const QString& status = QString());
    // The same days, every status: one row per booked table (the
    // reservation's columns and TableID) and one row with an empty TableID
    // per reservation without tables, by ReserveTime.
    static TqmDataSetPtr GetDiningReserveTimeSpan(const QDate& first, const QDate& last);
    // Whether another booked reservation (not reserveID) holds the table on
    // that day in that period; when one does, appends "餐台:[code]已被预订，
    // 其预订单为:[its number]" to errorMessage. Arrived and cancelled
    // reservations hold nothing.
    static bool CheckTableReserve(const QString& reserveID, const QString& tableID,
                                  const QString& timeID, const QDate& date, QString& errorMessage);
    // Writes the reservation (first row; a new ReserveID, and the booked
    // status and "RESERVE" entry type when it has none), its tables and its
    // dishes (new rows get IDs and the ReserveID) in one transaction, joining
    // the caller's (which checked the reservation's row version). A booked
    // reservation's tables are read under their write locks and checked
    // again inside it: a table another booked reservation holds on that day
    // and period refuses the save (EServiceException with the messages of
    // CheckTableReserve), writing nothing. Null datasets write nothing. True.
    static bool SaveDiningReserve(TqmDataSet* reserveDs, TqmDataSet* reserveTableDs,
                                  TqmDataSet* reserveProductDs);
    // The guests arrived: the reservation becomes arrived and a bill opens on
    // each listed table, in order, all in one transaction (joining the
    // caller's): today's "DINING_BILL" number, the business period of now,
    // the reservation's persons shared out (rounded, halves to even), the
    // first bill the master of the others when there are several, the
    // tables "DINING", and every dish ordered ahead on every bill. Refused
    // (EServiceException, nothing written) for a reservation that is not
    // booked (arrived or cancelled: the guests arrive once) and for a table
    // that is unknown or not free (free: "WAITING" or "RESERVE" with no
    // open bill), read under the tables' write locks. A table listed twice
    // opens once. True.
    static bool DiningReserveArrive(const QString& reserveID, const QStringList& tableIDs);
    // Cancels, or books again, the reservation; joins the caller's
    // transaction. True.
    static bool CancelDiningReserve(const QString& reserveID);
    static bool ResumeDiningReserve(const QString& reserveID);

    // ---- moving a party or a dish, merging tables

    // Moves the party of a table to another: the bill, all its lines and
    // both tables' statuses, in one transaction (the caller's when open).
    // Both tables are read under their write locks inside it, and the move
    // is refused with EServiceException, changing nothing, unless the
    // target is free ("WAITING" with no bill), so an occupied table's bill
    // is never overwritten. False, changing nothing, when the source table
    // is unknown or has no open bill.
    static bool DiningChangeTable(const QString& srcTableID, const QString& targetTableID);
    // Moves one dish to the bill of another table. The caller builds the
    // moved line as a new row of lineDs (BillLineID the old line's ID,
    // BillID and DiningTableID the target's) and its side dishes in
    // assembleDs; the old line and its side dishes are deleted and the new
    // rows written under one new BillLineID. A line another station moved
    // or deleted meanwhile refuses the move (TqmConcurrencyException), so a
    // dish is never moved twice. targetBillID names the target bill. Both
    // bills' stored totals are written again, which raises both versions.
    static bool DiningProdcutChangeTable(const QString& targetBillID, TqmDataSet* lineDs,
                                         TqmDataSet* assembleDs);
    // Merges the bills of subBillIDs under the master bill for one checkout:
    // the bills merged under it before are released first, the master is
    // marked IsMasterBill when any of the listed bills exists, and each gets
    // MasterBillID. An empty list undoes the merge. The listed bills are
    // read under their write locks, and a bill no longer open or merged
    // under another master refuses the whole save (EServiceException,
    // nothing written); IDs of no bill are passed over. Runs inside the
    // caller's transaction that checked the master bill's version (or one
    // of its own).
    static bool SaveMergeTable(const QString& masterBillID, const QStringList& subBillIDs);
    // The fixed fee of the bill's table type as one line of the fee product
    // (short code "_GDBFF"), for a table just opened. fixFee is the fee
    // added, 0 without a line (the type charges none, or there is no fee
    // product); the caller adds it to the bill's amounts.
    static bool AddFixFeeBillLine(TqmDataSet& billDs, TqmCurrency& fixFee);
    // ---- checkout and payments (qmDiningCheckout.cpp)
    //
    // A checkout writes the bill in its final state in one transaction (the
    // caller's when open): the bill stamped with the station's POS site,
    // stock room, department and shift; its lines and side dishes; the stock
    // the sold dishes take out of the bill's room; the sell-out counts of a
    // quick-service order; the pay lines with the stored-value card charged
    // for them; the table freed; the member's points counted again. Anything
    // that fails leaves none of it in the book.
    //
    // Settling is refused (TqmConcurrencyException), writing nothing, when
    // the bill was settled or cancelled meanwhile by another station: the
    // bill's status is read under its write lock first, so of two stations
    // settling one bill the second waits for the first and then is refused.

    // What a save of a bill whose payable is below zero is refused with
    // (EServiceException): every checkout below but a return's.
    static QString NegativePayableMessage();
    // The checkout of one bill (the checkout window, a bill put on account,
    // a quick-service order), the settling of a bill put on account
    // (isSignCheckOut: the table is left alone and no stock is posted again)
    // and the returns recorded after checkout (isReturnBill: the POS site,
    // stock room, department and shift stay as they were and the table is
    // left alone). Any dataset may be null. Stock is posted when the bill is
    // checked out or put on account; a bill settled later from account posts
    // no stock again, a return posts the reduced quantities in place of the
    // earlier ones, free and cancelled bills post nothing. A table bill
    // ("DINING_BILL") must name its table, and the station must have a POS
    // site (EServiceException otherwise). False, with nothing written in a
    // transaction of its own, when the table to free does not exist; the
    // caller rolls its own back.
    static bool SaveDiningBill(TqmDataSet* billDs, TqmDataSet* lineDs, TqmDataSet* payLineDs,
                               TqmDataSet* assembleDs, bool isReturnBill, bool isSignCheckOut);
    // The checkout of a master bill with the bills merged under it: subBillDs
    // holds the merged bills' DiningBill rows, which are deleted, their
    // persons added to the master's; the caller has moved their lines and
    // side dishes to the master (lineDs, assembleDs). Every table is freed
    // (not when settling from account), the master's stock and pay lines are
    // posted, and pay lines still filed under a merged bill move to the
    // master. A merged bill that was settled or cancelled meanwhile refuses
    // the checkout. False when either bill dataset is null or a table to
    // free does not exist.
    static bool SaveMergeDiningBill(TqmDataSet* masterBillDs, TqmDataSet* subBillDs,
                                    TqmDataSet* lineDs, TqmDataSet* payLineDs,
                                    TqmDataSet* assembleDs, bool isSignCheckOut);
    // Writes the bill's pay lines inside the checkout's transaction: with no
    // rows, one cash line ("_CASE") of the bill's PayableAmount; otherwise
    // every row gets an ID when it has none and the bill's BillID. Payments
    // from the stored-value card ("_SAVE_CARD", all such lines together)
    // are taken off the member's card in one card bill ("ICCARD_BILL"): they
    // need the bill's member and that member's usable card (EServiceException
    // otherwise) and a balance that covers them, checked under the member's
    // write lock (TICCardBalanceException). A bill saved again is charged
    // only the difference to what its card bills took before, and what the
    // card paid beyond its card lines now goes back to that card. True; null
    // datasets write nothing.
    static bool PostPayLine(TqmDataSet* payLineDs, TqmDataSet* billDs);
    // Makes the stock movements of the bill (entryID, the bill's entry type)
    // those of its lines: each line of a stock-controlled dish takes
    // Quantity + GiveQty - CheckReturnQty out of the bill's stock room at the
    // line's Price, each side dish of a stock-controlled product its
    // Quantity. Movements of lines no longer given are removed. True.
    static bool PostingBillLineFlow(TqmDataSet* lineDs, TqmDataSet* billDs, TqmDataSet* assembleDs,
                                    const QString& entryID);

    // The next quick-service serial of today: back to 1 on a new day (by the
    // program's clock) and after maxSerial, so it never passes it. Reserved
    // on the sequence store, apart from any transaction. Errors raise
    // TqmSessionException "ErrorSequence".
    static int GetAndUpdateBillSerial(int maxSerial);

    // ---- work shifts and hand-over figures (qmWorkShiftService.cpp)
    //
    // A POS site works in one shift at a time: it is "OPEN" from the first
    // request of any program on the site until a cashier hands over, and
    // every bill and card top-up of the site carries its ID. The book holds
    // at most one open shift per site (a unique index), and the request that
    // finds or opens it is serialised per site, so the cashier and the
    // ordering server starting together get the same shift.

    // WorkShift.Status
    static inline const QString ShiftOpen = QStringLiteral("OPEN");
    static inline const QString ShiftClosed = QStringLiteral("CLOSED");
    // The document kind of shifts (their DocNo).
    static inline const QString WorkShiftEntry = QStringLiteral("WORK_SHIFT");

    // The open shift of the site (the station's own when posSiteID is
    // empty), opened when there is none: a new ShiftID, a "WORK_SHIFT"
    // number of today, the program's time, the calling thread's user as
    // OperatorID and an empty AcceptID. Found open with an empty AcceptID,
    // the shift records the calling thread's user as the one who took it
    // over; a failure to record that rolls back and is not passed on (the
    // shift is still the answer) unless the call joined a caller's
    // transaction, which could not commit after it. Joins a caller's
    // transaction; any other error rolls back only a transaction begun here
    // and is passed on.
    static QString GetCurrentWorkShiftID(const QString& posSiteID);
    // The hand-over: writes the shift rows as the window filled them (the
    // amounts, HandTime, OperatorID and "CLOSED"); a row without a ShiftID
    // gets one. One transaction, joining the caller's. A null dataset
    // writes nothing. True, or the error.
    static bool SaveWorkShift(TqmDataSet* workShiftDs);
    // The shift's row, editable (empty for an unknown ID).
    static TqmDataSetPtr GetWorkShiftByID(const QString& shiftID);
    // The same, held against other writers until the caller's transaction
    // ends (the hand-over reads its shift so).
    static TqmDataSetPtr GetWorkShiftByID(const QString& shiftID, TqmRowLock lock);
    // The site's last closed shift (highest ShiftID); empty when none.
    static TqmDataSetPtr GetLastHandOver(const QString& posSiteID);

    // A shift handed over keeps its figures for good: inside the caller's
    // transaction, the shift's row is held against the hand-over until the
    // caller ends, and a shift already handed over is refused
    // (ClosedShiftMessage) before anything of the caller is written. An
    // empty ID, or one no shift row has, is no hand-over and passes.
    static void RefuseClosedShift(const QString& shiftID);
    static QString ClosedShiftMessage()
    {
        return QStringLiteral("本班已经交班，不能再记入本班的收支，请重新启动程序后再操作！");
    }

    // The figures of a shift: what its settled bills were paid, and the
    // refunds after checkout given in it (whichever shift's bill they
    // were); 0 or no rows when nothing matches. A refund counts where it was
    // given, so the figures of a shift handed over never change again.
    // What the shift took: PayableAmount of its settled bills
    // ("CHECKOUT_STATUS") less the refunds given in it.
    static TqmCurrency GetIncomeAmountShift(const QString& shiftID);
    // Per pay method of the settled bills: PayMethodID, PayAmount (the pay
    // lines' Amount), FaceAmount, IsFaceAmout and PayName, by pay method;
    // as paid, refunds not taken off.
    static TqmDataSetPtr GetIncomPayMethodShift(const QString& shiftID);
    // The pay lines of one method of the settled bills (the cash, the
    // stored-value card).
    static TqmCurrency GetPayMethodAmountShift(const QString& shiftID, const QString& payMethodID);
    // The refunds after checkout given in the shift, all of them or those
    // given in one pay method.
    static TqmCurrency GetRefundAmountShift(const QString& shiftID,
                                            const QString& payMethodID = QString());
    // The refunds after checkout given in the shift per tender:
    // PayMethodID, Amount and PayName, by pay method.
    static TqmDataSetPtr GetRefundPayMethodShift(const QString& shiftID);
    // The same of one bill: what its returns after checkout gave back in
    // each tender, whichever shift gave it.
    static TqmDataSetPtr GetRefundPayMethodBill(const QString& billID);
    // One row of what the refunds after checkout gave back in a tender, as
    // the hand-over and the receipts list them under the pay lines: named
    // RefundRowName of the tender, the amount less than nothing, so the
    // rows add up with the pay lines to what was taken in the end.
    struct TRefundRow {
        QString PayMethodID;
        QString Name;
        TqmCurrency Amount;
    };
    // The rows of refunds per tender (GetRefundPayMethodShift,
    // GetRefundPayMethodBill); a tender that gave nothing back has none.
    // They follow the order of the pay rows listed above them (payOrder,
    // their pay method IDs), so every window and ticket lists a tender's
    // refund where it lists its payment; tenders not among them come last.
    static QList<TRefundRow> RefundRows(TqmDataSet& perTender, const QStringList& payOrder);
    // "结账后退款（现金）": the row of the refunds given back by one tender.
    static QString RefundRowName(const QString& payName)
    {
        return QStringLiteral("结账后退款（") + payName + QStringLiteral("）");
    }
    // What a day took, as the home screen shows it: PayableAmount of the
    // bills settled that day less the refunds given that day.
    static TqmCurrency GetTakenAmountDay(const QDate& day);

    // ---- refunds after checkout (DiningBillRefund)

    // One refund as it is given: a dish line of a paid bill, how much of it
    // went back and what was handed back for it.
    struct TRefund {
        QString BillLineID;
        double Quantity = 0;
        TqmCurrency Amount;
        QString Notes;
        // The tender it goes back in; cash when empty.
        QString PayMethodID;
    };
    // Writes the refunds of one return of the bill inside the caller's
    // transaction, each a row of its own stamped with now, the station's
    // shift and POS site, its tender, the operator and the return's key
    // (ReturnID, the RefundID of its first row); what goes back to
    // the stored-value card is credited to the card that paid
    // (CreditCardRefund). A shift handed over is refused
    // (RefuseClosedShift). Refunds of nothing are passed over.
    static void AddRefunds(const QString& billID, const QList<TRefund>& refunds,
                           const QString& operatorID);
    // Credits amount back to the stored-value card that paid the bill,
    // inside the caller's transaction: a card payment of less than nothing
    // ("ICCARD_BILL", noted CardRefundNote) in the card's own bills, so the
    // card's statement and balance agree. A bill no card is known for is
    // refused.
    static void CreditCardRefund(const QString& billID, const TqmCurrency& amount);
    static QString CardRefundNote() { return QStringLiteral("结账后退单退回卡内"); }
    // The bill's refunds, oldest first: RefundID, BillLineID, DocDate,
    // ShiftID, PosSiteID, PayMethodID, Quantity, Amount, Notes, OperatorID,
    // ReturnID.
    static TqmDataSetPtr GetDiningBillRefundByID(const QString& billID);
    // DiscountAmount, and AllDiscountAmount (whole-bill discounts), of the
    // settled and the free bills ("FREE_CHECKOUT_STATUS").
    static TqmCurrency GetDiscountAmountShift(const QString& shiftID);
    static TqmCurrency GetAllDiscountAmountShift(const QString& shiftID);
    // The refunds after checkout given in the shift (GetRefundAmountShift).
    static TqmCurrency GetCheckReturnAmountShift(const QString& shiftID);
    // PayableAmount of the bills put on account ("SIGN_CHECKOUT_STATUS").
    static TqmCurrency GetHangUpAmountShift(const QString& shiftID);
    // Per product category (Name): PayAmount, the lines' Amount of the
    // settled bills, by name.
    static TqmDataSetPtr GetProductCategoryAmountShift(const QString& shiftID);
};

class TDiningServiceHelper {
public:
    // The open bill of a table (DiningTable.DiningBillID); empty when none.
    static QString GetBillIDByTableID(const QString& tableID);

    // ---- prices of the checkout and order windows
    //
    // Discount rates run from 0 to 10: 10 is the full price, 8 is 20 % off;
    // a stored rate of 0 reads as 10.

    // The rate as read: a stored 0 is 10.
    static double ReadDiscountRate(double stored);
    // The dish's rate when it has a discount of its own (Product.IsDiscount),
    // else the store-wide rate when that is on, else 10.
    static double GetProductDiscountByID(const QString& productID);
    // Whether the dish has a discount of its own; discount is its rate, 10
    // when it has none.
    static bool IsSettingProductDiscountByID(const QString& productID, double& discount);
    // A member's price for a dish, unrounded (the windows round with the
    // store's rule): the rank's row for the dish when there is one ("D": the
    // price at its rate; "P": its fixed price, even above the price; any
    // other kind: the price), else the price at the lower of the store-wide
    // and the rank's rate; the price itself for an unknown rank.
    static double GetProductRankDiscountPriceByID(const QString& rankID, const QString& productID,
                                                  double price);
};
