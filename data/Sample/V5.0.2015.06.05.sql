-- The sample restaurant a new user finds at the first start: a dining room
-- and private rooms, lunch and dinner, a few waiters and a short menu. It
-- fills the tables as they are at the version this file is named by; the
-- book is upgraded to the program's version afterwards. IDs stay below the
-- first ID the program hands out (10001), so new rows never meet them.

UPDATE Version SET StoreName = '示例餐厅';

-- The owner is the administrator: any discount and any whole-bill allowance
-- are theirs to give from the first evening. Other operators start with the
-- rights given to them in 操作人员.
UPDATE UserLogin SET MinDiscount = 0, SignAmount = 99999999 WHERE LoginName = 'admin';

INSERT INTO Stock (StockID, Code, Name) VALUES
    ('101', '01', '主仓库');

INSERT INTO Department (DepartmentID, Code, Name, StockID) VALUES
    ('101', '01', '前厅', '101'),
    ('102', '02', '厨房', '101');

INSERT INTO Employee (EmployeeID, Code, Name, IsWaiter, DepartmentID) VALUES
    ('101', '001', '王小二', 1, '101'),
    ('102', '002', '李小梅', 1, '101'),
    ('103', '003', '张大厨', 0, '102');

INSERT INTO BusinessTime (TimeID, Name, StartTime) VALUES
    ('101', '午餐', '1899-12-30 10:00:00.000'),
    ('102', '晚餐', '1899-12-30 16:00:00.000');

INSERT INTO DiningTableType (TableTypeID, Code, Name, Capability, MinFee) VALUES
    ('101', '01', '大厅', 4, 0),
    ('102', '02', '包房', 10, 500);

INSERT INTO DiningTable (TableID, Code, Name, TableTypeID, Area) VALUES
    ('101', 'A01', 'A01', '101', '大厅'),
    ('102', 'A02', 'A02', '101', '大厅'),
    ('103', 'A03', 'A03', '101', '大厅'),
    ('104', 'A04', 'A04', '101', '大厅'),
    ('105', 'A05', 'A05', '101', '大厅'),
    ('106', 'A06', 'A06', '101', '大厅'),
    ('107', 'B01', '牡丹厅', '102', '包房'),
    ('108', 'B02', '芙蓉厅', '102', '包房');

INSERT INTO ProductCategory (CategoryID, Code, Name) VALUES
    ('101', '01', '凉菜'),
    ('102', '02', '热菜'),
    ('103', '03', '主食'),
    ('104', '04', '酒水');

-- Raw materials have a category tree of their own.
INSERT INTO ProductCategory (CategoryID, Code, Name, ProductType) VALUES
    ('105', '01', '肉类', 'RAW_PRODUCT');

-- Every dish sells by one unit, which is also its smallest.
INSERT INTO Product (ProductID, Code, Name, ShortCode, CategoryID, DefaultUnitID, MinUnitID,
                     RetailPrice) VALUES
    ('101', '0101', '拍黄瓜', 'PHG', '101', '101', '101', 12),
    ('102', '0102', '夫妻肺片', 'FQFP', '101', '102', '102', 28),
    ('103', '0201', '宫保鸡丁', 'GBJD', '102', '103', '103', 38),
    ('104', '0202', '鱼香肉丝', 'YXRS', '102', '104', '104', 32),
    ('105', '0203', '清蒸鲈鱼', 'QZLY', '102', '105', '105', 68),
    ('106', '0204', '麻婆豆腐', 'MPDF', '102', '106', '106', 22),
    ('107', '0301', '米饭', 'MF', '103', '107', '107', 2),
    ('108', '0302', '水饺', 'SJ', '103', '108', '108', 18),
    ('109', '0401', '啤酒', 'PJ', '104', '109', '109', 8),
    ('110', '0402', '橙汁', 'CZ', '104', '110', '110', 10);

INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault, RetailPrice, OrderNo) VALUES
    ('101', '101', '份', 1, 1, 1, 12, 1),
    ('102', '102', '份', 1, 1, 1, 28, 1),
    ('103', '103', '份', 1, 1, 1, 38, 1),
    ('104', '104', '份', 1, 1, 1, 32, 1),
    ('105', '105', '条', 1, 1, 1, 68, 1),
    ('106', '106', '份', 1, 1, 1, 22, 1),
    ('107', '107', '碗', 1, 1, 1, 2, 1),
    ('108', '108', '盘', 1, 1, 1, 18, 1),
    ('109', '109', '瓶', 1, 1, 1, 8, 1),
    ('110', '110', '杯', 1, 1, 1, 10, 1);

-- A raw material to buy in: bought by the jin, always kept in stock.
INSERT INTO Product (ProductID, Code, Name, ShortCode, ProductType, CategoryID, DefaultUnitID,
                     MinUnitID, PurchasePrice, IsStockControl) VALUES
    ('111', '0001', '猪肉', 'ZR', 'RAW_PRODUCT', '105', '111', '111', 15, 1);
INSERT INTO Unit (UnitID, ProductID, Name, Factor, IsMin, IsDefault, PurchasePrice, OrderNo)
VALUES ('111', '111', '斤', 1, 1, 1, 15, 1);

-- Besides cash and the member's card, a voucher: the guest hands it over for
-- its face value and gets no change.
INSERT INTO PayMethod (PayMethodID, Code, Name, IsFaceAmout, IsOnlyDish) VALUES
    ('101', '03', '代金券', 1, 0);

-- Printing works from the first order without a printer: receipts, kitchen
-- and transfer tickets go to the print program's PDF targets (files in its
-- spool's Pdf folder). They are the book's shared printers, which every POS
-- site uses until it is given printers of its own. The transfer ticket is
-- for restaurants with a runner's station, so it stays off until chosen.
-- Receipts and hand-over tickets are headed with the restaurant's name.
INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID) VALUES
    ('POS_PRINT', 'IS_POS_PRINTER', 'Y', '_NULL'),
    ('POS_PRINT', 'POS_PRINT_TITLE', '示例餐厅', '_NULL'),
    ('POS_PRINT', 'POS_PRINTER', 'PDF:收银', '_NULL'),
    ('POS_PRINT', 'POS_PRINT_WIDTH', '80', '_NULL'),
    ('POS_PRINT', 'POS_PRINT_NUMBER', '1', '_NULL'),
    ('BACK_PRINT', 'IS_BACK_PRINTER', 'Y', '_NULL'),
    ('BACK_PRINT', 'BACK_PRINTER', 'PDF:厨房', '_NULL'),
    ('BACK_PRINT', 'BACK_PRINT_WIDTH', '80', '_NULL'),
    ('BACK_PRINT', 'IS_BACK_PRINT_TOTAL', 'Y', '_NULL'),
    ('BACK_PRINT', 'BACK_PRINT_TOTAL_NUMBER', '1', '_NULL'),
    ('BACK_PRINT', 'IS_BACK_PRINT_PART', 'N', '_NULL'),
    ('BACK_PRINT', 'IS_PRINT_ISCATEGORY', 'N', '_NULL'),
    ('TRANS_PRINT', 'IS_TRANS_PRINTER', 'N', '_NULL'),
    ('TRANS_PRINT', 'TRANS_PRINTER', 'PDF:传菜', '_NULL'),
    ('TRANS_PRINT', 'TRANS_PRINT_WIDTH', '80', '_NULL'),
    ('TRANS_PRINT', 'IS_TRANS_PRINT_TOTAL', 'Y', '_NULL'),
    ('TRANS_PRINT', 'TRANS_PRINT_TOTAL_NUMBER', '1', '_NULL');
