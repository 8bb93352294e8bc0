-- The refund rows of one return share its key (ReturnID, the RefundID of
-- its first row), so the reports count returns, not the rows a return
-- writes (one per dish line and tender). The rows saved before were written
-- together by one return: same bill, same moment.
ALTER TABLE DiningBillRefund ADD COLUMN ReturnID VARCHAR(32) NOT NULL DEFAULT '';

UPDATE DiningBillRefund SET ReturnID = (
    SELECT MIN(R.RefundID) FROM DiningBillRefund R
    WHERE R.BillID = DiningBillRefund.BillID
      AND (R.DocDate = DiningBillRefund.DocDate
           OR (R.DocDate IS NULL AND DiningBillRefund.DocDate IS NULL)));

CREATE INDEX DiningBillRefund_ReturnID ON DiningBillRefund (ReturnID);
