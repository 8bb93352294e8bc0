// Employees, their ranks and the waiter lists, on both engines.
#include "DataSetColumn.h"
#include "TestBook.h"
#include "qmEmployeeService.h"
#include "qmSession.h"

// Checks what TEmployeeService returns and stores for employees and ranks against a small staff of
// fixed keys. The read tests fill the tables with plain SQL through makeStaff and addEmployee,
// then compare the keys of each list, in order, with the rows expected. The save test starts
// without that staff and goes through the service itself, so it can check drawn keys and
// transactions. Helpers and service work on the book of the current session, which the fixture's
// base class provides.
class EmployeeServiceTest : public TestBookFixture {
protected:
    TqmSession& s() { return *TqmSession::GetSession(); }
    static QStringList column(TqmDataSet& ds, const QString& field)
    {
        return ColumnValues(ds, field);
    }
    // Writes the row by SQL, not through SaveEmployee, so a test can choose the key and put an
    // employee straight into the recycle bin. Pass an empty text for no department or rank;
    // ShortCode is left unset.
    void addEmployee(const QString& id, const QString& code, const QString& name, int isWaiter,
                     const QString& department, const QString& rank, int isDelete = 0)
    {
        s().Execute("INSERT INTO Employee (EmployeeID, Code, Name, IsWaiter, DepartmentID, RankID,"
                    " IsDelete) VALUES (:ID, :Code, :Name, :Waiter, :Dept, :Rank, :Del)",
                    TqmParameters()
                        .Add("ID", id)
                        .Add("Code", code)
                        .Add("Name", name)
                        .Add("Waiter", isWaiter)
                        .Add("Dept", department)
                        .Add("Rank", rank)
                        .Add("Del", isDelete));
    }
    // Departments 前厅 (live) and 后厨 (recycled); ranks A级 (live) and B级
    // (recycled); employees 张三 (waiter, 前厅, A级), 李四 (后厨, B级), 王五
    // (waiter without department or rank) and 赵六 (recycled waiter).
    void makeStaff()
    {
        // D2 and R2 are recycled while the live employee E2 still points to them, which gives the
        // lists a live row with recycled names.
        s().Execute("INSERT INTO Department (DepartmentID, Code, Name, IsDelete) VALUES"
                    " ('D1', '01', '前厅', 0), ('D2', '02', '后厨', 1)");
        s().Execute("INSERT INTO EmployeeRank (RankID, Code, Name, IsDelete) VALUES"
                    " ('R1', '01', 'A级', 0), ('R2', '02', 'B级', 1)");
        addEmployee("E1", "001", "张三", 1, "D1", "R1");
        addEmployee("E2", "002", "李四", 0, "D2", "R2");
        addEmployee("E3", "003", "王五", 1, "", "");
        // Department and rank are live here, so only the employee's own IsDelete keeps E4 out of
        // the lists.
        addEmployee("E4", "004", "赵六", 1, "D1", "R1", 1);
    }
};

