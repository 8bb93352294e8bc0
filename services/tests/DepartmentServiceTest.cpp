// The department tree, on both engines.
#include "TestBook.h"
#include "qmDepartmentService.h"
#include "qmEntitys.h"
#include "qmSession.h"

// Checks TDepartmentService on a small tree: the lists with their display columns, the search
// above and below a department, saving, and deleting a branch. makeTree inserts the rows directly,
// so ids and parents are known, and column reads one field in row order, so a comparison covers
// both content and sorting. The deleting tests release the loaded entity model first, so that the
// shipped one is in use, and release it again at their end.
class DepartmentServiceTest : public TestBookFixture {
protected:
    TqmSession& s() { return *TqmSession::GetSession(); }
    // The defaults give a live, ordinary department; an empty parent puts it at the top.
    void addDepartment(const QString& id, const QString& code, const QString& name,
                       const QString& parent, const QString& type = "NORMAL_DPT", int isDelete = 0)
    {
        s().Execute("INSERT INTO Department (DepartmentID, Code, Name, ParentID, DepartmentType,"
                    " IsDelete) VALUES (:ID, :Code, :Name, :Parent, :Type, :Del)",
                    TqmParameters()
                        .Add("ID", id)
                        .Add("Code", code)
                        .Add("Name", name)
                        .Add("Parent", parent)
                        .Add("Type", type)
                        .Add("Del", isDelete));
    }
    // 01 总店 > 0101 前厅 > 010101 吧台 (desk); 0102 后厨; 02 分店 (recycled).
    void makeTree()
    {
        addDepartment("D1", "01", "总店", "");
        addDepartment("D11", "0101", "前厅", "D1");
        addDepartment("D111", "010101", "吧台", "D11", "BAR_DPT");
        addDepartment("D12", "0102", "后厨", "D1");
        addDepartment("D2", "02", "分店", "", "NORMAL_DPT", 1);
    }
    // Runs the cursor to the end, so a caller must use First or Locate before it reads a single
    // row from the same dataset.
    static QStringList column(TqmDataSet& ds, const QString& field)
    {
        QStringList values;
        for (ds.First(); !ds.Eof(); ds.Next())
            values << ds.AsString(field);
        return values;
    }
};

TEST_P(DepartmentServiceTest, ListsAndTrees)
{
    makeTree();
    s().Execute("INSERT INTO Stock (StockID, Code, Name) VALUES ('K1', '01', '总仓')");
    s().Execute("UPDATE Department SET StockID = 'K1' WHERE DepartmentID = 'D11'");

    // Empty type and empty search text mean no filter, yet the recycled D2 stays out.
    auto all = TDepartmentService::GetDepartmentAll("", "");
    EXPECT_EQ(column(*all, "DepartmentID"), (QStringList{"D1", "D11", "D111", "D12"}));
    ASSERT_TRUE(all->Locate({"DepartmentID"}, {"D111"}));
    EXPECT_EQ(all->AsString("DeptType"), "收银服务台");
    // This list gives a desk 2 and an ordinary department 1; the edit tree below gives the same
    // two kinds 5 and 0.
    EXPECT_EQ(all->AsInteger("ImageIndexField"), 2);
    EXPECT_EQ(all->AsString("ParentName"), "前厅");
    EXPECT_EQ(all->AsString("CodeName"), "010101 - 吧台");
    // The code, the initials of the name's pinyin and the name itself, parted by blanks.
    EXPECT_EQ(all->AsString("PinyinColumn"), "010101 BT 吧台");
    ASSERT_TRUE(all->Locate({"DepartmentID"}, {"D11"}));
    EXPECT_EQ(all->AsString("DeptType"), "部门");
    EXPECT_EQ(all->AsInteger("ImageIndexField"), 1);
    EXPECT_EQ(all->AsString("StockName"), "总仓");

    // Searches run over code, name and type text, as plain text.
    EXPECT_EQ(column(*TDepartmentService::GetDepartmentAll("", "收银"), "DepartmentID"),
              (QStringList{"D111"}));
    // The text may match part of a code: 0101 is found in 0101 and 010101, but not in 01 or 0102.
    EXPECT_EQ(column(*TDepartmentService::GetDepartmentAll("", "0101"), "DepartmentID"),
              (QStringList{"D11", "D111"}));
    // Both filters must hold, so the desk D111 matches the text but drops out by its type.
    EXPECT_EQ(column(*TDepartmentService::GetDepartmentAll("NORMAL_DPT", "0101"), "DepartmentID"),
              (QStringList{"D11"}));
    // As a LIKE wildcard this would match all rows; as a plain character it is in none of them.
    EXPECT_TRUE(TDepartmentService::GetDepartmentAll("", "%")->IsEmpty());
    EXPECT_TRUE(TDepartmentService::GetDepartmentAll("", "' OR '1'='1")->IsEmpty());
    // D3 stays in the book, so the tree lists further down include it.
    addDepartment("D3", "AB_1", "O'Neil", "");
    // The match runs across the end of the code into the name: AB_1 and O'Neil joined contain
    // ab_1o'n.
    EXPECT_EQ(column(*TDepartmentService::GetDepartmentAll("", "ab_1o'n"), "DepartmentID"),
              (QStringList{"D3"}))
        << "letter case ignored, quote and underscore taken as they are";

    auto tree = TDepartmentService::GetDepartmentEditTree();
    ASSERT_TRUE(tree->Locate({"DepartmentID"}, {"D111"}));
    EXPECT_EQ(tree->AsString("CodeName"), "010101 - 吧台【收银】");
    EXPECT_EQ(tree->AsString("DeptType"), "服务台");
    EXPECT_EQ(tree->AsInteger("ImageIndexField"), 5);
    ASSERT_TRUE(tree->Locate({"DepartmentID"}, {"D12"}));
    EXPECT_EQ(tree->AsInteger("ImageIndexField"), 0);
    EXPECT_FALSE(tree->Locate({"DepartmentID"}, {"D2"}));

    // The list starts with a NIL row that stands for no department. The empty id in the second
    // argument brings in no recycled row.
    auto list = TDepartmentService::GetDepartmentTreeList("", {""});
    EXPECT_EQ(column(*list, "DepartmentID"),
              (QStringList{"NIL", "D1", "D11", "D111", "D12", "D3"}));
    list->First();
    EXPECT_EQ(list->AsString("CodeName"), "【无】");
    EXPECT_EQ(list->AsString("ParentID"), "");
    // An id in the second argument brings in that recycled department, at its place by code (02
    // after 0102) and marked in CodeName. The type filter takes out the desk D111.
    list = TDepartmentService::GetDepartmentTreeList("NORMAL_DPT", {"D2"});
    EXPECT_EQ(column(*list, "DepartmentID"), (QStringList{"NIL", "D1", "D11", "D12", "D2", "D3"}));
    ASSERT_TRUE(list->Locate({"DepartmentID"}, {"D2"}));
    EXPECT_EQ(list->AsString("CodeName"), "02 - 分店[已删除到回收站]");
}

