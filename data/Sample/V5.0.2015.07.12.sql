-- The rest of the sample restaurant, in tables made after the first part's
-- version: a member rank, so members can be added from the first day, and a
-- supplier with its usual contact to buy the raw materials from. IDs stay
-- below the first ID the program hands out (10001).

INSERT INTO MemberRank (RankID, Code, Name, Discount, RankCount, InitConsumeCount) VALUES
    ('101', '01', '普通会员', 10, 0, 0);

INSERT INTO SupplierType (SupplierTypeID, Code, Name) VALUES
    ('101', '01', '食材');

INSERT INTO Supplier (SupplierID, Code, Name, ShortCode, SupplierTypeID) VALUES
    ('101', '01', '鲜达食材行', 'XDSCH', '101');

INSERT INTO SupplierContact (ContactID, SupplierID, Contact, MobilePhone, Address, IsNormal) VALUES
    ('101', '101', '刘经理', '13800000000', '菜市场路1号', 1);
