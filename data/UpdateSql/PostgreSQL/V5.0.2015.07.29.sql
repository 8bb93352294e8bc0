-- The refusal of the book's guard (TqmBookGuard): each table's statement
-- trigger calls it when the program of the connection gave no version, or
-- another than the book's (qm.program); an upgrade's own connection
-- (qm.upgrade) passes. The book's version is the trigger's argument.
CREATE OR REPLACE FUNCTION qm_book_refuse() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    IF current_setting('qm.upgrade', true) = 'on' THEN
        RETURN NULL;
    END IF;
    RAISE EXCEPTION '帐套的版本是 %，这个程序的版本（%）与它不同，不能写入这个帐套',
        TG_ARGV[0], COALESCE(NULLIF(current_setting('qm.program', true), ''), '更早的版本')
        USING ERRCODE = 'P0001';
END
$$;
