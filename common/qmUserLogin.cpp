/*
 * Keeps the book's users, the login of each thread and the permissions checked against it. A login
 * check reads the UserLogin row and verifies the typed password against a stored hash; the user's
 * ID is then bound to the thread. From that ID the current user is looked up in a process-wide
 * cache guarded by g_cacheLock, and TUserLoginsPermissions loads its grants and administrator flag
 * under its own mutex. Binding does not load either of them, so the cache must be filled and
 * ReLoadPermission called separately. Saving a user runs in one transaction that protects the last
 * valid administrator.
 */
#include "qmUserLogin.h"

#include "qmAppPaths.h"
#include "qmException.h"
#include "qmIniFile.h"
#include "qmPasswordHash.h"
#include "qmSession.h"
#include "qmSqlDialect.h"

#include <QHash>
#include <optional>

// ---- TPermissions

int TPermissions::Add(TPermissionPtr permission)
{
    // The index is filled first, while the parameter still holds the pointer; after the move below
    // it would be null. If the index refuses the id by throwing, the list is still unchanged.
    m_index.Add(permission->PermissionId, permission.get());
    m_items.push_back(std::move(permission));
    return Count() - 1;
}

// Removes one permission from both the index and the list. An index outside the list makes at()
// throw before anything has changed.
void TPermissions::Delete(int index)
{
    const TPermissionPtr& item = m_items.at(static_cast<size_t>(index));
    // This must come before the erase, because item refers to a slot of the vector. With a, b, c
    // and index 1, the slot would hold c after the erase, and the wrong id would leave the index.
    m_index.Remove(item->PermissionId);
    m_items.erase(m_items.begin() + index);
}

void TPermissions::Clear()
{
    // The index holds raw pointers into the items, so it is emptied before the items can be freed.
    m_index.Clear();
    m_items.clear();
}

// Tells only that the id is in the list, not that any point is set. Whether that means a grant
// depends on how the list was loaded: see GetUserLoginPermissions and GetPermissionsUserLogin.
bool TPermissions::HasPermission(const QString& permissionId) const
{
    return m_index.ValueOf(permissionId) != nullptr;
}

// An id that is not in the list gives false, the same as a permission without the point.
bool TPermissions::HasPermission(const QString& permissionId, TPermissionPoint point) const
{
    const TPermission* p = m_index.ValueOf(permissionId);
    return p && p->PermissionPointSet.Contains(point);
}

// For an id in both lists the permission already here wins, and the points are not combined. If
// this list has A with read and the other has A with edit and B, the result is A with read, and B.
void TPermissions::Merge(const TPermissions& permissions)
{
    for (const TPermissionPtr& p : permissions.m_items)
        if (!HasPermission(p->PermissionId))
            Add(p);
}

// ---- TUserLoginsPermissions

TUserLoginsPermissions& TUserLoginsPermissions::GetCurrent()
{
    // Built once; a failed first load is tried again at the next call.
    static TUserLoginsPermissions* instance = [] {
        // The constructor is private, so make_unique cannot be used. The unique_ptr frees the
        // object if the load throws; after release the instance lives as long as the process.
        auto created = std::unique_ptr<TUserLoginsPermissions>(new TUserLoginsPermissions);
        created->ReLoadPermission();
        return created.release();
    }();
    return *instance;
}

// Gathers everything in local variables first and swaps it in at the end. If a query throws, the
// former permissions and flag stay in force. With no user bound to the thread, the result is an
// empty list and no administrator rights.
void TUserLoginsPermissions::ReLoadPermission()
{
    const QString userLoginID = TUserLoginService::GetCurrentUserLoginID();
    auto permissions = std::make_unique<TPermissions>();
    bool isAdmin = false;
    if (!userLoginID.isEmpty()) {
        permissions = TUserLoginService::GetUserLoginPermissions(userLoginID);
        // A user whose row is not found keeps the flag false and is not cached.
        if (std::unique_ptr<TUserLogin> user = TUserLoginService::ReadUserLogin(userLoginID)) {
            isAdmin = user->IsAdmin;
            TUserLoginService::CacheUserLogin(std::move(user));
        }
    }
    // The lock is taken only after the queries, so checks on other threads do not wait for the
    // database. List and flag change under the same lock, so no check can combine one user's flag
    // with another's grants.
    std::lock_guard lock(m_mutex);
    m_permissions = std::move(permissions);
    m_isAdmin = isAdmin;
}

