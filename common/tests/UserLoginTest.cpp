// Users, login and permissions on both engines.
#include "TestBook.h"
#include "qmAppPaths.h"
#include "qmPasswordHash.h"
#include "qmSchema.h"
#include "qmSession.h"
#include "qmUserLogin.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <latch>
#include <thread>

namespace {

// The codes the system checks, with their catalogues.
const QStringList kDiningCodes = {
    "_DINING_BILL",        "_DINING_BILL_OPEN",    "_DINING_BILL_ADD",     "_DINING_BILL_GIVE",
    "_DINING_BILL_RETURN", "_DINING_ITEM_DISC",    "_DINING_CHK_PRE_PRN",  "_DINING_CHECKRETURN",
    "_DINING_ADD_PRN_POS", "_DINING_ADD_PRN_BACK", "_DINING_TEMP_PRODUCT", "_DINING_SHORT_BILL",
    "_DINING_OUTDINING",   "_DINING_RESERVE",      "_DINING_WORKSHIFT",    "_DINING_MEMBER",
    "_DINING_REPORT",      "_ICCARD_ISSUE",        "_ICCARD_SAVE",         "_MEMBER_COUNT"};
// These lists are compared with the catalogue as whole lists, so both their content and their
// order count. A code added to or moved in the catalogue has to be changed here in the same place.
const QStringList kStockCodes = {"_PURCHASE_RECEIVE", "_PURCHASE_RECEIVE_RE", "_PURCHASE_PAYMENT",
                                 "_STOCK_TAKE",       "_STOCK_TAKE_RETURN",   "_STOCK_TRANSFER",
                                 "_STOCK_CHECK",      "_STOCK_ENTRY_CHECK",   "_STOCK_COST_CALC",
                                 "_STOCK_REPORT"};
const QStringList kSettingCodes = {"_SETTING_PRODUCT",  "_SETTING_TABLE", "_SETTING_EMPLOYEE",
                                   "_SETTING_SUPPLIER", "_SETTING_STOCK", "_SETTING_DATA",
                                   "_SETTING_SYS"};

// Joined in the order in which the complete catalogue is expected: dining, stock, then settings.
QStringList allCodes()
{
    return kDiningCodes + kStockCodes + kSettingCodes;
}

// Keeps the order of the list, so the comparisons built on it check the sorting as well as the
// content.
QStringList idsOf(const TPermissions& list)
{
    QStringList ids;
    for (int i = 0; i < list.Count(); ++i)
        ids << list.Items(i)->PermissionId;
    return ids;
}

} // namespace

// Runs each test once for each database engine on a book of its own. The helpers create users and
// grants through TUserLoginService, the same way the tests check them, and use plain SQL only to
// look at what was stored.
class UserLoginTest : public TestBookFixture {
protected:
    void TearDown() override
    {
        // The login is bound to the thread, and the tests of a process run on the same one, so a
        // login left here would carry over into the next test. It is cleared before the base class
        // takes the book down.
        TUserLoginService::SetCurrentUserLogin({});
        TestBookFixture::TearDown();
    }

    // Saves a new operator through the user window's path; returns its ID.
    QString addUser(const QString& loginName, const QString& password, bool isVoid = false)
    {
        // An empty ID matches no user and yields a data set without rows but with the columns,
        // ready for Append. The check is an EXPECT because ASSERT cannot be used in a function
        // that returns a value.
        TqmDataSetPtr ds = TUserLoginService::GetUserLoginByID({});
        EXPECT_TRUE(ds->IsEmpty());
        ds->Append();
        ds->SetValue("LoginName", loginName);
        ds->SetValue("Name", "员工" + loginName);
        ds->SetValue("Password", password);
        ds->SetValue("MinDiscount", 8.5);
        ds->SetValue("SignAmount", QVariant::fromValue(TqmCurrency::FromRaw(1234500)));
        ds->SetValue("IsVoid", isVoid ? 1 : 0);
        ds->SetValue("IsAdmin", 0);
        ds->SetValue("IsSysInner", 0);
        TUserLoginService::SaveUserLogin(ds.get(), nullptr);
        // Read only after saving: the ID is drawn during the save and written back into the row.
        return ds->AsString("UserLoginID");
    }

    // Grants permissions to a user: code -> (read, edit).
    void grant(const QString& userLoginID, const QList<std::tuple<QString, bool, bool>>& grants)
    {
        // The user's row is passed along unchanged, since the save takes the user and the grants
        // together.
        TqmDataSetPtr users = TUserLoginService::GetUserLoginByID(userLoginID);
        TqmDataSetPtr rights = TUserLoginService::GetUserLoginPermissionByID(userLoginID);
        for (const auto& [code, read, edit] : grants) {
            // Only the code and the two points are filled in. The new rows name no user;
            // SaveUserLogin links them to the user whose row it is given.
            rights->Append();
            rights->SetValue("PermissionID", code);
            rights->SetValue("ReadPermission", read ? 1 : 0);
            rights->SetValue("EditPermission", edit ? 1 : 0);
        }
        TUserLoginService::SaveUserLogin(users.get(), rights.get());
    }

