-- The dish search index lists every single character of the texts searched
-- too, beside the two-character pieces, so the first key a cashier types is
-- an index lookup rather than a scan of the menu.
CREATE OR REPLACE FUNCTION ProductSearchGrams(ForProduct VARCHAR, CodeText TEXT,
                                              PinyinText TEXT, NameText TEXT)
RETURNS TABLE (Gram TEXT, ProductID VARCHAR)
LANGUAGE sql IMMUTABLE AS $$
    SELECT DISTINCT lower(substr(T.Text, S.N, L.K)), $1
    FROM (VALUES ($2 || ' ' || $3 || ' ' || $4), ($2 || $4 || $3)) T(Text)
    CROSS JOIN LATERAL generate_series(1, length(T.Text)) S(N)
    CROSS JOIN (VALUES (1), (2)) L(K)
    WHERE S.N + L.K - 1 <= length(T.Text)
$$;

INSERT INTO ProductSearchGram (Gram, ProductID)
SELECT DISTINCT lower(substr(T.Text, S.N, 1)), P.ProductID
FROM Product P
CROSS JOIN LATERAL (VALUES (P.Code::text || ' ' || P.NamePinyin::text || ' ' || P.Name::text),
                           (P.Code::text || P.Name::text || P.NamePinyin::text)) T(Text)
CROSS JOIN LATERAL generate_series(1, length(T.Text)) S(N)
ON CONFLICT DO NOTHING;
