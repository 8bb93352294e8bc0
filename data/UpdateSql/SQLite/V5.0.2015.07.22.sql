-- The pieces of a product's texts (ProductSearchGramOf) carry its code in
-- lower case.
DROP TRIGGER Product_SearchGram_Insert;
DROP TRIGGER Product_SearchGram_Update;
DROP VIEW ProductSearchGramOf;

CREATE VIEW ProductSearchGramOf AS
SELECT DISTINCT lower(substr(T.Text, S.N, L.K)) AS Gram, lower(T.Code) AS LowerCode,
       T.ProductID AS ProductID
FROM (SELECT ProductID, Code, Code || ' ' || NamePinyin || ' ' || Name AS Text FROM Product
      UNION ALL SELECT ProductID, Code, Code || Name || NamePinyin FROM Product) T
JOIN SearchGramPosition S ON S.N <= length(T.Text)
JOIN (SELECT 1 AS K UNION ALL SELECT 2) L ON S.N + L.K - 1 <= length(T.Text);

CREATE TRIGGER Product_SearchGram_Insert AFTER INSERT ON Product
BEGIN
    INSERT OR IGNORE INTO ProductSearchGram (Gram, LowerCode, ProductID)
    SELECT Gram, LowerCode, ProductID FROM ProductSearchGramOf WHERE ProductID = NEW.ProductID;
END;

CREATE TRIGGER Product_SearchGram_Update AFTER UPDATE OF ProductID, Code, Name, NamePinyin
ON Product
BEGIN
    DELETE FROM ProductSearchGram WHERE ProductID = OLD.ProductID;
    INSERT OR IGNORE INTO ProductSearchGram (Gram, LowerCode, ProductID)
    SELECT Gram, LowerCode, ProductID FROM ProductSearchGramOf WHERE ProductID = NEW.ProductID;
END;

INSERT OR IGNORE INTO ProductSearchGram (Gram, LowerCode, ProductID)
SELECT Gram, LowerCode, ProductID FROM ProductSearchGramOf;
