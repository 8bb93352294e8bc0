-- Ready-made texts of the order and checkout windows (dining memos, cook
-- notes and their types), the ranks of the staff, the operation log and the
-- reprint log.

-- Remarks the cashier typed before, offered again by kind: "REFUND_DISH_MEMO",
-- "CHECK_RETURN_MEMO", "ALL_DISCOUNT_MEMO", "REPRINT_DISH_MEMO",
-- "MENU_TASTE_MEMO".
CREATE TABLE Memo (
    MemoID VARCHAR(32) NOT NULL PRIMARY KEY,
    MemoType CITEXT NOT NULL DEFAULT '',
    Memo CITEXT NOT NULL DEFAULT ''
);
CREATE INDEX IX_Memo_MemoType ON Memo (MemoType);

CREATE TABLE CookNoteType (
    TypeID VARCHAR(32) NOT NULL PRIMARY KEY,
    Code CITEXT NOT NULL DEFAULT '',
    Name CITEXT NOT NULL DEFAULT '',
    IsDelete SMALLINT NOT NULL DEFAULT 0,
    DeleteTime TIMESTAMP NULL
);

-- Instructions to the kitchen that waiters attach to ordered dishes; tablets
-- hold a copy of them.
CREATE TABLE CookNote (
    NoteID VARCHAR(32) NOT NULL PRIMARY KEY,
    TypeID VARCHAR(32) NOT NULL DEFAULT '',
    Note CITEXT NOT NULL DEFAULT '',
    -- The pinyin initials of the note, for typed searches on the devices.
    ShortCode CITEXT NOT NULL DEFAULT '',
    -- What the instruction adds to the dish's price.
    AddPrice NUMERIC(19,4) NOT NULL DEFAULT 0
);
CREATE INDEX IX_CookNote_TypeID ON CookNote (TypeID);

CREATE TABLE EmployeeRank (
    RankID VARCHAR(32) NOT NULL PRIMARY KEY,
    Code CITEXT NOT NULL DEFAULT '',
    Name CITEXT NOT NULL DEFAULT '',
    Notes VARCHAR(200) NOT NULL DEFAULT '',
    IsDelete SMALLINT NOT NULL DEFAULT 0,
    DeleteTime TIMESTAMP NULL
);
CREATE INDEX IX_Employee_RankID ON Employee (RankID);

-- Every extra print of a receipt ("DINING_PRINT") or kitchen ticket
-- ("BACK_PRINT"), with its reason.
CREATE TABLE PrintLog (
    PrintLogId VARCHAR(32) NOT NULL PRIMARY KEY,
    PrintTime TIMESTAMP NULL,
    OperatorID VARCHAR(32) NOT NULL DEFAULT '',
    PrintType VARCHAR(20) NOT NULL DEFAULT '',
    BillID VARCHAR(32) NOT NULL DEFAULT '',
    DocNo VARCHAR(40) NOT NULL DEFAULT '',
    MachineName VARCHAR(100) NOT NULL DEFAULT '',
    IP VARCHAR(64) NOT NULL DEFAULT '',
    Reason TEXT NOT NULL DEFAULT '',
    Notes TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IX_PrintLog_BillID ON PrintLog (BillID);

-- The operation log: who did what in which window, from which machine. LogID
-- numbers the rows in the order they were written (on SQLite as the row's
-- own number, on PostgreSQL from an identity), so a book's cleaning can
-- delete them in batches.
CREATE TABLE Logs (
    LogID INTEGER PRIMARY KEY,
    LogTime TIMESTAMP NULL,
    WarnLevel INTEGER NOT NULL DEFAULT 0,
    OperatorID VARCHAR(32) NOT NULL DEFAULT '',
    WindowName TEXT NOT NULL DEFAULT '',
    ActionType TEXT NOT NULL DEFAULT '',
    MachineName VARCHAR(100) NOT NULL DEFAULT '',
    IP VARCHAR(64) NOT NULL DEFAULT '',
    Notes TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IX_Logs_LogTime ON Logs (LogTime);
