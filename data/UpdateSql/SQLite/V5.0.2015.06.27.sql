-- The dish search index lists every single character of the texts searched
-- too, beside the two-character pieces, so the first key a cashier types is
-- an index lookup rather than a scan of the menu. The pieces of a product
-- come from one view, which SQLite narrows to the one product a trigger asks
-- for.
CREATE VIEW ProductSearchGramOf AS
SELECT DISTINCT lower(substr(T.Text, S.N, L.K)) AS Gram, T.ProductID AS ProductID
FROM (SELECT ProductID, Code || ' ' || NamePinyin || ' ' || Name AS Text FROM Product
      UNION ALL SELECT ProductID, Code || Name || NamePinyin FROM Product) T
JOIN SearchGramPosition S ON S.N <= length(T.Text)
JOIN (SELECT 1 AS K UNION ALL SELECT 2) L ON S.N + L.K - 1 <= length(T.Text);

DROP TRIGGER Product_SearchGram_Insert;
DROP TRIGGER Product_SearchGram_Update;

CREATE TRIGGER Product_SearchGram_Insert AFTER INSERT ON Product
BEGIN
    INSERT OR IGNORE INTO ProductSearchGram (Gram, ProductID)
    SELECT Gram, ProductID FROM ProductSearchGramOf WHERE ProductID = NEW.ProductID;
END;

CREATE TRIGGER Product_SearchGram_Update AFTER UPDATE OF ProductID, Code, Name, NamePinyin
ON Product
BEGIN
    DELETE FROM ProductSearchGram WHERE ProductID = OLD.ProductID;
    INSERT OR IGNORE INTO ProductSearchGram (Gram, ProductID)
    SELECT Gram, ProductID FROM ProductSearchGramOf WHERE ProductID = NEW.ProductID;
END;

INSERT OR IGNORE INTO ProductSearchGram (Gram, ProductID)
SELECT Gram, ProductID FROM ProductSearchGramOf;
