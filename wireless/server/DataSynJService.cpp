/*
 * Serves the menu download of the tablets: a device proves the download password, gets a token,
 * and then fetches tables, users, products, settings, menu pages and pictures call by call. Most
 * methods run a query, directly or through a domain service, and let ListReplySO turn the rows
 * into a reply whose keys and field types come from the column list beside the query. IDs tie the
 * calls together: GetMenuLayoutIDs, which may first create pages in the book, supplies those for
 * GetMenuLayout, and GetImageInfoList those for GetImageData. Register has to run before a request
 * can reach a method by name.
 */
#include "DataSynJService.h"

#include "DeviceJService.h"
#include "DeviceLogin.h"
#include "ServerBase.h"
#include "qmDataSynService.h"
#include "qmDiningTableService.h"
#include "qmImageData.h"
#include "qmMenuLayoutService.h"
#include "qmProductCategoryService.h"
#include "qmProductService.h"
#include "qmSession.h"
#include "qmSettingService.h"
#include "qmSqlDialect.h"
#include "qmUserLogin.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The session is asked for at each use and not kept in a static, so the code follows whatever
// session GetSession gives at that moment. The pointer is dereferenced unchecked: a session has to
// exist before a method here runs.
TqmSession& session()
{
    return *TqmSession::GetSession();
}

// A list read straight from the book.
QJsonObject queryReply(const QString& sql, const QList<TJColumn>& columns)
{
    // The SQL goes out with an empty parameter set, so this helper suits fixed statements; a query
    // that takes a value from the request binds it itself, as GetMenuLayout does.
    TqmDataSetPtr rows = session().ExecQuery(sql, TqmParameters(), true);
    return ListReplySO(rows.get(), columns);
}

// The pages a category shows: its one whole page, or its numbered pages, as
// its typeset says.
const QString kPageInForce =
    QStringLiteral("((C.MenuTypeSet = 'TYPESET_TYPE_ALL' AND M.PageNo = -1)"
                   " OR (C.MenuTypeSet = 'TYPESET_TYPE_FREE' AND M.PageNo >= 0))");

// An ID as JSON: a decimal ID is a number, any other stays text.
QJsonValue idAsJson(const QString& id)
{
    // The ID is wrapped in brackets so that the JSON parser judges it as the one element of an
    // array. "12" becomes [12] and goes out as the number 12; "A12" and "007" do not parse,
    // because JSON knows no bare words and no leading zeros, and stay text.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArrayLiteral("[") + id.toUtf8() + "]");
    const QJsonArray parsed = doc.array();
    // The size test matters as much as the type: an empty ID parses as [] with no element, and
    // "1,2" as an array of two, and both have to fall through to the text below.
    if (doc.isArray() && parsed.size() == 1 && parsed.first().isDouble())
        return parsed.first();
    return id;
}

} // namespace

// Exchanges the download password for a device token. The password is read from "DataValue", but
// the "DeviceID" from the top level of the request. The outcome is left in the base object through
// LoginFailed or LoginPassed, which the server's bound of guesses depends on, so a new way out of
// this method has to decide which of them applies.
QJsonObject TDataSynJService::AuthDataSyn(const QJsonObject& request)
{
    const QJsonObject data = DataValueOf(request);
    QJsonObject reply = NewResponseSO();
    // With no password set there is no secret to guess, so this refusal returns before either
    // outcome is recorded: LoginOutcome stays None and the attempt does not count as a failed one.
    if (!TDataSynService::HasDownPassword()) {
        RefuseSO(reply, TDataSynService::NoPasswordMessage);
        DoErrorLog(QStringLiteral("下载菜谱被拒绝：还没有设置同步数据密码"));
        return reply;
    }
    if (!TDataSynService::AuthDataSyn(JsonStr(data, QStringLiteral("SynPassword")))) {
        // Called without an argument, so the secret counts as known and the station hears of the
        // guessing.
        LoginFailed();
        RefuseSO(reply, TDataSynService::AuthRefusedMessage);
        DoErrorLog(QStringLiteral("下载菜谱被拒绝：同步密码错误"));
        return reply;
    }
    LoginPassed();
    // Replaces the empty "DataValue" with the token alone. The token is issued for the device ID
    // together with PeerHost, so PeerHost has to be filled in before the method is called.
    reply[QLatin1String("DataValue")] = QJsonObject{
        {TDeviceLogin::kTokenKey,
         TDeviceLogin::IssueDeviceToken(JsonStr(request, QStringLiteral("DeviceID")), PeerHost)}};
    return reply;
}

