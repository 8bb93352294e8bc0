-- Members' ranks and their points journal; the member-rank discounts and the
-- waiter bonuses of the dishes.

-- RankCount: the points a member needs for the rank. Discount is the rank's
-- rate on the scale of 10 (10 full price).
CREATE TABLE MemberRank (
    RankID VARCHAR(32) NOT NULL PRIMARY KEY,
    Code CITEXT NOT NULL DEFAULT '',
    Name CITEXT NOT NULL DEFAULT '',
    Discount DOUBLE PRECISION NOT NULL DEFAULT 10,
    RankCount INTEGER NOT NULL DEFAULT 0,
    Notes VARCHAR(200) NOT NULL DEFAULT '',
    IsDelete SMALLINT NOT NULL DEFAULT 0,
    DeleteTime TIMESTAMP NULL
);
CREATE INDEX MemberRank_RankCount ON MemberRank (RankCount);

CREATE INDEX Member_RankID ON Member (RankID);
CREATE INDEX Member_Name ON Member (Name);

-- Every fixing of a member's points: "AUTO_COUNT" the points earned from
-- bills since the last fixing, "ADJUST_COUNT" a change by hand (and a new
-- member's first points), "EXCHAGE_COUNT" points exchanged for a reward.
-- ExchangeCount is the signed change, Count the points after it.
CREATE TABLE MemberCount (
    CountID VARCHAR(32) NOT NULL PRIMARY KEY,
    MemberID VARCHAR(32) NOT NULL DEFAULT '',
    CountType VARCHAR(20) NOT NULL DEFAULT '',
    ExchangeCount INTEGER NOT NULL DEFAULT 0,
    Count INTEGER NOT NULL DEFAULT 0,
    CountTime TIMESTAMP NULL,
    Notes VARCHAR(200) NOT NULL DEFAULT ''
);
CREATE INDEX MemberCount_MemberTime ON MemberCount (MemberID, CountTime);

-- Points count a member's bills by the time they were settled.
CREATE INDEX DiningBill_MemberCheckOut ON DiningBill (MemberID, CheckOutDate);

-- A member rank's own discount for a dish: "D" by rate (Discount, scale of
-- 10), "P" at a fixed price (DiscountPrice). A rank without a row has none.
CREATE TABLE Discount (
    ProductID VARCHAR(32) NOT NULL,
    RankID VARCHAR(32) NOT NULL,
    DiscountType VARCHAR(10) NOT NULL DEFAULT 'D',
    Discount DOUBLE PRECISION NOT NULL DEFAULT 10,
    DiscountPrice NUMERIC(19,4) NOT NULL DEFAULT 0,
    PRIMARY KEY (ProductID, RankID)
);
CREATE INDEX Discount_RankID ON Discount (RankID);

-- A waiter's bonus on a dish: "WAITER_BONUS" per waiter (WaiterID names the
-- employee), "RANK_BONUS" per employee rank (RankID).
CREATE TABLE Bonus (
    BonusID VARCHAR(32) NOT NULL PRIMARY KEY,
    ProductID VARCHAR(32) NOT NULL DEFAULT '',
    BonusType VARCHAR(20) NOT NULL DEFAULT '',
    WaiterID VARCHAR(32) NOT NULL DEFAULT '',
    WaiterBonus NUMERIC(19,4) NOT NULL DEFAULT 0,
    RankID VARCHAR(32) NOT NULL DEFAULT '',
    RankBonus NUMERIC(19,4) NOT NULL DEFAULT 0
);
CREATE INDEX Bonus_ProductType ON Bonus (ProductID, BonusType);