    // Runs on the session of the calling thread and returns a single value, for counts and similar
    // checks.
    QVariant scalar(const QString& sql, const TqmParameters& p = {})
    {
        return TqmSession::GetSession()->ExecQueryScale(sql, p);
    }
};

TEST_P(UserLoginTest, AuthUserLoginComparesFullOrShortPasswords)
{
    addUser("two", "ab");
    addUser("six", "abcdef");
    addUser("gone", "abcdef", true);
    struct Case {
        const char* login;
        const char* password;
        bool isShortPass;
        bool accepted;
    };
    // The flag chooses which stored form is compared. The short form is the first four characters,
    // filled up with '0': "ab" gives "ab00" and "abcdef" gives "abcd". The caller passes it
    // already shortened, so the full password "abcdef" with the flag set is refused, as is "abcd"
    // without it. Letter case is ignored in login names but not in passwords. A void user is
    // refused in both forms, and the quotes in the last row are part of an unknown name.
    const Case cases[] = {
        {"two", "ab", false, true},
        {"two", "ab00", true, true},
        {"two", "ab", true, false},
        {"two", "ab00", false, false},
        {"six", "abcdef", false, true},
        {"six", "abcd", true, true},
        {"six", "abcdef", true, false},
        {"six", "abcd", false, false},
        {"SIX", "abcdef", false, true},
        {"six", "ABCDEF", false, false},
        {"six", "", false, false},
        {"nobody", "abcdef", false, false},
        {"gone", "abcdef", false, false},
        {"gone", "abcd", true, false},
        {"six' OR '1'='1", "x", false, false},
    };
    for (const Case& c : cases) {
        // A refused login gives a null pointer, not an exception, so accepted and refused rows go
        // through the same check.
        std::unique_ptr<TUserLogin> user =
            TUserLoginService::AuthUserLogin(c.login, c.password, c.isShortPass);
        EXPECT_EQ(user != nullptr, c.accepted)
            << c.login << " / " << c.password << (c.isShortPass ? " short" : " full");
        if (user) {
            // Both sides are lowered because "SIX" finds the user stored as "six".
            EXPECT_EQ(user->LoginName.toLower(), QString(c.login).toLower());
            EXPECT_EQ(user->Name, "员工" + user->LoginName);
            EXPECT_EQ(user->MinDiscount, 8.5);
            EXPECT_EQ(user->SignAmount, TqmCurrency::FromRaw(1234500));
            EXPECT_FALSE(user->IsAdmin);
            // The loaded user is expected without its password, so code that holds the object
            // cannot pass it on.
            EXPECT_TRUE(user->Password.isEmpty());
        }
    }
}

TEST_P(UserLoginTest, UserLoginBindsTheUserToTheThread)
{
    const QString id = addUser("cashier", "1234");
    // Loaded after the user is added, so that the new row can be part of it.
    TUserLoginService::LoadUserLoginsCache();
    EXPECT_FALSE(TUserLoginService::UserLogin("cashier", "4321"));
    // A failed attempt binds nobody to the thread; the null pointer also shows that no earlier
    // test left a login behind.
    EXPECT_EQ(TUserLoginService::GetCurrentUserLogin(), nullptr);
    ASSERT_TRUE(TUserLoginService::UserLogin("cashier", "1234"));
    ASSERT_NE(TUserLoginService::GetCurrentUserLogin(), nullptr);
    EXPECT_EQ(TUserLoginService::GetCurrentUserLogin()->UserLoginID, id);
    TUserLoginService::SetCurrentUserLogin({});
    EXPECT_EQ(TUserLoginService::GetCurrentUserLogin(), nullptr);
}