// The content is built entirely by the service and passed on as it comes; the request is not
// looked at, so each device gets the answer the service gives for the current session.
QJsonObject TDataSynJService::GetDataSynContent(const QJsonObject& /*request*/)
{
    QJsonObject reply = NewResponseSO();
    reply[QLatin1String("DataValue")] = TDataSynService::GetDataSynContent();
    return reply;
}

// Lists the tables, then blanks the bill IDs the caller may not read. The rows are built first and
// edited as JSON afterwards, so the query stays the same for every caller and the permission is
// decided per row.
QJsonObject TDataSynJService::GetDiningTable(const QJsonObject& request)
{
    TqmDataSetPtr tables = TDiningTableService::GetDiningTableAllView();
    // A column's third entry names the column it is read from when that differs from the JSON key:
    // "Capability" is filled from "IFCapability". With two entries or fewer, the first is both key
    // and column.
    QJsonObject reply = ListReplySO(tables.get(), {{QStringLiteral("TableID")},
                                                   {QStringLiteral("TableTypeID")},
                                                   {QStringLiteral("Code")},
                                                   {QStringLiteral("Name")},
                                                   {QStringLiteral("Capability"), TJField::Integer,
                                                    QStringLiteral("IFCapability")},
                                                   {QStringLiteral("DiningStatus")},
                                                   {QStringLiteral("DiningBillID")},
                                                   {QStringLiteral("ReserveID")},
                                                   {QStringLiteral("Area")},
                                                   {QStringLiteral("WaiterID")}});
    // A bill's ID opens the bill: a tablet reads none, a self-ordering guest
    // its own table's alone. The table still shows as occupied.
    if (!reply.value(QLatin1String("DataValue")).isArray())
        return reply;
    const QString bill = QStringLiteral("DiningBillID");
    QJsonArray rows = reply.value(QLatin1String("DataValue")).toArray();
    // The array hands out copies, so a changed row has to be written back by its index; editing
    // the object alone would leave the bill ID in the reply.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QJsonObject row = rows.at(i).toObject();
        // A table without a bill is passed over before the permission is asked, so free tables
        // cost no check. The ID is read as text, and toString gives an empty text for a JSON
        // number: "DiningBillID" has to stay a text field, or its rows would be taken for free
        // tables.
        if (row.value(bill).toString().isEmpty() ||
            CallerReadsBillOf(request, row.value(QLatin1String("TableID")).toString()))
            continue;
        // The key stays, with an empty text as its value, so a row has the same shape whether or
        // not its bill was withheld; "DiningStatus" is left untouched.
        row.insert(bill, QString());
        rows[i] = row;
    }
    // The edited array is a copy too, so it takes the place of the one in the reply.
    reply[QLatin1String("DataValue")] = rows;
    return reply;
}

