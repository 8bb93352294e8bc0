-- Every refund given after checkout, as it was given: one row per dish line
-- of each saved return, with the day, the shift and the station it was given
-- at, the tender it went out in and how much. A refund belongs to the shift
-- and the day it was given on, whenever the bill was paid; a saved row is
-- never changed, and a later return of the same dish adds a row of its own.
-- The bill's lines keep the running totals (CheckReturnQty,
-- CheckReturnAmount) that the receipts and the dish reports read.
CREATE TABLE DiningBillRefund (
    RefundID VARCHAR(32) NOT NULL PRIMARY KEY,
    BillID VARCHAR(32) NOT NULL DEFAULT '',
    BillLineID VARCHAR(32) NOT NULL DEFAULT '',
    DocDate TIMESTAMP NULL,
    ShiftID VARCHAR(32) NOT NULL DEFAULT '',
    PosSiteID VARCHAR(32) NOT NULL DEFAULT '',
    PayMethodID VARCHAR(32) NOT NULL DEFAULT '_CASE',
    Quantity DOUBLE PRECISION NOT NULL DEFAULT 0,
    Amount NUMERIC(19,4) NOT NULL DEFAULT 0,
    Notes VARCHAR(200) NOT NULL DEFAULT '',
    OperatorID VARCHAR(32) NOT NULL DEFAULT ''
);
CREATE INDEX DiningBillRefund_BillID ON DiningBillRefund (BillID);
CREATE INDEX DiningBillRefund_ShiftID ON DiningBillRefund (ShiftID);
CREATE INDEX DiningBillRefund_DocDate ON DiningBillRefund (DocDate);

-- The returns saved before refunds had rows of their own: one row per line
-- with its total, counted where the figures counted them until now, on the
-- bill's own day and shift, in cash. Their keys are no counter's numbers.
INSERT INTO DiningBillRefund (RefundID, BillID, BillLineID, DocDate, ShiftID, PosSiteID,
    PayMethodID, Quantity, Amount, Notes, OperatorID)
SELECT 'R' || L.BillLineID, L.BillID, L.BillLineID, B.DocDate, B.ShiftID, B.PosSiteID, '_CASE',
    L.CheckReturnQty, L.CheckReturnAmount, L.CheckReturnNote, ''
FROM DiningBillLine L INNER JOIN DiningBill B ON (B.BillID = L.BillID)
WHERE B.StatusID = 'CHECKOUT_STATUS' AND (L.CheckReturnQty <> 0 OR L.CheckReturnAmount <> 0);

-- A handed-over shift keeps the cash its drawer held (cash taken less cash
-- given back) and its refunds beside its other figures.
ALTER TABLE WorkShift ADD COLUMN CashAmount NUMERIC(19,4) NOT NULL DEFAULT 0;
ALTER TABLE WorkShift ADD COLUMN CheckReturnAmount NUMERIC(19,4) NOT NULL DEFAULT 0;
