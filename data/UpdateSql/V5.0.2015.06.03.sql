-- Shared services: document kinds, enumerations, tablet change marks, saved
-- report views, the settings store and the POS sites settings belong to.

CREATE TABLE EntryType (
    EntryTypeID CITEXT NOT NULL PRIMARY KEY,
    Name VARCHAR(50) NOT NULL DEFAULT '',
    EntityName VARCHAR(64) NOT NULL DEFAULT '',
    Prefix VARCHAR(10) NOT NULL DEFAULT '',
    CostCalcOrder INTEGER NOT NULL DEFAULT 0
);

-- Receipts cost before issues of the same day: the order of CostCalcOrder.
INSERT INTO EntryType (EntryTypeID, Name, EntityName, Prefix, CostCalcOrder) VALUES
    ('RECEIVE', '采购入库', 'Receive', 'CG', 10),
    ('TAKE_RETURN', '领料退回', 'StockTake', 'TL', 20),
    ('TRANSFER', '调拨', 'StockTransfer', 'DB', 30),
    ('CHECK', '盘点', 'StockCheck', 'PD', 40),
    ('Adjust', '成本调整', 'CostAdjust', 'TJ', 50),
    ('RECEIVE_RETURN', '采购退货', 'Receive', 'CT', 60),
    ('TAKE', '领料', 'StockTake', 'LL', 70),
    ('DINING_BILL', '餐饮消费', 'DiningBill', 'XS', 80),
    ('DINING_SHORT_ORDER', '快餐消费', 'DiningBill', 'KC', 80),
    ('ICCARD_SAVE', '会员卡充值', 'ICCardBill', 'CZ', 0),
    ('ICCARD_BILL', '会员卡消费', 'ICCardBill', 'KX', 0),
    ('RESERVE', '预定', 'Reserve', 'YD', 0),
    ('WORK_SHIFT', '交班', 'WorkShift', 'JB', 0),
    ('PAYMENT', '供应商付款', 'Payment', 'FK', 0);

CREATE TABLE Enum (
    EnumType CITEXT NOT NULL,
    EnumKey CITEXT NOT NULL,
    EnumValue VARCHAR(100) NOT NULL DEFAULT '',
    DisplayOrder INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (EnumType, EnumKey)
);

-- One row per table that tablets hold; its version changes on every write.
CREATE TABLE DataSyn (
    DataSynID VARCHAR(32) NOT NULL PRIMARY KEY,
    DataSynEntity CITEXT NOT NULL UNIQUE,
    DataSynDate VARCHAR(20) NOT NULL DEFAULT '',
    UpdateTime TIMESTAMP NULL,
    DataSynVersion BIGINT NOT NULL DEFAULT 0
);

CREATE TABLE MyReportView (
    ViewID VARCHAR(32) NOT NULL PRIMARY KEY,
    ViewName VARCHAR(100) NOT NULL DEFAULT '',
    ReportID CITEXT NOT NULL DEFAULT '',
    ViewXML TEXT NOT NULL DEFAULT ''
);

CREATE TABLE SysSetting (
    SysType CITEXT NOT NULL,
    SysKey CITEXT NOT NULL,
    SysValue TEXT NOT NULL DEFAULT '',
    PosSiteID CITEXT NOT NULL DEFAULT '_NULL',
    PRIMARY KEY (SysType, SysKey, PosSiteID)
);

CREATE TABLE PosSite (
    PosSiteID VARCHAR(32) NOT NULL PRIMARY KEY,
    Code CITEXT NOT NULL DEFAULT '',
    Name VARCHAR(100) NOT NULL DEFAULT '',
    DeviceID VARCHAR(100) NOT NULL DEFAULT '',
    DeviceName VARCHAR(100) NOT NULL DEFAULT '',
    DeviceType VARCHAR(20) NOT NULL DEFAULT 'POS_PC',
    DepartmentID VARCHAR(32) NOT NULL DEFAULT '',
    StockID VARCHAR(32) NOT NULL DEFAULT '',
    IsAllTableType SMALLINT NOT NULL DEFAULT 1,
    Notes VARCHAR(200) NOT NULL DEFAULT '',
    CreateTime TIMESTAMP NULL,
    LastLoginTime TIMESTAMP NULL
);
