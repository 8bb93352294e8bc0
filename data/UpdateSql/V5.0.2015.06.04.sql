-- Departments, stock rooms and staff; the store-wide settings, business
-- periods and pay methods; dining tables and their types with the table-time
-- fee methods and calendar; the bill and reservation tables the table map
-- reads.

-- ---------------------------------------------------------------------------
-- Sites, departments, stock rooms, staff

CREATE TABLE Department (
    DepartmentID VARCHAR(32) NOT NULL PRIMARY KEY,
    Code CITEXT NOT NULL DEFAULT '',
    Name CITEXT NOT NULL DEFAULT '',
    ParentID VARCHAR(32) NOT NULL DEFAULT '',
    DepartmentType VARCHAR(20) NOT NULL DEFAULT 'NORMAL_DPT',
    StockID VARCHAR(32) NOT NULL DEFAULT '',
    Notes VARCHAR(200) NOT NULL DEFAULT '',
    IsDelete SMALLINT NOT NULL DEFAULT 0,
    DeleteTime TIMESTAMP NULL
);
CREATE INDEX Department_ParentID ON Department (ParentID);

CREATE TABLE Stock (
    StockID VARCHAR(32) NOT NULL PRIMARY KEY,
    Code CITEXT NOT NULL DEFAULT '',
    Name CITEXT NOT NULL DEFAULT '',
    Notes VARCHAR(200) NOT NULL DEFAULT '',
    IsDelete SMALLINT NOT NULL DEFAULT 0,
    DeleteTime TIMESTAMP NULL
);

CREATE TABLE Employee (
    EmployeeID VARCHAR(32) NOT NULL PRIMARY KEY,
    Code CITEXT NOT NULL DEFAULT '',
    Name CITEXT NOT NULL DEFAULT '',
    ShortCode CITEXT NOT NULL DEFAULT '',
    Sex VARCHAR(20) NOT NULL DEFAULT '',
    IdentityNo VARCHAR(40) NOT NULL DEFAULT '',
    Birthday TIMESTAMP NULL,
    MobilePhone VARCHAR(40) NOT NULL DEFAULT '',
    TelePhone VARCHAR(40) NOT NULL DEFAULT '',
    Address VARCHAR(200) NOT NULL DEFAULT '',
    Notes VARCHAR(200) NOT NULL DEFAULT '',
    EmployDate TIMESTAMP NULL,
    IsWaiter SMALLINT NOT NULL DEFAULT 0,
    RankID VARCHAR(32) NOT NULL DEFAULT '',
    IsVoid SMALLINT NOT NULL DEFAULT 0,
    DepartmentID VARCHAR(32) NOT NULL DEFAULT '',
    IsDelete SMALLINT NOT NULL DEFAULT 0,
    DeleteTime TIMESTAMP NULL
);
CREATE INDEX Employee_DepartmentID ON Employee (DepartmentID);

-- A station registers once by its device identity, even when two stations
-- start at the same moment.
CREATE UNIQUE INDEX PosSite_DeviceID ON PosSite (DeviceID) WHERE DeviceID <> '';
-- A site that bills refer to goes to the recycle bin.
ALTER TABLE PosSite ADD COLUMN IsDelete SMALLINT NOT NULL DEFAULT 0;
ALTER TABLE PosSite ADD COLUMN DeleteTime TIMESTAMP NULL;

CREATE TABLE PosSiteTableType (
    PosSiteID VARCHAR(32) NOT NULL,
    TableTypeID VARCHAR(32) NOT NULL,
    IsDelete SMALLINT NOT NULL DEFAULT 0,
    DeleteTime TIMESTAMP NULL,
    PRIMARY KEY (PosSiteID, TableTypeID)
);

-- ---------------------------------------------------------------------------
-- Store-wide settings, business periods, pay methods

