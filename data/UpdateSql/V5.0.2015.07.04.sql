-- A set meal's side dish keeps the price it is counted at in the meal and
-- the amount of its quantity, as the dish window shows and saves them.
ALTER TABLE ProductAssemble ADD COLUMN Price NUMERIC(19,4) NOT NULL DEFAULT 0;
ALTER TABLE ProductAssemble ADD COLUMN Amount NUMERIC(19,4) NOT NULL DEFAULT 0;
