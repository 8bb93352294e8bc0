-- A book made before books had identities gets one: a random GUID in braces,
-- upper case, as a new book's.
UPDATE Version SET DbID = (
    SELECT '{' || substr(H, 1, 8) || '-' || substr(H, 9, 4) || '-4' || substr(H, 14, 3) || '-'
           || substr('89AB', 1 + (abs(random()) % 4), 1) || substr(H, 18, 3) || '-'
           || substr(H, 21, 12) || '}'
    FROM (SELECT hex(randomblob(16)) AS H))
WHERE trim(DbID) = '';

-- The numbers documents were saved under before they were kept in one form
-- (a full-width number typed with a Chinese input method, a pasted
-- no-break or zero-width space), and the ledger's copies of them.
UPDATE DiningBill SET DocNo = NormalDocNo(DocNo) WHERE DocNo <> NormalDocNo(DocNo);
UPDATE Reserve SET DocNo = NormalDocNo(DocNo) WHERE DocNo <> NormalDocNo(DocNo);
UPDATE WorkShift SET DocNo = NormalDocNo(DocNo) WHERE DocNo <> NormalDocNo(DocNo);
UPDATE ICCardBill SET DocNo = NormalDocNo(DocNo) WHERE DocNo <> NormalDocNo(DocNo);
UPDATE Receive SET DocNo = NormalDocNo(DocNo) WHERE DocNo <> NormalDocNo(DocNo);
UPDATE StockTake SET DocNo = NormalDocNo(DocNo) WHERE DocNo <> NormalDocNo(DocNo);
UPDATE StockTransfer SET DocNo = NormalDocNo(DocNo) WHERE DocNo <> NormalDocNo(DocNo);
UPDATE StockCheck SET DocNo = NormalDocNo(DocNo) WHERE DocNo <> NormalDocNo(DocNo);
UPDATE Payment SET DocNo = NormalDocNo(DocNo) WHERE DocNo <> NormalDocNo(DocNo);
UPDATE CostAdjust SET DocNo = NormalDocNo(DocNo) WHERE DocNo <> NormalDocNo(DocNo);
UPDATE BillLineFlow SET DocNo = NormalDocNo(DocNo) WHERE DocNo <> NormalDocNo(DocNo);
