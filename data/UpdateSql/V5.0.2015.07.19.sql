-- The numbers devices give their orders are each device's own: two devices
-- may both number theirs 1, 2, 3. A number is kept with its device, and with
-- the digest of what the order said, so the same order sent again is told
-- from another order under a number the device used before.
CREATE TABLE DeviceOrderByDevice (
    DeviceID VARCHAR(100) NOT NULL DEFAULT '',
    OrderID VARCHAR(64) NOT NULL,
    BillID VARCHAR(32) NOT NULL DEFAULT '',
    TableID VARCHAR(32) NOT NULL DEFAULT '',
    UserLoginID VARCHAR(40) NOT NULL DEFAULT '',
    Notes TEXT NOT NULL DEFAULT '',
    SavedAt TIMESTAMP NOT NULL,
    RequestDigest VARCHAR(64) NOT NULL DEFAULT '',
    PRIMARY KEY (DeviceID, OrderID)
);
INSERT INTO DeviceOrderByDevice (DeviceID, OrderID, BillID, TableID, UserLoginID, Notes, SavedAt)
SELECT DeviceID, OrderID, BillID, TableID, UserLoginID, Notes, SavedAt FROM DeviceOrder;
DROP TABLE DeviceOrder;
ALTER TABLE DeviceOrderByDevice RENAME TO DeviceOrder;
CREATE INDEX IX_DeviceOrder_SavedAt ON DeviceOrder (SavedAt);
