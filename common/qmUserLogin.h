#pragma once
// Users of the book, who is logged in on each thread, and their permissions.
//
// A user is a row of UserLogin; a grant is a row of UserLoginPermission; the
// permission catalogue is the Permission table. Administrators hold every
// permission whatever their grants say. Passwords never leave the book in the
// clear: the book keeps salted hashes of the full password and of its short
// form (the four characters a device login types), and only the login check
// reads them.
#include "qmCurrency.h"
#include "qmDataSet.h"
#include "qmHash.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <vector>

class TqmSession;

class TUserLogin {
public:
    QString UserLoginID;
    QString LoginName;
    // Never filled from the book (it keeps only hashes); a caller may carry a
    // password it was given here.
    QString Password;
    QString Name;
    // The lowest discount rate the user may give.
    double MinDiscount = 0;
    // The amount the user may sign off.
    TqmCurrency SignAmount;
    bool IsAdmin = false;
};

enum class TPermissionPoint { tepRead, tepEdit, tepAll };

// A set of TPermissionPoint.
class TPermissionPointSet {
public:
    TPermissionPointSet() = default;
    TPermissionPointSet(std::initializer_list<TPermissionPoint> points)
    {
        for (TPermissionPoint p : points)
            Include(p);
    }
    void Include(TPermissionPoint point) { m_bits |= bit(point); }
    void Exclude(TPermissionPoint point) { m_bits &= static_cast<unsigned>(~bit(point)); }
    bool Contains(TPermissionPoint point) const { return (m_bits & bit(point)) != 0; }
    bool IsEmpty() const { return m_bits == 0; }
    bool operator==(const TPermissionPointSet&) const = default;

private:
    static unsigned bit(TPermissionPoint point) { return 1u << static_cast<unsigned>(point); }
    unsigned m_bits = 0;
};

class TPermission {
public:
    QString PermissionId;
    QString PermissionName;
    QString CatalogID;
    TPermissionPointSet PermissionPointSet;
    int DisplayOrder = 0;
};

using TPermissionPtr = std::shared_ptr<TPermission>;

// A list of permissions with an index by PermissionId (letter case ignored).
// Merged items are shared with the list they came from.
class TPermissions {
public:
    TPermissions() = default;
    TPermissions(const TPermissions&) = delete;
    TPermissions& operator=(const TPermissions&) = delete;

    // Appends and indexes the permission; returns its position. A
    // PermissionId already present is an error of the index.
    int Add(TPermissionPtr permission);
    void Delete(int index);
    void Clear();
    int Count() const { return static_cast<int>(m_items.size()); }
    TPermission* Items(int index) const { return m_items.at(static_cast<size_t>(index)).get(); }
    TPermissionPtr ItemPtr(int index) const { return m_items.at(static_cast<size_t>(index)); }

    bool HasPermission(const QString& permissionId) const;
    bool HasPermission(const QString& permissionId, TPermissionPoint point) const;
    // Adds, in order, each permission of the other list whose id is absent.
    void Merge(const TPermissions& permissions);

    // Declared for the user rights window; the operations here leave them be.
    int SelectedIndex = -1;
    QString UserLoginID;

private:
    std::vector<TPermissionPtr> m_items;
    TqmHash<TPermission> m_index; // not owning
};

// The permissions of the user logged in on the thread that first asked; one
// per process. Used on a thread without a logged-in user it holds nothing, so
// every check is refused.
class TUserLoginsPermissions {
public:
    static TUserLoginsPermissions& GetCurrent();

    // Reloads the calling thread's current user: its granted permissions, its
    // entry in the user cache and whether it is an administrator.
    void ReLoadPermission();
    // True for an administrator; else whether the permission is granted,
    // whatever its points.
    bool HasPermission(const QString& permissionId) const;
    bool IsAdmin() const;
    // A copy of the loaded permissions' ids, in display order.
    QStringList PermissionIds() const;

private:
    TUserLoginsPermissions() = default;
    mutable std::mutex m_mutex;
    std::unique_ptr<TPermissions> m_permissions = std::make_unique<TPermissions>();
    bool m_isAdmin = false;
};

