-- What the purchase windows show and keep beyond the first stock tables: a
-- supplier's short code for quick search, a contact's further numbers, the
-- contact, phone and address a receipt or payment was written to (kept as
-- typed, so an old document reads the same after the contact changed), the
-- one-line summary of a receipt's goods and each line's expiry.
ALTER TABLE Supplier ADD COLUMN ShortCode CITEXT NOT NULL DEFAULT '';
ALTER TABLE SupplierContact ADD COLUMN MobilePhone VARCHAR(50) NOT NULL DEFAULT '';
ALTER TABLE SupplierContact ADD COLUMN Fax VARCHAR(50) NOT NULL DEFAULT '';
ALTER TABLE SupplierContact ADD COLUMN ZipCode VARCHAR(20) NOT NULL DEFAULT '';
ALTER TABLE Receive ADD COLUMN Contact VARCHAR(50) NOT NULL DEFAULT '';
ALTER TABLE Receive ADD COLUMN TelePhone VARCHAR(50) NOT NULL DEFAULT '';
ALTER TABLE Receive ADD COLUMN Address VARCHAR(200) NOT NULL DEFAULT '';
ALTER TABLE Receive ADD COLUMN ProductMemo VARCHAR(200) NOT NULL DEFAULT '';
ALTER TABLE ReceiveLine ADD COLUMN Expiration TIMESTAMP NULL;
ALTER TABLE Payment ADD COLUMN Contact VARCHAR(50) NOT NULL DEFAULT '';
ALTER TABLE Payment ADD COLUMN TelePhone VARCHAR(50) NOT NULL DEFAULT '';
ALTER TABLE Payment ADD COLUMN Address VARCHAR(200) NOT NULL DEFAULT '';
-- A save looks its number up among the documents of its kind.
CREATE INDEX Receive_EntryType_DocNo ON Receive (EntryTypeID, DocNo);
CREATE INDEX Payment_DocNo ON Payment (DocNo);
-- A supplier in the recycle bin takes its contacts with it.
ALTER TABLE SupplierContact ADD COLUMN IsDelete SMALLINT NOT NULL DEFAULT 0;
ALTER TABLE SupplierContact ADD COLUMN DeleteTime TIMESTAMP NULL;
-- Issues and transfers keep the one-line summary of their goods too.
ALTER TABLE StockTake ADD COLUMN ProductMemo VARCHAR(200) NOT NULL DEFAULT '';
ALTER TABLE StockTransfer ADD COLUMN ProductMemo VARCHAR(200) NOT NULL DEFAULT '';
CREATE INDEX StockTake_EntryType_DocNo ON StockTake (EntryTypeID, DocNo);
CREATE INDEX StockTransfer_DocNo ON StockTransfer (DocNo);
ALTER TABLE StockCheck ADD COLUMN ProductMemo VARCHAR(200) NOT NULL DEFAULT '';
CREATE INDEX StockCheck_DocNo ON StockCheck (DocNo);
ALTER TABLE CostAdjust ADD COLUMN ProductMemo VARCHAR(200) NOT NULL DEFAULT '';
