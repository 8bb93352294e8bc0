-- GetPinyin answers from the program's own character map, the GBK characters
-- beyond GB2312 included: the program refills PinyinMap right after this
-- script and brings the stored initials of the dishes up to date.
COMMENT ON TABLE PinyinMap IS 'The pinyin initial of every character the program gives one for';
-- seed: PinyinMap
