-- The rest of a dining bill: the side dishes of its set meals and its payment
-- lines; the names of the bill statuses; and the work shifts and members the
-- bill view names (shift number, member code, name and points).

-- One row per side dish of a set-meal line (DiningBillLine.IsPackage), linked
-- to that line by BillLineID. BackPrintQty and GiveBackPrintQty are what the
-- kitchen printers were already sent.
CREATE TABLE DiningBillLineAssemble (
    LineAssembleID VARCHAR(32) NOT NULL PRIMARY KEY,
    BillID VARCHAR(32) NOT NULL DEFAULT '',
    BillLineID VARCHAR(32) NOT NULL DEFAULT '',
    ProductID VARCHAR(32) NOT NULL DEFAULT '',
    UnitID VARCHAR(32) NOT NULL DEFAULT '',
    Quantity DOUBLE PRECISION NOT NULL DEFAULT 0,
    GiveQty DOUBLE PRECISION NOT NULL DEFAULT 0,
    Price NUMERIC(19,4) NOT NULL DEFAULT 0,
    Discount DOUBLE PRECISION NOT NULL DEFAULT 10,
    DiscountPrice NUMERIC(19,4) NOT NULL DEFAULT 0,
    Amount NUMERIC(19,4) NOT NULL DEFAULT 0,
    BackPrintQty DOUBLE PRECISION NOT NULL DEFAULT 0,
    GiveBackPrintQty DOUBLE PRECISION NOT NULL DEFAULT 0
);
CREATE INDEX DiningBillLineAssemble_BillID ON DiningBillLineAssemble (BillID);
CREATE INDEX DiningBillLineAssemble_BillLineID ON DiningBillLineAssemble (BillLineID);

-- "_CASE" is cash; "_SAVE_CARD" is paid from a member's stored-value card.
CREATE TABLE DiningBillPayLine (
    BillPayLineID VARCHAR(32) NOT NULL PRIMARY KEY,
    BillID VARCHAR(32) NOT NULL DEFAULT '',
    PayMethodID VARCHAR(32) NOT NULL DEFAULT '',
    Amount NUMERIC(19,4) NOT NULL DEFAULT 0,
    FaceAmount NUMERIC(19,4) NOT NULL DEFAULT 0
);
CREATE INDEX DiningBillPayLine_BillID ON DiningBillPayLine (BillID);

-- Status "OPEN" while the cashier works, "CLOSED" once handed over.
CREATE TABLE WorkShift (
    ShiftID VARCHAR(32) NOT NULL PRIMARY KEY,
    DocNo CITEXT NOT NULL DEFAULT '',
    DocDate TIMESTAMP NULL,
    EntryTypeID VARCHAR(40) NOT NULL DEFAULT 'WORK_SHIFT',
    PosSiteID VARCHAR(32) NOT NULL DEFAULT '',
    OperatorID VARCHAR(32) NOT NULL DEFAULT '',
    AcceptID VARCHAR(32) NOT NULL DEFAULT '',
    Status VARCHAR(20) NOT NULL DEFAULT 'OPEN',
    HandTime TIMESTAMP NULL,
    HandInAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    DownAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    BalanceAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    IncomeAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    ICSaveAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    DiningAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    DiscountAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    HangUpAmount NUMERIC(19,4) NOT NULL DEFAULT 0
);
CREATE INDEX WorkShift_PosSiteStatus ON WorkShift (PosSiteID, Status);

CREATE TABLE Member (
    MemberID VARCHAR(32) NOT NULL PRIMARY KEY,
    Code CITEXT NOT NULL DEFAULT '',
    Name CITEXT NOT NULL DEFAULT '',
    MobilePhone VARCHAR(40) NOT NULL DEFAULT '',
    TelePhone VARCHAR(40) NOT NULL DEFAULT '',
    Address VARCHAR(200) NOT NULL DEFAULT '',
    RankID VARCHAR(32) NOT NULL DEFAULT '',
    ConsumeCount INTEGER NOT NULL DEFAULT 0,
    LastConsumeCount INTEGER NOT NULL DEFAULT 0,
    LastConsumeCountTime TIMESTAMP NULL,
    BalanceAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    IsDelete SMALLINT NOT NULL DEFAULT 0,
    DeleteTime TIMESTAMP NULL
);
CREATE INDEX Member_Code ON Member (Code);

-- The names of the bill statuses (DiningBill.StatusID).
INSERT INTO Enum (EnumType, EnumKey, EnumValue, DisplayOrder) VALUES
    ('DINING_STATUS', 'BILL_STATUS', '未结账', 1),
    ('DINING_STATUS', 'CHECKOUT_STATUS', '已结账', 2),
    ('DINING_STATUS', 'SIGN_CHECKOUT_STATUS', '挂账', 3),
    ('DINING_STATUS', 'FREE_CHECKOUT_STATUS', '免单', 4),
    ('DINING_STATUS', 'CANCEL_STATUS', '取消消费', 5);
