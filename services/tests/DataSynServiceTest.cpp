// What tablets ask before a download: the password and the summary of the
// changes, on both engines.
#include "TestBook.h"
#include "qmCommonService.h"
#include "qmDataSynService.h"
#include "qmProductService.h"
#include "qmSession.h"

#include <QJsonObject>

// Checks the two answers a tablet gets from TDataSynService: whether a password is accepted, and
// the JSON summary of row versions and counts. The helpers write settings, categories and products
// straight into the tables, so a test controls the rows the service reads. The marks in the
// summary come from rows that TCommonService::UpdataDataSyn raises; the tests compare the JSON
// with the stored versions, or one summary with another taken after a product save.
class DataSynServiceTest : public TestBookFixture {
protected:
    TqmSession& s() { return *TqmSession::GetSession(); }
    // Deletes the old row before inserting, so a test can call it again with another password and
    // still leave a single setting. The value is bound as a parameter, so a quote in it needs no
    // escaping.
    void setDownPassword(const QString& value)
    {
        s().Execute(
            "DELETE FROM SysSetting WHERE SysType = 'DINING_MENU' AND SysKey = 'DOWN_PASSWORD'");
        s().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                    " VALUES ('DINING_MENU', 'DOWN_PASSWORD', :Value, '_NULL')",
                    TqmParameters().Add("Value", value));
    }
    // The id serves as code and name as well, and an empty parent makes a top category.
    void addCategory(const QString& id, const QString& parent, const QString& type, int isDelete)
    {
        s().Execute("INSERT INTO ProductCategory (CategoryID, Code, Name, ParentID, ProductType,"
                    " IsDelete) VALUES (:ID, :ID, :ID, :Parent, :Type, :Del)",
                    TqmParameters()
                        .Add("ID", id)
                        .Add("Parent", parent)
                        .Add("Type", type)
                        .Add("Del", isDelete));
    }
    // Puts the product in category C1 whatever its type; an empty imageID stands for no picture.
    void addProduct(const QString& id, const QString& type, const QString& imageID, int isDelete)
    {
        s().Execute("INSERT INTO Product (ProductID, Code, Name, CategoryID, ProductType, ImageID,"
                    " IsDelete) VALUES (:ID, :ID, :ID, 'C1', :Type, :Image, :Del)",
                    TqmParameters()
                        .Add("ID", id)
                        .Add("Type", type)
                        .Add("Image", imageID)
                        .Add("Del", isDelete));
    }
    // The next row version the book hands out.
    void setNextRowVersion(qint64 next)
    {
        // Both counters hold the last number handed out, so one less than the wanted number is
        // stored: for 0x12FA3 the counter gets 0x12FA2. On PostgreSQL setval marks that number as
        // used, and the next nextval gives 0x12FA3.
        if (engine() == TestEngine::SQLite)
            s().Execute("UPDATE RowVersionCounter SET Value = :Value",
                        TqmParameters().Add("Value", next - 1));
        else
            s().ExecQuery(QString("SELECT setval('RowVersionSeq', %1)").arg(next - 1));
    }
};

