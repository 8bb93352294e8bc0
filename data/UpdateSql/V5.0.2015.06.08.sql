-- The stock ledger and its cost queue, and the stock documents whose lines
-- the ledger holds: purchase receipts and returns, transfers between stock
-- rooms, stock counts and material issues. The view BillLineFlowRawView
-- yields, for every posted document line, the rows its posting makes; the
-- ledger rebuild reads it.

-- ---------------------------------------------------------------------------
-- Stock documents: a header and its lines each. Documents post to the ledger
-- when they are saved, audited or not.

CREATE TABLE Receive (
    ReceiveID VARCHAR(32) NOT NULL PRIMARY KEY,
    DocNo CITEXT NOT NULL DEFAULT '',
    DocDate TIMESTAMP NULL,
    -- "RECEIVE" or "RECEIVE_RETURN".
    EntryTypeID VARCHAR(40) NOT NULL DEFAULT 'RECEIVE',
    StatusID VARCHAR(40) NOT NULL DEFAULT 'EDIT_STATUS',
    IsChecked SMALLINT NOT NULL DEFAULT 0,
    CheckerID VARCHAR(32) NOT NULL DEFAULT '',
    OperatorID VARCHAR(32) NOT NULL DEFAULT '',
    EmployeeID VARCHAR(32) NOT NULL DEFAULT '',
    DepartmentID VARCHAR(32) NOT NULL DEFAULT '',
    Notes VARCHAR(200) NOT NULL DEFAULT '',
    -- Without sign, for returns too.
    Amount NUMERIC(19,4) NOT NULL DEFAULT 0,
    StockID VARCHAR(32) NOT NULL DEFAULT '',
    SupplierID VARCHAR(32) NOT NULL DEFAULT '',
    ContactID VARCHAR(32) NOT NULL DEFAULT '',
    PaymentAmount NUMERIC(19,4) NOT NULL DEFAULT 0
);
CREATE INDEX Receive_DocDate ON Receive (DocDate);
CREATE INDEX Receive_SupplierID ON Receive (SupplierID);

CREATE TABLE ReceiveLine (
    ReceiveLineID VARCHAR(32) NOT NULL PRIMARY KEY,
    ReceiveID VARCHAR(32) NOT NULL DEFAULT '',
    ProductID VARCHAR(32) NOT NULL DEFAULT '',
    UnitID VARCHAR(32) NOT NULL DEFAULT '',
    Quantity DOUBLE PRECISION NOT NULL DEFAULT 0,
    Price NUMERIC(19,4) NOT NULL DEFAULT 0,
    Amount NUMERIC(19,4) NOT NULL DEFAULT 0,
    StockID VARCHAR(32) NOT NULL DEFAULT '',
    ProductMemo VARCHAR(200) NOT NULL DEFAULT ''
);
CREATE INDEX ReceiveLine_ReceiveID ON ReceiveLine (ReceiveID);

CREATE TABLE StockTransfer (
    TransferID VARCHAR(32) NOT NULL PRIMARY KEY,
    DocNo CITEXT NOT NULL DEFAULT '',
    DocDate TIMESTAMP NULL,
    EntryTypeID VARCHAR(40) NOT NULL DEFAULT 'TRANSFER',
    StatusID VARCHAR(40) NOT NULL DEFAULT 'EDIT_STATUS',
    IsChecked SMALLINT NOT NULL DEFAULT 0,
    CheckerID VARCHAR(32) NOT NULL DEFAULT '',
    OperatorID VARCHAR(32) NOT NULL DEFAULT '',
    EmployeeID VARCHAR(32) NOT NULL DEFAULT '',
    DepartmentID VARCHAR(32) NOT NULL DEFAULT '',
    Notes VARCHAR(200) NOT NULL DEFAULT '',
    Amount NUMERIC(19,4) NOT NULL DEFAULT 0,
    StockFromID VARCHAR(32) NOT NULL DEFAULT '',
    StockToID VARCHAR(32) NOT NULL DEFAULT ''
);
CREATE INDEX StockTransfer_DocDate ON StockTransfer (DocDate);