TEST_P(UserLoginTest, TwoThreadsLoggedInAsDifferentUsersEachSeeTheirOwn)
{
    const QString ids[2] = {addUser("first", "1111"), addUser("second", "2222")};
    TUserLoginService::LoadUserLoginsCache();
    // This thread logs in as the same user as the first worker. If the login belonged to the user
    // or the process instead of the thread, that worker's logout would end this one too.
    TUserLoginService::UserLogin("first", "1111");

    // Each worker writes only to its own element and the main thread reads after joining, so no
    // lock is needed.
    QString seen[2];
    QString afterLogout[2];
    // The starting text tells a thread that never ran from one that ran and found nobody logged
    // in, which gives an empty text.
    QString seenByIdle = "unset";
    // Counts the two logins and the idle thread. Nobody reads a current user until all three have
    // arrived, so both logins are in force at the same moment.
    std::latch loggedIn(3);
    // Opened by the first worker after its logout. The second waits for it, which makes sure that
    // its second reading comes after the other's logout and not by luck before it.
    std::latch firstLoggedOut(1);
    std::vector<std::thread> threads;
    const char* logins[2][2] = {{"first", "1111"}, {"second", "2222"}};
    // The index is captured by value because the loop variable changes while the threads run. The
    // rest is captured by reference and outlives the threads, which are joined below.
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            TUserLoginService::UserLogin(logins[i][0], logins[i][1]);
            loggedIn.arrive_and_wait();
            TUserLogin* user = TUserLoginService::GetCurrentUserLogin();
            seen[i] = user ? user->UserLoginID : QString();
            if (i == 0) {
                TUserLoginService::SetCurrentUserLogin({});
                firstLoggedOut.count_down();
            } else {
                firstLoggedOut.wait();
            }
            user = TUserLoginService::GetCurrentUserLogin();
            afterLogout[i] = user ? user->UserLoginID : QString();
            // Each worker gives back the session of its own thread before the thread ends.
            TqmSession::FreeCurrentThreadSession();
        });
    // Never logs in. It shows that a thread without a login sees nobody, even while other threads
    // are logged in.
    threads.emplace_back([&] {
        loggedIn.arrive_and_wait();
        TUserLogin* user = TUserLoginService::GetCurrentUserLogin();
        seenByIdle = user ? user->UserLoginID : QString();
    });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(seen[0], ids[0]);
    EXPECT_EQ(seen[1], ids[1]);
    EXPECT_EQ(afterLogout[0], QString());
    EXPECT_EQ(afterLogout[1], ids[1]);
    EXPECT_EQ(seenByIdle, QString());
    // This thread's own login is untouched by the others.
    ASSERT_NE(TUserLoginService::GetCurrentUserLogin(), nullptr);
    EXPECT_EQ(TUserLoginService::GetCurrentUserLogin()->UserLoginID, ids[0]);
}

TEST_P(UserLoginTest, TheCatalogueHoldsTheCodesTheSystemChecks)
{
    EXPECT_EQ(idsOf(*TUserLoginService::GetPermissions("_DINING")), kDiningCodes);
    EXPECT_EQ(idsOf(*TUserLoginService::GetPermissions("_STOCK")), kStockCodes);
    EXPECT_EQ(idsOf(*TUserLoginService::GetPermissions("_SETTING")), kSettingCodes);
    // A group without codes gives an empty list that can be used, not a null pointer.
    EXPECT_EQ(TUserLoginService::GetPermissions("_INCOME")->Count(), 0);
    std::unique_ptr<TPermissions> all = TUserLoginService::GetPermissions({});
    EXPECT_EQ(idsOf(*all), allCodes());
    // Strictly rising numbers mean that no two codes share a position, so the order does not
    // depend on the engine.
    for (int i = 1; i < all->Count(); ++i)
        EXPECT_LT(all->Items(i - 1)->DisplayOrder, all->Items(i)->DisplayOrder);
    // A new operator starts with the points of the catalogue: here the bill.
    EXPECT_TRUE(all->HasPermission("_dining_bill", TPermissionPoint::tepRead));
    EXPECT_TRUE(all->HasPermission("_DINING_BILL", TPermissionPoint::tepEdit));
    // tepAll is a point of its own. The catalogue's defaults for the bill hold read and edit
    // without it, while a stored grant of read and edit comes back with all three, as the operator
    // test below shows.
    EXPECT_FALSE(all->HasPermission("_DINING_BILL", TPermissionPoint::tepAll));
    EXPECT_EQ(all->Items(0)->PermissionName, "顾客结帐");
}

TEST_P(UserLoginTest, AnAdministratorWithoutGrantsHoldsEveryCode)
{
    // Gives the built-in administrator a known password for the logins below.
    ASSERT_TRUE(TUserLoginService::ChangePassword("admin", "boss"));
    // Without a single grant row, the permissions found below can come only from the administrator
    // mark of the user.
    EXPECT_EQ(VarToInt(scalar("SELECT COUNT(*) FROM UserLoginPermission")), 0);
    TUserLoginService::LoadUserLoginsCache();
    ASSERT_TRUE(TUserLoginService::UserLogin("admin", "boss"));
    TUserLoginsPermissions& current = TUserLoginsPermissions::GetCurrent();
    // The shared instance keeps what it loaded last, so it has to be reloaded after each change of
    // login, here and after the logout below.
    current.ReLoadPermission();
    EXPECT_TRUE(current.IsAdmin());
    std::unique_ptr<TUserLogin> admin = TUserLoginService::AuthUserLogin("admin", "boss");
    ASSERT_TRUE(admin);
    EXPECT_TRUE(admin->IsAdmin);
    for (const QString& code : allCodes()) {
        EXPECT_TRUE(current.HasPermission(code)) << code.toStdString();
        // Asks the service about a given user, a second path to the answer which does not depend
        // on who is logged in.
        EXPECT_TRUE(TUserLoginService::HasPermission(*admin, code)) << code.toStdString();
    }
    // Logged out, the same instance holds nothing once reloaded.
    TUserLoginService::SetCurrentUserLogin({});
    current.ReLoadPermission();
    EXPECT_FALSE(current.IsAdmin());
    EXPECT_FALSE(current.HasPermission("_DINING_BILL"));
}