TEST_P(DepartmentServiceTest, BelowAndCycles)
{
    makeTree();
    // The first argument is the upper department, the second the one looked for below it, at
    // whatever depth: D111 is two levels under D1.
    EXPECT_TRUE(TDepartmentService::IsChildDepartment("D1", "D111"));
    EXPECT_TRUE(TDepartmentService::IsChildDepartment("D11", "D111"));
    EXPECT_FALSE(TDepartmentService::IsChildDepartment("D12", "D111"));
    EXPECT_FALSE(TDepartmentService::IsChildDepartment("D111", "D1"));
    EXPECT_FALSE(TDepartmentService::IsChildDepartment("D1", "D1"));
    EXPECT_FALSE(TDepartmentService::IsChildDepartment("D1", "NONE"));
    EXPECT_EQ(TDepartmentService::GetChildDepartment("D1"), (QStringList{"D11", "D111", "D12"}));
    EXPECT_EQ(TDepartmentService::GetChildDepartment("D111"), QStringList());

    // A tree that runs in a circle: answers come back, nothing is repeated.
    addDepartment("C1", "91", "环一", "C3");
    // The parents run from C1 to C3, from C3 to C2 and from C2 back to C1, so a walk upwards never
    // meets an empty ParentID and needs another way to end.
    addDepartment("C2", "92", "环二", "C1");
    addDepartment("C3", "93", "环三", "C2");
    // Going up from C1 passes C3 and C2 and comes back to C1, so here a department does count as
    // below itself, unlike D1 above.
    EXPECT_TRUE(TDepartmentService::IsChildDepartment("C1", "C1"));
    EXPECT_TRUE(TDepartmentService::IsChildDepartment("C1", "C3"));
    EXPECT_FALSE(TDepartmentService::IsChildDepartment("D1", "C2"));
    // The start is left out of its own list even though the circle leads back to it.
    EXPECT_EQ(TDepartmentService::GetChildDepartment("C1"), (QStringList{"C2", "C3"}));
}

