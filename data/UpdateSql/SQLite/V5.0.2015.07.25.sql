-- What the ledger's rows moved, by day, month and year, in each room and over
-- every room (see the shared script). The days are kept as every date of the
-- book is: "yyyy-MM-dd HH:mm:ss.zzz".
WITH D AS (
    SELECT F.ProductID, F.StockID, F.DocDate AS Day, SUM(F.Qty) AS Qty FROM BillLineFlow F
    WHERE F.DocDate IS NOT NULL GROUP BY F.ProductID, F.StockID, F.DocDate
    UNION ALL
    SELECT F.ProductID, '', F.DocDate, SUM(F.Qty) FROM BillLineFlow F
    WHERE F.DocDate IS NOT NULL GROUP BY F.ProductID, F.DocDate
),
N AS (
    SELECT D.ProductID, D.StockID, D.Qty,
           strftime('%Y-%m-%d 00:00:00.000', D.Day) AS FromDay,
           strftime('%Y-%m-%d 00:00:00.000', D.Day, '+1 day') AS ToDay,
           strftime('%Y-%m-%d 00:00:00.000', D.Day, 'start of month', '+1 month') AS ParentToDay
    FROM D
    UNION ALL
    SELECT D.ProductID, D.StockID, D.Qty,
           strftime('%Y-%m-%d 00:00:00.000', D.Day, 'start of month'),
           strftime('%Y-%m-%d 00:00:00.000', D.Day, 'start of month', '+1 month'),
           strftime('%Y-%m-%d 00:00:00.000', D.Day, 'start of year', '+1 year')
    FROM D
    UNION ALL
    SELECT D.ProductID, D.StockID, D.Qty,
           strftime('%Y-%m-%d 00:00:00.000', D.Day, 'start of year'),
           strftime('%Y-%m-%d 00:00:00.000', D.Day, 'start of year', '+1 year'),
           '9999-12-31 00:00:00.000'
    FROM D
)
INSERT INTO StockPeriodMove (ProductID, StockID, FromDay, ToDay, ParentToDay, Moved)
SELECT N.ProductID, N.StockID, N.FromDay, N.ToDay, N.ParentToDay, SUM(N.Qty) FROM N
GROUP BY N.ProductID, N.StockID, N.FromDay, N.ToDay, N.ParentToDay;