// The lock is held through the lookup, because a reload on another thread replaces and frees the
// list.
bool TUserLoginsPermissions::HasPermission(const QString& permissionId) const
{
    std::lock_guard lock(m_mutex);
    return m_isAdmin || m_permissions->HasPermission(permissionId);
}

bool TUserLoginsPermissions::IsAdmin() const
{
    std::lock_guard lock(m_mutex);
    return m_isAdmin;
}

// Returns a copy, which stays valid when a later reload replaces the list. The order is that of
// the query in GetUserLoginPermissions.
QStringList TUserLoginsPermissions::PermissionIds() const
{
    std::lock_guard lock(m_mutex);
    QStringList ids;
    for (int i = 0; i < m_permissions->Count(); ++i)
        ids << m_permissions->Items(i)->PermissionId;
    return ids;
}

// ---- TUserLoginService: who is logged in on which thread, and the user cache

namespace {

// The UserLoginID logged in on this thread: every call of the ordering
// server's workers sets and clears it, so it is the thread's own (no lock,
// no table of threads). It ends with the thread, so a new thread never
// starts out logged in as the user of one that ended.
thread_local QString t_currentUser;

// Every valid user by UserLoginID. Objects handed out stay alive for the
// process: a replaced entry is kept, so a caller's pointer never dangles.
std::mutex g_cacheLock;
// The map does not keep the users alive; userStore does. Both are allocated once and not deleted,
// so they remain usable while static objects are destroyed at exit. Hold g_cacheLock for every
// access to either.
TqmHash<TUserLogin>& userCache()
{
    static auto* cache = new TqmHash<TUserLogin>(false);
    return *cache;
}
// Owns every user ever put into the cache, including replaced ones. Entries must not be removed,
// since callers may still hold pointers from GetCurrentUserLogin.
std::vector<std::unique_ptr<TUserLogin>>& userStore()
{
    static auto* store = new std::vector<std::unique_ptr<TUserLogin>>;
    return *store;
}

// The columns of UserLogin that leave this unit: never the password hashes.
const QString kUserColumns =
    QStringLiteral("U.UserLoginID, U.LoginName, U.Name, U.MinDiscount, U.SignAmount, U.IsAdmin,"
                   " U.IsVoid, U.IsSysInner, U.UserImageID");

// Needs the columns of kUserColumns. Password is left empty, and IsVoid and IsSysInner are not
// carried over, so the object does not show whether the user is voided or built in.
std::unique_ptr<TUserLogin> userFromRow(const TqmDataSet& ds)
{
    auto user = std::make_unique<TUserLogin>();
    user->UserLoginID = ds.AsString(QStringLiteral("UserLoginID"));
    user->LoginName = ds.AsString(QStringLiteral("LoginName"));
    user->Name = ds.AsString(QStringLiteral("Name"));
    user->MinDiscount = ds.AsFloat(QStringLiteral("MinDiscount"));
    user->SignAmount = ds.AsCurrency(QStringLiteral("SignAmount"));
    user->IsAdmin = ds.AsBoolean(QStringLiteral("IsAdmin"));
    return user;
}

// The ID is the only filter, so voided and built-in users are found too. extraColumns is pasted
// straight after the column list and must bring its own leading comma.
TqmDataSetPtr userRowByID(const QString& userLoginID, const QString& extraColumns = QString())
{
    TqmParameters p;
    p.Add(QStringLiteral("UserLoginID"), userLoginID);
    return TqmSession::GetSession()->ExecQuery(QStringLiteral("SELECT ") + kUserColumns +
                                                   extraColumns +
                                                   QStringLiteral(" FROM UserLogin U"
                                                                  " WHERE U.UserLoginID = "
                                                                  ":UserLoginID"),
                                               p);
}

struct PasswordHashes {
    QString full;
    QString shortForm;
};

// Makes both hashes from the same password, so that the full login and the short login stay in
// step. Use it wherever a password is set; storing only one would leave the other form at the old
// password.
PasswordHashes hashPassword(const QString& password)
{
    return {TqmPasswordHash::Make(password),
            TqmPasswordHash::Make(TUserLoginService::ShortPassword(password))};
}

// Updates an existing row, so a new user must have been inserted before this runs.
void storeHashes(TqmSession& session, const QString& userLoginID, const PasswordHashes& hashes)
{
    TqmParameters p;
    p.Add(QStringLiteral("PasswordHash"), hashes.full)
        .Add(QStringLiteral("ShortPasswordHash"), hashes.shortForm)
        .Add(QStringLiteral("UserLoginID"), userLoginID);
    session.Execute(QStringLiteral("UPDATE UserLogin SET PasswordHash = :PasswordHash,"
                                   " ShortPasswordHash = :ShortPasswordHash"
                                   " WHERE UserLoginID = :UserLoginID"),
                    p);
}

// tepAll is derived, not stored: it needs withAll and both flags. Read and edit set give read,
// edit and all; read alone gives just read. Without withAll the first case gives read and edit
// only.
TPermissionPointSet pointsOf(const TqmDataSet& ds, const QString& read, const QString& edit,
                             bool withAll)
{
    TPermissionPointSet points;
    const bool r = ds.AsBoolean(read);
    const bool e = ds.AsBoolean(edit);
    if (r)
        points.Include(TPermissionPoint::tepRead);
    if (e)
        points.Include(TPermissionPoint::tepEdit);
    if (withAll && r && e)
        points.Include(TPermissionPoint::tepAll);
    return points;
}

// Permissions from rows of Permission whose points come from the columns
// read and edit.
std::unique_ptr<TPermissions> permissionsFrom(TqmDataSet& ds, const QString& read,
                                              const QString& edit, bool withAll)
{
    // The rows keep the order of the query, which the callers sort by DisplayOrder. A query that
    // returns the same PermissionId twice would run into the duplicate error of Add.
    auto list = std::make_unique<TPermissions>();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        auto p = std::make_shared<TPermission>();
        p->PermissionId = ds.AsString(QStringLiteral("PermissionId"));
        p->PermissionName = ds.AsString(QStringLiteral("PermissionName"));
        p->CatalogID = ds.AsString(QStringLiteral("CatalogID"));
        p->DisplayOrder = ds.AsInteger(QStringLiteral("DisplayOrder"));
        p->PermissionPointSet = pointsOf(ds, read, edit, withAll);
        list->Add(std::move(p));
    }
    return list;
}

} // namespace

