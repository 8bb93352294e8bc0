-- The bill list is sorted by the bill number: without an index of its own
-- every bill of the period was read and sorted to show the first page.
CREATE INDEX DiningBill_DocNo ON DiningBill (DocNo);
