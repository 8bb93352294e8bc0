// The menu download of tablets over real TCP: the summary, the lists, the
// menu pages and the pictures.
#include "DataSynJService.h"
#include "DeviceTestServer.h"
#include "qmCommonService.h"
#include "qmDataSynService.h"
#include "qmDiningTableService.h"
#include "qmPasswordHash.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>

// Sends requests to TDataSynJService as the tablet PAD1 and compares the answers with what the
// test book holds. The set-up loads the fixture, stores a download password and trades it once for
// a token, which the helpers then attach to their requests. Tests change the book through s() or a
// service class and read it back through the device interface, so both sides must agree. Most
// comparisons take a whole JSON object or array, so a missing key, an extra key, a changed type or
// another row order fails them.
class DataSynJServiceTest : public DeviceTestServer {
protected:
    // The order matters: the fixture comes first, then the password row, then the login that is
    // checked against that row. The login passes an empty token because none exists yet.
    void prepareBook() override
    {
        loadFixture("DeviceBook.sql");
        s().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID)"
                    " VALUES ('DINING_MENU', 'DOWN_PASSWORD', 'menu', '_NULL')");
        const QJsonObject o = call(request(TDataSynJService::kPackageName, "AuthDataSyn",
                                           {{"SynPassword", "menu"}}, "PAD1", QString()));
        token = o.value("DataValue").toObject().value(TDeviceLogin::kTokenKey).toString();
        // A fatal assertion leaves only the function it stands in, so this stops the set-up here
        // with a clear failure and keeps an empty token from passing unnoticed.
        ASSERT_FALSE(token.isEmpty());
    }

    // Returns the whole answer, with Success and ErrMessage beside DataValue, so that a test can
    // also look at a refusal. Calls that are expected to succeed and give rows go through list()
    // instead.
    QJsonObject sync(const QString& service, const QJsonObject& data = {})
    {
        return call(request(TDataSynJService::kPackageName, service, data, "PAD1", token));
    }
    // Uses EXPECT because the ASSERT macros return without a value and would not compile in a
    // function that returns an array. After a failure the caller still gets an array, empty if
    // DataValue is not one, so check the size before taking a row out of it.
    QJsonArray list(const QString& service, const QJsonObject& data = {})
    {
        const QJsonObject o = sync(service, data);
        EXPECT_TRUE(o.value("Success").toBool()) << service.toStdString();
        return o.value("DataValue").toArray();
    }
    // Returns the reply unparsed, since a picture comes as bare bytes and not inside a JSON
    // answer. The kind is a parameter so that a test can ask for the same picture as an ordinary
    // JSON service.
    QByteArray picture(const QString& imageID, const QString& kind = "calldataservice")
    {
        return callRaw(request(TDataSynJService::kPackageName, "GetImageData",
                               {{"ImageID", imageID}}, "PAD1", token, kind));
    }

    // Keeps the order of the rows, so comparing the result with a literal array checks the sorting
    // as well as the values.
    static QJsonArray column(const QJsonArray& rows, const QString& key)
    {
        QJsonArray values;
        for (const QJsonValue& row : rows)
            values.append(row.toObject().value(key));
        return values;
    }

    // Earned by PAD1 in prepareBook; the helpers send it together with that same device ID.
    QString token;
};