-- One row; its fixed key keeps it the only one.
CREATE TABLE BusinessSetting (
    BusinessSettingID VARCHAR(32) NOT NULL DEFAULT '1' PRIMARY KEY,
    RoundMethod VARCHAR(20) NOT NULL DEFAULT 'N_AMT',
    IsAllDiscount SMALLINT NOT NULL DEFAULT 0,
    AllDiscount DOUBLE PRECISION NOT NULL DEFAULT 10,
    IsConsumeCount SMALLINT NOT NULL DEFAULT 0,
    CountPerRMB DOUBLE PRECISION NOT NULL DEFAULT 0,
    IsAutoUpdateRank SMALLINT NOT NULL DEFAULT 0,
    LogoImage BYTEA NULL,
    LogoImageExt VARCHAR(10) NOT NULL DEFAULT '',
    IsTableAutoToDirty SMALLINT NOT NULL DEFAULT 0,
    TableAutoWaitingOfTime INTEGER NOT NULL DEFAULT 0,
    IsBillSerial SMALLINT NOT NULL DEFAULT 0,
    BillMaxSerial INTEGER NOT NULL DEFAULT 100,
    IsAutCalculateCost SMALLINT NOT NULL DEFAULT 0,
    IsSavingDiscount SMALLINT NOT NULL DEFAULT 0,
    SavingDiscount DOUBLE PRECISION NOT NULL DEFAULT 10,
    IsSearchByName SMALLINT NOT NULL DEFAULT 0,
    IsNotInputCode SMALLINT NOT NULL DEFAULT 0,
    IsBirthdayTip SMALLINT NOT NULL DEFAULT 0,
    BirthdayDay INTEGER NOT NULL DEFAULT 0,
    IsICManage SMALLINT NOT NULL DEFAULT 0,
    ICType VARCHAR(20) NOT NULL DEFAULT '',
    ICPassword VARCHAR(100) NOT NULL DEFAULT ''
);
INSERT INTO BusinessSetting (BusinessSettingID) VALUES ('1');

-- Only the time of day of StartTime counts. A period in the recycle bin no
-- longer divides the day.
CREATE TABLE BusinessTime (
    TimeID VARCHAR(32) NOT NULL PRIMARY KEY,
    Name CITEXT NOT NULL DEFAULT '',
    StartTime TIMESTAMP NOT NULL,
    IsDelete SMALLINT NOT NULL DEFAULT 0,
    DeleteTime TIMESTAMP NULL
);

CREATE TABLE PayMethod (
    PayMethodID VARCHAR(32) NOT NULL PRIMARY KEY,
    Code CITEXT NOT NULL DEFAULT '',
    Name CITEXT NOT NULL DEFAULT '',
    IsFaceAmout SMALLINT NOT NULL DEFAULT 0,
    IsOnlyDish SMALLINT NOT NULL DEFAULT 0,
    IsSys SMALLINT NOT NULL DEFAULT 0,
    Notes VARCHAR(200) NOT NULL DEFAULT '',
    IsDelete SMALLINT NOT NULL DEFAULT 0,
    DeleteTime TIMESTAMP NULL
);
-- Cash and the member's stored-value card are named by the program itself.
INSERT INTO PayMethod (PayMethodID, Code, Name, IsSys) VALUES
    ('_CASE', '01', '现金', 1),
    ('_SAVE_CARD', '02', '充值卡', 1);

-- ---------------------------------------------------------------------------
-- Dining tables, table types, table-time fees

CREATE TABLE DiningTableType (
    TableTypeID VARCHAR(32) NOT NULL PRIMARY KEY,
    Code CITEXT NOT NULL DEFAULT '',
    Name CITEXT NOT NULL DEFAULT '',
    Capability INTEGER NOT NULL DEFAULT 0,
    MinFee NUMERIC(19,4) NOT NULL DEFAULT 0,
    IsFixFee SMALLINT NOT NULL DEFAULT 0,
    FixFee NUMERIC(19,4) NOT NULL DEFAULT 0,
    IsTimeFee SMALLINT NOT NULL DEFAULT 0,
    DayFeeMethodID VARCHAR(32) NOT NULL DEFAULT '',
    Week1FeeMethodID VARCHAR(32) NOT NULL DEFAULT '',
    Week2FeeMethodID VARCHAR(32) NOT NULL DEFAULT '',
    HolidayFeeMethodID VARCHAR(32) NOT NULL DEFAULT '',
    IsDelete SMALLINT NOT NULL DEFAULT 0,
    DeleteTime TIMESTAMP NULL
);

-- Capability -1: as many seats as the table type says.
CREATE TABLE DiningTable (
    TableID VARCHAR(32) NOT NULL PRIMARY KEY,
    Code CITEXT NOT NULL DEFAULT '',
    Name CITEXT NOT NULL DEFAULT '',
    TableTypeID VARCHAR(32) NOT NULL DEFAULT '',
    DiningStatus VARCHAR(20) NOT NULL DEFAULT 'WAITING',
    DiningBillID VARCHAR(32) NOT NULL DEFAULT '',
    Capability INTEGER NOT NULL DEFAULT -1,
    WaiterID VARCHAR(32) NOT NULL DEFAULT '',
    Area VARCHAR(100) NOT NULL DEFAULT '',
    IsDelete SMALLINT NOT NULL DEFAULT 0,
    DeleteTime TIMESTAMP NULL,
    DataVersion BIGINT NOT NULL DEFAULT 0
);
CREATE INDEX DiningTable_TableTypeID ON DiningTable (TableTypeID);
CREATE INDEX DiningTable_DiningBillID ON DiningTable (DiningBillID);

