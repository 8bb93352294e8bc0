-- The period sums are kept in the order of their periods, then of their
-- goods and rooms (WITHOUT ROWID). A posting adds to the sums of a day, its
-- month and its year for every goods it moves, in the room and over every
-- room: kept in the order they were first written, those sums lay on a page
-- or more of their own for each goods, and a receipt of 50 lines wrote some
-- 190 pages of them at its commit while every other writer of the book, the
-- till among them, waited. Kept by period, the sums of one day, month or
-- year for all goods lie together: the same receipt writes a few pages.
-- What a room held before a day is still read by StockPeriodMove_Before.
CREATE TABLE StockPeriodMoveByPeriod (
    ProductID VARCHAR(32) NOT NULL,
    StockID VARCHAR(32) NOT NULL,
    FromDay TIMESTAMP NOT NULL,
    ToDay TIMESTAMP NOT NULL,
    ParentToDay TIMESTAMP NOT NULL,
    Moved DOUBLE PRECISION NOT NULL DEFAULT 0,
    PRIMARY KEY (FromDay, ToDay, ProductID, StockID)
) WITHOUT ROWID;
INSERT INTO StockPeriodMoveByPeriod (ProductID, StockID, FromDay, ToDay, ParentToDay, Moved)
SELECT ProductID, StockID, FromDay, ToDay, ParentToDay, Moved
FROM StockPeriodMove
ORDER BY FromDay, ToDay, ProductID, StockID;
DROP TABLE StockPeriodMove;
ALTER TABLE StockPeriodMoveByPeriod RENAME TO StockPeriodMove;
CREATE INDEX StockPeriodMove_Before ON StockPeriodMove (ProductID, StockID, ParentToDay, ToDay);
