-- NormalDocNo(text): a document number in the book's form, as the program's
-- own rule gives it (TqmNormalDocNo): compatibility characters as their
-- plain kin (NFKC), then no blank (the separators and the blank controls)
-- and no format character (Unicode's category Cf) anywhere in it.
CREATE OR REPLACE FUNCTION NormalDocNo(s TEXT) RETURNS TEXT
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT regexp_replace(normalize(s, NFKC),
        '[\u0009-\u000d\u0020\u0085\u00a0\u00ad\u0600-\u0605\u061c\u06dd\u070f\u0890\u0891\u08e2\u1680\u180e\u2000-\u200f\u2028-\u202f\u205f-\u2064\u2066-\u206f\u3000\ufeff\ufff9-\ufffb\U000110bd\U000110cd\U00013430-\U0001343f\U0001bca0-\U0001bca3\U0001d173-\U0001d17a\U000e0001\U000e0020-\U000e007f]',
        '', 'g')
$$;

-- A book made before books had identities gets one: a random GUID in braces,
-- upper case, as a new book's.
UPDATE Version SET DbID = '{' || upper(CAST(gen_random_uuid() AS TEXT)) || '}'
WHERE trim(DbID) = '';

-- The numbers documents were saved under before they were kept in one form
-- (a full-width number typed with a Chinese input method, a pasted
-- no-break or zero-width space), and the ledger's copies of them.
DO $$
DECLARE
    T TEXT;
BEGIN
    FOREACH T IN ARRAY ARRAY['diningbill', 'reserve', 'workshift', 'iccardbill', 'receive',
                             'stocktake', 'stocktransfer', 'stockcheck', 'payment', 'costadjust',
                             'billlineflow'] LOOP
        EXECUTE format('UPDATE %I SET DocNo = NormalDocNo(CAST(DocNo AS TEXT))'
                       ' WHERE CAST(DocNo AS TEXT) <> NormalDocNo(CAST(DocNo AS TEXT))', T);
    END LOOP;
END
$$;