// The access level Register gives this method admits any device with a token, a self-ordering one
// included, so the customer is turned away here, before the query runs. In the rows that do go
// out, the key "Password" carries the PasswordHash column, not a password.
QJsonObject TDataSynJService::GetUserLogin(const QJsonObject& /*request*/)
{
    // The verifiers go to the staff's devices: one that proved the download
    // password, or one a user logged in on. A self-ordering tablet's
    // customer logs no one in offline, and its guests would take the
    // verifiers home to guess the passwords at leisure.
    if (TUserLoginService::GetCurrentUserLoginID() == TUserLoginService::kDiningCustomerID) {
        QJsonObject reply = NewResponseSO();
        RefuseSO(reply, kCustomerNoUsersMessage);
        DoErrorLog(QStringLiteral("下载操作员被拒绝：自助点餐顾客不能下载操作员"));
        return reply;
    }
    // The users a device may log in offline, without the built-in ones. The
    // short password's hash stays here: four characters are guessed offline
    // in moments, whatever the hash.
    return queryReply(QStringLiteral("SELECT U.UserLoginID, U.LoginName, U.Name, U.UserImageID,"
                                     " U.PasswordHash FROM UserLogin U"
                                     " WHERE U.IsVoid = 0 AND U.IsSysInner = 0"
                                     " ORDER BY U.LoginName"),
                      {{QStringLiteral("UserLoginID")},
                       {QStringLiteral("LoginName")},
                       {QStringLiteral("Name")},
                       {QStringLiteral("Password"), TJField::Text, QStringLiteral("PasswordHash")},
                       {QStringLiteral("UserImageID")}});
}

// The key "IsFixfee" and its column "IsFixFee" differ only in the case of one letter. JSON keys
// are case-sensitive, so making the two alike would change what the devices receive.
QJsonObject TDataSynJService::GetDiningTableType(const QJsonObject& /*request*/)
{
    TqmDataSetPtr types = TDiningTableService::GetDiningTableTypeAll();
    return ListReplySO(types.get(),
                       {{QStringLiteral("TableTypeID")},
                        {QStringLiteral("Code")},
                        {QStringLiteral("Name")},
                        {QStringLiteral("Capability"), TJField::Integer},
                        {QStringLiteral("MinFee"), TJField::Number},
                        {QStringLiteral("IsFixfee"), TJField::Boolean, QStringLiteral("IsFixFee")},
                        {QStringLiteral("FixFee"), TJField::Number}});
}

// The root categories alone. "MenuTypeSet" goes with them because it decides which kind of page a
// category shows: the whole page, or the numbered ones.
QJsonObject TDataSynJService::GetCategorys(const QJsonObject& /*request*/)
{
    TqmDataSetPtr categories = TProductCategoryService::GetRootCategory();
    return ListReplySO(categories.get(), {{QStringLiteral("CategoryID")},
                                          {QStringLiteral("Code")},
                                          {QStringLiteral("Name")},
                                          {QStringLiteral("MenuTypeSet")}});
}

// Answers for one category per call, the one named by "CategoryID" in "DataValue". The "ProductID"
// of these rows is the key by which the units, the properties and the set meals' parts, each
// downloaded whole by a call of its own, are matched to a product.
QJsonObject TDataSynJService::GetProductByCategoryID(const QJsonObject& request)
{
    const QJsonObject data = DataValueOf(request);
    TqmDataSetPtr products =
        TProductService::GetProductAllByCategoryID(JsonStr(data, QStringLiteral("CategoryID")));
    return ListReplySO(products.get(), {{QStringLiteral("ProductID")},
                                        {QStringLiteral("CategoryID")},
                                        {QStringLiteral("Code")},
                                        {QStringLiteral("Name")},
                                        {QStringLiteral("ShortCode")},
                                        {QStringLiteral("RetailPrice"), TJField::Number},
                                        {QStringLiteral("IsCurrentPrice"), TJField::Boolean},
                                        {QStringLiteral("IsTempProduct"), TJField::Boolean},
                                        {QStringLiteral("IsMultilUnit"), TJField::Boolean},
                                        {QStringLiteral("DefaultUnitID")},
                                        {QStringLiteral("MinUnitID")},
                                        {QStringLiteral("IsPackage"), TJField::Boolean},
                                        {QStringLiteral("IsDiscount"), TJField::Boolean},
                                        {QStringLiteral("Discount"), TJField::Number},
                                        {QStringLiteral("ImageID")}});
}