TEST_P(DataSynJServiceTest, TheSummaryChangesOnlyForTheEntityThatChanged)
{
    // Both entities are marked first, so that the first summary already lists them and the
    // comparison after the rename has a value on each side.
    TCommonService::UpdataDataSyn("Product");
    TCommonService::UpdataDataSyn("DiningTable");
    const QJsonObject before = sync("GetDataSynContent").value("DataValue").toObject();
    // The two are C1 and C2, the same ones GetCategorys returns in the test of the lists.
    EXPECT_EQ(before.value("Category"), QJsonValue(2)) << "the live top-level dish categories";
    EXPECT_EQ(before.value("ProductImage"), QJsonValue(1));
    EXPECT_EQ(before.value("DbID").toString(),
              s().ExecQueryScale("SELECT DbID FROM Version").toString());
    // Kept as the state before the change. The marks are only compared for equality, so the test
    // does not depend on their format.
    const QJsonObject marks = before.value("DataSyn").toObject();
    ASSERT_TRUE(marks.contains("Product"));
    ASSERT_TRUE(marks.contains("DiningTable"));

    // A table renamed in the back office.
    TqmDataSetPtr table = TDiningTableService::GetDiningTableByID("A05");
    // The rename goes through the dining table service and not through plain SQL, because the test
    // is about a save moving the entity's mark. A direct UPDATE would bypass SaveDiningTable and
    // prove nothing about it.
    table->Edit();
    table->SetValue("Name", QStringLiteral("窗边五号"));
    table->Post();
    ASSERT_TRUE(TDiningTableService::SaveDiningTable(table.get()));

    const QJsonObject after =
        sync("GetDataSynContent").value("DataValue").toObject().value("DataSyn").toObject();
    // The three checks belong together: the mark of the changed entity moved, the other one
    // stayed, and no entity appeared or vanished. Without the second, a summary that renewed all
    // its marks on each save would pass, and tablets would fetch everything again.
    EXPECT_NE(after.value("DiningTable"), marks.value("DiningTable"));
    EXPECT_EQ(after.value("Product"), marks.value("Product"));
    EXPECT_EQ(after.keys(), marks.keys());
    // And the table list a tablet fetches again has it.
    const QJsonArray tables = list("GetDiningTable");
    EXPECT_TRUE(column(tables, "Name").contains(QStringLiteral("窗边五号")));
}

TEST_P(DataSynJServiceTest, UsersComeWithSaltedVerifiersNeverPasswords)
{
    // The password has six characters; its first four, 7359, are the short password that the
    // checks below look for.
    addUser("U1", "01", "小王", "735910");
    const QJsonObject reply = sync("GetUserLogin");
    const QJsonArray users = reply.value("DataValue").toArray();
    // The order is part of the check: "01" sorts before "admin", and the code below relies on it
    // when it takes the first row as U1.
    EXPECT_EQ(column(users, "LoginName"), (QJsonArray{"01", "admin"}))
        << "valid users, without the built-in ones";
    const QJsonObject user = users.first().toObject();
    EXPECT_EQ(user.value("UserLoginID").toString(), "U1");
    EXPECT_EQ(user.value("Name").toString(), QStringLiteral("小王"));
    EXPECT_TRUE(user.contains("UserImageID"));
    const QString verifier = user.value("Password").toString();
    // The prefix shows the format, and the two Verify calls show that the value really belongs to
    // this password: 735910 passes, while 735911, one digit off, does not.
    EXPECT_TRUE(verifier.startsWith("pbkdf2_sha256$")) << verifier.toStdString();
    EXPECT_TRUE(TqmPasswordHash::Verify("735910", verifier));
    EXPECT_FALSE(TqmPasswordHash::Verify("735911", verifier));
    // Searches the text of the whole reply, so the password is found in whatever field it might
    // turn up.
    EXPECT_FALSE(QJsonDocument(reply).toJson().contains("735910"));
    // The closing quote limits the match to a string that ends in 7359. The bare digits could
    // occur by chance inside a salt or a hash.
    EXPECT_FALSE(QJsonDocument(reply).toJson().contains("7359\""));
    // Nothing in the answer verifies the 4-character short password, which
    // would be guessed offline in moments: a device checks it online only.
    for (const QJsonValue& row : users)
        for (const QJsonValue& value : row.toObject())
            EXPECT_FALSE(TqmPasswordHash::Verify("7359", value.toString()))
                << value.toString().toStdString();
    // QJsonObject returns its keys sorted, hence the alphabetical list. A field added to the
    // answer fails here, so nothing more about a user goes out to tablets unnoticed.
    EXPECT_EQ(user.keys(),
              (QStringList{"LoginName", "Name", "Password", "UserImageID", "UserLoginID"}));
}

