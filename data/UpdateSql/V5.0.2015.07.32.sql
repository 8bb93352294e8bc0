-- Each product's average as its ledger stands, kept: the cost price
-- (BalPrice) of its last row in ledger order, which a posting's new rows
-- carry until the cost run prices them and at which the stock on hand is
-- valued. Found in the rows, every posting read and ordered every row of
-- each of its products' last day (hundreds on a bestseller's busy day)
-- while it held the book. The postings that take rows out, move them or
-- work a day's order out again, the cost run and the rebuilds of the ledger
-- keep it; a posting that only adds rows leaves it as it was (its rows carry
-- it).
CREATE TABLE StockAverage (
    ProductID VARCHAR(32) NOT NULL PRIMARY KEY,
    BalPrice DOUBLE PRECISION NOT NULL DEFAULT 0
);
INSERT INTO StockAverage (ProductID, BalPrice)
SELECT P.ProductID,
       COALESCE((SELECT F.BalPrice FROM BillLineFlow F
                 JOIN EntryType E ON E.EntryTypeID = F.EntryTypeID
                 WHERE F.ProductID = P.ProductID
                   AND F.DocDate = (SELECT MAX(L.DocDate) FROM BillLineFlow L
                                    WHERE L.ProductID = P.ProductID)
                 ORDER BY F.DayPhase DESC, E.CostCalcOrder DESC, F.DocNo DESC,
                          F.EntryLineID DESC, F.LineFlowID DESC
                 LIMIT 1), 0)
FROM (SELECT DISTINCT ProductID FROM BillLineFlow) P;
