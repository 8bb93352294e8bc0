-- The foundation of a book: the Version row that marks a database as a book
-- of this system and holds its version, name and image store. The image store
-- is reached as "img" (an attached file on SQLite, a schema on PostgreSQL).
CREATE TABLE Version (
    DbFlag VARCHAR(40) NOT NULL DEFAULT '',
    BookName CITEXT NOT NULL DEFAULT '',
    StoreName VARCHAR(100) NOT NULL DEFAULT '',
    DbID VARCHAR(40) NOT NULL DEFAULT '',
    ClosePeriod VARCHAR(10) NOT NULL DEFAULT '',
    Version VARCHAR(40) NOT NULL DEFAULT '',
    Created TIMESTAMP NULL,
    IsStarted SMALLINT NOT NULL DEFAULT 1,
    ImgDataBase VARCHAR(128) NOT NULL DEFAULT ''
);

INSERT INTO Version (DbFlag, Version, ImgDataBase)
VALUES ('1E1BA1C0-666D-11DF-A08A-0800200C9A66', 'V0', 'img');