CREATE TABLE FeeMethod (
    FeeMethodID VARCHAR(32) NOT NULL PRIMARY KEY,
    FeeName CITEXT NOT NULL DEFAULT '',
    IsMaxFee SMALLINT NOT NULL DEFAULT 0,
    MaxFee NUMERIC(19,4) NOT NULL DEFAULT 0,
    CustomerMinute INTEGER NOT NULL DEFAULT 0,
    CustomerFee NUMERIC(19,4) NOT NULL DEFAULT 0,
    IsMergeFirstAndEnd SMALLINT NOT NULL DEFAULT 0,
    SubUnitTimeMethod VARCHAR(20) NOT NULL DEFAULT '',
    MinutesPerTimeSlice INTEGER NOT NULL DEFAULT 0,
    IsHalfHourFree SMALLINT NOT NULL DEFAULT 0,
    IsHalfHourFee SMALLINT NOT NULL DEFAULT 0,
    IsOverHalfHour SMALLINT NOT NULL DEFAULT 0,
    IsDelete SMALLINT NOT NULL DEFAULT 0,
    DeleteTime TIMESTAMP NULL
);

-- The four time bands of a method, numbered "0" to "3".
CREATE TABLE FeeMethodTime (
    FeeMethodID VARCHAR(32) NOT NULL,
    FeeMethodTimeNo VARCHAR(2) NOT NULL,
    StartTime TIMESTAMP NULL,
    EndTime TIMESTAMP NULL,
    HoursByFee INTEGER NOT NULL DEFAULT 0,
    Fee NUMERIC(19,4) NOT NULL DEFAULT 0,
    IsDelete SMALLINT NOT NULL DEFAULT 0,
    DeleteTime TIMESTAMP NULL,
    PRIMARY KEY (FeeMethodID, FeeMethodTimeNo)
);

-- CalendarDay: "yyyy-mm-dd" for a holiday, "1" (Monday) to "7" for a week day.
CREATE TABLE Calendar (
    CalendarID VARCHAR(32) NOT NULL PRIMARY KEY,
    CalendarType VARCHAR(20) NOT NULL DEFAULT '',
    CalendarDay VARCHAR(10) NOT NULL DEFAULT '',
    Name VARCHAR(100) NOT NULL DEFAULT ''
);
CREATE INDEX Calendar_TypeDay ON Calendar (CalendarType, CalendarDay);

-- ---------------------------------------------------------------------------
-- Bills and reservations

CREATE TABLE DiningBill (
    BillID VARCHAR(32) NOT NULL PRIMARY KEY,
    DocNo CITEXT NOT NULL DEFAULT '',
    DocDate TIMESTAMP NULL,
    EntryTypeID VARCHAR(40) NOT NULL DEFAULT 'DINING_BILL',
    StatusID VARCHAR(40) NOT NULL DEFAULT 'BILL_STATUS',
    TableID VARCHAR(32) NOT NULL DEFAULT '',
    TimeID VARCHAR(32) NOT NULL DEFAULT '',
    ReserveID VARCHAR(32) NOT NULL DEFAULT '',
    Persons INTEGER NOT NULL DEFAULT 0,
    IsMasterBill SMALLINT NOT NULL DEFAULT 0,
    MasterBillID VARCHAR(32) NOT NULL DEFAULT '',
    PosSiteID VARCHAR(32) NOT NULL DEFAULT '',
    StockID VARCHAR(32) NOT NULL DEFAULT '',
    DepartmentID VARCHAR(32) NOT NULL DEFAULT '',
    ShiftID VARCHAR(32) NOT NULL DEFAULT '',
    MemberID VARCHAR(32) NOT NULL DEFAULT '',
    ICCardID VARCHAR(32) NOT NULL DEFAULT '',
    CheckOutDate TIMESTAMP NULL,
    DiningDate TIMESTAMP NULL,
    DiningSerial INTEGER NOT NULL DEFAULT 0,
    ExpendAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    PayableAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    PayAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    DiscountAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    AllDiscountAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    FeeAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    ReturnAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    CoinsAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    PrintQty INTEGER NOT NULL DEFAULT 0,
    IsInvoice SMALLINT NOT NULL DEFAULT 0,
    WaiterID VARCHAR(32) NOT NULL DEFAULT '',
    OperatorID VARCHAR(32) NOT NULL DEFAULT '',
    DiscountOperatorID VARCHAR(32) NOT NULL DEFAULT '',
    FeeMethodID VARCHAR(32) NOT NULL DEFAULT '',
    CheckOutNotes VARCHAR(200) NOT NULL DEFAULT '',
    BillNotes VARCHAR(200) NOT NULL DEFAULT '',
    DiscountNotes VARCHAR(200) NOT NULL DEFAULT '',
    DataVersion BIGINT NOT NULL DEFAULT 0
);
CREATE INDEX DiningBill_TableID ON DiningBill (TableID);
CREATE INDEX DiningBill_ShiftID ON DiningBill (ShiftID);
CREATE INDEX DiningBill_MemberDate ON DiningBill (MemberID, DocDate);
CREATE INDEX DiningBill_StatusDate ON DiningBill (StatusID, DocDate);
CREATE INDEX DiningBill_TypeDocNo ON DiningBill (EntryTypeID, DocNo);
CREATE INDEX DiningBill_DocDate ON DiningBill (DocDate);

