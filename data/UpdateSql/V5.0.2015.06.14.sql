-- Pictures and the tablet menu: the pictures of products, menu page
-- backgrounds, users and the cover pictures live in the image store; every
-- page of the tablet menu is one MenuLayout row holding its model as JSON.

CREATE TABLE img.ImageData (
    ImageID VARCHAR(32) NOT NULL PRIMARY KEY,
    ImageData BYTEA NULL,
    FileType VARCHAR(20) NOT NULL DEFAULT '',
    -- With its point, lower case: ".png", ".jpg", ".jpeg" or ".bmp".
    FileSuffix VARCHAR(10) NOT NULL DEFAULT '',
    FileSize INTEGER NOT NULL DEFAULT 0,
    -- "PRODUCT", "PAGE_BKG", "USERLOGIN" or "FACE" (cover pictures).
    ImageType VARCHAR(20) NOT NULL DEFAULT '',
    UpdateTime TIMESTAMP NULL,
    Description VARCHAR(200) NOT NULL DEFAULT '',
    -- Raised by the store on every write; tablets compare it to know which
    -- pictures to fetch again.
    DataVersion BIGINT NOT NULL DEFAULT 0
);

CREATE TABLE MenuLayout (
    LayoutID VARCHAR(32) NOT NULL PRIMARY KEY,
    CategoryID VARCHAR(32) NOT NULL DEFAULT '',
    -- -1: the one page of a category shown whole ("TYPESET_TYPE_ALL");
    -- 0, 1, 2 ...: the numbered pages of a category laid out page by page
    -- ("TYPESET_TYPE_FREE").
    PageNo INTEGER NOT NULL DEFAULT -1,
    -- "LAYOUT_STYLE_SPLIT" or "LAYOUT_STYLE_FREE".
    LayoutType VARCHAR(30) NOT NULL DEFAULT '',
    ScreenInch VARCHAR(20) NOT NULL DEFAULT '',
    ScreenWidthPix INTEGER NOT NULL DEFAULT 0,
    ScreenHeigthPix INTEGER NOT NULL DEFAULT 0,
    PageWidthDip INTEGER NOT NULL DEFAULT 0,
    PageHeigthDip INTEGER NOT NULL DEFAULT 0,
    FontStyleJSON TEXT NOT NULL DEFAULT '',
    LayoutStyleJSON TEXT NOT NULL DEFAULT '',
    LayoutBGImageID VARCHAR(32) NOT NULL DEFAULT ''
);
CREATE INDEX IX_MenuLayout_Category ON MenuLayout (CategoryID, PageNo);
-- The server creates the whole-category page of every category that lacks
-- one while the back office may do the same: a category has one such page.
CREATE UNIQUE INDEX UX_MenuLayout_CategoryAll ON MenuLayout (CategoryID) WHERE PageNo = -1;

-- The standard tablet screens: inches, width x height in pixels.
INSERT INTO Enum (EnumType, EnumKey, EnumValue, DisplayOrder) VALUES
    ('TABLET_SCREEN_S', '7,1024x600', '7,1024x600', 1),
    ('TABLET_SCREEN_S', '7.9,1024x768', '7.9,1024x768', 2),
    ('TABLET_SCREEN_S', '8,1280x800', '8,1280x800', 3),
    ('TABLET_SCREEN_S', '9.7,1024x768', '9.7,1024x768', 4),
    ('TABLET_SCREEN_S', '10.1,1280x800', '10.1,1280x800', 5),
    ('TABLET_SCREEN_S', '10.1,1920x1200', '10.1,1920x1200', 6);