CREATE TABLE StockTransferLine (
    TransferLineID VARCHAR(32) NOT NULL PRIMARY KEY,
    TransferID VARCHAR(32) NOT NULL DEFAULT '',
    ProductID VARCHAR(32) NOT NULL DEFAULT '',
    UnitID VARCHAR(32) NOT NULL DEFAULT '',
    Quantity DOUBLE PRECISION NOT NULL DEFAULT 0,
    Price NUMERIC(19,4) NOT NULL DEFAULT 0,
    Amount NUMERIC(19,4) NOT NULL DEFAULT 0,
    StockFromID VARCHAR(32) NOT NULL DEFAULT '',
    StockToID VARCHAR(32) NOT NULL DEFAULT '',
    ProductMemo VARCHAR(200) NOT NULL DEFAULT ''
);
CREATE INDEX StockTransferLine_TransferID ON StockTransferLine (TransferID);

CREATE TABLE StockCheck (
    CheckID VARCHAR(32) NOT NULL PRIMARY KEY,
    DocNo CITEXT NOT NULL DEFAULT '',
    DocDate TIMESTAMP NULL,
    EntryTypeID VARCHAR(40) NOT NULL DEFAULT 'CHECK',
    StatusID VARCHAR(40) NOT NULL DEFAULT 'EDIT_STATUS',
    IsChecked SMALLINT NOT NULL DEFAULT 0,
    CheckerID VARCHAR(32) NOT NULL DEFAULT '',
    OperatorID VARCHAR(32) NOT NULL DEFAULT '',
    EmployeeID VARCHAR(32) NOT NULL DEFAULT '',
    DepartmentID VARCHAR(32) NOT NULL DEFAULT '',
    Notes VARCHAR(200) NOT NULL DEFAULT '',
    Amount NUMERIC(19,4) NOT NULL DEFAULT 0,
    StockID VARCHAR(32) NOT NULL DEFAULT ''
);
CREATE INDEX StockCheck_DocDate ON StockCheck (DocDate);

CREATE TABLE StockCheckLine (
    CheckLineID VARCHAR(32) NOT NULL PRIMARY KEY,
    CheckID VARCHAR(32) NOT NULL DEFAULT '',
    ProductID VARCHAR(32) NOT NULL DEFAULT '',
    UnitID VARCHAR(32) NOT NULL DEFAULT '',
    -- Counted, in the line's unit.
    Quantity DOUBLE PRECISION NOT NULL DEFAULT 0,
    -- On the books when counted, in the line's unit.
    BookQuantity DOUBLE PRECISION NOT NULL DEFAULT 0,
    Price NUMERIC(19,4) NOT NULL DEFAULT 0,
    Amount NUMERIC(19,4) NOT NULL DEFAULT 0,
    StockID VARCHAR(32) NOT NULL DEFAULT '',
    ProductMemo VARCHAR(200) NOT NULL DEFAULT ''
);
CREATE INDEX StockCheckLine_CheckID ON StockCheckLine (CheckID);

CREATE TABLE StockTake (
    TakeID VARCHAR(32) NOT NULL PRIMARY KEY,
    DocNo CITEXT NOT NULL DEFAULT '',
    DocDate TIMESTAMP NULL,
    -- "TAKE" or "TAKE_RETURN".
    EntryTypeID VARCHAR(40) NOT NULL DEFAULT 'TAKE',
    StatusID VARCHAR(40) NOT NULL DEFAULT 'EDIT_STATUS',
    IsChecked SMALLINT NOT NULL DEFAULT 0,
    CheckerID VARCHAR(32) NOT NULL DEFAULT '',
    OperatorID VARCHAR(32) NOT NULL DEFAULT '',
    EmployeeID VARCHAR(32) NOT NULL DEFAULT '',
    DepartmentID VARCHAR(32) NOT NULL DEFAULT '',
    Notes VARCHAR(200) NOT NULL DEFAULT '',
    Amount NUMERIC(19,4) NOT NULL DEFAULT 0,
    StockID VARCHAR(32) NOT NULL DEFAULT '',
    -- "A" for the automatic issue of the day's sales.
    TakeType VARCHAR(10) NOT NULL DEFAULT ''
);
CREATE INDEX StockTake_DocDate ON StockTake (DocDate);

