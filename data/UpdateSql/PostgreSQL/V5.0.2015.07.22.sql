-- The pieces of a product's texts (ProductSearchGrams) carry its code in
-- lower case.
DROP FUNCTION ProductSearchGrams(VARCHAR, TEXT, TEXT, TEXT);
CREATE FUNCTION ProductSearchGrams(ForProduct VARCHAR, CodeText TEXT, PinyinText TEXT,
                                   NameText TEXT)
RETURNS TABLE (Gram TEXT, LowerCode TEXT, ProductID VARCHAR)
LANGUAGE sql IMMUTABLE AS $$
    SELECT DISTINCT lower(substr(T.Text, S.N, L.K)), lower($2), $1
    FROM (VALUES ($2 || ' ' || $3 || ' ' || $4), ($2 || $4 || $3)) T(Text)
    CROSS JOIN LATERAL generate_series(1, length(T.Text)) S(N)
    CROSS JOIN (VALUES (1), (2)) L(K)
    WHERE S.N + L.K - 1 <= length(T.Text)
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
    INSERT INTO ProductSearchGram (Gram, LowerCode, ProductID)
    SELECT * FROM ProductSearchGrams(NEW.ProductID, NEW.Code::text, NEW.NamePinyin::text,
                                     NEW.Name::text)
    ON CONFLICT DO NOTHING;
    RETURN NEW;
END
$$;

INSERT INTO ProductSearchGram (Gram, LowerCode, ProductID)
SELECT G.* FROM Product P
CROSS JOIN LATERAL ProductSearchGrams(P.ProductID, P.Code::text, P.NamePinyin::text,
                                      P.Name::text) G
ON CONFLICT DO NOTHING;
