-- The dish search index keeps each dish's code with its pieces, keyed by
-- piece, code and dish: the page a search box asks for (the first dishes by
-- code whose texts hold what was typed) is read by walking the dishes of one
-- piece in code order and stopping at the page's end, instead of reading every
-- dish that holds the piece and sorting them. The code is kept in lower case
-- as plain text: it sorts as the code itself does (letter case aside) while
-- comparing at the cost of plain text. Each engine's own script fills the
-- pieces again and keeps them from Product, code included.
DROP TABLE ProductSearchGram;
CREATE TABLE ProductSearchGram (
    Gram TEXT NOT NULL,
    LowerCode TEXT NOT NULL,
    ProductID VARCHAR(32) NOT NULL,
    PRIMARY KEY (Gram, LowerCode, ProductID)
);
CREATE INDEX IX_ProductSearchGram_Product ON ProductSearchGram (ProductID);
