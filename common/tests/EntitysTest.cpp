// The entity model read from its XML file.
#include "TestFixtures.h"
#include "qmAppPaths.h"
#include "qmEntitys.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Path of a file in the entity folder of the test fixtures; the folder text must end in a slash,
// as the name is simply appended.
QString fixture(const QString& name)
{
    return TestFixture(QStringLiteral("entity/")) + name;
}

// Keeps the order of the list, so a comparison with the result checks the order of the entities as
// well as their names.
QStringList names(const QList<TqmEntity*>& entitys)
{
    QStringList result;
    for (const TqmEntity* e : entitys)
        result << e->Name;
    return result;
}

// Parent folders are made first, because the temporary roots used below start out empty. A failed
// ASSERT here leaves only this function, so the calling test runs on. The file is closed when the
// function returns, so its content is complete before the caller loads it.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

} // namespace

TEST(EntitysTest, ReadsEntitiesTablesFieldsAndRelations)
{
    TqmEntitys model;
    ASSERT_TRUE(model.LoadFromXML(fixture("Entitys.xml")));
    // Data and business entities come back in separate lists: DININGBILL must be missing from the
    // first and stand alone in the second.
    EXPECT_EQ(names(model.GetDataEntitys()), (QStringList{"PRODUCT", "CATEGORY", "STOCK"}));
    EXPECT_EQ(names(model.GetBizEntitys()), QStringList{"DININGBILL"});

    const TqmEntity* product = model.GetEntityByName("Product");
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->Description, "菜品");
    EXPECT_EQ(product->NotifyMessageType, "wmProduct");
    ASSERT_NE(product->MasterTable, nullptr);
    EXPECT_EQ(product->MasterTable->Name, "PRODUCT") << "only the first master table counts";
    // Key columns keep their mixed letter case, unlike the entity, table and field names, which
    // are expected in upper case.
    EXPECT_EQ(product->MasterTable->PK, "ProductID");
    ASSERT_EQ(product->MasterTable->Fields.size(), 2u);
    EXPECT_EQ(product->MasterTable->Fields[0]->Name, "CODE");
    EXPECT_EQ(product->MasterTable->Fields[1]->Description, "名称");

    ASSERT_EQ(product->Tables.size(), 2u);
    EXPECT_EQ(product->Tables[0]->Name, "UNIT");
    EXPECT_EQ(product->Tables[0]->FK, "ProductID");
    // A lookup by table name searches the detail tables only, so code that needs the master has to
    // go through MasterTable.
    EXPECT_EQ(product->GetTableByName("PRODUCT"), nullptr) << "the master is no detail table";

    ASSERT_EQ(product->Relations.size(), 2u);
    EXPECT_EQ(product->Relations[0]->RelationTable, "DININGBILLLINE");
    EXPECT_EQ(product->Relations[0]->RFK, "ProductID");
    EXPECT_EQ(product->Relations[0]->RelationEntity, "DININGBILL");

    const TqmEntity* stock = model.GetEntityByName("stock");
    ASSERT_NE(stock, nullptr);
    EXPECT_TRUE(stock->Relations.empty());
    EXPECT_TRUE(stock->Tables.empty());
}

TEST(EntitysTest, LookupsIgnoreLetterCase)
{
    TqmEntitys model;
    model.LoadFromXML(fixture("Entitys.xml"));
    const TqmEntity* product = model.GetEntityByName("PRODUCT");
    ASSERT_NE(product, nullptr);
    // Comparing pointers shows that each spelling finds the very same object and not just an equal
    // one.
    for (const char* name : {"product", "Product", "PRODUCT"})
        EXPECT_EQ(model.GetEntityByName(name), product) << name;
    for (const char* name : {"unit", "Unit", "UNIT"})
        EXPECT_EQ(product->GetTableByName(name), product->Tables[0].get()) << name;
    for (const char* name : {"code", "Code", "CODE"})
        EXPECT_EQ(product->MasterTable->GetFieldByName(name), product->MasterTable->Fields[0].get())
            << name;
    EXPECT_EQ(model.GetEntityByName("Nothing"), nullptr);
    EXPECT_EQ(product->MasterTable->GetFieldByName("Price"), nullptr);
}

