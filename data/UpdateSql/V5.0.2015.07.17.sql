-- The moment a count was first saved: the day's automatic material issue
-- books the sales checked out before it ahead of the count, and those after
-- it behind. The counts of the books so far have none and are taken as
-- counted at the close of their day.
ALTER TABLE StockCheck ADD COLUMN CountedAt TIMESTAMP NULL;

-- The value of the stock on hand at the ledger's own average, rounded to the
-- cent once (the stored price keeps only four decimals): the stock reports
-- show the ledger's amounts. The books so far start from their stored price.
ALTER TABLE InventoryItem ADD COLUMN Amount NUMERIC(19,4) NOT NULL DEFAULT 0;
UPDATE InventoryItem SET Amount = ROUND(Quantity * Price, 2);
