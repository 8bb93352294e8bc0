-- Members' cards and the bills that put money on them and take it off; one
-- open work shift per POS site.

-- A member's card: "H" stored value on a physical card, "V" stored value
-- without one, "D" a discount card. A void card gets a new code (its code
-- followed by "$F01", "$F02", ...) so that its number can be issued again.
-- Password holds a salted hash, never the password itself.
CREATE TABLE ICCard (
    ICCardID VARCHAR(32) NOT NULL PRIMARY KEY,
    Code CITEXT NOT NULL DEFAULT '',
    MemberID VARCHAR(32) NOT NULL DEFAULT '',
    ICCardType VARCHAR(10) NOT NULL DEFAULT '',
    IsVoid SMALLINT NOT NULL DEFAULT 0,
    IsValidateControl SMALLINT NOT NULL DEFAULT 0,
    Validate TIMESTAMP NULL,
    Password VARCHAR(200) NOT NULL DEFAULT '',
    IsPassword SMALLINT NOT NULL DEFAULT 0,
    Notes VARCHAR(200) NOT NULL DEFAULT '',
    IssueDate TIMESTAMP NULL
);
CREATE INDEX ICCard_Code ON ICCard (Code);
CREATE INDEX ICCard_MemberID ON ICCard (MemberID);

-- "ICCARD_SAVE" puts Amount on the member's cards (IncomeAmount is the money
-- taken for it, IncomePayMethodID how it was paid); "ICCARD_BILL" pays the
-- dining bill BillID with Amount. The member's balance is the first less the
-- second, over all of the member's cards.
CREATE TABLE ICCardBill (
    ICBillID VARCHAR(32) NOT NULL PRIMARY KEY,
    DocNo CITEXT NOT NULL DEFAULT '',
    DocDate TIMESTAMP NULL,
    EntryTypeID VARCHAR(40) NOT NULL DEFAULT '',
    ICCardID VARCHAR(32) NOT NULL DEFAULT '',
    MemberID VARCHAR(32) NOT NULL DEFAULT '',
    BillID VARCHAR(32) NOT NULL DEFAULT '',
    Amount NUMERIC(19,4) NOT NULL DEFAULT 0,
    IncomeAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    IncomePayMethodID VARCHAR(32) NOT NULL DEFAULT '',
    ShiftID VARCHAR(32) NOT NULL DEFAULT '',
    Notes VARCHAR(200) NOT NULL DEFAULT ''
);
CREATE INDEX ICCardBill_MemberID ON ICCardBill (MemberID);
CREATE INDEX ICCardBill_ICCardID ON ICCardBill (ICCardID);
CREATE INDEX ICCardBill_ShiftID ON ICCardBill (ShiftID);
CREATE INDEX ICCardBill_BillID ON ICCardBill (BillID);
CREATE INDEX ICCardBill_DocDate ON ICCardBill (DocDate);

-- A site works in one shift at a time. Where two were left open (the cashier
-- and the ordering server starting together), the newest stays open and the
-- others are closed as they stand, so the book can hold the rule from now on.
UPDATE WorkShift SET Status = 'CLOSED'
WHERE Status = 'OPEN' AND EXISTS (
    SELECT 1 FROM WorkShift W
    WHERE W.PosSiteID = WorkShift.PosSiteID AND W.Status = 'OPEN'
      AND (COALESCE(W.DocDate, '1900-01-01') > COALESCE(WorkShift.DocDate, '1900-01-01')
           OR (COALESCE(W.DocDate, '1900-01-01') = COALESCE(WorkShift.DocDate, '1900-01-01')
               AND W.ShiftID > WorkShift.ShiftID)));
CREATE UNIQUE INDEX WorkShift_OpenPerSite ON WorkShift (PosSiteID) WHERE Status = 'OPEN';