TEST_P(UserLoginTest, AnOperatorHoldsExactlyItsGrantsWhateverTheirPoints)
{
    const QString id = addUser("waiter", "1234");
    // The third grant has neither point. It still counts as held, because a permission asked for
    // by its code alone depends on the grant existing, not on its points.
    grant(id, {{"_DINING_BILL", true, true},
               {"_DINING_RESERVE", true, false},
               {"_DINING_BILL_GIVE", false, false}});
    TUserLoginService::LoadUserLoginsCache();
    ASSERT_TRUE(TUserLoginService::UserLogin("waiter", "1234"));
    TUserLoginsPermissions& current = TUserLoginsPermissions::GetCurrent();
    current.ReLoadPermission();
    EXPECT_FALSE(current.IsAdmin());
    // The codes come back in the order of the catalogue, not in the order granted, where
    // _DINING_RESERVE came second.
    EXPECT_EQ(current.PermissionIds(),
              QStringList({"_DINING_BILL", "_DINING_BILL_GIVE", "_DINING_RESERVE"}));
    EXPECT_TRUE(current.HasPermission("_DINING_BILL_GIVE"));
    EXPECT_FALSE(current.HasPermission("_SETTING_SYS"));

    const TUserLogin* waiter = TUserLoginService::GetCurrentUserLogin();
    ASSERT_NE(waiter, nullptr);
    EXPECT_TRUE(TUserLoginService::HasPermission(*waiter, "_DINING_BILL_GIVE"));
    EXPECT_FALSE(TUserLoginService::HasPermission(*waiter, "_SETTING_SYS"));

    std::unique_ptr<TPermissions> granted = TUserLoginService::GetUserLoginPermissions(id);
    EXPECT_EQ(idsOf(*granted),
              QStringList({"_DINING_BILL", "_DINING_BILL_GIVE", "_DINING_RESERVE"}));
    // Position 1 is _DINING_BILL_GIVE, the grant saved without points; it is listed all the same.
    EXPECT_TRUE(granted->Items(1)->PermissionPointSet.IsEmpty());

    // The user rights window sees the whole catalogue with this user's points.
    std::unique_ptr<TPermissions> dining =
        TUserLoginService::GetPermissionsUserLogin("_DINING", id);
    EXPECT_EQ(idsOf(*dining), kDiningCodes);
    const TPermissionPointSet all{TPermissionPoint::tepRead, TPermissionPoint::tepEdit,
                                  TPermissionPoint::tepAll};
    // Read and edit together come back with tepAll as well, whereas read alone, checked next,
    // stays a single point.
    EXPECT_EQ(dining->Items(0)->PermissionPointSet, all);
    // The place in the code list, 13 counted from 0, serves as the place in the result. That holds
    // only because the line above has shown both in the same order.
    const int reserve = static_cast<int>(kDiningCodes.indexOf("_DINING_RESERVE"));
    EXPECT_EQ(dining->Items(reserve)->PermissionPointSet,
              TPermissionPointSet{TPermissionPoint::tepRead});
    // _DINING_BILL_OPEN was not granted: the window lists it, but without points, so a code
    // present in this list does not mean that the user holds it.
    EXPECT_TRUE(dining->Items(1)->PermissionPointSet.IsEmpty());
    // Without a group or without a user the result is empty. This differs from GetPermissions,
    // where an empty group stands for the whole catalogue.
    EXPECT_EQ(TUserLoginService::GetPermissionsUserLogin({}, id)->Count(), 0);
    EXPECT_EQ(TUserLoginService::GetPermissionsUserLogin("_DINING", {})->Count(), 0);
    EXPECT_EQ(TUserLoginService::GetUserLoginPermissions({})->Count(), 0);
}

TEST_P(UserLoginTest, ChangePasswordWithAQuoteChangesExactlyOneRow)
{
    addUser("o'neil", "old");
    addUser("other", "old");
    // The fixed order puts the same user in the same row of both results, which the comparison row
    // by row needs.
    const QString hashes = "SELECT UserLoginID, PasswordHash, ShortPasswordHash FROM UserLogin"
                           " ORDER BY UserLoginID";
    TqmDataSetPtr before = TqmSession::GetSession()->ExecQuery(hashes);
    // The quotes must reach the database as part of a value. Pasted into the text of the
    // statement, the OR part would hold for every row and change more than one user.
    EXPECT_TRUE(TUserLoginService::ChangePassword("o'neil", "it's' OR '1'='1"));
    TqmDataSetPtr after = TqmSession::GetSession()->ExecQuery(hashes);
    ASSERT_EQ(before->RecordCount(), after->RecordCount());
    int changed = 0;
    // Hashes are salted, so a row that was written again would differ even if it received the same
    // password. Counting changed hashes therefore counts the rows touched.
    for (int r = 0; r < after->RecordCount(); ++r)
        if (before->ValueAt(r, 1) != after->ValueAt(r, 1))
            ++changed;
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(TUserLoginService::AuthUserLogin("o'neil", "it's' OR '1'='1"));
    // The short form of the new password is its first four characters, "it's", quote included.
    EXPECT_TRUE(TUserLoginService::AuthUserLogin("o'neil", "it's", true));
    EXPECT_FALSE(TUserLoginService::AuthUserLogin("o'neil", "old"));
    EXPECT_TRUE(TUserLoginService::AuthUserLogin("other", "old"));
    // A login name that matches nobody changes nothing and says so.
    EXPECT_FALSE(TUserLoginService::ChangePassword("nobody", "x"));
}

