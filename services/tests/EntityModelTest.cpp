// The shipped entity model names only tables and columns that a new book has,
// on both engines: the delete checks and the recycle bin paste them into SQL.
#include "TestBook.h"
#include "TestFixtures.h"
#include "qmDeleteService.h"
#include "qmEntitys.h"
#include "qmSession.h"

// Checks the shipped entity model in two ways: by comparing its names with the tables of the open
// book, and by running the statements the delete service builds from it. The first test loads the
// XML into a model of its own. The others rely on the shared model, so they call ReleaseEntitys()
// first to drop one loaded earlier and again at the end to leave none behind. The last test
// follows linked rows through the reference check and the recycle bin.
class EntityModelTest : public TestBookFixture {};

TEST_P(EntityModelTest, ShippedModelMatchesTheBook)
{
    TqmEntitys model;
    ASSERT_TRUE(
        model.LoadFromXML(TestFixture(QStringLiteral("../../../setting/Entity/Entitys.xml"))));
    TqmSession& s = *TqmSession::GetSession();
    // Uses EXPECT rather than ASSERT, so one run reports each wrong name instead of stopping at
    // the first. Names are compared without regard to case, as PostgreSQL folds unquoted
    // identifiers to lower case.
    auto expectColumns = [&](const QString& table, const QStringList& columns,
                             const QString& entity) {
        const QStringList have = s.TableColumns(table);
        EXPECT_FALSE(have.isEmpty())
            << entity.toStdString() << ": no table " << table.toStdString();
        for (const QString& column : columns)
            EXPECT_TRUE(have.contains(column, Qt::CaseInsensitive))
                << entity.toStdString() << ": " << table.toStdString() << "."
                << column.toStdString();
    };
    for (const auto& entity : model.Entitys()) {
        // Master data goes to the recycle bin with all its tables.
        const QStringList recycle = entity->EntityType == TqmEntityType::etDataEntity
                                        ? QStringList{"IsDelete", "DeleteTime"}
                                        : QStringList();
        // For other entity types the recycle list is empty, so just the key and the model's fields
        // are required.
        QStringList master = QStringList{entity->MasterTable->PK} + recycle;
        for (const auto& field : entity->MasterTable->Fields)
            master << field->Name;
        expectColumns(entity->MasterTable->Name, master, entity->Name);
        // Detail tables hang on the master by FK, and those of master data need the recycle
        // columns as well.
        for (const auto& table : entity->Tables) {
            QStringList columns = QStringList{table->FK} + recycle;
            for (const auto& field : table->Fields)
                columns << field->Name;
            expectColumns(table->Name, columns, entity->Name);
        }
        for (const auto& relation : entity->Relations) {
            // A relation is checked at both ends: its table must have the RFK column, and its
            // entity must be one the model can find by name.
            expectColumns(relation->RelationTable, {relation->RFK}, entity->Name);
            EXPECT_NE(model.GetEntityByName(relation->RelationEntity), nullptr)
                << entity->Name.toStdString() << ": " << relation->RelationEntity.toStdString();
        }
    }
}

// Every statement the delete service builds from the shipped model runs.
TEST_P(EntityModelTest, DeletePathsOfEveryEntityRun)
{
    TqmEntitys::ReleaseEntitys(); // the shipped model beside the programs
    for (const auto& entity : TqmEntitys::GetEntitys().Entitys()) {
        const std::string name = entity->Name.toStdString();
        QString message;
        EXPECT_NO_THROW(TDeleteService::CheckEntityRef(entity->Name, "NONE", message, true))
            << name;
        // The recycle calls are limited to the entity type whose tables must have IsDelete and
        // DeleteTime.
        if (entity->EntityType == TqmEntityType::etDataEntity) {
            EXPECT_NO_THROW(TDeleteService::RecycleEntityData(entity->Name, "NONE")) << name;
            EXPECT_NO_THROW(TDeleteService::UnRecycleEntityData(entity->Name, "NONE")) << name;
            EXPECT_NO_THROW(TDeleteService::GetRecycleData(entity->Name)) << name;
        }
        EXPECT_NO_THROW(TDeleteService::DeleteEntityData(entity->Name, "NONE")) << name;
    }
    TqmEntitys::ReleaseEntitys();
}

TEST_P(EntityModelTest, MasterDataInUseGoesToTheRecycleBin)
{
    TqmEntitys::ReleaseEntitys();
    TqmSession& s = *TqmSession::GetSession();
    s.Execute("INSERT INTO FeeMethod (FeeMethodID, FeeName) VALUES ('F1', '计时A')");
    s.Execute("INSERT INTO FeeMethodTime (FeeMethodID, FeeMethodTimeNo) VALUES ('F1', '0'),"
              " ('F1', '1')");
    s.Execute("INSERT INTO DiningTableType (TableTypeID, Code, Name, HolidayFeeMethodID)"
              " VALUES ('TT1', '01', '包房', 'F1')");
    s.Execute("INSERT INTO DiningTable (TableID, Code, Name, TableTypeID)"
              " VALUES ('A01', 'A01', '一号', 'TT1')");
    QString message;
    // True means the row is in use, and the message then lists the users. The two spaces after the
    // bracket belong to the expected text.
    EXPECT_TRUE(TDeleteService::CheckEntityRef("FeeMethod", "F1", message));
    EXPECT_TRUE(message.contains("[计费方式]  计费方式:计时A")) << message.toStdString();
    EXPECT_TRUE(message.contains("[餐台类别]  编号:01 名称:包房")) << message.toStdString();
    // Recycling marks the rows and keeps them: both bands of F1 are still there to be counted with
    // IsDelete = 1.
    ASSERT_TRUE(TDeleteService::RecycleEntityData("FeeMethod", "F1"));
    EXPECT_EQ(s.ExecQueryScale("SELECT COUNT(*) FROM FeeMethodTime WHERE IsDelete = 1").toInt(), 2);
    message.clear();
    // TT1 is held by table A01, while nothing refers to A01 itself, so the next check answers
    // false.
    EXPECT_TRUE(TDeleteService::CheckEntityRef("DiningTableType", "TT1", message));
    message.clear();
    EXPECT_FALSE(TDeleteService::CheckEntityRef("DiningTable", "A01", message));
    TqmEntitys::ReleaseEntitys();
}

QM_INSTANTIATE_BOOK_TESTS(EntityModelTest);
