-- The ledger keeps its quantities to the book's four decimals: the
-- differences the counts worked out, and the sums of the periods, kept the
-- binary remainder of a subtraction or an addition (-2.200000000000003).
UPDATE BillLineFlow SET Qty = ROUND(CAST(Qty AS NUMERIC), 4),
    UnitQty = ROUND(CAST(UnitQty AS NUMERIC), 4)
WHERE Qty <> ROUND(CAST(Qty AS NUMERIC), 4) OR UnitQty <> ROUND(CAST(UnitQty AS NUMERIC), 4);
UPDATE StockPeriodMove SET Moved = ROUND(CAST(Moved AS NUMERIC), 4)
WHERE Moved <> ROUND(CAST(Moved AS NUMERIC), 4);
UPDATE InventoryItem SET Quantity = ROUND(CAST(Quantity AS NUMERIC), 4)
WHERE Quantity <> ROUND(CAST(Quantity AS NUMERIC), 4);

-- The stock on hand is valued at the cost price (成本单价) it shows: the
-- product's ledger's last average to four decimals (0 before the product's
-- first cost run), and its amount (库存金额) is its quantity at that price,
-- rounded to the cent once, so 成本单价 times the quantity is 库存金额 to
-- the cent on both engines. It was the quantity at the unrounded average.
UPDATE InventoryItem SET
    Price = ROUND(CAST(COALESCE((SELECT F.BalPrice FROM BillLineFlow F
                                 JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID
                                 WHERE F.ProductID = InventoryItem.ProductID
                                   AND F.DocDate = (SELECT MAX(L.DocDate) FROM BillLineFlow L
                                                    WHERE L.ProductID = InventoryItem.ProductID)
                                 ORDER BY F.DayPhase DESC, E.CostCalcOrder DESC, F.DocNo DESC,
                                          F.EntryLineID DESC, F.LineFlowID DESC
                                 LIMIT 1), 0) AS NUMERIC), 4);
UPDATE InventoryItem SET Amount = ROUND(CAST(Quantity * Price AS NUMERIC), 2);