TEST_P(UserLoginTest, StoredPasswordsAreSaltedHashesAndListsCarryNone)
{
    // Each secret and its short form (its first four characters) holds a '-',
    // which a stored hash never does: a random salt or hash cannot hold one
    // of them by chance.
    const QString secrets[] = {"ab-cdef", "12-34", "pa-ss-word"};
    int n = 0;
    for (const QString& secret : secrets)
        addUser(QString("user%1").arg(++n), secret);
    // Repeats the password of the first user, which gives the loop below two equal passwords to
    // compare.
    addUser("same1", "ab-cdef");
    // No column holds a password or its short form.
    for (const QString& secret : secrets)
        for (const QString& needle : {secret, TUserLoginService::ShortPassword(secret)}) {
            // The short forms searched for are "ab-c", "12-3" and "pa-s". The percent signs find
            // them anywhere in a column, not just as its whole value.
            TqmParameters p;
            p.Add("Needle", "%" + needle + "%");
            EXPECT_EQ(VarToInt(scalar("SELECT COUNT(*) FROM UserLogin"
                                      " WHERE PasswordHash LIKE :Needle"
                                      " OR ShortPasswordHash LIKE :Needle",
                                      p)),
                      0)
                << needle.toStdString();
        }
    // The Password field which addUser fills exists only in the data set as a place for typed
    // text; the table has no such column.
    const QStringList columns = TqmSession::GetSession()->TableColumns("UserLogin");
    EXPECT_FALSE(columns.contains("Password", Qt::CaseInsensitive));
    // (The built-in users keep none at all: they log in by no password.)
    TqmDataSetPtr stored = TqmSession::GetSession()->ExecQuery(
        "SELECT LoginName, PasswordHash, ShortPasswordHash FROM UserLogin WHERE IsSysInner = 0"
        " ORDER BY LoginName");
    QSet<QString> seen;
    for (int r = 0; r < stored->RecordCount(); ++r) {
        const QString full = VarToString(stored->ValueAt(r, 1));
        const QString shortForm = VarToString(stored->ValueAt(r, 2));
        EXPECT_TRUE(TqmPasswordHash::IsHash(full)) << full.toStdString();
        EXPECT_TRUE(TqmPasswordHash::IsHash(shortForm)) << shortForm.toStdString();
        // Salted: equal passwords give different hashes.
        EXPECT_FALSE(seen.contains(full));
        seen.insert(full);
    }
    // Lists and the user window's row never carry the hashes.
    TqmDataSetPtr lists[] = {TUserLoginService::GetUserLogins(true),
                             TUserLoginService::GetUserLoginByID("10000")};
    // Checks the names of the columns, not their values, so a hash column would be noticed even if
    // it were empty.
    for (const TqmDataSetPtr& list : lists)
        for (const TqmColumn& c : list->Columns())
            EXPECT_FALSE(c.Name.contains("Hash", Qt::CaseInsensitive)) << c.Name.toStdString();
}

TEST_P(UserLoginTest, ListsShowValidUsersWithTheirUserName)
{
    addUser("cashier", "1");
    addUser("gone", "1", true);
    // With false the list leaves out the built-in customer; with true, below, it is included,
    // which makes three with admin and cashier. The void user appears in neither.
    TqmDataSetPtr operators = TUserLoginService::GetUserLogins(false);
    QStringList names;
    for (operators->First(); !operators->Eof(); operators->Next())
        names << operators->AsString("UserName");
    // Sorted here because this test does not settle the order in which the users are listed.
    names.sort();
    EXPECT_EQ(names, QStringList({"admin[管理员]", "cashier[员工cashier]"}));
    TqmDataSetPtr everyone = TUserLoginService::GetUserLogins(true);
    EXPECT_EQ(everyone->RecordCount(), 3);
    EXPECT_TRUE(everyone->Locate({"UserLoginID"}, {TUserLoginService::kDiningCustomerID}));
}

