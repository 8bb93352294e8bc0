-- The numbers of device orders are kept in the order of their key alone
-- (WITHOUT ROWID): a numbered order writes one page of the table at its
-- commit instead of the table's and its key's.
CREATE TABLE DeviceOrderByKey (
    DeviceID VARCHAR(100) NOT NULL DEFAULT '',
    OrderID VARCHAR(64) NOT NULL,
    BillID VARCHAR(32) NOT NULL DEFAULT '',
    TableID VARCHAR(32) NOT NULL DEFAULT '',
    UserLoginID VARCHAR(40) NOT NULL DEFAULT '',
    Notes TEXT NOT NULL DEFAULT '',
    SavedAt TIMESTAMP NOT NULL,
    RequestDigest VARCHAR(64) NOT NULL DEFAULT '',
    PRIMARY KEY (DeviceID, OrderID)
) WITHOUT ROWID;
INSERT INTO DeviceOrderByKey (DeviceID, OrderID, BillID, TableID, UserLoginID, Notes, SavedAt,
                              RequestDigest)
SELECT DeviceID, OrderID, BillID, TableID, UserLoginID, Notes, SavedAt, RequestDigest
FROM DeviceOrder;
DROP TABLE DeviceOrder;
ALTER TABLE DeviceOrderByKey RENAME TO DeviceOrder;
