-- A count states what is on the shelf when it is typed: within its day it
-- stands after the movements of its goods typed before it and before those
-- typed after it. Each posting gives its rows a phase of their day: the
-- movements even phases, the counts odd ones (see TStockService). The ledger
-- runs by day, phase, the entry type's cost order, number, line and row.
ALTER TABLE BillLineFlow ADD COLUMN DayPhase INTEGER NOT NULL DEFAULT 0;

-- The rows of the books so far keep their order: a count after every other
-- kind of its day.
UPDATE BillLineFlow SET DayPhase = 1 WHERE EntryTypeID = 'CHECK';

-- A queued cost task starts from its phase of the day as well; the tasks
-- queued so far from the start of their day's phases, which covers them.
ALTER TABLE CostCalcTask ADD COLUMN DayPhase INTEGER NOT NULL DEFAULT 0;
