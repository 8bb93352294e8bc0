-- Row versions of tables, bills and reservations: raised from the book's
-- counter on every insert and update, plain UPDATE statements included.

CREATE TRIGGER DiningTable_RowVersion_Insert AFTER INSERT ON DiningTable
BEGIN
    UPDATE RowVersionCounter SET Value = Value + 1;
    UPDATE DiningTable SET DataVersion = (SELECT Value FROM RowVersionCounter)
    WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER DiningTable_RowVersion_Update AFTER UPDATE ON DiningTable
BEGIN
    UPDATE RowVersionCounter SET Value = Value + 1;
    UPDATE DiningTable SET DataVersion = (SELECT Value FROM RowVersionCounter)
    WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER DiningBill_RowVersion_Insert AFTER INSERT ON DiningBill
BEGIN
    UPDATE RowVersionCounter SET Value = Value + 1;
    UPDATE DiningBill SET DataVersion = (SELECT Value FROM RowVersionCounter)
    WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER DiningBill_RowVersion_Update AFTER UPDATE ON DiningBill
BEGIN
    UPDATE RowVersionCounter SET Value = Value + 1;
    UPDATE DiningBill SET DataVersion = (SELECT Value FROM RowVersionCounter)
    WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER Reserve_RowVersion_Insert AFTER INSERT ON Reserve
BEGIN
    UPDATE RowVersionCounter SET Value = Value + 1;
    UPDATE Reserve SET DataVersion = (SELECT Value FROM RowVersionCounter)
    WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER Reserve_RowVersion_Update AFTER UPDATE ON Reserve
BEGIN
    UPDATE RowVersionCounter SET Value = Value + 1;
    UPDATE Reserve SET DataVersion = (SELECT Value FROM RowVersionCounter)
    WHERE rowid = NEW.rowid;
END;