// The join runs over ProductID, the set meal's own ID, so the deleted mark tested is that of the
// meal and not of the product named by AssembleProductID. The order keeps the parts of one meal
// next to each other.
QJsonObject TDataSynJService::GetProductAssembles(const QJsonObject& /*request*/)
{
    // The parts of the set meals still on sale; a set meal's parts go with it
    // to the recycle bin.
    return queryReply(QStringLiteral("SELECT PA.* FROM ProductAssemble PA"
                                     " INNER JOIN Product P ON P.ProductID = PA.ProductID"
                                     " WHERE P.IsDelete = 0 ORDER BY PA.ProductID, PA.AssembleID"),
                      {{QStringLiteral("AssembleID")},
                       {QStringLiteral("AssembleProductID")},
                       {QStringLiteral("ProductID")},
                       {QStringLiteral("UnitID"), TJField::Integer},
                       {QStringLiteral("Price"), TJField::Number},
                       {QStringLiteral("Quantity"), TJField::Number},
                       {QStringLiteral("Amount"), TJField::Number},
                       {QStringLiteral("IsNeeded"), TJField::Boolean},
                       {QStringLiteral("OrderNo"), TJField::Integer}});
}

// RTRIM turns a value of three blanks into an empty text of length 0, which fails the test. A NULL
// value drops out as well, since its length is NULL and the comparison is then not true.
QJsonObject TDataSynJService::GetProductPropertys(const QJsonObject& /*request*/)
{
    // A value of blanks only counts as none.
    return queryReply(QStringLiteral("SELECT P.* FROM ProductProperty P"
                                     " WHERE LENGTH(RTRIM(P.PropertyValue)) > 0 AND P.IsDelete = 0"
                                     " ORDER BY P.ProductID, P.PropertyKey"),
                      {{QStringLiteral("ProductID")},
                       {QStringLiteral("PropertyKey")},
                       {QStringLiteral("PropertyValue")}});
}

// Gathers the shared dining settings, the discount that applies to the whole business and the
// store's name into one object. The object is copied into the reply when it is assigned, so each
// value has to be inserted before that assignment.
QJsonObject TDataSynJService::GetSystting(const QJsonObject& /*request*/)
{
    const QString section = QStringLiteral("DINING_MENU");
    const QString site = TSettingService::SharedSite;
    // A switch is on for exactly "Y"; "y", "1" or an empty text count as off.
    auto isYes = [&](const QString& key) {
        return TSettingService::GetSysSettingValue(section, key, site) == QLatin1String("Y");
    };
    // These three values need no business row, so they are built first and can still be sent when
    // that row is absent.
    QJsonObject value{
        {QStringLiteral("DiningType"),
         TSettingService::GetSysSettingValue(section, QStringLiteral("DINING_TYPE"), site)},
        {QStringLiteral("IsServiceCheck"), isYes(QStringLiteral("SERVICE_CHECK"))},
        {QStringLiteral("IsWaiterCheck"), isYes(QStringLiteral("WAITER_CHECK"))}};
    QJsonObject reply = NewResponseSO();
    TqmDataSetPtr business = TSettingService::GetBusinessSetting();
    // Without business settings the reply says "Success" false but still carries the three
    // settings read so far, and "ErrMessage" stays empty. The null test has to come first, as
    // IsEmpty is called through the pointer.
    if (!business || business->IsEmpty()) {
        reply[QLatin1String("Success")] = false;
        reply[QLatin1String("DataValue")] = value;
        return reply;
    }
    // Moves to the first row before the fields are read; one row is used, whatever number the
    // query returns.
    business->First();
    value.insert(QStringLiteral("IsAllDiscount"),
                 business->AsBoolean(QStringLiteral("IsAllDiscount")));
    value.insert(QStringLiteral("AllDiscount"), business->AsFloat(QStringLiteral("AllDiscount")));
    value.insert(
        QStringLiteral("StoreName"),
        VarToString(session().ExecQueryScale(QStringLiteral("SELECT V.StoreName FROM Version V"))));
    reply[QLatin1String("DataValue")] = value;
    return reply;
}