// The built-in self-ordering customer is read as a user, but logs in by no
// password: not the empty one, not its short form, not even where a book
// kept a verifier of the empty password for it.
TEST_P(UserLoginTest, TheDiningCustomerLogsInByNoPassword)
{
    std::unique_ptr<TUserLogin> customer = TUserLoginService::GetDiningCustomerUserLogin();
    ASSERT_TRUE(customer);
    EXPECT_EQ(customer->UserLoginID, "_DINNING_CUSTOMER");
    EXPECT_FALSE(customer->IsAdmin);
    EXPECT_TRUE(
        VarToString(
            TqmSession::GetSession()->ExecQueryScale(
                "SELECT PasswordHash FROM UserLogin WHERE UserLoginID = '_DINNING_CUSTOMER'"))
            .isEmpty())
        << "a new book keeps no password of a built-in user";
    // The first round runs on the new book without a stored verifier, the second after
    // ChangePassword has reported success. A refusal in the second round therefore has to depend
    // on which user it is, not on a missing hash.
    for (bool verifier : {false, true}) {
        if (verifier) {
            ASSERT_TRUE(TUserLoginService::ChangePassword(customer->LoginName, QString()));
        }
        EXPECT_FALSE(TUserLoginService::AuthUserLogin(customer->LoginName, QString()));
        EXPECT_FALSE(TUserLoginService::AuthUserLogin(customer->LoginName, QString(), true));
        EXPECT_FALSE(TUserLoginService::AuthUserLogin(customer->LoginName, "0000", true));
        EXPECT_FALSE(TUserLoginService::UserLogin(customer->LoginName, QString()));
    }
}

TEST_P(UserLoginTest, SaveUserLoginDrawsAnIdAndSavesTheGrantsWithIt)
{
    TqmDataSetPtr user = TUserLoginService::GetUserLoginByID({});
    user->Append();
    user->SetValue("LoginName", "chef");
    user->SetValue("Password", "9999");
    // The grants are loaded for no user as well, so they start as an empty set with its columns.
    TqmDataSetPtr rights = TUserLoginService::GetUserLoginPermissionByID({});
    rights->Append();
    rights->SetValue("PermissionID", "_STOCK_TAKE");
    rights->SetValue("ReadPermission", 1);
    rights->SetValue("EditPermission", 0);
    // Neither the user's row nor the grant carries an ID at this point. The save draws one and
    // puts it into both, which is why the grant is found under the new ID below.
    EXPECT_TRUE(TUserLoginService::SaveUserLogin(user.get(), rights.get()));
    const QString id = user->AsString("UserLoginID");
    EXPECT_GE(id.toInt(), TqmSession::kSequenceFirstValue);
    EXPECT_EQ(TUserLoginService::GetUserLoginPermissionByID(id)->RecordCount(), 1);
    EXPECT_TRUE(TUserLoginService::AuthUserLogin("chef", "9999"));

    // Editing other fields keeps the password; a text typed in Password
    // replaces it.
    TqmDataSetPtr again = TUserLoginService::GetUserLoginByID(id);
    // Password is left alone in this save, and an untouched field must not be taken for a new,
    // blank password.
    again->SetValue("Name", "大厨");
    TUserLoginService::SaveUserLogin(again.get(), nullptr);
    EXPECT_TRUE(TUserLoginService::AuthUserLogin("chef", "9999"));
    // The same data set is changed and saved a second time, so the first save has to leave it fit
    // for further edits.
    again->SetValue("Password", "8888");
    TUserLoginService::SaveUserLogin(again.get(), nullptr);
    EXPECT_FALSE(TUserLoginService::AuthUserLogin("chef", "9999"));
    EXPECT_TRUE(TUserLoginService::AuthUserLogin("chef", "8888"));
    EXPECT_EQ(TUserLoginService::GetUserLoginInfoByID(id)->Name, "大厨");

    // Grants saved on their own keep their user.
    TqmDataSetPtr granted = TUserLoginService::GetUserLoginPermissionByID(id);
    granted->SetValue("EditPermission", 1);
    // The user's row may be null. The grants were loaded by ID and already name their user, so
    // they can be saved without it.
    TUserLoginService::SaveUserLogin(nullptr, granted.get());
    EXPECT_EQ(TUserLoginService::GetPermissionsUserLogin("_STOCK", id)
                  ->Items(kStockCodes.indexOf("_STOCK_TAKE"))
                  ->PermissionPointSet,
              (TPermissionPointSet{TPermissionPoint::tepRead, TPermissionPoint::tepEdit,
                                   TPermissionPoint::tepAll}));

    // Deleting a grant row takes the permission away.
    granted->First();
    // Delete takes away the current row, hence the First before it. The table changes only with
    // the save that follows.
    granted->Delete();
    TUserLoginService::SaveUserLogin(nullptr, granted.get());
    EXPECT_EQ(TUserLoginService::GetUserLoginPermissionByID(id)->RecordCount(), 0);
}

