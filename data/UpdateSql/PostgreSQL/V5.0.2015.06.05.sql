-- Product.NamePinyin follows the name on every insert and every change of the
-- name.
CREATE OR REPLACE FUNCTION SetProductNamePinyin() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    NEW.NamePinyin := GetPinyin(NEW.Name);
    RETURN NEW;
END
$$;

CREATE TRIGGER Product_NamePinyin BEFORE INSERT OR UPDATE OF Name ON Product
FOR EACH ROW EXECUTE FUNCTION SetProductNamePinyin();