// Leaves out deleted units and sorts by product, so the units of one product arrive together.
// Whether the product itself is deleted is not tested here.
QJsonObject TDataSynJService::GetUnits(const QJsonObject& /*request*/)
{
    return queryReply(
        QStringLiteral(
            "SELECT U.* FROM Unit U WHERE U.IsDelete = 0 ORDER BY U.ProductID, U.UnitID"),
        {{QStringLiteral("UnitID")},
         {QStringLiteral("ProductID")},
         {QStringLiteral("Name")},
         {QStringLiteral("Factor"), TJField::Integer},
         {QStringLiteral("RetailPrice"), TJField::Number},
         {QStringLiteral("IsDefault"), TJField::Boolean},
         {QStringLiteral("IsMin"), TJField::Boolean}});
}

// The left join keeps a note whose type is blank or gone; its "TypeName" is then NULL in the row,
// where an inner join would lose the note itself.
QJsonObject TDataSynJService::GetCookNotes(const QJsonObject& /*request*/)
{
    // Cook notes are deleted for good, so every row is a live one.
    return queryReply(QStringLiteral("SELECT C.*, CT.Name AS TypeName FROM CookNote C"
                                     " LEFT JOIN CookNoteType CT ON (C.TypeID = CT.TypeID)"
                                     " ORDER BY C.NoteID"),
                      {{QStringLiteral("NoteID")},
                       {QStringLiteral("TypeID")},
                       {QStringLiteral("TypeName")},
                       {QStringLiteral("Note")},
                       {QStringLiteral("AddPrice"), TJField::Number},
                       {QStringLiteral("ShortCode")}});
}

// Despite its name this call can write to the book: it first gives bare categories a default page,
// then lists the pages in force. kPageInForce is pasted into both statements and refers to the
// aliases C and M, so both have to keep them. For example, a category of type TYPESET_TYPE_ALL
// with only pages 0 and 1 has no page in force and counts as bare; one of type TYPESET_TYPE_FREE
// with pages -1, 0 and 1 lists just 0 and 1.
QJsonObject TDataSynJService::GetMenuLayoutIDs(const QJsonObject& /*request*/)
{
    TqmSession& s = session();
    // A top-level dish category without a page of its kind (or without a
    // kind) would show nothing on the tablets: it gets the default page.
    TqmDataSetPtr bare =
        s.ExecQuery(QStringLiteral("SELECT C.CategoryID FROM ProductCategory C"
                                   " WHERE C.ParentID = '' AND C.ProductType = 'DISH_PRODUCT'"
                                   " AND C.IsDelete = 0 AND NOT EXISTS (SELECT 1 FROM MenuLayout M"
                                   " WHERE M.CategoryID = C.CategoryID AND %1)"
                                   " ORDER BY C.Code")
                        .arg(kPageInForce),
                    TqmParameters(), true);
    // An empty result makes the loop end at once, which is the usual case after an earlier call
    // has created the pages.
    for (bare->First(); !bare->Eof(); bare->Next())
        TMenuLayoutService::CreateDefaultLayout(bare->AsString(QStringLiteral("CategoryID")));
    // Has to run after the loop above, or the pages just created would be missing from this
    // answer. It takes pages of any category that is not deleted, a wider set than the top-level
    // dish categories that are given a default page. Sorting by category code and then page number
    // gives the order in which the IDs are sent.
    TqmDataSetPtr pages = s.ExecQuery(QStringLiteral("SELECT M.LayoutID FROM MenuLayout M"
                                                     " INNER JOIN ProductCategory C"
                                                     " ON C.CategoryID = M.CategoryID"
                                                     " WHERE C.IsDelete = 0 AND %1"
                                                     " ORDER BY C.Code, M.PageNo, M.LayoutID")
                                          .arg(kPageInForce),
                                      TqmParameters(), true);
    // The reply holds bare IDs, not row objects, so the array is filled by hand instead of through
    // ListReplySO.
    QJsonArray ids;
    for (pages->First(); !pages->Eof(); pages->Next())
        ids.append(idAsJson(pages->AsString(QStringLiteral("LayoutID"))));
    QJsonObject reply = NewResponseSO();
    reply[QLatin1String("DataValue")] = ids;
    return reply;
}

