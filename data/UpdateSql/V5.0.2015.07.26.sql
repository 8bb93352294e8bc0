-- A posting writes the period sums its rows move and reads the phases of
-- their day while it holds the book (on SQLite every other writer, a till's
-- sale among them, waits meanwhile): both cost it as little as the reads
-- they serve allow.
--
-- The balance before a day reads a few dozen period sums of a product's
-- room by the periods' bounds, and their figures from the rows: a sum a
-- posting adds to is rewritten in its row alone, not moved in the index.
DROP INDEX StockPeriodMove_Before;
CREATE INDEX StockPeriodMove_Before ON StockPeriodMove (ProductID, StockID, ParentToDay, ToDay);

-- The phase a posting takes on its day is the next after the day's rows of
-- its goods. Phases above 0 are those of the day's counts and of what was
-- typed after them: they are kept apart, so the highest is found among
-- them rather than among every row of the goods that day.
CREATE INDEX BillLineFlow_Phased ON BillLineFlow (ProductID, DocDate, DayPhase)
    WHERE DayPhase > 0;

-- A posting moves the room's next count, and a count's goods are found
-- after a day: an index of the counts' rows alone serves both, so the
-- rows of every other kind no longer write a further index.
DROP INDEX BillLineFlow_ProductStockType;
CREATE INDEX BillLineFlow_Counts ON BillLineFlow (ProductID, StockID, DocDate)
    WHERE EntryTypeID = 'CHECK';
