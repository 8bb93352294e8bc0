-- A ledger row is found by its goods and day through one index, which
-- holds its room too. The two indexes before (goods, day, number; goods,
-- room, day) each put the rows of a receipt dated back on a page of their
-- own for every goods, and a receipt of 50 lines wrote some 100 pages of
-- them at its commit while every other writer of the book, the till among
-- them, waited. A read of one room's rows of a goods finds them among the
-- goods' rows of those days (a restaurant keeps a few rooms) and tells
-- their room by the index, without reading the rows of the other rooms.
DROP INDEX BillLineFlow_ProductStock;
DROP INDEX BillLineFlow_ProductDate;
CREATE INDEX BillLineFlow_ProductDay ON BillLineFlow (ProductID, DocDate, DocNo, StockID);
