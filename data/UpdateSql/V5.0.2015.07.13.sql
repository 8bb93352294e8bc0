-- A settled bill whose points are part of its member's fixed points carries
-- a mark, set by the fixing itself. The points are counted again from the
-- bills without the mark, so a bill counts once whatever the clocks of the
-- stations that settled it and fixed the points say.
ALTER TABLE DiningBill ADD COLUMN IsMemberCounted SMALLINT NOT NULL DEFAULT 0;

-- Until now a fixing counted the bills settled before its time.
UPDATE DiningBill SET IsMemberCounted = 1
WHERE MemberID <> ''
  AND StatusID IN ('SIGN_CHECKOUT_STATUS', 'CHECKOUT_STATUS')
  AND EXISTS (SELECT 1 FROM Member M
              WHERE M.MemberID = DiningBill.MemberID
                AND M.LastConsumeCountTime IS NOT NULL
                AND DiningBill.CheckOutDate < M.LastConsumeCountTime);