// A blank setting has to mean that no download is allowed, not that a blank password is right. Two
// blank settings are each tried with three passwords, and then the row is removed altogether. PAD2
// is used because the set-up has already logged PAD1 in.
TEST_P(DataSynJServiceTest, NoTokenWhileTheBookHasNoDownloadPassword)
{
    for (const char* unset : {"", "   "}) {
        s().Execute("UPDATE SysSetting SET SysValue = :V"
                    " WHERE SysType = 'DINING_MENU' AND SysKey = 'DOWN_PASSWORD'",
                    TqmParameters().Add("V", QString::fromUtf8(unset)));
        // The pairs where both sides are equal, such as '' with '', matter most: a plain
        // comparison of the setting with the password would let them in. "menu" was right until
        // the setting was blanked, so it also shows that the current value is the one read.
        for (const char* tried : {"", "   ", "menu"}) {
            SCOPED_TRACE(std::string("'") + unset + "' / '" + tried + "'");
            const QJsonObject o = call(request(TDataSynJService::kPackageName, "AuthDataSyn",
                                               {{"SynPassword", tried}}, "PAD2", QString()));
            EXPECT_FALSE(o.value("Success").toBool());
            EXPECT_EQ(o.value("ErrMessage").toString(), TDataSynService::NoPasswordMessage);
            // Looks for the key name anywhere in the reply, so a token handed out beside the error
            // message would be noticed too.
            EXPECT_FALSE(QJsonDocument(o).toJson().contains(TDeviceLogin::kTokenKey.toUtf8()));
        }
    }
    // Without the setting's row, as on a new book.
    s().Execute("DELETE FROM SysSetting WHERE SysType = 'DINING_MENU'");
    // A missing row must give the same answer as a blank one. The empty password is the one to
    // try, since a missing value read as an empty string would equal it.
    const QJsonObject o = call(request(TDataSynJService::kPackageName, "AuthDataSyn",
                                       {{"SynPassword", ""}}, "PAD2", QString()));
    EXPECT_FALSE(o.value("Success").toBool());
    EXPECT_EQ(o.value("ErrMessage").toString(), TDataSynService::NoPasswordMessage);
    // And without a token, nothing is read.
    EXPECT_FALSE(
        call(request(TDataSynJService::kPackageName, "GetUserLogin", {}, "PAD2", QString()))
            .value("Success")
            .toBool());
}

TEST_P(DataSynJServiceTest, PicturesComeAsTheirStoredBytes)
{
    // A real PNG is built in memory because its bytes are not valid text: its signature starts
    // with 0x89. Any conversion to a string on the way would change them and fail the comparison
    // below.
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    // FileSize is taken from the encoded data, not written as a constant, since the length depends
    // on the PNG encoder. The list check below uses the same expression.
    s().Execute("INSERT INTO img.ImageData (ImageID, ImageData, FileType, FileSuffix, FileSize,"
                " ImageType, UpdateTime, Description) VALUES ('5001', :Data, 'IMG', '.png', :Size,"
                " 'PRODUCT', '2026-03-10 12:00:00.000', '宫保鸡丁')",
                TqmParameters().Add("Data", png).Add("Size", int(png.size())));

    EXPECT_EQ(picture("5001"), png);
    EXPECT_EQ(picture("5999"), QByteArray()) << "an unknown picture: no bytes, then the close";
    // Asked as a JSON service, it answers no picture.
    EXPECT_FALSE(picture("5001", "callservice").contains(png));
    // Nor without the token.
    EXPECT_EQ(callRaw(request(TDataSynJService::kPackageName, "GetImageData", {{"ImageID", "5001"}},
                              "PAD1", QString(), "calldataservice")),
              QByteArray());

    // Only the inserted picture is listed; asking for the unknown 5999 above left no entry. The
    // size is asserted before the first element is taken.
    const QJsonArray images = list("GetImageInfoList");
    ASSERT_EQ(images.size(), 1);
    QJsonObject info = images.first().toObject();
    // Only the form of the version is checked: eight hex pairs, each followed by a comma, as in
    // "00,00,00,00,00,00,07,D1,". take() also removes the key, so this must come before the
    // comparison of the whole object, which then holds only known values.
    EXPECT_TRUE(QRegularExpression("^([0-9A-Fa-f]{2},){8}$")
                    .match(info.take("DataVersion").toString())
                    .hasMatch());
    // The time was stored as 12:00:00.000 and comes without the fraction. FileSize arrives as a
    // number, while ImageID stays text.
    EXPECT_EQ(info, (QJsonObject{{"ImageID", "5001"},
                                 {"FileType", "IMG"},
                                 {"FileSuffix", ".png"},
                                 {"FileSize", int(png.size())},
                                 {"ImageType", "PRODUCT"},
                                 {"UpdateTime", "2026-03-10 12:00:00"},
                                 {"Description", "宫保鸡丁"}}));
}