TEST_P(DataSynServiceTest, TheDownloadPasswordIsComparedExactly)
{
    // No setting: no password is right, the empty one neither.
    EXPECT_FALSE(TDataSynService::HasDownPassword());
    EXPECT_FALSE(TDataSynService::AuthDataSyn(""));
    EXPECT_FALSE(TDataSynService::AuthDataSyn("123456"));
    setDownPassword("  ");
    EXPECT_FALSE(TDataSynService::HasDownPassword()) << "blanks alone are no password";
    EXPECT_FALSE(TDataSynService::AuthDataSyn("  "));
    EXPECT_FALSE(TDataSynService::AuthDataSyn(""));

    // The quote would end a string literal if the value were pasted into SQL, and the last
    // character takes three bytes in UTF-8; both must survive storing and comparing.
    setDownPassword("Ab12'中");
    EXPECT_TRUE(TDataSynService::HasDownPassword());
    struct Case {
        const char* password;
        bool accepted;
    };
    // The near misses differ from the stored text in letter case, a missing last character or a
    // trailing blank. The last entry, with quotes of its own, must be compared as plain text.
    const Case cases[] = {
        {"Ab12'中", true},   {"ab12'中", false}, {"AB12'中", false},     {"Ab12'", false},
        {"Ab12'中 ", false}, {"", false},        {"' OR '1'='1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TDataSynService::AuthDataSyn(QString::fromUtf8(c.password)), c.accepted)
            << c.password;
}

TEST_P(DataSynServiceTest, ABookWithoutMarks)
{
    s().Execute("DELETE FROM DataSyn");
    const QJsonObject content = TDataSynService::GetDataSynContent();
    // QJsonObject::keys() returns sorted names, so the expected list is alphabetical whatever the
    // order of insertion.
    EXPECT_EQ(content.keys(), (QStringList{"Category", "DataSyn", "DbID", "ProductImage"}));
    EXPECT_TRUE(content.value("DataSyn").isObject());
    EXPECT_TRUE(content.value("DataSyn").toObject().isEmpty());
    // The default of -1 tells a missing or non-numeric member from a real count of 0.
    EXPECT_EQ(content.value("Category").toInt(-1), 0);
    EXPECT_EQ(content.value("ProductImage").toInt(-1), 0);
    EXPECT_TRUE(content.value("DbID").isString());
}

TEST_P(DataSynServiceTest, CountsOfTopCategoriesAndPictures)
{
    s().Execute("UPDATE Version SET DbID = 'B0E5-77'");
    addCategory("C1", "", "DISH_PRODUCT", 0);
    addCategory("C2", "", "DISH_PRODUCT", 0);
    addCategory("C11", "C1", "DISH_PRODUCT", 0);  // a sub-category
    addCategory("C3", "", "DISH_PRODUCT", 1);     // in the recycle bin
    addCategory("M1", "", "MATERIAL_PRODUCT", 0); // raw materials
    addProduct("P1", "DISH_PRODUCT", "IMG1", 0);
    addProduct("P2", "DISH_PRODUCT", "IMG2", 0);
    addProduct("P3", "DISH_PRODUCT", "", 0);         // no picture
    addProduct("P4", "DISH_PRODUCT", "IMG4", 1);     // in the recycle bin
    addProduct("P5", "MATERIAL_PRODUCT", "IMG5", 0); // a raw material
    const QJsonObject content = TDataSynService::GetDataSynContent();
    // C1 and C2 count. The other three categories break one condition each, so a filter that went
    // missing would raise the count to 3.
    EXPECT_EQ(content.value("Category").toInt(), 2);
    EXPECT_EQ(content.value("ProductImage").toInt(), 2);
    EXPECT_EQ(content.value("DbID").toString(), "B0E5-77");
}

// A mark's value is its version as the eight bytes tablets compare, each as
// two upper-case hex digits and a comma.
TEST_P(DataSynServiceTest, VersionsAsTabletsReadThem)
{
    setNextRowVersion(0x12FA3);
    ASSERT_TRUE(TCommonService::UpdataDataSyn("MenuLayout"));
    // Eight different bytes show a swapped or dropped byte at once; 0x12FA3 alone would leave the
    // upper five at zero.
    setNextRowVersion(0x0102030405060708LL);
    ASSERT_TRUE(TCommonService::UpdataDataSyn("Image"));
    // A row another system wrote with a date of its own is not this book's.
    s().Execute("INSERT INTO DataSyn (DataSynID, DataSynEntity, DataSynDate)"
                " VALUES ('X1', 'Foreign', '2015-06-01')");

    const QJsonObject marks = TDataSynService::GetDataSynContent().value("DataSyn").toObject();
    EXPECT_EQ(marks.keys(), (QStringList{"Image", "MenuLayout"}));
    for (const QString& entity : marks.keys()) {
        // The expected text is built from the version in the table, because the stored number
        // differs by engine.
        const quint64 version =
            s().ExecQueryScale("SELECT DataSynVersion FROM DataSyn WHERE DataSynEntity = :E",
                               TqmParameters().Add("E", entity))
                .toULongLong();
        QString text;
        // Takes the highest byte first, from shift 56 down to shift 0. For 0x12FA3 the text is
        // 00,00,00,00,00,01,2F,A3, with the trailing comma kept.
        for (int shift = 56; shift >= 0; shift -= 8)
            text += QString::asprintf("%02X,", unsigned((version >> shift) & 0xFF));
        EXPECT_EQ(marks.value(entity).toString(), text) << entity.toStdString();
    }
    // The book raises the version from where it was set: by one on
    // PostgreSQL; SQLite's insert trigger raises it once more for its own
    // update.
    EXPECT_TRUE(marks.value("MenuLayout").toString().startsWith("00,00,00,00,00,01,2F,A"));
    // The prefix stops before the last digit, since the last byte is 08 on PostgreSQL and 09 on
    // SQLite.
    EXPECT_TRUE(marks.value("Image").toString().startsWith("01,02,03,04,05,06,07,0"));
    EXPECT_EQ(marks.value("Image").toString().size(), 24);
}

// A product save raises the product mark alone: the tablet fetches the
// products again and nothing else.
TEST_P(DataSynServiceTest, AProductSaveChangesOnlyTheProductMember)
{
    // Added before the first summary, so that the Category count is the same in both.
    addCategory("C1", "", "DISH_PRODUCT", 0);
    // Raising the marks first puts all seven into the first summary, so the comparison finds
    // changed values and not newly made entries.
    for (const char* entity :
         {"DiningTable", "Product", "Image", "MenuLayout", "CookNote", "Setting", "UserLogin"})
        ASSERT_TRUE(TCommonService::UpdataDataSyn(entity));
    const QJsonObject before = TDataSynService::GetDataSynContent();
    ASSERT_EQ(before.value("DataSyn").toObject().size(), 7);

    auto product = TProductService::GetProductViewByID(QString());
    product->Append();
    product->SetValue("Code", "0001");
    product->SetValue("Name", "宫保鸡丁");
    product->SetValue("ProductType", "DISH_PRODUCT");
    product->SetValue("CategoryID", "C1");
    ASSERT_TRUE(TProductService::SaveProduct(product.get(), nullptr, nullptr, nullptr));

    const QJsonObject after = TDataSynService::GetDataSynContent();
    const QJsonObject marksBefore = before.value("DataSyn").toObject();
    const QJsonObject marksAfter = after.value("DataSyn").toObject();
    // Equal key sets make the loop over the old names cover the new ones too.
    EXPECT_EQ(marksAfter.keys(), marksBefore.keys());
    for (const QString& entity : marksBefore.keys()) {
        if (entity == "Product")
            EXPECT_NE(marksAfter.value(entity), marksBefore.value(entity));
        else
            EXPECT_EQ(marksAfter.value(entity), marksBefore.value(entity)) << entity.toStdString();
    }
    // The new product has no picture and its category was there before, so both counts must stay.
    for (const char* member : {"Category", "ProductImage", "DbID"})
        EXPECT_EQ(after.value(member), before.value(member)) << member;
}

QM_INSTANTIATE_BOOK_TESTS(DataSynServiceTest);
