-- A root category printed at a stall of its own carries the title of its
-- tickets.
ALTER TABLE ProductCategory ADD COLUMN PrintTitle VARCHAR(100) NOT NULL DEFAULT '';

-- The paper widths a station's printers can be set to (EnumKey: millimetres,
-- the key the templates are chosen by).
INSERT INTO Enum (EnumType, EnumKey, EnumValue, DisplayOrder) VALUES
    ('PRINT_WIDTH', '58', '58mm(48mm)', 1),
    ('PRINT_WIDTH', '76', '76mm(72mm)', 2),
    ('PRINT_WIDTH', '80', '80mm及以上', 3);