TEST_P(DataSynJServiceTest, EveryTopLevelDishCategoryGetsAMenuPage)
{
    // This call has a side effect the rest of the test needs: it creates the missing page of C1.
    // The query below finds that page only because the list was asked for first.
    const QJsonArray ids = list("GetMenuLayoutIDs");
    // C1 had only the numbered kind and no page of it: it got the default
    // whole page. C2's numbered page is not in force; a subcategory, a
    // deleted and a raw-material category get nothing.
    const QString created = s().ExecQueryScale("SELECT LayoutID FROM MenuLayout"
                                               " WHERE CategoryID = 'C1' AND PageNo = -1")
                                .toString();
    ASSERT_FALSE(created.isEmpty());
    // C1's new page comes before C2's existing page 1001, so the list follows the categories. The
    // new ID is read from the book because the test can't know it beforehand.
    EXPECT_EQ(ids, (QJsonArray{created.toDouble(), 1001})) << "the IDs as numbers";
    EXPECT_EQ(s().ExecQueryScale("SELECT COUNT(*) FROM MenuLayout"
                                 " WHERE CategoryID IN ('C3', 'C4', 'C5')")
                  .toInt(),
              0);
    // Reading the list again must find the page made the first time. A second page for C1 would
    // lengthen the list or change its IDs.
    EXPECT_EQ(list("GetMenuLayoutIDs"), ids) << "nothing more the second time";

    // A page asked for by its ID as a number or as text.
    for (const QJsonValue& id : {QJsonValue(1001), QJsonValue("1001")}) {
        const QJsonObject o = sync("GetMenuLayout", {{"LayoutID", id}});
        ASSERT_TRUE(o.value("Success").toBool());
        // LayoutID comes back as text for both forms of the request, although the list gives it as
        // a number. The two style fields are JSON kept inside strings, so they are compared as
        // text and not as objects.
        EXPECT_EQ(o.value("DataValue").toObject(),
                  (QJsonObject{{"LayoutID", "1001"},
                               {"CategoryID", "C2"},
                               {"MenuTypeSet", "TYPESET_TYPE_ALL"},
                               {"ScreenInch", 7.9},
                               {"ScreenWidthPix", 1024},
                               {"ScreenHeigthPix", 768},
                               {"PageWidthDip", 960},
                               {"PageHeigthDip", 600},
                               {"LayoutType", "LAYOUT_STYLE_SPLIT"},
                               {"FontStyleJSON", "{\"Font\":1}"},
                               {"LayoutStyleJSON", "{\"Cells\":[]}"},
                               {"PageNo", -1},
                               {"LayoutBGImageID", "9"}}));
    }
    // The ID is a value, never part of the statement.
    for (const QString& id : {QString("1001' OR '1'='1"), QString("4711")})
        EXPECT_FALSE(sync("GetMenuLayout", {{"LayoutID", id}}).value("Success").toBool());
}

