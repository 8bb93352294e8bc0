-- The day's sell-out limits, the side dishes of set meals and the recipes of
-- dishes.

-- One limit per dish and day. OutDate is both the day of the limit and the
-- moment from which the day's orders count against it; RestQtyMin is what is
-- left, in the dish's minimum units. Each day saved with an empty list keeps one
-- void row with ProductID '_NULL', so the list is known to have been saved.
CREATE TABLE OutDining (
    OutDiningID VARCHAR(32) NOT NULL PRIMARY KEY,
    OutDate TIMESTAMP NOT NULL,
    ProductID VARCHAR(32) NOT NULL DEFAULT '',
    UnitID VARCHAR(32) NOT NULL DEFAULT '',
    Quantity DOUBLE PRECISION NOT NULL DEFAULT 0,
    RestQtyMin DOUBLE PRECISION NOT NULL DEFAULT 0,
    IsVoid SMALLINT NOT NULL DEFAULT 0
);
CREATE INDEX IX_OutDining_OutDate ON OutDining (OutDate);
CREATE INDEX IX_OutDining_ProductDate ON OutDining (ProductID, OutDate);

-- The side dishes of a set meal (Product.IsPackage): IsNeeded 1 always comes
-- with it, 0 is one of the alternatives offered.
CREATE TABLE ProductAssemble (
    AssembleID VARCHAR(32) NOT NULL PRIMARY KEY,
    ProductID VARCHAR(32) NOT NULL DEFAULT '',
    AssembleProductID VARCHAR(32) NOT NULL DEFAULT '',
    UnitID VARCHAR(32) NOT NULL DEFAULT '',
    Quantity DOUBLE PRECISION NOT NULL DEFAULT 0,
    IsNeeded SMALLINT NOT NULL DEFAULT 1
);
CREATE INDEX IX_ProductAssemble_ProductID ON ProductAssemble (ProductID);

-- The recipe of a dish (Product.IsBom): Quantity of the raw material, in
-- UnitID, per minimum unit of the dish.
CREATE TABLE ProductBOM (
    BOMID VARCHAR(32) NOT NULL PRIMARY KEY,
    ProductID VARCHAR(32) NOT NULL DEFAULT '',
    BOMProductID VARCHAR(32) NOT NULL DEFAULT '',
    UnitID VARCHAR(32) NOT NULL DEFAULT '',
    Quantity DOUBLE PRECISION NOT NULL DEFAULT 0
);
CREATE INDEX IX_ProductBOM_ProductID ON ProductBOM (ProductID);
