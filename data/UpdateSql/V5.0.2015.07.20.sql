-- A count line states the shelf at the moment its figures were last typed:
-- a count saved again with other figures of a product moves that product's
-- lines to the moment of the save. The lines so far take their count's
-- moment.
ALTER TABLE StockCheckLine ADD COLUMN CountedAt TIMESTAMP NULL;
UPDATE StockCheckLine SET CountedAt = (SELECT H.CountedAt FROM StockCheck H
                                       WHERE H.CheckID = StockCheckLine.CheckID);

-- What the day's automatic material issue consumed: the highest row version
-- and the number of the day's checked-out bills when it was calculated. A
-- sale checked out (or changed) after the run shows the day as waiting for
-- a calculation again, whatever the stations' clocks say.
ALTER TABLE StockTake ADD COLUMN SalesVersion BIGINT NOT NULL DEFAULT 0;
ALTER TABLE StockTake ADD COLUMN SalesBills INTEGER NOT NULL DEFAULT 0;

-- The running balances a posting changed beyond the days it walked, not yet
-- written into the ledger's rows: the rows of the product after the bound
-- From (and before Until, the room's next count, when there is one) hold
-- their balance less Moved, BalStockQty in the room StockID and BalQty in
-- every room. A bound is a place in the ledger down to the row: the day,
-- its phase, the entry type's cost order, the number, the line and the
-- row. Whoever reads a balance adds what is waiting here; the rows take it
-- in a few hundred at a time, and the shift goes when they all have.
CREATE TABLE StockBalanceShift (
    ShiftID VARCHAR(32) NOT NULL PRIMARY KEY,
    ProductID VARCHAR(32) NOT NULL DEFAULT '',
    StockID VARCHAR(32) NOT NULL DEFAULT '',
    Moved DOUBLE PRECISION NOT NULL DEFAULT 0,
    FromDay TIMESTAMP NOT NULL,
    FromPhase INTEGER NOT NULL DEFAULT 0,
    FromOrder INTEGER NOT NULL DEFAULT 0,
    FromDocNo CITEXT NOT NULL DEFAULT '',
    FromLine VARCHAR(32) NOT NULL DEFAULT '',
    FromRow VARCHAR(32) NOT NULL DEFAULT '',
    UntilDay TIMESTAMP NULL,
    UntilPhase INTEGER NOT NULL DEFAULT 0,
    UntilOrder INTEGER NOT NULL DEFAULT 0,
    UntilDocNo CITEXT NOT NULL DEFAULT '',
    UntilLine VARCHAR(32) NOT NULL DEFAULT '',
    UntilRow VARCHAR(32) NOT NULL DEFAULT ''
);
CREATE INDEX StockBalanceShift_Product ON StockBalanceShift (ProductID, StockID);

-- The places of a product's ledger where a posting wrote rows and from
-- where the running quantities of their day are still to be walked (the
-- day, its phase, the entry type's cost order and the number): a posting
-- writes its rows and these marks in its own transaction, and the walk of
-- each product follows in a short transaction of its own, so a till never
-- waits behind the back office's walk of many goods.
CREATE TABLE StockWalk (
    WalkID VARCHAR(32) NOT NULL PRIMARY KEY,
    ProductID VARCHAR(32) NOT NULL DEFAULT '',
    DocDate TIMESTAMP NOT NULL,
    DayPhase INTEGER NOT NULL DEFAULT 0,
    EntryCalcOrder INTEGER NOT NULL DEFAULT 0,
    DocNo CITEXT NOT NULL DEFAULT ''
);
CREATE INDEX StockWalk_Product ON StockWalk (ProductID, DocDate);

-- A walk finds the next count of a product in a room, however many rows
-- lie before it.
CREATE INDEX BillLineFlow_ProductStockType ON BillLineFlow (ProductID, StockID, EntryTypeID,
                                                           DocDate);