// An empty file name is answered with false and no exception, unlike the faulty files in the next
// test, which throw.
TEST(EntitysTest, EmptyFileNameLoadsNothing)
{
    TqmEntitys model;
    EXPECT_FALSE(model.LoadFromXML(QString()));
    EXPECT_TRUE(model.Entitys().empty());
}

// Loads each faulty text over a model that is already filled. The load must throw a TqmException
// naming the file, and must leave neither the old entities nor those read before the fault.
TEST(EntitysTest, FaultyFilesAreRefusedWhole)
{
    struct Case {
        const char* what;
        QByteArray xml;
        // Left empty where only the prefix with the file name is checked, as for the unclosed
        // element.
        QString reason; // part of the message after the file name
    };
    // The messages show how names are treated before the check: the table name "A; Drop Table
    // Bill" is reported in upper case, while the relation column "1 Or 1" is reported as written.
    // In the first case entity A is complete before the fault, so a reader that keeps what it has
    // so far would be caught.
    const Case cases[] = {
        {"unclosed element",
         "<E><Entity Name=\"A\"><MasterTable Name=\"A\" PK=\"AID\"/></Entity><Entity Name=\"B\">",
         ""},
        {"two entities differing in letter case",
         "<E><Entity Name=\"Stock\"><MasterTable Name=\"Stock\"/></Entity>"
         "<Entity Name=\"STOCK\"><MasterTable Name=\"Stock2\"/></Entity></E>",
         "Key 已经在哈希表存在，不能重复加入！"},
        {"two detail tables of one name",
         "<E><Entity Name=\"A\"><MasterTable Name=\"A\"/><Table Name=\"L\" FK=\"AID\"/>"
         "<Table Name=\"l\" FK=\"AID\"/></Entity></E>",
         "Key 已经在哈希表存在，不能重复加入！"},
        {"two fields of one name",
         "<E><Entity Name=\"A\"><MasterTable Name=\"A\"><Field Name=\"Code\"/>"
         "<Field Name=\"CODE\"/></MasterTable></Entity></E>",
         "Key 已经在哈希表存在，不能重复加入！"},
        {"table name that is not an identifier",
         "<E><Entity Name=\"A\"><MasterTable Name=\"A; Drop Table Bill\"/></Entity></E>",
         "\"A; DROP TABLE BILL\"不是有效的表名或字段名"},
        {"key column that is not an identifier",
         "<E><Entity Name=\"A\"><MasterTable Name=\"A\" PK=\"ID=ID--\"/></Entity></E>",
         "\"ID=ID--\"不是有效的表名或字段名"},
        {"relation column that is not an identifier",
         "<E><Entity Name=\"A\"><MasterTable Name=\"A\"/>"
         "<Relation RelationTable=\"B\" RFK=\"1 Or 1\" RelationEntity=\"B\"/></Entity></E>",
         "\"1 Or 1\"不是有效的表名或字段名"},
        {"entity without a name", "<E><Entity><MasterTable Name=\"A\"/></Entity></E>",
         "\"\"不是有效的表名或字段名"},
        {"entity without master table",
         "<E><Entity Name=\"A\"><Table Name=\"L\" FK=\"AID\"/></Entity></E>", "实体[A]没有主表"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString file = dir.filePath("Entitys.xml");
        writeFile(file, c.xml);
        TqmEntitys model;
        // Fills the model with good entities first; without this the emptiness checks below could
        // not show that a failed load also drops what was there before.
        model.LoadFromXML(fixture("Entitys.xml"));
        try {
            model.LoadFromXML(file);
            // ADD_FAILURE lets the loop go on, so one accepted text does not hide the results of
            // the cases after it.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const TqmException& e) {
            const QString prefix = QStringLiteral("加载实体配置文件[ %1 ]失败,").arg(file);
            EXPECT_TRUE(e.message().startsWith(prefix)) << c.what << ": " << e.what();
            if (!c.reason.isEmpty()) {
                EXPECT_EQ(e.message().mid(prefix.size()), c.reason) << c.what;
            }
        }
        EXPECT_TRUE(model.Entitys().empty()) << c.what << ": a half-read model was kept";
        // Product came from the good fixture, so finding it here would mean the name lookup
        // outlived the cleared list.
        EXPECT_EQ(model.GetEntityByName("Product"), nullptr) << c.what;
    }
}

// Runs the process-wide model against a Setting folder inside a temporary root. Each test gets its
// own object and so its own root, which holds no model file until the test writes one.
class ProcessModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        TqmAppPaths::SetOverride({m_root.filePath("bin"), {}, false});
        // Drops a model or a remembered failure left by an earlier test, so the next GetEntitys
        // reads below the new root.
        TqmEntitys::ReleaseEntitys();
    }
    void TearDown() override
    {
        // The shared model outlives this fixture, so it is released here; otherwise later tests
        // would be given entities from a folder that is about to be deleted.
        TqmEntitys::ReleaseEntitys();
        TqmAppPaths::ClearOverride();
    }
    QString modelFile() const { return m_root.filePath("Setting/Entity/Entitys.xml"); }
    // Gives an empty array when the fixture cannot be opened.
    static QByteArray fixtureBytes(const QString& name)
    {
        QFile f(fixture(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir m_root;
};

TEST_F(ProcessModelTest, FailedLoadFailsEveryLaterCall)
{
    EXPECT_EQ(QFileInfo(TqmEntitys::EntitysFile()), QFileInfo(modelFile()));
    writeFile(modelFile(), fixtureBytes("Truncated.xml"));

    // Kept for comparison with the message of the later calls.
    QString first;
    try {
        TqmEntitys::GetEntitys();
        FAIL() << "a truncated model was accepted";
    } catch (const TqmException& e) {
        first = e.message();
    }
    EXPECT_TRUE(first.startsWith(
        QStringLiteral("加载实体配置文件[ %1 ]失败,").arg(TqmEntitys::EntitysFile())))
        << first.toStdString();

    // Mending the file does not help until the model is read anew: the
    // delete checks must never see the entities read before the fault.
    writeFile(modelFile(), fixtureBytes("Entitys.xml"));
    // Two rounds show that throwing the remembered failure does not use it up: the second call
    // must fail with the same text as the first.
    for (int i = 0; i < 2; ++i) {
        try {
            TqmEntitys::GetEntitys();
            ADD_FAILURE() << "call " << i << " after the failure succeeded";
        } catch (const TqmException& e) {
            EXPECT_EQ(e.message(), first);
        }
    }

    // Releasing clears the remembered failure, and the mended file is read by the next call.
    TqmEntitys::ReleaseEntitys();
    EXPECT_NE(TqmEntitys::GetEntitys().GetEntityByName("product"), nullptr);
    // Equal addresses mean that repeated calls share one model.
    EXPECT_EQ(&TqmEntitys::GetEntitys(), &TqmEntitys::GetEntitys());
}

TEST_F(ProcessModelTest, MissingFileFails)
{
    // This test writes no model file. The second call checks that a missing file is remembered as
    // a failure too, and does not yield an empty model.
    EXPECT_THROW(TqmEntitys::GetEntitys(), TqmException);
    EXPECT_THROW(TqmEntitys::GetEntitys(), TqmException);
}

TEST(ShippedEntitysTest, TheShippedModelLoads)
{
    // The build puts the shipped Setting folder beside the test programs.
    TqmEntitys::ReleaseEntitys();
    TqmEntitys& model = TqmEntitys::GetEntitys();
    const TqmEntity* user = model.GetEntityByName("UserLogin");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->NotifyMessageType, "wmUserLogin");
    // MasterTable is used without a null check because a load refuses any entity that has no
    // master table.
    EXPECT_EQ(user->MasterTable->PK, "UserLoginID");
    ASSERT_NE(user->GetTableByName("UserLoginPermission"), nullptr);
    EXPECT_EQ(user->GetTableByName("UserLoginPermission")->FK, "UserLoginID");

    const TqmEntity* permission = model.GetEntityByName("Permission");
    ASSERT_NE(permission, nullptr);
    // USERLOGINPERMISSION is seen from both sides: as a detail table of UserLogin above, and here
    // as the table through which Permission is tied to USERLOGIN.
    ASSERT_EQ(permission->Relations.size(), 1u);
    EXPECT_EQ(permission->Relations[0]->RelationTable, "USERLOGINPERMISSION");
    EXPECT_EQ(permission->Relations[0]->RelationEntity, "USERLOGIN");
    TqmEntitys::ReleaseEntitys();
}