TEST_P(UserLoginTest, SaveUserLoginInsideACallersTransactionLeavesTheEndToIt)
{
    TqmSession& session = *TqmSession::GetSession();
    // With no transaction open, the save runs in one of its own. Here the caller has begun one,
    // and the save must join it without committing or rolling back.
    ASSERT_TRUE(session.BeginTrans());
    TqmDataSetPtr user = TUserLoginService::GetUserLoginByID({});
    user->Append();
    user->SetValue("LoginName", "temp");
    TUserLoginService::SaveUserLogin(user.get(), nullptr);
    // Still open after the save, so the caller decides whether the new user stays.
    EXPECT_TRUE(session.InTransaction());
    session.RollbackTrans();
    EXPECT_FALSE(TUserLoginService::AuthUserLogin("temp", ""));
}

TEST_P(UserLoginTest, LoginNamesAreUniqueRegardlessOfLetterCase)
{
    addUser("cashier", "1");
    TqmDataSetPtr user = TUserLoginService::GetUserLoginByID({});
    user->Append();
    user->SetValue("LoginName", "CASHIER");
    // The second name differs only in letter case and must be refused by a session error, on both
    // engines.
    EXPECT_THROW(TUserLoginService::SaveUserLogin(user.get(), nullptr), TqmSessionException);
    // A failed save has to end the transaction it began. Left open, it would take in whatever this
    // session does next.
    EXPECT_FALSE(TqmSession::GetSession()->InTransaction());
    EXPECT_EQ(VarToInt(scalar("SELECT COUNT(*) FROM UserLogin WHERE LoginName = 'cashier'")), 1);
}

TEST_P(UserLoginTest, ExistAdminLooksForAnotherValidAdministrator)
{
    // The argument is the user to leave out. A new book has only the administrator 10000, so
    // nobody remains.
    EXPECT_FALSE(TUserLoginService::ExistAdmin("10000"));
    // An ID that belongs to nobody leaves nobody out, so the built-in administrator is found.
    EXPECT_TRUE(TUserLoginService::ExistAdmin("x' OR '1'='1"));
    const QString id = addUser("deputy", "1");
    TqmDataSetPtr deputy = TUserLoginService::GetUserLoginByID(id);
    deputy->SetValue("IsAdmin", 1);
    TUserLoginService::SaveUserLogin(deputy.get(), nullptr);
    EXPECT_TRUE(TUserLoginService::ExistAdmin("10000"));
    // A void administrator no longer counts, so with 10000 left out the answer is false again
    // although the row still exists.
    deputy->SetValue("IsVoid", 1);
    TUserLoginService::SaveUserLogin(deputy.get(), nullptr);
    EXPECT_FALSE(TUserLoginService::ExistAdmin("10000"));
}

