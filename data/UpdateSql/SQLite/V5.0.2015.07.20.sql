-- The automatic issues so far consumed the sales their days hold now.
UPDATE StockTake SET
    SalesVersion = COALESCE((SELECT MAX(B.DataVersion) FROM DiningBill B
                             WHERE B.StatusID = 'CHECKOUT_STATUS'
                               AND substr(B.DocDate, 1, 10) = substr(StockTake.DocDate, 1, 10)), 0),
    SalesBills = (SELECT COUNT(*) FROM DiningBill B
                  WHERE B.StatusID = 'CHECKOUT_STATUS'
                    AND substr(B.DocDate, 1, 10) = substr(StockTake.DocDate, 1, 10))
WHERE TakeType = 'A';
