// Dining memos, cook notes and their types, on both engines.
#include "DataSetColumn.h"
#include "TestBook.h"
#include "qmDiningService.h"
#include "qmSession.h"

// Writes memos, cook notes and note types into a test book and checks what TDiningService reads
// back. saveMemos and saveNote go through the service's own saves, while addType and addNote
// insert rows by SQL under fixed keys, so a test can expect exact IDs and states the saves might
// not produce. The transaction test compares cookNoteMark before and after a save to see whether
// the mark moved together with the note.
class DiningMemoServiceTest : public TestBookFixture {
protected:
    TqmSession& s() { return *TqmSession::GetSession(); }
    // The values come back sorted, so expected lists must be written in sorted order. The order of
    // the rows has to be checked on the data set itself.
    static QStringList column(TqmDataSet& ds, const QString& field)
    {
        return SortedColumnValues(ds, field);
    }
    // New memos of a kind through the service; their IDs.
    QStringList saveMemos(const QString& type, const QStringList& texts)
    {
        // An empty ID matches no memo, which gives an empty data set with the right columns to
        // append to.
        auto ds = TDiningService::getDiningMemoByID(QString());
        for (const QString& text : texts) {
            ds->Append();
            ds->SetValue("MemoType", type);
            ds->SetValue("Memo", text);
        }
        // No Post is called after the last row, so the save is also exercised on a row that was
        // not posted explicitly.
        EXPECT_TRUE(TDiningService::SaveDiningMemo(ds.get()));
        QStringList ids;
        for (ds->First(); !ds->Eof(); ds->Next())
            ids << ds->AsString("MemoID");
        // The IDs are in the order of the texts: ids[0] belongs to texts[0], and the callers rely
        // on it.
        return ids;
    }
    void addType(const QString& id, const QString& code, const QString& name, int isDelete = 0)
    {
        s().Execute(
            "INSERT INTO CookNoteType (TypeID, Code, Name, IsDelete)"
            " VALUES (:ID, :Code, :Name, :Del)",
            TqmParameters().Add("ID", id).Add("Code", code).Add("Name", name).Add("Del", isDelete));
    }
    void addNote(const QString& id, const QString& typeID, const QString& note)
    {
        // Bypasses SaveCookNote: the text is stored exactly as given, blanks included.
        s().Execute("INSERT INTO CookNote (NoteID, TypeID, Note) VALUES (:ID, :Type, :Note)",
                    TqmParameters().Add("ID", id).Add("Type", typeID).Add("Note", note));
    }
    // A new note through the service (noteID empty: one is drawn); its ID.
    QString saveNote(const QString& noteID, const QString& typeID, const QString& note)
    {
        auto ds = TDiningService::getCookNoteByID(QString());
        ds->Append();
        // Setting the key by hand lets a test provoke a duplicate; left unset, the ID is filled in
        // on the way through the service.
        if (!noteID.isEmpty())
            ds->SetValue("NoteID", noteID);
        ds->SetValue("TypeID", typeID);
        ds->SetValue("Note", note);
        TDiningService::SaveCookNote(ds.get());
        // Read from the same data set after the save. When the save throws, the exception passes
        // through to the test and no ID is returned.
        return ds->AsString("NoteID");
    }
    qint64 cookNoteMark()
    {
        // A null result converts to 0, so 0 stands for notes that were never marked as changed.
        return s()
            .ExecQueryScale("SELECT DataSynVersion FROM DataSyn WHERE DataSynEntity = 'CookNote'")
            .toLongLong();
    }
};

TEST_P(DiningMemoServiceTest, MemosByKindAndTheirSave)
{
    // Saved under the constant but read below by the literal REFUND_DISH_MEMO, so a changed
    // constant makes the test fail.
    const QStringList ids = saveMemos(TDiningService::RefundDishMemo, {"上错菜", "客人不要了"});
    saveMemos(TDiningService::AllDiscountMemo, {"老顾客"});
    ASSERT_EQ(ids.size(), 2);
    EXPECT_FALSE(ids[0].isEmpty());
    EXPECT_NE(ids[0], ids[1]) << "each new row gets its own ID";

    EXPECT_EQ(column(*TDiningService::getDiningMemoByType("REFUND_DISH_MEMO"), "Memo"),
              (QStringList{"上错菜", "客人不要了"}));
    auto view = TDiningService::getDiningMemoViewByType("REFUND_DISH_MEMO");
    // PinyinColumn joins the pinyin initials and the text: shang cuo cai gives SCC, then a blank
    // and the memo itself.
    ASSERT_TRUE(view->Locate({"MemoID"}, {ids[0]}));
    EXPECT_EQ(view->AsString("PinyinColumn"), "SCC 上错菜");
    auto one = TDiningService::getDiningMemoByID(ids[1]);
    ASSERT_EQ(one->RecordCount(), 1);
    EXPECT_EQ(one->AsString("Memo"), "客人不要了");

    EXPECT_TRUE(TDiningService::IsExistDiningMemo("上错菜", "REFUND_DISH_MEMO"));
    EXPECT_FALSE(TDiningService::IsExistDiningMemo("上错菜", "ALL_DISCOUNT_MEMO"))
        << "of another kind";
    // The whole text has to match; the beginning of a stored memo does not count as existing.
    EXPECT_FALSE(TDiningService::IsExistDiningMemo("上错", "REFUND_DISH_MEMO"));

    // An edit is written back to its own row.
    one->Edit();
    one->SetValue("Memo", "客人退菜");
    ASSERT_TRUE(TDiningService::SaveDiningMemo(one.get()));
    EXPECT_EQ(TDiningService::getDiningMemoByID(ids[1])->AsString("Memo"), "客人退菜");
}

