-- The ledger rebuild sees what a checkout posts: besides the dish lines, the
-- side dishes of set meals whose products are under stock control leave the
-- bill's room by their quantity (returns after checkout are recorded on the
-- set-meal line, not on its side dishes). Side dishes are numbered apart from
-- the dish lines, so their line IDs carry the mark "A": a side dish and a dish
-- line of one product whose numbers meet stay two movements.

DROP VIEW BillLineFlowRawView;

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
WHERE B.StatusID IN ('CHECKOUT_STATUS', 'SIGN_CHECKOUT_STATUS') AND P.IsStockControl = 1
UNION ALL
SELECT 'A' || CAST(A.LineAssembleID AS VARCHAR(32)), B.BillID, B.EntryTypeID, 1, B.DocNo, B.DocDate, A.ProductID, A.UnitID,
       B.StockID, -A.Quantity, A.Price
FROM DiningBillLineAssemble A
JOIN DiningBill B ON B.BillID = A.BillID
JOIN Product P ON P.ProductID = A.ProductID
WHERE B.StatusID IN ('CHECKOUT_STATUS', 'SIGN_CHECKOUT_STATUS') AND P.IsStockControl = 1;
