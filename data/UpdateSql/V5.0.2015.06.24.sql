-- The names of the kitchen statuses of a bill line, as the order window's
-- status column shows them; a book that has them already keeps its own.
INSERT INTO Enum (EnumType, EnumKey, EnumValue, DisplayOrder) VALUES
    ('DINING_LINE_STATUS', 'JI_QI', '即起', 1),
    ('DINING_LINE_STATUS', 'JIAO_QI', '叫起', 2),
    ('DINING_LINE_STATUS', 'JIJI_QI', '加急', 3),
    ('DINING_LINE_STATUS', 'QI_CAI', '起菜', 4),
    ('DINING_LINE_STATUS', 'RETURN', '退菜', 5),
    ('DINING_LINE_STATUS', 'GIVE', '赠菜', 6)
ON CONFLICT (EnumType, EnumKey) DO NOTHING;
