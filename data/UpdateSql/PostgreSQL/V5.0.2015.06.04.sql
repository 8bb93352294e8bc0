-- Row versions of tables, bills and reservations: raised on every insert and
-- update, plain UPDATE statements included.
CREATE TRIGGER DiningTable_RowVersion BEFORE INSERT OR UPDATE ON DiningTable
FOR EACH ROW EXECUTE FUNCTION SetRowVersion('dataversion');

CREATE TRIGGER DiningBill_RowVersion BEFORE INSERT OR UPDATE ON DiningBill
FOR EACH ROW EXECUTE FUNCTION SetRowVersion('dataversion');

CREATE TRIGGER Reserve_RowVersion BEFORE INSERT OR UPDATE ON Reserve
FOR EACH ROW EXECUTE FUNCTION SetRowVersion('dataversion');

-- The end of the business period that holds a time. A period runs from its
-- start to the next period's start; the last one of the day runs to the first
-- one's start on the next day; a time before the first start belongs to the
-- last period of the day before. Only the time of day of StartTime counts;
-- periods in the recycle bin do not count. Without periods the time itself.
CREATE OR REPLACE FUNCTION GetBizTimeEndTime(t TIMESTAMP) RETURNS TIMESTAMP
LANGUAGE plpgsql STABLE AS $$
DECLARE
    first_start TIME;
    next_start TIME;
BEGIN
    IF t IS NULL THEN
        RETURN NULL;
    END IF;
    SELECT MIN(CAST(B.StartTime AS TIME)) INTO first_start FROM BusinessTime B
    WHERE B.IsDelete = 0;
    IF first_start IS NULL THEN
        RETURN t;
    END IF;
    SELECT MIN(CAST(B.StartTime AS TIME)) INTO next_start FROM BusinessTime B
    WHERE B.IsDelete = 0 AND CAST(B.StartTime AS TIME) > CAST(t AS TIME);
    IF next_start IS NULL THEN
        RETURN CAST(t AS DATE) + 1 + first_start;
    END IF;
    RETURN CAST(t AS DATE) + next_start;
END
$$;
