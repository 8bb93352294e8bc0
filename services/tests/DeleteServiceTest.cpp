// The reference check, the recycle bin and erasing, over a small entity model.
#include "TestBook.h"
#include "TestFixtures.h"
#include "qmAppPaths.h"
#include "qmCommonService.h"
#include "qmDeleteService.h"
#include "qmEntitys.h"
#include "qmSession.h"

// Exercises TDeleteService on five small tables whose relations come from an entity model of the
// test's own. SetUp points the program directory at the fixture and releases the loaded model
// before it makes and fills the tables; TearDown undoes the first two. The tests take dishes and
// categories through the reference check, recycling, restoring and erasing, and read the tables
// directly to see what became of the rows and their units.
class DeleteServiceTest : public TestBookFixture {
protected:
    void SetUp() override
    {
        TestBookFixture::SetUp();
        // A skip in the base SetUp only returns from that function, so this one must leave by
        // itself before it uses the session.
        if (IsSkipped())
            return;
        TqmAppPathsOverride paths;
        paths.programDir = TestFixturesDir() + "/delete/bin";
        TqmAppPaths::SetOverride(paths);
        // Released after the override is set, so that the next use reads the model from the
        // fixture's directory and not one loaded earlier.
        TqmEntitys::ReleaseEntitys();
        TqmSession& s = *TqmSession::GetSession();
        s.Execute("CREATE TABLE TCategory (CategoryID VARCHAR(20) PRIMARY KEY, Code VARCHAR(20),"
                  " Name VARCHAR(50), IsDelete SMALLINT NOT NULL DEFAULT 0, DeleteTime TIMESTAMP)");
        // CategoryID ties a dish to its category and ParentDishID ties it to another dish, so a
        // dish can be used by its own kind. An empty text stands for no reference.
        s.Execute("CREATE TABLE TDish (DishID VARCHAR(20) PRIMARY KEY, Code VARCHAR(20),"
                  " Name VARCHAR(50), CategoryID VARCHAR(20) NOT NULL DEFAULT '',"
                  " ParentDishID VARCHAR(20) NOT NULL DEFAULT '',"
                  " IsDelete SMALLINT NOT NULL DEFAULT 0, DeleteTime TIMESTAMP)");
        s.Execute("CREATE TABLE TDishUnit (DishID VARCHAR(20), UnitName VARCHAR(20),"
                  " IsDelete SMALLINT NOT NULL DEFAULT 0, DeleteTime TIMESTAMP)");
        s.Execute("CREATE TABLE TMenu (MenuID VARCHAR(20) PRIMARY KEY, DocNo VARCHAR(20))");
        s.Execute("CREATE TABLE TMenuLine (MenuID VARCHAR(20), DishID VARCHAR(20))");
        s.Execute("INSERT INTO TCategory (CategoryID, Code, Name) VALUES ('C1', '01', '热菜'), "
                  "('C2', '02', '凉菜')");
        s.Execute("INSERT INTO TDish (DishID, Code, Name, CategoryID) VALUES"
                  " ('D1', '0001', '宫保鸡丁', 'C1'), ('D2', '0002', '鱼香肉丝', 'C1')");
        s.Execute("INSERT INTO TDishUnit VALUES ('D1', '份', 0, NULL), ('D1', '半份', 0, NULL)");
        s.Execute("INSERT INTO TMenu VALUES ('M1', 'YD0001')");
        // Two lines name the same dish on the same menu, which lets a test see whether the menu is
        // listed twice.
        s.Execute("INSERT INTO TMenuLine VALUES ('M1', 'D1'), ('M1', 'D1')");
    }
    void TearDown() override
    {
        // The fixture's model must not be left for a test that runs later in the same process.
        TqmEntitys::ReleaseEntitys();
        TqmAppPaths::ClearOverride();
        TestBookFixture::TearDown();
    }
    int count(const QString& sql) { return TqmSession::GetSession()->ExecQueryScale(sql).toInt(); }
};

TEST_P(DeleteServiceTest, ReferenceMessagesNameTheRowAndItsUsers)
{
    QString message = "不能删除:";
    // The text is appended to what message already holds, and the entity is found although its
    // name is given in lower case.
    EXPECT_TRUE(TDeleteService::CheckEntityRef("category", "C1", message));
    EXPECT_EQ(message,
              QStringLiteral(
                  "不能删除: [菜品类别]  编号:01 名称:热菜 被如下业务使用："
                  "\r\r    [菜品]  编号:0001 名称:宫保鸡丁\r    [菜品]  编号:0002 名称:鱼香肉丝"));
    // Through a detail table each owning document appears once.
    message.clear();
    EXPECT_TRUE(TDeleteService::CheckEntityRef("Dish", "D1", message));
    EXPECT_EQ(message,
              QStringLiteral(
                  " [菜品]  编号:0001 名称:宫保鸡丁 被如下业务使用：\r\r    [菜单]  单号:YD0001"));
    message = "unchanged";
    // No dish is in C2, so the answer is false and message must keep its old text.
    EXPECT_FALSE(TDeleteService::CheckEntityRef("Category", "C2", message));
    EXPECT_EQ(message, "unchanged");
    EXPECT_THROW(TDeleteService::CheckEntityRef("Nothing", "1", message), TqmException);
    // EXPECT_THROW above already fails when nothing is thrown; this second call is for the text.
    try {
        TDeleteService::CheckEntityRef("Nothing", "1", message);
    } catch (const TqmException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("没有发现实体[Nothing]"));
    }
}

