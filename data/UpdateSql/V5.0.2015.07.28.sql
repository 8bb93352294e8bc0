-- What the ordering server's bound on guessing a password knows, so a
-- restart neither forgets the devices the restaurant has seen nor gives a
-- guesser its free checks again: one row a thing the bound counts (a
-- secret's failures and turns, an address's failures and lock, a device's
-- pass that vouches for it), its times as durations from the moment the row
-- was written (SavedAt, ms since 1970 UTC), with the boot of the machine and
-- the time since it (BootID, BootMs), so a step of the wall clock changes
-- nothing read back on the same boot. No password, right or wrong, is kept.
CREATE TABLE LoginGuard (
    GuardKey VARCHAR(400) NOT NULL PRIMARY KEY,
    Failures DOUBLE PRECISION NOT NULL DEFAULT 0,
    Budget DOUBLE PRECISION NOT NULL DEFAULT 0,
    WaitMs BIGINT NOT NULL DEFAULT 0,
    LockMs BIGINT NOT NULL DEFAULT 0,
    AgeMs BIGINT NOT NULL DEFAULT -1,
    SavedAt BIGINT NOT NULL DEFAULT 0,
    BootID VARCHAR(40) NOT NULL DEFAULT '',
    BootMs BIGINT NOT NULL DEFAULT 0
);

-- The table each self-ordering tablet stands at where the restaurant fixes
-- tablets to their tables: set by the first table its customers name after
-- a waiter logged in on it, freed by a user's next login on it.
CREATE TABLE DeviceFixedTable (
    DeviceID VARCHAR(100) NOT NULL PRIMARY KEY,
    TableID VARCHAR(32) NOT NULL,
    FixedAt TIMESTAMP NOT NULL
);
