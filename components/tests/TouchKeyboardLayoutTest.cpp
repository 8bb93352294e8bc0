// Keyboard layouts: the shipped documents, reading a document and the rules
// on keys.
#include "qmTouchKeyboard.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

TEST(KeyboardLayouts, EveryShippedLayoutLoadsWithItsKeys)
{
    // The minimum sizes are read from the document, while width and height are the results
    // expected from ComputeSize.
    struct Shipped {
        const char* type;
        int minWidth, minHeight, width, height, groups;
    };
    const Shipped shipped[] = {
        {"Standard", 550, 180, 752, 192, 2},    {"Login", 550, 180, 704, 192, 2},
        {"NumInt", 100, 80, 192, 192, 1},       {"Number", 100, 80, 192, 192, 1},
        {"Number1", 100, 80, 192, 192, 1},      {"StandardChar", 380, 200, 530, 192, 1},
        {"StandardNum", 280, 120, 272, 192, 2},
    };
    // The list is compared as a whole, so the order of the names matters too.
    EXPECT_EQ(TKeyboardLayouts::GetLayoutNames(),
              QStringList({"Standard", "Login", "NumInt", "Number", "Number1", "StandardChar",
                           "StandardNum"}));
    for (const auto& s : shipped) {
        SCOPED_TRACE(s.type);
        TVirtualKeyLayout* layout = TKeyboardLayouts::Find(QString::fromLatin1(s.type));
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->MinWidth, s.minWidth);
        EXPECT_EQ(layout->MinHeight, s.minHeight);
        // The size is converted to int to match the signed field of the table.
        ASSERT_EQ(int(layout->KeyGroups.size()), s.groups);
        ASSERT_EQ(layout->ButtonStyles.Count(), 3);
        ASSERT_NE(layout->ButtonStyles.ItemByID("F"), nullptr);
        EXPECT_EQ(layout->ButtonStyles.ItemByID("F")->TextColor, QColor(0xf4, 0xd9, 0x81));
        // Width and Height are checked only after this call, which works them out for the layout.
        layout->ComputeSize();
        EXPECT_EQ(layout->Width, s.width);
        EXPECT_EQ(layout->Height, s.height);
        // Shipped layouts have no row without keys, although the reader accepts such a row, as a
        // later test shows.
        for (const auto& group : layout->KeyGroups)
            for (const auto& row : group.KeyRows)
                EXPECT_FALSE(row.Keys.empty());
    }
}

TEST(KeyboardLayouts, FindTakesTheTypeExactly)
{
    // Differs from an existing type only in the case of its first letter, which is enough to find
    // nothing.
    EXPECT_EQ(TKeyboardLayouts::Find("number"), nullptr);
    ASSERT_NE(TKeyboardLayouts::Find("Number"), nullptr);
    EXPECT_EQ(TKeyboardLayouts::Find("Number")->KeyboardType, QStringLiteral("Number"));
    EXPECT_EQ(TKeyboardLayouts::GetCount(), 7);
}

TEST(KeyboardLayouts, ShippedKeysCarryTheirFormsAndIDs)
{
    const TVirtualKeyLayout* standard = TKeyboardLayouts::Find("Standard");
    ASSERT_NE(standard, nullptr);
    // Group 0 holds the letter block; the test picks keys by position, so moving a row or key in
    // the shipped document breaks it.
    const auto& letters = standard->KeyGroups.at(0).KeyRows;
    const TVirtualKey& a = letters.at(1).Keys.at(0);
    EXPECT_EQ(a.ScanCode, 30);
    // A Vk of -1 leaves the key to be identified by its scan code; GetVirtualKey turns scan code
    // 30 into 'A', as the last test shows.
    EXPECT_EQ(a.Vk, -1);
    ASSERT_EQ(a.Modifiers.size(), 2);
    EXPECT_EQ(a.Modifiers.at(0).Caption, QStringLiteral("A"));
    EXPECT_EQ(a.Modifiers.at(1).ModifierName, QStringLiteral("ctrl"));
    EXPECT_EQ(a.Modifiers.at(1).SmallCaption, QStringLiteral("全选"));
    const TVirtualKey& enter = letters.at(1).Keys.back();
    // The enter key is marked custom and carries an ID by which it can be recognised.
    EXPECT_EQ(enter.KeyID, QStringLiteral("_VKRETURN"));
    EXPECT_TRUE(enter.Flags.testFlag(TVirtualKeyFlag::kfCustom));
    EXPECT_TRUE(enter.Flags.testFlag(TVirtualKeyFlag::kfStretchHoriz));
    const TVirtualKey& caps = letters.at(2).Keys.front();
    EXPECT_EQ(caps.KeyImage, kiCaps);
    EXPECT_TRUE(caps.Flags.testFlag(TVirtualKeyFlag::kfToggle));

    const TVirtualKeyLayout* number = TKeyboardLayouts::Find("Number");
    ASSERT_NE(number, nullptr);
    const TVirtualKey& fifty = number->KeyGroups.at(0).KeyRows.at(2).Keys.back();
    EXPECT_EQ(fifty.KeyID, QStringLiteral("_NUM_50"));
    // Negative and different from -1: such a key stands for no real keyboard key, and
    // GetVirtualKey gives 0 for both of its codes.
    EXPECT_EQ(fifty.Vk, -50);
}