// Binds only the ID: neither the cache nor TUserLoginsPermissions is touched. A thread that serves
// several users must set it for each call and clear it afterwards.
void TUserLoginService::SetCurrentUserLogin(const QString& userLoginID)
{
    t_currentUser = userLoginID;
}

QString TUserLoginService::GetCurrentUserLoginID()
{
    return t_currentUser;
}

// Gives nullptr both when no user is bound and when the bound user is not in the cache. The
// pointer outlives the lock because userStore keeps the object, but after a reload it shows the
// earlier state, so fetch it anew rather than keep it.
TUserLogin* TUserLoginService::GetCurrentUserLogin()
{
    const QString userLoginID = GetCurrentUserLoginID();
    if (userLoginID.isEmpty())
        return nullptr;
    std::lock_guard lock(g_cacheLock);
    return userCache().ValueOf(userLoginID);
}

void TUserLoginService::LoadUserLoginsCache()
{
    TqmDataSetPtr ds = GetUserLogins(true);
    // The rows are read into a local list before the lock is taken, so a slow or failing query
    // neither blocks lookups nor empties the cache.
    std::vector<std::unique_ptr<TUserLogin>> users;
    for (ds->First(); !ds->Eof(); ds->Next())
        users.push_back(userFromRow(*ds));
    std::lock_guard lock(g_cacheLock);
    // Users voided since the last fill drop out of the lookup here, while their objects stay in
    // userStore.
    userCache().Clear();
    for (auto& user : users) {
        userCache().Add(user->UserLoginID, user.get(), true);
        userStore().push_back(std::move(user));
    }
}