TEST_P(DeleteServiceTest, CheckAllListsEveryRelationAndMarksRecycledUsers)
{
    // D3 has D1 as its parent, so D1 now has users through two relations: menu M1 and the recycled
    // dish D3.
    TqmSession::GetSession()->Execute("INSERT INTO TDish (DishID, Code, Name, ParentDishID, "
                                      "IsDelete) VALUES ('D3', '0003', '套餐', 'D1', 1)");
    QString first, all;
    // With false the message leaves out the second relation; with true it adds it at the end.
    EXPECT_TRUE(TDeleteService::CheckEntityRef("Dish", "D1", first, false));
    EXPECT_TRUE(TDeleteService::CheckEntityRef("Dish", "D1", all, true));
    EXPECT_FALSE(first.contains("套餐"));
    EXPECT_TRUE(all.endsWith(QStringLiteral("\r\r    [菜品]  编号:0003 名称:套餐[已在回收站中]")));
}

TEST_P(DeleteServiceTest, RecycleRestoreAndErase)
{
    TqmSession& s = *TqmSession::GetSession();
    ASSERT_TRUE(TDeleteService::RecycleEntityData("Dish", "D1"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM TDishUnit WHERE IsDelete = 1"), 2);
    EXPECT_EQ(TDeleteService::GetRecycleData("Dish")->RecordCount(), 1);
    EXPECT_FALSE(TDeleteService::ExistChildEntity("TDish", "CategoryID", "C2"));
    // One live child is enough for true, although D1 is recycled; C2 above has no dish at all.
    EXPECT_TRUE(TDeleteService::ExistChildEntity("TDish", "CategoryID", "C1")) << "D2 is live";
    const QVariant recycledAt =
        s.ExecQueryScale("SELECT DeleteTime FROM TDish WHERE DishID = 'D1'");
    ASSERT_TRUE(TDeleteService::UnRecycleEntityData("Dish", "D1"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM TDish WHERE IsDelete = 0"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM TDishUnit WHERE IsDelete = 0"), 2);
    // Restoring resets IsDelete but leaves DeleteTime, so a filled DeleteTime does not mean that a
    // row is in the bin.
    EXPECT_EQ(s.ExecQueryScale("SELECT DeleteTime FROM TDish WHERE DishID = 'D1'"), recycledAt);
    // Restoring inside a caller's transaction leaves its end to the caller.
    ASSERT_TRUE(s.BeginTrans());
    TDeleteService::RecycleEntityData("Dish", "D2");
    TDeleteService::UnRecycleEntityData("Dish", "D2");
    EXPECT_TRUE(s.InTransaction());
    s.RollbackTrans();
    EXPECT_EQ(TEntityService::GetEntityData("Dish")->RecordCount(), 2);
    EXPECT_EQ(TEntityService::GetEntityData("dish", "D2")->AsString("Name"), "鱼香肉丝");
    // This call does not refuse a row in use: D1 is still on menu M1 and is erased all the same,
    // along with its units.
    ASSERT_TRUE(TDeleteService::DeleteEntityData("Dish", "D1"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM TDish"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM TDishUnit"), 0);
}

TEST_P(DeleteServiceTest, EraseOfAnUnreferencedRowChecksAgainUnderItsLock)
{
    // D1 is on a menu now: nothing of it goes, the message says why.
    QString message;
    EXPECT_FALSE(TDeleteService::DeleteUnreferencedEntityData("Dish", "D1", message));
    EXPECT_TRUE(message.contains("YD0001"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM TDish WHERE DishID = 'D1'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM TDishUnit"), 2);
    // A refused erase must not leave a transaction open on the session.
    EXPECT_FALSE(TqmSession::GetSession()->InTransaction());

    message.clear();
    // D2 refers to category C1, but nothing refers to D2; only references to the row stand in the
    // way.
    EXPECT_TRUE(TDeleteService::DeleteUnreferencedEntityData("Dish", "D2", message));
    EXPECT_TRUE(message.isEmpty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM TDish WHERE DishID = 'D2'"), 0);
}

QM_INSTANTIATE_BOOK_TESTS(DeleteServiceTest);