CREATE TABLE DiningBillLine (
    BillLineID VARCHAR(32) NOT NULL PRIMARY KEY,
    BillID VARCHAR(32) NOT NULL DEFAULT '',
    ProductID VARCHAR(32) NOT NULL DEFAULT '',
    UnitID VARCHAR(32) NOT NULL DEFAULT '',
    StatusID VARCHAR(20) NOT NULL DEFAULT '',
    DiningTime TIMESTAMP NULL,
    Price NUMERIC(19,4) NOT NULL DEFAULT 0,
    Discount DOUBLE PRECISION NOT NULL DEFAULT 10,
    DiscountPrice NUMERIC(19,4) NOT NULL DEFAULT 0,
    Quantity DOUBLE PRECISION NOT NULL DEFAULT 0,
    Amount NUMERIC(19,4) NOT NULL DEFAULT 0,
    GiveQty DOUBLE PRECISION NOT NULL DEFAULT 0,
    ReturnQty DOUBLE PRECISION NOT NULL DEFAULT 0,
    CheckReturnQty DOUBLE PRECISION NOT NULL DEFAULT 0,
    CheckReturnAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    CheckReturnNote VARCHAR(200) NOT NULL DEFAULT '',
    DiningNotes VARCHAR(200) NOT NULL DEFAULT '',
    ReturnNotes VARCHAR(200) NOT NULL DEFAULT '',
    DiningTableID VARCHAR(32) NOT NULL DEFAULT '',
    IsPackage SMALLINT NOT NULL DEFAULT 0,
    OperatorID VARCHAR(32) NOT NULL DEFAULT '',
    TempProductName VARCHAR(100) NOT NULL DEFAULT '',
    BackPrintQty DOUBLE PRECISION NOT NULL DEFAULT 0,
    GiveBackPrintQty DOUBLE PRECISION NOT NULL DEFAULT 0,
    ReturnBackPrintQty DOUBLE PRECISION NOT NULL DEFAULT 0
);
CREATE INDEX DiningBillLine_BillID ON DiningBillLine (BillID);
CREATE INDEX DiningBillLine_ProductTime ON DiningBillLine (ProductID, DiningTime);

CREATE TABLE Reserve (
    ReserveID VARCHAR(32) NOT NULL PRIMARY KEY,
    DocNo CITEXT NOT NULL DEFAULT '',
    DocDate TIMESTAMP NULL,
    EntryTypeID VARCHAR(40) NOT NULL DEFAULT 'RESERVE',
    TimeID VARCHAR(32) NOT NULL DEFAULT '',
    ReserveTime TIMESTAMP NULL,
    CancelTime TIMESTAMP NULL,
    ReserveStatus VARCHAR(20) NOT NULL DEFAULT 'RESERVE_STATUS',
    Persons INTEGER NOT NULL DEFAULT 0,
    Tables INTEGER NOT NULL DEFAULT 0,
    DepositAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    IsReserveTable SMALLINT NOT NULL DEFAULT 0,
    CustomerName VARCHAR(100) NOT NULL DEFAULT '',
    MobilePhone VARCHAR(40) NOT NULL DEFAULT '',
    TelePhone VARCHAR(40) NOT NULL DEFAULT '',
    GuestUnit VARCHAR(100) NOT NULL DEFAULT '',
    Note VARCHAR(200) NOT NULL DEFAULT '',
    MemberID VARCHAR(32) NOT NULL DEFAULT '',
    DataVersion BIGINT NOT NULL DEFAULT 0
);
CREATE INDEX Reserve_StatusCancel ON Reserve (ReserveStatus, CancelTime);
CREATE INDEX Reserve_DocDate ON Reserve (DocDate);

CREATE TABLE ReserveTable (
    ReserveTableID VARCHAR(32) NOT NULL PRIMARY KEY,
    ReserveID VARCHAR(32) NOT NULL DEFAULT '',
    TableID VARCHAR(32) NOT NULL DEFAULT ''
);
CREATE INDEX ReserveTable_ReserveID ON ReserveTable (ReserveID);
CREATE INDEX ReserveTable_TableID ON ReserveTable (TableID);
