-- Users, their permissions and the permission catalogue.
--
-- A user's password is kept only as salted hashes: of the full password, and
-- of its short form (cut or padded with "0" to four characters) that the
-- handhelds log in with. The hashes of the built-in users are written by the
-- program right after this script; the administrator's initial password is
-- the station's setting [NewBook] AdminPassword.
CREATE TABLE UserLogin (
    UserLoginID VARCHAR(40) NOT NULL PRIMARY KEY,
    LoginName CITEXT NOT NULL DEFAULT '',
    PasswordHash VARCHAR(128) NOT NULL DEFAULT '',
    ShortPasswordHash VARCHAR(128) NOT NULL DEFAULT '',
    Name VARCHAR(50) NOT NULL DEFAULT '',
    MinDiscount DOUBLE PRECISION NOT NULL DEFAULT 10,
    SignAmount NUMERIC(19,4) NOT NULL DEFAULT 0,
    IsAdmin SMALLINT NOT NULL DEFAULT 0,
    IsVoid SMALLINT NOT NULL DEFAULT 0,
    IsSysInner SMALLINT NOT NULL DEFAULT 0,
    UserImageID VARCHAR(40) NOT NULL DEFAULT '',
    CONSTRAINT UQ_UserLogin_LoginName UNIQUE (LoginName)
);

CREATE TABLE Permission (
    PermissionId CITEXT NOT NULL PRIMARY KEY,
    PermissionName VARCHAR(100) NOT NULL DEFAULT '',
    CatalogID CITEXT NOT NULL DEFAULT '',
    ReadPermission SMALLINT NOT NULL DEFAULT 0,
    EditPermission SMALLINT NOT NULL DEFAULT 0,
    DisplayOrder INTEGER NOT NULL DEFAULT 0
);

-- A row grants the permission to the user; its flags say which points.
CREATE TABLE UserLoginPermission (
    UserLoginID VARCHAR(40) NOT NULL,
    PermissionID CITEXT NOT NULL,
    ReadPermission SMALLINT NOT NULL DEFAULT 0,
    EditPermission SMALLINT NOT NULL DEFAULT 0,
    PRIMARY KEY (UserLoginID, PermissionID)
);

-- The administrator, and the user that self-ordering tablets log in as.
INSERT INTO UserLogin (UserLoginID, LoginName, Name, MinDiscount, SignAmount, IsAdmin, IsSysInner)
VALUES ('10000', 'admin', '管理员', 0, 0, 1, 0),
       ('_DINNING_CUSTOMER', '_DINNING_CUSTOMER', '自助点餐顾客', 10, 0, 0, 1);
-- seed: UserLoginPassword

-- The catalogue the user rights window shows. ReadPermission and
-- EditPermission are the points a new operator starts with: the daily work of
-- the front desk; money-sensitive operations, stock and settings are granted
-- one by one. "_INCOME" has no tab in that window and no permissions.
INSERT INTO Permission (PermissionId, PermissionName, CatalogID, ReadPermission, EditPermission, DisplayOrder)
VALUES ('_DINING_BILL', '顾客结帐', '_DINING', 1, 1, 101),
       ('_DINING_BILL_OPEN', '开台、换台、并台', '_DINING', 1, 1, 102),
       ('_DINING_BILL_ADD', '点菜下单', '_DINING', 1, 1, 103),
       ('_DINING_BILL_GIVE', '赠送菜品', '_DINING', 0, 0, 104),
       ('_DINING_BILL_RETURN', '退菜', '_DINING', 0, 0, 105),
       ('_DINING_ITEM_DISC', '菜品打折', '_DINING', 0, 0, 106),
       ('_DINING_CHK_PRE_PRN', '打印预结单', '_DINING', 1, 1, 107),
       ('_DINING_CHECKRETURN', '反结帐', '_DINING', 0, 0, 108),
       ('_DINING_ADD_PRN_POS', '补打收银小票', '_DINING', 1, 1, 109),
       ('_DINING_ADD_PRN_BACK', '补打厨房单', '_DINING', 1, 1, 110),
       ('_DINING_TEMP_PRODUCT', '临时菜', '_DINING', 0, 0, 111),
       ('_DINING_SHORT_BILL', '快餐、挂单', '_DINING', 1, 1, 112),
       ('_DINING_OUTDINING', '外卖', '_DINING', 1, 1, 113),
       ('_DINING_RESERVE', '预订管理', '_DINING', 1, 1, 114),
       ('_DINING_WORKSHIFT', '交班', '_DINING', 1, 1, 115),
       ('_DINING_MEMBER', '会员管理', '_DINING', 0, 0, 116),
       ('_DINING_REPORT', '前台报表', '_DINING', 0, 0, 117),
       ('_ICCARD_ISSUE', 'IC卡发卡', '_DINING', 0, 0, 118),
       ('_ICCARD_SAVE', 'IC卡充值', '_DINING', 0, 0, 119),
       ('_MEMBER_COUNT', '会员统计', '_DINING', 0, 0, 120),
       ('_PURCHASE_RECEIVE', '采购入库', '_STOCK', 0, 0, 201),
       ('_PURCHASE_RECEIVE_RE', '采购退货', '_STOCK', 0, 0, 202),
       ('_PURCHASE_PAYMENT', '供应商付款', '_STOCK', 0, 0, 203),
       ('_STOCK_TAKE', '领料出库', '_STOCK', 0, 0, 204),
       ('_STOCK_TAKE_RETURN', '退料入库', '_STOCK', 0, 0, 205),
       ('_STOCK_TRANSFER', '仓库调拨', '_STOCK', 0, 0, 206),
       ('_STOCK_CHECK', '仓库盘点', '_STOCK', 0, 0, 207),
       ('_STOCK_ENTRY_CHECK', '单据审核', '_STOCK', 0, 0, 208),
       ('_STOCK_COST_CALC', '成本计算', '_STOCK', 0, 0, 209),
       ('_STOCK_REPORT', '库存报表', '_STOCK', 0, 0, 210),
       ('_SETTING_PRODUCT', '菜品、原料', '_SETTING', 0, 0, 301),
       ('_SETTING_TABLE', '餐台', '_SETTING', 0, 0, 302),
       ('_SETTING_EMPLOYEE', '部门/服务员(员工)', '_SETTING', 0, 0, 303),
       ('_SETTING_SUPPLIER', '供应商', '_SETTING', 0, 0, 304),
       ('_SETTING_STOCK', '仓库', '_SETTING', 0, 0, 305),
       ('_SETTING_DATA', '基础资料', '_SETTING', 0, 0, 306),
       ('_SETTING_SYS', '系统设置', '_SETTING', 0, 0, 307);
