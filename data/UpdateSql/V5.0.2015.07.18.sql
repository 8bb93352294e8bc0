-- The orders devices saved under a number of their own ("OrderID"): an order
-- whose answer never reached its device is sent again with the same number,
-- and the server answers it from here instead of saving it twice. Written in
-- the order's own transaction; rows older than a few days are dropped.
CREATE TABLE DeviceOrder (
    OrderID VARCHAR(64) PRIMARY KEY,
    BillID VARCHAR(32) NOT NULL DEFAULT '',
    TableID VARCHAR(32) NOT NULL DEFAULT '',
    UserLoginID VARCHAR(40) NOT NULL DEFAULT '',
    DeviceID VARCHAR(100) NOT NULL DEFAULT '',
    Notes TEXT NOT NULL DEFAULT '',
    SavedAt TIMESTAMP NOT NULL
);
CREATE INDEX IX_DeviceOrder_SavedAt ON DeviceOrder (SavedAt);
