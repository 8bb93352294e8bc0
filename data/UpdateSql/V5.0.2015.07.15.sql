-- A count states what is on the shelf when it is typed: it sorts after every
-- other kind of its day, so a count typed at the end of the day books its
-- difference after the day's receipts, returns, issues, transfers and sales.
-- The other kinds keep their order.
UPDATE EntryType SET CostCalcOrder = 90 WHERE EntryTypeID = 'CHECK';

-- Quantities no longer wait for the cost run: every posting keeps the running
-- quantities of the ledger and the stock on hand. Rows posted before that
-- still wait for a cost run, and the counts moved within their days, get
-- their running quantities now, in ledger order.
WITH R AS (
    SELECT F.LineFlowID,
           SUM(F.Qty) OVER (PARTITION BY F.ProductID
                            ORDER BY F.DocDate, E.CostCalcOrder, F.DocNo, F.EntryLineID,
                                     F.LineFlowID
                            ROWS UNBOUNDED PRECEDING) AS BalQty,
           SUM(F.Qty) OVER (PARTITION BY F.ProductID, F.StockID
                            ORDER BY F.DocDate, E.CostCalcOrder, F.DocNo, F.EntryLineID,
                                     F.LineFlowID
                            ROWS UNBOUNDED PRECEDING) AS BalStockQty
    FROM BillLineFlow F JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID
)
UPDATE BillLineFlow SET BalQty = R.BalQty, BalStockQty = R.BalStockQty
FROM R WHERE BillLineFlow.LineFlowID = R.LineFlowID;

INSERT INTO InventoryItem (StockID, ProductID, Quantity, Price)
SELECT DISTINCT F.StockID, F.ProductID, 0, 0
FROM BillLineFlow F JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID
WHERE NOT EXISTS (SELECT 1 FROM InventoryItem I
                  WHERE I.ProductID = F.ProductID AND I.StockID = F.StockID);

UPDATE InventoryItem SET Quantity = (
    SELECT F.BalStockQty FROM BillLineFlow F JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID
    WHERE F.ProductID = InventoryItem.ProductID AND F.StockID = InventoryItem.StockID
    ORDER BY F.DocDate DESC, E.CostCalcOrder DESC, F.DocNo DESC, F.EntryLineID DESC,
             F.LineFlowID DESC
    LIMIT 1)
WHERE EXISTS (SELECT 1 FROM BillLineFlow F JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID
              WHERE F.ProductID = InventoryItem.ProductID AND F.StockID = InventoryItem.StockID);

-- The costs of the days holding a count are worked out again by the next
-- cost run, from the first such day of each product on.
INSERT INTO CostCalcTask (TaskID, ProductID, StartCalcDate, EntryCalcOrder, DocNo)
SELECT 'CHECK' || F.ProductID, F.ProductID, MIN(F.DocDate), 0, ''
FROM BillLineFlow F
WHERE F.EntryTypeID = 'CHECK'
  AND NOT EXISTS (SELECT 1 FROM CostCalcTask T WHERE T.TaskID = 'CHECK' || F.ProductID)
GROUP BY F.ProductID;