TEST_P(EmployeeServiceTest, ListsShowLiveOrListedRowsWithTheirNames)
{
    makeStaff();
    auto all = TEmployeeService::GetEmployeeAll("");
    EXPECT_EQ(column(*all, "EmployeeID"), (QStringList{"E1", "E2", "E3"})) << "live, by code";
    // Locate moves the cursor that AsString reads from, so a miss must stop the test before
    // another row is read.
    ASSERT_TRUE(all->Locate({"EmployeeID"}, {"E1"}));
    EXPECT_EQ(all->AsString("DepartmentName"), "前厅");
    EXPECT_EQ(all->AsString("RankName"), "A级");
    EXPECT_EQ(all->AsString("CodeName"), "001- 张三");
    // Code, initials and name joined by blanks: 001, then ZS for 张三, then the name.
    EXPECT_EQ(all->AsString("PinyinColumn"), "001 ZS 张三");
    // A short code of the employee's own is searched before the name's
    // initials.
    s().Execute("UPDATE Employee SET ShortCode = 'ZSAN' WHERE EmployeeID = 'E1'");
    // Read again, because the earlier dataset was fetched before the update.
    all = TEmployeeService::GetEmployeeAll("");
    ASSERT_TRUE(all->Locate({"EmployeeID"}, {"E1"}));
    EXPECT_EQ(all->AsString("PinyinColumn"), "001 ZSAN ZS 张三");
    ASSERT_TRUE(all->Locate({"EmployeeID"}, {"E2"}));
    EXPECT_EQ(all->AsString("DepartmentName"), "后厨[已删除到回收站]");
    EXPECT_EQ(all->AsString("RankName"), "B级[已删除到回收站]");
    ASSERT_TRUE(all->Locate({"EmployeeID"}, {"E3"}));
    // With no department to join, the name is null, not an empty text or the recycle mark alone.
    EXPECT_TRUE(all->IsNull("DepartmentName"));
    EXPECT_TRUE(all->IsNull("RankName"));

    // The listed IDs add to the live rows and do not narrow them: E4 joins E1 to E3.
    auto listed = TEmployeeService::GetEmployeeAll("", {"E4"});
    EXPECT_EQ(column(*listed, "EmployeeID"), (QStringList{"E1", "E2", "E3", "E4"}));
    ASSERT_TRUE(listed->Locate({"EmployeeID"}, {"E4"}));
    EXPECT_EQ(listed->AsString("CodeName"), "004- 赵六[已删除到回收站]");
    EXPECT_EQ(column(*TEmployeeService::GetEmployeeAll("", {""}), "EmployeeID"),
              (QStringList{"E1", "E2", "E3"}))
        << "a list of one empty ID lists nothing more";

    // WAITER keeps the rows with IsWaiter 1 and NORMAL those with 0; E4 is a waiter too but stays
    // out as recycled.
    EXPECT_EQ(column(*TEmployeeService::GetEmployeeAll("WAITER"), "EmployeeID"),
              (QStringList{"E1", "E3"}));
    EXPECT_EQ(column(*TEmployeeService::GetEmployeeAll("NORMAL"), "EmployeeID"),
              (QStringList{"E2"}));

    EXPECT_EQ(column(*TEmployeeService::GetWaiters(), "EmployeeID"), (QStringList{"E1", "E3"}));
    EXPECT_EQ(column(*TEmployeeService::GetWaiterAll(""), "EmployeeID"), (QStringList{"E1", "E3"}));
    // An empty rank means every rank, as above; R1 drops E3, which has none.
    EXPECT_EQ(column(*TEmployeeService::GetWaiterAll("R1"), "EmployeeID"), (QStringList{"E1"}));
    EXPECT_EQ(column(*TEmployeeService::GetWaiterAll("R1", {"E4"}), "EmployeeID"),
              (QStringList{"E1", "E4"}));
    // The text is compared as a rank ID. Were it spliced into the SQL, its OR would hold for every
    // row and the list would not be empty.
    EXPECT_TRUE(TEmployeeService::GetWaiterAll("' OR '1'='1")->IsEmpty());

    EXPECT_EQ(column(*TEmployeeService::GetEmployeeByDepartmentID("D1"), "EmployeeID"),
              (QStringList{"E1"}));
    EXPECT_EQ(column(*TEmployeeService::GetEmployeeByDepartmentID("D1", {"E4"}), "EmployeeID"),
              (QStringList{"E1", "E4"}));

    // Reading by key finds recycled employees too, still with the mark on their name.
    auto view = TEmployeeService::GetEmployeeViewByID("E4");
    ASSERT_EQ(view->RecordCount(), 1);
    EXPECT_EQ(view->AsString("DepartmentName"), "前厅");
    EXPECT_EQ(view->AsString("CodeName"), "004- 赵六[已删除到回收站]");
    EXPECT_EQ(TEmployeeService::GetEmployeeByID("E2")->AsString("Name"), "李四");
    EXPECT_TRUE(TEmployeeService::GetEmployeeByID("NONE")->IsEmpty());
}

// The search box of the employee lists: code, name, department, rank and
// pinyin initials, letter case ignored, the text taken as it was typed.
TEST_P(EmployeeServiceTest, SearchTakesTheTypedTextAsItStands)
{
    makeStaff();
    // The underscore in the code and the quote in the name give the search cases below a row that
    // really holds these characters.
    addEmployee("E5", "0_5", "O'Neil", 0, "", "");
    struct Case {
        const char* search;
        QStringList ids;
    };
    // Matching is by part of a text: 00 finds 001, 002 and 003 but not 0_5. If _ or % acted as
    // wildcards, they would find every live employee instead of E5 alone and none.
    const Case cases[] = {
        {"zs", {"E1"}}, // pinyin initials in lower case
        {"张", {"E1"}},
        {"前厅", {"E1"}}, // department name
        {"a级", {"E1"}},  // rank name, letter case ignored
        {"003", {"E3"}},  // no department, found by its code
        {"00", {"E1", "E2", "E3"}},
        {"_", {"E5"}}, // an underscore is no wildcard
        {"%", {}},
        {"o'n", {"E5"}},
        {"' OR '1'='1", {}},
        {"赵六", {}}, // in the recycle bin
    };
    for (const Case& c : cases)
        EXPECT_EQ(column(*TEmployeeService::GetEmployeeAll("", {}, QString::fromUtf8(c.search)),
                         "EmployeeID"),
                  c.ids)
            << c.search;
    EXPECT_EQ(column(*TEmployeeService::GetEmployeeAll("WAITER", {"E4"}, "赵"), "EmployeeID"),
              (QStringList{"E4"}))
        << "a listed employee is searched too";
    // Kind and search must both hold: zs finds E1, but E1 is a waiter.
    EXPECT_TRUE(TEmployeeService::GetEmployeeAll("NORMAL", {}, "zs")->IsEmpty());
}

