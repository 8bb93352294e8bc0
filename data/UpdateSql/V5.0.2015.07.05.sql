-- A member's own data beside its points and cards: sex, birthday, notes, the
-- membership card it was given (kind, validity, password as a hash) and two
-- options of its own, which the member window keeps. A rank names the points
-- a new member of it starts with.
ALTER TABLE Member ADD COLUMN Sex VARCHAR(10) NOT NULL DEFAULT 'M';
ALTER TABLE Member ADD COLUMN Birthday TIMESTAMP NULL;
ALTER TABLE Member ADD COLUMN Notes VARCHAR(200) NOT NULL DEFAULT '';
ALTER TABLE Member ADD COLUMN CardType VARCHAR(20) NOT NULL DEFAULT '';
ALTER TABLE Member ADD COLUMN IsCardValidate SMALLINT NOT NULL DEFAULT 0;
ALTER TABLE Member ADD COLUMN CardValidate TIMESTAMP NULL;
ALTER TABLE Member ADD COLUMN CardPassword VARCHAR(200) NOT NULL DEFAULT '';
ALTER TABLE Member ADD COLUMN IsAutoCount SMALLINT NOT NULL DEFAULT 0;
ALTER TABLE Member ADD COLUMN IsTakeDiscount SMALLINT NOT NULL DEFAULT 0;
ALTER TABLE MemberRank ADD COLUMN InitConsumeCount INTEGER NOT NULL DEFAULT 0;

-- A member's phone numbers are looked up at the front desk and in the member
-- list.
CREATE INDEX Member_MobilePhone ON Member (MobilePhone);

INSERT INTO Enum (EnumType, EnumKey, EnumValue, DisplayOrder) VALUES
    ('SEX', 'M', '男', 1),
    ('SEX', 'F', '女', 2),
    ('CARD_TYPE', 'NORMAL_CARD', '普通卡', 1),
    ('CARD_TYPE', 'MAGNETIC_CARD', '磁卡', 2),
    ('CARD_TYPE', 'IC_CARD', 'IC卡', 3),
    ('ICCARD_TYPE', 'ICCARD_TOUCH', '接触式IC卡', 1),
    ('ICCARD_TYPE', 'ICCARD_RF', '非接触式IC卡(射频卡)', 2);