TEST_P(DepartmentServiceTest, SaveDrawsTheKey)
{
    auto ds = TDepartmentService::GetDepartmentByID("");
    ds->Append();
    ds->SetValue("Code", "05");
    ds->SetValue("Name", "外卖部");
    ds->Post();
    ASSERT_TRUE(TDepartmentService::SaveDepartment(ds.get()));
    ds->First();
    // The save writes the new key back into the caller's dataset; DepartmentID was not set before
    // it.
    const QString id = ds->AsString("DepartmentID");
    ASSERT_FALSE(id.isEmpty());
    auto saved = TDepartmentService::GetDepartmentByID(id);
    // The type was not set above, so the save has filled in the default.
    EXPECT_EQ(saved->AsString("DepartmentType"), "NORMAL_DPT");
    EXPECT_EQ(saved->AsString("ParentID"), "");
}

TEST_P(DepartmentServiceTest, DeletingABranch)
{
    TqmEntitys::ReleaseEntitys(); // the shipped model
    makeTree();
    addDepartment("D4", "04", "独立", "");
    // A waiter works in the front room, a station belongs to the head office.
    s().Execute("INSERT INTO Employee (EmployeeID, Code, Name, DepartmentID)"
                " VALUES ('E1', '001', '张三', 'D11')");
    s().Execute("INSERT INTO PosSite (PosSiteID, Code, DepartmentID) VALUES ('S1', '0001', 'D1')");
    ASSERT_TRUE(TDepartmentService::DeleteDepartment("D1"));
    auto rows = s().ExecQuery("SELECT DepartmentID, ParentID, IsDelete, DeleteTime FROM Department"
                              " ORDER BY DepartmentID");
    // E1 uses D11 and S1 uses D1, so these two are recycled and not erased; D111 and D12 have no
    // user.
    EXPECT_EQ(column(*rows, "DepartmentID"), (QStringList{"D1", "D11", "D2", "D4"}))
        << "the unused desk and kitchen are erased";
    for (const char* id : {"D1", "D11"}) {
        ASSERT_TRUE(rows->Locate({"DepartmentID"}, {id}));
        EXPECT_EQ(rows->AsInteger("IsDelete"), 1) << id;
        // D11 had D1 as its parent; the link is cut when the branch is recycled.
        EXPECT_EQ(rows->AsString("ParentID"), "") << id;
        EXPECT_FALSE(rows->IsNull("DeleteTime")) << id;
    }
    EXPECT_EQ(column(*TDepartmentService::GetDepartmentEditTree(), "DepartmentID"),
              (QStringList{"D4"}));
    // An unused top department simply goes; an unknown one changes nothing.
    ASSERT_TRUE(TDepartmentService::DeleteDepartment("D4"));
    ASSERT_TRUE(TDepartmentService::DeleteDepartment("NONE"));
    // D1, D11 and D2 are left, all of them recycled.
    EXPECT_EQ(s().ExecQueryScale("SELECT COUNT(*) FROM Department").toInt(), 3);
    TqmEntitys::ReleaseEntitys();
}

TEST_P(DepartmentServiceTest, ABranchThatCannotBeDeletedWholeStaysWhole)
{
    TqmEntitys::ReleaseEntitys(); // the shipped model
    makeTree();
    // The book refuses to let the top department go, after its branch.
    if (engine() == TestEngine::SQLite) {
        s().Execute("CREATE TRIGGER KeepD1 BEFORE DELETE ON Department WHEN OLD.DepartmentID = 'D1'"
                    " BEGIN SELECT RAISE(ABORT, 'D1 stays'); END");
    } else {
        // RETURN OLD lets the delete of other rows go on. A BEFORE trigger that returned NULL
        // would silently skip them, and the branch would look whole without any rollback.
        s().Execute("CREATE FUNCTION KeepD1() RETURNS trigger LANGUAGE plpgsql AS $$"
                    " BEGIN IF OLD.DepartmentID = 'D1' THEN RAISE EXCEPTION 'D1 stays'; END IF;"
                    " RETURN OLD; END $$");
        s().Execute("CREATE TRIGGER KeepD1 BEFORE DELETE ON Department"
                    " FOR EACH ROW EXECUTE FUNCTION KeepD1()");
    }
    EXPECT_THROW(TDepartmentService::DeleteDepartment("D1"), TqmException);
    // On PostgreSQL a transaction left open after the error would refuse the query below.
    EXPECT_FALSE(s().InTransaction());
    // D2 was recycled from the start and is filtered out, so the four rows are the whole branch as
    // it was.
    auto rows = s().ExecQuery("SELECT DepartmentID FROM Department WHERE IsDelete = 0"
                              " ORDER BY DepartmentID");
    EXPECT_EQ(column(*rows, "DepartmentID"), (QStringList{"D1", "D11", "D111", "D12"}))
        << "the sub-departments went without their head";
    TqmEntitys::ReleaseEntitys();
}

// GoogleTest runs a TEST_P only once its suite is instantiated, so a new fixture needs such a line
// too.
QM_INSTANTIATE_BOOK_TESTS(DepartmentServiceTest);
