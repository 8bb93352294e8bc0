-- The automatic issues so far consumed the sales their days hold now.
UPDATE StockTake SET
    SalesVersion = COALESCE((SELECT MAX(B.DataVersion) FROM DiningBill B
                             WHERE B.StatusID = 'CHECKOUT_STATUS'
                               AND CAST(B.DocDate AS DATE) = CAST(StockTake.DocDate AS DATE)), 0),
    SalesBills = (SELECT COUNT(*) FROM DiningBill B
                  WHERE B.StatusID = 'CHECKOUT_STATUS'
                    AND CAST(B.DocDate AS DATE) = CAST(StockTake.DocDate AS DATE))
WHERE TakeType = 'A';