CREATE TABLE StockTakeLine (
    TakeLineID VARCHAR(32) NOT NULL PRIMARY KEY,
    TakeID VARCHAR(32) NOT NULL DEFAULT '',
    ProductID VARCHAR(32) NOT NULL DEFAULT '',
    UnitID VARCHAR(32) NOT NULL DEFAULT '',
    Quantity DOUBLE PRECISION NOT NULL DEFAULT 0,
    Price NUMERIC(19,4) NOT NULL DEFAULT 0,
    Amount NUMERIC(19,4) NOT NULL DEFAULT 0,
    StockID VARCHAR(32) NOT NULL DEFAULT '',
    BillProductID VARCHAR(32) NOT NULL DEFAULT '',
    ProductMemo VARCHAR(200) NOT NULL DEFAULT ''
);
CREATE INDEX StockTakeLine_TakeID ON StockTakeLine (TakeID);

-- ---------------------------------------------------------------------------
-- The inventory ledger: one row per document line, stock room and direction.
-- UnitQty and Qty are signed (out of the room negative). The costing rewrites
-- Price, Qty and the running balances of every row from the position of a
-- change on, in ledger order: DocDate, EntryType.CostCalcOrder, DocNo,
-- EntryLineID, LineFlowID.

CREATE TABLE BillLineFlow (
    LineFlowID VARCHAR(32) NOT NULL PRIMARY KEY,
    EntryID VARCHAR(32) NOT NULL DEFAULT '',
    EntryLineID VARCHAR(32) NOT NULL DEFAULT '',
    EntryTypeID VARCHAR(40) NOT NULL DEFAULT '',
    DocNo CITEXT NOT NULL DEFAULT '',
    -- The document's day, at midnight.
    DocDate TIMESTAMP NULL,
    StockID VARCHAR(32) NOT NULL DEFAULT '',
    ProductID VARCHAR(32) NOT NULL DEFAULT '',
    UnitID VARCHAR(32) NOT NULL DEFAULT '',
    UnitPrice NUMERIC(19,4) NOT NULL DEFAULT 0,
    UnitQty DOUBLE PRECISION NOT NULL DEFAULT 0,
    -- Per minimum unit; the costing price once costed, kept unrounded.
    Price DOUBLE PRECISION NOT NULL DEFAULT 0,
    Qty DOUBLE PRECISION NOT NULL DEFAULT 0,
    InOutFlag SMALLINT NOT NULL DEFAULT 0,
    BalQty DOUBLE PRECISION NOT NULL DEFAULT 0,
    BalPrice DOUBLE PRECISION NOT NULL DEFAULT 0,
    BalStockQty DOUBLE PRECISION NOT NULL DEFAULT 0
);
CREATE INDEX BillLineFlow_Entry ON BillLineFlow (EntryID, EntryTypeID);
CREATE INDEX BillLineFlow_ProductDate ON BillLineFlow (ProductID, DocDate, DocNo);
CREATE INDEX BillLineFlow_ProductStock ON BillLineFlow (ProductID, StockID, DocDate);

