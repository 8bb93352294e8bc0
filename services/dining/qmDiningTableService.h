#pragma once
// Dining tables and their types: the rows the table map and the order windows
// read, the status summary, the fixed and minimum charges, and the saves.
//
// Table statuses (DiningTable.DiningStatus): "WAITING" free, "DINING" in use
// (DiningBillID names the open bill), "RESERVE" reserved, "DIRTY" waiting to
// be cleared. A table's Capability of -1 means as many seats as its type says
// (IFCapability in the reads). Tables carry a row version (DataVersion) that
// the book raises on every change.
#include "qmCurrency.h"
#include "qmDataSet.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class TDiningTableService {
public:
    static TqmDataSetPtr GetDiningTableByID(const QString& tableID);
    // The table with its type's TableTypeName, TypeCode, TypeCapability,
    // MinFee, IsFixFee, FixFee and IFCapability.
    static TqmDataSetPtr GetDiningTableViewByID(const QString& tableID);
    // The table with IsMasterBill and MasterBillID of its open bill (NULL
    // without one) and TableTypeName.
    static TqmDataSetPtr GetDiningTableAndBillViewByID(const QString& tableID);
    // Empty when the table is unknown.
    static QString GetTableTypeIdByTableID(const QString& tableID);
    static QString GetDiningTableNameByID(const QString& tableID);
    // Live tables with IFCapability, TableTypeName, CodeName ("Code-Name")
    // and PinyinColumn, in code order.
    static TqmDataSetPtr GetDiningTableAllView();
    // Every table of a type, deleted ones included.
    static TqmDataSetPtr GetDiningTableByTypeID(const QString& typeID);

    // The rows of the table map: one per live table (of the type, or the one
    // table, when given), in code order, with the table's columns, MinFee,
    // IFCapability; of its open bill DocDate, DiningDate, ConsumeTime (minutes
    // since DiningDate), ExpendAmount, PayableAmount, Persons, CheckOutNotes,
    // BillNotes, DBWaiterID, Waiter, FeeName, IsMasterBill, MasterBillID and
    // BilllineID (one of its lines, NULL when nothing was ordered yet); and of
    // its next reservation ReserveTableID, RReserveID, CustomerName,
    // ReservePersons, ReserveTime, MobilePhone, TelePhone, GuestUnit,
    // ReserveNote and StartTime (of the reservation's business period). The
    // next reservation is the booked one ("RESERVE_STATUS") of today or later
    // whose hold has not run out (now is not past the end of the business
    // period holding its CancelTime), with the earliest CancelTime.
    // now defaults to the current time.
    static TqmDataSetPtr GetDiningTableInfoByTypeID(const QString& typeID, const QString& tableID,
                                                    const QDateTime& now = QDateTime());
    // Live tables of one status, in code order, with TypeCode, TypeName,
    // TypeCapability, CodeName, IFCapability, PinyinColumn and the open bill's
    // Persons, PayableAmount, DiningDate, IsMasterBill and MasterBillID; without
    // excludeTableID, of tableTypeID, and whose code and pinyin initials
    // contain search (letter case ignored), each when given.
    static TqmDataSetPtr GetDiningTableByStatus(const QString& diningStatus,
                                                const QString& excludeTableID = QString(),
                                                const QString& tableTypeID = QString(),
                                                const QString& search = QString());
    // Live tables counted per DiningStatus (column Tables).
    static TqmDataSetPtr GetDiningTableSummaryInfo();
    // Sums of PayableAmount and Persons of the open bills of live tables.
    static TqmDataSetPtr GetDiningTableSummaryInfo1();

    // Live table types, plus the listed ones even when deleted (TableTypeName
    // with the recycle-bin mark), in code order.
    static TqmDataSetPtr GetDiningTableTypeAll(const QStringList& includeIds = QStringList());
    static TqmDataSetPtr GetDiningTableTypeByID(const QString& tableTypeID);
    // The table types a POS site serves (when it does not serve all).
    static TqmDataSetPtr GetDiningPosSiteTableTypeByPosSiteID(const QString& posSiteID);
    // The type's FixFee when its IsFixFee is set, else 0.
    static TqmCurrency GetDiningTableFixFee(const QString& tableID);
    // The type's MinFee; 0 for an unknown table.
    static TqmCurrency GetDiningTableMinFee(const QString& tableID);

    // Rows without a key get one from the sequence ("DiningTable",
    // "DiningTableType"); tablets are told the tables changed. Joins a
    // caller's transaction.
    static bool SaveDiningTable(TqmDataSet* tableDs);
    static bool SaveDiningTableType(TqmDataSet* tableTypeDs);

    // ---- merged tables
    //
    // Rows with TableID, TableCode, TableName, CodeName ("Code-Name"),
    // TypeName and the bill columns named.

    // Live dining tables whose bill is not merged under another, with
    // DiningBillID and IsMasterBill; masters first, then by code.
    static TqmDataSetPtr GetDiningMergeMasterTableList();
    // The tables of the bills merged under the master, whatever their
    // status, with DiningStatus, IsMasterBill and BillID, by code.
    static TqmDataSetPtr GetDiningMergeSubTable(const QString& masterBillID);
    // Dining tables whose bill is neither a master nor merged, with
    // DiningStatus, IsMasterBill and BillID, by code.
    static TqmDataSetPtr GetDiningUnMergeTable();
    // The live dining tables (all their columns) of the bills merged under
    // any of the masters, with BillID and MasterBillID, by master.
    static TqmDataSetPtr GetDiningAllSubTables(const QStringList& masterBillIDs);
};

class TDiningTableServiceHelper {
public:
    // "Code-Name"; empty when the table is unknown.
    static QString GetDiningTableName(const QString& tableID);
    // DiningStatus; empty when the table is unknown.
    static QString GetDiningTableStatusByID(const QString& tableID);
    // The table (TableID, Name...) whose open bill is the given bill.
    static TqmDataSetPtr GetMasterTableByMasterBillID(const QString& diningBillID);
};
