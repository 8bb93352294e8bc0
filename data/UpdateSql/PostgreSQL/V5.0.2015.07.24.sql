-- NormalDocNo(text): a document number in the book's form, as the program's
-- own rule gives it (TqmNormalDocNo): compatibility characters as their
-- plain kin (NFKC), then no blank (the separators and the blank controls),
-- no format character (Unicode's category Cf) and no character that shows
-- as nothing (Unicode's default ignorables, the Braille blank) anywhere in
-- it; twice, as a dropped character may let its neighbours compose.
CREATE OR REPLACE FUNCTION NormalDocNo(s TEXT) RETURNS TEXT
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT regexp_replace(normalize(regexp_replace(normalize(s, NFKC),
        '[\u0009-\u000d\u0020\u0085\u00a0\u00ad\u034f\u0600-\u0605\u061c\u06dd\u070f\u0890\u0891\u08e2\u115f\u1160\u1680\u17b4\u17b5\u180b-\u180f\u2000-\u200f\u2028-\u202f\u205f-\u206f\u2800\u3000\u3164\ufe00-\ufe0f\ufeff\uffa0\ufff0-\ufffb\U000110bd\U000110cd\U00013430-\U0001343f\U0001bca0-\U0001bca3\U0001d173-\U0001d17a\U000e0000-\U000e0fff]',
        '', 'g'), NFKC),
        '[\u0009-\u000d\u0020\u0085\u00a0\u00ad\u034f\u0600-\u0605\u061c\u06dd\u070f\u0890\u0891\u08e2\u115f\u1160\u1680\u17b4\u17b5\u180b-\u180f\u2000-\u200f\u2028-\u202f\u205f-\u206f\u2800\u3000\u3164\ufe00-\ufe0f\ufeff\uffa0\ufff0-\ufffb\U000110bd\U000110cd\U00013430-\U0001343f\U0001bca0-\U0001bca3\U0001d173-\U0001d17a\U000e0000-\U000e0fff]',
        '', 'g')
$$;

-- A book made before books had identities gets one: a random GUID in braces,
-- upper case, as a new book's.
UPDATE Version SET DbID = '{' || upper(CAST(gen_random_uuid() AS TEXT)) || '}'
WHERE trim(DbID) = '';
