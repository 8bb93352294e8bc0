-- Suppliers with their types and contacts, supplier payments against
-- audited purchase receipts and returns, and cost adjustments.

CREATE TABLE SupplierType (
    SupplierTypeID VARCHAR(32) NOT NULL PRIMARY KEY,
    Code CITEXT NOT NULL DEFAULT '',
    Name CITEXT NOT NULL DEFAULT '',
    IsDelete SMALLINT NOT NULL DEFAULT 0,
    DeleteTime TIMESTAMP NULL
);

CREATE TABLE Supplier (
    SupplierID VARCHAR(32) NOT NULL PRIMARY KEY,
    Code CITEXT NOT NULL DEFAULT '',
    Name CITEXT NOT NULL DEFAULT '',
    SupplierTypeID VARCHAR(32) NOT NULL DEFAULT '',
    Notes VARCHAR(200) NOT NULL DEFAULT '',
    IsDelete SMALLINT NOT NULL DEFAULT 0,
    DeleteTime TIMESTAMP NULL
);

-- IsNormal = 1 marks the contact a new receipt names by default.
CREATE TABLE SupplierContact (
    ContactID VARCHAR(32) NOT NULL PRIMARY KEY,
    SupplierID VARCHAR(32) NOT NULL DEFAULT '',
    Contact VARCHAR(50) NOT NULL DEFAULT '',
    TelePhone VARCHAR(50) NOT NULL DEFAULT '',
    Email VARCHAR(100) NOT NULL DEFAULT '',
    Address VARCHAR(200) NOT NULL DEFAULT '',
    IsNormal SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX SupplierContact_SupplierID ON SupplierContact (SupplierID);

-- A payment settles audited receipts of one supplier; each line pays one
-- receipt, signed (a refund of a return is negative). Receive.PaymentAmount
-- is recomputed from all lines naming the receipt on every save.
CREATE TABLE Payment (
    PaymentID VARCHAR(32) NOT NULL PRIMARY KEY,
    DocNo CITEXT NOT NULL DEFAULT '',
    DocDate TIMESTAMP NULL,
    EntryTypeID VARCHAR(40) NOT NULL DEFAULT 'PAYMENT',
    StatusID VARCHAR(40) NOT NULL DEFAULT 'EDIT_STATUS',
    SupplierID VARCHAR(32) NOT NULL DEFAULT '',
    ContactID VARCHAR(32) NOT NULL DEFAULT '',
    PayMethodID VARCHAR(32) NOT NULL DEFAULT '',
    BillNo VARCHAR(50) NOT NULL DEFAULT '',
    EmployeeID VARCHAR(32) NOT NULL DEFAULT '',
    DepartmentID VARCHAR(32) NOT NULL DEFAULT '',
    OperatorID VARCHAR(32) NOT NULL DEFAULT '',
    CheckerID VARCHAR(32) NOT NULL DEFAULT '',
    IsChecked SMALLINT NOT NULL DEFAULT 0,
    Notes VARCHAR(200) NOT NULL DEFAULT '',
    PayableAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    Amount NUMERIC(19,4) NOT NULL DEFAULT 0
);
CREATE INDEX Payment_DocDate ON Payment (DocDate);
CREATE INDEX Payment_SupplierID ON Payment (SupplierID);

CREATE TABLE PaymentLine (
    PaymentLineID VARCHAR(32) NOT NULL PRIMARY KEY,
    PaymentID VARCHAR(32) NOT NULL DEFAULT '',
    ReceiveID VARCHAR(32) NOT NULL DEFAULT '',
    Amount NUMERIC(19,4) NOT NULL DEFAULT 0,
    Notes VARCHAR(200) NOT NULL DEFAULT ''
);
CREATE INDEX PaymentLine_PaymentID ON PaymentLine (PaymentID);
CREATE INDEX PaymentLine_ReceiveID ON PaymentLine (ReceiveID);

-- A cost adjustment records new prices; it posts nothing to the ledger.
CREATE TABLE CostAdjust (
    AdjustID VARCHAR(32) NOT NULL PRIMARY KEY,
    DocNo CITEXT NOT NULL DEFAULT '',
    DocDate TIMESTAMP NULL,
    EntryTypeID VARCHAR(40) NOT NULL DEFAULT 'Adjust',
    StatusID VARCHAR(40) NOT NULL DEFAULT 'EDIT_STATUS',
    IsChecked SMALLINT NOT NULL DEFAULT 0,
    CheckerID VARCHAR(32) NOT NULL DEFAULT '',
    OperatorID VARCHAR(32) NOT NULL DEFAULT '',
    EmployeeID VARCHAR(32) NOT NULL DEFAULT '',
    DepartmentID VARCHAR(32) NOT NULL DEFAULT '',
    Notes VARCHAR(200) NOT NULL DEFAULT '',
    Amount NUMERIC(19,4) NOT NULL DEFAULT 0,
    ApproveNo VARCHAR(50) NOT NULL DEFAULT ''
);
CREATE INDEX CostAdjust_DocDate ON CostAdjust (DocDate);

CREATE TABLE CostAdjustLine (
    AdjustLineID VARCHAR(32) NOT NULL PRIMARY KEY,
    AdjustID VARCHAR(32) NOT NULL DEFAULT '',
    ProductID VARCHAR(32) NOT NULL DEFAULT '',
    UnitID VARCHAR(32) NOT NULL DEFAULT '',
    Quantity DOUBLE PRECISION NOT NULL DEFAULT 0,
    Price NUMERIC(19,4) NOT NULL DEFAULT 0,
    Amount NUMERIC(19,4) NOT NULL DEFAULT 0,
    AdjustPrice NUMERIC(19,4) NOT NULL DEFAULT 0,
    AdjustAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    ProductMemo VARCHAR(200) NOT NULL DEFAULT ''
);
CREATE INDEX CostAdjustLine_AdjustID ON CostAdjustLine (AdjustID);
