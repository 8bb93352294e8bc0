-- A book keeps where its identity was made (Version.DbPlace: the machine
-- and the books folder of a SQLite book, the server of a PostgreSQL one).
-- A copy of the book found at another place (its files copied to a second
-- till, a dump restored on another server) takes an identity of its own
-- before it backs anything up (TqmBookIdentity); a book of an older program
-- takes the place it is first opened at as its own.
ALTER TABLE Version ADD COLUMN DbPlace VARCHAR(400) NOT NULL DEFAULT '';

-- Every table that repeats a document's number follows the number when it
-- is put in the book's form, and a number documents of two tables hold
-- becomes a number of each (TqmSchema::NormaliseDocNos): the pass runs once
-- more over the book.
-- seed: DocNoForm

-- Whether a number is held is asked of every document table, at every save
-- of a typed number and for every number the pass above gives: each table
-- finds its numbers by an index that begins with them.
CREATE INDEX Receive_DocNo ON Receive (DocNo);
CREATE INDEX StockTake_DocNo ON StockTake (DocNo);
CREATE INDEX Reserve_DocNo ON Reserve (DocNo);
CREATE INDEX WorkShift_DocNo ON WorkShift (DocNo);
CREATE INDEX ICCardBill_DocNo ON ICCardBill (DocNo);
CREATE INDEX CostAdjust_DocNo ON CostAdjust (DocNo);

-- From this version on every table refuses the writes of a program of
-- another version (TqmBookGuard): the program lays its guard on each table
-- as each version ends.