TEST(KeyboardLayouts, MissingMembersReadAsZeroEmptyAndBlack)
{
    // The document mixes absent members, explicit nulls, unknown names and odd letter case, to
    // show that none of them makes loading fail.
    TVirtualKeyLayout layout;
    ASSERT_TRUE(layout.LoadFromJson(R"({
        "KeyboardType": "T",
        "ButtonStyles": [{"ID": "D", "BkColor": "$0000ff", "TextColor": "255"}],
        "KeyGroups": [{"KeyRows": [{"Keys": [
            {"ScanCode": 58, "KeyImage": "KICAPS", "Flags": ["KFTOGGLE", "kfNoSuchFlag"],
             "Modifiers": null},
            {"Vk": -50, "KeyImage": "kiNoSuchImage", "Caption": "50", "Flags": null}
        ]}, {"Keys": null}]}],
        "Extra": 1
    })"));
    ASSERT_EQ(layout.KeyGroups.size(), 1u);
    ASSERT_EQ(layout.KeyGroups[0].KeyRows.size(), 2u);
    // A null list of keys gives an empty row; the row itself still counts, hence two rows above.
    EXPECT_TRUE(layout.KeyGroups[0].KeyRows[1].Keys.empty());
    const TVirtualKey& caps = layout.KeyGroups[0].KeyRows[0].Keys.at(0);
    EXPECT_EQ(caps.FontSize, 0); // not the 14 of a key made in code
    EXPECT_EQ(caps.Width, 0);
    // An absent Vk reads as 0 and not as -1, the value that would leave the choice to the scan
    // code.
    EXPECT_EQ(caps.Vk, 0);
    // Image and flag names match without regard to case: KICAPS and KFTOGGLE are both understood.
    EXPECT_EQ(caps.KeyImage, kiCaps);
    // The unknown flag is dropped and the known one beside it kept.
    EXPECT_EQ(caps.Flags, TVirtualKeyFlags(TVirtualKeyFlag::kfToggle));
    EXPECT_TRUE(caps.Modifiers.isEmpty());
    const TVirtualKey& fifty = layout.KeyGroups[0].KeyRows[0].Keys.at(1);
    // An unknown image name falls back to showing text.
    EXPECT_EQ(fifty.KeyImage, kiText);
    EXPECT_EQ(fifty.Vk, -50);

    const TButtonStyle* style = layout.ButtonStyles.ItemByID("D");
    ASSERT_NE(style, nullptr);
    // The lowest byte is red, so $0000ff is pure red. The decimal text "255" is the same number
    // and gives the same colour.
    EXPECT_EQ(style->BkColor, QColor(255, 0, 0)); // $bbggrr
    EXPECT_EQ(style->TextColor, QColor(255, 0, 0));
    EXPECT_EQ(style->BkColorDisabled, QColor(0, 0, 0));
    // Style IDs, unlike image and flag names, are matched with their case.
    EXPECT_EQ(layout.ButtonStyles.ItemByID("d"), nullptr);
}

// A layout's member names may stand without quotes, its absent arrays as
// null; a text in quotes is read as it stands, a colon or a brace in it too.
TEST(KeyboardLayouts, MemberNamesWithoutQuotesAreRead)
{
    TVirtualKeyLayout layout;
    ASSERT_TRUE(layout.LoadFromJson(R"({
        KeyboardName: "Bare", KeyboardType: "Bare:{T}", MinWidth: 100,
        ButtonStyles: [{ID: "D", BkColor: "$0000ff"}],
        KeyGroups: [{LeftOffset: 2, KeyRows: [{TopMargin: 1, Keys: [
            {ScanCode: 2, Caption: "1", Width: 48, KeyID: "_A: b", Flags: null, Modifiers: null},
            {Vk: -10, Caption: "10", Width: 96, Flags: ["kfCustom"], Modifiers: [
                {ModifierName: "caps", Caption: "X"}]}
        ]}]}]
    })"));
    EXPECT_EQ(layout.KeyboardName, QStringLiteral("Bare"));
    // The colon and the braces inside the quotes must not be taken for structure, or T would be
    // treated as a member name.
    EXPECT_EQ(layout.KeyboardType, QStringLiteral("Bare:{T}"));
    EXPECT_EQ(layout.MinWidth, 100);
    ASSERT_NE(layout.ButtonStyles.ItemByID("D"), nullptr);
    EXPECT_EQ(layout.ButtonStyles.ItemByID("D")->BkColor, QColor(255, 0, 0));
    ASSERT_EQ(layout.KeyGroups.size(), 1u);
    EXPECT_EQ(layout.KeyGroups[0].LeftOffset, 2);
    const auto& keys = layout.KeyGroups[0].KeyRows.at(0).Keys;
    ASSERT_EQ(keys.size(), 2u);
    // The same trap in a harder form: the quoted text itself looks like a name followed by a
    // colon.
    EXPECT_EQ(keys.at(0).KeyID, QStringLiteral("_A: b"));
    EXPECT_EQ(keys.at(0).ScanCode, 2);
    EXPECT_EQ(keys.at(1).Vk, -10);
    EXPECT_EQ(keys.at(1).Width, 96);
    // One key has null here and the other a real array, so both forms are read side by side.
    ASSERT_EQ(keys.at(1).Modifiers.size(), 1);
    EXPECT_EQ(keys.at(1).Modifiers.at(0).Caption, QStringLiteral("X"));
}