// The user must not be null, as its ID is the key. Modify covers a user already cached, and Add
// the first time.
void TUserLoginService::CacheUserLogin(std::unique_ptr<TUserLogin> user)
{
    std::lock_guard lock(g_cacheLock);
    if (!userCache().Modify(user->UserLoginID, user.get()))
        userCache().Add(user->UserLoginID, user.get());
    // Ownership moves last, because the lines above still use the pointer.
    userStore().push_back(std::move(user));
}

std::unique_ptr<TUserLogin> TUserLoginService::ReadUserLogin(const QString& userLoginID)
{
    TqmDataSetPtr ds = userRowByID(userLoginID);
    if (ds->IsEmpty())
        return nullptr;
    return userFromRow(*ds);
}

// ---- TUserLoginService: users

TqmDataSetPtr TUserLoginService::GetUserLogins(bool isIncludeSys)
{
    // UserName is put together in the query: login "anna" with name "Anna B" gives "anna[Anna B]".
    QString sql = QStringLiteral("SELECT ") + kUserColumns +
                  QStringLiteral(", U.LoginName || '[' || U.Name || ']' AS UserName"
                                 " FROM UserLogin U WHERE U.IsVoid = 0");
    if (!isIncludeSys)
        sql += QStringLiteral(" AND U.IsSysInner = 0");
    return TqmSession::GetSession()->ExecQuery(sql);
}

// Both branches yield exactly four characters: "12345" becomes "1234", "7" becomes "7000", and a
// password of four stays as it is.
QString TUserLoginService::ShortPassword(const QString& password)
{
    return password.size() > 4 ? password.left(4) : password.leftJustified(4, QLatin1Char('0'));
}

// An unknown name, a voided or built-in user and a wrong password all give nullptr, so the caller
// cannot tell them apart. The thread is not bound here; UserLogin does that.
std::unique_ptr<TUserLogin> TUserLoginService::AuthUserLogin(const QString& userLogin,
                                                             const QString& password,
                                                             bool isShortPass)
{
    TqmParameters p;
    p.Add(QStringLiteral("LoginName"), userLogin);
    TqmDataSetPtr ds = TqmSession::GetSession()->ExecQuery(
        QStringLiteral("SELECT ") + kUserColumns +
            QStringLiteral(", U.PasswordHash, U.ShortPasswordHash FROM UserLogin U"
                           " WHERE U.LoginName = :LoginName AND U.IsVoid = 0"
                           " AND U.IsSysInner = 0"),
        p, true);
    // A built-in user (the self-ordering customer) logs in by no password:
    // only by the road made for it, where a device vouches for it.
    if (ds->IsEmpty())
        return nullptr;
    // The short form is compared as typed: a stored "ab" is "ab00", and a
    // stored "abcdef" is "abcd", never the whole of it.
    const QString stored = ds->AsString(isShortPass ? QStringLiteral("ShortPasswordHash")
                                                    : QStringLiteral("PasswordHash"));
    if (!TqmPasswordHash::Verify(password, stored))
        return nullptr;
    return userFromRow(*ds);
}

// A failed login leaves an earlier binding of the thread in place. A successful one does not cache
// the user or reload the permissions.
bool TUserLoginService::UserLogin(const QString& userLogin, const QString& password)
{
    std::unique_ptr<TUserLogin> user = AuthUserLogin(userLogin, password, false);
    if (!user)
        return false;
    SetCurrentUserLogin(user->UserLoginID);
    return true;
}

// Finds the user by LoginName, not by ID, and does not ask for the old password; that check is up
// to the caller.
bool TUserLoginService::ChangePassword(const QString& userLogin, const QString& password)
{
    const PasswordHashes hashes = hashPassword(password);
    TqmParameters p;
    p.Add(QStringLiteral("PasswordHash"), hashes.full)
        .Add(QStringLiteral("ShortPasswordHash"), hashes.shortForm)
        .Add(QStringLiteral("LoginName"), userLogin);
    // No such user changes nothing, and that is no success.
    return TqmSession::GetSession()->ExecuteRowsAffected(
               QStringLiteral("UPDATE UserLogin SET PasswordHash = :PasswordHash,"
                              " ShortPasswordHash = :ShortPasswordHash"
                              " WHERE LoginName = :LoginName"),
               p) > 0;
}

