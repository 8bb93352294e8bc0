-- Row versions: one counter for the book, raised on every insert and update
-- of a versioned row (recursive triggers are off, so the trigger's own update
-- does not fire it again).
CREATE TABLE RowVersionCounter (Value INTEGER NOT NULL);
INSERT INTO RowVersionCounter (Value) VALUES (0);

CREATE TRIGGER DataSyn_RowVersion_Insert AFTER INSERT ON DataSyn
BEGIN
    UPDATE RowVersionCounter SET Value = Value + 1;
    UPDATE DataSyn SET DataSynVersion = (SELECT Value FROM RowVersionCounter)
    WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER DataSyn_RowVersion_Update AFTER UPDATE ON DataSyn
BEGIN
    UPDATE RowVersionCounter SET Value = Value + 1;
    UPDATE DataSyn SET DataSynVersion = (SELECT Value FROM RowVersionCounter)
    WHERE rowid = NEW.rowid;
END;