TEST_P(EmployeeServiceTest, Ranks)
{
    makeStaff();
    auto ranks = TEmployeeService::GetEmployeeRankAll();
    EXPECT_EQ(column(*ranks, "RankID"), (QStringList{"R1"}));
    // Sets the cursor on R1, so the reads below do not depend on where column left it.
    ranks->First();
    EXPECT_EQ(ranks->AsString("CodeName"), "01- A级");
    EXPECT_EQ(ranks->AsString("PinyinColumn"), "01 AJ A级");
    auto listed = TEmployeeService::GetEmployeeRankAll({"R2"});
    EXPECT_EQ(column(*listed, "RankID"), (QStringList{"R1", "R2"}));
    ASSERT_TRUE(listed->Locate({"RankID"}, {"R2"}));
    EXPECT_EQ(listed->AsString("CodeName"), "02- B级[已删除到回收站]");

    // The plain row carries the stored name without the recycle mark.
    EXPECT_EQ(TEmployeeService::GetEmployeeRankByID("R2")->AsString("Name"), "B级");
    auto ofE1 = TEmployeeService::GetEmployeeRankByEmployeeID("E1");
    ASSERT_EQ(ofE1->RecordCount(), 1);
    EXPECT_EQ(ofE1->AsString("RankID"), "R1");
    // An employee without a rank gives one row of nulls, an unknown employee no row at all, so
    // callers can tell them apart.
    auto ofE3 = TEmployeeService::GetEmployeeRankByEmployeeID("E3");
    ASSERT_EQ(ofE3->RecordCount(), 1) << "an employee without a rank";
    EXPECT_TRUE(ofE3->IsNull("RankID"));
    EXPECT_TRUE(TEmployeeService::GetEmployeeRankByEmployeeID("NONE")->IsEmpty());
}

TEST_P(EmployeeServiceTest, SavesDrawKeysAndJoinTheCallersTransaction)
{
    // A null key matches no rank and yields an empty dataset to append new rows to.
    auto rank = TEmployeeService::GetEmployeeRankByID(QString());
    rank->Append();
    rank->SetValue("Code", "01");
    rank->SetValue("Name", "金牌");
    ASSERT_TRUE(TEmployeeService::SaveEmployeeRank(rank.get()));
    // The save writes the drawn key back into the caller's dataset, where the employee below takes
    // it from.
    const QString rankID = rank->AsString("RankID");
    ASSERT_FALSE(rankID.isEmpty());

    auto employee = TEmployeeService::GetEmployeeByID(QString());
    employee->Append();
    employee->SetValue("Code", "001");
    employee->SetValue("Name", "张三");
    employee->SetValue("IsWaiter", 1);
    employee->SetValue("RankID", rankID);
    employee->Append();
    employee->SetValue("Code", "002");
    employee->SetValue("Name", "李四");
    ASSERT_TRUE(TEmployeeService::SaveEmployee(employee.get()));
    const QStringList ids = column(*employee, "EmployeeID");
    ASSERT_EQ(ids.size(), 2);
    EXPECT_FALSE(ids[0].isEmpty());
    EXPECT_FALSE(ids[1].isEmpty());
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(TEmployeeService::GetEmployeeRankByEmployeeID(ids[0])->AsString("Name"), "金牌");

    // The caller's rollback takes back what the save wrote inside its
    // transaction.
    ASSERT_TRUE(s().BeginTrans());
    auto edit = TEmployeeService::GetEmployeeByID(ids[1]);
    edit->Edit();
    edit->SetValue("Name", "李四四");
    ASSERT_TRUE(TEmployeeService::SaveEmployee(edit.get()));
    // The save must leave the caller's transaction open. Had it committed, the rollback would undo
    // nothing and the name would stay 李四四.
    EXPECT_TRUE(s().InTransaction());
    s().RollbackTrans();
    EXPECT_EQ(TEmployeeService::GetEmployeeByID(ids[1])->AsString("Name"), "李四");

    // A failed save leaves nothing behind: a second row with the key of the
    // first is refused, and the new row before it is not kept.
    auto clash = TEmployeeService::GetEmployeeByID(QString());
    clash->Append();
    clash->SetValue("Code", "003");
    clash->SetValue("Name", "王五");
    clash->Append();
    // An appended row is inserted, so a key already in the table collides.
    clash->SetValue("EmployeeID", ids[0]);
    clash->SetValue("Code", "004");
    EXPECT_THROW(TEmployeeService::SaveEmployee(clash.get()), TqmException);
    // No caller's transaction was open here, so the failed save must not leave one behind.
    EXPECT_FALSE(s().InTransaction());
    // Only the two employees saved earlier remain; a kept 003 would make three.
    EXPECT_EQ(s().ExecQueryScale("SELECT COUNT(*) FROM Employee").toInt(), 2);
}

// TEST_P only defines the tests; without an instantiation none of them would run.
QM_INSTANTIATE_BOOK_TESTS(EmployeeServiceTest);