// What the user types is searched for as it stands: quotes and the LIKE
// wildcards find only themselves, and pinyin initials may be typed in lower case.
TEST_P(DiningMemoServiceTest, SearchesTakeTheTypedTextAsItStands)
{
    saveMemos("MENU_TASTE_MEMO",
              {"不要辣", "少盐", "100%满意", "加_辣", "O'Brien的口味", "反斜杠\\要", "微辣"});
    // Shares the beginning 不要 with a taste memo, so a search that ignored the kind would return
    // both.
    saveMemos("CHECK_RETURN_MEMO", {"不要了"});
    // Notes containing 辣 are spread over both types, N1 and N3 in T1 and N6 in T2, so that
    // narrowing by type shows in the result.
    addType("T1", "01", "口味");
    addType("T2", "02", "火候");
    addNote("N1", "T1", "不要辣");
    addNote("N2", "T1", "100%满意");
    addNote("N3", "T1", "加_辣");
    addNote("N4", "T2", "O'Brien的口味");
    addNote("N5", "T2", "反斜杠\\要");
    addNote("N6", "T2", "微辣");

    struct Case {
        const char* search;
        QStringList memos;
        QStringList notes;
    };
    // Taken as a wildcard, % would return all seven memos and all six notes; taken as text it
    // finds one of each. The quoted conditions must likewise stay plain text and find nothing. The
    // initials byl stand for bu yao la.
    const Case cases[] = {
        {"辣", {"不要辣", "加_辣", "微辣"}, {"N1", "N3", "N6"}},
        {"byl", {"不要辣"}, {"N1"}}, // pinyin initials, lower case
        {"%", {"100%满意"}, {"N2"}},
        {"_", {"加_辣"}, {"N3"}},
        {"'", {"O'Brien的口味"}, {"N4"}},
        {"o'b", {"O'Brien的口味"}, {"N4"}}, // letter case ignored
        {"\\", {"反斜杠\\要"}, {"N5"}},
        {"' OR '1'='1", {}, {}},
        {"%' --", {}, {}},
        {"没有", {}, {}},
    };
    for (const Case& c : cases) {
        const QString search = QString::fromUtf8(c.search);
        EXPECT_EQ(
            column(*TDiningService::SearchDiningMemoByType(search, "MENU_TASTE_MEMO"), "Memo"),
            c.memos)
            << c.search;
        // An empty type ID means notes of every type.
        EXPECT_EQ(column(*TDiningService::SearchCookNote(search, QString()), "NoteID"), c.notes)
            << c.search;
    }
    EXPECT_EQ(column(*TDiningService::SearchDiningMemoByType("不要", "CHECK_RETURN_MEMO"), "Memo"),
              (QStringList{"不要了"}))
        << "only memos of the kind";

    // The type narrows the notes; without a text it gives all of the type,
    // without either all notes.
    EXPECT_EQ(column(*TDiningService::SearchCookNote("辣", "T2"), "NoteID"), (QStringList{"N6"}));
    EXPECT_EQ(column(*TDiningService::SearchCookNote("", "T1"), "NoteID"),
              (QStringList{"N1", "N2", "N3"}));
    EXPECT_EQ(TDiningService::SearchCookNote("", "")->RecordCount(), 6);
    // The type ID is a plain value too: no type has this key, so no note is found.
    EXPECT_TRUE(TDiningService::SearchCookNote("", "' OR '1'='1")->IsEmpty());
}

TEST_P(DiningMemoServiceTest, ExistingNotesAreFoundWithoutTheBlanksAround)
{
    addType("T1", "01", "口味");
    addNote("N1", "T1", "少放盐");
    // Stored with blanks around it, so the stored side must be trimmed as well as the text asked
    // for.
    addNote("N2", "T1", "  多加葱 ");
    EXPECT_TRUE(TDiningService::IsExistCookNote("  少放盐  "));
    EXPECT_TRUE(TDiningService::IsExistCookNote("多加葱"));
    EXPECT_FALSE(TDiningService::IsExistCookNote("少放"));
    EXPECT_FALSE(TDiningService::IsExistCookNote("' OR '1'='1"));
}

