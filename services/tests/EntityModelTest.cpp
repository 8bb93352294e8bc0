// The shipped entity model names only tables and columns that a new book has,
// on both engines: the delete checks and the recycle bin paste them into SQL.
#include "TestBook.h"
#include "qmEntitys.h"
#include "qmSession.h"

class EntityModelTest : public TestBookFixture {};

TEST_P(EntityModelTest, ShippedModelMatchesTheBook)
{
    TqmEntitys model;
    ASSERT_TRUE(
        model.LoadFromXML(QStringLiteral(QM_FIXTURES_DIR "/../../../setting/Entity/Entitys.xml")));
    TqmSession& s = *TqmSession::GetSession();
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
        QStringList master = QStringList{entity->MasterTable->PK} + recycle;
        for (const auto& field : entity->MasterTable->Fields)
            master << field->Name;
        expectColumns(entity->MasterTable->Name, master, entity->Name);
        for (const auto& table : entity->Tables) {
            QStringList columns = QStringList{table->FK} + recycle;
            for (const auto& field : table->Fields)
                columns << field->Name;
            expectColumns(table->Name, columns, entity->Name);
        }
        for (const auto& relation : entity->Relations) {
            expectColumns(relation->RelationTable, {relation->RFK}, entity->Name);
            EXPECT_NE(model.GetEntityByName(relation->RelationEntity), nullptr)
                << entity->Name.toStdString() << ": " << relation->RelationEntity.toStdString();
        }
    }
}

QM_INSTANTIATE_BOOK_TESTS(EntityModelTest);