// The types differ between lists and are part of what is checked: UnitID is the number 2 in the
// parts of a set meal but text such as "U1" in the units. QJsonValue does not treat 2 and "2" as
// equal, so a changed type fails even where the value looks the same.
TEST_P(DataSynJServiceTest, ListsWithTheirKeysAndTypes)
{
    // The tablet reads no bill: an occupied table's bill ID comes empty.
    QJsonArray rows = list("GetDiningTable");
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows.first().toObject(), (QJsonObject{{"TableID", "A01"},
                                                    {"TableTypeID", "TT1"},
                                                    {"Code", "A01"},
                                                    {"Name", "一号桌"},
                                                    {"Capability", 4},
                                                    {"DiningStatus", "DINING"},
                                                    {"DiningBillID", ""},
                                                    {"ReserveID", ""},
                                                    {"Area", "东区"},
                                                    {"WaiterID", "E1"}}));

    rows = list("GetDiningTableType");
    // The second row is the one compared because its fee fields are filled: the fraction in 500.5
    // must survive, and the flag must come as a JSON boolean and not as 1.
    EXPECT_EQ(rows.at(1).toObject(), (QJsonObject{{"TableTypeID", "TT2"},
                                                  {"Code", "02"},
                                                  {"Name", "包房"},
                                                  {"Capability", 10},
                                                  {"MinFee", 500.5},
                                                  {"IsFixfee", true},
                                                  {"FixFee", 50}}));

    EXPECT_EQ(list("GetCategorys"), (QJsonArray{QJsonObject{{"CategoryID", "C1"},
                                                            {"Code", "01"},
                                                            {"Name", "热菜"},
                                                            {"MenuTypeSet", "TYPESET_TYPE_FREE"}},
                                                QJsonObject{{"CategoryID", "C2"},
                                                            {"Code", "02"},
                                                            {"Name", "凉菜"},
                                                            {"MenuTypeSet", "TYPESET_TYPE_ALL"}}}));

    // The category's dishes and its subcategories', live ones only.
    rows = list("GetProductByCategoryID", {{"CategoryID", "C1"}});
    // Asking for C1 gives three dishes in a fixed order; the checks of the first and the third row
    // below depend on it.
    EXPECT_EQ(column(rows, "ProductID"), (QJsonArray{"P1", "P2", "P3"}));
    EXPECT_EQ(rows.first().toObject(), (QJsonObject{{"ProductID", "P1"},
                                                    {"CategoryID", "C1"},
                                                    {"Code", "0001"},
                                                    {"Name", "宫保鸡丁"},
                                                    {"ShortCode", "GBJD"},
                                                    {"RetailPrice", 38},
                                                    {"IsCurrentPrice", false},
                                                    {"IsTempProduct", false},
                                                    {"IsMultilUnit", true},
                                                    {"DefaultUnitID", "U1"},
                                                    {"MinUnitID", "U2"},
                                                    {"IsPackage", false},
                                                    {"IsDiscount", true},
                                                    {"Discount", 8.5},
                                                    {"ImageID", "5001"}}));
    // P3 has the flag set while P1 has it clear, so together they show that the value is read from
    // the row and is not a constant.
    EXPECT_EQ(rows.at(2).toObject().value("IsCurrentPrice"), QJsonValue(true));

    // The parts of set meals on sale.
    EXPECT_EQ(list("GetProductAssembles"), (QJsonArray{QJsonObject{{"AssembleID", "21"},
                                                                   {"AssembleProductID", "P1"},
                                                                   {"ProductID", "P2"},
                                                                   {"UnitID", 2},
                                                                   {"Price", 0},
                                                                   {"Quantity", 1.5},
                                                                   {"Amount", 0},
                                                                   {"IsNeeded", true},
                                                                   {"OrderNo", 0}}}));
    // Blank properties are none.
    EXPECT_EQ(list("GetProductPropertys"),
              (QJsonArray{QJsonObject{
                  {"ProductID", "P1"}, {"PropertyKey", "PROD_TASTE"}, {"PropertyValue", "微辣"}}}));

    rows = list("GetUnits");
    // U3 is not in the list, so the units cannot be taken as an unbroken sequence. The check of
    // the second row below relies on U2 standing there.
    EXPECT_EQ(column(rows, "UnitID"), (QJsonArray{"U1", "U2", "U4", "U5"}));
    EXPECT_EQ(rows.at(1).toObject(), (QJsonObject{{"UnitID", "U2"},
                                                  {"ProductID", "P1"},
                                                  {"Name", "半份"},
                                                  {"Factor", 1},
                                                  {"RetailPrice", 20},
                                                  {"IsDefault", false},
                                                  {"IsMin", true}}));

    // N2 has no type, and still it must be listed, with empty strings for TypeID and TypeName. A
    // join that drops notes without a type would lose it.
    EXPECT_EQ(list("GetCookNotes"), (QJsonArray{QJsonObject{{"NoteID", "N1"},
                                                            {"TypeID", "CT1"},
                                                            {"TypeName", "口味"},
                                                            {"Note", "少盐"},
                                                            {"AddPrice", 0},
                                                            {"ShortCode", "SY"}},
                                                QJsonObject{{"NoteID", "N2"},
                                                            {"TypeID", ""},
                                                            {"TypeName", ""},
                                                            {"Note", "加辣"},
                                                            {"AddPrice", 2.5},
                                                            {"ShortCode", "JL"}}}));
}

