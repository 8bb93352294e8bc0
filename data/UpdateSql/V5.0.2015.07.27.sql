-- The stock on hand keeps the four decimals of its column on both engines:
-- the sums the postings added on SQLite kept the binary remainder of each
-- addition (37.199999999999996 for 37.2). Its cost price (成本单价) is the
-- average its amount (库存金额) is valued at: the product's ledger's last
-- average, the last cost run's, which new rows carry until the next run (0
-- before the product's first). A room a posting or a rebuild added showed
-- no cost price beside its amount.
UPDATE InventoryItem SET Quantity = ROUND(CAST(Quantity AS NUMERIC), 4);

UPDATE InventoryItem SET
    Price = ROUND(CAST(COALESCE((SELECT F.BalPrice FROM BillLineFlow F
                                 JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID
                                 WHERE F.ProductID = InventoryItem.ProductID
                                   AND F.DocDate = (SELECT MAX(L.DocDate) FROM BillLineFlow L
                                                    WHERE L.ProductID = InventoryItem.ProductID)
                                 ORDER BY F.DayPhase DESC, E.CostCalcOrder DESC, F.DocNo DESC,
                                          F.EntryLineID DESC, F.LineFlowID DESC
                                 LIMIT 1), 0) AS NUMERIC), 4),
    Amount = ROUND(CAST(Quantity * COALESCE((SELECT F.BalPrice FROM BillLineFlow F
                                             JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID
                                             WHERE F.ProductID = InventoryItem.ProductID
                                               AND F.DocDate = (SELECT MAX(L.DocDate)
                                                                FROM BillLineFlow L
                                                                WHERE L.ProductID =
                                                                      InventoryItem.ProductID)
                                             ORDER BY F.DayPhase DESC, E.CostCalcOrder DESC,
                                                      F.DocNo DESC, F.EntryLineID DESC,
                                                      F.LineFlowID DESC
                                             LIMIT 1), 0) AS NUMERIC), 2);
