-- Product.NamePinyin follows the name on every insert and every change of the
-- name (GetPinyin is the program's own function on every connection).
CREATE TRIGGER Product_NamePinyin_Insert AFTER INSERT ON Product
BEGIN
    UPDATE Product SET NamePinyin = GetPinyin(NEW.Name) WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER Product_NamePinyin_Update AFTER UPDATE OF Name ON Product
BEGIN
    UPDATE Product SET NamePinyin = GetPinyin(NEW.Name) WHERE rowid = NEW.rowid;
END;
