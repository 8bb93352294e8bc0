-- The index of the dish search. The cashier's search looks for a text
-- anywhere in a dish's code, pinyin initials and name, which no ordinary
-- index serves; this table lists, for every dish, each two-character piece of
-- the texts searched (lower case), so a search reads the dishes that hold
-- every piece of the typed text and checks only those. Triggers of each engine
-- keep it from Product. Two characters, not three, because the cashier's
-- searches are often two characters long ("鸡丁").
CREATE TABLE ProductSearchGram (
    Gram TEXT NOT NULL,
    ProductID VARCHAR(32) NOT NULL,
    PRIMARY KEY (Gram, ProductID)
);
CREATE INDEX IX_ProductSearchGram_Product ON ProductSearchGram (ProductID);
