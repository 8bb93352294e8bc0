-- Character positions for cutting a text into pieces inside a trigger, where
-- SQLite takes no recursive query. The texts searched are far shorter.
CREATE TABLE SearchGramPosition (N INTEGER NOT NULL PRIMARY KEY);
INSERT INTO SearchGramPosition (N)
    WITH RECURSIVE P(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM P WHERE N < 600)
    SELECT N FROM P;

-- Both texts the searches read: the dish lists' (code, initials and name with
-- blanks between) and the product list's (code, name and initials run
-- together).
CREATE TRIGGER Product_SearchGram_Insert AFTER INSERT ON Product
BEGIN
    INSERT OR IGNORE INTO ProductSearchGram (Gram, ProductID)
    SELECT DISTINCT lower(substr(T.Text, S.N, 2)), NEW.ProductID
    FROM (SELECT NEW.Code || ' ' || NEW.NamePinyin || ' ' || NEW.Name AS Text
          UNION ALL SELECT NEW.Code || NEW.Name || NEW.NamePinyin) T
    JOIN SearchGramPosition S ON S.N < length(T.Text);
END;

CREATE TRIGGER Product_SearchGram_Update AFTER UPDATE OF ProductID, Code, Name, NamePinyin
ON Product
BEGIN
    DELETE FROM ProductSearchGram WHERE ProductID = OLD.ProductID;
    INSERT OR IGNORE INTO ProductSearchGram (Gram, ProductID)
    SELECT DISTINCT lower(substr(T.Text, S.N, 2)), NEW.ProductID
    FROM (SELECT NEW.Code || ' ' || NEW.NamePinyin || ' ' || NEW.Name AS Text
          UNION ALL SELECT NEW.Code || NEW.Name || NEW.NamePinyin) T
    JOIN SearchGramPosition S ON S.N < length(T.Text);
END;

CREATE TRIGGER Product_SearchGram_Delete AFTER DELETE ON Product
BEGIN
    DELETE FROM ProductSearchGram WHERE ProductID = OLD.ProductID;
END;

INSERT OR IGNORE INTO ProductSearchGram (Gram, ProductID)
SELECT DISTINCT lower(substr(T.Text, S.N, 2)), T.ProductID
FROM (SELECT ProductID, Code || ' ' || NamePinyin || ' ' || Name AS Text FROM Product
      UNION ALL SELECT ProductID, Code || Name || NamePinyin FROM Product) T
JOIN SearchGramPosition S ON S.N < length(T.Text);
