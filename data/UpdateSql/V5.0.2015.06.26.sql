-- Memo texts are found by the pinyin initials of their text and listed in an
-- order the user gives them; texts remembered by the front desk's reason
-- dialogs carry no order.
ALTER TABLE Memo ADD COLUMN ShortCode CITEXT NOT NULL DEFAULT '';
ALTER TABLE Memo ADD COLUMN DisplayOrder INTEGER NULL;
