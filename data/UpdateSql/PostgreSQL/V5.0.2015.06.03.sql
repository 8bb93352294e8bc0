-- Row versions: one sequence for the book; the trigger sets the column its
-- argument names on every insert and update.
CREATE SEQUENCE RowVersionSeq;

CREATE OR REPLACE FUNCTION SetRowVersion() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    NEW := jsonb_populate_record(NEW, jsonb_build_object(TG_ARGV[0], nextval('RowVersionSeq')));
    RETURN NEW;
END
$$;

CREATE TRIGGER DataSyn_RowVersion BEFORE INSERT OR UPDATE ON DataSyn
FOR EACH ROW EXECUTE FUNCTION SetRowVersion('datasynversion');
