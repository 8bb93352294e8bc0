-- Both texts the searches read: the dish lists' (code, initials and name with
-- blanks between) and the product list's (code, name and initials run
-- together), cut into two-character pieces.
CREATE OR REPLACE FUNCTION ProductSearchGrams(ForProduct VARCHAR, CodeText TEXT,
                                              PinyinText TEXT, NameText TEXT)
RETURNS TABLE (Gram TEXT, ProductID VARCHAR)
LANGUAGE sql IMMUTABLE AS $$
    SELECT DISTINCT lower(substr(T.Text, S.N, 2)), $1
    FROM (VALUES ($2 || ' ' || $3 || ' ' || $4), ($2 || $4 || $3)) T(Text)
    CROSS JOIN LATERAL generate_series(1, length(T.Text) - 1) S(N)
$$;

CREATE OR REPLACE FUNCTION SetProductSearchGrams() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP <> 'INSERT' THEN
        DELETE FROM ProductSearchGram G WHERE G.ProductID = OLD.ProductID;
    END IF;
    IF TG_OP = 'DELETE' THEN
        RETURN OLD;
    END IF;
    INSERT INTO ProductSearchGram (Gram, ProductID)
    SELECT * FROM ProductSearchGrams(NEW.ProductID, NEW.Code::text, NEW.NamePinyin::text,
                                     NEW.Name::text)
    ON CONFLICT DO NOTHING;
    RETURN NEW;
END
$$;

CREATE TRIGGER Product_SearchGram AFTER INSERT OR DELETE
    OR UPDATE OF ProductID, Code, Name, NamePinyin ON Product
FOR EACH ROW EXECUTE FUNCTION SetProductSearchGrams();

INSERT INTO ProductSearchGram (Gram, ProductID)
SELECT G.* FROM Product P
CROSS JOIN LATERAL ProductSearchGrams(P.ProductID, P.Code::text, P.NamePinyin::text,
                                      P.Name::text) G
ON CONFLICT DO NOTHING;