// Leaves the given user out of the count, which answers whether that user may be demoted or
// voided. With administrators A and B, asking for A finds B and gives true; with A alone it gives
// false.
bool TUserLoginService::ExistAdmin(const QString& currentUserLoginID)
{
    TqmParameters p;
    p.Add(QStringLiteral("UserLoginID"), currentUserLoginID);
    return VarToInt(TqmSession::GetSession()->ExecQueryScale(
               QStringLiteral("SELECT COUNT(*) AS UserCount FROM UserLogin U"
                              " WHERE U.UserLoginID <> :UserLoginID"
                              " AND (U.IsVoid = 0 AND U.IsAdmin = 1)"),
               p)) > 0;
}

namespace {

// Takes the write locks of the valid administrators' rows (SQLite's writer
// holds the whole book already) and answers how many there are.
int lockValidAdmins(TqmSession& session)
{
    // Selects the rows themselves instead of COUNT(*), since the lock suffix of the dialect
    // applies to the rows read. The locks last until the transaction ends, so call this inside
    // one.
    TqmDataSetPtr ds = session.ExecQuery(QStringLiteral("SELECT U.UserLoginID FROM UserLogin U"
                                                        " WHERE U.IsVoid = 0 AND U.IsAdmin = 1") +
                                             session.Dialect().RowLockSuffix(),
                                         {}, true);
    return ds->RecordCount();
}

// Takes no locks itself. SaveUserLogin calls it after its own changes, when lockValidAdmins has
// already run in the same transaction.
int countValidAdmins(TqmSession& session)
{
    return VarToInt(session.ExecQueryScale(QStringLiteral(
        "SELECT COUNT(*) AS UserCount FROM UserLogin U WHERE U.IsVoid = 0 AND U.IsAdmin = 1")));
}

} // namespace

// The count in ExistAdmin goes through TqmSession::GetSession(), not through the parameter. Pass
// that same session, so that lock and count share one transaction.
bool TUserLoginService::ExistAdminLocked(TqmSession& session, const QString& currentUserLoginID)
{
    lockValidAdmins(session);
    return ExistAdmin(currentUserLoginID);
}

std::unique_ptr<TUserLogin> TUserLoginService::GetDiningCustomerUserLogin()
{
    return ReadUserLogin(kDiningCustomerID);
}

// The added Password column gives the window a place for a new password. SaveUserLogin compares it
// with its old value, so a column left untouched keeps the stored hashes.
TqmDataSetPtr TUserLoginService::GetUserLoginByID(const QString& userLoginID)
{
    return userRowByID(userLoginID, QStringLiteral(", '' AS Password"));
}

// Clears IsAdmin on the returned copy, whatever the row says. HasPermission called with this
// object therefore looks for a grant row even for an administrator; use ReadUserLogin where the
// flag matters.
std::unique_ptr<TUserLogin> TUserLoginService::GetUserLoginInfoByID(const QString& userLoginID)
{
    std::unique_ptr<TUserLogin> user = ReadUserLogin(userLoginID);
    if (user)
        user->IsAdmin = false;
    return user;
}

// Returns the raw grant rows, in the form SaveUserLogin takes as permissionsDs.
TqmDataSetPtr TUserLoginService::GetUserLoginPermissionByID(const QString& userLoginID)
{
    TqmParameters p;
    p.Add(QStringLiteral("UserLoginID"), userLoginID);
    return TqmSession::GetSession()->ExecQuery(
        QStringLiteral(
            "SELECT UP.* FROM UserLoginPermission UP WHERE UP.UserLoginID = :UserLoginID"),
        p);
}

