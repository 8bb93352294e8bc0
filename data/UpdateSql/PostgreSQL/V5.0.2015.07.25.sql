-- What the ledger's rows moved, by day, month and year, in each room and over
-- every room (see the shared script).
WITH D AS (
    SELECT F.ProductID, F.StockID, F.DocDate AS Day, SUM(F.Qty) AS Qty FROM BillLineFlow F
    WHERE F.DocDate IS NOT NULL GROUP BY F.ProductID, F.StockID, F.DocDate
    UNION ALL
    SELECT F.ProductID, '', F.DocDate, SUM(F.Qty) FROM BillLineFlow F
    WHERE F.DocDate IS NOT NULL GROUP BY F.ProductID, F.DocDate
),
N AS (
    SELECT D.ProductID, D.StockID, D.Qty, date_trunc('day', D.Day) AS FromDay,
           date_trunc('day', D.Day) + INTERVAL '1 day' AS ToDay,
           date_trunc('month', D.Day) + INTERVAL '1 month' AS ParentToDay
    FROM D
    UNION ALL
    SELECT D.ProductID, D.StockID, D.Qty, date_trunc('month', D.Day),
           date_trunc('month', D.Day) + INTERVAL '1 month',
           date_trunc('year', D.Day) + INTERVAL '1 year'
    FROM D
    UNION ALL
    SELECT D.ProductID, D.StockID, D.Qty, date_trunc('year', D.Day),
           date_trunc('year', D.Day) + INTERVAL '1 year', TIMESTAMP '9999-12-31 00:00:00'
    FROM D
)
INSERT INTO StockPeriodMove (ProductID, StockID, FromDay, ToDay, ParentToDay, Moved)
SELECT N.ProductID, N.StockID, N.FromDay, N.ToDay, N.ParentToDay, SUM(N.Qty) FROM N
GROUP BY N.ProductID, N.StockID, N.FromDay, N.ToDay, N.ParentToDay;
