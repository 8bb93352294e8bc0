-- Products, their units and properties, and the category tree they are filed
-- in. Quantities of goods are held in the product's minimum units; what the
-- stock rooms hold is here because the stock product view reads it.

CREATE TABLE ProductCategory (
    CategoryID VARCHAR(32) NOT NULL PRIMARY KEY,
    Code CITEXT NOT NULL DEFAULT '',
    Name CITEXT NOT NULL DEFAULT '',
    -- The empty text for a category at the top of its tree.
    ParentID VARCHAR(32) NOT NULL DEFAULT '',
    ProductType CITEXT NOT NULL DEFAULT 'DISH_PRODUCT',
    MenuTypeSet VARCHAR(30) NOT NULL DEFAULT '',
    -- A new category's dishes go to the station's own kitchen printing until
    -- someone chooses otherwise: an order must never silently miss the kitchen.
    BackPrintType VARCHAR(20) NOT NULL DEFAULT 'PRINT',
    IsPrintTotal SMALLINT NOT NULL DEFAULT 0,
    PrintTotalNumber INTEGER NOT NULL DEFAULT 1,
    IsPrintPart SMALLINT NOT NULL DEFAULT 0,
    PrintPartNumber INTEGER NOT NULL DEFAULT 1,
    IsPrintNumberExpend SMALLINT NOT NULL DEFAULT 0,
    IsDelete SMALLINT NOT NULL DEFAULT 0,
    DeleteTime TIMESTAMP NULL
);
CREATE INDEX IX_ProductCategory_ParentID ON ProductCategory (ParentID);

-- The kitchen printer of a root category per POS site. It goes to the recycle
-- bin and comes back with its category.
CREATE TABLE CategoryPrinter (
    CategoryID VARCHAR(32) NOT NULL,
    PosSiteID VARCHAR(32) NOT NULL,
    BackPrinter VARCHAR(200) NOT NULL DEFAULT '',
    PrintWidth INTEGER NOT NULL DEFAULT 0,
    IsDelete SMALLINT NOT NULL DEFAULT 0,
    DeleteTime TIMESTAMP NULL,
    PRIMARY KEY (CategoryID, PosSiteID)
);

CREATE TABLE Product (
    ProductID VARCHAR(32) NOT NULL PRIMARY KEY,
    Code CITEXT NOT NULL DEFAULT '',
    Name CITEXT NOT NULL DEFAULT '',
    -- The pinyin initials of the name, kept by a trigger on every write of
    -- the name: the dish search reads them for every dish at every keystroke.
    NamePinyin CITEXT NOT NULL DEFAULT '',
    ShortCode CITEXT NOT NULL DEFAULT '',
    ProductType CITEXT NOT NULL DEFAULT 'DISH_PRODUCT',
    CategoryID VARCHAR(32) NOT NULL DEFAULT '',
    DefaultUnitID VARCHAR(32) NOT NULL DEFAULT '',
    MinUnitID VARCHAR(32) NOT NULL DEFAULT '',
    RetailPrice NUMERIC(19,4) NOT NULL DEFAULT 0,
    PurchasePrice NUMERIC(19,4) NOT NULL DEFAULT 0,
    IsMultilUnit SMALLINT NOT NULL DEFAULT 0,
    IsCurrentPrice SMALLINT NOT NULL DEFAULT 0,
    IsDiscount SMALLINT NOT NULL DEFAULT 0,
    -- 0 to 10, where 10 is the full price.
    Discount DOUBLE PRECISION NOT NULL DEFAULT 10,
    IsWaiterBonus SMALLINT NOT NULL DEFAULT 0,
    WaiterBonus NUMERIC(19,4) NOT NULL DEFAULT 0,
    IsRankBonus SMALLINT NOT NULL DEFAULT 0,
    IsPackage SMALLINT NOT NULL DEFAULT 0,
    IsDisplayAssemble SMALLINT NOT NULL DEFAULT 0,
    IsBom SMALLINT NOT NULL DEFAULT 0,
    IsStockControl SMALLINT NOT NULL DEFAULT 0,
    IsMinStockControl SMALLINT NOT NULL DEFAULT 0,
    -- In default units.
    MinQuantity NUMERIC(19,4) NOT NULL DEFAULT 0,
    ImageID VARCHAR(32) NOT NULL DEFAULT '',
    IsTempProduct SMALLINT NOT NULL DEFAULT 0,
    IsBomFixCost SMALLINT NOT NULL DEFAULT 0,
    BomFixCost NUMERIC(19,4) NOT NULL DEFAULT 0,
    IsMaxStockControl SMALLINT NOT NULL DEFAULT 0,
    MaxQuantity NUMERIC(19,4) NOT NULL DEFAULT 0,
    IsCostControl SMALLINT NOT NULL DEFAULT 0,
    CostMethod VARCHAR(20) NOT NULL DEFAULT 'COST_FIFO',
    IsValidPeriodControl SMALLINT NOT NULL DEFAULT 0,
    ValidPeriod INTEGER NOT NULL DEFAULT 0,
    Notes TEXT NOT NULL DEFAULT '',
    IsDelete SMALLINT NOT NULL DEFAULT 0,
    DeleteTime TIMESTAMP NULL
);
CREATE INDEX IX_Product_CategoryID ON Product (CategoryID);
CREATE INDEX IX_Product_Code ON Product (Code);

-- The units of a product: Factor minimum units make one such unit.
CREATE TABLE Unit (
    UnitID VARCHAR(32) NOT NULL PRIMARY KEY,
    ProductID VARCHAR(32) NOT NULL DEFAULT '',
    Name CITEXT NOT NULL DEFAULT '',
    Factor INTEGER NOT NULL DEFAULT 1,
    IsMin SMALLINT NOT NULL DEFAULT 0,
    IsDefault SMALLINT NOT NULL DEFAULT 0,
    RetailPrice NUMERIC(19,4) NOT NULL DEFAULT 0,
    PurchasePrice NUMERIC(19,4) NOT NULL DEFAULT 0,
    OrderNo INTEGER NOT NULL DEFAULT 0,
    IsDelete SMALLINT NOT NULL DEFAULT 0,
    DeleteTime TIMESTAMP NULL
);
CREATE INDEX IX_Unit_ProductID ON Unit (ProductID);

-- Free-text properties of a product by key ("PROD_TASTE", "PROD_MATERIAL",
-- "PROD_DESC", "PROD_LADU"). They go to the recycle bin with their product.
CREATE TABLE ProductProperty (
    ProductID VARCHAR(32) NOT NULL,
    PropertyKey CITEXT NOT NULL,
    PropertyValue TEXT NOT NULL DEFAULT '',
    IsDelete SMALLINT NOT NULL DEFAULT 0,
    DeleteTime TIMESTAMP NULL,
    PRIMARY KEY (ProductID, PropertyKey)
);

-- What a stock room holds of a product, in minimum units, and its moving
-- average price per minimum unit.
CREATE TABLE InventoryItem (
    StockID VARCHAR(32) NOT NULL,
    ProductID VARCHAR(32) NOT NULL,
    Quantity NUMERIC(19,4) NOT NULL DEFAULT 0,
    Price NUMERIC(19,4) NOT NULL DEFAULT 0,
    PRIMARY KEY (ProductID, StockID)
);

-- The cost methods the product window offers; the costing itself always uses
-- the moving average, the method is kept with the product as chosen.
INSERT INTO Enum (EnumType, EnumKey, EnumValue, DisplayOrder) VALUES
    ('COST_METHOD', 'COST_FIFO', '先进先出', 1),
    ('COST_METHOD', 'COST_AVERAGE', '移动加权平均', 2);