// Works in a fixed order: hash the password, lock the administrators, write the user, store the
// hashes, check the administrators, write the grants. Failures come out as exceptions; there is no
// path that returns false. The given data sets are changed on the way, as IDs are written into
// them.
bool TUserLoginService::SaveUserLogin(TqmDataSet* userLoginDs, TqmDataSet* permissionsDs)
{
    // A text in the Password column is the user's new password; a new user
    // without one gets none. The hashes are made before the transaction, which
    // should hold the book's write lock no longer than it must.
    if (userLoginDs && userLoginDs->IsEmpty())
        userLoginDs = nullptr;
    // Without a value the stored hashes are left alone.
    std::optional<PasswordHashes> hashes;
    if (userLoginDs) {
        userLoginDs->First();
        const int passwordColumn = userLoginDs->FindField(QStringLiteral("Password"));
        const QString typed =
            passwordColumn >= 0 ? userLoginDs->AsString(QStringLiteral("Password")) : QString();
        // A new row is always hashed, even without a typed password. An existing row is hashed
        // only if it has the Password column and its text differs from the value loaded.
        if (userLoginDs->RowState() == TqmRowState::Inserted ||
            (passwordColumn >= 0 &&
             typed != VarToString(userLoginDs->OldValue(QStringLiteral("Password")))))
            hashes = hashPassword(typed);
    }

    TqmSession& session = *TqmSession::GetSession();
    TqmInTransaction(session, [&] {
        QString userLoginID;
        // A book that has an administrator keeps one, whatever another
        // station saved meanwhile.
        const int adminsBefore = userLoginDs ? lockValidAdmins(session) : 0;
        if (userLoginDs) {
            userLoginDs->First();
            userLoginID = userLoginDs->AsString(QStringLiteral("UserLoginID"));
            userLoginDs->Edit();
            // A new user gets its ID from the sequence session. It is written back into the data
            // set, so the caller can read it there and the grants below can use it.
            if (userLoginID.isEmpty()) {
                userLoginID =
                    TqmSession::GetSeqSession()->GetEntityNextID(QStringLiteral("UserLogin"));
                userLoginDs->SetValue(QStringLiteral("UserLoginID"), userLoginID);
            }
            // The row must be written before storeHashes, whose UPDATE would find nothing for a
            // new user, and before the count of administrators, which has to see the change.
            userLoginDs->UpdateBatch(session, QStringLiteral("UserLogin"),
                                     {QStringLiteral("UserLoginID")});
            if (hashes)
                storeHashes(session, userLoginID, *hashes);
            // Compares the state after the change with that before. Demoting the only
            // administrator goes from 1 to 0 and throws, which ends the transaction. A book that
            // had none before may still be saved.
            if (adminsBefore > 0 && countValidAdmins(session) == 0)
                throw TqmException(LastAdminMessage());
        }
        // Without a user row the grants keep the user they name.
        if (permissionsDs && !userLoginID.isEmpty()) {
            // Record numbers start at 1. Grants entered before the user had an ID receive it here,
            // and rows that already name the user are not written.
            for (int r = 1; r <= permissionsDs->RecordCount(); ++r) {
                permissionsDs->SetRecNo(r);
                if (permissionsDs->AsString(QStringLiteral("UserLoginID")) != userLoginID)
                    permissionsDs->SetValue(QStringLiteral("UserLoginID"), userLoginID);
            }
        }
        // The grants come after the user row, so the user they refer to exists by then.
        if (permissionsDs) {
            permissionsDs->UpdateBatch(
                session, QStringLiteral("UserLoginPermission"),
                {QStringLiteral("UserLoginID"), QStringLiteral("PermissionID")});
        }
    });
    return true;
}

void TUserLoginService::SetInitialPasswords(TqmSession& session)
{
    QString adminPassword;
    // A settings file that cannot be read counts as one without the setting, so creating the book
    // goes on.
    try {
        adminPassword = TqmIniFile(TqmAppPaths::AppIniFile())
                            .ReadString(kNewBookSection, kAdminPasswordKey, QString());
    } catch (const TqmException&) {
        adminPassword.clear();
    }
    // Built-in users keep no password at all: they log in by no password.
    TqmDataSetPtr ds = session.ExecQuery(
        QStringLiteral("SELECT UserLoginID, IsAdmin FROM UserLogin WHERE PasswordHash = ''"
                       " AND IsSysInner = 0"),
        {}, true);
    // Each user gets a separate call of hashPassword, so no hash is copied from one row to
    // another. Users who already have a hash are not selected and keep it.
    for (ds->First(); !ds->Eof(); ds->Next())
        storeHashes(
            session, ds->AsString(QStringLiteral("UserLoginID")),
            hashPassword(ds->AsBoolean(QStringLiteral("IsAdmin")) ? adminPassword : QString()));
}

// ---- TUserLoginService: permissions