TEST_P(UserLoginTest, ANewBooksAdministratorStartsWithTheConfiguredPassword)
{
    // Taken before the paths are overridden, because the temporary folder set below holds no
    // scripts.
    const QString scripts = TqmSchema::ScriptsDir();
    QTemporaryDir station;
    {
        // The inner block closes the file, so its text is on disk before the book is created from
        // it.
        QFile ini(station.filePath("App.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Many INI readers split a value at a comma and start a comment at a semicolon. The
        // password holds both and has to arrive whole.
        ini.write("[NewBook]\r\nAdminPassword=Start,Me;Up\r\n");
    }
    TqmAppPaths::SetOverride({station.path(), station.filePath("user"), false});
    TqmDatabaseInfo info = book().info();
    info.BooksFolder = station.path();
    // The SQLite book is a file in the temporary folder, where a fixed name cannot clash. A
    // PostgreSQL server is shared, so its name is made unique: 16 of the 32 hex digits of a new
    // UUID after "qmtest_", 23 characters in all and well within the server's limit for names.
    info.DbName = engine() == TestEngine::SQLite
                      ? QString("Fresh")
                      : "qmtest_" + QUuid::createUuid().toString(QUuid::Id128).left(16);
    try {
        TqmSchema::CreateBook(info, QDateTime::currentDateTime(), scripts);
    } catch (...) {
        // The override outlasts this test unless it is cleared. It is therefore removed on the
        // failing path too, before the exception goes on; later tests would otherwise be pointed
        // at a folder that is gone.
        TqmAppPaths::ClearOverride();
        throw;
    }
    TqmAppPaths::ClearOverride();
    QString full;
    QString shortForm;
    {
        // Lives only in this block, so the connection is closed before the database is dropped or
        // its folder removed. Only the two texts are carried out of it.
        TqmSession fresh(info);
        TqmDataSetPtr admin = fresh.ExecQuery(
            "SELECT PasswordHash, ShortPasswordHash FROM UserLogin WHERE LoginName = 'admin'");
        full = admin->AsString("PasswordHash");
        shortForm = admin->AsString("ShortPasswordHash");
    }
    if (engine() == TestEngine::PostgreSQL) {
        // PostgreSQL cannot drop the database a session is connected to, so this one connects to
        // the server instead. FORCE ends connections that are still open. The SQLite file needs no
        // such step and goes with the temporary folder.
        TqmSession server(info, TqmConnectionKind::Server);
        server.Execute(QString("DROP DATABASE \"%1\" WITH (FORCE)").arg(info.DbName));
    }
    EXPECT_TRUE(TqmPasswordHash::Verify("Start,Me;Up", full));
    // "Star" is the first four characters of the configured password, so the short form was made
    // from the same text.
    EXPECT_TRUE(TqmPasswordHash::Verify("Star", shortForm));
    EXPECT_FALSE(TqmPasswordHash::Verify("", full));
}

QM_INSTANTIATE_BOOK_TESTS(UserLoginTest);

// The tests from here on use plain TEST: they need no book and run once, not once for each engine.
TEST(PermissionsTest, IndexFindsIdsRegardlessOfCaseAndRefusesDuplicates)
{
    TPermissions list;
    auto make = [](const QString& id, TPermissionPointSet points) {
        auto p = std::make_shared<TPermission>();
        p->PermissionId = id;
        p->PermissionPointSet = points;
        return p;
    };
    // Add returns the position of the new item, counted from 0.
    EXPECT_EQ(list.Add(make("_A", {TPermissionPoint::tepRead})), 0);
    EXPECT_EQ(list.Add(make("_B", {})), 1);
    // "_a" equals "_A" when letter case is ignored. The refusal must leave the list as it was, so
    // the count below is still 2.
    EXPECT_THROW(list.Add(make("_a", {})), TqmException);
    EXPECT_EQ(list.Count(), 2);
    // Asked by ID alone, the answer is whether the item is in the list. _B has no points and is
    // found here, yet refused below when a point is asked for.
    EXPECT_TRUE(list.HasPermission("_b"));
    EXPECT_TRUE(list.HasPermission("_A", TPermissionPoint::tepRead));
    EXPECT_FALSE(list.HasPermission("_A", TPermissionPoint::tepEdit));
    EXPECT_FALSE(list.HasPermission("_B", TPermissionPoint::tepRead));

    // Merged items are shared: the other list keeps them alive.
    TPermissions other;
    other.Add(make("_B", {TPermissionPoint::tepEdit}));
    other.Add(make("_C", {TPermissionPoint::tepEdit}));
    // An ID already in the list keeps its own item. _B therefore stays without points although the
    // other list has it with tepEdit, and only _C is added.
    list.Merge(other);
    EXPECT_EQ(idsOf(list), QStringList({"_A", "_B", "_C"}));
    EXPECT_TRUE(list.Items(1)->PermissionPointSet.IsEmpty());
    EXPECT_EQ(list.ItemPtr(2), other.ItemPtr(1));
    // Later items move up by one, so the lookup by ID has to follow; a stale index would still
    // find _A or point to the wrong item.
    list.Delete(0);
    EXPECT_FALSE(list.HasPermission("_A"));
    EXPECT_EQ(idsOf(list), QStringList({"_B", "_C"}));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(other.HasPermission("_C"));
}

TEST(PasswordHashTest, HashesVerifyAndRejectDamagedText)
{
    const QString hash = TqmPasswordHash::Make("秘密 pass");
    EXPECT_TRUE(hash.startsWith("pbkdf2_sha256$"));
    EXPECT_TRUE(TqmPasswordHash::Verify("秘密 pass", hash));
    EXPECT_FALSE(TqmPasswordHash::Verify("秘密 Pass", hash));
    // The same password gives another text each time because of the random salt. Stored hashes can
    // be checked only with Verify, never by comparing them.
    EXPECT_NE(TqmPasswordHash::Make("秘密 pass"), hash);
    QString damaged = hash;
    // A character well inside the hash: the last one before "=" also carries
    // padding bits that decoding ignores.
    damaged[damaged.size() - 10] = damaged[damaged.size() - 10] == 'A' ? 'B' : 'A';
    // Besides the damaged hash these are texts that are no hash at all, one under another
    // algorithm name, and one asking for 999999999 rounds. Each must give false and not throw.
    for (const QString& bad :
         {QString(), QString("秘密 pass"), damaged, QString(hash).replace("pbkdf2_sha256", "md5"),
          QString("pbkdf2_sha256$999999999$AAAA$AAAA")})
        EXPECT_FALSE(TqmPasswordHash::Verify("秘密 pass", bad)) << bad.toStdString();
}

TEST(PasswordHashTest, ShortPasswordIsCutOrPaddedToFourCharacters)
{
    // Exactly four characters come out in each case: longer text is cut, shorter text is filled up
    // with '0' at the end.
    EXPECT_EQ(TUserLoginService::ShortPassword(""), "0000");
    EXPECT_EQ(TUserLoginService::ShortPassword("ab"), "ab00");
    EXPECT_EQ(TUserLoginService::ShortPassword("abcd"), "abcd");
    EXPECT_EQ(TUserLoginService::ShortPassword("abcdef"), "abcd");
}
