-- The dishes a reservation orders ahead: each becomes a line of every bill
-- the guests' arrival opens. Quantity is in the dish's default unit.
CREATE TABLE ReserveProduct (
    ReserveProductID VARCHAR(32) NOT NULL PRIMARY KEY,
    ReserveID VARCHAR(32) NOT NULL DEFAULT '',
    ProductID VARCHAR(32) NOT NULL DEFAULT '',
    Price NUMERIC(19,4) NOT NULL DEFAULT 0,
    Quantity DOUBLE PRECISION NOT NULL DEFAULT 0,
    Amount NUMERIC(19,4) NOT NULL DEFAULT 0
);
CREATE INDEX ReserveProduct_ReserveID ON ReserveProduct (ReserveID);
CREATE INDEX ReserveProduct_ProductID ON ReserveProduct (ProductID);

-- The conflict check looks up a table's bookings of one day.
CREATE INDEX Reserve_TimeReserveTime ON Reserve (TimeID, ReserveTime);
