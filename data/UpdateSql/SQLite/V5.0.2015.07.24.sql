-- A book made before books had identities gets one: a random GUID in braces,
-- upper case, as a new book's.
UPDATE Version SET DbID = (
    SELECT '{' || substr(H, 1, 8) || '-' || substr(H, 9, 4) || '-4' || substr(H, 14, 3) || '-'
           || substr('89AB', 1 + (abs(random()) % 4), 1) || substr(H, 18, 3) || '-'
           || substr(H, 21, 12) || '}'
    FROM (SELECT hex(randomblob(16)) AS H))
WHERE trim(DbID) = '';
