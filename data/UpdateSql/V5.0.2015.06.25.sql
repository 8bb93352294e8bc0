-- A reservation a bill came from is not erased when the cashier deletes it:
-- it goes to the recycle bin with its tables and dishes, like the other
-- documents.
ALTER TABLE Reserve ADD COLUMN IsDelete SMALLINT NOT NULL DEFAULT 0;
ALTER TABLE Reserve ADD COLUMN DeleteTime TIMESTAMP NULL;
ALTER TABLE ReserveTable ADD COLUMN IsDelete SMALLINT NOT NULL DEFAULT 0;
ALTER TABLE ReserveTable ADD COLUMN DeleteTime TIMESTAMP NULL;
ALTER TABLE ReserveProduct ADD COLUMN IsDelete SMALLINT NOT NULL DEFAULT 0;
ALTER TABLE ReserveProduct ADD COLUMN DeleteTime TIMESTAMP NULL;
