-- Row versions of the pictures. A trigger of the image file can only reach
-- tables of that file, so the pictures count their versions themselves.
CREATE TABLE img.ImageRowVersionCounter (Value INTEGER NOT NULL);
INSERT INTO img.ImageRowVersionCounter (Value) VALUES (0);

CREATE TRIGGER img.ImageData_RowVersion_Insert AFTER INSERT ON ImageData
BEGIN
    UPDATE ImageRowVersionCounter SET Value = Value + 1;
    UPDATE ImageData SET DataVersion = (SELECT Value FROM ImageRowVersionCounter)
    WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER img.ImageData_RowVersion_Update AFTER UPDATE ON ImageData
BEGIN
    UPDATE ImageRowVersionCounter SET Value = Value + 1;
    UPDATE ImageData SET DataVersion = (SELECT Value FROM ImageRowVersionCounter)
    WHERE rowid = NEW.rowid;
END;
