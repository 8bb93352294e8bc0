-- The stock ledger keeps no running balance in its rows any more. Every
-- posting writes, in its own transaction, what its rows moved into the sums
-- of their day, month and year (StockPeriodMove, per room and over every
-- room), the difference of the room's next count and the stock on hand, so
-- whoever reads a balance sees every committed posting at once: the sums of
-- the whole periods before a row's day and the rows of that day up to it.
-- Nothing is left for a walk after the commit.

-- A count keeps what was counted: the first of a count's lines of a product
-- in a room moves the room from what the books hold before it to what all of
-- them counted, the further lines move nothing. Walks a station left undone
-- may have left a count's difference behind: every count's is worked out
-- again from what was counted and the movements before it, in ledger order.
WITH R AS (
    SELECT F.LineFlowID, F.ProductID, F.StockID, F.EntryID, F.EntryLineID, F.DocDate,
           F.DayPhase, E.CostCalcOrder, F.DocNo, F.Qty,
           CASE WHEN CL.CheckLineID IS NOT NULL AND COALESCE(U.Factor, 0) <> 0
                THEN 1 ELSE 0 END AS IsCount,
           COALESCE(U.Factor, 0) AS Factor,
           COALESCE(CL.Quantity, 0) * COALESCE(U.Factor, 0) AS Counted
    FROM BillLineFlow F
    JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID
    LEFT JOIN Unit U ON U.UnitID = F.UnitID
    LEFT JOIN StockCheckLine CL ON F.EntryTypeID = 'CHECK' AND CL.CheckLineID = F.EntryLineID
                               AND CL.CheckID = F.EntryID
),
G AS (
    SELECT R.*,
           CASE WHEN R.IsCount = 1 AND ROW_NUMBER() OVER (
                    PARTITION BY R.ProductID, R.StockID, R.IsCount, R.EntryID, R.DayPhase
                    ORDER BY R.DocDate, R.DayPhase, R.CostCalcOrder, R.DocNo, R.EntryLineID,
                             R.LineFlowID) = 1
                THEN 1 ELSE 0 END AS IsFirst,
           SUM(R.Counted) OVER (PARTITION BY R.ProductID, R.StockID, R.IsCount, R.EntryID,
                                             R.DayPhase) AS GroupCounted
    FROM R
),
S AS (
    SELECT G.*,
           SUM(G.IsFirst) OVER (PARTITION BY G.ProductID, G.StockID
                                ORDER BY G.DocDate, G.DayPhase, G.CostCalcOrder, G.DocNo,
                                         G.EntryLineID, G.LineFlowID
                                ROWS UNBOUNDED PRECEDING) AS Seg
    FROM G
),
T AS (
    SELECT S.ProductID, S.StockID, S.Seg,
           MAX(CASE WHEN S.IsFirst = 1 THEN S.GroupCounted END) AS Base,
           SUM(CASE WHEN S.IsCount = 0 THEN S.Qty ELSE 0 END) AS Moved
    FROM S GROUP BY S.ProductID, S.StockID, S.Seg
),
B AS (
    SELECT S.LineFlowID, S.Factor,
           CASE WHEN S.IsFirst = 1
                THEN S.GroupCounted - COALESCE(T.Base, 0) - COALESCE(T.Moved, 0)
                ELSE 0 END AS NewQty
    FROM S LEFT JOIN T ON T.ProductID = S.ProductID AND T.StockID = S.StockID
                      AND T.Seg = S.Seg - 1
    WHERE S.IsCount = 1
)
UPDATE BillLineFlow SET Qty = B.NewQty, UnitQty = B.NewQty / B.Factor,
    InOutFlag = CASE WHEN B.NewQty / B.Factor > 0 THEN 0 ELSE 1 END
FROM B WHERE BillLineFlow.LineFlowID = B.LineFlowID;