TEST_P(DiningMemoServiceTest, NoteTypesAndTheDefaultType)
{
    EXPECT_EQ(TDiningService::GetDefaultCookNoteTypeID(), "") << "no types";
    // IDs and codes run in opposite order: the lowest live code, 02, belongs to T2, while the
    // lowest live ID is T1. The deleted T0 has the lowest code of all and must be passed over.
    addType("T2", "02", "火候");
    addType("T1", "03", "口味");
    addType("T0", "01", "旧类别", 1);
    EXPECT_EQ(TDiningService::GetDefaultCookNoteTypeID(), "T2")
        << "no type named 其他: the live type with the lowest code";
    // Has the highest code, so it can become the default through its name alone.
    addType("T9", "09", "其他");
    EXPECT_EQ(TDiningService::GetDefaultCookNoteTypeID(), "T9");
    s().Execute("UPDATE CookNoteType SET IsDelete = 1 WHERE TypeID = 'T9'");
    EXPECT_EQ(TDiningService::GetDefaultCookNoteTypeID(), "T2")
        << "a type in the recycle bin takes no new notes";

    auto live = TDiningService::GetCookNoteTypeView();
    EXPECT_EQ(column(*live, "TypeID"), (QStringList{"T1", "T2"}));
    live->First();
    // Checked on the data set itself, because column() sorts and would hide the order.
    EXPECT_EQ(live->AsString("TypeID"), "T2") << "by code";
    EXPECT_EQ(live->AsString("CodeName"), "02 - 火候");
    EXPECT_EQ(live->AsString("PinyinColumn"), "02 HH 火候");
    EXPECT_EQ(column(*TDiningService::GetCookNoteTypeView({""}), "TypeID"),
              (QStringList{"T1", "T2"}));

    // Naming a deleted type adds it to the live ones, so a note that still refers to it can show
    // its type.
    auto listed = TDiningService::GetCookNoteTypeView({"T0"});
    EXPECT_EQ(column(*listed, "TypeID"), (QStringList{"T0", "T1", "T2"}));
    ASSERT_TRUE(listed->Locate({"TypeID"}, {"T0"}));
    EXPECT_EQ(listed->AsString("CodeName"), "01 - 旧类别[已删除到回收站]");

    // A new type gets its ID from the sequence; getCookNoteTypeByID reads it.
    auto ds = TDiningService::getCookNoteTypeByID(QString());
    EXPECT_TRUE(ds->IsEmpty());
    ds->Append();
    ds->SetValue("Code", "04");
    ds->SetValue("Name", "刀工");
    ASSERT_TRUE(TDiningService::SaveCookNoteType(ds.get()));
    const QString id = ds->AsString("TypeID");
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(TDiningService::getCookNoteTypeByID(id)->AsString("Name"), "刀工");
}

// A cook-note save and its mark for the tablets commit together or not at all.
TEST_P(DiningMemoServiceTest, CookNoteSaveAndItsTabletMarkAreOneTransaction)
{
    addType("T1", "01", "口味");
    const QString id = saveNote("", "T1", "少放盐");
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(TDiningService::getCookNoteByID(id)->AsString("Note"), "少放盐");
    const qint64 mark = cookNoteMark();
    EXPECT_NE(mark, 0) << "the save marked the cook notes changed";

    // A second note with the key of the first is refused by the book: the
    // mark stays where it was.
    EXPECT_THROW(saveNote(id, "T1", "多加葱"), TqmException);
    // A transaction left open here would make the BeginTrans below and every later save part of
    // the failed one.
    EXPECT_FALSE(s().InTransaction());
    EXPECT_EQ(cookNoteMark(), mark);
    EXPECT_FALSE(TDiningService::IsExistCookNote("多加葱"));

    // Inside a caller's transaction the save joins it: the caller's rollback
    // takes the note and the mark back.
    ASSERT_TRUE(s().BeginTrans());
    EXPECT_FALSE(saveNote("", "T1", "不要香菜").isEmpty());
    EXPECT_TRUE(s().InTransaction()) << "the save left the caller's transaction open";
    // The mark must return to the value read before this transaction, which shows that it was
    // written inside it and not on its own.
    s().RollbackTrans();
    EXPECT_FALSE(TDiningService::IsExistCookNote("不要香菜"));
    EXPECT_EQ(cookNoteMark(), mark);
}

// TEST_P only registers the test bodies; without an instantiation none of them would run.
QM_INSTANTIATE_BOOK_TESTS(DiningMemoServiceTest);