// Fetches one page by the ID that GetMenuLayoutIDs sent. The page is looked up by ID alone,
// without the test of kPageInForce, so a page stays readable if its category's typeset changes
// between the two calls.
QJsonObject TDataSynJService::GetMenuLayout(const QJsonObject& request)
{
    const QJsonObject data = DataValueOf(request);
    // The ID comes from the request and is bound as a parameter, so its text does not become part
    // of the SQL. The left join still finds a page whose category row is gone, with a NULL
    // "MenuTypeSet".
    TqmDataSetPtr page = session().ExecQuery(
        QStringLiteral("SELECT M.*, C.MenuTypeSet FROM MenuLayout M"
                       " LEFT JOIN ProductCategory C ON C.CategoryID = M.CategoryID"
                       " WHERE M.LayoutID = :LayoutID"),
        TqmParameters().Add(QStringLiteral("LayoutID"), JsonStr(data, QStringLiteral("LayoutID"))),
        true);
    QJsonObject reply = NewResponseSO();
    // A page can vanish between the listing and this call. The device then gets a message asking
    // it to download again, and "DataValue" stays the empty object of a new reply.
    if (page->IsEmpty()) {
        reply[QLatin1String("Success")] = false;
        reply[QLatin1String("ErrMessage")] =
            QStringLiteral("没有找到这个菜单页，请重新下载菜谱数据！");
        return reply;
    }
    page->First();
    // One row makes one object here, not a list. The spellings "ScreenHeigthPix" and
    // "PageHeigthDip" serve as both column name and JSON key, so correcting them here alone would
    // break the read as well as what the devices look for.
    reply[QLatin1String("DataValue")] =
        RowToSO(*page, {{QStringLiteral("LayoutID")},
                        {QStringLiteral("CategoryID")},
                        {QStringLiteral("MenuTypeSet")},
                        {QStringLiteral("ScreenInch"), TJField::Number},
                        {QStringLiteral("ScreenWidthPix"), TJField::Integer},
                        {QStringLiteral("ScreenHeigthPix"), TJField::Integer},
                        {QStringLiteral("PageWidthDip"), TJField::Integer},
                        {QStringLiteral("PageHeigthDip"), TJField::Integer},
                        {QStringLiteral("LayoutType")},
                        {QStringLiteral("FontStyleJSON")},
                        {QStringLiteral("LayoutStyleJSON")},
                        {QStringLiteral("PageNo"), TJField::Integer},
                        {QStringLiteral("LayoutBGImageID")}});
    return reply;
}

// Sends the pictures' descriptions without their bytes. "DataVersion" and "UpdateTime" go along
// with each ID, so one picture's state can be compared without fetching it.
QJsonObject TDataSynJService::GetImageInfoList(const QJsonObject& /*request*/)
{
    TqmSession& s = session();
    // The picture table is reached through a qualified name, and an identifier cannot be bound as
    // a parameter. The name is therefore put into the SQL text, and the check has to stay between
    // reading it and using it; trimming comes first so that the checked text is the very one
    // inserted.
    const QString store = s.GetImageDataBase().trimmed();
    TqmCheckSqlIdentifier(store);
    // The pictures themselves come one by one with GetImageData.
    return queryReply(QStringLiteral("SELECT I.ImageID, I.FileType, I.FileSuffix, I.FileSize,"
                                     " I.ImageType, I.UpdateTime, I.Description, I.DataVersion"
                                     " FROM %1.ImageData I ORDER BY I.ImageID")
                          .arg(store),
                      {{QStringLiteral("ImageID")},
                       {QStringLiteral("FileType")},
                       {QStringLiteral("FileSuffix")},
                       {QStringLiteral("FileSize"), TJField::Integer},
                       {QStringLiteral("ImageType")},
                       {QStringLiteral("UpdateTime"), TJField::DateTime},
                       {QStringLiteral("Description")},
                       {QStringLiteral("DataVersion"), TJField::Version}});
}