TEST(KeyboardLayouts, ADocumentThatIsNotJsonGivesNoKeys)
{
    TVirtualKeyLayout layout;
    // The text breaks off inside an open array. Loading reports failure and leaves no half-read
    // groups behind.
    EXPECT_FALSE(layout.LoadFromJson("{KeyboardType: \"T\", KeyGroups: ["));
    EXPECT_TRUE(layout.KeyGroups.empty());
    // Computing the size of a layout without groups must work and give 0.
    layout.ComputeSize();
    EXPECT_EQ(layout.Width, 0);
}

TEST(KeyboardLayouts, ButtonStylesReplaceOnlyAnExistingStyle)
{
    TButtonStyles styles;
    TButtonStyle d;
    d.ID = "D";
    styles.Add(d);
    TButtonStyle red;
    red.ID = "D";
    red.BkColor = Qt::red;
    // No style has the ID X, so this call must neither add one nor change D; the count stays at 1.
    styles.SetItemByID("X", red);
    EXPECT_EQ(styles.Count(), 1);
    styles.SetItemByID("D", red);
    // The style in the list is now red, while d keeps the values it was created with, so replacing
    // an entry does not reach back to the object that was added.
    EXPECT_EQ(styles.ItemByID("D")->BkColor, QColor(Qt::red));
    // A style made in code.
    EXPECT_EQ(d.BkColor, QColor(60, 60, 60));
    EXPECT_EQ(d.BorderColorPress, QColor(255, 255, 255));
}

TEST(KeyboardLayouts, KeyEquality)
{
    // Builds a key from its two codes alone, leaving the other fields at their defaults.
    auto key = [](qint16 vk, qint16 scan) {
        TVirtualKey k;
        k.Vk = vk;
        k.ScanCode = scan;
        return k;
    };
    // Equality depends on the order of the arguments. If the first key has scan code -1, the Vk
    // values decide, so 20/-1 equals 20/58. The other way round the scan codes 58 and -1 are
    // compared and differ. An equal scan code is not enough by itself: -10/-12 and -50/-12 share
    // one but are different keys.
    struct Case {
        TVirtualKey a, b;
        bool equal;
    };
    const Case cases[] = {
        {key(-1, 30), key(-1, 30), true},      {key(-1, 30), key(-1, 31), false},
        {key(20, -1), key(20, 58), true}, // no scan code first: the Vk decides
        {key(20, 58), key(20, -1), false},     {key(-1, -1), key(-1, 14), true},
        {key(-10, -12), key(-50, -12), false}, {key(-1, -11), key(-1, -12), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TVirtualKey::Equals(c.a, c.b), c.equal)
            << c.a.Vk << "/" << c.a.ScanCode << " vs " << c.b.Vk << "/" << c.b.ScanCode;
}

TEST(KeyboardLayouts, CompletingAKey)
{
    // The missing half is filled in from the other: scan code 30 yields 'A', and Vk 13 yields scan
    // code 28. A key that has both is returned unchanged.
    EXPECT_EQ(GetVirtualKey(VKey(-1, 30)), VKey('A', 30));
    EXPECT_EQ(GetVirtualKey(VKey(13, -1)), VKey(13, 28));
    EXPECT_EQ(GetVirtualKey(VKey(37, 75)), VKey(37, 75));
    // Codes that belong to no real key cannot be completed, so both halves come back as 0. The
    // next line shows the same for a key whose Vk is -1 and whose scan code is negative.
    EXPECT_EQ(GetVirtualKey(VKey(-50, -12)), VKey(0, 0));
    EXPECT_EQ(GetVirtualKey(VKey(-1, -16)), VKey(0, 0));
}