std::unique_ptr<TPermissions> TUserLoginService::GetPermissions(const QString& catalogID)
{
    TqmParameters p;
    QString sql = QStringLiteral("SELECT P.* FROM Permission P");
    if (!catalogID.isEmpty()) {
        sql += QStringLiteral(" WHERE P.CatalogID = :CatalogID");
        p.Add(QStringLiteral("CatalogID"), catalogID);
    }
    sql += QStringLiteral(" ORDER BY P.DisplayOrder");
    TqmDataSetPtr ds = TqmSession::GetSession()->ExecQuery(sql, p, true);
    return permissionsFrom(*ds, QStringLiteral("ReadPermission"), QStringLiteral("EditPermission"),
                           false);
}

// The LEFT JOIN keeps every permission of the catalog, granted or not, with the user's points
// beside it. Being in this list is therefore no grant: ask for a point. The user is filtered
// inside the subquery, because a condition in the outer WHERE would drop the permissions without a
// grant.
std::unique_ptr<TPermissions> TUserLoginService::GetPermissionsUserLogin(const QString& catalogID,
                                                                         const QString& userLoginID)
{
    if (catalogID.isEmpty() || userLoginID.isEmpty())
        return std::make_unique<TPermissions>();
    TqmParameters p;
    p.Add(QStringLiteral("UserLoginID"), userLoginID).Add(QStringLiteral("CatalogID"), catalogID);
    // The aliases keep the user's flags apart from the columns of the same name that P.* brings
    // in.
    TqmDataSetPtr ds = TqmSession::GetSession()->ExecQuery(
        QStringLiteral("SELECT U.ReadPermission AS UReadPermission,"
                       " U.EditPermission AS UEditPermission, P.* FROM Permission P"
                       " LEFT JOIN (SELECT * FROM UserLoginPermission UP"
                       " WHERE UP.UserLoginID = :UserLoginID) U"
                       " ON (U.PermissionID = P.PermissionID)"
                       " WHERE P.CatalogID = :CatalogID ORDER BY P.DisplayOrder"),
        p, true);
    return permissionsFrom(*ds, QStringLiteral("UReadPermission"),
                           QStringLiteral("UEditPermission"), true);
}

// The INNER JOIN returns only permissions with a grant row, so here being in the list is the
// grant. TUserLoginsPermissions relies on this when it checks an id alone. An empty ID gives an
// empty list, not null.
std::unique_ptr<TPermissions> TUserLoginService::GetUserLoginPermissions(const QString& userLoginID)
{
    if (userLoginID.isEmpty())
        return std::make_unique<TPermissions>();
    TqmParameters p;
    p.Add(QStringLiteral("UserLoginID"), userLoginID);
    TqmDataSetPtr ds = TqmSession::GetSession()->ExecQuery(
        QStringLiteral("SELECT U.ReadPermission AS UReadPermission,"
                       " U.EditPermission AS UEditPermission, P.* FROM Permission P"
                       " INNER JOIN (SELECT * FROM UserLoginPermission UP"
                       " WHERE UP.UserLoginID = :UserLoginID) U"
                       " ON (U.PermissionID = P.PermissionID) ORDER BY P.DisplayOrder"),
        p, true);
    return permissionsFrom(*ds, QStringLiteral("UReadPermission"),
                           QStringLiteral("UEditPermission"), true);
}

// Asks the database at each call, so a grant saved a moment ago counts at once, unlike in
// TUserLoginsPermissions, which needs a reload. The administrator flag is the one in the object
// passed in and may be older. A grant row counts even if neither of its points is set.
bool TUserLoginService::HasPermission(const TUserLogin& userLogin, const QString& permissionId)
{
    if (userLogin.IsAdmin)
        return true;
    TqmParameters p;
    p.Add(QStringLiteral("UserLoginID"), userLogin.UserLoginID)
        .Add(QStringLiteral("PermissionId"), permissionId);
    TqmDataSetPtr ds = TqmSession::GetSession()->ExecQuery(
        QStringLiteral("SELECT UP.* FROM UserLoginPermission UP"
                       " WHERE UP.UserLoginID = :UserLoginID AND UP.PermissionId = :PermissionId"),
        p, true);
    return !ds->IsEmpty();
}