-- A count line's book quantity: what the room held before it, in the line's
-- unit to four decimals, on the first line of the product; nothing on the
-- further ones.
WITH C AS (
    SELECT F.EntryID, F.EntryLineID, F.Qty, U.Factor,
           ROW_NUMBER() OVER (PARTITION BY F.ProductID, F.StockID, F.EntryID, F.DayPhase
                              ORDER BY E.CostCalcOrder, F.DocNo, F.EntryLineID,
                                       F.LineFlowID) AS LineNo,
           SUM(CL.Quantity * U.Factor) OVER (PARTITION BY F.ProductID, F.StockID, F.EntryID,
                                                          F.DayPhase) AS GroupCounted
    FROM BillLineFlow F
    JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID
    JOIN Unit U ON U.UnitID = F.UnitID
    JOIN StockCheckLine CL ON CL.CheckLineID = F.EntryLineID AND CL.CheckID = F.EntryID
    WHERE F.EntryTypeID = 'CHECK' AND U.Factor <> 0
)
UPDATE StockCheckLine SET BookQuantity =
    CASE WHEN C.LineNo = 1 THEN ROUND(CAST((C.GroupCounted - C.Qty) / C.Factor AS NUMERIC), 4)
         ELSE 0 END
FROM C WHERE StockCheckLine.CheckLineID = C.EntryLineID AND StockCheckLine.CheckID = C.EntryID;

DROP TABLE StockWalk;
DROP TABLE StockBalanceShift;
ALTER TABLE BillLineFlow DROP COLUMN BalQty;
ALTER TABLE BillLineFlow DROP COLUMN BalStockQty;

-- What the rows of a product moved in a period: a day, a month or a year
-- (FromDay up to ToDay, the day after its last), in a room (StockID) or over
-- every room (StockID ''). ParentToDay is the day after the last of the
-- period that holds it (a day's month, a month's year; for a year the last
-- day there is): what a product's room held before a day is the sum over
-- the periods that end by that day and lie in a period that does not (the
-- years before, the months of its year before, the days of its month
-- before), a few dozen rows however long the ledger. A posting adds what its
-- rows move to the sums of their day, month and year.
CREATE TABLE StockPeriodMove (
    ProductID VARCHAR(32) NOT NULL,
    StockID VARCHAR(32) NOT NULL,
    FromDay TIMESTAMP NOT NULL,
    ToDay TIMESTAMP NOT NULL,
    ParentToDay TIMESTAMP NOT NULL,
    Moved DOUBLE PRECISION NOT NULL DEFAULT 0,
    PRIMARY KEY (ProductID, StockID, FromDay, ToDay)
);
CREATE INDEX StockPeriodMove_Before ON StockPeriodMove (ProductID, StockID, ParentToDay, ToDay,
                                                       Moved);

-- The stock on hand is what the ledger's rows of the room add up to (nothing
-- when none is left), at the ledger's own average (its last row's), rounded
-- to the cent once.
INSERT INTO InventoryItem (StockID, ProductID, Quantity, Price)
SELECT DISTINCT F.StockID, F.ProductID, 0, 0 FROM BillLineFlow F
WHERE NOT EXISTS (SELECT 1 FROM InventoryItem I
                  WHERE I.ProductID = F.ProductID AND I.StockID = F.StockID);
UPDATE InventoryItem SET
    Quantity = COALESCE((SELECT SUM(F.Qty) FROM BillLineFlow F
                         WHERE F.ProductID = InventoryItem.ProductID
                           AND F.StockID = InventoryItem.StockID), 0),
    Amount = ROUND(CAST(COALESCE((SELECT SUM(F.Qty) FROM BillLineFlow F
                                  WHERE F.ProductID = InventoryItem.ProductID
                                    AND F.StockID = InventoryItem.StockID), 0)
                        * COALESCE((SELECT F.BalPrice FROM BillLineFlow F
                                    JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID
                                    WHERE F.ProductID = InventoryItem.ProductID
                                    ORDER BY F.DocDate DESC, F.DayPhase DESC,
                                             E.CostCalcOrder DESC, F.DocNo DESC,
                                             F.EntryLineID DESC, F.LineFlowID DESC
                                    LIMIT 1), 0) AS NUMERIC), 2);
