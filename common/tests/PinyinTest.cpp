#include "qmPinyin.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <gtest/gtest.h>

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// The initials of one whole GB2312 row, columns A1 to FE, through the byte form.
QByteArray rowInitials(int row)
{
    QByteArray text;
    for (int col = 0xA1; col <= 0xFE; ++col)
        text += bytes({row, col});
    return GetPinyin2Gbk(text);
}

} // namespace

TEST(PinyinTest, Texts)
{
    const QList<QPair<QString, QString>> cases = {
        {"", ""},
        {"宫保鸡丁", "GBJD"},
        {"鱼香肉丝", "YXRS"},
        {"参加ABC", "SJABC"},
        {"海参", "HS"},
        {"A1号桌", "A1HZ"},
        {"2人套餐 (大)", "2RTC (D)"},
        {"plain ASCII, kept: 1+2=3", "plain ASCII, kept: 1+2=3"},
        // level-2 characters come from the table
        {"馄饨", "HT"},
        {"红烧鳜鱼", "HSGY"},
        {"蚝油生菜", "HYSC"},
        {"炝炒鲈鱼", "QCLY"},
        {"煲仔饭", "BZF"},
        {"糍粑", "CB"},
        {"猕猴桃汁", "MHTZ"},
        // full-width letters and digits, Chinese punctuation: nothing
        {"ＡＢＣ１２３", ""},
        {"米饭，小碗。", "MFXW"},
        {"「龙井」", "LJ"},
        // characters outside the tables give nothing and shift nothing
        {"們好", "H"},
        {"炒麵", "C"},
        {"辣😀鸡", "LJ"},
        {"€5", "€5"},
        {"é", ""},
        // the radicals without a reading give blanks
        {"饣礻虍", "   "},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(GetPinyin2(text), expected) << text.toStdString();
}

TEST(PinyinTest, LevelOneBoundaries)
{
    // The first character of each letter, the last one before it, and the
    // last character of level 1.
    const QList<QPair<QByteArray, QByteArray>> cases = {
        {bytes({0xB0, 0xA1}), "A"}, {bytes({0xB0, 0xC4}), "A"}, {bytes({0xB0, 0xC5}), "B"},
        {bytes({0xB2, 0xC0}), "B"}, {bytes({0xB2, 0xC1}), "C"}, {bytes({0xB2, 0xCD}), "C"},
        {bytes({0xB2, 0xCE}), "S"}, {bytes({0xB2, 0xCF}), "C"}, {bytes({0xB4, 0xEE}), "D"},
        {bytes({0xB6, 0xEA}), "E"}, {bytes({0xB7, 0xA2}), "F"}, {bytes({0xB8, 0xC1}), "G"},
        {bytes({0xB9, 0xFE}), "H"}, {bytes({0xBB, 0xF7}), "J"}, {bytes({0xBF, 0xA6}), "K"},
        {bytes({0xC0, 0xAC}), "L"}, {bytes({0xC2, 0xE8}), "M"}, {bytes({0xC4, 0xC3}), "N"},
        {bytes({0xC5, 0xB6}), "O"}, {bytes({0xC5, 0xBE}), "P"}, {bytes({0xC6, 0xDA}), "Q"},
        {bytes({0xC8, 0xBB}), "R"}, {bytes({0xC8, 0xF6}), "S"}, {bytes({0xCB, 0xFA}), "T"},
        {bytes({0xCD, 0xDA}), "W"}, {bytes({0xCE, 0xF4}), "X"}, {bytes({0xD1, 0xB9}), "Y"},
        {bytes({0xD4, 0xD0}), "Y"}, {bytes({0xD4, 0xD1}), "Z"}, {bytes({0xD7, 0xF9}), "Z"},
        {bytes({0xD7, 0xFE}), "Z"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(GetPinyin2Gbk(text), expected) << text.toHex().toStdString();
}

TEST(PinyinTest, WholeRowsDecideWhateverTheColumn)
{
    // Rows that lie inside one letter's range give it for any column (here a
    // GBK column below A1); rows cut by a boundary give nothing there.
    const QList<int> wholeRows = {0xB1, 0xB3, 0xB5, 0xBA, 0xBC, 0xBD, 0xBE, 0xC1, 0xC3, 0xC7,
                                  0xC9, 0xCA, 0xCC, 0xCF, 0xD0, 0xD2, 0xD3, 0xD5, 0xD6, 0xD7};
    for (int row = 0xB0; row <= 0xD7; ++row) {
        const QByteArray inside = GetPinyin2Gbk(bytes({row, 0xA1}));
        const QByteArray outside = GetPinyin2Gbk(bytes({row, 0x50}));
        if (wholeRows.contains(row))
            EXPECT_EQ(outside, inside) << std::hex << row;
        else
            EXPECT_EQ(outside, "") << std::hex << row;
    }
    EXPECT_EQ(GetPinyin2(QStringLiteral("粿")), "J") << "GBK BC40 shares the J row";
}

TEST(PinyinTest, LevelTwoRowsAsShipped)
{
    EXPECT_EQ(rowInitials(0xD8), "CJWGNSPGCGNESYPBTYYZDXYKYGTDJNMJQMBSGZSCYJSYYZPGKBZGYCYWYKGKLJSW"
                                 "KPJQHYZWDDZLSGMRYPYWWCCKZNKYDG");
    EXPECT_EQ(rowInitials(0xF7), "AQTGYLBXMMYGSZLDYDQMJJRGBJTKGDHGKBLQKBDMBYLXWCXYTTYBKMRTJZXQJBH"
                                 "LMHMJJZMQASLDCYXYQDLQCAFYWYXQHZ");
    // Every level-2 character has a letter, but for the three radicals.
    int blanks = 0;
    for (int row = 0xD8; row <= 0xF7; ++row) {
        const QByteArray initials = rowInitials(row);
        ASSERT_EQ(initials.size(), 94) << std::hex << row;
        for (char c : initials) {
            EXPECT_TRUE((c >= 'A' && c <= 'Z') || c == ' ') << std::hex << row;
            blanks += c == ' ';
        }
    }
    EXPECT_EQ(blanks, 3);
    EXPECT_EQ(GetPinyin2Gbk(bytes({0xE2, 0xBB, 0xEC, 0xEA, 0xF2, 0xAE})), "   ");
    // Columns outside A1 to FE have no level-2 character.
    EXPECT_EQ(GetPinyin2Gbk(bytes({0xD8, 0x50})), "");
}

TEST(PinyinTest, GbkBytes)
{
    const QList<QPair<QByteArray, QByteArray>> cases = {
        {"", ""},
        {"ABC 123", "ABC 123"},
        // a lone last lead byte is kept as it is
        {bytes({0xB9, 0xAC, 0xB1}), bytes({'G', 0xB1})},
        {bytes({'x', 0xD8}), bytes({'x', 0xD8})},
        {bytes({0x81}), bytes({0x81})},
        // symbol rows and the rows past level 2 give nothing
        {bytes({0xA3, 0xC1, 0xA1, 0xA3, 0xF8, 0xA1, 'a'}), "a"},
        // a GBK character below row A0 is taken whole: "們好" must not read
        // its second byte with the first byte of "好"
        {bytes({0x82, 0x83, 0xBA, 0xC3}), "H"},
        // a byte below A0 that starts no GBK character is kept
        {bytes({0x80, 'a'}), bytes({0x80, 'a'})},
        {bytes({0x85, 0x7F}), bytes({0x85, 0x7F})},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(GetPinyin2Gbk(text), expected) << text.toHex().toStdString();
}

TEST(PinyinTest, TextAndGbkFormsAgree)
{
    // Every two-byte GBK character gives through the text form what its bytes
    // give through the byte form.
    QStringDecoder decoder("GBK", QStringDecoder::Flag::Stateless);
    ASSERT_TRUE(decoder.isValid());
    int checked = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F)
                continue;
            const QByteArray pair = bytes({lead, trail});
            const QString text = decoder.decode(pair);
            if (text.size() != 1 || (text[0].unicode() >= 0xE000 && text[0].unicode() < 0xF900))
                continue; // user-defined area: no character of its own
            ASSERT_EQ(GetPinyin2(text).toLatin1(), GetPinyin2Gbk(pair))
                << pair.toHex().toStdString();
            ++checked;
        }
    }
    EXPECT_GT(checked, 21000);
}
