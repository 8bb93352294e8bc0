-- The numbers of device orders are dropped by their age once an hour, a walk
-- over a few days of rows: the index on SavedAt cost every numbered order a
-- page of its own at the commit, inside the writer's turn.
DROP INDEX IX_DeviceOrder_SavedAt;