// The answer is put together from three places: the DINING_MENU rows of SysSetting, the discount
// fields of BusinessSetting and the store name in Version. Each is set to a known value first, and
// then one is taken away.
TEST_P(DataSynJServiceTest, OrderingSettings)
{
    s().Execute("INSERT INTO SysSetting (SysType, SysKey, SysValue, PosSiteID) VALUES"
                " ('DINING_MENU', 'DINING_TYPE', 'TABLE', '_NULL'),"
                " ('DINING_MENU', 'SERVICE_CHECK', 'N', '_NULL'),"
                " ('DINING_MENU', 'WAITER_CHECK', 'Y', '_NULL')");
    s().Execute("UPDATE BusinessSetting SET IsAllDiscount = 1, AllDiscount = 9.5");
    s().Execute("UPDATE Version SET StoreName = '东门店'");
    QJsonObject o = sync("GetSystting");
    EXPECT_TRUE(o.value("Success").toBool());
    // "N" and "Y" become JSON booleans, while DiningType passes through as its text.
    EXPECT_EQ(o.value("DataValue").toObject(), (QJsonObject{{"DiningType", "TABLE"},
                                                            {"IsServiceCheck", false},
                                                            {"IsWaiterCheck", true},
                                                            {"IsAllDiscount", true},
                                                            {"AllDiscount", 9.5},
                                                            {"StoreName", "东门店"}}));
    // Anything but "Y" is no.
    s().Execute("UPDATE SysSetting SET SysValue = 'y' WHERE SysKey = 'WAITER_CHECK'");
    // Two changes are tested with one call: the lower-case 'y' must read as false, and the missing
    // business settings must make the call fail.
    s().Execute("DELETE FROM BusinessSetting");
    o = sync("GetSystting");
    EXPECT_FALSE(o.value("Success").toBool());
    // Even a failed answer carries the three values from SysSetting. The discount fields and
    // StoreName are absent altogether, not false or empty, so a reader of this answer has to look
    // at Success first.
    EXPECT_EQ(o.value("DataValue").toObject(),
              (QJsonObject{
                  {"DiningType", "TABLE"}, {"IsServiceCheck", false}, {"IsWaiterCheck", false}}));
}

// A TEST_P case runs only once its suite is instantiated with parameters, so this line is what
// makes the tests above run.
QM_INSTANTIATE_BOOK_TESTS(DataSynJServiceTest);