// Returns raw bytes instead of a JSON reply, so there is no place for an error message: a picture
// that is not found gives an empty array. The result is a QByteArray of its own and outlives the
// image object, which is freed on return.
QByteArray TDataSynJService::GetImageData(const QJsonObject& request)
{
    const QJsonObject data = DataValueOf(request);
    const std::unique_ptr<TImageData> image =
        TProductService::GetImageData(JsonStr(data, QStringLiteral("ImageID")));
    return image ? image->GraphicImage().Data : QByteArray();
}

// Makes the class and its methods callable; a method added to the class but not registered here
// cannot be reached by a request.
void TDataSynJService::Register()
{
    RegisterJClass<TDataSynJService>(kPackageName);
    // The download password is how a tablet proves itself; every list after
    // it needs the token it gives, or a user's.
    RegisterJMethod(kPackageName, QStringLiteral("AuthDataSyn"), &TDataSynJService::AuthDataSyn,
                    TJAccess::Login);
    // Follows the registration of the method it refers to, since it describes a login already in
    // the table. Shared marks the secret as one password for all tablets, not one user's.
    TJServiceRegistry::SetLoginSecret(kPackageName, QStringLiteral("AuthDataSyn"),
                                      TJLoginSecret::Shared);
    // The table can hold only methods that take the request and return a QJsonObject. A name here
    // is what a request puts in "ServiceName", so it has to match what the devices send, odd
    // spellings included.
    const QList<QPair<QString, QJsonObject (TDataSynJService::*)(const QJsonObject&)>> lists = {
        {QStringLiteral("GetDataSynContent"), &TDataSynJService::GetDataSynContent},
        {QStringLiteral("GetDiningTable"), &TDataSynJService::GetDiningTable},
        {QStringLiteral("GetUserLogin"), &TDataSynJService::GetUserLogin},
        {QStringLiteral("GetDiningTableType"), &TDataSynJService::GetDiningTableType},
        {QStringLiteral("GetCategorys"), &TDataSynJService::GetCategorys},
        {QStringLiteral("GetProductByCategoryID"), &TDataSynJService::GetProductByCategoryID},
        {QStringLiteral("GetProductAssembles"), &TDataSynJService::GetProductAssembles},
        {QStringLiteral("GetProductPropertys"), &TDataSynJService::GetProductPropertys},
        {QStringLiteral("GetSystting"), &TDataSynJService::GetSystting},
        {QStringLiteral("GetUnits"), &TDataSynJService::GetUnits},
        {QStringLiteral("GetCookNotes"), &TDataSynJService::GetCookNotes},
        {QStringLiteral("GetMenuLayoutIDs"), &TDataSynJService::GetMenuLayoutIDs},
        {QStringLiteral("GetMenuLayout"), &TDataSynJService::GetMenuLayout},
        {QStringLiteral("GetImageInfoList"), &TDataSynJService::GetImageInfoList},
    };
    // The level is given explicitly because the default for a registered method is User, which
    // would shut out a tablet that has proved only the download password. A method added to the
    // table is opened to such tablets too, so one that needs a stricter rule has to check it
    // itself, as GetUserLogin does.
    for (const auto& [name, method] : lists)
        RegisterJMethod(kPackageName, name, method, TJAccess::Device);
    // Registered apart from the table because it returns a QByteArray, which does not fit the
    // table's pointer type; its access level is the same.
    RegisterJMethod(kPackageName, QStringLiteral("GetImageData"), &TDataSynJService::GetImageData,
                    TJAccess::Device);
}
