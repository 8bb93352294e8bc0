-- The book's image store is a schema of its own.
CREATE SCHEMA IF NOT EXISTS img;

-- The helper functions the system's SQL calls. SQLite has them as C++
-- functions on every connection; here they are SQL functions of the book.

-- The initials of the Chinese characters; filled by the program from its own
-- table right after this script. ASCII stays as it is, anything else gives
-- nothing, as in the program's own routine.
CREATE TABLE PinyinMap (
    Ch VARCHAR(1) NOT NULL PRIMARY KEY,
    Initial VARCHAR(8) NOT NULL
);
-- seed: PinyinMap

CREATE OR REPLACE FUNCTION GetPinyin(s TEXT) RETURNS TEXT
LANGUAGE sql STABLE STRICT AS $$
    SELECT COALESCE(string_agg(COALESCE(m.Initial,
                                        CASE WHEN ascii(t.c) < 128 THEN t.c ELSE '' END),
                               '' ORDER BY t.i), '')
    FROM regexp_split_to_table(s, '') WITH ORDINALITY AS t(c, i)
    LEFT JOIN PinyinMap m ON m.Ch = t.c
$$;

-- The end of the business period that holds a time; the time itself until the
-- book has business periods.
CREATE OR REPLACE FUNCTION GetBizTimeEndTime(t TIMESTAMP) RETURNS TIMESTAMP
LANGUAGE sql IMMUTABLE AS $$
    SELECT t
$$;