class TUserLoginService {
public:
    // The user that stands for self-ordering customers (tablets).
    static inline const QString kDiningCustomerID = QStringLiteral("_DINNING_CUSTOMER");

    // Valid users with the column UserName ("login[name]"); system users only
    // with isIncludeSys. The password hashes are not among the columns.
    static TqmDataSetPtr GetUserLogins(bool isIncludeSys);
    // The user whose login name and password match, or nothing. With
    // isShortPass the password is compared with the short form of the stored
    // one (cut or padded with "0" to four characters). A built-in user
    // (IsSysInner) never matches: it logs in only by the road made for it.
    static std::unique_ptr<TUserLogin>
    AuthUserLogin(const QString& userLogin, const QString& password, bool isShortPass = false);
    // AuthUserLogin with the full password; on success binds the user to the
    // calling thread.
    static bool UserLogin(const QString& userLogin, const QString& password);
    // Sets a user's password (stored as hashes).
    static bool ChangePassword(const QString& userLogin, const QString& password);

    // Binds the user to the calling thread; an empty ID removes the binding.
    static void SetCurrentUserLogin(const QString& userLoginID);
    // The cached user bound to the calling thread, or nullptr. The object
    // belongs to the cache.
    static TUserLogin* GetCurrentUserLogin();
    // The ID bound to the calling thread, empty when none.
    static QString GetCurrentUserLoginID();
    // Refills the user cache from the book: every valid user, system users
    // included.
    static void LoadUserLoginsCache();

    // Whether a valid administrator other than that user exists.
    static bool ExistAdmin(const QString& currentUserLoginID);
    // ExistAdmin inside the caller's transaction, after taking the write
    // locks of every valid administrator's row: two stations that each take
    // away one of two administrators then wait for each other, and the later
    // one sees the earlier one's change.
    static bool ExistAdminLocked(TqmSession& session, const QString& currentUserLoginID);
    // Why a change that would leave the book without a valid administrator
    // is refused.
    static QString LastAdminMessage()
    {
        return QStringLiteral("系统需至少有一个有效的管理员账号！\n 如需普通操作员请另外新建！");
    }
    static std::unique_ptr<TUserLogin> GetDiningCustomerUserLogin();
    // The user's row for the user window, with an empty column Password: a
    // text written there is the user's new password when the row is saved.
    static TqmDataSetPtr GetUserLoginByID(const QString& userLoginID);
    static std::unique_ptr<TUserLogin> GetUserLoginInfoByID(const QString& userLoginID);
    static TqmDataSetPtr GetUserLoginPermissionByID(const QString& userLoginID);
    // Saves a user (first row of userLoginDs) and its grants in one
    // transaction; either may be null. A save that would take away the last
    // valid administrator raises LastAdminMessage and changes nothing.
    static bool SaveUserLogin(TqmDataSet* userLoginDs, TqmDataSet* permissionsDs);

    static std::unique_ptr<TPermissions> GetPermissions(const QString& catalogID);
    static std::unique_ptr<TPermissions> GetPermissionsUserLogin(const QString& catalogID,
                                                                 const QString& userLoginID);
    static std::unique_ptr<TPermissions> GetUserLoginPermissions(const QString& userLoginID);
    // True for an administrator; else whether the user holds a grant row.
    static bool HasPermission(const TUserLogin& userLogin, const QString& permissionId);

    // The short form of a password that device logins type: cut to four
    // characters, or padded on the right with "0" to four.
    static QString ShortPassword(const QString& password);
    // Gives the users of a new book that have no password hash yet their
    // first password: the administrators the station's setting
    // [NewBook] AdminPassword of App.ini (no password when it is absent), the
    // others none; the built-in users keep no verifier at all. Runs inside
    // the book's creation.
    static void SetInitialPasswords(TqmSession& session);

    // The user's row as TUserLogin (IsAdmin included), or nothing.
    static std::unique_ptr<TUserLogin> ReadUserLogin(const QString& userLoginID);
    // Puts the user into the cache, in place of its earlier entry.
    static void CacheUserLogin(std::unique_ptr<TUserLogin> user);

    // Where the initial administrator password is read from.
    static inline const QString kNewBookSection = QStringLiteral("NewBook");
    static inline const QString kAdminPasswordKey = QStringLiteral("AdminPassword");
};