-- The queue of cost recalculations: a product from a ledger position on.
CREATE TABLE CostCalcTask (
    TaskID VARCHAR(32) NOT NULL PRIMARY KEY,
    ProductID VARCHAR(32) NOT NULL DEFAULT '',
    -- The position's day, at midnight.
    StartCalcDate TIMESTAMP NULL,
    EntryCalcOrder INTEGER NOT NULL DEFAULT 0,
    DocNo CITEXT NOT NULL DEFAULT ''
);
CREATE INDEX CostCalcTask_Product ON CostCalcTask (ProductID, StartCalcDate, EntryCalcOrder, DocNo);

-- ---------------------------------------------------------------------------
-- What posting the documents makes, line by line, with the signs of each
-- kind: receipts in and purchase returns out of the receipt's room; a
-- transfer out of its source room and into its target room under one line;
-- a count by the difference between counted and booked quantity (in when
-- above 0, else out); issues out and returned material in; sales bills that
-- posted their stock (checked out or put on account) out of the bill's room,
-- dish lines of stock-controlled products by quantity plus given minus
-- returned at checkout. Quantity is signed and in the line's unit; Price is
-- the line's unit price.

CREATE VIEW BillLineFlowRawView AS
SELECT L.ReceiveLineID AS EntryLineID, R.ReceiveID AS EntryID, R.EntryTypeID AS EntryTypeID,
       CASE WHEN R.EntryTypeID = 'RECEIVE_RETURN' THEN 1 ELSE 0 END AS InOutFlag,
       R.DocNo AS DocNo, R.DocDate AS DocDate, L.ProductID AS ProductID, L.UnitID AS UnitID,
       R.StockID AS StockID,
       CASE WHEN R.EntryTypeID = 'RECEIVE_RETURN' THEN -L.Quantity ELSE L.Quantity END
           AS Quantity,
       L.Price AS Price
FROM ReceiveLine L
JOIN Receive R ON R.ReceiveID = L.ReceiveID
UNION ALL
SELECT L.TransferLineID, T.TransferID, T.EntryTypeID, 1, T.DocNo, T.DocDate, L.ProductID,
       L.UnitID, T.StockFromID, -L.Quantity, L.Price
FROM StockTransferLine L
JOIN StockTransfer T ON T.TransferID = L.TransferID
UNION ALL
SELECT L.TransferLineID, T.TransferID, T.EntryTypeID, 0, T.DocNo, T.DocDate, L.ProductID,
       L.UnitID, T.StockToID, L.Quantity, L.Price
FROM StockTransferLine L
JOIN StockTransfer T ON T.TransferID = L.TransferID
UNION ALL
SELECT L.CheckLineID, C.CheckID, C.EntryTypeID,
       CASE WHEN L.Quantity - L.BookQuantity > 0 THEN 0 ELSE 1 END, C.DocNo, C.DocDate,
       L.ProductID, L.UnitID, C.StockID, L.Quantity - L.BookQuantity, L.Price
FROM StockCheckLine L
JOIN StockCheck C ON C.CheckID = L.CheckID
UNION ALL
SELECT L.TakeLineID, T.TakeID, T.EntryTypeID,
       CASE WHEN T.EntryTypeID = 'TAKE' THEN 1 ELSE 0 END, T.DocNo, T.DocDate, L.ProductID,
       L.UnitID, T.StockID,
       CASE WHEN T.EntryTypeID = 'TAKE' THEN -L.Quantity ELSE L.Quantity END, L.Price
FROM StockTakeLine L
JOIN StockTake T ON T.TakeID = L.TakeID
UNION ALL
SELECT L.BillLineID, B.BillID, B.EntryTypeID, 1, B.DocNo, B.DocDate, L.ProductID, L.UnitID,
       B.StockID, -(L.Quantity + L.GiveQty - L.CheckReturnQty), L.Price
FROM DiningBillLine L
JOIN DiningBill B ON B.BillID = L.BillID
JOIN Product P ON P.ProductID = L.ProductID
WHERE B.StatusID IN ('CHECKOUT_STATUS', 'SIGN_CHECKOUT_STATUS') AND P.IsStockControl = 1;
